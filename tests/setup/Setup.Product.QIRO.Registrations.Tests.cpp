// The registrations that the product's own programs write (the demo's "Zentrix.exe" and
// "qiro_menu32.dll", which write real registry values) through an install: a run that fails,
// is stopped or is killed leaves them exactly as they were, a previous installation's
// included; a run that is done keeps what it registered, and the uninstall removes it.
#include "Setup.Core.Extract.h"
#include "Setup.Gate.h"
#include "Setup.Product.QIRO.Actions.Install.h"
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.Actions.Uninstall.h"
#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"
#include "TestSupport.h"

#include "Exceptions.h"
#include "Handles.h"
#include "MessageLoop.h"
#include "ORB.Utils.Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
// The keys, below HKEY_LOCAL_MACHINE in the 32-bit view (the product is a 32-bit program).
const wchar_t *const kRegistrationKeys[] = {
    L"Software\\Classes\\QIRO.AudioFile",
    L"Software\\Classes\\Applications\\QIRO.exe",
    L"Software\\QIRO",
    L"Software\\Classes\\CLSID\\{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85}",
    L"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\QIRO",
};
constexpr REGSAM kView = KEY_WOW64_32KEY;
const wchar_t kAllSwitches[] = L"/REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2";

HKEY OpenKey(const std::wstring &path, REGSAM access) {
    HKEY key = nullptr;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access | kView, &key) == ERROR_SUCCESS ? key : nullptr;
}

std::string Hex(const BYTE *data, DWORD size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (DWORD i = 0; i < size; ++i) text += {kDigits[data[i] >> 4], kDigits[data[i] & 15]};
    return text;
}

// The key and everything below it as lines: the key's path, then each value as "path | name |
// type | bytes", sorted within the key; then its sub-keys.
void ReadTree(const std::wstring &path, std::vector<std::string> &lines) {
    const TRegistryKey key(OpenKey(path, KEY_READ));
    if (!key) return;
    lines.push_back(WideToUtf8(path));
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        BYTE data[8192];
        DWORD nameLength = 16384, type = 0, size = sizeof(data);
        if (RegEnumValueW(key.Get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        values.push_back(WideToUtf8(path + L" | " + std::wstring(name, nameLength)) + " | " + std::to_string(type) +
                         " | " + Hex(data, size));
    }
    std::sort(values.begin(), values.end());
    lines.insert(lines.end(), values.begin(), values.end());
    std::vector<std::wstring> subKeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.emplace_back(name, length);
    }
    std::sort(subKeys.begin(), subKeys.end());
    for (const std::wstring &name : subKeys) ReadTree(path + L"\\" + name, lines);
}

// Every registration as it stands now, read with the plain registry functions.
std::vector<std::string> Registrations() {
    std::vector<std::string> lines;
    for (const wchar_t *key : kRegistrationKeys) ReadTree(key, lines);
    return lines;
}

void RemoveRegistrations() {
    for (const std::wstring key : kRegistrationKeys) {
        const size_t cut = key.find_last_of(L'\\');
        const TRegistryKey parent(OpenKey(key.substr(0, cut), KEY_READ | KEY_WRITE));
        if (parent) RegDeleteTreeW(parent.Get(), key.substr(cut + 1).c_str());
    }
}

// A string value of a registration key; empty when it is missing.
std::wstring Value(const std::wstring &path, const std::wstring &name = L"") {
    const TRegistryKey key(OpenKey(path, KEY_READ));
    wchar_t data[1024] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t), type = 0;
    if (!key || RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(data), &size) !=
                    ERROR_SUCCESS)
        return {};
    return data;
}

// Whether the registrations are those of the installation in folder: the file type opens
// its player, and the context menu is its shell-menu library's.
bool RegisteredFor(const std::wstring &folder) {
    return Value(L"Software\\Classes\\QIRO.AudioFile\\shell\\open\\command") == L"\"" + folder + L"QIRO.exe\" \"%1\"" &&
           Value(L"Software\\Classes\\CLSID\\{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85}\\InprocServer32") ==
               folder + L"System\\qiro_menu32.dll";
}

// Registers as an installation in folder does: its helper (with its shell-menu library
// beside it) run with the switches.
void RegisterFrom(const std::wstring &folder, const std::wstring &switches) {
    ASSERT_TRUE(CopyDemoHelper(L"Zentrix.exe", folder + L"Zentrix.exe"));
    ASSERT_TRUE(CopyDemoHelper(L"qiro_menu32.dll", folder + L"System\\qiro_menu32.dll"));
    std::wstring commandLine = L"\"" + folder + L"Zentrix.exe\" " + switches;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << "error " << GetLastError();
    const TKernelHandle process(info.hProcess), thread(info.hThread);
    ASSERT_EQ(WaitForSingleObject(process.Get(), kHangBoundMs), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.Get(), &code);
    ASSERT_EQ(code, 0u);
}

