/*
 * Implements the top-level form and the small helpers it needs. Construction registers the form
 * with the screen, and both teardown paths unregister it. CreateParams turns the border style,
 * icons, form style and position into window styles, and UpdateShowing places, scales and shows
 * the window the first time it becomes visible. Close, CloseModal and ShowModal carry out the
 * close query and the close action; ShowModal runs the shared message loop while the thread's
 * other windows are disabled. Many steps call user handlers that may free the form, so an
 * AliveToken is checked after each one and nothing of the form is touched once it has expired.
 */
#include "Forms.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"
#include "MessageLoop.h"

#include <algorithm>

namespace {
const wchar_t kCannotMakeModal[] = L"Cannot make a visible window modal";
const wchar_t kCannotFocusForm[] = L"Cannot focus a disabled or invisible window";

// Centres a width by height box in area, and the result may stick out of it. For example, area
// 0..1920 and width 800 give left (1920-800)/2 = 560 and right 1360; a width of 2000 gives left
// -40, which KeptOnWorkArea later pulls back.
RECT CenteredIn(const RECT &area, int32_t width, int32_t height) {
    const int32_t left = area.left + (area.right - area.left - width) / 2;
    const int32_t top = area.top + (area.bottom - area.top - height) / 2;
    return {left, top, left + width, top + height};
}

// The thread's other enabled, visible top-level windows, disabled while a modal form runs.
class TDisabledWindows {
public:
    // Raises what collecting raised (out of memory) once the enumeration is over.
    explicit TDisabledWindows(HWND except) : FExcept(except) {
        // A C++ exception must not cross the system's callback, so Collect stores it in FFailure,
        // and it is raised here after the enumeration. Windows are disabled only after collecting
        // succeeds, so a failure leaves nothing disabled.
        EnumThreadWindows(GetCurrentThreadId(), &Collect, reinterpret_cast<LPARAM>(this));
        FFailure.Rethrow();
        for (HWND wnd : FWindows) EnableWindow(wnd, FALSE);
    }
    // Only windows that still exist are enabled again; one destroyed while the modal loop ran is
    // skipped.
    ~TDisabledWindows() {
        for (HWND wnd : FWindows)
            if (IsWindow(wnd)) EnableWindow(wnd, TRUE);
    }
    TDisabledWindows(const TDisabledWindows &) = delete;
    TDisabledWindows &operator=(const TDisabledWindows &) = delete;

private:
    static BOOL CALLBACK Collect(HWND wnd, LPARAM data) noexcept {
        auto *self = reinterpret_cast<TDisabledWindows *>(data);
        // The modal form itself is skipped, and so are windows already hidden or disabled, so the
        // destructor never enables a window that was disabled before. Returning TRUE continues the
        // enumeration.
        if (wnd == self->FExcept || !IsWindowVisible(wnd) || !IsWindowEnabled(wnd)) return TRUE;
        // A false from Capture returns FALSE and stops the enumeration; the stored exception is
        // raised by the constructor.
        return self->FFailure.Capture([&] { self->FWindows.push_back(wnd); }) ? TRUE : FALSE;
    }
    TORBExceptionSlot FFailure;
    HWND FExcept;
    std::vector<HWND> FWindows;
};
} // namespace

// ---- TCustomForm ----------------------------------------------------------------------------

TCustomForm::TCustomForm(TComponent *owner) : TWinControl(owner) {
    SetVisible(false);
    // fsCreating stays set until AfterConstruction has run InitializeNewForm.
    FFormState.Include(TFormStateItem::fsCreating);
    FColor = clBtnFace;
    FParentColor = false;
    FParentFont = false;
    SetBounds(0, 0, 320, 240);
    // Screen() is nullptr before InitializeControls, and then the form is not listed.
    if (Screen()) Screen()->AddForm(this);
}

// A constructor that raises leaves no BeforeDestruction to run, only the destructors: the
// screen must not keep a form that is gone, or its next idle pass reads freed memory.
TCustomForm::~TCustomForm() { Unregister(); }

