/*
 * Tests the extract action. The fixture redirects the file-in-use question to a recorder that logs
 * each question and answers through a per-test function. It builds a setup that installs the given
 * script components and package files into a temporary folder. It then runs the action on the test
 * thread inside the gate's journal, rolling back on failure. The tests inspect the written files,
 * the uninstall list read back from Uninstall.dat, the app repository entry and the reported
 * progress. They also cover rollback after a failure and a locked target that is skipped, renamed
 * to .bak, asked about or silently retried.
 */
#include "Setup.Core.Extract.h"
#include "Setup.Gate.h"

#include "Setup.Core.ExtractHelper.h"
#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"
#include "TestSupport.h"

#include "Handles.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using test_files::TTempFolder;

namespace {
// The question's stand-in: answers by the test's function and counts the calls.
std::function<int(const std::wstring &)> gAnswer;
// Cleared in SetUp; tests compare its size with the number of questions they expect.
std::vector<std::wstring> gQuestions;
int RecordQuestion(const std::wstring &text) {
    gQuestions.push_back(text);
    // With no answer function set, IDIGNORE keeps the file in use and lets the run go on.
    return gAnswer ? gAnswer(text) : IDIGNORE;
}

std::string Components(const std::string &entries) { return ScriptGroup("Components", entries); }

class TExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        gQuestions.clear();
        gAnswer = nullptr;
        // The previous question function is kept so TearDown can restore it, and the recorder
        // never outlives the fixture.
        FPreviousQuestion = SetSetupFileInUseQuestion(&RecordQuestion);
    }
    void TearDown() override { SetSetupFileInUseQuestion(FPreviousQuestion); }

    // A setup object installing into Dest with the script's components and the product files.
    TOwned<TSetup> Create(const std::string &components, const std::vector<TPackageFile> &productFiles,
                          const std::wstring &switches = L"", const std::string &productName = "QIRO") {
        // Switches such as /PORTABLE or /SILENT end up as the setup's sfPortable and sfSilent
        // flags, as the tests assert.
        return CreateInstallSetup(AutoInstallInto(Dest.Path(), switches),
                                  InstallScript(Components(components), productName), productFiles);
    }

    // Runs the extract action on this thread, journalled as the run journals it, and returns
    // the progress values it reported; a failure rolls the journal back first, as the run does.
    std::vector<int32_t> RunExtract(bool journalled = true) {
        std::vector<int32_t> progress;
        TOwned<TSetupAction> action = SetupActionClass<TSetupActionExtract>();
        TSetupAction *raw = action.get();
        // The lambda captures the raw pointer, because the action owns the lambda; each progress
        // event appends the action's current Progress value.
        action->SetOnProgress([&progress, raw](TObject *) { progress.push_back(raw->Progress()); });
        TSetupGate *gate = ::Setup()->Gate();
        // Without BeginRun and Commit nothing is journalled, so a failure is not rolled back.
        if (!journalled) {
            action->Execute();
            return progress;
        }
        gate->BeginRun();
        // Rollback runs when Execute throws, and the exception still reaches the caller, as the
        // failure tests need; Commit is reached only after success.
        obWithRollback([&] { action->Execute(); }, [&] { gate->Rollback(); });
        gate->Commit();
        return progress;
    }

    // [Uninstall] of the data file, read back through the package reader.
    TOwned<TORBIniFile> ReadUninstallIni() {
        // Uninstall.dat is a package expected to hold exactly one file, Uninstall.ini; if that
        // file is absent the ini stays empty.
        TOwned<TORBFileStream> file = New<TORBFileStream>(Dest / L"Uninstall.dat", fmOpenRead | fmShareDenyWrite);
        TOwned<TSetupPackageReader> package = New<TSetupPackageReader>(file.get());
        EXPECT_EQ(package->FileTable()->Count(), 1);
        TOwned<TMemoryStream> text;
        TOwned<TORBIniFile> ini = TORBIniFile::CreateInMemory();
        if (package->Read(L"Uninstall.ini", text)) ini->LoadFromStream(text.get());
        return ini;
    }

    std::vector<std::wstring> UninstallList(TORBIniFile *ini) {
        std::vector<std::wstring> list;
        // The default of -1 makes an absent Count yield an empty list; a missing numbered entry
        // reads as "?", so gaps show up in comparisons.
        const int32_t count = ini->ReadInteger(L"Uninstall", L"Count", -1);
        for (int32_t i = 0; i < count; ++i) list.push_back(ini->ReadString(L"Uninstall", std::to_wstring(i), L"?"));
        return list;
    }

    TSetupTestEngine Engine;
    TAppRepoSandbox Repo;
    TTempFolder Dest;

