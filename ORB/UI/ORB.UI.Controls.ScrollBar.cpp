/*
 * Builds a skinned scroll bar from three layers. TORBStyleScrollBox supplies sizes and drawing
 * from seven textures. TORBScrollBarSubClass holds min, max, page and position, lays out the two
 * buttons and the thumb, hit-tests the page areas between them, and turns presses, auto-repeat and
 * thumb drags into scroll codes that it passes to its IORBScrollBar owner. TORBScrollBar is the
 * visible control: it owns a subclass and forwards paint, mouse, CN_HSCROLL/CN_VSCROLL and
 * state-change messages to it. New values go through SetScrollParams, which normalises them and
 * then recalculates the parts and invalidates the bar. Each view info item keeps its part's bounds
 * and state, and hot-to-normal changes fade through the animation manager.
 */
#include "ORB.UI.Controls.ScrollBar.h"

#include "ORB.Utils.Desktop.h"
#include "ORB.Utils.RTTI.h"

#include "Menus.h"

#include <algorithm>
#include <climits>

namespace {

// The position in this array is the texture slot that GetTexture uses, so the order must stay as
// it is: horizontal and vertical background, then buttons, then thumb, then the size grip.
const wchar_t *const kTextureIDs[] = {
    L"ScrollBox.Textures.Horz.Background", L"ScrollBox.Textures.Vert.Background", L"ScrollBox.Textures.Horz.Buttons",
    L"ScrollBox.Textures.Vert.Buttons",    L"ScrollBox.Textures.Horz.Thumb",      L"ScrollBox.Textures.Vert.Thumb",
    L"ScrollBox.Textures.SizeGrip",
};

constexpr uint8_t kStretchModeCenter = 2;
// In the Buttons texture, the down button's frames follow the up button's, so the down button
// draws frame state + 4.
constexpr int32_t kButtonsFramesPerButton = 4;

constexpr uint32_t kFirstRepeatDelay = 400; // ms from the press to the second step
constexpr uint32_t kRepeatInterval = 60;    // ms between the following steps
// How far (unscaled pixels) the pointer may leave the bar before a dragged thumb snaps back.
constexpr int32_t kThumbSnapDistance = 120;

// (a × b) div c with a 64-bit product, truncated toward zero: positions of long documents
// times track lengths do not fit in 32 bits. c must not be 0.
int32_t MulDivWide(int64_t a, int64_t b, int64_t c) { return static_cast<int32_t>(a * b / c); }

// Only these parts repeat while held; the thumb is dragged instead.
bool IsRepeatPart(TORBScrollBarPart part) {
    return part == TORBScrollBarPart::sbpLineUp || part == TORBScrollBarPart::sbpLineDown ||
           part == TORBScrollBarPart::sbpPageUp || part == TORBScrollBarPart::sbpPageDown;
}

bool Contains(const RECT &r, POINT p) { return PtInRect(&r, p) != FALSE; }

} // namespace

// ---------------------------------------------------------------------------------------
// TORBStyleScrollBox

void TORBStyleScrollBox::InitializeResources() {
    for (int32_t index = 0; index < static_cast<int32_t>(std::size(kTextureIDs)); ++index)
        GetTexture(index)->Initialize(kTextureIDs[index]);
}

// The button's length along the bar: the frame height on a vertical bar and the frame width on a
// horizontal one.
int32_t TORBStyleScrollBox::GetButtonDownSize(TScrollBarKind kind) {
    TORBResourceTexture *buttons = Buttons(kind);
    return kind == TScrollBarKind::sbVertical ? buttons->FrameHeight() : buttons->FrameWidth();
}

int32_t TORBStyleScrollBox::GetButtonUpSize(TScrollBarKind kind) { return GetButtonDownSize(kind); }

// The bar's thickness across its axis, which TORBScrollBar::SetBounds forces on the control.
int32_t TORBStyleScrollBox::GetScrollBarSize(TScrollBarKind kind) {
    return kind == TScrollBarKind::sbVertical ? Background(kind)->FrameWidth() : Background(kind)->FrameHeight();
}

RECT TORBStyleScrollBox::GetThumbExtends(TScrollBarKind) { return RECT{0, 0, 0, 0}; }

// Like the buttons, the thumb's nominal size is measured along the bar's axis.
int32_t TORBStyleScrollBox::GetThumbNominalSize(TScrollBarKind kind) {
    TORBResourceTexture *thumb = Thumb(kind);
    return kind == TScrollBarKind::sbVertical ? thumb->FrameHeight() : thumb->FrameWidth();
}

