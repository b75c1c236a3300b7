#include "Setup.Product.QIRO.Actions.Uninstall.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Users.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <shlobj.h>

namespace {
const wchar_t *const kShellMenuLibraries[] = {L"System\\qiro_menu32.dll", L"System\\qiro_menu64.dll"};
const wchar_t kHelperName[] = L"Zentrix.exe";
const wchar_t kHelperUnregisterParams[] = L"/REG=U";
const wchar_t kProductEntry[] = L"QIRO";
const wchar_t kOldProductEntry[] = L"QIRO3";
const wchar_t kLinkExt[] = L".lnk";
const wchar_t kBakExt[] = L".bak";
const wchar_t kConfigFileName[] = L"QIRO.ini";
const wchar_t kUninstallSection[] = L"Uninstall";
const wchar_t kCountKey[] = L"Count";
const wchar_t kCommonSection[] = L"Common";
const wchar_t kRemoveBackupsKey[] = L"RemoveBackups";
const wchar_t kRemoveContentKey[] = L"RemoveContent";
const wchar_t kSystemSection[] = L"System";
const wchar_t kUserModeKey[] = L"UserMode";
const wchar_t kPortableProfileFolder[] = L"Profile\\";
const wchar_t kUninstallStatusKey[] = L"A9";
const wchar_t kAllEntries[] = L"*";
const wchar_t kProgramFilesX86Suffix[] = L" (x86)";

// The shell folders that, with every folder above them, are never removed as a tree.
const int kKnownFolders[] = {CSIDL_DESKTOP,
                             CSIDL_PROGRAMS,
                             CSIDL_PERSONAL,
                             CSIDL_FAVORITES,
                             CSIDL_STARTUP,
                             CSIDL_RECENT,
                             CSIDL_SENDTO,
                             CSIDL_STARTMENU,
                             CSIDL_MYMUSIC,
                             CSIDL_MYVIDEO,
                             CSIDL_DESKTOPDIRECTORY,
                             CSIDL_NETHOOD,
                             CSIDL_FONTS,
                             CSIDL_TEMPLATES,
                             CSIDL_COMMON_STARTMENU,
                             CSIDL_COMMON_PROGRAMS,
                             CSIDL_COMMON_STARTUP,
                             CSIDL_COMMON_DESKTOPDIRECTORY,
                             CSIDL_APPDATA,
                             CSIDL_PRINTHOOD,
                             CSIDL_LOCAL_APPDATA,
                             CSIDL_COMMON_FAVORITES,
                             CSIDL_INTERNET_CACHE,
                             CSIDL_COOKIES,
                             CSIDL_HISTORY,
                             CSIDL_COMMON_APPDATA,
                             CSIDL_WINDOWS,
                             CSIDL_SYSTEM,
                             CSIDL_PROGRAM_FILES,
                             CSIDL_MYPICTURES,
                             CSIDL_PROFILE,
                             CSIDL_SYSTEMX86,
                             CSIDL_PROGRAM_FILESX86,
                             CSIDL_PROGRAM_FILES_COMMON,
                             CSIDL_PROGRAM_FILES_COMMONX86,
                             CSIDL_COMMON_TEMPLATES,
                             CSIDL_COMMON_DOCUMENTS,
                             CSIDL_COMMON_ADMINTOOLS,
                             CSIDL_ADMINTOOLS,
                             CSIDL_COMMON_MUSIC,
                             CSIDL_COMMON_PICTURES,
                             CSIDL_COMMON_VIDEO,
                             CSIDL_RESOURCES};

// ---- Paths -----------------------------------------------------------------------------

// Starts with a drive ("C:\") or is a UNC name.
bool IsAbsolute(const std::wstring &path) {
    return obIsUNCPath(path) || (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'));
}

// "C:\" or "\\server\share\" (or less).
bool IsRoot(const std::wstring &folder) {
    if (!obIsUNCPath(folder)) return folder.size() <= 3;
    std::vector<std::wstring> parts;
    obExplodeString(folder.substr(2), L"\\", parts);
    return std::count_if(parts.begin(), parts.end(), [](const std::wstring &part) { return !part.empty(); }) <= 2;
}

std::vector<std::wstring> ProtectedFolders() {
    std::vector<std::wstring> folders;
    for (int csidl : kKnownFolders) folders.push_back(obShellGetSpecialFolder(csidl));
    const std::wstring programFiles = obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86);
    folders.push_back(obStringReplace(programFiles, kProgramFilesX86Suffix, L"", false, true));
    try {
        folders.push_back(obGetTempPath());
    } catch (const Exception &) {
        // no temporary folder: nothing to protect there
    }
    return folders;
}

// The folder that holds every user's profile ("C:\Users\").
std::wstring ProfilesRoot() {
    return obExtractFilePath(obExcludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_PROFILE)));
}

