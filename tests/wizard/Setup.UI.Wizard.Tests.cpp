// The wizard over the real SETUP package the build packed (install script, English, German and
// Russian texts and licences, the drawn artwork) and the test product of the engine's tests,
// whose pages the tests choose: navigation as a table without a window; the licence, summary,
// running and finish pages with their real viewer, memo and progress bars; the form with its
// buttons, close question and taskbar progress; closing while a progress notification is
// handled; page content that scales with the form; and pictures of the form and of the pages
// with a viewer, bars or error list, light and dark at 96 and 144 dpi.
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Gate.h"
#include "Setup.Core.Thread.h"
#include "Setup.UI.Dialogs.Main.h"
#include "Setup.UI.Pages.h"

#include "ORB.Graphics.Images.h"
#include "ORB.UI.Dialogs.Tests.Support.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Insight.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "SetupTestEngine.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"
#include "TestSupport.h"

#include "Exceptions.h"
#include "Finally.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <richedit.h>
#include <shlobj.h>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_forms;
using test_files::MakeFolder;
using test_files::RemoveTree;
using test_keys::PressKey;

namespace {

COLORREF Ref(TColor color) { return static_cast<COLORREF>(ColorToRGB(color)); }

// The contrast of two colours as readers' guidelines measure it: 1 (none) to 21 (black on white).
double RelativeLuminance(COLORREF c) {
    auto channel = [](BYTE v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(c)) + 0.7152 * channel(GetGValue(c)) + 0.0722 * channel(GetBValue(c));
}
double Contrast(COLORREF a, COLORREF b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a text on the screen shows: the background of its area and the pixel that stands most
// apart from it (the core of a glyph).
struct TTextSeen {
    COLORREF Background = 0;
    COLORREF Text = 0;
    double Ratio() const { return Contrast(Text, Background); }
};
TTextSeen TextSeen(const test_controls::TPicture &picture) {
    TTextSeen seen;
    seen.Background = test_controls::InkOf(picture, RECT{0, 0, picture.Width, picture.Height}).Background;
    double best = 1.0;
    for (int y = 0; y < picture.Height; ++y)
        for (int x = 0; x < picture.Width; ++x)
            if (const double c = Contrast(picture.At(x, y), seen.Background); c > best) {
                best = c;
                seen.Text = picture.At(x, y);
            }
    return seen;
}

// ---- Fixture ------------------------------------------------------------------------------------

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    return folder;
}

// The product pages the wizard of the next test shows.
std::vector<TSetupPageClass> gProductPages;

class TWizardTestProduct : public TTestProductInfo {
public:
    using TTestProductInfo::TTestProductInfo;
    static TOwned<TSetupProductInfo> Create(TSetup *setup) { return New<TWizardTestProduct>(setup); }
    void PopulatePages(const TSetupPageClassProc &proc) override {
        for (TSetupPageClass pageClass : gProductPages) proc(pageClass);
    }
};

// A page whose answers the test sets.
struct TFakeAnswers {
    bool Needed = true;
    bool Back = true;
    bool Next = true;
    int32_t Progress = 0;
    int32_t Prepared = 0;
    bool PrepareFails = false;
};

template <int N> class TFakePage : public TSetupPage {
public:
    TFakeAnswers Answers;
    bool IsNeeded() override { return Answers.Needed; }
    bool CanGoBack() override { return Answers.Back; }
    bool CanGoNext() override { return Answers.Next; }
    int32_t GetProgress() override { return Answers.Progress; }
    void Prepare() override {
        ++Answers.Prepared;
        if (Answers.PrepareFails) throw EInstallerGeneralError(L"The page cannot be shown");
    }

protected:
    ~TFakePage() override = default;
};

// Stand-ins for product pages: their classes are named after sections of the language file,
// so they show real titles and descriptions.
class TSetupPageSetup : public TFakePage<1> {
protected:
    void CreateControls() override {
        CreateLabel(RECT{30, 20, 250, 38}, L"LB1", false);
        CreateCheckBox(RECT{30, 50, 330, 67}, L"CB2", nullptr)->SetChecked(true);
        CreateCheckBox(RECT{30, 74, 330, 91}, L"CB3", nullptr);
    }
};
class TSetupPageAddons : public TFakePage<2> {};
class TSetupPageIntegration : public TFakePage<3> {};

// Runs until the run is terminated; each step changes the action's progress, which sends a
// progress notification and waits for it.
class TEndlessAction : public TSetupAction {
public:
    void Terminate() override { FStop = true; }

protected:
    void DoExecute() override {
        for (int32_t i = 1; !FStop && i < 100000; ++i) {
            SetProgress(i % 100);
            Sleep(2);
        }
    }

private:
    std::atomic<bool> FStop = false;
};

// Reports a status text and a share of its work, then waits until the test lets it end, failing
// when the test asks so (the finish page then shows the error). Its summary has two lines.
std::atomic<bool> gGateOpen = false;
std::atomic<bool> gGateFails = false;
std::atomic<bool> gGatedStepEnded = false; // the step got through its gate
constexpr wchar_t kGateError[] = L"Cannot write QIRO.exe: the disk is full";

class TGatedAction : public TSetupAction {
public:
    void BuildSummary(TSetupSummaryBuilder *builder) override {
        builder->BeginSection(L"Program files");
        builder->AddItem(L"QIRO.exe");
        builder->AddItem(L"Skins and language files");
    }
    void Terminate() override { FStop = true; }

protected:
    void DoExecute() override {
        ReportStatus(L"Copying the program files");
        SetProgress(40);
        while (!gGateOpen && !FStop) Sleep(5);
        gGatedStepEnded = true;
        if (gGateFails) throw EInstallerGeneralError(kGateError);
    }

private:
    std::atomic<bool> FStop = false;
};

class TStepsAction : public TSetupAction {
protected:
    void DoExecute() override {
        ReportStatus(L"Copying the program files");
        for (int32_t p : {25, 50, 75}) SetProgress(p);
    }
};

// A step refused before it changes anything.
class TRefusedAction : public TSetupAction {
protected:
    void DoExecute() override { throw EInstallerRefusedError(L"The place is a link. Nothing was changed."); }
};

// A step that makes a folder of the destination through the gate, then fails.
class TMakesAFolderThenFailsAction : public TSetupAction {
protected:
    void DoExecute() override {
        SetupGate()->ForceFolders(Setup()->DestPath() + L"Made\\");
        throw EInstallerGeneralError(L"Failed after a change");
    }
};

// A step that starts a program (which may change what the gate never sees), then fails.
class TStartsAProgramThenFailsAction : public TSetupAction {
protected:
    void DoExecute() override {
        SetupRunAndWait(L"cmd.exe /c exit 0");
        throw EInstallerGeneralError(L"Failed after a program ran");
    }
};

template <typename T> T *Add(TSetupPageList &list) {
    return static_cast<T *>(static_cast<TSetupCustomPage *>(list.AddPage(CreateSetupPage<T>())));
}

class TWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This program carries no skins of its own: the default skins stay for the whole run.
        TORBRootResourceCollection::SetSkinOpener(&test_skin::OpenDefaultSkin);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
        SetupProductInfoClass = &TWizardTestProduct::Create;
        gProductPages.clear();
        gGateOpen = false;
        gGateFails = false;
        gGatedStepEnded = false;
        FPreviousBox =
            SetSetupMessageBox([this](HWND owner, const std::wstring &text, const std::wstring &caption, UINT flags) {
                Boxes.push_back({owner, text, caption, flags, TSetupNotifyScope::Active()});
                return Answer;
            });
        // A wizard freed after its run starts the chosen program; under Wine the shell's
        // Explorer.exe then leaves a folder window on the shared display, over the pictures
        // later tests take. Here the start succeeds without a process.
        FPreviousShell = obSetShellExecuteFunc([](const std::wstring &, const std::wstring &) { return true; });
        FTemp = ExeFolder() + L"wizard-temp\\";
        RemoveTree(FTemp);
        MakeFolder(FTemp);
    }
    void TearDown() override {
        obSetShellExecuteFunc(FPreviousShell);
        SetSetupMessageBox(FPreviousBox);
        gGateOpen = true; // a run still waiting ends
        FSetup.reset();
        RemoveTree(FTemp);
    }

    // The setup object over the packed SETUP package, English, installing into a fresh folder;
    // with uninstall, the uninstaller's, whose product package holds the uninstall list.
    TSetup *CreateSetup(const std::wstring &commandLine = L"", bool uninstall = false) {
        auto package = New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
        TOwned<TMemoryStream> product;
        if (uninstall)
            product = StreamOf(
                BuildTestPackage({{L"QIRO.exe", TextBytes("program")}, {L"Uninstall.ini", TextBytes("[Files]\r\n")}}));
        FSetup = New<TSetup>(commandLine, package.get(), product.get());
        FSetup->Resources()->LoadLanguage(L"English.lng");
        if (!uninstall) FSetup->SetDestPath(FTemp + L"QIRO\\");
        return FSetup.get();
    }
    std::wstring Common(const std::wstring &key) { return FSetup->Resources()->GetString(L"Common", key); }

    // A shown window at 96 dpi that holds pages outside the wizard, as the wizard holds them.
    TForm *Host() {
        if (!FHost) {
            FHost = test_controls::MakeForm(kWizardClientWidth, kWizardClientHeight);
            FHost->Show();
        }
        return FHost.get();
    }
    // Parented, sized as the wizard sizes a page below the step bar, prepared and shown.
    template <typename T> T *ShowPage(TSetupPageList &list, bool prepare = true) {
        T *page = Add<T>(list);
        // The wizard takes its pages' colours from the system's mode as it opens and when the
        // mode changes.
        UpdateSetupPagePalette();
        page->SetParent(Host());
        page->SetBoundsRect(RECT{0, 67, kWizardClientWidth, 436});
        if (prepare) page->Prepare();
        page->Show();
        Settle();
        return page;
    }

    struct TBox {
        HWND Owner;
        std::wstring Text;
        std::wstring Caption;
        UINT Flags;
        bool InsideNotification;
    };
    std::vector<TBox> Boxes;
    int32_t Answer = IDCANCEL;

    TSetupTestEngine FEngine; // registers the test product class and restores it afterwards
    TOwned<TSetup> FSetup;
    TOwned<TForm> FHost; // made before the page lists of a test, so freed after them
    std::wstring FTemp;

private:
    TSetupMessageBoxFunc FPreviousBox;
    TORBShellExecuteFunc FPreviousShell = nullptr;
};

// The whole text of a rich-text viewer as its window gives it, line breaks as CR LF.
std::wstring ViewerText(TORBRichViewer *viewer) { return viewer->InnerViewer()->Text(); }

