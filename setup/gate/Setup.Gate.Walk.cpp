// The gate's walk: every file and folder below a folder, in name order, never through a link.
#include "Setup.Gate.Internal.h"

#include "Setup.Gate.Paths.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <cstddef>

using namespace GateDetail;

namespace {
struct TWalkEntry {
    std::wstring Name;
    DWORD Attributes = 0;
};

// A folder opened to be listed, without following its own name if that is a link.
TFileHandle OpenFolder(const std::wstring &folder) {
    return OpenUnfollowed(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
}

bool IsRealFolderHandle(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(folder, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The entries of the folder the handle holds, read through the handle: what is listed is that
// folder's, whatever its name leads to by now.
std::vector<TWalkEntry> EntriesOf(HANDLE folder) {
    std::vector<TWalkEntry> entries;
    std::vector<uint64_t> buffer(8192); // 64 KiB, aligned as the records are
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size() * 8))) {
        kind = FileIdBothDirectoryInfo;
        const auto *bytes = reinterpret_cast<const std::byte *>(buffer.data());
        for (size_t at = 0;;) {
            const auto *info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(bytes + at);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({name, info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
    return entries;
}

// Walks the folder held open at path, whose final path is final (with a trailing backslash).
// Each sub-folder is opened by its name and entered only while the handle is at that name
// below final: a link swapped in since the listing, at the sub-folder's own name or at any
// folder above it, leads the open elsewhere, and the sub-folder is then given as a link.
void WalkOpen(const std::wstring &path, HANDLE handle, const std::wstring &final, const TSetupGate::TWalkProc &proc) {
    std::vector<std::wstring> files, folders, links;
    for (const TWalkEntry &entry : EntriesOf(handle)) {
        if (entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            links.push_back(entry.Name);
        else if (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(entry.Name);
        else
            files.push_back(entry.Name);
    }
    // A folder's files first, then its sub-folders, each in name order whatever order the
    // file system lists them in.
    auto byName = [](const std::wstring &a, const std::wstring &b) { return obUpperCase(a) < obUpperCase(b); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(links.begin(), links.end(), byName);
    for (const std::wstring &file : files) proc(path + file, false, false);
    for (const std::wstring &link : links) proc(path + link, false, true);
    for (const std::wstring &name : folders) {
        const std::wstring sub = path + name + L"\\";
        {
            const TFileHandle folder = OpenFolder(sub);
            if (!folder) continue; // gone meanwhile
            if (!IsRealFolderHandle(folder.Get()) || !IsAt(folder.Get(), final + name)) {
                proc(path + name, false, true);
                continue;
            }
            WalkOpen(sub, folder.Get(), final + name + L"\\", proc);
        }
        proc(sub, true, false);
    }
}
} // namespace

void TSetupGate::Walk(const std::wstring &folder, const TWalkProc &proc) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    const TFileHandle handle = OpenFolder(root);
    if (!handle || !IsRealFolderHandle(handle.Get())) return;
    const std::wstring final = SetupFinalPathNameOf(handle.Get());
    if (final.empty()) return;
    WalkOpen(root, handle.Get(), obIncludeTrailingPathDelimiter(final), proc);
}
