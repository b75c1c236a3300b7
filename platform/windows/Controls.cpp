/*
 * Implements the base behaviour of controls. Every message reaches a control through Perform and
 * its replaceable window procedure, which is WndProc unless hooked. Mouse presses pass through
 * HandleMouseDown and HandleMouseUp, which cancel modes elsewhere, capture the mouse, turn a press
 * and release into Click, and then fire the event handlers. Bounds changes are clamped,
 * invalidated at the old and new place, recorded as explicit bounds and anchor rules, and then
 * realigned. Parent-derived font, colour, hint and reading order arrive as CM_PARENT* messages,
 * and explicit setters detach them. Many steps check an alive token after any call that could free
 * the control.
 */
#include "Controls.h"

#include "Actions.h"
#include "Application.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Forms.h"
#include "Menus.h"

#include <algorithm>
#include <atomic>
#include <windowsx.h>

namespace {
// Used both when the new parent is the control itself and when it is one of the control's own
// descendants.
const wchar_t kParentIsSelf[] = L"A control cannot have itself as its parent";

// Pre-incremented from 0 in the constructor, so the first control gets order 1 and each later one
// a higher number.
std::atomic<uint64_t> gCreationCounter{0};
// The windowless control that holds the mouse. GetCaptureControl trusts it only while its parent's
// window is the one the system has captured.
TControl *gCaptureControl = nullptr;

// MulDiv multiplies through a 64-bit intermediate and rounds to the nearest integer. For example,
// Scale(10, 144, 96) gives 15 and Scale(1, 144, 96) gives 2.
int32_t Scale(int32_t value, int32_t m, int32_t d) { return MulDiv(value, m, d); }
} // namespace

// The MK_* flags carry no Alt bit, so Alt is read from the keyboard state, where a negative
// GetKeyState means the key is down. ssDouble is never set here; HandleMouseDown adds it.
TShiftState KeysToShiftState(WPARAM keys) {
    TShiftState result;
    if (keys & MK_SHIFT) result.Include(TShiftStateItem::ssShift);
    if (keys & MK_CONTROL) result.Include(TShiftStateItem::ssCtrl);
    if (keys & MK_LBUTTON) result.Include(TShiftStateItem::ssLeft);
    if (keys & MK_RBUTTON) result.Include(TShiftStateItem::ssRight);
    if (keys & MK_MBUTTON) result.Include(TShiftStateItem::ssMiddle);
    if (GetKeyState(VK_MENU) < 0) result.Include(TShiftStateItem::ssAlt);
    return result;
}

// Mouse buttons never appear in this result, only Shift, Ctrl and Alt.
TShiftState KeyDataToShiftState(LPARAM keyData) {
    TShiftState result;
    if (GetKeyState(VK_SHIFT) < 0) result.Include(TShiftStateItem::ssShift);
    if (GetKeyState(VK_CONTROL) < 0) result.Include(TShiftStateItem::ssCtrl);
    if (keyData & 0x20000000) result.Include(TShiftStateItem::ssAlt);
    return result;
}

// ---- TMargins, TSizeConstraints ---------------------------------------------------------

void TMargins::SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Unchanged values fire no OnChange, so the owning control does not realign for nothing.
    if (left == FLeft && top == FTop && right == FRight && bottom == FBottom) return;
    FLeft = left;
    FTop = top;
    FRight = right;
    FBottom = bottom;
    if (FOnChange) FOnChange(this);
}

void TMargins::Assign(const TPersistent *source) {
    if (auto *margins = dynamic_cast<const TMargins *>(source)) {
        // Assigning through SetMargins fires OnChange once for all four edges, and not at all if
        // they already match.
        SetMargins(margins->FLeft, margins->FTop, margins->FRight, margins->FBottom);
        return;
    }
    TPersistent::Assign(source);
}

void TSizeConstraints::SetLimit(int32_t &field, int32_t value) {
    // An unchanged limit fires no Change, so the control does not re-run SetBounds.
    if (value == field) return;
    field = value;
    Change();
}

void TSizeConstraints::Apply(int32_t &width, int32_t &height) const {
    // A maximum of zero or less means no limit. The minimums are applied after the maximums, so
    // the minimum wins when they conflict: with a minimum width of 100 and a maximum of 80, a
    // width of 120 becomes 80 and then 100.
    if (FMaxWidth > 0 && width > FMaxWidth) width = FMaxWidth;
    if (FMaxHeight > 0 && height > FMaxHeight) height = FMaxHeight;
    if (width < FMinWidth) width = FMinWidth;
    if (height < FMinHeight) height = FMinHeight;
}

void TSizeConstraints::Assign(const TPersistent *source) {
    if (auto *other = dynamic_cast<const TSizeConstraints *>(source)) {
        // The four fields are written directly, so Change fires once and not once per limit.
        FMinWidth = other->FMinWidth;
        FMinHeight = other->FMinHeight;
        FMaxWidth = other->FMaxWidth;
        FMaxHeight = other->FMaxHeight;
        Change();
        return;
    }
    TPersistent::Assign(source);
}

