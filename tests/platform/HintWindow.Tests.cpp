// The platform's hints on real windows: the plain hint window's size and placement, the
// registry of hint window classes, and the application's hint machinery driven step by step
// (the pause and hide timers are called by the test) and once through the real timers.
#include "HintWindow.h"

#include "Application.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_controls;

namespace {

// A control that records the hint information it is asked about and may change it.
class THintProbe : public TColorPanel {
public:
    using TColorPanel::TColorPanel;
    // Copies of every THintInfo the control was asked with, taken before Change can edit them.
    std::vector<THintInfo> Asked;
    // An optional hook on CM_HINTSHOW. It may edit the info in place, or set message.Result to
    // non-zero, which skips the base handling.
    std::function<void(THintInfo &, TMessage &)> Change;

protected:
    void WndProc(TMessage &message) override {
        if (message.Msg == CM_HINTSHOW) {
            // LParam carries the machinery's own THintInfo, so edits made here are what the
            // machinery goes on to show.
            auto &info = *reinterpret_cast<THintInfo *>(message.LParam);
            Asked.push_back(info); // as the machinery asked, before any change
            if (Change) Change(info, message);
            // A non-zero Result ends handling here, and the base window procedure never sees the
            // message.
            if (message.Result) return;
        }
        TColorPanel::WndProc(message);
    }
};

// A hint window class of its own, to see that the class a control names is the one made.
class TOtherHintWindow : public THintWindow {
public:
    using THintWindow::THintWindow;
};

// Restores the application's hint settings and the manager's state after each test.
class HintMachinery : public ::testing::Test {
protected:
    // Saves the three pauses and cancels any hint left over from an earlier test.
    void SetUp() override {
        FPause = Application()->HintPause();
        FShortPause = Application()->HintShortPause();
        FHidePause = Application()->HintHidePause();
        HintManager()->CancelHint();
    }
    // Puts back the saved pauses, switches hints on again and unregisters TOtherHintWindow, so
    // settings changed by one test do not carry over to the next.
    void TearDown() override {
        HintManager()->CancelHint();
        Application()->SetHintPause(FPause);
        Application()->SetHintShortPause(FShortPause);
        Application()->SetHintHidePause(FHidePause);
        Application()->SetShowHint(true);
        UnregisterHintWindowClass(ClassOf<TOtherHintWindow>());
    }
    static THintProbe *MakeProbe(TForm *form, RECT bounds, const std::wstring &hint) {
        auto *probe = MakeChild<THintProbe>(form, bounds);
        probe->SetHint(hint);
        probe->SetShowHint(true);
        return probe;
    }
    // The pointer moves there for real, and the machinery hears of it.
    static void MoveOver(TControl *control, int x = 5, int y = 5) {
        // The real cursor moves as well, because the machinery checks where the pointer actually
        // is before it shows a hint. The message carries client coordinates.
        Mouse()->SetCursorPos(control->ClientToScreen({x, y}));
        HintManager()->MouseMessage(control, TMessage{WM_MOUSEMOVE, 0, MAKELPARAM(x, y), 0});
    }

private:
    int32_t FPause = 0, FShortPause = 0, FHidePause = 0;
};

} // namespace

TEST(HintWindowClasses, TheClassAControlNamesIsMadeAndAnUnknownOneFallsBackToThePlainWindow) {
    RegisterHintWindowClass<TOtherHintWindow>();
    // Once TOtherHintWindow is registered, naming it makes an instance of that class.
    auto other = CreateHintWindow(ClassOf<TOtherHintWindow>(), nullptr);
    EXPECT_NE(dynamic_cast<TOtherHintWindow *>(other.get()), nullptr);
    UnregisterHintWindowClass(ClassOf<TOtherHintWindow>());
    // After unregistering, an unregistered class, a null class and a class that is not a hint
    // window all fall back to the plain THintWindow.
    for (TClass cls : {ClassOf<TOtherHintWindow>(), TClass(nullptr), ClassOf<TForm>()}) {
        auto plain = CreateHintWindow(cls, nullptr);
        EXPECT_TRUE(SameClass(ClassOf(plain.get()), ClassOf<THintWindow>()));
    }
}

