#include "Setup.Core.Thread.h"

#include "SetupTestEngine.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Threading.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Gate.h"
#include "TestSupport.h"

#include "Finally.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {
// What the test actions did, in order; written on the worker thread, read after the run.
std::vector<std::wstring> gActionLog;

class TStepAction : public TSetupAction {
protected:
    void DoExecute() override {
        gActionLog.push_back(L"step");
        ReportStatus(L"Copying files");
        SetProgress(50);
    }
};

class TFailingAction : public TSetupAction {
protected:
    void DoExecute() override {
        gActionLog.push_back(L"failing");
        throw EInstallerInstallError(L"Disk is full");
    }
};

class TLastAction : public TSetupAction {
protected:
    void DoExecute() override { gActionLog.push_back(L"last"); }
};

class TQuietAction : public TSetupAction {
protected:
    void DoExecute() override {}
};

// Runs until the run is terminated (Terminate is called on it from the main thread).
class TBlockingAction : public TSetupAction {
public:
    static inline TORBEvent *Running = nullptr;

    void Terminate() override {
        gActionLog.push_back(L"blocking terminated");
        FReleased.SetEvent();
    }

protected:
    void DoExecute() override {
        gActionLog.push_back(L"blocking");
        Running->SetEvent();
        FReleased.WaitForNoSync(10000);
    }

private:
    TORBEvent FReleased;
};

class TSetupThreadTest : public ::testing::Test {
protected:
    void SetUp() override { gActionLog.clear(); }

    TOwned<TSetup> CreateSetup(std::vector<TSetupActionClass> actions) {
        gTestProduct.Actions = std::move(actions);
        gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
        return FEngine.Create(L"");
    }

    TSetupTestEngine FEngine;
    std::vector<TNotifyEntry> FLog;
};

// Every notification reaches listener B (added last) before A.
std::vector<TNotifyEntry> BothListeners(const std::vector<std::pair<int32_t, intptr_t>> &codes,
                                        const std::wstring &text = L"") {
    std::vector<TNotifyEntry> entries;
    for (const auto &[code, param] : codes)
        for (const wchar_t *name : {L"B", L"A"})
            entries.push_back({name, code, param, code == snStatusText ? text : L""});
    return entries;
}

// The error entry: message, CR LF, 20 "-", CR LF, stack trace, CR LF, 20 "-".
void ExpectErrorEntry(const std::wstring &entry, const std::wstring &message) {
    const std::wstring rule(20, L'-');
    const std::wstring head = message + L"\r\n" + rule + L"\r\n", tail = L"\r\n" + rule;
    ASSERT_GE(entry.size(), head.size() + tail.size()) << WideToUtf8(entry);
    EXPECT_EQ(entry.substr(0, head.size()), head);
    EXPECT_EQ(entry.substr(entry.size() - tail.size()), tail);
    const std::wstring trace = entry.substr(head.size(), entry.size() - head.size() - tail.size());
    const std::string lines = WideToUtf8(trace);
    EXPECT_TRUE(std::regex_match(lines, std::regex("([^\r\n+]+\\+[0-9A-F]{8})(\r\n[^\r\n+]+\\+[0-9A-F]{8})*")))
        << lines;
    EXPECT_NE(lines.find("setup_tests.exe+"), std::string::npos) << lines;
}
} // namespace

