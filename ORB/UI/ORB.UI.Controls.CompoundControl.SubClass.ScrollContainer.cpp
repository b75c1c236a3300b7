// ORB.UI.Controls.CompoundControl.SubClass.ScrollContainer.cpp — the scroll container view
// info: a content larger than its client area, shown from a clamped viewport, with a
// horizontal and a vertical bar that appear only while the content does not fit.
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"

#include <algorithm>

namespace {

// This is the pixel size of one line step. It reaches the bars' buttons, wheel steps and scroll
// codes through GetScrollInfo's LineSize.
constexpr int32_t kScrollLineSize = 5;

int32_t Width(const RECT &r) { return r.right - r.left; }
int32_t Height(const RECT &r) { return r.bottom - r.top; }

// value within [0, content - client]; 0 when the content fits.
int32_t ClampViewport(int32_t value, int32_t content, int32_t client) {
    // Content 800 with a client of 500 allows 0..300. Content 300 with a client of 500 gives a
    // negative bound, and max turns it into 0.
    return std::max(0, std::min(value, content - client));
}

} // namespace

TORBCompoundControlScrollContainerViewInfo::TORBCompoundControlScrollContainerViewInfo(
    TORBCompoundControlSubClass *subClass)
    : TORBCompoundControlContainerViewInfo(subClass) {}

TORBCompoundControlScrollContainerViewInfo::~TORBCompoundControlScrollContainerViewInfo() = default;

void TORBCompoundControlScrollContainerViewInfo::AfterConstruction() {
    TORBCompoundControlContainerViewInfo::AfterConstruction();
    FHScrollBar = CreateScrollBar(TScrollBarKind::sbHorizontal);
    // The bars send unclamped positions, and SetViewportX and SetViewportY clamp them.
    FHScrollBar->SetOnScroll([this](TObject *, int32_t position) { SetViewportX(position); });
    FVScrollBar = CreateScrollBar(TScrollBarKind::sbVertical);
    FVScrollBar->SetOnScroll([this](TObject *, int32_t position) { SetViewportY(position); });
}

TOwned<TORBCompoundControlScrollBarViewInfo>
TORBCompoundControlScrollContainerViewInfo::CreateScrollBar(TScrollBarKind kind) {
    return New<TORBCompoundControlScrollBarViewInfo>(SubClass(), kind);
}

void TORBCompoundControlScrollContainerViewInfo::Calculate(const RECT &r, TORBCompoundControlChanges changes) {
    // Content layout runs before the bars are updated, because the bars read FContentSize.
    TORBCompoundControlContainerViewInfo::Calculate(r, changes);
    if (changes & (cccnLayout | cccnStruct)) CalculateContentLayout();
    if (changes & (cccnViewport | cccnLayout | cccnStruct)) UpdateScrollBars();
}

void TORBCompoundControlScrollContainerViewInfo::CalculateSubCells(TORBCompoundControlChanges changes) {
    FClientBounds = FBounds;
    // Hidden bars have thickness 0, so their rects are empty and the client area stays whole.
    const int32_t hThickness = FHScrollBar->GetThickness();
    const int32_t vThickness = FVScrollBar->GetThickness();
    // The grip area is the corner where both strips meet. It is drawn only while both bars show.
    FSizeGripArea = RECT{FBounds.right - vThickness, FBounds.bottom - hThickness, FBounds.right, FBounds.bottom};
    FHScrollBar->Calculate(RECT{FBounds.left, FBounds.bottom - hThickness, FBounds.right - vThickness, FBounds.bottom},
                           changes);
    FVScrollBar->Calculate(RECT{FBounds.right - vThickness, FBounds.top, FBounds.right, FBounds.bottom - hThickness},
                           changes);
    // Bounds of 400x300 with 16-pixel bars give a client of 384x284.
    FClientBounds.right -= vThickness;
    FClientBounds.bottom -= hThickness;
}

bool TORBCompoundControlScrollContainerViewInfo::GetScrollInfo(TScrollBarKind kind,
                                                               TORBCompoundControlScrollInfo &info) {
    info = TORBCompoundControlScrollInfo{};
    info.LineSize = kScrollLineSize;
    if (kind == TScrollBarKind::sbHorizontal) {
        info.Page = Width(FClientBounds);
        // Max is the last content pixel, so content 800 gives Max 799.
        info.Max = FContentSize.cx - 1;
        info.Position = FViewportX;
    } else {
        info.Page = Height(FClientBounds);
        info.Max = FContentSize.cy - 1;
        info.Position = FViewportY;
    }
    // Scrolling needs content longer than the client: Max 799 against Page 500 passes, and content
    // that fits fails.
    return info.Max >= info.Page && info.Max > info.Min;
}

void TORBCompoundControlScrollContainerViewInfo::UpdateScrollBar(TORBCompoundControlScrollBarViewInfo *bar) {
    TORBCompoundControlScrollInfo info;
    // When nothing scrolls, the bar gets a fresh default info instead of the computed one.
    if (!GetScrollInfo(bar->Kind(), info)) info = TORBCompoundControlScrollInfo{};
    bar->SetScrollParams(info);
}

