/*
 * Owner-drawn push, split, check and radio buttons draw, lay out and react to input through
 * sub-class "parts". The base button makes its style and main part in AfterConstruction through
 * virtual factories, so each descendant chooses them. Mouse, key, paint and focus events reach
 * each part through ForEachPart, and a part's click calls back into the virtual Click. After any
 * call that could free the control, an AliveToken is checked before anything else is touched. Many
 * handlers test FSubClass because they can run before AfterConstruction has created it. The
 * start-up functions register and unregister each class's published properties and their defaults.
 */
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Menus.h"

#include "ORB.UI.ImageList.h"
#include "ORB.Utils.RTTI.h"

#include "Forms.h"
#include "ImageList.h"

#include <algorithm>
#include <windowsx.h>

namespace {

// The size handed to SetDefaultSize for every new button, in pixels.
constexpr SIZE kButtonDefaultSize{120, 25};
constexpr int32_t kCaptionIndent = 5; // between a check mark and its caption (at 96 dpi)

// The system's upper case, whatever the C library's locale: Alt with "о" is the accelerator "&О".
wchar_t UpperChar(wchar_t ch) {
    // A one-character, zero-terminated buffer is converted in place; a length of 1 leaves the
    // terminator alone.
    wchar_t text[2] = {ch, 0};
    CharUpperBuffW(text, 1);
    return text[0];
}

// Radio boxes use this to keep the arrow keys inside their group.
bool IsArrowKey(WPARAM key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }

} // namespace

// Finds the first single ampersand and compares the character after it with ch, ignoring case. A
// doubled "&&" is a literal ampersand and is skipped. For "Save && &Exit", index 5 starts "&&" and
// is skipped, so "&E" is the first match and 'e' is accepted. A trailing '&' or an empty caption
// gives false, and only the first marked character counts.
bool obIsAccelerator(wchar_t ch, const std::wstring &caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != L'&') continue;
        if (caption[i + 1] == L'&') {
            ++i;
            continue;
        }
        return UpperChar(caption[i + 1]) == UpperChar(ch);
    }
    return false;
}

// ---- TORBCustomButton --------------------------------------------------------------------

TORBCustomButton::TORBCustomButton(TComponent *owner) : TORBCustomControl(owner) {
    // The hand cursor matches the crHandPoint default registered for Cursor below.
    SetCursor(crHandPoint);
    SetFocusOnClick(true);
    SetDoubleBuffered(true);
    SetTabStop(true);
    // With click events off, the base control's own mouse handling raises no click; clicks come
    // through the part's OnClick instead.
    TControlStyle style = ControlStyle();
    style.Exclude(TControlStyleItem::csClickEvents);
    style.Exclude(TControlStyleItem::csDoubleClicks);
    SetControlStyle(style);
    SetDefaultSize(kButtonDefaultSize);
}

// Virtual factories are called here rather than in the constructor, because in C++ a constructor
// dispatches only to the base class's overrides. The style is made first and given the current
// DPI, and the base AfterConstruction runs once both objects exist.
void TORBCustomButton::AfterConstruction() {
    FStyle = CreateStyle();
    FStyle->SetTargetDPI(CurrentPPI());
    FSubClass = CreateSubClass();
    // The part's click goes to the virtual Click, so descendants' overrides (toggling, modal
    // result) run for mouse and keyboard clicks alike.
    FSubClass->SetOnClick([this](TObject *) { Click(); });
    TORBCustomControl::AfterConstruction();
}

void TORBCustomButton::BeforeDestruction() {
    // A running fade repaints through this control: it ends while the control is whole.
    if (FSubClass) obAnimationManager()->RemoveOwner(FSubClass.get());
    TORBCustomControl::BeforeDestruction();
}

void TORBCustomButton::SetShowCaption(bool value) {
    // Setting the same value again does nothing.
    if (FShowCaption == value) return;
    FShowCaption = value;
    CaptionChanged();
}

// Nothing happens before the sub-class exists. A hidden caption reaches the part as an empty
// string, and no layout runs while loading or destroying.
void TORBCustomButton::CaptionChanged() {
    if (!FSubClass) return;
    FSubClass->SetCaption(FShowCaption ? Caption() : std::wstring());
    // Whether there is a caption decides where an image stands.
    if (!IsLoading(this) && !IsDestroying(this)) Calculate();
}

void TORBCustomButton::EnabledChanged() {
    // Copies the control's enabled state into the Enabled flag of every part.
    ForEachPart([this](TORBCustomButtonSubClass *part) { part->SetFlag(TORBButtonFlag::Enabled, Enabled()); });
}

// The base has a single part, index 0; any other index gives null, which ForEachPart skips.
TORBCustomButtonSubClass *TORBCustomButton::Parts(int32_t index) const {
    return index == 0 ? FSubClass.get() : nullptr;
}

