#include "Setup.Core.Space.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Texts.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Package.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.Paths.h"
#include "Setup.Gate.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Format.h"

#include <iterator>
#include <vector>
#include <windows.h>

namespace {
const wchar_t kNoRoomKey[] = L"D14";
const wchar_t kNoRoom[] = L"Cannot install into \"%s\": it needs %s, and the drive \"%s\" has only %s free.";
// A size with its unit, in the language's words.
const wchar_t kMegabytesKey[] = L"lMB";
const wchar_t kMegabytes[] = L"%s MB";
const wchar_t kKilobytesKey[] = L"lKB";
const wchar_t kKilobytes[] = L"%s KB";
constexpr int64_t kKilobyte = int64_t(1) << 10;
const wchar_t kMayNotWriteKey[] = L"D15";
const wchar_t kMayNotWrite[] = L"Cannot install into \"%s\": Setup may not write into \"%s\" (%s).";
constexpr int64_t kMegabyte = int64_t(1) << 20;
// The uninstaller's list and the options it keeps, packed: a few kilobytes for thousands of
// files; the margin also covers the file system's own records of the new folders.
constexpr int64_t kDataMargin = kMegabyte;
// What a drive whose cluster size the system does not tell is taken to use.
constexpr int64_t kCommonCluster = 4096;

// The folder as the system reads it, without a trailing backslash.
std::wstring FullFolder(const std::wstring &destPath) {
    const std::wstring full = SetupFullPathName(SetupNormalizeDestination(destPath));
    return obExcludeTrailingPathDelimiter(full.empty() ? destPath : full);
}

// The folder itself when it exists, else the nearest folder above it that does; empty when
// not even the drive's root does.
std::wstring ExistingFolder(const std::wstring &destPath) {
    std::wstring folder = FullFolder(destPath);
    while (!folder.empty() && !obDirectoryExists(obIncludeTrailingPathDelimiter(folder))) {
        const std::wstring parent = obExcludeTrailingPathDelimiter(obExtractFilePath(folder));
        if (parent == folder) return {};
        folder = parent;
    }
    return obIncludeTrailingPathDelimiter(folder);
}

int64_t ClusterSize(const std::wstring &folder) {
    wchar_t root[MAX_PATH + 1] = {};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (folder.empty() || !GetVolumePathNameW(folder.c_str(), root, MAX_PATH) ||
        !GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ||
        sectorsPerCluster == 0 || bytesPerSector == 0)
        return kCommonCluster;
    return int64_t(sectorsPerCluster) * bytesPerSector;
}

// A size as the message shows it: megabytes to a tenth, with the language's decimal
// separator ("12.3 MB" in English, "12,3 MB" in German and Russian); below a megabyte whole
// kilobytes ("32 KB"), where "0.0 MB" would say nothing.
std::wstring SizeText(int64_t bytes, bool roundUp) {
    auto unit = [](const wchar_t *key, const wchar_t *english, const std::wstring &number) {
        TSetupResources *resources = SetupResources();
        const std::wstring text = resources ? resources->GetString(kCommonSection, key) : std::wstring();
        return Format(text.empty() ? std::wstring(english) : text, number);
    };
    if (bytes < kMegabyte) {
        const int64_t kilobytes = (bytes + (roundUp ? kKilobyte - 1 : 0)) / kKilobyte;
        if (kilobytes < kKilobyte) return unit(kKilobytesKey, kKilobytes, std::to_wstring(kilobytes));
    }
    const int64_t tenths = (bytes * 10 + (roundUp ? kMegabyte - 1 : 0)) / kMegabyte;
    std::wstring separator = L".";
    const int32_t langId = SetupResources() ? SetupResources()->Language()->ReadInteger(L"File", L"LangId", 0) : 0;
    wchar_t buffer[8] = {};
    if (langId > 0 && GetLocaleInfoW(MAKELCID(static_cast<LANGID>(langId), SORT_DEFAULT), LOCALE_SDECIMAL, buffer,
                                     static_cast<int>(std::size(buffer))) > 1)
        separator = buffer;
    return unit(kMegabytesKey, kMegabytes, std::to_wstring(tenths / 10) + separator + std::to_wstring(tenths % 10));
}

// A folder as a message names it: a drive's root keeps its backslash.
std::wstring Shown(const std::wstring &folder) {
    return folder.size() <= 3 ? folder : obExcludeTrailingPathDelimiter(folder);
}
} // namespace

int64_t SetupSpaceNeeded(const std::wstring &destPath) {
    TSetupResources *resources = SetupResources();
    const std::wstring folder = obIncludeTrailingPathDelimiter(FullFolder(destPath));
    const int64_t cluster = ClusterSize(ExistingFolder(destPath));
    int64_t needed = kDataMargin + obFileSize(obGetModuleFileName());
    if (resources->Product()) needed += resources->Product()->UnpackedSize();
    const std::vector<TSetupScriptFile *> components = SetupComponentsToExtract();
    TSetupPackageFileTableItem *item = nullptr;
    for (TSetupScriptFile *entry : components)
        if (resources->Setup()->FileTable()->Find(entry->GetSource(), item)) needed += item->Size;
    // The uninstaller and its data are files too.
    needed += cluster * int64_t(components.size() + 2);
    needed += Setup()->ProductInfo()->BackupSize(folder);
    return needed;
}

void SetupCheckFreeSpace(const std::wstring &destPath, int64_t needed) {
    const std::wstring existing = ExistingFolder(destPath);
    ULARGE_INTEGER available{}, total{}, free{};
    if (existing.empty() || !GetDiskFreeSpaceExW(existing.c_str(), &available, &total, &free)) return;
    if (int64_t(available.QuadPart) >= needed) return;
    const std::wstring shown = obExcludeTrailingPathDelimiter(destPath);
    throw EInstallerInstallError(SetupRefusalText(
        kNoRoomKey, kNoRoom,
        {shown, SizeText(needed, true), SetupDriveName(existing), SizeText(int64_t(available.QuadPart), false)}));
}

void SetupCheckWritable(const std::wstring &destPath) {
    const std::wstring existing = ExistingFolder(destPath);
    if (existing.empty()) return; // a share that cannot be reached says so when it is written
    const uint32_t error = TSetupGate::ProbeWrite(existing);
    if (error == ERROR_SUCCESS) return;
    const std::wstring shown = obExcludeTrailingPathDelimiter(destPath);
    throw EInstallerInstallError(
        SetupRefusalText(kMayNotWriteKey, kMayNotWrite, {shown, Shown(existing), SysErrorMessage(error)}));
}

void SetupCheckInstallPlace(const std::wstring &destPath) {
    SetupCheckInstallDestination(destPath);
    SetupCheckFreeSpace(destPath, SetupSpaceNeeded(destPath));
    SetupCheckWritable(destPath);
}
