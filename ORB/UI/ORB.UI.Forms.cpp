/*
 * Implements the library's custom form on top of TORBBasicForm: a skinned background colour,
 * padding taken off the client area, a title bar that follows the application's dark mode,
 * stay-on-top that gives way while a modal dialog runs, placement kept in an ini section at design
 * DPI, and message hooks around its window procedure. The constructors run BeforeCreate;
 * AfterConstruction then raises the creation state to constructed, and colour updates wait for
 * that state. WndProc runs the pre-hooks, its own cases and the base, then stay-on-top and the
 * post-hooks, and stops once the form is freed. Before Windows 10, the first custom form installs
 * a thread mouse hook that sends the wheel to the control under the cursor. FinalizeORBUIForms
 * removes that hook together with the modal listener.
 */
#include "ORB.UI.Forms.h"

#include "ORB.UI.ImageList.h"
#include "ORB.Utils.Desktop.h"

#include "Application.h"
#include "Boundary.h"
#include "Finally.h"
#include "OSVersion.h"

#include <algorithm>

// Keys under the form's config section: the normal-position rectangle, with its size at
// kDesignDpi, and whether the form was maximized.
const wchar_t kORBFormWindowRect[] = L"WindowRect";
const wchar_t kORBFormWindowMaximized[] = L"WindowMaximized";

namespace {

constexpr DWORD kImmersiveDarkModeAttribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
// UpdateDarkTitleBar sets the attribute only on Windows 10 builds from this one on; older builds
// are left alone.
constexpr uint32_t kDarkTitleBarFirstBuild = 18985;
// Over a window of this class, the wheel goes down through the owner's windowed children rather
// than to the control found at the point.
const wchar_t kSynTrackCursorClass[] = L"SynTrackCursorWindowClass";

// The owner component of a dialog whose window is owned by ownerWnd.
TComponent *DialogOwner(HWND ownerWnd) {
    // Without an owner window, or with one that is no control, the application owns the dialog; a
    // control inside a form hands over its form.
    if (TWinControl *control = ownerWnd ? TWinControl::FindControl(ownerWnd) : nullptr) {
        if (TCustomForm *form = control->ParentForm()) return form;
        return control;
    }
    return Application();
}

// r moved (never resized) into area: left and top edges first, then right and bottom.
RECT FitInto(RECT r, const RECT &area) {
    // Example: r (-10,5,90,55) in area (0,0,800,600) moves right by 10 to (0,5,100,55). A
    // rectangle larger than the area keeps its right and bottom edges inside, because those steps
    // run last.
    if (r.left < area.left) OffsetRect(&r, area.left - r.left, 0);
    if (r.top < area.top) OffsetRect(&r, 0, area.top - r.top);
    if (r.right > area.right) OffsetRect(&r, area.right - r.right, 0);
    if (r.bottom > area.bottom) OffsetRect(&r, 0, area.bottom - r.bottom);
    return r;
}

// Edges are inclusive, so an equal rectangle counts as contained.
bool Contains(const RECT &outer, const RECT &inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// ---- Stay on top ----------------------------------------------------------------------------

struct TStayOnTopState {
    // Created lazily by EnsureModalListener once a form first needs to be topmost; Refreshing
    // blocks re-entry into Refresh.
    TOwned<TApplicationEvents> Events;
    bool Refreshing = false;
};

TStayOnTopState &StayOnTopState() {
    // Built on first use; FinalizeORBUIForms releases its events object.
    static TStayOnTopState state;
    return state;
}

void EnsureModalListener() {
    TStayOnTopState &state = StayOnTopState();
    // Made at most once, and only while an application object exists. Modal begin and end both
    // refresh, so forms made topmost through IsStayOnTop lose it while a modal dialog runs and
    // regain it afterwards.
    if (state.Events || !Application()) return;
    state.Events = New<TApplicationEvents>(nullptr);
    state.Events->SetOnModalBegin([](TObject *) { TORBStayOnTopHelper::Refresh(); });
    state.Events->SetOnModalEnd([](TObject *) { TORBStayOnTopHelper::Refresh(); });
}

// ---- Wheel routing before Windows 10 --------------------------------------------------------

HHOOK gWheelHook = nullptr;

// GetKeyState is negative while a key is down. The MK_ flags are built here because the hook's
// structure does not carry them.
WPARAM WheelKeyFlags() {
    WPARAM flags = 0;
    if (GetKeyState(VK_SHIFT) < 0) flags |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) flags |= MK_CONTROL;
    if (GetKeyState(VK_LBUTTON) < 0) flags |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) flags |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) flags |= MK_MBUTTON;
    return flags;
}

