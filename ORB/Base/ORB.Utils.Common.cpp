/*
 * Fills the operating-system flags and optional entry points at start-up, and offers thin Win32
 * wrappers for error modes, library loading, memory, GUIDs, windows and running programs.
 * InitializeORBUtilsCommon resolves the Wine and per-thread error-mode entry points, which
 * obSetErrorMode and TORBErrorModeGuard then use, registers ApplyOSVersionFlags as the version
 * listener and runs it once. TORBProcess::Execute makes two pipes with CreateInheritedPipe, starts
 * the program, closes its own write ends and, when redirecting, reads both pipes through
 * CollectOutput and DrainPipe until the program ends.
 */
#include "ORB.Utils.Common.h"

#include "ApiLookup.h"
#include "Handles.h"
#include "ORB.Utils.FileSystem.h"
#include "Thread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <objbase.h>
#include <psapi.h>
#include <vector>

namespace {
const wchar_t *const kNtDll = L"ntdll.dll";
const wchar_t *const kKernel32 = L"kernel32.dll";
const char *const kWineGetBuildId = "wine_get_build_id";
const char *const kWineGetVersion = "wine_get_version";
const char *const kGetThreadErrorMode = "GetThreadErrorMode";
const char *const kSetThreadErrorMode = "SetThreadErrorMode";

constexpr uint32_t kWin11FirstBuild = 22000;
constexpr int kClassNameLength = 64;
constexpr DWORD kProcessQueryAndRead = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ; // 0x0410
constexpr DWORD kStartUpIdleTimeout = 5000;
constexpr DWORD kPipePassTimeout = 10;
constexpr DWORD kPipeReadChunk = 65536;
} // namespace

bool IsWinXP = false;
bool IsWinVistaOrLater = false;
bool IsWin7 = false;
bool IsWin7OrLater = false;
bool IsWin8OrLater = false;
bool IsWin10OrLater = false;
bool IsWin11OrLater = false;
bool IsWine = false;

TWineGetBuildIdFunc WineGetBuildId = nullptr;
TWineGetVersionFunc WineGetVersion = nullptr;
TGetThreadErrorModeFunc GetThreadErrorModeFunc = nullptr;
TSetThreadErrorModeFunc SetThreadErrorModeFunc = nullptr;

const TORBFormatSettings InvariantFormatSettings{L'.', L','};

// ---- Operating-system facts --------------------------------------------------------------

namespace {
// Recomputes every flag from obOSVersion, so a later version change reported to the listener
// resets them all; for example 6.1 sets IsWin7 and IsWin7OrLater but not IsWin8OrLater.
void ApplyOSVersionFlags() noexcept {
    const TOSVersion &v = obOSVersion();
    IsWinXP = v.Major == 5 && v.Minor == 1;
    IsWinVistaOrLater = v.Major >= 6;
    IsWin7 = v.Major == 6 && v.Minor == 1;
    IsWin7OrLater = v.AtLeast(6, 1);
    IsWin8OrLater = v.AtLeast(6, 2);
    IsWin10OrLater = v.Major >= 10;
    // Windows 11 still reports major version 10, so only the build tells it apart: 10.0.22000 sets
    // the flag, 10.0.19045 does not.
    IsWin11OrLater = IsWin10OrLater && v.Build >= kWin11FirstBuild;
    IsWine = v.Wine;
}
} // namespace

// ---- Libraries and memory ----------------------------------------------------------------

UINT obSetErrorMode(UINT mode) {
    // Without the per-thread call the process-wide SetErrorMode is used, whose result is already
    // the previous mode.
    if (!SetThreadErrorModeFunc) return SetErrorMode(mode);
    DWORD previous = 0;
    if (SetThreadErrorModeFunc(mode, &previous)) return previous;
    // When the per-thread set fails, the current mode is read back instead; 0 when the getter is
    // missing too.
    return GetThreadErrorModeFunc ? GetThreadErrorModeFunc() : 0;
}

TORBErrorModeGuard::~TORBErrorModeGuard() {
    // Restoring the mode may overwrite the last error, so it is saved first and put back
    // afterwards.
    const DWORD lastError = GetLastError(); // the guarded call's error stays readable
    obSetErrorMode(FPrevious);
    SetLastError(lastError);
}

