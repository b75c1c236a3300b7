/*
 * Tests the spawn service and elevated runs. The shell-execute function is swapped for a recorder,
 * so requests are logged rather than opened. A reset guard finalizes the process-wide service
 * before and after each test. The tests drive the service's own window by sending WM_COPYDATA to
 * it directly, and vary the reported OS version to choose how Spawn starts a command. They also
 * start a real helper process elevated, to check that a program it asks for runs and that its
 * error text and exit code come back.
 */
#include "Setup.Core.Elevation.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Gate.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Strings.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Handles.h"
#include "OSVersion.h"
#include "TestLinks.h"
#include "SetupTestProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using setup_test_processes::ChildHelper;
using setup_test_processes::CopyHelperTo;
using test_files::TTempFolder;

namespace {
// What the shell was asked to open, instead of opening it.
std::vector<std::pair<std::wstring, std::wstring>> gShellCalls;

// Installed as the shell-execute function: it logs the call and reports success, so no program is
// really started.
bool RecordShellExecute(const std::wstring &file, const std::wstring &params) {
    gShellCalls.emplace_back(file, params);
    return true;
}

class TShellRecorder {
public:
    // Keeps the previous function so the destructor can put it back; clearing the log here keeps
    // calls from an earlier test out.
    TShellRecorder() : FPrevious(obSetShellExecuteFunc(&RecordShellExecute)) { gShellCalls.clear(); }
    ~TShellRecorder() { obSetShellExecuteFunc(FPrevious); }
    // Copying is deleted so that exactly one object restores the previous function.
    TShellRecorder(const TShellRecorder &) = delete;
    TShellRecorder &operator=(const TShellRecorder &) = delete;

private:
    TORBShellExecuteFunc FPrevious;
};

// The spawn service is process-wide: every test leaves it as it found it.
struct TSpawnServiceReset {
    // Finalizing on entry as well as on exit means a test starts from an uninitialized service
    // even if an earlier one failed half-way.
    TSpawnServiceReset() { TSetupSpawnService::Finalize(); }
    ~TSpawnServiceReset() { TSetupSpawnService::Finalize(); }
};

// The tag travels in dwData and size is in bytes, so a wide string of n characters needs 2n.
// SendMessageW is synchronous, so the window has handled the record before this returns.
LRESULT SendCopyData(HWND wnd, ULONG_PTR tag, const void *data, DWORD size) {
    COPYDATASTRUCT record{};
    record.dwData = tag;
    record.cbData = size;
    record.lpData = const_cast<void *>(data);
    return SendMessageW(wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

// Polls for a file that another process writes; false after timeoutMs.
bool WaitForFile(const std::wstring &fileName, DWORD timeoutMs) {
    // Content is required too, because an existing but empty file may still be being written; with
    // timeoutMs 1000 it checks about 20 times, 50 ms apart.
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (test_files::Exists(fileName) && !test_files::ReadBytes(fileName).empty()) return true;
        Sleep(50);
    }
    return false;
}

} // namespace

// ---- Spawn service -----------------------------------------------------------------------

TEST(TSetupSpawnService, InitializeTwiceRaises) {
    TSpawnServiceReset reset;
    // A non-null handle makes the service use that window instead of creating one, so OwnsWindow
    // is false.
    TSetupSpawnService::Initialize(reinterpret_cast<HWND>(static_cast<intptr_t>(4242)));
    EXPECT_EQ(TSetupSpawnService::Handle(), reinterpret_cast<HWND>(static_cast<intptr_t>(4242)));
    EXPECT_FALSE(TSetupSpawnService::OwnsWindow());
    EXPECT_EQ(TSetupSpawnService::MessageId(), RegisterWindowMessageW(L"SpawnToken"));
    try {
        // A second Initialize must raise whatever window it is given.
        TSetupSpawnService::Initialize(nullptr);
        FAIL() << "no exception";
    } catch (const Exception &e) { EXPECT_EQ(e.Message(), L"SpawnService is already initialized"); }
}

TEST(TSetupSpawnService, OwnWindowOpensTheCommandsOfSpawnRequests) {
    TSpawnServiceReset reset;
    TShellRecorder shell;
    // A null handle makes the service create and own its window.
    TSetupSpawnService::Initialize(nullptr);
    const HWND wnd = TSetupSpawnService::Handle();
    ASSERT_NE(wnd, nullptr);
    EXPECT_TRUE(TSetupSpawnService::OwnsWindow());
    EXPECT_EQ(obGetWindowClassName(wnd), L"TSetupSpawnService");
    const UINT token = TSetupSpawnService::MessageId();
    const std::wstring command = L"C:\\Program Files\\QIRO\\QIRO.exe";
    struct Case {
        const char *Title;
        ULONG_PTR Tag;
        const void *Data;
        DWORD Size;
        std::vector<std::pair<std::wstring, std::wstring>> Opened;
    };
    // Sizes are bytes. A 31-character command sent as 62 bytes opens it, and 63 bytes drops the
    // half character. A tag other than the registered message id, a 1-byte payload or no data
    // opens nothing.
    const Case cases[] = {
        {"request", token, command.data(), DWORD(command.size() * 2), {{command, L""}}},
        {"odd byte count drops the half character",
         token,
         command.data(),
         DWORD(command.size() * 2 + 1),
         {{command, L""}}},
        {"other tag", token + 1, command.data(), DWORD(command.size() * 2), {}},
        {"less than one character", token, command.data(), 1, {}},
        {"no data", token, nullptr, 0, {}},
    };
    for (const Case &c : cases) {
        gShellCalls.clear();
        SendCopyData(wnd, c.Tag, c.Data, c.Size);
        EXPECT_EQ(gShellCalls, c.Opened) << c.Title;
    }
}

TEST(TSetupSpawnService, WithoutParentTheShellStartsTheCommand) {
    TSpawnServiceReset reset;
    TShellRecorder shell;
    const std::wstring command = L"C:\\Program Files\\QIRO\\QIRO.exe";
    struct Case {
        const char *Title;
        TOSVersion Version;
        bool OwnWindow;
        std::pair<std::wstring, std::wstring> Opened;
    };
    // On version 6 and later the command goes through Explorer.exe, quoted, with or without an own
    // window; on 5.1 it is opened directly with no parameters.
    const Case cases[] = {
        {"Windows 10, own window", {10, 0, 19045, true}, true, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"Windows 10, no service", {10, 0, 19045, true}, false, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"Vista", {6, 0, 6002, true}, false, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"XP opens it directly", {5, 1, 2600, true}, true, {command, L""}},
    };
    for (const Case &c : cases) {
        // Finalize each round so the previous case's window does not carry over.
        TSetupSpawnService::Finalize();
        if (c.OwnWindow) TSetupSpawnService::Initialize(nullptr);
        TOSVersionOverride version(c.Version);
        gShellCalls.clear();
        TSetupSpawnService::Spawn(command);
        ASSERT_EQ(gShellCalls.size(), 1u) << c.Title;
        EXPECT_EQ(gShellCalls[0], c.Opened) << c.Title;
    }
}

// The elevated child (a real second process, started with "runas" and "/SKIPUAC=<our
// window>") asks us to start a program; we start it and it runs.
TEST(TSetupSpawnService, ElevatedChildHasItsParentStartAProgram) {
    TSpawnServiceReset reset;
    TTempFolder folder;
    const std::wstring spawned = folder / L"with space\\spawned.exe";
    ASSERT_TRUE(CopyHelperTo(spawned));
    // The path has a space in it, so it is quoted. OwnsWindow being true afterwards shows that
    // RunElevatedProgram set up the service for the child to reach.
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"/SPAWN=\"" + spawned + L"\""));
    EXPECT_TRUE(TSetupSpawnService::OwnsWindow());
    // The helper copy marks that it ran by writing "<its path>.ran".
    EXPECT_TRUE(WaitForFile(spawned + L".ran", kHangBoundMs)) << "the spawned program did not run";
    Sleep(200); // let the spawned program end before its folder goes
}

