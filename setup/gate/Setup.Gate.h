// Setup.Gate.h — the one way the engine and the product's actions change the machine:
// every file or folder they create, write, copy, move, delete or give attributes, every
// shortcut they save and every registry key of theirs they write or delete goes through the
// gate. It knows the places a run may change (its roots: the destination, the product's own
// shortcut and profile places, the run's own new folders of the temporary folder, and the
// registry keys the product writes) and, before any change, refuses a path outside them, a
// destination reached through a link anywhere from its drive's root down, a path on which
// any name from its root's anchor (the folder that holds the root, or the user's profile
// folder for the user's settings) down to the file itself is a link (a symbolic link, a
// junction or a file link, also where the system shows no link and only the path's final name
// tells; a short 8.3 name is no link),
// and a folder standing where a file must go (or a file where a folder must). A refusal
// raises EInstallerRefusedError naming the path, and nothing is changed.
//
// While a run is journalled (BeginRun), each change is recorded in the run's journal
// (Setup.Gate.Journal.h) before it is made: a file that goes is renamed into the run's held
// folder on its own volume instead, so that Rollback can undo exactly what the run did, the
// last change first, each undo checked here as its change was, and Commit only then lets go
// of what the run replaced. A file the run made is deleted on a rollback only while it is
// still the file the run made.
//
// A held folder lies at the root of its volume ("X:\QIRO Setup {GUID}\"), made new by the
// run, owned by the administrators, with a DACL of its own that lets only them and the system
// write; it is recorded before it is made, and a replay or a commit trusts it only while it is
// still so, whoever replays; a `Committed` mark counts only from one whose owner and DACL were
// verified on the volume Windows runs from. Each record is bound to the volume it was made on:
// a replay or a commit that finds a volume of the run's gone, or another disk under its
// letter, changes nothing there, names the drive, and keeps that volume's records waiting for
// it (checked again before each record); the rest is undone or let go of, and no later run is
// held up. A file that goes at the next restart (one in use) is first
// renamed into such a folder: nothing is ever scheduled by a name the user can write to.
//
// The gate's work lies in files by job: Setup.Gate.cpp (roots, checks, and changes of
// files and folders), Setup.Gate.Registry.cpp (registry keys), Setup.Gate.Replay.cpp
// (the journal: a run begun, committed, rolled back or recovered), Setup.Gate.Journal.h with
// its .cpp (the journal's record in the registry), Setup.Gate.Held.cpp (the held folders),
// Setup.Gate.Volumes.cpp (the volume each record belongs to), Setup.Gate.Walk.cpp (the walk),
// Setup.Gate.Paths.h with its .cpp (how the system reads a path), Setup.Gate.Texts.cpp (what
// the gate says), Setup.Gate.Errors.h with its .cpp (the errors it raises), and
// Setup.Gate.Internal.h with its .cpp (what they share).
#pragma once

#include "Format.h"
#include "Handles.h"
#include "Lock.h"
#include "Object.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

class TSetupJournal;
class TStream;
struct TSetupUndo;

enum class TSetupTarget : uint8_t { File, Folder, Either };

// A sentence the gate says (a refusal, a note of what an undoing or a commit left): its key in
// the [Common] section of the run's language files, and its English words, a format.
struct TSetupGateText {
    const wchar_t *Key;
    const wchar_t *English;
};
// What a refusal before the run's first change ends with.
extern const TSetupGateText kSetupNothingChanged;
// What a run says of a file or a folder of its own that it could not remove (the rollback's, and
// a step's that cleans up after itself: the add-on installer's, the uninstaller's copy).
extern const TSetupGateText kSetupMadeFileStays;
extern const TSetupGateText kSetupMadeFolderStays;

// One registry key as it was: its values (name, type, bytes); Existed false when it was not there.
struct TSetupRegistryValue {
    std::wstring Name;
    DWORD Type = REG_NONE;
    std::vector<uint8_t> Data;
};
struct TSetupRegistryKey {
    HKEY Root = nullptr;
    REGSAM View = 0;
    std::wstring Path;
    bool Existed = false;
    std::vector<TSetupRegistryValue> Values;
};

class TSetupGate : public TObject {
public:
    // destPath gives the run's destination whenever it is asked (it may change before a run).
    explicit TSetupGate(std::function<std::wstring()> destPath = nullptr);
    ~TSetupGate() override;

