#include "Setup.Startup.h"

#include "Setup.Core.Elevation.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Thread.h"
#include "Setup.Core.h"
#include "Setup.Languages.h"
#include "Setup.Product.QIRO.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Modules.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Exceptions.h"

#include <exception>
#include <iterator>
#include <shlobj.h>

const wchar_t kSetupNotAdminVariable[] = L"QIRO_SETUP_NOT_ADMIN";

namespace {
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
const wchar_t kPathSwitch[] = L"PATH";
const wchar_t kMalformed[] = L"Setup is malformed";
const wchar_t kCannotStartUninstaller[] = L"Cannot start the Uninstaller";
const wchar_t kNoWizard[] = L"This build of Setup has no wizard: it installs, updates and uninstalls only "
                            L"without a window, when started with the switches \"/AUTO /SILENT\".";
const wchar_t kErrorCaption[] = L"Setup";
const wchar_t kSeamNotAdmin[] = L"1";

// The one box every error of a run ends in; without a display it returns at once. The text
// also goes to the debugger's output, where an unattended run's error can be read.
void ShowError(const std::wstring &text) {
    OutputDebugStringW((std::wstring(kErrorCaption) + L": " + text + L"\n").c_str());
    MessageBoxW(nullptr, text.c_str(), kErrorCaption, MB_OK | MB_ICONERROR);
}

// Runs step; an error it raises is shown. False when it raised.
template <typename TStep> bool ShowingErrors(TStep &&step) {
    return obCatchInto(step, [](const std::exception_ptr &error) { ShowError(obExceptionMessage(error)); });
}

// Starts the elevated copy of this process and waits for it while serving its spawn
// requests; returns the exit code the process ends with.
int RunAsElevatedParent(const std::wstring &commandLine) {
    SetEnvironmentVariableW(kSetupNotAdminVariable, nullptr); // the child checks its rights for real
    uint32_t childExitCode = 0;
    if (!RunElevated(commandLine, &childExitCode)) return kSetupExitRefused;
    return static_cast<int>(childExitCode);
}

// The uninstaller works from a copy in the temporary folder, so that it can remove its own
// files. Returns false when this process is the one that started the copy and must end.
bool PrepareUninstaller(TSetup *setup, const std::wstring &commandLine) {
    std::wstring path;
    if (TORBCommandLineProcessor::GetSwitch(commandLine, kPathSwitch, path) && obDirectoryExists(path)) {
        setup->SetDestPath(path);
        return true;
    }
    if (SetupRunsFromTempFolder(obGetModuleFileName(), obGetTempPath()))
        throw EInstallerMysteryError(kCannotStartUninstaller);
    RelaunchUninstaller();
    return false;
}

void RunSilently(TSetup *setup) {
    setup->Start(true);
    if (setup->HasErrors()) throw EInstallerInstallError(setup->Errors()->GetText()); // each entry and CR LF
    setup->RunFinishActions();
}

// The steps of a run after the module start-up; raises whatever ends the run with an error.
int RunProcess(const std::wstring &commandLine) {
    if (!SetupProductInfoClass) throw EInstallerGeneralError(kMalformed);
    if (IsWinVistaOrLater) {
        std::wstring parent;
        if (TORBCommandLineProcessor::GetSwitch(commandLine, kSkipUacSwitch, parent))
            TSetupSpawnService::Initialize(SetupParseParentWindow(parent));
        else if (!SetupIsAdministrator())
            return RunAsElevatedParent(commandLine);
    }
    if (!SetupIsAdministrator()) throw EInstallerNoAdminRightsError();

    TSetup *setup = CreateSetup(commandLine);
    if (setup->Mode() == smUninstall && !PrepareUninstaller(setup, commandLine)) return 0;
    InitializeLanguages(setup->Resources());
    if (!setup->GetFlag(sfSilent)) throw EInstallerGeneralError(kNoWizard);
    RunSilently(setup);
    return 0;
}
} // namespace

void InitializeSetupModules() {
    obInitializeModules();
    InitializeSetupProductQIRO();
}

void FinalizeSetupModules() {
    FinalizeSetupProductQIRO();
    FinalizeSetupCore(); // the setup object and the spawn window
    obFinalizeModules();
}

int SetupRun(const std::wstring &commandLine) {
    int exitCode = kSetupExitFailed;
    ShowingErrors([&] { exitCode = RunProcess(commandLine); });
    return exitCode;
}

int SetupMain(const std::wstring &commandLine, const TSetupModules &modules) {
    if (!ShowingErrors(modules.Initialize)) return kSetupExitFailed;
    const int exitCode = SetupRun(commandLine);
    return ShowingErrors(modules.Finalize) ? exitCode : kSetupExitFailed;
}

bool SetupIsAdministrator() {
    wchar_t value[4] = {};
    const DWORD length = GetEnvironmentVariableW(kSetupNotAdminVariable, value, std::size(value));
    if (length > 0 && length < std::size(value) && std::wstring(value) == kSeamNotAdmin) return false;
    return IsUserAnAdmin() != FALSE;
}

HWND SetupParseParentWindow(const std::wstring &value) {
    const int64_t handle = obStrToInt64Def(value.c_str(), obStringLength(value), 0);
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

bool SetupRunsFromTempFolder(const std::wstring &programFile, const std::wstring &tempFolder) {
    return obSameText(obIncludeTrailingPathDelimiter(obExtractFilePath(programFile)),
                      obIncludeTrailingPathDelimiter(tempFolder));
}