std::wstring TrimLineBreaks(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

// A text file of the package as the user reads it: UTF-8 without its byte-order mark.
std::wstring PackageText(TSetup *setup, const std::wstring &name) {
    TOwned<TMemoryStream> file = setup->Resources()->GetFile(name);
    std::string bytes(static_cast<size_t>(file->Size()), '\0');
    file->ReadBuffer(bytes.data(), file->Size());
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return Utf8ToWide(bytes);
}

// The form's active control is the viewer or its inner window, and that has the focus.
bool HasFocusWithin(TCustomForm *form, TWinControl *control) {
    TWinControl *active = form->ActiveControl();
    if (!active || (active != control && !control->ContainsControl(active))) return false;
    return GetFocus() == active->Handle();
}

TWinControl *FocusedControl() { return TWinControl::FindControl(GetFocus()); }

// What the shell was asked to open the links with: the browser and its parameters.
std::vector<std::wstring> gOpened;
bool RecordOpened(const std::wstring &file, const std::wstring &params) {
    gOpened.push_back(file + L" " + params);
    return true;
}

// Counts the paints a control gets, through its window procedure.
class TPaintCounter {
public:
    explicit TPaintCounter(TControl *control) : FControl(control), FPrevious(control->WindowProc()) {
        control->SetWindowProc([this](TMessage &message) {
            if (message.Msg == WM_PAINT) ++Count;
            FPrevious(message);
        });
    }
    ~TPaintCounter() { FControl->SetWindowProc(FPrevious); }
    TPaintCounter(const TPaintCounter &) = delete;
    TPaintCounter &operator=(const TPaintCounter &) = delete;
    int32_t Count = 0;

private:
    TControl *FControl;
    TWndMethod FPrevious;
};

// ---- LoadImage ----------------------------------------------------------------------------------

TEST_F(TWizardTest, LoadImageReadsThePackedArtworkAndFailsCleanlyForOtherNames) {
    TSetup *setup = CreateSetup();
    const struct {
        const wchar_t *Name;
        int32_t Width, Height;
    } art[] = {{L"header.png", 640, 53},
               {L"header_dark.png", 640, 53},
               {L"wizard_light.png", 188, 435},
               {L"wizard_dark.png", 188, 435}};
    for (const auto &a : art) {
        TOwned<TORBImage> image = setup->Resources()->LoadImage(a.Name);
        ASSERT_TRUE(image && !image->IsEmpty()) << a.Name;
        EXPECT_EQ(image->GetWidth(), a.Width * kSetupArtScale);
        EXPECT_EQ(image->GetHeight(), a.Height * kSetupArtScale);
    }
    try {
        setup->Resources()->LoadImage(L"missing.png");
        ADD_FAILURE() << "no exception";
    } catch (const EInstallerInstallError &e) {
        EXPECT_EQ(e.Message(), L"Cannot locate \"missing.png\" file in setup archive");
    }
    // A file that is there but holds no image raises instead of giving an empty image.
    EXPECT_THROW(setup->Resources()->LoadImage(L"Install.xml"), Exception);
}

// ---- Navigation without a window -----------------------------------------------------------------

TEST_F(TWizardTest, NavigationSkipsPagesThatAreNotNeededAndNamesTheNextStep) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *welcome = Add<TSetupPageSetup>(*list);
    auto *skipped = Add<TSetupPageAddons>(*list);
    auto *options = Add<TSetupPageIntegration>(*list);
    auto *running = Add<TSetupPageInstall>(*list);
    auto *finish = Add<TSetupPageFinish>(*list);
    skipped->Answers.Needed = false;

    struct Case {
        const char *What;
        TSetupCustomPage *Current;
        std::function<void()> Change;
        TSetupCustomPage *Next, *Prev;
        bool BackVisible, NextEnabled;
        const wchar_t *Key;
    };
    const Case cases[] = {
        {"first page", welcome, nullptr, options, nullptr, false, true, L"bNext"},
        {"skipped page is passed both ways", options, nullptr, running, welcome, true, true, L"bInstall"},
        {"a needed page is not passed", welcome, [&] { skipped->Answers.Needed = true; }, skipped, nullptr, false, true,
         L"bNext"},
        {"page refuses next", options, [&] { options->Answers.Next = false; }, running, welcome, true, false,
         L"bInstall"},
        {"page refuses back", options, [&] { options->Answers.Back = false; }, running, welcome, false, true,
         L"bInstall"},
        {"running page before the end", running, nullptr, finish, options, false, false, L"bNext"},
        {"running page after the end", running, [&] { running->Notify(snFinished, 0); }, finish, options, false, true,
         L"bNext"},
        {"finish page closes", finish, nullptr, nullptr, running, false, true, L"bFinish"},
        {"options page with the following pages not needed", options,
         [&] { /* finish and running are always needed; nothing after them */ }, running, welcome, true, true,
         L"bInstall"},
        {"no page", nullptr, nullptr, nullptr, nullptr, false, false, L"bFinish"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        skipped->Answers = options->Answers = TFakeAnswers();
        skipped->Answers.Needed = false;
        if (c.Change) c.Change();
        if (c.Current) {
            EXPECT_EQ(list->NextPage(c.Current), c.Next);
            EXPECT_EQ(list->PrevPage(c.Current), c.Prev);
        }
        const TWizardButtonState state = WizardButtonState(*list, c.Current);
        EXPECT_EQ(state.BackVisible, c.BackVisible);
        EXPECT_EQ(state.NextEnabled, c.NextEnabled);
        EXPECT_EQ(state.NextCaptionKey, c.Key);
    }

    auto uninstall = New<TSetupPageList>();
    auto *first = Add<TSetupPageAddons>(*uninstall);
    Add<TSetupPageUninstall>(*uninstall);
    Add<TSetupPageUninstallFinish>(*uninstall);
    EXPECT_EQ(WizardButtonState(*uninstall, first).NextCaptionKey, L"bUninstall");
}

TEST_F(TWizardTest, TaskbarProgressAndStepBarFollowThePageAndItsProgress) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    std::vector<TSetupPageSetup *> pages;
    for (int i = 0; i < 5; ++i) pages.push_back(Add<TSetupPageSetup>(*list));
    pages[2]->Answers.Progress = 50;
    const TWizardTaskbarProgress third = WizardTaskbarProgress(*list, pages[2]);
    EXPECT_EQ(third.Value, 250);
    EXPECT_EQ(third.Total, 400);
    EXPECT_EQ(WizardTaskbarProgress(*list, pages[4]).Value, 400);

    struct Case {
        int32_t Dpi;
        RECT Inner;
        int32_t StepWidth;
        RECT Step2, Progress2At50;
    };
    const Case cases[] = {
        {96, {0, 55, 640, 61}, 160, {320, 55, 480, 61}, {0, 55, 400, 61}},
        {144, {0, 83, 960, 92}, 240, {480, 83, 720, 92}, {0, 83, 600, 92}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Dpi);
        const TWizardRegions regions = WizardRegions(RECT{0, 0, MulDiv(640, c.Dpi, 96), MulDiv(480, c.Dpi, 96)}, c.Dpi);
        auto bar = New<TWizardProgressViewInfo>(nullptr);
        bar->Calculate(regions.StepBar, c.Dpi, list->Count());
        EXPECT_TRUE(EqualRect(&bar->InnerBounds(), &c.Inner)) << Text(bar->InnerBounds());
        EXPECT_EQ(bar->StepWidth(), c.StepWidth);
        const RECT step = bar->StepRect(2), progress = bar->ProgressRect(2, 50);
        EXPECT_TRUE(EqualRect(&step, &c.Step2)) << Text(step);
        EXPECT_TRUE(EqualRect(&progress, &c.Progress2At50)) << Text(progress);
        EXPECT_EQ(regions.Footer.top, MulDiv(480 - 44, c.Dpi, 96));
        EXPECT_EQ(regions.Page.top, MulDiv(67, c.Dpi, 96));
        EXPECT_EQ(regions.Title.left, MulDiv(144, c.Dpi, 96));
    }
    // Two pages: one step over the whole bar.
    auto two = New<TSetupPageList>();
    Add<TSetupPageSetup>(*two);
    Add<TSetupPageSetup>(*two);
    auto bar = New<TWizardProgressViewInfo>(nullptr);
    bar->Calculate(RECT{0, 53, 640, 63}, 96, two->Count());
    EXPECT_EQ(bar->StepWidth(), 640);
}

// ---- Pages --------------------------------------------------------------------------------------

TEST_F(TWizardTest, RunningPageDrivesItsBarsAndRepaintsThemOnlyForChangedValues) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageInstall>(*list, false); // prepared, it would start the run
    EXPECT_EQ(page->Status()->Caption(), L"Preparing...") << "L1 while nothing was reported";
    TORBProgressBar *bars[] = {page->ActionBar(), page->TotalBar()};
    for (TORBProgressBar *bar : bars) {
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->Parent(), page);
        EXPECT_TRUE(bar->Visible());
        EXPECT_EQ(bar->Progress(), 0.0f);
    }
    EXPECT_EQ(page->ActionBar()->BoundsRect().top, 40);
    EXPECT_EQ(page->TotalBar()->BoundsRect().top, 65);
    EXPECT_EQ(page->TotalBar()->Width(), 580);

    TPaintCounter actionPaints(page->ActionBar()), totalPaints(page->TotalBar());
    page->Notify(snProgress, ProgressParam(30, 10));
    EXPECT_EQ(page->ActionBar()->Progress(), 30.0f);
    EXPECT_EQ(page->TotalBar()->Progress(), 10.0f);
    EXPECT_GE(actionPaints.Count, 1) << "painted at once, inside the notification";
    EXPECT_GE(totalPaints.Count, 1);

    actionPaints.Count = totalPaints.Count = 0;
    for (int i = 0; i < 5; ++i) page->Notify(snProgress, ProgressParam(30, 10));
    EXPECT_EQ(actionPaints.Count, 0) << "unchanged values are not painted again";
    EXPECT_EQ(totalPaints.Count, 0);

    page->Notify(snProgress, ProgressParam(60, 10));
    EXPECT_EQ(page->ActionBar()->Progress(), 60.0f);
    EXPECT_GE(actionPaints.Count, 1);
    EXPECT_EQ(totalPaints.Count, 0) << "only the bar whose value changed";
    page->Notify(snProgress, ProgressParam(100, 67));
    EXPECT_EQ(page->GetProgress(), 67) << "the total bar's value is the page's progress";
    // What the bar shows: its fill reaches as far as its value.
    RECT fill[2];
    ASSERT_EQ(page->TotalBar()->FillRects(fill), 1);
    EXPECT_EQ(fill[0].right - fill[0].left, (580 - 2) * 67 / 100);

    page->Notify(snStatusText, reinterpret_cast<intptr_t>(L"Copying"));
    EXPECT_EQ(page->Status()->Caption(), L"Copying");
    EXPECT_FALSE(page->CanGoNext());
    page->Notify(snFinished, 0);
    EXPECT_TRUE(page->CanGoNext());
}

// The upper bar follows the current step: a step that tells its share fills it; one that has
// told none yet (closing the program, starting a helper: most steps never do) runs the bar's
// waiting block instead of leaving it empty; the end of the run stops the block.
TEST_F(TWizardTest, TheUpperBarFillsAsTheStepRunsOrShowsThatAStepWithoutAMeasureWorks) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageInstall>(*list, false);
    TORBProgressBar *bar = page->ActionBar();
    struct Step {
        const char *What;
        int32_t Code, Action, Total;
        bool Waiting;
        float Progress;
    };
    const Step steps[] = {
        {"a step begins", snProgress, 0, 0, true, 0.0f},
        {"it tells nothing for a while", snProgress, 0, 0, true, 0.0f},
        {"the next step begins, the first done", snProgress, 0, 50, true, 0.0f},
        {"it tells a share", snProgress, 30, 65, false, 30.0f},
        {"and more", snProgress, 80, 90, false, 80.0f},
        {"the last step begins", snProgress, 0, 90, true, 0.0f},
        {"the run ends", snFinished, 0, 0, false, 0.0f},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.What);
        page->Notify(step.Code, step.Code == snProgress ? ProgressParam(step.Action, step.Total) : 0);
        EXPECT_EQ(bar->WaitingMode(), step.Waiting);
        EXPECT_EQ(bar->WaitTimer()->Enabled(), step.Waiting) << "the block moves exactly while the bar waits";
        EXPECT_EQ(bar->Progress(), step.Progress);
        RECT fill[2];
        EXPECT_EQ(bar->FillRects(fill) > 0 && fill[0].right > fill[0].left, step.Waiting || step.Progress > 0.0f)
            << "the bar shows something";
        if (step.Waiting) {
            Settle();
            test_controls::SavePng(CaptureScreen(Host()->Handle()), L"wizard_running_step_without_measure");
        }
    }
}

TEST_F(TWizardTest, FinishPageShowsErrorsInItsMemoOrWritesTheChosenFinishActions) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageFinish>(*list);
    TORBMemo *errors = page->Errors();
    ASSERT_TRUE(errors);
    EXPECT_TRUE(errors->ReadOnly());
    EXPECT_EQ(errors->ScrollBars(), TScrollStyle::ssVertical);
    ASSERT_EQ(page->CheckBoxCount(), 1) << "one finish action in the install script";
    EXPECT_EQ(page->CheckBoxes(0)->Name(), L"CB1");
    const std::vector<TORBFormattedLabelSubClass::TLink> links = page->Link()->LabelSubClass()->Links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].Url, L"https://qiro.example/");
    EXPECT_TRUE(page->Link()->TabStop()) << "the keyboard reaches the link";
    EXPECT_EQ(page->CheckBoxes(0)->Caption(), L"Start QIRO now");
    EXPECT_TRUE(page->CheckBoxes(0)->Visible());
    EXPECT_FALSE(errors->Visible());
    EXPECT_TRUE(SetupOptions()->ReadBool(L"Actions", L"$DEST\\QIRO.exe", false));
    page->CheckBoxes(0)->ChangeChecked(false);
    EXPECT_FALSE(SetupOptions()->ReadBool(L"Actions", L"$DEST\\QIRO.exe", true)) << "written at once";

    FSetup->AddError(L"Disk is full");
    FSetup->AddError(L"Cannot write QIRO.exe");
    page->Prepare();
    Settle();
    EXPECT_TRUE(errors->Visible());
    EXPECT_TRUE(IsWindowVisible(errors->InnerMemo()->Handle()));
    EXPECT_EQ(TrimLineBreaks(errors->Text()), L"Disk is full\r\nCannot write QIRO.exe");
    EXPECT_EQ(errors->Lines()->Count(), 2);
    // The memo fills the page within its margins.
    EXPECT_EQ(errors->Left(), 210);
    EXPECT_EQ(errors->Top(), 120);
    EXPECT_EQ(errors->BoundsRect().right, kWizardClientWidth - 20);
    // Read-only: typing changes nothing.
    SendMessageW(errors->InnerMemo()->Handle(), WM_CHAR, L'x', 0);
    EXPECT_EQ(errors->Lines()->Count(), 2);
    EXPECT_EQ(errors->Lines()->Strings(0), L"Disk is full");
    EXPECT_EQ(page->L1()->Caption(), L"QIRO could not be installed:");
    EXPECT_EQ(page->L1()->Font()->Color(), MakeColor(0x0000FF));
    EXPECT_FALSE(page->CheckBoxes(0)->Visible());
}

