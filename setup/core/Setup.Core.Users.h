// Setup.Core.Users.h — the machine's users with their application-data folders, and where
// such a folder lies as a run that changes it must see it: a user may set their own folder to
// any text, so only one inside their own profile folder, by final paths and without a link on
// the way, is theirs to have changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where a user's application-data folder lies.
enum class TSetupAppDataPlace : uint8_t {
    InProfile, // inside the user's own profile folder: every name below the profile is a real
               // folder of it (no ".", "..", link or junction), and so is the final path
    OnShare,   // a network path ("\\server\share\...", "\\?\UNC\..."): no profile folder holds it,
               // and its text may name any machine's folders
    Elsewhere, // anything else: outside the profile, or reached through a link or ".."
};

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

    // Where appDataFolder lies for the user whose profile folder is profileFolder. Asked of
    // the folders as they stand now: right before a change, not once for a whole run.
    static TSetupAppDataPlace PlaceOf(const std::wstring &appDataFolder, const std::wstring &profileFolder);
};
