// The product's own wizard pages over the real product and the SETUP package the build packed:
// what the setup page offers over installations of each version and mode, typing a path,
// the mode radios and the Browse button, the add-ons page in Russian, the integration and
// uninstall options, the product's page list, pictures of every page light and dark, and the
// program itself showing its wizard.
#include "Setup.Product.QIRO.Pages.h"
#include "Setup.Product.QIRO.h"
#include "Setup.Core.Resources.h"
#include "Setup.Startup.h"
#include "Setup.UI.Dialogs.Main.h"
#include "Setup.UI.Pages.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Graphics.Images.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Dialogs.FolderBrowser.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "SetupTestEngine.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"
#include "TestSupport.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Format.h"
#include "Graphics.h"
#include "Handles.h"
#include "Menus.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_forms;
using test_files::Listing;
using test_files::MakeFolder;
using test_files::RemoveTree;
using test_keys::PressKey;

namespace {

// The folder of the test program (the build folder), with a trailing backslash.
std::wstring ExeFolder() { return obGetModulePath(); }

template <typename T> TOwned<T> MakePage() {
    TOwned<TSetupCustomPage> page = CreateSetupPage<T>();
    return TOwned<T>(static_cast<T *>(page.release()));
}

class TProductPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TORBRootResourceCollection::SetSkinOpener(&test_skin::OpenDefaultSkin);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
        SetupProductInfoClass = &TProductInfoQIRO::Create; // the engine puts the previous one back
        FPreviousBox = SetSetupMessageBox([](HWND, const std::wstring &, const std::wstring &, UINT) { return IDOK; });
        FTemp = ExeFolder() + L"product-pages-temp\\";
        RemoveTree(FTemp);
        MakeFolder(FTemp);
    }
    void TearDown() override {
        SetSetupMessageBox(FPreviousBox);
        SetSetupFolderBrowser(nullptr);
        InitializeORBUIDialogs(); // the dialogs' texts of a language the test loaded go
        FSetup.reset();
        RemoveTree(FTemp);
    }

    // The setup object of the real product over the packed SETUP package.
    TSetup *CreateSetup(const std::wstring &language = L"English.lng", const std::wstring &commandLine = L"") {
        FSetup.reset();
        auto package = New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
        FSetup = New<TSetup>(commandLine, package.get(), nullptr);
        FSetup->Resources()->LoadLanguage(language);
        return FSetup.get();
    }
    // A folder holding an installation of the version and user mode (1 per user, 0 portable).
    std::wstring Installation(int32_t version, int32_t userMode) {
        const std::wstring folder =
            FTemp + L"QIRO-" + std::to_wstring(version) + L"-" + std::to_wstring(userMode) + L"\\";
        MakeFolder(folder);
        const std::string text =
            "[System]\r\nVersion=" + std::to_string(version) + "\r\nUserMode=" + std::to_string(userMode) + "\r\n";
        EXPECT_TRUE(test_files::WriteText(folder + L"QIRO.ini", text));
        return folder;
    }
    TORBIniFile *Options() { return FSetup->Options(); }

    TSetupTestEngine FEngine;
    TOwned<TSetup> FSetup;
    std::wstring FTemp;

private:
    TSetupMessageBoxFunc FPreviousBox;
};

std::vector<std::wstring> WarningTexts(TSetupPageSetup *page) {
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < page->WarningCount(); ++i) texts.push_back(page->Warnings(i)->Caption());
    return texts;
}

// ---- The setup page -------------------------------------------------------------------------------

TEST_F(TProductPagesTest, SetupPageOffersWhatTheInstallationAtTheDestinationAllows) {
    struct Case {
        int32_t Version;
        int32_t UserMode;
        bool Update;   // offered and chosen: the update box shows checked, the backup box shows
        bool Portable; // the portable radio is checked
    };
    const Case cases[] = {
        {3499, 0, false, false}, {3499, 1, false, false}, {3500, 0, true, true}, {3500, 1, true, false},
        {4510, 0, true, true},   {4510, 1, true, false},  {5499, 0, true, true}, {5499, 1, true, false},
        {5500, 0, false, false}, {5500, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.Version << ", user mode " << c.UserMode);
        TSetup *setup = CreateSetup();
        setup->SetDestPath(Installation(c.Version, c.UserMode));
        auto page = MakePage<TSetupPageSetup>();
        const std::wstring w1 = page->GetString(L"W1"), w3 = page->GetString(L"W3");
        ASSERT_FALSE(w1.empty());
        ASSERT_FALSE(w3.empty());
        page->Prepare();
        EXPECT_EQ(page->PathEdit()->Text(), setup->DestPath());
        EXPECT_EQ(setup->GetFlag(sfUpdate), c.Update);
        EXPECT_EQ(page->UpdateBox()->Visible(), c.Update);
        EXPECT_EQ(page->UpdateBox()->Checked(), c.Update);
        EXPECT_EQ(page->BackupBox()->Visible(), c.Update);
        EXPECT_TRUE(page->BackupBox()->Checked());
        EXPECT_EQ(page->PortableRadio()->Enabled(), !c.Update) << "the update keeps the installed mode";
        EXPECT_EQ(page->NormalRadio()->Enabled(), !c.Update);
        EXPECT_EQ(page->PortableRadio()->Checked(), c.Portable);
        EXPECT_EQ(page->NormalRadio()->Checked(), !c.Portable);
        // Over an installation that is not updated, another installation is reported.
        EXPECT_EQ(WarningTexts(page.get()), std::vector<std::wstring>{c.Update ? w1 : w3});
        EXPECT_TRUE(page->CanGoNext());
        if (!c.Update) continue;

        // Choosing not to update: a fresh install over it, in the mode the user picks.
        page->UpdateBox()->ChangeChecked(false);
        EXPECT_FALSE(setup->GetFlag(sfUpdate));
        EXPECT_TRUE(page->UpdateBox()->Visible());
        EXPECT_FALSE(page->BackupBox()->Visible());
        EXPECT_TRUE(page->PortableRadio()->Enabled());
        EXPECT_EQ(page->PortableRadio()->Checked(), c.Portable) << "the installed mode stays chosen";
        EXPECT_EQ(WarningTexts(page.get()), std::vector<std::wstring>{w3});
        page->UpdateBox()->ChangeChecked(true);
        EXPECT_TRUE(setup->GetFlag(sfUpdate));
        page->BackupBox()->ChangeChecked(false);
        EXPECT_TRUE(setup->GetFlag(sfNoBackup));
        EXPECT_FALSE(page->BackupBox()->Checked());
        EXPECT_EQ(WarningTexts(page.get()), std::vector<std::wstring>{w1});
    }
}

TEST_F(TProductPagesTest, TypingAPathKeepsTheTextWhileTheChoicesFollowEachKeystroke) {
    TSetup *setup = CreateSetup();
    const std::wstring updatable = Installation(4510, 1);
    const std::wstring typedUpdatable = obExcludeTrailingPathDelimiter(updatable);
    auto page = MakePage<TSetupPageSetup>();
    page->Prepare();
    std::vector<TNotifyEntry> log;
    TRecordingListener recorder(L"wizard", log);
    setup->AddListener(&recorder);
    struct Step {
        std::wstring Typed;
        bool Update;
        bool Changes; // the destination changes with this keystroke
    };
    const Step steps[] = {
        {typedUpdatable.substr(0, typedUpdatable.size() - 1), false, true}, // "...QIRO-4510-"
        {typedUpdatable, true, true},
        {typedUpdatable + L"\\", true, false}, // the same folder
        {typedUpdatable + L"\\x", false, true},
        {L"", false, true}, // all of it deleted: no destination, no going on
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(WideToUtf8(s.Typed));
        log.clear();
        page->PathEdit()->SetText(s.Typed);
        EXPECT_EQ(page->PathEdit()->Text(), s.Typed) << "the typed text stays as it is";
        EXPECT_EQ(setup->DestPath(), obIncludeTrailingPathDelimiter(s.Typed));
        EXPECT_EQ(setup->GetFlag(sfUpdate), s.Update);
        EXPECT_EQ(page->UpdateBox()->Visible(), s.Update);
        EXPECT_EQ(page->CanGoNext(), !s.Typed.empty());
        // Only an update warns: the folders typed hold no other installation.
        if (!s.Typed.empty()) { EXPECT_EQ(page->WarningCount(), s.Update ? 1 : 0); }
        EXPECT_EQ(!log.empty(), s.Changes) << "the wizard re-evaluates its buttons when the destination changes";
    }
    setup->RemoveListener(&recorder);
}

// A portable installation under Program Files is updated in the normal mode: the portable
// radio is never checked there, whatever the installation says of itself.
TEST_F(TProductPagesTest, APortableInstallationUnderProgramFilesIsNotShownAsPortable) {
    TSetup *setup = CreateSetup();
    const std::wstring programFiles = setup->Resources()->ProgramFilesFolder();
    ASSERT_FALSE(programFiles.empty());
    const std::wstring folder = programFiles + L"QIRO-portable-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(MakeFolder(folder));
    ASSERT_TRUE(test_files::WriteText(folder + L"QIRO.ini", "[System]\r\nVersion=5499\r\nUserMode=0\r\n"));
    setup->SetDestPath(folder);
    ASSERT_TRUE(setup->ProductInfo()->IsInstalledPortable());
    ASSERT_TRUE(setup->GetFlag(sfUpdate));
    auto page = MakePage<TSetupPageSetup>();
    page->Prepare();
    EXPECT_FALSE(page->PortableRadio()->Checked());
    EXPECT_TRUE(page->NormalRadio()->Checked());
    EXPECT_FALSE(setup->GetFlag(sfPortable));
    page.reset();
    FSetup.reset();
    RemoveTree(folder);
}

TEST_F(TProductPagesTest, ModeRadiosMoveBetweenTheDefaultAndThePortableFolder) {
    TSetup *setup = CreateSetup();
    TSetupProductInfo *product = setup->ProductInfo();
    const std::wstring normal = setup->Resources()->ProgramFilesFolder() + L"QIRO\\";
    setup->SetDestPath(normal);
    ASSERT_TRUE(setup->IsDestPathInProgramFiles());
    auto page = MakePage<TSetupPageSetup>();
    page->Prepare();
    EXPECT_TRUE(page->NormalRadio()->Checked());

    page->PortableRadio()->ChangeChecked(true);
    EXPECT_EQ(setup->DestPath(), product->GetDefaultPortablePath());
    EXPECT_TRUE(setup->GetFlag(sfPortable));
    EXPECT_EQ(page->PathEdit()->Text(), product->GetDefaultPortablePath());
    EXPECT_TRUE(page->PortableRadio()->Checked());
    EXPECT_FALSE(page->NormalRadio()->Checked());

    page->NormalRadio()->ChangeChecked(true);
    EXPECT_EQ(setup->DestPath(), product->GetDefaultPath()) << "back from exactly the portable folder";
    EXPECT_FALSE(setup->GetFlag(sfPortable));

    // A folder of the user's own stays where it is in either mode.
    const std::wstring own = FTemp + L"Mine\\";
    page->SetPath(own);
    page->PortableRadio()->ChangeChecked(true);
    EXPECT_EQ(setup->DestPath(), own);
    EXPECT_TRUE(setup->GetFlag(sfPortable));
    page->NormalRadio()->ChangeChecked(true);
    EXPECT_EQ(setup->DestPath(), own);
    EXPECT_FALSE(setup->GetFlag(sfPortable));
}

