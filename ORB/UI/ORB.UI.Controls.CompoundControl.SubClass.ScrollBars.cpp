/*
 * Implements the scroll bars drawn inside a compound control. Each bar builds three child parts
 * (two line buttons and a thumb) in a fixed list order and lays them out from its scroll
 * information and the sub-class's scroll box style. It sends each position it asks for through
 * DoScroll to its OnScroll handler and never clamps it. A part takes its pressed, hot or normal
 * state from the sub-class's pressed and hovered objects, and its change from hot to normal fades
 * through the animation manager. Line buttons and track presses repeat through timers. The thumb
 * is moved by a drag object that maps its pixel offset in the track back to a position.
 */
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"

#include "ORB.Geometry.h"
#include "ORB.Math.h"
#include "ORB.Timers.h"
#include "ORB.UI.Controls.Base.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The children's places in the bar's list.
constexpr int32_t kLineDownIndex = 0;
constexpr int32_t kLineUpIndex = 1;
constexpr int32_t kThumbIndex = 2;
// The part accessors and DoCalculate treat any child count other than this one as not yet built,
// so they return null or skip the layout.
constexpr int32_t kPartCount = 3;

// An integer midpoint that truncates: a rect from 0 to 5 has its centre at 2.
POINT Center(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Grows r outward by each side of margins, so with left 2 and right 3 a span of 10..20 becomes
// 8..23.
RECT Inflated(RECT r, const RECT &margins) {
    r.left -= margins.left;
    r.top -= margins.top;
    r.right += margins.right;
    r.bottom += margins.bottom;
    return r;
}

// Gives -1, 0 or 1 from two comparisons, so no subtraction can overflow.
int32_t Sign(int32_t value) { return (value > 0) - (value < 0); }

} // namespace

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarPartViewInfo

TORBCompoundControlScrollBarPartViewInfo::TORBCompoundControlScrollBarPartViewInfo(
    TORBCompoundControlScrollBarViewInfo *owner, TORBScrollBarPart part)
    : TORBCompoundControlCustomViewInfo(owner->SubClass()), FOwner(owner), FPart(part) {}

// The part leaves the animation manager before the base teardown runs.
void TORBCompoundControlScrollBarPartViewInfo::BeforeDestruction() {
    obAnimationManager()->RemoveOwner(this);
    TORBCompoundControlCustomViewInfo::BeforeDestruction();
}

void TORBCompoundControlScrollBarPartViewInfo::UpdateState() {
    TORBCompoundControlSubClass *subClass = SubClass();
    uint8_t state = kScrollBarPartNormal;
    // Pressed wins over hovered, so a part that is both pressed and under the pointer shows as
    // pressed.
    if (subClass->PressedObject() == this)
        state = kScrollBarPartPressed;
    else if (subClass->HoveredObject() == this)
        state = kScrollBarPartHot;
    SetState(state);
}

void TORBCompoundControlScrollBarPartViewInfo::SetState(uint8_t value) {
    if (value == FState) return;
    // Any running animation of this part is dropped first, so a new change never draws over an old
    // fade.
    obAnimationManager()->RemoveOwner(this);
    // Only the change from hot to normal fades. The first frame is painted in the old state,
    // FState changes, and then the second frame is painted in the new state.
    if (FadingEnabled && FState == kScrollBarPartHot && value == kScrollBarPartNormal) {
        auto fade = New<TORBBitmapFadingAnimation>(this, FadingDuration, TORBAnimationTransition::atLinear);
        // Both frames are painted by the same lambda at 0,0, so they differ only by the FState
        // assignment that lies between them.
        auto paint = [this](TCanvas *canvas, const RECT &) { DrawTo(canvas, 0, 0); };
        fade->InitializeFrame1(Bounds(), paint);
        FState = value;
        fade->InitializeFrame2(Bounds(), paint);
        fade.release()->Run(); // it frees itself when it ends
    } else {
        FState = value;
    }
    // Every real change repaints the part, whether it fades or not.
    Invalidate();
}

// The button and the shift state are ignored here: the state comes from the sub-class's pressed
// and hovered objects, not from the event.
void TORBCompoundControlScrollBarPartViewInfo::MouseDown(TMouseButton, TShiftState, TORBHitTestInfo *) {
    UpdateState();
}

