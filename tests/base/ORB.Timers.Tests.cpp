/*
 * Tests the timer module: rounding of window-timer intervals, performance-counter conversion, and
 * how TORBTimer properties decide registration with the singleton TORBTimerManager. A timer with a
 * handler that is enabled is registered. A high-resolution timer with an interval under a second
 * is driven by the manager's one background thread, which pauses when it has no such timers, and
 * its handlers still run in the main thread. Other timers tick through window-timer messages,
 * which the tests drive with ProcessMessagesFor or ProcessMessagesUntil. Further checks cover
 * timers freed or failing while due, TORBTimerList's item visits and self-disabling, and a due
 * list that outlives its timer.
 */
#include "Boundary.h"
#include "Exceptions.h"
#include "MessageLoop.h"
#include "ORB.Timers.h"
#include "ORB.Utils.Messaging.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {
// The shared manager that every timer in these tests registers with.
TORBTimerManager &Manager() { return *TORBTimerManager::Instance(); }

// A timer list that logs what it is told and lets a test act inside TimerObject.
class TLogTimerList : public TORBTimerList<int> {
public:
    std::vector<std::wstring> Log;
    // Called from TimerObject after the visit is logged, so a test can change the list during a
    // visit.
    std::function<void(TLogTimerList &, int)> OnItem;

protected:
    // Protected destructor: instances are made and freed only through New.
    ~TLogTimerList() override = default;
    void DoAdding(const int &item) override { Log.push_back(L"adding " + std::to_wstring(item)); }
    void DoRemoving(const int &item) override { Log.push_back(L"removing " + std::to_wstring(item)); }
    void TimerObject(const int &item) override {
        Log.push_back(L"timer " + std::to_wstring(item));
        if (OnItem) OnItem(*this, item);
    }
};

std::vector<std::exception_ptr> gCaught;
void CatchException(std::exception_ptr error) { gCaught.push_back(error); }

// Scoped handler: installs CatchException with an empty gCaught and puts back nullptr on
// destruction.
class TCatchExceptions {
public:
    TCatchExceptions() {
        gCaught.clear();
        obSetExceptionHandler(&CatchException);
    }
    ~TCatchExceptions() { obSetExceptionHandler(nullptr); }
};
} // namespace

TEST(TORBTimerManager, WindowTimerIntervalsRoundToTensWithTiesToEven) {
    struct Case {
        uint32_t interval, window;
    };
    // Intervals round to the nearest ten with a minimum of 10; a tie goes to the even ten, e.g.
    // 15→20, 25→20, 1005→1000, 1015→1020. At the top, 4294967295 goes down to 4294967290, since
    // rounding up would leave the 32-bit range.
    const Case cases[] = {{1, 10},    {4, 10},     {5, 10},      {9, 10},      {14, 10},
                          {15, 20},   {16, 20},    {25, 20},     {35, 40},     {45, 40},
                          {100, 100}, {999, 1000}, {1005, 1000}, {1015, 1020}, {4294967295u, 4294967290u}};
    for (const auto &c : cases)
        EXPECT_EQ(TORBTimerManager::WindowTimerInterval(c.interval), c.window) << "interval " << c.interval;
}

TEST(obPerformanceCounter, ConvertsBetweenCountsAndMilliseconds) {
    for (int64_t ms : {0, 1, 15, 1000, 86400000})
        EXPECT_EQ(obPerformanceCounterToMilliseconds(obMillisecondsToPerformanceCounter(ms)), ms);
    int64_t start = obPerformanceCounter();
    Sleep(50);
    int64_t elapsed = obPerformanceCounterToMilliseconds(obPerformanceCounter() - start);
    // A 50 ms sleep must measure between 40 and 5000 ms, which tolerates scheduler granularity.
    EXPECT_GE(elapsed, 40);
    EXPECT_LT(elapsed, 5000);
}

TEST(TORBTimer, StartsEnabledAtOneSecondAndRegistersOnlyWithAHandler) {
    auto timer = New<TORBTimer>(nullptr);
    EXPECT_TRUE(timer->Enabled());
    EXPECT_FALSE(timer->HighResolution());
    EXPECT_EQ(timer->Interval(), 1000u);
    // Enabled but without a handler, the timer is not registered.
    EXPECT_FALSE(Manager().IsRegistered(timer.get()));

    timer->SetOnTimer([](TObject *) {});
    EXPECT_TRUE(Manager().IsRegistered(timer.get()));
    EXPECT_FALSE(Manager().IsHighResolutionTimer(timer.get()));

    // An interval of 0 is raised to 1, and the timer stays registered.
    timer->SetInterval(0);
    EXPECT_EQ(timer->Interval(), 1u);
    EXPECT_TRUE(Manager().IsRegistered(timer.get()));
}

