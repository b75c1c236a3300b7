// The wizard over the real SETUP package the build packed (install script, English texts and
// the drawn artwork) and the test product of the engine's tests, whose pages the tests
// choose: navigation as a table without a window, the running and finish pages, the form with
// its buttons, close question and taskbar progress, closing while a progress notification is
// handled, and pictures of the form light and dark at 96 and 144 dpi.
#include "Setup.UI.Dialogs.Main.h"
#include "Setup.UI.Pages.h"

#include "ORB.Graphics.Images.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "SetupTestEngine.h"
#include "TestDefaultSkins.h"
#include "TestSupport.h"

#include "Exceptions.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_forms;
using test_files::MakeFolder;
using test_files::RemoveTree;

namespace {

COLORREF Ref(TColor color) { return static_cast<COLORREF>(ColorToRGB(color)); }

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
};

template <int N> class TFakePage : public TSetupPage {
public:
    TFakeAnswers Answers;
    bool IsNeeded() override { return Answers.Needed; }
    bool CanGoBack() override { return Answers.Back; }
    bool CanGoNext() override { return Answers.Next; }
    int32_t GetProgress() override { return Answers.Progress; }
    void Prepare() override { ++Answers.Prepared; }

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

// A text control of the tests in place of the memo and the viewer.
class TFakeTextView : public ISetupTextView {
public:
    explicit TFakeTextView(TWinControl *page) : FLabel(NewComponent<TORBLabel>(page)) { FLabel->SetParent(page); }
    TControl *Control() override { return FLabel; }
    void SetText(const std::wstring &text) override {
        Text = text;
        FLabel->SetCaption(text);
    }
    void LoadRichText(TStream *stream) override { RichBytes = stream->Size(); }
    std::wstring Text;
    int64_t RichBytes = -1;

private:
    TORBLabel *FLabel;
};

// A progress bar of the tests that counts what it is told.
class TFakeProgressView : public ISetupProgressView {
public:
    explicit TFakeProgressView(TWinControl *page) : FLabel(NewComponent<TORBLabel>(page)) {}
    TControl *Control() override { return FLabel; }
    void SetProgress(float value) override {
        Values.push_back(value);
        FLabel->SetCaption(std::to_wstring(static_cast<int>(value)) + L" %");
    }
    std::vector<float> Values;

private:
    TORBLabel *FLabel;
};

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

class TStepsAction : public TSetupAction {
protected:
    void DoExecute() override {
        ReportStatus(L"Copying the program files");
        for (int32_t p : {25, 50, 75}) SetProgress(p);
    }
};

class TWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This program carries no skins of its own: the default skins stay for the whole run.
        TORBRootResourceCollection::SetSkinOpener(&test_skin::OpenDefaultSkin);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
        SetupProductInfoClass = &TWizardTestProduct::Create;
        gProductPages.clear();
        FPreviousBox =
            SetSetupMessageBox([this](HWND owner, const std::wstring &text, const std::wstring &caption, UINT flags) {
                Boxes.push_back({owner, text, caption, flags, TSetupNotifyScope::Active()});
                return Answer;
            });
        FTemp = ExeFolder() + L"wizard-temp\\";
        RemoveTree(FTemp);
        MakeFolder(FTemp);
    }
    void TearDown() override {
        SetSetupMessageBox(FPreviousBox);
        TSetupPageControls::CreateMemo = nullptr;
        TSetupPageControls::CreateViewer = nullptr;
        TSetupPageControls::CreateProgressBar = nullptr;
        FSetup.reset();
        RemoveTree(FTemp);
    }

    // The setup object over the packed SETUP package, English, installing into a fresh folder.
    TSetup *CreateSetup(const std::wstring &commandLine = L"") {
        auto package = New<TFileStream>(ExeFolder() + L"packages\\setup.ipk5", fmOpenRead | fmShareDenyWrite);
        FSetup = New<TSetup>(commandLine, package.get(), nullptr);
        FSetup->Resources()->LoadLanguage(L"English.lng");
        FSetup->SetDestPath(FTemp + L"QIRO\\");
        return FSetup.get();
    }
    std::wstring Common(const std::wstring &key) { return FSetup->Resources()->GetString(L"Common", key); }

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
    std::wstring FTemp;

private:
    TSetupMessageBoxFunc FPreviousBox;
};

template <typename T> T *Add(TSetupPageList &list) {
    return static_cast<T *>(static_cast<TSetupCustomPage *>(list.AddPage(CreateSetupPage<T>())));
}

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
        EXPECT_EQ(image->GetWidth(), a.Width);
        EXPECT_EQ(image->GetHeight(), a.Height);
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

