// ORB.UI.Dialogs.Tests.Support.h — what the dialog tests share: a script that runs on the main
// thread's timer while a modal dialog (the system's or ours) waits for the user, finds the
// dialog window and reads what it shows (title, texts, buttons with their captions and ids),
// and presses a button as a click would.
#pragma once

#include "ORB.UI.Dialogs.Impl.Win32.h"

#include "Application.h"
#include "Boundary.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <windows.h>

namespace test_dialogs {

// Posts a key down and up to the focused window, as typing it does.
inline void PostKey(WPARAM key) {
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

struct TSeenButton {
    HWND Wnd = nullptr;
    int32_t Id = 0;
    std::wstring Caption;
};

// What a dialog window shows.
struct TDialogSeen {
    std::wstring Title;
    std::vector<std::wstring> Texts; // every other child's text
    std::vector<TSeenButton> Buttons;

    std::vector<std::wstring> ButtonCaptions() const {
        std::vector<std::wstring> captions;
        for (const TSeenButton &b : Buttons) captions.push_back(b.Caption);
        return captions;
    }
    // "<id> <caption>" of each button.
    std::vector<std::wstring> ButtonIds() const {
        std::vector<std::wstring> ids;
        for (const TSeenButton &b : Buttons) ids.push_back(std::to_wstring(b.Id) + L" " + b.Caption);
        return ids;
    }
    const TSeenButton *ButtonWithId(int32_t id) const {
        for (const TSeenButton &b : Buttons)
            if (b.Id == id) return &b;
        return nullptr;
    }
    bool HasText(const std::wstring &text) const {
        for (const std::wstring &t : Texts)
            if (t.find(text) != std::wstring::npos) return true;
        return false;
    }
};

inline std::wstring WindowText(HWND wnd) {
    wchar_t buffer[512] = {};
    GetWindowTextW(wnd, buffer, 512);
    return buffer;
}

inline std::wstring ClassOf(HWND wnd) {
    wchar_t buffer[128] = {};
    GetClassNameW(wnd, buffer, 128);
    return buffer;
}

inline BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
    auto *s = reinterpret_cast<TDialogSeen *>(param);
    if (!IsWindowVisible(child)) return TRUE;
    const std::wstring text = WindowText(child);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 && (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON))
        s->Buttons.push_back({child, GetDlgCtrlID(child), text});
    else if (!text.empty())
        s->Texts.push_back(text);
    return TRUE;
}

// Title, texts and push buttons (visible ones, in creation order) of a dialog window.
inline TDialogSeen ReadDialog(HWND dialog) {
    TDialogSeen seen;
    seen.Title = WindowText(dialog);
    EnumChildWindows(dialog, &CollectChild, reinterpret_cast<LPARAM>(&seen));
    return seen;
}

// Presses the button as its click does: the dialog hears BN_CLICKED from it.
inline void Press(HWND dialog, const TSeenButton &button) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button.Id, BN_CLICKED), reinterpret_cast<LPARAM>(button.Wnd));
}

inline BOOL CALLBACK TakeSystemDialog(HWND wnd, LPARAM param) {
    if (!IsWindowVisible(wnd) || ClassOf(wnd) != L"#32770") return TRUE;
    *reinterpret_cast<HWND *>(param) = wnd;
    return FALSE;
}

// The visible system dialog window (class "#32770") of this thread, or null.
inline HWND FindSystemDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &TakeSystemDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs step every 50 ms on the main thread's timer (the modal loops of the system's dialogs
// and of our forms deliver it) until it returns true. After ten seconds it gives up and closes
// the active window of the thread, so that a test that went wrong fails instead of hanging.
class TModalScript {
public:
    explicit TModalScript(std::function<bool()> step) : FStep(std::move(step)) {
        Current() = this;
        FTimer = SetTimer(nullptr, 0, 50, &Tick);
        FStarted = GetTickCount();
    }
    // For the system's dialogs: step gets the dialog window once it shows.
    explicit TModalScript(std::function<bool(HWND dialog)> step)
        : TModalScript(std::function<bool()>([step = std::move(step)] {
              HWND dialog = FindSystemDialog();
              return dialog && step(dialog);
          })) {}
    ~TModalScript() { Stop(); }
    TModalScript(const TModalScript &) = delete;
    TModalScript &operator=(const TModalScript &) = delete;

    bool Finished() const { return FFinished; }

private:
    static TModalScript *&Current() {
        static TModalScript *current = nullptr;
        return current;
    }
    void Stop() {
        if (FTimer) KillTimer(nullptr, FTimer);
        FTimer = 0;
        if (Current() == this) Current() = nullptr;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
        TModalScript *self = Current();
        if (!self || self->FBusy) return;
        self->FBusy = true;
        obRouteExceptions([self] {
            if (self->FStep()) {
                self->FFinished = true;
                self->Stop();
            } else if (GetTickCount() - self->FStarted > 10000) {
                ADD_FAILURE() << "the dialog did not show or the script could not finish";
                self->Stop();
                if (HWND dialog = FindSystemDialog()) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                if (HWND active = GetActiveWindow()) PostMessageW(active, WM_CLOSE, 0, 0);
            }
        });
        self->FBusy = false;
    }

    std::function<bool()> FStep;
    UINT_PTR FTimer = 0;
    DWORD FStarted = 0;
    bool FFinished = false;
    bool FBusy = false;
};

// The task dialog finder for the lifetime of the object (nullptr: the system's).
class TTaskDialogLookupScope {
public:
    explicit TTaskDialogLookupScope(TTaskDialogLookup lookup) : FSaved(obSetTaskDialogLookup(lookup)) {}
    ~TTaskDialogLookupScope() { obSetTaskDialogLookup(FSaved); }
    TTaskDialogLookupScope(const TTaskDialogLookupScope &) = delete;
    TTaskDialogLookupScope &operator=(const TTaskDialogLookupScope &) = delete;

private:
    TTaskDialogLookup FSaved;
};

// Counts the application's modal starts and ends while it lives.
class TModalCounter {
public:
    TModalCounter() : FEvents(New<TApplicationEvents>(nullptr)) {
        FEvents->SetOnModalBegin([this](TObject *) { ++Begins; });
        FEvents->SetOnModalEnd([this](TObject *) { ++Ends; });
    }
    ~TModalCounter() = default;
    TModalCounter(const TModalCounter &) = delete;
    TModalCounter &operator=(const TModalCounter &) = delete;

    int32_t Begins = 0;
    int32_t Ends = 0;

private:
    TOwned<TApplicationEvents> FEvents;
};

} // namespace test_dialogs
