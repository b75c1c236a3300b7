#include "Setup.Product.QIRO.Actions.Install.h"
#include "Setup.Product.QIRO.h"
#include "Setup.Product.QIRO.KeepArea.h"
#include "Setup.Product.QIRO.Actions.Uninstall.h"

#include "Setup.Core.Processes.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.Registrations.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Finally.h"
#include "Format.h"
#include "Streams.h"

namespace {
const wchar_t kDefaultLangKey[] = L"DefaultLang";
const wchar_t kLanguageExt[] = L".lng";
const wchar_t kShortcutDesktopKey[] = L"ShortcutDesktop";
const wchar_t kShortcutStartMenuKey[] = L"ShortcutStartMenu";
const wchar_t kAssociateKey[] = L"AssociateWithFiles";
const wchar_t kIntegrateKey[] = L"IntegrateToWindows";
const wchar_t kContextMenuKey[] = L"RegisterContextMenu";
const wchar_t kIntegrateParams[] = L" /REG=L1 /REG=D1 /REG=R1";
const wchar_t kContextMenuParams[] = L" /REG=M1";
const wchar_t kAssociateParams[] = L" /REG=R2";
const wchar_t kAssociateUIParams[] = L" /REG_UI";
const wchar_t kDesktopVariable[] = L"$DESKTOP";
const wchar_t kStartMenuVariable[] = L"$STARTMENU";
const wchar_t kExecutableExt[] = L".exe";
const wchar_t kConfigStatusKey[] = L"A6";
const wchar_t kShortcutsStatusKey[] = L"A2";
const wchar_t kPageSection[] = L"PageIntegration";
const wchar_t kShortcutsHeadingKey[] = L"LB1";
const wchar_t kIntegrationHeadingKey[] = L"LB2";
const wchar_t kDesktopItemKey[] = L"CB1";
const wchar_t kStartMenuItemKey[] = L"CB2";
const wchar_t kAssociateItemKey[] = L"CB3";
const wchar_t kIntegrateItemKey[] = L"CB4";
const wchar_t kContextMenuItemKey[] = L"CB5";
const wchar_t kCannotWriteConfig[] = L"Cannot write \"%s\"";
const wchar_t kLineBreak[] = L"\r\n";

bool IntegrationOption(const wchar_t *key, bool defaultValue) {
    return SetupOptions()->ReadBool(kIntegrationSection, key, defaultValue);
}

bool IsPortable() { return Setup()->GetFlag(sfPortable); }
} // namespace

bool SetupWantsShortcutDesktop() { return IntegrationOption(kShortcutDesktopKey, !IsPortable()); }
bool SetupWantsShortcutStartMenu() { return IntegrationOption(kShortcutStartMenuKey, !IsPortable()); }
bool SetupWantsAssociations() { return IntegrationOption(kAssociateKey, true); }
bool SetupWantsWindowsIntegration() { return IntegrationOption(kIntegrateKey, true); }
bool SetupWantsContextMenu() { return IntegrationOption(kContextMenuKey, true); }

// ---- Configuration ---------------------------------------------------------------------

void QIROChangeConfig(const std::function<void(TORBIniFile *)> &change) {
    const std::wstring fileName = Setup()->DestPath() + kConfigFileName;
    // Read, changed in memory and written through the gate as a new file: never through a link.
    TOwned<TORBIniFile> config = TORBIniFile::CreateInMemory();
    if (obFileExists(fileName) && SetupGate()->Refusal(fileName, TSetupTarget::File).empty())
        config->LoadFromFile(fileName);
    change(config.get());
    TOwned<TMemoryStream> text = New<TMemoryStream>();
    config->SaveToStreamWithEncoding(text.get(), config->Encoding()); // the encoding it had
    obWithRollback([&] { SetupGate()->Write(fileName, text.get()); },
                   [&fileName] { throw EInstallerInstallError(Format(kCannotWriteConfig, {fileName})); });
}

// Without its configuration the product would not know its own version or mode: a file that
// cannot be written fails the install instead of passing unnoticed. [System] written anew
// also drops the mark of a removal that had begun: the installation is whole again.
void TSetupActionConfig::DoExecute() {
    ReportStatus(GetCommonString(kConfigStatusKey));
    QIROChangeConfig([](TORBIniFile *config) {
        config->WriteSectionText(kIntegrationSection, SetupOptions()->ReadSectionText(kIntegrationSection));
        config->DeleteSection(kSystemSection);
        // The installation's Id, the one a portable installation's uninstall data knows it by.
        config->WriteString(kSystemSection, kIdKey, SetupInstallationId(SetupOptions()));
        config->WriteString(kSystemSection, kDefaultLangKey, SetupResources()->LanguageName() + kLanguageExt);
        config->WriteBool(kSystemSection, kUserModeKey, !IsPortable());
        config->WriteInteger(kSystemSection, kVersionKey, SetupProductInfo()->GetVersionId());
    });
}

// ---- Integration -----------------------------------------------------------------------

