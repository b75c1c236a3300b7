// The window side of the controls: the one window procedure, the per-thread map from window
// handle to control, the hook of system-class windows into the same dispatch, and the
// window's life (made, made again, destroyed).
#include "Controls.h"

#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Lock.h"

#include <commctrl.h>
#include <unordered_map>

namespace {
const wchar_t kNoParentWindow[] = L"Control has no parent window";
const UINT_PTR kSubclassId = 1;

// Windows belong to the thread that made them, so a control is found only from that thread.
// One shared map rather than a thread_local one: this toolchain frees a thread's thread_local
// storage before it runs the destructors of the objects in it, which corrupts the heap.
struct TBoundControl {
    TWinControl *Control;
    DWORD Thread;
};
class THandleMap {
public:
    void Bind(HWND wnd, TWinControl *control) {
        const auto locked = FLock.Lock();
        FMap[wnd] = {control, GetCurrentThreadId()};
    }
    TWinControl *Find(HWND wnd) {
        const auto locked = FLock.Lock();
        const auto found = FMap.find(wnd);
        if (found == FMap.end() || found->second.Thread != GetCurrentThreadId()) return nullptr;
        return found->second.Control;
    }
    void Forget(HWND wnd) {
        const auto locked = FLock.Lock();
        FMap.erase(wnd);
    }
    void Forget(TWinControl *control) {
        const auto locked = FLock.Lock();
        std::erase_if(FMap, [control](const auto &entry) { return entry.second.Control == control; });
    }

private:
    TLock FLock;
    std::unordered_map<HWND, TBoundControl> FMap;
};
THandleMap gHandleMap;
// The control whose window is being made right now; the CBT hook binds a system-class
// window to it before the window's first message.
thread_local TWinControl *gCreatingControl = nullptr;
} // namespace

// What the window procedures need of a control's private parts.
struct TWindowDispatch {
    static void Bind(TWinControl *control, HWND wnd) {
        gHandleMap.Bind(wnd, control);
        control->FHandle = wnd;
    }
    static void Run(TWinControl *control, TMessage &message) {
        TWndMethod proc = control->FWindowProc; // the control may be freed by its own message
        proc(message);
    }
    static LRESULT CallDefault(HWND wnd, const TMessage &message) {
        return DefWindowProcW(wnd, message.Msg, message.WParam, message.LParam);
    }

    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) noexcept;
    static LRESULT CALLBACK CreationHook(int code, WPARAM wp, LPARAM lp) noexcept;
};

LRESULT CALLBACK TWindowDispatch::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    // The window being made is bound at its first message: WM_NCCREATE, whose creation
    // parameters name the object, or the WM_GETMINMAXINFO that a top-level window gets first.
    TWinControl *self = TWinControl::FromHandle(wnd);
    if (!self && msg == WM_NCCREATE)
        self = static_cast<TWinControl *>(reinterpret_cast<CREATESTRUCTW *>(lp)->lpCreateParams);
    if (!self && gCreatingControl) self = gCreatingControl;
    if (self && self->FHandle != wnd) {
        Bind(self, wnd);
        if (self == gCreatingControl) gCreatingControl = nullptr;
    }
    if (!self) return DefWindowProcW(wnd, msg, wp, lp);
    TMessage message{msg, wp, lp, 0};
    if (!obRouteExceptions([&] { Run(self, message); })) message.Result = DefWindowProcW(wnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) gHandleMap.Forget(wnd);
    return message.Result;
}

LRESULT CALLBACK TWindowDispatch::SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) noexcept {
    TWinControl *self = TWinControl::FromHandle(wnd);
    if (!self) return DefSubclassProc(wnd, msg, wp, lp);
    TMessage message{msg, wp, lp, 0};
    if (!obRouteExceptions([&] { Run(self, message); })) message.Result = DefSubclassProc(wnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(wnd, &TWindowDispatch::SubclassProc, kSubclassId);
        gHandleMap.Forget(wnd);
    }
    return message.Result;
}

