/*
 * Shows a control's hint in a topmost popup that never takes activation, sized by measuring the
 * wrapped text and placed below the cursor's visible image. THintManager is driven by the
 * application's mouse hook: a move onto a new control starts a show timer, and the timer's
 * ShowHintNow asks the control through CM_HINTSHOW, creates a window of the class it names from
 * the registry, then starts a hide timer. The timers are thread timers without a window, so
 * TimerProc finds the manager through gHintManager and tells the show and hide steps apart by
 * timer ID. Hiding frees the window, so each hint gets a fresh window of the class it asks for.
 */
#include "HintWindow.h"

#include "Application.h"
#include "Boundary.h"
#include "Forms.h"
#include "Handles.h"

#include <algorithm>
#include <vector>
#include <windowsx.h>

namespace {
// The space between the frame and the text of the plain hint window, in pixels at 96 DPI.
const int32_t kTextMarginX = 3;
const int32_t kTextMarginY = 1;
// Shared by Paint and CalcHintRect, so the text wraps the same way when it is measured and when it
// is drawn.
const UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;

struct THintWindowClassEntry {
    TClass Class;
    THintWindowFactory Factory;
};
// Holds at most one entry per class, because RegisterHintWindowClass removes any earlier entry
// first.
std::vector<THintWindowClassEntry> gHintWindowClasses;
// The single manager, created by InitializeHints; TimerProc and the mouse hook both reach it only
// through this pointer.
TOwned<THintManager> gHintManager;
// Created by the first ScreenHintFont call and freed by FinalizeHints.
TOwned<TFont> gHintFont;

// Scales a 96-DPI pixel count to dpi; for example, a margin of 3 at 192 DPI gives 6.
int32_t ScaledMargin(int32_t value, int32_t dpi) { return MulDiv(value, dpi, 96); }

// The lowest row of a cursor's image that shows anything, plus one; 0 when it cannot be read.
int32_t CursorImageBottom(const ICONINFO &info) {
    BITMAP mask{};
    // A failed read or an empty mask gives 0, and CursorHeightMargin then falls back to
    // SM_CYCURSOR.
    if (!GetObjectW(info.hbmMask, sizeof(mask), &mask) || mask.bmWidth <= 0) return 0;
    // A monochrome cursor stacks its AND mask over its XOR mask in one bitmap.
    const bool stacked = info.hbmColor == nullptr;
    // A 32x64 stacked mask gives a cursor height of 32 rows, and the XOR half starts at row 32.
    const int32_t height = stacked ? mask.bmHeight / 2 : mask.bmHeight;
    const int32_t width = mask.bmWidth;
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(header.bmiHeader);
    header.bmiHeader.biWidth = width;
    // The whole bitmap is read, including a stacked XOR half, and row 0 is the top row.
    header.bmiHeader.biHeight = -mask.bmHeight; // top-down
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(mask.bmHeight));
    TWindowDC screen(nullptr);
    if (!GetDIBits(screen.Get(), info.hbmMask, 0, static_cast<UINT>(mask.bmHeight), pixels.data(), &header,
                   DIB_RGB_COLORS))
        return 0;
    auto rowUsed = [&](int32_t y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            if ((pixels[at] & 0xFFFFFF) == 0) return true; // AND mask 0: the image covers the pixel
            if (stacked && (pixels[at + static_cast<size_t>(height) * static_cast<size_t>(width)] & 0xFFFFFF) != 0)
                return true; // XOR mask set: an inverted pixel
        }
        return false;
    };
    // Scans upward from the last row, so the first row that shows anything is the bottom; a lowest
    // used row of 20 returns 21.
    for (int32_t y = height - 1; y >= 0; --y)
        if (rowUsed(y)) return y + 1;
    return 0;
}
} // namespace

// ---- THintWindow ----------------------------------------------------------------------------

THintWindow::THintWindow(TComponent *owner) : TCustomControl(owner) {
    SetVisible(false); // shown by ActivateHint only, never by the control layer
    // Without an Application the window falls back to clInfoBk.
    SetColor(Application() ? Application()->HintColor() : clInfoBk);
    SetFont(ScreenHintFont());
}

bool THintWindow::HintVisible() { return HandleAllocated() && IsWindowVisible(Handle()); }

void THintWindow::CreateParams(TCreateParams &params) {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP | WS_BORDER;
    // A tool window stays off the task bar; save-bits lets the system restore what it covered.
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    params.WindowClass.style |= CS_SAVEBITS;
    // With no parent the popup is a top-level window, so it can lie outside any form.
    params.WndParent = nullptr;
}

