#include "Boundary.h"

#include "Exceptions.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
std::vector<std::wstring> gRouted;
void RecordRouted(std::exception_ptr error) { gRouted.push_back(obExceptionMessage(error)); }

// Installs RecordRouted for one test.
class TRoutedExceptions {
public:
    TRoutedExceptions() {
        gRouted.clear();
        obSetExceptionHandler(&RecordRouted);
    }
    ~TRoutedExceptions() { obSetExceptionHandler(nullptr); }
};
} // namespace

TEST(obExceptionMessage, GivesTheTextOfEveryKindOfException) {
    struct Case {
        std::exception_ptr Error;
        std::wstring Text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(EListError(L"List index out of bounds (3)")), L"List index out of bounds (3)"},
        {std::make_exception_ptr(std::runtime_error("caf\xC3\xA9")), L"caf\u00E9"},
        {std::make_exception_ptr(42), L"Unknown error"},
        {nullptr, L""},
    };
    for (const auto &c : cases) EXPECT_EQ(obExceptionMessage(c.Error), c.Text);
}

// The inner failure of a nested one, one level at a time; nothing for a plain one.
TEST(obNestedException, GivesTheFailureANestedOneCarries) {
    std::exception_ptr outer;
    try {
        try {
            throw EListError(L"inner");
        } catch (const EListError &) { std::throw_with_nested(EInvalidOperation(L"outer")); }
    } catch (const EInvalidOperation &) { outer = std::current_exception(); }
    ASSERT_EQ(obExceptionMessage(outer), L"outer");
    EXPECT_EQ(obExceptionMessage(obNestedException(outer)), L"inner");
    EXPECT_EQ(obNestedException(obNestedException(outer)), nullptr);
    EXPECT_EQ(obNestedException(std::make_exception_ptr(42)), nullptr);
    EXPECT_EQ(obNestedException(nullptr), nullptr);
}

TEST(Boundary, EachHelperFollowsItsPolicy) {
    TRoutedExceptions routed;
    EXPECT_TRUE(obRouteExceptions([] {}));
    EXPECT_FALSE(obRouteExceptions([] { throw EInvalidOperation(L"routed"); }));
    EXPECT_FALSE(obDropExceptions([] { throw EInvalidOperation(L"dropped"); }));
    EXPECT_TRUE(obDropExceptions([] {}));
    EXPECT_EQ(gRouted, std::vector<std::wstring>{L"routed"});
}

// A handler that fails itself must not take the process with it.
TEST(Boundary, AFailingHandlerIsNotTheEnd) {
    obSetExceptionHandler([](std::exception_ptr) { throw EInvalidOperation(L"handler failed"); });
    EXPECT_FALSE(obRouteExceptions([] { throw EInvalidOperation(L"routed"); }));
    obSetExceptionHandler(nullptr);
}

TEST(Boundary, HResultsOfFailures) {
    struct Case {
        std::function<void()> Body;
        HRESULT Result;
    };
    const Case cases[] = {
        {[] {}, S_OK},
        {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {[] { throw EOutOfMemory(); }, E_OUTOFMEMORY},
        {[] { throw EAbort(); }, E_ABORT},
        {[] { throw EOSError(ERROR_ACCESS_DENIED, L"denied"); }, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {[] { throw EInvalidOperation(L"other"); }, E_FAIL},
        {[] { throw 7; }, E_FAIL},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(obHResultFromException(cases[i].Body), cases[i].Result) << i;
}

// The system error of a failure is the one it carries, not the thread's last error (which
// the unwinding may have changed); a failure without one, or none, gives the fallback.
TEST(Boundary, OSErrorOfAFailure) {
    struct Case {
        std::exception_ptr Error;
        DWORD Result;
    };
    const Case cases[] = {
        {std::make_exception_ptr(EOSError(ERROR_SHARING_VIOLATION, L"in use")), ERROR_SHARING_VIOLATION},
        {std::make_exception_ptr(EOSError(0, L"no code")), 0},
        {std::make_exception_ptr(EInvalidOperation(L"other")), 1234},
        {std::make_exception_ptr(7), 1234},
        {nullptr, 1234},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(obOSErrorOf(cases[i].Error, 1234), cases[i].Result) << i;
}
// Work items on several threads fail at once: the slot keeps exactly one failure, and the
// caller gets that original exception, with its type and message, once they have all ended.
TEST(ExceptionSlot, KeepsTheFirstFailureOfManyThreadsAndRaisesItOnce) {
    TORBExceptionSlot slot;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&slot, i] { EXPECT_FALSE(slot.Capture([i] { throw EListError(L"failure " + std::to_wstring(i)); })); });
    for (auto &thread : threads) thread.join();
    EXPECT_TRUE(slot.Capture([] {}));
    ASSERT_TRUE(slot.Failed());
    const std::wstring kept = obExceptionMessage(slot.Error());
    EXPECT_EQ(kept.rfind(L"failure ", 0), 0u) << std::string(kept.begin(), kept.end());
    try {
        slot.Rethrow();
        FAIL() << "nothing raised";
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), kept); }
    EXPECT_FALSE(slot.Failed());
    EXPECT_NO_THROW(slot.Rethrow());
}

// The loop ends at WM_QUIT and leaves it for the loop around it.
TEST(MessageLoop, EndsAtQuitAndPostsItAgain) {
    PostQuitMessage(3);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(ProcessMessagesUntil([] { return false; }, 5000));
    EXPECT_LT(GetTickCount() - start, 2500u);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(MessageLoop, NoticesWhatAnotherThreadMakesHold) {
    std::atomic<bool> done = false;
    std::thread setter([&done] {
        Sleep(50);
        done = true; // another thread makes it hold, with no message to wake the loop
    });
    EXPECT_TRUE(ProcessMessagesUntil([&done] { return done.load(); }, 5000));
    setter.join();
}
