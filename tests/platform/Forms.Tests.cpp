// Forms on the display: focus and Tab order, dialog keys, modal runs, closing, positions on
// the screen's monitors, the language-change message, and DPI scaling.
#include "ControlTestSupport.h"
#include "FailingAllocation.h"

#include "Exceptions.h"
#include "ORB.MUI.h"
#include "ORB.Utils.DPIAware.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>

using namespace test_controls;

namespace {
// A focusable panel that records its enter and exit and the dialog keys broadcast to it.
class TFocusPanel : public TColorPanel {
public:
    // Setting the tab stop makes this panel reachable by Tab; a plain TColorPanel, as the group
    // below, is not.
    explicit TFocusPanel(TComponent *owner) : TColorPanel(owner) { SetTabStop(true); }
    // With a null Log the panel records nothing; Name labels its entries, and TakesEnter makes the
    // panel claim Enter as a dialog key.
    std::vector<std::wstring> *Log = nullptr;
    std::wstring Name;
    bool TakesEnter = false;

protected:
    void DoEnter() override {
        if (Log) Log->push_back(L"enter " + Name);
    }
    void DoExit() override {
        if (Log) Log->push_back(L"exit " + Name);
    }
    // Answering CM_DIALOGKEY for Enter with a nonzero Result marks the key as taken; other
    // messages, and panels without TakesEnter, go to the base class.
    void WndProc(TMessage &message) override {
        if (message.Msg == CM_DIALOGKEY && message.WParam == VK_RETURN && TakesEnter) {
            if (Log) Log->push_back(L"enter key " + Name);
            message.Result = 1;
            return;
        }
        TColorPanel::WndProc(message);
    }
};

// Each panel is 100 by 20 pixels at x 10, placed at the given top.
TFocusPanel *AddFocusPanel(TWinControl *parent, const wchar_t *name, std::vector<std::wstring> *log, int top) {
    auto *panel = MakeChild<TFocusPanel>(parent, {10, top, 110, top + 20});
    panel->Name = name;
    panel->Log = log;
    return panel;
}

// Posts a key press to the focused window and lets the shared loop route it.
// Posts a key press to target: by default the window with the focus. Tests that run beside other
// programs on the display name the window, since their form may lose the activation meanwhile.
void PressKey(WPARAM key, HWND target = GetFocus()) {
    // The lParam values are a repeat count of 1 and, for the key up, the previous-state and
    // transition bits set as on a real release. The target defaults to the window that has the
    // focus at the time of the call. Pumping messages afterwards lets the form's key routing
    // finish before the caller checks the result.
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    ProcessMessagesFor(30);
}

std::wstring NameOf(HWND wnd) {
    // A window that is not a TFocusPanel gives "?", so a wrong focus still shows readably in the
    // failure message.
    auto *panel = dynamic_cast<TFocusPanel *>(TWinControl::FromHandle(wnd));
    return panel ? panel->Name : L"?";
}
} // namespace

