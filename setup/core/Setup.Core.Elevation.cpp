#include "Setup.Core.Elevation.h"

#include "Setup.Core.Processes.h"

#include "ORB.Threading.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Shell.h"

#include "Exceptions.h"
#include "Format.h"
#include "Handles.h"

#include <shellapi.h>

namespace {
const wchar_t kSpawnWindowClass[] = L"TSetupSpawnService";
const wchar_t kSpawnMessageName[] = L"SpawnToken";
const wchar_t kAlreadyInitialized[] = L"SpawnService is already initialized";
const wchar_t kExplorer[] = L"Explorer.exe";
const wchar_t kRunAsVerb[] = L"runas";
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
const wchar_t kElevatedParams[] = L"/%s=%d %s";

// Keep the process handle, no error boxes, wait for DDE conversations, no zone checks.
constexpr ULONG kElevationMask =
    SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_NOZONECHECKS;

HWND gHandle = nullptr;
bool gOwnsWindow = false;
UINT gMessageId = 0;

// The command of a spawn request to this process's window; false for any other message.
bool ReadSpawnRequest(const TMessage &message, std::wstring &command) {
    if (message.Msg != WM_COPYDATA) return false;
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(message.LParam);
    if (!data || data->dwData != gMessageId) return false;
    const DWORD length = data->cbData / 2;
    command =
        length < 1 || !data->lpData ? std::wstring() : std::wstring(static_cast<const wchar_t *>(data->lpData), length);
    return true;
}

// Messages reach the method only after creation, when gHandle names the window.
void SpawnWindowProc(TMessage &message) {
    std::wstring command;
    if (ReadSpawnRequest(message, command)) obShellOpen(command);
    obDefaultWindowProc(gHandle, message);
}
} // namespace

// ---------------------------------------------------------------------------------------
// TSetupSpawnService

void TSetupSpawnService::Initialize(HWND parentWindow) {
    if (gHandle) throw Exception(kAlreadyInitialized);
    if (parentWindow) {
        gHandle = parentWindow;
        gOwnsWindow = false;
    } else {
        HWND wnd = obAllocateWindow(kSpawnWindowClass, true, L"", SpawnWindowProc);
        if (!wnd) RaiseLastOSError();
        gHandle = wnd;
        gOwnsWindow = true;
    }
    gMessageId = RegisterWindowMessageW(kSpawnMessageName);
}

void TSetupSpawnService::Spawn(const std::wstring &commandLine) {
    if (gHandle && !gOwnsWindow) {
        COPYDATASTRUCT data{};
        data.dwData = gMessageId;
        data.cbData = static_cast<DWORD>(commandLine.size() * sizeof(wchar_t));
        data.lpData = const_cast<wchar_t *>(commandLine.data());
        SendMessageW(gHandle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        return;
    }
    if (IsWinVistaOrLater)
        obShellExecute(kExplorer, QuoteCommandPath(commandLine));
    else
        obShellOpen(commandLine);
}

HWND TSetupSpawnService::Handle() { return gHandle; }
bool TSetupSpawnService::OwnsWindow() { return gOwnsWindow; }
UINT TSetupSpawnService::MessageId() { return gMessageId; }

void TSetupSpawnService::Finalize() {
    if (gOwnsWindow) obDeallocateWindow(gHandle);
    gHandle = nullptr;
    gOwnsWindow = false;
    gMessageId = 0;
}

// ---------------------------------------------------------------------------------------
// Processes

bool RunElevated(const std::wstring &params, uint32_t *exitCode) {
    return RunElevatedProgram(obGetModuleFileName(), params, exitCode);
}

bool RunElevatedProgram(const std::wstring &fileName, const std::wstring &params, uint32_t *exitCode) {
    TSetupSpawnService::Initialize(nullptr);
    const std::wstring parameters =
        Format(kElevatedParams, kSkipUacSwitch, static_cast<int32_t>(reinterpret_cast<intptr_t>(gHandle)), params);
    const std::wstring folder = obGetCurrentDir();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = kElevationMask;
    info.lpVerb = kRunAsVerb;
    info.lpFile = fileName.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANCELLED) return false;
        RaiseLastOSError(error);
    }
    TKernelHandle process(info.hProcess);
    // The child's spawn requests reach our window while we wait.
    if (process) obWaitForObject(process.Get(), INFINITE);
    DWORD code = 0;
    if (exitCode) *exitCode = process && GetExitCodeProcess(process.Get(), &code) ? code : 0;
    return true;
}
