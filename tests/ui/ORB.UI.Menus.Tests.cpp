// Popup menus under the test display: keys and mouse reach a real menu loop, the entries a
// window lists for every item kind, the show delay through a delay set far beyond the test's
// life and fired by hand, scrolling on a small work area, messages that arrive while a menu
// is open, and pictures of an open popup in the light and the dark default skin.
#include "ORB.UI.Menus.Windows.h"

#include "ORB.Threading.h"
#include "ORB.Timers.h"
#include "ORB.UI.Buttons.Tests.Skin.h"
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.UI.Hints.h"
#include "TestDefaultSkins.h"
#include "TestMouse.h"

#include "Actions.h"
#include "Bitmap.h"
#include "OSVersion.h"
#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

using namespace test_controls;

namespace {

// A popup menu owned by the test, its items counting their clicks.
struct TMenuFixture {
    // The menu is a member, so it and the click handlers that capture this fixture go away
    // together.
    TOwned<TORBPopupMenu> Menu = New<TORBPopupMenu>(nullptr);
    std::vector<int> Clicks;
    // Counts OnClose calls; one popup must close exactly once.
    int Closed = 0;

    TMenuFixture() {
        Menu->SetOnClose([this](TObject *) { ++Closed; });
    }
    // Each item gets the next slot in Clicks, and that slot's index is also passed as the item's
    // tag. Items go under parent, or under the root when parent is null.
    TMenuItem *Add(const std::wstring &caption, TMenuItem *parent = nullptr) {
        const size_t index = Clicks.size();
        Clicks.push_back(0);
        return obAddMenuItem(parent ? parent : Menu->Items(), caption, static_cast<intptr_t>(index), 0,
                             [this, index](TObject *) { ++Clicks[index]; });
    }
    int TotalClicks() const {
        int total = 0;
        for (int c : Clicks) total += c;
        return total;
    }
};

// Steps run inside the menu loop, each on a tick of a short timer once its condition holds
// (the loop delivers the ticks as it delivers any message). After three seconds the script
// closes the menu, and Finished() tells the test that a step never ran.
class TLoopScript {
public:
    // A repeating 5 ms timer drives the steps. FStart is initialised before this body runs, so the
    // three-second limit counts from construction.
    TLoopScript() {
        FTimer = TORBTimer::CreateEx([this](TObject *) { Tick(); }, 5, true);
    }
    // Steps run in the order added and each only once; returns the script so calls can be chained.
    TLoopScript &Then(std::function<bool()> condition, std::function<void()> step) {
        FSteps.push_back({std::move(condition), std::move(step)});
        return *this;
    }
    // True once every step has run; a script with no steps counts as finished from the start.
    bool Finished() const { return FNext == FSteps.size(); }

private:
    struct TStep {
        std::function<bool()> Condition;
        std::function<void()> Step;
    };
    // Runs at most one step per tick. Each tick polls the next step's condition until it holds.
    void Tick() {
        if (Finished()) return;
        // Past three seconds, the script closes whatever menu is open but runs no more steps, so
        // Finished stays false and the test sees that a step never ran. The unsigned subtraction
        // stays right across a wrap of the tick count.
        if (GetTickCount() - FStart > 3000) {
            if (auto *looper = TORBMenuPopupLooper::Current()) looper->CloseMenu(nullptr);
            return;
        }
        TStep &step = FSteps[FNext];
        if (!step.Condition()) return;
        ++FNext;
        step.Step();
    }

    std::vector<TStep> FSteps;
    size_t FNext = 0;
    DWORD FStart = GetTickCount();
    TOwned<TORBTimer> FTimer;
};

// The looper of the open menu, or nullptr when no menu loop runs.
TORBMenuPopupLooper *Looper() { return TORBMenuPopupLooper::Current(); }
bool MenuOpen() { return Looper() != nullptr; }

void PostKeys(std::initializer_list<uint16_t> keys) {
    // Posted to the thread's queue with no window, before Popup, so the menu loop reads them once
    // it has started.
    for (uint16_t key : keys) PostMessageW(nullptr, WM_KEYDOWN, key, 0);
}

// The screen point at the middle of an entry of window.
POINT EntryCentre(TORBMenuWindow *window, int32_t index) {
    // The entry's client rectangle, halved to its centre, then moved to the screen.
    const RECT b = window->ItemInfo(index).Bounds;
    return window->ClientToScreen(POINT{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
}

void SendMouseAt(TORBMenuPopupWindow *capture, UINT msg, POINT screen) {
    // Mouse messages go to the window that holds the capture, in that window's own client
    // coordinates, so the screen point is converted first.
    const POINT p = capture->ScreenToClient(screen);
    // Sent synchronously; MK_LBUTTON is set only for the press.
    SendMessageW(capture->Handle(), msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(p.x, p.y));
}

std::vector<std::wstring> Captions(TORBMenuWindow *window) {
    std::vector<std::wstring> captions;
    for (int32_t i = 0; i < window->Count(); ++i) captions.push_back(window->Item(i)->Caption());
    return captions;
}

// The system's submenu show delay, set for one test and restored afterwards.
class TShowDelay {
public:
    // Reads the current delay into FSaved and then sets the new one. With fWinIni 0 the change is
    // not written to the user's profile; if the read fails, 400 is restored.
    explicit TShowDelay(UINT ms) {
        SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &FSaved, 0);
        SystemParametersInfoW(SPI_SETMENUSHOWDELAY, ms, nullptr, 0);
    }
    ~TShowDelay() { SystemParametersInfoW(SPI_SETMENUSHOWDELAY, FSaved, nullptr, 0); }

private:
    UINT FSaved = 400;
};

// A monitor whose work area is given, standing in for the system's for one test.
class TSmallWorkArea {
public:
    // Replaces the screen's monitors with one primary 1024x768 monitor whose work area is the
    // given rectangle; the handle is an arbitrary non-null value.
    explicit TSmallWorkArea(RECT workArea) {
        Screen()->SetMonitorProvider([workArea] {
            TMonitorInfo info;
            info.Handle = reinterpret_cast<HMONITOR>(1);
            info.Bounds = RECT{0, 0, 1024, 768};
            info.WorkArea = workArea;
            info.Primary = true;
            return std::vector<TMonitorInfo>{info};
        });
    }
    // nullptr hands the monitor list back to the system.
    ~TSmallWorkArea() { Screen()->SetMonitorProvider(nullptr); }
};

} // namespace

TEST(Menus, KeysFireTheRightItemOnceAndEndTheLoop) {
    // Keeps the pointer away from the menu at 100,100, so hovering never changes the selection the
    // keys make.
    SetCursorPos(1000, 700); // the pointer stays off the menu
    struct TCase {
        std::initializer_list<uint16_t> Keys;
        bool Separator; // a separator stands between the first and the second item
        int Expected;   // the item that fires, -1 none
    };
    // Trace for the wrap cases: with no selection, Up goes to the last item ("Three"), and a
    // fourth Down after "Three" comes back to "One".
    const TCase cases[] = {
        {{VK_DOWN, VK_RETURN}, false, 0},
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, false, 2},
        {{VK_UP, VK_RETURN}, false, 2},                              // from no selection up wraps to the last
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, false, 0}, // down past the last wraps once
        {{VK_END, VK_RETURN}, false, 2},
        {{VK_END, VK_HOME, VK_RETURN}, false, 0},
        {{VK_DOWN, VK_DOWN, VK_RETURN}, true, 1}, // the separator is skipped
        {{VK_DOWN, VK_ESCAPE}, false, -1},
        {{VK_DOWN, VK_MENU}, false, -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TMenuFixture f;
        f.Add(L"One");
        // Added without f.Add, so the separator takes no Clicks slot and the three slots stay One,
        // Two, Three.
        if (c.Separator) obAddMenuItem(f.Menu->Items(), L"-", 0, 0, nullptr);
        f.Add(L"Two");
        f.Add(L"Three");
        PostKeys(c.Keys);
        // Popup runs the menu loop and returns only after the posted keys have closed it.
        f.Menu->Popup(100, 100);
        EXPECT_FALSE(IsMenuLoopActive());
        EXPECT_EQ(f.Menu->PopupWindow(), nullptr);
        // A closed menu has freed its popup window and called OnClose once.
        EXPECT_EQ(f.Closed, 1);
        if (c.Expected >= 0) {
            // The item's click may arrive after the loop has ended, so it is waited for.
            EXPECT_TRUE(WaitFor([&] { return f.TotalClicks() > 0; }));
        }
        // Gives a duplicate click time to arrive before each item's count is checked.
        ProcessMessagesFor(30); // a second click would arrive now
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Clicks[i], i == c.Expected ? 1 : 0) << "item " << i;
    }
}

