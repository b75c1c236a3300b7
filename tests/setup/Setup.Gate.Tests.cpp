#include "Setup.Gate.h"
#include "Setup.Gate.Internal.h"
#include "Setup.Gate.Journal.h"

#include "SetupTestAppRepo.h"
#include "SetupTestEngine.h"
#include "SetupTestInstall.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Files.h"
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.h"

#include "Boundary.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
using test_files::Exists;
using test_files::ReadText;
using test_files::WriteText;

// Every path below folder, relative, folders with a trailing backslash, hidden files too.
std::vector<std::wstring> WalkedTree(const std::wstring &folder) {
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
    // A root that is itself a link (the product's start-menu folder, say) is refused too.
    TTempFolder menus;
    TTestLink menuLink(menus / L"QIRO", outside.Path());
    ASSERT_TRUE(menuLink.Made());
    gate.AddRoot(menus / L"QIRO\\");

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
        {menus / L"QIRO\\QIRO.lnk", TSetupTarget::File, L"reached through the link"},
        // A sibling whose name begins with the destination's is no part of it.
        {obExcludeTrailingPathDelimiter(dest.Path()) + L"2\\x", TSetupTarget::File, L"outside the folders"},
        {dest / L"Missing\\..\\..\\Escaped.txt", TSetupTarget::File, L"would read that name otherwise"},
    };
    for (const TCase &c : cases) {
        const std::wstring refusal = gate.Refusal(c.Path, c.Kind);
        if (c.Says.empty())
            EXPECT_EQ(refusal, L"") << WideToUtf8(c.Path);
        else // the path, or the part of it that stands in the way
            EXPECT_TRUE(ContainsText(refusal, c.Says) &&
                        ContainsText(refusal, L"Setup leaves \"" + c.Path.substr(0, 4)))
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
    EXPECT_EQ(WalkedTree(dest / L"Tree\\"), (std::vector<std::wstring>{L"ReadOnly.txt", L"Sub\\Thumbs.db", L"Sub\\"}));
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
const wchar_t kTestKeys[] = L"Software\\QIRO.Tests";

std::wstring TestKey() { return std::wstring(kTestKeys) + L"\\Gate." + std::to_wstring(GetCurrentProcessId()); }

// A gate for dest whose registry root is the tests' own key.
std::unique_ptr<TSetupGate> GateFor(const std::wstring &dest) {
    auto gate = std::make_unique<TSetupGate>([dest] { return dest; });
    gate->AddRegistryRoot(HKEY_CURRENT_USER, kTestKeys);
    return gate;
}

std::vector<uint8_t> Utf16(const std::wstring &text) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.c_str());
    return {bytes, bytes + (text.size() + 1) * sizeof(wchar_t)};
}

// The key as it was before the run: a value, a value whose name holds a tab and a line
// break, and a sub-key with a value of its own.
void PlantKey(const std::wstring &key) {
    TSetupGate gate;
    gate.AddRegistryRoot(HKEY_CURRENT_USER, kTestKeys);
    gate.WriteKey({HKEY_CURRENT_USER,
                   0,
                   key,
                   true,
                   {{L"InstallPath", REG_SZ, Utf16(L"old")}, {L"A\tB\r\nC", REG_SZ, Utf16(L"x%09y")}}});
    gate.WriteKey({HKEY_CURRENT_USER, 0, key + L"\\Sub", true, {{L"Inner", REG_DWORD, {7, 0, 0, 0}}}});
}

void ExpectKeyAsPlanted(const std::wstring &key) {
    const TSetupRegistryKey entry = TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key);
    ASSERT_TRUE(entry.Existed);
    ASSERT_EQ(entry.Values.size(), 2u);
    for (const TSetupRegistryValue &value : entry.Values) {
        if (value.Name == L"InstallPath")
            EXPECT_EQ(value.Data, Utf16(L"old"));
        else
            EXPECT_TRUE(value.Name == L"A\tB\r\nC" && value.Data == Utf16(L"x%09y")) << WideToUtf8(value.Name);
    }
    const TSetupRegistryKey sub = TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key + L"\\Sub");
    ASSERT_TRUE(sub.Existed);
    ASSERT_EQ(sub.Values.size(), 1u);
    EXPECT_EQ(sub.Values[0].Data, (std::vector<uint8_t>{7, 0, 0, 0}));
}

