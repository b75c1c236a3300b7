/*
 * Tests for the setup resources. Each test builds in-memory setup and product packages from lists
 * of named byte blocks and opens a TSetupResources over them with no setup object. It then checks
 * how the install script is parsed, how packaged files and languages are found, how a language is
 * merged over English, how the licence is chosen, and how variables and paths are expanded.
 * OpenResources is the base helper, and OpenScript and OpenWithLanguages build on it; EntriesOf
 * and ExpectEntries turn a script group into plain triples so a whole group can be compared in
 * order.
 */
#include "Setup.Core.Resources.h"

#include "ORB.FileFormats.XML.Types.h"
#include "ORB.FileFormats.XML.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Gate.Errors.h"
#include "SetupTestPackages.h"

#include <gtest/gtest.h>

namespace {
std::string StreamText(TMemoryStream *stream) {
    if (!stream) return "<none>";
    const auto *p = static_cast<const char *>(stream->Memory());
    return std::string(p, p + stream->Size());
}

// Resources over two packages made from the given files, with no setup object behind them.
TOwned<TSetupResources> OpenResources(const std::vector<TPackageFile> &setupFiles,
                                      const std::vector<TPackageFile> &productFiles = {}) {
    auto setup = StreamOf(BuildTestPackage(setupFiles));
    auto product = StreamOf(BuildTestPackage(productFiles));
    // The null first argument leaves the resources without a setup object, so the values a run
    // would supply ($DEST, $NAME and the like) expand to nothing in the variable tests.
    return New<TSetupResources>(nullptr, setup.get(), product.get());
}

TOwned<TSetupResources> OpenScript(const std::string &script) {
    // The script goes into the setup package alone, under the name Install.xml.
    return OpenResources({{L"Install.xml", TextBytes(script)}});
}

struct TEntry {
    std::wstring Name, Text, LangFamily;
};

// Items are copied in index order, so comparing with ExpectEntries also checks the order of the
// document.
std::vector<TEntry> EntriesOf(const TSetupScriptGroup *group) {
    std::vector<TEntry> entries;
    for (int32_t i = 0; i < group->GetCount(); ++i) {
        const TSetupScriptFile *f = group->GetItem(i);
        entries.push_back({f->Name, f->Text, f->LangFamily});
    }
    return entries;
}

void ExpectEntries(const TSetupScriptGroup *group, const std::vector<TEntry> &expected) {
    const std::vector<TEntry> actual = EntriesOf(group);
    // This is an ASSERT rather than an EXPECT, so a size mismatch stops the test before the loop
    // indexes past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].Name, expected[i].Name) << i;
        EXPECT_EQ(actual[i].Text, expected[i].Text) << i;
        EXPECT_EQ(actual[i].LangFamily, expected[i].LangFamily) << i;
    }
}
} // namespace

// ---- Install script --------------------------------------------------------------------

