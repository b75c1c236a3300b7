// The gate's changes that read or move a file through a handle: a copy's source, a file in use
// moved aside for the restart, and the run's new folders of the temporary folder.
#include "Setup.Gate.h"

#include "Setup.Gate.Errors.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Handles.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using test_files::Exists;
using test_files::ReadText;
using test_files::WriteText;

const wchar_t kLoadable[] = L"setup_spawn_child.exe"; // a program of the tests' own

// The file of that name beside the tests' own program.
std::wstring Beside(const wchar_t *name) {
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    return obExtractFilePath(std::wstring(self.data(), length)) + name;
}

// The entries of the folder's DACL, as the file system gives them back, that let anyone but the
// administrators and the system in; -1 when it cannot be read. Where the system makes a folder's
// descriptor up from the file's owner and mode (Wine, which keeps neither the owner nor the DACL
// given), the owner's own entry is the one it makes up: passed over there, never where the
// owner given (the administrators) was kept.
int OthersLetIn(const std::wstring &folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return -1;
    const bool madeUp = !MatchesWellKnownSid(owner, WinBuiltinAdministratorsSid);
    int others = dacl ? 0 : 1; // a null DACL lets everybody in
    for (WORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(entry)->SidStart;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && !MatchesWellKnownSid(sid, WinBuiltinAdministratorsSid) &&
            !MatchesWellKnownSid(sid, WinLocalSystemSid) && !(madeUp && owner && EqualSid(sid, owner)))
            ++others;
    }
    LocalFree(descriptor);
    return others;
}
} // namespace

// A copy reads its source as it writes its target: inside the run's places only where the
// check lets a target pass, and never through a link (of the file itself or of a folder above
// it); outside them (the program's own file) only a file that is no link itself. A link there
// once copied whatever it pointed to, a file the user may not read among them.
TEST(SetupGateChanges, ACopyReadsItsSourceOnlyWhereItsCheckLooked) {
    TTempFolder dest, outside, own;
    WriteText(outside / L"Secret.txt", "not to be copied");
    WriteText(outside / L"Manual.txt", "the user's manual");
    WriteText(dest / L"Plain.txt", "plain");
    WriteText(own / L"Program.exe", "the program");
    TTestLink fileLink(dest / L"Linked.txt", outside / L"Secret.txt");
    TTestLink folderLink(dest / L"Help", outside.Path());
    TTestLink ownLink(own / L"Linked.exe", outside / L"Secret.txt");
    ASSERT_TRUE(fileLink.Made() && folderLink.Made() && ownLink.Made());
    TSetupGate gate([&] { return dest.Path(); });

    struct TCase {
        std::wstring Source;
        std::string Copied; // empty: refused, and no copy made
    };
    const std::vector<TCase> cases = {
        {dest / L"Plain.txt", "plain"}, {own / L"Program.exe", "the program"},
        {dest / L"Linked.txt", ""},     {dest / L"Help\\Manual.txt", ""},
        {own / L"Linked.exe", ""},
    };
    int n = 0;
    for (const TCase &c : cases) {
        const std::wstring target = dest / (L"Copy" + std::to_wstring(++n) + L".txt");
        const bool copied = gate.Copy(c.Source, target);
        EXPECT_EQ(copied, !c.Copied.empty()) << WideToUtf8(c.Source);
        if (c.Copied.empty())
            EXPECT_FALSE(Exists(target)) << WideToUtf8(c.Source);
        else
            EXPECT_EQ(ReadText(target), c.Copied) << WideToUtf8(c.Source);
    }
    // The copy into a new folder of the temporary folder (the uninstaller's own) likewise.
    const std::wstring temp = gate.NewTempFolder();
    EXPECT_THROW(gate.CopyToNewTempFolder(own / L"Linked.exe", temp), EOSError);
    EXPECT_FALSE(Exists(temp + L"Linked.exe"));
    EXPECT_EQ(ReadText(gate.CopyToNewTempFolder(own / L"Program.exe", temp)), "the program");
    EXPECT_TRUE(gate.RemoveTree(temp));
}

