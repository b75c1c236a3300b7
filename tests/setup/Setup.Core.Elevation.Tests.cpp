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
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using test_files::TTempFolder;

namespace {
const wchar_t kChildHelper[] = L"setup_spawn_child.exe";
const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

std::wstring ChildHelper() { return obGetModulePath() + kChildHelper; }

// What the shell was asked to open, instead of opening it.
std::vector<std::pair<std::wstring, std::wstring>> gShellCalls;

bool RecordShellExecute(const std::wstring &file, const std::wstring &params) {
    gShellCalls.emplace_back(file, params);
    return true;
}

class TShellRecorder {
public:
    TShellRecorder() : FPrevious(obSetShellExecuteFunc(&RecordShellExecute)) { gShellCalls.clear(); }
    ~TShellRecorder() { obSetShellExecuteFunc(FPrevious); }
    TShellRecorder(const TShellRecorder &) = delete;
    TShellRecorder &operator=(const TShellRecorder &) = delete;

private:
    TORBShellExecuteFunc FPrevious;
};

// The spawn service is process-wide: every test leaves it as it found it.
struct TSpawnServiceReset {
    TSpawnServiceReset() { TSetupSpawnService::Finalize(); }
    ~TSpawnServiceReset() { TSetupSpawnService::Finalize(); }
};

LRESULT SendCopyData(HWND wnd, ULONG_PTR tag, const void *data, DWORD size) {
    COPYDATASTRUCT record{};
    record.dwData = tag;
    record.cbData = size;
    record.lpData = const_cast<void *>(data);
    return SendMessageW(wnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

// Polls for a file that another process writes; false after timeoutMs.
bool WaitForFile(const std::wstring &fileName, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (test_files::Exists(fileName) && !test_files::ReadBytes(fileName).empty()) return true;
        Sleep(50);
    }
    return false;
}

// The UTF-16 text a helper program wrote (after its byte-order mark).
std::wstring ReadHelperText(const std::wstring &fileName) {
    const std::vector<uint8_t> bytes = test_files::ReadBytes(fileName);
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

bool CopyHelperTo(const std::wstring &target) {
    test_files::MakeFolder(obExtractFilePath(target));
    return CopyFileW(ChildHelper().c_str(), target.c_str(), FALSE) != FALSE;
}

// The files scheduled for deletion at the next reboot, as the system notes them.
std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    DWORD size = 0;
    if (RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer.data()), &size);
        // Pairs of source and target; an empty target means deletion.
        std::vector<std::wstring> strings;
        for (const wchar_t *p = buffer.data(); p < buffer.data() + size / sizeof(wchar_t); p += wcslen(p) + 1)
            strings.emplace_back(p);
        for (size_t i = 0; i + 1 < strings.size(); i += 2)
            if (strings[i + 1].empty()) entries.push_back(strings[i]);
    }
    RegCloseKey(key);
    return entries;
}

bool IsPendingDeletion(const std::wstring &fileName) {
    for (const std::wstring &entry : PendingDeletions())
        if (obEndsWith(entry, fileName, true)) return true;
    return false;
}
} // namespace

// ---- Spawn service -----------------------------------------------------------------------

TEST(TSetupSpawnService, InitializeTwiceRaises) {
    TSpawnServiceReset reset;
    TSetupSpawnService::Initialize(reinterpret_cast<HWND>(static_cast<intptr_t>(4242)));
    EXPECT_EQ(TSetupSpawnService::Handle(), reinterpret_cast<HWND>(static_cast<intptr_t>(4242)));
    EXPECT_FALSE(TSetupSpawnService::OwnsWindow());
    EXPECT_EQ(TSetupSpawnService::MessageId(), RegisterWindowMessageW(L"SpawnToken"));
    try {
        TSetupSpawnService::Initialize(nullptr);
        FAIL() << "no exception";
    } catch (const Exception &e) { EXPECT_EQ(e.Message(), L"SpawnService is already initialized"); }
}

