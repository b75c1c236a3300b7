// The gate's journal: a run begun, committed or rolled back, and the replay that undoes it.
#include "Setup.Core.Gate.Internal.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Journal.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"

#include <utility>

using namespace GateDetail;

namespace {
const wchar_t kNoHeldFolder[] = L"Setup cannot make the folder \"%s\" it keeps replaced files in while it runs. %s "
                                L"Nothing was changed.";
const wchar_t kNotTheRunsFile[] = L"Setup left \"%s\" in place: it is no longer the file this run wrote there.";
const wchar_t kMadeFileStays[] = L"Setup could not remove \"%s\", which this run wrote: another program holds it.";
const wchar_t kHeldWaits[] = L"Setup could not put \"%s\" back: its place is taken or cannot be changed. The file "
                             L"waits in \"%s\".";

// A new folder of a run's own: "QIRO Setup {GUID}\" right in the temporary folder, no link.
bool IsRunFolder(const std::wstring &folder) {
    if (folder.empty() || !IsFolderPath(folder)) return false;
    const std::wstring name = obExtractFileName(obExcludeTrailingPathDelimiter(folder));
    std::wstring temp;
    obDropExceptions([&] { temp = obGetTempPath(); });
    return !temp.empty() && obSameText(obExtractFilePath(obExcludeTrailingPathDelimiter(folder)), temp) &&
           obStartsWith(name, std::wstring(kTempPrefix) + L"{", true) && name.back() == L'}' &&
           (!Exists(folder) || IsRealFolder(folder));
}
} // namespace

// ---------------------------------------------------------------------------------------
// The journal

void TSetupGate::BeginRun() {
    if (HasJournal()) Recover();
    TOwned<TSetupJournal> journal = TSetupJournal::Begin(DestRoot());
    // The held folder: new, under a name nobody can guess, recorded before it is made.
    const std::wstring held = obGetTempPath() + kTempPrefix + obCreateGUIDString() + L"\\";
    obWithRollback(
        [&] {
            journal->SetHeldFolder(held);
            if (!CreateDirectoryW(Long(held).c_str(), nullptr) || !IsRealFolder(held))
                throw EInstallerInstallError(Format(kNoHeldFolder, held, SysErrorMessage(GetLastError())));
        },
        [&] { journal->Remove(); });
    auto locked = FLock.Lock();
    FJournal = std::move(journal);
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
    journal->SetCommitted();
    FinishCommit(*journal);
}

bool TSetupGate::HasJournal() { return TSetupJournal::Exists(); }

void TSetupGate::Recover() {
    TOwned<TSetupJournal> journal = TSetupJournal::Open();
    if (!journal) return;
    if (journal->Committed())
        FinishCommit(*journal);
    else
        Replay(*journal);
}

std::vector<std::wstring> TSetupGate::TakeNotes() {
    auto locked = FLock.Lock();
    return std::exchange(FNotes, {});
}

void TSetupGate::Note(const std::wstring &text) {
    auto locked = FLock.Lock();
    FNotes.push_back(text);
}

