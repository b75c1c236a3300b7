/*
 * Forms that follow the DPI, font and color schema of the application. They are built at the
 * design DPI and rescale through ScaleForPPI, which brackets the base scaling with
 * CM_SCALECHANGING and CM_SCALECHANGED to every windowed control and freezes redraw and alignment
 * in between. The end of that bracket runs even when a step raises, and stops when the form is
 * destroyed. DpiThatFits lowers a DPI until the form fits its monitor's work area; it serves
 * WM_DPICHANGED and application setting changes. While state is read, client sizes wait until
 * reading ends. A borderless, stay-on-top popup form takes its owner's DPI and font and places
 * itself at a rectangle or under a control. It closes on Escape, deactivation or a foreign cancel
 * mode. A DwmSetWindowAttribute wrapper can be replaced for tests.
 */
#include "ORB.UI.Forms.Base.h"

#include "ORB.Graphics.FontCache.h"
#include "ORB.ObjectLinks.h"
#include "ORB.Threading.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.Utils.Desktop.h"

#include "ApiLookup.h"
#include "Application.h"
#include "Finally.h"
#include "OSVersion.h"

#include <algorithm>
#include <vector>

namespace {

// Compared without case against the setting name of WM_SETTINGCHANGE.
const wchar_t kImmersiveColorSet[] = L"ImmersiveColorSet";
constexpr DWORD kCornerPreferenceAttribute = 33; // DWMWA_WINDOW_CORNER_PREFERENCE

struct TFormsSystem {
    // Either a test replacement, or the looked-up API when SetAttributeReplaced is false.
    TORBDwmSetWindowAttributeFunc SetAttribute = nullptr;
    bool SetAttributeReplaced = false;
};

TFormsSystem &FormsSystem() {
    static TFormsSystem system;
    return system;
}

// The form and every windowed control under it, parents before their children.
void CollectWinControls(TWinControl *control, std::vector<TWinControl *> &list) {
    // Depth first, each control before its children.
    list.push_back(control);
    for (int32_t i = 0; i < control->ControlCount(); ++i)
        if (auto *child = dynamic_cast<TWinControl *>(control->Controls(i))) CollectWinControls(child, list);
}

// CM_SCALECHANGED to the first count controls, from the last to the first; each hears it also
// when one after it raises (the last raise passes on).
void SendScaleChanged(const std::vector<TWinControl *> &controls, size_t count) {
    if (count == 0) return;
    // With three controls the order is controls[2], controls[1], controls[0], and each one is
    // reached even after a later one raised.
    obWithFinally([&] { controls[count - 1]->Perform(CM_SCALECHANGED); },
                  [&] { SendScaleChanged(controls, count - 1); });
}

} // namespace

// ---- Window manager services ----------------------------------------------------------------

TORBDwmSetWindowAttributeFunc obSetDwmSetWindowAttributeFunc(TORBDwmSetWindowAttributeFunc func) {
    TFormsSystem &system = FormsSystem();
    // Only a replacement is returned; the platform's cached pointer comes back as nil. Passing
    // nullptr clears the cache, so the next call looks the API up again.
    const TORBDwmSetWindowAttributeFunc previous = system.SetAttributeReplaced ? system.SetAttribute : nullptr;
    system.SetAttribute = func;
    system.SetAttributeReplaced = func != nullptr;
    return previous;
}

HRESULT obDwmSetWindowAttribute(HWND wnd, DWORD attribute, const void *value, DWORD size) {
    TFormsSystem &system = FormsSystem();
    // The lookup is lazy; a failed lookup leaves nil, which is retried on the next call and
    // answered with E_NOTIMPL.
    if (!system.SetAttributeReplaced && !system.SetAttribute)
        system.SetAttribute = obGetApi<TORBDwmSetWindowAttributeFunc>(L"dwmapi.dll", "DwmSetWindowAttribute");
    if (!system.SetAttribute) return E_NOTIMPL;
    return system.SetAttribute(wnd, attribute, value, size);
}

