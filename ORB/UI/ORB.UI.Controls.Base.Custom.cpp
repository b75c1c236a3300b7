// The windowed roots: the DPI-scaling bracket, the Recalculate cycle, focus, hints, styles.
#include "ORB.UI.Controls.Base.Internal.h"

#include "ORB.ObjectLinks.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Forms.h"
#include "HintWindowClass.h"

using namespace ControlsBaseDetail;

namespace {
// Sends CM_SCALECHANGED even when the work between the two messages raises.
template <typename TWork> void WithScaleMessages(TControl *control, TWork work) {
    control->Perform(CM_SCALECHANGING);
    obWithFinally(work, [control] { control->Perform(CM_SCALECHANGED); });
}

} // namespace

// ---- TCustomScalableControl ----------------------------------------------------------------

void TCustomScalableControl::ScaleForPPI(int32_t newPPI) {
    // The inherited rescale runs inside a CM_SCALECHANGING / CM_SCALECHANGED pair, so any
    // ChangeScale it leads to opens a nested bracket and only this outer pair begins and ends the
    // scaling.
    WithScaleMessages(this, [&] { TCustomControl::ScaleForPPI(newPPI); });
}

// ---- TORBCustomControl -------------------------------------------------------------------

TORBCustomControl::TORBCustomControl(TComponent *owner) : TCustomScalableControl(owner), FMargins(New<TORBMargins>(3)) {
    // csCaptureMouse keeps mouse messages coming to the control while a button is held and the
    // pointer leaves it.
    TControlStyle style = ControlStyle();
    style.Include(TControlStyleItem::csCaptureMouse);
    SetControlStyle(style);
    // The margins are applied between DisableAlign and EnableAlign, so the parent realigns once,
    // after UpdateMargins; EnableAlign runs even when UpdateMargins raises.
    FMargins->SetOnChanged([this](TObject *) {
        DisableAlign();
        obWithFinally([this] { UpdateMargins(); }, [this] { EnableAlign(); });
    });
}

TORBCustomControl::~TORBCustomControl() = default;

TOwned<TORBPadding> TORBCustomControl::CreatePadding() { return New<TORBPadding>(0); }

TORBPadding *TORBCustomControl::Padding() {
    // Not in the constructor, where the descendant's CreatePadding is not reached yet.
    if (!FPadding) {
        FPadding = CreatePadding();
        // A padding change refreshes the control; before FBuilt, FullRefresh does nothing.
        FPadding->SetOnChanged([this](TObject *) { FullRefresh(); });
    }
    return FPadding.get();
}

void TORBCustomControl::AfterConstruction() {
    // The padding is created here, after the constructors have run, so a descendant's
    // CreatePadding override is the one called.
    Padding();
    // FBuilt is set before the inherited AfterConstruction, so from here on Recalculate and
    // FullRefresh are no longer skipped.
    FBuilt = true;
    TCustomScalableControl::AfterConstruction();
    // Every style the control holds (its subclass's too) draws at the DPI it is born at.
    SetTargetDPI(CurrentPPI());
    ApplyDefaultSize(this, FDefaultSize);
    UpdateMargins();
    UpdateTransparency();
}

void TORBCustomControl::BeforeDestruction() {
    // Destroying comes first, so ResourceChanged, FullRefresh, Recalculate and InvalidateRect
    // return early during the rest of the teardown.
    Destroying();
    if (Parent())
        if (TCustomForm *form = ParentForm()) form->ControlRemoving(this);
    SetResourceCollection(nullptr);
    ReleaseLinks(this, this);
    TCustomScalableControl::BeforeDestruction();
}

void TORBCustomControl::SetResourceCollection(TORBCustomResourceCollection *value) {
    if (FResourceCollection == value) return;
    // The old collection loses its listener and free notification before the field changes; either
    // side may be nullptr.
    SetCollection(this, static_cast<IORBResourceChangeListener *>(this), FResourceCollection, value);
    // Clearing the collection during BeforeDestruction stops here, without re-resolving styles or
    // refreshing.
    if (IsDestroying(this)) return;
    // The styles re-resolve whenever the collection changed, also when it was cleared.
    RefreshStyles();
    FullRefresh();
}

void TORBCustomControl::Notification(TComponent *component, TOperation operation) {
    TCustomScalableControl::Notification(component, operation);
    // When the collection is freed, the field is cleared so it no longer points at it.
    if (operation == TOperation::opRemove && component == FResourceCollection) SetResourceCollection(nullptr);
}

void TORBCustomControl::ResourceChanged(TObject *sender, TORBResource *) {
    if (IsDestroying(this)) return;
    // Only a change from this control's own collection re-resolves the styles; any other sender,
    // or nullptr, just refreshes.
    if (sender && sender == FResourceCollection) RefreshStyles();
    FullRefresh();
}

