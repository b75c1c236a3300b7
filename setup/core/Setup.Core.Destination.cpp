#include "Setup.Core.Destination.h"

#include "Setup.Core.Files.h"
#include "Setup.Core.h"
#include "Setup.Core.Texts.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.Paths.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Format.h"

#include <algorithm>
#include <cwctype>
#include <shlobj.h>
#include <utility>
#include <vector>

namespace {
const wchar_t kProgramFilesX86Suffix[] = L" (x86)";
const TSetupText kCannotInstallInto = {L"D1",
                                       L"Cannot install into \"%s\": choose a folder of its own for the program."};
const TSetupText kInvalidCharacter = {L"D2",
                                      L"Cannot install into \"%s\": a folder name cannot hold the character \"%s\"."};
const TSetupText kSecondDrive = {L"D3", L"Cannot install into \"%s\": the path names a drive twice."};
const TSetupText kDeviceName = {L"D4", L"Cannot install into \"%s\": \"%s\" is the name of a device."};
const TSetupText kAlteredName = {L"D5", L"Cannot install into \"%s\": a folder name cannot end in a dot or a blank."};
const TSetupText kTooLong = {L"D6", L"Cannot install into \"%s\": the path is longer than %d characters."};
const TSetupText kDevicePath = {L"D7", L"Cannot install into \"%s\": a device path is no folder."};
const TSetupText kNotFullPath = {
    L"D8", L"Cannot install into \"%s\": this is not a full path; start it with a drive (C:\\) or a server's share "
           L"(\\\\server\\share)."};
const TSetupText kAdminShare = {L"D9", L"Cannot install into \"%s\": \"%s\" is a share of a whole drive or of Windows; "
                                       L"name the folder by its drive or by a share made for it."};
// A new folder there looks like a folder of its own, so the refusal says why it is not.
const TSetupText kInsideWindows = {L"D10",
                                   L"Cannot install into \"%s\": it lies inside the Windows folder, which is kept "
                                   L"for the files of Windows itself."};
const TSetupText kInUsersFolder = {L"D11", L"Cannot install into \"%s\": it lies in the users' folder, where every "
                                           L"folder is the profile of a user."};
// Caught before the run: its rollback would leave the user only a failure on creating a folder.
// The drive may well be there for the user: one mapped in the user's own session is not seen
// by a run elevated in another.
const TSetupText kNoDrive = {L"D12", L"Cannot install into \"%s\": the drive \"%s\" cannot be reached by Setup; if "
                                     L"it is a network drive, connect it for all users or name its share "
                                     L"(\\\\server\\share)."};
const TSetupText kReadOnlyDrive = {L"D13", L"Cannot install into \"%s\": the drive \"%s\" cannot be written to."};
// The same for a share: without it the run would start and fail on its first folder.
const TSetupText kNoShare = {L"D16",
                             L"Cannot install into \"%s\": the share \"%s\" cannot be reached by Setup; check the "
                             L"server's and the share's names, and that the server is on."};

// Windows reads "\\?\C:\X" as "C:\X" and "\\?\UNC\server\share" as "\\server\share"; "\\.\" opens devices.
const wchar_t kVerbatimPrefix[] = L"\\\\?\\";
const wchar_t kVerbatimUncPrefix[] = L"\\\\?\\UNC\\";
const wchar_t kDevicePrefix[] = L"\\\\.\\";
const wchar_t kUncStart[] = L"\\\\";
const wchar_t kInvalidCharacters[] = L"<>|\"?*";
// The shares Windows makes by itself: every drive's root ("C$") and the Windows folder
// ("ADMIN$"), beside the ones that hold no folders at all.
const wchar_t *const kAdminShares[] = {L"ADMIN$", L"IPC$", L"PRINT$", L"FAX$"};
// Names the system keeps for devices in every folder, with any extension.
const wchar_t *const kDeviceNames[] = {L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4",
                                       L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
                                       L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
// A folder's full path must leave room for a file name of 8.3 characters within MAX_PATH, as
// the system's own folder functions require.
constexpr int32_t kMaxFolderPath = MAX_PATH - 12;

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

// A shell folder the system knows; empty for one it does not (the 32-bit system folder of a
// 64-bit prefix, say). The library's look-up would answer with the temporary folder instead,
// which has a rule of its own.
std::wstring KnownFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return {};
    return obIncludeTrailingPathDelimiter(buffer);
}

// The shell's folders do not move while the program runs: they are looked up once, not for
// every folder an uninstall checks.
const std::vector<std::wstring> &ShellFolders() {
    static const std::vector<std::wstring> folders = [] {
        std::vector<std::wstring> found;
        for (int csidl : kKnownFolders) found.push_back(KnownFolder(csidl));
        const std::wstring programFiles = KnownFolder(CSIDL_PROGRAM_FILESX86);
        if (!programFiles.empty())
            found.push_back(obStringReplace(programFiles, kProgramFilesX86Suffix, L"", false, true));
        return found;
    }();
    return folders;
}

// Nothing inside the Windows folder is an installation's (its "Temp" included).
const std::wstring &WindowsFolder() {
    static const std::wstring folder = KnownFolder(CSIDL_WINDOWS);
    return folder;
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

// The one test of a folder's full form (with a trailing backslash): the refusal that says why
// it is never an installation's, or none.
const TSetupText *ProtectionOfFullFolder(const std::wstring &full) {
    if (full.empty() || IsRoot(full)) return &kCannotInstallInto;
    // A user's profile folder, whoever's it is. Asked before the shell folders it holds: what to
    // do alone ("a folder of its own") leaves the person to wonder what is wrong with it.
    if (obSameText(obExtractFilePath(obExcludeTrailingPathDelimiter(full)), ProfilesRoot())) return &kInUsersFolder;
    auto holds = [&full](const std::wstring &known) { return !known.empty() && obStartsWith(known, full, true); };
    if (std::any_of(ShellFolders().begin(), ShellFolders().end(), holds) || holds(TempFolder()))
        return &kCannotInstallInto;
    if (!WindowsFolder().empty() && obStartsWith(full, WindowsFolder(), true)) return &kInsideWindows;
    return nullptr;
}

// The share of a UNC path ("C$" of "\\server\C$\X") when Windows made it for a whole drive
// or its own folder; empty for any other path or share. Through it the user's folders and
// Windows' own are reached under a name no other rule knows.
std::wstring AdminShare(const std::wstring &path) {
    if (!obStartsWith(path, kUncStart, false)) return {};
    const size_t shareStart = path.find(L'\\', 2);
    if (shareStart == std::wstring::npos) return {};
    const size_t shareEnd = path.find(L'\\', shareStart + 1);
    const std::wstring share =
        path.substr(shareStart + 1, shareEnd == std::wstring::npos ? shareEnd : shareEnd - shareStart - 1);
    if (share.size() == 2 && iswalpha(share[0]) && share[1] == L'$') return share;
    for (const wchar_t *admin : kAdminShares)
        if (obSameText(share, admin)) return share;
    return {};
}

// The message of the first rule of spelling that path (without "\\?\") breaks; empty when it
// keeps them all. shown is the folder as the caller named it.
std::wstring SpellingError(const std::wstring &fullPath, const std::wstring &shown) {
    // A verbatim name the system does not shorten is judged after its prefix.
    const bool verbatim = obStartsWith(fullPath, kVerbatimPrefix, false);
    const std::wstring path = verbatim ? fullPath.substr(std::size(kVerbatimPrefix) - 1) : fullPath;
    const size_t bad = path.find_first_of(kInvalidCharacters);
    if (bad != std::wstring::npos) return SetupSay(kInvalidCharacter, shown, std::wstring(1, path[bad]));
    const bool unc = obStartsWith(path, kUncStart, false);
    if (path.find(L':', unc || verbatim ? 0 : 2) != std::wstring::npos) return SetupSay(kSecondDrive, shown);
    if (obStringLength(path) > kMaxFolderPath) return SetupSay(kTooLong, shown, kMaxFolderPath);
    std::vector<std::wstring> names;
    obExplodeString(unc ? path.substr(2) : path.substr(verbatim ? 0 : std::min<size_t>(path.size(), 3)), L"\\/", names);
    for (const std::wstring &name : names) {
        if (name.empty() || name == L"." || name == L"..") continue;
        if (SetupIsAlteredName(name)) return SetupSay(kAlteredName, shown);
        const std::wstring base = name.substr(0, name.find(L'.'));
        for (const wchar_t *device : kDeviceNames)
            if (obSameText(base, device)) return SetupSay(kDeviceName, shown, name);
    }
    return {};
}
} // namespace

bool SetupIsAbsolutePath(const std::wstring &path) {
    return obIsUNCPath(path) || (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'));
}

namespace {
// path without the "\\?\" the system drops, every name as it was written.
std::wstring WithoutVerbatimPrefix(const std::wstring &path) {
    if (obStartsWith(path, kVerbatimUncPrefix, true)) return kUncStart + path.substr(std::size(kVerbatimUncPrefix) - 1);
    const std::wstring rest =
        obStartsWith(path, kVerbatimPrefix, false) ? path.substr(std::size(kVerbatimPrefix) - 1) : L"";
    // Only a drive path loses the prefix; other verbatim names (Wine's "\\?\unix\...") stay.
    return rest.size() >= 2 && iswalpha(rest[0]) && rest[1] == L':' ? rest : path;
}
} // namespace

std::wstring SetupNormalizeDestination(const std::wstring &path) {
    const std::wstring plain = WithoutVerbatimPrefix(path);
    // A short (8.3) name is another spelling of a long one ("C:\PROGRA~2\QIRO"): the rules that
    // compare folders by name, and the record of the installation, see the long one. Every
    // short name has a "~"; without one nothing is asked of the disk.
    if (plain.find(L'~') == std::wstring::npos || !SetupIsAbsolutePath(plain)) return plain;
    const std::wstring full = SetupFullPathName(plain);
    return full.empty() ? plain : SetupLongPathName(full);
}

namespace {
// As SetupIsProtectedFolder, with the refusal that says why (none for a folder that may be an
// installation's).
const TSetupText *ProtectionOf(const std::wstring &folder) {
    const std::wstring path = SetupNormalizeDestination(folder);
    if (!SetupIsAbsolutePath(path) || obStartsWith(path, kDevicePrefix, false) || !AdminShare(path).empty())
        return &kCannotInstallInto;
    const std::wstring full = obIncludeTrailingPathDelimiter(SetupFullPathName(path));
    if (const TSetupText *refusal = ProtectionOfFullFolder(full)) return refusal;
    // Where it really leads: a link or junction to a protected folder is that folder.
    const std::wstring final = SetupFinalPathName(full);
    if (final.empty() || obSameText(final, full)) return nullptr;
    return ProtectionOfFullFolder(obIncludeTrailingPathDelimiter(final));
}

// The refusal of a drive path whose drive is missing, or is there and cannot be written (a
// read-only volume, a disc drive, a drive without its medium), and of a share that cannot be
// reached; none for a drive that can be, and for a share that can, whose rights are asked
// when it is written.
const TSetupText *DriveRefusal(const std::wstring &path) {
    if (obIsUNCPath(path))
        return GetFileAttributesW((SetupDriveName(path) + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES ? &kNoShare
                                                                                                     : nullptr;
    const std::wstring root = path.substr(0, 2) + L"\\";
    const UINT type = GetDriveTypeW(root.c_str());
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return &kNoDrive;
    DWORD flags = 0;
    if (type == DRIVE_CDROM || !GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        (flags & FILE_READ_ONLY_VOLUME) != 0)
        return &kReadOnlyDrive;
    return nullptr;
}

// The folder as the refusal names it: without a trailing backslash, but a drive's root keeps
// its own, since "C:" would name the drive's current folder instead.
std::wstring ShownFolder(const std::wstring &destPath) {
    const std::wstring trimmed = obExcludeTrailingPathDelimiter(destPath);
    return trimmed.size() == 2 && trimmed[1] == L':' && destPath.size() > 2 ? trimmed + L'\\' : trimmed;
}
} // namespace

bool SetupIsProtectedFolder(const std::wstring &folder) { return ProtectionOf(folder) != nullptr; }

std::wstring SetupDriveName(const std::wstring &path) {
    if (!obIsUNCPath(path)) return path.substr(0, 2);
    const size_t share = path.find(L'\\', 2);
    return path.substr(0, share == std::wstring::npos ? share : path.find(L'\\', share + 1));
}

void SetupCheckInstallDestination(const std::wstring &destPath) {
    SetupCheckInstallDestination(destPath, obExtractFilePath(obGetModuleFileName()));
}

void SetupCheckInstallDestination(const std::wstring &destPath, const std::wstring &installerFolder) {
    const std::wstring shown = ShownFolder(destPath);
    if (obStartsWith(destPath, kDevicePrefix, false)) throw EInstallerInstallError(SetupSay(kDevicePath, shown));
    const std::wstring written = WithoutVerbatimPrefix(destPath);
    // A name such as "QIRO" would be read against whatever folder is current.
    if (!SetupIsAbsolutePath(written)) throw EInstallerInstallError(SetupSay(kNotFullPath, shown));
    // Spelling as written: the long form of a short name is the system's reading, which drops
    // the dots and blanks a name must not end in.
    const std::wstring path = SetupNormalizeDestination(destPath);
    for (const std::wstring &spelled : {written, path}) {
        const std::wstring spelling = SpellingError(spelled, shown);
        if (!spelling.empty()) throw EInstallerInstallError(spelling);
    }
    const std::wstring adminShare = AdminShare(path);
    if (!adminShare.empty()) throw EInstallerInstallError(SetupSay(kAdminShare, shown, adminShare));
    if (const TSetupText *refusal = DriveRefusal(path))
        throw EInstallerInstallError(SetupSay(*refusal, shown, SetupDriveName(path)));
    if (const TSetupText *refusal = ProtectionOf(path)) throw EInstallerInstallError(SetupSay(*refusal, shown));
    // The installer's own folder, or one that holds it, under any of its names.
    const std::wstring own = obIncludeTrailingPathDelimiter(installerFolder);
    const std::wstring full = obIncludeTrailingPathDelimiter(SetupFullPathName(path));
    const std::wstring finalOwn = obIncludeTrailingPathDelimiter(SetupFinalPathName(own));
    const std::wstring finalDest = obIncludeTrailingPathDelimiter(SetupFinalPathName(full));
    if (obStartsWith(own, full, true) || (!finalDest.empty() && obStartsWith(finalOwn, finalDest, true)))
        throw EInstallerInstallError(SetupSay(kCannotInstallInto, shown));
}