// A failed install undone whole: the finish page says that nothing was installed (a fresh
// install) or changed (an update), below the errors that say why, in each language; never
// that files may be missing. An undoing that left something says so instead.
TEST_F(TWizardTest, AFailedRunsFinishPageSaysThatNothingWasInstalledOrChanged) {
    struct Case {
        const wchar_t *Language;
        bool Update;
        const wchar_t *Said; // the English sentence; for the others, their own key's
    };
    const Case cases[] = {
        {L"English.lng", false,
         L"Nothing was installed: Setup has undone every change it made, and this computer is as it was before."},
        {L"English.lng", true,
         L"Nothing was changed: Setup has undone every change it made, and the installed QIRO is as it was before."},
        {L"German.lng", false, nullptr},
        {L"German.lng", true, nullptr},
        {L"Russian.lng", false, nullptr},
        {L"Russian.lng", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.Language) << (c.Update ? " update" : " fresh install"));
        gTestProduct.Versions.clear();
        if (c.Update) gTestProduct.Versions[FTemp + L"QIRO\\"] = 4000; // an installation it updates
        CreateSetup();
        FSetup->Resources()->LoadLanguage(c.Language);
        ASSERT_EQ(FSetup->GetFlag(sfUpdate), c.Update);
        auto list = New<TSetupPageList>();
        auto *page = ShowPage<TSetupPageFinish>(*list, false);
        FSetup->AddError(L"The folder \"Q:\\x\\Help\\\" cannot be created.");
        FSetup->SetUndoneWhole(true);
        page->Prepare();
        const std::wstring fresh = page->GetString(L"E2"), update = page->GetString(L"E3");
        ASSERT_FALSE(fresh.empty());
        ASSERT_FALSE(update.empty());
        EXPECT_NE(fresh, update);
        EXPECT_EQ(page->L2()->Caption(), c.Update ? update : fresh);
        if (c.Said) { EXPECT_EQ(page->L2()->Caption(), c.Said); }
        EXPECT_TRUE(page->Errors()->Visible()) << "the reason stands above";
        EXPECT_EQ(page->L2()->Caption().find(L"$NAME"), std::wstring::npos);
        // An undoing that left something (named in the list) never says all is as before.
        FSetup->SetUndoneWhole(false);
        page->Prepare();
        const std::wstring partly = page->GetString(L"E4");
        ASSERT_FALSE(partly.empty());
        EXPECT_EQ(page->L2()->Caption(), partly);
        EXPECT_NE(partly, fresh);
        EXPECT_NE(partly, update);
        list.reset();
    }
}

// A run that ended before its first change (a refusal, or a stop that came first) says that
// alone on either finish page, in each language: how it ended and why, never that something was
// undone, removed with errors or could not be removed. An uninstall stopped after its first
// change (it is not undone) names what went and what is still there, in its folder on a line of
// its own, and how to go on (a portable installation has no entry in the list of programs);
// one that failed there, what failed.
TEST_F(TWizardTest, AFinishPageSaysNothingWasChangedOnlyWhenTheRunChangedNothing) {
    const std::wstring refusal = L"This is a copy of the uninstaller of the installation in \"C:\\Apps\\QIRO\". To "
                                 L"remove QIRO, run \"C:\\Apps\\QIRO\\Uninstall.exe\". Nothing was changed.";
    enum class TEnd { ChangedNothing, StoppedAfterAChange, FailedAfterAChange };
    struct Case {
        bool Uninstall;
        TEnd End;
        const wchar_t *L1Key;
        const wchar_t *L2Key; // empty: L2 says nothing
        bool Portable = false;
    };
    const Case cases[] = {
        {true, TEnd::ChangedNothing, L"E3", L""},
        {true, TEnd::StoppedAfterAChange, L"E4", L"E5"},
        {true, TEnd::StoppedAfterAChange, L"E4", L"E5Portable", true},
        {true, TEnd::FailedAfterAChange, L"E1", L"E2"},
        {false, TEnd::ChangedNothing, L"E5", L""},
        {false, TEnd::StoppedAfterAChange, L"E6", L"E2"},
    };
    const std::wstring folder = FTemp + L"QIRO";
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << WideToUtf8(language) << (c.Uninstall ? " uninstall" : " install") << " "
                                            << static_cast<int>(c.End) << (c.Portable ? " portable" : ""));
            gTestProduct.Portable.clear();
            if (c.Portable) gTestProduct.Portable.insert(folder + L"\\");
            CreateSetup(L"", c.Uninstall);
            if (c.Uninstall) FSetup->SetDestPath(folder + L"\\");
            FSetup->Resources()->LoadLanguage(language);
            auto list = New<TSetupPageList>();
            TSetupPageCustomFinish *page = nullptr;
            if (c.Uninstall)
                page = ShowPage<TSetupPageUninstallFinish>(*list, false);
            else
                page = ShowPage<TSetupPageFinish>(*list, false);
            const std::wstring ownDescription = page->Description();
            if (c.End == TEnd::FailedAfterAChange) FSetup->AddError(L"Cannot remove \"C:\\Apps\\QIRO\\QIRO.exe\"");
            if (c.End == TEnd::ChangedNothing) FSetup->AddError(refusal);
            FSetup->SetChangedNothing(c.End == TEnd::ChangedNothing);
            FSetup->SetUndoneWhole(true);
            if (c.End == TEnd::StoppedAfterAChange) FSetup->Notify(snFinished, 1); // as the stopped worker ends
            page->Prepare();
            const std::wstring l1 = page->GetString(c.L1Key);
            ASSERT_FALSE(l1.empty());
            EXPECT_EQ(page->L1()->Caption(), l1);
            // A failure in red; a stop the person asked for is none.
            if (c.End == TEnd::StoppedAfterAChange) {
                EXPECT_NE(page->L1()->Font()->Color(), MakeColor(0x0000FF)) << "not in red";
            } else {
                EXPECT_EQ(page->L1()->Font()->Color(), MakeColor(0x0000FF)) << "in red";
            }
            std::wstring l2 = *c.L2Key ? page->GetString(c.L2Key) : std::wstring();
            if (const size_t at = l2.find(L" \"%s\""); at != std::wstring::npos)
                l2.replace(at, 5, L"\r\n\"" + folder + L"\"");
            EXPECT_EQ(page->L2()->Caption(), l2);
            if (*c.L2Key) { EXPECT_FALSE(page->L2()->Caption().empty()); }
            if (c.Uninstall && c.End == TEnd::StoppedAfterAChange) {
                EXPECT_NE(l2.find(folder), std::wstring::npos) << "the folder of what is still there";
                EXPECT_EQ(l2.find(L"%s"), std::wstring::npos);
            }
            EXPECT_TRUE(page->Errors()->Visible());
            if (c.End == TEnd::ChangedNothing) { EXPECT_EQ(TrimLineBreaks(page->Errors()->Text()), refusal); }
            if (c.End == TEnd::StoppedAfterAChange) {
                // Each says what was stopped: the uninstaller never speaks of an installation.
                EXPECT_EQ(TrimLineBreaks(page->Errors()->Text()), Common(c.Uninstall ? L"E4Uninstall" : L"E4"));
                EXPECT_FALSE(page->Errors()->Text().empty());
            }
            // The header no longer says that the run did what it could not.
            EXPECT_EQ(page->Description(), page->GetString(L"DescriptionFailed"));
            EXPECT_NE(page->Description(), ownDescription);
            EXPECT_EQ(page->L1()->Caption().find(L"$NAME"), std::wstring::npos);
            if (std::wstring(c.L1Key) != L"E1") {
                EXPECT_NE(page->L1()->Caption(), page->GetString(L"E1")) << "no \"removed with errors\"";
                EXPECT_NE(page->L2()->Caption(), page->GetString(c.Uninstall ? L"E2" : L"E4"));
            }
            // Pictures of the uninstall's pages that say something new, in each language, light and dark.
            if (c.Uninstall && c.End != TEnd::FailedAfterAChange) {
                auto light = obScopeExit([] { UpdateSetupPagePalette(); }); // once the mode is back
                TDarkMode mode;
                for (const bool dark : {false, true}) {
                    mode.Set(dark);
                    UpdateSetupPagePalette(); // as the wizard does when the mode switches
                    page->Invalidate();
                    Settle();
                    test_controls::SavePng(CaptureScreen(Host()->Handle()),
                                           std::wstring(L"wizard_uninstall_finish_") +
                                               (c.End == TEnd::ChangedNothing ? L"unchanged_"
                                                : c.Portable                  ? L"stopped_portable_"
                                                                              : L"stopped_") +
                                               std::wstring(language).substr(0, 2) + (dark ? L"_dark" : L"_light"));
                }
            }
            if (std::wstring(language) == L"English.lng" && c.Uninstall && c.End == TEnd::ChangedNothing) {
                EXPECT_EQ(page->L1()->Caption(), L"QIRO was not removed, and nothing was changed:");
                for (const std::wstring &said : {page->L1()->Caption(), page->L2()->Caption(), page->Description()}) {
                    EXPECT_EQ(said.find(L"with errors"), std::wstring::npos);
                    EXPECT_EQ(said.find(L"could not be removed"), std::wstring::npos);
                }
            }
            list.reset();
        }
    }
}

// Whether a run changed anything is known from the run itself: a step refused before any change
// changed nothing; one that made a folder through the gate, or started a program, did, though
// the install's undoing then puts it all back.
TEST_F(TWizardTest, ARunKnowsWhetherItChangedAnything) {
    struct Case {
        const char *Name;
        TSetupActionClass Action;
        bool ChangedNothing;
    };
    const Case cases[] = {
        {"refused first", SetupActionClass<TRefusedAction>, true},
        {"made a folder, then failed", SetupActionClass<TMakesAFolderThenFailsAction>, false},
        {"started a program, then failed", SetupActionClass<TStartsAProgramThenFailsAction>, false},
    };
    // On a drive of Windows' own: the gate refuses the host's folders, which it reaches through
    // a link.
    const std::wstring dest = obGetTempPath() + L"qiro-changed-test\\QIRO\\";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CreateSetup();
        FSetup->SetDestPath(dest);
        gTestProduct.Actions = {c.Action};
        FSetup->Start(true);
        ASSERT_EQ(FSetup->State(), stFinished);
        ASSERT_TRUE(FSetup->HasErrors());
        EXPECT_EQ(FSetup->ChangedNothing(), c.ChangedNothing) << WideToUtf8(FSetup->Errors()->GetText());
        EXPECT_FALSE(obDirectoryExists(dest + L"Made\\")) << "undone";
        FSetup.reset();
    }
}

// A failed run's entries carry the stack trace of the error, module offsets in rules, for whoever
// reads the list whole; the finish page shows the user the messages, each once.
TEST_F(TWizardTest, FinishPageShowsTheMessagesOfTheErrorsWithoutTheirTraces) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageFinish>(*list);
    auto entryOf = [](const std::wstring &message) {
        try {
            throw EInstallerGeneralError(message);
        } catch (const Exception &) { return SetupErrorText(std::current_exception()); }
    };
    const std::wstring inUse = L"C:\\QIRO\\QIRO.exe\r\nSharing violation";
    FSetup->AddError(entryOf(inUse));
    FSetup->AddError(entryOf(L"Sharing violation"));
    FSetup->AddError(L"Setup was stopped at the file \"C:\\QIRO\\QIRO.exe\".");
    const std::wstring whole = FSetup->Errors()->GetText();
    ASSERT_NE(whole.find(L".exe+"), std::wstring::npos) << "the list keeps the traces";
    page->Prepare();
    EXPECT_EQ(TrimLineBreaks(page->Errors()->Text()),
              L"C:\\QIRO\\QIRO.exe\r\nSharing violation\r\nSetup was stopped at the file \"C:\\QIRO\\QIRO.exe\".");
    EXPECT_EQ(FSetup->Errors()->GetText(), whole) << "the list itself is kept whole";
}