// A thumb without an image counts as resizable. Only an image with the centre stretch mode and all
// four margins zero keeps the thumb at its nominal size.
bool TORBStyleScrollBox::IsThumbResizable(TScrollBarKind kind) {
    const TORBSkinImageSetItem *image = Thumb(kind)->Image();
    if (!image) return true;
    const RECT margins = image->Margins();
    const bool noMargins = margins.left == 0 && margins.top == 0 && margins.right == 0 && margins.bottom == 0;
    return !(image->StretchMode() == kStretchModeCenter && noMargins);
}

void TORBStyleScrollBox::DrawBackground(TCanvas *canvas, const RECT &r, TScrollBarKind kind) {
    Background(kind)->Draw(canvas, r, 0);
}

void TORBStyleScrollBox::DrawPart(TCanvas *canvas, const RECT &r, TORBScrollBarPart part, uint8_t state,
                                  TScrollBarKind kind) {
    switch (part) {
    case TORBScrollBarPart::sbpLineUp:
        Buttons(kind)->Draw(canvas, r, state);
        break;
    case TORBScrollBarPart::sbpLineDown:
        Buttons(kind)->Draw(canvas, r, state + kButtonsFramesPerButton);
        break;
    case TORBScrollBarPart::sbpThumbnail:
        Thumb(kind)->Draw(canvas, r, state);
        break;
    // Page areas and sbpNone draw nothing over the background.
    default:
        break;
    }
}

void TORBStyleScrollBox::DrawSizeGripArea(TCanvas *canvas, const RECT &r) { TextureSizeGripArea()->Draw(canvas, r, 0); }

// ---------------------------------------------------------------------------------------
// TORBScrollBarViewInfoItem

void TORBScrollBarViewInfoItem::BeforeDestruction() {
    // The item is removed from the animation manager before it is destroyed, so no pending fade
    // keeps a pointer to it.
    obAnimationManager()->RemoveOwner(this);
    TORBUnknownObject::BeforeDestruction();
}

void TORBScrollBarViewInfoItem::Animate() { FSubClass->Owner()->InvalidateRect(Bounds); }

// ---------------------------------------------------------------------------------------
// TORBScrollBarSubClass

TORBScrollBarSubClass::TORBScrollBarSubClass(IORBScrollBar *owner, TScrollBarKind kind, IORBScrollBarAppearance *style)
    : FKind(kind), FOwner(owner), FStyle(style) {}

void TORBScrollBarSubClass::AfterConstruction() {
    TORBUnknownObject::AfterConstruction();
    FButtonDown = New<TORBScrollBarViewInfoItem>(this, TORBScrollBarPart::sbpLineDown);
    FThumb = New<TORBScrollBarViewInfoItem>(this, TORBScrollBarPart::sbpThumbnail);
    FButtonUp = New<TORBScrollBarViewInfoItem>(this, TORBScrollBarPart::sbpLineUp);
    // The timer starts disabled with the first-repeat delay. RepeatTimer shortens the interval
    // after the first step, and MouseDown sets it back for each new press.
    FTimer = TORBTimer::CreateEx([this](TObject *sender) { RepeatTimer(sender); }, kFirstRepeatDelay, false, false);
}

// Start and length are measured along the bar's axis; across it, the rectangle spans the full
// thickness of r.
RECT TORBScrollBarSubClass::Span(const RECT &r, int32_t start, int32_t length) const {
    if (IsVertical()) return RECT{r.left, start, r.right, start + length};
    return RECT{start, r.top, start + length, r.bottom};
}

// The thumb's bounds are widened by the style's extends for drawing and hit-testing, while layout
// uses the unwidened bounds. An empty thumb stays empty.
RECT TORBScrollBarSubClass::ThumbRect() const {
    RECT r = FThumb->Bounds;
    if (IsRectEmpty(&r)) return r;
    const RECT extends = FStyle->GetThumbExtends(FKind);
    return RECT{r.left - extends.left, r.top - extends.top, r.right + extends.right, r.bottom + extends.bottom};
}

RECT TORBScrollBarSubClass::DrawRect(TORBScrollBarViewInfoItem *item) const {
    return item == FThumb.get() ? ThumbRect() : item->Bounds;
}