HMODULE obLoadLibrary(const std::wstring &fileName, DWORD flags) {
    // The guard lives until return, so error boxes stay suppressed through the directory switches
    // as well as the load.
    TORBErrorModeGuard errorMode(SEM_FAILCRITICALERRORS);
    const std::wstring previousDir = obGetCurrentDir();
    const std::wstring libraryDir = obExtractFilePath(fileName);
    // The directory is switched only when the name has a folder and the switch succeeds;
    // changedDir makes the restore happen only in that case.
    const bool changedDir = !libraryDir.empty() && obSetCurrentDir(libraryDir);
    const HMODULE module =
        flags != 0 ? LoadLibraryExW(fileName.c_str(), nullptr, flags) : LoadLibraryW(fileName.c_str());
    // Saved before the directory is restored, because that call can replace the load's error.
    const DWORD lastError = GetLastError();
    if (changedDir) obSetCurrentDir(previousDir);
    SetLastError(lastError);
    return module;
}

// The caller's variable is cleared before the old module is released.
void obFreeLibraryAndNil(HMODULE &module) { TModule(std::exchange(module, nullptr)).Reset(); }

FARPROC obGetProcAddress(HMODULE module, const char *procName, bool &allFound) {
    const FARPROC proc = obGetApi<FARPROC>(module, procName);
    // allFound is only ever cleared here, so the caller sets it to true before the first look-up.
    if (!proc) allFound = false;
    return proc;
}

void obFreeMemAndNil(void *&p) {
    if (!p) return;
    std::free(p);
    p = nullptr;
}

void obZeroMemory(void *p, size_t size) {
    if (p && size > 0) std::memset(p, 0, size);
}

void obMinimizeMemoryUsage() {
    // Passing (SIZE_T)-1 for both minimum and maximum asks the system to remove as many pages as
    // it can from the working set.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

// ---- Results and identifiers -------------------------------------------------------------

std::wstring obCreateGUIDString() {
    GUID guid;
    if (obFailed(CoCreateGuid(&guid))) return {};
    wchar_t text[40];
    // The braced form needs 38 characters plus the terminator, which fits in 40; the count
    // returned includes the terminator, hence n - 1, and 0 (buffer too small) gives an empty
    // string.
    const int n = StringFromGUID2(guid, text, 40);
    return n > 0 ? std::wstring(text, n - 1) : std::wstring();
}

std::wstring obLastErrorMessage() { return SysErrorMessage(GetLastError()); }

// ---- Windows -----------------------------------------------------------------------------

std::wstring obGetWindowClassName(HWND wnd) {
    wchar_t name[kClassNameLength + 1];
    // GetClassNameW returns the length without the terminator and truncates longer names to 64
    // characters.
    const int n = GetClassNameW(wnd, name, kClassNameLength + 1);
    return n > 0 ? std::wstring(name, n) : std::wstring();
}

HWND obFindWindow(const std::wstring &className) { return FindWindowW(className.c_str(), nullptr); }

bool obGetWindowProcessFileName(HWND wnd, std::wstring &fileName) {
    if (!wnd) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(wnd, &processId);
    // GetModuleFileNameExW needs query and memory-read rights on the process; without them the
    // open fails and false is returned.
    const TKernelHandle process(OpenProcess(kProcessQueryAndRead, FALSE, processId));
    if (!process) return false;
    wchar_t name[MAX_PATH + 1];
    // A null module asks for the process's executable; at most MAX_PATH characters are read.
    const DWORD n = GetModuleFileNameExW(process.Get(), nullptr, name, MAX_PATH);
    if (n == 0) return false;
    fileName.assign(name, n);
    return true;
}

// ---- Process runner ----------------------------------------------------------------------

namespace {
struct TPipe {
    TKernelHandle Read;
    TKernelHandle Write; // handed to the program
};

// An anonymous pipe whose write end the program inherits and whose read end it does not.
bool CreateInheritedPipe(TPipe &pipe) {
    // Both ends are created inheritable; the read end's inheritance is removed below, so only the
    // write end reaches the program.
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, TRUE};
    HANDLE read, write;
    if (!CreatePipe(&read, &write, &attributes, 0)) return false;
    pipe.Read.Reset(read);
    pipe.Write.Reset(write);
    return SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// Reads what the pipe holds now without blocking and appends it to stream (drops it for
// nullptr). Returns whether anything was read.
bool DrainPipe(HANDLE pipe, TStream *stream) {
    std::vector<uint8_t> buffer;
    bool readAny = false;
    for (;;) {
        DWORD available = 0;
        // PeekNamedPipe never blocks; it fails once the program's write end is closed and the pipe
        // is empty, which also ends the loop.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return readAny;
        // At most 64 KiB per read: 100000 bytes available are read as 65536, then 34464 on the
        // next turn.
        buffer.resize(std::min(available, kPipeReadChunk));
        DWORD done = 0;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr) || done == 0)
            return readAny;
        if (stream) stream->WriteBuffer(buffer.data(), done);
        readAny = true;
    }
}