// InitializeNewForm runs while fsCreating is still set, and the base AfterConstruction runs only
// after the flag is cleared.
void TCustomForm::AfterConstruction() {
    InitializeNewForm();
    FFormState.Exclude(TFormStateItem::fsCreating);
    TWinControl::AfterConstruction();
}

void TCustomForm::InitializeNewForm() {}

void TCustomForm::BeforeDestruction() {
    // The screen and the application stop naming the form before the base teardown runs. The
    // destructor calls Unregister again.
    Unregister();
    TWinControl::BeforeDestruction();
}

void TCustomForm::Unregister() {
    if (Screen()) Screen()->RemoveForm(this);
    // The main form is cleared only when it is this form.
    if (Application() && Application()->MainForm() == this) Application()->SetMainForm(nullptr);
}

void TCustomForm::CreateParams(TCreateParams &params) {
    TWinControl::CreateParams(params);
    if (Parent() || ParentWindow()) return; // a form inside another window stays a child window
    // WS_VISIBLE is removed, so the window is made hidden and UpdateShowing decides when it shows.
    params.Style &= ~(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS);
    params.WndParent = nullptr;
    // The system menu, and with it the minimize, maximize and help buttons, is added only when
    // there is a caption, so bsNone gets none of them.
    const bool caption = FBorderStyle != TFormBorderStyle::bsNone;
    switch (FBorderStyle) {
    case TFormBorderStyle::bsNone:
        params.Style |= WS_POPUP;
        break;
    case TFormBorderStyle::bsSingle:
        params.Style |= WS_CAPTION | WS_BORDER;
        break;
    case TFormBorderStyle::bsSizeable:
        params.Style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case TFormBorderStyle::bsDialog:
        params.Style |= WS_POPUP | WS_CAPTION;
        params.ExStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
        break;
    case TFormBorderStyle::bsToolWindow:
        params.Style |= WS_CAPTION;
        params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    case TFormBorderStyle::bsSizeToolWin:
        params.Style |= WS_CAPTION | WS_THICKFRAME;
        params.ExStyle |= WS_EX_TOOLWINDOW;
        break;
    }
    if (caption && FBorderIcons.Contains(TBorderIcon::biSystemMenu)) {
        params.Style |= WS_SYSMENU;
        // Minimize and maximize boxes go only on bsSingle and bsSizeable. The help button goes on
        // every other captioned style, but on those two only when neither box was added. For
        // example, bsDialog with biHelp gets WS_EX_CONTEXTHELP, while bsSizeable with biMinimize
        // and biHelp does not.
        const bool plain = FBorderStyle == TFormBorderStyle::bsSingle || FBorderStyle == TFormBorderStyle::bsSizeable;
        if (plain && FBorderIcons.Contains(TBorderIcon::biMinimize)) params.Style |= WS_MINIMIZEBOX;
        if (plain && FBorderIcons.Contains(TBorderIcon::biMaximize)) params.Style |= WS_MAXIMIZEBOX;
        if (FBorderIcons.Contains(TBorderIcon::biHelp) &&
            (!plain || !(params.Style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))))
            params.ExStyle |= WS_EX_CONTEXTHELP;
    }
    if (FFormStyle == TFormStyle::fsStayOnTop) params.ExStyle |= WS_EX_TOPMOST;
    // CW_USEDEFAULT is valid only for overlapped windows, so the popup styles (bsNone, bsDialog)
    // keep the form's own place and size under every default position mode.
    const bool overlapped = !(params.Style & WS_POPUP);
    if (overlapped && (FPosition == TPosition::poDefault || FPosition == TPosition::poDefaultPosOnly)) {
        params.X = CW_USEDEFAULT;
        params.Y = CW_USEDEFAULT;
    }
    if (overlapped && (FPosition == TPosition::poDefault || FPosition == TPosition::poDefaultSizeOnly)) {
        params.Width = CW_USEDEFAULT;
        params.Height = CW_USEDEFAULT;
    }
    // CS_DBLCLKS makes the window receive double-click messages; the icon is the system's default
    // application icon.
    params.WindowClass.style = CS_DBLCLKS;
    params.WindowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
}

