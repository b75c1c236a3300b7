// A sandbox for the product's uninstall entries: for its lifetime TSetupAppRepo reads and
// writes below HKEY_CURRENT_USER\Software\QIRO.Tests\AppRepo.<process id>\ instead of the
// Windows uninstall key; the sandbox is removed afterwards. Values are read back with the
// plain registry functions, not through the code under test.
#pragma once

#include "Setup.Core.AppRepo.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class TAppRepoSandbox {
public:
    TAppRepoSandbox() {
        FKeyPath = std::wstring(kParent) + L"\\AppRepo." + std::to_wstring(GetCurrentProcessId()) + L"\\";
        Remove();
        std::wstring path = FKeyPath;
        FPreviousRoot = SetupAppRepoSetKey(HKEY_CURRENT_USER, path);
        FPreviousPath = path;
    }
    ~TAppRepoSandbox() {
        SetupAppRepoSetKey(FPreviousRoot, FPreviousPath);
        Remove();
    }
    TAppRepoSandbox(const TAppRepoSandbox &) = delete;
    TAppRepoSandbox &operator=(const TAppRepoSandbox &) = delete;

    // The entry's key below HKEY_CURRENT_USER.
    std::wstring Key(const std::wstring &entry) const { return FKeyPath + entry; }
    bool Exists(const std::wstring &entry) const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Key(entry).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // The names of the entry's values, in the order the registry enumerates them.
    std::vector<std::wstring> ValueNames(const std::wstring &entry) const {
        std::vector<std::wstring> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Key(entry).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = 256;
            if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
        RegCloseKey(key);
        return names;
    }
    // A REG_SZ value; nothing when it is missing or of another type.
    std::optional<std::wstring> String(const std::wstring &entry, const std::wstring &name) const {
        wchar_t buffer[1024];
        DWORD size = sizeof(buffer);
        if (RegGetValueW(HKEY_CURRENT_USER, Key(entry).c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer);
    }
    // A REG_DWORD value; nothing when it is missing or of another type.
    std::optional<DWORD> Dword(const std::wstring &entry, const std::wstring &name) const {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, Key(entry).c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }
    // Creates the entry (and a sub-key when given) with string values.
    void AddEntry(const std::wstring &entry, const std::vector<std::pair<std::wstring, std::wstring>> &values,
                  const std::wstring &subKey = L"") {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Key(entry).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        for (const auto &[name, value] : values)
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (!subKey.empty()) {
            HKEY sub = nullptr;
            if (RegCreateKeyExW(key, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) ==
                ERROR_SUCCESS)
                RegCloseKey(sub);
        }
        RegCloseKey(key);
    }

private:
    static constexpr const wchar_t *kParent = L"Software\\QIRO.Tests";

    void Remove() {
        RegDeleteTreeW(HKEY_CURRENT_USER, WithoutDelimiter(FKeyPath).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, kParent); // only when no other run uses it
    }
    static std::wstring WithoutDelimiter(const std::wstring &path) { return path.substr(0, path.size() - 1); }

    std::wstring FKeyPath;
    HKEY FPreviousRoot = nullptr;
    std::wstring FPreviousPath;
};
