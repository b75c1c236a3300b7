/*
 * Runs tasks on the system thread pool with a limited number active at once. Submitted tasks wait
 * in an owned queue sorted by priority; ProcessQueue moves them into the running list while the
 * limit allows. A pool thread then executes and completes each task, and TaskEnded removes it,
 * starts more and frees it. FLock guards the queue, the running list and both limits. A
 * main-thread timer samples processor load and moves the limit, and task groups count their tasks
 * down to a single completion.
 */
#include "ORB.Threading.Pool.h"

#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"

#include <algorithm>
#include <numeric>

namespace {
const wchar_t kDispatcherClassName[] = L"TORBTaskDispatcher";
const wchar_t kLockName[] = L"TaskLock";
const wchar_t kActivePrefix[] = L"Active: ";
const wchar_t kPendingPrefix[] = L" (Pending: ";
const wchar_t kPendingSuffix[] = L")";

const DWORD kCPUTimerInterval = 1000;
// Must equal the length of FCPUUsage.
const int32_t kSamples = 10;
const int32_t kBusyUsage = 95; // at or above: one task fewer
const int32_t kIdleUsage = 81; // below: one task more

// Handles are serial numbers across the process: a handle is never given twice, so one
// that outlived its task finds nothing.
std::atomic<TObjHandle> gLastHandle = 0;

TObjHandle NewHandle() {
    // 0 means "not submitted" and Cancel ignores it, so a wrapped counter skips it.
    TObjHandle handle = ++gLastHandle;
    while (handle == 0) handle = ++gLastHandle; // after a wrap
    return handle;
}

int ThreadPriorityOf(TORBTaskPriority priority) {
    switch (priority) {
    case TORBTaskPriority::tpLow:
        return THREAD_PRIORITY_IDLE;
    case TORBTaskPriority::tpHigh:
        return THREAD_PRIORITY_HIGHEST;
    default:
        return THREAD_PRIORITY_NORMAL;
    }
}

// Completion of a task that ends: its exception is dropped, so nothing stops the
// dispatcher's bookkeeping after it.
void CompleteQuietly(TORBTask &task) {
    obDropExceptions([&task] { task.Complete(); });
}

uint64_t FileTimeValue(const FILETIME &time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class TSystemProcessorLoad final : public IORBProcessorLoad {
public:
    int32_t ProcessorCount() override { return std::max(1, TThread::ProcessorCount()); }

    // The kernel time includes the idle time.
    int32_t Usage() override {
        FILETIME idleTime, kernelTime, userTime;
        // On the first call FIdle and FTotal are 0, so the first value covers the time since the
        // system started.
        if (!GetSystemTimes(&idleTime, &kernelTime, &userTime)) return 0;
        uint64_t idle = FileTimeValue(idleTime), total = FileTimeValue(kernelTime) + FileTimeValue(userTime);
        uint64_t idleDelta = idle - FIdle, totalDelta = total - FTotal;
        FIdle = idle;
        FTotal = total;
        if (totalDelta == 0 || idleDelta > totalDelta) return 0;
        // With an idle delta of 300 and a total delta of 1000, the usage is 70.
        return static_cast<int32_t>((totalDelta - idleDelta) * 100 / totalDelta);
    }

private:
    uint64_t FIdle = 0;
    uint64_t FTotal = 0;
};

TORBCriticalSection gDispatcherLock;
TORBTaskDispatcher *gDispatcher = nullptr;
} // namespace

// ---------------------------------------------------------------------------------------
// Events and tasks

TORBTaskEvent::TORBTaskEvent() : FHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!FHandle) RaiseLastOSError();
}

void TORBTaskEvent::SetEvent() { ::SetEvent(FHandle.Get()); }

TWaitResult TORBTaskEvent::WaitFor(DWORD timeout) { return obWaitForObject(FHandle.Get(), timeout); }

void TORBTask::Complete() { obRunInThread(FCompleteMode, FOnComplete); }

TORBSimpleTask::TORBSimpleTask(TORBTaskProc proc, std::function<void()> onExecute)
    : FProc(std::move(proc)), FOnExecute(std::move(onExecute)) {}

void TORBSimpleTask::Execute() {
    if (FProc) FProc([this] { return IsCanceled(); });
    if (FOnExecute) FOnExecute();
}

std::shared_ptr<IORBProcessorLoad> obSystemProcessorLoad() { return std::make_shared<TSystemProcessorLoad>(); }

// ---------------------------------------------------------------------------------------
// TORBTaskDispatcher