// A quit or a deferred free that arrives while the menu runs ends the loop and is handled after
// it.
TEST(Menus, AQuitOrADeferredFreeDuringTheMenuIsHandedOn) {
    SetCursorPos(1000, 700);
    {
        TMenuFixture f;
        f.Add(L"One");
        // Posted first, so the menu loop meets WM_QUIT at once, ends, and must leave the message
        // in the queue with its exit code.
        PostQuitMessage(7);
        f.Menu->Popup(100, 100);
        EXPECT_FALSE(IsMenuLoopActive());
        EXPECT_EQ(f.TotalClicks(), 0);
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was lost";
        EXPECT_EQ(msg.wParam, 7u);
    }
    {
        TMenuFixture f;
        f.Add(L"One");
        auto *form = NewComponent<TForm>(Application());
        form->HandleNeeded();
        // A weak handle that expires when the form is freed, so the test can see the free without
        // touching the form.
        const std::weak_ptr<void> alive = form->AliveToken();
        // Release asks for a deferred free, which the menu loop below meets while it runs.
        form->Release();
        f.Menu->Popup(100, 100);
        EXPECT_FALSE(IsMenuLoopActive());
        // Not yet freed right after Popup returns: the free comes after the loop, not inside it.
        EXPECT_FALSE(alive.expired()); // held back while the menu ran
        EXPECT_TRUE(WaitFor([&] { return alive.expired(); })) << "the deferred free was lost";
    }
}

// RunProc from the worker waits for the main thread. Popup returns only because the menu loop runs
// the proc, which closes the menu itself.
TEST(Menus, AWorkerThatSynchronisesIsServedWhileTheMenuIsOpen) {
    SetCursorPos(1000, 700);
    TMenuFixture f;
    f.Add(L"One");
    std::atomic<bool> ranInLoop{false};
    std::atomic<bool> done{false};
    // Started after the menu items exist; it may reach RunProc before or after the loop starts,
    // and either way the proc runs inside the loop.
    std::thread worker([&] {
        TORBMainThread::RunProc([&] {
            ranInLoop = IsMenuLoopActive();
            TORBMenuPopupLooper::Current()->CloseMenu(nullptr);
        });
        done = true;
    });
    f.Menu->Popup(100, 100);
    worker.join();
    EXPECT_TRUE(ranInLoop);
    EXPECT_TRUE(done);
}