TEST_F(TProductPagesTest, BrowseKeepsAFolderNamedAfterTheProductAndAppendsItElsewhere) {
    std::wstring answer;
    bool ok = true;
    std::wstring startedAt;
    SetSetupFolderBrowser([&](std::wstring &path, HWND, const std::wstring &) {
        startedAt = path;
        if (ok) path = answer;
        return ok;
    });
    TSetup *setup = CreateSetup();
    auto page = MakePage<TSetupPageSetup>();
    ASSERT_EQ(page->PathEdit()->Buttons()->Count(), 1);
    EXPECT_EQ(page->PathEdit()->Buttons()->Items(0)->Caption(), page->GetString(L"Browse"));
    EXPECT_TRUE(page->PathEdit()->Buttons()->Items(0)->Enabled());
    struct Case {
        const char *Title;
        std::wstring Answer;
        bool Ok;
        std::wstring Dest;
    };
    const Case cases[] = {
        {"another folder gets the product's folder", FTemp + L"Music", true, FTemp + L"Music\\QIRO\\"},
        {"with a trailing delimiter too", FTemp + L"Music\\", true, FTemp + L"Music\\QIRO\\"},
        {"a folder named after the product stays", FTemp + L"qiro", true, FTemp + L"qiro\\"},
        {"cancelled: nothing changes", FTemp + L"Other", false, FTemp + L"qiro\\"},
    };
    for (const Case &c : cases) {
        answer = c.Answer;
        ok = c.Ok;
        const std::wstring before = setup->DestPath();
        page->Browse();
        EXPECT_EQ(startedAt, before) << c.Title;
        EXPECT_EQ(setup->DestPath(), c.Dest) << c.Title;
        EXPECT_EQ(page->PathEdit()->Text(), c.Dest) << c.Title;
    }
    // Without a folder browser the button cannot be pressed.
    SetSetupFolderBrowser(nullptr);
    auto bare = MakePage<TSetupPageSetup>();
    EXPECT_FALSE(bare->PathEdit()->Buttons()->Items(0)->Enabled());
}

// ---- The other pages --------------------------------------------------------------------------------

TEST_F(TProductPagesTest, AddonsPageInRussianShowsTheExtrasAndStoresTheirDefaultsAtOnce) {
    CreateSetup(L"Russian.lng");
    auto page = MakePage<TSetupPageAddons>();
    EXPECT_EQ(page->Title(), L"Дополнения");
    EXPECT_EQ(page->ViewerBox()->Caption(), L"Установить просмотрщик");
    TORBStringList *addons = page->Strings();
    ASSERT_EQ(addons->GetValue(L"I0"), L"Addons.png");
    EXPECT_EQ(page->Label1()->Caption(), Format(page->GetString(L"L1"), addons->GetValue(L"L0")));
    EXPECT_NE(page->Label1()->Caption().find(L"[url=https://addons.qiro.example/]"), std::wstring::npos);
    EXPECT_EQ(page->Label2()->Caption(),
              Format(page->GetString(L"L2"), addons->GetValue(L"L1"), addons->GetValue(L"L2")));
    ASSERT_TRUE(page->Image() && !page->Image()->IsEmpty());
    EXPECT_EQ(page->Image()->GetWidth(), 180 * kSetupArtScale);
    EXPECT_EQ(page->Image()->GetHeight(), 110 * kSetupArtScale);

    EXPECT_EQ(Options()->ReadSectionText(L"Common"), L"") << "nothing stored before the page shows";
    page->Prepare();
    for (const wchar_t *key : {L"AddonsViewer", L"AddonsExtensions", L"AddonsShortcuts"})
        EXPECT_TRUE(Options()->ReadBool(L"Common", key, false)) << WideToUtf8(key);
    page->ExtensionsBox()->ChangeChecked(false);
    EXPECT_FALSE(Options()->ReadBool(L"Common", L"AddonsExtensions", true)) << "written on the click";
    page->Prepare(); // shown again: the choice stays
    EXPECT_FALSE(page->ExtensionsBox()->Checked());
    EXPECT_TRUE(page->ViewerBox()->Checked());
}

TEST_F(TProductPagesTest, IntegrationPageIsForFreshNormalInstallsAndWritesOnlyWhenClicked) {
    TSetup *setup = CreateSetup();
    setup->SetDestPath(FTemp + L"Fresh\\");
    auto page = MakePage<TSetupPageIntegration>();
    struct Case {
        bool Portable, Update, Needed;
    };
    const Case cases[] = {{false, false, true}, {true, false, false}};
    for (const Case &c : cases) {
        setup->SetFlag(sfPortable, c.Portable);
        EXPECT_EQ(page->IsNeeded(), c.Needed) << c.Portable;
    }
    setup->SetFlag(sfPortable, false);
    setup->SetDestPath(Installation(4510, 1));
    ASSERT_TRUE(setup->GetFlag(sfUpdate));
    EXPECT_FALSE(page->IsNeeded()) << "an update keeps the installation's integration";
    setup->SetDestPath(FTemp + L"Fresh\\");

    Options()->WriteBool(L"Integration", L"ShortcutDesktop", false);
    const std::wstring before = Options()->ReadSectionText(L"Integration");
    page->Prepare();
    EXPECT_FALSE(page->DesktopBox()->Checked());
    for (TORBCheckBox *box : {page->StartMenuBox(), page->AssociateBox(), page->IntegrateBox(), page->ContextMenuBox()})
        EXPECT_TRUE(box->Checked()) << WideToUtf8(box->Name()) << " is on by default";
    EXPECT_EQ(Options()->ReadSectionText(L"Integration"), before) << "nothing written by showing the page";
    page->ContextMenuBox()->ChangeChecked(false);
    EXPECT_FALSE(Options()->ReadBool(L"Integration", L"RegisterContextMenu", true));
    for (const wchar_t *key : {L"ShortcutStartMenu", L"AssociateWithFiles", L"IntegrateToWindows"})
        EXPECT_TRUE(Options()->ReadBool(L"Integration", key, false)) << WideToUtf8(key) << " written with it";
    EXPECT_FALSE(Options()->ReadBool(L"Integration", L"ShortcutDesktop", true));

    // Portable: everything off by default.
    Options()->WriteSectionText(L"Integration", L"");
    setup->SetFlag(sfPortable, true);
    page->Prepare();
    EXPECT_FALSE(page->StartMenuBox()->Checked());
    EXPECT_FALSE(page->IntegrateBox()->Checked());
}

TEST_F(TProductPagesTest, UninstallOptionsAreOffUntilChosen) {
    CreateSetup();
    auto page = MakePage<TSetupPageUninstallParams>();
    page->Prepare();
    EXPECT_FALSE(page->BackupsBox()->Checked());
    EXPECT_FALSE(page->ContentBox()->Checked());
    EXPECT_EQ(Options()->ReadSectionText(L"Common"), L"") << "nothing written by showing the page";
    page->ContentBox()->ChangeChecked(true);
    EXPECT_TRUE(Options()->ReadBool(L"Common", L"RemoveContent", false));
    EXPECT_FALSE(Options()->ReadBool(L"Common", L"RemoveBackups", true)) << "both written";
    page->Prepare();
    EXPECT_TRUE(page->ContentBox()->Checked());
}

TEST_F(TProductPagesTest, TheProductListsItsPagesByModeAndLanguage) {
    auto names = [](TSetup *setup) {
        std::vector<std::wstring> list;
        setup->ProductInfo()->PopulatePages([&list](TSetupPageClass pageClass) {
            TOwned<TSetupCustomPage> page = pageClass();
            list.push_back(page->ClassName());
        });
        return list;
    };
    const std::vector<std::wstring> english = {L"TSetupPageWelcome", L"TSetupPageLicense", L"TSetupPageSetup",
                                               L"TSetupPageIntegration", L"TSetupPageReadyToInstall"};
    EXPECT_EQ(names(CreateSetup()), english);
    std::vector<std::wstring> russian = english;
    russian.insert(russian.begin() + 3, L"TSetupPageAddons");
    EXPECT_EQ(names(CreateSetup(L"Russian.lng")), russian);
    EXPECT_EQ(names(CreateSetup(L"Russian.lng", L"/AUTO=\"" + FTemp + L"A\"")), english) << "no extras unattended";

    FSetup.reset();
    FEngine.Uninstaller = true; // a product package that holds the uninstall list
    FSetup = FEngine.Create(L"");
    ASSERT_EQ(FSetup->Mode(), smUninstall);
    EXPECT_EQ(names(FSetup.get()), std::vector<std::wstring>{L"TSetupPageUninstallParams"});
}

// ---- Pictures -------------------------------------------------------------------------------------

class TProductPagesFormTest : public TProductPagesTest {
protected:
    // The wizard scaled to dpi before it is shown (as on a monitor of that DPI), in front.
    static TOwned<TWizardForm> ShownWizardAt(int32_t dpi) {
        auto form = New<TWizardForm>(nullptr);
        form->SetScaled(false);
        if (dpi != 96) form->ScaleForPPI(dpi);
        form->Show();
        SetForegroundWindow(form->Handle());
        return form;
    }
    void Picture(TWizardForm *form, TSetupCustomPage *page, const std::wstring &name) {
        TDarkMode mode;
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            mode.Write(dark);
            SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
            ASSERT_EQ(TORBApplication::IsDarkMode(), dark);
            form->SetActivePage(nullptr);
            form->SetActivePage(page);
            form->Invalidate();
            page->Invalidate();
            Settle();
            const test_controls::TPicture client = test_controls::Capture(form);
            const TWizardRegions regions = form->Regions();
            const TSetupPalette palette = SetupPaletteFor(dark);
            // The page's own background below its controls, right of the text.
            EXPECT_EQ(client.At(regions.Page.right - 12, regions.Page.bottom - 12),
                      static_cast<COLORREF>(ColorToRGB(palette[2])));
            EXPECT_FALSE(
                test_controls::SavePng(CaptureScreen(form->Handle()), name + (dark ? L"_dark" : L"_light")).empty());
        }
        mode.Set(false);
    }
    TOwned<TWizardForm> ShowForm() {
        auto form = New<TWizardForm>(nullptr);
        form->SetScaled(false);
        form->Show();
        SetForegroundWindow(form->Handle());
        return form;
    }
    template <typename T> T *Find(TWizardForm *form) {
        for (int32_t i = 0; i < form->Pages()->Count(); ++i)
            if (auto *page = dynamic_cast<T *>(form->Pages()->Items(i))) return page;
        return nullptr;
    }
};