TEST(SetupScript, ReadsEveryGroupInDocumentOrderIgnoringTheCaseOfNames) {
    // Element and attribute names appear in mixed case (File/file, Components/COMPONENTS, NAME,
    // Lang-Family). Folder and Unknown elements are present so the expected lists show they are
    // skipped, and both Components elements add up to three entries.
    auto resources = OpenScript(TestScript(
        "<Components>\n"
        "  <File name=\"$DEST\\QIRO.exe\">bin\\QIRO.exe</File>\n"
        "  <file NAME=\"$DEST\\Langs\\German.lng\" Lang-Family=\"DE\"/>\n"
        "  <Folder name=\"ignored\"/>\n"
        "</Components>\n"
        "<COMPONENTS><File name=\"$DEST\\Second.dll\"/></COMPONENTS>\n"
        "<Actions>$DEST\\QIRO.exe</Actions>\n"
        "<Shortcuts><File name=\"$DESKTOP\\QIRO.lnk\">$DEST\\QIRO.exe</File></Shortcuts>\n"
        "<Unknown><File name=\"nowhere\"/></Unknown>\n",
        "<License><File name=\"License.de.rtf\" lang-family=\"DE\"/><File name=\"License.rtf\"/></License>"));
    TSetupScript *script = resources->Script();

    ExpectEntries(script->Components(), {{L"$DEST\\QIRO.exe", L"bin\\QIRO.exe", L""},
                                         {L"$DEST\\Langs\\German.lng", L"", L"DE"},
                                         {L"$DEST\\Second.dll", L"", L""}});
    ExpectEntries(script->Actions(), {{L"$DEST\\QIRO.exe", L"", L""}});
    ExpectEntries(script->Shortcuts(), {{L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO.exe", L""}});
    ExpectEntries(script->License(), {{L"License.de.rtf", L"", L"DE"}, {L"License.rtf", L"", L""}});
    // The count depends on the settings TestScript itself writes, which the lines below also read
    // by name.
    EXPECT_EQ(script->Settings()->Count(), 7);
    EXPECT_EQ(script->GetSetting(L"ProductName"), L"QIRO");
    EXPECT_EQ(script->GetSetting(L"homepage"), L"https://qiro.example");
    // An absent setting reads as an empty string, not an error.
    EXPECT_EQ(script->GetSetting(L"Missing"), L"");
}

TEST(SetupScript, FirstSettingOfANameWinsAndSettingsOfSeveralElementsAddUp) {
    auto resources = OpenScript("<r><product>"
                                "<Settings><S name=\"Key\" value=\"first\"/><S name=\"A\" value=\"x=y\"/></Settings>"
                                "<Settings><S name=\"key\" value=\"second\"/><S name=\"Empty\" value=\"\"/></Settings>"
                                "</product></r>");
    TSetupScript *script = resources->Script();
    // The list keeps every setting as Name=value in document order, duplicates included. Lookup
    // ignores case and returns the first match, so "KEY" finds "first". A value holding '=' stays
    // whole ("A=x=y" gives "x=y"), so the split is at the first '='.
    EXPECT_EQ(script->Settings()->GetText(), L"Key=first\r\nA=x=y\r\nkey=second\r\nEmpty=\r\n");
    EXPECT_EQ(script->GetSetting(L"KEY"), L"first");
    EXPECT_EQ(script->GetSetting(L"A"), L"x=y");
    EXPECT_EQ(script->GetSetting(L"Empty"), L"");
}

TEST(SetupScript, AScriptWithoutProductHasEmptyGroups) {
    auto resources = OpenScript("<install><setup/></install>");
    TSetupScript *script = resources->Script();
    // Without a product element the groups still exist and are empty, so they can be counted
    // without a null check.
    for (const TSetupScriptGroup *group :
         {script->Components(), script->Actions(), script->Shortcuts(), script->License()})
        EXPECT_EQ(group->GetCount(), 0);
    EXPECT_EQ(script->Settings()->Count(), 0);
}

// The text script is loaded into an XML document and saved with default settings to get the binary
// form. That form is then packaged under the same Install.xml name.
TEST(SetupScript, LoadsTheBinaryFormToo) {
    auto text = StreamOf(TextBytes(TestScript("<Actions>$DEST\\QIRO.exe</Actions>")));
    auto document = New<TORBXMLDocument>();
    document->LoadFromStream(text.get());
    auto binary = New<TMemoryStream>();
    document->SaveToStream(binary.get(), TORBXMLDocumentSettings{});
    // This guards that the packaged bytes really are the binary form, so the test cannot pass by
    // reading text again.
    ASSERT_EQ(StreamText(binary.get()).substr(0, 4), "SXML");

    auto resources = OpenResources({{L"Install.xml", BytesOf(*binary)}});
    EXPECT_EQ(resources->Script()->GetSetting(L"ProductVersion"), L"5.20");
    ExpectEntries(resources->Script()->Actions(), {{L"$DEST\\QIRO.exe", L"", L""}});
}

TEST(SetupScript, MalformedScriptRaisesTheReadersError) {
    // The product element is never closed. The reader's own exception type is expected to pass
    // through unchanged.
    EXPECT_THROW(OpenScript("<install><product></install>"), EORBXMLException);
}

TEST(SetupScriptFile, SourceIsTheTextElseTheNamesLastPart) {
    struct Case {
        std::wstring Name, Text, Source;
    };
    // The text is the source when it is not empty. Otherwise the source is the part after the last
    // backslash, slash or colon: "C:readme.txt" gives "readme.txt", and a name ending in a
    // delimiter gives an empty source.
    const Case cases[] = {
        {L"$DEST\\Plugins\\a.dll", L"bin\\a.dll", L"bin\\a.dll"},
        {L"$DEST\\Plugins\\a.dll", L"", L"a.dll"},
        {L"$DEST/web/index.html", L"", L"index.html"},
        {L"C:readme.txt", L"", L"readme.txt"},
        {L"plain.txt", L"", L"plain.txt"},
        {L"$DEST\\Folder\\", L"", L""},
    };
    for (const auto &c : cases) {
        // A fresh file is made for each case, so no field carries over from the case before.
        TSetupScriptFile file;
        file.Name = c.Name;
        file.Text = c.Text;
        EXPECT_EQ(file.GetSource(), c.Source) << WideToUtf8(c.Name);
    }
}

// ---- Packages and files ----------------------------------------------------------------

TEST(SetupResources, GetFileTakesTheProductsCopyFirstAndNamesAMissingFile) {
    // both.txt lies in both packages. The product's copy is expected, lookups ignore case
    // ("SETUP.TXT"), and names with a backslash reach files packaged in a folder.
    auto resources = OpenResources({{L"Install.xml", TextBytes(TestScript())},
                                    {L"both.txt", TextBytes("from setup")},
                                    {L"setup.txt", TextBytes("setup only")}},
                                   {{L"both.txt", TextBytes("from product")}, {L"Dir\\p.txt", TextBytes("p")}});
    EXPECT_EQ(StreamText(resources->GetFile(L"both.txt").get()), "from product");
    EXPECT_EQ(StreamText(resources->GetFile(L"SETUP.TXT").get()), "setup only");
    auto nested = resources->GetFile(L"dir\\P.txt");
    // The returned stream starts at position 0, ready to read.
    EXPECT_EQ(nested->Position(), 0);
    EXPECT_EQ(StreamText(nested.get()), "p");

    // try/catch is used instead of EXPECT_THROW so the message can be checked; it quotes the name
    // exactly as asked.
    try {
        resources->GetFile(L"absent.ini");
        FAIL() << "no error";
    } catch (const EInstallerInstallError &e) {
        EXPECT_STREQ(e.what(), "Cannot locate \"absent.ini\" file in setup archive");
    }
}

TEST(SetupResources, OpeningFailsWithoutAScriptOrWithADamagedPackage) {
    try {
        // With no Install.xml in either package, opening raises the same missing-file error,
        // naming the script.
        OpenResources({{L"English.lng", TextBytes("[File]")}});
        FAIL() << "no error";
    } catch (const EInstallerInstallError &e) {
        EXPECT_STREQ(e.what(), "Cannot locate \"Install.xml\" file in setup archive");
    }

    TBytes damaged = BuildTestPackage({{L"Install.xml", TextBytes(TestScript())}});
    // XOR with 0x55 changes one byte in the middle of the package. This gives a read error of its
    // own type, distinct from the missing-file error, and the product package may be null.
    damaged[damaged.size() / 2] ^= 0x55;
    auto setup = StreamOf(damaged);
    EXPECT_THROW(New<TSetupResources>(nullptr, setup.get(), nullptr), ESetupPackageReadError);
}

TEST(SetupResources, TheScriptMayComeFromTheProductPackage) {
    // The script is found when only the product package holds it.
    auto resources =
        OpenResources({{L"English.lng", TextBytes("[File]")}}, {{L"Install.xml", TextBytes(TestScript())}});
    EXPECT_EQ(resources->Script()->GetSetting(L"ProductName"), L"QIRO");
}

TEST(SetupResources, LoadStringsReadsAPackagedList) {
    auto resources = OpenResources(
        {{L"Install.xml", TextBytes(TestScript())}, {L"addons.ini", Utf16Bytes(L"[Addons]\r\nCount=2\r\n")}});
    auto list = resources->LoadStrings(L"addons.ini");
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetString(0), L"[Addons]");
    EXPECT_EQ(list->GetValue(L"Count"), L"2");
    EXPECT_THROW(resources->LoadStrings(L"none.ini"), EInstallerInstallError);
}

TEST(SetupResources, LanguagesAreTheSetupPackagesLanguageFilesInNaturalOrder) {
    // Only setup-package files whose extension is .lng, in any case, count. "lng" with no
    // extension, "Russian.lng.bak" and the product's Product.lng are left out.
    auto resources = OpenResources({{L"Install.xml", TextBytes(TestScript())},
                                    {L"lang10.lng", TextBytes("")},
                                    {L"readme.txt", TextBytes("")},
                                    {L"English.lng", TextBytes("")},
                                    {L"Lang2.LNG", TextBytes("")},
                                    {L"lng", TextBytes("")},
                                    {L"Russian.lng.bak", TextBytes("")}},
                                   {{L"Product.lng", TextBytes("")}});
    // In natural order the number compares as a number, so Lang2 comes before lang10.
    EXPECT_EQ(resources->Languages()->GetText(), L"English.lng\r\nLang2.LNG\r\nlang10.lng\r\n");
}

TEST(SetupResources, SpecialFoldersEndWithADelimiterAndTheNativeFolderHasNoX86Suffix) {
    auto resources = OpenScript(TestScript());
    for (const std::wstring &folder : {resources->DesktopFolder(), resources->ProgramFilesFolder(),
                                       resources->ProgramFilesFolderNative(), resources->StartMenuFolder()}) {
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), L'\\') << WideToUtf8(folder);
    }
    EXPECT_EQ(resources->ProgramFilesFolderNative().find(L" (x86)"), std::wstring::npos);
    EXPECT_TRUE(obSameText(resources->ProgramFilesFolderNative(), L"C:\\Program Files\\"))
        << WideToUtf8(resources->ProgramFilesFolderNative());
    // The test prefixes are 64-bit systems: the 32-bit product's home is the "(x86)" folder,
    // whichever build of the installer asks.
    EXPECT_TRUE(obSameText(resources->ProgramFilesFolder(), L"C:\\Program Files (x86)\\"))
        << WideToUtf8(resources->ProgramFilesFolder());
}

