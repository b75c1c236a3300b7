/*
 * Implements popup menu windows and the modal loop that drives them. A menu window flattens an
 * item's visible children into FItems, dropping leading, doubled and trailing separators and
 * expanding in-place containers, then lays out the visible run starting at FTopIndex. A popup
 * window measures itself, places itself within the work area, adds scroll buttons or a scroll bar
 * when it is too tall, and turns keys and mouse input into selection and activation. The looper
 * keeps the stack of open windows, holds capture on the deepest one, opens submenus after the
 * system delay and closes them asynchronously. The loop runs until the menu is closed or the root
 * is hidden.
 */
#include "ORB.UI.Menus.Windows.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Threading.h"
#include "ORB.UI.Forms.Base.h"
#include "ORB.Timers.h"

#include "Application.h"
#include "Bitmap.h"
#include "Boundary.h"
#include "Forms.h"
#include "MessageLoop.h"
#include "Thread.h"

#include <algorithm>
#include <windowsx.h>

namespace {
constexpr uint32_t kScrollInterval = 125;   // ms per entry while the pointer rests on a scroll button
constexpr int32_t kPlacementGap = 4;        // between the control and a menu placed above it
constexpr uint32_t kDefaultShowDelay = 400; // when the system's setting cannot be read

// These are the number of running loops and the innermost one. Each looper saves the previous one
// and puts it back on destruction, so nested loops unwind in order.
int32_t gLoopCount = 0;
TORBMenuPopupLooper *gCurrentLooper = nullptr;

bool IsSeparator(const TMenuItem *item) { return item->IsLine(); }

RECT WindowRectOf(TWinControl *control) {
    RECT r{};
    // A control without a handle yields an empty rectangle, which no point hits.
    if (control->HandleAllocated()) GetWindowRect(control->Handle(), &r);
    return r;
}

RECT WorkAreaAt(POINT p) {
    // Without a screen object or a monitor at the point, the system's primary work area is used.
    if (Screen())
        if (TMonitor *monitor = Screen()->MonitorFromPoint(p)) return monitor->WorkareaRect();
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return r;
}
} // namespace

bool IsMenuLoopActive() { return gLoopCount > 0; }

// ---- TORBMenuWindow --------------------------------------------------------------------------

TORBMenuWindow::TORBMenuWindow(TComponent *owner) : TCustomScalableControl(owner) { SetVisible(false); }

void TORBMenuWindow::Init(TMenuItem *item) {
    FItems.clear();
    FItemIndex = -1;
    FTopIndex = 0;
    FSourceItem = item;
    if (!item) return;
    obMenuItemInitiateActions(item);
    // For a hidden item, FItems stays empty although FSourceItem is still recorded.
    if (!item->Visible()) return;
    obMenuItemDoShowChildren(item);
    auto *container = dynamic_cast<TORBMenuContainerItem *>(item);
    // A container set to expand in a submenu fills this window itself; otherwise each child goes
    // through AddMenuItem's filtering. Separators left at the end are removed afterwards.
    if (container && container->ExpandMode() == TORBMenuItemLinkExpandMode::lemExpandInSubMenu)
        container->Expand(this);
    else
        for (int32_t i = 0; i < item->Count(); ++i) AddMenuItem(item->Items(i));
    while (!FItems.empty() && IsSeparator(FItems.back().Item)) FItems.pop_back();
}

void TORBMenuWindow::AddMenuItem(TMenuItem *item) {
    if (!item || !item->Visible()) return;
    if (IsSeparator(item)) {
        // A separator is skipped at the start or right after another separator, so a run of
        // separators becomes one.
        if (FItems.empty() || IsSeparator(FItems.back().Item)) return;
        FItems.push_back(TItemInfo{item});
        return;
    }
    if (auto *container = dynamic_cast<TORBMenuContainerItem *>(item)) {
        // A container with nothing to show adds no entry, and a disabled in-place container
        // contributes nothing either.
        if (!container->HasSubItems()) return;
        if (container->ExpandMode() == TORBMenuItemLinkExpandMode::lemExpandInplace) {
            if (container->Enabled()) container->Expand(this);
            return;
        }
    }
    FItems.push_back(TItemInfo{item});
}

bool TORBMenuWindow::IsSelectable(int32_t index) const {
    return index >= 0 && index < Count() && !IsSeparator(Item(index));
}

void TORBMenuWindow::SelectQuietly(int32_t value) {
    // Unlike SetItemIndex, this neither scrolls nor calls SelectionChanged, so the looper can
    // restore parent highlights without restarting the show timer.
    if (value < -1 || value >= Count() || value == FItemIndex) return;
    FItemIndex = value;
    Invalidate();
}

void TORBMenuWindow::SetItemIndex(int32_t value, WPARAM how) {
    if (value < -1 || value >= Count() || value == FItemIndex) return;
    FItemIndex = value;
    if (value >= 0) {
        // Scrolls only as far as needed: an item above the view becomes the top, and for one below
        // it the top advances one entry at a time, each step recomputing FVisibleItemCount, until
        // the item fits.
        if (value < FTopIndex)
            SetTopIndex(value);
        else
            while (value >= FTopIndex + FVisibleItemCount && FTopIndex < value) SetTopIndex(FTopIndex + 1);
    }
    Invalidate();
    SelectionChanged(how);
}