// What the run replaced goes; one in use at the next reboot.
void TSetupGate::FinishCommit(TSetupJournal &journal) {
    const std::wstring held = journal.HeldFolder();
    if (!held.empty() && IsRealFolder(held)) {
        Walk(held, [](const std::wstring &path, bool isFolder, bool isLink) {
            if (isFolder || isLink) return;
            SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(Long(path).c_str())) {
                MoveFileExW(Long(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
                SetupCountLeftForReboot();
            }
        });
        if (!RemoveDirectoryW(Long(held).c_str()))
            MoveFileExW(Long(held).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    for (const auto &[number, record] : journal.Pending())
        if (record.size() >= 2 && record[0] == kMadeTempFolder) RemoveDirectoryW(Long(record[1]).c_str());
    journal.Remove();
}

// ---------------------------------------------------------------------------------------
// The replay

// Undoes one record, checked as its change was: nothing is removed through a link, nothing
// comes back over what stands in its place now, and a file the run made goes only while it
// is still that file.
struct TSetupUndo {
    TSetupGate &Gate;
    const std::wstring &HeldFolder;

    // True when it changed something.
    bool operator()(const std::vector<std::wstring> &fields) const {
        const std::wstring &kind = fields[0];
        if ((kind == kMadeFolder || kind == kMadeTempFolder) && fields.size() >= 2) return RemoveMadeFolder(fields[1]);
        if (kind == kMadeFile && fields.size() >= 2) return RemoveMadeFile(fields);
        if (kind == kHeld && fields.size() >= 3) return PutBack(fields[1], fields[2]);
        if (kind == kMoved && fields.size() >= 3) return MoveBack(fields[1], fields[2]);
        if (kind == kRemovedFolder && fields.size() >= 2) return MakeAgain(fields[1]);
        if (kind == kAttributesWere && fields.size() >= 3)
            return SetAttributesBack(fields[1], static_cast<DWORD>(std::stoul(fields[2])));
        if (kind == kKeyTreeWas && fields.size() >= 4)
            return DeleteKeyTree(RootNamed(fields[1]), static_cast<REGSAM>(std::stoul(fields[2])), fields[3]);
        if (kind == kKeyWas) return MakeKey(KeyOfRecord(fields));
        return false;
    }

    // The destination's parents the run made on its way are its own too.
    bool RemoveMadeFolder(const std::wstring &folder) const {
        const std::wstring dest = Gate.DestRoot();
        const bool onTheWay = !dest.empty() && obStartsWith(dest, obIncludeTrailingPathDelimiter(folder), true) &&
                              LinkOnPath(folder).empty();
        return IsRealFolder(folder) && (onTheWay || Gate.Refusal(folder, TSetupTarget::Folder).empty()) &&
               RemoveDirectoryW(Long(folder).c_str());
    }

    bool RemoveMadeFile(const std::vector<std::wstring> &fields) const {
        const std::wstring &path = fields[1];
        if (!Exists(path)) return false;
        // A place the run could not have written to (outside its roots, through a link) is
        // none of its own.
        if (!Gate.Refusal(path, TSetupTarget::File).empty()) return false;
        TFileHandle file = OpenUnfollowed(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        const std::wstring checked = CheckedFinalPath(path, Gate.RootOf(path));
        bool ours = file && GetFileInformationByHandle(file.Get(), &info) &&
                    !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                    IsAt(file.Get(), checked);
        if (ours && fields.size() > 2) // identified when made, and stamped once written unless killed first
            ours = IsRecordedFile(file.Get(), std::vector<std::wstring>(fields.begin() + 2, fields.end()));
        else if (ours) // killed before it was identified: made new and nothing written yet
            ours = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
        if (!ours) {
            Gate.Note(Format(kNotTheRunsFile, path));
            return false;
        }
        if (DeleteByHandle(file.Get(), checked)) return true;
        // In use (the uninstaller the killed run wrote, running now): moved aside to go at
        // the next restart, so that its place is free.
        file.Reset();
        if (Gate.RemoveFile(path)) return true;
        Gate.Note(Format(kMadeFileStays, path));
        return false;
    }

    bool PutBack(const std::wstring &path, const std::wstring &heldName) const {
        const std::wstring held = HeldFolder + heldName;
        if (HeldFolder.empty() || heldName.find(L'\\') != std::wstring::npos || !IsRealFolder(HeldFolder)) return false;
        const DWORD attributes = AttributesOf(held);
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;           // back already, or never held
        if (!Gate.Refusal(path, TSetupTarget::File).empty()) return false; // never a place of the run's
        if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || Exists(path) ||
            !MoveFileExW(Long(held).c_str(), Long(path).c_str(), MOVEFILE_COPY_ALLOWED)) {
            Gate.Note(Format(kHeldWaits, path, held));
            return false;
        }
        return true;
    }

    bool MoveBack(const std::wstring &from, const std::wstring &to) const {
        return Exists(to) && !Exists(from) && Gate.Refusal(from, TSetupTarget::Either).empty() &&
               Gate.Refusal(to, TSetupTarget::Either).empty() && MoveFileExW(Long(to).c_str(), Long(from).c_str(), 0);
    }

    bool MakeAgain(const std::wstring &folder) const {
        return !Exists(folder) && Gate.Refusal(folder, TSetupTarget::Folder).empty() &&
               CreateDirectoryW(Long(folder).c_str(), nullptr);
    }

    bool SetAttributesBack(const std::wstring &path, DWORD attributes) const {
        return Exists(path) && Gate.Refusal(path, TSetupTarget::Either).empty() &&
               SetFileAttributesW(Long(path).c_str(), attributes);
    }

    bool DeleteKeyTree(HKEY root, REGSAM view, const std::wstring &path) const {
        if (!root || !Gate.RegistryRefusal(root, path).empty()) return false;
        DeleteKeyAt(root, view, path);
        return true;
    }

    bool MakeKey(const TSetupRegistryKey &key) const {
        if (!key.Root || !Gate.RegistryRefusal(key.Root, key.Path).empty()) return false;
        SetKeyValues(key);
        return true;
    }
};

// Backward, each record marked done on record before the next is undone, so that a replay
// stopped half-way resumes where it stopped; the journal goes only once all is undone.
void TSetupGate::Replay(TSetupJournal &journal) {
    const std::wstring held = journal.HeldFolder();
    std::vector<std::pair<size_t, std::vector<std::wstring>>> records = journal.Pending();
    // The journal's own places, each only where a run could have made it: a destination no
    // install may use, or a held or temporary folder that is not a new folder of the run's
    // kind in the temporary folder, is no place of the replay's.
    const std::wstring dest = obIncludeTrailingPathDelimiter(journal.Dest());
    bool destAllowed = !SetupIsProtectedFolder(dest);
    obDropExceptions([&] { destAllowed = destAllowed && LinkOnPath(dest).empty(); });
    {
        auto locked = FLock.Lock();
        FReplaying = true;
        FReplayDest = destAllowed ? dest : std::wstring();
        FReplayRoots.clear();
        if (IsRunFolder(held)) FReplayRoots.push_back(held);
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
    const TSetupUndo undo{*this, IsRunFolder(held) ? held : std::wstring()};
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        bool changed = false;
        if (!record->second.empty()) obDropExceptions([&] { changed = undo(record->second); });
        if (changed) AfterChange();
        journal.Done(record->first);
        AfterChange();
    }
    // The held folder goes once empty: a file that could not go back waits there.
    if (!held.empty() && IsRealFolder(held)) RemoveDirectoryW(Long(held).c_str());
    journal.Remove();
}