private:
    TSetupFileInUseQuestion FPreviousQuestion = nullptr;
};

} // namespace

// ---- A fresh install -------------------------------------------------------------------

TEST_F(TExtractTest, FreshInstallWritesTheComponentsTheUninstallerAndItsEntry) {
    TTempFolder outside;
    // Of the two language files only the English one is expected to be written; the last component
    // lies outside Dest.
    const std::string components = ScriptFile(L"$DEST\\QIRO.exe") +
                                   ScriptFile(L"$DEST\\Skins\\Dark.zks", L"Dark skin.zks") +
                                   ScriptFile(L"$DEST\\Lang\\Deutsch.lng", L"Deutsch.lng", "DE") +
                                   ScriptFile(L"$DEST\\Lang\\English.lng", L"Player English.lng", "en") +
                                   ScriptFile(L"$DEST\\Docs\\Read me.txt") + ScriptFile(outside / L"Extra.dll");
    // The skin is a 3 << 20 = 3,145,728-byte pattern, large enough to be read back and compared in
    // full.
    auto setup = Create(components,
                        {{L"QIRO.exe", TextBytes("program")},
                         {L"Dark skin.zks", test_files::Pattern(3 << 20)},
                         {L"Deutsch.lng", TextBytes("de")},
                         {L"Player English.lng", TextBytes("en")},
                         {L"Read me.txt", TextBytes("")},
                         {L"Extra.dll", TextBytes("extra")}},
                        L"", "QIRO Player");
    setup->Options()->WriteBool(L"Integration", L"ShortcutDesktop", false);
    // Options hold Count 99, yet the written list has seven entries and no key "7".
    setup->Options()->WriteString(L"Uninstall", L"Count", L"99"); // never carried into the list
    setup->Gate()->AddRoot(outside.Path());                       // a place of the product's outside the destination
    ASSERT_FALSE(setup->GetFlag(sfPortable));

    RunExtract();

    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "program");
    EXPECT_EQ(test_files::ReadBytes(Dest / L"Skins\\Dark.zks"), test_files::Pattern(3 << 20));
    EXPECT_FALSE(test_files::Exists(Dest / L"Lang\\Deutsch.lng"));
    EXPECT_EQ(test_files::ReadText(Dest / L"Lang\\English.lng"), "en");
    EXPECT_TRUE(test_files::Exists(Dest / L"Docs\\Read me.txt"));
    EXPECT_EQ(test_files::ReadText(outside / L"Extra.dll"), "extra");
    // The uninstaller is a byte copy of the running module, which here is the test executable.
    EXPECT_EQ(test_files::ReadBytes(Dest / L"Uninstall.exe"), test_files::ReadBytes(obGetModuleFileName()));

    TOwned<TORBIniFile> ini = ReadUninstallIni();
    // Files under Dest are listed relative to it and the outside file by full path, followed by
    // Uninstall.dat and Uninstall.exe: seven entries, keys 0 to 6.
    EXPECT_EQ(UninstallList(ini.get()),
              (std::vector<std::wstring>{L"QIRO.exe", L"Skins\\Dark.zks", L"Lang\\English.lng", L"Docs\\Read me.txt",
                                         outside / L"Extra.dll", L"Uninstall.dat", L"Uninstall.exe"}));
    EXPECT_FALSE(ini->ExistsKey(L"Uninstall", L"7"));
    // Options set before the run are stored in Uninstall.ini, with false written as "0".
    EXPECT_EQ(ini->ReadString(L"Integration", L"ShortcutDesktop", L"?"), L"0");

    // The repository key is the product name "QIRO Player" without its space.
    const std::wstring entry = L"QIROPlayer";
    ASSERT_TRUE(Repo.Exists(entry));
    EXPECT_EQ(Repo.String(entry, L"DisplayName"), L"QIRO Player");
    EXPECT_EQ(Repo.String(entry, L"DisplayVersion"), L"5.2.0.1");
    EXPECT_EQ(Repo.String(entry, L"Publisher"), L"QIRO Team");
    EXPECT_EQ(Repo.String(entry, L"URLInfoAbout"), L"https://qiro.example");
    EXPECT_EQ(Repo.String(entry, L"InstallPath"), Dest.Path());
    EXPECT_EQ(Repo.String(entry, L"DisplayIcon"), Dest / L"Uninstall.exe");
    EXPECT_EQ(Repo.String(entry, L"UninstallString"), L"\"" + (Dest / L"Uninstall.exe") + L"\"");
}