// The enabled control at a screen point: the windowed control of the window there, or its
// graphic child under the point.
TControl *ControlAtScreenPoint(POINT p) {
    // A window that belongs to no control gives null. A graphic child at the point comes first;
    // otherwise the windowed control counts only when enabled.
    TWinControl *control = TWinControl::FindControl(WindowFromPoint(p));
    if (!control) return nullptr;
    if (TControl *child = control->ControlAtPos(control->ScreenToClient(p), false)) return child;
    return control->Enabled() ? control : nullptr;
}

// From control down through its windowed children under the point.
TControl *DescendAtScreenPoint(TWinControl *control, POINT p) {
    // Keeps descending while the child at the point is windowed. A graphic child, or no child at
    // all, stops the walk at its parent.
    for (;;) {
        TControl *child = control->ControlAtPos(control->ScreenToClient(p), false, true);
        auto *win = dynamic_cast<TWinControl *>(child);
        if (!win) return control;
        control = win;
    }
}

// Sends the wheel to the control under the mouse instead of the focused one. True: eaten.
bool RouteWheel(const MOUSEHOOKSTRUCTEX &info, bool &passUnchanged) {
    TWinControl *owner = TWinControl::FindControl(info.hwnd);
    // A window that is no control sets passUnchanged, so the hook returns 0 without calling the
    // next hook.
    if (!owner) {
        passUnchanged = true;
        return false;
    }
    POINT p = info.pt;
    // A point of (-1,-1) is replaced by the cursor's position.
    if (p.x == -1 && p.y == -1) p = obMouseCursorGetPos();
    wchar_t className[64] = {};
    GetClassNameW(WindowFromPoint(p), className, 64);
    TControl *target =
        lstrcmpW(className, kSynTrackCursorClass) == 0 ? DescendAtScreenPoint(owner, p) : ControlAtScreenPoint(p);
    // When the control under the point is the window that gets the message anyway, false lets the
    // message go on through CallNextHookEx.
    if (!target || target == owner) return false;
    // The wheel delta sits in the high word of mouseData. A reply of 1 to CM_MOUSEWHEEL means
    // handled, and the hook then eats the message.
    const WPARAM wp = MAKEWPARAM(WheelKeyFlags(), HIWORD(info.mouseData));
    return target->Perform(CM_MOUSEWHEEL, wp, MAKELPARAM(p.x, p.y)) == 1;
}

LRESULT CALLBACK WheelHookProc(int code, WPARAM wParam, LPARAM lParam) noexcept {
    // Only wheel messages are looked at, and only when the mouse reports a wheel.
    if (code == HC_ACTION && (wParam == WM_MOUSEWHEEL || wParam == WM_MOUSEHWHEEL) && Mouse() &&
        Mouse()->WheelPresent()) {
        bool eaten = false, passUnchanged = false;
        obRouteExceptions(
            [&] { eaten = RouteWheel(*reinterpret_cast<const MOUSEHOOKSTRUCTEX *>(lParam), passUnchanged); });
        // Returning 1 keeps the message from its window; returning 0 passes it without calling the
        // next hook.
        if (eaten) return 1;
        if (passUnchanged) return 0;
    }
    return CallNextHookEx(gWheelHook, code, wParam, lParam);
}

void InstallWheelHook() {
    // Installed once per process, for the calling thread only, and only when the OS major version
    // is below 10.
    if (gWheelHook || obOSVersion().Major >= 10) return;
    gWheelHook = SetWindowsHookExW(WH_MOUSE, &WheelHookProc, nullptr, GetCurrentThreadId());
}

} // namespace

// ---- TORBStyleForm --------------------------------------------------------------------------

void TORBStyleForm::InitializeResources() {
    ColorBorder1()->InitializeLink(L"Form.Colors.Border", false);
    ColorBorder2()->InitializeLink(L"Form.Colors.BorderInactive", false);
    ColorContent()->InitializeLink(L"Form.Colors.Background");
    ColorCaption()->InitializeLink(L"Form.Colors.CaptionText");
    ColorCaptionInactive()->InitializeLink(L"Form.Colors.CaptionTextInactive");
    ColorText()->InitializeLink(L"Form.Colors.Text");
    Glyphs()->Initialize(L"Form.Textures.Glyphs");
}