bool obSetWindowCorners(HWND wnd, DWORD preference) {
    if (!obOSVersion().IsWindows11OrLater()) return false;
    // Only an exact S_OK counts as success.
    return obDwmSetWindowAttribute(wnd, kCornerPreferenceAttribute, &preference, sizeof(preference)) == S_OK;
}

// ---- TORBBasicForm --------------------------------------------------------------------------

TORBBasicForm::TORBBasicForm(TComponent *owner) : TForm(owner) {
    // The font comes from the parent (the application's default font at the form's DPI).
    FParentFont = true;
    // Built at the design DPI whatever the screen's, as a form read from its stream is: the
    // lengths a form's code gives are 96-DPI lengths, and showing the form scales it to its
    // monitor (ScaleForCurrentDpi). Begun at a screen of 144 DPI, the form would take them
    // as 144-DPI lengths and never grow.
    TControl::ChangeScale(kDesignDpi, kDesignDpi, true);
}

void TORBBasicForm::AfterConstruction() {
    // Registered before the base construction, and the schema is applied only when the application
    // has one assigned.
    TORBApplication::RegisterListener(this);
    TForm::AfterConstruction();
    const TORBColorSchema schema = TORBApplication::GetColorSchema();
    if (schema.IsAssigned()) ApplyColorSchemaToComponents(schema);
    UpdateFont();
}

void TORBBasicForm::BeforeDestruction() {
    TORBApplication::UnregisterListener(this);
    TForm::BeforeDestruction();
}

void TORBBasicForm::Loaded() {
    TForm::Loaded();
    UpdateFont();
}

void TORBBasicForm::InitializeNewForm() {
    TForm::InitializeNewForm();
    SetVisible(false);
    // A form with its own font gets a height recomputed from its point size at the current PPI.
    if (!FParentFont) Font()->SetHeight(obFontPointsToHeight(Font()->Size(), CurrentPPI()));
}

void TORBBasicForm::ApplyColorSchemaToComponents(const TORBColorSchema &schema) {
    // Only components that implement IORBColorSchema are reached.
    for (int32_t i = 0; i < ComponentCount(); ++i)
        if (auto *target = dynamic_cast<IORBColorSchema *>(Components(i))) target->ApplyColorSchema(schema);
}

// ---- Client size read from the form's state

void TORBBasicForm::SetClientSize(int32_t width, int32_t height) {
    // A zero or negative side stays as it is, so a client size that was never read, pending 0,
    // changes nothing.
    if (width > 0) TForm::SetClientWidth(width);
    if (height > 0) TForm::SetClientHeight(height);
}

void TORBBasicForm::SetClientWidth(int32_t value) {
    // While reading, the width is held and applied by ReadState after all properties.
    if (ControlState().Contains(TControlStateItem::csReadingState))
        FPendingClientWidth = value;
    else
        TForm::SetClientWidth(value);
}

void TORBBasicForm::SetClientHeight(int32_t value) {
    if (ControlState().Contains(TControlStateItem::csReadingState))
        FPendingClientHeight = value;
    else
        TForm::SetClientHeight(value);
}

void TORBBasicForm::SetPixelsPerInch(int32_t value) {
    // Outside reading the DPI follows the monitor; a stored value only says what the form's
    // stored lengths were designed at.
    if (!ControlState().Contains(TControlStateItem::csReadingState) || value <= 0) return;
    // The qualified call goes past the form's own ChangeScale, which would turn the request into
    // ScaleForPPI.
    TControl::ChangeScale(value, value, true);
}

void TORBBasicForm::ReadState(const std::function<void()> &readProperties) {
    DisableAlign();
    FPendingClientWidth = 0;
    FPendingClientHeight = 0;
    TControlState state = ControlState();
    state.Include(TControlStateItem::csReadingState);
    SetControlState(state);
    obWithFinally(
        [&] {
            // Reading state is cleared before the pending size is applied, so SetClientWidth and
            // SetClientHeight pass it to the base form instead of holding it again. The size is
            // not applied when reading raises.
            obWithFinally(readProperties, [&] {
                TControlState s = ControlState();
                s.Exclude(TControlStateItem::csReadingState);
                SetControlState(s);
            });
            SetClientSize(FPendingClientWidth, FPendingClientHeight);
        },
        [&] { EnableAlign(); });
}

