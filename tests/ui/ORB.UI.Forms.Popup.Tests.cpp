// The popup window as a real window beside a real form: where it opens under (or above) its
// control on the work area, Esc in a control inside it, the wheel over it, closing when it
// loses the activation or another control cancels the mode, the pseudo menu loop of the form
// that was active, the owner's DPI, and pictures of a form with an open popup, light and dark.
#include "ORB.UI.Forms.TestSupport.h"

#include "ORB.Utils.Desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_forms;
using test_controls::TColorPanel;
using test_controls::WindowRect;

namespace {

// A visible, active form with a popup it owns (and frees).
struct TPopupFixture {
    TOwned<TORBForm> Form;
    TORBPopupWindow *Popup = nullptr;
    // Message IDs in arrival order, so a test can check both which messages the form saw and in
    // what order.
    std::vector<UINT> FormHeard; // the form's messages of interest, as its hooks see them

    TPopupFixture() {
        Form = New<TORBForm>(nullptr);
        Form->SetBounds(150, 150, 420, 320);
        Form->AddPreHook([this](TMessage &m) {
            if (m.Msg == WM_ENTERMENULOOP || m.Msg == WM_EXITMENULOOP || m.Msg == CM_DIALOGKEY || m.Msg == WM_KEYDOWN ||
                m.Msg == WM_MOUSEWHEEL)
                FormHeard.push_back(m.Msg);
            return false;
        });
        Form->Show();
        // The form must be active when the popup opens: the Esc test expects ActivatedWindow to be
        // this form.
        Form->SetFocus();
        Settle();
        Popup = NewComponent<TORBPopupWindow>(Form.get());
        // Every expected rectangle in the placement table is 120 pixels tall, for example 226 to
        // 346.
        Popup->SetHeight(120);
    }
};

} // namespace

