// What a run says beside its pages, in the run's language from the shipped language files: the
// gate's refusals and its notes of what undoing a killed run left, and the refusal of an update
// that cannot be made; and the shipped files' sentences, which the run fills with paths and
// reasons, take in each language what the English takes.
#include "Setup.Core.Texts.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.Thread.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.Journal.h"
#include "Setup.Gate.h"
#include "SetupTestEngine.h"
#include "SetupTestPackages.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "TestSupport.h"

#include "Finally.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <regex>
#include <string>
#include <vector>
#include <windows.h>

using test_files::TTempFolder;

namespace {
using test_files::ProgramFolder;

TOwned<TStream> ShippedPackage() {
    return New<TFileStream>(ProgramFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
}

// A setup object over the shipped SETUP package, in language (English merged under it, as a
// run loads it).
TOwned<TSetup> ShippedSetup(const std::wstring &commandLine, const std::wstring &language) {
    auto package = ShippedPackage();
    TOwned<TSetup> setup = New<TSetup>(commandLine, package.get(), nullptr);
    setup->Resources()->LoadLanguage(L"English.lng");
    setup->Resources()->LoadLanguage(language);
    return setup;
}

// The text with each "@" replaced by path.
std::wstring With(std::wstring text, const std::wstring &path) {
    for (size_t at = text.find(L'@'); at != std::wstring::npos; at = text.find(L'@', at + path.size()))
        text.replace(at, 1, path);
    return text;
}

// The printf fields of a text, in order ("%s", "%d").
std::vector<std::wstring> Fields(const std::wstring &text) {
    static const std::wregex field(L"%[-+ #0-9.]*[a-zA-Z%]");
    std::vector<std::wstring> fields;
    for (auto it = std::wsregex_iterator(text.begin(), text.end(), field); it != std::wsregex_iterator(); ++it)
        fields.push_back(it->str());
    return fields;
}

TOwned<TORBIniFile> ShippedFile(const std::wstring &name) {
    auto package = ShippedPackage();
    auto resources = New<TSetupResources>(nullptr, package.get(), nullptr);
    auto ini = TORBIniFile::CreateInMemory();
    TOwned<TMemoryStream> text = resources->GetFile(name);
    ini->LoadFromStream(text.get());
    return ini;
}
} // namespace

// Each language says it in its own words, word for word; "@" stands for the path named.
TEST(SetupRunsLanguage, TheGatesRefusalsAndNotesAndTheUpdatesRefusalComeInTheRunsLanguage) {
    struct Case {
        const wchar_t *Language;
        const wchar_t *Refusal; // a change outside the run's folders, before the first change
        const wchar_t *Note;    // undoing a killed run: its file replaced by the user's since
        const wchar_t *CannotUpdate;
        const wchar_t *NothingToUpdate; // an update asked for where no installation was found
    };
    const Case cases[] = {
        {L"English.lng",
         L"Setup leaves \"@\" alone: it lies outside the folders this run may change. Nothing was changed.",
         L"Setup left \"@\" in place: it is no longer the file this run wrote there.",
         L"Cannot install update on v3.49.", L"Cannot install update into \"@\": no installation was found there."},
        {L"German.lng",
         L"Das Setup l\u00e4sst \"@\" unver\u00e4ndert: Es liegt au\u00dferhalb der Ordner, die dieser Lauf "
         L"\u00e4ndern "
         L"darf. Es wurde nichts ge\u00e4ndert.",
         L"Das Setup hat \"@\" an seinem Platz gelassen: Es ist nicht mehr die Datei, die dieser Lauf dort geschrieben "
         L"hat.",
         L"Das Update kann nicht auf v3.49 installiert werden.",
         L"Das Update kann nicht in \"@\" installiert werden: Dort wurde keine Installation gefunden."},
        {L"Russian.lng",
         L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430 "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0438 "
         L"\u043d\u0435 \u0442\u0440\u043e\u0433\u0430\u0435\u0442 \"@\": \u044d\u0442\u043e "
         L"\u043c\u0435\u0441\u0442\u043e "
         L"\u0432\u043d\u0435 \u043f\u0430\u043f\u043e\u043a, \u043a\u043e\u0442\u043e\u0440\u044b\u0435 "
         L"\u044d\u0442\u043e\u0442 "
         L"\u0437\u0430\u043f\u0443\u0441\u043a \u043c\u043e\u0436\u0435\u0442 "
         L"\u0438\u0437\u043c\u0435\u043d\u044f\u0442\u044c. "
         L"\u041d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 \u0438\u0437\u043c\u0435\u043d\u0435\u043d\u043e.",
         L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430 "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0438 "
         L"\u043e\u0441\u0442\u0430\u0432\u0438\u043b\u0430 \"@\" \u043d\u0430 \u043c\u0435\u0441\u0442\u0435: "
         L"\u044d\u0442\u043e "
         L"\u0443\u0436\u0435 \u043d\u0435 \u0442\u043e\u0442 \u0444\u0430\u0439\u043b, "
         L"\u043a\u043e\u0442\u043e\u0440\u044b\u0439 "
         L"\u0437\u0430\u043f\u0438\u0441\u0430\u043b \u0442\u0443\u0434\u0430 \u044d\u0442\u043e\u0442 "
         L"\u0437\u0430\u043f\u0443\u0441\u043a.",
         L"\u041d\u0435 \u0443\u0434\u0430\u0451\u0442\u0441\u044f "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u0438\u0442\u044c "
         L"\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435 \u043f\u043e\u0432\u0435\u0440\u0445 v3.49.",
         L"\u041d\u0435 \u0443\u0434\u0430\u0451\u0442\u0441\u044f "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u0438\u0442\u044c "
         L"\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435 \u0432 \"@\": "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u0442\u0430\u043c \u043d\u0435 "
         L"\u043d\u0430\u0439\u0434\u0435\u043d\u0430."},
    };
    // The killed runs' journals go to a key of this test's own, never to one another program
    // replays.
    const auto journalPlace = TSetupJournal::SetPlace(HKEY_LOCAL_MACHINE, L"Software\\QIRO.Tests\\LanguagesJournal." +
                                                                              std::to_wstring(GetCurrentProcessId()));
    auto restorePlace = obScopeExit([&] { TSetupJournal::SetPlace(journalPlace.first, journalPlace.second); });
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Language));
        TSetupTestEngine engine;
        TTempFolder dest;

        // A refusal of the gate before the run's first change.
        {
            auto setup = ShippedSetup(L"", c.Language);
            setup->SetDestPath(dest.Path());
            wchar_t windows[MAX_PATH] = {};
            GetWindowsDirectoryW(windows, MAX_PATH);
            const std::wstring outside = std::wstring(windows) + L"\\Outside.txt";
            try {
                setup->Gate()->CheckBeforeAnyChange(outside, TSetupTarget::File);
                ADD_FAILURE() << "no refusal";
            } catch (const EInstallerRefusedError &e) { EXPECT_EQ(e.Message(), With(c.Refusal, outside)); }
        }

        // A killed run had made QIRO.exe; the user put their own there before this start,
        // whose setup object (as the start-up's) knows no folder yet when it undoes the run.
        TSetupJournal::Begin(dest.Path())->Append({L"file", dest / L"QIRO.exe"});
        ASSERT_TRUE(test_files::WriteText(dest / L"QIRO.exe", "the user's program"));
        {
            auto setup = ShippedSetup(L"", c.Language);
            const std::vector<std::wstring> notes = setup->ReplayKilledRun();
            ASSERT_EQ(notes.size(), 2u);
            EXPECT_EQ(notes[0], setup->Resources()->GetString(L"Common", L"R1"));
            EXPECT_EQ(notes[1], With(c.Note, dest / L"QIRO.exe"));
        }
        EXPECT_FALSE(TSetupGate::HasJournal());
        EXPECT_EQ(test_files::ReadText(dest / L"QIRO.exe"), "the user's program");

        // An update asked for where none can be made: refused while the setup object is made,
        // before the language is loaded, in the language the run would choose.
        gTestProduct.Versions[dest.Path()] = 3499;
        SetSetupTextBeforeLanguage([&c](TSetupResources *, const std::wstring &section, const std::wstring &key) {
            return ShippedFile(c.Language)->ReadString(section, key, L"");
        });
        auto noHook = obScopeExit([] { SetSetupTextBeforeLanguage(nullptr); });
        try {
            auto package = ShippedPackage();
            New<TSetup>(L"/AUTO=\"" + obExcludeTrailingPathDelimiter(dest.Path()) + L"\" /UPDATE", package.get(),
                        nullptr);
            ADD_FAILURE() << "no refusal";
        } catch (const EInstallerUpdateError &e) { EXPECT_EQ(e.Message(), c.CannotUpdate); }
        // Where nothing is installed there is no version to name: the folder is named instead.
        TTempFolder empty;
        try {
            auto package = ShippedPackage();
            New<TSetup>(L"/AUTO=\"" + obExcludeTrailingPathDelimiter(empty.Path()) + L"\" /UPDATE", package.get(),
                        nullptr);
            ADD_FAILURE() << "no refusal";
        } catch (const EInstallerUpdateError &e) {
            EXPECT_EQ(e.Message(), With(c.NothingToUpdate, obExcludeTrailingPathDelimiter(empty.Path())));
        }
    }
}

