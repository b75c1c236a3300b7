/*
 * Tests the thread library's building blocks and the main-thread call queue. The first group
 * covers TORBThread's timeout arithmetic, suspended termination, obWaitForObject and TORBEvent.
 * The last group covers TORBMainThread. A main thread blocked in obWaitForObject or
 * TORBThread::WaitFor still runs synchronous calls from workers and queued records, while a plain
 * WaitForSingleObject runs nothing. The local helpers support this: TBodyThread runs a lambda as
 * Execute, TCountingThread counts loop rounds around WaitWhilePaused, and PumpMessages imitates a
 * foreign message loop. Records are queued with RunAsync or RunAsyncProc and run in order by
 * ProcessQueue or by the wake-up message; they can be dropped by owner, by method, with their
 * thread or at shutdown.
 */
#include "Boundary.h"
#include "Exceptions.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Messaging.h"
#include "TestSupport.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// A library thread whose Execute runs a test's body.
class TBodyThread : public TORBThread {
public:
    using TBody = std::function<void(TBodyThread &)>;
    // createSuspended is passed to TORBThread; the body is moved in and run later by Execute.
    explicit TBodyThread(TBody body, bool createSuspended = false)
        : TORBThread(createSuspended), FBody(std::move(body)) {}

protected:
    void Execute() override {
        // An empty body makes Execute return at once, so the thread just ends.
        if (FBody) FBody(*this);
    }

private:
    TBody FBody;
};

// Counts the rounds of its loop; rests in WaitWhilePaused.
class TCountingThread : public TORBPauseableThread {
public:
    using TORBPauseableThread::TORBPauseableThread;
    std::atomic<int> Loops = 0;

protected:
    void Execute() override {
        // Only Terminated ends the loop; a round counts only when WaitWhilePaused returns true, so
        // rounds spent paused or after termination add nothing.
        while (!Terminated()) {
            if (WaitWhilePaused(INFINITE)) ++Loops;
            // The 1 ms sleep keeps each round from spinning and gives pause and terminate a chance
            // to be observed between rounds.
            Sleep(1);
        }
    }
};

TKernelHandle NewEvent(bool signalled = false) {
    // Manual reset, so a successful wait leaves the event signalled.
    return TKernelHandle(CreateEventW(nullptr, TRUE, signalled, nullptr));
}

// Runs body in a new plain thread and returns what it raised (nullptr when nothing).
std::exception_ptr RaisedInWorker(const std::function<void()> &body) {
    std::exception_ptr error;
    // The callback stores any exception that obCatchInto catches from body; join makes the store
    // complete before error is returned.
    std::thread([&] { obCatchInto(body, [&error](const std::exception_ptr &raised) { error = raised; }); }).join();
    return error;
}

// Delivers the posted messages of the main thread as a loop that knows nothing of the queue
// would (a system dialog's, another library's): only the wake-up message can run the queue.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Records how many times Record ran and on which thread it last ran.
struct TThreadProbe {
    int Calls = 0;
    DWORD Thread = 0;
    void Record() {
        ++Calls;
        Thread = GetCurrentThreadId();
    }
};

// Methods that log the object's Name, so a test can tell which bound object and which method ran.
struct TTarget {
    std::vector<std::wstring> *Log;
    std::wstring Name;
    void First() { Log->push_back(Name + L".First"); }
    void Second() { Log->push_back(Name + L".Second"); }
};
} // namespace

// ---------------------------------------------------------------------------------------

TEST(TORBThread, IsTimeoutCountsAcrossTheTickCountWrap) {
    struct Case {
        DWORD start, timeout, now;
        bool expected;
    };
    // Elapsed time is now minus start in unsigned 32-bit arithmetic: 0x10 − 0xFFFFFFF0 wraps to
    // 0x20 = 32, which reaches the 0x20 limit, while 0x0F gives 31. A timeout of 0 or INFINITE
    // never expires.
    const Case cases[] = {
        {100, 0, 5000, false},                   // no limit
        {100, INFINITE, 5000, false},            // no limit
        {100, 50, 149, false},                   // 49 ms passed
        {100, 50, 150, true},                    // exactly the limit
        {0xFFFFFFF0u, 0x20, 0x0000000Fu, false}, // 31 ms across the wrap
        {0xFFFFFFF0u, 0x20, 0x00000010u, true},  // 32 ms across the wrap
    };
    for (const auto &c : cases)
        EXPECT_EQ(TORBThread::IsTimeout(c.start, c.timeout, c.now), c.expected) << c.start << " " << c.now;
}

