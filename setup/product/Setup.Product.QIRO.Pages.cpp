/*
 * Builds the product's four wizard pages and sets the order they are shown in. Each page reads its
 * starting state in Prepare and writes every click straight back. The setup page writes into the
 * engine's destination path and its sfUpdate, sfNoBackup and sfPortable flags, and the other three
 * write into boolean keys of the options file. On the setup page each change ends in
 * UpdateControls, which reads the engine again and rebuilds the boxes, radios and warnings, so the
 * controls follow the engine. The folder browser is a replaceable function held in a
 * function-local static.
 */
#include "Setup.Product.QIRO.Pages.h"

#include "Setup.Core.Destination.h"
#include "Setup.Core.Space.h"
#include "Setup.Core.Elevation.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "Setup.Product.QIRO.h"
#include "Setup.UI.Dialogs.Main.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.Images.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Labels.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Finally.h"
#include "Format.h"
#include "Forms.h"

#include <array>
#include <utility>

namespace {
// Keys of values read from the add-ons strings file, not from the language strings: the picture's
// name, and the parts formatted into the two link labels.
constexpr wchar_t kAddonsImageValue[] = L"I0";
constexpr wchar_t kAddonsSiteValue[] = L"L0";
constexpr wchar_t kAddonsViewerNameValue[] = L"L1";
constexpr wchar_t kAddonsViewerLinkValue[] = L"L2";
// Boolean keys of the [Common] options section that the add-ons page reads and writes.
constexpr wchar_t kAddonsViewerKey[] = L"AddonsViewer";
constexpr wchar_t kAddonsExtensionsKey[] = L"AddonsExtensions";
constexpr wchar_t kAddonsShortcutsKey[] = L"AddonsShortcuts";
constexpr wchar_t kBrowseKey[] = L"Browse";
// Language-string keys of the two warnings the setup page can show.
constexpr wchar_t kUpdateWarningKey[] = L"W1";
constexpr wchar_t kAnotherInstallationKey[] = L"W3";
// The integration keys, in the order of the page's boxes.
constexpr std::array<const wchar_t *, 5> kIntegrationKeys = {
    L"ShortcutDesktop", L"ShortcutStartMenu", L"AssociateWithFiles", L"IntegrateToWindows", L"RegisterContextMenu"};
constexpr int32_t kBrowseButtonWidth = 100;
// These four are 96-dpi lengths, and each is passed through Scale where it is used.
constexpr int32_t kImageMargin = 10;
constexpr int32_t kClientInsetX = 40;
constexpr int32_t kClientInsetY = 20;
constexpr int32_t kWarningGap = 4;

// A function-local static, so the browser exists on first use whatever the order of static
// initialisation; it stays empty until SetSetupFolderBrowser stores one.
TSetupFolderBrowserFunc &FolderBrowser() {
    static TSetupFolderBrowserFunc func;
    return func;
}

// (left, top, width, height) as the layouts give them.
constexpr RECT Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Turns width and height into right and bottom edges: Bounds(60, 70, 540, 21) is the rectangle
    // from 60,70 to 600,91.
    return RECT{left, top, left + width, top + height};
}

// Short forms of the global setup object and its options file, used by the pages below.
TSetup *Engine() { return Setup(); }
TORBIniFile *Options() { return Setup()->Options(); }

// A hint under a choice: wrapping, in the grey of a disabled label.
TORBLabel *MakeHint(TORBLabel *label) {
    // Only disables the label; the wrapping comes from the true that each caller passes to
    // CreateLabel.
    label->SetEnabled(false);
    return label;
}
} // namespace

TSetupFolderBrowserFunc SetSetupFolderBrowser(TSetupFolderBrowserFunc func) {
    // std::exchange stores the new function and returns the one it replaces, so a caller can put
    // the old one back later.
    return std::exchange(FolderBrowser(), std::move(func));
}

const TSetupFolderBrowserFunc &SetupFolderBrowser() { return FolderBrowser(); }

// ---- TSetupPageSetup ----------------------------------------------------------------------------

TSetupPageSetup::~TSetupPageSetup() = default;