// A run's worth of changes: folders and a file made, a user's file moved aside, another
// deleted and one replaced, an attribute set, a folder removed, a registry key replaced.
void MakeChanges(TSetupGate &gate, const std::wstring &dest, const std::wstring &key) {
    ASSERT_TRUE(gate.ForceFolders(dest + L"New\\Deep\\"));
    TOwned<TMemoryStream> bytes = New<TMemoryStream>();
    bytes->WriteBuffer("new", 3);
    gate.Write(dest + L"New\\Deep\\Made.txt", bytes.get());
    gate.Write(dest + L"Replaced.txt", bytes.get());
    ASSERT_TRUE(gate.ForceFolders(dest + L"Kept\\"));
    ASSERT_TRUE(gate.Move(dest + L"Mine.txt", dest + L"Kept\\Mine.txt"));
    ASSERT_TRUE(gate.Delete(dest + L"Old.txt"));
    ASSERT_TRUE(gate.SetAttributes(dest + L"Hidden.txt", FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(gate.RemoveFolder(dest + L"Empty\\"));
    gate.WriteKey({HKEY_CURRENT_USER, 0, key, true, {{L"InstallPath", REG_SZ, Utf16(L"new")}}});
}

DWORD gHiddenAttributes = 0; // as the system shows them once planted

void PlantFiles(const std::wstring &dest) {
    WriteText(dest + L"Mine.txt", "mine");
    WriteText(dest + L"Old.txt", "old");
    WriteText(dest + L"Replaced.txt", "replaced");
    WriteText(dest + L"Hidden.txt", "hidden");
    SetFileAttributesW((dest + L"Hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    gHiddenAttributes = GetFileAttributesW((dest + L"Hidden.txt").c_str());
    ASSERT_TRUE(gHiddenAttributes & FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(test_files::MakeFolder(dest + L"Empty"));
}

void ExpectAsBefore(const std::wstring &dest, const std::wstring &key, const std::string &where) {
    EXPECT_EQ(WalkedTree(dest),
              (std::vector<std::wstring>{L"Hidden.txt", L"Mine.txt", L"Old.txt", L"Replaced.txt", L"Empty\\"}))
        << where;
    EXPECT_EQ(ReadText(dest + L"Mine.txt"), "mine") << where;
    EXPECT_EQ(ReadText(dest + L"Old.txt"), "old") << where;
    EXPECT_EQ(ReadText(dest + L"Replaced.txt"), "replaced") << where;
    EXPECT_EQ(GetFileAttributesW((dest + L"Hidden.txt").c_str()), gHiddenAttributes) << where;
    ExpectKeyAsPlanted(key);
    EXPECT_FALSE(TSetupGate::HasJournal()) << where;
}

// Ends a run where a kill would: right after the nth change the gate makes on the system.
struct TKilled {};
// With forEver, every change after the nth fails too: a run whose thread cannot even undo
// (a kill ends the process, rollback and all).
class TKillAfter {
public:
    explicit TKillAfter(int n, bool forEver = false) : FLeft(n) {
        FPrevious = TSetupGate::SetAfterChange([this, forEver] {
            if (FLeft > 0 && --FLeft == 0) throw TKilled();
            if (forEver && FLeft == 0) throw TKilled();
        });
    }
    ~TKillAfter() { TSetupGate::SetAfterChange(FPrevious); }
    bool Fired() const { return FLeft == 0; }

private:
    int FLeft;
    std::function<void()> FPrevious;
};

void CleanUp(const std::wstring &dest, const std::wstring &key) {
    SetFileAttributesW((dest + L"Hidden.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    TSetupGate gate([dest] { return dest; });
    gate.RemoveTree(dest);
    CreateDirectoryW(dest.c_str(), nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}
} // namespace

// Rolled back, killed and recovered, committed: the first two leave the machine exactly as
// it was (the key's sub-key and its names with a tab and a line break too), the third keeps
// the changes and lets go of what the run replaced. None leaves a folder at the root of the
// volume: neither the one that held the replaced files nor the one the run's start made to
// learn that it may hold them there.
TEST(SetupJournal, ARollbackOrARecoveryUndoesExactlyTheRunsChangesAndACommitKeepsThem) {
    TTempFolder dest;
    const std::wstring key = TestKey();
    const std::wstring root = GateDetail::VolumeRootOf(dest.Path());
    const std::vector<std::wstring> atTheRoot = test_files::Listing(root);
    for (const bool killed : {false, true}) {
        PlantFiles(dest.Path());
        PlantKey(key);
        {
            auto gate = GateFor(dest.Path());
            gate->BeginRun();
            MakeChanges(*gate, dest.Path(), key);
            EXPECT_TRUE(TSetupGate::HasJournal());
            if (!killed) gate->Rollback(); // killed: the gate goes without a word
        }
        if (killed) GateFor(dest.Path())->Recover();
        ExpectAsBefore(dest.Path(), key, killed ? "recovered" : "rolled back");
        EXPECT_EQ(test_files::Listing(root), atTheRoot) << (killed ? "recovered" : "rolled back");
        CleanUp(dest.Path(), key);
    }
    PlantFiles(dest.Path());
    PlantKey(key);
    {
        auto gate = GateFor(dest.Path());
        gate->BeginRun();
        MakeChanges(*gate, dest.Path(), key);
        gate->Commit();
    }
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_EQ(WalkedTree(dest.Path()),
              (std::vector<std::wstring>{L"Hidden.txt", L"Replaced.txt", L"Kept\\Mine.txt", L"Kept\\",
                                         L"New\\Deep\\Made.txt", L"New\\Deep\\", L"New\\"}));
    EXPECT_FALSE(TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key + L"\\Sub").Existed);
    EXPECT_EQ(test_files::Listing(root), atTheRoot) << "committed";
    CleanUp(dest.Path(), key);
}

// A kill right after any change of the run, and again right after any change of the replay
// that follows: the next replay resumes, and the machine ends as it was. A replay that undid
// a record but had not marked it done yet does it again without harm: a second undo of a
// made file never deletes what the first put back.
TEST(SetupJournal, AKillAfterAnyChangeOrDuringTheReplayEndsAsBeforeTheRun) {
    TTempFolder dest;
    const std::wstring key = TestKey();
    std::set<std::wstring> killedAfter; // the kinds of the records last written at each kill
    for (int n = 1;; ++n) {
        PlantFiles(dest.Path());
        PlantKey(key);
        bool fired = false;
        {
            TKillAfter kill(n);
            auto gate = GateFor(dest.Path());
            try {
                gate->BeginRun();
                MakeChanges(*gate, dest.Path(), key);
            } catch (const TKilled &) {}
            fired = kill.Fired();
        }
        if (TOwned<TSetupJournal> journal = TSetupJournal::Open(); journal && !journal->Pending().empty())
            killedAfter.insert(journal->Pending().back().second[0]);
        // The replay killed too, then resumed: the whole run's replay after each of its own
        // changes in turn, a run cut short's after its first.
        for (int m = 1; m <= (fired ? 1 : 1000); ++m) {
            TKillAfter kill(m);
            try {
                GateFor(dest.Path())->Recover();
            } catch (const TKilled &) {}
            if (!kill.Fired()) break;
        }
        GateFor(dest.Path())->Recover();
        ExpectAsBefore(dest.Path(), key, "killed after change " + std::to_string(n));
        CleanUp(dest.Path(), key);
        if (!fired) break;
    }
    // The seam saw every kind of change, the first one too.
    EXPECT_EQ(killedAfter, (std::set<std::wstring>{L"folder", L"file", L"heldfolder", L"held", L"moved", L"attributes",
                                                   L"removedfolder", L"keytree"}));
}

// Only the run's own record is replayed: a !Setup folder of the user's in the destination,
// with a Journal.txt whose lines aim outside and a Held folder, is the user's and stays as
// it is, through a run, its rollback and its commit.
TEST(SetupJournal, AJournalFileInTheFolderIsTheUsersAndNeverReplayedOrDeleted) {
    TTempFolder dest, outside;
    WriteText(outside / L"precious.txt", "the user's");
    const std::string planted = "moved\t" + WideToUtf8(dest / L"taken.txt") + "\t" +
                                WideToUtf8(outside / L"precious.txt") + "\r\nfile\t" +
                                WideToUtf8(outside / L"precious.txt") + "\r\n";
    dest.Write(L"!Setup\\Journal.txt", planted);
    dest.Write(L"!Setup\\Held\\1", "held by the user");
    const std::vector<std::wstring> before = WalkedTree(dest.Path());
    for (const bool commit : {false, true}) {
        auto gate = GateFor(dest.Path());
        gate->BeginRun();
        gate->Write(dest / L"QIRO.exe", New<TMemoryStream>().get());
        commit ? gate->Commit() : gate->Rollback();
        if (commit) gate->Delete(dest / L"QIRO.exe");
    }
    GateFor(dest.Path())->Recover();
    EXPECT_EQ(WalkedTree(dest.Path()), before);
    EXPECT_EQ(ReadText(dest / L"!Setup\\Journal.txt"), planted);
    EXPECT_EQ(ReadText(dest / L"!Setup\\Held\\1"), "held by the user");
    EXPECT_EQ(ReadText(outside / L"precious.txt"), "the user's");
}

// A file the run made that someone replaced after the kill is not the run's any more: the
// replay leaves it and names it; a held file whose place is taken waits and is named too.
TEST(SetupJournal, TheReplayLeavesAFileThatIsNoLongerTheRunsAndNamesIt) {
    TTempFolder dest;
    WriteText(dest / L"Readme.txt", "the user's readme");
    {
        auto gate = GateFor(dest.Path());
        gate->BeginRun();
        TOwned<TMemoryStream> bytes = New<TMemoryStream>();
        bytes->WriteBuffer("ours", 4);
        gate->Write(dest / L"Readme.txt", bytes.get());
        gate->Write(dest / L"QIRO.exe", bytes.get());
    }
    // After the kill: the user's own QIRO.exe and Readme.txt stand where the run's were.
    ASSERT_TRUE(DeleteFileW((dest / L"QIRO.exe").c_str()));
    WriteText(dest / L"QIRO.exe", "the user's program");
    ASSERT_TRUE(DeleteFileW((dest / L"Readme.txt").c_str()));
    WriteText(dest / L"Readme.txt", "the user's new readme");
    auto gate = GateFor(dest.Path());
    gate->Recover();
    EXPECT_EQ(ReadText(dest / L"QIRO.exe"), "the user's program");
    EXPECT_EQ(ReadText(dest / L"Readme.txt"), "the user's new readme");
    const std::vector<std::wstring> notes = gate->TakeNotes();
    ASSERT_EQ(notes.size(), 3u);
    std::wstring all;
    for (const std::wstring &note : notes) all += note + L"\n";
    EXPECT_TRUE(ContainsText(all, L"\"" + (dest / L"QIRO.exe") + L"\" in place") &&
                ContainsText(all, L"\"" + (dest / L"Readme.txt") + L"\" in place") &&
                ContainsText(all, L"could not put \"" + (dest / L"Readme.txt") + L"\" back"))
        << WideToUtf8(all);
    // The user's old readme waits where the note says, never deleted.
    const size_t at = all.find(L"waits in \"");
    ASSERT_NE(at, std::wstring::npos);
    const std::wstring held = all.substr(at + 10, all.find(L'"', at + 10) - at - 10);
    EXPECT_EQ(ReadText(held), "the user's readme");
    DeleteFileW(held.c_str());
    RemoveDirectoryW(obExtractFilePath(held).c_str());
}

namespace {
// The killed run's record of the made file, rewritten.
void RewriteMadeFileRecord(const std::wstring &fileName,
                           const std::function<TSetupJournal::TRecord(const TSetupJournal::TRecord &)> &rewritten) {
    const TOwned<TSetupJournal> journal = TSetupJournal::Open();
    ASSERT_TRUE(journal);
    bool found = false;
    for (const auto &[number, record] : journal->Pending()) {
        if (record.size() < 2 || record[0] != L"file" || !obSameText(record[1], fileName)) continue;
        journal->Rewrite(number, rewritten(record));
        found = true;
    }
    ASSERT_TRUE(found);
}

// The record of the made file rewritten as a run of an older Setup wrote it: the volume's
// serial, the file index, the size and the last write time in halves, the size and the time
// as they are now plus the deltas.
void RewriteAsAnOlderRunsRecord(const std::wstring &fileName, DWORD sizeDelta, DWORD timeDelta) {
    BY_HANDLE_FILE_INFORMATION info{};
    {
        const TFileHandle file(CreateFileW(fileName.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file && GetFileInformationByHandle(file.Get(), &info));
    }
    RewriteMadeFileRecord(fileName, [&](const TSetupJournal::TRecord &) {
        return TSetupJournal::TRecord{L"file",
                                      fileName,
                                      std::to_wstring(info.dwVolumeSerialNumber),
                                      std::to_wstring(info.nFileIndexHigh),
                                      std::to_wstring(info.nFileIndexLow),
                                      std::to_wstring(info.nFileSizeHigh),
                                      std::to_wstring(info.nFileSizeLow + sizeDelta),
                                      std::to_wstring(info.ftLastWriteTime.dwHighDateTime),
                                      std::to_wstring(info.ftLastWriteTime.dwLowDateTime + timeDelta)};
    });
}

// The record as it stands while the run writes the file: the file's identity, made when the
// file was, without the size that its stamp adds once the file is written and closed.
void RewriteAsKilledWhileWriting(const std::wstring &fileName) {
    RewriteMadeFileRecord(fileName, [](const TSetupJournal::TRecord &record) {
        EXPECT_EQ(record.size(), 6u) << "the name, the form, the volume, the id and the size";
        return TSetupJournal::TRecord(record.begin(), record.end() - 1);
    });
}
} // namespace

// A file the run made is known by its volume, its id and its size: written to again later
// (NTFS settles the last write time only once the file is closed, after the record is made)
// it is still the run's, and goes; another file as long standing in its place is not. A
// record an older Setup's killed run left, with a last write time in it, reads the same way;
// one a run killed while it wrote the file left, with its identity alone, too.
TEST(SetupJournal, AMadeFileIsKnownByItsIdAndSizeWhateverItsLastWriteTime) {
    struct TCase {
        const char *Name;
        std::function<void(const std::wstring &file)> AfterTheKill;
        std::string Stays; // what the replay leaves at the file's place; empty: it takes the file and deletes it
    };
    const std::vector<TCase> cases = {
        {"last written later",
         [](const std::wstring &file) {
             const TFileHandle handle(
                 CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
             FILETIME later{};
             GetSystemTimeAsFileTime(&later);
             later.dwHighDateTime += 1;
             ASSERT_TRUE(handle && SetFileTime(handle.Get(), nullptr, nullptr, &later));
         },
         ""},
        {"another file as long",
         [](const std::wstring &file) {
             // Made while the run's still stands, so that it cannot be given its id.
             WriteText(file + L".new", "mine");
             ASSERT_TRUE(DeleteFileW(file.c_str()));
             ASSERT_TRUE(MoveFileW((file + L".new").c_str(), file.c_str()));
         },
         "mine"},
        {"an older run's record, written later",
         [](const std::wstring &file) { RewriteAsAnOlderRunsRecord(file, 0, 1); }, ""},
        {"an older run's record, of another size",
         [](const std::wstring &file) { RewriteAsAnOlderRunsRecord(file, 1, 0); }, "ours"},
        // Killed after some bytes were written: once made, the file is known by its identity
        // alone, whatever its size then.
        {"killed while it was written", [](const std::wstring &file) { RewriteAsKilledWhileWriting(file); }, ""},
    };
    for (const TCase &c : cases) {
        TTempFolder dest;
        const std::wstring file = dest / L"QIRO.exe";
        {
            auto gate = GateFor(dest.Path());
            gate->BeginRun();
            TOwned<TMemoryStream> bytes = New<TMemoryStream>();
            bytes->WriteBuffer("ours", 4);
            gate->Write(file, bytes.get());
        } // killed: the gate goes without a word
        c.AfterTheKill(file);
        auto gate = GateFor(dest.Path());
        gate->Recover();
        EXPECT_EQ(Exists(file) ? ReadText(file) : std::string(), c.Stays) << c.Name;
        EXPECT_EQ(gate->TakeNotes().size(), c.Stays.empty() ? 0u : 1u) << c.Name;
        EXPECT_FALSE(TSetupGate::HasJournal()) << c.Name;
    }
}

// ---- Held folders ----------------------------------------------------------------------

namespace {
// The journal's records of a kind, as a killed run leaves them.
std::vector<TSetupJournal::TRecord> RecordsOf(const std::wstring &kind) {
    std::vector<TSetupJournal::TRecord> found;
    TOwned<TSetupJournal> journal = TSetupJournal::Open();
    if (!journal) return found;
    for (const auto &[number, record] : journal->Pending())
        if (!record.empty() && record[0] == kind) found.push_back(record);
    return found;
}

// The folder's owner and DACL as the file system keeps them.
struct TSecurityRead {
    bool OwnerAdministrators = false;
    bool Protected = false;
    int Entries = 0;
    int OthersOrInherited = 0; // entries for anyone but the administrators and the system, or inherited
};
TSecurityRead ReadSecurity(const std::wstring &folder) {
    TSecurityRead read;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return read;
    read.OwnerAdministrators = MatchesWellKnownSid(owner, WinBuiltinAdministratorsSid);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    read.Protected = GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    for (WORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        ++read.Entries;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE *>(entry)->SidStart;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE) ||
            !(MatchesWellKnownSid(sid, WinBuiltinAdministratorsSid) || MatchesWellKnownSid(sid, WinLocalSystemSid)))
            ++read.OthersOrInherited;
    }
    LocalFree(descriptor);
    return read;
}

// Gives the folder the security descriptor of the SDDL text.
bool SetSecurity(const std::wstring &folder, const wchar_t *sddl, SECURITY_INFORMATION what) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = SetFileSecurityW(folder.c_str(), what, descriptor) != FALSE;
    LocalFree(descriptor);
    return set;
}

// Whether this system keeps a folder's owner and DACL as they are given. Windows does on
// NTFS; Wine makes up its own from the file's mode and owner, whatever was set.
bool SystemKeepsFolderSecurity() {
    TTempFolder parent;
    const std::wstring folder = parent / L"Probe";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    CreateDirectoryW(folder.c_str(), &attributes);
    LocalFree(descriptor);
    const TSecurityRead read = ReadSecurity(folder);
    RemoveDirectoryW(folder.c_str());
    return read.OwnerAdministrators && read.Protected;
}

// A run into dest that replaced the user's dest\Readme.txt with its own, still going.
std::unique_ptr<TSetupGate> RunThatHeldTheReadme(const std::wstring &dest) {
    WriteText(dest + L"Readme.txt", "the user's readme");
    auto gate = GateFor(dest);
    gate->BeginRun();
    TOwned<TMemoryStream> bytes = New<TMemoryStream>();
    bytes->WriteBuffer("ours", 4);
    gate->Write(dest + L"Readme.txt", bytes.get());
    return gate;
}

// The same run, killed: the held file's full name.
std::wstring KilledRunThatHeldTheReadme(const std::wstring &dest) {
    const auto gate = RunThatHeldTheReadme(dest);
    const std::vector<TSetupJournal::TRecord> held = RecordsOf(L"held");
    return held.size() == 1 && held[0].size() >= 3 ? held[0][2] : std::wstring();
}

// The environment variable set for a while.
class TEnvironmentSet {
public:
    TEnvironmentSet(const wchar_t *name, const std::wstring &value) : FName(name) {
        std::vector<wchar_t> was(32768);
        FHad = GetEnvironmentVariableW(name, was.data(), 32768) > 0;
        FWas = was.data();
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~TEnvironmentSet() { SetEnvironmentVariableW(FName.c_str(), FHad ? FWas.c_str() : nullptr); }

private:
    std::wstring FName, FWas;
    bool FHad = false;
};
} // namespace

// A held file lies beside what it held: in a hidden folder of the run's own at the root of
// its volume, owned by the administrators, whose DACL (read back as the file system keeps it)
// is its own and lets in only them and the system; recorded in the journal before it is made.
TEST(SetupJournal, AHeldFileLiesInAFolderOnItsVolumeThatOnlyAdministratorsCanChange) {
    TTempFolder dest;
    const std::wstring held = KilledRunThatHeldTheReadme(dest.Path());
    ASSERT_FALSE(held.empty());
    const std::vector<TSetupJournal::TRecord> folders = RecordsOf(L"heldfolder");
    ASSERT_EQ(folders.size(), 1u);
    const std::wstring folder = folders[0][1];
    EXPECT_TRUE(obSameText(obExtractFilePath(held), folder)) << WideToUtf8(held);
    EXPECT_TRUE(obStartsWith(folder, dest.Path().substr(0, 3) + L"QIRO Setup {", true)) << WideToUtf8(folder);
    EXPECT_EQ(std::count(folder.begin(), folder.end(), L'\\'), 2) << WideToUtf8(folder);
    EXPECT_EQ(ReadText(held), "the user's readme");
    EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    // Read back as the file system keeps it (Wine keeps none: there the folder is known by its
    // place and shape, as on a volume without security).
    if (SystemKeepsFolderSecurity()) {
        const TSecurityRead security = ReadSecurity(folder);
        EXPECT_TRUE(security.OwnerAdministrators);
        EXPECT_TRUE(security.Protected);
        EXPECT_GE(security.Entries, 1);
        EXPECT_EQ(security.OthersOrInherited, 0);
    }
    GateFor(dest.Path())->Recover();
    EXPECT_EQ(ReadText(dest / L"Readme.txt"), "the user's readme");
    EXPECT_FALSE(Exists(folder));
}

// The replay trusts a held folder by what it is, never by who replays: under another TMP the
// held file comes back; a folder that lost its owner or its DACL (which is what would let a
// standard user change the held file) is not trusted: what it holds now is not put back, and
// the message names the file.
TEST(SetupJournal, TheReplayPutsBackOnlyFromAHeldFolderThatIsStillAsTheRunMadeIt) {
    struct TCase {
        const char *Name;
        const wchar_t *Sddl; // the folder's new security; null: as made
        SECURITY_INFORMATION What;
        bool Back;
        bool Link = false; // the folder replaced by a link to a folder of the user's
    };
    const bool keeps = SystemKeepsFolderSecurity();
    const std::vector<TCase> cases = {
        {"another TMP", nullptr, 0, true},
        {"a link in its place", nullptr, 0, false, true},
        {"the users may write", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FA;;;BU)", DACL_SECURITY_INFORMATION,
         false},
        {"the DACL inherited", L"D:AI(A;OICI;FA;;;BA)(A;OICIID;FA;;;BU)", DACL_SECURITY_INFORMATION, false},
        {"owned by the user", L"O:BU", OWNER_SECURITY_INFORMATION, false},
    };
    for (const TCase &c : cases) {
        if (c.Sddl && !keeps) continue; // a system that keeps no DACL cannot lose one
        TTempFolder dest, otherTemp, users;
        const std::wstring held = KilledRunThatHeldTheReadme(dest.Path());
        ASSERT_FALSE(held.empty()) << c.Name;
        const std::wstring folder = obExtractFilePath(held);
        const std::wstring movedAway = obExcludeTrailingPathDelimiter(folder) + L".away";
        std::unique_ptr<TTestLink> link;
        if (c.Link) {
            ASSERT_TRUE(MoveFileW(obExcludeTrailingPathDelimiter(folder).c_str(), movedAway.c_str())) << c.Name;
            WriteText(users / obExtractFileName(held), "the standard user's bytes");
            link = std::make_unique<TTestLink>(obExcludeTrailingPathDelimiter(folder), users.Path());
            ASSERT_TRUE(link->Made()) << c.Name;
        }
        if (c.Sddl) {
            ASSERT_TRUE(SetSecurity(folder, c.Sddl, c.What)) << c.Name;
            // What a standard user may do once the folder lets them.
            ASSERT_TRUE(DeleteFileW(held.c_str())) << c.Name;
            WriteText(held, "the standard user's bytes");
        }
        std::vector<std::wstring> notes;
        {
            TEnvironmentSet tmp(L"TMP", otherTemp.Path()), temp(L"TEMP", otherTemp.Path());
            auto gate = GateFor(dest.Path());
            gate->Recover();
            notes = gate->TakeNotes();
        }
        EXPECT_FALSE(TSetupGate::HasJournal()) << c.Name;
        if (c.Back) {
            EXPECT_EQ(ReadText(dest / L"Readme.txt"), "the user's readme") << c.Name;
            EXPECT_TRUE(notes.empty()) << c.Name;
            EXPECT_FALSE(Exists(folder)) << c.Name;
            continue;
        }
        EXPECT_FALSE(Exists(dest / L"Readme.txt")) << c.Name;
        EXPECT_EQ(ReadText(held), "the standard user's bytes") << c.Name;
        ASSERT_EQ(notes.size(), 1u) << c.Name;
        EXPECT_TRUE(ContainsText(notes[0], L"\"" + (dest / L"Readme.txt") + L"\"") && ContainsText(notes[0], folder))
            << c.Name << ": " << WideToUtf8(notes[0]);
        if (link) {
            link.reset();
            DeleteFileW((users / obExtractFileName(held)).c_str());
            MoveFileW(movedAway.c_str(), obExcludeTrailingPathDelimiter(folder).c_str());
            WriteText(held, "the standard user's bytes");
        }
        SetSecurity(folder, L"O:BAD:(A;OICI;FA;;;WD)", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        DeleteFileW(held.c_str());
        RemoveDirectoryW(folder.c_str());
    }
}

// The commit passed over a held folder that is no longer as the run made it (a link put in its
// place) without a word: what the run replaced stayed there for good, unsaid. It is left
// untouched, and said.
TEST(SetupJournal, TheCommitSaysAHeldFolderItPassesOver) {
    TTempFolder dest, users;
    WriteText(users / L"Mine.txt", "the user's");
    const auto gate = RunThatHeldTheReadme(dest.Path());
    const std::vector<TSetupJournal::TRecord> folders = RecordsOf(L"heldfolder");
    ASSERT_EQ(folders.size(), 1u);
    const std::wstring folder = obExcludeTrailingPathDelimiter(folders[0][1]);
    const std::wstring movedAway = folder + L".away";
    ASSERT_TRUE(MoveFileW(folder.c_str(), movedAway.c_str()));
    auto cleanUp = obScopeExit([&] { test_files::RemoveTree(movedAway + L"\\"); });
    std::vector<std::wstring> notes;
    {
        TTestLink link(folder, users.Path());
        ASSERT_TRUE(link.Made());
        gate->Commit();
        notes = gate->TakeNotes();
    }
    EXPECT_EQ(notes, std::vector<std::wstring>{L"Setup left \"" + folder +
                                               L"\" as it is: it should hold the files this run replaced, but it is "
                                               L"no longer a folder that only administrators can change."});
    EXPECT_EQ(ReadText(users / L"Mine.txt"), "the user's");
    EXPECT_EQ(ReadText(dest / L"Readme.txt"), "ours");
    EXPECT_FALSE(TSetupGate::HasJournal());
}

// A journal marked committed whose held folders and temporary folders are none of a run's:
// one outside, a folder at the drive's root under a held folder's name that anybody made
// (no protected DACL) or a link there, the held folder of the last round's journals: the
// commit finishes without touching any of them.
TEST(SetupJournal, ACommittedJournalNamingFoldersOutsideChangesNothingThere) {
    TTempFolder dest, outside;
    WriteText(outside / L"precious.txt", "the user's");
    ASSERT_TRUE(test_files::MakeFolder(outside / L"Empty"));
    // A plain folder under a held folder's name is a lookalike only where the system keeps
    // owners and DACLs; a link under that name is one everywhere.
    const bool keeps = SystemKeepsFolderSecurity();
    const std::wstring lookalike = dest.Path().substr(0, 3) + L"QIRO Setup " + obCreateGUIDString() + L"\\";
    outside.Write(L"Linked\\1", "somebody's");
    std::unique_ptr<TTestLink> linked;
    if (keeps) {
        ASSERT_TRUE(CreateDirectoryW(lookalike.c_str(), nullptr));
        WriteText(lookalike + L"1", "somebody's");
    } else {
        linked = std::make_unique<TTestLink>(lookalike, outside / L"Linked");
        ASSERT_TRUE(linked->Made());
    }
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Begin(dest.Path());
        journal->Append({L"heldfolder", outside.Path()});
        journal->Append({L"heldfolder", lookalike});
        journal->Append({L"held", dest / L"Readme.txt", outside / L"precious.txt"});
        journal->Append({L"tempfolder", outside / L"Empty\\"});
        journal->SetCommitted();
    }
    {
        const auto place = TSetupJournal::SetPlace(HKEY_LOCAL_MACHINE, L"");
        TSetupJournal::SetPlace(place.first, place.second);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, place.second.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        const std::wstring held = outside.Path();
        RegSetValueExW(key, L"Held", 0, REG_SZ, reinterpret_cast<const BYTE *>(held.c_str()),
                       static_cast<DWORD>((held.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    GateFor(dest.Path())->Recover();
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_EQ(WalkedTree(outside.Path()),
              (std::vector<std::wstring>{L"precious.txt", L"Empty\\", L"Linked\\1", L"Linked\\"}));
    EXPECT_EQ(ReadText(outside / L"precious.txt"), "the user's");
    EXPECT_EQ(ReadText(lookalike + L"1"), "somebody's");
    if (!linked) {
        DeleteFileW((lookalike + L"1").c_str());
        RemoveDirectoryW(lookalike.c_str());
    }
}

namespace {
// Deletes the journal's key and writes it again with the same values: the run's own handle
// then points at a deleted key, and no write of the run reaches the record any more.
void CutTheRunsHandleToItsJournal() {
    const auto place = TSetupJournal::SetPlace(HKEY_LOCAL_MACHINE, L"");
    TSetupJournal::SetPlace(place.first, place.second);
    const TSetupRegistryKey values = TSetupGate::ReadKey(HKEY_LOCAL_MACHINE, 0, place.second);
    ASSERT_TRUE(values.Existed);
    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, place.second.c_str()), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, place.second.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    for (const TSetupRegistryValue &value : values.Values)
        RegSetValueExW(key, value.Name.c_str(), 0, value.Type, value.Data.data(),
                       static_cast<DWORD>(value.Data.size()));
    RegCloseKey(key);
}
} // namespace

// A commit killed after any of its changes, or one whose mark the journal cannot take: the
// next start finishes it, and the run's changes stand; it is never undone. The mark that
// failed is said.
TEST(SetupJournal, ACommitKilledOrUnmarkedIsFinishedByTheNextStartNeverUndone) {
    TTempFolder dest;
    const std::wstring key = TestKey();
    const std::vector<std::wstring> committed = {L"Hidden.txt",          L"Replaced.txt", L"Kept\\Mine.txt", L"Kept\\",
                                                 L"New\\Deep\\Made.txt", L"New\\Deep\\",  L"New\\"};
    int killed = 0;
    for (int n = 0;; ++n) {
        PlantFiles(dest.Path());
        PlantKey(key);
        bool fired = false;
        std::vector<std::wstring> notes;
        {
            auto gate = GateFor(dest.Path());
            gate->BeginRun();
            MakeChanges(*gate, dest.Path(), key);
            if (n == 0) {
                CutTheRunsHandleToItsJournal();
                EXPECT_NO_THROW(gate->Commit());
                notes = gate->TakeNotes();
                fired = true;
            } else {
                TKillAfter kill(n);
                try {
                    gate->Commit();
                } catch (const TKilled &) {}
                fired = kill.Fired();
            }
        }
        // The mark goes into a held folder whose security is verified; where none is (a volume
        // that keeps none, as under Wine), the commit is finished at once.
        const bool markedInAFolder = n != 0 || SystemKeepsFolderSecurity();
        if (n == 0) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_TRUE(ContainsText(notes[0], L"could not mark") &&
                        ContainsText(notes[0], markedInAFolder ? L"finishes" : L"finished them at once"))
                << WideToUtf8(notes[0]);
        }
        if (fired) {
            EXPECT_EQ(TSetupGate::HasJournal(), markedInAFolder) << n;
            GateFor(dest.Path())->Recover();
        }
        EXPECT_FALSE(TSetupGate::HasJournal()) << n;
        EXPECT_EQ(WalkedTree(dest.Path()), committed) << "commit killed after change " << n;
        EXPECT_FALSE(TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key + L"\\Sub").Existed) << n;
        CleanUp(dest.Path(), key);
        if (!fired) break;
        killed = n;
    }
    EXPECT_GE(killed, 2); // the commit let go of both held files, each a change
}

// A folder the system names by a drive's root is that volume mounted there only when it is that
// very root, by volume and by id: a folder of C: named "C:" is none, nor is a drive's root named
// by another drive. Wine mounts no volume in a folder: a disk bound at a folder of C: shows as a
// folder with the reparse-point attribute, no reparse data and no volume name, just as a host
// link to that disk's root does, so only the comparison is tested here.
TEST(SetupGateVolumes, AFolderIsAVolumesRootByVolumeAndIdNotBySpelling) {
    TTempFolder folder;
    const std::wstring windows = obExcludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_WINDOWS));
    const std::wstring drive = windows.substr(0, 2);
    std::wstring other; // another drive with a root of its own
    for (wchar_t letter = L'Z'; letter > L'C' && other.empty(); --letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (GetDriveTypeW(root.c_str()) == DRIVE_FIXED) other = root.substr(0, 2);
    }
    struct TCase {
        std::wstring Folder, Final;
        bool Root;
    };
    std::vector<TCase> cases = {
        {drive + L"\\", drive, true},
        {windows, drive, false},
        {folder.Path(), drive, false},
        {drive + L"\\", windows, false}, // no drive's root at all
    };
    if (!other.empty()) cases.push_back({drive + L"\\", other, false});
    for (const TCase &c : cases)
        EXPECT_EQ(GateDetail::IsVolumeRootAt(c.Folder, c.Final), c.Root) << WideToUtf8(c.Folder + L" as " + c.Final);
}

// The owner and DACL a held folder must keep to be trusted, judged as a descriptor: only as
// the run made it (the administrators' own, protected, nothing but the administrators and the
// system let in) counts; anything another can change, or that is not as made, does not.
TEST(SetupJournal, AHeldFolderIsTrustedOnlyWithTheOwnerAndDaclTheRunGaveIt) {
    struct TCase {
        const char *Name;
        const wchar_t *Sddl;
        bool Trusted;
    };
    const std::vector<TCase> cases = {
        {"as made", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", true},
        {"the administrators alone", L"O:BAD:P(A;OICI;FA;;;BA)", true},
        {"with the users", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FA;;;BU)", false},
        {"the users may read", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FR;;;BU)", false},
        {"an entry inherited", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICIID;FA;;;SY)", false},
        {"the DACL inheriting", L"O:BAD:AI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {"owned by the users", L"O:BUD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {"owned by the system", L"O:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {"no owner", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {"a deny entry", L"O:BAD:P(D;OICI;FA;;;BU)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", false},
        {"an empty DACL", L"O:BAD:P", false},
        {"a null DACL", L"O:BAD:NO_ACCESS_CONTROL", false},
        {"no DACL", L"O:BA", false},
    };
    for (const TCase &c : cases) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.Sddl, SDDL_REVISION_1, &descriptor, nullptr))
            << c.Name;
        EXPECT_EQ(GateDetail::IsHeldFolderSecurity(descriptor), c.Trusted) << c.Name;
        LocalFree(descriptor);
    }
    EXPECT_FALSE(GateDetail::IsHeldFolderSecurity(nullptr));
}

// A `Committed` file counts only from a held folder whose owner and DACL were verified: in one
// trusted by its place and shape alone (on a volume that keeps no security, as every volume
// under Wine) anybody may have put it, and the killed run is undone all the same.
TEST(SetupJournal, ACommittedMarkCountsOnlyFromAHeldFolderWhoseSecurityWasVerified) {
    TTempFolder dest;
    const std::wstring held = KilledRunThatHeldTheReadme(dest.Path());
    ASSERT_FALSE(held.empty());
    const std::wstring folder = obExtractFilePath(held);
    WriteText(folder + L"Committed", "");
    const bool verified = SystemKeepsFolderSecurity();
    GateFor(dest.Path())->Recover();
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_EQ(ReadText(dest / L"Readme.txt"), verified ? "ours" : "the user's readme");
    DeleteFileW((folder + L"Committed").c_str());
    RemoveDirectoryW(folder.c_str());
}

// A held file that is gone by the replay (its folder emptied, or gone with it) cannot come
// back: each is named, and the rest of the run is undone. So is a file of the user's that the
// run moved and that is gone from both places.
TEST(SetupJournal, AHeldFileThatIsGoneIsNamed) {
    for (const bool folderGone : {false, true}) {
        TTempFolder dest;
        WriteText(dest / L"Readme.txt", "the user's readme");
        WriteText(dest / L"QIRO.lnk", "another installation's shortcut");
        WriteText(dest / L"Mine.txt", "the user's");
        {
            auto gate = GateFor(dest.Path());
            gate->BeginRun();
            TOwned<TMemoryStream> bytes = New<TMemoryStream>();
            bytes->WriteBuffer("ours", 4);
            gate->Write(dest / L"Readme.txt", bytes.get());
            gate->Write(dest / L"QIRO.lnk", bytes.get());
            gate->Write(dest / L"QIRO.exe", bytes.get());
            ASSERT_TRUE(gate->Move(dest / L"Mine.txt", dest / L"Kept.txt"));
        }
        const std::vector<TSetupJournal::TRecord> held = RecordsOf(L"held");
        ASSERT_EQ(held.size(), 2u);
        const std::wstring folder = obExtractFilePath(held[0][2]);
        for (const TSetupJournal::TRecord &record : held) ASSERT_TRUE(DeleteFileW(record[2].c_str()));
        if (folderGone) { ASSERT_TRUE(RemoveDirectoryW(folder.c_str())); }
        ASSERT_TRUE(DeleteFileW((dest / L"Kept.txt").c_str()));
        auto gate = GateFor(dest.Path());
        gate->Recover();
        const std::vector<std::wstring> notes = gate->TakeNotes();
        EXPECT_FALSE(TSetupGate::HasJournal());
        EXPECT_EQ(WalkedTree(dest.Path()), std::vector<std::wstring>{}) << folderGone;
        ASSERT_EQ(notes.size(), 3u) << folderGone;
        for (const wchar_t *name : {L"Readme.txt", L"QIRO.lnk"}) {
            const bool named = std::any_of(notes.begin(), notes.end(), [&](const std::wstring &note) {
                return ContainsText(note, L"\"" + (dest / name) + L"\"") && ContainsText(note, L"is gone") &&
                       ContainsText(note, folder);
            });
            EXPECT_TRUE(named) << folderGone << ": " << WideToUtf8(name) << "\n" << WideToUtf8(notes[0]);
        }
        EXPECT_TRUE(std::find(notes.begin(), notes.end(),
                              L"Setup could not move \"" + (dest / L"Mine.txt") + L"\" back: it is no longer at \"" +
                                  (dest / L"Kept.txt") + L"\".") != notes.end())
            << folderGone;
        RemoveDirectoryW(folder.c_str());
    }
}

// An older build held each file by its bare name in one folder its journal named (one others
// could change): the file is not put back from there, and the note names where it waits.
TEST(SetupJournal, AnOlderBuildsHeldFileIsNamedWhereItWaits) {
    TTempFolder dest, older;
    WriteText(older / L"1", "the user's readme");
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Begin(dest.Path());
        journal->Append({L"held", dest / L"Readme.txt", L"1"});
    }
    {
        const auto place = TSetupJournal::SetPlace(HKEY_LOCAL_MACHINE, L"");
        TSetupJournal::SetPlace(place.first, place.second);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, place.second.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        const std::wstring folder = older.Path();
        RegSetValueExW(key, L"Held", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    auto gate = GateFor(dest.Path());
    gate->Recover();
    const std::vector<std::wstring> notes = gate->TakeNotes();
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_FALSE(Exists(dest / L"Readme.txt"));
    EXPECT_EQ(ReadText(older / L"1"), "the user's readme");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(ContainsText(notes[0], L"\"" + (dest / L"Readme.txt") + L"\"") &&
                ContainsText(notes[0], L"\"" + (older / L"1") + L"\""))
        << WideToUtf8(notes[0]);
}

namespace {
// The first drive letter that names no volume.
std::wstring FreeDriveRoot() {
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter)
        if (!(drives & (1u << (letter - L'A')))) return std::wstring{letter, L':', L'\\'};
    return {};
}

// The journal's volume records of root rewritten as another disk's: what a replay finds once
// the drive's letter names another disk. Returns them as they were.
std::vector<std::pair<size_t, TSetupJournal::TRecord>> BindToAnotherDisk(const std::wstring &root) {
    std::vector<std::pair<size_t, TSetupJournal::TRecord>> was;
    TOwned<TSetupJournal> journal = TSetupJournal::Open();
    if (!journal) return was;
    for (const auto &[number, record] : journal->Pending())
        if (record.size() >= 4 && record[0] == L"volume" && obSameText(record[1], root)) {
            was.emplace_back(number, record);
            journal->Rewrite(number, {L"volume", root, L"", L"0123456789ABCDEF"});
        }
    return was;
}

// An older build's journal: no volume records, and its made files said to lie on another disk
// when anotherDisk.
void AsAnOlderBuildsJournal(bool anotherDisk) {
    TOwned<TSetupJournal> journal = TSetupJournal::Open();
    if (!journal) return;
    for (auto [number, record] : journal->Pending()) {
        if (record[0] == L"volume") journal->Done(number);
        if (anotherDisk && record[0] == L"file" && record.size() >= 4 && record[2] == L"id") {
            record[3] = L"0123456789ABCDEF";
            journal->Rewrite(number, record);
        }
    }
}
} // namespace

namespace {
// The records of the journals that wait for a disk, each journal's in order.
std::vector<std::pair<size_t, TSetupJournal::TRecord>> WaitingRecords() {
    std::vector<std::pair<size_t, TSetupJournal::TRecord>> records;
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting())
        for (const auto &entry : waiting->Pending()) records.push_back(entry);
    return records;
}

// The waiting journals' volume records of root as they were: the disk back under its letter.
void DiskBack(const std::wstring &root, const std::vector<std::pair<size_t, TSetupJournal::TRecord>> &was) {
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting())
        for (const auto &[number, record] : waiting->Pending())
            if (record[0] == L"volume" && obSameText(record[1], root))
                for (const auto &[wasNumber, wasRecord] : was)
                    if (obSameText(wasRecord[1], root)) waiting->Rewrite(number, wasRecord);
}

void RemoveWaiting() {
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting()) waiting->Remove();
}
} // namespace

// Each record is bound to the volume it was made on. A killed run's drive letter that names
// another disk at the replay: nothing is undone and nothing is made there, and the note names
// the drive once; the records of that disk wait for it in a journal of their own, and all else
// is undone (the registry key put back) or let go of, so that no later run is held up and a
// second start says nothing. Once the disk is back, the next start undoes the rest of the run.
// The same for a run killed just after its commit mark, whose held files are named where they
// wait. An older build's journal, without volume records, is bound by what it shows: its made
// files' volume.
TEST(SetupJournal, ARecordIsUndoneOnlyOnTheVolumeItWasMadeOn) {
    TTempFolder dest;
    const std::wstring key = TestKey();
    const std::wstring root = GateDetail::VolumeRootOf(dest.Path());
    const std::wstring drive = GateDetail::DriveName(root);
    enum class TAlter : uint8_t { AnotherDisk, AnotherDiskCommitted, OlderBuild, OlderBuildAnotherDisk };
    for (const TAlter alter :
         {TAlter::AnotherDisk, TAlter::AnotherDiskCommitted, TAlter::OlderBuild, TAlter::OlderBuildAnotherDisk}) {
        const int row = static_cast<int>(alter);
        PlantFiles(dest.Path());
        PlantKey(key);
        {
            auto gate = GateFor(dest.Path());
            gate->BeginRun();
            MakeChanges(*gate, dest.Path(), key);
        }
        const bool committed = alter == TAlter::AnotherDiskCommitted;
        if (committed) TSetupJournal::Open()->SetCommitted();
        const std::vector<TSetupJournal::TRecord> heldFolders = RecordsOf(L"heldfolder");
        ASSERT_EQ(heldFolders.size(), 1u) << row;
        std::vector<std::pair<size_t, TSetupJournal::TRecord>> bound;
        if (alter == TAlter::OlderBuild || alter == TAlter::OlderBuildAnotherDisk)
            AsAnOlderBuildsJournal(alter == TAlter::OlderBuildAnotherDisk);
        else
            bound = BindToAnotherDisk(root);
        if (alter != TAlter::OlderBuild) {
            if (alter != TAlter::OlderBuildAnotherDisk) { ASSERT_EQ(bound.size(), 1u) << row; }
            const std::vector<std::wstring> killed = WalkedTree(dest.Path());
            auto gate = GateFor(dest.Path());
            gate->Recover();
            const std::vector<std::wstring> notes = gate->TakeNotes();
            EXPECT_FALSE(TSetupJournal::Exists()) << row;
            EXPECT_FALSE(TSetupGate::HasJournal()) << row;
            EXPECT_FALSE(WaitingRecords().empty()) << row;
            EXPECT_EQ(WalkedTree(dest.Path()), killed) << row;
            EXPECT_EQ(WalkedTree(heldFolders[0][1]).size(), 2u) << row; // Old.txt and Replaced.txt wait
            if (committed)
                EXPECT_FALSE(TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key + L"\\Sub").Existed) << row;
            else
                ExpectKeyAsPlanted(key);
            ASSERT_EQ(notes.size(), 1u) << row;
            EXPECT_TRUE(ContainsText(notes[0], L"\"" + drive + L"\"") && ContainsText(notes[0], L"start of Setup"))
                << WideToUtf8(notes[0]);
            if (committed) { EXPECT_TRUE(ContainsText(notes[0], heldFolders[0][1])) << WideToUtf8(notes[0]); }
            // Another start, and another run into another folder: nothing waits for them.
            auto again = GateFor(dest.Path());
            again->Recover();
            EXPECT_EQ(again->TakeNotes(), std::vector<std::wstring>{}) << row;
            EXPECT_EQ(WalkedTree(dest.Path()), killed) << row;
            TTempFolder elsewhere;
            auto later = GateFor(elsewhere.Path());
            EXPECT_NO_THROW(later->BeginRun()) << row;
            later->Commit();
            EXPECT_FALSE(TSetupJournal::Exists()) << row;
            if (alter == TAlter::OlderBuildAnotherDisk) {
                for (const auto &[number, record] : WaitingRecords())
                    if (record[0] == L"held") DeleteFileW(record[2].c_str());
                RemoveWaiting();
                CleanUp(dest.Path(), key);
                RemoveDirectoryW(heldFolders[0][1].c_str());
                continue;
            }
            DiskBack(root, bound);
            EXPECT_TRUE(TSetupGate::HasJournal()) << row;
        }
        GateFor(dest.Path())->Recover();
        EXPECT_EQ(WaitingRecords().size(), 0u) << row;
        if (committed) {
            EXPECT_FALSE(TSetupGate::HasJournal()) << row;
            EXPECT_FALSE(Exists(heldFolders[0][1])) << row;
            EXPECT_FALSE(TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, key + L"\\Sub").Existed) << row;
        } else {
            ExpectAsBefore(dest.Path(), key, std::to_string(row));
        }
        RemoveWaiting();
        CleanUp(dest.Path(), key);
    }
}