// The highest position at which a page still fits. Example: Max 99 with Page 10 gives 90. With
// Page 0 it is Max + 1; the sum is done in 64 bits and capped at INT32_MAX.
int32_t TORBScrollBarSubClass::MaxPosition() const {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{FMax} - FPage + 1, INT32_MAX));
}

void TORBScrollBarSubClass::Calculate(const RECT &r) {
    FBounds = r;
    FThumbNominalSize = FStyle->GetThumbNominalSize(FKind);
    CalculateParts();
    UpdateStates();
}

void TORBScrollBarSubClass::CalculateParts() {
    const int32_t downSize = FStyle->GetButtonDownSize(FKind);
    FButtonDown->Bounds = Span(FBounds, EndOf(FBounds) - downSize, downSize);
    FButtonUp->Bounds = Span(FBounds, StartOf(FBounds), FStyle->GetButtonUpSize(FKind));
    FThumb->Bounds = RECT{0, 0, 0, 0};
    // A disabled owner gets buttons but no thumb, which also removes the page areas from hit
    // testing.
    if (!FOwner->GetEnabled()) return;
    const int32_t track = TrackEnd() - TrackStart();
    // A track too short for the nominal thumb leaves the thumb empty.
    if (track < FThumbNominalSize) return;
    int32_t size = FThumbNominalSize;
    int32_t offset = 0;
    // Example with a page: track 100, Min 0, Max 99, Page 25 and a nominal size of 10 give span
    // 100 and size 25. The range is 75, so Position 30 gives offset 30, and Position 75 places the
    // thumb's end at the track's end.
    if (FPage > 0) {
        if (FMax == FMin) return;
        const int64_t span = int64_t{FMax} - FMin + 1;
        size = std::max(FThumbNominalSize, std::min(track, MulDivWide(FPage, track, span)));
        // A page that covers the whole range leaves no range: the thumb stays at the start.
        const int64_t range = span - FPage;
        // The position is capped at the range, so a position past the last page cannot push the
        // thumb out of the track.
        if (range > 0) offset = MulDivWide(track - size, std::min<int64_t>(range, int64_t{FPosition} - FMin), range);
    } else if (track - size >= 1 && FMax != FMin) {
        // With Page 0 the position may stand one past Max: the thumb still ends in the track.
        offset = std::min(track - size, MulDivWide(track - size, int64_t{FPosition} - FMin, int64_t{FMax} - FMin));
    }
    // The thumb is placed only when every check above has passed; otherwise it stays the empty
    // rectangle set earlier.
    FThumb->Bounds = Span(FBounds, TrackStart() + offset, size);
}

// The thumb is tested first because its widened rectangle may overlap the buttons. The buttons
// come next, then the track on either side of the thumb.
TORBScrollBarPart TORBScrollBarSubClass::HitTest(POINT p) {
    const RECT &thumb = FThumb->Bounds;
    const bool hasThumb = !IsRectEmpty(&thumb);
    if (hasThumb && Contains(ThumbRect(), p)) return TORBScrollBarPart::sbpThumbnail;
    if (Contains(FButtonUp->Bounds, p)) return TORBScrollBarPart::sbpLineUp;
    if (Contains(FButtonDown->Bounds, p)) return TORBScrollBarPart::sbpLineDown;
    // Without a thumb there are no page areas, so a click on the bare track does nothing.
    if (!hasThumb) return TORBScrollBarPart::sbpNone;
    if (Contains(Span(FBounds, TrackStart(), StartOf(thumb) - TrackStart()), p)) return TORBScrollBarPart::sbpPageUp;
    if (Contains(Span(FBounds, EndOf(thumb), TrackEnd() - EndOf(thumb)), p)) return TORBScrollBarPart::sbpPageDown;
    return TORBScrollBarPart::sbpNone;
}

