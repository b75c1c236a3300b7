// ORB.UI.Controls.TreeList.ViewInfos.h — the geometry and pixels of the tree list: the outer
// frame (TORBTreeListViewInfo), the scrollable content with its rows (one content cell per
// shown group or node, drawn by one shared group and one shared node view info), the column
// bar with its headers, and the marker of a drop position.
//
// The view infos read the tree list through IORBTreeListViewInfoOwner (declared with the
// sub-class's interfaces), which the tree list's sub-class implements. Sizes are designed at 96 DPI and scaled to the
// sub-class's DPI. Main thread only.
#pragma once

#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.Styles.h"
#include "ORB.UI.Controls.TreeList.SubClass.Interfaces.h"
#include "ORB.UI.Controls.TreeList.Types.h"

#include "Graphics.h"

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

class TORBTreeListColumnBarViewInfo;
class TORBTreeListColumnViewInfo;
class TORBTreeListContentViewInfo;
class TORBTreeListDropTargetViewInfo;
class TORBTreeListGroupViewInfo;
class TORBTreeListNodeViewInfo;

// Spreads the difference between available and the sum of widths over the columns that may
// resize, in passes of (difference div their count), at least one pixel in the difference's
// direction; no column goes below 2. Stops when the widths fill available or a pass changes
// nothing (every resizable column at its minimum, or none may resize).
void obTreeListDistributeWidths(std::vector<int32_t> &widths, const std::vector<bool> &canResize, int32_t available);

// ---- Common base ---------------------------------------------------------------------------

class TORBTreeListCustomViewInfo : public TORBCompoundControlCustomViewInfo {
public:
    using TORBCompoundControlCustomViewInfo::TORBCompoundControlCustomViewInfo;

    IORBTreeListViewInfoOwner *TreeList() const;
    TORBStyleTreeList *Style() const { return TreeList()->GetStyle(); }
    int32_t Scaled(int32_t value) const;

protected:
    ~TORBTreeListCustomViewInfo() override = default;
};

// ---- Column bar --------------------------------------------------------------------------------

class TORBTreeListColumnViewInfo : public TORBTreeListCustomViewInfo,
                                   public IORBDraggableObject,
                                   public IORBHotTrackObject,
                                   public IORBTreeListColumnLink {
public:
    TORBTreeListColumnViewInfo(TORBCompoundControlSubClass *subClass, TORBTreeListColumn *column,
                               int32_t absoluteIndex);

    TORBTreeListColumn *Column() const { return FColumn; }
    int32_t AbsoluteIndex() const { return FAbsoluteIndex; }
    RECT CheckBoxRect{};
    RECT ImageRect{};
    RECT SortArrowRect{};
    RECT SortArrowIndexRect{};
    RECT TextRect{};
    int32_t SortByIndex = -1;
    TORBBorders Borders;

    // A resizable column: CanResize, and with AutoWidth at least two visible columns.
    bool CanResize() const;
    // The header width less TextRect's plus the caption's width (0 when TextVisible is off).
    int32_t MeasureWidth();
    // The wider of MeasureWidth and the widest cell of the column among the shown nodes.
    int32_t CalculateBestFit();

    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) override;
    void UpdateHotTrack(int32_t action) override;
    TORBTreeListColumn *GetColumn() override { return FColumn; }

protected:
    ~TORBTreeListColumnViewInfo() override = default;
    void DoCalculate(TORBCompoundControlChanges changes) override;
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;
    void DoDraw(TCanvas *canvas) override;

private:
    TORBTreeListContentViewInfo *Content() const;
    TORBTreeListColumn *FColumn;
    int32_t FAbsoluteIndex;
};

class TORBTreeListColumnBarViewInfo : public TORBCompoundControlContainerViewInfo, public IORBTreeListColumnBar {
public:
    TORBTreeListColumnBarViewInfo(TORBCompoundControlSubClass *subClass, TORBTreeListContentViewInfo *content);

    TORBTreeListContentViewInfo *Content() const { return FContent; }
    int32_t Count() { return ChildViewInfos().Count(); }
    TORBTreeListColumnViewInfo *Items(int32_t index) {
        return static_cast<TORBTreeListColumnViewInfo *>(ChildViewInfos().Items(index));
    }
    bool FindColumnViewInfo(TORBTreeListColumn *column, TORBTreeListColumnViewInfo *&viewInfo);
    // The bar's height: from OptionsView.Columns, the header fonts and texture; 0 when hidden.
    int32_t MeasureHeight();
    // The sum of the headers' widths after the last calculation.
    int32_t ColumnsWidth();

protected:
    ~TORBTreeListColumnBarViewInfo() override = default;
    void RecreateSubCells() override;
    void CalculateSubCells(TORBCompoundControlChanges changes) override;
    void DoDraw(TCanvas *canvas) override;

private:
    IORBTreeListViewInfoOwner *TreeList() const;
    TORBTreeListContentViewInfo *FContent;
};

// ---- Rows ---------------------------------------------------------------------------------------

