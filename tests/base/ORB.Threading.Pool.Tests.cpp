/*
 * Tests a priority-ordered task dispatcher and task groups. Each test builds its own dispatcher
 * through NewDispatcher with a fixed processor load, so the active-task limit moves only on
 * samples the test feeds in. Tasks that wait on a TORBEvent gate keep pool slots busy and leave
 * later tasks pending. State is read from the dispatcher's ToString text, "Active: N" with "
 * (Pending: M)" added when tasks wait. TCompletion records how often and on which thread a
 * completion ran, TProbeTask writes run order and cancellation into a locked log, and
 * ProcessMessagesUntil pumps the main thread so main-thread completions can run.
 */
#include "Exceptions.h"
#include "Lock.h"
#include "MessageLoop.h"
#include "ORB.Threading.Pool.h"
#include "TestSupport.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// Processor numbers chosen by the test; Usage answers what the test set last.
class TFixedLoad final : public IORBProcessorLoad {
public:
    // Both numbers are fixed until SetUsage changes the usage, so a run of UpdateCPUUsage calls
    // sees exactly the value the test chose.
    TFixedLoad(int32_t processors, int32_t usage) : FProcessors(processors), FUsage(usage) {}
    int32_t ProcessorCount() override { return FProcessors; }
    int32_t Usage() override { return FUsage; }
    void SetUsage(int32_t value) { FUsage = value; }

private:
    int32_t FProcessors;
    // Atomic, so a value written by SetUsage on one thread is read whole by Usage on another.
    std::atomic<int32_t> FUsage;
};

// A thread-safe log of names.
class TThreadSafeLog {
public:
    // Takes the lock because probe tasks on several pool threads may log at the same moment.
    void Add(const std::wstring &entry) {
        auto lock = FMutex.Lock();
        FEntries.push_back(entry);
    }
    // Returns a copy made under the lock, so the caller can compare it while tasks may still be
    // adding entries.
    std::vector<std::wstring> Entries() {
        auto lock = FMutex.Lock();
        return FEntries;
    }

private:
    TLock FMutex;
    std::vector<std::wstring> FEntries;
};

// A task with a priority that logs its name and its thread's priority, optionally waiting
// for a gate first (until canceled, when it polls).
class TProbeTask : public TORBTask {
public:
    // The gate and the priority slot are optional. The log is held by reference and must outlive
    // the task.
    TProbeTask(std::wstring name, TORBTaskPriority priority, TThreadSafeLog &log, TORBEvent *gate = nullptr,
               std::atomic<int> *threadPriority = nullptr)
        : FName(std::move(name)), FPriority(priority), FLog(log), FGate(gate), FThreadPriority(threadPriority) {}
    TORBTaskPriority GetPriority() const override { return FPriority; }
    void Execute() override {
        // Stored before any waiting, so the value is the pool thread's priority for this task's
        // priority class even when the task is canceled later.
        if (FThreadPriority) *FThreadPriority = GetThreadPriority(GetCurrentThread());
        // Polls the gate every 5 ms, so a cancel is seen within about one poll. With no gate the
        // loop is skipped and the name is logged at once. A canceled task logs "<name> canceled"
        // and never logs its plain name.
        while (FGate && !FGate->WaitForNoSync(5))
            if (IsCanceled()) {
                FLog.Add(FName + L" canceled");
                return;
            }
        FLog.Add(FName);
    }

private:
    std::wstring FName;
    TORBTaskPriority FPriority;
    TThreadSafeLog &FLog;
    TORBEvent *FGate;
    std::atomic<int> *FThreadPriority;
};

// Counts completions and where they ran.
struct TCompletion {
    std::atomic<int> Calls = 0;
    std::atomic<DWORD> Thread = 0;
    std::function<void()> Extra;
    // Calls is raised last, after Thread and Extra, so a test that sees Calls reach 1 also sees
    // the thread that ran the completion.
    void Done() {
        Thread = GetCurrentThreadId();
        if (Extra) Extra();
        ++Calls;
    }
    // Binds Done to this object, so the TCompletion must outlive every call the dispatcher makes
    // through the returned method.
    TORBMethod Method() { return obMethod<&TCompletion::Done>(this); }
};

