// MessageLoop.h — the main thread's message loop, the one the program and the tests share:
// it delivers the thread's messages (posted, sent, window timers), runs the main-thread
// queue and waits for input or queued calls in between.
#pragma once

#include <functional>
#include <windows.h>

// Main thread only. Loops until done() holds (checked after each round, and at least every
// few milliseconds, since another thread may be what makes it hold) or timeoutMs have passed
// (INFINITE: no limit); returns whether done() held. A WM_QUIT ends the loop and is posted
// again, so that an enclosing loop ends as well.
bool ProcessMessagesUntil(const std::function<bool()> &done, DWORD timeoutMs);
// The loop for ms milliseconds.
void ProcessMessagesFor(DWORD ms);

// Sees each message before it is translated and dispatched (the control layer's key
// routing); true: the message was handled and is not dispatched. nullptr: none. Must not raise.
using TMessageFilter = bool (*)(MSG &msg) noexcept;
void SetMessageFilter(TMessageFilter filter);