// A record of a drive that names no volume now waits for it too, an older build's as well;
// and an older build's record that would make something where nothing ties the volume to the
// run is left, and named.
TEST(SetupJournal, TheRecordsOfADriveThatIsNotThereWaitForIt) {
    const std::wstring gone = FreeDriveRoot();
    ASSERT_FALSE(gone.empty());
    for (const bool older : {false, true}) {
        {
            TOwned<TSetupJournal> journal = TSetupJournal::Begin(gone + L"QIRO\\");
            if (!older) journal->Append({L"volume", gone, L"", L"0123456789ABCDEF"});
            journal->Append({L"removedfolder", gone + L"QIRO\\Help\\"});
        }
        auto gate = GateFor(gone + L"QIRO\\");
        gate->Recover();
        const std::vector<std::wstring> notes = gate->TakeNotes();
        EXPECT_FALSE(TSetupJournal::Exists()) << older;
        EXPECT_FALSE(TSetupGate::HasJournal()) << older;
        EXPECT_EQ(WaitingRecords().size(), older ? 1u : 2u) << older;
        ASSERT_EQ(notes.size(), 1u) << older;
        EXPECT_TRUE(ContainsText(notes[0], L"\"" + GateDetail::DriveName(gone) + L"\"") &&
                    ContainsText(notes[0], L"first start"))
            << WideToUtf8(notes[0]);
        RemoveWaiting();
    }
    TTempFolder dest;
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Begin(dest.Path());
        journal->Append({L"removedfolder", dest / L"Help\\"});
    }
    auto gate = GateFor(dest.Path());
    gate->Recover();
    const std::vector<std::wstring> notes = gate->TakeNotes();
    EXPECT_FALSE(TSetupGate::HasJournal());
    EXPECT_FALSE(Exists(dest / L"Help"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(ContainsText(notes[0], dest / L"Help\\") && ContainsText(notes[0], L"does not say on which disk"))
        << WideToUtf8(notes[0]);
}

// A run that would change a disk whose records wait is refused before its first change, saying
// what to do: here a folder a volume was mounted at, away now (the folder stands empty on the
// disk that holds it, and files made there would lie under the volume once it is back). A run
// beside it goes on.
TEST(SetupJournal, ARunOntoADiskWhoseRecordsWaitIsRefused) {
    TTempFolder parent;
    const std::wstring mount = parent / L"Mounted\\";
    ASSERT_TRUE(test_files::MakeFolder(mount));
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Begin(mount + L"QIRO\\");
        journal->Append({L"volume", mount, L"", L"0123456789ABCDEF"});
        journal->Append({L"removedfolder", mount + L"QIRO\\Help\\"});
    }
    struct TCase {
        const char *Name;
        std::wstring Dest;
        bool Refused;
    };
    const std::vector<TCase> cases = {
        {"in the folder the volume was mounted at", mount + L"QIRO\\", true},
        {"beside it", parent / L"Beside\\", false},
    };
    for (const TCase &c : cases) {
        auto gate = GateFor(c.Dest);
        std::wstring refusal;
        try {
            gate->BeginRun();
            gate->Commit();
        } catch (const EInstallerInstallError &e) { refusal = e.Message(); }
        EXPECT_EQ(!refusal.empty(), c.Refused) << c.Name << ": " << WideToUtf8(refusal);
        if (c.Refused) {
            EXPECT_TRUE(ContainsText(refusal, L"Connect that disk") && ContainsText(refusal, L"Nothing was changed"))
                << WideToUtf8(refusal);
            EXPECT_FALSE(TSetupJournal::Exists()) << c.Name;
        }
        EXPECT_FALSE(WaitingRecords().empty()) << c.Name;
    }
    EXPECT_FALSE(Exists(mount + L"QIRO"));
    RemoveWaiting();
}

