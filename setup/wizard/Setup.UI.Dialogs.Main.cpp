#include "Setup.UI.Dialogs.Main.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.Images.h"
#include "ORB.UI.Application.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Languages.h"

#include "Application.h"
#include "Finally.h"
#include "Graphics.h"

#include <utility>

namespace {

constexpr wchar_t kCaptionKey[] = L"Caption";
constexpr wchar_t kQuestionKey[] = L"QM";
// The uninstaller's own caption and stop question: it installs nothing.
constexpr wchar_t kUninstallCaptionKey[] = L"CaptionUninstall";
constexpr wchar_t kUninstallQuestionKey[] = L"QMUninstall";
constexpr wchar_t kFinishKey[] = L"bFinish";
constexpr wchar_t kInstallKey[] = L"bInstall";
constexpr wchar_t kUninstallKey[] = L"bUninstall";
constexpr wchar_t kHeaderImageLight[] = L"header.png";
constexpr wchar_t kHeaderImageDark[] = L"header_dark.png";
constexpr wchar_t kHeaderFont[] = L"Segoe UI";

// Region sizes at 96 dpi.
constexpr int32_t kHeaderHeight = 53;
constexpr int32_t kStepBarHeight = 10;
constexpr int32_t kFooterHeight = 44;
constexpr int32_t kPageGap = 4;
constexpr RECT kTitleInset{144, 6, 16, 12};
constexpr int32_t kStepInset = 2;
constexpr int32_t kStepMarkWidth = 3;
constexpr int32_t kStepMarkPeriod = 6;

const TAnchors kLeftBottom{TAnchorKind::akLeft, TAnchorKind::akBottom};
const TAnchors kRightBottom{TAnchorKind::akRight, TAnchorKind::akBottom};

int32_t Scaled(int32_t value, int32_t dpi) { return MulDiv(value, dpi, 96); }

std::wstring CommonString(const std::wstring &key) { return SetupResources()->GetString(kCommonSection, key); }

bool Uninstalling() { return Setup()->Mode() == smUninstall; }

bool IsFullScreen(TSetupCustomPage *page) { return dynamic_cast<TSetupPageFullScreen *>(page) != nullptr; }

void DrawHeaderText(TCanvas *canvas, const RECT &area, const std::wstring &text, int32_t size, int32_t dpi,
                    UINT lineFlag) {
    canvas->Font()->SetName(kHeaderFont);
    canvas->Font()->SetPixelsPerInch(dpi);
    canvas->Font()->SetSize(size);
    canvas->RequireFont();
    HDC dc = canvas->Handle();
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, ColorToColorRef(SetupPageColor(7)));
    RECT r = area;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX | DT_LEFT | lineFlag);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

} // namespace

const TWizardControlLayout kWizardVersionLayout{L"lbVerInfo", RECT{12, 447, 269, 472}, kLeftBottom, -1};
const TWizardControlLayout kWizardBackLayout{L"bBack", RECT{384, 447, 505, 472}, kRightBottom, 0};
const TWizardControlLayout kWizardNextLayout{L"bNext", RECT{511, 447, 632, 472}, kRightBottom, 1};

// ---- Layout --------------------------------------------------------------------------------------

TWizardRegions WizardRegions(const RECT &client, int32_t dpi) {
    TWizardRegions r;
    r.Header = RECT{client.left, client.top, client.right, client.top + Scaled(kHeaderHeight, dpi)};
    r.StepBar = RECT{client.left, r.Header.bottom, client.right, r.Header.bottom + Scaled(kStepBarHeight, dpi)};
    r.Footer = RECT{client.left, client.bottom - Scaled(kFooterHeight, dpi), client.right, client.bottom};
    r.PageFull = RECT{client.left, client.top, client.right, r.Footer.top};
    r.Page = RECT{client.left, r.StepBar.bottom + Scaled(kPageGap, dpi), client.right, r.Footer.top};
    r.Title = RECT{r.Header.left + Scaled(kTitleInset.left, dpi), r.Header.top + Scaled(kTitleInset.top, dpi),
                   r.Header.right - Scaled(kTitleInset.right, dpi), r.Header.bottom - Scaled(kTitleInset.bottom, dpi)};
    return r;
}