// The window's entries drop leading, trailing, doubled and hidden items, expand lists and inline
// links, and drop links and lists that would show nothing.
TEST(Menus, WindowsListEntriesByTheRulesOfEveryItemKind) {
    TMenuFixture f;
    TMenuItem *root = f.Menu->Items();
    // The released item is handed to root, which keeps it from then on.
    auto add = [&](TMenuItem *item, const std::wstring &caption) {
        item->SetCaption(caption);
        root->Add(item);
        return item;
    };
    add(New<TORBMenuItem>(nullptr).release(), L"-"); // leading separator: never shown
    f.Add(L"Plain");
    add(New<TORBMenuItem>(nullptr).release(), L"-");
    add(New<TORBMenuItem>(nullptr).release(), L"-"); // doubled
    TMenuItem *hidden = f.Add(L"Hidden");
    hidden->SetVisible(false);
    auto *list = static_cast<TORBMenuListItem *>(add(New<TORBMenuListItem>(nullptr).release(), L"Choices"));
    list->ListItems()->Add(L"A");
    list->ListItems()->Add(L"B");
    // ItemIndex 1 marks B: window entry 3 is checked and entry 2 (A) is not.
    list->SetItemIndex(1);
    list->SetAutoCheck(true);
    int listClicks = 0;
    list->SetOnClick([&](TObject *) { ++listClicks; });
    // A list with no strings gives no entry.
    add(New<TORBMenuListItem>(nullptr).release(), L"Empty list"); // no strings: not shown

    TOwned<TORBPopupMenu> hiddenOnly = New<TORBPopupMenu>(nullptr);
    obAddMenuItem(hiddenOnly->Items(), L"Invisible", 0, 0, nullptr)->SetVisible(false);
    auto *deadLink = static_cast<TORBMenuItemLink *>(add(New<TORBMenuItemLink>(nullptr).release(), L"Dead link"));
    deadLink->SetLink(hiddenOnly.get());
    // A link whose menu holds only hidden items has no sub-items and gives no entry.
    EXPECT_FALSE(deadLink->HasSubItems());

    TOwned<TORBPopupMenu> other = New<TORBPopupMenu>(nullptr);
    other->SetName(L"OtherMenu");
    obAddMenuItem(other->Items(), L"Linked 1", 0, 0, nullptr);
    obAddMenuItem(other->Items(), L"Linked 2", 0, 0, nullptr);
    auto *link = static_cast<TORBMenuItemLink *>(add(New<TORBMenuItemLink>(nullptr).release(), L"Link"));
    link->SetLink(other.get());
    auto *subLink = static_cast<TORBMenuItemLink *>(add(New<TORBMenuItemLink>(nullptr).release(), L"More"));
    subLink->SetLink(other.get());
    // In submenu mode the link stays a single entry, "More", with the linked items one level down.
    subLink->SetExpandMode(TORBMenuItemLinkExpandMode::lemExpandInSubMenu);
    add(New<TORBMenuItem>(nullptr).release(), L"-"); // trailing

    // Built and initialised without being shown: no parent window and no parent index (-1).
    TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
    window->Init(root);
    // Trace: leading separator gone, Plain, doubled separator as one, Hidden gone, list as A and
    // B, empty list gone, dead link gone, Link expanded inline, More, trailing separator gone.
    EXPECT_EQ(Captions(window.get()),
              (std::vector<std::wstring>{L"Plain", L"-", L"A", L"B", L"Linked 1", L"Linked 2", L"More"}));
    EXPECT_TRUE(window->Item(3)->Checked());
    EXPECT_FALSE(window->Item(2)->Checked());
    // The submenu of an expand-in-submenu link holds the linked menu's items.
    TOwned<TORBMenuPopupWindow> sub = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), window.get(), 6);
    sub->Init(subLink);
    EXPECT_EQ(Captions(sub.get()), (std::vector<std::wstring>{L"Linked 1", L"Linked 2"}));

    // A link's text is its menu's name in brackets, or [unassigned] with no menu; a list's is its
    // caption in parentheses, or (list) without one.
    EXPECT_EQ(link->ToString(), L"[OtherMenu]");
    EXPECT_EQ(New<TORBMenuItemLink>(nullptr)->ToString(), L"[unassigned]");
    EXPECT_EQ(list->ToString(), L"(Choices)");
    EXPECT_EQ(New<TORBMenuListItem>(nullptr)->ToString(), L"(list)");

    // Choosing the first list entry from a real menu sets ItemIndex and fires the list's click.
    window.reset();
    sub.reset();
    SetCursorPos(1000, 700);
    // The second Down skips the separator and lands on A, the list's first entry.
    PostKeys({VK_DOWN, VK_DOWN, VK_RETURN}); // Plain, then A past the separator
    f.Menu->Popup(100, 100);
    EXPECT_TRUE(WaitFor([&] { return listClicks > 0; }));
    EXPECT_EQ(list->ItemIndex(), 0);
    EXPECT_EQ(listClicks, 1);
    // The check marks belong to the entries built from the strings; the list item itself stays
    // unchecked.
    EXPECT_FALSE(list->Checked()); // the marks are the entries', not the list item's
}

TEST(Menus, ASubmenuOpensAfterTheShowDelayOnlyAndEscapeClosesOnlyIt) {
    // A 60-second delay keeps the timer from ever firing by itself; the script fires it by hand.
    TShowDelay delay(60000); // never elapses during the test: the test fires the timer itself
    SetCursorPos(1000, 700);
    TMenuFixture f;
    TMenuItem *sub = f.Add(L"Sub");
    f.Add(L"Inner", sub);
    TMenuItem *other = f.Add(L"Other");
    f.Add(L"Other inner", other);
    f.Add(L"Plain");

    struct TSeen {
        uint32_t Interval = 0;
        int WindowsBeforeDelay = 0;
        bool TimerRunning = false;
        int WindowsAfterDelay = 0;
        TMenuItem *Opened = nullptr;
        int WindowsAfterEscape = 0;
        bool StillActiveAfterEscape = false;
    } seen;
    TLoopScript script;
    script
        .Then(MenuOpen,
              [&] {
                  TORBMenuPopupWindow *root = Looper()->Root();
                  // The real cursor is moved as well as the message sent, for code that reads the
                  // cursor position.
                  SetCursorPos(EntryCentre(root, 0).x, EntryCentre(root, 0).y);
                  SendMouseAt(root, WM_MOUSEMOVE, EntryCentre(root, 0));
                  // The show timer takes its interval from the system setting made by TShowDelay.
                  seen.Interval = Looper()->ShowTimer()->Interval();
                  seen.WindowsBeforeDelay = Looper()->WindowCount();
                  // Another entry before the delay ends: the first one's submenu never opens.
                  SetCursorPos(EntryCentre(root, 1).x, EntryCentre(root, 1).y);
                  // Moving on to "Other" before the delay ends restarts the timer for the new
                  // entry, so "Sub" never opens.
                  SendMouseAt(root, WM_MOUSEMOVE, EntryCentre(root, 1));
                  seen.TimerRunning = Looper()->ShowTimer()->Enabled();
                  // Fires the timer directly, standing for the elapsed delay; it opens the submenu
                  // of the entry under the pointer, "Other".
                  Looper()->ShowTimer()->Timer();
                  seen.WindowsAfterDelay = Looper()->WindowCount();
                  if (seen.WindowsAfterDelay > 1) seen.Opened = Looper()->TopWindow()->SourceItem();
                  // Escape on the top window closes that submenu alone; the root stays open, as
                  // the next step checks.
                  Looper()->TopWindow()->Perform(WM_KEYDOWN, VK_ESCAPE, 0);
              })
        .Then([] { return Looper()->WindowCount() == 1; },
              [&] {
                  seen.WindowsAfterEscape = Looper()->WindowCount();
                  seen.StillActiveAfterEscape = Looper()->Active();
                  // A click outside every menu window closes the menu.
                  TORBMenuPopupWindow *top = Looper()->TopWindow();
                  // A press and release at 1000,700, outside every menu window, close the menu
                  // without clicking any item.
                  SendMouseAt(top, WM_LBUTTONDOWN, POINT{1000, 700});
                  SendMouseAt(top, WM_LBUTTONUP, POINT{1000, 700});
              });
    f.Menu->Popup(100, 100);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(seen.Interval, 60000u);
    EXPECT_EQ(seen.WindowsBeforeDelay, 1);
    EXPECT_TRUE(seen.TimerRunning);
    EXPECT_EQ(seen.WindowsAfterDelay, 2);
    EXPECT_EQ(seen.Opened, other);
    EXPECT_EQ(seen.WindowsAfterEscape, 1);
    EXPECT_TRUE(seen.StillActiveAfterEscape);
    EXPECT_FALSE(IsMenuLoopActive());
    ProcessMessagesFor(30);
    // Neither the submenu's opening nor the outside click fired an item.
    EXPECT_EQ(f.TotalClicks(), 0);
    SetCursorPos(1000, 700);
}