void TSetupPageSetup::CreateControls() {
    CreateTitleLabel(Bounds(40, 30, 540, 20), L"LB1");
    FPathEdit = CreateControl<TORBEdit>(Bounds(60, 70, 540, 21), L"PathEdit");
    TORBEditButton *browse = FPathEdit->Buttons()->Add(GetString(kBrowseKey));
    browse->SetWidth(kBrowseButtonWidth);
    // Read once, here: a browser set after the controls exist leaves the button disabled, though
    // Browse checks again.
    browse->SetEnabled(static_cast<bool>(SetupFolderBrowser()));
    browse->SetOnClick([this](TObject *) { Browse(); });
    FPathEdit->SetOnChange([this](TObject *sender) { PathEditChange(sender); });
    auto boxClick = [this](TObject *sender) { BoxClick(sender); };
    // Both boxes share one handler, which writes both flags together from the boxes' current
    // states.
    FUpdateBox = CreateCheckBox(Bounds(60, 100, 540, 17), L"CB1", boxClick);
    FBackupBox = CreateCheckBox(Bounds(60, 120, 540, 17), L"CB4", boxClick);
    CreateTitleLabel(Bounds(40, 150, 540, 20), L"LB2");
    auto modeClick = [this](TObject *sender) { ModeRadioClick(sender); };
    FPortableRadio = CreateRadioBox(Bounds(60, 190, 540, 16), L"CB3", modeClick);
    // The hint is placed between the two radios, directly under the portable choice it explains.
    MakeHint(CreateLabel(Bounds(79, 212, 500, 48), L"CB3Hint", true));
    FNormalRadio = CreateRadioBox(Bounds(60, 248, 540, 16), L"CB2", modeClick);
}

void TSetupPageSetup::AdjustClientRect(RECT &rect) {
    TSetupPage::AdjustClientRect(rect);
    // Negative insets shrink the rectangle on all four sides, so the warnings aligned to the
    // bottom stay inside these margins.
    InflateRect(&rect, -Scale(kClientInsetX), -Scale(kClientInsetY));
}

// Only an empty destination blocks Next; whether the folder is usable is left to CheckNext.
bool TSetupPageSetup::CanGoNext() { return !Engine()->DestPath().empty(); }

// The engine's own check, the one its run makes before anything is touched (the drive's room
// and the folder's access included): refused here, the folder never reaches the run. It reads
// the folder as it was typed: the full path the engine keeps would hide a name the system
// reads otherwise ("C:\Apps.\QIRO" is "C:\Apps\QIRO").
void TSetupPageSetup::CheckNext() {
    // A refused folder is typed again: the keys go to the field, its text chosen, and not to
    // the button that was pressed, where a letter would tick whatever box it names.
    obWithRollback([this] { SetupCheckInstallPlace(FPathEdit->Text()); },
                   [this] {
                       // Focusing is skipped when the edit cannot take focus, such as while it is
                       // hidden or disabled.
                       if (!FPathEdit->CanFocus()) return;
                       FPathEdit->SetFocus();
                       FPathEdit->SelectAll();
                   });
}

void TSetupPageSetup::UpdateControls() {
    Changed();
    // Skipped while the user types: the path came from the edit, so its text is not rewritten
    // under the typing.
    if (!FUpdating) FPathEdit->SetText(Engine()->DestPath());
    UpdateBoxes();
    UpdateModeRadios();
    UpdateWarnings();
}

void TSetupPageSetup::UpdateBoxes() {
    TSetup *setup = Engine();
    FUpdateBox->SetChecked(setup->GetFlag(sfUpdate));
    // The update box shows only when the product info allows an update, and the backup box only
    // while update is ticked, so unticking update hides it.
    FUpdateBox->SetVisible(setup->ProductInfo()->CanUpdate());
    // Inverted: the flag records "no backup", while the box shows "backup".
    FBackupBox->SetChecked(!setup->GetFlag(sfNoBackup));
    FBackupBox->SetVisible(setup->GetFlag(sfUpdate));
}

void TSetupPageSetup::UpdateModeRadios() {
    TSetup *setup = Engine();
    const bool update = setup->GetFlag(sfUpdate);
    // An update keeps the installed mode, and a fresh install uses the flag. Either way, a
    // destination under Program Files shows Normal: with portable chosen and the path under
    // Program Files, Normal is ticked.
    const bool portable = (update ? setup->ProductInfo()->IsInstalledPortable() : setup->GetFlag(sfPortable)) &&
                          !setup->IsDestPathInProgramFiles();
    // During an update both radios are disabled, because the mode is the installation's.
    FNormalRadio->SetEnabled(!update);
    FPortableRadio->SetEnabled(!update);
    FPortableRadio->SetChecked(portable);
    FNormalRadio->SetChecked(!portable);
}

