/*
 * Tests how the QIRO product class finds an existing installation, reads its configuration,
 * expands script variables, decides on add-ons and gives the gate its roots. Uninstall entries are
 * read from a per-process sandbox key: TUninstallSandbox redirects the lookup there with
 * SetupAppRepoSetKey and restores the earlier key when it is destroyed, so sandboxes nest. The
 * TQIROSetup fixture saves the global SetupProductInfoClass, registers QIRO in its place, and
 * restores the saved class after dropping its setup object. Each Open builds a fresh TSetup from
 * in-memory packages and replaces the one before.
 */
#include "Setup.Product.QIRO.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "SetupTestPackages.h"
#include "SetupTestProfiles.h"
#include "Setup.Gate.h"
#include "Setup.Product.QIRO.Shortcuts.h"
#include "ORB.Utils.Shell.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <shlobj.h>
#include <vector>

using test_files::TTempFolder;

namespace {
// Uninstall entries in a sandbox key that FindInstallation is pointed at for the test.
class TUninstallSandbox {
public:
    // The key name carries the process id, so parallel test processes never share entries. Remove
    // runs first to clear what an earlier process with the same id left. The call is given a copy
    // in path because it leaves the earlier key path there; that path and the returned root are
    // what the destructor puts back.
    explicit TUninstallSandbox(HKEY root = HKEY_CURRENT_USER, REGSAM view = 0) : FRoot(root), FView(view) {
        FKeyPath = L"Software\\QIRO.Tests\\Uninstall." + std::to_wstring(GetCurrentProcessId()) + L"\\";
        Remove();
        std::wstring path = FKeyPath;
        FPreviousRoot = SetupAppRepoSetKey(FRoot, path);
        FPreviousPath = path;
    }
    // The earlier key is restored before this sandbox's key is deleted, so the lookup never points
    // at a key that is gone.
    ~TUninstallSandbox() {
        SetupAppRepoSetKey(FPreviousRoot, FPreviousPath);
        Remove();
    }

