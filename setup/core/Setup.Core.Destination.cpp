#include "Setup.Core.Destination.h"

#include "Setup.Core.Files.h"
#include "Setup.Core.Exceptions.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Format.h"

#include <algorithm>
#include <shlobj.h>
#include <vector>

namespace {
const wchar_t kProgramFilesX86Suffix[] = L" (x86)";
const wchar_t kCannotInstallInto[] = L"Cannot install into \"%s\": choose a folder of its own for the program";

// The shell folders that, with every folder above them, are never removed as a tree.
const int kKnownFolders[] = {CSIDL_DESKTOP,
                             CSIDL_PROGRAMS,
                             CSIDL_PERSONAL,
                             CSIDL_FAVORITES,
                             CSIDL_STARTUP,
                             CSIDL_RECENT,
                             CSIDL_SENDTO,
                             CSIDL_STARTMENU,
                             CSIDL_MYMUSIC,
                             CSIDL_MYVIDEO,
                             CSIDL_DESKTOPDIRECTORY,
                             CSIDL_NETHOOD,
                             CSIDL_FONTS,
                             CSIDL_TEMPLATES,
                             CSIDL_COMMON_STARTMENU,
                             CSIDL_COMMON_PROGRAMS,
                             CSIDL_COMMON_STARTUP,
                             CSIDL_COMMON_DESKTOPDIRECTORY,
                             CSIDL_APPDATA,
                             CSIDL_PRINTHOOD,
                             CSIDL_LOCAL_APPDATA,
                             CSIDL_COMMON_FAVORITES,
                             CSIDL_INTERNET_CACHE,
                             CSIDL_COOKIES,
                             CSIDL_HISTORY,
                             CSIDL_COMMON_APPDATA,
                             CSIDL_WINDOWS,
                             CSIDL_SYSTEM,
                             CSIDL_PROGRAM_FILES,
                             CSIDL_MYPICTURES,
                             CSIDL_PROFILE,
                             CSIDL_SYSTEMX86,
                             CSIDL_PROGRAM_FILESX86,
                             CSIDL_PROGRAM_FILES_COMMON,
                             CSIDL_PROGRAM_FILES_COMMONX86,
                             CSIDL_COMMON_TEMPLATES,
                             CSIDL_COMMON_DOCUMENTS,
                             CSIDL_COMMON_ADMINTOOLS,
                             CSIDL_ADMINTOOLS,
                             CSIDL_COMMON_MUSIC,
                             CSIDL_COMMON_PICTURES,
                             CSIDL_COMMON_VIDEO,
                             CSIDL_RESOURCES};

// ---- Paths -----------------------------------------------------------------------------

// "C:\" or "\\server\share\" (or less).
bool IsRoot(const std::wstring &folder) {
    if (!obIsUNCPath(folder)) return folder.size() <= 3;
    std::vector<std::wstring> parts;
    obExplodeString(folder.substr(2), L"\\", parts);
    return std::count_if(parts.begin(), parts.end(), [](const std::wstring &part) { return !part.empty(); }) <= 2;
}

// The shell's folders do not move while the program runs: they are looked up once, not for
// every folder an uninstall checks.
const std::vector<std::wstring> &ShellFolders() {
    static const std::vector<std::wstring> folders = [] {
        std::vector<std::wstring> found;
        for (int csidl : kKnownFolders) found.push_back(obShellGetSpecialFolder(csidl));
        const std::wstring programFiles = obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86);
        found.push_back(obStringReplace(programFiles, kProgramFilesX86Suffix, L"", false, true));
        return found;
    }();
    return folders;
}

// The folder that holds every user's profile ("C:\Users\").
const std::wstring &ProfilesRoot() {
    static const std::wstring root =
        obExtractFilePath(obExcludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_PROFILE)));
    return root;
}

// The temporary folder follows the environment, which may change: read each time.
std::wstring TempFolder() {
    try {
        return obGetTempPath();
    } catch (const Exception &) {
        return {}; // no temporary folder: nothing to protect there
    }
}
} // namespace

bool SetupIsAbsolutePath(const std::wstring &path) {
    return obIsUNCPath(path) || (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'));
}

bool SetupIsProtectedFolder(const std::wstring &folder) {
    if (!SetupIsAbsolutePath(folder)) return true;
    const std::wstring full = obIncludeTrailingPathDelimiter(SetupFullPathName(folder));
    if (full.empty() || IsRoot(full)) return true;
    auto holds = [&full](const std::wstring &known) { return !known.empty() && obStartsWith(known, full, true); };
    if (std::any_of(ShellFolders().begin(), ShellFolders().end(), holds) || holds(TempFolder())) return true;
    // A user's profile folder, whoever's it is.
    return obSameText(obExtractFilePath(obExcludeTrailingPathDelimiter(full)), ProfilesRoot());
}

void SetupCheckInstallDestination(const std::wstring &destPath) {
    const std::wstring full = obIncludeTrailingPathDelimiter(SetupFullPathName(destPath));
    const std::wstring ownFolder = obIncludeTrailingPathDelimiter(obExtractFilePath(obGetModuleFileName()));
    if (SetupIsProtectedFolder(destPath) || obStartsWith(ownFolder, full, true))
        throw EInstallerInstallError(Format(kCannotInstallInto, obExcludeTrailingPathDelimiter(destPath)));
}
