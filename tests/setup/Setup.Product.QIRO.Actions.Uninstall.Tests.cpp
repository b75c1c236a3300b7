#include "Setup.Product.QIRO.Actions.Uninstall.h"
#include "Setup.Gate.h"
#include "Setup.Core.Destination.h"

#include "Setup.Core.Extract.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "ORB.FileFormats.INI.h"
#include "Setup.Product.QIRO.Actions.Install.h"
#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"
#include "SetupTestProfiles.h"
#include "TestLinks.h"

#include "Handles.h"

#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
// Every entry below folder, relative to it, folders with a trailing backslash, sorted.
void ListTree(const std::wstring &folder, const std::wstring &prefix, std::vector<std::wstring> &entries) {
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            entries.push_back(prefix + name + L"\\");
            ListTree(folder + name + L"\\", prefix + name + L"\\", entries);
        } else {
            entries.push_back(prefix + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::vector<std::wstring> Tree(const std::wstring &folder) {
    std::vector<std::wstring> entries;
    ListTree(folder, L"", entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A data file holding the given "Uninstall.ini" text.
std::vector<uint8_t> DataFile(const std::string &uninstallIni) {
    return BuildTestPackage({{L"Uninstall.ini", TextBytes(uninstallIni)}});
}

const std::string kUninstallScript =
    InstallScript(ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\System\\Codec.dll") +
                                                ScriptFile(L"$DEST\\Skins\\Dark\\Dark.zks") +
                                                ScriptFile(L"$DEST\\Plugins\\Echo.dll")) +
                  ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO.exe") +
                                               ScriptFile(L"$STARTMENU\\QIRO\\QIRO.lnk", L"$DEST\\QIRO.exe")));

const std::vector<TPackageFile> kProductFiles = {{L"QIRO.exe", TextBytes("program")},
                                                 {L"Codec.dll", TextBytes("codec")},
                                                 {L"Dark.zks", TextBytes("skin")},
                                                 {L"Echo.dll", TextBytes("new plugin")}};

// The uninstall data of an installation, written into folder and naming named as the folder
// its list was written for.
// id: a portable installation's data, which records one.
void WriteInstallationData(const std::wstring &folder, const std::wstring &named, const std::string &id = "") {
    const std::string ini = "[Installation]\r\nFolder=" + WideToUtf8(named) + "\r\n" +
                            (id.empty() ? "" : "Id=" + id + "\r\n") + "[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n";
    ASSERT_TRUE(test_files::WriteBytes(folder + L"Uninstall.dat", DataFile(ini)));
}

std::wstring DesktopLink(int csidl, const std::wstring &name) {
    return obShellGetSpecialFolder(csidl) + name + L".lnk";
}

class TUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dest = Parent / L"Install\\";
        ASSERT_TRUE(test_files::MakeFolder(Dest));
        RemoveShortcuts();
    }
    void TearDown() override { RemoveShortcuts(); }

    // What the step refuses with; empty when it runs.
    static std::wstring RefusalOf(TSetupActionClass actionClass) {
        try {
            actionClass()->Execute();
        } catch (const EInstallerInstallError &e) { return e.Message(); }
        return {};
    }

    // Installs the test product into Dest as a fresh install does.
    void Install(const std::wstring &switches = L"") {
        auto setup = CreateInstallSetup(AutoInstallInto(Dest, switches), kUninstallScript, kProductFiles);
        RunActions({&NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionShortcuts});
    }

    // The uninstaller over the data file in Dest, with the given options of [Common].
    TOwned<TSetup> CreateUninstaller(const std::wstring &commandLine, const std::wstring &common = L"") {
        TOwned<TSetup> setup = CreateUninstallSetup(commandLine, kUninstallScript, Dest);
        setup->Options()->WriteSectionText(L"Common", common);
        return setup;
    }

    static std::vector<std::wstring> Marked(const std::vector<TSetupUninstallFolder> &folders) {
        std::vector<std::wstring> marked;
        for (const auto &f : folders)
            if (f.Marked) marked.push_back(f.Path);
        return marked;
    }

    static void RemoveShortcuts() {
        for (const wchar_t *name : {L"QIRO", L"QIRO3"}) {
            for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
                DeleteFileW(DesktopLink(csidl, name).c_str());
            for (int csidl : {CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTMENU})
                test_files::RemoveTree(obShellGetSpecialFolder(csidl) + name + L"\\");
        }
    }

    // A shortcut of another installation of the product at link.
    void PlantProductShortcut(const std::wstring &link) {
        ASSERT_TRUE(test_files::WriteText(Other / L"QIRO.exe", "program"));
        WriteInstallationData(Other.Path(), Other.Path());
        ASSERT_TRUE(obShellCreateLink(link, Other / L"QIRO.exe"));
    }

    TQIROProductScope Product;
    TAppRepoSandbox Repo;
    TTempFolder Parent;
    TTempFolder Other;
    std::wstring Dest;
};
} // namespace

// ---- Removing an installation ----------------------------------------------------------

