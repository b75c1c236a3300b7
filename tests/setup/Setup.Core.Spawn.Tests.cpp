// Starting finish actions and links for the user: commands with arguments keep their
// arguments, a command that cannot start is reported (by the shell, by the parent's window,
// and by the finish actions as a whole), and links go through the non-elevated parent when
// there is one.
#include "Setup.Core.Elevation.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.h"
#include "SetupTestEngine.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "OSVersion.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using test_files::TTempFolder;

namespace {

// What the shell was asked to open; files named in gRefused fail as a missing file would.
std::vector<std::pair<std::wstring, std::wstring>> gCalls;
std::vector<std::wstring> gRefused;
// Records every call before deciding. A call fails in two cases: when the file itself is refused,
// or when the parameters are exactly the refused name in quotes. The second case is how a plain
// program handed to Explorer.exe is matched, since Explorer.exe gets the program's path as a
// quoted parameter.
bool RecordOrRefuse(const std::wstring &file, const std::wstring &params) {
    gCalls.emplace_back(file, params);
    for (const std::wstring &refused : gRefused)
        if (file == refused || params == L"\"" + refused + L"\"") {
            // The failure leaves ERROR_FILE_NOT_FOUND as the last error for whoever reports it;
            // the parent's window test expects an answer of 1 + ERROR_FILE_NOT_FOUND, which is 3.
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
    return true;
}

// Every test starts from the same state: the spawn service is finalized, the shell call is
// stubbed, nothing is recorded or refused, and the OS version is pinned to Windows 10 build 19045.
class TSpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Finalizing first drops any parent left by an earlier test, so spawns here do not go
        // through another test's window.
        TSetupSpawnService::Finalize();
        // Keeps the shell call that was installed before, so that TearDown can put it back after
        // every test.
        FPrevious = obSetShellExecuteFunc(&RecordOrRefuse);
        gCalls.clear();
        gRefused.clear();
        // The version override lives in the fixture, so the choice between Explorer.exe and a
        // direct start does not depend on the machine running the tests.
        FVersion.emplace(TOSVersion{10, 0, 19045, true});
    }
    void TearDown() override {
        obSetShellExecuteFunc(FPrevious);
        FVersion.reset();
        // Finalizing again keeps a parent set by this test from reaching the next one.
        TSetupSpawnService::Finalize();
    }

private:
    TORBShellExecuteFunc FPrevious = nullptr;
    std::optional<TOSVersionOverride> FVersion;
};

// Returns the message of the EOSError that Spawn raises, or an empty string when Spawn succeeds;
// other exceptions pass through to the test.
std::wstring SpawnError(const std::wstring &command) {
    try {
        TSetupSpawnService::Spawn(command);
    } catch (const EOSError &e) { return e.Message(); }
    return L"";
}

TEST(SetupSplitCommand, SeparatesTheProgramFromItsArguments) {
    TTempFolder folder;
    // The program really exists on disk under a folder with a blank. The cases that split an
    // unquoted path with blanks depend on that file being there.
    const std::wstring program = folder.Write(L"with space\\QIRO Player.exe", std::string("MZ"));
    const std::wstring spaced = folder / L"with space";
    struct Case {
        const char *Title;
        std::wstring Command;
        std::wstring FileName, Params;
    };
    // Quoted programs keep everything after the closing quote as parameters, and an unclosed quote
    // takes the rest as the file. Unquoted, an existing path with blanks is kept whole. A program
    // not there yet is split after ".exe", while a document or a link with a blank stays whole.
    const Case cases[] = {
        {"quoted, with arguments", L"\"" + program + L"\" /PLAY \"a b.flac\"", program, L"/PLAY \"a b.flac\""},
        {"quoted, no arguments", L"  \"" + program + L"\"  ", program, L""},
        {"quote never closed", L"\"" + program, program, L""},
        {"an existing program with blanks, then arguments", program + L" /PLAY now", program, L"/PLAY now"},
        {"an existing program with blanks alone", program, program, L""},
        {"an existing folder with blanks", spaced, spaced, L""},
        {"a program not there yet, with arguments", L"C:\\Program Files\\QIRO\\QIRO.exe /MINIMIZED",
         L"C:\\Program Files\\QIRO\\QIRO.exe", L"/MINIMIZED"},
        {"a program not there yet, alone", L"C:\\Program Files\\QIRO\\QIRO.exe", L"C:\\Program Files\\QIRO\\QIRO.exe",
         L""},
        {"a document not there yet", L"C:\\Program Files\\QIRO\\Read me.txt", L"C:\\Program Files\\QIRO\\Read me.txt",
         L""},
        {"no blank", L"notepad.exe", L"notepad.exe", L""},
        {"a program on the path with arguments", L"notepad.EXE C:\\a.txt", L"notepad.EXE", L"C:\\a.txt"},
        {"a link", L"https://qiro.example/a b", L"https://qiro.example/a b", L""},
    };
    // The title is streamed into each expectation, so a failure names its case.
    for (const Case &c : cases) {
        const TSetupCommand command = SetupSplitCommand(c.Command);
        EXPECT_EQ(command.FileName, c.FileName) << c.Title;
        EXPECT_EQ(command.Params, c.Params) << c.Title;
    }
}