TORBTaskDispatcher::TORBTaskDispatcher(std::shared_ptr<IORBProcessorLoad> load)
    : FLock(nullptr, kLockName), FLoad(load ? std::move(load) : obSystemProcessorLoad()) {
    FProcessorCount = std::max(1, FLoad->ProcessorCount());
    // With 4 processors both limits start at 16.
    FBaseMaxActiveTasks = FMaxActiveTasks = kBaseTasksPerProcessor * FProcessorCount;
    // The timer belongs to the main thread's timer window.
    if (obIsMainThread())
        CreateCPUTimer();
    else
        TORBMainThread::RunAsyncProc([this] { CreateCPUTimer(); }, this);
}

TORBTaskDispatcher::~TORBTaskDispatcher() { TORBMainThread::RemoveCallbacks(this); }

void TORBTaskDispatcher::CreateCPUTimer() {
    FCPUTimer = TORBTimer::CreateEx([this](TObject *) { UpdateCPUUsage(); }, kCPUTimerInterval, true, false);
}

void TORBTaskDispatcher::BeforeDestruction() {
    // Raised before anything is changed.
    if (!obIsMainThread()) throw EInvalidArgument(kDispatcherClassName);
    if (FCPUTimer) FCPUTimer->SetEnabled(false);
    std::vector<TOwned<TORBTask>> pending;
    std::vector<TObjHandle> running;
    {
        auto guard = FLock.Lock();
        // A limit of 0 stops ProcessQueue from starting anything, including from TaskEnded on pool
        // threads.
        FBaseMaxActiveTasks = FMaxActiveTasks = 0; // nothing new starts
        pending.swap(FPending);
        for (TORBTask *task : FRunning) running.push_back(task->FHandle);
    }
    for (auto task = pending.rbegin(); task != pending.rend(); ++task) {
        (*task)->FCanceled = 1;
        CompleteQuietly(**task);
        task->reset();
    }
    // Every running task is flagged first without waiting, so they can all stop at once; the loop
    // below then waits for each one.
    for (auto handle = running.rbegin(); handle != running.rend(); ++handle) Cancel(*handle, false);
    // FRunning is read again under the lock each time, because ending tasks remove themselves in
    // TaskEnded before their event is set.
    for (;;) {
        TObjHandle handle;
        {
            auto guard = FLock.Lock();
            if (FRunning.empty()) break;
            handle = FRunning.back()->FHandle;
        }
        Cancel(handle, true);
    }
}

TObjHandle TORBTaskDispatcher::RunTask(TOwned<TORBTask> task, TORBRunMode completeMode, TORBMethod onComplete) {
    task->FCompleteMode = completeMode;
    task->FOnComplete = onComplete;
    // The handle is copied before task is moved into the queue.
    task->FHandle = NewHandle();
    TObjHandle handle = task->FHandle;
    auto guard = FLock.Lock();
    InsertPending(std::move(task));
    ProcessQueue();
    return handle;
}

TObjHandle TORBTaskDispatcher::RunProc(TORBTaskProc proc, TORBRunMode completeMode, TORBMethod onComplete) {
    return RunTask(New<TORBSimpleTask>(std::move(proc)), completeMode, onComplete);
}

// The completion of a pending task runs after the lock is released: a completion in the
// main thread, asked for from a worker, would otherwise wait for a main thread that may be
// waiting for this lock.
bool TORBTaskDispatcher::Cancel(TObjHandle handle, bool waitFor) {
    if (handle == 0) return true;
    TOwned<TORBTask> pending;
    IORBTaskEventPtr event;
    {
        auto guard = FLock.Lock();
        pending = ExtractPending(handle);
        if (!pending) {
            TORBTask *running = FindRunning(handle);
            if (!running) return true;
            // A running task stops only if its code polls IsCanceled.
            running->FCanceled = 1;
            event = running->FEvent;
        }
    }
    if (pending) {
        pending->FCanceled = 1;
        CompleteQuietly(*pending);
        return true;
    }
    // Without waitFor the timeout is 0, and a still-running task (wrTimeout) counts as success.
    TWaitResult result = event->WaitFor(waitFor ? INFINITE : 0);
    if (obIsMainThread()) TORBMainThread::CheckSynchronize();
    return result == TWaitResult::wrSignaled || result == TWaitResult::wrTimeout;
}

bool TORBTaskDispatcher::WaitFor(TObjHandle handle) {
    IORBTaskEventPtr event;
    {
        auto guard = FLock.Lock();
        TORBTask *running = FindRunning(handle);
        if (!running) {
            TOwned<TORBTask> pending = ExtractPending(handle);
            if (!pending) return true;
            running = pending.get();
            // The pointer stays valid: StartTask lists it in FRunning, and it is freed only in
            // TaskEnded under the same lock.
            StartTask(std::move(pending)); // beyond the limit
        }
        event = running->FEvent;
    }
    return event->WaitFor(INFINITE) == TWaitResult::wrSignaled;
}

