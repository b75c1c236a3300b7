/*
 * Builds edit boxes that show a row of buttons on their right side, with the text handled by an
 * inner windowed control. Style objects link colour and texture resources and draw the frame. Each
 * collection item of TORBEditButtons owns a painter subclass that draws it and takes its mouse
 * events. TORBCustomInplaceContainer hosts the inner control, turns its mouse and key messages
 * into the container's own, and hands focus on to it. TORBCustomEdit lays out frame, buttons and
 * content on every bounds change, paints them in that order and lets Tab walk the keyboard through
 * the buttons, while a start-up pair registers its published properties.
 */
#include "ORB.UI.Controls.BaseEditors.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.MUI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.RTTI.h"

#include "Edits.h"
#include "Forms.h"
#include "Handles.h"
#include "HintWindow.h"
#include "ImageList.h"
#include "UpdateBracket.h"

namespace {

// Resource keys that the two styles' InitializeResources pass to their links; edit colours, button
// colours and the button texture each have one key.
const wchar_t *const kEditBorder = L"EditBox.Colors.Border";
const wchar_t *const kEditBorderFocused = L"EditBox.Colors.BorderFocused";
const wchar_t *const kEditContent = L"EditBox.Colors.Content";
const wchar_t *const kEditContentDisabled = L"EditBox.Colors.ContentDisabled";
const wchar_t *const kEditText = L"EditBox.Colors.Text";
const wchar_t *const kEditTextDisabled = L"EditBox.Colors.TextDisabled";
const wchar_t *const kEditButtonText = L"EditBox.Colors.ButtonText";
const wchar_t *const kEditButtonTextDisabled = L"EditBox.Colors.ButtonTextDisabled";
const wchar_t *const kEditButtonTextHover = L"EditBox.Colors.ButtonTextHover";
const wchar_t *const kEditButtonTextPressed = L"EditBox.Colors.ButtonTextPressed";
const wchar_t *const kEditButtonTexture = L"EditBox.Textures.Button";

// Size a new edit starts with; while AutoSize is on, SetBounds replaces the 21 by the height
// CalculateAutoHeight gives.
constexpr SIZE kEditDefaultSize{121, 21};
constexpr int32_t kFocusStripHeight = 2; // the Windows 11 look's focus line (96 dpi)
constexpr int32_t kContentIndent = 2;    // between the frame and the inner control (96 dpi)

// The key of button i's caption in a language section: "b[i]".
std::wstring ButtonCaptionKey(int32_t index) { return L"b[" + std::to_wstring(index) + L"]"; }

} // namespace

// ---- Styles ------------------------------------------------------------------------------

void TORBStyleEdit::InitializeResources() {
    ColorBorder()->InitializeLink(kEditBorder, true);
    ColorBorderFocused()->InitializeLink(kEditBorderFocused, true);
    ColorContent()->InitializeLink(kEditContent, false);
    ColorContentDisabled()->InitializeLink(kEditContentDisabled, false);
    ColorText()->InitializeLink(kEditText, false);
    ColorTextDisabled()->InitializeLink(kEditTextDisabled, false);
}

// Enabled picks the plain colour and disabled the one with the Disabled key; PrepareCanvas and
// DrawEditorBackground both come through here, so fill and text switch together when Enabled
// changes.
TColor TORBStyleEdit::GetContentColor(bool enabled) {
    return (enabled ? ColorContent() : ColorContentDisabled())->GetAsColor();
}

TColor TORBStyleEdit::GetTextColor(bool enabled) { return (enabled ? ColorText() : ColorTextDisabled())->GetAsColor(); }

// Before Windows 11 focus recolours the whole frame; from Windows 11 the frame keeps the plain
// border colour and focus shows only as a strip on the bottom edge, e.g. with r.bottom 21 at 96
// dpi the strip covers rows 19 and 20.
void TORBStyleEdit::DrawBorders(TCanvas *canvas, const RECT &r, bool focused) {
    if (!IsWin11OrLater) {
        obDrawFrameAlpha(canvas, r, (focused ? ColorBorderFocused() : ColorBorder())->GetValue());
        return;
    }
    obDrawFrameAlpha(canvas, r, ColorBorder()->GetValue());
    if (!focused) return;
    RECT strip = r;
    strip.top = strip.bottom - ScaleForDPI(kFocusStripHeight);
    obFillRectAlpha(canvas, strip, ColorBorderFocused()->GetValue());
    // What is drawn later (the content) keeps off the focus line.
    obExcludeClipRect(canvas->Handle(), strip);
}

