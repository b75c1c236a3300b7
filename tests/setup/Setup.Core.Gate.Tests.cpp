#include "Setup.Core.Gate.h"

#include "SetupTestAppRepo.h"
#include "SetupTestEngine.h"
#include "SetupTestInstall.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Files.h"
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using test_files::Exists;
using test_files::ReadText;
using test_files::WriteText;

bool Has(const std::wstring &text, const std::wstring &part) { return text.find(part) != std::wstring::npos; }

// Every path below folder, relative, folders with a trailing backslash, hidden files too.
std::vector<std::wstring> Tree(const std::wstring &folder) {
    std::vector<std::wstring> found;
    TSetupGate::Walk(folder,
                     [&](const std::wstring &path, bool, bool) { found.push_back(path.substr(folder.size())); });
    return found;
}
} // namespace

// ---- The checks ------------------------------------------------------------------------

TEST(SetupGate, RefusesLinksFoldersWhereFilesGoAndPlacesOutsideItsRoots) {
    TTempFolder dest, outside;
    WriteText(outside / L"Manual.txt", "the user's manual");
    WriteText(outside / L"Target.txt", "the user's target");
    WriteText(dest / L"Plain.txt", "plain");
    ASSERT_TRUE(test_files::MakeFolder(dest / L"Folder"));
    TTestLink folderLink(dest / L"Help", outside.Path());
    TTestLink fileLink(dest / L"Notes.txt", outside / L"Target.txt");
    ASSERT_TRUE(folderLink.Made());
    ASSERT_TRUE(fileLink.Made());
    TSetupGate gate([&] { return dest.Path(); });

    struct TCase {
        std::wstring Path;
        TSetupTarget Kind;
        std::wstring Says; // empty: allowed
    };
    const std::vector<TCase> cases = {
        {dest / L"Plain.txt", TSetupTarget::File, L""},
        {dest / L"New\\Deeper\\File.txt", TSetupTarget::File, L""},
        {dest / L"Folder\\", TSetupTarget::Folder, L""},
        {L"C:\\windows\\win.ini", TSetupTarget::File, L"outside the folders"},
        {dest / L"Help\\Manual.txt", TSetupTarget::File, L"reached through the link"},
        {dest / L"Help", TSetupTarget::Folder, L"is a link"},
        {dest / L"Notes.txt", TSetupTarget::File, L"is a link"},
        {dest / L"Folder", TSetupTarget::File, L"is a folder where Setup must write a file"},
        {dest / L"Plain.txt\\Inner.txt", TSetupTarget::File, L"is a file where Setup needs a folder"},
        {dest / L"Plain.txt", TSetupTarget::Folder, L"is a file where Setup needs a folder"},
        {dest / L"Name.\\File.txt", TSetupTarget::File, L"would read that name otherwise"},
    };
    for (const TCase &c : cases) {
        const std::wstring refusal = gate.Refusal(c.Path, c.Kind);
        if (c.Says.empty())
            EXPECT_EQ(refusal, L"") << WideToUtf8(c.Path);
        else // the path, or the part of it that stands in the way
            EXPECT_TRUE(Has(refusal, c.Says) && Has(refusal, L"Setup leaves \"" + c.Path.substr(0, 4)))
                << WideToUtf8(c.Path) << ": " << WideToUtf8(refusal);
    }

    // A refused change changes nothing: not the link, not what it points to.
    EXPECT_THROW(gate.Create(dest / L"Help\\Manual.txt"), EInstallerRefusedError);
    EXPECT_THROW(gate.Create(dest / L"Notes.txt"), EInstallerRefusedError);
    EXPECT_THROW(gate.ForceFolders(dest / L"Help\\Sub\\"), EInstallerRefusedError);
    EXPECT_FALSE(gate.Delete(dest / L"Notes.txt"));
    EXPECT_FALSE(gate.Delete(dest / L"Help\\Manual.txt"));
    EXPECT_FALSE(gate.RemoveTree(dest / L"Help\\"));
    EXPECT_EQ(ReadText(outside / L"Manual.txt"), "the user's manual");
    EXPECT_EQ(ReadText(outside / L"Target.txt"), "the user's target");
    EXPECT_FALSE(Exists(outside / L"Sub"));
}

