/*
 * Checks the messaging unit in four areas. Registered message names map to numbers. Handlers added
 * with AddHandler see a Send newest first until one claims it. A Send from a worker thread runs
 * its handlers on the main thread. obAllocateWindow builds hidden windows whose method gets their
 * messages and whose exceptions reach the handler set with obSetExceptionHandler. A handler is a
 * function plus data pointer pair, so the fixture owns every probe and removes each pair in
 * TearDown so later tests never see them.
 */
#include "Exceptions.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Messaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// A handler that logs its name for one message and may claim it.
struct TProbeHandler {
    // The only message number this probe reacts to; any other message returns before anything is
    // logged.
    UINT Message;
    const wchar_t *Name;
    bool Claims;
    LRESULT Answer;
    // Neither vector is owned; Threads may stay null, and then no thread ids are recorded.
    std::vector<std::wstring> *Log;
    std::vector<DWORD> *Threads;

    // Matches the handler signature AddHandler expects; data is the probe pointer registered with
    // it. A claiming probe writes Answer into the result and sets handled, which keeps older
    // handlers from seeing the message.
    static void Handle(void *data, TMessage &message, bool &handled) {
        auto *self = static_cast<TProbeHandler *>(data);
        if (message.Msg != self->Message) return;
        self->Log->push_back(self->Name);
        if (self->Threads) self->Threads->push_back(GetCurrentThreadId());
        if (!self->Claims) return;
        message.Result = self->Answer;
        handled = true;
    }
};

// Registers handlers for one test and removes them again, also when the test fails.
class TMessagingFixture : public ::testing::Test {
protected:
    // Each pair is removed with the same function and data pointer Add registered, and this runs
    // even after a failed assertion.
    void TearDown() override {
        for (auto &handler : FHandlers) TORBMessaging::RemoveHandler(&TProbeHandler::Handle, handler.get());
    }
    // The probe lives in a unique_ptr so its address stays fixed while FHandlers grows, since the
    // messaging unit keeps that raw pointer. The reference is returned so a caller can still set
    // Threads after registration.
    TProbeHandler &Add(UINT message, const wchar_t *name, bool claims, LRESULT answer = 0) {
        FHandlers.push_back(
            std::make_unique<TProbeHandler>(TProbeHandler{message, name, claims, answer, &Log, nullptr}));
        TORBMessaging::AddHandler(&TProbeHandler::Handle, FHandlers.back().get());
        return *FHandlers.back();
    }

    std::vector<std::wstring> Log;

private:
    std::vector<std::unique_ptr<TProbeHandler>> FHandlers;
};

// Global because obSetExceptionHandler takes a plain function, which has nowhere else to store
// what it receives.
std::vector<std::exception_ptr> gCaught;
void CatchException(std::exception_ptr error) { gCaught.push_back(error); }

} // namespace

TEST(TORBMessaging, NamesGetNumbersFromWmUserPlusOneInOrder) {
    // The main-thread queue registers the process's first name at start-up.
    EXPECT_EQ(TORBMessaging::RegisterMessage(L"torbmainthread"), 1025u);
    UINT first = TORBMessaging::RegisterMessage(L"MessagingTest.First");
    UINT second = TORBMessaging::RegisterMessage(L"MessagingTest.Second");
    // Only "greater" is checked, because other names may already have been registered in this
    // process before this test.
    EXPECT_GT(first, 1025u);
    EXPECT_EQ(second, first + 1);
    // Lookup ignores case: the upper-case spelling gives back the number of the first registration
    // instead of a new one.
    EXPECT_EQ(TORBMessaging::RegisterMessage(L"MESSAGINGTEST.FIRST"), first);
    EXPECT_EQ(TORBMessaging::RegisterMessage(L"MessagingTest.Second"), second);
}

TEST_F(TMessagingFixture, HandlersSeeAMessageNewestFirst) {
    struct Case {
        bool olderClaims, newerClaims;
        std::vector<std::wstring> log;
        LRESULT result;
    };
    // Older answers 3 and newer 7. In the second case newer logs but leaves the message, older
    // logs and claims it, so Send returns 3.
    const Case cases[] = {
        {false, true, {L"newer"}, 7},            // the newer one hides it from the older
        {true, false, {L"newer", L"older"}, 3},  // the older one still sees what the newer leaves
        {false, false, {L"newer", L"older"}, 0}, // nobody claims it: the default answer
    };
    int n = 0;
    for (const auto &c : cases) {
        // Every case needs its own message, because handlers from earlier iterations stay
        // registered until TearDown and would otherwise react too.
        UINT msg = TORBMessaging::RegisterMessage(L"MessagingTest.Order" + std::to_wstring(n++));
        Log.clear();
        Add(msg, L"older", c.olderClaims, 3);
        Add(msg, L"newer", c.newerClaims, 7);
        EXPECT_EQ(TORBMessaging::Send(msg, 0, 0), c.result);
        EXPECT_EQ(Log, c.log);
    }
}

TEST_F(TMessagingFixture, RemovedHandlersNoLongerSeeMessages) {
    UINT msg = TORBMessaging::RegisterMessage(L"MessagingTest.Removed");
    Add(msg, L"older", true, 1);
    TProbeHandler &newer = Add(msg, L"newer", true, 2);
    TORBMessaging::RemoveHandler(&TProbeHandler::Handle, &newer);
    EXPECT_EQ(TORBMessaging::Send(msg, 0, 0), 1);
    EXPECT_EQ(Log, std::vector<std::wstring>{L"older"});
}