TEST_F(TProductPagesFormTest, PicturesOfEveryProductPageLightAndDark) {
    {
        TSetup *setup = CreateSetup();
        setup->SetDestPath(Installation(4510, 0));
        auto form = ShowForm();
        auto *setupPage = Find<TSetupPageSetup>(form.get());
        ASSERT_NE(setupPage, nullptr);
        EXPECT_EQ(Find<TSetupPageAddons>(form.get()), nullptr) << "no extras in English";
        Picture(form.get(), setupPage, L"product_setup_update");
        EXPECT_TRUE(setupPage->BackupBox()->Visible());

        setupPage->SetPath(FTemp + L"Fresh\\");
        setupPage->NormalRadio()->ChangeChecked(true); // the portable mode came with the installation
        EXPECT_FALSE(setup->GetFlag(sfPortable));
        auto *integration = Find<TSetupPageIntegration>(form.get());
        ASSERT_NE(integration, nullptr);
        Picture(form.get(), setupPage, L"product_setup_fresh");
        Picture(form.get(), integration, L"product_integration");

        auto *params = static_cast<TSetupPageUninstallParams *>(
            static_cast<TSetupCustomPage *>(form->Pages()->AddPage(CreateSetupPage<TSetupPageUninstallParams>())));
        Picture(form.get(), params, L"product_uninstall_params");
        form->Close();
    }
    {
        CreateSetup(L"Russian.lng");
        auto form = ShowForm();
        auto *addons = Find<TSetupPageAddons>(form.get());
        ASSERT_NE(addons, nullptr) << "extras for Russian users";
        Picture(form.get(), addons, L"product_addons_ru");
        form->Close();
    }
}

// At 200 % the extras page shows its picture pixel for pixel as the art holds it (on the
// page's background), not a smaller picture stretched soft: the art is large enough.
TEST_F(TProductPagesFormTest, AtTwiceTheScaleTheExtrasPictureIsTheArtsOwnPixels) {
    constexpr int32_t kDpi = 192;
    CreateSetup(L"Russian.lng");
    auto form = ShownWizardAt(kDpi);
    auto *page = Find<TSetupPageAddons>(form.get());
    ASSERT_NE(page, nullptr);
    form->SetActivePage(page);
    Settle();
    // The page alone, without its controls.
    const RECT client = page->ClientRect();
    const test_controls::TPicture shown = test_controls::PictureOf(client.right, client.bottom, [&](HDC dc) {
        SendMessageW(page->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    });
    TORBImage *art = page->Image();
    const int32_t width = art->GetWidth(), height = art->GetHeight();
    const int32_t left = client.right - MulDiv(10, kDpi, 96) - width;
    ASSERT_GT(left, 0);
    // The art drawn at its own size on the page's background (a vertical gradient: each row
    // the colour just left of the picture).
    const test_controls::TPicture expected = test_controls::PictureOf(width, height, [&](HDC dc) {
        for (int32_t y = 0; y < height; ++y) {
            const TBrushHandle brush(CreateSolidBrush(shown.At(left - 1, y)));
            const RECT row{0, y, width, y + 1};
            FillRect(dc, &row, brush.Get());
        }
        auto canvas = New<TCanvas>();
        canvas->SetHandle(dc);
        art->Draw(canvas.get(), RECT{0, 0, width, height});
        canvas->SetHandle(nullptr);
    });
    int32_t differing = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const COLORREF a = shown.At(left + x, y), b = expected.At(x, y);
            if (std::abs(GetRValue(a) - GetRValue(b)) > 3 || std::abs(GetGValue(a) - GetGValue(b)) > 3 ||
                std::abs(GetBValue(a) - GetBValue(b)) > 3)
                ++differing;
        }
    EXPECT_EQ(differing, 0) << "pixels of the picture that are not the art's own";
    form->Close();
}

// ---- The folder page's check on Next --------------------------------------------------------------------

// The nearest folder on the way to path that exists.
std::wstring ExistingAncestor(std::wstring path) {
    path = obExcludeTrailingPathDelimiter(path);
    // Cut at backslashes only: a name may hold a drive part ("...\\C:\\Windows").
    while (path.size() > 3 && !obDirectoryExists(path)) path.resize(path.find_last_of(L'\\'));
    return path;
}

// The errors routed to the application while a test clicks.
std::vector<std::wstring> gRouted;
void RecordRouted(std::exception_ptr error) { gRouted.push_back(obExceptionMessage(error)); }

// The first drive of a disc, which cannot be written to (the tests' prefix has one); empty
// when there is none.
std::wstring DiscDrive() {
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (GetDriveTypeW(root.c_str()) == DRIVE_CDROM) return root;
    }
    return {};
}

// Next on the folder page runs the engine's own destination check: a refused folder keeps the
// user on the page, with working buttons and the reason shown, and nothing is written; a good
// folder moves on. The rows after the profile are names that can never be a folder. (The
// installer's own folder is the drive root of the build folder here, the drive-root row.)
TEST_F(TProductPagesFormTest, FolderPageChecksTheFolderOnNextAndKeepsTheUserOnARefusal) {
    CreateSetup();
    auto form = ShowForm();
    auto *page = Find<TSetupPageSetup>(form.get());
    ASSERT_NE(page, nullptr);
    struct Case {
        std::wstring Path;
        bool Refused;
        const wchar_t *Says = L"Cannot install into"; // in the reason shown for a refusal
    };
    const std::wstring longName(300, L'x');
    const std::wstring disc = DiscDrive();
    ASSERT_FALSE(disc.empty()) << "the tests' prefix has no disc drive";
    const Case cases[] = {
        {disc + L"QIRO", true, L"cannot be written to"},
        {obShellGetSpecialFolder(CSIDL_WINDOWS), true},
        {L"C:\\", true},
        {obShellGetSpecialFolder(CSIDL_PROGRAM_FILES), true},
        {obShellGetSpecialFolder(CSIDL_PROFILE), true},
        {FTemp + L"Apps\\QIRO\\C:\\Windows", true},
        {FTemp + L"a<b", true},
        {FTemp + L"a>b", true},
        {FTemp + L"a|b", true},
        {FTemp + L"a\"b", true},
        {FTemp + L"a?b", true},
        {FTemp + L"a*b", true},
        {FTemp + L"CON\\QIRO", true},
        {FTemp + L"NUL", true},
        {FTemp + L"COM1\\QIRO", true},
        {FTemp + L"Dot.\\QIRO", true},
        {FTemp + L"Blank \\QIRO", true},
        {FTemp + longName + L"\\QIRO", true},
        {FTemp + L"Good\\QIRO", false},
    };
    obSetExceptionHandler(&RecordRouted);
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Path));
        form->SetActivePage(page);
        page->PathEdit()->SetText(c.Path);
        ASSERT_TRUE(form->bNext()->Enabled());
        // Next pressed from the keyboard: the focus stands on the button.
        form->bNext()->SetFocus();
        const std::wstring parent = ExistingAncestor(c.Path);
        const std::vector<std::wstring> before = Listing(parent);
        gRouted.clear();
        // As a click reaches the form: through the boundary to where the program shows errors.
        obRouteExceptions([&] { form->bNextClick(form->bNext()); });
        Settle();
        if (c.Refused) {
            EXPECT_EQ(gRouted.size(), 1u) << "the reason is shown once";
            if (!gRouted.empty()) {
                EXPECT_NE(gRouted[0].find(L"Cannot install into"), std::wstring::npos) << WideToUtf8(gRouted[0]);
                EXPECT_NE(gRouted[0].find(c.Says), std::wstring::npos) << WideToUtf8(gRouted[0]);
            }
            EXPECT_EQ(form->CurrentPage(), page) << "the user stays on the page";
            EXPECT_TRUE(page->PathEdit()->Focused()) << "the keys go to the folder's field";
            EXPECT_EQ(page->PathEdit()->SelLength(), static_cast<int32_t>(c.Path.size())) << "its text chosen";
            EXPECT_TRUE(page->Visible());
            EXPECT_TRUE(form->bNext()->Enabled());
            EXPECT_TRUE(form->bBack()->Visible());
            EXPECT_TRUE(form->LeftOnError());
        } else {
            EXPECT_TRUE(gRouted.empty());
            EXPECT_NE(form->CurrentPage(), page) << "a good folder moves on";
            EXPECT_FALSE(form->LeftOnError());
        }
        EXPECT_EQ(Listing(parent), before) << "nothing is written";
        EXPECT_EQ(FSetup->State(), stIdle);
    }
    obSetExceptionHandler(nullptr);
    form->Close();
}

// The refusal of a folder speaks the language of the run, the folder as typed inside it.
TEST_F(TProductPagesTest, ARefusedFolderIsExplainedInTheRunsLanguage) {
    struct Case {
        std::wstring Language;
        std::wstring Path;
        std::wstring Expected;
    };
    const Case cases[] = {
        {L"English.lng", L"C:\\Windows",
         L"Cannot install into \"C:\\Windows\": choose a folder of its own for the program."},
        {L"Russian.lng", L"C:\\Windows",
         L"Нельзя установить в \"C:\\Windows\": выберите для программы отдельную папку."},
        {L"German.lng", L"C:\\Apps\\a|b",
         L"Die Installation in \"C:\\Apps\\a|b\" ist nicht möglich: Ein Ordnername darf das Zeichen \"|\" nicht "
         L"enthalten."},
        // a bare name is not a full path, whatever folder is current
        {L"English.lng", L"QIRO",
         L"Cannot install into \"QIRO\": this is not a full path; start it with a drive (C:\\) or a server's share "
         L"(\\\\server\\share)."},
        {L"Russian.lng", L"QIRO",
         L"Нельзя установить в \"QIRO\": это не полный путь; начните его с диска (C:\\) или с общей папки сервера "
         L"(\\\\сервер\\папка)."},
        {L"German.lng", L"QIRO",
         L"Die Installation in \"QIRO\" ist nicht möglich: Das ist kein vollständiger Pfad; beginnen Sie ihn mit einem "
         L"Laufwerk (C:\\) oder der Freigabe eines Servers (\\\\Server\\Freigabe)."},
        {L"German.lng", L"\\\\localhost\\C$\\Windows",
         L"Die Installation in \"\\\\localhost\\C$\\Windows\" ist nicht möglich: \"C$\" gibt ein ganzes Laufwerk "
         L"oder Windows frei; nennen Sie den Ordner über sein Laufwerk oder über eine eigens dafür eingerichtete "
         L"Freigabe."},
        // a new folder inside Windows' or the users' folder is not refused as "not its own": the
        // refusal says where it lies
        {L"English.lng", L"C:\\Windows\\QIRO",
         L"Cannot install into \"C:\\Windows\\QIRO\": it lies inside the Windows folder, which is kept for the "
         L"files of Windows itself."},
        {L"German.lng", L"C:\\Windows\\QIRO",
         L"Die Installation in \"C:\\Windows\\QIRO\" ist nicht möglich: Der Ordner liegt im Windows-Ordner, der den "
         L"Dateien von Windows selbst vorbehalten ist."},
        {L"Russian.lng", L"C:\\Windows\\QIRO",
         L"Нельзя установить в \"C:\\Windows\\QIRO\": папка находится внутри папки Windows, которая отведена для "
         L"файлов самой Windows."},
        {L"English.lng", L"C:\\users\\QIRO",
         L"Cannot install into \"C:\\users\\QIRO\": it lies in the users' folder, where every folder is the profile "
         L"of a user."},
        {L"German.lng", L"C:\\users\\QIRO",
         L"Die Installation in \"C:\\users\\QIRO\" ist nicht möglich: Der Ordner liegt im Benutzerordner, in dem "
         L"jeder Ordner das Profil eines Benutzers ist."},
        {L"Russian.lng", L"C:\\users\\QIRO",
         L"Нельзя установить в \"C:\\users\\QIRO\": папка находится в папке пользователей, где каждая папка — "
         L"профиль пользователя."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Language));
        CreateSetup(c.Language);
        auto page = MakePage<TSetupPageSetup>();
        page->PathEdit()->SetText(c.Path);
        std::wstring message;
        try {
            page->CheckNext();
        } catch (const Exception &e) { message = e.Message(); }
        EXPECT_EQ(message, c.Expected);
    }
}

