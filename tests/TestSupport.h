// TestSupport.h — fixtures shared by the test executables: a temporary folder, memory
// streams from bytes, and file helpers that go straight to the platform (with the
// extended-length prefix, so they work for long names too) instead of through the code
// under test.
#pragma once

#include "Finally.h"
#include "Handles.h"
#include "Object.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMemoryStream;

namespace test_files {

// The folder of the running test program (the build folder), with a trailing backslash.
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

inline std::wstring Extended(const std::wstring &path) {
    return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

inline bool WriteBytes(const std::wstring &fileName, const std::vector<uint8_t> &bytes) {
    const TFileHandle file(CreateFileW(Extended(fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD done = 0;
    const bool ok =
        bytes.empty() || WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    return ok && done == bytes.size();
}

inline bool WriteText(const std::wstring &fileName, const std::string &text) {
    return WriteBytes(fileName, std::vector<uint8_t>(text.begin(), text.end()));
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadBytes(const std::wstring &fileName) {
    const TFileHandle file(CreateFileW(Extended(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    LARGE_INTEGER size{};
    GetFileSizeEx(file.Get(), &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    if (!bytes.empty()) ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    bytes.resize(done);
    return bytes;
}

inline std::string ReadText(const std::wstring &fileName) {
    const std::vector<uint8_t> bytes = ReadBytes(fileName);
    return std::string(bytes.begin(), bytes.end());
}

inline DWORD Attributes(const std::wstring &path) { return GetFileAttributesW(Extended(path).c_str()); }
inline bool Exists(const std::wstring &path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }
inline bool MakeFolder(const std::wstring &path) { return CreateDirectoryW(Extended(path).c_str(), nullptr) != FALSE; }
// The short (8.3) spelling of an existing path, as the system gives it (Wine makes up its own
// short names, so a test asks instead of typing "PROGRA~2"); empty when it gives none.
inline std::wstring ShortPath(const std::wstring &path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

// The names a folder holds, "." and ".." among them, sorted; none when it cannot be read.
inline std::vector<std::wstring> Listing(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    const std::wstring pattern = folder + (folder.empty() || folder.back() != L'\\' ? L"\\*" : L"*");
    const TFindHandle find(FindFirstFileW(Extended(pattern).c_str(), &data));
    if (!find) return names;
    do { names.push_back(data.cFileName); } while (FindNextFileW(find.Get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

// count bytes of a fixed pattern: byte i is (i * 7 + 3) mod 256.
inline std::vector<uint8_t> Pattern(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// Removes folder (with trailing backslash) and everything in it, read-only files too. Links
// are removed as links, never followed.
inline void RemoveTree(const std::wstring &folder) {
    WIN32_FIND_DATAW data;
    const TFindHandle find(FindFirstFileW(Extended(folder + L"*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + name;
            SetFileAttributesW(Extended(full).c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD attributes = data.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileW(Extended(full).c_str());
            else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                RemoveDirectoryW(Extended(full).c_str());
            else
                RemoveTree(full + L"\\");
        } while (FindNextFileW(find.Get(), &data));
    }
    RemoveDirectoryW(Extended(folder).c_str());
}

// Runs body with the temporary folder (TMP and TEMP) set to folder, then sets them back.
template <typename TBody> void WithTemporaryFolder(const std::wstring &folder, TBody &&body) {
    const wchar_t *const names[] = {L"TMP", L"TEMP"};
    std::wstring old[2];
    for (int i = 0; i < 2; ++i) {
        wchar_t value[MAX_PATH + 1] = {};
        GetEnvironmentVariableW(names[i], value, MAX_PATH + 1);
        old[i] = value;
        SetEnvironmentVariableW(names[i], folder.c_str());
    }
    obWithFinally(body, [&] {
        for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(names[i], old[i].empty() ? nullptr : old[i].c_str());
    });
}
} // namespace test_files

// A fresh folder under the system's temp folder, removed with everything in it afterwards
// (read-only files too; links are removed as links, never followed).
class TTempFolder {
public:
    explicit TTempFolder(const std::wstring &prefix = L"qiro-test");
    ~TTempFolder();
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // The folder, with a trailing backslash.
    const std::wstring &Path() const { return FPath; }
    // The full path of `name` inside the folder (sub-folders allowed, not created).
    std::wstring File(const std::wstring &name) const { return FPath + name; }
    std::wstring operator/(const std::wstring &name) const { return File(name); }
    // Writes the bytes to `name` (creating sub-folders) and returns its full path.
    std::wstring Write(const std::wstring &name, const std::vector<uint8_t> &bytes) const;
    std::wstring Write(const std::wstring &name, const std::string &bytes) const;

private:
    std::wstring FPath;
};

namespace test_files {
using ::TTempFolder;
}

// Whether `part` occurs in `text`.
inline bool ContainsText(const std::wstring &text, const std::wstring &part) {
    return text.find(part) != std::wstring::npos;
}

// Whether the SID is the well-known one of that type.
inline bool MatchesWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return sid && CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Holds a file open for reading so that nobody can write it, as a running program holds its
// own files. With allowRename the file can still be renamed, as a running program's can.
class TFileLock {
public:
    explicit TFileLock(const std::wstring &fileName, bool allowRename = false)
        : FHandle(CreateFileW(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | (allowRename ? FILE_SHARE_DELETE : 0),
                              nullptr, OPEN_EXISTING, 0, nullptr)) {}
    bool Held() const { return static_cast<bool>(FHandle); }
    void Release() { FHandle.Reset(); }

private:
    TFileHandle FHandle;
};

class TCustomMemoryStream;

// The bytes a memory stream holds.
std::vector<uint8_t> MemoryContent(TCustomMemoryStream &stream);

// A memory stream holding `bytes`, positioned at `position`.
TOwned<TMemoryStream> MemoryStreamOf(const std::vector<uint8_t> &bytes, int64_t position = 0);

// Replaces what the stream holds with `bytes` and rewinds it.
void SetStreamContent(TMemoryStream &stream, const std::string &bytes);

// The bound of a wait that only tells a hang (a deadlock, an endless loop) from a finish: far
// above any sound run's time on a busy machine, where starting a thread has taken 20 s. A
// shorter bound only where the test expects no finish. kHangBoundMs for the system's waits.
inline constexpr DWORD kHangBoundMs = 2 * 60 * 1000;
inline constexpr std::chrono::milliseconds kHangBound{kHangBoundMs};

// Runs proc on a thread of its own and waits at most `bound` for it; false when it has not
// finished by then (the thread, stuck, is left behind: what it uses must be its own, captured
// by value or shared).
bool FinishesWithin(std::function<void()> proc, std::chrono::milliseconds bound = kHangBound);
