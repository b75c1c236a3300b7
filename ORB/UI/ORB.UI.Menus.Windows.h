// ORB.UI.Menus.Windows.h — the windows that show a popup menu and the modal loop that runs
// them.
//
//   TORBMenuWindow        a list of entries (items of a menu, container items expanded in
//                         place), the selected one and the first one shown.
//   TORBMenuPopupWindow   the top-level window of one menu level: size and placement on the
//                         work area, drawing, scrolling (a scroll bar or two scroll buttons),
//                         keys and mouse; its messages reach the looper first.
//   TORBMenuPopupLooper   the modal loop of an open menu: the stack of open windows (root at
//                         the bottom), the submenu show delay, the capture, closing.
//
// The windows tell the looper what happened with three private messages. Main thread only.
#pragma once

#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Menus.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <windows.h>

class TORBMenuPopupLooper;
class TORBTimer;

// Item activated (wParam: how, lParam: the item).
constexpr UINT CM_MENUITEMACTIVATE = 0x914;
// Selection changed (wParam: how, lParam: the new index).
constexpr UINT CM_MENUSELECTIONCHANGED = 0x915;
// The top window must take the mouse capture again.
constexpr UINT CM_MENURENEWCAPTURE = 0x916;

// How a selection or activation came about.
constexpr WPARAM kMenuByMouse = 1;
constexpr WPARAM kMenuByTimer = 2;
constexpr WPARAM kMenuByKeyboard = 3;

class TORBMenuWindow : public TCustomScalableControl, public IORBMouseTracking, public IORBMenuExpandTarget {
public:
    struct TItemInfo {
        TMenuItem *Item = nullptr;
        RECT Bounds{};
        SIZE Size{};
    };

    explicit TORBMenuWindow(TComponent *owner);

    // Fills the list from item's sub-items (see AddMenuItem); a trailing separator goes.
    void Init(TMenuItem *item);
    // Lists item by the rules of a menu: hidden items, leading or doubled separators and
    // containers without sub-items are skipped; an in-place container lists what it produces.
    void AddMenuItem(TMenuItem *item);
    void AddExpandedItem(TMenuItem *item) override { AddMenuItem(item); }

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    const TItemInfo &ItemInfo(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
    TMenuItem *Item(int32_t index) const { return ItemInfo(index).Item; }
    TMenuItem *SourceItem() const { return FSourceItem; }
    int32_t ItemIndex() const { return FItemIndex; }
    // Selects the entry (-1: none) and keeps it in view; a change is told with how.
    void SetItemIndex(int32_t value, WPARAM how = kMenuByKeyboard);
    int32_t TopIndex() const { return FTopIndex; }
    virtual void SetTopIndex(int32_t value);
    int32_t VisibleItemCount() const { return FVisibleItemCount; }
    // The entry at a client point, or -1.
    int32_t ItemAtPos(POINT p) const;
    // Whether the entry may be selected (not a separator).
    bool IsSelectable(int32_t index) const;

    // IORBMouseTracking
    bool IsMouseAtControl() override;
    void MouseEnter() override {}
    void MouseLeave() override {}

protected:
    ~TORBMenuWindow() override = default;
    // Selects without telling anyone (the looper restoring a parent's selection).
    void SelectQuietly(int32_t value);
    // Tells the change of selection (the popup window tells its looper).
    virtual void SelectionChanged(WPARAM how);
    // Lays the entries out from TopIndex inside the content rectangle.
    virtual void LayoutItems();
    virtual RECT ContentRect();
    void SelectNext(bool forward);

    std::vector<TItemInfo> FItems;
    TMenuItem *FSourceItem = nullptr;
    int32_t FItemIndex = -1;
    int32_t FTopIndex = 0;
    int32_t FVisibleItemCount = 0;
    RECT FContentMargins{};
    POINT FLastMousePos{-1, -1};
};

class TORBMenuPopupWindow : public TORBMenuWindow, public IORBScrollBar {
public:
    TORBMenuPopupWindow(TComponent *owner, TORBPopupMenu *menu, TORBMenuPopupWindow *parentWindow,
                        int32_t parentItemIndex);
    void BeforeDestruction() override;