void TORBCustomControl::SetParent(TWinControl *parent) {
    TCustomScalableControl::SetParent(parent);
    // After reparenting, the control rescales to the parent's PPI when the two differ.
    AdoptParentDpi(this);
}

void TORBCustomControl::UpdateMargins() { TORBControls::UpdateMargins(this, CurrentPPI(), FMargins.get()); }

void TORBCustomControl::SetTransparent(bool value) {
    if (FTransparent == value) return;
    FTransparent = value;
    UpdateTransparency();
    Invalidate();
}

// csOpaque is set only while not transparent, so a transparent control lets what is beneath it
// show through.
void TORBCustomControl::UpdateTransparency() {
    TControlStyle style = ControlStyle();
    if (FTransparent)
        style.Exclude(TControlStyleItem::csOpaque);
    else
        style.Include(TControlStyleItem::csOpaque);
    SetControlStyle(style);
}

void TORBCustomControl::Recalculate() {
    const TComponentState state = ComponentState();
    // Skipped while loading; Loaded calls Recalculate once the properties are read.
    if (!FBuilt || state.Contains(TComponentStateItem::csLoading) || state.Contains(TComponentStateItem::csDestroying))
        return;
    BoundsChanged();
    AdjustSize();
    // AdjustSize may change the bounds under AutoSize, so the layout is recomputed at the new size
    // before Calculate.
    if (AutoSize()) BoundsChanged();
    Calculate();
    Invalidate();
}

void TORBCustomControl::FullRefresh() {
    if (!FBuilt || IsDestroying(this)) return;
    UpdateTransparency();
    Recalculate();
    Realign();
}

void TORBCustomControl::RefreshStyles() { ControlsBaseDetail::RefreshStyles(this); }

void TORBCustomControl::ApplyColorSchema(const TORBColorSchema &schema) {
    ControlsBaseDetail::ApplyColorSchema(this, schema);
}

// Only stores the section.
void TORBCustomControl::Localize(const std::wstring &section) { FLanguageSection = section; }

void TORBCustomControl::Loaded() {
    TCustomScalableControl::Loaded();
    DoLoaded();
    Recalculate();
}

void TORBCustomControl::Resize() {
    TCustomScalableControl::Resize();
    if (!IsDestroying(this)) BoundsChanged();
}

void TORBCustomControl::AdjustSize() {
    if (ControlState().Contains(TControlStateItem::csAligning)) return;
    // Calling SetBounds with the same bounds runs any SetBounds override, so its size rules apply
    // again.
    SetBounds(Left(), Top(), Width(), Height());
    TCustomScalableControl::AdjustSize();
}

RECT TORBCustomControl::GetClientRect() {
    // Without a handle, the client area is the whole control from 0,0: for a 120 x 25 control, {0,
    // 0, 120, 25}.
    if (!HandleAllocated()) return RECT{0, 0, Width(), Height()};
    return TCustomScalableControl::GetClientRect();
}

void TORBCustomControl::AdjustClientRect(RECT &rect) {
    TCustomScalableControl::AdjustClientRect(rect);
    auto deflate = [&rect](const RECT &by) {
        rect.left += by.left;
        rect.top += by.top;
        rect.right -= by.right;
        rect.bottom -= by.bottom;
    };
    // The content offsets come off first, then the padding at the current PPI. For example, {0, 0,
    // 120, 25} with zero offsets and a padding of 2 on each side gives {2, 2, 118, 23}.
    deflate(GetContentOffsets());
    deflate(Padding()->GetScaledRect(CurrentPPI()));
}

void TORBCustomControl::Invalidate() { InvalidateRect(ClientRect()); }

void TORBCustomControl::InvalidateRect(const RECT &r) {
    // The erase flag is TRUE, but WM_ERASEBKGND is answered without painting.
    if (IsDestroying(this) || !HandleAllocated()) return;
    ::InvalidateRect(Handle(), &r, TRUE);
}

void TORBCustomControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    WithScaleMessages(this, [&] {
        TCustomScalableControl::ChangeScale(m, d, isDpiChange);
        // The styles and margins are moved to the new PPI while the scaling lock is still held.
        SetTargetDPI(CurrentPPI());
        UpdateMargins();
    });
}

void TORBCustomControl::ScaleChanging() {
    // Only the outermost bracket begins the scaling and saves AutoSize. For example, ScaleForPPI
    // raises the count to 1, the ChangeScale it calls raises it to 2, that closes to 1, and the
    // outer close reaches 0 and ends the scaling.
    if (++FScalingLockCount == 1) TORBControls::BeginScaling(this, FSavedAutoSize);
}

void TORBCustomControl::ScaleChanged() {
    if (--FScalingLockCount < 0) {
        FScalingLockCount = 0; // the next bracket starts from a sound count
        throw EInvalidOperation(ClassName());
    }
    if (FScalingLockCount == 0) TORBControls::EndScaling(this, FSavedAutoSize);
}

