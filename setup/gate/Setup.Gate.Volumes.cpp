// Which volume a record was made on: a drive's letter may name another disk by the time a
// killed run is undone (a USB disk given another letter, or unplugged), and an undo made there
// would change a disk the run never touched.
#include "Setup.Gate.Internal.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Finally.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <map>

namespace GateDetail {
namespace {
void AddOnce(std::vector<std::wstring> &roots, const std::wstring &root) {
    for (const std::wstring &each : roots)
        if (obSameText(each, root)) return;
    roots.push_back(root);
}

// The volume there now is the recorded one: the same serial, and the same GUID path where
// both name one.
bool SameVolume(const std::vector<std::wstring> &recorded, const std::vector<std::wstring> &now) {
    if (recorded.size() < 2 || now.size() < 2 || !obSameText(recorded[1], now[1])) return false;
    return recorded[0].empty() || obSameText(recorded[0], now[0]);
}

// What an older run's journal shows of the volume at a root.
struct TEvidence {
    bool Agrees = false;
    bool Contradicts = false;
};
} // namespace

bool TVolumeCheck::IsUnproven(const std::wstring &path) const {
    for (const std::wstring &root : Unproven)
        if (PathIsBelow(path, root)) return true;
    return false;
}

std::wstring BoundRootOf(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                         const std::wstring &path) {
    std::wstring root;
    for (const auto &[number, record] : records)
        if (record.size() >= 2 && record[0] == kVolume && PathIsBelow(path, record[1]) &&
            record[1].size() > root.size())
            root = record[1];
    return root;
}

bool RecordIsOn(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                const std::vector<std::wstring> &record, const std::wstring &root) {
    if (record.size() >= 2 && record[0] == kVolume) return obSameText(record[1], root);
    // An older run's path, which no volume record binds, lies on the volume at its root.
    for (const std::wstring &path : PathsOfRecord(record)) {
        const std::wstring bound = BoundRootOf(records, path);
        if (obSameText(bound.empty() ? VolumeRootOf(path) : bound, root)) return true;
    }
    return false;
}

std::vector<std::wstring> RecordedIdentityOf(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records,
                                             const std::wstring &root) {
    for (const auto &[number, record] : records)
        if (record.size() >= 4 && record[0] == kVolume && obSameText(record[1], root))
            return std::vector<std::wstring>(record.begin() + 2, record.end());
    // An older run's: the serial its made files there were identified on.
    for (const auto &[number, record] : records)
        if (record.size() >= 4 && record[0] == kMadeFile && record[2] == kFileIdForm &&
            BoundRootOf(records, record[1]).empty() && obSameText(VolumeRootOf(record[1]), root))
            return {std::wstring(), record[3]};
    return {};
}

bool IsVolumeAt(const std::vector<std::wstring> &identity, const std::wstring &root) {
    return SameVolume(identity, VolumeIdentityAt(root));
}

std::wstring FindVolume(const std::vector<std::wstring> &identity, const std::wstring &root,
                        const std::vector<std::wstring> &names) {
    if (identity.size() < 2 || identity[1].empty()) return {};
    auto holds = [&names](const std::wstring &place) {
        return std::all_of(names.begin(), names.end(),
                           [&place](const std::wstring &name) { return Exists(place + name); });
    };
    if (IsVolumeAt(identity, root) && holds(root)) return root;
    // Mounted elsewhere now: where the system says its GUID path is mounted...
    if (!identity[0].empty()) {
        std::vector<wchar_t> places(4096);
        DWORD length = 0;
        if (GetVolumePathNamesForVolumeNameW(identity[0].c_str(), places.data(), static_cast<DWORD>(places.size()),
                                             &length))
            for (const wchar_t *place = places.data(); *place; place += wcslen(place) + 1) {
                const std::wstring folder = obIncludeTrailingPathDelimiter(place);
                if (IsVolumeAt(identity, folder) && holds(folder)) return folder;
            }
    }
    // ...or under a letter that shows its serial: a system that makes a drive's GUID path up from
    // its letter (Wine) names it otherwise under every letter. A drive without its medium is
    // passed over without the system's box asking for one.
    DWORD errorMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &errorMode);
    auto restore = obScopeExit([errorMode] { SetThreadErrorMode(errorMode, nullptr); });
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        const std::wstring drive{letter, L':', L'\\'};
        if (!(drives & (1u << (letter - L'A')))) continue;
        const std::vector<std::wstring> now = VolumeIdentityAt(drive);
        if (now.size() >= 2 && obSameText(now[1], identity[1]) && holds(drive)) return drive;
    }
    return {};
}