// By default there is one processor at 100% usage. When load is given it receives the shared load
// object, so the test can change the usage later.
TOwned<TORBTaskDispatcher> NewDispatcher(int32_t processors = 1, int32_t usage = 100,
                                         std::shared_ptr<TFixedLoad> *load = nullptr) {
    auto fixed = std::make_shared<TFixedLoad>(processors, usage);
    if (load) *load = fixed;
    auto dispatcher = New<TORBTaskDispatcher>(fixed);
    dispatcher->CPUTimer()->SetEnabled(false); // samples come from the test
    return dispatcher;
}

// A task that runs until its gate opens or it is canceled.
TObjHandle RunBlocked(TORBTaskDispatcher &dispatcher, TORBEvent &gate) {
    // The gate is captured by reference and must outlive the task. The procedure polls every 5 ms,
    // so it ends shortly after the gate opens or after a cancel.
    return dispatcher.RunProc([&gate](const TORBTaskCanceledFunc &isCanceled) {
        while (!gate.WaitForNoSync(5) && !isCanceled()) {}
    });
}

// Waits in the main thread until the dispatcher shows state.
bool WaitForState(TORBTaskDispatcher &dispatcher, const std::wstring &state) {
    // Compares the whole text for up to 10000 ms while pumping messages, so completions that run
    // on the main thread can finish before the count drops.
    return ProcessMessagesUntil([&] { return dispatcher.ToString() == state; }, 10000);
}
} // namespace

// Both the current and the base limit start at four tasks per processor. obTaskDispatcher returns
// one shared instance, sized by the machine's processor count.
TEST(TORBTaskDispatcher, StartsWithFourTasksPerProcessor) {
    for (int32_t processors : {1, 2, 6}) {
        auto dispatcher = NewDispatcher(processors);
        EXPECT_EQ(dispatcher->MaxActiveTasks(), 4 * processors);
        EXPECT_EQ(dispatcher->BaseMaxActiveTasks(), 4 * processors);
    }
    EXPECT_EQ(obTaskDispatcher(), obTaskDispatcher());
    EXPECT_EQ(obTaskDispatcher()->BaseMaxActiveTasks(), 4 * TThread::ProcessorCount());
}

// A limit of 0 is raised to 1. The low-priority "first" task takes the only slot at once and waits
// on the gate, so the other four queue. Once the gate opens they run by priority, with the two
// high tasks in the order they were queued. Low, normal and high map to the idle, normal and
// highest thread priorities.
TEST(TORBTaskDispatcher, RunsByPriorityAtALimitOfOne) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    dispatcher->SetMaxActiveTasks(0);
    EXPECT_EQ(dispatcher->MaxActiveTasks(), 1);
    TThreadSafeLog log;
    // 99 matches none of the expected priorities, so a task that never recorded its priority fails
    // the checks.
    std::atomic<int> lowPriority = 99, normalPriority = 99, highPriority = 99;
    std::vector<TObjHandle> handles;
    handles.push_back(dispatcher->RunTask(New<TProbeTask>(L"first", TORBTaskPriority::tpLow, log, &gate)));
    handles.push_back(
        dispatcher->RunTask(New<TProbeTask>(L"normal", TORBTaskPriority::tpNormal, log, nullptr, &normalPriority)));
    handles.push_back(
        dispatcher->RunTask(New<TProbeTask>(L"high", TORBTaskPriority::tpHigh, log, nullptr, &highPriority)));
    handles.push_back(
        dispatcher->RunTask(New<TProbeTask>(L"low", TORBTaskPriority::tpLow, log, nullptr, &lowPriority)));
    handles.push_back(dispatcher->RunTask(New<TProbeTask>(L"high 2", TORBTaskPriority::tpHigh, log)));
    // The gated task counts as active and the four queued tasks as pending.
    EXPECT_EQ(dispatcher->ToString(), L"Active: 1 (Pending: 4)");
    gate.SetEvent();
    ASSERT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
    EXPECT_EQ(log.Entries(), (std::vector<std::wstring>{L"first", L"high", L"high 2", L"normal", L"low"}));
    EXPECT_EQ(lowPriority, THREAD_PRIORITY_IDLE);
    EXPECT_EQ(normalPriority, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(highPriority, THREAD_PRIORITY_HIGHEST);
}