// The token is checked before each part, so a part whose handler frees the control stops the loop.
// PartCount is read again on every step.
void TORBCustomButton::ForEachPart(const std::function<void(TORBCustomButtonSubClass *part)> &proc) {
    auto alive = AliveToken();
    for (int32_t i = 0; !alive.expired() && i < PartCount(); ++i)
        if (TORBCustomButtonSubClass *part = Parts(i)) proc(part);
}

// Lays the main part out in r, in client coordinates.
void TORBCustomButton::Calculate(const RECT &r) {
    if (FSubClass) FSubClass->Calculate(r);
}

// Every change of bounds lays the parts out again in the new client rectangle.
void TORBCustomButton::BoundsChanged() { Calculate(ClientRect()); }

void TORBCustomButton::Calculate() { Calculate(ClientRect()); }

void TORBCustomButton::SetTargetDPI(int32_t value) {
    if (FStyle) FStyle->SetTargetDPI(value);
}

// The control stays opaque only when no part reports transparency; otherwise csOpaque is removed
// so the parent shows through. Without a sub-class the style is left as it is.
void TORBCustomButton::UpdateTransparency() {
    if (!FSubClass) return;
    bool transparent = false;
    ForEachPart(
        [&transparent](TORBCustomButtonSubClass *part) { transparent = transparent || part->HasTransparency(); });
    TControlStyle style = ControlStyle();
    if (transparent)
        style.Exclude(TControlStyleItem::csOpaque);
    else
        style.Include(TControlStyleItem::csOpaque);
    SetControlStyle(style);
}

void TORBCustomButton::Paint() {
    // Parts draw in index order, so a later part paints over an earlier one.
    ForEachPart([this](TORBCustomButtonSubClass *part) { part->Draw(Canvas()); });
}

void TORBCustomButton::FocusChanged() {
    // The Focused flag changes how the part draws, so the control is repainted even when there is
    // no part.
    if (FSubClass) FSubClass->SetFlag(TORBButtonFlag::Focused, Focused());
    Invalidate();
}

void TORBCustomButton::MouseEnter() {
    // The base handler runs first, then a repaint for the hover look, then the user's event.
    TORBCustomControl::MouseEnter();
    Invalidate();
    if (FOnMouseEnter) FOnMouseEnter(this);
}

void TORBCustomButton::MouseLeave() {
    auto alive = AliveToken();
    TORBCustomControl::MouseLeave();
    if (alive.expired()) return;
    // A point of (-1, -1) lies outside every part's client rectangle, so each part drops its hover
    // state.
    ForEachPart([](TORBCustomButtonSubClass *part) { part->MouseMove(TShiftState{}, POINT{-1, -1}); });
}

// The mouse goes to the platform's handlers first, then to every part while the control lives.
void TORBCustomButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseDown(button, shift, x, y);
    if (alive.expired()) return;
    ForEachPart([&](TORBCustomButtonSubClass *part) { part->MouseDown(button, shift, POINT{x, y}); });
}

void TORBCustomButton::MouseMove(TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseMove(shift, x, y);
    if (alive.expired()) return;
    ForEachPart([&](TORBCustomButtonSubClass *part) { part->MouseMove(shift, POINT{x, y}); });
}

void TORBCustomButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomControl::MouseUp(button, shift, x, y);
    if (alive.expired()) return;
    // A part's mouse up can click and free the control; ForEachPart then stops at once.
    ForEachPart([&](TORBCustomButtonSubClass *part) { part->MouseUp(button, shift, POINT{x, y}); });
}

void TORBCustomButton::KeyDown(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    TORBCustomControl::KeyDown(key, shift);
    // Only the main part receives keys; the drop-down part of TORBButton is reached through KeyUp.
    if (!alive.expired()) FSubClass->KeyDown(key, shift);
}

void TORBCustomButton::KeyUp(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    TORBCustomControl::KeyUp(key, shift);
    // The sub-class's click may free this control; nothing here touches it afterwards.
    if (!alive.expired()) FSubClass->KeyUp(key, shift);
}

bool TORBCustomButton::DialogChar(TMessage &message) {
    // WParam is the character typed with Alt. Returning false leaves the character to other
    // controls when it is no accelerator or the control cannot take focus.
    if (!obIsAccelerator(static_cast<wchar_t>(message.WParam), Caption()) || !CanFocus()) return false;
    auto alive = AliveToken();
    SetFocusOnClick();
    // True is still returned when the control was freed, so the character is not passed on.
    if (alive.expired()) return true;
    // The click may free this control: nothing of it is touched afterwards.
    FSubClass->Click();
    return true;
}

void TORBCustomButton::DoGetHint(POINT p, std::wstring &hint) {
    // A button whose caption is hidden and which has no hint of its own shows its caption as the
    // hint. It is set before the base handler, which then sees it.
    if (!FShowCaption && Hint().empty()) hint = Caption();
    TORBCustomControl::DoGetHint(p, hint);
}

void TORBCustomButton::ActionChange(TObject *sender, bool checkDefaults) {
    TORBCustomControl::ActionChange(sender, checkDefaults);
    // An action can change the caption, so the part receives it again.
    CaptionChanged();
}