TEST(PopupWindow, OpensUnderItsControlOrAboveItNearTheBottom) {
    TPopupFixture f;
    // The work area of the monitor under the form, which starts at 150,150; all edge cases are
    // built from its sides.
    const RECT work = obMonitorGetWorkArea(POINT{200, 200});
    const LONG wb = work.bottom, wr = work.right, wl = work.left;
    struct TCase {
        const char *name;
        RECT control;
        int32_t alignment;
        int32_t maxWidth;
        RECT expected;
    };
    // Worked cases: under {100,200,300,224} the top is 224+2=226 and the bottom 226+120=346; near
    // the bottom the popup ends 2 above the control at wb-32. A width limit of 120 keeps the left
    // side (100..220), the right side (180..300), or centres it: width 201 leaves 81, half rounded
    // down is 40, giving 140..260.
    const TCase cases[] = {
        {"under the control", {100, 200, 300, 224}, paLeft, 0, {100, 226, 300, 346}},
        {"near the bottom: above", {100, wb - 30, 300, wb - 6}, paLeft, 0, {100, wb - 152, 300, wb - 32}},
        {"beyond the right edge", {wr - 150, 200, wr + 50, 224}, paLeft, 0, {wr - 200, 226, wr, 346}},
        {"left of the left edge", {wl - 40, 200, wl + 160, 224}, paLeft, 0, {wl, 226, wl + 200, 346}},
        {"narrower, left aligned", {100, 200, 300, 224}, paLeft, 120, {100, 226, 220, 346}},
        {"narrower, right aligned", {100, 200, 300, 224}, paRight, 120, {180, 226, 300, 346}},
        {"narrower, centred", {100, 200, 301, 224}, paCenter, 120, {140, 226, 260, 346}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset on every case; 0 leaves the popup as wide as the control, as the first four cases
        // show.
        f.Popup->Constraints()->SetMaxWidth(c.maxWidth);
        f.Popup->PopupUnderControl(c.control, c.alignment);
        Settle();
        EXPECT_TRUE(IsWindowVisible(f.Popup->Handle()));
        EXPECT_EQ(Text(f.Popup->BoundsRect()), Text(c.expected));
        // Checks the framework's bounds and the real window rectangle, so both must agree.
        EXPECT_EQ(Text(WindowRect(f.Popup->Handle())), Text(c.expected));
        f.Popup->ClosePopup();
        EXPECT_FALSE(IsWindowVisible(f.Popup->Handle()));
    }

    // Taller than the room above and below: above the control, but never above the work area.
    f.Popup->Constraints()->SetMaxWidth(0);
    // Too tall to fit either below the control (at wb-30) or above it, so the top is clamped to
    // the work area.
    f.Popup->SetHeight(work.bottom - work.top - 20);
    f.Popup->PopupUnderControl(RECT{100, wb - 30, 300, wb - 6}, paLeft);
    EXPECT_EQ(f.Popup->BoundsRect().top, work.top);
    f.Popup->ClosePopup();
}

TEST(PopupWindow, PopupKeepsItsSizeWithinTheConstraintsAndTheMonitor) {
    TPopupFixture f;
    const RECT bounds = obMonitorGetBounds(POINT{200, 200});
    f.Popup->Constraints()->SetMinHeight(80);
    f.Popup->Constraints()->SetMaxWidth(150);
    // Popup uses the given rectangle as is: the left side is moved from bounds.left-50 to the
    // monitor edge, the width 300 is cut to the limit of 150, and the height 40 is raised to the
    // minimum of 80, giving top 300 and bottom 380.
    f.Popup->Popup(RECT{bounds.left - 50, 300, bounds.left + 250, 340});
    EXPECT_EQ(Text(f.Popup->BoundsRect()), Text(RECT{bounds.left, 300, bounds.left + 150, 380}));
    f.Popup->ClosePopup();
}

TEST(PopupWindow, EscInAControlInsideClosesItAndGoesNoFurther) {
    TPopupFixture f;
    auto *inside = test_controls::MakeChild<TColorPanel>(f.Popup, RECT{4, 4, 100, 40});
    inside->SetTabStop(true);
    int closed = 0, opened = 0;
    f.Popup->SetOnPopup([&](TObject *) { ++opened; });
    f.Popup->SetOnClosePopup([&](TObject *) { ++closed; });
    f.Popup->PopupUnderControl(RECT{200, 200, 400, 224}, paLeft);
    Settle();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(f.Popup->ActivatedWindow(), f.Form->Handle());
    // Cleared so the comparison below covers only what follows the key.
    f.FormHeard.clear();

    // Posted rather than sent, so the key goes through the queue like a real keystroke and is
    // handled during Settle.
    PostMessageW(inside->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    Settle();
    EXPECT_FALSE(f.Popup->Visible());
    EXPECT_FALSE(IsWindowVisible(f.Popup->Handle()));
    EXPECT_EQ(closed, 1);
    // The form behind heard the end of the pseudo menu loop, and not the key.
    EXPECT_EQ(f.FormHeard, std::vector<UINT>{WM_EXITMENULOOP});

    // Closed already: nothing more.
    f.Popup->ClosePopup();
    // A second close on a closed popup does not fire OnClosePopup again.
    EXPECT_EQ(closed, 1);
}

TEST(PopupWindow, TheWheelOverAnOpenPopupDoesNothing) {
    TPopupFixture f;
    int wheels = 0;
    f.Popup->SetOnMouseWheel([&](TObject *, TShiftState, int, POINT, bool &handled) {
        ++wheels;
        handled = true;
    });
    const LPARAM at = MAKELPARAM(210, 240);
    f.Popup->PopupUnderControl(RECT{200, 200, 400, 224}, paLeft);
    SendMessageW(f.Popup->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), at);
    // Both the raw wheel message and the framework's wheel message must be ignored while the popup
    // is open.
    f.Popup->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), at);
    EXPECT_EQ(wheels, 0);
    EXPECT_TRUE(f.Popup->Visible());

    f.Popup->ClosePopup();
    // Once hidden, the same message reaches OnMouseWheel.
    f.Popup->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), at);
    EXPECT_EQ(wheels, 1); // a hidden popup is an ordinary window
}