// Reads both pipes, error first, until the program ends, then once more. The wait for the
// end between passes is skipped while output flows, so a program that fills a pipe is not
// held up by the pass rhythm.
void CollectOutput(HANDLE process, TPipe &output, TPipe &error, TStream *outputStream, TStream *errorStream) {
    bool flowing = false;
    bool ended;
    do {
        // After a pass that read something the wait is 0, else up to 10 ms; ended is taken before
        // draining, so the pass that sees the end still reads what was written before it.
        ended = WaitForSingleObject(process, flowing ? 0 : kPipePassTimeout) != WAIT_TIMEOUT;
        const bool errorRead = DrainPipe(error.Read.Get(), errorStream);
        const bool outputRead = DrainPipe(output.Read.Get(), outputStream);
        flowing = errorRead || outputRead;
    } while (!ended);
}
} // namespace

bool TORBProcess::Execute(const std::wstring &commandLine, uint32_t flags, TStream *outputStream, TStream *errorStream,
                          uint32_t &exitCode) {
    const bool wait = (flags & Wait) != 0;
    // Output is collected only when waiting and at least one stream is given; both pipes are made
    // even if one stream is nullptr.
    const bool redirect = wait && (outputStream || errorStream);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = (flags & ShowNormal) != 0 ? SW_SHOWNORMAL : SW_HIDE;
    TPipe output, error;
    if (redirect) {
        if (!CreateInheritedPipe(output) || !CreateInheritedPipe(error)) return false;
        startup.dwFlags |= STARTF_USESTDHANDLES;
        // The program gets no standard input handle.
        startup.hStdInput = nullptr;
        startup.hStdOutput = output.Write.Get();
        startup.hStdError = error.Write.Get();
    }
    // CreateProcessW may write into its command-line buffer, so a writable, terminated copy is
    // passed.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    PROCESS_INFORMATION info{};
    // Handle inheritance is on so the pipes' write ends reach the program.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return false;
    const TKernelHandle process(info.hProcess);
    const TKernelHandle thread(info.hThread);
    // Only the program holds the write ends now, so the pipes see its output alone.
    output.Write.Reset();
    error.Write.Reset();
    if (!wait) {
        // A program that is still starting after this time runs on all the same: it started.
        WaitForInputIdle(process.Get(), kStartUpIdleTimeout);
        return true;
    }
    if (redirect)
        CollectOutput(process.Get(), output, error, outputStream, errorStream);
    else
        WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    // If the code cannot be read it stays 0, and 0 is reported.
    GetExitCodeProcess(process.Get(), &code);
    exitCode = code;
    return true;
}

// ---- Module start-up and shut-down -------------------------------------------------------

void InitializeORBUtilsCommon() {
    WineGetBuildId = obGetApi<TWineGetBuildIdFunc>(kNtDll, kWineGetBuildId);
    WineGetVersion = obGetApi<TWineGetVersionFunc>(kNtDll, kWineGetVersion);
    // Until these are resolved, obSetErrorMode falls back to the process-wide call; each stays
    // nullptr where the export is missing.
    GetThreadErrorModeFunc = obGetApi<TGetThreadErrorModeFunc>(kKernel32, kGetThreadErrorMode);
    SetThreadErrorModeFunc = obGetApi<TSetThreadErrorModeFunc>(kKernel32, kSetThreadErrorMode);
    // Registering and then calling once sets the flags for the current version now and for any
    // later change.
    obSetOSVersionListener(&ApplyOSVersionFlags);
    ApplyOSVersionFlags();
}