TEST_F(TMessagingFixture, SendFromAnotherThreadRunsTheHandlerInTheMainThread) {
    UINT msg = TORBMessaging::RegisterMessage(L"MessagingTest.CrossThread");
    std::vector<DWORD> threads;
    Add(msg, L"handler", true, 11).Threads = &threads;
    LRESULT answer = 0;
    // Manual-reset event, initially unsignalled; the worker sets it once Send has returned.
    TKernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto worker = std::thread([&] {
        answer = TORBMessaging::Send(msg, 0, 0);
        SetEvent(done.Get());
    });
    // The worker blocks until the main thread dispatches: the main thread's wait lets it in.
    EXPECT_EQ(obWaitForObject(done.Get(), 10000), TWaitResult::wrSignaled);
    worker.join();
    EXPECT_EQ(answer, 11);
    // The handler ran exactly once, and on the test's own thread rather than on the worker.
    EXPECT_EQ(threads, std::vector<DWORD>{GetCurrentThreadId()});
}

TEST(obAllocateWindow, RefusesOtherThreads) {
    std::wstring message;
    std::thread([&] {
        try {
            obAllocateWindow(L"TMessagingTestWorker", true);
        } catch (const EInvalidOperation &e) { message = e.Message(); }
    }).join();
    // message stays empty if nothing was thrown, so this check also fails when the window is
    // created.
    EXPECT_EQ(message, L"Cannot create window in non-main thread");
}

TEST(obAllocateWindow, MessageOnlyWindow) {
    // true asks for a message-only window, which is why it is found under HWND_MESSAGE; it must
    // also be hidden, a tool window and a popup.
    HWND wnd = obAllocateWindow(L"TMessagingTestKinds", true, L"probe");
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"TMessagingTestKinds", L"probe"), wnd);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_EQ(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(wnd, GWL_STYLE)) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    obDeallocateWindow(wnd);
    EXPECT_FALSE(IsWindow(wnd));
    obDeallocateWindow(nullptr); // nothing
}

// A window with a desktop parent (the tests run on a display).
TEST(obAllocateWindow, HiddenToolWindow) {
    HWND wnd = nullptr;
    // false gives a normal top-level window instead of a message-only one.
    ASSERT_NO_THROW(wnd = obAllocateWindow(L"TMessagingTestTool", false, L"tool"));
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(GetAncestor(wnd, GA_PARENT), GetDesktopWindow()); // the desktop's child, not a message-only window
    EXPECT_EQ(FindWindowW(L"TMessagingTestTool", L"tool"), wnd);
    EXPECT_FALSE(IsWindowVisible(wnd));
    EXPECT_EQ(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
    obDeallocateWindow(wnd);
    EXPECT_FALSE(IsWindow(wnd));
}

TEST(obAllocateWindow, TheMethodAnswersUntilTheWindowIsGone) {
    // Counting owners of this shared_ptr shows whether the window keeps a copy of the lambda.
    auto log = std::make_shared<std::vector<UINT>>();
    HWND wnd = obAllocateWindow(L"TMessagingTestMethod", true, L"", [log](TMessage &message) {
        log->push_back(message.Msg);
        if (message.Msg == WM_USER + 5) message.Result = 55;
    });
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(log.use_count(), 2); // the window holds the method
    EXPECT_EQ(SendMessageW(wnd, WM_USER + 5, 0, 0), 55);
    obDeallocateWindow(wnd);
    EXPECT_EQ(log.use_count(), 1); // and frees it with the window
    // The first message the method saw is the one sent here, so no message sent while the window
    // was being created reached it.
    EXPECT_EQ(log->front(), static_cast<UINT>(WM_USER + 5));
    // The method is still attached while the window is destroyed, so it sees WM_DESTROY.
    EXPECT_NE(std::find(log->begin(), log->end(), static_cast<UINT>(WM_DESTROY)), log->end());
}

TEST(obAllocateWindow, AnExceptionOfTheMethodGoesToTheExceptionHandler) {
    gCaught.clear();
    obSetExceptionHandler(&CatchException);
    HWND wnd = obAllocateWindow(L"TMessagingTestRaise", true, L"", [](TMessage &message) {
        if (message.Msg == WM_USER + 9) throw EInvalidOperation(L"from the method");
    });
    // SendMessageW returns normally: the exception does not leave the window procedure but is
    // handed to CatchException.
    SendMessageW(wnd, WM_USER + 9, 0, 0);
    obDeallocateWindow(wnd);
    // Resets the handler so later tests do not append to gCaught.
    obSetExceptionHandler(nullptr);
    ASSERT_EQ(gCaught.size(), 1u);
    EXPECT_EQ(obExceptionMessage(gCaught[0]), L"from the method");
}

namespace {
// Counts only WM_USER + 3, the message the test below sends.
std::atomic<int> gStaleProcCalls = 0;
LRESULT CALLBACK StaleProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 3) ++gStaleProcCalls;
    return DefWindowProcW(wnd, msg, wParam, lParam);
}
} // namespace

// A class of the same name is registered beforehand with StaleProc; obAllocateWindow must put its
// own procedure in place, so StaleProc never counts the message.
TEST(obAllocateWindow, ReplacesAClassOfTheSameNameWithAnotherProcedure) {
    WNDCLASSW stale{};
    stale.lpfnWndProc = &StaleProc;
    stale.hInstance = GetModuleHandleW(nullptr);
    stale.lpszClassName = L"TMessagingTestStale";
    ASSERT_NE(RegisterClassW(&stale), 0);
    HWND wnd = obAllocateWindow(L"TMessagingTestStale", true);
    SendMessageW(wnd, WM_USER + 3, 0, 0);
    obDeallocateWindow(wnd);
    EXPECT_EQ(gStaleProcCalls, 0);
}
