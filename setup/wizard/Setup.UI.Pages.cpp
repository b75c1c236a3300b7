#include "Setup.UI.Pages.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.Images.h"
#include "ORB.UI.Application.h"
#include "ORB.UI.Dialogs.Impl.Win32.h"
#include "ORB.Utils.FileSystem.h"
#include "Setup.Core.Elevation.h"
#include "Setup.Core.Files.h"
#include "Setup.Core.Processes.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"

#include "Format.h"
#include "Forms.h"

#include <cmath>

namespace {

constexpr wchar_t kTitleKey[] = L"Title";
constexpr wchar_t kDescriptionKey[] = L"Description";
constexpr wchar_t kNoticeKey[] = L"E6";
// The header's second line of a finish page after errors.
constexpr wchar_t kFailedDescriptionKey[] = L"DescriptionFailed";
// A finish page's first and second line after a stop asked for once the run had ended.
constexpr wchar_t kTooLateKey[] = L"L1Late";
constexpr wchar_t kTooLateClosingKey[] = L"L2Late";
constexpr wchar_t kStoppedPartWayKey[] = L"E5";
constexpr wchar_t kStoppedPartWayPortableKey[] = L"E5Portable";
constexpr wchar_t kActionsSection[] = L"Actions";
constexpr wchar_t kWizardImageLight[] = L"wizard_light.png";
constexpr wchar_t kWizardImageDark[] = L"wizard_dark.png";
constexpr wchar_t kTitleFont[] = L"Segoe UI";
// Red texts and the link, as platform colour values. On the dark page background the light
// skin's red and blue are too dark to read (about 3.8:1 and 2.7:1): lighter tones there keep
// the contrast above 4.5:1.
constexpr TColor kErrorTextLight = MakeColor(0x0000FF);
constexpr TColor kErrorTextDark = MakeColor(0x6B6BFF);
constexpr TColor kLinkTextLight = MakeColor(0xCC6600);
constexpr TColor kLinkTextDark = MakeColor(0xFFA34D);

TSetupPalette gPalette = SetupPaletteFor(false);
int32_t gNotifyDepth = 0;

TSetupMessageBoxFunc &MessageBoxFunc() {
    static TSetupMessageBoxFunc func;
    return func;
}

// (left, top, width, height) as the page layouts give them.
constexpr RECT Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    return RECT{left, top, left + width, top + height};
}

// Aligns a library control within its page, keeping margins (left, top, right, bottom at 96
// dpi) to the page's edges. The control's own margins are the ones it scales with the DPI.
template <typename T> void PlaceWithMargins(T *control, TAlign align, const RECT &margins) {
    control->Margins()->AssignRect(margins);
    control->SetAlignWithMargins(true);
    control->SetAlign(align);
}

// A viewer or memo of a page: owned and parented by the page, a vertical scroll bar only,
// aligned to the client area within margins.
template <typename T> T *CreateTextControl(TWinControl *page, const RECT &margins) {
    T *control = NewComponent<T>(page);
    control->SetParent(page);
    control->SetScrollBars(TScrollStyle::ssVertical);
    PlaceWithMargins(control, TAlign::alClient, margins);
    return control;
}

// The controls whose class publishes a caption.
bool HasCaption(TComponent *component) {
    return dynamic_cast<TORBLabel *>(component) || dynamic_cast<TORBCustomButton *>(component);
}

void LocalizeComponents(TComponent *owner, const std::function<std::wstring(const std::wstring &)> &text) {
    for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
        TComponent *component = owner->Components(i);
        // A control without a name has no key of its own; it keeps the text its page gave it.
        if (HasCaption(component) && !component->Name().empty())
            static_cast<TControl *>(component)->SetCaption(text(component->Name()));
        LocalizeComponents(component, text);
    }
}

TColor ErrorTextColor() { return TORBApplication::IsDarkMode() ? kErrorTextDark : kErrorTextLight; }
TColor LinkTextColor() { return TORBApplication::IsDarkMode() ? kLinkTextDark : kLinkTextLight; }

void RepaintNow(TControl *control) {
    if (control) control->Repaint();
}

} // namespace

// ---- Palette ------------------------------------------------------------------------------------

