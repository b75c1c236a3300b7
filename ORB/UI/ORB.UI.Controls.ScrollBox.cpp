/*
 * A scrolling container that draws a skinned double border in the window frame, with two scroll
 * bars along the right and bottom edges of the client area and a size grip where they meet.
 * AfterConstruction creates the style first, then the grip and both bars, and all of them paint
 * with that one style object. Each layout pass aligns the children, takes the visible bars off the
 * client rectangle and places the bars. It also records each bar's position, and Scroll measures
 * each step from that record before passing the clamped step to ScrollContent. WndProc shrinks the
 * client area by the border and paints the border itself.
 */
#include "ORB.UI.Controls.ScrollBox.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Utils.RTTI.h"

#include "Handles.h"

#include <algorithm>

namespace {

// Taken off every side in WM_NCCALCSIZE, so a 100x50 window gets a 96x46 client area before any
// bar is subtracted.
constexpr int32_t kBorderSize = 2; // the double frame, in the window's non-client area

// Tolerates null because the bars and the grip only exist after AfterConstruction, and layout can
// run earlier.
bool IsVisibleControl(TControl *control) { return control && control->Visible(); }

} // namespace

// ---------------------------------------------------------------------------------------
// TORBScrollBoxStyle

void TORBScrollBoxStyle::InitializeResources() {
    TORBStyleScrollBox::InitializeResources();
    ColorBorder1()->InitializeLink(kColorBorder1);
    ColorBorder2()->InitializeLink(kColorBorder2);
    ColorContent1()->InitializeLink(kColorContent1);
    ColorContent2()->InitializeLink(kColorContent2);
}

void TORBScrollBoxStyle::DrawBorder(TCanvas *canvas, const RECT &r, TORBBorders borders) {
    obDrawDoubleFrameAlpha(canvas, r, ColorBorder1()->GetValue(), ColorBorder2()->GetValue(), borders);
}

void TORBScrollBoxStyle::DrawContent(TCanvas *canvas, const RECT &r) {
    obDrawGradientAlpha(canvas, r, ColorContent1()->GetValue(), ColorContent2()->GetValue(), true);
}

bool TORBScrollBoxStyle::IsTransparentContent() { return obIsTranslucent(ColorContent1(), ColorContent2()); }

// ---------------------------------------------------------------------------------------
// TORBSizeGrip

TORBSizeGrip::TORBSizeGrip(TComponent *owner) : TORBCustomControl(owner) {}

void TORBSizeGrip::Paint() {
    if (FStyle) FStyle->DrawSizeGripArea(Canvas(), ClientRect());
}

// ---------------------------------------------------------------------------------------
// TORBCustomScrollingControl

TORBCustomScrollingControl::TORBCustomScrollingControl(TComponent *owner) : TORBCustomInplaceContainer(owner) {
    TControlStyle style = ControlStyle();
    style.Include(TControlStyleItem::csAcceptsControls);
    SetControlStyle(style);
}

void TORBCustomScrollingControl::AfterConstruction() {
    // Created before the inherited AfterConstruction, because Paint and WM_NCPAINT use FStyle
    // without a null check.
    FStyle = CreateStyle();
    FStyle->SetTargetDPI(CurrentPPI());
    // The root makes the padding the layout needs; the parts are laid out once they all exist.
    TORBCustomInplaceContainer::AfterConstruction();
    FSizeGrip = NewComponent<TORBSizeGrip>(this);
    FSizeGrip->SetVisible(false);
    FSizeGrip->SetStyle(FStyle.get());
    FSizeGrip->SetParent(this);
    auto makeBar = [this](TScrollBarKind kind) {
        auto *bar = NewComponent<TORBScrollBar>(this, kind, FStyle.get(), false);
        bar->SetAlign(TAlign::alCustom);
        bar->SetOnScroll([this](TObject *sender, TScrollCode code, int32_t &pos) { Scroll(sender, code, pos); });
        bar->SetParent(this);
        return bar;
    };
    FHorzScrollBar = makeBar(TScrollBarKind::sbHorizontal);
    FVertScrollBar = makeBar(TScrollBarKind::sbVertical);
    // Runs once the style exists, because opacity also depends on whether either content colour is
    // translucent.
    UpdateTransparency();
    Realign();
}

TOwned<TORBScrollBoxStyle> TORBCustomScrollingControl::CreateStyle() { return New<TORBScrollBoxStyle>(this); }

void TORBCustomScrollingControl::SetBorders(TBorderStyle value) {
    // An unchanged value skips the frame change and the realign.
    if (FBorders == value) return;
    FBorders = value;
    RecalculateFrame();
    Realign();
}

