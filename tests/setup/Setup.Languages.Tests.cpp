/*
 * Tests how the setup chooses, lists and merges its language files. Each test builds an in-memory
 * SETUP package from an install script and language files and wraps it in TSetupResources. It then
 * calls SetupSelectLanguage, SetupListLanguages or InitializeLanguages on those resources and
 * checks the outcome. No state is shared between tests, since each builds its own resources.
 */
#include "Setup.Languages.h"

#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Resources.h"
#include "SetupTestPackages.h"

#include "ORB.FileFormats.INI.h"

#include "Format.h"

#include <gtest/gtest.h>

namespace {
constexpr int32_t kGerman = 1031;
constexpr int32_t kEnglish = 1033;
constexpr int32_t kFrench = 1036;
constexpr int32_t kRussian = 1049; // packaged by no case

struct TLanguageFile {
    std::wstring FileName;
    std::wstring Name;
    int32_t LangId;
    std::wstring Texts = L""; // more lines after the header
};

// Builds the file as UTF-16 text with a [File] header holding Name and, if LangId is non-zero,
// LangId, followed by Texts. For example, kEnglishFile gives
// "[File]\r\nName=English\r\nLangId=1033\r\n". The files with id 0 in the "ignoring case" case
// therefore have no LangId line at all.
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
const TLanguageFile kGermanFile = {L"German.lng", L"Deutsch", kGerman};
const TLanguageFile kFrenchFile = {L"French.lng", L"Fran\u00E7ais", kFrench};
} // namespace

// The language dialog's preselection, which is the choice of every run of this build.
TEST(SetupSelectLanguage, PrefersTheUserInterfaceLanguageThenEnglishThenTheFirstByName) {
    struct Case {
        const char *Title;
        std::vector<TLanguageFile> Files;
        LANGID UILanguage;
        std::wstring Chosen;
    };
    const Case cases[] = {
        {"the user's language is packaged", {kEnglishFile, kFrenchFile, kGermanFile}, kGerman, L"German.lng"},
        {"not packaged: English", {kFrenchFile, kGermanFile, kEnglishFile}, kRussian, L"English.lng"},
        // "Deutsch" comes before "Français" by name, although French.lng is listed first.
        {"neither: the first by name", {kFrenchFile, kGermanFile}, kRussian, L"German.lng"},
        {"first by name, ignoring case", {{L"a.lng", L"zulu", 0}, {L"b.lng", L"Alpha", 0}}, kRussian, L"b.lng"},
        {"two files of one id: the first by name",
         {{L"A1.lng", L"Zweites Deutsch", kGerman}, {L"A2.lng", L"Deutsch", kGerman}},
         kGerman,
         L"A2.lng"},
        {"no language files", {}, kGerman, L"English.lng"},
    };
    // Each case gets fresh resources, so no choice carries over from one case to the next.
    for (const auto &c : cases) {
        auto resources = ResourcesWith(c.Files);
        EXPECT_EQ(SetupSelectLanguage(resources.get(), c.UILanguage), c.Chosen) << c.Title;
    }
}

TEST(SetupListLanguages, ListsByNameIgnoringCaseKeepingTheOrderOfEqualNames) {
    auto resources = ResourcesWith({
        {L"Lang10.lng", L"beta", 1},
        {L"Lang2.lng", L"Alpha", 2},
        {L"Lang1.lng", L"BETA", 3},
        {L"Lang3.lng", L"alpha", 4},
    });
    // The resources list the files in natural order: Lang1, Lang2, Lang3, Lang10.
    struct Expected {
        std::wstring FileName, Name;
        int32_t LangId, Tag;
    };
    // Sorting ignores case, so Alpha and alpha tie, as do BETA and beta. Each tie keeps natural
    // order, which puts Lang2 before Lang3 and Lang1 before Lang10.
    const Expected expected[] = {
        {L"Lang2.lng", L"Alpha", 2, 1},
        {L"Lang3.lng", L"alpha", 4, 2},
        {L"Lang1.lng", L"BETA", 3, 0},
        {L"Lang10.lng", L"beta", 1, 3},
    };
    const std::vector<TSetupLanguageItem> items = SetupListLanguages(resources.get());
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].FileName, expected[i].FileName) << i;
        EXPECT_EQ(items[i].Name, expected[i].Name) << i;
        EXPECT_EQ(items[i].LangId, expected[i].LangId) << i;
        EXPECT_EQ(items[i].Tag, expected[i].Tag) << i;
    }
}

// The working texts are English with the chosen language over it: keys the translation
// lacks keep their English text, and the language name is the chosen file's.
TEST(InitializeLanguages, MergesTheLanguageOfTheUserOverEnglish) {
    // When the user's UI language is English, the English file is given id 1 instead. That way
    // only Chosen.lng carries the user's id and gets chosen over English.
    const LANGID user = GetUserDefaultUILanguage();
    auto resources = ResourcesWith({
        {L"English.lng", L"English", user == kEnglish ? 1 : kEnglish,
         L"[Common]\r\nA1=Backing up\r\nA2=Shortcuts\r\n[PageSetup]\r\nLB1=Folder\r\n"},
        {L"Chosen.lng", L"Chosen", user, L"[Common]\r\nA2=Verkn\u00FCpfungen\r\n[PageExtra]\r\nL1=Nur hier\r\n"},
        {L"Other.lng", L"Other", 2, L"[Common]\r\nA1=Wrong\r\n"},
    });
    InitializeLanguages(resources.get());
    EXPECT_EQ(resources->LanguageName(), L"Chosen");
    TORBIniFile *texts = resources->Language();
    EXPECT_EQ(texts->ReadString(L"Common", L"A1", L"<missing>"), L"Backing up");
    EXPECT_EQ(texts->ReadString(L"Common", L"A2", L"<missing>"), L"Verkn\u00FCpfungen");
    EXPECT_EQ(texts->ReadString(L"PageSetup", L"LB1", L"<missing>"), L"Folder");
    EXPECT_EQ(texts->ReadString(L"PageExtra", L"L1", L"<missing>"), L"Nur hier");
    // The [File] name is the chosen file's, overlaid on English's own "English".
    EXPECT_EQ(texts->ReadString(L"File", L"Name", L"<missing>"), L"Chosen");
}

TEST(InitializeLanguages, ChoosingEnglishGivesEnglish) {
    // Here the English file carries the user's UI language id, so it is the one chosen. German's
    // "Sicherung" must not appear.
    auto resources =
        ResourcesWith({{L"English.lng", L"English", GetUserDefaultUILanguage(), L"[Common]\r\nA1=Backup\r\n"},
                       {L"German.lng", L"Deutsch", 1, L"[Common]\r\nA1=Sicherung\r\n"}});
    InitializeLanguages(resources.get());
    EXPECT_EQ(resources->LanguageName(), L"English");
    EXPECT_EQ(resources->Language()->ReadString(L"Common", L"A1", L""), L"Backup");
}

TEST(InitializeLanguages, RaisesWhenThePackageHasNoEnglish) {
    // Only German is packaged, with no English.lng to serve as the base the chosen language merges
    // over.
    auto resources = ResourcesWith({kGermanFile});
    try {
        InitializeLanguages(resources.get());
        // Reached only if InitializeLanguages returns without throwing.
        FAIL() << "no exception";
    } catch (const EInstallerInstallError &e) {
        EXPECT_EQ(e.Message(), L"Cannot locate \"English.lng\" file in setup archive");
    }
}
