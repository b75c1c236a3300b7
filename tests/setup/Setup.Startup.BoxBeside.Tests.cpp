// Where a second run's box goes, and that it goes there when the guard refuses the run.
#include "Setup.Startup.BoxBeside.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Startup.Guard.h"

#include "Finally.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>

// Where a second run's box goes: beside the running window where a side has room (right, left,
// below, above, in that order), else at the work area's edge on the side with the most room;
// always whole inside the work area.
TEST(TSetupBoxBeside, PlacesTheBoxBesideTheRunningWindowWithinTheWorkArea) {
    const RECT work{0, 0, 1280, 680};
    const SIZE box{400, 150};
    struct Case {
        const char *Name;
        RECT Running;
        POINT At;
    };
    const Case cases[] = {
        {"room on the right", {200, 100, 700, 500}, {700, 225}},
        {"room only on the left", {600, 100, 1100, 500}, {200, 225}},
        {"room only below", {100, 50, 1200, 450}, {450, 450}},
        {"room only above", {100, 300, 1200, 680}, {450, 150}},
        {"the window's middle near the top: the box stays inside", {200, -300, 700, 200}, {700, 0}},
        {"no room anywhere, most on the right", {50, 20, 1000, 660}, {880, 265}},
        {"no room anywhere, most on the left", {280, 20, 1230, 660}, {0, 265}},
        {"the window larger than the work area", {-10, -10, 1290, 690}, {880, 265}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const POINT at = SetupPlaceBeside(c.Running, box, work);
        EXPECT_EQ(at.x, c.At.x);
        EXPECT_EQ(at.y, c.At.y);
        EXPECT_GE(at.x, work.left);
        EXPECT_GE(at.y, work.top);
        EXPECT_LE(at.x + box.cx, work.right);
        EXPECT_LE(at.y + box.cy, work.bottom);
    }
}

// The box a second run shows goes beside the first run's window, which it brought to the front:
// the person sees both. The box is owned by nothing and not topmost, so the first window stays
// usable; only the first box is placed.
TEST(TSetupBoxBeside, TheSecondRunsBoxLeavesTheFirstRunsWindowFree) {
    const std::wstring product = L"Guard Box Test " + std::to_wstring(GetCurrentProcessId());
    TSetupRunGuard guard(product);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    // The first run's window in the middle of the screen, as the wizard stands.
    const int width = (work.right - work.left) / 2, height = (work.bottom - work.top) / 2;
    HWND first = CreateWindowExW(0, L"STATIC", L"first run", WS_POPUP | WS_VISIBLE | WS_BORDER, work.left + width / 2,
                                 work.top + height / 2, width, height, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    auto destroy = obScopeExit([first] { DestroyWindow(first); });
    RECT firstRect{};
    GetWindowRect(first, &firstRect);

    for (const bool libraryBox : {false, true}) {
        SCOPED_TRACE(libraryBox ? "the library's box" : "the system's box");
        std::atomic<HWND> running = nullptr;
        std::atomic<bool> shown = false;
        std::atomic<HWND> boxSeen = nullptr;
        RECT boxRect{};
        LONG_PTR exStyle = 0;
        HWND owner = reinterpret_cast<HWND>(1);
        std::thread second([&] {
            std::exception_ptr error;
            try {
                TSetupRunGuard::CheckNoOtherRun(product);
            } catch (const EInstallerGeneralError &) { error = std::current_exception(); }
            running = SetupRunningWindowOf(error);
            const TSetupBoxBeside beside(running);
            shown = true;
            // The library's box (the task dialog, which places itself in the middle of the work area
            // when nothing owns it) as the program shows it, and the system's box.
            if (libraryBox)
                obMessageBox(nullptr, L"Setup or uninstall is running already.", L"Setup box test",
                             MB_OK | MB_ICONERROR);
            else
                MessageBoxW(nullptr, L"Setup or uninstall is running already.", L"Setup box test",
                            MB_OK | MB_ICONERROR);
        });
        const DWORD start = GetTickCount();
        while (!boxSeen && GetTickCount() - start < 10000) {
            if (shown) {
                HWND box = FindWindowW(L"#32770", L"Setup box test");
                if (box && IsWindowVisible(box)) {
                    Sleep(100); // placed as it was activated
                    GetWindowRect(box, &boxRect);
                    exStyle = GetWindowLongPtrW(box, GWL_EXSTYLE);
                    owner = GetWindow(box, GW_OWNER);
                    boxSeen = box;
                    PostMessageW(box, WM_COMMAND, IDOK, 0);
                }
            }
            Sleep(20);
        }
        second.join();
        ASSERT_EQ(running.load(), first) << "the refusal names the first run's window";
        ASSERT_NE(boxSeen.load(), nullptr) << "no box was shown";
        RECT overlap{};
        EXPECT_FALSE(IntersectRect(&overlap, &boxRect, &firstRect))
            << "the box covers the first run's window: box " << boxRect.left << "," << boxRect.top << " first "
            << firstRect.left << "," << firstRect.top << "-" << firstRect.right << "," << firstRect.bottom;
        EXPECT_GE(boxRect.left, work.left);
        EXPECT_LE(boxRect.right, work.right);
        EXPECT_EQ(exStyle & WS_EX_TOPMOST, 0) << "a topmost box would stay over the first window";
        EXPECT_EQ(owner, nullptr);
    }
    // Any other error has no window to keep free.
    EXPECT_EQ(SetupRunningWindowOf(std::make_exception_ptr(EInstallerGeneralError(L"other"))), nullptr);
    EXPECT_EQ(SetupRunningWindowOf(nullptr), nullptr);
}
