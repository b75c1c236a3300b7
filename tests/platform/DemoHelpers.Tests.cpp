// The demo product's stand-in programs, built next to this test executable, run as the
// installer runs them.
#include "ApiLookup.h"
#include "Finally.h"
#include "Handles.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {
const wchar_t *const kZentrix = L"Zentrix.exe";
const wchar_t *const kPlayer = L"QIRO.exe";
const wchar_t *const kShellMenu = L"qiro_menu32.dll";
const wchar_t *const kPlayerClass = L"TQIROMainForm";
constexpr DWORD kWaitMs = 30000;

std::wstring BuildFolder() {
    wchar_t name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    std::wstring path(name, length);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Copies a built helper into a folder of the test, creating the folder.
std::wstring Install(const wchar_t *helper, const std::wstring &folder) {
    std::filesystem::create_directories(folder);
    const std::wstring target = folder + L"\\" + helper;
    EXPECT_TRUE(CopyFileW((BuildFolder() + helper).c_str(), target.c_str(), FALSE)) << "missing helper";
    return target;
}

// A started process; ends it if the test leaves it running.
class TProcess {
public:
    explicit TProcess(std::wstring commandLine) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        // Wine's loader now and then fails to start a process on a loaded machine, with an
        // internal error and nothing of the program run: that start is tried again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            FStarted = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &info) != FALSE;
            if (FStarted || GetLastError() != ERROR_INTERNAL_ERROR) break;
        }
        FProcess.Reset(info.hProcess);
        FThread.Reset(info.hThread);
        FProcessId = info.dwProcessId;
    }
    ~TProcess() {
        if (!FStarted) return;
        if (WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) TerminateProcess(FProcess.Get(), 99);
    }
    TProcess(const TProcess &) = delete;
    TProcess &operator=(const TProcess &) = delete;

    bool Started() const { return FStarted; }
    DWORD Id() const { return FProcessId; }
    // The exit code once the process ended within the wait, else STILL_ACTIVE.
    DWORD Wait() const {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(FProcess.Get(), kWaitMs) == WAIT_OBJECT_0) GetExitCodeProcess(FProcess.Get(), &code);
        return code;
    }

private:
    TKernelHandle FProcess, FThread;
    DWORD FProcessId = 0;
    bool FStarted = false;
};

// Without a display this Wine desktop refuses top-level windows, the player's too.
bool CanCreateTopLevelWindows() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
}

// The top-level window of the class that belongs to the process, waiting for it to appear.
HWND FindWindowOf(const TProcess &process, const wchar_t *className) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        for (HWND window = FindWindowExW(nullptr, nullptr, className, nullptr); window;
             window = FindWindowExW(nullptr, window, className, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process.Id()) return window;
        }
        Sleep(100);
    }
    return nullptr;
}
} // namespace

TEST(DemoZentrix, AppendsTheSwitchesOfEachRunToTheLogBesideIt) {
    TTempFolder temp(L"zentrix");
    // A folder with spaces, started without quotes, as the installer starts the helper.
    const std::wstring helper = Install(kZentrix, temp.File(L"Program Files\\QIRO"));
    struct Run {
        std::wstring arguments;
        std::string line;
    };
    const Run runs[] = {
        {L" /REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2 /REG_UI", "/REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2 /REG_UI"},
        {L" /REG=U", "/REG=U"},
        {L"", ""},
        {L" /REG=M1   not-a-switch  /REG=R2", "/REG=M1 /REG=R2"},
    };
    std::string expected;
    for (const Run &run : runs) {
        TProcess process(helper + run.arguments);
        ASSERT_TRUE(process.Started()) << GetLastError();
        EXPECT_EQ(process.Wait(), 0u);
        expected += run.line + "\r\n";
    }
    EXPECT_EQ(test_files::ReadText(temp.File(L"Program Files\\QIRO\\Zentrix.log")), expected);
}

// A person trying the demo finds no log in the installation: the stand-ins write one only
// when a test asks for it.
TEST(DemoZentrix, WritesNoLogUnlessATestAsksForOne) {
    TTempFolder temp(L"zentrix-quiet");
    const std::wstring helper = Install(kZentrix, temp.File(L"QIRO"));
    wchar_t asked[8] = {};
    const bool wasAsked = GetEnvironmentVariableW(L"QIRO_DEMO_LOGS", asked, 8) > 0;
    SetEnvironmentVariableW(L"QIRO_DEMO_LOGS", nullptr);
    auto restore = obScopeExit([&] { SetEnvironmentVariableW(L"QIRO_DEMO_LOGS", wasAsked ? asked : nullptr); });
    TProcess process(helper + L" /REG=L1");
    ASSERT_TRUE(process.Started()) << GetLastError();
    EXPECT_EQ(process.Wait(), 0u);
    EXPECT_EQ(GetFileAttributesW(temp.File(L"QIRO\\Zentrix.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Runs from its own ctest entry on a virtual display; skipped in the plain run.
TEST(DemoPlayer, ShowsThePlayerWindowAndEndsOnWmClose) {
    ASSERT_TRUE(CanCreateTopLevelWindows()) << "the tests run on a display: top-level windows must work";
    TProcess process(L"\"" + BuildFolder() + kPlayer + L"\"");
    ASSERT_TRUE(process.Started()) << GetLastError();
    HWND window = FindWindowOf(process, kPlayerClass);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetAncestor(window, GA_ROOT), window); // a top-level window
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, kWaitMs, &result), 0);
    EXPECT_EQ(process.Wait(), 0u);
    EXPECT_FALSE(IsWindow(window));
}

TEST(DemoShellMenu, RecordsEachRegistrationCallInTheLogNamedAfterIt) {
    TTempFolder temp(L"shellmenu");
    const std::wstring library = Install(kShellMenu, temp.File(L"System"));
    using TEntryPoint = HRESULT(WINAPI *)();
    const char *const calls[] = {"DllUnregisterServer", "DllRegisterServer", "DllUnregisterServer"};
    std::string expected;
    {
        const TModule module(LoadLibraryW(library.c_str()));
        ASSERT_TRUE(module) << GetLastError();
        for (const char *call : calls) {
            auto entryPoint = obGetApi<TEntryPoint>(module.Get(), call);
            ASSERT_NE(entryPoint, nullptr) << call;
            EXPECT_EQ(entryPoint(), S_OK) << call;
            expected += std::string(call) + "\r\n";
        }
    }
    EXPECT_EQ(test_files::ReadText(temp.File(L"System\\qiro_menu32.log")), expected);
}