// ---- Languages and licences ------------------------------------------------------------

namespace {
// English is the base file: it has B1, B2 and E4, plus a title using $NAME and a \n escape. German
// overrides only B1 and sets family DE. Russian overrides only B2 and has no Family line.
const std::wstring kEnglish = L"[File]\r\nName=English\r\nFamily=EN\r\n"
                              L"[Common]\r\nB1=Next\r\nB2=Cancel\r\nE4=Cancelled by user\r\n"
                              L"[SetupPageWelcome]\r\nTitle=Welcome to $NAME\\nSetup\r\n";
const std::wstring kGerman = L"[File]\r\nName=Deutsch\r\nFamily=DE\r\n[Common]\r\nB1=Weiter\r\n";
const std::wstring kRussian = L"[File]\r\nName=Russian\r\n[Common]\r\nB2=\x041E\x0442\x043C\x0435\x043D\x0430\r\n";

// setupChildren is passed as TestScript's second argument and is used here to give the script a
// licence group. The three licence files are packaged under fixed names.
TOwned<TSetupResources> OpenWithLanguages(const std::string &setupChildren = "") {
    return OpenResources({{L"Install.xml", TextBytes(TestScript("", setupChildren))},
                          {L"English.lng", Utf16Bytes(kEnglish)},
                          {L"German.lng", Utf16Bytes(kGerman)},
                          {L"Russian.lng", Utf16Bytes(kRussian)},
                          {L"License.en.txt", TextBytes("english licence")},
                          {L"License.de.txt", TextBytes("deutsche Lizenz")},
                          {L"License.any.txt", TextBytes("any licence")}});
}
} // namespace

