/*
 * Tests the localization layer: language files read from LangsFolder, with English.lng filling in
 * keys that German.lng lacks, and "\n" escapes turned into line breaks only when a
 * TORBLocalization reads a value. It also covers the header's ANSICP value, which sets
 * DefaultCodePage, the order in which listeners are notified when a file or stream is loaded,
 * applying numbered section items to a string list, and reading header info and icon bytes. The
 * fixture points LangsFolder at a fresh temp folder and restores it and DefaultCodePage
 * afterwards, so file-based tests never touch the Langs folder beside the program. Tests that load
 * the global LangFile clear it at the end so later tests start empty.
 */
#include "ORB.MUI.h"

#include "ORB.Utils.Strings.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {
// A fresh language folder under the system's temp folder, made LangsFolder for the test;
// the old folder and the default code page come back afterwards.
class TLangsFolderFixture : public ::testing::Test {
protected:
    // The globals are saved before anything changes them, because tests rewrite DefaultCodePage
    // through file headers and TearDown must put back both values.
    void SetUp() override {
        FSavedFolder = LangsFolder;
        FSavedCodePage = DefaultCodePage;
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        // Process id plus tick count keeps folders of parallel or repeated runs apart. The
        // trailing backslash matters because bare file names are appended to LangsFolder, as the
        // FileName() check expects FPath + L"German.lng".
        FPath = std::wstring(base) + L"langs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64()) + L"\\";
        CreateDirectoryW(FPath.c_str(), nullptr);
        LangsFolder = FPath;
    }
    void TearDown() override {
        // Only names recorded by WriteLang are deleted, and RemoveDirectoryW removes only an empty
        // folder.
        for (const auto &name : FFiles) DeleteFileW((FPath + name).c_str());
        RemoveDirectoryW(FPath.c_str());
        LangsFolder = FSavedFolder;
        DefaultCodePage = FSavedCodePage;
    }
    // Writes a language file in UTF-16 LE with its byte-order mark.
    void WriteLang(const std::wstring &name, const std::wstring &text) {
        // fmCreate creates or overwrites the file, so each case of the code page test replaces the
        // previous English.lng header.
        TFileStream file(FPath + name, fmCreate);
        // FF FE is the UTF-16 LE byte order mark; the text bytes follow, two per wchar_t on
        // Windows.
        const uint8_t mark[] = {0xFF, 0xFE};
        file.WriteBuffer(mark, 2);
        file.WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(wchar_t)));
        FFiles.push_back(name);
    }

    std::wstring FPath;

private:
    std::wstring FSavedFolder;
    int32_t FSavedCodePage = 0;
    std::vector<std::wstring> FFiles;
};

// Records the calls of every listener interface it implements, in one shared log.
class TProbe : public IORBLocalizationListener2, public IORBLocalizationListener3 {
public:
    // FLog is a reference, so the log string must outlive the probe. All probes in a test share
    // one string, so the log shows the order of their calls.
    TProbe(std::wstring name, std::wstring &log) : FName(std::move(name)), FLog(log) {}
    void LangPrepare() override { FLog += FName + L".prepare "; }
    void LangUpdate() override { FLog += FName + L".update "; }
    void LangChanged() override { FLog += FName + L".changed "; }

private:
    std::wstring FName;
    std::wstring &FLog;
};

// Implements only the base interface, so it can only receive LangChanged. When given a list, it
// removes itself during that call, which checks that the list tolerates removal while it is
// notifying.
class TPlainProbe : public IORBLocalizationListener {
public:
    TPlainProbe(std::wstring &log, TORBListenerList *removeFrom) : FLog(log), FRemoveFrom(removeFrom) {}
    void LangChanged() override {
        FLog += L"plain.changed ";
        if (FRemoveFrom) FRemoveFrom->Remove(this);
    }

private:
    std::wstring &FLog;
    TORBListenerList *FRemoveFrom;
};

// Loads from memory, so no file or folder is needed; the length is in characters. LoadFromText
// sends no listener notifications, as the listener test shows.
TOwned<TORBLocalization> LocalizationOf(const std::wstring &text) {
    auto lang = New<TORBLocalization>();
    lang->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    return lang;
}
} // namespace