// On the half-full drive of 1 MiB and in the folder nobody may write into that the test's
// script prepares (drive_conditions.sh), Next on the folder page refuses in the run's
// language: the space needed (with the language's decimal separator) and the 512 KB free, or
// the folder that refused with the system's reason.
TEST_F(TProductPagesTest, DISABLED_TheFolderPageRefusesAFullDriveAndALockedFolder) {
    const char *halfFull = std::getenv("QIRO_HALF_FULL_FOLDER");
    const char *lockedFolder = std::getenv("QIRO_LOCKED_FOLDER");
    ASSERT_TRUE(halfFull && lockedFolder) << "QIRO_HALF_FULL_FOLDER and QIRO_LOCKED_FOLDER are not set";
    const std::wstring full = Utf8ToWide(halfFull) + L"\\QIRO";
    const std::wstring locked = Utf8ToWide(lockedFolder);
    const std::wstring drive = full.substr(0, 2);
    const std::wstring reason = SysErrorMessage(ERROR_ACCESS_DENIED);
    struct Case {
        std::wstring Language;
        std::wstring Path;
        std::wstring Starts; // the refusal, up to the space needed where there is one
        std::wstring Ends;
    };
    const Case cases[] = {
        {L"English.lng", full, L"Cannot install into \"" + full + L"\": it needs ",
         L" MB, and the drive \"" + drive + L"\" has only 512 KB free."},
        {L"German.lng", full, L"Die Installation in \"" + full + L"\" ist nicht möglich: Sie braucht ",
         L" MB, auf dem Laufwerk \"" + drive + L"\" sind aber nur 512 KB frei."},
        {L"Russian.lng", full, L"Нельзя установить в \"" + full + L"\": нужно ",
         L" МБ, а на диске \"" + drive + L"\" свободно только 512 КБ."},
        {L"English.lng", locked + L"\\QIRO",
         L"Cannot install into \"" + locked + L"\\QIRO\": Setup may not write into \"" + locked + L"\" (",
         reason + L")."},
        {L"German.lng", locked + L"\\QIRO",
         L"Die Installation in \"" + locked + L"\\QIRO\" ist nicht möglich: Das Setup darf nicht in \"" + locked +
             L"\" schreiben (",
         reason + L")."},
        {L"Russian.lng", locked + L"\\QIRO",
         L"Нельзя установить в \"" + locked + L"\\QIRO\": программе установки нельзя записывать в \"" + locked +
             L"\" (",
         reason + L")."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Language + L" " + c.Path));
        CreateSetup(c.Language);
        auto page = MakePage<TSetupPageSetup>();
        page->PathEdit()->SetText(c.Path);
        std::wstring message = L"accepted";
        try {
            page->CheckNext();
        } catch (const Exception &e) { message = e.Message(); }
        EXPECT_TRUE(obStartsWith(message, c.Starts, false)) << WideToUtf8(message);
        EXPECT_TRUE(obEndsWith(message, c.Ends, false)) << WideToUtf8(message);
    }
}

// ---- Whole sentences ------------------------------------------------------------------------------------

// The screen's pixels of a control as the window shows them now.
test_controls::TPicture OnScreen(TControl *control) {
    RECT r = control->BoundsRect();
    MapWindowPoints(control->Parent()->Handle(), nullptr, reinterpret_cast<POINT *>(&r), 2);
    return CaptureScreen(r);
}

// A wrapped label on a real wizard page draws the whole of its text: its last glyph shows (the
// picture changes when the last character is dropped), in English and Russian, at 96 and 144
// dpi, with and without "&" in the text (which the label shows as it is).
TEST_F(TProductPagesFormTest, AWrappedLabelDrawsItsLastCharacter) {
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        for (const int32_t dpi : {96, 144}) {
            SCOPED_TRACE(testing::Message() << WideToUtf8(language) << " " << dpi << " dpi");
            CreateSetup(language);
            auto form = ShownWizardAt(dpi);
            auto *page = Find<TSetupPageSetup>(form.get());
            ASSERT_NE(page, nullptr);
            form->SetActivePage(page);
            auto *hint = dynamic_cast<TORBLabel *>(page->FindComponent(L"CB3Hint"));
            ASSERT_NE(hint, nullptr);
            const std::wstring text = hint->Caption();
            for (const std::wstring &shown : {text, L"Q&A: " + text, L"R&&B " + text}) {
                SCOPED_TRACE(WideToUtf8(shown));
                hint->SetCaption(shown);
                Settle();
                const test_controls::TPicture whole = OnScreen(hint);
                hint->SetCaption(shown.substr(0, shown.size() - 1));
                Settle();
                EXPECT_NE(OnScreen(hint).Pixels, whole.Pixels) << "the last character is not drawn";
            }
            hint->SetCaption(text);
            Settle();
            test_controls::SavePng(CaptureScreen(form->Handle()),
                                   L"product_hint_" + obChangeFileExt(language, L"") + L"_" + std::to_wstring(dpi));
            form->Close();
        }
    }
}

// The check and radio boxes of a page and of the controls it owns.
void CollectBoxes(TComponent *owner, std::vector<TORBCustomCheckBox *> &boxes) {
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
        if (auto *box = dynamic_cast<TORBCustomCheckBox *>(owner->Components(i))) boxes.push_back(box);
        CollectBoxes(owner->Components(i), boxes);
    }
}

// Every check box and radio box of every page the installer and the uninstaller show, in each
// language, at 96 and 144 dpi, draws the whole of its caption: its last glyph shows (the
// picture changes when the last character is dropped), however long the translation is; and
// no box runs into another.
TEST_F(TProductPagesFormTest, EveryCheckAndRadioBoxDrawsItsLastCharacter) {
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        for (const bool uninstall : {false, true}) {
            for (const int32_t dpi : {96, 144}) {
                SCOPED_TRACE(testing::Message()
                             << WideToUtf8(language) << (uninstall ? " uninstall " : " install ") << dpi << " dpi");
                if (uninstall) {
                    FSetup.reset();
                    auto package =
                        New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
                    auto product = StreamOf(BuildTestPackage(
                        {{L"QIRO.exe", TextBytes("program")}, {L"Uninstall.ini", TextBytes("[Files]\r\n")}}));
                    FSetup = New<TSetup>(L"", package.get(), product.get());
                    ASSERT_EQ(FSetup->Mode(), smUninstall);
                    FSetup->Resources()->LoadLanguage(language);
                } else {
                    CreateSetup(language);
                }
                auto form = ShownWizardAt(dpi);
                int32_t checked = 0;
                for (int32_t p = 0; p < form->Pages()->Count(); ++p) {
                    TSetupCustomPage *page = form->Pages()->Items(p);
                    // The running pages start the run when shown; they hold no boxes.
                    if (dynamic_cast<TSetupPageInstall *>(page)) continue;
                    std::vector<TORBCustomCheckBox *> boxes;
                    CollectBoxes(page, boxes);
                    if (boxes.empty()) continue;
                    form->SetActivePage(page);
                    Settle();
                    // However many lines a translation takes, no box runs into another.
                    for (size_t i = 0; i < boxes.size(); ++i)
                        for (size_t j = i + 1; j < boxes.size(); ++j) {
                            if (!boxes[i]->Visible() || !boxes[j]->Visible()) continue;
                            RECT common{};
                            const RECT a = boxes[i]->BoundsRect(), b = boxes[j]->BoundsRect();
                            EXPECT_FALSE(IntersectRect(&common, &a, &b))
                                << WideToUtf8(boxes[i]->Name() + L" and " + boxes[j]->Name() + L" overlap");
                        }
                    for (TORBCustomCheckBox *box : boxes) {
                        const std::wstring text = box->Caption();
                        SCOPED_TRACE(WideToUtf8(page->Name() + L"/" + box->Name() + L": " + text));
                        ASSERT_FALSE(text.empty());
                        // Boxes the page shows only in some runs (an update's) are shown here too.
                        const bool wasVisible = box->Visible();
                        box->SetVisible(true);
                        Settle();
                        const test_controls::TPicture whole = OnScreen(box);
                        EXPECT_LE(box->BoundsRect().right, page->ClientWidth()) << "the box stands inside its page";
                        box->SetCaption(text.substr(0, text.size() - 1));
                        Settle();
                        EXPECT_NE(OnScreen(box).Pixels, whole.Pixels) << "the last character is not drawn";
                        box->SetCaption(text);
                        box->SetVisible(wasVisible);
                        ++checked;
                    }
                    Settle();
                    if (uninstall || dpi == 144)
                        test_controls::SavePng(CaptureScreen(form->Handle()),
                                               L"product_boxes_" + obChangeFileExt(language, L"") + L"_" +
                                                   page->Name() + L"_" + std::to_wstring(dpi));
                }
                EXPECT_GE(checked, uninstall ? 2 : 10) << "the boxes were found";
                form->Close();
            }
        }
    }
}

// ---- The keyboard ----------------------------------------------------------------------------------

TWinControl *FocusedControl() { return TWinControl::FindControl(GetFocus()); }

bool FocusIsWithin(TWinControl *control) {
    TWinControl *focused = FocusedControl();
    return focused && (focused == control || control->ContainsControl(focused));
}

