// Forms.h — top-level windows and the screen they stand on.
//
//   TCustomForm  a top-level control window built in code: shown, hidden, closed (with the
//                close query and close events) or run modally (ShowModal runs the shared
//                message loop with the thread's other windows disabled until ModalResult is
//                set); border style and icons, position modes, stay-on-top, window state,
//                the active control and DPI scaling.
//   TScreen      the forms, the active form and control, the cursor and the cursor table,
//                the monitors (bounds, work area, DPI) through a provider that tests replace.
//   TMouse       the pointer's position, capture, drag threshold and wheel settings.
#pragma once

#include "Controls.h"

#include <functional>
#include <vector>

enum class TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TBorderIcon : uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum class TPosition : uint8_t {
    poDesigned,        // where Left and Top say
    poDefault,         // where the system puts a new window, at the size it chooses
    poDefaultPosOnly,  // where the system puts it, at our size
    poDefaultSizeOnly, // at our place, at the size the system chooses
    poScreenCenter,    // centred on the monitor DefaultMonitor names
    poDesktopCenter,   // centred on the whole desktop
    poMainFormCenter,  // centred on the main form (on the screen without one)
    poOwnerFormCenter, // centred on the owning form (else as poMainFormCenter)
};
enum class TDefaultMonitor : uint8_t { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };
enum class TFormStyle : uint8_t { fsNormal, fsStayOnTop };
enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum class TFormStateItem : uint8_t { fsCreating, fsVisible, fsShowing, fsModal, fsActivated };
using TFormState = TSet<TFormStateItem>;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = IDOK;
constexpr TModalResult mrCancel = IDCANCEL;
constexpr TModalResult mrAbort = IDABORT;
constexpr TModalResult mrRetry = IDRETRY;
constexpr TModalResult mrIgnore = IDIGNORE;
constexpr TModalResult mrYes = IDYES;
constexpr TModalResult mrNo = IDNO;
constexpr TModalResult mrClose = IDCLOSE;

using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;
using TCloseQueryEvent = std::function<void(TObject *sender, bool &canClose)>;
using TMonitorDpiChangedEvent = std::function<void(TObject *sender, int32_t oldDpi, int32_t newDpi)>;

class TCustomForm : public TWinControl {
public:
    // A hidden form, listed by the screen.
    explicit TCustomForm(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Showing and closing
    void Show();  // Visible, and brought to the front
    void Close(); // modal: ModalResult := mrCancel; otherwise close query, OnClose, then the action
    // Shows the form modally and returns its ModalResult once the close query lets it close.
    // Raises EInvalidOperation "Cannot make a visible window modal" for a visible or disabled
    // form or one that is already modal.
    virtual TModalResult ShowModal();
    // Frees the form once the messages now waiting are handled (safe from its own handlers).
    void Release();
    virtual bool CloseQuery();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult value) { FModalResult = value; }
    TFormState FormState() const { return FFormState; }