std::wstring TSetupActionIntegrate::BuildParams() {
    std::wstring params;
    if (SetupWantsWindowsIntegration()) params += kIntegrateParams;
    if (SetupWantsContextMenu()) params += kContextMenuParams;
    if (SetupWantsAssociations()) {
        params += kAssociateParams;
        if (IsWin8OrLater && !Setup()->GetFlag(sfAuto)) params += kAssociateUIParams;
    }
    return params;
}

void TSetupActionIntegrate::DoExecute() {
    const std::wstring helper = Setup()->DestPath() + kHelperName;
    if (!obFileExists(helper)) return;
    const std::wstring params = BuildParams();
    if (params.empty()) return;
    QIROHoldRegistrations(); // another program changes them: a rollback puts them back
    // Quoted by Run: under "Program Files" an unquoted path would start another program.
    SetupRunAndWait(helper, obTrim(params));
}

void TSetupActionIntegrate::BuildSummary(TSetupSummaryBuilder *builder) {
    builder->BeginLocalizedSection(kPageSection, kIntegrationHeadingKey);
    if (SetupWantsWindowsIntegration()) builder->AddLocalizedItem(kPageSection, kIntegrateItemKey);
    if (SetupWantsContextMenu()) builder->AddLocalizedItem(kPageSection, kContextMenuItemKey);
    if (SetupWantsAssociations()) builder->AddLocalizedItem(kPageSection, kAssociateItemKey);
}

// ---- Shortcuts -------------------------------------------------------------------------

TSetupActionShortcuts::TSetupActionShortcuts() : FAllowedFolders(New<TORBStringList>()) {}

void TSetupActionShortcuts::BuildSummary(TSetupSummaryBuilder *builder) {
    builder->BeginLocalizedSection(kPageSection, kShortcutsHeadingKey);
    if (SetupWantsShortcutDesktop()) builder->AddLocalizedItem(kPageSection, kDesktopItemKey);
    if (SetupWantsShortcutStartMenu()) builder->AddLocalizedItem(kPageSection, kStartMenuItemKey);
}

void TSetupActionShortcuts::DoExecute() {
    ReportStatus(GetCommonString(kShortcutsStatusKey));
    FAllowedFolders->Clear();
    if (SetupWantsShortcutDesktop()) FAllowedFolders->Add(kDesktopVariable);
    if (SetupWantsShortcutStartMenu()) FAllowedFolders->Add(kStartMenuVariable);
    TSetupScriptGroup *shortcuts = SetupScript()->Shortcuts();
    const int32_t count = shortcuts->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        CreateShortcut(shortcuts->GetItem(i));
        SetProgress(MulDiv(i + 1, 100, count));
    }
}

void TSetupActionShortcuts::CreateShortcut(TSetupScriptFile *entry) {
    const std::wstring name = obUpperCase(entry->Name);
    bool allowed = false;
    for (int32_t i = 0; i < FAllowedFolders->Count() && !allowed; ++i)
        allowed = obPos(FAllowedFolders->GetString(i), name) > 0;
    if (!allowed) return;
    // Newer shells show only shortcuts to programs in their start menus.
    if (IsWin8OrLater && !obSameText(obExtractFileExt(entry->GetSource()), kExecutableExt)) return;

    TSetupResources *resources = SetupResources();
    const std::wstring link = resources->ExpandPath(entry->Name);
    const std::wstring target = resources->ExpandPath(entry->GetSource());
    // A target that is not there gets no shortcut: there is nothing to point at.
    if (!obFileExists(target)) return;
    // A shortcut that was asked for and cannot be made fails the run (which is then undone),
    // naming the shortcut: passed over, the run would say it finished with the shortcut missing.
    try {
        TSetupGate *gate = SetupGate();
        ForceDirectoriesOrFail(obExtractFilePath(link));
        std::wstring current;
        if (obFileExists(link) && gate->Refusal(link, TSetupTarget::File).empty() &&
            obShellGetLinkTarget(link, current) && obSameText(current, target))
            return;
        // A file of the user's under the shortcut's name comes back with the uninstall.
        if (obFileExists(link) && !QIROIsProductShortcut(link)) QIROKeepShortcutPlace(link);
        if (gate->CreateShellLink(link, target)) return;
    } catch (const Exception &e) { throw EInstallerInstallError(link + kLineBreak + e.Message()); }
    const DWORD reason = GetLastError();
    throw EInstallerInstallError(reason == ERROR_SUCCESS ? link : link + kLineBreak + SysErrorMessage(reason));
}

// ---- Shell cache -----------------------------------------------------------------------

void TSetupActionUpdateShellCache::DoExecute() { obShellNotifyAssocChanged(); }

// ---- Action classes --------------------------------------------------------------------

TOwned<TSetupAction> NewSetupActionConfig() { return New<TSetupActionConfig>(); }
TOwned<TSetupAction> NewSetupActionIntegrate() { return New<TSetupActionIntegrate>(); }
TOwned<TSetupAction> NewSetupActionShortcuts() { return New<TSetupActionShortcuts>(); }
TOwned<TSetupAction> NewSetupActionUpdateShellCache() { return New<TSetupActionUpdateShellCache>(); }