TEST(TORBThread, TerminateLetsASuspendedThreadEndWithoutRunningExecute) {
    std::atomic<bool> ran = false;
    // Created suspended, so Execute has not started yet.
    auto thread = New<TBodyThread>([&](TBodyThread &) { ran = true; }, true);
    // Terminating a suspended thread also resumes it so that it can end; Execute must not run.
    thread->Terminate();
    EXPECT_TRUE(thread->Terminated());
    EXPECT_FALSE(thread->Suspended());
    // The thread handle is signalled once the thread has ended.
    EXPECT_EQ(WaitForSingleObject(thread->Handle(), kHangBoundMs), WAIT_OBJECT_0);
    EXPECT_FALSE(ran);
}

// ---------------------------------------------------------------------------------------

TEST(obWaitForObject, ZeroTimeoutTestsTheHandleInEveryThread) {
    struct Case {
        bool inMainThread, signalled;
        TWaitResult expected;
    };
    const Case cases[] = {
        {true, true, TWaitResult::wrSignaled},
        {true, false, TWaitResult::wrTimeout},
        {false, true, TWaitResult::wrSignaled},
        {false, false, TWaitResult::wrTimeout},
    };
    for (const auto &c : cases) {
        TKernelHandle event = NewEvent(c.signalled);
        TWaitResult result = TWaitResult::wrError;
        if (c.inMainThread) {
            // With a zero timeout the handle is only tested, in the main thread as in a worker.
            result = obWaitForObject(event.Get(), 0);
        } else {
            std::thread([&] { result = obWaitForObject(event.Get(), 0); }).join();
        }
        EXPECT_EQ(result, c.expected) << c.inMainThread << c.signalled;
    }
}

// The main thread's wait ends with a timeout when nothing comes, and with the object when it
// is signalled during the wait, long before the timeout.
TEST(obWaitForObject, MainThreadWaitEndsByTheTimeoutOrTheSignal) {
    TKernelHandle event = NewEvent();
    EXPECT_EQ(obWaitForObject(event.Get(), 250), TWaitResult::wrTimeout);
    // The timed-out wait must not have signalled the event itself.
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

    std::thread signaller([&event] {
        Sleep(100);
        SetEvent(event.Get());
    });
    // The signal after about 100 ms must end the wait long before the 60000 ms limit.
    EXPECT_EQ(obWaitForObject(event.Get(), 60000), TWaitResult::wrSignaled);
    signaller.join();
}

TEST(obWaitForObject, ReportsAbandonedAndFailedWaits) {
    TKernelHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // The worker ends while owning the mutex, which leaves it abandoned.
    std::thread([&] { WaitForSingleObject(mutex.Get(), INFINITE); }).join(); // ends while owning it
    EXPECT_EQ(obWaitForObject(mutex.Get(), 1000), TWaitResult::wrAbandoned);
    // The abandoned wait gave the mutex to this thread, so it is released here.
    ReleaseMutex(mutex.Get());
    // A null handle is an error both for a mere test and for a real wait.
    for (DWORD timeout : {0u, 100u}) EXPECT_EQ(obWaitForObject(nullptr, timeout), TWaitResult::wrError);
}

TEST(obWaitForObject, AWorkersSynchronousCallCompletesWhileTheMainThreadWaits) {
    DWORD ranIn = 0;
    auto thread =
        New<TBodyThread>([&](TBodyThread &) { TORBMainThread::RunProc([&] { ranIn = GetCurrentThreadId(); }); });
    EXPECT_EQ(obWaitForObject(thread->Handle(), 10000), TWaitResult::wrSignaled);
    EXPECT_EQ(ranIn, GetCurrentThreadId());
}

TEST(obWaitForObject, TheMainThreadQueueRunsWhileTheMainThreadWaits) {
    TKernelHandle reached = NewEvent();
    HANDLE handle = reached.Get();
    // The worker queues the call and ends at once, so nothing but the main thread's wait can run
    // it.
    std::thread([handle] { TORBMainThread::RunAsyncProc([handle] { SetEvent(handle); }); }).join();
    EXPECT_EQ(obWaitForObject(handle, kHangBoundMs), TWaitResult::wrSignaled); // only the queued call sets it
}

// ---------------------------------------------------------------------------------------