// The uninstall's finish page tells that files in use go at the next start of Windows only when
// a file of the installation waits for it: the uninstaller's own temporary copy, which always
// waits, is not the user's concern.
TEST_F(TWizardTest, UninstallFinishPageSpeaksOfTheRebootOnlyForFilesOfTheInstallation) {
    CreateSetup();
    const std::wstring l2 = FSetup->Resources()->GetString(L"PageUninstallFinish", L"L2");
    ASSERT_NE(l2.find(L"Windows"), std::wstring::npos);
    auto list = New<TSetupPageList>();
    auto *onlyTheCopy = ShowPage<TSetupPageUninstallFinish>(*list, false);
    std::wstring copy;
    // The copy goes with the folder made for it, however the test ends.
    const auto removeCopy = obScopeExit([&copy] {
        if (!copy.empty()) SetupGate()->RemoveTree(obExtractFilePath(copy)); // which holds the folder
    });
    copy = SetupGate()->CopyToNewTempFolder(ExeFolder() + L"file_lock_holder.exe",
                                            SetupGate()->NewTempFolder()); // as the uninstaller copies itself
    onlyTheCopy->Prepare();
    EXPECT_EQ(onlyTheCopy->L2()->Caption(), L"");
    EXPECT_FALSE(onlyTheCopy->L1()->Caption().empty());

    // A program of the installation in use: it cannot be deleted, only moved away until then,
    // into a folder of the run's own at the root of its volume, which the test takes away.
    auto *inUse = ShowPage<TSetupPageUninstallFinish>(*list, false);
    const std::wstring program = FTemp + L"QIRO\\Helper.exe";
    MakeFolder(FTemp + L"QIRO\\");
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"file_lock_holder.exe").c_str(), program.c_str(), FALSE));
    wchar_t volume[MAX_PATH + 1] = {};
    ASSERT_TRUE(GetVolumePathNameW(program.c_str(), volume, MAX_PATH + 1));
    const std::vector<std::wstring> atTheRoot = test_files::Listing(volume);
    const auto removeHeld = obScopeExit([&volume, &atTheRoot] {
        for (const std::wstring &name : test_files::Listing(volume))
            if (obStartsWith(name, L"QIRO Setup {", true) &&
                !std::binary_search(atTheRoot.begin(), atTheRoot.end(), name))
                RemoveTree(std::wstring(volume) + name + L"\\");
    });
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(SetupDeleteFile(program));
    FreeLibrary(module);
    inUse->Prepare();
    EXPECT_EQ(inUse->L2()->Caption(), l2);
}

// What a run set right on the way is told on the finish page: below the finish actions when it
// went well (they stay), after the errors in their list when it did not. Pictures light and dark.
TEST_F(TWizardTest, FinishPageTellsTheRunsNoticesBelowItsFinishActionsOrAfterItsErrors) {
    TDarkMode mode;
    const std::wstring notice = L"The list of installed files in \"C:\\Apps\\QIRO\" was damaged and has been set "
                                L"aside: Setup wrote a new one and kept a copy of every file it replaced in the backup "
                                L"archive.";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        CreateSetup();
        auto list = New<TSetupPageList>();
        auto *page = ShowPage<TSetupPageFinish>(*list);
        ASSERT_TRUE(page->Notices());
        EXPECT_FALSE(page->Notices()->Visible()) << "a run without notices";

        FSetup->AddNotice(notice);
        page->Prepare();
        Settle();
        EXPECT_TRUE(page->Notices()->Visible());
        EXPECT_EQ(page->Notices()->Caption(), notice);
        EXPECT_FALSE(page->Errors()->Visible());
        ASSERT_EQ(page->CheckBoxCount(), 1);
        EXPECT_TRUE(page->CheckBoxes(0)->Visible());
        EXPECT_GT(page->Notices()->Top(), page->CheckBoxes(0)->BoundsRect().bottom);
        EXPECT_LE(page->Notices()->BoundsRect().bottom, page->Height());
        EXPECT_EQ(page->L1()->Caption(), L"Setup has finished.");
        EXPECT_FALSE(test_controls::SavePng(CaptureScreen(Host()->Handle()),
                                            std::wstring(L"wizard_finish_notice_") + (dark ? L"dark" : L"light"))
                         .empty());

        FSetup->AddError(L"Disk is full");
        page->Prepare();
        Settle();
        EXPECT_FALSE(page->Notices()->Visible());
        EXPECT_TRUE(page->Errors()->Visible());
        EXPECT_EQ(TrimLineBreaks(page->Errors()->Text()), L"Disk is full\r\n" + notice);
        list.reset();
    }
    mode.Set(false);
}

TEST_F(TWizardTest, LicencePageShowsTheLicenceOfTheLanguageAndGatesNextOnAccept) {
    const struct {
        const wchar_t *Language, *Licence, *FirstLine;
    } cases[] = {
        {L"English.lng", L"License.txt", L"QIRO LICENCE"},
        {L"German.lng", L"Lizenz.txt", nullptr},
        {L"Russian.lng", L"LicenseRU.txt", L"\x041B\x0418\x0426\x0415\x041D\x0417\x0418\x042F QIRO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Licence);
        CreateSetup();
        FSetup->Resources()->LoadLanguage(c.Language);
        auto list = New<TSetupPageList>();
        auto *page = ShowPage<TSetupPageLicense>(*list);
        TORBRichViewer *viewer = page->Viewer();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->Parent(), page);
        EXPECT_EQ(viewer->ScrollBars(), TScrollStyle::ssVertical);
        EXPECT_TRUE(HasFocusWithin(Host(), viewer)) << "shown with the box unchecked, the viewer takes the focus";
        CHARRANGE selection{-1, -1};
        SendMessageW(viewer->InnerViewer()->Handle(), EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
        EXPECT_EQ(selection.cpMin, selection.cpMax) << "the focus selects nothing: the licence is read, not edited";
        const std::wstring shown = ViewerText(viewer);
        EXPECT_EQ(TrimLineBreaks(shown), TrimLineBreaks(PackageText(FSetup.get(), c.Licence)))
            << "the whole licence, in its own letters";
        if (c.FirstLine) { EXPECT_EQ(shown.rfind(c.FirstLine, 0), 0u); }
        // The viewer fills the page within its margins; the accept box sits below it.
        EXPECT_EQ(viewer->Left(), 28);
        EXPECT_EQ(viewer->Top(), 22);
        EXPECT_EQ(viewer->BoundsRect().right, kWizardClientWidth - 28);
        EXPECT_EQ(page->Accept()->BoundsRect().bottom, page->Height() - 22);
        EXPECT_EQ(page->Accept()->Top(), viewer->BoundsRect().bottom + 4 + 4);
        // Shown again, the licence is there once.
        page->Prepare();
        EXPECT_EQ(ViewerText(viewer), shown);
        // Read-only: typing changes nothing.
        SendMessageW(viewer->InnerViewer()->Handle(), WM_CHAR, L'x', 0);
        EXPECT_EQ(ViewerText(viewer), shown);
    }

    CreateSetup();
    std::vector<TNotifyEntry> log;
    TRecordingListener recorder(L"form", log);
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageLicense>(*list);
    EXPECT_EQ(page->Title(), L"Licence agreement");
    EXPECT_EQ(page->Accept()->Caption(), L"I &accept the terms of the licence");
    EXPECT_FALSE(page->CanGoNext());
    EXPECT_FALSE(page->CanGoBack());
    FSetup->AddListener(&recorder);
    page->Accept()->ChangeChecked(true);
    EXPECT_TRUE(page->CanGoNext());
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, Common(L"E6"));
    EXPECT_EQ(Boxes[0].Flags, static_cast<UINT>(MB_OK | MB_ICONWARNING));
    page->Accept()->ChangeChecked(false);
    EXPECT_EQ(Boxes.size(), 1u) << "only checking asks";
    EXPECT_EQ(log.size(), 2u) << "every click tells the wizard";
    FSetup->RemoveListener(&recorder);
}

TEST_F(TWizardTest, LicencePageWithoutALicenceInThePackageStaysEmptyAndStillGatesNext) {
    FSetup = FEngine.Create(L""); // its install script names no licence
    ASSERT_EQ(FSetup->Resources()->GetLicense(), nullptr);
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageLicense>(*list);
    EXPECT_EQ(ViewerText(page->Viewer()), L"");
    EXPECT_FALSE(page->CanGoNext());
    page->Accept()->ChangeChecked(true);
    EXPECT_TRUE(page->CanGoNext());
}

TEST_F(TWizardTest, ReadyPageShowsTheSummaryOfTheRunsActionsInItsDisabledViewer) {
    CreateSetup();
    gTestProduct.Actions = {SetupActionClass<TGatedAction>, SetupActionClass<TStepsAction>};
    auto list = New<TSetupPageList>();
    auto *page = ShowPage<TSetupPageReadyToInstall>(*list);
    EXPECT_EQ(page->Title(), L"Ready to install");
    TORBRichViewer *viewer = page->Viewer();
    EXPECT_FALSE(viewer->Enabled());
    EXPECT_EQ(viewer->Left(), 28);
    EXPECT_EQ(viewer->BoundsRect().bottom, page->Height() - 22);
    TSetupSummaryBuilder expected;
    New<TGatedAction>()->BuildSummary(&expected);
    EXPECT_EQ(TrimLineBreaks(ViewerText(viewer)), TrimLineBreaks(expected.ToString()));
    EXPECT_NE(ViewerText(viewer).find(L"Skins and language files"), std::wstring::npos);
    // The summary is built again on every showing, from the actions of that moment.
    gTestProduct.Actions = {SetupActionClass<TStepsAction>};
    page->Prepare();
    EXPECT_EQ(ViewerText(viewer), L"");
}

// ---- The form -------------------------------------------------------------------------------------

class TWizardFormTest : public TWizardTest {
protected:
    TOwned<TWizardForm> CreateForm() {
        auto form = New<TWizardForm>(nullptr);
        form->SetScaled(false); // keeps the dpi the test gives instead of the monitor's
        return form;
    }
};

TEST_F(TWizardFormTest, ButtonsCaptionsAndTaskbarFollowThePages) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageWelcome>, &CreateSetupPage<TSetupPageSetup>};
    gTestProduct.Actions = {SetupActionClass<TStepsAction>};
    auto form = CreateForm();
    form->Show();
    TSetupPageList *pages = form->Pages();
    ASSERT_EQ(pages->Count(), 4);
    EXPECT_TRUE(dynamic_cast<TSetupPageInstall *>(pages->Items(2)));
    EXPECT_TRUE(dynamic_cast<TSetupPageFinish *>(pages->Items(3)));
    EXPECT_EQ(form->Caption(), L"QIRO 5.10, 2026.11.20 Setup");
    EXPECT_EQ(form->lbVerInfo()->Caption(), L"5.10, 2026.11.20");
    EXPECT_EQ(form->ClientWidth(), 640);
    EXPECT_EQ(form->bNext()->TabOrder(), 1);

    EXPECT_EQ(form->CurrentPage(), pages->Items(0));
    EXPECT_TRUE(pages->Items(0)->Visible());
    EXPECT_EQ(pages->Items(0)->Top(), 0) << "full-screen page";
    EXPECT_FALSE(form->bBack()->Visible());
    EXPECT_EQ(form->bNext()->Caption(), L"&Next >");
    EXPECT_EQ(form->AeroPeek()->Total(), 300);
    EXPECT_EQ(form->AeroPeek()->Progress(), 0);

    form->bNextClick(nullptr);
    auto *setupPage = static_cast<TSetupPageSetup *>(pages->Items(1));
    EXPECT_EQ(form->CurrentPage(), setupPage);
    EXPECT_FALSE(pages->Items(0)->Visible());
    EXPECT_EQ(setupPage->Answers.Prepared, 1);
    EXPECT_EQ(setupPage->Top(), 67) << "below the step bar";
    EXPECT_TRUE(form->bBack()->Visible());
    EXPECT_EQ(form->bNext()->Caption(), L"&Install");
    EXPECT_EQ(form->AeroPeek()->Progress(), 100);

    setupPage->Answers.Next = false;
    setupPage->Changed(); // notification 5 reaches the form
    EXPECT_FALSE(form->bNext()->Enabled());
    setupPage->Answers.Next = true;
    setupPage->Changed();
    EXPECT_TRUE(form->bNext()->Enabled());

    form->bBackClick(nullptr);
    EXPECT_EQ(form->CurrentPage(), pages->Items(0));
    form->bNextClick(nullptr);
    EXPECT_EQ(setupPage->Answers.Prepared, 2) << "prepared on every showing";

    // The running page starts the run; its end moves on to the finish page.
    form->bNextClick(nullptr);
    ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == pages->Items(3); }, 10000));
    EXPECT_EQ(FSetup->State(), stFinished);
    EXPECT_EQ(static_cast<TSetupPageInstall *>(pages->Items(2))->Status()->Caption(), L"Copying the program files");
    EXPECT_FALSE(form->bBack()->Visible());
    EXPECT_EQ(form->bNext()->Caption(), L"&Finish");
    EXPECT_EQ(form->AeroPeek()->Progress(), 300);
    const UINT close = GetMenuState(GetSystemMenu(form->Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND);
    EXPECT_FALSE(close & (MF_DISABLED | MF_GRAYED)) << "the close box still ends the wizard after the run";
    // The finish action (the product's program, not installed here) is not started.
    auto *finish = static_cast<TSetupPageFinish *>(pages->Items(3));
    finish->CheckBoxes(0)->ChangeChecked(false);
    form->bNextClick(nullptr);
    EXPECT_FALSE(form->Visible()) << "Next on the finish page closes";
    EXPECT_TRUE(Boxes.empty()) << "nothing to ask after the run";
}