// Returns whether the position changed. Values are normalised in 64 bits before they are stored as
// 32-bit fields.
bool TORBScrollBarSubClass::SetScrollParams(int32_t aMin, int32_t aMax, int32_t aPosition, int32_t aPage,
                                            bool aRedraw) {
    int64_t newMin = aMin, newMax = aMax, newPage = std::max(aPage, 0), newPosition = aPosition;
    // A thumb of fixed size cannot show the page: the page is folded into the range. A page
    // that covers the whole range stays, so that there is nothing to scroll.
    const bool pageCoversRange = newPage > 0 && newPage > newMax - newMin;
    // Example: with a thumb that cannot resize, Min 0, Max 99 and Page 10 become Max 89 and Page
    // 0, so positions run from 0 to 90. Min 0, Max 99 and Page 100 are kept, and the position is
    // pinned at 0.
    if (!FStyle->IsThumbResizable(FKind) && !pageCoversRange) {
        if (newPage > 1) newMax -= newPage;
        newPage = 0;
    }
    // A Max below Min is raised to Min, so the span is never negative.
    newMax = std::max(newMax, newMin);
    // The page can be at most the whole span.
    newPage = std::min(newPage, newMax - newMin + 1);
    // The position is clamped so that the last page still fits, with the same limits as
    // MaxPosition.
    newPosition = std::clamp<int64_t>(newPosition, newMin, std::min<int64_t>(newMax - newPage + 1, INT32_MAX));

    const bool rangeChanged = newMin != FMin || newMax != FMax || newPage != FPage;
    const bool positionChanged = newPosition != FPosition;
    FPosition = static_cast<int32_t>(newPosition);
    FPage = static_cast<int32_t>(newPage);
    FMin = static_cast<int32_t>(newMin);
    FMax = static_cast<int32_t>(newMax);
    // While the user drags the thumb, a mere position change must not move it under the pointer.
    if (FPressedPart != TORBScrollBarPart::sbpThumbnail || rangeChanged) Calculate(FBounds);
    // When the thumb is pressed, the redraw is forced at once so the bar keeps up with the drag.
    if (aRedraw && (rangeChanged || positionChanged)) Invalidate(FPressedPart == TORBScrollBarPart::sbpThumbnail);
    return positionChanged;
}

// Builds the new position from the current one, lets the owner see it and possibly change it, then
// stores the result.
void TORBScrollBarSubClass::Scroll(TScrollCode scrollCode) {
    int64_t newPos = FPosition;
    // A page step is never smaller than a line step. Example: Page 0 with SmallChange 1 steps by
    // 1.
    const int64_t pageChange = std::max<int64_t>(FSmallChange, FPage);
    switch (scrollCode) {
    case TScrollCode::scLineUp:
        newPos -= FSmallChange;
        break;
    case TScrollCode::scLineDown:
        newPos += FSmallChange;
        break;
    case TScrollCode::scPageUp:
        newPos -= pageChange;
        break;
    case TScrollCode::scPageDown:
        newPos += pageChange;
        break;
    case TScrollCode::scTop:
        newPos = FMin;
        break;
    case TScrollCode::scBottom:
        newPos = FMax;
        break;
    // scTrack, scPosition and scEndScroll keep FPosition, which DragThumb or CancelDrag has
    // already set.
    default:
        break;
    }
    int32_t scrollPos = static_cast<int32_t>(std::clamp<int64_t>(newPos, FMin, MaxPosition()));
    // The owner's handler receives scrollPos by reference and may replace it. The memo container,
    // for example, puts back the position the memo accepted.
    FOwner->Scroll(scrollCode, scrollPos);
    // Whatever the owner returns is clamped again; it is applied only if it differs from the
    // current position.
    scrollPos = std::clamp(scrollPos, FMin, MaxPosition());
    if (scrollPos != FPosition) SetScrollParams(FMin, FMax, scrollPos, FPage, true);
}

void TORBScrollBarSubClass::ScrollByPart(TORBScrollBarPart part) {
    switch (part) {
    case TORBScrollBarPart::sbpLineUp:
        Scroll(TScrollCode::scLineUp);
        break;
    case TORBScrollBarPart::sbpLineDown:
        Scroll(TScrollCode::scLineDown);
        break;
    case TORBScrollBarPart::sbpThumbnail:
        Scroll(TScrollCode::scTrack);
        break;
    case TORBScrollBarPart::sbpPageUp:
        Scroll(TScrollCode::scPageUp);
        break;
    case TORBScrollBarPart::sbpPageDown:
        Scroll(TScrollCode::scPageDown);
        break;
    case TORBScrollBarPart::sbpNone:
        break;
    }
}