TEST(SetupResourcesLanguage, WithoutALanguageTheFamilyIsEnglishAndTextsAreEmpty) {
    auto resources = OpenWithLanguages();
    // Before LoadLanguage the name is empty, the family defaults to "EN" and texts are empty, so
    // English is not loaded on its own.
    EXPECT_EQ(resources->LanguageName(), L"");
    EXPECT_EQ(resources->GetLanguageFamily(), L"EN");
    EXPECT_EQ(resources->GetString(L"Common", L"B1"), L"");
}

TEST(SetupResourcesLanguage, TheChosenLanguageIsMergedOverEnglish) {
    struct Case {
        std::wstring File, Name, Family, Next, Cancel;
    };
    // The expected name is the file name without its extension, not the [File] Name ("Deutsch").
    // Russian has no Family, so it reports EN. Keys missing from the chosen file come from
    // English, so E4 always does.
    const Case cases[] = {
        {L"German.lng", L"German", L"DE", L"Weiter", L"Cancel"},
        {L"Russian.lng", L"Russian", L"EN", L"Next", L"\x041E\x0442\x043C\x0435\x043D\x0430"},
        {L"English.lng", L"English", L"EN", L"Next", L"Cancel"},
    };
    for (const auto &c : cases) {
        auto resources = OpenWithLanguages();
        resources->LoadLanguage(c.File);
        EXPECT_EQ(resources->LanguageName(), c.Name);
        EXPECT_EQ(resources->GetLanguageFamily(), c.Family) << WideToUtf8(c.File);
        EXPECT_EQ(resources->GetString(L"Common", L"B1"), c.Next) << WideToUtf8(c.File);
        EXPECT_EQ(resources->GetString(L"Common", L"B2"), c.Cancel) << WideToUtf8(c.File);
        EXPECT_EQ(resources->GetString(L"Common", L"E4"), L"Cancelled by user");
    }
}