void TORBStyleEditButton::InitializeResources() {
    ColorText()->InitializeLink(kEditButtonText, false);
    ColorTextHover()->InitializeLink(kEditButtonTextHover, false);
    ColorTextPressed()->InitializeLink(kEditButtonTextPressed, false);
    ColorTextDisabled()->InitializeLink(kEditButtonTextDisabled, false);
    Texture()->Initialize(TextureID());
}

// The key handed to Texture()->Initialize by InitializeResources.
const wchar_t *TORBStyleEditButton::TextureID() const { return kEditButtonTexture; }

// ---- Edit buttons ------------------------------------------------------------------------

TORBEditButtonSubClass::TORBEditButtonSubClass(IORBButtonOwner *owner, TORBEditButton *button)
    : TORBButtonSubClass(owner), FButton(button) {
    // The painter's click reaches the item's OnClick with the item, not the painter, as sender;
    // with no handler set the click does nothing.
    SetOnClick([this](TObject *) {
        if (FButton->OnClick()) FButton->OnClick()(FButton);
    });
}

void TORBEditButtonSubClass::StateChanged() {
    // A pressed button must not be covered by the hint that was about to show for it.
    if (State() == kButtonStatePressed) HintManager()->CancelHint();
}

TORBEditButton::TORBEditButton(TCollection *collection) : TORBCollectionItem(collection) {}

// The painter is made after the base construction, once Collection() is known; an item outside a
// TORBEditButtons gets a painter with no owner.
void TORBEditButton::AfterConstruction() {
    TORBCollectionItem::AfterConstruction();
    auto *buttons = dynamic_cast<TORBEditButtons *>(Collection());
    FSubClass = New<TORBEditButtonSubClass>(buttons ? buttons->Owner() : nullptr, this);
}

// A non-negative image index shows that image with no text, a negative one shows the caption, e.g.
// index -1 and caption "..." draws the dots, index 2 draws image 2 alone. The guard covers setters
// run before AfterConstruction made the painter.
void TORBEditButton::UpdateSubClassCaption() {
    if (!FSubClass) return;
    FSubClass->SetImageIndex(FImageIndex);
    FSubClass->SetCaption(FImageIndex < 0 ? FCaption : std::wstring());
}

// Caption, enabled and image index call Changed(false), visible and width Changed(true); either
// way TORBEditButtons::Update ignores the item and asks the owning control to recalculate.
void TORBEditButton::SetCaption(const std::wstring &value) {
    if (FCaption == value) return;
    FCaption = value;
    UpdateSubClassCaption();
    Changed(false);
}

// The painter is not told here: CalculateButtons sets its Enabled flag again on the recalculation
// Changed leads to.
void TORBEditButton::SetEnabled(bool value) {
    if (FEnabled == value) return;
    FEnabled = value;
    Changed(false);
}

void TORBEditButton::SetImageIndex(int32_t value) {
    if (FImageIndex == value) return;
    FImageIndex = value;
    UpdateSubClassCaption();
    Changed(false);
}

void TORBEditButton::SetVisible(bool value) {
    if (FVisible == value) return;
    FVisible = value;
    Changed(true);
}

void TORBEditButton::SetWidth(int32_t value) {
    if (FWidth == value) return;
    FWidth = value;
    Changed(true);
}

// Only another TORBEditButton is copied field by field, OnClick handler included; this item keeps
// its own painter, whose image and caption are then refreshed from the copied values. Any other
// source goes to the base Assign.
void TORBEditButton::Assign(const TPersistent *source) {
    const auto *other = dynamic_cast<const TORBEditButton *>(source);
    if (!other) {
        TORBCollectionItem::Assign(source);
        return;
    }
    FCaption = other->FCaption;
    FEnabled = other->FEnabled;
    FHint = other->FHint;
    FImageIndex = other->FImageIndex;
    FVisible = other->FVisible;
    FWidth = other->FWidth;
    FOnClick = other->FOnClick;
    UpdateSubClassCaption();
    Changed(true);
}

TORBEditButtons::TORBEditButtons(IORBButtonOwner *owner)
    : TCollection(&CreateCollectionItem<TORBEditButton>), FOwner(owner) {}

// Adding and captioning run in one update bracket, so the owner is asked to recalculate for the
// pair as a whole.
TORBEditButton *TORBEditButtons::Add(const std::wstring &caption) {
    return obWithUpdate(*this, [&] {
        auto *button = static_cast<TORBEditButton *>(TCollection::Add());
        button->SetCaption(caption);
        return button;
    });
}

// Drawn in collection order with the bounds the last CalculateButtons gave each painter.
void TORBEditButtons::Draw(TCanvas *canvas) {
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SubClass()->Draw(canvas);
}

