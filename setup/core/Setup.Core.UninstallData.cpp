#include "Setup.Core.UninstallData.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Destination.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Package.h"
#include "Setup.Core.Resources.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Setup.Gate.Errors.h"

#include "Format.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {
const wchar_t kCountKey[] = L"Count";
const wchar_t kInstallationSection[] = L"Installation";
const wchar_t kFolderKey[] = L"Folder";
const wchar_t kIdKey[] = L"Id";
// Beside the list: for entry i, the digest of the file the install wrote there.
const wchar_t kWrittenSection[] = L"Written";

const wchar_t kDamagedList[] = L"The list of installed files in \"%s\" is damaged";

// path lies inside folder (both full, folder with a trailing backslash).
bool IsInside(const std::wstring &path, const std::wstring &folder) {
    return path.size() > folder.size() && obStartsWith(path, folder, true);
}

// Whether the [Uninstall] list adds up: "Count" a positive number and the keys exactly "0" to
// Count-1 beside it; count receives the number. Anything else would make the uninstall remove
// nothing (or only part) and still drop the installation's entry. The work is bounded by the
// keys the list really holds, whatever "Count" claims.
bool ListAddsUp(TORBIniFile *script, int32_t &count) {
    TOwned<TORBStringList> keys = New<TORBStringList>();
    script->ReadKeys(kUninstallSection, keys.get());
    const std::wstring text = obTrim(script->ReadString(kUninstallSection, kCountKey, L""));
    int64_t claimed = 0;
    if (!obTryStrToInt64(text.c_str(), obStringLength(text), claimed) || claimed <= 0 || claimed + 1 != keys->Count())
        return false;
    std::unordered_set<std::wstring> names;
    for (int32_t i = 0; i < keys->Count(); ++i) names.insert(obUpperCase(keys->GetString(i)));
    for (int32_t i = 0; i < claimed; ++i)
        if (names.count(std::to_wstring(i)) == 0) return false;
    count = static_cast<int32_t>(claimed);
    return true;
}

// An entry whose path the system would read otherwise than it is written: a name ending in a
// dot or a blank ("...", "name. ") that is not "." or "..", which the full path resolves.
bool IsAlteredEntry(const std::wstring &entry) {
    std::wstring text = entry;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    std::vector<std::wstring> names;
    obExplodeString(text, L"\\", names);
    return std::any_of(names.begin(), names.end(), [](const std::wstring &name) {
        return name != L"." && name != L".." && SetupIsAlteredName(name);
    });
}

bool SameFolder(const std::wstring &a, const std::wstring &b) {
    if (obSameText(a, b)) return true;
    const std::wstring finalA = SetupFinalPathName(a);
    return !finalA.empty() && obSameText(finalA, SetupFinalPathName(b));
}

// The Id folder's own configuration gives the product's installation there; empty for none.
std::wstring InstallationIdIn(const std::wstring &folder) {
    TSetupProductInfo *product = SetupProductInfo();
    return product ? obTrim(product->InstallationIdIn(folder)) : std::wstring();
}

// Whether the product's uninstall entry points at folder: an installation registered there.
bool RegisteredIn(const std::wstring &folder) {
    TSetupProductInfo *product = SetupProductInfo();
    std::wstring registered;
    return product && TSetupAppRepo::FindInstallPath(product->GetName(), registered) &&
           SameFolder(obIncludeTrailingPathDelimiter(registered), folder);
}

// Whether folder's own facts show the product installed there: its configuration says so, or
// the product's uninstall entry points at it. A folder that merely holds a copy of an
// installation's uninstaller and data shows neither.
bool ShowsAnInstallation(const std::wstring &folder) {
    TSetupProductInfo *product = SetupProductInfo();
    return product && (product->IsInstalledIn(folder) || RegisteredIn(folder));
}

// The files of the product package a program carries, told by size and digest: a file of the
// same contents is one the program put in place, or one whose loss costs the user nothing. The
// package is read on the first question, each file's digest worked out once, when a file of
// its size is asked about.
class TCarriedFiles {
public:
    explicit TCarriedFiles(const std::wstring &program) : FProgram(program) {}