void TORBMenuWindow::SetTopIndex(int32_t value) {
    // Here the upper bound is the last item; the popup override clamps to the tighter MaxTopIndex.
    value = std::clamp(value, 0, std::max(Count() - 1, 0));
    if (value == FTopIndex) return;
    FTopIndex = value;
    LayoutItems();
    Invalidate();
}

int32_t TORBMenuWindow::ItemAtPos(POINT p) const {
    // Only laid-out items are tested, since items outside the view have empty bounds.
    for (int32_t i = FTopIndex; i < FTopIndex + FVisibleItemCount && i < Count(); ++i)
        if (PtInRect(&FItems[static_cast<size_t>(i)].Bounds, p)) return i;
    return -1;
}

void TORBMenuWindow::SelectNext(bool forward) {
    const int32_t count = Count();
    if (count == 0) return;
    int32_t index = FItemIndex;
    // With no selection the search starts just outside the list, so forward finds the first
    // selectable item and backward the last; Home and End rely on this.
    if (index < 0) index = forward ? -1 : count;
    // Wrapping around, at most count steps are tried, so a list of only separators selects
    // nothing.
    for (int32_t step = 0; step < count; ++step) {
        index = forward ? index + 1 : index - 1;
        if (index >= count) index = 0;
        if (index < 0) index = count - 1;
        if (IsSelectable(index)) {
            SetItemIndex(index, kMenuByKeyboard);
            return;
        }
    }
}

RECT TORBMenuWindow::ContentRect() {
    RECT r = ClientRect();
    r.left += FContentMargins.left;
    r.top += FContentMargins.top;
    r.right -= FContentMargins.right;
    r.bottom -= FContentMargins.bottom;
    return r;
}

void TORBMenuWindow::LayoutItems() {
    const RECT content = ContentRect();
    int32_t y = content.top;
    FVisibleItemCount = 0;
    bool full = false;
    for (int32_t i = 0; i < Count(); ++i) {
        TItemInfo &info = FItems[static_cast<size_t>(i)];
        info.Bounds = RECT{};
        // Items above the top, and every item after the first one that does not fit, keep empty
        // bounds. For example, with content 100 high and items 22 high, four fit (88) and the
        // fifth would end at 110.
        if (i < FTopIndex || full) continue;
        if (y + info.Size.cy > content.bottom) {
            full = true;
            continue;
        }
        info.Bounds = RECT{content.left, y, content.right, y + info.Size.cy};
        y += info.Size.cy;
        ++FVisibleItemCount;
    }
}

// The base window ignores selection changes; the popup window reports them to its looper.
void TORBMenuWindow::SelectionChanged(WPARAM) {}

bool TORBMenuWindow::IsMouseAtControl() {
    POINT p{};
    GetCursorPos(&p);
    const RECT r = WindowRectOf(this);
    return PtInRect(&r, p) != FALSE;
}

// ---- TORBMenuPopupWindow ---------------------------------------------------------------------

TORBMenuPopupWindow::TORBMenuPopupWindow(TComponent *owner, TORBPopupMenu *menu, TORBMenuPopupWindow *parentWindow,
                                         int32_t parentItemIndex)
    : TORBMenuWindow(owner), FPopupMenu(menu), FParentWindow(parentWindow), FParentItemIndex(parentItemIndex) {
    // The window is scaled to the menu style's DPI before anything is measured.
    if (menu) ScaleForPPI(menu->Style()->TargetDPI());
}

TORBMenuPopupWindow::~TORBMenuPopupWindow() = default;

void TORBMenuPopupWindow::BeforeDestruction() {
    // The timer, whose callback captures this window, and the scroll bar are released before the
    // base teardown.
    FScrollTimer.reset();
    FScrollBar.reset();
    FScrollBarStyle.reset();
    TORBMenuWindow::BeforeDestruction();
}

TORBStylePopupMenu *TORBMenuPopupWindow::Style() const { return FPopupMenu->Style(); }

void TORBMenuPopupWindow::CreateParams(TCreateParams &params) {
    TORBMenuWindow::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    BOOL shadow = FALSE;
    // The drop-shadow class style is added only when the system setting is on.
    if (SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow) params.WindowClass.style |= CS_DROPSHADOW;
}

SIZE TORBMenuPopupWindow::Measure() {
    TORBStylePopupMenu *style = Style();
    // A 1x1 bitmap provides a canvas for text measurement without needing a window.
    TBitmap bitmap(1, 1);
    TCanvas *canvas = bitmap.Canvas();
    const int32_t itemHeight = style->GetItemHeight();
    SIZE size{0, 0};
    for (TItemInfo &info : FItems) {
        if (IsSeparator(info.Item))
            info.Size = SIZE{0, style->SeparatorHeight()};
        else
            info.Size =
                SIZE{style->MeasureWidth(canvas, info.Item->Caption(), info.Item->Default(), info.Item->ShortCut()),
                     itemHeight};
        // The width is the widest entry's; the height is the sum of all entries, separators
        // included.
        size.cx = std::max(size.cx, info.Size.cx);
        size.cy += info.Size.cy;
    }
    // The margins are set here, so ContentRect is right only once Measure has run.
    FContentMargins = style->ScaledBorders();
    size.cx += FContentMargins.left + FContentMargins.right;
    size.cy += FContentMargins.top + FContentMargins.bottom;
    return size;
}