    TORBPopupMenu *PopupMenu() const { return FPopupMenu; }
    TORBMenuPopupWindow *ParentMenuWindow() const { return FParentWindow; }
    int32_t ParentItemIndex() const { return FParentItemIndex; }
    TORBMenuPopupLooper *Looper() const { return FLooper; }
    void SetLooper(TORBMenuPopupLooper *value) { FLooper = value; }
    TORBStylePopupMenu *Style() const;

    // Sizes the window for its entries and places it: a root under r, a submenu beside the
    // parent's selected entry. Then shows it without activating it.
    void ShowAt(const RECT &r);
    // The root: shows under r, makes the looper and runs the loop until the menu closes.
    void Popup(const RECT &r);
    void Hide();

    // Scrolling in use, and which kind.
    bool HasScrollBar() const { return FScrollBar != nullptr; }
    bool HasScrollButtons() const { return FScrollButtons; }
    RECT ScrollButtonRect(bool down) const { return down ? FScrollButtonDown : FScrollButtonUp; }
    TORBScrollBarSubClass *ScrollBar() const { return FScrollBar.get(); }
    void SetTopIndex(int32_t value) override;
    // The scroll buttons' repeat: one entry per tick while the pointer rests on one.
    void ScrollTimer(TObject *sender);
    TORBTimer *ScrollButtonTimer() const { return FScrollTimer.get(); }

    // The window's own handling of a message the looper let through.
    void HandleKey(uint16_t key);
    // A mouse message of the capture window: passed to the open window under the point, or
    // to the menu's owner control under it.
    void HandleMouse(UINT msg, WPARAM keys, POINT screenPoint);
    // A mouse message at a client point of this window.
    void MouseAt(UINT msg, POINT p);
    // Activates the selected entry (posts CM_MENUITEMACTIVATE) when it may be activated.
    void ActivateSelected(WPARAM how);

    // IORBScrollBar
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return true; }
    void InvalidateRect(const RECT &r) override;
    void Update() override { TORBMenuWindow::Update(); }
    POINT ClientToScreen(POINT p) override { return TControl::ClientToScreen(p); }
    POINT ScreenToClient(POINT p) override { return TControl::ScreenToClient(p); }
    bool IsFadingEnabled() override { return false; }
    void Scroll(TScrollCode scrollCode, int32_t &scrollPos) override;

protected:
    ~TORBMenuPopupWindow() override;
    void CreateParams(TCreateParams &params) override;
    void WndProc(TMessage &message) override;
    void Paint() override;
    void SelectionChanged(WPARAM how) override;
    RECT ContentRect() override;

private:
    friend class TORBMenuPopupLooper;
    // Measures the entries; returns the size the window wants without scrolling.
    SIZE Measure();
    // Chooses the scrolling for the room there is and sets the window's height.
    void ApplyScrolling(int32_t availableHeight, SIZE &size);
    // The first entry from which the rest fits the content.
    int32_t MaxTopIndex();
    void UpdateScrollParts();
    void DrawScrollButtons(TCanvas *canvas);
    void UpdateRegion();
    void ActivateItem(TMenuItem *item);

    TORBPopupMenu *FPopupMenu;
    TORBMenuPopupWindow *FParentWindow;
    int32_t FParentItemIndex;
    TORBMenuPopupLooper *FLooper = nullptr;
    TOwned<TORBStyleScrollBox> FScrollBarStyle;
    TOwned<TORBScrollBarSubClass> FScrollBar;
    bool FScrollButtons = false;
    RECT FScrollButtonUp{}, FScrollButtonDown{};
    TOwned<TORBTimer> FScrollTimer;
};