TEST(TORBTimer, CreateExSetsEveryProperty) {
    int fired = 0;
    // CreateEx's arguments are the handler, interval, enabled and high resolution; the handler
    // counts calls with a non-null sender.
    auto timer = TORBTimer::CreateEx([&](TObject *sender) { fired += sender != nullptr; }, 250, false, true);
    EXPECT_EQ(timer->Interval(), 250u);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_TRUE(timer->HighResolution());
    EXPECT_FALSE(Manager().IsRegistered(timer.get()));
    // Timer() calls the handler directly, even while the timer is disabled and unregistered.
    timer->Timer();
    EXPECT_EQ(fired, 1);
}

TEST(TORBTimer, PropertiesDecideWhereTheTimerIsRegistered) {
    struct Case {
        const char *name;
        bool enabled, highResolution, handler;
        uint32_t interval;
        bool registered, threaded;
    };
    // A high-resolution timer goes to the thread only below 1000 ms; at a second or more it is an
    // ordinary registered timer. Disabled or handler-less timers are not registered at all.
    const Case cases[] = {
        {"plain", true, false, true, 50, true, false},
        {"high resolution under a second", true, true, true, 999, true, true},
        {"high resolution of a second", true, true, true, 1000, true, false},
        {"high resolution over a second", true, true, true, 5000, true, false},
        {"disabled", false, true, true, 10, false, false},
        {"no handler", true, true, false, 10, false, false},
    };
    for (const auto &c : cases) {
        auto timer = New<TORBTimer>(nullptr);
        timer->SetEnabled(c.enabled);
        timer->SetHighResolution(c.highResolution);
        timer->SetInterval(c.interval);
        if (c.handler) timer->SetOnTimer([](TObject *) {});
        EXPECT_EQ(Manager().IsRegistered(timer.get()), c.registered) << c.name;
        EXPECT_EQ(Manager().IsHighResolutionTimer(timer.get()), c.threaded) << c.name;
    }
}

TEST(TORBTimer, DestructionAndDisablingUnregister) {
    auto timer = TORBTimer::CreateEx([](TObject *) {}, 20, true, true);
    TORBTimer *address = timer.get();
    ASSERT_TRUE(Manager().IsHighResolutionTimer(address));
    // Disabling unregisters, and enabling again puts the timer back on the thread.
    timer->SetEnabled(false);
    EXPECT_FALSE(Manager().IsRegistered(address));
    timer->SetEnabled(true);
    EXPECT_TRUE(Manager().IsHighResolutionTimer(address));
    // After destruction the manager must not know the old address in either role.
    timer.reset();
    EXPECT_FALSE(Manager().IsRegistered(address));
    EXPECT_FALSE(Manager().IsHighResolutionTimer(address));
}

TEST(TORBTimer, OwnedTimerGoesWithItsOwner) {
    auto owner = New<TComponent>(nullptr);
    // Owned by the component, so destroying the owner destroys and unregisters the timer.
    auto *timer = NewComponent<TORBTimer>(owner.get());
    timer->SetOnTimer([](TObject *) {});
    ASSERT_TRUE(Manager().IsRegistered(timer));
    owner.reset();
    EXPECT_FALSE(Manager().IsRegistered(timer));
}

// Window timers have a 10 ms grain: an interval of 1 ms ticks about every 10 ms.
TEST(TORBTimer, WindowTimerTicksAtItsRoundedInterval) {
    int ticks = 0;
    // A 1 ms interval becomes a 10 ms window timer.
    auto timer = TORBTimer::CreateEx([&](TObject *) { ++ticks; }, 1);
    DWORD start = GetTickCount();
    ProcessMessagesFor(400);
    DWORD elapsed = GetTickCount() - start;
    timer.reset();
    EXPECT_GE(ticks, 5);
    // At most one tick per 10 ms of measured time, plus 2 for the edges.
    EXPECT_LE(ticks, static_cast<int>(elapsed / 10) + 2); // never faster than the grain
}