// A program in use (a loaded library) cannot be deleted and is moved aside into a folder of the
// run's own, to go at the restart, only while the path is still as the check found it. A link
// swapped in for its folder meanwhile (here as that folder is made) once led the move by name
// to the user's file of that name elsewhere, which went, to be deleted at the restart; now
// neither file moves.
TEST(SetupGateChanges, AFileInUseIsNotMovedThroughALinkSwappedInMeanwhile) {
    TTempFolder dest, users;
    const std::wstring plugins = dest / L"Plugins";
    const std::wstring program = plugins + L"\\Plugin.dll";
    ASSERT_TRUE(test_files::MakeFolder(plugins));
    ASSERT_TRUE(CopyFileW(Beside(kLoadable).c_str(), program.c_str(), FALSE)) << GetLastError();
    WriteText(users / L"Plugin.dll", "the user's own");
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(DeleteFileW(program.c_str())) << "the platform deletes loaded programs";

    TSetupGate gate([&] { return dest.Path(); });
    std::unique_ptr<TTestLink> swapped;
    auto previous = TSetupGate::SetAfterChange([&] {
        if (swapped) return;
        ASSERT_TRUE(MoveFileW(plugins.c_str(), (dest / L"Moved").c_str()));
        swapped = std::make_unique<TTestLink>(plugins, users.Path());
    });
    const bool moved = gate.Delete(program);
    TSetupGate::SetAfterChange(previous);
    ASSERT_TRUE(swapped && swapped->Made()) << "the folder was not swapped";
    EXPECT_FALSE(moved);
    EXPECT_EQ(ReadText(users / L"Plugin.dll"), "the user's own");
    EXPECT_TRUE(Exists(dest / L"Moved\\Plugin.dll"));
    swapped.reset();
    // With the path as the check found it, the program in use goes aside.
    ASSERT_TRUE(MoveFileW((dest / L"Moved").c_str(), plugins.c_str()));
    EXPECT_TRUE(gate.Delete(program));
    EXPECT_FALSE(Exists(program));
    FreeLibrary(module);
}

// The run's new folder of the temporary folder, from which the elevated run starts programs,
// is made as a held folder is: nobody but the administrators and the system is let in. Before,
// it took what the user's temporary folder passes on, and the user could swap what it started.
TEST(SetupGateChanges, ANewTemporaryFolderLetsInOnlyTheAdministratorsAndTheSystem) {
    TTempFolder dest;
    TSetupGate gate([&] { return dest.Path(); });
    const std::wstring folder = gate.NewTempFolder();
    ASSERT_TRUE(Exists(folder));
    EXPECT_EQ(OthersLetIn(folder), 0) << WideToUtf8(folder);
    EXPECT_TRUE(gate.RemoveTree(folder));
}

// The user who owns the temporary folder could rename the run's new folder away between the
// write of a program into it and its start, and put a folder of theirs with a program of that
// name in its place for the elevated run to start. The gate holds the folder from its making
// until it removes it: the rename fails, and the folder still goes when the gate removes it.
TEST(SetupGateChanges, ANewTemporaryFolderCannotBeRenamedAwayUntilTheGateRemovesIt) {
    TTempFolder dest, elsewhere;
    TSetupGate gate([&] { return dest.Path(); });
    const std::wstring folder = gate.NewTempFolder();
    const std::wstring away = obExcludeTrailingPathDelimiter(folder) + L" away";
    ASSERT_TRUE(WriteText(folder + L"QIROAddons.exe", "the run's"));
    EXPECT_FALSE(MoveFileW(obExcludeTrailingPathDelimiter(folder).c_str(), away.c_str()));
    EXPECT_TRUE(Exists(folder + L"QIROAddons.exe"));
    EXPECT_FALSE(Exists(away));
    EXPECT_TRUE(gate.RemoveTree(folder));
    EXPECT_FALSE(Exists(folder));
    if (Exists(away)) { // the mend undone: leave nothing behind
        DeleteFileW((away + L"\\QIROAddons.exe").c_str());
        RemoveDirectoryW(away.c_str());
    }
}

// A killed run's folder of the temporary folder (the uninstaller's copy, whose uninstaller was
// killed while it waited) stayed there for good. The next run removes the folders no run holds
// any more; a live run's, and whatever is not a folder the gate made, stay.
TEST(SetupGateChanges, FoldersOfTheTemporaryFolderThatNoRunHoldsGoAtTheNextRun) {
    TTempFolder dest, outside;
    const std::wstring temp = obGetTempPath();
    std::wstring killed;
    {
        TSetupGate run([&] { return dest.Path(); });
        killed = run.NewTempFolder();
        ASSERT_TRUE(WriteText(killed + L"Uninstall.exe", "the copy"));
    } // the run's handles go, as a killed process's do
    TSetupGate live([&] { return dest.Path(); });
    const std::wstring held = live.NewTempFolder();
    ASSERT_TRUE(WriteText(held + L"QIROAddons.exe", "a live run's"));
    // Named as the gate names its folders, yet no folder of its: a file, a link to a folder of
    // the user's, and a folder whose name holds no GUID.
    const std::wstring file = temp + L"QIRO Setup " + obCreateGUIDString();
    const std::wstring link = temp + L"QIRO Setup " + obCreateGUIDString();
    const std::wstring other = temp + L"QIRO Setup {not a GUID}\\";
    ASSERT_TRUE(WriteText(file, "the user's"));
    ASSERT_TRUE(WriteText(outside / L"Mine.txt", "the user's"));
    TTestLink linked(link, outside.Path());
    ASSERT_TRUE(linked.Made());
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    ASSERT_TRUE(WriteText(other + L"Mine.txt", "the user's"));

    TSetupGate::RemoveTempFoldersLeft();

    EXPECT_FALSE(Exists(killed)) << WideToUtf8(killed);
    EXPECT_EQ(ReadText(held + L"QIROAddons.exe"), "a live run's");
    EXPECT_EQ(ReadText(file), "the user's");
    EXPECT_EQ(ReadText(outside / L"Mine.txt"), "the user's");
    EXPECT_EQ(ReadText(other + L"Mine.txt"), "the user's");
    EXPECT_TRUE(live.RemoveTree(held));
    DeleteFileW(file.c_str());
    DeleteFileW((other + L"Mine.txt").c_str());
    RemoveDirectoryW(other.c_str());
    if (Exists(killed)) { // the mend undone: leave nothing behind
        DeleteFileW((killed + L"Uninstall.exe").c_str());
        RemoveDirectoryW(killed.c_str());
    }
}

