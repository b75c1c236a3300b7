// Thread.h — TThread, the platform's thread: a Win32 thread that starts at once or
// suspended, with a priority and a waitable handle. Synchronize and Queue run code on the
// main thread through the program's main-thread queue, which the library above installs
// at start-up (InstallMainThreadQueue), so that there is one queue for every caller.
#pragma once

#include "Boundary.h"
#include "Handles.h"
#include "Object.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <windows.h>

// Results of a wait, in this order.
enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The id of the thread that loaded the program: the one main-thread identity, which
// obIsMainThread and every main-thread check read.
DWORD MainThreadID();

// Raises EThread "The main-thread queue is not running".
[[noreturn]] void RaiseMainThreadQueueNotRunning();

// The main-thread queue as the platform sees it. The library installs one at start-up and
// removes it at shut-down; until then Synchronize from another thread and Queue raise EThread.
struct TMainThreadQueue {
    // Runs proc in the main thread. Synchronous: the caller waits and an exception of proc is
    // raised again in the caller. Asynchronous: proc is queued, tagged with owner.
    void (*Run)(bool synchronous, const void *owner, std::function<void()> proc);
    // Drops the queued procs tagged with owner.
    void (*RemoveCallbacks)(const void *owner);
    // Main thread only: runs what is queued for the main thread.
    void (*CheckSynchronize)();
};
void InstallMainThreadQueue(const TMainThreadQueue *queue); // nullptr removes it
// Main thread only: runs what the installed queue holds (and resets the synchronize event
// when no queue is installed, since nobody could take its calls).
void RunMainThreadQueue();

// The synchronize event: set while calls wait for the main thread, so that a main thread
// that waits for something else wakes and runs them (CheckSynchronize resets it first).
HANDLE SyncEvent();
void SignalSyncEvent();
void ResetSyncEvent();

// One slice of a wait in the main thread that keeps other threads' calls flowing: waits up
// to `milliseconds` for handle, the synchronize event or a sent message; runs the queue's
// CheckSynchronize when the event is set and delivers sent messages (nothing is removed from
// the message queue). Returns WAIT_OBJECT_0 when handle is signalled, WAIT_ABANDONED_0,
// WAIT_FAILED, or WAIT_TIMEOUT when the slice ended without the handle.
DWORD WaitForMainThreadSlice(HANDLE handle, DWORD milliseconds);

// Runs proc on a new Win32 thread and returns that thread's handle: wait for it, or close it to
// let the thread go, which nobody then joins. A thread that may be let go starts here, never as
// a detached std::thread: the MinGW posix-threads layer frees a detached thread's record while
// that thread's exit callback may still write to it, so the next thread it starts can get the
// record and never run, or fail its own detach ("No such process"). A failure that leaves proc
// goes to the application's handler.
TKernelHandle obStartThread(std::function<void()> proc);

// A Win32 thread that runs Execute once. The destructor path (TOwned or FreeObject) first
// terminates the thread, lets it run when it was never started and waits for its end.
class TThread : public TObject {
public:
    explicit TThread(bool createSuspended = false);
    void AfterConstruction() override; // starts the thread unless it was created suspended
    void BeforeDestruction() override; // Terminate, then waits for the end (never from the thread itself)

    void Start();             // lets a suspended thread run; nothing when it already runs
    virtual void Terminate(); // asks Execute to end: Terminated() becomes true
    // Waits for the end and returns ReturnValue. In the main thread the wait keeps sent
    // messages and the main-thread queue flowing, so the thread may synchronise meanwhile.
    // Raises EThread when called from the thread itself.
    int32_t WaitFor();

    // Runs proc in the main thread and waits; at once when called in the main thread. An
    // exception of proc is raised again here.
    static void Synchronize(TThread *thread, std::function<void()> proc);
    void Synchronize(std::function<void()> proc) { Synchronize(this, std::move(proc)); }
    // Queues proc for the main thread, tagged with thread; a thread's queued procs are
    // dropped when it is destroyed.
    static void Queue(TThread *thread, std::function<void()> proc);
    void Queue(std::function<void()> proc) { Queue(this, std::move(proc)); }

    // The number of processors of the machine.
    static int32_t ProcessorCount();

    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    bool Suspended() const { return FSuspended; }
    HANDLE Handle() const { return FHandle.Get(); }
    DWORD ThreadID() const { return FThreadID; }
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority value);
    // A thread that frees itself when Execute ends; nobody else may then free it.
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
    int32_t ReturnValue() const { return FReturnValue; }
    // The exception that ended Execute, if any (it cannot leave the thread).
    std::exception_ptr FatalException() const { return FFatalException.Error(); }

protected:
    ~TThread() override;
    virtual void Execute() = 0;
    void SetReturnValue(int32_t value) { FReturnValue = value; }

private:
    static unsigned __stdcall ThreadProc(void *self) noexcept;

    TKernelHandle FHandle;
    DWORD FThreadID = 0;
    bool FCreateSuspended;
    std::atomic<bool> FSuspended = true; // the OS thread is always created suspended
    std::atomic<bool> FTerminated = false;
    std::atomic<bool> FFinished = false;
    std::atomic<bool> FFreeOnTerminate = false;
    int32_t FReturnValue = 0;
    TORBExceptionSlot FFatalException;
};
