/*
 * Draws a progress bar from a single three-frame texture: the track first, then one or two fill
 * rectangles clipped to a track inset one pixel from the sides. In normal mode the fill is the
 * share of (Progress - Min) over Range. In waiting mode, a timer moves a block across the width
 * and FillRects splits it where it wraps. SetValue keeps Min no greater than Max, and SetBounds
 * pins the height to the DPI-scaled constant.
 */
#include "ORB.UI.Controls.ProgressBar.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Utils.RTTI.h"

#include "SameValue.h"

#include <cmath>

namespace {

// The resource id that InitializeResources assigns to the style's only texture.
const wchar_t kTextureID[] = L"ProgressBar.Texture";

constexpr int32_t kFrameBackground = 0;
constexpr int32_t kFrameProgress = 1;
constexpr int32_t kFrameBackgroundDisabled = 2;

constexpr int32_t kBarHeight = 18;      // at 96 dpi, whatever height is asked for
constexpr uint32_t kWaitInterval = 30;  // ms between two steps of the waiting block
constexpr int32_t kWaitStep = 5;        // pixels per step
constexpr float kWaitBlockShare = 0.3f; // of the width
// Used as the range when Min and Max are both exactly 0, so a bar with no bounds set reads
// Progress as a percentage.
constexpr float kRangeWithoutBounds = 100.0f;

// These indices match the values that SetMax, SetMin and SetProgress pass to SetValue.
constexpr int32_t kIndexMax = 0;
constexpr int32_t kIndexMin = 1;
constexpr int32_t kIndexProgress = 2;

// Takes a horizontal slice of the bar, keeping its top and bottom.
RECT Span(const RECT &bar, int32_t left, int32_t width) { return RECT{left, bar.top, left + width, bar.bottom}; }

} // namespace

// ---------------------------------------------------------------------------------------
// TORBStyleProgress

void TORBStyleProgress::InitializeResources() { Texture()->Initialize(kTextureID); }

// ---------------------------------------------------------------------------------------
// TORBProgressBar

TORBProgressBar::TORBProgressBar(TComponent *owner) : TORBGraphicControl(owner) {
    // The timer starts disabled; SetWaitingMode is the only place that switches it on. The lambda
    // captures this, and the bar owns the timer.
    FWaitTimer = TORBTimer::CreateEx([this](TObject *) { WaitTick(); }, kWaitInterval, false);
}

void TORBProgressBar::AfterConstruction() {
    // The style exists before the root sizes the bar and asks for its transparency.
    FStyle = New<TORBStyleProgress>(this);
    FStyle->SetTargetDPI(CurrentPPI());
    TORBGraphicControl::AfterConstruction();
}

float TORBProgressBar::Range() const {
    // Both bounds are compared exactly with 0. Max 0 with Min -10, for example, still gives a
    // range of 10.
    if (FMax == 0.0f && FMin == 0.0f) return kRangeWithoutBounds;
    return FMax - FMin;
}

void TORBProgressBar::SetValue(int32_t index, float value) {
    if (!Enabled()) return;
    // Any index other than 0 or 1 writes Progress.
    float *field = index == kIndexMax ? &FMax : index == kIndexMin ? &FMin : &FProgress;
    const float old = *field;
    *field = value;
    // Example: with Min 50, SetMax(20) sets Max to 20 and pulls Min down to 20 as well, so Min
    // never exceeds Max.
    if (index == kIndexMax && FMin > FMax) FMin = FMax;
    if (index == kIndexMin && FMax < FMin) FMax = FMin;
    // A Progress of 0 or less does not end the waiting mode.
    if (index == kIndexProgress && value > 0.0f && FWaitingMode) SetWaitingMode(false);
    // Only the change of the written field counts, compared with a tolerance. Assigning the same
    // value again causes no repaint.
    if (!SameValue(old, value)) Repaint();
}

// FWaitPosition is not reset, so a block that is switched off and on again resumes where it
// stopped. Invalidate followed by Update paints the change immediately.
void TORBProgressBar::SetWaitingMode(bool value) {
    FWaitingMode = value;
    FWaitTimer->SetEnabled(value);
    Invalidate();
    Update();
}

void TORBProgressBar::WaitTick() {
    FWaitPosition += kWaitStep;
    // Positions run from 0 up to the width. Example: with width 200, position 200 steps to 205,
    // which is past the width, so it goes back to 0.
    if (FWaitPosition > Width()) FWaitPosition = 0;
    Repaint();
}

// The requested height is ignored. Example: at 144 dpi, MulDiv(18, 144, 96) gives a height of 27.
void TORBProgressBar::SetBounds(int32_t left, int32_t top, int32_t width, int32_t) {
    TORBGraphicControl::SetBounds(left, top, width, MulDiv(kBarHeight, CurrentPPI(), 96));
}

