// The mouse tracker, the class-level services of both roots and the sub-control options.
#include "ORB.UI.Controls.Base.h"

#include "ORB.ObjectLinks.h"
#include "ORB.Threading.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Forms.h"

namespace {
// Message of the EInvalidArgument that SetControl throws in two cases: the new control is the
// owner or one of its parents, or it fails Validate after being attached.
const wchar_t kInvalidSubControl[] = L"The control cannot be set as sub-control";

// Interval between the tracker's checks, handed to SetInterval once in the constructor.
constexpr uint32_t kTrackerInterval = 50;
// Unscaled gaps between owner and sub-control. The horizontal one applies for Left and Right
// positions, the vertical one for Top and Bottom, and Gap scales whichever applies.
constexpr int32_t kHorizontalGap = 5;
constexpr int32_t kVerticalGap = 2;

// The one tracker of the process: Instance creates it, Shutdown frees it, and Untrack never brings
// it back.
TOwned<TORBMouseTracker> gMouseTracker;

// Resize is the owner's own business; the options run it on the owner's behalf.
struct TControlAccess : TControl {
    using TControl::Resize;
};

// The window a control's messages arrive in: its own, or its parent's for a graphic control.
HWND WindowOf(TControl *control) {
    // A windowed control without a handle yields null, so WndProc passes its WM_SETCURSOR on
    // untouched.
    if (auto *win = dynamic_cast<TWinControl *>(control)) return win->HandleAllocated() ? win->Handle() : nullptr;
    TWinControl *parent = control->Parent();
    return parent && parent->HandleAllocated() ? parent->Handle() : nullptr;
}

// A control's cursor at the screen point: a cursor provider's answer, else its Cursor.
TCursor CursorOf(TControl *control, POINT screenPoint) {
    // The provider is asked with the point in the control's own client coordinates, so each
    // provider only deals with its own layout.
    if (auto *provider = dynamic_cast<IORBCursorProvider *>(control))
        return provider->GetCursor(control->ScreenToClient(screenPoint));
    return control->Cursor();
}
} // namespace

// ---- TORBMouseTracker --------------------------------------------------------------------

TORBMouseTracker::TORBMouseTracker() { SetInterval(kTrackerInterval); }

// With create false a missing tracker stays missing and null is returned; Untrack relies on this.
TORBMouseTracker *TORBMouseTracker::Instance(bool create) {
    if (!gMouseTracker && create) gMouseTracker = New<TORBMouseTracker>();
    return gMouseTracker.get();
}

void TORBMouseTracker::Track(IORBMouseTracking *item) { Instance(true)->Add(item); }

void TORBMouseTracker::Untrack(IORBMouseTracking *item) {
    if (TORBMouseTracker *tracker = Instance(false)) tracker->Remove(item);
}

void TORBMouseTracker::Shutdown() { gMouseTracker.reset(); }

// Add runs this as an item enters the list, so a control hears MouseEnter exactly when it starts
// being tracked.
void TORBMouseTracker::DoAdding(IORBMouseTracking *const &item) { item->MouseEnter(); }

// Runs for each listed item on every tick; an item that still has the mouse stays listed
// untouched.
void TORBMouseTracker::TimerObject(IORBMouseTracking *const &item) {
    if (item->IsMouseAtControl()) return;
    IORBMouseTracking *leaving = item; // the list's copy goes with Remove
    // Removal comes before MouseLeave, so the item is no longer listed by the time it hears it.
    Remove(leaving);
    leaving->MouseLeave();
}

// ---- TORBControls ------------------------------------------------------------------------

bool TORBControls::WndProc(TControl *control, TMessage &message) {
    // Every other message returns false, so the caller goes on with its own handling.
    if (message.Msg != WM_SETCURSOR) return false;
    const HWND own = WindowOf(control);
    // Only a WM_SETCURSOR aimed at this control's window with a client-area hit test is taken; a
    // cursor over a child window, the border or the caption passes through.
    if (!own || reinterpret_cast<HWND>(message.WParam) != own || LOWORD(message.LParam) != HTCLIENT) return false;
    // A screen cursor other than crDefault wins over every control's cursor.
    TCursor cursor = Screen()->Cursor();
    if (cursor == crDefault) {
        const POINT screenPoint = Mouse()->CursorPos();
        TControl *target = GetCaptureControl();
        // The capture control counts only when it lies inside this control; otherwise the child
        // under the cursor is used, with ControlAtPos's second argument false.
        if (!target || !obIsChild(control, target)) {
            target = nullptr;
            if (auto *win = dynamic_cast<TWinControl *>(control))
                target = win->ControlAtPos(win->ScreenToClient(screenPoint), false);
        }
        if (target) cursor = CursorOf(target, screenPoint);
        // For example, a target whose cursor is crDefault, or no target at all, falls back to this
        // control's own cursor.
        if (cursor == crDefault) cursor = CursorOf(control, screenPoint);
    }
    ::SetCursor(Screen()->Cursors(cursor));
    // A result of 1 tells Windows the cursor has been set and the default handling must not
    // replace it.
    message.Result = 1;
    return true;
}