TEST_F(TWizardFormTest, InsightSearchFindsTheShownPagesCheckBoxAndButtonsByTheirCaptions) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageLicense>, &CreateSetupPage<TSetupPageSetup>};
    auto form = CreateForm();
    form->Show();
    auto *licence = dynamic_cast<TSetupPageLicense *>(form->CurrentPage());
    ASSERT_TRUE(licence);
    licence->Accept()->SetHint(L"Read the licence first");

    auto builder = New<TORBUIInsightSearchBuilder>();
    builder->Add(form.get());
    auto found = [&](const std::wstring &text) -> TORBUIInsightCandidate * {
        for (int32_t i = 0; i < builder->Candidates()->Count(); ++i)
            if (builder->Candidates()->Items(i)->Text == text) return builder->Candidates()->Items(i);
        return nullptr;
    };
    TORBUIInsightCandidate *box = found(L"I &accept the terms of the licence");
    ASSERT_TRUE(box) << "the check box's caption";
    ASSERT_FALSE(box->ObjectPath.empty());
    EXPECT_EQ(box->ObjectPath.front(), form.get());
    EXPECT_EQ(box->ObjectPath.back(), licence->Accept());
    TORBUIInsightCandidate *hint = found(L"Read the licence first");
    ASSERT_TRUE(hint) << "the check box's hint";
    EXPECT_EQ(hint->ObjectPath.back(), licence->Accept());
    ASSERT_TRUE(found(form->bNext()->Caption())) << "a button's caption";
    EXPECT_EQ(found(form->bNext()->Caption())->ObjectPath.back(), form->bNext());
    for (int32_t i = 0; i < builder->Candidates()->Count(); ++i)
        EXPECT_NE(builder->Candidates()->Items(i)->ObjectPath.back(), form->bBack()) << "hidden on the first page";
}

TEST_F(TWizardFormTest, ClosingBeforeTheEndAsksAndCancelKeepsTheWizard) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageSetup>};
    auto form = CreateForm();
    form->Show();
    Answer = IDCANCEL;
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, form->Handle());
    EXPECT_EQ(Boxes[0].Text, Common(L"QM"));
    EXPECT_EQ(Boxes[0].Caption, form->Caption());
    EXPECT_EQ(Boxes[0].Flags, 289u);
    EXPECT_TRUE(form->Visible());
    Answer = IDOK;
    form->Close();
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_FALSE(form->Visible());
}

// The uninstaller's window and its stop question speak of the removal, not of "Setup", in
// each language.
TEST_F(TWizardFormTest, TheUninstallersWindowAndStopQuestionSpeakOfTheRemoval) {
    for (const wchar_t *language : {L"English.lng", L"German.lng", L"Russian.lng"}) {
        SCOPED_TRACE(WideToUtf8(language));
        FSetup.reset();
        auto package = New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
        auto product = StreamOf(
            BuildTestPackage({{L"QIRO.exe", TextBytes("program")}, {L"Uninstall.ini", TextBytes("[Files]\r\n")}}));
        FSetup = New<TSetup>(L"", package.get(), product.get());
        ASSERT_EQ(FSetup->Mode(), smUninstall);
        FSetup->Resources()->LoadLanguage(language);
        gProductPages = {&CreateSetupPage<TSetupPageSetup>};
        auto form = CreateForm();
        form->Show();
        const std::wstring caption = Common(L"CaptionUninstall");
        EXPECT_EQ(form->Caption(), caption);
        EXPECT_EQ(caption.find(L"Setup"), std::wstring::npos) << WideToUtf8(caption);
        EXPECT_NE(caption.find(L"QIRO"), std::wstring::npos) << "the product's name stands in it";
        Boxes.clear();
        Answer = IDCANCEL;
        SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Text, Common(L"QMUninstall"));
        EXPECT_NE(Boxes[0].Text, Common(L"QM"));
        EXPECT_EQ(Boxes[0].Caption, caption);
        Answer = IDOK;
        form->Close();
    }
}

// The wizard by keyboard alone, as the system's wizards go: the licence text is a Tab stop in
// the page's cycle, whose keys reach it; Esc asks the stop question as the close box does;
// after Enter has left a page (its focused control hidden with it) and after the run (which
// disabled Next) the focus shows on Next; the finish page's link is a Tab stop that Enter
// opens.
TEST_F(TWizardFormTest, TheKeyboardReachesEveryControlAndAlwaysShowsWhereItIs) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageLicense>, &CreateSetupPage<TSetupPageSetup>};
    gTestProduct.Actions = {SetupActionClass<TStepsAction>};
    gOpened.clear();
    const TORBShellExecuteFunc shell = obSetShellExecuteFunc(&RecordOpened);
    auto restoreShell = obScopeExit([shell] { obSetShellExecuteFunc(shell); });
    auto form = CreateForm();
    form->Show();
    SetForegroundWindow(form->Handle());
    Settle();
    TSetupPageList *pages = form->Pages();
    auto *licence = static_cast<TSetupPageLicense *>(pages->Items(0));
    TORBRichViewer *viewer = licence->Viewer();
    ASSERT_TRUE(HasFocusWithin(form.get(), viewer));

    // The licence page's cycle: the text, the box, Next (once the box is checked), the text.
    EXPECT_TRUE(viewer->TabStop());
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), licence->Accept());
    PressKey(VK_TAB);
    EXPECT_TRUE(HasFocusWithin(form.get(), viewer)) << "with Next disabled, Tab comes back to the text";
    PressKey(VK_TAB);
    licence->Accept()->ChangeChecked(true);
    EXPECT_EQ(FocusedControl(), licence->Accept());
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), form->bNext());
    PressKey(VK_TAB);
    EXPECT_TRUE(HasFocusWithin(form.get(), viewer)) << "Tab comes back to the licence text";
    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_EQ(FocusedControl(), form->bNext()) << "and Shift+Tab goes the other way";
    PressKey(VK_TAB);
    // The keys reach the text: Ctrl+End puts the caret after its last character.
    HWND text = viewer->InnerViewer()->Handle();
    CHARRANGE caret{-1, -1};
    PressKey(VK_END, VK_CONTROL);
    SendMessageW(text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    GETTEXTLENGTHEX length{GTL_NUMCHARS, 1200};
    EXPECT_EQ(caret.cpMin, SendMessageW(text, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
    EXPECT_GT(caret.cpMin, 0);

    // Esc asks the stop question; Cancel keeps the wizard.
    Boxes.clear();
    Answer = IDCANCEL;
    PressKey(VK_ESCAPE);
    ASSERT_EQ(Boxes.size(), 1u) << "Esc asks as the close box does";
    EXPECT_EQ(Boxes[0].Text, Common(L"QM"));
    EXPECT_TRUE(form->Visible());

    // Enter with the focus in the text goes on; the text goes with its page, Next takes the focus.
    PressKey(VK_RETURN);
    ASSERT_EQ(form->CurrentPage(), pages->Items(1));
    EXPECT_EQ(GetFocus(), form->bNext()->Handle()) << "a control shows the focus on the new page";
    EXPECT_TRUE(form->bNext()->SubClass()->Flag(TORBButtonFlag::Focused));

    // Install: the run disables Next; on the finish page Finish has the focus again.
    PressKey(VK_RETURN);
    auto *finish = static_cast<TSetupPageFinish *>(pages->Items(3));
    ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == finish; }, 10000));
    Settle();
    EXPECT_EQ(GetFocus(), form->bNext()->Handle()) << "Finish shows the focus after the run";
    test_controls::SavePng(CaptureScreen(form->Handle()), L"wizard_keyboard_finish_focused");

    // Tab reaches the link, which shows its focus; Enter opens it, and Finish is not pressed.
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), finish->Link());
    EXPECT_EQ(finish->Link()->FocusedLink(), 0);
    Settle();
    test_controls::SavePng(CaptureScreen(form->Handle()), L"wizard_keyboard_finish_link_focused");
    PressKey(VK_RETURN);
    ASSERT_EQ(gOpened.size(), 1u) << "Enter opens the focused link";
    EXPECT_NE(gOpened[0].find(L"qiro.example"), std::wstring::npos) << WideToUtf8(gOpened[0]);
    EXPECT_TRUE(form->Visible());
    PressKey(VK_SPACE);
    EXPECT_EQ(gOpened.size(), 2u) << "and so does Space";
    PressKey(VK_TAB);
    EXPECT_EQ(FocusedControl(), finish->CheckBoxes(0)) << "one link: the next Tab moves on";

    finish->CheckBoxes(0)->ChangeChecked(false); // the program is not installed here
    form->bNext()->SetFocus();
    PressKey(VK_RETURN);
    EXPECT_FALSE(form->Visible()) << "Enter on Finish closes";
}

// After the run only Finish starts the finish actions left checked: the close box, Alt+F4 (the
// system's close command) and Esc end the wizard, ask nothing and start nothing, also when the
// program asks for the finish actions after the wizard, as its main block does.
TEST_F(TWizardFormTest, AfterTheRunOnlyFinishStartsTheFinishActions) {
    struct Case {
        const char *Way;
        std::function<void(TWizardForm *)> Close;
        bool Starts;
    };
    const Case cases[] = {
        {"Finish",
         [](TWizardForm *form) {
             form->bNext()->SetFocus();
             PressKey(VK_RETURN);
         },
         true},
        {"the close box", [](TWizardForm *form) { SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, false},
        {"Alt+F4", [](TWizardForm *) { PressKey(VK_F4, VK_MENU); }, false},
        {"Esc", [](TWizardForm *) { PressKey(VK_ESCAPE); }, false},
    };
    const TORBShellExecuteFunc shell = obSetShellExecuteFunc(&RecordOpened);
    auto restoreShell = obScopeExit([shell] { obSetShellExecuteFunc(shell); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Way);
        CreateSetup();
        gProductPages = {&CreateSetupPage<TSetupPageSetup>};
        gTestProduct.Actions = {SetupActionClass<TStepsAction>};
        gOpened.clear();
        Boxes.clear();
        auto form = CreateForm();
        form->Show();
        SetForegroundWindow(form->Handle());
        form->bNextClick(nullptr);
        auto *finish = dynamic_cast<TSetupPageFinish *>(form->Pages()->Last());
        ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == finish; }, 10000));
        ASSERT_TRUE(finish->CheckBoxes(0)->Checked()) << "\"Start QIRO now\" is left checked";
        Settle();
        c.Close(form.get());
        ProcessMessagesFor(100);
        EXPECT_FALSE(form->Visible()) << "the wizard ended";
        EXPECT_TRUE(Boxes.empty()) << "nothing was asked";
        EXPECT_NO_THROW(FSetup->RunFinishActions());
        form.reset();
        ASSERT_EQ(gOpened.size(), c.Starts ? 1u : 0u);
        if (c.Starts) { EXPECT_NE(gOpened[0].find(L"QIRO.exe"), std::wstring::npos) << WideToUtf8(gOpened[0]); }
    }
}

