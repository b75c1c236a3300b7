/*
 * Tests the shell utility layer: opening targets through a replaceable shell-execute hook, special
 * folders, association notices, the hidden-files Explorer setting, shortcut files, library paths,
 * item-ID list helpers and the shell-folder wrapper. TShellFixture gives each test
 * apartment-threaded COM and a fresh temporary folder and removes both afterwards.
 * TShellOpenFixture builds on it and swaps in RecordOpen, so open calls are recorded instead of
 * run; it puts the previous hook back before the base cleanup. Shortcut targets are cross-checked
 * with the shell's own link object, and item-ID lists are built by hand with MakePIDL so results
 * can be compared byte for byte. Several cases expect Wine behaviour, such as targets handed to
 * winebrowser and libraries that cannot be read.
 */
#include "Handles.h"
#include "MessageLoop.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <shlobj.h>
#include <shobjidl.h>

using Microsoft::WRL::ComPtr;

namespace {
// A path that starts with two colons, used as the sample library path; the tests expect it to be
// recognised as a library but to yield no folders on this platform.
const wchar_t kMusicLibrary[] = L"::{031E4825-7B94-4DC3-B131-E946B44C8DD5}\\Music.library-ms";

// COM for the test's thread and a fresh temporary folder, both gone afterwards.
class TShellFixture : public ::testing::Test {
protected:
    // The CoInitializeEx result is kept so that TearDown balances it only when it succeeded.
    void SetUp() override {
        FCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // The counter makes each test's folder name unique within the process. For example, the
        // third test in process 4321 gets a name ending in ".4321.3\".
        static int counter = 0;
        Folder = std::wstring(temp) + L"QIRO.Tests.Shell." + std::to_wstring(GetCurrentProcessId()) + L"." +
                 std::to_wstring(++counter) + L"\\";
        obDeleteDirectory(Folder, true); // left by an earlier run of the same process id
        // An ASSERT here stops the test before its body runs, so no test works without its folder.
        ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr));
    }
    void TearDown() override {
        // A program a test started may hold the folder for a moment after it has done its work.
        bool deleted = obDeleteDirectory(Folder, true);
        // Each retry is followed by a 100 ms pause, so giving up takes about ten seconds.
        for (int i = 0; i < 100 && !deleted; ++i, Sleep(100)) deleted = obDeleteDirectory(Folder, true);
        EXPECT_TRUE(deleted) << "the test folder stays behind";
        // SUCCEEDED also covers S_FALSE, returned when COM was already set up on this thread, and
        // that case needs a matching CoUninitialize too.
        if (SUCCEEDED(FCom)) CoUninitialize();
    }
    // Creates an empty file in the test folder. The handle lives only for this call, and the path
    // is returned even when creation failed, so the failure is reported but the test goes on.
    std::wstring MakeFile(const std::wstring &name) {
        std::wstring path = Folder + name;
        const TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        EXPECT_TRUE(file) << "cannot create the test file";
        return path;
    }
    // Creates a folder under the test folder and returns its path without a trailing backslash.
    std::wstring MakeDir(const std::wstring &name) {
        std::wstring path = Folder + name;
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        return path;
    }

    std::wstring Folder; // with trailing backslash

private:
    // E_FAIL until SetUp stores the real result of CoInitializeEx.
    HRESULT FCom = E_FAIL;
};

// ---- Opening --------------------------------------------------------------------------------

// Records what would have been opened instead of opening it.
std::vector<std::pair<std::wstring, std::wstring>> gOpened;
// The answer RecordOpen gives back, so a test can make the shell appear to refuse.
bool gOpenResult = true;
// Stands in for the real shell call: it keeps the file and the parameters in call order.
bool RecordOpen(const std::wstring &file, const std::wstring &params) {
    gOpened.emplace_back(file, params);
    return gOpenResult;
}

class TShellOpenFixture : public TShellFixture {
protected:
    void SetUp() override {
        TShellFixture::SetUp();
        gOpened.clear();
        gOpenResult = true;
        // The hook setter returns the one it replaces; restoring it in TearDown keeps later tests
        // on the real shell.
        FPrevious = obSetShellExecuteFunc(&RecordOpen);
    }
    void TearDown() override {
        // The previous hook goes back before the base TearDown, so folder cleanup never runs with
        // the recorder still installed.
        obSetShellExecuteFunc(FPrevious);
        TShellFixture::TearDown();
    }
    using TCalls = std::vector<std::pair<std::wstring, std::wstring>>;

private:
    TORBShellExecuteFunc FPrevious = nullptr;
};

