#include "MessageLoop.h"

#include "Thread.h"

namespace {
const DWORD kLongestIdleWait = 5; // how long done() may go unchecked while nothing arrives
TMessageFilter gFilter = nullptr; // main thread only

// Delivers every waiting message; false when WM_QUIT came (posted again for the next loop).
bool DeliverMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        if (gFilter && gFilter(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}
} // namespace

void SetMessageFilter(TMessageFilter filter) { gFilter = filter; }

bool ProcessMessagesUntil(const std::function<bool()> &done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (!DeliverMessages()) return done();
        RunMainThreadQueue();
        if (done()) return true;
        const DWORD elapsed = GetTickCount() - start;
        if (timeoutMs != INFINITE && elapsed >= timeoutMs) return false;
        DWORD wait = kLongestIdleWait;
        if (timeoutMs != INFINITE && timeoutMs - elapsed < wait) wait = timeoutMs - elapsed;
        HANDLE sync = SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, FALSE, wait, QS_ALLINPUT);
    }
}

void ProcessMessagesFor(DWORD ms) {
    ProcessMessagesUntil([] { return false; }, ms);
}