// Maps the thumb's place in the free track back to a position, as the inverse of CalculateParts.
int32_t TORBScrollBarSubClass::PositionFromThumb() const {
    const int32_t freeLength = TrackEnd() - TrackStart() - ThumbLength();
    // A thumb that fills the track cannot be moved: it stands for the position it shows.
    if (freeLength <= 0) return FPosition;
    // A thumb not moved from where the drag began (or snapped back there) stands for the
    // position the drag began with: mapping its place back could round to another one.
    if (FThumbAtSavedPlace) return FSavedPosition;
    const RECT &thumb = FThumb->Bounds;
    // Example: Min 0, Max 99 and Page 10 give a range of 90. With 75 pixels of free track and the
    // thumb 25 pixels in, the position is 0 + 90 × 25 / 75 = 30.
    const int64_t range = FPage >= 1 ? int64_t{FMax} - FMin - (FPage - 1) : int64_t{FMax} - FMin;
    const int32_t position = FMin + MulDivWide(range, StartOf(thumb) - TrackStart(), freeLength);
    return std::clamp(position, FMin, std::max(FMin, MaxPosition()));
}

// Moves the thumb by the pointer's offset from where the drag started, measured along the axis.
void TORBScrollBarSubClass::DragThumb(int32_t x, int32_t y) {
    RECT area = FBounds;
    InflateRect(&area, kThumbSnapDistance, kThumbSnapDistance);
    const int32_t savedStart = IsVertical() ? FSavedThumbPos.y : FSavedThumbPos.x;
    int32_t start = savedStart;
    const int32_t moved = IsVertical() ? y - FSavedPoint.y : x - FSavedPoint.x;
    // If the pointer strays more than kThumbSnapDistance pixels outside the bar, or has not moved,
    // the thumb goes back to its saved place, and PositionFromThumb then returns the saved
    // position.
    FThumbAtSavedPlace = !Contains(area, POINT{x, y}) || moved == 0;
    // Otherwise the thumb follows the pointer but stays inside the track.
    if (!FThumbAtSavedPlace)
        start = std::clamp(savedStart + moved, TrackStart(), std::max(TrackStart(), TrackEnd() - ThumbLength()));
    FThumb->Bounds = Span(FBounds, start, ThumbLength());
    const int32_t newPos = PositionFromThumb();
    if (newPos != FPosition) {
        // FPosition is set before ScrollByPart, because scTrack in Scroll starts from FPosition
        // and keeps it.
        FPosition = newPos;
        ScrollByPart(TORBScrollBarPart::sbpThumbnail);
    }
    Invalidate(false);
}

// Decides the pressed part: the thumb starts a drag, Shift or the middle button jumps the thumb to
// the pointer, and any other part scrolls once and starts the repeat timer.
void TORBScrollBarSubClass::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // A middle click behaves like Shift with the left button.
    if (button == TMouseButton::mbMiddle) {
        button = TMouseButton::mbLeft;
        shift.Include(TShiftStateItem::ssShift);
    }
    if (button != TMouseButton::mbLeft) return;
    TORBScrollBarPart part = HitTest(x, y);
    if (part == TORBScrollBarPart::sbpNone) return;
    const RECT &thumb = FThumb->Bounds;
    if (part == TORBScrollBarPart::sbpThumbnail) {
        FSavedPoint = POINT{x, y};
        FSavedThumbPos = POINT{thumb.left, thumb.top};
        FSavedPosition = FPosition;
        FThumbAtSavedPlace = true;
        // The owner is told with scTrack that a drag has begun; the position is still unchanged at
        // this point.
        Scroll(TScrollCode::scTrack);
    } else if (shift.Contains(TShiftStateItem::ssShift) && !IsRectEmpty(&thumb)) {
        // The thumb's centre jumps to the pointer and a drag begins.
        FSavedThumbPos = POINT{thumb.left, thumb.top};
        FSavedPosition = FPosition;
        // The saved point is taken as the thumb's centre, so DragThumb moves the centre onto the
        // pointer. Example: a thumb from 40 to 60 clicked at 120 moves by 70 and ends up centred
        // at 120.
        FSavedPoint = POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        FThumbAtSavedPlace = true;
        Scroll(TScrollCode::scTrack);
        DragThumb(x, y);
        part = TORBScrollBarPart::sbpThumbnail;
    } else {
        ScrollByPart(part);
        // The first step happens at once; the next comes after 400 ms, and later ones every 60 ms.
        FTimer->SetInterval(kFirstRepeatDelay);
        FTimer->SetEnabled(true);
    }
    SetParts(part, part);
    Invalidate(true);
}