// The folder page at 144 dpi by keyboard alone: Tab goes from the text of the folder to Browse,
// which shows its focus and opens the folder browser on Space and on Enter; the next Tab comes
// to the checked mode radio only (the group is one stop), whose arrows choose the other mode
// and back; Shift+Tab goes the same way back through Browse and the text. Pictures of the
// focused Browse and radio, light and dark.
TEST_F(TProductPagesFormTest, TheFolderPagesBrowseAndModeRadiosAreReachedByTheKeyboard) {
    int32_t browsed = 0;
    SetSetupFolderBrowser([&browsed](std::wstring &, HWND, const std::wstring &) {
        ++browsed;
        return false;
    });
    TSetup *setup = CreateSetup();
    auto form = ShownWizardAt(144);
    auto *page = Find<TSetupPageSetup>(form.get());
    ASSERT_NE(page, nullptr);
    form->SetActivePage(page);
    Settle();
    TORBEdit *edit = page->PathEdit();
    TORBEditButtonSubClass *browse = edit->Buttons()->Items(0)->SubClass();
    const std::wstring normalPath = setup->DestPath();
    ASSERT_TRUE(page->NormalRadio()->Checked());
    EXPECT_FALSE(page->PortableRadio()->TabStop()) << "the unchecked radio is no stop of its own";

    edit->SetFocus();
    Settle();
    ASSERT_TRUE(FocusIsWithin(edit));
    PressKey(VK_TAB);
    EXPECT_TRUE(FocusIsWithin(edit)) << "Browse belongs to the edit";
    EXPECT_EQ(edit->KeyboardButton(), 0);
    EXPECT_TRUE(browse->Flag(TORBButtonFlag::Focused)) << "Browse shows the focus";
    {
        TDarkMode mode;
        for (const bool dark : {false, true}) {
            mode.Write(dark);
            SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
            form->Invalidate();
            edit->Invalidate();
            Settle();
            test_controls::SavePng(CaptureScreen(form->Handle()),
                                   dark ? L"keyboard_folder_browse_144_dark" : L"keyboard_folder_browse_144_light");
        }
        mode.Set(false);
        SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    }
    PressKey(VK_SPACE);
    EXPECT_EQ(browsed, 1) << "Space presses Browse";
    PressKey(VK_RETURN);
    EXPECT_EQ(browsed, 2) << "Enter presses Browse, not Next";
    EXPECT_EQ(form->CurrentPage(), page);

    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), page->NormalRadio()) << "Tab comes to the checked radio";
    EXPECT_FALSE(browse->Flag(TORBButtonFlag::Focused));
    PressKey(VK_UP);
    EXPECT_EQ(FocusedControl(), page->PortableRadio());
    EXPECT_TRUE(page->PortableRadio()->Checked()) << "the arrow chooses as a click does";
    EXPECT_TRUE(setup->GetFlag(sfPortable));
    EXPECT_EQ(setup->DestPath(), setup->ProductInfo()->GetDefaultPortablePath());
    Settle();
    test_controls::SavePng(CaptureScreen(form->Handle()), L"keyboard_folder_portable_144");
    PressKey(VK_DOWN);
    EXPECT_EQ(FocusedControl(), page->NormalRadio());
    EXPECT_FALSE(setup->GetFlag(sfPortable));
    EXPECT_EQ(setup->DestPath(), normalPath);
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), form->bBack()) << "the group is one stop: the next Tab leaves it";

    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_EQ(FocusedControl(), page->NormalRadio());
    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(FocusIsWithin(edit));
    EXPECT_EQ(edit->KeyboardButton(), 0) << "Shift+Tab comes back to Browse first";
    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(FocusIsWithin(edit));
    EXPECT_EQ(edit->KeyboardButton(), -1) << "then to the text";
    PressKey(VK_TAB);
    EXPECT_EQ(edit->KeyboardButton(), 0);
    PressKey(L'A');
    EXPECT_EQ(edit->KeyboardButton(), -1) << "another key gives the keyboard back to the text";
    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_FALSE(FocusIsWithin(edit)) << "Shift+Tab from the text leaves the edit";
    EXPECT_EQ(browsed, 2);
    form->Close();
}

// The extras page by keyboard: each link label is a Tab stop after the boxes; its link shows the
// focus, and Enter or Space opens it through the setup's own opener (as the user). Pictures of
// the focused links, light and dark.
TEST_F(TProductPagesFormTest, TheExtrasLinksAreReachedAndOpenedByTheKeyboard) {
    static std::vector<std::wstring> opened;
    opened.clear();
    // The browser is started with the link as its parameter.
    const TORBShellExecuteFunc shell = obSetShellExecuteFunc([](const std::wstring &, const std::wstring &params) {
        opened.push_back(params);
        return true;
    });
    auto restoreShell = obScopeExit([shell] { obSetShellExecuteFunc(shell); });
    CreateSetup(L"Russian.lng");
    auto form = ShownWizardAt(144);
    auto *page = Find<TSetupPageAddons>(form.get());
    ASSERT_NE(page, nullptr);
    form->SetActivePage(page);
    Settle();
    page->ShortcutsBox()->SetFocus();
    Settle();
    TDarkMode mode;
    const struct {
        TORBFormattedLabel *Label;
        const wchar_t *Link;
        const wchar_t *Picture;
    } steps[] = {{page->Label1(), L"https://addons.qiro.example/", L"keyboard_addons_link1_144"},
                 {page->Label2(), L"https://addons.qiro.example/viewer", L"keyboard_addons_link2_144"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(WideToUtf8(step.Link));
        PressKey(VK_TAB);
        ASSERT_EQ(FocusedControl(), step.Label);
        EXPECT_EQ(step.Label->FocusedLink(), 0);
        for (const bool dark : {false, true}) {
            mode.Write(dark);
            SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
            form->Invalidate();
            page->Invalidate();
            Settle();
            test_controls::SavePng(CaptureScreen(form->Handle()),
                                   std::wstring(step.Picture) + (dark ? L"_dark" : L"_light"));
        }
        opened.clear();
        PressKey(VK_RETURN);
        PressKey(VK_SPACE);
        EXPECT_EQ(opened, (std::vector<std::wstring>{step.Link, step.Link}));
        EXPECT_EQ(form->CurrentPage(), page) << "Enter on a link does not press Next";
    }
    mode.Set(false);
    SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    form->Close();
}

// The accelerators of a page's controls: Back and Next as the page shows them, and each visible
// box. The character after a single "&", upper case.
std::vector<std::pair<wchar_t, std::wstring>> Accelerators(TWizardForm *form, TSetupCustomPage *page) {
    std::vector<std::pair<wchar_t, std::wstring>> found;
    auto add = [&found](const std::wstring &caption) {
        for (size_t i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != L'&') continue;
            if (caption[i + 1] != L'&') {
                wchar_t upper[2] = {caption[i + 1], 0};
                CharUpperBuffW(upper, 1);
                found.emplace_back(upper[0], caption);
                return;
            }
            ++i;
        }
    };
    for (TORBButton *button : {form->bBack(), form->bNext()})
        if (button->Visible()) add(button->Caption());
    std::vector<TORBCustomCheckBox *> boxes;
    CollectBoxes(page, boxes);
    for (TORBCustomCheckBox *box : boxes)
        if (box->Visible()) add(box->Caption());
    return found;
}

// Every choice of the folder, integration and uninstall pages has an accelerator, in each
// language, and no two controls a page shows share one; Alt with it chooses the box as a
// click does.
TEST_F(TProductPagesFormTest, EveryChoiceHasAnAcceleratorOfItsOwnOnItsPage) {
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        for (const bool uninstall : {false, true}) {
            SCOPED_TRACE(testing::Message() << WideToUtf8(language) << (uninstall ? " uninstall" : " install"));
            if (uninstall) {
                FSetup.reset();
                auto package = New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
                auto product = StreamOf(BuildTestPackage(
                    {{L"QIRO.exe", TextBytes("program")}, {L"Uninstall.ini", TextBytes("[Files]\r\n")}}));
                FSetup = New<TSetup>(L"", package.get(), product.get());
                FSetup->Resources()->LoadLanguage(language);
            } else {
                CreateSetup(language);
            }
            auto form = ShownWizardAt(96);
            int32_t pagesChecked = 0;
            for (int32_t p = 0; p < form->Pages()->Count(); ++p) {
                TSetupCustomPage *page = form->Pages()->Items(p);
                const bool choices = dynamic_cast<TSetupPageSetup *>(page) ||
                                     dynamic_cast<TSetupPageIntegration *>(page) ||
                                     dynamic_cast<TSetupPageUninstallParams *>(page);
                if (!choices) continue;
                SCOPED_TRACE(WideToUtf8(page->Name()));
                ++pagesChecked;
                form->SetActivePage(page);
                Settle();
                std::vector<TORBCustomCheckBox *> boxes;
                CollectBoxes(page, boxes);
                // The update's boxes show only over an installation: here they show too.
                for (TORBCustomCheckBox *box : boxes) box->SetVisible(true);
                const auto found = Accelerators(form.get(), page);
                for (size_t i = 0; i < found.size(); ++i)
                    for (size_t j = i + 1; j < found.size(); ++j)
                        EXPECT_NE(found[i].first, found[j].first)
                            << WideToUtf8(found[i].second) << " / " << WideToUtf8(found[j].second);
                for (TORBCustomCheckBox *box : boxes) {
                    SCOPED_TRACE(WideToUtf8(box->Name() + L": " + box->Caption()));
                    const auto own = std::find_if(found.begin(), found.end(),
                                                  [box](const auto &a) { return a.second == box->Caption(); });
                    ASSERT_NE(own, found.end()) << "the box has an accelerator";
                    if (!box->Enabled()) continue;
                    const bool before = box->Checked();
                    // The page's own answer to the click (the update's box, say, follows what the
                    // product allows) is not what is asked here: the click is counted instead.
                    const TNotifyEvent pageClick = box->OnClick();
                    int32_t clicks = 0;
                    box->SetOnClick([&clicks](TObject *) { ++clicks; });
                    form->bNext()->SetFocus();
                    // As the keyboard types it: the small letter.
                    wchar_t typed[2] = {own->first, 0};
                    CharLowerBuffW(typed, 1);
                    PostMessageW(GetFocus(), WM_SYSCHAR, typed[0], 1 << 29);
                    ProcessMessagesFor(30);
                    box->SetOnClick(pageClick);
                    EXPECT_EQ(clicks, 1) << "Alt with the accelerator clicks the box";
                    EXPECT_EQ(FocusedControl(), box) << "and gives it the focus";
                    if (dynamic_cast<TORBRadioBox *>(box)) {
                        EXPECT_TRUE(box->Checked());
                    } else {
                        EXPECT_NE(box->Checked(), before);
                    }
                }
            }
            EXPECT_EQ(pagesChecked, uninstall ? 1 : 2);
            form->Close();
        }
    }
}

// The summary names the choices by the captions of their boxes, without the accelerator marks
// the boxes carry, in each language.
TEST_F(TProductPagesFormTest, TheSummaryNamesTheChoicesWithoutTheirAcceleratorMarks) {
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        SCOPED_TRACE(WideToUtf8(language));
        TSetup *setup = CreateSetup(language);
        auto form = ShownWizardAt(96);
        auto *ready = Find<TSetupPageReadyToInstall>(form.get());
        ASSERT_NE(ready, nullptr);
        form->SetActivePage(ready);
        const std::wstring summary = ready->Viewer()->InnerViewer()->Text();
        const std::wstring desktop = setup->Resources()->GetString(L"PageIntegration", L"CB1");
        ASSERT_NE(desktop.find(L'&'), std::wstring::npos) << "the box has its accelerator";
        EXPECT_NE(summary.find(StripHotkey(desktop)), std::wstring::npos) << WideToUtf8(summary);
        EXPECT_EQ(summary.find(L'&'), std::wstring::npos) << WideToUtf8(summary);
        form->Close();
    }
}

