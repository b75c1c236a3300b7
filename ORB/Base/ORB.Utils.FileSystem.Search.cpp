/*
 * Walks folders with the system's find calls, filtering each record through one acceptance rule,
 * and builds on that walk to enumerate, find, copy and delete folder contents, to keep a
 * persistent list of search folders and to run a recursive file search. A TORBFindFileInfo carries
 * one enumeration from obFindFirst through obFindNext; when the entries run out obFindNext frees
 * it, so callers loop do/while on the result and never touch info after false. TORBSearchPaths
 * stores each folder as a string-list entry with its recursive flag held in the entry's object
 * pointer. TORBSearch uses Active as a stop signal that every level of its scan checks.
 */
#include "ORB.Utils.FileSystem.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.Strings.h"

namespace {
const wchar_t *const kAllEntries = L"*";
const wchar_t kSearchPathSeparator = L';';
// The change flag that every edit of TORBSearchPaths passes to Changed.
constexpr uint8_t kSearchPathsChanged = 1;

bool IsDotEntry(const wchar_t *name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Takes the current find record as the entry when the rules of the unit accept it.
bool Accept(TORBFindFileInfo &info) {
    const WIN32_FIND_DATAW &data = info.FindData;
    // Dot entries, system entries and links are dropped before the kind is tested, so no kind or
    // mask can let them through; the mask list filters files only, so with fkFolder in Kinds every
    // ordinary folder passes.
    if (IsDotEntry(data.cFileName) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return false;
    const TORBFileKind kind =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TORBFileKind::fkFolder : TORBFileKind::fkFile;
    if (!info.Kinds.Contains(kind)) return false;
    if (kind == TORBFileKind::fkFile && !info.MaskList.empty() &&
        !obIsFileExtInMaskList(info.MaskList, obExtractFileExt(data.cFileName)))
        return false;
    // Name and Kind are written only on acceptance, so after a rejected record they still describe
    // the last accepted entry.
    info.Name = data.cFileName;
    info.Kind = kind;
    return true;
}

// Stores the flag as the pointer value 1 or 0 in the string list's object slot; GetRecursive reads
// it back as non-null.
TObject *RecursiveFlag(bool recursive) { return reinterpret_cast<TObject *>(uintptr_t(recursive ? 1 : 0)); }

// A link (junction or symbolic link) is removed as a link or left: a folder link by removing
// the folder entry, which leaves its target alone; a file link stays, since deleting it may
// delete its target (Wine deletes through a file's symbolic link).
bool RemoveLink(const std::wstring &name, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return obRemoveDir(name);
    // Only a file link named as dir in obDeleteDirectory reaches this false, which becomes that
    // call's result.
    return false;
}

// Deletes every entry of folder (with trailing backslash), all of them, hidden and system
// ones included; stops at the first failure.
void DeleteEntries(const std::wstring &folder, bool recursive) {
    WIN32_FIND_DATAW data;
    TFindHandle handle;
    {
        // The guard keeps the system from showing a critical-error dialog, for example for a drive
        // without media, and it covers only the find call.
        TORBErrorModeGuard guard(SEM_FAILCRITICALERRORS);
        handle.Reset(FindFirstFileW(obLongPathName(folder + kAllEntries).c_str(), &data));
    }
    // A missing or unreadable folder deletes nothing; the caller's obRemoveDir then decides the
    // result.
    if (!handle) return;
    do {
        if (IsDotEntry(data.cFileName)) continue;
        const std::wstring name = folder + data.cFileName;
        const DWORD attributes = data.dwFileAttributes;
        bool ok = true;
        // A folder link is removed as a link only when recursive, and any other link is left with
        // ok true. A file is deleted. A real folder is deleted with everything in it only when
        // recursive and is otherwise skipped, so the caller's removal of folder then fails.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && recursive ? RemoveLink(name, attributes) : true;
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ok = obDeleteFile(name);
        else if (recursive)
            ok = obDeleteDirectory(name, true);
        // The first failure ends the walk at once, and the entries after it stay.
        if (!ok) return;
    } while (FindNextFileW(handle.Get(), &data));
}
} // namespace

// ---- Enumeration -------------------------------------------------------------------------

int64_t TORBFindFileInfo::Size() const {
    // Example: high 1 and low 16 give 4294967312.
    return static_cast<int64_t>(uint64_t(FindData.nFileSizeHigh) << 32 | FindData.nFileSizeLow);
}

bool obFindFirst(const std::wstring &path, const std::wstring &maskList, const std::wstring &mask,
                 TORBFindFileInfoPtr &info, TORBFileKinds kinds) {
    // info is emptied first, so every false return leaves it empty, the early ones included.
    info.reset();
    if (kinds.Empty()) return false;
    auto found = std::make_unique<TORBFindFileInfo>();
    found->Path = obIncludeTrailingPathDelimiter(path);
    found->MaskList = maskList;
    found->Kinds = kinds;
    {
        TORBErrorModeGuard guard(SEM_FAILCRITICALERRORS);
        // found->Path ends in a backslash unless path was empty, in which case the mask alone is
        // searched relative to the current folder.
        found->Handle.Reset(FindFirstFileW(obLongPathName(found->Path + mask).c_str(), &found->FindData));
    }
    if (!found->Handle) return false;
    const bool accepted = Accept(*found);
    info = std::move(found);
    // When the first record is rejected, obFindNext goes on from it and frees info if nothing else
    // is accepted.
    return accepted || obFindNext(info);
}

bool obFindFirst(const std::wstring &path, const std::wstring &maskList, TORBFindFileInfoPtr &info,
                 TORBFileKinds kinds) {
    return obFindFirst(path, maskList, kAllEntries, info, kinds);
}

bool obFindNext(TORBFindFileInfoPtr &info) {
    if (!info) return false;
    // Rejected records are skipped one after another until an accepted one or the end.
    while (FindNextFileW(info->Handle.Get(), &info->FindData))
        if (Accept(*info)) return true;
    // Freeing info closes the find handle, so a finished enumeration holds no system handle.
    info.reset();
    return false;
}

void obFindClose(TORBFindFileInfoPtr &info) { info.reset(); }

bool obFindFile(const std::wstring &fileName, std::wstring &fullName, int64_t &size) {
    const std::wstring name = obExtractFileName(fileName);
    // A wildcard would let the find call match other names, so only an exact name is looked up; an
    // empty name, from a fileName that ends in a delimiter, is refused too.
    if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return false;
    TORBFindFileInfoPtr info;
    // The empty mask list accepts any extension, and only files are wanted, so a folder of that
    // name gives false. The full name joins the folder text as given with the on-disk spelling of
    // the name: "c:\a\readme.TXT" may give "c:\a\README.txt".
    if (!obFindFirst(obExtractFilePath(fileName), L"", name, info, {TORBFileKind::fkFile})) return false;
    fullName = info->FullFileName();
    size = info->Size();
    return true;
}

void obEnumFiles(const std::wstring &path, const std::wstring &maskList, TORBFileKinds kinds, bool recursive,
                 const TORBEnumFilesProc &proc) {
    const std::wstring folder = obIncludeTrailingPathDelimiter(path);
    // A link given as the start folder is not entered.
    if (obIsLink(folder)) return;
    TORBFindFileInfoPtr info;
    // This pass ignores the mask list and asks for folders only. Accept has already dropped links
    // among them, so the recursion never enters one. info is empty after the loop ends and is then
    // reused.
    if (recursive && obFindFirst(folder, L"", info, {TORBFileKind::fkFolder})) {
        do obEnumFiles(info->FullFileName(), maskList, kinds, true, proc);
        while (obFindNext(info));
    }
    if (obFindFirst(folder, maskList, info, kinds)) {
        // proc gets the live record, valid only during the call; the folder's own entries come
        // after all of its sub-folders.
        do proc(*info);
        while (obFindNext(info));
    }
}

void obEnumFiles(const std::wstring &path, TORBFileKinds kinds, bool recursive, const TORBEnumFilesProc &proc) {
    obEnumFiles(path, L"", kinds, recursive, proc);
}

void obEnumFiles(const std::wstring &path, const std::wstring &maskList,
                 const std::function<void(const std::wstring &fileName)> &proc) {
    // Not recursive, and files only.
    obEnumFiles(path, maskList, {TORBFileKind::fkFile}, false,
                [&proc](TORBFindFileInfo &info) { proc(info.FullFileName()); });
}

// ---- Copying and deleting folders --------------------------------------------------------

bool obDeleteDirectory(const std::wstring &dir, bool recursive) {
    if (dir.empty()) return false;
    // Asked without the trailing delimiter, which would make the system answer for the target.
    const std::wstring name = obExcludeTrailingPathDelimiter(dir);
    DWORD attributes;
    // A dir that is itself a link is handled as a link and its contents are never walked; a failed
    // attribute query falls through to the normal walk.
    if (obFileGetAttr(name, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return RemoveLink(name, attributes);
    DeleteEntries(obIncludeTrailingPathDelimiter(dir), recursive);
    // The result is only whether dir itself was removed.
    return obRemoveDir(dir);
}

bool obCopyDirectory(const std::wstring &sourceDir, const std::wstring &targetDir, const std::wstring &maskList,
                     bool recursive) {
    const std::wstring source = obIncludeTrailingPathDelimiter(sourceDir);
    const std::wstring target = obIncludeTrailingPathDelimiter(targetDir);
    TORBFindFileInfoPtr info;
    // Folders are asked for whatever recursive is, so a source that holds only folders still
    // creates the target; when not recursive those folders are then skipped.
    if (obIsLink(source) || !obFindFirst(source, maskList, info, {TORBFileKind::fkFile, TORBFileKind::fkFolder}))
        return obDirectoryExists(source);
    do {
        // The target is created before the first entry is handled; later rounds find it already
        // there.
        if (!obForceDirectories(target)) return false;
        if (info->Kind == TORBFileKind::fkFile) {
            if (!obCopyFile(info->FullFileName(), target + info->Name, false)) return false;
        } else if (recursive) {
            // A sub-folder with nothing accepted creates no target folder and counts as success,
            // because it exists.
            if (!obCopyDirectory(info->FullFileName(), target + info->Name, maskList, true)) return false;
        }
    } while (obFindNext(info));
    return true;
}

// ---- TORBSearchPaths ---------------------------------------------------------------------

TORBSearchPaths::TORBSearchPaths() : FPaths(New<TORBStringList>()) {}

void TORBSearchPaths::Add(const std::wstring &path, bool recursive) {
    FPaths->Add(obIncludeTrailingPathDelimiter(path), RecursiveFlag(recursive));
    Changed(kSearchPathsChanged);
}

void TORBSearchPaths::Clear() {
    FPaths->Clear();
    Changed(kSearchPathsChanged);
}

void TORBSearchPaths::FromString(const std::wstring &s) {
    // obWithUpdate brackets the rebuild, so the Changed calls of Clear and of every Add make one
    // change.
    obWithUpdate(*this, [&] {
        Clear();
        size_t start = 0;
        // Trace "1C:\Music\;0D:\Audio\": the first entry runs from 0 to the ";" at 10, its flag is
        // s[0] = '1' and its path s.substr(1, 9) = "C:\Music\". start becomes 11, and the second
        // entry ends at s.size(), giving "D:\Audio\" not recursive. Any first character other than
        // '0' means recursive.
        while (start <= s.size()) {
            size_t end = s.find(kSearchPathSeparator, start);
            if (end == std::wstring::npos) end = s.size();
            if (end > start) Add(s.substr(start + 1, end - start - 1), s[start] != L'0');
            start = end + 1;
        }
    });
}

std::wstring TORBSearchPaths::ToString() const {
    std::wstring result;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i > 0) result += kSearchPathSeparator;
        // Each entry is written as the flag digit followed by the stored path, which already ends
        // in a backslash, so FromString reads it back unchanged.
        result += (GetRecursive(i) ? L"1" : L"0") + GetPath(i);
    }
    return result;
}

bool TORBSearchPaths::Contains(const std::wstring &path) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const std::wstring stored = GetPath(i);
        // Matches in either direction: with "C:\Music\" stored, both "C:\Music\Rock\a.mp3" and
        // "C:\" give true.
        if (obStartsWith(path, stored, true) || obStartsWith(stored, path, true)) return true;
    }
    return false;
}