void TORBCompoundControlScrollBarPartViewInfo::MouseUp(TMouseButton, TShiftState, TORBHitTestInfo *) { UpdateState(); }

// The sub-class tells the old object that the pointer left while it is still its hovered
// object; the part must not read itself as hot then, or it would never leave the hot state.
void TORBCompoundControlScrollBarPartViewInfo::UpdateHotTrack(int32_t action) {
    // On leave the hovered object is not read. A pressed part stays pressed and any other part
    // drops to normal, which in SetState also starts the fade from hot.
    if (action == kHotTrackLeave)
        SetState(SubClass()->PressedObject() == this ? kScrollBarPartPressed : kScrollBarPartNormal);
    else
        UpdateState();
}

void TORBCompoundControlScrollBarPartViewInfo::DoDraw(TCanvas *canvas) {
    // While the animation manager reports that it drew a frame for this part, the style drawing is
    // skipped.
    if (obAnimationManager()->Draw(this, canvas, Bounds(), 0)) return;
    // The disabled look comes only from the sub-class's Enabled flag. FState keeps its value, so
    // the earlier look returns when the sub-class is enabled again.
    const uint8_t state = SubClass()->Enabled() ? FState : kScrollBarPartDisabled;
    FOwner->Style()->DrawPart(canvas, Bounds(), FPart, state, FOwner->Kind());
}

void TORBCompoundControlScrollBarPartViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    TORBCompoundControlCustomViewInfo::DoCalculateHitTest(hitTest);
    // The flag is set after the inherited hit test, on every hit that reaches a part.
    hitTest->SetFlag(kHitTestFlagScrollBar, true);
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarButtonViewInfo

void TORBCompoundControlScrollBarButtonViewInfo::Click() {
    // Only sbpLineUp subtracts; any other part adds LineSize. Nothing is clamped here: with
    // Position 0 and LineSize 5, a line up asks for -5.
    const TORBCompoundControlScrollInfo &info = Owner()->ScrollInfo();
    if (Part() == TORBScrollBarPart::sbpLineUp)
        Owner()->DoScroll(info.Position - info.LineSize);
    else
        Owner()->DoScroll(info.Position + info.LineSize);
}

void TORBCompoundControlScrollBarButtonViewInfo::MouseDown(TMouseButton button, TShiftState shift,
                                                           TORBHitTestInfo *hitTest) {
    // Only a left press clicks and repeats. The first click comes at once. The timer's first tick,
    // after kScrollRepeatFirstDelay, shortens its interval to kScrollRepeatDelay and then clicks.
    if (button == TMouseButton::mbLeft) {
        Click();
        FTimer = TORBTimer::CreateEx(
            [this](TObject *) {
                FTimer->SetInterval(kScrollRepeatDelay);
                Click();
            },
            kScrollRepeatFirstDelay, true);
    }
    // The base call runs for every button, so the part's state updates even when no repeat starts.
    TORBCompoundControlScrollBarPartViewInfo::MouseDown(button, shift, hitTest);
}