void TORBControls::SetBoundsRect(TControl *control, const RECT &r) {
    const TControlState saved = control->ControlState();
    TControlState aligning = saved;
    aligning.Include(TControlStateItem::csAligning);
    control->SetControlState(aligning);
    // The state is restored however SetBoundsRect ends, including when it throws.
    auto restore = obScopeExit([control, saved] { control->SetControlState(saved); });
    control->SetBoundsRect(r);
}

void TORBControls::UpdateMargins(TControl *control, int32_t targetDPI, const TORBPadding *margins) {
    // margins must not be null; scaling follows TORBPadding::GetScaledRect, so an unscalable
    // padding passes unchanged.
    const RECT scaled = margins->GetScaledRect(targetDPI);
    control->Margins()->SetMargins(scaled.left, scaled.top, scaled.right, scaled.bottom);
}

POINT TORBControls::GetMousePosClient(TControl *control) { return control->ScreenToClient(Mouse()->CursorPos()); }

void TORBControls::BeginScaling(TWinControl *control, bool &savedAutoSize) {
    // AutoSize is read before it is switched off, so savedAutoSize holds the value from before the
    // bracket.
    control->DisableAlign();
    savedAutoSize = control->AutoSize();
    for (int32_t i = 0; i < control->ControlCount(); ++i) control->Controls(i)->SetIsScaling(true);
    control->SetAutoSize(false);
}

// Must pair with BeginScaling. Each child clears its flag and re-applies its own bounds before
// AutoSize returns and alignment resumes, so the final realign works on the scaled bounds.
void TORBControls::EndScaling(TWinControl *control, bool savedAutoSize) {
    for (int32_t i = 0; i < control->ControlCount(); ++i) {
        TControl *child = control->Controls(i);
        child->SetIsScaling(false);
        child->UpdateBoundsRect(child->BoundsRect());
    }
    control->SetAutoSize(savedAutoSize);
    control->EnableAlign();
}

// ---- TORBSubControlOptions ---------------------------------------------------------------

TORBSubControlOptions::TORBSubControlOptions(TControl *owner) : FOwner(owner) {}

TORBSubControlOptions::~TORBSubControlOptions() = default;

void TORBSubControlOptions::BeforeDestruction() {
    // The hook and the remove listener go, and pending layout callbacks are cancelled, while the
    // object is still whole; the queued lambdas capture this.
    Detach();
    TORBMainThread::RemoveCallbacks(this);
    TPersistent::BeforeDestruction();
}

void TORBSubControlOptions::SetAlign(TORBBoolean value) {
    if (FAlign == value) return;
    FAlign = value;
    Changed();
}

void TORBSubControlOptions::SetPosition(TORBBorder value) {
    if (FPosition == value) return;
    FPosition = value;
    Changed();
}

// Copies Align and Position without their setters and raises one Changed; any other source goes to
// TPersistent.
void TORBSubControlOptions::Assign(const TPersistent *source) {
    auto *options = dynamic_cast<const TORBSubControlOptions *>(source);
    if (!options) {
        TPersistent::Assign(source);
        return;
    }
    FAlign = options->FAlign;
    FPosition = options->FPosition;
    Changed();
}

void TORBSubControlOptions::SetControl(TControl *value) {
    if (value == FControl) return;
    // This check runs before Detach, so a rejected value leaves the current sub-control attached.
    // A value that fails Validate below has already been detached by it.
    if (value && obIsChild(value, FOwner)) throw EInvalidArgument(kInvalidSubControl);
    Detach();
    if (!value) {
        Changed();
        return;
    }
    Attach(value);
    if (!Validate()) throw EInvalidArgument(kInvalidSubControl);
    Changed();
}

// FControl is set before the hook and listener, and the parent comes last. Should SetParent fail,
// the Detach given as rollback undoes the hook and the listener.
void TORBSubControlOptions::Attach(TControl *control) {
    FControl = control;
    FHook = std::make_unique<TWindowMethodHook>(
        control, [this](TMessage &message, const TWndMethod &next) { HookProc(message, next); });
    TORBObjectLinks::RegisterRemoveListener(control, this);
    obWithRollback([&] { control->SetParent(FOwner->Parent()); }, [this] { Detach(); });
}

void TORBSubControlOptions::Detach() {
    // FControl is cleared first, so a Detach reached again while the hook is torn down returns at
    // once.
    if (!FControl) return;
    TControl *control = FControl;
    FControl = nullptr;
    FHook.reset();
    TORBObjectLinks::UnregisterRemoveListener(this, control);
    TORBMainThread::RemoveCallbacks(this);
}

