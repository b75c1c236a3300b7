/*
 * Wraps a platform memo in a skinned scrolling container: the container draws the edit style's
 * border, answers the memo's non-client messages itself and gives the memo the edit style's
 * colours. The memo keeps the scroll state. SynchronizeScrollBars copies the range, page and
 * position of the memo's system bars to the skinned bars after layout, after bounds changes, after
 * the memo's own scroll messages and EN_HSCROLL/EN_VSCROLL notifications, and after text changes.
 * Scroll works the other way: it writes the memo's position and sends it WM_HSCROLL or WM_VSCROLL
 * while FSyncLock blocks any sync. TORBMemo creates and attaches the inner memo in
 * AfterConstruction and passes its properties through.
 */
#include "ORB.UI.Controls.Memo.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Utils.RTTI.h"

#include <oleacc.h>

namespace {

// ssBoth counts for both directions and ssNone for neither.
bool HasHorizontal(TScrollStyle style) { return style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth; }
bool HasVertical(TScrollStyle style) { return style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth; }

} // namespace

// ---------------------------------------------------------------------------------------
// TORBCustomMemoContainerStyle

TORBCustomMemoContainerStyle::TORBCustomMemoContainerStyle(TORBCustomMemoContainer *container)
    : TORBScrollBoxStyle(container), FContainer(container) {}

// The borders argument is unused: the edit style draws the whole border, and its look depends only
// on whether the container has focus.
void TORBCustomMemoContainerStyle::DrawBorder(TCanvas *canvas, const RECT &r, TORBBorders) {
    TORBStyleEdit *edit = FContainer->Style();
    edit->DrawBorders(canvas, r, FContainer->Focused());
    RECT inner = r;
    // Shrinking by one pixel on every side puts the content-colour frame just inside the border
    // the edit style drew.
    InflateRect(&inner, -1, -1);
    obDrawFrameAlpha(canvas, inner, edit->ColorContent()->GetValue());
}

// ---------------------------------------------------------------------------------------
// TORBCustomMemoContainer

TORBCustomMemoContainer::TORBCustomMemoContainer(TComponent *owner) : TORBCustomScrollingControl(owner) {
    // Removing csAcceptsControls keeps the designer and parenting code from dropping other
    // controls into the container.
    TControlStyle style = ControlStyle();
    style.Exclude(TControlStyleItem::csAcceptsControls);
    SetControlStyle(style);
}

void TORBCustomMemoContainer::AfterConstruction() {
    // The border and the inner memo's colours read the edit style from the first layout on.
    FStyle = New<TORBStyleEdit>(this);
    // The style is scaled to the DPI the control already has, before the base class runs its first
    // layout.
    FStyle->SetTargetDPI(CurrentPPI());
    TORBCustomScrollingControl::AfterConstruction();
}

TOwned<TORBScrollBoxStyle> TORBCustomMemoContainer::CreateStyle() { return New<TORBCustomMemoContainerStyle>(this); }

// Each skinned bar is shown or hidden to match the inner memo's ScrollBars setting and refilled
// from the memo before the base class lays out r. Nothing happens when either bar is missing.
void TORBCustomMemoContainer::UpdateScrollBars(const RECT &r) {
    if (HorzScrollBar() && VertScrollBar()) {
        const TScrollStyle bars = GetScrollBars();
        HorzScrollBar()->SetVisible(HasHorizontal(bars));
        VertScrollBar()->SetVisible(HasVertical(bars));
        SynchronizeScrollBars();
    }
    TORBCustomScrollingControl::UpdateScrollBars(r);
}

void TORBCustomMemoContainer::SynchronizeScrollBars() {
    // While Scroll is feeding a skinned bar's scroll to the memo, any sync request returns at
    // once. This includes the one InnerControlWndProc makes on WM_HSCROLL or WM_VSCROLL, so the
    // bar is not reset in the middle of that scroll.
    if (FSyncLock || !HorzScrollBar() || !VertScrollBar()) return;
    SynchronizeBar(HorzScrollBar(), false);
    SynchronizeBar(VertScrollBar(), true);
}