TEST_F(TExtractTest, PortableInstallGetsTheUninstallerButNoEntry) {
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("program")}}, L"/PORTABLE");
    ASSERT_TRUE(setup->GetFlag(sfPortable));
    RunExtract();
    EXPECT_TRUE(test_files::Exists(Dest / L"Uninstall.exe"));
    EXPECT_EQ(UninstallList(ReadUninstallIni().get()),
              (std::vector<std::wstring>{L"QIRO.exe", L"Uninstall.dat", L"Uninstall.exe"}));
    EXPECT_FALSE(Repo.Exists(L"QIRO"));
}

TEST_F(TExtractTest, ProgressRoundsHalvesToEven) {
    struct Case {
        int Count;
        std::vector<int32_t> Progress;
    };
    // After component k of n, progress is 100*k/n rounded with halves to even. For 8, 12.5 gives
    // 12, 37.5 gives 38 and 62.5 gives 62; for 3, 66.67 gives 67. With no components, a single 100
    // is still reported.
    const Case cases[] = {
        {5, {20, 40, 60, 80, 100}}, {3, {33, 67, 100}}, {8, {12, 25, 38, 50, 62, 75, 88, 100}}, {1, {100}}, {0, {100}},
    };
    for (const auto &c : cases) {
        std::string components;
        std::vector<TPackageFile> files;
        for (int i = 0; i < c.Count; ++i) {
            const std::wstring name = L"File" + std::to_wstring(i) + L".dat";
            components += ScriptFile(L"$DEST\\" + name);
            files.push_back({name, TextBytes("x")});
        }
        auto setup = Create(components, files);
        EXPECT_EQ(RunExtract(), c.Progress) << c.Count << " components";
    }
}

// ---- Failures --------------------------------------------------------------------------

