// A GoogleTest program that the runner's own test starts, to see that cmake/wine.sh fails a
// run whose summary passes but which ran nothing or crashed afterwards:
//   (no argument)       one passing test, then a normal end
//   --crash-at-exit     the same, then a crash in a static destructor after the summary
//   --end-silently      ends with exit code 1 before printing anything, as Wine ends a
//                       program that cannot reach its display
//   --skip              one test skips itself (GoogleTest still prints a passing summary)
//   --unshared          runs every test although the environment gives it a share of them
//                       (GTEST_TOTAL_SHARDS), as a program does that never got those settings
//   --gtest_filter=...  GoogleTest's own filter (one that matches nothing runs 0 tests)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {
bool gCrashAtExit = false;
bool gSkip = false;

// Destroyed after main has returned and GoogleTest has printed its summary.
struct TCrashAtExit {
    ~TCrashAtExit() {
        if (!gCrashAtExit) return;
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    }
} gCrashAtExitProbe;
} // namespace

TEST(RunnerProbe, AddsUp) { EXPECT_EQ(2 + 2, 4); }

TEST(RunnerProbe, SkipsWhenAsked) {
    if (gSkip) GTEST_SKIP() << "asked to skip";
    EXPECT_EQ(3 * 3, 9);
}

int wmain(int argc, wchar_t **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::wcscmp(argv[i], L"--end-silently") == 0)
            ExitProcess(1);
        else if (std::wcscmp(argv[i], L"--unshared") == 0) {
            // GoogleTest reads its share from the runtime's copy of the environment.
            _wputenv(L"GTEST_TOTAL_SHARDS=");
            _wputenv(L"GTEST_SHARD_INDEX=");
        }
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::wcscmp(argv[i], L"--crash-at-exit") == 0)
            gCrashAtExit = true;
        else if (std::wcscmp(argv[i], L"--skip") == 0)
            gSkip = true;
    return RUN_ALL_TESTS();
}