// ---- Font

void TORBBasicForm::UpdateFont() {
    // FUpdatingFont stops nesting when assigning the font sends font notifications back.
    if (!FParentFont || FUpdatingFont) return;
    FUpdatingFont = true;
    auto updated = obScopeExit([this] {
        FParentFont = true; // assigning the font cleared it
        FUpdatingFont = false;
    });
    // A top-level form converts the application's default font from the system DPI to its own PPI;
    // a child form copies its parent's font.
    if (!Parent()) {
        if (TFont *source = TORBApplication::GetDefaultFont())
            obAssignFontForDpi(Font(), source, CurrentPPI(), obGetSystemDpi());
    } else
        Font()->Assign(Parent()->Font());
}

void TORBBasicForm::DpiChanged() { UpdateFont(); }

// false lets CM_DIALOGKEY go on; derived forms can take keys here.
bool TORBBasicForm::DialogKey(TMessage &) { return false; }

// ---- Scaling

void TORBBasicForm::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    // Inside ScaleForPPI the base scaling runs. Otherwise the ratio becomes a target PPI: at 96
    // PPI, m 3 and d 2 ask for 144.
    if (FScalingPPI) {
        TForm::ChangeScale(m, d, isDpiChange);
        return;
    }
    ScaleForPPI(MulDiv(CurrentPPI(), m, d), nullptr);
}

void TORBBasicForm::ScaleForCurrentDpi() {
    DisableAlign();
    obWithFinally(
        [&] {
            // Only scaled top-level forms rescale, but CM_PARENTBIDIMODECHANGED is sent in every
            // case.
            if (Scaled() && !Parent()) ScaleForPPI(DpiThatFits(TORBApplication::GetTargetDPI(this)), nullptr);
            Perform(CM_PARENTBIDIMODECHANGED);
        },
        [&] { EnableAlign(); });
}

int32_t TORBBasicForm::DpiThatFits(int32_t dpi) {
    TMonitor *monitor =
        HandleAllocated() ? Screen()->MonitorFromWindow(Handle()) : Screen()->MonitorFromRect(BoundsRect());
    return monitor ? DpiThatFits(dpi, monitor->WorkareaRect()) : dpi;
}

int32_t TORBBasicForm::DpiThatFits(int32_t dpi, const RECT &workArea) {
    // Child forms, maximized forms and an empty work area take the DPI as it is.
    if (Parent() || WindowState() == TWindowState::wsMaximized || IsRectEmpty(&workArea)) return dpi;
    // Scaling keeps the frame the system draws and scales the client area (ScaleForPPI), and
    // the least size the form allows with it.
    const int32_t current = CurrentPPI();
    const RECT client = ClientRect();
    const int32_t frameWidth = Width() - client.right, frameHeight = Height() - client.bottom;
    const int32_t minWidth = Constraints()->MinWidth(), minHeight = Constraints()->MinHeight();
    const int32_t areaWidth = workArea.right - workArea.left, areaHeight = workArea.bottom - workArea.top;
    auto fits = [&](int32_t d) {
        const int32_t width = std::max(frameWidth + MulDiv(client.right, d, current), MulDiv(minWidth, d, current));
        const int32_t height = std::max(frameHeight + MulDiv(client.bottom, d, current), MulDiv(minHeight, d, current));
        return width <= areaWidth && height <= areaHeight;
    };
    while (dpi > kDesignDpi && !fits(dpi)) --dpi;
    return dpi;
}

