/*
 * Checks the DPI helpers: scaling numbers, rectangles and points between the 96-DPI design size
 * and a target DPI, turning point sizes into font heights, reading the system and per-monitor DPI,
 * and finding the DPI an object is drawn at. The MonitorDpi fixture swaps the per-monitor platform
 * call for FakeGetDpiForMonitor through obSetGetDpiForMonitorFunc and pins the OS version with a
 * TOSVersionOverride. The fake logs each call in gCalls and answers with gAnswer and gAnswerDpi,
 * which each test sets itself. TearDown puts the saved function back and drops the version
 * override.
 */
#include "Handles.h"
#include "ORB.Utils.DPIAware.h"

#include "base/HiddenWindow.h"
#include "base/RectCompare.h"

#include "Component.h"
#include "ORB.Utils.Common.h"

#include <gtest/gtest.h>

#include <optional>

#include <vector>
#include <windows.h>

namespace {

// Each value is the input times the DPI over 96, rounded half away from zero: 10 at 144 is 15, 10
// at 120 is 12.5 and gives 13, and -10 gives -13. Reverting multiplies by 96 over the DPI instead,
// so 13 from 120 is 10.4 and gives 10. Font heights are negative and use 72 points per inch: 9 pt
// at 96 is 12 pixels, so -12. The large case multiplies 1000000000 by 192, which needs more than
// 32 bits before the division.
TEST(DpiScaling, AppliesAndRevertsThroughMulDiv) {
    struct Case {
        const char *name;
        int32_t actual, expected;
    };
    const Case cases[] = {
        {"apply 10 at 144", obDpiApply(10, 144), 15},
        {"apply 10 at 96", obDpiApply(10, 96), 10},
        {"apply rounds half away from zero", obDpiApply(10, 120), 13}, // 12.5
        {"apply negative", obDpiApply(-10, 120), -13},                 // -12.5
        {"apply at 480", obDpiApply(7, 480), 35},
        {"apply below design", obDpiApply(10, 72), 8},                  // 7.5
        {"apply large value", obDpiApply(1000000000, 192), 2000000000}, // no 32-bit overflow inside
        {"revert 15 from 144", obDpiRevert(15, 144), 10},
        {"revert at 96", obDpiRevert(15, 96), 15},
        {"revert rounds", obDpiRevert(13, 120), 10}, // 10.4
        {"font 9 pt at 96", obFontPointsToHeight(9, 96), -12},
        {"font 10 pt at 144", obFontPointsToHeight(10, 144), -20},
        {"font 8 pt at 120", obFontPointsToHeight(8, 120), -13}, // 13.33
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // Each coordinate is scaled on its own, so the width of 11 becomes 32 - 15 = 17 rather than
    // 16.5 rounded once.
    EXPECT_EQ(obDpiApplyRect(RECT{10, -10, 21, 3}, 144), (RECT{15, -15, 32, 5})); // 31.5 -> 32, 4.5 -> 5
    EXPECT_EQ(obDpiApplyRect(RECT{10, -10, 21, 3}, 96), (RECT{10, -10, 21, 3}));
    EXPECT_EQ(obDpiApplyPoint(POINT{-3, 7}, 192), (POINT{-6, 14}));
}

TEST(DpiSystem, IsTheScreensVerticalPixelsPerInch) {
    const TWindowDC screen(nullptr);
    ASSERT_TRUE(screen);
    // The reference is the screen's LOGPIXELSY, and the check of at least 96 expects no display
    // set below the design DPI.
    const int expected = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    EXPECT_EQ(obGetSystemDpi(), expected);
    EXPECT_GE(obGetSystemDpi(), 96);
}

// ---- Monitor DPI through a replaced platform call -------------------------------------

struct TDpiCall {
    HMONITOR Monitor;
    // Kept as a plain int so the check can compare it with 0, the value of MDT_EFFECTIVE_DPI.
    int DpiType;
};

// Shared between the fake and the tests. gCalls is cleared in SetUp and before each table case,
// while gAnswer and gAnswerDpi keep whatever the previous test left, so each test sets them.
std::vector<TDpiCall> gCalls;
HRESULT gAnswer = S_OK;
UINT gAnswerDpi = 0;

// Writes the same DPI to both axes whatever it returns, so a caller has to judge the answer by the
// HRESULT and by a zero DPI, as the cases below do.
HRESULT WINAPI FakeGetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT *dpiX, UINT *dpiY) {
    gCalls.push_back({monitor, dpiType});
    *dpiX = gAnswerDpi;
    *dpiY = gAnswerDpi;
    return gAnswer;
}

// Replaces the platform's per-monitor DPI call and the OS version for one test.
class MonitorDpi : public ::testing::Test {
protected:
    void SetUp() override {
        // The setter hands back the function it replaces. That function is kept for TearDown and
        // for the test that calls the platform directly.
        FPrevious = obSetGetDpiForMonitorFunc(&FakeGetDpiForMonitor);
        gCalls.clear();
    }
    void TearDown() override {
        obSetGetDpiForMonitorFunc(FPrevious);
        FVersion.reset();
    }
    void UseVersion(uint32_t major, uint32_t minor) {
        // Starts from the real version so every field but Major, Minor and Build keeps its value;
        // build 19045 goes with major 10 and 9200 with anything older.
        TOSVersion v = obSystemOSVersion();
        v.Major = major;
        v.Minor = minor;
        v.Build = major >= 10 ? 19045 : 9200;
        FVersion.reset();
        FVersion.emplace(v);
    }

