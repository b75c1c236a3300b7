// Setup.Core.Processes.h — starting programs and library entry points, and the
// uninstaller's move to a temporary copy of itself.
#pragma once

#include <cstdint>
#include <string>

// The uninstaller's file name in the installed folder, and the name of its list of installed
// files inside its data package.
inline constexpr wchar_t kSetupUninstallerName[] = L"Uninstall.exe";
inline constexpr wchar_t kSetupUninstallScript[] = L"Uninstall.ini";

// The running executable is "Uninstall.exe" (ignoring case).
bool IsUninstaller();
// Copies the running executable and its ".dat" companion into a new folder of their own in the
// temporary folder (given in folder), makes that folder current, and gives the copy's name and
// in params what it is started with: "/PATH=\"<this program's folder>\" " + the process's
// parameters. Raises EOSError when a copy fails.
std::wstring SetupCopyUninstallerToTemp(std::wstring &params, std::wstring &folder);
// Starts that copy and waits for its end: returns its exit code, and in errorText what it
// wrote to its standard error (UTF-8 decoded). The copy's folder goes once the copy has ended:
// a copy cannot remove its own program, and a name in the temporary folder, which the user can
// write to, is never left for the next restart. Raises EOSError when a copy or the start fails.
uint32_t RelaunchUninstaller(std::wstring &errorText);

// Runs the command line shown and waits for its end; the exit code is not used.
void SetupRunAndWait(const std::wstring &commandLine);
// Runs the program fileName (quoted on the command line, so a path with blanks cannot start
// another program) with params, shown, and waits for its end.
void SetupRunAndWait(const std::wstring &fileName, const std::wstring &params);
// fileName in double quotes unless it is quoted already.
std::wstring QuoteCommandPath(const std::wstring &fileName);

// A library's exported entry points, called without arguments.
class TSetupActiveX {
public:
    TSetupActiveX() = delete;

    // Loads the library (error boxes suppressed, its folder current meanwhile), calls
    // procName when it is exported, unloads it. Failures are silent.
    static void CallLibraryFunction(const std::wstring &fileName, const char *procName);
    // "DllUnregisterServer".
    static void Unregister(const std::wstring &fileName);
};