TEST_F(TUninstallTest, RemovesWhatTheInstallWroteAndKeepsTheUsersFiles) {
    // A plugin in use during the install is kept aside as ".bak".
    test_files::MakeFolder(Dest + L"Plugins");
    test_files::WriteText(Dest + L"Plugins\\Echo.dll", "old plugin");
    {
        const TFileHandle lock(CreateFileW((Dest + L"Plugins\\Echo.dll").c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
        Install();
    }
    ASSERT_TRUE(test_files::Exists(Dest + L"Plugins\\Echo.dll.bak"));
    ASSERT_TRUE(test_files::Exists(Dest + L"QIRO.ini"));
    ASSERT_TRUE(Repo.Exists(L"QIRO"));
    ASSERT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
    // What the user keeps in the installation folder.
    test_files::MakeFolder(Dest + L"Playlists");
    test_files::WriteText(Dest + L"Playlists\\Mine.m3u", "song.mp3");
    test_files::WriteText(Dest + L"Skins\\Custom.zks", "own skin");
    test_files::MakeFolder(Dest + L"!Backup");
    test_files::WriteText(Dest + L"!Backup\\z Before install.zip", "zip");

    auto setup = CreateUninstaller(L"");
    std::vector<int32_t> progress;
    for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
        TOwned<TSetupAction> action = actionClass();
        progress.clear();
        action->SetOnProgress([&](TObject *) { progress.push_back(action->Progress()); });
        action->Execute();
    }

    EXPECT_EQ(Tree(Dest), (std::vector<std::wstring>{L"!Backup\\", L"!Backup\\z Before install.zip", L"Playlists\\",
                                                     L"Playlists\\Mine.m3u", L"Skins\\", L"Skins\\Custom.zks"}));
    EXPECT_FALSE(Repo.Exists(L"QIRO"));
    EXPECT_FALSE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
    EXPECT_FALSE(test_files::Exists(obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\"));
    // Files: QIRO.exe, Codec.dll, Dark.zks, Echo.dll, Echo.dll.bak, Uninstall.dat, Uninstall.exe,
    // QIRO.ini; folders (those of the listed files only): System, Skins\Dark, Skins, Plugins.
    ASSERT_EQ(progress.size(), 12u);
    EXPECT_EQ(progress.front(), 8);
    EXPECT_EQ(progress.back(), 100);
}

TEST_F(TUninstallTest, TheUninstallOptionsDecideAboutBackupsAndUserContent) {
    Install();
    test_files::MakeFolder(Dest + L"!Backup");
    test_files::WriteText(Dest + L"!Backup\\z.zip", "zip");
    test_files::MakeFolder(Dest + L"Profile");
    test_files::WriteText(Dest + L"Profile\\QIRO.ini", "[Player]");
    test_files::WriteText(Dest + L"Playlist.m3u", "own");
    struct Case {
        const char *Title;
        const wchar_t *CommandLine;
        const wchar_t *Common;
        std::vector<std::wstring> Left; // of Dest; empty: Dest itself is gone
    };
    const Case cases[] = {
        {"interactive keeps both",
         L"",
         L"",
         {L"!Backup\\", L"!Backup\\z.zip", L"Playlist.m3u", L"Profile\\", L"Profile\\QIRO.ini"}},
        {"unattended removes the backups", L"/AUTO", L"", {L"Playlist.m3u", L"Profile\\", L"Profile\\QIRO.ini"}},
        {"unattended, backups kept on request",
         L"/AUTO",
         L"RemoveBackups=0\r\n",
         {L"!Backup\\", L"!Backup\\z.zip", L"Playlist.m3u", L"Profile\\", L"Profile\\QIRO.ini"}},
        {"content alone keeps the backups",
         L"",
         L"RemoveContent=1\r\n",
         {L"!Backup\\", L"!Backup\\z.zip", L"Playlist.m3u"}},
        {"both remove the whole folder", L"", L"RemoveBackups=1\r\nRemoveContent=1\r\n", {}},
    };
    const std::vector<uint8_t> dataFile = test_files::ReadBytes(Dest + L"Uninstall.dat");
    const std::vector<uint8_t> program = test_files::ReadBytes(Dest + L"QIRO.exe");
    for (const auto &c : cases) {
        // Put back what an earlier case removed.
        for (const auto &[name, text] : std::vector<std::pair<std::wstring, std::string>>{
                 {L"!Backup\\z.zip", "zip"}, {L"Profile\\QIRO.ini", "[Player]"}, {L"Playlist.m3u", "own"}}) {
            obForceFileDirectories(Dest + name);
            test_files::WriteText(Dest + name, text);
        }
        test_files::WriteBytes(Dest + L"QIRO.exe", program);
        TSetupAppRepo::Register(L"QIRO", Dest + L"Uninstall.exe", L"5.10", L"QIRO Team", L"https://qiro.example/");
        auto setup = CreateUninstallSetup(c.CommandLine, kUninstallScript, Dest, dataFile);
        setup->Options()->WriteSectionText(L"Common", c.Common);
        RunActions({&NewSetupActionUninstallFiles});
        if (c.Left.empty())
            EXPECT_FALSE(test_files::Exists(Dest)) << c.Title;
        else
            EXPECT_EQ(Tree(Dest), c.Left) << c.Title;
        // Whatever goes with the files, the entry goes too: the folder it names may be gone.
        EXPECT_FALSE(Repo.Exists(L"QIRO")) << c.Title;
    }
}

TEST_F(TUninstallTest, UserContentOfAPerUserInstallationIncludesEveryUsersProfile) {
    Install();
    const std::wstring profile = obShellGetSpecialFolder(CSIDL_APPDATA) + L"QIRO\\";
    test_files::RemoveTree(profile);
    ASSERT_TRUE(obForceDirectories(profile + L"Playlists"));
    test_files::WriteText(profile + L"Playlists\\Mine.m3u", "song.mp3");
    test_files::MakeFolder(Dest + L"!Backup");
    test_files::WriteText(Dest + L"!Backup\\z.zip", "zip");

    auto setup = CreateUninstaller(L"", L"RemoveContent=1\r\n");
    const std::vector<std::wstring> marked = Marked(TSetupActionUninstallFiles::BuildFolderList());
    ASSERT_GE(marked.size(), 2u);
    EXPECT_EQ(marked[0], Dest + L"Profile\\");
    EXPECT_TRUE(obSameText(marked[1], profile)) << WideToUtf8(marked[1]);
    for (const std::wstring &folder : marked) EXPECT_TRUE(obEndsWith(folder, L"\\QIRO\\", true) || folder == marked[0]);

    RunActions({&NewSetupActionUninstallFiles});
    const bool profileLeft = test_files::Exists(profile);
    test_files::RemoveTree(profile);
    EXPECT_FALSE(profileLeft);
    EXPECT_EQ(Tree(Dest), (std::vector<std::wstring>{L"!Backup\\", L"!Backup\\z.zip"}));
}

TEST_F(TUninstallTest, APortableInstallationHasNoProfilesOfUsers) {
    Install(L"/PORTABLE");
    EXPECT_FALSE(Repo.Exists(L"QIRO"));
    auto setup = CreateUninstaller(L"", L"RemoveContent=1\r\n");
    EXPECT_EQ(Marked(TSetupActionUninstallFiles::BuildFolderList()), std::vector<std::wstring>{Dest + L"Profile\\"});
}

// A file in use that can be moved away (and goes at the next restart) counts as removed; one
// that can be neither deleted nor moved fails the run by name and keeps the uninstaller, its
// data and the uninstall entry, so that the uninstall can be run again once the file is free.
// So does a shortcut of the product or its shell menu's library in use: before anything of
// the installation goes.
TEST_F(TUninstallTest, AFileInUseThatCanBeMovedDoesNotStopTheUninstallAndOneThatCannotFailsIt) {
    struct Case {
        std::wstring Held;
        DWORD Share;
        std::optional<std::vector<std::wstring>> Left; // after the lock has ended; none: all stays
        bool Fails;
    };
    const std::wstring shellMenu = Dest + L"System\\qiro_menu32.dll";
    const Case cases[] = {
        {Dest + L"System\\Codec.dll", FILE_SHARE_READ | FILE_SHARE_DELETE, std::vector<std::wstring>{}, false},
        {Dest + L"System\\Codec.dll", FILE_SHARE_READ,
         std::vector<std::wstring>{L"Plugins\\", L"Skins\\", L"Skins\\Dark\\", L"System\\", L"System\\Codec.dll",
                                   L"Uninstall.dat", L"Uninstall.exe"},
         true},
        // The uninstaller's data held by a viewer: the entry and the uninstaller stay with it,
        // never an entry that starts a missing uninstaller, nor an uninstaller without its data.
        {Dest + L"Uninstall.dat", FILE_SHARE_READ,
         std::vector<std::wstring>{L"Plugins\\", L"Skins\\", L"Skins\\Dark\\", L"System\\", L"Uninstall.dat",
                                   L"Uninstall.exe"},
         true},
        {DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO"), FILE_SHARE_READ, std::nullopt, true},
        {shellMenu, FILE_SHARE_READ, std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Held));
        Install();
        ASSERT_TRUE(Repo.Exists(L"QIRO"));
        if (c.Held == shellMenu) { ASSERT_TRUE(test_files::WriteText(shellMenu, "not a library")); }
        const std::vector<std::wstring> installed = Tree(Dest);
        TFileHandle lock(CreateFileW(c.Held.c_str(), GENERIC_READ, c.Share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock);
        std::wstring error;
        {
            auto setup = CreateUninstaller(L"");
            try {
                RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
            } catch (const Exception &e) { error = e.Message(); }
        }
        lock.Reset();
        std::vector<std::wstring> left = Tree(Dest);
        // A file deleted while open goes when it is closed; its folder stays behind then.
        if (c.Left && c.Left->empty() && left == std::vector<std::wstring>{L"System\\"}) left.clear();
        EXPECT_EQ(left, c.Left.value_or(installed));
        EXPECT_EQ(error, c.Fails ? L"Cannot remove \"" + c.Held + L"\"" : L"");
        EXPECT_EQ(Repo.Exists(L"QIRO"), c.Fails);
        RemoveShortcuts();
        test_files::RemoveTree(Dest);
        ASSERT_TRUE(test_files::MakeFolder(Dest));
    }
}

// The entry goes only when it points at the folder being uninstalled: uninstalling another
// copy (a portable one, say) leaves the registered installation listed.
TEST_F(TUninstallTest, TheFileRemovalDeletesOnlyTheEntryThatPointsAtItsFolder) {
    Install();
    TTempFolder other;
    Repo.AddEntry(L"QIRO", {{L"InstallPath", other.Path()}});
    {
        auto setup = CreateUninstaller(L"");
        RunActions({&NewSetupActionUninstallFiles});
    }
    EXPECT_TRUE(Repo.Exists(L"QIRO"));

    Install();
    ASSERT_EQ(Repo.String(L"QIRO", L"InstallPath"), Dest);
    {
        auto setup = CreateUninstaller(L"");
        RunActions({&NewSetupActionUninstallFiles});
    }
    EXPECT_FALSE(Repo.Exists(L"QIRO"));
}

// A list that does not add up is no record of what the install wrote: neither action removes
// or unregisters anything, and the refusal names the way out, Setup run again over the folder.
TEST_F(TUninstallTest, ADamagedListIsRefusedBeforeAnythingGoesAndTheRefusalSaysHowToRepairIt) {
    Install();
    ASSERT_TRUE(test_files::WriteBytes(Dest + L"Uninstall.dat",
                                       DataFile("[Uninstall]\r\nCount=9\r\n0=QIRO.exe\r\n1=System\\Codec.dll\r\n")));
    const std::vector<std::wstring> installed = Tree(Dest);
    ASSERT_TRUE(std::count(installed.begin(), installed.end(), L"QIRO.exe"));
    const std::wstring refusal = L"The list of installed files in \"" + obExcludeTrailingPathDelimiter(Dest) +
                                 L"\" is damaged. Run Setup again to repair the installation, then uninstall it.";
    for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
        auto setup = CreateUninstaller(L"", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
        EXPECT_EQ(RefusalOf(actionClass), refusal);
        EXPECT_EQ(Tree(Dest), installed);
        EXPECT_TRUE(Repo.Exists(L"QIRO"));
        EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
    }
}

// A place the uninstall would change that the gate refuses now: a shortcut place of the
// product that is a link (its folder in the user's start menu), a listed file where a folder
// of the user's stands. The uninstall refuses before it unregisters or removes anything,
// naming the place.
TEST_F(TUninstallTest, APlaceItWouldChangeThatIsRefusedStopsItBeforeAnythingGoes) {
    struct Case {
        const char *Name;
        bool LinkedMenuFolder; // else a folder where the listed file was
    };
    for (const Case &c : {Case{"a shortcut place that is a link", true},
                          Case{"a folder of the user's where a listed file was", false}}) {
        SCOPED_TRACE(c.Name);
        Install();
        TTempFolder outside;
        test_files::WriteText(outside / L"Mine.lnk", "the user's");
        std::wstring place = Dest + L"System\\Codec.dll";
        std::optional<TTestLink> link;
        if (c.LinkedMenuFolder) {
            place = obShellGetSpecialFolder(CSIDL_STARTMENU) + L"QIRO";
            link.emplace(place, outside.Path());
            ASSERT_TRUE(link->Made());
        } else {
            ASSERT_TRUE(DeleteFileW(place.c_str()) && test_files::MakeFolder(place));
            ASSERT_TRUE(test_files::WriteText(place + L"\\Notes.txt", "the user's"));
        }
        const std::vector<std::wstring> installed = Tree(Dest);
        std::wstring error;
        {
            auto setup = CreateUninstaller(L"", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
            try {
                NewSetupActionUninstallIntegration()->Execute();
            } catch (const EInstallerRefusedError &e) { error = e.Message(); }
        }
        EXPECT_TRUE(error.find(place) != std::wstring::npos && error.find(L"Nothing was changed") != std::wstring::npos)
            << WideToUtf8(error);
        EXPECT_EQ(Tree(Dest), installed);
        EXPECT_TRUE(Repo.Exists(L"QIRO"));
        EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
        EXPECT_EQ(test_files::ReadText(outside / L"Mine.lnk"), "the user's");
        link.reset();
        RemoveShortcuts();
        test_files::RemoveTree(Dest);
        ASSERT_TRUE(test_files::MakeFolder(Dest));
    }
}

// The uninstaller and its data copied out of the installation describe the installation, not
// the folder they lie in: while the installation holds its uninstaller, neither action removes
// or unregisters anything (the installation's files, shortcuts and entry, the copies, nor files
// of the user's beside them under names the list holds), and the refusal names the real
// uninstaller.
TEST_F(TUninstallTest, ACopyOfTheUninstallerElsewhereRemovesNothingAndNamesTheRealOne) {
    Install();
    const std::vector<std::wstring> installed = Tree(Dest);
    const std::wstring refusal = L"This is a copy of the uninstaller of the installation in \"" +
                                 obExcludeTrailingPathDelimiter(Dest) + L"\". To remove QIRO, run \"" + Dest +
                                 L"Uninstall.exe\". Nothing was changed.";
    struct Case {
        const char *Name;
        std::vector<std::wstring> UsersFiles; // beside the copy
    };
    for (const Case &c : {Case{"alone", {}}, Case{"beside the user's files of listed names",
                                                  {L"QIRO.exe", L"System\\Codec.dll", L"Letter.txt"}}}) {
        SCOPED_TRACE(c.Name);
        TTempFolder copy;
        for (const wchar_t *name : {L"Uninstall.exe", L"Uninstall.dat"})
            ASSERT_TRUE(CopyFileW((Dest + name).c_str(), (copy / name).c_str(), TRUE));
        for (const std::wstring &file : c.UsersFiles) {
            test_files::MakeFolder(obExtractFilePath(copy / file));
            ASSERT_TRUE(test_files::WriteText(copy / file, "the user's"));
        }
        const std::vector<std::wstring> copied = Tree(copy.Path());
        for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
            auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, copy.Path());
            EXPECT_EQ(RefusalOf(actionClass), refusal);
            EXPECT_EQ(Tree(copy.Path()), copied);
            for (const std::wstring &file : c.UsersFiles) EXPECT_EQ(test_files::ReadText(copy / file), "the user's");
            EXPECT_EQ(Tree(Dest), installed);
            EXPECT_TRUE(Repo.Exists(L"QIRO"));
            EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
            EXPECT_TRUE(test_files::Exists(obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\QIRO.lnk"));
        }
    }
}

// An installation moved by hand left no uninstaller at its old place: files of the listed names
// where its uninstaller now stands may as well be the user's (a copy of the data beside them),
// whole or not. Nothing goes, the entry stays, and the refusal says how to remove it: moved
// back, by its uninstaller there.
TEST_F(TUninstallTest, AnInstallationMovedByHandIsRefusedWithTheWayOut) {
    const std::wstring moved = Parent / L"Moved\\";
    struct Case {
        const char *Name;
        const wchar_t *Missing; // a listed file taken away after the move; none: whole
    };
    for (const Case &c : {Case{"whole", nullptr}, Case{"without a listed file", L"Plugins\\Echo.dll"}}) {
        SCOPED_TRACE(c.Name);
        Install();
        ASSERT_TRUE(Repo.Exists(L"QIRO"));
        ASSERT_TRUE(
            MoveFileW(obExcludeTrailingPathDelimiter(Dest).c_str(), obExcludeTrailingPathDelimiter(moved).c_str()));
        if (c.Missing) { ASSERT_TRUE(DeleteFileW((moved + c.Missing).c_str())); }
        const std::vector<std::wstring> before = Tree(moved);
        for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
            auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, moved);
            EXPECT_EQ(RefusalOf(actionClass),
                      L"The uninstaller in \"" + obExcludeTrailingPathDelimiter(moved) +
                          L"\" belongs to the installation in \"" + obExcludeTrailingPathDelimiter(Dest) +
                          L"\", which is no longer there: it removes nothing here, where files of the same names "
                          L"may be yours. To remove QIRO, move the folder back to \"" +
                          obExcludeTrailingPathDelimiter(Dest) +
                          L"\" and run its uninstaller there. Nothing was changed.");
            EXPECT_EQ(Tree(moved), before);
            EXPECT_TRUE(Repo.Exists(L"QIRO"));
            EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
        }
        RemoveShortcuts();
        test_files::RemoveTree(moved);
        ASSERT_TRUE(test_files::MakeFolder(Dest));
    }
}

// Moved by hand, with something of the installation's old name there again: the way out a
// refusal names must work. It names an uninstaller to run only where one stands beside data of
// its own folder (another installation made there since), and otherwise says to move the folder
// back: when the old name is free as it is, else once whatever has that name is renamed.
TEST_F(TUninstallTest, AMovedInstallationIsToldTheWayOutThatWorksWhateverHasItsOldNameNow) {
    Install();
    const std::wstring moved = Parent / L"Moved\\";
    ASSERT_TRUE(MoveFileW(obExcludeTrailingPathDelimiter(Dest).c_str(), obExcludeTrailingPathDelimiter(moved).c_str()));
    const std::wstring here = obExcludeTrailingPathDelimiter(moved);
    const std::wstring old = obExcludeTrailingPathDelimiter(Dest);
    const std::wstring moveBack = L"The uninstaller in \"" + here + L"\" belongs to the installation in \"" + old +
                                  L"\", which is no longer there: it removes nothing here, where files of the same "
                                  L"names may be yours. To remove QIRO, move the folder back to \"" +
                                  old + L"\" and run its uninstaller there. Nothing was changed.";
    const std::wstring renameFirst =
        L"The uninstaller in \"" + here + L"\" belongs to the installation in \"" + old +
        L"\", which is no longer there: it removes nothing here, where files of the same names may be yours. "
        L"Something else has that name now. To remove QIRO, give that other folder or file another name, move this "
        L"folder back to \"" +
        old + L"\" and run its uninstaller there. Nothing was changed.";
    const std::wstring runThere = L"This is a copy of the uninstaller of the installation in \"" + old +
                                  L"\". To remove QIRO, run \"" + Dest + L"Uninstall.exe\". Nothing was changed.";
    enum class TOldName : uint8_t { Free, Folder, File, UninstallerAlone, UninstallerWithOthersData, Installation };
    struct Case {
        const char *Name;
        TOldName State;
        const std::wstring &Refusal;
    };
    const Case cases[] = {
        {"the old name free", TOldName::Free, moveBack},
        {"an empty folder of that name", TOldName::Folder, renameFirst},
        {"a file of that name", TOldName::File, renameFirst},
        {"an uninstaller there without its data", TOldName::UninstallerAlone, renameFirst},
        {"an uninstaller there beside another folder's data", TOldName::UninstallerWithOthersData, renameFirst},
        {"another installation there with its uninstaller", TOldName::Installation, runThere},
    };
    const std::vector<std::wstring> before = Tree(moved);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.State == TOldName::File) {
            ASSERT_TRUE(test_files::WriteText(old, "the user's"));
        } else if (c.State != TOldName::Free) {
            ASSERT_TRUE(test_files::MakeFolder(Dest));
        }
        if (c.State >= TOldName::UninstallerAlone) {
            ASSERT_TRUE(CopyFileW((moved + L"Uninstall.exe").c_str(), (Dest + L"Uninstall.exe").c_str(), TRUE));
        }
        if (c.State == TOldName::UninstallerWithOthersData) WriteInstallationData(Dest, Other.Path());
        if (c.State == TOldName::Installation) WriteInstallationData(Dest, Dest);
        const std::vector<std::wstring> oldNamesTree = Tree(Dest);
        for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
            auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, moved);
            EXPECT_EQ(RefusalOf(actionClass), c.Refusal);
            EXPECT_EQ(Tree(moved), before);
            EXPECT_EQ(Tree(Dest), oldNamesTree);
            EXPECT_TRUE(Repo.Exists(L"QIRO"));
            EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
        }
        DeleteFileW(old.c_str());
        test_files::RemoveTree(Dest);
    }
}