// A walk that skipped system files left a held Thumbs.db behind and took a folder holding
// only hidden system files for an empty one.
TEST(SetupGate, TheWalkSeesHiddenAndSystemFilesAndRemoveTreeLeavesOnlyLinks) {
    TTempFolder dest, outside;
    WriteText(outside / L"Kept.txt", "not ours");
    dest.Write(L"Tree\\Sub\\Thumbs.db", "thumbs");
    dest.Write(L"Tree\\ReadOnly.txt", "read-only");
    SetFileAttributesW((dest / L"Tree\\Sub\\Thumbs.db").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW((dest / L"Tree\\ReadOnly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Tree(dest / L"Tree\\"), (std::vector<std::wstring>{L"ReadOnly.txt", L"Sub\\Thumbs.db", L"Sub\\"}));
    TSetupGate gate([&] { return dest.Path(); });
    EXPECT_TRUE(gate.RemoveTree(dest / L"Tree\\"));
    EXPECT_FALSE(Exists(dest / L"Tree"));

    dest.Write(L"Linked\\Own.txt", "ours");
    TTestLink link(dest / L"Linked\\Elsewhere", outside.Path());
    ASSERT_TRUE(link.Made());
    EXPECT_FALSE(gate.RemoveTree(dest / L"Linked\\"));
    EXPECT_FALSE(Exists(dest / L"Linked\\Own.txt"));
    EXPECT_EQ(ReadText(outside / L"Kept.txt"), "not ours");
}

// ---- The journal -----------------------------------------------------------------------

namespace {
// A run's worth of changes: folders and a file made, a user's file moved aside, another
// deleted and one replaced, a registry key replaced.
void MakeChanges(TSetupGate &gate, const std::wstring &dest, const std::wstring &key) {
    ASSERT_TRUE(gate.ForceFolders(dest + L"New\\Deep\\"));
    TOwned<TMemoryStream> bytes = New<TMemoryStream>();
    bytes->WriteBuffer("new", 3);
    gate.Write(dest + L"New\\Deep\\Made.txt", bytes.get());
    gate.Write(dest + L"Replaced.txt", bytes.get());
    ASSERT_TRUE(gate.ForceFolders(dest + L"Kept\\"));
    ASSERT_TRUE(gate.Move(dest + L"Mine.txt", dest + L"Kept\\Mine.txt"));
    ASSERT_TRUE(gate.Delete(dest + L"Old.txt"));
    TSetupRegistryKey entry{HKEY_CURRENT_USER, 0, key, true, {{L"InstallPath", REG_SZ, {'n', 0, 0, 0}}}};
    gate.WriteKey(entry);
}

void ExpectAsBefore(const std::wstring &dest, const std::wstring &key) {
    EXPECT_EQ(Tree(dest), (std::vector<std::wstring>{L"Mine.txt", L"Old.txt", L"Replaced.txt"}));
    EXPECT_EQ(ReadText(dest + L"Mine.txt"), "mine");
    EXPECT_EQ(ReadText(dest + L"Old.txt"), "old");
    EXPECT_EQ(ReadText(dest + L"Replaced.txt"), "replaced");
    const TSetupRegistryKey entry = TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key);
    ASSERT_TRUE(entry.Existed);
    ASSERT_EQ(entry.Values.size(), 1u);
    EXPECT_EQ(entry.Values[0].Name, L"InstallPath");
    EXPECT_EQ(entry.Values[0].Data, (std::vector<uint8_t>{'o', 0, 'l', 0, 'd', 0, 0, 0}));
}
} // namespace

TEST(SetupGate, ARollbackUndoesExactlyTheRunsChangesAndAKilledRunIsUndoneWhenSetupRunsAgain) {
    TTempFolder dest;
    const std::wstring key = L"Software\\QIRO.Tests\\Gate." + std::to_wstring(GetCurrentProcessId());
    auto plant = [&] {
        WriteText(dest / L"Mine.txt", "mine");
        WriteText(dest / L"Old.txt", "old");
        WriteText(dest / L"Replaced.txt", "replaced");
        TSetupRegistryKey was{
            HKEY_CURRENT_USER, 0, key, true, {{L"InstallPath", REG_SZ, {'o', 0, 'l', 0, 'd', 0, 0, 0}}}};
        TSetupGate().WriteKey(was);
    };
    const std::wstring journal = dest / L"!Setup\\";
    plant();
    {
        TSetupGate gate([&] { return dest.Path(); });
        gate.BeginRun(journal);
        MakeChanges(gate, dest.Path(), key);
        EXPECT_TRUE(TSetupGate::HasJournal(journal));
        gate.Rollback();
    }
    ExpectAsBefore(dest.Path(), key);

    // Killed: the gate goes without a word; the journal on disk is all that is left.
    {
        TSetupGate gate([&] { return dest.Path(); });
        gate.BeginRun(journal);
        MakeChanges(gate, dest.Path(), key);
    }
    ASSERT_TRUE(TSetupGate::HasJournal(journal));
    TSetupGate again([&] { return dest.Path(); });
    again.Recover(journal);
    ExpectAsBefore(dest.Path(), key);

    // A run that is done keeps its changes and lets go of what it replaced.
    {
        TSetupGate gate([&] { return dest.Path(); });
        gate.BeginRun(journal);
        MakeChanges(gate, dest.Path(), key);
        gate.Commit();
    }
    EXPECT_EQ(Tree(dest.Path()), (std::vector<std::wstring>{L"Replaced.txt", L"Kept\\Mine.txt", L"Kept\\",
                                                            L"New\\Deep\\Made.txt", L"New\\Deep\\", L"New\\"}));
    TSetupGate().DeleteKey(HKEY_CURRENT_USER, 0, key);
}

// ---- Runs ------------------------------------------------------------------------------

namespace {
// Fails the run, or stops it as the stop question answered OK does.
class TFailingAction : public TSetupAction {
protected:
    void DoExecute() override { throw EInstallerInstallError(L"planned failure"); }
};
class TStoppingAction : public TSetupAction {
protected:
    void DoExecute() override { Setup()->Thread()->Terminate(); }
};
class TNothingAction : public TSetupAction {
protected:
    void DoExecute() override {}
};
} // namespace

// A failed or stopped install undoes what it wrote, the uninstall entry it replaced (another
// installation's) included; before, a failure deleted that entry and a stop undid nothing. A
// stop answered while the last step runs is a stop too.
TEST(SetupGateRuns, AFailedOrStoppedInstallPutsBackWhatItReplacedAnotherInstallationsEntryToo) {
    const TSetupActionClass extract = SetupActionClass<TSetupActionExtract>;
    const TSetupActionClass nothing = SetupActionClass<TNothingAction>;
    const std::vector<std::vector<TSetupActionClass>> runs = {
        {extract, SetupActionClass<TFailingAction>, nothing},
        {extract, SetupActionClass<TStoppingAction>, nothing},
        {extract, SetupActionClass<TStoppingAction>},
    };
    for (const std::vector<TSetupActionClass> &actions : runs) {
        TSetupTestEngine engine;
        TAppRepoSandbox repo;
        TTempFolder dest, other;
        WriteText(other / L"Uninstall.exe", "the other installation");
        TSetupAppRepo::Register(L"QIRO", other / L"Uninstall.exe", L"5.0", L"Them", L"");
        WriteText(dest / L"Notes.txt", "the user's");
        engine.ScriptProduct = ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe"));
        gTestProduct.Actions = actions;
        auto setup = engine.Create(AutoInstallInto(dest.Path()));
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
        EXPECT_EQ(Tree(dest.Path()), std::vector<std::wstring>{L"Notes.txt"}) << actions.size() << " steps";
        EXPECT_TRUE(setup->HasErrors());
        std::wstring path;
        EXPECT_TRUE(TSetupAppRepo::FindInstallPath(L"QIRO", path));
        EXPECT_EQ(path, other.Path());
    }
}

// ---- The preparation asks first -------------------------------------------------------

namespace {
const std::string kCheckedScript = InstallScript(
    ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Help\\Manual.txt", L"Manual.txt") +
                                  ScriptFile(L"$DEST\\Readme.txt", L"Readme.txt")));
const std::vector<TPackageFile> kCheckedFiles = {
    {L"QIRO.exe", TextBytes("program")}, {L"Manual.txt", TextBytes("manual")}, {L"Readme.txt", TextBytes("readme")}};
} // namespace

// A linked Help or !Backup, a folder named like a product file: the run ends at once, naming
// the place, and not one file changes (the user's Readme.txt is neither archived nor set aside).
TEST(SetupGateRuns, ThePreparationRefusesALinkOrAFolderOnItsWayBeforeItChangesAnything) {
    struct THazard {
        std::wstring Name; // planted in the destination
        bool Link;         // a link to the outside folder, else a folder of the user's
        std::wstring Says;
    };
    const std::vector<THazard> hazards = {
        {L"Help", true, L"reached through the link"},
        {L"!Backup", true, L"is a link"},
        {L"QIRO.exe", false, L"is a folder where Setup must write a file"},
    };
    for (const THazard &hazard : hazards) {
        TQIROProductScope product;
        TAppRepoSandbox repo;
        TTempFolder dest, outside;
        WriteText(outside / L"Manual.txt", "the user's manual");
        WriteText(dest / L"Readme.txt", "the user's readme");
        std::unique_ptr<TTestLink> link;
        if (hazard.Link) {
            link = std::make_unique<TTestLink>(dest / hazard.Name, outside.Path());
            ASSERT_TRUE(link->Made());
        } else {
            dest.Write(hazard.Name + L"\\Inside.txt", "the user's folder");
        }
        const std::vector<std::wstring> before = Tree(dest.Path());
        auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), kCheckedScript, kCheckedFiles);
        try {
            RunActions({&NewSetupActionPrepare});
            ADD_FAILURE() << WideToUtf8(hazard.Name) << ": no refusal";
        } catch (const EInstallerRefusedError &e) {
            EXPECT_TRUE(Has(e.Message(), hazard.Says) && Has(e.Message(), dest / hazard.Name) &&
                        Has(e.Message(), L"Nothing was changed"))
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(Tree(dest.Path()), before) << WideToUtf8(hazard.Name);
        EXPECT_EQ(ReadText(dest / L"Readme.txt"), "the user's readme");
        EXPECT_EQ(ReadText(outside / L"Manual.txt"), "the user's manual");
        EXPECT_EQ(Tree(outside.Path()), std::vector<std::wstring>{L"Manual.txt"});
    }
}