void TORBCustomScrollingControl::RecalculateFrame() {
    // Without a window nothing is sent; WM_NCCALCSIZE reads FBorders when the window is created.
    if (!HandleAllocated()) return;
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TORBCustomScrollingControl::AdjustClientRect(RECT &rect) {
    TORBCustomInplaceContainer::AdjustClientRect(rect);
    // For example, a 200x100 client area with a 17-pixel bar on each edge leaves 183x83 for the
    // content.
    if (IsVisibleControl(FVertScrollBar)) rect.right -= FVertScrollBar->Width();
    if (IsVisibleControl(FHorzScrollBar)) rect.bottom -= FHorzScrollBar->Height();
}

void TORBCustomScrollingControl::AlignControls(TControl *control, RECT &rect) {
    // Twice: showing or hiding a bar in UpdateScrollBars changes the area left to the content.
    for (int pass = 0; pass < 2; ++pass) {
        rect = ClientRect();
        TORBCustomInplaceContainer::AlignControls(control, rect);
        // Reset because the inherited AlignControls may have altered rect.
        rect = ClientRect();
        AdjustClientRect(rect);
        UpdateScrollBars(rect);
    }
}

void TORBCustomScrollingControl::UpdateScrollBars(const RECT &r) {
    if (!FHorzScrollBar || !FVertScrollBar) return;
    FHorzScrollBar->BringToFront();
    FVertScrollBar->BringToFront();
    // The bars sit just outside r, starting at r.bottom and r.right, which is why AdjustClientRect
    // removed their size first.
    FHorzScrollBar->SetBounds(r.left, r.bottom, r.right - r.left, FHorzScrollBar->Height());
    FVertScrollBar->SetBounds(r.right, r.top, FVertScrollBar->Width(), r.bottom - r.top);
    // This is the baseline that Scroll measures the next step from.
    FHorzPrevPos = FHorzScrollBar->Position();
    FVertPrevPos = FVertScrollBar->Position();
    FSizeGrip->SetBounds(r.right, r.bottom, FVertScrollBar->Width(), FHorzScrollBar->Height());
    FSizeGrip->SetVisible(FHorzScrollBar->Visible() && FVertScrollBar->Visible());
}

void TORBCustomScrollingControl::Scroll(TObject *sender, TScrollCode scrollCode, int32_t &scrollPos) {
    int32_t deltaX = 0, deltaY = 0;
    // Applies the step to the bar, which clamps it; the step left is the one actually taken.
    auto apply = [&scrollPos](TORBScrollBar *bar, int32_t &previous, int32_t &delta) {
        // Suppose previous is 10, scrollPos is 30 and the bar's maximum is 25: delta is -20, the
        // bar clamps to 25, delta becomes -15, and previous and scrollPos both become 25.
        delta = previous - scrollPos;
        if (delta == 0) return;
        bar->SetPosition(previous - delta);
        delta = previous - bar->Position();
        previous = bar->Position();
        scrollPos = bar->Position();
    };
    // A sender that is neither bar leaves both deltas at zero, so nothing scrolls.
    if (sender == FHorzScrollBar)
        apply(FHorzScrollBar, FHorzPrevPos, deltaX);
    else if (sender == FVertScrollBar)
        apply(FVertScrollBar, FVertPrevPos, deltaY);
    if (deltaX != 0 || deltaY != 0) ScrollContent(deltaX, deltaY);
    // While the thumb is being dragged, the window repaints at once instead of waiting for a later
    // WM_PAINT.
    if (scrollCode == TScrollCode::scTrack) Update();
}

void TORBCustomScrollingControl::Paint() {
    const RECT client = ClientRect();
    bool handled = false;
    // The handler can set handled to stop the gradient from painting; a transparent control skips
    // the gradient anyway.
    if (FOnCustomDraw) FOnCustomDraw(this, Canvas(), client, handled);
    if (!handled && !Transparent()) FStyle->DrawContent(Canvas(), client);
}

void TORBCustomScrollingControl::PaintWindow(HDC dc) {
    // The bars and the grip paint themselves; the content does not paint under them.
    for (TControl *part : {static_cast<TControl *>(FHorzScrollBar), static_cast<TControl *>(FVertScrollBar),
                           static_cast<TControl *>(FSizeGrip)})
        if (IsVisibleControl(part)) obExcludeClipRect(dc, part->BoundsRect());
    TORBCustomInplaceContainer::PaintWindow(dc);
}

void TORBCustomScrollingControl::SetTargetDPI(int32_t value) {
    TORBCustomInplaceContainer::SetTargetDPI(value);
    if (FStyle) FStyle->SetTargetDPI(value);
}

void TORBCustomScrollingControl::UpdateTransparency() {
    obSetControlOpaque(this, !Transparent() && !(FStyle && FStyle->IsTransparentContent()));
}

void TORBCustomScrollingControl::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_NCCALCSIZE:
        // The base class computes the rectangle first, and the border is then taken out of it.
        TORBCustomInplaceContainer::WndProc(message);
        if (FBorders == TBorderStyle::bsSingle) {
            auto *r = reinterpret_cast<RECT *>(message.LParam); // rgrc[0] of either form
            InflateRect(r, -kBorderSize, -kBorderSize);
        }
        return;
    case WM_NCPAINT:
        if (FBorders == TBorderStyle::bsSingle) {
            // If no DC can be had, the message is swallowed and the default frame is not painted
            // either.
            TWholeWindowDC dc(Handle());
            if (!dc) return;
            TCanvas canvas;
            canvas.SetHandle(dc.Get());
            // Window coordinates from 0,0 cover the whole window, frame included.
            FStyle->DrawBorder(&canvas, RECT{0, 0, Width(), Height()}, kAllBorders);
            // Detached so that the canvas no longer refers to the DC when TWholeWindowDC releases
            // it.
            canvas.SetHandle(nullptr);
            return;
        }
        // Without a single border, the default non-client painting runs.
        break;
    default:
        break;
    }
    TORBCustomInplaceContainer::WndProc(message);
}

void InitializeORBUIControlsScrollBox() {
    // Setting the published Style assigns onto the owned style; the pointer itself is never
    // replaced.
    TRTTI::RegisterType<TORBCustomScrollingControl>({
        obRttiProperty<&TORBCustomScrollingControl::Style, &TORBCustomScrollingControl::SetStyle>(
            L"Style", TMemberVisibility::mvPublished),
    });
}

// Withdraws the registration made at start-up.
void FinalizeORBUIControlsScrollBox() { TRTTI::UnregisterType(ClassOf<TORBCustomScrollingControl>()); }
