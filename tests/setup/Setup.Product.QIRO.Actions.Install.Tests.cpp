/*
 * Tests the install-side actions of the QIRO product: the configuration writer, the call to the
 * Windows-integration helper, shortcut creation, and the summaries they add. TInstallActionsTest
 * gives each test a product scope, an app-repo sandbox and a temporary destination. Its Create
 * builds an unattended setup into that destination from an install script, and RunActions then
 * runs the listed action factories. TShortcutsTest also writes a program and a readme into the
 * destination. It clears the machine's common desktop and start-menu shortcuts before and after
 * each test, because those folders lie outside the sandbox.
 */
#include "Setup.Product.QIRO.Actions.Install.h"

#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"

#include "Handles.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "OSVersion.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
// The whole file is read into memory, so the checks run on a snapshot taken after the action has
// finished writing.
TOwned<TORBIniFile> ReadIni(const std::wstring &fileName) {
    TOwned<TORBIniFile> ini = TORBIniFile::CreateInMemory();
    ini->LoadFromFile(fileName);
    return ini;
}

// An action that adds nothing to the summary yields an empty string, as the config and shell-cache
// checks expect.
std::wstring SummaryOf(TSetupAction &action) {
    TOwned<TSetupSummaryBuilder> builder = New<TSetupSummaryBuilder>();
    action.BuildSummary(builder.get());
    return builder->ToString();
}

class TInstallActionsTest : public ::testing::Test {
protected:
    // productChildren is XML placed into the install script's product, and switches are added to
    // the unattended command line that installs into Dest.
    TOwned<TSetup> Create(const std::string &productChildren = "", const std::wstring &switches = L"") {
        return CreateInstallSetup(AutoInstallInto(Dest.Path(), switches), InstallScript(productChildren), {});
    }

    // Members are built in this order and destroyed in reverse, so Dest goes first and the product
    // scope last.
    TQIROProductScope Product;
    TAppRepoSandbox Repo;
    TTempFolder Dest;
};
} // namespace

// ---- Configuration ---------------------------------------------------------------------