void TORBMenuPopupWindow::ApplyScrolling(int32_t availableHeight, SIZE &size) {
    FScrollBar.reset();
    FScrollBarStyle.reset();
    FScrollButtons = false;
    // If the menu fits, nothing scrolls. Otherwise the height is cut to the available room, never
    // below 0.
    if (size.cy <= availableHeight) return;
    size.cy = std::max(availableHeight, 0);
    TORBStylePopupMenu *style = Style();
    const TORBPopupMenuScrollMode mode = FPopupMenu->Options()->ScrollMode();
    // A scroll bar is used when the options ask for one, or in auto mode when the skin has a
    // scroll bar texture; otherwise item-high arrow buttons go at the top and bottom.
    const bool useBar = mode == TORBPopupMenuScrollMode::smScrollBars ||
                        (mode == TORBPopupMenuScrollMode::smAuto && !style->TextureScrollBar()->IsEmpty());
    if (!useBar) {
        FScrollButtons = true;
        return;
    }
    // A separate scroll box style built from the menu style's scroll textures drives the vertical
    // bar. The bar's width is added to the menu, so the items keep their measured width.
    FScrollBarStyle = New<TORBStyleScrollBox>(this);
    FScrollBarStyle->SetCollection(style->Collection());
    FScrollBarStyle->SetTargetDPI(style->TargetDPI());
    FScrollBarStyle->SetTextureBackgroundVert(style->TextureScrollBar());
    FScrollBarStyle->SetTextureButtonsVert(style->TextureScrollBarButtons());
    FScrollBarStyle->SetTextureThumbVert(style->TextureScrollBarThumb());
    FScrollBar = New<TORBScrollBarSubClass>(this, TScrollBarKind::sbVertical, FScrollBarStyle.get());
    size.cx += FScrollBarStyle->GetScrollBarSize(TScrollBarKind::sbVertical);
}

RECT TORBMenuPopupWindow::ContentRect() {
    RECT r = TORBMenuWindow::ContentRect();
    if (FScrollBar) r.right -= FScrollBarStyle->GetScrollBarSize(TScrollBarKind::sbVertical);
    if (FScrollButtons) {
        const int32_t height = Style()->GetItemHeight();
        // Each scroll button takes one item height from the content.
        r.top += height;
        r.bottom -= height;
    }
    return r;
}

int32_t TORBMenuPopupWindow::MaxTopIndex() {
    const RECT content = ContentRect();
    int32_t room = content.bottom - content.top;
    int32_t index = Count();
    // Counting back from the end while whole items still fit gives the lowest top index that still
    // fills the view. For example, with 10 items 20 high and 70 pixels of room, items 9, 8 and 7
    // fit (60), and the result is 7.
    while (index > 0 && room >= FItems[static_cast<size_t>(index - 1)].Size.cy) {
        room -= FItems[static_cast<size_t>(index - 1)].Size.cy;
        --index;
    }
    // Capped at the last item, and at 0 for an empty list.
    return std::min(index, std::max(Count() - 1, 0));
}

void TORBMenuPopupWindow::UpdateScrollParts() {
    const RECT content = ContentRect();
    if (FScrollButtons) {
        const int32_t height = Style()->GetItemHeight();
        // The buttons fill the item-high bands that ContentRect removed above and below.
        FScrollButtonUp = RECT{content.left, content.top - height, content.right, content.top};
        FScrollButtonDown = RECT{content.left, content.bottom, content.right, content.bottom + height};
    } else {
        FScrollButtonUp = FScrollButtonDown = RECT{};
    }
    if (FScrollBar) {
        const RECT inner = TORBMenuWindow::ContentRect();
        // The bar fills the strip between the narrowed content's right edge and the edge inside
        // the margins.
        FScrollBar->Calculate(RECT{content.right, inner.top, inner.right, inner.bottom});
        // The visible count is the page size and the top index is the position.
        FScrollBar->SetScrollParams(0, Count() - 1, FTopIndex, FVisibleItemCount, false);
    }
}

void TORBMenuPopupWindow::SetTopIndex(int32_t value) {
    // Clamping to MaxTopIndex keeps the view from scrolling past a full last page.
    value = std::clamp(value, 0, MaxTopIndex());
    if (value == FTopIndex) return;
    TORBMenuWindow::SetTopIndex(value);
    UpdateScrollParts();
    Invalidate();
}

void TORBMenuPopupWindow::Scroll(TScrollCode, int32_t &scrollPos) {
    scrollPos = std::clamp(scrollPos, 0, MaxTopIndex());
    if (scrollPos == FTopIndex) return;
    // This calls the base directly, because the bar already holds this position and so its
    // parameters are not set again.
    TORBMenuWindow::SetTopIndex(scrollPos);
    Invalidate();
}

void TORBMenuPopupWindow::InvalidateRect(const RECT &r) {
    if (HandleAllocated()) ::InvalidateRect(Handle(), &r, FALSE);
}