void TORBScrollBarSubClass::RepeatTimer(TObject *) {
    // A pressed part that does not repeat, or no pressed part at all, ends the press.
    if (!IsRepeatPart(FPressedPart)) {
        CancelDrag();
        return;
    }
    FTimer->SetInterval(kRepeatInterval);
    const POINT p = FOwner->ScreenToClient(obMouseCursorGetPos());
    // The timer stops while the pointer is off the pressed part, and MouseMove turns it back on
    // when the pointer returns.
    FTimer->SetEnabled(HitTest(p) == FPressedPart);
    if (FTimer->Enabled()) ScrollByPart(FPressedPart);
}

void TORBScrollBarSubClass::MouseMove(int32_t x, int32_t y) {
    if (FPressedPart == TORBScrollBarPart::sbpThumbnail) {
        DragThumb(x, y);
        return;
    }
    const TORBScrollBarPart part = HitTest(x, y);
    // Off the pressed part the repeat pauses; back on it, it resumes.
    if (FPressedPart != TORBScrollBarPart::sbpNone) FTimer->SetEnabled(part == FPressedPart);
    SetParts(part, FPressedPart);
}

// Ends the press and then sets the hot part from where the button was released.
void TORBScrollBarSubClass::MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) {
    CancelDrag();
    SetParts(HitTest(x, y), FPressedPart);
}

// During a thumb drag, the hot state is kept even when the pointer leaves the bar.
void TORBScrollBarSubClass::MouseLeave() {
    if (FPressedPart != TORBScrollBarPart::sbpThumbnail) SetParts(TORBScrollBarPart::sbpNone, FPressedPart);
}

// Does nothing when no part is pressed. A thumb drag ends with scPosition carrying the thumb's
// final position. Every press then ends with scEndScroll.
void TORBScrollBarSubClass::CancelDrag() {
    if (FPressedPart == TORBScrollBarPart::sbpNone) return;
    FTimer->SetEnabled(false);
    if (FPressedPart == TORBScrollBarPart::sbpThumbnail) {
        // FPosition is set from the thumb before scPosition, which Scroll leaves unchanged.
        FPosition = PositionFromThumb();
        Scroll(TScrollCode::scPosition);
    }
    SetParts(TORBScrollBarPart::sbpNone, TORBScrollBarPart::sbpNone);
    Scroll(TScrollCode::scEndScroll);
    // The thumb is laid out again from the position, so it snaps to where that position maps.
    CalculateParts();
    Invalidate(false);
}

// When neither part changes, the items' states are not recomputed.
void TORBScrollBarSubClass::SetParts(TORBScrollBarPart hot, TORBScrollBarPart pressed) {
    if (hot == FHotPart && pressed == FPressedPart) return;
    FPressedPart = pressed;
    FHotPart = hot;
    UpdateStates();
}

void TORBScrollBarSubClass::UpdateStates() {
    UpdateState(FButtonDown.get());
    UpdateState(FThumb.get());
    UpdateState(FButtonUp.get());
}

// The priority is disabled, then pressed, then hot, then normal. Only a real change of state
// invalidates the item.
void TORBScrollBarSubClass::UpdateState(TORBScrollBarViewInfoItem *item) {
    uint8_t state = kScrollBarPartNormal;
    if (!FOwner->GetEnabled())
        state = kScrollBarPartDisabled;
    else if (item->Part() == FPressedPart)
        state = kScrollBarPartPressed;
    else if (item->Part() == FHotPart)
        state = kScrollBarPartHot;
    if (state == item->State) return;
    const RECT r = DrawRect(item);
    // Only a move from hot to normal fades, and only when the owner allows fading and the item has
    // an area to draw.
    if (item->State == kScrollBarPartHot && state == kScrollBarPartNormal && FOwner->IsFadingEnabled() &&
        !IsRectEmpty(&r)) {
        auto paint = [this, item](TCanvas *canvas, const RECT &frame) {
            FStyle->DrawPart(canvas, frame, item->Part(), item->State, FKind);
        };
        auto fade = New<TORBBitmapFadingAnimation>(item, FadingDuration, TORBAnimationTransition::atLinear);
        // The first frame is painted with the old state and the second with the new one, so the
        // state must change between the two calls.
        fade->InitializeFrame1(r, paint);
        item->State = state;
        fade->InitializeFrame2(r, paint);
        fade.release()->Run(); // it frees itself when it ends
    }
    item->State = state;
    FOwner->InvalidateRect(item->Bounds);
}

