// TWinControl: children, messages, painting, focus and keyboard. The window's making and
// the window procedure are in ControlsWindow.cpp, the align engine in ControlsAlign.cpp.
#include "Controls.h"

#include "Application.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Finally.h"
#include "Forms.h"
#include "ScrollTypes.h"

#include <algorithm>
#include <windowsx.h>

namespace {
const wchar_t kCannotFocus[] = L"Cannot focus a disabled or invisible window";

// Marks the boundary in FControls, where graphic children come before windowed ones. InsertControl
// and ControlAtPos depend on that order.
bool IsWindowed(const TControl *control) { return dynamic_cast<const TWinControl *>(control) != nullptr; }
} // namespace

TWinControl::TWinControl(TComponent *owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    if (!FHandle) return;
    // Only reached when BeforeDestruction did not run to its end: the window must not find us.
    const HWND wnd = std::exchange(FHandle, nullptr);
    Unbind();
    DestroyWindow(wnd);
}

void TWinControl::BeforeDestruction() {
    // Marks the control as being destroyed first, so the AlignControl calls caused by children
    // leaving below return at once.
    Destroying();
    if (FParent) {
        if (TCustomForm *form = ParentForm()) form->ControlRemoving(this);
    }
    // The window goes before the children are unparented. The loop ends only because each
    // SetParent(nullptr) takes the child out of FControls.
    DestroyHandle();
    while (!FControls.empty()) FControls.back()->SetParent(nullptr);
    TControl::BeforeDestruction();
}

// ---- Messages -----------------------------------------------------------------------------

void TWinControl::DefaultHandler(TMessage &message) {
    if (!FHandle) return;
    // The private CM_ range is answered by the controls alone and is never handed to the system
    // procedure, whose Result would be meaningless there.
    if (message.Msg >= CM_BASE && message.Msg < CM_BASE + 0x1000) return; // never for a window
    message.Result = CallWindowProcW(FDefWndProc, FHandle, message.Msg, message.WParam, message.LParam);
}