TEST(PopupWindow, ClosesWhenItLosesTheActivationOrAnotherControlCancels) {
    TPopupFixture f;
    auto *outside = test_controls::MakeChild<TColorPanel>(f.Form.get(), RECT{10, 10, 60, 40});
    auto *inside = test_controls::MakeChild<TColorPanel>(f.Popup, RECT{4, 4, 60, 30});

    f.Popup->PopupUnderControl(RECT{200, 200, 400, 224}, paLeft);
    // The LPARAM names the control that cancels: one inside the popup leaves it open, one outside
    // closes it.
    f.Popup->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(inside));
    EXPECT_TRUE(f.Popup->Visible());
    f.Popup->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(outside));
    EXPECT_FALSE(f.Popup->Visible());

    f.Popup->PopupUnderControl(RECT{200, 200, 400, 224}, paLeft);
    // The popup is made active so that the inactive WM_ACTIVATE below is a real loss of
    // activation.
    SetActiveWindow(f.Popup->Handle());
    Settle();
    // The close waits for the main-thread queue, outside the activation message.
    SendMessageW(f.Popup->Handle(), WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(f.Form->Handle()));
    EXPECT_TRUE(f.Popup->Visible());
    Settle();
    EXPECT_FALSE(f.Popup->Visible());

    f.Popup->PopupUnderControl(RECT{200, 200, 400, 224}, paLeft);
    // Deactivating the application closes the popup at once, without waiting for Settle.
    SendMessageW(f.Popup->Handle(), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(f.Popup->Visible());
}

TEST(PopupWindow, TakesTheOwnersDpiAndFont) {
    auto form = New<TORBForm>(nullptr);
    form->ScaleForPPI(96);
    // The form is rescaled to 144 before the popup is created, so the popup must take the owner's
    // current PPI at creation.
    form->ScaleForPPI(144);
    auto *popup = NewComponent<TORBPopupWindow>(form.get());
    EXPECT_EQ(popup->CurrentPPI(), 144);
    EXPECT_EQ(popup->Font()->Name(), form->Font()->Name());
    EXPECT_EQ(popup->Font()->Height(), form->Font()->Height());
    EXPECT_EQ(popup->FormStyle(), TFormStyle::fsStayOnTop);
    EXPECT_EQ(popup->BorderStyle(), TFormBorderStyle::bsNone);
    EXPECT_FALSE(popup->Visible());
    // Its window belongs to the owner's form and has a shadow.
    EXPECT_EQ(GetWindow(popup->Handle(), GW_OWNER), form->Handle());
    // CS_DROPSHADOW is a class style, so it is read from the window class rather than the window.
    EXPECT_NE(GetClassLongW(popup->Handle(), GCL_STYLE) & CS_DROPSHADOW, 0u);
}

TEST(PopupWindow, PicturesLightAndDark) {
    TFormSkins skins;
    TDarkMode mode;
    TPopupFixture f;
    f.Form->SetCaption(L"Popup");
    auto *control = test_controls::MakeChild<TColorPanel>(f.Form.get(), RECT{20, 20, 220, 44});
    auto *list = test_controls::MakeChild<TColorPanel>(f.Popup, RECT{0, 0, 10, 10});
    list->SetAlign(TAlign::alClient);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        // Solid colour panels give known pixels to sample: the list fills the popup with the
        // style's first border colour.
        control->SetColor(f.Form->Style()->ColorText()->GetAsColor());
        list->SetColor(f.Form->Style()->ColorBorder1()->GetAsColor());
        const POINT origin = control->ClientToScreen(POINT{0, 0});
        f.Popup->PopupUnderControl(RECT{origin.x, origin.y, origin.x + 200, origin.y + 24}, paLeft);
        Settle();
        const RECT popup = WindowRect(f.Popup->Handle());
        // 26 is the control's height of 24 plus the 2-pixel gap.
        EXPECT_EQ(popup.top, origin.y + 26);
        RECT area = WindowRect(f.Form->Handle());
        // The capture covers the form and the popup together, so both points below fall inside the
        // picture.
        UnionRect(&area, &area, &popup);
        const test_controls::TPicture picture = CaptureScreen(area);
        const uint32_t background = dark ? kDarkBackground : kLightBackground;
        const uint32_t border = dark ? kDarkBorder : kLightBorder;
        // A point 10 pixels inside the popup's window, turned into picture coordinates by
        // subtracting the capture's origin.
        const POINT inPopup{popup.left - area.left + 10, popup.top - area.top + 10};
        EXPECT_EQ(picture.At(inPopup.x, inPopup.y), Rgb(border));
        // A client point well away from the control (20..220, 20..44), so it shows the form's
        // plain background.
        const POINT client = f.Form->ClientToScreen(POINT{300, 150});
        EXPECT_EQ(picture.At(client.x - area.left, client.y - area.top), Rgb(background));
        EXPECT_FALSE(test_controls::SavePng(picture, dark ? L"forms-popup-dark" : L"forms-popup-light").empty());
        // Closed on each pass so the next mode opens it afresh.
        f.Popup->ClosePopup();
    }
}
