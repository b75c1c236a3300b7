// The message box (the task dialog built from message-box flags, shown and answered for real,
// and the system's message box behind it), the exception hook, and the language dialog's list
// and default choice over language files written to a temp folder.
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "Boundary.h"
#include "Finally.h"
#include "Handles.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Strings.h"

#include "Application.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_dialogs;

namespace {

// ---- Flags to task dialog

struct TFlagsCase {
    uint32_t Flags;
    TORBMessageKind Kind;
    TTaskDialogIcon Icon;
    std::vector<std::wstring> Captions;
    std::vector<int32_t> Results;
    int32_t DefaultIndex;
};

TEST(MessageTaskDialog, FlagsGiveKindButtonsAndDefault) {
    using K = TORBMessageKind;
    using I = TTaskDialogIcon;
    const TFlagsCase cases[] = {
        {0, K::mkCustom, I::tdiNone, {L"OK"}, {IDOK}, 0},
        {1, K::mkCustom, I::tdiNone, {L"OK", L"Cancel"}, {IDOK, IDCANCEL}, 0},
        {2, K::mkCustom, I::tdiNone, {L"&Abort", L"&Retry", L"&Ignore"}, {IDABORT, IDRETRY, IDIGNORE}, 0},
        {3, K::mkCustom, I::tdiNone, {L"&Yes", L"&No", L"Cancel"}, {IDYES, IDNO, IDCANCEL}, 0},
        {4, K::mkCustom, I::tdiNone, {L"&Yes", L"&No"}, {IDYES, IDNO}, 0},
        {5, K::mkCustom, I::tdiNone, {L"&Retry", L"Cancel"}, {IDRETRY, IDCANCEL}, 0},
        // Warning's bits hold Error's and Confirmation's: it must win.
        {0x30, K::mkWarning, I::tdiWarning, {L"OK"}, {IDOK}, 0},
        {MB_ICONERROR, K::mkError, I::tdiError, {L"OK"}, {IDOK}, 0},
        {MB_ICONINFORMATION, K::mkInformation, I::tdiInformation, {L"OK"}, {IDOK}, 0},
        // 289 = MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2: Cancel is the default.
        {289, K::mkConfirmation, I::tdiInformation, {L"OK", L"Cancel"}, {IDOK, IDCANCEL}, 1},
        // 0x132 = MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON2.
        {0x132, K::mkWarning, I::tdiWarning, {L"&Abort", L"&Retry", L"&Ignore"}, {IDABORT, IDRETRY, IDIGNORE}, 1},
        // A default beyond the buttons there are is no default: the first one.
        {MB_OK | MB_DEFBUTTON2, K::mkCustom, I::tdiNone, {L"OK"}, {IDOK}, 0},
        {MB_YESNO | MB_DEFBUTTON3, K::mkCustom, I::tdiNone, {L"&Yes", L"&No"}, {IDYES, IDNO}, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON3,
         K::mkCustom,
         I::tdiNone,
         {L"&Yes", L"&No", L"Cancel"},
         {IDYES, IDNO, IDCANCEL},
         2},
    };
    for (const TFlagsCase &c : cases) {
        SCOPED_TRACE(c.Flags);
        TORBMessageTaskDialog dialog(L"Text", L"", c.Flags);
        EXPECT_EQ(dialog.Kind(), c.Kind);
        EXPECT_EQ(dialog.MainIcon(), c.Icon);
        EXPECT_EQ(dialog.Caption(), TORBDialogsStrs::Caption(c.Kind));
        EXPECT_EQ(dialog.Text(), L"Text");
        EXPECT_TRUE(dialog.CommonButtons().Empty());
        std::vector<std::wstring> captions;
        std::vector<int32_t> results;
        int32_t defaultIndex = -1, defaults = 0;
        for (size_t i = 0; i < dialog.Buttons().size(); ++i) {
            captions.push_back(dialog.Buttons()[i].Caption);
            results.push_back(dialog.Buttons()[i].ModalResult);
            if (dialog.Buttons()[i].Default) defaultIndex = static_cast<int32_t>(i), ++defaults;
        }
        EXPECT_EQ(captions, c.Captions);
        EXPECT_EQ(results, c.Results);
        EXPECT_EQ(defaultIndex, c.DefaultIndex);
        EXPECT_EQ(defaults, 1);
    }
}

TEST(MessageTaskDialog, CaptionsAndResultsAreTheLibrarysOwn) {
    EXPECT_EQ(TORBDialogsStrs::MessageCaptions[static_cast<size_t>(TORBMessageKind::mkConfirmation)], L"Confirm");
    EXPECT_EQ(TORBMessageTaskDialog(L"t", L"Mine", MB_ICONQUESTION).Caption(), L"Mine");
    const std::pair<TORBMessageButton, int32_t> results[] = {{TORBMessageButton::mbAll, 12},
                                                             {TORBMessageButton::mbNoToAll, 13},
                                                             {TORBMessageButton::mbYesToAll, 14},
                                                             {TORBMessageButton::mbHelp, -1},
                                                             {TORBMessageButton::mbClose, IDCLOSE}};
    for (const auto &[button, result] : results) EXPECT_EQ(obMessageButtonResult(button), result);
    EXPECT_EQ(TORBDialogsStrs::Button(TORBMessageButton::mbNoToAll), L"N&o to All");
}

// The dialogs' start-up also names the size units of the string utilities.
TEST(MessageTaskDialog, TheStartUpSetsTheSizeUnits) {
    EXPECT_EQ(TORBSizeUnitStrs::Units, (std::array<std::wstring, 4>{L"B", L"KB", L"MB", L"GB"}));
    EXPECT_EQ(TORBSizeUnitStrs::Unit(TORBSizeUnit::suMegabytes), L"MB");
}

// ---- Shown and answered

struct TShownCase {
    const wchar_t *Name;
    TTaskDialogLookup Lookup; // nullptr: the system's task dialog
    uint32_t Flags;
    const wchar_t *Caption;
    const wchar_t *ExpectedTitle;
    std::vector<std::wstring> ExpectedButtons; // captions, or for the system's box its button ids too
    int32_t PressId;                           // task dialog: index of the button; box: its id
    int32_t ExpectedResult;
};

TTaskDialogIndirectFunc NoTaskDialog() { return nullptr; }
HRESULT WINAPI RefusingTaskDialog(const TASKDIALOGCONFIG *, int *, int *, BOOL *) { return E_OUTOFMEMORY; }
TTaskDialogIndirectFunc TaskDialogThatFails() { return &RefusingTaskDialog; }

TEST(MessageBoxShown, AnsweredThroughTheTaskDialogAndTheSystemBox) {
    const TShownCase cases[] = {
        {L"task yes/no question", nullptr, MB_YESNO | MB_ICONQUESTION, L"", L"Confirm", {L"&Yes", L"&No"}, 1, IDNO},
        {L"task retry", nullptr, MB_ABORTRETRYIGNORE, L"Disk", L"Disk", {L"&Abort", L"&Retry", L"&Ignore"}, 1, IDRETRY},
        {L"task ok", nullptr, MB_OK | MB_ICONWARNING, L"", L"Warning", {L"OK"}, 0, IDOK},
        // The system's box shows the system's captions (Wine's English ones here).
        {L"no task dialogs",
         &NoTaskDialog,
         MB_YESNOCANCEL,
         L"Box",
         L"Box",
         {L"6 &Yes", L"7 &No", L"2 Cancel"},
         IDCANCEL,
         IDCANCEL},
        {L"task dialog fails",
         &TaskDialogThatFails,
         MB_RETRYCANCEL,
         L"Box",
         L"Box",
         {L"4 &Retry", L"2 Cancel"},
         IDRETRY,
         IDRETRY},
    };
    for (const TShownCase &c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.Name));
        TTaskDialogLookupScope lookup(c.Lookup);
        TModalCounter modal;
        TDialogSeen seen;
        const bool systemBox = c.Lookup != nullptr;
        TModalScript script([&](HWND dialog) {
            seen = ReadDialog(dialog);
            const TSeenButton *button = nullptr;
            if (systemBox) {
                button = seen.ButtonWithId(c.PressId);
            } else if (c.PressId < static_cast<int32_t>(seen.Buttons.size())) {
                button = &seen.Buttons[static_cast<size_t>(c.PressId)];
            }
            if (button) Press(dialog, *button);
            return button != nullptr;
        });
        const int32_t result = obMessageBox(nullptr, L"Message text", c.Caption, c.Flags);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(result, c.ExpectedResult);
        EXPECT_EQ(seen.Title, c.ExpectedTitle);
        EXPECT_EQ(systemBox ? seen.ButtonIds() : seen.ButtonCaptions(), c.ExpectedButtons);
        EXPECT_TRUE(seen.HasText(L"Message text"));
        EXPECT_EQ(modal.Begins, 1);
        EXPECT_EQ(modal.Ends, 1);
        EXPECT_EQ(Application()->ModalLevel(), 0);
    }
}

