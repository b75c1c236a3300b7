// ORB.UI.Controls.TreeList.SubClass.Interfaces.h — what the tree list's sub-class and its view
// infos say to each other: the view info's side (rows, shown columns, scrolling), the
// sub-class's side (styles, options, colours, custom drawing, the drop position), the marks
// of column headers and the column bar, and the tree list's hit test. Kept apart from the
// sub-class so that the view infos can use it without the sub-class's own declarations.
// Main thread only.
#pragma once

#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.Styles.h"
#include "ORB.UI.Controls.TreeList.Types.h"

#include "Graphics.h"

#include <cstdint>
#include <string>
#include <windows.h>

// Hit test flag: the point is on a column's resize edge.
constexpr int32_t kHitTestFlagColumnResize = 3;

// Keys of the tree list's hit data.
inline constexpr const wchar_t *kHitDataColumn = L"Column";
inline constexpr const wchar_t *kHitDataColumnViewInfo = L"ColumnViewInfo";

// ---- What the sub-class needs of its view info ------------------------------------------------

// The tree list's view info answers it; every member works on the last calculation.
class IORBTreeListViewInfo : public virtual IInterface {
public:
    // The rows shown, from the top; each cell's Data is a node or a group. May be nil before
    // the first calculation.
    virtual TORBCompoundControlContentCellList *GetContentCells() = 0;
    // The nodes among the rows, in row order.
    virtual TORBTreeListNodeList *GetAbsoluteVisibleNodes() = 0;
    // The columns the column bar shows, in display order.
    virtual int32_t GetShownColumnCount() = 0;
    virtual TORBTreeListColumn *GetShownColumn(int32_t position) = 0;
    // True with the width (current DPI) that fits the column, when the bar shows it.
    virtual bool GetColumnBestFit(TORBTreeListColumn *column, int32_t &width) = 0;
    // The scroll (dx, dy) that brings the object's row (at the top with top) and the
    // column's range into view; false when the object has no row.
    virtual bool CalculateMakeVisible(TObject *object, TORBTreeListColumn *column, bool top, int32_t &dx,
                                      int32_t &dy) = 0;
    // The cell of node's row under column's header (the row's first cell without columns) in
    // control coordinates, and the rectangle of its text; false when the node has no row
    // or the column no header.
    virtual bool CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *column, RECT &bounds,
                                     RECT &textBounds) = 0;
    virtual void ScrollBy(int32_t dx, int32_t dy) = 0;
    virtual void ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) = 0;
    virtual void ScrollHorizontally(TScrollCode code) = 0;
    virtual void ScrollVertically(TScrollCode code) = 0;

protected:
    ~IORBTreeListViewInfo() = default;
};

// ---- What the view infos need of the sub-class ------------------------------------------

// Where dropped objects go relative to the target row.
enum class TORBTreeListDropTargetInsertMode : uint8_t { dtimBefore, dtimAfter, dtimInto, dtimOver };

// What the custom drawing of a node's cell receives.
struct TORBTreeListNodeCustomDrawData {
    TORBTreeListNode *Node = nullptr;
    TORBTreeListColumn *Column = nullptr; // nil without columns
    int32_t ValueIndex = 0;
    RECT Bounds{}; // the cell
    std::wstring Text;
    RECT TextBounds{};
};

// Hit test cursors of the headers and rows.
constexpr TCursor kTreeListCursorHandPoint = static_cast<TCursor>(-21);
constexpr TCursor kTreeListCursorHSplit = static_cast<TCursor>(-14);

// What the view infos need of their tree list.
class IORBTreeListViewInfoOwner : public virtual IORBTreeList {
public:
    virtual TORBStyleTreeList *GetStyle() = 0;
    virtual TORBTreeListColumns *GetColumns() = 0;
    virtual TORBTreeListOptionsBehavior *GetOptionsBehavior() = 0;
    virtual TORBTreeListOptionsCustomizing *GetOptionsCustomizing() = 0;
    virtual TORBTreeListOptionsView *GetOptionsView() = 0;
    // The focused node or group, nil when none.
    virtual TObject *GetFocusedObject() = 0;
    // The text of a running incremental search, empty when none runs.
    virtual std::wstring GetIncSearchText() = 0;
    // The value index that search reads (its column counted among the shown ones), -1 none.
    virtual int32_t GetIncSearchValueIndex() = 0;
    // The object and mode of the current drop position; false when there is none.
    virtual bool GetDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) = 0;

    // A node row's colours: the row colour (odd or even) or the selected, focused or hovered
    // one that applies, as the program may change it; and the text colour that goes with it.
    virtual TAlphaColor GetBackgroundColor(bool odd, TORBTreeListNode *node) = 0;
    virtual TColor GetTextColor(TORBTreeListNode *node) = 0;

    // The program's handlers; each returns true when the handler drew (handled).
    virtual bool DoCustomDrawColumnBar(TCanvas *canvas, const RECT &r) = 0;
    virtual bool DoCustomDrawNode(TCanvas *canvas, TORBTreeListNode *node, const RECT &r) = 0;
    virtual bool DoCustomDrawNodeCell(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) = 0;
    virtual bool DoCustomDrawNodeCellValue(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) = 0;
    virtual void DoGetNodeCellDisplayText(TORBTreeListNode *node, int32_t valueIndex, std::wstring &text) = 0;
    virtual void DoGetNodeCellStyle(TORBTreeListNode *node, TORBTreeListColumn *column, TFontStyles &style,
                                    TAlignment &alignment) = 0;
    virtual void DoGetNodeHeight(TORBTreeListNode *node, int32_t &height) = 0;

protected:
    ~IORBTreeListViewInfoOwner() = default;
};

// ---- Hit test ------------------------------------------------------------------------------

// A view info of one column header; the column bar's own unit declares it.
class TORBTreeListColumnViewInfo;
// A view info that shows one column (a header or a node's cell).
class IORBTreeListColumnLink : public virtual IInterface {
public:
    virtual TORBTreeListColumn *GetColumn() = 0;

protected:
    ~IORBTreeListColumnLink() = default;
};
// The column bar's view info marks itself with it.
class IORBTreeListColumnBar : public virtual IInterface {
protected:
    ~IORBTreeListColumnBar() = default;
};

class TORBTreeListHitTest : public TORBHitTestInfo {
public:
    // A check box, an expand button or a column's resize edge.
    virtual bool HasAction();

    bool HitAtColumn();    // a column header
    bool HitAtColumnBar(); // the column bar outside the headers
    bool HitAtContent();   // the empty content area
    bool HitAtGroup();
    bool HitAtNode();
    // The data entry "Column", else the column of the hit column header.
    TORBTreeListColumn *HitColumn();
    // For a node: the data entry "ColumnViewInfo", else the hit object.
    TObject *HitColumnViewInfo();
    TORBTreeListGroup *HitGroup();
    TORBTreeListNode *HitNode();
    // Only for a node; EInvalidOperation with the hit object's class name otherwise.
    void SetHitColumnViewInfo(TObject *viewInfo);
};
