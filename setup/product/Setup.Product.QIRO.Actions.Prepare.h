// Setup.Product.QIRO.Actions.Prepare.h — the product's first install steps: closing the
// running player, preparing the destination (the users' profiles, the backup archive of the
// previous installation, removing what the new version no longer needs, migrating the
// configuration of older versions) and starting the optional add-on installer.
#pragma once

#include "Setup.Product.QIRO.Actions.h"

#include "ORB.Classes.Collections.h"
#include "Setup.Core.Thread.h"

#include <cstdint>
#include <windows.h>
#include <string>
#include <vector>

class TORBIniFile;
class TORBStringList;
class TSetupBackupAhead;

// ---- Profiles and the backup's file list -----------------------------------------------

// One user's profile folders: Path for the version being installed, OldPath for the
// installed one (they may be the same folder).
class TSetupProfileInfo : public TObject {
public:
    std::wstring Name; // the user's name; "SingleUser" for a portable installation
    std::wstring Path;
    std::wstring OldPath;
};

class TSetupProfileInfoList : public TORBObjectList<TSetupProfileInfo> {
public:
    // Adds the profiles whose OldPath exists: with sfPortable the one "SingleUser" profile in
    // the destination, otherwise one per user of the machine. A folder that two users'
    // entries name (the current user is also in the machine's profile list) is added once.
    void Populate();
};

class TSetupFileListItem : public TObject {
public:
    std::wstring ArchiveName; // the name inside the backup archive
    std::wstring FileName;    // the full path on disk
};

class TSetupFileList : public TORBObjectList<TSetupFileListItem> {
public:
    using TORBObjectList<TSetupFileListItem>::Add;
    void Add(const std::wstring &fileName, const std::wstring &archiveName);
    // Adds every file under folder (with a trailing backslash), recursively, except those
    // under excludePrefix, named archivePrefix + the path relative to folder.
    void AddFolder(const std::wstring &folder, const std::wstring &excludePrefix, const std::wstring &archivePrefix);
    // Removes every item whose file name (without folder) is name, ignoring case.
    void Exclude(const std::wstring &name);
};

// The backup error's text: "An error occurs while backuping the "<file>" file (<size>)",
// CR LF, the reason (the caught exception's message), then CR LF and the system's text for
// lastError, unless lastError is 0 (then the reason is the last line).
std::wstring SetupBackupErrorText(const std::wstring &fileName, int64_t size, const std::wstring &reason,
                                  DWORD lastError);

// The bytes of the files the backup archive of an install into the destination takes, as the
// preparation will choose them (the installation's files and configuration, its users'
// settings, the user's files about to be replaced), whole: the archive is counted as if
// nothing compressed.
int64_t QIROBackupSize();

// ---- Actions ---------------------------------------------------------------------------

// Asks every top-level window of the product's programs to close and waits until none is
// left: round after round, each window of the seven classes gets WM_CLOSE, then the action
// pauses. A window that does not answer within CloseTimeout is passed over, and after
// MaxRounds rounds the action gives up and lets the install go on (files still in use are
// handled when they are written), so one hung program cannot stop the installer. The
// product package is unpacked on the task pool meanwhile; the action ends once it is, and
// raises what unpacking raised. An install's last pause, the one after a round that found
// no window, also writes the backup archive ahead on the task pool (TSetupBackupAhead): the
// preparation that follows takes it when it would write the very same archive.
class TSetupActionCloseApplications : public TSetupAction {
public:
    TSetupActionCloseApplications();
    // Waits for a backup still being written; removes it unless the preparation took it.
    ~TSetupActionCloseApplications() override;

    // Waits for the backup written ahead; the name it takes once complete, empty when none
    // was written.
    std::wstring BackupAheadName();
    // A backup still being written ahead stops and goes; a complete one stays for the
    // preparation's or the destructor's choice.
    void EndWork() override;

    uint32_t Pause = 2000;        // ms after every round
    uint32_t CloseTimeout = 5000; // ms one window may take to handle WM_CLOSE
    int32_t MaxRounds = 15;

protected:
    void DoExecute() override;

private:
    void CloseAndWait();
    void StartBackupAhead();

    TOwned<TSetupBackupAhead> FBackupAhead;
};