TEST(MessageBoxShown, ShowsTheApplicationsCaptionsAndOwnsTheMainForm) {
    const std::wstring savedYes = TORBDialogsStrs::MessageButtons[0];
    TORBDialogsStrs::MessageButtons[0] = L"&Jawohl";
    auto mainForm = test_controls::MakeForm(300, 200);
    mainForm->Show();
    TCustomForm *savedMain = Application()->MainForm();
    Application()->SetMainForm(mainForm.get());
    TDialogSeen seen;
    HWND owner = nullptr;
    int32_t ticks = 0;
    TModalScript script([&](HWND dialog) {
        if (++ticks < 4) return false; // painted by now, for the picture
        seen = ReadDialog(dialog);
        owner = GetWindow(dialog, GW_OWNER);
        if (seen.Buttons.empty()) return false;
        test_controls::SavePng(test_controls::CaptureScreen(dialog), L"Dialogs.MessageBox.Task");
        Press(dialog, seen.Buttons.front());
        return true;
    });
    const int32_t result = obMessageBox(nullptr, L"Proceed?", L"", MB_YESNO | MB_ICONQUESTION);
    Application()->SetMainForm(savedMain);
    TORBDialogsStrs::MessageButtons[0] = savedYes;
    EXPECT_EQ(result, IDYES);
    EXPECT_EQ(seen.ButtonCaptions(), (std::vector<std::wstring>{L"&Jawohl", L"&No"}));
    EXPECT_EQ(owner, mainForm->Handle());
}