// The product with its helper and its shell-menu library, the demo's own programs, and a
// desktop shortcut.
const std::string kRegisteringScript =
    InstallScript(ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Zentrix.exe") +
                                                ScriptFile(L"$DEST\\System\\qiro_menu32.dll", L"qiro_menu32.dll")) +
                  ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO.exe")));

std::vector<TPackageFile> ProductFiles() {
    return {{L"QIRO.exe", TextBytes("program")},
            {L"Zentrix.exe", test_files::ReadBytes(obGetModulePath() + L"Zentrix.exe")},
            {L"qiro_menu32.dll", test_files::ReadBytes(obGetModulePath() + L"qiro_menu32.dll")}};
}

// The machine before the install: no registrations, those of an installation elsewhere, or
// those of an older installation in the destination (one that is not updated: the
// preparation unregisters its shell menu before the new files are written).
enum class TMachine : uint8_t { Clean, InstalledElsewhere, InstalledInTheFolder };

class TRegistrationsTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveRegistrations(); }
    void TearDown() override {
        RemoveRegistrations();
        DeleteFileW((obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"QIRO.lnk").c_str());
        DeleteFileW((obShellGetSpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"QIRO.lnk").c_str());
    }

    // Prepares the machine; the install goes into dest.
    void Plant(TMachine machine, const std::wstring &dest, const std::wstring &elsewhere) {
        if (machine == TMachine::InstalledElsewhere) RegisterFrom(elsewhere, kAllSwitches);
        if (machine != TMachine::InstalledInTheFolder) return;
        test_files::WriteText(dest + L"QIRO.ini", "[System]\r\nVersion=3400\r\nUserMode=1\r\n");
        RegisterFrom(dest, L"/REG=M1 /REG=R2");
    }

    static TOwned<TSetup> CreateInstall(const std::wstring &dest) {
        return CreateInstallSetup(AutoInstallInto(dest, L"/SILENT"), kRegisteringScript, ProductFiles());
    }

    TQIROProductScope Product;
    TAppRepoSandbox Repo;
};

const char *NameOf(TMachine machine) {
    switch (machine) {
    case TMachine::Clean:
        return "clean machine";
    case TMachine::InstalledElsewhere:
        return "installed elsewhere";
    default:
        return "installed in the folder";
    }
}
} // namespace

// The run's steps up to its registration, then a rollback, a kill and the recovery of the
// next start, or a commit (after which the uninstall's unregistering removes it all).
TEST_F(TRegistrationsTest, ARolledBackOrKilledRunLeavesTheRegistrationsAsTheyWereAndACommitKeepsThem) {
    enum class TEnding : uint8_t { RolledBack, Killed, Committed };
    for (const TMachine machine : {TMachine::Clean, TMachine::InstalledElsewhere, TMachine::InstalledInTheFolder}) {
        for (const TEnding ending : {TEnding::RolledBack, TEnding::Killed, TEnding::Committed}) {
            const std::string where = std::string(NameOf(machine)) + ", " +
                                      (ending == TEnding::RolledBack ? "rolled back"
                                       : ending == TEnding::Killed   ? "killed"
                                                                     : "committed");
            TTempFolder dest, elsewhere;
            Plant(machine, dest.Path(), elsewhere.Path());
            const std::vector<std::string> before = Registrations();
            {
                auto setup = CreateInstall(dest.Path());
                ASSERT_FALSE(setup->GetFlag(sfUpdate)) << where;
                setup->Gate()->BeginRun();
                RunActions(
                    {&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionIntegrate});
                ASSERT_TRUE(RegisteredFor(dest.Path())) << where;
                if (ending == TEnding::RolledBack) setup->Gate()->Rollback();
                if (ending == TEnding::Committed) setup->Gate()->Commit();
                // Killed: the run ends here without a word, its journal on record.
            }
            if (ending == TEnding::Killed) {
                ASSERT_TRUE(TSetupGate::HasJournal()) << where;
                CreateInstall(dest.Path())->Gate()->Recover();
            }
            EXPECT_FALSE(TSetupGate::HasJournal()) << where;
            if (ending != TEnding::Committed) {
                EXPECT_EQ(Registrations(), before) << where;
                RemoveRegistrations();
                continue;
            }
            EXPECT_TRUE(RegisteredFor(dest.Path())) << where;
            EXPECT_EQ(Value(L"Software\\Classes\\Applications\\QIRO.exe\\shell\\open\\command"),
                      L"\"" + dest.Path() + L"QIRO.exe\" \"%1\"")
                << where;
            auto uninstall = CreateUninstallSetup(L"/AUTO", kRegisteringScript, dest.Path());
            RunActions({&NewSetupActionUninstallIntegration});
            // The helper's calls tell a helper that never ran from one that left them.
            EXPECT_EQ(Registrations(), std::vector<std::string>{})
                << where
                << "; the helper's calls: " << ::testing::PrintToString(DemoLogLines(dest.Path() + L"Zentrix.log"));
        }
    }
}

