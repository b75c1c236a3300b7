/*
 * Holds the dialogs unit's default English texts and their release, the table from message buttons
 * to the results a message box returns, and a family of modal input dialogs. TORBCustomDialog
 * makes Enter apply and Esc cancel. TORBCustomInputDialog lays out a right-aligned button row at
 * the form's DPI and keeps OK and Apply enabled by CanApply. The query dialogs stack label and
 * editor pairs and a refusal label above that row. Each edit change goes through DoModified,
 * UpdateButtons and CanApply, which runs the validator and may refit the form. The language dialog
 * fills a combo box, sorted by name, from EnumLanguages, then selects a default.
 */
#include "ORB.UI.Dialogs.h"

#include "ORB.UI.Dialogs.Impl.Win32.h"

#include "ORB.MUI.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.Strings.h"

#include "Boundary.h"
#include "Handles.h"
#include "Streams.h"
#include "UpdateBracket.h"

#include <commctrl.h>
#include <iterator>

namespace {
// Fixed texts, not taken from TORBDialogsStrs, so InitializeORBUIDialogs does not affect them.
const wchar_t kLanguageDialogCaption[] = L"Select Language";
const wchar_t kOkCaption[] = L"OK";
// The LANGID of English (United States), which PreferredIndex tries when the user's UI language is
// not listed.
constexpr int32_t kEnglishLangId = 1033;

// Layout of the input dialogs at 96 dpi.
constexpr int32_t kInputPadding = 7;
// Values in 96-dpi pixels; Scale converts each to the form's current PPI before use.
constexpr int32_t kInputClientWidth = 335;
constexpr int32_t kButtonHeight = 25;
constexpr int32_t kButtonWidth = 96;
constexpr int32_t kButtonGap = 6;
constexpr int32_t kGapAfterLabel = 2;
constexpr int32_t kGapAfterEditor = 5;
constexpr int32_t kGapAboveButtons = 10;

struct TButtonResult {
    TORBMessageButton Button;
    int32_t Result;
};
// obMessageButtonResult searches this table from the start, and a button missing from it gives 0.
constexpr TButtonResult kButtonResults[] = {
    {TORBMessageButton::mbYes, IDYES},       {TORBMessageButton::mbNo, IDNO},
    {TORBMessageButton::mbOK, IDOK},         {TORBMessageButton::mbCancel, IDCANCEL},
    {TORBMessageButton::mbAbort, IDABORT},   {TORBMessageButton::mbRetry, IDRETRY},
    {TORBMessageButton::mbIgnore, IDIGNORE}, {TORBMessageButton::mbAll, 12},
    {TORBMessageButton::mbNoToAll, 13},      {TORBMessageButton::mbYesToAll, 14},
    {TORBMessageButton::mbHelp, -1},         {TORBMessageButton::mbClose, IDCLOSE},
};

// GetKeyState is negative while a key is down, so this is true only with Shift and Alt both up;
// Control is not tested here.
bool NoModifiers() { return GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0; }

// The 16 x 16 image of an icon file (or its first image when it has no such size) added to
// list; -1 when the bytes are no icon file or the system refuses it. An icon file starts with
// a directory: reserved 0, type 1, count, then per image 16 bytes: width, height, colours,
// reserved, planes, bit count, byte size (32 bits), offset from the file start (32 bits).
int32_t AddIconFile(TCustomImageList *list, TMemoryStream *icon) {
    // The directory's numbers are little-endian, so word and dword assemble them byte by byte.
    const auto *data = static_cast<const uint8_t *>(icon->Memory());
    const int64_t size = icon->Size();
    auto word = [&](int64_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
    auto dword = [&](int64_t at) { return word(at) | word(at + 2) << 16; };
    // The 6-byte header must be present and must say reserved 0 and type 1.
    if (size < 6 || word(0) != 0 || word(2) != 1) return -1;
    const int64_t count = word(4);
    // Every 16-byte directory entry must lie in the stream: with count 2 the size must be at least
    // 6 + 32 = 38 bytes.
    if (count == 0 || size < 6 + count * 16) return -1;
    // Defaults to the first entry, at byte 6, when no entry is 16 by 16.
    int64_t chosen = 6;
    for (int64_t i = 0; i < count; ++i)
        if (data[6 + i * 16] == 16 && data[6 + i * 16 + 1] == 16) {
            chosen = 6 + i * 16;
            break;
        }
    // The chosen entry's byte size sits 8 bytes into the entry and its image offset 12 bytes in.
    const uint32_t bytes = dword(chosen + 8), offset = dword(chosen + 12);
    // Written as bytes > size - offset, so the check cannot overflow once offset is known to be
    // within size.
    if (offset > size || bytes > size - offset) return -1;
    // The image is made at the list's own width and height, so an entry of another size is scaled
    // to fit.
    TIconHandle handle(CreateIconFromResourceEx(const_cast<uint8_t *>(data + offset), bytes, TRUE, 0x00030000,
                                                list->Width(), list->Height(), LR_DEFAULTCOLOR));
    if (!handle) return -1;
    const int32_t index = ImageList_AddIcon(list->Handle(), handle.Get());
    // The list is told of a change only when an image was really added.
    if (index >= 0) list->Change();
    return index;
}
} // namespace

// ---- Texts

std::wstring TORBDialogsStrs::ApplyButton;
// These stay empty until InitializeORBUIDialogs assigns them.
std::wstring TORBDialogsStrs::FolderBrowserCaption;
std::wstring TORBDialogsStrs::FolderBrowserNewFolder;
std::wstring TORBDialogsStrs::FolderBrowserCannotCreate;
std::wstring TORBDialogsStrs::FolderBrowserIncludeSubFolders;
std::wstring TORBDialogsStrs::FolderNameCannotHold;
std::wstring TORBDialogsStrs::FolderNameCannotEnd;
std::array<std::wstring, kORBMessageButtonCount> TORBDialogsStrs::MessageButtons;
std::array<std::wstring, kORBMessageKindCount> TORBDialogsStrs::MessageCaptions;

int32_t obMessageButtonResult(TORBMessageButton button) {
    for (const TButtonResult &entry : kButtonResults)
        if (entry.Button == button) return entry.Result;
    return 0;
}

// Assigns the English defaults; FinalizeORBUIDialogs empties them again.
void InitializeORBUIDialogs() {
    TORBDialogsStrs::ApplyButton = L"Apply";
    TORBDialogsStrs::FolderBrowserCaption = L"Browse Folder";
    TORBDialogsStrs::FolderBrowserNewFolder = L"New folder";
    TORBDialogsStrs::FolderBrowserCannotCreate = L"The folder \"%s\" cannot be created.";
    TORBDialogsStrs::FolderBrowserIncludeSubFolders = L"Include sub-folders";
    TORBDialogsStrs::FolderNameCannotHold = L"A folder name cannot hold the character \"%s\".";
    TORBDialogsStrs::FolderNameCannotEnd = L"A folder name cannot end in a dot or a blank.";
    // Listed in the same order as kButtonResults; an ampersand marks the following letter as the
    // keyboard accelerator.
    TORBDialogsStrs::MessageButtons = {L"&Yes",    L"&No",  L"OK",         L"Cancel",      L"&Abort", L"&Retry",
                                       L"&Ignore", L"&All", L"N&o to All", L"Yes to &All", L"&Help",  L"&Close"};
    TORBDialogsStrs::MessageCaptions = {L"Warning", L"Error", L"Information", L"Confirm", L""};
    TORBSizeUnitStrs::Units = {L"B", L"KB", L"MB", L"GB"};
}

void FinalizeORBUIDialogs() {
    // Swapping with an empty string frees each buffer, which clear() would keep.
    for (std::wstring *text : {&TORBDialogsStrs::ApplyButton, &TORBDialogsStrs::FolderBrowserCaption,
                               &TORBDialogsStrs::FolderBrowserNewFolder, &TORBDialogsStrs::FolderBrowserCannotCreate,
                               &TORBDialogsStrs::FolderBrowserIncludeSubFolders, &TORBDialogsStrs::FolderNameCannotHold,
                               &TORBDialogsStrs::FolderNameCannotEnd})
        std::wstring().swap(*text);
    for (std::wstring &text : TORBDialogsStrs::MessageButtons) std::wstring().swap(text);
    for (std::wstring &text : TORBDialogsStrs::MessageCaptions) std::wstring().swap(text);
    for (std::wstring &text : TORBSizeUnitStrs::Units) std::wstring().swap(text);
}

// ---- TORBCustomDialog

TORBCustomDialog::TORBCustomDialog(TComponent *owner) : TORBForm(owner) {}

void TORBCustomDialog::AfterConstruction() {
    TORBForm::AfterConstruction();
    // Runs after the base AfterConstruction, so this placement overrides whatever the base set.
    SetPosition(TPosition::poOwnerFormCenter);
}

void TORBCustomDialog::CreateParams(TCreateParams &params) {
    TORBForm::CreateParams(params);
    // The window owner becomes the owner's parent form, or the owner itself when it is a form.
    // This happens only when that form already has a handle; otherwise the default parent stays.
    auto *ownerControl = dynamic_cast<TWinControl *>(Owner());
    if (!ownerControl) return;
    TCustomForm *form = ownerControl->ParentForm();
    if (!form) form = dynamic_cast<TCustomForm *>(ownerControl);
    if (form && form->HandleAllocated()) params.WndParent = form->Handle();
}

// Enter is the dialog's own whatever the focused control: it applies when it can and
// otherwise does nothing, so a dialog whose input is invalid never closes with OK.
bool TORBCustomDialog::DialogKey(TMessage &message) {
    switch (message.WParam) {
    case VK_RETURN:
        // Enter with Shift or Alt down is left to the base handling.
        if (!NoModifiers()) break;
        if (CanApply()) {
            DoApply(nullptr);
            SetModalResult(mrOk);
        }
        // The key is consumed even when CanApply refuses, so Enter cannot reach a default button
        // and close the dialog.
        return true;
    case VK_ESCAPE:
        // Esc with Shift, Alt or Control down goes to the base handling instead of cancelling.
        if (!NoModifiers() || GetKeyState(VK_CONTROL) < 0) break;
        SetModalResult(mrCancel);
        return true;
    default:
        break;
    }
    return TORBForm::DialogKey(message);
}

// ---- TORBCustomInputDialog

void TORBCustomInputDialog::AfterCreate() {
    TORBCustomDialog::AfterCreate();
    Padding()->SetAll(kInputPadding);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetDoubleBuffered(true);
    // Only the width is fixed here; the height comes from FitToContent when the dialog shows.
    SetClientWidth(Scale(kInputClientWidth));
}

int32_t TORBCustomInputDialog::Scale(int32_t value) const { return obDpiApply(value, CurrentPPI()); }

// The client area as AdjustClientRect narrows it, which is where the controls are laid out.
RECT TORBCustomInputDialog::ContentRect() {
    RECT r = ClientRect();
    AdjustClientRect(r);
    return r;
}

void TORBCustomInputDialog::CreateButtons() {
    auto make = [this](const std::wstring &caption, TModalResult result,
                       void (TORBCustomInputDialog::*click)(TObject *)) {
        auto *button = NewComponent<TORBButton>(this);
        button->SetAlign(TAlign::alCustom);
        button->SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop});
        button->SetCaption(caption);
        // OK and Cancel close the modal dialog with their result; Apply's mrNone keeps it open
        // after DoApply.
        button->SetModalResult(result);
        // Each click calls the member function through the pointer given to make.
        button->SetOnClick([this, click](TObject *sender) { (this->*click)(sender); });
        button->SetParent(this);
        return button;
    };
    FButtonOK = make(TORBDialogsStrs::Button(TORBMessageButton::mbOK), mrOk, &TORBCustomInputDialog::DoApply);
    FButtonOK->SetDefault(true);
    FButtonCancel =
        make(TORBDialogsStrs::Button(TORBMessageButton::mbCancel), mrCancel, &TORBCustomInputDialog::DoCancel);
    FButtonCancel->SetCursor(crHandPoint);
    FButtonApply = make(TORBDialogsStrs::ApplyButton, mrNone, &TORBCustomInputDialog::DoApply);
    FButtonApply->SetCursor(crHandPoint);
    // Apply stays hidden unless something shows it, and PlaceControls leaves hidden buttons out of
    // the row.
    FButtonApply->SetVisible(false);
}

