// The graphic root, and what both roots share: hints, styles and the colour schema.
#include "ORB.UI.Controls.Base.Internal.h"

#include "ORB.ObjectLinks.h"
#include "ORB.UI.Animation.h"
#include "ORB.Utils.RTTI.h"

#include "HintWindowClass.h"

namespace ControlsBaseDetail {

// CM_HINTSHOW carries the THintInfo in LParam.
THintInfo *HintInfo(const TMessage &message) { return reinterpret_cast<THintInfo *>(message.LParam); }

void RefreshStyles(TObject *control) {
    // Each published TORBStyle property is told its resources changed, with no resource named, so
    // it re-resolves.
    TRTTI::EnumClassProperties<TORBStyle>(
        control, [](TORBStyle *style) { style->ResourceChanged(style, nullptr); }, false,
        TMemberVisibilities{TMemberVisibility::mvPublished});
}

void ApplyColorSchema(TObject *control, const TORBColorSchema &schema) {
    TRTTI::EnumClassProperties<IORBColorSchema>(
        control, [&schema](IORBColorSchema *target) { target->ApplyColorSchema(schema); }, true,
        TMemberVisibilities{TMemberVisibility::mvPublished});
}

void ApplyDefaultSize(TControl *control, SIZE size) {
    // When either dimension is zero, both are replaced by the DPI-scaled default size, even one
    // that was already set.
    if (control->Width() != 0 && control->Height() != 0) return;
    control->SetBounds(control->Left(), control->Top(), obDpiApply(size.cx, control->CurrentPPI()),
                       obDpiApply(size.cy, control->CurrentPPI()));
}

void ReleaseLinks(TControl *control, IORBMouseTracking *tracking) {
    // Mouse tracking, object links and the control's animations are dropped, so none of them
    // reaches the control after destruction.
    TORBMouseTracker::Untrack(tracking);
    TORBObjectLinks::Release(control);
    obAnimationManager()->RemoveOwner(control);
}

void SetCollection(TComponent *control, IInterface *listener, TORBCustomResourceCollection *&field,
                   TORBCustomResourceCollection *value) {
    if (field) {
        field->RemoveListener(listener);
        control->RemoveFreeNotification(field);
    }
    field = value;
    if (field) {
        field->FreeNotification(control);
        field->AddListener(listener);
    }
}

void AdoptParentDpi(TControl *control) {
    TWinControl *parent = control->Parent();
    // The control rescales only when its PPI differs from the parent's.
    if (parent && parent->CurrentPPI() != control->CurrentPPI()) control->ScaleForPPI(parent->CurrentPPI());
}

} // namespace ControlsBaseDetail

using namespace ControlsBaseDetail;

TORBGraphicControl::TORBGraphicControl(TComponent *owner) : TGraphicControl(owner), FMargins(New<TORBMargins>(3)) {
    TControlStyle style = ControlStyle();
    style.Include(TControlStyleItem::csCaptureMouse);
    SetControlStyle(style);
    // Unlike the windowed root, a margin change here is applied without disabling alignment.
    FMargins->SetOnChanged([this](TObject *) { UpdateMargins(); });
}

TORBGraphicControl::~TORBGraphicControl() = default;

void TORBGraphicControl::AfterConstruction() {
    // The graphic root makes no padding; FBuilt is set before the inherited AfterConstruction, so
    // refreshes from here on run.
    FBuilt = true;
    TGraphicControl::AfterConstruction();
    // Every style the control holds (its subclass's too) draws at the DPI it is born at.
    SetTargetDPI(CurrentPPI());
    ApplyDefaultSize(this, FDefaultSize);
    UpdateMargins();
    UpdateTransparency();
}

void TORBGraphicControl::BeforeDestruction() {
    Destroying();
    SetResourceCollection(nullptr);
    ReleaseLinks(this, this);
    TGraphicControl::BeforeDestruction();
}

void TORBGraphicControl::SetResourceCollection(TORBCustomResourceCollection *value) {
    if (FResourceCollection == value) return;
    SetCollection(this, static_cast<IORBResourceChangeListener *>(this), FResourceCollection, value);
    // Clearing the collection during destruction skips the style refresh.
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    // The styles re-resolve whenever the collection changed, also when it was cleared.
    RefreshStyles();
    FullRefresh();
}

void TORBGraphicControl::Notification(TComponent *component, TOperation operation) {
    TGraphicControl::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FResourceCollection) SetResourceCollection(nullptr);
}

void TORBGraphicControl::ResourceChanged(TObject *sender, TORBResource *) {
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    if (sender && sender == FResourceCollection) RefreshStyles();
    FullRefresh();
}

