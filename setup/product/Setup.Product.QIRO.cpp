#include "Setup.Product.QIRO.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Registry.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"

namespace {
const wchar_t *const kConfigFileName = L"QIRO.ini";
const wchar_t *const kOldConfigFileName = L"QIRO3.ini"; // versions before 4.00
const wchar_t *const kSystemSection = L"System";
const wchar_t *const kIntegrationSection = L"Integration";
const wchar_t *const kVersionKey = L"Version";
const wchar_t *const kUserModeKey = L"UserMode";
const wchar_t *const kUninstallEntries[] = {L"QIRO", L"QIRO3"};
const wchar_t *const kMainWindowClass = L"TQIROMainForm";
const wchar_t *const kAddonsLanguage = L"Russian";
const wchar_t *const kInstallPathValue = L"InstallPath";
const wchar_t *const kUninstallStringValue = L"UninstallString";
const wchar_t *const kDisplayIconValue = L"DisplayIcon";
const wchar_t *const kWindowsUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

HKEY gUninstallRoot = HKEY_LOCAL_MACHINE;
std::wstring gUninstallKeyPath = kWindowsUninstallKey;

// The folder an uninstall entry points at: its install path, else the folder of its
// uninstaller, else that of its icon; true when that folder exists.
bool GetInstallPath(const std::wstring &key, REGSAM extraAccess, std::wstring &path) {
    TORBRegKeyGuard entry(obRegOpen(gUninstallRoot, key, obRegAccessRead | extraAccess));
    if (!entry) return false;
    path = obIncludeTrailingPathDelimiter(obRegReadStr(entry.Get(), kInstallPathValue));
    if (!obDirectoryExists(path)) path = obExtractFilePath(obRegReadStr(entry.Get(), kUninstallStringValue));
    if (!obDirectoryExists(path)) path = obExtractFilePath(obRegReadStr(entry.Get(), kDisplayIconValue));
    return obDirectoryExists(path);
}

// The entry of a product (its name without spaces) in the 32-bit view, else the 64-bit one.
bool FindInstallPath(const std::wstring &name, std::wstring &path) {
    const std::wstring key = gUninstallKeyPath + obRemoveChar(name, L' ');
    return GetInstallPath(key, 0, path) || GetInstallPath(key, KEY_WOW64_64KEY, path);
}
} // namespace

HKEY SetupSetUninstallKey(HKEY root, std::wstring &keyPath) {
    std::swap(gUninstallRoot, root);
    std::swap(gUninstallKeyPath, keyPath);
    return root;
}

// ---- TProductInfoQIRO ------------------------------------------------------------------

TProductInfoQIRO::TProductInfoQIRO(TSetup *setup) : TSetupProductInfo(setup), FConfig(TORBIniFile::CreateInMemory()) {}

TOwned<TSetupProductInfo> TProductInfoQIRO::Create(TSetup *setup) { return New<TProductInfoQIRO>(setup); }

std::wstring TProductInfoQIRO::GetDefaultPath() const {
    std::wstring path;
    if (FindInstallation(path)) return path;
    return TSetupProductInfo::GetDefaultPath();
}

bool TProductInfoQIRO::CanUpdate() const {
    const int32_t version = GetInstalledVersion();
    return version >= kQIROUpdatableFrom && version < kQIROUpdatableBelow;
}

bool TProductInfoQIRO::IsInstalledPortable() const { return !FConfig->ReadBool(kSystemSection, kUserModeKey, true); }

int32_t TProductInfoQIRO::GetInstalledVersion() const { return FConfig->ReadInteger(kSystemSection, kVersionKey, 0); }

void TProductInfoQIRO::DestPathChanged() {
    const std::wstring &dest = Setup()->DestPath();
    FConfig->Clear();
    for (const wchar_t *name : {kConfigFileName, kOldConfigFileName}) {
        if (!obFileExists(dest + name)) continue;
        FConfig->LoadFromFile(dest + name);
        break;
    }
    Setup()->Options()->WriteSectionText(kIntegrationSection, FConfig->ReadSectionText(kIntegrationSection));
}

void TProductInfoQIRO::PopulateActions(const TSetupActionClassProc &) {}

void TProductInfoQIRO::PopulatePages(const TSetupPageClassProc &) {}

bool TProductInfoQIRO::FindInstallation(std::wstring &path) {
    for (const wchar_t *name : kUninstallEntries)
        if (FindInstallPath(name, path)) return true;
    std::wstring exe;
    if (obGetWindowProcessFileName(obFindWindow(kMainWindowClass), exe) && !exe.empty()) {
        path = obExtractFilePath(exe);
        return true;
    }
    path.clear();
    return false;
}

// ---- Unit-level tests ------------------------------------------------------------------

bool HasAnotherInstallation() {
    TSetup *setup = Setup();
    if (!setup || setup->GetFlag(sfUpdate)) return false;
    if (setup->ProductInfo()->GetInstalledVersion() > 0) return true;
    if (setup->GetFlag(sfPortable)) return false;
    std::wstring path;
    return TProductInfoQIRO::FindInstallation(path);
}

bool CanOfferAddons() {
    TSetup *setup = Setup();
    if (!setup || setup->GetFlag(sfAuto) || setup->GetFlag(sfSilent)) return false;
    return obSameText(setup->Resources()->LanguageName(), kAddonsLanguage);
}

void InitializeSetupProductQIRO() { SetupProductInfoClass = &TProductInfoQIRO::Create; }

void FinalizeSetupProductQIRO() {
    if (SetupProductInfoClass == &TProductInfoQIRO::Create) SetupProductInfoClass = nullptr;
}