void TORBMenuPopupWindow::UpdateRegion() {
    const int32_t radius = Style()->ScaleForDPI(Style()->CornerRadius()->GetValue());
    HRGN region = nullptr;
    // The +1 extends the region over the last column and row, since CreateRoundRectRgn excludes
    // its right and bottom edges. A zero radius passes a null region, which removes any shape.
    if (radius > 0) region = CreateRoundRectRgn(0, 0, Width() + 1, Height() + 1, 2 * radius, 2 * radius);
    SetWindowRgn(Handle(), region, TRUE); // the system owns the region from here on
}

void TORBMenuPopupWindow::ShowAt(const RECT &r) {
    SIZE size = Measure();
    int32_t x = 0, y = 0;
    if (!FParentWindow) {
        const RECT work = WorkAreaAt(POINT{r.left, r.bottom});
        const int32_t below = work.bottom - r.bottom;
        const int32_t above = r.top - kPlacementGap - work.top;
        int32_t room = below;
        y = r.bottom;
        // The menu opens below the anchor unless it does not fit there and there is more room
        // above. For example, with 200 pixels below, 500 above and a menu 300 high, it opens
        // above.
        if (size.cy > below && above > below) room = above;
        ApplyScrolling(room, size);
        // When placed above, the height after scrolling is used, so even a cut-down menu ends 4
        // pixels above the anchor.
        if (room == above && room != below) y = r.top - kPlacementGap - size.cy;
        x = r.left;
        // If the menu would pass the right edge it moves left, and it is then kept off the left
        // and top edges.
        if (x + size.cx > work.right) x = work.right - size.cx;
        x = std::max<int32_t>(x, work.left);
        y = std::max<int32_t>(y, work.top);
    } else {
        const TItemInfo &owner = FParentWindow->ItemInfo(FParentItemIndex);
        // A submenu lines up with its parent entry's top, minus its own top margin, so its first
        // item sits level with that entry.
        const POINT entry = FParentWindow->TControl::ClientToScreen(POINT{owner.Bounds.left, owner.Bounds.top});
        const RECT parent = WindowRectOf(FParentWindow);
        const RECT work = WorkAreaAt(entry);
        // A submenu may use the full work-area height before it needs to scroll.
        ApplyScrolling(work.bottom - work.top, size);
        y = entry.y - FContentMargins.top;
        x = parent.right;
        // It opens to the right of the parent window, or to its left when the right side has no
        // room.
        if (x + size.cx > work.right) x = parent.left - size.cx;
        x = std::max<int32_t>(x, work.left);
        if (y + size.cy > work.bottom) y = work.bottom - size.cy;
        y = std::max<int32_t>(y, work.top);
    }
    // The handle must exist before the region and corner calls below.
    HandleNeeded();
    SetBounds(x, y, size.cx, size.cy);
    LayoutItems();
    UpdateScrollParts();
    UpdateRegion();
    // The window's own region gives its shape: the system adds no rounding of its own.
    obSetWindowCorners(Handle(), wcpDoNotRound);
    if (FScrollButtons)
        FScrollTimer = TORBTimer::CreateEx([this](TObject *sender) { ScrollTimer(sender); }, kScrollInterval, false);
    // Shown without activation, so the focused control keeps the focus while the menu runs.
    SetWindowPos(Handle(), HWND_TOPMOST, x, y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::UpdateWindow(Handle());
}

void TORBMenuPopupWindow::Hide() {
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
}

void TORBMenuPopupWindow::Popup(const RECT &r) {
    ShowAt(r);
    // Blocks in the loop until the menu closes; the looper's destructor hides the root and
    // delivers the chosen item.
    TORBMenuPopupLooperImpl looper(this);
    looper.Run();
}

void TORBMenuPopupWindow::SelectionChanged(WPARAM how) {
    // Sent as a message so that the looper, which sees this window's messages first, can schedule
    // a submenu.
    Perform(CM_MENUSELECTIONCHANGED, how, static_cast<LPARAM>(FItemIndex));
}

void TORBMenuPopupWindow::ActivateSelected(WPARAM how) {
    if (!IsSelectable(FItemIndex) || !HandleAllocated()) return;
    TMenuItem *item = Item(FItemIndex);
    item->InitiateAction(); // the action decides whether the item may run now
    if (!item->Enabled()) return;
    // Posted rather than sent, so activation runs from the queue after the current key or mouse
    // handling returns.
    PostMessageW(Handle(), CM_MENUITEMACTIVATE, how, reinterpret_cast<LPARAM>(item));
}

// An activated entry that opens no submenu: chosen, or toggled in place.
void TORBMenuPopupWindow::ActivateItem(TMenuItem *item) {
    // Items with sub-items are opened by the looper instead, and without a looper nothing happens.
    if (!item || obMenuItemHasSubItems(item) || !FLooper) return;
    // With CloseMenuOnItemCheck off, an auto-check item toggles and the menu stays open.
    if (!FPopupMenu->Options()->CloseMenuOnItemCheck() && item->AutoCheck()) {
        FPopupMenu->DoSelect(item);
        Invalidate();
        return;
    }
    // Closing with nullptr only ends the loop; the looper's destructor then calls DoSelect with
    // this item.
    FLooper->SetSelectedItem(item);
    FLooper->CloseMenu(nullptr);
}

void TORBMenuPopupWindow::HandleKey(uint16_t key) {
    auto passToOwner = [this](uint16_t k) {
        // Only the root menu passes keys on, and only to a window control it was shown for.
        if (FParentWindow) return;
        if (auto *control = dynamic_cast<TWinControl *>(FPopupMenu->PopupComponent()))
            control->Perform(WM_KEYDOWN, k, 0);
    };
    switch (key) {
    case VK_LEFT:
        if (FParentWindow && FLooper)
            FLooper->CloseMenu(this);
        else
            passToOwner(key);
        break;
    case VK_RIGHT:
        if (IsSelectable(FItemIndex) && Item(FItemIndex)->Enabled() && obMenuItemHasSubItems(Item(FItemIndex)))
            ActivateSelected(kMenuByKeyboard);
        else
            passToOwner(key);
        break;
    case VK_ESCAPE:
        // Escape closes only this window: a submenu returns to its parent, and the root ends the
        // loop.
        if (FLooper) FLooper->CloseMenu(this);
        break;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        if (FLooper) FLooper->CloseMenu(nullptr);
        break;
    case VK_HOME:
        // Clearing the selection makes SelectNext start outside the list, so Home and End land on
        // the first and last selectable entries.
        FItemIndex = -1;
        SelectNext(true);
        break;
    case VK_END:
        FItemIndex = -1;
        SelectNext(false);
        break;
    case VK_UP:
        SelectNext(false);
        break;
    case VK_DOWN:
        SelectNext(true);
        break;
    case VK_RETURN:
        ActivateSelected(kMenuByKeyboard);
        break;
    default:
        break;
    }
}

// The control under a screen point when it is the one the menu was shown for, else nil.
static TControl *OwnerControlAt(TORBPopupMenu *menu, POINT screenPoint) {
    auto *owner = dynamic_cast<TControl *>(menu->PopupComponent());
    if (!owner || !owner->Showing() || !owner->Parent()) return nullptr;
    const POINT p = owner->ScreenToClient(screenPoint);
    const RECT client{0, 0, owner->Width(), owner->Height()};
    if (!PtInRect(&client, p)) return nullptr;
    TWinControl *window = TWinControl::FindControl(WindowFromPoint(screenPoint));
    if (!window) return nullptr;
    if (window == owner) return owner;
    return window->ControlAtPos(window->ScreenToClient(screenPoint), true) == owner ? owner : nullptr;
}

void TORBMenuPopupWindow::HandleMouse(UINT msg, WPARAM keys, POINT screenPoint) {
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
    const bool release = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
    // The looper records that a press happened during this loop, which lets a later release close
    // the menu.
    if (press && FLooper) FLooper->MarkPress();
    TORBMenuPopupWindow *target = this;
    if (FLooper) {
        // The deepest window holds the capture, so the point is routed to whichever open window
        // lies under it, deepest first.
        target = FLooper->WindowAt(screenPoint);
    } else {
        const RECT r = WindowRectOf(this);
        if (!PtInRect(&r, screenPoint)) target = nullptr;
    }
    if (target) {
        target->MouseAt(msg, target->TControl::ScreenToClient(screenPoint));
        return;
    }
    // Over the control the menu belongs to (a drop-down button), the control has the mouse.
    if (TControl *owner = OwnerControlAt(FPopupMenu, screenPoint)) {
        const POINT p = owner->ScreenToClient(screenPoint);
        owner->Perform(msg, keys, MAKELPARAM(p.x, p.y));
        return;
    }
    // A press outside every menu and the owner control clears the highlight.
    if (press) SetItemIndex(-1, kMenuByMouse);
    // The release of the press that opened the menu does not close it.
    if (release && FLooper && FLooper->PressSeen()) FLooper->CloseMenu(nullptr);
}

void TORBMenuPopupWindow::MouseAt(UINT msg, POINT p) {
    // Once a part of the bar is pressed, all mouse messages go to the bar even outside it, so
    // dragging the thumb keeps working.
    if (FScrollBar && (PtInRect(&FScrollBar->Bounds(), p) || FScrollBar->PressedPart() != TORBScrollBarPart::sbpNone)) {
        const TShiftState shift = obGetShiftState();
        if (msg == WM_LBUTTONDOWN) FScrollBar->MouseDown(TMouseButton::mbLeft, shift, p.x, p.y);
        if (msg == WM_MOUSEMOVE) FScrollBar->MouseMove(p.x, p.y);
        if (msg == WM_LBUTTONUP) FScrollBar->MouseUp(TMouseButton::mbLeft, shift, p.x, p.y);
        return;
    }
    if (FScrollButtons && (PtInRect(&FScrollButtonUp, p) || PtInRect(&FScrollButtonDown, p))) {
        // Hovering over a scroll button only starts the timer; ScrollTimer scrolls one entry per
        // tick.
        if (FScrollTimer && !FScrollTimer->Enabled()) FScrollTimer->SetEnabled(true);
        return;
    }
    const int32_t index = ItemAtPos(p);
    switch (msg) {
    case WM_MOUSEMOVE:
        // A move without a change of position is ignored, so a pointer at rest does not take over
        // the keyboard's selection.
        if (p.x == FLastMousePos.x && p.y == FLastMousePos.y) return;
        FLastMousePos = p;
        if (IsSelectable(index)) SetItemIndex(index, kMenuByMouse);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A press on a separator or on empty space clears the selection.
        SetItemIndex(IsSelectable(index) ? index : -1, kMenuByMouse);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        // Activation needs the release to land on the entry that is selected, so pressing on one
        // entry and releasing on another does nothing.
        if (index >= 0 && index == FItemIndex) ActivateSelected(kMenuByMouse);
        break;
    default:
        break;
    }
}

void TORBMenuPopupWindow::ScrollTimer(TObject *) {
    POINT p{};
    GetCursorPos(&p);
    p = TControl::ScreenToClient(p);
    // Each tick moves one entry toward the button under the pointer; the timer stops once the
    // pointer is over neither button.
    if (PtInRect(&FScrollButtonUp, p))
        SetTopIndex(FTopIndex - 1);
    else if (PtInRect(&FScrollButtonDown, p))
        SetTopIndex(FTopIndex + 1);
    else
        FScrollTimer->SetEnabled(false);
}

void TORBMenuPopupWindow::WndProc(TMessage &message) {
    // The looper sees each message first and may consume it.
    if (FLooper && FLooper->WindowMessage(this, message)) return;
    switch (message.Msg) {
    case WM_MOUSEACTIVATE:
        // Clicks never activate the menu window, so the owner form stays active.
        message.Result = MA_NOACTIVATE;
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        HandleKey(static_cast<uint16_t>(message.WParam));
        return;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        return; // no system menu behind a menu window
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        const POINT p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
        // Converted to screen coordinates because, while the capture is held, mouse messages for
        // every open window arrive here.
        HandleMouse(message.Msg, message.WParam, TControl::ClientToScreen(p));
        return;
    }
    case WM_MOUSEWHEEL:
        // Each wheel message moves one entry in its direction, whatever the size of the delta.
        SetTopIndex(FTopIndex + (GET_WHEEL_DELTA_WPARAM(message.WParam) > 0 ? -1 : 1));
        return;
    case CM_MENUITEMACTIVATE:
        ActivateItem(reinterpret_cast<TMenuItem *>(message.LParam));
        return;
    default:
        break;
    }
    TORBMenuWindow::WndProc(message);
}