    // ---- The places a run may change ----
    // A folder (with a trailing backslash), below which the run may change what it names, or a
    // single file (without one). The destination is a root always, and so is every folder
    // NewTempFolder makes. anchor is the folder each change's check below place starts from:
    // every name from there down to the path changed must be a real folder or file of it, asked
    // at that change, not once for the run. By default it is the folder that holds place; a
    // user's settings are anchored at the user's profile folder, so that a link swapped in
    // above them during the run ("AppData\Roaming" made a junction) is refused. A place that
    // does not lie below its anchor by its text is no root.
    void AddRoot(const std::wstring &place, const std::wstring &anchor = {});
    // A registry key (below root, in any view) that the run may write or delete, with what
    // lies below it.
    void AddRegistryRoot(HKEY root, const std::wstring &path);
    // Asked once, at the first check: adds the roots of whoever knows them (the product).
    void SetRootSource(std::function<void(TSetupGate &gate)> source);
    // Whether a folder is one no installation may use (a drive's root, a folder of Windows or
    // of the users): a replayed journal naming such a destination gets no root there. Given by
    // whoever knows the rule (the setup object); without one only links are refused.
    void SetProtectedFolderRule(std::function<bool(const std::wstring &folder)> isProtected);

    // ---- What the gate says ----
    // The text of key in the run's language filled with args, else english filled with them.
    using TTextSource =
        std::function<std::wstring(const wchar_t *key, const wchar_t *english, std::initializer_list<TFormatArg> args)>;
    // Given by whoever knows the run's language (the setup object), as the roots are, so that
    // the gate reads no language file itself; without one the gate speaks English.
    void SetTextSource(TTextSource source);
    // text in the run's language, filled with args.
    template <typename... Args> std::wstring Say(const TSetupGateText &text, const Args &...args) const {
        return SayWith(text, {TFormatArg(args)...});
    }
    std::wstring SayWith(const TSetupGateText &text, std::initializer_list<TFormatArg> args) const;

    // Why path may not be changed as a target of kind; empty when it may.
    std::wstring Refusal(const std::wstring &path, TSetupTarget kind);
    // Raises EInstallerRefusedError with the refusal.
    void Check(const std::wstring &path, TSetupTarget kind);
    // The same for the checks a run makes before its first change: the refusal says that
    // nothing was changed.
    void CheckBeforeAnyChange(const std::wstring &path, TSetupTarget kind);
    // The first name below folder, down to path itself, that is a link or through which the
    // system reaches another place; empty when there is none (what does not exist yet is no
    // link). folder's own name is not asked: an installation below a link of the user's is
    // still the installation there.
    static std::wstring LinkBelow(const std::wstring &folder, const std::wstring &path);
    // Why the registry key may not be changed; empty when it may.
    std::wstring RegistryRefusal(HKEY root, const std::wstring &path);

    // ---- Changes (each checks its paths first) ----
    // Creates the folder with its missing parents. False when a level cannot be made; raises
    // on a refusal.
    bool ForceFolders(const std::wstring &folder);
    // A new file for writing (no sharing). An existing file there goes first: while a journal
    // runs it is held, to come back on a rollback. Raises EFCreateError when it cannot be made
    // (also when the file there cannot be held or removed).
    TOwned<TStream> Create(const std::wstring &fileName);
    // Create, then the whole of data from its start.
    void Write(const std::wstring &fileName, TStream *data);
    // Copies source over target, with its attributes and its last write time (an existing
    // target goes as Create's does); false on failure (the last error tells why). The source is
    // opened without following links and read only where a check looked: inside the roots where
    // its check as a target lets it pass, outside them (the program's own file) where it is no
    // link itself; else nothing is copied.
    bool Copy(const std::wstring &source, const std::wstring &target);
    // Moves a file or a folder; never over an existing one. A file that goes to another
    // volume is copied (with its attributes) and then deleted as Delete does. False on failure.
    bool Move(const std::wstring &from, const std::wstring &to);
    // Deletes a file (read-only, hidden and system ones too); while a journal runs, holds it
    // instead, and false when it cannot be held (it stays). Without a journal, one in use (a
    // running program, a loaded library) is renamed into a folder of the run's own on its
    // volume and deleted from there at the next restart (counted in LeftForReboot). True when
    // it is gone from its place (or was not there); false when it stays, a link too: deleting
    // one may delete what it points to. Deleted and moved through the handle the check looked
    // at, never by its name again.
    bool Delete(const std::wstring &fileName);
    // Removes an empty folder; a link is left.
    bool RemoveFolder(const std::wstring &folder);
    // Removes folder with every file (whatever its attributes) and folder in it; a link
    // inside is left, and so is the folder that holds it, and so is a file spared says to
    // keep. True when the folder is gone.
    bool RemoveTree(const std::wstring &folder, const std::function<bool(const std::wstring &file)> &spared = nullptr);
    // Whether the file could be moved or deleted now: another program that holds it open
    // without delete sharing (a running program, a viewer) keeps it where it is.
    static bool Movable(const std::wstring &fileName);
    bool SetAttributes(const std::wstring &path, DWORD attributes);
    // How many files this process left for the next restart: in use when they were deleted,
    // or when a commit let go of them.
    static int32_t LeftForReboot();
    // Saves a shell link at link pointing at target; false when it cannot be saved.
    bool CreateShellLink(const std::wstring &link, const std::wstring &target);
    // Whether the system lets this process write into folder (one that exists): an empty
    // folder of a name nobody can guess is made in it and removed at once, so nothing of the
    // user's is touched and nothing stays; being no change, it is neither checked against the
    // roots nor recorded (it is asked before a run, of the folder that will hold the
    // destination). ERROR_SUCCESS when the folder could be made, else the system's code.
    static uint32_t ProbeWrite(const std::wstring &folder);