void TORBCustomButton::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_TEXTCHANGED: {
        auto alive = AliveToken();
        // The base handler stores the new text first; the part takes it only while the control
        // lives.
        TORBCustomControl::WndProc(message);
        if (!alive.expired()) CaptionChanged();
        return;
    }
    case CM_ENABLEDCHANGED: {
        auto alive = AliveToken();
        TORBCustomControl::WndProc(message);
        if (!alive.expired()) EnabledChanged();
        return;
    }
    case CM_HINTSHOW:
        // A result of 1 stops the hint from showing while the main part is held pressed.
        if (FSubClass && FSubClass->Flag(TORBButtonFlag::Pressed)) {
            message.Result = 1;
            return;
        }
        break;
    default:
        break;
    }
    TORBCustomControl::WndProc(message);
}

// ---- TORBSimpleButton --------------------------------------------------------------------

TORBSimpleButton::TORBSimpleButton(TComponent *owner) : TORBCustomButton(owner) {
    // With ParentColor the parent's color is used; clWindow matches the registered default.
    SetColor(clWindow);
    SetParentColor(true);
}

TORBSimpleButton::~TORBSimpleButton() = default;

void TORBSimpleButton::AfterConstruction() {
    // The change link sends each change of the image list to ImageListChanged. The link and the
    // glyph exist before the base creates the style and part.
    FImagesChangeLink = std::make_unique<TChangeLink>();
    FImagesChangeLink->OnChange = [this](TObject *sender) { ImageListChanged(sender); };
    FGlyph = New<TORBGlyph>(this);
    TORBCustomButton::AfterConstruction();
}

void TORBSimpleButton::BeforeDestruction() {
    // Detaching the image list first keeps it from calling a link inside a button being destroyed.
    SetImages(nullptr);
    TORBCustomButton::BeforeDestruction();
}

TOwned<TORBStyleButton> TORBSimpleButton::CreateStyle() { return New<TORBStyleButton>(this); }

TOwned<TORBCustomButtonSubClass> TORBSimpleButton::CreateSubClass() {
    // The cast hands the part this button's IORBButtonOwner interface as its owner.
    return New<TORBButtonSubClass>(static_cast<IORBButtonOwner *>(this));
}

// An empty glyph is reported as null, so callers see no glyph at all.
TORBGlyph *TORBSimpleButton::GetGlyph() { return FGlyph && !FGlyph->IsEmpty() ? FGlyph.get() : nullptr; }

void TORBSimpleButton::SetGlyph(const TORBGlyph *value) {
    // value may be null; the frame index is copied only from a real glyph.
    FGlyph->Assign(value);
    // The texture's assignment leaves the frame index behind.
    if (value) FGlyph->SetFrameIndex(value->FrameIndex());
    FullRefresh();
}

void TORBSimpleButton::SetImageIndex(int32_t value) {
    if (FImageIndex == value) return;
    // The new index reaches the part in Calculate, which FullRefresh is expected to reach.
    FImageIndex = value;
    FullRefresh();
}

void TORBSimpleButton::SetImages(TCustomImageList *value) {
    // BeforeDestruction calls this with null to detach the list.
    obSetImageList(value, FImages, FImagesChangeLink.get(), this);
}

void TORBSimpleButton::ImageListChanged(TObject *) {
    if (!IsDestroying(this)) FullRefresh();
}

void TORBSimpleButton::Notification(TComponent *component, TOperation operation) {
    TORBCustomButton::Notification(component, operation);
    // The image list is being freed, so the pointer is dropped before it can dangle.
    if (operation == TOperation::opRemove && component == FImages) {
        FImages = nullptr;
        if (!IsDestroying(this)) FullRefresh();
    }
}

void TORBSimpleButton::SetDown(bool value) {
    if (FDown == value) return;
    FDown = value;
    // Down is kept here and mirrored into the part's Down flag, which sets how it draws.
    SubClass()->SetFlag(TORBButtonFlag::Down, value);
}

void TORBSimpleButton::SetDefault(bool value) {
    if (FDefault == value) return;
    FDefault = value;
    // A focused default button does not show the default look at first; CM_FOCUSCHANGED below
    // settles it for every button.
    SubClass()->SetFlag(TORBButtonFlag::DefaultLook, value && !Focused());
    // The form tells every button of the look the focus now asks for.
    if (TCustomForm *form = ParentForm())
        form->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(form->ActiveControl()));
}

void TORBSimpleButton::Calculate(const RECT &r) {
    // The image index reaches the part before the base lays it out, so the layout uses the current
    // image.
    ButtonSubClass()->SetImageIndex(FImageIndex);
    TORBCustomButton::Calculate(r);
}

// DoClick is the overridable step of a click; TORBButton replaces it to open its menu.
void TORBSimpleButton::DoClick() { TORBCustomButton::Click(); }