// Every box stands in the middle of the window it belongs to, the later ones as the first
// (Wine itself places only the first task dialog of a process), and within the work area.
TEST(MessageBoxShown, EachBoxStandsInTheMiddleOfItsOwner) {
    struct TPlace {
        RECT Owner;
        bool Inside; // the whole owner lies inside the work area
    };
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const TPlace places[] = {
        {RECT{300, 200, 900, 600}, true},
        {RECT{60, 420, 560, 760}, true},
        {RECT{300, 200, 900, 600}, true},
        // Hanging over the work area's top-left corner: the box is pulled inside.
        {RECT{work.left - 500, work.top - 400, work.left + 100, work.top + 100}, false},
    };
    auto owner = test_controls::MakeForm();
    owner->Show();
    for (const TPlace &place : places) {
        SCOPED_TRACE(testing::Message() << place.Owner.left << "," << place.Owner.top);
        owner->SetBoundsRect(place.Owner);
        RECT shown{};
        TModalScript script([&](HWND dialog) {
            TDialogSeen seen = ReadDialog(dialog);
            if (seen.Buttons.empty()) return false;
            GetWindowRect(dialog, &shown);
            Press(dialog, seen.Buttons.front());
            return true;
        });
        obMessageBox(owner->Handle(), L"Where am I?", L"", MB_OK | MB_ICONINFORMATION);
        ASSERT_TRUE(script.Finished());
        RECT at{};
        GetWindowRect(owner->Handle(), &at);
        if (place.Inside) {
            EXPECT_NEAR((shown.left + shown.right) / 2, (at.left + at.right) / 2, 1);
            EXPECT_NEAR((shown.top + shown.bottom) / 2, (at.top + at.bottom) / 2, 1);
        } else {
            EXPECT_EQ(shown.left, work.left);
            EXPECT_EQ(shown.top, work.top);
        }
    }
}

BOOL CALLBACK TakeStaticWithText(HWND child, LPARAM param) {
    auto *sought = reinterpret_cast<std::pair<std::wstring, HWND> *>(param);
    if (_wcsicmp(ClassOf(child).c_str(), L"Static") != 0 || WindowText(child) != sought->first) return TRUE;
    sought->second = child;
    return FALSE;
}