std::wstring TORBSearchPaths::GetPath(int32_t index) const { return FPaths->GetString(index); }

bool TORBSearchPaths::GetRecursive(int32_t index) const { return FPaths->GetObject(index) != nullptr; }

TOwned<TORBStringList> TORBSearchPaths::CreatePathList() const {
    auto list = New<TORBStringList>();
    // Only the folder texts are copied; the flags are left out.
    for (int32_t i = 0; i < Count(); ++i) list->Add(GetPath(i));
    return list;
}

void TORBSearchPaths::DoAssign(const TPersistent *source) {
    const auto *other = dynamic_cast<const TORBSearchPaths *>(source);
    if (!other) {
        TORBLockablePersistent::DoAssign(source);
        return;
    }
    FPaths->Clear();
    // Entries go straight into FPaths rather than through Add, so the assignment raises a single
    // change and keeps the stored texts as they are.
    for (int32_t i = 0; i < other->Count(); ++i) FPaths->Add(other->GetPath(i), RecursiveFlag(other->GetRecursive(i)));
    Changed(kSearchPathsChanged);
}

void TORBSearchPaths::DoChanged(uint8_t) {
    if (FOnChange) FOnChange(this);
}

// ---- TORBSearch --------------------------------------------------------------------------

TORBSearch::TORBSearch(TFileProc onFile) : OnFile(std::move(onFile)) {}

