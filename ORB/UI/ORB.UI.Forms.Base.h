// ORB.UI.Forms.Base.h — the library's top-level windows at their root: a form that follows
// the DPI of the monitor it stands on by itself, takes the application's default font at that
// DPI and hears the application's dark-mode, DPI and colour-schema changes; and the
// borderless, shadowed popup window that drop-down lists and menus show under a control.
// Main thread only.
#pragma once

#include "ORB.UI.Application.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.DPIAware.h"

#include "Forms.h"

#include <cstdint>
#include <dwmapi.h>
#include <functional>
#include <windows.h>

// ---- Window manager services -------------------------------------------------------------

// Window corner preferences of Windows 11.
constexpr DWORD wcpDefault = 0;
constexpr DWORD wcpDoNotRound = 1;
constexpr DWORD wcpRound = 2;
constexpr DWORD wcpRoundSmall = 3;

// On Windows 11 only: sets the window's corner preference; true when the system took it.
bool obSetWindowCorners(HWND wnd, DWORD preference);

// The window manager's attribute call (dwmapi's DwmSetWindowAttribute, looked up on first
// use). Tests replace it to see what the forms set; nullptr restores the platform's. Returns
// the previous function.
using TORBDwmSetWindowAttributeFunc = decltype(&DwmSetWindowAttribute);
TORBDwmSetWindowAttributeFunc obSetDwmSetWindowAttributeFunc(TORBDwmSetWindowAttributeFunc func);
// E_NOTIMPL when the system has no such call.
HRESULT obDwmSetWindowAttribute(HWND wnd, DWORD attribute, const void *value, DWORD size);

// ---- Basic form ---------------------------------------------------------------------------

// A form that rescales itself and its children when it moves to a monitor of another DPI
// (WM_DPICHANGED) or when the application's DPI changes, with its window frozen meanwhile.
// ORB forms take their font from their parent: the application's default font at the form's
// DPI for a top-level form.
class TORBBasicForm : public TForm, public IORBCurrentDpi, public IORBApplicationListener {
public:
    explicit TORBBasicForm(TComponent *owner);
    // Registers with the application, then applies the application's colour schema (when it
    // has one) to the owned components that take one.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    // After loading: the font from the parent.
    void Loaded() override;

    // Sets ClientWidth when width > 0 and ClientHeight when height > 0.
    virtual void SetClientSize(int32_t width, int32_t height);
    // While the form reads its state only remembered, and applied once reading ends.
    void SetClientWidth(int32_t value) override;
    void SetClientHeight(int32_t value) override;
    // While the form reads its state also its current DPI.
    void SetPixelsPerInch(int32_t value);
    // Reads the form's state: alignment off, the client size remembered by the setters while
    // readProperties runs and applied after it, alignment on.
    void ReadState(const std::function<void()> &readProperties);

    // WM_DPICHANGED (not while loading) runs the rescale with the system's suggested bounds,
    // between DoBeforeMonitorDpiChanged and DoAfterMonitorDpiChanged. A form that would not fit
    // the new monitor's work area at its DPI takes the largest one at which it does, on it.
    //
    // Rescales the form and everything on it to newPPI. With newBounds (the system's
    // suggestion) the form takes them; without, a normal form keeps its place and its frame
    // and scales its client area, a maximized one keeps its bounds. Nothing when newPPI is the
    // current DPI, below 96, or while a rescale runs. Redraw and alignment come back also
    // when scaling raises.
    virtual void ScaleForPPI(int32_t newPPI, const RECT *newBounds);
    void ScaleForPPI(int32_t newPPI) override { ScaleForPPI(newPPI, nullptr); }
    // Outside a rescale: ScaleForPPI(MulDiv(current DPI, m, d)).
    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;
    bool ScalingPPI() const { return FScalingPPI; }

    // The largest DPI up to dpi at which the form, in the frame it has, fits the given work
    // area (of its monitor when none is given); never below 96. A maximized form and one
    // with a parent take dpi as it is.
    int32_t DpiThatFits(int32_t dpi);
    int32_t DpiThatFits(int32_t dpi, const RECT &workArea);

