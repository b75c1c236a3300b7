// Buttons, split buttons, check boxes and radio boxes in real windows, driven by real window
// messages through the shared loop: the frame each state draws (read back from the window
// against a flat skin whose frames are all different colours), the hot fade, key and mouse
// sequences, check-state cycles, radio groups, the check box's action link, sub-controls,
// auto size, and handlers that free their own button.
#include "ORB.UI.Buttons.h"

#include "ORB.ObjectLinks.h"
#include "ORB.UI.Animation.h"
#include "ORB.UI.Buttons.Tests.Skin.h"
#include "TestKeyboard.h"

#include "Actions.h"
#include "MessageLoop.h"
#include "WindowMethodHook.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;
using namespace test_skin;

namespace {

// Formats a colour as six hex digits in red, green, blue order for failure messages. The buffer
// holds the six digits and the terminator.
std::string Hex(COLORREF c) {
    char text[16];
    snprintf(text, sizeof(text), "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// The integer midpoint of a rectangle, rounded down for positive coordinates: a 13-pixel check
// mark spanning 0 to 13 gives 6.
POINT Center(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The cursor far from every test window, so the mouse tracker sees no control under it.
void ParkCursor() { SetCursorPos(1000, 700); }

// Every test gets a fresh light flat skin and a white 420 by 320 form that is already shown, so
// controls added to it can be painted and captured.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParkCursor();
        FSkin = MakeFlatSkin(false);
        FForm = MakeForm(420, 320);
        FForm->SetColor(clWhite);
        FForm->Show();
        // The link count is taken after the setup, so a test can check that nothing it did left a
        // weak reference behind.
        FLinkBaseline = TORBObjectLinks::LinkCount();
    }
    void TearDown() override {
        // The fade test installs its own clock; this clears it so later tests do not read a
        // stopped clock.
        obAnimationManager()->SetClock(nullptr);
        // The form, and with it every control a test gave the skin to, is freed before the skin.
        FForm.reset();
        FSkin.reset();
    }

    // Creates a child of the form and gives it the test skin and a caption. Tests that loop over
    // cases free each control themselves.
    template <typename T> T *Add(RECT bounds, const std::wstring &caption = L"") {
        T *control = MakeChild<T>(FForm.get(), bounds);
        control->SetResourceCollection(FSkin.get());
        control->SetCaption(caption);
        return control;
    }

    // The colour at a client point of control, as its window paints it now.
    static COLORREF PixelAt(TWinControl *control, POINT p) { return Capture(control).At(p.x, p.y); }

    // Posted rather than sent, so the key goes through the message loop's own key handling as real
    // input does; then 20 ms of the loop deliver it. For WM_KEYUP the lParam sets the
    // previous-state and transition bits with a repeat count of 1, as the system gives a key
    // release.
    static void Press(HWND wnd, UINT msg, WPARAM key) {
        PostMessageW(wnd, msg, key, msg == WM_KEYUP ? 0xC0000001 : 1);
        ProcessMessagesFor(20);
    }

    // Down with the left-button flag, then up without it, at the same point: a complete click
    // inside the control.
    static void Click(TWinControl *control, POINT p) {
        SendMouse(control->Handle(), WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        SendMouse(control->Handle(), WM_LBUTTONUP, p.x, p.y);
    }

    // Moves the real cursor over the point and sends the move, as the system does.
    static void Hover(TWinControl *control, POINT p) {
        // The real cursor is moved first because the mouse tracker checks where the cursor is.
        // Without it the tracker would see the mouse away and take the hot state off again.
        const POINT screen = control->ClientToScreen(p);
        SetCursorPos(screen.x, screen.y);
        SendMouse(control->Handle(), WM_MOUSEMOVE, p.x, p.y);
    }

    TOwned<TORBCustomResourceCollection> FSkin;
    TOwned<TForm> FForm;
    int32_t FLinkBaseline = 0;
};

// Each way of reaching a state, on a fresh control. The control is focused by the form
// only where the case says so.
struct TStateCase {
    const char *Name;
    uint8_t State;
    // Make receives the fresh control, a focusable panel to move the focus to, and a point inside
    // the part under test.
    std::function<void(TORBCustomButton *button, TWinControl *elsewhere, POINT inside)> Make;
};

// Built once on first use and shared by all tests. The focus goes to the panel in the cases that
// must not look focused, because the control with the focus shows the active frame.
const std::vector<TStateCase> &StateCases() {
    static const std::vector<TStateCase> cases = {
        {"normal", kButtonStateNormal,
         [](TORBCustomButton *, TWinControl *elsewhere, POINT) { elsewhere->SetFocus(); }},
        {"hot", kButtonStateHot,
         [](TORBCustomButton *b, TWinControl *elsewhere, POINT p) {
             // The same as Hover: the real cursor first, then the move message.
             elsewhere->SetFocus();
             const POINT screen = b->ClientToScreen(p);
             SetCursorPos(screen.x, screen.y);
             SendMouse(b->Handle(), WM_MOUSEMOVE, p.x, p.y);
         }},
        {"pressed", kButtonStatePressed,
         [](TORBCustomButton *b, TWinControl *, POINT p) {
             // Only the button-down is sent, so the button is still held while its frame is read;
             // the test then frees it mid-press.
             SendMouse(b->Handle(), WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
         }},
        {"disabled", kButtonStateDisabled,
         [](TORBCustomButton *b, TWinControl *elsewhere, POINT) {
             elsewhere->SetFocus();
             b->SetEnabled(false);
         }},
        {"focused", kButtonStateActive, [](TORBCustomButton *b, TWinControl *, POINT) { b->SetFocus(); }},
    };
    return cases;
}

} // namespace

// ---- Frames per state ----------------------------------------------------------------------

TEST_F(ButtonTest, EveryButtonPartDrawsTheFrameOfItsState) {
    // MainPart picks the block of five frames the main part draws from: block 0 for a plain
    // button, block 1 for a split button's main part. The drop-down part uses block 2, frames 10
    // to 14, and these three blocks make up the texture's 15 frames.
    struct TKindCase {
        TORBButtonKind Kind;
        int32_t MainPart;
    };
    const TKindCase kinds[] = {{TORBButtonKind::sbkNormal, 0}, {TORBButtonKind::sbkDropDownButton, 1}};
    // A focusable panel that takes the focus away from the button in the cases that must not show
    // it focused.
    auto *elsewhere = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    elsewhere->SetTabStop(true);
    for (const TKindCase &kind : kinds)
        for (const TStateCase &c : StateCases()) {
            SCOPED_TRACE(testing::Message() << "part " << kind.MainPart << ", " << c.Name);
            // A fresh button per case, so no flag from an earlier case carries over. It is freed
            // and the cursor parked at the end of the iteration.
            auto *button = Add<TORBButton>({10, 10, 130, 35});
            button->SetKind(kind.Kind);
            TORBButtonSubClass *main = button->ButtonSubClass();
            const POINT inside = Center(main->ButtonRect());
            c.Make(button, elsewhere, inside);
            EXPECT_EQ(main->State(), c.State);
            // The frame index is part × 5 + state: the split button's main part in the pressed
            // case reads frame 5 + kButtonStatePressed.
            const COLORREF expected = FrameColor(tkButton, kind.MainPart * 5 + c.State, false);
            const COLORREF seen = PixelAt(button, inside);
            EXPECT_TRUE(Near(seen, expected)) << Hex(seen) << " instead of " << Hex(expected);
            if (kind.Kind == TORBButtonKind::sbkDropDownButton) {
                // The drop-down part at the right: its own frames, part 2, normal unless disabled.
                const RECT strip = button->DropDownSubClass()->ButtonRect();
                EXPECT_EQ(strip.right - strip.left, 20);
                // The drop-down part follows only the disabled state: hot, pressed and focused on
                // the main part leave it at its normal frame.
                const uint8_t dropState = c.State == kButtonStateDisabled ? kButtonStateDisabled : kButtonStateNormal;
                // Two pixels in from the strip's corner, away from the arrow drawn at its centre,
                // the strip's own frame shows.
                const COLORREF drop = PixelAt(button, POINT{strip.left + 2, strip.top + 2});
                EXPECT_TRUE(Near(drop, FrameColor(tkButton, 10 + dropState, false))) << Hex(drop);
            }
            FreeObject(button);
            ParkCursor();
        }
}

TEST_F(ButtonTest, DownAndTheDefaultLookShowPressedAndActiveFrames) {
    auto *elsewhere = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    elsewhere->SetTabStop(true);
    elsewhere->SetFocus();
    auto *button = Add<TORBSimpleButton>({10, 10, 130, 35});
    auto *other = Add<TORBSimpleButton>({10, 50, 130, 75});
    const POINT inside{60, 12};

    // SetDown alone, with no mouse or key, shows the pressed frame.
    button->SetDown(true);
    EXPECT_TRUE(Near(PixelAt(button, inside), FrameColor(tkButton, kButtonStatePressed, false)));
    button->SetDown(false);
    button->SetDefault(true); // the focus is on a panel: the default button looks active
    EXPECT_TRUE(Near(PixelAt(button, inside), FrameColor(tkButton, kButtonStateActive, false)));
    other->SetFocus(); // another button takes the focus: it alone looks active
    // DefaultLook is the flag behind the active frame of an unfocused Default button. It is
    // cleared while another button has the focus and set again once the focus is on a control that
    // is not a button.
    EXPECT_FALSE(button->SubClass()->Flag(TORBButtonFlag::DefaultLook));
    EXPECT_TRUE(Near(PixelAt(button, inside), FrameColor(tkButton, kButtonStateNormal, false)));
    elsewhere->SetFocus();
    EXPECT_TRUE(button->SubClass()->Flag(TORBButtonFlag::DefaultLook));
}

// Rows are check states and the five cases are button states. Check boxes have three check states
// (15 frames) and radio boxes two (10 frames), each block of five in the button texture's state
// order.
TEST_F(ButtonTest, EveryCheckAndRadioStateDrawsItsFrame) {
    auto *elsewhere = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    elsewhere->SetTabStop(true);
    struct TBoxCase {
        TTextureKind Texture;
        TCheckBoxState Check;
    };
    const TBoxCase boxes[] = {{tkCheckBox, TCheckBoxState::cbUnchecked},
                              {tkCheckBox, TCheckBoxState::cbChecked},
                              {tkCheckBox, TCheckBoxState::cbGrayed},
                              {tkRadioBox, TCheckBoxState::cbUnchecked},
                              {tkRadioBox, TCheckBoxState::cbChecked}};
    for (const TBoxCase &box : boxes)
        for (const TStateCase &c : StateCases()) {
            SCOPED_TRACE(testing::Message() << "texture " << box.Texture << ", check state "
                                            << static_cast<int>(box.Check) << ", " << c.Name);
            TORBCustomCheckBox *control = nullptr;
            if (box.Texture == tkCheckBox) {
                auto *check = Add<TORBCheckBox>({10, 10, 150, 30}, L"Box");
                check->SetState(box.Check);
                control = check;
            } else {
                control = Add<TORBRadioBox>({10, 10, 150, 30}, L"Box");
                control->SetChecked(box.Check == TCheckBoxState::cbChecked);
            }
            const RECT mark = control->CheckBoxSubClass()->ButtonRect();
            // ASSERT rather than EXPECT, because every later reading is taken at the mark's centre
            // and assumes the 13-pixel size of the texture at 96 dpi.
            ASSERT_EQ(mark.right - mark.left, 13);
            c.Make(control, elsewhere, Center(mark));
            EXPECT_EQ(control->State(), box.Check);
            // The cast gives the check state's number, which picks its block of five; the button
            // state then picks the frame within the block.
            const COLORREF expected = FrameColor(box.Texture, static_cast<int32_t>(box.Check) * 5 + c.State, false);
            const COLORREF seen = PixelAt(control, Center(mark));
            EXPECT_TRUE(Near(seen, expected)) << Hex(seen) << " instead of " << Hex(expected);
            FreeObject(control);
            ParkCursor();
        }
}

// ---- The hot fade --------------------------------------------------------------------------

TEST_F(ButtonTest, LeavingTheHotStateFadesAndPressingSwitchesAtOnce) {
    // The animation manager reads the fake clock below in performance-counter ticks, so the
    // frequency converts time: a tenth of it is 100 ms.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    int64_t now = 1'000'000'000;
    obAnimationManager()->SetClock([&now] { return now; });
    auto *button = Add<TORBSimpleButton>({10, 10, 130, 35});
    const POINT inside{60, 12};
    const COLORREF hot = FrameColor(tkButton, kButtonStateHot, false);
    const COLORREF normal = FrameColor(tkButton, kButtonStateNormal, false);

    Hover(button, inside);
    EXPECT_TRUE(Near(PixelAt(button, inside), hot));
    ParkCursor(); // the tracker sees the mouse gone: MouseLeave, hot -> normal
    // The state turns normal as soon as the tracker reports the mouse gone. The fade toward it is
    // a separate animation, looked up with the sub-class as its key.
    ASSERT_TRUE(WaitFor([&] { return button->SubClass()->State() == kButtonStateNormal; }));
    TORBAnimation *fade = nullptr;
    ASSERT_TRUE(obAnimationManager()->Find(button->SubClass(), fade));
    EXPECT_EQ(fade->Duration(), 200);
    // The clock has not moved, so the fade is still at its start and the hot frame shows.
    EXPECT_TRUE(Near(PixelAt(button, inside), hot)); // the fade has not advanced yet

    // Halfway through the 200 ms fade, the pixel should be the per-channel average of the hot and
    // normal frames, within 4.
    now += frequency.QuadPart / 10; // 100 ms of 200
    ProcessMessagesFor(40);
    const COLORREF half = PixelAt(button, inside);
    const COLORREF mid = RGB((GetRValue(hot) + GetRValue(normal)) / 2, (GetGValue(hot) + GetGValue(normal)) / 2,
                             (GetBValue(hot) + GetBValue(normal)) / 2);
    EXPECT_TRUE(Near(half, mid, 4)) << Hex(half) << " instead of about " << Hex(mid);

    // Another 200 ms brings the total to 300 ms, beyond the duration, so the animation ends and is
    // removed.
    now += frequency.QuadPart / 5; // past the end
    ASSERT_TRUE(WaitFor([&] { return !obAnimationManager()->Find(button->SubClass(), fade); }));
    EXPECT_TRUE(Near(PixelAt(button, inside), normal));

    // Hot, then pressed: no fade, the pressed frame at once.
    Hover(button, inside);
    SendMouse(button->Handle(), WM_LBUTTONDOWN, inside.x, inside.y, MK_LBUTTON);
    // A press from the hot state starts no animation, so the pressed frame must show at once.
    EXPECT_FALSE(obAnimationManager()->Find(button->SubClass(), fade));
    EXPECT_TRUE(Near(PixelAt(button, inside), FrameColor(tkButton, kButtonStatePressed, false)));
    // Released so the button leaves the pressed state before TearDown.
    SendMouse(button->Handle(), WM_LBUTTONUP, inside.x, inside.y);
}

// A move with the left button held, as when a drag from elsewhere crosses the button, must not
// make it hot; the same move without the flag does.
TEST_F(ButtonTest, HoldingTheLeftButtonWhileMovingOnDoesNotMakeItHot) {
    auto *button = Add<TORBSimpleButton>({10, 10, 130, 35});
    const POINT screen = button->ClientToScreen(POINT{60, 12});
    SetCursorPos(screen.x, screen.y);
    SendMouse(button->Handle(), WM_MOUSEMOVE, 60, 12, MK_LBUTTON);
    EXPECT_FALSE(button->SubClass()->Flag(TORBButtonFlag::Hot));
    SendMouse(button->Handle(), WM_MOUSEMOVE, 60, 12);
    EXPECT_TRUE(button->SubClass()->Flag(TORBButtonFlag::Hot));
}

// Every kind of button tells its handlers when the mouse comes and goes: on entering, the
// hot state is already drawn; on leaving, the control still counts the mouse as inside.
TEST_F(ButtonTest, MouseEnterAndLeaveReachTheHandlers) {
    auto *simple = Add<TORBSimpleButton>({10, 10, 130, 35}, L"Simple");
    auto *check = Add<TORBCheckBox>({10, 50, 130, 75}, L"Check");
    // The same sequence runs for a push button and for a check box.
    for (TORBCustomButton *button : std::initializer_list<TORBCustomButton *>{simple, check}) {
        SCOPED_TRACE(button->Caption());
        std::vector<std::wstring> events;
        button->SetOnMouseEnter([&](TObject *sender) {
            EXPECT_EQ(sender, button);
            events.push_back(button->MouseInControl() ? L"enter (inside)" : L"enter");
        });
        button->SetOnMouseLeave([&](TObject *sender) {
            EXPECT_EQ(sender, button);
            events.push_back(button->MouseInControl() ? L"leave (inside)" : L"leave");
        });
        Hover(button, POINT{20, 12});
        // A second move inside must not raise a second enter.
        Hover(button, POINT{24, 13}); // moving inside enters once
        ParkCursor();
        // The leave comes through the mouse tracker after the cursor is parked, not during this
        // call, so the test waits for it.
        ASSERT_TRUE(WaitFor([&] { return events.size() == 2; }));
        EXPECT_EQ(events, (std::vector<std::wstring>{L"enter (inside)", L"leave (inside)"}));
        // Once the leave handler has run, the control no longer counts the mouse as inside.
        EXPECT_FALSE(button->MouseInControl());
    }
}

// A new button follows its parent's BiDiMode. Setting its own mode clears ParentBiDiMode, so later
// parent changes no longer reach it; turning ParentBiDiMode back on takes the parent's current
// mode at once.
TEST_F(ButtonTest, ButtonsFollowTheParentsReadingOrderUntilGivenTheirOwn) {
    auto *panel = MakeChild<TColorPanel>(FForm.get(), RECT{10, 10, 300, 200});
    auto *button = MakeChild<TORBSimpleButton>(panel, RECT{10, 10, 120, 35});
    EXPECT_TRUE(button->ParentBiDiMode()); // the default
    panel->SetBiDiMode(TBiDiMode::bdRightToLeft);
    EXPECT_EQ(button->BiDiMode(), TBiDiMode::bdRightToLeft);
    EXPECT_TRUE(button->ParentBiDiMode());

    button->SetBiDiMode(TBiDiMode::bdLeftToRight);
    EXPECT_FALSE(button->ParentBiDiMode());
    panel->SetBiDiMode(TBiDiMode::bdRightToLeftNoAlign);
    EXPECT_EQ(button->BiDiMode(), TBiDiMode::bdLeftToRight);

    button->SetParentBiDiMode(true);
    EXPECT_EQ(button->BiDiMode(), TBiDiMode::bdRightToLeftNoAlign);
    // A new parent's order is taken on.
    auto *other = MakeChild<TColorPanel>(FForm.get(), RECT{10, 210, 300, 300});
    // With ParentBiDiMode on, moving to a panel that keeps the default mode changes the button's
    // mode to that panel's.
    button->SetParent(other);
    EXPECT_EQ(button->BiDiMode(), TBiDiMode::bdLeftToRight);
}

// ---- Key and mouse sequences ---------------------------------------------------------------

TEST_F(ButtonTest, InputSequencesClickOnlyWhenCompleted) {
    // Each case is a list of steps on a fresh, focused button. A click must come only from a
    // sequence that ends the way a press normally ends.
    struct TStep {
        std::function<void(TORBSimpleButton *button, TWinControl *elsewhere)> Run;
    };
    auto key = [](UINT msg, WPARAM vk) {
        return TStep{[msg, vk](TORBSimpleButton *b, TWinControl *) { Press(b->Handle(), msg, vk); }};
    };
    const TStep focusElsewhere{[](TORBSimpleButton *, TWinControl *e) {
        e->SetFocus();
        ProcessMessagesFor(20);
    }};
    // The Space key-up goes to the panel, which now has the focus, so the button never sees its
    // release.
    const TStep keyUpElsewhere{[](TORBSimpleButton *, TWinControl *e) { Press(e->Handle(), WM_KEYUP, VK_SPACE); }};
    // Mouse steps all use y = 12. x = 300 lies outside the 120-pixel-wide button, so that release
    // is off the button.
    auto mouse = [](UINT msg, int x, WPARAM keys) {
        return TStep{[=](TORBSimpleButton *b, TWinControl *) { SendMouse(b->Handle(), msg, x, 12, keys); }};
    };
    struct TCase {
        const char *Name;
        std::vector<TStep> Steps;
        int Clicks;
    };
    const TCase cases[] = {
        {"Space down and up", {key(WM_KEYDOWN, VK_SPACE), key(WM_KEYUP, VK_SPACE)}, 1},
        {"Space, then Esc",
         {key(WM_KEYDOWN, VK_SPACE), key(WM_KEYDOWN, VK_ESCAPE), key(WM_KEYUP, VK_ESCAPE), key(WM_KEYUP, VK_SPACE)},
         0},
        {"focus lost while Space is held", {key(WM_KEYDOWN, VK_SPACE), focusElsewhere, keyUpElsewhere}, 0},
        {"Space up without a press", {key(WM_KEYUP, VK_SPACE)}, 0},
        {"mouse down and up inside", {mouse(WM_LBUTTONDOWN, 60, MK_LBUTTON), mouse(WM_LBUTTONUP, 60, 0)}, 1},
        {"mouse released outside", {mouse(WM_LBUTTONDOWN, 60, MK_LBUTTON), mouse(WM_LBUTTONUP, 300, 0)}, 0},
        {"right button", {mouse(WM_RBUTTONDOWN, 60, MK_RBUTTON), mouse(WM_RBUTTONUP, 60, 0)}, 0},
    };
    auto *elsewhere = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    elsewhere->SetTabStop(true);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto *button = Add<TORBSimpleButton>({10, 10, 130, 35}, L"Go");
        int clicks = 0;
        button->SetOnClick([&clicks](TObject *) { ++clicks; });
        button->SetFocus();
        ProcessMessagesFor(20);
        for (const TStep &step : c.Steps) step.Run(button, elsewhere);
        EXPECT_EQ(clicks, c.Clicks);
        // Whatever the sequence, no press is left pending on the button.
        EXPECT_FALSE(button->SubClass()->Flag(TORBButtonFlag::Pressed));
        FreeObject(button);
    }
}

// Default and Cancel buttons answer Enter and Esc sent to another control, but not with Ctrl or
// Shift held.
TEST_F(ButtonTest, DialogKeysClickDefaultAndCancelButtonsWithoutModifiers) {
    auto *edit = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    edit->SetTabStop(true);
    auto *ok = Add<TORBSimpleButton>({10, 10, 130, 35}, L"OK");
    auto *cancel = Add<TORBSimpleButton>({10, 50, 130, 75}, L"Cancel");
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    cancel->SetCancel(true);
    std::vector<std::wstring> log;
    ok->SetOnClick([&log](TObject *) { log.push_back(L"ok"); });
    cancel->SetOnClick([&log](TObject *) { log.push_back(L"cancel"); });
    edit->SetFocus();
    ProcessMessagesFor(20);

    struct TCase {
        const char *Name;
        WPARAM Key;
        BYTE Modifier; // 0: none
        std::vector<std::wstring> Log;
    };
    const TCase cases[] = {
        {"Esc", VK_ESCAPE, 0, {L"cancel"}},
        {"Ctrl+Esc", VK_ESCAPE, VK_CONTROL, {}},
        {"Enter", VK_RETURN, 0, {L"ok"}},
        {"Shift+Enter", VK_RETURN, VK_SHIFT, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        // The modifier is faked in the thread's keyboard state, which key handling reads; the high
        // bit 0x80 marks a key as down. The old value is put back after the key, so later cases
        // and tests see the real state.
        BYTE keys[256];
        GetKeyboardState(keys);
        const BYTE saved = c.Modifier ? keys[c.Modifier] : 0;
        if (c.Modifier) {
            keys[c.Modifier] = 0x80;
            SetKeyboardState(keys);
        }
        // The key goes to the panel, not to the buttons, so only the form's dialog-key handling
        // can reach them.
        PostMessageW(edit->Handle(), WM_KEYDOWN, c.Key, 1);
        ProcessMessagesFor(20);
        if (c.Modifier) {
            keys[c.Modifier] = saved;
            SetKeyboardState(keys);
        }
        EXPECT_EQ(log, c.Log);
    }
    // Only the Enter case clicked OK, and the button's ModalResult was passed on to the form.
    EXPECT_EQ(FForm->ModalResult(), mrOk); // the OK button set it
}

// Enter presses the focused button, Default or not, as the system's buttons do; with the
// focus on another control it presses the Default button; a check box is no push button.
TEST_F(ButtonTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    auto *edit = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    edit->SetTabStop(true);
    auto *back = Add<TORBButton>({10, 10, 130, 35}, L"< &Back");
    auto *next = Add<TORBButton>({140, 10, 260, 35}, L"&Next >");
    auto *box = Add<TORBCheckBox>({10, 50, 200, 70}, L"&Accept");
    next->SetDefault(true);
    std::vector<std::wstring> log;
    back->SetOnClick([&log](TObject *) { log.push_back(L"back"); });
    next->SetOnClick([&log](TObject *) { log.push_back(L"next"); });
    struct TCase {
        const char *Name;
        TWinControl *Focus;
        std::vector<std::wstring> Log;
    };
    // The last case focuses a check box, which is no push button, so Enter goes to the Default
    // button instead.
    const TCase cases[] = {
        {"focused plain button", back, {L"back"}},
        {"focused default button", next, {L"next"}},
        {"another control", edit, {L"next"}},
        {"a check box", box, {L"next"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        c.Focus->SetFocus();
        ProcessMessagesFor(20);
        // The key is posted to whichever control holds the focus in this case.
        PostMessageW(c.Focus->Handle(), WM_KEYDOWN, VK_RETURN, 1);
        ProcessMessagesFor(20);
        EXPECT_EQ(log, c.Log);
    }
    EXPECT_FALSE(box->Checked()) << "Enter does not toggle a check box";
}

TEST_F(ButtonTest, ADisabledButtonDoesNotClickAndHasNoHintWhilePressed) {
    auto *button = Add<TORBSimpleButton>({10, 10, 130, 35}, L"Go");
    int clicks = 0;
    button->SetOnClick([&clicks](TObject *) { ++clicks; });
    button->SetEnabled(false);
    // Both the control's Click and its sub-class's Click are refused while the button is disabled.
    button->Click();
    button->SubClass()->Click();
    EXPECT_EQ(clicks, 0);

    button->SetEnabled(true);
    SendMouse(button->Handle(), WM_LBUTTONDOWN, 60, 12, MK_LBUTTON);
    THintInfo info;
    // Asked while the button is held down; the nonzero answer is how the button withholds its hint
    // during the press.
    EXPECT_NE(button->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)), 0);
    SendMouse(button->Handle(), WM_LBUTTONUP, 60, 12);
    // The release after re-enabling completes the press begun above, giving exactly one click.
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, SplitButtonPartsClickApart) {
    auto *button = Add<TORBButton>({10, 10, 130, 35}, L"Split");
    button->SetKind(TORBButtonKind::sbkDropDownButton);
    std::vector<std::wstring> log;
    button->SetOnClick([&log](TObject *) { log.push_back(L"main"); });
    button->SetOnDropDownClick([&log](TObject *) { log.push_back(L"drop"); });
    // The drop-down part's bounds are in the button's client coordinates; a click at x = 20 falls
    // on the main part.
    const RECT strip = button->DropDownSubClass()->Bounds();
    Click(button, POINT{20, 12});
    Click(button, Center(strip));
    button->SetFocus();
    // F4 released on the focused split button works like a click on the drop-down part.
    Press(button->Handle(), WM_KEYUP, VK_F4);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"main", L"drop", L"drop"}));
    // The arrow of the drop-down part is drawn in the text colour at its centre.
    const COLORREF arrow = PixelAt(button, POINT{(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2});
    EXPECT_TRUE(Near(arrow, TextColors(false).Text)) << Hex(arrow);
}

// ---- Handlers that free their own button ---------------------------------------------------------

TEST_F(ButtonTest, AClickHandlerMayFreeItsOwnButton) {
    // A focusable panel for the cases that trigger the button from another control; after the
    // button is freed it is the form's only control.
    auto *panel = MakeChild<TColorPanel>(FForm.get(), {300, 200, 340, 240});
    panel->SetTabStop(true);
    struct TCase {
        const char *Name;
        std::function<void(TORBSimpleButton *button, TWinControl *panel)> Trigger;
    };
    const TCase cases[] = {
        {"key up",
         [](TORBSimpleButton *b, TWinControl *) {
             HWND wnd = b->Handle();
             b->SetFocus();
             Press(wnd, WM_KEYDOWN, VK_SPACE);
             Press(wnd, WM_KEYUP, VK_SPACE);
         }},
        {"dialog character",
         [](TORBSimpleButton *, TWinControl *p) {
             p->SetFocus();
             // 'f' is the accelerator of the caption "&Free", so the character posted to the panel
             // reaches the button through the form's dialog-character handling.
             PostMessageW(p->Handle(), WM_CHAR, L'f', 1);
             ProcessMessagesFor(20);
         }},
        {"dialog key",
         [](TORBSimpleButton *b, TWinControl *p) {
             // Made the Cancel button, so Esc pressed on the panel clicks it.
             b->SetCancel(true);
             p->SetFocus();
             Press(p->Handle(), WM_KEYDOWN, VK_ESCAPE);
         }},
        {"mouse up",
         [](TORBSimpleButton *b, TWinControl *) {
             HWND wnd = b->Handle();
             SendMouse(wnd, WM_LBUTTONDOWN, 60, 12, MK_LBUTTON);
             SendMouse(wnd, WM_LBUTTONUP, 60, 12);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto *button = Add<TORBSimpleButton>({10, 10, 130, 35}, L"&Free");
        button->SetModalResult(mrOk); // read after the click only while the button lives
        // The form's result is reset so that a value left from the previous case cannot make the
        // check pass.
        FForm->SetModalResult(mrNone);
        bool freed = false;
        // The blocks live to the end of the iteration, holding the reused memory while the
        // trigger's code returns through the freed button's message handling.
        std::vector<std::unique_ptr<uint8_t[]>> reuse;
        button->SetOnClick([&freed, &reuse, button](TObject *) {
            // This handler is held by the button: what it needs afterwards goes on the stack first.
            bool *done = &freed;
            auto *blocks = &reuse;
            FreeObject(button);
            *done = true;
            // Blocks of the freed objects' sizes, all bits set: the heap hands the freed memory
            // out again, so a later use of the button or its sub-class meets set flags and
            // invalid virtual tables.
            for (size_t size : {sizeof(TORBSimpleButton), sizeof(TORBButtonSubClass)})
                for (int i = 0; i < 4; ++i) {
                    blocks->push_back(std::make_unique<uint8_t[]>(size));
                    std::fill_n(blocks->back().get(), size, uint8_t{0xFF});
                }
        });
        // The trigger runs the whole path from input to handler. The test passes only if the code
        // after the handler no longer touches the freed button or its sub-class.
        c.Trigger(button, panel);
        ProcessMessagesFor(20);
        EXPECT_TRUE(freed);
        EXPECT_EQ(FForm->ControlCount(), 1); // only the panel is left
        // The button's ModalResult would have reached the form; mrNone shows it was not read after
        // the free.
        EXPECT_EQ(FForm->ModalResult(), mrNone);
        // No weak reference of the freed button's press handling is left behind.
        EXPECT_EQ(TORBObjectLinks::LinkCount(), FLinkBaseline);
    }
}

// ---- Check boxes and radio boxes -------------------------------------------------------------

TEST_F(ButtonTest, CheckBoxClicksCycleThroughGrayedOnlyWhenAllowed) {
    // Each case clicks the mark, or presses Space, once per entry in States and records the state
    // after each. Without AllowGrayed the cycle skips grayed.
    struct TCase {
        bool AllowGrayed;
        bool ByKey;
        std::vector<TCheckBoxState> States;
    };
    using S = TCheckBoxState;
    const TCase cases[] = {
        {false, false, {S::cbChecked, S::cbUnchecked, S::cbChecked, S::cbUnchecked}},
        {true, false, {S::cbChecked, S::cbGrayed, S::cbUnchecked, S::cbChecked}},
        {true, true, {S::cbChecked, S::cbGrayed, S::cbUnchecked, S::cbChecked}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "grayed " << c.AllowGrayed << ", by key " << c.ByKey);
        auto *box = Add<TORBCheckBox>({10, 10, 150, 30}, L"Option");
        box->SetAllowGrayed(c.AllowGrayed);
        int clicks = 0;
        box->SetOnClick([&clicks](TObject *) { ++clicks; });
        box->SetFocus();
        std::vector<TCheckBoxState> seen;
        for (size_t i = 0; i < c.States.size(); ++i) {
            if (c.ByKey) {
                Press(box->Handle(), WM_KEYDOWN, VK_SPACE);
                Press(box->Handle(), WM_KEYUP, VK_SPACE);
            } else {
                Click(box, Center(box->CheckBoxSubClass()->ButtonRect()));
            }
            seen.push_back(box->State());
        }
        EXPECT_EQ(seen, c.States);
        // Every toggle, by mouse or by key, fires OnClick once.
        EXPECT_EQ(clicks, static_cast<int>(c.States.size()));
        FreeObject(box);
    }
}

// SetChecked changes the state without a click. ChangeState and ChangeChecked change it as a user
// would, each firing OnClick, hence two clicks.
TEST_F(ButtonTest, CheckedAndChangeStateDifferOnlyInTheClick) {
    auto *box = Add<TORBCheckBox>({10, 10, 150, 30}, L"Option");
    int clicks = 0;
    box->SetOnClick([&clicks](TObject *) { ++clicks; });
    box->SetChecked(true);
    EXPECT_EQ(clicks, 0);
    box->ChangeState(TCheckBoxState::cbGrayed);
    EXPECT_EQ(box->State(), TCheckBoxState::cbGrayed);
    box->ChangeChecked(false);
    EXPECT_EQ(box->State(), TCheckBoxState::cbUnchecked);
    EXPECT_EQ(clicks, 2);
}

// Exclusivity needs both the same parent and the same GroupIndex: the group 2 box and the box
// moved to the form stay checked throughout.
TEST_F(ButtonTest, RadioBoxesAreExclusiveWithinParentAndGroup) {
    auto *panel = MakeChild<TColorPanel>(FForm.get(), {0, 0, 400, 200});
    auto add = [&](int top, int32_t group) {
        auto *radio = MakeChild<TORBRadioBox>(panel, {10, top, 150, top + 20});
        radio->SetResourceCollection(FSkin.get());
        radio->SetCaption(L"Choice");
        radio->SetGroupIndex(group);
        return radio;
    };
    TORBRadioBox *radios[] = {add(10, 1), add(40, 1), add(70, 1), add(100, 2)};
    // Created on the panel by the helper, then moved to the form.
    auto *outside = add(0, 1); // same group, another parent
    outside->SetParent(FForm.get());
    outside->SetTop(250);
    // Three boxes are checked before any click: the first of group 1 on the panel, the group 2
    // box, and the outside box.
    radios[0]->SetChecked(true);
    radios[3]->SetChecked(true);
    outside->SetChecked(true);
    int clicks = 0;
    radios[1]->SetOnClick([&clicks](TObject *) { ++clicks; });

    auto states = [&] {
        std::vector<bool> result;
        for (TORBRadioBox *radio : radios) result.push_back(radio->Checked());
        result.push_back(outside->Checked());
        return result;
    };
    Click(radios[1], Center(radios[1]->CheckBoxSubClass()->ButtonRect()));
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false, true, true}));
    // Clicking a checked radio box leaves it checked yet still fires OnClick, hence two clicks.
    Click(radios[1], Center(radios[1]->CheckBoxSubClass()->ButtonRect())); // stays checked
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false, true, true}));
    EXPECT_EQ(clicks, 2);
    radios[2]->SetChecked(true); // without a click, still exclusive
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true, true, true}));
}