// Reads the state of the inner memo's own system bar along the given direction. A hidden skinned
// bar, a memo without a window, or a failed GetScrollInfo leaves the skinned bar's values as they
// were and disables it.
void TORBCustomMemoContainer::SynchronizeBar(TORBScrollBar *bar, bool vertical) {
    TWinControl *inner = InnerControl();
    bool enabled = false;
    if (bar->Visible() && inner && inner->HandleAllocated()) {
        HWND wnd = inner->Handle();
        SCROLLBARINFO barInfo{};
        barInfo.cbSize = sizeof(barInfo);
        // rgstate[0] describes the scroll bar as a whole, so STATE_SYSTEM_UNAVAILABLE there means
        // the system has disabled the entire bar.
        const bool available = GetScrollBarInfo(wnd, vertical ? OBJID_VSCROLL : OBJID_HSCROLL, &barInfo) &&
                               !(barInfo.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
        // SIF_TRACKPOS is requested too, but SetScrollParams takes only nMin, nMax, nPos and nPage
        // from the structure.
        if (GetScrollInfo(wnd, vertical ? SB_VERT : SB_HORZ, &info)) {
            bar->SetScrollParams(info, true);
            enabled = InnerCanScroll(vertical, info, available);
        }
    }
    // Reached on every path, so a bar that could not be read ends up disabled rather than keeping
    // its last state.
    bar->SetEnabled(enabled);
}

bool TORBCustomMemoContainer::InnerCanScroll(bool, const SCROLLINFO &info, bool available) {
    // nPage is unsigned, so both sides are widened to 64 bits before the comparison. Example: nMax
    // 99 with nPage 40 can scroll, while nMax 99 with nPage 100 cannot.
    return static_cast<int64_t>(info.nPage) <= info.nMax && available;
}

// Runs as the skinned bar's scroll handler. It returns without touching scrollPos when the inner
// memo has no window.
void TORBCustomMemoContainer::Scroll(TObject *sender, TScrollCode scrollCode, int32_t &scrollPos) {
    TWinControl *inner = InnerControl();
    if (!inner || !inner->HandleAllocated()) return;
    const bool vertical = sender == VertScrollBar();
    HWND wnd = inner->Handle();
    const int bar = vertical ? SB_VERT : SB_HORZ;
    FSyncLock = true;
    // The memo's bar position is set without a redraw before the scroll message is sent, so the
    // memo receives the position the skinned bar asked for.
    SetScrollPos(wnd, bar, scrollPos, FALSE);
    const auto code = static_cast<WORD>(scrollCode);
    // The memo answers a vertical line step only when the word carries nothing else.
    const bool lineStep = scrollCode == TScrollCode::scLineUp || scrollCode == TScrollCode::scLineDown;
    // For the other codes, the requested position goes into the high word, as a system bar would
    // put it there for thumb messages.
    const WPARAM wParam = vertical && lineStep ? code : MAKEWPARAM(code, static_cast<WORD>(scrollPos));
    inner->Perform(vertical ? WM_VSCROLL : WM_HSCROLL, wParam, 0);
    // After any code but scTrack, scrollPos is replaced by the position the memo actually settled
    // on. The skinned bar's Scroll then clamps this value and shows it. During a drag, the dragged
    // value is kept.
    if (scrollCode != TScrollCode::scTrack) scrollPos = GetScrollPos(wnd, bar);
    FSyncLock = false;
    // During a drag, only the memo's repaint is forced. Once the lock is off, every other code
    // refreshes both bars from the memo.
    if (scrollCode == TScrollCode::scTrack)
        Update();
    else
        SynchronizeScrollBars();
}

// A new size changes the memo's page, so the bars are read again once the base class has placed
// the memo.
void TORBCustomMemoContainer::UpdateInnerControlBounds() {
    TORBCustomScrollingControl::UpdateInnerControlBounds();
    SynchronizeScrollBars();
}

// Called on each Calculate and on CM_ENABLEDCHANGED, so the memo's background and text colours
// follow both the skin and the enabled state.
void TORBCustomMemoContainer::UpdateInnerControlParams() {
    TORBCustomScrollingControl::UpdateInnerControlParams();
    TWinControl *inner = InnerControl();
    if (!inner) return;
    // alClient makes the memo fill the container's client area, which the base class has already
    // reduced for the border and bars.
    inner->SetAlign(TAlign::alClient);
    inner->SetColor(FStyle->GetContentColor(Enabled()));
    inner->Font()->SetColor(FStyle->GetTextColor(Enabled()));
}

// The non-client messages are answered here and reach neither the base class nor next. Every other
// message is passed on first and then followed up.
void TORBCustomMemoContainer::InnerControlWndProc(TMessage &message, const TWndMethod &next) {
    switch (message.Msg) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        // The inner memo has no frame and no bars of its own to show.
        message.Result = 0;
        return;
    case WM_NCHITTEST:
        // There is no form designer here, so the memo always takes the mouse.
        message.Result = HTCLIENT;
        return;
    default:
        break;
    }
    // The memo's own handling can run user code that frees the container, so the token is checked
    // before this object is touched again.
    auto alive = AliveToken();
    TORBCustomScrollingControl::InnerControlWndProc(message, next);
    if (alive.expired()) return;
    switch (message.Msg) {
    case WM_WINDOWPOSCHANGED:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // During destruction the bars may already be gone, so neither the sync nor the frame
        // recalculation runs.
        if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
        SynchronizeScrollBars();
        RecalculateFrame();
        break;
    default:
        break;
    }
}

void TORBCustomMemoContainer::InnerChanged() {
    auto alive = AliveToken();
    Changed();
    // Changed can run an OnChange handler that destroys the control; the bars are read only if it
    // is still alive.
    if (!alive.expired()) SynchronizeScrollBars();
}

void TORBCustomMemoContainer::Calculate() {
    TORBCustomScrollingControl::Calculate();
    UpdateInnerControlParams();
}