TEST(Menus, AnAutoCheckItemTogglesAndTheMenuStaysOpenWhenAskedTo) {
    SetCursorPos(1000, 700);
    TMenuFixture f;
    TMenuItem *check = f.Add(L"Check me");
    check->SetAutoCheck(true);
    // A checked auto-check item then leaves the menu open instead of closing it.
    f.Menu->Options()->SetCloseMenuOnItemCheck(false);
    bool stayedOpen = false;
    TLoopScript script;
    script.Then(MenuOpen,
                [] {
                    // Posted from inside the loop, so the keys are read by the open menu.
                    PostKeys({VK_DOWN, VK_RETURN});
                })
        .Then([&] { return check->Checked(); },
              [&] {
                  // Read only once the item is checked, so the menu must still be active with its
                  // root window showing after the toggle.
                  stayedOpen = Looper()->Active() && Looper()->RootShowing();
                  Looper()->CloseMenu(nullptr);
              });
    f.Menu->Popup(100, 100);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(check->Checked());
    EXPECT_TRUE(stayedOpen);
    // The toggle also ran the item's click handler once.
    EXPECT_EQ(f.Clicks[0], 1);
}

TEST(Menus, AMenuTallerThanTheWorkAreaScrolls) {
    // A 240-pixel-high work area, far too low for 30 entries.
    TSmallWorkArea area(RECT{0, 0, 1024, 240});
    auto skin = test_skin::LoadDefaultSkin(false);
    struct TCase {
        TORBPopupMenuScrollMode Mode;
        bool BarTexture;
        bool Bar; // else buttons
    };
    // In auto mode the scroll bar is used when its texture is available; with the texture
    // overridden, auto mode falls back to buttons. The other two modes force their kind.
    const TCase cases[] = {
        {TORBPopupMenuScrollMode::smAuto, true, true},
        {TORBPopupMenuScrollMode::smAuto, false, false},
        {TORBPopupMenuScrollMode::smScrollButtons, true, false},
        {TORBPopupMenuScrollMode::smScrollBars, true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TMenuFixture f;
        f.Menu->Style()->SetCollection(skin.get());
        if (!c.BarTexture) f.Menu->Style()->TextureScrollBar()->SetOverriden(true);
        f.Menu->Options()->SetScrollMode(c.Mode);
        for (int i = 0; i < 30; ++i) f.Add(L"Entry " + std::to_wstring(i));
        TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
        window->Init(f.Menu->Items());
        // A zero-size rectangle at x 1000: the window is moved left so that its right edge stays
        // within 1024.
        window->ShowAt(RECT{1000, 20, 1000, 20}); // at the right edge: moved left to fit
        EXPECT_LE(window->Top() + window->Height(), 240);
        EXPECT_LE(window->Left() + window->Width(), 1024);
        EXPECT_EQ(window->HasScrollBar(), c.Bar);
        EXPECT_EQ(window->HasScrollButtons(), !c.Bar);
        EXPECT_GT(window->VisibleItemCount(), 3);
        EXPECT_LT(window->VisibleItemCount(), 30);
        // The selected entry stays in view.
        window->SetItemIndex(29);
        // Selecting the last entry scrolls it into view as the last visible entry: TopIndex +
        // VisibleItemCount - 1 = 29.
        EXPECT_EQ(window->TopIndex() + window->VisibleItemCount() - 1, 29);
        EXPECT_NE(window->ItemInfo(29).Bounds.bottom, 0);
        // The scroll bar position follows TopIndex.
        if (c.Bar) { EXPECT_EQ(window->ScrollBar()->Position(), window->TopIndex()); }
        // One entry per wheel notch.
        const int32_t top = window->TopIndex();
        // One wheel notch up (WHEEL_DELTA) moves the top up by exactly one entry.
        SendMessageW(window->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
        EXPECT_EQ(window->TopIndex(), top - 1);
        if (!c.Bar) {
            // The pointer resting on the down button scrolls one entry per tick.
            const RECT down = window->ScrollButtonRect(true);
            const POINT p = window->ClientToScreen(POINT{(down.left + down.right) / 2, (down.top + down.bottom) / 2});
            SetCursorPos(p.x, p.y);
            // One manual scroll tick with the pointer on the down button scrolls back down by one
            // entry, undoing the wheel notch.
            window->ScrollTimer(nullptr);
            EXPECT_EQ(window->TopIndex(), top);
            SetCursorPos(1000, 700);
        }
        // Pictures are saved only for the two auto-mode cases, one with a bar and one with
        // buttons.
        if (c.Mode == TORBPopupMenuScrollMode::smAuto && c.Bar) {
            const TPicture picture = Capture(window.get());
            EXPECT_FALSE(SavePng(picture, L"menus_scrolling_bar").empty());
        }
        if (c.Mode == TORBPopupMenuScrollMode::smAuto && !c.Bar) {
            const TPicture picture = Capture(window.get());
            EXPECT_FALSE(SavePng(picture, L"menus_scrolling_buttons").empty());
        }
    }
}

TEST(Menus, APopupWithEveryItemKindLightAndDark) {
    SetCursorPos(1000, 700);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = test_skin::LoadDefaultSkin(dark);
        TMenuFixture f;
        f.Menu->Style()->SetCollection(skin.get());
        f.Add(L"&Open")->SetDefault(true);
        f.Add(L"Selected entry");
        f.Add(L"Save")->SetShortCut(scCtrl | 'S');
        f.Add(L"Disabled entry")->SetEnabled(false);
        obAddMenuItem(f.Menu->Items(), L"-", 0, 0, nullptr);
        TMenuItem *check = f.Add(L"Check (on)");
        check->SetAutoCheck(true);
        check->SetChecked(true);
        f.Add(L"Check (off)")->SetAutoCheck(true);
        TMenuItem *radio = f.Add(L"Radio (on)");
        radio->SetRadioItem(true);
        radio->SetChecked(true);
        auto *glyphItem = New<TORBMenuItem>(nullptr).release();
        glyphItem->SetCaption(L"With a glyph");
        // A solid 16x16 glyph, assigned for 96 DPI.
        TBitmap glyph(16, 16);
        glyph.Canvas()->Brush()->SetColor(RGBColor(30, 140, 60));
        glyph.Canvas()->FillRect(RECT{0, 0, 16, 16});
        glyphItem->Glyph()->AssignImage(&glyph, 96);
        f.Menu->Items()->Add(glyphItem);
        TMenuItem *sub = f.Add(L"Submenu");
        f.Add(L"Inner", sub);
        obAddMenuItem(f.Menu->Items(), L"-", 0, 0, nullptr);
        auto *list = New<TORBMenuListItem>(nullptr).release();
        list->ListItems()->Add(L"List entry A");
        list->ListItems()->Add(L"List entry B");
        list->SetItemIndex(1);
        list->SetAutoCheck(true);
        f.Menu->Items()->Add(list);

        TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
        window->Init(f.Menu->Items());
        window->ShowAt(RECT{60, 60, 60, 60});
        // Selects "Selected entry", then pumps messages so the new selection is painted before the
        // capture.
        window->SetItemIndex(1);
        ProcessMessagesFor(30);
        const TPicture picture = Capture(window.get());
        EXPECT_FALSE(SavePng(picture, dark ? L"menus_popup_dark" : L"menus_popup_light").empty());

        // The selected entry shows the selected colour, the others the item colour, at a corner
        // of the entry where no text or mark is drawn.
        auto colourAt = [&](int32_t index) {
            const RECT b = window->ItemInfo(index).Bounds;
            return picture.At(b.right - 3, b.top + 2);
        };
        // ColorToRGB turns system colours into their RGB value so they compare with the captured
        // pixels.
        auto rgb = [](TColor c) { return static_cast<COLORREF>(ColorToRGB(c)); };
        EXPECT_EQ(colourAt(1), rgb(f.Menu->Style()->ColorItemSelected()->GetAsColor()));
        EXPECT_EQ(colourAt(2), rgb(f.Menu->Style()->ColorItem()->GetAsColor()));
        // Thirteen entries: Open, Selected, Save, Disabled, a separator, the two checks, the
        // radio, the glyph, Submenu, a separator and the list's two strings.
        EXPECT_EQ(window->Count(), 13);
        // The submenu arrow shows: its square is not all background.
        const RECT entry = window->ItemInfo(9).Bounds;
        int32_t marked = 0;
        for (int32_t y = entry.top; y < entry.bottom; ++y)
            for (int32_t x = entry.right - (entry.bottom - entry.top); x < entry.right; ++x)
                marked += picture.At(x, y) != rgb(f.Menu->Style()->ColorItem()->GetAsColor());
        // More than three pixels that differ from the item colour count as an arrow drawn in that
        // square.
        EXPECT_GT(marked, 3);
    }
}

TEST(Menus, HintsTextsAndShortCuts) {
    struct TCase {
        TShortCut ShortCut;
        const wchar_t *Text;
    };
    const TCase cases[] = {
        {scCtrl | 'S', L"Ctrl+S"},
        {scCtrl | scShift | VK_F2, L"Ctrl+Shift+F2"},
        {VK_DELETE, L"Del"},
        {scAlt | VK_RETURN, L"Alt+Enter"},
        {0, L""},
    };
    // A shortcut of 0 gives an empty text.
    for (const TCase &c : cases) EXPECT_EQ(ShortCutToText(c.ShortCut), c.Text);
    // A single ampersand is dropped, and a doubled one becomes one literal ampersand.
    EXPECT_EQ(StripHotkey(L"&Save && close"), L"Save & close");

    TMenuFixture f;
    TMenuItem *item = f.Add(L"Save");
    item->SetHint(L"Save|Saves the document");
    item->SetShortCut(scCtrl | 'S');
    // The hint text after the bar is used.
    EXPECT_EQ(obMenuItemHint(item), L"Saves the document");
    obSetHintShortCuts(true);
    // With shortcuts in hints turned on, the item's shortcut text is added in parentheses.
    EXPECT_EQ(obMenuItemHint(item), L"Saves the document (Ctrl+S)");
    // Turned off again so the global setting does not reach other tests.
    obSetHintShortCuts(false);
}

TEST(Menus, ActionsUpdateTheItemsWhenTheMenuShows) {
    SetCursorPos(1000, 700);
    TMenuFixture f;
    TMenuItem *item = f.Add(L"Action item");
    TOwned<TAction> action = New<TAction>(nullptr);
    action->SetCaption(L"From the action");
    int executed = 0;
    bool enable = false;
    // The update handler decides Enabled from the captured flag whenever the action is updated,
    // here when the menu shows.
    action->SetOnUpdate([&](TObject *) { action->SetEnabled(enable); });
    action->SetOnExecute([&](TObject *) { ++executed; });
    item->SetAction(action.get());
    // Linking the action copies its caption to the item.
    EXPECT_EQ(item->Caption(), L"From the action");

    // Disabled by its update when the menu shows: Enter does nothing.
    PostKeys({VK_DOWN, VK_RETURN, VK_ESCAPE});
    f.Menu->Popup(100, 100);
    ProcessMessagesFor(30);
    EXPECT_FALSE(item->Enabled());
    EXPECT_EQ(executed, 0);

    enable = true;
    PostKeys({VK_DOWN, VK_RETURN});
    f.Menu->Popup(100, 100);
    EXPECT_TRUE(WaitFor([&] { return executed > 0; }));
    EXPECT_EQ(executed, 1);
    // The item's own OnClick slot stays at 0, because the action runs in its place.
    EXPECT_EQ(f.Clicks[0], 0); // the action runs instead of OnClick
}

TEST(Menus, AButtonDropsItsMenuDownUnderItself) {
    SetCursorPos(1000, 700);
    auto form = MakeForm(300, 200);
    auto *button = MakeChild<TORBButton>(form.get(), RECT{20, 30, 140, 55});
    form->Show();
    TMenuFixture f;
    f.Add(L"First");
    f.Add(L"Second")->SetDefault(true);
    button->SetDropDownMenu(f.Menu.get());

    RECT shownAt{};
    TLoopScript script;
    script.Then(MenuOpen, [&] {
        GetWindowRect(Looper()->Root()->Handle(), &shownAt);
        Looper()->CloseMenu(nullptr);
    });
    button->Click();
    EXPECT_TRUE(script.Finished());
    const POINT bottomLeft = button->ClientToScreen(POINT{0, button->Height()});
    // The menu opens at the button's bottom-left corner on the screen.
    EXPECT_EQ(shownAt.left, bottomLeft.x);
    EXPECT_EQ(shownAt.top, bottomLeft.y);
    // Shown from the button, the menu names the button as its popup component.
    EXPECT_EQ(f.Menu->PopupComponent(), button);
    EXPECT_EQ(f.TotalClicks(), 0);

    // A split button clicks the menu's default item instead of showing the menu.
    button->SetKind(TORBButtonKind::sbkDropDownButton);
    button->Click();
    EXPECT_FALSE(IsMenuLoopActive());
    EXPECT_EQ(f.Clicks[1], 1);
    // The menu going clears the button's link, also after it was shown for the button.
    f.Menu.reset();
    EXPECT_EQ(button->DropDownMenu(), nullptr);
}

TEST(Menus, PlacementFollowsTheRoomOnTheWorkArea) {
    // An 800x400 work area, so the room above and below each rectangle is known.
    TSmallWorkArea area(RECT{0, 0, 800, 400});
    struct TCase {
        RECT Under; // the rectangle the root shows under
        int Entries;
        const char *Expect; // "below", "above" or "cut"
    };
    // Trace: below 40 there is room for five entries. Under 360..380 only 20 pixels remain below,
    // so the menu goes above, its bottom at 360 - 4 = 356. Thirty entries fit neither side, so the
    // menu takes the room below 200, is cut at 400 and scrolls.
    const TCase cases[] = {
        {RECT{100, 20, 160, 40}, 5, "below"},
        {RECT{100, 360, 160, 380}, 5, "above"}, // no room below, more above
        {RECT{100, 180, 160, 200}, 30, "cut"},  // too tall for either side: the room below, scrolled
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Expect);
        TMenuFixture f;
        for (int i = 0; i < c.Entries; ++i) f.Add(L"Entry " + std::to_wstring(i));
        TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
        window->Init(f.Menu->Items());
        window->ShowAt(c.Under);
        EXPECT_EQ(window->Left(), c.Under.left);
        const std::string expect = c.Expect;
        if (expect == "above") {
            EXPECT_EQ(window->Top() + window->Height(), c.Under.top - 4);
        } else {
            EXPECT_EQ(window->Top(), c.Under.bottom);
        }
        if (expect == "cut") {
            EXPECT_EQ(window->Top() + window->Height(), 400);
            EXPECT_TRUE(window->HasScrollBar() || window->HasScrollButtons());
        }
    }

    // A submenu stands beside its entry: on the right, or on the left without room there.
    for (const int32_t parentLeft : {100, 640}) {
        SCOPED_TRACE(parentLeft);
        TMenuFixture f;
        TMenuItem *sub = f.Add(L"Sub");
        f.Add(L"Inner entry with a long caption", sub);
        f.Add(L"Other");
        TOwned<TORBMenuPopupWindow> parent = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
        parent->Init(f.Menu->Items());
        parent->ShowAt(RECT{parentLeft, 50, parentLeft, 50});
        parent->SetItemIndex(0);
        TOwned<TORBMenuPopupWindow> child = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), parent.get(), 0);
        child->Init(sub);
        // The empty rectangle is not used for placement here; the submenu is placed from its
        // parent window and parent index.
        child->ShowAt(RECT{});
        const RECT entry = parent->ItemInfo(0).Bounds;
        // The child is raised by its first entry's top offset, so that its first entry lines up
        // with the parent's entry.
        EXPECT_EQ(child->Top(), parent->ClientToScreen(POINT{0, entry.top}).y - child->ItemInfo(0).Bounds.top);
        if (parentLeft == 100)
            EXPECT_EQ(child->Left(), parent->Left() + parent->Width());
        else
            EXPECT_EQ(child->Left() + child->Width(), parent->Left());
    }
}