void TORBGraphicControl::UpdateMargins() { TORBControls::UpdateMargins(this, CurrentPPI(), FMargins.get()); }

void TORBGraphicControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TGraphicControl::SetBounds(left, top, width, height);
    // OnBoundsChanged fires after every SetBounds, even when the bounds did not change.
    if (FOnBoundsChanged) FOnBoundsChanged(this);
}

void TORBGraphicControl::SetParent(TWinControl *parent) {
    TGraphicControl::SetParent(parent);
    // Removing the control from its parent does no rescaling and no margin update.
    if (!parent) return;
    AdoptParentDpi(this);
    UpdateMargins();
}

void TORBGraphicControl::Invalidate() { InvalidateRect(ClientRect()); }

void TORBGraphicControl::InvalidateRect(const RECT &r) {
    TWinControl *parent = Parent();
    if (!parent || !parent->HandleAllocated()) return;
    RECT area = r;
    // With no window of its own, the control invalidates its area of the parent: r {0, 0, 50, 20}
    // at Left 10, Top 5 becomes {10, 5, 60, 25} on the parent.
    OffsetRect(&area, Left(), Top());
    ::InvalidateRect(parent->Handle(), &area, TRUE);
}

void TORBGraphicControl::AdjustSize() {
    TGraphicControl::AdjustSize();
    // A size change under AutoSize asks the parent to realign.
    if (AutoSize()) RequestAlign();
}

void TORBGraphicControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    // There is no scaling bracket here, unlike the windowed root.
    TGraphicControl::ChangeScale(m, d, isDpiChange);
    SetTargetDPI(CurrentPPI());
    UpdateMargins();
}

void TORBGraphicControl::Loaded() {
    TGraphicControl::Loaded();
    UpdateMargins();
    // The margins are set again after loading, then FullRefresh runs, which was skipped while
    // loading.
    FullRefresh();
}

void TORBGraphicControl::FullRefresh() {
    if (!FBuilt || ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    // Unlike the windowed root, there is no Recalculate or Realign here: the size is adjusted, the
    // transparency updated, then the control repaints.
    AdjustSize();
    UpdateTransparency();
    Invalidate();
}

void TORBGraphicControl::RefreshStyles() { ControlsBaseDetail::RefreshStyles(this); }

void TORBGraphicControl::ApplyColorSchema(const TORBColorSchema &schema) {
    ControlsBaseDetail::ApplyColorSchema(this, schema);
}

void TORBGraphicControl::DoGetHint(POINT p, std::wstring &hint) {
    if (FOnGetHint) FOnGetHint(this, p.x, p.y, hint);
}

bool TORBGraphicControl::IsMouseAtControl() {
    TWinControl *parent = Parent();
    if (!parent || !parent->HandleAllocated()) return false;
    // While the mouse is captured, the pointer counts as being at the control even outside it.
    if (MouseCapture()) return true;
    const POINT p = TORBControls::GetMousePosClient(this);
    const RECT client = ClientRect();
    return PtInRect(&client, p) && Perform(CM_HITTEST, 0, MAKELPARAM(p.x, p.y)) != 0;
}

void TORBGraphicControl::MouseEnter() {
    FMouseInControl = true;
    if (FOnMouseEnter) FOnMouseEnter(this);
}

void TORBGraphicControl::MouseLeave() {
    if (FOnMouseLeave) FOnMouseLeave(this);
    FMouseInControl = false;
}

void TORBGraphicControl::MouseMove(TShiftState shift, int x, int y) {
    // Tracking starts on every mouse move, with no hit test, unlike the windowed root.
    TORBMouseTracker::Track(this);
    TGraphicControl::MouseMove(shift, x, y);
}

void TORBGraphicControl::WndProc(TMessage &message) {
    if (TORBControls::WndProc(this, message)) return;
    switch (message.Msg) {
    case WM_ERASEBKGND:
        message.Result = 1;
        return;
    case CM_HINTSHOW: {
        TGraphicControl::WndProc(message);
        THintInfo *info = HintInfo(message);
        info->HintWindowClass = obSkinnedHintWindowClass(info->HintWindowClass);
        DoGetHint(info->CursorPos, info->HintStr);
        return;
    }
    case CM_FONTCHANGED:
        TGraphicControl::WndProc(message);
        FullRefresh();
        return;
    case CM_TEXTCHANGED:
        // Default handling takes the new text, then the control repaints to show it.
        DefaultHandler(message);
        Invalidate();
        return;
    default:
        TGraphicControl::WndProc(message);
    }
}
