// ORB.Threading.h — the threading primitives every other unit needs first: the recursive
// spin lock, a locked byte compare-exchange, the main-thread test and work items on the
// system thread pool.
#pragma once

#include "Object.h"

#include <atomic>
#include <cstdint>
#include <windows.h>

// The calling thread is the process's main thread (the thread that loaded the program).
bool obIsMainThread();

// Locked compare-exchange on one byte: target becomes newValue when it equals comparand.
// Returns the previous value of target.
uint8_t obAtomicCmpExchangeByte(uint8_t comparand, uint8_t newValue, uint8_t &target);

// Queues proc(context) on the system thread pool as a long function. Raises EOSError when
// the pool refuses. proc runs on a pool thread: it must not let an exception escape.
void obQueueWorkItem(LPTHREAD_START_ROUTINE proc, void *context);

// Recursive spin lock: never blocks in the kernel; contention costs a yield, then 1 ms sleeps.
// The owner may enter again and must leave as often.
class TORBCriticalSection : public TObject {
public:
    // Both arguments are accepted for the callers' convenience and not kept.
    explicit TORBCriticalSection(TObject *owner = nullptr, const wchar_t *name = nullptr);

    void Enter();
    // Raises EInvalidOperation "Section is not owned" when another thread holds the lock,
    // and "RecursionCount < 0" when there was nothing left to leave.
    void Leave();

    DWORD OwnerThreadID() const { return FOwnerThreadID; }
    int32_t RecursionCount() const { return FRecursionCount; }

private:
    uint8_t FLocked = 0;
    std::atomic<DWORD> FOwnerThreadID = 0; // read by every thread, written by the owner
    int32_t FRecursionCount = 0;
};

// Holds a section for the lifetime of the guard.
class TORBCriticalSectionGuard {
public:
    explicit TORBCriticalSectionGuard(TORBCriticalSection &section) : FSection(section) { FSection.Enter(); }
    ~TORBCriticalSectionGuard() { FSection.Leave(); }
    TORBCriticalSectionGuard(const TORBCriticalSectionGuard &) = delete;
    TORBCriticalSectionGuard &operator=(const TORBCriticalSectionGuard &) = delete;

private:
    TORBCriticalSection &FSection;
};