TEST_F(TWizardTest, RunningPageRepaintsOnlyChangedProgressAndKeepsTheTotalAsItsProgress) {
    CreateSetup();
    std::vector<TFakeProgressView *> bars;
    TSetupPageControls::CreateProgressBar = [&bars](TWinControl *page) {
        bars.push_back(new TFakeProgressView(page));
        return bars.back();
    };
    auto list = New<TSetupPageList>();
    auto *page = Add<TSetupPageInstall>(*list);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(page->Status()->Caption(), L"Preparing...") << "L1 while nothing was reported";
    page->Notify(snProgress, ProgressParam(30, 10));
    page->Notify(snProgress, ProgressParam(30, 10));
    page->Notify(snProgress, ProgressParam(30, 10));
    page->Notify(snProgress, ProgressParam(60, 10));
    EXPECT_EQ(bars[0]->Values, (std::vector<float>{30, 60}));
    EXPECT_EQ(bars[1]->Values, (std::vector<float>{10, 10}));
    EXPECT_EQ(page->GetProgress(), 10);
    page->Notify(snStatusText, reinterpret_cast<intptr_t>(L"Copying"));
    EXPECT_EQ(page->Status()->Caption(), L"Copying");
    EXPECT_FALSE(page->CanGoNext());
    page->Notify(snFinished, 0);
    EXPECT_TRUE(page->CanGoNext());
    for (auto *bar : bars) delete bar;
}

TEST_F(TWizardTest, FinishPageShowsErrorsOrWritesTheChosenFinishActions) {
    CreateSetup();
    std::vector<std::unique_ptr<TFakeTextView>> memos;
    TSetupPageControls::CreateMemo = [&memos](TWinControl *page) {
        memos.push_back(std::make_unique<TFakeTextView>(page));
        return memos.back().get();
    };
    auto list = New<TSetupPageList>();
    auto *page = Add<TSetupPageFinish>(*list);
    ASSERT_EQ(page->CheckBoxCount(), 1) << "one finish action in the install script";
    EXPECT_EQ(page->CheckBoxes(0)->Name(), L"CB1");
    EXPECT_EQ(page->Link()->URL(), L"https://qiro.example/");
    page->Prepare();
    EXPECT_EQ(page->CheckBoxes(0)->Caption(), L"Start QIRO now");
    EXPECT_TRUE(page->CheckBoxes(0)->Visible());
    EXPECT_FALSE(memos[0]->Control()->Visible());
    EXPECT_TRUE(SetupOptions()->ReadBool(L"Actions", L"$DEST\\QIRO.exe", false));
    page->CheckBoxes(0)->ChangeChecked(false);
    EXPECT_FALSE(SetupOptions()->ReadBool(L"Actions", L"$DEST\\QIRO.exe", true)) << "written at once";

    FSetup->AddError(L"Disk is full");
    page->Prepare();
    EXPECT_TRUE(page->ErrorsShown());
    EXPECT_TRUE(memos[0]->Control()->Visible());
    EXPECT_EQ(memos[0]->Text, L"Disk is full\r\n");
    EXPECT_EQ(page->L1()->Caption(), L"Setup has finished with errors:");
    EXPECT_EQ(page->L1()->Font()->Color(), MakeColor(0x0000FF));
    EXPECT_EQ(page->L2()->Caption(), L"Some files may be missing. Please run Setup again.");
    EXPECT_FALSE(page->CheckBoxes(0)->Visible());
}

TEST_F(TWizardTest, LicensePageGatesNextOnAcceptAndLoadsTheLicenceOfTheLanguage) {
    CreateSetup();
    std::vector<std::unique_ptr<TFakeTextView>> viewers;
    TSetupPageControls::CreateViewer = [&viewers](TWinControl *page) {
        viewers.push_back(std::make_unique<TFakeTextView>(page));
        return viewers.back().get();
    };
    auto list = New<TSetupPageList>();
    auto *page = Add<TSetupPageLicense>(*list);
    EXPECT_EQ(page->Title(), L"Licence agreement");
    EXPECT_EQ(page->Accept()->Caption(), L"I &accept the terms of the licence");
    page->Prepare();
    EXPECT_EQ(viewers[0]->RichBytes, FSetup->Resources()->GetFile(L"License.txt")->Size());
    EXPECT_FALSE(page->CanGoNext());
    EXPECT_FALSE(page->CanGoBack());
    std::vector<TNotifyEntry> log;
    TRecordingListener recorder(L"form", log);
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

TEST_F(TWizardTest, ReadyPageSummarisesTheActionsOfTheRun) {
    CreateSetup();
    auto list = New<TSetupPageList>();
    auto *page = Add<TSetupPageReadyToInstall>(*list);
    EXPECT_EQ(page->Title(), L"Ready to install");
    page->Prepare();
    EXPECT_EQ(page->Summary(), TSetupSummaryBuilder().ToString()) << "the test product's run has no actions";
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
    EXPECT_TRUE(close & MF_DISABLED) << "no closing through the system menu after the run";
    // The finish action (the product's program, not installed here) is not started.
    auto *finish = static_cast<TSetupPageFinish *>(pages->Items(3));
    finish->CheckBoxes(0)->ChangeChecked(false);
    form->bNextClick(nullptr);
    EXPECT_FALSE(form->Visible()) << "Next on the finish page closes";
    EXPECT_TRUE(Boxes.empty()) << "nothing to ask after the run";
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
    const bool ended = ProcessMessagesUntil([&] { return !form->Visible() && FSetup->State() == stFinished; }, 20000);
    FSetup->RemoveListener(&closer);
    ASSERT_TRUE(ended) << "the run and the wizard end";
    EXPECT_TRUE(asked);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_FALSE(Boxes[0].InsideNotification);
    EXPECT_EQ(FSetup->Thread(), nullptr) << "the run was cancelled";
    EXPECT_TRUE(FSetup->HasErrors()) << "a cancelled run reports it";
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

} // namespace
