/*
 * Implements the product defaults. Script settings are read through the setup object's resources,
 * default folders are built from the product name, the version id is parsed, installed-version
 * text is formatted, and the backup size is counted from the uninstall list at the destination.
 * Every setting lookup goes through Resources, which raises when the setup object or its resources
 * are missing. So these members can be called only after the setup object has made its resources.
 */
#include "Setup.Core.ProductInfo.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"

#include "Exceptions.h"

#include <limits>

namespace {
const wchar_t *const kSettingProductName = L"ProductName";
const wchar_t *const kSettingPublisher = L"Publisher";
const wchar_t *const kSettingProductVersion = L"ProductVersion";
const wchar_t *const kSettingProductVersionId = L"ProductVersionId";
const wchar_t *const kSettingProductVersionNo = L"ProductVersionNo";
const wchar_t *const kSettingBuildDate = L"BuildDate";
const wchar_t *const kSettingHomePage = L"HomePage";
const wchar_t *const kNoProductName = L"TSetupProductInfo.GetName";
const wchar_t *const kNoResources = L"TSetupProductInfo.Resources";

// An optional sign and ASCII decimal digits within the 32-bit range, nothing else.
bool TryDecimalToInt(const std::wstring &s, int32_t &value) {
    size_t i = (!s.empty() && (s[0] == L'-' || s[0] == L'+')) ? 1 : 0;
    // An empty string or a lone sign is refused here. This check also keeps s[0] valid below.
    if (i == s.size()) return false;
    int64_t result = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < L'0' || s[i] > L'9') return false;
        result = result * 10 + (s[i] - L'0');
        // Letting the magnitude reach max + 1 admits "-2147483648". Stopping at the first digit
        // past that keeps a long digit run from overflowing int64.
        if (result > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (s[0] == L'-') result = -result;
    // "+2147483648" passes the loop at max + 1 but is refused here; "-2147483648" is negated first
    // and fits.
    if (result > std::numeric_limits<int32_t>::max()) return false;
    value = static_cast<int32_t>(result);
    return true;
}
} // namespace

// Stays null until a product unit stores its factory here.
TSetupProductInfoClass SetupProductInfoClass = nullptr;

TSetupProductInfo::TSetupProductInfo(TSetup *setup) : FSetup(setup) {}

TSetupResources *TSetupProductInfo::Resources() const {
    TSetupResources *resources = FSetup ? FSetup->Resources() : nullptr;
    // Both a missing setup object and missing resources end here, with the same message.
    if (!resources) throw EInstallerGeneralError(kNoResources);
    return resources;
}

std::wstring TSetupProductInfo::GetSetting(const std::wstring &name) const {
    return Resources()->Script()->GetSetting(name);
}

std::wstring TSetupProductInfo::GetDefaultPath() const { return Resources()->ProgramFilesFolder() + GetName() + L"\\"; }

std::wstring TSetupProductInfo::GetDefaultPortablePath() const {
    return Resources()->DesktopFolder() + GetName() + L"\\";
}

void TSetupProductInfo::AddGateRoots(TSetupGate &) const {}

// Data that cannot be read counts nothing here: the run itself says what is wrong with it.
int64_t TSetupProductInfo::BackupSize(const std::wstring &destPath) const {
    if (!FSetup || FSetup->GetFlag(sfNoBackup)) return 0;
    try {
        TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
        // Unreadable uninstall data, or a list that does not add up, counts 0 rather than a
        // partial sum.
        if (!SetupLoadUninstallData(destPath, data.get()) || !SetupUninstallListAddsUp(data.get())) return 0;
        int64_t size = 0;
        for (const std::wstring &file : SetupUninstallListFiles(data.get(), destPath)) size += obFileSize(file);
        return size;
    } catch (const Exception &) { return 0; }
}

std::wstring TSetupProductInfo::GetHomePage() const { return GetSetting(kSettingHomePage); }

std::wstring TSetupProductInfo::GetName() const {
    std::wstring name = GetSetting(kSettingProductName);
    if (name.empty()) throw EInstallerGeneralError(kNoProductName);
    return name;
}

std::wstring TSetupProductInfo::GetPublisher() const { return GetSetting(kSettingPublisher); }

std::wstring TSetupProductInfo::GetVersion() const { return GetSetting(kSettingProductVersion); }

int32_t TSetupProductInfo::GetVersionId() const {
    int32_t id = 0;
    // A setting such as "5.02", a blank or an out-of-range number yields 0.
    return TryDecimalToInt(GetSetting(kSettingProductVersionId), id) ? id : 0;
}

std::wstring TSetupProductInfo::GetFullVersion() const { return GetVersion() + L", " + GetSetting(kSettingBuildDate); }

std::wstring TSetupProductInfo::InstallationIdIn(const std::wstring &) const { return {}; }

bool TSetupProductInfo::IsInstalledIn(const std::wstring &) const { return false; }

std::wstring TSetupProductInfo::GetInstalledVersionText() const {
    const int32_t version = GetInstalledVersion();
    // The patch digit is dropped: 4510 gives 510 / 10 = 51, so "4.51"; 4002 gives 0, padded to
    // "4.00".
    const int32_t minor = (version % 1000) / 10;
    return std::to_wstring(version / 1000) + L"." + (minor < 10 ? L"0" : L"") + std::to_wstring(minor);
}

std::wstring TSetupProductInfo::GetVersionNo() const { return GetSetting(kSettingProductVersionNo); }