// A radio group is one Tab stop, as in the system's dialogs: its checked box, or every box
// while none is checked; the arrows move round the group in Tab order, skip a box that cannot
// take the focus, check the box they reach as a click does, and never leave the group.
TEST_F(ButtonTest, ARadioGroupIsOneTabStopAndTheArrowsMoveAndCheckWithinIt) {
    // A focusable panel created before the group, so it comes first in Tab order. The controls
    // follow in creation order: before, a, b, c, other, after.
    auto *before = MakeChild<TColorPanel>(FForm.get(), {300, 10, 340, 40});
    before->SetTabStop(true);
    auto radio = [&](int top, int32_t group) {
        auto *box = Add<TORBRadioBox>({10, top, 200, top + 20}, L"Choice");
        box->SetGroupIndex(group);
        return box;
    };
    TORBRadioBox *a = radio(10, 1), *b = radio(40, 1), *c = radio(70, 1), *other = radio(100, 2);
    auto *after = Add<TORBCheckBox>({10, 130, 200, 150}, L"After");
    int clicks = 0;
    for (TORBRadioBox *box : {a, b, c}) box->SetOnClick([&clicks](TObject *) { ++clicks; });

    // PressKey sends a full key press through the keyboard, with Shift held when asked.
    auto key = [](WPARAM vk, bool shift = false) { test_keys::PressKey(vk, shift ? VK_SHIFT : 0); };
    // The control that holds the keyboard focus now.
    auto focused = [] { return TWinControl::FindControl(GetFocus()); };
    auto checked = [&] { return std::vector<bool>{a->Checked(), b->Checked(), c->Checked()}; };

    EXPECT_TRUE(a->TabStop() && b->TabStop() && c->TabStop()) << "no box checked: each is a stop";
    before->SetFocus();
    key(VK_TAB);
    EXPECT_EQ(focused(), a);
    // Checking b takes the Tab stop from a and c.
    b->SetChecked(true);
    EXPECT_FALSE(a->TabStop());
    EXPECT_TRUE(b->TabStop());
    EXPECT_FALSE(c->TabStop());
    EXPECT_TRUE(other->TabStop()) << "another group keeps its own stop";

    before->SetFocus();
    key(VK_TAB);
    EXPECT_EQ(focused(), b) << "Tab enters the group at its checked box";
    key(VK_TAB);
    EXPECT_EQ(focused(), other) << "and leaves it with the next Tab";
    key(VK_TAB);
    EXPECT_EQ(focused(), after);
    // The first Shift+Tab goes from after back to other; the second enters group 1 at b.
    key(VK_TAB, true);
    key(VK_TAB, true);
    EXPECT_EQ(focused(), b) << "Shift+Tab comes back to the checked box";

    struct TStep {
        const char *Name;
        WPARAM Key;
        TORBRadioBox *Focus;
        std::vector<bool> Checked;
    };
    // Trace from b, focused and checked: Down goes to c, the next Down wraps to a, and Up wraps
    // back to c; Right moves like Down and Left like Up, each wrapping at the ends. Each step
    // checks the box it reaches and moves the Tab stop with it.
    const TStep steps[] = {
        {"Down", VK_DOWN, c, {false, false, true}},
        {"Down round the end", VK_DOWN, a, {true, false, false}},
        {"Up round the start", VK_UP, c, {false, false, true}},
        {"Right", VK_RIGHT, a, {true, false, false}},
        {"Left", VK_LEFT, c, {false, false, true}},
    };
    // Reset so that only the five arrow steps are counted.
    clicks = 0;
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        key(step.Key);
        EXPECT_EQ(focused(), step.Focus);
        EXPECT_EQ(checked(), step.Checked);
        EXPECT_TRUE(step.Focus->TabStop()) << "the stop follows the checked box";
    }
    EXPECT_EQ(clicks, 5) << "each arrow checks as a click does";
    EXPECT_FALSE(other->Checked()) << "the other group is never reached";

    // With a disabled, Down from c wraps past a and lands on b.
    a->SetEnabled(false);
    key(VK_DOWN);
    EXPECT_EQ(focused(), b) << "a disabled box is skipped";
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
}