// A `Committed` mark decides a killed run's commit only where this computer's administrators
// alone write: a held folder whose owner and DACL are verified, on the volume Windows runs
// from. Any computer's administrators write a removable disk's folder (their SID is the same
// everywhere): a mark there must never let go of the files the run held on C:.
TEST(SetupJournal, AMarkDecidesTheCommitOnlyFromTheVolumeWindowsRunsFrom) {
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::wstring system = GateDetail::VolumeRootOf(windows);
    const std::wstring removable = FreeDriveRoot();
    ASSERT_FALSE(removable.empty());
    const std::wstring name = L"QIRO Setup {0D9A4C1E-52B7-4F3A-9E61-7C2B8A0F1D34}\\";
    using enum GateDetail::THeldFolderTrust;
    struct TCase {
        const char *Name;
        std::wstring Folder;
        GateDetail::THeldFolderTrust Trust;
        bool Decides;
    };
    const std::vector<TCase> cases = {
        {"verified, on Windows' volume", system + name, Verified, true},
        {"verified, on another disk", removable + name, Verified, false},
        {"by its shape only, on Windows' volume", system + name, Shape, false},
        {"not trusted", system + name, None, false},
    };
    for (const TCase &c : cases) EXPECT_EQ(GateDetail::MarkDecidesCommit(c.Folder, c.Trust), c.Decides) << c.Name;
}

