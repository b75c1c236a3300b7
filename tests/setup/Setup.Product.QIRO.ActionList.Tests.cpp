/*
 * Checks which setup actions the QIRO product info queues, and in what order, for each mix of run
 * mode (install or uninstall), existing QIRO.ini, command-line switches, loaded language and
 * reported Windows version. Each case gets a fresh destination folder and test engine. It points
 * the product-info factory at TProductInfoQIRO, builds the setup from the case's command line, and
 * loads Russian if asked. It then overrides the OS version and compares ActionList's class names
 * with the expected list. TNoUninstallEntries stays in place for the whole loop, so each case sees
 * only its own folder.
 */
#include "Setup.Product.QIRO.Actions.h"
#include "Setup.Product.QIRO.h"

#include "SetupTestEngine.h"
#include "TestSupport.h"

#include "ORB.Utils.Common.h"
#include "OSVersion.h"
#include "Setup.Core.AppRepo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Uninstall entries are looked for under an empty key, so that nothing on the machine counts.
class TNoUninstallEntries {
public:
    // The call returns the earlier root, and keyPath is copied only after the call; the destructor
    // passes both back, which restores the lookup in use before the test.
    TNoUninstallEntries() {
        std::wstring keyPath = L"Software\\QIRO.Tests\\ActionList.NoEntries\\";
        FRoot = SetupAppRepoSetKey(HKEY_CURRENT_USER, keyPath);
        FKeyPath = keyPath;
    }
    ~TNoUninstallEntries() { SetupAppRepoSetKey(FRoot, FKeyPath); }

private:
    HKEY FRoot;
    std::wstring FKeyPath;
};

// The class of every action in the list, in run order.
std::vector<std::wstring> ActionList(TSetupProductInfo *info) {
    std::vector<std::wstring> names;
    // Each reported class is called to make an action only to read its class name, so the vector
    // keeps the order in which PopulateActions reports the classes.
    info->PopulateActions([&names](TSetupActionClass actionClass) { names.push_back(actionClass()->ClassName()); });
    return names;
}

// In every case, kWindows10 expects the shell-cache step at the end of an install and kWindows7
// never does.
const TOSVersion kWindows7 = {6, 1, 7601, true};
const TOSVersion kWindows10 = {10, 0, 19045, true};
const std::wstring kClose = L"TSetupActionCloseApplications", kPrepare = L"TSetupActionPrepare",
                   kAddons = L"TSetupActionAddonsInstall", kExtract = L"TSetupActionExtract",
                   kConfig = L"TSetupActionConfig", kIntegrate = L"TSetupActionIntegrate",
                   kShortcuts = L"TSetupActionShortcuts", kShellCache = L"TSetupActionUpdateShellCache",
                   kUninstallIntegration = L"TSetupActionUninstallIntegration",
                   kUninstallFiles = L"TSetupActionUninstallFiles";
} // namespace

