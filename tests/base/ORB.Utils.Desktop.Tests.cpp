/*
 * Checks the monitor and mouse-cursor helpers against answers taken straight from the Win32 API.
 * PrimaryBounds and IsPrimary give the reference for the primary monitor, which the tests expect
 * for points that lie on no monitor. obMonitorFitRect is checked by moving rectangles that
 * overhang each edge and one larger than the monitor.
 */
#include "ORB.Utils.Desktop.h"

#include "base/RectCompare.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The primary monitor starts at the screen origin, so its size from SM_CXSCREEN and SM_CYSCREEN
// gives its whole rectangle.
RECT PrimaryBounds() { return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

bool IsPrimary(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A failed GetMonitorInfoW counts as not primary.
    return GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
}

TEST(Monitor, APointOffEveryMonitorGivesThePrimary) {
    for (const POINT p : {POINT{0, 0}, POINT{-100000, -100000}, POINT{100000, 5}}) {
        const HMONITOR monitor = obMonitorFromPoint(p);
        ASSERT_NE(monitor, nullptr);
        EXPECT_TRUE(IsPrimary(monitor)) << p;
    }
}

TEST(Monitor, BoundsAndWorkAreaAreThoseOfThePlatform) {
    const RECT bounds = PrimaryBounds();
    ASSERT_FALSE(IsRectEmpty(&bounds));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The point -100000,0 lies on no monitor and still yields the primary bounds.
    EXPECT_EQ(obMonitorGetBounds(POINT{1, 1}), bounds);
    EXPECT_EQ(obMonitorGetBounds(POINT{-100000, 0}), bounds);
    EXPECT_EQ(obMonitorGetWorkArea(POINT{1, 1}), work);
}

// The rectangle is moved by its overhang on each side and keeps its size. Take one 20 wider and 30
// taller than the monitor: the left and top fixes move it by 5 to m.left, m.top, m.right + 20,
// m.bottom + 30. The right and bottom fixes then move it back by 20 and 30.
TEST(Monitor, FitRectMovesWithoutResizing) {
    const RECT m = PrimaryBounds();
    const LONG w = m.right - m.left;
    const LONG h = m.bottom - m.top;
    struct Case {
        const char *name;
        RECT r;
        RECT expected;
    };
    const Case cases[] = {
        {"inside stays",
         {m.left + 10, m.top + 10, m.left + 110, m.top + 60},
         {m.left + 10, m.top + 10, m.left + 110, m.top + 60}},
        // Half off the left edge: moved right by the overhang.
        {"off the left",
         {m.left - 50, m.top + 10, m.left + 50, m.top + 60},
         {m.left, m.top + 10, m.left + 100, m.top + 60}},
        {"above the top",
         {m.left + 10, m.top - 20, m.left + 110, m.top + 30},
         {m.left + 10, m.top, m.left + 110, m.top + 50}},
        {"beyond the right",
         {m.right - 40, m.top + 10, m.right + 60, m.top + 60},
         {m.right - 100, m.top + 10, m.right, m.top + 60}},
        {"below the bottom",
         {m.left + 10, m.bottom - 10, m.left + 110, m.bottom + 40},
         {m.left + 10, m.bottom - 50, m.left + 110, m.bottom}},
        {"off a corner",
         {m.right - 40, m.bottom - 10, m.right + 60, m.bottom + 40},
         {m.right - 100, m.bottom - 50, m.right, m.bottom}},
        // Larger than the monitor: the right and bottom corrections come last and win.
        {"larger than the monitor",
         {m.left - 5, m.top - 5, m.right + 15, m.bottom + 25},
         {m.left - 20, m.top - 30, m.right, m.bottom}},
        // The centre lies off every monitor: the primary monitor takes it.
        {"far away",
         {m.right + 5000, m.bottom + 5000, m.right + 5100, m.bottom + 5050},
         {m.right - 100, m.bottom - 50, m.right, m.bottom}},
    };
    for (const auto &c : cases) {
        // obMonitorFitRect changes its argument, so a copy of the case's rectangle is passed.
        RECT r = c.r;
        obMonitorFitRect(r);
        EXPECT_EQ(r, c.expected) << c.name << " on a monitor of " << w << " x " << h;
    }
}

TEST(MouseCursor, PositionFollowsTheCursor) {
    POINT old{};
    if (!GetCursorPos(&old)) {
        // When the platform cannot give the cursor position, the helper answers -1,-1.
        EXPECT_EQ(obMouseCursorGetPos(), (POINT{-1, -1}));
        return;
    }
    for (const POINT p : {POINT{30, 40}, POINT{7, 3}}) {
        if (!SetCursorPos(p.x, p.y)) GTEST_SKIP() << "the cursor cannot be moved here";
        EXPECT_EQ(obMouseCursorGetPos(), p);
    }
    // Puts the cursor back where the test found it.
    SetCursorPos(old.x, old.y);
}

TEST(MouseCursor, SizeIsTheSystemCursorSize) {
    const SIZE size = obMouseCursorGetSize();
    EXPECT_EQ(size, (SIZE{GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR)}));
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
}

} // namespace