void THintWindow::WndProc(TMessage &message) {
    // The default handling is skipped for WM_NCPAINT, so the frame is exactly what NCPaint draws.
    if (message.Msg == WM_NCPAINT) {
        TWholeWindowDC dc(Handle());
        if (dc.Get()) NCPaint(dc.Get());
        return;
    }
    TCustomControl::WndProc(message);
}

void THintWindow::NCPaint(HDC dc) {
    RECT r;
    GetWindowRect(Handle(), &r);
    // Moved to the origin because a whole-window DC measures from the window's own top-left
    // corner.
    OffsetRect(&r, -r.left, -r.top);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
}

void THintWindow::Paint() {
    RECT r = ClientRect();
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
    // The same inset that CalcHintRect adds to the measured text, so the text fits the window that
    // was sized for it.
    InflateRect(&r, -ScaledMargin(kTextMarginX, CurrentPPI()), -ScaledMargin(kTextMarginY, CurrentPPI()));
    Canvas()->Font()->Assign(Font());
    const std::wstring text = Caption();
    // Transparent, so the text is drawn over the fill made just above.
    SetBkMode(Canvas()->Handle(), TRANSPARENT);
    SetTextColor(Canvas()->Handle(), ColorToColorRef(clInfoText));
    DrawTextW(Canvas()->Handle(), text.c_str(), static_cast<int>(text.size()), &r, kTextFormat);
}

RECT THintWindow::CalcHintRect(int32_t maxWidth, const std::wstring &hint, void *) {
    RECT r{0, 0, maxWidth, 0};
    Canvas()->Font()->Assign(Font());
    Canvas()->RequireFont();
    // DT_CALCRECT only measures: it sets the bottom to the height of the wrapped text and leaves
    // the width within maxWidth.
    DrawTextW(Canvas()->Handle(), hint.c_str(), static_cast<int>(hint.size()), &r, kTextFormat | DT_CALCRECT);
    const int32_t frame = 2 * GetSystemMetrics(SM_CXBORDER);
    r.right += 2 * ScaledMargin(kTextMarginX, CurrentPPI()) + frame;
    // For example, text measuring 100x16 at 96 DPI with a 1-pixel border gives 100+6+2 = 108 by
    // 16+2+2 = 20.
    r.bottom += 2 * ScaledMargin(kTextMarginY, CurrentPPI()) + frame;
    return r;
}

void THintWindow::ActivateHint(const RECT &rect, const std::wstring &hint) { ActivateHintData(rect, hint, nullptr); }

void THintWindow::ActivateHintData(const RECT &rect, const std::wstring &hint, void *) {
    SetCaption(hint);
    RECT r = rect;
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (Screen())
        if (TMonitor *monitor = Screen()->MonitorFromPoint({r.left, r.top})) {
            const RECT bounds = monitor->BoundsRect();
            // min before max keeps the hint inside the monitor, and keeps the top edge when the
            // hint is taller than the monitor; a 40-high hint at top 1060 on a monitor ending at
            // 1080 moves up to 1040.
            r.top = std::max<LONG>(bounds.top, std::min<LONG>(r.top, bounds.bottom - height));
            r.left = std::max<LONG>(bounds.left, std::min<LONG>(r.left, bounds.right - width));
        }
    UpdateBoundsRect({r.left, r.top, r.left + width, r.top + height});
    SetWindowPos(Handle(), HWND_TOPMOST, r.left, r.top, width, height, SWP_NOACTIVATE);
    // Both calls avoid activation, so focus stays in the window the user is working in.
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    Invalidate();
}

void THintWindow::ReleaseHandle() { DestroyHandle(); }

// ---- The screen's hint font and the cursor ---------------------------------------------------

TFont *ScreenHintFont() {
    // Built once; later calls return the same font until FinalizeHints frees it.
    if (gHintFont) return gHintFont.get();
    TOwned<TFont> font = New<TFont>();
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    // If the metrics cannot be read, the font keeps its defaults and only takes the hint text
    // color.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        const LOGFONTW &status = metrics.lfStatusFont;
        font->SetName(status.lfFaceName);
        font->SetHeight(status.lfHeight);
        font->SetCharset(status.lfCharSet);
        TFontStyles style;
        // A weight of 700 or more counts as bold, so a semi-bold status font of 600 stays regular.
        if (status.lfWeight >= FW_BOLD) style.Include(TFontStyle::fsBold);
        if (status.lfItalic) style.Include(TFontStyle::fsItalic);
        font->SetStyle(style);
    }
    font->SetColor(clInfoText);
    gHintFont = std::move(font);
    return gHintFont.get();
}

