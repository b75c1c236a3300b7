// ORB.UI.Controls.CompoundControl.cpp — the window of a compound control.
#include "ORB.UI.Controls.CompoundControl.h"

#include "ORB.Utils.DPIAware.h"

#include "Forms.h"

#include <cstdlib>
#include <windowsx.h>

TORBCompoundControl::TORBCompoundControl(TComponent *owner) : TORBCustomControl(owner) {
    // A new control defaults to 320×240 pixels and paints through a back buffer.
    SetDefaultSize(SIZE{320, 240});
    SetDoubleBuffered(true);
    // The sub-class takes and releases the capture itself: the platform's release before
    // MouseUp would read as a lost capture and end the press without its click.
    SetControlStyle(ControlStyle() - TControlStyle{TControlStyleItem::csCaptureMouse});
}

// The sub-class exists before the inherited AfterConstruction runs, so each override here that
// checks FSubClass already finds it. Recalculate then computes it once for the initial state.
void TORBCompoundControl::AfterConstruction() {
    FSubClass = CreateSubClass();
    TORBCustomControl::AfterConstruction();
    Recalculate();
}

void TORBCompoundControl::BeforeDestruction() {
    // The sub-class goes while the whole control and its window still exist: its controllers
    // end their drags and hints against them.
    TORBCompoundControlSubClass *subClass = FSubClass;
    // FSubClass is cleared before the free, so any override reached while the sub-class is being
    // freed sees null and skips forwarding.
    FSubClass = nullptr;
    FreeObject(subClass);
    TORBCustomControl::BeforeDestruction();
}

TORBCompoundControl::~TORBCompoundControl() = default;

void TORBCompoundControl::FullRefresh() {
    // Nothing is refreshed while the component is being destroyed. Both refreshes run inside one
    // update of the sub-class.
    if (!FSubClass || ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    obWithUpdate(*FSubClass, [&] {
        FSubClass->FullRefresh();
        TORBCustomControl::FullRefresh();
    });
}

void TORBCompoundControl::Localize(const std::wstring &section) {
    TORBCustomControl::Localize(section);
    if (FSubClass) FSubClass->Localize(section);
}

TCursor TORBCompoundControl::GetCursor(POINT p) { return FSubClass ? FSubClass->GetCursor(p) : crDefault; }

// Without a window handle, the point is returned unchanged, as are the points in
// ScreenToClientPoint.
POINT TORBCompoundControl::ClientToScreenPoint(POINT p) { return HandleAllocated() ? ClientToScreen(p) : p; }

POINT TORBCompoundControl::ScreenToClientPoint(POINT p) { return HandleAllocated() ? ScreenToClient(p) : p; }

bool TORBCompoundControl::Focused() const {
    if (!HandleAllocated()) return false;
    const HWND focused = ::GetFocus();
    // Focus on any child window also counts as focus on this control.
    return focused && (focused == AllocatedHandle() || IsChild(AllocatedHandle(), focused));
}

void TORBCompoundControl::UpdateCursor() {
    if (!HandleAllocated() || !IsWindowVisible(Handle())) return;
    POINT p{};
    GetCursorPos(&p);
    // A WM_SETCURSOR is sent only when the cursor is over this window itself, not over a child. It
    // re-asks for the cursor at the current position as if the mouse had moved.
    if (WindowFromPoint(p) == Handle())
        SendMessageW(Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void TORBCompoundControl::BoundsChanged() {
    if (!FSubClass) return;
    RECT r = GetClientRect();
    // The sub-class is laid out in the client rect as narrowed by AdjustClientRect.
    AdjustClientRect(r);
    FSubClass->SetBounds(r);
}

void TORBCompoundControl::Calculate() {
    if (FSubClass) FSubClass->FullRefresh();
}

void TORBCompoundControl::FocusChanged() {
    TORBCustomControl::FocusChanged();
    if (FSubClass) FSubClass->FocusChanged();
}

void TORBCompoundControl::SetTargetDPI(int32_t value) {
    if (!FSubClass) return TORBCustomControl::SetTargetDPI(value);
    obWithUpdate(*FSubClass, [&] {
        TORBCustomControl::SetTargetDPI(value);
        FSubClass->SetTargetDPI(value);
        // After a DPI change, the sub-class receives the full set of refresh changes, inside the
        // same update as the two DPI setters.
        FSubClass->Changed(FSubClass->GetFullRefreshChanges());
    });
}

bool TORBCompoundControl::CanAutoSize(int32_t &newWidth, int32_t &newHeight) {
    // Auto-sizing is refused while the sub-class is locked for update, since its measurements
    // would be stale.
    if (!AutoSize() || !FSubClass || FSubClass->IsUpdateLocked()) return false;
    if (!FSubClass->CalculateAutoSize(newWidth, newHeight)) return false;
    // The sub-class measures only its content, and the scaled content offsets are added around it.
    // For example, 100×20 content with offsets of 2 on every side returns 104×24.
    const RECT offsets = obDpiApplyRect(GetContentOffsets(), CurrentPPI());
    newWidth += offsets.left + offsets.right;
    newHeight += offsets.top + offsets.bottom;
    return true;
}

void TORBCompoundControl::Paint() {
    if (FSubClass) FSubClass->Draw(Canvas());
}

void TORBCompoundControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // The sub-class handler may destroy the control. The inherited handler runs only if the token
    // shows it still exists.
    auto alive = AliveToken();
    if (FSubClass) FSubClass->MouseDown(button, shift, x, y);
    if (!alive.expired()) TORBCustomControl::MouseDown(button, shift, x, y);
}

void TORBCompoundControl::MouseMove(TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    if (FSubClass) FSubClass->MouseMove(shift, x, y);
    if (!alive.expired()) TORBCustomControl::MouseMove(shift, x, y);
}

void TORBCompoundControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    if (FSubClass) FSubClass->MouseUp(button, shift, x, y);
    if (!alive.expired()) TORBCustomControl::MouseUp(button, shift, x, y);
}

void TORBCompoundControl::MouseLeave() {
    if (FSubClass) FSubClass->MouseLeave();
    TORBCustomControl::MouseLeave();
}

bool TORBCompoundControl::DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) {
    // The wheel counts as handled when the inherited handler took it, when there is no sub-class,
    // or when the delta is zero.
    if (TORBCustomControl::DoMouseWheel(shift, wheelDelta, mousePos) || !FSubClass || wheelDelta == 0) return true;
    // A negative delta turns the wheel towards the user: the content moves on down.
    const auto direction = wheelDelta < 0 ? TORBMouseWheelDirection::mwdDown : TORBMouseWheelDirection::mwdUp;
    // Each whole notch becomes one call, with at least one call. A delta of -240 gives two down
    // steps, and a delta of 60 gives max(1, 0) = 1 up step.
    for (int notches = std::max(1, std::abs(wheelDelta) / WHEEL_DELTA); notches > 0; --notches)
        FSubClass->MouseWheel(direction, shift);
    return true;
}

