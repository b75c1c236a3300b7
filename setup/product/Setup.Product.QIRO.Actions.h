// Setup.Product.QIRO.Actions.h — the steps of installing and removing QIRO, as the worker
// thread runs them, and what those steps share: the factories of every action class of the
// product (the product's action list is built from them), the update tasks that the
// preparation and the uninstaller run over one deletion list, the product's profile folders
// (and which users' settings a run may change at all), the backup folder, and two folder
// helpers. The keep area of the user's replaced files and the product's shortcut places are
// units of their own (Setup.Product.QIRO.KeepArea, Setup.Product.QIRO.Shortcuts).
//
// The action classes live in files of their own concern, each defining the factories of its
// classes declared here: closing, preparing and add-ons in Setup.Product.QIRO.Actions.Prepare;
// configuration, integration, shortcuts and the shell cache in
// Setup.Product.QIRO.Actions.Install; the update tasks and the uninstaller's actions in
// Setup.Product.QIRO.Actions.Uninstall. The extraction is the engine's own (Setup.Core.Extract).
#pragma once

#include "ORB.Classes.Collections.h"
#include "Setup.Gate.h"
#include "Setup.Core.Thread.h"
#include "Setup.Core.Users.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TORBIniFile;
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

// ---- The configuration file ------------------------------------------------------------

// Rewrites DestPath + "QIRO.ini" as change leaves it: read as it is (unless it is missing or
// the gate refuses it), changed in memory, and written through the gate in the encoding it had,
// never through a link. Raises EInstallerInstallError "Cannot write "<file>"" when it cannot be
// written.
void QIROChangeConfig(const std::function<void(TORBIniFile *)> &change);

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

// The users whose application-data folder is written inside their own profile folder
// (TSetupUsers::PlaceOf), each with both: the places of the gate's settings roots, each
// anchored at the profile folder, so that the gate asks for links from there at each change.
// Any other user's folder was set by that user to a place an administrator's run must not
// change on their word: a network share the run would reach with its own rights, or another
// folder.
void QIROPopulateSettingsPlaces(const TSetupUsers::TUserProfileProc &proc);
// The users whose settings of the product a run may change, each with its application-data
// folder: those of QIROPopulateSettingsPlaces whose settings folders the run's gate lets it
// change as the folders stand now (no link on the way from the profile folder).
void QIROPopulateSettingsUsers(const TSetupUsers::TUserProc &proc);
// For each other user whose profile folder for versionId exists: a notice of the run
// (TSetup::AddNotice) that Setup left that user's settings there, why, and then consequence.
void QIRONoticeSettingsLeft(int32_t versionId, const std::wstring &consequence);

// DestPath + "!Backup\": where the backup archives are kept.
std::wstring GetSetupBackupFolder();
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