// Every line of a box's text shows its last glyph, also the widest line, whose text reaches the
// box's own edge: the text control's picture changes when its last character is dropped.
TEST(MessageBoxShown, TheWidestLineShowsItsLastCharacter) {
    const wchar_t *texts[] = {
        L"Cannot install into \"C:\\Windows\\QIRO\": it lies inside the Windows folder, which is kept for the "
        L"files of Windows itself.",
        L"Cannot install into \"C:\\Users\\QIRO\": it lies in the users' folder, where every folder is the profile "
        L"of a user.",
        L"Setup is not finished yet.\nOK stops Setup now; Cancel goes back to it.",
        L"Do you want to stop?",
    };
    for (const wchar_t *text : texts) {
        SCOPED_TRACE(WideToUtf8(text));
        bool compared = false;
        TModalScript script([&](HWND dialog) {
            std::pair<std::wstring, HWND> sought{text, nullptr};
            EnumChildWindows(dialog, &TakeStaticWithText, reinterpret_cast<LPARAM>(&sought));
            TDialogSeen seen = ReadDialog(dialog);
            if (!sought.second || seen.Buttons.empty()) return false;
            const test_controls::TPicture whole = test_controls::CaptureScreen(sought.second);
            const std::wstring shorter(text, wcslen(text) - 1);
            SetWindowTextW(sought.second, shorter.c_str());
            RedrawWindow(sought.second, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            EXPECT_NE(test_controls::CaptureScreen(sought.second).Pixels, whole.Pixels)
                << "the last character is not drawn";
            compared = true;
            Press(dialog, seen.Buttons.front());
            return true;
        });
        obMessageBox(nullptr, text, L"Setup", MB_OK | MB_ICONERROR);
        ASSERT_TRUE(script.Finished());
        EXPECT_TRUE(compared);
    }
}

// Esc (a real key press) and the close box answer as in the system's message box: Cancel
// where there is one, OK when it stands alone; a question without Cancel (Yes/No, Abort/Retry/
// Ignore) stays open until a button answers it, so that Esc never means Ignore.
TEST(MessageBoxShown, EscAndTheCloseBoxAnswerOnlyWhereTheSystemsBoxDoes) {
    struct TEscCase {
        uint32_t Flags;
        int32_t Answer;        // what Esc gives; 0: nothing, the box stays
        const wchar_t *Button; // pressed when the box stayed
        int32_t Pressed;
    };
    const TEscCase cases[] = {
        {MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, IDCANCEL, nullptr, 0},
        {MB_OK | MB_ICONWARNING, IDOK, nullptr, 0},
        {MB_YESNOCANCEL, IDCANCEL, nullptr, 0},
        {MB_RETRYCANCEL, IDCANCEL, nullptr, 0},
        {MB_YESNO | MB_ICONQUESTION, 0, L"&No", IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING, 0, L"&Retry", IDRETRY},
    };
    auto owner = test_controls::MakeForm();
    owner->Show();
    for (const bool closeBox : {false, true}) {
        for (const TEscCase &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.Flags << (closeBox ? " close box" : " Esc"));
            int32_t ticks = 0;
            bool stayed = false;
            TModalScript script([&](HWND dialog) {
                TDialogSeen seen = ReadDialog(dialog);
                if (seen.Buttons.empty()) return false;
                ++ticks;
                if (ticks == 2) {
                    if (closeBox) {
                        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                    } else {
                        SetForegroundWindow(dialog);
                        if (!IsChild(dialog, GetFocus())) SetFocus(seen.Buttons.front().Wnd);
                        test_keys::SendKey(VK_ESCAPE, false);
                        test_keys::SendKey(VK_ESCAPE, true);
                    }
                }
                if (ticks < 8) return false; // the key has long been handled by now
                stayed = true;
                const TSeenButton *press = &seen.Buttons.back(); // a box that should have gone
                for (const TSeenButton &b : seen.Buttons)
                    if (c.Button && b.Caption == c.Button) press = &b;
                Press(dialog, *press);
                return true;
            });
            const int32_t result = obMessageBox(owner->Handle(), L"Answer me", L"", c.Flags);
            if (c.Answer != 0) {
                EXPECT_FALSE(stayed) << "the box did not answer";
                EXPECT_EQ(result, c.Answer);
            } else {
                EXPECT_TRUE(stayed) << "the box answered " << result;
                EXPECT_EQ(result, c.Pressed);
            }
        }
    }
}

// ---- Exception hook

