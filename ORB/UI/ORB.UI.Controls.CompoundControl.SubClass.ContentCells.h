// ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h — the rows of a compound control's
// content: a list of cells (each a data object, a top and a height) of which only the visible
// band is drawn and hit-tested, and the cell view infos that draw and hit-test one row at a
// time for whatever cell they are handed. A cell view info is shared by every cell of a kind
// and belongs to the list's owner.
//
// Rows are placed in content coordinates (from the first row down); the owner says where the
// content's origin lies in the control, so scrolling moves the rows without touching them.
//
// Main thread only.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"

#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <windows.h>

// The sub-part a hit test names for a cell's check box.
constexpr int32_t kSubPartCheckBox = 1;

// ---------------------------------------------------------------------------------------
// Cell view infos

// Draws and hit-tests one row at a time: Initialize hands it the row's data and height, then
// DoDraw or DoCalculateHitTest work in the row's own coordinates.
class TORBCompoundControlBaseContentCellViewInfo : public TORBUnknownObject {
public:
    explicit TORBCompoundControlBaseContentCellViewInfo(IORBCompoundControlSubClassContent *owner) : FOwner(owner) {}

    IORBCompoundControlSubClassContent *Owner() const { return FOwner; }
    TObject *Data() const { return FData; }
    int32_t Height() const { return FHeight; }
    int32_t Width() const { return FWidth; }

    // Hit-tests the row of data that lies at r (control coordinates): the hit object becomes
    // data, "ViewInfo" this view info, then DoCalculateHitTest with the point in row coordinates.
    void CalculateHitTest(TObject *data, const RECT &r, TORBHitTestInfo *hitTest);
    // Draws the row of data at r (control coordinates) with the canvas's origin at r's
    // top-left, and its focus rectangle when it has one; the origin is restored.
    void Draw(TCanvas *canvas, TObject *data, const RECT &r);
    // SetBounds with the current size, so that a descendant recalculates its parts.
    void UpdateSize() { SetBounds(FWidth, FHeight); }

    virtual void DoDraw(TCanvas *canvas) = 0;
    // p is relative to the row's top-left corner; nothing here.
    virtual void DoCalculateHitTest(POINT p, TORBHitTestInfo *hitTest);
    virtual void DoGetFocusRect(RECT &r) { r = RECT{0, 0, FWidth, FHeight}; }
    virtual TColor GetFocusRectColor() { return clDefault; }
    virtual bool HasFocusRect() { return false; }
    virtual void SetBounds(int32_t width, int32_t height);
    virtual void SetData(TObject *data) { FData = data; }
    // Stores the height, then SetData.
    virtual void Initialize(TObject *data, int32_t height);
    virtual int32_t GetCellHeight() { return FHeight; }

protected:
    ~TORBCompoundControlBaseContentCellViewInfo() override = default;

private:
    IORBCompoundControlSubClassContent *FOwner;
    TObject *FData = nullptr;
    int32_t FHeight = 0;
    int32_t FWidth = 0;
};

// Rows with a check box and an expand button, whose rectangles (row coordinates) a descendant
// sets when it lays the row out.
class TORBCompoundControlBaseCheckableContentCellViewInfo : public TORBCompoundControlBaseContentCellViewInfo {
public:
    using TORBCompoundControlBaseContentCellViewInfo::TORBCompoundControlBaseContentCellViewInfo;

    RECT CheckBoxRect{};
    RECT ExpandButtonRect{};
    bool ExpandButtonVisible = false;

    // On an enabled check box: the hand cursor, the check box flag and "SubPart" 1; else on a
    // visible expand button: the hand cursor and the expand button flag.
    void DoCalculateHitTest(POINT p, TORBHitTestInfo *hitTest) override;
    virtual bool IsCheckBoxEnabled() { return true; }

protected:
    ~TORBCompoundControlBaseCheckableContentCellViewInfo() override = default;
};

// ---------------------------------------------------------------------------------------
// Cells