    // The version override applies for as long as it is held here.
    std::optional<TOSVersionOverride> FVersion;
    TORBGetDpiForMonitorFunc FPrevious = nullptr;
};

// Version 6.1 stands for Windows 7 and 6.2 for Windows 8. An expected value of 0 means the system
// DPI, and calls is how often the fake must have been asked.
TEST_F(MonitorDpi, AsksThePlatformFromWindows8OnAndFallsBackToTheSystemDpi) {
    struct Case {
        const char *name;
        uint32_t major, minor;
        HRESULT answer;
        UINT answerDpi;
        int32_t expected; // 0: the system DPI
        size_t calls;
    };
    const Case cases[] = {
        {"Windows 7 never asks", 6, 1, S_OK, 144, 0, 0},
        {"Windows 8 asks", 6, 2, S_OK, 144, 144, 1},
        {"Windows 10 asks", 10, 0, S_OK, 192, 192, 1},
        {"a failed call gives the system DPI", 10, 0, E_FAIL, 144, 0, 1},
        {"a zero answer gives the system DPI", 10, 0, S_OK, 0, 0, 1},
    };
    const POINT p{10, 10};
    for (const auto &c : cases) {
        gCalls.clear();
        UseVersion(c.major, c.minor);
        gAnswer = c.answer;
        gAnswerDpi = c.answerDpi;
        // Both a failing HRESULT and a zero DPI fall back to obGetSystemDpi.
        EXPECT_EQ(obGetMonitorDpi(p), c.expected ? c.expected : obGetSystemDpi()) << c.name;
        ASSERT_EQ(gCalls.size(), c.calls) << c.name;
        if (c.calls == 0) continue;
        // The monitor asked is the one MonitorFromPoint picks for the same point with the
        // nearest-monitor default.
        EXPECT_EQ(gCalls[0].Monitor, MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST)) << c.name;
        EXPECT_EQ(gCalls[0].DpiType, 0) << c.name; // the effective DPI
    }
}

// MONITOR_DEFAULTTONEAREST does not yield a null handle, so a point far off every screen still
// reaches the fake with a real monitor, and its answer of 120 is used.
TEST_F(MonitorDpi, APointOffEveryMonitorAsksTheNearestOne) {
    UseVersion(10, 0);
    gAnswer = S_OK;
    gAnswerDpi = 120;
    const POINT offScreen{-100000, -100000};
    EXPECT_EQ(obGetMonitorDpi(offScreen), 120);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_NE(gCalls[0].Monitor, nullptr);
    EXPECT_EQ(gCalls[0].Monitor, MonitorFromPoint(offScreen, MONITOR_DEFAULTTONEAREST));
}

