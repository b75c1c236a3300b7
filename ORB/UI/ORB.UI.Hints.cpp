/*
 * Shows skinned hints. The style paints a gradient with a frame or rounded outline and gives a
 * matching window region. The hint window measures formatted text through its text layout at the
 * target DPI and moves itself onto the monitor at its top-left. The controller runs two timers.
 * Update arms the show timer with the data's delay; TimerStep creates the window if needed, shows
 * the hint, starts the tracking timer and re-arms the show timer with the hide pause, and its next
 * step hides the hint. A weak alive token lets the controller drop a window that its owner control
 * already freed.
 */
#include "ORB.UI.Hints.h"
#include "ORB.Geometry.h"

#include "HintWindowClass.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.TextLayout.Importer.h"
#include "ORB.UI.Menus.Windows.h"
#include "ORB.Utils.Common.h"

#include "ApiLookup.h"
#include "Application.h"
#include "Forms.h"

#include <algorithm>
#include <dwmapi.h>

namespace {
// The text sits this far inside the hint (pixels at 96 DPI); the hint's own bottom gap.
const int32_t kTextMarginX = 8;
const int32_t kTextMarginY = 5;
// CalcHintRect subtracts this unscaled gap from the height and ActivateHintData adds it back, so a
// rect measured by CalcHintRect shows at its full text-plus-margin height.
const int32_t kBottomGap = 4;
// The gap between an area and a hint placed above or below it (pixels at 96 DPI).
const int32_t kAreaGap = 6;
const uint32_t kTrackingInterval = 10;
// Used only when the timer is built: Update sets the data's delay before enabling it.
const uint32_t kInitialShowInterval = 1000;

// Without a Screen object the system metric is used; callers cap the text width at a third of
// this, e.g. 1920 gives 640.
int32_t ScreenWidth() { return Screen() ? Screen()->Width() : GetSystemMetrics(SM_CXSCREEN); }

// The monitor the hint shows on: the one at p, else the primary one (nil without monitors).
TMonitor *MonitorAt(POINT p) {
    // Returns nullptr without a Screen object, so callers skip both the DPI switch and the monitor
    // clamping.
    return Screen() ? Screen()->MonitorFromPoint(p, TMonitorDefaultTo::mdPrimary) : nullptr;
}

bool CompositionEnabled() {
    // The function is looked up once, on the first call, so a missing export costs one lookup
    // only.
    static const auto isEnabled =
        obGetApi<decltype(&DwmIsCompositionEnabled)>(L"dwmapi.dll", "DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    // False when the export is missing, when the call fails, or when composition is off.
    return isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
}
} // namespace

// ---- TORBStyleHint --------------------------------------------------------------------------

TORBStyleHint::TORBStyleHint(TPersistent *owner) : TORBStyle(owner) {}

void TORBStyleHint::AfterConstruction() {
    TORBStyle::AfterConstruction();
    FRadius = IsWin8OrLater ? 0 : 3;
}

void TORBStyleHint::InitializeResources() {
    ColorBorder()->InitializeLink(L"Hint.Colors.Border");
    ColorContent1()->InitializeLink(L"Hint.Colors.Background1");
    ColorContent2()->InitializeLink(L"Hint.Colors.Background2");
    ColorText()->InitializeLink(L"Hint.Colors.Text");
}

void TORBStyleHint::Draw(TCanvas *canvas, const RECT &r) {
    obDrawGradient(canvas, r, ColorContent1()->GetAsColor(), ColorContent2()->GetAsColor(), true);
    const TColor border = ColorBorder()->GetAsColor();
    // A radius of 0 or less gets the plain frame, matching CreateRegion, which makes no region
    // below 1.
    if (FRadius <= 0) {
        obDrawFrame(canvas, r, border);
        return;
    }
    // The clear brush makes RoundRect draw only the outline and leave the gradient already painted
    // inside.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Pen()->SetColor(border);
    HDC dc = canvas->Handle();
    // The wider corner first, then the tighter one over it, so the corner pixels the region
    // cuts at an angle are drawn too.
    RoundRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, 2 * FRadius, 2 * FRadius);
    RoundRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, FRadius, FRadius);
}

TRegionHandle TORBStyleHint::CreateRegion(const RECT &r) const {
    if (FRadius < 1) return TRegionHandle();
    return TRegionHandle(CreateRoundRectRgn(r.left + 1, r.top + 1, r.right, r.bottom, FRadius, FRadius));
}

// ---- TORBHintWindow -------------------------------------------------------------------------

