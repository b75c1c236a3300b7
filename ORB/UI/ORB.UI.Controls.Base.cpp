// Padding and margins, the option base, the styles, the wheel settings, the free functions
// and the unit's start-up.
#include "ORB.UI.Controls.Base.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "Forms.h"
#include "Graphics.h"
#include "Menus.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Text colours, linked with InitializeLink's second argument false, unlike the four frame and
// background colours.
const wchar_t kColorText[] = L"Common.Colors.Text";
const wchar_t kColorTextDisabled[] = L"Common.Colors.TextDisabled";

// Unscaled indent that obWidthWithIndent adds to a positive width.
constexpr int32_t kIndentWidth = 5;
} // namespace

// ---- TORBPadding -------------------------------------------------------------------------

TORBPadding::TORBPadding(int32_t defaultValue)
    : FBottom(defaultValue), FLeft(defaultValue), FRight(defaultValue), FTop(defaultValue), FDefault(defaultValue) {}

// Sides 4,4,4,4 give 4; 4,4,4,5 give 0, the same as four zero sides.
int32_t TORBPadding::All() const { return FBottom == FLeft && FLeft == FRight && FRight == FTop ? FTop : 0; }

void TORBPadding::SetAll(int32_t value) {
    if (FBottom == value && FLeft == value && FRight == value && FTop == value) return;
    FBottom = FLeft = FRight = FTop = value;
    Changed();
}

// Index order Bottom, Left, Right, Top; any other index throws EArgumentOutOfRangeException.
int32_t &TORBPadding::SideRef(int32_t index) {
    switch (index) {
    case 0:
        return FBottom;
    case 1:
        return FLeft;
    case 2:
        return FRight;
    case 3:
        return FTop;
    default:
        throw EArgumentOutOfRangeException();
    }
}

// The const_cast only shares SideRef; the side is read, never written.
int32_t TORBPadding::Sides(int32_t index) const { return const_cast<TORBPadding *>(this)->SideRef(index); }

void TORBPadding::SetSides(int32_t index, int32_t value) { SetSide(SideRef(index), value); }

void TORBPadding::SetSide(int32_t &side, int32_t value) {
    if (side == value) return;
    side = value;
    Changed();
}

void TORBPadding::SetScalable(bool value) {
    if (FScalable == value) return;
    FScalable = value;
    Changed();
}

// With Default 3: four sides of 3 store nothing, four of 5 store All, and Bottom 3, Left 5, Right
// 3, Top 3 store only Left.
bool TORBPadding::IsAllStored() const {
    const bool equal = FBottom == FLeft && FLeft == FRight && FRight == FTop;
    return equal && FTop != FDefault;
}

bool TORBPadding::IsSideStored(int32_t index) const {
    const bool equal = FBottom == FLeft && FLeft == FRight && FRight == FTop;
    return !equal && Sides(index) != FDefault;
}

// From a padding the fields are copied directly with one Changed, even when nothing differs. From
// TMargins the setters raise up to four Changed. Neither copies Scalable or Default.
void TORBPadding::Assign(const TPersistent *source) {
    if (auto *padding = dynamic_cast<const TORBPadding *>(source)) {
        FBottom = padding->FBottom;
        FLeft = padding->FLeft;
        FRight = padding->FRight;
        FTop = padding->FTop;
        Changed();
        return;
    }
    if (auto *margins = dynamic_cast<const TMargins *>(source)) {
        SetLeft(margins->Left());
        SetTop(margins->Top());
        SetRight(margins->Right());
        SetBottom(margins->Bottom());
        return;
    }
    TPersistent::Assign(source);
}

void TORBPadding::AssignRect(const RECT &r) {
    // Each side goes through its setter, so up to four Changed calls, none for sides already
    // equal.
    SetLeft(r.left);
    SetTop(r.top);
    SetRight(r.right);
    SetBottom(r.bottom);
}

RECT TORBPadding::GetScaledRect(int32_t targetDPI) const {
    // Example: Scalable at 144 DPI, side 5 gives 7.5, truncated to 7; at 120 DPI, side 3 gives
    // 3.75, truncated to 3.
    if (!FScalable || targetDPI == kDesignDpi) return GetAsRect();
    const float factor = static_cast<float>(targetDPI) / static_cast<float>(kDesignDpi);
    auto scale = [factor](int32_t side) { return static_cast<int32_t>(static_cast<float>(side) * factor); };
    return RECT{scale(FLeft), scale(FTop), scale(FRight), scale(FBottom)};
}

