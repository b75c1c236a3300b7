/*
 * These tests exercise TSetup, created through TSetupTestEngine after the shared gTestProduct has
 * been given its default path, installed versions, portable folders and actions. They check, in
 * turn: how the command line becomes a mode, flags and a destination; which flags may change
 * later; how a new destination recomputes the update and portable flags; the order and removal
 * rules of listeners; the records the notification window accepts; that the singleton and its
 * window live exactly as long as the object; start-up checks; finish actions started through a
 * stubbed shell; and the notes left by undoing a killed run.
 */
#include "Setup.Core.h"

#include "SetupTestAppRepo.h"
#include "SetupTestEngine.h"
#include "SetupTestInstall.h"
#include "TestSupport.h"

#include "Setup.Core.Elevation.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Thread.h"
#include "Setup.Gate.Journal.h"
#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Shell.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

namespace {
// These are single-bit masks for comparing against Flags(), which returns the whole set.
constexpr TSetupFlags kAuto = SetupFlagBit(sfAuto), kPortable = SetupFlagBit(sfPortable),
                      kUpdate = SetupFlagBit(sfUpdate), kSilent = SetupFlagBit(sfSilent), kRun = SetupFlagBit(sfRun),
                      kNoBackup = SetupFlagBit(sfNoBackup);

// Where the 32-bit product goes on the test prefixes' 64-bit systems.
const std::wstring kProgramFiles = L"C:\\Program Files (x86)\\";
std::wstring ProgramFiles() { return kProgramFiles; }

// The notification windows of class "TSetup" this process has.
int32_t SetupWindowCount() {
    // Counts the message-only windows of class "TSetup" in the process, so tests can tell when a
    // failed construction has left a window behind.
    int32_t count = 0;
    // Passing the previous handle makes FindWindowExW continue after it; the loop ends when no
    // window is left.
    for (HWND wnd = nullptr; (wnd = FindWindowExW(HWND_MESSAGE, wnd, L"TSetup", nullptr)) != nullptr;) ++count;
    return count;
}
} // namespace

// ---- Command line ------------------------------------------------------------------------