// Every sentence of a page is drawn whole: for each visible label with a caption, its picture
// changes when the last character is dropped, which a sentence cut at the label's edge or
// bottom would not. The captions are restored afterwards.
void ExpectEveryLabelDrawnWhole(TWinControl *page) {
    int32_t checked = 0;
    for (int32_t i = 0; i < page->ControlCount(); ++i) {
        auto *label = dynamic_cast<TORBLabel *>(page->Controls(i));
        if (!label || !label->Visible() || label->Caption().size() < 2) continue;
        const std::wstring text = label->Caption();
        SCOPED_TRACE(WideToUtf8(label->Name() + L": " + text));
        ++checked;
        const test_controls::TPicture whole = OnScreen(label);
        label->SetCaption(text.substr(0, text.size() - 1));
        Settle();
        EXPECT_NE(OnScreen(label).Pixels, whole.Pixels) << "the last character is not drawn";
        label->SetCaption(text);
        Settle();
    }
    EXPECT_GT(checked, 0) << "no sentence on the page";
}

// Pictures of the sentences a person reads, in English and Russian, light and dark, at 96 and
// 144 dpi: the welcome page with its notice, the notice box on accepting the licence, the folder
// page with the portable hint, and the box that refuses a folder. Each sentence is drawn whole.
TEST_F(TProductPagesFormTest, PicturesOfTheSentencesAPersonReads) {
    SetSetupMessageBox(nullptr); // the real boxes
    TDarkMode mode;
    for (const wchar_t *language : {L"English.lng", L"Russian.lng"}) {
        for (const int32_t dpi : {96, 144}) {
            for (const bool dark : {false, true}) {
                const std::wstring name =
                    obChangeFileExt(language, L"") + L"_" + std::to_wstring(dpi) + (dark ? L"_dark" : L"_light");
                SCOPED_TRACE(WideToUtf8(name));
                mode.Set(dark);
                CreateSetup(language);
                auto form = ShownWizardAt(dpi);
                Settle();
                auto *welcome = Find<TSetupPageWelcome>(form.get());
                ASSERT_NE(welcome, nullptr);
                ExpectEveryLabelDrawnWhole(welcome);
                EXPECT_FALSE(
                    test_controls::SavePng(CaptureScreen(form->Handle()), L"sentences_welcome_" + name).empty());

                auto *licence = Find<TSetupPageLicense>(form.get());
                ASSERT_NE(licence, nullptr);
                form->SetActivePage(licence);
                Settle();
                std::wstring notice;
                {
                    test_dialogs::TModalScript script([&](HWND dialog) {
                        Settle();
                        notice = test_controls::SavePng(CaptureScreen(dialog), L"sentences_licence_notice_" + name);
                        const test_dialogs::TDialogSeen seen = test_dialogs::ReadDialog(dialog);
                        if (seen.Buttons.empty()) return false;
                        test_dialogs::Press(dialog, seen.Buttons[0]);
                        return true;
                    });
                    licence->Accept()->ChangeChecked(true);
                    EXPECT_TRUE(script.Finished());
                }
                EXPECT_FALSE(notice.empty());

                auto *page = Find<TSetupPageSetup>(form.get());
                ASSERT_NE(page, nullptr);
                form->SetActivePage(page);
                page->PathEdit()->SetText(obShellGetSpecialFolder(CSIDL_WINDOWS));
                Settle();
                ExpectEveryLabelDrawnWhole(page);
                EXPECT_FALSE(
                    test_controls::SavePng(CaptureScreen(form->Handle()), L"sentences_folder_" + name).empty());
                std::wstring refusal;
                {
                    test_dialogs::TModalScript script([&](HWND dialog) {
                        Settle();
                        refusal = test_controls::SavePng(CaptureScreen(dialog), L"sentences_refusal_" + name);
                        const test_dialogs::TDialogSeen seen = test_dialogs::ReadDialog(dialog);
                        if (seen.Buttons.empty()) return false;
                        test_dialogs::Press(dialog, seen.Buttons[0]);
                        return true;
                    });
                    // As the program shows an error that reaches the application.
                    try {
                        form->bNextClick(nullptr);
                        ADD_FAILURE() << "the folder was accepted";
                    } catch (const EInstallerInstallError &) { Application()->ShowException(std::current_exception()); }
                    EXPECT_TRUE(script.Finished());
                }
                EXPECT_FALSE(refusal.empty());
            }
        }
    }
    mode.Set(false);
}

// ---- The library's dialogs in the run's language ---------------------------------------------------------

// The captions of the buttons a form holds.
std::vector<std::wstring> ButtonCaptions(TComponent *owner) {
    std::vector<std::wstring> captions;
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
        if (auto *button = dynamic_cast<TORBButton *>(owner->Components(i))) captions.push_back(button->Caption());
        const std::vector<std::wstring> inner = ButtonCaptions(owner->Components(i));
        captions.insert(captions.end(), inner.begin(), inner.end());
    }
    return captions;
}

bool Holds(const std::vector<std::wstring> &texts, const std::wstring &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A Russian run's folder browser and message boxes speak Russian: the browser's caption and
// new-folder button (Common/lBrowse, lNewFolder) and the boxes' OK and Cancel (lOk, lCancel).
TEST_F(TProductPagesFormTest, ARussianRunsFolderBrowserAndMessageBoxesSpeakRussian) {
    SetSetupFolderBrowser([](std::wstring &path, HWND owner, const std::wstring &caption) {
        return TORBFolderBrowser::Execute(path, owner, caption);
    });
    TSetup *setup = CreateSetup(L"Russian.lng");
    auto common = [setup](const wchar_t *key) { return setup->Resources()->GetString(L"Common", key); };
    ASSERT_EQ(common(L"lCancel"), L"Отмена");
    auto form = ShowForm();
    auto *page = Find<TSetupPageSetup>(form.get());
    ASSERT_NE(page, nullptr);
    form->SetActivePage(page);
    Settle();

    std::wstring title;
    std::vector<std::wstring> buttons;
    std::wstring saved;
    {
        int32_t ticks = 0;
        test_dialogs::TModalScript script([&] {
            TCustomForm *dialog = Screen()->ActiveForm();
            if (!dialog || dialog == form.get() || ++ticks < 6) return false;
            title = dialog->Caption();
            buttons = ButtonCaptions(dialog);
            saved = test_controls::SavePng(CaptureScreen(dialog->Handle()), L"product_folder_browser_ru");
            PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
            return true;
        });
        page->Browse();
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_FALSE(saved.empty());
    EXPECT_EQ(title, common(L"lBrowse"));
    EXPECT_TRUE(Holds(buttons, common(L"lNewFolder"))) << "no button " << WideToUtf8(common(L"lNewFolder"));
    EXPECT_TRUE(Holds(buttons, common(L"lCancel")));
    EXPECT_TRUE(Holds(buttons, common(L"lOk")));

    test_dialogs::TDialogSeen seen;
    {
        test_dialogs::TModalScript script([&](HWND dialog) {
            seen = test_dialogs::ReadDialog(dialog);
            test_controls::SavePng(CaptureScreen(dialog), L"product_message_box_ru");
            if (seen.Buttons.size() < 2) return false;
            test_dialogs::Press(dialog, seen.Buttons[1]);
            return true;
        });
        EXPECT_EQ(obMessageBox(form->Handle(), common(L"QM"), form->Caption(), MB_OKCANCEL | MB_ICONQUESTION),
                  IDCANCEL);
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_EQ(seen.ButtonCaptions(), (std::vector<std::wstring>{common(L"lOk"), common(L"lCancel")}));
    EXPECT_TRUE(seen.HasText(common(L"QM")));
    form->Close();
}

// ---- A screen whose work area is smaller than the wizard ------------------------------------------------

// The wizard (and the folder browser it opens) at a scale at which it is larger than the work
// area of the screen is drawn at the largest smaller scale at which it fits: whole and on the
// work area, every button above (or beside) the taskbar. Where it fits, it keeps the screen's
// scale. The tight side is the height under a taskbar at the bottom, the width beside one at the
// left or right and on an upright screen. Pictures of the whole screen, the taskbar's strip
// darkened, light and dark.
TEST_F(TProductPagesFormTest, AWizardLargerThanTheWorkAreaShowsWholeOnItAtTheLargestScaleThatFits) {
    SetSetupFolderBrowser([](std::wstring &path, HWND owner, const std::wstring &caption) {
        return TORBFolderBrowser::Execute(path, owner, caption);
    });
    struct Case {
        const char *What;
        RECT Monitor, WorkArea;
        int32_t Dpi;
        bool Fits;       // at the screen's own scale
        bool WidthTight; // the width, not the height, keeps the next larger scale from fitting
    };
    const Case cases[] = {
        {"1280 x 720 at 150 %, a 48-pixel taskbar", {0, 0, 1280, 720}, {0, 0, 1280, 672}, 144, false, false},
        {"1366 x 768 at 175 %, a 40-pixel taskbar", {0, 0, 1366, 768}, {0, 0, 1366, 728}, 168, false, false},
        {"1280 x 1024 at 150 %, a 40-pixel taskbar", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, 144, true, false},
        {"1024 x 768 at 150 %, a 64-pixel taskbar left", {0, 0, 1024, 768}, {64, 0, 1024, 768}, 144, false, true},
        {"1024 x 768 at 150 %, a 64-pixel taskbar right", {0, 0, 1024, 768}, {0, 0, 960, 768}, 144, false, true},
        {"768 x 1024 upright at 125 %, a 40-pixel taskbar", {0, 0, 768, 1024}, {0, 0, 768, 984}, 120, false, true},
    };
    TDarkMode mode;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TOneMonitor monitor(c.Monitor, c.WorkArea, c.Dpi);
        const std::wstring name = L"wizard_on_" + std::to_wstring(c.Monitor.right) + L"x" +
                                  std::to_wstring(c.Monitor.bottom) + L"_work_" +
                                  std::to_wstring(c.WorkArea.right - c.WorkArea.left) + L"x" +
                                  std::to_wstring(c.WorkArea.bottom - c.WorkArea.top) + L"_at_" +
                                  std::to_wstring(c.WorkArea.left) + L"_" + std::to_wstring(c.Dpi);
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            mode.Set(dark);
            CreateSetup();
            auto form = New<TWizardForm>(nullptr); // scaled as the program's: to its monitor
            form->Show();
            SetForegroundWindow(form->Handle());
            const int32_t dpi = form->CurrentPPI();
            RECT window{};
            GetWindowRect(form->Handle(), &window);
            if (c.Fits) {
                EXPECT_EQ(dpi, c.Dpi) << "the screen's own scale";
            } else {
                EXPECT_LT(dpi, c.Dpi);
                EXPECT_GE(dpi, 96);
                // The largest: one step more would not fit, on the side the row names.
                const int32_t frameWidth = (window.right - window.left) - form->ClientWidth();
                const int32_t frameHeight = (window.bottom - window.top) - form->ClientHeight();
                const bool wider =
                    frameWidth + MulDiv(kWizardClientWidth, dpi + 1, 96) > c.WorkArea.right - c.WorkArea.left;
                const bool taller =
                    frameHeight + MulDiv(kWizardClientHeight, dpi + 1, 96) > c.WorkArea.bottom - c.WorkArea.top;
                EXPECT_TRUE(c.WidthTight ? wider : taller) << "at " << dpi + 1 << " dpi it would still fit";
            }
            EXPECT_EQ(form->ClientWidth(), MulDiv(kWizardClientWidth, dpi, 96)) << "the layout at the form's scale";
            EXPECT_EQ(form->ClientHeight(), MulDiv(kWizardClientHeight, dpi, 96)) << "the layout at the form's scale";
            EXPECT_TRUE(Inside(window, c.WorkArea)) << WideToUtf8(Text(window));

            // The folder page, whose Back and Next the user must reach; its folder browser too.
            auto *page = Find<TSetupPageSetup>(form.get());
            ASSERT_NE(page, nullptr);
            form->SetActivePage(page);
            Settle();
            for (TWinControl *button :
                 {static_cast<TWinControl *>(form->bBack()), static_cast<TWinControl *>(form->bNext())}) {
                RECT r{};
                GetWindowRect(button->Handle(), &r);
                EXPECT_TRUE(Inside(r, c.WorkArea)) << WideToUtf8(button->Name() + L" at " + Text(r));
                EXPECT_TRUE(Inside(r, window)) << WideToUtf8(button->Name() + L" at " + Text(r));
            }
            test_controls::SavePng(PictureOfMonitor(c.Monitor, c.WorkArea), name + (dark ? L"_dark" : L"_light"));

            std::vector<RECT> browserButtons;
            RECT browser{};
            {
                test_dialogs::TModalScript script([&] {
                    auto *dialog = dynamic_cast<TORBFolderBrowserDialog *>(Screen()->ActiveForm());
                    if (!dialog || !dialog->Visible()) return false;
                    Settle();
                    GetWindowRect(dialog->Handle(), &browser);
                    for (TORBButton *button : {dialog->ButtonCreateNew(), dialog->ButtonCancel(), dialog->ButtonOK()}) {
                        RECT r{};
                        GetWindowRect(button->Handle(), &r);
                        browserButtons.push_back(r);
                    }
                    test_controls::SavePng(PictureOfMonitor(c.Monitor, c.WorkArea),
                                           name + L"_folder_browser" + (dark ? L"_dark" : L"_light"));
                    PostMessageW(dialog->Handle(), WM_CLOSE, 0, 0);
                    return true;
                });
                page->Browse();
                EXPECT_TRUE(script.Finished());
            }
            EXPECT_TRUE(Inside(browser, c.WorkArea)) << "the folder browser at " << WideToUtf8(Text(browser));
            ASSERT_EQ(browserButtons.size(), 3u);
            for (const RECT &r : browserButtons) {
                EXPECT_TRUE(Inside(r, c.WorkArea)) << "a button of the folder browser at " << WideToUtf8(Text(r));
                EXPECT_TRUE(Inside(r, browser)) << "a button of the folder browser at " << WideToUtf8(Text(r));
            }
            form->Close();
        }
    }
    mode.Set(false);
}

// ---- The wizard run of the program ----------------------------------------------------------------------

std::vector<std::pair<std::wstring, std::wstring>> gShellCalls;
bool gShellRefuses = false;
bool RecordShell(const std::wstring &file, const std::wstring &params) {
    gShellCalls.emplace_back(file, params);
    if (gShellRefuses) SetLastError(ERROR_FILE_NOT_FOUND);
    return !gShellRefuses;
}

// An unattended update with "/RUN" through the wizard: the wizard closes by itself, then the
// finish action starts once (not again when the wizard is freed); when it cannot start, the
// run raises its error for the program's error box instead of losing it.
TEST_F(TProductPagesTest, TheWizardRunStartsTheFinishActionsOnceAndRaisesTheirFailure) {
    SetupProductInfoClass = &TTestProductInfo::Create; // a run without actions
    const std::wstring dest = FTemp + L"Update\\";
    MakeFolder(dest);
    gTestProduct.Versions[dest] = 4000;
    const TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordShell);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the action cannot start" : "the action starts");
        TSetup *setup = CreateSetup(L"English.lng", L"/AUTO=\"" + dest + L"\" /UPDATE /RUN");
        ASSERT_TRUE(setup->GetFlag(sfUpdate) && setup->GetFlag(sfRun));
        gShellCalls.clear();
        gShellRefuses = fails;
        int32_t code = -1;
        std::wstring error;
        try {
            code = SetupRunWizard(setup);
        } catch (const Exception &e) { error = e.Message(); }
        obSetExceptionHandler(nullptr); // the program's handler shows boxes; the tests' must not
        EXPECT_EQ(Application()->MainForm(), nullptr) << "the wizard is gone";
        ASSERT_EQ(gShellCalls.size(), 1u) << "started once";
        EXPECT_NE(gShellCalls[0].second.find(dest + L"QIRO.exe"), std::wstring::npos);
        if (fails) {
            EXPECT_NE(error.find(dest + L"QIRO.exe"), std::wstring::npos) << WideToUtf8(error);
        } else {
            EXPECT_EQ(error, L"");
            EXPECT_EQ(code, 0);
        }
    }
    obSetShellExecuteFunc(previous);
}