void TSizeConstraints::Change() {
    if (FOnChange) FOnChange(this);
}

// ---- TControl ---------------------------------------------------------------------------

TControl::TControl(TComponent *owner)
    : TComponent(owner), FFont(New<TFont>()), FMargins(New<TMargins>()), FConstraints(New<TSizeConstraints>()),
      FCreationOrder(++gCreationCounter), FCurrentPPI(ScreenPixelsPerInch()) {
    // Perform copies this, and SetWindowProc restores it when a hook is removed.
    FWindowProc = [this](TMessage &message) { WndProc(message); };
    // Taken before the font's OnChange hook is set, so this initial copy does not run FontChanged,
    // which would clear FParentFont.
    if (Application()) FFont->Assign(Application()->DefaultFont());
    FFont->SetOnChange([this](TObject *sender) { FontChanged(sender); });
    FMargins->SetOnChange([this](TObject *sender) { MarginsChanged(sender); });
    FConstraints->SetOnChange([this](TObject *sender) { ConstraintsChanged(sender); });
}

TControl::~TControl() = default;

// Runs in this order: capture is released so gCaptureControl cannot point at a freed control; the
// control leaves its parent and drops its action link; and FAlive is reset last, so the tokens
// from AliveToken read as expired in any handler still on the stack.
void TControl::BeforeDestruction() {
    if (gCaptureControl == this) SetCaptureControl(nullptr);
    SetParent(nullptr);
    FActionLink.reset();
    TComponent::BeforeDestruction();
    FAlive.reset();
}

LRESULT TControl::Perform(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Result starts at 0, so a message no handler answers returns 0.
    TMessage message{msg, wParam, lParam, 0};
    TWndMethod proc = FWindowProc; // the object may go while its own message runs
    proc(message);
    return message.Result;
}

void TControl::SetWindowProc(TWndMethod value) {
    // An empty method puts the default back, so FWindowProc is never empty when Perform calls it.
    FWindowProc = value ? std::move(value) : TWndMethod([this](TMessage &message) { WndProc(message); });
}

// At this level the message is ignored. WndProc sends here everything it does not handle itself,
// and the mouse cases send their messages here too.
void TControl::DefaultHandler(TMessage &) {}

void TControl::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_LBUTTONDOWN:
        return HandleMouseDown(message, TMouseButton::mbLeft, false);
    case WM_RBUTTONDOWN:
        return HandleMouseDown(message, TMouseButton::mbRight, false);
    case WM_MBUTTONDOWN:
        return HandleMouseDown(message, TMouseButton::mbMiddle, false);
    case WM_LBUTTONDBLCLK:
        return HandleMouseDown(message, TMouseButton::mbLeft, true);
    case WM_RBUTTONDBLCLK:
        return HandleMouseDown(message, TMouseButton::mbRight, true);
    case WM_MBUTTONDBLCLK:
        return HandleMouseDown(message, TMouseButton::mbMiddle, true);
    case WM_LBUTTONUP:
        return HandleMouseUp(message, TMouseButton::mbLeft);
    case WM_RBUTTONUP:
        return HandleMouseUp(message, TMouseButton::mbRight);
    case WM_MBUTTONUP:
        return HandleMouseUp(message, TMouseButton::mbMiddle);
    case WM_MOUSEMOVE: {
        DefaultHandler(message);
        auto alive = AliveToken();
        // The hint code may free the control, so MouseMove runs only if the token is still alive.
        if (Application()) Application()->HintMouseMessage(this, message);
        if (alive.expired()) return;
        MouseMove(KeysToShiftState(message.WParam), GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam));
        return;
    }
    case WM_MOUSEWHEEL:
    case CM_MOUSEWHEEL: {
        const POINT p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        // The low word of WParam holds the MK_* key flags and the high word holds the wheel delta.
        if (DoMouseWheel(KeysToShiftState(LOWORD(message.WParam)), GET_WHEEL_DELTA_WPARAM(message.WParam), p)) {
            message.Result = 1;
            return;
        }
        // An unhandled CM_MOUSEWHEEL stops here, because the message belongs to the controls and
        // the default handler has no use for it.
        if (message.Msg == WM_MOUSEWHEEL) DefaultHandler(message);
        return;
    }
    case CM_HITTEST:
        // At this level every point of the control counts as a hit.
        message.Result = HTCLIENT;
        return;
    case CM_ENABLEDCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
        Invalidate();
        return;
    case CM_VISIBLECHANGED:
        return;
    case CM_PARENTFONTCHANGED:
        // A non-zero WParam means the sender supplied the font in LParam; otherwise the control
        // takes the parent's current font.
        if (message.WParam != 0)
            ParentFontChanged(reinterpret_cast<const TFont *>(message.LParam));
        else if (FParent)
            ParentFontChanged(FParent->Font());
        return;
    case CM_PARENTCOLORCHANGED:
        // SetColor clears FParentColor, so the flag is set back afterwards and the control keeps
        // following its parent. The show-hint and reading-order cases below work the same way.
        if (FParentColor && FParent) {
            SetColor(FParent->Color());
            FParentColor = true;
        }
        return;
    case CM_PARENTSHOWHINTCHANGED:
        if (FParentShowHint && FParent) {
            SetShowHint(FParent->ShowHint());
            FParentShowHint = true;
        }
        return;
    case CM_PARENTBIDIMODECHANGED:
        if (FParentBiDiMode && FParent) {
            SetBiDiMode(FParent->BiDiMode());
            FParentBiDiMode = true;
        }
        return;
    case WM_CONTEXTMENU:
        ContextMenu(message);
        // ContextMenu sets Result to 1 once it has dealt with the menu; only an unanswered message
        // goes on to the default handler.
        if (message.Result == 0) DefaultHandler(message);
        return;
    case CM_HINTSHOW:
    case CM_BIDIMODECHANGED:
    case CM_TEXTCHANGED:
    case CM_CURSORCHANGED:
    case CM_SHOWHINTCHANGED:
    case CM_CANCELMODE:
    case CM_FOCUSCHANGED:
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_WANTSPECIALKEY:
        // At this level these notifications and queries are swallowed with Result left at 0, which
        // means not handled.
        return;
    default:
        DefaultHandler(message);
    }
}

