/*
 * Holds the process's single application, screen and mouse objects, which InitializeControls makes
 * and FinalizeControls frees, and implements the application's loop, error display, modal
 * notifications, hint switching and idle work. Run gives the shared message loop a Done test on
 * the terminated flag and an idle callback; Idle runs OnIdle and then updates the action link of
 * every control on each visible form. Errors reach HandleException directly or through the handler
 * that Initialize installs. TApplicationEvents objects enter the application's listener list when
 * constructed and leave it when destroyed.
 */
#include "Application.h"

#include "Actions.h"
#include "Boundary.h"
#include "Exceptions.h"
#include "Forms.h"
#include "HintWindow.h"
#include "MessageLoop.h"

#include <algorithm>

namespace {
const DWORD kIdleInterval = 50; // ms between two idle passes while the loop runs

TOwned<TApplication> gApplication;
TOwned<TScreen> gScreen;
TOwned<TMouse> gMouse;

// An error raised before InitializeControls or after FinalizeControls is dropped.
void RouteToApplication(std::exception_ptr error) {
    if (gApplication) gApplication->HandleException(error);
}

// Depth first: the control's own link updates, then each child of a windowed control, recursively.
void UpdateActions(TControl *control) {
    if (TControlActionLink *link = control->ActionLink()) link->Update();
    if (auto *win = dynamic_cast<TWinControl *>(control))
        for (int32_t i = 0; i < win->ControlCount(); ++i) UpdateActions(win->Controls(i));
}
} // namespace

TApplication *Application() { return gApplication.get(); }
TScreen *Screen() { return gScreen.get(); }
TMouse *Mouse() { return gMouse.get(); }

// A second call returns at once; gApplication, made after the mouse and screen, is the marker.
void InitializeControls() {
    if (gApplication) return;
    gMouse = New<TMouse>();
    gScreen = New<TScreen>(nullptr);
    gApplication = New<TApplication>(nullptr);
    InitializeHints();
    SetMessageFilter(&obPreTranslateMessage);
}

// Undoes InitializeControls: the message filter is removed first, then the objects go in the
// reverse order of their making.
void FinalizeControls() {
    SetMessageFilter(nullptr);
    FinalizeHints();      // the hint window goes before the application it reads its colours from
    gApplication.reset(); // frees the forms it owns
    gScreen.reset();
    gMouse.reset();
}

// ---- TApplication ---------------------------------------------------------------------------

TApplication::TApplication(TComponent *owner) : TComponent(owner), FDefaultFont(New<TFont>()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() { obSetExceptionHandler(&RouteToApplication); }

void TApplication::Run() {
    // Cleared first so that an earlier Terminate does not end this loop at once.
    FTerminated = false;
    if (FMainForm) FMainForm->Show();
    // Sleeps until something arrives; the idle work runs each time the queue has emptied.
    TMessageLoopCall call;
    call.Done = [this] { return FTerminated; };
    // Inverts done: the callback yields true when OnIdle set done to false and asked for another
    // pass.
    call.Idle = [this] { return !Idle(); };
    RunMessageLoop(call);
    MSG quit;
    // Removes a WM_QUIT still queued from Terminate so that it cannot end a later loop.
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE); // this was the outermost loop
    FTerminated = false;
}

void TApplication::ProcessMessages() {
    ProcessMessagesUntil([] { return true; }, 0);
}

void TApplication::HandleMessage() {
    MSG msg;
    // PM_NOREMOVE only looks; the idle work runs only when the queue is empty.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) Idle();
    ProcessMessages();
}

void TApplication::Terminate() {
    FTerminated = true;
    // The flag ends Run through Done; the WM_QUIT wakes a loop that is waiting.
    PostQuitMessage(0);
}

void TApplication::HandleException(const std::exception_ptr &error) {
    // A null pointer is ignored as well.
    if (!error || obHResultOf(error) == E_ABORT) return; // an EAbort ends its operation silently
    if (FOnException)
        FOnException(this, error);
    else
        ShowException(error);
}

namespace {
// A function-local static, so it exists whenever SetApplicationShowException is called, even
// before the application is made.
TShowExceptionProc &ShowExceptionProc() {
    static TShowExceptionProc proc;
    return proc;
}
} // namespace

void SetApplicationShowException(TShowExceptionProc proc) { ShowExceptionProc() = std::move(proc); }

void TApplication::ShowException(const std::exception_ptr &error) {
    if (const TShowExceptionProc &proc = ShowExceptionProc()) {
        proc(error);
        return;
    }
    std::wstring text = obExceptionMessage(error);
    // "Disk full" becomes "Disk full."; empty text stays empty.
    if (!text.empty() && text.back() != L'.') text += L'.';
    TCustomForm *active = Screen() ? Screen()->ActiveForm() : nullptr;
    // Without an active form that has a window, the box has no owner.
    const HWND owner = active && active->HandleAllocated() ? active->Handle() : nullptr;
    MessageBoxW(owner, text.c_str(), FTitle.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::ModalStarted() {
    // Changed before the handlers run, so they see the new level; ModalFinished does the same.
    ++FModalLevel;
    if (FOnModalBegin) FOnModalBegin(this);
    // A copy, so a handler that makes or destroys a TApplicationEvents does not invalidate the
    // loop.
    const auto listeners = FEvents;
    for (TApplicationEvents *events : listeners)
        if (events->OnModalBegin()) events->OnModalBegin()(events);
}

void TApplication::ModalFinished() {
    --FModalLevel;
    if (FOnModalEnd) FOnModalEnd(this);
    const auto listeners = FEvents;
    for (TApplicationEvents *events : listeners)
        if (events->OnModalEnd()) events->OnModalEnd()(events);
}

void TApplication::SetShowHint(bool value) {
    if (value == FShowHint) return;
    FShowHint = value;
    // A hint is only taken down when switching off.
    if (!value && HintManager()) HintManager()->CancelHint();
}

void TApplication::HintMouseMessage(TControl *control, const TMessage &message) {
    if (FHintMouseHook) FHintMouseHook(control, message);
}

void TApplication::CancelHint() {
    FHint.clear();
    if (HintManager()) HintManager()->CancelHint();
}

bool TApplication::Idle() {
    // Stamped at the start, so IdleIfDue measures from the start of the last pass.
    FLastIdle = GetTickCount();
    bool done = true;
    // done starts true; the handler may clear it.
    if (FOnIdle) FOnIdle(this, done);
    if (!Screen()) return done;
    for (int32_t i = 0; i < Screen()->FormCount(); ++i) {
        TCustomForm *form = Screen()->Forms(i);
        if (form->Visible()) UpdateActions(form);
    }
    return done;
}

// DWORD subtraction survives GetTickCount's wrap: last 4294967290 and now 40 give 46, under 50, so
// no pass runs.
bool TApplication::IdleIfDue() { return GetTickCount() - FLastIdle >= kIdleInterval ? Idle() : true; }

// ---- TApplicationEvents ----------------------------------------------------------------------

TApplicationEvents::TApplicationEvents(TComponent *owner) : TComponent(owner) {
    // A listener made before InitializeControls is never registered.
    if (gApplication) gApplication->FEvents.push_back(this);
}

// Also here, for a derived constructor that raises: the application must not call a listener
// that is gone.
TApplicationEvents::~TApplicationEvents() {
    if (gApplication) std::erase(gApplication->FEvents, this);
}

void TApplicationEvents::BeforeDestruction() {
    // Erasing a listener that is absent does nothing, so the destructor's second erase is
    // harmless.
    if (gApplication) std::erase(gApplication->FEvents, this);
    TComponent::BeforeDestruction();
}