// Tab order puts b first, then a, then the group's inner panel. The disabled, no-stop and hidden
// panels are passed over, and the group itself is no stop. Each focus change logs the exit of the
// old panel before the enter of the new one.
TEST(Focus, TabFollowsTabOrderAndSkipsWhatCannotTakeTheFocus) {
    std::vector<std::wstring> log;
    auto form = MakeForm();
    AddFocusPanel(form.get(), L"a", &log, 0);
    auto *disabled = AddFocusPanel(form.get(), L"disabled", &log, 30);
    disabled->SetEnabled(false);
    auto *group = MakeChild<TColorPanel>(form.get(), {150, 0, 300, 100}); // no tab stop itself
    auto *inner = AddFocusPanel(group, L"inner", &log, 10);
    auto *noStop = AddFocusPanel(form.get(), L"nostop", &log, 60);
    noStop->SetTabStop(false);
    auto *hidden = AddFocusPanel(form.get(), L"hidden", &log, 90);
    hidden->SetVisible(false);
    auto *b = AddFocusPanel(form.get(), L"b", &log, 120);
    b->SetTabOrder(0); // b first, then a

    form->Show();
    ASSERT_TRUE(WaitFor([&] { return GetFocus() == b->Handle(); })) << "the first tab stop has the focus";
    EXPECT_EQ(form->ActiveControl(), b);
    PressKey(VK_TAB);
    EXPECT_EQ(NameOf(GetFocus()), L"a");
    PressKey(VK_TAB);
    EXPECT_EQ(NameOf(GetFocus()), L"inner") << "into the group, past the disabled panel";
    PressKey(VK_TAB);
    EXPECT_EQ(NameOf(GetFocus()), L"b") << "past the hidden and the no-stop panels, round to the start";
    EXPECT_EQ(form->ActiveControl(), b);
    EXPECT_EQ(Screen()->ActiveControl(), b);

    // Going backwards from b wraps to the last stop, inner.
    form->SelectNext(b, false, true);
    EXPECT_EQ(NameOf(GetFocus()), L"inner");
    const std::vector<std::wstring> expected = {L"enter b",    L"exit b",  L"enter a", L"exit a",     L"enter inner",
                                                L"exit inner", L"enter b", L"exit b",  L"enter inner"};
    EXPECT_EQ(log, expected);
    // A disabled control cannot be made active, and trying raises.
    EXPECT_THROW(form->SetActiveControl(disabled), EInvalidOperation);
    // Removing the active control from its parent must clear it as both the form's and the
    // screen's active control.
    inner->SetParent(nullptr);
    EXPECT_NE(form->ActiveControl(), inner) << "a control that leaves is no longer active";
    EXPECT_NE(Screen()->ActiveControl(), inner);
}

// With KeyPreview the form's OnKeyDown sees each key before the focused control, and setting the
// key to 0 swallows it. So 'X' reaches only the form while 'Y' reaches both, and the control
// counts one key down. Enter pressed on a is offered round the form's controls as a dialog key and
// taken by the panel with TakesEnter. A character goes to the focused control's OnKeyPress.
TEST(Keyboard, DialogKeysGoToTheFormCharactersToTheControl) {
    std::vector<std::wstring> log;
    auto form = MakeForm();
    auto *a = AddFocusPanel(form.get(), L"a", &log, 0);
    auto *button = AddFocusPanel(form.get(), L"button", &log, 30);
    button->TakesEnter = true; // as a default button takes Enter
    std::wstring pressed;
    a->SetOnKeyPress([&](TObject *, wchar_t &key) { pressed += key; });
    std::vector<uint16_t> preview;
    form->SetKeyPreview(true);
    form->SetOnKeyDown([&](TObject *, uint16_t &key, TShiftState) {
        preview.push_back(key);
        if (key == 'X') key = 0; // taken by the form
    });
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return GetFocus() == a->Handle(); }));
    // Clearing drops the entries logged while the form was shown, so only the key's effect is left
    // to check.
    log.clear();
    PressKey(VK_RETURN, a->Handle());
    EXPECT_EQ(log, std::vector<std::wstring>{L"enter key button"}) << "Enter went round the form's controls";
    PostMessageW(a->Handle(), WM_CHAR, L'q', 1);
    ProcessMessagesFor(20);
    EXPECT_EQ(pressed, L"q");
    int keyDowns = 0;
    // The control's handler is set only after the Enter and character checks, so it counts X and Y
    // alone.
    a->SetOnKeyDown([&](TObject *, uint16_t &, TShiftState) { ++keyDowns; });
    PressKey('X', a->Handle());
    PressKey('Y', a->Handle());
    EXPECT_EQ(preview, (std::vector<uint16_t>{'X', 'Y'}));
    EXPECT_EQ(keyDowns, 1) << "the key the form took never reached the control";
}