// One row: the data shown, its place in content coordinates and the view info that draws it
// (not owned).
class TORBCompoundControlBaseContentCell : public TORBUnknownObject {
public:
    TORBCompoundControlBaseContentCell(TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo)
        : FData(data), FViewInfo(viewInfo) {}

    TObject *Data() const { return FData; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { FHeight = value; }
    int32_t Top() const { return FTop; }
    void SetTop(int32_t value) { FTop = value; }
    TORBCompoundControlBaseContentCellViewInfo *ViewInfo() const { return FViewInfo; }
    // The cell shows other data, from the top of the content, as a new cell would.
    void Reset(TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo);

    // (0, Top, the content width, Top + Height): the row in content coordinates.
    virtual void GetBounds(RECT &r);
    // GetBounds moved by the content's origin: the row in control coordinates.
    void CalculateBounds(RECT &r);
    void CalculateHitTest(TORBHitTestInfo *hitTest);
    void Draw(TCanvas *canvas);
    // The height the view info gives the row's data.
    int32_t MeasureHeight();

protected:
    ~TORBCompoundControlBaseContentCell() override = default;

private:
    TObject *FData;
    int32_t FHeight = 0;
    int32_t FTop = 0;
    TORBCompoundControlBaseContentCellViewInfo *FViewInfo;
};

// The class of the cells a list creates: makes a cell of data drawn by viewInfo.
using TORBCompoundControlContentCellClass = std::function<TOwned<TORBCompoundControlBaseContentCell>(
    TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo)>;

// The rows of a content, owned, in order from the top. FirstVisible..LastVisible is the band
// that UpdateVisibleBounds found inside the owner's view area (empty while LastVisible <
// FirstVisible); only those cells are drawn and hit-tested.
class TORBCompoundControlContentCellList : public TORBObjectList<TORBCompoundControlBaseContentCell> {
public:
    // Cells of the base class unless cellClass names another.
    explicit TORBCompoundControlContentCellList(IORBCompoundControlSubClassContent *owner,
                                                TORBCompoundControlContentCellClass cellClass = nullptr);

    IORBCompoundControlSubClassContent *Owner() const { return FOwner; }
    int32_t FirstVisible() const { return FFirstVisible; }
    int32_t LastVisible() const { return FLastVisible; }

    // A new cell at the end; the caller sets its Top and Height.
    TORBCompoundControlBaseContentCell *Add(TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo);
    // Frees every cell, then finds the (empty) visible band.
    void Clear();
    // Fills the list anew while keeping its cells: until EndRefill, Add hands the kept cells
    // out again, in order and Reset, and EndRefill frees those left over and finds the visible
    // band. Rebuilding many rows (after a sort, say) then allocates nothing per row. The kept
    // cells not yet handed out still name their old data, which may be freed: nothing may read
    // the list in between.
    void BeginRefill();
    void EndRefill();
    // The visible cells in order; the first whose bounds hold the hit point answers. False
    // when none does.
    bool CalculateHitTest(TORBHitTestInfo *hitTest);
    // The visible cells, clipped to GetClipRect; the canvas's clip is restored.
    void Draw(TCanvas *canvas);
    // False for nil data; else the first cell that shows data.
    bool Find(TObject *data, TORBCompoundControlBaseContentCell *&cell) const;
    // False outside 0..Count - 1.
    bool GetCell(int32_t index, TORBCompoundControlBaseContentCell *&cell) const;
    // From the top of the first cell to the bottom of the last; 0 without cells.
    int32_t GetContentHeight() const;
    // Finds the cells that meet the owner's view area at its current scroll position.
    void UpdateVisibleBounds();

    // The owner's view area.
    virtual void GetClipRect(RECT &r);

private:
    IORBCompoundControlSubClassContent *FOwner;
    TORBCompoundControlContentCellClass FCellClass;
    int32_t FFirstVisible = 0;
    int32_t FLastVisible = -1;
    int32_t FRefilled = -1; // cells handed out since BeginRefill; -1 outside a refill
};