// The temporary folder that cannot take the product's files (here: missing) is refused in the
// run's language, naming the folder; "@" stands for it, "#" for the system's reason.
TEST(SetupRunsLanguage, TheTemporaryFolderThatCannotTakeTheFilesIsSaidInTheRunsLanguage) {
    struct Case {
        const wchar_t *Language;
        const wchar_t *Refusal;
    };
    const Case cases[] = {
        {L"English.lng", L"Setup cannot unpack the program's files into the temporary folder \"@\" (#). Free space "
                         L"there, or make the folder, then run Setup again. Nothing was changed."},
        {L"German.lng", L"Das Setup kann die Dateien des Programms nicht in den tempor\u00e4ren Ordner \"@\" entpacken "
                        L"(#). Schaffen Sie dort Platz oder legen Sie den Ordner an und starten Sie das Setup dann "
                        L"erneut. Es wurde nichts ge\u00e4ndert."},
        {L"Russian.lng",
         L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430 "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0438 "
         L"\u043d\u0435 \u043c\u043e\u0436\u0435\u0442 "
         L"\u0440\u0430\u0441\u043f\u0430\u043a\u043e\u0432\u0430\u0442\u044c "
         L"\u0444\u0430\u0439\u043b\u044b \u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b \u0432\u043e "
         L"\u0432\u0440\u0435\u043c\u0435\u043d\u043d\u0443\u044e \u043f\u0430\u043f\u043a\u0443 \"@\" (#). "
         L"\u041e\u0441\u0432\u043e\u0431\u043e\u0434\u0438\u0442\u0435 \u0442\u0430\u043c "
         L"\u043c\u0435\u0441\u0442\u043e "
         L"\u0438\u043b\u0438 \u0441\u043e\u0437\u0434\u0430\u0439\u0442\u0435 \u044d\u0442\u0443 "
         L"\u043f\u0430\u043f\u043a\u0443, \u0437\u0430\u0442\u0435\u043c \u0441\u043d\u043e\u0432\u0430 "
         L"\u0437\u0430\u043f\u0443\u0441\u0442\u0438\u0442\u0435 "
         L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0443. "
         L"\u041d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 \u0438\u0437\u043c\u0435\u043d\u0435\u043d\u043e."},
    };
    // Past the block size kept in memory, so that the block goes to the temporary folder.
    const TBytes package = BuildTestPackage({{L"big.bin", TBytes(size_t(kSetupPackageMemoryBlock) + 1, 7)}});
    TTempFolder parent;
    const std::wstring missing = parent.Path() + L"Missing";
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Language));
        TSetupTestEngine engine;
        auto setup = ShippedSetup(L"", c.Language);
        std::wstring message;
        test_files::WithTemporaryFolder(missing, [&] {
            auto source = StreamOf(package);
            try {
                New<TSetupPackageReader>(source.get());
                ADD_FAILURE() << "opened without a temporary folder";
            } catch (const EInstallerRefusedError &e) { message = e.Message(); }
        });
        // The system's reason is in the system's language: the rest is the run's.
        const std::wstring expected = With(c.Refusal, missing);
        const size_t reason = expected.find(L'#');
        ASSERT_GT(message.size(), expected.size() - 1) << WideToUtf8(message);
        EXPECT_EQ(message.substr(0, reason), expected.substr(0, reason)) << WideToUtf8(message);
        EXPECT_EQ(message.substr(message.size() - (expected.size() - reason - 1)), expected.substr(reason + 1))
            << WideToUtf8(message);
    }
}