TEST(PlainHintWindow, WrapsLongTextAtTheWidthAndShowsWithoutTakingTheActivation) {
    auto form = MakeForm();
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
    auto hint = New<THintWindow>(nullptr);
    const RECT one = hint->CalcHintRect(400, L"Short", nullptr);
    const std::wstring longText = L"A hint long enough to need several rows when it may only be narrow";
    // A 120-pixel limit makes the text wrap. The checks allow 20 pixels of frame beyond the width
    // and expect roughly two rows of the one-line height or more.
    const RECT wrapped = hint->CalcHintRect(120, longText, nullptr);
    EXPECT_GT(one.right, 0);
    EXPECT_LE(wrapped.right, 120 + 20);
    EXPECT_GE(wrapped.bottom - wrapped.top, 2 * (one.bottom - one.top) - 10);

    RECT at = one;
    OffsetRect(&at, 200, 150);
    hint->ActivateHint(at, L"Short");
    EXPECT_TRUE(hint->HintVisible());
    EXPECT_EQ(hint->Caption(), L"Short");
    // The hint window is topmost and sits at the left edge it was asked for.
    EXPECT_TRUE(GetWindowLongW(hint->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(WindowRect(hint->Handle()).left, 200);
    EXPECT_TRUE(form->Active()); // the hint did not take the activation
    // Releasing the handle hides the hint.
    hint->ReleaseHandle();
    EXPECT_FALSE(hint->HintVisible());
}

TEST(PlainHintWindow, StaysInsideTheMonitorItShowsOn) {
    // A single fake monitor with bounds of 800 × 600 and a work area ending at 560, so each case
    // is placed against known edges.
    Screen()->SetMonitorProvider([] {
        return std::vector<TMonitorInfo>{{reinterpret_cast<HMONITOR>(1), {0, 0, 800, 600}, {0, 0, 800, 560}, 96, true}};
    });
    auto hint = New<THintWindow>(nullptr);
    const RECT size{0, 0, 100, 30};
    struct Case {
        POINT At;
        POINT Expected;
    };
    // The 100 × 30 hint is shifted back inside. At x 790 its right edge would be 890, so left
    // becomes 800 − 100 = 700. At y 590 its bottom would be 620, so top becomes 600 − 30 = 570.
    const Case cases[] = {
        {{790, 100}, {700, 100}}, // past the right edge
        {{100, 590}, {100, 570}}, // past the bottom (the monitor's bounds, not its work area)
        {{-50, -20}, {0, 0}},     // before the left and top edges
        {{300, 300}, {300, 300}}, // inside: stays
    };
    for (const Case &c : cases) {
        RECT r = size;
        OffsetRect(&r, c.At.x, c.At.y);
        hint->ActivateHint(r, L"Edge " + std::to_wstring(c.At.x));
        const RECT placed = WindowRect(hint->Handle());
        EXPECT_EQ(placed.left, c.Expected.x) << c.At.x << "," << c.At.y;
        EXPECT_EQ(placed.top, c.Expected.y) << c.At.x << "," << c.At.y;
        EXPECT_EQ(placed.right - placed.left, 100); // moved, never resized
        EXPECT_EQ(placed.bottom - placed.top, 30);
    }
    // Clearing the provider returns the screen to the real monitors for later tests.
    Screen()->SetMonitorProvider(nullptr);
}

TEST(CursorMargin, LiesWithinTheCursorsHeight) {
    // The margin is positive and no taller than the system cursor height.
    const int32_t margin = CursorHeightMargin();
    EXPECT_GT(margin, 0);
    EXPECT_LE(margin, GetSystemMetrics(SM_CYCURSOR));
}

TEST_F(HintMachinery, WaitsThePauseAsksTheControlAndShowsItsHintInTheClassItNames) {
    Application()->SetHintPause(700);
    Application()->SetHintHidePause(3000);
    RegisterHintWindowClass<TOtherHintWindow>();
    auto form = MakeForm();
    auto *probe = MakeProbe(form.get(), {10, 10, 110, 60}, L"Original");
    probe->Change = [](THintInfo &info, TMessage &) {
        info.HintStr = L"Changed by the control";
        info.HintWindowClass = ClassOf<TOtherHintWindow>();
    };
    form->Show();

    // The move only starts the wait: a 700 pause is pending and no window exists yet.
    MoveOver(probe);
    EXPECT_EQ(HintManager()->HintControl(), probe);
    EXPECT_EQ(HintManager()->PendingShowPause(), 700u);
    EXPECT_EQ(HintManager()->HintWindow(), nullptr);

    // ShowHintNow does at once what the pause timer would do.
    HintManager()->ShowHintNow();
    ASSERT_EQ(probe->Asked.size(), 1u);
    const THintInfo &asked = probe->Asked[0];
    EXPECT_EQ(asked.HintStr, L"Original");
    // The info starts with the hide pause as its timeout, the plain window class, and the
    // control's client rect as the area the pointer may move in. That rect is 100 × 50, from
    // bounds {10, 10, 110, 60}.
    EXPECT_EQ(asked.HideTimeout, 3000);
    EXPECT_EQ(asked.HintControl, probe);
    EXPECT_TRUE(SameClass(asked.HintWindowClass, ClassOf<THintWindow>()));
    const RECT client{0, 0, 100, 50};
    EXPECT_TRUE(EqualRect(&asked.CursorRect, &client));
    ASSERT_TRUE(HintManager()->HintShowing());
    // The window made is of the class the control named and shows the text it set; the hide pause
    // starts and the show pause ends.
    EXPECT_NE(dynamic_cast<TOtherHintWindow *>(HintManager()->HintWindow()), nullptr);
    EXPECT_EQ(HintManager()->HintWindow()->Caption(), L"Changed by the control");
    EXPECT_EQ(HintManager()->PendingHidePause(), 3000u);
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);

    HintManager()->HideHint();
    EXPECT_FALSE(HintManager()->HintShowing());
    // Resting on the same control does not bring the hint back.
    MoveOver(probe, 6, 6);
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);
}