void TWinControl::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE: {
        // A child's mouse handler may destroy this control, so the token is checked before the
        // default handling touches the window.
        auto alive = AliveToken();
        // A message that belongs to no graphic child falls through to TControl::WndProc.
        if (!IsControlMouseMsg(message)) break;
        // What a graphic child left unanswered has the window's default handling too: a
        // right button's release there asks for the context menu (WM_CONTEXTMENU).
        if (message.Result == 0 && !alive.expired()) DefaultHandler(message);
        return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // DoKeyDown returns true when a handler set the key to 0, and then the window never sees
        // it.
        if (!DoKeyDown(message)) DefaultHandler(message);
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (!DoKeyUp(message)) DefaultHandler(message);
        return;
    case WM_CHAR:
        if (!DoKeyPress(message)) DefaultHandler(message);
        return;
    case WM_SETFOCUS: {
        DefaultHandler(message);
        // The default handling runs first. The form then records this control as focused, but
        // never records itself.
        if (TCustomForm *form = ParentForm(); form && form != this) form->SetFocusedControl(this);
        return;
    }
    case WM_PAINT:
    case WM_PRINTCLIENT:
        HandlePaint(message);
        return;
    case WM_ERASEBKGND:
        // A subclassed system control erases through its own class procedure. Other windows fill
        // with FColor, and Result 1 tells the system that erasing is done.
        if (FSubclassed) break;
        EraseBackground(reinterpret_cast<HDC>(message.WParam));
        message.Result = 1;
        return;
    case WM_SETCURSOR:
        // Only the client area of this window is handled. The screen's cursor overrides everything
        // unless it is crDefault. Otherwise a captured child of this window is preferred, then the
        // graphic child under the pointer, then this control's own cursor. If all are crDefault,
        // the message goes on to the system's default cursor.
        if (reinterpret_cast<HWND>(message.WParam) == FHandle && LOWORD(message.LParam) == HTCLIENT) {
            TCursor cursor = Screen()->Cursor();
            if (cursor == crDefault) {
                POINT p;
                GetCursorPos(&p);
                ::ScreenToClient(FHandle, &p);
                TControl *control = GetCaptureControl();
                if (!control || control->Parent() != this) control = ControlAtPos(p, false);
                if (control) cursor = control->Cursor();
                if (cursor == crDefault) cursor = Cursor();
            }
            if (cursor != crDefault) {
                ::SetCursor(Screen()->Cursors(cursor));
                message.Result = 1;
                return;
            }
        }
        break;
    case WM_WINDOWPOSCHANGED:
        DefaultHandler(message);
        // Moves and resizes made by the system or the user are taken into the stored bounds after
        // the default processing.
        UpdateBoundsFromWindow();
        return;
    case WM_NCDESTROY:
        DefaultHandler(message);
        // Cleared after the default handling, so later calls find no window and do not use a
        // destroyed handle.
        FHandle = nullptr;
        return;
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // A child window's notification belongs to the child's control; a colour question
        // it leaves unanswered (0) gets the window's default colours.
        if (TWinControl *child = FromHandle(reinterpret_cast<HWND>(message.LParam)); child && child != this) {
            // The notification is reflected to the child as CN_BASE plus the message. WM_COMMAND
            // always stops here, while a colour message answered with 0 falls back to the default.
            message.Result = child->Perform(CN_BASE + message.Msg, message.WParam, message.LParam);
            if (message.Result != 0 || message.Msg == WM_COMMAND) return;
        }
        break;
    case CM_ENABLEDCHANGED:
        // Keeps the window's enabled state matching FEnabled.
        if (FHandle) EnableWindow(FHandle, FEnabled);
        Invalidate();
        return;
    case CM_VISIBLECHANGED:
        UpdateShowing();
        return;
    case CM_FONTCHANGED:
        // Only subclassed system controls draw text with the window's font, so only they get
        // WM_SETFONT, with TRUE to redraw. Children are then told so that those following the
        // parent font update.
        if (FHandle && FSubclassed) SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFont->Handle()), TRUE);
        Invalidate();
        NotifyControls(CM_PARENTFONTCHANGED);
        return;
    case CM_COLORCHANGED:
        Invalidate();
        NotifyControls(CM_PARENTCOLORCHANGED);
        return;
    case CM_SHOWHINTCHANGED:
        NotifyControls(CM_PARENTSHOWHINTCHANGED);
        return;
    case CM_BIDIMODECHANGED:
        NotifyControls(CM_PARENTBIDIMODECHANGED);
        return;
    case WM_CONTEXTMENU: {
        // A graphic child under the point has the first say; the window's own menu next; the
        // window's default procedure then passes the message to the parent window.
        if (message.Result != 0) break;
        const POINT screen{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        // The coordinates are -1, -1 when the menu key opened the menu, and then no child is
        // hit-tested.
        if ((screen.x != -1 || screen.y != -1) && FHandle) {
            if (TControl *child = ControlAtPos(ScreenToClient(screen), false)) {
                auto alive = AliveToken();
                message.Result = child->Perform(WM_CONTEXTMENU, message.WParam, message.LParam);
                // The child's handler may destroy this control, in which case the message is not
                // touched any further.
                if (alive.expired() || message.Result != 0) return;
            }
        }
        break;
    }
    case CM_DIALOGKEY:
    case CM_DIALOGCHAR:
    case CM_FOCUSCHANGED:
        // Passed to each child in turn until one answers. Broadcast guards against children
        // leaving meanwhile.
        Broadcast(message);
        return;
    case CM_ENTER:
        DoEnter();
        return;
    case CM_EXIT:
        DoExit();
        return;
    case CM_CHILDKEY:
        // Climbs the parent chain, so the answer of the topmost handler becomes the result.
        if (FParent) message.Result = FParent->Perform(CM_CHILDKEY, message.WParam, message.LParam);
        return;
    case CM_RECREATEWND:
        // UpdateShowing creates the window again only if the control is visible and its parent has
        // a window.
        DestroyHandle();
        UpdateShowing();
        return;
    default:
        break;
    }
    TControl::WndProc(message);
}

std::wstring TWinControl::GetText() const {
    // Without a window, the last text set is returned.
    if (!FHandle) return FPendingText;
    const int length = GetWindowTextLengthW(FHandle);
    // The extra character is room for the terminator. The string is then cut to the count actually
    // copied, which also handles text that shrank between the two calls.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(FHandle, text.data(), length + 1)));
    return text;
}

void TWinControl::SetTextBuf(const std::wstring &value) {
    // Kept even while a window exists, so GetText still has it once the window is gone.
    FPendingText = value;
    if (FHandle) SetWindowTextW(FHandle, value.c_str());
}

