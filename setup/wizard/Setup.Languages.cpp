#include "Setup.Languages.h"

#include "Setup.Core.Package.h"
#include "Setup.Core.Resources.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.MUI.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Streams.h"

#include <algorithm>
#include <vector>

namespace {
const wchar_t kEnglishLanguage[] = L"English.lng";
const wchar_t kBrowseKey[] = L"lBrowse";
const wchar_t kNewFolderKey[] = L"lNewFolder";
// The engine's own sentence for a folder it cannot create, said by the new-folder box too.
const wchar_t kCannotCreateFolderKey[] = L"E3";
const wchar_t kBadFolderCharKey[] = L"lBadFolderChar";
const wchar_t kBadFolderEndKey[] = L"lBadFolderEnd";
const wchar_t kCancelKey[] = L"lCancel";
const wchar_t kOkKey[] = L"lOk";
// The buttons of the file-in-use question, whose text names them.
const wchar_t kAbortKey[] = L"lAbort";
const wchar_t kRetryKey[] = L"lRetry";
const wchar_t kIgnoreKey[] = L"lIgnore";
// The captions a message box takes from its kind when it is given none.
const wchar_t kWarningKey[] = L"lWarning";
const wchar_t kErrorKey[] = L"lError";
const wchar_t kInformationKey[] = L"lInformation";
const wchar_t kConfirmKey[] = L"lConfirm";

// The file from the SETUP package into ini; false when the package cannot give it.
bool LoadPackagedFile(TSetupPackageReader *package, const std::wstring &name, TORBIniFile *ini) {
    try {
        TOwned<TMemoryStream> text;
        if (!package->Read(name, text)) return false;
        ini->LoadFromStream(text.get());
        return true;
    } catch (const Exception &) { return false; }
}

// For each language file of resources that the SETUP package holds, in the resources' order:
// loads it into ini and calls proc with its index.
void EnumPackagedLanguages(TSetupResources *resources, TORBIniFile *ini, const TORBLanguageEnumProc &proc) {
    TSetupPackageReader *package = resources->Setup();
    if (!package) return;
    TORBStringList *languages = resources->Languages();
    for (int32_t i = 0; i < languages->Count(); ++i)
        if (LoadPackagedFile(package, languages->GetString(i), ini)) proc(i);
}

// The dialog's preselection without the dialog, so that an unattended run makes no window and
// decodes no flags: in the dialog's order (by name ignoring case, equal names in the order they
// came), the language the dialog would preselect. -1 when there is none.
intptr_t PreselectedLanguage(TSetupResources *resources) {
    struct TListed {
        std::wstring Name;
        int32_t LangId;
        intptr_t Tag;
    };
    std::vector<TListed> listed;
    auto ini = TORBIniFile::CreateInMemory();
    EnumPackagedLanguages(resources, ini.get(), [&](intptr_t tag) {
        TORBLocalizationInfo info;
        LangGetInfo(ini.get(), info, nullptr);
        listed.push_back({info.Name, info.LangId, tag});
    });
    std::stable_sort(listed.begin(), listed.end(),
                     [](const TListed &a, const TListed &b) { return obCompareStrings(a.Name, b.Name, true) < 0; });
    const int32_t index = TORBCustomLanguageDialog::PreferredIndex(
        static_cast<int32_t>(listed.size()), [&](int32_t i) { return listed[static_cast<size_t>(i)].LangId; });
    return index < 0 ? -1 : listed[static_cast<size_t>(index)].Tag;
}
} // namespace

std::wstring PreselectedLanguageText(TSetupResources *resources, const std::wstring &section, const std::wstring &key) {
    TSetupPackageReader *package = resources->Setup();
    if (!package) return {};
    const intptr_t tag = PreselectedLanguage(resources);
    TORBStringList *languages = resources->Languages();
    auto ini = TORBIniFile::CreateInMemory();
    std::wstring text;
    if (tag >= 0 && tag < languages->Count() &&
        LoadPackagedFile(package, languages->GetString(static_cast<int32_t>(tag)), ini.get()))
        text = ini->ReadString(section, key, L"");
    if (text.empty() && LoadPackagedFile(package, kEnglishLanguage, ini.get()))
        text = ini->ReadString(section, key, L"");
    return resources->ExpandVariables(text);
}

TSetupLanguageDialog::TSetupLanguageDialog(TComponent *owner, TSetupResources *resources)
    : TORBCustomLanguageDialog(owner), FResources(resources) {}

void TSetupLanguageDialog::EnumLangs(TORBIniFile *ini, const TORBLanguageEnumProc &proc) {
    EnumPackagedLanguages(FResources, ini, proc);
}

std::wstring TSetupLanguageDialog::SelectLanguage(TSetupResources *resources, bool automatic) {
    intptr_t tag = -1;
    if (automatic) {
        tag = PreselectedLanguage(resources);
    } else {
        auto dialog = New<TSetupLanguageDialog>(nullptr, resources);
        dialog->ShowModal();
        tag = dialog->GetSelectedTag();
    }
    TORBStringList *languages = resources->Languages();
    if (tag < 0 || tag >= languages->Count()) return kEnglishLanguage;
    return languages->GetString(static_cast<int32_t>(tag));
}

void InitializeLanguages(TSetupResources *resources, bool automatic) {
    resources->LoadLanguage(TSetupLanguageDialog::SelectLanguage(resources, automatic));
    LocalizeSetupDialogs(resources);
}

void LocalizeSetupDialogs(TSetupResources *resources) {
    auto text = [resources](const wchar_t *key) { return resources->GetString(kCommonSection, key); };
    TORBDialogsStrs::FolderBrowserCaption = text(kBrowseKey);
    TORBDialogsStrs::FolderBrowserNewFolder = text(kNewFolderKey);
    TORBDialogsStrs::FolderBrowserCannotCreate = text(kCannotCreateFolderKey);
    TORBDialogsStrs::FolderNameCannotHold = text(kBadFolderCharKey);
    TORBDialogsStrs::FolderNameCannotEnd = text(kBadFolderEndKey);
    auto button = [](TORBMessageButton which) -> std::wstring & {
        return TORBDialogsStrs::MessageButtons[static_cast<size_t>(which)];
    };
    button(TORBMessageButton::mbCancel) = text(kCancelKey);
    button(TORBMessageButton::mbOK) = text(kOkKey);
    button(TORBMessageButton::mbAbort) = text(kAbortKey);
    button(TORBMessageButton::mbRetry) = text(kRetryKey);
    button(TORBMessageButton::mbIgnore) = text(kIgnoreKey);
    auto caption = [](TORBMessageKind kind) -> std::wstring & {
        return TORBDialogsStrs::MessageCaptions[static_cast<size_t>(kind)];
    };
    caption(TORBMessageKind::mkWarning) = text(kWarningKey);
    caption(TORBMessageKind::mkError) = text(kErrorKey);
    caption(TORBMessageKind::mkInformation) = text(kInformationKey);
    caption(TORBMessageKind::mkConfirmation) = text(kConfirmKey);
}