void TORBCustomInputDialog::DoApply(TObject *sender) {
    TORBCustomDialog::DoApply(sender);
    // Apply greys out until DoModified reports the next change.
    FApplyEnabled = false;
    UpdateButtons();
}

void TORBCustomInputDialog::DoModified(TObject *) {
    FApplyEnabled = true;
    UpdateButtons();
}

void TORBCustomInputDialog::UpdateButtons() {
    // CanApply is evaluated afresh on every call, so in the query dialogs each update also
    // revalidates and refreshes the refusal.
    const bool canApply = CanApply();
    if (FButtonOK) FButtonOK->SetEnabled(canApply);
    if (FButtonApply) FButtonApply->SetEnabled(canApply && FApplyEnabled);
}

void TORBCustomInputDialog::PlaceControls(RECT &r) {
    const int32_t height = Scale(kButtonHeight), width = Scale(kButtonWidth), gap = Scale(kButtonGap);
    // Sets r.bottom to the bottom of the button row, which FitToContent uses as the content's
    // bottom.
    r.bottom = r.top + height;
    int32_t right = r.right;
    // Placed from the right edge inwards. At 96 dpi with Apply hidden and r.right 328, Cancel gets
    // 232–328 and OK 130–226 (328 − 96 − 6 − 96).
    for (TORBButton *button : {FButtonApply, FButtonCancel, FButtonOK}) {
        // OK is placed even while hidden; Apply and Cancel only while visible.
        if (!button || (button != FButtonOK && !button->Visible())) continue;
        button->SetBounds(right - width, r.top, width, height);
        right -= width + gap;
    }
}