void TSetupPageSetup::UpdateWarnings() {
    // Drops the previous labels so each update shows only the warnings that apply now; both can
    // appear together.
    FWarnings.Clear();
    if (Engine()->GetFlag(sfUpdate)) AddWarning(kUpdateWarningKey);
    if (HasAnotherInstallation()) AddWarning(kAnotherInstallationKey);
}

void TSetupPageSetup::AddWarning(const std::wstring &key) {
    // Held by TOwned until the list takes it, so a throw during setup does not leave the label
    // unowned.
    TOwned<TORBValidationLabel> label = New<TORBValidationLabel>(nullptr);
    label->SetIcon(TORBValidationLabelIcon::vliWarning);
    label->Font()->SetStyle(TFontStyles{TFontStyle::fsBold});
    label->SetCaption(GetString(key));
    label->TControl::Margins()->SetMargins(0, Scale(kWarningGap), 0, 0);
    label->SetAlignWithMargins(true);
    // alBottom stacks the labels upward from the bottom of the inset client area, and the top
    // margin keeps kWarningGap between them.
    label->SetAlign(TAlign::alBottom);
    label->SetParent(this);
    FWarnings.Add(label.release());
}

void TSetupPageSetup::PathEditChange(TObject *) {
    // The typed text stays as it is while the destination follows it.
    FUpdating = true;
    // The finally step clears FUpdating even when SetPath throws, so later updates write the edit
    // again.
    obWithFinally([this] { SetPath(FPathEdit->Text()); }, [this] { FUpdating = false; });
}

void TSetupPageSetup::SetPath(const std::wstring &path) {
    // Compared case-sensitively, so changing only the case still updates the destination. An equal
    // path stops here, which ends the loop when the edit's own change comes back.
    if (path == Engine()->DestPath()) return;
    Engine()->SetDestPath(path);
    UpdateControls();
}

void TSetupPageSetup::Browse() {
    const TSetupFolderBrowserFunc &browser = SetupFolderBrowser();
    if (!browser) return;
    std::wstring path = Engine()->DestPath();
    TCustomForm *form = ParentForm();
    // The owner is the page's form window if it has a handle, otherwise none, and the caption is
    // empty. A cancelled browser changes nothing.
    if (!browser(path, form && form->HandleAllocated() ? form->Handle() : nullptr, std::wstring())) return;
    path = obIncludeTrailingPathDelimiter(path);
    const std::wstring name = Engine()->ProductInfo()->GetName();
    // Example with a product named P: choosing D:\Tools gives D:\Tools\P, and choosing D:\Tools\p
    // is kept, because the name compares without case. The trailing delimiter added above remains.
    if (!obSameText(obExtractFileName(obExcludeTrailingPathDelimiter(path)), name)) path += name;
    SetPath(path);
}

void TSetupPageSetup::BoxClick(TObject *) {
    TSetup *setup = Engine();
    // Both flags come from the boxes as they now stand, including a hidden backup box; sfNoBackup
    // is written first.
    setup->SetFlag(sfNoBackup, !FBackupBox->Checked());
    setup->SetFlag(sfUpdate, FUpdateBox->Checked());
    UpdateControls();
}

void TSetupPageSetup::ModeRadioClick(TObject *) {
    TSetup *setup = Engine();
    TSetupProductInfo *product = setup->ProductInfo();
    // Switching to portable while the path is under Program Files replaces it with the default
    // portable path. Switching to normal replaces the default portable path (compared without
    // case) with the default path. Any other path the user chose is kept.
    if (FPortableRadio->Checked() && setup->IsDestPathInProgramFiles())
        setup->SetDestPath(product->GetDefaultPortablePath());
    else if (FNormalRadio->Checked() && obSameText(setup->DestPath(), product->GetDefaultPortablePath()))
        setup->SetDestPath(product->GetDefaultPath());
    // The flag is written after the path, and UpdateControls then reads both.
    setup->SetFlag(sfPortable, FPortableRadio->Checked());
    UpdateControls();
}

// ---- TSetupPageAddons ---------------------------------------------------------------------------