// Searched from last to first, so where bounds overlap the later button wins. Hidden buttons get
// zero-width bounds, which PtInRect never matches.
bool TORBEditButtons::FindByPoint(POINT p, TORBEditButton *&button) {
    for (int32_t i = Count() - 1; i >= 0; --i) {
        if (PtInRect(&Items(i)->SubClass()->Bounds(), p)) {
            button = Items(i);
            return true;
        }
    }
    button = nullptr;
    return false;
}

// Every painter receives every mouse event with the same container point.
void TORBEditButtons::MouseDown(TMouseButton button, TShiftState shift, POINT p) {
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SubClass()->MouseDown(button, shift, p);
}

void TORBEditButtons::MouseMove(TShiftState shift, POINT p) {
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SubClass()->MouseMove(shift, p);
}

void TORBEditButtons::MouseUp(TMouseButton button, TShiftState shift, POINT p) {
    // A click may change the collection: go by index and re-check the count.
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SubClass()->MouseUp(button, shift, p);
}

// (-1,-1) lies left of and above the client area, so each painter sees the mouse outside its
// bounds.
void TORBEditButtons::MouseLeave() { MouseMove(TShiftState{}, POINT{-1, -1}); }

// The item is ignored: any change relays out all buttons through the owner's Recalculate, and only
// when the owner is a TORBCustomControl.
void TORBEditButtons::Update(TCollectionItem *) {
    if (auto *edit = dynamic_cast<TORBCustomControl *>(FOwner)) edit->Recalculate();
}

// ---- The in-place container ----------------------------------------------------------------

TORBCustomInplaceContainer::TORBCustomInplaceContainer(TComponent *owner) : TORBCustomControl(owner) {}

// The room for the inner control; TORBCustomEdit replaces this with a fixed indent.
void TORBCustomInplaceContainer::GetInnerControlBounds(RECT &r) {
    r = ClientRect();
    AdjustClientRect(r);
}

// The inner control first fills the room; with AutoSize it takes its own height centred in it.
// Example: room top 2 and height 17 with auto height 13 gives top 4; auto height 21 gives top 0,
// and the region then keeps rows 2 to 19 of the inner control, the part inside the room.
void TORBCustomInplaceContainer::UpdateInnerControlBounds() {
    if (!FInnerControl) return;
    RECT room{};
    GetInnerControlBounds(room);
    const int32_t width = room.right - room.left, height = room.bottom - room.top;
    RECT r = room;
    FInnerControl->SetBounds(r.left, r.top, width, height);
    if (FInnerControl->AutoSize()) {
        // The inner control takes its own height (its CanAutoSize) and is centred in the room.
        FInnerControl->AdjustSize();
        const int32_t autoHeight = FInnerControl->Height();
        if (autoHeight != height) {
            r.top = room.top + (height - autoHeight) / 2;
            r.bottom = r.top + autoHeight;
            FInnerControl->SetBounds(r.left, r.top, width, autoHeight);
        }
    }
    // A window region needs the window handle; before it exists only the bounds are set.
    if (!FInnerControl->HandleAllocated()) return;
    if (height < FInnerControl->Height()) {
        // Taller than the room: what stands outside the room is clipped away.
        TRegionHandle region(CreateRectRgn(0, room.top - r.top, width, room.bottom - r.top));
        // Only on success is the handle released from region; on failure region keeps it.
        if (SetWindowRgn(FInnerControl->Handle(), region.Get(), TRUE))
            static_cast<void>(region.Release()); // the window owns it now
    } else {
        // A null region drops earlier clipping, so a room that grows again shows the whole
        // control.
        SetWindowRgn(FInnerControl->Handle(), nullptr, TRUE);
    }
}

void TORBCustomInplaceContainer::UpdateInnerControlParams() {
    if (FInnerControl) FInnerControl->SetFont(Font());
}

void TORBCustomInplaceContainer::SetInnerControlFocus() {
    if (FInnerControl) FInnerControl->SetFocus();
}

// While loading no OnChange fires. The handler may destroy the container, and the alive token then
// stops Invalidate on the freed object.
void TORBCustomInplaceContainer::Changed() {
    if (!IsLoading(this)) {
        auto alive = AliveToken();
        DoChanged();
        if (alive.expired()) return;
    }
    Invalidate();
}

void TORBCustomInplaceContainer::DoChanged() {
    if (FOnChange) FOnChange(this);
}

// With an inner control the focus goes straight to it and the container never takes it.
void TORBCustomInplaceContainer::SetFocus() {
    if (FInnerControl) {
        SetInnerControlFocus();
        return;
    }
    TORBCustomControl::SetFocus();
}

