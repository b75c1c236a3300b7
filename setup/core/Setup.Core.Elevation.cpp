#include "Setup.Core.Elevation.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Threading.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Messaging.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Format.h"
#include "Thread.h"

#include <shellapi.h>
#include <shlobj.h>

#include <vector>

namespace {
const wchar_t kSpawnWindowClass[] = L"TSetupSpawnService";
const wchar_t kSpawnMessageName[] = L"SpawnToken";
const wchar_t kAlreadyInitialized[] = L"SpawnService is already initialized";
const wchar_t kExplorer[] = L"Explorer.exe";
const wchar_t kRunAsVerb[] = L"runas";
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
const wchar_t kElevatedParams[] = L"/%s=%d %s";
const wchar_t kPathSwitch[] = L"PATH";
const wchar_t kRelaunchParams[] = L"/%s=\"%s\" %s";
const wchar_t kCompanionExt[] = L".dat";
const wchar_t kDeletePrefix[] = L"delete";
const wchar_t kCopyArrow[] = L" -> ";
const wchar_t kOSErrorWithInfo[] = L"System Error.  Code: %d.\r\n%s\r\n%s";
const wchar_t kQuote = L'"';
const char kUnregisterServer[] = "DllUnregisterServer";
const wchar_t kProfileList[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
const wchar_t kProfileImagePath[] = L"ProfileImagePath";
const wchar_t kUserShellFolders[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\\";
const wchar_t kDefaultUser[] = L".DEFAULT";
const wchar_t kAppDataValue[] = L"AppData";
const wchar_t kUserProfileVariable[] = L"%USERPROFILE%";
const wchar_t kBackupExt[] = L".bak";

// Keep the process handle, no error boxes, wait for DDE conversations, no zone checks.
constexpr ULONG kElevationMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_NOZONECHECKS;
constexpr DWORD kMaxExpandedChars = 65535;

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

[[noreturn]] void RaiseOSErrorWithInfo(DWORD errorCode, const std::wstring &info) {
    throw EOSError(errorCode,
                   Format(kOSErrorWithInfo, static_cast<int32_t>(errorCode), SysErrorMessage(errorCode), info));
}

// The last part of a folder path ("C:\Users\jo\" gives "jo").
std::wstring LastPathPart(const std::wstring &folder) {
    return obExtractFileName(obExcludeTrailingPathDelimiter(folder));
}

std::wstring ExpandEnvironment(const std::wstring &text) {
    std::vector<wchar_t> buffer(kMaxExpandedChars + 1);
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), kMaxExpandedChars);
    if (length == 0 || length > kMaxExpandedChars) return {};
    return std::wstring(buffer.data());
}

// The "AppData" shell folder of a profile-list user as stored, from the user's hive or, when
// that is not loaded, from the default user's; false when neither key opens.
bool ReadUserAppData(const std::wstring &sid, std::wstring &appData) {
    HKEY key = nullptr;
    if (!obRegTryOpenRead(HKEY_USERS, sid + kUserShellFolders, key) &&
        !obRegTryOpenRead(HKEY_USERS, kDefaultUser + std::wstring(kUserShellFolders), key))
        return false;
    TRegistryKey guard(key);
    appData = obRegReadStr(key, kAppDataValue);
    return true;
}

void ReportProfileListUser(const std::wstring &sid, const TSetupUsers::TUserProc &proc) {
    if (obSameText(obExtractFileExt(sid), kBackupExt)) return;
    const std::wstring profile =
        ExpandEnvironment(obRegQueryStr(HKEY_LOCAL_MACHINE, kProfileList + sid, kProfileImagePath));
    if (profile.empty() || !obDirectoryExists(profile)) return;
    std::wstring appData;
    if (!ReadUserAppData(sid, appData)) return;
    appData = obStringReplace(appData, kUserProfileVariable, profile, false, true);
    if (!appData.empty()) proc(LastPathPart(profile), appData);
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

void RelaunchUninstaller() {
    const std::wstring exeName = obGetModuleFileName();
    std::wstring tempExe, tempData;
    CopyToTemp(exeName, tempExe);
    CopyToTemp(obChangeFileExt(exeName, kCompanionExt), tempData);
    obSetCurrentDir(obExtractFilePath(tempExe));
    const std::wstring params = Format(kRelaunchParams, kPathSwitch, obExtractFilePath(exeName),
                                       TORBCommandLineProcessor::GetCommandLineParams());
    if (!obShellExecute(tempExe, params)) RaiseOSErrorWithInfo(GetLastError(), tempExe);
}

void CopyToTemp(const std::wstring &fileName, std::wstring &tempName) {
    tempName = obGetTempPath() + obExtractFileName(fileName);
    if (obFileExists(tempName)) obFileSetAttr(tempName, FILE_ATTRIBUTE_NORMAL);
    CopyFileOrFail(fileName, tempName);
    DeleteAtReboot(tempName);
}

void CopyFileOrFail(const std::wstring &source, const std::wstring &target) {
    if (!obCopyFile(source, target, false)) RaiseOSErrorWithInfo(GetLastError(), source + kCopyArrow + target);
}

void DeleteAtReboot(const std::wstring &fileName) {
    MoveFileExW(obLongPathName(fileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void DeleteFileOrAtReboot(const std::wstring &fileName) {
    if (!obFileExists(fileName)) return;
    obFileSetAttr(fileName, FILE_ATTRIBUTE_NORMAL);
    if (obDeleteFile(fileName)) return;
    try {
        const std::wstring tempName = obGetTempFileName(kDeletePrefix);
        if (obFileExists(tempName)) obDeleteFile(tempName);
        if (obMoveFile(fileName, tempName)) DeleteAtReboot(tempName);
    } catch (const Exception &) {
        // No temporary name: the file stays where it is.
    }
}

std::wstring SetupFullPathName(const std::wstring &path) {
    if (path.empty()) return path;
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::wstring buffer(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    if (length == 0 || length >= size) return std::wstring();
    buffer.resize(length);
    return buffer;
}

bool IsUninstaller() { return obSameText(obExtractFileName(obGetModuleFileName()), kSetupUninstallerName); }

void Run(const std::wstring &commandLine) {
    uint32_t exitCode = 0;
    TORBProcess::Execute(commandLine, TORBProcess::Wait | TORBProcess::ShowNormal, nullptr, nullptr, exitCode);
}

void Run(const std::wstring &fileName, const std::wstring &params) {
    std::wstring commandLine = QuoteCommandPath(fileName);
    if (!params.empty()) commandLine += L' ' + params;
    Run(commandLine);
}

std::wstring QuoteCommandPath(const std::wstring &fileName) {
    if (!fileName.empty() && fileName.front() == kQuote) return fileName;
    return kQuote + fileName + kQuote;
}

// ---------------------------------------------------------------------------------------
// Files, libraries and users

bool TFileSearchHelper::Accepts(const std::wstring &fileName) const {
    return ExcludePrefix.empty() || !obStartsWith(fileName, ExcludePrefix, true);
}

void ListFiles(const std::wstring &path, const std::wstring &excludePrefix, TORBStringList *list) {
    const TFileSearchHelper filter(excludePrefix);
    TORBSearch search([&](const std::wstring &fileName) {
        if (filter.Accepts(fileName)) list->Add(fileName);
    });
    search.SetPath(path);
    search.Start(true);
}

void TSetupActiveX::CallLibraryFunction(const std::wstring &fileName, const char *procName) {
    HMODULE module = obLoadLibrary(fileName);
    if (!module) return;
    using TProc = HRESULT(WINAPI *)();
    if (auto proc = reinterpret_cast<TProc>(reinterpret_cast<void *>(GetProcAddress(module, procName)))) proc();
    obFreeLibraryAndNil(module);
}

void TSetupActiveX::Unregister(const std::wstring &fileName) { CallLibraryFunction(fileName, kUnregisterServer); }

void TSetupUsers::Populate(const TUserProc &proc) {
    const std::wstring profile = obShellGetSpecialFolder(CSIDL_PROFILE);
    proc(LastPathPart(profile), obIncludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_APPDATA)));
    std::vector<std::wstring> sids;
    obRegEnumKeys(HKEY_LOCAL_MACHINE, kProfileList, [&sids](const std::wstring &name) { sids.push_back(name); });
    for (const std::wstring &sid : sids) ReportProfileListUser(sid, proc);
}
