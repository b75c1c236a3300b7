#include "Setup.Core.UninstallData.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Package.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>

namespace {
const wchar_t kUninstallSection[] = L"Uninstall";
const wchar_t kCountKey[] = L"Count";
const wchar_t kBakExt[] = L".bak";

// path lies inside folder (both full, folder with a trailing backslash).
bool IsInside(const std::wstring &path, const std::wstring &folder) {
    return path.size() > folder.size() && obStartsWith(path, folder, true);
}
} // namespace

bool SetupLoadUninstallData(const std::wstring &folder, TORBIniFile *script) {
    const std::wstring fileName = obIncludeTrailingPathDelimiter(folder) + kSetupUninstallDataName;
    if (!obFileExists(fileName)) return false;
    try {
        TOwned<TORBFileStream> file = New<TORBFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
        TOwned<TSetupPackageReader> package = New<TSetupPackageReader>(file.get());
        TOwned<TMemoryStream> text;
        if (!package->Read(kSetupUninstallScript, text)) return false;
        TOwned<TORBIniFile> loaded = TORBIniFile::CreateInMemory();
        loaded->LoadFromStream(text.get());
        script->Assign(loaded.get());
        return true;
    } catch (const Exception &) {
        return false; // damaged or unreadable: no installation we can trust
    }
}

void SetupWriteUninstallList(TORBIniFile *script, const std::wstring &destPath, const std::vector<std::wstring> &paths) {
    int32_t count = 0;
    for (const std::wstring &path : paths) {
        const bool inside = obStartsWith(path, destPath, true);
        script->WriteString(kUninstallSection, std::to_wstring(count++), inside ? path.substr(destPath.size()) : path);
    }
    script->WriteInteger(kUninstallSection, kCountKey, count);
}

std::vector<std::wstring> SetupUninstallListFiles(TORBIniFile *script, const std::wstring &destPath) {
    if (!SetupIsAbsolutePath(destPath)) return {};
    TOwned<TORBStringList> keys = New<TORBStringList>();
    script->ReadKeys(kUninstallSection, keys.get());
    const int32_t count = std::min(script->ReadInteger(kUninstallSection, kCountKey, 0), keys->Count());

    TOwned<TORBStringList> files = New<TORBStringList>();
    for (int32_t i = 0; i < count; ++i) {
        const std::wstring entry = script->ReadString(kUninstallSection, std::to_wstring(i), L"");
        if (entry.empty()) continue;
        const std::wstring path = SetupFullPathName(SetupIsAbsolutePath(entry) ? entry : destPath + entry);
        if (!IsInside(path, destPath)) continue;
        files->Add(path);
        if (obFileExists(path + kBakExt)) files->Add(path + kBakExt);
    }
    SetupRemoveDuplicatePaths(files.get());
    std::vector<std::wstring> result;
    result.reserve(files->Count());
    for (int32_t i = 0; i < files->Count(); ++i) result.push_back(files->GetString(i));
    return result;
}