void TORBBasicForm::ScaleForPPI(int32_t newPPI, const RECT *newBounds) {
    // Skipped when the PPI is unchanged, below the design DPI, or when scaling is already under
    // way.
    if (newPPI == CurrentPPI() || newPPI < kDesignDpi || FScalingPPI) return;
    FScalingPPI = true;
    auto alive = AliveToken();

    // Begin: the window stops drawing and every control hears that scaling starts. The end
    // undoes what the beginning got to, so a control that raises on the way leaves no frozen form.
    const bool stopRedraw = HandleAllocated() && IsWindowVisible(Handle()) && obOSVersion().Major >= 6;
    bool redrawStopped = false, alignDisabled = false;
    std::vector<TWinControl *> begun; // the controls that took CM_SCALECHANGING
    auto begin = [&] {
        if (stopRedraw) {
            SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
            redrawStopped = true;
        }
        std::vector<TWinControl *> controls;
        CollectWinControls(this, controls);
        begun.reserve(controls.size());
        for (TWinControl *control : controls) {
            control->Perform(CM_SCALECHANGING);
            // Added only after CM_SCALECHANGING returned, so a control that raised there never
            // gets CM_SCALECHANGED.
            begun.push_back(control);
        }
        DisableAlign();
        alignDisabled = true;
    };
    // Each step of the end runs also when one before it raises (the font's handlers, a resize
    // handler of a realigned control, a control's CM_SCALECHANGED): the form draws and aligns
    // again, every control that heard the start hears the end, and the raise passes on.
    auto dpiChanged = [&] {
        // Only when the beginning reached DisableAlign, which is the same condition as alignOn.
        if (alignDisabled) DpiChanged();
    };
    auto alignOn = [&] {
        if (!alignDisabled) return;
        EnableAlign();
        Realign();
    };
    auto redrawOn = [&] {
        if (redrawStopped) SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    };
    auto scaleChanged = [&] { SendScaleChanged(begun, begun.size()); };
    auto redraw = [&] {
        if (redrawStopped)
            RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    };
    auto end = [&] {
        // Order: DpiChanged, then alignment back on with a realign, then redraw on, then
        // CM_SCALECHANGED to the begun controls from last to first, and finally a full repaint.
        obWithFinally(dpiChanged, [&] {
            obWithFinally(alignOn, [&] { obWithFinally(redrawOn, [&] { obWithFinally(scaleChanged, redraw); }); });
        });
    };
    auto body = [&] {
        const int32_t oldPPI = CurrentPPI();
        const RECT oldBounds = BoundsRect();
        const RECT oldClient = ClientRect();
        // FParentFont is saved and put back, so the base scaling leaves the font link as it was.
        const bool parentFont = FParentFont;
        const bool scaled = Scaled();
        SetScaled(true);
        // Scaled is forced on for the base scaling and restored even when that raises.
        obWithFinally([&] { TForm::ScaleForPPI(newPPI); }, [&] { SetScaled(scaled); });
        FParentFont = parentFont;

        // Suggested bounds are taken as they are. A maximized form keeps its old bounds. Otherwise
        // the frame is kept and the client area scales: an 816-wide form with an 800 client area
        // going from 96 to 144 becomes 816 - 800 + 1200 = 1216.
        if (newBounds)
            SetBoundsRect(*newBounds);
        else if (WindowState() == TWindowState::wsMaximized)
            SetBoundsRect(oldBounds);
        else {
            const int32_t oldWidth = oldBounds.right - oldBounds.left, oldHeight = oldBounds.bottom - oldBounds.top;
            SetBounds(oldBounds.left, oldBounds.top,
                      oldWidth - oldClient.right + MulDiv(oldClient.right, newPPI, oldPPI),
                      oldHeight - oldClient.bottom + MulDiv(oldClient.bottom, newPPI, oldPPI));
        }
    };
    // The bracket ends also when scaling raises; the form may rescale again even when ending raises.
    obWithFinally(
        [&] {
            begin();
            body();
        },
        [&] {
            // A destroyed form runs no end. FScalingPPI is cleared even when ending raises.
            if (!alive.expired()) obWithFinally(end, [&] { FScalingPPI = false; });
        });
    if (alive.expired()) return;
    // Runs once more after FScalingPPI is cleared.
    DpiChanged();
}

