// The installer's language choice over real SETUP packages built for each test: the dialog
// lists the package's language files (skipping one the package cannot give), preselects the
// user's language, else English, else the first by name, and is shown only when the run is not
// unattended; the working texts are English with the chosen language merged over it.
#include "Setup.Languages.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Core.Resources.h"
#include "SetupTestPackages.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"
#include "TestMouse.h"
#include "TestSupport.h"

#include "Format.h"
#include "MessageLoop.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <commctrl.h>
#include <iterator>

namespace {
constexpr int32_t kEnglish = 1033;

// The user's UI language, and identifiers that are surely not it.
const LANGID kUser = GetUserDefaultUILanguage();
int32_t NotUser(int32_t id) { return id == kUser ? 3 : id; }

struct TLanguageFile {
    std::wstring FileName;
    std::wstring Name;
    int32_t LangId;
    std::wstring Texts = L""; // more lines after the header
};

TPackageFile LanguageFile(const TLanguageFile &f) {
    std::wstring text = L"[File]\r\nName=" + f.Name + L"\r\n";
    if (f.LangId) text += Format(L"LangId=%d\r\n", f.LangId);
    return {f.FileName, Utf16Bytes(text + f.Texts)};
}

// Resources whose SETUP package holds an install script and the given language files.
TOwned<TSetupResources> ResourcesWith(const std::vector<TLanguageFile> &languages) {
    std::vector<TPackageFile> files = {{L"Install.xml", TextBytes(TestScript())}};
    for (const auto &language : languages) files.push_back(LanguageFile(language));
    auto setup = StreamOf(BuildTestPackage(files));
    return New<TSetupResources>(nullptr, setup.get(), nullptr);
}

const TLanguageFile kEnglishFile = {L"English.lng", L"English", kEnglish};
const TLanguageFile kGermanFile = {L"German.lng", L"Deutsch", NotUser(1031)};
const TLanguageFile kFrenchFile = {L"French.lng", L"Fran\u00E7ais", NotUser(1036)};
const TLanguageFile kUsersFile = {L"Users.lng", L"Zulu", kUser};

// The dialog of the package, its names in list order with the file each stands for.
std::vector<std::wstring> Listed(TSetupResources *resources) {
    auto dialog = New<TSetupLanguageDialog>(nullptr, resources);
    std::vector<std::wstring> listed;
    TORBImageComboBoxItems *items = dialog->ComboBox()->Items();
    for (int32_t i = 0; i < items->Count(); ++i)
        listed.push_back(items->Items(i)->Text() + L"=" +
                         resources->Languages()->GetString(static_cast<int32_t>(items->Items(i)->Tag())));
    return listed;
}
// The dialog is a skinned form: this program carries no skins of its own, so the default skins
// stay for the whole run (as the wizard's tests leave them).
class SetupLanguageDialog : public ::testing::Test {
protected:
    void SetUp() override {
        TORBRootResourceCollection::SetSkinOpener(&test_skin::OpenDefaultSkin);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
};
using WorkingTexts = SetupLanguageDialog;
} // namespace

TEST_F(SetupLanguageDialog, ListsThePackagesFilesByNameAndSkipsOneThePackageCannotGive) {
    auto resources = ResourcesWith({
        {L"Lang10.lng", L"beta", 1},
        {L"Lang2.lng", L"Alpha", 2},
        {L"Lang1.lng", L"BETA", 3},
        {L"Lang3.lng", L"alpha", 4},
    });
    // The resources list the files in natural order: Lang1, Lang2, Lang3, Lang10; a name the
    // package does not hold is passed over.
    resources->Languages()->Insert(1, L"Missing.lng");
    std::vector<int32_t> calls;
    auto dialog = New<TSetupLanguageDialog>(nullptr, resources.get());
    auto ini = TORBIniFile::CreateInMemory();
    std::vector<std::wstring> names;
    dialog->EnumLangs(ini.get(), [&](intptr_t tag) {
        calls.push_back(static_cast<int32_t>(tag));
        names.push_back(ini->ReadString(L"File", L"Name", L""));
    });
    EXPECT_EQ(calls, (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"BETA", L"Alpha", L"alpha", L"beta"}));
    EXPECT_EQ(Listed(resources.get()), (std::vector<std::wstring>{L"Alpha=Lang2.lng", L"alpha=Lang3.lng",
                                                                  L"BETA=Lang1.lng", L"beta=Lang10.lng"}));
}