void TWinControl::NotifyControls(UINT msg) {
    // Iterates a copy, because a child's handler may add or remove children.
    const auto children = FControls;
    for (TControl *child : children) child->Perform(msg, 0, 0);
}

void TWinControl::Broadcast(TMessage &message) {
    const auto children = FControls;
    auto alive = AliveToken();
    for (TControl *child : children) {
        // Stops when this control is destroyed, skips children already removed from FControls, and
        // ends at the first child that answers with a nonzero Result.
        if (alive.expired()) return;
        if (std::find(FControls.begin(), FControls.end(), child) == FControls.end()) continue;
        TWndMethod proc = child->WindowProc();
        proc(message);
        if (message.Result != 0) return;
    }
}

void TWinControl::ParentFontChanged(const TFont *font) { TControl::ParentFontChanged(font); }

// ---- Bounds and showing ------------------------------------------------------------------

bool TWinControl::Showing() const {
    // An invisible control never shows. A child shows only when its whole parent chain shows, a
    // control placed in a foreign window follows that window, and a top-level control follows its
    // own window.
    if (!FVisible) return false;
    if (FParent) return FParent->Showing();
    if (FParentWindow) return IsWindowVisible(FParentWindow) != FALSE;
    return FHandle && IsWindowVisible(FHandle);
}

void TWinControl::UpdateShowing() {
    if (FVisible) {
        // While the parent has no window, nothing is created. The window is made later, when the
        // parent gets its window.
        const bool canShow = FParent ? FParent->HandleAllocated() : FParentWindow != nullptr;
        if (!canShow) return;
        HandleNeeded();
        // Shows or hides without activating, moving, resizing or changing the Z order.
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    } else if (FHandle) {
        SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    }
}

void TWinControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    // Constrains first, so the comparison and the stored bounds both use the constrained size.
    // Bounds that did not change send no message.
    ConstrainedResize(width, height);
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight) return;
    const bool sizeChanged = StoreBounds(left, top, width, height);
    // A minimized window keeps its restored placement. Only the stored bounds change.
    if (FHandle && !IsIconic(FHandle))
        SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    BoundsMoved(sizeChanged);
}