// The elevated child, started through the shell, has none of its caller's handles: its error
// text reaches the caller through the parent, which hands it over with the exit code.
TEST(RunElevated, HandsOverTheChildsErrorText) {
    TSpawnServiceReset reset;
    uint32_t exitCode = 0;
    std::wstring errorText = L"stale";
    const std::wstring text = L"Setup: Cannot install into C:\\Program Files\\Ü - the reason";
    // The whole switch is quoted because the text holds spaces; the non-ASCII letter checks that
    // the text arrives unchanged.
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"\"/ERROR=" + text + L"\"", &exitCode, &errorText));
    EXPECT_EQ(exitCode, 5u) << "the parent did not take the text";
    EXPECT_EQ(errorText, text);
    // A child that has nothing to say leaves it empty; a child that cannot reach a parent
    // is told so.
    TSetupSpawnService::Finalize();
    // errorText still holds the earlier text here, so the empty result shows that the call
    // overwrites it.
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"", &exitCode, &errorText));
    EXPECT_EQ(errorText, L"");
    // Called from this process, which has no parent to report to, so sending fails.
    EXPECT_FALSE(TSetupSpawnService::SendErrorText(L"nobody listens"));
}

TEST(RunElevated, RaisesForAProgramThatCannotStart) {
    TSpawnServiceReset reset;
    TTempFolder folder;
    // A program that cannot start raises EOSError instead of returning false.
    EXPECT_THROW(RunElevatedProgram(folder / L"missing.exe", L""), EOSError);
}