// The unattended run takes the dialog's preselection without showing it.
TEST_F(SetupLanguageDialog, UnattendedTakesTheUsersLanguageThenEnglishThenTheFirstByName) {
    struct Case {
        const char *Title;
        std::vector<TLanguageFile> Files;
        std::wstring Chosen;
    };
    const Case cases[] = {
        // For an English user both English files are the user's: the first by name wins.
        {"the user's language is packaged",
         {kEnglishFile, kFrenchFile, kUsersFile, kGermanFile},
         kUser == kEnglish ? L"English.lng" : L"Users.lng"},
        {"not packaged: English", {kFrenchFile, kGermanFile, kEnglishFile}, L"English.lng"},
        // "Deutsch" comes before "Français" by name, although French.lng is listed first.
        {"neither: the first by name", {kFrenchFile, kGermanFile}, L"German.lng"},
        {"two files of the user's language: the first by name",
         {{L"A1.lng", L"Zweites", kUser}, {L"A2.lng", L"Erstes", kUser}},
         L"A2.lng"},
        {"no language files", {}, L"English.lng"},
    };
    for (const auto &c : cases) {
        auto resources = ResourcesWith(c.Files);
        EXPECT_EQ(TSetupLanguageDialog::SelectLanguage(resources.get(), true), c.Chosen) << c.Title;
    }
}

// Shown to the user: the keyboard moves to the next language and OK takes it.
TEST_F(SetupLanguageDialog, ShownTheUsersChoiceIsTheFile) {
    auto resources = ResourcesWith({kFrenchFile, kEnglishFile, kGermanFile}); // Deutsch, English, Français
    int32_t ticks = 0;
    bool keyed = false;
    test_dialogs::TModalScript script([&] {
        auto *dialog = dynamic_cast<TSetupLanguageDialog *>(Screen()->ActiveForm());
        if (!dialog || !dialog->Visible() || ++ticks < 4) return false;
        if (!keyed) {
            EXPECT_EQ(dialog->ComboBox()->Text(), L"English") << "preselected";
            EXPECT_EQ(dialog->Caption(), L"Select Language");
            SetForegroundWindow(dialog->Handle());
            dialog->ComboBox()->SetFocus();
            test_keys::Chord({VK_DOWN});
            keyed = true;
            return false;
        }
        dialog->ButtonOK()->Click();
        return true;
    });
    EXPECT_EQ(TSetupLanguageDialog::SelectLanguage(resources.get(), false), L"French.lng");
    EXPECT_TRUE(script.Finished());
}