// ---- TORBStayOnTopHelper --------------------------------------------------------------------

void TORBStayOnTopHelper::Refresh() {
    TStayOnTopState &state = StayOnTopState();
    // SetWindowPos below leads to WM_WINDOWPOSCHANGED, whose WndProc path calls Refresh again; the
    // flag stops that recursion. The finally clears it even when a step raises.
    if (state.Refreshing || !Screen()) return;
    state.Refreshing = true;
    obWithFinally(
        [&] {
            // While any modal level is up, only fsStayOnTop forms stay topmost; forms kept on top
            // through IsStayOnTop lose it until the modal loop ends.
            const bool modal = Application() && Application()->ModalLevel() != 0;
            for (int32_t i = Screen()->FormCount() - 1; i >= 0; --i) {
                if (i >= Screen()->FormCount()) continue; // a form went while another moved
                auto *form = dynamic_cast<TORBCustomForm *>(Screen()->Forms(i));
                // Hidden forms and forms without a handle are skipped; WndProc refreshes again
                // once they show or move while visible.
                if (!form || !form->HandleAllocated() || !IsWindowVisible(form->Handle())) continue;
                const bool wanted = form->FormStyle() == TFormStyle::fsStayOnTop || (!modal && form->IsStayOnTop());
                const bool topmost = (GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                // Forms already in the wanted state cost no window calls.
                if (wanted == topmost) continue;
                if (wanted) EnsureModalListener();
                SetWindowPos(form->Handle(), wanted ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                             SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            }
        },
        [&] { state.Refreshing = false; });
}

// ---- TORBCustomForm: construction -----------------------------------------------------------

TORBCustomForm::TORBCustomForm(TComponent *owner) : TORBBasicForm(owner) { BeforeCreate(); }

TORBCustomForm::TORBCustomForm(TORBDialogOwner ownerWnd)
    : TORBBasicForm(DialogOwner(ownerWnd.Window)), FOwnerWindow(ownerWnd.Window) {
    BeforeCreate();
}

TORBCustomForm::~TORBCustomForm() = default;

void TORBCustomForm::BeforeCreate() {
    // Stays kCreating until AfterConstruction ends; IsConstructed gates UpdateColors in
    // DpiChanged, ResourceChanged and CM_FONTCHANGED.
    FCreationState = kCreating;
    FPadding = New<TORBPadding>(0);
    // AdjustClientRect subtracts the padding, so each change realigns the children.
    FPadding->SetOnChanged([this](TObject *) { Realign(); });
    FStyle = New<TORBStyleForm>(this);
}

void TORBCustomForm::AfterCreate() {
    SetDoubleBuffered(true);
    InstallWheelHook();
}

void TORBCustomForm::AfterConstruction() {
    // Double buffering and the wheel hook come first, then the base registration, and only then
    // the constructed state, colours and image lists.
    AfterCreate();
    TORBBasicForm::AfterConstruction();
    FCreationState = kConstructed;
    UpdateColors();
    UpdateImageLists();
}

void TORBCustomForm::BeforeDestruction() {
    TORBBasicForm::BeforeDestruction();
    // The hook lists go after the base teardown; a walk in progress runs on its own copy.
    FPreHooks.reset();
    FPostHooks.reset();
}

// ---- Appearance

void TORBCustomForm::UpdateColors() {
    if (!FStyle) return;
    // A skin without the colour leaves the platform's face colour rather than black.
    const TAlphaColor content = FStyle->ColorContent()->GetValue();
    const bool empty = content == TAlphaColor::Default || content == TAlphaColor::None;
    SetColor(empty ? clBtnFace : obAlphaColorToColor(content));
}

void TORBCustomForm::UpdateImageLists() { TORBImageListReplacer::Execute(CurrentPPI(), this); }

void TORBCustomForm::DpiChanged() {
    TORBBasicForm::DpiChanged();
    // The style's target DPI follows the form's new DPI.
    if (FStyle) FStyle->SetTargetDPI(CurrentPPI());
    if (IsConstructed()) UpdateColors();
    UpdateImageLists();
}

TObject *TORBCustomForm::GetResource(const std::wstring &id, TORBResourceClass resourceClass, TObject *sender) {
    return TORBRootResourceCollection::GetResource(id, resourceClass, sender);
}

void TORBCustomForm::ResourceChanged(TObject *, TORBResource *) {
    if (IsConstructed()) UpdateColors();
}

void TORBCustomForm::ApplicationSettingsChanged(uint8_t changes) {
    TORBBasicForm::ApplicationSettingsChanged(changes);
    // A dark-mode change recolours the title bar and swaps the image lists.
    if (changes & apcAppsDarkMode) {
        UpdateDarkTitleBar();
        UpdateImageLists();
    }
}

void TORBCustomForm::UpdateDarkTitleBar() {
    const TOSVersion &version = obOSVersion();
    // Without a handle nothing happens here; CreateHandle calls this again once the window exists.
    if (version.Major < 10 || version.Build < kDarkTitleBarFirstBuild || !HandleAllocated()) return;
    const BOOL dark = TORBApplication::IsDarkMode() ? TRUE : FALSE;
    obDwmSetWindowAttribute(Handle(), kImmersiveDarkModeAttribute, &dark, sizeof(dark));
    // The frame repaints in the new colours only when the window changes size.
    RECT r{};
    GetWindowRect(Handle(), &r);
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    // Example: an 800×600 window goes to 801×600 and back to 800×600. Neither step moves it,
    // reorders it or activates it.
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left + 1, r.bottom - r.top, flags);
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top, flags);
}