TEST(TSetupCommandLine, SetsModeFlagsAndDestination) {
    const std::wstring defaultPath = ProgramFiles() + L"QIRO\\";
    struct Case {
        const char *Title;
        std::wstring CommandLine;
        bool Uninstaller;
        // Each pair sets gTestProduct.Versions for one folder before the setup is created.
        std::vector<std::pair<std::wstring, int32_t>> Installed; // folder and version
        std::vector<std::wstring> Portable;
        TSetupMode Mode;
        TSetupFlags Flags;
        std::wstring DestPath;
    };
    // Without /AUTO, every switch is ignored. The uninstaller reads only /AUTO and /SILENT.
    // /UPDATE drops /SILENT and /PORTABLE. A portable installation at the destination adds both
    // update and portable. The destination always gains a trailing backslash.
    const Case cases[] = {
        {"interactive", L"", false, {}, {}, smInstall, 0, defaultPath},
        {"interactive over an updatable installation",
         L"",
         false,
         {{defaultPath, 4000}},
         {},
         smInstall,
         kUpdate,
         defaultPath},
        {"portable installation under program files stays per-user",
         L"",
         false,
         {{defaultPath, 4000}},
         {defaultPath},
         smInstall,
         kUpdate,
         defaultPath},
        {"silent without auto is not read", L"/SILENT /PORTABLE /NOBACKUP", false, {}, {}, smInstall, 0, defaultPath},
        {"auto without a folder", L"/AUTO", false, {}, {}, smInstall, kAuto, defaultPath},
        {"auto with a folder", L"/AUTO=\"C:\\My Apps\\X\"", false, {}, {}, smInstall, kAuto, L"C:\\My Apps\\X\\"},
        {"auto with every switch",
         L"/AUTO=C:\\Apps\\X /SILENT /NOBACKUP /RUN /PORTABLE",
         false,
         {},
         {},
         smInstall,
         kAuto | kSilent | kNoBackup | kRun | kPortable,
         L"C:\\Apps\\X\\"},
        {"switch names ignore case",
         L"/auto=C:\\Apps\\X /Silent /run",
         false,
         {},
         {},
         smInstall,
         kAuto | kSilent | kRun,
         L"C:\\Apps\\X\\"},
        {"auto over an updatable installation",
         L"/AUTO=C:\\Apps\\U /SILENT",
         false,
         {{L"C:\\Apps\\U\\", 5499}},
         {},
         smInstall,
         kAuto | kUpdate | kSilent,
         L"C:\\Apps\\U\\"},
        {"auto over a portable installation",
         L"/AUTO=C:\\Apps\\P",
         false,
         {{L"C:\\Apps\\P\\", 3500}},
         {L"C:\\Apps\\P\\"},
         smInstall,
         kAuto | kUpdate | kPortable,
         L"C:\\Apps\\P\\"},
        {"update ignores silent and portable",
         L"/AUTO=C:\\Apps\\U /UPDATE /SILENT /PORTABLE /RUN",
         false,
         {{L"C:\\Apps\\U\\", 4510}},
         {},
         smInstall,
         kAuto | kUpdate | kRun,
         L"C:\\Apps\\U\\"},
        {"portable is checked when the run starts",
         L"/AUTO=\"" + ProgramFiles() + L"Y\" /PORTABLE",
         false,
         {},
         {},
         smInstall,
         kAuto | kPortable,
         ProgramFiles() + L"Y\\"},
        {"uninstaller", L"", true, {}, {}, smUninstall, 0, L""},
        {"uninstaller, silent without auto", L"/SILENT", true, {}, {}, smUninstall, 0, L""},
        {"uninstaller reads auto and silent only",
         L"/AUTO /SILENT /NOBACKUP /RUN /UPDATE /PORTABLE",
         true,
         {},
         {},
         smUninstall,
         kAuto | kSilent,
         L""},
    };
    // A fresh engine per case keeps gTestProduct from carrying one case's versions into the next.
    // Versions and portable folders must be set before Create, because construction already reads
    // them for the destination.
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        for (const auto &[folder, version] : c.Installed) gTestProduct.Versions[folder] = version;
        for (const auto &folder : c.Portable) gTestProduct.Portable.insert(folder);
        engine.Uninstaller = c.Uninstaller;
        auto setup = engine.Create(c.CommandLine);
        EXPECT_EQ(setup->Mode(), c.Mode) << c.Title;
        EXPECT_EQ(setup->Flags(), c.Flags) << c.Title;
        EXPECT_EQ(setup->DestPath(), c.DestPath) << c.Title;
    }
}

TEST(TSetupCommandLine, UpdateOverAnInstallationThatCannotBeUpdatedRaises) {
    struct Case {
        int32_t Version;
        std::wstring Message;
    };
    // The message shows the stored version in dotted form, so 3499 reads as v3.49. With version 0
    // nothing is installed, and the folder is named without its trailing backslash.
    const Case cases[] = {{3499, L"Cannot install update on v3.49."},
                          {5500, L"Cannot install update on v5.50."},
                          // Nothing installed there: no version to name, the folder is named.
                          {0, L"Cannot install update into \"C:\\Apps\\U\": no installation was found there."}};
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        gTestProduct.Versions[L"C:\\Apps\\U\\"] = c.Version;
        try {
            engine.Create(L"/AUTO=C:\\Apps\\U /UPDATE");
            ADD_FAILURE() << "no exception for " << c.Version;
        } catch (const EInstallerUpdateError &e) { EXPECT_EQ(e.Message(), c.Message); }
        // A failed construction leaves neither the singleton nor its window behind.
        EXPECT_EQ(::Setup(), nullptr);
        EXPECT_EQ(SetupWindowCount(), 0);
    }
}