TEST(SetupResourcesLanguage, ASecondChoiceReplacesTheFirst) {
    auto resources = OpenWithLanguages();
    // The second load starts again from English instead of layering over German: B1 returns to
    // "Next" and the family to EN.
    resources->LoadLanguage(L"German.lng");
    resources->LoadLanguage(L"Russian.lng");
    EXPECT_EQ(resources->GetString(L"Common", L"B1"), L"Next");
    EXPECT_EQ(resources->GetLanguageFamily(), L"EN");
}

TEST(SetupResourcesLanguage, AMissingLanguageFileRaises) {
    auto resources = OpenResources({{L"Install.xml", TextBytes(TestScript())}, {L"German.lng", Utf16Bytes(kGerman)}});
    // English.lng is the base for every language, so without it even an existing German.lng
    // raises.
    EXPECT_THROW(resources->LoadLanguage(L"German.lng"), EInstallerInstallError); // no English.lng
    auto withEnglish = OpenWithLanguages();
    EXPECT_THROW(withEnglish->LoadLanguage(L"French.lng"), EInstallerInstallError);
}

TEST(SetupResourcesLanguage, TheLicenceFollowsTheLanguageFamily) {
    struct Case {
        std::string License;
        std::wstring Language;
        std::string Text;
    };
    const std::string de = "<File name=\"License.de.txt\" lang-family=\"DE\"/>";
    const std::string en = "<File name=\"License.en.txt\" lang-family=\"en\"/>";
    const std::string any = "<File name=\"License.any.txt\"/>";
    const Case cases[] = {
        {de + en, L"German.lng", "deutsche Lizenz"},
        {de + en, L"English.lng", "english licence"},
        {de + en, L"", "english licence"},        // no language chosen: "EN"
        {any + de, L"German.lng", "any licence"}, // an entry for every family, first
        {de + any, L"German.lng", "deutsche Lizenz"},
        {de + any, L"English.lng", "any licence"},
        {de, L"English.lng", "<none>"},
        {"", L"German.lng", "<none>"},
    };
    for (const auto &c : cases) {
        auto resources = OpenWithLanguages("<license>" + c.License + "</license>");
        // An empty Language skips LoadLanguage, testing the default family.
        if (!c.Language.empty()) resources->LoadLanguage(c.Language);
        EXPECT_EQ(StreamText(resources->GetLicense().get()), c.Text) << c.License << " " << WideToUtf8(c.Language);
    }
}

TEST(SetupResourcesLanguage, ALicenceFamilyOfAnotherLanguageFallsBackToEnglish) {
    const std::wstring french = L"[File]\r\nName=Francais\r\nFamily=FR\r\n";
    auto resources = OpenResources(
        {{L"Install.xml", TextBytes(TestScript("", "<license><File name=\"de.txt\" lang-family=\"DE\"/>"
                                                   "<File name=\"en.txt\" lang-family=\"EN\"/></license>"))},
         {L"English.lng", Utf16Bytes(kEnglish)},
         {L"French.lng", Utf16Bytes(french)},
         {L"de.txt", TextBytes("DE")},
         {L"en.txt", TextBytes("EN")}});
    // French's family FR matches no entry. The EN entry is used, not the first entry of the group.
    resources->LoadLanguage(L"French.lng");
    EXPECT_EQ(StreamText(resources->GetLicense().get()), "EN");
}