TEST(TORBTaskDispatcher, ToStringCountsRunningAndPendingTasks) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    // With a limit of two, the third blocked task must wait.
    dispatcher->SetMaxActiveTasks(2);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 0");
    RunBlocked(*dispatcher, gate);
    RunBlocked(*dispatcher, gate);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 2");
    RunBlocked(*dispatcher, gate);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 2 (Pending: 1)");
    gate.SetEvent();
    EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
}

// The procedure throws, yet WaitFor reports success, the completion runs once and the task leaves
// the active count.
TEST(TORBTaskDispatcher, RaisingTaskStillCompletesAndEnds) {
    auto dispatcher = NewDispatcher();
    TCompletion completion;
    TObjHandle handle = dispatcher->RunProc([](const TORBTaskCanceledFunc &) { throw EInvalidOperation(L"boom"); },
                                            TORBRunMode::rmCallingThread, completion.Method());
    EXPECT_TRUE(dispatcher->WaitFor(handle));
    EXPECT_EQ(completion.Calls, 1);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 0");
}

// The pool thread frees a task once it has ended; a task whose destruction refuses stays
// alive, the refusal reaches the application's handler, and the task still ends.
TEST(TORBTaskDispatcher, ATaskThatRefusesItsDestructionIsReportedAndStillEnds) {
    // Execute stores the task's address so the test can free it itself after the pool's attempt
    // was refused.
    class TRefusingTask : public TORBTask {
    public:
        explicit TRefusingTask(std::atomic<TRefusingTask *> &self) : FSelf(self) {}
        void Execute() override { FSelf = this; }
        // Throwing here is the refusal. The pool thread's attempt to free the task reaches the
        // handler set below.
        void BeforeDestruction() override {
            if (Refuse) throw EInvalidOperation(L"still referenced");
        }
        std::atomic<bool> Refuse = true;

    private:
        std::atomic<TRefusingTask *> &FSelf;
    };
    // Static, so the lambda without captures can reach it. It is reset because a static keeps its
    // value between runs.
    static std::atomic<int> refusals;
    refusals = 0;
    // Counts only the refusal message, so any other error reaching the handler does not change the
    // count.
    obSetExceptionHandler([](std::exception_ptr error) {
        if (obExceptionMessage(error) == L"still referenced") ++refusals;
    });
    std::atomic<TRefusingTask *> task = nullptr;
    auto dispatcher = NewDispatcher();
    TObjHandle handle = dispatcher->RunTask(New<TRefusingTask>(task));
    EXPECT_TRUE(dispatcher->WaitFor(handle));
    // WaitFor may return before the pool thread tries to free the task. Waiting until no task is
    // active makes sure that attempt has happened.
    EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
    // Cleared before the checks, so no later test reports to this handler.
    obSetExceptionHandler(nullptr);
    EXPECT_EQ(refusals, 1);
    ASSERT_NE(task.load(), nullptr);
    task.load()->Refuse = false; // alive, as the refusal asked; now it may go
    FreeObject(task.load());
}

