/*
 * Drop-down controls that open a popup window below themselves: an edit whose right-edge button or
 * text area opens the popup, a push button that is wholly the opener, and a variant that moves a
 * chosen control into the popup. SetDroppedDown(true) fires OnDropDown, applies the reopen delay,
 * creates the popup through the virtual CreateDropDownWindow and places it under the control. A
 * popup that closes itself reports through DropDownClosed, which stamps the close time and queues
 * CloseDropDown on the main thread. CloseDropDown is the one place that frees the popup, and
 * BoundsChanged after each opening and closing redraws the button, whose Down flag comes from
 * DroppedDown. Unit start-up registers the published properties and the search adapter.
 */
#include "ORB.UI.Controls.DropDown.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Threading.h"
#include "ORB.UI.Buttons.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "ImageList.h"
#include "Format.h"

namespace {

// Formatted with the rejected control's Name in place of %s.
const wchar_t kInvalidChild[] = L"The %s cannot be used as child";

constexpr DWORD kReopenDelay = 200;       // ms after a close in which no opening happens
constexpr int32_t kDropDownFrameBase = 5; // the arrow's frames follow the edit button's own
const SIZE kDropDownEditDefaultSize{320, 240};
const SIZE kDropDownDefaultSize{25, 25};
const POINT kNowhere{-1, -1}; // outside every button: clears hot states

// Maps the edit's text alignment to the popup's placement under the control; taLeftJustify and any
// other value fall to paLeft.
int32_t PopupAlignment(TAlignment alignment) {
    switch (alignment) {
    case TAlignment::taRightJustify:
        return paRight;
    case TAlignment::taCenter:
        return paCenter;
    default:
        return paLeft;
    }
}

bool IsDesigning(const TComponent *) { return false; } // no form designer in this program

} // namespace

// ---------------------------------------------------------------------------------------
// Button painters

void TORBCustomDropDownEditButtonSubClass::DrawBackground(TCanvas *canvas, const RECT &r) {
    // The edit's arrow frames lie kDropDownFrameBase past the button's own state frames in the
    // same texture, so a state of 2 draws frame 7.
    Style()->Texture()->Draw(canvas, r, State() + kDropDownFrameBase);
}

TORBDropDownButtonSubClass::TORBDropDownButtonSubClass(IORBButtonOwner *owner)
    : TORBCustomDropDownEditButtonSubClass(owner) {
    // Set here so every whole-control button of a TORBCustomDropDown shows the arrow from its
    // creation.
    SetHasDropDownArrow(true);
}

void TORBDropDownButtonSubClass::DrawBackground(TCanvas *canvas, const RECT &r) {
    // Skips the edit button's frame offset: this button fills the whole control, so it draws the
    // plain button frames of its style.
    TORBButtonSubClass::DrawBackground(canvas, r);
}

// ---------------------------------------------------------------------------------------
// TORBCustomDropDownEdit

TORBCustomDropDownEdit::TORBCustomDropDownEdit(TComponent *owner, bool inplaceMode)
    : TORBCustomTextEdit(owner, inplaceMode) {
    SetDefaultSize(kDropDownEditDefaultSize);
    SetDoubleBuffered(true);
    SetFocusOnClick(true);
}

void TORBCustomDropDownEdit::AfterConstruction() {
    // CalculateButtons, DrawEditorContent and the mouse handlers use FDropDownButton without a
    // null check, so it is created before the inherited AfterConstruction; it is created here
    // rather than in the constructor so that a descendant's override of the virtual
    // CreateDropDownButton is the one that runs.
    FDropDownButton = CreateDropDownButton();
    // SetDroppedDown(true) returns at once while a popup is open, so this click never toggles the
    // popup closed.
    FDropDownButton->SetOnClick([this](TObject *) { SetDroppedDown(true); });
    TORBCustomTextEdit::AfterConstruction();
}

void TORBCustomDropDownEdit::BeforeDestruction() {
    // Closing first lets an override such as TORBDropDown's take its control back out of the popup
    // before the popup is freed.
    CloseDropDown();
    // A close queued by DropDownClosed captures this; removing it keeps the lambda from running on
    // a freed control.
    TORBMainThread::RemoveCallbacks(this);
    FDropDownButton.reset();
    TORBCustomTextEdit::BeforeDestruction();
}

