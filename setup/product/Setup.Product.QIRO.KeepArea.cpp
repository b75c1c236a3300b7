#include "Setup.Product.QIRO.KeepArea.h"

#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Product.QIRO.Shortcuts.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Destination.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.h"

#include "Boundary.h"
#include "Format.h"
#include "Streams.h"

#include <algorithm>

namespace {
const wchar_t kKeptFolder[] = L"Replaced\\";
const wchar_t kOriginsName[] = L"Origins.txt";
const wchar_t kWaits[] = L"\"%s\" waits in \"%s\"";
const TSetupGateText kRecordsStay{L"G39", L"Setup could not update \"%s\", its record of the files of yours that it "
                                          L"kept: another program holds it. It may still name files that are back in "
                                          L"their places."};

struct TKeptRecord {
    std::wstring Kept;   // relative to the destination
    std::wstring Origin; // relative to the destination, or one of the product's shortcut places
};

// Where a record's file goes back to.
std::wstring PlaceOf(const std::wstring &origin) {
    return SetupIsAbsolutePath(origin) ? origin : Setup()->DestPath() + origin;
}

// The record of place: relative when it lies in the destination.
std::wstring OriginOf(const std::wstring &place) {
    const std::wstring &dest = Setup()->DestPath();
    return obStartsWith(place, dest, true) ? place.substr(dest.size()) : place;
}

// Reads file as the records a run wrote: nothing but lines of a file in the keep area and the
// place it came from. False for any other file (the user's own under that name).
bool ReadRecords(const std::wstring &file, std::vector<TKeptRecord> &records) {
    records.clear();
    if (!obFileExists(file) || !SetupGate()->Refusal(file, TSetupTarget::File).empty()) return false;
    TOwned<TORBStringList> lines = New<TORBStringList>();
    TOwned<TORBFileStream> stream = New<TORBFileStream>(file, fmOpenRead | fmShareDenyWrite);
    lines->LoadFromStream(stream.get());
    const std::wstring keptPrefix = GetSetupKeptFolder().substr(Setup()->DestPath().size());
    for (int32_t i = 0; i < lines->Count(); ++i) {
        const std::wstring line = lines->GetString(i);
        if (line.empty()) continue;
        const size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos) return false;
        const TKeptRecord record{line.substr(0, tab), line.substr(tab + 1)};
        if (record.Kept.size() <= keptPrefix.size() || !obStartsWith(record.Kept, keptPrefix, true) ||
            record.Origin.empty() || (SetupIsAbsolutePath(record.Origin) && !QIROIsShortcutPlace(record.Origin)))
            return false;
        records.push_back(record);
    }
    return !records.empty();
}

// The keep area's records: "Origins.txt", or, where a file of the user's has that name, the
// first of "Origins.txt.2", ".3", ... that a run wrote or that is free. A file no run wrote is
// never read as records, written over or deleted.
struct TRecords {
    std::wstring File;
    bool Exists = false;
    std::vector<TKeptRecord> Items;
};

TRecords FindRecords() {
    const std::wstring first = GetSetupKeptFolder() + kOriginsName;
    TRecords found;
    for (int32_t n = 1;; ++n) {
        found.File = n == 1 ? first : first + L"." + std::to_wstring(n);
        if (!obFileExists(found.File) && !obDirectoryExists(found.File) && !obIsLink(found.File)) return found;
        if (ReadRecords(found.File, found.Items)) {
            found.Exists = true;
            // A record whose kept file is gone (back in its place while another program held
            // the records) names nothing: kept again under its name, a file would go back twice.
            std::erase_if(found.Items, [](const TKeptRecord &record) {
                const std::wstring kept = Setup()->DestPath() + record.Kept;
                return !obFileExists(kept) && !obIsLink(kept);
            });
            return found;
        }
    }
}