void TORBCompoundControlScrollBarButtonViewInfo::MouseUp(TMouseButton button, TShiftState shift,
                                                         TORBHitTestInfo *hitTest) {
    // Any button's release drops the timer and so ends the repeat.
    FTimer.reset();
    TORBCompoundControlScrollBarPartViewInfo::MouseUp(button, shift, hitTest);
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarThumbnailViewInfo

TOwned<TORBCompoundControlDragObject>
TORBCompoundControlScrollBarThumbnailViewInfo::CreateDragObject(TORBHitTestInfo *) {
    // The drag object keeps this thumb and reads its owner bar on each move.
    return New<TORBCompoundControlScrollBarThumbnailDragObject>(this);
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarThumbnailDragObject

bool TORBCompoundControlScrollBarThumbnailDragObject::DragStart() {
    // The saved bounds and position let DragMove restore them when the pointer leaves the leash,
    // and let DragFinished scroll back on cancel.
    FSavedBounds = FThumb->Bounds();
    FSavedPosition = FThumb->Owner()->ScrollInfo().Position;
    return true;
}

void TORBCompoundControlScrollBarThumbnailDragObject::DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) {
    TORBCompoundControlScrollBarViewInfo *bar = FThumb->Owner();
    const RECT &track = bar->ThumbTrackArea();
    const bool vertical = bar->Kind() == TScrollBarKind::sbVertical;
    RECT r = FThumb->Bounds();
    // r becomes the thumb's content rect, whose leading edge the track area bounds.
    obRectDeflate(r, bar->ThumbMargins());
    if (vertical) {
        deltaX = 0;
        // The clamp keeps r.top + deltaY within the track. With a track of 20..100, r.top 90 and
        // deltaY 30, the result is min(max(30, -70), 10) = 10.
        deltaY = std::min<int32_t>(std::max<int32_t>(deltaY, track.top - r.top), track.bottom - r.top);
    } else {
        deltaY = 0;
        deltaX = std::min<int32_t>(std::max<int32_t>(deltaX, track.left - r.left), track.right - r.left);
    }

    RECT leash = bar->Bounds();
    // The leash is the bar's bounds grown by kScrollThumbDragLeash on every side.
    InflateRect(&leash, kScrollThumbDragLeash, kScrollThumbDragLeash);
    if (PtInRect(&leash, p)) {
        OffsetRect(&r, deltaX, deltaY);
        const int32_t travel = vertical ? track.bottom - track.top : track.right - track.left;
        // A track without length has no position to offer: the position stays.
        if (travel != 0) {
            const TORBCompoundControlScrollInfo &info = bar->ScrollInfo();
            const int32_t offset = vertical ? r.top - track.top : r.left - track.left;
            // The offset is scaled over the positions a page can start at. With Min 0, Max 999,
            // Page 200, travel 80 and offset 40, this gives 800 * 40 / 80 = 400.
            bar->DoScroll(info.Min + obMulDivTrunc(info.Max - info.Min + 1 - info.Page, offset, travel));
        }
        // Growing the rect by the margins turns the content rect back into the part's bounds.
        FThumb->Calculate(Inflated(r, bar->ThumbMargins()), cccnLayout);
    } else {
        // Outside the leash, the deltas are rewritten to carry the thumb back to its saved place
        // and the saved position is asked for again. Coming back inside resumes from there.
        deltaX = FSavedBounds.left - FThumb->Bounds().left;
        deltaY = FSavedBounds.top - FThumb->Bounds().top;
        bar->DoScroll(FSavedPosition);
        FThumb->Calculate(FSavedBounds, cccnLayout);
    }
    // The whole bar repaints, since both the old and the new places of the thumb change.
    bar->Invalidate();
}

void TORBCompoundControlScrollBarThumbnailDragObject::DragFinished(bool canceled) {
    // A finished drag keeps the last position it asked for; only a cancel scrolls back.
    // UpdateState lets the thumb leave the pressed look.
    if (canceled) FThumb->Owner()->DoScroll(FSavedPosition);
    FThumb->UpdateState();
}

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarViewInfo

TORBCompoundControlScrollBarViewInfo::TORBCompoundControlScrollBarViewInfo(TORBCompoundControlSubClass *subClass,
                                                                           TScrollBarKind kind)
    : TORBCompoundControlContainerViewInfo(subClass), FKind(kind) {}

void TORBCompoundControlScrollBarViewInfo::BeforeDestruction() {
    // Both timers, the retired one included, are freed before the base teardown, so no repeat tick
    // reaches a bar that is going away.
    FScrollTimer.reset();
    FRetiredTimer.reset();
    TORBCompoundControlContainerViewInfo::BeforeDestruction();
}

TORBCompoundControlScrollBarButtonViewInfo *TORBCompoundControlScrollBarViewInfo::LineDownButton() const {
    // const_cast is used only to reach the non-const ChildViewInfos; the list is read, not
    // changed.
    auto &children = const_cast<TORBCompoundControlScrollBarViewInfo *>(this)->ChildViewInfos();
    if (children.Count() != kPartCount) return nullptr;
    // The cast relies on RecreateSubCells adding the parts in index order.
    return static_cast<TORBCompoundControlScrollBarButtonViewInfo *>(children.Items(kLineDownIndex));
}

TORBCompoundControlScrollBarButtonViewInfo *TORBCompoundControlScrollBarViewInfo::LineUpButton() const {
    auto &children = const_cast<TORBCompoundControlScrollBarViewInfo *>(this)->ChildViewInfos();
    if (children.Count() != kPartCount) return nullptr;
    return static_cast<TORBCompoundControlScrollBarButtonViewInfo *>(children.Items(kLineUpIndex));
}

TORBCompoundControlScrollBarThumbnailViewInfo *TORBCompoundControlScrollBarViewInfo::Thumb() const {
    auto &children = const_cast<TORBCompoundControlScrollBarViewInfo *>(this)->ChildViewInfos();
    if (children.Count() != kPartCount) return nullptr;
    return static_cast<TORBCompoundControlScrollBarThumbnailViewInfo *>(children.Items(kThumbIndex));
}

bool TORBCompoundControlScrollBarViewInfo::IsThumbResizable() { return Style()->IsThumbResizable(FKind); }

int32_t TORBCompoundControlScrollBarViewInfo::GetThickness() {
    // A hidden bar takes no room, so the container's client area keeps that strip.
    if (!FVisible) return 0;
    // A vertical bar's thickness is the vertical texture's frame width; a horizontal bar's is the
    // horizontal texture's frame height.
    return IsVertical() ? Style()->TextureBackgroundVert()->FrameWidth()
                        : Style()->TextureBackgroundHorz()->FrameHeight();
}

void TORBCompoundControlScrollBarViewInfo::SetScrollParams(const TORBCompoundControlScrollInfo &info) {
    FScrollInfo = info;
    // For a fixed thumb, Page leaves the range. Min 0, Max 999 and Page 200 become Max 799 and
    // Page 0, the 800 positions a page can begin at.
    if (!IsThumbResizable()) {
        FScrollInfo.Max -= FScrollInfo.Page;
        FScrollInfo.Page = 0;
    }
    // Range is computed in 64 bits so Max - Min + 1 cannot overflow. A range of 1000 with Page 200
    // exceeds 201, so the bar shows.
    FVisible = Range() > int64_t(FScrollInfo.Page) + 1;
    // The bar recalculates with its current bounds, so its parts follow the new information at
    // once.
    Calculate(Bounds(), cccnLayout);
}

void TORBCompoundControlScrollBarViewInfo::DoScroll(int32_t position) {
    // Without a handler nothing happens, and the bar never moves its own thumb here.
    if (FOnScroll) FOnScroll(this, position);
}

// Works as a one-step drag of the thumb from its centre to p, so the same track clamp, leash and
// position mapping apply.
void TORBCompoundControlScrollBarViewInfo::ScrollTo(POINT p) {
    TORBCompoundControlScrollBarThumbnailViewInfo *thumb = Thumb();
    if (!thumb) return;
    const POINT center = Center(thumb->Bounds());
    int32_t deltaX = p.x - center.x;
    int32_t deltaY = p.y - center.y;
    if (deltaX == 0 && deltaY == 0) return;
    TOwned<TORBCompoundControlDragObject> drag = thumb->CreateDragObject(SubClass()->HitTest());
    if (drag->DragStart()) {
        drag->DragMove(p, deltaX, deltaY);
        // The drag is finished as not canceled, so the new position stands.
        drag->DragFinished(false);
    }
}

int32_t TORBCompoundControlScrollBarViewInfo::CalculatePageStep(POINT p) {
    TORBCompoundControlScrollBarThumbnailViewInfo *thumb = Thumb();
    if (!thumb) return 0;
    const POINT center = Center(thumb->Bounds());
    const int32_t distance = IsVertical() ? p.y - center.y : p.x - center.x;
    // With the thumb's centre at y 50 and FThumbSize 30, a p.y of 120 gives 30 and a p.y of 40
    // gives -10. The result is 0 at the centre or when there is no thumb.
    return Sign(distance) * std::min(std::abs(distance), FThumbSize);
}

void TORBCompoundControlScrollBarViewInfo::ScrollToMouseCursor(int32_t step) {
    TORBHitTestInfo *hitTest = SubClass()->HitTest();
    TORBCompoundControlScrollBarThumbnailViewInfo *thumb = Thumb();
    // Paging stops while the pointer is over a part or off the bar, because the hit object is then
    // not the bar itself.
    if (hitTest->HitObject != this || !thumb) return;
    const int32_t s = CalculatePageStep(hitTest->HitPoint);
    // Paging also stops once the pointer has crossed the thumb's centre, where s changes sign
    // against the kept step, so repeats end under the pointer.
    if (Sign(s) != Sign(step)) return;
    POINT target = Center(thumb->Bounds());
    (IsVertical() ? target.y : target.x) += s;
    ScrollTo(target);
}

void TORBCompoundControlScrollBarViewInfo::MouseDown(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) {
    // A timer that retired itself from its own handler is freed here, outside any tick.
    FRetiredTimer.reset();
    const bool left = button == TMouseButton::mbLeft;
    if ((left && shift.Contains(TShiftStateItem::ssShift)) || button == TMouseButton::mbMiddle) {
        ScrollTo(hitTest->HitPoint);
        return;
    }
    if (!left) return;
    // Any running repeat is dropped before a new one is chosen.
    FScrollTimer.reset();
    const int32_t step = CalculatePageStep(hitTest->HitPoint);
    // A press exactly at the thumb's centre starts nothing.
    if (step == 0) return;
    // The first step's sign and size are kept for the whole repeat.
    FScrollStep = step;
    FScrollTimer = TORBTimer::CreateEx([this](TObject *) { ScrollTimerTick(true); }, kScrollRepeatFirstDelay, true);
    // The first page comes at once, without waiting for the timer.
    ScrollTimerTick(false);
}

void TORBCompoundControlScrollBarViewInfo::MouseUp(TMouseButton, TShiftState, TORBHitTestInfo *) {
    FScrollTimer.reset();
    FRetiredTimer.reset();
}

// The step at the press keeps the first delay of 400 ms: only the timer's own ticks shorten
// it to the repeat delay.
void TORBCompoundControlScrollBarViewInfo::ScrollTimerTick(bool fromTimer) {
    // A tick after the timer was freed or retired does nothing.
    if (!FScrollTimer) return;
    // The repeat ends once the live left-button state reads up, whether or not MouseUp has
    // arrived.
    if (!obGetShiftState().Contains(TShiftStateItem::ssLeft)) {
        FreeScrollTimer();
        return;
    }
    if (fromTimer) FScrollTimer->SetInterval(kScrollRepeatDelay);
    ScrollToMouseCursor(FScrollStep);
}

// The timer may be the one whose handler runs: it is stopped at once and freed at the next
// press, release or the bar's end, never under its own handler.
void TORBCompoundControlScrollBarViewInfo::FreeScrollTimer() {
    // The timer is disabled first, so it fires no more while it waits in FRetiredTimer.
    FScrollTimer->SetEnabled(false);
    // After the move FScrollTimer is empty, so any later ScrollTimerTick returns at once.
    FRetiredTimer = std::move(FScrollTimer);
}

void TORBCompoundControlScrollBarViewInfo::RecreateSubCells() {
    TORBCompoundControlViewInfoList &children = ChildViewInfos();
    // Each part gets the bar as owner and its part kind. The kind chooses its style drawing and,
    // for buttons, the direction of Click.
    children.Add(New<TORBCompoundControlScrollBarButtonViewInfo>(this, TORBScrollBarPart::sbpLineDown).release());
    children.Add(New<TORBCompoundControlScrollBarButtonViewInfo>(this, TORBScrollBarPart::sbpLineUp).release());
    children.Add(New<TORBCompoundControlScrollBarThumbnailViewInfo>(this, TORBScrollBarPart::sbpThumbnail).release());
}

void TORBCompoundControlScrollBarViewInfo::DoCalculate(TORBCompoundControlChanges changes) {
    TORBCompoundControlContainerViewInfo::DoCalculate(changes);
    // The parts are created by the first calculation that finds none.
    if (ChildViewInfos().Count() == 0) RecreateSubCells();
    // Layout is skipped while the bar is hidden, on changes other than layout or structure, and
    // while the child count is wrong.
    if (!FVisible || (changes & (cccnLayout | cccnStruct)) == 0 || ChildViewInfos().Count() != kPartCount) return;
    Layout();
}

// Written for a vertical bar; a horizontal one swaps the axes through the accessors below.
void TORBCompoundControlScrollBarViewInfo::Layout() {
    const bool vertical = IsVertical();
    TORBStyleScrollBox *style = Style();
    TORBResourceTexture *thumbTexture = vertical ? style->TextureThumbVert() : style->TextureThumbHorz();
    TORBResourceTexture *buttons = vertical ? style->TextureButtonsVert() : style->TextureButtonsHorz();
    // start and finish return references to the leading and trailing edge along the bar, so the
    // same assignments write top and bottom or left and right.
    auto start = [vertical](RECT &r) -> LONG & { return vertical ? r.top : r.left; };
    auto finish = [vertical](RECT &r) -> LONG & { return vertical ? r.bottom : r.right; };
    auto frameLength = [vertical](TORBResourceTexture *t) { return vertical ? t->FrameHeight() : t->FrameWidth(); };

    FThumbMargins = thumbTexture->ContentOffsets();
    // The margins across the bar are cleared, so only the offsets along the bar shorten the thumb.
    if (vertical)
        FThumbMargins.left = FThumbMargins.right = 0;
    else
        FThumbMargins.top = FThumbMargins.bottom = 0;

    RECT r = Bounds();
    const int32_t buttonSize = frameLength(buttons);
    // The line-down button takes the trailing strip of the button texture's length, and r is cut
    // to end where that strip begins.
    const RECT downStrip = obRectSplit(r, vertical ? TSplitRectType::srBottom : TSplitRectType::srRight, buttonSize);
    LineDownButton()->Calculate(downStrip, cccnLayout);
    finish(r) = vertical ? downStrip.top : downStrip.left;

    RECT upStrip = r;
    // The line-up button takes the same length at the leading end.
    finish(upStrip) = start(upStrip) + buttonSize;
    LineUpButton()->Calculate(upStrip, cccnLayout);
    start(r) = finish(upStrip);

    const int64_t range = Range();
    const int32_t trackLength = finish(r) - start(r);
    // The thumb is proportional: Page 200, a track of 160 and a range of 1000 give 32. A fixed
    // thumb has Page 0 and gets 1 from the max.
    FThumbSize = std::max(1, obMulDivTrunc(FScrollInfo.Page, trackLength, static_cast<int32_t>(range)));
    // The minimum is the thumb texture's length less its margins along the bar, capped at the
    // track's length.
    const int32_t minLength =
        std::min<int32_t>(frameLength(thumbTexture) - start(FThumbMargins) - finish(FThumbMargins), trackLength);
    const int32_t thumbLength = std::max(FThumbSize, minLength);

    // Cutting one thumb length leaves the span for the thumb's leading edge: a track of 20..180
    // with a thumb of 32 gives 20..148.
    finish(r) -= thumbLength;
    FThumbTrackArea = r;

    // The bar is shown only while range exceeds Page + 1, so the scrollable range is above 0.
    const int32_t scrollable = static_cast<int32_t>(range - FScrollInfo.Page);
    // Position is taken relative to Min and clamped, so an out-of-range position still draws the
    // thumb inside the track.
    const int32_t offset = std::clamp(FScrollInfo.Position - FScrollInfo.Min, 0, scrollable);
    RECT thumb = r;
    // With a travel of 128, an offset of 400 and a scrollable range of 800, the thumb starts 64
    // pixels into the track.
    start(thumb) += obMulDivTrunc(finish(r) - start(r), offset, scrollable);
    finish(thumb) = start(thumb) + thumbLength;
    Thumb()->Calculate(Inflated(thumb, FThumbMargins), cccnLayout);
}

void TORBCompoundControlScrollBarViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    TORBCompoundControlContainerViewInfo::DoCalculateHitTest(hitTest);
    hitTest->SetFlag(kHitTestFlagScrollBar, true);
}

void TORBCompoundControlScrollBarViewInfo::DoDraw(TCanvas *canvas) {
    // The background is drawn first, and the base draw then paints the parts on top.
    Style()->DrawBackground(canvas, Bounds(), FKind);
    TORBCompoundControlContainerViewInfo::DoDraw(canvas);
}