void TORBCustomInputDialog::AlignControls(TControl *control, RECT &rect) {
    TORBCustomDialog::AlignControls(control, rect);
    // Nothing to place before construction ends, because the buttons and editors may not exist
    // yet.
    if (!IsConstructed()) return;
    RECT r = ContentRect();
    PlaceControls(r);
}

void TORBCustomInputDialog::Resize() {
    TORBCustomDialog::Resize();
    RECT r = ContentRect();
    // Skips the layout when the content rectangle is unchanged since the last placement.
    if (EqualRect(&r, &FLastLayoutRect)) return;
    FLastLayoutRect = r;
    PlaceControls(r);
}

void TORBCustomInputDialog::DpiChanged() {
    // Cleared so that the Resize below lays out at the new scale even though the rectangle may be
    // equal.
    FLastLayoutRect = {};
    TORBCustomDialog::DpiChanged();
    Resize();
}

void TORBCustomInputDialog::DoShow() {
    TORBCustomDialog::DoShow();
    // Sizing happens at show time, after the caller has set captions and text.
    FitToContent();
    UpdateButtons();
}

void TORBCustomInputDialog::FitToContent() {
    const RECT client = ClientRect();
    RECT r = ContentRect();
    // Keeps the margins that AdjustClientRect leaves on the right and bottom. The client then ends
    // that far past the button row and the widest placed control.
    const int32_t rightMargin = client.right - r.right, bottomMargin = client.bottom - r.bottom;
    PlaceControls(r);
    SetClientHeight(r.bottom + bottomMargin);
    SetClientWidth(r.right + rightMargin);
}

