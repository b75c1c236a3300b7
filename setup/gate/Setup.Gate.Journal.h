// Setup.Gate.Journal.h — the record of what a run changes, kept where only the run can have
// written it: one key of HKEY_LOCAL_MACHINE, which only administrators may write (the run
// always is one). Its existence is the machine's own mark that a run is in progress: a run
// that is killed leaves it, and the next run finds it there and undoes what it records. No
// file of any folder is ever read as a journal.
//
// Each record is one value of the key, numbered in the order of the changes and written
// before its change is made; a record that is undone is deleted from the key before the
// next one is undone, so that a replay stopped half-way resumes where it stopped and a
// second replay changes nothing. The journal also names the run's destination; the folders
// it holds replaced files in are records of their own, each written before its folder is made,
// and so is each volume the run changes (its root, GUID path and serial), written before the
// first record of a path on it, so that no record is undone on another disk under its letter.
//
// The records of a volume that is away when the journal is replayed wait for it in a journal of
// their own, below a key beside the run's (the waiting journals): they block no later run, and
// are undone at the first start that finds their volume again, wherever it is mounted then.
#pragma once

#include "Handles.h"
#include "Object.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

class TSetupJournal : public TObject {
public:
    using TRecord = std::vector<std::wstring>;

    // A new journal for a run into dest. Raises EInstallerInstallError saying why when it
    // cannot be written; the run must then change nothing.
    static TOwned<TSetupJournal> Begin(const std::wstring &dest);
    // The journal a run left on record, or null when there is none.
    static TOwned<TSetupJournal> Open();
    static bool Exists();

    // The journal the records of one volume of this journal's run wait in, made on first use
    // with this journal's destination, and marked committed when committed: one name for the
    // run and the volume, so that records taken over twice (a kill between the copy and the
    // strike) are the same records. Raises EInstallerInstallError when it cannot be written.
    TOwned<TSetupJournal> WaitingFor(const std::wstring &volumeSerial, bool committed);
    // The waiting journals on record, the oldest first.
    static std::vector<TOwned<TSetupJournal>> OpenWaiting();
    // Whether this is a waiting journal.
    bool Waiting() const;
    // Gives the journal another destination (its volume is mounted elsewhere now).
    void SetDest(const std::wstring &dest);

    const std::wstring &Dest() const { return FDest; }
    // The one folder an older build held every replaced file in, each by its bare name; empty
    // for this build's journals, whose held records name their folder.
    std::wstring OlderHeldFolder() const;

    // Marks the run as committing: a replay then finishes the commit instead of undoing.
    // Raises EInstallerInstallError when the mark cannot be written.
    void SetCommitted();
    bool Committed() const;

    // Appends a record and returns its number; raises EInstallerInstallError when it cannot
    // be written.
    size_t Append(const TRecord &record);
    // Replaces a record with what is known only after its change (what identifies a file).
    void Rewrite(size_t number, const TRecord &record);
    // The records not yet undone, the first change first.
    std::vector<std::pair<size_t, TRecord>> Pending() const;
    // Deletes a record once its change is undone (or needs no undoing); false when it is
    // still on record.
    bool Done(size_t number);
    // Takes the journal off the record: the run is committed or fully undone.
    bool Remove();

    // Where journals are kept: HKEY_LOCAL_MACHINE\Software\QIRO Setup Journal. Tests move it
    // to a key of their own process; returns the previous place.
    static std::pair<HKEY, std::wstring> SetPlace(HKEY root, const std::wstring &path);
    // The place as a message names it: "HKEY_LOCAL_MACHINE\Software\QIRO Setup Journal".
    static std::wstring PlaceName();

    // A record's fields in one string and back: tabs separate the fields, and a tab, a line
    // break or a percent sign inside a field is written as %09, %0A, %0D or %25.
    static std::wstring Encode(const TRecord &record);
    static TRecord Decode(const std::wstring &text);

    // The journal in key, which lies at path below the place's root key.
    TSetupJournal(HKEY key, std::wstring path);

private:
    TRegistryKey FKey;
    std::wstring FPath;
    std::wstring FDest;
    size_t FNext = 1;
};