TOwned<TORBCustomDropDownEditButtonSubClass> TORBCustomDropDownEdit::CreateDropDownButton() {
    return New<TORBCustomDropDownEditButtonSubClass>(static_cast<IORBButtonOwner *>(this));
}

// Both FLastCloseTime and the reopen check read this, so they compare ticks of the same clock.
uint32_t TORBCustomDropDownEdit::TickCount() { return TORBThread::Timestamp(); }

void TORBCustomDropDownEdit::SetShowDropDownButton(bool value) {
    if (FShowDropDownButton == value) return;
    FShowDropDownButton = value;
    // The button appears or vanishes, and the text area narrows or widens, only with a new layout.
    Recalculate();
}

bool TORBCustomDropDownEdit::IsDropDownArea(int32_t x, int32_t y) {
    // The whole text area opens the popup too, not only the button.
    const RECT r = TextRect();
    return PtInRect(&r, POINT{x, y}) != FALSE;
}

void TORBCustomDropDownEdit::SetDroppedDown(bool value) {
    if (!value) {
        CloseDropDown();
        return;
    }
    // Already open, or disabled: nothing happens, so repeated clicks never stack popups.
    if (FDropDownWindow || !Enabled()) return;
    // OnDropDown and showing the popup may free this control; the token then expires and every
    // later step is skipped.
    auto alive = AliveToken();
    DoDropDown();
    // The handler may also disable the control, which cancels the opening.
    if (alive.expired() || !Enabled()) return;
    // The click that closed the popup (on this very button) must not open it again.
    if (FLastCloseTime != 0 && !TORBThread::IsTimeout(FLastCloseTime, kReopenDelay, TickCount())) return;
    FDropDownWindow = CreateDropDownWindow();
    // A descendant returns null when it has nothing to show; the control then stays closed and
    // DroppedDown stays false.
    if (!FDropDownWindow) return;
    // Only a close that the popup makes itself reaches DropDownClosed; CloseDropDown clears this
    // handler before its own close.
    FDropDownWindow->SetOnClosePopup([this](TObject *) { DropDownClosed(); });
    ShowDropDownWindow();
    if (alive.expired()) return;
    // A new layout draws the button pressed, since its Down flag reads DroppedDown.
    BoundsChanged();
}

void TORBCustomDropDownEdit::DropDownClosed() {
    // Stamped at once rather than in the queued close, so a click on the button that arrives
    // before the queue runs already meets the reopen delay.
    FLastCloseTime = TickCount();
    // The popup is inside its own event: it is freed once that has returned.
    TORBMainThread::RunAsyncProc([this] { CloseDropDown(); }, this);
}

void TORBCustomDropDownEdit::CloseDropDown() {
    if (!FDropDownWindow) return;
    // The field is cleared before the window is touched, so a CloseDropDown re-entered from
    // ClosePopup or from a queued call finds nothing and returns, and DroppedDown already reads
    // false.
    TORBPopupWindow *window = FDropDownWindow;
    FDropDownWindow = nullptr;
    // Hidden first, so that the window that was active leaves its pseudo menu loop; this close
    // is ours, not the popup's, so its handler is not heard.
    window->SetOnClosePopup(nullptr);
    window->ClosePopup();
    FreeObject(window);
    // The new layout draws the button released.
    BoundsChanged();
}

TORBPopupWindow *TORBCustomDropDownEdit::CreateDropDownWindow() { return NewComponent<TORBPopupWindow>(this); }

void TORBCustomDropDownEdit::ShowDropDownWindow() {
    // The whole client rect in screen coordinates is the anchor; PopupUnderControl places the
    // popup below it according to the alignment.
    const RECT client = ClientRect();
    const POINT topLeft = ClientToScreen(POINT{client.left, client.top});
    const POINT bottomRight = ClientToScreen(POINT{client.right, client.bottom});
    FDropDownWindow->PopupUnderControl(RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y},
                                       PopupAlignment(FDropDownAlignment));
}

void TORBCustomDropDownEdit::DoDropDown() {
    if (FOnDropDown) FOnDropDown(this);
}