TEST_F(TExtractTest, AFailingComponentStopsTheRunWithItsTargetAndReason) {
    // A file named Blocked makes creating a folder of that name fail in the second case.
    test_files::WriteText(Dest / L"Blocked", "a file where a folder should be");
    struct Case {
        std::wstring Target;
        std::wstring Reason;
    };
    // Missing.dll has no package file; Blocked\x.dll needs Blocked to be a folder. Each message is
    // the target, CRLF, then the reason.
    const Case cases[] = {
        {Dest / L"Missing.dll", L"Cannot locate \"Missing.dll\" file in setup archive"},
        {Dest / L"Blocked\\x.dll",
         L"Setup leaves \"" + (Dest / L"Blocked") + L"\" alone: it is a file where Setup needs a folder."},
    };
    for (const auto &c : cases) {
        auto setup =
            Create(ScriptFile(L"$DEST\\First.dll") + ScriptFile(c.Target) + ScriptFile(L"$DEST\\Third.dll"),
                   {{L"First.dll", TextBytes("1")}, {L"Third.dll", TextBytes("3")}, {L"x.dll", TextBytes("x")}});
        try {
            RunExtract();
            ADD_FAILURE() << "no error for " << WideToUtf8(c.Target);
        } catch (const EInstallerInstallError &e) { EXPECT_EQ(e.Message(), c.Target + L"\r\n" + c.Reason); }
        // A fresh install leaves nothing half-installed: what it wrote before goes again.
        EXPECT_FALSE(test_files::Exists(Dest / L"First.dll"));
        EXPECT_FALSE(test_files::Exists(Dest / L"Third.dll"));
        EXPECT_FALSE(test_files::Exists(Dest / L"Uninstall.dat"));
        // The file that was there before the run survives the rollback.
        EXPECT_TRUE(test_files::Exists(Dest / L"Blocked"));
    }
}

// A fresh install that fails part-way (here: its last component is missing from the package)
// removes the files and folders it made and leaves the user's alone; so does an update that
// fails, whose step says only its cause: whether the update was undone whole is for the run
// to say once it has undone it.
TEST_F(TExtractTest, AFailedFreshInstallRemovesWhatItWroteAndAFailedUpdateIsUndone) {
    const std::string components = ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Skins\\Dark.zks") +
                                   ScriptFile(L"$DEST\\Docs\\Missing.txt");
    const std::vector<TPackageFile> files = {{L"QIRO.exe", TextBytes("program")}, {L"Dark.zks", TextBytes("skin")}};
    test_files::WriteText(Dest / L"Notes of mine.txt", "the user's");
    {
        auto setup = Create(components, files);
        ASSERT_FALSE(setup->GetFlag(sfUpdate));
        EXPECT_THROW(RunExtract(), EInstallerInstallError);
    }
    EXPECT_FALSE(test_files::Exists(Dest / L"QIRO.exe"));
    EXPECT_FALSE(test_files::Exists(Dest / L"Skins"));
    EXPECT_FALSE(test_files::Exists(Dest / L"Docs"));
    EXPECT_TRUE(test_files::Exists(Dest / L"Notes of mine.txt"));
    EXPECT_FALSE(Repo.Exists(L"QIRO"));

    // An installation of a version that can be updated: the run is an update.
    gTestProduct.Versions[Dest.Path()] = 5400;
    auto setup = Create(components, files);
    gTestProduct.Versions.clear();
    ASSERT_TRUE(setup->GetFlag(sfUpdate));
    try {
        RunExtract();
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  (Dest / L"Docs\\Missing.txt") + L"\r\nCannot locate \"Missing.txt\" file in setup archive");
    }
    // Nothing of the update stays: the folder is as the update found it.
    EXPECT_FALSE(test_files::Exists(Dest / L"QIRO.exe"));
    EXPECT_TRUE(test_files::Exists(Dest / L"Notes of mine.txt"));
}

// A fresh install into a folder whose parents do not exist yet makes them all; when it fails
// it removes every one of them again, deepest first, and leaves the folder that was there
// before, with the user's file in it, alone.
TEST_F(TExtractTest, AFailedFreshInstallRemovesTheFoldersItCreatedWithTheirParents) {
    test_files::WriteText(Dest / L"Notes of mine.txt", "the user's");
    // Three folder levels, none of which exist yet.
    const std::wstring target = Dest / L"Apps\\New\\QIRO";
    ASSERT_FALSE(test_files::Exists(Dest / L"Apps"));
    {
        auto setup = CreateInstallSetup(
            AutoInstallInto(target),
            InstallScript(Components(ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Skins\\Dark.zks") +
                                     ScriptFile(L"$DEST\\Docs\\Missing.txt"))),
            {{L"QIRO.exe", TextBytes("program")}, {L"Dark.zks", TextBytes("skin")}});
        ASSERT_FALSE(setup->GetFlag(sfUpdate));
        EXPECT_THROW(RunExtract(), EInstallerInstallError);
    }
    EXPECT_FALSE(test_files::Exists(Dest / L"Apps\\New\\QIRO"));
    EXPECT_FALSE(test_files::Exists(Dest / L"Apps\\New"));
    EXPECT_FALSE(test_files::Exists(Dest / L"Apps"));
    EXPECT_EQ(test_files::ReadText(Dest / L"Notes of mine.txt"), "the user's");
}

