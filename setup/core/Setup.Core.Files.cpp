#include "Setup.Core.Files.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Format.h"
#include "FullPath.h"
#include "UpdateBracket.h"

#include <unordered_set>
#include <vector>

namespace {
const wchar_t kDeletePrefix[] = L"delete";
const wchar_t kCopyArrow[] = L" -> ";
const wchar_t kOSErrorWithInfo[] = L"System Error.  Code: %d.\r\n%s\r\n%s";
} // namespace

void SetupRaiseOSError(DWORD errorCode, const std::wstring &info) {
    throw EOSError(errorCode,
                   Format(kOSErrorWithInfo, static_cast<int32_t>(errorCode), SysErrorMessage(errorCode), info));
}

void CopyToTemp(const std::wstring &fileName, std::wstring &tempName) {
    tempName = obGetTempPath() + obExtractFileName(fileName);
    if (obFileExists(tempName)) obFileSetAttr(tempName, FILE_ATTRIBUTE_NORMAL);
    CopyFileOrFail(fileName, tempName);
    DeleteAtReboot(tempName);
}

void CopyFileOrFail(const std::wstring &source, const std::wstring &target) {
    if (!obCopyFile(source, target, false)) SetupRaiseOSError(GetLastError(), source + kCopyArrow + target);
}

void DeleteAtReboot(const std::wstring &fileName) {
    MoveFileExW(obLongPathName(fileName).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool DeleteFileOrAtReboot(const std::wstring &fileName) {
    if (!obFileExists(fileName)) return true;
    obFileSetAttr(fileName, FILE_ATTRIBUTE_NORMAL);
    if (obDeleteFile(fileName)) return true;
    try {
        const std::wstring tempName = obGetTempFileName(kDeletePrefix);
        if (obFileExists(tempName)) obDeleteFile(tempName);
        if (!obMoveFile(fileName, tempName)) return false;
        DeleteAtReboot(tempName);
        return true;
    } catch (const Exception &) {
        return false; // no temporary name: the file stays where it is
    }
}

std::wstring SetupFullPathName(const std::wstring &path) { return obFullPathName(path); }

bool TFileSearchHelper::Accepts(const std::wstring &fileName) const {
    return ExcludePrefix.empty() || !obStartsWith(fileName, ExcludePrefix, true);
}

void SetupListFiles(const std::wstring &path, const std::wstring &excludePrefix, TORBStringList *list) {
    const TFileSearchHelper filter(excludePrefix);
    TORBSearch search([&](const std::wstring &fileName) {
        if (filter.Accepts(fileName)) list->Add(fileName);
    });
    search.SetPath(path);
    search.Start(true);
}

void SetupRemoveDuplicatePaths(TORBStringList *list) {
    std::unordered_set<std::wstring> seen;
    std::vector<std::wstring> kept;
    seen.reserve(static_cast<size_t>(list->Count()));
    for (int32_t i = 0; i < list->Count(); ++i)
        if (seen.insert(obUpperCase(list->GetString(i))).second) kept.push_back(list->GetString(i));
    if (kept.size() == static_cast<size_t>(list->Count())) return;
    obWithUpdate(*list, [&] {
        list->Clear();
        for (const std::wstring &path : kept) list->Add(path);
    });
}
