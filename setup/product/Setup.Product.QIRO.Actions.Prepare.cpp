#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.KeepArea.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.Users.h"
#include "Setup.Core.Errors.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.Thread.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.Actions.Uninstall.h"
#include "Setup.Product.QIRO.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"
#include "Zip.h"

#include "ORB.Threading.Pool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <unordered_set>
#include <vector>

namespace {
// Status texts, section "Common".
const wchar_t kStatusClosing[] = L"A8";
const wchar_t kStatusArchiving[] = L"A1";
const wchar_t kStatusTasks[] = L"A5";
const wchar_t kStatusDeleting[] = L"A3";

// The top-level windows of the product's programs, in the order they are closed.
const wchar_t *const kPlayerWindowClasses[] = {
    L"TQIRO2EditorForm",       L"TQIRO2MainW",      L"TQIRO3MainWindow", L"TQIROATEForm",
    L"TQIROConverterMainForm", L"TQIROLibMainForm", L"TQIROMainForm",
};

// Profiles and the archive.
const wchar_t kSingleUser[] = L"SingleUser";
// What an update from before 4.00 means for settings it leaves where they are.
const wchar_t kSettingsNotTakenOver[] = L"This version does not take them over: that user starts with new settings.";
const wchar_t kProfilesArchivePrefix[] = L"Profiles\\";
const wchar_t kProgramArchivePrefix[] = L"Program\\";
// Caches and a helper that are deleted with the old files but not worth archiving.
const wchar_t *const kNotArchived[] = {L"AlbumArts.cache", L"AlbumArts.db", L"AlbumArtsCache.db", L"AlbumArtCache.db",
                                       L"Brevlin.exe"};
constexpr int64_t kArchiveSizeLimit = 0x80000000LL; // the zip format's 32-bit offsets must hold the archive
const wchar_t kTooManyFiles[] = L"Too many files for backup";
const wchar_t kArchiveName[] = L"%sz Before install %s [%s].zip";
const wchar_t kArchiveDate[] = L"%.4d.%.2d.%.2d %.2d-%.2d-%.2d";
const wchar_t kCannotArchive[] = L"An error occurs while backuping the \"%s\" file (%d)";
const wchar_t kArchiveMask[] = L"*.zip";
// An archive is written under its name with this added and renamed once complete: a run that
// was killed meanwhile leaves no archive that looks whole.
const wchar_t kPartialExt[] = L".part";
const wchar_t kPartialMask[] = L"*.zip.part";
constexpr size_t kArchivesKept = 3;
const wchar_t kCRLF[] = L"\r\n";
const wchar_t kUnfinishedStays[] = L"Setup could not remove \"%s\", an unfinished backup archive: another program "
                                   L"holds it. The next update removes it.";

// What an update keeps of the installed files.
constexpr int32_t kPluginsKeptFrom = 3600;
const wchar_t kPluginsFolder[] = L"Plugins\\";
const wchar_t *const kFoldersKept[] = {L"Icons\\", L"System\\Data\\", L"System\\Encoders\\", L"Skins\\"};
const wchar_t kFileKept[] = L"libwebp.dll";

// Files and folders of older versions that the new one no longer has.
const wchar_t kObsoleteSystemFile[] = L"OptimFROG.dll";
struct TObsoleteFolder {
    const wchar_t *Folder;
    int32_t Below; // removed when the installed version id is below this
};
const TObsoleteFolder kObsoleteFolders[] = {
    {L"Plugins\\qiro_Tovesk\\", 4002}, {L"Plugins\\qiro_Drelva\\", 4002},      {L"Plugins\\Quellmo\\", 4002},
    {L"Plugins\\Forvenna\\", 4002},    {L"Plugins\\Dashilo\\", 4002},          {L"Plugins\\Kostrel\\", 4699},
    {L"Plugins\\qiro_Surnak\\", 5030}, {L"Plugins\\qiro_Plovia\\", INT32_MAX}, {L"Plugins\\qiro_Tennagh\\", INT32_MAX},
};

// The configuration of older versions.
struct TRename {
    const wchar_t *From;
    const wchar_t *To;
};
const TRename kDestRenamesBefore4000 = {L"QIRO3.ini", L"QIRO.ini"};
const TRename kProfileRenamesBefore4000[] = {
    {L"QIRO3-cat.db", L"QIRO-cat.db"}, {L"qiro3_menu.ini", L"QIRO-ContextMenu.ini"},
    {L"QIRO3.ini", L"QIRO.ini"},       {L"QIRO3ac.ini", L"QIROac.ini"},
    {L"QIRO3ate.ini", L"QIROate.ini"},
};
const wchar_t *const kProfileDropsBefore4000[] = {L"QIRO3-SkinLayout.ini", L"QIRO3.bak", L"QIRO3ac.bak",
                                                  L"QIRO3ate.bak"};
constexpr int32_t kOldSkinsBefore = 4500;
const wchar_t *const kOldSkins[] = {L"Skins\\Vantle Dark.zks4", L"Skins\\Dark Vantle.zks4"};
constexpr int32_t kAlbumArtsBefore = 4600;
const wchar_t kAlbumArts[] = L"AlbumArts.db";
constexpr int32_t kAlbumArtCacheBefore = 5020;
const wchar_t kAlbumArtCache[] = L"AlbumArtCache.db";
const TRename kAlbumArtsForURLs = {L"AlbumArtsForURLs.db", L"AlbumArts.Custom.db"};
constexpr int32_t kOldEncodersBefore = 5401;
const wchar_t kOldResampler[] = L"System\\libsoxr.dll";
const wchar_t *const kOldEncoderFolders[] = {L"System\\Encoders\\", L"System\\Data\\"};

// Options and the add-on installer's description.
const wchar_t kAddonsViewer[] = L"AddonsViewer";
const wchar_t kAddonsExtensions[] = L"AddonsExtensions";
const wchar_t kAddonsShortcuts[] = L"AddonsShortcuts";
const wchar_t kAddonsNoExtensionsParam[] = L"P1";
const wchar_t kAddonsViewerParam[] = L"P2";
const wchar_t kAddonsShortcutsParam[] = L"P3";
const wchar_t kAddonsInstaller[] = L"P4";
const wchar_t kAddonsCommandLine[] = L"CL";

// The notice for a damaged list that was set aside (English when the language lacks the key).
const wchar_t kListSetAsideKey[] = L"U2";
const wchar_t kListSetAside[] = L"The list of installed files in \"%s\" was damaged and has been set aside: Setup "
                                L"wrote a new one and kept a copy of every file it replaced in the backup archive.";

// Summary texts.
const wchar_t kPageSetup[] = L"PageSetup";
const wchar_t kPageAddons[] = L"PageAddons";

bool HasFlag(TSetupFlag flag) { return Setup()->GetFlag(flag); }
int32_t InstalledVersion() { return SetupProductInfo()->GetInstalledVersion(); }
const std::wstring &DestPath() { return Setup()->DestPath(); }

// Lists the files under a folder of the destination, unless the gate refuses it (a link
// leads there): what lies behind one is not the installation's (the walk itself never
// enters a link).
void ListFilesInside(const std::wstring &folder, TORBStringList *list) {
    if (SetupGate()->Refusal(folder, TSetupTarget::Folder).empty()) SetupListFiles(folder, L"", list);
}

void AddIfExists(TORBStringList *list, const std::wstring &fileName) {
    if (obFileExists(fileName)) list->Add(fileName);
}

// Renames an existing file; a failure raises the system's error.
void RenameIfExists(const std::wstring &folder, const TRename &rename) {
    if (!obFileExists(folder + rename.From)) return;
    if (!SetupGate()->Move(folder + rename.From, folder + rename.To)) RaiseLastOSError();
}

std::wstring ArchiveDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Format(kArchiveDate, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

bool EarlierThan(const FILETIME &a, const FILETIME &b) { return CompareFileTime(&a, &b) < 0; }

// Whether the uninstaller's two files in the destination are an installation's of ours: the
// folder holds its list (sound or damaged) or the configuration of an installed version. Only
// then are they ours to replace; another program's of those names are the user's.
// Data that names another folder is a copy of another installation's (or of one moved away):
// the two files, and the configuration beside them, are the user's.
bool UninstallerIsOurs(TORBIniFile *installation) {
    if (installation) return true;
    TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
    if (SetupLoadUninstallData(DestPath(), data.get())) return SetupUninstallListIsFor(data.get(), DestPath());
    return InstalledVersion() > 0;
}

// The files about to be written that exist already but are not the installation's (its list,
// when there is one, does not name them): the user's own files of the same names, the
// uninstaller's two files included where no installation left them. What lies behind a link
// is not the folder's.
std::vector<std::wstring> UnlistedTargets(TORBIniFile *installation) {
    const std::wstring &dest = DestPath();
    std::unordered_set<std::wstring> listed;
    if (installation)
        for (const std::wstring &fileName : QIROInstalledFiles(installation, dest))
            listed.insert(obUpperCase(fileName));
    std::vector<std::wstring> found;
    auto add = [&](const std::wstring &target) {
        if (obStartsWith(target, dest, true) && obFileExists(target) &&
            SetupGate()->Refusal(target, TSetupTarget::File).empty() && listed.count(obUpperCase(target)) == 0)
            found.push_back(target);
    };
    TSetupScriptGroup *components = SetupScript()->Components();
    for (int32_t i = 0; i < components->GetCount(); ++i)
        add(SetupResources()->ExpandPath(components->GetItem(i)->Name));
    // The registration writes these two and the configuration as well: where no installation
    // of ours is, files of those names are the user's.
    if (!UninstallerIsOurs(installation)) {
        add(dest + kSetupUninstallerName);
        add(dest + kSetupUninstallDataName);
        add(dest + kConfigFileName);
    }
    return found;
}

// The first install records whether the folder held anything (its uninstall data keeps the
// record, and every update carries it over), so that the uninstaller never takes the files
// that were there before for the program's.
// Without an uninstall list nothing in the folder is known to be ours; nor is anything with a
// list that is not the folder's own (a copy of a portable installation's data and configuration
// in a folder of the user's): its record tells of the folder it was written for.
void RecordWhatTheFolderHeld(TORBIniFile *installation) {
    bool held = false;
    if (installation && SetupUninstallListIsFoldersOwn(installation, DestPath()))
        held = QIROFolderHeldFiles(installation);
    else
        // Hidden and system files count too.
        TSetupGate::Walk(DestPath(), [&held](const std::wstring &, bool, bool) { held = true; });
    if (held) QIRORecordFolderHeldFiles(SetupOptions());
}

// The installation's uninstall data, when the destination has readable data whose list adds
// up. A list that does not is no record of what is ours: the folder is taken for one without
// a list (so every file the install replaces is kept in the archive first), the install writes
// a sound list, and damaged (when given) says that this one was set aside. Data that names
// another folder (copied from another installation, or moved with one) is no installation
// here: what stands in the folder is the user's, kept as any file of the user's is.
bool LoadInstallation(TORBIniFile *installation, bool *damaged = nullptr) {
    if (!SetupLoadUninstallData(DestPath(), installation)) return false;
    if (!SetupUninstallListIsFor(installation, DestPath())) return false;
    if (SetupUninstallListAddsUp(installation)) return true;
    if (damaged) *damaged = true;
    return false;
}

// Tells the user, once the run is over, that the folder's list was damaged and set aside.
void NoticeListSetAside() {
    std::wstring text = SetupResources()->GetString(kCommonSection, kListSetAsideKey);
    if (text.empty()) text = kListSetAside;
    Setup()->AddNotice(Format(text, obExcludeTrailingPathDelimiter(DestPath())));
}
} // namespace

// ---- Profiles and the backup's file list -----------------------------------------------

void TSetupProfileInfoList::Populate() {
    const int32_t newVersion = SetupProductInfo()->GetVersionId();
    const int32_t oldVersion = InstalledVersion();
    auto add = [this, newVersion, oldVersion](const std::wstring &name, const std::wstring &appDataFolder) {
        const std::wstring oldPath = TSetupProfileHelper::GetProfilePath(appDataFolder, oldVersion);
        if (!obDirectoryExists(oldPath)) return;
        for (int32_t i = 0; i < Count(); ++i)
            if (obSameText(Items(i)->OldPath, oldPath)) return;
        TOwned<TSetupProfileInfo> info = New<TSetupProfileInfo>();
        info->Name = name;
        info->Path = TSetupProfileHelper::GetProfilePath(appDataFolder, newVersion);
        info->OldPath = oldPath;
        Add(info.get());
        info.release();
    };
    if (HasFlag(sfPortable))
        add(kSingleUser, L"");
    else
        QIROPopulateSettingsUsers(add); // another user's folder elsewhere is neither archived nor changed
}

void TSetupFileList::Add(const std::wstring &fileName, const std::wstring &archiveName) {
    TOwned<TSetupFileListItem> item = New<TSetupFileListItem>();
    item->FileName = fileName;
    item->ArchiveName = archiveName;
    Add(item.get());
    item.release();
}

void TSetupFileList::AddFolder(const std::wstring &folder, const std::wstring &excludePrefix,
                               const std::wstring &archivePrefix) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    TOwned<TORBStringList> found = New<TORBStringList>();
    SetupListFiles(root, excludePrefix, found.get());
    for (int32_t i = 0; i < found->Count(); ++i) {
        const std::wstring fileName = found->GetString(i);
        const std::wstring relative =
            obStartsWith(fileName, root, true) ? fileName.substr(root.size()) : obExtractFileName(fileName);
        Add(fileName, archivePrefix + relative);
    }
}