// Text that belongs to no switch beside "AUTO" is a folder cut at a blank, or one written
// after "= ": the run is refused before anything happens, naming the text and the quoting.
TEST(TSetupCommandLine, TextBesideTheSwitchesOfAnUnattendedInstallIsRefused) {
    struct Case {
        std::wstring CommandLine;
        std::wstring Stray; // empty: accepted
        std::wstring DestPath;
    };
    // An unquoted value stops at the first blank, so "Files\X" is left over; "= " leaves the
    // folder stray. Quoting the whole switch or only its value keeps the blank. "/AUTO C:\X" takes
    // C:\X as the folder.
    const Case cases[] = {
        {L"/AUTO=C:\\Program Files\\X /SILENT", L"Files\\X", L""},
        {L"/AUTO= C:\\X /SILENT", L"C:\\X", L""},
        {L"/AUTO=C:\\X /SILENT later", L"later", L""},
        {L"before /AUTO=C:\\X", L"before", L""},
        {L"/AUTO=C:\\X /UPDATE more", L"more", L""},
        {L"/AUTO C:\\X /SILENT", L"", L"C:\\X\\"},
        {L"\"/AUTO=C:\\Program Files\\X\" /SILENT", L"", L"C:\\Program Files\\X\\"},
        {L"/AUTO=\"C:\\Program Files\\X\" /SILENT", L"", L"C:\\Program Files\\X\\"},
    };
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        // The installed version lets the /UPDATE case get past the update check and reach the
        // stray-text check.
        gTestProduct.Versions[L"C:\\X\\"] = 4510; // an update has something to update
        if (c.Stray.empty()) {
            EXPECT_EQ(engine.Create(c.CommandLine)->DestPath(), c.DestPath) << WideToUtf8(c.CommandLine);
            continue;
        }
        try {
            engine.Create(c.CommandLine);
            ADD_FAILURE() << "accepted " << WideToUtf8(c.CommandLine);
        } catch (const EInstallerGeneralError &e) {
            // The message quotes the stray text and mentions quotes as the way to keep a folder
            // whole.
            EXPECT_NE(e.Message().find(L"\"" + c.Stray + L"\", which belongs to no switch"), std::wstring::npos)
                << WideToUtf8(e.Message());
            EXPECT_NE(e.Message().find(L"quotes"), std::wstring::npos) << WideToUtf8(e.Message());
        }
        // A refused command line leaves no singleton behind.
        EXPECT_EQ(::Setup(), nullptr);
    }
}

// ---- Flags and destination ---------------------------------------------------------------

TEST(TSetupFlags, OnlyTheAdjustableFlagsChange) {
    TSetupTestEngine engine;
    gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
    auto setup = engine.Create(L"");
    // Flag numbers that are not set read as false rather than raising; 8 and 255 both return
    // false.
    EXPECT_FALSE(setup->GetFlag(8));
    EXPECT_FALSE(setup->GetFlag(255));

    // Setting auto or silent to the value it already has is allowed; turning either on afterwards
    // raises.
    setup->SetFlag(sfAuto, false); // no change: allowed
    setup->SetFlag(sfSilent, false);
    for (TSetupFlag fixed : {sfAuto, sfSilent}) {
        try {
            setup->SetFlag(fixed, true);
            ADD_FAILURE() << "no exception for flag " << int(fixed);
        } catch (const EInstallerMysteryError &e) { EXPECT_EQ(e.Message(), L"Invalid Arguments"); }
    }
    // SetFlags replaces all the adjustable flags at once.
    setup->SetFlags(kPortable | kNoBackup | kRun);
    EXPECT_EQ(setup->Flags(), kPortable | kNoBackup | kRun);
    EXPECT_TRUE(setup->GetFlag(sfPortable));
    // Update stays off when the destination has no installation to update.
    setup->SetFlag(sfUpdate, true); // nothing to update at the destination
    EXPECT_FALSE(setup->GetFlag(sfUpdate));
    setup->SetFlag(sfNoBackup, false);
    EXPECT_EQ(setup->Flags(), kPortable | kRun);
}

TEST(TSetupFlags, AutoAndSilentCannotChangeAfterStartUp) {
    TSetupTestEngine engine;
    auto setup = engine.Create(L"/AUTO=C:\\Apps\\X /SILENT");
    // Setting auto or silent to its start-up value is allowed; any change raises and leaves the
    // flags as they were.
    setup->SetFlag(sfAuto, true);
    setup->SetFlag(sfSilent, true);
    EXPECT_THROW(setup->SetFlag(sfSilent, false), EInstallerMysteryError);
    // SetFlags(kAuto) would clear silent, so it raises, and the flags keep kAuto | kSilent.
    EXPECT_THROW(setup->SetFlags(kAuto), EInstallerMysteryError);
    EXPECT_EQ(setup->Flags(), kAuto | kSilent);
}