// ---- TORBCustomInputQueryDialog

void TORBCustomInputQueryDialog::CreateControls(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        auto *label = NewComponent<TORBLabel>(this);
        label->SetAutoSize(true);
        label->SetAlign(TAlign::alCustom);
        label->SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop});
        label->SetParent(this);
        FLabels.push_back(label);
        // CreateEditor and InitializeEditor are the subclass's hooks, for the editor type and its
        // events.
        TWinControl *editor = CreateEditor();
        editor->SetAlign(TAlign::alCustom);
        editor->SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop});
        editor->SetParent(this);
        InitializeEditor(editor);
        FEditors.push_back(editor);
    }
    // Beside the field, with the error mark: the reason grey OK is grey.
    FRefusalLabel = NewComponent<TORBValidationLabel>(this);
    FRefusalLabel->SetIcon(TORBValidationLabelIcon::vliError);
    FRefusalLabel->SetAutoSize(true);
    FRefusalLabel->Style()->SetWordWrap(true);
    FRefusalLabel->SetAlign(TAlign::alCustom);
    FRefusalLabel->SetAnchors({TAnchorKind::akLeft, TAnchorKind::akTop});
    FRefusalLabel->SetVisible(false);
    FRefusalLabel->SetParent(this);
    CreateButtons();
    // With count 0 there is no editor to focus, and the form keeps its default active control.
    if (!FEditors.empty()) SetActiveControl(FEditors.front());
}