void TSetupFileList::Exclude(const std::wstring &name) {
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (obSameText(obExtractFileName(Items(i)->FileName), name)) Delete(i);
}

// ---- The backup's files and the backup written ahead -----------------------------------

namespace {
// An unfinished archive goes; one that another program holds is said (the next update's
// clean-up of unfinished archives takes it).
void RemoveUnfinishedArchive(const std::wstring &partName) {
    if (!SetupDeleteFile(partName) && Setup()) Setup()->AddNotice(Format(kUnfinishedStays, partName));
}

void CollectBackupFiles(const TSetupProfileInfoList &profiles, TSetupFileList &files, TORBIniFile *installation) {
    const std::wstring &dest = DestPath();
    const std::wstring backupFolder = GetSetupBackupFolder();
    const bool portable = HasFlag(sfPortable);
    // A portable installation keeps its profile in its own folder ("Profile\", which its list
    // does not name): archived relative to that folder. The program files come only from the
    // uninstall list (installation), when the folder has one.
    for (int32_t i = 0; i < profiles.Count(); ++i) {
        TSetupProfileInfo *profile = profiles.Items(i);
        const std::wstring prefix = portable && obStartsWith(profile->OldPath, dest, true)
                                        ? profile->OldPath.substr(dest.size())
                                        : kProfilesArchivePrefix + profile->Name + L"\\";
        files.AddFolder(profile->OldPath, backupFolder, prefix);
    }
    if (!installation) return;
    const std::wstring programPrefix = portable ? L"" : kProgramArchivePrefix;
    for (const std::wstring &fileName : QIROInstalledFiles(installation, dest))
        if (obFileExists(fileName) && !obStartsWith(fileName, backupFolder, true))
            files.Add(fileName, programPrefix + fileName.substr(dest.size()));
}

// A file the program did not install is never replaced without a copy: it goes into the
// archive beside the installation's files (the user asked for no backup of those only).
void AddUnlistedTargets(TSetupFileList &files, TORBIniFile *installation) {
    const std::wstring &dest = DestPath();
    const std::wstring programPrefix = HasFlag(sfPortable) ? L"" : kProgramArchivePrefix;
    std::unordered_set<std::wstring> added;
    for (int32_t i = 0; i < files.Count(); ++i) added.insert(obUpperCase(files.Items(i)->FileName));
    for (const std::wstring &target : UnlistedTargets(installation))
        if (added.insert(obUpperCase(target)).second) files.Add(target, programPrefix + target.substr(dest.size()));
}

// The files the preparation deletes after archiving them (installation: the loaded uninstall
// data, or null); the archive takes them less ExcludeNotArchived's.
void CollectArchiveFiles(const TSetupProfileInfoList &profiles, TORBIniFile *installation, bool hasInstallation,
                         TSetupFileList &files) {
    if (!HasFlag(sfNoBackup) && hasInstallation) CollectBackupFiles(profiles, files, installation);
    AddUnlistedTargets(files, installation);
}

void ExcludeNotArchived(TSetupFileList &files) {
    for (const wchar_t *name : kNotArchived) files.Exclude(name);
}

// The files the archive of an install into the destination takes, as the preparation chooses
// them, without its side effects.
void CollectArchive(TSetupFileList &files) {
    TSetupProfileInfoList profiles;
    profiles.Populate();
    TOwned<TORBIniFile> installation = TORBIniFile::CreateInMemory();
    const bool listed = LoadInstallation(installation.get());
    CollectArchiveFiles(profiles, listed ? installation.get() : nullptr, listed || InstalledVersion() > 0, files);
    ExcludeNotArchived(files);
}

std::wstring ArchiveFileName() {
    return Format(kArchiveName, GetSetupBackupFolder(), SetupProductInfo()->GetVersion(), ArchiveDate());
}

std::vector<TZipSource> ZipSources(const TSetupFileList &files) {
    std::vector<TZipSource> sources;
    sources.reserve(static_cast<size_t>(files.Count()));
    for (int32_t i = 0; i < files.Count(); ++i)
        sources.push_back({files.Items(i)->FileName, files.Items(i)->ArchiveName});
    return sources;
}
} // namespace