TEST_F(HintMachinery, APointerThatLeftForAnotherWindowDuringThePauseShowsNothing) {
    auto form = MakeForm();
    auto *probe = MakeProbe(form.get(), {10, 10, 110, 60}, L"Left behind");
    form->Show();
    MoveOver(probe);
    // The cursor moves away from the probe without the machinery being told, so only the real
    // position shows it left, and the control is never asked.
    Mouse()->SetCursorPos(form->ClientToScreen({300, 200}));
    HintManager()->ShowHintNow();
    EXPECT_FALSE(HintManager()->HintShowing());
    EXPECT_TRUE(probe->Asked.empty());
}

TEST_F(HintMachinery, ARefusingControlAnEmptyHintOrHintsSwitchedOffShowNothing) {
    auto form = MakeForm();
    auto *refusing = MakeProbe(form.get(), {0, 0, 50, 50}, L"Refused");
    // Result 1 refuses the hint: the control is asked once, but nothing is shown.
    refusing->Change = [](THintInfo &, TMessage &message) { message.Result = 1; };
    auto *emptied = MakeProbe(form.get(), {60, 0, 110, 50}, L"Emptied");
    // Clearing the string in the info, not the control's Hint, is enough to show nothing.
    emptied->Change = [](THintInfo &info, TMessage &) { info.HintStr.clear(); };
    auto *silent = MakeProbe(form.get(), {120, 0, 170, 50}, L"");
    form->Show();

    for (TControl *control : {static_cast<TControl *>(refusing), static_cast<TControl *>(emptied)}) {
        MoveOver(control);
        HintManager()->ShowHintNow();
        EXPECT_FALSE(HintManager()->HintShowing());
    }
    EXPECT_EQ(refusing->Asked.size(), 1u);
    MoveOver(silent);
    // A control with an empty hint never starts the pause and is never asked.
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);
    HintManager()->ShowHintNow();
    EXPECT_TRUE(silent->Asked.empty());

    Application()->SetShowHint(false);
    MoveOver(emptied);
    // With hints switched off, even a control that has a hint starts no pause.
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);
}

