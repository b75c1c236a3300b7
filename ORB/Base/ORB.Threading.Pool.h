// ORB.Threading.Pool.h — background tasks on the system thread pool: a dispatcher that runs
// a bounded, load-adjusted number of tasks at once in priority order, with cancellation,
// completion callbacks in a chosen thread and waiting by handle; and groups of tasks that
// complete together.
#pragma once

#include "Events.h"
#include "ORB.Classes.h"
#include "ORB.Threading.h"
#include "ORB.Timers.h"
#include "ORB.Utils.Common.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A running task's pool thread gets the thread priority idle, normal or highest.
enum class TORBTaskPriority : uint8_t { tpLow, tpNormal, tpHigh };

// Signalled when a task has ended and been freed; outlives the task for its waiters.
class IORBTaskEvent {
public:
    virtual ~IORBTaskEvent() = default;
    virtual void SetEvent() = 0;
    virtual TWaitResult WaitFor(DWORD timeout) = 0; // through obWaitForObject
};
using IORBTaskEventPtr = std::shared_ptr<IORBTaskEvent>;

// A manual-reset event, not signalled at creation.
class TORBTaskEvent final : public IORBTaskEvent {
public:
    TORBTaskEvent();
    void SetEvent() override;
    TWaitResult WaitFor(DWORD timeout) override;

private:
    TKernelHandle FHandle;
};

class TORBTaskDispatcher;

// A unit of background work. Long tasks poll IsCanceled and return early.
class TORBTask : public TORBUnknownObject {
public:
    // Runs OnComplete in the completion mode (obRunInThread); also for a canceled task.
    virtual void Complete();
    virtual void Execute() = 0;
    virtual std::wstring GetCaption() const { return {}; }
    virtual TORBTaskPriority GetPriority() const { return TORBTaskPriority::tpNormal; }
    virtual bool IsCanceled() const { return FCanceled.load() != 0; }

    TORBTaskDispatcher *Dispatcher() const { return FDispatcher; }
    DWORD ThreadID() const { return FThreadID.load(); } // the pool thread that runs it, once started
    TObjHandle Handle() const { return FHandle; }       // 0 until submitted

private:
    friend class TORBTaskDispatcher;

    std::atomic<int32_t> FCanceled = 0;
    IORBTaskEventPtr FEvent; // created when the task starts
    TORBTaskDispatcher *FDispatcher = nullptr;
    std::atomic<DWORD> FThreadID = 0;
    TORBMethod FOnComplete;
    TORBRunMode FCompleteMode = TORBRunMode::rmCallingThread;
    TObjHandle FHandle = 0;
};

// Tells a task's procedure whether the task was canceled.
using TORBTaskCanceledFunc = std::function<bool()>;
using TORBTaskProc = std::function<void(const TORBTaskCanceledFunc &isCanceled)>;

// A task around a procedure, then an optional execute event.
class TORBSimpleTask : public TORBTask {
public:
    explicit TORBSimpleTask(TORBTaskProc proc, std::function<void()> onExecute = nullptr);
    void Execute() override;

private:
    TORBTaskProc FProc;
    std::function<void()> FOnExecute;
};

// The processors the dispatcher sizes itself by. The real one asks the system; tests give
// their own numbers.
class IORBProcessorLoad {
public:
    virtual ~IORBProcessorLoad() = default;
    virtual int32_t ProcessorCount() = 0;
    // The processors' average busy time in percent (0..100) since the previous call.
    virtual int32_t Usage() = 0;
};
std::shared_ptr<IORBProcessorLoad> obSystemProcessorLoad();

// Runs tasks on the system thread pool. Handles are serial numbers, never reused, so a
// handle of a task that has ended finds nothing (and never another task).
class TORBTaskDispatcher : public TObject {
public:
    static constexpr int32_t kBaseTasksPerProcessor = 4;
    static constexpr int32_t kMostTasksPerProcessor = 8;

    // Both limits start at 4 tasks per processor. Without a load, the system's.
    explicit TORBTaskDispatcher(std::shared_ptr<IORBProcessorLoad> load = nullptr);
    // Shuts down: nothing new starts, pending tasks are canceled (their completions run),
    // running tasks are canceled and waited for. Main thread only: elsewhere raises
    // EInvalidArgument and leaves the dispatcher as it was (use Free to see it).
    void BeforeDestruction() override;