    // IORBCurrentDpi
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    // IORBApplicationListener: a DPI change (16) rescales to the application's target DPI (as
    // far as the form fits its work area), a colour-schema change (8) applies the schema to the
    // owned components.
    void ApplicationSettingsChanged(uint8_t changes) override;

protected:
    ~TORBBasicForm() override = default;

    // A dialog key (CM_DIALOGKEY) the form takes: true answers 1. None here.
    virtual bool DialogKey(TMessage &message);
    // After a DPI change: the font again.
    virtual void DpiChanged();
    // The form's font from its parent (see the class comment), only when ParentFont is set.
    void UpdateFont();
    // Applies the colour schema to every owned component that takes one.
    void ApplyColorSchemaToComponents(const TORBColorSchema &schema);

    void InitializeNewForm() override;
    // As it shows: the application's target DPI for the form, or the largest smaller one at
    // which the whole form fits its monitor's work area (a custom scale may leave less room
    // than the form needs: its buttons would lie under the taskbar or off the screen).
    void ScaleForCurrentDpi() override;
    void WndProc(TMessage &message) override;

private:
    void HandleDpiChangedMessage(TMessage &message);
    void HandleSettingChange(TMessage &message);

    int32_t FPendingClientHeight = 0;
    int32_t FPendingClientWidth = 0;
    bool FUpdatingFont = false;
    bool FScalingPPI = false;
};

// The application's DPI-change bit, which the forms take besides the application's own bits.
constexpr uint8_t apcDpi = 16;

// ---- Popup window ---------------------------------------------------------------------------

// How PopupUnderControl lines the popup up with its control.
constexpr int32_t paLeft = 0;   // left edges together
constexpr int32_t paRight = 1;  // right edges together
constexpr int32_t paCenter = 2; // centred under the control

// A borderless, shadowed, stay-on-top window shown under a control; it closes on Esc, when it
// loses the activation or when a control outside it cancels the mode. While it is open the
// form that was active keeps its caption active (a pseudo menu loop).
class TORBPopupWindow : public TORBBasicForm {
public:
    // Hidden, borderless, at the designed place, not scaled by the platform; takes the owner's
    // DPI and the owner control's font.
    explicit TORBPopupWindow(TComponent *owner);
    void AfterConstruction() override;
    // Drops the popup's queued calls and its object links.
    void BeforeDestruction() override;

    // Shows the popup in r (screen), moved (never resized) onto the monitor that holds r's
    // centre. The size is kept within the constraints.
    virtual void Popup(const RECT &r);
    // Shows the popup under a control given by its screen rectangle, as wide as the control;
    // above it when it would end below the work area.
    void PopupUnderControl(const RECT &controlRect, int32_t alignment);
    // When visible: hides, ends the pseudo menu loop of the window that was active, then
    // OnClosePopup.
    void ClosePopup();

    HWND ActivatedWindow() const { return FActivatedWindow; }
    const TNotifyEvent &OnPopup() const { return FOnPopup; }
    void SetOnPopup(TNotifyEvent handler) { FOnPopup = std::move(handler); }
    const TNotifyEvent &OnClosePopup() const { return FOnClosePopup; }
    void SetOnClosePopup(TNotifyEvent handler) { FOnClosePopup = std::move(handler); }

protected:
    ~TORBPopupWindow() override = default;

    virtual void DoPopup();
    virtual void DoClosePopup();

    void CreateParams(TCreateParams &params) override;
    void WndProc(TMessage &message) override;

private:
    void Prepare();
    void TakeOwnerDpiAndFont();
    void ApplySize(int32_t &width, int32_t &height);
    void ShowAt(const RECT &r);
    bool HandleVisibleMessage(TMessage &message);

    HWND FActivatedWindow = nullptr;
    TNotifyEvent FOnClosePopup;
    TNotifyEvent FOnPopup;
};