TVolumeCheck CheckVolumes(const std::vector<std::pair<size_t, std::vector<std::wstring>>> &records) {
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> bound;
    for (const auto &[number, record] : records)
        if (record.size() >= 2 && record[0] == kVolume)
            bound.emplace_back(record[1], std::vector<std::wstring>(record.begin() + 2, record.end()));
    std::map<std::wstring, std::vector<std::wstring>> known;
    auto identityAt = [&known](const std::wstring &root) -> const std::vector<std::wstring> & {
        const std::wstring key = obUpperCase(root);
        const auto found = known.find(key);
        return found != known.end() ? found->second : known[key] = VolumeIdentityAt(root);
    };
    TVolumeCheck check;
    std::vector<std::pair<std::wstring, TEvidence>> unbound;
    for (const auto &[number, record] : records)
        for (const std::wstring &path : PathsOfRecord(record)) {
            const std::pair<std::wstring, std::vector<std::wstring>> *volume = nullptr;
            for (const auto &each : bound)
                if (PathIsBelow(path, each.first) && (!volume || each.first.size() > volume->first.size()))
                    volume = &each;
            if (volume && volume->second.size() >= 2 && !volume->second[1].empty()) {
                if (!SameVolume(volume->second, identityAt(volume->first))) AddOnce(check.Away, volume->first);
                continue;
            }
            // Unbound: an older run's record, or a volume the run could not identify.
            const std::wstring root = volume ? volume->first : VolumeRootOf(path);
            if (root.empty()) continue;
            auto entry = std::find_if(unbound.begin(), unbound.end(),
                                      [&root](const auto &each) { return obSameText(each.first, root); });
            if (entry == unbound.end()) {
                unbound.emplace_back(root, TEvidence{});
                entry = std::prev(unbound.end());
            }
            const std::vector<std::wstring> &now = identityAt(root);
            if (now.size() < 2)
                entry->second.Contradicts = true; // no volume there
            else if (record[0] == kMadeFile && record.size() >= 4 && record[2] == kFileIdForm)
                (obSameText(record[3], now[1]) ? entry->second.Agrees : entry->second.Contradicts) = true;
            else if (record[0] == kHeldFolder && HeldFolderTrust(record[1]) != THeldFolderTrust::None)
                entry->second.Agrees = true;
        }
    for (const auto &[root, evidence] : unbound)
        if (evidence.Contradicts)
            AddOnce(check.Away, root);
        else if (!evidence.Agrees)
            AddOnce(check.Unproven, root);
    return check;
}
bool PathIsBelow(const std::wstring &path, const std::wstring &root) {
    return obStartsWith(obIncludeTrailingPathDelimiter(path), obIncludeTrailingPathDelimiter(root), true);
}

std::vector<std::wstring> PathsOfRecord(const std::vector<std::wstring> &record) {
    if (record.size() < 2) return {};
    const std::wstring &kind = record[0];
    if (kind == kMadeFolder || kind == kMadeTempFolder || kind == kHeldFolder || kind == kMadeFile ||
        kind == kRemovedFolder || kind == kAttributesWere)
        return {record[1]};
    // An older build's held record names its held file by the bare name, in a folder of its own.
    if ((kind == kHeld || kind == kMoved) && record.size() >= 3)
        return record[2].find(L'\\') == std::wstring::npos ? std::vector<std::wstring>{record[1]}
                                                           : std::vector<std::wstring>{record[1], record[2]};
    return {};
}

std::vector<std::wstring> VolumeIdentityAt(const std::wstring &root) {
    if (root.empty()) return {};
    const std::wstring folder = obIncludeTrailingPathDelimiter(root);
    // The root as it is named, never the drive's current folder ("D:" alone).
    const TFileHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return {};
    const std::vector<std::wstring> identity = IdentityOf(handle.Get());
    if (identity.size() < 2) return {};
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(folder.c_str(), name, MAX_PATH)) name[0] = 0;
    return {name, identity[1]};
}

bool IsVolumeRootAt(const std::wstring &folder, const std::wstring &final) {
    const std::wstring root = obIncludeTrailingPathDelimiter(final);
    if (root.size() != 3 || root[1] != L':') return false;
    const std::vector<std::wstring> here = VolumeIdentityAt(folder), there = VolumeIdentityAt(root);
    if (here.size() < 2 || there.size() < 2 || !obSameText(here[1], there[1])) return false;
    // A system that names the volume at both places must name the same one.
    if (!here[0].empty() && !there[0].empty() && !obSameText(here[0], there[0])) return false;
    // The very root folder of that volume, not a folder that merely lies on it.
    const auto rootId = [](const std::wstring &path) {
        const TFileHandle handle(CreateFileW(Long(obIncludeTrailingPathDelimiter(path)).c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        return handle ? IdentityOf(handle.Get()) : std::vector<std::wstring>();
    };
    const std::vector<std::wstring> folderId = rootId(folder);
    return !folderId.empty() && folderId == rootId(root);
}

std::wstring DriveName(const std::wstring &root) {
    return root.size() == 3 && root[1] == L':' ? root.substr(0, 2) : obExcludeTrailingPathDelimiter(root);
}
} // namespace GateDetail