// True when either the container or the inner control has the focus, so painting shows focus while
// the text is being edited.
bool TORBCustomInplaceContainer::Focused() const {
    return TORBCustomControl::Focused() || (FInnerControl && FInnerControl->Focused());
}

// Takes ownership; a null control leaves the present one in place. The inner control's mouse
// events are rerouted into the container and its window procedure is hooked so keys pass through
// OfferKey first. Bounds are set again after the font, since the new font may change the auto
// height.
void TORBCustomInplaceContainer::AttachInnerControl(TOwned<TWinControl> control) {
    if (!control) return;
    FInnerControl = std::move(control);
    TWinControl *inner = FInnerControl.get();
    inner->SetParent(this);
    // The container itself stays the tab stop and passes focus on in WndProc.
    inner->ExcludeFromTabOrder();
    inner->SetOnMouseDown([this](TObject *, TMouseButton button, TShiftState shift, int x, int y) {
        InnerMouseDown(button, shift, x, y);
    });
    inner->SetOnMouseMove([this](TObject *, TShiftState shift, int x, int y) { InnerMouseMove(shift, x, y); });
    inner->SetOnMouseUp(
        [this](TObject *, TMouseButton button, TShiftState shift, int x, int y) { InnerMouseUp(button, shift, x, y); });
    FInnerHook = std::make_unique<TWindowMethodHook>(
        inner, [this](TMessage &message, const TWndMethod &next) { InnerControlWndProc(message, next); });
    UpdateInnerControlBounds();
    UpdateInnerControlParams();
    UpdateInnerControlBounds();
}

// Handlers and hook go first, so nothing the control does while it is destroyed reaches the
// container through them.
void TORBCustomInplaceContainer::FreeInnerControl() {
    if (!FInnerControl) return;
    TWinControl *inner = FInnerControl.get();
    inner->SetOnMouseDown(nullptr);
    inner->SetOnMouseMove(nullptr);
    inner->SetOnMouseUp(nullptr);
    FInnerHook.reset();
    TOwned<TWinControl> freed = std::move(FInnerControl); // InnerControl is nil while it goes
}

// The inner control's mouse in the container's coordinates.
void TORBCustomInplaceContainer::InnerMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    // Example: inner control at Left 2, Top 3 and a click at (5,4) in it gives (7,7) to the
    // container's MouseDown.
    MouseDown(button, shift, x + FInnerControl->Left(), y + FInnerControl->Top());
}

void TORBCustomInplaceContainer::InnerMouseMove(TShiftState shift, int x, int y) {
    MouseMove(shift, x + FInnerControl->Left(), y + FInnerControl->Top());
}

void TORBCustomInplaceContainer::InnerMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    MouseUp(button, shift, x + FInnerControl->Left(), y + FInnerControl->Top());
}

// A key of the inner control offered to the container's own key handling first; true when the
// container took it (the inner control then never sees it).
bool TORBCustomInplaceContainer::OfferKey(TMessage &message) {
    // KeyPress, KeyDown and KeyUp may change the key; a key set to 0 or a destroyed container
    // swallows the message, otherwise the changed key is written back and goes on to the inner
    // control. Example: a KeyDown handler setting key to 0 keeps that WM_KEYDOWN from the inner
    // control.
    auto alive = AliveToken();
    if (message.Msg == WM_CHAR) {
        auto key = static_cast<wchar_t>(message.WParam);
        KeyPress(key);
        if (alive.expired() || key == 0) return true;
        message.WParam = key;
        return false;
    }
    auto key = static_cast<uint16_t>(message.WParam);
    const TShiftState shift = KeyDataToShiftState(message.LParam);
    if (message.Msg == WM_KEYDOWN || message.Msg == WM_SYSKEYDOWN)
        KeyDown(key, shift);
    else
        KeyUp(key, shift);
    if (alive.expired() || key == 0) return true;
    message.WParam = key;
    return false;
}