void TORBCompoundControlScrollContainerViewInfo::UpdateScrollBars() {
    const bool hVisible = FHScrollBar->Visible();
    // Visibility is read before the update because showing or hiding a bar resizes the client, and
    // so changes the valid viewport range.
    const bool vVisible = FVScrollBar->Visible();
    UpdateScrollBar(FHScrollBar.get());
    UpdateScrollBar(FVScrollBar.get());
    // The viewports are clamped again against the client size that the bars may have changed.
    SetViewportX(FViewportX);
    SetViewportY(FViewportY);
    // A change in visibility repeats the calculation with cccnLayout against the new thicknesses.
    if (hVisible != FHScrollBar->Visible() || vVisible != FVScrollBar->Visible()) Calculate(FBounds, cccnLayout);
}

void TORBCompoundControlScrollContainerViewInfo::SetViewportX(int32_t value) {
    value = ClampViewport(value, FContentSize.cx, Width(FClientBounds));
    if (value == FViewportX) return;
    // delta is the old value minus the new one: scrolling from 100 to 150 gives -50.
    const int32_t delta = FViewportX - value;
    FViewportX = value;
    ViewportChanged(delta, 0);
}

void TORBCompoundControlScrollContainerViewInfo::SetViewportY(int32_t value) {
    value = ClampViewport(value, FContentSize.cy, Height(FClientBounds));
    if (value == FViewportY) return;
    const int32_t delta = FViewportY - value;
    FViewportY = value;
    ViewportChanged(0, delta);
}

void TORBCompoundControlScrollContainerViewInfo::ViewportChanged(int32_t, int32_t) {
    SubClass()->Changed(cccnViewport);
    // The update runs at once only outside an update lock.
    if (!SubClass()->IsUpdateLocked()) SubClass()->Container()->Update();
}

int32_t TORBCompoundControlScrollContainerViewInfo::ScrollCodeToPosition(TScrollBarKind kind, TScrollCode code) {
    TORBCompoundControlScrollInfo info;
    // An axis with nothing to scroll yields 0.
    if (!GetScrollInfo(kind, info)) return 0;
    switch (code) {
    case TScrollCode::scLineUp:
        return info.Position - info.LineSize;
    case TScrollCode::scLineDown:
        return info.Position + info.LineSize;
    case TScrollCode::scPageUp:
        // Page steps use the client size; SetViewport clamps the result.
        return info.Position - info.Page;
    case TScrollCode::scPageDown:
        return info.Position + info.Page;
    case TScrollCode::scTop:
        return info.Min;
    case TScrollCode::scBottom:
        // Max lies past the last viewport start. With content 800 and a client of 500, 799 is
        // clamped to 300.
        return info.Max;
    default:
        // The codes carry no thumb position, so a thumb code has nothing to go to.
        return 0;
    }
}

void TORBCompoundControlScrollContainerViewInfo::ScrollHorizontally(TScrollCode code) {
    SetViewportX(ScrollCodeToPosition(TScrollBarKind::sbHorizontal, code));
}

void TORBCompoundControlScrollContainerViewInfo::ScrollVertically(TScrollCode code) {
    SetViewportY(ScrollCodeToPosition(TScrollBarKind::sbVertical, code));
}

void TORBCompoundControlScrollContainerViewInfo::MouseWheel(TORBMouseWheelDirection direction, TShiftState shift) {
    const TScrollCode code =
        direction == TORBMouseWheelDirection::mwdDown ? TScrollCode::scLineDown : TScrollCode::scLineUp;
    // Each wheel notch takes as many line steps as GetScrollLines returns for this shift state,
    // and none when it is not positive. Shift makes the scroll horizontal.
    for (int32_t i = TORBMouseWheel::GetScrollLines(shift); i > 0; --i) {
        if (shift.Contains(TShiftStateItem::ssShift))
            ScrollHorizontally(code);
        else
            ScrollVertically(code);
    }
}

void TORBCompoundControlScrollContainerViewInfo::DoDraw(TCanvas *canvas) {
    // The bars are drawn after the content, so they sit on top.
    TORBCompoundControlContainerViewInfo::DoDraw(canvas);
    if (FHScrollBar->Visible() && FVScrollBar->Visible())
        SubClass()->StyleScrollBox()->DrawSizeGripArea(canvas, FSizeGripArea);
    FHScrollBar->Draw(canvas);
    FVScrollBar->Draw(canvas);
}

bool TORBCompoundControlScrollContainerViewInfo::CalculateHitTest(TORBHitTestInfo *hitTest) {
    // The bars are hit-tested first, so a point on a bar never reaches the content beneath.
    return FHScrollBar->CalculateHitTest(hitTest) || FVScrollBar->CalculateHitTest(hitTest) ||
           TORBCompoundControlContainerViewInfo::CalculateHitTest(hitTest);
}