// The backup archive, written on the task pool while the close step makes its last pause:
// reading and compressing the old files is most of an update's own time, and the pause
// would otherwise pass idle. It is only an offer: the preparation takes it when it would
// write the very same archive (the same files under the same names, none of them written
// since it was stamped before the copy), and writes its own otherwise. Until taken it is
// under its temporary name; whatever is not taken is removed.
class TSetupBackupAhead : public TObject {
public:
    // Starts once the package being unpacked (when not null) is open: the decoder's memory is
    // freed before the archive's is taken, so the two never add up.
    explicit TSetupBackupAhead(TSetupPackageReader *unpacking) {
        FTask = obTaskDispatcher()->RunProc([this, unpacking](const TORBTaskCanceledFunc &canceled) {
            if (!obDropExceptions([&] {
                    if (unpacking) unpacking->Open(); // what it raises, the close step raises too
                    if (!canceled()) Write(canceled);
                }))
                Discard();
        });
    }
    ~TSetupBackupAhead() override {
        Wait(true);
        if (!FTaken) Discard();
    }

    // The archive's final name when it holds exactly files (in order), else empty. Waits
    // for the pool's run first.
    std::wstring Offer(const TSetupFileList &files) {
        Wait(false);
        if (FArchiveName.empty() || FStamps.size() != static_cast<size_t>(files.Count())) return {};
        for (int32_t i = 0; i < files.Count(); ++i) {
            const TSetupFileListItem *item = files.Items(i);
            const TStamp &stamp = FStamps[static_cast<size_t>(i)];
            if (item->FileName != stamp.FileName || item->ArchiveName != stamp.ArchiveName) return {};
            TStamp now;
            if (!StampOf(item->FileName, now) || now.Size != stamp.Size ||
                CompareFileTime(&now.Written, &stamp.Written) != 0)
                return {};
        }
        return FArchiveName;
    }
    // Waits for the pool's run; the final name of the archive it wrote, else empty.
    std::wstring Written() {
        Wait(false);
        return FArchiveName;
    }
    // The archive is the preparation's now: it is left where it is.
    void Take() { FTaken = true; }
    // Stops the pool's run and waits for it; an archive it had not finished goes with it.
    void Cancel() { Wait(true); }
    // Removes the archive (and the backup folder when this made it and it is empty).
    void Discard() {
        if (FPartName.empty()) return;
        RemoveUnfinishedArchive(FPartName);
        if (FMadeFolder) SetupGate()->RemoveFolder(FFolder);
        FPartName.clear();
        FArchiveName.clear();
    }

private:
    struct TStamp {
        std::wstring FileName;
        std::wstring ArchiveName;
        int64_t Size = 0;
        FILETIME Written{};
    };