TSetupPalette SetupPaletteFor(bool dark) {
    const TColor accent = MakeColor(dark ? 0x1C67AC : 0x338CDE);
    const TColor base = MakeColor(dark ? 0x2A2A2A : 0xFFFFFF);
    const TColor background = MakeColor(dark ? 0x262626 : 0xFFFFFF);
    return TSetupPalette{accent,
                         base,
                         background,
                         background,
                         accent,
                         accent,
                         MakeColor(0xF0F0F0),
                         MakeColor(dark ? 0xFFFFFF : 0x000000),
                         accent,
                         base,
                         accent};
}

const TSetupPalette &SetupPagePalette() { return gPalette; }
TColor SetupPageColor(int32_t index) { return gPalette.at(static_cast<size_t>(index)); }
void UpdateSetupPagePalette() { gPalette = SetupPaletteFor(TORBApplication::IsDarkMode()); }
void InitializeSetupUIPages() { UpdateSetupPagePalette(); }

// ---- Message boxes --------------------------------------------------------------------------------

TSetupMessageBoxFunc SetSetupMessageBox(TSetupMessageBoxFunc func) {
    return std::exchange(MessageBoxFunc(), std::move(func));
}

int32_t SetupMessageBox(HWND owner, const std::wstring &text, const std::wstring &caption, UINT flags) {
    if (MessageBoxFunc()) return MessageBoxFunc()(owner, text, caption, flags);
    return obMessageBox(owner, text, caption, flags);
}

// ---- Notifications -------------------------------------------------------------------------------

TSetupNotifyScope::TSetupNotifyScope() { ++gNotifyDepth; }
TSetupNotifyScope::~TSetupNotifyScope() { --gNotifyDepth; }
// Any listener of the engine runs inside the message the worker sent, which InSendMessage
// reports; the scope also covers calls that are not inside a sent message.
bool TSetupNotifyScope::Active() { return gNotifyDepth > 0 || InSendMessage(); }

// ---- TSetupCustomPage ------------------------------------------------------------------------------

TSetupCustomPage::TSetupCustomPage() : TORBCustomControl(nullptr) {}

void TSetupCustomPage::AfterConstruction() {
    TORBCustomControl::AfterConstruction();
    SetVisible(false);
    SetName(ClassName().substr(6));
}

void TSetupCustomPage::SetParent(TWinControl *parent) {
    // Scaled to the parent's DPI before it joins it: the controls that take their font from the
    // page then take the parent's font at that DPI. Scaled after joining, they would keep the
    // text size they were made at, beside a frame scaled around them.
    if (parent && parent->CurrentPPI() != CurrentPPI()) ScaleForPPI(parent->CurrentPPI());
    TORBCustomControl::SetParent(parent);
}

void TSetupCustomPage::Changed() { Setup()->Notify(snStateChanged, 0); }

// ---- TSetupPage -----------------------------------------------------------------------------------

void TSetupPage::AfterConstruction() {
    TSetupCustomPage::AfterConstruction();
    CreateControls();
    Localize();
}

void TSetupPage::Localize() {
    FTitle = GetString(kTitleKey);
    FDescription = GetString(kDescriptionKey);
    LocalizeComponents(this, [this](const std::wstring &key) { return GetString(key); });
}

std::wstring TSetupPage::GetString(const std::wstring &key) const { return SetupResources()->GetString(Name(), key); }

void TSetupPage::Paint() { obDrawGradient(Canvas(), ClientRect(), SetupPageColor(2), SetupPageColor(3), true); }

void TSetupPage::PlaceControl(TControl *control, const RECT &bounds, const std::wstring &name) {
    control->SetParent(this);
    control->SetBounds(Scale(bounds.left), Scale(bounds.top), Scale(bounds.right - bounds.left),
                       Scale(bounds.bottom - bounds.top));
    control->SetName(name);
}

TORBLabel *TSetupPage::CreateLabel(const RECT &bounds, const std::wstring &name, bool wordWrap) {
    auto *label = CreateControl<TORBLabel>(bounds, name);
    label->SetTransparent(true);
    if (wordWrap) {
        label->Style()->SetWordWrap(true);
        label->SetAlignmentVert(TVerticalAlignment::taAlignTop);
    }
    return label;
}

TORBLabel *TSetupPage::CreateTitleLabel(const RECT &bounds, const std::wstring &name) {
    auto *label = CreateLabel(bounds, name, false);
    label->Font()->SetName(kTitleFont);
    label->Font()->SetSize(11);
    return label;
}

