#include "Setup.Startup.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Startup.Guard.h"
#include "SetupTestRunGuard.h"

#include "Exceptions.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

namespace {
// Sets the seam's variable for the life of the object, then restores the previous value.
class TSeamVariable {
public:
    explicit TSeamVariable(const wchar_t *value) {
        wchar_t previous[64] = {};
        if (GetEnvironmentVariableW(kSetupNotAdminVariable, previous, 64) > 0) FPrevious = previous;
        SetEnvironmentVariableW(kSetupNotAdminVariable, value);
    }
    ~TSeamVariable() { SetEnvironmentVariableW(kSetupNotAdminVariable, FPrevious ? FPrevious->c_str() : nullptr); }

private:
    std::optional<std::wstring> FPrevious;
};

// Watches for a message box of this process captioned "Setup", keeps its text and presses
// its button, so a test that makes the program show its error box is not held by it.
class TSetupBoxCloser {
public:
    TSetupBoxCloser() : FThread([this] { Watch(); }) {}
    ~TSetupBoxCloser() { Stop(); }
    // The text of the box it closed; empty when none appeared.
    std::wstring Text() {
        Stop();
        return FText;
    }

private:
    void Stop() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    void Watch() {
        for (int i = 0; i < 2000 && !FStop; ++i) {
            HWND box = FindWindowW(L"#32770", L"Setup");
            DWORD process = 0;
            if (box) GetWindowThreadProcessId(box, &process);
            if (box && process == GetCurrentProcessId()) {
                wchar_t text[512] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 512); // the message's static control
                FText = text;
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(5);
        }
    }

    std::atomic<bool> FStop = false;
    std::wstring FText;
    std::thread FThread;
};

int gFinalized = 0;
} // namespace

// The main block's start-up runs inside the same net as the run: its failure is shown in the
// "Setup" box and ends with the failure exit code, and nothing else runs after it.
TEST(SetupMain, AFailedStartUpShowsTheErrorAndEndsWithTheFailureCode) {
    gFinalized = 0;
    TSetupBoxCloser closer;
    const TSetupModules modules{[] { throw EInvalidOperation(L"start-up failed"); }, [] { ++gFinalized; }};
    EXPECT_EQ(SetupMain(SetupParseCommandLine(L""), modules), kSetupExitFailed);
    EXPECT_EQ(closer.Text(), L"start-up failed");
    EXPECT_EQ(gFinalized, 0);
}

// Wine runs every program as administrator; only the value "1" makes the check say no.
TEST(SetupIsAdministrator, AsksTheSystemUnlessTheSeamSaysNotAdministrator) {
    ASSERT_TRUE(IsUserAnAdmin()) << "these cases expect a process with administrator rights";
    struct Case {
        const wchar_t *Value; // nullptr: the variable is not set
        bool Admin;
    };
    const Case cases[] = {{nullptr, true}, {L"1", false}, {L"0", true}, {L"", true}, {L"11", true}, {L"yes", true}};
    for (const auto &c : cases) {
        TSeamVariable seam(c.Value);
        EXPECT_EQ(SetupIsAdministrator(), c.Admin)
            << (c.Value ? std::string(c.Value, c.Value + wcslen(c.Value)) : "unset");
    }
}

// The command line is read once into what the main block acts on; a run is silent before
// the setup object exists only with "SILENT" and "AUTO" and without "UPDATE".
TEST(SetupParseCommandLine, ReadsTheValuesTheMainBlockActsOn) {
    struct Case {
        std::wstring Text;
        bool Silent, ElevatedChild;
        uintptr_t Parent;
        std::optional<std::wstring> Path;
    };
    const Case cases[] = {
        {L"", false, false, 0, std::nullopt},
        {L"/SILENT /AUTO", true, false, 0, std::nullopt},
        {L"/silent /auto", true, false, 0, std::nullopt},
        {L"/SILENT", false, false, 0, std::nullopt},
        {L"/AUTO", false, false, 0, std::nullopt},
        {L"/SILENT /AUTO /UPDATE", false, false, 0, std::nullopt},
        {L"/SKIPUAC=131162 /SILENT /AUTO", true, true, 131162, std::nullopt},
        {L"/SKIPUAC=abc", false, true, 0, std::nullopt},
        {L"/PATH=\"C:\\Program Files\\QIRO\" /SILENT", false, false, 0, L"C:\\Program Files\\QIRO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
        const TSetupCommandLine parsed = SetupParseCommandLine(c.Text);
        EXPECT_EQ(parsed.Text, c.Text);
        EXPECT_EQ(parsed.Silent, c.Silent);
        EXPECT_EQ(parsed.ElevatedChild, c.ElevatedChild);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(parsed.ParentWindow), c.Parent);
        EXPECT_EQ(parsed.Path, c.Path);
    }
}

TEST(SetupParseParentWindow, ReadsADecimalHandleAndAnythingElseAsZero) {
    struct Case {
        std::wstring Value;
        uintptr_t Handle;
    };
    const Case cases[] = {
        {L"131162", 131162}, {L"0", 0},   {L"", 0},     {L"abc", 0},
        {L"12ab", 0},        {L" 42", 0}, {L"0x20", 0}, {L"4294967295", 0xFFFFFFFFu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(SetupParseParentWindow(c.Value)), c.Handle)
            << std::string(c.Value.begin(), c.Value.end());
}

TEST(SetupRunsFromTempFolder, ComparesTheProgramsFolderWithTheTemporaryFolderIgnoringCase) {
    struct Case {
        std::wstring Program, Temp;
        bool Result;
    };
    const Case cases[] = {
        {L"C:\\Users\\jo\\Temp\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", true},
        {L"C:\\USERS\\JO\\TEMP\\Uninstall.exe", L"c:\\users\\jo\\temp\\", true},
        {L"C:\\Users\\jo\\Temp\\Uninstall.exe", L"C:\\Users\\jo\\Temp", true},
        {L"C:\\Users\\jo\\Temp\\sub\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
        {L"C:\\Program Files\\QIRO\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
        {L"C:\\Users\\jo\\Tem\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetupRunsFromTempFolder(c.Program, c.Temp), c.Result)
            << std::string(c.Program.begin(), c.Program.end());
}

// One run of a product at a time: while a guard is held, a second run of the same product is
// refused with the reason and finds the first run's window; another product's run goes on,
// and once the guard is let go, so does the same product's.
TEST(TSetupRunGuard, RefusesASecondRunOfTheSameProductWhileHeld) {
    const std::wstring product = L"Guard Test " + std::to_wstring(GetCurrentProcessId());
    const std::wstring other = product + L" Other";
    {
        TSetupRunGuard guard(product);
        EXPECT_EQ(CheckGuardFromAnotherRun(product),
                  L"Setup or uninstall of " + product + L" is running already. Let it finish, then start again.");
        EXPECT_EQ(CheckGuardFromAnotherRun(other), L"");
        EXPECT_EQ(TSetupRunGuard::RunningWindow(other), nullptr);

        // The running process's foremost visible window is the one brought to the front.
        HWND shown = CreateWindowExW(0, L"STATIC", L"guard test", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(shown, nullptr);
        SetWindowPos(shown, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        EXPECT_EQ(TSetupRunGuard::RunningWindow(product), shown);
        DestroyWindow(shown);
    }
    EXPECT_EQ(CheckGuardFromAnotherRun(product), L"");
    EXPECT_EQ(TSetupRunGuard::RunningWindow(product), nullptr);
    EXPECT_EQ(TSetupRunGuard::Name(L"A\\B C"), L"Global\\QIRO.Setup.Run.A_B C");
}
