/*
 * Lists the machine's users with their application-data folders and judges where such a folder
 * lies by its text. PopulateWithProfiles reports the current user from the shell's special folders
 * first, then each profile-list entry whose profile folder exists and whose "AppData" shell folder
 * can be read. Populate passes the same users on without their profile folders. PlaceOf normalizes
 * both folders and gives InProfile only to an application-data path that starts with the profile's
 * text and goes down from it by plain names.
 */
#include "Setup.Core.Users.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include <shlobj.h>

#include <vector>

namespace {
const wchar_t kProfileList[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
const wchar_t kProfileImagePath[] = L"ProfileImagePath";
const wchar_t kUserShellFolders[] = L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\\";
const wchar_t kDefaultUser[] = L".DEFAULT";
const wchar_t kAppDataValue[] = L"AppData";
const wchar_t kUserProfileVariable[] = L"%USERPROFILE%";
const wchar_t kBackupExt[] = L".bak";
const wchar_t kDeviceNamespacePrefix[] = L"\\\\.\\";

constexpr DWORD kMaxExpandedChars = 65535;

// The last part of a folder path ("C:\Users\jo\" gives "jo").
std::wstring LastPathPart(const std::wstring &folder) {
    return obExtractFileName(obExcludeTrailingPathDelimiter(folder));
}

std::wstring ExpandEnvironment(const std::wstring &text) {
    std::vector<wchar_t> buffer(kMaxExpandedChars + 1);
    const DWORD length = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), kMaxExpandedChars);
    // Zero is a failure, and a length above the buffer's size is the size that would be needed;
    // either gives an empty string, never a cut-off path.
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
    // The guard closes whichever key opened, also when the read raises.
    TRegistryKey guard(key);
    appData = obRegReadStr(key, kAppDataValue);
    return true;
}

// Whether every name of relative (a path below a folder) is one the system keeps as written:
// no "." or "..", no empty name, no "/" and none that ends in a dot or a blank.
bool PlainNamesBelow(const std::wstring &relative) {
    // An empty relative gives true, so a folder equal to the profile itself passes; "a\\b" yields
    // an empty part and false.
    for (size_t start = 0; start < relative.size();) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos) end = relative.size();
        const std::wstring part = relative.substr(start, end - start);
        if (part.empty() || part == L"." || part == L".." || part.find(L'/') != std::wstring::npos ||
            SetupIsAlteredName(part))
            return false;
        start = end + 1;
    }
    return true;
}

void ReportProfileListUser(const std::wstring &sid, const TSetupUsers::TUserProfileProc &proc) {
    if (obSameText(obExtractFileExt(sid), kBackupExt)) return;
    const std::wstring profile =
        ExpandEnvironment(obRegQueryStr(HKEY_LOCAL_MACHINE, kProfileList + sid, kProfileImagePath));
    if (profile.empty() || !obDirectoryExists(profile)) return;
    std::wstring appData;
    if (!ReadUserAppData(sid, appData)) return;
    // Only "%USERPROFILE%" is replaced; any other variable in the stored value stays as written.
    appData = obStringReplace(appData, kUserProfileVariable, profile, false, true);
    // An empty stored value reports nothing for that user.
    if (!appData.empty()) proc(LastPathPart(profile), appData, profile);
}
} // namespace

void TSetupUsers::Populate(const TUserProc &proc) {
    PopulateWithProfiles([&proc](const std::wstring &userName, const std::wstring &appDataFolder,
                                 const std::wstring &) { proc(userName, appDataFolder); });
}

void TSetupUsers::PopulateWithProfiles(const TUserProfileProc &proc) {
    const std::wstring profile = obShellGetSpecialFolder(CSIDL_PROFILE);
    proc(LastPathPart(profile), obIncludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_APPDATA)), profile);
    std::vector<std::wstring> sids;
    // No duplicate is removed: if the current user's own entry is in the profile list, that user
    // is reported a second time.
    obRegEnumKeys(HKEY_LOCAL_MACHINE, kProfileList, [&sids](const std::wstring &name) { sids.push_back(name); });
    for (const std::wstring &sid : sids) ReportProfileListUser(sid, proc);
}

TSetupAppDataPlace TSetupUsers::PlaceOf(const std::wstring &appDataFolder, const std::wstring &profileFolder) {
    const std::wstring appData = obIncludeTrailingPathDelimiter(SetupNormalizeDestination(appDataFolder));
    // Tested before the share test, so a device-namespace path never counts as a share.
    if (obStartsWith(appData, kDeviceNamespacePrefix, false)) return TSetupAppDataPlace::Elsewhere;
    // The forward-slash spelling of a network path counts as a share too.
    if (obIsUNCPath(appData) || obStartsWith(appData, L"//", false)) return TSetupAppDataPlace::OnShare;
    const std::wstring profile = obIncludeTrailingPathDelimiter(SetupNormalizeDestination(profileFolder));
    // With profile "C:\Users\jo\", "C:\Users\jo\AppData\Roaming\" leaves "AppData\Roaming", all
    // plain names, and gives InProfile, while "C:\Users\jo\..\ann\" leaves a ".." and gives
    // Elsewhere.
    if (!SetupIsAbsolutePath(profile) || obIsUNCPath(profile) || !obStartsWith(appData, profile, true) ||
        !PlainNamesBelow(obExcludeTrailingPathDelimiter(appData.substr(profile.size()))))
        return TSetupAppDataPlace::Elsewhere;
    return TSetupAppDataPlace::InProfile;
}