    // A new folder of the temporary folder under a name nobody can guess, made with
    // create-new semantics (never an existing folder or a link) and a held folder's owner and
    // DACL (the elevated run starts programs from it), with a trailing backslash; a root of the
    // gate from then on. The gate holds it open without delete sharing until RemoveFolder (or
    // RemoveTree) removes it, or the gate or the process ends: the user who owns the temporary
    // folder cannot rename it away and put one of theirs, with a program they chose, in its
    // place. Raises EOSError naming the temporary folder when none can be made. Nothing in it
    // is scheduled for the restart: the user can write there.
    std::wstring NewTempFolder();
    // Removes the folders NewTempFolder made in the temporary folder that no run holds any
    // more (their run was killed: the uninstaller's copy, once the uninstaller that waited for
    // it is gone), with what is in them; one that is not made as NewTempFolder makes one, one a
    // run still holds and the one this program runs from stay. Asked once the run's guard is
    // taken, so that no other run of the product starts from one meanwhile.
    static void RemoveTempFoldersLeft();
    // Removes the empty probe folders (ProbeWrite's, and those that ask whether a volume's
    // root takes a held folder) that a killed run left at the root of a fixed or removable
    // drive; a probe's name on anything but an empty real folder (a link, a folder with
    // something in it) stays. Asked with RemoveTempFoldersLeft.
    static void RemoveProbeFoldersLeft();
    // Copies source into the folder NewTempFolder made, under its own file name; the copy
    // is new (never over an existing file), its source read as Copy reads one. Raises EOSError
    // naming both files.
    std::wstring CopyToNewTempFolder(const std::wstring &source, const std::wstring &folder);

    // ---- Registry keys (each checked against the registry roots; a refusal raises) ----
    // The key and its values as they are now (sub-keys are not read).
    static TSetupRegistryKey ReadKey(HKEY root, REGSAM view, const std::wstring &path);
    // Replaces the key by key's values (deletes it when it did not exist); its sub-keys go.
    void WriteKey(const TSetupRegistryKey &key);
    // Deletes the key with everything below it.
    void DeleteKey(HKEY root, REGSAM view, const std::wstring &path);
    // Records the key with everything below it as it is now, before another program (a
    // registering program the run starts) changes it: a rollback puts it back.
    void HoldKey(HKEY root, REGSAM view, const std::wstring &path);

    // The gate SetupGate() gives from now on (the run's); Unset(gate) ends that, while gate is it.
    static void SetCurrent(TSetupGate *gate);
    static void Unset(TSetupGate *gate);

    // ---- The journal ----
    // Starts recording the run's changes for the destination; a journal a killed run left is
    // replayed first. Raises EInstallerInstallError when the journal cannot be made, or when
    // the destination exists and no held folder can be made at its volume's root (a share's
    // root the user may not write to): the run must then change nothing.
    void BeginRun();
    bool Journalled() const;
    // Undoes the run's changes, the last first, and ends the journal.
    void Rollback();
    // Marks the run as committed, then lets go of what the run replaced and ends the journal.
    // A mark the journal cannot take is left in the run's held folders instead, and the next
    // start finishes the commit; either way the run is never undone from then on, and what
    // went wrong is a note. Raises nothing.
    void Commit();
    // Whether a run's journal is on record (a run was killed), or the records of a volume that
    // were waiting for it now find it; Recover undoes them, or finishes their commit when the
    // run was committing. The records of a volume that is away wait for it without blocking
    // anything: the first start that finds it again, under any letter, undoes them.
    static bool HasJournal();
    void Recover();
    // What the last rollback, recovery or commit could not do, one sentence each naming the
    // path, the key or the drive: a file that is no longer the one the run made, a held file
    // whose place is taken, whose folder is no longer the run's or that is gone, a record that
    // could not be undone, a drive that is not the disk the run changed. Taken once.
    std::vector<std::wstring> TakeNotes();

