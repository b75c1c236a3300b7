#include "Setup.Core.Users.h"
#include "SetupTestProfiles.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Exceptions.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

using test_files::TTempFolder;

// ---- Users -------------------------------------------------------------------------------

TEST(TSetupUsers, ReportsTheCurrentUserFirstThenTheProfileList) {
    TTempFolder folder;
    const std::wstring one = folder / L"Profile One", two = folder / L"Profile Two";
    ASSERT_TRUE(test_files::MakeFolder(one));
    ASSERT_TRUE(test_files::MakeFolder(two));
    SetEnvironmentVariableW(L"SETUP_TEST_PROFILES", obExcludeTrailingPathDelimiter(folder.Path()).c_str());
    TProfileSandbox sandbox;
    // A loaded hive with a relative part after the profile folder; the variable is any case.
    sandbox.AddProfile(L"S-1-5-21-7-7-7-1001", L"%SETUP_TEST_PROFILES%\\Profile One");
    sandbox.AddAppData(L"S-1-5-21-7-7-7-1001", L"%UserProfile%\\Data\\Roaming");
    // No hive of its own: the default user's shell folders.
    sandbox.AddProfile(L"S-1-5-21-7-7-7-1002", two);
    // Skipped: a backup entry, and a profile whose folder is gone.
    sandbox.AddProfile(L"S-1-5-21-7-7-7-1003.bak", two);
    sandbox.AddProfile(L"S-1-5-21-7-7-7-1004", folder / L"Gone");

    std::vector<std::pair<std::wstring, std::wstring>> users;
    TSetupUsers::Populate(
        [&users](const std::wstring &name, const std::wstring &appData) { users.emplace_back(name, appData); });

    ASSERT_GE(users.size(), 3u);
    const std::wstring profile = obShellGetSpecialFolder(CSIDL_PROFILE);
    EXPECT_EQ(users[0].first, obExtractFileName(obExcludeTrailingPathDelimiter(profile)));
    EXPECT_EQ(users[0].second, obShellGetAppData());
    EXPECT_EQ(users[0].second.back(), L'\\');

    std::vector<std::pair<std::wstring, std::wstring>> ours;
    for (const auto &user : users)
        if (obStartsWith(user.first, L"Profile", false)) ours.push_back(user);
    const std::wstring defaultAppData =
        obStringReplace(obRegQueryStr(HKEY_USERS, L".DEFAULT" + std::wstring(kUserShellFolders), L"AppData"),
                        L"%USERPROFILE%", two, false, true);
    ASSERT_FALSE(defaultAppData.empty());
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Profile One", one + L"\\Data\\Roaming"},
        {L"Profile Two", defaultAppData},
    };
    EXPECT_EQ(ours, expected);
}

// Where a user's application-data folder lies, by its text: inside the profile only below it by
// names the system keeps as written; a share, a device path, "..", ".", a name the system would
// alter, or a folder outside are not. A link on the way is no matter of the text: the gate asks
// for it at each change, from the profile down (the gate's anchored roots), so that a link
// swapped in after this answer is refused too.
TEST(TSetupUsers, AnApplicationDataFolderLiesInsideItsProfileByItsText) {
    TTempFolder folder;
    const std::wstring profile = folder / L"Jo";
    for (const std::wstring &made : {profile, profile + L"\\AppData", folder / L"Other"})
        ASSERT_TRUE(test_files::MakeFolder(made));
    TTestLink link(profile + L"\\Linked", folder / L"Other");
    ASSERT_TRUE(link.Made());
    struct Case {
        std::wstring AppData;
        TSetupAppDataPlace Place;
    };
    const Case cases[] = {
        {profile + L"\\AppData\\Roaming", TSetupAppDataPlace::InProfile},
        {profile + L"\\AppData\\Roaming\\", TSetupAppDataPlace::InProfile},
        {profile, TSetupAppDataPlace::InProfile},
        {L"\\\\?\\" + profile + L"\\AppData", TSetupAppDataPlace::InProfile},
        {profile + L"\\..\\Other", TSetupAppDataPlace::Elsewhere},
        {profile + L"\\.\\AppData", TSetupAppDataPlace::Elsewhere},
        {profile + L"\\AppData.", TSetupAppDataPlace::Elsewhere},
        {profile + L"\\AppData/Roaming", TSetupAppDataPlace::Elsewhere},
        {profile + L"\\Linked", TSetupAppDataPlace::InProfile},
        {profile + L"\\Linked\\Roaming", TSetupAppDataPlace::InProfile},
        {folder / L"Other", TSetupAppDataPlace::Elsewhere},
        {profile + L"2\\AppData", TSetupAppDataPlace::Elsewhere},
        {L"\\\\.\\" + profile + L"\\AppData", TSetupAppDataPlace::Elsewhere},
        {L"\\\\server\\share\\Jo\\AppData", TSetupAppDataPlace::OnShare},
        {L"\\\\?\\UNC\\server\\share\\Jo", TSetupAppDataPlace::OnShare},
        {L"", TSetupAppDataPlace::Elsewhere},
    };
    for (const auto &c : cases) EXPECT_EQ(TSetupUsers::PlaceOf(c.AppData, profile), c.Place) << WideToUtf8(c.AppData);
    EXPECT_EQ(TSetupUsers::PlaceOf(profile + L"\\AppData", L""), TSetupAppDataPlace::Elsewhere);
}
