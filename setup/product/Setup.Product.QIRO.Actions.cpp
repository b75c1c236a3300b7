#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Product.QIRO.h"

#include "ORB.Classes.StringList.h"
#include "Streams.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Destination.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Extract.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.h"

#include "Boundary.h"
#include "Format.h"

#include <algorithm>
#include <functional>

namespace {
const wchar_t kOldProfileFolder[] = L"QIRO3";
const wchar_t kBackupFolder[] = L"!Backup\\";
const wchar_t kCannotCopy[] = L"Cannot copy \"%s\" to \"%s\"";
const wchar_t kSettingsOnShare[] = L"Setup left the settings of \"%s\" in \"%s\" as they are: that folder lies on a "
                                   L"network share, which Setup does not change. %s";
const wchar_t kSettingsElsewhere[] = L"Setup left the settings of \"%s\" in \"%s\" as they are: that folder does not "
                                     L"lie inside the user's own profile folder \"%s\", or is reached through a link, "
                                     L"and Setup changes only what lies there. %s";

using TLeftProc = std::function<void(const std::wstring &userName, const std::wstring &appDataFolder,
                                     const std::wstring &profileFolder, TSetupAppDataPlace place)>;

// Whether the gate lets the run change the user's settings folders now, under either name:
// each is a root anchored at the user's profile folder, and refused with a link on the way.
bool GateLetsChange(const std::wstring &appDataFolder) {
    TSetupGate *gate = SetupGate();
    for (int32_t version : {kQIROProfileRenamedIn - 1, kQIROProfileRenamedIn})
        if (!gate->Refusal(TSetupProfileHelper::GetProfilePath(appDataFolder, version), TSetupTarget::Either).empty())
            return false;
    return true;
}

// Each user as the system reads the folders ("\\?\C:\X" is "C:\X"), so that the settings
// places lie below the profile folder by their text as they do on the disk.
void PopulateUsers(const TSetupUsers::TUserProfileProc &proc) {
    TSetupUsers::PopulateWithProfiles(
        [&proc](const std::wstring &userName, const std::wstring &appDataFolder, const std::wstring &profileFolder) {
            proc(userName, SetupNormalizeDestination(appDataFolder), SetupNormalizeDestination(profileFolder));
        });
}

// Every user, each given to trusted or, with where its folder lies, to left.
void SortUsers(const TSetupUsers::TUserProc &trusted, const TLeftProc &left) {
    PopulateUsers(
        [&](const std::wstring &userName, const std::wstring &appDataFolder, const std::wstring &profileFolder) {
            TSetupAppDataPlace place = TSetupUsers::PlaceOf(appDataFolder, profileFolder);
            if (place == TSetupAppDataPlace::InProfile && !appDataFolder.empty() && !GateLetsChange(appDataFolder))
                place = TSetupAppDataPlace::Elsewhere; // a link on the way from the profile
            if (place == TSetupAppDataPlace::InProfile)
                trusted(userName, appDataFolder);
            else if (left)
                left(userName, appDataFolder, profileFolder, place);
        });
}
} // namespace

void QIROPopulateSettingsPlaces(const TSetupUsers::TUserProfileProc &proc) {
    PopulateUsers(
        [&proc](const std::wstring &userName, const std::wstring &appDataFolder, const std::wstring &profileFolder) {
            if (TSetupUsers::PlaceOf(appDataFolder, profileFolder) == TSetupAppDataPlace::InProfile)
                proc(userName, appDataFolder, profileFolder);
        });
}

void QIROPopulateSettingsUsers(const TSetupUsers::TUserProc &proc) { SortUsers(proc, nullptr); }

void QIRONoticeSettingsLeft(int32_t versionId, const std::wstring &consequence) {
    std::vector<std::wstring> told; // the current user is in the machine's profile list too
    SortUsers(
        [](const std::wstring &, const std::wstring &) {},
        [&](const std::wstring &userName, const std::wstring &appDataFolder, const std::wstring &profileFolder,
            TSetupAppDataPlace place) {
            if (appDataFolder.empty()) return;
            const std::wstring folder = TSetupProfileHelper::GetProfilePath(appDataFolder, versionId);
            if (std::any_of(told.begin(), told.end(), [&](const std::wstring &f) { return obSameText(f, folder); }) ||
                !obDirectoryExists(folder))
                return;
            told.push_back(folder);
            const std::wstring shown = obExcludeTrailingPathDelimiter(folder);
            Setup()->AddNotice(place == TSetupAppDataPlace::OnShare
                                   ? Format(kSettingsOnShare, userName, shown, consequence)
                                   : Format(kSettingsElsewhere, userName, shown,
                                            obExcludeTrailingPathDelimiter(profileFolder), consequence));
        });
}

std::wstring TSetupProfileHelper::GetProfilePath(const std::wstring &appDataFolder, int32_t versionId) {
    if (appDataFolder.empty()) return Setup()->DestPath() + kPortableProfileFolder;
    const std::wstring name =
        versionId < kQIROProfileRenamedIn ? std::wstring(kOldProfileFolder) : SetupProductInfo()->GetName();
    // Folders read from other users' registry hives come without a trailing delimiter.
    return obIncludeTrailingPathDelimiter(appDataFolder) + name + L"\\";
}

std::wstring GetSetupBackupFolder() { return Setup()->DestPath() + kBackupFolder; }

void TSetupHelper::CopyDirectory(const std::wstring &source, const std::wstring &target, bool deleteSource) {
    if (obSameText(source, target)) return;
    const std::wstring from = obIncludeTrailingPathDelimiter(source);
    const std::wstring to = obIncludeTrailingPathDelimiter(target);
    bool copied = obDirectoryExists(from);
    obCatchInto(
        [&] {
            TSetupGate *gate = SetupGate();
            TSetupGate::Walk(from, [&](const std::wstring &path, bool isFolder, bool isLink) {
                if (isFolder || isLink || !copied) return;
                const std::wstring copy = to + path.substr(from.size());
                copied = gate->ForceFolders(obExtractFilePath(copy)) && gate->Copy(path, copy);
            });
        },
        [&copied](const std::exception_ptr &) { copied = false; });
    if (!copied) throw EInstallerInstallError(Format(kCannotCopy, source, target));
    if (deleteSource) SetupGate()->RemoveTree(from);
}

void TSetupHelper::RemoveUnder(TORBStringList *list, const std::wstring &prefix) {
    for (int32_t i = list->Count() - 1; i >= 0; --i)
        if (obStartsWith(list->GetString(i), prefix, true)) list->Delete(i);
}

// The extraction is the engine's own step; the product only places it in its list.
TOwned<TSetupAction> NewSetupActionExtract() { return New<TSetupActionExtract>(); }
