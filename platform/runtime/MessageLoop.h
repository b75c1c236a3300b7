// MessageLoop.h — the main thread's message loop, the one the program, the tests and every
// modal loop share: it delivers the thread's messages (posted, sent, window timers), runs
// the main-thread queue and waits for input or queued calls in between. A modal loop (a
// menu, a drag) is not a pump of its own but a call of this one with its own filter and
// its own end:
//     TMessageLoopCall call;
//     call.Filter = [&](MSG &msg) noexcept { return msg.message == WM_CLOSE && Defer(msg); };
//     call.Done = [&] { return !FActive; };
//     RunMessageLoop(call);
#pragma once

#include <functional>
#include <windows.h>

// Sees a message before it is translated and dispatched; true: the message was handled and
// is not dispatched. Must not raise.
using TLoopFilter = std::function<bool(MSG &msg)>;

// One call of the loop. Main thread only.
struct TMessageLoopCall {
    // The end: checked after each round of messages, after the main-thread queue has run and
    // after the idle step, and after every single message when CheckEachMessage is set (a
    // modal loop that must stop at the message that ends it).
    std::function<bool()> Done;
    bool CheckEachMessage = false;
    // This call's own filter: sees every message first, WM_QUIT included (a modal loop may
    // hold a WM_QUIT back for the loop outside it). Empty: none.
    TLoopFilter Filter;
    // Runs when no message waits, before the loop waits; true: more idle work is waiting,
    // so the loop does not wait. The end is checked again after it. Empty: none. Must not
    // raise.
    std::function<bool()> Idle;
    // INFINITE: no limit.
    DWORD TimeoutMs = INFINITE;
    // How long the loop may sleep before it checks the end again while nothing arrives: for
    // an end that another thread makes hold without a message or a queued call. INFINITE:
    // the loop sleeps until a message, a timer, a queued call or the time-out wakes it, and an
    // idle program costs no processor time.
    DWORD PollMs = INFINITE;
};

// Loops until call.Done holds or call.TimeoutMs have passed; returns whether Done held. A
// WM_QUIT that the call's filter does not take ends the loop and is posted again, so that
// an enclosing loop ends as well.
bool RunMessageLoop(const TMessageLoopCall &call);

// The loop until done() holds or timeoutMs have passed. done() is checked after each round and
// at least every few milliseconds, since another thread may be what makes it hold (a test
// that waits for a worker); the program's own loops are calls that sleep instead.
bool ProcessMessagesUntil(const std::function<bool()> &done, DWORD timeoutMs);
// The loop for ms milliseconds.
void ProcessMessagesFor(DWORD ms);

// Sees each message of every loop after the call's own filter and before it is translated
// and dispatched (the control layer's key routing); true: the message was handled and is
// not dispatched. nullptr: none. Must not raise.
using TMessageFilter = bool (*)(MSG &msg) noexcept;
void SetMessageFilter(TMessageFilter filter);