// Without its journal on record a run changes nothing: the record cannot be written.
TEST(SetupJournal, ARunWhoseJournalCannotBeKeptStopsBeforeAnyChange) {
    struct TCase {
        const char *Name;
        std::function<std::function<void()>()> Break; // returns what mends it
    };
    const std::vector<TCase> cases = {
        {"record",
         [] {
             const auto was = TSetupJournal::SetPlace(reinterpret_cast<HKEY>(0x7FFFFFF0), L"Nowhere");
             return std::function<void()>([was] { TSetupJournal::SetPlace(was.first, was.second); });
         }},
    };
    for (const TCase &c : cases) {
        TSetupTestEngine engine;
        TAppRepoSandbox repo;
        TTempFolder parent;
        const std::wstring dest = parent / L"QIRO\\";
        engine.ScriptProduct = ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe"));
        gTestProduct.Actions = {SetupActionClass<TSetupActionExtract>};
        auto setup = engine.Create(AutoInstallInto(dest));
        const std::function<void()> mend = c.Break();
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
        mend();
        EXPECT_TRUE(setup->HasErrors()) << c.Name;
        EXPECT_TRUE(ContainsText(setup->Errors()->GetText(), L"Nothing was changed"))
            << c.Name << ": " << WideToUtf8(setup->Errors()->GetText());
        EXPECT_FALSE(Exists(dest)) << c.Name;
        std::wstring path;
        EXPECT_FALSE(TSetupAppRepo::FindInstallPath(L"QIRO", path)) << c.Name;
        EXPECT_FALSE(TSetupGate::HasJournal()) << c.Name;
    }
}