TEST_F(ButtonTest, CheckBoxFollowsItsActionsChecked) {
    auto *action = NewComponent<TAction>(FForm.get());
    action->SetCaption(L"Linked");
    int executed = 0;
    action->SetOnExecute([&executed](TObject *) { ++executed; });
    auto *box = Add<TORBCheckBox>({10, 10, 150, 30});
    // Linking the action copies its caption onto the box.
    box->SetAction(action);
    EXPECT_EQ(box->Caption(), L"Linked");

    action->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    action->SetChecked(false);
    EXPECT_FALSE(box->Checked());

    // The click toggles the box and runs the action once; the box is now checked while the action
    // still is not.
    Click(box, Center(box->CheckBoxSubClass()->ButtonRect())); // the box toggles, the action runs
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(executed, 1);
    // The box (checked) no longer shows the action's value (unchecked): not linked.
    action->SetChecked(true);
    EXPECT_TRUE(box->Checked());
    // Now both agree again, so the action leads once more.
    action->SetChecked(false);
    EXPECT_FALSE(box->Checked());
}

// The sub-control is enabled only while the box is both enabled and checked. With the check mark
// hidden, the box's own Enabled alone decides.
TEST_F(ButtonTest, SubControlEnabledFollowsTheBox) {
    auto *box = Add<TORBCheckBox>({10, 10, 150, 30}, L"Use a proxy");
    auto *sub = MakeChild<TColorPanel>(FForm.get(), {160, 10, 260, 30});
    box->SubControl()->SetControl(sub);
    EXPECT_FALSE(sub->Enabled());
    // Enabling the sub-control directly does not break the rule; it is disabled again at once.
    sub->SetEnabled(true); // enabled from outside: the rule holds
    EXPECT_FALSE(sub->Enabled());
    box->SetChecked(true);
    EXPECT_TRUE(sub->Enabled());
    box->SetEnabled(false);
    EXPECT_FALSE(sub->Enabled());
    box->SetEnabled(true);
    box->SetChecked(false);
    EXPECT_FALSE(sub->Enabled());
    box->SetShowCheckMark(false); // then only the box's own Enabled counts
    EXPECT_TRUE(sub->Enabled());
    // With no check mark, the box shows the default cursor.
    EXPECT_EQ(box->Cursor(), crDefault);
    box->SetEnabled(false);
    EXPECT_FALSE(sub->Enabled());
}

