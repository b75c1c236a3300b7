/*
 * Keeps the rows of a compound control's content as cells that hold only a data object, a top and
 * a height in content coordinates, and draws and hit-tests them through view infos shared by many
 * cells. CalculateBounds shifts a cell by the owner's view-items origin into control coordinates.
 * The cell then hands that rectangle and its data to its view info, which Initialize-s itself for
 * that row before painting or testing in row coordinates. The list keeps the visible band of
 * cells; UpdateVisibleBounds must run after tops, heights or the scroll position change, before
 * Draw and CalculateHitTest rely on the band.
 */
#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"

#include "ControlMessages.h"
#include "Finally.h"

namespace {

// The sub-part of a row that is its check box.

} // namespace

// ---------------------------------------------------------------------------------------
// TORBCompoundControlBaseContentCellViewInfo

void TORBCompoundControlBaseContentCellViewInfo::CalculateHitTest(TObject *data, const RECT &r,
                                                                  TORBHitTestInfo *hitTest) {
    // The view info is shared, so it still holds whatever row was initialized last; this row's
    // data and height must be set before DoCalculateHitTest reads them.
    Initialize(data, r.bottom - r.top);
    hitTest->HitObject = data;
    hitTest->SetData(kHitDataViewInfo, this);
    const POINT hitPoint = hitTest->HitPoint;
    // The hit point moves into row coordinates, e.g. a row at (0, 40) hit at (15, 52) is tested at
    // (15, 12).
    DoCalculateHitTest(POINT{hitPoint.x - r.left, hitPoint.y - r.top}, hitTest);
}

void TORBCompoundControlBaseContentCellViewInfo::Draw(TCanvas *canvas, TObject *data, const RECT &r) {
    const HDC dc = canvas->Handle();
    obMoveWindowOrg(dc, POINT{r.left, r.top});
    // The scope exit undoes the move by the negated offset, e.g. +40 then -40 for a row at y 40,
    // even when DoDraw throws.
    auto restoreOrigin = obScopeExit([dc, &r] { obMoveWindowOrg(dc, POINT{-r.left, -r.top}); });
    Initialize(data, r.bottom - r.top);
    DoDraw(canvas);
    if (HasFocusRect()) {
        RECT focus;
        // The focus rectangle is in row coordinates too, since the origin is still moved here.
        DoGetFocusRect(focus);
        obDrawFocusRect(canvas, focus, GetFocusRectColor());
    }
}

void TORBCompoundControlBaseContentCellViewInfo::DoCalculateHitTest(POINT, TORBHitTestInfo *) {}

void TORBCompoundControlBaseContentCellViewInfo::SetBounds(int32_t width, int32_t height) {
    FWidth = width;
    FHeight = height;
}

