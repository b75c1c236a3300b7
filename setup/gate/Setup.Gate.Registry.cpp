// The gate's registry keys: each read, recorded as it was, then written or deleted.
#include "Setup.Gate.Internal.h"

#include "Setup.Gate.Errors.h"

#include "ORB.Utils.Registry.h"

#include "Format.h"

#include <string>
#include <utility>
#include <vector>

using namespace GateDetail;

namespace {
// Each text pairs a code with a format whose first %s is the key as "HKLM\path" and whose second
// is the system's message for the error.
const TSetupGateText kCannotWriteKey{L"G10", L"Cannot write the registry key \"%s\". %s."};
const TSetupGateText kCannotDeleteKey{L"G11", L"Cannot delete the registry key \"%s\". %s."};

// Two uppercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0AFF".
std::wstring Hex(const std::vector<uint8_t> &bytes) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// Reads the uppercase digits Hex writes, two per byte; an odd last character is ignored.
std::vector<uint8_t> Unhex(const std::wstring &text) {
    std::vector<uint8_t> bytes;
    auto value = [](wchar_t c) { return c <= L'9' ? c - L'0' : c - L'A' + 10; };
    for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(value(text[i]) << 4 | value(text[i + 1])));
    return bytes;
}

// RootName and RootNamed map both ways through this table; a root not listed has an empty name,
// and an unknown name gives a null root.
const std::pair<HKEY, const wchar_t *> kRootNames[] = {
    {HKEY_LOCAL_MACHINE, L"HKLM"}, {HKEY_CURRENT_USER, L"HKCU"}, {HKEY_CLASSES_ROOT, L"HKCR"}, {HKEY_USERS, L"HKU"}};

// Layout shared with KeyOfRecord: kind, root name, view as a number, path, then one triple of
// name, type and hex data per value.
std::vector<std::wstring> KeyRecord(const TSetupRegistryKey &key) {
    std::vector<std::wstring> fields = {kKeyWas, RootName(key.Root), std::to_wstring(key.View), key.Path};
    for (const TSetupRegistryValue &value : key.Values) {
        fields.push_back(value.Name);
        fields.push_back(std::to_wstring(value.Type));
        fields.push_back(Hex(value.Data));
    }
    return fields;
}

