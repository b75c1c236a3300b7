#include "Setup.Product.QIRO.h"

#include "ORB.Graphics.Images.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.h"
#include "ORB.Utils.Shell.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Product.QIRO.Actions.Prepare.h"
#include "Setup.Product.QIRO.Pages.h"
#include "Setup.Product.QIRO.Registrations.h"
#include "Setup.Product.QIRO.Shortcuts.h"

namespace {
const wchar_t *const kOldConfigFileName = L"QIRO3.ini"; // versions before 4.00
const wchar_t *const kUninstallEntries[] = {L"QIRO", L"QIRO3"};
const wchar_t *const kMainWindowClass = L"TQIROMainForm";
const wchar_t *const kAddonsLanguage = L"Russian";
const wchar_t kProductEntryName[] = L"QIRO";
const wchar_t kOldProductEntryName[] = L"QIRO3";
const wchar_t kObsoleteSystemLibrary[] = L"OptimFROG.dll"; // deleted from the system folder by the preparation
} // namespace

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

namespace {
// folder's configuration ("QIRO.ini", else "QIRO3.ini" of versions before 4.00) into config;
// false when there is none, or it cannot be read.
bool LoadConfigOf(const std::wstring &folder, TORBIniFile *config) {
    const std::wstring path = obIncludeTrailingPathDelimiter(folder);
    for (const wchar_t *name : {kConfigFileName, kOldConfigFileName}) {
        if (!obFileExists(path + name)) continue;
        try {
            config->LoadFromFile(path + name);
            return true;
        } catch (const Exception &) {
            return false; // unreadable: it shows no installation
        }
    }
    return false;
}
} // namespace

std::wstring TProductInfoQIRO::InstallationIdIn(const std::wstring &folder) const {
    TOwned<TORBIniFile> config = TORBIniFile::CreateInMemory();
    return LoadConfigOf(folder, config.get()) ? obTrim(config->ReadString(kSystemSection, kIdKey, L"")) : L"";
}

bool TProductInfoQIRO::IsInstalledIn(const std::wstring &folder) const {
    TOwned<TORBIniFile> config = TORBIniFile::CreateInMemory();
    return LoadConfigOf(folder, config.get()) && (config->ReadInteger(kSystemSection, kVersionKey, 0) > 0 ||
                                                  !obTrim(config->ReadString(kSystemSection, kIdKey, L"")).empty());
}

// Only the product's own places: its shortcut places (QIROShortcutPlaces: its shortcut on each
// desktop, its folder in each start menu, the current name and that of versions before 4.00,
// and the script's shortcuts), its profile folder in each user's application data where that
// is written inside the user's own profile folder, anchored there so that each change below it
// is refused with a link anywhere from the profile folder down (QIROPopulateSettingsPlaces),
// the one system file the preparation removes, its uninstall entries and the keys its
// registering programs write.
void TProductInfoQIRO::AddGateRoots(TSetupGate &gate) const {
    for (const std::wstring &place : QIROShortcutPlaces(TQIROShortcutNames::Every)) gate.AddRoot(place);
    for (const wchar_t *name : {kProductEntryName, kOldProductEntryName}) TSetupAppRepo::AddGateRoots(gate, name);
    QIROPopulateSettingsPlaces(
        [&gate](const std::wstring &, const std::wstring &appDataFolder, const std::wstring &profileFolder) {
            if (appDataFolder.empty()) return;
            for (int32_t version : {kQIROProfileRenamedIn - 1, kQIROProfileRenamedIn})
                gate.AddRoot(TSetupProfileHelper::GetProfilePath(appDataFolder, version), profileFolder);
        });
    gate.AddRoot(obShellGetSystemDir() + kObsoleteSystemLibrary);
    QIROAddRegistrationRoots(gate);
}

int64_t TProductInfoQIRO::BackupSize(const std::wstring &) const { return QIROBackupSize(); }

void TProductInfoQIRO::PopulateActions(const TSetupActionClassProc &proc) {
    proc(&NewSetupActionCloseApplications);
    if (Setup()->Mode() == smUninstall) {
        proc(&NewSetupActionUninstallIntegration);
        proc(&NewSetupActionUninstallFiles);
        return;
    }
    proc(&NewSetupActionPrepare);
    if (CanOfferAddons()) proc(&NewSetupActionAddonsInstall);
    proc(&NewSetupActionExtract);
    proc(&NewSetupActionConfig);
    // A portable installation leaves Windows alone but may have shortcuts.
    if (MakesShortcutsAndIntegration()) {
        if (!Setup()->GetFlag(sfPortable)) proc(&NewSetupActionIntegrate);
        proc(&NewSetupActionShortcuts);
    }
    if (IsWin10OrLater) proc(&NewSetupActionUpdateShellCache);
}

bool TProductInfoQIRO::IsPartlyRemoved() const { return FConfig->ReadBool(kSystemSection, kRemovalBegunKey, false); }

void TProductInfoQIRO::PopulatePages(const TSetupPageClassProc &proc) { PopulateQIROPages(proc); }

bool TProductInfoQIRO::FindInstallation(std::wstring &path) {
    for (const wchar_t *name : kUninstallEntries)
        if (TSetupAppRepo::FindInstallPath(name, path)) return true;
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

bool MakesShortcutsAndIntegration() {
    TSetup *setup = Setup();
    if (!setup) return false;
    if (!setup->GetFlag(sfUpdate)) return true;
    const auto *product = dynamic_cast<const TProductInfoQIRO *>(setup->ProductInfo());
    return product && product->IsPartlyRemoved();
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