TEST_F(TSetupThreadTest, SecondActionFailsTheThirdNeverRuns) {
    auto setup =
        CreateSetup({SetupActionClass<TStepAction>, SetupActionClass<TFailingAction>, SetupActionClass<TLastAction>});
    TRecordingListener a(L"A", FLog), b(L"B", FLog);
    setup->AddListener(&a);
    setup->AddListener(&b);
    setup->Start(true);

    EXPECT_EQ(gActionLog, (std::vector<std::wstring>{L"step", L"failing"}));
    std::vector<TNotifyEntry> expected;
    auto add = [&expected](std::vector<TNotifyEntry> more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    add(BothListeners({{snProgress, ProgressParam(0, 0)}, {snOverallProgress, 0}}));    // the first action starts
    add(BothListeners({{snStatusText, 0}}, L"Copying files"));                          // it reports its status
    add(BothListeners({{snProgress, ProgressParam(50, 16)}, {snOverallProgress, 0}}));  // and its progress
    add(BothListeners({{snProgress, ProgressParam(100, 33)}, {snOverallProgress, 0}})); // it ends
    add(BothListeners({{snProgress, ProgressParam(0, 33)}, {snOverallProgress, 0}}));   // the second starts
    add(BothListeners({{snFinished, 0}}));                                              // and fails
    EXPECT_EQ(FLog, expected);

    ASSERT_EQ(setup->Errors()->Count(), 1);
    ExpectErrorEntry(setup->Errors()->GetString(0), L"Disk is full");
    EXPECT_TRUE(setup->HasErrors());
    EXPECT_EQ(setup->State(), stFinished);
}

TEST_F(TSetupThreadTest, ActionsThatNeverReportStillEndAtOneHundred) {
    auto setup = CreateSetup({SetupActionClass<TQuietAction>, SetupActionClass<TQuietAction>});
    TRecordingListener a(L"A", FLog), b(L"B", FLog);
    setup->AddListener(&a);
    setup->AddListener(&b);
    setup->Start(true);
    EXPECT_EQ(FLog, BothListeners({{snProgress, ProgressParam(0, 0)},
                                   {snOverallProgress, 0},
                                   {snProgress, ProgressParam(100, 50)},
                                   {snOverallProgress, 0},
                                   {snProgress, ProgressParam(0, 50)},
                                   {snOverallProgress, 0},
                                   {snProgress, ProgressParam(100, 100)},
                                   {snOverallProgress, 0},
                                   {snFinished, 0}}));
    EXPECT_FALSE(setup->HasErrors());
    // A finished run does not start again.
    setup->Start(true);
    EXPECT_EQ(FLog.size(), 18u);
}

TEST_F(TSetupThreadTest, CancelBetweenActionsEndsTheRun) {
    TORBEvent running;
    TBlockingAction::Running = &running;
    auto setup = CreateSetup({SetupActionClass<TBlockingAction>, SetupActionClass<TLastAction>});
    TRecordingListener a(L"A", FLog);
    setup->AddListener(&a);
    setup->Start(false);
    ASSERT_TRUE(running.WaitFor(kHangBoundMs)); // notifications reach us while we wait
    setup->Cancel();

    EXPECT_EQ(setup->Thread(), nullptr);
    EXPECT_EQ(gActionLog, (std::vector<std::wstring>{L"blocking", L"blocking terminated"}));
    ASSERT_FALSE(FLog.empty());
    EXPECT_EQ(FLog.back(), (TNotifyEntry{L"A", snFinished, 1, L""}));
    EXPECT_EQ(setup->State(), stFinished);
    ASSERT_EQ(setup->Errors()->Count(), 1);
    EXPECT_EQ(setup->Errors()->GetString(0), kTestTerminatedText);
}

// A listener that stops the run while the worker reports progress must not deadlock: the
// worker holds no lock while it waits for the listeners.
TEST_F(TSetupThreadTest, TerminatingFromAProgressListenerEndsTheRun) {
    auto setup = CreateSetup({SetupActionClass<TQuietAction>, SetupActionClass<TLastAction>});
    TRecordingListener a(L"A", FLog);
    a.OnNotify = [&setup](int32_t code, intptr_t) {
        if (code == snProgress && setup->Thread()) setup->Thread()->Terminate();
    };
    setup->AddListener(&a);
    setup->Start(true);
    EXPECT_TRUE(gActionLog.empty());
    EXPECT_EQ(FLog.back(), (TNotifyEntry{L"A", snFinished, 1, L""}));
    EXPECT_EQ(setup->Errors()->Count(), 1);
}

TEST_F(TSetupThreadTest, AFailureToBuildTheListIsRecorded) {
    gTestProduct.FailToPopulate = true;
    auto setup = CreateSetup({SetupActionClass<TLastAction>});
    TRecordingListener a(L"A", FLog);
    setup->AddListener(&a);
    setup->Start(true);
    EXPECT_TRUE(gActionLog.empty());
    EXPECT_EQ(FLog, (std::vector<TNotifyEntry>{{L"A", snFinished, 0, L""}}));
    ASSERT_EQ(setup->Errors()->Count(), 1);
    ExpectErrorEntry(setup->Errors()->GetString(0), L"No actions");
}

namespace {
std::vector<std::wstring> gHandled;
void RecordHandledException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) { gHandled.push_back(e.Message()); }
}
} // namespace

// Listeners raise on the main thread, inside the notification window: a status text
// listener's error is dropped, any other goes to the application's handler; the run goes on.
TEST_F(TSetupThreadTest, ListenerErrorsDoNotStopTheRun) {
    gHandled.clear();
    obSetExceptionHandler(&RecordHandledException);
    auto setup = CreateSetup({SetupActionClass<TStepAction>, SetupActionClass<TLastAction>});
    TRecordingListener a(L"A", FLog);
    a.OnNotify = [](int32_t code, intptr_t) {
        if (code == snStatusText) throw Exception(L"status listener");
        if (code == snFinished) throw Exception(L"finished listener");
    };
    setup->AddListener(&a);
    setup->Start(true);
    obSetExceptionHandler(nullptr);
    EXPECT_EQ(gActionLog, (std::vector<std::wstring>{L"step", L"last"}));
    EXPECT_EQ(gHandled, (std::vector<std::wstring>{L"finished listener"}));
    EXPECT_FALSE(setup->HasErrors());
}

