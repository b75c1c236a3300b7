#include "ORB.Threading.h"

#include "Exceptions.h"
#include "ORB.Utils.Messaging.h"
#include "Finally.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace {
const wchar_t kSectionNotOwned[] = L"Section is not owned";
const wchar_t kNegativeRecursion[] = L"RecursionCount < 0";

} // namespace

bool obIsMainThread() { return GetCurrentThreadId() == MainThreadID(); }

uint8_t obAtomicCmpExchangeByte(uint8_t comparand, uint8_t newValue, uint8_t &target) {
    std::atomic_ref<uint8_t> value(target);
    value.compare_exchange_strong(comparand, newValue);
    return comparand; // holds the previous value whether or not the exchange happened
}

void obQueueWorkItem(LPTHREAD_START_ROUTINE proc, void *context) {
    if (!QueueUserWorkItem(proc, context, WT_EXECUTELONGFUNCTION)) RaiseLastOSError();
}

TORBCriticalSection::TORBCriticalSection(TObject *, const wchar_t *) {}

void TORBCriticalSection::Enter() {
    DWORD self = GetCurrentThreadId();
    if (FOwnerThreadID == self) {
        ++FRecursionCount;
        return;
    }
    while (obAtomicCmpExchangeByte(0, 1, FLocked) != 0) {
        Sleep(0);
        if (obAtomicCmpExchangeByte(0, 1, FLocked) == 0) break;
        Sleep(1);
    }
    FOwnerThreadID = self;
    FRecursionCount = 1;
}

