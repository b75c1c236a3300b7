#include "Setup.Product.QIRO.Shortcuts.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Gate.Paths.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <shlobj.h>

namespace {
const wchar_t kProductName[] = L"QIRO";
const wchar_t kOldProductName[] = L"QIRO3"; // versions before 4.00
const wchar_t kLinkExt[] = L".lnk";
const int kDesktops[] = {CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY};
const int kStartMenus[] = {CSIDL_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTMENU};

// The product's places and names, for every use the same.
struct TPlaces {
    std::vector<std::wstring> Links;   // the desktops' "<name>.lnk"
    std::vector<std::wstring> Folders; // the start menus' "<name>\"
    std::vector<std::wstring> Script;  // the script's shortcuts (Every only)
};

std::vector<std::wstring> NamesOf(TQIROShortcutNames names) {
    std::vector<std::wstring> result = {kProductName};
    if (names == TQIROShortcutNames::Every || SetupProductInfo()->GetInstalledVersion() < kQIROProfileRenamedIn)
        result.emplace_back(kOldProductName);
    return result;
}

TPlaces PlacesOf(TQIROShortcutNames names) {
    TPlaces places;
    for (const std::wstring &name : NamesOf(names)) {
        for (int csidl : kDesktops) {
            const std::wstring folder = obShellGetSpecialFolder(csidl);
            if (!folder.empty()) places.Links.push_back(obIncludeTrailingPathDelimiter(folder) + name + kLinkExt);
        }
        for (int csidl : kStartMenus) {
            const std::wstring folder = obShellGetSpecialFolder(csidl);
            if (!folder.empty()) places.Folders.push_back(obIncludeTrailingPathDelimiter(folder) + name + L"\\");
        }
    }
    if (names == TQIROShortcutNames::Every) {
        TSetupScriptGroup *shortcuts = SetupScript()->Shortcuts();
        for (int32_t i = 0; i < shortcuts->GetCount(); ++i)
            places.Script.push_back(SetupResources()->ExpandPath(shortcuts->GetItem(i)->Name));
    }
    return places;
}

// The file names the script gives its shortcuts.
std::vector<std::wstring> ScriptShortcutNames() {
    std::vector<std::wstring> names;
    TSetupScriptGroup *shortcuts = SetupScript()->Shortcuts();
    for (int32_t i = 0; i < shortcuts->GetCount(); ++i) names.push_back(obExtractFileName(shortcuts->GetItem(i)->Name));
    return names;
}

bool InList(const std::vector<std::wstring> &list, const std::wstring &path) {
    return std::any_of(list.begin(), list.end(), [&path](const std::wstring &item) { return obSameText(item, path); });
}

void AddOnce(std::vector<std::wstring> &list, const std::wstring &path) {
    if (!InList(list, path)) list.push_back(path);
}

bool SameFolder(const std::wstring &a, const std::wstring &b) {
    if (obSameText(obIncludeTrailingPathDelimiter(a), obIncludeTrailingPathDelimiter(b))) return true;
    const std::wstring finalA = SetupFinalPathName(obIncludeTrailingPathDelimiter(a));
    return !finalA.empty() && obSameText(finalA, SetupFinalPathName(obIncludeTrailingPathDelimiter(b)));
}

// The files an installation in folder wrote that the product links to, as its own uninstall
// data lists them; none where the folder holds no data of its own (none, a copy of another's, a
// list that does not add up), and none of a portable installation, which makes no shortcuts: a
// link to its program is the user's own.
std::vector<std::wstring> FilesInstalledIn(const std::wstring &folder) {
    TOwned<TORBIniFile> data = TORBIniFile::CreateInMemory();
    if (!SetupLoadUninstallData(folder, data.get()) || !SetupUninstallListAddsUp(data.get()) ||
        !SetupUninstallListIsFor(data.get(), folder) || SetupUninstallListIsPortable(data.get()))
        return {};
    return SetupUninstallListFiles(data.get(), folder);
}

// The path as the system resolves it (short names made long, links and junctions followed),
// or as written where nothing of it can be opened.
std::wstring Resolved(const std::wstring &path) {
    const std::wstring resolved = SetupFinalPathName(path);
    return resolved.empty() ? path : resolved;
}
} // namespace