TSetupPageAddons::TSetupPageAddons() {
    // Before the controls and their texts: both need the add-ons' values.
    FStrings = SetupResources()->LoadStrings(kAddonsFile);
    // Paint copes with a null or empty image by drawing nothing.
    FImage = SetupResources()->LoadImage(FStrings->GetValue(kAddonsImageValue));
}

TSetupPageAddons::~TSetupPageAddons() = default;

void TSetupPageAddons::CreateControls() {
    TORBLabel *title = CreateTitleLabel(Bounds(40, 30, 300, 40), L"L0");
    title->Style()->SetWordWrap(true);
    title->SetAlignmentVert(TVerticalAlignment::taAlignTop);
    auto click = [this](TObject *) { SaveAddons(); };
    FViewerBox = CreateCheckBox(Bounds(60, 100, 500, 17), L"CB1", click);
    FExtensionsBox = CreateCheckBox(Bounds(60, 120, 500, 17), L"CB2", click);
    FShortcutsBox = CreateCheckBox(Bounds(60, 140, 500, 17), L"CB3", click);
    auto label = [this](const RECT &bounds) {
        auto *formatted = CreateControl<TORBFormattedLabel>(bounds, L"");
        formatted->SetBorders(TORBBorders{});
        formatted->SetTransparent(true);
        formatted->SetWordWrap(true);
        // Opened as the user: in an elevated child through its non-elevated parent.
        formatted->SetOnLinkExecute([](TObject *, const std::wstring &link, bool &handled) {
            handled = true;
            SetupOpenLink(link);
        });
        return formatted;
    };
    FLabel1 = label(Bounds(40, 280, 500, 20));
    FLabel2 = label(Bounds(40, 310, 550, 50));
}

void TSetupPageAddons::Localize() {
    TSetupPage::Localize();
    // The label texts are language strings whose placeholders are filled from the add-ons values,
    // so each Localize rebuilds them after the base class.
    FLabel1->SetCaption(Format(GetString(L"L1"), FStrings->GetValue(kAddonsSiteValue)));
    FLabel2->SetCaption(Format(GetString(L"L2"), FStrings->GetValue(kAddonsViewerNameValue),
                               FStrings->GetValue(kAddonsViewerLinkValue)));
}

void TSetupPageAddons::Paint() {
    TSetupPage::Paint();
    if (!FImage || FImage->IsEmpty()) return;
    // The art's pixel size is divided by kSetupArtScale and then scaled to the screen; the picture
    // sits at the top, kImageMargin in from the right edge.
    const int32_t width = Scale(FImage->GetWidth() / kSetupArtScale);
    const int32_t height = Scale(FImage->GetHeight() / kSetupArtScale);
    const int32_t right = ClientWidth() - Scale(kImageMargin);
    FImage->Draw(Canvas(), RECT{right - width, 0, right, height});
}

void TSetupPageAddons::Prepare() {
    TORBIniFile *options = Options();
    // Each box defaults to on when its key is absent.
    FViewerBox->SetChecked(options->ReadBool(kCommonSection, kAddonsViewerKey, true));
    FShortcutsBox->SetChecked(options->ReadBool(kCommonSection, kAddonsShortcutsKey, true));
    FExtensionsBox->SetChecked(options->ReadBool(kCommonSection, kAddonsExtensionsKey, true));
    // Writing at once stores the defaults too, so all three keys are in the options even if the
    // user never clicks.
    SaveAddons();
}

void TSetupPageAddons::SaveAddons() {
    TORBIniFile *options = Options();
    options->WriteBool(kCommonSection, kAddonsViewerKey, FViewerBox->Checked());
    options->WriteBool(kCommonSection, kAddonsExtensionsKey, FExtensionsBox->Checked());
    options->WriteBool(kCommonSection, kAddonsShortcutsKey, FShortcutsBox->Checked());
}

// ---- TSetupPageIntegration -----------------------------------------------------------------------