TEST(Menus, MouseChoosesAnEntryAndLosingTheCaptureClosesTheMenu) {
    SetCursorPos(1000, 700);
    {
        TMenuFixture f;
        f.Add(L"One");
        f.Add(L"Two");
        TLoopScript script;
        // A move, press and release over entry 1 choose "Two" exactly as a user's click would.
        script.Then(MenuOpen, [] {
            TORBMenuPopupWindow *root = Looper()->Root();
            SendMouseAt(root, WM_MOUSEMOVE, EntryCentre(root, 1));
            SendMouseAt(root, WM_LBUTTONDOWN, EntryCentre(root, 1));
            SendMouseAt(root, WM_LBUTTONUP, EntryCentre(root, 1));
        });
        f.Menu->Popup(100, 100);
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(WaitFor([&] { return f.TotalClicks() > 0; }));
        EXPECT_EQ(f.Clicks, (std::vector<int>{0, 1}));
    }
    {
        TMenuFixture f;
        f.Add(L"One");
        auto form = MakeForm(200, 100);
        form->Show();
        TLoopScript script;
        // Taking the capture for another window ends the menu loop with no item clicked.
        script.Then(MenuOpen, [&] { SetCapture(form->Handle()); });
        f.Menu->Popup(100, 100);
        EXPECT_TRUE(script.Finished());
        EXPECT_FALSE(IsMenuLoopActive());
        EXPECT_EQ(f.TotalClicks(), 0);
        // The form's capture is released so that later tests start without it.
        ReleaseCapture();
    }
}