// Whole runs over an installation elsewhere that fail, or are stopped, after the helper
// registered: the registrations are that installation's again.
TEST_F(TRegistrationsTest, AWholeRunThatFailsOrIsStoppedAfterItsRegistrationPutsThemBack) {
    for (const bool stopped : {false, true}) {
        TTempFolder dest, elsewhere;
        Plant(TMachine::InstalledElsewhere, dest.Path(), elsewhere.Path());
        const std::vector<std::string> before = Registrations();
        ASSERT_TRUE(RegisteredFor(elsewhere.Path()));
        auto setup = CreateInstall(dest.Path());
        const std::wstring shortcut = setup->Resources()->ExpandPath(L"$DESKTOP\\QIRO.lnk");
        // As the shortcuts are made: the stop question answered OK, or a folder of the user's
        // where the shortcut goes (which fails the run).
        std::vector<TNotifyEntry> log;
        TRecordingListener listener(L"run", log);
        listener.OnNotify = [&](int32_t code, intptr_t param) {
            if (code != snStatusText || std::wstring(reinterpret_cast<const wchar_t *>(param)) != L"Creating shortcuts")
                return;
            if (stopped)
                setup->Thread()->Terminate();
            else
                test_files::MakeFolder(shortcut);
        };
        setup->AddListener(&listener);
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 30000);
        RemoveDirectoryW(shortcut.c_str());
        ASSERT_TRUE(setup->HasErrors()) << stopped;
        const std::wstring errors = setup->Errors()->GetText();
        EXPECT_EQ(errors.find(L"is a folder where Setup must write a file") != std::wstring::npos, !stopped)
            << WideToUtf8(errors);
        EXPECT_EQ(DemoLogLines(dest / L"Zentrix.log"), std::vector<std::string>{WideToUtf8(kAllSwitches)}) << stopped;
        EXPECT_EQ(Registrations(), before) << stopped;
        EXPECT_FALSE(TSetupGate::HasJournal());
        RemoveRegistrations();
    }
}

// An uninstall stopped once it had removed the shortcuts and the registrations (a stop takes
// effect between its steps), then Setup run over what it left, as a person starts it again:
// the update gives the installation back its shortcut and registrations, and the installation
// is whole again. An update of a whole installation keeps them as they are: a shortcut the
// person deleted stays deleted, and the helper is not run again.
TEST_F(TRegistrationsTest, SetupOverAnInstallationWhoseRemovalWasStoppedMakesItWhole) {
    TTempFolder dest;
    const std::wstring log = dest / L"Zentrix.log";
    const std::string all = WideToUtf8(kAllSwitches);
    // The product's own run over dest, to its end; its errors, empty when it succeeded.
    auto runSetup = [&](bool update) {
        auto setup = CreateInstall(dest.Path());
        EXPECT_EQ(setup->GetFlag(sfUpdate), update);
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 30000);
        return WideToUtf8(setup->Errors()->GetText());
    };
    const std::wstring shortcut = CreateInstall(dest.Path())->Resources()->ExpandPath(L"$DESKTOP\\QIRO.lnk");
    ASSERT_EQ(runSetup(false), "");
    ASSERT_TRUE(test_files::Exists(shortcut));
    ASSERT_TRUE(RegisteredFor(dest.Path()));
    {
        auto uninstall = CreateUninstallSetup(L"/AUTO", kRegisteringScript, dest.Path());
        RunActions({&NewSetupActionUninstallIntegration});
    }
    ASSERT_FALSE(test_files::Exists(shortcut));
    ASSERT_EQ(Registrations(), std::vector<std::string>{});
    ASSERT_EQ(DemoLogLines(log), (std::vector<std::string>{all, "/REG=U"}));

    ASSERT_EQ(runSetup(true), "");
    EXPECT_TRUE(test_files::Exists(shortcut)) << "the shortcut is not back";
    EXPECT_TRUE(RegisteredFor(dest.Path())) << "the registrations are not back";
    EXPECT_EQ(DemoLogLines(log), (std::vector<std::string>{all, "/REG=U", all}));

    // Whole again: an update now keeps what is there, and makes nothing the person removed.
    ASSERT_TRUE(DeleteFileW(shortcut.c_str()));
    ASSERT_EQ(runSetup(true), "");
    EXPECT_FALSE(test_files::Exists(shortcut)) << "an update of a whole installation made a shortcut";
    EXPECT_EQ(DemoLogLines(log), (std::vector<std::string>{all, "/REG=U", all}));
    EXPECT_TRUE(RegisteredFor(dest.Path()));
}