// A press anywhere asks the active controls of the forms around this control to cancel
// what they are in the middle of (a drop-down closes when the user clicks elsewhere).
void TControl::SendCancelMode(TControl *sender) {
    // The walk goes from this control up through its parents. Each active form on the way with an
    // active control gets CM_CANCELMODE. The walk stops if a handler frees this control.
    auto alive = AliveToken();
    for (TControl *control = this; control; control = control->FParent) {
        auto *form = dynamic_cast<TCustomForm *>(control);
        if (form && form->Active() && form->ActiveControl())
            form->ActiveControl()->Perform(CM_CANCELMODE, 0, reinterpret_cast<LPARAM>(sender));
        if (alive.expired()) return;
    }
}

void TControl::HandleMouseDown(TMessage &message, TMouseButton button, bool isDouble) {
    // An automatic drag takes the left button's press: the control sees neither press nor click.
    if (button == TMouseButton::mbLeft && FDragMode == TDragMode::dmAutomatic) {
        BeginDrag(false);
        return;
    }
    // Cancel mode is sent before any of the control's own handling, so an open drop-down closes
    // before this press acts.
    auto alive = AliveToken();
    SendCancelMode(this);
    if (alive.expired()) return;
    DefaultHandler(message);
    // Capturing the mouse makes sure the matching release reaches this control even if the pointer
    // leaves it.
    if (FControlStyle.Contains(TControlStyleItem::csCaptureMouse)) SetMouseCapture(true);
    if (button == TMouseButton::mbLeft && FControlStyle.Contains(TControlStyleItem::csClickEvents))
        FControlState.Include(TControlStateItem::csClicked);
    TShiftState shift = KeysToShiftState(message.WParam);
    if (isDouble) {
        shift.Include(TShiftStateItem::ssDouble);
        if (button == TMouseButton::mbLeft && FControlStyle.Contains(TControlStyleItem::csDoubleClicks)) {
            // DblClick fires before MouseDown, and MouseDown still follows the double click unless
            // DblClick freed the control.
            DblClick();
            if (alive.expired()) return;
        }
    }
    MouseDown(button, shift, GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam));
}

void TControl::HandleMouseUp(TMessage &message, TMouseButton button) {
    DefaultHandler(message);
    auto alive = AliveToken();
    // Capture is released before Click and MouseUp run, so those handlers can open windows or
    // menus freely.
    if (FControlStyle.Contains(TControlStyleItem::csCaptureMouse)) SetMouseCapture(false);
    const POINT p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
    if (button == TMouseButton::mbLeft && FControlState.Contains(TControlStateItem::csClicked)) {
        // The mark is cleared before Click, so a release that lands outside the client rect also
        // ends the pending click.
        FControlState.Exclude(TControlStateItem::csClicked);
        const RECT client = ClientRect();
        // Client coordinates are checked against ClientRect, so a release dragged off the control
        // gives no Click.
        if (PtInRect(&client, p)) Click(); // the click may free the control
        if (alive.expired()) return;
    }
    MouseUp(button, KeysToShiftState(message.WParam), p.x, p.y);
}

// ---- Context menu

