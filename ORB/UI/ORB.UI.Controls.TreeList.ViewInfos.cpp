// ORB.UI.Controls.TreeList.ViewInfos.cpp — see the header.
#include "ORB.UI.Controls.TreeList.ViewInfos.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.UI.Controls.TreeList.Types.h"
#include "ORB.UI.Controls.TreeList.SubClass.DragAndDrop.h"

#include "ORB.Geometry.h"
#include "ORB.Graphics.Colors.h"
#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.Strings.h"

#include "Finally.h"
#include "ImageList.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gaps between the parts of a header or a row (check box, image, text), and the width of
// a header's resize edge, at 96 DPI.
constexpr int32_t kGap = 5;
constexpr int32_t kResizeEdge = 6;
// Thickness of the drop marker at 96 DPI. Calculate scales it for the bar's height, and Draw
// scales it again as the frame width when a drop goes over a row.
constexpr int32_t kDropMarkerSize = 3;
// The marker for a drop into a row is indented by this many node indent steps, so it reads as a
// child position rather than a sibling one.
constexpr int32_t kDropIntoIndentSteps = 4;
// Capacity reserved for the visible-node list when the content is constructed. RecreateSubCells
// sets the count back to zero and does not shrink the list, so the reservation lasts.
constexpr int32_t kRowListCapacity = 10240;

// Gives a negative result for a rectangle whose right edge lies left of its left edge, and callers
// compare it as it stands.
int32_t W(const RECT &r) { return r.right - r.left; }

// A rectangle of size at the left of area, centred vertically.
RECT PlaceLeft(const RECT &area, int32_t x, SIZE size) {
    // Starts with the full height of area and lets obRectCenterVert narrow it to size.cy. For
    // example, area top 0 and bottom 20 with x 4 and size 16x16 starts as {4,0,20,20} before
    // centring.
    RECT r{x, area.top, x + size.cx, area.bottom};
    obRectCenterVert(r, size.cy);
    return r;
}

// Grid lines are drawn only when the style's grid colour passes this check, whatever the grid-line
// options say.
bool ColorIsSet(TAlphaColor c) { return obAlphaColorIsValid(c); }

// Text is drawn over the row's or header's own background.
void PrepareFont(TCanvas *canvas, const TFont *font) {
    obSetCanvasFont(canvas, font);
    canvas->Brush()->SetStyle(bsClear);
}

// When the resource font has no font info, the canvas font and brush are left untouched. Otherwise
// the info is used as a TFont.
void PrepareFont(TCanvas *canvas, TORBResourceFont *font) {
    if (TORBFontInfo *info = font->GetFontInfo()) PrepareFont(canvas, static_cast<const TFont *>(info));
}

void SetTextColor(TCanvas *canvas, TColor color) {
    // clDefault and clNone leave the colour the font already has, so a row without its own text
    // colour keeps the control font's colour.
    if (color != clDefault && color != clNone) canvas->Font()->SetColor(color);
}

// Where the search text lies in text, ignoring case: anywhere when filtering, else only at
// the start (as the incremental search matches).
bool FindSearchText(const std::wstring &text, const std::wstring &search, bool anywhere, int32_t &start,
                    int32_t &finish) {
    // An empty search never matches, so nothing is highlighted or filtered by it.
    if (search.empty()) return false;
    // Both strings are lowered, and the position found in the lowered copy is returned as the
    // position in text.
    const std::wstring lowerText = obLowerCase(text), lowerSearch = obLowerCase(search);
    size_t position = std::wstring::npos;
    // With "Apple" and search "pl", find gives 2 and the range is [2,4). In prefix mode "pl" fails
    // while "ap" gives [0,2). A text shorter than the search never passes the prefix compare.
    if (anywhere)
        position = lowerText.find(lowerSearch);
    else if (lowerText.compare(0, lowerSearch.size(), lowerSearch) == 0)
        position = 0;
    if (position == std::wstring::npos) return false;
    start = static_cast<int32_t>(position);
    // finish is exclusive: start plus the search length.
    finish = start + static_cast<int32_t>(search.size());
    return true;
}

// Null options give no image list, and every caller treats a null list as "no image".
TCustomImageList *ImagesOf(TORBTreeListCustomOptionsImage *options) { return options ? options->Images() : nullptr; }

} // namespace

// ---- AutoWidth ---------------------------------------------------------------------------------

void obTreeListDistributeWidths(std::vector<int32_t> &widths, const std::vector<bool> &canResize, int32_t available) {
    // Only columns that have both a width and a resize flag are counted. A width with no flag is
    // treated as fixed.
    int32_t count = 0;
    for (size_t i = 0; i < widths.size() && i < canResize.size(); ++i)
        if (canResize[i]) ++count;
    // When no column can be resized, the widths are left exactly as given, even if they do not add
    // up to available.
    if (count == 0) return;
    // The difference is recomputed from every width, fixed ones included, as a 64-bit sum that is
    // then narrowed to int32.
    auto difference = [&] {
        int64_t sum = 0;
        for (int32_t width : widths) sum += width;
        return static_cast<int32_t>(available - sum);
    };
    int32_t diff = difference();
    while (diff != 0) {
        // Each pass spreads an even share. When the share rounds to zero, one pixel goes to each
        // column in turn. For example, 3 resizable columns of 100 with available 305 take steps of
        // 1 and then 1 again, ending at 102, 102, 101.
        int32_t step = diff / count;
        if (step == 0) step = diff > 0 ? 1 : -1;
        const int32_t before = diff;
        for (size_t i = 0; i < widths.size() && diff != 0; ++i) {
            // A column past the end of canResize is skipped, like a fixed one.
            if (i >= canResize.size() || !canResize[i]) continue;
            // Never past the remaining difference: the last pixels go one column at a time.
            const int32_t wanted = diff > 0 ? std::min(step, diff) : std::max(step, diff);
            // When shrinking, a width stops at kMinColumnWidth, and diff is reduced only by the
            // change actually made, so the remainder moves on to the next column.
            const int32_t width = std::max(kMinColumnWidth, widths[i] + wanted);
            diff -= width - widths[i];
            widths[i] = width;
        }
        // Every resizable column is at its minimum: nothing more can be taken.
        if (diff == before) break;
    }
}

// ---- Common base -------------------------------------------------------------------------------

IORBTreeListViewInfoOwner *TORBTreeListCustomViewInfo::TreeList() const {
    // Looked up through the subclass's interface query on every call, so the result is never
    // stored here.
    return SubClass()->QueryInterface<IORBTreeListViewInfoOwner>();
}

// Converts a length given at 96 DPI to the control's current DPI.
int32_t TORBTreeListCustomViewInfo::Scaled(int32_t value) const {
    return obDpiApply(value, SubClass()->GetCurrentDpi());
}

// ---- Column header -------------------------------------------------------------------------------

TORBTreeListColumnViewInfo::TORBTreeListColumnViewInfo(TORBCompoundControlSubClass *subClass,
                                                       TORBTreeListColumn *column, int32_t absoluteIndex)
    : TORBTreeListCustomViewInfo(subClass), FColumn(column), FAbsoluteIndex(absoluteIndex) {}

// Null when the subclass's root view info is not a tree-list root. CalculateBestFit then uses the
// header's own need alone.
TORBTreeListContentViewInfo *TORBTreeListColumnViewInfo::Content() const {
    auto *root = dynamic_cast<TORBTreeListViewInfo *>(SubClass()->ViewInfo());
    return root ? root->Content() : nullptr;
}

// A column must allow resizing itself. With AutoWidth on, it also needs at least one other visible
// column, because the widths are then redistributed to fill the bar.
bool TORBTreeListColumnViewInfo::CanResize() const {
    if (!FColumn->CanResize()) return false;
    IORBTreeListViewInfoOwner *treeList = TreeList();
    if (!treeList->GetOptionsView()->Columns()->AutoWidth()) return true;
    TORBTreeListColumns *columns = treeList->GetColumns();
    int32_t visible = 0;
    for (int32_t i = 0; i < columns->Count(); ++i)
        if (columns->Items(i)->Visible()) ++visible;
    // Counts visible columns in the whole collection, not the headers built for the bar.
    return visible >= 2;
}