// A key the product does not write is refused before anything changes, going forward and
// in a replay alike.
TEST(SetupJournal, RegistryKeysOutsideTheProductsOwnAreRefused) {
    TTempFolder dest;
    auto gate = GateFor(dest.Path());
    const std::wstring other = L"Software\\QIRO.Other." + std::to_wstring(GetCurrentProcessId());
    EXPECT_THROW(gate->WriteKey({HKEY_CURRENT_USER, 0, other, true, {}}), EInstallerRefusedError);
    EXPECT_THROW(gate->DeleteKey(HKEY_LOCAL_MACHINE, 0, L"Software\\Microsoft"), EInstallerRefusedError);
    EXPECT_THROW(gate->HoldKey(HKEY_CURRENT_USER, 0, L"Software\\QIRO.TestsAndMore"), EInstallerRefusedError);
    EXPECT_FALSE(TSetupGate::ReadKey(HKEY_CURRENT_USER, 0, other).Existed);
    EXPECT_TRUE(TSetupGate::ReadKey(HKEY_LOCAL_MACHINE, 0, L"Software\\Microsoft").Existed);
}

// The destination reached through a link, the link itself or a folder above it: refused
// for every change there, naming the link.
TEST(SetupJournal, ADestinationReachedThroughALinkIsRefusedNamingTheLink) {
    TTempFolder base, outside;
    ASSERT_TRUE(test_files::MakeFolder(outside / L"NotesReal"));
    TTestLink parentLink(base / L"Linked", outside.Path());
    TTestLink destLink(base / L"Notes", outside / L"NotesReal");
    ASSERT_TRUE(parentLink.Made() && destLink.Made());
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {base / L"Notes\\", base / L"Notes"},
        {base / L"Linked\\NotesReal\\", base / L"Linked"},
        {base / L"Linked\\New\\", base / L"Linked"},
    };
    for (const auto &[dest, link] : cases) {
        TSetupGate gate([dest = dest] { return dest; });
        const std::wstring refusal = gate.Refusal(dest + L"QIRO.exe", TSetupTarget::File);
        EXPECT_TRUE(ContainsText(refusal, L"reached through the link \"" + link + L"\""))
            << WideToUtf8(dest) << ": " << WideToUtf8(refusal);
        EXPECT_THROW(gate.ForceFolders(dest + L"Help\\"), EInstallerRefusedError) << WideToUtf8(dest);
    }
    EXPECT_EQ(WalkedTree(outside.Path()), std::vector<std::wstring>{L"NotesReal\\"});
}