class TORBTreeListContentCellViewInfo : public TORBCompoundControlBaseCheckableContentCellViewInfo {
public:
    explicit TORBTreeListContentCellViewInfo(TORBTreeListContentViewInfo *content);

    TORBTreeListContentViewInfo *Content() const { return FContent; }
    IORBTreeListViewInfoOwner *TreeList() const;
    TORBStyleTreeList *Style() const { return TreeList()->GetStyle(); }
    int32_t Scaled(int32_t value) const;
    TColor GetFocusRectColor() override;
    // The data is focused in a focused control and (for a node) not selected.
    bool HasFocusRect() override;

protected:
    ~TORBTreeListContentCellViewInfo() override = default;

private:
    TORBTreeListContentViewInfo *FContent;
};

class TORBTreeListGroupViewInfo : public TORBTreeListContentCellViewInfo, public IORBDraggableObject {
public:
    using TORBTreeListContentCellViewInfo::TORBTreeListContentCellViewInfo;

    TORBTreeListGroup *Group() const { return static_cast<TORBTreeListGroup *>(Data()); }
    RECT TextRect{};
    // The group header's height: OptionsView.GroupHeight, else from its font and offsets.
    int32_t MeasureHeight();

    // The parts are placed again for each row: the row follows the horizontal scroll.
    void SetData(TObject *data) override;
    void SetBounds(int32_t width, int32_t height) override;
    void DoDraw(TCanvas *canvas) override;
    void DoGetFocusRect(RECT &r) override;
    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) override;

protected:
    ~TORBTreeListGroupViewInfo() override = default;
};

class TORBTreeListNodeViewInfo : public TORBTreeListContentCellViewInfo, public IORBDraggableObject {
public:
    using TORBTreeListContentCellViewInfo::TORBTreeListContentCellViewInfo;

    // One cell of the row.
    struct TCell {
        TORBTreeListColumnViewInfo *Column = nullptr; // nil without columns
        int32_t ValueIndex = 0;
        RECT Bounds{};
    };

    TORBTreeListNode *Node() const { return static_cast<TORBTreeListNode *>(Data()); }
    RECT CellsArea{};
    RECT ImageRect{};
    bool HorzGridLine = false;
    bool VertGridLine = false;
    int32_t Level = 0;
    const std::vector<TCell> &Cells() const { return FCells; }

    // The node row's height before the grid line and the program's handler.
    int32_t MeasureHeight();
    // The width of one step of indent: the expand button's width and a gap.
    int32_t IndentWidth();
    int32_t MeasureCellWidth(TORBTreeListNode *node, TORBTreeListColumn *column);

    void SetData(TObject *data) override;
    void SetBounds(int32_t width, int32_t height) override;
    void DoDraw(TCanvas *canvas) override;
    void DoCalculateHitTest(POINT p, TORBHitTestInfo *hitTest) override;
    bool IsCheckBoxEnabled() override;
    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) override;
    // The cell of node's row under column (the first cell without one), in control
    // coordinates, less the grid line and a pixel at the top and the bottom; false when the
    // node has no row or the column no header.
    bool CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *column, RECT &bounds, RECT &textBounds);

protected:
    ~TORBTreeListNodeViewInfo() override = default;

private:
    std::wstring CellText(const TCell &cell);
    void Layout();
    std::vector<TCell> FCells;
    int32_t FFirstCellIndent = 0; // the indent, check box and left image before the first cell's text
};

// ---- Drop marker ---------------------------------------------------------------------------------

class TORBTreeListDropTargetViewInfo : public TObject {
public:
    explicit TORBTreeListDropTargetViewInfo(TORBTreeListContentViewInfo *content) : FContent(content) {}

    RECT Bounds{}; // control coordinates; empty without a drop position
    TORBTreeListDropTargetInsertMode InsertMode = TORBTreeListDropTargetInsertMode::dtimAfter;

    void Calculate();
    void Draw(TCanvas *canvas);

private:
    TORBTreeListContentViewInfo *FContent;
};

// ---- Content ----------------------------------------------------------------------------------------