int32_t CursorHeightMargin() {
    const int32_t fallback = GetSystemMetrics(SM_CYCURSOR);
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || !cursor.hCursor) return fallback;
    ICONINFO info{};
    if (!GetIconInfo(cursor.hCursor, &info)) return fallback;
    TBitmapHandle mask(info.hbmMask), color(info.hbmColor); // GetIconInfo hands both over
    const int32_t bottom = CursorImageBottom(info);
    if (bottom <= 0) return fallback;
    // For example, an image bottom of 20 with the hot spot at row 4 gives 16; a hot spot below the
    // image gives 0.
    return std::max<int32_t>(0, bottom - static_cast<int32_t>(info.yHotspot));
}

// ---- Hint window classes --------------------------------------------------------------------

void RegisterHintWindowClass(TClass cls, THintWindowFactory factory) {
    // Registering a class again replaces its factory.
    UnregisterHintWindowClass(cls);
    gHintWindowClasses.push_back({cls, std::move(factory)});
}

void UnregisterHintWindowClass(TClass cls) {
    std::erase_if(gHintWindowClasses,
                  [cls](const THintWindowClassEntry &entry) { return SameClass(entry.Class, cls); });
}

TOwned<THintWindow> CreateHintWindow(TClass cls, TComponent *owner) {
    // The first registered match wins; a nil class or an unregistered one gets a plain
    // THintWindow.
    if (cls)
        for (const THintWindowClassEntry &entry : gHintWindowClasses)
            if (SameClass(entry.Class, cls)) return entry.Factory(owner);
    return New<THintWindow>(owner);
}

// ---- THintManager ---------------------------------------------------------------------------

THintManager *HintManager() { return gHintManager.get(); }

void InitializeHints() {
    // Safe to call more than once: an existing manager is kept.
    if (gHintManager) return;
    gHintManager = New<THintManager>();
    if (Application())
        Application()->SetHintMouseHook([](TControl *control, const TMessage &message) {
            // Checks the pointer on each call, since FinalizeHints may have freed the manager.
            if (gHintManager) gHintManager->MouseMessage(control, message);
        });
}

void FinalizeHints() {
    // The hook is removed before the manager is freed, so no mouse message reaches a freed
    // manager.
    if (Application()) Application()->SetHintMouseHook(nullptr);
    gHintManager.reset();
    gHintFont.reset();
}

THintManager::THintManager() : TComponent(nullptr) {}

THintManager::~THintManager() = default;

void THintManager::BeforeDestruction() {
    // Timers stop first, so TimerProc never runs for a manager in teardown, and clearing the
    // control drops its free notification.
    StopShowTimer();
    StopHideTimer();
    SetHintControl(nullptr);
    FHintWindow.reset();
    TComponent::BeforeDestruction();
}

void THintManager::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (component == FHintControl) {
        // The control is being freed, so the pointer is only cleared, without calling back into
        // it.
        FHintControl = nullptr;
        StopShowTimer();
        HideHint();
    }
}

void THintManager::SetHintControl(TControl *control) {
    // Moves the free notification to the new control, so Notification clears FHintControl if that
    // control is destroyed.
    if (control == FHintControl) return;
    if (FHintControl) FHintControl->RemoveFreeNotification(this);
    FHintControl = control;
    if (FHintControl) FHintControl->FreeNotification(this);
}

bool THintManager::WantsHint(TControl *control) const {
    // A hint needs hints turned on for the application and for the control, and a non-empty hint
    // text.
    return control && Application() && Application()->ShowHint() && control->ShowHint() && !control->Hint().empty();
}

void THintManager::MouseMessage(TControl *control, const TMessage &message) {
    // The hint's own window must not hide (and so free) itself while it handles its message.
    if (dynamic_cast<THintWindow *>(control)) return;
    switch (message.Msg) {
    case WM_MOUSEMOVE: {
        // The client coordinates in lParam become screen coordinates, to compare with FCursorRect.
        POINT p = control->ClientToScreen({GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)});
        // While the mouse stays on the same control with no hint shown, nothing restarts, which is
        // how CancelHint waits until the mouse leaves.
        if (control != FHintControl) {
            // Moving from a shown hint straight to another control shows the next one sooner.
            const bool wasShowing = HintShowing();
            StopShowTimer();
            HideHint();
            SetHintControl(control);
            if (WantsHint(control) && Application())
                StartShowTimer(
                    static_cast<uint32_t>(wasShowing ? Application()->HintShortPause() : Application()->HintPause()));
        } else if (HintShowing() && !PtInRect(&FCursorRect, p)) {
            HideHint();
            if (WantsHint(control) && Application()) StartShowTimer(static_cast<uint32_t>(Application()->HintPause()));
        }
        return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
        CancelHint();
        return;
    default:
        return;
    }
}