    static bool StampOf(const std::wstring &fileName, TStamp &stamp) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(obLongPathName(fileName).c_str(), GetFileExInfoStandard, &data)) return false;
        stamp.Size = int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        stamp.Written = data.ftLastWriteTime;
        return true;
    }

    void Wait(bool cancel) {
        if (!FTask) return;
        if (cancel)
            obTaskDispatcher()->Cancel(FTask, true);
        else
            obTaskDispatcher()->WaitFor(FTask);
        FTask = 0;
    }

    // The same choice of files as the preparation's.
    void Write(const TORBTaskCanceledFunc &canceled) {
        TSetupFileList files;
        CollectArchive(files);
        if (files.Count() == 0) return;
        int64_t size = 0;
        std::vector<TStamp> stamps(static_cast<size_t>(files.Count()));
        for (int32_t i = 0; i < files.Count(); ++i) {
            TStamp &stamp = stamps[static_cast<size_t>(i)];
            if (!StampOf(files.Items(i)->FileName, stamp)) return;
            stamp.FileName = files.Items(i)->FileName;
            stamp.ArchiveName = files.Items(i)->ArchiveName;
            size += stamp.Size;
        }
        if (size >= kArchiveSizeLimit) return; // the preparation reports it
        FFolder = GetSetupBackupFolder();
        if (!obDirectoryExists(FFolder)) {
            if (!SetupGate()->ForceFolders(FFolder)) return;
            FMadeFolder = true;
        }
        const std::wstring archiveName = ArchiveFileName();
        FPartName = archiveName + kPartialExt;
        TOwned<TZipFile> archive = New<TZipFile>();
        archive->Open(SetupGate()->Create(FPartName));
        archive->AddFiles(ZipSources(files), zcDeflate, [&canceled](size_t) {
            if (canceled()) throw EAbort();
        });
        archive->Close();
        FStamps = std::move(stamps);
        FArchiveName = archiveName;
    }

    TObjHandle FTask = 0;
    std::vector<TStamp> FStamps;
    std::wstring FFolder;      // the backup folder (kept: the run may be gone when this is removed)
    std::wstring FPartName;    // where the archive is written; empty when none was begun
    std::wstring FArchiveName; // its final name once complete
    bool FMadeFolder = false;
    bool FTaken = false;
};