void TORBSimpleButton::Click() {
    // A disabled button ignores clicks, whatever their source.
    if (!Enabled()) return;
    auto alive = AliveToken();
    DoClick();
    // A nonzero modal result goes to the parent form only when this button survived its own click.
    if (alive.expired() || FModalResult == 0) return;
    if (TCustomForm *form = ParentForm()) form->SetModalResult(FModalResult);
}

void TORBSimpleButton::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_DIALOGKEY: {
        // The form sends Enter and Escape here as CM_DIALOGKEY; a result of 1 claims the key.
        const auto key = static_cast<uint16_t>(message.WParam);
        // Enter presses the focused button, as the system's buttons do, or else the default one.
        const bool asked = (key == VK_RETURN && (Focused() || SubClass()->Flag(TORBButtonFlag::DefaultLook))) ||
                           (key == VK_ESCAPE && FCancel);
        // Keys held with a modifier, and buttons that cannot take focus, leave the key to the
        // form.
        if (asked && !obModifierKeyHeld() && CanFocus()) {
            message.Result = 1;
            // The click may free this control: nothing of it is touched afterwards.
            SubClass()->Click();
            return;
        }
        break;
    }
    case CM_FOCUSCHANGED: {
        auto *focused = reinterpret_cast<TControl *>(message.LParam);
        // When focus lands on a simple button, only that button keeps the default look, and only
        // if it is the default. For any other control, the default button shows the look. With a
        // default button A and a second button B, focusing B clears A's look, and focusing an edit
        // box restores it.
        const bool look = dynamic_cast<TORBSimpleButton *>(focused) ? FDefault && focused == this : FDefault;
        SubClass()->SetFlag(TORBButtonFlag::DefaultLook, look);
        break;
    }
    default:
        break;
    }
    TORBCustomButton::WndProc(message);
}

// ---- TORBButton --------------------------------------------------------------------------

TORBButton::TORBButton(TComponent *owner) : TORBSimpleButton(owner) {}

void TORBButton::AfterConstruction() {
    // The second part draws only the arrow, as part 2, and its click goes to DropDownClick. It
    // exists before the base makes the main part.
    FDropDownSubClass = New<TORBButtonSubClass>(static_cast<IORBButtonOwner *>(this));
    FDropDownSubClass->SetPart(2);
    FDropDownSubClass->SetHasDropDownArrow(true);
    FDropDownSubClass->SetOnClick([this](TObject *) { DropDownClick(); });
    TORBSimpleButton::AfterConstruction();
}

void TORBButton::BeforeDestruction() {
    // The drop-down part's running animations are ended here, as the base does for the main part.
    if (FDropDownSubClass) obAnimationManager()->RemoveOwner(FDropDownSubClass.get());
    TORBSimpleButton::BeforeDestruction();
}

void TORBButton::SetKind(TORBButtonKind value) {
    if (FKind == value) return;
    FKind = value;
    FullRefresh();
}

// For a split button, a strip one texture frame wide on the right goes to the arrow part. With r
// 100 wide and a frame 20 wide, the main part gets 0..80 and the arrow 80..100. Otherwise the
// arrow part gets an empty rectangle, and sbkDropDown draws its arrow inside the main part.
void TORBButton::Calculate(const RECT &r) {
    RECT main = r;
    RECT dropDown{};
    if (FKind == TORBButtonKind::sbkDropDownButton) {
        dropDown = r;
        dropDown.left = r.right - Style()->Texture()->FrameWidth();
        main.right = dropDown.left;
    }
    if (FDropDownSubClass) FDropDownSubClass->Calculate(dropDown);
    TORBButtonSubClass *sub = ButtonSubClass();
    if (!sub) return;
    sub->SetHasDropDownArrow(FKind == TORBButtonKind::sbkDropDown);
    sub->SetPart(FKind == TORBButtonKind::sbkDropDownButton ? 1 : 0);
    TORBSimpleButton::Calculate(main);
}

void TORBButton::DropDownClick() {
    // A handler replaces the menu entirely.
    if (FOnDropDownClick)
        FOnDropDownClick(this);
    else
        DropDown();
}

void TORBButton::SetDropDownMenu(TPopupMenu *value) {
    if (FDropDownMenu == value) return;
    // An old menu keeps the notification: it may point at this button as its popup component.
    FDropDownMenu = value;
    // FreeNotification makes Notification clear the pointer when the menu is freed.
    if (FDropDownMenu) FDropDownMenu->FreeNotification(this);
}

void TORBButton::Notification(TComponent *component, TOperation operation) {
    TORBSimpleButton::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FDropDownMenu) FDropDownMenu = nullptr;
}

void TORBButton::DoClick() {
    // With no menu, or any other click route set (handler, action, modal result), the click is an
    // ordinary one.
    if (!FDropDownMenu || OnClick() || Action() || ModalResult() != 0) {
        TORBSimpleButton::DoClick();
        return;
    }
    // A split button with no other route runs the menu's default item when there is one; otherwise
    // the menu opens.
    if (FKind == TORBButtonKind::sbkDropDownButton)
        if (TMenuItem *item = obMenuItemFindDefault(FDropDownMenu->Items())) {
            item->Click();
            return;
        }
    DropDown();
}