// Letting the sub-control go ends the rule and leaves alone what hooked the control later.
TEST_F(ButtonTest, ALetGoSubControlIsFreeAndKeepsLaterHooks) {
    auto *box = Add<TORBCheckBox>({10, 10, 150, 30}, L"Use a proxy");
    auto *sub = MakeChild<TColorPanel>(FForm.get(), {160, 10, 260, 30});
    box->SubControl()->SetControl(sub);
    int enabledChanges = 0;
    // The hook is installed after the box took hold of sub, so it wraps the box's own handling;
    // letting go must leave this hook in place.
    TWindowMethodHook later(sub, [&enabledChanges](TMessage &message, const TWndMethod &next) {
        if (message.Msg == CM_ENABLEDCHANGED) ++enabledChanges;
        next(message);
    });
    // Letting go ends the rule: sub can be enabled again, and the later hook sees exactly that one
    // change.
    box->SubControl()->SetControl(nullptr);
    sub->SetEnabled(true);
    EXPECT_TRUE(sub->Enabled());
    EXPECT_EQ(enabledChanges, 1);
}

// Auto size is on by default: an empty box is just the 13-pixel mark wide, and its height is the
// larger of the mark and a line of text plus 2.
TEST_F(ButtonTest, CheckBoxAutoSize) {
    auto *empty = Add<TORBCheckBox>({10, 10, 200, 60});
    const int32_t line = obFontHeight(empty->Font());
    EXPECT_EQ(empty->Width(), 13);
    EXPECT_EQ(empty->Height(), std::max(13, line + 2));

    auto *captioned = Add<TORBCheckBox>({10, 80, 300, 130}, L"Remember me");
    const SIZE text = captioned->CheckBoxSubClass()->TextSize();
    EXPECT_GT(text.cx, 0);
    // A captioned box adds the text width and fixed gaps to the mark: a 60-pixel caption gives 60
    // + 5 + 4 + 13 = 82.
    EXPECT_EQ(captioned->Width(), text.cx + 5 + 4 + 13);

    // alTop gives the width to the parent, so auto size then fits only the height.
    captioned->SetAlign(TAlign::alTop); // the width is the parent's; only the height fits
    EXPECT_EQ(captioned->Width(), FForm->ClientWidth());
    EXPECT_EQ(captioned->Height(), std::max(13, line + 2));
}