std::exception_ptr Chain(const std::vector<std::wstring> &messages) {
    // messages[0] is the outermost.
    std::exception_ptr result;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        obCatchInto(
            [&] {
                if (!result) throw Exception(*it);
                // Raised while the inner one is handled, so that it nests that one.
                obWithRollback([&] { std::rethrow_exception(result); },
                               [&] { std::throw_with_nested(Exception(*it)); });
            },
            [&result](std::exception_ptr error) { result = std::move(error); });
    }
    return result;
}

TEST(ExceptionMessageDialog, TheInnermostNonEmptyMessageWins) {
    struct TCase {
        std::vector<std::wstring> Chain;
        const wchar_t *Shown;
    };
    const TCase cases[] = {
        {{L"Outer"}, L"Outer"},      {{L"Outer", L"Inner"}, L"Inner"},
        {{L"Outer", L""}, L"Outer"}, {{L"Outer", L"Middle", L""}, L"Middle"},
        {{L"", L"Inner"}, L"Inner"},
    };
    for (const TCase &c : cases) EXPECT_EQ(TORBExceptionMessageDialog::MessageOf(Chain(c.Chain)), c.Shown);
}

TEST(ExceptionMessageDialog, TheApplicationShowsErrorsThroughTheMessageBox) {
    const std::wstring savedTitle = Application()->Title();
    Application()->SetTitle(L"Setup");
    TDialogSeen seen;
    TModalScript script([&](HWND dialog) {
        seen = ReadDialog(dialog);
        if (seen.Buttons.empty()) return false;
        Press(dialog, seen.Buttons.front());
        return true;
    });
    Application()->HandleException(Chain({L"Could not install", L"The disk is full"}));
    Application()->SetTitle(savedTitle);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(seen.Title, L"Setup");
    EXPECT_TRUE(seen.HasText(L"The disk is full"));
    EXPECT_FALSE(seen.HasText(L"Could not install"));
    EXPECT_EQ(seen.ButtonCaptions(), std::vector<std::wstring>{L"OK"});
}

// ---- Language dialog

struct TLanguageFile {
    const wchar_t *FileName;
    const wchar_t *Name;
    int32_t LangId;
    bool WithIcon;
};

