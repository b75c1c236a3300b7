// The align engine: places a windowed control's aligned and anchored children.
//
// The children are placed group by group: top, bottom, left, right, client, custom. Each
// group takes its controls in creation order, the first one at the edge and each later one
// further inward; every placed control takes its strip (with its margins when
// AlignWithMargins) off the free rectangle that the next ones share. The unaligned controls
// then follow their anchors against the change of the parent's size.
#include "Controls.h"

#include "Finally.h"

#include <algorithm>

namespace {
// Holds the four margins that surround a control during alignment; every field stays 0 when the
// control does not align with margins.
struct TSpacing {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Returns zero spacing unless AlignWithMargins is set, so a control without it sits flush against
// the free rectangle and its Margins object is never read.
TSpacing SpacingOf(const TControl *control) {
    if (!control->AlignWithMargins()) return {};
    const TMargins *m = control->Margins();
    return {m->Left(), m->Top(), m->Right(), m->Bottom()};
}

// Sets bounds as the align engine does: the explicit bounds stay as they were.
class TAligningScope {
public:
    // Adds csAligning for the lifetime of the scope. The destructor takes it away again, also when
    // SetBounds raises, so the flag is never left set after a pass. Copying is deleted so that the
    // flag is removed exactly once.
    explicit TAligningScope(TControl *control) : FControl(control) {
        FControl->SetControlState(FControl->ControlState() + TControlState{TControlStateItem::csAligning});
    }
    ~TAligningScope() {
        FControl->SetControlState(FControl->ControlState() - TControlState{TControlStateItem::csAligning});
    }
    TAligningScope(const TAligningScope &) = delete;
    TAligningScope &operator=(const TAligningScope &) = delete;

private:
    TControl *FControl;
};
} // namespace

// Returns at once when no original parent size was recorded. Each axis is otherwise handled on its
// own. Both anchors stretch the size, the far anchor alone keeps the distance to the far edge, and
// neither anchor scales FAnchorRules as a centre. For example, with rule 200, original width 400,
// new width 600 and control width 100, MulDiv gives 300, so left becomes 250.
void TControl::ApplyAnchors(const SIZE &parentSize) {
    if (FOriginalParentSize.cx == 0 && FOriginalParentSize.cy == 0) return;
    int32_t left = FLeft, top = FTop, width = FWidth, height = FHeight;
    // An axis whose original size is 0 keeps its position and size, which also keeps MulDiv from
    // dividing by zero.
    if (FOriginalParentSize.cx != 0) {
        if (FAnchors.Contains(TAnchorKind::akRight)) {
            if (FAnchors.Contains(TAnchorKind::akLeft))
                width = FAnchorRules.x + parentSize.cx - FOriginalParentSize.cx;
            else
                left = FAnchorRules.x + parentSize.cx - FOriginalParentSize.cx;
        } else if (!FAnchors.Contains(TAnchorKind::akLeft)) {
            left = MulDiv(FAnchorRules.x, parentSize.cx, FOriginalParentSize.cx) - width / 2;
        }
    }
    if (FOriginalParentSize.cy != 0) {
        if (FAnchors.Contains(TAnchorKind::akBottom)) {
            if (FAnchors.Contains(TAnchorKind::akTop))
                height = FAnchorRules.y + parentSize.cy - FOriginalParentSize.cy;
            else
                top = FAnchorRules.y + parentSize.cy - FOriginalParentSize.cy;
        } else if (!FAnchors.Contains(TAnchorKind::akTop)) {
            top = MulDiv(FAnchorRules.y, parentSize.cy, FOriginalParentSize.cy) - height / 2;
        }
    }
    // FAnchorMove is true only during this SetBounds call. The scope exit resets it even when
    // SetBounds raises.
    FAnchorMove = true;
    const auto moved = obScopeExit([this] { FAnchorMove = false; });
    // A parent that shrank by more than the stretched size would give a negative width or height,
    // so both are clamped to 0.
    SetBounds(left, top, std::max(0, width), std::max(0, height));
}

void TWinControl::AdjustClientRect(RECT &) {}

void TWinControl::CustomAlignPosition(TControl *, int32_t &, int32_t &, int32_t &, int32_t &, RECT &) {}

void TWinControl::AlignControls(TControl *, RECT &rect) {
    AdjustClientRect(rect);
    // Measured after AdjustClientRect but before any group narrows rect, so anchors follow the
    // whole client area.
    const SIZE parentSize{rect.right - rect.left, rect.bottom - rect.top};
    static const TAlign kOrder[] = {TAlign::alTop,   TAlign::alBottom, TAlign::alLeft,
                                    TAlign::alRight, TAlign::alClient, TAlign::alCustom};
    // The copy is sorted, not FControls itself, which keeps its own order for painting and hit
    // testing. stable_sort leaves controls with equal creation order in their list order.
    auto children = FControls;
    std::stable_sort(children.begin(), children.end(),
                     [](const TControl *a, const TControl *b) { return a->FCreationOrder < b->FCreationOrder; });
    for (TAlign align : kOrder) {
        for (TControl *control : children) {
            // Invisible controls take no space, so the controls after them close the gap.
            if (control->Align() != align || !control->Visible()) continue;
            const TSpacing m = SpacingOf(control);
            int32_t left = rect.left + m.Left, top = rect.top + m.Top;
            int32_t width = control->Width(), height = control->Height();
            // When the margins are wider than the free space, the result is clamped at 0 rather
            // than going negative.
            const int32_t freeWidth = std::max<int32_t>(0, rect.right - rect.left - m.Left - m.Right);
            const int32_t freeHeight = std::max<int32_t>(0, rect.bottom - rect.top - m.Top - m.Bottom);
            switch (align) {
            case TAlign::alTop:
            case TAlign::alBottom:
                width = freeWidth;
                break;
            case TAlign::alLeft:
            case TAlign::alRight:
                height = freeHeight;
                break;
            case TAlign::alClient:
                width = freeWidth;
                height = freeHeight;
                break;
            default:
                break;
            }
            // Constraints may change the size here. That is why the bottom and right positions
            // below are computed from the constrained size. For example, with rect.bottom 300,
            // bottom margin 4 and height 50, top becomes 246.
            control->ConstrainedResize(width, height);
            if (align == TAlign::alBottom) top = rect.bottom - m.Bottom - height;
            if (align == TAlign::alRight) left = rect.right - m.Right - width;
            if (align == TAlign::alCustom) CustomAlignPosition(control, left, top, width, height, rect);
            {
                TAligningScope scope(control);
                control->SetBounds(left, top, width, height);
            }
            // The free rectangle shrinks by the bounds read back from the control, so a control
            // that adjusted its own size still reserves what it really occupies. For example, top
            // 10, height 30 and bottom margin 5 give rect.top 45. alClient and alCustom take
            // nothing off, so several client controls share the same area.
            switch (align) {
            case TAlign::alTop:
                rect.top = control->Top() + control->Height() + m.Bottom;
                break;
            case TAlign::alBottom:
                rect.bottom = control->Top() - m.Top;
                break;
            case TAlign::alLeft:
                rect.left = control->Left() + control->Width() + m.Right;
                break;
            case TAlign::alRight:
                rect.right = control->Left() - m.Left;
                break;
            default:
                break;
            }
        }
    }
    // Only unaligned, visible controls whose anchors differ from the default follow the parent's
    // size.
    for (TControl *control : children)
        if (control->Align() == TAlign::alNone && control->Visible() && control->Anchors() != kDefaultAnchors)
            control->ApplyAnchors(parentSize);
}

void TWinControl::AlignControl(TControl *control) {
    // A control being destroyed is not realigned.
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    // While alignment is disabled, the request is only remembered. The last EnableAlign runs it.
    if (FAlignLevel != 0) {
        FControlState.Include(TControlStateItem::csAlignmentNeeded);
        return;
    }
    DisableAlign();
    obWithRollback(
        [&] {
            RECT rect = ClientRect();
            AlignControls(control, rect);
        },
        [this] {
            // A failed pass does not realign on the way out.
            FControlState.Exclude(TControlStateItem::csAlignmentNeeded);
            // The rollback lowers the level directly instead of calling EnableAlign.
            --FAlignLevel;
        });
    FControlState.Exclude(TControlStateItem::csAlignmentNeeded);
    EnableAlign();
    // AdjustSize runs only after the level is back, so it may realign again.
    if (FAutoSize) AdjustSize();
}

void TWinControl::EnableAlign() {
    // An unbalanced call at level 0 does nothing.
    if (FAlignLevel == 0) return;
    // Only the call that brings the level back to 0 realigns, and only when a request came in
    // meanwhile.
    if (--FAlignLevel == 0 && FControlState.Contains(TControlStateItem::csAlignmentNeeded)) Realign();
}

// Fits the control around its visible children (the frame kept as it is).
bool TWinControl::CanAutoSize(int32_t &newWidth, int32_t &newHeight) {
    int32_t right = 0, bottom = 0;
    bool any = false;
    for (TControl *control : FControls) {
        if (!control->Visible()) continue;
        const TSpacing m = SpacingOf(control);
        const TAlign align = control->Align();
        // Top, bottom and client controls take their width from the parent, so they are left out
        // of the width. Counting them would keep the parent from ever shrinking. Left, right and
        // client controls are left out of the height in the same way.
        if (align != TAlign::alTop && align != TAlign::alBottom && align != TAlign::alClient)
            right = std::max(right, control->Left() + control->Width() + m.Right);
        if (align != TAlign::alLeft && align != TAlign::alRight && align != TAlign::alClient)
            bottom = std::max(bottom, control->Top() + control->Height() + m.Bottom);
        any = true;
    }
    // With no visible child, the sizes are left untouched and the method returns false.
    if (!any) return false;
    const RECT client = ClientRect();
    // The frame is the outer size less the client size. For example, FWidth 200, client.right 184
    // and a child extent of 150 give 166.
    newWidth = FWidth - client.right + right;
    newHeight = FHeight - client.bottom + bottom;
    return true;
}