TWizardButtonState WizardButtonState(const TSetupPageList &pages, TSetupCustomPage *current) {
    TWizardButtonState state;
    state.BackVisible = pages.CanGoBack(current);
    state.NextEnabled = pages.CanGoNext(current) || (current && current == pages.Last());
    TSetupCustomPage *next = current ? pages.NextPage(current) : nullptr;
    if (!next)
        state.NextCaptionKey = kFinishKey;
    else if (dynamic_cast<TSetupPageUninstall *>(next))
        state.NextCaptionKey = kUninstallKey;
    else if (dynamic_cast<TSetupPageInstall *>(next))
        state.NextCaptionKey = kInstallKey;
    else
        state.NextCaptionKey = kWizardNextLayout.Name;
    return state;
}

TWizardTaskbarProgress WizardTaskbarProgress(const TSetupPageList &pages, TSetupCustomPage *current) {
    TWizardTaskbarProgress progress;
    progress.Total = static_cast<int64_t>(pages.Count() - 1) * 100;
    if (current) progress.Value = static_cast<int64_t>(pages.IndexOf(current)) * 100 + current->GetProgress();
    return progress;
}

// ---- View infos ------------------------------------------------------------------------------------

TWizardFormViewInfo::TWizardFormViewInfo(TWizardForm *owner) : TWizardCustomViewInfo(owner) {
    FImageLight = SetupResources()->LoadImage(kHeaderImageLight);
    FImageDark = SetupResources()->LoadImage(kHeaderImageDark);
}

TWizardFormViewInfo::~TWizardFormViewInfo() = default;

void TWizardProgressViewInfo::Calculate(const RECT &bounds, int32_t dpi, int32_t pageCount) {
    FBounds = bounds;
    FInnerBounds =
        RECT{bounds.left, bounds.top + Scaled(kStepInset, dpi), bounds.right, bounds.bottom - Scaled(kStepInset, dpi)};
    const int32_t width = FInnerBounds.right - FInnerBounds.left;
    FStepWidth = pageCount > 2 ? width / (pageCount - 1) : width;
}

RECT TWizardProgressViewInfo::StepRect(int32_t index) const {
    const int32_t left = FInnerBounds.left + FStepWidth * index;
    return RECT{left, FInnerBounds.top, left + FStepWidth, FInnerBounds.bottom};
}

RECT TWizardProgressViewInfo::ProgressRect(int32_t index, int32_t progress) const {
    const RECT step = StepRect(index);
    return RECT{FInnerBounds.left, FInnerBounds.top, step.left + FStepWidth * progress / 100, FInnerBounds.bottom};
}

// ---- TWizardForm -------------------------------------------------------------------------------------

TWizardForm::TWizardForm(TComponent *owner) : TORBForm(owner) {}

TWizardForm::~TWizardForm() = default;

void TWizardForm::AfterConstruction() {
    TORBForm::AfterConstruction();
    SetName(L"WizardForm");
    // The frame first: the client size of the layout is measured inside it.
    SetDoubleBuffered(true);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons(TBorderIcons{TBorderIcon::biSystemMenu});
    SetPosition(TPosition::poScreenCenter);
    CreateLayoutControls();
    FPages = New<TSetupPageList>();
    FStepBar = New<TWizardProgressViewInfo>(this);
    FAeroPeek = New<TORBAeroPeek>(this);
    FHeader = New<TWizardFormViewInfo>(this);
    UpdateSetupPagePalette();
    FVerInfo->Font()->SetColor(SetupPageColor(6));
    // Registered before the pages, so the running page hears "finished" first.
    Setup()->AddListener(this);
    FListening = true;
    CreatePages();
    Localize();
    UpdateButtons();
    SetActivePage(FPages->First());
}

void TWizardForm::BeforeDestruction() {
    if (Setup()) {
        // Only after a run that ended: a wizard whose run never began (a destination refused
        // while the wizard was made) starts nothing.
        if (Setup()->State() == stFinished) Setup()->RunFinishActions();
        if (FListening) Setup()->RemoveListener(this);
    }
    FListening = false;
    FCurrentPage = nullptr;
    FHeader.reset();
    FStepBar.reset();
    FAeroPeek.reset();
    FPages.reset();
    TORBForm::BeforeDestruction();
}