void TORBPadding::Changed() {
    // Without a handler a change goes unreported.
    if (FOnChanged) FOnChanged(this);
}

// ---- Styles ------------------------------------------------------------------------------

void TORBStyleBackground::InitializeResources() {
    // These four links fill colour slots 0 to 3, the order the accessors read.
    ColorBorder1()->InitializeLink(kColorBorder1);
    ColorBorder2()->InitializeLink(kColorBorder2);
    ColorContent1()->InitializeLink(kColorContent1);
    ColorContent2()->InitializeLink(kColorContent2);
}

void TORBStyleBackground::Draw(TCanvas *canvas, const RECT &r, bool transparent, TORBBorders borders) {
    // transparent skips only the gradient; the frame is always drawn.
    if (!transparent) obDrawGradientAlpha(canvas, r, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
    obDrawDoubleFrameAlpha(canvas, r, ColorBorder1()->GetValue(), ColorBorder2()->GetValue(), borders);
}

void TORBStyleContent::InitializeResources() {
    // The inherited links come first, so slots 0 to 3 are set before the text colours take 4 and
    // 5.
    TORBStyleBackground::InitializeResources();
    ColorText()->InitializeLink(kColorText, false);
    ColorTextDisabled()->InitializeLink(kColorTextDisabled, false);
}

TColor TORBStyleContent::GetTextColor(bool enabled) {
    return (enabled ? ColorText() : ColorTextDisabled())->GetAsColor();
}

// ---- TORBMouseWheel ----------------------------------------------------------------------

int32_t TORBMouseWheel::ScrollLines = 1;
// Match the values InitializeORBUIControlsBase sets again at start-up.
int32_t TORBMouseWheel::ScrollLinesAlt = 2;
int32_t TORBMouseWheel::ScrollLinesCtrl = 4;

int32_t TORBMouseWheel::GetScrollLines(TShiftState shift) {
    int32_t lines = ScrollLines;
    // Ctrl is tested first, so with both Ctrl and Alt held the Ctrl setting wins.
    if (shift.Contains(TShiftStateItem::ssCtrl))
        lines = ScrollLinesCtrl;
    else if (shift.Contains(TShiftStateItem::ssAlt))
        lines = ScrollLinesAlt;
    // Example: ScrollLinesCtrl 0 with Ctrl held gives the system's wheel scroll lines, or 3 when
    // there is no Mouse object.
    if (lines < 1) lines = Mouse() ? Mouse()->WheelScrollLines() : 3;
    return lines;
}

TORBMouseWheelDirection TORBMouseWheel::DeltaToDirection(int32_t delta) {
    // Zero counts as down, the same as a positive delta.
    return delta < 0 ? TORBMouseWheelDirection::mwdUp : TORBMouseWheelDirection::mwdDown;
}

void TORBMouseWheel::HWheelToWheel(TControl *control, TMessage &message) {
    // Example: a tilt with delta +120 is sent as WM_MOUSEWHEEL with Shift and delta -120, which
    // DeltaToDirection calls up. lParam passes unchanged.
    const WORD keys = static_cast<WORD>(GET_KEYSTATE_WPARAM(message.WParam) | MK_SHIFT);
    const auto delta = static_cast<int16_t>(-GET_WHEEL_DELTA_WPARAM(message.WParam));
    const WPARAM wParam = MAKEWPARAM(keys, static_cast<WORD>(delta));
    message.Result = control->Perform(WM_MOUSEWHEEL, wParam, message.LParam);
}

// ---- Free functions ----------------------------------------------------------------------

TShiftState obGetShiftState() {
    TShiftState result;
    // The high bit of GetKeyState is set while the key is down.
    auto down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    if (down(VK_SHIFT)) result.Include(TShiftStateItem::ssShift);
    if (down(VK_CONTROL)) result.Include(TShiftStateItem::ssCtrl);
    if (down(VK_MENU)) result.Include(TShiftStateItem::ssAlt);
    if (down(VK_LBUTTON)) result.Include(TShiftStateItem::ssLeft);
    if (down(VK_MBUTTON)) result.Include(TShiftStateItem::ssMiddle);
    if (down(VK_RBUTTON)) result.Include(TShiftStateItem::ssRight);
    return result;
}

bool obCanUpdate(TComponent *component) {
    // Walks the owner chain until a null owner; a null component gives true.
    for (; component; component = component->Owner()) {
        const TComponentState state = component->ComponentState();
        if (state.Contains(TComponentStateItem::csLoading) || state.Contains(TComponentStateItem::csWriting) ||
            state.Contains(TComponentStateItem::csDestroying))
            return false;
    }
    return true;
}

void obDesignerModified(TComponent *) {}

int32_t obCalculateMakeVisibleDelta(int32_t itemTop, int32_t itemBottom, int32_t viewTop, int32_t viewBottom,
                                    int32_t mode) {
    switch (mode) {
    case 1:
        return itemTop - viewTop;
    case 2:
        // Example: item 40..60 in view 0..100 gives 50-50=0, already centred.
        if (itemBottom - itemTop < viewBottom - viewTop) return (itemTop + itemBottom) / 2 - (viewTop + viewBottom) / 2;
        return itemTop - viewTop;
    default:
        if (itemTop < viewTop) return itemTop - viewTop;
        if (itemBottom > viewBottom) return std::min(itemBottom - viewBottom, itemTop - viewTop);
        return 0;
    }
}

bool obIsDragThresholdExceeded(int32_t deltaX, int32_t deltaY, int32_t targetDPI) {
    // Falls back to 5 when there is no Mouse object; a movement equal to the threshold counts as
    // exceeding it.
    const int32_t threshold = obDpiApply(Mouse() ? Mouse()->DragThreshold() : 5, targetDPI);
    return std::max(std::abs(deltaX), std::abs(deltaY)) >= threshold;
}

int32_t obWidthWithIndent(const RECT &r, int32_t targetDPI) {
    const int32_t width = r.right - r.left;
    // Zero and negative widths come back unchanged, so an empty rectangle gets no indent.
    return width < 1 ? width : width + obDpiApply(kIndentWidth, targetDPI);
}

bool obIsChild(TControl *parent, TControl *control) {
    // A null parent gives false; a null control ends the loop at once and also gives false.
    if (!parent) return false;
    for (TControl *c = control; c; c = c->Parent())
        if (c == parent) return true;
    return false;
}

bool obIsDropDownKey(uint16_t key, TShiftState shift) {
    // F4 needs every modifier released; Down needs Alt with neither Shift nor Ctrl.
    if (key == VK_F4)
        return !shift.Contains(TShiftStateItem::ssShift) && !shift.Contains(TShiftStateItem::ssAlt) &&
               !shift.Contains(TShiftStateItem::ssCtrl);
    if (key == VK_DOWN)
        return shift.Contains(TShiftStateItem::ssAlt) && !shift.Contains(TShiftStateItem::ssShift) &&
               !shift.Contains(TShiftStateItem::ssCtrl);
    return false;
}

bool obIsTranslucent(TORBResourceColor *color1, TORBResourceColor *color2) {
    auto translucent = [](TORBResourceColor *color) {
        // A null colour, None and Default count as opaque; only another colour has its alpha read.
        if (!color) return false;
        const TAlphaColor value = color->GetValue();
        return value != TAlphaColor::None && value != TAlphaColor::Default && obAlphaColorGetAlpha(value) < 255;
    };
    return translucent(color1) || translucent(color2);
}

void obSetControlOpaque(TControl *control, bool opaque) {
    // The style is read, changed and written back whole, so other style items stay.
    TControlStyle style = control->ControlStyle();
    if (opaque)
        style.Include(TControlStyleItem::csOpaque);
    else
        style.Exclude(TControlStyleItem::csOpaque);
    control->SetControlStyle(style);
}

int32_t obSaveCanvas(TCanvas *canvas) { return SaveDC(canvas->Handle()); }

void obRestoreCanvas(TCanvas *canvas, int32_t index) {
    // Refresh follows the restore so the canvas drops its record of the objects selected before
    // the restore replaced them.
    RestoreDC(canvas->Handle(), index);
    canvas->Refresh();
}

TCheckBoxState obBooleanToCheckBoxState(bool value) {
    return value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked;
}

TCheckBoxState obFlagsToCheckBoxState(bool hasChecked, bool hasUnchecked) {
    // Both flags give grayed; neither gives unchecked.
    if (hasChecked && hasUnchecked) return TCheckBoxState::cbGrayed;
    return hasChecked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked;
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsBase() {
    // Reset on every start-up, so values changed during a run do not survive a restart.
    TORBMouseWheel::ScrollLines = 1;
    TORBMouseWheel::ScrollLinesAlt = 2;
    TORBMouseWheel::ScrollLinesCtrl = 4;
    // The style refresh and the colour-schema pass walk these published objects.
    TRTTI::RegisterType<TORBPadding>({});
    TRTTI::RegisterType<TORBSubControlOptions>({});
    // The published properties of the two roots of the library's controls: every control
    // lists these before its own.
    TRTTI::RegisterType<TORBGraphicControl>({
        obRttiPublished<TAlign>(L"Align", TAlign::alNone),
        obRttiPublished<TAnchors>(L"Anchors"),
        obRttiPublished<bool>(L"Enabled", true),
        obRttiPublished<std::wstring>(L"Hint"),
        obRttiProperty<&TORBGraphicControl::Margins>(L"Margins", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"Visible", true),
        obRttiPublishedEvent(L"OnBoundsChanged"),
        obRttiPublishedEvent(L"OnGetHint"),
    });
    // These entries precede every descendant's own published properties.
    TRTTI::RegisterType<TORBCustomControl>({
        obRttiPublished<TAlign>(L"Align", TAlign::alNone),
        obRttiPublished<TAnchors>(L"Anchors"),
        obRttiProperty<&TORBCustomControl::Constraints>(L"Constraints", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"DoubleBuffered", false),
        obRttiPublished<TCursor>(L"DragCursor", crDrag),
        obRttiPublished<TDragKind>(L"DragKind", TDragKind::dkDrag),
        obRttiPublished<TDragMode>(L"DragMode", TDragMode::dmManual),
        obRttiPublished<bool>(L"Enabled", true),
        obRttiProperty<&TORBCustomControl::Font>(L"Font", TMemberVisibility::mvPublished),
        obRttiPublished<std::wstring>(L"Hint"), // shown by ShowHint: every control's hint can be searched
        obRttiProperty<&TORBCustomControl::Margins>(L"Margins", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBCustomControl::Padding>(L"Padding", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"ParentColor"),
        obRttiPublished<bool>(L"ParentFont"),
        obRttiPublished<bool>(L"ParentShowHint"),
        obRttiPublished<TPopupMenu *>(L"PopupMenu"),
        obRttiPublished<bool>(L"ShowHint"),
        obRttiPublished<int32_t>(L"TabOrder"),
        obRttiPublished<bool>(L"Visible", true),
        obRttiPublishedEvent(L"OnClick"),
        obRttiPublishedEvent(L"OnContextPopup"),
        obRttiPublishedEvent(L"OnDragDrop"),
        obRttiPublishedEvent(L"OnDragOver"),
        obRttiPublishedEvent(L"OnEndDock"),
        obRttiPublishedEvent(L"OnEndDrag"),
        obRttiPublishedEvent(L"OnEnter"),
        obRttiPublishedEvent(L"OnExit"),
        obRttiPublishedEvent(L"OnGetHint"),
        obRttiPublishedEvent(L"OnKeyDown"),
        obRttiPublishedEvent(L"OnKeyPress"),
        obRttiPublishedEvent(L"OnKeyUp"),
        obRttiPublishedEvent(L"OnMouseDown"),
        obRttiPublishedEvent(L"OnMouseLeave"),
        obRttiPublishedEvent(L"OnMouseMove"),
        obRttiPublishedEvent(L"OnMouseUp"),
        obRttiPublishedEvent(L"OnMouseWheel"),
        obRttiPublishedEvent(L"OnResize"),
        obRttiPublishedEvent(L"OnStartDock"),
        obRttiPublishedEvent(L"OnStartDrag"),
    });
}

void FinalizeORBUIControlsBase() {
    // The tracker goes first; the types are unregistered in the reverse order of their
    // registration.
    TORBMouseTracker::Shutdown();
    TRTTI::UnregisterType(ClassOf<TORBCustomControl>());
    TRTTI::UnregisterType(ClassOf<TORBGraphicControl>());
    TRTTI::UnregisterType(ClassOf<TORBSubControlOptions>());
    TRTTI::UnregisterType(ClassOf<TORBPadding>());
}
