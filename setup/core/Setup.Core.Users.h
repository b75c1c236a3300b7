// Setup.Core.Users.h — the machine's users with their application-data folders.
#pragma once

#include <functional>
#include <string>

class TSetupUsers {
public:
    using TUserProc = std::function<void(const std::wstring &userName, const std::wstring &appDataFolder)>;

    TSetupUsers() = delete;

    // The current user first (its application-data folder with a trailing delimiter), then
    // every entry of the profile list whose profile folder exists, with its "AppData" shell
    // folder as stored in the user's hive (or the default user's), "%USERPROFILE%" replaced
    // by the profile folder and no delimiter added. Entries named "*.bak" are skipped.
    static void Populate(const TUserProc &proc);
    // The same users, each with its profile folder too.
    using TUserProfileProc = std::function<void(const std::wstring &userName, const std::wstring &appDataFolder,
                                                const std::wstring &profileFolder)>;
    static void PopulateWithProfiles(const TUserProfileProc &proc);
};