TEST(TSetupDestPath, FollowsTheInstallationAtTheDestination) {
    TSetupTestEngine engine;
    gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
    gTestProduct.Versions[L"C:\\Apps\\Old\\"] = 4200;
    gTestProduct.Portable.insert(L"C:\\Apps\\Old\\");
    auto setup = engine.Create(L"");
    // Construction itself counts as one destination change.
    EXPECT_EQ(gTestProduct.DestPathChanges, 1);

    // The folder gains a trailing backslash. It holds a portable installation, so both update and
    // portable are set, and the change counter reaches 2.
    setup->SetDestPath(L"C:\\Apps\\Old");
    EXPECT_EQ(setup->DestPath(), L"C:\\Apps\\Old\\");
    EXPECT_EQ(setup->Flags(), kUpdate | kPortable);
    EXPECT_EQ(gTestProduct.DestPathChanges, 2);

    setup->SetDestPath(L"C:\\Apps\\Old\\"); // the same path again: nothing happens
    EXPECT_EQ(gTestProduct.DestPathChanges, 2);

    // The path is made full, resolving ".." and ".". With no installation there, update is cleared
    // while the user's portable choice stays.
    setup->SetDestPath(L"C:\\Apps\\Sub\\..\\New\\."); // a full path, no installation there
    EXPECT_EQ(setup->DestPath(), L"C:\\Apps\\New\\");
    EXPECT_EQ(setup->Flags(), kPortable);

    // Under the program files, portable is cleared and cannot be turned back on, so the flags stay
    // 0.
    setup->SetDestPath(ProgramFiles() + L"QIRO"); // portable never goes under the program files
    EXPECT_TRUE(setup->IsDestPathInProgramFiles());
    EXPECT_EQ(setup->Flags(), 0);
    setup->SetFlag(sfPortable, true);
    EXPECT_EQ(setup->Flags(), 0);
}

// ---- Listeners ---------------------------------------------------------------------------

TEST(TSetupListeners, NewestFirstAndSafeToRemoveDuringTheCall) {
    struct Case {
        const char *Title;
        // Which listener removes which when it is first called (names A, B, C, added in that order).
        std::vector<std::pair<std::wstring, std::wstring>> Removals;
        std::vector<std::wstring> FirstCall, SecondCall;
    };
    // Listeners are called newest first: C, B, then A. A listener removed before its turn in a
    // call is skipped in that call; every removal shows in the second call.
    const Case cases[] = {
        {"nobody removes", {}, {L"C", L"B", L"A"}, {L"C", L"B", L"A"}},
        {"newest removes itself", {{L"C", L"C"}}, {L"C", L"B", L"A"}, {L"B", L"A"}},
        {"middle removes itself", {{L"B", L"B"}}, {L"C", L"B", L"A"}, {L"C", L"A"}},
        {"oldest removes itself", {{L"A", L"A"}}, {L"C", L"B", L"A"}, {L"C", L"B"}},
        {"removes one not called yet", {{L"C", L"A"}}, {L"C", L"B"}, {L"C", L"B"}},
        {"removes one already called", {{L"B", L"C"}}, {L"C", L"B", L"A"}, {L"B", L"A"}},
        {"removes itself and the next", {{L"C", L"C"}, {L"C", L"B"}}, {L"C", L"A"}, {L"A"}},
    };
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
        auto setup = engine.Create(L"");
        std::vector<TNotifyEntry> log;
        TRecordingListener a(L"A", log), b(L"B", log), cc(L"C", log);
        std::map<std::wstring, TRecordingListener *> byName = {{L"A", &a}, {L"B", &b}, {L"C", &cc}};
        // Each removal wraps the remover's existing OnNotify, so the remover logs itself before
        // removing its target. Two removals by one listener chain in the order they are listed.
        for (const auto &[remover, removed] : c.Removals) {
            TRecordingListener *target = byName[removed];
            TSetup *s = setup.get();
            auto previous = byName[remover]->OnNotify;
            byName[remover]->OnNotify = [s, target, previous](int32_t code, intptr_t param) {
                if (previous) previous(code, param);
                s->RemoveListener(target);
            };
        }
        // Adding A, B and C in that order makes C the first one called.
        for (auto *listener : {&a, &b, &cc}) setup->AddListener(listener);
        // Each call starts from an empty log and returns the listeners' names in the order they
        // were called.
        auto callOrder = [&] {
            log.clear();
            setup->Notify(snStateChanged, 0);
            std::vector<std::wstring> names;
            for (const TNotifyEntry &e : log) {
                EXPECT_EQ(e.Code, snStateChanged);
                names.push_back(e.Listener);
            }
            return names;
        };
        EXPECT_EQ(callOrder(), c.FirstCall) << c.Title;
        EXPECT_EQ(callOrder(), c.SecondCall) << c.Title;
    }
}