void TControl::SetPopupMenu(TPopupMenu *value) {
    if (value == FPopupMenu) return;
    // The old menu keeps its notification: it may hold one on this control for a link of its own.
    FPopupMenu = value;
    // FreeNotification makes Notification clear FPopupMenu when the menu is freed, so the pointer
    // never outlives it.
    if (FPopupMenu) FPopupMenu->FreeNotification(this);
}

void TControl::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    // Only the assigned popup menu is cleared; removals of other components pass through.
    if (operation == TOperation::opRemove && component == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::DoContextPopup(POINT mousePos, bool &handled) {
    if (FOnContextPopup) FOnContextPopup(this, mousePos, handled);
}

// LParam: the screen point, (-1, -1) from the keyboard (the menu then shows at the
// control's top-left corner).
void TControl::ContextMenu(TMessage &message) {
    // A non-zero Result means some handler has already dealt with the menu.
    if (message.Result != 0) return;
    POINT screen{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
    const bool fromKeyboard = screen.x == -1 && screen.y == -1;
    auto alive = AliveToken();
    bool handled = false;
    // A keyboard request keeps (-1, -1) so the handler can tell it apart; a mouse request is
    // converted to client coordinates.
    DoContextPopup(fromKeyboard ? screen : ScreenToClient(screen), handled);
    if (alive.expired()) return;
    message.Result = handled ? 1 : 0;
    if (handled || !FPopupMenu || !FPopupMenu->AutoPopup()) return;
    SendCancelMode(nullptr);
    // FPopupMenu is read again because a cancel-mode handler may have freed the menu, and
    // Notification then cleared the field.
    if (alive.expired() || !FPopupMenu) return;
    TPopupMenu *menu = FPopupMenu;
    menu->SetPopupComponent(this);
    // For example, if the control's client origin is at screen (100, 50), a keyboard request shows
    // the menu at (100, 50).
    if (fromKeyboard) screen = ClientToScreen(POINT{0, 0});
    message.Result = 1;
    menu->Popup(screen.x, screen.y);
}

// ---- Reading order

void TControl::SetBiDiMode(TBiDiMode value) {
    // Any explicit set detaches the control from its parent's reading order, even when the value
    // is unchanged.
    FParentBiDiMode = false;
    if (value == FBiDiMode) return;
    FBiDiMode = value;
    Perform(CM_BIDIMODECHANGED);
}

void TControl::SetParentBiDiMode(bool value) {
    if (value == FParentBiDiMode) return;
    FParentBiDiMode = value;
    // Switching the flag on while there is a parent takes the parent's value at once through the
    // message.
    if (value && FParent) Perform(CM_PARENTBIDIMODECHANGED);
}

void TControl::Click() {
    // An OnClick handler takes precedence; the linked action executes only when no handler is
    // assigned.
    if (FOnClick)
        FOnClick(this);
    else if (FActionLink)
        FActionLink->Execute(this);
}

void TControl::DblClick() {
    if (FOnDblClick) FOnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (FOnMouseDown) FOnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (FOnMouseUp) FOnMouseUp(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (FOnMouseMove) FOnMouseMove(this, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) {
    bool handled = false;
    // A handler reports through handled; a true result makes WndProc set Result to 1.
    if (FOnMouseWheel) FOnMouseWheel(this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::Resize() {
    if (FOnResize) FOnResize(this);
}

// ---- Bounds

void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // ConstrainedResize may adjust the requested size before the comparison. A request that comes
    // out equal to the current bounds therefore does nothing, not even a repaint.
    ConstrainedResize(width, height);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    // The two Invalidate calls repaint both the area the control leaves and the area it moves to.
    Invalidate(); // the old place
    const bool sizeChanged = StoreBounds(left, top, width, height);
    Invalidate(); // the new place
    BoundsMoved(sizeChanged);
}

bool TControl::StoreBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const bool sizeChanged = width != FWidth || height != FHeight;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // Placements made by the align engine or by anchors are not recorded as explicit bounds. The
    // explicit bounds keep the last placement made by anyone else.
    if (!FControlState.Contains(TControlStateItem::csAligning) && !FAnchorMove) {
        FExplicitLeft = left;
        FExplicitTop = top;
        FExplicitWidth = width;
        FExplicitHeight = height;
    }
    UpdateAnchorRules();
    return sizeChanged;
}

void TControl::BoundsMoved(bool sizeChanged) {
    auto alive = AliveToken();
    // A windowed control lays out its own children again only when its size changed; a pure move
    // leaves them as they are.
    if (auto *win = dynamic_cast<TWinControl *>(this); win && sizeChanged) win->Realign();
    if (alive.expired()) return;
    RequestAlign();
    // Resize fires only on a size change and only if the control survived the realign and
    // RequestAlign.
    if (sizeChanged && !alive.expired()) Resize();
}

void TControl::UpdateBoundsRect(const RECT &r) {
    // Stores the rectangle without repainting, without events and without touching the explicit
    // bounds; only the anchor rules are refreshed.
    FLeft = r.left;
    FTop = r.top;
    FWidth = r.right - r.left;
    FHeight = r.bottom - r.top;
    UpdateAnchorRules();
}

// At this level the client area is the whole control, with its origin at the control's top-left.
RECT TControl::GetClientRect() { return {0, 0, FWidth, FHeight}; }

// The difference between the outer and the client size is kept. For example, with Width 100 and
// ClientWidth 96, setting the client width to 200 gives Width 204.
void TControl::SetClientWidth(int32_t value) { SetWidth(FWidth - ClientWidth() + value); }
void TControl::SetClientHeight(int32_t value) { SetHeight(FHeight - ClientHeight() + value); }

POINT TControl::ClientOrigin() {
    // Without a parent, Left and Top are taken as the screen position. Otherwise this control's
    // offset is added to the parent's client origin, recursively.
    if (!FParent) return {FLeft, FTop};
    POINT origin = FParent->ClientOrigin();
    return {origin.x + FLeft, origin.y + FTop};
}

POINT TControl::ClientToScreen(POINT p) {
    const POINT origin = ClientOrigin();
    return {p.x + origin.x, p.y + origin.y};
}

POINT TControl::ScreenToClient(POINT p) {
    const POINT origin = ClientOrigin();
    return {p.x - origin.x, p.y - origin.y};
}

POINT TControl::ClientToParent(POINT p, TWinControl *parent) {
    // Offsets are summed up the chain until the given ancestor is reached. For example, a control
    // at (5, 7) on a panel at (10, 20) maps (1, 1) to (16, 28) in the panel's parent. If the chain
    // ends before the ancestor is reached, the call throws.
    if (!parent) parent = FParent;
    for (TControl *control = this; control != parent; control = control->FParent) {
        if (!control || !control->FParent) throw EInvalidOperation(L"Control has no parent window");
        p.x += control->FLeft;
        p.y += control->FTop;
    }
    return p;
}

POINT TControl::ParentToClient(POINT p, TWinControl *parent) {
    // The ancestor-relative position of this control's client origin is subtracted, which inverts
    // ClientToParent.
    const POINT zero = ClientToParent({0, 0}, parent);
    return {p.x - zero.x, p.y - zero.y};
}

// ---- Parent

void TControl::SetParent(TWinControl *parent) {
    if (parent == FParent) return;
    if (parent == this) throw EInvalidOperation(kParentIsSelf);
    // A windowed control may not be put inside one of its own descendants, which would make the
    // parent chain a cycle.
    if (auto *self = dynamic_cast<TWinControl *>(this); self && parent && self->ContainsControl(parent))
        throw EInvalidOperation(kParentIsSelf);
    // This method itself never assigns FParent; it only removes the control from the old parent
    // and inserts it into the new one.
    if (FParent) FParent->RemoveControl(this);
    if (parent) parent->InsertControl(this);
}

TCustomForm *TControl::ParentForm() const {
    const TControl *control = this;
    while (control->FParent) control = control->FParent;
    return dynamic_cast<TCustomForm *>(const_cast<TControl *>(control));
}

// ---- State

void TControl::SetVisible(bool value) {
    if (value == FVisible) return;
    VisibleChanging();
    // Invalidate does nothing for an invisible control, so when hiding it runs before FVisible
    // changes and when showing it runs after.
    if (!value) Invalidate();
    FVisible = value;
    Perform(CM_VISIBLECHANGED, value);
    if (value) Invalidate();
    RequestAlign();
}

void TControl::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Perform(CM_ENABLEDCHANGED);
}

// A control is showing only if it and every ancestor are visible and the chain ends in a control
// that reports itself showing.
bool TControl::Showing() const { return FVisible && FParent && FParent->Showing(); }

void TControl::SetAlign(TAlign value) {
    if (value == FAlign) return;
    const TAlign old = FAlign;
    FAlign = value;
    // Any change of alignment resets the anchors to the default set.
    FAnchors = kDefaultAnchors;
    // UpdateAnchorRules ignores aligned controls, so the rules need refreshing only when alNone is
    // entered or left.
    if (old == TAlign::alNone || value == TAlign::alNone) UpdateAnchorRules();
    RequestAlign();
}

void TControl::SetAnchors(TAnchors value) {
    if (value == FAnchors) return;
    FAnchors = value;
    UpdateAnchorRules();
}

void TControl::SetAlignWithMargins(bool value) {
    if (value == FAlignWithMargins) return;
    FAlignWithMargins = value;
    RequestAlign();
}

void TControl::MarginsChanged(TObject *) {
    // Margins take part in layout only while AlignWithMargins is on.
    if (FAlignWithMargins) RequestAlign();
}

// Re-applies the current bounds so that ConstrainedResize can clamp them to the new limits.
void TControl::ConstraintsChanged(TObject *) { SetBounds(FLeft, FTop, FWidth, FHeight); }

void TControl::SetAutoSize(bool value) {
    if (value == FAutoSize) return;
    FAutoSize = value;
    if (value) AdjustSize();
}

void TControl::AdjustSize() {
    if (!FAutoSize) return;
    int32_t width = FWidth, height = FHeight;
    // CanAutoSize may change width and height to the size it wants; the bounds are set only if it
    // agrees.
    if (CanAutoSize(width, height)) SetBounds(FLeft, FTop, width, height);
}

// At this level a control never sizes itself, so AdjustSize changes nothing.
bool TControl::CanAutoSize(int32_t &, int32_t &) { return false; }

void TControl::RequestAlign() {
    if (FParent) FParent->AlignControl(this);
}

// Where an anchored control stands, taken when it is placed by anyone but the align engine:
// per axis its width (anchored on both sides), its near edge (anchored to the far side only)
// or its centre (anchored to neither); and the parent's client size at that moment.
void TControl::UpdateAnchorRules() {
    // Moves made by the anchor engine itself leave the rules as they are.
    if (FAnchorMove) return;
    if (FAnchors == kDefaultAnchors || FAlign != TAlign::alNone) {
        FOriginalParentSize = {0, 0};
        return;
    }
    // For example, with Left 30 and Width 200: anchored left and right gives a rule of 200 (the
    // width), right only gives 30, and neither side gives 130 (the centre).
    if (FAnchors.Contains(TAnchorKind::akRight))
        FAnchorRules.x = FAnchors.Contains(TAnchorKind::akLeft) ? FWidth : FLeft;
    else
        FAnchorRules.x = FLeft + FWidth / 2;
    if (FAnchors.Contains(TAnchorKind::akBottom))
        FAnchorRules.y = FAnchors.Contains(TAnchorKind::akTop) ? FHeight : FTop;
    else
        FAnchorRules.y = FTop + FHeight / 2;
    if (!FParent) {
        FOriginalParentSize = {0, 0};
        return;
    }
    RECT area = FParent->ClientRect();
    // AdjustClientRect may shrink the area, so the size recorded is the parent's usable client
    // area.
    FParent->AdjustClientRect(area);
    FOriginalParentSize = {area.right - area.left, area.bottom - area.top};
}

// ---- Appearance

void TControl::SetCursor(TCursor value) {
    if (value == FCursor) return;
    FCursor = value;
    Perform(CM_CURSORCHANGED);
}

void TControl::SetShowHint(bool value) {
    FParentShowHint = false;
    if (value == FShowHint) return;
    FShowHint = value;
    Perform(CM_SHOWHINTCHANGED);
}

void TControl::SetParentShowHint(bool value) {
    if (value == FParentShowHint) return;
    FParentShowHint = value;
    if (value && FParent) Perform(CM_PARENTSHOWHINTCHANGED);
}

void TControl::FontChanged(TObject *) {
    // Any change to the font, including a copy from the parent, detaches it. ParentFontChanged
    // therefore sets the flag back after assigning.
    FParentFont = false;
    Perform(CM_FONTCHANGED);
}

void TControl::ParentFontChanged(const TFont *font) {
    if (!FParentFont || !font) return;
    FFont->Assign(font);
    FParentFont = true;
}

void TControl::SetParentFont(bool value) {
    if (value == FParentFont) return;
    FParentFont = value;
    if (value && FParent) Perform(CM_PARENTFONTCHANGED);
}

void TControl::SetColor(TColor value) {
    // An explicit colour always detaches the control from its parent's colour, but only a real
    // change repaints.
    if (value == FColor) {
        FParentColor = false;
        return;
    }
    FColor = value;
    FParentColor = false;
    Perform(CM_COLORCHANGED);
}

void TControl::SetParentColor(bool value) {
    if (value == FParentColor) return;
    FParentColor = value;
    if (value && FParent) Perform(CM_PARENTCOLORCHANGED);
}

void TControl::SetText(const std::wstring &value) {
    // The text is compared first, so CM_TEXTCHANGED is sent only when the text actually changes.
    if (GetText() == value) return;
    SetTextBuf(value);
    Perform(CM_TEXTCHANGED);
}

// ---- Painting

void TControl::Invalidate() {
    // A windowless control is drawn on its parent's window, so its bounds in parent coordinates
    // are invalidated there. A non-opaque control also gets the background erased.
    if (!FParent || !FParent->HandleAllocated() || !FVisible) return;
    const RECT r = BoundsRect();
    InvalidateRect(FParent->FHandle, &r, !FControlStyle.Contains(TControlStyleItem::csOpaque));
}

void TControl::Update() {
    // Pending paint lives on the parent's window, so the parent is updated.
    if (FParent) FParent->Update();
}

void TControl::BringToFront() {
    if (!FParent) return;
    // The parent keeps windowless controls ahead of windowed ones in FControls, and paints them
    // below the windows. A windowless control brought to front goes just before the first windowed
    // one: for example, [g1, g2, w1] becomes [g2, g1, w1].
    auto &list = FParent->FControls;
    std::erase(list, this);
    auto *win = dynamic_cast<TWinControl *>(this);
    if (win)
        list.push_back(this);
    else {
        auto firstWindowed = std::find_if(list.begin(), list.end(),
                                          [](TControl *c) { return dynamic_cast<TWinControl *>(c) != nullptr; });
        list.insert(firstWindowed, this);
    }
    if (win && win->HandleAllocated())
        SetWindowPos(win->FHandle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Invalidate();
}

void TControl::SendToBack() {
    if (!FParent) return;
    auto &list = FParent->FControls;
    std::erase(list, this);
    auto *win = dynamic_cast<TWinControl *>(this);
    if (win) {
        // A windowed control sent to back goes just after the last windowless control, and a
        // windowless one goes to the very front of the list.
        auto firstWindowed = std::find_if(list.begin(), list.end(),
                                          [](TControl *c) { return dynamic_cast<TWinControl *>(c) != nullptr; });
        list.insert(firstWindowed, this);
    } else
        list.insert(list.begin(), this);
    if (win && win->HandleAllocated())
        SetWindowPos(win->FHandle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Invalidate();
}

// ---- Mouse capture

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool value) {
    if (MouseCapture() == value) return;
    SetCaptureControl(value ? this : nullptr);
}

TControl *GetCaptureControl() {
    // Without system capture there is no capture control. If the captured window is the remembered
    // windowless control's parent window, that control is returned; otherwise it is the windowed
    // control owning the window.
    const HWND capture = GetCapture();
    if (!capture) return nullptr;
    if (gCaptureControl && gCaptureControl->Parent() && gCaptureControl->Parent()->HandleAllocated() &&
        gCaptureControl->Parent()->Handle() == capture)
        return gCaptureControl;
    return TWinControl::FromHandle(capture);
}

void SetCaptureControl(TControl *control) {
    // Cleared first, so a failed or windowed capture never leaves a stale windowless entry.
    gCaptureControl = nullptr;
    if (!control) {
        ReleaseCapture();
        return;
    }
    if (auto *win = dynamic_cast<TWinControl *>(control)) {
        SetCapture(win->Handle());
        return;
    }
    // A windowless control without a parent gets no capture, and gCaptureControl stays nullptr.
    if (!control->Parent()) return;
    SetCapture(control->Parent()->Handle());
    gCaptureControl = control;
}

// ---- DPI

void TControl::ScaleForPPI(int32_t newPPI) {
    // The flag blocks re-entry while a scale is already running, and the scope guard clears it
    // even if ChangeScale throws.
    if (FScalingNow || newPPI <= 0 || newPPI == FCurrentPPI) return;
    FScalingNow = true;
    const auto scaled = obScopeExit([this] { FScalingNow = false; });
    ChangeScale(newPPI, FCurrentPPI, true);
    FCurrentPPI = newPPI;
}

void TControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    if (isDpiChange) {
        FCurrentPPI = m;
        FFont->SetPixelsPerInch(m);
    }
    // After the font's PPI update, a ratio of 1 leaves every size untouched.
    if (m == d) return;
    // Margins, constraints and the font height scale by m/d; for example, from 96 to 144 a margin
    // of 4 becomes 6. A maximum of 0 scales to 0 and so stays "no limit".
    FMargins->SetMargins(Scale(FMargins->Left(), m, d), Scale(FMargins->Top(), m, d), Scale(FMargins->Right(), m, d),
                         Scale(FMargins->Bottom(), m, d));
    auto &c = *FConstraints;
    c.SetMinWidth(Scale(c.MinWidth(), m, d));
    c.SetMinHeight(Scale(c.MinHeight(), m, d));
    c.SetMaxWidth(Scale(c.MaxWidth(), m, d));
    c.SetMaxHeight(Scale(c.MaxHeight(), m, d));
    if (!FParentFont) {
        FFont->SetHeight(Scale(FFont->Height(), m, d));
        FParentFont = false;
    }
    if (!FParent) return; // a top-level window (a form) sizes itself by its client area
    const int32_t left = Scale(FLeft, m, d), top = Scale(FTop, m, d);
    // The far edges are scaled rather than the sizes, so neighbours keep touching. At 144/96, a
    // control at Left 1 with Width 1 gets Left 2 and right edge Scale(2) = 3, which equals its
    // neighbour's scaled Left of 3.
    SetBounds(left, top, Scale(FLeft + FWidth, m, d) - left, Scale(FTop + FHeight, m, d) - top);
    // The children scale before their parent grows: the anchors are taken as if the parent
    // had grown already, so its growth that follows does not move them a second time.
    FOriginalParentSize = {Scale(FOriginalParentSize.cx, m, d), Scale(FOriginalParentSize.cy, m, d)};
}

// ---- Actions

TBasicAction *TControl::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

void TControl::SetAction(TBasicAction *value) {
    // A null action drops the link and the csActionClient style.
    if (!value) {
        FActionLink.reset();
        FControlStyle.Exclude(TControlStyleItem::csActionClient);
        return;
    }
    FControlStyle.Include(TControlStyleItem::csActionClient);
    // The link is created once and then reused when the action is switched.
    if (!FActionLink) FActionLink = CreateActionLink();
    FActionLink->SetAction(value);
    FActionLink->SetOnChange([this](TObject *sender) { DoActionChange(sender); });
    // With checkDefaults false, every linked property is copied from the action.
    ActionChange(value, false);
}

std::unique_ptr<TControlActionLink> TControl::CreateActionLink() { return std::make_unique<TControlActionLink>(this); }

void TControl::DoActionChange(TObject *sender) {
    // Changes from any action other than the one currently linked are ignored.
    if (FActionLink && sender == FActionLink->Action()) ActionChange(sender, false);
}

void TControl::ActionChange(TObject *sender, bool checkDefaults) {
    auto *action = dynamic_cast<TCustomAction *>(sender);
    if (!action) return;
    // With checkDefaults, each property is taken only while the control still holds the value it
    // started with: an empty caption or hint, or Enabled and Visible still true.
    if (!checkDefaults || Caption().empty()) SetCaption(action->Caption());
    if (!checkDefaults || FEnabled) SetEnabled(action->Enabled());
    if (!checkDefaults || FHint.empty()) SetHint(action->Hint());
    if (!checkDefaults || FVisible) SetVisible(action->Visible());
}

// ---- TControlCanvas ---------------------------------------------------------------------

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::FreeHandle() {
    // Only a DC this canvas obtained itself is released. The canvas is detached first, so it never
    // holds a released DC.
    if (!FOwnDC) return;
    SetHandle(nullptr);
    FOwnDC.Reset();
}

void TControlCanvas::CreateHandle() {
    if (auto *win = dynamic_cast<TWinControl *>(FControl)) {
        FOwnDC = TWindowDC(win->Handle());
    } else {
        TWinControl *parent = FControl->Parent();
        if (!parent) throw EInvalidOperation(L"Control has no parent window");
        FOwnDC = TWindowDC(parent->Handle());
        // A windowless control draws on its parent's window DC. The origin is moved to the
        // control's corner and drawing is clipped to its size, so (0, 0) is the control's
        // top-left.
        SetViewportOrgEx(FOwnDC.Get(), FControl->Left(), FControl->Top(), nullptr);
        IntersectClipRect(FOwnDC.Get(), 0, 0, FControl->Width(), FControl->Height());
    }
    SetHandle(FOwnDC.Get());
}

// ---- TGraphicControl, TCustomControl ----------------------------------------------------

namespace {
// Lends a paint handler's DC to a control's canvas for one Paint.
class TCanvasPaintScope {
public:
    TCanvasPaintScope(TControlCanvas *canvas, HDC dc) : FCanvas(canvas) {
        // The canvas is locked for the paint, and its own DC is released so the lent DC replaces
        // it. The destructor detaches and unlocks even if Paint throws.
        FCanvas->Lock();
        FCanvas->FreeHandle();
        FCanvas->SetHandle(dc);
    }
    ~TCanvasPaintScope() {
        FCanvas->SetHandle(nullptr);
        FCanvas->Unlock();
    }
    TCanvasPaintScope(const TCanvasPaintScope &) = delete;
    TCanvasPaintScope &operator=(const TCanvasPaintScope &) = delete;

private:
    TControlCanvas *FCanvas;
};
} // namespace

TGraphicControl::TGraphicControl(TComponent *owner) : TControl(owner), FCanvas(New<TControlCanvas>(this)) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::WndProc(TMessage &message) {
    // Only a WM_PAINT that carries a DC in WParam is painted here; the one without goes to
    // TControl::WndProc.
    if (message.Msg == WM_PAINT && message.WParam != 0) {
        TCanvasPaintScope scope(FCanvas.get(), reinterpret_cast<HDC>(message.WParam));
        Paint();
        return;
    }
    TControl::WndProc(message);
}

TCustomControl::TCustomControl(TComponent *owner) : TWinControl(owner), FCanvas(New<TControlCanvas>(this)) {}
TCustomControl::~TCustomControl() = default;

void TCustomControl::PaintWindow(HDC dc) {
    // The DC given to PaintWindow is lent to the canvas for the duration of Paint and taken back
    // afterwards.
    TCanvasPaintScope scope(FCanvas.get(), dc);
    Paint();
}