// Lays out the header's parts in its content area. Check box, image and text run from the left,
// while the sort arrow and the sort position are taken off the right.
void TORBTreeListColumnViewInfo::DoCalculate(TORBCompoundControlChanges) {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBStyleTreeList *style = treeList->GetStyle();
    // Every part is placed inside the bounds less the style's header content offsets.
    const RECT content = obRectContent(FBounds, style->ColumnHeader()->ContentOffsets());
    const int32_t gap = Scaled(kGap);
    int32_t left = content.left;
    int32_t right = content.right;

    CheckBoxRect = RECT{};
    // FAbsoluteIndex is the header's position among shown columns, so only the first shown header
    // carries the check box for all top-level nodes.
    if (FAbsoluteIndex == 0 && treeList->GetOptionsView()->CheckBoxes()) {
        CheckBoxRect = PlaceLeft(content, left, style->CheckMark()->FrameSize());
        left = CheckBoxRect.right + gap;
    }
    ImageRect = RECT{};
    TCustomImageList *images = ImagesOf(treeList->GetOptionsView()->Columns());
    if (images && FColumn->ImageIndex() >= 0) {
        ImageRect = PlaceLeft(content, left, SIZE{images->Width(), images->Height()});
        // A gap follows the image only when a caption will be drawn after it.
        left = ImageRect.right + (FColumn->TextVisible() && !FColumn->Caption().empty() ? gap : 0);
    }
    SortArrowRect = SortArrowIndexRect = RECT{};
    TORBTreeListColumnList *sortBy = treeList->GetSortByList();
    // The index of this column in the sort list. It is -1 when the column is not sorted or there
    // is no list.
    SortByIndex = sortBy ? sortBy->IndexOf(FColumn) : -1;
    if (SortByIndex >= 0) {
        const SIZE arrow = style->ColumnHeaderSortingArrow()->FrameSize();
        SortArrowRect = PlaceLeft(content, right - arrow.cx, arrow);
        right = SortArrowRect.left;
        // The 1-based sort position is shown only when more than one column sorts.
        if (sortBy->Count() > 1) {
            // The position is measured in the header font at two thirds of its height.
            TBitmap measure;
            PrepareFont(measure.Canvas(), style->ColumnHeaderFont());
            // The font is shrunk by the same factor DoDraw uses (for example, a height of 15
            // becomes 10), so the measured rectangle fits the drawn number.
            measure.Canvas()->Font()->SetHeight(measure.Canvas()->Font()->Height() * 2 / 3);
            const SIZE size = obTextSize(measure.Canvas(), std::to_wstring(SortByIndex + 1));
            SortArrowIndexRect = PlaceLeft(content, right - size.cx, size);
            right = SortArrowIndexRect.left;
        }
        // Keeps a gap between the caption and the sort parts.
        right -= gap;
    }
    // When the parts overlap, std::max leaves the text rectangle with zero width rather than a
    // negative one.
    TextRect = RECT{left, content.top, std::max(left, right), content.bottom};
}

void TORBTreeListColumnViewInfo::DoDraw(TCanvas *canvas) {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBStyleTreeList *style = treeList->GetStyle();
    PrepareFont(canvas, style->ColumnHeaderFont());
    // The borders were set by the column bar before Calculate. Everything else is drawn over this
    // background.
    style->DrawHeader(canvas, FBounds, Borders);
    if (!IsRectEmpty(&CheckBoxRect)) {
        // Disabled wins over hover. Hovering the check-box sub-part makes the box hot, and
        // pressing while hovering makes it pressed.
        uint8_t state = kButtonStateNormal;
        if (!SubClass()->Enabled())
            state = kButtonStateDisabled;
        else if (SubClass()->HoveredObject() == this && SubClass()->HoveredObjectSubPart() == kSubPartCheckBox)
            state = SubClass()->PressedObject() == this ? kButtonStatePressed : kButtonStateHot;
        // The header box shows the combined check state of the top-level nodes. When the root has
        // no child list, it shows unchecked.
        TORBTreeListNodeList *topLevel = treeList->GetRootNode()->ChildrenList();
        style->DrawCheckMark(canvas, CheckBoxRect, topLevel ? topLevel->CheckState() : TCheckBoxState::cbUnchecked,
                             state);
    }
    if (TCustomImageList *images = ImagesOf(treeList->GetOptionsView()->Columns()); images && !IsRectEmpty(&ImageRect))
        images->Draw(canvas, ImageRect.left, ImageRect.top, FColumn->ImageIndex(), SubClass()->Enabled());
    if (FColumn->TextVisible())
        obTextDraw(canvas, FColumn->Caption(), TextRect, FColumn->TextAlign(), TVerticalAlignment::taVerticalCenter,
                   true);
    if (!IsRectEmpty(&SortArrowRect))
        style->DrawHeaderSortingArrow(
            canvas, SortArrowRect, FColumn->SortDirection() != TORBSortDirection::sdDescending, SubClass()->Enabled());
    if (!IsRectEmpty(&SortArrowIndexRect)) {
        // The font is shrunk only after the caption is drawn, so the caption keeps its full size.
        // The canvas font stays shrunk when the method returns.
        canvas->Font()->SetHeight(canvas->Font()->Height() * 2 / 3);
        obTextDraw(canvas, std::to_wstring(SortByIndex + 1), SortArrowIndexRect, TAlignment::taLeftJustify,
                   TVerticalAlignment::taVerticalCenter);
    }
}

void TORBTreeListColumnViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    TORBTreeListCustomViewInfo::DoCalculateHitTest(hitTest);
    // The full caption becomes the hint when it is hidden or when the header is narrower than
    // MeasureWidth needs.
    if (!FColumn->TextVisible() || MeasureWidth() > W(FBounds)) hitTest->HintData.Text = FColumn->Caption();
    const POINT p = hitTest->HitPoint;
    // The check box is tested before the resize edge. A point on both counts as the check box.
    if (obPointInRect(CheckBoxRect, p)) {
        hitTest->Cursor = kTreeListCursorHandPoint;
        hitTest->SetFlag(kHitTestFlagCheckBox, true);
        hitTest->SetSubPart(kSubPartCheckBox);
    } else if (TreeList()->GetOptionsCustomizing()->ColumnWidth() && CanResize() &&
               p.x >= FBounds.right - Scaled(kResizeEdge)) {
        hitTest->Cursor = kTreeListCursorHSplit;
        hitTest->SetFlag(kHitTestFlagColumnResize, true);
    }
}

// Relies on TextRect from DoCalculate. For example, bounds 120 wide, a text rect 80 wide and a
// caption 100 wide give 120 - 80 + 100 = 140.
int32_t TORBTreeListColumnViewInfo::MeasureWidth() {
    int32_t textWidth = 0;
    if (FColumn->TextVisible()) {
        TBitmap measure;
        PrepareFont(measure.Canvas(), Style()->ColumnHeaderFont());
        textWidth = obTextSize(measure.Canvas(), FColumn->Caption()).cx;
    }
    return W(FBounds) - W(TextRect) + textWidth;
}

// The best fit is the largest of the header's own need and each visible node's cell width in this
// column.
int32_t TORBTreeListColumnViewInfo::CalculateBestFit() {
    int32_t result = MeasureWidth();
    TORBTreeListContentViewInfo *content = Content();
    if (!content) return result;
    // Only rows in the visible-node list count, so nodes under collapsed parents or filtered out
    // are ignored. Each measurement re-initializes the shared node view info.
    TORBTreeListNodeList &nodes = content->AbsoluteVisibleNodes();
    for (int32_t i = 0; i < nodes.Count(); ++i)
        result = std::max(result, content->NodeViewInfo()->MeasureCellWidth(nodes.Items(i), FColumn));
    return result;
}

TOwned<TORBCompoundControlDragObject> TORBTreeListColumnViewInfo::CreateDragObject(TORBHitTestInfo *hitTest) {
    // The hit test's resize flag decides between resizing and moving the column.
    if (hitTest->HasFlag(kHitTestFlagColumnResize)) return New<TORBTreeListColumnDragResizeObject>(this);
    return New<TORBTreeListColumnDragMoveObject>(this);
}

// Any change of hot part repaints the whole header, whatever the part index is.
void TORBTreeListColumnViewInfo::UpdateHotTrack(int32_t) { Invalidate(); }

// ---- Column bar ------------------------------------------------------------------------------------

TORBTreeListColumnBarViewInfo::TORBTreeListColumnBarViewInfo(TORBCompoundControlSubClass *subClass,
                                                             TORBTreeListContentViewInfo *content)
    : TORBCompoundControlContainerViewInfo(subClass), FContent(content) {}

IORBTreeListViewInfoOwner *TORBTreeListColumnBarViewInfo::TreeList() const {
    return SubClass()->QueryInterface<IORBTreeListViewInfoOwner>();
}