void TWizardForm::CreateLayoutControls() {
    SetClientSize(kWizardClientWidth, kWizardClientHeight);
    auto place = [this](TControl *control, const TWizardControlLayout &layout) {
        control->SetName(layout.Name);
        control->SetParent(this);
        control->SetBoundsRect(layout.Bounds);
        control->SetAnchors(layout.Anchors);
        if (auto *win = dynamic_cast<TWinControl *>(control); win && layout.TabOrder >= 0)
            win->SetTabOrder(layout.TabOrder);
    };
    FVerInfo = NewComponent<TORBLabel>(this);
    place(FVerInfo, kWizardVersionLayout);
    FBack = NewComponent<TORBButton>(this);
    place(FBack, kWizardBackLayout);
    FBack->SetOnClick([this](TObject *sender) { bBackClick(sender); });
    FNext = NewComponent<TORBButton>(this);
    place(FNext, kWizardNextLayout);
    FNext->SetDefault(true);
    FNext->SetOnClick([this](TObject *sender) { bNextClick(sender); });
}

void TWizardForm::CreatePages() {
    TSetup *setup = Setup();
    if (!setup->GetFlag(sfAuto))
        setup->ProductInfo()->PopulatePages([this](TSetupPageClass pageClass) {
            TOwned<TSetupCustomPage> page = pageClass();
            if (page) FPages->AddPage(std::move(page));
        });
    if (setup->Mode() == smUninstall) {
        FPages->AddPage(CreateSetupPage<TSetupPageUninstall>());
        FPages->AddPage(CreateSetupPage<TSetupPageUninstallFinish>());
    } else {
        FPages->AddPage(CreateSetupPage<TSetupPageInstall>());
        FPages->AddPage(CreateSetupPage<TSetupPageFinish>());
    }
}

void TWizardForm::Localize() {
    SetCaption(CommonString(Uninstalling() ? kUninstallCaptionKey : kCaptionKey));
    FBack->SetCaption(CommonString(FBack->Name()));
    FNext->SetCaption(CommonString(FNext->Name()));
    FVerInfo->SetCaption(Setup()->ProductInfo()->GetFullVersion());
    LocalizeSetupDialogs(SetupResources());
}

TWizardRegions TWizardForm::Regions() {
    RECT client = ClientRect();
    return WizardRegions(client, CurrentPPI());
}

void TWizardForm::SetActivePage(TSetupCustomPage *page) {
    if (page == FCurrentPage) return;
    // Prepared before the wizard leaves its page: a Prepare that raises (a run that cannot
    // start) leaves the wizard where it was, with that page's buttons.
    if (page) {
        page->SetParent(this);
        const TWizardRegions regions = Regions();
        page->SetBoundsRect(IsFullScreen(page) ? regions.PageFull : regions.Page);
        page->Prepare();
    }
    if (FCurrentPage) FCurrentPage->Hide();
    FCurrentPage = page;
    if (page) page->Show();
    UpdateButtons();
    KeepFocusShown();
    UpdateTaskbarProgress();
}

void TWizardForm::KeepFocusShown() {
    // A hidden form (still being made) has nothing to focus yet; its default button takes Enter.
    if (!Visible() || !HandleAllocated() || !IsWindowVisible(Handle())) return;
    // A control that is hidden or disabled while it has the focus leaves the window without
    // one, though the form still names it: a person then sees no focus at all.
    TWinControl *active = ActiveControl();
    if (active && active->CanFocus() && (!Active() || GetFocus() == active->Handle())) return;
    TWinControl *target = FNext;
    if (!target->CanFocus())
        target = FCurrentPage ? FCurrentPage->FindNextControl(nullptr, true, true, false) : nullptr;
    if (target) SetActiveControl(target);
}

bool TWizardForm::CanCloseOnEscape() { return true; }

void TWizardForm::UpdateButtons() {
    const TWizardButtonState state = WizardButtonState(*FPages, FCurrentPage);
    FBack->SetVisible(state.BackVisible);
    FNext->SetEnabled(state.NextEnabled);
    FNext->SetCaption(CommonString(state.NextCaptionKey));
    if (Setup()->State() == stFinished && Setup()->HasErrors()) FAeroPeek->SetStatus(kAeroPeekStatusError);
    FStepBar->Calculate(Regions().StepBar, CurrentPPI(), FPages->Count());
}