TEST(TORBTimer, HighResolutionTimerTicksInTheMainThread) {
    int ticks = 0;
    bool offMainThread = false;
    auto timer = TORBTimer::CreateEx(
        [&](TObject *) {
            ++ticks;
            // Records whether any tick ran outside the main thread.
            offMainThread |= !obIsMainThread();
        },
        5, true, true);
    ASSERT_TRUE(Manager().IsHighResolutionTimer(timer.get()));
    DWORD start = GetTickCount();
    ProcessMessagesFor(400);
    DWORD elapsed = GetTickCount() - start;
    timer.reset();
    EXPECT_FALSE(offMainThread);
    EXPECT_GE(ticks, 5);
    // At most one tick per 5 ms interval, plus 2 for the edges.
    EXPECT_LE(ticks, static_cast<int>(elapsed / 5) + 2);
}

TEST(TORBTimer, ChangingAPropertyRestartsTheInterval) {
    int ticks = 0;
    auto timer = TORBTimer::CreateEx([&](TObject *) { ++ticks; }, 600);
    for (int i = 0; i < 15; ++i) {
        ProcessMessagesFor(20);
        // Each Restart begins the 600 ms interval anew, so no tick may happen during these
        // restarts.
        timer->Restart();
    }
    EXPECT_EQ(ticks, 0);
    // Left alone, the timer must tick within 5000 ms.
    EXPECT_TRUE(ProcessMessagesUntil([&] { return ticks > 0; }, 5000));
}

TEST(TORBTimerManager, ThreadPausesWithoutHighResolutionTimersAndResumes) {
    int ticks = 0;
    auto timer = TORBTimer::CreateEx([&](TObject *) { ++ticks; }, 2, true, true);
    auto *thread = Manager().HighResolutionThread();
    ASSERT_NE(thread, nullptr);
    // A signalled PauseEvent means the thread is running.
    EXPECT_TRUE(thread->PauseEvent().WaitForNoSync(0)); // running

    // Disabling the only high-resolution timer must pause the thread at once.
    timer->SetEnabled(false);
    EXPECT_FALSE(thread->PauseEvent().WaitForNoSync(0)); // paused
    // Lets a due list already on its way arrive before the tick count is fixed.
    ProcessMessagesFor(30);
    int ticksWhilePaused = ticks;
    ProcessMessagesFor(50);
    EXPECT_EQ(ticks, ticksWhilePaused);

    timer->SetEnabled(true);
    EXPECT_TRUE(thread->PauseEvent().WaitForNoSync(0));
    // Enabling again resumes the same thread instead of creating another.
    EXPECT_EQ(Manager().HighResolutionThread(), thread); // the one thread is reused
    EXPECT_TRUE(ProcessMessagesUntil([&] { return ticks > ticksWhilePaused; }, 5000));
}

// Two timers of one interval share every due list once they have been due together; the
// first one frees the second inside such a list.
TEST(TORBTimerManager, TimerFreedWhileInADueListIsNotFired) {
    // ticksAtFree stays −1 until the first timer has freed the second.
    int secondTicks = 0, ticksAtFree = -1;
    TOwned<TORBTimer> second;
    auto first = TORBTimer::CreateEx(
        [&](TObject *) {
            // Once the second timer has ticked three times, the first frees it during a tick,
            // possibly inside a due list that still holds it.
            if (second && secondTicks >= 3) {
                ticksAtFree = secondTicks;
                second.reset();
            }
        },
        3, true, true);
    second = TORBTimer::CreateEx([&](TObject *) { ++secondTicks; }, 3, true, true);
    EXPECT_TRUE(ProcessMessagesUntil([&] { return ticksAtFree >= 0; }, 5000));
    ProcessMessagesFor(50);
    // The freed timer must not fire again, not even from the due list it was in.
    EXPECT_EQ(secondTicks, ticksAtFree);
}

TEST(TORBTimerManager, AFailingTimerDoesNotStopTheOthers) {
    TCatchExceptions catcher;
    int ticks = 0;
    // The failing timer raises on every tick; each exception goes to the handler, and the counting
    // timer must keep ticking.
    auto failing = TORBTimer::CreateEx([](TObject *) { throw EInvalidOperation(L"tick failed"); }, 3, true, true);
    auto counting = TORBTimer::CreateEx([&](TObject *) { ++ticks; }, 3, true, true);
    EXPECT_TRUE(ProcessMessagesUntil([&] { return ticks >= 5 && !gCaught.empty(); }, 5000));
    failing.reset();
    counting.reset();
    ASSERT_FALSE(gCaught.empty());
    EXPECT_THROW(std::rethrow_exception(gCaught.front()), EInvalidOperation);
    EXPECT_EQ(obExceptionMessage(gCaught.front()), L"tick failed");
}