void TORBCompoundControl::KeyDown(uint16_t &key, TShiftState shift) {
    // The inherited handler sees the key first, and the sub-class then gets the same key variable
    // by reference.
    TORBCustomControl::KeyDown(key, shift);
    if (FSubClass) FSubClass->KeyDown(key, shift);
}

void TORBCompoundControl::KeyPress(wchar_t &key) {
    TORBCustomControl::KeyPress(key);
    if (FSubClass) FSubClass->KeyPress(key);
}

void TORBCompoundControl::KeyUp(uint16_t &key, TShiftState shift) {
    TORBCustomControl::KeyUp(key, shift);
    if (FSubClass) FSubClass->KeyUp(key, shift);
}

void TORBCompoundControl::DoGesture(const TGestureEventInfo &eventInfo, bool &handled) {
    // A gesture already marked handled is not forwarded to the sub-class.
    if (!handled && FSubClass) FSubClass->Gesture(eventInfo, handled);
}

void TORBCompoundControl::WndProc(TMessage &message) {
    if (!FSubClass) return TORBCustomControl::WndProc(message);
    switch (message.Msg) {
    case CM_ENABLEDCHANGED:
        TORBCustomControl::WndProc(message);
        FSubClass->SetEnabled(Enabled());
        return;
    case CM_WANTSPECIALKEY:
        TORBCustomControl::WndProc(message);
        // The sub-class is asked only when the inherited handling did not already claim the key.
        if (message.Result == 0 &&
            FSubClass->WantSpecialKey(static_cast<uint16_t>(message.WParam), KeyDataToShiftState(message.LParam)))
            message.Result = 1;
        return;
    case WM_HSCROLL:
        // Only the scroll code in the low word is used. The message is consumed and never reaches
        // the inherited handler.
        FSubClass->ScrollHorizontally(static_cast<TScrollCode>(LOWORD(message.WParam)));
        message.Result = 1;
        return;
    case WM_VSCROLL:
        FSubClass->ScrollVertically(static_cast<TScrollCode>(LOWORD(message.WParam)));
        message.Result = 1;
        return;
    case WM_CONTEXTMENU: {
        POINT p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        // From the keyboard (-1, -1) the menu belongs to the point under the cursor.
        if (p.x == -1 && p.y == -1) GetCursorPos(&p);
        bool handled = false;
        FSubClass->ContextPopup(ScreenToClientPoint(p), handled);
        if (handled) {
            message.Result = 1;
            return;
        }
        // A menu the sub-class did not handle falls through to the inherited handler.
        break;
    }
    case WM_CAPTURECHANGED:
        TORBCustomControl::WndProc(message);
        // The sub-class is told its capture is lost only when the capture moves to another window.
        if (reinterpret_cast<HWND>(message.LParam) != Handle()) FSubClass->MouseCaptureLost();
        return;
    case WM_GESTURENOTIFY: {
        std::vector<GESTURECONFIG> configs = FTouch.GestureConfigs();
        // The gesture configuration from FTouch is set on this window, and the notification still
        // goes on to the inherited handler.
        SetGestureConfig(Handle(), 0, static_cast<UINT>(configs.size()), configs.data(), sizeof(GESTURECONFIG));
        break;
    }
    case WM_GESTURE: {
        const auto gesture = reinterpret_cast<HGESTUREINFO>(message.LParam);
        TGestureEventInfo info;
        bool handled = false;
        if (obReadGestureInfo(Handle(), gesture, info)) DoGesture(info, handled);
        // An unhandled gesture goes on to the inherited handler with its info handle still open. A
        // handled one has its handle closed here and returns 0.
        if (!handled) break;
        CloseGestureInfoHandle(gesture);
        message.Result = 0;
        return;
    }
    default:
        break;
    }
    TORBCustomControl::WndProc(message);
}
