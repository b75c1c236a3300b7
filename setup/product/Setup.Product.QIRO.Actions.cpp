#include "Setup.Product.QIRO.Actions.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.h"

#include "Format.h"

namespace {
const wchar_t kPortableProfileFolder[] = L"Profile\\";
const wchar_t kOldProfileFolder[] = L"QIRO3";
const wchar_t kBackupFolder[] = L"!Backup\\";
const wchar_t kKeptFolder[] = L"Replaced\\";
const wchar_t kCannotCopy[] = L"Cannot copy \"%s\" to \"%s\"";
} // namespace

std::wstring TSetupProfileHelper::GetProfilePath(const std::wstring &appDataFolder, int32_t versionId) {
    if (appDataFolder.empty()) return Setup()->DestPath() + kPortableProfileFolder;
    const std::wstring name =
        versionId < kQIROProfileRenamedIn ? std::wstring(kOldProfileFolder) : SetupProductInfo()->GetName();
    // Folders read from other users' registry hives come without a trailing delimiter.
    return obIncludeTrailingPathDelimiter(appDataFolder) + name + L"\\";
}

void TSetupUpdateTask::Undo() {}

std::wstring GetSetupBackupFolder() { return Setup()->DestPath() + kBackupFolder; }

std::wstring GetSetupKeptFolder() { return GetSetupBackupFolder() + kKeptFolder; }

bool QIROPutBackKeptFiles() {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring kept = GetSetupKeptFolder();
    if (!obDirectoryExists(kept) || SetupPassesReparsePoint(dest, kept)) return true;
    bool allBack = true;
    obEnumFiles(kept, {TORBFileKind::fkFile}, true, [&](TORBFindFileInfo &info) {
        const std::wstring keptName = info.FullFileName();
        const std::wstring place = dest + keptName.substr(kept.size());
        const bool free = !obFileExists(place) && !obDirectoryExists(place) && !SetupPassesReparsePoint(dest, place);
        if (!free || !obForceDirectories(obExtractFilePath(place)) || !obMoveFile(keptName, place)) allBack = false;
    });
    // Sub-folders come before their parents: each goes when it is empty.
    obEnumFiles(kept, {TORBFileKind::fkFolder}, true, [](TORBFindFileInfo &info) { obRemoveDir(info.FullFileName()); });
    obRemoveDir(kept);
    return allBack;
}

void TSetupHelper::CopyDirectory(const std::wstring &source, const std::wstring &target, bool deleteSource) {
    if (obSameText(source, target)) return;
    if (!obCopyDirectory(source, target, L"", true)) throw EInstallerInstallError(Format(kCannotCopy, source, target));
    if (deleteSource) obDeleteDirectory(source, true);
}

void TSetupHelper::RemoveUnder(TORBStringList *list, const std::wstring &prefix) {
    for (int32_t i = list->Count() - 1; i >= 0; --i)
        if (obStartsWith(list->GetString(i), prefix, true)) list->Delete(i);
}

// The extraction is the engine's own step; the product only places it in its list.
TOwned<TSetupAction> NewSetupActionExtract() { return New<TSetupActionExtract>(); }