// A hint over an open popup menu would cover its entries: the controller holds it back while
// the menu loop runs and allows it again afterwards.
TEST(Menus, NoHintShowsWhileAMenuIsOpen) {
    // Hints for the panel as their owner control. The protected destructor keeps the controller
    // from living on the stack or being deleted directly, so it is made through New.
    class TPanelHints : public TORBHintController {
    public:
        TWinControl *Panel = nullptr;
        TWinControl *GetOwnerControl() override { return Panel; }

    protected:
        ~TPanelHints() override = default;
    };
    auto form = MakeForm(300, 200);
    auto *panel = MakeChild<TColorPanel>(form.get(), {10, 10, 200, 100});
    form->Show();
    ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
    auto hints = New<TPanelHints>();
    hints->Panel = panel;
    TORBHintData data;
    data.Reset();
    data.Text = L"Hint";
    TObject owner;
    ASSERT_TRUE(hints->CanShowHint(&owner, data)) << "before the menu";

    TMenuFixture f;
    f.Add(L"One");
    // Starts true, so a step that never runs cannot pass the EXPECT_FALSE below.
    bool shownDuringMenu = true;
    TLoopScript script;
    script.Then(MenuOpen, [&] {
        shownDuringMenu = hints->CanShowHint(&owner, data);
        Looper()->CloseMenu(nullptr);
    });
    f.Menu->Popup(100, 100);
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(shownDuringMenu);
    // The menu took the activation away; the form is focused again before hints are asked for once
    // more.
    form->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
    EXPECT_TRUE(hints->CanShowHint(&owner, data)) << "after the menu";
}

// ---- Context menus -------------------------------------------------------------------------

namespace {

// Which menu a right click opened and for which component; nil when none did.
struct TOpened {
    TPopupMenu *Menu = nullptr;
    TComponent *Component = nullptr;
    RECT Window{};
};

// A right click of the real mouse at a screen point; the menu it opens is noted and closed.
TOpened RightClickAt(POINT at, const std::function<void()> &whileOpen = nullptr) {
    TOpened opened;
    TLoopScript script;
    script.Then(MenuOpen, [&] {
        TORBMenuPopupWindow *root = Looper()->Root();
        opened.Menu = root->PopupMenu();
        opened.Component = root->PopupMenu()->PopupComponent();
        GetWindowRect(root->Handle(), &opened.Window);
        // Runs while the menu is still open, before it is closed.
        if (whileOpen) whileOpen();
        Looper()->CloseMenu(nullptr);
    });
    test_mouse::RightClick(at);
    // script is local and goes out of scope on return, so its timer cannot fire after this call.
    ProcessMessagesUntil([&] { return script.Finished(); }, 500);
    return opened;
}

POINT CentreOf(TControl *control) {
    return control->ClientToScreen(POINT{control->Width() / 2, control->Height() / 2});
}

} // namespace