void TORBCustomInplaceContainer::InnerControlWndProc(TMessage &message, const TWndMethod &next) {
    switch (message.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
        if (OfferKey(message)) return;
        break;
    // The inner control is focused first, then the container is asked; a non-zero result means the
    // container showed a menu, zero lets the inner control's own handling run.
    case WM_CONTEXTMENU: {
        auto alive = AliveToken();
        if (!FInnerControl->Focused() && FInnerControl->CanFocus()) FInnerControl->SetFocus();
        if (alive.expired()) return;
        message.Result = Perform(WM_CONTEXTMENU, message.WParam, message.LParam);
        if (alive.expired() || message.Result != 0) return;
        break;
    }
    // The container decides first; a non-zero answer keeps the key from the inner control.
    case CM_WANTSPECIALKEY:
        message.Result = Perform(CM_WANTSPECIALKEY, message.WParam, message.LParam);
        if (message.Result != 0) return;
        break;
    default:
        break;
    }
    // Once the inner control has handled the message, its focus, enter and exit are reported as
    // the container's. The base DoEnter and DoExit are called directly because the container's own
    // overrides do nothing while an inner control exists.
    auto alive = AliveToken();
    next(message);
    if (alive.expired()) return;
    switch (message.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        FocusChanged();
        break;
    case CM_ENTER:
        TORBCustomControl::DoEnter();
        break;
    case CM_EXIT:
        TORBCustomControl::DoExit();
        break;
    default:
        break;
    }
}

// The inner control is checked again because the base handling may have freed it.
void TORBCustomInplaceContainer::WndProc(TMessage &message) {
    if (message.Msg == WM_SETFOCUS && FInnerControl && FInnerControl->CanFocus()) {
        // The container never keeps the focus itself: it goes on to the inner control.
        TORBCustomControl::WndProc(message);
        if (FInnerControl) SetInnerControlFocus();
        return;
    }
    TORBCustomControl::WndProc(message);
}

// With an inner control, enter and exit come from InnerControlWndProc instead, so they are not
// reported twice.
void TORBCustomInplaceContainer::DoEnter() {
    if (!FInnerControl) TORBCustomControl::DoEnter();
}

void TORBCustomInplaceContainer::DoExit() {
    if (!FInnerControl) TORBCustomControl::DoExit();
}

// ---- The edit with buttons ---------------------------------------------------------------

TORBCustomEdit::TORBCustomEdit(TComponent *owner, bool inplaceMode)
    : TORBCustomInplaceContainer(owner), FBorders(!inplaceMode), FInplaceMode(inplaceMode) {
    // Paint fills the whole client rect itself, so the control is marked opaque.
    TControlStyle style = ControlStyle();
    style.Include(TControlStyleItem::csOpaque);
    SetControlStyle(style);
    SetTabStop(true);
    SetDefaultSize(kEditDefaultSize);
}

TORBCustomEdit::~TORBCustomEdit() = default;

// Styles and buttons exist before the base AfterConstruction; SetBounds checks FStyle and
// BoundsChanged checks FButtons for calls made before that. AutoSize is off only in in-place mode,
// and the inner control comes last, once layout can run.
void TORBCustomEdit::AfterConstruction() {
    FStyle = New<TORBStyleEdit>(this);
    FStyle->SetTargetDPI(CurrentPPI());
    FStyleButton = CreateStyleButton();
    FStyleButton->SetTargetDPI(CurrentPPI());
    FButtons = New<TORBEditButtons>(static_cast<IORBButtonOwner *>(this));
    FButtonsImagesLink = New<TChangeLink>();
    FButtonsImagesLink->OnChange = [this](TObject *sender) { ImagesChanged(sender); };
    TORBCustomInplaceContainer::AfterConstruction();
    SetAutoSize(!FInplaceMode);
    if (!InnerControl() && CanCreateInnerControl()) AttachInnerControl(CreateInnerControl());
}

// The inner control goes first; clearing the image list then unregisters the change link, and
// IsDestroying keeps it from recalculating.
void TORBCustomEdit::BeforeDestruction() {
    DestroyInnerControl();
    SetButtonsImages(nullptr);
    TORBCustomInplaceContainer::BeforeDestruction();
}

// In-place mode has no borders. Example: TextBounds.left 40 at 96 dpi gives a left edge of 38, and
// GetInnerControlBounds' indent of 2 puts the edited text back at 40.
void TORBCustomEdit::InitializeInplace(const TORBInplaceInfo &params) {
    SetOnKeyDown(params.OnKeyDown);
    SetOnExit(params.OnApply);
    SetParent(params.Parent);
    RECT bounds = params.Bounds;
    // The edited text lines up with the text of the cell.
    bounds.left = params.TextBounds.left - ScaleValue(kContentIndent);
    SetBoundsRect(bounds);
}

void TORBCustomEdit::SetBorders(bool value) {
    if (FBorders == value) return;
    FBorders = value;
    Recalculate();
}

// Copies the given collection's items into the owned one; the edit never takes the passed object.
void TORBCustomEdit::SetButtons(const TORBEditButtons *value) { FButtons->Assign(value); }