TEST_F(MonitorDpi, ThePlatformCallAnswersForARealMonitor) {
    // The function in place before the fixture replaced it is the platform's.
    const TORBGetDpiForMonitorFunc platform = FPrevious;
    UINT dpiX = 0;
    UINT dpiY = 0;
    const HRESULT hr =
        platform(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), MDT_EFFECTIVE_DPI, &dpiX, &dpiY);
    // E_NOTIMPL from the saved function skips the test; any other failure fails it.
    if (hr == E_NOTIMPL) GTEST_SKIP() << "this system has no per-monitor DPI call";
    ASSERT_EQ(hr, S_OK);
    EXPECT_GE(dpiY, 96u);
    EXPECT_EQ(dpiX, dpiY);
}

TEST_F(MonitorDpi, FormDpiIsTheDpiOfTheWindowsMonitor) {
    UseVersion(10, 0);
    gAnswer = S_OK;
    gAnswerDpi = 168;
    {
        const THiddenWindow window(200, 100, 300, 150);
        ASSERT_NE(window.Handle(), nullptr);
        // Read as left, top, width and height, the window covers 200..500 by 100..250, so the
        // monitor asked is the one nearest its centre at 350,175.
        EXPECT_EQ(obGetFormDpi(window.Handle()), 168);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].Monitor, MonitorFromPoint(POINT{350, 175}, MONITOR_DEFAULTTONEAREST));
    }

    // No placement and no client area: the monitor at the screen's origin still answers.
    gCalls.clear();
    EXPECT_EQ(obGetFormDpi(HWND{}), 168);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].Monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONEAREST));
}

// ---- The DPI an object is drawn at -----------------------------------------------------

class TDpiComponent : public TComponent, public IORBCurrentDpi {
public:
    // Reports a fixed DPI through IORBCurrentDpi while owning other components like any component,
    // so it can answer for the components below it.
    TDpiComponent(TComponent *owner, int32_t dpi) : TComponent(owner), FDpi(dpi) {}
    int32_t GetCurrentDpi() override { return FDpi; }

private:
    int32_t FDpi;
};

class TDpiObject : public TObject, public IORBCurrentDpi {
public:
    // Answers 120 without being a component, so it has no owner to fall back on.
    int32_t GetCurrentDpi() override { return 120; }
};

// obGetCurrentDpi asks the object itself first and then each owner upward, stopping at the first
// one that implements IORBCurrentDpi. That is how underOwnDpi gets 192 from ownDpi before root's
// 144 is reached. Without any such object in the chain, and for nullptr, the answer is 0.
TEST(CurrentDpi, AsksTheObjectThenItsOwners) {
    auto root = New<TDpiComponent>(nullptr, 144);
    auto *child = NewComponent<TComponent>(root.get());
    auto *grandChild = NewComponent<TComponent>(child);
    auto *ownDpi = NewComponent<TDpiComponent>(child, 192);
    auto *underOwnDpi = NewComponent<TComponent>(ownDpi);
    auto orphan = New<TComponent>(nullptr);
    auto plain = New<TObject>();
    auto dpiObject = New<TDpiObject>();

    struct Case {
        const char *name;
        TObject *obj;
        int32_t expected;
    };
    const Case cases[] = {
        {"the object itself", root.get(), 144},
        {"its owner", child, 144},
        {"its owner's owner", grandChild, 144},
        {"the nearest that knows", underOwnDpi, 192},
        {"a component without owner", orphan.get(), 0},
        {"a plain object", plain.get(), 0},
        {"any object with the interface", dpiObject.get(), 120},
        {"nothing", nullptr, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(obGetCurrentDpi(c.obj), c.expected) << c.name;
}

} // namespace
