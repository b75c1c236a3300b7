// The gate's journal: a run begun, committed or rolled back, and the replay that undoes it.
#include "Setup.Gate.Internal.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Gate.Paths.h"
#include "Setup.Gate.Journal.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"

#include <algorithm>
#include <utility>

using namespace GateDetail;

namespace {
const TSetupGateText kNotTheRunsFile{L"G14",
                                     L"Setup left \"%s\" in place: it is no longer the file this run wrote there."};
const TSetupGateText kHeldWaits{L"G16",
                                L"Setup could not put \"%s\" back: its place is taken or cannot be changed. The file "
                                L"waits in \"%s\"."};
const TSetupGateText kHeldNotTrusted{L"G17",
                                     L"Setup did not put \"%s\" back: the folder it was held in, \"%s\", is no longer "
                                     L"one that only administrators can change."};
const TSetupGateText kNotMovedBack{L"G19", L"Setup could not move \"%s\" back to \"%s\"."};
const TSetupGateText kFolderNotMadeAgain{L"G20",
                                         L"Setup could not make the folder \"%s\" again, which this run removed."};
const TSetupGateText kAttributesNotBack{L"G21", L"Setup could not give \"%s\" its attributes back."};
const TSetupGateText kKeyNotDeleted{L"G22", L"Setup could not remove the registry key \"%s\", which this run wrote."};
const TSetupGateText kKeyNotBack{L"G23", L"Setup could not put the registry key \"%s\" back as it was."};
const TSetupGateText kCannotUndo{L"G24", L"Setup could not undo this change of the run: %s."};
const TSetupGateText kRecordStays{L"G25",
                                  L"Setup could not strike the record of its changes (%s): the next start of Setup "
                                  L"undoes the rest again."};
const TSetupGateText kCommitNotMarked{L"G26",
                                      L"Setup could not mark its changes as done in the record of its changes: %s The "
                                      L"next start of Setup finishes them."};
const TSetupGateText kCommitUnmarked{L"G27",
                                     L"Setup could not mark its changes as done in the record of its changes: %s The "
                                     L"next start of Setup may undo them."};
const TSetupGateText kHeldStays{L"G28", L"Setup could not remove \"%s\", which holds files this run replaced."};
const TSetupGateText kHeldPassedOver{L"G38", L"Setup left \"%s\" as it is: it should hold the files this run replaced, "
                                             L"but it is no longer a folder that only administrators can change."};
const TSetupGateText kHeldGone{L"G29", L"Setup could not put \"%s\" back: the file it held in \"%s\" is gone."};
const TSetupGateText kOlderHeldWaits{L"G30",
                                     L"Setup did not put \"%s\" back: an earlier Setup held it in a folder that "
                                     L"others can change. The file waits in \"%s\"."};
const TSetupGateText kMovedGone{L"G31", L"Setup could not move \"%s\" back: it is no longer at \"%s\"."};
const TSetupGateText kVolumeAway{
    L"G32", L"Setup did not undo the changes of a run that was stopped on the drive \"%s\": that drive is not "
            L"there, or is another disk than the one the run changed. They wait for that disk, and the first start "
            L"of Setup that finds it again undoes them; nothing else waits for it."};
const TSetupGateText kCommitAway{L"G33",
                                 L"Setup could not finish the changes of a run on the drive \"%s\": that drive is not "
                                 L"there, or is another disk than the one the run changed. The files the run replaced "
                                 L"there wait in %s; the next start of Setup finishes once the disk is back."};
const TSetupGateText kUnproven{L"G34",
                               L"Setup did not undo this change of an earlier Setup: its record does not say on which "
                               L"disk it was made, and nothing shows that the drive \"%s\" is that disk: %s."};
const TSetupGateText kCommitFinishedUnmarked{L"G35",
                                             L"Setup could not mark its changes as done in the record of its changes: "
                                             L"%s It finished them at once instead."};
const TSetupGateText kDiskWaits{
    L"G37", L"Setup cannot change \"%s\" now: a run that was stopped changed the disk of the drive \"%s\", and "
            L"its changes there wait to be undone. Connect that disk as it was and start Setup again, or choose a "
            L"folder on another drive."};
const TSetupGateText kNoHeldFolder{
    L"G36", L"Setup cannot change \"%s\": it keeps each file it replaces in a folder of its own at the root of the "
            L"drive \"%s\", and cannot make one there. Choose a folder on a drive whose root Setup may write to. %s."};

// A new folder of a run's own: "QIRO Setup {GUID}\", a real folder (or gone) with no link on
// its path. The replaying process's own temporary folder tells nothing: another account, or
// another TMP, replays the journal as well.
bool IsRunFolder(const std::wstring &folder) {
    if (folder.empty() || !IsFolderPath(folder)) return false;
    const std::wstring name = obExtractFileName(obExcludeTrailingPathDelimiter(folder));
    if (!obStartsWith(name, std::wstring(kTempPrefix) + L"{", true) || name.back() != L'}') return false;
    bool noLink = false;
    obDropExceptions([&] { noLink = LinkOnPath(folder).empty(); });
    return noLink && (!Exists(folder) || IsRealFolder(folder));
}

bool Contains(const std::vector<std::wstring> &folders, const std::wstring &folder) {
    for (const std::wstring &each : folders)
        if (obSameText(each, folder)) return true;
    return false;
}

// How long the replay waits for another handle on a file the run made to go.
constexpr DWORD kLetGoWait = 5000;
constexpr DWORD kLetGoPoll = 50;

// OpenUnfollowed, asked again while another handle holds the file without sharing, for a while.
TFileHandle OpenOnceLetGo(const std::wstring &path, DWORD access) {
    for (DWORD waited = 0;; waited += kLetGoPoll) {
        TFileHandle file = OpenUnfollowed(path, access);
        if (file || GetLastError() != ERROR_SHARING_VIOLATION || waited >= kLetGoWait) return file;
        Sleep(kLetGoPoll);
    }
}

bool Has(const std::wstring &text, const std::wstring &part) { return text.find(part) != std::wstring::npos; }

std::wstring Readable(const std::vector<std::wstring> &record) {
    std::wstring text;
    for (const std::wstring &field : record) text += (text.empty() ? L"" : L" ") + field;
    return text;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The journal

void TSetupGate::BeginRun() {
    if (HasJournal()) Recover();
    RefuseWaitingDisk(DestRoot());
    // What the run replaces is held at the root of its volume (a share's, or the folder a volume
    // is mounted at): a root the run may not write to is known now, before the first change,
    // rather than at the first file it replaces, half-way.
    const std::wstring dest = DestRoot();
    if (IsRealFolder(dest)) {
        const std::wstring root = VolumeRootOf(dest);
        const DWORD error = ProbeHeldFolder(root);
        if (error != ERROR_SUCCESS)
            throw EInstallerInstallError(
                Say(kNoHeldFolder, obExcludeTrailingPathDelimiter(dest), DriveName(root), SysErrorMessage(error)));
    }
    // The held folders are made as they are needed, each recorded first.
    TOwned<TSetupJournal> journal = TSetupJournal::Begin(DestRoot());
    auto locked = FLock.Lock();
    FJournal = std::move(journal);
    FHeldFolders.clear();
    FBoundVolumes.clear();
    FHeldCount = 0;
}

bool TSetupGate::Journalled() const {
    auto locked = FLock.Lock();
    return static_cast<bool>(FJournal);
}

void TSetupGate::Rollback() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (journal) Replay(*journal);
}

void TSetupGate::Commit() {
    TOwned<TSetupJournal> journal;
    {
        auto locked = FLock.Lock();
        journal = std::move(FJournal);
    }
    if (!journal) return;
    // Marked first: a kill from here on finishes the commit, never undoes the run.
    std::wstring failure;
    try {
        journal->SetCommitted();
    } catch (const Exception &e) { failure = e.Message(); }
    if (failure.empty()) {
        try {
            FinishCommit(*journal, TrustedHeldFolders(*journal));
        } catch (const Exception &e) { Note(e.Message()); }
        return;
    }
    // The journal took no mark: the held folders take it instead, and the next start, which
    // finds it there, finishes the commit. A run that held nothing has nothing to let go of:
    // its journal goes, so that nothing undoes it.
    // The run's own held folders, as it knows them: the journal may not even be read now.
    std::vector<std::wstring> held;
    {
        auto locked = FLock.Lock();
        for (const auto &[volume, folder] : FHeldFolders) held.push_back(folder);
    }
    // Only a folder a mark may decide from keeps one: in one trusted by its shape alone anybody
    // may write it, and one on another disk than Windows' any computer's administrators.
    bool marked = false;
    for (const std::wstring &folder : held) {
        if (!MarkDecidesCommit(folder, HeldFolderTrust(folder))) continue;
        const TFileHandle mark(CreateFileW(Long(folder + kCommittedMark).c_str(), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        marked = static_cast<bool>(mark) || marked;
    }
    if (marked) {
        Note(Say(kCommitNotMarked, failure));
        return;
    }
    // No place keeps the mark: the commit is finished at once, from the held folders the run
    // knows (the journal may not even be read now), so that no later start undoes a run that
    // succeeded; only a kill before its end leaves it to be undone.
    std::vector<std::wstring> trusted;
    for (const std::wstring &folder : held)
        if (IsTrustedHeldFolder(folder)) trusted.push_back(folder);
    try {
        FinishCommit(*journal, trusted);
    } catch (const Exception &e) { Note(e.Message()); }
    Note(Say(TSetupJournal::Exists() ? kCommitUnmarked : kCommitFinishedUnmarked, failure));
}

namespace {
// The volume a waiting journal waits for: its root as recorded, its identity, and the names
// below that root of the held folders the run held files in there (each made before its first
// file was held).
struct TWaitedVolume {
    std::wstring Root;
    std::vector<std::wstring> Identity;
    std::vector<std::wstring> HeldFolders;
    std::wstring FindNow() const { return FindVolume(Identity, Root, HeldFolders); }
};
TWaitedVolume WaitedVolume(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records) {
    TWaitedVolume volume;
    for (const auto &[number, record] : records)
        if (record.size() >= 4 && record[0] == kVolume && volume.Root.empty()) {
            volume.Root = record[1];
            volume.Identity.assign(record.begin() + 2, record.end());
        }
    for (const auto &[number, record] : records)
        if (record.size() >= 3 && record[0] == kHeld && !volume.Root.empty()) {
            const std::wstring folder = obExtractFilePath(record[2]);
            if (folder.size() > volume.Root.size() && PathIsBelow(folder, volume.Root) &&
                !Contains(volume.HeldFolders, folder.substr(volume.Root.size())))
                volume.HeldFolders.push_back(folder.substr(volume.Root.size()));
        }
    return volume;
}

// The waiting journal's paths moved from the root its volume had to the one it has now, and
// its volume record given the volume's identity there (a GUID path made up from a letter
// changes with it); the volume record last, so that a move cut short is finished by the next
// start, which finds the volume by the records not yet moved.
void Reroot(TSetupJournal &journal, const std::wstring &from, const std::wstring &to) {
    auto moved = [&](const std::wstring &field) {
        return PathIsBelow(field, from) && field.size() >= from.size() ? to + field.substr(from.size()) : field;
    };
    journal.SetDest(moved(journal.Dest()));
    const std::vector<std::pair<size_t, std::vector<std::wstring>>> records = journal.Pending();
    for (const auto &[number, record] : records) {
        if (record[0] == kVolume) continue;
        std::vector<std::wstring> rerooted = record;
        for (size_t i = 1; i < rerooted.size(); ++i) rerooted[i] = moved(rerooted[i]);
        if (rerooted != record) journal.Rewrite(number, rerooted);
    }
    for (const auto &[number, record] : records)
        if (record.size() >= 2 && record[0] == kVolume && obSameText(record[1], from)) {
            std::vector<std::wstring> volume = {kVolume, to};
            const std::vector<std::wstring> identity = VolumeIdentityAt(to);
            volume.insert(volume.end(), identity.begin(), identity.end());
            journal.Rewrite(number, volume);
        }
}
} // namespace

bool TSetupGate::HasJournal() {
    if (TSetupJournal::Exists()) return true;
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting())
        if (!WaitedVolume(waiting->Pending()).FindNow().empty()) return true;
    return false;
}

void TSetupGate::Recover() {
    if (TOwned<TSetupJournal> journal = TSetupJournal::Open()) RecoverJournal(*journal);
    // The records that waited for a volume, once it is there again (under any letter): its
    // paths follow it. One still away waits on, saying nothing: it was named when it began to.
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting()) {
        const TWaitedVolume volume = WaitedVolume(waiting->Pending());
        const std::wstring now = volume.FindNow();
        if (now.empty()) continue;
        if (!obSameText(now, volume.Root)) Reroot(*waiting, volume.Root, now);
        RecoverJournal(*waiting);
    }
}

void TSetupGate::RecoverJournal(TSetupJournal &journal) {
    // A mark counts only from a held folder that this computer's administrators alone write.
    bool committed = journal.Committed();
    for (const std::wstring &folder : TrustedHeldFolders(journal))
        committed =
            committed || (MarkDecidesCommit(folder, HeldFolderTrust(folder)) && Exists(folder + kCommittedMark));
    if (committed)
        FinishCommit(journal, TrustedHeldFolders(journal));
    else
        Replay(journal);
}

bool TSetupGate::Park(TSetupJournal &journal, const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                      const std::wstring &root, bool committed) {
    std::vector<std::pair<size_t, std::vector<std::wstring>>> parked;
    for (const auto &entry : records)
        if (RecordIsOn(records, entry.second, root)) parked.push_back(entry);
    if (parked.empty()) return true;
    const std::vector<std::wstring> identity = RecordedIdentityOf(records, root);
    bool written = false;
    obDropExceptions([&] {
        // Under the same numbers: a kill before the strikes below leaves the same records twice,
        // which the next start takes over again as they are.
        TOwned<TSetupJournal> waiting = journal.WaitingFor(identity.size() >= 2 ? identity[1] : L"0", committed);
        // An older run's records name no volume: the waiting journal names the one they show.
        if (BoundRootOf(records, root).empty() && identity.size() >= 2) {
            std::vector<std::wstring> volume = {kVolume, root};
            volume.insert(volume.end(), identity.begin(), identity.end());
            waiting->Rewrite(0, volume);
        }
        for (const auto &[number, record] : parked) waiting->Rewrite(number, record);
        written = true;
    });
    if (!written) return false;
    for (const auto &[number, record] : parked) journal.Done(number);
    return true;
}

// A run is refused before its first change where it would change a disk whose changes wait:
// one there now that the start could not undo, or the folder an absent volume is mounted at.
void TSetupGate::RefuseWaitingDisk(const std::wstring &dest) {
    if (dest.empty()) return;
    for (const TOwned<TSetupJournal> &waiting : TSetupJournal::OpenWaiting()) {
        const TWaitedVolume volume = WaitedVolume(waiting->Pending());
        if (volume.Root.empty()) continue;
        const std::wstring now = volume.FindNow();
        const bool onIt = now.empty() ? PathIsBelow(dest, volume.Root) && DriveName(volume.Root).size() > 2
                                      : obSameText(VolumeRootOf(dest), now);
        if (onIt)
            throw EInstallerInstallError(
                Say(kDiskWaits, obExcludeTrailingPathDelimiter(dest), DriveName(now.empty() ? volume.Root : now)) +
                L" " + Say(kSetupNothingChanged));
    }
}

std::vector<std::wstring> TSetupGate::TakeNotes() {
    auto locked = FLock.Lock();
    return std::exchange(FNotes, {});
}

void TSetupGate::Note(const std::wstring &text) {
    auto locked = FLock.Lock();
    FNotes.push_back(text);
}

// The journal's held folders that are still as the run made them: any other is no place of
// the run's, whatever the record says.
std::vector<std::wstring> TSetupGate::TrustedHeldFolders(const TSetupJournal &journal) const {
    std::vector<std::wstring> folders;
    for (const auto &[number, record] : journal.Pending())
        if (record.size() >= 2 && record[0] == kHeldFolder && !Contains(folders, record[1]) &&
            IsTrustedHeldFolder(record[1]))
            folders.push_back(record[1]);
    return folders;
}

// What the run replaced goes, from its trusted held folders only; one in use at the next
// restart, by its name there. The mark a commit left goes last, with its folder. A held folder
// on a volume that is not there, or is another disk now, waits for it: its volume's records go
// into a waiting journal, marked committed, and the first start that finds the disk finishes.
void TSetupGate::FinishCommit(TSetupJournal &journal, const std::vector<std::wstring> &heldFolders) {
    const std::vector<std::pair<size_t, std::vector<std::wstring>>> records = journal.Pending();
    // The held folders on a volume that is away wait for it (with the records of that volume),
    // named; only a held folder is let go of on a volume, so one without any waits for nothing.
    std::vector<std::wstring> waiting;
    auto wait = [&](const std::wstring &root) {
        std::wstring waits;
        for (const auto &[number, record] : records)
            if (record.size() >= 2 && record[0] == kHeldFolder && obSameText(BoundRootOf(records, record[1]), root) &&
                !Has(waits, record[1]))
                waits += (waits.empty() ? L"\"" : L", \"") + record[1] + L"\"";
        if (waits.empty()) return true;
        if (!journal.Waiting()) Note(Say(kCommitAway, DriveName(root), waits));
        waiting.push_back(root);
        return !journal.Waiting() && Park(journal, records, root, true);
    };
    for (const std::wstring &root : CheckVolumes(records).Away)
        if (!wait(root)) return;
    for (const std::wstring &held : heldFolders) {
        // Asked again at each folder: a disk that goes meanwhile keeps its held files.
        const std::wstring root = BoundRootOf(records, held);
        if (Contains(waiting, root)) continue;
        const std::vector<std::wstring> identity = RecordedIdentityOf(records, root);
        if (identity.size() >= 2 && !identity[1].empty() && !IsVolumeAt(identity, root)) {
            if (!wait(root)) return;
            continue;
        }
        Walk(held, [&held](const std::wstring &path, bool isFolder, bool isLink) {
            if (isFolder || isLink || obSameText(path, held + kCommittedMark)) return;
            const TFileHandle file = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
            if (file && DeleteByHandle(file.Get(), CheckedFinalPath(path, held)))
                AfterChange();
            else if (MoveFileExW(Long(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
                CountLeftForReboot();
        });
        DeleteFileW(Long(held + kCommittedMark).c_str());
        if (!RemoveDirectoryW(Long(held).c_str()) &&
            !MoveFileExW(Long(held).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            Note(Say(kHeldStays, held));
    }
    // A held folder that is no longer as the run made it is let go of untouched (what is in it
    // may be anybody's by now), and said; one on a disk that is away waits with its records.
    std::vector<std::wstring> passedOver;
    for (const auto &[number, record] : records)
        if (record.size() >= 2 && record[0] == kHeldFolder && !Contains(heldFolders, record[1]) &&
            !Contains(passedOver, record[1]) && !Contains(waiting, BoundRootOf(records, record[1])) &&
            Exists(record[1])) {
            passedOver.push_back(record[1]);
            Note(Say(kHeldPassedOver, obExcludeTrailingPathDelimiter(record[1])));
        }
    for (const auto &[number, record] : records)
        if (record.size() >= 2 && record[0] == kMadeTempFolder && IsRunFolder(record[1]))
            RemoveDirectoryW(Long(record[1]).c_str());
    if (!journal.Remove()) Note(Say(kRecordStays, TSetupJournal::PlaceName()));
}

// ---------------------------------------------------------------------------------------
// The replay

// Undoes one record, checked as its change was: nothing is removed through a link, nothing
// comes back over what stands in its place now or from a held folder that is no longer the
// run's, and a file the run made goes only while it is still that file. What it cannot undo
// it names in a note.
struct TSetupUndo {
    TSetupGate &Gate;
    const std::vector<std::wstring> &HeldFolders; // the trusted ones
    const TVolumeCheck &Volumes;
    // Where an older build's held files wait: its journal's one folder, by the name alone.
    const std::wstring &OlderHeldFolder;

    // True when it changed something.
    bool operator()(const std::vector<std::wstring> &fields) const {
        const std::wstring &kind = fields[0];
        if (kind == kVolume) return false; // binds the records after it; nothing to undo
        // An older build's record that would make or move something on a volume nothing ties
        // to it is left, named.
        if (kind == kMadeFolder || kind == kRemovedFolder || kind == kMoved || kind == kAttributesWere)
            for (const std::wstring &path : PathsOfRecord(fields))
                if (Volumes.IsUnproven(path)) {
                    Gate.Note(Gate.Say(kUnproven, DriveName(VolumeRootOf(path)), Readable(fields)));
                    return false;
                }
        if ((kind == kMadeFolder || kind == kMadeTempFolder) && fields.size() >= 2) return RemoveMadeFolder(fields[1]);
        if (kind == kHeldFolder && fields.size() >= 2) return RemoveHeldFolder(fields[1]);
        if (kind == kMadeFile && fields.size() >= 2) return RemoveMadeFile(fields);
        if (kind == kHeld && fields.size() >= 3) return PutBack(fields[1], fields[2]);
        if (kind == kMoved && fields.size() >= 3) return MoveBack(fields[1], fields[2]);
        if (kind == kRemovedFolder && fields.size() >= 2) return MakeAgain(fields[1]);
        if (kind == kAttributesWere && fields.size() >= 3)
            return SetAttributesBack(fields[1], static_cast<DWORD>(std::stoul(fields[2])));
        if (kind == kKeyTreeWas && fields.size() >= 4)
            return DeleteKeyTree(RootNamed(fields[1]), static_cast<REGSAM>(std::stoul(fields[2])), fields[3]);
        if (kind == kKeyWas && fields.size() >= 4) return MakeKey(KeyOfRecord(fields));
        Gate.Note(Gate.Say(kCannotUndo, Readable(fields)));
        return false;
    }

    // The destination's parents the run made on its way are its own too. One that is gone
    // already needs nothing.
    bool RemoveMadeFolder(const std::wstring &folder) const {
        if (!Exists(folder)) return false;
        const std::wstring dest = Gate.DestRoot();
        const bool onTheWay = !dest.empty() && obStartsWith(dest, obIncludeTrailingPathDelimiter(folder), true) &&
                              LinkOnPath(folder).empty();
        if (IsRealFolder(folder) && (onTheWay || Gate.Refusal(folder, TSetupTarget::Folder).empty())) {
            Gate.LetGoOfTempFolder(folder); // a folder of the temporary folder the gate still holds
            if (RemoveDirectoryW(Long(folder).c_str())) return true;
        }
        Gate.Note(Gate.Say(kSetupMadeFolderStays, obExcludeTrailingPathDelimiter(folder)));
        return false;
    }

    // Goes once empty; a file that could not go back waits there, named by its own note.
    bool RemoveHeldFolder(const std::wstring &folder) const {
        return Contains(HeldFolders, folder) && RemoveDirectoryW(Long(folder).c_str());
    }

    bool RemoveMadeFile(const std::vector<std::wstring> &fields) const {
        const std::wstring &path = fields[1];
        if (!Exists(path)) return false;
        // A place the run could not have written to (outside its roots, through a link) is
        // none of its own.
        if (!Gate.Refusal(path, TSetupTarget::File).empty()) {
            Gate.Note(Gate.Say(kNotTheRunsFile, path));
            return false;
        }
        // The killed run's own handle may still be open: the system closes a killed process's
        // handles as it tears it down, and a replay started at once finds the file it was writing
        // held. Until that handle goes, the file is known by what can be read beside it.
        TFileHandle file = OpenOnceLetGo(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        const bool held = !file && GetLastError() == ERROR_SHARING_VIOLATION;
        if (held) file = OpenUnfollowed(path, FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        const std::wstring checked = Gate.CheckedFinalPathOf(path);
        bool ours = file && GetFileInformationByHandle(file.Get(), &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                    IsAt(file.Get(), checked);
        if (ours && fields.size() > 2) // identified when made, and stamped once written unless killed first
            ours = IsRecordedFile(file.Get(), std::vector<std::wstring>(fields.begin() + 2, fields.end()));
        else if (ours) // killed before it was identified: made new and nothing written yet
            ours = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
        if (!ours) {
            Gate.Note(Gate.Say(kNotTheRunsFile, path));
            return false;
        }
        if (held) {
            Gate.Note(Gate.Say(kSetupMadeFileStays, path));
            return false;
        }
        if (DeleteByHandle(file.Get(), checked)) return true;
        // In use (the uninstaller the killed run wrote, running now): renamed into a folder of
        // the run's own to go at the next restart, so that its place is free.
        file.Reset();
        if (Gate.RemoveFile(path)) return true;
        Gate.Note(Gate.Say(kSetupMadeFileStays, path));
        return false;
    }

    // Back by a rename on its volume, from a held folder that is still the run's only, and only
    // the file that lies there: opened without following, and at the final path the folder gives.
    bool PutBack(const std::wstring &path, const std::wstring &heldField) const {
        // An older build held each file by its bare name in one folder of its journal's.
        const bool older = heldField.find(L'\\') == std::wstring::npos;
        const std::wstring held =
            older && !OlderHeldFolder.empty() ? obIncludeTrailingPathDelimiter(OlderHeldFolder) + heldField : heldField;
        const std::wstring folder = obExtractFilePath(held);
        if (folder.empty() || !Exists(held)) {
            // Back already, or killed before it was held, leaves the file in its place; with
            // neither, the held file is gone.
            if (!Exists(path)) Gate.Note(Gate.Say(kHeldGone, path, folder.empty() ? heldField : folder));
            return false;
        }
        // An older build's folder was one the user could write to: the file waits there.
        if (older) {
            Gate.Note(Gate.Say(kOlderHeldWaits, path, held));
            return false;
        }
        if (!Contains(HeldFolders, folder) || obExtractFileName(held).empty()) {
            Gate.Note(Gate.Say(kHeldNotTrusted, path, folder));
            return false;
        }
        const TFileHandle file = OpenUnfollowed(held, FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        const bool there = file && GetFileInformationByHandle(file.Get(), &info) &&
                           !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                           IsAt(file.Get(), CheckedFinalPath(held, folder));
        if (!there || !Gate.Refusal(path, TSetupTarget::File).empty() || Exists(path) ||
            !MoveFileExW(Long(held).c_str(), Long(path).c_str(), 0)) {
            Gate.Note(Gate.Say(kHeldWaits, path, held));
            return false;
        }
        return true;
    }

    // Back already (or never moved) needs nothing.
    bool MoveBack(const std::wstring &from, const std::wstring &to) const {
        if (!Exists(to) && Exists(from)) return false;
        if (!Exists(to) && !Exists(from)) {
            Gate.Note(Gate.Say(kMovedGone, from, to));
            return false;
        }
        if (Exists(to) && !Exists(from) && Gate.Refusal(from, TSetupTarget::Either).empty() &&
            Gate.Refusal(to, TSetupTarget::Either).empty() && MoveFileExW(Long(to).c_str(), Long(from).c_str(), 0))
            return true;
        if (Exists(to)) Gate.Note(Gate.Say(kNotMovedBack, to, from));
        return false;
    }

    bool MakeAgain(const std::wstring &folder) const {
        if (IsRealFolder(folder)) return false;
        if (!Exists(folder) && Gate.Refusal(folder, TSetupTarget::Folder).empty() &&
            CreateDirectoryW(Long(folder).c_str(), nullptr))
            return true;
        Gate.Note(Gate.Say(kFolderNotMadeAgain, obExcludeTrailingPathDelimiter(folder)));
        return false;
    }

    bool SetAttributesBack(const std::wstring &path, DWORD attributes) const {
        if (!Exists(path)) return false;
        if (Gate.Refusal(path, TSetupTarget::Either).empty() && SetFileAttributesW(Long(path).c_str(), attributes))
            return true;
        Gate.Note(Gate.Say(kAttributesNotBack, path));
        return false;
    }

    bool DeleteKeyTree(HKEY root, REGSAM view, const std::wstring &path) const {
        if (root && Gate.RegistryRefusal(root, path).empty() && DeleteKeyAt(root, view, path)) return true;
        Gate.Note(Gate.Say(kKeyNotDeleted, RootName(root) + L"\\" + path));
        return false;
    }

    bool MakeKey(const TSetupRegistryKey &key) const {
        if (key.Root && Gate.RegistryRefusal(key.Root, key.Path).empty() && SetKeyValues(key)) return true;
        Gate.Note(Gate.Say(kKeyNotBack, RootName(key.Root) + L"\\" + key.Path));
        return false;
    }
};

// Backward, each record marked done on record before the next is undone, so that a replay
// stopped half-way resumes where it stopped; the journal goes only once all is undone.
void TSetupGate::Replay(TSetupJournal &journal) {
    // A volume of the run's that is not there, or is another disk now, keeps its records waiting
    // for it; the rest is undone now, and nothing waits for that disk but them.
    for (const std::wstring &root : CheckVolumes(journal.Pending()).Away) {
        if (journal.Waiting()) return; // its volume went again: it waits on as it is
        Note(Say(kVolumeAway, DriveName(root)));
        if (!Park(journal, journal.Pending(), root, false)) return;
    }
    std::vector<std::pair<size_t, std::vector<std::wstring>>> records = journal.Pending();
    // The journal's own places, each only where a run could have made it: a destination no
    // install may use, a held folder no longer as the run made it, or a temporary folder that
    // is not a new folder of the run's kind, is no place of the replay's.
    const std::wstring dest = obIncludeTrailingPathDelimiter(journal.Dest());
    std::function<bool(const std::wstring &)> isProtected;
    {
        auto locked = FLock.Lock();
        isProtected = FIsProtectedFolder;
    }
    bool destAllowed = !isProtected || !isProtected(dest);
    obDropExceptions([&] { destAllowed = destAllowed && LinkOnPath(dest).empty(); });
    const std::vector<std::wstring> held = TrustedHeldFolders(journal);
    const TVolumeCheck volumes = CheckVolumes(records);
    const std::wstring olderHeld = journal.OlderHeldFolder();
    {
        auto locked = FLock.Lock();
        FReplaying = true;
        FReplayDest = destAllowed ? dest : std::wstring();
        FReplayRoots.clear();
        for (const auto &[number, record] : records)
            if (record.size() >= 2 && record[0] == kMadeTempFolder && IsRunFolder(record[1]))
                FReplayRoots.push_back(record[1]);
    }
    auto endReplay = obScopeExit([this] {
        auto locked = FLock.Lock();
        FReplaying = false;
        FReplayDest.clear();
        FReplayRoots.clear();
    });
    const TSetupUndo undo{*this, held, volumes, olderHeld};
    // The disk under a record's path is asked again before each undo: one that goes while the
    // replay runs (unplugged while a record waits for a file in use, or another disk under its
    // letter) stops the undoing there, and its records not yet undone wait for it.
    // Besides the volume's identity, what the run made at its root tells its disk: a system that
    // reads a drive's serial once per session (Wine) shows the old one for another disk under
    // the letter. Each held folder there now must stay, but for the one the replay removes.
    std::vector<std::wstring> there;
    for (const std::wstring &folder : held)
        if (Exists(folder)) there.push_back(folder);
    auto volumeStays = [&](const std::wstring &root, const std::vector<std::wstring> &identity) {
        if (identity.size() < 2 || identity[1].empty()) return true; // an older run's: checked once
        if (!IsVolumeAt(identity, root)) return false;
        return std::all_of(there.begin(), there.end(), [&](const std::wstring &folder) {
            return !obSameText(BoundRootOf(records, folder), root) || Exists(folder);
        });
    };
    std::vector<std::wstring> gone;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        std::wstring root;
        for (const std::wstring &path : PathsOfRecord(record->second))
            if (root.empty()) root = BoundRootOf(records, path);
        if (!root.empty() && Contains(gone, root)) continue;
        // The disk's records from this one back wait for it; false when they cannot.
        auto waitForTheDisk = [&] {
            Note(Say(kVolumeAway, DriveName(root)));
            gone.push_back(root);
            const std::vector<std::pair<size_t, std::vector<std::wstring>>> rest(records.begin(), record.base());
            return !journal.Waiting() && Park(journal, rest, root, false);
        };
        const std::vector<std::wstring> identity = RecordedIdentityOf(records, root);
        if (!root.empty() && !volumeStays(root, identity)) {
            if (!waitForTheDisk()) return;
            continue;
        }
        if (record->second.size() >= 2 && record->second[0] == kHeldFolder)
            std::erase_if(there, [&](const std::wstring &folder) { return obSameText(folder, record->second[1]); });
        size_t notesBefore = 0;
        {
            auto locked = FLock.Lock();
            notesBefore = FNotes.size();
        }
        bool changed = false;
        if (!record->second.empty())
            obCatchInto([&] { changed = undo(record->second); },
                        [&](const std::exception_ptr &) { Note(Say(kCannotUndo, Readable(record->second))); });
        if (changed) AfterChange();
        // A disk that went while the record was undone found nothing of the run's to undo: the
        // record stays with that disk's, and what the undo said of the other disk is no news.
        if (!root.empty() && !volumeStays(root, identity)) {
            {
                auto locked = FLock.Lock();
                FNotes.resize(std::min(FNotes.size(), notesBefore));
            }
            if (!waitForTheDisk()) return;
            continue;
        }
        // A record that cannot be struck stops the replay where it is: the next start
        // resumes from there.
        if (!journal.Done(record->first)) {
            Note(Say(kRecordStays, TSetupJournal::PlaceName()));
            return;
        }
        AfterChange();
    }
    if (!journal.Remove()) Note(Say(kRecordStays, TSetupJournal::PlaceName()));
}