RECT TCustomForm::GetClientRect() {
    // A minimized window's real client area is not the one the form lays out for, so the size
    // comes from the normal placement. The frame that AdjustWindowRectEx adds to an empty
    // rectangle is subtracted from it. For example, a normal placement of 800 x 600 with a frame
    // 16 wide and 39 high gives 784 x 561; the result is clamped at 0.
    if (HandleAllocated() && IsIconic(Handle())) {
        // A minimized form keeps the client area of its normal placement.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(Handle(), &placement);
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
        const RECT &n = placement.rcNormalPosition;
        return {0, 0, std::max<LONG>(0, n.right - n.left - (frame.right - frame.left)),
                std::max<LONG>(0, n.bottom - n.top - (frame.bottom - frame.top))};
    }
    return TWinControl::GetClientRect();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
    if (value == FBorderStyle) return;
    FBorderStyle = value;
    // Border styles are window styles fixed when the window is made, so the window is remade to
    // apply them.
    RecreateWnd();
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
    if (value == FBorderIcons) return;
    FBorderIcons = value;
    RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle value) {
    if (value == FFormStyle) return;
    FFormStyle = value;
    // Stay-on-top can change on a live window with SetWindowPos, so no remake is needed; without a
    // handle, CreateParams applies it later.
    if (HandleAllocated())
        SetWindowPos(Handle(), value == TFormStyle::fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetWindowState(TWindowState value) {
    if (value == FWindowState) return;
    FWindowState = value;
    // Without a handle, or while hidden, the state is only stored, and UpdateShowing applies it
    // when the form shows. Both tables are indexed in the enum's order: wsNormal, wsMinimized,
    // wsMaximized.
    if (!HandleAllocated() || !Visible()) return;
    static const int kShow[] = {SW_SHOWNORMAL, SW_MINIMIZE, SW_SHOWMAXIMIZED};
    ShowWindow(Handle(), kShow[static_cast<int>(value)]);
}

// ---- Showing

void TCustomForm::Show() {
    SetVisible(true);
    BringToFront();
    if (HandleAllocated()) SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TCustomForm::UpdateShowing() {
    if (Parent() || ParentWindow()) {
        TWinControl::UpdateShowing();
        return;
    }
    // DoShow and DoHide run user handlers that may free the form; after they return, nothing is
    // touched once alive has expired.
    auto alive = AliveToken();
    if (Visible()) {
        // fsVisible records that OnShow has run for this showing, so placement, OnShow and scaling
        // happen once per change from hidden to shown, not on every UpdateShowing.
        const bool wasShown = FFormState.Contains(TFormStateItem::fsVisible);
        HandleNeeded();
        if (!wasShown) {
            // Placed first to find the monitor whose DPI the form takes, then placed again at
            // the size it took: scaling grows a form from its top-left corner, which would leave
            // a form centred at its unscaled size hanging off the screen.
            ApplyPosition();
            FFormState.Include(TFormStateItem::fsVisible);
            DoShow();
            if (alive.expired()) return;
            ScaleForCurrentDpi();
            if (alive.expired()) return;
            ApplyPosition();
        }
        static const int kShow[] = {SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED};
        ShowWindow(Handle(), kShow[static_cast<int>(FWindowState)]);
    } else {
        if (FFormState.Contains(TFormStateItem::fsVisible)) {
            FFormState.Exclude(TFormStateItem::fsVisible);
            DoHide();
            if (alive.expired()) return;
        }
        // A hidden form that never got a handle is not given one just to hide it.
        if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    }
    Perform(CM_SHOWINGCHANGED);
}

// Only the centring modes move the form. poDesigned and the default modes return at once; the
// default modes are left to the system through CW_USEDEFAULT in CreateParams.
void TCustomForm::ApplyPosition() {
    RECT area{};
    TMonitor *monitor = nullptr;
    TCustomForm *centre = nullptr;
    switch (FPosition) {
    case TPosition::poScreenCenter:
        switch (FDefaultMonitor) {
        case TDefaultMonitor::dmPrimary:
            monitor = Screen()->PrimaryMonitor();
            break;
        case TDefaultMonitor::dmMainForm:
            if (Application()->MainForm() && Application()->MainForm()->HandleAllocated())
                monitor = Screen()->MonitorFromWindow(Application()->MainForm()->Handle());
            break;
        case TDefaultMonitor::dmActiveForm:
            // The active form is used only when it is another form; a form being shown must not
            // centre on a monitor chosen from itself.
            if (Screen()->ActiveForm() && Screen()->ActiveForm() != this && Screen()->ActiveForm()->HandleAllocated())
                monitor = Screen()->MonitorFromWindow(Screen()->ActiveForm()->Handle());
            break;
        case TDefaultMonitor::dmDesktop:
            monitor = Screen()->MonitorFromRect(BoundsRect());
            break;
        }
        // Every monitor choice that finds nothing falls back to the primary monitor; with no
        // monitor at all, the form stays where it is.
        if (!monitor) monitor = Screen()->PrimaryMonitor();
        if (!monitor) return;
        area = monitor->WorkareaRect();
        break;
    case TPosition::poDesktopCenter:
        area = Screen()->DesktopRect();
        break;
    case TPosition::poOwnerFormCenter:
        // An owner that is not a form leaves centre null, and the form is then centred as for
        // poMainFormCenter.
        centre = dynamic_cast<TCustomForm *>(Owner());
        [[fallthrough]];
    case TPosition::poMainFormCenter:
        if (!centre) centre = Application()->MainForm();
        // A form that would centre on itself, or on a form that is missing or hidden, uses the
        // primary monitor's work area instead.
        if (centre == this || !centre || !centre->Visible()) {
            monitor = Screen()->PrimaryMonitor();
            if (!monitor) return;
            area = monitor->WorkareaRect();
        } else
            area = centre->BoundsRect();
        break;
    default:
        return;
    }
    // Only Left and Top change; the size set before stays as it is.
    const RECT r = KeptOnWorkArea(CenteredIn(area, Width(), Height()));
    SetBounds(r.left, r.top, Width(), Height());
}

RECT TCustomForm::KeptOnWorkArea(RECT r) {
    TMonitor *monitor = Screen()->MonitorFromRect(r);
    if (!monitor) return r;
    const RECT area = monitor->WorkareaRect();
    // Right and bottom first, so that a form larger than the work area keeps its caption
    // and its left edge on it.
    if (r.right > area.right) OffsetRect(&r, area.right - r.right, 0);
    if (r.bottom > area.bottom) OffsetRect(&r, 0, area.bottom - r.bottom);
    if (r.left < area.left) OffsetRect(&r, area.left - r.left, 0);
    if (r.top < area.top) OffsetRect(&r, 0, area.top - r.top);
    return r;
}

void TCustomForm::DoShow() {
    if (FOnShow) FOnShow(this);
}

void TCustomForm::DoHide() {
    if (FOnHide) FOnHide(this);
}

void TCustomForm::ScaleForCurrentDpi() {
    // Nothing changes for a form that is not Scaled or has no window, or when no monitor is found
    // for it.
    if (!FScaled || !HandleAllocated()) return;
    if (TMonitor *monitor = Screen()->MonitorFromWindow(Handle())) ScaleForPPI(monitor->PixelsPerInch());
}

// ---- Closing

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    // Closing is allowed unless the handler sets canClose to false.
    if (FOnCloseQuery) FOnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction &action) {
    if (FOnClose) FOnClose(this, action);
}

void TCustomForm::Close() {
    // A modal form only sets ModalResult here. The modal loop's Done then calls CloseModal, which
    // runs the close query.
    if (FFormState.Contains(TFormStateItem::fsModal)) {
        FModalResult = mrCancel;
        return;
    }
    auto alive = AliveToken();
    if (!CloseQuery() || alive.expired()) return;
    TCloseAction action = TCloseAction::caHide;
    DoClose(action);
    if (alive.expired() || action == TCloseAction::caNone) return;
    // For the main form, any action but caNone ends the application. For other forms, caFree goes
    // to the last branch and releases the form.
    if (Application()->MainForm() == this)
        Application()->Terminate();
    else if (action == TCloseAction::caHide)
        Hide();
    else if (action == TCloseAction::caMinimize)
        SetWindowState(TWindowState::wsMinimized);
    else
        Release();
}

// The form is freed when WndProc handles CM_RELEASE, so every message posted before it is handled
// first. The call to Handle() is made even for a form without a window.
void TCustomForm::Release() { PostMessageW(Handle(), CM_RELEASE, 0, 0); }

void TCustomForm::CloseModal() {
    auto alive = AliveToken();
    // A refused close query reaches the OnClose handlers as caNone, and they may still change it.
    // caNone resets ModalResult so the loop keeps running. caHide and caMinimize leave ModalResult
    // set, so the loop ends, and caFree also posts the release.
    TCloseAction action = CloseQuery() ? TCloseAction::caHide : TCloseAction::caNone;
    if (alive.expired()) return;
    DoClose(action);
    if (alive.expired()) return;
    if (action == TCloseAction::caNone)
        FModalResult = mrNone;
    else if (action == TCloseAction::caFree)
        Release();
}

TModalResult TCustomForm::ShowModal() {
    if (Visible() || !Enabled() || FFormState.Contains(TFormStateItem::fsModal))
        throw EInvalidOperation(kCannotMakeModal);
    // A control holding the mouse capture is told to cancel its mouse mode, so no window keeps the
    // mouse while the modal form runs.
    if (HWND capture = GetCapture()) SendMessageW(capture, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
    const HWND activeWindow = GetActiveWindow();
    FFormState.Include(TFormStateItem::fsModal);
    FModalResult = mrNone;
    Application()->ModalStarted();
    TModalResult result = mrNone;
    auto alive = AliveToken();
    obWithRollback(
        [&] {
            // The handle is made first so that TDisabledWindows can leave the form's own window
            // enabled. The object lives only inside this lambda, so its destructor enables the
            // other windows when the lambda leaves, before the Hide below.
            HandleNeeded();
            TDisabledWindows disabled(Handle());
            Show();
            TMessageLoopCall call;
            // Returning true ends the loop. This happens when the form is freed or has lost its
            // window, or once a set ModalResult survives CloseModal. For example, mrOk with an
            // OnCloseQuery that refuses resets ModalResult to mrNone, so the loop keeps running.
            // When the application terminates, an unset result becomes mrCancel.
            call.Done = [&] {
                if (alive.expired() || !HandleAllocated()) return true;
                if (Application()->Terminated() && FModalResult == mrNone) FModalResult = mrCancel;
                if (FModalResult == mrNone) return false;
                CloseModal();
                return alive.expired() || FModalResult != mrNone;
            };
            call.Idle = [] { return !Application()->Idle(); };
            RunMessageLoop(call);
            // A loop that ended without a result, such as when the window was lost, reports
            // mrCancel.
            if (!alive.expired()) result = FModalResult == mrNone ? mrCancel : FModalResult;
        },
        [&] {
            // The form's own state is touched only while it is alive; ModalFinished always runs.
            if (!alive.expired()) {
                FFormState.Exclude(TFormStateItem::fsModal);
                if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
            }
            Application()->ModalFinished();
        });
    // The disabled windows are enabled again (above) before the form hides, so that the
    // activation goes back to them and not to another program.
    if (activeWindow && IsWindow(activeWindow)) SetActiveWindow(activeWindow);
    if (!alive.expired()) {
        Hide();
        FFormState.Exclude(TFormStateItem::fsModal);
    }
    Application()->ModalFinished();
    return result;
}

// ---- Focus

void TCustomForm::SetActiveControl(TWinControl *control) {
    // nullptr is accepted and clears the active control. Any other control must be on this form
    // and able to take the focus.
    if (control && (control->ParentForm() != this || !control->CanFocus())) throw EInvalidOperation(kCannotFocusForm);
    FActiveControl = control;
    // While the form is inactive, the control is only remembered, and ActivateForm gives it the
    // focus when the form becomes active.
    if (FActive && control && HandleAllocated()) ::SetFocus(control->Handle());
}

void TCustomForm::FocusControl(TWinControl *control) {
    const bool wasActive = FActive;
    SetActiveControl(control);
    // An inactive form is activated through SetFocus, which then focuses the active control.
    if (!wasActive) SetFocus();
}

void TCustomForm::SetFocus() {
    if (!Visible() || !Enabled()) throw EInvalidOperation(kCannotFocusForm);
    if (Parent() || ParentWindow()) {
        TWinControl::SetFocus();
        return;
    }
    // A top-level form goes to the foreground and becomes active. Then its active control takes
    // the focus, or the form's own window does when that control cannot.
    SetForegroundWindow(Handle());
    SetActiveWindow(Handle());
    if (FActiveControl && FActiveControl->CanFocus())
        ::SetFocus(FActiveControl->Handle());
    else
        ::SetFocus(Handle());
}

bool TCustomForm::SetFocusedControl(TWinControl *control) {
    if (control == FFocusedControl) return true;
    auto alive = AliveToken();
    TWinControl *old = FFocusedControl;
    // The fields change before CM_EXIT, so the exit handlers already see the new control.
    FFocusedControl = control;
    FActiveControl = control;
    if (Screen()) Screen()->FocusedControl(control);
    if (old) old->Perform(CM_EXIT);
    if (alive.expired()) return false;
    // CM_ENTER is sent only when no exit handler has moved the focus elsewhere in the meantime.
    if (control && FFocusedControl == control) control->Perform(CM_ENTER);
    if (alive.expired()) return false;
    Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(control));
    return !alive.expired();
}

void TCustomForm::ControlRemoving(TControl *control) {
    // Only windowed controls can be the active or the focused control, so any other control is
    // ignored.
    auto *win = dynamic_cast<TWinControl *>(control);
    if (!win) return;
    if (FActiveControl && win->ContainsControl(FActiveControl)) FActiveControl = nullptr;
    if (FFocusedControl && win->ContainsControl(FFocusedControl)) {
        FFocusedControl = nullptr;
        if (Screen()) Screen()->FocusedControl(nullptr);
    }
}

void TCustomForm::Activate() {
    if (FOnActivate) FOnActivate(this);
}

void TCustomForm::Deactivate() {
    if (FOnDeactivate) FOnDeactivate(this);
}

void TCustomForm::ActivateForm(bool active) {
    // Repeated activation or deactivation is ignored. Deactivation only fires OnDeactivate.
    if (active == FActive) return;
    FActive = active;
    if (!active) {
        Deactivate();
        return;
    }
    FFormState.Include(TFormStateItem::fsActivated);
    if (Screen()) Screen()->FormActivated(this);
    auto alive = AliveToken();
    // When the remembered control cannot take the focus, FindNextControl chooses one; OnActivate
    // runs only after the focus has moved.
    if (!FActiveControl || !FActiveControl->CanFocus()) FActiveControl = FindNextControl(nullptr, true, true, false);
    if (FActiveControl) ::SetFocus(FActiveControl->Handle());
    if (alive.expired()) return;
    Activate();
}

// ---- Messages

void TCustomForm::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_CLOSE:
        // The window is not destroyed directly here; Close and the close action decide what
        // happens.
        Close();
        return;
    case WM_ACTIVATE: {
        // The system's activation runs first. Activating a minimized form does not call
        // ActivateForm, but deactivation always does.
        DefaultHandler(message);
        const bool active = LOWORD(message.WParam) != WA_INACTIVE;
        if (!active || !IsIconic(Handle())) ActivateForm(active);
        return;
    }
    case WM_SIZE:
        DefaultHandler(message);
        // The state follows changes made by the system, such as the caption buttons. Other WM_SIZE
        // kinds leave it as it is.
        if (message.WParam == SIZE_MAXIMIZED)
            FWindowState = TWindowState::wsMaximized;
        else if (message.WParam == SIZE_MINIMIZED)
            FWindowState = TWindowState::wsMinimized;
        else if (message.WParam == SIZE_RESTORED)
            FWindowState = TWindowState::wsNormal;
        return;
    case WM_DPICHANGED: {
        // The new DPI is in the low word of WParam, and LParam points to the rectangle the system
        // suggests. That rectangle is applied after scaling, so the final bounds are the system's.
        // The message is not passed on to the base class.
        const int32_t newDpi = LOWORD(message.WParam), oldDpi = CurrentPPI();
        if (newDpi != 0 && FScaled && newDpi != oldDpi) {
            auto alive = AliveToken();
            DoBeforeMonitorDpiChanged(oldDpi, newDpi);
            if (alive.expired()) return;
            ScaleForPPI(newDpi);
            SetBoundsRect(*reinterpret_cast<const RECT *>(message.LParam));
            DoAfterMonitorDpiChanged(oldDpi, newDpi);
        }
        message.Result = 0;
        return;
    }
    case WM_DISPLAYCHANGE:
        if (Screen()) Screen()->RefreshMonitors();
        break;
    case CM_DIALOGKEY:
        // A key with Alt held is not handled here; a negative GetKeyState means the key is down.
        if (GetKeyState(VK_MENU) >= 0) {
            switch (message.WParam) {
            case VK_TAB:
                if (GetKeyState(VK_CONTROL) >= 0) {
                    // Tab without Ctrl moves through the form's tab order, and Shift makes it go
                    // backward.
                    SelectNext(FActiveControl, GetKeyState(VK_SHIFT) >= 0, true);
                    message.Result = 1;
                    return;
                }
                break;
            case VK_LEFT:
            case VK_RIGHT:
            case VK_UP:
            case VK_DOWN:
                // An arrow key moves among the active control's siblings in its parent; Right and
                // Down move forward.
                if (FActiveControl && FActiveControl->Parent()) {
                    const bool forward = message.WParam == VK_RIGHT || message.WParam == VK_DOWN;
                    FActiveControl->Parent()->SelectNext(FActiveControl, forward, false);
                    message.Result = 1;
                    return;
                }
                break;
            default:
                break;
            }
        }
        break;
    case CM_RELEASE:
        FreeObject(this);
        return; // nothing of the form is touched after this
    default:
        break;
    }
    TWinControl::WndProc(message);
}