// A destination right below a drive's root is asked about from the root "C:\" down: "C:"
// alone names the drive's current folder, and a Setup started from a linked folder refused
// every such destination "through the link C:".
TEST(SetupJournal, ADestinationRightBelowADriveRootIsAskedAboutFromTheRootNotTheCurrentFolder) {
    TTempFolder base, outside;
    TTestLink started(base / L"Started", outside.Path());
    ASSERT_TRUE(started.Made());
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW((base / L"Started").c_str()));
    const std::wstring dest = L"C:\\QIRO.Tests." + std::to_wstring(GetCurrentProcessId()) + L"\\";
    TSetupGate gate([dest] { return dest; });
    const std::wstring refusal = gate.Refusal(dest + L"QIRO.exe", TSetupTarget::File);
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(refusal, L"");
}

// The delete through a handle acts only where the check looked: a link swapped in on the
// path after the check (for a folder above the file, or for the file itself) leads the open
// to another file, which stays.
TEST(SetupJournal, TheDeleteByHandleRefusesAFileALinkSwappedInAfterTheCheckLeadsTo) {
    for (const bool folder : {true, false}) {
        TTempFolder dest, outside;
        WriteText(outside / L"Manual.txt", "the user's manual");
        dest.Write(L"Help\\Manual.txt", "ours");
        const std::wstring file = dest / L"Help\\Manual.txt";
        TSetupGate gate([&] { return dest.Path(); });
        ASSERT_EQ(gate.Refusal(file, TSetupTarget::File), L"");
        // The swap, right after the check.
        std::unique_ptr<TTestLink> link;
        if (folder) {
            ASSERT_TRUE(MoveFileW((dest / L"Help").c_str(), (dest / L"Was").c_str()));
            link = std::make_unique<TTestLink>(dest / L"Help", outside.Path());
        } else {
            ASSERT_TRUE(DeleteFileW(file.c_str()));
            link = std::make_unique<TTestLink>(file, outside / L"Manual.txt");
        }
        ASSERT_TRUE(link->Made());
        {
            const TFileHandle handle = GateDetail::OpenUnfollowed(file, DELETE | FILE_READ_ATTRIBUTES);
            // A file link itself, where the system opens one, is no file of the user's to keep.
            const bool deleted =
                handle && GateDetail::DeleteByHandle(handle.Get(), GateDetail::CheckedFinalPath(file, dest.Path()));
            if (folder) { EXPECT_FALSE(deleted); }
        }
        EXPECT_EQ(ReadText(outside / L"Manual.txt"), "the user's manual") << folder;
        // Where the check looked, the handle deletes.
        link.reset();
        if (folder)
            ASSERT_TRUE(MoveFileW((dest / L"Was").c_str(), (dest / L"Help").c_str()));
        else
            WriteText(file, "ours");
        {
            const TFileHandle handle = GateDetail::OpenUnfollowed(file, DELETE | FILE_READ_ATTRIBUTES);
            EXPECT_TRUE(GateDetail::DeleteByHandle(handle.Get(), GateDetail::CheckedFinalPath(file, dest.Path())));
        }
        EXPECT_FALSE(Exists(file)) << folder;
    }
}

// A record's fields survive the journal whatever they hold.
TEST(SetupJournal, RecordsReadBackAsTheyWereWritten) {
    const std::vector<TSetupJournal::TRecord> records = {
        {L"file", L"C:\\a\tb.txt"}, {L"key", L"", L"%09", L"line\r\nbreak", L"100%"}, {L""}, {L"x", L"%%", L"%2"}};
    for (const TSetupJournal::TRecord &record : records)
        EXPECT_EQ(TSetupJournal::Decode(TSetupJournal::Encode(record)), record)
            << WideToUtf8(TSetupJournal::Encode(record));
}

// Only the journal's own numbered values are records: a value under another name (one of
// digits too many for a number among them) is passed over, and the records still read.
TEST(SetupJournal, AValueUnderAnotherNameIsNoRecord) {
    const std::wstring path = L"Software\\QIRO.Tests\\Journal.Names." + std::to_wstring(GetCurrentProcessId());
    const auto previous = TSetupJournal::SetPlace(HKEY_LOCAL_MACHINE, path);
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Begin(L"C:\\Dest\\");
        journal->Append({L"file", L"C:\\Dest\\QIRO.exe"});
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    for (const wchar_t *name : {L"99999999999999999999", L"notes"})
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(L"file\tC:\\x"), 20);
    RegCloseKey(key);
    std::vector<std::pair<size_t, TSetupJournal::TRecord>> pending;
    {
        TOwned<TSetupJournal> journal = TSetupJournal::Open();
        ASSERT_TRUE(journal);
        EXPECT_NO_THROW(pending = journal->Pending());
        journal->Remove();
    }
    TSetupJournal::SetPlace(previous.first, previous.second);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].second, (TSetupJournal::TRecord{L"file", L"C:\\Dest\\QIRO.exe"}));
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

// Another installation's entry (pointing at other) and a file of the user's in dest; the
// engine installs QIRO.exe.
void PlantAnotherInstallationAndTheUsersNotes(TSetupTestEngine &engine, const std::wstring &other,
                                              const std::wstring &dest) {
    WriteText(other + L"Uninstall.exe", "the other installation");
    TSetupAppRepo::Register(L"QIRO", other + L"Uninstall.exe", L"5.0", L"Them", L"");
    WriteText(dest + L"Notes.txt", "the user's");
    engine.ScriptProduct = ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe"));
}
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
        PlantAnotherInstallationAndTheUsersNotes(engine, other.Path(), dest.Path());
        gTestProduct.Actions = actions;
        auto setup = engine.Create(AutoInstallInto(dest.Path()));
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
        EXPECT_EQ(WalkedTree(dest.Path()), std::vector<std::wstring>{L"Notes.txt"}) << actions.size() << " steps";
        EXPECT_TRUE(setup->HasErrors());
        std::wstring path;
        EXPECT_TRUE(TSetupAppRepo::FindInstallPath(L"QIRO", path));
        EXPECT_EQ(path, other.Path());
    }
}