// A caption longer than its box wraps inside the box's width, and the box grows to the height
// of its lines: a translation may say more than the English.
template <typename T> T *TSetupPage::CreateBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick) {
    // Wrapping before the bounds: a box sizes itself to its caption, and without wrapping it
    // would take the width of its (still empty) caption instead of the one given.
    T *box = NewComponent<T>(this);
    box->SetWordWrap(true);
    PlaceControl(box, bounds, name);
    box->SetOnClick(std::move(onClick));
    return box;
}

TORBCheckBox *TSetupPage::CreateCheckBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick) {
    return CreateBox<TORBCheckBox>(bounds, name, std::move(onClick));
}

TORBRadioBox *TSetupPage::CreateRadioBox(const RECT &bounds, const std::wstring &name, TNotifyEvent onClick) {
    return CreateBox<TORBRadioBox>(bounds, name, std::move(onClick));
}

// ---- TSetupPageList --------------------------------------------------------------------------------

TSetupPage *TSetupPageList::AddPage(TOwned<TSetupCustomPage> page) {
    TSetupCustomPage *added = page.get();
    FItems.Add(page.release());
    return dynamic_cast<TSetupPage *>(added);
}

TSetupCustomPage *TSetupPageList::NextPage(TSetupCustomPage *page) const {
    for (int32_t i = IndexOf(page) + 1; i > 0 && i < Count(); ++i)
        if (Items(i)->IsNeeded()) return Items(i);
    return nullptr;
}

TSetupCustomPage *TSetupPageList::PrevPage(TSetupCustomPage *page) const {
    for (int32_t i = IndexOf(page) - 1; i >= 0; --i)
        if (Items(i)->IsNeeded()) return Items(i);
    return nullptr;
}

bool TSetupPageList::CanGoNext(TSetupCustomPage *page) const { return page && page->CanGoNext() && NextPage(page); }

bool TSetupPageList::CanGoBack(TSetupCustomPage *page) const { return page && page->CanGoBack() && PrevPage(page); }

// ---- TSetupPageFullScreen -----------------------------------------------------------------------------

TSetupPageFullScreen::~TSetupPageFullScreen() = default;

void TSetupPageFullScreen::CreateControls() {
    LoadImageForMode();
    FL2 = CreateLabel(Bounds(210, 61, 400, 240), L"L2", true);
    FL1 = CreateLabel(Bounds(210, 22, 400, 50), L"L1", true);
    FL1->Font()->SetSize(11);
}

void TSetupPageFullScreen::LoadImageForMode() {
    FImageDark = TORBApplication::IsDarkMode();
    FImage = SetupResources()->LoadImage(FImageDark ? kWizardImageDark : kWizardImageLight);
}

void TSetupPageFullScreen::Paint() {
    // The artwork and the coloured texts follow a switch of the application's mode as the
    // palette does.
    if (FImageDark != TORBApplication::IsDarkMode()) {
        LoadImageForMode();
        UpdateModeColors();
    }
    obFillRect(Canvas(), ClientRect(), SetupPageColor(2));
    FImage->Draw(Canvas(), RECT{0, 0, Scale(188), Scale(435)});
}

// ---- TSetupPageWelcome ---------------------------------------------------------------------------------

void TSetupPageWelcome::CreateControls() {
    TSetupPageFullScreen::CreateControls();
    FNotice = CreateLabel(Bounds(210, 180, 400, 40), L"", true);
    UpdateModeColors();
}

void TSetupPageWelcome::UpdateModeColors() {
    TSetupPageFullScreen::UpdateModeColors();
    FNotice->Font()->SetColor(ErrorTextColor());
}

void TSetupPageWelcome::Localize() {
    TSetupPageFullScreen::Localize();
    FNotice->SetCaption(SetupResources()->GetString(kCommonSection, kNoticeKey));
}

// ---- TSetupPageLicense -----------------------------------------------------------------------------------

TSetupPageLicense::~TSetupPageLicense() = default;

void TSetupPageLicense::CreateControls() {
    FViewer = CreateTextControl<TORBRichViewer>(this, RECT{28, 22, 28, 4});
    FAccept = CreateCheckBox(Bounds(0, 0, 200, 16), L"L1", [this](TObject *sender) { AcceptClick(sender); });
    PlaceWithMargins(FAccept, TAlign::alBottom, RECT{28, 4, 28, 22});
}