    // Takes task over and queues it by priority (higher first, in submission order within
    // one priority); onComplete runs in completeMode once the task has ended or was
    // canceled before it started. Returns the task's handle.
    TObjHandle RunTask(TOwned<TORBTask> task, TORBRunMode completeMode = TORBRunMode::rmCallingThread,
                       TORBMethod onComplete = {});
    TObjHandle RunProc(TORBTaskProc proc, TORBRunMode completeMode = TORBRunMode::rmCallingThread,
                       TORBMethod onComplete = {});

    // A pending task is canceled at once: its completion runs in its completion mode, from
    // this call and outside the dispatcher's lock; it is freed and never executed. A running task
    // is flagged canceled; with waitFor the call waits for its end, otherwise it looks once.
    // Nothing for 0 or an unknown handle. False only when the wait fails.
    bool Cancel(TObjHandle handle, bool waitFor);
    // Waits without limit; a pending task is started at once, beyond the limit, so that the
    // wait cannot block on the queue. True when the task has ended or is not known.
    bool WaitFor(TObjHandle handle);

    // Sets both limits to Max(value, 1) and starts queued tasks.
    void SetMaxActiveTasks(int32_t value);
    int32_t MaxActiveTasks() const;
    int32_t BaseMaxActiveTasks() const;
    // "Active: n", followed by " (Pending: m)" while tasks wait.
    std::wstring ToString() const;

    // The load timer's step (every second in the main thread): records the usage and,
    // every 10 samples, moves the limit one task towards the load's liking: up while the
    // average stays under 81 %, down from 95 %, back to the base when nothing waits; never
    // under the base, never over 8 tasks per processor unless the base itself is higher.
    void UpdateCPUUsage();
    TORBTimer *CPUTimer() const { return FCPUTimer.get(); } // nullptr until made in the main thread

protected:
    ~TORBTaskDispatcher() override;

private:
    static DWORD WINAPI RunTaskProc(void *context) noexcept;
    void TaskEnded(TORBTask *task);
    void ProcessQueue();                   // under FLock
    void StartTask(TOwned<TORBTask> task); // under FLock
    void InsertPending(TOwned<TORBTask> task);
    TOwned<TORBTask> ExtractPending(TObjHandle handle);
    TORBTask *FindRunning(TObjHandle handle) const;
    void CreateCPUTimer();

    std::vector<TORBTask *> FRunning; // owned by their pool threads
    int32_t FMaxActiveTasks;
    int32_t FCPUUsage[10] = {}; // newest first
    TOwned<TORBTimer> FCPUTimer;
    int32_t FSampleCount = 0;
    mutable TORBCriticalSection FLock;
    int32_t FBaseMaxActiveTasks;
    std::shared_ptr<IORBProcessorLoad> FLoad;
    int32_t FProcessorCount;
    std::vector<TOwned<TORBTask>> FPending; // sorted by priority, higher first
};

// The process's dispatcher, created on first use and freed by the module's shut-down.
TORBTaskDispatcher *obTaskDispatcher();

// Tasks that complete together. Initialize, RunTask any number of times, then Run: the
// group completes (OnComplete, then its event) when the last of them has ended.
class TORBTaskGroup : public TObject {
public:
    // Without a dispatcher, the process's.
    explicit TORBTaskGroup(TORBTaskDispatcher *dispatcher = nullptr);
    void BeforeDestruction() override; // cancels the tasks and waits for them

    // Cancels and waits for the previous tasks, then holds a guard while tasks are added.
    void Initialize();
    // Runs task on the dispatcher (completion in the worker thread) as one of the group's.
    TObjHandle RunTask(TOwned<TORBTask> task);
    // Releases the guard (as if one task had completed); with waitFor, waits for the group.
    void Run(bool waitFor);
    // Cancels every task without waiting, last first, and releases a guard still held (no
    // task can be added to a canceled round); with waitFor, waits for the group.
    void Cancel(bool waitFor);
    // Waits without limit; the main thread keeps working meanwhile.
    void WaitFor();

    const TNotifyEvent &OnComplete() const { return FOnComplete; }
    void SetOnComplete(TNotifyEvent value) { FOnComplete = std::move(value); }
    int32_t ActiveCount() const { return FActiveCount.load(); }
    TORBTaskDispatcher *Dispatcher() const;

protected:
    ~TORBTaskGroup() override = default;

private:
    void TaskCompleted();
    void ReleaseGuard();

    std::atomic<int32_t> FActiveCount = 0;
    TOwned<TORBEvent> FEvent;
    std::vector<TObjHandle> FHandles;
    TNotifyEvent FOnComplete;
    TORBTaskDispatcher *FDispatcher;
    bool FGuardHeld = false;
};

// Module start-up and shut-down, in the main thread after the timers.
void InitializeORBThreadingPool();
void FinalizeORBThreadingPool();