void TORBCustomForm::AdjustClientRect(RECT &rect) {
    TORBBasicForm::AdjustClientRect(rect);
    if (!FPadding) return;
    // The padding is scaled to the current DPI and taken off each side of the client rectangle.
    const RECT padding = FPadding->GetScaledRect(CurrentPPI());
    rect.left += padding.left;
    rect.top += padding.top;
    rect.right -= padding.right;
    rect.bottom -= padding.bottom;
}

// ---- The window

void TORBCustomForm::CreateParams(TCreateParams &params) {
    TORBBasicForm::CreateParams(params);
    // Child forms and forms placed in another window keep the base parameters.
    if (Parent() || ParentWindow()) return;
    if (FShowInTaskBar == TShowInTaskbar::stAlways) params.ExStyle |= WS_EX_APPWINDOW;
    TCustomForm *mainForm = Application() ? Application()->MainForm() : nullptr;
    // A top-level form is owned by the main form's window when that has a handle; the dialog owner
    // window, set last, wins over it.
    if (mainForm && mainForm != this && mainForm->HandleAllocated()) params.WndParent = mainForm->Handle();
    if (FOwnerWindow) params.WndParent = FOwnerWindow;
}

void TORBCustomForm::CreateHandle() {
    TORBBasicForm::CreateHandle();
    UpdateDarkTitleBar();
}

void TORBCustomForm::SetShowInTaskBar(TShowInTaskbar value) {
    if (value == FShowInTaskBar) return;
    FShowInTaskBar = value;
    // Without a handle the value is only remembered; CreateParams applies it when the window is
    // made.
    if (!HandleAllocated()) return;
    LONG exStyle = GetWindowLongW(Handle(), GWL_EXSTYLE);
    if (value == TShowInTaskbar::stAlways)
        exStyle |= WS_EX_APPWINDOW;
    else
        exStyle &= ~WS_EX_APPWINDOW;
    SetWindowLongW(Handle(), GWL_EXSTYLE, exStyle);
}

void TORBCustomForm::SetStayOnTop(bool value) {
    if (value == FStayOnTop) return;
    FStayOnTop = value;
    TORBStayOnTopHelper::Refresh();
    StayOnTopChanged();
}

bool TORBCustomForm::IsStayOnTop() {
    if (FStayOnTop) return true;
    if (!HandleAllocated()) return false;
    const HWND ownerWnd = GetWindow(Handle(), GW_OWNER);
    // Stay-on-top passes down the owner chain: a form owned by a stay-on-top ORB form counts as
    // one, owner after owner.
    auto *owner = ownerWnd ? dynamic_cast<TORBCustomForm *>(TWinControl::FromHandle(ownerWnd)) : nullptr;
    return owner && owner != this && owner->IsStayOnTop();
}