TEST_F(TSpawnTest, WithoutParentArgumentsReachTheProgramAndExplorerGetsOnlyAPlainProgram) {
    const std::wstring program = L"C:\\Program Files\\QIRO\\QIRO.exe";
    struct Case {
        const char *Title;
        TOSVersion Version;
        std::wstring Command;
        std::pair<std::wstring, std::wstring> Opened;
    };
    // Without arguments, the program is handed to Explorer.exe with its path quoted as the
    // parameter. With arguments, the program itself is opened with them, and this holds on XP
    // (5.1.2600) as well.
    const Case cases[] = {
        {"Windows 10, no arguments", {10, 0, 19045, true}, program, {L"Explorer.exe", L"\"" + program + L"\""}},
        {"Windows 10, quoted, no arguments",
         {10, 0, 19045, true},
         L"\"" + program + L"\"",
         {L"Explorer.exe", L"\"" + program + L"\""}},
        {"Windows 10, arguments", {10, 0, 19045, true}, L"\"" + program + L"\" /PLAY", {program, L"/PLAY"}},
        {"Windows 10, unquoted with arguments", {10, 0, 19045, true}, program + L" /PLAY x", {program, L"/PLAY x"}},
        {"XP, arguments", {5, 1, 2600, true}, L"\"" + program + L"\" /PLAY", {program, L"/PLAY"}},
    };
    for (const Case &c : cases) {
        // The override is scoped to one case and lies over the fixture's Windows 10 override until
        // the iteration ends.
        TOSVersionOverride version(c.Version);
        // Clearing per case makes gCalls[0] this case's only call.
        gCalls.clear();
        TSetupSpawnService::Spawn(c.Command);
        ASSERT_EQ(gCalls.size(), 1u) << c.Title;
        EXPECT_EQ(gCalls[0], c.Opened) << c.Title;
    }
}

TEST_F(TSpawnTest, AProgramTheShellCannotStartIsReportedWithItsName) {
    gRefused = {L"C:\\Gone\\Player.exe"};
    // A plain program goes through Explorer.exe, so the stub refuses it by the quoted-parameter
    // form.
    EXPECT_NE(SpawnError(L"C:\\Gone\\Player.exe").find(L"C:\\Gone\\Player.exe"), std::wstring::npos)
        << "through Explorer";
    // With an argument the program is opened directly, so the stub refuses it by the file name.
    EXPECT_NE(SpawnError(L"\"C:\\Gone\\Player.exe\" /PLAY").find(L"C:\\Gone\\Player.exe"), std::wstring::npos)
        << "directly";
    // A program that is not refused starts without an exception, so SpawnError returns the empty
    // string.
    EXPECT_EQ(SpawnError(L"C:\\There\\Player.exe"), L"");
}

