// ORB.Threading.h — the threading primitives every other unit needs first: the recursive
// spin lock, a locked byte compare-exchange, the main-thread test and work items on the
// system thread pool; then events, the library's threads, a wait that keeps the main
// thread responsive, fork-join on the thread pool and the main-thread queue.
#pragma once

#include "Events.h"
#include "Generics.h"
#include "Object.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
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
// The owner may enter again and must leave as often. Like TLock, taking it hands out the
// guard that leaves it:
//     auto locked = FSection.Lock();   // left when `locked` goes
class TORBCriticalSection : public TObject {
public:
    // Leaves the section it holds when it goes; moves, never copies.
    class [[nodiscard]] TGuard {
    public:
        TGuard(TGuard &&other) noexcept : FSection(std::exchange(other.FSection, nullptr)) {}
        TGuard &operator=(TGuard &&) = delete;
        TGuard(const TGuard &) = delete;
        ~TGuard() {
            if (FSection) FSection->Leave();
        }

    private:
        friend class TORBCriticalSection;
        explicit TGuard(TORBCriticalSection &section) : FSection(&section) { FSection->Enter(); }
        TORBCriticalSection *FSection;
    };

    // Both arguments are accepted for the callers' convenience and not kept.
    explicit TORBCriticalSection(TObject *owner = nullptr, const wchar_t *name = nullptr);

    // Enters the section (spinning until no other thread holds it) for the guard's life.
    TGuard Lock() { return TGuard(*this); }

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

// ---------------------------------------------------------------------------------------
// Events, threads and waiting

// Waits for handle. Outside the main thread: the plain wait. In the main thread the wait
// wakes at least every 100 ms and meanwhile runs synchronize calls, the main-thread queue
// and sent messages, so a thread that synchronises with the main thread cannot deadlock
// against it. INFINITE never times out; 0 tests the handle once and returns at once.
TWaitResult obWaitForObject(HANDLE handle, DWORD timeout);

// A kernel event; by default manual reset and not signalled.
class TORBEvent : public TObject {
public:
    explicit TORBEvent(bool manualReset = true, bool initialState = false);

    HANDLE Handle() const { return FHandle.Get(); }
    void SetEvent();
    void ResetEvent();
    bool WaitFor(DWORD timeout);       // through obWaitForObject; true when signalled
    bool WaitForNoSync(DWORD timeout); // the plain wait, also in the main thread

private:
    TKernelHandle FHandle;
};

// The library's thread: its destruction terminates it first (starting it if it never ran),
// then waits for it.
class TORBThread : public TThread, public virtual IInterface {
public:
    using TThread::TThread;

    // Unless already terminated: sets Terminated, then lets a suspended thread run so that
    // it can end (it skips Execute).
    void Terminate() override;

    static DWORD Timestamp(); // the tick count in milliseconds
    // False for timeout 0 and INFINITE; otherwise whether timeout milliseconds have passed
    // since startTime, across the 32-bit wrap of the tick count.
    static bool IsTimeout(DWORD startTime, DWORD timeout) { return IsTimeout(startTime, timeout, Timestamp()); }
    static bool IsTimeout(DWORD startTime, DWORD timeout, DWORD now); // at the tick count now

protected:
    ~TORBThread() override = default;
};

// A thread whose loop can be paused: Execute calls WaitWhilePaused where it may rest.
class TORBPauseableThread : public TORBThread {
public:
    explicit TORBPauseableThread(bool createSuspended = false);
    // Terminates, then unpauses, so that a paused loop wakes to the termination and ends (let
    // go of first, it might go on with its work).
    void BeforeDestruction() override;

    virtual void SetPaused(bool value);
    // False at once when terminated; otherwise waits (TORBEvent::WaitFor) until the thread
    // is not paused and returns true, or false when timeout passes first.
    bool WaitWhilePaused(DWORD timeout);
    TORBEvent &PauseEvent() { return *FPauseEvent; }

protected:
    ~TORBPauseableThread() override = default;

private:
    TOwned<TORBEvent> FPauseEvent; // set while running, reset while paused
};

// ---------------------------------------------------------------------------------------
// Fork-join on the system thread pool

class TORBMultithreadedOperation {
public:
    using TChunkProc = void (*)(void *chunk);

    TORBMultithreadedOperation() = delete;

    // Calls proc once for each of the count chunks and returns when all have finished.
    // One chunk runs in the calling thread, more run as work items on the system thread
    // pool. An exception of a chunk is dropped; the others still run. Operations run one at
    // a time across the process (a nested call from the same thread is allowed). Raises
    // EOSError when the pool refuses a work item, after the chunks already queued finished.
    static void Run(void *const *chunks, int32_t count, TChunkProc proc);
};

// ---------------------------------------------------------------------------------------
// The main-thread queue

// Runs methods and procedures in the main thread, now or later. Synchronous requests run
// at once in the main thread; from another thread they are sent to the messaging window and
// the caller waits: an exception of the call is raised again in the caller, and EThread is
// raised when the queue is not running. Asynchronous requests are queued in order and run
// by the messaging window or by a main-thread wait; their exceptions go to obHandleException.
class TORBMainThread {
public:
    struct TSynchronizeRecord {
        TORBMethod Method;
        std::function<void()> Proc;
        const void *Owner = nullptr; // only used to find the records of one owner
    };
    using PSynchronizeRecord = TSynchronizeRecord *;

    TORBMainThread() = delete;

    static void Run(bool sync, const void *owner, TORBMethod method);
    static void RunAsync(const void *owner, TORBMethod method) { Run(false, owner, method); }
    static void RunProc(std::function<void()> proc);
    static void RunAsyncProc(std::function<void()> proc, const void *owner = nullptr);

    // Drops the queued records tagged with owner (nothing for nullptr). Objects that queue
    // work call it in their destructors.
    static void RemoveCallbacks(const void *owner);
    // Drops the queued records whose method code is that of method.
    static void RemoveMethodCallbacks(TORBMethod method);

    // Main thread only (else EInvalidArgument "TORBMainThread"): runs what is queued.
    static void CheckSynchronize();
    // Runs the queued records in order until none is left, also those queued meanwhile.
    static void ProcessQueue();
};

// Where obRunInThread runs a method.
enum class TORBRunMode : uint8_t { rmCallingThread = 0, rmMainThreadSync = 1, rmMainThreadAsync = 2 };

// Runs method in the calling thread, or synchronously or asynchronously in the main thread
// (queued calls are tagged with the method's object); nothing when method is not assigned.
void obRunInThread(TORBRunMode mode, TORBMethod method);

// Module start-up and shut-down, in the main thread after the messaging window's. Calls
// still queued at shut-down are dropped.
void InitializeORBThreading();
void FinalizeORBThreading();
