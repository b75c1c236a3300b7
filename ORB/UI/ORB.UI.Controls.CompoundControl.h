// ORB.UI.Controls.CompoundControl.h — the window of a compound control. It owns its
// sub-class (the logic, ORB.UI.Controls.CompoundControl.SubClass) and forwards paint, mouse,
// keyboard, focus, size, DPI and language events to it; it answers what the sub-class needs
// of its window and carries the sub-class's events and styles as its own properties.
// Descendants create their sub-class in CreateSubClass and publish what they need.
// Main thread only.
#pragma once

#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"

#include <cstdint>
#include <windows.h>

class TORBCompoundControl : public TORBCustomControl,
                            public IORBCursorProvider,
                            public IORBCompoundControlSubClassContainer {
public:
    // 320 x 240, double-buffered.
    explicit TORBCompoundControl(TComponent *owner);
    // Creates the sub-class (CreateSubClass), then Recalculate.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBCompoundControlSubClass *SubClass() const { return FSubClass; }
    // The gestures the control asks Windows for when a touch begins.
    TTouchManager *Touch() { return &FTouch; }

    const TNotifyEvent &OnCalculated() const { return FSubClass->OnCalculated(); }
    void SetOnCalculated(TNotifyEvent handler) { FSubClass->SetOnCalculated(std::move(handler)); }
    const TNotifyEvent &OnUpdateState() const { return FSubClass->OnUpdateState(); }
    void SetOnUpdateState(TNotifyEvent handler) { FSubClass->SetOnUpdateState(std::move(handler)); }
    const TORBDropSourceStartEvent &OnDropSourceStart() const { return FSubClass->OnDropSourceStart(); }
    void SetOnDropSourceStart(TORBDropSourceStartEvent handler) { FSubClass->SetOnDropSourceStart(std::move(handler)); }
    const TORBDropSourceDataEvent &OnDropSourceData() const { return FSubClass->OnDropSourceData(); }
    void SetOnDropSourceData(TORBDropSourceDataEvent handler) { FSubClass->SetOnDropSourceData(std::move(handler)); }
    const TORBDropSourceFinishEvent &OnDropSourceFinish() const { return FSubClass->OnDropSourceFinish(); }
    void SetOnDropSourceFinish(TORBDropSourceFinishEvent handler) {
        FSubClass->SetOnDropSourceFinish(std::move(handler));
    }
    const TORBHitTestEvent &OnGetCursor() const { return FSubClass->OnGetCursor(); }
    void SetOnGetCursor(TORBHitTestEvent handler) { FSubClass->SetOnGetCursor(std::move(handler)); }
    TORBStyleHint *StyleHint() const { return FSubClass->StyleHint(); }
    void SetStyleHint(const TORBStyleHint *value) { FSubClass->SetStyleHint(value); }
    TORBStyleScrollBox *StyleScrollBox() const { return FSubClass->StyleScrollBox(); }
    void SetStyleScrollBox(const TORBStyleScrollBox *value) { FSubClass->SetStyleScrollBox(value); }

    // Unless destroying: the sub-class's and the inherited refresh under one update lock.
    void FullRefresh() override;
    void Localize(const std::wstring &section) override;
    // IORBMouseTracking
    void MouseLeave() override;

    // IORBCursorProvider
    TCursor GetCursor(POINT p) override;

    // IORBCompoundControlSubClassContainer
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    void InvalidateRect(const RECT &r) override { TORBCustomControl::InvalidateRect(r); }
    void Update() override { TORBCustomControl::Update(); }
    POINT ClientToScreenPoint(POINT p) override;
    POINT ScreenToClientPoint(POINT p) override;
    bool CanFocus() override { return TORBCustomControl::CanFocus(); }
    TWinControl *GetControl() override { return this; }
    bool GetFocused() override { return Focused(); }
    // The window or one of its child windows has the focus.
    bool Focused() const override;
    TFont *GetFont() override { return Font(); }
    bool GetMouseCapture() override { return MouseCapture(); }
    void SetFocus() override { TORBCustomControl::SetFocus(); }
    void SetMouseCapture(bool value) override { TORBCustomControl::SetMouseCapture(value); }
    void UpdateCursor() override;

protected:
    ~TORBCompoundControl() override;

    // A sub-class owned by this control (NewComponent<T>(this)).
    virtual TORBCompoundControlSubClass *CreateSubClass() = 0;

    void BoundsChanged() override;
    void Calculate() override;
    void FocusChanged() override;
    void SetTargetDPI(int32_t value) override;
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    void KeyPress(wchar_t &key) override;
    void KeyUp(uint16_t &key, TShiftState shift) override;
    void WndProc(TMessage &message) override;
    // A gesture of WM_GESTURE; handled: the system does nothing more with it. Nothing here;
    // the compound control passes what is not handled to its sub-class.
    virtual void DoGesture(const TGestureEventInfo &eventInfo, bool &handled);

private:
    TTouchManager FTouch;
    TORBCompoundControlSubClass *FSubClass = nullptr; // an owned component, freed before the window goes
};