TEST(TORBTaskDispatcher, CompletionRunsInTheChosenThread) {
    struct Case {
        TORBRunMode mode;
        bool inMainThread;
    };
    // rmCallingThread runs the completion on the worker that ran the task. Both main-thread modes
    // run it on this test thread.
    const Case cases[] = {{TORBRunMode::rmCallingThread, false},
                          {TORBRunMode::rmMainThreadSync, true},
                          {TORBRunMode::rmMainThreadAsync, true}};
    for (const auto &c : cases) {
        auto dispatcher = NewDispatcher();
        TCompletion completion;
        std::atomic<DWORD> worker = 0;
        TObjHandle handle = dispatcher->RunProc([&](const TORBTaskCanceledFunc &) { worker = GetCurrentThreadId(); },
                                                c.mode, completion.Method());
        EXPECT_TRUE(dispatcher->WaitFor(handle));
        // Messages are pumped because a main-thread completion arrives through the message loop,
        // and an asynchronous one may still be queued when WaitFor returns.
        ASSERT_TRUE(ProcessMessagesUntil([&] { return completion.Calls == 1; }, 10000)) << static_cast<int>(c.mode);
        EXPECT_EQ(completion.Thread == GetCurrentThreadId(), c.inMainThread) << static_cast<int>(c.mode);
        if (!c.inMainThread) { EXPECT_EQ(completion.Thread, worker); }
    }
}

TEST(TORBTaskDispatcher, CancelingAPendingTaskCompletesItWithoutRunningIt) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    // One slot, so the second task stays pending behind the blocker.
    dispatcher->SetMaxActiveTasks(1);
    TObjHandle blocker = RunBlocked(*dispatcher, gate);
    std::atomic<bool> executed = false;
    TCompletion completion;
    TObjHandle pending = dispatcher->RunProc([&](const TORBTaskCanceledFunc &) { executed = true; },
                                             TORBRunMode::rmCallingThread, completion.Method());
    // Canceling a pending task without waiting runs its completion at once, on the thread that
    // canceled, and the task body never runs.
    EXPECT_TRUE(dispatcher->Cancel(pending, false));
    EXPECT_EQ(completion.Calls, 1);
    EXPECT_EQ(completion.Thread, GetCurrentThreadId());
    EXPECT_EQ(dispatcher->ToString(), L"Active: 1");
    EXPECT_TRUE(dispatcher->WaitFor(pending)); // no longer known: at once
    // The handle now names no task, so canceling it with waiting also returns true at once.
    EXPECT_TRUE(dispatcher->Cancel(pending, true));
    gate.SetEvent();
    EXPECT_TRUE(dispatcher->WaitFor(blocker));
    EXPECT_FALSE(executed);
    EXPECT_EQ(completion.Calls, 1);
}

TEST(TORBTaskDispatcher, WaitingForAPendingTaskStartsItBeyondTheLimit) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    dispatcher->SetMaxActiveTasks(1);
    RunBlocked(*dispatcher, gate);
    std::atomic<bool> executed = false;
    // Queued behind the blocker, since the limit is one.
    TObjHandle pending = dispatcher->RunProc([&](const TORBTaskCanceledFunc &) { executed = true; });
    EXPECT_EQ(dispatcher->ToString(), L"Active: 1 (Pending: 1)");
    // WaitFor starts the pending task although the slot is taken. Once it ends, only the blocker
    // is left active.
    EXPECT_TRUE(dispatcher->WaitFor(pending));
    EXPECT_TRUE(executed);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 1");
    gate.SetEvent();
    EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
}

// Without waiting, the call looks once: from the main thread and from another thread alike
// the running task is flagged and the look reports no failure.
TEST(TORBTaskDispatcher, CancelWithoutWaitingFlagsARunningTask) {
    TORBEvent gate;
    for (bool fromMainThread : {true, false}) {
        auto dispatcher = NewDispatcher();
        TThreadSafeLog log;
        TObjHandle handle = dispatcher->RunTask(New<TProbeTask>(L"task", TORBTaskPriority::tpNormal, log, &gate));
        // Waits until the task is running, so Cancel finds a running task rather than a pending
        // one.
        ASSERT_TRUE(WaitForState(*dispatcher, L"Active: 1"));
        bool result = false;
        if (fromMainThread) {
            result = dispatcher->Cancel(handle, false);
        } else {
            std::thread other([&] { result = dispatcher->Cancel(handle, false); });
            other.join();
        }
        EXPECT_TRUE(result) << fromMainThread;
        // Returns once the probe sees the flag on its next 5 ms poll and logs that it was
        // canceled.
        EXPECT_TRUE(dispatcher->WaitFor(handle));
        EXPECT_EQ(log.Entries(), std::vector<std::wstring>{L"task canceled"}) << fromMainThread;
    }
}

