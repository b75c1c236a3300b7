// ipk5 — builds, lists and unpacks the installer's IPK5 packages at build time and in tests.
//
//   ipk5 pack OUT.ipk5 DIR [--level N]   packs every file under DIR (names relative to DIR,
//                                        with backslashes, in ordinal order); N is 0..9
//   ipk5 list PKG                        prints "<size><TAB><name>" per entry, in table order
//   ipk5 extract PKG DIR                 writes every entry under DIR
//
// Extraction checks the whole table before it writes anything: a name that is absolute,
// names a drive or stream, climbs out of DIR, or lands on the same file (or a folder of
// another entry) as an earlier name, ignoring case, is refused and nothing is written.
// Every failure prints one line on stderr and exits with 1; bad arguments exit with 2.
#include "Handles.h"
#include "ORB.Modules.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Package.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace {
const wchar_t kUsage[] = L"usage: ipk5 pack OUT.ipk5 DIR [--level N]\n"
                         L"       ipk5 list PKG\n"
                         L"       ipk5 extract PKG DIR\n";
const wchar_t kLevelOption[] = L"--level";
constexpr int32_t kDefaultLevel = 5;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Reported as one line on stderr with exit code 1.
class EToolError : public Exception {
public:
    using Exception::Exception;
};

void Print(FILE *to, const std::wstring &text) {
    const std::string utf8 = WideToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), to);
}

// ---- pack ----

// Relative names of all files under root\prefix, subfolders included.
void CollectFiles(const std::wstring &root, const std::wstring &prefix, std::vector<std::wstring> &names) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern = root + L"\\" + prefix + L"*";
    // Closed on every path, also when a subfolder fails.
    const TFindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find) throw EToolError(L"cannot list folder \"" + root + L"\\" + prefix + L"\"");
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(root, prefix + name + L"\\", names);
        else
            names.push_back(prefix + name);
    } while (FindNextFileW(find.Get(), &data));
}

int32_t ParseLevel(const std::wstring &text) {
    if (text.size() != 1 || text[0] < L'0' || text[0] > L'9') throw EToolError(L"the level must be a digit 0..9");
    return text[0] - L'0';
}

void Pack(const std::wstring &out, const std::wstring &dir, int32_t level) {
    std::vector<std::wstring> names;
    CollectFiles(dir, L"", names);
    std::sort(names.begin(), names.end());
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    for (const auto &name : names) {
        auto file = New<TFileStream>(dir + L"\\" + name, fmOpenRead | fmShareDenyWrite);
        builder->Add(file.get(), name);
    }
    builder->SaveToFile(out, level);
}

TOwned<TSetupPackageReader> OpenPackage(const std::wstring &fileName) {
    auto file = New<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    return New<TSetupPackageReader>(file.get());
}

// ---- list ----

void List(const std::wstring &package) {
    const auto reader = OpenPackage(package);
    const TSetupPackageFileTable *table = reader->FileTable();
    for (int32_t i = 0; i < table->Count(); ++i)
        Print(stdout, std::to_wstring(table->Items(i)->Size) + L"\t" + table->Items(i)->Name + L"\n");
}

// ---- extract ----

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::wstring FullPath(const std::wstring &path) {
    std::wstring result = SetupFullPathName(path);
    if (result.empty()) throw EToolError(L"invalid path \"" + path + L"\"");
    while (result.size() > 3 && IsSeparator(result.back())) result.pop_back();
    return result;
}

[[noreturn]] void Refuse(const std::wstring &name, const std::wstring &why) {
    throw EToolError(L"refused \"" + name + L"\": " + why);
}

// Windows resolves these to devices in every folder, with any extension.
bool IsDeviceName(const std::wstring &part) {
    const std::wstring base = obUpperCase(part.substr(0, part.find(L'.')));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) && base[3] >= L'1' &&
           base[3] <= L'9';
}

// The stored name must be a plain relative path whose every part Windows takes as it is:
// no control character, no root, drive or stream, no "..", and no part that the system would silently change
// (empty, or ending in a dot or blank: "...", ".. " and "a." are not what they seem) or
// turn into a device.
void CheckStoredName(const std::wstring &name) {
    if (name.empty()) Refuse(name, L"the name is empty");
    // A NUL would cut the name short where Windows reads it, so the file would land under
    // another name; no control character belongs in a file name.
    if (std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < L' ' || c == 0x7F; }))
        Refuse(obStringReplace(name, std::wstring(1, L'\0'), L"\\0"), L"the name holds a control character");
    if (IsSeparator(name[0])) Refuse(name, L"the name is an absolute path");
    if (name.find(L':') != std::wstring::npos) Refuse(name, L"the name holds a drive or stream (\":\")");
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        const std::wstring part = name.substr(start, end - start);
        if (part == L"..") Refuse(name, L"the name climbs out of the target folder");
        if (part.empty() || part.back() == L'.' || part.back() == L' ')
            Refuse(name, L"a part of the name is empty or ends in a dot or blank");
        if (IsDeviceName(part)) Refuse(name, L"a part of the name is a device name");
        start = end + 1;
    }
}

