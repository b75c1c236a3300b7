// Setup.Core.Destination.h — where the installer may write and the uninstaller may remove:
// folders that belong to Windows, to the users or to the installer itself are never an
// installation's folder.
#pragma once

#include <string>

// Starts with a drive ("C:\") or is a UNC name.
bool SetupIsAbsolutePath(const std::wstring &path);

// A folder that is never an installation's own, so that nothing in it is removed as a tree
// and nothing is installed into it: anything that is not an absolute path, a drive or share
// root, the Windows or a Program Files folder, the folder of the users' profiles or a user's
// profile, a known shell folder (desktop, documents, application data, start menu, temporary
// folder ...), or any folder that holds one of them.
bool SetupIsProtectedFolder(const std::wstring &folder);

// Raises EInstallerInstallError "Cannot install into "<folder>": choose a folder of its own
// for the program" when destPath is a protected folder, or the folder the running installer
// lies in (or one that holds it): installing there would replace or remove what is not ours.
void SetupCheckInstallDestination(const std::wstring &destPath);