namespace {
// The backup the running install's close step is writing ahead, for its preparation.
std::atomic<TSetupBackupAhead *> gBackupAhead = nullptr;
} // namespace

// ---- Closing the player ----------------------------------------------------------------

// The product package is unpacked and checked on the task pool meanwhile: the wait costs
// nothing, and no file is touched before both have ended (a damaged package raises here).
TSetupActionCloseApplications::TSetupActionCloseApplications() = default;

TSetupActionCloseApplications::~TSetupActionCloseApplications() {
    TSetupBackupAhead *mine = FBackupAhead.get();
    gBackupAhead.compare_exchange_strong(mine, nullptr);
}

void TSetupActionCloseApplications::DoExecute() {
    ReportStatus(GetCommonString(kStatusClosing));
    TSetupPackageReader *product = SetupResources()->Product();
    if (product) product->BeginOpen();
    CloseAndWait();
    if (product) product->Open();
}

void TSetupActionCloseApplications::CloseAndWait() {
    for (int32_t round = 0; round < MaxRounds; ++round) {
        bool found = false;
        for (const wchar_t *windowClass : kPlayerWindowClasses) {
            HWND window = obFindWindow(windowClass);
            if (!window) continue;
            found = true;
            // A program that hangs, or that asks its user before closing, must not hold up
            // the installer: the message is given up after the timeout.
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, CloseTimeout, &result);
        }
        if (!found) StartBackupAhead();
        Sleep(Pause);
        if (!found) return;
    }
}

void TSetupActionCloseApplications::EndWork() {
    if (FBackupAhead) FBackupAhead->Cancel();
}

std::wstring TSetupActionCloseApplications::BackupAheadName() {
    return FBackupAhead ? FBackupAhead->Written() : std::wstring();
}

// No window of the player is left: the backup need not wait for the pause to end. Only an
// install's preparation takes it.
void TSetupActionCloseApplications::StartBackupAhead() {
    if (!Setup() || Setup()->Mode() != smInstall) return;
    FBackupAhead = New<TSetupBackupAhead>(SetupResources()->Product());
    gBackupAhead = FBackupAhead.get();
}

// ---- Preparing the destination ---------------------------------------------------------

void TSetupActionPrepare::BuildSummary(TSetupSummaryBuilder *builder) {
    builder->BeginLocalizedSection(kPageSetup, L"LB1");
    builder->AddItem(DestPath());
    builder->BeginLocalizedSection(kPageSetup, L"Title");
    builder->AddLocalizedItem(kPageSetup, HasFlag(sfUpdate) ? L"CB1" : HasFlag(sfPortable) ? L"CB3" : L"CB2");
    TOwned<TORBIniFile> installation = TORBIniFile::CreateInMemory();
    const bool listed = LoadInstallation(installation.get());
    // "Back up the previous installation" only where there is one: a fresh install has nothing
    // to keep but the user's files it replaces, which the warning below names.
    if (!HasFlag(sfNoBackup) && (listed || InstalledVersion() > 0)) builder->AddLocalizedItem(kPageSetup, L"CB4");
    bool unlisted = false;
    obDropExceptions([&] { unlisted = !UnlistedTargets(listed ? installation.get() : nullptr).empty(); });
    if (unlisted) builder->AddLocalizedItem(kPageSetup, L"W4");
    if (HasAnotherInstallation()) {
        builder->BeginLocalizedSection(kPageSetup, L"Title");
        builder->AddLocalizedItem(kPageSetup, L"W3");
    }
}

void TSetupActionPrepare::DoExecute() {
    FDone = 0;
    FProfiles.Populate();
    // The settings of a version before 4.00 are taken over into the new profile folder; where
    // they lie in a folder the run leaves alone, the user is told.
    if (HasFlag(sfUpdate) && !HasFlag(sfPortable) && InstalledVersion() < kQIROProfileRenamedIn)
        QIRONoticeSettingsLeft(InstalledVersion(), kSettingsNotTakenOver);
    AddTasks();
    TOwned<TORBStringList> deleteList = New<TORBStringList>();
    // Only a previous installation is backed up and removed, and of the destination only the
    // files its uninstall list names: whatever else the folder holds is the user's.
    TOwned<TORBIniFile> installation = TORBIniFile::CreateInMemory();
    bool damaged = false;
    const bool listed = LoadInstallation(installation.get(), &damaged);
    if (damaged) NoticeListSetAside();
    const bool hasInstallation = listed || InstalledVersion() > 0;
    RecordWhatTheFolderHeld(listed ? installation.get() : nullptr);
    // Which of the files replaced are the user's is known only from a sound list, or where no
    // installation of ours is there; over a damaged list or none, the archive keeps them all and
    // none is put back by the uninstall (the old product's files would come back with it).
    const bool usersFilesKnown = listed || (!hasInstallation && !damaged);
    const std::vector<std::wstring> usersFiles =
        usersFilesKnown ? UnlistedTargets(listed ? installation.get() : nullptr) : std::vector<std::wstring>{};
    TSetupFileList files;
    CollectArchiveFiles(FProfiles, listed ? installation.get() : nullptr, hasInstallation, files);
    CheckTargets(files, usersFiles,
                 listed ? SetupUninstallListFiles(installation.get(), DestPath(), true) : std::vector<std::wstring>{});
    FTotal = FTasks.Count() + files.Count();
    for (int32_t i = 0; i < files.Count(); ++i) deleteList->Add(files.Items(i)->FileName);
    ExcludeNotArchived(files);
    if (!HasFlag(sfNoBackup) || files.Count() > 0) WriteArchive(files);
    KeepUsersFiles(usersFiles);
    if (HasFlag(sfUpdate)) KeepWhatAnUpdateKeeps(deleteList.get());
    AddOldArchives(deleteList.get());
    AddObsoleteFiles(deleteList.get(), hasInstallation);
    AddComponentTargets(deleteList.get());
    SetupRemoveDuplicatePaths(deleteList.get());
    RunTasks(deleteList.get());
    DeleteAll(deleteList.get());
}