TEST(TORBTaskDispatcher, CancelWithWaitingReturnsOnceTheTaskEnded) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    TThreadSafeLog log;
    TCompletion completion;
    TObjHandle handle = dispatcher->RunTask(New<TProbeTask>(L"task", TORBTaskPriority::tpNormal, log, &gate),
                                            TORBRunMode::rmMainThreadSync, completion.Method());
    ASSERT_TRUE(WaitForState(*dispatcher, L"Active: 1"));
    // Called on the main thread, which the rmMainThreadSync completion also needs. Cancel returns
    // only after that completion and the task have both finished.
    EXPECT_TRUE(dispatcher->Cancel(handle, true)); // lets the main-thread completion through
    EXPECT_EQ(log.Entries(), std::vector<std::wstring>{L"task canceled"});
    EXPECT_EQ(completion.Calls, 1);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 0");
    // Handle 0 names no task, and Cancel reports success for it.
    EXPECT_TRUE(dispatcher->Cancel(0, true));
}

// Task objects are freed when they end, and the next one may take the same memory: the
// old handle must reach nothing.
TEST(TORBTaskDispatcher, StaleHandleReachesNoOtherTask) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    TThreadSafeLog log;
    TObjHandle finished = dispatcher->RunTask(New<TProbeTask>(L"first", TORBTaskPriority::tpNormal, log));
    ASSERT_TRUE(dispatcher->WaitFor(finished));
    TObjHandle running = dispatcher->RunTask(New<TProbeTask>(L"second", TORBTaskPriority::tpNormal, log, &gate));
    // The new task gets a handle of its own even if it occupies the first task's memory.
    EXPECT_NE(running, finished);
    EXPECT_TRUE(dispatcher->Cancel(finished, true)); // returns at once: nothing to wait for
    EXPECT_TRUE(dispatcher->WaitFor(finished));
    EXPECT_EQ(dispatcher->ToString(), L"Active: 1");
    gate.SetEvent();
    EXPECT_TRUE(dispatcher->WaitFor(running));
    EXPECT_EQ(log.Entries(), (std::vector<std::wstring>{L"first", L"second"}));
}

// A worker cancels a pending task whose completion runs synchronously in the main thread.
// Were the dispatcher's lock still held by the worker, a main thread that needs the lock
// would wait for the worker, which waits for it: the completion asks a third thread to
// take the lock, and gives up after a while rather than hang the test.
TEST(TORBTaskDispatcher, CancelingFromAWorkerRunsTheMainThreadCompletionOutsideTheLock) {
    TORBEvent gate;
    auto dispatcher = NewDispatcher();
    dispatcher->SetMaxActiveTasks(1);
    TObjHandle blocker = RunBlocked(*dispatcher, gate);
    TCompletion completion;
    std::wstring seen;
    // Runs inside the synchronous completion on the main thread. A probe thread reads ToString,
    // which needs the dispatcher's lock. If the probe does not finish within 3000 ms, the lock is
    // taken to be still held and seen becomes "locked".
    completion.Extra = [&] {
        auto result = std::make_shared<std::wstring>();
        auto taken = std::make_shared<TORBEvent>();
        TORBTaskDispatcher *d = dispatcher.get();
        // Left behind when its handle goes; it ends once the worker lets the lock go.
        TKernelHandle probe = obStartThread([d, result, taken] {
            *result = d->ToString();
            taken->SetEvent();
        });
        if (taken->WaitForNoSync(3000)) {
            // Also waits, up to kHangBoundMs, for the probe thread to exit before the result is
            // read.
            WaitForSingleObject(probe.Get(), kHangBoundMs);
            seen = *result;
        } else {
            seen = L"locked";
        }
    };
    TObjHandle pending =
        dispatcher->RunProc([](const TORBTaskCanceledFunc &) {}, TORBRunMode::rmMainThreadSync, completion.Method());
    std::atomic<bool> canceled = false;
    // Cancels from a thread that is not the main thread, so the synchronous completion must be
    // handed to the main thread while this thread waits.
    std::thread worker([&] { canceled = dispatcher->Cancel(pending, false); });
    // The main thread pumps messages here, which is where the handed-over completion runs.
    bool done = ProcessMessagesUntil([&] { return canceled.load(); }, 10000);
    // On failure the gate is opened, so the blocker can end before the assertion leaves the test.
    if (!done) gate.SetEvent();
    ASSERT_TRUE(done) << "the worker still waits for the main thread";
    worker.join();
    EXPECT_EQ(completion.Calls, 1);
    EXPECT_TRUE(completion.Thread == GetCurrentThreadId());
    // The probe saw only the blocker, so the canceled task had already left the counts when its
    // completion ran.
    EXPECT_EQ(seen, L"Active: 1");
    gate.SetEvent();
    EXPECT_TRUE(dispatcher->WaitFor(blocker));
}