// An unattended run that went on closes by itself, but for one with something to say (here
// what the undoing of a killed run at the start left, which reaches the run as a notice): it
// stays on its finish page, which says it, until Finish.
TEST_F(TWizardFormTest, AnUnattendedRunThatWentOnClosesByItselfOnlyWithNothingToSay) {
    const std::wstring notice = L"Setup could not put \"C:\\Apps\\QIRO\\Readme.txt\" back: the file it held in "
                                L"\"C:\\QIRO Setup {0}\\\" is gone.";
    for (const bool said : {false, true}) {
        SCOPED_TRACE(said ? "a notice" : "nothing to say");
        CreateSetup(L"/AUTO");
        gProductPages = {&CreateSetupPage<TSetupPageSetup>};
        gTestProduct.Actions = {SetupActionClass<TStepsAction>};
        if (said) FSetup->AddNotice(notice);
        auto form = CreateForm();
        form->Show(); // the unattended run starts by itself
        auto *finish = static_cast<TSetupPageCustomFinish *>(form->Pages()->Last());
        ASSERT_TRUE(ProcessMessagesUntil(
            [&] { return FSetup->State() == stFinished && (!said || form->CurrentPage() == finish); }, 10000));
        ProcessMessagesFor(200);
        EXPECT_FALSE(FSetup->HasErrors());
        EXPECT_EQ(form->Visible(), said) << "the wizard stays on the page that says what there is to say";
        if (said) {
            EXPECT_TRUE(finish->Notices()->Visible());
            // Then that this run installed: the notice alone would read as this run's.
            const std::wstring caption = finish->Notices()->Caption();
            EXPECT_TRUE(obStartsWith(caption, notice + L"\r\n", false) &&
                        caption.find(L" is installed in \"") != std::wstring::npos)
                << WideToUtf8(caption);
            form->bNextClick(nullptr); // Finish
            EXPECT_FALSE(form->Visible());
        }
        form.reset();
        FSetup.reset();
    }
}

// Every repaint of the form (the run repaints it with each step) shows the header, step bar
// and footer as they were until their new picture is there: erasing them first with the form's
// colour made them flash white.
TEST_F(TWizardFormTest, TheHeaderStepBarAndFooterDoNotFlashBeforeTheirPaint) {
    TDarkMode mode;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        CreateSetup();
        gProductPages = {&CreateSetupPage<TSetupPageSetup>};
        auto form = CreateForm();
        form->Show();
        SetForegroundWindow(form->Handle());
        Settle();
        const TWizardRegions regions = form->Regions();
        auto onScreen = [&](RECT r) {
            MapWindowPoints(form->Handle(), nullptr, reinterpret_cast<POINT *>(&r), 2);
            return CaptureScreen(r);
        };
        const RECT top{regions.Header.left, regions.Header.top, regions.StepBar.right, regions.StepBar.bottom};
        const test_controls::TPicture header = onScreen(top), footer = onScreen(regions.Footer);
        // The erase comes now, the paint only when the loop next runs.
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ERASENOW);
        EXPECT_EQ(onScreen(top).Pixels, header.Pixels) << "the header and step bar were erased";
        EXPECT_EQ(onScreen(regions.Footer).Pixels, footer.Pixels) << "the footer was erased";
        Settle();
        EXPECT_EQ(onScreen(top).Pixels, header.Pixels) << "the repaint draws the same header";
        form->Close();
    }
    mode.Set(false);
}

// A page that cannot be prepared (a run that cannot start) leaves the wizard on the page it came
// from, shown, with that page's working buttons; a later move forward clears the error.
TEST_F(TWizardFormTest, APageWhosePrepareRaisesLeavesTheWizardWhereItWas) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageWelcome>, &CreateSetupPage<TSetupPageSetup>,
                     &CreateSetupPage<TSetupPageAddons>};
    auto form = CreateForm();
    form->Show();
    TSetupPageList *pages = form->Pages();
    auto *setupPage = static_cast<TSetupPageSetup *>(pages->Items(1));
    auto *addons = static_cast<TSetupPageAddons *>(pages->Items(2));
    form->bNextClick(nullptr);
    addons->Answers.PrepareFails = true;
    EXPECT_THROW(form->bNextClick(nullptr), EInstallerGeneralError);
    EXPECT_EQ(form->CurrentPage(), setupPage);
    EXPECT_TRUE(setupPage->Visible());
    EXPECT_FALSE(addons->Visible());
    EXPECT_TRUE(form->bBack()->Visible());
    EXPECT_TRUE(form->bNext()->Enabled());
    EXPECT_EQ(form->bNext()->Caption(), L"&Next >");
    EXPECT_EQ(form->AeroPeek()->Progress(), 100);
    EXPECT_TRUE(form->LeftOnError());
    form->bBackClick(nullptr);
    EXPECT_FALSE(form->LeftOnError()) << "the refusal stood on the page left";
    EXPECT_EQ(form->CurrentPage(), pages->Items(0)) << "Back works";
    form->bNextClick(nullptr);
    addons->Answers.PrepareFails = false;
    form->bNextClick(nullptr);
    EXPECT_EQ(form->CurrentPage(), addons);
    EXPECT_FALSE(form->LeftOnError());

    // The running page whose run cannot start: the engine refuses the destination.
    FSetup->SetDestPath(obShellGetSpecialFolder(CSIDL_WINDOWS));
    EXPECT_THROW(form->bNextClick(nullptr), EInstallerInstallError);
    EXPECT_EQ(form->CurrentPage(), addons);
    EXPECT_TRUE(addons->Visible());
    EXPECT_FALSE(pages->Items(3)->Visible());
    EXPECT_EQ(FSetup->State(), stIdle);
    EXPECT_EQ(form->bNext()->Caption(), L"&Install");
    EXPECT_TRUE(form->bNext()->Enabled());
    EXPECT_TRUE(form->LeftOnError());
    Answer = IDOK;
    form->Close();
}

// The worker waits inside its progress notification until the main thread returns from it.
// A close asked for there must neither ask nor wait for the worker inside the notification: it
// is taken up after the notification, and the run then ends normally.
TEST_F(TWizardFormTest, CloseRequestedInsideAProgressNotificationIsDeferredAndEndsTheRun) {
    CreateSetup();
    gTestProduct.Actions = {SetupActionClass<TEndlessAction>};
    gProductPages = {&CreateSetupPage<TSetupPageSetup>};
    auto form = CreateForm();
    form->Show();
    std::vector<TNotifyEntry> log;
    TRecordingListener closer(L"closer", log); // registered last: called before the pages
    bool asked = false;
    closer.OnNotify = [&](int32_t code, intptr_t) {
        if (code != snProgress || asked) return;
        asked = true;
        form->Close();
        EXPECT_TRUE(form->Visible()) << "not closed inside the notification";
    };
    FSetup->AddListener(&closer);
    Answer = IDOK;
    form->bNextClick(nullptr); // the running page starts the endless run
    TSetupCustomPage *finish = form->Pages()->Last();
    const bool ended =
        ProcessMessagesUntil([&] { return form->CurrentPage() == finish && FSetup->State() == stFinished; }, 20000);
    FSetup->RemoveListener(&closer);
    ASSERT_TRUE(ended) << "the run ends and the wizard tells it on its finish page";
    EXPECT_TRUE(form->Visible()) << "the stopped wizard stays to say so";
    EXPECT_TRUE(asked);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_FALSE(Boxes[0].InsideNotification);
    EXPECT_EQ(FSetup->Thread(), nullptr) << "the run was cancelled";
    EXPECT_TRUE(FSetup->HasErrors()) << "a cancelled run reports it";
}

// The stop question, shown for real. Answered OK while the step runs, it stops the run, and the
// finish page says so, not in the red of a failure, and that nothing was changed; Finish then
// closes the wizard without starting anything. Left open while the step ends behind it, it
// stays, and the run waits at its next step (the wizard on its running page: no finish page,
// focus or default button to take a key meant for the question); the answer then decides: OK
// stops the run as before; Cancel lets it go on to the finish page, Finish focused, and Finish
// starts "Start QIRO now". Pictures of each page, light and dark.
TEST_F(TWizardFormTest, TheStopQuestionStaysUntilAnsweredAndItsAnswerDecides) {
    struct Case {
        const char *Name;
        bool AnswerFirst; // answered while the step still runs, else once it has ended behind it
        const wchar_t *Button;
    };
    const Case cases[] = {{"stopped", true, L"OK"}, {"held_ok", false, L"OK"}, {"held_cancel", false, L"Cancel"}};
    static int32_t started = 0;
    const TORBShellExecuteFunc previousShell = obSetShellExecuteFunc([](const std::wstring &, const std::wstring &) {
        ++started;
        return true;
    });
    auto restoreShell = obScopeExit([previousShell] { obSetShellExecuteFunc(previousShell); });
    SetSetupMessageBox(nullptr); // the real question
    TDarkMode mode;
    for (const bool dark : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (dark ? ", dark" : ", light"));
            mode.Set(dark);
            started = 0;
            gGateOpen = false;
            CreateSetup();
            gTestProduct.Actions = {SetupActionClass<TGatedAction>};
            gProductPages = {&CreateSetupPage<TSetupPageSetup>};
            auto form = CreateForm();
            form->Show();
            SetForegroundWindow(form->Handle());
            TSetupPageList *pages = form->Pages();
            auto *finish = static_cast<TSetupPageFinish *>(pages->Items(2));
            form->bNextClick(nullptr); // the run starts and waits at 40 %
            ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == pages->Items(1); }, 10000));
            bool shown = false;
            bool answered = false;
            bool stayed = true;
            int32_t ticksAfterTheEnd = 0;
            using namespace test_dialogs;
            TModalScript script([&] {
                HWND question = FindSystemDialog();
                if (!shown) {
                    if (!question) return false;
                    shown = true;
                    if (!c.AnswerFirst) gGateOpen = true; // the step ends behind the question
                    return false;
                }
                if (!question) {
                    stayed = false; // taken away without an answer
                    return true;
                }
                if (!c.AnswerFirst) {
                    if (!gGatedStepEnded || ++ticksAfterTheEnd <= 20) return false;
                    // Two seconds and more after the step, the run waits, and so does the wizard.
                    EXPECT_EQ(FSetup->State(), stRunning) << "the run went on behind the question";
                    EXPECT_EQ(form->CurrentPage(), pages->Items(1)) << "the finish page came behind the question";
                }
                for (const TSeenButton &b : ReadDialog(question).Buttons)
                    if (b.Caption == c.Button) {
                        answered = true;
                        Press(question, b);
                        return true;
                    }
                return false;
            });
            PostMessageW(form->Handle(), WM_CLOSE, 0, 0); // the close box
            ASSERT_TRUE(ProcessMessagesUntil([&] { return script.Finished(); }, 20000));
            EXPECT_TRUE(stayed) << "the question was taken away without an answer";
            ASSERT_TRUE(answered);
            ASSERT_TRUE(ProcessMessagesUntil(
                [&] { return form->CurrentPage() == finish && FSetup->State() == stFinished; }, 10000));
            ProcessMessagesFor(200);
            EXPECT_TRUE(form->Visible()) << "the wizard closed instead of telling how the run ended";
            EXPECT_EQ(started, 0) << "something was started before Finish";
            const std::wstring l1 = finish->L1()->Caption();
            if (std::wstring(c.Button) == L"OK") {
                EXPECT_TRUE(FSetup->HasErrors()) << "a stopped run reports it";
                EXPECT_EQ(l1, L"QIRO was not installed, and nothing was changed:");
                EXPECT_NE(finish->L1()->Font()->Color(), dark ? MakeColor(0x6B6BFF) : MakeColor(0x0000FF))
                    << "a stop asked for is no failure";
                EXPECT_EQ(TrimLineBreaks(finish->Errors()->Text()), Common(L"E4")) << "that the run was stopped";
            } else {
                EXPECT_FALSE(FSetup->HasErrors());
                EXPECT_EQ(l1, L"Setup has finished.");
                EXPECT_TRUE(finish->CheckBoxes(0)->Visible() && finish->CheckBoxes(0)->Checked());
                EXPECT_EQ(GetFocus(), form->bNext()->Handle()) << "Finish takes the keys once the question is gone";
            }
            EXPECT_EQ(form->bNext()->Caption(), L"&Finish");
            Settle();
            EXPECT_FALSE(test_controls::SavePng(CaptureScreen(form->Handle()), std::wstring(L"wizard_stop_") +
                                                                                   Utf8ToWide(c.Name) +
                                                                                   (dark ? L"_dark" : L"_light"))
                             .empty());
            form->bNextClick(nullptr); // Finish: the run is over, nothing is asked
            EXPECT_FALSE(form->Visible());
            form.reset();
            EXPECT_EQ(started, std::wstring(c.Button) == L"Cancel" ? 1 : 0)
                << "only Finish after Cancel starts the finish action";
            FSetup.reset();
        }
    mode.Set(false);
}

// ---- The stop question against the run ---------------------------------------------------------