void TORBSubControlOptions::Removing(TObject *obj) {
    if (obj == FControl) Detach();
}

// Runs before every layout use, because the sub-control may have been moved to another parent
// since it was set. alNone and no margins keep the align engine from fighting AlignControl's
// placement.
bool TORBSubControlOptions::Validate() {
    if (!FControl) return false;
    if (FControl->Parent() != FOwner->Parent()) {
        Detach();
        return false;
    }
    FControl->SetAlign(TAlign::alNone);
    FControl->SetAlignWithMargins(false);
    return true;
}

void TORBSubControlOptions::HookProc(TMessage &message, const TWndMethod &next) {
    // Moves made while the owner is being aligned come from that layout itself and schedule
    // nothing.
    if (message.Msg == WM_WINDOWPOSCHANGED && !FOwner->ControlState().Contains(TControlStateItem::csAligning)) {
        // One pending layout per owner: the sub-control may move many times in a row.
        TORBMainThread::RemoveCallbacks(this);
        // Tagged with this, so the RemoveCallbacks above, Detach and BeforeDestruction can cancel
        // it.
        TORBMainThread::RunAsyncProc([this] { Changed(); }, this);
    }
    next(message);
    ControlMessageHandled(message);
}

int32_t TORBSubControlOptions::Gap() const {
    // A DPI of zero or less falls back to the system DPI.
    int32_t dpi = obGetCurrentDpi(FOwner);
    if (dpi <= 0) dpi = obGetSystemDpi();
    const bool horizontal = FPosition == TORBBorder::mLeft || FPosition == TORBBorder::mRight;
    return obDpiApply(horizontal ? kHorizontalGap : kVerticalGap, dpi);
}

// Example with mRight, r = (0,0,300,30), a sub-control 60 by 20 and gap 5: placed is
// (240,0,300,20) unless Align is True, which keeps bottom 30; r.right becomes 235. For Left and
// Right only True stretches; for Top and Bottom only False keeps the width.
void TORBSubControlOptions::AlignControl(RECT &r) {
    if (!Validate()) return;
    const int32_t gap = Gap();
    const int32_t width = FControl->ExplicitWidth(), height = FControl->ExplicitHeight();
    RECT placed = r;
    switch (FPosition) {
    case TORBBorder::mLeft:
        placed.right = placed.left + width;
        if (FAlign != TORBBoolean::True) placed.bottom = placed.top + height;
        r.left += gap + width;
        break;
    case TORBBorder::mRight:
        placed.left = placed.right - width;
        if (FAlign != TORBBoolean::True) placed.bottom = placed.top + height;
        r.right -= gap + width;
        break;
    case TORBBorder::mTop:
        placed.bottom = placed.top + height;
        if (FAlign == TORBBoolean::False) placed.right = placed.left + width;
        r.top += gap + height;
        break;
    case TORBBorder::mBottom:
        placed.top = placed.bottom - height;
        if (FAlign == TORBBoolean::False) placed.right = placed.left + width;
        r.bottom -= gap + height;
        break;
    }
    TORBControls::SetBoundsRect(FControl, placed);
}

// Example with mTop, 100 by 20, a sub-control 60 by 15 and gap 2: width stays max(100,60)=100,
// height becomes 20+2+15=37.
void TORBSubControlOptions::CalculateAutoSize(int32_t &width, int32_t &height) {
    if (!Validate()) return;
    const int32_t gap = Gap();
    if (FPosition == TORBBorder::mTop || FPosition == TORBBorder::mBottom) {
        width = std::max(width, FControl->ExplicitWidth());
        height += gap + FControl->ExplicitHeight();
    } else {
        height = std::max(height, FControl->ExplicitHeight());
        width += gap + FControl->ExplicitWidth();
    }
}

// Undoes only the addition along the Position axis; the max taken across it by CalculateAutoSize
// is not reversed.
void TORBSubControlOptions::SubtractSize(int32_t &width, int32_t &height) {
    if (!Validate()) return;
    const int32_t gap = Gap();
    if (FPosition == TORBBorder::mTop || FPosition == TORBBorder::mBottom)
        height -= gap + FControl->ExplicitHeight();
    else
        width -= gap + FControl->ExplicitWidth();
}

void TORBSubControlOptions::UpdateVisibility() {
    if (FControl) FControl->SetVisible(FOwner->Visible());
}

bool TORBSubControlOptions::SetFocus() {
    auto *win = dynamic_cast<TWinControl *>(FControl);
    if (!win || !win->CanFocus()) return false;
    win->SetFocus();
    return true;
}

void TORBSubControlOptions::Changed() {
    // A destroying owner is left alone; the protected Resize is reached through TControlAccess.
    if (FOwner->ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    FOwner->AdjustSize();
    (FOwner->*(&TControlAccess::Resize))();
    FOwner->Invalidate();
}