TEST_F(ButtonTest, CheckBoxAnswersTheMouseOnlyOverItsMarkTextAndLine) {
    auto *box = Add<TORBCheckBox>({10, 10, 300, 30}, L"Short");
    // Auto size is turned off and the box widened to 300, leaving empty room beyond the short
    // caption.
    box->SetAutoSize(false);
    box->SetBounds(10, 10, 300, 20);
    const RECT mark = box->CheckBoxSubClass()->ButtonRect();
    const RECT text = box->CheckBoxSubClass()->FocusRect();
    // x = 290 lies right of the text but still inside the box.
    const POINT beside{290, 10};
    EXPECT_NE(box->Perform(CM_HITTEST, 0, MAKELPARAM(Center(mark).x, Center(mark).y)), 0);
    EXPECT_NE(box->Perform(CM_HITTEST, 0, MAKELPARAM(Center(text).x, Center(text).y)), 0);
    EXPECT_EQ(box->Perform(CM_HITTEST, 0, MAKELPARAM(beside.x, beside.y)), 0);
    const POINT screen = box->ClientToScreen(beside);
    // WM_NCHITTEST answers HTTRANSPARENT there, so the system passes the mouse to the window
    // beneath.
    EXPECT_EQ(SendMessageW(box->Handle(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)), HTTRANSPARENT);
    box->SetShowLine(true); // the line fills the rest: now it answers there too
    EXPECT_NE(box->Perform(CM_HITTEST, 0, MAKELPARAM(beside.x, beside.y)), 0);
    EXPECT_FALSE(box->WordWrap());
    // Word wrap and the line exclude each other: turning wrap on turns the line off.
    box->SetWordWrap(true);
    EXPECT_FALSE(box->ShowLine());
}