void TWizardForm::UpdateTaskbarProgress() {
    const TWizardTaskbarProgress progress = WizardTaskbarProgress(*FPages, FCurrentPage);
    FAeroPeek->UpdateProgress(progress.Value, progress.Total);
    Invalidate();
}

void TWizardForm::bBackClick(TObject *) {
    if (!FPages->CanGoBack(FCurrentPage)) return;
    SetActivePage(FPages->PrevPage(FCurrentPage));
    // A refusal belongs to the page it was given on: once the user has left that page, no
    // error stands.
    FLeftOnError = false;
}

void TWizardForm::bNextClick(TObject *) {
    if (FPages->CanGoNext(FCurrentPage)) {
        // Stays set when the page refuses to be left or the next one cannot be shown: the
        // wizard then stands on an error until a later move succeeds.
        FLeftOnError = true;
        FCurrentPage->CheckNext();
        SetActivePage(FPages->NextPage(FCurrentPage));
        FLeftOnError = false;
    } else if (FCurrentPage && FCurrentPage == FPages->Last()) {
        Finish();
    }
}

void TWizardForm::Finish() {
    FFinishing = true;
    auto finished = obScopeExit([this] { FFinishing = false; });
    Close();
}

void TWizardForm::Notify(int32_t code, intptr_t) {
    TSetupNotifyScope scope;
    switch (code) {
    case snFinished:
        // The stop question stays for its answer, which decides what the end shows.
        if (FAskingToStop)
            FEndedWhileAsking = true;
        else
            ShowRunEnd(false);
        break;
    case snStateChanged:
        UpdateButtons();
        break;
    case snOverallProgress:
        UpdateTaskbarProgress();
        break;
    default:
        break;
    }
}