void TORBCompoundControlBaseContentCellViewInfo::Initialize(TObject *data, int32_t height) {
    // FHeight is written directly, not through SetBounds, so a descendant's SetBounds override is
    // not called and the width stays what the last SetBounds gave.
    FHeight = height;
    SetData(data);
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlBaseCheckableContentCellViewInfo

void TORBCompoundControlBaseCheckableContentCellViewInfo::DoCalculateHitTest(POINT p, TORBHitTestInfo *hitTest) {
    // The check box is tested first, so it wins where the two rectangles overlap; a disabled check
    // box falls through to the expand button test.
    if (obPointInRect(CheckBoxRect, p) && IsCheckBoxEnabled()) {
        hitTest->Cursor = crHandPoint;
        hitTest->SetFlag(kHitTestFlagCheckBox, true);
        hitTest->SetSubPart(kSubPartCheckBox);
    } else if (ExpandButtonVisible && obPointInRect(ExpandButtonRect, p)) {
        hitTest->Cursor = crHandPoint;
        hitTest->SetFlag(kHitTestFlagExpandButton, true);
    }
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlBaseContentCell

void TORBCompoundControlBaseContentCell::GetBounds(RECT &r) {
    // Every row spans x from 0 to the content width; the horizontal scroll comes only from the
    // origin that CalculateBounds adds.
    r = RECT{0, FTop, FViewInfo->Owner()->GetContentWidth(), FTop + FHeight};
}

void TORBCompoundControlBaseContentCell::Reset(TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo) {
    FData = data;
    FViewInfo = viewInfo;
    // Top and Height go back to 0, so the caller must set them again, just as after a fresh Add.
    FHeight = 0;
    FTop = 0;
}

void TORBCompoundControlBaseContentCell::CalculateBounds(RECT &r) {
    GetBounds(r);
    POINT origin;
    FViewInfo->Owner()->GetViewItemsOrigin(origin);
    // E.g. a row with top 40 and an origin y of -100 lands at y -60 in the control.
    OffsetRect(&r, origin.x, origin.y);
}

void TORBCompoundControlBaseContentCell::CalculateHitTest(TORBHitTestInfo *hitTest) {
    RECT r;
    CalculateBounds(r);
    FViewInfo->CalculateHitTest(FData, r, hitTest);
}

void TORBCompoundControlBaseContentCell::Draw(TCanvas *canvas) {
    RECT r;
    CalculateBounds(r);
    FViewInfo->Draw(canvas, FData, r);
}

int32_t TORBCompoundControlBaseContentCell::MeasureHeight() {
    // Only the data is set, not the height, so the base GetCellHeight returns the height of the
    // row last initialized; a descendant must compute its own.
    FViewInfo->SetData(FData);
    return FViewInfo->GetCellHeight();
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlContentCellList

TORBCompoundControlContentCellList::TORBCompoundControlContentCellList(IORBCompoundControlSubClassContent *owner,
                                                                       TORBCompoundControlContentCellClass cellClass)
    : FOwner(owner), FCellClass(std::move(cellClass)) {
    // An empty factory falls back to creating base cells.
    if (!FCellClass)
        FCellClass = [](TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo) {
            return New<TORBCompoundControlBaseContentCell>(data, viewInfo);
        };
}

TORBCompoundControlBaseContentCell *
TORBCompoundControlContentCellList::Add(TObject *data, TORBCompoundControlBaseContentCellViewInfo *viewInfo) {
    // While refilling, the next kept cell is reused by index. E.g. with 3 cells, BeginRefill and 5
    // Adds reuse indices 0 to 2, then create two cells; EndRefill then deletes nothing. With only
    // 2 Adds, EndRefill deletes index 2.
    if (FRefilled >= 0 && FRefilled < Count()) {
        TORBCompoundControlBaseContentCell *kept = Items(FRefilled++);
        kept->Reset(data, viewInfo);
        return kept;
    }
    // New cells are counted too, so FRefilled keeps matching Count and EndRefill does not delete
    // them; outside a refill it stays -1.
    if (FRefilled >= 0) ++FRefilled;
    // The cell stays in TOwned until the list holds it, so it is freed if the list's Add throws;
    // release comes after, to avoid two owners.
    TOwned<TORBCompoundControlBaseContentCell> cell = FCellClass(data, viewInfo);
    TORBCompoundControlBaseContentCell *result = cell.get();
    TORBObjectList<TORBCompoundControlBaseContentCell>::Add(result);
    cell.release(); // the list owns it now
    return result;
}

void TORBCompoundControlContentCellList::Clear() {
    TORBObjectList<TORBCompoundControlBaseContentCell>::Clear();
    // With no cells the band becomes 0..-1, i.e. empty.
    UpdateVisibleBounds();
}

void TORBCompoundControlContentCellList::BeginRefill() { FRefilled = 0; }

void TORBCompoundControlContentCellList::EndRefill() {
    // EndRefill without a BeginRefill does nothing, not even UpdateVisibleBounds.
    if (FRefilled < 0) return;
    const int32_t refilled = FRefilled;
    FRefilled = -1;
    if (refilled < Count()) DeleteRange(refilled, Count() - refilled);
    UpdateVisibleBounds();
}

bool TORBCompoundControlContentCellList::CalculateHitTest(TORBHitTestInfo *hitTest) {
    const POINT hitPoint = hitTest->HitPoint;
    // Only the band from the last UpdateVisibleBounds is searched.
    for (int32_t index = FFirstVisible; index <= FLastVisible; ++index) {
        TORBCompoundControlBaseContentCell *cell = Items(index);
        RECT r;
        cell->CalculateBounds(r);
        if (obPointInRect(r, hitPoint)) {
            cell->CalculateHitTest(hitTest);
            return true;
        }
    }
    return false;
}

void TORBCompoundControlContentCellList::Draw(TCanvas *canvas) {
    const HDC dc = canvas->Handle();
    // The guard restores the clip region on every exit, the early return included.
    TORBClipRegionGuard keepClip(dc);
    RECT clip;
    GetClipRect(clip);
    // When the intersection reports false, no cell is drawn.
    if (!obIntersectClipRect(dc, clip)) return;
    for (int32_t index = FFirstVisible; index <= FLastVisible; ++index) Items(index)->Draw(canvas);
}

bool TORBCompoundControlContentCellList::Find(TObject *data, TORBCompoundControlBaseContentCell *&cell) const {
    cell = nullptr;
    // Nil data returns false without searching, even if some cell holds nil.
    if (!data) return false;
    for (int32_t index = 0; index < Count(); ++index)
        if (Items(index)->Data() == data) {
            cell = Items(index);
            return true;
        }
    return false;
}

bool TORBCompoundControlContentCellList::GetCell(int32_t index, TORBCompoundControlBaseContentCell *&cell) const {
    const bool valid = index >= 0 && index < Count();
    cell = valid ? Items(index) : nullptr;
    return valid;
}

int32_t TORBCompoundControlContentCellList::GetContentHeight() const {
    if (Count() == 0) return 0;
    RECT first, last;
    Items(0)->CalculateBounds(first);
    Items(Count() - 1)->CalculateBounds(last);
    // The origin shifts both rectangles alike and cancels, e.g. first top 0, last top 80 with
    // height 30 gives 110.
    return last.bottom - first.top;
}

void TORBCompoundControlContentCellList::UpdateVisibleBounds() {
    RECT band;
    FOwner->GetViewItemsArea(band);
    POINT origin;
    FOwner->GetViewItemsOrigin(origin);
    // Cells are in content coordinates, so the band is moved there: an area top of 0 with an
    // origin y of -60 gives a band top of 60.
    OffsetRect(&band, 0, -origin.y);

    // Count is the default for when no cell reaches past the band's top; then Last becomes Count -
    // 1 and the band is empty. Both searches assume the cells are in top order.
    FFirstVisible = Count();
    for (int32_t index = 0; index < Count(); ++index) {
        const TORBCompoundControlBaseContentCell *cell = Items(index);
        // A cell ending exactly at the band's top is out: with a band top of 60, a cell at 40 of
        // height 20 is skipped and one at 60 is first.
        if (cell->Top() + cell->Height() > band.top) {
            FFirstVisible = index;
            break;
        }
    }
    // A first cell that already starts below the band leaves the band empty, so that rows
    // outside the view area are neither drawn nor hit.
    FLastVisible = FFirstVisible - 1;
    // Searches backwards for the last cell that starts above the band's bottom.
    for (int32_t index = Count() - 1; index >= FFirstVisible; --index)
        if (Items(index)->Top() < band.bottom) {
            FLastVisible = index;
            break;
        }
}

// Unlike the band, the clip stays in control coordinates, where the cells are drawn.
void TORBCompoundControlContentCellList::GetClipRect(RECT &r) { FOwner->GetViewItemsArea(r); }
