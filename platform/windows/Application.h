// Application.h — the application object: the main form, the message loop (the shared one
// of MessageLoop.h), termination, the modal level, the one place that shows an error, the
// hint settings and the hook where a hint controller watches the mouse, and the default font.
#pragma once

#include "Component.h"
#include "ControlMessages.h"
#include "Events.h"
#include "Graphics.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

class TControl;
class TCustomForm;
class TApplicationEvents;

using TExceptionEvent = std::function<void(TObject *sender, const std::exception_ptr &error)>;
// Sees every mouse message that reaches a control (the hint machinery's hook).
using THintMouseHook = std::function<void(TControl *control, const TMessage &message)>;
// done: false asks the loop to run the idle work again before it waits for a message.
using TIdleEvent = std::function<void(TObject *sender, bool &done)>;

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent *owner);

    // Routes every failure that a Windows callback catches (Boundary.h) to HandleException.
    void Initialize();
    // Shows the main form and runs the message loop until Terminate (or a WM_QUIT); returns
    // with the loop ended and Terminated cleared.
    void Run();
    // Delivers the messages that are waiting, then returns.
    void ProcessMessages();
    // Delivers the waiting messages; with none waiting, runs the idle work first.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    TCustomForm *MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm *form) { FMainForm = form; }
    // Makes a form owned by the application; the first one made becomes the main form.
    template <typename T, typename... Args> T *CreateForm(Args &&...args) {
        T *form = NewComponent<T>(this, std::forward<Args>(args)...);
        if (!FMainForm) FMainForm = form;
        return form;
    }

    // The one place that shows an error: OnException when assigned, else ShowException.
    // An EAbort is silent.
    void HandleException(const std::exception_ptr &error);
    // The process's exception dialog when one is installed (SetApplicationShowException),
    // else a message box with the error's text, owned by the active form.
    virtual void ShowException(const std::exception_ptr &error);
    const TExceptionEvent &OnException() const { return FOnException; }
    void SetOnException(TExceptionEvent handler) { FOnException = std::move(handler); }

    // Modal forms running now; each start and end is told to the application's listeners.
    int32_t ModalLevel() const { return FModalLevel; }
    void ModalStarted();
    void ModalFinished();
    const TNotifyEvent &OnModalBegin() const { return FOnModalBegin; }
    void SetOnModalBegin(TNotifyEvent handler) { FOnModalBegin = std::move(handler); }
    const TNotifyEvent &OnModalEnd() const { return FOnModalEnd; }
    void SetOnModalEnd(TNotifyEvent handler) { FOnModalEnd = std::move(handler); }

    // Hints.
    bool ShowHint() const { return FShowHint; }
    // Switching hints off also takes down a shown hint and a pending one.
    void SetShowHint(bool value);
    int32_t HintPause() const { return FHintPause; }
    void SetHintPause(int32_t value) { FHintPause = value; }
    int32_t HintShortPause() const { return FHintShortPause; }
    void SetHintShortPause(int32_t value) { FHintShortPause = value; }
    int32_t HintHidePause() const { return FHintHidePause; }
    void SetHintHidePause(int32_t value) { FHintHidePause = value; }
    TColor HintColor() const { return FHintColor; }
    void SetHintColor(TColor value) { FHintColor = value; }
    void SetHintMouseHook(THintMouseHook hook) { FHintMouseHook = std::move(hook); }
    // The hint of what the mouse is over now, where no control shows it (a menu entry's).
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value) { FHint = value; }
    // Takes down a shown or pending control hint and clears Hint.
    void CancelHint();
    // Called by controls for the mouse messages they receive.
    void HintMouseMessage(TControl *control, const TMessage &message);

    // The font new controls and forms start with.
    TFont *DefaultFont() const { return FDefaultFont.get(); }
    const std::wstring &Title() const { return FTitle; }
    void SetTitle(const std::wstring &value) { FTitle = value; }

    // The idle work: OnIdle, then the actions of the visible forms' controls update their
    // state. The program's loop and the forms' modal loops run it each time their queue has
    // emptied, before they sleep. Returns OnIdle's done (true without a handler).
    bool Idle();
    // Idle unless it ran less than a few dozen milliseconds ago (then true), for a loop that
    // looks for idle work more often than that.
    bool IdleIfDue();
    const TIdleEvent &OnIdle() const { return FOnIdle; }
    void SetOnIdle(TIdleEvent handler) { FOnIdle = std::move(handler); }

protected:
    ~TApplication() override;

private:
    TExceptionEvent FOnException;
    TNotifyEvent FOnModalBegin;
    TNotifyEvent FOnModalEnd;
    TIdleEvent FOnIdle;
    friend class TApplicationEvents;
    std::vector<TApplicationEvents *> FEvents;
    TCustomForm *FMainForm = nullptr;
    bool FTerminated = false;
    int32_t FModalLevel = 0;
    bool FShowHint = true;
    int32_t FHintPause = 500;
    int32_t FHintShortPause = 50;
    int32_t FHintHidePause = 2500;
    TColor FHintColor = clInfoBk;
    THintMouseHook FHintMouseHook;
    std::wstring FHint;
    TOwned<TFont> FDefaultFont;
    std::wstring FTitle;
    DWORD FLastIdle = 0;
};

// A component that hears the application's modal starts and ends, so that several listeners
// can each have their own handlers.
class TApplicationEvents : public TComponent {
public:
    explicit TApplicationEvents(TComponent *owner);
    void BeforeDestruction() override;
    const TNotifyEvent &OnModalBegin() const { return FOnModalBegin; }
    void SetOnModalBegin(TNotifyEvent handler) { FOnModalBegin = std::move(handler); }
    const TNotifyEvent &OnModalEnd() const { return FOnModalEnd; }
    void SetOnModalEnd(TNotifyEvent handler) { FOnModalEnd = std::move(handler); }

protected:
    ~TApplicationEvents() override;

private:
    TNotifyEvent FOnModalBegin;
    TNotifyEvent FOnModalEnd;
};

// The dialog that shows an error to the user in place of the application's own message box;
// a library installs its own at start-up and removes it (nullptr) at shut-down.
using TShowExceptionProc = std::function<void(const std::exception_ptr &error)>;
void SetApplicationShowException(TShowExceptionProc proc);

// The application object, made by InitializeControls (nullptr before).
TApplication *Application();

// Start-up and shut-down of the control layer (main thread): makes and frees the
// application, screen and mouse objects and puts the key routing into the message loop.
void InitializeControls();
void FinalizeControls();
