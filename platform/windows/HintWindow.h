// HintWindow.h — hints (tooltips) of controls.
//
//   THintWindow        a borderless top-level popup that shows one hint text without taking
//                      the activation; descendants change how it measures, places and paints.
//   hint window classes  a registry from a class reference to a factory, so the class a control
//                      names in CM_HINTSHOW (THintInfo::HintWindowClass) can be made.
//   THintManager       the application's hint machinery: it watches the mouse over controls
//                      (the application's hint hook), waits the hint pause, lets the control
//                      change or refuse the hint (CM_HINTSHOW), shows it in a window of the
//                      class the control names, and hides it after the hide pause, when the
//                      mouse leaves the control's hint area, or on a click or wheel turn.
//
// Main thread only.
#pragma once

#include "ClassInfo.h"
#include "Controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent *owner);

    // Shows the hint at rect (screen), kept on the rect's monitor, topmost and without
    // activation.
    virtual void ActivateHint(const RECT &rect, const std::wstring &hint);
    // The same with the data the control handed over in THintInfo::HintData.
    virtual void ActivateHintData(const RECT &rect, const std::wstring &hint, void *data);
    // The rectangle at (0, 0) that the hint needs when its text wraps at maxWidth.
    virtual RECT CalcHintRect(int32_t maxWidth, const std::wstring &hint, void *data);
    // Hides the window and frees its handle (it is made again by the next ActivateHint).
    void ReleaseHandle();
    // The window exists and is shown.
    bool HintVisible();

protected:
    ~THintWindow() override = default;
    void CreateParams(TCreateParams &params) override;
    void WndProc(TMessage &message) override;
    void Paint() override;
    // Paints the non-client frame (WM_NCPAINT) on a window DC.
    virtual void NCPaint(HDC dc);
};

// The screen's hint font (the system's status font), read when first asked for.
TFont *ScreenHintFont();

// How far the bottom of the current cursor's image lies below its hot spot, so a hint at
// the pointer is placed under the cursor rather than over it.
int32_t CursorHeightMargin();

// ---- Hint window classes --------------------------------------------------------------------

using THintWindowFactory = std::function<TOwned<THintWindow>(TComponent *owner)>;
void RegisterHintWindowClass(TClass cls, THintWindowFactory factory);
void UnregisterHintWindowClass(TClass cls);
// A new window of that class; THintWindow itself for nil or a class never registered.
TOwned<THintWindow> CreateHintWindow(TClass cls, TComponent *owner);
template <typename T> void RegisterHintWindowClass() {
    RegisterHintWindowClass(ClassOf<T>(), [](TComponent *owner) -> TOwned<THintWindow> { return New<T>(owner); });
}

// ---- The application's hint machinery ------------------------------------------------------

class THintManager : public TComponent {
public:
    THintManager();
    void BeforeDestruction() override;

    // A mouse message that reached a control (the application's hint hook calls it).
    void MouseMessage(TControl *control, const TMessage &message);
    // Hides a shown hint and stops waiting for one; the control under the mouse shows its
    // hint again only after the mouse has left it.
    void CancelHint();
    // The show step: asks the control and shows its hint at once (the pause timer calls it).
    void ShowHintNow();
    // The hide step (the hide timer calls it): frees the hint's window; the control stays the
    // current one.
    void HideHint();

    TControl *HintControl() const { return FHintControl; }
    THintWindow *HintWindow() const { return FHintWindow.get(); }
    bool HintShowing() const { return FHintWindow && FHintWindow->HintVisible(); }
    // The pause the pending show waits for, 0 when none is pending; the hide pause of the
    // shown hint, 0 when none runs.
    uint32_t PendingShowPause() const { return FShowPause; }
    uint32_t PendingHidePause() const { return FHidePause; }

protected:
    ~THintManager() override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD) noexcept;
    void SetHintControl(TControl *control);
    void StartShowTimer(uint32_t pause);
    void StartHideTimer(uint32_t pause);
    void StopShowTimer();
    void StopHideTimer();
    bool WantsHint(TControl *control) const;

    TControl *FHintControl = nullptr;
    TOwned<THintWindow> FHintWindow;
    RECT FCursorRect{}; // screen: the shown hint stays while the mouse is inside
    UINT_PTR FShowTimer = 0;
    UINT_PTR FHideTimer = 0;
    uint32_t FShowPause = 0;
    uint32_t FHidePause = 0;
};

// The manager made by InitializeHints (nullptr before and after).
THintManager *HintManager();
// Made and freed by the control layer's start-up and shut-down.
void InitializeHints();
void FinalizeHints();