void TORBCustomForm::ShowAndActivate() {
    if (TORBApplication::IsMinimized()) Hide();
    Show();
    SetForegroundWindow(Handle());
    SetFocus();
}

void TORBCustomForm::MakeFullyVisible() {
    const RECT bounds = BoundsRect();
    // The monitor is chosen by the bounds' centre. Example: bounds (1700,100,2100,500) in work
    // area (0,0,1920,1040) move left by 180 to (1520,100,1920,500). An empty work area leaves the
    // form as it is.
    const POINT centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
    const RECT area = obMonitorGetWorkArea(centre);
    if (area.right <= area.left) return;
    const RECT fitted = FitInto(bounds, area);
    if (!EqualRect(&fitted, &bounds)) SetBoundsRect(fitted);
}

// ---- Keys

bool TORBCustomForm::CanCloseOnEscape() { return false; }

bool TORBCustomForm::DialogKey(TMessage &message) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    const bool modal = FormState().Contains(TFormStateItem::fsModal);
    switch (message.WParam) {
    case VK_RETURN:
        // Only Ctrl+Enter, without Shift or Alt, in a modal form gives mrOk.
        if (!(ctrl && !shift && !alt) || !modal) return false;
        SetModalResult(mrOk);
        return true;
    case VK_ESCAPE:
        // Plain Esc cancels a modal form. A modeless form closes only when CanCloseOnEscape allows
        // it, which this class does not.
        if (shift || ctrl || alt) return false;
        if (modal) {
            SetModalResult(mrCancel);
            return true;
        }
        if (!CanCloseOnEscape()) return false;
        Close();
        return true;
    default:
        return false;
    }
}

// ---- Placement

bool TORBCustomForm::IsResizable() const {
    return BorderStyle() == TFormBorderStyle::bsSizeable || BorderStyle() == TFormBorderStyle::bsSizeToolWin;
}

std::wstring TORBCustomForm::GetConfigSection() { return Name(); }

void TORBCustomForm::LoadPosition(TORBIniFile *config) {
    const std::wstring section = GetConfigSection();
    // While the level is above 0, WndProc drops CM_RECREATEWND; the finally lowers the level again
    // even when reading raises.
    ++FPlacementLoadLevel;
    obWithFinally(
        [&] {
            if (config->ExistsKey(section, kORBFormWindowRect)) {
                const RECT stored = config->ReadRect(section, kORBFormWindowRect);
                int32_t width = Width(), height = Height();
                if (IsResizable()) {
                    // Stored sizes are at kDesignDpi: a stored width of 800 becomes 1600 at twice
                    // that DPI. Fixed-size forms keep their own size and take only the position.
                    width = MulDiv(stored.right - stored.left, CurrentPPI(), kDesignDpi);
                    height = MulDiv(stored.bottom - stored.top, CurrentPPI(), kDesignDpi);
                }
                WINDOWPLACEMENT placement{};
                placement.length = sizeof(placement);
                GetWindowPlacement(Handle(), &placement);
                // A hidden window gets SW_HIDE so that setting the placement does not show it.
                if (!IsWindowVisible(Handle())) placement.showCmd = SW_HIDE;
                placement.rcNormalPosition = RECT{stored.left, stored.top, stored.left + width, stored.top + height};
                SetWindowPlacement(Handle(), &placement);
                SetPosition(TPosition::poDesigned);
                SetDefaultMonitor(TDefaultMonitor::dmDesktop);
                const RECT bounds = BoundsRect();
                const POINT centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
                // A form not wholly on the monitor under its centre is moved into that monitor's
                // work area.
                if (!Contains(obMonitorGetBounds(centre), bounds)) MakeFullyVisible();
            }
            // Only a resizable form is restored maximized.
            if (IsResizable() && config->ReadBool(section, kORBFormWindowMaximized, false))
                SetWindowState(TWindowState::wsMaximized);
        },
        [&] { --FPlacementLoadLevel; });
}

