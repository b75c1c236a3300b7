#include "Setup.Product.QIRO.Actions.Uninstall.h"
#include "Setup.Product.QIRO.KeepArea.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Destination.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Users.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.h"
#include "Setup.Product.QIRO.Registrations.h"

#include "ORB.FileFormats.INI.h"
#include "Setup.Gate.Errors.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Format.h"

#include <algorithm>
#include <shlobj.h>

namespace {
const wchar_t *const kShellMenuLibraries[] = {L"System\\qiro_menu32.dll", L"System\\qiro_menu64.dll"};
const wchar_t kHelperUnregisterParams[] = L"/REG=U";
const wchar_t kProductEntry[] = L"QIRO";
const wchar_t kOldProductEntry[] = L"QIRO3";
const wchar_t kUninstallStatusKey[] = L"A9";
const wchar_t kCannotRemove[] = L"Cannot remove \"%s\"";
const wchar_t kCannotPutBack[] =
    L"Files of yours that the install of \"%s\" replaced cannot go back to their places (each place is taken, or "
    L"is reached through a link); they wait where named below, and the uninstaller stays, so that it can be run "
    L"again once the places are free:";
// The refusal of a damaged list (English when the language lacks the key).
const wchar_t kDamagedListKey[] = L"U1";
const wchar_t kDamagedList[] = L"The list of installed files in \"%s\" is damaged. Run Setup again to repair the "
                               L"installation, then uninstall it.";
// The refusal of a copy of the uninstaller and its data outside the installation.
const wchar_t kCopyElsewhereKey[] = L"U3";
const wchar_t kCopyElsewhere[] = L"This is a copy of the uninstaller of the installation in \"%s\". To remove $NAME, "
                                 L"run \"%s\". Nothing was changed.";
// The refusal of an uninstaller whose installation is no longer in the folder its data names.
const wchar_t kNotMovedHereKey[] = L"U6";
const wchar_t kNotMovedHere[] =
    L"The uninstaller in \"%s\" belongs to the installation in \"%s\", which is no longer there: it removes "
    L"nothing here, where files of the same names may be yours. To remove $NAME, move the folder back to \"%s\" and "
    L"run its uninstaller there. Nothing was changed.";
// The same where something else has the installation's old name now: the folder cannot
// simply be moved back there.
const wchar_t kNameTakenKey[] = L"U9";
const wchar_t kNameTaken[] =
    L"The uninstaller in \"%s\" belongs to the installation in \"%s\", which is no longer there: it removes "
    L"nothing here, where files of the same names may be yours. Something else has that name now. To remove $NAME, "
    L"give that other folder or file another name, move this folder back to \"%s\" and run its uninstaller there. "
    L"Nothing was changed.";
// The refusal of data that names no folder, in a folder that shows no installation.
const wchar_t kNotShownHereKey[] = L"U8";
const wchar_t kNotShownHere[] =
    L"The uninstaller in \"%s\" does not say which folder it belongs to, and nothing shows $NAME installed there: "
    L"it removes nothing here, where files of the same names may be yours. To remove $NAME, run the uninstaller in "
    L"the folder where it is installed. Nothing was changed.";
// What "Remove the settings" means for settings it leaves where they are.
const wchar_t kSettingsLeftToRemove[] = L"Remove that folder yourself if it is no longer needed.";
// Recorded by the first install: whether the folder held files before it.
const wchar_t kFolderSection[] = L"Folder";
const wchar_t kHeldFilesKey[] = L"HeldFiles";

// ---- Removing --------------------------------------------------------------------------

// Removes folder with everything in it, hidden and system files too; a file in use does not
// stop it (it goes at the next reboot), and a link inside is left, with the folder that
// holds it: what it points to is not ours.
void RemoveTree(const std::wstring &folder) {
    if (SetupIsProtectedFolder(folder)) return;
    // What the keep area still holds after the put-back was set aside by no run that recorded
    // it (a killed run of an older version, a file the user put there): it is the user's.
    const std::wstring kept = GetSetupKeptFolder();
    SetupGate()->RemoveTree(folder, [&kept](const std::wstring &file) { return obStartsWith(file, kept, true); });
}

void AddMarked(std::vector<TSetupUninstallFolder> &folders, const std::wstring &folder) {
    if (!SetupIsProtectedFolder(folder)) folders.push_back({folder, true});
}

// Ends the uninstall with every file of the user's that cannot go back and where it waits.
[[noreturn]] void RaiseCannotPutBack(const std::vector<std::wstring> &waiting) {
    std::wstring list;
    for (const std::wstring &line : waiting) list += L"\r\n" + line;
    throw EInstallerInstallError(Format(kCannotPutBack, obExcludeTrailingPathDelimiter(Setup()->DestPath())) + list);
}

// The uninstaller's own data: the list of installed files and what the install recorded.
TOwned<TORBIniFile> UninstallScript() {
    TOwned<TORBIniFile> script = TORBIniFile::CreateInMemory();
    TOwned<TMemoryStream> text = SetupResources()->GetFile(kSetupUninstallScript);
    script->LoadFromStream(text.get());
    return script;
}

// A text of the run's language, English where the language lacks the key.
std::wstring CommonText(const wchar_t *key, const wchar_t *english) {
    const std::wstring text = SetupResources()->GetString(kCommonSection, key);
    return text.empty() ? SetupResources()->ExpandVariables(english) : text;
}

// The uninstaller and its data copied out of the installation still describe it: run there,
// they would remove its shortcuts and registrations, and, by their names, files of the user's
// that stand beside the copy. While the folder the data names holds an uninstaller of its own
// (SetupHoldsItsUninstaller), that is the installation, whatever the copy's folder holds: the
// copy is refused with where the real uninstaller is. Once that folder holds none (an
// installation moved by hand, or the copy of one removed since), files of the listed names
// here may as well be the user's as the installation's: the uninstaller removes nothing, and
// says how to remove the installation where it was made: the folder moved back there, after
// whatever has that name now (a new folder, an uninstaller without its data) is given another.
// A portable installation moved with its folder is still its folder's (SetupUninstallListIsFor),
// and so is an older build's where the folder shows it installed; an older build's data
// anywhere else removes nothing.
void RefuseACopyElsewhere(TORBIniFile *script, const std::wstring &dest) {
    if (SetupUninstallListIsFor(script, dest)) return;
    std::wstring installed = SetupUninstallListFolder(script);
    // Data of an older build names no folder, and nothing here shows the product installed:
    // where its entry points is the installation to name, when one is registered.
    if (installed.empty() && (!TSetupAppRepo::FindInstallPath(SetupProductInfo()->GetName(), installed) ||
                              !SetupHoldsItsUninstaller(installed)))
        throw EInstallerInstallError(
            Format(CommonText(kNotShownHereKey, kNotShownHere), obExcludeTrailingPathDelimiter(dest)));
    if (SetupHoldsItsUninstaller(installed))
        throw EInstallerInstallError(Format(CommonText(kCopyElsewhereKey, kCopyElsewhere),
                                            obExcludeTrailingPathDelimiter(installed),
                                            installed + kSetupUninstallerName));
    const std::wstring oldName = obExcludeTrailingPathDelimiter(installed);
    DWORD attributes = 0;
    const bool taken = obFileGetAttr(oldName, attributes);
    throw EInstallerInstallError(
        Format(taken ? CommonText(kNameTakenKey, kNameTaken) : CommonText(kNotMovedHereKey, kNotMovedHere),
               obExcludeTrailingPathDelimiter(dest), oldName, oldName));
}

// The files this installation lists. A list that does not add up is refused before anything
// is removed, with the way out: Setup run again over the folder writes a sound list; so is
// a copy of the uninstaller outside the installation.
std::vector<std::wstring> ListedFilesOfThisInstallation() {
    const std::wstring dest = Setup()->DestPath();
    if (!SetupIsAbsolutePath(dest)) return {};
    TOwned<TORBIniFile> script = UninstallScript();
    if (!SetupUninstallListAddsUp(script.get()))
        throw EInstallerInstallError(
            Format(CommonText(kDamagedListKey, kDamagedList), obExcludeTrailingPathDelimiter(dest)));
    RefuseACopyElsewhere(script.get(), dest);
    return QIROInstalledFiles(script.get(), dest);
}

// The folders below destPath that hold the installation's listed files, with their parents
// below it, each after its own sub-folders: the install made them or wrote into them. A
// folder of the user's that the list never reaches (an empty one too) is not ours.
std::vector<std::wstring> FoldersOfListedFiles(const std::wstring &destPath) {
    TOwned<TORBStringList> folders = New<TORBStringList>();
    for (const std::wstring &file : ListedFilesOfThisInstallation())
        for (std::wstring folder = obExtractFilePath(file);
             folder.size() > destPath.size() && obStartsWith(folder, destPath, true);
             folder = obExtractFilePath(obExcludeTrailingPathDelimiter(folder)))
            folders->Add(folder);
    SetupRemoveDuplicatePaths(folders.get());
    folders->Sort();
    std::vector<std::wstring> result;
    // Sorted, a folder comes before the folders in it: from the back is deepest first.
    for (int32_t i = folders->Count() - 1; i >= 0; --i) result.push_back(folders->GetString(i));
    return result;
}

// Marks the installation's configuration before the uninstall's first change: stopped, failed
// or killed after it, the uninstall leaves the installation without its shortcuts and
// registrations, and Setup run over it again (an update) makes them again instead of keeping
// them as an update of a whole installation does. Without a configuration nothing shows an
// installation to update there, and Setup installs it whole anyway.
void MarkRemovalBegun() {
    if (!obFileExists(Setup()->DestPath() + kConfigFileName)) return;
    QIROChangeConfig([](TORBIniFile *config) { config->WriteBool(kSystemSection, kRemovalBegunKey, true); });
}

// What the product read of the installation's configuration when the folder was chosen: the
// file is not read again.
bool IsPerUserInstallation() {
    auto *product = dynamic_cast<TProductInfoQIRO *>(SetupProductInfo());
    return product && product->Config()->ReadBool(kSystemSection, kUserModeKey, false);
}
} // namespace