// ---- What the uninstaller may touch ----------------------------------------------------

TEST_F(TUninstallTest, EntriesOutsideTheInstallationFolderAreSkipped) {
    TTempFolder elsewhere;
    const std::wstring victims[] = {Parent / L"Victim1.txt", Parent / L"Victim2.txt", elsewhere / L"Victim3.txt"};
    for (const std::wstring &victim : victims) test_files::WriteText(victim, "not ours");
    test_files::WriteText(Dest + L"QIRO.exe", "program");
    test_files::WriteText(Dest + L"Inside.txt", "ours");
    test_files::MakeFolder(Dest + L"Sub");
    test_files::WriteText(Dest + L"Sub\\Deep.txt", "ours");
    const std::string list = "[Uninstall]\r\nCount=8\r\n0=QIRO.exe\r\n1=..\\Victim1.txt\r\n"
                             "2=Sub\\..\\..\\Victim2.txt\r\n3=" +
                             WideToUtf8(elsewhere / L"Victim3.txt") + "\r\n4=" + WideToUtf8(Dest) +
                             "Inside.txt\r\n5=Sub\\..\\Sub\\Deep.txt\r\n"
                             "6=qiro.EXE\r\n7=\r\n[Installation]\r\nFolder=" +
                             WideToUtf8(Dest) + "\r\n";
    auto setup = CreateUninstallSetup(L"", kUninstallScript, Dest, DataFile(list));

    EXPECT_EQ(TSetupActionUninstallFiles::BuildFileList(),
              (std::vector<std::wstring>{Dest + L"QIRO.exe", Dest + L"Inside.txt", Dest + L"Sub\\Deep.txt",
                                         Dest + L"QIRO.ini"}));
    RunActions({&NewSetupActionUninstallFiles});
    for (const std::wstring &victim : victims)
        EXPECT_EQ(test_files::ReadText(victim), "not ours") << WideToUtf8(victim);
    EXPECT_EQ(Tree(Dest), std::vector<std::wstring>{});
}