void TSetupPageLicense::Prepare() {
    TOwned<TMemoryStream> license = SetupResources()->GetLicense();
    if (license) FViewer->LoadFromStream(license.get());
}

void TSetupPageLicense::AcceptClick(TObject *) {
    if (FAccept->Checked()) {
        TCustomForm *form = ParentForm();
        SetupMessageBox(form ? form->Handle() : nullptr, SetupResources()->GetString(kCommonSection, kNoticeKey), L"",
                        MB_OK | MB_ICONWARNING);
    }
    Changed();
}

void TSetupPageLicense::WndProc(TMessage &message) {
    TSetupPage::WndProc(message);
    if (message.Msg != CM_VISIBLECHANGED || !message.WParam) return;
    if (FAccept->Checked() || !FViewer->CanFocus()) return;
    // A form that is not shown yet gives the focus to its active control when it is shown.
    TCustomForm *form = ParentForm();
    if (form && !form->Visible())
        form->SetActiveControl(FViewer);
    else
        FViewer->SetFocus();
}

// ---- TSetupPageReadyToInstall -------------------------------------------------------------------------------

TSetupPageReadyToInstall::~TSetupPageReadyToInstall() = default;

void TSetupPageReadyToInstall::CreateControls() {
    FViewer = CreateTextControl<TORBRichViewer>(this, RECT{28, 22, 28, 22});
    FViewer->SetEnabled(false);
}

void TSetupPageReadyToInstall::Prepare() {
    auto builder = New<TSetupSummaryBuilder>();
    SetupProductInfo()->PopulateActions([&builder](TSetupActionClass actionClass) {
        TOwned<TSetupAction> action = actionClass();
        action->BuildSummary(builder.get());
    });
    FViewer->SetText(builder->ToString());
}

// ---- TSetupPageInstall ------------------------------------------------------------------------------------

TSetupPageInstall::~TSetupPageInstall() = default;

void TSetupPageInstall::AfterConstruction() {
    TSetupPage::AfterConstruction();
    Setup()->AddListener(this);
}

void TSetupPageInstall::BeforeDestruction() {
    if (Setup()) Setup()->RemoveListener(this);
    TSetupPage::BeforeDestruction();
}

void TSetupPageInstall::CreateControls() {
    FStatus = CreateLabel(Bounds(30, 16, 580, 18), L"", false);
    FStatus->SetCaption(GetString(L"L1"));
    FStatus->Font()->SetSize(8);
    FActionBar = CreateControl<TORBProgressBar>(Bounds(30, 40, 580, 18), L"");
    FTotalBar = CreateControl<TORBProgressBar>(Bounds(30, 65, 580, 18), L"");
}

int32_t TSetupPageInstall::GetProgress() { return static_cast<int32_t>(std::lround(FTotalBar->Progress())); }

void TSetupPageInstall::Prepare() { Setup()->Start(false); }

void TSetupPageInstall::Notify(int32_t code, intptr_t param) {
    TSetupNotifyScope scope;
    switch (code) {
    case snFinished:
        FFinished = true;
        if (FActionBar->WaitingMode()) FActionBar->SetWaitingMode(false);
        break;
    case snProgress: {
        const int32_t action = static_cast<int32_t>(param & 0xFFFF);
        const int32_t total = static_cast<int32_t>((static_cast<uintptr_t>(param) >> 16) & 0xFFFF);
        // Each bar repaints itself at once when its value changes, and only then. A step that
        // has told no share of its work yet (many never do: closing the program, starting a
        // helper) shows that it works, without a measure; its first share fills the bar.
        FActionBar->SetProgress(static_cast<float>(action));
        const bool waiting = action == 0 && !FFinished;
        if (waiting != FActionBar->WaitingMode()) FActionBar->SetWaitingMode(waiting);
        FTotalBar->SetProgress(static_cast<float>(total));
        break;
    }
    case snStatusText:
        FStatus->SetCaption(reinterpret_cast<const wchar_t *>(param));
        RepaintNow(FStatus);
        break;
    default:
        break;
    }
}

// ---- TSetupPageCustomFinish ------------------------------------------------------------------------------

TSetupPageCustomFinish::~TSetupPageCustomFinish() = default;