bool TORBCustomDropDownEdit::Focused() const {
    if (TORBCustomTextEdit::Focused()) return true;
    // The popup counts only once its window handle exists; focus on the popup or on any window
    // inside it keeps the edit reported as focused.
    if (!FDropDownWindow || !FDropDownWindow->HandleAllocated()) return false;
    HWND focus = GetFocus();
    return focus && (focus == FDropDownWindow->Handle() || IsChild(FDropDownWindow->Handle(), focus));
}

void TORBCustomDropDownEdit::CalculateButtons(RECT &r) {
    TORBCustomTextEdit::CalculateButtons(r);
    RECT r2 = r;
    // One pixel, scaled to the DPI, keeps the button inside the border.
    const int32_t step = ScaleValue(1);
    InflateRect(&r2, -step, -step);
    FDropDownButton->SetFlag(TORBButtonFlag::Enabled, Enabled() && FShowDropDownButton);
    FDropDownButton->SetFlag(TORBButtonFlag::Down, DroppedDown());
    if (!FShowDropDownButton) {
        // A hidden button gets an empty rect, so no point hits it, and r keeps its full width.
        FDropDownButton->Calculate(RECT{0, 0, 0, 0});
        return;
    }
    // The button is a square as tall as the inset area, at its right: for r {0,0,120,24} and a
    // step of 1, r2 is {1,1,119,23} and the button {97,1,119,23}; r.right becomes 97 and the rest
    // is left to the text.
    const RECT button{r2.right - (r2.bottom - r2.top), r2.top, r2.right, r2.bottom};
    FDropDownButton->Calculate(button);
    r.right = button.left;
}

void TORBCustomDropDownEdit::DrawEditorBackground(TCanvas *canvas, const RECT &r) {
    obFillRect(canvas, r, Style()->GetContentColor(Enabled()));
    if (Borders()) Style()->DrawBorders(canvas, r, Focused());
}

void TORBCustomDropDownEdit::DrawEditorContent(TCanvas *canvas) {
    // The canvas takes the control's font and text color before the button draws its caption.
    canvas->Font()->Assign(Font());
    canvas->Font()->SetColor(Style()->GetTextColor(Enabled()));
    FDropDownButton->Draw(canvas);
}

TCursor TORBCustomDropDownEdit::GetCursor(POINT p) {
    const RECT &button = FDropDownButton->Bounds();
    // The hand cursor appears over the button only; elsewhere the edit's own cursor applies.
    if (PtInRect(&button, p)) return crHandPoint;
    return TORBCustomTextEdit::GetCursor(p);
}

void TORBCustomDropDownEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    // The button sees the press first; its handlers may free the control, hence the token.
    FDropDownButton->MouseDown(button, shift, POINT{x, y});
    if (alive.expired()) return;
    if (button == TMouseButton::mbLeft && IsDropDownArea(x, y)) {
        SetDroppedDown(true);
        // Once the popup is open the click is spent; when the opening was refused, for instance
        // inside the reopen delay, the edit handles the click as usual.
        if (alive.expired() || DroppedDown()) return;
    }
    TORBCustomTextEdit::MouseDown(button, shift, x, y);
}

void TORBCustomDropDownEdit::MouseMove(TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    FDropDownButton->MouseMove(shift, POINT{x, y});
    if (!alive.expired()) TORBCustomTextEdit::MouseMove(shift, x, y);
}

void TORBCustomDropDownEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    auto alive = AliveToken();
    FDropDownButton->MouseUp(button, shift, POINT{x, y});
    if (!alive.expired()) TORBCustomTextEdit::MouseUp(button, shift, x, y);
}

void TORBCustomDropDownEdit::MouseLeave() {
    FDropDownButton->MouseMove(TShiftState{}, kNowhere);
    TORBCustomTextEdit::MouseLeave();
}

void TORBCustomDropDownEdit::WndProc(TMessage &message) {
    // A control that becomes disabled drops its open popup; SetDroppedDown also refuses to open
    // while the control is disabled.
    if (message.Msg == CM_ENABLEDCHANGED) CloseDropDown();
    TORBCustomTextEdit::WndProc(message);
}

// ---------------------------------------------------------------------------------------
// TORBCustomDropDown

TORBCustomDropDown::TORBCustomDropDown(TComponent *owner) : TORBCustomDropDownEdit(owner) {
    SetDefaultSize(kDropDownDefaultSize);
    SetCursor(crHandPoint);
}