// "/AUTO /UPDATE /RUN" whose folder the engine refuses when the wizard starts the run (the
// command line's folder is checked as it is read, so the refused one is set afterwards): the
// run never begins, so the wizard, freed when it cannot be made, starts no finish action; the
// refusal reaches the error box.
TEST_F(TProductPagesTest, AWizardWhoseRunNeverBeganStartsNoFinishAction) {
    SetupProductInfoClass = &TTestProductInfo::Create;
    const std::wstring good = FTemp + L"Old\\QIRO\\";
    const std::wstring refused = obIncludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_WINDOWS));
    gTestProduct.Versions[good] = 4000; // an installation to update, in either folder
    gTestProduct.Versions[refused] = 4000;
    const TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordShell);
    gShellCalls.clear();
    gShellRefuses = false;
    TSetup *setup = CreateSetup(L"English.lng", L"/AUTO=\"" + good + L"\" /UPDATE /RUN");
    setup->SetDestPath(refused);
    ASSERT_TRUE(setup->GetFlag(sfUpdate) && setup->GetFlag(sfRun));
    std::wstring error;
    try {
        SetupRunWizard(setup);
    } catch (const Exception &e) { error = e.Message(); }
    obSetExceptionHandler(nullptr);
    obSetShellExecuteFunc(previous);
    gTestProduct.Versions.erase(good);
    gTestProduct.Versions.erase(refused);
    EXPECT_NE(error.find(L"Cannot install into"), std::wstring::npos) << WideToUtf8(error);
    EXPECT_TRUE(gShellCalls.empty()) << "the old program was not started";
    EXPECT_EQ(setup->State(), stIdle);
}

// ---- The program --------------------------------------------------------------------------------------

// setup.exe of this build, started as a person would.
class TProgram {
public:
    // With errorFile, the program's standard error goes to that file.
    explicit TProgram(const std::wstring &params, const std::wstring &program = ExeFolder() + L"setup.exe",
                      const std::wstring &errorFile = L"") {
        std::wstring commandLine = L"\"" + program + L"\" " + params;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        TFileHandle error;
        if (!errorFile.empty()) {
            SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
            error.Reset(
                CreateFileW(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr));
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdError = error.Get();
        }
        PROCESS_INFORMATION info{};
        FStarted = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, error ? TRUE : FALSE, 0, nullptr,
                                  nullptr, &startup, &info) != FALSE;
        FProcess.Reset(info.hProcess);
        FThread.Reset(info.hThread);
        FProcessId = info.dwProcessId;
    }
    ~TProgram() {
        if (!FStarted) return;
        if (WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(FProcess.Get(), 9);
            WaitForSingleObject(FProcess.Get(), 10000);
        }
    }
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    bool Started() const { return FStarted; }
    DWORD ProcessId() const { return FProcessId; }
    HANDLE Handle() const { return FProcess.Get(); }
    // The program's visible top-level window whose caption ends with "Setup"; nullptr if none.
    HWND Wizard() const { return FindWizard(FProcessId); }
    // Its error box: the visible top-level window captioned exactly "Setup"; nullptr if none.
    HWND ErrorBox() const { return FindTopLevel(FProcessId, L"Setup", true); }
    // The same for a process (0: any process but this one); the uninstaller's ends with its
    // own caption's end.
    static HWND FindWizard(DWORD processId, const wchar_t *captionEnd = L" Setup") {
        return FindTopLevel(processId, captionEnd);
    }
    // A plain start first asks for the language: waits for the "Select Language" dialog of the
    // process (0: any process but this one) and clicks its OK button as the mouse would.
    static bool AnswerLanguageDialog(DWORD processId) {
        HWND dialog = nullptr;
        for (int waited = 0; waited < 60000 && !dialog; waited += 100) {
            Sleep(100);
            dialog = FindTopLevel(processId, L"Select Language");
        }
        if (!dialog) return false;
        Sleep(300);
        HWND ok = nullptr;
        EnumChildWindows(dialog, &VisitOkButton, reinterpret_cast<LPARAM>(&ok));
        if (!ok) return false;
        RECT r{};
        GetClientRect(ok, &r);
        const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
        PostMessageW(ok, WM_MOUSEMOVE, 0, centre);
        PostMessageW(ok, WM_LBUTTONDOWN, MK_LBUTTON, centre);
        PostMessageW(ok, WM_LBUTTONUP, 0, centre);
        return true;
    }
    // Waits for the end; false after timeoutMs. Windows seen meanwhile are counted.
    bool WaitForExit(DWORD timeoutMs, bool &sawWizard) {
        for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
            if (Wizard()) sawWizard = true;
            if (WaitForSingleObject(FProcess.Get(), 50) == WAIT_OBJECT_0) return true;
        }
        return false;
    }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(FProcess.Get(), &code);
        return code;
    }

private:
    struct TSearch {
        DWORD Process;
        const wchar_t *CaptionEnd;
        bool Whole; // the whole caption, not only its end
        HWND Found;
    };
    static HWND FindTopLevel(DWORD processId, const wchar_t *captionEnd, bool whole = false) {
        TSearch search{processId, captionEnd, whole, nullptr};
        EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }
    // Real stdcall functions: the 32-bit build takes no lambda for the system's callback.
    static BOOL CALLBACK Visit(HWND wnd, LPARAM param) {
        auto *s = reinterpret_cast<TSearch *>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(wnd, &process);
        wchar_t caption[256] = {};
        GetWindowTextW(wnd, caption, 256);
        const bool ours = s->Process ? process == s->Process : process != GetCurrentProcessId();
        const bool named =
            s->Whole ? std::wstring(caption) == s->CaptionEnd : obEndsWith(caption, s->CaptionEnd, false);
        if (!ours || !IsWindowVisible(wnd) || !named) return TRUE;
        s->Found = wnd;
        return FALSE;
    }
    static BOOL CALLBACK VisitOkButton(HWND wnd, LPARAM param) {
        wchar_t caption[16] = {};
        GetWindowTextW(wnd, caption, 16);
        if (std::wstring(caption) != L"OK") return TRUE;
        *reinterpret_cast<HWND *>(param) = wnd;
        return FALSE;
    }

    TKernelHandle FProcess, FThread;
    DWORD FProcessId = 0;
    bool FStarted = false;
};