void TSetupPageIntegration::CreateControls() {
    auto click = [this](TObject *) { SaveIntegration(); };
    CreateTitleLabel(Bounds(40, 30, 540, 20), L"LB1");
    FDesktopBox = CreateCheckBox(Bounds(60, 70, 540, 16), L"CB1", click);
    FStartMenuBox = CreateCheckBox(Bounds(60, 90, 540, 16), L"CB2", click);
    CreateTitleLabel(Bounds(40, 120, 540, 20), L"LB2");
    FIntegrateBox = CreateCheckBox(Bounds(60, 160, 540, 16), L"CB4", click);
    MakeHint(CreateLabel(Bounds(79, 180, 540, 48), L"CB4Hint", true));
    FAssociateBox = CreateCheckBox(Bounds(60, 230, 540, 16), L"CB3", click);
    FContextMenuBox = CreateCheckBox(Bounds(60, 250, 540, 16), L"CB5", click);
}

// The page is skipped for a portable install or for an update.
bool TSetupPageIntegration::IsNeeded() { return !Engine()->GetFlag(sfPortable) && !Engine()->GetFlag(sfUpdate); }

std::array<TORBCheckBox *, 5> TSetupPageIntegration::Boxes() const {
    // The order must match kIntegrationKeys: the associate box comes before the integrate box,
    // though the page shows integrate first.
    return {FDesktopBox, FStartMenuBox, FAssociateBox, FIntegrateBox, FContextMenuBox};
}

void TSetupPageIntegration::Prepare() {
    // Absent keys default to on, or to off for a portable install.
    const bool byDefault = !Engine()->GetFlag(sfPortable);
    const std::array<TORBCheckBox *, 5> boxes = Boxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->SetChecked(Options()->ReadBool(kIntegrationSection, kIntegrationKeys[i], byDefault));
}

void TSetupPageIntegration::SaveIntegration() {
    const std::array<TORBCheckBox *, 5> boxes = Boxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        Options()->WriteBool(kIntegrationSection, kIntegrationKeys[i], boxes[i]->Checked());
}

// ---- TSetupPageUninstallParams -------------------------------------------------------------------

void TSetupPageUninstallParams::CreateControls() {
    auto click = [this](TObject *) { SaveParams(); };
    FBackupsBox = CreateCheckBox(Bounds(44, 40, 480, 17), L"CB1", click);
    FContentBox = CreateCheckBox(Bounds(44, 65, 480, 17), L"CB2", click);
    // Each box says what it removes, in as many lines as its language needs: the second
    // stands below the first however tall that grows, 8 pixels apart as two one-line boxes.
    const int32_t right = kWizardClientWidth - 44 - 480;
    // The box's own margins are 96-dpi lengths that it scales itself.
    FBackupsBox->Margins()->AssignRect(RECT{44, 40, right, 0});
    // Top 8 is the gap below the first box. right keeps each box 480 wide: the wizard width minus
    // the 44 left inset and the 480.
    FContentBox->Margins()->AssignRect(RECT{44, 8, right, 0});
    for (TORBCheckBox *box : {FBackupsBox, FContentBox}) {
        // alTop stacks the boxes in creation order, so a taller first box pushes the second down;
        // alignment then overrides the creation Bounds.
        box->SetAlignWithMargins(true);
        box->SetAlign(TAlign::alTop);
    }
}

void TSetupPageUninstallParams::Prepare() {
    // Both default to off, so an uninstall keeps backups and content unless the user ticks them.
    FBackupsBox->SetChecked(Options()->ReadBool(kCommonSection, kRemoveBackupsKey, false));
    FContentBox->SetChecked(Options()->ReadBool(kCommonSection, kRemoveContentKey, false));
}

void TSetupPageUninstallParams::SaveParams() {
    Options()->WriteBool(kCommonSection, kRemoveBackupsKey, FBackupsBox->Checked());
    Options()->WriteBool(kCommonSection, kRemoveContentKey, FContentBox->Checked());
}

// ---- The page order ----------------------------------------------------------------------------

void PopulateQIROPages(const TSetupPageClassProc &proc) {
    // An uninstall gets only its options page; none of the install pages are added.
    if (Setup()->Mode() == smUninstall) {
        proc(&CreateSetupPage<TSetupPageUninstallParams>);
        return;
    }
    proc(&CreateSetupPage<TSetupPageWelcome>);
    proc(&CreateSetupPage<TSetupPageLicense>);
    proc(&CreateSetupPage<TSetupPageSetup>);
    // The add-ons page is added only when CanOfferAddons allows it.
    if (CanOfferAddons()) proc(&CreateSetupPage<TSetupPageAddons>);
    proc(&CreateSetupPage<TSetupPageIntegration>);
    proc(&CreateSetupPage<TSetupPageReadyToInstall>);
}
