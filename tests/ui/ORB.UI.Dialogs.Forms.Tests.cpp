// The dialog forms shown modally for real: the button row and the fitted height of an input
// dialog, Enter and Esc, and pictures of a dialog in the program's light and dark skins written
// under screenshots/ to be looked at.
#include "ORB.UI.Dialogs.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"

#include "Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

using namespace test_dialogs;

namespace {

// An input dialog with a text above its buttons; Apply shows when asked and counts.
class TNoteDialog : public TORBCustomInputDialog {
public:
    // Only stores withApply; it takes effect in AfterConstruction, where it sets whether the Apply
    // button shows.
    TNoteDialog(TComponent *owner, bool withApply) : TORBCustomInputDialog(owner), FWithApply(withApply) {}
    // The base's construction runs first. The label is made and parented before CreateButtons, and
    // Apply's visibility is set only afterwards, when ButtonApply() is read. With withApply false
    // the row holds OK and Cancel alone.
    void AfterConstruction() override {
        TORBCustomInputDialog::AfterConstruction();
        SetCaption(L"Custom dialog");
        FNote = NewComponent<TORBLabel>(this);
        FNote->SetAlign(TAlign::alCustom);
        FNote->SetAutoSize(true);
        FNote->SetCaption(L"Apply the changed settings now?");
        FNote->SetParent(this);
        CreateButtons();
        ButtonApply()->SetVisible(FWithApply);
    }
    // Returns FCanApply as it stands; the tests flip it to see OK and Apply disabled and Enter
    // refused.
    bool CanApply() override { return FCanApply; }
    // Each call adds one to Applied before the base's apply runs, so a refused Enter leaves it at
    // 0 and an accepted one at 1.
    void DoApply(TObject *sender) override {
        ++Applied;
        TORBCustomInputDialog::DoApply(sender);
    }
    using TORBCustomInputDialog::DoModified;