TEST(TORBLocalization, TurnsBackslashNIntoLineBreaksOnlyInLanguageTexts) {
    const std::wstring text = L"[S]\r\nText=one\\ntwo\r\nTwice=\\n\\n\r\nPath=C:\\new\\x\r\nPlain=no break";
    auto lang = LocalizationOf(text);
    // The same text in a plain in-memory ini file supplies the unconverted values to compare
    // against.
    auto ini = TORBIniFile::CreateInMemory();
    ini->LoadFromText(text.data(), static_cast<int32_t>(text.size()));

    struct Case {
        std::wstring key;
        std::wstring language;
        std::wstring plain;
    };
    // In Path only the backslash-n pair becomes CR LF: "C:\new\x" reads as "C:", CR LF, "ew\x",
    // and "\x" stays unchanged.
    const Case cases[] = {
        {L"Text", L"one\r\ntwo", L"one\\ntwo"},
        {L"Twice", L"\r\n\r\n", L"\\n\\n"},
        {L"Path", L"C:\r\new\\x", L"C:\\new\\x"},
        {L"Plain", L"no break", L"no break"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lang->ReadString(L"S", c.key, L""), c.language) << WideToUtf8(c.key);
        EXPECT_EQ(ini->ReadString(L"S", c.key, L""), c.plain) << WideToUtf8(c.key);
    }
    EXPECT_EQ(lang->ReadString(L"S", L"missing", L"a\\nb"), L"a\\nb"); // defaults are not converted

    // Only reading converts: the stored line and the saved text keep the escape.
    EXPECT_EQ(lang->ReadSectionText(L"S").substr(0, 14), L"Text=one\\ntwo\r");
}

// German.lng lacks bBack and the PageWelcome section, and both come from English.lng. Russian.lng,
// opened by a name that differs only in case, is expected to get neither: its missing key returns
// the caller's default, and the English-only section does not exist.
TEST_F(TLangsFolderFixture, OtherLanguagesFallBackToEnglishForMissingKeys) {
    WriteLang(L"English.lng", L"[Common]\r\nbNext=Next\r\nbBack=Back\r\n[PageWelcome]\r\nTitle=Welcome\r\n");
    WriteLang(L"German.lng", L"[Common]\r\nbNext=Weiter\r\n");
    WriteLang(L"Russian.lng", L"[Common]\r\nbNext=Далее\r\n");

    // The bare name is resolved against LangsFolder, and the merged English values leave Modified
    // false.
    auto german = New<TORBLocalization>(L"German.lng");
    EXPECT_EQ(german->FileName(), FPath + L"German.lng");
    EXPECT_EQ(german->ReadString(L"Common", L"bNext", L""), L"Weiter");
    EXPECT_EQ(german->ReadString(L"Common", L"bBack", L""), L"Back");
    EXPECT_EQ(german->ReadString(L"PageWelcome", L"Title", L""), L"Welcome");
    EXPECT_FALSE(german->Modified());

    auto russian = New<TORBLocalization>(L"russian.LNG");
    EXPECT_EQ(russian->ReadString(L"Common", L"bNext", L""), L"Далее");
    EXPECT_EQ(russian->ReadString(L"Common", L"bBack", L"none"), L"none");
    EXPECT_FALSE(russian->ExistsSection(L"PageWelcome"));

    // Section text keeps the file's line order, with CR LF after each line.
    auto english = New<TORBLocalization>(L"English.lng");
    EXPECT_EQ(english->ReadSectionText(L"Common"), L"bNext=Next\r\nbBack=Back\r\n");

    // The global file follows the same rules.
    LangFile()->LoadFromFile(L"German.lng");
    // LangGet reads the global LangFile, so the same fallback applies; a key found in neither file
    // returns the given default.
    EXPECT_EQ(LangGet(L"Common", L"bBack", L""), L"Back");
    EXPECT_EQ(LangGet(L"Common", L"Missing", L"built-in"), L"built-in");
    LangFile()->Clear();
}

TEST_F(TLangsFolderFixture, TheHeaderSetsTheDefaultCodePage) {
    struct Case {
        std::wstring header;
        int32_t codePage;
    };
    const Case cases[] = {
        {L"[File]\r\nANSICP=1251\r\n", 1251},
        {L"[File]\r\nANSICP=0\r\n", 0},
        {L"[File]\r\nName=X\r\n", 0},
        {L"[File]\r\nANSICP=99999\r\n", 0}, // the system has no such code page
    };
    // DefaultCodePage is set to 1252 before each load, so an expected 0 shows that loading reset
    // it rather than leaving it unchanged. A header without ANSICP, or with 99999, gives 0.
    for (const auto &c : cases) {
        WriteLang(L"English.lng", c.header);
        DefaultCodePage = 1252;
        auto lang = New<TORBLocalization>(L"English.lng");
        EXPECT_EQ(DefaultCodePage, c.codePage) << WideToUtf8(c.header);
    }
}

