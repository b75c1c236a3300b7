// The house helpers for recurring jobs: clean-up brackets, movable DC and selection owners,
// the blocking lock, the shared loop's per-call filter and end, the OS version and its
// override, and hooks on a control's window method.
#include "Finally.h"
#include "Handles.h"
#include "Lock.h"
#include "MessageLoop.h"
#include "OSVersion.h"
#include "UpdateBracket.h"
#include "WindowMethodHook.h"

#include "ControlTestSupport.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(BlockingLock, KeepsOtherThreadsOutAndTakesPairsInOneOrder) {
    TLock a, b;
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    auto work = [&](bool reversed) {
        for (int i = 0; i < 2000; ++i) {
            auto locked = reversed ? TLock::Lock(b, a) : TLock::Lock(a, b);
            most = std::max(most.load(), ++inside);
            --inside;
        }
    };
    std::thread one(work, false), two(work, true);
    one.join();
    two.join();
    EXPECT_EQ(most.load(), 1);

    auto held = a.Lock();
    bool taken = true;
    std::thread([&] { taken = a.TryLock().has_value(); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(a.TryLock().has_value()); // the holder may take it again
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