    bool Carries(const std::wstring &fileName) {
        Open();
        if (!FPackage) return false;
        const auto [first, last] = FBySize.equal_range(obFileSize(fileName));
        if (first == last) return false;
        const std::wstring digest = SetupFileDigest(fileName);
        if (digest.empty()) return false;
        for (auto it = first; it != last; ++it)
            if (obSameText(DigestOf(it->second), digest)) return true;
        return false;
    }

private:
    void Open() {
        if (FOpened) return;
        FOpened = true;
        try {
            FPackage = SetupReadPackageResourceOf(FProgram, kSetupProductResourceName);
        } catch (const Exception &) {
            return; // none there, or none readable: nothing is vouched for
        }
        TSetupPackageFileTable *table = FPackage->FileTable();
        for (int32_t i = 0; i < table->Count(); ++i) FBySize.emplace(table->Items(i)->Size, table->Items(i));
    }

    const std::wstring &DigestOf(TSetupPackageFileTableItem *item) {
        std::wstring &digest = FDigests[item];
        if (digest.empty())
            obDropExceptions([&] {
                TOwned<TStream> file = FPackage->OpenFile(item->Name);
                if (file) digest = SetupStreamDigest(file.get());
            });
        return digest;
    }

    std::wstring FProgram;
    bool FOpened = false;
    TOwned<TSetupPackageReader> FPackage;
    std::unordered_multimap<int64_t, TSetupPackageFileTableItem *> FBySize;
    std::unordered_map<TSetupPackageFileTableItem *, std::wstring> FDigests;
};
} // namespace

bool SetupLoadUninstallData(const std::wstring &folder, TORBIniFile *script) {
    const std::wstring fileName = obIncludeTrailingPathDelimiter(folder) + kSetupUninstallDataName;
    if (!obFileExists(fileName)) return false;
    try {
        TOwned<TORBFileStream> file = New<TORBFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
        TOwned<TSetupPackageReader> package = New<TSetupPackageReader>(file.get());
        TOwned<TMemoryStream> text;
        if (!package->Read(kSetupUninstallScript, text)) return false;
        TOwned<TORBIniFile> loaded = TORBIniFile::CreateInMemory();
        loaded->LoadFromStream(text.get());
        script->Assign(loaded.get());
        return true;
    } catch (const Exception &) {
        return false; // damaged or unreadable: no installation we can trust
    }
}

bool SetupUninstallDataIsDamaged(const std::wstring &folder) {
    const std::wstring fileName = obIncludeTrailingPathDelimiter(folder) + kSetupUninstallDataName;
    if (!obFileExists(fileName)) return false;
    // Shared as the uninstaller reads it: a viewer that holds it open keeps it no less sound.
    TOwned<TORBFileStream> file = New<TORBFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    try {
        TOwned<TSetupPackageReader> package = New<TSetupPackageReader>(file.get());
        return !package->Exists(kSetupUninstallScript);
    } catch (const Exception &) {
        return true; // cut short, or not a package: a header, a block or a checksum that does not hold
    }
}

bool SetupUninstallListIsFor(TORBIniFile *script, const std::wstring &folder) {
    const std::wstring recorded = SetupUninstallListFolder(script);
    if (recorded.empty()) return ShowsAnInstallation(folder);
    if (SameFolder(recorded, folder)) return true;
    const std::wstring id = obTrim(script->ReadString(kInstallationSection, kIdKey, L""));
    return !id.empty() && obSameText(id, InstallationIdIn(folder));
}

bool SetupUninstallListIsFoldersOwn(TORBIniFile *script, const std::wstring &folder) {
    const std::wstring recorded = SetupUninstallListFolder(script);
    return recorded.empty() ? RegisteredIn(folder) : SameFolder(recorded, folder);
}

bool SetupIsUninstallerFile(const std::wstring &path, const std::wstring &folder) {
    return obSameText(path, folder + kSetupUninstallerName) || obSameText(path, folder + kSetupUninstallDataName);
}

bool SetupHoldsItsUninstaller(const std::wstring &folder) {
    if (!obFileExists(folder + kSetupUninstallerName)) return false;
    TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
    return SetupLoadUninstallData(folder, data.get()) && SetupUninstallListIsFor(data.get(), folder);
}