// Hooks the first window made while a control of a system class is being created, before the
// window gets its first message.
LRESULT CALLBACK TWindowDispatch::CreationHook(int code, WPARAM wp, LPARAM lp) noexcept {
    if (code == HCBT_CREATEWND && gCreatingControl &&
        reinterpret_cast<CBT_CREATEWNDW *>(lp)->lpcs->lpCreateParams == gCreatingControl) {
        const HWND wnd = reinterpret_cast<HWND>(wp);
        TWinControl *control = std::exchange(gCreatingControl, nullptr);
        Bind(control, wnd);
        SetWindowSubclass(wnd, &TWindowDispatch::SubclassProc, kSubclassId, 0);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

TWinControl *TWinControl::FromHandle(HWND wnd) { return wnd ? gHandleMap.Find(wnd) : nullptr; }

void TWinControl::Unbind() { gHandleMap.Forget(this); }

TWinControl *TWinControl::FindControl(HWND wnd) {
    for (; wnd; wnd = GetParent(wnd))
        if (TWinControl *control = FromHandle(wnd)) return control;
    return nullptr;
}

// ---- Making and destroying the window ----------------------------------------------------

void TWinControl::CreateParams(TCreateParams &params) {
    params = TCreateParams{};
    params.Caption = FPendingText;
    params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (FVisible) params.Style |= WS_VISIBLE;
    if (!FEnabled) params.Style |= WS_DISABLED;
    if (FTabStop) params.Style |= WS_TABSTOP;
    params.X = FLeft;
    params.Y = FTop;
    params.Width = FWidth;
    params.Height = FHeight;
    if (FParent)
        params.WndParent = FParent->HandleAllocated() ? FParent->FHandle : nullptr;
    else
        params.WndParent = FParentWindow;
    params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    params.WindowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    params.WinClassName = ClassName();
}

void TWinControl::CreateSubClass(TCreateParams &params, const wchar_t *className) { params.SubClassName = className; }

void TWinControl::CreateWnd() {
    TCreateParams params;
    CreateParams(params);
    if ((params.Style & WS_CHILD) && !params.WndParent) throw EInvalidOperation(kNoParentWindow);
    if (params.SubClassName.empty()) {
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof(existing);
        if (!GetClassInfoExW(GetModuleHandleW(nullptr), params.WinClassName.c_str(), &existing)) {
            WNDCLASSEXW cls = params.WindowClass;
            cls.cbSize = sizeof(cls);
            cls.lpfnWndProc = &TWindowDispatch::WindowProc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = params.WinClassName.c_str();
            if (!RegisterClassExW(&cls)) RaiseLastOSError();
        }
        FDefWndProc = DefWindowProcW;
        FSubclassed = false;
    } else {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof(cls);
        if (!GetClassInfoExW(nullptr, params.SubClassName.c_str(), &cls) &&
            !GetClassInfoExW(GetModuleHandleW(nullptr), params.SubClassName.c_str(), &cls))
            RaiseLastOSError();
        FDefWndProc = cls.lpfnWndProc;
        FSubclassed = true;
    }
    CreateWindowHandle(params);
    if (!FHandle) RaiseLastOSError();
}

void TWinControl::CreateWindowHandle(const TCreateParams &params) {
    const wchar_t *className = params.SubClassName.empty() ? params.WinClassName.c_str() : params.SubClassName.c_str();
    HHOOK hook = nullptr;
    gCreatingControl = this;
    if (FSubclassed) hook = SetWindowsHookExW(WH_CBT, &TWindowDispatch::CreationHook, nullptr, GetCurrentThreadId());
    const DWORD error = [&] {
        HWND wnd =
            CreateWindowExW(params.ExStyle, className, params.Caption.c_str(), params.Style, params.X, params.Y,
                            params.Width, params.Height, params.WndParent, nullptr, GetModuleHandleW(nullptr), this);
        return wnd ? 0 : GetLastError();
    }();
    if (hook) UnhookWindowsHookEx(hook);
    gCreatingControl = nullptr;
    SetLastError(error);
}

void TWinControl::CreateHandle() {
    if (FHandle) return;
    FControlState.Include(TControlStateItem::csCreating);
    auto created = obScopeExit([this]() noexcept { FControlState.Exclude(TControlStateItem::csCreating); });
    CreateWnd();
    created.Reset();
    UpdateBoundsFromWindow();
    CreateChildHandles();
}

void TWinControl::CreateChildHandles() {
    if (FSubclassed) SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), FALSE);
    for (TControl *child : FControls)
        if (auto *win = dynamic_cast<TWinControl *>(child); win && win->FVisible) win->CreateHandle();
    Realign();
}

void TWinControl::HandleNeeded() {
    if (FHandle) return;
    if (FParent) FParent->HandleNeeded();
    CreateHandle();
}

HWND TWinControl::Handle() {
    HandleNeeded();
    return FHandle;
}

void TWinControl::DestroyWnd() {
    FPendingText = GetText();
    DestroyWindow(FHandle);
}

void TWinControl::DestroyHandle() {
    if (!FHandle) return;
    FControlState.Include(TControlStateItem::csDestroyingHandle);
    DestroyWnd();
    FControlState.Exclude(TControlStateItem::csDestroyingHandle);
    FHandle = nullptr; // also cleared by WM_NCDESTROY
}

void TWinControl::RecreateWnd() {
    if (FHandle) Perform(CM_RECREATEWND);
}

void TWinControl::SetParentWindow(HWND value) {
    if (value == FParentWindow) return;
    if (FParent) throw EInvalidOperation(L"A control with a parent cannot have a parent window");
    DestroyHandle();
    FParentWindow = value;
    if (value && FVisible) HandleNeeded();
}

// ---- Hooks of other windows --------------------------------------------------------------

TWindowHook::TWindowHook(HWND wnd, THandler handler) : FWindow(wnd), FHandler(std::move(handler)) {
    if (!SetWindowSubclass(wnd, &TWindowHook::HookProc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this)))
        RaiseLastOSError();
}

TWindowHook::~TWindowHook() {
    if (FWindow) RemoveWindowSubclass(FWindow, &TWindowHook::HookProc, reinterpret_cast<UINT_PTR>(this));
}

LRESULT CALLBACK TWindowHook::HookProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) noexcept {
    auto *self = reinterpret_cast<TWindowHook *>(data);
    const std::weak_ptr<void> alive = self->FAlive;
    TMessage message{msg, wp, lp, 0};
    bool handled = false;
    obRouteExceptions([&] {
        THandler handler = self->FHandler; // the hook may be freed by its own message
        handled = handler(message);
    });
    if (!handled) message.Result = DefSubclassProc(wnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(wnd, &TWindowHook::HookProc, id);
        if (!alive.expired()) self->FWindow = nullptr;
    }
    return message.Result;
}
