// The user's files an install replaces: each kept in a place of its own with a record of
// where it came from, put back by the uninstall exactly as recorded, whatever its attributes;
// a put-back that cannot happen fails the uninstall and keeps the uninstaller.
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.Actions.Install.h"
#include "Setup.Product.QIRO.Actions.Uninstall.h"

#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <shlobj.h>
#include <memory>
#include <string>
#include <vector>

namespace {
using test_files::Exists;
using test_files::ReadText;
using test_files::WriteText;

const std::string kKeepAreaScript = InstallScript(
    ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Readme.txt", L"Readme.txt") +
                                  ScriptFile(L"$DEST\\Docs\\Manual.txt", L"Manual.txt")));
const std::vector<TPackageFile> kKeepAreaFiles = {{L"QIRO.exe", TextBytes("program")},
                                                  {L"Readme.txt", TextBytes("our readme")},
                                                  {L"Manual.txt", TextBytes("our manual")}};

// The same product with its shortcuts: one to its program on the common desktop, and in its
// start-menu folder one to its program and one to its uninstaller.
const std::string kShortcutScript = InstallScript(
    ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Readme.txt", L"Readme.txt") +
                                  ScriptFile(L"$DEST\\Docs\\Manual.txt", L"Manual.txt")) +
    ScriptGroup("Shortcuts", ScriptFile(L"$DESKTOP\\QIRO.lnk", L"$DEST\\QIRO.exe") +
                                 ScriptFile(L"$STARTMENU\\QIRO\\QIRO.lnk", L"$DEST\\QIRO.exe") +
                                 ScriptFile(L"$STARTMENU\\QIRO\\Uninstall QIRO.lnk", L"$DEST\\Uninstall.exe")));

std::wstring DesktopLink() { return obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"QIRO.lnk"; }
std::wstring MenuFolder() { return obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS) + L"QIRO\\"; }

std::wstring TargetOf(const std::wstring &link) {
    std::wstring target;
    return obShellGetLinkTarget(link, target) ? target : L"";
}

class TKeepAreaTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveShortcuts(); }
    void TearDown() override { RemoveShortcuts(); }

    void Install(const std::string &script = kKeepAreaScript) {
        auto setup = CreateInstallSetup(AutoInstallInto(Dest.Path(), L"/SILENT"), script, kKeepAreaFiles);
        if (script == kKeepAreaScript)
            RunActions({&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig});
        else
            RunActions(
                {&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig, &NewSetupActionShortcuts});
    }
    void Uninstall(const std::string &script = kKeepAreaScript) {
        auto setup = CreateUninstallSetup(L"/AUTO /SILENT", script, Dest.Path());
        RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
    }
    static void RemoveShortcuts() {
        DeleteFileW(DesktopLink().c_str());
        test_files::RemoveTree(MenuFolder());
    }

    TQIROProductScope Product;
    TAppRepoSandbox Repo;
    TTempFolder Dest;
};
} // namespace

// A system file was skipped by the keep area's walk, a second file of a name already kept
// stayed only in the archive (which the uninstall removes), the user's own QIRO.ini was
// rewritten and then deleted, and the user's Uninstall.exe could not go back while the
// uninstaller stood in its place: each comes back now, with its bytes and attributes, and
// what the keep area held before the install stays there.
TEST_F(TKeepAreaTest, EveryReplacedFileOfTheUsersComesBackWhateverItsAttributesOrName) {
    WriteText(Dest / L"Readme.txt", "the user's readme");
    SetFileAttributesW((Dest / L"Readme.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    Dest.Write(L"Docs\\Manual.txt", "the user's manual");
    WriteText(Dest / L"QIRO.ini", "[Mine]\r\nKey=Value\r\n");
    WriteText(Dest / L"Uninstall.exe", "the user's uninstaller");
    // A file of that name kept before (a run killed before the journal existed).
    Dest.Write(L"!Backup\\Replaced\\Docs\\Manual.txt", "kept before");

    Install();
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "our readme");
    EXPECT_EQ(ReadText(Dest / L"Docs\\Manual.txt"), "our manual");
    EXPECT_NE(ReadText(Dest / L"QIRO.ini"), "[Mine]\r\nKey=Value\r\n"); // the install's own now
    EXPECT_EQ(ReadText(Dest / L"!Backup\\Replaced\\Docs\\Manual.txt"), "kept before");

    Uninstall();
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "the user's readme");
    EXPECT_EQ(GetFileAttributesW((Dest / L"Readme.txt").c_str()) & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN),
              DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(ReadText(Dest / L"Docs\\Manual.txt"), "the user's manual");
    EXPECT_EQ(ReadText(Dest / L"QIRO.ini"), "[Mine]\r\nKey=Value\r\n");
    EXPECT_EQ(ReadText(Dest / L"Uninstall.exe"), "the user's uninstaller");
    EXPECT_EQ(ReadText(Dest / L"!Backup\\Replaced\\Docs\\Manual.txt"), "kept before");
    EXPECT_FALSE(Exists(Dest / L"QIRO.exe"));
    EXPECT_FALSE(Exists(Dest / L"Uninstall.dat"));
}