void TORBMenuPopupWindow::DrawScrollButtons(TCanvas *canvas) {
    TORBStylePopupMenu *style = Style();
    const TColor enabled = style->TextColor(canvas, false, true);
    const TColor disabled = style->TextColor(canvas, false, false);
    obFillRectAlpha(canvas, FScrollButtonUp, style->ColorItem()->GetValue());
    obFillRectAlpha(canvas, FScrollButtonDown, style->ColorItem()->GetValue());
    // Each arrow is greyed at its end of the range: up at top index 0, down at MaxTopIndex.
    obDrawArrow(canvas, FScrollButtonUp, FTopIndex > 0 ? enabled : disabled, 2, style->TargetDPI());
    obDrawArrow(canvas, FScrollButtonDown, FTopIndex < MaxTopIndex() ? enabled : disabled, 3, style->TargetDPI());
}

void TORBMenuPopupWindow::Paint() {
    TORBStylePopupMenu *style = Style();
    TCanvas *canvas = Canvas();
    style->DrawBorder(canvas, ClientRect());
    // Only the entries laid out in the current view are painted.
    for (int32_t i = FTopIndex; i < FTopIndex + FVisibleItemCount && i < Count(); ++i) {
        const TItemInfo &info = ItemInfo(i);
        if (IsSeparator(info.Item))
            style->DrawSeparator(canvas, info.Bounds);
        else
            style->DrawItem(canvas, info.Bounds, info.Item, i == FItemIndex, obMenuItemHasSubItems(info.Item));
    }
    if (FScrollButtons) DrawScrollButtons(canvas);
    if (FScrollBar) FScrollBar->Draw(canvas);
}

