// Setup.Product.QIRO.h — the product this program installs: where an existing QIRO
// installation is, what its configuration says (version, portable or per-user, integration
// choices), whether it can be updated in place, and the two tests that the wizard and the
// actions share (another installation present, add-ons offered).
#pragma once

#include "ORB.FileFormats.INI.h"
#include "Setup.Core.ProductInfo.h"

#include <cstdint>
#include <string>
#include <windows.h>

// Installations from version 3.50 up to, not including, 5.50 can be updated in place.
constexpr int32_t kQIROUpdatableFrom = 3500;
constexpr int32_t kQIROUpdatableBelow = 5500;

// The product's configuration file in its folder, its sections and keys; the add-ons list of
// the packages, the integration helper, and the profile folder of a portable installation.
inline constexpr wchar_t kConfigFileName[] = L"QIRO.ini";
inline constexpr wchar_t kSystemSection[] = L"System";
inline constexpr wchar_t kIntegrationSection[] = L"Integration";
inline constexpr wchar_t kIdKey[] = L"ID";
inline constexpr wchar_t kVersionKey[] = L"Version";
inline constexpr wchar_t kUserModeKey[] = L"UserMode";
// [System] "RemovalBegun": the uninstall's mark, written before its first change, on an
// installation it may leave without its shortcuts and registrations.
inline constexpr wchar_t kRemovalBegunKey[] = L"RemovalBegun";
inline constexpr wchar_t kRemoveContentKey[] = L"RemoveContent";
inline constexpr wchar_t kRemoveBackupsKey[] = L"RemoveBackups";
inline constexpr wchar_t kAddonsFile[] = L"addons.ini";
inline constexpr wchar_t kHelperName[] = L"Zentrix.exe";
inline constexpr wchar_t kPortableProfileFolder[] = L"Profile\\";

class TProductInfoQIRO : public TSetupProductInfo {
public:
    explicit TProductInfoQIRO(TSetup *setup);
    static TOwned<TSetupProductInfo> Create(TSetup *setup); // the registered class

    // The folder of an installation found by FindInstallation, else the base default.
    std::wstring GetDefaultPath() const override;
    // kQIROUpdatableFrom <= GetInstalledVersion < kQIROUpdatableBelow.
    bool CanUpdate() const override;
    // [System] UserMode of Config is 0 (a missing value means a per-user installation).
    bool IsInstalledPortable() const override;
    // [System] Version of Config; 0 without one.
    int32_t GetInstalledVersion() const override;
    // Config := the configuration file at the setup object's destination ("QIRO.ini", else
    // "QIRO3.ini" of versions before 4.00, else empty); then its [Integration] section
    // replaces the setup object's [Integration] options (emptied when Config has none).
    void DestPathChanged() override;
    // The product's shortcut places (QIROShortcutPlaces, both names and the script's), its
    // profile folders of the users whose application data is written inside their own profile
    // folder, anchored there (QIROPopulateSettingsPlaces: no root for a share or a folder
    // elsewhere; a link on the way is refused at each change), the one library of older
    // versions in the system folder, and its registry keys.
    void AddGateRoots(TSetupGate &gate) const override;
    // The files the preparation's archive will take (QIROBackupSize), of the setup object's
    // destination: the folder the check asks about.
    int64_t BackupSize(const std::wstring &destPath) const override;
    // The actions of the setup object's mode: closing the player first; for an install then
    // preparing, the add-ons when offered, extracting and configuring, integration (not for a
    // portable installation) and shortcuts where MakesShortcutsAndIntegration, and on Windows
    // 10 and later the shell cache; for an uninstall the integration's and the files' removal.
    void PopulateActions(const TSetupActionClassProc &proc) override;
    // The wizard's pages before the running page: PopulateQIROPages, the page order
    // (Setup.Product.QIRO.Pages.h).
    void PopulatePages(const TSetupPageClassProc &proc) override;

    // The folder (with a trailing backslash) of an installed QIRO: the install path of the
    // uninstall registry entry "QIRO", else of "QIRO3" (each in the 32-bit, then the
    // 64-bit registry view), else the folder of the executable whose process owns a
    // top-level window of class "TQIROMainForm". False when none applies.
    static bool FindInstallation(std::wstring &path);

    // The configuration of the installation at the destination folder (in memory).
    TORBIniFile *Config() const { return FConfig.get(); }
    // The "ID" of [System] in folder's "QIRO.ini" (else "QIRO3.ini"), as the install wrote it.
    std::wstring InstallationIdIn(const std::wstring &folder) const override;
    // Whether that configuration names a version or an ID.
    bool IsInstalledIn(const std::wstring &folder) const override;
    // Whether an uninstall began on the installation at the destination and did not end (it
    // was stopped, failed or killed): Config's [System] RemovalBegun.
    bool IsPartlyRemoved() const;

private:
    TOwned<TORBIniFile> FConfig;
};

// Whether the setup page and the summary warn of another installation: False when sfUpdate
// is set; True when the installation at the destination reports a version above 0; else,
// unless sfPortable is set, whether FindInstallation finds one.
bool HasAnotherInstallation();
// Whether an install makes the shortcuts and, unless portable, the integration with Windows:
// always but for an update, which keeps those of the installation it updates; an update of
// an installation whose removal began (IsPartlyRemoved) makes them again, since they may be
// gone.
bool MakesShortcutsAndIntegration();
// Whether the add-ons are offered: never in an unattended or silent run (sfAuto, sfSilent);
// otherwise exactly when the chosen language is "Russian" (ignoring case).
bool CanOfferAddons();

// Registers TProductInfoQIRO as the setup's product class; the finalization unregisters it.
void InitializeSetupProductQIRO();
void FinalizeSetupProductQIRO();
