// The shared loop's sleep: a loop with nothing to do sleeps instead of spinning, and each thing
// that gives it work wakes it: a message posted from another thread, a message sent from
// another thread, a window timer, the synchronize event that a call queued for the main thread
// sets, and input that the loop's own steps have already seen and left in the queue.
#include "MessageLoop.h"

#include "Controls.h"
#include "Thread.h"

#include "base/HiddenWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {
const UINT kPosted = WM_APP + 41, kSent = WM_APP + 42, kSeen = WM_APP + 43;
const UINT_PTR kTimer = 53;
// Far longer than any wake-up takes: a loop that misses its wake-up sleeps on to its time-out,
// twice as long. Not a speed: only a wake-up that never comes exceeds it.
const DWORD kBound = 5000;
const DWORD kNever = INFINITE;

// How a sleeping loop came to see its work: how many milliseconds after its start (kNever: not
// before its time-out), and how many messages that were not the work's it delivered after its
// last sleep, beside the work. A loop that misses its wake-up sleeps on until the next thing
// comes, as a rule a timer of the library (the task dispatcher's, every second), and delivers
// that beside the work.
struct TWake {
    DWORD After = kNever;
    int Others = 0;
};

// A window of the main thread that notes which of the test's messages reached it.
class TLoopProbe {
public:
    TLoopProbe() : FWindow(0, 0, 10, 10), FHook(FWindow.Handle(), [this](TMessage &m) { return Note(m); }) {}

    HWND Handle() const { return FWindow.Handle(); }
    bool Reached(UINT message) const { return FReached == message; }

    // Runs the loop with nothing to do until arrived() holds; trigger runs in its idle step,
    // the last thing the loop does before it first sleeps. Messages for window (if any) are the
    // work's.
    static TWake SleepUntil(HWND window, const std::function<bool()> &arrived, const std::function<void()> &trigger) {
        const DWORD start = GetTickCount();
        TWake wake;
        bool triggered = false;
        TMessageLoopCall call;
        call.Filter = [&](MSG &msg) {
            if (triggered && (!window || msg.hwnd != window)) ++wake.Others;
            return false;
        };
        call.Idle = [&] {
            wake.Others = 0; // the loop sleeps now: what it delivered so far woke it rightly
            if (!triggered) {
                triggered = true;
                trigger();
            }
            return false;
        };
        call.Done = [&] {
            if (wake.After == kNever && arrived()) wake.After = GetTickCount() - start;
            return wake.After != kNever;
        };
        call.TimeoutMs = 2 * kBound;
        RunMessageLoop(call);
        return wake;
    }

private:
    bool Note(TMessage &m) {
        if (m.Msg == WM_TIMER && m.WParam == kTimer) {
            KillTimer(Handle(), kTimer);
            FReached = WM_TIMER;
            return true;
        }
        if (m.Msg != kPosted && m.Msg != kSent && m.Msg != kSeen) return false;
        FReached = m.Msg;
        return true;
    }

    THiddenWindow FWindow;
    TWindowHook FHook;
    UINT FReached = 0;
};

// Runs work on a thread of its own, joined when the object goes.
class TOtherThread {
public:
    void Start(std::function<void()> work) { FThread = std::thread(std::move(work)); }
    ~TOtherThread() {
        if (FThread.joinable()) FThread.join();
    }

private:
    std::thread FThread;
};
// Sleeps as attempt() makes the loop sleep, up to three times while the loop is seen woken by
// something else: on a busy machine the work can arrive together with something the loop was
// woken for rightly (the library's timer). A loop that misses its wake-up is woken by
// something else every time.
TWake SleepUntilWokenByTheWork(const std::function<TWake()> &attempt) {
    TWake wake;
    for (int i = 0; i < 3 && !(wake.After < kBound && wake.Others == 0); ++i) wake = attempt();
    return wake;
}
} // namespace

TEST(SleepingLoop, EachKindOfWorkWakesItWithinTheBound) {
    struct TCase {
        const char *Name;
        UINT Arrives; // what reaches the probe's window
        std::function<void(HWND wnd, TOtherThread &other)> Trigger;
    };
    const TCase cases[] = {
        {"a message posted from another thread", kPosted,
         [](HWND wnd, TOtherThread &other) { other.Start([wnd] { PostMessageW(wnd, kPosted, 0, 0); }); }},
        {"a message sent from another thread", kSent,
         [](HWND wnd, TOtherThread &other) {
             other.Start([wnd] {
                 DWORD_PTR answer = 0;
                 SendMessageTimeoutW(wnd, kSent, 0, 0, SMTO_NORMAL, 4 * kBound, &answer);
             });
         }},
        {"a window timer", WM_TIMER, [](HWND wnd, TOtherThread &) { SetTimer(wnd, kTimer, 1, nullptr); }},
        // Seen by a peek that leaves it queued: the loop's filter or idle step may look so.
        {"a message already seen and left in the queue", kSeen,
         [](HWND wnd, TOtherThread &) {
             PostMessageW(wnd, kSeen, 0, 0);
             MSG msg;
             PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TWake wake = SleepUntilWokenByTheWork([&] {
            TLoopProbe probe;
            TOtherThread other;
            return TLoopProbe::SleepUntil(
                probe.Handle(), [&] { return probe.Reached(c.Arrives); }, [&] { c.Trigger(probe.Handle(), other); });
        });
        EXPECT_LT(wake.After, kBound) << "the sleeping loop was not woken";
        EXPECT_EQ(wake.Others, 0) << "the loop slept on until something else woke it";
    }
}

// A call queued for the main thread sets the synchronize event; the event alone, without a
// message beside it, wakes the loop, which then runs the queue and checks its end.
TEST(SleepingLoop, TheSynchronizeEventAloneWakesIt) {
    const TWake wake = SleepUntilWokenByTheWork([] {
        std::atomic<bool> queued{false};
        TOtherThread other;
        return TLoopProbe::SleepUntil(
            nullptr, [&] { return queued.load(); },
            [&] {
                other.Start([&queued] {
                    queued = true;
                    SignalSyncEvent();
                });
            });
    });
    EXPECT_LT(wake.After, kBound) << "the synchronize event did not wake the loop";
    EXPECT_EQ(wake.Others, 0) << "the loop slept on until a message woke it";
}

// With nothing to do the loop sleeps until its time-out: its idle step runs once, and once more
// only for each message that woke it, never over and over.
TEST(SleepingLoop, ALoopWithNothingToDoRunsItsIdleStepOnceAndSleeps) {
    int idles = 0, messages = 0;
    TMessageLoopCall call;
    call.Filter = [&](MSG &) {
        ++messages; // a stray message of the thread wakes it, rightly
        return false;
    };
    call.Idle = [&] {
        ++idles;
        return false;
    };
    call.Done = [] { return false; };
    call.TimeoutMs = 300;
    EXPECT_FALSE(RunMessageLoop(call));
    EXPECT_GE(idles, 1);
    EXPECT_LE(idles, 1 + messages) << "the loop ran its idle step without sleeping";
}
