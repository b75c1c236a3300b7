// The summary a run shows before it starts, after an earlier run into the same folder was
// killed half-way: the killed run's own files are undone before the folder is read, so the
// summary never takes them for the user's files (which it says are kept in the backup).
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.Actions.h"

#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"

#include "Setup.Core.Thread.h"
#include "Setup.Gate.h"

#include "Boundary.h"
#include "Finally.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
const wchar_t kUsersFilesKept[] = L"Files of yours are kept in the backup";

// The product's name is its profile folder too: one of its own keeps the test out of the
// prefix's other settings.
const std::string kSummaryScript = InstallScript(
    ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Readme.txt", L"Readme.txt")),
    "QIROSummaryTest");
const std::vector<TPackageFile> kSummaryFiles = {{L"QIRO.exe", TextBytes("program")},
                                                 {L"Readme.txt", TextBytes("readme")}};

// A setup object of the real product over the script and files, English, with the summary's
// texts of the folder page.
TOwned<TSetup> SetupOf(const std::wstring &commandLine) {
    const std::wstring language = InstallLanguage() +
                                  L"[PageSetup]\r\nLB1=Install to\r\nTitle=Installation\r\n"
                                  L"CB1=Update\r\nCB2=Normal\r\nCB3=Portable\r\nCB4=Backup\r\n"
                                  L"W3=Another installation\r\nW4=" +
                                  kUsersFilesKept + L"\r\n";
    auto setupPackage = StreamOf(
        BuildTestPackage({{L"Install.xml", TextBytes(kSummaryScript)}, {L"English.lng", Utf16Bytes(language)}}));
    auto productPackage = StreamOf(BuildTestPackage(kSummaryFiles));
    TOwned<TSetup> setup = New<TSetup>(commandLine, setupPackage.get(), productPackage.get());
    setup->Resources()->LoadLanguage(L"English.lng");
    return setup;
}

// The summary the wizard shows for an install into folder, as a plain start shows it.
std::wstring SummaryFor(const std::wstring &folder) {
    TOwned<TSetup> setup = SetupOf(L"");
    setup->SetDestPath(folder);
    TSetupSummaryBuilder builder;
    New<TSetupActionPrepare>()->BuildSummary(&builder);
    return builder.ToString();
}

struct TKilled {};
} // namespace

TEST(SetupSummaryAfterAKill, DoesNotWarnOfTheUsersFilesWhereTheKilledRunHadWrittenItsOwn) {
    TQIROProductScope product;
    TAppRepoSandbox repo;
    TTempFolder dest;
    // Whatever the test finds, no journal of it is left for another test's run to undo.
    auto noJournal = obScopeExit([] {
        obDropExceptions([] {
            if (TSetupGate::HasJournal()) TSetupGate().Recover();
        });
    });
    // A first install into the empty folder, its steps run as the worker runs them, ended as a
    // kill ends it once it has written the program: nothing after that change runs, nothing is
    // undone, and its journal stays on record.
    bool killed = false;
    {
        auto setup = SetupOf(AutoInstallInto(dest.Path(), L"/SILENT"));
        setup->Gate()->BeginRun();
        const std::function<void()> previous = TSetupGate::SetAfterChange([&] {
            if (test_files::Exists(dest / L"QIRO.exe")) throw TKilled();
        });
        try {
            RunActions({&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig});
        } catch (const TKilled &) { killed = true; }
        TSetupGate::SetAfterChange(previous);
    }
    ASSERT_TRUE(killed);
    ASSERT_TRUE(TSetupGate::HasJournal());
    ASSERT_TRUE(test_files::Exists(dest / L"QIRO.exe"));
    // Read as it stands, the folder holds a program that no uninstall list names: the summary
    // would take it for a file of the user's.
    ASSERT_NE(SummaryFor(dest.Path()).find(kUsersFilesKept), std::wstring::npos) << "the case shows nothing";

    // The next start undoes the killed run before anything reads the folder, as the program's
    // start-up does with a setup object that knows no folder yet.
    {
        auto replaying = SetupOf(L"");
        replaying->Gate()->Recover();
        EXPECT_EQ(replaying->Gate()->TakeNotes(), std::vector<std::wstring>{}) << "everything was undone";
    }
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_FALSE(test_files::Exists(dest / L"QIRO.exe"));
    const std::wstring summary = SummaryFor(dest.Path());
    EXPECT_EQ(summary.find(kUsersFilesKept), std::wstring::npos) << WideToUtf8(summary);
    EXPECT_NE(summary.find(L"Normal"), std::wstring::npos) << "a new installation: " << WideToUtf8(summary);
}
