// ORB.Utils.Common.h — the operating-system facts every subsystem tests (Windows version
// flags, running under Wine), library loading with guarded error modes, small module,
// memory and window functions, a three-state Boolean, and TORBProcess, which starts a
// program and optionally waits for it while collecting its standard output and error.
#pragma once

#include "OSVersion.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <windows.h>

// ---- Operating-system facts ------------------------------------------------------------
// Derived from obOSVersion (OSVersion.h) by InitializeORBUtilsCommon before any other
// library code runs; they follow a test's TOSVersionOverride.

extern bool IsWinXP;           // exactly 5.1
extern bool IsWinVistaOrLater; // major >= 6
extern bool IsWin7;            // exactly 6.1
extern bool IsWin7OrLater;     // 6.1 or later
extern bool IsWin8OrLater;     // 6.2 or later
extern bool IsWin10OrLater;    // major >= 10
extern bool IsWin11OrLater;    // 10 or later with build >= 22000
extern bool IsWine;            // ntdll exports "wine_get_version"

// Entry points resolved at start-up; nullptr where the platform lacks them.
using TWineGetBuildIdFunc = const char *(CDECL *)();
using TWineGetVersionFunc = const char *(CDECL *)();
using TGetThreadErrorModeFunc = decltype(&GetThreadErrorMode);
using TSetThreadErrorModeFunc = decltype(&SetThreadErrorMode);
extern TWineGetBuildIdFunc WineGetBuildId;
extern TWineGetVersionFunc WineGetVersion;
extern TGetThreadErrorModeFunc GetThreadErrorModeFunc;
extern TSetThreadErrorModeFunc SetThreadErrorModeFunc;

// Number text that must not follow the user's locale.
struct TORBFormatSettings {
    wchar_t DecimalSeparator;
    wchar_t ThousandSeparator;
};
extern const TORBFormatSettings InvariantFormatSettings; // "." and ","

// ---- Libraries and memory --------------------------------------------------------------

// Sets the calling thread's error mode where the platform has the per-thread call (else the
// process's); returns the previous mode (the current one read back when setting fails).
UINT obSetErrorMode(UINT mode);

// Holds an error mode for one scope and restores the previous one.
class TORBErrorModeGuard {
public:
    explicit TORBErrorModeGuard(UINT mode) : FPrevious(obSetErrorMode(mode)) {}
    ~TORBErrorModeGuard(); // keeps GetLastError of the guarded call
    TORBErrorModeGuard(const TORBErrorModeGuard &) = delete;
    TORBErrorModeGuard &operator=(const TORBErrorModeGuard &) = delete;

private:
    UINT FPrevious;
};

// Loads a library with critical-error boxes suppressed and the current directory set to
// the library's folder meanwhile (so its own dependencies next to it are found); both are
// restored. flags <> 0 uses LoadLibraryExW with them. Returns the module or nullptr.
HMODULE obLoadLibrary(const std::wstring &fileName, DWORD flags = 0);
// Frees a loaded module and sets the variable to nullptr.
void obFreeLibraryAndNil(HMODULE &module);
// The entry point, or nullptr; a missing one clears allFound (which never becomes true
// again here), so a series of look-ups is checked once at the end.
FARPROC obGetProcAddress(HMODULE module, const char *procName, bool &allFound);
// Frees a block of malloc's heap when assigned and sets the pointer to nullptr.
void obFreeMemAndNil(void *&p);
void obZeroMemory(void *p, size_t size);
// Asks the platform to trim the process's working set.
void obMinimizeMemoryUsage();

// ---- Results and identifiers -----------------------------------------------------------

constexpr bool obFailed(HRESULT hr) { return hr < 0; }
constexpr bool obSucceeded(HRESULT hr) { return hr >= 0; }
// A new GUID as text with braces ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}").
std::wstring obCreateGUIDString();
// The system's text for GetLastError().
std::wstring obLastErrorMessage();

// ---- Windows ---------------------------------------------------------------------------

// The window's class name (at most 64 characters); empty when it cannot be read.
std::wstring obGetWindowClassName(HWND wnd);
// The top-level window of that class (any title), or nullptr.
HWND obFindWindow(const std::wstring &className);
// The executable of the process that owns the window (at most 260 characters). False when
// wnd is nullptr, the process cannot be opened for query and memory reading, or its name
// cannot be read.
bool obGetWindowProcessFileName(HWND wnd, std::wstring &fileName);

// ---- Three-state Boolean ---------------------------------------------------------------

enum class TORBBoolean : uint8_t { Default = 0, False = 1, True = 2 };

// Default for TORBBoolean::Default, otherwise whether value is True.
constexpr bool obBooleanActual(TORBBoolean value, bool defaultValue) {
    return value == TORBBoolean::Default ? defaultValue : value == TORBBoolean::True;
}
constexpr TORBBoolean obBooleanFrom(bool b) { return b ? TORBBoolean::True : TORBBoolean::False; }

// A pointer-sized handle (the task pool's).
using TObjHandle = uintptr_t;

// ---- Process runner --------------------------------------------------------------------

class TORBProcess {
public:
    TORBProcess() = delete;

    static constexpr uint32_t Wait = 1;       // wait until the program ends
    static constexpr uint32_t ShowNormal = 2; // show its window normally (else hidden)

    // Starts commandLine (unchanged; handles are inherited) and returns whether it started.
    //
    // Without Wait: returns once the program is idle, or after 5 s when it is still
    // starting (it runs on: that is no failure); exitCode is not touched.
    // With Wait: waits for the program's end, however long it takes to start, and gives
    // its exit code. When a stream is given, the program's standard output and error go to
    // two pipes (its standard input is none) that are read while it runs, error first, and
    // appended to errorStream and outputStream; a pipe whose stream is nullptr is read and
    // its bytes dropped, so the program never blocks on it. False when a pipe cannot be made.
    static bool Execute(const std::wstring &commandLine, uint32_t flags, TStream *outputStream, TStream *errorStream,
                        uint32_t &exitCode);
};

// ---- Module start-up and shut-down -----------------------------------------------------

// Resolves the entry points and fixes the version flags. Nothing needs releasing at shut-down.
void InitializeORBUtilsCommon();