TEST(TSetupSpawnService, OwnWindowOpensTheCommandsOfSpawnRequests) {
    TSpawnServiceReset reset;
    TShellRecorder shell;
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
    const Case cases[] = {
        {"Windows 10, own window", {10, 0, 19045, true}, true, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"Windows 10, no service", {10, 0, 19045, true}, false, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"Vista", {6, 0, 6002, true}, false, {L"Explorer.exe", L"\"" + command + L"\""}},
        {"XP opens it directly", {5, 1, 2600, true}, true, {command, L""}},
    };
    for (const Case &c : cases) {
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
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"/SPAWN=\"" + spawned + L"\""));
    EXPECT_TRUE(TSetupSpawnService::OwnsWindow());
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
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"\"/ERROR=" + text + L"\"", &exitCode, &errorText));
    EXPECT_EQ(exitCode, 5u) << "the parent did not take the text";
    EXPECT_EQ(errorText, text);
    // A child that has nothing to say leaves it empty; a child that cannot reach a parent
    // is told so.
    TSetupSpawnService::Finalize();
    EXPECT_TRUE(RunElevatedProgram(ChildHelper(), L"", &exitCode, &errorText));
    EXPECT_EQ(errorText, L"");
    EXPECT_FALSE(TSetupSpawnService::SendErrorText(L"nobody listens"));
}

TEST(RunElevated, RaisesForAProgramThatCannotStart) {
    TSpawnServiceReset reset;
    TTempFolder folder;
    EXPECT_THROW(RunElevatedProgram(folder / L"missing.exe", L""), EOSError);
}

// ---- Files -------------------------------------------------------------------------------

TEST(CopyFileOrFail, NamesBothFilesInTheError) {
    TTempFolder folder;
    const std::wstring source = folder / L"missing.bin", target = folder / L"copy.bin";
    try {
        CopyFileOrFail(source, target);
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
        EXPECT_NE(e.Message().find(source + L" -> " + target), std::wstring::npos) << WideToUtf8(e.Message());
    }
    EXPECT_FALSE(test_files::Exists(target));
}

// Whatever stands under the copy's name in the temporary folder is anybody's: a file (read-only,
// so that a copy over it would show) or a link to a file of the user's. Each copy goes into a
// new folder of its own, never over or through what is planted, and is never scheduled for the
// restart by that name: the user can write to it.
TEST(CopyToNewTempFolder, CopiesIntoANewFolderOfItsOwnNeverOverOrThroughWhatIsPlanted) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a planted link" : "a planted read-only file");
        TTempFolder source, outside;
        const std::wstring name = L"Uninstall." + obCreateGUIDString() + L".exe";
        ASSERT_TRUE(test_files::WriteBytes(source / name, test_files::Pattern(5000)));
        const std::wstring planted = obGetTempPath() + name;
        const std::wstring victim = link ? outside / L"Victim.txt" : planted;
        ASSERT_TRUE(test_files::WriteText(victim, "the user's"));
        std::unique_ptr<TTestLink> plantedLink;
        if (link) {
            plantedLink = std::make_unique<TTestLink>(planted, victim);
            ASSERT_TRUE(plantedLink->Made());
        } else {
            SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_READONLY);
        }

        TSetupGate *gate = SetupGate();
        const std::wstring copy = gate->CopyToNewTempFolder(source / name, gate->NewTempFolder());
        const std::wstring second = gate->CopyToNewTempFolder(source / name, gate->NewTempFolder());
        for (const std::wstring &made : {copy, second}) {
            EXPECT_NE(made, planted);
            EXPECT_TRUE(obStartsWith(made, obGetTempPath(), true)) << WideToUtf8(made);
            EXPECT_EQ(obExtractFileName(made), name);
            EXPECT_EQ(test_files::ReadBytes(made), test_files::Pattern(5000));
            EXPECT_FALSE(IsPendingDeletion(made)) << WideToUtf8(made);
        }
        EXPECT_NE(obExtractFilePath(second), obExtractFilePath(copy));
        EXPECT_EQ(test_files::ReadText(victim), "the user's");
        for (const std::wstring &made : {copy, second}) EXPECT_TRUE(gate->RemoveTree(obExtractFilePath(made)));
        plantedLink.reset();
        SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(planted.c_str());
    }
}