// A keep area without records (an older version's) is put back by its paths: a hidden
// system file in it comes back too.
TEST_F(TKeepAreaTest, AKeepAreaWithoutRecordsIsPutBackByItsPathsSystemFilesToo) {
    WriteText(Dest / L"Readme.txt", "the user's readme");
    SetFileAttributesW((Dest / L"Readme.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    Install();
    ASSERT_TRUE(DeleteFileW((Dest / L"!Backup\\Replaced\\Origins.txt").c_str()));
    Uninstall();
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "the user's readme");
    EXPECT_FALSE(Exists(Dest / L"!Backup\\Replaced\\Readme.txt"));
}

// A kept file that cannot go back (its place reached through a link now, or the kept file
// held by another program): the uninstall says so with exit 1 before it removes anything, and
// the uninstaller, its data, the product and the entry stay for another try.
TEST_F(TKeepAreaTest, APutBackThatCannotHappenFailsTheUninstallBeforeItRemovesAnything) {
    for (const bool held : {false, true}) {
        TTempFolder elsewhere;
        Dest.Write(L"Docs\\Manual.txt", "the user's manual");
        Install();
        ASSERT_TRUE(Repo.Exists(L"QIRO"));
        const std::wstring kept = Dest / L"!Backup\\Replaced\\Docs\\Manual.txt";
        std::unique_ptr<TTestLink> docs;
        TFileHandle holder;
        if (held) {
            // Open as a viewer holds it: read, without letting it be moved.
            holder.Reset(CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(holder);
        } else {
            // The user moves Docs elsewhere and leaves a link in its place.
            ASSERT_TRUE(MoveFileW((Dest / L"Docs").c_str(), (elsewhere / L"Docs").c_str()));
            docs = std::make_unique<TTestLink>(Dest / L"Docs", elsewhere / L"Docs");
            ASSERT_TRUE(docs->Made());
        }

        try {
            Uninstall();
            ADD_FAILURE() << "held " << held << ": no error";
        } catch (const EInstallerInstallError &e) {
            EXPECT_NE(e.Message().find(L"\"" + Dest / L"Docs\\Manual.txt\" waits in \"" + kept + L"\""),
                      std::wstring::npos)
                << WideToUtf8(e.Message());
        }
        holder.Reset();
        EXPECT_EQ(ReadText(kept), "the user's manual");
        EXPECT_TRUE(Exists(Dest / L"QIRO.exe")) << "held " << held;
        EXPECT_TRUE(Exists(Dest / L"Uninstall.exe"));
        EXPECT_TRUE(Exists(Dest / L"Uninstall.dat"));
        EXPECT_TRUE(Repo.Exists(L"QIRO"));
        if (!held) {
            EXPECT_EQ(ReadText(elsewhere / L"Docs\\Manual.txt"), "our manual"); // behind the link: not touched
            docs.reset();
            ASSERT_TRUE(MoveFileW((elsewhere / L"Docs").c_str(), (Dest / L"Docs").c_str()));
        }
        // Once the place is free again, the same uninstall puts the file back.
        Uninstall();
        EXPECT_EQ(ReadText(Dest / L"Docs\\Manual.txt"), "the user's manual") << "held " << held;
        EXPECT_FALSE(Exists(Dest / L"Uninstall.exe"));
    }
}

// The user's files come back under the names they had, not under the product's spelling of
// the files that replaced them, in their folders as the user spelled them (the install put
// the product's folder of that name where the user's, emptied by the keep, was).
TEST_F(TKeepAreaTest, TheUsersFilesComeBackUnderTheirOwnNames) {
    WriteText(Dest / L"README.TXT", "the user's readme");
    Dest.Write(L"DOCS\\MANUAL.TXT", "the user's manual");

    Install();
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "our readme");
    Uninstall();
    std::vector<std::wstring> names;
    TSetupGate::Walk(Dest.Path(),
                     [&](const std::wstring &path, bool, bool) { names.push_back(path.substr(Dest.Path().size())); });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"DOCS\\", L"DOCS\\MANUAL.TXT", L"README.TXT"}));
    EXPECT_EQ(ReadText(Dest / L"README.TXT"), "the user's readme");
    EXPECT_EQ(ReadText(Dest / L"DOCS\\MANUAL.TXT"), "the user's manual");
}