    // Creates the entry with string values (in the view the sandbox writes to).
    void AddEntry(const std::wstring &name, const std::map<std::wstring, std::wstring> &values) {
        // An ASSERT here only leaves AddEntry, not the calling test. FView is added to the access
        // mask, so the entry lands in the view the sandbox was built for (0: the default one).
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(FRoot, (FKeyPath + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | FView, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The byte count includes the terminating null: a 4-character path gives (4 + 1) * 2 = 10
        // bytes.
        for (const auto &[valueName, value] : values)
            RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

private:
    // Both registry views are cleared because a sandbox may have written to either of them. A view
    // whose parent key cannot be opened is skipped.
    void Remove() {
        for (REGSAM view : {REGSAM(KEY_WOW64_32KEY), REGSAM(KEY_WOW64_64KEY)}) {
            HKEY parent = nullptr;
            if (RegOpenKeyExW(FRoot, L"Software\\QIRO.Tests", 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
                continue;
            // The sandbox's own key relative to the shared parent, without its trailing delimiter:
            // "Uninstall.1234\\" becomes "Uninstall.1234".
            const std::wstring sub = FKeyPath.substr(wcslen(L"Software\\QIRO.Tests\\"));
            RegDeleteTreeW(parent, sub.substr(0, sub.size() - 1).c_str());
            RegCloseKey(parent);
            RegDeleteKeyExW(FRoot, L"Software\\QIRO.Tests", view, 0); // only when no other run uses it
        }
    }

    HKEY FRoot;
    // Registry view flag for the entries AddEntry writes; 0 uses the default view.
    REGSAM FView;
    std::wstring FKeyPath;
    // Root and key path that were in use before the constructor redirected the lookup; the
    // destructor reinstates them.
    HKEY FPreviousRoot = nullptr;
    std::wstring FPreviousPath;
};

// Strips the trailing delimiter, so the cases can check that a path stored without one still comes
// back with one.
std::wstring NoDelimiter(const std::wstring &folder) { return obExcludeTrailingPathDelimiter(folder); }
} // namespace

// ---- FindInstallation ------------------------------------------------------------------

TEST(ProductInfoQIROFindInstallation, ReadsTheUninstallEntriesInOrder) {
    TTempFolder a, b, c;
    // A subfolder that is never created, so any entry pointing into it names a folder that does
    // not exist.
    const std::wstring missing = a.Path() + L"gone\\";
    using TEntries = std::map<std::wstring, std::map<std::wstring, std::wstring>>;
    struct Case {
        const char *Title;
        TEntries Entries;
        std::wstring Found; // empty: none
    };
    // The order tried is InstallPath, then the uninstaller's folder, then the icon's folder, and
    // QIRO before QIRO3. An entry whose folder is missing is passed over, and "QIRO Player" is
    // never taken for QIRO.
    const Case cases[] = {
        {"install path", {{L"QIRO", {{L"InstallPath", NoDelimiter(a.Path())}}}}, a.Path()},
        {"install path with delimiter", {{L"QIRO", {{L"InstallPath", a.Path()}}}}, a.Path()},
        {"uninstaller's folder",
         {{L"QIRO", {{L"InstallPath", missing}, {L"UninstallString", b / L"Uninstall.exe"}}}},
         b.Path()},
        {"icon's folder",
         {{L"QIRO", {{L"UninstallString", missing + L"Uninstall.exe"}, {L"DisplayIcon", c / L"QIRO.exe"}}}},
         c.Path()},
        {"old entry",
         {{L"QIRO", {{L"InstallPath", missing}}}, {L"QIRO3", {{L"InstallPath", NoDelimiter(b.Path())}}}},
         b.Path()},
        {"new entry first",
         {{L"QIRO", {{L"InstallPath", c.Path()}}}, {L"QIRO3", {{L"InstallPath", b.Path()}}}},
         c.Path()},
        {"nothing valid", {{L"QIRO", {{L"InstallPath", missing}, {L"DisplayIcon", missing + L"x.exe"}}}}, L""},
        {"other product", {{L"QIRO Player", {{L"InstallPath", a.Path()}}}}, L""},
        {"no entries", {}, L""},
    };
    // Each case gets its own sandbox, destroyed at the end of the iteration, so one case's entries
    // never reach the next.
    for (const auto &c : cases) {
        TUninstallSandbox sandbox;
        for (const auto &[name, values] : c.Entries) sandbox.AddEntry(name, values);
        // Seeded with text that no case expects, so a found path must really be written; when
        // nothing is found the value is left unchecked.
        std::wstring path = L"stale";
        EXPECT_EQ(TProductInfoQIRO::FindInstallation(path), !c.Found.empty()) << c.Title;
        if (!c.Found.empty()) { EXPECT_EQ(path, c.Found) << c.Title; }
    }
}

TEST(ProductInfoQIROFindInstallation, ReadsThe64BitViewWhenThe32BitViewHasNoEntry) {
    TTempFolder folder;
    // The entry exists only in the 64-bit view of HKEY_LOCAL_MACHINE, so a successful lookup
    // proves that view is read.
    TUninstallSandbox sandbox(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY);
    sandbox.AddEntry(L"QIRO", {{L"InstallPath", folder.Path()}});
    std::wstring path;
    ASSERT_TRUE(TProductInfoQIRO::FindInstallation(path));
    EXPECT_EQ(path, folder.Path());
}

TEST(ProductInfoQIROFindInstallation, FallsBackToTheFolderOfARunningPlayer) {
    TUninstallSandbox sandbox;
    std::wstring path;
    // With an empty sandbox nothing is found first, so the later success can only come from the
    // window.
    ASSERT_FALSE(TProductInfoQIRO::FindInstallation(path));

    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    // A top-level window with this class name stands in for a running player owned by this test
    // process; the folder expected back is the test executable's own.
    cls.lpszClassName = L"TQIROMainForm";
    ASSERT_NE(RegisterClassW(&cls), 0);
    HWND window = CreateWindowExW(0, cls.lpszClassName, L"QIRO", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  cls.hInstance, nullptr);
    // The class is unregistered before the assertion can end the test, so a failed window leaves
    // no class behind.
    if (!window) UnregisterClassW(cls.lpszClassName, cls.hInstance);
    ASSERT_NE(window, nullptr) << "the tests run on a display: top-level windows must work";
    const bool found = TProductInfoQIRO::FindInstallation(path);
    // The window and class go away before found is checked, so a failure cannot leave them
    // registered for later tests.
    DestroyWindow(window);
    UnregisterClassW(cls.lpszClassName, cls.hInstance);

    ASSERT_TRUE(found);
    EXPECT_TRUE(obSameText(path, obGetModulePath())) << WideToUtf8(path);
}

// ---- The installation's configuration --------------------------------------------------

TEST(ProductInfoQIRO, UpdatesOnlyVersionsFrom350Below550) {
    struct Case {
        const wchar_t *Version; // nullptr: no value
        bool CanUpdate;
        const wchar_t *Text;
    };
    // Updates need 3500 <= version < 5500. The text is the number divided by 100, truncated to two
    // places: 4002 gives "4.00" and 12345 gives "12.34". A missing or non-numeric value counts as
    // 0.
    const Case cases[] = {
        {L"3499", false, L"3.49"},   {L"3500", true, L"3.50"},  {L"4002", true, L"4.00"},
        {L"4510", true, L"4.51"},    {L"5499", true, L"5.49"},  {L"5500", false, L"5.50"},
        {L"12345", false, L"12.34"}, {nullptr, false, L"0.00"}, {L"x", false, L"0.00"},
    };
    for (const auto &c : cases) {
        // The info object is built without a setup object, and its configuration is written to
        // directly.
        auto info = New<TProductInfoQIRO>(nullptr);
        if (c.Version) info->Config()->WriteString(L"System", L"Version", c.Version);
        EXPECT_EQ(info->CanUpdate(), c.CanUpdate) << (c.Version ? WideToUtf8(c.Version) : "none");
        EXPECT_EQ(info->GetInstalledVersionText(), c.Text);
    }
}

TEST(ProductInfoQIRO, PortableIsAUserModeOfZero) {
    struct Case {
        const wchar_t *UserMode;
        bool Portable;
    };
    // Only the exact text "0" marks a portable installation; a missing or empty value does not.
    const Case cases[] = {{L"0", true}, {L"1", false}, {nullptr, false}, {L"", false}};
    for (const auto &c : cases) {
        auto info = New<TProductInfoQIRO>(nullptr);
        if (c.UserMode) info->Config()->WriteString(L"System", L"UserMode", c.UserMode);
        EXPECT_EQ(info->IsInstalledPortable(), c.Portable) << (c.UserMode ? WideToUtf8(c.UserMode) : "none");
    }
}

TEST(ProductInfoQIRO, RegistersItselfAsTheProductClass) {
    // The global is cleared first, so a non-null value afterwards can only come from
    // InitializeSetupProductQIRO; the saved class is put back at the end.
    const TSetupProductInfoClass previous = SetupProductInfoClass;
    SetupProductInfoClass = nullptr;
    InitializeSetupProductQIRO();
    ASSERT_NE(SetupProductInfoClass, nullptr);
    auto info = SetupProductInfoClass(nullptr);
    EXPECT_NE(dynamic_cast<TProductInfoQIRO *>(info.get()), nullptr);
    FinalizeSetupProductQIRO();
    EXPECT_EQ(SetupProductInfoClass, nullptr);
    SetupProductInfoClass = previous;
}

// ---- With a setup object ---------------------------------------------------------------

namespace {
// Two minimal language files: only English names a family, and the Russian one's button text is
// outside ASCII, stored as UTF-16 like the English file.
const std::wstring kEnglishTexts = L"[File]\r\nName=English\r\nFamily=EN\r\n[Common]\r\nB1=Next\r\n";
const std::wstring kRussianTexts = L"[File]\r\nName=Russian\r\n[Common]\r\nB1=\x0414\x0430\x043B\x0435\x0435\r\n";

// A setup object over test packages, with the product class registered and the uninstall
// entries pointed at an empty sandbox, so that only what a test creates is found.
class TQIROSetup : public ::testing::Test {
protected:
    // The class registered before the test is saved, so TearDown can reinstate it.
    void SetUp() override {
        FPreviousClass = SetupProductInfoClass;
        InitializeSetupProductQIRO();
    }
    void TearDown() override {
        // The setup object is destroyed while the QIRO class is still the registered one.
        FSetup.reset();
        SetupProductInfoClass = FPreviousClass;
    }

    // The Russian language file's name can be chosen, so tests can check that language files are
    // matched regardless of case.
    TSetup *Open(const std::wstring &commandLine, const std::string &script = TestScript(),
                 const std::wstring &russianFile = L"Russian.lng") {
        FSetup.reset();
        auto setup = StreamOf(BuildTestPackage({{L"Install.xml", TextBytes(script)},
                                                {L"English.lng", Utf16Bytes(kEnglishTexts)},
                                                {russianFile, Utf16Bytes(kRussianTexts)}}));
        // The product package holds a single QIRO.exe.
        auto product = StreamOf(BuildTestPackage({{L"QIRO.exe", TextBytes("MZ")}}));
        FSetup = New<TSetup>(commandLine, setup.get(), product.get());
        return FSetup.get();
    }
    // An unattended run into Dest.
    TSetup *OpenAuto(const std::wstring &extra = L"", const std::string &script = TestScript()) {
        return Open(L"/AUTO=\"" + Dest.Path() + L"\" " + extra, script);
    }
    // Null when the setup object's product info is not a QIRO one.
    TProductInfoQIRO *Info() const { return dynamic_cast<TProductInfoQIRO *>(FSetup->ProductInfo()); }

    // Constructed with the fixture, so every test starts with an empty, redirected uninstall key.
    TUninstallSandbox Sandbox;
    TTempFolder Dest;

private:
    TSetupProductInfoClass FPreviousClass = nullptr;
    TOwned<TSetup> FSetup;
};

void WriteConfig(const std::wstring &fileName, const std::string &text) {
    // A failed write ends only this helper, not the calling test.
    ASSERT_TRUE(test_files::WriteText(fileName, text)) << WideToUtf8(fileName);
}
} // namespace

TEST_F(TQIROSetup, TheDestinationsConfigurationDecidesUpdateAndSeedsTheIntegrationOptions) {
    struct Case {
        const char *Title;
        std::string Config, OldConfig; // empty: no such file
        int32_t Version;
        bool CanUpdate, Portable;
        std::wstring Integration;
    };
    // QIRO.ini is read in preference to QIRO3.ini. The version is reported even where no update is
    // allowed (5500, 3499), and the Integration section is copied from the configuration that was
    // read.
    const Case cases[] = {
        {"old file only", "",
         "[System]\r\nVersion=3600\r\n[Integration]\r\nShortcutDesktop=0\r\nAssociateWithFiles=1\r\n", 3600, true,
         false, L"ShortcutDesktop=0\r\nAssociateWithFiles=1\r\n"},
        {"new file first", "[System]\r\nVersion=5100\r\nUserMode=0\r\n[Integration]\r\nRegisterContextMenu=0\r\n",
         "[System]\r\nVersion=3600\r\n", 5100, true, true, L"RegisterContextMenu=0\r\n"},
        {"too new", "[System]\r\nVersion=5500\r\nUserMode=1\r\n", "", 5500, false, false, L""},
        {"too old", "[System]\r\nVersion=3499\r\n", "", 3499, false, false, L""},
        {"no configuration", "", "", 0, false, false, L""},
    };
    for (const auto &c : cases) {
        TTempFolder folder;
        if (!c.Config.empty()) WriteConfig(folder / L"QIRO.ini", c.Config);
        if (!c.OldConfig.empty()) WriteConfig(folder / L"QIRO3.ini", c.OldConfig);
        TSetup *setup = OpenAuto();
        // Set before SetDestPath, since choosing the folder is what reads its configuration and
        // seeds the Integration options.
        setup->Options()->WriteString(L"Integration", L"IntegrateToWindows", L"1");

        setup->SetDestPath(folder.Path());
        EXPECT_EQ(Info()->GetInstalledVersion(), c.Version) << c.Title;
        EXPECT_EQ(Info()->CanUpdate(), c.CanUpdate) << c.Title;
        EXPECT_EQ(setup->GetFlag(sfUpdate), c.CanUpdate) << c.Title;
        EXPECT_EQ(Info()->IsInstalledPortable(), c.Portable) << c.Title;
        EXPECT_EQ(setup->Options()->ReadSectionText(L"Integration"), c.Integration) << c.Title;
    }
}

// A folder without a configuration must clear the version, the update flag and the Integration
// section that the earlier folder seeded.
TEST_F(TQIROSetup, MovingToAnEmptyFolderForgetsThePreviousInstallation) {
    WriteConfig(Dest / L"QIRO.ini", "[System]\r\nVersion=5000\r\n[Integration]\r\nShortcutDesktop=0\r\n");
    TSetup *setup = OpenAuto();
    ASSERT_EQ(Info()->GetInstalledVersion(), 5000);
    TTempFolder empty;
    setup->SetDestPath(empty.Path());
    EXPECT_EQ(Info()->GetInstalledVersion(), 0);
    EXPECT_FALSE(setup->GetFlag(sfUpdate));
    EXPECT_EQ(setup->Options()->ReadSectionText(L"Integration"), L"");
}

TEST_F(TQIROSetup, TheDefaultPathIsTheFoundInstallationElseUnderProgramFiles) {
    TSetup *setup = OpenAuto();
    TSetupResources *resources = setup->Resources();
    // With no uninstall entry, the defaults are the product's name under Program Files and under
    // the desktop.
    EXPECT_EQ(Info()->GetDefaultPath(), resources->ProgramFilesFolder() + L"QIRO\\");
    EXPECT_EQ(Info()->GetDefaultPortablePath(), resources->DesktopFolder() + L"QIRO\\");

    TTempFolder installed;
    Sandbox.AddEntry(L"QIRO3", {{L"InstallPath", installed.Path()}});
    // The entry added after the first call is found, so the default path is looked up on each
    // call.
    EXPECT_EQ(Info()->GetDefaultPath(), installed.Path());
    // An unattended run without a folder installs there.
    EXPECT_TRUE(obSameText(Open(L"/AUTO")->DestPath(), installed.Path()));
}

TEST_F(TQIROSetup, ProductValuesComeFromTheScriptSettings) {
    OpenAuto();
    EXPECT_EQ(Info()->GetName(), L"QIRO");
    EXPECT_EQ(Info()->GetPublisher(), L"QIRO Team");
    EXPECT_EQ(Info()->GetVersion(), L"5.20");
    EXPECT_EQ(Info()->GetFullVersion(), L"5.20, 2024-03-01");
    EXPECT_EQ(Info()->GetVersionNo(), L"5.2.0.1");
    EXPECT_EQ(Info()->GetHomePage(), L"https://qiro.example");
    EXPECT_EQ(Info()->GetVersionId(), 5200);
}

TEST_F(TQIROSetup, TheVersionIdIsADecimalIntegerElseZero) {
    struct Case {
        std::string Value;
        int64_t Id;
    };
    // Only optionally signed decimal numbers within the signed 32-bit range count. Hex in either
    // notation, a fraction, trailing letters, a lone sign and values beyond 2147483647 all give 0.
    const Case cases[] = {{"5020", 5020},
                          {"-7", -7},
                          {"+12", 12},
                          {"2147483647", 2147483647},
                          {"-2147483648", -2147483648LL},
                          {"", 0},
                          {"50a", 0},
                          {"5.02", 0},
                          {"$1F", 0},
                          {"0x1F", 0},
                          {"2147483648", 0},
                          {"99999999999", 0},
                          {"-", 0}};
    for (const auto &c : cases) {
        OpenAuto(L"", "<r><product><Settings><S name=\"ProductName\" value=\"QIRO\"/>"
                      "<S name=\"ProductVersionId\" value=\"" +
                          c.Value + "\"/></Settings></product></r>");
        EXPECT_EQ(Info()->GetVersionId(), c.Id) << c.Value;
    }
}

TEST_F(TQIROSetup, AMissingProductNameRaises) {
    OpenAuto(L"", "<r><product><Settings><S name=\"Publisher\" value=\"x\"/></Settings></product></r>");
    try {
        Info()->GetName();
        FAIL() << "no error";
    } catch (const EInstallerGeneralError &e) { EXPECT_STREQ(e.what(), "TSetupProductInfo.GetName"); }
    // The default path is built from the product's name, so it raises the same error.
    EXPECT_THROW(Info()->GetDefaultPath(), EInstallerGeneralError);
}

TEST_F(TQIROSetup, VariablesTakeTheRunsDestinationAndProduct) {
    TSetup *setup = OpenAuto();
    TSetupResources *resources = setup->Resources();
    const std::wstring dest = setup->DestPath();
    ASSERT_EQ(dest.back(), L'\\');
    struct Case {
        std::wstring Text, Expanded;
    };
    // $DEST ends with a delimiter, so "$DESTPlugins" joins directly. Names match case-sensitively,
    // so "$dest$Name" stays as written, and the two characters \n become CR LF.
    const Case cases[] = {
        {L"$DEST", dest},
        {L"$DESTPlugins", dest + L"Plugins"},
        {L"$NAME $VERSION ($LINK)", L"QIRO 5.20, 2024-03-01 (https://qiro.example)"},
        {L"$dest$Name", L"$dest$Name"},
        {L"Install $NAME into\\n$DEST", L"Install QIRO into\r\n" + dest},
    };
    for (const auto &c : cases) EXPECT_EQ(resources->ExpandVariables(c.Text), c.Expanded) << WideToUtf8(c.Text);
}

TEST_F(TQIROSetup, ScriptPathsUnderTheDestinationStayIntact) {
    TSetup *setup = OpenAuto();
    TSetupResources *resources = setup->Resources();
    const std::wstring dest = setup->DestPath();
    struct Case {
        std::wstring Path, Expanded;
    };
    // dest already ends with a delimiter, so "$DEST\\Plugins" must not give a doubled one. "\\new"
    // holds the pair \n, which in a path must stay as written rather than become a line break.
    const Case cases[] = {
        {L"$DEST\\Plugins\\normalize.dll", dest + L"Plugins\\normalize.dll"},
        {L"$DEST\\new\\notes.txt", dest + L"new\\notes.txt"},
        {L"$DEST\\$NAME.exe", dest + L"QIRO.exe"},
        {L"$DESKTOP\\$NAME.lnk", resources->DesktopFolder() + L"QIRO.lnk"},
    };
    for (const auto &c : cases) EXPECT_EQ(resources->ExpandPath(c.Path), c.Expanded) << WideToUtf8(c.Path);
}

TEST_F(TQIROSetup, AnotherInstallationIsReportedUnlessThisIsAnUpdate) {
    TTempFolder elsewhere;
    struct Case {
        const char *Title;
        std::string Config; // of the destination; empty: none
        bool RegistryEntry;
        bool Portable;
        bool Expected;
    };
    // Another installation counts only where an uninstall entry names some other folder in a
    // non-portable run, or where the destination holds a version too new to update. An updatable
    // configuration at the destination outweighs an entry elsewhere.
    const Case cases[] = {
        {"update in place", "[System]\r\nVersion=5000\r\n", true, false, false},
        {"newer installation here", "[System]\r\nVersion=6000\r\n", false, false, true},
        {"installed elsewhere", "", true, false, true},
        {"installed elsewhere, portable run", "", true, true, false},
        {"nothing installed", "", false, false, false},
    };
    for (const auto &c : cases) {
        TTempFolder folder;
        if (!c.Config.empty()) WriteConfig(folder / L"QIRO.ini", c.Config);
        // This sandbox redirects the lookup over the fixture's; its destructor points it back
        // there at the end of the case.
        TUninstallSandbox sandbox;
        if (c.RegistryEntry) sandbox.AddEntry(L"QIRO", {{L"InstallPath", elsewhere.Path()}});
        TSetup *setup = Open(L"/AUTO=\"" + folder.Path() + L"\"" + (c.Portable ? L" /PORTABLE" : L""));
        ASSERT_EQ(setup->GetFlag(sfPortable), c.Portable) << c.Title;
        EXPECT_EQ(HasAnotherInstallation(), c.Expected) << c.Title;
    }
}

TEST_F(TQIROSetup, AddonsAreOfferedInRussianInteractiveRunsOnly) {
    struct Case {
        std::wstring CommandLine, LanguageFile, Chosen;
        bool Offered;
    };
    const std::wstring autoRun = L"/AUTO=\"" + Dest.Path() + L"\"";
    // Add-ons are offered only without /AUTO and only when the chosen file is the Russian one,
    // whose name is matched regardless of case.
    const Case cases[] = {
        {L"", L"Russian.lng", L"Russian.lng", true},
        {L"", L"rUSSIAN.LNG", L"rUSSIAN.LNG", true},
        {L"", L"Russian.lng", L"English.lng", false},
        {autoRun, L"Russian.lng", L"Russian.lng", false},
        {autoRun + L" /SILENT", L"Russian.lng", L"Russian.lng", false},
    };
    for (const auto &c : cases) {
        TSetup *setup = Open(c.CommandLine, TestScript(), c.LanguageFile);
        EXPECT_FALSE(CanOfferAddons()); // no language chosen yet
        setup->Resources()->LoadLanguage(c.Chosen);
        EXPECT_EQ(CanOfferAddons(), c.Offered) << WideToUtf8(c.CommandLine + L" " + c.Chosen);
    }
}

// ---- The gate's roots ------------------------------------------------------------------

// A user may set their own application-data folder to any text. Only a folder inside the
// user's own profile folder, as the system resolves it name by name, gives the product's
// profile folders as places the run may change: not one that climbs out with "..", passes a
// link or junction on the way from the profile down (the application-data folder itself or a
// folder above it), lies outside, or lies on a network share.
TEST_F(TQIROSetup, OnlyAnApplicationDataFolderInsideItsUsersOwnProfileGivesSettingsRoots) {
    TTempFolder users;
    // A fake users folder. The links below make Cid's application-data folder a junction, and put
    // a junction above Dee's.
    for (const wchar_t *folder : {L"Ann", L"Ann\\AppData", L"Ann\\AppData\\Roaming", L"Bob", L"Cid", L"Dee", L"Eve",
                                  L"Fay", L"Alice", L"Alice\\Documents", L"Alice\\Data"})
        ASSERT_TRUE(test_files::MakeFolder(users / folder));
    TTestLink linkedData(users / L"Cid\\Linked", users / L"Alice\\Data");
    TTestLink linkedAbove(users / L"Dee\\AppData", users / L"Alice");
    ASSERT_TRUE(linkedData.Made() && linkedAbove.Made());
    struct Case {
        const char *Title;
        std::wstring Profile, AppData;
        bool Roots;
    };
    const Case cases[] = {
        {"a folder of the profile", users / L"Ann", users / L"Ann\\AppData\\Roaming", true},
        {"climbing out with ..", users / L"Bob", users / L"Bob\\..\\Alice\\Documents", false},
        {"a junction as the folder", users / L"Cid", users / L"Cid\\Linked", false},
        {"below a junction", users / L"Dee", users / L"Dee\\AppData\\Data", false},
        {"outside the profile", users / L"Eve", users / L"Alice\\Documents", false},
        {"a network share", users / L"Fay", L"\\\\server\\share\\Fay\\AppData", false},
    };
    TProfileSandbox sandbox;
    int32_t n = 0;
    // Each case becomes a user with its own SID, ending 1000, 1001, and so on.
    for (const auto &c : cases)
        sandbox.AddUser(L"S-1-5-21-64-64-65-" + std::to_wstring(1000 + n++), c.Profile, c.AppData);
    // Opened after the users are registered, so the roots reflect the sandboxed profiles.
    OpenAuto();
    TSetupGate gate;
    Info()->AddGateRoots(gate);
    // A link on the way is the gate's to refuse at each change: asked here of a file in each folder.
    for (const auto &c : cases) {
        // An empty refusal means the gate lets the run change that file. Both the QIRO and QIRO3
        // settings folders are checked.
        EXPECT_EQ(gate.Refusal(c.AppData + L"\\QIRO\\QIRO.ini", TSetupTarget::File).empty(), c.Roots) << c.Title;
        EXPECT_EQ(gate.Refusal(c.AppData + L"\\QIRO3\\QIRO3.ini", TSetupTarget::File).empty(), c.Roots) << c.Title;
    }
}

// The places the shortcuts' removal empties and the keep area puts the user's files back to are
// the places the gate lets the run change, and no other start-menu folder is: the user's own
// programs folder holds nothing of the product's.
TEST_F(TQIROSetup, TheGatesShortcutRootsAreThePlacesTheRemovalAndTheKeepAreaUse) {
    OpenAuto();
    TSetupGate gate;
    Info()->AddGateRoots(gate);
    for (const std::wstring &file : QIROShortcutFiles(TQIROShortcutNames::Every))
        EXPECT_EQ(gate.Refusal(file, TSetupTarget::File), L"") << WideToUtf8(file);
    for (const std::wstring &place : QIROShortcutPlaces(TQIROShortcutNames::Every))
        EXPECT_EQ(gate.Refusal(place, place.back() == L'\\' ? TSetupTarget::Folder : TSetupTarget::File), L"")
            << WideToUtf8(place);
    const std::wstring usersPrograms = obShellGetSpecialFolder(CSIDL_PROGRAMS);
    ASSERT_FALSE(usersPrograms.empty());
    // The user's own programs folder is checked as a negative case: a shortcut there must be
    // refused.
    EXPECT_NE(gate.Refusal(obIncludeTrailingPathDelimiter(usersPrograms) + L"QIRO\\QIRO.lnk", TSetupTarget::File), L"");
}