TEST(TORBTimerList, RunsWhileItsListIsNotEmpty) {
    auto list = New<TLogTimerList>();
    // A fresh list ticks at its construction interval, as a timer without a handler would not.
    EXPECT_TRUE(Manager().IsRegistered(list.get()));
    list->Add(1);
    list->Add(2);
    // Adding 1 again changes nothing: the count stays 2 and no second "adding 1" is logged.
    list->Add(1);
    EXPECT_TRUE(Manager().IsRegistered(list.get()));
    EXPECT_EQ(list->List().Count(), 2);
    // Removing 3, which was never added, logs nothing.
    list->Remove(3);
    list->Remove(1);
    list->Remove(2);
    // Removing the last item disables the list, which unregisters it.
    EXPECT_FALSE(list->Enabled());
    EXPECT_FALSE(Manager().IsRegistered(list.get()));
    // Adding an item enables the list again.
    list->Add(4);
    EXPECT_TRUE(Manager().IsRegistered(list.get()));
    EXPECT_EQ(list->Log,
              (std::vector<std::wstring>{L"adding 1", L"adding 2", L"removing 1", L"removing 2", L"adding 4"}));
}

TEST(TORBTimerList, VisitsItemsLastFirstAndLetsThemLeave) {
    struct Case {
        const char *name;
        std::function<void(TLogTimerList &, int)> onItem;
        std::vector<std::wstring> log;
        std::vector<int> left;
    };
    // Items are visited from the last added to the first. A visit may remove its own item or
    // others, and items removed before their turn are skipped: in the third case only 3 is
    // visited.
    const Case cases[] = {
        {"plain", nullptr, {L"timer 3", L"timer 2", L"timer 1"}, {1, 2, 3}},
        {"each leaves",
         [](TLogTimerList &l, int item) { l.Remove(item); },
         {L"timer 3", L"removing 3", L"timer 2", L"removing 2", L"timer 1", L"removing 1"},
         {}},
        {"the last takes two others",
         [](TLogTimerList &l, int item) {
             if (item != 3) return;
             l.Remove(1);
             l.Remove(2);
         },
         {L"timer 3", L"removing 1", L"removing 2"},
         {3}},
    };
    for (const auto &c : cases) {
        auto list = New<TLogTimerList>();
        for (int item : {1, 2, 3}) list->Add(item);
        list->Log.clear();
        list->OnItem = c.onItem;
        // Timer() runs one pass over the list directly.
        list->Timer();
        EXPECT_EQ(list->Log, c.log) << c.name;
        // The remaining items keep their insertion order.
        EXPECT_EQ(list->List().ToArray(), c.left) << c.name;
        EXPECT_EQ(list->Enabled(), !c.left.empty()) << c.name;
    }
}

TEST(TORBTimerList, TicksThroughTheManager) {
    auto list = New<TLogTimerList>();
    // At 10 ms, four log entries means "adding 7" plus three ticks delivered by the manager.
    list->SetInterval(10);
    list->Add(7);
    EXPECT_TRUE(ProcessMessagesUntil([&] { return list->Log.size() >= 4; }, 5000));
    EXPECT_EQ(list->Log.back(), L"timer 7");
}

// The thread's due list is on its way to the main thread (which is not reading messages)
// when its timer is freed and another timer takes the same address: the list belongs to the
// old registration and must not fire the new timer. (The heap gives the freed address back
// here; where it does not, the new timer must stay silent all the same.)
TEST(TORBTimerManager, DueListOfAFreedTimerDoesNotFireItsSuccessor) {
    int ticks = 0;
    // A 1 ms high-resolution timer, with the main thread busy in Sleep and reading no messages.
    auto first = TORBTimer::CreateEx([](TObject *) {}, 1, true, true);
    TORBTimer *address = first.get();
    Sleep(100); // the thread sends its list and waits for the main thread
    // Freed while its due list is pending for the main thread.
    first.reset();
    // A window timer of 5000 ms cannot tick on its own within the next 100 ms, so any tick could
    // only come from the stale list.
    auto second = TORBTimer::CreateEx([&](TObject *) { ++ticks; }, 5000);
    // Records whether the new timer actually took the freed address; the expectation holds either
    // way.
    RecordProperty("AddressReused", second.get() == address ? "yes" : "no");
    ProcessMessagesFor(100);
    EXPECT_EQ(ticks, 0);
}