// A file of the user's under the name of the keep area's records is none of a run's: the
// install keeps its records beside it, the uninstall reads only those, and the user's file
// stays as it was.
TEST_F(TKeepAreaTest, AFileOfTheUsersUnderTheRecordsNameIsNeverWrittenOver) {
    const std::wstring origins = Dest / L"!Backup\\Replaced\\Origins.txt";
    const std::string notes = "my own notes\r\nReadme.txt\tthe first\r\n";
    Dest.Write(L"!Backup\\Replaced\\Origins.txt", notes);
    WriteText(Dest / L"Readme.txt", "the user's readme");

    Install();
    EXPECT_EQ(ReadText(origins), notes);
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "our readme");
    Uninstall();
    EXPECT_EQ(ReadText(origins), notes);
    EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "the user's readme");
    EXPECT_FALSE(Exists(Dest / L"!Backup\\Replaced\\Origins.txt.2"));
    EXPECT_FALSE(Exists(Dest / L"Uninstall.exe"));
}

// Records may name a place outside the installation only where the product makes shortcuts: a
// record that sends a file of the folder (which its user may write) to another place the run
// may change, the system folder's library, is no record of a run, and nothing goes there.
TEST_F(TKeepAreaTest, ARecordThatSendsAFileOutsideTheShortcutPlacesIsNoRecord) {
    const std::wstring library = obShellGetSystemDir() + L"OptimFROG.dll";
    ASSERT_FALSE(Exists(library));
    Dest.Write(L"!Backup\\Replaced\\Codec.dll", "not the user's library");
    Dest.Write(L"!Backup\\Replaced\\Origins.txt", WideToUtf8(L"!Backup\\Replaced\\Codec.dll\t" + library + L"\r\n"));

    Install();
    Uninstall();
    EXPECT_FALSE(Exists(library));
    DeleteFileW(library.c_str());
}

// A shell link of the user's own under the name of a shortcut the install makes, pointing at
// another program whose file name is one the product makes shortcuts to (its "QIRO.exe", its
// "Uninstall.exe"), is the user's: the install keeps it while the product's shortcut stands
// there, never writes over it, and the uninstall puts it back as it was.
TEST_F(TKeepAreaTest, AShellLinkOfTheUsersUnderAShortcutsNameIsKeptAndPutBack) {
    TTempFolder other; // another program's folder: no installation of the product
    ASSERT_TRUE(WriteText(other / L"QIRO.exe", "another program"));
    ASSERT_TRUE(WriteText(other / L"Uninstall.exe", "another program's uninstaller"));
    const std::wstring menuLink = MenuFolder() + L"Uninstall QIRO.lnk";
    ASSERT_TRUE(obShellCreateLink(DesktopLink(), other / L"QIRO.exe"));
    ASSERT_TRUE(obForceDirectories(MenuFolder()));
    ASSERT_TRUE(obShellCreateLink(menuLink, other / L"Uninstall.exe"));
    const std::string desktopBytes = ReadText(DesktopLink()), menuBytes = ReadText(menuLink);

    Install(kShortcutScript);
    EXPECT_TRUE(obSameText(TargetOf(DesktopLink()), Dest / L"QIRO.exe")) << WideToUtf8(TargetOf(DesktopLink()));
    EXPECT_TRUE(obSameText(TargetOf(menuLink), Dest / L"Uninstall.exe")) << WideToUtf8(TargetOf(menuLink));
    EXPECT_EQ(ReadText(Dest / L"!Backup\\Replaced\\QIRO.lnk"), desktopBytes);
    EXPECT_EQ(ReadText(Dest / L"!Backup\\Replaced\\Uninstall QIRO.lnk"), menuBytes);

    Uninstall(kShortcutScript);
    EXPECT_EQ(ReadText(DesktopLink()), desktopBytes);
    EXPECT_EQ(ReadText(menuLink), menuBytes);
    EXPECT_FALSE(Exists(MenuFolder() + L"QIRO.lnk"));
    EXPECT_FALSE(Exists(Dest / L"Uninstall.exe"));
    EXPECT_EQ(ReadText(other / L"QIRO.exe"), "another program");
}

