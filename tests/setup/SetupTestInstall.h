// Installs for the tests: a setup object over packages built in memory (an install script
// with the test's components and shortcuts, an English language file with the texts the
// install and uninstall steps read, the product's files), installing into a folder of the
// test's choice; and the uninstaller's setup object over the "Uninstall.dat" an install
// left behind.
#pragma once

#include "SetupTestEngine.h"
#include "SetupTestPackages.h"
#include "TestSupport.h"

#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"
#include "Setup.Product.QIRO.h"
#include "Exceptions.h"

#include <map>
#include <string>
#include <vector>

// An install script with the test settings under the given product name and the elements
// given for inside <product>.
inline std::string InstallScript(const std::string &productChildren, const std::string &productName = "QIRO") {
    std::string script = TestScript(productChildren);
    const std::string setting = "value=\"QIRO\"";
    script.replace(script.find(setting), setting.size(), "value=\"" + productName + "\"");
    return script;
}

// One <File> entry of a group.
inline std::string ScriptFile(const std::wstring &name, const std::wstring &source = L"",
                              const std::string &family = "") {
    std::string line = "<File name=\"" + WideToUtf8(name) + "\"";
    if (!family.empty()) line += " lang-family=\"" + family + "\"";
    return line + ">" + WideToUtf8(source) + "</File>\n";
}

// A group element around entries; nothing for no entries.
inline std::string ScriptGroup(const std::string &group, const std::string &entries) {
    return entries.empty() ? "" : "<" + group + ">\n" + entries + "</" + group + ">\n";
}

// The language of the install tests: the engine's [Common] texts, the status texts and
// the integration page's texts.
inline std::wstring InstallLanguage() {
    std::map<std::wstring, std::wstring> common = TestCommonTexts();
    common[L"A2"] = L"Creating shortcuts";
    common[L"A4"] = L"Copying files";
    common[L"A6"] = L"Writing the configuration";
    common[L"A7"] = L"Writing the uninstaller";
    common[L"A9"] = L"Removing $NAME";
    return TestLanguage(common) +
           L"[PageIntegration]\r\nLB1=Shortcuts\r\nLB2=Windows integration\r\nCB1=On the desktop\r\n"
           L"CB2=In the start menu\r\nCB3=Associate with files\r\nCB4=Integrate with Windows\r\n"
           L"CB5=Context menu\r\n";
}

// A setup object over the script and product files, with the English language loaded.
inline TOwned<TSetup> CreateInstallSetup(const std::wstring &commandLine, const std::string &script,
                                         const std::vector<TPackageFile> &productFiles) {
    auto setupPackage = StreamOf(BuildTestPackage({
        {L"Install.xml", TextBytes(script)},
        {L"English.lng", Utf16Bytes(InstallLanguage())},
    }));
    std::vector<TPackageFile> files = productFiles;
    if (files.empty()) files.push_back({L"Empty.txt", TextBytes("")});
    auto productPackage = StreamOf(BuildTestPackage(files));
    TOwned<TSetup> setup = New<TSetup>(commandLine, setupPackage.get(), productPackage.get());
    setup->Resources()->LoadLanguage(L"English.lng");
    return setup;
}

// The unattended install into folder (a path with a trailing backslash) with more switches.
inline std::wstring AutoInstallInto(const std::wstring &folder, const std::wstring &switches = L"") {
    return L"/AUTO=\"" + obExcludeTrailingPathDelimiter(folder) + L"\" " + switches;
}

// The uninstaller of an installation in folder: its product package is the data file
// dataFile (by default the one the install wrote there), and its destination is folder.
inline TOwned<TSetup> CreateUninstallSetup(const std::wstring &commandLine, const std::string &script,
                                           const std::wstring &folder, const std::vector<uint8_t> &dataFile = {}) {
    auto setupPackage = StreamOf(BuildTestPackage({
        {L"Install.xml", TextBytes(script)},
        {L"English.lng", Utf16Bytes(InstallLanguage())},
    }));
    auto productPackage = StreamOf(dataFile.empty() ? test_files::ReadBytes(folder + L"Uninstall.dat") : dataFile);
    TOwned<TSetup> setup = New<TSetup>(commandLine, setupPackage.get(), productPackage.get());
    setup->Resources()->LoadLanguage(L"English.lng");
    setup->SetDestPath(folder);
    return setup;
}

// Runs the actions one after the other on this thread, as the worker thread would.
inline void RunActions(std::initializer_list<TSetupActionClass> actions) {
    for (TSetupActionClass actionClass : actions) actionClass()->Execute();
}

// The real product registered as the setup's product class for the scope's lifetime.
class TQIROProductScope {
public:
    TQIROProductScope() : FPreviousClass(SetupProductInfoClass) { SetupProductInfoClass = &TProductInfoQIRO::Create; }
    ~TQIROProductScope() { SetupProductInfoClass = FPreviousClass; }
    TQIROProductScope(const TQIROProductScope &) = delete;
    TQIROProductScope &operator=(const TQIROProductScope &) = delete;

private:
    TSetupProductInfoClass FPreviousClass;
};

// Copies a program of the demo product built beside the test program ("Zentrix.exe",
// "qiro_menu32.dll") to target; false when it is not there. The copies record their calls
// in a log beside themselves.
inline bool CopyDemoHelper(const std::wstring &name, const std::wstring &target) {
    obForceFileDirectories(target);
    return CopyFileW((obGetModulePath() + name).c_str(), target.c_str(), FALSE) != FALSE;
}

// The lines of a stand-in's log; empty when there is none.
inline std::vector<std::string> DemoLogLines(const std::wstring &log) {
    std::vector<std::string> lines;
    std::string text = test_files::ReadText(log), line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}