TEST_F(TLangsFolderFixture, ListenersArePreparedUpdatedThenToldInThatOrder) {
    WriteLang(L"English.lng", L"[File]\r\nName=English\r\n");
    auto lang = New<TORBLocalization>();
    std::wstring log;
    TProbe first(L"first", log);
    TPlainProbe plain(log, lang->Listeners());
    TProbe second(L"second", log);
    // The casts choose which interface pointer of the probe is handed to Add.
    lang->Listeners()->Add(static_cast<IORBLocalizationListener2 *>(&first));
    lang->Listeners()->Add(&plain);
    lang->Listeners()->Add(static_cast<IORBLocalizationListener3 *>(&second));

    // Prepare calls go to every probe, then update calls, then changed calls in order of addition.
    // The plain probe appears only among the changed calls.
    lang->LoadFromFile(L"English.lng");
    EXPECT_EQ(log, L"first.prepare second.prepare first.update second.update "
                   L"first.changed plain.changed second.changed ");

    log.clear(); // the plain probe removed itself during its call
    const std::wstring text = L"[File]\r\nName=x";
    auto stream = New<TMemoryStream>();
    // The stream holds the bare UTF-16 characters, without a byte order mark.
    stream->WriteBuffer(text.data(), static_cast<int64_t>(text.size() * sizeof(wchar_t)));
    stream->SetPosition(0);
    lang->LoadFromStream(stream.get());
    EXPECT_EQ(log, L"first.prepare second.prepare first.update second.update first.changed second.changed ");

    log.clear(); // loading text directly is no language change
    lang->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(log, L"");
}

// An i[n] key replaces item n, counting from 0: i[1] replaces "second", and its "\n" becomes a
// line break, so the text has four lines. i[5] is past the three items and changes nothing, and
// i[0] in another section is never read.
TEST(LangApplyToItems, ReplacesOnlyTheItemsTheLanguageNames) {
    const std::wstring text = L"[List]\r\ni[1]=Second\\nline\r\ni[5]=unused\r\n[Other]\r\ni[0]=wrong section";
    LangFile()->LoadFromText(text.data(), static_cast<int32_t>(text.size()));
    auto items = New<TORBStringList>();
    items->Add(L"first");
    items->Add(L"second");
    items->Add(L"third");
    LangApplyToItems(L"List", items.get());
    // The global file is cleared before the check so later tests do not inherit this text.
    LangFile()->Clear();
    EXPECT_EQ(items->GetText(), L"first\r\nSecond\r\nline\r\nthird\r\n");
}

TEST(LangGetInfo, ReadsTheHeaderAndItsIcon) {
    auto lang = LocalizationOf(L"[File]\r\nAuthor=A. Translator\r\nLangId=1049\r\nName=Русский\r\n"
                               L"VersionId=$10\r\nIcon=00017fff\r\n");
    TORBLocalizationInfo info;
    auto icon = New<TMemoryStream>();
    LangGetInfo(lang.get(), info, icon.get());
    EXPECT_EQ(info.Author, L"A. Translator");
    EXPECT_EQ(info.LangId, 1049);
    EXPECT_EQ(info.Name, L"Русский");
    EXPECT_EQ(info.VersionId, 16);
    // The icon stream is expected to be rewound to 0, ready for the caller to read.
    ASSERT_EQ(icon->Size(), 4);
    EXPECT_EQ(icon->Position(), 0);
    const uint8_t expected[] = {0x00, 0x01, 0x7F, 0xFF};
    EXPECT_EQ(memcmp(icon->Memory(), expected, 4), 0);

    // Reusing info and icon shows that each call resets them. No Icon key empties the stream,
    // "many" is not a number so LangId is 0, and the missing Author and VersionId become empty and
    // 0.
    auto bare = LocalizationOf(L"[File]\r\nName=Bare\r\nLangId=many\r\n");
    LangGetInfo(bare.get(), info, icon.get());
    EXPECT_EQ(icon->Size(), 0);
    EXPECT_EQ(info.Author, L"");
    EXPECT_EQ(info.LangId, 0);
    EXPECT_EQ(info.Name, L"Bare");
    EXPECT_EQ(info.VersionId, 0);
    LangGetInfo(bare.get(), info); // without an icon
    EXPECT_EQ(info.Name, L"Bare");
}

// Uses no fixture, so it sees the default LangsFolder: the "Langs\" folder in the executable's
// directory.
TEST(LangsFolder, IsTheLangsFolderBesideTheProgram) {
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring expected = module;
    expected = expected.substr(0, expected.find_last_of(L'\\') + 1) + L"Langs\\";
    EXPECT_EQ(LangsFolder, expected);
}
