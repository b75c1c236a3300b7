// The one window procedure on real windows: binding before the first message, the
// per-thread handle map, hooks that survive a new window, system-class windows hooked into
// the same dispatch, failures routed to the application, and controls freed by their own
// messages.
#include "ControlTestSupport.h"

#include "Boundary.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace test_controls;

namespace {
// The window messages among what a control saw (control messages left out).
std::vector<UINT> WindowMessages(const std::vector<UINT> &seen) {
    // Control messages are numbered from CM_BASE up, so keeping only lower numbers leaves the
    // system messages whose order the creation tests check.
    std::vector<UINT> result;
    for (UINT msg : seen)
        if (msg < CM_BASE) result.push_back(msg);
    return result;
}

// Records every message its own WndProc sees, from the first one on.
class TRecordingPanel : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Filled from inside WndProc, so it also holds the messages that arrive while the window is
    // still being created.
    std::vector<UINT> Seen;

protected:
    void WndProc(TMessage &message) override {
        Seen.push_back(message.Msg);
        TCustomControl::WndProc(message);
    }
};

class TRecordingForm : public TForm {
public:
    using TForm::TForm;
    std::vector<UINT> Seen;

protected:
    void WndProc(TMessage &message) override {
        Seen.push_back(message.Msg);
        TForm::WndProc(message);
    }
};

// A system edit control, hooked into the controls' dispatch.
class TEditProbe : public TWinControl {
public:
    explicit TEditProbe(TComponent *owner) : TWinControl(owner) { SetTabStop(true); }
    std::vector<UINT> Seen;
    std::wstring Typed;

protected:
    // CreateSubClass makes the window an instance of the system EDIT class while its messages
    // still pass through this object's WndProc. ES_AUTOHSCROLL is added on top of the control's
    // usual styles.
    void CreateParams(TCreateParams &params) override {
        TWinControl::CreateParams(params);
        CreateSubClass(params, L"EDIT");
        params.Style |= ES_AUTOHSCROLL;
    }
    void WndProc(TMessage &message) override {
        Seen.push_back(message.Msg);
        TWinControl::WndProc(message);
    }
    // Appends each character the control's key handling sees, so the test can tell that handling
    // ran in addition to the edit's own typing.
    void KeyPress(wchar_t &key) override { Typed += key; }
};

// Returns list.size() for a message that never came, so EXPECT_LT(IndexOf(...), size) means the
// message arrived.
size_t IndexOf(const std::vector<UINT> &list, UINT msg) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), msg) - list.begin());
}

// Routes the boundary's failures to the application and records what HandleException gets.
class TRecordedErrors {
public:
    // Each exception the application is handed is stored as its message text; the tests count
    // these to see which failures reached it.
    TRecordedErrors() {
        Application()->Initialize();
        Application()->SetOnException(
            [this](TObject *, const std::exception_ptr &error) { Messages.push_back(obExceptionMessage(error)); });
    }
    // Both handlers are cleared because the stored lambda captures this; a later exception would
    // otherwise reach a destroyed object.
    ~TRecordedErrors() {
        Application()->SetOnException(nullptr);
        obSetExceptionHandler(nullptr);
    }
    std::vector<std::wstring> Messages;
};
} // namespace

TEST(ControlWindow, ObjectIsBoundBeforeTheWindowsFirstMessage) {
    auto form = New<TRecordingForm>(nullptr);
    form->SetBounds(50, 50, 300, 200);
    // HandleNeeded creates the window at once, so Seen holds its whole creation sequence.
    form->HandleNeeded();
    const auto formSeen = WindowMessages(form->Seen);
    ASSERT_LT(IndexOf(formSeen, WM_NCCREATE), formSeen.size());
    EXPECT_LT(IndexOf(formSeen, WM_NCCREATE), IndexOf(formSeen, WM_NCCALCSIZE));
    EXPECT_LT(IndexOf(formSeen, WM_NCCALCSIZE), IndexOf(formSeen, WM_CREATE));
    EXPECT_LT(IndexOf(formSeen, WM_CREATE), formSeen.size());
    // Every message before WM_NCCREATE must be WM_GETMINMAXINFO.
    for (size_t i = 0; i < IndexOf(formSeen, WM_NCCREATE); ++i)
        EXPECT_EQ(formSeen[i], static_cast<UINT>(WM_GETMINMAXINFO)) << "only the size query comes first";

    // The form already has a window, so the child's window is created as it is added, and its
    // first system message must be WM_NCCREATE.
    auto *panel = MakeChild<TRecordingPanel>(form.get());
    ASSERT_TRUE(panel->HandleAllocated()) << "a visible child gets its window with its parent's";
    const auto seen = WindowMessages(panel->Seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), static_cast<UINT>(WM_NCCREATE));
    EXPECT_LT(IndexOf(seen, WM_NCCALCSIZE), IndexOf(seen, WM_CREATE));
    EXPECT_LT(IndexOf(seen, WM_CREATE), seen.size());
}