TEST(SetupIsProtectedFolder, RefusesRootsAndTheSystemsAndUsersFolders) {
    TTempFolder temp;
    const std::wstring windows = obShellGetSpecialFolder(CSIDL_WINDOWS);
    const std::wstring programFiles = obShellGetSpecialFolder(CSIDL_PROGRAM_FILES);
    const std::wstring profile = obShellGetSpecialFolder(CSIDL_PROFILE);
    const std::wstring profiles = obExtractFilePath(obExcludeTrailingPathDelimiter(profile));
    const std::wstring appData = obShellGetSpecialFolder(CSIDL_APPDATA);
    struct Case {
        std::wstring Folder;
        bool Protected;
    };
    const Case cases[] = {
        {L"", true},
        {L"C:", true},
        {L"C:\\", true},
        {L"relative\\QIRO\\", true},
        {L"\\QIRO\\", true},
        {L"\\\\server\\share\\", true},
        {L"\\\\server\\share", true},
        {windows, true},
        {obExcludeTrailingPathDelimiter(windows), true},
        {windows + L"System32\\..\\", true},
        {programFiles, true},
        {profiles, true},
        {profile, true},
        {profiles + L"Someone Else\\", true},
        {appData, true},
        {obExtractFilePath(obExcludeTrailingPathDelimiter(appData)), true}, // holds application data
        {obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS), true},
        {obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY), true},
        {obShellGetSpecialFolder(CSIDL_PERSONAL), true},
        {obGetTempPath(), true},
        {programFiles + L"QIRO\\", false},
        {appData + L"QIRO\\", false},
        {obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\", false},
        {temp.Path(), false},
        {L"D:\\Apps\\QIRO\\", false},
        {L"\\\\server\\share\\QIRO\\", false},
    };
    for (const auto &c : cases) EXPECT_EQ(SetupIsProtectedFolder(c.Folder), c.Protected) << WideToUtf8(c.Folder);
}