TEST_F(TShellOpenFixture, ExecuteSendsWebAndMailTargetsToTheBrowserUnderWine) {
    // Outside Wine the test stops here, because the expected winebrowser calls apply only there.
    ASSERT_TRUE(IsWine) << "these cases describe the Wine branch";
    struct Case {
        std::wstring target, params;
        TCalls calls;
    };
    // mailto in any letter case, https and file: go to winebrowser with the target as its
    // parameter, and the given parameters are dropped. Plain files, program paths and the unknown
    // "mail:" scheme pass through unchanged with their parameters. An empty target makes no call.
    const Case cases[] = {
        {L"mailto:someone@example.com", L"ignored", {{L"winebrowser", L"mailto:someone@example.com"}}},
        {L"MailTo:Someone@Example.com", L"", {{L"winebrowser", L"MailTo:Someone@Example.com"}}},
        {L"https://example.com/page?x=1", L"-p", {{L"winebrowser", L"https://example.com/page?x=1"}}},
        {L"file:\\\\server\\share", L"", {{L"winebrowser", L"file:\\\\server\\share"}}},
        {L"notes.txt", L"/p", {{L"notes.txt", L"/p"}}},
        {L"C:\\Program Files\\QIRO\\QIRO.exe", L"", {{L"C:\\Program Files\\QIRO\\QIRO.exe", L""}}},
        {L"mail:someone", L"", {{L"mail:someone", L""}}},
        {L"", L"x", {}},
    };
    for (const auto &c : cases) {
        gOpened.clear();
        // With gOpenResult true, the result is true for every non-empty target and false for the
        // empty one.
        EXPECT_EQ(obShellExecute(c.target, c.params), !c.target.empty());
        EXPECT_EQ(gOpened, c.calls) << std::string(c.target.begin(), c.target.end());
    }
    gOpened.clear();
    // obShellOpen reaches the hook with empty parameters.
    EXPECT_TRUE(obShellOpen(L"readme.txt"));
    EXPECT_EQ(gOpened, (TCalls{{L"readme.txt", L""}}));
}

TEST_F(TShellOpenFixture, BrowserGetsTheUrlItselfOutsideWine) {
    // A copy of the reported version with the Wine flag cleared is installed through
    // TOSVersionOverride, and the ASSERT confirms that IsWine then reads false.
    TOSVersion windows = obSystemOSVersion();
    windows.Wine = false;
    TOSVersionOverride notWine(windows);
    ASSERT_FALSE(IsWine);
    // Outside Wine a mailto target and a browser URL both go to the shell as they are, without
    // winebrowser.
    EXPECT_TRUE(obShellExecute(L"mailto:a@example.com", L""));
    EXPECT_TRUE(obShellOpenInBrowser(L"https://example.com/"));
    EXPECT_EQ(gOpened, (TCalls{{L"mailto:a@example.com", L""}, {L"https://example.com/", L""}}));
}

TEST_F(TShellOpenFixture, ExecuteReportsTheShellsAnswer) {
    // The recorder now answers false, and each call must pass that answer on.
    gOpenResult = false;
    EXPECT_FALSE(obShellExecute(L"notes.txt", L""));
    EXPECT_FALSE(obShellOpenInBrowser(L"https://example.com/"));
    // An empty URL fails without reaching the hook, which is why only two calls are recorded.
    EXPECT_FALSE(obShellOpenInBrowser(L""));
    EXPECT_EQ(gOpened.size(), 2u);
}

// Every case is expected to go to winebrowser, so this test also depends on running under Wine.
TEST_F(TShellOpenFixture, OpenLinkAddsTheSecureSchemeOnlyToBareHostNames) {
    // The folder must exist so that the existing-folder case passes through unchanged.
    const std::wstring folder = MakeDir(L"Existing");
    struct Case {
        std::wstring text, opened;
    };
    const Case cases[] = {
        {L"www.example.com", L"https://www.example.com"},
        {L"example.com/path", L"https://example.com/path"},
        {L"http://example.com", L"http://example.com"},
        {L"ftp://files.example.com/a", L"ftp://files.example.com/a"},
        {folder, folder},
        {Folder + L"Missing", L"https://" + Folder + L"Missing"},
    };
    for (const auto &c : cases) {
        gOpened.clear();
        EXPECT_TRUE(obShellOpenLink(c.text));
        EXPECT_EQ(gOpened, (TCalls{{L"winebrowser", c.opened}})) << std::string(c.text.begin(), c.text.end());
    }
}

// Uses the real shell, because this fixture installs no hook.
TEST_F(TShellFixture, ExecuteRunsAProgramThroughTheShell) {
    const std::wstring marker = Folder + L"marker.txt";
    // cmd writes the marker file in its own process; the quotes keep a folder path with spaces
    // intact.
    ASSERT_TRUE(obShellExecute(L"cmd.exe", L"/c echo done> \"" + marker + L"\""));
    // The program runs on its own, so the test polls for up to 300 × 100 ms = 30 seconds.
    for (int i = 0; i < 300 && !obFileExists(marker); ++i) Sleep(100);
    EXPECT_TRUE(obFileExists(marker));
    // A program that does not exist makes the call return false.
    EXPECT_FALSE(obShellExecute(Folder + L"NoSuchProgram.exe", L""));
}

// ---- Folders ---------------------------------------------------------------------------------

TEST(ShellFolders, SpecialFoldersEndWithABackslashAndExist) {
    wchar_t appData[MAX_PATH + 1] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH + 1), 0u);
    // The APPDATA variable plus a backslash must name the same folder that obShellGetAppData
    // reports.
    EXPECT_TRUE(obSameText(obShellGetAppData(), std::wstring(appData) + L"\\"));

    // Each special folder must be non-empty, end with a backslash and exist.
    for (const std::wstring &folder : {obShellGetAppData(), obShellGetDesktop(), obShellGetSystemDir()}) {
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.back(), L'\\');
        EXPECT_TRUE(obDirectoryExists(folder)) << std::string(folder.begin(), folder.end());
    }
    // Appending a file name straight after the system folder works only because of the trailing
    // backslash.
    EXPECT_TRUE(obFileExists(obShellGetSystemDir() + L"kernel32.dll"));
    EXPECT_TRUE(obSameText(obShellGetSpecialFolder(CSIDL_DESKTOPDIRECTORY), obShellGetDesktop()));
}