// A 16 x 16, 32-bit icon file of one colour.
std::vector<uint8_t> IconFile() {
    std::vector<uint8_t> bytes;
    auto put16 = [&](uint32_t v) { bytes.push_back(v & 0xFF), bytes.push_back((v >> 8) & 0xFF); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const uint32_t imageSize = 40 + 16 * 16 * 4 + 16 * 4;
    put16(0), put16(1), put16(1);                                   // directory
    bytes.insert(bytes.end(), {16, 16, 0, 0}), put16(1), put16(32); // entry
    put32(imageSize), put32(6 + 16);
    put32(40), put32(16), put32(32), put16(1), put16(32); // header (height doubled)
    for (int i = 0; i < 6; ++i) put32(0);
    for (int i = 0; i < 16 * 16; ++i) put32(0xFF2080C0);
    for (int i = 0; i < 16; ++i) put32(0); // AND mask
    return bytes;
}

std::string Hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// Lists the language files it is given, in the given order, each loaded from its real file.
class TTestLanguageDialog : public TORBCustomLanguageDialog {
public:
    TTestLanguageDialog(TComponent *owner, std::vector<std::wstring> files)
        : TORBCustomLanguageDialog(owner), FFiles(std::move(files)) {}

protected:
    ~TTestLanguageDialog() override = default;
    void EnumLanguages(TORBIniFile *langFile, const TORBLanguageEnumProc &proc) override {
        for (size_t i = 0; i < FFiles.size(); ++i) {
            langFile->LoadFromFile(FFiles[i]);
            proc(static_cast<intptr_t>(100 + i));
        }
    }

private:
    std::vector<std::wstring> FFiles;
};

class LanguageDialog : public testing::Test {
protected:
    // Writes the files and makes a dialog that enumerates them in the given order.
    TOwned<TTestLanguageDialog> Make(const std::vector<TLanguageFile> &files) {
        std::vector<std::wstring> paths;
        for (const TLanguageFile &f : files) {
            std::string text =
                "[File]\r\nName=" + WideToUtf8(f.Name) + "\r\nLangId=" + std::to_string(f.LangId) + "\r\n";
            if (f.WithIcon) text += "Icon=" + Hex(IconFile()) + "\r\n";
            text += "[Common]\r\nA1=x\r\n";
            paths.push_back(FTemp.Write(f.FileName, "\xEF\xBB\xBF" + text));
        }
        return New<TTestLanguageDialog>(nullptr, paths);
    }
    static std::vector<std::wstring> Names(TORBCustomLanguageDialog *dialog) {
        std::vector<std::wstring> names;
        TORBImageComboBoxItems *items = dialog->ComboBox()->Items();
        for (int32_t i = 0; i < items->Count(); ++i) names.push_back(items->Items(i)->Text());
        return names;
    }
    static std::wstring Selected(TORBCustomLanguageDialog *dialog) {
        TORBImageComboBoxItem *item = dialog->ComboBox()->SelectedItem();
        return item ? item->Text() : L"";
    }

    TTempFolder FTemp;
};

const std::vector<TLanguageFile> kWithEnglish = {
    {L"Russian.lng", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439", 1049, true},
    {L"French.lng", L"fran\u00e7ais", 1036, false},
    {L"English.lng", L"English", 1033, true},
    {L"German.lng", L"Deutsch", 1031, false},
};
// Neither English nor the user languages the locale runs try.
const std::vector<TLanguageFile> kWithoutEnglish = {
    {L"Italian.lng", L"Italiano", 1040, false},
    {L"French.lng", L"fran\u00e7ais", 1036, false},
    {L"German.lng", L"Deutsch", 1031, false},
};

TEST_F(LanguageDialog, ListsByNameIgnoringCaseWithTagsIdsAndIcons) {
    auto dialog = Make(kWithEnglish);
    EXPECT_EQ(dialog->Caption(), L"Select Language");
    EXPECT_EQ(Names(dialog.get()), (std::vector<std::wstring>{L"Deutsch", L"English", L"fran\u00e7ais",
                                                              L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439"}));
    const std::vector<int32_t> ids = {1031, 1033, 1036, 1049};
    const std::vector<intptr_t> tags = {103, 102, 101, 100};
    TORBImageComboBoxItems *items = dialog->ComboBox()->Items();
    for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) {
        EXPECT_EQ(dialog->LanguageID(i), ids[i]);
        EXPECT_EQ(items->Items(i)->Tag(), tags[i]);
        EXPECT_EQ(dialog->FindLanguage(ids[i]), i);
    }
    EXPECT_EQ(dialog->FindLanguage(1040), -1);
    EXPECT_EQ(dialog->LanguageID(4), 0);
    // Russian came first with its icon, English third with its own; the combo box shows them.
    EXPECT_EQ(dialog->ComboBox()->Images(), dialog->Images());
    EXPECT_EQ(dialog->Images()->Count(), 2);
    EXPECT_EQ(items->Items(3)->ImageIndex(), 0);
    EXPECT_EQ(items->Items(1)->ImageIndex(), 1);
    EXPECT_EQ(items->Items(0)->ImageIndex(), -1);
    dialog->ComboBox()->SetItemIndex(2);
    EXPECT_EQ(dialog->GetSelectedTag(), 101);
    EXPECT_EQ(dialog->ComboBox()->Text(), L"fran\u00e7ais");
    dialog->ComboBox()->SetItemIndex(-1);
    EXPECT_EQ(dialog->GetSelectedTag(), -1);
}

TEST_F(LanguageDialog, WithoutEnglishOrTheUsersLanguageTheFirstByName) {
    const LANGID user = TORBCustomLanguageDialog::UserLanguage();
    if (user == 1031 || user == 1036 || user == 1040) GTEST_SKIP() << "the user's language is in the fixture";
    auto dialog = Make(kWithoutEnglish);
    EXPECT_EQ(Selected(dialog.get()), L"Deutsch");
    EXPECT_EQ(dialog->GetSelectedTag(), 102);
}

// The items' own collection IDs number them in the order they came; the choice goes by the
// language identifier kept with each item, which a lookup by collection ID would miss (no item
// has ID 1033 here) or confuse (ID 1 is "Alpha", whose language is 1033).
TEST_F(LanguageDialog, ChoosesByTheLanguageIdentifierOfEachItemNotItsCollectionID) {
    const LANGID user = TORBCustomLanguageDialog::UserLanguage();
    if (user == 1 || user == 2) GTEST_SKIP() << "the user's language is in the fixture";
    auto dialog = Make({
        {L"B.lng", L"Beta", 1, false},
        {L"A.lng", L"Alpha", 1033, false},
        {L"C.lng", L"Gamma", 2, false},
    });
    EXPECT_EQ(Names(dialog.get()), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
    EXPECT_EQ(Selected(dialog.get()), L"Alpha");
    EXPECT_EQ(dialog->GetSelectedTag(), 101);
    EXPECT_EQ(dialog->FindLanguage(1), 1);
    EXPECT_EQ(dialog->FindLanguage(2), 2);
}

TEST_F(LanguageDialog, AnEmptyListSelectsNothing) {
    auto dialog = Make({});
    EXPECT_EQ(dialog->ComboBox()->ItemIndex(), -1);
    EXPECT_EQ(dialog->GetSelectedTag(), -1);
}

// Run only by the area's locale tests (with --gtest_also_run_disabled_tests), which set LC_ALL
// and put the language identifier the user's locale must choose among kWithEnglish in
// QIRO_EXPECTED_LANGID.
TEST_F(LanguageDialog, DISABLED_SelectDefaultFollowsTheUsersLocale) {
    const char *expected = std::getenv("QIRO_EXPECTED_LANGID");
    ASSERT_NE(expected, nullptr) << "QIRO_EXPECTED_LANGID is not set";
    auto dialog = Make(kWithEnglish);
    ASSERT_GE(dialog->ComboBox()->ItemIndex(), 0);
    EXPECT_EQ(dialog->LanguageID(dialog->ComboBox()->ItemIndex()), std::atoi(expected))
        << "UI language " << GetUserDefaultUILanguage();
    auto withoutEnglish = Make(kWithoutEnglish);
    EXPECT_EQ(Selected(withoutEnglish.get()), L"Deutsch");
}

// Shown for real: the keyboard chooses in the combo box's list, Enter takes it and OK closes; pictures
// of the dialog, closed and with its list open, in the light and the dark skin.
TEST_F(LanguageDialog, TheKeyboardChoosesAndPicturesLightAndDark) {
    test_forms::TDarkMode mode;
    test_skin::TDefaultRootSkins skins;
    for (bool dark : {false, true}) {
        mode.Set(dark);
        auto dialog = Make(kWithEnglish);
        dialog->ComboBox()->SetItemIndex(1); // English
        const std::wstring suffix = dark ? L".Dark" : L".Light";
        int32_t ticks = 0;
        bool savedClosed = false, savedOpen = false;
        TModalScript script([&] {
            if (!dialog->Visible() || ++ticks < 6) return false;
            if (ticks == 6) {
                SetForegroundWindow(dialog->Handle());
                savedClosed =
                    !test_controls::SavePng(test_forms::CaptureScreen(dialog->Handle()), L"LanguageDialog" + suffix)
                         .empty();
                test_keys::Chord({VK_DOWN}); // français
                return false;
            }
            if (ticks == 8) {
                test_controls::SavePng(test_forms::CaptureScreen(dialog->Handle()), L"LanguageDialog.Chosen" + suffix);
                test_keys::Chord({VK_F4});
                return false;
            }
            if (ticks < 10) return false;
            if (ticks == 10) {
                RECT window{}, popup{}, both{};
                GetWindowRect(dialog->Handle(), &window);
                if (dialog->ComboBox()->DroppedDown()) {
                    GetWindowRect(dialog->ComboBox()->DropDownWindow()->Handle(), &popup);
                    UnionRect(&both, &window, &popup);
                    savedOpen =
                        !test_controls::SavePng(test_forms::CaptureScreen(both), L"LanguageDialog.Open" + suffix)
                             .empty();
                }
                test_keys::Chord({VK_DOWN}); // in the list: the Russian name
                test_keys::Chord({VK_RETURN});
                return false;
            }
            if (ticks < 14) return false;
            dialog->ButtonOK()->Click();
            return true;
        });
        EXPECT_EQ(dialog->ShowModal(), mrOk);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(savedClosed);
        EXPECT_TRUE(savedOpen) << "the list did not open";
        EXPECT_EQ(dialog->GetSelectedTag(), 100) << "Russian, chosen in the list";
    }
}

} // namespace