void TORBCustomInputQueryDialog::ShowRefusal(bool refused) {
    if (!FRefusalLabel) return;
    const std::wstring text = refused ? FRefusal : std::wstring();
    // Returns when the caption and visibility already match, avoiding a refit on every keystroke.
    if (text == FRefusalLabel->Caption() && FRefusalLabel->Visible() == !text.empty()) return;
    FRefusalLabel->SetCaption(text);
    FRefusalLabel->SetVisible(!text.empty());
    // While hidden, DoShow's FitToContent will size the form anyway.
    if (Visible()) FitToContent();
}

void TORBCustomInputQueryDialog::PlaceEditors(RECT &r) {
    // An auto-sizing control takes the height its content needs at R's width.
    auto place = [&r](TControl *control, int32_t gap) {
        const int32_t width = r.right - r.left;
        // The width is set first so that AdjustSize computes an auto-sized control's height at
        // that width. The bounds are then set again with the resulting height.
        control->SetBounds(r.left, r.top, width, control->Height());
        control->AdjustSize();
        const int32_t height = control->Height();
        control->SetBounds(r.left, r.top, width, height);
        r.top += height + gap;
    };
    for (size_t i = 0; i < FEditors.size(); ++i) {
        place(FLabels[i], Scale(kGapAfterLabel));
        place(FEditors[i], Scale(kGapAfterEditor));
    }
}

void TORBCustomInputQueryDialog::PlaceControls(RECT &r) {
    PlaceEditors(r);
    if (FRefusalLabel && FRefusalLabel->Visible()) {
        const int32_t width = r.right - r.left;
        FRefusalLabel->SetBounds(r.left, r.top, width, FRefusalLabel->Height());
        FRefusalLabel->AdjustSize();
        FRefusalLabel->SetBounds(r.left, r.top, width, FRefusalLabel->Height());
        r.top += FRefusalLabel->Height() + Scale(kGapAfterEditor);
    }
    // The last editor already added kGapAfterEditor, so this tops it up to kGapAboveButtons: at 96
    // dpi 5 + 5 = 10 pixels above the buttons.
    r.top += Scale(kGapAboveButtons - kGapAfterEditor);
    TORBCustomInputDialog::PlaceControls(r);
}

// ---- TORBInputQueryDialog

TWinControl *TORBInputQueryDialog::CreateEditor() { return NewComponent<TORBEdit>(this); }

void TORBInputQueryDialog::InitializeEditor(TWinControl *editor) {
    static_cast<TORBEdit *>(editor)->SetOnChange([this](TObject *sender) { DoModified(sender); });
}

bool TORBInputQueryDialog::CanApply() {
    // Cleared so that only a refusal set during this pass is shown.
    SetRefusal({});
    bool valid = true;
    // Without a ValidateProc every input counts as valid. Otherwise the loop stops at the first
    // editor whose call sets valid to false.
    for (size_t i = 0; valid && ValidateProc() && i < Editors().size(); ++i)
        ValidateProc()(this, static_cast<int32_t>(i), Editor(static_cast<int32_t>(i))->Text(), valid);
    ShowRefusal(!valid);
    return valid;
}

