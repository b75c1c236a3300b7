// Setup.Product.QIRO.Actions.Install.h — the product's steps after its files are written:
// its configuration file "QIRO.ini", file associations and shell integration through the
// product's own helper "Zentrix.exe", the install script's shortcuts, and telling the
// shell that associations changed.
#pragma once

#include "Setup.Product.QIRO.Actions.h"

#include "ORB.Classes.StringList.h"
#include "Setup.Core.Thread.h"

#include <string>

class TSetupScriptFile;

// Writes DestPath + "QIRO.ini": an existing file keeps its other sections; [Integration]
// becomes the options' [Integration]; [System] is rewritten with the run's new installation
// ID (SetupInstallationId: a GUID in braces, the one a portable installation's uninstall data
// records), DefaultLang (the chosen language file), UserMode (0 for a portable install, else
// 1) and Version (the new version id), and nothing else: the mark of a removal that had begun
// goes. Raises EInstallerInstallError when the file cannot be written (QIROChangeConfig).
class TSetupActionConfig : public TSetupAction {
protected:
    void DoExecute() override;
};

// Runs DestPath + "Zentrix.exe" with the integration switches the options ask for, shown,
// and waits for it, once the run's journal holds the keys it writes
// (Setup.Product.QIRO.Registrations.h); nothing when the helper is missing or no switch is
// wanted.
class TSetupActionIntegrate : public TSetupAction {
public:
    // Section PageIntegration/LB2 with the chosen integrations.
    void BuildSummary(TSetupSummaryBuilder *builder) override;
    // The helper's switches for the current options, each with a leading blank; empty when
    // none is wanted.
    static std::wstring BuildParams();

protected:
    void DoExecute() override;
};

// Creates the install script's shortcuts for the chosen places ("$DESKTOP", "$STARTMENU");
// from Windows 8 on only those that point at an executable. A shortcut that already points
// at its target is left alone; one that cannot be created is skipped.
class TSetupActionShortcuts : public TSetupAction {
public:
    TSetupActionShortcuts();

    // Section PageIntegration/LB1 with the chosen places.
    void BuildSummary(TSetupSummaryBuilder *builder) override;

    // The folder variables for which shortcuts are wanted; filled when the action runs.
    TORBStringList *AllowedFolders() const { return FAllowedFolders.get(); }

protected:
    void DoExecute() override;

private:
    void CreateShortcut(TSetupScriptFile *entry);

    TOwned<TORBStringList> FAllowedFolders;
};

// Tells the shell that file associations changed and gives it a second to catch up.
class TSetupActionUpdateShellCache : public TSetupAction {
protected:
    void DoExecute() override;
};

// The options' integration choices with the defaults the actions use: shortcuts default to
// "not portable", the three integrations to true.
bool SetupWantsShortcutDesktop();
bool SetupWantsShortcutStartMenu();
bool SetupWantsAssociations();
bool SetupWantsWindowsIntegration();
bool SetupWantsContextMenu();
