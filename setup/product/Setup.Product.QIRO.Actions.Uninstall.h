// Setup.Product.QIRO.Actions.Uninstall.h — removing QIRO: the update tasks that undo what
// an installation registered with Windows (shell menu, shortcuts, file associations, the
// uninstall entry), which the preparation of an install also runs over an older
// installation, and the uninstaller's two steps, which run those tasks and then delete the
// installed files and folders.
//
// The uninstaller deletes only inside the installation folder (apart from the users'
// profile folders when the user chose to remove their content), and never removes a tree
// that holds the system's or a user's own folders.
#pragma once

#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Product.QIRO.Shortcuts.h"

#include "ORB.Classes.StringList.h"
#include "Setup.Core.Thread.h"

#include <string>
#include <vector>

class TORBIniFile;

// ---- Update tasks (deleteList is not used by these) ------------------------------------

// For DestPath + "System\qiro_menu32.dll" and "System\qiro_menu64.dll" that exist: calls
// the library's DllUnregisterServer, then deletes it (at reboot when it is in use).
class TSetupUpdateTaskRemoveShellMenu : public TSetupUpdateTask {
public:
    void Execute(TORBStringList *deleteList) override;
};

// Deletes the "QIRO" shortcuts (and the "QIRO3" ones of an installed version below 4.00):
// "<name>.lnk" on the user's and the common desktop, and the script's shortcuts in the
// folders "<name>\" of the user's start menu, the common programs and the common start menu
// (QIROShortcutFiles, Setup.Product.QIRO.Shortcuts.h), each only when it is the product's
// (QIROIsProductShortcut), and such a folder once it is empty.
// They may be another installation's: an install's journal holds them until its run is
// done, and a failed or stopped run puts them back.
class TSetupUpdateTaskRemoveShortcuts : public TSetupUpdateTask {
public:
    void Execute(TORBStringList *deleteList) override;
};

// Runs DestPath + "Zentrix.exe /REG=U" (shown, waited for) to undo the associations and
// the shell integration. The uninstall entry is removed by TSetupActionUninstallFiles once
// the files are gone.
class TSetupUpdateTaskRemoveFromRegistry : public TSetupUpdateTask {
public:
    void Execute(TORBStringList *deleteList) override;
};

// Deletes the uninstall entries "QIRO3" and "QIRO" that point into DestPath.
class TSetupUpdateTaskRemoveUninstallInfo : public TSetupUpdateTask {
public:
    void Execute(TORBStringList *deleteList) override;
};

TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveFromRegistry();

// ---- Uninstall actions -----------------------------------------------------------------

// Runs its tasks in order: RemoveShellMenu, RemoveShortcuts, RemoveFromRegistry; before the
// first, marks the installation's "QIRO.ini" ([System] RemovalBegun), so that Setup run over
// an installation the uninstall left part way makes its shortcuts and integration again.
class TSetupActionUninstallIntegration : public TSetupAction {
public:
    TSetupActionUninstallIntegration();

    TSetupUpdateTaskList &Tasks() { return FTasks; }

protected:
    void DoExecute() override;

private:
    TSetupUpdateTaskList FTasks;
};

// One folder the uninstaller removes: a marked folder goes with everything in it, any
// other only when it is empty.
struct TSetupUninstallFolder {
    std::wstring Path; // with a trailing backslash
    bool Marked = false;
    bool operator==(const TSetupUninstallFolder &) const = default;
};

// The files of the installation in destPath that script (its "Uninstall.ini") lists, as
// SetupUninstallListFiles gives them, then its configuration file "QIRO.ini": what the
// uninstaller removes and an update backs up and replaces.
std::vector<std::wstring> QIROInstalledFiles(TORBIniFile *script, const std::wstring &destPath);

// Whether the installation's folder held files before its first install, as script (its
// "Uninstall.ini", or the options it is written from) records it in [Folder] "HeldFiles":
// then removing "the settings and the user content" leaves the folder's other files alone.
// The record is written only where the folder did hold files.
bool QIROFolderHeldFiles(TORBIniFile *script);
void QIRORecordFolderHeldFiles(TORBIniFile *options);

// Deletes the files the install listed in "Uninstall.ini" (with the ".bak" copies it made of
// files in use) and the configuration file, puts the user's files that the install replaced
// back in place (QIROPutBackKeptFiles), then removes the folders: those of the listed files
// when empty, the backup folder and the user content when the options ask for it. Data that
// names another folder than DestPath is refused before anything is removed or unregistered,
// by this action and by TSetupActionUninstallIntegration alike: a copy, while that folder holds
// an uninstaller of its own (SetupHoldsItsUninstaller; naming it), and, when it does not (an
// installation moved by hand), with the way out: the folder moved back to where it was
// installed (once whatever has that name now is given another), and its uninstaller run there.
class TSetupActionUninstallFiles : public TSetupAction {
public:
    // The files to delete, full paths, each once (ignoring case): the listed paths that lie
    // inside DestPath (relative ones joined to it, absolute ones as they are, ".." resolved;
    // any other entry is skipped), then DestPath + "QIRO.ini".
    static std::vector<std::wstring> BuildFileList();
    // The folders, in the order they are removed: the folders below DestPath that hold listed
    // files and their parents below it, each after its own sub-folders (none when DestPath is
    // a protected folder; a link is never among them); with [Common] RemoveBackups (default:
    // sfAuto) "!Backup\" marked; with [Common] RemoveContent DestPath (with RemoveBackups,
    // when the folder held no files before the install and the data is the folder's own,
    // SetupUninstallListIsFoldersOwn) or else its "Profile\" (unless a
    // per-user installation went into a folder that held files: that one is the user's)
    // marked, then for a per-user installation every user's profile folder of this version,
    // marked. Protected folders are never marked.
    static std::vector<TSetupUninstallFolder> BuildFolderList();

protected:
    // Deletes the listed files but the uninstaller's two (one that stays raises
    // EInstallerInstallError "Cannot remove "<file>"", and the uninstaller, its data and the
    // entry stay for another run; so does "Uninstall.dat" held by another program so that it
    // cannot go), puts the user's replaced files back (QIROPutBackKeptFiles:
    // when one cannot go back, raises EInstallerInstallError naming each and where it waits,
    // and the uninstaller, its data and the entry stay), removes the product's uninstall entry
    // of DestPath, deletes "Uninstall.exe", then "Uninstall.dat" (each raising as above when it
    // stays), puts back the user's files that stood in their places, then removes the folders.
    // A run killed on the way leaves either a working uninstaller or no entry.
    void DoExecute() override;

private:
    static void UnregisterThisInstallation();
};