// Change link and free notification are moved from the old list to the new, so redraws follow the
// list's changes and Notification clears the pointer when the list is freed.
void TORBCustomEdit::SetButtonsImages(TCustomImageList *value) {
    if (FButtonsImages == value) return;
    if (FButtonsImages) {
        FButtonsImages->UnRegisterChanges(FButtonsImagesLink.get());
        FButtonsImages->RemoveFreeNotification(this);
    }
    FButtonsImages = value;
    if (FButtonsImages) {
        FButtonsImages->RegisterChanges(FButtonsImagesLink.get());
        FButtonsImages->FreeNotification(this);
    }
    if (!IsDestroying(this)) Recalculate();
}

void TORBCustomEdit::ImagesChanged(TObject *) { Recalculate(); }

void TORBCustomEdit::Notification(TComponent *component, TOperation operation) {
    TORBCustomInplaceContainer::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FButtonsImages) SetButtonsImages(nullptr);
}

// While AutoSize is on, the height passed in is replaced, e.g. text height 15 gives 23 with
// borders and 19 without at 96 dpi. The FStyle check skips calls made before AfterConstruction.
void TORBCustomEdit::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (AutoSize() && !IsLoading(this) && FStyle) CalculateAutoHeight(height);
    TORBCustomInplaceContainer::SetBounds(left, top, width, height);
}

bool TORBCustomEdit::CanAutoSize(int32_t &, int32_t &newHeight) {
    CalculateAutoHeight(newHeight);
    return true;
}

void TORBCustomEdit::CalculateAutoHeight(int32_t &height) { height = GetTextHeight() + ScaleValue(FBorders ? 8 : 4); }

int32_t TORBCustomEdit::GetTextHeight() { return FontTextHeight(Font()); }

void TORBCustomEdit::PrepareCanvas(TCanvas *canvas) {
    canvas->SetFont(Font());
    canvas->Font()->SetColor(FStyle->GetTextColor(Enabled()));
    canvas->Brush()->SetColor(FStyle->GetContentColor(Enabled()));
}

TOwned<TORBStyleButton> TORBCustomEdit::CreateStyleButton() { return New<TORBStyleEditButton>(this); }

bool TORBCustomEdit::CanCreateInnerControl() { return true; } // no design time in this program

void TORBCustomEdit::DestroyInnerControl() {
    FreeInnerControl();
    if (HandleAllocated()) Invalidate();
}

// Example: client 121 x 23 at 96 dpi gives the room (2,2)-(119,21), 117 x 19.
void TORBCustomEdit::GetInnerControlBounds(RECT &r) {
    r = ClientRect();
    InflateRect(&r, -ScaleValue(kContentIndent), -ScaleValue(kContentIndent));
}

// Skipped while destroying and before AfterConstruction made the buttons.
void TORBCustomEdit::BoundsChanged() {
    if (IsDestroying(this) || !FButtons) return;
    Calculate(ClientRect());
    UpdateInnerControlBounds();
}

// Buttons sit one pixel inside the frame, content two. Example: client (0,0)-(121,23) with borders
// gives buttons (1,1)-(120,22); its right side trimmed by the buttons, that rect shrinks by one
// more for content.
void TORBCustomEdit::Calculate(RECT r) {
    if (FBorders) InflateRect(&r, -1, -1);
    CalculateButtons(r);
    if (FBorders) InflateRect(&r, -1, -1);
    CalculateContent(r);
}

void TORBCustomEdit::Calculate() {
    UpdateInnerControlParams();
    BoundsChanged();
}

// Buttons are placed from last to first leftwards, each with a one-step gap. Example at 96 dpi
// with r (1,1,120,22): rest right is 119; two visible buttons 17 wide take 102-119 and 84-101,
// rest.right ends at 83 and r.right at 84. With no visible button r.right stays 120.
void TORBCustomEdit::CalculateButtons(RECT &r) {
    const int32_t step = ScaleValue(1);
    RECT rest = r;
    InflateRect(&rest, -step, -step);
    for (int32_t i = FButtons->Count() - 1; i >= 0; --i) {
        TORBEditButton *button = FButtons->Items(i);
        TORBEditButtonSubClass *painter = button->SubClass();
        // Set on every calculation, so a disabled edit disables every button and an item's
        // SetEnabled shows after its recalculation.
        painter->SetFlag(TORBButtonFlag::Enabled, button->Enabled() && Enabled());
        if (!button->Visible()) {
            // A hidden button takes no room at all, not even the gap.
            painter->Calculate(RECT{rest.right, rest.top, rest.right, rest.bottom});
            continue;
        }
        const RECT bounds{rest.right - ScaleValue(button->Width()), rest.top, rest.right, rest.bottom};
        painter->Calculate(bounds);
        rest.right = bounds.left - step;
    }
    r.right = rest.right + step;
}

