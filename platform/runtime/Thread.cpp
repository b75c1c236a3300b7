/*
 * Starts Win32 threads with _beginthreadex and lets other threads run code on the main thread
 * through a queue that is installed from outside. TThread creates its OS thread suspended in the
 * constructor and resumes it only in AfterConstruction or Start, so ThreadProc runs only on a
 * fully built object. Synchronize and Queue hand procs to the installed TMainThreadQueue. A
 * main-thread wait goes through WaitForMainThreadSlice, so it keeps serving the synchronize event
 * and sent messages while it blocks.
 */
#include "Thread.h"

#include "Exceptions.h"

#include <process.h>

namespace {
const wchar_t kWaitForSelf[] = L"A thread cannot wait for itself";
const wchar_t kQueueNotRunning[] = L"The main-thread queue is not running";

// Static initialisation runs on the thread that loads the program.
const DWORD gMainThreadID = GetCurrentThreadId();

// Stays null until InstallMainThreadQueue sets it. Each reader loads it once into a local, so its
// null check and its use see the same pointer.
std::atomic<const TMainThreadQueue *> gMainThreadQueue = nullptr;

const TMainThreadQueue &RunningQueue() {
    const TMainThreadQueue *queue = gMainThreadQueue;
    if (!queue) RaiseMainThreadQueueNotRunning();
    return *queue;
}

struct TPriorityMap {
    TThreadPriority Priority;
    int Value;
};
// Priority and SetPriority both search this table in order. A Win32 priority value that is not
// listed reads back as tpNormal.
const TPriorityMap kPriorities[] = {
    {TThreadPriority::tpIdle, THREAD_PRIORITY_IDLE},
    {TThreadPriority::tpLowest, THREAD_PRIORITY_LOWEST},
    {TThreadPriority::tpLower, THREAD_PRIORITY_BELOW_NORMAL},
    {TThreadPriority::tpNormal, THREAD_PRIORITY_NORMAL},
    {TThreadPriority::tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
    {TThreadPriority::tpHighest, THREAD_PRIORITY_HIGHEST},
    {TThreadPriority::tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
};

// Takes back ownership of the function that obStartThread released, so it is freed when the thread
// ends. obRouteExceptions keeps an exception of proc from leaving this noexcept entry point.
unsigned __stdcall RunStartedProc(void *param) noexcept {
    std::unique_ptr<std::function<void()>> proc(static_cast<std::function<void()> *>(param));
    obRouteExceptions([&proc] { (*proc)(); });
    return 0;
}
} // namespace

TKernelHandle obStartThread(std::function<void()> proc) {
    // The copy lives on the heap because the new thread outlives this call. When _beginthreadex
    // fails, the unique_ptr still owns the copy and frees it as RaiseLastOSError raises.
    auto owned = std::make_unique<std::function<void()>>(std::move(proc));
    const uintptr_t handle = _beginthreadex(nullptr, 0, &RunStartedProc, owned.get(), 0, nullptr);
    if (handle == 0) RaiseLastOSError();
    owned.release(); // the thread frees it
    return TKernelHandle(reinterpret_cast<HANDLE>(handle));
}

DWORD MainThreadID() { return gMainThreadID; }

void RaiseMainThreadQueueNotRunning() { throw EThread(kQueueNotRunning); }

void InstallMainThreadQueue(const TMainThreadQueue *queue) { gMainThreadQueue = queue; }

void RunMainThreadQueue() {
    if (const TMainThreadQueue *queue = gMainThreadQueue) {
        queue->CheckSynchronize();
    } else {
        ResetSyncEvent();
    }
}

HANDLE SyncEvent() {
    // Manual reset: it stays set until the main thread has taken the calls that set it. It
    // lives as long as the process, since any thread may signal it until the very end.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void SignalSyncEvent() { SetEvent(SyncEvent()); }

void ResetSyncEvent() { ResetEvent(SyncEvent()); }

DWORD WaitForMainThreadSlice(HANDLE handle, DWORD milliseconds) {
    HANDLE handles[2] = {handle, SyncEvent()};
    // A message sent before the wait that a queue check has seen already wakes it too: its
    // sender waits for the answer, maybe the very thread this wait is for.
    DWORD result = MsgWaitForMultipleObjectsEx(2, handles, milliseconds, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    // Index 0 is the awaited handle and is passed back as is. Index 1 is the synchronize event.
    // Index 2, one past the handles, means a sent message arrived. Every other result becomes
    // WAIT_TIMEOUT, so the caller simply waits again.
    switch (result) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED_0:
    case WAIT_FAILED:
        return result;
    case WAIT_OBJECT_0 + 1:
        RunMainThreadQueue();
        return WAIT_TIMEOUT;
    case WAIT_OBJECT_0 + 2: {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // delivers the sent messages
        return WAIT_TIMEOUT;
    }
    default:
        return WAIT_TIMEOUT;
    }
}

// The OS thread always starts suspended, which matches FSuspended's initial true.
// AfterConstruction decides later whether it runs.
TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended) {
    unsigned id = 0;
    auto handle = _beginthreadex(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &id);
    if (handle == 0) RaiseLastOSError();
    FHandle.Reset(reinterpret_cast<HANDLE>(handle));
    FThreadID = id;
}

TThread::~TThread() {
    if (const TMainThreadQueue *queue = gMainThreadQueue) queue->RemoveCallbacks(this);
}

void TThread::AfterConstruction() {
    if (!FCreateSuspended) Start();
}

void TThread::BeforeDestruction() {
    if (GetCurrentThreadId() == FThreadID) return; // freeing itself after Execute
    // A thread that was never started is resumed here. ThreadProc then sees FTerminated, skips
    // Execute and exits, so the WaitFor below can return.
    if (!FFinished) {
        Terminate();
        Start();
    }
    WaitFor();
}

void TThread::Start() {
    // Only the caller that flips the flag from true to false resumes the thread, so repeated or
    // concurrent calls resume it once.
    if (!FSuspended.exchange(false)) return;
    ResumeThread(FHandle.Get());
}

void TThread::Terminate() { FTerminated = true; }

int32_t TThread::WaitFor() {
    if (GetCurrentThreadId() == FThreadID) throw EThread(kWaitForSelf);
    HANDLE handle = FHandle.Get();
    // The main thread keeps serving queued calls while it waits. Otherwise a thread blocked in
    // Synchronize and this wait would block each other.
    if (GetCurrentThreadId() == gMainThreadID) {
        while (WaitForMainThreadSlice(handle, INFINITE) == WAIT_TIMEOUT) {}
    } else {
        WaitForSingleObject(handle, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeThread(handle, &code);
    return static_cast<int32_t>(code);
}

void TThread::Synchronize(TThread *thread, std::function<void()> proc) {
    // Running proc directly avoids the main thread queuing work to itself and waiting for it.
    if (GetCurrentThreadId() == gMainThreadID) {
        proc();
        return;
    }
    RunningQueue().Run(true, thread, std::move(proc));
}

void TThread::Queue(TThread *thread, std::function<void()> proc) { RunningQueue().Run(false, thread, std::move(proc)); }

int32_t TThread::ProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<int32_t>(info.dwNumberOfProcessors);
}

TThreadPriority TThread::Priority() const {
    int value = GetThreadPriority(FHandle.Get());
    for (const auto &entry : kPriorities)
        if (entry.Value == value) return entry.Priority;
    return TThreadPriority::tpNormal;
}

void TThread::SetPriority(TThreadPriority value) {
    for (const auto &entry : kPriorities)
        if (entry.Priority == value) SetThreadPriority(FHandle.Get(), entry.Value);
}

unsigned __stdcall TThread::ThreadProc(void *param) noexcept {
    auto *self = static_cast<TThread *>(param);
    if (!self->FTerminated) self->FFatalException.Capture([self] { self->Execute(); });
    // Both values are copied before the object may be freed below, because the result must still
    // be returned afterwards.
    bool freeSelf = self->FFreeOnTerminate;
    auto result = static_cast<unsigned>(self->FReturnValue);
    self->FFinished = true;
    if (freeSelf) obRouteExceptions([self] { FreeObject(self); }); // nobody waits here to hear of a refusal
    return result;
}