TEST_F(ButtonTest, GlyphStandsLeftOfTheCaptionOrCentredWithoutOne) {
    auto *button = Add<TORBSimpleButton>({10, 10, 130, 35}, L"Save");
    LoadFrames(button->Glyph(), tkIcons, false); // the button hears of its glyph's change
    button->Glyph()->SetFrameIndex(2);
    // The image is 16 pixels wide, the icon frame size at 96 dpi, and starts one pixel into the
    // button.
    const RECT image = button->ButtonSubClass()->ImageRect();
    EXPECT_EQ(image.right - image.left, 16);
    EXPECT_EQ(image.left, 1); // the content rectangle less one pixel
    // At least 5 pixels separate the image from the text.
    EXPECT_GE(button->SubClass()->TextRect().left, image.right + 5);
    const COLORREF seen = PixelAt(button, Center(image));
    EXPECT_TRUE(Near(seen, FrameColor(tkIcons, 2, false))) << Hex(seen);

    button->SetCaption(L"");
    const RECT centred = button->ButtonSubClass()->ImageRect();
    // Without a caption the image is centred: the 120-pixel client width puts its centre at 60.
    EXPECT_EQ(Center(centred).x, 60);
    EXPECT_TRUE(Near(PixelAt(button, Center(centred)), FrameColor(tkIcons, 2, false)));

    // Another glyph given to the button: its frame comes along.
    auto other = New<TORBGlyph>(nullptr);
    LoadFrames(other.get(), tkIcons, false);
    other->SetFrameIndex(4);
    // SetGlyph takes the other glyph's frame index along with its image, so frame 4 shows.
    button->SetGlyph(other.get());
    EXPECT_TRUE(Near(PixelAt(button, Center(centred)), FrameColor(tkIcons, 4, false)));
}