// The parent's window starts what its child asks for, with the arguments, and answers whether
// it could; the child raises when it could not or when nobody answered.
TEST_F(TSpawnTest, TheParentsWindowAnswersAndTheChildReportsAFailure) {
    // With no parent window, this process owns the service's window, and Handle() is the window
    // that a child would send its requests to.
    TSetupSpawnService::Initialize(nullptr);
    const HWND parent = TSetupSpawnService::Handle();
    const std::wstring command = L"\"C:\\Apps\\QIRO.exe\" /PLAY";
    // cbData counts bytes, two per UTF-16 unit, with no terminator. dwData must be the service's
    // MessageId for the request to be recognized.
    COPYDATASTRUCT data{TSetupSpawnService::MessageId(), static_cast<DWORD>(command.size() * 2),
                        const_cast<wchar_t *>(command.data())};
    // An answer of 1 means the program was started.
    EXPECT_EQ(SendMessageW(parent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], std::make_pair(std::wstring(L"C:\\Apps\\QIRO.exe"), std::wstring(L"/PLAY")));
    gRefused = {L"C:\\Apps\\QIRO.exe"};
    // A failure is answered as 1 plus the error code, so the refused program yields 1 +
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(SendMessageW(parent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1 + ERROR_FILE_NOT_FOUND);

    // As the child of a window that does not answer spawn requests: nobody started it.
    TSetupSpawnService::Finalize();
    // The window handle starts as nullptr because the lambda captures it by reference and only
    // reads it once messages arrive after allocation.
    HWND mute = nullptr;
    // This window passes every message to the default procedure, so a spawn request sent to it
    // never gets the service's answer.
    mute = obAllocateWindow(L"TSpawnTestMute", true, L"",
                            [&mute](TMessage &message) { obDefaultWindowProc(mute, message); });
    TSetupSpawnService::Initialize(mute);
    EXPECT_TRUE(TSetupSpawnService::HasParent());
    // Even when no parent answered, the raised error still names the program.
    EXPECT_NE(SpawnError(command).find(L"C:\\Apps\\QIRO.exe"), std::wstring::npos);
    TSetupSpawnService::Finalize();
    // The service is finalized before the window it points to is destroyed.
    obDeallocateWindow(mute);
}

TEST_F(TSpawnTest, LinksGoThroughTheParentWhenThereIsOne) {
    SetupOpenLink(L"https://qiro.example/");
    // Without a parent, the link is handed to the shell stub exactly once.
    ASSERT_EQ(gCalls.size(), 1u) << "the shell's own way without a parent";

    // A parent window in this process that records what it is asked to start.
    std::vector<std::wstring> requested;
    // The recorder below accepts a request only when its dwData equals this registered id, so a
    // request is recorded only when the service tags it with the same id.
    UINT token = RegisterWindowMessageW(L"SpawnToken");
    HWND parent = nullptr;
    parent = obAllocateWindow(L"TSpawnTestRecorder", true, L"", [&](TMessage &message) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(message.LParam);
        if (message.Msg == WM_COPYDATA && data && data->dwData == token) {
            // cbData is in bytes, so half of it is the count of wide characters; the text carries
            // no terminator.
            requested.emplace_back(static_cast<const wchar_t *>(data->lpData), data->cbData / 2);
            // Answering 1 tells the caller that the link was started.
            message.Result = 1;
            return;
        }
        obDefaultWindowProc(parent, message);
    });
    TSetupSpawnService::Initialize(parent);
    gCalls.clear();
    SetupOpenLink(L"https://addons.qiro.example/viewer");
    // With a parent, nothing reaches the shell stub in this process.
    EXPECT_TRUE(gCalls.empty()) << "nothing opened in the elevated child itself";
    EXPECT_EQ(requested, std::vector<std::wstring>{L"https://addons.qiro.example/viewer"});
    TSetupSpawnService::Finalize();
    obDeallocateWindow(parent);
}

