// Setup.Core.AppRepo.h — the product's entry among the machine's installed programs: the
// Windows uninstall key that lists it in the system's programs list, written after an
// install, removed by the uninstall, and read to find where an earlier version lies.
#pragma once

#include <string>
#include <windows.h>

class TSetupGate;

class TSetupAppRepo {
public:
    TSetupAppRepo() = delete;

    // The registry view of the product's entry. The product is a 32-bit program and looks in
    // the 32-bit view, so every build of the installer writes there, a 64-bit one included.
    static constexpr REGSAM kProductView = KEY_WOW64_32KEY;

    // The key below HKEY_LOCAL_MACHINE that holds one sub-key per installed product, with a
    // trailing backslash.
    static std::wstring GetKeyPath();
    // The folder an entry points at (key is a path below HKEY_LOCAL_MACHINE, opened for
    // reading with extraAccess added): its "InstallPath" with a trailing backslash, else the
    // folder of its "UninstallString", else that of its "DisplayIcon" (either may be
    // quoted), the first that exists. True when one exists; false also when the key cannot
    // be opened.
    static bool GetInstallPath(const std::wstring &key, REGSAM extraAccess, std::wstring &path);
    // The entry of the product name (spaces removed) in the product's registry view, else in
    // the 64-bit view; foundView, when given, receives the view it was found in.
    static bool FindInstallPath(const std::wstring &name, std::wstring &path, REGSAM *foundView = nullptr);
    // Whether the product's entry (in the product's view, else in the 64-bit view) is the one
    // of the installation in folder (full, with a trailing backslash, ignoring case): the
    // folder GetInstallPath finds, or, when none of the entry's folders exists, the first it
    // names. The uninstall asks once the folder may be gone. foundView, when given, receives
    // the view of the entry.
    static bool PointsAt(const std::wstring &name, const std::wstring &folder, REGSAM *foundView = nullptr);
    // Replaces the product's entry by a new one: NoModify and NoRepair 1; DisplayIcon the
    // uninstaller; DisplayName the name as given; DisplayVersion, Publisher and URLInfoAbout
    // as given; InstallDate today (local, "yyyyMMdd"); InstallPath the uninstaller's folder
    // with a trailing backslash; UninstallString the uninstaller in double quotes, so that
    // a path with blanks cannot start another program. Failures are silent.
    static void Register(const std::wstring &name, const std::wstring &uninstallExe, const std::wstring &displayVersion,
                         const std::wstring &publisher, const std::wstring &homePage);
    // Makes the entry of the product name the gate's registry root, so that the run may write
    // and delete it (and nothing else of the programs list).
    static void AddGateRoots(TSetupGate &gate, const std::wstring &name);
    // Deletes the product's entry in the given view with everything below it; silent when
    // there is none.
    static void Unregister(const std::wstring &name, REGSAM view = kProductView);
};

// Where the entries live: HKEY_LOCAL_MACHINE and GetKeyPath by default. Tests point it at a
// sandbox key (keyPath with a trailing backslash). Returns the previous root; keyPath
// receives the previous path.
HKEY SetupAppRepoSetKey(HKEY root, std::wstring &keyPath);