void TORBSearch::SetPath(const std::wstring &path) { FPath = obIncludeTrailingPathDelimiter(path); }

void TORBSearch::Start(bool recursive) {
    // Active and Recursive are set even when the start folder is a link, which is then not
    // scanned.
    FActive = true;
    FRecursive = recursive;
    if (obIsLink(FPath)) return;
    try {
        Scan(FPath);
    } catch (const EAbort &) {
        FActive = false; // a callback asked to stop: that ends the search without an error
    }
}

void TORBSearch::Scan(const std::wstring &path) {
    bool allow = true;
    // Active is checked on entry to every level, so a stop requested during one folder's scan ends
    // the remaining folders too.
    if (!FActive) return;
    if (OnDirectory) OnDirectory(this, path, allow);
    if (!allow) return;
    auto folders = New<TORBStringList>();
    // Folders are asked for only when recursive; the mask list filters files only.
    TORBFileKinds kinds{TORBFileKind::fkFile};
    if (FRecursive) kinds.Include(TORBFileKind::fkFolder);
    TORBFindFileInfoPtr info;
    if (obFindFirst(path, MaskList, info, kinds)) {
        do {
            if (info->Kind == TORBFileKind::fkFolder)
                folders->Add(info->FullFileName() + L'\\');
            else if (OnFile)
                OnFile(info->FullFileName());
        } while (FActive && obFindNext(info));
    }
    // The handle is closed before descending, so only one find handle is open at a time whatever
    // the depth.
    obFindClose(info);
    if (!FActive || !FRecursive) return;
    // Natural order puts "file2\" before "file10\"; by now every file of this folder has been
    // reported.
    folders->SortLogical();
    for (int32_t i = 0; i < folders->Count() && FActive; ++i) Scan(folders->GetString(i));
}