// The test passes a folder id it treats as unknown and expects the temporary folder instead of an
// empty path.
TEST(ShellFolders, UnknownSpecialFolderGivesTheTemporaryFolder) {
    EXPECT_EQ(obShellGetSpecialFolder(0x7E), obGetTempPath());
}

namespace {
UINT gAssocEvents = 0;
LONG gLastEvent = 0;
// Counts the notices posted with the message number passed to SHChangeNotifyRegister below; lParam
// carries the event id.
LRESULT CALLBACK ShellEventWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 7) {
        ++gAssocEvents;
        gLastEvent = static_cast<LONG>(lp);
        return 0;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}
} // namespace

// The shell hears of the association change: a window registered for it is told, and the
// call has delivered the notice by the time it returns.
TEST(ShellFolders, NotifyAssocChangedTellsTheShellsListeners) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ShellEventWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ORBShellEventTestWindow";
    // The result is not checked, so a class left registered by an earlier test in the same process
    // does not stop the test; only window creation is asserted.
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // A null ID list with the recursive flag set listens across the whole namespace, starting at
    // the desktop.
    SHChangeNotifyEntry entry{nullptr, TRUE};
    const ULONG registration =
        SHChangeNotifyRegister(window, SHCNRF_ShellLevel, SHCNE_ASSOCCHANGED, WM_APP + 7, 1, &entry);
    ASSERT_NE(registration, 0u);
    // The counter is reset only after registration, so only notices caused by the call under test
    // are counted.
    gAssocEvents = 0;
    obShellNotifyAssocChanged();
    ProcessMessagesUntil([] { return true; }, 0); // what waits now, nothing more
    // Exactly one notice means the call delivered it once and before ProcessMessagesUntil drained
    // the queue.
    EXPECT_EQ(gAssocEvents, 1u);
    EXPECT_EQ(gLastEvent, SHCNE_ASSOCCHANGED);
    // If an ASSERT above fails, this cleanup is skipped.
    SHChangeNotifyDeregister(registration);
    DestroyWindow(window);
}

// Writes the user's Explorer setting and puts the previous state back afterwards.
class TExplorerSettingFixture : public ::testing::Test {
protected:
    static constexpr const wchar_t *kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
    void SetUp() override {
        // RegCreateKeyExW opens the key when it already exists and creates it otherwise.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey, nullptr),
                  ERROR_SUCCESS);
        // The size is both input and output for RegQueryValueExW, so it must be set to the buffer
        // size before the query.
        FSavedSize = sizeof(FSaved);
        // The raw bytes and type are kept so that TearDown can write back exactly what was there.
        FHadValue = RegQueryValueExW(FKey, L"Hidden", nullptr, &FSavedType, FSaved, &FSavedSize) == ERROR_SUCCESS;
    }
    void TearDown() override {
        // Restores the earlier value, or deletes the test's value when there was none before.
        if (FHadValue)
            RegSetValueExW(FKey, L"Hidden", 0, FSavedType, FSaved, FSavedSize);
        else
            RegDeleteValueW(FKey, L"Hidden");
        RegCloseKey(FKey);
    }
    HKEY FKey = nullptr;

private:
    bool FHadValue = false;
    DWORD FSavedType = 0;
    BYTE FSaved[512];
    DWORD FSavedSize = 0;
};

TEST_F(TExplorerSettingFixture, ShowHiddenFilesReadsTheNumberOne) {
    // Only the number 1 means show hidden files; 2 and 0 both read as false.
    for (auto [value, expected] : {std::pair{1, true}, {2, false}, {0, false}}) {
        ASSERT_TRUE(obRegWriteInt(FKey, L"Hidden", value));
        EXPECT_EQ(obShellShowHiddenFiles(), expected) << value;
    }
    ASSERT_TRUE(obRegWriteStr(FKey, L"Hidden", L"1"));
    // A string "1" reads as false, so the value's type matters as well as its text.
    EXPECT_FALSE(obShellShowHiddenFiles()) << "only a number counts";
    RegDeleteValueW(FKey, L"Hidden");
    // A missing value also reads as false.
    EXPECT_FALSE(obShellShowHiddenFiles());
}

// ---- Shortcut files -------------------------------------------------------------------------

// Reads a shortcut's target with the shell's own link object, independently of the library.
std::wstring ReadLinkTarget(const std::wstring &linkFileName) {
    // Each failure returns "?", which never matches a real path, so a broken link makes the
    // comparisons fail visibly.
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return L"?";
    ComPtr<IPersistFile> file;
    if (FAILED(link.As(&file)) || FAILED(file->Load(linkFileName.c_str(), STGM_READ))) return L"?";
    wchar_t path[MAX_PATH + 1] = {};
    // GetPath with no flags returns the stored target path.
    if (FAILED(link->GetPath(path, MAX_PATH + 1, nullptr, 0))) return L"?";
    return path;
}

