// A setup object for tests: a product whose installations, action list and default folder the
// test decides, packages built in memory (an install script with finish actions, an English
// language file) and a listener that records every notification it gets.
#pragma once

#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "SetupTestPackages.h"

#include "ORB.Utils.Strings.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// What the test product reports, set by the test before the setup object is made.
struct TTestProductState {
    std::map<std::wstring, int32_t> Versions; // installed version by destination folder (as DestPath holds it)
    std::set<std::wstring> Portable;          // destination folders holding a portable installation
    std::vector<TSetupActionClass> Actions;   // the action list of every run
    bool FailToPopulate = false;              // PopulateActions raises "No actions"
    std::wstring DefaultPath;                 // empty: the base default (program files + name)
    int32_t DestPathChanges = 0;
};

inline TTestProductState gTestProduct;

class TTestProductInfo : public TSetupProductInfo {
public:
    using TSetupProductInfo::TSetupProductInfo;
    static TOwned<TSetupProductInfo> Create(TSetup *setup) { return New<TTestProductInfo>(setup); }

    std::wstring GetDefaultPath() const override {
        return gTestProduct.DefaultPath.empty() ? TSetupProductInfo::GetDefaultPath() : gTestProduct.DefaultPath;
    }
    bool CanUpdate() const override { return GetInstalledVersion() >= 3500 && GetInstalledVersion() < 5500; }
    bool IsInstalledPortable() const override { return gTestProduct.Portable.count(Setup()->DestPath()) > 0; }
    int32_t GetInstalledVersion() const override {
        auto found = gTestProduct.Versions.find(Setup()->DestPath());
        return found == gTestProduct.Versions.end() ? 0 : found->second;
    }
    void DestPathChanged() override { ++gTestProduct.DestPathChanges; }
    void PopulateActions(const TSetupActionClassProc &proc) override {
        if (gTestProduct.FailToPopulate) throw EInstallerGeneralError(L"No actions");
        for (TSetupActionClass actionClass : gTestProduct.Actions) proc(actionClass);
    }
    void PopulatePages(const TSetupPageClassProc &) override {}
};

constexpr wchar_t kTestTerminatedText[] = L"Installation was cancelled by the user.";
constexpr wchar_t kTestFinishAction1[] = L"$DEST\\QIRO One.exe";
constexpr wchar_t kTestFinishAction2[] = L"$DEST\\Readme.txt";

// The language texts the engine reads, by key of [Common]; QM2, E1 and E3 are formats.
inline std::map<std::wstring, std::wstring> TestCommonTexts() {
    return {{L"E4", kTestTerminatedText},
            {L"E1", L"Installation aborted at %s"},
            {L"E3", L"Cannot create the folder %s"},
            {L"QM2", L"The file %s is in use."}};
}

inline std::wstring TestLanguage(const std::map<std::wstring, std::wstring> &common) {
    std::wstring text = L"[File]\r\nName=English\r\nFamily=EN\r\n[Common]\r\n";
    for (const auto &[key, value] : common) text += key + L"=" + value + L"\r\n";
    return text + L"[Summary]\r\nHeading=$NAME files\r\nItem=Version $VERSION\r\n";
}

// Makes setup objects over test packages with the test product registered; restores the
// registered product class afterwards.
class TSetupTestEngine {
public:
    TSetupTestEngine() : FPreviousClass(SetupProductInfoClass) {
        SetupProductInfoClass = &TTestProductInfo::Create;
        gTestProduct = TTestProductState();
    }
    ~TSetupTestEngine() { SetupProductInfoClass = FPreviousClass; }
    TSetupTestEngine(const TSetupTestEngine &) = delete;
    TSetupTestEngine &operator=(const TSetupTestEngine &) = delete;

    // The packages of the next Create: the product package holds "Uninstall.ini" for the
    // uninstaller; productFiles are added to it.
    bool Uninstaller = false;
    std::map<std::wstring, std::wstring> CommonTexts = TestCommonTexts();
    std::vector<TPackageFile> ProductFiles;
    std::string ScriptProduct; // more elements inside <product> (a Components group, say)

    TOwned<TSetup> Create(const std::wstring &commandLine) {
        const std::string actions =
            "<Actions><File name=\"$DEST\\QIRO One.exe\"/><File name=\"$DEST\\Readme.txt\"/></Actions>" + ScriptProduct;
        auto setupPackage = StreamOf(BuildTestPackage({
            {L"Install.xml", TextBytes(TestScript(actions))},
            {L"English.lng", Utf16Bytes(TestLanguage(CommonTexts))},
        }));
        std::vector<TPackageFile> productFiles = ProductFiles;
        productFiles.push_back({L"QIRO.exe", TextBytes("program")});
        if (Uninstaller) productFiles.push_back({L"Uninstall.ini", TextBytes("[Files]\r\n")});
        auto productPackage = StreamOf(BuildTestPackage(productFiles));
        TOwned<TSetup> setup = New<TSetup>(commandLine, setupPackage.get(), productPackage.get());
        setup->Resources()->LoadLanguage(L"English.lng");
        return setup;
    }

private:
    TSetupProductInfoClass FPreviousClass;
};

// One notification as a listener saw it; the text of a status notification is copied.
struct TNotifyEntry {
    std::wstring Listener;
    int32_t Code;
    intptr_t Param;
    std::wstring Text;
    bool operator==(const TNotifyEntry &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const TNotifyEntry &e) {
    std::string text(e.Text.begin(), e.Text.end());
    return out << "{" << std::string(e.Listener.begin(), e.Listener.end()) << " " << e.Code << " 0x" << std::hex
               << e.Param << std::dec << " \"" << text << "\"}";
}

class TRecordingListener : public IInstallerNotify {
public:
    TRecordingListener(std::wstring name, std::vector<TNotifyEntry> &log) : FName(std::move(name)), FLog(log) {}
    void Notify(int32_t code, intptr_t param) override {
        const bool isText = code == snStatusText;
        FLog.push_back({FName, code, isText ? 0 : param, isText ? reinterpret_cast<const wchar_t *>(param) : L""});
        if (OnNotify) OnNotify(code, param);
    }
    std::function<void(int32_t code, intptr_t param)> OnNotify; // runs after the entry is logged

private:
    std::wstring FName;
    std::vector<TNotifyEntry> &FLog;
};

// The progress parameter: the current action's percentage and the overall one.
constexpr intptr_t ProgressParam(int32_t action, int32_t overall) { return action | (overall << 16); }