// A kept file's place that is a link by the time of the uninstall (to a file of the user's
// elsewhere, or to a copy of the product's own shortcut) is refused before anything goes: the
// product's files, its uninstaller and its entry stay, the kept file waits, and nothing behind
// the link changes. Once the place is free again, the same uninstall puts the file back.
TEST_F(TKeepAreaTest, ALinkAtAKeptFilesPlaceIsRefusedBeforeAnythingGoes) {
    const std::wstring place = MenuFolder() + L"QIRO.lnk";
    for (const bool toProductsShortcut : {false, true}) {
        TTempFolder outside;
        ASSERT_TRUE(obForceDirectories(MenuFolder()));
        ASSERT_TRUE(WriteText(place, "the user's menu file"));
        Install(kShortcutScript);
        ASSERT_TRUE(obSameText(TargetOf(place), Dest / L"QIRO.exe"));
        const std::wstring behind = outside / L"Behind.lnk";
        if (toProductsShortcut)
            ASSERT_TRUE(CopyFileW(place.c_str(), behind.c_str(), TRUE));
        else
            ASSERT_TRUE(WriteText(behind, "the user's other file"));
        const std::string behindBytes = ReadText(behind);
        ASSERT_TRUE(DeleteFileW(place.c_str()));
        {
            TTestLink link(place, behind);
            ASSERT_TRUE(link.Made());
            EXPECT_ANY_THROW(Uninstall(kShortcutScript)) << "to the product's shortcut " << toProductsShortcut;
            EXPECT_TRUE(Exists(Dest / L"QIRO.exe")) << "to the product's shortcut " << toProductsShortcut;
            EXPECT_TRUE(Exists(Dest / L"Uninstall.exe"));
            EXPECT_TRUE(Exists(Dest / L"Uninstall.dat"));
            EXPECT_TRUE(Exists(DesktopLink()));
            EXPECT_TRUE(Repo.Exists(L"QIRO"));
            EXPECT_EQ(ReadText(Dest / L"!Backup\\Replaced\\QIRO.lnk"), "the user's menu file");
            EXPECT_EQ(ReadText(behind), behindBytes);
        }
        Uninstall(kShortcutScript);
        EXPECT_EQ(ReadText(place), "the user's menu file") << "to the product's shortcut " << toProductsShortcut;
        EXPECT_FALSE(Exists(Dest / L"QIRO.exe"));
        RemoveShortcuts();
    }
}

// Another program holds the keep area's records (open as a viewer holds a file: read, without
// letting it be written or removed) while the uninstall puts the user's files back, once when
// every file goes back (the records would be deleted) and once when the user's own
// Uninstall.exe goes back only after the uninstaller (they would be rewritten, twice). Every
// file of the user's goes back and the uninstall finishes, saying once that the records stay,
// in words of their own; the stale records keep no later install and uninstall of that folder
// from putting the user's files back. Before, the records stayed without a word, or the
// uninstall failed saying that files of the user's could not go back when all of them had.
TEST_F(TKeepAreaTest, RecordsThatAnotherProgramHoldsAreNamedAndNoFileIsLost) {
    const std::wstring origins = Dest / L"!Backup\\Replaced\\Origins.txt";
    const std::wstring notice = L"Setup could not update \"" + origins +
                                L"\", its record of the files of yours that it kept: another program holds it. It "
                                L"may still name files that are back in their places.";
    for (const bool usersUninstaller : {false, true}) {
        const std::string row = usersUninstaller ? "with the user's uninstaller" : "without";
        WriteText(Dest / L"Readme.txt", "the user's readme");
        if (usersUninstaller) WriteText(Dest / L"Uninstall.exe", "the user's uninstaller");
        Install();
        {
            TFileLock holder(origins);
            ASSERT_TRUE(holder.Held());
            auto setup = CreateUninstallSetup(L"/AUTO /SILENT", kKeepAreaScript, Dest.Path());
            RunActions({&NewSetupActionUninstallIntegration, &NewSetupActionUninstallFiles});
            EXPECT_EQ(setup->Notices(), std::vector<std::wstring>{notice}) << row;
        }
        EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "the user's readme") << row;
        if (usersUninstaller) {
            EXPECT_EQ(ReadText(Dest / L"Uninstall.exe"), "the user's uninstaller") << row;
        } else {
            EXPECT_FALSE(Exists(Dest / L"Uninstall.exe")) << row;
        }
        EXPECT_FALSE(Exists(Dest / L"Uninstall.dat")) << row;
        EXPECT_FALSE(Repo.Exists(L"QIRO")) << row;

        Install();
        EXPECT_NE(ReadText(Dest / L"Readme.txt"), "the user's readme") << row << ": the product's was not installed";
        Uninstall();
        EXPECT_EQ(ReadText(Dest / L"Readme.txt"), "the user's readme") << row << ", installed again";
        EXPECT_FALSE(Exists(origins)) << row;
        EXPECT_FALSE(Exists(Dest / L"Uninstall.dat")) << row;
        if (usersUninstaller) {
            EXPECT_EQ(ReadText(Dest / L"Uninstall.exe"), "the user's uninstaller") << row << ", installed again";
            DeleteFileW((Dest / L"Uninstall.exe").c_str());
        }
    }
}