// A run killed after any of its changes (the uninstall entry's, another installation's
// replaced, among them): the start of the next Setup or uninstaller undoes it before
// anything else, and the machine is as it was; killed while it commits, the next Setup
// finishes it and the installation stands.
TEST(SetupGateRuns, SetupStartedAfterAKilledRunUndoesItFirst) {
    int changes = 0;
    bool committed = false;
    for (int n = 1;; ++n) {
        TSetupTestEngine engine;
        TAppRepoSandbox repo;
        TTempFolder dest, other;
        PlantAnotherInstallationAndTheUsersNotes(engine, other.Path(), dest.Path());
        WriteText(dest / L"QIRO.exe", "the user's program");
        gTestProduct.Actions = {SetupActionClass<TSetupActionExtract>};
        bool fired = false;
        {
            TKillAfter kill(n, true);
            auto setup = engine.Create(AutoInstallInto(dest.Path()));
            setup->Start(true);
            ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
            fired = kill.Fired();
        }
        if (fired) {
            // Setup again, or (every other time) the uninstaller, which runs no journal of
            // its own: the start of either undoes the killed run, or finishes it when it was
            // killed while it committed.
            EXPECT_TRUE(TSetupGate::HasJournal()) << n;
            TOwned<TSetupJournal> journal = TSetupJournal::Open();
            const bool committing = journal && journal->Committed();
            journal.reset();
            committed = committed || committing;
            gTestProduct.Actions = {SetupActionClass<TNothingAction>};
            engine.Uninstaller = n % 2 == 0;
            auto again = engine.Create(engine.Uninstaller ? L"/AUTO" : AutoInstallInto(dest.Path()));
            again->SetDestPath(dest.Path());
            again->ReplayKilledRun();
            obDropExceptions([&] { again->Start(true); }); // the uninstaller then finds no installation
            ProcessMessagesUntil([&] { return again->State() != stRunning; }, 10000);
            std::wstring path;
            if (committing && !engine.Uninstaller) {
                EXPECT_EQ(WalkedTree(dest.Path()),
                          (std::vector<std::wstring>{L"Notes.txt", L"QIRO.exe", L"Uninstall.dat", L"Uninstall.exe"}))
                    << n;
                EXPECT_EQ(ReadText(dest / L"QIRO.exe"), "program") << n;
                EXPECT_TRUE(TSetupAppRepo::FindInstallPath(L"QIRO", path) && path == dest.Path()) << n;
            } else if (!committing) {
                EXPECT_EQ(WalkedTree(dest.Path()), (std::vector<std::wstring>{L"Notes.txt", L"QIRO.exe"})) << n;
                EXPECT_EQ(ReadText(dest / L"QIRO.exe"), "the user's program") << n;
                EXPECT_TRUE(TSetupAppRepo::FindInstallPath(L"QIRO", path) && path == other.Path()) << n;
            }
        }
        EXPECT_FALSE(TSetupGate::HasJournal()) << n;
        if (!fired) break;
        changes = n;
    }
    EXPECT_GE(changes, 4);  // the file held and made, the uninstaller's two files, the entry
    EXPECT_TRUE(committed); // and the commit's letting go of the held file
}

namespace {
// The run's last step takes the journal's handle away: the commit cannot mark it done.
class TCutsTheJournalAction : public TSetupAction {
protected:
    void DoExecute() override { CutTheRunsHandleToItsJournal(); }
};
} // namespace

// A note that is no failure of the run: a killed run whose undoing leaves a file in place (the
// user put their own where the run had written), or a commit that cannot mark the journal. The
// install says so, but its own outcome is its own, and a run that installs whole is no failure.
TEST(SetupGateRuns, ARunAfterARecoveryThatLeftAFileSaysSoAndSucceeds) {
    struct TCase {
        const char *Name;
        bool Killed; // a killed run's journal that leaves the user's QIRO.exe
        std::vector<TSetupActionClass> Actions;
        std::function<std::wstring(const std::wstring &qiroExe)> Said;
    };
    const TCase cases[] = {
        {"the replay left a file",
         true,
         {SetupActionClass<TSetupActionExtract>},
         [](const std::wstring &qiroExe) { return L"\"" + qiroExe + L"\" in place"; }},
        {"the commit could not mark the journal",
         false,
         {SetupActionClass<TSetupActionExtract>, SetupActionClass<TCutsTheJournalAction>},
         [](const std::wstring &) { return std::wstring(L"could not mark its changes as done"); }},
    };
    for (const TCase &c : cases) {
        TSetupTestEngine engine;
        TAppRepoSandbox repo;
        TTempFolder dest, other;
        PlantAnotherInstallationAndTheUsersNotes(engine, other.Path(), dest.Path());
        if (c.Killed) {
            // The killed run had made QIRO.exe and was killed before it said what it made.
            TSetupJournal::Begin(dest.Path())->Append({L"file", dest / L"QIRO.exe"});
            WriteText(dest / L"QIRO.exe", "the user's program");
        }
        gTestProduct.Actions = c.Actions;
        auto setup = engine.Create(AutoInstallInto(dest.Path()));
        setup->Start(true);
        ProcessMessagesUntil([&] { return setup->State() == stFinished; }, 10000);
        EXPECT_FALSE(setup->HasErrors()) << c.Name << ": " << WideToUtf8(setup->Errors()->GetText());
        std::wstring notices;
        for (const std::wstring &notice : setup->Notices()) notices += notice + L"\n";
        EXPECT_TRUE(ContainsText(notices, c.Said(dest / L"QIRO.exe"))) << c.Name << ": " << WideToUtf8(notices);
        EXPECT_EQ(ReadText(dest / L"QIRO.exe"), "program") << c.Name;
        EXPECT_FALSE(TSetupGate::HasJournal()) << c.Name;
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
        const std::vector<std::wstring> before = WalkedTree(dest.Path());
        auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), kCheckedScript, kCheckedFiles);
        try {
            RunActions({&NewSetupActionPrepare});
            ADD_FAILURE() << WideToUtf8(hazard.Name) << ": no refusal";
        } catch (const EInstallerRefusedError &e) {
            EXPECT_TRUE(ContainsText(e.Message(), hazard.Says) && ContainsText(e.Message(), dest / hazard.Name) &&
                        ContainsText(e.Message(), L"Nothing was changed"))
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(WalkedTree(dest.Path()), before) << WideToUtf8(hazard.Name);
        EXPECT_EQ(ReadText(dest / L"Readme.txt"), "the user's readme");
        EXPECT_EQ(ReadText(outside / L"Manual.txt"), "the user's manual");
        EXPECT_EQ(WalkedTree(outside.Path()), std::vector<std::wstring>{L"Manual.txt"});
    }
}

// The places the preparation empties and the shortcuts the run will make are asked about
// before anything changes: the product's folder in the user's own start menu a link (only
// the removal of old shortcuts goes there), and a folder of the user's named as one of the
// script's start-menu shortcuts (only the shortcuts go there).
TEST(SetupGateRuns, ThePreparationAsksAboutTheShortcutPlacesItEmptiesAndTheShortcutsItMakes) {
    const std::string script =
        InstallScript(ScriptGroup("Components", ScriptFile(L"$DEST\\QIRO.exe")) +
                      ScriptGroup("Shortcuts", ScriptFile(L"$STARTMENU\\QIRO\\QIRO Manual.lnk", L"$DEST\\QIRO.exe")));
    const std::wstring userMenu = obShellGetSpecialFolder(CSIDL_STARTMENU) + L"QIRO";
    for (const bool link : {true, false}) {
        TQIROProductScope product;
        TAppRepoSandbox repo;
        TTempFolder dest, outside;
        WriteText(outside / L"Mine.lnk", "the user's");
        WriteText(dest / L"Readme.txt", "the user's readme");
        std::wstring place;
        std::unique_ptr<TTestLink> planted;
        if (link) {
            place = userMenu;
            planted = std::make_unique<TTestLink>(place, outside.Path());
            ASSERT_TRUE(planted->Made());
        }
        auto setup =
            CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), script, {{L"QIRO.exe", TextBytes("program")}});
        if (!link) {
            place = setup->Resources()->StartMenuFolder() + L"QIRO\\QIRO Manual.lnk";
            ASSERT_TRUE(obForceDirectories(place));
        }
        const std::vector<std::wstring> before = WalkedTree(dest.Path());
        try {
            RunActions({&NewSetupActionPrepare});
            ADD_FAILURE() << WideToUtf8(place) << ": no refusal";
        } catch (const EInstallerRefusedError &e) {
            EXPECT_TRUE(ContainsText(e.Message(), place) && ContainsText(e.Message(), L"Nothing was changed"))
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(WalkedTree(dest.Path()), before) << WideToUtf8(place);
        EXPECT_EQ(WalkedTree(outside.Path()), std::vector<std::wstring>{L"Mine.lnk"});
        if (!link) {
            RemoveDirectoryW(place.c_str());
            RemoveDirectoryW(obExtractFilePath(place).c_str());
        }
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
        const std::vector<std::wstring> before = WalkedTree(dest.Path()), outsideBefore = WalkedTree(outside.Path());
        auto setup = CreateInstallSetup(AutoInstallInto(dest.Path(), L"/SILENT"), kCheckedScript, kCheckedFiles);
        try {
            RunActions({&NewSetupActionPrepare});
            ADD_FAILURE() << WideToUtf8(linked) << ": no refusal";
        } catch (const EInstallerRefusedError &e) {
            EXPECT_TRUE(ContainsText(e.Message(), dest / linked) && ContainsText(e.Message(), L"Nothing was changed"))
                << WideToUtf8(e.Message());
        }
        EXPECT_EQ(WalkedTree(dest.Path()), before) << WideToUtf8(linked);
        EXPECT_EQ(WalkedTree(outside.Path()), outsideBefore) << WideToUtf8(linked);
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