TEST_F(TProductPagesTest, TheProgramWithoutSwitchesShowsTheWizard) {
    TProgram program(L"");
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(TProgram::AnswerLanguageDialog(program.ProcessId())) << "no language dialog";
    HWND wizard = nullptr;
    for (int waited = 0; waited < 60000 && !wizard; waited += 100) {
        Sleep(100);
        wizard = program.Wizard();
    }
    ASSERT_NE(wizard, nullptr) << "no wizard window";
    Sleep(500);
    RECT client{};
    GetClientRect(wizard, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_FALSE(test_controls::SavePng(CaptureScreen(wizard), L"product_program_welcome").empty());
}

// A fault that nothing catches ends setup.exe with 1 and says so on the standard error: left to
// the system, a crash ends with the fault's code, of which a script under Wine reads only the low
// byte. The fault comes from outside, into the running program: a thread of it that starts at
// address 0.
TEST_F(TProductPagesTest, AFaultEndsTheProgramWithOneAndItsCodeOnTheStandardError) {
    const std::wstring errorFile = FTemp + L"fault-stderr.txt";
    TProgram program(L"", ExeFolder() + L"setup.exe", errorFile);
    ASSERT_TRUE(program.Started());
    // Waiting for input: the main block has begun, its handler is in place.
    ASSERT_EQ(WaitForInputIdle(program.Handle(), 60000), 0u) << "the program never waited for input";
    const TKernelHandle faulting(CreateRemoteThread(program.Handle(), nullptr, 0, nullptr, nullptr, 0, nullptr));
    ASSERT_NE(faulting.Get(), nullptr) << "no thread started in the program: " << GetLastError();
    bool unused = false;
    ASSERT_TRUE(program.WaitForExit(60000, unused)) << "the fault did not end the program";
    EXPECT_EQ(program.ExitCode(), 1u);
    // The fault's code: an access violation (its hex digits in either case).
    const std::wstring error = Utf8ToWide(test_files::ReadText(errorFile));
    EXPECT_TRUE(obStartsWith(error, L"Setup: the program stopped on fault c0000005 at ", true)) << WideToUtf8(error);
}

// "/AUTO" without "/SILENT": the wizard shows only the running page and closes by itself
// after a run without errors.
TEST_F(TProductPagesTest, AnUnattendedRunThroughTheWizardInstallsAndClosesByItself) {
    const std::wstring dest = FTemp + L"Auto\\QIRO";
    TProgram program(L"/AUTO=\"" + dest + L"\" /PORTABLE");
    ASSERT_TRUE(program.Started());
    bool sawWizard = false;
    const bool ended = program.WaitForExit(120000, sawWizard);
    if (!ended && program.Wizard())
        test_controls::SavePng(CaptureScreen(program.Wizard()), L"product_program_auto_stuck");
    ASSERT_TRUE(ended) << "the wizard did not close by itself";
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_TRUE(sawWizard) << "the run showed its wizard";
    EXPECT_TRUE(obFileExists(dest + L"\\QIRO.exe"));
    ASSERT_TRUE(obFileExists(dest + L"\\Uninstall.exe"));

    // "/AUTO /UPDATE" over it: the same wizard updates the installation (backing it up first)
    // and closes by itself.
    {
        TProgram update(L"/AUTO=\"" + dest + L"\" /UPDATE");
        ASSERT_TRUE(update.Started());
        bool sawUpdate = false;
        ASSERT_TRUE(update.WaitForExit(120000, sawUpdate)) << "the update's wizard did not close by itself";
        EXPECT_EQ(update.ExitCode(), 0u);
        EXPECT_TRUE(sawUpdate);
        EXPECT_TRUE(obDirectoryExists(dest + L"\\!Backup")) << "the update backed the installation up";
    }

    // The uninstaller as the system starts it (no switches): its temporary copy shows the
    // wizard with the uninstall options.
    TProgram uninstaller(L"", dest + L"\\Uninstall.exe");
    ASSERT_TRUE(uninstaller.Started());
    ASSERT_TRUE(TProgram::AnswerLanguageDialog(0)) << "no language dialog from the uninstaller's copy";
    HWND wizard = nullptr;
    for (int waited = 0; waited < 60000 && !wizard; waited += 100) {
        Sleep(100);
        wizard = TProgram::FindWizard(0, L" Uninstall"); // not "Setup": it installs nothing
    }
    ASSERT_NE(wizard, nullptr) << "no uninstall wizard captioned for the removal";
    Sleep(500);
    EXPECT_FALSE(test_controls::SavePng(CaptureScreen(wizard), L"product_program_uninstall").empty());
    DWORD copy = 0;
    GetWindowThreadProcessId(wizard, &copy);
    std::wstring copyFolder;
    if (const TKernelHandle process{
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, copy)}) {
        wchar_t image[MAX_PATH * 2] = {};
        DWORD length = MAX_PATH * 2;
        const bool named = QueryFullProcessImageNameW(process.Get(), 0, image, &length) != FALSE;
        TerminateProcess(process.Get(), 9);
        WaitForSingleObject(process.Get(), 10000);
        copyFolder = named ? obExtractFilePath(image) : std::wstring();
        EXPECT_TRUE(obStartsWith(obExtractFileName(obExcludeTrailingPathDelimiter(copyFolder)), L"QIRO Setup {", true))
            << "the uninstall wizard does not run from a copy of its own: " << WideToUtf8(copyFolder);
    }
    // The installed uninstaller waits for its copy, ends with the copy's exit code, and takes
    // the copy's folder away: a copy cannot remove its own program.
    bool unused = false;
    EXPECT_TRUE(uninstaller.WaitForExit(10000, unused));
    EXPECT_EQ(uninstaller.ExitCode(), 9u) << "the installed uninstaller ends with its copy's exit code";
    EXPECT_FALSE(copyFolder.empty() || obDirectoryExists(copyFolder))
        << "the copy's folder stays in the temporary folder: " << WideToUtf8(copyFolder);
    EXPECT_TRUE(obFileExists(dest + L"\\QIRO.exe")) << "nothing removed before the user chose to";
}

// Where an error goes, over command lines of the installer and of the uninstaller: a run that
// shows a window (everything but "AUTO" with "SILENT"; an update never runs silently; the
// uninstaller reads "SILENT" only with "AUTO") shows it in the box "Setup", a silent run writes
// it to the standard error and ends with 1 at once; never both, never neither.
TEST_F(TProductPagesTest, AnErrorGoesToTheBoxOfARunThatShowsWindowsElseToTheStandardError) {
    const std::wstring windows = obShellGetSpecialFolder(CSIDL_WINDOWS);
    // An installation to update where the engine refuses to install: the temporary folder.
    const std::wstring temp = obIncludeTrailingPathDelimiter(obGetTempPath());
    const std::wstring tempFolder = obExcludeTrailingPathDelimiter(temp); // no backslash before a quote
    const std::wstring tempInstallation = temp + L"QIRO.ini";
    ASSERT_TRUE(test_files::WriteText(tempInstallation, "[System]\r\nVersion=4510\r\nUserMode=1\r\n"));
    // The uninstaller started from the temporary folder without "PATH" cannot start.
    const std::wstring installed = FTemp + L"Installed\\QIRO";
    {
        TProgram install(L"/AUTO=\"" + installed + L"\" /SILENT");
        bool unused = false;
        ASSERT_TRUE(install.WaitForExit(120000, unused));
        ASSERT_EQ(install.ExitCode(), 0u);
    }
    const std::wstring uninstaller = temp + L"Uninstall.exe";
    ASSERT_TRUE(CopyFileW((installed + L"\\Uninstall.exe").c_str(), uninstaller.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((installed + L"\\Uninstall.dat").c_str(), (temp + L"Uninstall.dat").c_str(), FALSE));
    struct Case {
        std::wstring Params;
        bool Uninstaller;
        bool Box; // else the standard error
        std::wstring Error;
    };
    const std::wstring refused = L"Cannot install into";
    const std::wstring cannotStart = L"Cannot start the Uninstaller";
    const Case cases[] = {
        {L"/AUTO=\"" + windows + L"\" /SILENT", false, false, refused},
        {L"/AUTO=\"" + windows + L"\"", false, true, L""},
        {L"/AUTO=\"" + tempFolder + L"\" /UPDATE", false, true, L""},
        {L"/AUTO=\"" + tempFolder + L"\" /UPDATE /SILENT", false, true, L""}, // an update shows its wizard
        {L"/AUTO=\"" + windows + L"\" /UPDATE /SILENT", false, true, L""},    // nothing to update there
        {L"", true, true, L""},
        {L"/SILENT", true, true, L""}, // the uninstaller reads SILENT only with AUTO
        {L"/AUTO", true, true, L""},
        {L"/AUTO /SILENT", true, false, cannotStart},
        {L"/AUTO /SILENT /UPDATE", true, false, cannotStart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Uninstaller ? "uninstaller " : "setup ") + WideToUtf8(c.Params));
        const std::wstring errorFile = FTemp + L"stderr.txt";
        TProgram program(c.Params, c.Uninstaller ? uninstaller : ExeFolder() + L"setup.exe", errorFile);
        ASSERT_TRUE(program.Started());
        bool box = false;
        bool ended = false;
        for (int waited = 0; waited < 90000 && !box && !ended; waited += 100) {
            box = program.ErrorBox() != nullptr;
            ended = WaitForSingleObject(program.Handle(), 100) == WAIT_OBJECT_0;
        }
        if (box) {
            test_controls::SavePng(CaptureScreen(program.ErrorBox()), L"product_program_error_box");
            EXPECT_TRUE(c.Box) << "a silent run showed a box";
            // The user closes the box, and the wizard a refusal left open: the run still ends
            // as a failure, and the error went to the box only.
            for (int waited = 0; waited < 60000 && !ended; waited += 100) {
                if (HWND shown = program.ErrorBox())
                    PostMessageW(shown, WM_CLOSE, 0, 0);
                else if (HWND wizard = program.Wizard())
                    PostMessageW(wizard, WM_CLOSE, 0, 0);
                ended = WaitForSingleObject(program.Handle(), 100) == WAIT_OBJECT_0;
            }
            ASSERT_TRUE(ended) << "the run did not end once its box and wizard were closed";
            EXPECT_EQ(program.ExitCode(), 1u);
            EXPECT_EQ(test_files::ReadText(errorFile), "") << "a run that showed its error in a box";
            continue;
        }
        ASSERT_TRUE(ended) << "neither a box nor an end";
        EXPECT_FALSE(c.Box) << "no box for a run that shows windows";
        EXPECT_EQ(program.ExitCode(), 1u);
        const std::wstring error = Utf8ToWide(test_files::ReadText(errorFile));
        EXPECT_EQ(error.rfind(L"Setup: " + c.Error, 0), 0u) << WideToUtf8(error);
    }
    DeleteFileW(tempInstallation.c_str());
    DeleteFileW(uninstaller.c_str());
    DeleteFileW((temp + L"Uninstall.dat").c_str());
}

} // namespace
