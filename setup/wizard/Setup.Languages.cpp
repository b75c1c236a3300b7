#include "Setup.Languages.h"

#include "Setup.Core.Package.h"
#include "Setup.Core.Resources.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"

#include "Exceptions.h"
#include "Streams.h"

namespace {
const wchar_t kEnglishLanguage[] = L"English.lng";
const wchar_t kCommonSection[] = L"Common";
const wchar_t kBrowseKey[] = L"lBrowse";
const wchar_t kNewFolderKey[] = L"lNewFolder";
const wchar_t kCancelKey[] = L"lCancel";
const wchar_t kOkKey[] = L"lOk";

// The file from the SETUP package into ini; false when the package cannot give it.
bool LoadPackagedFile(TSetupPackageReader *package, const std::wstring &name, TORBIniFile *ini) {
    try {
        TOwned<TMemoryStream> text;
        if (!package->Read(name, text)) return false;
        ini->LoadFromStream(text.get());
        return true;
    } catch (const Exception &) { return false; }
}
} // namespace

TSetupLanguageDialog::TSetupLanguageDialog(TComponent *owner, TSetupResources *resources)
    : TORBCustomLanguageDialog(owner), FResources(resources) {}

void TSetupLanguageDialog::EnumLangs(TORBIniFile *ini, const TORBLanguageEnumProc &proc) {
    TSetupPackageReader *package = FResources->Setup();
    if (!package) return;
    TORBStringList *languages = FResources->Languages();
    for (int32_t i = 0; i < languages->Count(); ++i)
        if (LoadPackagedFile(package, languages->GetString(i), ini)) proc(i);
}

std::wstring TSetupLanguageDialog::SelectLanguage(TSetupResources *resources, bool automatic) {
    auto dialog = New<TSetupLanguageDialog>(nullptr, resources);
    if (!automatic) dialog->ShowModal();
    const intptr_t tag = dialog->GetSelectedTag();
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
    TORBDialogsStrs::MessageButtons[static_cast<size_t>(TORBMessageButton::mbCancel)] = text(kCancelKey);
    TORBDialogsStrs::MessageButtons[static_cast<size_t>(TORBMessageButton::mbOK)] = text(kOkKey);
}