void TORBBasicForm::ApplicationSettingsChanged(uint8_t changes) {
    // Only scaled forms follow a DPI change, but every form takes a new color schema.
    if ((changes & apcDpi) && Scaled()) ScaleForPPI(DpiThatFits(TORBApplication::GetTargetDPI(this)), nullptr);
    if (changes & apcColorSchema) ApplyColorSchemaToComponents(TORBApplication::GetColorSchema());
}

// ---- Messages

void TORBBasicForm::HandleDpiChangedMessage(TMessage &message) {
    // The low word of WParam is the new DPI and LParam the system's suggested rectangle; a Result
    // of 0 marks the message handled.
    const int32_t newDpi = LOWORD(message.WParam);
    message.Result = 0;
    if (newDpi == 0 || !Scaled() || ComponentState().Contains(TComponentStateItem::csLoading) || newDpi == CurrentPPI())
        return;
    const int32_t oldDpi = CurrentPPI();
    auto alive = AliveToken();
    const auto *suggested = reinterpret_cast<const RECT *>(message.LParam);
    DoBeforeMonitorDpiChanged(oldDpi, newDpi);
    if (alive.expired()) return;
    TMonitor *monitor = suggested ? Screen()->MonitorFromRect(*suggested) : nullptr;
    const int32_t fitting = monitor ? DpiThatFits(newDpi, monitor->WorkareaRect()) : newDpi;
    // A smaller fitting DPI needs a monitor, which needs a suggested rectangle, so suggested is
    // not nil in the else branch.
    if (fitting == newDpi) {
        ScaleForPPI(newDpi, suggested);
    } else {
        // Smaller than the system suggests: the form keeps the suggested place, on the work area.
        ScaleForPPI(fitting, nullptr);
        if (alive.expired()) return;
        const RECT r =
            KeptOnWorkArea(RECT{suggested->left, suggested->top, suggested->left + Width(), suggested->top + Height()});
        SetBounds(r.left, r.top, Width(), Height());
    }
    if (alive.expired()) return;
    DoAfterMonitorDpiChanged(oldDpi, newDpi);
}

void TORBBasicForm::HandleSettingChange(TMessage &message) {
    // The base form handles the message first; only the ImmersiveColorSet change refreshes the
    // application settings.
    TForm::WndProc(message);
    const auto *name = reinterpret_cast<const wchar_t *>(message.LParam);
    if (name && lstrcmpiW(name, kImmersiveColorSet) == 0) TORBApplication::UpdateSettings();
}

void TORBBasicForm::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_DPICHANGED:
        HandleDpiChangedMessage(message);
        return;
    case WM_SETTINGCHANGE:
        HandleSettingChange(message);
        return;
    case WM_SYSCOLORCHANGE:
        TForm::WndProc(message);
        TORBApplication::UpdateSettings();
        return;
    case WM_APPCOMMAND: {
        TForm::WndProc(message);
        // The form itself may be the application's window; it must not send to itself.
        const HWND appWindow = TORBApplication::GetMainWindow();
        // An unhandled command, Result 0, goes on to the application's window.
        if (message.Result == 0 && appWindow && (!HandleAllocated() || appWindow != Handle()))
            message.Result = SendMessageW(appWindow, WM_APPCOMMAND, message.WParam, message.LParam);
        return;
    }
    case CM_DIALOGKEY:
        if (DialogKey(message)) {
            message.Result = 1;
            return;
        }
        break;
    case CM_PARENTFONTCHANGED:
        // A nonzero WParam carries the parent's font in LParam; with zero, the font is taken again
        // through UpdateFont.
        if (message.WParam != 0) {
            if (FParentFont) {
                Font()->Assign(reinterpret_cast<const TFont *>(message.LParam));
                FParentFont = true;
            }
        } else
            UpdateFont();
        return;
    default:
        break;
    }
    // The library's shared control handling gets the message before the base form.
    if (TORBControls::WndProc(this, message)) return;
    TForm::WndProc(message);
}

// ---- TORBPopupWindow ------------------------------------------------------------------------

