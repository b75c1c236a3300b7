// Setup.Product.QIRO.Pages.h — the product's own wizard pages: where and how to install
// (folder, update, backup, portable mode), the extras offered to Russian users, the shortcuts
// and Windows integration of a fresh install, and what else an uninstall removes. Every page
// writes the user's choices straight into the setup object's flags, destination folder and
// options, which the actions read later. Main thread only.
//
// The order of the wizard's pages, these and the wizard's own (welcome, licence, summary), is
// PopulateQIROPages at the end of this header; the wizard adds its running and finish pages.
#pragma once

#include "Setup.Core.ProductInfo.h"
#include "Setup.UI.Pages.h"

#include "ORB.Classes.Collections.h"

#include <array>
#include <functional>
#include <string>
#include <windows.h>

class TORBEdit;
class TORBFormattedLabel;
class TORBImage;
class TORBStringList;
class TORBValidationLabel;

// ---- The folder browser -------------------------------------------------------------------

// The folder browser the Browse button opens: starts at path, and on OK puts the chosen
// folder into path and returns true. The program sets it at start-up; while none is set the
// Browse button is disabled.
using TSetupFolderBrowserFunc = std::function<bool(std::wstring &path, HWND owner, const std::wstring &caption)>;
// Returns the previous one.
TSetupFolderBrowserFunc SetSetupFolderBrowser(TSetupFolderBrowserFunc func);
const TSetupFolderBrowserFunc &SetupFolderBrowser();

// ---- Pages --------------------------------------------------------------------------------

// The destination folder, the update of an installation found there (and its backup), and
// the choice between a normal and a portable installation, with warnings below.
class TSetupPageSetup : public TSetupPage {
public:
    TORBEdit *PathEdit() const { return FPathEdit; }
    TORBCheckBox *BackupBox() const { return FBackupBox; }
    TORBCheckBox *UpdateBox() const { return FUpdateBox; }
    TORBRadioBox *NormalRadio() const { return FNormalRadio; }
    TORBRadioBox *PortableRadio() const { return FPortableRadio; }
    int32_t WarningCount() const { return FWarnings.Count(); }
    TORBValidationLabel *Warnings(int32_t index) const { return FWarnings.Items(index); }

    bool CanGoNext() override;
    // Raises the engine's refusal of the destination (a folder of Windows, of the users or of
    // the installer, a name that cannot be a folder): the user stays on the page and sees why.
    void CheckNext() override;
    void Prepare() override { UpdateControls(); }

    // Changed; unless the user is typing, the edit shows DestPath; then the boxes, the mode
    // radios and the warnings.
    void UpdateControls();
    // A path that differs from DestPath (case-sensitively) becomes the destination.
    void SetPath(const std::wstring &path);
    // The Browse button: the folder browser on DestPath; a chosen folder that is not named
    // after the product gets the product's name as a sub-folder.
    void Browse();

protected:
    ~TSetupPageSetup() override;
    void CreateControls() override;
    // Aligned controls (the warnings) keep 40 pixels left and right and 20 at top and bottom.
    void AdjustClientRect(RECT &rect) override;

private:
    void UpdateBoxes();
    void UpdateModeRadios();
    void UpdateWarnings();
    void AddWarning(const std::wstring &key);
    void PathEditChange(TObject *sender);
    void BoxClick(TObject *sender);
    void ModeRadioClick(TObject *sender);

    TORBEdit *FPathEdit = nullptr;
    bool FUpdating = false;
    TORBCheckBox *FBackupBox = nullptr;
    TORBCheckBox *FUpdateBox = nullptr;
    TORBRadioBox *FNormalRadio = nullptr;
    TORBRadioBox *FPortableRadio = nullptr;
    TORBObjectList<TORBValidationLabel> FWarnings{true};
};

// The extras: the viewer, the extensions and the extra shortcuts, with links to their site.
// Its texts' values and its picture come from "addons.ini" of the packages.
class TSetupPageAddons : public TSetupPage {
public:
    TSetupPageAddons();

    TORBStringList *Strings() const { return FStrings.get(); }
    TORBImage *Image() const { return FImage.get(); }
    TORBFormattedLabel *Label1() const { return FLabel1; }
    TORBFormattedLabel *Label2() const { return FLabel2; }
    TORBCheckBox *ExtensionsBox() const { return FExtensionsBox; }
    TORBCheckBox *ShortcutsBox() const { return FShortcutsBox; }
    TORBCheckBox *ViewerBox() const { return FViewerBox; }

    void Localize() override;
    // The boxes from [Common] (all on by default), which are then stored at once.
    void Prepare() override;
    // [Common] AddonsViewer, AddonsExtensions, AddonsShortcuts := the boxes.
    void SaveAddons();

protected:
    ~TSetupPageAddons() override;
    void CreateControls() override;
    // The gradient, then the picture in the top right corner.
    void Paint() override;

private:
    TOwned<TORBStringList> FStrings;
    TOwned<TORBImage> FImage;
    TORBFormattedLabel *FLabel1 = nullptr;
    TORBFormattedLabel *FLabel2 = nullptr;
    TORBCheckBox *FExtensionsBox = nullptr;
    TORBCheckBox *FShortcutsBox = nullptr;
    TORBCheckBox *FViewerBox = nullptr;
};

// Shortcuts and Windows integration; never for a portable installation or an update.
class TSetupPageIntegration : public TSetupPage {
public:
    TORBCheckBox *DesktopBox() const { return FDesktopBox; }
    TORBCheckBox *StartMenuBox() const { return FStartMenuBox; }
    TORBCheckBox *AssociateBox() const { return FAssociateBox; }
    TORBCheckBox *IntegrateBox() const { return FIntegrateBox; }
    TORBCheckBox *ContextMenuBox() const { return FContextMenuBox; }

    bool IsNeeded() override;
    // The boxes from [Integration] (on by default unless portable); nothing is written.
    void Prepare() override;

protected:
    ~TSetupPageIntegration() override = default;
    void CreateControls() override;

private:
    // In the order of the integration keys: desktop, start menu, files, Windows, context menu.
    std::array<TORBCheckBox *, 5> Boxes() const;
    // Any box clicked: all five are written.
    void SaveIntegration();

    TORBCheckBox *FDesktopBox = nullptr;
    TORBCheckBox *FStartMenuBox = nullptr;
    TORBCheckBox *FAssociateBox = nullptr;
    TORBCheckBox *FIntegrateBox = nullptr;
    TORBCheckBox *FContextMenuBox = nullptr;
};

// What an uninstall removes besides the program: the backups and the user's content.
class TSetupPageUninstallParams : public TSetupPage {
public:
    TORBCheckBox *BackupsBox() const { return FBackupsBox; }
    TORBCheckBox *ContentBox() const { return FContentBox; }

    // The boxes from [Common] (off by default); nothing is written.
    void Prepare() override;

protected:
    ~TSetupPageUninstallParams() override = default;
    void CreateControls() override;

private:
    // Either box clicked: both are written.
    void SaveParams();

    TORBCheckBox *FBackupsBox = nullptr;
    TORBCheckBox *FContentBox = nullptr;
};

// ---- The page order -----------------------------------------------------------------------

// The wizard's pages before the running page, in the order shown, each handed to proc: for an
// install the welcome, licence, setup, add-ons (when offered), integration and summary pages;
// for an uninstall the uninstall options. The product's PopulatePages.
void PopulateQIROPages(const TSetupPageClassProc &proc);