void TORBCustomDropDown::AfterConstruction() {
    FGlyph = New<TORBGlyph>(this);
    TORBCustomDropDownEdit::AfterConstruction();
    // Runs after the inherited AfterConstruction, so this value is the one that stays.
    SetAutoSize(false);
}

TOwned<TORBCustomDropDownEditButtonSubClass> TORBCustomDropDown::CreateDropDownButton() {
    // Replaces the edit's arrow button with the whole-control button; the base AfterConstruction
    // calls this virtual after construction, so this override is used.
    return New<TORBDropDownButtonSubClass>(static_cast<IORBButtonOwner *>(this));
}

TOwned<TORBStyleButton> TORBCustomDropDown::CreateStyleButton() { return New<TORBStyleButton>(this); }

// An empty glyph counts as none for IORBGlyph callers.
TORBGlyph *TORBCustomDropDown::GetGlyph() { return FGlyph && !FGlyph->IsEmpty() ? FGlyph.get() : nullptr; }

void TORBCustomDropDown::SetGlyph(const TORBGlyph *value) {
    FGlyph->Assign(value);
    if (value) FGlyph->SetFrameIndex(value->FrameIndex());
    Recalculate();
}

void TORBCustomDropDown::SetCaption(const std::wstring &value) {
    // Before AfterConstruction there is no button: the call is dropped, as in SetImageIndex, and
    // Caption and ImageIndex read empty and -1.
    if (!FDropDownButton) return;
    FDropDownButton->SetCaption(value);
    Recalculate();
}

int32_t TORBCustomDropDown::ImageIndex() const { return FDropDownButton ? FDropDownButton->ImageIndex() : -1; }

void TORBCustomDropDown::SetImageIndex(int32_t value) {
    if (!FDropDownButton) return;
    FDropDownButton->SetImageIndex(value);
    Recalculate();
}

void TORBCustomDropDown::CalculateButtons(RECT &r) {
    // The whole client area is the button.
    FDropDownButton->SetFlag(TORBButtonFlag::Enabled, Enabled());
    FDropDownButton->SetFlag(TORBButtonFlag::Down, DroppedDown());
    FDropDownButton->Calculate(ClientRect());
    // The button takes the whole client rect and r shrinks to zero width, so no text area remains.
    r.right = r.left;
}

bool TORBCustomDropDown::DialogChar(TMessage &message) {
    const auto ch = static_cast<wchar_t>(message.WParam);
    auto alive = AliveToken();
    // Enter on the focused control clicks the button, which opens the popup; returning true
    // consumes the character.
    if (ch == VK_RETURN && Focused()) {
        FDropDownButton->Click();
        return true;
    }
    // The caption's accelerator focuses the control and then clicks it; SetFocus may run handlers
    // that free the control, so the click waits on the token.
    if (obIsAccelerator(ch, Caption()) && CanFocus()) {
        SetFocus();
        if (!alive.expired()) FDropDownButton->Click();
        return true;
    }
    return TORBCustomDropDownEdit::DialogChar(message);
}

void TORBCustomDropDown::FocusChanged() {
    TORBCustomDropDownEdit::FocusChanged();
    // The guard covers focus changes that arrive before AfterConstruction has created the button.
    if (FDropDownButton) FDropDownButton->SetFlag(TORBButtonFlag::Focused, Focused());
}

void TORBCustomDropDown::KeyDown(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    // Inherited handling runs first, then the button's, unless a handler of the first freed the
    // control.
    TORBCustomDropDownEdit::KeyDown(key, shift);
    if (!alive.expired()) FDropDownButton->KeyDown(key, shift);
}

void TORBCustomDropDown::KeyUp(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    TORBCustomDropDownEdit::KeyUp(key, shift);
    if (!alive.expired()) FDropDownButton->KeyUp(key, shift);
}

void TORBCustomDropDown::Paint() {
    // The whole control is the button: no editor background or text is painted.
    PrepareCanvas(Canvas());
    FDropDownButton->Draw(Canvas());
}

void TORBCustomDropDown::UpdateTransparency() {
    // The control is opaque unless its button has transparent parts; it also counts as opaque
    // while no button exists.
    obSetControlOpaque(this, !(FDropDownButton && FDropDownButton->HasTransparency()));
}

