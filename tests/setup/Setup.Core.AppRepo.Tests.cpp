#include "Setup.Core.AppRepo.h"

#include "Setup.Gate.Errors.h"
#include "SetupTestAppRepo.h"
#include "TestSupport.h"

#include "Handles.h"

#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <sddl.h>

using test_files::TTempFolder;

namespace {
std::wstring Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[16];
    swprintf(text, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}
} // namespace

TEST(TSetupAppRepo, KeyPathIsTheWindowsUninstallKey) {
    EXPECT_EQ(TSetupAppRepo::GetKeyPath(), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
}

TEST(TSetupAppRepo, RegisterWritesEveryValueUnderTheNameWithoutSpaces) {
    TAppRepoSandbox sandbox;
    TTempFolder folder;
    const std::wstring exe = folder.Path() + L"Uninstall.exe";
    TSetupAppRepo::Register(L"QIRO Audio Player", exe, L"5.2.0.1", L"QIRO Team", L"https://qiro.example");

    ASSERT_TRUE(sandbox.Exists(L"QIROAudioPlayer"));
    EXPECT_FALSE(sandbox.Exists(L"QIRO Audio Player"));
    const std::wstring entry = L"QIROAudioPlayer";
    EXPECT_EQ(sandbox.Dword(entry, L"NoModify"), 1u);
    EXPECT_EQ(sandbox.Dword(entry, L"NoRepair"), 1u);
    EXPECT_EQ(sandbox.String(entry, L"DisplayIcon"), exe);
    EXPECT_EQ(sandbox.String(entry, L"DisplayName"), L"QIRO Audio Player");
    EXPECT_EQ(sandbox.String(entry, L"DisplayVersion"), L"5.2.0.1");
    EXPECT_EQ(sandbox.String(entry, L"InstallDate"), Today());
    EXPECT_EQ(sandbox.String(entry, L"InstallPath"), folder.Path());
    EXPECT_EQ(sandbox.String(entry, L"Publisher"), L"QIRO Team");
    EXPECT_EQ(sandbox.String(entry, L"UninstallString"), L"\"" + exe + L"\"");
    EXPECT_EQ(sandbox.String(entry, L"URLInfoAbout"), L"https://qiro.example");
    std::vector<std::wstring> names = sandbox.ValueNames(entry);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"DisplayIcon", L"DisplayName", L"DisplayVersion", L"InstallDate",
                                                L"InstallPath", L"NoModify", L"NoRepair", L"Publisher", L"URLInfoAbout",
                                                L"UninstallString"}));
}

TEST(TSetupAppRepo, RegisterReplacesAnEarlierEntryWhole) {
    TAppRepoSandbox sandbox;
    sandbox.AddEntry(L"QIRO", {{L"DisplayVersion", L"4.5"}, {L"QuietUninstallString", L"old.exe /S"}}, L"Stale");
    TSetupAppRepo::Register(L"QIRO", L"C:\\QIRO\\Uninstall.exe", L"5.2", L"P", L"H");

    EXPECT_EQ(sandbox.String(L"QIRO", L"DisplayVersion"), L"5.2");
    EXPECT_EQ(sandbox.String(L"QIRO", L"QuietUninstallString"), std::nullopt);
    EXPECT_FALSE(sandbox.Exists(L"QIRO\\Stale"));
}

TEST(TSetupAppRepo, UnregisterDeletesOnlyTheProductsEntry) {
    TAppRepoSandbox sandbox;
    sandbox.AddEntry(L"QIROPlayer", {{L"DisplayName", L"QIRO Player"}}, L"Sub\\Deeper");
    sandbox.AddEntry(L"Other", {{L"DisplayName", L"Other"}});

    TSetupAppRepo::Unregister(L"QIRO Player");
    EXPECT_FALSE(sandbox.Exists(L"QIROPlayer"));
    EXPECT_TRUE(sandbox.Exists(L"Other"));

    // A name of blanks names no entry: the list of all programs must survive it.
    TSetupAppRepo::Unregister(L"  ");
    TSetupAppRepo::Register(L" ", L"C:\\x\\Uninstall.exe", L"1", L"P", L"H");
    EXPECT_TRUE(sandbox.Exists(L"Other"));
    EXPECT_EQ(sandbox.ValueNames(L""), std::vector<std::wstring>{});
    TSetupAppRepo::Unregister(L"Missing"); // nothing there: silent
}