TEST(ControlWindow, HandleMapIsPerThreadLeavesUserDataAloneAndForgetsDestroyedWindows) {
    auto form = MakeForm();
    auto *panel = MakeChild<TRecordingPanel>(form.get());
    const HWND wnd = panel->Handle();
    EXPECT_EQ(TWinControl::FromHandle(wnd), panel);
    EXPECT_EQ(TWinControl::FindControl(wnd), panel);
    // A zero user-data slot shows the handle map does not keep the object there.
    EXPECT_EQ(GetWindowLongPtrW(wnd, GWLP_USERDATA), 0) << "the user data slot is left to others";
    // With a foreign value in the slot, the next message must still reach the panel's WndProc
    // first, at index 0 after the clear.
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0x1234);
    panel->Seen.clear();
    SendMessageW(wnd, WM_USER + 7, 0, 0);
    EXPECT_EQ(IndexOf(panel->Seen, WM_USER + 7), 0u) << "someone else's user data does not break the dispatch";

    TWinControl *seenByOtherThread = panel;
    // FromHandle on a second thread finds nothing, since each thread has its own map.
    std::thread([&] { seenByOtherThread = TWinControl::FromHandle(wnd); }).join();
    EXPECT_EQ(seenByOtherThread, nullptr);

    // Leaving the parent destroys the window, and its map entry goes with it.
    panel->SetParent(nullptr); // its window goes with the parent it leaves
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_FALSE(panel->HandleAllocated());
    EXPECT_EQ(TWinControl::FromHandle(wnd), nullptr);
}

TEST(ControlWindow, HooksAndCaptionSurviveANewWindow) {
    auto form = MakeForm();
    auto *panel = MakeChild<TRecordingPanel>(form.get());
    panel->SetCaption(L"kept");
    int hooked = 0;
    TWndMethod previous = panel->WindowProc();
    // The previous method is captured by value, so the hook passes each message on down the chain
    // it replaced and counts only WM_USER + 9.
    panel->SetWindowProc([&, previous](TMessage &message) {
        if (message.Msg == WM_USER + 9) ++hooked;
        previous(message);
    });
    const HWND first = panel->Handle();
    SendMessageW(first, WM_USER + 9, 0, 0);
    // RecreateWnd destroys the first window and makes a new one. A count of 2 shows the replaced
    // WindowProc was kept, and the caption was written back onto the new window.
    panel->RecreateWnd();
    const HWND second = panel->Handle();
    EXPECT_NE(first, second);
    EXPECT_FALSE(IsWindow(first));
    SendMessageW(second, WM_USER + 9, 0, 0);
    EXPECT_EQ(hooked, 2);
    EXPECT_EQ(panel->Caption(), L"kept");
    wchar_t text[16] = {};
    GetWindowTextW(second, text, 16);
    EXPECT_STREQ(text, L"kept");
}