// The window's bounds as the system has them (a user's resize, a maximize), taken over.
void TWinControl::UpdateBoundsFromWindow() {
    // A minimized window's rectangle is not taken over as bounds.
    if (!FHandle || IsIconic(FHandle)) return;
    RECT r;
    GetWindowRect(FHandle, &r);
    // A child window's rectangle is turned from screen coordinates into its parent's client
    // coordinates. A top-level window keeps screen coordinates.
    if (GetWindowLongW(FHandle, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(HWND_DESKTOP, GetParent(FHandle), reinterpret_cast<POINT *>(&r), 2);
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (r.left == FLeft && r.top == FTop && width == FWidth && height == FHeight) return;
    BoundsMoved(StoreBounds(r.left, r.top, width, height));
}

RECT TWinControl::GetClientRect() {
    if (FHandle && !IsIconic(FHandle)) {
        RECT r;
        ::GetClientRect(FHandle, &r);
        return r;
    }
    // Without a window: the bounds less the frame the window will have.
    TCreateParams params;
    CreateParams(params);
    RECT frame{0, 0, 0, 0};
    // For example, a frame of -8 to 8 horizontally and FWidth 200 give a client width of 184. A
    // frame wider than the control gives 0.
    AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    return {0, 0, std::max<LONG>(0, FWidth - (frame.right - frame.left)),
            std::max<LONG>(0, FHeight - (frame.bottom - frame.top))};
}

POINT TWinControl::ClientOrigin() {
    if (FHandle) {
        POINT p{0, 0};
        ::ClientToScreen(FHandle, &p);
        return p;
    }
    TCreateParams params;
    CreateParams(params);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    // frame.left is zero or negative, so subtracting it adds the left border. The parent's client
    // origin is then added for children, while a top-level control's FLeft is already in screen
    // coordinates.
    POINT origin{FLeft - frame.left, FTop - frame.top};
    if (FParent) {
        const POINT parent = FParent->ClientOrigin();
        origin.x += parent.x;
        origin.y += parent.y;
    }
    return origin;
}

void TWinControl::Invalidate() {
    // Opaque controls paint every pixel themselves, so the background is not erased.
    if (FHandle) InvalidateRect(FHandle, nullptr, !FControlStyle.Contains(TControlStyleItem::csOpaque));
}

void TWinControl::Update() {
    if (FHandle) UpdateWindow(FHandle);
}

// ---- Children -----------------------------------------------------------------------------

void TWinControl::InsertControl(TControl *control) {
    control->FParent = this;
    // Windowed children are appended and join the Tab order. Graphic children go in before the
    // first windowed child, so the graphic block stays first.
    if (auto *win = dynamic_cast<TWinControl *>(control)) {
        FControls.push_back(control);
        FTabList.push_back(win);
    } else {
        FControls.insert(std::find_if(FControls.begin(), FControls.end(), IsWindowed), control);
    }
    control->UpdateAnchorRules();
    // The child takes over each parent property it follows.
    if (control->FParentFont) control->Perform(CM_PARENTFONTCHANGED);
    if (control->FParentColor) control->Perform(CM_PARENTCOLORCHANGED);
    if (control->FParentShowHint) control->Perform(CM_PARENTSHOWHINTCHANGED);
    if (control->FParentBiDiMode) control->Perform(CM_PARENTBIDIMODECHANGED);
    if (auto *win = dynamic_cast<TWinControl *>(control)) {
        // The child's window is made only when this control already has one.
        if (FHandle && win->FVisible) win->CreateHandle();
    } else
        control->Invalidate();
    // Aligns last, so the new child takes its place in the layout.
    AlignControl(control);
}

void TWinControl::RemoveControl(TControl *control) {
    // Releases capture and lets the form drop any reference to the control before it leaves. A
    // graphic child's area is invalidated while it is still parented.
    if (control->MouseCapture()) control->SetMouseCapture(false);
    if (TCustomForm *form = ParentForm()) form->ControlRemoving(control);
    if (auto *win = dynamic_cast<TWinControl *>(control)) {
        win->DestroyHandle();
        std::erase(FTabList, win);
    } else
        control->Invalidate();
    std::erase(FControls, control);
    // The parent link is cleared only after the control has left the list. Realign then closes the
    // gap it left.
    control->FParent = nullptr;
    Realign();
}

bool TWinControl::ContainsControl(const TControl *control) const {
    // The control itself counts as contained.
    for (; control; control = control->Parent())
        if (control == this) return true;
    return false;
}

TControl *TWinControl::ControlAtPos(POINT p, bool allowDisabled, bool allowWinControls) {
    // Walks backwards, so the child painted last, which lies on top, wins. CM_HITTEST gets the
    // point relative to the child: point (120, 40) on a child at (100, 30) asks about (20, 10),
    // and a nonzero answer is a hit.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        TControl *control = *it;
        if (!allowWinControls && IsWindowed(control)) continue;
        if (!control->Visible() || (!control->Enabled() && !allowDisabled)) continue;
        const RECT bounds = control->BoundsRect();
        if (!PtInRect(&bounds, p)) continue;
        if (control->Perform(CM_HITTEST, 0, MAKELPARAM(p.x - bounds.left, p.y - bounds.top)) != 0) return control;
    }
    return nullptr;
}

// A mouse message of this window that belongs to a graphic child: the one holding the
// capture, else the one under the pointer. Handed to it in its own coordinates.
bool TWinControl::IsControlMouseMsg(TMessage &message) {
    TControl *control = nullptr;
    // While this window holds the capture, only a captured graphic child of this window receives
    // the message, and it receives it even outside its bounds.
    if (GetCapture() == FHandle) {
        TControl *captured = GetCaptureControl();
        if (captured && captured != this && captured->Parent() == this) control = captured;
    } else {
        control = ControlAtPos({GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)}, false);
    }
    if (!control) return false;
    TMessage routed = message;
    // For example, point (120, 40) and a child at (100, 30) give (20, 10). The child's Result is
    // copied back.
    routed.LParam =
        MAKELPARAM(GET_X_LPARAM(message.LParam) - control->Left(), GET_Y_LPARAM(message.LParam) - control->Top());
    TWndMethod proc = control->WindowProc();
    proc(routed);
    message.Result = routed.Result;
    return true;
}

// ---- Painting -----------------------------------------------------------------------------