// A name the records may have: "Origins.txt", or that with ".2", ".3", ... added.
bool IsRecordsName(const std::wstring &path) {
    const std::wstring first = GetSetupKeptFolder() + kOriginsName;
    if (obSameText(path, first)) return true;
    if (path.size() <= first.size() + 1 || !obStartsWith(path, first + L".", true)) return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(first.size() + 1), path.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Replaces the records a run wrote (deletes them when there are none left). Raises the gate's
// refusal or the system's error, the records as they were, when they cannot be replaced or
// deleted (another program holds them).
void WriteOrigins(const std::vector<TKeptRecord> &records) {
    const TRecords found = FindRecords();
    if (records.empty()) {
        if (found.Exists && !SetupGate()->Delete(found.File)) SetupRaiseOSError(GetLastError(), found.File);
        return;
    }
    TOwned<TORBStringList> lines = New<TORBStringList>();
    for (const TKeptRecord &record : records) lines->Add(record.Kept + L"\t" + record.Origin);
    TOwned<TMemoryStream> text = New<TMemoryStream>();
    lines->SaveToStream(text.get());
    SetupGate()->Write(found.File, text.get());
}

// The name of fileName (inside the destination) as it stands on the disk, relative to the
// destination: the user's "README.TXT" where the product writes "Readme.txt".
std::wstring SpelledAsOnDisk(const std::wstring &fileName) {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring finalDest = obIncludeTrailingPathDelimiter(SetupFinalPathName(dest));
    const std::wstring finalFile = SetupFinalPathName(fileName);
    if (finalDest.size() > 1 && obStartsWith(finalFile, finalDest, true) &&
        obSameText(finalFile.substr(finalDest.size()), fileName.substr(dest.size())))
        return finalFile.substr(finalDest.size());
    return fileName.substr(dest.size());
}

// A name nothing is kept under yet.
std::wstring OwnPlace(const std::wstring &keptName) {
    std::wstring place = keptName;
    for (int32_t n = 2; obFileExists(place) || obDirectoryExists(place) || obIsLink(place); ++n)
        place = keptName + L"." + std::to_wstring(n);
    return place;
}

// Moves fileName into the kept folder under keptName, recorded first with where it goes back.
void Keep(const std::wstring &fileName, const std::wstring &keptName, const std::wstring &origin) {
    TSetupGate *gate = SetupGate();
    if (!gate->ForceFolders(obExtractFilePath(keptName)))
        SetupRaiseOSError(GetLastError(), obExtractFilePath(keptName));
    std::vector<TKeptRecord> records = FindRecords().Items;
    records.push_back({keptName.substr(Setup()->DestPath().size()), origin});
    WriteOrigins(records);
    if (!gate->Move(fileName, keptName)) SetupRaiseOSError(GetLastError(), fileName + L" -> " + keptName);
}

// A kept file (absolute) and the place it goes back to; Recorded when Origins.txt names it.
struct TKeptFile {
    std::wstring Kept;
    std::wstring Place;
    bool Recorded = false;
};

// What the keep area holds to put back: exactly its records, or, without records (an older
// version's keep area), every file by its path, hidden and system ones too; a link there was
// never kept by a run (none moves a link) and is left.
std::vector<TKeptFile> KeptFiles() {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring kept = GetSetupKeptFolder();
    std::vector<TKeptFile> files;
    const TRecords records = FindRecords();
    if (records.Exists) {
        for (const TKeptRecord &record : records.Items)
            files.push_back({dest + record.Kept, PlaceOf(record.Origin), true});
    } else {
        // What stands under the records' names was kept by no run: it is the user's.
        TSetupGate::Walk(kept, [&](const std::wstring &keptName, bool isFolder, bool isLink) {
            if (!isFolder && !isLink && !IsRecordsName(keptName))
                files.push_back({keptName, dest + keptName.substr(kept.size()), false});
        });
    }
    return files;
}

bool InList(const std::wstring &path, const std::vector<std::wstring> &list) {
    return std::any_of(list.begin(), list.end(), [&path](const std::wstring &item) { return obSameText(item, path); });
}

// Whether the kept file can be moved back now: neither side through a link, the kept file
// not held by another program, its place free or one that freed names (emptied first).
bool CanGoBack(TSetupGate *gate, const TKeptFile &file, const std::vector<std::wstring> &freed) {
    const std::wstring &place = file.Place;
    const bool taken = obFileExists(place) || obDirectoryExists(place) || obIsLink(place);
    return (!taken || (obFileExists(place) && InList(place, freed))) &&
           gate->Refusal(place, TSetupTarget::File).empty() && gate->Refusal(file.Kept, TSetupTarget::File).empty() &&
           TSetupGate::Movable(file.Kept);
}

// Makes folder (inside the destination) with its missing parents, each as spelled there. An
// empty one of another spelling is made anew: the install took the user's folder away once
// keeping its files had emptied it, and wrote the product's of that name.
bool ForceFoldersAsSpelled(TSetupGate *gate, const std::wstring &folder) {
    const std::wstring &dest = Setup()->DestPath();
    if (!obStartsWith(folder, dest, true)) return gate->ForceFolders(folder); // a shortcut place
    for (size_t at = folder.find(L'\\', dest.size()); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
        const std::wstring level = folder.substr(0, at + 1);
        if (!obDirectoryExists(level)) break;
        const std::wstring name = obExtractFileName(obExcludeTrailingPathDelimiter(level));
        if (obExtractFileName(obExcludeTrailingPathDelimiter(SetupFinalPathName(level))) == name) continue;
        bool empty = true;
        TSetupGate::Walk(level, [&empty](const std::wstring &, bool, bool) { empty = false; });
        if (!empty || !gate->RemoveFolder(level)) break;
    }
    return gate->ForceFolders(folder);
}

// Whether there is a keep area to put back from; one reached through a link is not walked,
// and waiting names it.
bool KeepAreaToPutBack(TSetupGate *gate, std::vector<std::wstring> &waiting) {
    const std::wstring kept = GetSetupKeptFolder();
    if (!obDirectoryExists(kept) && !obIsLink(kept)) return false;
    if (gate->Refusal(kept, TSetupTarget::Folder).empty()) return true;
    waiting.push_back(Format(kWaits, obExcludeTrailingPathDelimiter(kept), obExcludeTrailingPathDelimiter(kept)));
    return false;
}
} // namespace