// With update true, the owner repaints at once instead of waiting for the next paint message.
void TORBScrollBarSubClass::Invalidate(bool update) {
    FOwner->InvalidateRect(FBounds);
    if (update) FOwner->Update();
}

// The animation manager draws the item while it has a running fade; otherwise the style draws the
// item in its current state.
void TORBScrollBarSubClass::DrawItem(TCanvas *canvas, TORBScrollBarViewInfoItem *item, const RECT &r) {
    if (IsRectEmpty(&r)) return;
    if (!obAnimationManager()->Draw(item, canvas, r)) FStyle->DrawPart(canvas, r, item->Part(), item->State, FKind);
}

// The thumb is drawn last so it lies on top of the background and buttons.
void TORBScrollBarSubClass::Draw(TCanvas *canvas) {
    FStyle->DrawBackground(canvas, FBounds, FKind);
    DrawItem(canvas, FButtonUp.get(), FButtonUp->Bounds);
    DrawItem(canvas, FButtonDown.get(), FButtonDown->Bounds);
    DrawItem(canvas, FThumb.get(), ThumbRect());
}

// ---------------------------------------------------------------------------------------
// TORBScrollBar

TORBScrollBar::TORBScrollBar(TComponent *owner) : TORBScrollBar(owner, TScrollBarKind::sbHorizontal, nullptr, true) {}

TORBScrollBar::TORBScrollBar(TComponent *owner, TScrollBarKind kind, TORBStyleScrollBox *style, bool ownsStyle)
    : TORBCustomControl(owner), FStyle(style), FOwnsStyle(ownsStyle) {
    // Without a given style, the bar makes its own. A given style is adopted into FOwnedStyle only
    // when ownsStyle is true; otherwise it is only borrowed through FStyle.
    if (!FStyle) {
        FOwnedStyle = New<TORBStyleScrollBox>(this);
        FStyle = FOwnedStyle.get();
    } else if (FOwnsStyle) {
        FOwnedStyle.reset(style);
    }
    SetControlStyle(TControlStyle{TControlStyleItem::csCaptureMouse, TControlStyleItem::csOpaque});
    SetFocusOnClick(false);
    SetDoubleBuffered(true);
    SetDefaultSize(SIZE{200, 20});
    // The subclass is created last, once FStyle points at the style that will be used.
    FSubClass = New<TORBScrollBarSubClass>(this, kind, FStyle);
}

TORBScrollBar::~TORBScrollBar() {
    FSubClass.reset();
    // The subclass goes first because it keeps a pointer to the style. When FOwnsStyle is false,
    // whatever FOwnedStyle holds is released without being deleted.
    if (FOwnsStyle)
        FOwnedStyle.reset();
    else
        (void)FOwnedStyle.release();
}

void TORBScrollBar::SetKind(TScrollBarKind value) {
    if (value == Kind()) return;
    FSubClass->SetKind(value);
    UpdateTransparency();
    // Width and height are swapped so a 200 by 20 horizontal bar becomes 20 by 200; SetBounds then
    // forces the thickness. Bounds being loaded are left as they are.
    if (!ComponentState().Contains(TComponentStateItem::csLoading)) SetBounds(Left(), Top(), Height(), Width());
    Invalidate();
}

// A value of 0 becomes 1, so line steps always move.
void TORBScrollBar::SetSmallChange(uint16_t value) { FSubClass->SetSmallChange(std::max<uint16_t>(value, 1)); }

void TORBScrollBar::SetPosition(int32_t value) {
    SetScrollParams(FSubClass->Min(), FSubClass->Max(), value, FSubClass->Page(), true);
}

bool TORBScrollBar::SetScrollParams(int32_t aMin, int32_t aMax, int32_t aPosition, int32_t aPage, bool aRedraw) {
    return FSubClass->SetScrollParams(aMin, aMax, aPosition, aPage, aRedraw);
}

bool TORBScrollBar::SetScrollParams(const SCROLLINFO &info, bool aRedraw) {
    // nPage is unsigned and is capped at INT32_MAX before it becomes a 32-bit page. nPos, not
    // nTrackPos, gives the position.
    const int32_t page = static_cast<int32_t>(std::min<UINT>(info.nPage, INT32_MAX));
    return SetScrollParams(info.nMin, info.nMax, info.nPos, page, aRedraw);
}