void TORBButton::DropDown() {
    if (!FDropDownMenu) return;
    // The popup component tells the menu which button opened it.
    FDropDownMenu->SetPopupComponent(this);
    const POINT topLeft = ClientToScreen(POINT{0, 0});
    // The whole button's rectangle in screen coordinates; the fallback pops up at its left edge,
    // one pixel below the bottom.
    const RECT r{topLeft.x, topLeft.y, topLeft.x + Width(), topLeft.y + Height()};
    if (auto *popup = dynamic_cast<IORBPopup *>(FDropDownMenu))
        popup->PopupUnderControl(r);
    else
        FDropDownMenu->Popup(r.left, r.bottom + 1);
}

TORBCustomButtonSubClass *TORBButton::Parts(int32_t index) const {
    // Index 1 is the drop-down part, and index 0 stays the main part.
    return index == 1 ? FDropDownSubClass.get() : TORBSimpleButton::Parts(index);
}

void TORBButton::KeyUp(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    TORBSimpleButton::KeyUp(key, shift);
    // After the ordinary key up, a drop-down key on a split button clicks the arrow part.
    if (alive.expired() || FKind != TORBButtonKind::sbkDropDownButton || !obIsDropDownKey(key, shift)) return;
    // The arrow part is drawn pressed during its click and released only if the button survived.
    FDropDownSubClass->SetFlag(TORBButtonFlag::Pressed, true);
    FDropDownSubClass->Click();
    if (!alive.expired()) FDropDownSubClass->SetFlag(TORBButtonFlag::Pressed, false);
}

// ---- TORBCheckBoxSubControlOptions -------------------------------------------------------

TORBCheckBoxSubControlOptions::TORBCheckBoxSubControlOptions(TORBCustomCheckBox *owner)
    : TORBSubControlOptions(owner), FCheckBox(owner) {}

void TORBCheckBoxSubControlOptions::UpdateEnabled() {
    TControl *control = Control();
    if (!control) return;
    // The sub-control is enabled only when the box is enabled and either has no check mark or is
    // checked.
    control->SetEnabled(FCheckBox->Enabled() && (!FCheckBox->ShowCheckMark() || FCheckBox->Checked()));
}

void TORBCheckBoxSubControlOptions::AlignControlToCaption(RECT &r) {
    if (Position() != TORBBorder::mBottom || !FCheckBox->ShowCheckMark()) {
        AlignControl(r);
        return;
    }
    // Below a visible check mark, the sub-control is indented by the mark's width plus the
    // DPI-scaled gap. At 144 dpi with a 20-pixel mark, MulDiv(5, 144, 96) rounds 7.5 to 8, giving
    // 28. The shift is undone afterwards, so r leaves unindented.
    const int32_t shift =
        FCheckBox->Style()->Texture()->FrameWidth() + MulDiv(kCaptionIndent, FCheckBox->CurrentPPI(), 96);
    r.left += shift;
    AlignControl(r);
    r.left -= shift;
}

void TORBCheckBoxSubControlOptions::Changed() {
    TORBSubControlOptions::Changed();
    // New options can change whether the sub-control should be enabled.
    if (!IsDestroying(FCheckBox)) UpdateEnabled();
}

void TORBCheckBoxSubControlOptions::ControlMessageHandled(TMessage &message) {
    // Setting the same value again sends nothing, so this does not recurse.
    if (message.Msg == CM_ENABLEDCHANGED) UpdateEnabled();
}

// ---- TORBCheckBoxActionLink --------------------------------------------------------------

bool TORBCheckBoxActionLink::IsCheckedLinked() const {
    auto *box = dynamic_cast<TORBCustomCheckBox *>(Client());
    TCustomAction *action = CustomAction();
    // The check state is linked only while the box and the action both exist and already agree; a
    // box whose state differs from its action's is left alone.
    return TControlActionLink::IsCheckedLinked() && box && action && box->Checked() == action->Checked();
}

void TORBCheckBoxActionLink::SetChecked(bool value) {
    if (!IsCheckedLinked()) return;
    if (auto *box = dynamic_cast<TORBCustomCheckBox *>(Client())) box->SetChecked(value);
}

// ---- TORBCustomCheckBox ------------------------------------------------------------------

TORBCustomCheckBox::TORBCustomCheckBox(TComponent *owner) : TORBCustomButton(owner) { SetAutoSize(true); }

void TORBCustomCheckBox::AfterConstruction() {
    // The options exist before the base AfterConstruction, which can lay out and read them.
    FSubControl = CreateSubControlOptions();
    TORBCustomButton::AfterConstruction();
}

void TORBCustomCheckBox::BeforeDestruction() {
    TORBCustomButton::BeforeDestruction();
    // The sub-control is released only after the base has finished its own teardown.
    if (FSubControl) FSubControl->SetControl(nullptr);
}

