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

// What it writes goes through the gate: a failed or stopped run is undone from its journal.
class TSetupActionExtract : public TSetupAction {
protected:
    // Writes the components in script order, reporting (i + 1) * 100 / n (halves to even)
    // after each; then registers the uninstaller. Raises what ExtractFile and
    // SetupRegisterUninstaller raise: whether an update is undone whole is the run's to say,
    // once it has undone it.
    void DoExecute() override;

private:
    std::vector<TSetupScriptFile *> FComponents;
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