TEST(TORBEvent, ManualAndAutomaticReset) {
    struct Case {
        bool manualReset, initialState;
        std::vector<bool> waits; // two waits before SetEvent, two after
    };
    // With manual reset a signal survives every wait. With automatic reset each successful wait
    // consumes it, so of two waits after SetEvent only the first succeeds; an initially signalled
    // event behaves the same before SetEvent.
    const Case cases[] = {
        {true, false, {false, false, true, true}},
        {true, true, {true, true, true, true}},
        {false, false, {false, false, true, false}},
        {false, true, {true, false, true, false}},
    };
    for (const auto &c : cases) {
        TORBEvent event(c.manualReset, c.initialState);
        std::vector<bool> waits;
        waits.push_back(event.WaitForNoSync(0));
        waits.push_back(event.WaitFor(0));
        event.SetEvent();
        waits.push_back(event.WaitForNoSync(0));
        waits.push_back(event.WaitFor(0));
        EXPECT_EQ(waits, c.waits) << c.manualReset << c.initialState;
        // ResetEvent clears the signal in every case.
        event.ResetEvent();
        EXPECT_FALSE(event.WaitForNoSync(0));
    }
}

TEST(TORBEvent, WaitForWakesWhenAnotherThreadSetsIt) {
    TORBEvent event;
    std::thread setter([&] {
        Sleep(30);
        event.SetEvent();
    });
    EXPECT_TRUE(event.WaitFor(kHangBoundMs));
    setter.join();
}

// ---------------------------------------------------------------------------------------

TEST(TORBPauseableThread, APausedLoopRestsUntilUnpaused) {
    // Created running; the loop below waits until at least one round has been counted.
    auto thread = New<TCountingThread>();
    while (thread->Loops == 0) Sleep(1);
    thread->SetPaused(true);
    Sleep(30); // lets a round that had already passed the pause end
    // Snapshot after the settling sleep; no round may be counted during the next 100 ms of pause.
    int paused = thread->Loops;
    Sleep(100);
    EXPECT_EQ(thread->Loops, paused);
    thread->SetPaused(false);
    // Polls for at most about 1000 × 5 ms for the resumed loop to count again.
    for (int i = 0; i < 1000 && thread->Loops == paused; ++i) Sleep(5);
    EXPECT_GT(thread->Loops, paused);
}

TEST(TORBPauseableThread, WaitWhilePausedAnswersByState) {
    // Created suspended, so WaitWhilePaused is called from the test thread and only its paused and
    // terminated state matter.
    auto thread = New<TCountingThread>(true); // never started: only its state is used
    thread->SetPaused(true);
    // Paused: the 30 ms wait times out and returns false.
    EXPECT_FALSE(thread->WaitWhilePaused(30));
    thread->SetPaused(false);
    EXPECT_TRUE(thread->WaitWhilePaused(30));
    thread->Terminate();
    thread->SetPaused(false);
    // Termination makes WaitWhilePaused return false at once, even unpaused and with an infinite
    // timeout.
    EXPECT_FALSE(thread->WaitWhilePaused(INFINITE)); // at once once terminated
}

TEST(TORBPauseableThread, DestroyingAPausedThreadLetsItsLoopEnd) {
    auto thread = New<TCountingThread>();
    while (thread->Loops == 0) Sleep(1);
    thread->SetPaused(true);
    TKernelHandle destroyed = NewEvent();
    HANDLE handle = destroyed.Get();
    // Destroyed in another thread, so that a hanging destruction fails the test instead of blocking it.
    TKernelHandle destroyer = obStartThread([&thread, handle] {
        // Destroying the thread while paused must wake its loop so that Execute sees Terminated
        // and returns; otherwise reset never returns.
        thread.reset();
        SetEvent(handle);
    });
    bool ended = WaitForSingleObject(handle, kHangBoundMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended);
    // The destroyer is awaited only if the destruction ended, since its lambda refers to thread on
    // this stack.
    if (ended) WaitForSingleObject(destroyer.Get(), kHangBoundMs);
}

// ---------------------------------------------------------------------------------------