// path lies inside folder (both full, folder with a trailing backslash).
bool IsInside(const std::wstring &path, const std::wstring &folder) {
    return path.size() > folder.size() && obStartsWith(path, folder, true);
}

// ---- Removing --------------------------------------------------------------------------

// Deletes every file below folder, moving the ones in use away (deleted at reboot). Links
// are not followed: what they point to is not ours.
void MoveAwayFiles(const std::wstring &folder) {
    WIN32_FIND_DATAW data;
    TFindHandle handle(FindFirstFileW(obLongPathName(folder + kAllEntries).c_str(), &data));
    if (!handle) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            MoveAwayFiles(folder + name + L"\\");
        else
            DeleteFileOrAtReboot(folder + name);
    } while (FindNextFileW(handle.Get(), &data));
}

// Removes folder with everything in it; a file in use does not stop it.
void RemoveTree(const std::wstring &folder) {
    if (SetupIsProtectedFolder(folder)) return;
    if (obDeleteDirectory(folder, true) || !obDirectoryExists(folder)) return;
    MoveAwayFiles(folder);
    obDeleteDirectory(folder, true);
}

void RemoveShortcutsOf(const std::wstring &name) {
    for (int csidl : {CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY})
        DeleteFileOrAtReboot(obShellGetSpecialFolder(csidl) + name + kLinkExt);
    for (int csidl : {CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTMENU})
        RemoveTree(obShellGetSpecialFolder(csidl) + name + L"\\");
}

void AddMarked(std::vector<TSetupUninstallFolder> &folders, const std::wstring &folder) {
    if (!SetupIsProtectedFolder(folder)) folders.push_back({folder, true});
}

bool IsPerUserInstallation(const std::wstring &destPath) {
    TOwned<TORBIniFile> config = New<TORBIniFile>(destPath + kConfigFileName);
    return config->ReadBool(kSystemSection, kUserModeKey, false);
}
} // namespace

bool SetupIsProtectedFolder(const std::wstring &folder) {
    if (!IsAbsolute(folder)) return true;
    const std::wstring full = obIncludeTrailingPathDelimiter(SetupFullPathName(folder));
    if (full.empty() || IsRoot(full)) return true;
    for (const std::wstring &known : ProtectedFolders())
        if (!known.empty() && obStartsWith(known, full, true)) return true;
    // A user's profile folder, whoever's it is.
    return obSameText(obExtractFilePath(obExcludeTrailingPathDelimiter(full)), ProfilesRoot());
}

// ---- Update tasks ----------------------------------------------------------------------

void TSetupUpdateTaskRemoveShellMenu::Execute(TORBStringList *) {
    for (const wchar_t *library : kShellMenuLibraries) {
        const std::wstring fileName = Setup()->DestPath() + library;
        if (!obFileExists(fileName)) continue;
        TSetupActiveX::Unregister(fileName);
        DeleteFileOrAtReboot(fileName);
    }
}

void TSetupUpdateTaskRemoveShortcuts::Execute(TORBStringList *) {
    RemoveShortcutsOf(kProductEntry);
    if (SetupProductInfo()->GetInstalledVersion() < kQIROProfileRenamedIn) RemoveShortcutsOf(kOldProductEntry);
}

void TSetupUpdateTaskRemoveFromRegistry::Execute(TORBStringList *) {
    // Quoted by Run: under "Program Files" an unquoted path would start another program.
    SetupRunAndWait(Setup()->DestPath() + kHelperName, kHelperUnregisterParams);
    TSetupAppRepo::Unregister(SetupProductInfo()->GetName());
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
    ReportStatus(GetCommonString(kUninstallStatusKey));
    const int32_t count = FTasks.Count();
    for (int32_t i = 0; i < count; ++i) {
        FTasks.Items(i)->Execute(nullptr);
        SetProgress(MulDiv(100, i + 1, count));
    }
}

