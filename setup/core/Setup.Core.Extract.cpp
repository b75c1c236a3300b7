/*
 * Runs the extract step and then leaves the uninstaller behind. DoExecute takes the components
 * that match the chosen language family and passes each one to ExtractFile in order, reporting
 * progress as it goes. It then hands the same list to SetupRegisterUninstaller, so the uninstall
 * list names exactly what was extracted. SetupRegisterUninstaller copies the running module,
 * builds an in-memory INI from the options plus a fresh uninstall list, and packs it into the data
 * file. Unless the install is portable, it also registers the product.
 */
#include "Setup.Core.Extract.h"

#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Destination.h"
#include "Setup.Core.ExtractHelper.h"
#include "Setup.Core.Files.h"
#include "Setup.Gate.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.Package.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.UninstallData.h"
#include "Setup.Core.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <cmath>
#include <iterator>

namespace {
const wchar_t kExtractStatusKey[] = L"A4";
const wchar_t kUninstallerStatusKey[] = L"A7";
// Only a reservation: a script with more entries still fits, since the vector grows.
constexpr size_t kReservedComponents = 512;
// The compression level passed to the package commit.
constexpr int32_t kDataFileLevel = 4;

// Serialises the INI to memory and stores it in a package under kSetupUninstallScript. The package
// is committed to a file created through the gate.
void WriteDataFile(TORBIniFile *ini, const std::wstring &fileName) {
    TOwned<TMemoryStream> text = New<TMemoryStream>();
    ini->SaveToStream(text.get());
    // Rewinds so the package reads the text from its start.
    text->SetPosition(0);
    TOwned<TSetupPackageBuilder> package = New<TSetupPackageBuilder>(kSetupPackageKey);
    package->Add(text.get(), kSetupUninstallScript);
    TOwned<TStream> file = SetupGate()->Create(fileName);
    package->Commit(file.get(), kDataFileLevel);
}
} // namespace

std::vector<TSetupScriptFile *> SetupComponentsToExtract() {
    const std::wstring family = SetupResources()->GetLanguageFamily();
    TSetupScriptGroup *components = SetupScript()->Components();
    std::vector<TSetupScriptFile *> result;
    result.reserve(kReservedComponents);
    for (int32_t i = 0; i < components->GetCount(); ++i) {
        TSetupScriptFile *entry = components->GetItem(i);
        // An entry with no language family belongs to every family.
        if (entry->LangFamily.empty() || obSameText(entry->LangFamily, family)) result.push_back(entry);
    }
    return result;
}

void TSetupActionExtract::DoExecute() {
    ReportStatus(GetCommonString(kExtractStatusKey));
    FComponents = SetupComponentsToExtract();
    const size_t count = FComponents.size();
    for (size_t i = 0; i < count; ++i) {
        // With 8 components, the first step gives 12.5, which rounds to 12. An empty list never
        // enters the loop, so the division by zero cannot happen.
        SetProgress(static_cast<int32_t>(std::nearbyint(double(i + 1) * 100.0 / double(count))));
        ExtractFile(FComponents[i]);
    }
    ReportStatus(GetCommonString(kUninstallerStatusKey));
    SetupRegisterUninstaller(Setup()->DestPath(), FComponents);
}

void SetupRegisterUninstaller(const std::wstring &destPath, const std::vector<TSetupScriptFile *> &components) {
    const std::wstring uninstallExe = destPath + kSetupUninstallerName;
    const std::wstring dataFile = destPath + kSetupUninstallDataName;
    // The uninstaller copy comes first, so a failed copy raises before any data file is written.
    CopyFileOrFail(obGetModuleFileName(), uninstallExe);

    TOwned<TORBIniFile> ini = TORBIniFile::CreateInMemory();
    ini->Assign(SetupOptions());
    // Clears any uninstall section carried over in the options, so the list written next is the
    // only one.
    ini->DeleteSection(kUninstallSection);
    std::vector<std::wstring> paths;
    // The two extra slots are for the data file and the uninstaller. Kept-aside copies simply grow
    // the vector.
    paths.reserve(components.size() + 2);
    for (TSetupScriptFile *entry : components) paths.push_back(SetupResources()->ExpandPath(entry->Name));
    // The copies of files in use this install made: the uninstaller removes them, and no other ".bak".
    for (const std::wstring &keptAside : Setup()->ExtractHelper()->KeptAside()) paths.push_back(keptAside);
    paths.push_back(dataFile);
    paths.push_back(uninstallExe);
    // A portable installation may be moved with its folder: its data and its configuration
    // give the same Id, with which the data still knows the folder.
    const bool portable = Setup()->GetFlag(sfPortable);
    // A non-portable install writes an empty Id.
    SetupWriteUninstallList(ini.get(), destPath, paths, portable ? SetupInstallationId(SetupOptions()) : L"");
    WriteDataFile(ini.get(), dataFile);

    // A portable install is never added to the system's product registry.
    if (portable) return;
    TSetupProductInfo *product = SetupProductInfo();
    TSetupAppRepo::Register(product->GetName(), uninstallExe, product->GetVersionNo(), product->GetPublisher(),
                            product->GetHomePage());
}