TORBPopupWindow::TORBPopupWindow(TComponent *owner) : TORBBasicForm(owner) {
    SetDoubleBuffered(true);
    SetVisible(false);
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetDefaultMonitor(TDefaultMonitor::dmDesktop);
    SetPosition(TPosition::poDesigned);
    SetFormStyle(TFormStyle::fsStayOnTop);
    // Unscaled, so WM_DPICHANGED and DPI setting changes pass it by; it takes its DPI from its
    // owner in TakeOwnerDpiAndFont instead.
    SetScaled(false);
}

void TORBPopupWindow::AfterConstruction() {
    TORBBasicForm::AfterConstruction();
    TakeOwnerDpiAndFont();
}

void TORBPopupWindow::BeforeDestruction() {
    // Drops queued calls such as the ClosePopup that WM_ACTIVATE queues.
    TORBMainThread::RemoveCallbacks(this);
    TORBObjectLinks::Release(this);
    TORBBasicForm::BeforeDestruction();
}

void TORBPopupWindow::TakeOwnerDpiAndFont() {
    const int32_t dpi = obGetCurrentDpi(Owner());
    // An owner without a DPI, 0 or less, leaves the scale alone.
    if (dpi > 0) ScaleForPPI(dpi, nullptr);
    if (auto *control = dynamic_cast<TControl *>(Owner())) {
        obAssignFontForDpi(Font(), control->Font(), CurrentPPI(), control->Font()->PixelsPerInch());
        // The owner's font is converted from its PPI to the popup's. The popup then keeps its own
        // font, so UpdateFont leaves it alone.
        FParentFont = false;
    }
}

void TORBPopupWindow::CreateParams(TCreateParams &params) {
    TORBBasicForm::CreateParams(params);
    params.WindowClass.style |= CS_HREDRAW | CS_VREDRAW | CS_DROPSHADOW;
    if (auto *control = dynamic_cast<TWinControl *>(Owner()))
        if (TCustomForm *form = control->ParentForm(); form && form != this) params.WndParent = form->Handle();
}

void TORBPopupWindow::DoPopup() {
    if (FOnPopup) FOnPopup(this);
}

void TORBPopupWindow::DoClosePopup() {
    if (FOnClosePopup) FOnClosePopup(this);
}

void TORBPopupWindow::Prepare() {
    if (TWinControl *active = ActiveControl()) active->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(this));
    TakeOwnerDpiAndFont();
    DoPopup();
    // An auto-sized popup needs its handle before AdjustSize.
    if (AutoSize()) HandleNeeded();
    AdjustSize();
}

void TORBPopupWindow::ApplySize(int32_t &width, int32_t &height) {
    const TSizeConstraints *limits = Constraints();
    // For example, with a minimum of 100 and a maximum of 300, a request of 50 gives 100 and one
    // of 400 gives 300. An auto-sized popup never shrinks below its current size, and a maximum of
    // 0 sets no limit.
    height = std::max(height, limits->MinHeight());
    width = std::max(width, limits->MinWidth());
    if (AutoSize()) {
        height = std::max(height, Height());
        width = std::max(width, Width());
    }
    if (limits->MaxHeight() > 0) height = std::min(height, limits->MaxHeight());
    if (limits->MaxWidth() > 0) width = std::min(width, limits->MaxWidth());
}

void TORBPopupWindow::Popup(const RECT &r) {
    Prepare();
    int32_t width = r.right - r.left, height = r.bottom - r.top;
    ApplySize(width, height);
    RECT bounds{r.left, r.top, r.left + width, r.top + height};
    obMonitorFitRect(bounds);
    ShowAt(bounds);
}