TEST_F(TShellFixture, CreatedLinkPointsAtItsTarget) {
    const std::wstring target = MakeFile(L"Player.exe");
    const std::wstring folderTarget = MakeDir(L"Music Folder");
    const std::wstring link = Folder + L"Player.lnk";

    // The link is checked both by the shell's own reader and by the library's reader, so an error
    // shared by writer and reader in the library cannot pass unnoticed.
    ASSERT_TRUE(obShellCreateLink(link, target));
    EXPECT_TRUE(obFileExists(link));
    EXPECT_TRUE(obSameText(ReadLinkTarget(link), target));
    std::wstring read;
    EXPECT_TRUE(obShellGetLinkTarget(link, read));
    EXPECT_TRUE(obSameText(read, target)) << std::string(read.begin(), read.end());

    // Writing to the same .lnk name again must replace the target, here with a folder.
    ASSERT_TRUE(obShellCreateLink(link, folderTarget)) << "an existing link is overwritten, folders count";
    EXPECT_TRUE(obShellGetLinkTarget(link, read));
    EXPECT_TRUE(obSameText(read, folderTarget));
}

TEST_F(TShellFixture, LinkFunctionsFailQuietly) {
    const std::wstring link = Folder + L"Missing.lnk";
    // A target that does not exist makes creation fail, and no link file is left behind.
    EXPECT_FALSE(obShellCreateLink(link, Folder + L"NoSuchTarget.exe"));
    EXPECT_FALSE(obFileExists(link));
    // A link in a folder that does not exist cannot be created even when the target does exist.
    EXPECT_FALSE(obShellCreateLink(Folder + L"NoSuchFolder\\A.lnk", MakeFile(L"Target.exe")));

    // The output starts as "stale" to show that a failed read clears it to empty.
    std::wstring read = L"stale";
    EXPECT_FALSE(obShellGetLinkTarget(link, read));
    EXPECT_EQ(read, L"");
    // An empty file with a .lnk name is not a valid link, and reading it fails.
    const std::wstring notALink = MakeFile(L"NotALink.lnk");
    EXPECT_FALSE(obShellGetLinkTarget(notALink, read));
}