void THintManager::CancelHint() {
    StopShowTimer();
    HideHint();
}

void THintManager::HideHint() {
    StopHideTimer();
    FHintWindow.reset(); // made again for the next hint, of the class that hint names
}

void THintManager::ShowHintNow() {
    StopShowTimer();
    TControl *control = FHintControl;
    // WantsHint also rejects a null control, for example after the control was freed.
    if (!WantsHint(control)) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The machinery hears only moves over controls: a pointer that left for another window
    // while the pause ran shows nothing.
    const RECT client = control->ClientRect();
    if (!PtInRect(&client, control->ScreenToClient(cursor))) return;
    THintInfo info;
    info.HintControl = control;
    info.HintWindowClass = ClassOf<THintWindow>();
    // Below the cursor's image rather than at the hot spot, so the cursor does not cover the hint.
    info.HintPos = {cursor.x, cursor.y + CursorHeightMargin()};
    info.HintMaxWidth = Screen() ? Screen()->Width() : GetSystemMetrics(SM_CXSCREEN);
    info.HintColor = Application()->HintColor();
    info.CursorRect = control->ClientRect();
    info.CursorPos = control->ScreenToClient(cursor);
    info.HideTimeout = Application()->HintHidePause();
    info.HintStr = control->Hint();
    // CM_HINTSHOW may destroy the control; the token shows that, and a nonzero reply means the
    // control refuses the hint.
    const auto alive = control->AliveToken();
    if (control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) != 0 || alive.expired()) return;
    if (info.HintStr.empty()) return;
    // No owner: the manager alone owns the window through FHintWindow.
    FHintWindow = CreateHintWindow(info.HintWindowClass, nullptr);
    FHintWindow->SetColor(info.HintColor);
    RECT r = FHintWindow->CalcHintRect(info.HintMaxWidth, info.HintStr, info.HintData);
    // CalcHintRect works at (0, 0), so the rectangle is moved to the hint position afterwards.
    OffsetRect(&r, info.HintPos.x, info.HintPos.y);
    FHintWindow->ActivateHintData(r, info.HintStr, info.HintData);
    const POINT topLeft = control->ClientToScreen({info.CursorRect.left, info.CursorRect.top});
    const POINT bottomRight = control->ClientToScreen({info.CursorRect.right, info.CursorRect.bottom});
    // Kept in screen coordinates because MouseMessage compares it with screen points.
    FCursorRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    // A timeout of zero or less starts no hide timer, so the hint stays until the mouse leaves, a
    // click or a wheel turn.
    if (info.HideTimeout > 0) StartHideTimer(static_cast<uint32_t>(info.HideTimeout));
    // A control that changes its hint while the mouse rests asks to be asked again.
    if (info.ReshowTimeout > 0) StartShowTimer(static_cast<uint32_t>(info.ReshowTimeout));
}

void CALLBACK THintManager::TimerProc(HWND, UINT, UINT_PTR id, DWORD) noexcept {
    // The callback is noexcept, so exceptions are passed to obRouteExceptions instead of leaving
    // it; IDs that match neither timer are killed so they stop firing.
    obRouteExceptions([id] {
        THintManager *manager = gHintManager.get();
        if (!manager) {
            KillTimer(nullptr, id);
            return;
        }
        if (id == manager->FShowTimer)
            manager->ShowHintNow();
        else if (id == manager->FHideTimer)
            manager->HideHint();
        else
            KillTimer(nullptr, id);
    });
}

void THintManager::StartShowTimer(uint32_t pause) {
    StopShowTimer();
    // A pause of 0 becomes 1 ms; the stored value is what PendingShowPause reports.
    FShowPause = std::max<uint32_t>(pause, 1);
    // Thread timers repeat, so ShowHintNow and HideHint stop their own timer first to make each
    // one fire once.
    FShowTimer = SetTimer(nullptr, 0, FShowPause, &THintManager::TimerProc);
}

void THintManager::StartHideTimer(uint32_t pause) {
    StopHideTimer();
    FHidePause = std::max<uint32_t>(pause, 1);
    FHideTimer = SetTimer(nullptr, 0, FHidePause, &THintManager::TimerProc);
}

void THintManager::StopShowTimer() {
    if (FShowTimer) KillTimer(nullptr, FShowTimer);
    // Clearing the ID and the pause makes the Pending accessors report 0 and keeps a later Stop
    // from killing a stale ID.
    FShowTimer = 0;
    FShowPause = 0;
}

void THintManager::StopHideTimer() {
    if (FHideTimer) KillTimer(nullptr, FHideTimer);
    FHideTimer = 0;
    FHidePause = 0;
}
