// Setup.Core.ProductInfo.h — what the engine asks of the product it installs: its name and
// versions, where it installs by default, whether the installation at the destination can
// be updated, and which actions and wizard pages make up a run. The engine knows no
// product; one product unit derives from TSetupProductInfo and registers its class.
#pragma once

#include "Object.h"
#include "Setup.Core.Thread.h" // TSetupActionClass, TSetupActionClassProc

#include <cstdint>
#include <functional>
#include <string>

class TSetup;
class TSetupGate;
class TSetupCustomPage;
class TSetupResources;

// A wizard page class of the product, created by the wizard.
using TSetupPageClass = TOwned<TSetupCustomPage> (*)();
using TSetupPageClassProc = std::function<void(TSetupPageClass pageClass)>;

// Version ids are major * 1000 + minor * 10 + patch: 5020 is version 5.02.
class TSetupProductInfo : public TObject {
public:
    // setup is the setup object that owns this instance; the product reaches the run's
    // destination, flags, options and resources through it. It is only stored here, so the
    // setup object may create its resources after its product information.
    explicit TSetupProductInfo(TSetup *setup);

    // ProgramFilesFolder of the resources + GetName + "\".
    virtual std::wstring GetDefaultPath() const;
    // The resources' desktop folder + GetName + "\".
    virtual std::wstring GetDefaultPortablePath() const;
    // The script setting "HomePage".
    virtual std::wstring GetHomePage() const;
    // Whether the installation at the destination folder can be updated in place.
    virtual bool CanUpdate() const = 0;
    virtual bool IsInstalledPortable() const = 0;
    // The version id of the installation at the destination folder; 0 for none.
    virtual int32_t GetInstalledVersion() const = 0;
    // The script setting "ProductName"; raises EInstallerGeneralError
    // "TSetupProductInfo.GetName" when it is empty.
    virtual std::wstring GetName() const;
    virtual std::wstring GetPublisher() const; // script setting "Publisher"
    virtual std::wstring GetVersion() const;   // script setting "ProductVersion"
    // The script setting "ProductVersionId" as a decimal integer; 0 when it is not one.
    virtual int32_t GetVersionId() const;
    // GetVersion + ", " + the script setting "BuildDate".
    virtual std::wstring GetFullVersion() const;
    // Called by the setup object after its destination folder changed.
    virtual void DestPathChanged() = 0;
    // The Id that folder's own configuration gives the installation of the product there (as
    // the install wrote it beside its uninstall data); empty when the folder holds none. None
    // by default.
    virtual std::wstring InstallationIdIn(const std::wstring &folder) const;
    // Whether folder's own configuration shows the product installed there (a version or an
    // Id, as the install wrote it). False by default.
    virtual bool IsInstalledIn(const std::wstring &folder) const;
    // Adds to gate the places besides the destination and the temporary folder that the
    // product's actions change (TSetupGate::AddRoot); none by default.
    virtual void AddGateRoots(TSetupGate &gate) const;
    // The bytes the run's backup of what destPath holds writes onto destPath's drive, counted
    // as if nothing compressed: the files the archive will take. By default the files the
    // uninstall list of the installation there names, unless the run keeps no backup; a
    // product whose backup holds more (its users' settings, its configuration) counts that.
    virtual int64_t BackupSize(const std::wstring &destPath) const;
    // Calls proc with each action class of the setup object's current mode, in run order.
    virtual void PopulateActions(const TSetupActionClassProc &proc) = 0;
    // Calls proc with each product page class of the current mode, in wizard order.
    virtual void PopulatePages(const TSetupPageClassProc &proc) = 0;

    // GetInstalledVersion as "major.minor" with two minor digits: 4510 gives "4.51",
    // 4002 gives "4.00".
    std::wstring GetInstalledVersionText() const;
    // The script setting "ProductVersionNo".
    std::wstring GetVersionNo() const;

    TSetup *Setup() const { return FSetup; }

protected:
    // The setup object's resources; raises EInstallerGeneralError when there are none yet.
    TSetupResources *Resources() const;
    std::wstring GetSetting(const std::wstring &name) const;

private:
    TSetup *FSetup;
};

// A product information class: creates the product's information for a setup object.
using TSetupProductInfoClass = TOwned<TSetupProductInfo> (*)(TSetup *setup);

// The product class the setup object creates its product information from; nullptr until
// a product unit registers itself (the program refuses to run without one).
extern TSetupProductInfoClass SetupProductInfoClass;