class TORBMenuPopupLooper {
public:
    // Counts the loop, makes the show timer (the system's menu show delay, at least 1 ms),
    // pushes the root, tells the owner form WM_ENTERMENULOOP and takes the capture.
    explicit TORBMenuPopupLooper(TORBMenuPopupWindow *root);
    // Frees the timers, drops queued calls, pops all but the root, tells the owner form
    // WM_EXITMENULOOP, posts the chosen item, and hands on what the loop held back (a quit,
    // a close, a deferred free).
    virtual ~TORBMenuPopupLooper();
    TORBMenuPopupLooper(const TORBMenuPopupLooper &) = delete;
    TORBMenuPopupLooper &operator=(const TORBMenuPopupLooper &) = delete;

    // Runs until the menu closes.
    virtual void Run() = 0;

    // Closes window and its submenus (queued); nil closes the whole menu at once.
    void CloseMenu(TORBMenuPopupWindow *window);
    bool Active() const { return FActive; }
    TORBTimer *ShowTimer() const { return FShowTimer.get(); }
    TORBMenuPopupWindow *PendingWindow() const { return FPendingWindow; }
    int32_t PendingIndex() const { return FPendingIndex; }
    TMenuItem *SelectedItem() const { return FSelectedItem; }
    void SetSelectedItem(TMenuItem *item) { FSelectedItem = item; }
    // A button went down while the menu was open (a release outside then closes it).
    bool PressSeen() const { return FPressSeen; }
    void MarkPress() { FPressSeen = true; }
    TORBMenuPopupWindow *Root() const { return FRoot; }
    int32_t WindowCount() const { return static_cast<int32_t>(FWindows.size()); }
    TORBMenuPopupWindow *Windows(int32_t index) const { return FWindows.at(static_cast<size_t>(index)); }
    TORBMenuPopupWindow *TopWindow() const { return FWindows.back(); }
    // The open window whose screen rectangle holds p, topmost first; nil for none.
    TORBMenuPopupWindow *WindowAt(POINT screenPoint) const;
    // Sees a window's message first; true when it was handled.
    bool WindowMessage(TORBMenuPopupWindow *window, TMessage &message);
    // The root window is open on the screen.
    bool RootShowing() const;
    // The looper of the menu now running, or nil.
    static TORBMenuPopupLooper *Current();
    // The entry selected in the deepest open window that has one, or nil.
    TMenuItem *SelectedEntry() const;

protected:
    // The show timer fired: the pending entry opens when it is still selected and the
    // pointer is still over its window.
    void ShowTimerFired(TObject *sender);
    // Opens the submenu of window's selected entry; false when there is none to open.
    bool OpenSubMenu(TORBMenuPopupWindow *window);
    void Push(TORBMenuPopupWindow *window);
    void PopAbove(TORBMenuPopupWindow *window);
    void Pop();
    void TakeCapture();
    void CloseNow(TORBMenuPopupWindow *window);
    bool Contains(const TORBMenuPopupWindow *window) const;
    // Held back while the loop runs, handed on when it ends.
    void Defer(const MSG &msg) { FDeferred.push_back(msg); }

    bool FActive = true;
    TOwned<TORBTimer> FShowTimer;
    TORBMenuPopupWindow *FPendingWindow = nullptr;
    int32_t FPendingIndex = -1;
    TMenuItem *FSelectedItem = nullptr;
    TCustomForm *FOwnerForm = nullptr;
    std::weak_ptr<void> FOwnerFormAlive;
    bool FPressSeen = false;
    std::vector<TORBMenuPopupWindow *> FWindows; // the root at the bottom; all but the root owned here
    TORBMenuPopupWindow *FRoot;
    bool FMovingCapture = false;
    std::vector<MSG> FDeferred;
    TORBMenuPopupLooper *FPrevious;
};

// The loop itself.
class TORBMenuPopupLooperImpl : public TORBMenuPopupLooper {
public:
    using TORBMenuPopupLooper::TORBMenuPopupLooper;
    void Run() override;

private:
    // Hint, idle work, actions and queued calls; false when there was nothing to do.
    bool Idle();
    // The selected entry's hint on the application, once per change of the selection.
    void ShowEntryHint();

    TMenuItem *FHintEntry = nullptr;
    bool FHintShown = false;
};

// A popup loop runs.
bool IsMenuLoopActive();