namespace {
struct TChunkProbe {
    bool Raise = false;
    std::atomic<bool> Ran = false;
    DWORD Thread = 0;
};

void RunProbeChunk(void *chunk) {
    auto *probe = static_cast<TChunkProbe *>(chunk);
    // The sleep keeps each chunk running long enough for several pool threads to be busy together.
    Sleep(5);
    probe->Thread = GetCurrentThreadId();
    probe->Ran = true;
    // The thread and Ran are recorded before the throw, so a raising chunk still counts as run.
    if (probe->Raise) throw EInvalidOperation(L"chunk failed");
}

// Per operation index, how many of its chunks are running now; the flag is set if a chunk ever saw
// the other operation's count above zero.
std::atomic<int> gInsideOperation[2];
std::atomic<bool> gOperationsOverlapped = false;

template <int Operation> void RunExclusiveChunk(void *) {
    ++gInsideOperation[Operation];
    // A nonzero count of the other index means chunks of two Run calls were running at the same
    // time.
    if (gInsideOperation[1 - Operation] != 0) gOperationsOverlapped = true;
    Sleep(2);
    --gInsideOperation[Operation];
}
} // namespace

TEST(TORBMultithreadedOperation, NoChunksNoCalls) {
    TChunkProbe probe;
    void *chunks[] = {&probe};
    // A count of 0 runs nothing, even though the array holds a chunk.
    TORBMultithreadedOperation::Run(chunks, 0, &RunProbeChunk);
    EXPECT_FALSE(probe.Ran);
}

TEST(TORBMultithreadedOperation, OneChunkRunsInTheCallingThread) {
    TChunkProbe probe;
    probe.Raise = true;
    void *chunks[] = {&probe};
    // A single chunk runs inline in the calling thread, and its exception does not leave Run.
    EXPECT_NO_THROW(TORBMultithreadedOperation::Run(chunks, 1, &RunProbeChunk));
    EXPECT_TRUE(probe.Ran);
    EXPECT_EQ(probe.Thread, GetCurrentThreadId());
}

TEST(TORBMultithreadedOperation, ReturnsAfterAllChunksRanAlsoWhenSomeRaise) {
    TChunkProbe probes[8];
    void *chunks[8];
    for (int i = 0; i < 8; ++i) {
        // Probes 0, 3 and 6 raise.
        probes[i].Raise = i % 3 == 0;
        chunks[i] = &probes[i];
    }
    // Run must return only after every chunk ran, without passing on their exceptions.
    EXPECT_NO_THROW(TORBMultithreadedOperation::Run(chunks, 8, &RunProbeChunk));
    for (const auto &probe : probes) {
        EXPECT_TRUE(probe.Ran);
        // With more than one chunk, each one runs off the calling thread.
        EXPECT_NE(probe.Thread, GetCurrentThreadId()); // on the pool
    }
}

TEST(TORBMultithreadedOperation, OperationsRunOneAtATime) {
    // The exclusive chunks ignore their argument, so null chunk pointers are enough.
    void *chunks[8] = {};
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) TORBMultithreadedOperation::Run(chunks, 8, &RunExclusiveChunk<1>);
    });
    // Five operations from each of two threads; any overlap of their chunks sets
    // gOperationsOverlapped.
    for (int i = 0; i < 5; ++i) TORBMultithreadedOperation::Run(chunks, 8, &RunExclusiveChunk<0>);
    other.join();
    EXPECT_FALSE(gOperationsOverlapped);
}

// ---------------------------------------------------------------------------------------

