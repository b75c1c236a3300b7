// The gate's walk: every file and folder below a folder, in name order, never through a link.
#include "Setup.Gate.Internal.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>

using namespace GateDetail;

void TSetupGate::Walk(const std::wstring &folder, const TWalkProc &proc) {
    const std::wstring root = obIncludeTrailingPathDelimiter(folder);
    const DWORD attributes = AttributesOf(root);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    WIN32_FIND_DATAW data{};
    std::vector<std::wstring> files, folders, links;
    {
        TFindHandle find(
            FindFirstFileExW(Long(root + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find) return;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                links.push_back(root + name);
            else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(root + name + L"\\");
            else
                files.push_back(root + name);
        } while (FindNextFileW(find.Get(), &data));
    }
    // A folder's files first, then its sub-folders, each in name order whatever order the
    // file system lists them in.
    auto byName = [](const std::wstring &a, const std::wstring &b) { return obUpperCase(a) < obUpperCase(b); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(links.begin(), links.end(), byName);
    for (const std::wstring &file : files) proc(file, false, false);
    for (const std::wstring &link : links) proc(link, false, true);
    for (const std::wstring &sub : folders) {
        Walk(sub, proc);
        proc(sub, true, false);
    }
}