TOwned<TORBCheckBoxSubControlOptions> TORBCustomCheckBox::CreateSubControlOptions() {
    return New<TORBCheckBoxSubControlOptions>(this);
}

TOwned<TORBStyleButton> TORBCustomCheckBox::CreateStyle() { return New<TORBStyleCheckBox>(this); }

TOwned<TORBCustomButtonSubClass> TORBCustomCheckBox::CreateSubClass() {
    return New<TORBCheckBoxSubClass>(static_cast<IORBButtonOwner *>(this));
}

void TORBCustomCheckBox::SetState(TCheckBoxState value) {
    // The state is set without raising a click; ChangeState adds the click for changes the user
    // makes.
    CheckBoxSubClass()->SetCheckState(value);
    if (FSubControl) FSubControl->UpdateEnabled();
}

void TORBCustomCheckBox::SetChecked(bool value) { SetState(obBooleanToCheckBoxState(value)); }

void TORBCustomCheckBox::ChangeState(TCheckBoxState value) {
    auto alive = AliveToken();
    SetState(value);
    // The base Click is called directly, so the state is not toggled a second time.
    if (!alive.expired()) TORBCustomButton::Click();
}

void TORBCustomCheckBox::ChangeChecked(bool value) { ChangeState(obBooleanToCheckBoxState(value)); }

void TORBCustomCheckBox::Click() {
    // Without a check mark a click does not change the state.
    if (ShowCheckMark()) Toggle();
    TORBCustomButton::Click();
}

void TORBCustomCheckBox::UpdateCursor() { SetCursor(ShowCheckMark() ? crHandPoint : crDefault); }

void TORBCustomCheckBox::SetShowCheckMark(bool value) {
    if (ShowCheckMark() == value) return;
    // The cursor follows the check mark unless someone chose another one.
    const bool automatic = Cursor() == (ShowCheckMark() ? crHandPoint : crDefault);
    CheckBoxSubClass()->SetShowCheckMark(value);
    if (automatic) UpdateCursor();
    if (FSubControl) FSubControl->UpdateEnabled();
    FullRefresh();
}

void TORBCustomCheckBox::SetShowLine(bool value) {
    if (ShowLine() == value) return;
    CheckBoxSubClass()->SetShowLine(value);
    FullRefresh();
}

void TORBCustomCheckBox::SetWordWrap(bool value) {
    if (WordWrap() == value) return;
    CheckBoxSubClass()->SetWordWrap(value);
    FullRefresh();
}

void TORBCustomCheckBox::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TORBCustomButton::SetBounds(left, top, width, height);
    // With a sub-control attached, every move or resize lays the caption out again.
    if (FSubControl && FSubControl->Control() && !IsDestroying(this)) Calculate();
}

void TORBCustomCheckBox::Calculate(const RECT &r) {
    // Without a sub-control the given rectangle is used as it is.
    if (!FSubControl || !FSubControl->Control()) {
        TORBCustomButton::Calculate(r);
        return;
    }
    // With a sub-control, r is ignored: the parent-coordinate bounds are fitted by
    // AlignControlToCaption, then shifted to client coordinates. Bounds of (10,20,110,60) begin as
    // (0,0,100,40) after the shift.
    RECT bounds = BoundsRect();
    FSubControl->AlignControlToCaption(bounds);
    OffsetRect(&bounds, -Left(), -Top());
    TORBCustomButton::Calculate(bounds);
}

bool TORBCustomCheckBox::CanAutoSize(int32_t &newWidth, int32_t &newHeight) {
    // Sizes are left untouched while loading or before the part and the options exist.
    if (IsLoading(this) || !SubClass() || !FSubControl) return true;
    int32_t w = newWidth, h = newHeight;
    // The sub-control's size is taken out first, then the part and the sub-control each compute
    // their share, and the sub-control adds its part back.
    FSubControl->SubtractSize(w, h);
    const TAlign align = Align();
    const bool keepWidth =
        (align != TAlign::alNone && align != TAlign::alLeft && align != TAlign::alRight) || WordWrap() || ShowLine();
    // A width of -1 asks for the caption's natural width. The width is kept when the box is
    // aligned other than none, left or right, wraps words, or shows a line. The height is always
    // recomputed.
    if (!keepWidth) w = -1;
    h = -1;
    CheckBoxSubClass()->CalculateAutoSize(w, h);
    FSubControl->CalculateAutoSize(w, h);
    newWidth = w;
    newHeight = h;
    return true;
}

void TORBCustomCheckBox::CaptionChanged() {
    TORBCustomButton::CaptionChanged();
    // With a sub-control, a new caption can move it, so everything is refreshed.
    if (SubClass() && FSubControl) FullRefresh();
}

void TORBCustomCheckBox::EnabledChanged() {
    TORBCustomButton::EnabledChanged();
    if (FSubControl) FSubControl->UpdateEnabled();
}

std::unique_ptr<TControlActionLink> TORBCustomCheckBox::CreateActionLink() {
    return std::make_unique<TORBCheckBoxActionLink>(this);
}