struct TExtraction {
    std::wstring Name;
    std::wstring Target;
};

// Checks every entry and returns where each goes; raises before anything is written.
std::vector<TExtraction> PlanExtraction(const TSetupPackageFileTable &table, const std::wstring &root) {
    std::vector<TExtraction> plan;
    std::map<std::wstring, std::wstring> files;   // upper-cased target -> stored name
    std::map<std::wstring, std::wstring> folders; // upper-cased folder -> a stored name inside it
    for (int32_t i = 0; i < table.Count(); ++i) {
        const std::wstring &name = table.Items(i)->Name;
        CheckStoredName(name);
        const std::wstring prefix = IsSeparator(root.back()) ? root : root + L"\\";
        const std::wstring target = FullPath(prefix + name);
        // The lexical check above is the readable one; this one is what Windows resolves.
        if (target.size() <= prefix.size() || !obSameText(target.substr(0, prefix.size()), prefix))
            Refuse(name, L"the name leads outside the target folder");
        const std::wstring key = obUpperCase(target);
        if (auto it = files.find(key); it != files.end())
            Refuse(name, L"it collides with \"" + it->second + L"\": both name one file, as Windows ignores case");
        if (auto it = folders.find(key); it != folders.end())
            Refuse(name, L"it collides with the folder of \"" + it->second + L"\"");
        for (size_t at = key.rfind(L'\\'); at != std::wstring::npos && at >= prefix.size();
             at = key.rfind(L'\\', at - 1)) {
            const std::wstring folder = key.substr(0, at);
            if (auto it = files.find(folder); it != files.end())
                Refuse(name, L"its folder collides with the file \"" + it->second + L"\"");
            folders.emplace(folder, name);
        }
        files.emplace(key, name);
        plan.push_back({name, target});
    }
    return plan;
}

// Creates folder and its missing parents. Parents that cannot be made (a drive root, a
// share) are skipped: only the folder itself must exist in the end.
void ForceFolders(const std::wstring &folder) {
    for (size_t at = folder.find(L'\\'); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EToolError(L"cannot create folder \"" + folder + L"\"");
}

void Extract(const std::wstring &package, const std::wstring &dir) {
    const auto reader = OpenPackage(package);
    const std::wstring root = FullPath(dir);
    const std::vector<TExtraction> plan = PlanExtraction(*reader->FileTable(), root);
    ForceFolders(root);
    for (const auto &entry : plan) {
        ForceFolders(entry.Target.substr(0, entry.Target.rfind(L'\\')));
        TOwned<TMemoryStream> content;
        if (!reader->Read(entry.Name, content)) throw EToolError(L"entry \"" + entry.Name + L"\" vanished");
        content->SaveToFile(entry.Target);
    }
}

// ---- command line ----

int Run(const std::vector<std::wstring> &args) {
    if (args.size() >= 3 && args[0] == L"pack") {
        int32_t level = kDefaultLevel;
        if (args.size() == 5 && args[3] == kLevelOption)
            level = ParseLevel(args[4]);
        else if (args.size() != 3)
            return kExitUsage;
        Pack(args[1], args[2], level);
        return 0;
    }
    if (args.size() == 2 && args[0] == L"list") {
        List(args[1]);
        return 0;
    }
    if (args.size() == 3 && args[0] == L"extract") {
        Extract(args[1], args[2]);
        return 0;
    }
    return kExitUsage;
}
} // namespace

int wmain(int argc, wchar_t **argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    obInitializeModules();
    int code = kExitFailure;
    try {
        code = Run(std::vector<std::wstring>(argv + 1, argv + argc));
        if (code == kExitUsage) Print(stderr, kUsage);
    } catch (const Exception &e) { Print(stderr, L"ipk5: " + e.Message() + L"\n"); } catch (const std::exception &e) {
        Print(stderr, L"ipk5: " + obAnsiToString(e.what(), CP_UTF8) + L"\n");
    }
    std::fflush(stdout);
    obFinalizeModules();
    return code;
}