TEST_F(HintMachinery, ThePointerLeavingTheHintAreaAClickOrAFreedControlEndTheHint) {
    Application()->SetHintPause(400);
    Application()->SetHintShortPause(30);
    auto form = MakeForm();
    auto *first = MakeProbe(form.get(), {0, 0, 100, 50}, L"First");
    // The control narrows the hint area to its top-left 20 × 20 pixels.
    first->Change = [](THintInfo &info, TMessage &) { info.CursorRect = RECT{0, 0, 20, 20}; };
    auto *second = MakeProbe(form.get(), {0, 60, 100, 110}, L"Second");
    form->Show();

    MoveOver(first);
    HintManager()->ShowHintNow();
    ASSERT_TRUE(HintManager()->HintShowing());
    MoveOver(first, 10, 10); // inside the area the control named
    EXPECT_TRUE(HintManager()->HintShowing());
    MoveOver(first, 50, 30); // outside it: gone, and asked for again after the pause
    EXPECT_FALSE(HintManager()->HintShowing());
    EXPECT_EQ(HintManager()->PendingShowPause(), 400u);

    HintManager()->ShowHintNow();
    ASSERT_TRUE(HintManager()->HintShowing());
    MoveOver(second); // straight from a shown hint: the short pause
    EXPECT_FALSE(HintManager()->HintShowing());
    EXPECT_EQ(HintManager()->PendingShowPause(), 30u);

    // A button press cancels the pending pause.
    HintManager()->MouseMessage(second, TMessage{WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), 0});
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);

    MoveOver(first);
    EXPECT_NE(HintManager()->PendingShowPause(), 0u);
    // Freeing the control under the pointer clears the manager's reference to it and its pending
    // pause.
    FreeObject(first);
    EXPECT_EQ(HintManager()->HintControl(), nullptr);
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);
}

TEST_F(HintMachinery, SwitchingHintsOffTakesDownTheShownAndThePendingHint) {
    auto form = MakeForm();
    auto *shown = MakeProbe(form.get(), {0, 0, 100, 50}, L"Shown");
    auto *pending = MakeProbe(form.get(), {0, 60, 100, 110}, L"Pending");
    form->Show();
    MoveOver(shown);
    HintManager()->ShowHintNow();
    ASSERT_TRUE(HintManager()->HintShowing());
    // Switching hints off destroys the shown window rather than only hiding it.
    Application()->SetShowHint(false);
    EXPECT_FALSE(HintManager()->HintShowing());
    EXPECT_EQ(HintManager()->HintWindow(), nullptr);

    Application()->SetShowHint(true);
    MoveOver(pending);
    ASSERT_NE(HintManager()->PendingShowPause(), 0u);
    Application()->SetShowHint(false);
    EXPECT_EQ(HintManager()->PendingShowPause(), 0u);
}

TEST_F(HintMachinery, TheRealTimersShowAndHideTheHint) {
    // Short real pauses, 20 ms to show and 60 ms to hide, which WaitFor waits out.
    Application()->SetHintPause(20);
    Application()->SetHintHidePause(60);
    auto form = MakeForm();
    auto *probe = MakeProbe(form.get(), {10, 10, 110, 60}, L"Timed");
    form->Show();
    MoveOver(probe);
    ASSERT_TRUE(WaitFor([] { return HintManager()->HintShowing(); }));
    EXPECT_EQ(probe->Asked.size(), 1u);
    // After the hide pause the window is destroyed, and since the pointer has not moved, the
    // control is not asked again.
    ASSERT_TRUE(WaitFor([] { return HintManager()->HintWindow() == nullptr; }));
    EXPECT_EQ(probe->Asked.size(), 1u); // hidden for good, not shown again
}