TEST(ControlWindow, SubclassedEditGetsItsOwnMessagesThroughTheSameDispatch) {
    auto form = MakeForm();
    form->Show();
    auto *edit = MakeChild<TEditProbe>(form.get(), {10, 10, 200, 34});
    const HWND wnd = edit->Handle();
    wchar_t className[32] = {};
    GetClassNameW(wnd, className, 32);
    EXPECT_EQ(lstrcmpiW(className, L"Edit"), 0);
    const auto seen = WindowMessages(edit->Seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), static_cast<UINT>(WM_NCCREATE)) << "hooked before its first message";
    EXPECT_LT(IndexOf(seen, WM_CREATE), seen.size());

    // lParam 1 is a repeat count of one; each WM_CHAR runs the control's key events and is then
    // typed by the edit itself.
    for (wchar_t c : std::wstring(L"abc")) SendMessageW(wnd, WM_CHAR, c, 1);
    EXPECT_EQ(edit->Typed, L"abc") << "our key events ran";
    EXPECT_EQ(edit->Text(), L"abc") << "and the edit control typed the characters itself";
    edit->SetText(L"replaced");
    wchar_t text[32] = {};
    GetWindowTextW(wnd, text, 32);
    EXPECT_STREQ(text, L"replaced");
    // "replaced" is 8 characters, so the window's own length matches what SetText wrote.
    EXPECT_EQ(SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0), 8);

    form.reset(); // destroying the edit's window unhooks it
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(TWinControl::FromHandle(wnd), nullptr);
}