// The key and every key below it, the key first.
void ReadKeyTree(HKEY root, REGSAM view, const std::wstring &path, std::vector<TSetupRegistryKey> &keys) {
    TSetupRegistryKey key = TSetupGate::ReadKey(root, view, path);
    // A key that is not there adds nothing, and nothing below it is read.
    if (!key.Existed) return;
    keys.push_back(std::move(key));
    std::vector<std::wstring> names;
    TRegistryKey opened(obRegOpen(root, path, KEY_READ | view));
    for (DWORD index = 0;; ++index) {
        // Key names are at most 255 characters, so 256 holds any; the first error, normally the
        // end of the list, ends the enumeration.
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(opened.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    // Depth first, each key before its subkeys, so the records list a parent before its children.
    for (const std::wstring &name : names) ReadKeyTree(root, view, path + L"\\" + name, keys);
}

// A change of the run's that did not happen fails the run, which is then undone: reported as
// made, it would leave an installation that the programs list does not know, or an entry
// that starts nothing.
[[noreturn]] void RaiseKeyError(const TSetupGate &gate, const TSetupGateText &text, HKEY root, const std::wstring &path,
                                DWORD error) {
    throw EInstallerInstallError(gate.Say(text, RootName(root) + L"\\" + path, SysErrorMessage(error)));
}
} // namespace

namespace GateDetail {
std::wstring RootName(HKEY root) {
    for (const auto &[key, name] : kRootNames)
        if (key == root) return name;
    return {};
}

HKEY RootNamed(const std::wstring &name) {
    for (const auto &[key, rootName] : kRootNames)
        if (name == rootName) return key;
    return nullptr;
}

// Fewer than four fields give an empty key with a null root and Existed false; std::stoul throws
// on a field that is not a number, and trailing fields that do not fill a whole triple are
// ignored.
TSetupRegistryKey KeyOfRecord(const std::vector<std::wstring> &fields) {
    TSetupRegistryKey key;
    if (fields.size() < 4) return key;
    key.Root = RootNamed(fields[1]);
    key.View = static_cast<REGSAM>(std::stoul(fields[2]));
    key.Path = fields[3];
    key.Existed = true;
    for (size_t i = 4; i + 2 < fields.size(); i += 3)
        key.Values.push_back({fields[i], static_cast<DWORD>(std::stoul(fields[i + 1])), Unhex(fields[i + 2])});
    return key;
}

bool DeleteKeyAt(HKEY root, REGSAM view, const std::wstring &path) {
    // The key is deleted from its parent, so a path with no backslash, directly under the root, is
    // refused with ERROR_INVALID_PARAMETER.
    const size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    TRegistryKey parent(obRegOpen(root, path.substr(0, cut), KEY_READ | KEY_WRITE | view));
    // Taken now, before the calls below can overwrite the last error.
    const DWORD opened = parent ? ERROR_SUCCESS : GetLastError();
    if (parent) obRegDeleteKeyRecursive(parent.Get(), path.substr(cut + 1));
    // Gone is what counts: a key that was not there is no failure, and one that cannot even
    // be opened to tell is still there.
    HKEY left = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &left);
    const TRegistryKey owner(left);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    // The reopen's own error comes first, then the parent's open error; a key that opened and is
    // still there after the delete reports access denied.
    const DWORD reason = status != ERROR_SUCCESS ? static_cast<DWORD>(status) : opened;
    SetLastError(reason != ERROR_SUCCESS ? reason : ERROR_ACCESS_DENIED);
    return false;
}

// Creates the key or opens it as it stands and writes every value even after one fails; the last
// error is the first failure, so the caller reports the cause of the first value that did not
// take.
bool SetKeyValues(const TSetupRegistryKey &key) {
    HKEY created = nullptr;
    const LSTATUS status =
        RegCreateKeyExW(key.Root, key.Path.c_str(), 0, nullptr, 0, KEY_WRITE | key.View, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    TRegistryKey owner(created);
    LSTATUS first = ERROR_SUCCESS;
    for (const TSetupRegistryValue &value : key.Values) {
        const LSTATUS set = RegSetValueExW(created, value.Name.c_str(), 0, value.Type, value.Data.data(),
                                           static_cast<DWORD>(value.Data.size()));
        if (first == ERROR_SUCCESS) first = set;
    }
    SetLastError(static_cast<DWORD>(first));
    return first == ERROR_SUCCESS;
}
} // namespace GateDetail

TSetupRegistryKey TSetupGate::ReadKey(HKEY root, REGSAM view, const std::wstring &path) {
    TSetupRegistryKey key{root, view, path, false, {}};
    TRegistryKey opened(obRegOpen(root, path, KEY_READ | view));
    if (!opened) return key;
    key.Existed = true;
    for (DWORD index = 0;; ++index) {
        // 16384 characters is the registry's limit for a value name; each value is read twice,
        // first for its name, type and size with no data buffer, then for its data.
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        TSetupRegistryValue value{std::wstring(name, nameLength), type, std::vector<uint8_t>(size)};
        // The first call overwrote the length with the name's, so it is reset before the second
        // call.
        nameLength = 16384;
        // A value whose second read fails, for example because it grew between the calls, is left
        // out of the key.
        if (RegEnumValueW(opened.Get(), index, name, &nameLength, nullptr, &type, value.Data.data(), &size) ==
            ERROR_SUCCESS) {
            value.Data.resize(size);
            key.Values.push_back(std::move(value));
        }
    }
    return key;
}

// The key as it is, with everything below it: a replay deletes what stands there then and
// makes each recorded key again (the records of the keys come first, so that the replay,
// going backward, deletes before it makes).
void TSetupGate::RecordKeyTree(HKEY root, REGSAM view, const std::wstring &path) {
    const std::wstring refusal = RegistryRefusal(root, path);
    // Refused before anything is recorded, so a refused key leaves nothing in the journal.
    if (!refusal.empty()) throw EInstallerRefusedError(refusal);
    std::vector<TSetupRegistryKey> keys;
    ReadKeyTree(root, view, path, keys);
    for (const TSetupRegistryKey &key : keys) Record(KeyRecord(key));
    Record({kKeyTreeWas, RootName(root), std::to_wstring(view), path});
}

void TSetupGate::WriteKey(const TSetupRegistryKey &key) {
    RecordKeyTree(key.Root, key.View, key.Path);
    // The whole tree is deleted first, so subkeys and values not in key are gone afterwards; a key
    // whose Existed is false stays deleted.
    const bool written = DeleteKeyAt(key.Root, key.View, key.Path) && (!key.Existed || SetKeyValues(key));
    // Taken before AfterChange, which may reset the last error; AfterChange runs even on failure,
    // because the delete may have happened while the values did not.
    const DWORD error = GetLastError();
    AfterChange();
    if (!written) RaiseKeyError(*this, kCannotWriteKey, key.Root, key.Path, error);
}

void TSetupGate::DeleteKey(HKEY root, REGSAM view, const std::wstring &path) {
    // A key that is not there is neither recorded nor touched.
    if (!ReadKey(root, view, path).Existed) return;
    RecordKeyTree(root, view, path);
    const bool deleted = DeleteKeyAt(root, view, path);
    const DWORD error = GetLastError();
    AfterChange();
    if (!deleted) RaiseKeyError(*this, kCannotDeleteKey, root, path, error);
}

// Records the tree without changing it, so that a replay puts it back as it was, whatever is
// written there later.
void TSetupGate::HoldKey(HKEY root, REGSAM view, const std::wstring &path) { RecordKeyTree(root, view, path); }