TEST_F(TUninstallTest, AnInstallationInAProtectedFolderLosesOnlyItsListedFiles) {
    // Only the lists are made here: nothing is removed.
    for (const std::wstring &folder : {std::wstring(L"C:\\"), obShellGetSpecialFolder(CSIDL_PERSONAL)}) {
        const std::vector<uint8_t> dataFile =
            DataFile("[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n[Installation]\r\nFolder=" + WideToUtf8(folder) + "\r\n");
        auto setup = CreateUninstallSetup(L"/AUTO", kUninstallScript, folder, dataFile);
        setup->Options()->WriteSectionText(L"Common", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
        EXPECT_EQ(TSetupActionUninstallFiles::BuildFolderList(),
                  (std::vector<TSetupUninstallFolder>{{folder + L"!Backup\\", true}}))
            << WideToUtf8(folder);
        EXPECT_EQ(TSetupActionUninstallFiles::BuildFileList(),
                  (std::vector<std::wstring>{folder + L"QIRO.exe", folder + L"QIRO.ini"}));
    }
}

// ---- Update tasks ----------------------------------------------------------------------

TEST_F(TUninstallTest, RemoveUninstallInfoDeletesOnlyEntriesThatPointIntoTheDestination) {
    TTempFolder other;
    test_files::MakeFolder(Dest + L"Old");
    struct Case {
        std::wstring QIRO, QIRO3; // install paths
        bool QIROLeft, QIRO3Left;
    };
    const Case cases[] = {
        {Dest, other.Path(), false, true},
        {other.Path(), Dest + L"Old\\", true, false},
        {obExcludeTrailingPathDelimiter(Dest), Dest, false, false},
        {other.Path(), other.Path(), true, true},
    };
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
    for (const auto &c : cases) {
        Repo.AddEntry(L"QIRO", {{L"InstallPath", c.QIRO}});
        Repo.AddEntry(L"QIRO3", {{L"InstallPath", c.QIRO3}});
        NewSetupUpdateTaskRemoveUninstallInfo()->Execute(nullptr);
        EXPECT_EQ(Repo.Exists(L"QIRO"), c.QIROLeft) << WideToUtf8(c.QIRO);
        EXPECT_EQ(Repo.Exists(L"QIRO3"), c.QIRO3Left) << WideToUtf8(c.QIRO3);
        TSetupAppRepo::Unregister(L"QIRO");
        TSetupAppRepo::Unregister(L"QIRO3");
    }
}

TEST_F(TUninstallTest, RemoveShortcutsRemovesTheOldNameOnlyForVersionsBefore400) {
    struct Case {
        const char *Version;
        bool OldLeft;
    };
    const Case cases[] = {{"3600", false}, {"3999", false}, {"4000", true}, {"5200", true}};
    for (const auto &c : cases) {
        test_files::WriteText(Dest + L"QIRO.ini", std::string("[System]\r\nVersion=") + c.Version + "\r\n");
        std::vector<std::wstring> made;
        for (const wchar_t *name : {L"QIRO", L"QIRO3"}) {
            for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY}) {
                PlantProductShortcut(DesktopLink(csidl, name));
                made.push_back(DesktopLink(csidl, name));
            }
            for (int csidl : {CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTMENU}) {
                const std::wstring folder = obShellGetSpecialFolder(csidl) + name + L"\\";
                obForceDirectories(folder);
                PlantProductShortcut(folder + L"QIRO.lnk");
                made.push_back(folder);
            }
        }
        auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
        ASSERT_EQ(setup->ProductInfo()->GetInstalledVersion(), std::stoi(c.Version));
        NewSetupUpdateTaskRemoveShortcuts()->Execute(nullptr);
        for (const std::wstring &path : made) {
            const bool old = path.find(L"QIRO3") != std::wstring::npos;
            EXPECT_EQ(test_files::Exists(path), old && c.OldLeft) << c.Version << " " << WideToUtf8(path);
        }
        RemoveShortcuts();
    }
}

// A shortcut is the product's only where its target is a program the product makes shortcuts to
// in an installation of the product: this run's folder, or a folder whose uninstall data names
// that very folder. Any other shell link under the product's name is the user's and stays: one
// to another program of the same file name, to one in a folder whose data was copied from
// another, to one below an installation's folder, or to the program of a portable
// installation, which makes no shortcuts (the user linked to it: an install elsewhere once
// deleted that link for good).
TEST_F(TUninstallTest, AShortcutIsTheProductsOnlyWhenItsTargetIsAProgramOfAnInstallation) {
    TTempFolder copy, plain, portable;
    ASSERT_TRUE(test_files::MakeFolder(Other / L"Tools"));
    WriteInstallationData(Other.Path(), Other.Path());
    WriteInstallationData(copy.Path(), Other.Path());
    WriteInstallationData(portable.Path(), portable.Path(), "{6F1C2A8E-3B4D-4E5F-8A9B-0C1D2E3F4A5B}");
    WriteInstallationData(Dest, Dest);
    // The same installation by another spelling: its folder's short name, and a junction to it.
    const std::wstring longNamed = Parent / L"Installation With A Long Name\\";
    ASSERT_TRUE(test_files::MakeFolder(longNamed));
    WriteInstallationData(longNamed, longNamed);
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(longNamed.c_str(), shortName, MAX_PATH), 0u);
    ASSERT_FALSE(obSameText(shortName, longNamed));
    const TTestLink junction(Parent / L"Junction", Other.Path());
    ASSERT_TRUE(junction.Made());
    struct Case {
        const char *Title;
        std::wstring Target;
        bool Products;
    };
    const Case cases[] = {
        {"this run's folder", Dest + L"QIRO.exe", true},
        {"another installation", Other / L"QIRO.exe", true},
        {"an installation by its folder's short name", std::wstring(shortName) + L"QIRO.exe", true},
        {"an installation through a junction", Parent / L"Junction\\QIRO.exe", true},
        {"a copy of another installation's data", copy / L"QIRO.exe", false},
        {"a folder without uninstall data", plain / L"QIRO.exe", false},
        {"another program of an installation", Other / L"Notes.exe", false},
        {"below an installation's folder", Other / L"Tools\\QIRO.exe", false},
        {"a portable installation's program", portable / L"QIRO.exe", false},
    };
    const std::wstring link = DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO");
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
    for (const auto &c : cases) {
        ASSERT_TRUE(test_files::WriteText(c.Target, "a program")) << c.Title;
        ASSERT_TRUE(obShellCreateLink(link, c.Target)) << c.Title;
        EXPECT_EQ(QIROIsProductShortcut(link), c.Products) << c.Title;
        NewSetupUpdateTaskRemoveShortcuts()->Execute(nullptr);
        EXPECT_EQ(test_files::Exists(link), !c.Products) << c.Title;
        DeleteFileW(link.c_str());
    }
}

// A shortcut may name the product's program by its short name (as older shells and tools
// wrote it): the program is the same file, and the shortcut the product's.
TEST_F(TUninstallTest, AShortcutToTheProgramByItsShortNameIsTheProducts) {
    const std::string script =
        InstallScript(ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO Player.exe")) +
                      ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO Player.exe")));
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), script, {{L"QIRO Player.exe", TextBytes("program")}});
    const std::string ini =
        "[Installation]\r\nFolder=" + WideToUtf8(Dest) + "\r\n[Uninstall]\r\nCount=1\r\n0=QIRO Player.exe\r\n";
    ASSERT_TRUE(test_files::WriteBytes(Dest + L"Uninstall.dat", DataFile(ini)));
    ASSERT_TRUE(test_files::WriteText(Dest + L"QIRO Player.exe", "program"));
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW((Dest + L"QIRO Player.exe").c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(obExtractFileName(shortName), L"QIRO Player.exe");
    const std::wstring link = DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO");
    ASSERT_TRUE(obShellCreateLink(link, shortName));
    EXPECT_TRUE(QIROIsProductShortcut(link));
    NewSetupUpdateTaskRemoveShortcuts()->Execute(nullptr);
    EXPECT_FALSE(test_files::Exists(link));
}