std::vector<std::wstring> QIROShortcutPlaces(TQIROShortcutNames names) {
    const TPlaces places = PlacesOf(names);
    std::vector<std::wstring> result;
    for (const std::wstring &link : places.Links) AddOnce(result, link);
    for (const std::wstring &folder : places.Folders) AddOnce(result, folder);
    // A script's shortcut in a folder of its own (not a desktop or a start menu itself): the
    // install makes that folder.
    TSetupResources *resources = SetupResources();
    for (const std::wstring &link : places.Script) {
        AddOnce(result, link);
        const std::wstring folder = obExtractFilePath(link);
        if (!obSameText(folder, resources->DesktopFolder()) && !obSameText(folder, resources->StartMenuFolder()))
            AddOnce(result, folder);
    }
    return result;
}

std::vector<std::wstring> QIROShortcutFiles(TQIROShortcutNames names) {
    const TPlaces places = PlacesOf(names);
    const std::vector<std::wstring> scriptNames = ScriptShortcutNames();
    std::vector<std::wstring> files;
    for (const std::wstring &link : places.Links) AddOnce(files, link);
    for (const std::wstring &folder : places.Folders)
        if (!SetupIsProtectedFolder(folder))
            for (const std::wstring &name : scriptNames) AddOnce(files, folder + name);
    for (const std::wstring &link : places.Script) AddOnce(files, link);
    return files;
}

bool QIROIsShortcutPlace(const std::wstring &file) {
    return InList(QIROShortcutFiles(TQIROShortcutNames::Every), file);
}

bool QIROIsProductShortcut(const std::wstring &file) {
    std::wstring spelled;
    if (!obFileExists(file) || !obShellGetLinkTarget(file, spelled) || !SetupIsAbsolutePath(spelled)) return false;
    const std::wstring target = Resolved(SetupFullPathName(spelled));
    const std::wstring &dest = Setup()->DestPath();
    TSetupScriptGroup *shortcuts = SetupScript()->Shortcuts();
    for (int32_t i = 0; i < shortcuts->GetCount(); ++i) {
        // The program's place in its installation: its path below the installation's folder.
        const std::wstring source = SetupResources()->ExpandPath(shortcuts->GetItem(i)->GetSource());
        if (dest.empty() || source.size() <= dest.size() || !obStartsWith(source, dest, true)) continue;
        const std::wstring below = source.substr(dest.size());
        if (target.size() <= below.size()) continue;
        const size_t at = target.size() - below.size();
        if (target[at - 1] != L'\\' || !obSameText(target.substr(at), below)) continue;
        // Only a file the installation there wrote, as its list names it: a program of the
        // same name that was in the folder before (the user's own) is no shortcut of ours.
        const std::wstring folder = target.substr(0, at);
        const std::vector<std::wstring> files = FilesInstalledIn(folder);
        if (std::any_of(files.begin(), files.end(), [&](const std::wstring &installed) {
                return installed.size() > below.size() &&
                       obSameText(installed.substr(installed.size() - below.size()), below) &&
                       SameFolder(installed.substr(0, installed.size() - below.size()), folder);
            }))
            return true;
    }
    return false;
}

std::vector<std::wstring> QIROLinksTo(const std::vector<std::wstring> &files) {
    std::vector<std::wstring> targets;
    for (const std::wstring &file : files) targets.push_back(Resolved(file));
    std::vector<std::wstring> found;
    for (const std::wstring &link : QIROShortcutFiles(TQIROShortcutNames::Every)) {
        std::wstring spelled;
        if (!obFileExists(link) || !obShellGetLinkTarget(link, spelled) || !SetupIsAbsolutePath(spelled)) continue;
        if (InList(targets, Resolved(SetupFullPathName(spelled)))) AddOnce(found, link);
    }
    return found;
}

std::vector<std::wstring> QIROProductShortcuts() {
    std::vector<std::wstring> found;
    for (const std::wstring &file : QIROShortcutFiles(TQIROShortcutNames::Installed))
        if (QIROIsProductShortcut(file)) AddOnce(found, file);
    return found;
}