void TORBCustomControl::SetFocusOnClick() {
    if (!Focused() && CanFocus()) SetFocus();
}

void TORBCustomControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (FFocusOnClick) {
        // SetFocus can run handlers that free the control; the token keeps the inherited MouseDown
        // from running on a freed object.
        auto alive = AliveToken();
        SetFocusOnClick();
        if (alive.expired()) return;
    }
    TCustomScalableControl::MouseDown(button, shift, x, y);
}

void TORBCustomControl::DoGetHint(POINT p, std::wstring &hint) {
    if (FOnGetHint) FOnGetHint(this, p.x, p.y, hint);
}

bool TORBCustomControl::IsMouseAtControl() {
    if (!HandleAllocated() || !IsWindowVisible(Handle())) return false;
    const POINT p = TORBControls::GetMousePosClient(this);
    const RECT client = ClientRect();
    // The point must lie in the client rectangle, and the control's CM_HITTEST must accept it.
    return PtInRect(&client, p) && Perform(CM_HITTEST, 0, MAKELPARAM(p.x, p.y)) != 0;
}

void TORBCustomControl::MouseEnter() {
    FMouseInControl = true;
    // The cursor is updated at once on entry, not on the next mouse move.
    if (HandleAllocated())
        SendMessageW(Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void TORBCustomControl::MouseLeave() {
    // OnMouseLeave may free the control, so the flag is cleared only while it still exists.
    auto alive = AliveToken();
    if (FOnMouseLeave) FOnMouseLeave(this);
    if (!alive.expired()) FMouseInControl = false;
}

// The window's bounds as they are now, taken before the window's size is acted on.
static void TakeWindowBounds(TWinControl *control) {
    RECT r;
    if (!GetWindowRect(control->Handle(), &r)) return;
    // The RECT is mapped as two POINTs, from screen coordinates to the parent's client
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(control->Handle()), reinterpret_cast<POINT *>(&r), 2);
    const RECT bounds = control->BoundsRect();
    if (!EqualRect(&r, &bounds)) control->UpdateBoundsRect(r);
}

void TORBCustomControl::WndProc(TMessage &message) {
    // The shared handler comes first; when it returns true, the message is consumed.
    if (TORBControls::WndProc(this, message)) return;
    switch (message.Msg) {
    case WM_ERASEBKGND:
        message.Result = 1;
        return;
    case WM_PAINT:
        // WParam 0 means the caller gave no DC, and only then is the painting double buffered.
        if (message.WParam == 0 && DoubleBuffered()) {
            PaintDoubleBuffered(message);
            return;
        }
        break;
    case WM_MOUSEMOVE:
        if (IsMouseAtControl()) TORBMouseTracker::Track(this);
        break;
    case WM_SIZE: {
        if (!IsDestroying(this)) {
            // Only a child window's bounds are read back from its window.
            if (GetWindowLongW(Handle(), GWL_STYLE) & WS_CHILD) TakeWindowBounds(this);
            BoundsChanged();
        }
        auto alive = AliveToken();
        TCustomScalableControl::WndProc(message);
        if (alive.expired()) return;
        // The parent's auto size is adjusted after this control's resize is handled, and not when
        // the control was freed.
        if (Parent() && Parent()->AutoSize()) Parent()->AdjustSize();
        return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        auto alive = AliveToken();
        TCustomScalableControl::WndProc(message);
        // FocusChanged runs after the inherited handling, so Focused already tells the new state.
        if (!alive.expired()) FocusChanged();
        return;
    }
    case CM_SCALECHANGING:
        ScaleChanging();
        return;
    case CM_SCALECHANGED:
        ScaleChanged();
        return;
    case CM_HINTSHOW: {
        TCustomScalableControl::WndProc(message);
        THintInfo *info = HintInfo(message);
        info->HintWindowClass = obSkinnedHintWindowClass(info->HintWindowClass);
        // The hint window becomes the skinned class, then DoGetHint may rewrite the text for the
        // cursor position.
        DoGetHint(info->CursorPos, info->HintStr);
        return;
    }
    case CM_FONTCHANGED:
        TCustomScalableControl::WndProc(message);
        FullRefresh();
        return;
    case CM_DIALOGCHAR:
        if (DialogChar(message)) {
            // Result 1 tells the dialog the accelerator was handled.
            message.Result = 1;
            return;
        }
        break;
    case CM_ENABLEDCHANGED:
        TCustomScalableControl::WndProc(message);
        // After an enable change, the cursor under the pointer is refreshed to match the new
        // state.
        if (HandleAllocated() && IsMouseAtControl())
            SendMessageW(Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return;
    default:
        break;
    }
    TCustomScalableControl::WndProc(message);
}

void TORBCustomControl::Paint() {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(ClientRect());
}