// No sentence a run says in German or Russian (a refusal, a note of the gate, an error) is left
// in English: a slip in a language file reads as the run forgetting its language.
TEST(SetupRunsLanguage, NoSentenceOfAnotherLanguageIsLeftInEnglish) {
    auto english = ShippedFile(L"English.lng");
    auto keys = New<TORBStringList>();
    english->ReadKeys(L"Common", keys.get());
    for (const wchar_t *language : {L"German.lng", L"Russian.lng"}) {
        auto other = ShippedFile(language);
        for (int32_t k = 0; k < keys->Count(); ++k) {
            const std::wstring key = keys->GetString(k);
            const bool sentence = key.size() >= 2 && wcschr(L"CDEGRU", key[0]) && iswdigit(key[1]);
            if (!sentence) continue;
            SCOPED_TRACE(WideToUtf8(std::wstring(language) + L" " + key));
            EXPECT_NE(other->ReadString(L"Common", key, L""), english->ReadString(L"Common", key, L""));
        }
    }
}

// Every sentence the run fills in (a refusal with its folder, a note with its path and reason)
// takes the same fields in the same order in every language, so that no path goes missing and
// none stands where another belongs; and a refusal or a note ends with a full stop.
TEST(SetupRunsLanguage, EachLanguagesSentencesTakeTheFieldsTheEnglishTakes) {
    // Said inside another sentence, which ends it.
    const std::vector<std::wstring> inside = {L"G13"};
    auto english = ShippedFile(L"English.lng");
    for (const wchar_t *language : {L"German.lng", L"Russian.lng"}) {
        SCOPED_TRACE(WideToUtf8(language));
        auto other = ShippedFile(language);
        for (int32_t s = 0; s < english->GetSectionCount(); ++s) {
            const std::wstring section = english->GetSectionName(s);
            auto keys = New<TORBStringList>();
            english->ReadKeys(section, keys.get());
            for (int32_t k = 0; k < keys->Count(); ++k) {
                const std::wstring key = keys->GetString(k);
                if (!other->ExistsKey(section, key)) continue; // the key's presence is checked beside
                const std::wstring text = other->ReadString(section, key, L"");
                EXPECT_EQ(Fields(text), Fields(english->ReadString(section, key, L"")))
                    << WideToUtf8(section + L"/" + key + L"=" + text);
            }
        }
    }
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        SCOPED_TRACE(WideToUtf8(language));
        auto file = ShippedFile(language);
        auto keys = New<TORBStringList>();
        file->ReadKeys(L"Common", keys.get());
        for (int32_t k = 0; k < keys->Count(); ++k) {
            const std::wstring key = keys->GetString(k);
            const bool sentence = key.size() >= 2 && wcschr(L"CDGU", key[0]) && iswdigit(key[1]);
            if (!sentence || std::find(inside.begin(), inside.end(), key) != inside.end()) continue;
            const std::wstring text = file->ReadString(L"Common", key, L"");
            EXPECT_TRUE(!text.empty() && text.back() == L'.') << WideToUtf8(key + L"=" + text);
        }
    }
}