bool TORBInputQueryDialog::CloseQuery() {
    if (!TORBCustomInputQueryDialog::CloseQuery()) return false;
    // The accept callback runs only on OK, only when one is set, and only with the first editor's
    // text.
    if (ModalResult() != mrOk || !FAcceptProc || Editors().empty()) return true;
    std::exception_ptr failure;
    obCatchInto([&] { FAcceptProc(Editor(0)->Text()); }, [&failure](const std::exception_ptr &e) { failure = e; });
    if (!failure) return true;
    // An empty caption lets obMessageBox's task dialog use the error kind's own caption. Returning
    // false keeps the dialog open with the first editor focused.
    obMessageBox(HandleAllocated() ? Handle() : nullptr, obExceptionMessage(failure), L"", MB_OK | MB_ICONERROR);
    if (Editor(0)->CanFocus()) Editor(0)->SetFocus();
    return false;
}

bool TORBInputQueryDialog::Execute(const std::wstring &caption, const std::wstring &prompt, std::wstring &value,
                                   int32_t selStart, int32_t selLength, TComponent *owner,
                                   TORBInputQueryValidateEvent validateProc, TORBInputQueryAcceptEvent acceptProc) {
    TORBEditValue result;
    if (!Run(caption, prompt, TORBEditInputMask::eimText, value, selStart, selLength, owner, validateProc, acceptProc,
             result))
        return false;
    // value is left unchanged on cancel, and also when the result holds no string.
    if (const auto *text = std::get_if<std::wstring>(&result)) value = *text;
    return true;
}

bool TORBInputQueryDialog::Run(const std::wstring &caption, const std::wstring &prompt, TORBEditInputMask mask,
                               const std::wstring &text, int32_t selStart, int32_t selLength, TComponent *owner,
                               const TORBInputQueryValidateEvent &validateProc,
                               const TORBInputQueryAcceptEvent &acceptProc, TORBEditValue &result) {
    auto dialog = New<TORBInputQueryDialog>(owner);
    dialog->SetCaption(caption);
    dialog->SetValidateProc(validateProc);
    dialog->SetAcceptProc(acceptProc);
    // One label and editor pair, so Editor(0) and Labels().front() exist below.
    dialog->CreateControls(1);
    TORBEdit *edit = dialog->Editor(0);
    edit->SetInputMask(mask);
    edit->SetText(text);
    edit->SetSelStart(selStart);
    edit->SetSelLength(selLength);
    dialog->Labels().front()->SetCaption(prompt);
    if (dialog->ShowModal() != mrOk) return false;
    // A text mask returns the text as typed; any other mask returns the edit's Value.
    result = mask == TORBEditInputMask::eimText ? TORBEditValue(edit->Text()) : edit->Value();
    return true;
}

// ---- TORBCustomLanguageDialog

TORBCustomLanguageDialog::TORBCustomLanguageDialog(TComponent *owner) : TORBForm(owner) {
    SetCaption(kLanguageDialogCaption);
    SetPosition(TPosition::poScreenCenter);
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetBorderIcons({});
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetDoubleBuffered(true);
    // 220 by 75 at 96 dpi, scaled to the form's PPI before the constraints below read the size.
    SetClientSize(obDpiApply(220, CurrentPPI()), obDpiApply(75, CurrentPPI()));
    // The dialog can only grow downwards.
    Constraints()->SetMinHeight(Height());
    Constraints()->SetMinWidth(Width());
    Constraints()->SetMaxWidth(Width());

    FButtonOK = NewComponent<TORBButton>(this);
    FButtonOK->SetCaption(kOkCaption);
    FButtonOK->SetAlign(TAlign::alBottom);
    FButtonOK->SetAlignWithMargins(true);
    TORBMargins *margins = FButtonOK->Margins();
    margins->SetLeft(60);
    margins->SetTop(0);
    margins->SetRight(60);
    margins->SetBottom(8);
    FButtonOK->SetModalResult(mrOk);
    // The dialog opens in the list: Enter there takes the language shown.
    FButtonOK->SetDefault(true);
    FButtonOK->SetParent(this);

    FImages = NewComponent<TORBImageList>(this);
    FImages->SetColorDepth(TColorDepth::cd32Bit);
    FImages->SetSize(16, 16);

    FComboBox = NewComponent<TORBImageComboBox>(this);
    FComboBox->SetAlign(TAlign::alTop);
    FComboBox->SetAlignWithMargins(true);
    FComboBox->Margins()->SetLeft(8);
    FComboBox->Margins()->SetTop(8);
    FComboBox->Margins()->SetRight(8);
    FComboBox->Margins()->SetBottom(8);
    FComboBox->SetImages(FImages);
    FComboBox->SetParent(this);
    SetActiveControl(FComboBox);
}