// ---- Targets in use --------------------------------------------------------------------

TEST_F(TExtractTest, ALockedTargetWithTheSameContentIsSkippedWithoutAQuestion) {
    test_files::WriteText(Dest / L"QIRO.exe", "program");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("program")}});
    // The second argument is false here and true where the locked file can be renamed to .bak.
    TFileLock lock(Dest / L"QIRO.exe", false);
    ASSERT_TRUE(lock.Held());
    RunExtract();
    EXPECT_TRUE(gQuestions.empty());
    EXPECT_FALSE(test_files::Exists(Dest / L"QIRO.exe.bak"));
    lock.Release();
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "program");
}

TEST_F(TExtractTest, ALockedDifferentTargetThatCanBeRenamedIsKeptAsBak) {
    test_files::WriteText(Dest / L"QIRO.exe", "old program");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new program")}});
    TFileLock lock(Dest / L"QIRO.exe", true);
    ASSERT_TRUE(lock.Held());
    // Unjournalled, so nothing of this run is rolled back.
    RunExtract(false);
    lock.Release();
    EXPECT_TRUE(gQuestions.empty());
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "new program");
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe.bak"), "old program");
    // The uninstaller removes the copy it made: the list names it.
    EXPECT_EQ(ReadUninstallIni()->ReadString(L"Uninstall", L"1", L""), L"QIRO.exe.bak");
}

// A ".bak" that is there already is the user's: it stays, and the file in use is not renamed.
TEST_F(TExtractTest, AnExistingBakOfTheUsersIsNeverReplaced) {
    test_files::WriteText(Dest / L"QIRO.exe", "old program");
    test_files::WriteText(Dest / L"QIRO.exe.bak", "the user's own copy");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new program")}});
    TFileLock lock(Dest / L"QIRO.exe", true);
    ASSERT_TRUE(lock.Held());
    // The rename is refused, so the question is asked; IDIGNORE keeps the old file.
    gAnswer = [](const std::wstring &) { return IDIGNORE; };
    RunExtract(false);
    lock.Release();
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe.bak"), "the user's own copy");
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "old program");
    // A Count of 3 rather than 4 shows that no .bak entry was added to the list.
    EXPECT_EQ(ReadUninstallIni()->ReadString(L"Uninstall", L"Count", L""), L"3");
}