// ---- Update tasks ----------------------------------------------------------------------

void TSetupUpdateTaskRemoveShellMenu::Execute(TORBStringList *) {
    for (const wchar_t *library : kShellMenuLibraries) {
        const std::wstring fileName = Setup()->DestPath() + library;
        if (!obFileExists(fileName)) continue;
        QIROHoldRegistrations(); // a rolled-back install registers them again
        TSetupActiveX::Unregister(fileName);
        SetupDeleteFileOrFail(fileName); // one that stayed would be the next install's to replace
    }
}

// Through the gate: while an install runs, its journal holds them (another installation's,
// perhaps) until the run is done, and a failed or stopped run puts them back. Only the
// product's shortcuts go, and a start-menu folder of the product once it is empty: any other
// file there, and one of the user's under a shortcut's name, is the user's.
void TSetupUpdateTaskRemoveShortcuts::Execute(TORBStringList *) {
    for (const std::wstring &file : QIROProductShortcuts()) SetupDeleteFileOrFail(file);
    for (const std::wstring &place : QIROShortcutPlaces())
        if (place.back() == L'\\' && obDirectoryExists(place) && !SetupIsProtectedFolder(place))
            SetupGate()->RemoveFolder(place);
}

// The uninstall entry itself goes once the files are gone (TSetupActionUninstallFiles): while
// product files remain, the entry is how the user finds and removes them.
void TSetupUpdateTaskRemoveFromRegistry::Execute(TORBStringList *) {
    // Quoted by SetupRunAndWait: under "Program Files" an unquoted path would start another program.
    SetupRunAndWait(Setup()->DestPath() + kHelperName, kHelperUnregisterParams);
}