TEST(SetupDeleteFile, DeletesOrMovesTheFileAway) {
    TTempFolder folder;
    // Missing: nothing happens, and it is not there.
    EXPECT_TRUE(SetupDeleteFile(folder / L"missing.txt"));

    const std::wstring readOnly = folder / L"read-only.txt";
    ASSERT_TRUE(test_files::WriteText(readOnly, "x"));
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetupDeleteFile(readOnly));
    EXPECT_FALSE(test_files::Exists(readOnly));

    // A program that is loaded cannot be deleted, but it can be moved.
    const std::wstring inUse = folder / L"in use.exe";
    ASSERT_TRUE(CopyHelperTo(inUse));
    HMODULE module = LoadLibraryExW(inUse.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(DeleteFileW(inUse.c_str())) << "the platform deletes loaded programs";
    const std::vector<std::wstring> before = PendingDeletions();
    EXPECT_TRUE(SetupDeleteFile(inUse));
    EXPECT_FALSE(test_files::Exists(inUse));
    const std::vector<std::wstring> after = PendingDeletions();
    // The file, then the folder that holds it: a folder of the run's own at the root of the
    // file's volume (renamed there, never copied), which only administrators can write.
    ASSERT_GE(after.size(), before.size() + 2);
    const std::wstring &entry = after[before.size()];
    const std::wstring moved = entry.substr(entry.find(L':') - 1);
    const std::wstring root = inUse.substr(0, 3);
    EXPECT_TRUE(obStartsWith(moved, root + L"QIRO Setup {", true)) << WideToUtf8(moved);
    EXPECT_FALSE(obStartsWith(moved, obGetTempPath(), true)) << WideToUtf8(moved);
    EXPECT_TRUE(test_files::Exists(moved));
    const std::wstring &folderEntry = after[before.size() + 1];
    EXPECT_TRUE(obSameText(obIncludeTrailingPathDelimiter(folderEntry.substr(folderEntry.find(L':') - 1)),
                           obExtractFilePath(moved)))
        << WideToUtf8(folderEntry);
    FreeLibrary(module);
    DeleteFileW(moved.c_str());
    RemoveDirectoryW(obExtractFilePath(moved).c_str());
}