void TWinControl::HandlePaint(TMessage &message) {
    HDC given = reinterpret_cast<HDC>(message.WParam);
    // When printing, the background is erased if asked. Each visible windowed child then prints
    // into the same DC, shifted to its position and clipped to its size, always with erasing.
    // SaveDC and RestoreDC undo each shift.
    if (message.Msg == WM_PRINTCLIENT) {
        if (message.LParam & PRF_ERASEBKGND) Perform(WM_ERASEBKGND, message.WParam);
        PaintHandler(given);
        if (message.LParam & PRF_CHILDREN) {
            for (TControl *child : FControls) {
                auto *win = dynamic_cast<TWinControl *>(child);
                if (!win || !win->FHandle || !IsWindowVisible(win->FHandle)) continue;
                const int saved = SaveDC(given);
                OffsetViewportOrgEx(given, win->FLeft, win->FTop, nullptr);
                IntersectClipRect(given, 0, 0, win->FWidth, win->FHeight);
                win->Perform(WM_PRINTCLIENT, message.WParam, message.LParam | PRF_ERASEBKGND);
                RestoreDC(given, saved);
            }
        }
        return;
    }
    // A DC handed in through wParam is painted directly, without BeginPaint.
    if (given) {
        PaintHandler(given);
        return;
    }
    TPaintDC dc(FHandle);
    if (!FDoubleBuffered) {
        PaintHandler(dc.Get());
        return;
    }
    // The bitmap covers only the update rectangle. For example, a rectangle of (50, 20) to (150,
    // 60) gives 100 by 40 pixels with the origin at (-50, -20), so client point (50, 20) lands at
    // (0, 0) and the blit copies the result back to (50, 20).
    const RECT area = dc.Paint().rcPaint;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    const TMemoryDC memory(CreateCompatibleDC(dc.Get())); // a raising paint handler leaks none
    const TBitmapHandle bitmap(CreateCompatibleBitmap(dc.Get(), width, height));
    // Declared after the DC and the bitmap, so it is destroyed before them.
    const TSelectObject keep(memory.Get(), bitmap.Get());
    SetViewportOrgEx(memory.Get(), -area.left, -area.top, nullptr);
    Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.Get()));
    PaintHandler(memory.Get());
    SetViewportOrgEx(memory.Get(), 0, 0, nullptr);
    BitBlt(dc.Get(), area.left, area.top, width, height, memory.Get(), 0, 0, SRCCOPY);
}

void TWinControl::PaintHandler(HDC dc) {
    // Graphic children are painted after the window, so they appear on top of it.
    PaintWindow(dc);
    PaintControls(dc, nullptr);
}

void TWinControl::PaintWindow(HDC dc) {
    // Only a subclassed system control has painting of its own, which runs with the DC in wParam.
    if (!FSubclassed) return;
    TMessage message{WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, 0};
    DefaultHandler(message);
}

void TWinControl::EraseBackground(HDC dc) {
    RECT r;
    // When the clip box fails or is empty, the whole client area is filled.
    if (!::GetClipBox(dc, &r) || IsRectEmpty(&r)) r = ClientRect();
    TBrushHandle brush(CreateSolidBrush(ColorToColorRef(FColor)));
    FillRect(dc, &r, brush.Get());
}

