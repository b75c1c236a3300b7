// Setup.Core.Elevation.h — elevation and the spawn service, and the engine's small
// operating-system helpers.
//
// The installer runs elevated, yet what it starts after the install must run as the user.
// A non-elevated parent relaunches itself elevated (RunElevated) and then only serves its
// child: the child sends spawn requests to the parent's window and the parent starts the
// programs. A spawn request is WM_COPYDATA with wParam 0 and the record {dwData = the
// registered message "SpawnToken", cbData = 2 x the command's length in UTF-16 code units,
// lpData = the command's characters, no terminator}.
//
// The helpers copy to the temporary folder, delete now or at the next reboot, run programs,
// call a library's registration entry point, list files and enumerate the machine's users.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

class TORBStringList;

// The uninstaller's file name in the installed folder, and the name of its list of installed
// files inside its data package.
inline constexpr wchar_t kSetupUninstallerName[] = L"Uninstall.exe";
inline constexpr wchar_t kSetupUninstallScript[] = L"Uninstall.ini";

// Process-wide; every operation on the main thread.
class TSetupSpawnService {
public:
    TSetupSpawnService() = delete;

    // With a parent window (the elevated child): requests go to it. With 0: a hidden
    // message-only window of class "TSetupSpawnService" is created that serves requests.
    // Raises Exception "SpawnService is already initialized" the second time.
    static void Initialize(HWND parentWindow);
    // The child sends the request to its parent and returns once the parent has handled it.
    // Otherwise, from Windows Vista on, the shell opens "Explorer.exe" with the command as
    // its parameters (so the program starts in the user's shell, not elevated); earlier
    // systems open the command directly.
    static void Spawn(const std::wstring &commandLine);

    static HWND Handle();
    static bool OwnsWindow();
    static UINT MessageId();

    // Unit shut-down: destroys the own window and forgets the state (Initialize may then run
    // again).
    static void Finalize();
};

// Starts the running executable elevated ("runas") with "/SKIPUAC=<spawn window> " + params,
// after Initialize(0), and waits for its end while serving its spawn requests and the
// main-thread queue. False when the user refused the elevation prompt (ERROR_CANCELLED); any
// other failure raises EOSError. True once the child has ended; exitCode, when given,
// receives the child's exit code.
bool RunElevated(const std::wstring &params, uint32_t *exitCode = nullptr);
// The same for another program (tests relaunch a helper program this way).
bool RunElevatedProgram(const std::wstring &fileName, const std::wstring &params, uint32_t *exitCode = nullptr);

// Copies the running executable and its ".dat" companion to the temporary folder and starts
// the copy with "/PATH=\"<this program's folder>\" " + the process's parameters, from the
// copy's folder; does not wait. Raises EOSError when a copy or the start fails.
void RelaunchUninstaller();
// tempName := the temporary folder + the file-name part of fileName; an existing file there
// loses its attributes and is overwritten; the copy is deleted at the next reboot. Raises
// as CopyFileOrFail.
void CopyToTemp(const std::wstring &fileName, std::wstring &tempName);
// Copies, overwriting; raises EOSError for the last error with both names in its message.
void CopyFileOrFail(const std::wstring &source, const std::wstring &target);
// Schedules the file's deletion at the next reboot; the result is ignored.
void DeleteAtReboot(const std::wstring &fileName);
// Deletes an existing file; when it is in use, moves it to a new temporary file name (prefix
// "delete") and deletes that at the next reboot. Reports nothing.
void DeleteFileOrAtReboot(const std::wstring &fileName);
// The platform's full form of path (made absolute, "." and ".." resolved); empty for an
// empty path or when the platform cannot tell.
std::wstring SetupFullPathName(const std::wstring &path);
// The running executable is "Uninstall.exe" (ignoring case).
bool IsUninstaller();
// Runs the command line shown and waits for its end; the exit code is not used.
void Run(const std::wstring &commandLine);
// Runs the program fileName (quoted on the command line, so a path with blanks cannot start
// another program) with params, shown, and waits for its end.
void Run(const std::wstring &fileName, const std::wstring &params);
// fileName in double quotes unless it is quoted already.
std::wstring QuoteCommandPath(const std::wstring &fileName);

// The filter of ListFiles: names under ExcludePrefix (ignoring case) are left out; an empty
// prefix leaves out nothing.
class TFileSearchHelper {
public:
    explicit TFileSearchHelper(const std::wstring &excludePrefix) : ExcludePrefix(excludePrefix) {}
    bool Accepts(const std::wstring &fileName) const;

    std::wstring ExcludePrefix;
};

// Adds the full names of all files under path, recursively (a folder's files before its
// sub-folders), to list, except those under excludePrefix.
void ListFiles(const std::wstring &path, const std::wstring &excludePrefix, TORBStringList *list);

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

// The machine's users with their application-data folders.
class TSetupUsers {
public:
    using TUserProc = std::function<void(const std::wstring &userName, const std::wstring &appDataFolder)>;

    TSetupUsers() = delete;

    // The current user first (its application-data folder with a trailing delimiter), then
    // every entry of the profile list whose profile folder exists, with its "AppData" shell
    // folder as stored in the user's hive (or the default user's), "%USERPROFILE%" replaced
    // by the profile folder and no delimiter added. Entries named "*.bak" are skipped.
    static void Populate(const TUserProc &proc);
};
