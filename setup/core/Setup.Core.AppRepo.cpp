#include "Setup.Core.AppRepo.h"
#include "Setup.Core.CommandLine.h"

#include "Setup.Gate.h"
#include "Setup.Core.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Strings.h"

#include "Format.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
const wchar_t kWindowsUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const wchar_t kNoModifyValue[] = L"NoModify";
const wchar_t kNoRepairValue[] = L"NoRepair";
const wchar_t kDisplayIconValue[] = L"DisplayIcon";
const wchar_t kDisplayNameValue[] = L"DisplayName";
const wchar_t kDisplayVersionValue[] = L"DisplayVersion";
const wchar_t kInstallDateValue[] = L"InstallDate";
const wchar_t kInstallPathValue[] = L"InstallPath";
const wchar_t kPublisherValue[] = L"Publisher";
const wchar_t kUninstallStringValue[] = L"UninstallString";
const wchar_t kURLInfoAboutValue[] = L"URLInfoAbout";
const wchar_t kDateFormat[] = L"%.4d%.2d%.2d";

// Where an earlier installation may have left its entry: the product's view first.
constexpr REGSAM kSearchedViews[] = {TSetupAppRepo::kProductView, KEY_WOW64_64KEY};

HKEY gRoot = HKEY_LOCAL_MACHINE;
std::wstring gKeyPath = kWindowsUninstallKey;

// The entry's name below the key path; empty for a name that is nothing but blanks, which
// must never stand for the whole list of installed programs.
std::wstring EntryName(const std::wstring &name) { return obRemoveChar(name, L' '); }

std::wstring EntryKey(const std::wstring &name) {
    const std::wstring compact = EntryName(name);
    return compact.empty() ? std::wstring() : gKeyPath + compact;
}

// A command or file value without the double quotes that may enclose its path.
std::wstring Unquoted(const std::wstring &value) {
    if (value.size() >= 2 && value.front() == kQuote) {
        const size_t close = value.find(kQuote, 1);
        if (close != std::wstring::npos) return value.substr(1, close - 1);
    }
    return value;
}

// The run's gate, whose roots hold the product's entry; outside a run (a tool, a test) there
// is no product to ask, and the entry the caller names is the one it may change.
TSetupGate *GateFor(const std::wstring &name) {
    TSetupGate *gate = SetupGate();
    if (!Setup()) TSetupAppRepo::AddGateRoots(*gate, name);
    return gate;
}

// The folder an entry stands for: the first that exists of its "InstallPath" (with a trailing
// backslash), the folder of its "UninstallString" and that of its "DisplayIcon"; when none
// exists, the first of them it names. False when the key cannot be opened.
bool EntryFolder(const std::wstring &key, REGSAM extraAccess, std::wstring &folder) {
    TRegistryKey entry(obRegOpen(gRoot, key, obRegAccessRead | extraAccess));
    if (!entry) return false;
    const std::wstring named[] = {obIncludeTrailingPathDelimiter(obRegReadStr(entry.Get(), kInstallPathValue)),
                                  obExtractFilePath(Unquoted(obRegReadStr(entry.Get(), kUninstallStringValue))),
                                  obExtractFilePath(Unquoted(obRegReadStr(entry.Get(), kDisplayIconValue)))};
    const auto existing = std::find_if(std::begin(named), std::end(named),
                                       [](const std::wstring &path) { return obDirectoryExists(path); });
    const auto first =
        std::find_if(std::begin(named), std::end(named), [](const std::wstring &path) { return !path.empty(); });
    folder = existing != std::end(named) ? *existing : first != std::end(named) ? *first : std::wstring();
    return true;
}

std::wstring LocalDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Format(kDateFormat, {now.wYear, now.wMonth, now.wDay});
}
} // namespace

HKEY SetupAppRepoSetKey(HKEY root, std::wstring &keyPath) {
    std::swap(gRoot, root);
    std::swap(gKeyPath, keyPath);
    return root;
}

std::wstring TSetupAppRepo::GetKeyPath() { return gKeyPath; }

bool TSetupAppRepo::GetInstallPath(const std::wstring &key, REGSAM extraAccess, std::wstring &path) {
    return EntryFolder(key, extraAccess, path) && obDirectoryExists(path);
}

bool TSetupAppRepo::FindInstallPath(const std::wstring &name, std::wstring &path, REGSAM *foundView) {
    const std::wstring key = EntryKey(name);
    if (key.empty()) return false;
    for (const REGSAM view : kSearchedViews) {
        if (!GetInstallPath(key, view, path)) continue;
        if (foundView) *foundView = view;
        return true;
    }
    return false;
}

bool TSetupAppRepo::PointsAt(const std::wstring &name, const std::wstring &folder, REGSAM *foundView) {
    const std::wstring key = EntryKey(name);
    if (key.empty()) return false;
    for (const REGSAM view : kSearchedViews) {
        std::wstring named;
        if (!EntryFolder(key, view, named) || !obSameText(named, folder)) continue;
        if (foundView) *foundView = view;
        return true;
    }
    return false;
}

void TSetupAppRepo::Register(const std::wstring &name, const std::wstring &uninstallExe,
                             const std::wstring &displayVersion, const std::wstring &publisher,
                             const std::wstring &homePage) {
    const std::wstring keyPath = EntryKey(name);
    if (keyPath.empty()) return;
    // Through the gate: a run that fails puts back the entry it replaced, another
    // installation's too.
    TSetupRegistryKey key{gRoot, kProductView, keyPath, true, {}};
    auto text = [&key](const wchar_t *valueName, const std::wstring &value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(value.c_str());
        key.Values.push_back({valueName, REG_SZ, {bytes, bytes + (value.size() + 1) * sizeof(wchar_t)}});
    };
    auto number = [&key](const wchar_t *valueName, DWORD value) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&value);
        key.Values.push_back({valueName, REG_DWORD, {bytes, bytes + sizeof value}});
    };
    number(kNoModifyValue, 1);
    number(kNoRepairValue, 1);
    text(kDisplayIconValue, uninstallExe);
    text(kDisplayNameValue, name);
    text(kDisplayVersionValue, displayVersion);
    text(kInstallDateValue, LocalDate());
    text(kInstallPathValue, obExtractFilePath(uninstallExe));
    text(kPublisherValue, publisher);
    text(kUninstallStringValue, kQuote + uninstallExe + kQuote);
    text(kURLInfoAboutValue, homePage);
    GateFor(name)->WriteKey(key);
}

void TSetupAppRepo::AddGateRoots(TSetupGate &gate, const std::wstring &name) {
    gate.AddRegistryRoot(gRoot, EntryKey(name));
}

void TSetupAppRepo::Unregister(const std::wstring &name, REGSAM view) {
    const std::wstring keyPath = EntryKey(name);
    if (!keyPath.empty()) GateFor(name)->DeleteKey(gRoot, view, keyPath);
}
