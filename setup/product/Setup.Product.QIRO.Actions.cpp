#include "Setup.Product.QIRO.Actions.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Gate.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.h"

#include "Boundary.h"
#include "Format.h"

namespace {
const wchar_t kPortableProfileFolder[] = L"Profile\\";
const wchar_t kOldProfileFolder[] = L"QIRO3";
const wchar_t kBackupFolder[] = L"!Backup\\";
const wchar_t kKeptFolder[] = L"Replaced\\";
const wchar_t kCannotCopy[] = L"Cannot copy \"%s\" to \"%s\"";
const wchar_t kNothingChanged[] = L" Nothing was changed.";
} // namespace

std::wstring TSetupProfileHelper::GetProfilePath(const std::wstring &appDataFolder, int32_t versionId) {
    if (appDataFolder.empty()) return Setup()->DestPath() + kPortableProfileFolder;
    const std::wstring name =
        versionId < kQIROProfileRenamedIn ? std::wstring(kOldProfileFolder) : SetupProductInfo()->GetName();
    // Folders read from other users' registry hives come without a trailing delimiter.
    return obIncludeTrailingPathDelimiter(appDataFolder) + name + L"\\";
}

void QIROCheckTarget(const std::wstring &path, TSetupTarget kind) {
    const std::wstring refusal = SetupGate()->Refusal(path, kind);
    if (!refusal.empty()) throw EInstallerRefusedError(refusal + kNothingChanged);
}

std::wstring GetSetupBackupFolder() { return Setup()->DestPath() + kBackupFolder; }

std::wstring GetSetupKeptFolder() { return GetSetupBackupFolder() + kKeptFolder; }

bool QIROPutBackKeptFiles() {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring kept = GetSetupKeptFolder();
    TSetupGate *gate = SetupGate();
    if (!obDirectoryExists(kept) || !gate->Refusal(kept, TSetupTarget::Folder).empty()) return true;
    bool allBack = true;
    // Every file, hidden and system ones too; a link is never followed, on either side, and
    // nothing is put back over what stands in its place now.
    TSetupGate::Walk(kept, [&](const std::wstring &keptName, bool isFolder, bool isLink) {
        if (isFolder) {
            gate->RemoveFolder(keptName);
            return;
        }
        const std::wstring place = dest + keptName.substr(kept.size());
        const bool free = !isLink && !obFileExists(place) && !obDirectoryExists(place) &&
                          gate->Refusal(place, TSetupTarget::File).empty() &&
                          gate->Refusal(keptName, TSetupTarget::File).empty();
        if (!free || !gate->ForceFolders(obExtractFilePath(place)) || !gate->Move(keptName, place)) allBack = false;
    });
    gate->RemoveFolder(kept);
    return allBack;
}

void TSetupHelper::CopyDirectory(const std::wstring &source, const std::wstring &target, bool deleteSource) {
    if (obSameText(source, target)) return;
    const std::wstring from = obIncludeTrailingPathDelimiter(source);
    const std::wstring to = obIncludeTrailingPathDelimiter(target);
    bool copied = obDirectoryExists(from);
    obCatchInto(
        [&] {
            TSetupGate *gate = SetupGate();
            TSetupGate::Walk(from, [&](const std::wstring &path, bool isFolder, bool isLink) {
                if (isFolder || isLink || !copied) return;
                const std::wstring copy = to + path.substr(from.size());
                copied = gate->ForceFolders(obExtractFilePath(copy)) && gate->Copy(path, copy);
            });
        },
        [&copied](const std::exception_ptr &) { copied = false; });
    if (!copied) throw EInstallerInstallError(Format(kCannotCopy, source, target));
    if (deleteSource) SetupGate()->RemoveTree(from);
}

void TSetupHelper::RemoveUnder(TORBStringList *list, const std::wstring &prefix) {
    for (int32_t i = list->Count() - 1; i >= 0; --i)
        if (obStartsWith(list->GetString(i), prefix, true)) list->Delete(i);
}

// The extraction is the engine's own step; the product only places it in its list.
TOwned<TSetupAction> NewSetupActionExtract() { return New<TSetupActionExtract>(); }
