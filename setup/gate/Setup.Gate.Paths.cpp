// The path helpers the gate and the engine share.
#include "Setup.Gate.Paths.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "FullPath.h"
#include "Handles.h"

#include <iterator>

namespace {
const wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
const wchar_t kLocalPrefix[] = L"\\\\?\\";
} // namespace

std::wstring SetupFullPathName(const std::wstring &path) { return obFullPathName(path); }

// The buffer starts at MAX_PATH characters; when the path is longer, the first call returns the
// size it needs including the terminator (a 300-character path gives 301), and the one retry uses
// that size.
std::wstring SetupFinalPathNameOf(HANDLE file) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= name.size()) {
        name.resize(length);
        length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Zero is failure; a length still too large means the name grew between the two calls, and the
    // result is then empty rather than cut short.
    if (length == 0 || length >= name.size()) return {};
    name.resize(length);
    // std::size counts the terminating null, hence the minus one: "\\?\UNC\srv\share\a" becomes
    // "\\srv\share\a" and "\\?\C:\a" becomes "C:\a".
    if (obStartsWith(name, kUncPrefix, true)) return L"\\\\" + name.substr(std::size(kUncPrefix) - 1);
    if (obStartsWith(name, kLocalPrefix, true)) return name.substr(std::size(kLocalPrefix) - 1);
    return name;
}

namespace {
std::wstring FinalNameOfExisting(const std::wstring &path) {
    // No access rights are asked and backup semantics are set so that a folder opens as well as a
    // file, and full sharing keeps another handle from blocking the open; a path that cannot be
    // opened gives an empty name.
    TFileHandle file(CreateFileW(obLongPathName(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? SetupFinalPathNameOf(file.Get()) : std::wstring();
}
} // namespace

// Walks up one component at a time until some prefix opens: for "C:\A\new\f.txt" with only "C:\A"
// present, it opens "C:\A", asks its final name and appends "new\f.txt", joined by backslashes
// whatever separators the caller used.
std::wstring SetupFinalPathName(const std::wstring &path) {
    const bool folder = !path.empty() && (path.back() == L'\\' || path.back() == L'/');
    std::wstring head = obExcludeTrailingPathDelimiter(path);
    std::wstring tail;
    while (!head.empty()) {
        const bool drive = head.size() == 2 && head[1] == L':'; // "C:" alone names the drive's current folder
        const std::wstring final = FinalNameOfExisting(drive ? head + L'\\' : head);
        if (!final.empty()) {
            const std::wstring full = tail.empty() ? final : obIncludeTrailingPathDelimiter(final) + tail;
            return folder ? obIncludeTrailingPathDelimiter(full) : full;
        }
        const size_t cut = head.find_last_of(L"\\/");
        // A relative name with no separator left that does not open has no part to resolve, so the
        // result is empty.
        if (cut == std::wstring::npos) return {};
        const std::wstring name = head.substr(cut + 1);
        tail = tail.empty() ? name : name + L'\\' + tail;
        head.resize(cut);
    }
    return {};
}

std::wstring SetupLongPathName(const std::wstring &path) {
    const bool folder = !path.empty() && (path.back() == L'\\' || path.back() == L'/');
    std::wstring head = obExcludeTrailingPathDelimiter(path);
    std::wstring tail;
    while (!head.empty()) {
        const bool drive = head.size() == 2 && head[1] == L':';
        // obLongPathName may add the "\\?\" prefix; the block below strips it only when that call
        // added it.
        const std::wstring asked = obLongPathName(drive ? head + L'\\' : head);
        std::wstring name(MAX_PATH, L'\0');
        DWORD length = GetLongPathNameW(asked.c_str(), name.data(), static_cast<DWORD>(name.size()));
        if (length >= name.size()) {
            name.resize(length);
            length = GetLongPathNameW(asked.c_str(), name.data(), static_cast<DWORD>(name.size()));
        }
        if (length != 0 && length < name.size()) {
            name.resize(length);
            // The long form keeps the prefix it was asked with; the caller's form has none.
            if (asked != (drive ? head + L'\\' : head) && obStartsWith(name, kLocalPrefix, true))
                name = obStartsWith(name, kUncPrefix, true) ? L"\\\\" + name.substr(std::size(kUncPrefix) - 1)
                                                            : name.substr(std::size(kLocalPrefix) - 1);
            // "C:" was asked as "C:\"; keeping the caller's two characters lets the join below add
            // exactly one backslash.
            if (drive) name = head;
            const std::wstring full = tail.empty() ? name : obIncludeTrailingPathDelimiter(name) + tail;
            return folder ? obIncludeTrailingPathDelimiter(full) : full;
        }
        const size_t cut = head.find_last_of(L"\\/");
        // With nothing left to cut, nothing exists and the path is returned as written, unlike
        // SetupFinalPathName, which returns empty here.
        if (cut == std::wstring::npos) break;
        const std::wstring part = head.substr(cut + 1);
        tail = tail.empty() ? part : part + L'\\' + tail;
        head.resize(cut);
    }
    return path;
}

bool SetupIsAlteredName(const std::wstring &name) {
    // "." and ".." also count, as they end in a dot; an empty name never does.
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}