// A linear search over the shown headers. On a miss, viewInfo is set to null as well as returning
// false.
bool TORBTreeListColumnBarViewInfo::FindColumnViewInfo(TORBTreeListColumn *column,
                                                       TORBTreeListColumnViewInfo *&viewInfo) {
    for (int32_t i = 0; i < Count(); ++i)
        if (Items(i)->Column() == column) {
            viewInfo = Items(i);
            return true;
        }
    viewInfo = nullptr;
    return false;
}

// Returns 0 when columns are hidden, so CalculateContentLayout gives the bar no height and the
// rows start at the client top.
int32_t TORBTreeListColumnBarViewInfo::MeasureHeight() {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBTreeListOptionsViewColumns *options = treeList->GetOptionsView()->Columns();
    if (!options->Visible()) return 0;
    const int32_t dpi = SubClass()->GetCurrentDpi();
    // A fixed height from the options wins, scaled to the current DPI. Otherwise the header font
    // height plus the header offsets is used.
    if (options->Height() > 0) return obDpiApply(options->Height(), dpi);
    TORBStyleTreeList *style = treeList->GetStyle();
    TBitmap measure;
    PrepareFont(measure.Canvas(), style->ColumnHeaderFont());
    int32_t height = obCanvasFontHeight(measure.Canvas());
    const RECT offsets = style->ColumnHeader()->ContentOffsets();
    return height + offsets.top + offsets.bottom;
}

// Adds up the header widths from the last Calculate, which can differ from the columns' own Width
// values under AutoWidth.
int32_t TORBTreeListColumnBarViewInfo::ColumnsWidth() {
    int32_t width = 0;
    for (int32_t i = 0; i < Count(); ++i) width += W(Items(i)->Bounds());
    return width;
}

// Headers follow the drawing order, and hidden columns get none. position counts only the added
// headers, so it is the shown index that gives the first header its check box.
void TORBTreeListColumnBarViewInfo::RecreateSubCells() {
    TORBTreeListColumnList *columns = TreeList()->GetColumns()->DrawingList();
    int32_t position = 0;
    for (int32_t i = 0; i < columns->Count(); ++i) {
        TORBTreeListColumn *column = columns->Items(i);
        if (!column->Visible()) continue;
        // release() hands ownership of the new header to the child list.
        ChildViewInfos().Add(New<TORBTreeListColumnViewInfo>(SubClass(), column, position++).release());
    }
}

// Column widths are scaled to the DPI first. With AutoWidth they are then spread so their sum
// fills the bar's width.
void TORBTreeListColumnBarViewInfo::CalculateSubCells(TORBCompoundControlChanges changes) {
    const int32_t dpi = SubClass()->GetCurrentDpi();
    std::vector<int32_t> widths;
    std::vector<bool> canResize;
    for (int32_t i = 0; i < Count(); ++i) {
        widths.push_back(obDpiApply(Items(i)->Column()->Width(), dpi));
        canResize.push_back(Items(i)->CanResize());
    }
    if (TreeList()->GetOptionsView()->Columns()->AutoWidth()) obTreeListDistributeWidths(widths, canResize, W(FBounds));
    int32_t x = FBounds.left;
    for (int32_t i = 0; i < Count(); ++i) {
        TORBTreeListColumnViewInfo *header = Items(i);
        // Each header draws only its right and bottom borders, so neighbours share one line
        // between them.
        header->Borders = TORBBorders{TORBBorder::mRight, TORBBorder::mBottom};
        // Headers abut left to right. For example, widths 100 and 80 from left 10 give [10,110)
        // and [110,190).
        header->Calculate(RECT{x, FBounds.top, x + widths[i], FBounds.bottom}, changes);
        x += widths[i];
    }
}

void TORBTreeListColumnBarViewInfo::DoDraw(TCanvas *canvas) {
    // When the custom-draw handler reports it drew the bar, neither headers nor filler are drawn.
    if (TreeList()->DoCustomDrawColumnBar(canvas, FBounds)) return;
    TORBCompoundControlContainerViewInfo::DoDraw(canvas);
    // Past the last header, the rest of the bar is drawn as an empty header with only a bottom
    // border.
    const int32_t right = Count() > 0 ? Items(Count() - 1)->Bounds().right : FBounds.left;
    if (right < FBounds.right)
        TreeList()->GetStyle()->DrawHeader(canvas, RECT{right, FBounds.top, FBounds.right, FBounds.bottom},
                                           TORBBorders{TORBBorder::mBottom});
}

// ---- Rows ------------------------------------------------------------------------------------------

TORBTreeListContentCellViewInfo::TORBTreeListContentCellViewInfo(TORBTreeListContentViewInfo *content)
    : TORBCompoundControlBaseCheckableContentCellViewInfo(content), FContent(content) {}

// Each row view info reaches the tree list through its content, not through a subclass of its own.
IORBTreeListViewInfoOwner *TORBTreeListContentCellViewInfo::TreeList() const { return FContent->TreeList(); }

int32_t TORBTreeListContentCellViewInfo::Scaled(int32_t value) const {
    return obDpiApply(value, FContent->SubClass()->GetCurrentDpi());
}

TColor TORBTreeListContentCellViewInfo::GetFocusRectColor() { return Style()->FocusRectColor()->GetAsColor(); }

// A focus rectangle is shown only on the focused object's row while the control has focus. A
// selected node shows none, while a group row always does.
bool TORBTreeListContentCellViewInfo::HasFocusRect() {
    if (!Data() || TreeList()->GetFocusedObject() != Data() || !FContent->SubClass()->GetFocused()) return false;
    auto *node = dynamic_cast<TORBTreeListNode *>(Data());
    return !node || !node->Selected();
}

// Group rows.

