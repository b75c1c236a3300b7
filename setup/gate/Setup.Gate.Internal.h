// Setup.Gate.Internal.h — what the gate's files share: the kinds of records the
// journal holds, the test's hook after each change, and how a path or an open file is seen.
#pragma once

#include "Setup.Gate.h"

#include "Handles.h"

#include <string>
#include <vector>
#include <windows.h>

namespace GateDetail {
// The prefix of the run's own new folders: of the temporary folder, and its held folders.
inline constexpr wchar_t kTempPrefix[] = L"QIRO Setup ";
// The prefix of the empty folders that tell whether a folder may be written into, or whether a
// volume's root takes a held folder: made and removed at once, and left only by a kill.
inline constexpr wchar_t kProbePrefix[] = L"~QIRO write test ";
// Record kinds: what was made (and goes on a rollback), what was held or moved (and comes
// back), a folder removed (made again), a file's attributes and registry keys as they were.
// A held folder is recorded before it is made, and each held file with its full held name.
inline constexpr wchar_t kMadeFolder[] = L"folder";
inline constexpr wchar_t kMadeTempFolder[] = L"tempfolder";
inline constexpr wchar_t kHeldFolder[] = L"heldfolder";
inline constexpr wchar_t kMadeFile[] = L"file";
inline constexpr wchar_t kHeld[] = L"held";
inline constexpr wchar_t kMoved[] = L"moved";
inline constexpr wchar_t kRemovedFolder[] = L"removedfolder";
inline constexpr wchar_t kAttributesWere[] = L"attributes";
inline constexpr wchar_t kKeyTreeWas[] = L"keytree";
inline constexpr wchar_t kKeyWas[] = L"key";
// The volume the records of paths below root were made on: {kVolume, root, the volume's GUID
// path (empty where the system names none), its serial (VolumeIdentityAt)}, recorded before
// the first record of a path there. A record is undone only on that volume.
inline constexpr wchar_t kVolume[] = L"volume";

// Calls the test's hook (TSetupGate::SetAfterChange), if any.
void AfterChange();
// Counts one more file left for the next restart (TSetupGate::LeftForReboot).
void CountLeftForReboot();

// ---- Paths and files (Setup.Gate.Internal.cpp) ----
std::wstring Long(const std::wstring &path);
DWORD AttributesOf(const std::wstring &path);
bool Exists(const std::wstring &path);
// A folder that is no link.
bool IsRealFolder(const std::wstring &path);
// A path with a trailing backslash.
bool IsFolderPath(const std::wstring &path);
// Whether folder is where a volume is mounted (its root), which the system shows as a link.
bool IsVolumeMountPoint(const std::wstring &folder);
// The first name from the drive's root down to folder (which may not exist yet) that is a
// link, or through which the system reaches another place; empty when there is none.
std::wstring LinkOnPath(const std::wstring &folder);
// A file opened without following its own name if that is a link, to be checked and then
// changed through the handle (the folders above it are followed: see IsAt).
TFileHandle OpenUnfollowed(const std::wstring &path, DWORD access);
// The final path the gate's check vouches for when it lets path below root pass: the final
// path of the folder that holds root (wherever links above it lead) and, below it, path as
// written, since the check refuses any name there that resolves to another place. Empty
// when path is not below that folder or the system cannot tell.
std::wstring CheckedFinalPath(const std::wstring &path, const std::wstring &root);
// The same from the folder the check started from (top): top's final path, then path below it
// with its short names made long.
std::wstring CheckedFinalPathBelow(const std::wstring &path, const std::wstring &top);
// Whether the open file's final path is checkedFinal: a link swapped in on the path after
// the check, at any name, has led the open elsewhere when it is not.
bool IsAt(HANDLE file, const std::wstring &checkedFinal);
// Renames the open file to path (never over an existing file): the file the handle holds,
// wherever its name leads by now.
bool RenameByHandle(HANDLE file, const std::wstring &path);
// Deletes the file the handle holds (a read-only one too), only while IsAt(checkedFinal);
// else false with ERROR_CANT_RESOLVE_FILENAME.
bool DeleteByHandle(HANDLE file, const std::wstring &checkedFinal);
// What identifies a file the run made, read through the handle it was made with: its volume
// and its file id, which the file keeps while it lives whatever is written to it or when.
std::vector<std::wstring> IdentityOf(HANDLE file);
// ...and, once it is written, its size too: a file given the id of a deleted one again (a
// file system without lasting ids) is not taken for it unless it is as long. No time is in
// it: NTFS settles a file's last write time only when its last handle closes.
std::vector<std::wstring> StampOf(HANDLE file);
// The first field of IdentityOf's and StampOf's, which an older run's records lack.
inline constexpr wchar_t kFileIdForm[] = L"id";
// Whether the open file is the one a made-file record identifies (its fields after the
// path: IdentityOf's or StampOf's, or an older run's volume serial, file index, size and
// last write time, whose time is passed over).
bool IsRecordedFile(HANDLE file, const std::vector<std::wstring> &recorded);

// ---- Volumes (Setup.Gate.Volumes.cpp) ----
// Whether path is root or lies below it, by its text.
bool PathIsBelow(const std::wstring &path, const std::wstring &root);
// The paths a record changes (none for a registry key's or a volume's).
std::vector<std::wstring> PathsOfRecord(const std::vector<std::wstring> &record);
// What tells the volume now at root ("D:\\", or the folder a volume is mounted at) from any
// other: its GUID path (empty where the system names none) and its serial as a made file's
// identity gives it; empty when no volume is there.
std::vector<std::wstring> VolumeIdentityAt(const std::wstring &root);
// What a journal's records say of the volumes they lie on now. Each path is bound to the
// volume record of the longest root above it; a path of an older run's record, which no volume
// record binds, to what its journal shows of the volume at its root now (a made file's
// identity, a held folder of the run's there).
struct TVolumeCheck {
    // The roots whose volume is not there or is another: nothing may be undone or let go of.
    std::vector<std::wstring> Away;
    // The roots of an older run's records that nothing in its journal ties to the volume there.
    std::vector<std::wstring> Unproven;
    bool IsUnproven(const std::wstring &path) const;
};
TVolumeCheck CheckVolumes(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records);
// The root of the volume record that binds path (the longest above it), or empty.
std::wstring BoundRootOf(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                         const std::wstring &path);
// Whether the record lies on the volume bound at root: the volume record itself, or a record
// with a path bound there.
bool RecordIsOn(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                const std::vector<std::wstring> &record, const std::wstring &root);
// The identity the volume record of root holds (VolumeIdentityAt's form); empty when none does.
std::vector<std::wstring> RecordedIdentityOf(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                                             const std::wstring &root);
// Whether the volume at root now is the one identity names.
bool IsVolumeAt(const std::vector<std::wstring> &identity, const std::wstring &root);
// Where the volume identity names is mounted now, holding each of names (paths below its root:
// what the run made there, which tells the disk where a system reads a drive's serial once per
// session, as Wine does): at root, else at a mount place of its GUID path, or at a drive letter
// that shows its serial; empty when it is away.
std::wstring FindVolume(const std::vector<std::wstring> &identity, const std::wstring &root,
                        const std::vector<std::wstring> &names);
// The drive a message names for root: "D:" for "D:\\", the folder for a mount point.
std::wstring DriveName(const std::wstring &root);
// Whether folder, a real folder that the system resolves to final (a drive's root, "E:"), is
// that volume's root mounted there: compared by volume (the GUID path where the system names
// one at both places, the serial) and by the root folder's own id, never by how the two are
// spelled. Windows names what lies in a volume mounted in a folder by the volume's letter when
// it has one; Wine names a disk bound at a folder by the drive whose root it is.
bool IsVolumeRootAt(const std::wstring &folder, const std::wstring &final);

// ---- Held folders (Setup.Gate.Held.cpp) ----
// The root of the volume path lies on ("C:\\", or the folder a volume is mounted at).
std::wstring VolumeRootOf(const std::wstring &path);
// A new name for a held folder at that root: "QIRO Setup {GUID}\\".
std::wstring NewHeldFolderName(const std::wstring &volumeRoot);
// A new name for a probe folder in folder ("~QIRO write test {GUID}\"), which the next start
// knows as one to remove (TSetupGate::RemoveProbeFoldersLeft).
std::wstring NewProbeFolderName(const std::wstring &folder);
// Makes the folder new (never an existing one), hidden, owned by the administrators, with a
// DACL of its own that lets only the administrators and the system in; false with the last
// error when it cannot be made so.
bool MakeHeldFolder(const std::wstring &folder);
// Whether a held folder can be made at the volume's root now: one is made and removed at once
// (no change of the run's). ERROR_SUCCESS, or the system's reason.
DWORD ProbeHeldFolder(const std::wstring &volumeRoot);
// Makes the folder new (never an existing one) with a held folder's owner and DACL, anywhere
// (the run's new folders of the temporary folder), and gives a handle on it without delete
// sharing: while it is held, the folder cannot be renamed away or removed. No handle, with the
// last error and nothing left, when the volume keeps owners and DACLs and the folder did not
// get them (one the user swapped in between has the user's).
TFileHandle MakeAdministratorsFolder(const std::wstring &folder);
// Whether folder is still a held folder as MakeHeldFolder made it: right below its volume's
// root under a held folder's name, a real folder with no link on its path, owned by the
// administrators, its DACL its own (nothing inherited) letting only them and the system in;
// on a volume that keeps no owner or DACL at all, by its place and shape alone. Whoever
// replays and whatever their temporary folder, nothing else is trusted.
bool IsTrustedHeldFolder(const std::wstring &folder);
// How far a held folder is trusted: not at all; by its place and shape only, on a volume that
// keeps no owner or DACL (where anybody may write, so what lies in it decides nothing beyond
// its own files); or with its owner and DACL verified.
enum class THeldFolderTrust : uint8_t { None, Shape, Verified };
THeldFolderTrust HeldFolderTrust(const std::wstring &folder);
// Whether folder, in the temporary folder, is one NewTempFolder made: a real folder of a held
// folder's name, no link on its path, with a held folder's owner and DACL (on a volume that
// keeps none, by its name and shape alone).
bool IsTempFolderOfARun(const std::wstring &folder);
// Removes found, an entry of the volume root root (with a trailing backslash), when it is a
// probe folder a killed run left: a real folder (no link) of a probe's name, empty. Whatever
// else stands there stays. True when it was removed.
bool RemoveProbeFolderLeft(const std::wstring &root, const WIN32_FIND_DATAW &found);
// Whether a folder's security descriptor is a held folder's as MakeHeldFolder gives it: owned
// by the administrators, a protected DACL that is not empty and whose every entry is its own
// (not inherited) and allows only the administrators or the system.
bool IsHeldFolderSecurity(PSECURITY_DESCRIPTOR descriptor);
// The name of the file a commit that could not be marked in the journal leaves in its held
// folders instead: a replay that finds it finishes the commit.
inline constexpr wchar_t kCommittedMark[] = L"Committed";
// Whether a mark in the held folder, trusted so far, may decide a killed run's commit: only
// where this computer's administrators alone write, a folder whose owner and DACL are verified
// on the volume Windows runs from. Any administrator of any computer writes a removable disk's
// folder as well (the administrators' SID is the same everywhere), and a mark from there would
// let go of the files the run held on every other volume.
bool MarkDecidesCommit(const std::wstring &folder, THeldFolderTrust trust);

// ---- Registry keys and their records (Setup.Gate.Registry.cpp) ----
// A root key's short name in a record or a message ("HKLM"), and back; empty or null when unknown.
std::wstring RootName(HKEY root);
HKEY RootNamed(const std::wstring &name);
// The key a key record holds.
TSetupRegistryKey KeyOfRecord(const std::vector<std::wstring> &fields);
// Deletes the key with everything below it; false when it is still there.
bool DeleteKeyAt(HKEY root, REGSAM view, const std::wstring &path);
// Makes the key (when missing) and sets its values; other values of it stay. False when the
// key or one of its values could not be written.
bool SetKeyValues(const TSetupRegistryKey &key);
} // namespace GateDetail