// Prepares the destination for the new files. In order: profiles; update tasks; the backup
// archive of the previous installation in the backup folder (unless sfNoBackup): only where
// the destination holds an installation (its configuration or its uninstall data), and then
// only its profiles and the files its uninstall list names (with its configuration):
// whatever else the folder holds is the user's and stays, but a file of the user's that has
// the name of a file about to be written (one the installation's list does not name) is
// archived too, backup or not, so that nothing of the user's is replaced without a copy; the
// archive is written under a temporary name (".part" added) and takes its own once complete
// (a part left by a failure is removed); those files of the user's (known from a sound list,
// or where no installation of ours is there) are then moved into the kept folder
// (GetSetupKeptFolder), to be put back by the uninstaller or a failed fresh install
// (one that cannot be moved raises EOSError before anything is replaced);
// the deletion list: the archived files except what an update keeps, the
// old archives beyond the newest three, incomplete archives a killed run left, obsolete files of older versions (those
// in the destination only where it holds an installation) and the targets about to be written; the tasks; then every
// listed file is deleted (or moved away and deleted at reboot when in use) and the folders that become empty are
// removed. Nothing behind a link below the destination is listed or deleted, and a linked backup folder is not
// rotated. Raises EInstallerBackupError when the files to archive reach 2 GiB or one of them cannot be archived;
// nothing is deleted then. Raises what a task raises.
class TSetupActionPrepare : public TSetupAction {
public:
    TSetupActionPrepare() = default;

    // The destination, the kind of install and the backup choice.
    void BuildSummary(TSetupSummaryBuilder *builder) override;

    TSetupProfileInfoList &Profiles() { return FProfiles; }
    TSetupUpdateTaskList &Tasks() { return FTasks; }
    int32_t Done() const { return FDone; }
    int32_t Total() const { return FTotal; }

protected:
    void DoExecute() override;

private:
    void AddTasks();
    void CheckTargets(const TSetupFileList &files, const std::vector<std::wstring> &usersFiles,
                      const std::vector<std::wstring> &installedFiles);
    void WriteArchive(TSetupFileList &files);
    bool TakeBackupAhead(TSetupFileList &files);
    void KeepWhatAnUpdateKeeps(TORBStringList *deleteList);
    void AddOldArchives(TORBStringList *deleteList);
    void AddObsoleteFiles(TORBStringList *deleteList, bool hasInstallation);
    void AddComponentTargets(TORBStringList *deleteList);
    void KeepUsersFiles(const std::vector<std::wstring> &usersFiles);
    void RunTasks(TORBStringList *deleteList);
    void DeleteAll(TORBStringList *deleteList);
    void StepDone();

    TSetupProfileInfoList FProfiles;
    int32_t FDone = 0;
    TSetupUpdateTaskList FTasks;
    int32_t FTotal = 0;
};

// Moves one user's configuration from the installed version's profile to the new one and
// renames or drops what older versions kept under other names.
class TSetupUpdateTaskUpdateConfigs : public TSetupUpdateTask {
public:
    explicit TSetupUpdateTaskUpdateConfigs(TSetupProfileInfo *profile) : FProfile(profile) {}

    // Copies OldPath into Path and keeps Path's files off deleteList; then, by the installed
    // version, renames the configuration files of versions before 4.00 (a rename that
    // fails raises EOSError) and adds files the new version no longer reads to deleteList.
    void Execute(TORBStringList *deleteList) override;

    TSetupProfileInfo *Profile() const { return FProfile; }

private:
    TSetupProfileInfo *FProfile; // not owned
};

// Starts the add-on installer carried in the setup package with the chosen add-ons, when
// any add-on was chosen; does not wait for it.
class TSetupActionAddonsInstall : public TSetupAction {
public:
    // The chosen add-ons.
    void BuildSummary(TSetupSummaryBuilder *builder) override;
    // The temporary folder the installer was written into goes with the run: the installer
    // and then the folder, through the gate (an installer still running is held and goes at
    // the next restart, as the gate does with a file in use). What someone else put there
    // stays, and so does the folder then.
    void EndWork() override;

protected:
    void DoExecute() override;

private:
    std::wstring FFolder;
    std::wstring FInstaller;
};