namespace {
// The language dialog on the screen, once it shows.
TSetupLanguageDialog *ShownLanguageDialog() {
    for (int32_t i = 0; i < Screen()->FormCount(); ++i)
        if (auto *dialog = dynamic_cast<TSetupLanguageDialog *>(Screen()->Forms(i)); dialog && dialog->Visible())
            return dialog;
    return nullptr;
}

POINT ScreenCentre(TControl *control) {
    RECT r = control->BoundsRect();
    MapWindowPoints(control->Parent()->Handle(), nullptr, reinterpret_cast<POINT *>(&r), 2);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickAt(POINT at) {
    test_mouse::MoveTo(at);
    test_mouse::LeftDown(at);
    test_mouse::LeftUp(at);
}
} // namespace

// The dialog opens with the focus in the list: a language chosen there with the keyboard is
// taken with Enter, as in every dialog whose OK is the default button.
TEST_F(SetupLanguageDialog, EnterInTheListTakesTheLanguage) {
    auto resources = ResourcesWith({kFrenchFile, kEnglishFile, kGermanFile}); // Deutsch, English, Français
    int32_t ticks = 0;
    bool keyed = false, stayedOpen = false;
    test_dialogs::TModalScript script([&] {
        TSetupLanguageDialog *dialog = ShownLanguageDialog();
        if (!dialog || ++ticks < 4) return false;
        if (!keyed) {
            EXPECT_TRUE(dialog->ButtonOK()->Default()) << "OK is the default button";
            SetForegroundWindow(dialog->Handle());
            EXPECT_TRUE(dialog->ComboBox()->Focused()) << "the dialog opens in the list";
            test_keys::Chord({VK_DOWN});
            test_keys::Chord({VK_RETURN});
            keyed = true;
            ticks = 0;
            return false;
        }
        if (ticks < 10) return false;
        // Still open: Enter did nothing. OK ends the dialog, and the test fails below.
        stayedOpen = true;
        dialog->ButtonOK()->Click();
        return true;
    });
    EXPECT_EQ(TSetupLanguageDialog::SelectLanguage(resources.get(), false), L"French.lng");
    EXPECT_TRUE(keyed);
    EXPECT_FALSE(stayedOpen) << "Enter in the list did not press OK";
}

// By mouse alone: the list opened with a click, a language clicked in it (the list closes),
// and one click on OK then ends the dialog with that language.
TEST_F(SetupLanguageDialog, OneClickOnOkAfterTheListClosedTakesTheLanguage) {
    auto resources = ResourcesWith({kFrenchFile, kEnglishFile, kGermanFile}); // Deutsch, English, Français
    int32_t step = 0, ticks = 0;
    bool clicked = false, stayedOpen = false;
    test_dialogs::TModalScript script([&] {
        TSetupLanguageDialog *dialog = ShownLanguageDialog();
        if (!dialog) return false;
        TORBImageComboBox *combo = dialog->ComboBox();
        ++ticks;
        switch (step) {
        case 0: // the list opens under a click
            if (ticks < 4) return false;
            SetForegroundWindow(dialog->Handle());
            ClickAt(ScreenCentre(combo));
            step = 1;
            ticks = 0;
            return false;
        case 1: { // its last item, "Français", is clicked
            TORBPopupWindow *list = combo->DropDownWindow();
            if (!list || !list->Visible()) {
                if (ticks < 20) return false;
                ADD_FAILURE() << "the list did not open";
                dialog->ButtonOK()->Click();
                return true;
            }
            if (ticks < 4) return false;
            RECT r;
            GetWindowRect(list->Handle(), &r);
            ClickAt(POINT{(r.left + r.right) / 2, r.bottom - MulDiv(8, list->CurrentPPI(), 96)});
            step = 2;
            ticks = 0;
            return false;
        }
        case 2: // the list has closed on the choice: one click on OK
            if (combo->DroppedDown() || ticks < 4) return false;
            EXPECT_EQ(combo->Text(), L"Fran\u00E7ais");
            ClickAt(ScreenCentre(dialog->ButtonOK()));
            clicked = true;
            step = 3;
            ticks = 0;
            return false;
        default:
            if (ticks < 10) return false;
            // Still open: the click was lost. OK ends the dialog, and the test fails below.
            stayedOpen = true;
            dialog->ButtonOK()->Click();
            return true;
        }
    });
    EXPECT_EQ(TSetupLanguageDialog::SelectLanguage(resources.get(), false), L"French.lng");
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(stayedOpen) << "the first click on OK after the list closed was lost";
}

// Before the language is chosen (a second run refused at once), a text comes in the language
// the dialog would preselect, English where that language lacks it.
TEST_F(SetupLanguageDialog, TextsBeforeTheChoiceComeInThePreselectedLanguage) {
    auto resources = ResourcesWith({
        {L"English.lng", L"English", NotUser(kEnglish), L"[Common]\r\nE7=Running already\r\nA1=Backup\r\n"},
        {L"Users.lng", L"Zulu", kUser, L"[Common]\r\nE7=Iyasebenza kakade\r\n"},
        {L"German.lng", L"Deutsch", NotUser(1031), L"[Common]\r\nE7=L\u00E4uft bereits\r\nA1=Sicherung\r\n"},
    });
    EXPECT_EQ(PreselectedLanguageText(resources.get(), L"Common", L"E7"), L"Iyasebenza kakade");
    EXPECT_EQ(PreselectedLanguageText(resources.get(), L"Common", L"A1"), L"Backup") << "English where it lacks one";
    EXPECT_EQ(PreselectedLanguageText(resources.get(), L"Common", L"Nowhere"), L"");
}

// The working texts are English with the chosen language over it: keys the translation
// lacks keep their English text, and the language name is the chosen file's.
TEST_F(WorkingTexts, MergesTheLanguageOfTheUserOverEnglish) {
    auto resources = ResourcesWith({
        {L"English.lng", L"English", kEnglishFile.LangId,
         L"[Common]\r\nA1=Backing up\r\nA2=Shortcuts\r\n[PageSetup]\r\nLB1=Folder\r\n"},
        {L"Chosen.lng", L"Chosen", kUser, L"[Common]\r\nA2=Verkn\u00FCpfungen\r\n[PageExtra]\r\nL1=Nur hier\r\n"},
        {L"Other.lng", L"Other", 2, L"[Common]\r\nA1=Wrong\r\n"},
    });
    InitializeLanguages(resources.get(), true);
    EXPECT_EQ(resources->LanguageName(), L"Chosen");
    TORBIniFile *texts = resources->Language();
    EXPECT_EQ(texts->ReadString(L"Common", L"A1", L"<missing>"), L"Backing up");
    EXPECT_EQ(texts->ReadString(L"Common", L"A2", L"<missing>"), L"Verkn\u00FCpfungen");
    EXPECT_EQ(texts->ReadString(L"PageSetup", L"LB1", L"<missing>"), L"Folder");
    EXPECT_EQ(texts->ReadString(L"PageExtra", L"L1", L"<missing>"), L"Nur hier");
    EXPECT_EQ(texts->ReadString(L"File", L"Name", L"<missing>"), L"Chosen");
}

TEST_F(WorkingTexts, ChoosingEnglishGivesEnglish) {
    auto resources = ResourcesWith({{L"English.lng", L"English", kUser, L"[Common]\r\nA1=Backup\r\n"},
                                    {L"German.lng", L"Deutsch", NotUser(1), L"[Common]\r\nA1=Sicherung\r\n"}});
    // An unattended run takes the preselection without showing the dialog.
    InitializeLanguages(resources.get(), true);
    EXPECT_EQ(resources->LanguageName(), L"English");
    EXPECT_EQ(resources->Language()->ReadString(L"Common", L"A1", L""), L"Backup");
}

TEST_F(WorkingTexts, RaisesWhenThePackageHasNoEnglish) {
    auto resources = ResourcesWith({kGermanFile});
    try {
        InitializeLanguages(resources.get(), true);
        FAIL() << "no exception";
    } catch (const EInstallerInstallError &e) {
        EXPECT_EQ(e.Message(), L"Cannot locate \"English.lng\" file in setup archive");
    }
}

// ---- The shipped language files ------------------------------------------------------------------

namespace {
using test_files::ProgramFolder;

// Resources over the SETUP package the build packed, with the language files of resources/.
TOwned<TSetupResources> ShippedResources() {
    auto package = New<TFileStream>(ProgramFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
    return New<TSetupResources>(nullptr, package.get(), nullptr);
}

TOwned<TORBIniFile> ShippedFile(TSetupResources *resources, const std::wstring &name) {
    auto ini = TORBIniFile::CreateInMemory();
    TOwned<TMemoryStream> text = resources->GetFile(name);
    ini->LoadFromStream(text.get());
    return ini;
}

const wchar_t *const kShippedLanguages[] = {L"English.lng", L"German.lng", L"Russian.lng"};

// A message box's button caption as its text names it: without the accelerator's "&".
std::wstring Named(std::wstring caption) {
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    return caption;
}

class ShippedLanguages : public SetupLanguageDialog {
protected:
    void TearDown() override { InitializeORBUIDialogs(); } // the library's own texts again
};
} // namespace

// Every key of English.lng is in every other language file, so no English shows in their runs;
// the only sections left out are the ones the table names, with the reason.
TEST_F(ShippedLanguages, EveryEnglishKeyIsInEveryLanguage) {
    struct TLeftOut {
        std::wstring Language;
        std::wstring Section;
        const char *Why;
    };
    const TLeftOut leftOut[] = {
        {L"German.lng", L"PageAddons", "the extras page is shown to Russian runs only"},
    };
    auto resources = ShippedResources();
    auto english = ShippedFile(resources.get(), L"English.lng");
    for (const wchar_t *language : kShippedLanguages) {
        SCOPED_TRACE(WideToUtf8(language));
        auto other = ShippedFile(resources.get(), language);
        for (int32_t s = 0; s < english->GetSectionCount(); ++s) {
            const std::wstring section = english->GetSectionName(s);
            const bool skipped = std::any_of(std::begin(leftOut), std::end(leftOut), [&](const TLeftOut &l) {
                return l.Language == language && l.Section == section;
            });
            if (skipped) {
                EXPECT_FALSE(other->ExistsSection(section)) << "the table says it is left out";
                continue;
            }
            auto keys = New<TORBStringList>();
            english->ReadKeys(section, keys.get());
            for (int32_t k = 0; k < keys->Count(); ++k)
                EXPECT_TRUE(other->ExistsKey(section, keys->GetString(k)))
                    << WideToUtf8(section + L"/" + keys->GetString(k)) << " is missing";
        }
    }
}

// The language dialog over the shipped files shows each language with its own flag: every
// item has an icon, and no two are alike.
TEST_F(ShippedLanguages, EachLanguageShowsItsFlagInTheDialog) {
    auto resources = ShippedResources();
    auto dialog = New<TSetupLanguageDialog>(nullptr, resources.get());
    TORBImageComboBoxItems *items = dialog->ComboBox()->Items();
    ASSERT_EQ(items->Count(), 3);
    std::vector<std::vector<uint32_t>> flags;
    for (int32_t i = 0; i < items->Count(); ++i) {
        SCOPED_TRACE(WideToUtf8(items->Items(i)->Text()));
        const int32_t index = items->Items(i)->ImageIndex();
        ASSERT_GE(index, 0) << "no icon";
        const test_controls::TPicture flag = test_controls::PictureOf(
            16, 16, [&](HDC dc) { ImageList_Draw(dialog->Images()->Handle(), index, dc, 0, 0, ILD_NORMAL); });
        EXPECT_GT(test_controls::InkOf(flag, RECT{0, 0, 16, 16}).Contrasting, 0) << "an empty icon";
        EXPECT_EQ(std::count(flags.begin(), flags.end(), flag.Pixels), 0) << "the same flag twice";
        flags.push_back(flag.Pixels);
    }
    dialog->Show();
    ProcessMessagesFor(200);
    test_controls::SavePng(test_forms::CaptureScreen(dialog->Handle()), L"language_dialog_flags");
    dialog->Close();
}

// The question asked when the wizard is closed before its end is answered with OK or Cancel:
// in each language its text says what each of the two buttons does, by the button's name,
// since "Cancel" could mean the closing or the setup.
TEST_F(ShippedLanguages, TheStopQuestionSaysWhatEachButtonDoes) {
    for (const wchar_t *language : kShippedLanguages) {
        SCOPED_TRACE(WideToUtf8(language));
        auto resources = ShippedResources();
        resources->LoadLanguage(language);
        LocalizeSetupDialogs(resources.get());
        auto common = [&](const wchar_t *key) { return resources->GetString(L"Common", key); };
        for (const wchar_t *key : {L"QM", L"QMUninstall"}) {
            SCOPED_TRACE(WideToUtf8(key));
            test_dialogs::TDialogSeen seen;
            test_dialogs::TModalScript script([&](HWND dialog) {
                seen = test_dialogs::ReadDialog(dialog);
                if (seen.Buttons.size() < 2) return false;
                test_dialogs::Press(dialog, seen.Buttons[1]);
                return true;
            });
            EXPECT_EQ(obMessageBox(nullptr, common(key), L"QIRO", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
                      IDCANCEL);
            EXPECT_TRUE(script.Finished());
            ASSERT_EQ(seen.ButtonCaptions().size(), 2u);
            for (const std::wstring &button : seen.ButtonCaptions())
                EXPECT_TRUE(seen.HasText(common(key)) && common(key).find(Named(button)) != std::wstring::npos)
                    << "the question does not name \"" << WideToUtf8(Named(button)) << "\"";
        }
    }
}

// In each language the library's message boxes speak it: the caption a box takes from its kind,
// and the file-in-use question's buttons, whose names its text uses.
TEST_F(ShippedLanguages, MessageBoxesSpeakTheRunsLanguage) {
    for (const wchar_t *language : kShippedLanguages) {
        SCOPED_TRACE(WideToUtf8(language));
        auto resources = ShippedResources();
        resources->LoadLanguage(language);
        LocalizeSetupDialogs(resources.get());
        auto common = [&](const wchar_t *key) { return resources->GetString(L"Common", key); };
        const std::wstring question = Format(common(L"QM2"), L"C:\\QIRO\\QIRO.exe");
        EXPECT_NE(question.find(Named(common(L"lRetry"))), std::wstring::npos) << "the text names Retry";
        EXPECT_NE(question.find(Named(common(L"lIgnore"))), std::wstring::npos) << "the text names Ignore";
        test_dialogs::TDialogSeen seen;
        {
            test_dialogs::TModalScript script([&](HWND dialog) {
                seen = test_dialogs::ReadDialog(dialog);
                if (seen.Buttons.size() < 3) return false;
                test_dialogs::Press(dialog, seen.Buttons[1]);
                return true;
            });
            EXPECT_EQ(obMessageBox(nullptr, question, L"", MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON2),
                      IDRETRY);
            EXPECT_TRUE(script.Finished());
        }
        EXPECT_EQ(seen.Title, common(L"lWarning"));
        EXPECT_EQ(seen.ButtonCaptions(),
                  (std::vector<std::wstring>{common(L"lAbort"), common(L"lRetry"), common(L"lIgnore")}));
        const std::pair<UINT, const wchar_t *> kinds[] = {
            {MB_ICONERROR, L"lError"}, {MB_ICONINFORMATION, L"lInformation"}, {MB_ICONQUESTION, L"lConfirm"}};
        for (const auto &[flag, key] : kinds) {
            std::wstring title;
            test_dialogs::TModalScript script([&](HWND dialog) {
                seen = test_dialogs::ReadDialog(dialog);
                if (seen.Buttons.empty()) return false;
                title = seen.Title;
                test_dialogs::Press(dialog, seen.Buttons[0]);
                return true;
            });
            obMessageBox(nullptr, L"Text", L"", MB_OK | flag);
            EXPECT_TRUE(script.Finished());
            EXPECT_EQ(title, common(key));
        }
    }
}

// The new-folder box says in the run's language why a name is refused: the character it cannot
// hold, put where its text says, and a name's end. Each language has its own sentences.
TEST_F(ShippedLanguages, TheNewFolderBoxSaysWhyANameIsRefusedInTheRunsLanguage) {
    std::vector<std::wstring> seen;
    for (const wchar_t *language : kShippedLanguages) {
        SCOPED_TRACE(WideToUtf8(language));
        auto resources = ShippedResources();
        resources->LoadLanguage(language);
        LocalizeSetupDialogs(resources.get());
        const std::wstring hold = Format(TORBDialogsStrs::FolderNameCannotHold, L"|");
        EXPECT_EQ(hold, Format(resources->GetString(L"Common", L"lBadFolderChar"), L"|"));
        EXPECT_NE(hold.find(L"\"|\""), std::wstring::npos) << WideToUtf8(hold);
        EXPECT_EQ(TORBDialogsStrs::FolderNameCannotEnd, resources->GetString(L"Common", L"lBadFolderEnd"));
        EXPECT_FALSE(TORBDialogsStrs::FolderNameCannotEnd.empty());
        for (const std::wstring &text : {hold, TORBDialogsStrs::FolderNameCannotEnd}) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << "the same sentence in two languages";
            seen.push_back(text);
        }
    }
}