// ---- Scaling

void TCustomForm::ScaleForPPI(int32_t newPPI) { TWinControl::ScaleForPPI(newPPI); }

void TCustomForm::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    // A form inside another window scales as a normal child control.
    if (Parent() || ParentWindow()) {
        TWinControl::ChangeScale(m, d, isDpiChange);
        return;
    }
    // A top-level form keeps its place; its client area grows or shrinks with the scale.
    const int32_t clientWidth = ClientWidth(), clientHeight = ClientHeight();
    DisableAlign();
    // Alignment stays off until the new bounds are set, and the finally step turns it back on even
    // when scaling raises.
    obWithFinally(
        [&] {
            ScaleControls(m, d, isDpiChange);
            TControl::ChangeScale(m, d, isDpiChange); // margins, constraints, font
            SetBounds(Left(), Top(), Width() - clientWidth + MulDiv(clientWidth, m, d),
                      Height() - clientHeight + MulDiv(clientHeight, m, d));
        },
        [this] { EnableAlign(); });
}

void TCustomForm::DoBeforeMonitorDpiChanged(int32_t oldDpi, int32_t newDpi) {
    if (FOnBeforeMonitorDpiChanged) FOnBeforeMonitorDpiChanged(this, oldDpi, newDpi);
}

void TCustomForm::DoAfterMonitorDpiChanged(int32_t oldDpi, int32_t newDpi) {
    if (FOnAfterMonitorDpiChanged) FOnAfterMonitorDpiChanged(this, oldDpi, newDpi);
}