TEST(TSetupListeners, MainThreadNotificationsRunAtOnce) {
    TSetupTestEngine engine;
    gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
    auto setup = engine.Create(L"");
    std::vector<TNotifyEntry> log;
    TRecordingListener a(L"A", log);
    setup->AddListener(&a);

    // On the main thread, a text notification reaches the listener before NotifyText returns.
    setup->NotifyText(snStatusText, L"Checking");
    EXPECT_EQ(log, (std::vector<TNotifyEntry>{{L"A", snStatusText, 0, L"Checking"}}));

    // A listener's error reaches the caller of a coded notification and is dropped for a text.
    a.OnNotify = [](int32_t, intptr_t) { throw Exception(L"listener"); };
    // An exception thrown by a listener reaches the caller of Notify, but NotifyText swallows it.
    EXPECT_THROW(setup->Notify(snStateChanged, 0), Exception);
    EXPECT_NO_THROW(setup->NotifyText(snStatusText, L"Next"));

    // The finished notification ends the run's state; a terminated run adds the text E4.
    a.OnNotify = nullptr;
    // snFinished with param 0 sets stFinished and adds no error. Param 1 adds kTestTerminatedText
    // as the only error.
    setup->Notify(snFinished, 0);
    EXPECT_EQ(setup->State(), stFinished);
    EXPECT_FALSE(setup->HasErrors());
    setup->Notify(snFinished, 1);
    ASSERT_EQ(setup->Errors()->Count(), 1);
    EXPECT_EQ(setup->Errors()->GetString(0), kTestTerminatedText);

    // A removed listener gets nothing from later notifications.
    setup->RemoveListener(&a);
    log.clear();
    setup->Notify(snStateChanged, 0);
    EXPECT_TRUE(log.empty());
}

