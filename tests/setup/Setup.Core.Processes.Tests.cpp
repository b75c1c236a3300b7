#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Gate.h"

#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Exceptions.h"
#include "Finally.h"
#include "SetupTestProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using setup_test_processes::CopyHelperTo;
using setup_test_processes::IsPendingDeletion;
using setup_test_processes::ReadHelperText;
using setup_test_processes::TEnvironmentSet;
using test_files::TTempFolder;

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
    const std::wstring before = obGetCurrentDir();
    std::wstring message;
    {
        // Back however the test ends: the tests after it use the temporary folder.
        const TEnvironmentSet temp({{L"TMP", missing.c_str()}, {L"TEMP", missing.c_str()}});
        auto back = obScopeExit([&] { obSetCurrentDir(before); });
        try {
            std::wstring params, folder;
            SetupCopyUninstallerToTemp(params, folder);
        } catch (const Exception &e) { message = e.Message(); }
    }
    EXPECT_NE(message.find(L"\"" + missing + L"\""), std::wstring::npos) << WideToUtf8(message);
    EXPECT_NE(message.find(L"Nothing was changed."), std::wstring::npos) << WideToUtf8(message);
    EXPECT_FALSE(test_files::Exists(missing));
    DeleteFileW(data.c_str());
}

namespace {
// The test below starts a copy of this program, which runs that test alone.
const wchar_t kRelaunchTestName[] = L"RelaunchUninstaller.ACopysFolderThatCannotGoIsNamedAfterTheCopysWords";
const char kCopysWords[] = "The copy's own words.";

// The copy of this program that RelaunchUninstaller started: "/PATH=" on its command line.
bool IsTheRelaunchedCopy() {
    return TORBCommandLineProcessor::HasSwitch(TORBCommandLineProcessor::GetCommandLineParams(), L"PATH");
}

// The folders the temporary folder holds now.
std::vector<std::wstring> TemporaryFolderNames() { return test_files::Listing(obGetTempPath()); }

// Waits until a folder that was not in the temporary folder before holds fileName, and holds
// that file open there as another program would: read, without letting it be deleted. Gives
// the folder (without a trailing backslash); empty when none came before the copy ended.
std::wstring HoldInNewTemporaryFolder(const std::vector<std::wstring> &before, const std::wstring &fileName,
                                      const std::atomic<bool> &copyEnded, std::unique_ptr<TFileLock> &hold) {
    while (!copyEnded) {
        for (const std::wstring &name : TemporaryFolderNames()) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            const std::wstring folder = obGetTempPath() + name;
            // Written by the copy: it opens once the copy has let go of it.
            auto lock = std::make_unique<TFileLock>(folder + L"\\" + fileName);
            if (!lock->Held()) continue;
            hold = std::move(lock);
            return folder;
        }
        Sleep(10);
    }
    return {};
}
} // namespace

// The copy's folder cannot go once the copy has ended (another program holds a file in it):
// the uninstaller's error text names that folder, after what the copy said itself, and the
// folder stays for the next start of Setup. Before, the folder stayed without a word.
TEST(RelaunchUninstaller, ACopysFolderThatCannotGoIsNamedAfterTheCopysWords) {
    const std::wstring dataName = obExtractFileName(obChangeFileExt(obGetModuleFileName(), L".dat"));
    if (IsTheRelaunchedCopy()) {
        // The copy: once the test holds its data, it says its own words and ends.
        const auto deadline = std::chrono::steady_clock::now() + kHangBound;
        while (TSetupGate::Movable(obGetModulePath() + dataName) && std::chrono::steady_clock::now() < deadline)
            Sleep(10);
        ASSERT_FALSE(TSetupGate::Movable(obGetModulePath() + dataName));
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), kCopysWords, static_cast<DWORD>(strlen(kCopysWords)), &written,
                  nullptr);
        return;
    }
    const std::wstring data = obGetModulePath() + dataName;
    ASSERT_TRUE(test_files::WriteBytes(data, test_files::Pattern(100)));
    const std::wstring current = obGetCurrentDir();
    std::unique_ptr<TFileLock> hold;
    std::wstring folder;
    auto cleanUp = obScopeExit([&] {
        obSetCurrentDir(current);
        hold.reset();
        if (!folder.empty()) test_files::RemoveTree(folder + L"\\");
        DeleteFileW(data.c_str());
    });
    std::wstring errorText;
    uint32_t exitCode = 99;
    {
        // The copy runs this test alone, whatever share of the tests this process runs.
        const TEnvironmentSet alone(
            {{L"GTEST_FILTER", kRelaunchTestName}, {L"GTEST_TOTAL_SHARDS", nullptr}, {L"GTEST_SHARD_INDEX", nullptr}});
        const std::vector<std::wstring> before = TemporaryFolderNames();
        std::atomic<bool> copyEnded{false};
        std::thread holder([&] { folder = HoldInNewTemporaryFolder(before, dataName, copyEnded, hold); });
        obWithFinally([&] { exitCode = RelaunchUninstaller(errorText); },
                      [&] {
                          copyEnded = true;
                          holder.join();
                      });
    }
    ASSERT_FALSE(folder.empty()) << "no copy's folder to hold";
    EXPECT_EQ(exitCode, 0u) << "the copy's test failed";
    EXPECT_EQ(errorText, Utf8ToWide(kCopysWords) + L"\r\nSetup could not remove the folder \"" + folder +
                             L"\", which this run made.");
    EXPECT_TRUE(test_files::Exists(folder + L"\\" + dataName));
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