bool TWizardForm::CloseQuery() {
    // The worker waits inside the notification for this very call to return: asking (a
    // modal loop) or cancelling (waiting for the worker) here would never end. The posted
    // close is taken up by the message loop once the notification is over.
    if (TSetupNotifyScope::Active()) {
        // The unattended run's own close, at its end: taken up later, it is still Finish.
        if (FFinishing) FFinishPosted = true;
        if (HandleAllocated()) PostMessageW(Handle(), WM_CLOSE, 0, 0);
        return false;
    }
    // Asked again while the question stands (a second Esc or close): the question is there, and
    // a second one, answered or dropped, must not let the held run go on behind the first.
    if (FAskingToStop) return false;
    const bool finishing = FFinishing || FFinishPosted;
    FFinishPosted = false;
    if (Setup()->State() != stFinished) {
        int32_t answer = IDCANCEL;
        {
            // The run waits at its next step while the person reads the question: OK then still
            // stops it (an install is undone), Cancel lets it go on from there.
            FAskingToStop = true;
            Setup()->HoldRun(true);
            auto asked = obScopeExit([this, &answer] {
                FAskingToStop = false;
                if (answer != IDOK) Setup()->HoldRun(false);
            });
            answer = SetupMessageBox(HandleAllocated() ? Handle() : nullptr,
                                     CommonString(Uninstalling() ? kUninstallQuestionKey : kQuestionKey), Caption(),
                                     MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
        }
        if (answer == IDOK) StopAsked();
        // The run ended behind the question: the end shows now, as the answer has it.
        if (std::exchange(FEndedWhileAsking, false)) {
            ShowRunEnd(true);
            return false;
        }
        if (answer != IDOK) return false;
        // The run's end moves the wizard to its finish page, which says that the run was
        // stopped and what that left (or, when it was being kept as the stop came, that it had
        // finished): the wizard stays for the user to read it. A wizard whose run never began
        // has nothing to tell and closes.
        const bool running = Setup()->State() == stRunning;
        Setup()->Cancel();
        if (running && Setup()->State() == stFinished) return false;
    } else if (!finishing) {
        // Closed after the run by the close box, Alt+F4 or Esc: the person leaves without
        // Finish, and nothing is started for them.
        if (auto *finish = dynamic_cast<TSetupPageFinish *>(FPages->Last())) finish->DeclineActions();
    }
    return TORBForm::CloseQuery();
}

void TWizardForm::ShowRunEnd(bool insideClose) {
    auto *finish = dynamic_cast<TSetupPageCustomFinish *>(FPages->Last());
    const bool stopTooLate = finish && finish->StoppedTooLate();
    // An unattended run that went on closes by itself, but for one with something to say (what
    // the undoing of a killed run at the start left, a note of its commit): its finish page is
    // the only place that says it.
    if (!Setup()->GetFlag(sfAuto) || Setup()->HasErrors() || stopTooLate || !Setup()->Notices().empty()) {
        bNextClick(this);
    } else if (insideClose) {
        // The close being asked about is not this one: Finish comes once it is over.
        FFinishPosted = true;
        if (HandleAllocated()) PostMessageW(Handle(), WM_CLOSE, 0, 0);
    } else {
        Finish();
    }
}

void TWizardForm::StopAsked() {
    if (auto *finish = dynamic_cast<TSetupPageCustomFinish *>(FPages->Last())) finish->SetStopAsked();
}

void TWizardForm::ApplicationSettingsChanged(uint8_t changes) {
    TORBForm::ApplicationSettingsChanged(changes);
    if (!(changes & apcAppsDarkMode) || !FVerInfo) return;
    UpdateSetupPagePalette();
    FVerInfo->Font()->SetColor(SetupPageColor(6));
    Invalidate();
    if (FCurrentPage) FCurrentPage->Invalidate();
}

void TWizardForm::Resize() {
    TORBForm::Resize();
    if (FPages) FStepBar->Calculate(Regions().StepBar, CurrentPPI(), FPages->Count());
    Invalidate();
}

void TWizardForm::DpiChanged() {
    TORBForm::DpiChanged();
    if (FPages) {
        if (FCurrentPage) {
            const TWizardRegions regions = Regions();
            FCurrentPage->SetBoundsRect(IsFullScreen(FCurrentPage) ? regions.PageFull : regions.Page);
        }
        FStepBar->Calculate(Regions().StepBar, CurrentPPI(), FPages->Count());
    }
    Invalidate();
}

// ---- Painting ------------------------------------------------------------------------------------------

void TWizardForm::PaintWindow(HDC dc) {
    if (!FPages) return;
    auto canvas = New<TCanvas>();
    canvas->SetHandle(dc);
    const TWizardRegions regions = Regions();
    const RECT client = ClientRect();
    obFillRect(canvas.get(), client, SetupPageColor(2));
    obFillRect(canvas.get(), regions.Footer, SetupPageColor(4));
    obFillRect(canvas.get(), RECT{client.left, regions.Footer.top, client.right, regions.Footer.top + 1},
               SetupPageColor(4));
    obFillRect(canvas.get(), RECT{client.left, regions.Footer.top + 1, client.right, regions.Footer.top + 2},
               SetupPageColor(5));
    PaintHeader(canvas.get(), regions);
    PaintStepBar(canvas.get());
    canvas->SetHandle(nullptr);
}

void TWizardForm::EraseBackground(HDC) {}

void TWizardForm::PaintHeader(TCanvas *canvas, const TWizardRegions &regions) {
    TORBImage *image = TORBApplication::IsDarkMode() ? FHeader->ImageDark() : FHeader->ImageLight();
    image->Draw(canvas, regions.Header);
    obFillRect(canvas,
               RECT{regions.Header.left, regions.Header.bottom - 1, regions.Header.right, regions.Header.bottom},
               SetupPageColor(0));
    auto *page = dynamic_cast<TSetupPage *>(FCurrentPage);
    if (!page) return;
    DrawHeaderText(canvas, regions.Title, page->Title(), 11, CurrentPPI(), DT_TOP);
    DrawHeaderText(canvas, regions.Title, page->Description(), 8, CurrentPPI(), DT_BOTTOM);
}

void TWizardForm::PaintStepBar(TCanvas *canvas) {
    obFillRect(canvas, FStepBar->Bounds(), SetupPageColor(9));
    if (!FCurrentPage || FStepBar->StepWidth() <= 0) return;
    const int32_t index = FPages->IndexOf(FCurrentPage);
    const RECT step = FStepBar->StepRect(index);
    for (int32_t x = step.left; x < step.right; x += kStepMarkPeriod)
        obFillRect(canvas, RECT{x, step.top, std::min<int32_t>(x + kStepMarkWidth, step.right), step.bottom},
                   SetupPageColor(10));
    obFillRect(canvas, FStepBar->ProgressRect(index, FCurrentPage->GetProgress()), SetupPageColor(8));
}
