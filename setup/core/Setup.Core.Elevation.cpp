/*
 * Lets a non-elevated installer start programs as the user while an elevated copy of itself does
 * the work. The parent creates a hidden window, relaunches itself elevated with that window's
 * handle, and serves WM_COPYDATA requests until the child ends. The child sends each program to
 * start, and its error text, to that window. All state lives in the namespace globals (window,
 * ownership, registered ids, collected text). Initialize must come before Spawn, and after
 * Finalize it may run again.
 */
#include "Setup.Core.Elevation.h"
#include "Setup.Core.CommandLine.h"

#include "Setup.Core.Files.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Processes.h"

#include "ORB.Threading.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Format.h"
#include "Handles.h"

#include <shellapi.h>
#include <utility>

namespace {
const wchar_t kSpawnWindowClass[] = L"TSetupSpawnService";
const wchar_t kSpawnMessageName[] = L"SpawnToken";
const wchar_t kErrorTextMessageName[] = L"SpawnErrorText";
const wchar_t kAlreadyInitialized[] = L"SpawnService is already initialized";
const wchar_t kExplorer[] = L"Explorer.exe";
const wchar_t kRunAsVerb[] = L"runas";
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
// Produces "/SKIPUAC=<window handle> <params>", so the child's first switch names the parent's
// spawn window.
const wchar_t kElevatedParams[] = L"/%s=%d %s";
// Each extension keeps its trailing blank, so it matches only when arguments follow; split(first +
// 4) then cuts at that blank, leaving the extension in FileName.
const wchar_t *const kProgramExtensions[] = {L".exe ", L".com ", L".bat ", L".cmd "};
// The parent's window answers a spawn request with kSpawned when the program started, else
// with kSpawned + the system's error code; 0 means nobody answered.
constexpr LRESULT kSpawned = 1;

// A failure that left no last error is still reported, as file-not-found, so the raised error
// always carries a code.
[[noreturn]] void RaiseSpawnError(DWORD error, const std::wstring &fileName) {
    SetupRaiseOSError(error == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : error, fileName);
}

// Keep the process handle, no error boxes, wait for DDE conversations, no zone checks.
constexpr ULONG kElevationMask =
    SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_NOZONECHECKS;

// Nonzero exactly while the service is initialized: the parent's window in a child, the own hidden
// window otherwise.
HWND gHandle = nullptr;
bool gOwnsWindow = false;
// RegisterWindowMessageW returns the same value for the same name in every process, so parent and
// child agree on these tags without exchanging them.
UINT gMessageId = 0;
UINT gErrorTextId = 0;
// The error text the elevated child sent while the parent waited for it.
std::wstring gChildErrorText;

// The text of a WM_COPYDATA tagged with id; false for any other message.
bool ReadCopyData(const TMessage &message, UINT id, std::wstring &text) {
    if (message.Msg != WM_COPYDATA) return false;
    const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(message.LParam);
    if (!data || data->dwData != id) return false;
    // cbData counts bytes; halving gives UTF-16 units and drops an odd trailing byte. A tagged
    // message with no data still returns true, with empty text.
    const DWORD length = data->cbData / 2;
    text =
        length < 1 || !data->lpData ? std::wstring() : std::wstring(static_cast<const wchar_t *>(data->lpData), length);
    return true;
}

LRESULT SendCopyData(UINT id, const std::wstring &text) {
    COPYDATASTRUCT data{};
    data.dwData = id;
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t *>(text.data());
    // SendMessageW blocks until the receiver has handled the message; its answer is the receiver's
    // message.Result, or 0 when nobody answered.
    return SendMessageW(gHandle, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

bool OpenCommand(const TSetupCommand &command) { return obShellExecute(command.FileName, command.Params); }

// Messages reach the method only after creation, when gHandle names the window. The answer
// to a request tells the child whether the program started.
void SpawnWindowProc(TMessage &message) {
    std::wstring command;
    if (ReadCopyData(message, gErrorTextId, command)) {
        // Appended, so several sends accumulate; answering kSpawned makes SendErrorText report
        // success.
        gChildErrorText += command;
        message.Result = kSpawned;
        return;
    }
    const bool request = ReadCopyData(message, gMessageId, command);
    const bool opened = request && OpenCommand(SetupSplitCommand(command));
    // The error is read before obDefaultWindowProc, which could change the last error.
    const DWORD error = opened ? ERROR_SUCCESS : GetLastError();
    obDefaultWindowProc(gHandle, message);
    if (request)
        message.Result = opened ? kSpawned : kSpawned + static_cast<LRESULT>(error ? error : ERROR_FILE_NOT_FOUND);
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
    gErrorTextId = RegisterWindowMessageW(kErrorTextMessageName);
}

void TSetupSpawnService::Spawn(const std::wstring &commandLine) {
    const TSetupCommand command = SetupSplitCommand(commandLine);
    if (HasParent()) {
        // The original text is sent and the parent splits it again; the local split only names the
        // program in a raised error.
        const LRESULT answer = SendCopyData(gMessageId, commandLine);
        if (answer == kSpawned) return;
        // An answer below kSpawned (0: no window handled it) becomes ERROR_INVALID_WINDOW_HANDLE.
        RaiseSpawnError(answer > kSpawned ? static_cast<DWORD>(answer - kSpawned) : ERROR_INVALID_WINDOW_HANDLE,
                        command.FileName);
    }
    bool opened;
    // Explorer takes only the program, so this path is used only when there are no arguments.
    if (IsWinVistaOrLater && command.Params.empty())
        opened = obShellExecute(kExplorer, QuoteCommandPath(command.FileName));
    else
        opened = OpenCommand(command);
    if (!opened) RaiseSpawnError(GetLastError(), command.FileName);
}

bool TSetupSpawnService::HasParent() { return gHandle && !gOwnsWindow; }

bool TSetupSpawnService::SendErrorText(const std::wstring &text) {
    // True only when the parent answered exactly kSpawned, that is, it stored the text.
    return HasParent() && SendCopyData(gErrorTextId, text) == kSpawned;
}

HWND TSetupSpawnService::Handle() { return gHandle; }
bool TSetupSpawnService::OwnsWindow() { return gOwnsWindow; }
UINT TSetupSpawnService::MessageId() { return gMessageId; }

void TSetupSpawnService::Finalize() {
    // Only the own window is destroyed; a parent's window belongs to the other process.
    if (gOwnsWindow) obDeallocateWindow(gHandle);
    gHandle = nullptr;
    gOwnsWindow = false;
    gMessageId = 0;
    gErrorTextId = 0;
    gChildErrorText.clear();
}

// ---------------------------------------------------------------------------------------
// Commands and links

TSetupCommand SetupSplitCommand(const std::wstring &commandLine) {
    const std::wstring text = obTrim(commandLine);
    TSetupCommand command;
    // For a quoted command, "\"C:\A B\x.exe\" -q" gives FileName C:\A B\x.exe and Params -q; with
    // no closing quote, all after the opening quote is the program and there are no arguments.
    if (!text.empty() && text.front() == kQuote) {
        const size_t close = text.find(kQuote, 1);
        if (close == std::wstring::npos) {
            command.FileName = text.substr(1);
            return command;
        }
        command.FileName = text.substr(1, close - 1);
        command.Params = obTrim(text.substr(close + 1));
        return command;
    }
    auto split = [&](size_t at) {
        command.FileName = text.substr(0, at);
        command.Params = obTrim(text.substr(at + 1));
        return command;
    };
    if (text.find(kBlank) == std::wstring::npos || obIsURI(text) || obFileExists(text) || obDirectoryExists(text)) {
        command.FileName = text;
        return command;
    }
    // Tries the prefixes before each blank, shortest first. In "C:\Program Files\App\app.exe /s",
    // "C:\Program" is not a file, but the prefix ending at "app.exe" is, so "/s" becomes Params.
    for (size_t blank = text.find(kBlank); blank != std::wstring::npos; blank = text.find(kBlank, blank + 1))
        if (obFileExists(text.substr(0, blank))) return split(blank);
    const std::wstring lower = obLowerCase(text);
    size_t first = std::wstring::npos;
    // find returns npos, the largest size_t, when absent, so the minimum is the earliest extension
    // that is present.
    for (const wchar_t *extension : kProgramExtensions) first = std::min(first, lower.find(extension));
    if (first != std::wstring::npos) return split(first + 4);
    command.FileName = text;
    return command;
}

void SetupOpenLink(const std::wstring &link) {
    // An elevated child hands the link to its parent, so whatever opens it runs as the user.
    if (TSetupSpawnService::HasParent()) {
        TSetupSpawnService::Spawn(link);
        return;
    }
    if (!obShellOpenLink(link)) RaiseSpawnError(GetLastError(), link);
}

// ---------------------------------------------------------------------------------------
// Processes

bool RunElevated(const std::wstring &params, uint32_t *exitCode, std::wstring *errorText) {
    return RunElevatedProgram(obGetModuleFileName(), params, exitCode, errorText);
}

bool RunElevatedProgram(const std::wstring &fileName, const std::wstring &params, uint32_t *exitCode,
                        std::wstring *errorText) {
    // Raises if the service is already initialized, so each call needs a Finalize before the next.
    TSetupSpawnService::Initialize(nullptr);
    // Drops text left from an earlier run so only this child's text is returned.
    gChildErrorText.clear();
    const std::wstring parameters =
        Format(kElevatedParams, kSkipUacSwitch, static_cast<int32_t>(reinterpret_cast<intptr_t>(gHandle)), params);
    // The child starts in the parent's current folder.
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
        // A refused prompt is an ordinary answer, not an error.
        if (error == ERROR_CANCELLED) return false;
        RaiseLastOSError(error);
    }
    // hProcess can be null even on success, so the wait and exit code below depend on it.
    TKernelHandle process(info.hProcess);
    // The child's spawn requests reach our window while we wait.
    if (process) obWaitForObject(process.Get(), INFINITE);
    DWORD code = 0;
    // Reports 0 when there is no process handle or the exit code cannot be read.
    if (exitCode) *exitCode = process && GetExitCodeProcess(process.Get(), &code) ? code : 0;
    if (errorText) *errorText = std::move(gChildErrorText);
    // Cleared after the move, since a moved-from string's content is not specified.
    gChildErrorText.clear();
    return true;
}