void TORBTaskDispatcher::SetMaxActiveTasks(int32_t value) {
    auto guard = FLock.Lock();
    // 0 or a negative value becomes 1.
    FBaseMaxActiveTasks = FMaxActiveTasks = std::max(value, 1);
    ProcessQueue();
}

int32_t TORBTaskDispatcher::MaxActiveTasks() const {
    auto guard = FLock.Lock();
    return FMaxActiveTasks;
}

int32_t TORBTaskDispatcher::BaseMaxActiveTasks() const {
    auto guard = FLock.Lock();
    return FBaseMaxActiveTasks;
}

std::wstring TORBTaskDispatcher::ToString() const {
    auto guard = FLock.Lock();
    std::wstring result = kActivePrefix + std::to_wstring(FRunning.size());
    if (!FPending.empty()) result += kPendingPrefix + std::to_wstring(FPending.size()) + kPendingSuffix;
    return result;
}

void TORBTaskDispatcher::UpdateCPUUsage() {
    // Shifts the samples one place toward the end, dropping the oldest, so the newest can go in at
    // index 0.
    std::copy_backward(FCPUUsage, FCPUUsage + kSamples - 1, FCPUUsage + kSamples);
    FCPUUsage[0] = FLoad->Usage();
    FSampleCount = std::min(FSampleCount + 1, kSamples);
    if (FSampleCount < kSamples) return;
    // Integer average: samples summing to 905 give 90, which is neither busy nor idle, so the
    // limit becomes the running count.
    int32_t average = std::accumulate(FCPUUsage, FCPUUsage + kSamples, 0) / kSamples;

    auto guard = FLock.Lock();
    // The step starts from the running count, not from the current limit. With 4 processors, 20
    // running, tasks waiting and an average of 70, the limit becomes 21.
    auto limit = static_cast<int32_t>(FRunning.size());
    if (FPending.empty())
        limit = FBaseMaxActiveTasks;
    else if (average >= kBusyUsage)
        --limit;
    else if (average < kIdleUsage)
        ++limit;
    // It is clamped between the base and 8 per processor (16..32 for 4). If the base is 40, the
    // result is 40.
    limit = std::max(FBaseMaxActiveTasks, std::min(limit, kMostTasksPerProcessor * FProcessorCount));
    if (limit == FMaxActiveTasks) return;
    FMaxActiveTasks = limit;
    // A further change needs 10 fresh samples.
    FSampleCount = 0;
    ProcessQueue();
}

// Starts queued tasks while the limit allows.
void TORBTaskDispatcher::ProcessQueue() {
    // After WaitFor started a task beyond the limit, this starts nothing until the running count
    // drops under it.
    while (static_cast<int32_t>(FRunning.size()) < FMaxActiveTasks && !FPending.empty()) {
        TOwned<TORBTask> task = std::move(FPending.front());
        FPending.erase(FPending.begin());
        StartTask(std::move(task));
    }
}

// A task the pool refuses goes back to the head of the queue, and the refusal is raised.
void TORBTaskDispatcher::StartTask(TOwned<TORBTask> task) {
    task->FDispatcher = this;
    task->FEvent = std::make_shared<TORBTaskEvent>();
    // The task is listed before it is queued to the pool. A pool thread that ends it at once then
    // waits for FLock, which the caller holds, and finds it listed.
    FRunning.push_back(task.get());
    obWithRollback([&] { obQueueWorkItem(&RunTaskProc, task.get()); },
                   [&] {
                       FRunning.pop_back();
                       FPending.insert(FPending.begin(), std::move(task));
                   });
    // This is reached only when the pool took the task; ownership passes to RunTaskProc and
    // TaskEnded.
    task.release(); // the pool thread frees it
}

// After the tasks of its priority and above: equal priorities keep their submission order.
void TORBTaskDispatcher::InsertPending(TOwned<TORBTask> task) {
    TORBTaskPriority priority = task->GetPriority();
    auto place = std::find_if(FPending.begin(), FPending.end(),
                              [priority](const TOwned<TORBTask> &queued) { return queued->GetPriority() < priority; });
    FPending.insert(place, std::move(task));
}

TOwned<TORBTask> TORBTaskDispatcher::ExtractPending(TObjHandle handle) {
    auto found = std::find_if(FPending.begin(), FPending.end(),
                              [handle](const TOwned<TORBTask> &task) { return task->FHandle == handle; });
    if (found == FPending.end()) return nullptr;
    TOwned<TORBTask> task = std::move(*found);
    FPending.erase(found);
    return task;
}

TORBTask *TORBTaskDispatcher::FindRunning(TObjHandle handle) const {
    auto found = std::find_if(FRunning.begin(), FRunning.end(),
                              [handle](const TORBTask *task) { return task->FHandle == handle; });
    return found == FRunning.end() ? nullptr : *found;
}