TEST(ContextMenus, ARightClickOpensTheMenuOfTheControlUnderThePointer) {
    auto form = MakeForm(420, 260);
    TMenuFixture buttonMenu, barMenu, panelMenu, graphicMenu;
    for (TMenuFixture *f : {&buttonMenu, &barMenu, &panelMenu, &graphicMenu}) f->Add(L"Entry");
    auto *button = MakeChild<TORBButton>(form.get(), RECT{20, 20, 140, 50});
    button->SetPopupMenu(buttonMenu.Menu.get());
    auto skin = test_skin::LoadDefaultSkin(false); // the bar takes its height from its skin
    auto *bar = MakeChild<TORBScrollBar>(form.get(), RECT{20, 70, 200, 90});
    bar->SetResourceCollection(skin.get());
    bar->SetPopupMenu(barMenu.Menu.get());
    auto *panel = MakeChild<TColorPanel>(form.get(), RECT{220, 20, 400, 200});
    panel->SetPopupMenu(panelMenu.Menu.get());
    auto *inner = MakeChild<TColorPanel>(panel, RECT{10, 10, 60, 60});
    auto *graphic = MakeChild<TProbeGraphic>(panel, RECT{80, 10, 140, 60});
    graphic->SetPopupMenu(graphicMenu.Menu.get());
    auto *handled = MakeChild<TORBButton>(form.get(), RECT{20, 110, 140, 140});
    handled->SetPopupMenu(buttonMenu.Menu.get());
    POINT asked{-100, -100};
    handled->SetOnContextPopup([&](TObject *, POINT p, bool &done) {
        asked = p;
        done = true;
    });
    auto *plain = MakeChild<TORBButton>(form.get(), RECT{20, 160, 140, 190});
    form->Show();
    ProcessMessagesFor(50);

    struct TCase {
        const char *name;
        TControl *clicked;
        TPopupMenu *menu;
        TComponent *component;
    };
    // inner has no menu of its own, so its parent's menu opens with the panel as the component.
    // handled answers through OnContextPopup with done set, so no menu opens.
    const TCase cases[] = {
        {"skinned button", button, buttonMenu.Menu.get(), button},
        {"scroll bar", bar, barMenu.Menu.get(), bar},
        {"panel", panel, panelMenu.Menu.get(), panel},
        {"child without a menu: the parent's", inner, panelMenu.Menu.get(), panel},
        {"graphic child", graphic, graphicMenu.Menu.get(), graphic},
        {"handled by OnContextPopup", handled, nullptr, nullptr},
        {"no menu anywhere", plain, nullptr, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is clicked at 150,150 of its client area, clear of inner (10..60) and graphic
        // (80..140 across, 10..60 down).
        const POINT at = c.clicked == panel ? panel->ClientToScreen(POINT{150, 150}) : CentreOf(c.clicked);
        const TOpened opened = RightClickAt(at);
        EXPECT_EQ(opened.Menu, c.menu);
        EXPECT_EQ(opened.Component, c.component);
        if (c.menu) {
            // A menu opened by a right click has its top-left corner at the pointer.
            EXPECT_EQ(opened.Window.left, at.x);
            EXPECT_EQ(opened.Window.top, at.y);
        }
    }
    // OnContextPopup receives the click point in the control's client coordinates.
    const POINT expected = handled->ScreenToClient(CentreOf(handled));
    EXPECT_EQ(asked.x, expected.x);
    EXPECT_EQ(asked.y, expected.y);
    // Opening and closing menus never clicked an entry.
    EXPECT_EQ(buttonMenu.TotalClicks() + barMenu.TotalClicks() + panelMenu.TotalClicks(), 0);

    // From the keyboard (no point) the menu opens at the control's top-left corner.
    TOpened fromKeys;
    TLoopScript script;
    script.Then(MenuOpen, [&] {
        fromKeys.Component = Looper()->Root()->PopupMenu()->PopupComponent();
        GetWindowRect(Looper()->Root()->Handle(), &fromKeys.Window);
        Looper()->CloseMenu(nullptr);
    });
    // WM_CONTEXTMENU with -1,-1 stands for the keyboard: there is no point, so the menu opens at
    // the control's top-left.
    SendMessageW(button->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(button->Handle()), MAKELPARAM(-1, -1));
    EXPECT_EQ(fromKeys.Component, button);
    EXPECT_EQ(fromKeys.Window.left, button->ClientToScreen(POINT{0, 0}).x);
    EXPECT_EQ(fromKeys.Window.top, button->ClientToScreen(POINT{0, 0}).y);

    // A menu that goes is let go of.
    barMenu.Menu.reset();
    // Freeing the menu clears the bar's link to it.
    EXPECT_EQ(bar->PopupMenu(), nullptr);
    // The skin is declared after the form, so it is destroyed first; the bar lets go of it before
    // that.
    bar->SetResourceCollection(nullptr);
}

TEST(ContextMenus, AContextMenuOverASkinnedControlLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = test_skin::LoadDefaultSkin(dark);
        auto form = MakeForm(360, 240);
        form->SetColor(dark ? TColor(0x272320) : TColor(0xECF1F3));
        auto *button = MakeChild<TORBButton>(form.get(), RECT{30, 30, 200, 64});
        button->SetCaption(L"Skinned button");
        button->SetResourceCollection(skin.get());
        TMenuFixture f;
        f.Menu->Style()->SetCollection(skin.get());
        f.Add(L"&Copy")->SetDefault(true);
        f.Add(L"Paste")->SetShortCut(scCtrl | 'V');
        obAddMenuItem(f.Menu->Items(), L"-", 0, 0, nullptr);
        f.Add(L"Properties");
        button->SetPopupMenu(f.Menu.get());
        form->Show();
        // Brings the form to the front so that the real right click lands on it.
        SetForegroundWindow(form->Handle());
        ProcessMessagesFor(100);

        const POINT at = button->ClientToScreen(POINT{120, 20});
        TPicture picture;
        RECT formRect{};
        GetWindowRect(form->Handle(), &formRect);
        const TOpened opened = RightClickAt(at, [&] {
            TORBMenuPopupWindow *root = Looper()->Root();
            root->SetItemIndex(1);
            ProcessMessagesFor(50);
            // The menu is its own top-level window, so the screen area of the form is captured; it
            // holds the menu, which opens at a point inside the form.
            picture = test_forms::CaptureScreen(formRect);
            // The entries in their colours, at a corner of an entry where nothing is drawn.
            auto colourAt = [&](int32_t index) {
                const RECT b = root->ItemInfo(index).Bounds;
                const POINT p = root->ClientToScreen(POINT{b.right - 3, b.top + 2});
                // Converts the root's client point to the screen, then to the captured picture by
                // taking off the form's origin.
                return picture.At(p.x - formRect.left, p.y - formRect.top);
            };
            auto rgb = [](TColor c) { return static_cast<COLORREF>(ColorToRGB(c)); };
            EXPECT_EQ(colourAt(1), rgb(f.Menu->Style()->ColorItemSelected()->GetAsColor()));
            EXPECT_EQ(colourAt(0), rgb(f.Menu->Style()->ColorItem()->GetAsColor()));
        });
        ASSERT_EQ(opened.Menu, f.Menu.get());
        EXPECT_FALSE(SavePng(picture, dark ? L"contextmenu_dark" : L"contextmenu_light").empty());
        // The button shows beside the menu: its left part is not the form's colour.
        const POINT left = button->ClientToScreen(POINT{10, 17});
        EXPECT_NE(picture.At(left.x - formRect.left, left.y - formRect.top),
                  static_cast<COLORREF>(ColorToRGB(form->Color())));
        // Detached before the skin is destroyed at the end of the iteration, with the form still
        // alive.
        button->SetResourceCollection(nullptr);
    }
}