// An update over an installation whose listed files lie behind a link now (the user moved
// Plugins elsewhere), or whose keep area is a link: refused at once with nothing changed;
// before, the update went on (it writes nothing there) and left an installation its uninstall
// could no longer reach.
TEST(SetupGateRuns, AnUpdateRefusesALinkToTheInstallationsFilesOrToItsKeepArea) {
    const std::string oldScript = InstallScript(
        ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe") + ScriptFile(L"$DEST\\Readme.txt", L"Readme.txt") +
                                      ScriptFile(L"$DEST\\Plugins\\Old.dll", L"Old.dll")));
    const std::vector<TPackageFile> oldFiles = {
        {L"QIRO.exe", TextBytes("program")}, {L"Readme.txt", TextBytes("readme")}, {L"Old.dll", TextBytes("plugin")}};
    for (const std::wstring linked : {L"Plugins", L"!Backup\\Replaced"}) {
        TQIROProductScope product;
        TAppRepoSandbox repo;
        TTempFolder dest, outside;
        WriteText(dest / L"Readme.txt", "the user's readme"); // kept by the install
        {
            auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), oldScript, oldFiles);
            RunActions({&NewSetupActionPrepare, &NewSetupActionExtract, &NewSetupActionConfig});
        }
        ASSERT_TRUE(MoveFileW((dest / linked).c_str(), (outside / L"Moved").c_str())) << WideToUtf8(linked);
        TTestLink link(dest / linked, outside / L"Moved");
        ASSERT_TRUE(link.Made());
        const std::vector<std::wstring> before = Tree(dest.Path()), outsideBefore = Tree(outside.Path());
        auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), kCheckedScript, kCheckedFiles);
        try {
            RunActions({&NewSetupActionPrepare});
            ADD_FAILURE() << WideToUtf8(linked) << ": no refusal";
        } catch (const EInstallerRefusedError &e) {
            EXPECT_TRUE(Has(e.Message(), dest / linked) && Has(e.Message(), L"Nothing was changed"))
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(Tree(dest.Path()), before) << WideToUtf8(linked);
        EXPECT_EQ(Tree(outside.Path()), outsideBefore) << WideToUtf8(linked);
    }
}