// ---- TORBMenuPopupLooper ---------------------------------------------------------------------

TORBMenuPopupLooper::TORBMenuPopupLooper(TORBMenuPopupWindow *root) : FRoot(root), FPrevious(gCurrentLooper) {
    ++gLoopCount;
    gCurrentLooper = this;
    UINT delay = kDefaultShowDelay;
    // 400 ms is used when the setting cannot be read, and the interval is never below 1 ms.
    if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0)) delay = kDefaultShowDelay;
    FShowTimer =
        TORBTimer::CreateEx([this](TObject *sender) { ShowTimerFired(sender); }, std::max<UINT>(delay, 1), false);
    root->SetLooper(this);
    FWindows.push_back(root);
    // The owner form is the popup component when that is a form, otherwise the active form. It
    // gets WM_ENTERMENULOOP now, and WM_EXITMENULOOP later only if its alive token has not
    // expired.
    FOwnerForm = dynamic_cast<TCustomForm *>(root->PopupMenu()->PopupComponent());
    if (!FOwnerForm && Screen()) FOwnerForm = Screen()->ActiveForm();
    if (FOwnerForm) {
        FOwnerFormAlive = FOwnerForm->AliveToken();
        FOwnerForm->Perform(WM_ENTERMENULOOP, TRUE, 0);
    }
    // The root takes the capture, which routes every mouse message to the menu.
    TakeCapture();
}