// The control the menu was shown for keeps the mouse over itself while the menu is open.
TEST(Menus, TheMouseOverTheOwnerControlGoesToIt) {
    SetCursorPos(1000, 700);
    auto form = MakeForm(300, 200);
    // TProbeGraphic records in Events each mouse message it receives, in its own client
    // coordinates.
    auto *owner = MakeChild<TProbeGraphic>(form.get(), RECT{20, 20, 140, 60});
    TControlStyle style = owner->ControlStyle();
    style.Exclude(TControlStyleItem::csCaptureMouse); // its press must not end the menu here
    owner->SetControlStyle(style);
    form->Show();
    TMenuFixture f;
    f.Add(L"One");
    // The owner is set by hand, since Popup is called directly here and not through the control.
    f.Menu->SetPopupComponent(owner);
    bool openAfterRelease = false;
    TLoopScript script;
    script.Then(MenuOpen, [&] {
        TORBMenuPopupWindow *root = Looper()->Root();
        // Sent to the menu's capture window, yet they must reach the owner, moved into its client
        // coordinates.
        SendMouseAt(root, WM_MOUSEMOVE, owner->ClientToScreen(POINT{5, 6}));
        SendMouseAt(root, WM_LBUTTONDOWN, owner->ClientToScreen(POINT{7, 8}));
        SendMouseAt(root, WM_LBUTTONUP, owner->ClientToScreen(POINT{9, 10}));
    });
    // The condition always holds, so this step runs on the tick after the first step.
    script.Then([] { return true; },
                [&] {
                    openAfterRelease = MenuOpen() && Looper()->Active();
                    Looper()->CloseMenu(nullptr);
                });
    // Opened at 700,500, away from the owner, so none of the points sent fall on the menu.
    f.Menu->Popup(700, 500);
    EXPECT_TRUE(script.Finished());
    // The three messages reach the owner in order, with the points converted: (5,6), (7,8),
    // (9,10).
    EXPECT_EQ(owner->Events, (std::vector<std::wstring>{L"move 5,6", L"down 7,8", L"up 9,10"}));
    EXPECT_TRUE(openAfterRelease) << "a release over the owner does not close the menu";
    EXPECT_EQ(f.TotalClicks(), 0);
}

TEST(Menus, TheIdleStepPutsTheSelectedEntrysHintOnTheApplication) {
    SetCursorPos(1000, 700);
    TMenuFixture f;
    // The hint's text after the bar, "Opens a file", is what the application's hint shows while
    // the entry is selected.
    obAddMenuItem(f.Menu->Items(), L"Open", L"Open|Opens a file", 0, 0, nullptr);
    obAddMenuItem(f.Menu->Items(), L"Save", L"Save|Saves the file", 0, 0, nullptr);
    int idles = 0;
    // Counts idle passes; done is set so the handler asks for no further idle call.
    Application()->SetOnIdle([&](TObject *, bool &done) {
        ++idles;
        done = true;
    });
    // Holds a text that matches no step's condition, so each condition can only hold once a new
    // hint is put in.
    Application()->SetHint(L"before");
    std::vector<std::wstring> hints;
    TLoopScript script;
    // The hover alone selects entry 1; the hint is put on the application by the idle step, not by
    // the move.
    script.Then(MenuOpen, [] { SendMouseAt(Looper()->Root(), WM_MOUSEMOVE, EntryCentre(Looper()->Root(), 1)); });
    script.Then([] { return Application()->Hint() == L"Saves the file"; },
                [&] {
                    hints.push_back(Application()->Hint());
                    SendMouseAt(Looper()->Root(), WM_MOUSEMOVE, EntryCentre(Looper()->Root(), 0));
                });
    script.Then([] { return Application()->Hint() == L"Opens a file"; },
                [&] {
                    hints.push_back(Application()->Hint());
                    // A press outside the entries leaves none selected: the hint goes.
                    SendMouseAt(Looper()->Root(), WM_LBUTTONDOWN, POINT{900, 650});
                });
    // The idle pass is spaced out in time: the menu stays open until one has run, however fast
    // the steps before went.
    script.Then([&] { return Application()->Hint().empty() && idles > 0; }, [&] { Looper()->CloseMenu(nullptr); });
    f.Menu->Popup(100, 100);
    // Cleared at once, because the handler captures locals of this test.
    Application()->SetOnIdle(nullptr);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(hints, (std::vector<std::wstring>{L"Saves the file", L"Opens a file"}));
    EXPECT_GT(idles, 0) << "the application's OnIdle runs while the menu is open";
}

TEST(Menus, PopupWindowsAskTheSystemNotToRoundTheirCorners) {
    SetCursorPos(1000, 700);
    // Reports build 22000 of version 10.0, the one this test treats as Windows 11, and keeps the
    // running system's value in the last field.
    TOSVersionOverride windows11({10, 0, 22000, obSystemOSVersion().Wine});
    // Records the attribute calls made to the desktop window manager while it lives.
    test_forms::TDwmRecorder recorder;
    TMenuFixture f;
    f.Add(L"One");
    TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, f.Menu.get(), nullptr, -1);
    window->Init(f.Menu->Items());
    window->ShowAt(RECT{60, 60, 60, 60});
    std::vector<DWORD> corners;
    // Keeps only this window's calls for the attribute number the test filters by.
    for (const test_forms::TDwmCall &call : test_forms::TDwmRecorder::Calls())
        if (call.Wnd == window->Handle() && call.Attribute == 33) corners.push_back(call.Value);
    // Exactly one call on this window, asking for no rounding.
    EXPECT_EQ(corners, std::vector<DWORD>{wcpDoNotRound});
}