// Before the first change, every place the run will change is asked of the gate: the files
// about to be written (the components, the uninstaller's two files, the configuration), the
// backup folder with its archive and kept files, the files the archive takes and the
// preparation deletes, the files the installation lists (its uninstall must reach them), and
// the shortcut places. One it refuses (a link, a folder where a file must go) ends the run at
// once, naming it, with nothing changed.
void TSetupActionPrepare::CheckTargets(const TSetupFileList &files, const std::vector<std::wstring> &usersFiles,
                                       const std::vector<std::wstring> &installedFiles) {
    const std::wstring &dest = DestPath();
    for (TSetupScriptFile *entry : SetupComponentsToExtract())
        SetupGate()->CheckBeforeAnyChange(SetupResources()->ExpandPath(entry->Name), TSetupTarget::File);
    for (const wchar_t *name : {kSetupUninstallerName, kSetupUninstallDataName, kConfigFileName})
        SetupGate()->CheckBeforeAnyChange(dest + name, TSetupTarget::File);
    SetupGate()->CheckBeforeAnyChange(GetSetupBackupFolder(), TSetupTarget::Folder);
    const std::wstring kept = GetSetupKeptFolder();
    SetupGate()->CheckBeforeAnyChange(kept, TSetupTarget::Folder);
    for (const std::wstring &fileName : usersFiles)
        SetupGate()->CheckBeforeAnyChange(kept + fileName.substr(dest.size()), TSetupTarget::File);
    for (int32_t i = 0; i < files.Count(); ++i)
        SetupGate()->CheckBeforeAnyChange(files.Items(i)->FileName, TSetupTarget::File);
    for (const std::wstring &fileName : installedFiles) SetupGate()->CheckBeforeAnyChange(fileName, TSetupTarget::File);
    bool removesShortcuts = false;
    for (int32_t i = 0; i < FTasks.Count(); ++i)
        removesShortcuts = removesShortcuts || dynamic_cast<TSetupUpdateTaskRemoveShortcuts *>(FTasks.Items(i));
    if (removesShortcuts)
        for (const std::wstring &place : QIROShortcutPlaces())
            SetupGate()->CheckBeforeAnyChange(place, place.back() == L'\\' ? TSetupTarget::Folder : TSetupTarget::File);
    if (!MakesShortcutsAndIntegration()) return;
    TSetupScriptGroup *shortcuts = SetupScript()->Shortcuts();
    for (int32_t i = 0; i < shortcuts->GetCount(); ++i)
        SetupGate()->CheckBeforeAnyChange(SetupResources()->ExpandPath(shortcuts->GetItem(i)->Name),
                                          TSetupTarget::File);
}

// Installing over a registered installation that is not updated in place removes its
// registrations first; an update of a 4.00 or later installation keeps them.
void TSetupActionPrepare::AddTasks() {
    auto add = [this](TOwned<TSetupUpdateTask> task) {
        FTasks.Add(task.get());
        task.release();
    };
    const bool update = HasFlag(sfUpdate);
    if (!HasFlag(sfPortable) && !(update && InstalledVersion() >= kQIROProfileRenamedIn)) {
        add(NewSetupUpdateTaskRemoveShellMenu());
        add(NewSetupUpdateTaskRemoveUninstallInfo());
        add(NewSetupUpdateTaskRemoveShortcuts());
    }
    if (!update) return;
    for (int32_t i = 0; i < FProfiles.Count(); ++i) add(New<TSetupUpdateTaskUpdateConfigs>(FProfiles.Items(i)));
}

void TSetupActionPrepare::WriteArchive(TSetupFileList &files) {
    ReportStatus(GetCommonString(kStatusArchiving));
    if (files.Count() == 0) return;
    int64_t size = 0;
    for (int32_t i = 0; i < files.Count(); ++i) size += obFileSize(files.Items(i)->FileName);
    if (size >= kArchiveSizeLimit) throw EInstallerBackupError(kTooManyFiles);

    if (TakeBackupAhead(files)) return;

    ForceDirectoriesOrFail(GetSetupBackupFolder());
    const std::wstring archiveName = ArchiveFileName();
    const std::wstring partName = archiveName + kPartialExt;
    TOwned<TZipFile> archive = New<TZipFile>();
    archive->Open(SetupGate()->Create(partName));
    // The files are compressed side by side on the thread pool; they complete in order, so
    // the first that fails is the one after those counted.
    int32_t added = 0;
    obWithRollback(
        [&] {
            archive->AddFiles(ZipSources(files), zcDeflate, [this, &added](size_t) {
                ++added;
                StepDone();
            });
        },
        [&] {
            const std::exception_ptr error = std::current_exception();
            // The failing call's own code, where it is known.
            const DWORD lastError = obOSErrorOf(error, GetLastError());
            TSetupFileListItem *item = files.Items(added);
            const std::wstring reason = obExceptionMessage(error);
            // Nothing is deleted after a failed backup, so a part of one is no backup: under the
            // final name it would pass for a complete one (a full disk cuts it anywhere).
            obDropExceptions([&] {
                archive->Close();
                RemoveUnfinishedArchive(partName);
            });
            throw EInstallerBackupError(
                SetupBackupErrorText(item->FileName, obFileSize(item->FileName), reason, lastError));
        });
    archive->Close();
    if (!SetupGate()->Move(partName, archiveName)) SetupRaiseOSError(GetLastError(), partName + L" -> " + archiveName);
}

