#include "Setup.Startup.Guard.h"
#include "SetupTestRunGuard.h"
#include "TestSupport.h"

#include "Setup.Gate.Errors.h"

#include "Handles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {
std::wstring TestProduct(const wchar_t *name) { return name + std::to_wstring(GetCurrentProcessId()); }
} // namespace

// The uninstaller takes the guard before it copies itself and keeps it until its copy has
// taken it over: a second run is refused before, during and after the hand-over.
TEST(TSetupRunHandOver, KeepsTheGuardUntilTheNextRunTakesItOver) {
    const std::wstring product = TestProduct(L"Hand-over Test ");
    const std::wstring running = TSetupRunGuard::AlreadyRunningText(product);
    {
        TSetupRunHandOver handOver(product);
        EXPECT_EQ(CheckGuardFromAnotherRun(product), running);
        Sleep(200); // nobody came for it: it stays held
        EXPECT_EQ(CheckGuardFromAnotherRun(product), running);
        {
            // Taking over returns once the hand-over has let the guard go to it.
            const TSetupRunGuard next(product, TSetupGuardStart::TakeOver);
            EXPECT_EQ(CheckGuardFromAnotherRun(product), running);
        }
        EXPECT_EQ(CheckGuardFromAnotherRun(product), L"");
    }
    // Never taken over: the guard goes with the hand-over.
    { const TSetupRunHandOver handOver(product); }
    EXPECT_EQ(CheckGuardFromAnotherRun(product), L"");
    // With nobody to take it from, taking over takes it at once.
    {
        const TSetupRunGuard alone(product, TSetupGuardStart::TakeOver);
        EXPECT_EQ(CheckGuardFromAnotherRun(product), running);
    }
    EXPECT_EQ(CheckGuardFromAnotherRun(product), L"");
}

// A hand-over is a run like any other: refused while another run holds the guard, and never
// handed over by a run that asked for the guard before it began.
TEST(TSetupRunHandOver, IsRefusedWhileAnotherRunHoldsTheGuardAndCountsOnlyLaterTakeOvers) {
    const std::wstring product = TestProduct(L"Hand-over Refusal Test ");
    const std::wstring running = TSetupRunGuard::AlreadyRunningText(product);
    for (int second = 0; second < 2; ++second) {
        SCOPED_TRACE(second ? "under a hand-over" : "under a guard");
        std::optional<TSetupRunGuard> guard;
        std::optional<TSetupRunHandOver> first;
        if (second)
            first.emplace(product);
        else
            guard.emplace(product);
        try {
            const TSetupRunHandOver handOver(product);
            ADD_FAILURE() << "a second hand-over took the guard";
        } catch (const EInstallerGeneralError &e) { EXPECT_EQ(e.Message(), running); }
    }
    EXPECT_EQ(CheckGuardFromAnotherRun(product), L"");

    // An earlier run's signal, left behind with nobody to hear it.
    TKernelHandle stale(CreateEventW(nullptr, FALSE, FALSE, TSetupRunGuard::HandOverName(product).c_str()));
    ASSERT_TRUE(stale);
    SetEvent(stale.Get());
    TSetupRunHandOver handOver(product);
    Sleep(200); // time for the hand-over to let the guard go, were the old signal counted
    EXPECT_EQ(CheckGuardFromAnotherRun(product), running);
}