void TORBCustomCheckBox::ActionChange(TObject *sender, bool checkDefaults) {
    TORBCustomButton::ActionChange(sender, checkDefaults);
    auto *action = dynamic_cast<TCustomAction *>(sender);
    // The action's check state is copied, unless only defaults are being applied and the box is
    // already checked.
    if (action && (!checkDefaults || !Checked())) SetChecked(action->Checked());
}

void TORBCustomCheckBox::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_HITTEST:
        // CM_HITTEST carries a client point; the part's hit test alone answers it.
        message.Result = CheckBoxSubClass()->HitTest(POINT{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)});
        return;
    case WM_NCHITTEST: {
        // Clicks beside the box and its caption go to the window behind.
        const POINT p = ScreenToClient(POINT{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)});
        message.Result = CheckBoxSubClass()->HitTest(p) ? HTCLIENT : HTTRANSPARENT;
        return;
    }
    default:
        break;
    }
    TORBCustomButton::WndProc(message);
}

// ---- TORBCheckBox and TORBRadioBox ---------------------------------------------------------

void TORBCheckBox::Toggle() {
    // Without a grayed state the box flips; with one it goes unchecked, checked, grayed, then
    // unchecked again.
    if (!FAllowGrayed) {
        SetChecked(!Checked());
        return;
    }
    switch (State()) {
    case TCheckBoxState::cbUnchecked:
        SetState(TCheckBoxState::cbChecked);
        break;
    case TCheckBoxState::cbChecked:
        SetState(TCheckBoxState::cbGrayed);
        break;
    default:
        SetState(TCheckBoxState::cbUnchecked);
        break;
    }
}

TOwned<TORBStyleButton> TORBRadioBox::CreateStyle() { return New<TORBStyleRadioBox>(this); }

// Clicking a radio box only checks it; it never unchecks itself.
void TORBRadioBox::Toggle() { SetChecked(true); }

void TORBRadioBox::SetGroupIndex(int32_t value) {
    if (FGroupIndex == value) return;
    // The group left behind and the one joined each keep one Tab stop.
    std::vector<TORBRadioBox *> left = Group();
    FGroupIndex = value;
    std::erase(left, this);
    if (!left.empty()) left.front()->UpdateGroupTabStops();
    UpdateGroupTabStops();
}

std::vector<TORBRadioBox *> TORBRadioBox::Group() const {
    // The group holds the radio boxes on the same parent with the same index, this one included,
    // sorted by TabOrder. stable_sort keeps the parent's order for equal tab orders. Without a
    // parent the group is this box alone.
    std::vector<TORBRadioBox *> group;
    TWinControl *parent = Parent();
    if (!parent) {
        group.push_back(const_cast<TORBRadioBox *>(this));
        return group;
    }
    for (int32_t i = 0; i < parent->ControlCount(); ++i) {
        auto *box = dynamic_cast<TORBRadioBox *>(parent->Controls(i));
        if (box && box->FGroupIndex == FGroupIndex) group.push_back(box);
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const TORBRadioBox *a, const TORBRadioBox *b) { return a->TabOrder() < b->TabOrder(); });
    return group;
}

void TORBRadioBox::SetState(TCheckBoxState value) {
    // Checking a box clears its group-mates through their parts, not through SetState, so no
    // recursion or click follows.
    if (value == TCheckBoxState::cbChecked && State() != value)
        for (TORBRadioBox *other : Group()) {
            if (other == this) continue;
            other->CheckBoxSubClass()->SetCheckState(TCheckBoxState::cbUnchecked);
            if (other->SubControl()) other->SubControl()->UpdateEnabled();
        }
    TORBCustomCheckBox::SetState(value);
    UpdateGroupTabStops();
}

void TORBRadioBox::UpdateGroupTabStops() {
    // When B is checked in a group of A, B and C, only B is a Tab stop; with none checked, all
    // three are.
    const std::vector<TORBRadioBox *> group = Group();
    const bool anyChecked = std::any_of(group.begin(), group.end(), [](TORBRadioBox *box) { return box->Checked(); });
    for (TORBRadioBox *box : group) box->SetTabStop(!anyChecked || box->Checked());
}

TORBRadioBox *TORBRadioBox::Neighbour(bool forward) const {
    const std::vector<TORBRadioBox *> group = Group();
    const auto count = static_cast<int32_t>(group.size());
    const auto at = static_cast<int32_t>(std::find(group.begin(), group.end(), this) - group.begin());
    for (int32_t step = 1; step < count; ++step) {
        // Moves around the group and wraps at the ends: with 3 boxes, going back from index 0
        // gives (0 + 3 - 1) % 3 = 2. Boxes that cannot take focus are skipped, and null means none
        // can.
        TORBRadioBox *box = group[static_cast<size_t>((at + (forward ? step : count - step)) % count)];
        if (box->CanFocus()) return box;
    }
    return nullptr;
}