// The archive the close step wrote ahead, when it is the one files make: it takes its own
// name, and the progress counts its files. One that is not is removed first.
bool TSetupActionPrepare::TakeBackupAhead(TSetupFileList &files) {
    TSetupBackupAhead *ahead = gBackupAhead.exchange(nullptr);
    if (!ahead) return false;
    const std::wstring archiveName = ahead->Offer(files);
    if (archiveName.empty() || !SetupGate()->Move(archiveName + kPartialExt, archiveName)) {
        ahead->Discard();
        return false;
    }
    ahead->Take();
    for (int32_t i = 0; i < files.Count(); ++i) StepDone();
    return true;
}

int64_t QIROBackupSize() {
    TSetupFileList files;
    CollectArchive(files);
    int64_t size = 0;
    for (int32_t i = 0; i < files.Count(); ++i) size += obFileSize(files.Items(i)->FileName);
    return size;
}

std::wstring SetupBackupErrorText(const std::wstring &fileName, int64_t size, const std::wstring &reason,
                                  DWORD lastError) {
    const std::wstring text = Format(kCannotArchive, fileName, size) + kCRLF + reason;
    // Without a system error its text would only say "success": the reason is the last word.
    return lastError == ERROR_SUCCESS ? text : text + kCRLF + SysErrorMessage(lastError);
}

void TSetupActionPrepare::KeepWhatAnUpdateKeeps(TORBStringList *deleteList) {
    const std::wstring &dest = DestPath();
    if (InstalledVersion() >= kPluginsKeptFrom) TSetupHelper::RemoveUnder(deleteList, dest + kPluginsFolder);
    for (const wchar_t *folder : kFoldersKept) TSetupHelper::RemoveUnder(deleteList, dest + folder);
    for (int32_t i = deleteList->Count() - 1; i >= 0; --i)
        if (obSameText(deleteList->GetString(i), dest + kFileKept)) deleteList->Delete(i);
}

// All archives of the backup folder but the three newest. Their age is their last write:
// the names hold version numbers, which do not sort as text ("10.00" before "9.99").
void TSetupActionPrepare::AddOldArchives(TORBStringList *deleteList) {
    struct TArchive {
        FILETIME Written;
        std::wstring FileName;
    };
    std::vector<TArchive> archives;
    TORBFindFileInfoPtr info;
    const std::wstring backupFolder = GetSetupBackupFolder();
    // Behind a link the archives are not the installation's.
    if (!SetupGate()->Refusal(backupFolder, TSetupTarget::Folder).empty()) return;
    for (bool found = obFindFirst(backupFolder, L"", kArchiveMask, info, {TORBFileKind::fkFile}); found;
         found = obFindNext(info))
        archives.push_back({info->FindData.ftLastWriteTime, info->FullFileName()});
    std::sort(archives.begin(), archives.end(), [](const TArchive &a, const TArchive &b) {
        if (EarlierThan(a.Written, b.Written)) return true;
        if (EarlierThan(b.Written, a.Written)) return false;
        return a.FileName < b.FileName;
    });
    for (size_t i = 0; i + kArchivesKept < archives.size(); ++i) deleteList->Add(archives[i].FileName);
    // What a killed run was writing is no backup: it goes too.
    for (bool found = obFindFirst(backupFolder, L"", kPartialMask, info, {TORBFileKind::fkFile}); found;
         found = obFindNext(info))
        deleteList->Add(info->FullFileName());
}

void TSetupActionPrepare::AddObsoleteFiles(TORBStringList *deleteList, bool hasInstallation) {
    AddIfExists(deleteList, obShellGetSystemDir() + kObsoleteSystemFile);
    if (!hasInstallation) return; // folders of these names in a folder of the user's are the user's
    const int32_t installed = InstalledVersion();
    for (const TObsoleteFolder &obsolete : kObsoleteFolders)
        if (installed < obsolete.Below) ListFilesInside(DestPath() + obsolete.Folder, deleteList);
}

// The files about to be written are deleted first.
void TSetupActionPrepare::AddComponentTargets(TORBStringList *deleteList) {
    TSetupScriptGroup *components = SetupScript()->Components();
    for (int32_t i = 0; i < components->GetCount(); ++i)
        deleteList->Add(SetupResources()->ExpandPath(components->GetItem(i)->Name));
}

// The user's files that the install replaces go aside (they are in the archive too), under
// their paths in the destination: the uninstaller puts them back, and so does a failed fresh
// install. One that cannot be moved (in use) stops the install before anything is replaced.
void TSetupActionPrepare::KeepUsersFiles(const std::vector<std::wstring> &usersFiles) {
    // The user's links to them at the product's shortcut places go with them and come back
    // with them: once the install lists the files, the uninstall would take such a link for
    // the product's.
    const std::vector<std::wstring> links = QIROLinksTo(usersFiles);
    // Each in a place of its own, with a record of where it came from (QIROKeepFile).
    for (const std::wstring &fileName : usersFiles) QIROKeepFile(fileName);
    for (const std::wstring &link : links) QIROKeepShortcutPlace(link);
}

void TSetupActionPrepare::RunTasks(TORBStringList *deleteList) {
    ReportStatus(GetCommonString(kStatusTasks));
    for (int32_t i = 0; i < FTasks.Count(); ++i) {
        FTasks.Items(i)->Execute(deleteList);
        StepDone();
    }
}