void TSetupUpdateTaskRemoveUninstallInfo::Execute(TORBStringList *) {
    for (const wchar_t *name : {kOldProductEntry, kProductEntry}) {
        std::wstring path;
        REGSAM view = TSetupAppRepo::kProductView;
        if (TSetupAppRepo::FindInstallPath(name, path, &view) && obStartsWith(path, Setup()->DestPath(), true))
            TSetupAppRepo::Unregister(name, view); // where it was found: an older entry may be in the other view
    }
}

TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShellMenu() { return New<TSetupUpdateTaskRemoveShellMenu>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveUninstallInfo() { return New<TSetupUpdateTaskRemoveUninstallInfo>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveShortcuts() { return New<TSetupUpdateTaskRemoveShortcuts>(); }
TOwned<TSetupUpdateTask> NewSetupUpdateTaskRemoveFromRegistry() { return New<TSetupUpdateTaskRemoveFromRegistry>(); }

// ---- Uninstall integration -------------------------------------------------------------

TSetupActionUninstallIntegration::TSetupActionUninstallIntegration() : FTasks(true) {
    FTasks.Add(NewSetupUpdateTaskRemoveShellMenu().release());
    FTasks.Add(NewSetupUpdateTaskRemoveShortcuts().release());
    FTasks.Add(NewSetupUpdateTaskRemoveFromRegistry().release());
}

void TSetupActionUninstallIntegration::DoExecute() {
    // A damaged list, a place of the uninstall the gate refuses (a link, a folder where a
    // file must be), or a file of the user's that could not go back (held by another program,
    // its place taken by what the uninstall does not remove) stops the uninstall before
    // anything is unregistered or removed.
    const std::vector<std::wstring> listed = ListedFilesOfThisInstallation();
    for (const std::wstring &file : listed) SetupGate()->CheckBeforeAnyChange(file, TSetupTarget::File);
    for (const std::wstring &place : QIROShortcutPlaces())
        if (obFileExists(place) || obDirectoryExists(place) || obIsLink(place))
            SetupGate()->CheckBeforeAnyChange(place, place.back() == L'\\' ? TSetupTarget::Folder : TSetupTarget::File);
    // The product's shortcuts go before the user's files come back: one of the user's under a
    // shortcut's name takes its place again then.
    std::vector<std::wstring> freed = listed;
    for (const std::wstring &shortcut : QIROProductShortcuts()) freed.push_back(shortcut);
    const std::vector<std::wstring> waiting = QIROKeptFilesThatCannotGoBack(freed);
    if (!waiting.empty()) RaiseCannotPutBack(waiting);
    MarkRemovalBegun();
    ReportStatus(GetCommonString(kUninstallStatusKey));
    const int32_t count = FTasks.Count();
    for (int32_t i = 0; i < count; ++i) {
        FTasks.Items(i)->Execute(nullptr);
        SetProgress(MulDiv(100, i + 1, count));
    }
}

// ---- Uninstall files -------------------------------------------------------------------

bool QIROFolderHeldFiles(TORBIniFile *script) { return script->ReadBool(kFolderSection, kHeldFilesKey, false); }

void QIRORecordFolderHeldFiles(TORBIniFile *options) { options->WriteBool(kFolderSection, kHeldFilesKey, true); }

std::vector<std::wstring> QIROInstalledFiles(TORBIniFile *script, const std::wstring &destPath) {
    std::vector<std::wstring> files = SetupUninstallListFiles(script, destPath);
    if (files.empty() && !SetupIsAbsolutePath(destPath)) return files;
    // Written after the list was made; without it a new install would take the emptied
    // folder for an installation to update.
    const std::wstring config = destPath + kConfigFileName;
    if (std::none_of(files.begin(), files.end(), [&config](const std::wstring &f) { return obSameText(f, config); }))
        files.push_back(config);
    return files;
}

std::vector<std::wstring> TSetupActionUninstallFiles::BuildFileList() { return ListedFilesOfThisInstallation(); }

std::vector<TSetupUninstallFolder> TSetupActionUninstallFiles::BuildFolderList() {
    const std::wstring dest = Setup()->DestPath();
    TORBIniFile *options = SetupOptions();
    const bool removeBackups = options->ReadBool(kCommonSection, kRemoveBackupsKey, Setup()->GetFlag(sfAuto));
    const bool removeContent = options->ReadBool(kCommonSection, kRemoveContentKey, false);

    std::vector<TSetupUninstallFolder> folders;
    if (!SetupIsProtectedFolder(dest))
        for (const std::wstring &folder : FoldersOfListedFiles(dest)) folders.push_back({folder, false});
    if (removeBackups) AddMarked(folders, GetSetupBackupFolder());
    if (!removeContent) return folders;
    // The whole folder goes only when the install found it empty: files that were there
    // before are the user's, whatever the boxes say; so is a "Profile" folder that was there
    // before, unless the installation is portable and keeps its profile there. The record
    // tells of the folder the data was written for: data taken for this folder by what travels
    // with a copy of it (an Id, a version in the configuration) tells nothing of this one,
    // which may be a folder of the user's holding the copy.
    TOwned<TORBIniFile> script = UninstallScript();
    const bool heldFiles = QIROFolderHeldFiles(script.get()) || !SetupUninstallListIsFoldersOwn(script.get(), dest);
    const bool wholeFolder = removeBackups && !heldFiles;
    if (wholeFolder)
        AddMarked(folders, dest);
    else if (!heldFiles || !IsPerUserInstallation())
        AddMarked(folders, dest + kPortableProfileFolder);
    if (!IsPerUserInstallation()) return folders;
    const int32_t version = SetupProductInfo()->GetVersionId();
    QIROPopulateSettingsUsers([&folders, version](const std::wstring &, const std::wstring &appDataFolder) {
        AddMarked(folders, TSetupProfileHelper::GetProfilePath(appDataFolder, version));
    });
    QIRONoticeSettingsLeft(version, kSettingsLeftToRemove);
    return folders;
}

void TSetupActionUninstallFiles::DoExecute() {
    const std::vector<TSetupUninstallFolder> folders = BuildFolderList();
    const std::vector<std::wstring> files = BuildFileList();
    ReportStatus(GetCommonString(kUninstallStatusKey));
    const int32_t total = static_cast<int32_t>(files.size() + folders.size());
    int32_t done = 0;
    std::wstring firstLeft;
    const std::wstring &dest = Setup()->DestPath();
    auto remove = [&](const std::wstring &file) {
        // A file in use that was moved away, or waits in its place, goes at the next restart:
        // that counts as removed.
        if (!SetupDeleteFile(file) && firstLeft.empty()) firstLeft = file;
        SetProgress(MulDiv(100, ++done, total));
    };
    std::vector<std::wstring> uninstaller;
    for (const std::wstring &file : files)
        if (SetupIsUninstallerFile(file, dest))
            uninstaller.push_back(file);
        else
            remove(file);
    // A file left: the uninstaller, its data and the entry stay, so that the uninstall can be
    // run again once the file is free.
    if (!firstLeft.empty()) throw EInstallerInstallError(Format(kCannotRemove, firstLeft));
    // The uninstaller's two go after the entry, its data last: data that another program holds
    // so that it can go neither now nor at the next restart (a viewer that opened it without
    // delete sharing) would stay without its uninstaller. It fails the run now, while the entry
    // still starts a whole uninstaller for another run. (The program itself, running, is moved
    // away or goes at the restart.)
    const std::wstring data = dest + kSetupUninstallDataName;
    if (obFileExists(data) && !TSetupGate::Movable(data)) throw EInstallerInstallError(Format(kCannotRemove, data));
    // The user's files that the install replaced take their places again; those the
    // uninstaller's own files replaced, once they are gone. One that cannot go back keeps the
    // uninstaller, its data and the entry, so that it can be run again.
    bool deferred = false;
    std::vector<std::wstring> waiting = QIROPutBackKeptFiles(uninstaller, &deferred);
    if (deferred && waiting.empty()) waiting = QIROKeptFilesThatCannotGoBack(uninstaller);
    if (!waiting.empty()) RaiseCannotPutBack(waiting);
    // Killed from here on, the uninstall leaves nothing that a listed entry would start: the
    // entry goes before the uninstaller, and the program before its data, so that neither a
    // file of the user's put back in the uninstaller's place nor a program without its data
    // is ever what the programs list runs. What is left then, Setup run again and its
    // uninstall finish.
    UnregisterThisInstallation();
    std::stable_partition(uninstaller.begin(), uninstaller.end(),
                          [&dest](const std::wstring &file) { return obSameText(file, dest + kSetupUninstallerName); });
    for (const std::wstring &file : uninstaller) {
        remove(file);
        if (!firstLeft.empty()) throw EInstallerInstallError(Format(kCannotRemove, firstLeft));
    }
    if (deferred) waiting = QIROPutBackKeptFiles();
    if (!waiting.empty()) RaiseCannotPutBack(waiting);
    for (const TSetupUninstallFolder &folder : folders) {
        if (folder.Marked)
            RemoveTree(folder.Path);
        else
            SetupGate()->RemoveFolder(folder.Path);
        SetProgress(MulDiv(100, ++done, total));
    }
}

// Only the entry of this installation: another installation of the product keeps its own.
// Its folder may be gone already (with the settings and the backups).
void TSetupActionUninstallFiles::UnregisterThisInstallation() {
    const std::wstring name = SetupProductInfo()->GetName();
    REGSAM view = TSetupAppRepo::kProductView;
    if (TSetupAppRepo::PointsAt(name, Setup()->DestPath(), &view)) TSetupAppRepo::Unregister(name, view);
}

TOwned<TSetupAction> NewSetupActionUninstallIntegration() { return New<TSetupActionUninstallIntegration>(); }
TOwned<TSetupAction> NewSetupActionUninstallFiles() { return New<TSetupActionUninstallFiles>(); }