void TORBCustomEdit::DrawEditorBackground(TCanvas *canvas, const RECT &r) {
    obFillRect(canvas, r, FStyle->GetContentColor(Enabled()));
    if (FBorders) FStyle->DrawBorders(canvas, r, Focused());
}

// Buttons come last so they lie on top of the content; on Windows 11 the focus strip is already
// cut from the clip, so neither covers it.
void TORBCustomEdit::Paint() {
    DrawEditorBackground(Canvas(), ClientRect());
    DrawEditorContent(Canvas());
    FButtons->Draw(Canvas());
}

// The hand shows only over an enabled button of an enabled edit; elsewhere the control's own
// cursor is used.
TCursor TORBCustomEdit::GetCursor(POINT p) {
    TORBEditButton *button = nullptr;
    if (Enabled() && FButtons->FindByPoint(p, button) && button->Enabled()) return crHandPoint;
    return Cursor();
}

// A button with a non-empty hint wins; any other point takes the container's hint.
void TORBCustomEdit::DoGetHint(POINT p, std::wstring &hint) {
    TORBEditButton *button = nullptr;
    if (FButtons->FindByPoint(p, button) && !button->Hint().empty()) {
        hint = button->Hint();
        return;
    }
    TORBCustomInplaceContainer::DoGetHint(p, hint);
}

// Example: focus comes in with Shift+Tab, three buttons and the last hidden: NextKeyboardButton(3,
// false) checks 2, then 1, so button 1 gets the keyboard.
void TORBCustomEdit::FocusChanged() {
    TORBCustomInplaceContainer::FocusChanged();
    // The button keeps the keyboard while a dialog it opened has the focus; coming back by Tab
    // starts at the text, by Shift+Tab at the last button.
    if (InnerHasFocus() && GetKeyState(VK_TAB) < 0)
        FKeyboardButton = GetKeyState(VK_SHIFT) < 0 ? NextKeyboardButton(FButtons->Count(), false) : -1;
    UpdateKeyboardLook();
    Invalidate();
}

bool TORBCustomEdit::InnerHasFocus() const {
    TWinControl *inner = InnerControl();
    return inner ? inner->Focused() : Focused();
}

// In-place edits never give the keyboard to a button; otherwise a button must be in range, visible
// and enabled.
bool TORBCustomEdit::CanTakeKeyboard(int32_t index) const {
    if (FInplaceMode || !Enabled() || index < 0 || index >= FButtons->Count()) return false;
    const TORBEditButton *button = FButtons->Items(index);
    return button->Visible() && button->Enabled();
}

// The search starts one step past index and returns -1 when no button can take the keyboard; from
// -1 forward it starts at 0.
int32_t TORBCustomEdit::NextKeyboardButton(int32_t index, bool forward) const {
    for (int32_t i = forward ? index + 1 : index - 1; i >= 0 && i < FButtons->Count(); i += forward ? 1 : -1)
        if (CanTakeKeyboard(i)) return i;
    return -1;
}

void TORBCustomEdit::SetKeyboardButton(int32_t index) {
    FKeyboardButton = index;
    UpdateKeyboardLook();
}

void TORBCustomEdit::UpdateKeyboardLook() {
    const bool focused = InnerHasFocus();
    // A button that has since been hidden or disabled loses the keyboard, which returns to the
    // text.
    if (FKeyboardButton >= 0 && !CanTakeKeyboard(FKeyboardButton)) FKeyboardButton = -1;
    for (int32_t i = 0; i < FButtons->Count(); ++i)
        FButtons->Items(i)->SubClass()->SetFlag(TORBButtonFlag::Focused, focused && i == FKeyboardButton);
    // A caret blinking in the text would tell that the keys still go there. The window's caret
    // goes with the focus, and a new one is shown.
    const bool hide = focused && FKeyboardButton >= 0;
    if (!focused) FCaretHidden = false;
    TWinControl *inner = InnerControl();
    // FCaretHidden tracks the one HideCaret so ShowCaret is called only to undo it.
    if (hide == FCaretHidden || !inner) return;
    FCaretHidden = hide;
    if (hide)
        HideCaret(inner->Handle());
    else
        ShowCaret(inner->Handle());
}