// ---------------------------------------------------------------------------------------
// TORBDropDown

void TORBDropDown::SetControl(TControl *value) {
    if (value == FControl) return;
    // The control is moved into the popup that this drop-down owns, so neither the drop-down
    // itself nor one of its descendants can be that content.
    if (value && (value == this || obIsChild(this, value)))
        throw EInvalidArgument(Format(kInvalidChild, value->Name()));
    // The free notification follows the current control, so that control's destruction clears
    // FControl through Notification.
    if (FControl) FControl->RemoveFreeNotification(this);
    FControl = value;
    if (FControl) FControl->FreeNotification(this);
}

void TORBDropDown::Notification(TComponent *component, TOperation operation) {
    TORBCustomDropDown::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FControl) FControl = nullptr;
}

TORBPopupWindow *TORBDropDown::CreateDropDownWindow() {
    // IsDesigning is always false here, so only a missing Control leaves the drop-down closed.
    if (IsDesigning(this) || !FControl) return nullptr;
    TORBPopupWindow *window = TORBCustomDropDown::CreateDropDownWindow();
    window->SetAutoSize(true);
    // The control leaves the drop-down for the popup and is shown there; the auto-sizing popup
    // takes its size from it.
    FControl->SetParent(window);
    FControl->Show();
    return window;
}

void TORBDropDown::CloseDropDown() {
    // DroppedDown is read before the inherited close clears the window; during destruction the
    // control is left where it is.
    if (FControl && DroppedDown() && !ComponentState().Contains(TComponentStateItem::csDestroying)) {
        // The alignment is cleared, so any alignment the control had while in the popup does not
        // carry over into the drop-down.
        FControl->SetAlign(TAlign::alNone);
        FControl->SetParent(this);
        FControl->Hide();
    }
    TORBCustomDropDown::CloseDropDown();
}

// ---------------------------------------------------------------------------------------
// TORBDropDownUIInsightAdapter

void TORBDropDownUIInsightAdapter::GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const {
    // Any object that is not a TORBDropDown, or one without a Control, yields no children.
    auto *dropDown = dynamic_cast<TORBDropDown *>(obj);
    // The search walks Control's children directly, so Control itself never appears.
    if (dropDown && dropDown->Control()) TORBUIInsight::EnumChildren(builder, dropDown->Control());
}

void InitializeORBUIControlsDropDown() {
    TORBUIInsight::Register(ClassOf<TORBDropDown>(), obUIInsightAdapterClass<TORBDropDownUIInsightAdapter>());
    // These defaults match the constructor: DoubleBuffered and FocusOnClick on.
    TRTTI::RegisterType<TORBCustomDropDownEdit>({
        obRttiPublished<bool>(L"DoubleBuffered", true),
        obRttiPublished<bool>(L"FocusOnClick", true),
        obRttiPublishedEvent(L"OnDropDown"),
    });
    // Style publishes the edit's StyleButton, which the edit describes and the walks reach there.
    TRTTI::RegisterType<TORBCustomDropDown>({
        obRttiProperty<&TORBCustomDropDown::Caption>(L"Caption", TMemberVisibility::mvPublished), // the button's
        obRttiPublished<TCursor>(L"Cursor", crHandPoint),
        obRttiProperty<&TORBCustomDropDown::Glyph>(L"Glyph", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"ImageIndex", -1),
        obRttiProperty<&TORBCustomDropDown::Images, &TORBCustomDropDown::SetImages>(L"Images",
                                                                                    TMemberVisibility::mvPublished),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBStyleButton *>(L"Style"),
    });
    TRTTI::RegisterType<TORBDropDown>({
        obRttiProperty<&TORBDropDown::Control>(L"Control", TMemberVisibility::mvPublished),
        obRttiPublished<TAlignment>(L"DropDownAlignment", TAlignment::taLeftJustify),
    });
}

void FinalizeORBUIControlsDropDown() {
    // Withdrawn in the reverse order of registration, the most derived type first.
    TRTTI::UnregisterType(ClassOf<TORBDropDown>());
    TRTTI::UnregisterType(ClassOf<TORBCustomDropDown>());
    TRTTI::UnregisterType(ClassOf<TORBCustomDropDownEdit>());
}