    // ---- Appearance
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons value);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value) { FPosition = value; }
    TDefaultMonitor DefaultMonitor() const { return FDefaultMonitor; }
    void SetDefaultMonitor(TDefaultMonitor value) { FDefaultMonitor = value; }
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle value);
    TWindowState WindowState() const { return FWindowState; }
    void SetWindowState(TWindowState value);

    // ---- Focus
    TWinControl *ActiveControl() const { return FActiveControl; }
    // Raises EInvalidOperation "Cannot focus a disabled or invisible window" for a control
    // that cannot take the focus or is not on this form.
    void SetActiveControl(TWinControl *control);
    void FocusControl(TWinControl *control);
    void SetFocus() override;
    bool Active() const { return FActive; }
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value) { FKeyPreview = value; }
    // Told by a control that it got the focus: the active control follows, with CM_EXIT,
    // CM_ENTER and CM_FOCUSCHANGED. False when a handler freed the form.
    bool SetFocusedControl(TWinControl *control);
    // Told that control leaves the form: the active control must not be it or inside it.
    void ControlRemoving(TControl *control);

    // ---- Scaling
    bool Scaled() const { return FScaled; }
    void SetScaled(bool value) { FScaled = value; }
    int32_t PixelsPerInch() const { return CurrentPPI(); }
    void ScaleForPPI(int32_t newPPI) override;
    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;
    RECT GetClientRect() override;

    const TNotifyEvent &OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }
    const TNotifyEvent &OnHide() const { return FOnHide; }
    void SetOnHide(TNotifyEvent handler) { FOnHide = std::move(handler); }
    const TNotifyEvent &OnActivate() const { return FOnActivate; }
    void SetOnActivate(TNotifyEvent handler) { FOnActivate = std::move(handler); }
    const TNotifyEvent &OnDeactivate() const { return FOnDeactivate; }
    void SetOnDeactivate(TNotifyEvent handler) { FOnDeactivate = std::move(handler); }
    const TCloseEvent &OnClose() const { return FOnClose; }
    void SetOnClose(TCloseEvent handler) { FOnClose = std::move(handler); }
    const TCloseQueryEvent &OnCloseQuery() const { return FOnCloseQuery; }
    void SetOnCloseQuery(TCloseQueryEvent handler) { FOnCloseQuery = std::move(handler); }
    const TMonitorDpiChangedEvent &OnBeforeMonitorDpiChanged() const { return FOnBeforeMonitorDpiChanged; }
    void SetOnBeforeMonitorDpiChanged(TMonitorDpiChangedEvent handler) {
        FOnBeforeMonitorDpiChanged = std::move(handler);
    }
    const TMonitorDpiChangedEvent &OnAfterMonitorDpiChanged() const { return FOnAfterMonitorDpiChanged; }
    void SetOnAfterMonitorDpiChanged(TMonitorDpiChangedEvent handler) {
        FOnAfterMonitorDpiChanged = std::move(handler);
    }

protected:
    ~TCustomForm() override;
    void CreateParams(TCreateParams &params) override;
    void WndProc(TMessage &message) override;
    void UpdateShowing() override;
    // Called once when the form is made, before anyone else sees it.
    virtual void InitializeNewForm();
    // After OnShow: the form takes the DPI of the monitor it shows on (when Scaled).
    virtual void ScaleForCurrentDpi();
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction &action);
    virtual void Activate();
    virtual void Deactivate();
    virtual void DoBeforeMonitorDpiChanged(int32_t oldDpi, int32_t newDpi);
    virtual void DoAfterMonitorDpiChanged(int32_t oldDpi, int32_t newDpi);
    // Moves the form to where Position says (as it shows, before and after it takes its
    // monitor's DPI); a centred form is kept on the work area of its monitor.
    void ApplyPosition();
    // r moved (never resized) onto the work area of the monitor it lies most on.
    static RECT KeptOnWorkArea(RECT r);

private:
    void Unregister(); // from the screen and as the main form
    TNotifyEvent FOnShow;
    TNotifyEvent FOnHide;
    TNotifyEvent FOnActivate;
    TNotifyEvent FOnDeactivate;
    TCloseEvent FOnClose;
    TCloseQueryEvent FOnCloseQuery;
    TMonitorDpiChangedEvent FOnBeforeMonitorDpiChanged;
    TMonitorDpiChangedEvent FOnAfterMonitorDpiChanged;
    void CloseModal();
    void ActivateForm(bool active);

    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons FBorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
    TPosition FPosition = TPosition::poDesigned;
    TDefaultMonitor FDefaultMonitor = TDefaultMonitor::dmActiveForm;
    TFormStyle FFormStyle = TFormStyle::fsNormal;
    TWindowState FWindowState = TWindowState::wsNormal;
    TFormState FFormState;
    TModalResult FModalResult = mrNone;
    TWinControl *FActiveControl = nullptr;
    TWinControl *FFocusedControl = nullptr;
    bool FActive = false;
    bool FKeyPreview = false;
    bool FScaled = true;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;

protected:
    ~TForm() override = default;
};

// ---- Screen ---------------------------------------------------------------------------------

// One monitor as the provider describes it.
struct TMonitorInfo {
    HMONITOR Handle = nullptr;
    RECT Bounds{};
    RECT WorkArea{};
    int32_t PixelsPerInch = 96;
    bool Primary = false;
};
// Lists the monitors; the system's unless a test gives another.
using TMonitorProvider = std::function<std::vector<TMonitorInfo>()>;

