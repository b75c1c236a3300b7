// The house helpers for recurring jobs: clean-up brackets, movable DC and selection owners,
// the blocking lock, the shared loop's per-call filter and end, the OS version and its
// override, and hooks on a control's window method.
#include "Finally.h"
#include "Handles.h"
#include "Lock.h"
#include "MessageLoop.h"
#include "OSVersion.h"
#include "Thread.h"
#include "UpdateBracket.h"
#include "WindowMethodHook.h"
#include "TestSupport.h"

#include "ControlTestSupport.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
struct TUpdateProbe {
    std::vector<std::string> Log;
    bool EndRaises = false;
    void BeginUpdate() { Log.push_back("begin"); }
    void EndUpdate() {
        Log.push_back("end");
        if (EndRaises) throw std::runtime_error("end");
    }
};

std::string MessageOf(const std::function<void()> &run) {
    try {
        run();
    } catch (const std::runtime_error &e) { return e.what(); }
    return "";
}
} // namespace

TEST(ScopeExit, RunsOnceOnScopeExitMovesAndCanBeReleasedOrRunEarly) {
    int runs = 0;
    {
        auto first = obScopeExit([&] { ++runs; });
        auto moved = std::move(first); // the moved-from one runs nothing
    }
    EXPECT_EQ(runs, 1);
    {
        auto released = obScopeExit([&] { ++runs; });
        released.Release();
    }
    EXPECT_EQ(runs, 1);
    {
        auto early = obScopeExit([&] { ++runs; });
        early.Reset();
        EXPECT_EQ(runs, 2);
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(MessageOf([&] {
                  auto cleanup = obScopeExit([&] { ++runs; });
                  throw std::runtime_error("body");
              }),
              "body");
    EXPECT_EQ(runs, 3);
}

// Which exception a finally bracket lets through, and that its clean-up runs exactly once.
TEST(WithFinally, CleanupRunsOnceAndItsOwnFailureReplacesTheBodys) {
    struct Case {
        bool BodyRaises, CleanupRaises;
        std::string Raised;
    };
    const Case cases[] = {{false, false, ""}, {true, false, "body"}, {false, true, "cleanup"}, {true, true, "cleanup"}};
    for (const auto &c : cases) {
        int cleanups = 0;
        const std::string raised = MessageOf([&] {
            obWithFinally(
                [&] {
                    if (c.BodyRaises) throw std::runtime_error("body");
                },
                [&] {
                    ++cleanups;
                    if (c.CleanupRaises) throw std::runtime_error("cleanup");
                });
        });
        EXPECT_EQ(raised, c.Raised) << c.BodyRaises << c.CleanupRaises;
        EXPECT_EQ(cleanups, 1) << c.BodyRaises << c.CleanupRaises;
    }
    int cleanups = 0;
    EXPECT_EQ(obWithFinally([] { return 42; }, [&] { ++cleanups; }), 42);
    EXPECT_EQ(cleanups, 1);
}

TEST(WithRollback, RollsBackOnlyWhenTheBodyRaises) {
    int rollbacks = 0;
    EXPECT_EQ(obWithRollback([] { return 7; }, [&] { ++rollbacks; }), 7);
    EXPECT_EQ(rollbacks, 0);
    EXPECT_EQ(MessageOf([&] { obWithRollback([] { throw std::runtime_error("body"); }, [&] { ++rollbacks; }); }),
              "body");
    EXPECT_EQ(rollbacks, 1);
}

TEST(WithUpdate, EndsTheUpdateOnErrorAndPassesEndUpdatesFailureOn) {
    TUpdateProbe probe;
    EXPECT_EQ(MessageOf([&] { obWithUpdate(probe, [] { throw std::runtime_error("body"); }); }), "body");
    EXPECT_EQ(probe.Log, (std::vector<std::string>{"begin", "end"}));
    probe.EndRaises = true;
    EXPECT_EQ(MessageOf([&] { obWithUpdate(probe, [&] { probe.Log.push_back("body"); }); }), "end");
    EXPECT_EQ(probe.Log, (std::vector<std::string>{"begin", "end", "begin", "body", "end"}));
}

// A window DC that moves is released once, by its last holder; Reset releases at once.
TEST(WindowDCOwner, MovesAndResetsAndTheSelectionGoesBackOnce) {
    TWindowDC held;
    EXPECT_FALSE(held);
    {
        TWindowDC screen(nullptr);
        ASSERT_TRUE(screen);
        held = std::move(screen);
        EXPECT_FALSE(screen);
    }
    ASSERT_TRUE(held);
    EXPECT_NE(GetDeviceCaps(held.Get(), LOGPIXELSY), 0);

    TMemoryDC memory(CreateCompatibleDC(held.Get()));
    held.Reset();
    EXPECT_FALSE(held);
    ASSERT_TRUE(memory);
    TBrushHandle brush(CreateSolidBrush(RGB(1, 2, 3)));
    const HGDIOBJ original = GetCurrentObject(memory.Get(), OBJ_BRUSH);
    TSelectObject outer;
    {
        TSelectObject selection(memory.Get(), brush.Get());
        EXPECT_EQ(GetCurrentObject(memory.Get(), OBJ_BRUSH), brush.Get());
        outer = std::move(selection);
    }
    EXPECT_EQ(GetCurrentObject(memory.Get(), OBJ_BRUSH), brush.Get()); // moved on, not undone
    outer.Reset();
    EXPECT_EQ(GetCurrentObject(memory.Get(), OBJ_BRUSH), original);
}

namespace {
// A manual-reset event the tests wait for with a bound: a lock that fails shows as a wait that
// ends too early or too late, never as a test that hangs.
struct TSignal {
    TKernelHandle Event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    void Set() const { SetEvent(Event.Get()); }
    bool WaitFor(DWORD ms) const { return WaitForSingleObject(Event.Get(), ms) == WAIT_OBJECT_0; }
};

// Waits for the end of a thread that has signalled it; one that has not is left behind when its
// handle goes (it may hold or wait for locks that outlive the test through shared ownership) so
// that the test can fail.
void JoinIfEnded(const TKernelHandle &thread, bool ended) {
    if (ended) WaitForSingleObject(thread.Get(), kHangBoundMs);
}
} // namespace

// While one thread holds the lock, another that asks for it waits, and enters only once the
// holder lets go. The other thread has surely asked before the holder checks: a lock that
// does not exclude lets it in at once, which both checks see.
TEST(BlockingLock, AnotherThreadWaitsUntilTheHolderLetsGo) {
    auto lock = std::make_shared<TLock>();
    auto asking = std::make_shared<TSignal>(), entered = std::make_shared<TSignal>();
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto enteredAfterRelease = std::make_shared<std::atomic<bool>>(false);
    std::optional<TLock::TGuard> held(lock->Lock());
    { auto again = lock->Lock(); } // the holder may take it again, and let go of it again

    TKernelHandle other = obStartThread([=] {
        asking->Set();
        auto locked = lock->Lock();
        *enteredAfterRelease = released->load();
        entered->Set();
    });
    ASSERT_TRUE(asking->WaitFor(kHangBoundMs));
    EXPECT_FALSE(entered->WaitFor(300)) << "another thread entered while the lock was held";
    bool taken = true;
    std::thread([&] { taken = lock->TryLock().has_value(); }).join();
    EXPECT_FALSE(taken) << "a third thread took the held lock";

    *released = true;
    held.reset();
    const bool ended = entered->WaitFor(kHangBoundMs);
    EXPECT_TRUE(ended) << "the waiting thread never entered after the lock was let go";
    EXPECT_TRUE(*enteredAfterRelease) << "the waiting thread entered before the lock was let go";
    JoinIfEnded(other, ended);
}

// A pair is taken lower address first, whatever the order of the arguments: with the higher
// lock held here, a thread asking for (higher, lower) holds the lower one while it waits. Taken
// in the order given, the lower one stays free, and the wait for it ends in a failure.
TEST(BlockingLock, APairIsTakenInOneOrderWhateverTheArgumentsSay) {
    auto locks = std::make_shared<std::array<TLock, 2>>();
    TLock &lower = (*locks)[0];
    TLock &higher = (*locks)[1];
    ASSERT_LT(&lower, &higher);
    auto done = std::make_shared<TSignal>();
    std::optional<TLock::TGuard> heldHigher(higher.Lock());
    TKernelHandle taker = obStartThread([locks, done] {
        auto both = TLock::Lock((*locks)[1], (*locks)[0]);
        done->Set();
    });
    bool lowerTaken = false;
    for (DWORD waited = 0; waited < kHangBoundMs && !lowerTaken; waited += 10) {
        lowerTaken = !lower.TryLock().has_value();
        if (!lowerTaken) done->WaitFor(10);
    }
    EXPECT_TRUE(lowerTaken) << "the pair did not begin with the lower lock";
    EXPECT_FALSE(done->WaitFor(0)) << "the pair was taken while one of them was held";
    heldHigher.reset();
    const bool ended = done->WaitFor(kHangBoundMs);
    EXPECT_TRUE(ended) << "the pair was never taken once both were free";
    JoinIfEnded(taker, ended);
}

// Two threads taking the same pair the other way round, many times over, both get through.
// Taken in the order of the arguments they would deadlock: the bounded wait then fails.
TEST(BlockingLock, TwoThreadsTakingAPairTheOtherWayRoundBothGetThrough) {
    struct TShared {
        TLock A, B;
        std::atomic<int> Inside{0};
        std::atomic<int> Most{0};
        TSignal Done[2];
    };
    auto shared = std::make_shared<TShared>();
    auto work = [shared](bool reversed) {
        for (int i = 0; i < 2000; ++i) {
            auto locked = reversed ? TLock::Lock(shared->B, shared->A) : TLock::Lock(shared->A, shared->B);
            shared->Most = std::max(shared->Most.load(), ++shared->Inside);
            --shared->Inside;
        }
        shared->Done[reversed ? 1 : 0].Set();
    };
    TKernelHandle one = obStartThread([work] { work(false); }), two = obStartThread([work] { work(true); });
    const bool oneEnded = shared->Done[0].WaitFor(kHangBoundMs);
    const bool twoEnded = shared->Done[1].WaitFor(oneEnded ? kHangBoundMs : 0);
    EXPECT_TRUE(oneEnded && twoEnded) << "the two threads deadlocked";
    JoinIfEnded(one, oneEnded);
    JoinIfEnded(two, twoEnded);
    EXPECT_EQ(shared->Most.load(), 1);
}

// A modal loop as a call of the shared one: its filter sees WM_QUIT before the loop would
// end on it (and may hold it back), and its end is checked after the message that brings
// it, so later messages stay queued for the loop outside.
TEST(SharedLoop, PerCallFilterSeesQuitFirstAndTheEndStopsAtItsMessage) {
    const UINT kFirst = WM_APP + 16, kEnd = WM_APP + 17, kLater = WM_APP + 18;
    const DWORD thread = GetCurrentThreadId();
    std::vector<UINT> seen;
    TMessageLoopCall call;
    call.Filter = [&](MSG &msg) {
        if (msg.message != WM_QUIT && msg.message < kFirst) return false;
        seen.push_back(msg.message);
        if (msg.message == WM_QUIT) PostThreadMessageW(thread, kEnd, 0, 0); // arrives only if the loop goes on
        return true;
    };
    call.Done = [&] { return !seen.empty() && seen.back() == kEnd; };
    call.CheckEachMessage = true;
    call.TimeoutMs = 2000;
    PostThreadMessageW(thread, kFirst, 0, 0);
    PostQuitMessage(3); // delivered once the queue is otherwise empty
    EXPECT_TRUE(RunMessageLoop(call));
    EXPECT_EQ(seen, (std::vector<UINT>{kFirst, WM_QUIT, kEnd}));

    seen.clear();
    PostThreadMessageW(thread, kEnd, 0, 0);
    PostThreadMessageW(thread, kLater, 0, 0);
    EXPECT_TRUE(RunMessageLoop(call));
    EXPECT_EQ(seen, (std::vector<UINT>{kEnd}));
    MSG later;
    EXPECT_TRUE(PeekMessageW(&later, nullptr, kLater, kLater, PM_REMOVE)); // left for the loop outside

    int idles = 0;
    TMessageLoopCall idle;
    idle.Idle = [&] { return ++idles < 3; }; // busy twice, then the loop may wait
    idle.Done = [&] { return idles >= 3; };
    idle.TimeoutMs = 2000;
    EXPECT_TRUE(RunMessageLoop(idle));
    EXPECT_EQ(idles, 3);
}

TEST(OSVersionSource, OverridesNestAndTheListenerFollowsEachChange) {
    static int changes = 0;
    changes = 0;
    const TOSVersionListener previous = obSetOSVersionListener([]() noexcept { ++changes; });
    const TOSVersion system = obSystemOSVersion();
    EXPECT_EQ(obOSVersion(), system);
    EXPECT_GE(system.Major, 5u);
    {
        TOSVersionOverride eleven({10, 0, 22631, false});
        EXPECT_TRUE(obOSVersion().IsWindows11OrLater());
        {
            TOSVersionOverride seven({6, 1, 7601, true});
            EXPECT_FALSE(obOSVersion().IsWindows11OrLater());
            EXPECT_TRUE(obOSVersion().AtLeast(6, 1));
            EXPECT_FALSE(obOSVersion().AtLeast(6, 2));
        }
        EXPECT_EQ(obOSVersion().Build, 22631u);
        EXPECT_EQ(obSystemOSVersion(), system);
    }
    EXPECT_EQ(obOSVersion(), system);
    EXPECT_EQ(changes, 4);
    obSetOSVersionListener(previous);
    EXPECT_FALSE((TOSVersion{10, 0, 21999, false}.IsWindows11OrLater()));
    EXPECT_TRUE((TOSVersion{10, 0, 22000, false}.IsWindows11OrLater()));
}

namespace {
// A control that records the messages that reach its own method.
class TMethodProbe : public TControl {
public:
    using TControl::TControl;
    std::vector<std::string> *Log = nullptr;

protected:
    void WndProc(TMessage &message) override {
        if (message.Msg == WM_APP) Log->push_back("control");
        TControl::WndProc(message);
    }
};

TWindowMethodHook::THandler Recording(std::vector<std::string> &log, std::string name) {
    return [&log, name](TMessage &message, const TWndMethod &next) {
        if (message.Msg == WM_APP) log.push_back(name);
        next(message);
    };
}
} // namespace

// Newest first; one taken from the middle leaves the others in place (a saved-and-restored
// method would drop every hook made after it); the last one gone gives the control its own.
TEST(WindowMethodHook, HooksRunNewestFirstAndOneGoesFromTheMiddleAlone) {
    std::vector<std::string> log;
    auto control = New<TMethodProbe>(nullptr);
    control->Log = &log;
    auto first = std::make_unique<TWindowMethodHook>(control.get(), Recording(log, "first"));
    auto second = std::make_unique<TWindowMethodHook>(control.get(), Recording(log, "second"));
    auto third = std::make_unique<TWindowMethodHook>(control.get(), Recording(log, "third"));
    control->Perform(WM_APP, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first", "control"}));

    log.clear();
    second.reset();
    control->Perform(WM_APP, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"third", "first", "control"}));

    log.clear();
    third.reset();
    first.reset();
    control->Perform(WM_APP, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"control"}));
}

// A hook that removes itself (or one below it) while the message runs: the message goes on
// past it, and the removed one never runs again.
TEST(WindowMethodHook, AHookRemovedWhileItsMessageRunsIsSkippedSafely) {
    std::vector<std::string> log;
    auto control = New<TMethodProbe>(nullptr);
    control->Log = &log;
    auto below = std::make_unique<TWindowMethodHook>(control.get(), Recording(log, "below"));
    std::unique_ptr<TWindowMethodHook> top;
    top = std::make_unique<TWindowMethodHook>(control.get(), [&](TMessage &message, const TWndMethod &next) {
        if (message.Msg != WM_APP) return next(message);
        log.push_back("top");
        below.reset();
        next(message);
    });
    control->Perform(WM_APP, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"top", "control"}));
    top.reset();
    log.clear();
    control->Perform(WM_APP, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"control"}));
}