// A file that another program holds open with delete sharing (a viewer, a virus scanner) is
// gone from its name at once: a new file made there right after (the install that follows an
// uninstall) is not refused, and what the other program reads stays its own.
TEST(SetupDeleteFile, FreesTheNameAtOnceWhileAnotherProgramHoldsTheFile) {
    TTempFolder folder;
    const std::wstring file = folder / L"QIRO.exe";
    ASSERT_TRUE(test_files::WriteText(file, "old"));
    const TFileHandle holder(CreateFileW(file.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    ASSERT_TRUE(holder);

    EXPECT_TRUE(SetupDeleteFile(file));
    const TFileHandle made(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_TRUE(made) << "the name is still taken: error " << GetLastError();
    char read[4] = {};
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(holder.Get(), read, 3, &count, nullptr));
    EXPECT_EQ(std::string(read, count), "old");
}

// The running program and its ".dat" companion go to a new folder of their own in the
// temporary folder, made current; the copy is to be started with the program's folder, and that
// folder survives the quoting.
TEST(SetupCopyUninstallerToTemp, CopiesIntoAFolderOfItsOwnAndGivesThePath) {
    const std::wstring exe = obGetModuleFileName();
    const std::wstring data = obChangeFileExt(exe, L".dat");
    ASSERT_TRUE(test_files::WriteBytes(data, test_files::Pattern(1234)));
    const std::wstring before = obGetCurrentDir();
    std::wstring params, folder;
    const std::wstring tempExe = SetupCopyUninstallerToTemp(params, folder);
    const std::wstring current = obGetCurrentDir();
    obSetCurrentDir(before);
    const std::wstring tempData = current + obExtractFileName(data);
    EXPECT_TRUE(obSameText(obIncludeTrailingPathDelimiter(folder), current));
    EXPECT_TRUE(obStartsWith(current, obGetTempPath(), true) && !obSameText(current, obGetTempPath()));
    EXPECT_EQ(tempExe, current + obExtractFileName(exe));
    EXPECT_EQ(test_files::ReadBytes(tempData), test_files::Pattern(1234));
    EXPECT_EQ(test_files::ReadBytes(tempExe).size(), test_files::ReadBytes(exe).size());
    // Never scheduled for the restart by a name in the temporary folder, which the user can
    // write to: the folder goes once the copy has ended.
    EXPECT_FALSE(IsPendingDeletion(tempExe));
    EXPECT_FALSE(IsPendingDeletion(tempData));
    EXPECT_EQ(params, L"/PATH=\"" + obGetModulePath() + L"\" " + TORBCommandLineProcessor::GetCommandLineParams());
    std::wstring path;
    EXPECT_TRUE(TORBCommandLineProcessor::GetSwitch(params, L"PATH", path));
    EXPECT_EQ(path, obGetModulePath());
    // Held until it goes: the user who owns the temporary folder cannot rename it away and put
    // a program of theirs under the copy's name for the elevated uninstaller to start.
    const std::wstring away = obExcludeTrailingPathDelimiter(current) + L" away";
    EXPECT_FALSE(MoveFileW(obExcludeTrailingPathDelimiter(current).c_str(), away.c_str()));
    if (test_files::Exists(away)) MoveFileW(away.c_str(), obExcludeTrailingPathDelimiter(current).c_str());
    EXPECT_TRUE(SetupGate()->RemoveTree(folder));
    EXPECT_FALSE(test_files::Exists(current));
    DeleteFileW(data.c_str());
}

// The temporary folder missing (or full): the words name it and say that nothing was changed,
// and nothing of the copy stays. Before, the bare "System Error. Code: 3." said neither.
TEST(SetupCopyUninstallerToTemp, ATemporaryFolderItCannotCopyIntoIsNamedAndNothingChanges) {
    const std::wstring exe = obGetModuleFileName();
    const std::wstring data = obChangeFileExt(exe, L".dat");
    ASSERT_TRUE(test_files::WriteBytes(data, test_files::Pattern(100)));
    TTempFolder parent;
    const std::wstring missing = parent / L"Missing";
    struct TVariable {
        const wchar_t *Name;
        std::wstring Was;
    };
    std::vector<TVariable> variables{{L"TMP", {}}, {L"TEMP", {}}};
    const std::wstring before = obGetCurrentDir();
    // Back however the test ends: the tests after it use the temporary folder.
    auto restore = obScopeExit([&] {
        for (const TVariable &variable : variables)
            SetEnvironmentVariableW(variable.Name, variable.Was.empty() ? nullptr : variable.Was.c_str());
        obSetCurrentDir(before);
    });
    for (TVariable &variable : variables) {
        std::vector<wchar_t> value(32768);
        value.resize(GetEnvironmentVariableW(variable.Name, value.data(), static_cast<DWORD>(value.size())));
        variable.Was.assign(value.begin(), value.end());
        SetEnvironmentVariableW(variable.Name, missing.c_str());
    }
    std::wstring message;
    try {
        std::wstring params, folder;
        SetupCopyUninstallerToTemp(params, folder);
    } catch (const Exception &e) { message = e.Message(); }
    restore.Reset();
    EXPECT_NE(message.find(L"\"" + missing + L"\""), std::wstring::npos) << WideToUtf8(message);
    EXPECT_NE(message.find(L"Nothing was changed."), std::wstring::npos) << WideToUtf8(message);
    EXPECT_FALSE(test_files::Exists(missing));
    DeleteFileW(data.c_str());
}

TEST(IsUninstaller, TellsByTheProgramsFileName) {
    TTempFolder folder;
    struct Case {
        std::wstring Name;
        DWORD ExitCode;
    };
    const Case cases[] = {{L"Uninstall.exe", 1}, {L"UNINSTALL.EXE", 1}, {L"Uninstall2.exe", 0}, {L"Setup.exe", 0}};
    for (const Case &c : cases) {
        TTempFolder place;
        const std::wstring program = place / c.Name;
        ASSERT_TRUE(CopyHelperTo(program));
        uint32_t exitCode = 99;
        ASSERT_TRUE(TORBProcess::Execute(L"\"" + program + L"\" /ISUNINSTALLER", TORBProcess::Wait, nullptr, nullptr,
                                         exitCode));
        EXPECT_EQ(exitCode, c.ExitCode) << WideToUtf8(c.Name);
    }
    EXPECT_FALSE(IsUninstaller());
}

// "C:\...\Program Files\child.exe" must never start "C:\...\Program.exe".
TEST(SetupRunAndWait, QuotesTheProgramPath) {
    TTempFolder folder;
    const std::wstring decoy = folder / L"Program.exe";
    const std::wstring program = folder / L"Program Files\\child.exe";
    ASSERT_TRUE(CopyHelperTo(decoy));
    ASSERT_TRUE(CopyHelperTo(program));
    SetupRunAndWait(program, L"/A=1 /B");
    EXPECT_TRUE(test_files::Exists(program + L".ran"));
    EXPECT_FALSE(test_files::Exists(decoy + L".ran"));
    const std::wstring text = ReadHelperText(program + L".ran");
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"/A=1 /B");
}

TEST(SetupRunAndWait, WaitsForTheProgram) {
    TTempFolder folder;
    const std::wstring program = folder / L"child.exe";
    ASSERT_TRUE(CopyHelperTo(program));
    SetupRunAndWait(L"\"" + program + L"\" /X");
    EXPECT_TRUE(test_files::Exists(program + L".ran")); // no polling: Run returned after the end
}

TEST(QuoteCommandPath, QuotesOnce) {
    EXPECT_EQ(QuoteCommandPath(L"C:\\Program Files\\a.exe"), L"\"C:\\Program Files\\a.exe\"");
    EXPECT_EQ(QuoteCommandPath(L"\"C:\\a b\\a.exe\""), L"\"C:\\a b\\a.exe\"");
    EXPECT_EQ(QuoteCommandPath(L""), L"\"\"");
}

TEST(SetupListFiles, ListsFilesBeforeSubFoldersAndLeavesOutThePrefix) {
    TTempFolder folder;
    const std::wstring root = folder.Path();
    for (const wchar_t *name : {L"z.txt", L"a\\b.txt", L"a\\c\\d.bin", L"Skip\\e.txt", L"Skipped.txt"}) {
        test_files::MakeFolder(obExtractFilePath(root + name));
        ASSERT_TRUE(test_files::WriteText(root + name, "x"));
    }
    struct Case {
        std::wstring Exclude;
        std::vector<std::wstring> Files;
    };
    const Case cases[] = {
        {L"", {L"Skipped.txt", L"z.txt", L"a\\b.txt", L"a\\c\\d.bin", L"Skip\\e.txt"}},
        {root + L"SKIP\\", {L"Skipped.txt", L"z.txt", L"a\\b.txt", L"a\\c\\d.bin"}},
        {root + L"skip", {L"z.txt", L"a\\b.txt", L"a\\c\\d.bin"}},
    };
    for (const Case &c : cases) {
        auto list = New<TORBStringList>();
        SetupListFiles(root, c.Exclude, list.get());
        std::vector<std::wstring> found;
        for (int32_t i = 0; i < list->Count(); ++i) found.push_back(list->GetString(i).substr(root.size()));
        // Within one folder the order is the platform's; across folders it is fixed.
        auto position = [&found](const std::wstring &name) {
            return std::find(found.begin(), found.end(), name) - found.begin();
        };
        EXPECT_EQ(found.size(), c.Files.size()) << WideToUtf8(c.Exclude);
        for (const std::wstring &name : c.Files)
            EXPECT_LT(position(name), static_cast<ptrdiff_t>(found.size())) << WideToUtf8(name);
        EXPECT_LT(position(L"z.txt"), position(L"a\\b.txt"));
        EXPECT_LT(position(L"a\\b.txt"), position(L"a\\c\\d.bin"));
    }
}

// CoUninitialize is an entry point without arguments whose effect a fresh thread can see:
// after it, initialising COM again is a first initialisation (S_OK), not a nested one.
TEST(TSetupActiveX, CallsTheExportedEntryPoint) {
    struct Case {
        std::wstring Library;
        const char *Entry;
        HRESULT SecondInit;
    };
    const Case cases[] = {
        {L"ole32.dll", "CoUninitialize", S_OK},
        {L"ole32.dll", "NoSuchEntryPoint", S_FALSE},
        {L"C:\\missing\\library.dll", "CoUninitialize", S_FALSE},
    };
    for (const Case &c : cases) {
        HRESULT first = E_FAIL, second = E_FAIL;
        std::thread worker([&] {
            first = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            TSetupActiveX::CallLibraryFunction(c.Library, c.Entry);
            second = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            CoUninitialize();
            if (second == S_FALSE) CoUninitialize();
        });
        worker.join();
        EXPECT_EQ(first, S_OK);
        EXPECT_EQ(second, c.SecondInit) << c.Entry;
    }
}
