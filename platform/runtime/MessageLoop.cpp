#include "MessageLoop.h"

#include "Thread.h"

namespace {
const DWORD kWaitingPoll = 5;     // how long ProcessMessagesUntil leaves its end unchecked
TMessageFilter gFilter = nullptr; // main thread only

enum class TRound { Drained, Quit, Done };

// Delivers every waiting message; Quit when WM_QUIT came (posted again for the next loop),
// Done when the call checks its end after each message and it holds.
TRound DeliverMessages(const TMessageLoopCall &call) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        const bool taken = call.Filter && call.Filter(msg);
        if (!taken && msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return TRound::Quit;
        }
        if (!taken && !(gFilter && gFilter(msg))) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (call.CheckEachMessage && call.Done()) return TRound::Done;
    }
    return TRound::Drained;
}

// The call's poll interval, or what remains of its time when that is shorter.
DWORD IdleWait(const TMessageLoopCall &call, DWORD elapsed) {
    if (call.TimeoutMs != INFINITE && (call.PollMs == INFINITE || call.TimeoutMs - elapsed < call.PollMs))
        return call.TimeoutMs - elapsed;
    return call.PollMs;
}
} // namespace

void SetMessageFilter(TMessageFilter filter) { gFilter = filter; }

bool RunMessageLoop(const TMessageLoopCall &call) {
    const DWORD start = GetTickCount();
    for (;;) {
        switch (DeliverMessages(call)) {
        case TRound::Quit:
            return call.Done();
        case TRound::Done:
            return true;
        case TRound::Drained:
            break;
        }
        RunMainThreadQueue();
        if (call.Done()) return true;
        const DWORD elapsed = GetTickCount() - start;
        if (call.TimeoutMs != INFINITE && elapsed >= call.TimeoutMs) return false;
        if (call.Idle) {
            if (call.Idle()) continue;    // more idle work waits: no wait
            if (call.Done()) return true; // the idle work may be what ended the call
        }
        // Wakes for a queued call (the sync event) and for any input, also input that a
        // filter or the idle step has already seen and left in the queue.
        HANDLE sync = SyncEvent();
        MsgWaitForMultipleObjectsEx(1, &sync, IdleWait(call, elapsed), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool ProcessMessagesUntil(const std::function<bool()> &done, DWORD timeoutMs) {
    TMessageLoopCall call;
    call.Done = done;
    call.TimeoutMs = timeoutMs;
    call.PollMs = kWaitingPoll;
    return RunMessageLoop(call);
}

void ProcessMessagesFor(DWORD ms) {
    ProcessMessagesUntil([] { return false; }, ms);
}
