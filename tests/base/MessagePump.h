// MessagePump.h — a main-thread message loop for tests that wait on window timers, sent
// messages and the main-thread queue.
#pragma once

#include "ORB.Threading.h"

#include <functional>
#include <windows.h>

// Delivers messages and runs the main-thread queue until done() holds or timeoutMs passes;
// returns whether done() held.
inline bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        TORBMainThread::CheckSynchronize();
        if (done()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        HANDLE sync = SyncEvent();
        MsgWaitForMultipleObjects(1, &sync, FALSE, 5, QS_ALLINPUT);
    }
}

// Delivers messages for ms milliseconds.
inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}