// A run killed between making and removing a probe folder left it at the volume's root for
// good. The next start removes the empty real folders of a probe's name there; whatever else
// bears such a name (a folder holding something, a link, a file, a name without a GUID) and a
// held folder's name stay.
TEST(SetupGateChanges, ProbeFoldersAKilledRunLeftAtTheRootGoAtTheNextStart) {
    TTempFolder outside;
    const std::wstring root = obExtractFileDrive(obGetTempPath()) + L"\\";
    ASSERT_TRUE(WriteText(outside / L"Mine.txt", "the user's"));
    auto probeName = [&root] { return root + L"~QIRO write test " + obCreateGUIDString(); };
    const std::wstring left = probeName(), holding = probeName(), link = probeName(), file = probeName();
    const std::wstring noGuid = root + L"~QIRO write test {not a GUID}";
    const std::wstring held = root + L"QIRO Setup " + obCreateGUIDString();
    for (const std::wstring &folder : {left, holding, noGuid, held})
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteText(holding + L"\\Mine.txt", "the user's"));
    ASSERT_TRUE(WriteText(file, "the user's"));
    TTestLink linked(link, outside.Path());
    ASSERT_TRUE(linked.Made());
    auto cleanUp = obScopeExit([&] {
        DeleteFileW((holding + L"\\Mine.txt").c_str());
        DeleteFileW(file.c_str());
        for (const std::wstring &folder : {left, holding, noGuid, held}) RemoveDirectoryW(folder.c_str());
    });

    TSetupGate::RemoveProbeFoldersLeft();

    EXPECT_FALSE(Exists(left)) << WideToUtf8(left);
    EXPECT_EQ(ReadText(holding + L"\\Mine.txt"), "the user's");
    EXPECT_EQ(ReadText(file), "the user's");
    EXPECT_TRUE(Exists(link));
    EXPECT_EQ(ReadText(outside / L"Mine.txt"), "the user's");
    EXPECT_TRUE(Exists(noGuid));
    EXPECT_TRUE(Exists(held));
}

// A run killed while it writes a file: the system closes a killed process's handles as it tears
// it down, and a replay started at once (the same command again) found the file still held,
// could not tell it for the run's own, and left it in the installation as "no longer the file
// this run wrote". The replay waits for that handle to go and removes the file; one that a
// program holds for good stays, named as the run's own that another program holds.
TEST(SetupGateChanges, TheReplayRemovesAFileTheKilledRunWasStillWriting) {
    struct TCase {
        const char *Name;
        bool LetGo;
    };
    for (const TCase &c : {TCase{"let go of", true}, TCase{"held for good", false}}) {
        TTempFolder dest;
        const std::wstring file = dest / L"QIRO.exe";
        {
            TSetupGate run([&] { return dest.Path(); });
            run.BeginRun();
            TOwned<TMemoryStream> bytes = New<TMemoryStream>();
            bytes->WriteBuffer("partly", 6);
            run.Write(file, bytes.get());
        } // killed: the gate goes without a word
        ASSERT_TRUE(TSetupGate::HasJournal()) << c.Name;
        // The killed run's handle on the file, without sharing, as it wrote it.
        TFileHandle writing(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writing) << c.Name;
        std::thread letGo([&] {
            if (!c.LetGo) return;
            Sleep(300);
            writing.Reset();
        });
        TSetupGate next([&] { return dest.Path(); });
        next.Recover();
        letGo.join();
        const std::vector<std::wstring> notes = next.TakeNotes();
        if (c.LetGo) {
            EXPECT_FALSE(Exists(file)) << c.Name;
            EXPECT_EQ(notes, std::vector<std::wstring>{}) << c.Name;
        } else {
            EXPECT_TRUE(Exists(file)) << c.Name;
            EXPECT_EQ(notes, std::vector<std::wstring>{L"Setup could not remove \"" + file +
                                                       L"\", which this run wrote: another program holds it."})
                << c.Name;
        }
        EXPECT_FALSE(TSetupGate::HasJournal()) << c.Name;
        writing.Reset();
    }
}
