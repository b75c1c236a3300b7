#include "Setup.Product.QIRO.Actions.h"

#include "ORB.Classes.StringList.h"
#include "Streams.h"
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

namespace {
const wchar_t kOriginsName[] = L"Origins.txt";
const wchar_t kWaits[] = L"\"%s\" waits in \"%s\"";

struct TKeptRecord {
    std::wstring Kept;   // relative to the destination
    std::wstring Origin; // relative to the destination
};

std::vector<TKeptRecord> ReadOrigins() {
    std::vector<TKeptRecord> records;
    const std::wstring file = GetSetupKeptFolder() + kOriginsName;
    if (!obFileExists(file) || !SetupGate()->Refusal(file, TSetupTarget::File).empty()) return records;
    TOwned<TORBStringList> lines = New<TORBStringList>();
    TOwned<TORBFileStream> stream = New<TORBFileStream>(file, fmOpenRead | fmShareDenyWrite);
    lines->LoadFromStream(stream.get());
    for (int32_t i = 0; i < lines->Count(); ++i) {
        const std::wstring line = lines->GetString(i);
        const size_t tab = line.find(L'\t');
        if (tab != std::wstring::npos) records.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return records;
}

void WriteOrigins(const std::vector<TKeptRecord> &records) {
    const std::wstring file = GetSetupKeptFolder() + kOriginsName;
    if (records.empty()) {
        SetupGate()->Delete(file);
        return;
    }
    TOwned<TORBStringList> lines = New<TORBStringList>();
    for (const TKeptRecord &record : records) lines->Add(record.Kept + L"\t" + record.Origin);
    TOwned<TMemoryStream> text = New<TMemoryStream>();
    lines->SaveToStream(text.get());
    SetupGate()->Write(file, text.get());
}

// A name nothing is kept under yet.
std::wstring OwnPlace(const std::wstring &keptName) {
    std::wstring place = keptName;
    for (int32_t n = 2; obFileExists(place) || obDirectoryExists(place) || obIsLink(place); ++n)
        place = keptName + L"." + std::to_wstring(n);
    return place;
}
} // namespace

void QIROKeepFile(const std::wstring &fileName) {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring relative = fileName.substr(dest.size());
    const std::wstring keptName = OwnPlace(GetSetupKeptFolder() + relative);
    TSetupGate *gate = SetupGate();
    if (!gate->ForceFolders(obExtractFilePath(keptName)))
        SetupRaiseOSError(GetLastError(), obExtractFilePath(keptName));
    std::vector<TKeptRecord> records = ReadOrigins();
    records.push_back({keptName.substr(dest.size()), relative});
    WriteOrigins(records);
    if (!gate->Move(fileName, keptName)) SetupRaiseOSError(GetLastError(), fileName + L" -> " + keptName);
}

std::vector<std::wstring> QIROPutBackKeptFiles() {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring kept = GetSetupKeptFolder();
    TSetupGate *gate = SetupGate();
    std::vector<std::wstring> waiting;
    if (!obDirectoryExists(kept) && !obIsLink(kept)) return waiting;
    if (!gate->Refusal(kept, TSetupTarget::Folder).empty()) {
        waiting.push_back(Format(kWaits, obExcludeTrailingPathDelimiter(kept), obExcludeTrailingPathDelimiter(kept)));
        return waiting;
    }
    // Nothing is put back over what stands in its place now, nor through a link on either side.
    auto putBack = [&](const std::wstring &keptName, const std::wstring &place) {
        const bool free = !obFileExists(place) && !obDirectoryExists(place) && !obIsLink(place) &&
                          gate->Refusal(place, TSetupTarget::File).empty() &&
                          gate->Refusal(keptName, TSetupTarget::File).empty();
        bool back = false;
        obDropExceptions(
            [&] { back = free && gate->ForceFolders(obExtractFilePath(place)) && gate->Move(keptName, place); });
        if (!back) waiting.push_back(Format(kWaits, place, keptName));
        return back;
    };
    const std::wstring origins = kept + kOriginsName;
    if (obFileExists(origins)) {
        std::vector<TKeptRecord> left;
        for (const TKeptRecord &record : ReadOrigins()) {
            const std::wstring keptName = dest + record.Kept;
            if (!obFileExists(keptName) && !obIsLink(keptName)) continue; // back already
            if (!putBack(keptName, dest + record.Origin)) left.push_back(record);
        }
        WriteOrigins(left);
    } else {
        // Every file, hidden and system ones too.
        TSetupGate::Walk(kept, [&](const std::wstring &keptName, bool isFolder, bool) {
            if (!isFolder) putBack(keptName, dest + keptName.substr(kept.size()));
        });
    }
    TSetupGate::Walk(kept, [&](const std::wstring &path, bool isFolder, bool) {
        if (isFolder) gate->RemoveFolder(path);
    });
    gate->RemoveFolder(kept);
    return waiting;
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
