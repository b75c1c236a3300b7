// The path and file helpers the gate's files share, and the test's hook after each change.
#include "Setup.Gate.Internal.h"

#include "Setup.Gate.Paths.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {
std::function<void()> gAfterChange;
std::atomic<uint64_t> gChanges{0};

// The immediate delete by handle; the SDK declares it only for targets newer than the program's.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDeleteFlag = 0x1;
constexpr DWORD kPosixSemanticsFlag = 0x2;
struct TDispositionInfoEx {
    DWORD Flags;
};

// A path in the system's own form ("\??\C:\...", "\??\UNC\server\..."), which every version
// takes for a rename by handle.
std::wstring SystemForm(const std::wstring &path) {
    const bool share = path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
    return share ? L"\\??\\UNC\\" + path.substr(2) : L"\\??\\" + path;
}

} // namespace

namespace GateDetail {
bool IsVolumeMountPoint(const std::wstring &folder) {
    wchar_t name[MAX_PATH + 1] = {};
    return GetVolumeNameForVolumeMountPointW(obIncludeTrailingPathDelimiter(Long(folder)).c_str(), name, MAX_PATH) !=
           FALSE;
}

bool RenameByHandle(HANDLE file, const std::wstring &path) {
    const std::wstring name = SystemForm(path);
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, name.c_str(), nameBytes);
    return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

void AfterChange() {
    ++gChanges;
    if (gAfterChange) gAfterChange();
}

std::wstring Long(const std::wstring &path) { return obLongPathName(obExcludeTrailingPathDelimiter(path)); }

DWORD AttributesOf(const std::wstring &path) { return GetFileAttributesW(Long(path).c_str()); }

bool Exists(const std::wstring &path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsRealFolder(const std::wstring &path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFolderPath(const std::wstring &path) { return !path.empty() && path.back() == L'\\'; }

std::wstring LinkOnPath(const std::wstring &folder) {
    const std::wstring path = obExcludeTrailingPathDelimiter(folder);
    // A drive's walk starts at its root "X:\": "X:" alone names the drive's current folder,
    // which may be any folder, a link among them.
    const bool drive = path.size() >= 2 && path[1] == L':';
    std::vector<std::wstring> parts;
    if (drive) parts.push_back(path.substr(0, 2) + L'\\');
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const std::wstring part = end == std::wstring::npos ? path : path.substr(0, end);
        if (!drive || part.size() > 3) parts.push_back(part);
        if (end == std::wstring::npos) break;
    }
    // Below a volume mounted in a folder the system names each part by the volume's own name
    // ("E:\QIRO" for "C:\Mnt\QIRO" where the volume has the letter E: too): from there on a
    // part is compared with that name.
    std::wstring mountedAt, mountedAs;
    auto expected = [&](const std::wstring &longPart) {
        if (mountedAt.empty() || !obStartsWith(longPart, mountedAt + L"\\", true)) return longPart;
        return mountedAs + longPart.substr(mountedAt.size());
    };
    for (const std::wstring &part : parts) {
        const bool root = part.size() == 3 && part[1] == L':';
        const DWORD attributes = root ? GetFileAttributesW(part.c_str()) : AttributesOf(part);
        // A volume mounted in a folder: the folder is that volume's root, no link.
        if (!root && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && attributes != INVALID_FILE_ATTRIBUTES &&
            IsVolumeMountPoint(part)) {
            // One with a letter of its own is named by it (a volume without one, by the folder).
            const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
            if (IsVolumeRootAt(part, final)) mountedAt = SetupLongPathName(part), mountedAs = final;
            continue;
        }
        if (attributes == INVALID_FILE_ATTRIBUTES) break;
        // A volume's root is never a link; Wine shows a drive whose root is a mount point as
        // one. A substituted drive is caught below, by where its root resolves.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !root) return part;
        // A substituted drive's root, or a folder the system shows as none, resolves elsewhere.
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (final.empty()) continue;
        if (root) {
            if (!obSameText(final, obExcludeTrailingPathDelimiter(part))) return part;
            continue;
        }
        // A short (8.3) name is the same folder spelled otherwise: compared by its long name.
        const std::wstring longPart = SetupLongPathName(part);
        if (!obSameText(final, expected(longPart))) return part;
    }
    return {};
}

TFileHandle OpenUnfollowed(const std::wstring &path, DWORD access) {
    return TFileHandle(CreateFileW(Long(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
}

std::wstring CheckedFinalPath(const std::wstring &path, const std::wstring &root) {
    return CheckedFinalPathBelow(path, obExtractFilePath(obExcludeTrailingPathDelimiter(root)));
}

std::wstring CheckedFinalPathBelow(const std::wstring &path, const std::wstring &top) {
    if (top.empty() || path.size() <= top.size() || !obStartsWith(path, top, true)) return {};
    const std::wstring finalTop = SetupFinalPathName(top);
    // A short name below top is the same entry spelled otherwise: the handle's final path reads long.
    const std::wstring longPath = SetupLongPathName(path);
    const std::wstring longTop = obIncludeTrailingPathDelimiter(SetupLongPathName(top));
    if (finalTop.empty() || longPath.size() <= longTop.size() || !obStartsWith(longPath, longTop, true)) return {};
    return obIncludeTrailingPathDelimiter(finalTop) + longPath.substr(longTop.size());
}

bool IsAt(HANDLE file, const std::wstring &checkedFinal) {
    const std::wstring final = SetupFinalPathNameOf(file);
    return !final.empty() && !checkedFinal.empty() &&
           obSameText(obExcludeTrailingPathDelimiter(final), obExcludeTrailingPathDelimiter(checkedFinal));
}

bool DeleteByHandle(HANDLE file, const std::wstring &checkedFinal) {
    if (!IsAt(file, checkedFinal)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    FILE_BASIC_INFO basic{};
    const bool readOnly = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
                          (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = basic.FileAttributes;
    if (readOnly) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    // The name goes at once, also while another program holds the file with delete sharing: a
    // classic delete leaves the name standing until that program lets go, and a file made there
    // meanwhile (the install right after) is refused. The system's immediate delete does that
    // where it has one; where it has none (older systems, FAT volumes), the file is first renamed
    // aside in its folder under a name nobody uses, so that its own name is free at once.
    TDispositionInfoEx immediate{kDeleteFlag | kPosixSemanticsFlag};
    if (SetFileInformationByHandle(file, kFileDispositionInfoEx, &immediate, sizeof immediate)) return true;
    const std::wstring place = obExcludeTrailingPathDelimiter(checkedFinal);
    const std::wstring aside = obExtractFilePath(place) + L"~" + obCreateGUIDString();
    const bool renamed = RenameByHandle(file, aside);
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
    // Not deleted (a running program): back under its name, where the caller's next way finds it.
    const DWORD error = GetLastError();
    if (renamed) RenameByHandle(file, place);
    if (readOnly) {
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    SetLastError(error);
    return false;
}

namespace {
std::wstring Hex(uint64_t value) {
    wchar_t text[16];
    wchar_t *at = text;
    for (int shift = 48; shift >= 0; shift -= 16) at = obWordToHex(static_cast<uint16_t>(value >> shift), at);
    return std::wstring(text, at);
}

// An older run's record, as the system's file information gives it: the volume's serial,
// the file index, the size and the last write time, each number in two halves.
std::vector<std::wstring> OlderStampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    return {std::to_wstring(info.dwVolumeSerialNumber), std::to_wstring(info.nFileIndexHigh),
            std::to_wstring(info.nFileIndexLow), std::to_wstring(info.nFileSizeHigh),
            std::to_wstring(info.nFileSizeLow)};
}
} // namespace

std::vector<std::wstring> IdentityOf(HANDLE file) {
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        uint64_t high = 0, low = 0;
        static_assert(sizeof id.FileId.Identifier == sizeof high + sizeof low);
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return {kFileIdForm, Hex(id.VolumeSerialNumber), Hex(high) + Hex(low)};
    }
    // Before Windows 8, or a file system that keeps no 128-bit ids: the 64-bit index.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    return {kFileIdForm, Hex(info.dwVolumeSerialNumber),
            Hex(0) + Hex(uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow)};
}

std::vector<std::wstring> StampOf(HANDLE file) {
    std::vector<std::wstring> stamp = IdentityOf(file);
    FILE_STANDARD_INFO standard{};
    if (stamp.empty() || !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) return {};
    stamp.push_back(std::to_wstring(standard.EndOfFile.QuadPart));
    return stamp;
}

bool IsRecordedFile(HANDLE file, const std::vector<std::wstring> &recorded) {
    if (!recorded.empty() && recorded[0] == kFileIdForm) {
        const std::vector<std::wstring> now = recorded.size() == 3 ? IdentityOf(file) : StampOf(file);
        return !now.empty() && now == recorded;
    }
    // An older run's: its last write time, read before the file was closed, is passed over.
    const std::vector<std::wstring> now = OlderStampOf(file);
    const size_t compared = recorded.size() >= 7 ? 5 : recorded.size() >= 3 ? 3 : 0;
    return compared > 0 && now.size() >= compared &&
           std::equal(now.begin(), now.begin() + static_cast<ptrdiff_t>(compared), recorded.begin());
}
} // namespace GateDetail

uint64_t TSetupGate::Changes() { return gChanges; }

void TSetupGate::CountChange() { ++gChanges; }

std::function<void()> TSetupGate::SetAfterChange(std::function<void()> hook) {
    std::swap(gAfterChange, hook);
    return hook;
}