TORBHintWindow::TORBHintWindow(TComponent *owner) : THintWindow(owner) {
    SetDoubleBuffered(true);
    FStyle = New<TORBStyleHint>(this);
    FTextLayout = New<TORBTextLayout>(Canvas()->Font());
    FTextLayout->SetOptions(tloAutoHeight | tloWordWrap);
}

TORBHintWindow::~TORBHintWindow() = default;

void TORBHintWindow::AfterConstruction() {
    THintWindow::AfterConstruction();
    SetTargetDPI(Screen() ? Screen()->PixelsPerInch() : ScreenPixelsPerInch());
    SetFont(ScreenHintFont());
}

void TORBHintWindow::SetTargetDPI(int32_t value) {
    // An unchanged DPI returns at once, so the layout and style are not rescaled again.
    if (value == CurrentPPI()) return;
    ScaleForPPI(value);
    FTextLayout->SetTargetDpi(value);
    FStyle->SetTargetDPI(value);
}

void TORBHintWindow::SetHintText(const std::wstring &hint, void *) {
    FTextLayout->SetText(hint, TORBTextImporterSettings::FormattingOnly());
}

void TORBHintWindow::TakeWindowFont() {
    Canvas()->Font()->SetPixelsPerInch(Font()->PixelsPerInch()); // keep the pixel height as it is
    Canvas()->Font()->Assign(Font());
}

void TORBHintWindow::CreateParams(TCreateParams &params) {
    THintWindow::CreateParams(params);
    // The whole style is replaced, so no caption or border styles from the base class remain.
    params.Style = WS_POPUP;
    if (auto *owner = dynamic_cast<TWinControl *>(Owner()); owner && owner->HandleAllocated())
        params.WndParent = owner->Handle();
}

// Nothing is painted outside the client area; Draw paints the border inside it.
void TORBHintWindow::NCPaint(HDC) {}

void TORBHintWindow::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_NCHITTEST:
        // The pointer passes through to the window beneath, so hovering the hint never takes the
        // mouse from the control.
        message.Result = HTTRANSPARENT;
        return;
    case WM_MOUSEWHEEL:
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        return;
    case WM_SIZE:
        THintWindow::WndProc(message);
        // The region depends on the size, so it is rebuilt on every resize once a handle exists.
        if (HandleAllocated()) {
            TRegionHandle region = FStyle->CreateRegion(RECT{0, 0, Width(), Height()});
            // The window owns the region from here on.
            if (SetWindowRgn(Handle(), region.Get(), TRUE)) (void)region.Release();
        }
        return;
    case CM_TEXTCHANGED:
        THintWindow::WndProc(message);
        // A new caption is parsed into the layout at once, so the next Paint draws the new text.
        SetHintText(Caption(), nullptr);
        return;
    default:
        THintWindow::WndProc(message);
    }
}

RECT TORBHintWindow::CalcHintRect(int32_t maxWidth, const std::wstring &hint, void *data) {
    TakeWindowFont();
    // With auto height and word wrap, only the width matters here; the layout grows the height to
    // fit the text.
    FTextLayout->SetBounds(RECT{0, 0, maxWidth, 2});
    SetHintText(hint, data);
    FTextLayout->Calculate(Canvas());
    SIZE size{};
    FTextLayout->MeasureSize(size);
    // At 144 DPI the margins scale to 12 and 8 (MulDiv rounds 7.5 up), so a 200 by 40 text gives
    // 224 by 56, then 52 after the gap.
    RECT r{0, 0, size.cx + 2 * Scale(kTextMarginX), size.cy + 2 * Scale(kTextMarginY)};
    r.bottom -= kBottomGap;
    return r;
}

// The background goes first, then the font and text colour are set and the layout draws inside the
// scaled margins.
void TORBHintWindow::Paint() {
    const RECT client = ClientRect();
    FStyle->Draw(Canvas(), client);
    TakeWindowFont();
    Canvas()->Font()->SetColor(FStyle->ColorText()->GetAsColor());
    RECT text = client;
    InflateRect(&text, -Scale(kTextMarginX), -Scale(kTextMarginY));
    FTextLayout->SetBounds(text);
    FTextLayout->Draw(Canvas());
}

void TORBHintWindow::ActivateHint(const RECT &rect, const std::wstring &hint) { ActivateHintData(rect, hint, nullptr); }