void TORBCriticalSection::Leave() {
    DWORD owner = FOwnerThreadID;
    if (owner != 0 && owner != GetCurrentThreadId()) throw EInvalidOperation(kSectionNotOwned);
    if (--FRecursionCount < 0) {
        FRecursionCount = 0; // the lock stays usable after the misuse is reported
        throw EInvalidOperation(kNegativeRecursion);
    }
    if (FRecursionCount == 0) {
        FOwnerThreadID = 0;
        std::atomic_ref<uint8_t>(FLocked).store(0, std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------------------
// Events, threads and waiting

namespace {
const DWORD kMainThreadWaitSlice = 100; // the longest a main-thread wait goes without pumping

TWaitResult WaitResultOf(DWORD code) {
    switch (code) {
    case WAIT_OBJECT_0:
        return TWaitResult::wrSignaled;
    case WAIT_TIMEOUT:
        return TWaitResult::wrTimeout;
    case WAIT_ABANDONED_0:
        return TWaitResult::wrAbandoned;
    default:
        return TWaitResult::wrError;
    }
}
} // namespace

TWaitResult obWaitForObject(HANDLE handle, DWORD timeout) {
    if (!obIsMainThread() || timeout == 0) return WaitResultOf(WaitForSingleObject(handle, timeout));
    DWORD start = TORBThread::Timestamp();
    for (;;) {
        DWORD slice = kMainThreadWaitSlice;
        if (timeout != INFINITE) slice = std::min(slice, timeout - std::min(timeout, TORBThread::Timestamp() - start));
        DWORD code = WaitForMainThreadSlice(handle, slice);
        if (code != WAIT_TIMEOUT) return WaitResultOf(code);
        if (TORBThread::IsTimeout(start, timeout)) return TWaitResult::wrTimeout;
    }
}

TORBEvent::TORBEvent(bool manualReset, bool initialState)
    : FHandle(CreateEventW(nullptr, manualReset, initialState, nullptr)) {
    if (!FHandle) RaiseLastOSError();
}

void TORBEvent::SetEvent() { ::SetEvent(FHandle.Get()); }

void TORBEvent::ResetEvent() { ::ResetEvent(FHandle.Get()); }

bool TORBEvent::WaitFor(DWORD timeout) { return obWaitForObject(FHandle.Get(), timeout) == TWaitResult::wrSignaled; }

bool TORBEvent::WaitForNoSync(DWORD timeout) { return WaitForSingleObject(FHandle.Get(), timeout) == WAIT_OBJECT_0; }

// Terminated is set before the thread is let go, so that a thread that never ran sees it
// at once and skips Execute.
void TORBThread::Terminate() {
    if (Terminated()) return;
    TThread::Terminate();
    Start();
}

DWORD TORBThread::Timestamp() { return GetTickCount(); }

bool TORBThread::IsTimeout(DWORD startTime, DWORD timeout, DWORD now) {
    if (timeout == 0 || timeout == INFINITE) return false;
    return now - startTime >= timeout; // unsigned: the wrap of the tick count cancels out
}

TORBPauseableThread::TORBPauseableThread(bool createSuspended)
    : TORBThread(createSuspended), FPauseEvent(New<TORBEvent>(true, true)) {}

void TORBPauseableThread::BeforeDestruction() {
    if (GetCurrentThreadId() != ThreadID()) Terminate();
    SetPaused(false);
    TORBThread::BeforeDestruction();
}

void TORBPauseableThread::SetPaused(bool value) {
    if (value) {
        FPauseEvent->ResetEvent();
    } else {
        FPauseEvent->SetEvent();
    }
}

bool TORBPauseableThread::WaitWhilePaused(DWORD timeout) {
    if (Terminated()) return false;
    return FPauseEvent->WaitFor(timeout);
}

// ---------------------------------------------------------------------------------------
// Fork-join on the system thread pool

namespace {
// One operation at a time across the process; it holds no kernel object, so it can exist
// from the start.
TORBCriticalSection gOperationLock;

struct TParallelOperation {
    TORBMultithreadedOperation::TChunkProc Proc;
    std::atomic<int32_t> Remaining;
    TORBEvent Done; // set when Remaining reaches 0
};

struct TParallelChunk {
    TParallelOperation *Operation;
    void *Chunk;
};

// Counts count finished chunks; the last one wakes the caller.
void FinishChunks(TParallelOperation &operation, int32_t count) {
    if (operation.Remaining.fetch_sub(count) == count) operation.Done.SetEvent();
}

// A failed chunk does not stop the operation: its exception is dropped.
DWORD WINAPI RunOperationChunk(void *param) noexcept {
    auto *chunk = static_cast<TParallelChunk *>(param);
    obDropExceptions([chunk] { chunk->Operation->Proc(chunk->Chunk); });
    FinishChunks(*chunk->Operation, 1);
    return 0;
}
} // namespace

void TORBMultithreadedOperation::Run(void *const *chunks, int32_t count, TChunkProc proc) {
    if (count < 1) return;
    auto guard = gOperationLock.Lock();
    if (count == 1) {
        obDropExceptions([&] { proc(chunks[0]); }); // as on the pool
        return;
    }
    TParallelOperation operation{proc, count, TORBEvent(true, false)};
    std::vector<TParallelChunk> items(count);
    for (int32_t i = 0; i < count; ++i) {
        items[i] = {&operation, chunks[i]};
        obWithRollback([&] { obQueueWorkItem(&RunOperationChunk, &items[i]); },
                       [&] {
                           FinishChunks(operation, count - i); // the chunks that will never run
                           operation.Done.WaitForNoSync(INFINITE);
                       });
    }
    operation.Done.WaitForNoSync(INFINITE);
}

// ---------------------------------------------------------------------------------------
// The main-thread queue

namespace {
const wchar_t kMainThreadClassName[] = L"TORBMainThread";

using TRecord = TORBMainThread::TSynchronizeRecord;

// A synchronous call on its way to the main thread: the sender waits for the answer.
struct TSentCall {
    TRecord *Record;
    TORBExceptionSlot Error;
    bool Ran = false;
};

struct TQueueState {
    UINT Message = 0;
    TORBCriticalSection Lock; // guards Pending; records run outside it
    std::deque<std::unique_ptr<TRecord>> Pending;
};
std::unique_ptr<TQueueState> gQueue;

void Execute(const TRecord &record) {
    if (record.Method) record.Method();
    if (record.Proc) record.Proc();
}

std::unique_ptr<TRecord> TakeFirst() {
    if (!gQueue) return nullptr;
    auto guard = gQueue->Lock.Lock();
    if (gQueue->Pending.empty()) return nullptr;
    auto record = std::move(gQueue->Pending.front());
    gQueue->Pending.pop_front();
    return record;
}

template <typename TMatch> void RemoveRecords(TMatch match) {
    if (!gQueue) return;
    auto guard = gQueue->Lock.Lock();
    std::erase_if(gQueue->Pending, [&](const std::unique_ptr<TRecord> &record) { return match(*record); });
}

void Enqueue(std::unique_ptr<TRecord> record) {
    if (!gQueue) RaiseMainThreadQueueNotRunning();
    {
        auto guard = gQueue->Lock.Lock();
        gQueue->Pending.push_back(std::move(record));
    }
    TORBMessaging::Post(gQueue->Message, 0, 0); // wakes a message loop
    SignalSyncEvent();                          // wakes a main-thread wait
}

void SendToMainThread(TRecord &record) {
    if (!gQueue) RaiseMainThreadQueueNotRunning();
    TSentCall call{&record, {}, false};
    TORBMessaging::Send(gQueue->Message, 0, reinterpret_cast<LPARAM>(&call));
    if (!call.Ran) RaiseMainThreadQueueNotRunning(); // the window or its handler is gone
    call.Error.Rethrow();
}

void RunRecord(bool sync, std::unique_ptr<TRecord> record) {
    if (!sync) {
        Enqueue(std::move(record));
    } else if (obIsMainThread()) {
        Execute(*record);
    } else {
        SendToMainThread(*record);
    }
}

// The messaging window's handler: a sent call carries its record, a posted wake-up none.
void HandleQueueMessage(void *, TMessage &message, bool &handled) {
    if (!gQueue || message.Msg != gQueue->Message) return;
    handled = true;
    if (!message.LParam) {
        TORBMainThread::ProcessQueue();
        return;
    }
    auto *call = reinterpret_cast<TSentCall *>(message.LParam);
    call->Error.Capture([call] { Execute(*call->Record); }); // raised again in the sender
    call->Ran = true;
}

void RunForPlatform(bool synchronous, const void *owner, std::function<void()> proc) {
    if (synchronous) {
        TORBMainThread::RunProc(std::move(proc));
    } else {
        TORBMainThread::RunAsyncProc(std::move(proc), owner);
    }
}

const TMainThreadQueue kPlatformQueue{&RunForPlatform, &TORBMainThread::RemoveCallbacks,
                                      &TORBMainThread::CheckSynchronize};
} // namespace

void TORBMainThread::Run(bool sync, const void *owner, TORBMethod method) {
    auto record = std::make_unique<TRecord>();
    record->Method = method;
    record->Owner = owner;
    RunRecord(sync, std::move(record));
}

void TORBMainThread::RunProc(std::function<void()> proc) {
    auto record = std::make_unique<TRecord>();
    record->Proc = std::move(proc);
    RunRecord(true, std::move(record));
}

void TORBMainThread::RunAsyncProc(std::function<void()> proc, const void *owner) {
    auto record = std::make_unique<TRecord>();
    record->Proc = std::move(proc);
    record->Owner = owner;
    RunRecord(false, std::move(record));
}

void TORBMainThread::RemoveCallbacks(const void *owner) {
    if (!owner) return; // untagged records belong to nobody in particular
    RemoveRecords([owner](const TRecord &record) { return record.Owner == owner; });
}

void TORBMainThread::RemoveMethodCallbacks(TORBMethod method) {
    RemoveRecords([method](const TRecord &record) { return record.Method.Code == method.Code; });
}

void TORBMainThread::CheckSynchronize() {
    if (!obIsMainThread()) throw EInvalidArgument(kMainThreadClassName);
    ResetSyncEvent(); // before taking records: one queued meanwhile sets it again
    ProcessQueue();
}

void TORBMainThread::ProcessQueue() {
    while (auto record = TakeFirst()) obRouteExceptions([&record] { Execute(*record); });
}

void obRunInThread(TORBRunMode mode, TORBMethod method) {
    if (!method) return;
    switch (mode) {
    case TORBRunMode::rmCallingThread:
        method();
        break;
    case TORBRunMode::rmMainThreadSync:
        TORBMainThread::Run(true, method.Data, method);
        break;
    case TORBRunMode::rmMainThreadAsync:
        TORBMainThread::RunAsync(method.Data, method);
        break;
    }
}

void InitializeORBThreading() {
    auto queue = std::make_unique<TQueueState>();
    queue->Message = TORBMessaging::RegisterMessage(kMainThreadClassName);
    gQueue = std::move(queue);
    TORBMessaging::AddHandler(&HandleQueueMessage, nullptr);
    InstallMainThreadQueue(&kPlatformQueue);
}

// Every object that queues calls removes its own when it goes; calls still queued here
// belong to objects that did not, and are dropped: running them now would reach freed
// objects, and raising during shut-down would help nobody.
void FinalizeORBThreading() {
    InstallMainThreadQueue(nullptr);
    TORBMessaging::RemoveHandler(&HandleQueueMessage, nullptr);
    gQueue.reset();
}