// A user may set their own application-data folder to any text: one that climbs out of their
// profile ("..") or passes a link there aims "Remove the settings" at another's folder. The
// uninstall leaves such a folder, says so for each, and goes on.
TEST_F(TUninstallTest, RemovingTheSettingsLeavesAFolderOutsideItsUsersProfileAndSaysSo) {
    const TUsersAimingAtAnother aiming;
    ASSERT_TRUE(aiming.Made());
    const TTempFolder &users = aiming.Users();
    const std::wstring alices[] = {users / L"Alice\\Documents\\QIRO\\Settings.ini",
                                   users / L"Alice\\Data\\QIRO\\Settings.ini"};
    for (const std::wstring &file : alices) {
        ASSERT_TRUE(test_files::MakeFolder(obExtractFilePath(file)));
        ASSERT_TRUE(test_files::WriteText(file, "Alice's settings"));
    }
    Install();

    auto setup = CreateUninstaller(L"", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
    RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    for (const std::wstring &file : alices) EXPECT_EQ(test_files::ReadText(file), "Alice's settings");
    aiming.ExpectOneNoticeEach(setup->Notices());
    EXPECT_TRUE(Tree(Dest).empty());
}

// A per-user installation keeps its settings in the users' profiles: a "Profile" folder that
// was in the folder before the install is the user's, whatever the boxes say.
TEST_F(TUninstallTest, APerUserInstallationLeavesAProfileFolderThatWasThereBefore) {
    test_files::MakeFolder(Dest + L"Profile");
    test_files::WriteText(Dest + L"Profile\\Mine.txt", "mine");
    {
        auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
        QIRORecordFolderHeldFiles(setup->Options()); // as the preparation records it
        RunActions({&NewSetupActionExtract, &NewSetupActionConfig});
    }
    auto setup = CreateUninstaller(L"/AUTO", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
    RunActions({&NewSetupActionUninstallFiles});
    EXPECT_EQ(Tree(Dest), (std::vector<std::wstring>{L"Profile\\", L"Profile\\Mine.txt"}));
}

// The shortcuts may be another installation's: an install's journal holds them, a failed or
// stopped run puts them back as they were, and a run that is done lets them go. Only the
// product's own go: a shortcut of the user's in the product's start-menu folder stays, and
// so does the folder that holds it; so does a file of the user's under a shortcut's name.
TEST_F(TUninstallTest, RemoveShortcutsPutsThemBackOnARollbackAndDeletesThemOnACommit) {
    const std::wstring desktopLink = DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO");
    const std::wstring usersDesktopLink = DesktopLink(CSIDL_DESKTOPDIRECTORY, L"QIRO");
    const std::wstring menu = obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\";
    // A link's bytes hold the times of the folders on its target's path: each planting is
    // compared with itself.
    std::string desktopBytes, menuBytes;
    auto plant = [&] {
        PlantProductShortcut(desktopLink);
        obForceDirectories(menu);
        PlantProductShortcut(menu + L"QIRO.lnk");
        desktopBytes = test_files::ReadText(desktopLink);
        menuBytes = test_files::ReadText(menu + L"QIRO.lnk");
    };
    plant();
    for (const bool usersOwn : {false, true}) {
        if (usersOwn) {
            test_files::WriteText(menu + L"Mine.lnk", "the user's own");
            test_files::WriteText(usersDesktopLink, "the user's own, under the product's name");
        }
        auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
        TSetupGate *gate = setup->Gate();
        gate->BeginRun();
        TOwned<TSetupUpdateTask> task = NewSetupUpdateTaskRemoveShortcuts();
        task->Execute(nullptr);
        EXPECT_FALSE(test_files::Exists(desktopLink));
        EXPECT_FALSE(test_files::Exists(menu + L"QIRO.lnk"));
        EXPECT_EQ(test_files::Exists(menu), usersOwn);
        gate->Rollback();
        EXPECT_EQ(test_files::ReadText(desktopLink), desktopBytes);
        EXPECT_EQ(test_files::ReadText(menu + L"QIRO.lnk"), menuBytes);
        EXPECT_FALSE(TSetupGate::HasJournal());

        gate->BeginRun();
        task->Execute(nullptr);
        gate->Commit();
        EXPECT_FALSE(test_files::Exists(desktopLink));
        EXPECT_FALSE(test_files::Exists(menu + L"QIRO.lnk"));
        EXPECT_EQ(test_files::Exists(menu + L"Mine.lnk"), usersOwn);
        EXPECT_EQ(test_files::Exists(usersDesktopLink), usersOwn);
        EXPECT_FALSE(TSetupGate::HasJournal());
        plant();
    }
    DeleteFileW(desktopLink.c_str());
    DeleteFileW(usersDesktopLink.c_str());
    DeleteFileW((menu + L"QIRO.lnk").c_str());
    DeleteFileW((menu + L"Mine.lnk").c_str());
    RemoveDirectoryW(menu.c_str());
}

// A file of the user's under the name of a shortcut the install makes (a "QIRO.lnk" of the
// user's own on the desktop and in the product's start-menu folder) is kept while the
// product's shortcut stands there, and is back in its place after the uninstall.
TEST_F(TUninstallTest, AFileOfTheUsersUnderAShortcutsNameIsBackAfterTheUninstall) {
    const std::wstring desktopLink = DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO");
    const std::wstring menuLink = obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\QIRO.lnk";
    ASSERT_TRUE(test_files::WriteText(desktopLink, "the user's desktop file"));
    ASSERT_TRUE(obForceDirectories(obExtractFilePath(menuLink)));
    ASSERT_TRUE(test_files::WriteText(menuLink, "the user's menu file"));
    {
        auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
        NewSetupUpdateTaskRemoveShortcuts()->Execute(nullptr); // as the preparation does
        ASSERT_EQ(test_files::ReadText(desktopLink), "the user's desktop file");
        RunActions({&NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionShortcuts});
    }
    for (const std::wstring &link : {desktopLink, menuLink}) {
        std::wstring target;
        EXPECT_TRUE(obShellGetLinkTarget(link, target) && obSameText(target, Dest + L"QIRO.exe")) << WideToUtf8(link);
    }
    {
        auto setup = CreateUninstaller(L"", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
        RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    }
    EXPECT_EQ(test_files::ReadText(desktopLink), "the user's desktop file");
    EXPECT_EQ(test_files::ReadText(menuLink), "the user's menu file");
    EXPECT_TRUE(Tree(Dest).empty()) << WideToUtf8(Tree(Dest).empty() ? L"" : Tree(Dest).front());
}

// The user's own program in the folder Setup installs into, with links of theirs to it on the
// user's and the common desktop: the install replaces the program and sets both aside with it,
// and the uninstall puts all three back, whatever the product's shortcuts were, and however
// the links spell the program (by a short name, through a junction to the folder): missed, a
// link was taken for the product's once the program was listed, and went with the uninstall.
TEST_F(TUninstallTest, TheUsersLinksToTheirOwnProgramInTheFolderAreBackAfterTheUninstall) {
    wchar_t shortParent[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(Parent.Path().c_str(), shortParent, MAX_PATH), 0u);
    ASSERT_FALSE(obSameText(shortParent, Parent.Path()));
    const TTestLink junction(Parent / L"Spelled", Dest);
    ASSERT_TRUE(junction.Made());
    struct TCase {
        const char *Title;
        std::wstring Target;
    };
    const TCase cases[] = {
        {"by its long name", Dest + L"QIRO.exe"},
        {"by a short name", obIncludeTrailingPathDelimiter(shortParent) + L"Install\\QIRO.exe"},
        {"through a junction to its folder", Parent / L"Spelled\\QIRO.exe"},
    };
    const std::wstring links[] = {DesktopLink(CSIDL_DESKTOPDIRECTORY, L"QIRO"),
                                  DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")};
    for (const TCase &c : cases) {
        ASSERT_TRUE(test_files::WriteText(Dest + L"QIRO.exe", "my own program")) << c.Title;
        for (const std::wstring &link : links) ASSERT_TRUE(obShellCreateLink(link, c.Target)) << c.Title;
        const std::string bytes = test_files::ReadText(links[0]);
        {
            auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
            RunActions(
                {&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionShortcuts});
        }
        ASSERT_EQ(test_files::ReadText(Dest + L"QIRO.exe"), "program") << c.Title;
        {
            auto setup = CreateUninstaller(L"/AUTO");
            RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
        }
        EXPECT_EQ(test_files::ReadText(Dest + L"QIRO.exe"), "my own program") << c.Title;
        for (const std::wstring &link : links) {
            std::wstring target;
            EXPECT_TRUE(obShellGetLinkTarget(link, target) && obSameText(target, c.Target))
                << c.Title << ": " << WideToUtf8(link);
        }
        EXPECT_EQ(test_files::ReadText(links[0]), bytes) << c.Title;
        for (const std::wstring &link : links) DeleteFileW(link.c_str());
    }
}

// Uninstall data records the folder it was written for; an older build's records none. Such
// data belongs only to a folder whose own facts show the product installed there (its
// configuration, the product's uninstall entry), never to a folder that merely holds a copy;
// a portable installation's data records its Id, which its folder's configuration gives
// wherever the folder was moved; other data stays bound to its folder.
TEST_F(TUninstallTest, UninstallDataBelongsOnlyToAFolderWhoseOwnFactsAgree) {
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
    struct Case {
        const char *Name;
        bool Recorded;      // the data records Other as its folder
        std::string Id;     // the data's Id; empty: none
        std::string Config; // the folder's "QIRO.ini" [System] text; empty: no such file
        bool Registered;    // the uninstall entry points at the folder
        bool For;
    };
    const Case cases[] = {
        {"no record, a copy in a folder of the user's", false, "", "", false, false},
        {"no record, beside a configuration of another program", false, "", "Name=Notes", false, false},
        {"no record, beside the installation's configuration", false, "", "ID={A}", false, true},
        {"no record, beside an older configuration", false, "", "Version=3600", false, true},
        {"no record, where the uninstall entry points", false, "", "", true, true},
        {"a portable installation moved here", true, "{A}", "ID={A}", false, true},
        {"a portable installation's data beside another configuration", true, "{A}", "ID={B}", false, false},
        {"a portable installation's data without a configuration", true, "{A}", "", false, false},
        {"data without an Id beside a configuration", true, "", "ID={A}", false, false},
    };
    for (const Case &c : cases) {
        TTempFolder folder;
        std::string ini = "[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n";
        if (c.Recorded) ini += "[Installation]\r\nFolder=" + WideToUtf8(Other.Path()) + "\r\n";
        if (!c.Id.empty()) ini += (c.Recorded ? "" : "[Installation]\r\n") + std::string("Id=") + c.Id + "\r\n";
        ASSERT_TRUE(test_files::WriteBytes(folder / L"Uninstall.dat", DataFile(ini))) << c.Name;
        if (!c.Config.empty()) {
            ASSERT_TRUE(test_files::WriteText(folder / L"QIRO.ini", "[System]\r\n" + c.Config + "\r\n"));
        }
        if (c.Registered) Repo.AddEntry(L"QIRO", {{L"InstallPath", folder.Path()}});
        TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
        ASSERT_TRUE(SetupLoadUninstallData(folder.Path(), data.get())) << c.Name;
        EXPECT_EQ(SetupUninstallListIsFor(data.get(), folder.Path()), c.For) << c.Name;
        TSetupAppRepo::Unregister(L"QIRO");
    }
}

// An older build's data names no folder. A copy of it with the uninstaller in a folder of the
// user's removes nothing there and says so, naming the registered installation's uninstaller
// while there is one; the installation where it stands is removed.
TEST_F(TUninstallTest, AnOlderBuildsDataRemovesNothingWhereNoInstallationIs) {
    const std::string olderData = "[Uninstall]\r\nCount=6\r\n0=QIRO.exe\r\n1=System\\Codec.dll\r\n"
                                  "2=Skins\\Dark\\Dark.zks\r\n3=Plugins\\Echo.dll\r\n4=Uninstall.dat\r\n"
                                  "5=Uninstall.exe\r\n";
    Install();
    ASSERT_TRUE(test_files::WriteBytes(Dest + L"Uninstall.dat", DataFile(olderData)));
    TTempFolder downloads;
    for (const wchar_t *file : {L"QIRO.exe", L"System\\Codec.dll"}) {
        test_files::MakeFolder(obExtractFilePath(downloads / file));
        ASSERT_TRUE(test_files::WriteText(downloads / file, "the user's"));
    }
    ASSERT_TRUE(CopyFileW((Dest + L"Uninstall.dat").c_str(), (downloads / L"Uninstall.dat").c_str(), TRUE));
    const std::vector<std::wstring> before = Tree(downloads.Path());
    const std::wstring registered = L"This is a copy of the uninstaller of the installation in \"" +
                                    obExcludeTrailingPathDelimiter(Dest) + L"\". To remove QIRO, run \"" + Dest +
                                    L"Uninstall.exe\". Nothing was changed.";
    const std::wstring none = L"The uninstaller in \"" + obExcludeTrailingPathDelimiter(downloads.Path()) +
                              L"\" does not say which folder it belongs to, and nothing shows QIRO installed there: it "
                              L"removes nothing here, where files of the same names may be yours. To remove QIRO, run "
                              L"the uninstaller in the folder where it is installed. Nothing was changed.";
    for (const bool entry : {true, false}) {
        for (TSetupActionClass actionClass : {&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles}) {
            auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, downloads.Path());
            if (!entry) TSetupAppRepo::Unregister(L"QIRO");
            ASSERT_EQ(Repo.Exists(L"QIRO"), entry);
            EXPECT_EQ(RefusalOf(actionClass), entry ? registered : none);
            EXPECT_EQ(Tree(downloads.Path()), before);
            EXPECT_TRUE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
        }
    }
    {
        // Registered, as the install left it: the entry vouches for every listed file there.
        TSetupAppRepo::Register(L"QIRO", Dest + L"Uninstall.exe", L"5.10", L"QIRO Team", L"https://qiro.example/");
        auto setup = CreateUninstaller(L"/AUTO");
        RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    }
    EXPECT_TRUE(Tree(Dest).empty()) << WideToUtf8(Tree(Dest).empty() ? L"" : Tree(Dest).front());
    EXPECT_FALSE(test_files::Exists(DesktopLink(CSIDL_COMMON_DESKTOPDIRECTORY, L"QIRO")));
}

// "Remove the settings" with the backups removes the whole folder only where the data is the
// folder's own: it records this folder, or, an older build's, the uninstall entry points here.
// Data taken for a folder by what travels with a copy (a portable installation's Id, an older
// build's data beside a configuration naming a version) tells nothing of what that folder held:
// a copy in a folder of the user's removes what is listed, the profile and the backups, and
// leaves the user's files.
TEST_F(TUninstallTest, TheWholeFolderGoesOnlyWithDataThatIsTheFoldersOwn) {
    Install(L"/PORTABLE");
    const std::string olderData = "[Uninstall]\r\nCount=3\r\n0=QIRO.exe\r\n1=Uninstall.dat\r\n2=Uninstall.exe\r\n";
    enum class TData : uint8_t { Installation, CopyOfIt, InstalledOverCopy, Older, OlderRegistered };
    struct TCase {
        const char *Name;
        TData Data;
        bool Whole;
    };
    const TCase cases[] = {
        {"a portable installation in its folder", TData::Installation, true},
        {"a copy of its uninstaller, data and configuration", TData::CopyOfIt, false},
        {"an installation made over a folder holding such a copy", TData::InstalledOverCopy, false},
        {"an older build's data beside a configuration naming a version", TData::Older, false},
        {"an older build's data where the uninstall entry points", TData::OlderRegistered, true},
    };
    for (const TCase &c : cases) {
        TTempFolder downloads;
        std::wstring folder = downloads.Path();
        if (c.Data == TData::Installation) folder = Dest;
        ASSERT_TRUE(test_files::WriteText(folder + L"Letter.txt", "the user's")) << c.Name;
        if (c.Data == TData::CopyOfIt || c.Data == TData::InstalledOverCopy) {
            for (const wchar_t *name : {L"Uninstall.exe", L"Uninstall.dat", L"QIRO.ini"}) {
                ASSERT_TRUE(CopyFileW((Dest + name).c_str(), (downloads / name).c_str(), TRUE)) << c.Name;
            }
        }
        if (c.Data == TData::InstalledOverCopy) {
            // The copy's record of what its folder held tells nothing of this one.
            auto install = CreateInstallSetup(AutoInstallInto(folder), kUninstallScript, kProductFiles);
            RunActions({&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig});
        }
        if (c.Data == TData::Older || c.Data == TData::OlderRegistered) {
            ASSERT_TRUE(test_files::WriteBytes(downloads / L"Uninstall.dat", DataFile(olderData)));
            ASSERT_TRUE(test_files::WriteText(downloads / L"QIRO.ini", "[System]\r\nVersion=3600\r\n"));
        }
        if (c.Data == TData::OlderRegistered) Repo.AddEntry(L"QIRO", {{L"InstallPath", folder}});
        auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, folder);
        setup->Options()->WriteSectionText(L"Common", L"RemoveBackups=1\r\nRemoveContent=1\r\n");
        const std::vector<std::wstring> marked = Marked(TSetupActionUninstallFiles::BuildFolderList());
        EXPECT_EQ(std::count(marked.begin(), marked.end(), folder), c.Whole ? 1 : 0) << c.Name;
        if (!c.Whole) {
            EXPECT_NE(std::find(marked.begin(), marked.end(), folder + L"Profile\\"), marked.end()) << c.Name;
            RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
            EXPECT_EQ(test_files::ReadText(folder + L"Letter.txt"), "the user's") << c.Name;
        }
        TSetupAppRepo::Unregister(L"QIRO");
    }
}

// A portable installation moved with its folder is removed where it now stands; its data
// copied alone into another folder removes nothing there.
TEST_F(TUninstallTest, AMovedPortableInstallationIsRemovedWhereItNowIs) {
    Install(L"/PORTABLE");
    const std::wstring moved = Parent / L"Stick\\";
    ASSERT_TRUE(MoveFileW(obExcludeTrailingPathDelimiter(Dest).c_str(), obExcludeTrailingPathDelimiter(moved).c_str()));
    TTempFolder copy;
    ASSERT_TRUE(test_files::WriteText(copy / L"QIRO.exe", "the user's"));
    ASSERT_TRUE(CopyFileW((moved + L"Uninstall.dat").c_str(), (copy / L"Uninstall.dat").c_str(), TRUE));
    {
        auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, copy.Path());
        EXPECT_THROW(RunActions({&NewSetupActionUninstallFiles}), EInstallerInstallError);
        EXPECT_EQ(test_files::ReadText(copy / L"QIRO.exe"), "the user's");
    }
    {
        auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kUninstallScript, moved);
        RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    }
    EXPECT_TRUE(Tree(moved).empty()) << WideToUtf8(Tree(moved).empty() ? L"" : Tree(moved).front());
}