TORBMenuPopupLooper::~TORBMenuPopupLooper() {
    // Teardown order: the timer stops, queued closes tagged with this looper are dropped, submenus
    // are popped, and the capture is released with FMovingCapture set so the capture change is not
    // taken as a close. The root is then detached and hidden.
    obRouteExceptions([this] {
        FShowTimer.reset();
        TORBMainThread::RemoveCallbacks(this);
        while (FWindows.size() > 1) Pop();
        FMovingCapture = true;
        if (FRoot->HandleAllocated() && GetCapture() == FRoot->Handle()) ReleaseCapture();
        FMovingCapture = false;
        FRoot->SetLooper(nullptr);
        FRoot->Hide();
    });
    --gLoopCount;
    // The global state is restored outside the exception-routed blocks, so it is unwound even if
    // those throw.
    gCurrentLooper = FPrevious;
    obRouteExceptions([this] {
        if (FOwnerForm && !FOwnerFormAlive.expired()) FOwnerForm->Perform(WM_EXITMENULOOP, TRUE, 0);
        // The selection is delivered only after the loop state is unwound and the form has left
        // the menu loop.
        if (FSelectedItem) FRoot->PopupMenu()->DoSelect(FSelectedItem);
    });
    // What the loop held back goes on to the loop that runs next.
    for (const MSG &msg : FDeferred) {
        // A held-back quit is posted again through PostQuitMessage to keep its exit code; other
        // messages go back to their windows.
        if (msg.message == WM_QUIT)
            PostQuitMessage(static_cast<int>(msg.wParam));
        else
            PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    }
}

TORBMenuPopupLooper *TORBMenuPopupLooper::Current() { return gCurrentLooper; }

TMenuItem *TORBMenuPopupLooper::SelectedEntry() const {
    // The deepest window with a selectable selection wins, so a submenu's entry counts over its
    // parent's.
    for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it)
        if ((*it)->IsSelectable((*it)->ItemIndex())) return (*it)->Item((*it)->ItemIndex());
    return nullptr;
}

bool TORBMenuPopupLooper::Contains(const TORBMenuPopupWindow *window) const {
    return std::find(FWindows.begin(), FWindows.end(), window) != FWindows.end();
}

bool TORBMenuPopupLooper::RootShowing() const { return FRoot->HandleAllocated() && IsWindowVisible(FRoot->Handle()); }

void TORBMenuPopupLooper::TakeCapture() {
    FMovingCapture = true;
    // The capture always goes to the deepest window, and FMovingCapture marks this as an internal
    // move.
    SetCapture(TopWindow()->Handle());
    FMovingCapture = false;
}

void TORBMenuPopupLooper::Push(TORBMenuPopupWindow *window) {
    FWindows.push_back(window);
    window->SetLooper(this);
    TakeCapture();
}

void TORBMenuPopupLooper::Pop() {
    // The root is never popped here; only the destructor and CloseNow handle it.
    if (FWindows.size() <= 1) return;
    TORBMenuPopupWindow *top = FWindows.back();
    FWindows.pop_back();
    // A pending show for the window being freed is cancelled, so the timer cannot open a submenu
    // from it.
    if (FPendingWindow == top) {
        FPendingWindow = nullptr;
        FShowTimer->SetEnabled(false);
    }
    FMovingCapture = true;
    top->SetLooper(nullptr);
    top->Hide();
    FreeObject(top);
    FMovingCapture = false;
    TakeCapture();
}

void TORBMenuPopupLooper::PopAbove(TORBMenuPopupWindow *window) {
    if (!Contains(window)) return;
    while (FWindows.back() != window) Pop();
}

void TORBMenuPopupLooper::CloseMenu(TORBMenuPopupWindow *window) {
    // Passing nullptr only marks the loop finished; the windows are left to the destructor.
    if (!window) {
        FActive = false;
        return;
    }
    // Closing runs later from the main-thread queue, tagged with this looper so that the
    // destructor's RemoveCallbacks can drop it.
    TORBMainThread::RunAsyncProc([this, window] { CloseNow(window); }, this);
}

void TORBMenuPopupLooper::CloseNow(TORBMenuPopupWindow *window) {
    if (!Contains(window)) return;
    PopAbove(window);
    // Closing the root ends the loop, while closing a submenu pops it and goes back to the parent.
    if (window == FRoot)
        FActive = false;
    else
        Pop();
}

TORBMenuPopupWindow *TORBMenuPopupLooper::WindowAt(POINT screenPoint) const {
    for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it) {
        const RECT r = WindowRectOf(*it);
        if (PtInRect(&r, screenPoint)) return *it;
    }
    return nullptr;
}

bool TORBMenuPopupLooper::OpenSubMenu(TORBMenuPopupWindow *window) {
    const int32_t index = window->ItemIndex();
    if (!window->IsSelectable(index)) return false;
    TMenuItem *item = window->Item(index);
    if (!item->Enabled() || !obMenuItemHasSubItems(item)) return false;
    // An item with a show handler is told before the submenu is built from it.
    if (auto *handler = dynamic_cast<IORBMenuShowHandler *>(item)) handler->DoShow();
    TOwned<TORBMenuPopupWindow> sub = New<TORBMenuPopupWindow>(nullptr, window->PopupMenu(), window, index);
    sub->SetParentWindow(window->Handle());
    sub->Init(item);
    // An empty submenu is not shown, and the owning pointer frees it on return.
    if (sub->Count() == 0) return false;
    TORBMenuPopupWindow *shown = sub.release();
    FWindows.push_back(shown);
    shown->SetLooper(this);
    // An empty rectangle is enough, because ShowAt places a submenu from its parent entry.
    shown->ShowAt(RECT{});
    TakeCapture();
    return true;
}