void TSetupPageCustomFinish::CreateControls() {
    TSetupPageFullScreen::CreateControls();
    FErrors = CreateTextControl<TORBMemo>(this, RECT{210, 120, 20, 4});
    FErrors->SetReadOnly(true);
    FErrors->SetVisible(false);
    FNotices = CreateLabel(Bounds(210, 120, 400, 120), L"", true);
    FNotices->SetVisible(false);
    FL1Color = L1()->Font()->Color();
}

bool TSetupPageCustomFinish::ShowsFailure() const { return FErrors && FErrors->Visible() && !Setup()->Stopped(); }

void TSetupPageCustomFinish::UpdateModeColors() {
    TSetupPageFullScreen::UpdateModeColors();
    if (ShowsFailure()) L1()->Font()->SetColor(ErrorTextColor());
}

bool TSetupPageCustomFinish::StoppedTooLate() const {
    return FStopAsked && !Setup()->Stopped() && !Setup()->HasErrors();
}

void TSetupPageCustomFinish::Prepare() {
    const bool errors = Setup()->HasErrors();
    std::wstring notices;
    for (const std::wstring &notice : Setup()->Notices()) notices += (notices.empty() ? L"" : L"\r\n") + notice;
    FErrors->SetVisible(errors);
    FNotices->SetVisible(!errors && !notices.empty());
    FNotices->SetCaption(notices);
    if (!errors) return;
    SetDescription(GetString(kFailedDescriptionKey));
    L1()->Font()->SetColor(ShowsFailure() ? ErrorTextColor() : FL1Color);
    L1()->SetCaption(GetString(FailedKey()));
    FErrors->SetText(SetupErrorMessages(Setup()->Errors()->GetText()) + (notices.empty() ? L"" : L"\r\n" + notices));
    const std::wstring closing = ClosingKey();
    L2()->SetCaption(closing.empty() ? std::wstring() : GetString(closing));
}

// ---- Texts that name a path ---------------------------------------------------------------------

std::wstring SetupPathOnItsOwnLine(const std::wstring &sentence, const std::wstring &path) {
    const size_t at = path.empty() ? std::wstring::npos : sentence.find(path);
    if (at == std::wstring::npos) return sentence;
    // Back over the quote mark that opens the path, to the blank before it.
    size_t start = at;
    while (start > 0 && sentence[start - 1] != L' ' && sentence[start - 1] != L'\n') --start;
    if (start == 0 || sentence[start - 1] != L' ') return sentence;
    return sentence.substr(0, start - 1) + L"\r\n" + sentence.substr(start);
}

// ---- TSetupPageFinish ------------------------------------------------------------------------------------------

void TSetupPageFinish::CreateControls() {
    TSetupPageCustomFinish::CreateControls();
    FLink = CreateControl<TORBFormattedLabel>(Bounds(0, 0, 200, 17), L"L3");
    FLink->SetBorders(TORBBorders{});
    FLink->SetTransparent(true);
    FLink->SetWordWrap(false);
    FLink->SetAlignment(TAlignment::taCenter);
    FLink->Font()->SetSize(8);
    // Opened as the user: in an elevated child through its non-elevated parent.
    FLink->SetOnLinkExecute([](TObject *, const std::wstring &link, bool &handled) {
        handled = true;
        SetupOpenLink(link);
    });
    FLink->Style()->ColorTextHyperlink()->SetAsColor(LinkTextColor());
    PlaceWithMargins(FLink, TAlign::alBottom, RECT{210, 0, 20, 4});
    TSetupScriptGroup *actions = SetupScript()->Actions();
    for (int32_t i = 0; i < actions->GetCount(); ++i) {
        TORBCheckBox *box = CreateCheckBox(Bounds(210, 120 + 24 * i, 320, 17), L"CB" + std::to_wstring(i + 1),
                                           [this](TObject *) { SaveActions(); });
        box->SetChecked(true);
        FCheckBoxes.push_back(box);
    }
    Notices()->SetTop(Scale(120 + 24 * actions->GetCount() + 12)); // below the boxes
}

void TSetupPageFinish::UpdateModeColors() {
    TSetupPageCustomFinish::UpdateModeColors();
    if (FLink) FLink->Style()->ColorTextHyperlink()->SetAsColor(LinkTextColor());
}

