// Setup.Product.QIRO.Actions.h — the steps of installing and removing QIRO, as the worker
// thread runs them, and what those steps share: the factories of every action class of the
// product (the product's action list is built from them), the update tasks that the
// preparation and the uninstaller run over one deletion list, the product's profile folders
// and backup folder, and two folder helpers.
//
// The action classes live in files of their own concern, each defining the factories of its
// classes declared here: closing, preparing and add-ons in Setup.Product.QIRO.Actions.Prepare;
// configuration, integration, shortcuts and the shell cache in
// Setup.Product.QIRO.Actions.Install; the update tasks and the uninstaller's actions in
// Setup.Product.QIRO.Actions.Uninstall. The extraction is the engine's own (Setup.Core.Extract).
#pragma once

#include "ORB.Classes.Collections.h"
#include "Setup.Core.Gate.h"
#include "Setup.Core.Thread.h"

#include <cstdint>
#include <string>
#include <vector>

class TORBStringList;

// ---- The product's actions -------------------------------------------------------------

// Before extraction.
class TSetupActionCloseApplications; // closes the running player
class TSetupActionPrepare;           // profiles, backup archive, obsolete files, configuration migration
class TSetupActionAddonsInstall;     // starts the optional add-on installer
// Extraction and after it.
class TSetupActionExtract;          // writes the product's files and registers the uninstaller
class TSetupActionConfig;           // writes the product's configuration file
class TSetupActionIntegrate;        // file associations and shell integration through the product's helper
class TSetupActionShortcuts;        // the script's shortcuts
class TSetupActionUpdateShellCache; // tells the shell that associations changed
// The uninstaller.
class TSetupActionUninstallIntegration; // removes the product's registrations
class TSetupActionUninstallFiles;       // removes the installed files and folders

// The action class of each (a TSetupActionClass): a new action of that kind.
TOwned<TSetupAction> NewSetupActionCloseApplications();
TOwned<TSetupAction> NewSetupActionPrepare();
TOwned<TSetupAction> NewSetupActionAddonsInstall();
TOwned<TSetupAction> NewSetupActionExtract();
TOwned<TSetupAction> NewSetupActionConfig();
TOwned<TSetupAction> NewSetupActionIntegrate();
TOwned<TSetupAction> NewSetupActionShortcuts();
TOwned<TSetupAction> NewSetupActionUpdateShellCache();
TOwned<TSetupAction> NewSetupActionUninstallIntegration();
TOwned<TSetupAction> NewSetupActionUninstallFiles();

// ---- Update tasks ----------------------------------------------------------------------

// One piece of work of the preparation or the uninstaller. deleteList holds the full paths
// that are deleted after all tasks have run; a task may add to it or take from it.
class TSetupUpdateTask : public TSetupPersistent {
public:
    virtual void Execute(TORBStringList *deleteList) = 0;
};

// Owns its tasks.
using TSetupUpdateTaskList = TORBObjectList<TSetupUpdateTask>;

// Tasks that remove what an older installation registered with Windows; the preparation
// runs them before installing over such an installation.
class TSetupUpdateTaskRemoveShellMenu;     // unregisters and deletes the shell-menu libraries
class TSetupUpdateTaskRemoveUninstallInfo; // removes uninstall entries that point into the destination
class TSetupUpdateTaskRemoveShortcuts;     // removes the desktop and start-menu shortcuts

TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShellMenu();
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveUninstallInfo();
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShortcuts();

// ---- Folders ---------------------------------------------------------------------------

// Versions before this id keep their profile in a folder of the old product name.
constexpr int32_t kQIROProfileRenamedIn = 4000;

class TSetupProfileHelper {
public:
    TSetupProfileHelper() = delete;

    // The product's profile folder for a version, with a trailing backslash: for an empty
    // appDataFolder (a portable installation) DestPath + "Profile\"; otherwise
    // appDataFolder (a delimiter added when it lacks one) + "QIRO3" for a version id below
    // 4000, else + the product name.
    static std::wstring GetProfilePath(const std::wstring &appDataFolder, int32_t versionId);
};

// DestPath + "!Backup\": where the backup archives are kept.
std::wstring GetSetupBackupFolder();
// The backup folder + "Replaced\": the user's own files that an install replaced, each under
// its path in the destination, until they are put back.
std::wstring GetSetupKeptFolder();
// Moves fileName (in the destination) into a place of its own in the kept folder (its path in
// the destination as the disk spells it, or, when a file of that name is kept already, that
// name with ".2", ".3", ... added) through the gate, and records where it came from, spelled
// as on the disk, in the kept folder's "Origins.txt" (or, where a file of the user's has that
// name, in the first of "Origins.txt.2", ".3", ... that is free: a file no run wrote is never
// written over). Raises the gate's refusal or EOSError naming both.
void QIROKeepFile(const std::wstring &fileName);
// The same for a file of the user's in one of the product's shortcut places (a QIRO.lnk of
// the user's on a desktop that the install's shortcut replaces): kept under its file name,
// recorded with its full path, to go back there once the product's shortcut is gone.
void QIROKeepShortcutPlace(const std::wstring &place);
// Puts back exactly what the kept folder's records name, each where it came from, when that
// place is free: hidden, system and read-only files too; never through a link, never over
// what stands there now. A kept folder without records (an older version's) is put back by
// its paths, but for a file under the records' names, which is the user's. Removes the kept
// folder's folders that end up empty. Returns, for each file that
// could not go back, "<place>" waits in "<kept name>"; empty when all are back. A file whose
// place is in later stays kept, unreported, for a put-back after those places are emptied
// (deferred, when given, is set then).
std::vector<std::wstring> QIROPutBackKeptFiles(const std::vector<std::wstring> &later = {}, bool *deferred = nullptr);
// Asked before an uninstall changes anything: the lines QIROPutBackKeptFiles would give for the
// files that cannot go back now (the kept file held by another program, its place taken or
// reached through a link), where the places in freed count as free (the uninstall removes
// those files first). Empty when every kept file can go back.
std::vector<std::wstring> QIROKeptFilesThatCannotGoBack(const std::vector<std::wstring> &freed);

class TSetupHelper {
public:
    TSetupHelper() = delete;

    // Copies every file of source, recursively, into target, overwriting; nothing when the
    // two name the same folder (ignoring case). With deleteSource the source folder goes
    // afterwards. Raises EInstallerInstallError "Cannot copy "<source>" to "<target>"" when
    // a file cannot be copied.
    static void CopyDirectory(const std::wstring &source, const std::wstring &target, bool deleteSource);
    // Removes every entry of list that starts with prefix (ignoring case).
    static void RemoveUnder(TORBStringList *list, const std::wstring &prefix);
};