// A finish action that cannot start does not keep the next one from starting; the failure is
// raised afterwards so that the caller shows it, and the actions start only once.
TEST_F(TSpawnTest, FinishActionsStartOnceAndReportThoseThatFailed) {
    TSetupTestEngine engine;
    const std::wstring dest = L"C:\\Apps\\U\\";
    // The default path is the folder the finish actions are built from, which is why the refused
    // name and the expected Readme path both start with it.
    gTestProduct.DefaultPath = dest;
    auto setup = engine.Create(L"");
    setup->Options()->WriteBool(L"Actions", kTestFinishAction1, true);
    setup->Options()->WriteBool(L"Actions", kTestFinishAction2, true);
    // The first action's program is refused. Because it goes through Explorer.exe, the stub
    // matches it by the quoted-parameter form.
    gRefused = {dest + L"QIRO One.exe"};
    try {
        setup->RunFinishActions();
        FAIL() << "no exception";
    } catch (const EInstallerGeneralError &e) {
        EXPECT_NE(e.Message().find(dest + L"QIRO One.exe"), std::wstring::npos) << WideToUtf8(e.Message());
        // Only the action that failed is named in the message; Readme.txt started and is absent
        // from it.
        EXPECT_EQ(e.Message().find(L"Readme.txt"), std::wstring::npos);
    }
    ASSERT_EQ(gCalls.size(), 2u) << "the second action started after the first failed";
    // The second action reached the shell as a quoted document path handed to Explorer.exe.
    EXPECT_EQ(gCalls[1].second, L"\"" + dest + L"Readme.txt\"");
    gCalls.clear();
    // A second call neither raises again nor starts anything.
    EXPECT_NO_THROW(setup->RunFinishActions());
    EXPECT_TRUE(gCalls.empty()) << "started only once";
}

} // namespace

namespace {

// The elevated child (a real second process) asks us, its parent, to start a program with
// arguments; the program gets them. A program that cannot start is reported to the child.
TEST(TSetupSpawnServiceChild, ArgumentsReachTheProgramAndAFailureReachesTheChild) {
    // Finalizing first means no parent from an earlier test is in place when the child asks this
    // process.
    TSetupSpawnService::Finalize();
    TTempFolder folder;
    const std::wstring helper = obGetModulePath() + L"setup_spawn_child.exe";
    const std::wstring spawned = folder / L"spawned.exe";
    // A copy of the helper acts as the program the child asks for. FALSE lets the copy replace an
    // existing file.
    ASSERT_TRUE(CopyFileW(helper.c_str(), spawned.c_str(), FALSE));
    uint32_t exitCode = 99;
    // The /SPAWN value carries the program and its argument as one quoted string. The child's exit
    // code reports what the parent answered.
    ASSERT_TRUE(RunElevatedProgram(helper, L"/SPAWN=\"" + spawned + L" /ARG=1\"", &exitCode));
    TSetupSpawnService::Finalize();
    // An exit code of 0 means the child learned that the program started.
    EXPECT_EQ(exitCode, 0u);
    const std::wstring ran = spawned + L".ran";
    // Waits up to 30 seconds, in 50 ms steps, for the spawned program's ".ran" file to appear.
    for (int waited = 0; waited < 30000 && !test_files::Exists(ran); waited += 50) Sleep(50);
    Sleep(200); // the spawned program finishes writing and ends
    const std::vector<uint8_t> bytes = test_files::ReadBytes(ran);
    std::wstring text;
    // The first two bytes are skipped, and each following pair is read as a little-endian UTF-16
    // unit; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    // The first line of the file holds the arguments the spawned program received.
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"/ARG=1") << "the program was started with its argument";

    exitCode = 99;
    // missing.exe is never written, so the parent cannot start it.
    ASSERT_TRUE(RunElevatedProgram(helper, L"/SPAWN=\"" + folder.File(L"missing.exe") + L" /ARG=1\"", &exitCode));
    TSetupSpawnService::Finalize();
    // Exit code 2 is how the child reports that its parent could not start the program.
    EXPECT_EQ(exitCode, 2u) << "the child learns that its parent could not start the program";
}

} // namespace