    // Public so the tests can set it before showing the dialog or before calling UpdateButtons.
    bool FCanApply = true;
    int32_t Applied = 0;

protected:
    ~TNoteDialog() override = default;
    // Lays the label across the full width of r at its top and lets AdjustSize fit its autosized
    // height to that width. It then moves r.top below the label plus a scaled gap, so the base
    // places its controls under the label: a label 15 high with Scale(10) giving 10 moves r.top
    // down 25.
    void PlaceControls(RECT &r) override {
        // FNote stays null until AfterConstruction makes it, so a layout before then skips the
        // label.
        if (FNote) {
            FNote->SetBounds(r.left, r.top, r.right - r.left, FNote->Height());
            FNote->AdjustSize();
            r.top += FNote->Height() + Scale(10);
        }
        TORBCustomInputDialog::PlaceControls(r);
    }

private:
    TORBLabel *FNote = nullptr;
    bool FWithApply;
};

TEST(CustomInputDialog, ButtonsStandInARowAtTheBottomRightAndTheHeightFits) {
    auto dialog = New<TNoteDialog>(nullptr, true);
    RECT ok{}, cancel{}, apply{}, client{};
    // Waits until the dialog shows, reads every rectangle in that one tick, then ends ShowModal
    // with mrCancel.
    TModalScript script([&] {
        if (!dialog->Visible()) return false;
        ok = dialog->ButtonOK()->BoundsRect();
        cancel = dialog->ButtonCancel()->BoundsRect();
        apply = dialog->ButtonApply()->BoundsRect();
        client = dialog->ClientRect();
        dialog->SetModalResult(mrCancel);
        return true;
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    ASSERT_TRUE(script.Finished());
    // s turns a length at 96 PPI into the dialog's PPI with MulDiv, which rounds to nearest: at
    // 144 PPI s(7) is 1008 / 96 = 10.5, giving 11, and s(96) is 144.
    const int32_t dpi = dialog->CurrentPPI();
    auto s = [dpi](int32_t v) { return MulDiv(v, dpi, 96); };
    // Apply, Cancel, OK from the right edge leftwards, 96 wide, 6 apart, 25 high, 7 from the edges.
    EXPECT_EQ(apply.right, client.right - s(7));
    EXPECT_EQ(cancel.right, apply.left - s(6));
    EXPECT_EQ(ok.right, cancel.left - s(6));
    for (const RECT &r : {ok, cancel, apply}) {
        EXPECT_EQ(r.right - r.left, s(96));
        EXPECT_EQ(r.bottom - r.top, s(25));
        EXPECT_EQ(r.top, ok.top);
    }
    EXPECT_EQ(client.bottom, ok.bottom + s(7));
    // The client width is pinned at 335 scaled, more than the 314 that three buttons with their
    // gaps and margins take (3 × 96 + 2 × 6 + 2 × 7).
    EXPECT_EQ(client.right, s(335));
}

TEST(CustomInputDialog, EnterAppliesOnlyWhenItCanAndEscCancels) {
    struct TCase {
        bool CanApply;
        WPARAM Key;
        TModalResult Result;
        int32_t Applied;
    };
    const TCase cases[] = {
        {true, VK_RETURN, mrOk, 1},
        {false, VK_RETURN, mrCancel, 0}, // Enter does nothing: the script's Esc closes it
        {true, VK_ESCAPE, mrCancel, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key == VK_RETURN ? (c.CanApply ? "enter" : "enter refused") : "esc");
        // A fresh dialog per case, without Apply, so earlier keys and results cannot carry over.
        auto dialog = New<TNoteDialog>(nullptr, false);
        dialog->FCanApply = c.CanApply;
        int32_t step = 0;
        bool okEnabled = true;
        TModalScript script([&] {
            // PostKey sends to the focused window, so nothing is posted until the dialog is in the
            // foreground.
            if (!dialog->Visible() || GetForegroundWindow() != dialog->Handle()) return false;
            // Step 0 records OK's enabled state before any key, since that state follows CanApply,
            // then posts the case's key.
            if (step == 0) {
                okEnabled = dialog->ButtonOK()->Enabled();
                PostKey(c.Key);
                ++step;
                return false;
            }
            // Steps 1 to 3 leave three timer ticks for the posted key. If the dialog is still open
            // then, as when Enter is refused, Esc closes it with mrCancel.
            if (++step < 4) return false; // the key has been handled by now
            if (dialog->ModalResult() == mrNone) PostKey(VK_ESCAPE);
            return true;
        });
        EXPECT_EQ(dialog->ShowModal(), c.Result);
        EXPECT_EQ(dialog->Applied, c.Applied);
        EXPECT_EQ(okEnabled, c.CanApply);
    }
}

// The owner is a panel inside the form; the dialog still belongs to the form's window, not the
// panel's.
TEST(CustomInputDialog, AControlsDialogBelongsToItsFormsWindowAndCentresOnIt) {
    auto form = test_controls::MakeForm(400, 300);
    auto *panel = test_controls::MakeChild<test_controls::TColorPanel>(form.get());
    form->Show();
    auto dialog = New<TNoteDialog>(panel, false);
    EXPECT_EQ(dialog->Position(), TPosition::poOwnerFormCenter);
    EXPECT_EQ(GetWindow(dialog->Handle(), GW_OWNER), form->Handle());
}

TEST(CustomInputDialog, ApplyIsEnabledByAChangeAndDisabledByApplying) {
    auto dialog = New<TNoteDialog>(nullptr, true);
    // Nothing is shown here: UpdateButtons alone derives the buttons' enabled states, and before
    // any change Apply is off while OK is on.
    dialog->UpdateButtons();
    EXPECT_TRUE(dialog->ButtonOK()->Enabled());
    EXPECT_FALSE(dialog->ButtonApply()->Enabled());
    dialog->DoModified(nullptr);
    EXPECT_TRUE(dialog->ApplyEnabled());
    EXPECT_TRUE(dialog->ButtonApply()->Enabled());
    dialog->DoApply(nullptr);
    EXPECT_FALSE(dialog->ButtonApply()->Enabled());
    // A change after applying would enable Apply again, but with FCanApply false UpdateButtons
    // turns both OK and Apply off.
    dialog->DoModified(nullptr);
    dialog->FCanApply = false;
    dialog->UpdateButtons();
    EXPECT_FALSE(dialog->ButtonOK()->Enabled());
    EXPECT_FALSE(dialog->ButtonApply()->Enabled());
}

using test_controls::Brightness;

// The colour of a window's own background at a client point no control covers, read from the
// picture of the whole window: light skins paint it well above the middle, dark ones well below.
void ExpectBackgroundOfTheMode(HWND window, const test_controls::TPicture &picture, POINT client, bool dark,
                               COLORREF &background) {
    // The picture starts at the window's top-left frame corner. The client point goes to the
    // screen and is then taken relative to the frame: a frame at x 100 with the client point at
    // screen x 308 reads picture column 208.
    RECT frame{};
    GetWindowRect(window, &frame);
    ClientToScreen(window, &client);
    background = picture.At(client.x - frame.left, client.y - frame.top);
    if (dark)
        EXPECT_LT(Brightness(background), 3 * 96) << "the dark skin's background";
    else
        EXPECT_GT(Brightness(background), 3 * 160) << "the light skin's background";
}

// A control as it stands on the screen after painting it now.
test_controls::TPicture Repainted(TWinControl *control) {
    // RDW_UPDATENOW paints the control and all its children before the capture, so the picture
    // shows the state just set, such as a disabled Apply or an emptied editor.
    RedrawWindow(control->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    return test_forms::CaptureScreen(control->Handle());
}

TEST(DialogScreenshots, CustomDialogLightAndDark) {
    // The mode and skin objects span both passes. mode.Set switches before each dialog is made,
    // and backgrounds is indexed by dark, light at 0 and dark at 1.
    test_forms::TDarkMode mode;
    test_skin::TDefaultRootSkins skins;
    COLORREF backgrounds[2] = {};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        auto dialog = New<TNoteDialog>(nullptr, true);
        // A change before showing enables Apply, so the first pictures show it enabled.
        dialog->DoModified(nullptr);
        int32_t ticks = 0;
        std::wstring saved;
        test_controls::TPicture window, applyEnabled, applyDisabled, okBefore, okAfter;
        // Once painted: the picture, then the changes applied (the button fades to grey), and a
        // second look at the buttons once the fade is over.
        TModalScript script([&] {
            // Six ticks of the 50 ms timer after the dialog shows leave it painted before the
            // first capture.
            if (!dialog->Visible() || ++ticks < 6) return false;
            if (ticks == 6) {
                window = test_forms::CaptureScreen(dialog->Handle());
                saved = test_controls::SavePng(window, dark ? L"Dialogs.Custom.Dark" : L"Dialogs.Custom.Light");
                applyEnabled = Repainted(dialog->ButtonApply());
                okBefore = Repainted(dialog->ButtonOK());
                // Applying at tick 6 disables Apply. The script then waits until tick 26, about a
                // second later, for the fade to end before the second pictures.
                dialog->DoApply(nullptr);
                return false;
            }
            if (ticks < 26) return false;
            applyDisabled = Repainted(dialog->ButtonApply());
            okAfter = Repainted(dialog->ButtonOK());
            dialog->SetModalResult(mrCancel);
            return true;
        });
        dialog->ShowModal();
        ASSERT_TRUE(script.Finished());
        EXPECT_FALSE(saved.empty()) << "the picture was not written";
        // The point 4 pixels in from the client's top-right corner is taken as background.
        ExpectBackgroundOfTheMode(dialog->Handle(), window, {dialog->ClientWidth() - 4, 4}, dark, backgrounds[dark]);
        // The picture shows the Apply button enabled by the change: it looks other than once disabled.
        EXPECT_FALSE(dialog->ButtonApply()->Enabled());
        EXPECT_NE(applyEnabled.Pixels, applyDisabled.Pixels) << "Apply drawn the same enabled and disabled";
        // OK is captured before and after applying too, and its picture must not change.
        EXPECT_EQ(okBefore.Pixels, okAfter.Pixels) << "OK stays as it was";
    }
    // The two passes must paint different backgrounds.
    EXPECT_NE(backgrounds[0], backgrounds[1]);
}

} // namespace

namespace {

TORBInputQueryDialog *ActiveQuery() {
    auto *dialog = dynamic_cast<TORBInputQueryDialog *>(Screen()->ActiveForm());
    // Null unless the active form is a visible input query dialog whose child holds the focus, so
    // script steps wait until typed keys would reach its editor.
    return dialog && dialog->Visible() && IsChild(dialog->Handle(), GetFocus()) ? dialog : nullptr;
}

// Types text into the focused window as the keyboard would.
void Type(const std::wstring &text) {
    HWND focus = GetFocus();
    // Each character is posted as WM_CHAR, with a repeat count of 1, to the window focused at the
    // call, so it is handled after the script's step returns.
    for (wchar_t ch : text) PostMessageW(focus, WM_CHAR, ch, 1);
}

TEST(InputQueryDialog, OkGivesTheTypedTextAndCancelLeavesTheValue) {
    struct TCase {
        const wchar_t *Typed;
        WPARAM Key;
        bool Result;
        const wchar_t *Value;
    };
    // The initial text is selected whole, so typing replaces it.
    const TCase cases[] = {
        {L"New folder 2", VK_RETURN, true, L"New folder 2"},
        {L"Discarded", VK_ESCAPE, false, L"Old name"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Typed));
        // value is both the initial text and, only when OK closes the dialog, the result; Esc must
        // leave "Old name".
        std::wstring value = L"Old name", prompt, caption;
        int32_t step = 0;
        TModalScript script([&] {
            TORBInputQueryDialog *dialog = ActiveQuery();
            if (!dialog) return false;
            // Step 0 reads the prompt and caption and types. Step 1 leaves a tick for the posted
            // characters. Any later step posts the closing key and ends the script.
            switch (step++) {
            case 0:
                prompt = dialog->Labels().front()->Caption();
                caption = dialog->Caption();
                Type(c.Typed);
                return false;
            case 1:
                return false;
            default:
                PostKey(c.Key);
                return true;
            }
        });
        EXPECT_EQ(TORBInputQueryDialog::Execute(L"New Folder", L"Folder name:", value), c.Result);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(prompt, L"Folder name:");
        EXPECT_EQ(caption, L"New Folder");
    }
}

TEST(InputQueryDialog, ARejectedValueKeepsOkDisabledAndEnterOpen) {
    std::vector<std::pair<int32_t, std::wstring>> asked;
    TObject *askedBy = nullptr;
    // Records who asked and for which editor and text, and accepts only non-empty text.
    auto notEmpty = [&](TObject *sender, int32_t index, const std::wstring &text, bool &isValid) {
        askedBy = sender;
        asked.emplace_back(index, text);
        isValid = !text.empty();
    };
    std::wstring value;
    bool okWhileEmpty = true, openAfterEnter = false, okWithText = false;
    int32_t step = 0;
    TORBInputQueryDialog *shown = nullptr;
    TModalScript script([&] {
        TORBInputQueryDialog *dialog = ActiveQuery();
        if (!dialog) return false;
        shown = dialog;
        // Even steps act and odd ones only wait a tick: 0 posts Enter with the editor empty, 2
        // checks that Enter left it open and types, and 4 checks that OK came on and posts Enter.
        switch (step++) {
        case 0:
            okWhileEmpty = dialog->ButtonOK()->Enabled();
            PostKey(VK_RETURN);
            return false;
        case 2:
            openAfterEnter = dialog->Visible() && dialog->ModalResult() == mrNone;
            Type(L"x");
            return false;
        case 4:
            okWithText = dialog->ButtonOK()->Enabled();
            PostKey(VK_RETURN);
            return true;
        default:
            return false;
        }
    });
    EXPECT_TRUE(TORBInputQueryDialog::Execute(L"Name", L"Name:", value, nullptr, notEmpty));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(value, L"x");
    EXPECT_FALSE(okWhileEmpty);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(okWithText);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(askedBy, shown);
    // The last check came from editor 0 with the typed text.
    EXPECT_EQ(asked.back(), (std::pair<int32_t, std::wstring>{0, L"x"}));
}

TEST(InputQueryDialog, ANumberIsEditedAsANumber) {
    int32_t count = 7;
    TModalScript script([&] {
        TORBInputQueryDialog *dialog = ActiveQuery();
        if (!dialog) return false;
        EXPECT_EQ(dialog->Editor(0)->InputMask(), TORBEditInputMask::eimInteger);
        EXPECT_EQ(dialog->Editor(0)->Text(), L"7");
        // Sets the text directly rather than typing, then Enter takes it; the int overload writes
        // 42 back to count.
        dialog->Editor(0)->SetText(L"42");
        PostKey(VK_RETURN);
        return true;
    });
    EXPECT_TRUE(TORBInputQueryDialog::Execute(L"Count", L"How many:", count));
    EXPECT_EQ(count, 42);
}

TEST(DialogScreenshots, InputQueryLightAndDark) {
    test_forms::TDarkMode mode;
    test_skin::TDefaultRootSkins skins;
    COLORREF backgrounds[2] = {};
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        std::wstring value = L"New folder";
        int32_t ticks = 0;
        std::wstring saved;
        test_controls::TPicture withValue, empty;
        TModalScript script([&] {
            TORBInputQueryDialog *dialog = ActiveQuery();
            // Ticks count only while the query dialog is active and focused, so the capture waits
            // six ticks past that.
            if (!dialog || ++ticks < 6) return false;
            const test_controls::TPicture window = test_forms::CaptureScreen(dialog->Handle());
            saved = test_controls::SavePng(window, dark ? L"Dialogs.InputQuery.Dark" : L"Dialogs.InputQuery.Light");
            ExpectBackgroundOfTheMode(dialog->Handle(), window, {dialog->ClientWidth() - 4, 4}, dark,
                                      backgrounds[dark]);
            // The picture shows the value in the editor: the editor without it looks otherwise.
            withValue = Repainted(dialog->Editor(0));
            // The editor is emptied for the second picture, and its text is put back before Esc,
            // which leaves value as it was anyway.
            dialog->Editor(0)->SetText(L"");
            empty = Repainted(dialog->Editor(0));
            dialog->Editor(0)->SetText(L"New folder");
            PostKey(VK_ESCAPE);
            return true;
        });
        EXPECT_FALSE(TORBInputQueryDialog::Execute(L"New Folder", L"Name of the new folder:", value));
        ASSERT_TRUE(script.Finished());
        EXPECT_FALSE(saved.empty());
        EXPECT_EQ(value, L"New folder");
        EXPECT_NE(withValue.Pixels, empty.Pixels) << "the editor shows no value";
    }
    EXPECT_NE(backgrounds[0], backgrounds[1]);
}

} // namespace