TEST_F(TUninstallTest, RemoveShellMenuUnregistersTheLibraryBeforeDeletingIt) {
    ASSERT_TRUE(CopyDemoHelper(L"qiro_menu32.dll", Dest + L"System\\qiro_menu32.dll"));
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
    NewSetupUpdateTaskRemoveShellMenu()->Execute(nullptr);
    EXPECT_EQ(DemoLogLines(Dest + L"System\\qiro_menu32.log"), std::vector<std::string>{"DllUnregisterServer"});
    EXPECT_FALSE(test_files::Exists(Dest + L"System\\qiro_menu32.dll"));
}

// The entry itself stays until the files are gone (the file removal deletes it).
TEST_F(TUninstallTest, RemoveFromRegistryRunsTheHelperAndLeavesTheEntryToTheFileRemoval) {
    Install();
    ASSERT_TRUE(CopyDemoHelper(L"Zentrix.exe", Dest + L"Zentrix.exe"));
    ASSERT_TRUE(Repo.Exists(L"QIRO"));
    auto setup = CreateUninstaller(L"");
    NewSetupUpdateTaskRemoveFromRegistry()->Execute(nullptr);
    EXPECT_EQ(DemoLogLines(Dest + L"Zentrix.log"), std::vector<std::string>{"/REG=U"});
    EXPECT_TRUE(Repo.Exists(L"QIRO"));
}