std::wstring GetSetupKeptFolder() { return GetSetupBackupFolder() + kKeptFolder; }

void QIROKeepFile(const std::wstring &fileName) {
    // It goes back under its own name, whatever the product calls the file it replaces.
    const std::wstring relative = SpelledAsOnDisk(fileName);
    Keep(fileName, OwnPlace(GetSetupKeptFolder() + relative), relative);
}

void QIROKeepShortcutPlace(const std::wstring &place) {
    Keep(place, OwnPlace(GetSetupKeptFolder() + obExtractFileName(place)), place);
}

std::vector<std::wstring> QIROKeptFilesThatCannotGoBack(const std::vector<std::wstring> &freed) {
    TSetupGate *gate = SetupGate();
    std::vector<std::wstring> waiting;
    if (!KeepAreaToPutBack(gate, waiting)) return waiting;
    for (const TKeptFile &file : KeptFiles())
        if (!CanGoBack(gate, file, freed)) waiting.push_back(Format(kWaits, file.Place, file.Kept));
    return waiting;
}

std::vector<std::wstring> QIROPutBackKeptFiles(const std::vector<std::wstring> &later, bool *deferred) {
    const std::wstring &dest = Setup()->DestPath();
    const std::wstring kept = GetSetupKeptFolder();
    TSetupGate *gate = SetupGate();
    std::vector<std::wstring> waiting;
    if (!KeepAreaToPutBack(gate, waiting)) return waiting;
    // The records are written anew (and go once empty), also when none of their files is left.
    const bool recorded = FindRecords().Exists;
    std::vector<TKeptRecord> left;
    for (const TKeptFile &file : KeptFiles()) {
        bool back = false;
        if (InList(file.Place, later)) {
            if (deferred) *deferred = true;
        } else {
            // Nothing is put back over what stands in its place now, nor through a link.
            obDropExceptions([&] {
                back = CanGoBack(gate, file, {}) && ForceFoldersAsSpelled(gate, obExtractFilePath(file.Place)) &&
                       gate->Move(file.Kept, file.Place);
            });
            if (!back) waiting.push_back(Format(kWaits, file.Place, file.Kept));
        }
        if (!back && file.Recorded) left.push_back({file.Kept.substr(dest.size()), OriginOf(file.Place)});
    }
    // Records that cannot be rewritten or deleted (another program holds them) stay as they
    // were. They keep nothing from going back: a later put-back passes over the files they
    // name that are back already. So the uninstall goes on, and the user is told.
    if (recorded && !obDropExceptions([&] { WriteOrigins(left); }))
        Setup()->AddNotice(gate->Say(kRecordsStay, FindRecords().File));
    TSetupGate::Walk(kept, [&](const std::wstring &path, bool isFolder, bool) {
        if (isFolder) gate->RemoveFolder(path);
    });
    gate->RemoveFolder(kept);
    return waiting;
}
