// The helper program the process tests start, and the files the system is to delete at its next
// restart: shared by the tests of elevation, of files and of processes.
#pragma once

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "TestSupport.h"

#include <cstdint>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace setup_test_processes {
inline const wchar_t kChildHelper[] = L"setup_spawn_child.exe";

inline std::wstring ChildHelper() { return obGetModulePath() + kChildHelper; }

inline bool CopyHelperTo(const std::wstring &target) {
    test_files::MakeFolder(obExtractFilePath(target));
    return CopyFileW(ChildHelper().c_str(), target.c_str(), FALSE) != FALSE;
}

// The UTF-16 text a helper program wrote (after its byte-order mark).
inline std::wstring ReadHelperText(const std::wstring &fileName) {
    const std::vector<uint8_t> bytes = test_files::ReadBytes(fileName);
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// The files scheduled for deletion at the next reboot, as the system notes them.
inline std::vector<std::wstring> PendingDeletions() {
    const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
    const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";
    std::vector<std::wstring> entries;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
    DWORD size = 0;
    if (RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE *>(buffer.data()), &size);
        // Pairs of source and target; an empty target means deletion.
        std::vector<std::wstring> strings;
        for (const wchar_t *p = buffer.data(); p < buffer.data() + size / sizeof(wchar_t); p += wcslen(p) + 1)
            strings.emplace_back(p);
        for (size_t i = 0; i + 1 < strings.size(); i += 2)
            if (strings[i + 1].empty()) entries.push_back(strings[i]);
    }
    RegCloseKey(key);
    return entries;
}

inline bool IsPendingDeletion(const std::wstring &fileName) {
    for (const std::wstring &entry : PendingDeletions())
        if (obEndsWith(entry, fileName, true)) return true;
    return false;
}

// Environment variables set (nullptr: removed) for this process and the programs it starts
// meanwhile; each as it was again when it goes, or at Restore().
class TEnvironmentSet {
public:
    TEnvironmentSet(std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> values) {
        for (const auto &[name, value] : values) {
            std::vector<wchar_t> was(32768);
            const DWORD length = GetEnvironmentVariableW(name, was.data(), static_cast<DWORD>(was.size()));
            FWas.push_back({name, std::wstring(was.data(), length), length != 0});
            SetEnvironmentVariableW(name, value);
        }
    }
    ~TEnvironmentSet() { Restore(); }
    TEnvironmentSet(const TEnvironmentSet &) = delete;
    TEnvironmentSet &operator=(const TEnvironmentSet &) = delete;

    void Restore() {
        for (const TVariable &variable : FWas)
            SetEnvironmentVariableW(variable.Name, variable.Set ? variable.Value.c_str() : nullptr);
        FWas.clear();
    }

private:
    struct TVariable {
        const wchar_t *Name;
        std::wstring Value;
        bool Set;
    };
    std::vector<TVariable> FWas;
};
} // namespace setup_test_processes