TEST_F(TShellFixture, LinkTargetIsReadBehindPathsBeyondTheClassicLimit) {
    const std::wstring target = MakeFile(L"Player.exe");
    const std::wstring shortLink = Folder + L"Short.lnk";
    ASSERT_TRUE(obShellCreateLink(shortLink, target));
    std::wstring deep = Folder;
    // Adds folders until the path is at least 300 characters, beyond the classic 260-character
    // limit. Each level adds "LongFolderName" and its number, so about eighteen characters per
    // level.
    for (int i = 0; deep.size() < 300; ++i) {
        deep += L"LongFolderName" + std::to_wstring(i) + L"\\";
        // The "\\?\" prefix lets CreateDirectoryW and MoveFileW accept paths beyond the classic
        // limit.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    const std::wstring longLink = deep + L"Player.lnk";
    // The link is created at a short path and then moved, so only reading from the deep path is
    // under test.
    ASSERT_TRUE(MoveFileW(shortLink.c_str(), (L"\\\\?\\" + longLink).c_str()));
    std::wstring read;
    EXPECT_TRUE(obShellGetLinkTarget(longLink, read));
    EXPECT_TRUE(obSameText(read, target));
}

TEST_F(TShellFixture, LinksWorkFromAThreadWithoutCOM) {
    const std::wstring target = MakeFile(L"Player.exe");
    const std::wstring link = Folder + L"Worker.lnk";
    bool created = false, read = false;
    std::wstring readTarget;
    // The worker never calls CoInitializeEx, so both library calls must set up COM for themselves.
    std::thread worker([&] {
        created = obShellCreateLink(link, target);
        read = obShellGetLinkTarget(link, readTarget);
    });
    // join comes before the results are read, since the lambda writes them by reference.
    worker.join();
    EXPECT_TRUE(created);
    EXPECT_TRUE(read);
    EXPECT_TRUE(obSameText(readTarget, target));
}

// Run only by the script that checks the shortcut with a reader from outside Wine (with
// --gtest_also_run_disabled_tests), which names the link and its target.
TEST_F(TShellFixture, DISABLED_LinkForOutsideReader) {
    wchar_t link[MAX_PATH + 1] = {}, target[MAX_PATH + 1] = {};
    // GetEnvironmentVariableW returns 0 for a variable that is not set, so both must be present.
    ASSERT_TRUE(GetEnvironmentVariableW(L"QIRO_LINK_FILE", link, MAX_PATH + 1) &&
                GetEnvironmentVariableW(L"QIRO_LINK_TARGET", target, MAX_PATH + 1))
        << "QIRO_LINK_FILE and QIRO_LINK_TARGET are not set";
    EXPECT_TRUE(obShellCreateLink(link, target));
}

// ---- Libraries and search folders -----------------------------------------------------------

TEST(ShellLibraries, LibraryPathsStartWithTwoColons) {
    // Only a leading "::" counts, even with nothing after it. A single colon, or colons after a
    // drive letter, do not.
    const std::pair<std::wstring, bool> cases[] = {
        {kMusicLibrary, true}, {L"::", true}, {L":\\x", false}, {L"C::", false}, {L"", false}, {L"C:\\Music\\", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(obShellIsLibraryPath(path), expected) << std::string(path.begin(), path.end());
}

TEST_F(TShellFixture, LibrariesFailWhereThePlatformHasNone) {
    std::vector<std::wstring> paths;
    auto collect = [&](const std::wstring &path) { paths.push_back(path); };
    // Enumeration fails for the sample library, fails for a plain folder, and never calls the
    // callback.
    EXPECT_FALSE(obShellEnumLibraryFolders(kMusicLibrary, collect));
    EXPECT_FALSE(obShellEnumLibraryFolders(Folder, collect)) << "a plain folder is no library";
    EXPECT_TRUE(paths.empty());
}

TEST_F(TShellFixture, ExpandPathPassesPlainPathsAndDropsUnreadableLibraries) {
    struct Case {
        std::wstring path;
        std::vector<std::wstring> expanded;
    };
    // An empty path yields nothing, and plain paths pass through exactly as given, with no
    // backslash added. A library that cannot be read yields nothing.
    const Case cases[] = {
        {L"", {}},
        {L"C:\\Music\\", {L"C:\\Music\\"}},
        {L"D:\\No\\Delimiter", {L"D:\\No\\Delimiter"}},
        {kMusicLibrary, {}},
    };
    for (const auto &c : cases) {
        std::vector<std::wstring> paths;
        obShellExpandPath(c.path, [&](const std::wstring &path) { paths.push_back(path); });
        EXPECT_EQ(paths, c.expanded) << std::string(c.path.begin(), c.path.end());
    }
}

TEST_F(TShellFixture, ShellSearchPathsListTheFoldersInPlaceOfLibraries) {
    auto paths = New<TORBShellSearchPaths>();
    paths->Add(L"C:\\Music", true);
    paths->Add(kMusicLibrary, true);
    paths->Add(L"D:\\Audio\\", false);
    // In the list, plain folders end with a backslash ("C:\Music" becomes "C:\Music\"), and the
    // library drops out because it expands to nothing here. That leaves 2 of the 3 stored entries.
    auto list = paths->CreatePathList();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->GetString(0), L"C:\\Music\\");
    EXPECT_EQ(list->GetString(1), L"D:\\Audio\\");
    EXPECT_EQ(paths->Count(), 3) << "the stored entries stay as they are";
}

// ---- Item-ID lists ---------------------------------------------------------------------------

// Builds an item-ID list from item payloads: each item is its 16-bit size and the payload.
std::vector<BYTE> MakePIDL(const std::vector<std::string> &items) {
    // Each item's size counts its own two size bytes, stored low byte first. For example, "abc"
    // becomes 05 00 'a' 'b' 'c'. Two zero bytes end the list.
    std::vector<BYTE> bytes;
    for (const auto &payload : items) {
        uint16_t size = static_cast<uint16_t>(payload.size() + 2);
        bytes.push_back(static_cast<BYTE>(size & 0xFF));
        bytes.push_back(static_cast<BYTE>(size >> 8));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
// The pointer is valid only while the vector lives and is not resized.
LPCITEMIDLIST AsPIDL(const std::vector<BYTE> &bytes) { return reinterpret_cast<LPCITEMIDLIST>(bytes.data()); }
// Copies the bytes GetPIDLSize reports, terminator included, so lists can be compared with ==.
std::vector<BYTE> BytesOf(LPCITEMIDLIST p) {
    const BYTE *b = reinterpret_cast<const BYTE *>(p);
    return std::vector<BYTE>(b, b + TPIDLHelper::GetPIDLSize(p));
}

TEST(PIDLHelper, SizesCopiesConcatenationsAndParents) {
    const auto two = MakePIDL({"abc", "defgh"});
    const auto one = MakePIDL({"xy"});
    const auto empty = MakePIDL({});
    // The item "abc" takes 5 bytes, "defgh" takes 7, and the terminator takes 2, for 14 in all.
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(AsPIDL(two)), 5u + 7u + 2u);
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(AsPIDL(empty)), 2u);
    // A null list has size 0, unlike the empty list, which is just its 2-byte terminator.
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(nullptr), 0u);

    struct Case {
        const char *what;
        LPITEMIDLIST result;
        std::vector<BYTE> expected;
    };
    // Each result is a new list, checked and then freed in the loop. A null or empty list on
    // either side of a concatenation gives a copy of the other list. The parent drops the last
    // item, so the parent of a one-item list is the empty list.
    Case cases[] = {
        {"copy", TPIDLHelper::CopyPIDL(AsPIDL(two)), two},
        {"copy of empty", TPIDLHelper::CopyPIDL(AsPIDL(empty)), empty},
        {"concat", TPIDLHelper::ConcatPIDLs(AsPIDL(two), AsPIDL(one)), MakePIDL({"abc", "defgh", "xy"})},
        {"concat empty first", TPIDLHelper::ConcatPIDLs(AsPIDL(empty), AsPIDL(one)), one},
        {"concat nil second", TPIDLHelper::ConcatPIDLs(AsPIDL(one), nullptr), one},
        {"concat nil first", TPIDLHelper::ConcatPIDLs(nullptr, AsPIDL(two)), two},
        {"parent of two", TPIDLHelper::GetParentPIDL(AsPIDL(two)), MakePIDL({"abc"})},
        {"parent of one", TPIDLHelper::GetParentPIDL(AsPIDL(one)), empty},
    };
    for (auto &c : cases) {
        ASSERT_NE(c.result, nullptr) << c.what;
        EXPECT_EQ(BytesOf(c.result), c.expected) << c.what;
        TPIDLHelper::DisposePIDL(c.result);
        // DisposePIDL takes the pointer by reference and sets it to null.
        EXPECT_EQ(c.result, nullptr);
    }
    EXPECT_EQ(TPIDLHelper::CopyPIDL(nullptr), nullptr);
    // A null list has no parent, and neither does the empty list, because it has no item to drop.
    EXPECT_EQ(TPIDLHelper::GetParentPIDL(nullptr), nullptr);
    EXPECT_EQ(TPIDLHelper::GetParentPIDL(AsPIDL(empty)), nullptr);
}

// A shell folder that answers display-name requests the way a namespace extension may: as a
// wide string, as ANSI text in place, or as ANSI text at an offset inside the item.
class TNameFolder : public IShellFolder {
public:
    // Fields set by each case to choose which STRRET form GetDisplayNameOf returns; a failing
    // Answer is returned before anything is filled in.
    UINT Type = STRRET_WSTR;
    std::wstring WideName;
    std::string AnsiName;
    UINT Offset = 0;
    HRESULT Answer = S_OK;

    // Only this method does real work; every other member is a stub.
    HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD, SHGDNF, STRRET *name) override {
        if (FAILED(Answer)) return Answer;
        name->uType = Type;
        if (Type == STRRET_WSTR) {
            auto bytes = (WideName.size() + 1) * sizeof(wchar_t);
            // The wide form must be allocated with CoTaskMemAlloc, because the receiver frees it
            // with CoTaskMemFree.
            name->pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
            memcpy(name->pOleStr, WideName.c_str(), bytes);
        } else if (Type == STRRET_CSTR) {
            // The ANSI text is cut to fit the fixed cStr buffer and always ends with a terminator.
            strncpy(name->cStr, AnsiName.c_str(), sizeof(name->cStr) - 1);
            name->cStr[sizeof(name->cStr) - 1] = 0;
        } else {
            // In the offset form the name is ANSI text found at that byte offset inside the item
            // ID.
            name->uOffset = Offset;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **obj) override {
        *obj = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the object lives on the stack and is never freed through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, IBindCtx *, LPWSTR, ULONG *, PIDLIST_RELATIVE *,
                                               ULONG *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(HWND, SHCONTF, IEnumIDList **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE, IBindCtx *, REFIID, void **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE, IBindCtx *, REFIID, void **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM, PCUIDLIST_RELATIVE, PCUIDLIST_RELATIVE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateViewObject(HWND, REFIID, void **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT, PCUITEMID_CHILD_ARRAY, SFGAOF *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT, PCUITEMID_CHILD_ARRAY, REFIID, UINT *, void **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD *) override {
        return E_NOTIMPL;
    }
};

TEST(PIDLHelper, DisplayNamesOfEveryFormAndWithoutNumberMarks) {
    // The item holds two leading bytes, "Item Name" and a terminator, 12 bytes in all. The length
    // argument keeps the embedded terminator. Offset 4 skips the 2 size bytes and the 2 leading
    // bytes.
    const auto item = MakePIDL({std::string("\x01\x02Item Name\0", 12)});
    struct Case {
        UINT type;
        std::wstring wide;
        std::string ansi;
        UINT offset;
        std::wstring expected;
    };
    // A "?" is stripped only when the name starts with "?" and holds nothing but digits and "?",
    // so "?1?2?" becomes "12". Names like "?a1", "a?1" and a lone "?" stay as they are. The ANSI
    // form follows the same rule.
    const Case cases[] = {
        {STRRET_WSTR, L"?12", "", 0, L"12"},
        {STRRET_WSTR, L"?1?2?", "", 0, L"12"},
        {STRRET_WSTR, L"?a1", "", 0, L"?a1"},
        {STRRET_WSTR, L"?", "", 0, L"?"},
        {STRRET_WSTR, L"a?1", "", 0, L"a?1"},
        {STRRET_WSTR, L"Documents", "", 0, L"Documents"},
        {STRRET_CSTR, L"", "Plain ANSI", 0, L"Plain ANSI"},
        {STRRET_CSTR, L"", "?7", 0, L"7"},
        {STRRET_OFFSET, L"", "", 4, L"Item Name"},
    };
    for (const auto &c : cases) {
        TNameFolder folder;
        folder.Type = c.type;
        folder.WideName = c.wide;
        folder.AnsiName = c.ansi;
        folder.Offset = c.offset;
        std::wstring name = L"stale";
        EXPECT_TRUE(TPIDLHelper::GetDisplayName(&folder, AsPIDL(item), SHGDN_NORMAL, name));
        EXPECT_EQ(name, c.expected) << std::string(c.expected.begin(), c.expected.end());
    }
    TNameFolder failing;
    failing.Answer = E_FAIL;
    std::wstring name = L"stale";
    // On failure the result is false and the name is cleared; a null folder also fails.
    EXPECT_FALSE(TPIDLHelper::GetDisplayName(&failing, AsPIDL(item), SHGDN_NORMAL, name));
    EXPECT_EQ(name, L"");
    EXPECT_FALSE(TPIDLHelper::GetDisplayName(nullptr, AsPIDL(item), SHGDN_NORMAL, name));
}

// ---- The shell namespace ------------------------------------------------------------------

// Whether two absolute IDs name the same item, as the desktop sees it.
bool SameItem(LPCITEMIDLIST a, LPCITEMIDLIST b) {
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(&desktop))) return false;
    // CompareIDs packs the ordering into the code part of the HRESULT, so a code of 0 means the
    // same item.
    return HRESULT_CODE(desktop->CompareIDs(0, a, b)) == 0;
}

class TShellNamespaceFixture : public TShellFixture {
protected:
    // Builds Tree with the folders Alpha, beta, beta\Inner and the hidden Secret, plus file.txt,
    // which should never show up as a child folder.
    void SetUp() override {
        TShellFixture::SetUp();
        Tree = MakeDir(L"Tree");
        MakeDir(L"Tree\\Alpha");
        MakeDir(L"Tree\\beta");
        MakeDir(L"Tree\\beta\\Inner");
        MakeFile(L"Tree\\file.txt");
        SetFileAttributesW(MakeDir(L"Tree\\Secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
        FTreeID = TPIDLHelper::GetPIDLFromPath(nullptr, Tree);
        ASSERT_NE(FTreeID, nullptr);
        TreeFolder = TORBShellFolder::CreateFromID(FTreeID);
    }
    void TearDown() override {
        // The folder object goes before the ID list it was built from is freed.
        TreeFolder.reset();
        TPIDLHelper::DisposePIDL(FTreeID);
        TShellFixture::TearDown();
    }
    // The children of folder, each as a child object, sorted by name.
    std::vector<TOwned<TORBShellFolder>> Children(TORBShellFolder *folder, bool showHidden) {
        std::vector<TOwned<TORBShellFolder>> children;
        folder->EnumChildren(nullptr, showHidden,
                             [&](LPCITEMIDLIST id) { children.push_back(TORBShellFolder::CreateChild(folder, id)); });
        // The sort compares by code unit, so upper case comes before lower case: "Alpha",
        // "Secret", "beta".
        std::sort(children.begin(), children.end(),
                  [](const auto &a, const auto &b) { return a->GetDisplayName() < b->GetDisplayName(); });
        return children;
    }
    std::vector<std::wstring> Names(const std::vector<TOwned<TORBShellFolder>> &folders) {
        std::vector<std::wstring> names;
        for (const auto &f : folders) names.push_back(f->GetDisplayName());
        return names;
    }

    std::wstring Tree; // without trailing backslash
    TOwned<TORBShellFolder> TreeFolder;

private:
    LPITEMIDLIST FTreeID = nullptr;
};

TEST_F(TShellNamespaceFixture, FolderFromAPathKnowsItsPathAndKind) {
    // A folder made from an ID has no parent; only CreateChild gives one.
    EXPECT_EQ(TreeFolder->Parent(), nullptr);
    EXPECT_TRUE(SameItem(TreeFolder->AbsoluteID(), TreeFolder->ID()));
    // The two lists name the same item but must be separate allocations.
    EXPECT_NE(TreeFolder->AbsoluteID(), TreeFolder->ID()) << "each list is a copy of its own";
    EXPECT_TRUE(obSameText(TreeFolder->GetPath(), Tree));
    EXPECT_TRUE(obSameText(TreeFolder->GetParsingName(), Tree));
    EXPECT_TRUE(TreeFolder->IsFileSystemFolder());
    EXPECT_TRUE(TreeFolder->HasSubFolders());
    EXPECT_NE(TreeFolder->GetAttributes() & SFGAO_FILESYSTEM, 0u);
    EXPECT_NE(TreeFolder->ShellFolder(), nullptr);
    EXPECT_FALSE(TreeFolder->HasLibraryFolders());
}

// The drives are the first nodes a folder tree must be able to open: the shell reports the
// has-sub-folders bit only when it is asked for it.
TEST_F(TShellFixture, DrivesOfThisPCReportSubFolders) {
    LPITEMIDLIST drivesID = nullptr;
    // The returned list is freed right after CreateFromID returns, so the folder object must not
    // depend on it.
    ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drivesID)));
    auto drives = TORBShellFolder::CreateFromID(drivesID);
    TPIDLHelper::DisposePIDL(drivesID);
    EXPECT_TRUE(drives->HasSubFolders());
    int32_t systemDrives = 0;
    drives->EnumChildren(nullptr, false, [&](LPCITEMIDLIST id) {
        auto drive = TORBShellFolder::CreateChild(drives.get(), id);
        if (!obSameText(drive->GetPath(), L"C:\\")) return;
        ++systemDrives;
        EXPECT_NE(drive->GetAttributes() & SFGAO_HASSUBFOLDER, 0u);
        EXPECT_NE(drive->GetAttributes() & SFGAO_FILESYSTEM, 0u) << "the other bits are still asked";
        EXPECT_TRUE(drive->HasSubFolders());
        EXPECT_TRUE(drive->IsFileSystemFolder());
    });
    EXPECT_EQ(systemDrives, 1) << "This PC lists drive C:";
    // The has-sub-folders bit must also be reported for a folder parsed from a path, not only for
    // one found by enumeration.
    LPITEMIDLIST fromPath = TPIDLHelper::GetPIDLFromPath(nullptr, L"C:\\");
    auto parsed = TORBShellFolder::CreateFromID(fromPath);
    TPIDLHelper::DisposePIDL(fromPath);
    EXPECT_NE(parsed->GetAttributes() & SFGAO_HASSUBFOLDER, 0u);
}