TEST_F(TExtractTest, ALockedTargetAsksUntilTheAnswerIsNotRetry) {
    struct Case {
        const char *Title;
        std::vector<int> Answers; // in order; the lock is released before the last Retry
        std::string Left;         // the target's content afterwards
        bool Aborted;
    };
    // A final Retry releases the lock first, so the write succeeds. An answer of 0, as from a
    // closed box, acts like Ignore. Abort ends the run with an error.
    const Case cases[] = {
        {"retry after the program ended", {IDRETRY, IDRETRY}, "new", false},
        {"ignore keeps the old file", {IDRETRY, IDIGNORE}, "old", false},
        {"closing the box ignores", {0}, "old", false},
        {"abort ends the run", {IDABORT}, "old", true},
    };
    for (const auto &c : cases) {
        test_files::WriteText(Dest / L"QIRO.exe", "old");
        auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new")}});
        auto lock = std::make_unique<TFileLock>(Dest / L"QIRO.exe", false);
        ASSERT_TRUE(lock->Held());
        gQuestions.clear();
        size_t next = 0;
        gAnswer = [&](const std::wstring &) {
            const int answer = c.Answers[next++];
            // The lock is released before the last Retry is returned, so that retry finds the file
            // free.
            if (answer == IDRETRY && next == c.Answers.size()) lock->Release();
            return answer;
        };
        bool aborted = false;
        try {
            RunExtract();
        } catch (const EInstallerInstallError &e) {
            aborted = true;
            EXPECT_EQ(e.Message(), (Dest / L"QIRO.exe") + L"\r\nInstallation aborted at " + (Dest / L"QIRO.exe"));
        }
        // Releasing again frees a lock still held after Ignore or Abort, so the next case can
        // rewrite the file.
        lock->Release();
        EXPECT_EQ(aborted, c.Aborted) << c.Title;
        // One question per answer: asking stops at the first answer that is not Retry.
        EXPECT_EQ(gQuestions.size(), c.Answers.size()) << c.Title;
        if (!gQuestions.empty()) { EXPECT_EQ(gQuestions[0], L"The file " + (Dest / L"QIRO.exe") + L" is in use."); }
        EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), c.Left) << c.Title;
        EXPECT_FALSE(test_files::Exists(Dest / L"QIRO.exe.bak")) << c.Title;
    }
}

TEST_F(TExtractTest, TheQuestionIsAskedOnTheMainThreadWhileTheWorkerWaits) {
    test_files::WriteText(Dest / L"QIRO.exe", "old");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new")}});
    // Start runs this one action through the run itself, so the worker waits while the question is
    // put on the calling thread.
    gTestProduct.Actions = {SetupActionClass<TSetupActionExtract>};
    TFileLock lock(Dest / L"QIRO.exe", false);
    const DWORD mainThread = GetCurrentThreadId();
    DWORD askedOn = 0;
    // The lock is freed before Retry is returned, so the retried write succeeds.
    gAnswer = [&](const std::wstring &) {
        askedOn = GetCurrentThreadId();
        lock.Release();
        return IDRETRY;
    };
    setup->Start(true);
    EXPECT_EQ(setup->Errors()->Count(), 0);
    EXPECT_EQ(askedOn, mainThread);
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "new");
}

TEST_F(TExtractTest, ASilentRunNeverAsksAndFailsOnATargetThatStaysLocked) {
    test_files::WriteText(Dest / L"QIRO.exe", "old");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new")}}, L"/SILENT");
    ASSERT_TRUE(setup->GetFlag(sfSilent));
    TFileLock lock(Dest / L"QIRO.exe", false);
    // If it were asked, this would retry three times and then abort; the run must never ask.
    gAnswer = [](const std::wstring &) { return gQuestions.size() < 3 ? IDRETRY : IDABORT; };
    try {
        RunExtract();
        ADD_FAILURE() << "a locked target was reported as written";
    } catch (const EInstallerInstallError &e) {
        const std::wstring target = Dest / L"QIRO.exe";
        EXPECT_EQ(e.Message(), target + L"\r\nThe file \"" + target + L"\" is in use and cannot be replaced");
    }
    EXPECT_TRUE(gQuestions.empty());
    lock.Release();
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "old");
}

TEST_F(TExtractTest, ASilentRunWritesATargetThatIsFreedWhileItRetries) {
    test_files::WriteText(Dest / L"QIRO.exe", "old");
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("new")}}, L"/SILENT");
    TFileLock lock(Dest / L"QIRO.exe", false);
    // Frees the lock after 600 ms while the silent run keeps retrying; the write then succeeds
    // without a question.
    std::thread release([&lock] {
        Sleep(600);
        lock.Release();
    });
    RunExtract();
    release.join();
    EXPECT_TRUE(gQuestions.empty());
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.exe"), "new");
}