// One processor: the base is 4 and the ceiling 8. Each step feeds ten samples of one usage.
TEST(TORBTaskDispatcher, LoadMovesTheLimitOneTaskAtATime) {
    TORBEvent gate;
    std::shared_ptr<TFixedLoad> load;
    auto dispatcher = NewDispatcher(1, 100, &load);
    // Seven blocked tasks against the base limit of 4 leave three pending for the limit to
    // release.
    for (int i = 0; i < 7; ++i) RunBlocked(*dispatcher, gate);
    ASSERT_EQ(dispatcher->ToString(), L"Active: 4 (Pending: 3)");
    struct Step {
        int32_t usage;
        int32_t samples;
        int32_t limit;
        const wchar_t *state;
    };
    const Step steps[] = {
        {50, 9, 4, L"Active: 4 (Pending: 3)"}, // not ten samples yet
        {50, 1, 5, L"Active: 5 (Pending: 2)"}, // idle: one more, and it starts
        {50, 9, 5, L"Active: 5 (Pending: 2)"}, // counting starts again after a change
        {50, 1, 6, L"Active: 6 (Pending: 1)"},  {90, 10, 6, L"Active: 6 (Pending: 1)"}, // between the marks: stays
        {99, 10, 5, L"Active: 6 (Pending: 1)"},                           // busy: one fewer than running, nothing stops
        {95, 10, 5, L"Active: 6 (Pending: 1)"},                           // running 6 - 1 is the limit already
        {80, 1, 6, L"Active: 6 (Pending: 1)"},                            // the ring's average 93 is between the marks
        {80, 9, 6, L"Active: 6 (Pending: 1)"},  {80, 1, 7, L"Active: 7"}, // running 6 + 1
    };
    // Each step sets the usage, then feeds the number of samples its row gives. After any change
    // of the limit, ten new samples are needed before it moves again.
    for (const auto &step : steps) {
        load->SetUsage(step.usage);
        for (int i = 0; i < step.samples; ++i) dispatcher->UpdateCPUUsage();
        EXPECT_EQ(dispatcher->MaxActiveTasks(), step.limit) << step.usage;
        EXPECT_EQ(dispatcher->ToString(), step.state) << step.usage;
    }
    // Nothing waits: back to the base whatever the load.
    load->SetUsage(10);
    // No task is pending now, so ten samples at 10% bring the limit back to the base instead of
    // raising it.
    for (int i = 0; i < 10; ++i) dispatcher->UpdateCPUUsage();
    EXPECT_EQ(dispatcher->MaxActiveTasks(), 4);
    gate.SetEvent();
    EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
}