TEST(ControlWindow, ForeignWindowHookSeesMessagesFirstAndGoesAway) {
    const HWND wnd = CreateWindowExW(0, L"STATIC", L"foreign", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(wnd);
    std::vector<UINT> seen;
    {
        // The hook sees each message first. Returning true with Result set answers it without the
        // static control, while false passes it on, as happens with WM_SETTEXT.
        TWindowHook hook(wnd, [&](TMessage &message) {
            seen.push_back(message.Msg);
            if (message.Msg != WM_USER + 3) return false;
            message.Result = 42;
            return true;
        });
        EXPECT_EQ(SendMessageW(wnd, WM_USER + 3, 0, 0), 42);
        SetWindowTextW(wnd, L"changed"); // passed on to the static control
        wchar_t text[16] = {};
        GetWindowTextW(wnd, text, 16);
        EXPECT_STREQ(text, L"changed");
        EXPECT_NE(IndexOf(seen, WM_SETTEXT), seen.size());
    }
    // Once the hook object is gone, messages reach only the static's own procedure, so nothing is
    // recorded.
    seen.clear();
    SendMessageW(wnd, WM_USER + 3, 0, 0);
    EXPECT_TRUE(seen.empty()) << "the hook left with its object";
    // The window was created directly, so no object destroys it for the test.
    DestroyWindow(wnd);
}

TEST(ControlWindow, ExceptionInAClickHandlerReachesHandleExceptionAndTheProgramGoesOn) {
    TRecordedErrors errors;
    auto form = MakeForm();
    form->Show();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 100, 100});
    int clicks = 0;
    // Only the first click throws. The second click proves the dispatch survived: clicks reaches 2
    // and there is still one recorded message.
    panel->SetOnClick([&](TObject *) {
        if (++clicks == 1) throw EInvalidOperation(L"handler failed");
    });
    const HWND wnd = panel->Handle();
    SendMouse(wnd, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 10, 10);
    ASSERT_EQ(errors.Messages.size(), 1u);
    EXPECT_EQ(errors.Messages[0], L"handler failed");
    SendMouse(wnd, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(errors.Messages.size(), 1u);
    EXPECT_TRUE(IsWindow(wnd));

    auto *abort = MakeChild<TColorPanel>(form.get(), {0, 100, 100, 200});
    // EAbort reaches no OnException handler, so the count stays at 1.
    abort->SetOnClick([](TObject *) { throw EAbort(); });
    SendMouse(abort->Handle(), WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    SendMouse(abort->Handle(), WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(errors.Messages.size(), 1u) << "an abort is silent";
}

namespace {
// A global, since the object that would set it may already be freed; the test that uses it resets
// it first.
bool gTouchedAfterFree = false;

// Frees itself in its click; anything that reaches it after that is a fault.
class TSelfFreeingPanel : public TColorPanel {
public:
    using TColorPanel::TColorPanel;

protected:
    // Click frees the control while its WM_LBUTTONUP is still being handled; MouseUp setting the
    // flag would mean code ran on the freed object.
    void Click() override { FreeObject(this); }
    void MouseUp(TMouseButton, TShiftState, int, int) override { gTouchedAfterFree = true; }
};

class TSelfFreeingGraphic : public TProbeGraphic {
public:
    using TProbeGraphic::TProbeGraphic;

protected:
    void Click() override { FreeObject(this); }
    void MouseUp(TMouseButton, TShiftState, int, int) override { gTouchedAfterFree = true; }
};
} // namespace

TEST(ControlWindow, ControlFreedInItsOwnClickHandlerIsNeverTouchedAgain) {
    auto form = MakeForm();
    form->Show();
    gTouchedAfterFree = false;
    auto *panel = MakeChild<TSelfFreeingPanel>(form.get(), {0, 0, 100, 100});
    // The token expires when the object is freed, so it can be checked without touching the
    // object.
    auto alive = panel->AliveToken();
    const HWND wnd = panel->Handle();
    SendMouse(wnd, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 10, 10);
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_EQ(TWinControl::FromHandle(wnd), nullptr);
    // The freed panel has also left its parent's control list.
    EXPECT_EQ(form->ControlCount(), 0);

    auto *graphic = MakeChild<TSelfFreeingGraphic>(form.get(), {10, 10, 60, 60});
    alive = graphic->AliveToken();
    // The graphic has no window, so the press goes to the form's window at 20,20, inside the
    // graphic's 10..60 box.
    SendMouse(form->Handle(), WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    SendMouse(form->Handle(), WM_LBUTTONUP, 20, 20);
    EXPECT_TRUE(alive.expired());
    EXPECT_EQ(GetCapture(), nullptr) << "the capture went with the control";
    EXPECT_FALSE(gTouchedAfterFree);

    // Clicks at 20,20 now land on the form itself, since the graphic is gone.
    int formClicks = 0; // the parent goes on working
    form->SetOnClick([&](TObject *) { ++formClicks; });
    SendMouse(form->Handle(), WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    SendMouse(form->Handle(), WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(formClicks, 1);
}

TEST(ControlWindow, FormFreedByItsOwnCloseGoesAfterItsMessages) {
    TForm *form = NewComponent<TForm>(Application());
    form->SetBounds(60, 60, 200, 150);
    form->SetOnClose([](TObject *, TCloseAction &action) { action = TCloseAction::caFree; });
    form->Show();
    auto alive = form->AliveToken();
    const HWND wnd = form->Handle();
    SendMessageW(wnd, WM_CLOSE, 0, 0);
    // Still alive right after SendMessageW returns, so the form is freed later, not inside its
    // WM_CLOSE handling; WaitFor then waits for the token to expire.
    EXPECT_FALSE(alive.expired()) << "released, not freed inside its own message";
    EXPECT_TRUE(WaitFor([&] { return alive.expired(); }));
    EXPECT_FALSE(IsWindow(wnd));
}

TEST(GraphicChild, ReceivesTheMouseAndKeepsItWhileCaptured) {
    auto form = MakeForm();
    form->Show();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 300, 200});
    auto *graphic = MakeChild<TProbeGraphic>(panel, {20, 20, 80, 60});
    int clicks = 0;
    graphic->SetOnClick([&](TObject *) { ++clicks; });
    const HWND wnd = panel->Handle();

    SendMouse(wnd, WM_MOUSEMOVE, 150, 150);
    EXPECT_TRUE(graphic->Events.empty()) << "not over the graphic control";
    // The press at 30,25 lands at 10,5 in the graphic, which sits at 20,20; the panel's window
    // takes the capture on its behalf.
    SendMouse(wnd, WM_LBUTTONDOWN, 30, 25, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), wnd) << "the parent's window holds the capture for it";
    EXPECT_TRUE(graphic->MouseCapture());
    // While captured, the move and release at 200,150 still reach the graphic, as 180,130. That is
    // outside its 60 x 40 size, so no click follows.
    SendMouse(wnd, WM_MOUSEMOVE, 200, 150, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 200, 150);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(clicks, 0) << "released outside: no click";
    const std::vector<std::wstring> expected = {L"down 10,5", L"move 180,130", L"up 180,130"};
    EXPECT_EQ(graphic->Events, expected);

    SendMouse(wnd, WM_LBUTTONDOWN, 30, 25, MK_LBUTTON);
    // Released at 11,6, inside the graphic, so this press and release make one click.
    SendMouse(wnd, WM_LBUTTONUP, 31, 26);
    EXPECT_EQ(clicks, 1);

    graphic->SetEnabled(false);
    graphic->Events.clear();
    SendMouse(wnd, WM_LBUTTONDOWN, 30, 25, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 30, 25);
    EXPECT_TRUE(graphic->Events.empty()) << "a disabled graphic control gets no mouse";
}

TEST(Painting, PrintClientPaintsTheControlItsGraphicAndWindowedChildren) {
    auto form = MakeForm();
    form->Show();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 120, 80});
    panel->SetColor(clRed);
    auto *graphic = MakeChild<TProbeGraphic>(panel, {10, 10, 40, 40});
    graphic->SetColor(clBlue);
    auto *inner = MakeChild<TColorPanel>(panel, {60, 20, 100, 70});
    inner->SetColor(clLime);
    // The graphic covers 10..39 on both axes, so 40,40 falls back to the panel's red. The inner
    // panel's green at 80,50 shows windowed children are drawn into the picture too.
    const TPicture picture = Capture(panel);
    ASSERT_EQ(picture.Width, 120);
    EXPECT_EQ(picture.At(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(picture.At(20, 20), RGB(0, 0, 255));
    EXPECT_EQ(picture.At(39, 39), RGB(0, 0, 255));
    EXPECT_EQ(picture.At(40, 40), RGB(255, 0, 0));
    EXPECT_EQ(picture.At(80, 50), RGB(0, 255, 0));
    EXPECT_EQ(picture.At(110, 75), RGB(255, 0, 0));
}

namespace {
// A graphic control that writes its caption on its colour.
class TCaptionGraphic : public TProbeGraphic {
public:
    using TProbeGraphic::TProbeGraphic;

protected:
    void Paint() override {
        // The base fills the colour first. The clear brush lets the letters draw without a
        // background box, and the solid style is restored so the canvas is not left clear for
        // later painting.
        TProbeGraphic::Paint();
        Canvas()->Font()->Assign(Font());
        Canvas()->Brush()->SetStyle(bsClear);
        Canvas()->TextOut(6, 4, Caption());
        Canvas()->Brush()->SetStyle(bsSolid);
    }
};
} // namespace

TEST(Painting, ScreenshotOfAFormWithNestedAlignedPanels) {
    auto form = MakeForm(420, 300);
    // On the 400 x 260 client the header takes rows 0..40 and the footer 230..260. The left panel
    // takes columns 0..80 between them, leaving the body 80..400 x 40..230.
    form->SetClientWidth(400);
    form->SetClientHeight(260);
    form->SetColor(clSilver);
    auto add = [&](TWinControl *parent, TAlign align, RECT bounds, TColor color) {
        auto *panel = MakeChild<TColorPanel>(parent, bounds);
        panel->SetColor(color);
        panel->SetAlign(align);
        return panel;
    };
    auto *header = add(form.get(), TAlign::alTop, {0, 0, 10, 40}, clNavy);
    auto *title = MakeChild<TCaptionGraphic>(header, {0, 0, 200, 10});
    title->SetColor(clNavy);
    title->Font()->SetColor(clWhite);
    title->SetCaption(L"Nested aligned panels");
    title->SetAlign(TAlign::alClient);
    add(form.get(), TAlign::alBottom, {0, 0, 10, 30}, clGray);
    add(form.get(), TAlign::alLeft, {0, 0, 80, 10}, clGreen);
    auto *body = add(form.get(), TAlign::alClient, {0, 0, 10, 10}, clWhite);
    auto *toolbar = add(body, TAlign::alTop, {0, 0, 10, 24}, clYellow);
    toolbar->SetAlignWithMargins(true);
    // The toolbar sits 6 in on every side of the body, at 86..394 x 46..70 on the form, and uses
    // the body down to 36. The side panel, with default 3 pixel margins, then covers 337..397 x
    // 79..227.
    toolbar->Margins()->SetMargins(6, 6, 6, 6);
    auto *side = add(body, TAlign::alRight, {0, 0, 60, 10}, clTeal);
    side->SetAlignWithMargins(true);
    // Body-relative 20,60 puts the box at 100..200 x 100..180 on the form, so 150,150 is red and
    // 310,150 lies in the white gap before the side panel.
    auto *box = MakeChild<TProbeGraphic>(body, {20, 60, 120, 140});
    box->SetColor(clRed);
    form->Show();

    const TPicture picture = Capture(form.get());
    ASSERT_EQ(picture.Width, 400);
    ASSERT_EQ(picture.Height, 260);
    // SavePng returns the path it wrote; an empty path would mean no file.
    const std::wstring file = SavePng(picture, L"platform_nested_panels");
    EXPECT_FALSE(file.empty());
    struct Probe {
        POINT At;
        COLORREF Color;
    };
    const Probe probes[] = {
        {{300, 30}, RGB(0, 0, 128)},      // header, right of the title text
        {{200, 245}, RGB(128, 128, 128)}, // footer
        {{40, 120}, RGB(0, 128, 0)},      // left
        {{200, 60}, RGB(255, 255, 0)},    // toolbar inside the body, 6 pixels in
        {{83, 43}, RGB(255, 255, 255)},   // the body around the toolbar's margin
        {{360, 150}, RGB(0, 128, 128)},   // the body's right panel
        {{150, 150}, RGB(255, 0, 0)},     // the graphic box in the body
        {{310, 150}, RGB(255, 255, 255)},
    };
    for (const Probe &p : probes) EXPECT_EQ(picture.At(p.At.x, p.At.y), p.Color) << p.At.x << "," << p.At.y;
    // Counts white pixels over the left part of the header; more than 30 shows the caption text
    // was drawn.
    int titlePixels = 0; // the caption's white letters on the navy header
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) titlePixels += picture.At(x, y) == RGB(255, 255, 255);
    EXPECT_GT(titlePixels, 30);
}

TEST(ControlNotifications, FontColourAndShowHintFollowTheParentUntilSetOwn) {
    auto form = MakeForm();
    auto *parent = MakeChild<TColorPanel>(form.get(), {0, 0, 200, 200});
    auto *follows = MakeChild<TProbeGraphic>(parent);
    auto *own = MakeChild<TColorPanel>(parent);
    auto *grandchild = MakeChild<TProbeGraphic>(own);
    own->Font()->SetName(L"Courier New");
    own->SetColor(clAqua);
    own->SetShowHint(false);

    // These changes reach follows, which never set its own font, colour or ShowHint, but not own,
    // which set all three before.
    parent->Font()->SetHeight(-20);
    parent->SetColor(clMaroon);
    parent->SetShowHint(true);
    EXPECT_EQ(follows->Font()->Height(), -20);
    EXPECT_TRUE(follows->ParentFont());
    EXPECT_EQ(follows->Color(), clMaroon);
    EXPECT_TRUE(follows->ShowHint());
    EXPECT_EQ(own->Font()->Height(), -11) << "its own font stays";
    EXPECT_FALSE(own->ParentFont());
    EXPECT_EQ(own->Color(), clAqua);
    EXPECT_FALSE(own->ShowHint());
    EXPECT_EQ(grandchild->Font()->Name(), L"Courier New") << "the grandchild follows its own parent";

    // Turning ParentFont back on makes own take the parent's whole font, and the grandchild, which
    // follows own, takes it in turn.
    own->SetParentFont(true);
    own->SetParentColor(true);
    EXPECT_EQ(own->Font()->Height(), -20);
    EXPECT_EQ(own->Font()->Name(), parent->Font()->Name());
    EXPECT_EQ(grandchild->Font()->Height(), -20);
    EXPECT_EQ(own->Color(), clMaroon);
}

TEST(ControlNotifications, ChangesArriveAsControlMessages) {
    class TWatch : public TColorPanel {
    public:
        using TColorPanel::TColorPanel;
        std::vector<UINT> Seen;

    protected:
        void WndProc(TMessage &message) override {
            if (message.Msg >= CM_BASE) Seen.push_back(message.Msg);
            TColorPanel::WndProc(message);
        }
    };
    auto form = MakeForm();
    auto *watch = MakeChild<TWatch>(form.get());
    // Cleared to drop the notifications sent during creation; each setter then adds one control
    // message, in call order.
    watch->Seen.clear();
    watch->SetEnabled(false);
    watch->SetVisible(false);
    watch->SetCaption(L"text");
    watch->Font()->SetHeight(-30);
    watch->SetCursor(crHandPoint);
    const std::vector<UINT> expected = {CM_ENABLEDCHANGED, CM_VISIBLECHANGED, CM_TEXTCHANGED, CM_FONTCHANGED,
                                        CM_CURSORCHANGED};
    EXPECT_EQ(watch->Seen, expected);
    EXPECT_FALSE(IsWindowEnabled(watch->Handle()));
    EXPECT_FALSE(IsWindowVisible(watch->Handle()));
    // Perform delivers CM_HITTEST directly; a point in the client area answers HTCLIENT.
    EXPECT_EQ(watch->Perform(CM_HITTEST, 0, MAKELPARAM(1, 1)), HTCLIENT);
}

TEST(ControlNotifications, PressElsewhereCancelsTheActiveControlsModeAndWheelReachesTheControl) {
    class TCancelProbe : public TColorPanel {
    public:
        explicit TCancelProbe(TComponent *owner) : TColorPanel(owner) { SetTabStop(true); }
        std::vector<TControl *> CancelledBy;

    protected:
        void WndProc(TMessage &message) override {
            // LParam carries the control whose press cancelled the mode.
            if (message.Msg == CM_CANCELMODE) CancelledBy.push_back(reinterpret_cast<TControl *>(message.LParam));
            TColorPanel::WndProc(message);
        }
    };
    auto form = MakeForm();
    auto *active = MakeChild<TCancelProbe>(form.get(), {0, 0, 50, 50});
    auto *other = MakeChild<TColorPanel>(form.get(), {60, 0, 110, 50});
    form->Show();
    // WaitFor polls until the form is active with the tab-stop panel as its active control, which
    // the cancel check relies on.
    ASSERT_TRUE(WaitFor([&] { return form->ActiveControl() == active && form->Active(); }));
    SendMouse(other->Handle(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    SendMouse(other->Handle(), WM_LBUTTONUP, 5, 5);
    // Pressing the other panel sends CM_CANCELMODE to the active control, naming other as the
    // cause.
    EXPECT_EQ(active->CancelledBy, std::vector<TControl *>{other});

    int delta = 0;
    other->SetOnMouseWheel([&](TObject *, TShiftState, int wheelDelta, POINT, bool &handled) {
        delta = wheelDelta;
        handled = true;
    });
    // The delta travels in the high word of wParam as a WORD, so the handler sees -WHEEL_DELTA
    // only if it is read back as signed; lParam holds the pointer position.
    SendMessageW(other->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(70, 10));
    EXPECT_EQ(delta, -WHEEL_DELTA);
}

TEST(ControlNotifications, CursorOfTheControlUnderThePointer) {
    auto form = MakeForm();
    form->Show();
    auto *panel = MakeChild<TColorPanel>(form.get(), {0, 0, 300, 200});
    panel->SetCursor(crHandPoint);
    const HWND wnd = panel->Handle();
    POINT corner{5, 5};
    ClientToScreen(wnd, &corner);
    // The pointer is placed over the panel's 5,5 so the lookup finds the panel; WM_SETCURSOR
    // returning 1 means the cursor was set.
    SetCursorPos(corner.x, corner.y);
    EXPECT_EQ(SendMessageW(wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(GetCursor(), Screen()->Cursors(crHandPoint));
    Screen()->SetCursor(crHourGlass); // the screen's cursor wins over every control's
    EXPECT_EQ(SendMessageW(wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(GetCursor(), Screen()->Cursors(crHourGlass));
    // Reset so later tests see the default screen cursor.
    Screen()->SetCursor(crDefault);
}