void TORBHintWindow::ActivateHintData(const RECT &rect, const std::wstring &hint, void *data) {
    // Returns early only when the same text is already visible; new text at a new rect is always
    // shown.
    if (hint == Caption() && HintVisible()) return;
    RECT r = rect;
    TMonitor *monitor = MonitorAt({r.left, r.top});
    // On a monitor with another DPI the hint is rescaled and re-measured there, keeping the
    // caller's top-left.
    if (monitor && monitor->PixelsPerInch() != CurrentPPI()) {
        SetTargetDPI(monitor->PixelsPerInch());
        const POINT topLeft{r.left, r.top};
        r = CalcHintRect(ScreenWidth() / 3, hint, data);
        OffsetRect(&r, topLeft.x, topLeft.y);
    }
    SetCaption(hint);
    SetHintText(hint, data);
    r.bottom += kBottomGap;
    if (monitor) {
        const RECT bounds = monitor->BoundsRect();
        const int32_t width = obRectWidth(r), height = obRectHeight(r);
        // Clamps into the monitor: with bounds 0 to 1080, height 60 and top 1050, the top becomes
        // 1020; a hint taller than the monitor keeps its top on the monitor's top.
        const LONG top = std::max<LONG>(bounds.top, std::min<LONG>(r.top, bounds.bottom - height));
        const LONG left = std::max<LONG>(bounds.left, std::min<LONG>(r.left, bounds.right - width));
        OffsetRect(&r, left - r.left, top - r.top);
    }
    UpdateBoundsRect(r);
    // Topmost and placed without activation, so focus stays on the control.
    SetWindowPos(Handle(), HWND_TOPMOST, r.left, r.top, obRectWidth(r), obRectHeight(r), SWP_NOACTIVATE);
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    Invalidate();
}

void TORBHintWindow::ShowHintAt(const std::wstring &hint, POINT p) {
    RECT r = CalcHintRect(ScreenWidth() / 3, hint, nullptr);
    // Moves the measured rect so its top-left lands on p.
    OffsetRect(&r, p.x - r.left, p.y - r.top);
    ActivateHint(r, hint);
}

void TORBHintWindow::ShowFloatHint(const std::wstring &hint, const RECT &area, uint8_t alignHorz, uint8_t alignVert) {
    TMonitor *monitor = MonitorAt({area.left, area.top});
    const int32_t dpi = monitor ? monitor->PixelsPerInch() : CurrentPPI();
    auto scaled = [dpi](int32_t value) { return MulDiv(value, dpi, 96); };
    SetTargetDPI(dpi);
    // The default pulls the hint back by the margins so its text starts where the area's text
    // starts.
    int32_t x = area.left - scaled(kTextMarginX);
    int32_t y = area.top - scaled(kTextMarginY);
    const RECT size = CalcHintRect(ScreenWidth() / 3, hint, nullptr);
    const int32_t w = obRectWidth(size), h = obRectHeight(size);
    switch (alignHorz) {
    case 1:
        x = (area.left + area.right - w) / 2;
        break;
    case 2:
        x = area.right - w;
        break;
    default:
        break;
    }
    switch (alignVert) {
    case 0:
        // Above the area: the shown height including the bottom gap, plus the scaled gap. At 96
        // DPI with h 26 the bottom lands 6 pixels above area.top.
        y = area.top - (h + kBottomGap) - scaled(kAreaGap);
        break;
    case 1:
        y = (area.top + area.bottom - (h + kBottomGap)) / 2;
        break;
    case 2:
        y = area.bottom + scaled(kAreaGap);
        break;
    default:
        break;
    }
    // Passes the measured height; ActivateHint adds the bottom gap back.
    ActivateHint(RECT{x, y, x + w, y + h}, hint);
}

// ---- TORBHintData ---------------------------------------------------------------------------

void TORBHintData::Reset() {
    AlignHorz = 0;
    AlignVert = 1;
    // Without an application the delay is 0, which Update raises to 1 millisecond.
    Delay = Application() ? Application()->HintPause() : 0;
    ScreenBounds = RECT{};
    Text.clear();
}

bool TORBHintData::Equals(const TORBHintData &other) const {
    return AlignHorz == other.AlignHorz && AlignVert == other.AlignVert && Delay == other.Delay &&
           EqualRect(&ScreenBounds, &other.ScreenBounds) && Text == other.Text;
}

bool obCenteredAreaHintsAvailable() {
    if (!IsWinVistaOrLater || IsWine) return false;
    // Versions after Windows 7 always allow it; Windows 7 needs composition on.
    return !IsWin7 || CompositionEnabled();
}

// ---- TORBHintController ---------------------------------------------------------------------

TORBHintController::TORBHintController()
    : FTimer(TORBTimer::CreateEx([this](TObject *) { TimerStep(); }, kInitialShowInterval, false, false)) {}

void TORBHintController::BeforeDestruction() {
    // Cancel runs first, while the timer still exists to be disabled.
    Cancel();
    FTimer.reset();
    TObject::BeforeDestruction();
}