// The ceiling is eight tasks per processor. A base above the ceiling is kept, and a busy load
// never takes the limit under the base.
TEST(TORBTaskDispatcher, LimitStaysBetweenTheBaseAndTheCeiling) {
    TORBEvent gate;
    struct Case {
        int32_t processors, base, usage, limit;
    };
    const Case cases[] = {
        {1, 8, 10, 8},                    // at the ceiling: no higher
        {2, 8, 10, 9},                    // two processors: ceiling 16
        {2, 16, 10, 16}, {1, 10, 10, 10}, // a base above the ceiling wins
        {1, 2, 99, 2},                    // busy: never under the base
    };
    for (const auto &c : cases) {
        // The gate is shared by all cases and was opened by the one before, so it is closed again
        // here.
        gate.ResetEvent();
        auto dispatcher = NewDispatcher(c.processors, c.usage);
        dispatcher->SetMaxActiveTasks(c.base);
        // One task more than the base, so one waits and an idle load has a reason to raise the
        // limit.
        for (int i = 0; i < c.base + 1; ++i) RunBlocked(*dispatcher, gate);
        for (int i = 0; i < 10; ++i) dispatcher->UpdateCPUUsage();
        EXPECT_EQ(dispatcher->MaxActiveTasks(), c.limit) << c.base;
        gate.SetEvent();
        EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0"));
    }
}

// Two tasks run and two wait. Freeing the dispatcher on the main thread cancels all four, and
// every completion runs before Free returns.
TEST(TORBTaskDispatcher, ShutdownCancelsEverythingAndWaits) {
    TORBEvent gate; // outlives the dispatcher, whose tasks use it
    auto dispatcher = NewDispatcher();
    dispatcher->SetMaxActiveTasks(2);
    TThreadSafeLog log;
    TCompletion completion;
    for (const wchar_t *name : {L"a", L"b", L"c", L"d"})
        dispatcher->RunTask(New<TProbeTask>(name, TORBTaskPriority::tpNormal, log, &gate),
                            TORBRunMode::rmMainThreadSync, completion.Method());
    ASSERT_TRUE(WaitForState(*dispatcher, L"Active: 2 (Pending: 2)"));
    Free(dispatcher);
    EXPECT_EQ(completion.Calls, 4);
    auto entries = log.Entries();
    // Sorted, because the two running tasks may log in either order. The two pending tasks are
    // canceled before they run, so they log nothing.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"a canceled", L"b canceled"}));
}

// Free from a thread that is not the main thread throws EInvalidArgument. The dispatcher is left
// in place and is freed at the end of the test on the main thread.
TEST(TORBTaskDispatcher, ShutdownOutsideTheMainThreadIsRefused) {
    auto dispatcher = NewDispatcher();
    bool refused = false;
    std::thread other([&] {
        try {
            Free(dispatcher);
        } catch (const EInvalidArgument &) { refused = true; }
    });
    other.join();
    EXPECT_TRUE(refused);
    ASSERT_TRUE(dispatcher);
    EXPECT_EQ(dispatcher->ToString(), L"Active: 0");
}

TEST(obSystemProcessorLoad, ReportsProcessorsAndAPercentage) {
    auto load = obSystemProcessorLoad();
    EXPECT_EQ(load->ProcessorCount(), TThread::ProcessorCount());
    for (int i = 0; i < 3; ++i) {
        // Each reading covers the time since the call before it, so a short sleep gives every call
        // an interval to measure.
        Sleep(20);
        int32_t usage = load->Usage();
        EXPECT_GE(usage, 0);
        EXPECT_LE(usage, 100);
    }
}

TEST(obSystemProcessorLoad, SeesProcessorsKeptBusy) {
    auto load = obSystemProcessorLoad();
    load->Usage(); // starts the measured interval
    std::atomic<bool> stop = false;
    std::vector<std::thread> spinners;
    // One spinning thread per processor keeps the machine busy for the 300 ms interval.
    for (int32_t i = 0; i < load->ProcessorCount(); ++i)
        spinners.emplace_back([&stop] {
            while (!stop.load()) {}
        });
    Sleep(300);
    const int32_t usage = load->Usage();
    stop = true;
    for (auto &spinner : spinners) spinner.join();
    EXPECT_GT(usage, 0);
    EXPECT_LE(usage, 100);
}

