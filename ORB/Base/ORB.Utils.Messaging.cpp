#include "ORB.Utils.Messaging.h"

#include "Exceptions.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Strings.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {
const wchar_t kNonMainThreadWindow[] = L"Cannot create window in non-main thread";
const wchar_t kMessagingClassName[] = L"TORBMessaging";
// The procedure of every window that has a method: the method lives in the window's user data.
LRESULT CALLBACK MethodWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    auto *method = reinterpret_cast<TWndMethod *>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    if (!method) return DefWindowProcW(wnd, msg, wParam, lParam);
    TMessage message{msg, wParam, lParam, 0};
    if (obRouteExceptions([&] { (*method)(message); })) return message.Result;
    return DefWindowProcW(wnd, msg, wParam, lParam);
}

// Registers the class with the default window procedure, replacing a class of that name
// that has another procedure (unless windows of it still exist).
void EnsureWindowClass(const std::wstring &className, HINSTANCE instance) {
    WNDCLASSW existing{};
    bool registered = GetClassInfoW(instance, className.c_str(), &existing);
    if (registered && existing.lpfnWndProc != &DefWindowProcW)
        registered = !UnregisterClassW(className.c_str(), instance);
    if (registered) return;
    WNDCLASSW record{};
    record.lpfnWndProc = &DefWindowProcW;
    record.hInstance = instance;
    record.lpszClassName = className.c_str();
    RegisterClassW(&record);
}

// The messaging window's process-wide state; Lock guards Names and Handlers and is held
// for a whole dispatch.
struct TMessagingState {
    TORBCriticalSection Lock;
    std::vector<std::wstring> Names;
    std::vector<TORBMessageHandler> Handlers;
    HWND Window = nullptr;
};
std::unique_ptr<TMessagingState> gMessagingState;

void Dispatch(TMessage &message) {
    auto guard = gMessagingState->Lock.Lock();
    const auto &handlers = gMessagingState->Handlers;
    for (size_t i = handlers.size(); i-- > 0;) {
        if (i >= handlers.size()) continue; // an earlier handler removed some
        TORBMessageHandler handler = handlers[i];
        bool handled = false;
        handler.Proc(handler.Data, message, handled);
        if (handled) return;
    }
    obDefaultWindowProc(gMessagingState->Window, message);
}

// The state, and the window when it is missing; both are made by the module's start-up in
// the main thread, so later calls from other threads only read them.
TMessagingState &State() {
    if (!gMessagingState) gMessagingState = std::make_unique<TMessagingState>();
    if (!gMessagingState->Window) gMessagingState->Window = obAllocateWindow(kMessagingClassName, true, L"", &Dispatch);
    return *gMessagingState;
}
} // namespace

HWND obAllocateWindow(const std::wstring &className, bool messageOnly, const std::wstring &windowName,
                      TWndMethod method) {
    if (!obIsMainThread()) throw EInvalidOperation(kNonMainThreadWindow);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    EnsureWindowClass(className, instance);
    HWND wnd = CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), windowName.c_str(), WS_POPUP, 0, 0, 0, 0,
                               messageOnly ? HWND_MESSAGE : nullptr, nullptr, instance, nullptr);
    if (!wnd || !method) return wnd;
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TWndMethod(std::move(method))));
    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MethodWndProc));
    return wnd;
}

void obDeallocateWindow(HWND wnd) {
    if (!wnd) return;
    TWndMethod *method = nullptr;
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == &MethodWndProc)
        method = reinterpret_cast<TWndMethod *>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    DestroyWindow(wnd); // the method still answers the messages of the destruction
    delete method;
}

void obDefaultWindowProc(HWND wnd, TMessage &message) {
    message.Result = DefWindowProcW(wnd, message.Msg, message.WParam, message.LParam);
}

LRESULT obSendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(wnd, msg, wParam, lParam);
}

bool obPostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(wnd, msg, wParam, lParam) != FALSE;
}

UINT TORBMessaging::RegisterMessage(const std::wstring &name) {
    TMessagingState &state = State();
    auto guard = state.Lock.Lock();
    for (size_t i = 0; i < state.Names.size(); ++i)
        if (obSameText(state.Names[i], name)) return WM_USER + 1 + static_cast<UINT>(i);
    state.Names.push_back(name);
    return WM_USER + static_cast<UINT>(state.Names.size());
}

void TORBMessaging::AddHandler(TORBMessageHandlerProc proc, void *data) {
    TMessagingState &state = State();
    auto guard = state.Lock.Lock();
    state.Handlers.push_back({proc, data});
}

void TORBMessaging::RemoveHandler(TORBMessageHandlerProc proc, void *data) {
    if (!gMessagingState) return;
    auto guard = gMessagingState->Lock.Lock();
    auto &handlers = gMessagingState->Handlers;
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->Proc == proc && it->Data == data) {
            handlers.erase(it);
            return;
        }
    }
}

// Without the window nothing is sent: a null window would address the caller's own queue.
bool TORBMessaging::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND wnd = Window();
    return wnd && obPostMessage(wnd, msg, wParam, lParam);
}

LRESULT TORBMessaging::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND wnd = Window();
    return wnd ? obSendMessage(wnd, msg, wParam, lParam) : 0;
}

HWND TORBMessaging::Window() { return gMessagingState ? gMessagingState->Window : nullptr; }

void InitializeORBUtilsMessaging() { State(); }

void FinalizeORBUtilsMessaging() {
    if (!gMessagingState) return;
    obDeallocateWindow(gMessagingState->Window);
    gMessagingState.reset();
}