// A button's and a check box's caption marks its accelerator with "&", as its dialog character
// expects: the "&" is not drawn, the letter after it is underlined.
TEST_F(ButtonTest, AButtonDrawsItsAcceleratorUnderlinedAndNotTheAmpersand) {
    // The columns of the control's content that hold the caption's ink, as (first, last).
    auto inkColumns = [](TWinControl *control) {
        const TPicture picture = Capture(control);
        // The background is sampled at the top middle, above the caption; any other colour in a
        // column counts as ink.
        const COLORREF back = picture.At(picture.Width / 2, 3);
        int first = -1, last = -1;
        // A four-pixel margin on each side keeps the frame edges out of the scan, and each column
        // stops at its first ink pixel.
        for (int x = 4; x < picture.Width - 4; ++x)
            for (int y = 4; y < picture.Height - 4; ++y)
                if (picture.At(x, y) != back) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return std::pair<int, int>{first, last};
    };
    auto *marked = Add<TORBButton>({10, 10, 170, 35}, L"&Next >");
    auto *plain = Add<TORBButton>({10, 45, 170, 70}, L"Next >");
    auto *box = Add<TORBCheckBox>({10, 80, 170, 100}, L"&Next >");
    auto *boxPlain = Add<TORBCheckBox>({10, 110, 170, 130}, L"Next >");
    FForm->SetFocus();
    ProcessMessagesFor(30);
    // Equal ink extents mean the "&" takes no room and the marked caption is laid out like the
    // plain one.
    EXPECT_EQ(inkColumns(marked), inkColumns(plain)) << "the same text, centred alike";
    // The underline changes pixels without widening the ink.
    EXPECT_NE(Capture(marked).Pixels, Capture(plain).Pixels) << "the accelerator is underlined";
    EXPECT_EQ(inkColumns(box), inkColumns(boxPlain)) << "a check box shows no \"&\"";
    EXPECT_NE(Capture(box).Pixels, Capture(boxPlain).Pixels) << "a check box underlines its accelerator";
}