bool TORBMenuPopupLooper::WindowMessage(TORBMenuPopupWindow *window, TMessage &message) {
    switch (message.Msg) {
    case WM_CAPTURECHANGED:
        // Losing the capture to anything outside the menus ends the loop; internal moves are
        // flagged. Returning false still lets the window handle the message.
        if (!FMovingCapture) CloseMenu(nullptr);
        return false;
    case CM_MENUITEMACTIVATE: {
        FShowTimer->SetEnabled(false);
        if (!Contains(window)) return true;
        const auto position = std::find(FWindows.begin(), FWindows.end(), window) - FWindows.begin();
        // Activating an entry whose submenu is already next on the stack does nothing.
        if (static_cast<size_t>(position) + 1 < FWindows.size() &&
            FWindows[static_cast<size_t>(position) + 1]->ParentItemIndex() == window->ItemIndex())
            return true; // its submenu is already open
        // Otherwise deeper windows close and this entry's submenu opens. When none opens, false
        // passes the message on to the window's ActivateItem.
        PopAbove(window);
        return OpenSubMenu(window);
    }
    case CM_MENUSELECTIONCHANGED: {
        if (!Contains(window)) return true;
        // Each ancestor is made to highlight the entry leading to the next window, without
        // SelectionChanged, so the path to the open submenu stays lit.
        for (size_t i = 0; i + 1 < FWindows.size() && FWindows[i] != window; ++i)
            FWindows[i]->SelectQuietly(FWindows[i + 1]->ParentItemIndex());
        // Every selection change restarts the show delay; the submenu opens only if the same entry
        // is still selected when the timer fires.
        FPendingWindow = window;
        FPendingIndex = static_cast<int32_t>(message.LParam);
        FShowTimer->Restart();
        return true;
    }
    case CM_MENURENEWCAPTURE:
        TakeCapture();
        return true;
    default:
        return false;
    }
}

void TORBMenuPopupLooper::ShowTimerFired(TObject *) {
    FShowTimer->SetEnabled(false);
    TORBMenuPopupWindow *window = FPendingWindow;
    if (!window || !Contains(window) || FPendingIndex < 0 || window->ItemIndex() != FPendingIndex) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    const RECT r = WindowRectOf(window);
    // The pointer must be over that window, so a selection made by keyboard while the pointer is
    // elsewhere opens nothing on the timer.
    if (!PtInRect(&r, cursor)) return;
    // This activation goes straight to WindowMessage, tagged as coming from the timer.
    TMessage message{CM_MENUITEMACTIVATE, kMenuByTimer, reinterpret_cast<LPARAM>(window->Item(FPendingIndex)), 0};
    WindowMessage(window, message);
}

// ---- The loop --------------------------------------------------------------------------------

void TORBMenuPopupLooperImpl::ShowEntryHint() {
    TMenuItem *entry = SelectedEntry();
    // The hint is updated only when the selected entry changes, and no entry cancels it.
    if (FHintShown && entry == FHintEntry) return;
    FHintShown = true;
    FHintEntry = entry;
    if (entry)
        Application()->SetHint(obMenuItemHint(entry));
    else
        Application()->CancelHint();
}

bool TORBMenuPopupLooperImpl::Idle() {
    bool done = true;
    if (Application()) {
        ShowEntryHint();
        done = Application()->IdleIfDue();
    }
    RunMainThreadQueue(); // what the idle work queued runs before the loop waits
    // Returns true while the application's idle work is not yet done.
    return !done;
}

void TORBMenuPopupLooperImpl::Run() {
    const auto finished = [this] {
        // The loop ends once the menu is marked closed, the root is hidden, or the application is
        // terminating.
        return !FActive || !RootShowing() || (Application() && Application()->Terminated());
    };
    if (finished()) return;
    TMessageLoopCall call;
    call.Filter = [this](MSG &msg) {
        switch (msg.message) {
        case WM_QUIT:
        case WM_CLOSE:
        case CM_RELEASE:
            // Held back, not lost: handed on once the menu has closed.
            Defer(msg);
            // Marks the loop finished; the held message is posted again by the looper's
            // destructor.
            CloseMenu(nullptr);
            return true;
        default:
            break;
        }
        // Messages other than keyboard input are dispatched as usual.
        if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
        // The keyboard drives the deepest open window, wherever the focus is.
        TORBMenuPopupWindow *top = TopWindow();
        // Exceptions thrown while handling a key are routed rather than leaving the loop.
        obRouteExceptions([top, &msg] { top->Perform(msg.message, msg.wParam, msg.lParam); });
        return true;
    };
    call.Done = finished;
    call.CheckEachMessage = true; // the messages after the one that closes the menu stay queued
    call.Idle = [this] {
        bool busy = false;
        // Idle work is also wrapped, so an exception there does not end the menu loop.
        obRouteExceptions([this, &busy] { busy = Idle(); });
        return busy;
    };
    RunMessageLoop(call);
}