// The steps of a run that the stop question meets: the first makes a folder of the destination
// through the gate (a change an install's undoing takes back and an uninstall's stop leaves),
// then waits at its gate; the later one records that it ran; the last one's end of work waits
// too, where the run is already being kept.
std::atomic<bool> gLaterStepRan = false;
std::atomic<bool> gKeeping = false;     // the run is past its last step, being kept
std::atomic<bool> gKeepingOpen = false; // lets the keeping end

class TChangingGatedStep : public TGatedAction {
protected:
    void DoExecute() override {
        SetupGate()->ForceFolders(Setup()->DestPath() + L"Made\\");
        TGatedAction::DoExecute();
    }
};
class TLaterStep : public TSetupAction {
protected:
    void DoExecute() override { gLaterStepRan = true; }
};
class TKeptSlowlyStep : public TSetupAction {
public:
    void Terminate() override { FStop = true; }
    void EndWork() override {
        gKeeping = true;
        while (!gKeepingOpen && !FStop) Sleep(5);
    }

protected:
    void DoExecute() override {}

private:
    std::atomic<bool> FStop = false;
};

// The stop question as a table of when the answer comes and what it is, in the install, the
// unattended install's progress-only wizard and the uninstall. While the question stands the run
// waits at its next step, so that OK still stops it (an install undone whole, its folder gone;
// an uninstall stopped part way, the later step never run) and Cancel lets it go on. A run that
// fails behind the question, or as the stop comes, shows its failure, in red. A stop answered
// while the run is being kept, or after, comes too late: the run stands, is not reported stopped,
// the page says so, and nothing is started, neither by Finish nor by the main block after it.
// Every wizard stays on its finish page to tell the end (the unattended one too), but the one
// whose run went on without errors, which closes by itself.
TEST_F(TWizardFormTest, TheStopQuestionHoldsTheRunUntilItsAnswer) {
    enum class TWhen {
        StepRuns,     // answered while the step still runs
        StepEnded,    // the step ended behind the question; the run waits at the next one
        StepFailed,   // the step failed behind the question
        FailsAsAsked, // the step fails as the stop reaches it
        Keeping,      // answered while the run is being kept
        Kept,         // the run was kept behind the question
    };
    enum class TEnd { Stopped, WentOn, Failed, TooLate };
    struct Case {
        const char *Name;
        bool Uninstall;
        bool Auto;
        TWhen When;
        int32_t Answer;
        TEnd End;
    };
    const Case cases[] = {
        {"install, step runs, OK", false, false, TWhen::StepRuns, IDOK, TEnd::Stopped},
        {"install, step runs, Cancel", false, false, TWhen::StepRuns, IDCANCEL, TEnd::WentOn},
        {"install, step ended, OK", false, false, TWhen::StepEnded, IDOK, TEnd::Stopped},
        {"install, step ended, Cancel", false, false, TWhen::StepEnded, IDCANCEL, TEnd::WentOn},
        {"install, step failed, OK", false, false, TWhen::StepFailed, IDOK, TEnd::Failed},
        {"install, step failed, Cancel", false, false, TWhen::StepFailed, IDCANCEL, TEnd::Failed},
        {"install, fails as asked, OK", false, false, TWhen::FailsAsAsked, IDOK, TEnd::Failed},
        {"install, keeping, OK", false, false, TWhen::Keeping, IDOK, TEnd::TooLate},
        {"install, kept, OK", false, false, TWhen::Kept, IDOK, TEnd::TooLate},
        {"install, kept, Cancel", false, false, TWhen::Kept, IDCANCEL, TEnd::WentOn},
        {"unattended, step ended, OK", false, true, TWhen::StepEnded, IDOK, TEnd::Stopped},
        {"unattended, step ended, Cancel", false, true, TWhen::StepEnded, IDCANCEL, TEnd::WentOn},
        {"unattended, keeping, OK", false, true, TWhen::Keeping, IDOK, TEnd::TooLate},
        {"unattended, step failed, OK", false, true, TWhen::StepFailed, IDOK, TEnd::Failed},
        {"uninstall, step runs, OK", true, false, TWhen::StepRuns, IDOK, TEnd::Stopped},
        {"uninstall, step ended, OK", true, false, TWhen::StepEnded, IDOK, TEnd::Stopped},
        {"uninstall, step ended, Cancel", true, false, TWhen::StepEnded, IDCANCEL, TEnd::WentOn},
        {"uninstall, step failed, OK", true, false, TWhen::StepFailed, IDOK, TEnd::Failed},
        {"uninstall, last step ended, OK", true, false, TWhen::Kept, IDOK, TEnd::TooLate},
    };
    static int32_t started = 0;
    const TORBShellExecuteFunc previousShell = obSetShellExecuteFunc([](const std::wstring &, const std::wstring &) {
        ++started;
        return true;
    });
    auto restoreShell = obScopeExit([previousShell] { obSetShellExecuteFunc(previousShell); });
    // On a drive of Windows' own: the gate refuses the host's folders, which it reaches through a link.
    const std::wstring dest = obGetTempPath() + L"qiro-stop-question\\QIRO\\";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        started = 0;
        gGateOpen = false;
        gGateFails = c.When == TWhen::StepFailed || c.When == TWhen::FailsAsAsked;
        gGatedStepEnded = false;
        gLaterStepRan = false;
        gKeeping = false;
        gKeepingOpen = false;
        RemoveTree(dest);
        MakeFolder(dest);
        const bool keeps = c.When == TWhen::Keeping || c.When == TWhen::Kept;
        if (c.Uninstall) {
            ASSERT_TRUE(test_files::WriteBytes(dest + L"Uninstall.dat",
                                               BuildTestPackage({{L"Uninstall.ini", TextBytes("[Files]\r\n")}})));
            CreateSetup(L"", true);
            FSetup->SetDestPath(dest);
            // The last step's end behind the question: an uninstall keeps nothing it could undo.
            gTestProduct.Actions = {SetupActionClass<TChangingGatedStep>};
            if (!keeps) gTestProduct.Actions.push_back(SetupActionClass<TLaterStep>);
        } else {
            CreateSetup(c.Auto ? L"/AUTO" : L"");
            FSetup->SetDestPath(dest);
            gTestProduct.Actions = {SetupActionClass<TChangingGatedStep>, SetupActionClass<TLaterStep>};
            if (keeps) gTestProduct.Actions.push_back(SetupActionClass<TKeptSlowlyStep>);
        }
        gProductPages = {&CreateSetupPage<TSetupPageSetup>};
        // The person reads the question until the moment of the row, and the test sees what the
        // run does meanwhile.
        bool held = false;
        bool asked = false;
        SetSetupMessageBox([&](HWND, const std::wstring &, const std::wstring &, UINT) {
            switch (c.When) {
            case TWhen::StepRuns:
            case TWhen::FailsAsAsked:
                break;
            case TWhen::StepEnded:
                gGateOpen = true;
                EXPECT_TRUE(ProcessMessagesUntil([] { return gGatedStepEnded.load(); }, 10000));
                ProcessMessagesFor(500);
                held = FSetup->State() == stRunning && !gLaterStepRan;
                break;
            case TWhen::StepFailed:
                gGateOpen = true;
                EXPECT_TRUE(ProcessMessagesUntil([&] { return FSetup->State() == stFinished; }, 10000));
                break;
            case TWhen::Keeping:
                break;
            case TWhen::Kept:
                gGateOpen = true;
                gKeepingOpen = true;
                EXPECT_TRUE(ProcessMessagesUntil([&] { return FSetup->State() == stFinished; }, 10000));
                break;
            }
            asked = true;
            return c.Answer;
        });
        auto form = CreateForm();
        form->Show();
        TSetupPageList *pages = form->Pages();
        auto *finish = static_cast<TSetupPageCustomFinish *>(pages->Last());
        TSetupCustomPage *running = pages->Items(pages->Count() - 2);
        if (!c.Auto) form->bNextClick(nullptr); // the run starts; the unattended one has started
        ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == running; }, 10000));
        ASSERT_TRUE(ProcessMessagesUntil([&] { return obDirectoryExists(dest + L"Made"); }, 10000));
        if (keeps && !c.Uninstall) {
            // The question comes once the run is past its last step, being kept.
            gGateOpen = true;
            ASSERT_TRUE(ProcessMessagesUntil([] { return gKeeping.load(); }, 10000));
        }
        form->Close(); // the close box, Alt+F4 or Esc: the question (taken up later inside a notification)
        ASSERT_TRUE(ProcessMessagesUntil([&] { return asked; }, 20000));
        // What the person reads after Cancel: the run goes on to its end.
        gGateOpen = true;
        gKeepingOpen = true;
        const bool closesItself = c.Auto && c.End == TEnd::WentOn;
        ASSERT_TRUE(ProcessMessagesUntil(
            [&] { return FSetup->State() == stFinished && (closesItself || form->CurrentPage() == finish); }, 10000));
        ProcessMessagesFor(200);
        if (c.When == TWhen::StepEnded) { EXPECT_TRUE(held) << "the run went on behind the question"; }
        EXPECT_EQ(form->Visible(), !closesItself) << "the wizard stays on the page that tells the end";
        EXPECT_EQ(FSetup->Stopped(), c.End == TEnd::Stopped);
        EXPECT_EQ(FSetup->HasErrors(), c.End == TEnd::Stopped || c.End == TEnd::Failed)
            << WideToUtf8(FSetup->Errors()->GetText());
        // An install stopped or failed is undone; an uninstall is not, and what it did stays.
        const bool undone = !c.Uninstall && (c.End == TEnd::Stopped || c.End == TEnd::Failed);
        EXPECT_EQ(obDirectoryExists(dest + L"Made"), !undone);
        // The uninstall's last step has no later one.
        EXPECT_EQ(gLaterStepRan.load(), c.End == TEnd::WentOn || (c.End == TEnd::TooLate && !c.Uninstall));
        if (!closesItself) {
            const std::wstring l1 = finish->L1()->Caption();
            switch (c.End) {
            case TEnd::Stopped:
                EXPECT_EQ(l1, finish->GetString(c.Uninstall ? L"E4" : L"E6"));
                EXPECT_NE(finish->L1()->Font()->Color(), MakeColor(0x0000FF)) << "a stop asked for is no failure";
                break;
            case TEnd::WentOn:
                EXPECT_EQ(l1, finish->GetString(L"L1"));
                break;
            case TEnd::Failed:
                EXPECT_EQ(l1, finish->GetString(L"E1"));
                EXPECT_EQ(finish->L1()->Font()->Color(), MakeColor(0x0000FF)) << "a failure, in red";
                EXPECT_NE(finish->Errors()->Text().find(kGateError), std::wstring::npos);
                break;
            case TEnd::TooLate:
                EXPECT_EQ(l1, finish->GetString(L"L1Late"));
                if (!c.Uninstall) {
                    EXPECT_EQ(finish->L2()->Caption(),
                              L"QIRO is installed, and nothing was started. To remove it, run\r\n\"" + dest +
                                  L"Uninstall.exe\".")
                        << "the uninstaller's path starts a line of its own";
                    EXPECT_FALSE(static_cast<TSetupPageFinish *>(finish)->CheckBoxes(0)->Visible())
                        << "nothing is offered to start";
                }
                break;
            }
            form->bNextClick(nullptr); // Finish
            EXPECT_FALSE(form->Visible());
        }
        EXPECT_NO_THROW(FSetup->RunFinishActions()); // as the main block does after the wizard
        form.reset();
        EXPECT_EQ(started, !c.Uninstall && !c.Auto && c.End == TEnd::WentOn ? 1 : 0)
            << "only a run that went on starts its finish action";
        FSetup.reset();
    }
    RemoveTree(obGetTempPath() + L"qiro-stop-question\\");
}