void TORBPopupWindow::PopupUnderControl(const RECT &controlRect, int32_t alignment) {
    Prepare();
    int32_t width = controlRect.right - controlRect.left, height = Height();
    ApplySize(width, height);
    const int32_t spare = controlRect.right - controlRect.left - width;
    int32_t left = controlRect.left;
    // With a control from 100 to 300 and a width of 150, the spare is 50: right alignment starts
    // at 150 and centered at 125.
    if (alignment == paRight)
        left += spare;
    else if (alignment == paCenter)
        left += spare / 2;
    RECT r{left, controlRect.bottom + 2, left + width, controlRect.bottom + 2 + height};
    const RECT area = obMonitorGetWorkArea(POINT{r.left, r.top});
    if (r.bottom > area.bottom) {
        // Flips above the control: with a control from top 30 to bottom 50, the bottom moves from
        // 52 + height to 28, 2 pixels above the control, then is clamped to the work area's top.
        OffsetRect(&r, 0, -(height + (controlRect.bottom - controlRect.top) + 4));
        if (r.top < area.top) OffsetRect(&r, 0, area.top - r.top);
    }
    if (r.left < area.left)
        OffsetRect(&r, area.left - r.left, 0);
    else if (r.right > area.right)
        OffsetRect(&r, area.right - r.right, 0);
    ShowAt(r);
}

void TORBPopupWindow::ShowAt(const RECT &r) {
    SetBoundsRect(r);
    FActivatedWindow = nullptr;
    if (TCustomForm *active = Screen()->ActiveForm(); active && active != this && active->HandleAllocated()) {
        FActivatedWindow = active->Handle();
        // The previously active form is remembered so that ClosePopup can send it WM_EXITMENULOOP.
        SendMessageW(FActivatedWindow, WM_ENTERMENULOOP, 0, 0);
    }
    SetVisible(true);
}

void TORBPopupWindow::ClosePopup() {
    if (!Visible()) return;
    auto alive = AliveToken();
    // Hide and the messages after it may destroy the popup, so each step checks that it is still
    // alive.
    Hide();
    if (alive.expired()) return;
    if (FActivatedWindow && IsWindow(FActivatedWindow)) SendMessageW(FActivatedWindow, WM_EXITMENULOOP, 0, 0);
    FActivatedWindow = nullptr;
    if (alive.expired()) return;
    DoClosePopup();
}

// True when the message is taken and must not go on.
bool TORBPopupWindow::HandleVisibleMessage(TMessage &message) {
    switch (message.Msg) {
    case CM_DIALOGKEY:
    case CM_CHILDKEY:
    case WM_KEYDOWN:
        if (message.WParam != VK_ESCAPE) return false;
        ClosePopup();
        // WParam is cleared so the Escape key goes no further.
        message.WParam = 0;
        message.Result = 1;
        return true;
    case CM_MOUSEWHEEL:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
        // Wheel and context-menu messages are swallowed while the popup shows.
        return true;
    case CM_CANCELMODE: {
        auto *sender = reinterpret_cast<TControl *>(message.LParam);
        // Cancel mode from the popup itself or from one of its controls keeps it open.
        if (sender != this && !(sender && ContainsControl(sender))) ClosePopup();
        return false;
    }
    case WM_ACTIVATE:
        if (LOWORD(message.WParam) != WA_INACTIVE) {
            // The window that lost the activation to the popup keeps an active caption.
            if (message.LParam) SendMessageW(reinterpret_cast<HWND>(message.LParam), WM_NCACTIVATE, TRUE, 0);
        } else if (!ComponentState().Contains(TComponentStateItem::csDestroying))
            // Queued: the activation moves on first. A popup that goes is not closed later:
            // its window is destroyed after its queued calls were dropped.
            TORBMainThread::RunAsyncProc([this] { ClosePopup(); }, this);
        return false;
    case WM_ACTIVATEAPP:
        ClosePopup();
        return false;
    default:
        return false;
    }
}

void TORBPopupWindow::WndProc(TMessage &message) {
    if (Visible()) {
        auto alive = AliveToken();
        if (HandleVisibleMessage(message) || alive.expired()) return;
        if (message.Msg == WM_GETDLGCODE) {
            TORBBasicForm::WndProc(message);
            // Asks for every key, so Escape and arrows reach the popup.
            message.Result = DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
            return;
        }
    }
    TORBBasicForm::WndProc(message);
}