TEST(SetupResourcesLanguage, ALicenceThatIsNotPackagedRaises) {
    auto resources = OpenWithLanguages("<license><File name=\"Missing.txt\"/></license>");
    // The entry fits (it has no family), but its file is not packaged, so this raises instead of
    // returning null.
    EXPECT_THROW(resources->GetLicense(), EInstallerInstallError);
}

// ---- Variables -------------------------------------------------------------------------

TEST(SetupResourcesVariables, TextsGetLineBreaksAndFoldersWithoutASetupObject) {
    auto resources = OpenScript(TestScript());
    const std::wstring desktop = resources->DesktopFolder();
    const std::wstring startMenu = resources->StartMenuFolder();
    const std::wstring programs = resources->ProgramFilesFolder();
    const std::wstring temp = obGetTempPath();
    struct Case {
        std::wstring Text, Expanded;
    };
    // A two-character \n becomes CRLF. Only upper-case variable names expand, and "$PROGRAM"
    // lacking its S stays. A backslash escapes nothing but n ("\\\\n" keeps one backslash).
    // $STARTMENU\QIRO doubles the delimiter. In $DESKTOP\new the \n is decoded before the folder
    // is inserted.
    const Case cases[] = {
        {L"", L""},
        {L"Line one\\nLine two\\n", L"Line one\r\nLine two\r\n"},
        {L"$DESKTOP", desktop},
        {L"$STARTMENU\\QIRO\\", startMenu + L"\\QIRO\\"},
        {L"$PROGRAMSQIRO", programs + L"QIRO"},
        {L"$TEMP$TEMP", temp + temp},
        {L"$desktop $Temp $PROGRAM", L"$desktop $Temp $PROGRAM"},
        {L"$DEST|$NAME|$LINK|$VERSION", L"|||"}, // values of a run: there is none
        {L"\\\\n", L"\\\r\n"},
        {L"\\$TEMP", L"\\" + temp},
        {L"$DESKTOP\\new", desktop + L"\r\n"
                                     L"ew"}, // decoded before the folder is put in
    };
    for (const auto &c : cases) EXPECT_EQ(resources->ExpandVariables(c.Text), c.Expanded) << WideToUtf8(c.Text);
}

TEST(SetupResourcesVariables, LanguageTextsAreExpanded) {
    auto resources = OpenWithLanguages();
    resources->LoadLanguage(L"English.lng");
    // With no setup object $NAME is empty, and \n becomes CRLF.
    EXPECT_EQ(resources->GetString(L"SetupPageWelcome", L"Title"), L"Welcome to \r\nSetup");
}

TEST(SetupResourcesVariables, PathsKeepBackslashNAndLoseInvalidCharacters) {
    auto resources = OpenScript(TestScript());
    const std::wstring programs = resources->ProgramFilesFolder();
    const std::wstring startMenu = resources->StartMenuFolder();
    struct Case {
        std::wstring Path, Expanded;
    };
    const Case cases[] = {
        {L"$PROGRAMSQIRO\\Plugins\\normalize.dll", programs + L"QIRO\\Plugins\\normalize.dll"},
        {L"C:\\QIRO\\new\\notes.txt", L"C:\\QIRO\\new\\notes.txt"},
        {L"$STARTMENU\\QIRO\\QIRO.lnk", startMenu + L"QIRO\\QIRO.lnk"},
        {L"C:\\a<b>\\c?d*\\e|f\"g.txt", L"C:\\ab\\cd\\ef'g.txt"},
        {L"\\\\server\\share\\x:y\\z.txt", L"\\\\server\\share\\xy\\z.txt"},
        {L"C:\\QIRO\\Folder\\", L"C:\\QIRO\\Folder\\"},
    };
    for (const auto &c : cases) EXPECT_EQ(resources->ExpandPath(c.Path), c.Expanded) << WideToUtf8(c.Path);
}