void TORBProgressBar::SetTargetDPI(int32_t value) {
    TORBGraphicControl::SetTargetDPI(value);
    if (FStyle) FStyle->SetTargetDPI(value);
    // Applying the current bounds again rescales the fixed height to the new DPI.
    SetBounds(Left(), Top(), Width(), Height());
}

// Without a style yet, the bar is marked opaque.
void TORBProgressBar::UpdateTransparency() { obSetControlOpaque(this, !(FStyle && FStyle->Texture()->HasAlpha())); }

// The track is the client area narrowed by one pixel on the left and right; the fill is clipped to
// it.
RECT TORBProgressBar::BarRect() {
    RECT bar = ClientRect();
    InflateRect(&bar, -1, 0);
    return bar;
}

// Returns how many entries of rects were filled.
int32_t TORBProgressBar::FillRects(RECT (&rects)[2]) {
    const RECT bar = BarRect();
    if (!FWaitingMode) {
        const float range = Range();
        // A range of zero or less has no fill, for example Min equal to Max when both are nonzero.
        if (range <= 0.0f) return 0;
        const float barWidth = static_cast<float>(bar.right - bar.left);
        // Example: with a client width of 100, the bar is 98 wide; with Min and Max both 0 and
        // Progress 40, the width is trunc(98 × 40 / 100) = 39. A Progress below Min gives a
        // negative width, which Paint skips as empty.
        rects[0] = Span(bar, bar.left, static_cast<int32_t>(std::trunc(barWidth * (FProgress - FMin) / range)));
        return 1;
    }
    const int32_t width = Width();
    // The block width comes from the full control width, not the narrowed bar. Example: width 200
    // gives a block of 60, so half is 30.
    const int32_t blockWidth = static_cast<int32_t>(std::trunc(static_cast<float>(width) * kWaitBlockShare));
    const int32_t half = blockWidth / 2;
    // The block is centred on FWaitPosition. Its first part may start before the track; the clip
    // in Paint trims it.
    rects[0] = Span(bar, FWaitPosition - half, 2 * half);
    // The block leaving one end of the track comes in again at the other.
    if (half > FWaitPosition) {
        // Example: width 200 at position 10 gives a second rectangle starting at 180, 60 wide,
        // which appears at the right end of the track.
        rects[1] = Span(bar, width + FWaitPosition - half, blockWidth);
        return 2;
    }
    if (FWaitPosition > width - half) {
        // Example: width 200 at position 190 gives a second rectangle from -40 to 20, which
        // appears at the left end.
        rects[1] = Span(bar, FWaitPosition - width - half, blockWidth);
        return 2;
    }
    return 1;
}

void TORBProgressBar::Paint() {
    TCanvas *canvas = Canvas();
    const RECT client = ClientRect();
    FStyle->Texture()->Draw(canvas, client, Enabled() ? kFrameBackground : kFrameBackgroundDisabled);
    // A disabled bar shows only the disabled track frame and never the fill.
    if (!Enabled()) return;
    RECT rects[2];
    const int32_t count = FillRects(rects);
    if (count == 0) return;
    // The canvas state is saved so the clip to the track can be undone. It is restored even when
    // the intersection fails and nothing is drawn.
    const int32_t saved = obSaveCanvas(canvas);
    if (obIntersectClipRect(canvas->Handle(), BarRect()))
        for (int32_t i = 0; i < count; ++i)
            if (!IsRectEmpty(&rects[i])) FStyle->Texture()->Draw(canvas, rects[i], kFrameProgress);
    obRestoreCanvas(canvas, saved);
}

void InitializeORBUIControlsProgressBar() {
    // Max, Min and Progress are stored only when not 0.
    TRTTI::RegisterType<TORBProgressBar>({
        obRttiPublished<float>(L"Max"),
        obRttiPublished<float>(L"Min"),
        obRttiPublished<float>(L"Progress"),
        obRttiPublished<bool>(L"WaitingMode", false),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiProperty<&TORBProgressBar::Style, &TORBProgressBar::SetStyle>(L"Style", TMemberVisibility::mvPublished),
        obRttiPublishedEvent(L"OnClick"),
        obRttiPublishedEvent(L"OnDblClick"),
        obRttiPublishedEvent(L"OnMouseDown"),
        obRttiPublishedEvent(L"OnMouseMove"),
        obRttiPublishedEvent(L"OnMouseUp"),
    });
}

// Withdraws what InitializeORBUIControlsProgressBar registered.
void FinalizeORBUIControlsProgressBar() { TRTTI::UnregisterType(ClassOf<TORBProgressBar>()); }
