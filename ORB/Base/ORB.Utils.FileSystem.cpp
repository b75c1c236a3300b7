/*
 * Provides the path-text helpers, process folder queries, file and folder operations and file
 * streams that the rest of the file-system unit builds on. The text helpers work on string views
 * and never touch the disk. The operations pass each name through obLongPathName, so names of
 * kMaxShortPathLength characters or more reach the system in extended-length form, and they wrap
 * calls that could show a critical-error dialog in TORBErrorModeGuard. The extension helpers share
 * FindExtension, which treats a URI's query as lying after the name. Queries whose result size is
 * not known beforehand go through QueryPath.
 */
#include "ORB.Utils.FileSystem.h"

#include "Format.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.Strings.h"
#include "Boundary.h"

#include <algorithm>
#include <vector>

namespace {
const wchar_t *const kCannotOpenFile = L"Cannot open file \"%s\". %s";
const std::wstring_view kLongPathPrefix = L"\\\\?\\";
const std::wstring_view kLongUNCPrefix = L"\\\\?\\UNC\\";
const std::wstring_view kPartDelimiters = L":\\/";        // delimiters of the last path part
const std::wstring_view kExtensionStops = L" .\\/:";      // characters that end an extension search
const std::wstring_view kInvalidNameChars = L"\\<>*:?|/"; // replaced in typed names
// The most characters a name from obValidateFileName may keep.
constexpr size_t kMaxFileNameLength = MAX_PATH;
// QueryPath refuses any path of this many characters or more.
constexpr DWORD kFullPathBufferLength = 65535;
constexpr DWORD kTempPathBufferLength = MAX_PATH + 1;

bool IsPathDelimiter(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsPartDelimiter(wchar_t c) { return c == L':' || IsPathDelimiter(c); }

bool HasLongPathPrefix(std::wstring_view name) {
    return name.size() >= kLongPathPrefix.size() && name.substr(0, kLongPathPrefix.size()) == kLongPathPrefix;
}

// The extended-length form of name whatever its length. Such names are taken literally by
// the platform, so slashes become backslashes here.
std::wstring ExtendedLengthName(std::wstring_view name) {
    // A name that already has the prefix passes unchanged, so the prefix is never doubled.
    if (HasLongPathPrefix(name)) return std::wstring(name);
    // Example: "\\server\share\a" becomes "\\?\UNC\server\share\a", with the leading pair
    // replaced, and "C:/a/b" becomes "\\?\C:\a\b".
    std::wstring result = obIsUNCPath(name) ? std::wstring(kLongUNCPrefix) + std::wstring(name.substr(2))
                                            : std::wstring(kLongPathPrefix) + std::wstring(name);
    for (wchar_t &c : result)
        if (c == L'/') c = L'\\';
    return result;
}

// [start, end) of the extension in s (0-based); false when there is none. A URI's query
// (from its last "?") lies after end.
bool FindExtension(std::wstring_view s, bool doubleExt, size_t &start, size_t &end) {
    end = s.size();
    if (obIsURI(s)) {
        const size_t query = s.rfind(L'?');
        if (query != std::wstring_view::npos) end = query;
    }
    auto stopBefore = [s](size_t i) {
        while (i > 0 && kExtensionStops.find(s[i - 1]) == std::wstring_view::npos) --i;
        return i; // s[i - 1] is the stop character, or i is 0
    };
    // Walks back from end to the nearest stop character, and there is an extension only when that
    // stop is a dot: "C:\dir\a.tar.gz" gives ".gz", "README" and "my file" give none, and "name."
    // gives ".".
    size_t i = stopBefore(end);
    if (i == 0 || s[i - 1] != L'.') return false;
    start = i - 1;
    if (doubleExt) {
        i = stopBefore(start);
        // With doubleExt, one more part ending in a dot is taken: "a.tar.gz" gives ".tar.gz". In
        // "a.gz" the walk reaches the start without finding a stop, so ".gz" stays.
        if (i > 0 && s[i - 1] == L'.') start = i - 1;
    }
    return true;
}

std::wstring FromBuffer(const std::vector<wchar_t> &buffer, DWORD length) {
    return std::wstring(buffer.data(), length);
}

// Runs call(buffer, capacity), one of the path functions that return the size they need
// (terminator included) when the buffer is too small and the length written otherwise,
// with a buffer of just the size it asks for. False when it fails or the path would be
// kFullPathBufferLength characters or longer.
template <class TCall> bool QueryPath(TCall call, std::wstring &path) {
    // The sizing call passes no buffer; an answer of 0 means failure and skips the loop.
    DWORD capacity = call(nullptr, 0);
    while (capacity > 0 && capacity <= kFullPathBufferLength) {
        std::vector<wchar_t> buffer(capacity);
        const DWORD n = call(buffer.data(), capacity);
        if (n == 0) return false;
        // A written length below the capacity means the whole path fitted: GetCurrentDirectoryW
        // answers 12 for "C:\Users\ab" when sizing and 11 when writing.
        if (n < capacity) {
            path = FromBuffer(buffer, n);
            return true;
        }
        capacity = n; // the path grew between the two calls
    }
    return false;
}
} // namespace

// ---- Path text ---------------------------------------------------------------------------

std::wstring obLongPathName(std::wstring_view fileName) {
    if (fileName.size() < static_cast<size_t>(kMaxShortPathLength)) return std::wstring(fileName);
    return ExtendedLengthName(fileName);
}

std::wstring obIncludeTrailingPathDelimiter(std::wstring_view path) {
    // An empty path stays empty rather than becoming a lone backslash, so a name appended to it is
    // relative to the current folder.
    if (path.empty() || IsPathDelimiter(path.back())) return std::wstring(path);
    return std::wstring(path) + L'\\';
}

std::wstring obExcludeTrailingPathDelimiter(std::wstring_view path) {
    // Only one trailing delimiter is removed: "C:\" becomes "C:".
    if (!path.empty() && IsPathDelimiter(path.back())) path.remove_suffix(1);
    return std::wstring(path);
}

int32_t obLastDelimiter(std::wstring_view delimiters, std::wstring_view s) {
    const size_t i = s.find_last_of(delimiters);
    // The result counts the characters up to and including the last delimiter, and is 0 when there
    // is none: "C:\a\b.txt" gives 5.
    return i == std::wstring_view::npos ? 0 : static_cast<int32_t>(i) + 1;
}

std::wstring obExtractFilePath(std::wstring_view fileName) {
    // The result keeps its trailing delimiter: "C:\a\b.txt" gives "C:\a\", and "C:b.txt" gives
    // "C:".
    return std::wstring(fileName.substr(0, obLastDelimiter(kPartDelimiters, fileName)));
}

std::wstring obExtractFileDir(std::wstring_view fileName) {
    std::wstring path = obExtractFilePath(fileName);
    const size_t n = path.size();
    // The trailing delimiter is dropped unless a part delimiter comes just before it, so
    // "C:\a\b.txt" gives "C:\a" while "C:\b.txt" keeps "C:\".
    if (n > 1 && IsPathDelimiter(path[n - 1]) && !IsPartDelimiter(path[n - 2])) path.pop_back();
    return path;
}

std::wstring obExtractFileName(std::wstring_view fileName) {
    return std::wstring(fileName.substr(obLastDelimiter(kPartDelimiters, fileName)));
}

// Example: "C:\a\b\c.txt" gives "b".
std::wstring obExtractFileDirName(std::wstring_view fileName) { return obExtractFileName(obExtractFileDir(fileName)); }

std::wstring obExtractLastPathParts(std::wstring_view path, int32_t count) {
    if (count < 1) return {};
    size_t end = path.size();
    while (end > 0 && IsPartDelimiter(path[end - 1])) --end;
    size_t start = end;
    for (int32_t parts = 0; start > 0;) {
        while (start > 0 && !IsPartDelimiter(path[start - 1])) --start;
        if (++parts == count) break;
        while (start > 0 && IsPartDelimiter(path[start - 1])) --start;
    }
    while (start < end && IsPartDelimiter(path[start])) ++start;
    // Example: "C:\a\b\c\" with count 2 gives "b\c". When count exceeds the number of parts, the
    // whole path comes back without leading delimiters: "\a\b" with count 5 gives "a\b".
    return std::wstring(path.substr(start, end - start));
}

std::wstring obExtractFileDrive(std::wstring_view fileName) {
    if (HasLongPathPrefix(fileName)) {
        const std::wstring_view rest = fileName.substr(kLongPathPrefix.size());
        // Extended names are read without their prefix, so "\\?\C:\x" gives "C:", and a "\\?\UNC\"
        // name is read as the UNC name it stands for.
        if (obStartsWith(rest, L"UNC\\", true)) return obExtractFileDrive(L"\\\\" + std::wstring(rest.substr(4)));
        return obExtractFileDrive(rest);
    }
    if (fileName.size() >= 2 && fileName[1] == L':') return std::wstring(fileName.substr(0, 2));
    // A UNC name gives the text up to, not including, the first backslash after its leading pair;
    // without another backslash the whole name comes back.
    if (obIsUNCPath(fileName)) return std::wstring(fileName.substr(0, fileName.find(L'\\', 2)));
    return {};
}

std::wstring obExtractFileExt(std::wstring_view fileName, bool doubleExt) {
    size_t start, end;
    if (!FindExtension(fileName, doubleExt, start, end)) return {};
    return std::wstring(fileName.substr(start, end - start));
}

std::wstring obExtractFileNameWithoutExt(std::wstring_view fileName) {
    size_t start, end;
    if (!FindExtension(fileName, false, start, end)) start = end;
    // The name is sought only before end, so slashes in a URI's query do not cut it: "C:\a\b.txt"
    // gives "b".
    const size_t nameStart = obLastDelimiter(kPartDelimiters, fileName.substr(0, end)); // a query may hold slashes
    return std::wstring(fileName.substr(nameStart, start - nameStart));
}

std::wstring obChangeFileExt(std::wstring_view fileName, std::wstring_view newExt, bool doubleExt) {
    size_t start, end;
    if (!FindExtension(fileName, doubleExt, start, end)) start = end;
    return std::wstring(fileName.substr(0, start)) + std::wstring(newExt) + std::wstring(fileName.substr(end));
}

bool obIsFileExtInMaskList(std::wstring_view maskList, std::wstring_view ext) {
    if (maskList.size() < 3 || ext.empty() || ext.size() >= maskList.size()) return false;
    // Each mask has to be written as "*", the extension and ";", the last one too: ".ogg" is found
    // in "*.mp3;*.ogg;" but not in "*.mp3;*.ogg". A mask list shorter than 3 characters, an empty
    // extension or one as long as the list gives false.
    return obPos(L"*" + std::wstring(ext) + L";", maskList, true) > 0;
}

bool obIsURIBuffer(const wchar_t *p, int32_t length) {
    if (!p || length < 3) return false;
    const std::wstring_view s(p, length);
    const size_t colon = s.find(L':');
    if (colon == std::wstring_view::npos || colon + 2 >= s.size()) return false;
    return IsPathDelimiter(s[colon + 1]) && s[colon + 1] == s[colon + 2];
}

bool obIsURI(std::wstring_view s) { return obIsURIBuffer(s.data(), static_cast<int32_t>(s.size())); }

bool obIsUNCPath(std::wstring_view s) { return s.size() >= 2 && s[0] == L'\\' && s[1] == L'\\'; }

std::wstring obExpandFileName(std::wstring_view fileName) {
    std::wstring result(fileName);
    // Only names that hold ".\", and so also "..\", are resolved against the current folder; when
    // that fails the name stays as given.
    if (result.find(L".\\") != std::wstring::npos) {
        const std::wstring relative = result;
        const auto full = [&relative](wchar_t *buffer, DWORD capacity) {
            return GetFullPathNameW(relative.c_str(), capacity, buffer, nullptr);
        };
        QueryPath(full, result);
    }
    // Short 8.3 name parts hold a "~", so without one no long-name query is made.
    if (result.find(L'~') == std::wstring::npos) return result;
    std::wstring longName;
    const auto longPath = [&result](wchar_t *buffer, DWORD capacity) {
        return GetLongPathNameW(result.c_str(), buffer, capacity);
    };
    if (QueryPath(longPath, longName)) return longName;
    std::wstring found;
    int64_t size;
    // When the long-name query fails, the find call supplies the on-disk name of the last part
    // only.
    if (obFindFile(result, found, size)) return found;
    return result;
}

std::wstring obValidateFileName(std::wstring_view name, wchar_t replaceChar) {
    std::wstring result;
    result.reserve(name.size());
    for (const wchar_t c : name) {
        // Double quotes become apostrophes. The characters of kInvalidNameChars become
        // replaceChar, or are dropped when it is 0. Any other character below 0x20 is dropped.
        if (c == L'"')
            result += L'\'';
        else if (kInvalidNameChars.find(c) != std::wstring_view::npos) {
            if (replaceChar != 0) result += replaceChar;
        } else if (c >= 0x20)
            result += c;
    }
    // Leading blanks go, and an all-blank result becomes empty.
    result.erase(0, std::min(result.find_first_not_of(L' '), result.size()));
    // Cut before trimming, so that a cut never leaves a trailing blank or dot behind.
    if (result.size() > kMaxFileNameLength) result.resize(kMaxFileNameLength);
    while (result.size() > 1 && (result.back() == L' ' || result.back() == L'.')) result.pop_back();
    return result;
}

std::wstring obValidateFilePath(std::wstring_view path) {
    const std::wstring root = obExtractFileDrive(path);
    const std::wstring_view rest = path.substr(std::min(root.size(), path.size()));
    std::wstring cleaned;
    size_t partStart = 0;
    while (partStart <= rest.size()) {
        // Parts are split at backslashes only; a slash inside a part counts as an invalid
        // character and is dropped.
        size_t partEnd = rest.find(L'\\', partStart);
        if (partEnd == std::wstring_view::npos) partEnd = rest.size();
        const std::wstring part = obValidateFileName(rest.substr(partStart, partEnd - partStart), 0);
        // Empty parts, such as those from doubled backslashes, are left out.
        if (!part.empty()) cleaned += (cleaned.empty() ? L"" : L"\\") + part;
        partStart = partEnd + 1;
    }
    if (!cleaned.empty() && !rest.empty() && rest.back() == L'\\') cleaned += L'\\';
    // Example: "C:\a\\b?\" gives "C:\a\b\": the drive is kept, "b?" loses its "?", the empty parts
    // go and the trailing backslash stays.
    return root.empty() ? cleaned : root + L'\\' + cleaned;
}

// ---- Folders and names of the process ----------------------------------------------------

std::wstring obGetCurrentDir() {
    std::wstring dir;
    if (!QueryPath([](wchar_t *buffer, DWORD capacity) { return GetCurrentDirectoryW(capacity, buffer); }, dir))
        return {};
    // The result ends in a backslash; a failed query gives an empty text.
    return obIncludeTrailingPathDelimiter(dir);
}

bool obSetCurrentDir(const std::wstring &dir) { return SetCurrentDirectoryW(dir.c_str()) != FALSE; }

std::wstring obGetTempPath() {
    std::vector<wchar_t> buffer(kTempPathBufferLength);
    const DWORD n = GetTempPathW(kTempPathBufferLength, buffer.data());
    // A failure, or a temp path that fills the whole buffer, raises the system error instead of
    // returning a cut name.
    if (n == 0 || n >= kTempPathBufferLength) RaiseLastOSError();
    return obIncludeTrailingPathDelimiter(FromBuffer(buffer, n));
}

std::wstring obGetTempFileName(const std::wstring &prefix) {
    const std::wstring folder = obGetTempPath();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    // With 0 as the unique number, the system picks the name and creates the empty file, so the
    // name is taken on return.
    if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, buffer.data()) == 0) RaiseLastOSError();
    return buffer.data();
}