void TORBHintController::Update(TObject *hintOwner, POINT p, const TORBHintData &hintData) {
    // Only a change of owner, data or point restarts the wait; an identical call leaves the
    // running timer alone.
    const bool same =
        hintOwner == FHintOwner && hintData.Equals(FHintData) && p.x == FHintPoint.x && p.y == FHintPoint.y;
    if (!same) {
        Cancel();
        if (CanShowHint(hintOwner, hintData)) {
            FHintOwner = hintOwner;
            FHintData = hintData;
            FState = 0;
            // The delay is clamped to at least 1, so a zero or negative delay still goes through a
            // timer step.
            FTimer->SetInterval(static_cast<uint32_t>(std::max<int32_t>(hintData.Delay, 1)));
            FTimer->SetEnabled(true);
        }
    }
    FHintPoint = p;
    FHintData = hintData;
}

void TORBHintController::Cancel() {
    Hide();
    FHintOwner = nullptr;
}

void TORBHintController::Hide() {
    // The timer check allows Hide after BeforeDestruction has freed the timer.
    if (FTimer) FTimer->SetEnabled(false);
    FTrackingTimer.reset();
    ForgetFreedWindow();
    FHintWindow.reset();
}

void TORBHintController::ForgetFreedWindow() {
    // The window's owner control frees it with its other components when it goes first.
    if (FHintWindow && FHintWindowAlive.expired()) (void)FHintWindow.release();
}

bool TORBHintController::OwnerFormAllowsHint(bool required) {
    TWinControl *owner = GetOwnerControl();
    TCustomForm *form = owner ? owner->ParentForm() : nullptr;
    // CanShowHint passes true, so a hint needs an owner control with a form; tracking passes false
    // and keeps a hint that has none.
    if (!form) return !required;
    // A form standing inside a foreign parent window may show hints even while not active.
    return form->Active() || form->ParentWindow() != nullptr;
}

bool TORBHintController::CanShowHint(TObject *hintOwner, const TORBHintData &hintData) {
    // A hint over an open popup menu would cover its entries.
    return Application() && Application()->ShowHint() && hintOwner && !hintData.Text.empty() &&
           OwnerFormAllowsHint(true) && !IsMenuLoopActive();
}

TOwned<TORBHintWindow> TORBHintController::CreateHintWindow() { return New<TORBHintWindow>(GetOwnerControl()); }

void TORBHintController::TimerStep() {
    // Any step after the hint was shown is the hide-pause step, which hides it.
    if (FState != 0) {
        Hide();
        return;
    }
    // The window may have been freed by its owner control since the last show, so it is recreated.
    ForgetFreedWindow();
    if (!FHintWindow) {
        FHintWindow = CreateHintWindow();
        FHintWindowAlive = FHintWindow->AliveToken();
    }
    const bool atPointer =
        IsRectEmpty(&FHintData.ScreenBounds) || (FHintData.AlignVert == 1 && !obCenteredAreaHintsAvailable());
    if (atPointer)
        FHintWindow->ShowHintAt(FHintData.Text, POINT{FHintPoint.x, FHintPoint.y + CursorHeightMargin()});
    else
        FHintWindow->ShowFloatHint(FHintData.Text, FHintData.ScreenBounds, FHintData.AlignHorz, FHintData.AlignVert);
    // Created once per show; Hide frees it, so the next show starts a fresh one.
    if (!FTrackingTimer)
        FTrackingTimer = TORBTimer::CreateEx([this](TObject *) { TrackingStep(); }, kTrackingInterval, true, false);
    // Re-arms the same timer with the hide pause, clamped to at least 1; without an application
    // the delay stays.
    if (Application()) FTimer->SetInterval(static_cast<uint32_t>(std::max<int32_t>(Application()->HintHidePause(), 1)));
    FState = 1;
}

void TORBHintController::TrackingStep() {
    ForgetFreedWindow();
    // The hint stays only while its window exists, is visible and its form still allows hints.
    const bool stays = FHintWindow && FHintWindow->HintVisible() && OwnerFormAllowsHint(false);
    if (!stays) Hide();
}

// ---- Start-up -------------------------------------------------------------------------------

// The skinned controls show their hints in the skinned window instead of the plain one.
void InitializeORBUIHints() {
    RegisterHintWindowClass<TORBHintWindow>();
    obSetSkinnedHintWindowClass(ClassOf<THintWindow>(), ClassOf<TORBHintWindow>());
}

void FinalizeORBUIHints() {
    // Shut-down clears the mapping before unregistering the class, the reverse of start-up.
    obSetSkinnedHintWindowClass(nullptr, nullptr);
    UnregisterHintWindowClass(ClassOf<TORBHintWindow>());
}