void TORBCustomForm::SavePosition(TORBIniFile *config) {
    if (!HandleAllocated()) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(Handle(), &placement)) return;
    RECT r = placement.rcNormalPosition;
    // The reverse of LoadPosition: a width of 1600 at twice kDesignDpi is stored as 800. Left and
    // top stay in screen pixels.
    r.right = r.left + MulDiv(r.right - r.left, kDesignDpi, CurrentPPI());
    r.bottom = r.top + MulDiv(r.bottom - r.top, kDesignDpi, CurrentPPI());
    bool maximized = false;
    // A minimized form records whether it would restore to maximized.
    if (WindowState() == TWindowState::wsMaximized)
        maximized = true;
    else if (WindowState() == TWindowState::wsMinimized)
        maximized = (placement.flags & WPF_RESTORETOMAXIMIZED) != 0;
    const std::wstring section = GetConfigSection();
    config->WriteBool(section, kORBFormWindowMaximized, maximized);
    config->WriteRect(section, kORBFormWindowRect, r);
}

// ---- Message hooks

int32_t TORBCustomForm::AddHook(std::unique_ptr<THookList> &hooks, TORBMessageHook hook) {
    // The list is made on the first hook. Ids come from one counter shared by both lists, so
    // RemoveHook finds an id in either.
    if (!hooks) hooks = std::make_unique<THookList>();
    hooks->push_back({++FLastHookId, std::move(hook)});
    return FLastHookId;
}

int32_t TORBCustomForm::AddPreHook(TORBMessageHook hook) { return AddHook(FPreHooks, std::move(hook)); }
int32_t TORBCustomForm::AddPostHook(TORBMessageHook hook) { return AddHook(FPostHooks, std::move(hook)); }

void TORBCustomForm::RemoveHook(int32_t id) {
    // An unknown id changes nothing.
    for (auto *hooks : {FPreHooks.get(), FPostHooks.get()})
        if (hooks) std::erase_if(*hooks, [id](const THookEntry &entry) { return entry.Id == id; });
}

bool TORBCustomForm::RunHooks(const std::unique_ptr<THookList> &hooks, TMessage &message) {
    if (!hooks || hooks->empty()) return false;
    // A hook may add or remove hooks, or free the form: the walk goes over a copy.
    const THookList copy = *hooks;
    auto alive = AliveToken();
    // The newest hook runs first. The first one that returns true ends the walk, and a form freed
    // by a hook also counts as handled.
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (it->Hook(message)) return true;
        if (alive.expired()) return true;
    }
    return false;
}

void TORBCustomForm::WndProc(TMessage &message) {
    // Taken first, so every later step can see whether a hook or handler freed the form.
    auto alive = AliveToken();
    if (RunHooks(FPreHooks, message)) return;
    switch (message.Msg) {
    case CM_RECREATEWND:
        // Window recreation is dropped while LoadPosition runs.
        if (FPlacementLoadLevel > 0) return;
        break;
    case CM_FONTCHANGED:
        if (IsConstructed()) UpdateColors();
        break;
    case WM_ENTERMENULOOP:
        // Counts nested menu loops; the count never drops below zero.
        ++FMenuLoopCount;
        break;
    case WM_EXITMENULOOP:
        if (FMenuLoopCount > 0) --FMenuLoopCount;
        break;
    case WM_NCACTIVATE:
        // A menu of the form is open: the caption stays active.
        if (FMenuLoopCount > 0 && message.WParam == 0) message.WParam = static_cast<WPARAM>(-1);
        break;
    default:
        break;
    }
    const UINT msg = message.Msg;
    TORBBasicForm::WndProc(message);
    // CM_RELEASE frees the form, so nothing may run after it.
    if (alive.expired() || msg == CM_RELEASE) return;
    // A form centred on the main or owner form may land partly off its monitor; this pulls it into
    // the work area.
    if (msg == CM_SHOWINGCHANGED && Visible() &&
        (Position() == TPosition::poMainFormCenter || Position() == TPosition::poOwnerFormCenter))
        MakeFullyVisible();
    // Each show or move of a visible form refreshes stay-on-top for all forms.
    if ((msg == WM_SHOWWINDOW || msg == WM_WINDOWPOSCHANGED) && Visible()) TORBStayOnTopHelper::Refresh();
    if (alive.expired()) return;
    // Post-hooks see the message after the base has handled it; their result is ignored.
    RunHooks(FPostHooks, message);
}

// ---- Unit start-up and shut-down ------------------------------------------------------------

void FinalizeORBUIForms() {
    // Clearing gWheelHook lets a later InstallWheelHook install a new hook.
    StayOnTopState().Events.reset();
    if (gWheelHook) UnhookWindowsHookEx(gWheelHook);
    gWheelHook = nullptr;
}