// An update of a portable 4.40 drops the old skins; the installation's Skins\ is a junction
// the user made to a folder elsewhere: what lies there is not the installation's and stays,
// and the update goes on (the delete list keeps nothing behind a link).
TEST(SetupGateRuns, TheDeleteListKeepsNothingBehindALinkAndTheUpdateGoesOn) {
    TQIROProductScope product;
    TAppRepoSandbox repo;
    TTempFolder dest, outside;
    WriteText(outside / L"Vantle Dark.zks4", "the user's skin");
    WriteText(dest / L"QIRO.ini", "[System]\r\nVersion=4400\r\nUserMode=0\r\n");
    dest.Write(L"Profile\\QIRO.ini", "[Player]\r\n");
    TTestLink skins(dest / L"Skins", outside.Path());
    ASSERT_TRUE(skins.Made());
    auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/NOBACKUP"),
                                    InstallScript(ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe"))),
                                    {{L"QIRO.exe", TextBytes("program")}});
    ASSERT_TRUE(setup->GetFlag(sfUpdate));
    ASSERT_TRUE(setup->GetFlag(sfPortable));
    EXPECT_NO_THROW(RunActions({&NewSetupActionPrepare}));
    EXPECT_EQ(ReadText(outside / L"Vantle Dark.zks4"), "the user's skin");
}