class TMonitor : public TObject {
public:
    TMonitor(const TMonitorInfo &info, int32_t number) : FInfo(info), FNumber(number) {}
    HMONITOR Handle() const { return FInfo.Handle; }
    int32_t MonitorNum() const { return FNumber; }
    RECT BoundsRect() const { return FInfo.Bounds; }
    RECT WorkareaRect() const { return FInfo.WorkArea; }
    int32_t Left() const { return FInfo.Bounds.left; }
    int32_t Top() const { return FInfo.Bounds.top; }
    int32_t Width() const { return FInfo.Bounds.right - FInfo.Bounds.left; }
    int32_t Height() const { return FInfo.Bounds.bottom - FInfo.Bounds.top; }
    bool Primary() const { return FInfo.Primary; }
    int32_t PixelsPerInch() const { return FInfo.PixelsPerInch; }

private:
    TMonitorInfo FInfo;
    int32_t FNumber;
};

enum class TMonitorDefaultTo : uint8_t { mdNearest, mdNull, mdPrimary };

class TScreen : public TComponent {
public:
    explicit TScreen(TComponent *owner);

    // Forms, the most recently activated first.
    int32_t FormCount() const { return static_cast<int32_t>(FForms.size()); }
    TCustomForm *Forms(int32_t index) const { return FForms.at(static_cast<size_t>(index)); }
    TCustomForm *ActiveForm() const { return FActiveForm; }
    TWinControl *ActiveControl() const { return FActiveControl; }

    // The cursor for the whole application; crDefault lets each control show its own.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    // The cursor table: the system's cursors under the cr* numbers, and any added.
    HCURSOR Cursors(TCursor index) const;
    void SetCursors(TCursor index, HCURSOR cursor);

    int32_t MonitorCount();
    TMonitor *Monitors(int32_t index);
    TMonitor *PrimaryMonitor();
    TMonitor *MonitorFromPoint(POINT p, TMonitorDefaultTo fallback = TMonitorDefaultTo::mdNearest);
    TMonitor *MonitorFromRect(const RECT &r, TMonitorDefaultTo fallback = TMonitorDefaultTo::mdNearest);
    TMonitor *MonitorFromWindow(HWND wnd, TMonitorDefaultTo fallback = TMonitorDefaultTo::mdNearest);
    RECT DesktopRect();  // the union of all monitors
    RECT WorkAreaRect(); // the primary monitor's work area
    int32_t Width();     // of the primary monitor
    int32_t Height();
    int32_t PixelsPerInch() const; // the system DPI

    // Replaces the monitor list's source (nullptr: the system's) and reads it again.
    void SetMonitorProvider(TMonitorProvider provider);
    // Reads the monitors again (after a display change).
    void RefreshMonitors();

private:
    friend class TCustomForm;
    void AddForm(TCustomForm *form);
    void RemoveForm(TCustomForm *form);
    void FormActivated(TCustomForm *form);
    void FocusedControl(TWinControl *control) { FActiveControl = control; }
    void EnsureMonitors();

    std::vector<TCustomForm *> FForms;
    TCustomForm *FActiveForm = nullptr;
    TWinControl *FActiveControl = nullptr;
    TCursor FCursor = crDefault;
    std::vector<std::pair<TCursor, HCURSOR>> FCursors;
    TMonitorProvider FProvider;
    std::vector<TOwned<TMonitor>> FMonitors;
    bool FMonitorsRead = false;
};

class TMouse : public TObject {
public:
    POINT CursorPos() const;
    void SetCursorPos(POINT p);
    HWND Capture() const { return GetCapture(); }
    void SetCapture(HWND wnd);
    // How far (pixels) the pointer moves with a button held before a drag starts.
    int32_t DragThreshold() const { return FDragThreshold; }
    void SetDragThreshold(int32_t value) { FDragThreshold = value; }
    bool DragImmediate() const { return FDragImmediate; }
    void SetDragImmediate(bool value) { FDragImmediate = value; }
    bool WheelPresent() const;
    int32_t WheelScrollLines() const; // lines per wheel notch, from the system

private:
    int32_t FDragThreshold = 5;
    bool FDragImmediate = true;
};

// The screen and the mouse, made by InitializeControls (nullptr before).
TScreen *Screen();
TMouse *Mouse();