void TORBRadioBox::KeyDown(uint16_t &key, TShiftState shift) {
    // Only arrows without Alt or Ctrl move within the group; every other key goes to the base
    // handler.
    if (!IsArrowKey(key) || shift.Contains(TShiftStateItem::ssAlt) || shift.Contains(TShiftStateItem::ssCtrl)) {
        TORBCustomCheckBox::KeyDown(key, shift);
        return;
    }
    // Right and Down move forward, Left and Up move back. The key is consumed even when no box can
    // take focus.
    TORBRadioBox *next = Neighbour(key == VK_RIGHT || key == VK_DOWN);
    key = 0;
    if (!next) return;
    auto alive = next->AliveToken();
    next->SetFocus();
    // The click may free the box: nothing of it is touched afterwards.
    if (!alive.expired() && !next->Checked()) next->ChangeChecked(true);
}

void TORBRadioBox::WndProc(TMessage &message) {
    // The arrows stay inside the group: the form would move them on to any control.
    if (message.Msg == CM_WANTSPECIALKEY && IsArrowKey(message.WParam) && !obModifierKeyHeld()) {
        message.Result = 1;
        return;
    }
    TORBCustomCheckBox::WndProc(message);
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIButtons() {
    // Each class's published properties are listed with their defaults; the check box replaces the
    // button's Alignment and Cursor defaults.
    TRTTI::RegisterType<TORBCustomButton>({
        obRttiPublished<TAlignment>(L"Alignment", TAlignment::taCenter),
        obRttiPublished<TBasicAction *>(L"Action"),
        obRttiPublished<std::wstring>(L"Caption"),
        obRttiPublished<TCursor>(L"Cursor", crHandPoint),
        obRttiPublished<bool>(L"DoubleBuffered", true),
        obRttiPublished<bool>(L"FocusOnClick", true),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<bool>(L"ShowCaption", true),
        obRttiProperty<&TORBCustomButton::Style>(L"Style", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"TabStop", true),
        obRttiPublished<bool>(L"ParentBiDiMode", true),
        obRttiPublishedEvent(L"OnMouseEnter"),
        obRttiPublishedEvent(L"OnMouseLeave"),
    });
    TRTTI::RegisterType<TORBSimpleButton>({
        obRttiPublished<bool>(L"Cancel"),
        obRttiPublished<bool>(L"Default"),
        obRttiPublished<bool>(L"Down"),
        obRttiProperty<&TORBSimpleButton::Glyph>(L"Glyph", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"ImageIndex", -1),
        obRttiProperty<&TORBSimpleButton::Images, &TORBSimpleButton::SetImages>(L"Images",
                                                                                TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"ModalResult", 0),
        obRttiPublished<TColor>(L"Color", clWindow),
        obRttiPublished<bool>(L"ParentColor", true),
    });
    TRTTI::RegisterType<TORBButton>({
        obRttiPublished<TPopupMenu *>(L"DropDownMenu"),
        obRttiPublished<TORBButtonKind>(L"Kind", TORBButtonKind::sbkNormal),
        obRttiPublishedEvent(L"OnDropDownClick"),
    });
    // Style is the button's, described above.
    TRTTI::RegisterType<TORBCustomCheckBox>({
        obRttiPublished<TAlignment>(L"Alignment", TAlignment::taLeftJustify),
        obRttiPublished<bool>(L"AutoSize", true),
        obRttiPublished<TCursor>(L"Cursor"),
        obRttiPublished<bool>(L"ShowCheckMark", true),
        obRttiPublished<bool>(L"ShowLine", false),
        obRttiPublished<bool>(L"Transparent", false),
        obRttiPublished<bool>(L"WordWrap", false),
    });
    TRTTI::RegisterType<TORBCheckBox>({
        obRttiPublished<bool>(L"AllowGrayed", false),
        obRttiPublished<bool>(L"Checked"),
        obRttiProperty<&TORBCheckBox::SubControl>(L"SubControl", TMemberVisibility::mvPublished),
        obRttiPublished<TCheckBoxState>(L"State", TCheckBoxState::cbUnchecked),
    });
    TRTTI::RegisterType<TORBRadioBox>({
        obRttiPublished<bool>(L"Checked"),
        obRttiPublished<int32_t>(L"GroupIndex", 0),
        obRttiProperty<&TORBRadioBox::SubControl>(L"SubControl", TMemberVisibility::mvPublished),
    });
}

void FinalizeORBUIButtons() {
    // Types are unregistered in the reverse order of registration, descendants first.
    TRTTI::UnregisterType(ClassOf<TORBRadioBox>());
    TRTTI::UnregisterType(ClassOf<TORBCheckBox>());
    TRTTI::UnregisterType(ClassOf<TORBCustomCheckBox>());
    TRTTI::UnregisterType(ClassOf<TORBButton>());
    TRTTI::UnregisterType(ClassOf<TORBSimpleButton>());
    TRTTI::UnregisterType(ClassOf<TORBCustomButton>());
}
