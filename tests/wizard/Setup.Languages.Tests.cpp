// The installer's language choice over real SETUP packages built for each test: the dialog
// lists the package's language files (skipping one the package cannot give), preselects the
// user's language, else English, else the first by name, and is shown only when the run is not
// unattended; the working texts are English with the chosen language merged over it.
#include "Setup.Languages.h"

#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Resources.h"
#include "SetupTestPackages.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"

#include "Format.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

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