TEST_F(TShellNamespaceFixture, EnumChildrenListsSubFoldersAndHiddenOnesOnRequest) {
    // file.txt is absent because only folders are listed, and Secret appears only when hidden
    // items are asked for.
    EXPECT_EQ(Names(Children(TreeFolder.get(), false)), (std::vector<std::wstring>{L"Alpha", L"beta"}));
    EXPECT_EQ(Names(Children(TreeFolder.get(), true)), (std::vector<std::wstring>{L"Alpha", L"Secret", L"beta"}));
}

TEST_F(TShellNamespaceFixture, ChildrenAreBoundThroughTheirParent) {
    auto children = Children(TreeFolder.get(), false);
    ASSERT_EQ(children.size(), 2u);
    // Index 1 is beta, because "Alpha" sorts first.
    auto &beta = children[1];
    EXPECT_EQ(beta->Parent(), TreeFolder.get());
    // The parent's 2-byte terminator is replaced by the child's items, so the absolute size is the
    // parent size plus the child size minus 2.
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(beta->AbsoluteID()),
              TPIDLHelper::GetPIDLSize(TreeFolder->AbsoluteID()) + TPIDLHelper::GetPIDLSize(beta->ID()) - 2);
    EXPECT_TRUE(obSameText(beta->GetPath(), Tree + L"\\beta"));
    LPITEMIDLIST fromPath = TPIDLHelper::GetPIDLFromPath(nullptr, Tree + L"\\beta");
    // The ID built through the parent must name the same item as the ID parsed from the path.
    EXPECT_TRUE(SameItem(beta->AbsoluteID(), fromPath));
    TPIDLHelper::DisposePIDL(fromPath);

    // The child's own folder lists its children in turn.
    auto inner = Children(beta.get(), false);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_TRUE(obSameText(inner[0]->GetPath(), Tree + L"\\beta\\Inner"));

    // Dropping beta's last item must give the tree folder back.
    LPITEMIDLIST parent = TPIDLHelper::GetParentPIDL(beta->AbsoluteID());
    EXPECT_TRUE(SameItem(parent, TreeFolder->AbsoluteID()));
    TPIDLHelper::DisposePIDL(parent);
}