// Every resource the styles read, against the identifiers and alpha rules of the default
// skins' tables for these controls.
TEST(ButtonStyles, ReadOnlyIdentifiersTheDefaultSkinsHold) {
    // identifier -> whether the style lets it carry alpha (textures: true)
    const std::map<std::wstring, bool> skin = {
        {L"Buttons.Colors.Text", false},         {L"Buttons.Colors.TextDisabled", false},
        {L"Buttons.Colors.TextHover", false},    {L"Buttons.Colors.TextPressed", false},
        {L"Buttons.Textures.Button", true},      {L"Buttons.Textures.CheckBox", true},
        {L"Buttons.Textures.RadioBox", true},    {L"Labels.Colors.Background", true},
        {L"Labels.Colors.TextHyperlink", false}, {L"Labels.Colors.Line1", true},
        {L"Labels.Colors.Line2", true},          {L"Labels.Colors.Text", false},
        {L"Labels.Colors.TextDisabled", false},  {L"Labels.Colors.TextShadow", false},
        {L"Labels.Textures.Icons", true},
    };
    struct TCase {
        const char *Name;
        TOwned<TORBStyle> Style;
        size_t Count;
    };
    // The counts are how many resources each style enumerates.
    TCase cases[] = {
        {"button", New<TORBStyleButton>(nullptr), 5},
        {"check box", New<TORBStyleCheckBox>(nullptr), 7},
        {"radio box", New<TORBStyleRadioBox>(nullptr), 7},
    };
    std::vector<std::wstring> textures;
    for (TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        size_t count = 0;
        c.Style->Enumerate([&](TORBResource *resource) {
            ++count;
            auto found = skin.find(resource->DefaultID());
            // ASSERT inside the lambda ends only that call, so an unknown identifier still counts
            // toward the total.
            ASSERT_NE(found, skin.end()) << std::string(resource->DefaultID().begin(), resource->DefaultID().end());
            // Colours check their alpha rule against the table; any other resource is taken as a
            // texture and collected in enumeration order.
            if (auto *color = dynamic_cast<TORBResourceColor *>(resource))
                EXPECT_EQ(color->SupportsAlpha(), found->second);
            else
                textures.push_back(resource->DefaultID());
        });
        EXPECT_EQ(count, c.Count);
    }
    // One texture per style, in the order the styles are listed.
    EXPECT_EQ(textures, (std::vector<std::wstring>{L"Buttons.Textures.Button", L"Buttons.Textures.CheckBox",
                                                   L"Buttons.Textures.RadioBox"}));
}

// Against the program's own default skins: every resource the styles read is found there,
// and the textures have the frames the controls pick from.
TEST(ButtonStyles, EveryResourceIsFoundInTheDefaultSkins) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadDefaultSkin(dark);
        TOwned<TORBStyle> styles[] = {New<TORBStyleButton>(nullptr), New<TORBStyleCheckBox>(nullptr),
                                      New<TORBStyleRadioBox>(nullptr)};
        std::vector<int32_t> frames;
        for (TOwned<TORBStyle> &style : styles) {
            // Attaching the collection resolves each resource by its identifier; Master is what
            // was found, null when the skin lacks it.
            style->SetCollection(skin.get());
            style->Enumerate([&](TORBResource *resource) {
                const std::string id(resource->DefaultID().begin(), resource->DefaultID().end());
                EXPECT_NE(resource->Master(), nullptr) << id << " is not in the skin";
                if (auto *texture = dynamic_cast<TORBResourceTexture *>(resource))
                    frames.push_back(texture->FrameCount());
            });
            // Detached before the skin is freed at the end of the iteration.
            style->SetCollection(nullptr);
        }
        // The same frame counts as the flat test skin's textures: 15, 15 and 10.
        EXPECT_EQ(frames, (std::vector<int32_t>{15, 15, 10}));
    }
}