namespace {
// Whether the program the action below writes stays loaded, as a running program holds its code.
bool gKeepProgramLoaded = false;
HMODULE gLoadedProgram = nullptr;
// Whether a letter of the user's lands in the folder the run made, before the run fails.
bool gUsersLetterMeanwhile = false;

// Writes a program into the destination through the gate, loads it, then fails.
class TLoadsAProgramItWroteThenFailsAction : public TSetupAction {
protected:
    void DoExecute() override {
        ForceDirectoriesOrFail(Setup()->DestPath());
        const std::wstring program = Setup()->DestPath() + L"Helper.exe";
        TOwned<TStream> source =
            New<TFileStream>(obExtractFilePath(obGetModuleFileName()) + L"file_lock_holder.exe", fmOpenRead);
        SetupGate()->Write(program, source.get());
        gLoadedProgram = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        if (!gKeepProgramLoaded && gLoadedProgram) {
            FreeLibrary(gLoadedProgram);
            gLoadedProgram = nullptr;
        }
        if (gUsersLetterMeanwhile) test_files::WriteText(Setup()->DestPath() + L"Letter.txt", "my own letter");
        throw EInstallerInstallError(L"Disk is full");
    }
};
} // namespace

// Whether a failed run's undoing put all back is read from the real run: a program it wrote and
// that is still in use when the run is undone leaves its place but goes only at the next restart,
// so the run says so and never that all is as it was before; a folder it made that the user has
// put a letter into meanwhile stays, named; once the program is no longer in use and the folder
// holds nothing of the user's, the same run is undone whole. Only then does a failed update say
// that the previous version is as it was before.
TEST_F(TSetupThreadTest, AFailedRunIsUndoneWholeOnlyWhenItsUndoingLeftNothing) {
    const std::wstring leftForRestart = L"Files this run wrote were still in use by a program: Setup moved them out "
                                        L"of their places, and Windows removes them at its next restart.";
    const std::wstring updateUndone =
        L"The update did not complete and was undone: the previous version is as it was before.";
    struct TCase {
        const char *Name;
        bool InUse;
        bool Letter;
        bool Update;
    };
    for (const TCase &c :
         {TCase{"nothing left", false, false, false}, TCase{"the program is in use", true, false, false},
          TCase{"a letter of the user's in the folder", false, true, false},
          TCase{"an update, nothing left", false, false, true},
          TCase{"an update whose program is in use", true, false, true}}) {
        SCOPED_TRACE(c.Name);
        const bool inUse = c.InUse;
        test_files::TTempFolder dest;
        wchar_t volume[MAX_PATH + 1] = {};
        ASSERT_TRUE(GetVolumePathNameW(dest.Path().c_str(), volume, MAX_PATH + 1));
        const std::vector<std::wstring> atTheRoot = test_files::Listing(volume);
        // What the undoing moved aside goes with the test, once no longer in use.
        const auto removeAside = obScopeExit([&volume, &atTheRoot] {
            if (gLoadedProgram) FreeLibrary(gLoadedProgram);
            gLoadedProgram = nullptr;
            for (const std::wstring &name : test_files::Listing(volume))
                if (obStartsWith(name, L"QIRO Setup {", true) &&
                    !std::binary_search(atTheRoot.begin(), atTheRoot.end(), name))
                    test_files::RemoveTree(std::wstring(volume) + name + L"\\");
        });
        gKeepProgramLoaded = inUse;
        gUsersLetterMeanwhile = c.Letter;
        const auto noLetter = obScopeExit([] { gUsersLetterMeanwhile = false; });
        gTestProduct.Actions = {SetupActionClass<TLoadsAProgramItWroteThenFailsAction>};
        gTestProduct.DefaultPath = dest / L"QIRO\\";
        if (c.Update) gTestProduct.Versions[gTestProduct.DefaultPath] = 5400;
        auto setup = FEngine.Create(L"");
        ASSERT_EQ(setup->GetFlag(sfUpdate), c.Update);
        setup->Start(true);

        EXPECT_FALSE(test_files::Exists(dest / L"QIRO\\Helper.exe")) << "moved out of its place";
        const std::wstring errors = SetupErrorMessages(setup->Errors()->GetText());
        EXPECT_NE(errors.find(L"Disk is full"), std::wstring::npos) << WideToUtf8(errors);
        EXPECT_EQ(errors.find(leftForRestart) != std::wstring::npos, inUse) << WideToUtf8(errors);
        const std::wstring folderStays =
            L"Setup could not remove the folder \"" + (dest / L"QIRO") + L"\", which this run made.";
        EXPECT_EQ(errors.find(folderStays) != std::wstring::npos, c.Letter) << WideToUtf8(errors);
        EXPECT_EQ(test_files::ReadText(dest / L"QIRO\\Letter.txt"), c.Letter ? "my own letter" : "");
        EXPECT_EQ(setup->UndoneWhole(), !inUse && !c.Letter);
        EXPECT_EQ(obEndsWith(errors, L"\r\n" + updateUndone, false), c.Update && !inUse) << WideToUtf8(errors);
        EXPECT_EQ(errors.find(updateUndone) != std::wstring::npos, c.Update && !inUse) << WideToUtf8(errors);
        EXPECT_FALSE(setup->ChangedNothing());
    }
}