// Files in use are moved away and deleted at the next reboot; a folder goes only once it is
// empty, the deepest first.
void TSetupActionPrepare::DeleteAll(TORBStringList *deleteList) {
    ReportStatus(GetCommonString(kStatusDeleting));
    // What lies behind a link below the destination is not the installation's, and neither is
    // a link itself: the gate refuses both, and they stay off the list (their folders too).
    TSetupGate *gate = SetupGate();
    for (int32_t i = deleteList->Count() - 1; i >= 0; --i)
        if (!gate->Refusal(deleteList->GetString(i), TSetupTarget::File).empty()) deleteList->Delete(i);
    // One that stays (another program holds it without letting it be moved) would be left in
    // the new installation as if it belonged there: the run fails and is undone, naming every
    // file that stayed, so that the person can close each program before trying again.
    std::vector<std::wstring> files;
    for (int32_t i = 0; i < deleteList->Count(); ++i) files.push_back(deleteList->GetString(i));
    SetupDeleteEachOrFail(files);
    for (int32_t i = 0; i < deleteList->Count(); ++i)
        deleteList->SetString(i, obExtractFilePath(deleteList->GetString(i)));
    SetupRemoveDuplicatePaths(deleteList);
    deleteList->Sort();
    for (int32_t i = deleteList->Count() - 1; i >= 0; --i) SetupGate()->RemoveFolder(deleteList->GetString(i));
}

void TSetupActionPrepare::StepDone() {
    ++FDone;
    SetProgress(MulDiv(FDone, 100, FTotal));
}

// ---- Configuration migration -----------------------------------------------------------

void TSetupUpdateTaskUpdateConfigs::Execute(TORBStringList *deleteList) {
    const std::wstring &dest = DestPath();
    const std::wstring &path = FProfile->Path;
    const int32_t installed = InstalledVersion();
    TSetupHelper::CopyDirectory(FProfile->OldPath, path, false);
    TSetupHelper::RemoveUnder(deleteList, path);
    if (installed < kQIROProfileRenamedIn) {
        RenameIfExists(dest, kDestRenamesBefore4000);
        for (const TRename &rename : kProfileRenamesBefore4000) RenameIfExists(path, rename);
        for (const wchar_t *name : kProfileDropsBefore4000) AddIfExists(deleteList, path + name);
    }
    if (installed < kOldSkinsBefore)
        for (const wchar_t *name : kOldSkins) AddIfExists(deleteList, dest + name);
    if (installed < kAlbumArtsBefore) AddIfExists(deleteList, path + kAlbumArts);
    if (installed < kAlbumArtCacheBefore) {
        AddIfExists(deleteList, path + kAlbumArtCache);
        // A failure changes nothing.
        obDropExceptions([&] { SetupGate()->Move(path + kAlbumArtsForURLs.From, path + kAlbumArtsForURLs.To); });
    }
    if (installed < kOldEncodersBefore) {
        AddIfExists(deleteList, dest + kOldResampler);
        for (const wchar_t *folder : kOldEncoderFolders) ListFilesInside(dest + folder, deleteList);
    }
}

// ---- Add-ons ---------------------------------------------------------------------------

void TSetupActionAddonsInstall::BuildSummary(TSetupSummaryBuilder *builder) {
    TORBIniFile *options = SetupOptions();
    builder->BeginLocalizedSection(kPageAddons, L"Title");
    if (options->ReadBool(kCommonSection, kAddonsViewer, false)) builder->AddLocalizedItem(kPageAddons, L"CB1");
    if (options->ReadBool(kCommonSection, kAddonsExtensions, false)) builder->AddLocalizedItem(kPageAddons, L"CB2");
    if (options->ReadBool(kCommonSection, kAddonsShortcuts, false)) builder->AddLocalizedItem(kPageAddons, L"CB3");
}

void TSetupActionAddonsInstall::DoExecute() {
    TORBIniFile *options = SetupOptions();
    const bool viewer = options->ReadBool(kCommonSection, kAddonsViewer, false);
    const bool extensions = options->ReadBool(kCommonSection, kAddonsExtensions, false);
    const bool shortcuts = options->ReadBool(kCommonSection, kAddonsShortcuts, false);
    if (!viewer && !extensions && !shortcuts) return;

    TOwned<TORBStringList> addons = SetupResources()->LoadStrings(kAddonsFile);
    const std::wstring installerName = addons->GetValue(kAddonsInstaller);
    // A new folder of its own: nothing planted under that name in the temporary folder is run
    // or written over.
    FFolder = SetupGate()->NewTempFolder();
    const std::wstring installer = FFolder + obExtractFileName(installerName);
    TOwned<TMemoryStream> data = SetupResources()->GetFile(installerName);
    SetupGate()->Write(installer, data.get());
    FInstaller = installer;

    std::wstring params;
    if (!extensions) params += addons->GetValue(kAddonsNoExtensionsParam) + L" ";
    if (viewer) params += addons->GetValue(kAddonsViewerParam) + L" ";
    if (shortcuts) params += addons->GetValue(kAddonsShortcutsParam) + L" ";
    obShellExecute(installer, Format(addons->GetValue(kAddonsCommandLine), params));
}

void TSetupActionAddonsInstall::EndWork() {
    if (FFolder.empty()) return;
    // What stays in the temporary folder (the add-on installer still running from it, say) is
    // said: it goes at the next start of Setup, and the user would else not know it is there.
    TSetupGate *gate = SetupGate();
    if (!FInstaller.empty() && !gate->Delete(FInstaller))
        Setup()->AddNotice(gate->Say(kSetupMadeFileStays, FInstaller));
    if (!gate->RemoveFolder(FFolder))
        Setup()->AddNotice(gate->Say(kSetupMadeFolderStays, obExcludeTrailingPathDelimiter(FFolder)));
}

// ---- Action classes --------------------------------------------------------------------

TOwned<TSetupAction> NewSetupActionCloseApplications() { return New<TSetupActionCloseApplications>(); }
TOwned<TSetupAction> NewSetupActionPrepare() { return New<TSetupActionPrepare>(); }
TOwned<TSetupAction> NewSetupActionAddonsInstall() { return New<TSetupActionAddonsInstall>(); }