TEST_F(TWizardFormTest, PicturesLightAndDarkAt96And144Dpi) {
    CreateSetup();
    gProductPages = {&CreateSetupPage<TSetupPageWelcome>, &CreateSetupPage<TSetupPageSetup>,
                     &CreateSetupPage<TSetupPageIntegration>};
    TDarkMode mode;
    mode.Set(false);
    for (const int32_t dpi : {96, 144}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        auto form = CreateForm();
        if (dpi != 96) form->ScaleForPPI(dpi);
        EXPECT_EQ(form->ClientWidth(), MulDiv(640, dpi, 96));
        EXPECT_EQ(form->bNext()->Left(), MulDiv(511, dpi, 96));
        form->Show();
        SetForegroundWindow(form->Handle());
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            mode.Write(dark);
            SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
            ASSERT_EQ(TORBApplication::IsDarkMode(), dark);
            const TSetupPalette palette = SetupPaletteFor(dark);
            EXPECT_EQ(SetupPageColor(2), palette[2]);
            for (int32_t index : {0, 1}) {
                form->SetActivePage(form->Pages()->Items(index));
                form->Invalidate();
                form->CurrentPage()->Invalidate();
                Settle();
                const test_controls::TPicture client = test_controls::Capture(form.get());
                const TWizardRegions regions = form->Regions();
                EXPECT_EQ(client.At(5, regions.Footer.bottom - 3), Ref(palette[4])) << "footer";
                if (index == 1) {
                    EXPECT_EQ(client.At(regions.StepBar.right - 3, regions.StepBar.top + 1), Ref(palette[9]))
                        << "step bar background";
                    EXPECT_EQ(client.At(regions.Page.right - 10, regions.Page.bottom - 10), Ref(palette[2]))
                        << "page background";
                    EXPECT_EQ(client.At(5, regions.Header.bottom - 1), Ref(palette[0])) << "header line";
                }
                const std::wstring name = std::wstring(L"wizard_") + (index ? L"page_" : L"welcome_") +
                                          (dark ? L"dark_" : L"light_") + std::to_wstring(dpi);
                EXPECT_FALSE(test_controls::SavePng(CaptureScreen(form->Handle()), name).empty());
            }
        }
        mode.Set(false);
        Answer = IDOK;
        form->Close();
    }
}

// The form scaled after its pages were made (as when the wizard starts on a monitor of another
// DPI): every page, also one shown for the first time after the scaling, shows its own labels,
// boxes, viewer and bars at the form's scale.
TEST_F(TWizardFormTest, PageContentScalesWithTheForm) {
    gProductPages = {&CreateSetupPage<TSetupPageWelcome>, &CreateSetupPage<TSetupPageSetup>,
                     &CreateSetupPage<TSetupPageLicense>};
    struct TSizes {
        std::vector<std::pair<const char *, int32_t>> Values;
        int32_t Zoom = 0;
    };
    auto measure = [&](int32_t dpi) {
        TSizes sizes;
        CreateSetup(); // a setup object runs once
        auto form = CreateForm();
        if (dpi != 96) form->ScaleForPPI(dpi);
        form->Show();
        auto add = [&](const char *what, int32_t value) { sizes.Values.emplace_back(what, value); };
        TSetupPageList *pages = form->Pages();
        auto *welcome = static_cast<TSetupPageWelcome *>(pages->Items(0));
        add("welcome L1 font (own size)", -welcome->L1()->Font()->Height());
        add("welcome L2 font (page's font)", -welcome->L2()->Font()->Height());
        add("welcome L2 height", welcome->L2()->Height());
        // The footer's right-anchored buttons and left-anchored version scale in place.
        add("next button left", form->bNext()->Left());
        add("next button top", form->bNext()->Top());
        add("next button width", form->bNext()->Width());
        add("back button left", form->bBack()->Left());
        add("version top", form->lbVerInfo()->Top());
        add("version width", form->lbVerInfo()->Width());
        form->bNextClick(nullptr);
        auto *setupPage = static_cast<TSetupPageSetup *>(pages->Items(1));
        EXPECT_EQ(form->CurrentPage(), setupPage);
        EXPECT_EQ(setupPage->CurrentPPI(), dpi);
        auto *label = static_cast<TORBLabel *>(setupPage->FindComponent(L"LB1"));
        auto *box = static_cast<TORBCheckBox *>(setupPage->FindComponent(L"CB2"));
        add("page label font", -label->Font()->Height());
        add("page label height", label->Height());
        add("page label left", label->Left());
        add("page check box font", -box->Font()->Height());
        add("page check box height", box->Height());
        add("page check box top", box->Top());
        form->bNextClick(nullptr);
        auto *licence = static_cast<TSetupPageLicense *>(pages->Items(2));
        EXPECT_EQ(form->CurrentPage(), licence);
        add("accept box font", -licence->Accept()->Font()->Height());
        add("accept box height", licence->Accept()->Height());
        add("accept box bottom margin", licence->Height() - licence->Accept()->BoundsRect().bottom);
        add("viewer left margin", licence->Viewer()->Left());
        add("viewer top margin", licence->Viewer()->Top());
        sizes.Zoom = licence->Viewer()->InnerViewer()->Zoom();
        // The running page, shown for the first time: the run has no actions and ends at once.
        licence->Accept()->SetChecked(true);
        form->bNextClick(nullptr);
        auto *running = static_cast<TSetupPageInstall *>(pages->Items(3));
        add("status font", -running->Status()->Font()->Height());
        add("bar height", running->ActionBar()->Height());
        add("bar width", running->ActionBar()->Width());
        add("total bar top", running->TotalBar()->Top());
        EXPECT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == pages->Items(4); }, 10000));
        auto *finish = static_cast<TSetupPageFinish *>(pages->Items(4));
        add("finish box height", finish->CheckBoxes(0)->Height());
        add("finish box font", -finish->CheckBoxes(0)->Font()->Height());
        add("finish L2 font", -finish->L2()->Font()->Height());
        add("finish memo left", finish->Errors()->Left());
        form->Close();
        return sizes;
    };
    const TSizes at96 = measure(96);
    const TSizes at144 = measure(144);
    ASSERT_EQ(at96.Values.size(), at144.Values.size());
    for (size_t i = 0; i < at96.Values.size(); ++i) {
        SCOPED_TRACE(at96.Values[i].first);
        const int32_t small = at96.Values[i].second, large = at144.Values[i].second;
        EXPECT_GT(small, 0);
        EXPECT_LE(std::abs(2 * large - 3 * small), 2) << small << " at 96 dpi, " << large << " at 144 dpi";
    }
    EXPECT_EQ(at96.Zoom, 100);
    EXPECT_EQ(at144.Zoom, 150) << "the rich text zooms with the DPI";
}

// The pages with a viewer, the running page with its bars and the finish page with its error
// list, light and dark at 96 and 144 dpi, on a run that stops half-way until the pictures are
// taken and then fails. The wizard starts in the mode of its pictures, as the program does.
TEST_F(TWizardFormTest, PicturesOfTheViewerProgressAndErrorPages) {
    gProductPages = {&CreateSetupPage<TSetupPageLicense>, &CreateSetupPage<TSetupPageReadyToInstall>};
    TDarkMode mode;
    for (const int32_t dpi : {96, 144})
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << (dark ? "dark" : "light"));
            mode.Set(dark);
            CreateSetup();
            gTestProduct.Actions = {SetupActionClass<TGatedAction>};
            gGateOpen = false;
            gGateFails = true;
            auto form = CreateForm();
            if (dpi != 96) form->ScaleForPPI(dpi);
            form->Show();
            SetForegroundWindow(form->Handle());
            auto shoot = [&](const wchar_t *name) {
                Settle();
                const std::wstring file =
                    std::wstring(L"wizard_") + name + (dark ? L"_dark_" : L"_light_") + std::to_wstring(dpi);
                EXPECT_FALSE(test_controls::SavePng(CaptureScreen(form->Handle()), file).empty());
            };
            TSetupPageList *pages = form->Pages();
            auto *licence = static_cast<TSetupPageLicense *>(pages->Items(0));
            EXPECT_EQ(ViewerText(licence->Viewer()).rfind(L"QIRO LICENCE", 0), 0u);
            EXPECT_TRUE(HasFocusWithin(form.get(), licence->Viewer()))
                << "the first page focuses its viewer once shown";
            EXPECT_EQ(licence->Viewer()->InnerViewer()->Zoom(), MulDiv(100, dpi, 96));
            shoot(L"licence");
            licence->Accept()->SetChecked(true);
            form->bNextClick(nullptr);
            auto *ready = static_cast<TSetupPageReadyToInstall *>(pages->Items(1));
            ASSERT_EQ(form->CurrentPage(), ready);
            EXPECT_NE(ViewerText(ready->Viewer()).find(L"QIRO.exe"), std::wstring::npos);
            shoot(L"ready");
            form->bNextClick(nullptr); // the run starts and stops at 40 %
            auto *running = static_cast<TSetupPageInstall *>(pages->Items(2));
            ASSERT_TRUE(ProcessMessagesUntil([&] { return running->ActionBar()->Progress() == 40.0f; }, 10000));
            EXPECT_GT(running->TotalBar()->Progress(), 0.0f);
            EXPECT_EQ(running->Status()->Caption(), L"Copying the program files");
            shoot(L"running");
            gGateOpen = true;
            ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == pages->Items(3); }, 10000));
            auto *finish = static_cast<TSetupPageFinish *>(pages->Items(3));
            EXPECT_TRUE(finish->Errors()->Visible());
            EXPECT_NE(finish->Errors()->Text().find(kGateError), std::wstring::npos);
            shoot(L"finish_errors");
            form->Close();
            EXPECT_FALSE(form->Visible());
        }
    mode.Set(false);
}

// The summary, the welcome notice and the finish page's link, as a person reads them, light and
// dark: the summary's viewer (made while its page was hidden) shows its text in the skin's
// colour, and in dark mode every one of them stands at least 4.5:1 from its background. The
// light look keeps its colours.
TEST_F(TWizardFormTest, TheSummaryNoticeAndLinkReadWellLightAndDark) {
    gProductPages = {&CreateSetupPage<TSetupPageWelcome>, &CreateSetupPage<TSetupPageSetup>,
                     &CreateSetupPage<TSetupPageReadyToInstall>};
    TDarkMode mode;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        CreateSetup();
        gTestProduct.Actions = {SetupActionClass<TGatedAction>};
        auto form = CreateForm();
        form->Show();
        SetForegroundWindow(form->Handle());
        Settle();
        const std::wstring look = dark ? L"_dark" : L"_light";
        TSetupPageList *pages = form->Pages();

        auto *welcome = static_cast<TSetupPageWelcome *>(pages->Items(0));
        const RECT notice = welcome->Notice()->BoundsRect();
        RECT onScreen = notice;
        MapWindowPoints(welcome->Handle(), nullptr, reinterpret_cast<POINT *>(&onScreen), 2);
        const TTextSeen noticeSeen = TextSeen(CaptureScreen(onScreen));
        test_controls::SavePng(CaptureScreen(form->Handle()), L"wizard_contrast_welcome" + look);
        EXPECT_GT(GetRValue(noticeSeen.Text), 200) << "the notice stays red";
        if (dark)
            EXPECT_GE(noticeSeen.Ratio(), 4.5) << "the notice on the dark page";
        else
            EXPECT_EQ(noticeSeen.Text, RGB(255, 0, 0)) << "the light look keeps its red";

        form->bNextClick(nullptr);
        form->bNextClick(nullptr);
        auto *ready = static_cast<TSetupPageReadyToInstall *>(pages->Items(2));
        ASSERT_EQ(form->CurrentPage(), ready);
        Settle();
        const test_controls::TPicture summary = CaptureScreen(ready->Viewer()->InnerViewer()->Handle());
        test_controls::SavePng(CaptureScreen(form->Handle()), L"wizard_contrast_ready" + look);
        const TTextSeen summarySeen = TextSeen(summary);
        EXPECT_EQ(summarySeen.Background, Ref(ready->Viewer()->Style()->ColorContent()->GetAsColor()));
        EXPECT_GE(summarySeen.Ratio(), 4.5) << "the summary's text against its background";
        form->Close();
    }

    // The finish page's link, on a finished run.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "link dark" : "link light");
        mode.Set(dark);
        CreateSetup();
        gProductPages = {};
        gTestProduct.Actions = {SetupActionClass<TStepsAction>};
        auto form = CreateForm();
        form->Show();
        SetForegroundWindow(form->Handle());
        TSetupPageList *pages = form->Pages();
        auto *finish = static_cast<TSetupPageFinish *>(pages->Items(1));
        ASSERT_TRUE(ProcessMessagesUntil([&] { return form->CurrentPage() == finish; }, 10000));
        Settle();
        RECT link = finish->Link()->BoundsRect();
        MapWindowPoints(finish->Handle(), nullptr, reinterpret_cast<POINT *>(&link), 2);
        const TTextSeen linkSeen = TextSeen(CaptureScreen(link));
        test_controls::SavePng(CaptureScreen(form->Handle()),
                               dark ? L"wizard_contrast_link_dark" : L"wizard_contrast_link_light");
        EXPECT_GT(GetBValue(linkSeen.Text), GetRValue(linkSeen.Text)) << "the link stays blue";
        if (dark)
            EXPECT_GE(linkSeen.Ratio(), 4.5) << "the link on the dark page";
        else
            EXPECT_EQ(linkSeen.Text, RGB(0x00, 0x66, 0xCC)) << "the light look keeps its blue";
        form->Close();
    }
    mode.Set(false);
}

} // namespace