TEST(TORBMainThread, QueuedRecordsRunInOrderAndRemoveCallbacksDropsAnOwners) {
    struct Case {
        int removedOwner; // 0 none, 1 A's, 2 B's
        std::vector<std::wstring> ran;
    };
    const Case cases[] = {{0, {L"A", L"B"}}, {1, {L"B"}}, {2, {L"A"}}};
    // Only the addresses of these ints are used, as owner keys.
    int ownerA = 0, ownerB = 0;
    for (const auto &c : cases) {
        std::vector<std::wstring> ran;
        TORBMainThread::RunAsyncProc([&] { ran.push_back(L"A"); }, &ownerA);
        TORBMainThread::RunAsyncProc([&] { ran.push_back(L"B"); }, &ownerB);
        // RemoveCallbacks drops only the records queued under that owner.
        if (c.removedOwner == 1) TORBMainThread::RemoveCallbacks(&ownerA);
        if (c.removedOwner == 2) TORBMainThread::RemoveCallbacks(&ownerB);
        // RunAsyncProc queues even when called from the main thread.
        EXPECT_TRUE(ran.empty()); // queued, not run
        // ProcessQueue runs the remaining records in the order they were queued.
        TORBMainThread::ProcessQueue();
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(TORBMainThread, RemoveMethodCallbacksDropsEveryRecordOfThatMethod) {
    std::vector<std::wstring> log;
    TTarget x{&log, L"x"}, y{&log, L"y"};
    TORBMainThread::RunAsync(&x, obMethod<&TTarget::First>(&x));
    TORBMainThread::RunAsync(&y, obMethod<&TTarget::First>(&y));
    TORBMainThread::RunAsync(&x, obMethod<&TTarget::Second>(&x));
    // Although the method is bound to y, x's First record is dropped as well; every record of
    // First goes and only x.Second stays.
    TORBMainThread::RemoveMethodCallbacks(obMethod<&TTarget::First>(&y));
    TORBMainThread::ProcessQueue();
    EXPECT_EQ(log, std::vector<std::wstring>{L"x.Second"});
}

TEST(TORBMainThread, ARecordQueuedByARunningRecordRunsInTheSamePass) {
    std::vector<int> ran;
    TORBMainThread::RunAsyncProc([&] {
        ran.push_back(1);
        // Queued while the queue is being processed: it runs in the same pass, after record 2
        // which was already waiting.
        TORBMainThread::RunAsyncProc([&] { ran.push_back(3); });
    });
    TORBMainThread::RunAsyncProc([&] { ran.push_back(2); });
    TORBMainThread::ProcessQueue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(TORBMainThread, AMessageLoopRunsTheQueue) {
    bool ran = false;
    TORBMainThread::RunAsyncProc([&] { ran = true; });
    // Only the posted wake-up message can reach the queue here, so ran proves that the message
    // runs it.
    PumpMessages(); // the posted wake-up reaches the messaging window
    EXPECT_TRUE(ran);
}

TEST(TORBMainThread, ASynchronousCallInTheMainThreadRunsAtOnce) {
    std::vector<std::wstring> log;
    TTarget x{&log, L"x"};
    // A synchronous call made in the main thread runs before Run returns.
    TORBMainThread::Run(true, nullptr, obMethod<&TTarget::First>(&x));
    EXPECT_EQ(log, std::vector<std::wstring>{L"x.First"});
    // The exception of such a direct call reaches the caller unchanged.
    EXPECT_THROW(TORBMainThread::RunProc([] { throw EInvalidOperation(L"direct"); }), EInvalidOperation);
}

TEST(TORBMainThread, AWorkersSynchronousCallRaisesItsExceptionInTheWorker) {
    std::exception_ptr raised;
    auto thread = New<TBodyThread>([&](TBodyThread &) {
        try {
            // The exception is raised in the main thread, carried back, and raised again in the
            // waiting worker.
            TORBMainThread::RunProc([] { throw EInvalidOperation(L"raised in the main thread"); });
        } catch (const EInvalidOperation &) { raised = std::current_exception(); }
    });
    EXPECT_EQ(obWaitForObject(thread->Handle(), 10000), TWaitResult::wrSignaled);
    ASSERT_TRUE(raised);
    EXPECT_EQ(obExceptionMessage(raised), L"raised in the main thread");
}

namespace {
std::vector<std::wstring> gHandled;
// Stores the message of each exception handed to the handler.
void RecordException(std::exception_ptr error) { gHandled.push_back(obExceptionMessage(error)); }
} // namespace

TEST(TORBMainThread, AnExceptionOfAQueuedRecordGoesToTheExceptionHandler) {
    gHandled.clear();
    // Reset to nullptr after processing, so the other tests get the default handling.
    obSetExceptionHandler(&RecordException);
    bool laterRan = false;
    // The failing record's exception goes to the handler, and the record queued after it still
    // runs.
    TORBMainThread::RunAsyncProc([] { throw EInvalidOperation(L"queued failure"); });
    TORBMainThread::RunAsyncProc([&] { laterRan = true; });
    TORBMainThread::ProcessQueue();
    obSetExceptionHandler(nullptr);
    EXPECT_EQ(gHandled, std::vector<std::wstring>{L"queued failure"});
    EXPECT_TRUE(laterRan);
}

TEST(TORBMainThread, CheckSynchronizeOutsideTheMainThreadRaises) {
    // CheckSynchronize from a non-main thread raises EInvalidArgument whose message is the class
    // name.
    std::exception_ptr error = RaisedInWorker([] { TORBMainThread::CheckSynchronize(); });
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), EInvalidArgument);
    EXPECT_EQ(obExceptionMessage(error), L"TORBMainThread");
}

TEST(TORBMainThread, ThreadSynchronizeRunsInTheMainThreadDuringTheThreadsWaitFor) {
    DWORD ranIn = 0;
    std::wstring raised;
    auto thread = New<TBodyThread>([&](TBodyThread &self) {
        // Synchronize blocks the worker until the main thread runs the lambda; the second call's
        // exception comes back to the worker.
        self.Synchronize([&] { ranIn = GetCurrentThreadId(); });
        try {
            self.Synchronize([] { throw EInvalidOperation(L"sync failure"); });
        } catch (const EInvalidOperation &e) { raised = e.Message(); }
    });
    // WaitFor is what runs the synchronous calls; with a plain wait the worker would never get
    // past the first Synchronize.
    thread->WaitFor(); // the platform's own wait lets the calls in
    EXPECT_EQ(ranIn, GetCurrentThreadId());
    EXPECT_EQ(raised, L"sync failure");
}

TEST(TORBMainThread, ThreadQueueRunsLaterAndIsDroppedWithTheThread) {
    for (bool freeFirst : {false, true}) {
        bool ran = false;
        // Queue returns at once, so the thread ends with its record still waiting in the
        // main-thread queue.
        auto thread = New<TBodyThread>([&](TBodyThread &self) { self.Queue([&] { ran = true; }); });
        // A plain wait runs nothing queued, so the record has not run yet.
        WaitForSingleObject(thread->Handle(), 10000); // a plain wait runs nothing
        EXPECT_FALSE(ran);
        // Freeing the thread first drops its queued record, so ProcessQueue then has nothing of it
        // to run.
        if (freeFirst) thread.reset();
        TORBMainThread::ProcessQueue();
        EXPECT_EQ(ran, !freeFirst);
    }
}

TEST(obRunInThread, RunsWhereTheModeSays) {
    struct Case {
        TORBRunMode mode;
        bool ranBeforeProcessing;
        bool inMainThread;
    };
    // The calling-thread mode runs in the worker at once; synchronous main-thread mode runs during
    // WaitFor; asynchronous mode runs only at ProcessQueue.
    const Case cases[] = {
        {TORBRunMode::rmCallingThread, true, false},
        {TORBRunMode::rmMainThreadSync, true, true},
        {TORBRunMode::rmMainThreadAsync, false, true},
    };
    for (const auto &c : cases) {
        TThreadProbe probe;
        DWORD worker = 0;
        auto thread = New<TBodyThread>([&](TBodyThread &) {
            worker = GetCurrentThreadId();
            obRunInThread(c.mode, obMethod<&TThreadProbe::Record>(&probe));
            // An unassigned method is ignored, so Calls must stay at 1 in every mode.
            obRunInThread(c.mode, TORBMethod{}); // unassigned: nothing
        });
        // Only synchronous mode needs WaitFor, since there the worker blocks until the main thread
        // runs the call.
        if (c.mode == TORBRunMode::rmMainThreadSync) {
            thread->WaitFor(); // lets the call in
        } else {
            WaitForSingleObject(thread->Handle(), 10000); // runs nothing queued
        }
        EXPECT_EQ(probe.Calls, c.ranBeforeProcessing ? 1 : 0);
        TORBMainThread::ProcessQueue();
        EXPECT_EQ(probe.Calls, 1);
        EXPECT_EQ(probe.Thread, c.inMainThread ? GetCurrentThreadId() : worker);
    }
}

TEST(TORBMainThread, CallsStillQueuedAtShutDownAreDropped) {
    bool ran = false;
    TORBMainThread::RunAsyncProc([&] { ran = true; });
    // Finalizing drops the record still queued, without raising.
    EXPECT_NO_THROW(FinalizeORBThreading());
    // While the queue is down, calls that need it fail instead of vanishing.
    EXPECT_THROW(TORBMainThread::RunAsyncProc([] {}), EThread);
    std::exception_ptr sync = RaisedInWorker([] { TORBMainThread::RunProc([] {}); });
    // RunProc and TThread::Queue from workers fail too, and their exceptions are captured for the
    // checks below.
    std::exception_ptr queued = RaisedInWorker([] { TThread::Queue(nullptr, [] {}); });
    // Threading is started again so later tests have a queue; pumping and processing show that the
    // dropped record does not come back.
    InitializeORBThreading();
    PumpMessages();
    TORBMainThread::ProcessQueue();
    EXPECT_FALSE(ran);
    ASSERT_TRUE(sync);
    EXPECT_EQ(obExceptionMessage(sync), L"The main-thread queue is not running");
    ASSERT_TRUE(queued);
    EXPECT_THROW(std::rethrow_exception(queued), EThread);
}
