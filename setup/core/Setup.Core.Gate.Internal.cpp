// The path and file helpers the gate's files share, and the test's hook after each change.
#include "Setup.Core.Gate.Internal.h"

#include "Setup.Core.Files.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <functional>
#include <utility>

namespace {
// Called after each change the gate makes; when it is empty, nothing is called.
std::function<void()> gAfterChange;
} // namespace

namespace GateDetail {
void AfterChange() {
    if (gAfterChange) gAfterChange();
}

// The trailing delimiter is stripped first, so "C:\X\" and "C:\X" query the same object.
std::wstring Long(const std::wstring &path) { return obLongPathName(obExcludeTrailingPathDelimiter(path)); }

DWORD AttributesOf(const std::wstring &path) { return GetFileAttributesW(Long(path).c_str()); }

// Any attributes at all count as existing, including folders and links.
bool Exists(const std::wstring &path) { return AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// A folder that is a reparse point, such as a junction, is not a real folder.
bool IsRealFolder(const std::wstring &path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFolderPath(const std::wstring &path) { return !path.empty() && path.back() == L'\\'; }

std::wstring LinkOnPath(const std::wstring &folder) {
    const std::wstring path = obExcludeTrailingPathDelimiter(folder);
    // Searching from index 3 skips the drive root. For "C:\A\B", the parts checked are "C:\A" and
    // then "C:\A\B". A missing part ends the walk with no link found. The first part that is a
    // reparse point, or whose final path differs from its long name, is returned.
    for (size_t end = path.find(L'\\', 3);; end = path.find(L'\\', end + 1)) {
        const std::wstring part = end == std::wstring::npos ? path : path.substr(0, end);
        const DWORD attributes = AttributesOf(part);
        if (attributes == INVALID_FILE_ATTRIBUTES) break;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return part;
        const std::wstring final = obExcludeTrailingPathDelimiter(SetupFinalPathName(part));
        if (!final.empty() && !obSameText(final, Long(part))) return part;
        if (end == std::wstring::npos) break;
    }
    return {};
}

TFileHandle OpenUnfollowed(const std::wstring &path, DWORD access) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and backup
    // semantics lets folders open too. The wide sharing means other open handles do not block the
    // call.
    return TFileHandle(CreateFileW(Long(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
}

bool DeleteByHandle(HANDLE file) {
    FILE_BASIC_INFO basic{};
    // A read-only file cannot be marked for deletion, so its read-only attribute is cleared first.
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    // The file is only marked; it disappears when the last handle to it closes.
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

std::vector<std::wstring> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    // The volume serial number and file index identify the same file even after a rename. The
    // result is empty when the query fails.
    return {std::to_wstring(info.dwVolumeSerialNumber), std::to_wstring(info.nFileIndexHigh),
            std::to_wstring(info.nFileIndexLow)};
}

std::vector<std::wstring> StampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return {};
    // Adds size and last write time to the identity, so the same file rewritten no longer matches
    // its stamp.
    return {std::to_wstring(info.dwVolumeSerialNumber),
            std::to_wstring(info.nFileIndexHigh),
            std::to_wstring(info.nFileIndexLow),
            std::to_wstring(info.nFileSizeHigh),
            std::to_wstring(info.nFileSizeLow),
            std::to_wstring(info.ftLastWriteTime.dwHighDateTime),
            std::to_wstring(info.ftLastWriteTime.dwLowDateTime)};
}
} // namespace GateDetail

std::function<void()> TSetupGate::SetAfterChange(std::function<void()> hook) {
    // The swap hands back the previous hook. Passing an empty function removes the hook.
    std::swap(gAfterChange, hook);
    return hook;
}