// Initialize holds the count at one before any task is added. Run releases that hold, and with no
// tasks the completion fires at once, with the group as sender.
TEST(TORBTaskGroup, EmptyRoundCompletesAtOnce) {
    auto group = New<TORBTaskGroup>();
    int completed = 0;
    group->SetOnComplete([&](TObject *sender) { completed += sender == group.get(); });
    group->Initialize();
    EXPECT_EQ(group->ActiveCount(), 1);
    group->Run(false);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(group->ActiveCount(), 0);
    group->WaitFor(); // signalled
}

// The same group is used for two rounds. Run(true) waits for the round, and the completion sees
// all tasks of the round already counted, 5 after the first round and 10 after the second.
TEST(TORBTaskGroup, CompletesWhenTheLastTaskEnds) {
    auto dispatcher = NewDispatcher();
    auto group = New<TORBTaskGroup>(dispatcher.get());
    std::atomic<int> completed = 0, executed = 0;
    std::atomic<int> executedAtCompletion = -1;
    group->SetOnComplete([&](TObject *) {
        executedAtCompletion = executed.load();
        ++completed;
    });
    for (int round = 0; round < 2; ++round) {
        group->Initialize();
        for (int i = 0; i < 5; ++i)
            group->RunTask(New<TORBSimpleTask>([&](const TORBTaskCanceledFunc &) {
                Sleep(5);
                ++executed;
            }));
        group->Run(true);
        EXPECT_EQ(completed, round + 1);
        EXPECT_EQ(executedAtCompletion, 5 * (round + 1));
    }
}

// With two slots, a and b run and c waits. Cancel(true) ends the running pair, drops c before it
// runs and leaves the group with no active tasks.
TEST(TORBTaskGroup, CancelEndsRunningAndPendingTasks) {
    TORBEvent gate; // never opened
    auto dispatcher = NewDispatcher();
    dispatcher->SetMaxActiveTasks(2);
    auto group = New<TORBTaskGroup>(dispatcher.get());
    TThreadSafeLog log;
    group->Initialize();
    for (const wchar_t *name : {L"a", L"b", L"c"})
        group->RunTask(New<TProbeTask>(name, TORBTaskPriority::tpNormal, log, &gate));
    group->Run(false);
    ASSERT_TRUE(WaitForState(*dispatcher, L"Active: 2 (Pending: 1)"));
    group->Cancel(true);
    EXPECT_EQ(group->ActiveCount(), 0);
    auto entries = log.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"a canceled", L"b canceled"}));
    EXPECT_TRUE(WaitForState(*dispatcher, L"Active: 0")); // completion comes before the task leaves
}

// A round that was never released must not keep its destruction waiting.
TEST(TORBTaskGroup, DestroyingAnUnreleasedRoundDoesNotHang) {
    // The round is initialized and its task finishes, but Run is never called to release it.
    auto dispatcher = NewDispatcher();
    auto group = New<TORBTaskGroup>(dispatcher.get());
    std::atomic<int> executed = 0;
    group->Initialize();
    TObjHandle handle = group->RunTask(New<TORBSimpleTask>([&](const TORBTaskCanceledFunc &) { ++executed; }));
    EXPECT_TRUE(dispatcher->WaitFor(handle));
    std::atomic<bool> destroyed = false;
    // Polls every 10 ms for about 10 seconds. If the group is still being destroyed, it ends the
    // process with exit code 3 so the run does not hang.
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !destroyed; ++i) Sleep(10);
        if (!destroyed) TerminateProcess(GetCurrentProcess(), 3); // the test would hang
    });
    group.reset();
    destroyed = true;
    watchdog.join();
    EXPECT_EQ(executed, 1);
}