void TORBCustomLanguageDialog::AfterConstruction() {
    TORBForm::AfterConstruction();
    // Populate runs only once construction has finished, after the combo box and the image list
    // exist.
    Populate();
}

LANGID TORBCustomLanguageDialog::UserLanguage() { return GetUserDefaultUILanguage(); }

void TORBCustomLanguageDialog::Populate() {
    // One stream is reused for every language's icon. The in-memory ini file is handed to both
    // EnumLanguages and LangGetInfo.
    auto icon = New<TMemoryStream>();
    auto langFile = TORBIniFile::CreateInMemory();
    // The additions are bracketed by obWithUpdate around the combo's item collection.
    obWithUpdate(*FComboBox->Items(), [&] {
        EnumLanguages(langFile.get(), [&](intptr_t tag) { AddLanguage(langFile.get(), icon.get(), tag); });
    });
    SelectDefault();
}

// Inserted after the last item whose name is not greater (ignoring case), so the list stays
// in name order whatever the enumeration order, and equal names keep theirs.
void TORBCustomLanguageDialog::AddLanguage(TORBIniFile *langFile, TMemoryStream *icon, intptr_t tag) {
    TORBLocalizationInfo info;
    LangGetInfo(langFile, info, icon);
    TORBImageComboBoxItems *items = FComboBox->Items();
    // Stepping back from the end keeps the search stable: a new equal name goes after the existing
    // ones.
    int32_t at = items->Count();
    while (at > 0 && obCompareStrings(items->Items(at - 1)->Text(), info.Name, true) > 0) --at;
    TORBImageComboBoxItem *item = items->Insert(at);
    item->SetText(info.Name);
    // An empty icon stream, or bytes that AddIconFile rejects, leave the item without an image
    // (-1).
    item->SetImageIndex(icon->Size() > 0 ? AddIconFile(FImages, icon) : -1);
    item->SetTag(tag);
    // Keyed by the item's collection ID, so the language identifier follows the item wherever
    // later inserts move it.
    FLanguageIDs[item->ID()] = info.LangId;
}

int32_t TORBCustomLanguageDialog::LanguageID(int32_t index) const {
    TORBImageComboBoxItems *items = FComboBox->Items();
    // Returns 0 both for an index outside the list and for an item with no recorded language.
    if (index < 0 || index >= items->Count()) return 0;
    const auto found = FLanguageIDs.find(items->Items(index)->ID());
    return found == FLanguageIDs.end() ? 0 : found->second;
}

int32_t TORBCustomLanguageDialog::FindLanguage(int32_t id) const {
    for (int32_t i = 0; i < FComboBox->Items()->Count(); ++i)
        if (LanguageID(i) == id) return i;
    // -1 when no item carries that language identifier.
    return -1;
}

intptr_t TORBCustomLanguageDialog::GetSelectedTag() const {
    TORBImageComboBoxItem *item = FComboBox->SelectedItem();
    // -1 when nothing is selected.
    return item ? item->Tag() : -1;
}

// By the language identifier kept with each item (the items' own collection IDs only number
// them): the user's UI language, else English, else the first item.
void TORBCustomLanguageDialog::SelectDefault() {
    FComboBox->SetItemIndex(
        PreferredIndex(FComboBox->Items()->Count(), [this](int32_t index) { return LanguageID(index); }));
}

int32_t TORBCustomLanguageDialog::PreferredIndex(int32_t count, const std::function<int32_t(int32_t)> &langIdAt) {
    // For ids {1031, 1033, 1036}: a user language of 1036 gives 2, 1040 gives 1 (English), and a
    // list without English gives 0. An empty list gives -1.
    for (const int32_t wanted : {static_cast<int32_t>(UserLanguage()), kEnglishLangId})
        for (int32_t i = 0; i < count; ++i)
            if (langIdAt(i) == wanted) return i;
    return count > 0 ? 0 : -1;
}