// The window carries the worker's texts: a record with another wParam is not ours.
TEST(TSetupListeners, WindowAcceptsOnlyItsOwnTextRecords) {
    TSetupTestEngine engine;
    gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
    auto setup = engine.Create(L"");
    ASSERT_NE(setup->Window(), nullptr);
    EXPECT_EQ(obGetWindowClassName(setup->Window()), L"TSetup");
    std::vector<TNotifyEntry> log;
    TRecordingListener a(L"A", log);
    setup->AddListener(&a);
    const std::wstring text = L"Extracting";
    COPYDATASTRUCT record{snStatusText, DWORD(text.size() * 2), const_cast<wchar_t *>(text.data())};
    // wParam equal to the window itself marks a text record as the setup's own, so it is passed on
    // as snStatusText.
    SendMessageW(setup->Window(), WM_COPYDATA, reinterpret_cast<WPARAM>(setup->Window()),
                 reinterpret_cast<LPARAM>(&record));
    // The same record with wParam 0 is ignored and logs nothing.
    SendMessageW(setup->Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
    // WM_USER carries a coded notification in wParam; it arrives with param 0 and an empty text.
    SendMessageW(setup->Window(), WM_USER, snOverallProgress, 0);
    EXPECT_EQ(log,
              (std::vector<TNotifyEntry>{{L"A", snStatusText, 0, L"Extracting"}, {L"A", snOverallProgress, 0, L""}}));
}

// ---- Life cycle --------------------------------------------------------------------------

TEST(TSetupLifeCycle, SingletonAndWindowLiveAsLongAsTheObject) {
    TSetupTestEngine engine;
    gTestProduct.DefaultPath = L"C:\\Apps\\Test\\";
    auto setup = engine.Create(L"");
    EXPECT_EQ(::Setup(), setup.get());
    // Each global accessor returns the object the singleton owns, so the checks compare pointers.
    EXPECT_EQ(SetupOptions(), setup->Options());
    EXPECT_EQ(SetupResources(), setup->Resources());
    EXPECT_EQ(SetupProductInfo(), setup->ProductInfo());
    EXPECT_EQ(SetupScript(), setup->Resources()->Script());
    // The free AddError goes to the singleton's error list; GetText ends each line with CRLF.
    AddError(L"first");
    EXPECT_EQ(setup->Errors()->GetText(), L"first\r\n");
    const HWND window = setup->Window();
    EXPECT_TRUE(IsWindow(window));
    // Destroying the object clears the singleton and destroys its window too.
    setup.reset();
    EXPECT_EQ(::Setup(), nullptr);
    EXPECT_FALSE(IsWindow(window));
}

// A portable installation never goes under the program files, however the folder is spelled;
// the folder is kept in its long form.
TEST(TSetupLifeCycle, StartValidatesTheFlags) {
    const std::wstring shortProgramFiles = test_files::ShortPath(ProgramFiles());
    // The test needs an 8.3 spelling of the program files folder; without a '~' in it, only the
    // long spelling would be tested.
    ASSERT_NE(shortProgramFiles.find(L'~'), std::wstring::npos) << WideToUtf8(shortProgramFiles);
    for (const std::wstring &folder : {ProgramFiles(), shortProgramFiles}) {
        SCOPED_TRACE(WideToUtf8(folder));
        TSetupTestEngine engine;
        auto setup = engine.Create(L"/AUTO=\"" + folder + L"Y\" /PORTABLE");
        // A destination given in its short spelling is stored in its long form.
        EXPECT_EQ(setup->DestPath(), ProgramFiles() + L"Y\\");
        // Start(true) checks the flags and drops portable under the program files. With no actions
        // the run finishes, leaving kAuto alone and no errors.
        setup->Start(true); // the test product has no actions
        EXPECT_EQ(setup->Flags(), kAuto);
        EXPECT_EQ(setup->State(), stFinished);
        EXPECT_FALSE(setup->HasErrors());
    }
}

TEST(TSetupLifeCycle, StartNeedsADestination) {
    TSetupTestEngine engine;
    // The uninstaller gets no destination from an empty command line, so DestPath is empty when
    // Start is called.
    engine.Uninstaller = true; // the uninstaller learns its folder later
    auto setup = engine.Create(L"");
    try {
        setup->Start(true);
        FAIL() << "no exception";
    } catch (const EInstallerInstallError &e) { EXPECT_EQ(e.Message(), L"DestPath is empty"); }
    // A refused start stays idle and creates no worker thread.
    EXPECT_EQ(setup->State(), stIdle);
    EXPECT_EQ(setup->Thread(), nullptr);
}

// ---- Finish actions ----------------------------------------------------------------------

namespace {
// A shell stub that records every call and never fails, for the finish action tests.
std::vector<std::pair<std::wstring, std::wstring>> gOpened;
bool RecordOpen(const std::wstring &file, const std::wstring &params) {
    gOpened.emplace_back(file, params);
    return true;
}
} // namespace

TEST(TSetupFinishActions, StartTheChosenActionsThroughTheShell) {
    const std::wstring dest = L"C:\\Apps\\U\\";
    const std::wstring one = L"\"" + dest + L"QIRO One.exe\"", two = L"\"" + dest + L"Readme.txt\"";
    struct Case {
        const char *Title;
        std::wstring CommandLine;
        bool Uninstaller;
        std::vector<std::pair<std::wstring, bool>> Options; // [Actions] entries
        bool WithError;
        std::vector<std::wstring> Started; // Explorer's parameters
    };
    // Interactive runs start only the actions checked in [Actions]. An automatic update with /RUN
    // starts every action unless one is unchecked. Nothing starts for a new install, after errors,
    // or in the uninstaller.
    const Case cases[] = {
        {"interactive: none by default", L"", false, {}, false, {}},
        {"interactive: the checked ones",
         L"",
         false,
         {{kTestFinishAction2, true}, {kTestFinishAction1, false}},
         false,
         {two}},
        {"auto update with run: all by default", L"/AUTO=C:\\Apps\\U /UPDATE /RUN", false, {}, false, {one, two}},
        {"auto update with run: unchecked stays",
         L"/AUTO=C:\\Apps\\U /UPDATE /RUN",
         false,
         {{kTestFinishAction1, false}},
         false,
         {two}},
        {"auto install with run but no update", L"/AUTO=C:\\Apps\\New /RUN", false, {}, false, {}},
        {"not after errors", L"/AUTO=C:\\Apps\\U /UPDATE /RUN", false, {}, true, {}},
        {"not for the uninstaller", L"", true, {{kTestFinishAction1, true}}, false, {}},
    };
    TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordOpen);
    // With no parent, the actions reach the recording stub directly, each as a quoted path handed
    // to Explorer.exe.
    TSetupSpawnService::Finalize(); // no parent: the shell starts them
    for (const Case &c : cases) {
        TSetupTestEngine engine;
        gTestProduct.DefaultPath = dest;
        // The version at the destination lets /UPDATE succeed for the automatic cases.
        gTestProduct.Versions[dest] = 4000;
        engine.Uninstaller = c.Uninstaller;
        auto setup = engine.Create(c.CommandLine);
        // The uninstaller only gets a destination here, because it starts without one.
        if (c.Uninstaller) setup->SetDestPath(dest);
        for (const auto &[key, value] : c.Options) setup->Options()->WriteBool(L"Actions", key, value);
        if (c.WithError) setup->AddError(L"failed");
        gOpened.clear();
        setup->RunFinishActions();
        std::vector<std::wstring> started;
        for (const auto &[file, params] : gOpened) {
            EXPECT_EQ(file, L"Explorer.exe") << c.Title;
            started.push_back(params);
        }
        EXPECT_EQ(started, c.Started) << c.Title;
    }
    obSetShellExecuteFunc(previous);
}