void TORBCustomMemoContainer::FocusChanged() {
    TORBCustomScrollingControl::FocusChanged();
    RecalculateFrame(); // the border shows the focus
}

// FStyle is empty until AfterConstruction creates it, so a DPI change that arrives earlier reaches
// only the base class.
void TORBCustomMemoContainer::SetTargetDPI(int32_t value) {
    TORBCustomScrollingControl::SetTargetDPI(value);
    if (FStyle) FStyle->SetTargetDPI(value);
}

// The base class handles every message first. The follow-up runs only if the control survived that
// handling.
void TORBCustomMemoContainer::WndProc(TMessage &message) {
    auto alive = AliveToken();
    TORBCustomScrollingControl::WndProc(message);
    if (alive.expired()) return;
    // A change of the enabled state switches the memo to the matching content and text colours of
    // the edit style.
    if (message.Msg == CM_ENABLEDCHANGED) UpdateInnerControlParams();
    if (message.Msg != WM_COMMAND) return;
    TWinControl *inner = InnerControl();
    const WORD code = HIWORD(message.WParam);
    // The memo sends its notifications to its parent, the container. Matching LParam against the
    // memo's handle ignores commands from any other source. EN_HSCROLL and EN_VSCROLL report
    // scrolls the memo made by itself, which the skinned bars must then follow.
    if (inner && inner->HandleAllocated() && reinterpret_cast<HWND>(message.LParam) == inner->Handle() &&
        (code == EN_HSCROLL || code == EN_VSCROLL))
        SynchronizeScrollBars();
}

// ---------------------------------------------------------------------------------------
// TORBInnerMemo

TORBInnerMemo::TORBInnerMemo(TComponent *owner) : TMemo(owner) { SetBorderStyle(TBorderStyle::bsNone); }

// TMemo::Change runs first. The container is told only if the memo survived it and its parent
// really is a memo container; otherwise dynamic_cast yields null and nothing more happens.
void TORBInnerMemo::Change() {
    auto alive = AliveToken();
    TMemo::Change();
    if (alive.expired()) return;
    if (auto *container = dynamic_cast<TORBCustomMemoContainer *>(Parent())) container->InnerChanged();
}

// ---------------------------------------------------------------------------------------
// TORBMemo

void TORBMemo::AfterConstruction() {
    // The base class runs first, so FStyle exists before the inner memo is attached and takes its
    // colours from it.
    TORBCustomMemoContainer::AfterConstruction();
    TOwned<TORBInnerMemo> inner = CreateInnerMemo();
    // The memo starts without system bars, matching the ScrollBars default of ssNone registered
    // below.
    inner->SetScrollBars(TScrollStyle::ssNone);
    // The owning pointer is released into the container's TOwned<TWinControl>, which hands
    // ownership to the container instead of freeing the memo here.
    AttachInnerControl(TOwned<TWinControl>(inner.release()));
    Realign();
}

TOwned<TORBInnerMemo> TORBMemo::CreateInnerMemo() { return New<TORBInnerMemo>(this); }

// Before the inner memo exists, ssNone is reported.
TScrollStyle TORBMemo::GetScrollBars() {
    TORBInnerMemo *inner = InnerMemo();
    return inner ? inner->ScrollBars() : TScrollStyle::ssNone;
}

void TORBMemo::SetScrollBars(TScrollStyle value) {
    TORBInnerMemo *inner = InnerMemo();
    // An unchanged value, or a memo not yet created, causes no recalculation and no relayout.
    if (!inner || inner->ScrollBars() == value) return;
    inner->SetScrollBars(value);
    Recalculate();
    Realign();
}

// Registers the container's two style properties and the memo's published properties with their
// defaults. TORBMemo's list adds only its own properties on top of the container's.
void InitializeORBUIControlsMemo() {
    TRTTI::RegisterType<TORBCustomMemoContainer>({
        obRttiProperty<&TORBCustomMemoContainer::Style, &TORBCustomMemoContainer::SetStyle>(
            L"Style", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBCustomMemoContainer::StyleScrollBox, &TORBCustomMemoContainer::SetStyleScrollBox>(
            L"StyleScrollBox", TMemberVisibility::mvPublished),
    });
    // Style and StyleScrollBox are the container's, described above.
    TRTTI::RegisterType<TORBMemo>({
        obRttiPublished<TBorderStyle>(L"Borders", TBorderStyle::bsSingle),
        obRttiProperty<&TORBMemo::Lines>(L"Lines", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"HideSelection", true),
        obRttiPublished<int32_t>(L"MaxLength", 0),
        obRttiPublished<bool>(L"ReadOnly", false),
        obRttiPublished<TScrollStyle>(L"ScrollBars", TScrollStyle::ssNone),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublishedEvent(L"OnChange"),
    });
}

// The derived type is withdrawn before its base, the reverse of the registration order.
void FinalizeORBUIControlsMemo() {
    TRTTI::UnregisterType(ClassOf<TORBMemo>());
    TRTTI::UnregisterType(ClassOf<TORBCustomMemoContainer>());
}