TEST_F(TUninstallTest, RemoveShellMenuDeletesTheLibraries) {
    obForceDirectories(Dest + L"System");
    test_files::WriteText(Dest + L"System\\qiro_menu32.dll", "not a library");
    test_files::WriteText(Dest + L"System\\qiro_menu64.dll", "not a library");
    test_files::WriteText(Dest + L"System\\other.dll", "kept");
    auto setup = CreateInstallSetup(AutoInstallInto(Dest), kUninstallScript, kProductFiles);
    NewSetupUpdateTaskRemoveShellMenu()->Execute(nullptr);
    EXPECT_EQ(Tree(Dest + L"System\\"), std::vector<std::wstring>{L"other.dll"});
}

TEST_F(TUninstallTest, UninstallIntegrationRunsItsTasksInOrder) {
    auto action = New<TSetupActionUninstallIntegration>();
    ASSERT_EQ(action->Tasks().Count(), 3);
    EXPECT_NE(dynamic_cast<TSetupUpdateTaskRemoveShellMenu *>(action->Tasks().Items(0)), nullptr);
    EXPECT_NE(dynamic_cast<TSetupUpdateTaskRemoveShortcuts *>(action->Tasks().Items(1)), nullptr);
    EXPECT_NE(dynamic_cast<TSetupUpdateTaskRemoveFromRegistry *>(action->Tasks().Items(2)), nullptr);

    Install();
    auto setup = CreateUninstaller(L"");
    std::vector<int32_t> progress;
    action->SetOnProgress([&](TObject *) { progress.push_back(action->Progress()); });
    action->Execute();
    EXPECT_EQ(progress, (std::vector<int32_t>{33, 67, 100}));
    EXPECT_TRUE(Repo.Exists(L"QIRO")); // until the files are gone
}

// ---- The Windows entry, checked from outside -------------------------------------------

namespace {
// The installation the outside check reads: the real uninstall key and shortcuts under
// names of their own, so that other tests' "QIRO" entries never meet them.
const std::string kOutsideScript = InstallScript(
    ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Docs\\Read me.txt")) +
        ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO Outside Check.lnk", L"$DEST\\QIRO.exe") +
                                     ScriptFile(L"$STARTMENU\\QIRO Outside Check\\QIRO.lnk", L"$DEST\\QIRO.exe")),
    "QIRO Outside Check");
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kOutsideEntryName[] = L"QIROOutsideCheck";
const std::wstring kOutsideEntry = std::wstring(kUninstallKey) + L"\\" + kOutsideEntryName;

std::wstring Environment(const wchar_t *name) {
    wchar_t value[MAX_PATH + 1] = {};
    return GetEnvironmentVariableW(name, value, MAX_PATH + 1) ? value : L"";
}

bool OutsideEntryExists() {
    HKEY key = nullptr;
    // The product's entry lives in the 32-bit view.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOutsideEntry.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The two halves of the outside check: the script (install_outside_check.sh) runs each on
// the folder in QIRO_OUTSIDE_DIR and reads what it left there; without the script both run
// here on a temporary folder and leave nothing behind.
class TOutsideCheck : public ::testing::Test {
protected:
    void SetUp() override {
        Dest = Environment(L"QIRO_OUTSIDE_DIR");
        Driven = !Dest.empty();
        if (!Driven) Dest = Temp.Path();
        Dest = obIncludeTrailingPathDelimiter(Dest);
    }
    void TearDown() override {
        if (Driven) return;
        DeleteFileW((obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"QIRO Outside Check.lnk").c_str());
        test_files::RemoveTree(obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO Outside Check\\");
        HKEY entries = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &entries) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(entries, kOutsideEntryName);
            RegCloseKey(entries);
        }
    }

    void Install() {
        auto setup =
            CreateInstallSetup(AutoInstallInto(Dest), kOutsideScript,
                               {{L"QIRO.exe", TextBytes("QIRO program\n")}, {L"Read me.txt", TextBytes("Read me\n")}});
        setup->Options()->WriteSectionText(L"Integration", L"AssociateWithFiles=0\r\n");
        RunActions({&NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionShortcuts});
        // Where the shortcuts went, for the reader outside.
        const std::string links = WideToUtf8(setup->Resources()->DesktopFolder() + L"QIRO Outside Check.lnk\n" +
                                             setup->Resources()->StartMenuFolder() + L"QIRO Outside Check\\QIRO.lnk\n");
        test_files::WriteText(Dest + L"Links.txt", links);
    }

    void Uninstall() {
        test_files::MakeFolder(Dest + L"Playlists");
        test_files::WriteText(Dest + L"Playlists\\Mine.m3u", "song.mp3\n");
        DeleteFileW((Dest + L"Links.txt").c_str());
        auto setup = CreateUninstallSetup(L"", kOutsideScript, Dest);
        RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    }

    TQIROProductScope Product;
    TTempFolder Temp;
    std::wstring Dest;
    bool Driven = false;
};
} // namespace

TEST_F(TOutsideCheck, InstallWritesTheRealWindowsEntry) {
    Install();
    EXPECT_TRUE(OutsideEntryExists());
    EXPECT_TRUE(test_files::Exists(Dest + L"Uninstall.dat"));
    if (!Driven) Uninstall();
}

TEST_F(TOutsideCheck, UninstallRemovesTheRealWindowsEntry) {
    if (!Driven) Install();
    ASSERT_TRUE(OutsideEntryExists());
    Uninstall();
    EXPECT_FALSE(OutsideEntryExists());
    EXPECT_EQ(Tree(Dest), (std::vector<std::wstring>{L"Playlists\\", L"Playlists\\Mine.m3u"}));
}