// Returns true when the key was used here. Example with buttons 0 and 1: Tab from the text selects
// 0 and keeps the focus; Tab from 1 finds none, returns false and the form moves on; Shift+Tab
// from 0 goes back to the text and returns true. Any other key on a button returns the keyboard to
// the text and passes on.
bool TORBCustomEdit::ButtonKey(uint16_t key) {
    const bool ctrlOrAlt = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
    // A modifier alone, e.g. Shift pressed before Tab, keeps the button selection.
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
    if (key == VK_TAB && !ctrlOrAlt) {
        const bool forward = GetKeyState(VK_SHIFT) >= 0;
        // Back from the text, or on from the last button, the form moves the focus on.
        if (!forward && FKeyboardButton < 0) return false;
        const int32_t next = NextKeyboardButton(FKeyboardButton, forward);
        SetKeyboardButton(next);
        return forward ? next >= 0 : true;
    }
    if (FKeyboardButton < 0) return false;
    if ((key == VK_SPACE || key == VK_RETURN) && !ctrlOrAlt && GetKeyState(VK_SHIFT) >= 0) {
        // The click may free the edit: nothing of it is touched afterwards.
        FButtons->Items(FKeyboardButton)->SubClass()->Click();
        return true;
    }
    SetKeyboardButton(-1);
    return false;
}

void TORBCustomEdit::SetTargetDPI(int32_t value) {
    if (FStyle) FStyle->SetTargetDPI(value);
    if (FStyleButton) FStyleButton->SetTargetDPI(value);
}

void TORBCustomEdit::CreateHandle() {
    TORBCustomInplaceContainer::CreateHandle();
    UpdateInnerControlParams();
    BoundsChanged();
}

// A result of 1 tells the sender of CM_CHILDKEY that the key was used by a button.
void TORBCustomEdit::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_CHILDKEY:
        if (ButtonKey(static_cast<uint16_t>(message.WParam))) {
            message.Result = 1;
            return;
        }
        break;
    case CM_WANTSPECIALKEY:
        // A cell editor keeps Enter, Esc, Tab and the arrows for itself and its list.
        if (FInplaceMode) {
            message.Result = 1;
            return;
        }
        break;
    // A change of Enabled reaches the inner control's parameters, the buttons' Enabled flags
    // through the layout and the painting.
    case CM_ENABLEDCHANGED: {
        auto alive = AliveToken();
        TORBCustomInplaceContainer::WndProc(message);
        if (alive.expired()) return;
        UpdateInnerControlParams();
        BoundsChanged();
        Invalidate();
        return;
    }
    default:
        break;
    }
    TORBCustomInplaceContainer::WndProc(message);
}

// A mouse press returns the keyboard to the text before the press is handled.
void TORBCustomEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    SetKeyboardButton(-1);
    auto alive = AliveToken();
    TORBCustomInplaceContainer::MouseDown(button, shift, x, y);
    if (!alive.expired()) FButtons->MouseDown(button, shift, POINT{x, y});
}

void TORBCustomEdit::MouseMove(TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomInplaceContainer::MouseMove(shift, x, y);
    if (!alive.expired()) FButtons->MouseMove(shift, POINT{x, y});
}

void TORBCustomEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    TORBCustomInplaceContainer::MouseUp(button, shift, x, y);
    if (!alive.expired()) FButtons->MouseUp(button, shift, POINT{x, y});
}

void TORBCustomEdit::MouseLeave() {
    TORBCustomInplaceContainer::MouseLeave();
    FButtons->MouseLeave();
}

// Button i takes its caption from key "b[i]" in the section, and a missing key gives an empty
// caption; without the section the captions are left alone. All captions change in one update
// bracket.
void TORBCustomEdit::Localize(const std::wstring &section) {
    TORBCustomInplaceContainer::Localize(section);
    if (!LangFile()->ExistsSection(section)) return;
    obWithUpdate(*FButtons, [&] {
        for (int32_t i = 0; i < FButtons->Count(); ++i)
            FButtons->Items(i)->SetCaption(LangGet(section, ButtonCaptionKey(i), std::wstring()));
    });
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsBaseEditors() {
    // Publishes AutoSize with default true, FocusOnClick with default false, and the two style
    // objects for TORBCustomEdit.
    TRTTI::RegisterType<TORBCustomEdit>({
        obRttiPublished<bool>(L"AutoSize", true),
        obRttiPublished<bool>(L"FocusOnClick", false),
        obRttiProperty<&TORBCustomEdit::Style>(L"Style", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBCustomEdit::StyleButton>(L"StyleButton", TMemberVisibility::mvPublished),
    });
}

// Takes back the registration made by InitializeORBUIControlsBaseEditors.
void FinalizeORBUIControlsBaseEditors() { TRTTI::UnregisterType(ClassOf<TORBCustomEdit>()); }
