// ORB.Utils.Messaging.h — the library's hidden utility windows: windows whose procedure is
// an object's method, and one process-wide message-only window on which any unit registers
// named private messages and handlers for them.
#pragma once

#include "Boundary.h"
#include "ControlMessages.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <windows.h>

// Creates a hidden tool window (message-only when messageOnly) of the given class, which is
// registered on the way. With a method, the method answers every message after creation; it
// calls obDefaultWindowProc for those it leaves alone. Returns 0 when creation fails.
// Raises EInvalidOperation "Cannot create window in non-main thread" outside the main thread.
HWND obAllocateWindow(const std::wstring &className, bool messageOnly, const std::wstring &windowName = L"",
                      TWndMethod method = nullptr);
// Destroys a window made by obAllocateWindow and frees its method; nothing for 0.
void obDeallocateWindow(HWND wnd);
void obDefaultWindowProc(HWND wnd, TMessage &message); // the answer goes to message.Result

LRESULT obSendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool obPostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// A handler of the messaging window: sets handled to keep the message from the handlers
// registered before it (and from the default answer).
using TORBMessageHandlerProc = void (*)(void *data, TMessage &message, bool &handled);

struct TORBMessageHandler {
    TORBMessageHandlerProc Proc;
    void *Data;
};

// The process-wide messaging window. Handlers run in the main thread, newest first, under
// the handler lock; registering names and handlers works from any thread and may happen
// inside a handler. A handler must not wait for another thread that registers.
class TORBMessaging {
public:
    TORBMessaging() = delete;

    // The private message of a name (case ignored): the first name gets WM_USER + 1 (1025),
    // the next 1026, and a name keeps its number for the life of the process.
    static UINT RegisterMessage(const std::wstring &name);
    static void AddHandler(TORBMessageHandlerProc proc, void *data);
    static void RemoveHandler(TORBMessageHandlerProc proc, void *data); // the first match
    static bool Post(UINT msg, WPARAM wParam, LPARAM lParam);
    // Blocks a calling thread other than the main thread until the main thread has
    // dispatched the message.
    static LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam);
    static HWND Window();
};

// Module start-up and shut-down, in the main thread: the window first comes, first goes.
void InitializeORBUtilsMessaging();
void FinalizeORBUtilsMessaging();