std::wstring SetupInstallationId(TORBIniFile *options) {
    std::wstring id = obTrim(options->ReadString(kInstallationSection, kIdKey, L""));
    if (id.empty()) {
        id = obCreateGUIDString();
        options->WriteString(kInstallationSection, kIdKey, id);
    }
    return id;
}

bool SetupUninstallListAddsUp(TORBIniFile *script) {
    int32_t count = 0;
    return ListAddsUp(script, count);
}

void SetupWriteUninstallList(TORBIniFile *script, const std::wstring &destPath, const std::vector<std::wstring> &paths,
                             const std::wstring &portableId) {
    int32_t count = 0;
    for (const std::wstring &path : paths) {
        const bool inside = obStartsWith(path, destPath, true);
        script->WriteString(kUninstallSection, std::to_wstring(count++), inside ? path.substr(destPath.size()) : path);
    }
    script->WriteInteger(kUninstallSection, kCountKey, count);
    // What each file is as the install wrote it: a copy of the data travels to another folder
    // (and so does the configuration), but the files of the user's there are not these.
    script->DeleteSection(kWrittenSection);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (obSameText(paths[i], destPath + kSetupUninstallDataName)) continue; // written after its list
        const std::wstring digest = SetupFileDigest(paths[i]);
        if (!digest.empty()) script->WriteString(kWrittenSection, std::to_wstring(i), digest);
    }
    script->WriteString(kInstallationSection, kFolderKey, destPath);
    if (portableId.empty())
        script->DeleteKey(kInstallationSection, kIdKey);
    else
        script->WriteString(kInstallationSection, kIdKey, portableId);
}

bool SetupUninstallListIsPortable(TORBIniFile *script) {
    return !obTrim(script->ReadString(kInstallationSection, kIdKey, L"")).empty();
}

std::wstring SetupUninstallListFolder(TORBIniFile *script) {
    const std::wstring folder = obTrim(script->ReadString(kInstallationSection, kFolderKey, L""));
    return SetupIsAbsolutePath(folder) ? obIncludeTrailingPathDelimiter(folder) : std::wstring();
}

std::vector<std::wstring> SetupUninstallListFiles(TORBIniFile *script, const std::wstring &destPath,
                                                  bool throughLinks) {
    if (!SetupIsAbsolutePath(destPath)) return {};
    int32_t count = 0;
    if (!ListAddsUp(script, count))
        throw EInstallerInstallError(Format(kDamagedList, obExcludeTrailingPathDelimiter(destPath)));

    // Data taken for the folder only by what travels with a copy of it vouches for no file
    // it records no digest of: the program beside it tells.
    const bool ownData = SetupUninstallListIsFoldersOwn(script, destPath);
    TCarriedFiles carried(destPath + kSetupUninstallerName);
    TOwned<TORBStringList> files = New<TORBStringList>();
    for (int32_t i = 0; i < count; ++i) {
        const std::wstring entry = script->ReadString(kUninstallSection, std::to_wstring(i), L"");
        if (entry.empty() || IsAlteredEntry(entry)) continue;
        const std::wstring path = SetupFullPathName(SetupIsAbsolutePath(entry) ? entry : destPath + entry);
        // One reached through a link (or itself a file link) is not the installation's: deleting
        // a file link may delete its target (Wine deletes through a file's symbolic link).
        if (!IsInside(path, destPath) || (!throughLinks && !TSetupGate::LinkBelow(destPath, path).empty())) continue;
        // A file that is not what the install wrote there (a file of the user's beside a copy
        // of the data, whatever configuration came with it) is not the installation's. One that
        // cannot be read now (a program holds it) is judged by the list alone: removing it
        // fails and says so, where passing it over would leave it unsaid.
        const std::wstring written = script->ReadString(kWrittenSection, std::to_wstring(i), L"");
        if (written.empty()) {
            if (!ownData && !SetupIsUninstallerFile(path, destPath) && !carried.Carries(path)) continue;
        } else {
            const std::wstring found = SetupFileDigest(path);
            if (!found.empty() && !obSameText(found, written)) continue;
        }
        files->Add(path);
    }
    SetupRemoveDuplicatePaths(files.get());
    std::vector<std::wstring> result;
    result.reserve(files->Count());
    for (int32_t i = 0; i < files->Count(); ++i) result.push_back(files->GetString(i));
    return result;
}