    // The walk of a run: every file and folder below folder, whatever its attributes (hidden
    // and system ones too): a folder's files (in name order), then each sub-folder's entries
    // followed by the sub-folder itself; a link is given as an entry (isLink) but never
    // entered. Nothing when folder itself is a link.
    using TWalkProc = std::function<void(const std::wstring &path, bool isFolder, bool isLink)>;
    static void Walk(const std::wstring &folder, const TWalkProc &proc);

    // How many changes the gates of this process have made on the system, and the changes
    // other programs were started to make (CountChange, before each start): a run that finds
    // the count as it was at its start has changed nothing.
    static uint64_t Changes();
    static void CountChange();

    // Tests: called right after each change the gate makes on the system (a file, a folder,
    // an attribute, a registry key, a record undone), so that a test can end a run there as a
    // kill would. Returns the previous hook.
    static std::function<void()> SetAfterChange(std::function<void()> hook);

private:
    friend struct TSetupUndo;
    // A root and the folder its checks start from (with a trailing backslash).
    struct TRoot {
        std::wstring Place;
        std::wstring Anchor;
    };
    void EnsureRoots();
    // The longest root that holds path, its anchor filled in; an empty place when none does.
    TRoot FindRoot(const std::wstring &path);
    std::wstring RootOf(const std::wstring &path);
    // The final path the check of path vouches for: its root's anchor as the system resolves it
    // now, and below it path as written (short names made long), since the check refuses any
    // name there that resolves to another place. A change made through a handle is made only
    // while the handle is there, so that a link swapped in anywhere below the anchor after the
    // check leads the handle elsewhere and nothing is changed. Empty when path is in no root.
    std::wstring CheckedFinalPathOf(const std::wstring &path);
    std::wstring DestRoot();
    size_t Record(const std::vector<std::wstring> &fields);
    bool RemoveFile(const std::wstring &fileName);
    TFileHandle OpenSource(const std::wstring &source);
    bool MoveAway(const std::wstring &fileName);
    // The run's held folder on the volume of path (journalled: recorded, then made, on first
    // use), or the process's folder for files that go at the restart; empty with the last
    // error when none can be made.
    std::wstring HeldFolderFor(const std::wstring &path, bool journalled);
    std::vector<std::wstring> TrustedHeldFolders(const TSetupJournal &journal) const;
    void RecordKeyTree(HKEY root, REGSAM view, const std::wstring &path);
    // Undoes a journal's records, or finishes its commit; a volume of its that is away has its
    // records wait for it in a journal of their own.
    void RecoverJournal(TSetupJournal &journal);
    // Moves the records on the volume bound at root (not yet undone, of those given) into the
    // journal that waits for that volume, committed when the run's commit is being finished;
    // false, and nothing struck, when it cannot be written.
    bool Park(TSetupJournal &journal, const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
              const std::wstring &root, bool committed);
    void Replay(TSetupJournal &journal);
    // Refuses a run into dest, before its first change, where it would change a disk whose
    // records wait.
    void RefuseWaitingDisk(const std::wstring &dest);
    // Lets go of what the run replaced, from the held folders given (trusted ones only).
    void FinishCommit(TSetupJournal &journal, const std::vector<std::wstring> &heldFolders);
    void Note(const std::wstring &text);
    // Closes the handle NewTempFolder holds on folder (when it holds one), so that it can go.
    void LetGoOfTempFolder(const std::wstring &folder);

    std::function<std::wstring()> FDestPath;
    std::function<void(TSetupGate &)> FRootSource;
    std::function<bool(const std::wstring &)> FIsProtectedFolder;
    TTextSource FTextSource;
    bool FRootsAsked = false;
    std::vector<TRoot> FRoots;
    std::vector<std::pair<HKEY, std::wstring>> FRegistryRoots;
    // The held folders by volume root: the journalled run's, and those of files that go at
    // the restart.
    std::vector<std::pair<std::wstring, std::wstring>> FHeldFolders;
    std::vector<std::pair<std::wstring, std::wstring>> FRebootFolders;
    // The volumes the journalled run has recorded, by root.
    std::vector<std::wstring> FBoundVolumes;
    // The run's new folders of the temporary folder, each with the handle that holds it.
    std::vector<std::pair<std::wstring, TFileHandle>> FTempFolderHandles;
    TOwned<TSetupJournal> FJournal;
    // While a journal of another run is replayed: its destination (empty when no install may
    // use it) and its own folders.
    bool FReplaying = false;
    std::wstring FReplayDest;
    std::vector<std::wstring> FReplayRoots;
    size_t FHeldCount = 0;
    std::vector<std::wstring> FNotes;
    mutable TLock FLock;
    TLock FAskingRoots;
};

// The gate of the run in this process (the setup object's, made current by it), or, without
// one, a gate whose only root is the temporary folder.
TSetupGate *SetupGate();
