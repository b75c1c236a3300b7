/*
 * Tests the library's recursive critical section: nested entry counting, refusal of a leave by a
 * thread that does not own it, continued use after too many leaves, mutual exclusion among four
 * threads, and scoped guards that can be returned from a function. Each check reads the state
 * through RecursionCount and OwnerThreadID, or through the message of the EInvalidOperation that
 * Leave raises. Separate tests cover the byte compare-exchange, main-thread detection and the
 * thread-pool work item.
 */
#include "Handles.h"
#include "Exceptions.h"
#include "ORB.Threading.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Turns a failed Leave into its EInvalidOperation message; a Leave that succeeds gives back an
// empty string.
std::wstring LeaveError(TORBCriticalSection &section) {
    try {
        section.Leave();
    } catch (const EInvalidOperation &e) { return e.Message(); }
    return L"";
}
} // namespace

TEST(SpinLock, IsRecursiveAndReportsMisuse) {
    TORBCriticalSection section;
    section.Enter();
    section.Enter();
    EXPECT_EQ(section.RecursionCount(), 2);

    std::wstring fromOtherThread;
    // A thread that does not own the section must be refused, and the refusal must not change the
    // count, which stays at 2.
    std::thread([&] { fromOtherThread = LeaveError(section); }).join();
    EXPECT_EQ(fromOtherThread, L"Section is not owned");
    EXPECT_EQ(section.RecursionCount(), 2);

    EXPECT_EQ(LeaveError(section), L"");
    EXPECT_EQ(LeaveError(section), L"");
    // After the two matching leaves the owner is cleared to 0; the third leave is one too many and
    // reports a negative count.
    EXPECT_EQ(section.OwnerThreadID(), 0u);
    EXPECT_EQ(LeaveError(section), L"RecursionCount < 0");

    // Still usable after the misuse, by another thread too.
    bool entered = false;
    // The section must still be enterable after the refused leaves, here from a thread that never
    // held it.
    std::thread([&] {
        section.Enter();
        entered = true;
        section.Leave();
    }).join();
    EXPECT_TRUE(entered);
}

TEST(SpinLock, ExcludesOtherThreads) {
    TORBCriticalSection section;
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                auto guard = section.Lock();
                // The nested guard re-enters the owned section, so both guards are left at the end
                // of each iteration.
                auto nested = section.Lock();
                int64_t seen = counter;
                if (i % 1000 == 0) Sleep(0); // widen the window a lost update would need
                counter = seen + 1;
            }
        });
    for (auto &thread : threads) thread.join();
    // 4 threads × 20000 increments gives 80000 only if no read-modify-write was interleaved.
    EXPECT_EQ(counter, 80000);
}

TEST(AtomicCmpExchangeByte, ReturnsThePreviousValue) {
    uint8_t target = 0;
    // The first argument is the comparand: target 0 matches it, so 1 is stored and the old 0 is
    // returned.
    EXPECT_EQ(obAtomicCmpExchangeByte(0, 1, target), 0);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(obAtomicCmpExchangeByte(0, 5, target), 1); // no match: unchanged
    EXPECT_EQ(target, 1);
}

TEST(MainThread, IsTheThreadThatLoadedTheProgram) {
    EXPECT_TRUE(obIsMainThread());
    bool inWorker = true;
    std::thread([&] { inWorker = obIsMainThread(); }).join();
    EXPECT_FALSE(inWorker);
}

namespace {
struct TWorkContext {
    HANDLE done;
    DWORD thread;
};
DWORD WINAPI RecordPoolThread(void *p) {
    auto *context = static_cast<TWorkContext *>(p);
    // The id is stored before the event is set, so the waiting test reads it only after it is
    // written.
    context->thread = GetCurrentThreadId();
    SetEvent(context->done);
    return 0;
}
} // namespace

TEST(WorkItem, RunsOnThePoolWithItsContext) {
    const TKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    TWorkContext context{done.Get(), 0};
    obQueueWorkItem(RecordPoolThread, &context);
    ASSERT_EQ(WaitForSingleObject(done.Get(), kHangBoundMs), WAIT_OBJECT_0);
    EXPECT_NE(context.thread, GetCurrentThreadId());
}

// The guard the section hands out moves: the lock is left once, by the guard that holds it last.
TEST(SpinLock, HandedOutGuardMovesAndLeavesOnce) {
    TORBCriticalSection section;
    {
        // The guard is returned by value out of the lambda, so the lock moves to held instead of
        // being left when the lambda's guard ends.
        auto held = [&section] {
            auto guard = section.Lock();
            return guard;
        }();
        EXPECT_EQ(section.RecursionCount(), 1);
        EXPECT_EQ(section.OwnerThreadID(), GetCurrentThreadId());
    }
    // Exactly one leave happened at scope end; a further leave is refused with the negative-count
    // message.
    EXPECT_EQ(section.RecursionCount(), 0);
    EXPECT_EQ(LeaveError(section), L"RecursionCount < 0");
}