// ---- Uninstall files -------------------------------------------------------------------

std::vector<std::wstring> TSetupActionUninstallFiles::BuildFileList() {
    const std::wstring dest = Setup()->DestPath();
    if (!IsAbsolute(dest)) return {};
    TOwned<TORBIniFile> script = TORBIniFile::CreateInMemory();
    TOwned<TMemoryStream> text = SetupResources()->GetFile(kSetupUninstallScript);
    script->LoadFromStream(text.get());

    TOwned<TORBStringList> files = New<TORBStringList>();
    const int32_t count = script->ReadInteger(kUninstallSection, kCountKey, 0);
    for (int32_t i = 0; i < count; ++i) {
        const std::wstring entry = script->ReadString(kUninstallSection, std::to_wstring(i), L"");
        if (entry.empty()) continue;
        // Only what lies inside the installation: a damaged or crafted list must not reach
        // other folders, by an absolute path or by climbing out with "..".
        const std::wstring path = SetupFullPathName(IsAbsolute(entry) ? entry : dest + entry);
        if (!IsInside(path, dest)) continue;
        files->Add(path);
        // The install keeps a file it could not replace under this name.
        if (obFileExists(path + kBakExt)) files->Add(path + kBakExt);
    }
    // Written after the list was made; without it a new install would take the emptied
    // folder for an installation to update.
    files->Add(dest + kConfigFileName);
    files->RemoveDuplicates();

    std::vector<std::wstring> result;
    for (int32_t i = 0; i < files->Count(); ++i) result.push_back(files->GetString(i));
    return result;
}

std::vector<TSetupUninstallFolder> TSetupActionUninstallFiles::BuildFolderList() {
    const std::wstring dest = Setup()->DestPath();
    TORBIniFile *options = SetupOptions();
    const bool removeBackups = options->ReadBool(kCommonSection, kRemoveBackupsKey, Setup()->GetFlag(sfAuto));
    const bool removeContent = options->ReadBool(kCommonSection, kRemoveContentKey, false);

    std::vector<TSetupUninstallFolder> folders;
    if (!SetupIsProtectedFolder(dest))
        obEnumFiles(dest, {TORBFileKind::fkFolder}, true, [&folders](TORBFindFileInfo &info) {
            folders.push_back({info.FullFileName() + L"\\", false});
        });
    if (removeBackups) AddMarked(folders, GetSetupBackupFolder());
    if (!removeContent) return folders;
    AddMarked(folders, removeBackups ? dest : dest + kPortableProfileFolder);
    if (!IsPerUserInstallation(dest)) return folders;
    const int32_t version = SetupProductInfo()->GetVersionId();
    TSetupUsers::Populate([&folders, version](const std::wstring &, const std::wstring &appDataFolder) {
        AddMarked(folders, TSetupProfileHelper::GetProfilePath(appDataFolder, version));
    });
    return folders;
}

void TSetupActionUninstallFiles::DoExecute() {
    const std::vector<TSetupUninstallFolder> folders = BuildFolderList();
    const std::vector<std::wstring> files = BuildFileList();
    ReportStatus(GetCommonString(kUninstallStatusKey));
    const int32_t total = static_cast<int32_t>(files.size() + folders.size());
    int32_t done = 0;
    for (const std::wstring &file : files) {
        DeleteFileOrAtReboot(file);
        SetProgress(MulDiv(100, ++done, total));
    }
    for (const TSetupUninstallFolder &folder : folders) {
        if (folder.Marked)
            RemoveTree(folder.Path);
        else
            obRemoveDir(folder.Path);
        SetProgress(MulDiv(100, ++done, total));
    }
}

TOwned<TSetupAction> NewSetupActionUninstallIntegration() { return New<TSetupActionUninstallIntegration>(); }
TOwned<TSetupAction> NewSetupActionUninstallFiles() { return New<TSetupActionUninstallFiles>(); }