class TORBTreeListContentViewInfo : public TORBCompoundControlScrollContainerViewInfo,
                                    public IORBCompoundControlSubClassContent,
                                    public IORBDraggableObject {
public:
    explicit TORBTreeListContentViewInfo(TORBCompoundControlSubClass *subClass);
    void AfterConstruction() override;

    IORBTreeListViewInfoOwner *TreeList() const;
    TORBTreeListNodeList &AbsoluteVisibleNodes() { return FAbsoluteVisibleNodes; }
    TORBTreeListColumnBarViewInfo *ColumnBarViewInfo() const { return FColumnBarViewInfo.get(); }
    TORBTreeListDropTargetViewInfo *DropTargetViewInfo() const { return FDropTargetViewInfo.get(); }
    TORBTreeListGroupViewInfo *GroupViewInfo() const { return FGroupViewInfo.get(); }
    TORBTreeListNodeViewInfo *NodeViewInfo() const { return FNodeViewInfo.get(); }
    TORBCompoundControlContentCellList &ViewItems() { return FViewItems; }
    int32_t LockViewItemsPlacement = 0;
    int32_t MeasuredGroupHeight = -1;
    int32_t MeasuredNodeHeight = -1;
    const RECT &SelectionRect() const { return FSelectionRect; }
    void SetSelectionRect(const RECT &r);
    bool HasSubLevels() const { return FHasSubLevels; }
    int32_t ContentWidth() const { return FContentWidth; }
    int32_t ContentHeight() const { return FContentHeight; }
    // The rows' area in control coordinates: the client bounds below the column bar.
    const RECT &RowsArea() const { return FRowsArea; }

    // The heights of a group row and of a node row (measured once per layout).
    int32_t GroupHeight();
    int32_t NodeHeight();
    // The vertical and horizontal scroll that shows obj's row (and column's header); with
    // top the row goes to the top. False when obj has no row.
    bool CalculateScrollDelta(TObject *obj, bool top, TORBTreeListColumn *column, POINT &delta);
    // Whole rows per line: down by the visible part of the first visible row, up by its
    // hidden part (or the previous row's height when it starts at the top).
    void ScrollByLines(int32_t lines, TORBMouseWheelDirection direction);

    // IORBCompoundControlSubClassContent
    int32_t GetContentWidth() override { return FContentWidth; }
    void GetViewItemsArea(RECT &r) override { r = FRowsArea; }
    void GetViewItemsOrigin(POINT &p) override;
    // IORBDraggableObject: the selection rectangle, when rows exist.
    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) override;

    void Calculate(const RECT &r, TORBCompoundControlChanges changes) override;
    bool CalculateHitTest(TORBHitTestInfo *hitTest) override;

protected:
    ~TORBTreeListContentViewInfo() override;
    virtual TOwned<TORBTreeListColumnBarViewInfo> CreateColumnBarViewInfo();
    virtual TOwned<TORBTreeListGroupViewInfo> CreateGroupViewInfo();
    virtual TOwned<TORBTreeListNodeViewInfo> CreateNodeViewInfo();
    void CalculateContentLayout() override;
    void RecreateSubCells() override;
    void DoDraw(TCanvas *canvas) override;
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;

private:
    void PopulateViewItems(TORBTreeListNode *parent);
    bool MatchesFilter(TORBTreeListNode *node, const std::wstring &text, int32_t valueIndex);
    void DrawEmptyRows(TCanvas *canvas);

    TORBTreeListNodeList FAbsoluteVisibleNodes;
    TOwned<TORBTreeListColumnBarViewInfo> FColumnBarViewInfo;
    TOwned<TORBTreeListDropTargetViewInfo> FDropTargetViewInfo;
    TOwned<TORBTreeListGroupViewInfo> FGroupViewInfo;
    TOwned<TORBTreeListNodeViewInfo> FNodeViewInfo;
    TORBCompoundControlContentCellList FViewItems;
    RECT FSelectionRect{};
    bool FHasSubLevels = false;
    int32_t FContentWidth = 0;
    int32_t FContentHeight = 0;
    RECT FRowsArea{};
    TORBTreeListGroup *FLastGroup = nullptr;
};

// ---- Root -----------------------------------------------------------------------------------------

class TORBTreeListViewInfo : public TORBTreeListCustomViewInfo, public IORBTreeListViewInfo {
public:
    explicit TORBTreeListViewInfo(TORBCompoundControlSubClass *subClass);
    void AfterConstruction() override;

    TORBTreeListContentViewInfo *Content() const { return FContent.get(); }
    // Bounds less one pixel on each side in OptionsView.Borders.
    RECT ContentRect() const;

    bool CalculateHitTest(TORBHitTestInfo *hitTest) override;

    // IORBTreeListViewInfo, answered by the content.
    TORBCompoundControlContentCellList *GetContentCells() override;
    TORBTreeListNodeList *GetAbsoluteVisibleNodes() override;
    int32_t GetShownColumnCount() override;
    TORBTreeListColumn *GetShownColumn(int32_t position) override;
    bool GetColumnBestFit(TORBTreeListColumn *column, int32_t &width) override;
    bool CalculateMakeVisible(TObject *object, TORBTreeListColumn *column, bool top, int32_t &dx, int32_t &dy) override;
    bool CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *column, RECT &bounds,
                             RECT &textBounds) override;
    void ScrollBy(int32_t dx, int32_t dy) override;
    void ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) override;
    void ScrollHorizontally(TScrollCode code) override;
    void ScrollVertically(TScrollCode code) override;

protected:
    ~TORBTreeListViewInfo() override;
    virtual TOwned<TORBTreeListContentViewInfo> CreateContent();
    void DoCalculate(TORBCompoundControlChanges changes) override;
    void DoDraw(TCanvas *canvas) override;

private:
    TOwned<TORBTreeListContentViewInfo> FContent;
};
