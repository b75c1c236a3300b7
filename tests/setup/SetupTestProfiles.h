// Users of the machine made for one test: profile-list entries with their profile folders and,
// where given, the "AppData" shell folder of the user's hive; removed with the sandbox.
#pragma once

#include "Exceptions.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

inline constexpr wchar_t kProfileList[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
inline constexpr wchar_t kUserShellFolders[] =
    L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

inline void WriteRegistryString(HKEY root, const std::wstring &key, const wchar_t *name, const std::wstring &value,
                                DWORD type) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS)
        << WideToUtf8(key);
    RegSetValueExW(handle, name, 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

class TProfileSandbox {
public:
    TProfileSandbox() = default;
    TProfileSandbox(const TProfileSandbox &) = delete;
    TProfileSandbox &operator=(const TProfileSandbox &) = delete;
    ~TProfileSandbox() {
        for (const std::wstring &sid : FSids) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kProfileList + sid).c_str());
            RegDeleteTreeW(HKEY_USERS, sid.c_str());
        }
    }
    void AddProfile(const std::wstring &sid, const std::wstring &imagePath) {
        FSids.push_back(sid);
        WriteRegistryString(HKEY_LOCAL_MACHINE, kProfileList + sid, L"ProfileImagePath", imagePath, REG_EXPAND_SZ);
    }
    void AddAppData(const std::wstring &sid, const std::wstring &appData) {
        WriteRegistryString(HKEY_USERS, sid + kUserShellFolders, L"AppData", appData, REG_EXPAND_SZ);
    }
    // A user with both.
    void AddUser(const std::wstring &sid, const std::wstring &profile, const std::wstring &appData) {
        AddProfile(sid, profile);
        AddAppData(sid, appData);
    }

private:
    std::vector<std::wstring> FSids;
};

// Two users whose application data lies outside their own profile, each at a folder of Alice's:
// Mallory's climbs out of his profile with "..", Mallet's passes a link in his. Alice's two
// folders are Documents (Mallory's aim) and Data (Mallet's).
class TUsersAimingAtAnother {
public:
    TUsersAimingAtAnother() {
        for (const wchar_t *folder : {L"Mallory", L"Mallet", L"Alice", L"Alice\\Documents", L"Alice\\Data"})
            FMade = test_files::MakeFolder(FUsers / folder) && FMade;
        FLinked = std::make_unique<TTestLink>(FUsers / L"Mallet\\Linked", FUsers / L"Alice\\Data");
        FMade = FMade && FLinked->Made();
        FSandbox.AddUser(L"S-1-5-21-64-64-64-1001", FUsers / L"Mallory", FUsers / L"Mallory\\..\\Alice\\Documents");
        FSandbox.AddUser(L"S-1-5-21-64-64-64-1002", FUsers / L"Mallet", FUsers / L"Mallet\\Linked");
    }
    bool Made() const { return FMade; }
    const TTempFolder &Users() const { return FUsers; }
    // The run said, once for each of the two, that it left their settings where they are.
    void ExpectOneNoticeEach(const std::vector<std::wstring> &notices) const {
        for (const wchar_t *user : {L"\"Mallory\"", L"\"Mallet\""})
            EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                                    [user](const std::wstring &n) {
                                        return n.find(std::wstring(L"left the settings of ") + user) !=
                                               std::wstring::npos;
                                    }),
                      1)
                << WideToUtf8(user);
    }

private:
    TTempFolder FUsers;
    std::unique_ptr<TTestLink> FLinked;
    TProfileSandbox FSandbox;
    bool FMade = true;
};
