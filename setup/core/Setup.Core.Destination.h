// Setup.Core.Destination.h — where the installer may write and the uninstaller may remove:
// folders that belong to Windows, to the users or to the installer itself are never an
// installation's folder.
#pragma once

#include <string>

// Starts with a drive ("C:\") or is a UNC name.
bool SetupIsAbsolutePath(const std::wstring &path);

// A folder that is never an installation's own, so that nothing in it is removed as a tree
// and nothing is installed into it: anything that is not an absolute path, a drive or share
// root, the Windows folder or anything inside it, a Program Files folder, the folder of the users' profiles or a user's
// profile, a known shell folder (desktop, documents, application data, start menu, temporary
// folder ...), or any folder that holds one of them; also a folder whose link or junction
// leads to such a folder, a device path ("\\.\...") and anything reached through a share
// Windows makes by itself ("\\server\C$", "ADMIN$").
bool SetupIsProtectedFolder(const std::wstring &folder);
// "C:" of a drive path, "\\server\share" of a share's.
std::wstring SetupDriveName(const std::wstring &path);

// The folder as the system reads it: "\\?\C:\X" becomes "C:\X" and "\\?\UNC\server\share"
// becomes "\\server\share", and a full path with a short (8.3) name is made full and long
// ("C:\PROGRA~2\QIRO" becomes "C:\Program Files (x86)\QIRO"; the part that does not exist
// stays as written); anything else stays as it is.
std::wstring SetupNormalizeDestination(const std::wstring &path);

// Raises EInstallerInstallError when destPath cannot be an installation's folder, before
// anything is written, each with the folder as given, in the loaded language (Common/D1..D13;
// English when the language lacks the key or none is loaded):
//   "Cannot install into "<folder>": a device path is no folder."           ("\\.\...")
//   "Cannot install into "<folder>": this is not a full path; start it with a drive (C:\) or a
//    server's share (\\server\share)."                                  ("QIRO", "C:QIRO")
//   "Cannot install into "<folder>": a folder name cannot hold the character "<c>"."  (< > | " ? *)
//   "Cannot install into "<folder>": "<share>" is a share of a whole drive or of Windows; name
//    the folder by its drive or by a share made for it."                  (\\server\C$, ADMIN$)
//   "Cannot install into "<folder>": the path names a drive twice."         (C:\A\C:\B)
//   "Cannot install into "<folder>": the path is longer than 248 characters."
//   "Cannot install into "<folder>": a folder name cannot end in a dot or a blank."
//   "Cannot install into "<folder>": "<name>" is the name of a device."     (CON, NUL, COM1, LPT1 ...)
//   "Cannot install into "<folder>": the drive "<X:>" cannot be reached by Setup; if it is a
//    network drive, connect it for all users or name its share (\\server\share)."   (D12: a
//    drive that is missing, or mapped only in the session of a user the run is not)
//   "Cannot install into "<folder>": the drive "<X:>" cannot be written to."   (a read-only
//    volume, a disc drive, a drive without its medium; D13)
//   "Cannot install into "<folder>": it lies inside the Windows folder, which is kept for the
//    files of Windows itself."                                         (C:\Windows\QIRO; D10)
//   "Cannot install into "<folder>": it lies in the users' folder, where every folder is the
//    profile of a user."                                                (C:\Users\QIRO; D11)
//   "Cannot install into "<folder>": choose a folder of its own for the program."
// The last three for a protected folder (SetupIsProtectedFolder; also where a link or junction
// leads to one), the last also for the folder the running installer lies in (or one that holds
// it) under any of its names: installing there would replace or remove what is not ours.
// "\\?\" before a path is read as the system reads it.
void SetupCheckInstallDestination(const std::wstring &destPath);
// The same, with the installer's folder given (the running program's folder above).
void SetupCheckInstallDestination(const std::wstring &destPath, const std::wstring &installerFolder);