// The click posted from OnShow runs inside the modal loop and sets mrOk, which ends the loop.
// During the run the owner is disabled and the modal level is 1. Afterwards the owner is enabled
// again, the form is hidden, the level is back to 0, each application event has fired once and
// fsModal is cleared.
TEST(ModalForm, ReturnsItsModalResultAndEnablesItsOwnerAgain) {
    auto owner = MakeForm();
    owner->Show();
    const HWND ownerWnd = owner->Handle();
    auto modal = MakeForm(250, 150);
    auto *button = MakeChild<TColorPanel>(modal.get(), {10, 10, 90, 40});
    button->SetOnClick([&](TObject *) { modal->SetModalResult(mrOk); });
    bool ownerEnabledDuring = true;
    int levelDuring = 0, begins = 0, ends = 0;
    auto *events = NewComponent<TApplicationEvents>(owner.get());
    events->SetOnModalBegin([&](TObject *) { ++begins; });
    events->SetOnModalEnd([&](TObject *) { ++ends; });
    modal->SetOnShow([&](TObject *) {
        ownerEnabledDuring = IsWindowEnabled(ownerWnd) != FALSE;
        levelDuring = Application()->ModalLevel();
        PostMessageW(button->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); // a click, as from the user
        PostMessageW(button->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    });
    EXPECT_EQ(modal->ShowModal(), mrOk);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_EQ(levelDuring, 1);
    EXPECT_TRUE(IsWindowEnabled(ownerWnd));
    EXPECT_FALSE(modal->Visible());
    EXPECT_FALSE(IsWindowVisible(modal->Handle()));
    EXPECT_EQ(Application()->ModalLevel(), 0);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(modal->FormState().Contains(TFormStateItem::fsModal));

    // The close button asks the close query; a refusal keeps the form running.
    int queries = 0;
    // The WM_CLOSE posted on show asks the close query. The first query refuses and posts another
    // WM_CLOSE, and the second allows it, so the form closes, ShowModal returns mrCancel, and the
    // query has run twice.
    modal->SetOnShow([&](TObject *) { PostMessageW(modal->Handle(), WM_CLOSE, 0, 0); });
    modal->SetOnCloseQuery([&](TObject *, bool &canClose) {
        canClose = ++queries > 1;
        if (!canClose) PostMessageW(modal->Handle(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(modal->ShowModal(), mrCancel);
    EXPECT_EQ(queries, 2);
    EXPECT_TRUE(IsWindowEnabled(ownerWnd));

    // ShowModal on a form that is already visible raises.
    modal->Show();
    EXPECT_THROW(modal->ShowModal(), EInvalidOperation);
}

// Setting mrOk on show makes the loop ask the close query, which raises. The raise leaves
// ShowModal, yet the owner is enabled again, the modal level is 0 and fsModal is cleared.
TEST(ModalForm, AFailureInsideTheModalLoopStillEndsTheRun) {
    auto owner = MakeForm();
    owner->Show();
    auto modal = MakeForm(200, 120);
    modal->SetOnShow([&](TObject *) { modal->SetModalResult(mrOk); });
    modal->SetOnCloseQuery([](TObject *, bool &) { throw EInvalidOperation(L"query failed"); });
    EXPECT_THROW(modal->ShowModal(), EInvalidOperation);
    EXPECT_TRUE(IsWindowEnabled(owner->Handle()));
    EXPECT_EQ(Application()->ModalLevel(), 0);
    EXPECT_FALSE(modal->FormState().Contains(TFormStateItem::fsModal));
}

// Running out of memory while the other windows are listed reaches the caller of ShowModal
// (not a callback of the system, which would end the process), and disables nothing.
TEST(ModalForm, RunningOutOfMemoryWhileListingTheWindowsRaisesFromShowModal) {
    auto owner = MakeForm();
    owner->Show();
    auto modal = MakeForm(200, 120);
    // The form's window is made before ShowModal starts.
    modal->HandleNeeded();
    // The optional holds the armed failure: emplacing it in OnModalBegin arms it for the next
    // allocation on this thread, and reset disarms it.
    std::optional<test_alloc::TFailNextAllocation> failure;
    auto events = New<TApplicationEvents>(nullptr);
    events->SetOnModalBegin([&](TObject *) { failure.emplace(); }); // the next step lists the windows
    EXPECT_THROW(modal->ShowModal(), std::bad_alloc);
    // Fired shows that the bad_alloc came from the armed failure.
    ASSERT_TRUE(failure && failure->Fired());
    failure.reset();
    EXPECT_TRUE(IsWindowEnabled(owner->Handle()));
    EXPECT_EQ(Application()->ModalLevel(), 0);
    EXPECT_FALSE(modal->FormState().Contains(TFormStateItem::fsModal));
}

// Each case sets what the close query answers and which action OnClose picks. A refusal or caNone
// keeps the form shown, caHide hides it, and caMinimize keeps it visible but minimized.
TEST(Forms, CloseAsksTheQueryAndFollowsTheAction) {
    struct Case {
        bool CanClose;
        TCloseAction Action;
        bool VisibleAfter;
        TWindowState StateAfter;
    };
    const Case cases[] = {
        {false, TCloseAction::caHide, true, TWindowState::wsNormal},
        {true, TCloseAction::caNone, true, TWindowState::wsNormal},
        {true, TCloseAction::caHide, false, TWindowState::wsNormal},
        {true, TCloseAction::caMinimize, true, TWindowState::wsMinimized},
    };
    // A fresh form per case keeps one case's handlers and state out of the next.
    for (const Case &c : cases) {
        auto form = MakeForm();
        form->SetOnCloseQuery([&](TObject *, bool &canClose) { canClose = c.CanClose; });
        form->SetOnClose([&](TObject *, TCloseAction &action) { action = c.Action; });
        form->Show();
        form->Close();
        EXPECT_EQ(form->Visible(), c.VisibleAfter);
        EXPECT_EQ(IsWindowVisible(form->Handle()) != FALSE, c.VisibleAfter);
        EXPECT_EQ(form->WindowState(), c.StateAfter);
    }
}

// A form refused by its own constructor: no BeforeDestruction runs, only the destructors.
class TRefusingForm : public TForm {
public:
    // Made keeps the refused object's address only to compare it with the screen's list; the
    // object no longer exists once the constructor has raised.
    static inline const void *Made = nullptr;
    explicit TRefusingForm(TComponent *owner) : TForm(owner) {
        Made = this;
        throw EInvalidCast();
    }
};

TEST(Forms, AFormItsConstructorRefusesIsNotLeftOnTheScreen) {
    auto shown = MakeForm();
    shown->Show();
    const int32_t before = Screen()->FormCount();
    EXPECT_THROW(New<TRefusingForm>(nullptr), EInvalidCast);
    ASSERT_NE(TRefusingForm::Made, nullptr);
    // After the constructor raises, the screen's form count is what it was before, and no listed
    // form has the refused address.
    EXPECT_EQ(Screen()->FormCount(), before);
    for (int32_t i = 0; i < Screen()->FormCount(); ++i) EXPECT_NE(Screen()->Forms(i), TRefusingForm::Made);
    // The idle pass walks the visible forms' controls: it must meet only live ones.
    Application()->Idle();
}

// bsDialog gives a caption without a sizing frame or minimize box and with the modal dialog frame.
// fsStayOnTop makes the window topmost, and the client size is set exactly as asked.
TEST(Forms, BorderStyleIconsAndStayOnTopShapeTheWindow) {
    auto form = MakeForm();
    form->SetBorderStyle(TFormBorderStyle::bsDialog);
    form->SetFormStyle(TFormStyle::fsStayOnTop);
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    form->Show();
    const HWND wnd = form->Handle();
    const auto style = static_cast<DWORD>(GetWindowLongW(wnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(wnd, GWL_EXSTYLE));
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MINIMIZEBOX) << "a dialog has no minimize box";
    EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
    EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
    RECT client;
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);

    // Changing the border style recreates the window, so the handle changes, and the new window
    // comes up visible with a sizing frame; maximizing then zooms it.
    form->SetBorderStyle(TFormBorderStyle::bsSizeable); // a new window with the new frame
    EXPECT_NE(form->Handle(), wnd);
    EXPECT_TRUE(GetWindowLongW(form->Handle(), GWL_STYLE) & WS_THICKFRAME);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    form->SetWindowState(TWindowState::wsMaximized);
    EXPECT_TRUE(IsZoomed(form->Handle()));
}

namespace {
// Replaces the screen's monitor list while the object lives and removes the provider when it is
// destroyed. The default set has a 1000 x 800 monitor at 96 ppi whose work area is 40 pixels short
// at the bottom. To its right is a primary 1600 x 1200 monitor at 144 ppi whose work area starts
// 40 pixels down.
class TFakeMonitors {
public:
    explicit TFakeMonitors(
        std::vector<TMonitorInfo> monitors = {
            {reinterpret_cast<HMONITOR>(1), {0, 0, 1000, 800}, {0, 0, 1000, 760}, 96, false},
            {reinterpret_cast<HMONITOR>(2), {1000, 0, 2600, 1200}, {1000, 40, 2600, 1200}, 144, true},
        }) {
        // The lambda keeps its own copy of the list, so the provider does not depend on the
        // constructor's argument.
        Screen()->SetMonitorProvider([monitors] { return monitors; });
    }
    ~TFakeMonitors() { Screen()->SetMonitorProvider(nullptr); }
};
} // namespace

TEST(Screen, MonitorsComeFromTheProvider) {
    TFakeMonitors monitors;
    ASSERT_EQ(Screen()->MonitorCount(), 2);
    EXPECT_EQ(Screen()->PrimaryMonitor()->MonitorNum(), 1);
    EXPECT_EQ(Screen()->PrimaryMonitor()->PixelsPerInch(), 144);
    struct Case {
        POINT Point;
        TMonitorDefaultTo Fallback;
        int Expected; // monitor number, -1 for none
    };
    // (500, 900) lies below the first monitor and left of the second, 100 pixels from the first
    // against 500 from the second. So mdNearest picks the first, mdNull gives none and mdPrimary
    // gives the second. (-50, 100) is nearest the first.
    const Case cases[] = {
        {{10, 10}, TMonitorDefaultTo::mdNearest, 0},   {{1500, 1000}, TMonitorDefaultTo::mdNearest, 1},
        {{500, 900}, TMonitorDefaultTo::mdNearest, 0}, {{500, 900}, TMonitorDefaultTo::mdNull, -1},
        {{500, 900}, TMonitorDefaultTo::mdPrimary, 1}, {{-50, 100}, TMonitorDefaultTo::mdNearest, 0},
    };
    for (const Case &c : cases) {
        TMonitor *found = Screen()->MonitorFromPoint(c.Point, c.Fallback);
        EXPECT_EQ(found ? found->MonitorNum() : -1, c.Expected) << c.Point.x << "," << c.Point.y;
    }
    // The rectangle covers 100 pixels of the first monitor's width and 200 of the second's.
    EXPECT_EQ(Screen()->MonitorFromRect({900, 10, 1200, 100})->MonitorNum(), 1) << "the larger share wins";
    // The desktop is the union of both monitors and reaches x 2600 and y 1200; the work area is
    // the primary's, whose top is 40.
    const RECT desktop = Screen()->DesktopRect();
    EXPECT_EQ(desktop.right, 2600);
    EXPECT_EQ(desktop.bottom, 1200);
    EXPECT_EQ(Screen()->WorkAreaRect().top, 40);
}

// The real monitors are listed first. A refresh with the next allocation failing raises bad_alloc,
// and a refresh after that lists the monitors again.
TEST(Screen, RunningOutOfMemoryWhileListingTheMonitorsRaisesAfterTheListing) {
    Screen()->RefreshMonitors();
    ASSERT_GT(Screen()->MonitorCount(), 0);
    auto refresh = [] {
        test_alloc::TFailNextAllocation failure;
        Screen()->RefreshMonitors();
    };
    EXPECT_THROW(refresh(), std::bad_alloc);
    Screen()->RefreshMonitors();
    EXPECT_GT(Screen()->MonitorCount(), 0);
}

// The test forms are not scaled, so they stay 200 x 100 on the 144 ppi monitor. The primary's 1600
// x 1160 work area at (1000, 40) gives (1700, 570). The main form lies on the first monitor, whose
// 1000 x 760 work area gives (400, 330). The 2600 x 1200 desktop gives (1200, 550), and the main
// form's centre (300, 250) gives (200, 200). poDesigned keeps the set (7, 9).
TEST(Screen, FormPositionsCentreOnTheirArea) {
    TFakeMonitors monitors;
    auto main = MakeForm(400, 300);
    main->SetBounds(100, 100, 400, 300);
    Application()->SetMainForm(main.get());
    main->Show();
    struct Case {
        TPosition Position;
        TDefaultMonitor Monitor;
        POINT Expected;
    };
    const Case cases[] = {
        {TPosition::poScreenCenter, TDefaultMonitor::dmPrimary, {1000 + (1600 - 200) / 2, 40 + (1160 - 100) / 2}},
        {TPosition::poScreenCenter, TDefaultMonitor::dmMainForm, {400, 330}},
        {TPosition::poDesktopCenter, TDefaultMonitor::dmActiveForm, {1200, 550}},
        {TPosition::poMainFormCenter, TDefaultMonitor::dmActiveForm, {200, 200}},
        {TPosition::poDesigned, TDefaultMonitor::dmActiveForm, {7, 9}},
    };
    for (const Case &c : cases) {
        auto form = MakeForm(200, 100);
        form->SetBounds(7, 9, 200, 100);
        form->SetPosition(c.Position);
        form->SetDefaultMonitor(c.Monitor);
        form->SetScaled(false);
        form->Show();
        EXPECT_EQ(form->Left(), c.Expected.x) << static_cast<int>(c.Position);
        EXPECT_EQ(form->Top(), c.Expected.y) << static_cast<int>(c.Position);
    }
    // The main form is cleared before the test's forms are destroyed.
    Application()->SetMainForm(nullptr);
}

// A form that shows on a monitor of 200 % is placed at the size it shows at, wholly on the
// monitor's work area (the test display's 1280 x 1024, above a taskbar): scaling grows a form
// from its corner, and one centred at its unscaled size would hang off the screen. A form too
// tall for the work area keeps its caption on it, and a dialog centred on a main form that
// stands partly off the screen stays on it.
TEST(Screen, CentredFormsArePlacedAtTheSizeTheyShowAtAndKeptOnTheWorkArea) {
    // One 1280 x 1024 monitor at 192 ppi whose work area is 984 tall; the main form, placed at
    // (1000, 850), runs past the work area's right and bottom edges.
    TFakeMonitors monitors({{reinterpret_cast<HMONITOR>(1), {0, 0, 1280, 1024}, {0, 0, 1280, 984}, 192, true}});
    const RECT area{0, 0, 1280, 984};
    auto main = MakeForm(400, 300);
    main->SetScaled(false);
    main->SetBounds(1000, 850, 400, 300);
    Application()->SetMainForm(main.get());
    main->Show();
    struct Case {
        const char *What;
        TPosition Position;
        int32_t ClientWidth, ClientHeight;
        bool Fits;
    };
    const Case cases[] = {
        {"a form of 400 x 300", TPosition::poScreenCenter, 400, 300, true},
        {"a dialog on the main form", TPosition::poMainFormCenter, 300, 200, true},
        {"a form taller than the work area", TPosition::poScreenCenter, 600, 480, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        auto form = MakeForm();
        form->SetPosition(c.Position);
        form->SetDefaultMonitor(TDefaultMonitor::dmPrimary);
        form->SetClientWidth(c.ClientWidth);
        form->SetClientHeight(c.ClientHeight);
        form->Show();
        ASSERT_EQ(form->CurrentPPI(), 192);
        // At 192 ppi the client doubles, so a request for 400 x 300 shows as 800 x 600.
        EXPECT_EQ(form->ClientWidth(), 2 * c.ClientWidth);
        EXPECT_EQ(form->ClientHeight(), 2 * c.ClientHeight);
        const RECT bounds = form->BoundsRect();
        // The third case's client doubles to 1200 x 960, which with its frame does not fit the
        // work area's height. Its top is then pinned to the work area's top, so the caption stays
        // on the screen, while it still fits across.
        if (!c.Fits) {
            EXPECT_EQ(bounds.top, area.top);
            EXPECT_TRUE(bounds.left >= area.left && bounds.right <= area.right);
            continue;
        }
        EXPECT_TRUE(bounds.left >= area.left && bounds.top >= area.top && bounds.right <= area.right &&
                    bounds.bottom <= area.bottom)
            << bounds.left << "," << bounds.top << "," << bounds.right << "," << bounds.bottom;
        if (c.Position == TPosition::poScreenCenter) {
            // A screen-centred form is centred at its scaled outer size, so its left is half of
            // what that size leaves of the 1280 pixels.
            EXPECT_EQ(bounds.left, (area.right - form->Width()) / 2);
            EXPECT_EQ(bounds.top, (area.bottom - form->Height()) / 2);
        }
    }
    Application()->SetMainForm(nullptr);
}

// Each form's window procedure is wrapped to record WM_USER + 101 and then pass the message on to
// the previous procedure. Loading a language file from a stream sends that message first to the
// main form, then to every form of the screen, the main form among them, so at least three are
// recorded.
TEST(Forms, LanguageChangeTellsEveryFormAndTheMainFormFirst) {
    auto main = MakeForm();
    auto other = MakeForm();
    Application()->SetMainForm(main.get());
    std::vector<TCustomForm *> told;
    for (TCustomForm *form : {main.get(), other.get()}) {
        TWndMethod previous = form->WindowProc();
        form->SetWindowProc([&told, form, previous](TMessage &message) {
            if (message.Msg == WM_USER + 101) told.push_back(form);
            previous(message);
        });
    }
    auto stream = New<TMemoryStream>();
    const std::string ini = "[File]\r\nName=Test\r\n";
    stream->WriteBuffer(ini.data(), static_cast<int64_t>(ini.size()));
    stream->SetPosition(0);
    LangFile()->LoadFromStream(stream.get());
    // The main form is cleared before the checks, so a failing ASSERT still leaves none set.
    Application()->SetMainForm(nullptr);
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told.front(), main.get());
    EXPECT_NE(std::find(told.begin() + 1, told.end(), other.get()), told.end());
    EXPECT_NE(std::find(told.begin() + 1, told.end(), main.get()), told.end())
        << "the main form is a form of the screen too";
}

// Doubling the DPI of an unscaled form doubles the panel's bounds (left 10 to 20, width 100 to
// 200), its margins (4 to 8), its minimum width (40 to 80) and a font set on the control itself
// (height -12 to -24). A child that uses its parent's font keeps ParentFont. The form grows by its
// client width, and its Left is expected to stay at 40.
TEST(Scaling, ScaleForPPIScalesBoundsMarginsConstraintsAndOwnFonts) {
    auto form = MakeForm(400, 300);
    form->SetScaled(false);
    const int32_t start = form->CurrentPPI();
    auto *panel = MakeChild<TColorPanel>(form.get(), {10, 20, 110, 70});
    panel->Margins()->SetMargins(4, 4, 4, 4);
    panel->Constraints()->SetMinWidth(40);
    auto *ownFont = MakeChild<TProbeGraphic>(panel, {2, 2, 22, 12});
    ownFont->Font()->SetHeight(-12);
    auto *inherited = MakeChild<TProbeGraphic>(panel, {30, 2, 50, 12});
    const int clientWidth = form->ClientWidth();
    form->ScaleForPPI(start * 2);
    EXPECT_EQ(form->CurrentPPI(), start * 2);
    EXPECT_EQ(panel->CurrentPPI(), start * 2);
    EXPECT_EQ(obGetCurrentDpi(ownFont), start * 2) << "a control's DPI for the library";
    EXPECT_EQ(panel->BoundsRect().left, 20);
    EXPECT_EQ(panel->Width(), 200);
    EXPECT_EQ(panel->Margins()->Left(), 8);
    EXPECT_EQ(panel->Constraints()->MinWidth(), 80);
    EXPECT_EQ(ownFont->Font()->Height(), -24);
    EXPECT_TRUE(inherited->ParentFont());
    EXPECT_EQ(form->ClientWidth(), clientWidth * 2) << "a form grows by its client area";
    EXPECT_EQ(form->Left(), 40) << "and keeps its place";
}

// The panel fills the client area and is anchored on all sides, and the 100 x 40 child sits 10
// pixels from the panel's right and bottom edges. After doubling, each edge may be off by 1 for
// rounding.
TEST(Scaling, AnchoredChildrenScaleOnceWhenTheFormGrows) {
    // Doubling the DPI must double every edge of a child, whichever sides it is anchored to.
    struct TCase {
        const char *Name;
        TAnchors Anchors;
    };
    const TCase cases[] = {
        {"right", TAnchors{TAnchorKind::akRight, TAnchorKind::akTop}},
        {"right and bottom", TAnchors{TAnchorKind::akRight, TAnchorKind::akBottom}},
        {"left and right", TAnchors{TAnchorKind::akLeft, TAnchorKind::akRight, TAnchorKind::akTop}},
        {"all four", TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom}},
        {"none (centred)", TAnchors{}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto form = MakeForm(400, 300);
        form->SetScaled(false);
        const int32_t start = form->CurrentPPI();
        const int32_t w = form->ClientWidth(), h = form->ClientHeight();
        auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, w, h});
        auto *child = MakeChild<TColorPanel>(panel, {w - 110, h - 50, w - 10, h - 10}); // 10 pixels from the far edges
        child->SetAnchors(c.Anchors);
        panel->SetAnchors(
            TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom});
        form->ScaleForPPI(start * 2);
        // Pumping messages lets queued messages run before the bounds are read.
        ProcessMessagesFor(10);
        ASSERT_EQ(form->ClientWidth(), 2 * w);
        EXPECT_NEAR(panel->Width(), 2 * w, 1);
        EXPECT_NEAR(child->BoundsRect().left, 2 * (w - 110), 1);
        EXPECT_NEAR(child->BoundsRect().right, 2 * (w - 10), 1);
        EXPECT_NEAR(child->BoundsRect().top, 2 * (h - 50), 1);
        EXPECT_NEAR(child->BoundsRect().bottom, 2 * (h - 10), 1);
        // And the anchors still hold afterwards: the form grows by 100, the right edge follows.
        const RECT before = child->BoundsRect();
        // Widening the client by 100 must move a right-anchored child's right edge by the same
        // 100; children without akRight are not checked here.
        form->SetClientWidth(2 * w + 100);
        ProcessMessagesFor(10);
        if (c.Anchors.Contains(TAnchorKind::akRight)) { EXPECT_EQ(child->BoundsRect().right, before.right + 100); }
    }
}