void TSetupPageFinish::Localize() {
    TSetupPageCustomFinish::Localize();
    FLink->SetCaption(L"[url=" + SetupProductInfo()->GetHomePage() + L"]" + GetString(FLink->Name()) + L"[/url]");
}

void TSetupPageFinish::Prepare() {
    TSetupPageCustomFinish::Prepare();
    TSetupScriptGroup *actions = SetupScript()->Actions();
    for (int32_t i = 0; i < CheckBoxCount(); ++i) {
        FCheckBoxes[static_cast<size_t>(i)]->SetCaption(GetString(actions->GetItem(i)->GetSource()));
        FCheckBoxes[static_cast<size_t>(i)]->SetVisible(!Errors()->Visible() && !StoppedTooLate());
    }
    if (!StoppedTooLate()) {
        SaveActions();
        return;
    }
    // The run was kept before the stop could undo it: it stands, and the person who asked to
    // stop is told how to remove it, but nothing is started for them.
    L1()->SetCaption(GetString(kTooLateKey));
    const std::wstring uninstaller = Setup()->DestPath() + kSetupUninstallerName;
    L2()->SetCaption(SetupPathOnItsOwnLine(Format(GetString(kTooLateClosingKey), {uninstaller}), uninstaller));
    DeclineActions();
}

std::wstring TSetupPageFinish::FailedKey() const {
    return Setup()->ChangedNothing() ? L"E5" : Setup()->Stopped() ? L"E6" : L"E1";
}

// A failed or stopped install undone whole leaves nothing (E2), or, an update, the installed
// version as it was (E3); one whose undoing left something says so (E4): the list above names
// what stayed and where.
std::wstring TSetupPageFinish::ClosingKey() const {
    if (Setup()->ChangedNothing()) return {};
    return !Setup()->UndoneWhole() ? L"E4" : Setup()->GetFlag(sfUpdate) ? L"E3" : L"E2";
}

void TSetupPageFinish::SaveActions() {
    TSetupScriptGroup *actions = SetupScript()->Actions();
    for (int32_t i = 0; i < CheckBoxCount(); ++i)
        SetupOptions()->WriteBool(kActionsSection, actions->GetItem(i)->Name, CheckBoxes(i)->Checked());
}

void TSetupPageFinish::DeclineActions() {
    TSetupScriptGroup *actions = SetupScript()->Actions();
    for (int32_t i = 0; i < actions->GetCount(); ++i)
        SetupOptions()->WriteBool(kActionsSection, actions->GetItem(i)->Name, false);
}

// ---- TSetupPageUninstallFinish ------------------------------------------------------------------------------

void TSetupPageUninstallFinish::AfterConstruction() {
    TSetupPageCustomFinish::AfterConstruction();
    // Made before the run: what waits for the reboot already is not this run's.
    FLeftForRebootBefore = SetupFilesLeftForReboot();
}

void TSetupPageUninstallFinish::Prepare() {
    TSetupPageCustomFinish::Prepare();
    if (ClosingKey() == kStoppedPartWayKey) {
        // A stop takes effect only between the uninstall's steps: past its first change, the
        // shortcuts and registrations (with the shell-menu libraries) are gone, and the other
        // files are there, with the entry of an installation that has one.
        const std::wstring folder = obExcludeTrailingPathDelimiter(Setup()->DestPath());
        const wchar_t *key =
            SetupProductInfo()->IsInstalledPortable() ? kStoppedPartWayPortableKey : kStoppedPartWayKey;
        L2()->SetCaption(SetupPathOnItsOwnLine(Format(GetString(key), {folder}), folder));
    }
    if (Errors()->Visible()) return;
    if (StoppedTooLate()) L1()->SetCaption(GetString(kTooLateKey));
    // The uninstaller's own temporary copy always waits for the reboot; the user is told only
    // about the installation's files.
    L2()->SetCaption(SetupFilesLeftForReboot() > FLeftForRebootBefore ? GetString(L"L2") : std::wstring());
}

std::wstring TSetupPageUninstallFinish::FailedKey() const {
    return Setup()->ChangedNothing() ? L"E3" : Setup()->Stopped() ? L"E4" : L"E1";
}

std::wstring TSetupPageUninstallFinish::ClosingKey() const {
    return Setup()->ChangedNothing() ? L"" : Setup()->Stopped() ? kStoppedPartWayKey : L"E2";
}