// Without a handler, scrollPos is left as the subclass computed it.
void TORBScrollBar::Scroll(TScrollCode scrollCode, int32_t &scrollPos) {
    if (FOnScroll) FOnScroll(this, scrollCode, scrollPos);
}

void TORBScrollBar::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // While loading, the stored bounds are kept; otherwise the thickness comes from the style and
    // any value passed in is ignored.
    if (!ComponentState().Contains(TComponentStateItem::csLoading)) {
        if (Kind() == TScrollBarKind::sbVertical)
            width = FStyle->GetScrollBarSize(Kind());
        else
            height = FStyle->GetScrollBarSize(Kind());
    }
    TORBCustomControl::SetBounds(left, top, width, height);
    FSubClass->Calculate(ClientRect());
}

void TORBScrollBar::SetTargetDPI(int32_t value) {
    TORBCustomControl::SetTargetDPI(value);
    FStyle->SetTargetDPI(value);
}

// The bar is opaque unless the background image for its kind has alpha.
void TORBScrollBar::UpdateTransparency() {
    TORBSkinImageSetItem *image =
        (Kind() == TScrollBarKind::sbVertical ? FStyle->TextureBackgroundVert() : FStyle->TextureBackgroundHorz())
            ->Image();
    TControlStyle style = ControlStyle();
    if (image && image->GetHasAlpha())
        style.Exclude(TControlStyleItem::csOpaque);
    else
        style.Include(TControlStyleItem::csOpaque);
    SetControlStyle(style);
}

void TORBScrollBar::Paint() { FSubClass->Draw(Canvas()); }

// The whole bar is invalidated when the pointer enters.
void TORBScrollBar::MouseEnter() {
    TORBCustomControl::MouseEnter();
    FSubClass->Invalidate(false);
}

void TORBScrollBar::MouseLeave() {
    FSubClass->MouseLeave();
    TORBCustomControl::MouseLeave();
}

// The base handler can fire user events that free the bar, so the subclass sees the event only if
// the bar is still alive.
void TORBScrollBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseDown(button, shift, x, y);
    if (!alive.expired()) FSubClass->MouseDown(button, shift, x, y);
}

void TORBScrollBar::MouseMove(TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseMove(shift, x, y);
    if (!alive.expired()) FSubClass->MouseMove(x, y);
}

void TORBScrollBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseUp(button, shift, x, y);
    if (!alive.expired()) FSubClass->MouseUp(button, shift, x, y);
}

void TORBScrollBar::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CN_HSCROLL:
    case CN_VSCROLL: {
        const WORD code = LOWORD(message.WParam);
        // Codes above scEndScroll are dropped. Either way, the message does not reach the base
        // class.
        if (code <= static_cast<WORD>(TScrollCode::scEndScroll)) FSubClass->Scroll(static_cast<TScrollCode>(code));
        return;
    }
    // A cancelled mode or a change of visibility ends any press or drag before the base class
    // handles the message.
    case CM_CANCELMODE:
    case CM_VISIBLECHANGED:
        FSubClass->CancelDrag();
        break;
    // After the base class has applied the new state, a press is ended and the parts are laid out
    // again, since a disabled bar has no thumb.
    case CM_ENABLEDCHANGED: {
        auto alive = AliveToken();
        TORBCustomControl::WndProc(message);
        if (alive.expired()) return;
        FSubClass->CancelDrag();
        FSubClass->Calculate(ClientRect());
        Invalidate();
        return;
    }
    default:
        break;
    }
    TORBCustomControl::WndProc(message);
}

// Registers the bar's published properties and their defaults, including OnScroll.
void InitializeORBUIControlsScrollBar() {
    TRTTI::RegisterType<TORBScrollBar>({
        obRttiPublished<TScrollBarKind>(L"Kind", TScrollBarKind::sbHorizontal),
        obRttiPublished<TPopupMenu *>(L"PopupMenu"),
        obRttiPublished<uint16_t>(L"SmallChange", 1),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiProperty<&TORBScrollBar::Style, &TORBScrollBar::SetStyle>(L"Style", TMemberVisibility::mvPublished),
        obRttiPublishedEvent(L"OnScroll"),
    });
}

// Withdraws what InitializeORBUIControlsScrollBar registered.
void FinalizeORBUIControlsScrollBar() { TRTTI::UnregisterType(ClassOf<TORBScrollBar>()); }
