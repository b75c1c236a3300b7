// DemoRegistrations.h — what the demo product's registering stand-ins write in the registry,
// as the real programs do: the file associations, the Windows integration and the context
// menu of an installation, in keys of HKEY_LOCAL_MACHINE that are wholly the product's own
// (never a key another program shares, such as a file type's own key), in the 32-bit view,
// since the product is a 32-bit program.
#pragma once

#include <windows.h>

#include "Handles.h"

#include <string>
#include <vector>

namespace demo {

constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;

// The shell-menu library's class, which its context-menu handler names.
inline const std::wstring kShellMenuClassId = L"{5A7C3E10-8B2D-4F61-9C4A-2E6B1D0F3A85}";
inline const std::wstring kShellMenuClassKey = L"Software\\Classes\\CLSID\\" + kShellMenuClassId;
inline const std::wstring kShellMenuHandlerKey = L"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\QIRO";
// The player's own file type, the player in the "Open with" list, and its Default Programs entry.
inline const std::wstring kFileTypeKey = L"Software\\Classes\\QIRO.AudioFile";
inline const std::wstring kApplicationKey = L"Software\\Classes\\Applications\\QIRO.exe";
inline const std::wstring kProductKey = L"Software\\QIRO";
inline const std::wstring kCapabilitiesKey = kProductKey + L"\\Capabilities";

inline const wchar_t *const kFileExtensions[] = {L".flac", L".ape", L".ofr", L".wv"};

// A string value of a key below HKEY_LOCAL_MACHINE; an empty name is the key's default value.
struct TRegistryValue {
    std::wstring Key;
    std::wstring Name;
    std::wstring Data;
};

// Writes the values, making their keys; false when one cannot be written.
inline bool WriteValues(const std::vector<TRegistryValue> &values) {
    for (const TRegistryValue &value : values) {
        HKEY made = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, value.Key.c_str(), 0, nullptr, 0, KEY_WRITE | kRegistryView, nullptr,
                            &made, nullptr) != ERROR_SUCCESS)
            return false;
        const TRegistryKey key(made);
        const auto size = static_cast<DWORD>((value.Data.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key.Get(), value.Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.Data.c_str()),
                           size) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

// Deletes the key below HKEY_LOCAL_MACHINE with everything in it; true when it is gone.
inline bool DeleteKey(const std::wstring &path) {
    const size_t cut = path.find_last_of(L'\\');
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.substr(0, cut).c_str(), 0, KEY_READ | KEY_WRITE | kRegistryView,
                      &opened) != ERROR_SUCCESS)
        return true; // no parent, no key
    const TRegistryKey parent(opened);
    const LSTATUS status = RegDeleteTreeW(parent.Get(), path.substr(cut + 1).c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

inline std::wstring OpenCommand(const std::wstring &folder) { return L"\"" + folder + L"QIRO.exe\" \"%1\""; }

// The Windows integration of the installation in folder: the player in the "Open with" list
// with the types it plays, and its Default Programs entry.
inline std::vector<TRegistryValue> IntegrationValues(const std::wstring &folder) {
    std::vector<TRegistryValue> values = {
        {kApplicationKey, L"FriendlyAppName", L"QIRO"},
        {kApplicationKey + L"\\shell\\open\\command", L"", OpenCommand(folder)},
        {kCapabilitiesKey, L"ApplicationName", L"QIRO"},
        {kCapabilitiesKey, L"ApplicationDescription", L"QIRO audio player"},
        {kCapabilitiesKey, L"ApplicationIcon", folder + L"QIRO.exe,0"},
    };
    for (const wchar_t *extension : kFileExtensions)
        values.push_back({kApplicationKey + L"\\SupportedTypes", extension, L""});
    return values;
}

// The file associations: the player's file type, and the extensions it claims for it.
inline std::vector<TRegistryValue> AssociationValues(const std::wstring &folder) {
    std::vector<TRegistryValue> values = {
        {kFileTypeKey, L"", L"QIRO audio file"},
        {kFileTypeKey + L"\\DefaultIcon", L"", folder + L"QIRO.exe,0"},
        {kFileTypeKey + L"\\shell\\open\\command", L"", OpenCommand(folder)},
    };
    for (const wchar_t *extension : kFileExtensions)
        values.push_back({kCapabilitiesKey + L"\\FileAssociations", extension, L"QIRO.AudioFile"});
    return values;
}

// The context menu: the shell-menu library's class and its handler for every file.
inline std::vector<TRegistryValue> ShellMenuValues(const std::wstring &library) {
    return {
        {kShellMenuClassKey, L"", L"QIRO shell menu"},
        {kShellMenuClassKey + L"\\InprocServer32", L"", library},
        {kShellMenuClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kShellMenuHandlerKey, L"", kShellMenuClassId},
    };
}

inline bool DeleteShellMenu() { return DeleteKey(kShellMenuHandlerKey) && DeleteKey(kShellMenuClassKey); }

// Everything the programs register.
inline bool DeleteAll() {
    bool deleted = DeleteShellMenu();
    for (const std::wstring &key : {kFileTypeKey, kApplicationKey, kProductKey}) deleted = DeleteKey(key) && deleted;
    return deleted;
}

} // namespace demo
