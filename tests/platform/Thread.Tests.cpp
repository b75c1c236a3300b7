#include "Exceptions.h"
#include "Finally.h"
#include "Thread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace {
// A thread whose Execute runs a test's body; it tells when it is destroyed.
class TProbeThread : public TThread {
public:
    using TBody = std::function<void(TProbeThread &)>;
    TProbeThread(TBody body, bool createSuspended, HANDLE destroyedEvent = nullptr)
        : TThread(createSuspended), FBody(std::move(body)), FDestroyedEvent(destroyedEvent) {}
    using TThread::SetReturnValue;
    std::atomic<bool> Ran = false;

protected:
    ~TProbeThread() override {
        if (FDestroyedEvent) SetEvent(FDestroyedEvent);
    }
    void Execute() override {
        Ran = true;
        if (FBody) FBody(*this);
    }

private:
    TBody FBody;
    HANDLE FDestroyedEvent;
};

TKernelHandle NewEvent() { return TKernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }
} // namespace

TEST(TThread, CreatedSuspendedRunsOnlyAfterStart) {
    auto thread = New<TProbeThread>(nullptr, true);
    EXPECT_TRUE(thread->Suspended());
    EXPECT_EQ(WaitForSingleObject(thread->Handle(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(thread->Ran);
    thread->Start();
    EXPECT_FALSE(thread->Suspended());
    EXPECT_EQ(WaitForSingleObject(thread->Handle(), kHangBoundMs), WAIT_OBJECT_0); // the handle is waitable
    EXPECT_TRUE(thread->Ran);
    EXPECT_TRUE(thread->Finished());
}

TEST(TThread, WaitForGivesTheReturnValue) {
    auto thread = New<TProbeThread>([](TProbeThread &self) { self.SetReturnValue(42); }, false);
    EXPECT_EQ(thread->WaitFor(), 42);
    EXPECT_EQ(thread->ReturnValue(), 42);
    DWORD code = 0;
    GetExitCodeThread(thread->Handle(), &code);
    EXPECT_EQ(code, 42u);
}

TEST(TThread, PriorityMapsToTheSystemLevels) {
    struct Case {
        TThreadPriority priority;
        int level;
    };
    const Case cases[] = {
        {TThreadPriority::tpLowest, THREAD_PRIORITY_LOWEST},
        {TThreadPriority::tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
        {TThreadPriority::tpNormal, THREAD_PRIORITY_NORMAL},
    };
    auto thread = New<TProbeThread>(nullptr, true);
    for (const auto &c : cases) {
        thread->SetPriority(c.priority);
        EXPECT_EQ(GetThreadPriority(thread->Handle()), c.level);
        EXPECT_EQ(thread->Priority(), c.priority);
    }
}

TEST(TThread, AnExceptionOfExecuteStaysInTheThread) {
    auto thread = New<TProbeThread>([](TProbeThread &) { throw EInvalidOperation(L"broken"); }, false);
    thread->WaitFor();
    ASSERT_TRUE(thread->FatalException());
    try {
        std::rethrow_exception(thread->FatalException());
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"broken"); }
}

TEST(TThread, DestroyingANeverStartedThreadSkipsExecute) {
    std::atomic<bool> ran = false;
    auto thread = New<TProbeThread>([&](TProbeThread &) { ran = true; }, true);
    HANDLE handle = thread->Handle();
    DWORD exitCode = 0;
    thread.reset(); // terminates, lets the thread run to its end and waits
    EXPECT_FALSE(ran);
    EXPECT_FALSE(GetExitCodeThread(handle, &exitCode)); // the handle went with the object
}

TEST(TThread, DestroyingARunningThreadTerminatesAndWaits) {
    std::atomic<int> loops = 0;
    std::atomic<bool> ended = false;
    auto thread = New<TProbeThread>(
        [&](TProbeThread &self) {
            while (!self.Terminated()) {
                ++loops;
                Sleep(1);
            }
            ended = true;
        },
        false);
    while (loops == 0) Sleep(1);
    thread.reset();
    EXPECT_TRUE(ended); // the destruction waited for Execute to return
}

TEST(TThread, FreeOnTerminateFreesTheThreadWhenItEnds) {
    TKernelHandle destroyed = NewEvent();
    auto thread = New<TProbeThread>(nullptr, true, destroyed.Get());
    thread->SetFreeOnTerminate(true);
    thread.release()->Start();
    EXPECT_EQ(WaitForSingleObject(destroyed.Get(), kHangBoundMs), WAIT_OBJECT_0);
}

TEST(TThread, WaitForFromTheThreadItselfRaises) {
    std::wstring message;
    auto thread = New<TProbeThread>(
        [&](TProbeThread &self) {
            try {
                self.WaitFor();
            } catch (const EThread &e) { message = e.Message(); }
        },
        false);
    thread->WaitFor();
    EXPECT_EQ(message, L"A thread cannot wait for itself");
}

TEST(TThread, SynchronizeInTheMainThreadRunsAtOnce) {
    bool ran = false;
    TThread::Synchronize(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// A message another thread sent while the main thread looked at its queue without taking it
// (the queue check counts it as seen) must still wake the main thread's wait: the sender
// waits for its answer, and the main thread waits for the sender to end.
TEST(MainThreadWait, AMessageSentBeforeTheWaitAndAlreadySeenIsDelivered) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> answered = false;
    auto sender = New<TProbeThread>(
        [&](TProbeThread &) {
            SendMessageW(window, WM_NULL, 0, 0);
            answered = true;
        },
        false);
    // The check sees the message and marks it seen; nothing takes it.
    while (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) == 0) Sleep(1);
    const DWORD bound = 10000;
    const DWORD started = GetTickCount();
    DWORD result = WAIT_TIMEOUT;
    while (result == WAIT_TIMEOUT && GetTickCount() - started < bound)
        result = WaitForMainThreadSlice(sender->Handle(), bound);
    const bool delivered = answered;
    // Whatever the outcome, the sender gets its answer before the test ends.
    MSG msg;
    while (!answered) PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    sender->WaitFor();
    DestroyWindow(window);
    EXPECT_TRUE(delivered);
    EXPECT_EQ(result, WAIT_OBJECT_0);
}

namespace {
// While set, a thread's end takes a little longer after its function has returned, as on a busy
// machine: this callback runs before the C runtime's own ones (".CRT$XLB" sorts before them).
std::atomic<bool> gSlowThreadExits = false;
void NTAPI SlowThreadExit(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_DETACH && gSlowThreadExits) Sleep(3);
}
} // namespace
extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK qiroSlowThreadExit = SlowThreadExit;
}

// A thread let go once it had ended, then the next one let go at once: the next one runs. A busy
// machine gives that order now and then (the starting thread is held up between the start and
// the letting go). A detached std::thread then gave the ended thread's record to the next thread
// while the ended one's exit callback still wrote to it, and the next thread never ran.
TEST(StartedThread, TheNextThreadRunsWhenTheOneBeforeWasLetGoAfterItsEnd) {
    gSlowThreadExits = true;
    auto restore = obScopeExit([] { gSlowThreadExits = false; });
    for (int round = 0; round < 20; ++round) {
        TKernelHandle ran(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        {
            TKernelHandle first = obStartThread([event = ran.Get()] { SetEvent(event); });
            ASSERT_EQ(WaitForSingleObject(ran.Get(), kHangBoundMs), WAIT_OBJECT_0);
            Sleep(1); // past its function, in its exit callbacks
        }
        // The event is the thread's too: a thread that runs late must not set a closed handle.
        auto next = std::make_shared<TKernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        obStartThread([next] {
            Sleep(6);
            SetEvent(next->Get());
        });
        ASSERT_EQ(WaitForSingleObject(next->Get(), kHangBoundMs), WAIT_OBJECT_0) << "round " << round;
    }
}

// What leaves the thread's function goes to the application's handler, not out of the thread.
TEST(StartedThread, AFailureOfTheFunctionGoesToTheHandler) {
    static std::atomic<int> handled = 0;
    obSetExceptionHandler([](std::exception_ptr) { ++handled; });
    auto restore = obScopeExit([] { obSetExceptionHandler(nullptr); });
    TKernelHandle thread = obStartThread([] { throw Exception(L"planted"); });
    ASSERT_EQ(WaitForSingleObject(thread.Get(), kHangBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(handled.load(), 1);
}
