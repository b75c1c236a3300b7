// Setup.Core.Users.h — the machine's users with their application-data folders, and where
// such a folder lies by its text: a user may set their own folder to any text, so only one
// written inside their own profile folder is theirs to have changed. Whether a link stands on
// the way is asked by the gate at each change, from the profile folder down (TSetupGate::AddRoot
// with the profile as the anchor), since a link may be swapped in during a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Where a user's application-data folder lies.
enum class TSetupAppDataPlace : uint8_t {
    InProfile, // inside the user's own profile folder by its text: every name below the profile is
               // one the system keeps as written (no ".", "..", "/" or trailing dot or blank)
    OnShare,   // a network path ("\\server\share\...", "\\?\UNC\..."): no profile folder holds it,
               // and its text may name any machine's folders
    Elsewhere, // anything else: outside the profile, or reached through ".."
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

    // Where appDataFolder lies, by its text, for the user whose profile folder is profileFolder.
    static TSetupAppDataPlace PlaceOf(const std::wstring &appDataFolder, const std::wstring &profileFolder);
};