DWORD WINAPI TORBTaskDispatcher::RunTaskProc(void *context) noexcept {
    auto *task = static_cast<TORBTask *>(context);
    task->FThreadID = GetCurrentThreadId();
    SetThreadPriority(GetCurrentThread(), ThreadPriorityOf(task->GetPriority()));
    obDropExceptions([task] { task->Execute(); }); // a task that fails still completes
    CompleteQuietly(*task);
    // The priority is reset after completion so a reused pool thread does not keep it.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); // pool threads are reused
    // The clean-up frees the task, whose destruction may refuse: that goes to the application.
    obRouteExceptions([task] { task->FDispatcher->TaskEnded(task); });
    return 0;
}

// The task is freed before its event is set: a waiter that returns finds it gone entirely.
void TORBTaskDispatcher::TaskEnded(TORBTask *task) {
    // The event is copied first because the task that holds it is freed below.
    IORBTaskEventPtr event = task->FEvent;
    {
        auto guard = FLock.Lock();
        auto listed = std::find(FRunning.begin(), FRunning.end(), task);
        if (listed != FRunning.end()) FRunning.erase(listed);
        // Runs under the lock, as StartTask requires.
        obDropExceptions([this] { ProcessQueue(); }); // a refused task stays queued for the next start
    }
    TOwned<TORBTask> owned(task);
    owned.reset();
    // A waiter released here therefore never sees the task in FRunning.
    event->SetEvent();
}

TORBTaskDispatcher *obTaskDispatcher() {
    auto guard = gDispatcherLock.Lock();
    // The check and the creation share the lock, so concurrent first calls create only one
    // dispatcher.
    if (!gDispatcher) gDispatcher = New<TORBTaskDispatcher>().release();
    return gDispatcher;
}

// ---------------------------------------------------------------------------------------
// TORBTaskGroup

TORBTaskGroup::TORBTaskGroup(TORBTaskDispatcher *dispatcher)
    : FEvent(New<TORBEvent>(true, true)), FDispatcher(dispatcher) {}

void TORBTaskGroup::BeforeDestruction() { Cancel(true); }

TORBTaskDispatcher *TORBTaskGroup::Dispatcher() const { return FDispatcher ? FDispatcher : obTaskDispatcher(); }

void TORBTaskGroup::Initialize() {
    Cancel(true);
    FEvent->ResetEvent();
    FHandles.clear();
    // The count starts at 1 for the guard. With three tasks it rises to 4, and it reaches 0 only
    // after the guard is released and all three tasks have completed.
    FActiveCount = 1;
    FGuardHeld = true;
}

TObjHandle TORBTaskGroup::RunTask(TOwned<TORBTask> task) {
    // The count goes up before submission so that a task completing at once cannot bring it to 0
    // early.
    ++FActiveCount;
    TObjHandle handle = Dispatcher()->RunTask(std::move(task), TORBRunMode::rmCallingThread,
                                              obMethod<&TORBTaskGroup::TaskCompleted>(this));
    FHandles.push_back(handle);
    return handle;
}

void TORBTaskGroup::Run(bool waitFor) {
    ReleaseGuard();
    if (waitFor) WaitFor();
}

void TORBTaskGroup::Cancel(bool waitFor) {
    if (!FHandles.empty()) {
        TORBTaskDispatcher *dispatcher = Dispatcher();
        // Pending tasks complete inside these calls through TaskCompleted; handles of ended tasks
        // find nothing.
        for (auto handle = FHandles.rbegin(); handle != FHandles.rend(); ++handle) dispatcher->Cancel(*handle, false);
    }
    ReleaseGuard();
    if (waitFor) WaitFor();
}

void TORBTaskGroup::WaitFor() { FEvent->WaitFor(INFINITE); }

void TORBTaskGroup::ReleaseGuard() {
    // This flag makes the guard's decrement happen only once per round.
    if (!FGuardHeld) return;
    FGuardHeld = false;
    TaskCompleted();
}

// The event is set even when the handler raises, so that no waiter hangs.
void TORBTaskGroup::TaskCompleted() {
    // Only the call that brings the count to 0 runs the handler and sets the event.
    if (--FActiveCount != 0) return;
    const auto setOnExit = obScopeExit([this] { FEvent->SetEvent(); });
    if (FOnComplete) FOnComplete(this);
}

void InitializeORBThreadingPool() {}

void FinalizeORBThreadingPool() {
    TORBTaskDispatcher *dispatcher;
    {
        auto guard = gDispatcherLock.Lock();
        // The global is cleared under the lock, so a later obTaskDispatcher call creates a new
        // dispatcher; it is freed outside the lock.
        dispatcher = gDispatcher;
        gDispatcher = nullptr;
    }
    TOwned<TORBTaskDispatcher> owned(dispatcher);
    Free(owned);
}