TEST_F(TInstallActionsTest, ConfigWritesSystemAndIntegrationOfAFreshInstall) {
    // A fresh install with no QIRO.ini: the writer must make a new ID, take DefaultLang and
    // Version from the product, and copy the options' [Integration] as it stands.
    auto setup = Create();
    setup->Options()->WriteBool(L"Integration", L"IntegrateToWindows", false);
    setup->Options()->WriteBool(L"Integration", L"ShortcutDesktop", true);
    RunActions({&NewSetupActionConfig});

    TOwned<TORBIniFile> config = ReadIni(Dest / L"QIRO.ini");
    const std::string id = WideToUtf8(config->ReadString(L"System", L"ID", L""));
    // A braced GUID with upper-case hex digits, for example
    // {01234567-89AB-CDEF-0123-456789ABCDEF}.
    EXPECT_TRUE(std::regex_match(id, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}")))
        << id;
    EXPECT_EQ(config->ReadString(L"System", L"DefaultLang", L""), L"English.lng");
    EXPECT_EQ(config->ReadString(L"System", L"UserMode", L""), L"1");
    EXPECT_EQ(config->ReadString(L"System", L"Version", L""), L"5200");
    EXPECT_EQ(config->ReadSectionText(L"Integration"), L"IntegrateToWindows=0\r\nShortcutDesktop=1\r\n");

    // A second install (a run of its own) gives the installation a new identity.
    setup.reset();
    // A separate run over the same folder, which by now holds the first run's QIRO.ini.
    auto second = Create();
    RunActions({&NewSetupActionConfig});
    EXPECT_NE(WideToUtf8(ReadIni(Dest / L"QIRO.ini")->ReadString(L"System", L"ID", L"")), id);
}

TEST_F(TInstallActionsTest, ConfigKeepsTheUsersSectionsAndReplacesSystemAndIntegration) {
    // The existing file has a user section, a [System] with an extra key, and an [Integration]
    // with one key.
    test_files::WriteText(Dest / L"QIRO.ini", "[Player]\r\nVolume=80\r\n[System]\r\nVersion=4510\r\nUserMode=1\r\n"
                                              "Legacy=1\r\n[Integration]\r\nAssociateWithFiles=0\r\n");
    auto setup = Create(); // the installation's [Integration] seeds the options
    ASSERT_EQ(setup->Options()->ReadSectionText(L"Integration"), L"AssociateWithFiles=0\r\n");
    // The options' section replaces the seeded one, so the written [Integration] must follow the
    // options and not the old file.
    setup->Options()->WriteSectionText(L"Integration", L"RegisterContextMenu=0\r\n");
    RunActions({&NewSetupActionConfig});

    TOwned<TORBIniFile> config = ReadIni(Dest / L"QIRO.ini");
    EXPECT_EQ(config->ReadSectionText(L"Player"), L"Volume=80\r\n");
    EXPECT_EQ(config->ReadSectionText(L"Integration"), L"RegisterContextMenu=0\r\n");
    // [System] is rewritten whole: any key the writer does not set is dropped, not carried over.
    EXPECT_FALSE(config->ExistsKey(L"System", L"Legacy"));
    EXPECT_EQ(config->ReadString(L"System", L"Version", L""), L"5200");
    EXPECT_EQ(config->ReadString(L"System", L"UserMode", L""), L"1");
    EXPECT_EQ(config->ReadString(L"System", L"DefaultLang", L""), L"English.lng");
}

TEST_F(TInstallActionsTest, ConfigOfAPortableInstallHasUserModeZero) {
    // The /PORTABLE switch alone sets sfPortable, and UserMode is written as 0 instead of 1.
    auto setup = Create("", L"/PORTABLE");
    ASSERT_TRUE(setup->GetFlag(sfPortable));
    RunActions({&NewSetupActionConfig});
    EXPECT_EQ(ReadIni(Dest / L"QIRO.ini")->ReadString(L"System", L"UserMode", L""), L"0");
}

TEST_F(TInstallActionsTest, ConfigThatCannotBeWrittenFailsTheInstall) {
    test_files::WriteText(Dest / L"QIRO.ini", "[Player]\r\nVolume=80\r\n");
    auto setup = Create();
    // Share mode 0 holds the file exclusively, so the writer cannot open it while the handle
    // lives.
    TFileHandle lock(CreateFileW((Dest / L"QIRO.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    try {
        RunActions({&NewSetupActionConfig});
        // Reached only if RunActions returned without throwing.
        ADD_FAILURE() << "an unwritten configuration was reported as written";
    } catch (const EInstallerInstallError &e) {
        EXPECT_EQ(e.Message(), L"Cannot write \"" + (Dest / L"QIRO.ini") + L"\"");
    }
    // The lock is released before the file is read back, so the read itself can succeed.
    lock.Reset();
    EXPECT_EQ(test_files::ReadText(Dest / L"QIRO.ini"), "[Player]\r\nVolume=80\r\n"); // the user's file survives
}

// ---- Integration -----------------------------------------------------------------------

TEST_F(TInstallActionsTest, IntegrateAsksTheHelperForWhatTheOptionsWant) {
    // Each option drops its own switches. IntegrateToWindows=0 removes L1, D1 and R1,
    // RegisterContextMenu=0 removes M1, and AssociateWithFiles=0 removes R2. /REG_UI is added only
    // on Windows 10 outside an unattended run, and only when at least one switch remains.
    struct Case {
        const wchar_t *Integration; // the options' [Integration] text
        bool Win8;
        bool Auto; // an unattended install
        const wchar_t *Params;
    };
    const Case cases[] = {
        {L"", false, true, L" /REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2"},
        {L"", true, true, L" /REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2"},
        {L"", true, false, L" /REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2 /REG_UI"},
        {L"", false, false, L" /REG=L1 /REG=D1 /REG=R1 /REG=M1 /REG=R2"},
        {L"IntegrateToWindows=0\r\n", false, true, L" /REG=M1 /REG=R2"},
        {L"AssociateWithFiles=1\r\nIntegrateToWindows=0\r\n", true, false, L" /REG=M1 /REG=R2 /REG_UI"},
        {L"RegisterContextMenu=0\r\nAssociateWithFiles=0\r\n", true, false, L" /REG=L1 /REG=D1 /REG=R1"},
        {L"IntegrateToWindows=0\r\nRegisterContextMenu=0\r\nAssociateWithFiles=0\r\n", true, false, L""},
    };
    for (const auto &c : cases) {
        // Windows 10 stands for the case's Win8 flag and Windows 7 for the older systems.
        TOSVersionOverride os(c.Win8 ? TOSVersion{10, 0, 19045, IsWine} : TOSVersion{6, 1, 7601, IsWine});
        // An empty command line gives a wizard run, which the table marks as not Auto.
        auto setup = c.Auto ? Create() : CreateInstallSetup(L"", InstallScript(""), {});
        setup->Options()->WriteSectionText(L"Integration", c.Integration);
        // BuildParams takes no setup, so it goes by the setup made in this iteration and the
        // options just written to it.
        EXPECT_EQ(TSetupActionIntegrate::BuildParams(), c.Params) << WideToUtf8(c.Integration) << " win8=" << c.Win8;
    }
}

TEST_F(TInstallActionsTest, IntegrateRunsTheHelperByItsQuotedPathAndWaits) {
    // A folder with a blank, and a program where an unquoted path would end at that blank.
    const std::wstring folder = Dest / L"Program Files x\\QIRO\\";
    ASSERT_TRUE(CopyDemoHelper(L"Zentrix.exe", folder + L"Zentrix.exe"));
    // This copy sits where the cut path would lead, so a Zentrix.log in Dest would show that the
    // unquoted path was run.
    ASSERT_TRUE(CopyDemoHelper(L"Zentrix.exe", Dest / L"Program.exe"));
    TOSVersionOverride os({10, 0, 19045, IsWine});
    auto setup = CreateInstallSetup(L"", InstallScript(""), {});
    // Moves the destination to the folder with the blank, where the real helper lies.
    setup->SetDestPath(folder);
    setup->Options()->WriteSectionText(L"Integration", L"RegisterContextMenu=0\r\n");
    RunActions({&NewSetupActionIntegrate});
    // Read at once: the action waited for the helper.
    EXPECT_EQ(DemoLogLines(folder + L"Zentrix.log"),
              std::vector<std::string>{"/REG=L1 /REG=D1 /REG=R1 /REG=R2 /REG_UI"});
    EXPECT_FALSE(test_files::Exists(Dest / L"Zentrix.log")) << "the decoy ran";

    setup->Options()->WriteSectionText(L"Integration",
                                       L"IntegrateToWindows=0\r\nRegisterContextMenu=0\r\nAssociateWithFiles=0\r\n");
    // The log still holds one line afterwards, so the second run started no helper.
    RunActions({&NewSetupActionIntegrate}); // nothing wanted: the helper is not started
    EXPECT_EQ(DemoLogLines(folder + L"Zentrix.log").size(), 1u);
}

// Without the installation's helper nothing is started: not a helper of the same name that
// the system would find by searching (here one in the current folder, which records a run).
TEST_F(TInstallActionsTest, IntegrateWithoutTheHelperStartsNothing) {
    TTempFolder decoy;
    ASSERT_TRUE(CopyDemoHelper(L"Zentrix.exe", decoy / L"Zentrix.exe"));
    // The buffer has room for MAX_PATH characters plus the terminator, the size passed to
    // GetCurrentDirectoryW.
    wchar_t previous[MAX_PATH + 1] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH + 1, previous), 0u);
    // With the decoy's folder current, a search by bare file name would find the decoy first.
    ASSERT_TRUE(SetCurrentDirectoryW(decoy.Path().c_str()));
    auto setup = Create();
    ASSERT_FALSE(test_files::Exists(Dest / L"Zentrix.exe"));
    RunActions({&NewSetupActionIntegrate});
    // The earlier directory is restored before the checks, so a failed check does not leave it
    // changed.
    SetCurrentDirectoryW(previous);
    EXPECT_FALSE(test_files::Exists(decoy / L"Zentrix.log")) << "a helper was started";
    EXPECT_FALSE(test_files::Exists(Dest / L"Zentrix.log"));
}

TEST_F(TInstallActionsTest, SummariesListTheChosenIntegrations) {
    struct Case {
        const wchar_t *Integration;
        const wchar_t *Switches;
        std::wstring Integrate, Shortcuts;
    };
    // Portable runs add no shortcut lines by default. A switched-off option drops only its own
    // line, and a group whose options are all off adds nothing at all.
    const Case cases[] = {
        {L"", L"",
         L"Windows integration:\r\n * Integrate with Windows\r\n * Context menu\r\n * Associate with files\r\n",
         L"Shortcuts:\r\n * On the desktop\r\n * In the start menu\r\n"},
        {L"", L"/PORTABLE",
         L"Windows integration:\r\n * Integrate with Windows\r\n * Context menu\r\n * Associate with files\r\n", L""},
        {L"RegisterContextMenu=0\r\nShortcutStartMenu=0\r\n", L"",
         L"Windows integration:\r\n * Integrate with Windows\r\n * Associate with files\r\n",
         L"Shortcuts:\r\n * On the desktop\r\n"},
        {L"IntegrateToWindows=0\r\nRegisterContextMenu=0\r\nAssociateWithFiles=0\r\nShortcutDesktop=0\r\n", L"", L"",
         L"Shortcuts:\r\n * In the start menu\r\n"},
    };
    for (const auto &c : cases) {
        auto setup = Create("", c.Switches);
        setup->Options()->WriteSectionText(L"Integration", c.Integration);
        auto integrate = NewSetupActionIntegrate();
        auto shortcuts = NewSetupActionShortcuts();
        EXPECT_EQ(SummaryOf(*integrate), c.Integrate) << WideToUtf8(c.Integration);
        EXPECT_EQ(SummaryOf(*shortcuts), c.Shortcuts) << WideToUtf8(c.Integration);
    }
    auto config = NewSetupActionConfig();
    auto cache = NewSetupActionUpdateShellCache();
    auto setup = Create();
    // The configuration and shell-cache steps add nothing to the summary.
    EXPECT_EQ(SummaryOf(*config), L"");
    EXPECT_EQ(SummaryOf(*cache), L"");
}

// ---- Shortcuts -------------------------------------------------------------------------

namespace {
class TShortcutsTest : public TInstallActionsTest {
protected:
    // The targets only need to exist; their contents do not matter to shortcut creation.
    void SetUp() override {
        RemoveShortcuts();
        test_files::WriteText(Dest / L"QIRO.exe", "program");
        test_files::WriteText(Dest / L"Readme.txt", "read me");
    }
    void TearDown() override { RemoveShortcuts(); }

    // Four entries. The last one points into the destination itself, and no case expects it to be
    // created.
    static std::string Shortcuts() {
        return ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO.exe") +
                                            ScriptFile(L"$STARTMENU\\QIRO\\QIRO.lnk", L"$DEST\\QIRO.exe") +
                                            ScriptFile(L"$STARTMENU\\QIRO\\Read me.lnk", L"$DEST\\Readme.txt") +
                                            ScriptFile(L"$DEST\\Elsewhere.lnk", L"$DEST\\QIRO.exe"));
    }
    // The common desktop and start menu of the machine, as the script's variables name them.
    static std::wstring DesktopLink() { return obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"QIRO.lnk"; }
    static std::wstring StartMenuFolder() { return obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\"; }

    // The target of a shortcut file, or "-" when there is none.
    static std::wstring TargetOf(const std::wstring &link) {
        std::wstring target;
        if (!test_files::Exists(link)) return L"-";
        // "?" marks a file that exists but whose target cannot be read.
        return obShellGetLinkTarget(link, target) ? target : L"?";
    }

    static void RemoveShortcuts() {
        // DeleteFileW fails quietly when the link is absent, which is the usual state.
        DeleteFileW(DesktopLink().c_str());
        test_files::RemoveTree(StartMenuFolder());
    }
};
} // namespace

TEST_F(TShortcutsTest, CreatesTheWantedShortcutsOfTheScript) {
    const std::wstring exe = Dest / L"QIRO.exe", readme = Dest / L"Readme.txt";
    struct Case {
        const char *Title;
        bool Win8;
        const wchar_t *Switches;
        const wchar_t *Integration;
        std::wstring Desktop, StartMenu, ReadMe;
    };
    // Windows 7 also links the readme and Windows 10 does not. A portable run makes none unless an
    // option asks for one, and then only that one.
    const Case cases[] = {
        {"Windows 10", true, L"", L"", exe, exe, L"-"},
        {"Windows 7 links documents too", false, L"", L"", exe, exe, readme},
        {"portable wants none by default", true, L"/PORTABLE", L"", L"-", L"-", L"-"},
        {"no desktop", true, L"", L"ShortcutDesktop=0\r\n", L"-", exe, L"-"},
        {"portable with a desktop shortcut", false, L"/PORTABLE", L"ShortcutDesktop=1\r\n", exe, L"-", L"-"},
    };
    for (const auto &c : cases) {
        RemoveShortcuts();
        TOSVersionOverride os(c.Win8 ? TOSVersion{10, 0, 19045, IsWine} : TOSVersion{6, 1, 7601, IsWine});
        auto setup = Create(Shortcuts(), c.Switches);
        // Confirms that the script's $DESKTOP resolves to the common desktop, the folder that the
        // checks below inspect.
        ASSERT_TRUE(obSameText(setup->Resources()->DesktopFolder() + L"QIRO.lnk", DesktopLink()));
        setup->Options()->WriteSectionText(L"Integration", c.Integration);

        std::vector<int32_t> progress;
        TOwned<TSetupAction> action = NewSetupActionShortcuts();
        // A progress value is recorded at each callback, and action is read by reference once
        // Execute runs.
        action->SetOnProgress([&](TObject *) { progress.push_back(action->Progress()); });
        action->Execute();

        EXPECT_TRUE(obSameText(TargetOf(DesktopLink()), c.Desktop))
            << c.Title << ": " << WideToUtf8(TargetOf(DesktopLink()));
        EXPECT_TRUE(obSameText(TargetOf(StartMenuFolder() + L"QIRO.lnk"), c.StartMenu)) << c.Title;
        EXPECT_TRUE(obSameText(TargetOf(StartMenuFolder() + L"Read me.lnk"), c.ReadMe)) << c.Title;
        EXPECT_FALSE(test_files::Exists(Dest / L"Elsewhere.lnk")) << c.Title;
        // Four entries give steps of 25, so progress reaches 100 whether or not each shortcut was
        // made.
        EXPECT_EQ(progress, (std::vector<int32_t>{25, 50, 75, 100})) << c.Title;
    }
}

// The desktop link points at the wrong target and must be rewritten; the start-menu link is
// already right and must stay untouched.
TEST_F(TShortcutsTest, LeavesAShortcutAloneThatPointsAtItsTargetAndFixesOneThatDoesNot) {
    auto setup = Create(Shortcuts());
    ASSERT_TRUE(obForceDirectories(StartMenuFolder()));
    ASSERT_TRUE(obShellCreateLink(DesktopLink(), Dest / L"Readme.txt"));                 // wrong target
    ASSERT_TRUE(obShellCreateLink(StartMenuFolder() + L"QIRO.lnk", Dest / L"QIRO.exe")); // right target
    // Mark the right one's time, so that a rewrite shows.
    FILETIME old{0x12345678, 0x01C00000};
    {
        // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs. The handle closes at the end of the
        // block, before the action runs.
        const TFileHandle file(CreateFileW((StartMenuFolder() + L"QIRO.lnk").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        SetFileTime(file.Get(), nullptr, nullptr, &old);
    }

    RunActions({&NewSetupActionShortcuts});

    EXPECT_TRUE(obSameText(TargetOf(DesktopLink()), Dest / L"QIRO.exe"));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW((StartMenuFolder() + L"QIRO.lnk").c_str(), GetFileExInfoStandard, &data));
    // The old stamp survived, so the correct link was never rewritten.
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, old.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, old.dwLowDateTime);
}

TEST_F(TShortcutsTest, SkipsAShortcutWhoseTargetIsMissing) {
    DeleteFileW((Dest / L"QIRO.exe").c_str());
    // RunActions is called outside any try block, so a missing target must not raise an error
    // either.
    auto setup = Create(Shortcuts());
    RunActions({&NewSetupActionShortcuts});
    EXPECT_FALSE(test_files::Exists(DesktopLink()));
}

// A shortcut that was asked for and cannot be made fails the run, naming the shortcut: passed
// over, the run would end "Setup has finished" without it. Here a name longer than any file
// system takes, for the shortcut's folder and for the shortcut itself.
TEST_F(TShortcutsTest, AShortcutThatCannotBeMadeFailsTheRunNamingIt) {
    // 300 characters is longer than any single name a common Windows file system accepts.
    const std::wstring tooLong(300, L'L');
    struct Case {
        const char *Title;
        std::wstring Name;
    };
    const Case cases[] = {
        {"its folder cannot be made", L"$STARTMENU\\" + tooLong + L"\\QIRO.lnk"},
        {"the shortcut cannot be written", L"$DESKTOP\\" + tooLong + L".lnk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        auto setup = Create(ScriptGroup("Shortcuts", ScriptFile(c.Name, L"$DEST\\QIRO.exe")));
        // The expanded path must open the error message and be followed by a line break.
        const std::wstring link = setup->Resources()->ExpandPath(c.Name);
        try {
            RunActions({&NewSetupActionShortcuts});
            ADD_FAILURE() << "a shortcut that was not made passed as made";
        } catch (const EInstallerInstallError &e) {
            EXPECT_EQ(e.Message().find(link + L"\r\n"), 0u) << WideToUtf8(e.Message());
        }
        // A failed shortcut leaves no file behind under its name.
        EXPECT_FALSE(test_files::Exists(link));
    }
}
