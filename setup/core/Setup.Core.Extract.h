// Setup.Core.Extract.h — the install step that writes the product's files: every component
// of the install script for the chosen language, copied out of the packages by the setup
// object's extract helper, followed by the uninstaller that can remove them again (the
// program itself as "Uninstall.exe", the list of what was installed in "Uninstall.dat",
// and, unless the installation is portable, the product's uninstall entry).
#pragma once

#include "Setup.Core.Thread.h"

#include <string>
#include <vector>

class TSetupScriptFile;

class TSetupActionExtract : public TSetupAction {
public:
    // A fresh install removes what it wrote (SetupRemoveExtracted); an update keeps it.
    void Rollback() override;

protected:
    // Writes the components in script order, reporting (i + 1) * 100 / n (halves to even)
    // after each; then registers the uninstaller. Raises what ExtractFile and
    // SetupRegisterUninstaller raise; an update raises EInstallerUpdateError with the cause
    // and the advice to run Setup again, which completes it.
    void DoExecute() override;

private:
    std::vector<TSetupScriptFile *> FComponents;
    size_t FStarted = 0; // the components whose targets may have been written, a failing one's in part
};

// The script's Components entries that belong to the chosen language's family (or to every
// family), in script order.
std::vector<TSetupScriptFile *> SetupComponentsToExtract();

// Leaves the uninstaller in destPath (a folder with a trailing backslash): copies the running
// executable to "Uninstall.exe" (raising EOSError with both names when that fails), writes
// "Uninstall.dat", an IPK5 package (LZMA level 4) holding "Uninstall.ini": the setup
// object's options without any [Uninstall] section, then [Uninstall] Count and 0..Count-1:
// the expanded target of every component, the ".bak" copies the extract helper made of files
// in use, the data file and the uninstaller, each relative
// to destPath when it lies inside it. Unless the install is portable, registers the product
// with TSetupAppRepo::Register.
void SetupRegisterUninstaller(const std::wstring &destPath, const std::vector<TSetupScriptFile *> &components);

// Undoes a fresh install that failed in destPath: deletes the components' targets (a file
// kept aside as ".bak" because it was in use takes its name again) and the uninstaller's files, removes the uninstall
// entry that points at destPath, then the folders the install created (createdFolders, in the order made: destPath's
// missing parents included), deepest first, each only when empty and never a protected one. Never raises.
void SetupRemoveExtracted(const std::wstring &destPath, const std::vector<TSetupScriptFile *> &components,
                          const std::vector<std::wstring> &createdFolders);
