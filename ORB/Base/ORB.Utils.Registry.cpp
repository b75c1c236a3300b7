/*
 * Wraps the Win32 registry calls so each reports failure by its result: a null key or a failed
 * call gives nullptr, false, the caller's default or an empty string. Every value read goes
 * through ReadValue, which first asks for the type and size, then for the data, and repeats if the
 * value grows between the two calls. Keys opened inside a function are held in a TRegistryKey, so
 * they are closed on every way out. Recursive deletion removes sub-keys depth first, closes the
 * key, and only then deletes the key itself.
 */
#include "ORB.Utils.Registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A registry key name holds at most 255 characters; room for that and the terminator, so
// that enumeration never skips a sub-key because of the length of its name.
constexpr DWORD kMaxKeyNameChars = 256;
// Sub-key names handed to an enumeration callback.
constexpr DWORD kEnumKeyNameChars = MAX_PATH;

// Reads the raw data of a value of the given types; False for a missing value or another type.
bool ReadValue(HKEY key, const std::wstring &name, std::initializer_list<DWORD> types, std::vector<BYTE> &data) {
    if (!key) return false;
    auto wanted = [&](DWORD type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        // With no buffer, the first query gives only the stored type and byte size.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        if (!wanted(type)) return false;
        // assign also replaces any contents the caller's vector held before.
        data.assign(size, 0);
        LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        // ERROR_MORE_DATA means the buffer is smaller than the value now is, so the size and type
        // are asked for again.
        if (rc == ERROR_MORE_DATA) continue; // the value grew in between: ask again
        if (rc != ERROR_SUCCESS) return false;
        // The second call may report fewer bytes than the first, and the vector is trimmed to
        // that.
        data.resize(size);
        // The type is checked again because the value may have been rewritten with another type
        // between the two queries.
        return wanted(type);
    }
}
} // namespace

HKEY obRegOpen(HKEY root, const std::wstring &subKey, REGSAM access) {
    if (!root) return nullptr;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY obRegOpenRead(HKEY root, const std::wstring &subKey) { return obRegOpen(root, subKey, obRegAccessRead); }

bool obRegTryOpenRead(HKEY root, const std::wstring &subKey, HKEY &key) {
    key = obRegOpenRead(root, subKey);
    return key != nullptr;
}

HKEY obRegCreateKey(HKEY root, const std::wstring &subKey, REGSAM view) {
    if (!root) return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, obRegAccessFull | view, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HKEY obRegOpenWrite(HKEY root, const std::wstring &subKey, bool canCreate) {
    HKEY key = obRegOpen(root, subKey, obRegAccessReadWrite);
    if (!key && canCreate) key = obRegCreateKey(root, subKey);
    return key;
}

// The key is closed by handing it to a TRegistryKey and resetting that, which also covers a key of
// 0.
void obRegClose(HKEY key) { TRegistryKey(key).Reset(); }

int32_t obRegReadInt(HKEY key, const std::wstring &name, int32_t defaultValue) {
    std::vector<BYTE> data;
    // A REG_DWORD of any size other than 4 bytes also gives the default.
    if (!ReadValue(key, name, {REG_DWORD}, data) || data.size() != sizeof(DWORD)) return defaultValue;
    DWORD value = 0;
    memcpy(&value, data.data(), sizeof(value));
    // A stored 0xFFFFFFFF reads back as -1.
    return static_cast<int32_t>(value);
}

std::wstring obRegReadStr(HKEY key, const std::wstring &name) {
    std::vector<BYTE> data;
    if (!ReadValue(key, name, {REG_SZ, REG_EXPAND_SZ}, data)) return {};
    // The stored data need not end with a terminator, nor stop at the first one.
    std::wstring value(data.size() / sizeof(wchar_t), L'\0');
    memcpy(value.data(), data.data(), value.size() * sizeof(wchar_t));
    // Cut at the first null: stored "ab\0c" gives "ab", and data with no null is kept whole.
    std::size_t end = value.find(L'\0');
    if (end != std::wstring::npos) value.resize(end);
    return value;
}

std::wstring obRegQueryStr(HKEY root, const std::wstring &subKey, const std::wstring &name) {
    // A failed open leaves a null key, which makes the read return an empty string; the key closes
    // when the function returns.
    TRegistryKey key(obRegOpenRead(root, subKey));
    return obRegReadStr(key.Get(), name);
}

bool obRegWriteInt(HKEY key, const std::wstring &name, int32_t value) {
    if (!key) return false;
    // Stored as its unsigned bit pattern, so -1 becomes 0xFFFFFFFF.
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof(data)) ==
           ERROR_SUCCESS;
}

bool obRegWriteStr(HKEY key, const std::wstring &name, const std::wstring &value) {
    if (!key) return false;
    // The size includes the terminator: "ab" is written as 6 bytes.
    DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), size) ==
           ERROR_SUCCESS;
}

bool obRegDeleteKey(HKEY key, const std::wstring &subKey) {
    if (!key) return false;
    return RegDeleteKeyW(key, subKey.c_str()) == ERROR_SUCCESS;
}

bool obRegDeleteKeyRecursive(HKEY root, const std::wstring &subKey) {
    // An empty subKey returns false before anything is opened or deleted.
    if (!root || subKey.empty()) return false;
    {
        // The inner scope closes this handle before the key itself is deleted below.
        TRegistryKey key(obRegOpenRead(root, subKey));
        if (!key) return true;
        DWORD count = 0;
        // If the count cannot be read, no sub-key is visited and only the key itself is tried.
        if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr) != ERROR_SUCCESS)
            count = 0;
        // From the last index down, so deleting one sub-key does not shift the ones still to visit.
        for (DWORD index = count; index-- > 0;) {
            wchar_t name[kMaxKeyNameChars];
            DWORD length = kMaxKeyNameChars;
            // An index whose name cannot be read is skipped. Each child is deleted relative to the
            // opened key, and its result is ignored.
            if (RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                obRegDeleteKeyRecursive(key.Get(), std::wstring(name, length));
        }
    }
    // This delete fails if any sub-key survived the loop above.
    return obRegDeleteKey(root, subKey);
}

bool obRegEnumKeys(HKEY root, const std::wstring &subKey, const TORBRegEnumProc &proc) {
    TRegistryKey key(obRegOpenRead(root, subKey));
    if (!key) return false;
    // Enumeration ends at the first index that fails, for whatever reason, not only when there are
    // no more items.
    for (DWORD index = 0;; ++index) {
        wchar_t name[kEnumKeyNameChars];
        DWORD length = kEnumKeyNameChars;
        if (RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (proc) proc(std::wstring(name, length));
    }
    // True whenever the key opened, even when proc is empty or there are no sub-keys.
    return true;
}