std::wstring obGetModuleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A length equal to the buffer size means the name was cut; the buffer then doubles and
        // the call repeats.
        if (n < buffer.size()) return FromBuffer(buffer, n);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring obGetModulePath() { return obExtractFilePath(obGetModuleFileName()); }

// ---- Files and folders -------------------------------------------------------------------

bool obFileGetAttr(const std::wstring &fileName, DWORD &attributes) {
    // attributes holds the invalid value on every false return, so the one-argument overload can
    // hand it on.
    attributes = kInvalidFileAttributes;
    if (fileName.empty()) return false;
    TORBErrorModeGuard guard(SEM_FAILCRITICALERRORS);
    attributes = GetFileAttributesW(obLongPathName(fileName).c_str());
    return attributes != kInvalidFileAttributes;
}

bool obIsLink(const std::wstring &path) {
    DWORD attributes;
    // The trailing delimiter is dropped so the system answers for the link itself, not for its
    // target.
    return obFileGetAttr(obExcludeTrailingPathDelimiter(path), attributes) &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DWORD obFileGetAttr(const std::wstring &fileName) {
    DWORD attributes;
    obFileGetAttr(fileName, attributes);
    return attributes;
}

bool obFileExists(const std::wstring &fileName) {
    DWORD attributes;
    return obFileGetAttr(fileName, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool obDirectoryExists(const std::wstring &dir) {
    DWORD attributes;
    return obFileGetAttr(dir, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool obFileSetAttr(const std::wstring &fileName, DWORD attributes) {
    return SetFileAttributesW(obLongPathName(fileName).c_str(), attributes) != FALSE;
}

int64_t obFileSize(const std::wstring &fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(obLongPathName(fileName).c_str(), GetFileExInfoStandard, &data))
        return static_cast<int64_t>(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    std::wstring found;
    int64_t size;
    // When the attribute query fails, the size comes from a find record, and 0 when neither
    // succeeds, so 0 does not tell an empty file from a missing one.
    return obFindFile(fileName, found, size) ? size : 0;
}

HANDLE obFileCreate(const std::wstring &fileName, uint16_t mode, DWORD flags) {
    static const DWORD kAccess[4] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, GENERIC_READ};
    static const DWORD kShare[5] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
    // The low two bits of mode choose the access, with 3 meaning read; bits 4 to 7 choose the
    // sharing, and share indexes 0, 1 and anything above 4 share nothing. With every bit of
    // fmCreate set, the file is made anew for reading and writing, unshared. Example: mode 0x22
    // opens an existing file for read and write, shared for reading.
    const bool create = (mode & fmCreate) == fmCreate;
    const unsigned shareIndex = (mode >> 4) & 0x0F;
    const DWORD access = create ? GENERIC_READ | GENERIC_WRITE : kAccess[mode & 0x03];
    const DWORD share = create || shareIndex > 4 ? 0 : kShare[shareIndex];
    TORBErrorModeGuard guard(SEM_FAILCRITICALERRORS);
    return CreateFileW(obLongPathName(fileName).c_str(), access, share, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                       flags | FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool obCopyFile(const std::wstring &source, const std::wstring &target, bool failIfExists) {
    return CopyFileW(obLongPathName(source).c_str(), obLongPathName(target).c_str(), failIfExists) != FALSE;
}

bool obMoveFile(const std::wstring &source, const std::wstring &target) {
    return MoveFileW(obLongPathName(source).c_str(), obLongPathName(target).c_str()) != FALSE;
}

bool obDeleteFile(const std::wstring &fileName) { return DeleteFileW(obLongPathName(fileName).c_str()) != FALSE; }

bool obRemoveDir(const std::wstring &dir) { return RemoveDirectoryW(obLongPathName(dir).c_str()) != FALSE; }

namespace {
// Creates path and its missing parents, each in the extended-length form when the whole
// target is long, so that every level is named as a file under the target would name it.
// failure receives the system's reason of the first level that could not be made.
void CreateFolderLevels(const std::wstring &path, bool extended, std::vector<std::wstring> *created, DWORD &failure) {
    // Empty texts and drive names such as "C:", left once the delimiter is dropped, end the climb.
    if (path.empty() || path.back() == L':') return; // a drive has nothing to create
    const std::wstring name = extended ? ExtendedLengthName(path) : path;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    // An existing folder ends the climb; an existing file of that name does not, and
    // CreateDirectoryW then fails.
    if (attributes != kInvalidFileAttributes && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    const std::wstring parent = obExcludeTrailingPathDelimiter(obExtractFilePath(path));
    // The parent is made first, so levels are created top down and created lists parents first;
    // the length check stops the recursion when extracting the parent shortens nothing.
    if (parent.size() < path.size()) CreateFolderLevels(parent, extended, created, failure);
    if (CreateDirectoryW(name.c_str(), nullptr)) {
        if (created) created->push_back(path);
    } else if (failure == ERROR_SUCCESS) {
        // Only the first failure's reason is kept; the levels under it then fail as well.
        failure = GetLastError();
    }
}
} // namespace

bool obForceDirectories(const std::wstring &dir, std::vector<std::wstring> *created) {
    if (dir.empty()) return false;
    bool exists = false; // a failure is reported by the result, like every failure here
    DWORD failure = ERROR_SUCCESS;
    obDropExceptions([&] {
        TORBErrorModeGuard guard(SEM_FAILCRITICALERRORS);
        // The extended form is chosen once for the whole target, from whether dir itself is long
        // or already carries the prefix.
        const bool extended = obLongPathName(dir) != dir || HasLongPathPrefix(dir);
        CreateFolderLevels(obExcludeTrailingPathDelimiter(dir), extended, created, failure);
        // The result is whether dir exists afterwards, so an existing folder gives true without
        // anything being created.
        exists = obDirectoryExists(dir);
    });
    // On failure the first reason is set as the last error, so GetLastError after a false result
    // tells why.
    if (!exists && failure != ERROR_SUCCESS) SetLastError(failure);
    return exists;
}

bool obForceFileDirectories(const std::wstring &fileName) { return obForceDirectories(obExtractFilePath(fileName)); }

// ---- File streams ------------------------------------------------------------------------

namespace {
HANDLE OpenOrRaise(const std::wstring &fileName, uint16_t mode) {
    const HANDLE handle = obFileCreate(fileName, mode, 0);
    if (handle == INVALID_HANDLE_VALUE) throw EFOpenError(Format(kCannotOpenFile, fileName, obLastErrorMessage()));
    return handle;
}
} // namespace

TORBFileStream::TORBFileStream(const std::wstring &fileName, uint16_t mode)
    : THandleStream(OpenOrRaise(fileName, mode)), FOwnedHandle(FHandle), FFileName(fileName) {}

int64_t TORBFileStream::GetSize() {
    LARGE_INTEGER size;
    if (GetFileSizeEx(FHandle, &size)) return size.QuadPart;
    return THandleStream::GetSize();
}

TORBBufferedFileStream::TORBBufferedFileStream(const std::wstring &fileName, int32_t bufferSize, uint16_t mode)
    : TORBBufferedStream(New<TORBFileStream>(fileName, mode).release(), soOwned, bufferSize) {}