int32_t TORBTreeListGroupViewInfo::MeasureHeight() {
    TORBTreeListOptionsView *options = TreeList()->GetOptionsView();
    if (options->GroupHeight() > 0) return Scaled(options->GroupHeight());
    TBitmap measure;
    PrepareFont(measure.Canvas(), Style()->GroupHeaderFont());
    const RECT offsets =
        obDpiApplyRect(Style()->GroupHeaderContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
    return obCanvasFontHeight(measure.Canvas()) + offsets.top + offsets.bottom;
}

// Re-runs the layout at the current size whenever the group row is given new data.
void TORBTreeListGroupViewInfo::SetData(TObject *data) {
    TORBTreeListContentCellViewInfo::SetData(data);
    SetBounds(Width(), Height());
}

void TORBTreeListGroupViewInfo::SetBounds(int32_t width, int32_t height) {
    TORBTreeListContentCellViewInfo::SetBounds(width, height);
    // A group row spans the visible width wherever the content is scrolled to.
    const int32_t viewportX = Content()->ViewportX();
    // The row is in content coordinates, starting at the horizontal scroll position and as wide as
    // the rows area.
    const RECT row{viewportX, 0, viewportX + W(Content()->RowsArea()), height};
    RECT area = obRectContent(
        row, obDpiApplyRect(Style()->GroupHeaderContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi()));
    const int32_t gap = Scaled(kGap);
    CheckBoxRect = RECT{};
    if (TreeList()->GetOptionsView()->CheckBoxes()) {
        CheckBoxRect = PlaceLeft(area, area.left, Style()->CheckMark()->FrameSize());
        area.left = CheckBoxRect.right + gap;
    }
    ExpandButtonRect = RECT{};
    // The expand button sits at the right and exists only when groups may be collapsed. The text
    // takes what lies between it and the check box.
    ExpandButtonVisible = TreeList()->GetOptionsBehavior()->GroupsAllowCollapse();
    if (ExpandButtonVisible) {
        const SIZE button = Style()->GroupHeaderExpandButton()->FrameSize();
        ExpandButtonRect = PlaceLeft(area, area.right - button.cx, button);
        area.right = ExpandButtonRect.left - gap;
    }
    TextRect = area;
}

// The group background is drawn even when the row has no group. Check mark, button and caption
// need one.
void TORBTreeListGroupViewInfo::DoDraw(TCanvas *canvas) {
    TORBStyleTreeList *style = Style();
    TORBTreeListGroup *group = Group();
    PrepareFont(canvas, style->GroupHeaderFont());
    const int32_t viewportX = Content()->ViewportX();
    style->DrawGroupHeader(canvas, RECT{viewportX, 0, viewportX + W(Content()->RowsArea()), Height()},
                           TORBBorders{TORBBorder::mTop, TORBBorder::mBottom});
    // A row with no group stops after the background.
    if (!group) return;
    style->DrawCheckMark(canvas, CheckBoxRect, group->CheckBoxState(),
                         Content()->SubClass()->Enabled() ? kButtonStateNormal : kButtonStateDisabled);
    if (ExpandButtonVisible) style->DrawGroupExpandButton(canvas, ExpandButtonRect, group->Expanded());
    obTextDraw(canvas, group->Caption(), TextRect, TAlignment::taLeftJustify, TVerticalAlignment::taVerticalCenter,
               true);
}

// Spans the visible width like the row itself and stops one pixel above the row's bottom.
void TORBTreeListGroupViewInfo::DoGetFocusRect(RECT &r) {
    const int32_t viewportX = Content()->ViewportX();
    r = RECT{viewportX, 0, viewportX + W(Content()->RowsArea()), Height() - 1};
}

// Gives no drag object when the subclass is not a tree list or the hit object is not a group.
TOwned<TORBCompoundControlDragObject> TORBTreeListGroupViewInfo::CreateDragObject(TORBHitTestInfo *hitTest) {
    auto *treeList = dynamic_cast<TORBTreeListSubClass *>(Content()->SubClass());
    auto *group = dynamic_cast<TORBTreeListGroup *>(hitTest->HitObject);
    if (!treeList || !group) return nullptr;
    return New<TORBTreeListGroupDragObject>(treeList, group);
}

// Node rows.

int32_t TORBTreeListNodeViewInfo::MeasureHeight() {
    TORBTreeListOptionsViewNodes *options = TreeList()->GetOptionsView()->Nodes();
    if (options->Height() > 0) return Scaled(options->Height());
    TBitmap measure;
    obSetCanvasFont(measure.Canvas(), Content()->SubClass()->GetFont());
    const RECT offsets =
        obDpiApplyRect(Style()->RowContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
    return obCanvasFontHeight(measure.Canvas()) + offsets.top + offsets.bottom;
}

// One indent level is one expand button's width plus a gap.
int32_t TORBTreeListNodeViewInfo::IndentWidth() { return Style()->RowExpandButton()->FrameWidth() + Scaled(kGap); }

// Both SetData and SetBounds lay the row out again, so the parts always match the current node and
// size.
void TORBTreeListNodeViewInfo::SetData(TObject *data) {
    TORBTreeListContentCellViewInfo::SetData(data);
    Layout();
}

void TORBTreeListNodeViewInfo::SetBounds(int32_t width, int32_t height) {
    TORBTreeListContentCellViewInfo::SetBounds(width, height);
    Layout();
}

// False for an empty row, for a node whose check mark is disabled, and for a disabled control.
bool TORBTreeListNodeViewInfo::IsCheckBoxEnabled() {
    return Node() && Node()->CheckMarkEnabled() && Content()->SubClass()->Enabled();
}

void TORBTreeListNodeViewInfo::Layout() {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBStyleTreeList *style = treeList->GetStyle();
    TORBTreeListOptionsView *options = treeList->GetOptionsView();
    const TORBTreeListGridLines grid = options->Nodes()->GridLines();
    const TAlphaColor gridColor = style->GridColor()->GetValue();
    // Either grid line needs both its option and a valid grid colour.
    HorzGridLine = grid.Contains(TORBTreeListGridLine::tlglHorzontal) && ColorIsSet(gridColor);
    VertGridLine = grid.Contains(TORBTreeListGridLine::tlglVertical) && ColorIsSet(gridColor);

    const RECT offsets = obDpiApplyRect(style->RowContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
    // CellsArea and every part rectangle are in row coordinates, with the origin at the row's top
    // left.
    CellsArea = obRectContent(RECT{0, 0, Width(), Height()}, offsets);
    // Everything is reset first, so a row with no node keeps empty parts and no cells.
    CheckBoxRect = ExpandButtonRect = ImageRect = RECT{};
    ExpandButtonVisible = false;
    FCells.clear();
    FFirstCellIndent = 0;
    TORBTreeListNode *node = Node();
    Level = node ? node->Level() : 0;
    if (!node) return;

    const int32_t gap = Scaled(kGap);
    int32_t x = CellsArea.left;
    // Indentation and the expand button appear only when some top-level node has children. A
    // button place is reserved at every level, but the button shows only for nodes with children.
    // For example, level 2 with step 21 from left 2 puts the button at 44 and moves x on to 65.
    if (Content()->HasSubLevels()) {
        const int32_t step = IndentWidth();
        x += Level * step;
        ExpandButtonVisible = node->GetHasChildren();
        ExpandButtonRect = PlaceLeft(CellsArea, x, style->RowExpandButton()->FrameSize());
        x += step;
    }
    if (options->CheckBoxes()) {
        CheckBoxRect = PlaceLeft(CellsArea, x, style->CheckMark()->FrameSize());
        x = CheckBoxRect.right + gap;
    }
    TCustomImageList *images = ImagesOf(options->Nodes());
    const bool hasImage = images && node->ImageIndex() >= 0;
    const SIZE imageSize = hasImage ? SIZE{images->Width(), images->Height()} : SIZE{};
    const TAlignment imageAlignment = options->Nodes()->ImageAlignment();
    if (hasImage && imageAlignment == TAlignment::taLeftJustify) {
        ImageRect = PlaceLeft(CellsArea, x, imageSize);
        x = ImageRect.right + gap;
    }
    // The distance from the cells area's left edge to where the first cell's text may begin.
    // MeasureCellWidth adds it to the first cell.
    FFirstCellIndent = x - CellsArea.left;

    // Cells follow the headers; the row's origin is the content's, so the headers' control
    // coordinates are moved into the row's.
    POINT origin;
    Content()->GetViewItemsOrigin(origin);
    TORBTreeListColumnBarViewInfo *bar = Content()->ColumnBarViewInfo();
    for (int32_t i = 0; i < bar->Count(); ++i) {
        TORBTreeListColumnViewInfo *header = bar->Items(i);
        TCell cell;
        cell.Column = header;
        cell.ValueIndex = header->Column()->Index();
        // Header bounds are in control coordinates. Subtracting the origin's x moves them into the
        // row.
        cell.Bounds = RECT{header->Bounds().left - origin.x, 0, header->Bounds().right - origin.x, Height()};
        // The first cell starts after the indent, check box and left image (x less the left
        // offset, which the text inset adds back). It is clamped to its own right edge, so its
        // width is never negative. For example, a header left of 0, x 65 and an offset of 2 give
        // 63.
        if (i == 0) cell.Bounds.left = std::min(cell.Bounds.right, std::max(cell.Bounds.left, x - offsets.left));
        FCells.push_back(cell);
    }
    // With no headers, one cell for value 0 spans from the indent to the row's right end.
    if (FCells.empty()) FCells.push_back(TCell{nullptr, 0, RECT{x - offsets.left, 0, Width(), Height()}});
    // A right image is placed at the right of the cells area. A centred image is centred in the
    // first cell.
    if (hasImage && imageAlignment == TAlignment::taRightJustify) {
        ImageRect = PlaceLeft(CellsArea, CellsArea.right - imageSize.cx, imageSize);
    } else if (hasImage && imageAlignment == TAlignment::taCenter) {
        ImageRect = RECT{FCells[0].Bounds.left, CellsArea.top, FCells[0].Bounds.right, CellsArea.bottom};
        obRectCenter(ImageRect, imageSize);
    }
}

std::wstring TORBTreeListNodeViewInfo::CellText(const TCell &cell) {
    // Starts from the node's stored value, and the display-text event may replace it before
    // drawing, measuring or hinting.
    std::wstring text = Node()->Values(cell.ValueIndex);
    TreeList()->DoGetNodeCellDisplayText(Node(), cell.ValueIndex, text);
    return text;
}

void TORBTreeListNodeViewInfo::DoDraw(TCanvas *canvas) {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBStyleTreeList *style = treeList->GetStyle();
    TORBCompoundControlSubClass *subClass = Content()->SubClass();
    TORBTreeListNode *node = Node();
    const RECT row{0, 0, Width(), Height()};
    const bool enabled = subClass->Enabled();
    PrepareFont(canvas, subClass->GetFont());
    SetTextColor(canvas, treeList->GetTextColor(node));
    // The background alternates by the node's index in the visible-node list, so odd indexes get
    // the alternate colour.
    const TAlphaColor background =
        treeList->GetBackgroundColor(Content()->AbsoluteVisibleNodes().IndexOf(node) % 2 == 1, node);
    obFillRoundRectAlpha(canvas, row, background, Scaled(style->RowCornerRadius()->GetValue()));

    // When the custom-draw handler draws the node, the buttons, check box, image and cells are
    // skipped. The horizontal grid line is still drawn.
    if (!treeList->DoCustomDrawNode(canvas, node, row)) {
        if (ExpandButtonVisible)
            style->DrawRowExpandButton(canvas, ExpandButtonRect, node->Expanded(), node->Selected());
        style->DrawCheckMark(canvas, CheckBoxRect, node->CheckBoxState(),
                             node->CheckMarkEnabled() && enabled ? kButtonStateNormal : kButtonStateDisabled);
        if (TCustomImageList *images = ImagesOf(treeList->GetOptionsView()->Nodes());
            images && !IsRectEmpty(&ImageRect))
            images->Draw(canvas, ImageRect.left, ImageRect.top, node->ImageIndex(), enabled);

        const std::wstring search = treeList->GetIncSearchText();
        const int32_t searchIndex = treeList->GetIncSearchValueIndex();
        const bool filter = treeList->GetOptionsBehavior()->IncSearchMode() == TORBIncrementalSearchMode::ismFilter;
        const RECT offsets = obDpiApplyRect(style->RowContentOffsets()->GetValue(), subClass->GetCurrentDpi());
        const TFontStyles baseStyle = canvas->Font()->Style();
        // A cell whose custom-draw handler takes over is skipped entirely, including its vertical
        // grid line.
        for (size_t i = 0; i < FCells.size(); ++i) {
            const TCell &cell = FCells[i];
            TORBTreeListNodeCustomDrawData data;
            data.Node = node;
            data.Column = cell.Column ? cell.Column->Column() : nullptr;
            data.ValueIndex = cell.ValueIndex;
            data.Bounds = cell.Bounds;
            if (treeList->DoCustomDrawNodeCell(canvas, data)) continue;
            data.Text = CellText(cell);
            data.TextBounds = RECT{cell.Bounds.left + offsets.left, CellsArea.top, cell.Bounds.right - offsets.right,
                                   CellsArea.bottom};
            // The first cell's text starts past the check box and a left image, whichever ends
            // further right.
            if (i == 0)
                data.TextBounds.left = std::max(data.TextBounds.left, std::max(CheckBoxRect.right, ImageRect.right));
            TFontStyles fontStyle = baseStyle;
            TAlignment alignment = data.Column ? data.Column->TextAlign() : TAlignment::taLeftJustify;
            // The style event may change the font style and alignment for this cell alone.
            treeList->DoGetNodeCellStyle(node, data.Column, fontStyle, alignment);
            canvas->Font()->SetStyle(fontStyle);
            if (!treeList->DoCustomDrawNodeCellValue(canvas, data)) {
                int32_t start = 0, finish = 0;
                // Only the column the search runs on is highlighted. Filter mode matches anywhere
                // in the text, while other modes match only at its start.
                if (!search.empty() && cell.ValueIndex == searchIndex &&
                    FindSearchText(data.Text, search, filter, start, finish))
                    obTextDrawHighlight(canvas, data.Text, data.TextBounds, alignment,
                                        TVerticalAlignment::taVerticalCenter, true, start, finish,
                                        style->IncSearchColor()->GetAsColor(),
                                        style->IncSearchColorText()->GetAsColor());
                else
                    obTextDraw(canvas, data.Text, data.TextBounds, alignment, TVerticalAlignment::taVerticalCenter,
                               true);
            }
            // The base style is restored so the next cell starts from the row's font.
            canvas->Font()->SetStyle(baseStyle);
            if (VertGridLine) style->DrawGridline(canvas, cell.Bounds, TORBBorder::mRight);
        }
    }
    if (HorzGridLine) style->DrawGridline(canvas, row, TORBBorder::mBottom);
}

void TORBTreeListNodeViewInfo::DoCalculateHitTest(POINT p, TORBHitTestInfo *hitTest) {
    TORBTreeListContentCellViewInfo::DoCalculateHitTest(p, hitTest);
    // Check boxes and expand buttons are handled by the base hit test, and cells are not looked at
    // for them.
    if (hitTest->HasFlag(kHitTestFlagCheckBox) || hitTest->HasFlag(kHitTestFlagExpandButton)) return;
    for (const TCell &cell : FCells) {
        // Cell ranges are half-open, so a point on a shared edge belongs to the right cell. Only
        // the first cell found is reported.
        if (p.x < cell.Bounds.left || p.x >= cell.Bounds.right) continue;
        if (cell.Column) {
            hitTest->SetData(kHitDataColumnViewInfo, cell.Column);
            hitTest->SetData(kHitDataColumn, cell.Column->Column());
        }
        if (TreeList()->GetOptionsBehavior()->CellHints()) {
            const std::wstring text = CellText(cell);
            TBitmap measure;
            obSetCanvasFont(measure.Canvas(), Content()->SubClass()->GetFont());
            const RECT offsets =
                obDpiApplyRect(Style()->RowContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
            // The hint is the cell text when it is wider than the cell less its left and right
            // offsets.
            if (obTextSize(measure.Canvas(), text).cx > W(cell.Bounds) - offsets.left - offsets.right)
                hitTest->HintData.Text = text;
        }
        break;
    }
}

int32_t TORBTreeListNodeViewInfo::MeasureCellWidth(TORBTreeListNode *node, TORBTreeListColumn *column) {
    // Re-initializes the shared node view info for this node, so its layout describes this node
    // afterwards.
    Initialize(node, Height());
    TBitmap measure;
    obSetCanvasFont(measure.Canvas(), Content()->SubClass()->GetFont());
    const RECT offsets =
        obDpiApplyRect(Style()->RowContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
    for (size_t i = 0; i < FCells.size(); ++i) {
        const TCell &cell = FCells[i];
        // A cell with no header matches any column. With a null column, only such a header-less
        // cell matches. With no match the result is 0.
        if (cell.Column && cell.Column->Column() != column) continue;
        TFontStyles fontStyle = measure.Canvas()->Font()->Style();
        TAlignment alignment = column ? column->TextAlign() : TAlignment::taLeftJustify;
        TreeList()->DoGetNodeCellStyle(node, column, fontStyle, alignment);
        measure.Canvas()->Font()->SetStyle(fontStyle);
        // For example, 80 pixels of text with offsets of 2 and 2 in the first cell with an indent
        // of 65 give 149.
        int32_t width = obTextSize(measure.Canvas(), CellText(cell)).cx + offsets.left + offsets.right;
        // The first cell also holds the indent, the check box and a left image.
        if (i == 0) width += FFirstCellIndent;
        return width;
    }
    return 0;
}

TOwned<TORBCompoundControlDragObject> TORBTreeListNodeViewInfo::CreateDragObject(TORBHitTestInfo *hitTest) {
    auto *treeList = dynamic_cast<TORBTreeListSubClass *>(Content()->SubClass());
    auto *node = dynamic_cast<TORBTreeListNode *>(hitTest->HitObject);
    // Gives no drag object when the subclass is not a tree list or the hit object is not a node.
    if (!treeList || !node) return nullptr;
    return New<TORBTreeListNodeDragObject>(treeList, node);
}

bool TORBTreeListNodeViewInfo::CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *column, RECT &bounds,
                                                   RECT &textBounds) {
    TORBCompoundControlBaseContentCell *cell = nullptr;
    // False when the node has no row, for example under a collapsed parent or filtered out.
    if (!node || !Content()->ViewItems().Find(node, cell)) return false;
    RECT row;
    cell->CalculateBounds(row);
    // Lays the shared view info out for this node at the height of its own row, which may differ
    // from the default.
    Initialize(node, cell->Height());
    const TCell *found = nullptr;
    // Takes the first cell that has no header or matches the column. A null column takes the first
    // cell.
    for (const TCell &item : FCells)
        if (!column || !item.Column || item.Column->Column() == column) {
            found = &item;
            break;
        }
    // A header-less cell found while a specific column was asked for is rejected.
    if (!found || (column && (!found->Column || found->Column->Column() != column))) return false;
    bounds = found->Bounds;
    // Moves the cell from row coordinates to the row's position given by the cell's
    // CalculateBounds.
    OffsetRect(&bounds, row.left, row.top);
    // One pixel comes off the right for a vertical grid line, and one off the top and bottom,
    // keeping the result inside the row's lines.
    if (VertGridLine) --bounds.right;
    ++bounds.top;
    --bounds.bottom;
    const RECT offsets =
        obDpiApplyRect(Style()->RowContentOffsets()->GetValue(), Content()->SubClass()->GetCurrentDpi());
    textBounds = RECT{bounds.left + offsets.left, bounds.top, bounds.right - offsets.right, bounds.bottom};
    // As when drawing, the first cell's text starts after the check box and a left image, shifted
    // by the row's left.
    if (found == &FCells.front())
        textBounds.left = std::max<LONG>(textBounds.left, std::max(CheckBoxRect.right, ImageRect.right) + row.left);
    return true;
}

// ---- Drop marker -------------------------------------------------------------------------------------

void TORBTreeListDropTargetViewInfo::Calculate() {
    // Cleared first, so Draw shows nothing when there is no target or it has no row.
    Bounds = RECT{};
    TObject *target = nullptr;
    TORBTreeListDropTargetInsertMode mode = TORBTreeListDropTargetInsertMode::dtimAfter;
    if (!FContent->TreeList()->GetDropTarget(target, mode) || !target) return;
    InsertMode = mode;
    if (mode == TORBTreeListDropTargetInsertMode::dtimAfter) {
        // After an expanded object means after the last row shown beneath it.
        for (;;) {
            TObject *last = nullptr;
            if (auto *group = dynamic_cast<TORBTreeListGroup *>(target)) {
                if (group->Expanded() && group->Links()->Count() > 0) last = group->Links()->Last();
            } else if (auto *node = dynamic_cast<TORBTreeListNode *>(target)) {
                TORBTreeListNodeList *children = node->ChildrenList();
                if (node->Expanded() && children && children->Count() > 0) last = children->Last();
            }
            if (!last) break;
            TORBCompoundControlBaseContentCell *cell = nullptr;
            // The descent stops at a last child that has no row. For example, after expanded node
            // A whose last child B is expanded with last child C, the marker goes under C.
            if (!FContent->ViewItems().Find(last, cell)) break;
            target = last;
        }
    }
    TORBCompoundControlBaseContentCell *cell = nullptr;
    if (!FContent->ViewItems().Find(target, cell)) return;
    RECT row;
    cell->CalculateBounds(row);
    // A thin bar at the row's top for before, at its bottom for after and into, and a frame around
    // the whole row for over.
    const int32_t size = obDpiApply(kDropMarkerSize, FContent->SubClass()->GetCurrentDpi());
    switch (mode) {
    case TORBTreeListDropTargetInsertMode::dtimBefore:
        Bounds = RECT{row.left, row.top, row.right, row.top + size};
        break;
    case TORBTreeListDropTargetInsertMode::dtimAfter:
        Bounds = RECT{row.left, row.bottom - size, row.right, row.bottom};
        break;
    case TORBTreeListDropTargetInsertMode::dtimInto:
        // The into marker starts kDropIntoIndentSteps indent widths in from the row's left edge.
        Bounds = RECT{row.left + kDropIntoIndentSteps * FContent->NodeViewInfo()->IndentWidth(), row.bottom - size,
                      row.right, row.bottom};
        break;
    case TORBTreeListDropTargetInsertMode::dtimOver:
        Bounds = row;
        break;
    }
}

void TORBTreeListDropTargetViewInfo::Draw(TCanvas *canvas) {
    // An empty Bounds means no current drop target.
    if (IsRectEmpty(&Bounds)) return;
    // The marker takes the style's row text colour.
    const TAlphaColor color = FContent->TreeList()->GetStyle()->RowColorText()->GetValue();
    if (InsertMode == TORBTreeListDropTargetInsertMode::dtimOver)
        obDrawFrameAlpha(canvas, Bounds, color, obDpiApply(kDropMarkerSize, FContent->SubClass()->GetCurrentDpi()));
    else
        obFillRectAlpha(canvas, Bounds, color);
}

// ---- Content ----------------------------------------------------------------------------------------

TORBTreeListContentViewInfo::TORBTreeListContentViewInfo(TORBCompoundControlSubClass *subClass)
    : TORBCompoundControlScrollContainerViewInfo(subClass), FViewItems(this) {
    // Reserved once here. See kRowListCapacity.
    FAbsoluteVisibleNodes.SetCapacity(kRowListCapacity);
}

TORBTreeListContentViewInfo::~TORBTreeListContentViewInfo() {
    // Cells refer to the shared row view infos: they go first.
    FViewItems.Clear();
}

// The base is constructed first, then the column bar and the shared group and node row view infos
// through the Create methods, and the drop marker last.
void TORBTreeListContentViewInfo::AfterConstruction() {
    TORBCompoundControlScrollContainerViewInfo::AfterConstruction();
    FColumnBarViewInfo = CreateColumnBarViewInfo();
    FGroupViewInfo = CreateGroupViewInfo();
    FNodeViewInfo = CreateNodeViewInfo();
    FDropTargetViewInfo = New<TORBTreeListDropTargetViewInfo>(this);
}

TOwned<TORBTreeListColumnBarViewInfo> TORBTreeListContentViewInfo::CreateColumnBarViewInfo() {
    return New<TORBTreeListColumnBarViewInfo>(SubClass(), this);
}

TOwned<TORBTreeListGroupViewInfo> TORBTreeListContentViewInfo::CreateGroupViewInfo() {
    return New<TORBTreeListGroupViewInfo>(this);
}

TOwned<TORBTreeListNodeViewInfo> TORBTreeListContentViewInfo::CreateNodeViewInfo() {
    return New<TORBTreeListNodeViewInfo>(this);
}

IORBTreeListViewInfoOwner *TORBTreeListContentViewInfo::TreeList() const {
    return SubClass()->QueryInterface<IORBTreeListViewInfoOwner>();
}

// Redraws only when the rectangle actually changes.
void TORBTreeListContentViewInfo::SetSelectionRect(const RECT &r) {
    if (EqualRect(&r, &FSelectionRect)) return;
    FSelectionRect = r;
    SubClass()->Changed(cccnRedraw);
}

// Cached with -1 meaning "not measured". Calculate resets the cache on layout changes, so fonts
// and DPI are measured again.
int32_t TORBTreeListContentViewInfo::GroupHeight() {
    if (MeasuredGroupHeight < 0) MeasuredGroupHeight = FGroupViewInfo->MeasureHeight();
    return MeasuredGroupHeight;
}

int32_t TORBTreeListContentViewInfo::NodeHeight() {
    if (MeasuredNodeHeight < 0) MeasuredNodeHeight = FNodeViewInfo->MeasureHeight();
    return MeasuredNodeHeight;
}

// Where content row 0 appears in control coordinates. For example, rows-area top 30 and viewport Y
// 100 give y -70, so a row at top 100 is drawn at 30.
void TORBTreeListContentViewInfo::GetViewItemsOrigin(POINT &p) {
    p = POINT{FRowsArea.left - ViewportX(), FRowsArea.top - ViewportY()};
}

TOwned<TORBCompoundControlDragObject> TORBTreeListContentViewInfo::CreateDragObject(TORBHitTestInfo *) {
    auto *treeList = dynamic_cast<TORBTreeListSubClass *>(SubClass());
    // A selection-rectangle drag is started only when there are rows to select.
    if (!treeList || FViewItems.Count() == 0) return nullptr;
    return New<TORBTreeListSelectionRectDragObject>(treeList, nullptr);
}

void TORBTreeListContentViewInfo::Calculate(const RECT &r, TORBCompoundControlChanges changes) {
    // The cached row heights are cleared before the base calculates with these changes.
    if (changes & cccnLayout) MeasuredGroupHeight = MeasuredNodeHeight = -1;
    TORBCompoundControlScrollContainerViewInfo::Calculate(r, changes);
    if (changes & (cccnViewport | cccnLayout | cccnStruct)) {
        // The bar follows the horizontal scroll position; the rows' band follows both.
        if (!TreeList()->GetOptionsView()->Columns()->AutoWidth()) {
            RECT bar = FColumnBarViewInfo->Bounds();
            OffsetRect(&bar, ClientBounds().left - ViewportX() - bar.left, 0);
            FColumnBarViewInfo->Calculate(bar, cccnLayout);
        }
        // The visible rows and the drop marker depend on the scroll position, so both are
        // recalculated after every viewport, layout or structure change.
        FViewItems.UpdateVisibleBounds();
        FDropTargetViewInfo->Calculate();
    }
}

void TORBTreeListContentViewInfo::RecreateSubCells() {
    // The shared rows may still hold a node or group that the change freed.
    FGroupViewInfo->SetData(nullptr);
    FNodeViewInfo->SetData(nullptr);
    // The list keeps its capacity: refilled to about the same length, it then neither grows
    // step by step nor touches fresh memory, whose first touch costs more than the filling.
    FAbsoluteVisibleNodes.SetCount(0);
    FLastGroup = nullptr;
    TORBTreeListNode *root = TreeList()->GetRootNode();
    // The rows' cells are kept and handed out again: a sort or a reload rebuilds every row.
    // Whether a top-level node has children is noted while the rows are filled, which
    // reaches every top-level node anyway.
    FHasSubLevels = false;
    FViewItems.BeginRefill();
    // EndRefill runs even when filling throws, so the row list never stays in refill mode.
    obWithFinally([&] { PopulateViewItems(root); }, [&] { FViewItems.EndRefill(); });
    // The headers are recalculated at their current bounds because the structure change may affect
    // them.
    FColumnBarViewInfo->Calculate(FColumnBarViewInfo->Bounds(), cccnStruct);
}

// True when the node or any descendant, expanded or not, contains the text. A parent therefore
// stays visible when only a collapsed child matches.
bool TORBTreeListContentViewInfo::MatchesFilter(TORBTreeListNode *node, const std::wstring &text, int32_t valueIndex) {
    int32_t start = 0, finish = 0;
    if (FindSearchText(node->Values(valueIndex), text, true, start, finish)) return true;
    for (int32_t i = 0; i < node->ChildrenCount(); ++i)
        if (MatchesFilter(node->Children(i), text, valueIndex)) return true;
    return false;
}

// Fills the rows depth-first in display order, adding group headers among top-level nodes and
// descending only into expanded nodes.
void TORBTreeListContentViewInfo::PopulateViewItems(TORBTreeListNode *parent) {
    IORBTreeListViewInfoOwner *treeList = TreeList();
    TORBTreeListOptionsBehavior *behavior = treeList->GetOptionsBehavior();
    const std::wstring search = treeList->GetIncSearchText();
    // Filtering applies only with a non-empty search in filter mode.
    const bool filter = !search.empty() && behavior->IncSearchMode() == TORBIncrementalSearchMode::ismFilter;
    const bool isRoot = parent == treeList->GetRootNode();
    for (int32_t i = 0; i < parent->ChildrenCount(); ++i) {
        // The nodes lie scattered in memory (after a sort in no order at all): asking for one a
        // few rows ahead overlaps the waits on memory that reading each in turn would queue.
        constexpr int32_t kAhead = 8;
        if (i + kAhead < parent->ChildrenCount()) {
            const auto *ahead = reinterpret_cast<const char *>(parent->ChildrenList()->Items(i + kAhead));
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64); // a node spans two cache lines
        }
        TORBTreeListNode *node = parent->Children(i);
        if (isRoot && !FHasSubLevels) FHasSubLevels = node->ChildrenCount() > 0;
        // A filtered-out node is skipped before the group check, so a group with no matching node
        // gets no header row.
        if (filter && !MatchesFilter(node, search, treeList->GetIncSearchValueIndex())) continue;
        // Groups gather top-level nodes only.
        if (isRoot && node->Group() != FLastGroup) {
            FLastGroup = node->Group();
            if (FLastGroup) FViewItems.Add(FLastGroup, FGroupViewInfo.get());
        }
        // In a collapsed group the header stays while its nodes are left out, but only when groups
        // may collapse.
        if (isRoot && FLastGroup && !FLastGroup->Expanded() && behavior->GroupsAllowCollapse()) continue;
        FAbsoluteVisibleNodes.Add(node);
        FViewItems.Add(node, FNodeViewInfo.get());
        // Children go through the same filter, and their rows follow their parent's.
        if (node->Expanded()) PopulateViewItems(node);
    }
}

void TORBTreeListContentViewInfo::CalculateContentLayout() {
    const RECT client = ClientBounds();
    const int32_t clientWidth = W(client);
    const int32_t barHeight = FColumnBarViewInfo->MeasureHeight();
    const bool autoWidth = TreeList()->GetOptionsView()->Columns()->AutoWidth();

    // The bar's width: the client's with AutoWidth, else the sum of the columns' widths.
    int32_t barWidth = clientWidth;
    // Without AutoWidth the bar is as wide as the scaled column widths together, but never
    // narrower than the client.
    if (!autoWidth) {
        barWidth = 0;
        for (int32_t i = 0; i < FColumnBarViewInfo->Count(); ++i)
            barWidth += obDpiApply(FColumnBarViewInfo->Items(i)->Column()->Width(), SubClass()->GetCurrentDpi());
    }
    // With AutoWidth the bar does not scroll. Otherwise it is shifted left by the horizontal
    // scroll position.
    const int32_t barLeft = autoWidth ? client.left : client.left - ViewportX();
    FColumnBarViewInfo->Calculate(
        RECT{barLeft, client.top, barLeft + std::max(barWidth, clientWidth), client.top + barHeight}, cccnLayout);
    // The content is at least as wide as the client, so rows and group headers always fill it.
    FContentWidth = std::max(FColumnBarViewInfo->ColumnsWidth(), clientWidth);
    // The rows area lies below the bar. Its bottom is clamped so it never has a negative height.
    FRowsArea =
        RECT{client.left, client.top + barHeight, client.right, std::max(client.top + barHeight, client.bottom)};

    const int32_t groupHeight = GroupHeight();
    const int32_t nodeHeight = NodeHeight();
    // The shared row view infos are laid out at the content width with the default heights.
    FGroupViewInfo->SetBounds(FContentWidth, groupHeight);
    FNodeViewInfo->SetBounds(FContentWidth, nodeHeight);
    // A horizontal grid line adds one pixel to every node row.
    const int32_t gridLine = FNodeViewInfo->HorzGridLine ? 1 : 0;
    // While placement is locked, the rows keep their tops and heights and FContentHeight is not
    // changed.
    if (LockViewItemsPlacement <= 0) {
        IORBTreeListViewInfoOwner *treeList = TreeList();
        const TORBCompoundControlBaseContentCellViewInfo *nodeViewInfo = FNodeViewInfo.get();
        int32_t top = 0;
        for (int32_t i = 0; i < FViewItems.Count(); ++i) {
            TORBCompoundControlBaseContentCell *cell = FViewItems.Items(i);
            int32_t height = groupHeight;
            // Node rows are the ones the node view info draws.
            if (cell->ViewInfo() == nodeViewInfo) {
                height = nodeHeight + gridLine;
                // The height event may change each node row's height.
                treeList->DoGetNodeHeight(static_cast<TORBTreeListNode *>(cell->Data()), height);
            }
            cell->SetTop(top);
            cell->SetHeight(height);
            top += height;
        }
        FContentHeight = top;
    }
    // The scrollable size includes the bar, because the bar takes space above the rows.
    SetContentSize(SIZE{FContentWidth, FContentHeight + barHeight});
    FViewItems.UpdateVisibleBounds();
    FDropTargetViewInfo->Calculate();
}

void TORBTreeListContentViewInfo::DrawEmptyRows(TCanvas *canvas) {
    TORBStyleTreeList *style = TreeList()->GetStyle();
    const int32_t height = NodeHeight() + (FNodeViewInfo->HorzGridLine ? 1 : 0);
    // A zero height would never move top on, so nothing is drawn then.
    if (height <= 0) return;
    POINT origin;
    GetViewItemsOrigin(origin);
    // Empty rows start right after the last row in control coordinates (origin 30 and content
    // height 66 give 96). The alternation continues from the visible-node count.
    int32_t top = origin.y + FContentHeight;
    int32_t index = FAbsoluteVisibleNodes.Count();
    for (; top < FRowsArea.bottom; top += height, ++index) {
        const RECT row{FRowsArea.left, top, FRowsArea.right, top + height};
        obFillRectAlpha(canvas, row, style->GetRowColor(index % 2 == 1));
        if (FNodeViewInfo->HorzGridLine) style->DrawGridline(canvas, row, TORBBorder::mBottom);
        if (FNodeViewInfo->VertGridLine)
            for (int32_t i = 0; i < FColumnBarViewInfo->Count(); ++i) {
                const RECT header = FColumnBarViewInfo->Items(i)->Bounds();
                style->DrawGridline(canvas, RECT{header.left, row.top, header.right, row.bottom}, TORBBorder::mRight);
            }
    }
}

// The order sets the stacking: scroll bars, column bar, rows clipped to the rows area, selection
// rectangle, and the drop marker on top.
void TORBTreeListContentViewInfo::DoDraw(TCanvas *canvas) {
    // The scroll bars (and the content's children, none here).
    TORBCompoundControlScrollContainerViewInfo::DoDraw(canvas);
    FColumnBarViewInfo->Draw(canvas);
    {
        const HDC dc = canvas->Handle();
        // The guard restores the device context's clip region when the block ends.
        TORBClipRegionGuard keepClip(dc);
        if (obIntersectClipRect(dc, FRowsArea)) {
            FViewItems.Draw(canvas);
            DrawEmptyRows(canvas);
        }
    }
    if (!IsRectEmpty(&FSelectionRect))
        obDrawSelectionRect(canvas, FSelectionRect, TreeList()->GetStyle()->SelectionRectColor()->GetValue());
    FDropTargetViewInfo->Draw(canvas);
}

bool TORBTreeListContentViewInfo::CalculateHitTest(TORBHitTestInfo *hitTest) {
    return TORBCompoundControlScrollContainerViewInfo::CalculateHitTest(hitTest);
}

void TORBTreeListContentViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    TORBCompoundControlScrollContainerViewInfo::DoCalculateHitTest(hitTest);
    // The column bar is tested first. Rows are tested only when the point is inside the rows area.
    if (FColumnBarViewInfo->CalculateHitTest(hitTest)) return;
    if (obPointInRect(FRowsArea, hitTest->HitPoint)) FViewItems.CalculateHitTest(hitTest);
}

// Gives the scroll in pixels needed to show the object's row, and the column's header when one is
// given. It returns false when the object has no row.
bool TORBTreeListContentViewInfo::CalculateScrollDelta(TObject *obj, bool top, TORBTreeListColumn *column,
                                                       POINT &delta) {
    delta = POINT{};
    TORBCompoundControlBaseContentCell *cell = nullptr;
    if (!FViewItems.Find(obj, cell)) return false;
    RECT row;
    cell->CalculateBounds(row);
    // With top set, the row goes to the top. Otherwise the least move is used. With a rows area of
    // 30..230, a row at 220..240 gives 10, while a row at 200..500 gives min(270,170) = 170,
    // keeping its top in view.
    if (top)
        delta.y = row.top - FRowsArea.top;
    else if (row.top < FRowsArea.top)
        delta.y = row.top - FRowsArea.top;
    else if (row.bottom > FRowsArea.bottom)
        delta.y = std::min(row.bottom - FRowsArea.bottom, row.top - FRowsArea.top);
    TORBTreeListColumnViewInfo *header = nullptr;
    if (column && FColumnBarViewInfo->FindColumnViewInfo(column, header)) {
        const RECT h = header->Bounds();
        // The same rule applies horizontally, with the header's left edge winning for a header
        // wider than the area.
        if (h.left < FRowsArea.left)
            delta.x = h.left - FRowsArea.left;
        else if (h.right > FRowsArea.right)
            delta.x = std::min(h.right - FRowsArea.right, h.left - FRowsArea.left);
    }
    return true;
}

void TORBTreeListContentViewInfo::ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) {
    // Each line is taken from the first visible row as it stands after the previous line's scroll.
    for (int32_t i = 0; i < lines; ++i) {
        FViewItems.UpdateVisibleBounds();
        TORBCompoundControlBaseContentCell *first = nullptr;
        if (!FViewItems.GetCell(FViewItems.FirstVisible(), first)) return;
        const int32_t viewport = ViewportY();
        const int32_t hidden = viewport - first->Top();
        int32_t target = viewport;
        // Down moves the first row's bottom to the top. Up first shows a partly hidden first row,
        // otherwise the row before it.
        if (direction == TORBMouseWheelDirection::mwdDown) {
            target = first->Top() + first->Height();
        } else if (hidden > 0) {
            target = first->Top();
        } else {
            TORBCompoundControlBaseContentCell *previous = nullptr;
            if (!FViewItems.GetCell(FViewItems.FirstVisible() - 1, previous)) return;
            target = previous->Top();
        }
        SetViewportY(target);
        // Stops early once the viewport no longer moves, for example at either end.
        if (ViewportY() == viewport) return;
        // Recalculates after each line so the next line sees the new first visible row.
        Calculate(FBounds, cccnViewport);
    }
}

// ---- Root -----------------------------------------------------------------------------------------

TORBTreeListViewInfo::TORBTreeListViewInfo(TORBCompoundControlSubClass *subClass)
    : TORBTreeListCustomViewInfo(subClass) {}

TORBTreeListViewInfo::~TORBTreeListViewInfo() = default;

void TORBTreeListViewInfo::AfterConstruction() {
    TORBTreeListCustomViewInfo::AfterConstruction();
    // The content view info is created after the base has finished construction.
    FContent = CreateContent();
}

TOwned<TORBTreeListContentViewInfo> TORBTreeListViewInfo::CreateContent() {
    return New<TORBTreeListContentViewInfo>(SubClass());
}

RECT TORBTreeListViewInfo::ContentRect() const {
    RECT r = FBounds;
    // One pixel is taken from each side that has a border in the options.
    obRectDeflateBordersBy(r, 1, TreeList()->GetOptionsView()->Borders());
    return r;
}

void TORBTreeListViewInfo::DoCalculate(TORBCompoundControlChanges changes) {
    FContent->Calculate(ContentRect(), changes);
}

void TORBTreeListViewInfo::DoDraw(TCanvas *canvas) {
    // Background and borders are drawn first, then the content over them.
    Style()->DrawBackground(canvas, FBounds, SubClass()->Enabled(), TreeList()->GetOptionsView()->Borders());
    FContent->Draw(canvas);
}

bool TORBTreeListViewInfo::CalculateHitTest(TORBHitTestInfo *hitTest) {
    // The content is tested only when the point passes the root's own hit test.
    if (!TORBTreeListCustomViewInfo::CalculateHitTest(hitTest)) return false;
    FContent->CalculateHitTest(hitTest);
    return true;
}

TORBCompoundControlContentCellList *TORBTreeListViewInfo::GetContentCells() { return &FContent->ViewItems(); }
TORBTreeListNodeList *TORBTreeListViewInfo::GetAbsoluteVisibleNodes() { return &FContent->AbsoluteVisibleNodes(); }
int32_t TORBTreeListViewInfo::GetShownColumnCount() { return FContent->ColumnBarViewInfo()->Count(); }

TORBTreeListColumn *TORBTreeListViewInfo::GetShownColumn(int32_t position) {
    TORBTreeListColumnBarViewInfo *bar = FContent->ColumnBarViewInfo();
    // An out-of-range position gives null.
    return position >= 0 && position < bar->Count() ? bar->Items(position)->Column() : nullptr;
}

bool TORBTreeListViewInfo::GetColumnBestFit(TORBTreeListColumn *column, int32_t &width) {
    TORBTreeListColumnViewInfo *header = nullptr;
    // False for a column that has no shown header.
    if (!FContent->ColumnBarViewInfo()->FindColumnViewInfo(column, header)) return false;
    width = header->CalculateBestFit();
    return true;
}

bool TORBTreeListViewInfo::CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *column, RECT &bounds,
                                               RECT &textBounds) {
    return FContent->NodeViewInfo()->CalculateCellBounds(node, column, bounds, textBounds);
}

bool TORBTreeListViewInfo::CalculateMakeVisible(TObject *object, TORBTreeListColumn *column, bool top, int32_t &dx,
                                                int32_t &dy) {
    POINT delta{};
    // When the object has no row, dx and dy are zero and the result is false.
    const bool found = FContent->CalculateScrollDelta(object, top, column, delta);
    dx = delta.x;
    dy = delta.y;
    return found;
}

void TORBTreeListViewInfo::ScrollBy(int32_t dx, int32_t dy) {
    // Each axis is moved by its own setter, one after the other.
    FContent->SetViewportX(FContent->ViewportX() + dx);
    FContent->SetViewportY(FContent->ViewportY() + dy);
}

void TORBTreeListViewInfo::ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) {
    FContent->ScrollByLines(lines, direction);
}

void TORBTreeListViewInfo::ScrollHorizontally(TScrollCode code) { FContent->ScrollHorizontally(code); }
void TORBTreeListViewInfo::ScrollVertically(TScrollCode code) { FContent->ScrollVertically(code); }