TEST_F(TShellNamespaceFixture, CompareIDsOrdersItemsOfTheFolder) {
    auto children = Children(TreeFolder.get(), false);
    ASSERT_EQ(children.size(), 2u);
    LPCITEMIDLIST alpha = children[0]->ID(), beta = children[1]->ID();
    // The order is negative, positive or zero, like a string comparison, and Alpha comes before
    // beta.
    EXPECT_LT(TreeFolder->CompareIDs(alpha, beta), 0);
    EXPECT_GT(TreeFolder->CompareIDs(beta, alpha), 0);
    EXPECT_EQ(TreeFolder->CompareIDs(alpha, alpha), 0);
}

TEST_F(TShellNamespaceFixture, UIObjectOfAnItemComesFromItsParent) {
    auto children = Children(TreeFolder.get(), false);
    ASSERT_FALSE(children.empty());
    Microsoft::WRL::ComPtr<IContextMenu> menu;
    // The context menu for an item is requested through its parent, which binds it.
    ASSERT_TRUE(children[0]->GetUIObjectOf(nullptr, IID_IContextMenu, reinterpret_cast<void **>(menu.GetAddressOf())));
    ASSERT_NE(menu.Get(), nullptr);
}

TEST_F(TShellNamespaceFixture, PathsThatDoNotParseGiveNoID) {
    // A folder that does not exist gives a null list rather than an error value.
    EXPECT_EQ(TPIDLHelper::GetPIDLFromPath(nullptr, Folder + L"NoSuchFolder"), nullptr);
    // A trailing backslash still parses to the same item as the bare path.
    LPITEMIDLIST withDelimiter = TPIDLHelper::GetPIDLFromPath(nullptr, Tree + L"\\");
    EXPECT_TRUE(SameItem(withDelimiter, TreeFolder->AbsoluteID()));
    TPIDLHelper::DisposePIDL(withDelimiter);
}

TEST_F(TShellFixture, RootIsTheDesktopMadeOnce) {
    TORBShellFolder *root = TORBShellFolder::Root();
    ASSERT_NE(root, nullptr);
    // Root returns the same object on every call, and the test never frees it.
    EXPECT_EQ(TORBShellFolder::Root(), root);
    EXPECT_EQ(root->Parent(), nullptr);
    // The desktop's ID holds only the 2-byte terminator.
    EXPECT_EQ(TPIDLHelper::GetPIDLSize(root->ID()), 2u) << "the desktop's ID is the empty list";
    EXPECT_NE(root->ShellFolder(), nullptr);

    // Create makes a separate desktop object that the caller owns, with the same parsing name as
    // Root.
    auto desktop = TORBShellFolder::Create();
    EXPECT_NE(desktop.get(), root);
    EXPECT_EQ(desktop->GetParsingName(), root->GetParsingName());
    EXPECT_FALSE(root->GetDisplayName().empty());
}
} // namespace