namespace {
// The sandbox's key, made so that this process cannot change what lies below it: volatile (a
// volatile key takes no lasting sub-key) or read-only by its DACL. The handle opened before
// puts the DACL back, so that the sandbox can go.
class TLockedSandboxKey {
public:
    TLockedSandboxKey(const TAppRepoSandbox &sandbox, bool isVolatile) {
        const std::wstring path = sandbox.Key(L"");
        HKEY key = nullptr;
        Made = RegCreateKeyExW(HKEY_CURRENT_USER, path.substr(0, path.size() - 1).c_str(), 0, nullptr,
                               isVolatile ? REG_OPTION_VOLATILE : 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) == ERROR_SUCCESS;
        FKey.Reset(key);
        if (Made && !isVolatile) Made = SetDacl(L"D:P(A;;KR;;;WD)");
    }
    ~TLockedSandboxKey() { SetDacl(L"D:P(A;;KA;;;WD)"); }

    bool Made = false;

private:
    bool SetDacl(const wchar_t *sddl) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!FKey || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            return false;
        const bool set = RegSetKeySecurity(FKey.Get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        LocalFree(descriptor);
        return set;
    }

    TRegistryKey FKey;
};
} // namespace

// An entry that cannot be written or deleted fails the run (which is then undone), naming the
// key: reported as done, the installation would be missing from the programs list, or an entry
// would start an uninstaller that is gone. What stood there stays as it was.
TEST(TSetupAppRepo, AnEntryThatCannotBeWrittenOrDeletedFailsNamingTheKey) {
    struct Case {
        const char *Title;
        bool Volatile, Earlier, Register;
        const wchar_t *Text;
    };
    const Case cases[] = {
        {"a key that cannot be made", true, false, true, L"Cannot write the registry key"},
        {"an earlier entry in a key that is read-only", false, true, true, L"Cannot write the registry key"},
        {"an entry to remove in a key that is read-only", false, true, false, L"Cannot delete the registry key"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TAppRepoSandbox sandbox;
        if (c.Earlier) sandbox.AddEntry(L"QIRO", {{L"DisplayVersion", L"4.5"}});
        TLockedSandboxKey locked(sandbox, c.Volatile);
        ASSERT_TRUE(locked.Made);
        try {
            if (c.Register)
                TSetupAppRepo::Register(L"QIRO", L"C:\\QIRO\\Uninstall.exe", L"5.2", L"P", L"H");
            else
                TSetupAppRepo::Unregister(L"QIRO");
            ADD_FAILURE() << "reported as done";
        } catch (const EInstallerInstallError &e) {
            EXPECT_EQ(e.Message().find(std::wstring(c.Text) + L" \"HKCU\\" + sandbox.Key(L"QIRO") + L"\"."), 0u)
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(sandbox.String(L"QIRO", L"DisplayVersion"),
                  c.Earlier ? std::optional<std::wstring>(L"4.5") : std::nullopt);
    }
}

TEST(TSetupAppRepo, GetInstallPathFollowsQuotedUninstallerAndIcon) {
    TAppRepoSandbox sandbox;
    TTempFolder a, b;
    const std::wstring missing = a.Path() + L"gone\\";
    struct Case {
        const char *Title;
        std::vector<std::pair<std::wstring, std::wstring>> Values;
        std::wstring Found; // empty: none
    };
    const Case cases[] = {
        {"quoted uninstaller",
         {{L"InstallPath", missing}, {L"UninstallString", L"\"" + b.Path() + L"Uninstall.exe\""}},
         b.Path()},
        {"plain uninstaller", {{L"UninstallString", a.Path() + L"Uninstall.exe"}}, a.Path()},
        {"quoted icon",
         {{L"UninstallString", L"\"" + missing + L"u.exe\""}, {L"DisplayIcon", L"\"" + a.Path() + L"q.exe\""}},
         a.Path()},
        {"nothing exists", {{L"InstallPath", missing}, {L"UninstallString", L"\"" + missing + L"u.exe\""}}, L""},
    };
    for (const auto &c : cases) {
        sandbox.AddEntry(L"Case", c.Values);
        std::wstring path;
        EXPECT_EQ(TSetupAppRepo::FindInstallPath(L"Case", path), !c.Found.empty()) << c.Title;
        if (!c.Found.empty()) { EXPECT_EQ(path, c.Found) << c.Title; }
        EXPECT_EQ(TSetupAppRepo::GetInstallPath(sandbox.Key(L"Case"), 0, path), !c.Found.empty()) << c.Title;
        TSetupAppRepo::Unregister(L"Case");
    }
    std::wstring path;
    EXPECT_FALSE(TSetupAppRepo::GetInstallPath(sandbox.Key(L"NoSuchEntry"), 0, path));
}

namespace {
// The real uninstall key of the machine in one registry view, read with the plain API.
bool EntryExistsInView(const std::wstring &entry, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (TSetupAppRepo::GetKeyPath() + entry).c_str(), 0, KEY_READ | view, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}
} // namespace

// The product is 32-bit and reads its entry in the 32-bit view: every build writes it there.
// Where the two views are one (a 32-bit system) there is nothing to tell apart.
// The uninstall asks for its entry once its folder may be gone (with the settings and the
// backups): the entry is the folder's when the folder it stands for is that one, whether the
// folder exists or not; an entry whose existing folder is another is not.
TEST(TSetupAppRepo, AnEntryPointsAtItsFolderAlsoOnceTheFolderIsGone) {
    TAppRepoSandbox sandbox;
    TTempFolder other;
    const std::wstring gone = other.Path() + L"gone\\";
    struct Case {
        const char *Title;
        std::vector<std::pair<std::wstring, std::wstring>> Values;
        std::wstring Folder;
        bool PointsAt;
    };
    const Case cases[] = {
        {"the installation's entry, its folder gone",
         {{L"InstallPath", gone}, {L"UninstallString", L"\"" + gone + L"Uninstall.exe\""}},
         gone,
         true},
        {"only the uninstaller names it", {{L"UninstallString", L"\"" + gone + L"Uninstall.exe\""}}, gone, true},
        {"another installation's, that exists",
         {{L"InstallPath", other.Path()}, {L"UninstallString", L"\"" + gone + L"Uninstall.exe\""}},
         gone,
         false},
        {"the existing folder it stands for",
         {{L"InstallPath", gone}, {L"DisplayIcon", other.Path() + L"Uninstall.exe"}},
         other.Path(),
         true},
        {"another folder, both gone", {{L"InstallPath", gone}}, other.Path() + L"elsewhere\\", false},
    };
    for (const auto &c : cases) {
        sandbox.AddEntry(L"QIRO", c.Values);
        REGSAM view = 0;
        EXPECT_EQ(TSetupAppRepo::PointsAt(L"QIRO", c.Folder, &view), c.PointsAt) << c.Title;
        if (c.PointsAt) { EXPECT_EQ(view, TSetupAppRepo::kProductView) << c.Title; }
        TSetupAppRepo::Unregister(L"QIRO");
    }
    EXPECT_FALSE(TSetupAppRepo::PointsAt(L"QIRO", gone)) << "no entry";
}

TEST(TSetupAppRepo, TheRealEntryLivesInThe32BitViewAndIsRemovedWhereItWasFound) {
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    const bool twoViews = sizeof(void *) == 8 || wow64;
    const std::wstring name = L"QIROViewTest" + std::to_wstring(GetCurrentProcessId());
    TTempFolder folder;

    TSetupAppRepo::Register(name, folder.Path() + L"Uninstall.exe", L"5.2", L"P", L"H");
    EXPECT_TRUE(EntryExistsInView(name, KEY_WOW64_32KEY));
    if (twoViews) { EXPECT_FALSE(EntryExistsInView(name, KEY_WOW64_64KEY)); }
    std::wstring path;
    REGSAM view = 0;
    EXPECT_TRUE(TSetupAppRepo::FindInstallPath(name, path, &view));
    EXPECT_EQ(view, KEY_WOW64_32KEY);
    TSetupAppRepo::Unregister(name);
    EXPECT_FALSE(EntryExistsInView(name, KEY_WOW64_32KEY));
    if (!twoViews) return;

    // An entry an older installer left in the 64-bit view is found there and removed there.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (TSetupAppRepo::GetKeyPath() + name).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring installPath = folder.Path();
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE *>(installPath.c_str()),
                   static_cast<DWORD>((installPath.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    path.clear();
    ASSERT_TRUE(TSetupAppRepo::FindInstallPath(name, path, &view));
    EXPECT_EQ(view, KEY_WOW64_64KEY);
    EXPECT_EQ(path, folder.Path());
    TSetupAppRepo::Unregister(name, view);
    EXPECT_FALSE(EntryExistsInView(name, KEY_WOW64_64KEY));
}