TEST(ProductInfoQIROActionList, FollowsTheModeTheKindOfInstallTheLanguageAndTheWindowsVersion) {
    struct Case {
        const char *Title;
        const wchar_t *CommandLine; // "$D" stands for the destination in quotes
        std::string Config;         // the destination's QIRO.ini; empty: none
        bool Uninstaller;
        bool Russian;
        TOSVersion Windows;
        std::vector<std::wstring> Actions;
    };
    // UserMode=1 marks a per-user installation and UserMode=0 a portable one; both include a
    // Version, so the destination counts as an existing installation.
    const std::string update = "[System]\r\nVersion=5400\r\nUserMode=1\r\n";
    const std::string portableUpdate = "[System]\r\nVersion=5000\r\nUserMode=0\r\n";
    // An installation whose uninstall began and did not end: its shortcuts and registrations
    // may be gone.
    const std::string partlyRemoved = update + "RemovalBegun=1\r\n";
    // Portable cases never expect the integrate step, even when the removal flag brings the
    // shortcuts back.
    const std::string partlyRemovedPortable = portableUpdate + "RemovalBegun=1\r\n";
    // Compared with a new install, an update drops Integrate and Shortcuts unless RemovalBegun is
    // set. Add-ons appear only for Russian with an empty command line, that is, in the wizard.
    // Both uninstall cases expect the same three steps whatever the Windows version.
    const Case cases[] = {
        {"new installation, Windows 10",
         L"",
         "",
         false,
         false,
         kWindows10,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts, kShellCache}},
        {"new installation, Windows 7",
         L"",
         "",
         false,
         false,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts}},
        {"update, Windows 10",
         L"",
         update,
         false,
         false,
         kWindows10,
         {kClose, kPrepare, kExtract, kConfig, kShellCache}},
        {"unattended update, Windows 7",
         L"/AUTO=$D /UPDATE /NOBACKUP",
         update,
         false,
         false,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig}},
        {"update of a partly removed installation, Windows 10",
         L"",
         partlyRemoved,
         false,
         false,
         kWindows10,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts, kShellCache}},
        {"unattended update of a partly removed installation, Windows 7",
         L"/AUTO=$D /UPDATE",
         partlyRemoved,
         false,
         false,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts}},
        {"update of a partly removed portable installation, Windows 7",
         L"/AUTO=$D",
         partlyRemovedPortable,
         false,
         false,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig, kShortcuts}},
        {"new portable installation, Windows 10",
         L"/AUTO=$D /PORTABLE",
         "",
         false,
         false,
         kWindows10,
         {kClose, kPrepare, kExtract, kConfig, kShortcuts, kShellCache}},
        {"portable update, Windows 7",
         L"/AUTO=$D",
         portableUpdate,
         false,
         false,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig}},
        {"Russian, in the wizard",
         L"",
         "",
         false,
         true,
         kWindows10,
         {kClose, kPrepare, kAddons, kExtract, kConfig, kIntegrate, kShortcuts, kShellCache}},
        {"Russian update, in the wizard",
         L"",
         update,
         false,
         true,
         kWindows7,
         {kClose, kPrepare, kAddons, kExtract, kConfig}},
        {"Russian, unattended",
         L"/AUTO=$D",
         "",
         false,
         true,
         kWindows10,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts, kShellCache}},
        {"Russian, silent",
         L"/AUTO=$D /SILENT",
         "",
         false,
         true,
         kWindows7,
         {kClose, kPrepare, kExtract, kConfig, kIntegrate, kShortcuts}},
        {"uninstall, Windows 10", L"", "", true, false, kWindows10, {kClose, kUninstallIntegration, kUninstallFiles}},
        {"unattended uninstall, Windows 7",
         L"/AUTO",
         "",
         true,
         false,
         kWindows7,
         {kClose, kUninstallIntegration, kUninstallFiles}},
    };
    // Lives for the whole loop, so every case looks for uninstall entries under the same empty
    // key.
    TNoUninstallEntries noEntries;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        test_files::TTempFolder dest;
        // No QIRO.ini is written for an empty Config, so the folder holds no installation.
        if (!c.Config.empty()) { ASSERT_TRUE(test_files::WriteText(dest / L"QIRO.ini", c.Config)); }
        TSetupTestEngine engine;
        SetupProductInfoClass = &TProductInfoQIRO::Create;
        engine.Uninstaller = c.Uninstaller;
        // The package holds only the Russian language file; it is loaded only for Russian cases.
        engine.ProductFiles = {{L"Russian.lng", Utf16Bytes(L"[File]\r\nName=Russian\r\nFamily=RU\r\n")}};
        std::wstring commandLine = c.CommandLine;
        // Only the first "$D" is replaced, with the destination wrapped in quotes so that a path
        // with blanks stays one argument.
        if (auto at = commandLine.find(L"$D"); at != std::wstring::npos)
            commandLine.replace(at, 2, L"\"" + dest.Path() + L"\"");
        TOwned<TSetup> setup = engine.Create(commandLine);
        // Uninstaller cases leave the destination as the command line and engine set it.
        if (!c.Uninstaller) setup->SetDestPath(dest.Path());
        if (c.Russian) setup->Resources()->LoadLanguage(L"Russian.lng");
        // Set after the setup is built but before ActionList runs, so the version is the one
        // PopulateActions sees; it lasts until the end of the iteration.
        TOSVersionOverride windows(c.Windows);

        EXPECT_EQ(ActionList(setup->ProductInfo()), c.Actions);
    }
}