void TWinControl::PaintControls(HDC dc, TControl *first) {
    auto it = FControls.begin();
    // Painting starts at first. If first is not found, find returns end and nothing is painted.
    if (first) it = std::find(FControls.begin(), FControls.end(), first);
    for (; it != FControls.end(); ++it) {
        TControl *control = *it;
        if (IsWindowed(control) || !control->Visible()) continue;
        const RECT bounds = control->BoundsRect();
        if (!RectVisible(dc, &bounds)) continue;
        const int saved = SaveDC(dc);
        // Each child paints in its own coordinates, clipped to its size.
        OffsetViewportOrgEx(dc, bounds.left, bounds.top, nullptr);
        IntersectClipRect(dc, 0, 0, control->Width(), control->Height());
        control->Perform(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
        RestoreDC(dc, saved);
    }
}

// ---- Focus --------------------------------------------------------------------------------

int32_t TWinControl::TabOrder() const {
    // Returns -1 without a parent or when the control was excluded from the Tab order.
    if (!FParent) return -1;
    const auto &list = FParent->FTabList;
    const auto found = std::find(list.begin(), list.end(), this);
    return found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
}

void TWinControl::SetTabOrder(int32_t value) {
    if (!FParent) return;
    auto &list = FParent->FTabList;
    std::erase(list, this);
    // Out-of-range values are clamped. For example, 10 among three other controls becomes 3, the
    // end, and a negative value becomes 0. The call also puts back a control that was excluded.
    value = std::clamp<int32_t>(value, 0, static_cast<int32_t>(list.size()));
    list.insert(list.begin() + value, this);
}

void TWinControl::ExcludeFromTabOrder() {
    if (FParent) std::erase(FParent->FTabList, this);
}

bool TWinControl::CanFocus() {
    TCustomForm *form = ParentForm();
    if (!form) return false;
    // Every control from this one up to the form, but not the form itself, must be visible and
    // enabled. A form asking about itself gets true.
    for (TControl *control = this; control != form; control = control->Parent())
        if (!control->Visible() || !control->Enabled()) return false;
    return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
    // Focus inside a form always goes through the form. A child with no form gets no focus.
    if (TCustomForm *form = ParentForm(); form && form != this) {
        form->FocusControl(this);
        return;
    }
    if (FParentWindow || !FParent) ::SetFocus(Handle());
}

void TWinControl::CollectTabList(std::vector<TWinControl *> &list) {
    // Depth first, so each control is followed by its own children. That is the order in which Tab
    // moves.
    for (TWinControl *child : FTabList) {
        list.push_back(child);
        child->CollectTabList(list);
    }
}

TWinControl *TWinControl::FindNextControl(TWinControl *current, bool goForward, bool checkTabStop, bool checkParent) {
    std::vector<TWinControl *> list;
    CollectTabList(list);
    if (list.empty()) return nullptr;
    const auto count = static_cast<int32_t>(list.size());
    // A control outside the Tab order moves on from its nearest parent inside it.
    while (current && current != this && std::find(list.begin(), list.end(), current) == list.end())
        current = current->FParent;
    int32_t start = static_cast<int32_t>(std::find(list.begin(), list.end(), current) - list.begin());
    // When current is absent, including null and this control, forward starts at count - 1, so the
    // first step lands on 0, and backward starts at 0, so the first step lands on count - 1.
    if (start == count) start = goForward ? count - 1 : 0;
    int32_t i = start;
    for (int32_t step = 0; step < count; ++step) {
        // Wraps around. For example, forward from 3 of 4 goes to 0. At most count steps are taken,
        // so every entry is tried once.
        i = goForward ? (i + 1) % count : (i + count - 1) % count;
        TWinControl *candidate = list[static_cast<size_t>(i)];
        if (candidate == current) continue;
        if (checkParent && candidate->FParent != this) continue;
        if (checkTabStop && !candidate->FTabStop) continue;
        if (candidate->CanFocus()) return candidate;
    }
    return nullptr;
}

void TWinControl::SelectNext(TWinControl *current, bool goForward, bool checkTabStop) {
    // Passes checkParent false, so descendants at any depth qualify.
    if (TWinControl *next = FindNextControl(current, goForward, checkTabStop, false)) next->SetFocus();
}

void TWinControl::DoEnter() {
    if (FOnEnter) FOnEnter(this);
}

void TWinControl::DoExit() {
    if (FOnExit) FOnExit(this);
}

// ---- Keyboard -----------------------------------------------------------------------------

void TWinControl::KeyDown(uint16_t &key, TShiftState shift) {
    if (FOnKeyDown) FOnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t &key, TShiftState shift) {
    if (FOnKeyUp) FOnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(wchar_t &key) {
    if (FOnKeyPress) FOnKeyPress(this, key);
}

// The form sees the key first when it asks to (KeyPreview), then the control; a key set
// to 0 is taken. handler(control, key) runs the key handler of the given control.
template <typename TKey, typename THandler> bool TWinControl::DoKey(TMessage &message, THandler handler) {
    auto key = static_cast<TKey>(message.WParam);
    auto alive = AliveToken();
    TCustomForm *form = ParentForm();
    if (form && form != this && form->KeyPreview()) {
        handler(static_cast<TWinControl *>(form), key);
        // Stops when the form's handler destroyed the control or took the key.
        if (alive.expired() || key == 0) return true;
    }
    handler(this, key);
    if (alive.expired()) return true;
    // A changed key is written back, so the default handling sees it. For example, a handler
    // turning 'a' into 'A' sends 'A' on.
    message.WParam = key;
    return key == 0;
}

bool TWinControl::DoKeyDown(TMessage &message) {
    const TShiftState shift = KeyDataToShiftState(message.LParam);
    return DoKey<uint16_t>(message, [&](TWinControl *control, uint16_t &key) { control->KeyDown(key, shift); });
}

bool TWinControl::DoKeyUp(TMessage &message) {
    const TShiftState shift = KeyDataToShiftState(message.LParam);
    return DoKey<uint16_t>(message, [&](TWinControl *control, uint16_t &key) { control->KeyUp(key, shift); });
}

bool TWinControl::DoKeyPress(TMessage &message) {
    return DoKey<wchar_t>(message, [](TWinControl *control, wchar_t &key) { control->KeyPress(key); });
}

// Before a key reaches the focused control's window: its parents may take it (CM_CHILDKEY),
// and a dialog key the control does not want (WM_GETDLGCODE) goes to its form (CM_DIALOGKEY).
bool TWinControl::PreKeyDown(MSG &msg) {
    const auto key = static_cast<uint16_t>(msg.wParam);
    auto alive = AliveToken();
    // This control's WndProc passes CM_CHILDKEY up through each parent. A nonzero answer takes the
    // key.
    if (Perform(CM_CHILDKEY, key, reinterpret_cast<LPARAM>(this)) != 0) return true;
    if (alive.expired()) return true;
    LRESULT mask = 0;
    switch (key) {
    case VK_TAB:
        mask = DLGC_WANTTAB;
        break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
        mask = DLGC_WANTARROWS;
        break;
    case VK_RETURN:
    case VK_EXECUTE:
    case VK_ESCAPE:
    case VK_CANCEL:
        mask = DLGC_WANTALLKEYS;
        break;
    default:
        // Keys other than these dialog keys go to the window unchanged.
        return false;
    }
    if (Perform(CM_WANTSPECIALKEY, key, msg.lParam) != 0) return false;
    // The control keeps the key if it asks for it, either through CM_WANTSPECIALKEY or through a
    // matching WM_GETDLGCODE bit.
    if (Perform(WM_GETDLGCODE) & mask) return false;
    TCustomForm *form = ParentForm();
    TWinControl *target = form ? static_cast<TWinControl *>(form) : this;
    // Otherwise the form, or this control when there is no form, gets CM_DIALOGKEY, which its
    // WndProc broadcasts to the children.
    return target->Perform(CM_DIALOGKEY, key, msg.lParam) != 0;
}

// A character the control does not take itself (WM_GETDLGCODE) may be a dialog character
// (an accelerator) of a control of the form; with Alt it always is asked.
bool TWinControl::PreChar(MSG &msg) {
    if (msg.message == WM_CHAR && (Perform(WM_GETDLGCODE) & DLGC_WANTCHARS)) return false;
    // Alt+Space is left for the system menu.
    if (msg.message == WM_SYSCHAR && msg.wParam == VK_SPACE) return false;
    TCustomForm *form = ParentForm();
    TWinControl *target = form ? static_cast<TWinControl *>(form) : this;
    return target->Perform(CM_DIALOGCHAR, msg.wParam, msg.lParam) != 0;
}

bool obPreTranslateMessage(MSG &msg) noexcept {
    const bool isKey = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool isChar = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
    // Only key-down and character messages are examined.
    if (!isKey && !isChar) return false;
    bool handled = false;
    if (!obRouteExceptions([&] {
            // A drag hears Escape wherever the focus is.
            if (msg.message == WM_KEYDOWN && obCancelDragByKey(msg.wParam)) {
                handled = true;
                return;
            }
            // Windows that belong to no control are left alone.
            if (TWinControl *control = TWinControl::FindControl(msg.hwnd))
                handled = isKey ? control->PreKeyDown(msg) : control->PreChar(msg);
        }))
        return true;
    return handled;
}

// ---- Scaling ------------------------------------------------------------------------------

void TWinControl::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    // Alignment is off while the children and this control are rescaled, so their bounds changes
    // do not realign one by one. EnableAlign then realigns once if needed.
    DisableAlign();
    obWithRollback(
        [&] {
            ScaleControls(m, d, isDpiChange);
            TControl::ChangeScale(m, d, isDpiChange);
        },
        [this] { --FAlignLevel; }); // a failed rescale does not realign on the way out
    EnableAlign();
}

void TWinControl::ScaleControls(int32_t m, int32_t d, bool isDpiChange) {
    // Iterates a copy, because a child's scaling may change the list.
    const auto children = FControls;
    for (TControl *child : children) child->ChangeScale(m, d, isDpiChange);
}