// What the undoing of a killed run left in place is said under a heading of its own, which
// names it the earlier run's (the notes call it "this run"), and a run that then installs says
// that it did: the notes alone read as if this run had failed.
TEST(TSetupRecoveryNotes, AreSaidAsTheEarlierRunsAndTheInstallSaysItInstalled) {
    TSetupTestEngine engine;
    TAppRepoSandbox repo;
    TTempFolder dest;
    // The script installs a single file, QIRO.exe, into the destination.
    engine.ScriptProduct = ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe"));
    // The killed run had made QIRO.exe; the user put their own there before the next run.
    TSetupJournal::Begin(dest.Path())->Append({L"file", dest / L"QIRO.exe"});
    test_files::WriteText(dest / L"QIRO.exe", "the user's program");
    // Only the extract action runs, which gives the install its outcome note.
    gTestProduct.Actions = {SetupActionClass<TSetupActionExtract>};
    auto setup = engine.Create(AutoInstallInto(dest.Path()));
    // As the program's start-up: the earlier run's notes go with this run's outcome.
    for (const std::wstring &note : setup->ReplayKilledRun()) setup->AddNotice(note);
    setup->Start(true);
    // Pumps messages for up to 10 seconds until the worker reports the finished state.
    ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
    ASSERT_FALSE(setup->HasErrors()) << WideToUtf8(setup->Errors()->GetText());
    const std::vector<std::wstring> notices = setup->Notices();
    // Three notices are expected: the heading that marks the earlier run, the note about the file
    // left in place, and the line saying the product is installed.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], L"Setup first undid an earlier run that was stopped before it ended. These notes concern "
                          L"that earlier run:");
    EXPECT_NE(notices[1].find(L"\"" + (dest / L"QIRO.exe") + L"\" in place"), std::wstring::npos)
        << WideToUtf8(notices[1]);
    // The installed line names the destination without its trailing backslash.
    EXPECT_EQ(notices[2], setup->Resources()->ExpandVariables(L"$NAME $VERSION is installed in \"") +
                              obExcludeTrailingPathDelimiter(dest.Path()) + L"\".");
}

// A run without an earlier run to undo says nothing beside its outcome.
TEST(TSetupRecoveryNotes, NoneWithoutAnEarlierRun) { EXPECT_TRUE(SetupRecoveryNotes({}).empty()); }