TEST(TSetupErrorText, ForeignExceptionsHaveNoTrace) {
    const std::wstring rule(20, L'-');
    struct Case {
        std::exception_ptr Error;
        std::wstring Text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("bad \xC3\xA4")), L"bad \u00E4\r\n" + rule + L"\r\n\r\n" + rule},
        {std::make_exception_ptr(42), L"Unknown error\r\n" + rule + L"\r\n\r\n" + rule},
    };
    for (const Case &c : cases) EXPECT_EQ(SetupErrorText(c.Error), c.Text);
}

// ---- Actions -----------------------------------------------------------------------------

TEST(TSetupAction, ReportsEveryChangeOfProgressOnce) {
    auto action = SetupActionClass<TQuietAction>();
    std::vector<int32_t> reported;
    action->SetOnProgress([&](TObject *sender) {
        EXPECT_EQ(sender, action.get());
        reported.push_back(static_cast<TSetupAction *>(sender)->Progress());
    });
    for (int32_t value : {0, 10, 10, 60, 100}) action->SetProgress(value);
    action->Execute(); // already at 100: nothing more
    EXPECT_EQ(reported, (std::vector<int32_t>{10, 60, 100}));
}

TEST(TSetupActionList, AveragesTheProgressOfItsActions) {
    struct Case {
        std::vector<int32_t> Progress;
        int32_t Average;
    };
    const Case cases[] = {{{}, 0}, {{50, 0, 0}, 16}, {{100, 100, 99}, 99}, {{100}, 100}};
    for (const Case &c : cases) {
        TSetupActionList list;
        for (int32_t value : c.Progress) {
            TOwned<TSetupAction> action = SetupActionClass<TQuietAction>();
            action->SetProgress(value);
            list.Add(action.release());
        }
        EXPECT_EQ(list.GetProgress(), c.Average);
    }
}

// ---- Summary -----------------------------------------------------------------------------

TEST(TSetupSummaryBuilder, WritesAHeadingOnlyBeforeItsFirstItem) {
    TSetupTestEngine engine;
    auto setup = engine.Create(L"");
    using TStep = std::function<void(TSetupSummaryBuilder &)>;
    auto section = [](const wchar_t *text) { return TStep([=](TSetupSummaryBuilder &b) { b.BeginSection(text); }); };
    auto item = [](const wchar_t *text) { return TStep([=](TSetupSummaryBuilder &b) { b.AddItem(text); }); };
    const TStep localizedSection = [](TSetupSummaryBuilder &b) { b.BeginLocalizedSection(L"Summary", L"Heading"); };
    const TStep localizedItem = [](TSetupSummaryBuilder &b) { b.AddLocalizedItem(L"Summary", L"Item"); };
    struct Case {
        std::vector<TStep> Steps;
        std::wstring Text;
    };
    const Case cases[] = {
        {{}, L""},
        {{section(L"Folder")}, L""},
        {{localizedSection}, L""},
        {{item(L"x")}, L" * x\r\n"},
        {{section(L"Folder"), item(L"x"), item(L"y")}, L"Folder:\r\n * x\r\n * y\r\n"},
        {{section(L"Folder:"), item(L"x")}, L"Folder:\r\n * x\r\n"},
        {{section(L"First"), section(L"Second"), item(L"x")}, L"Second:\r\n * x\r\n"},
        {{section(L"A"), item(L"x"), section(L"B"), item(L"y")}, L"A:\r\n * x\r\n\r\nB:\r\n * y\r\n"},
        {{item(L"x"), section(L"B"), item(L"y")}, L" * x\r\n\r\nB:\r\n * y\r\n"},
        {{localizedSection, localizedItem}, L"QIRO files:\r\n * Version 5.20, 2024-03-01\r\n"},
    };
    for (const Case &c : cases) {
        auto builder = New<TSetupSummaryBuilder>();
        for (const TStep &step : c.Steps) step(*builder);
        EXPECT_EQ(builder->ToString(), c.Text);
    }
}
