// Dragging a control with the mouse (the drag and dock protocol of TControl).
//
// A drag holds the mouse capture on the source's window (a graphic source: its parent's)
// and watches that window's messages through a hook, so the control's own handlers see
// nothing of it: moves ask the control under the pointer whether it takes the source
// (DragOver), the left button's release drops there (DragDrop, or for a dock drag the
// source moves onto the dock site) and the source hears the end (DoEndDrag). A pending
// drag (not immediate) starts only once the pointer has left the threshold square around
// the press. Escape, the right button and a capture taken by another window cancel.
#include "Controls.h"

#include "Forms.h"

#include <cstdlib>
#include <memory>
#include <windowsx.h>

namespace {

class TDragSession {
public:
    TDragSession(TControl *source, int32_t threshold);
    ~TDragSession();
    TDragSession(const TDragSession &) = delete;
    TDragSession &operator=(const TDragSession &) = delete;

    TControl *Source() const { return FSource; }
    bool SourceGone() const { return FSourceAlive.expired(); }
    // Takes the messages of the capture window; true when the drag used it.
    bool Message(TMessage &message);
    // Starts the drag (OnStartDrag or OnStartDock) and follows the pointer.
    void Start(POINT screen);
    // Ends with a drop on the current target when drop and it accepted, else cancels.
    void Finish(bool drop);

private:
    void DragTo(POINT screen);
    TControl *TargetAt(POINT screen) const;
    TWinControl *DockSiteAt(POINT screen) const;
    bool AskTarget(TDragState state, POINT screen);

    TControl *FSource;
    std::weak_ptr<void> FSourceAlive;
    TObject *FDragObject = nullptr; // what targets see as the source
    HWND FCaptureWindow = nullptr;
    std::unique_ptr<TWindowHook> FHook;
    POINT FStart{};
    POINT FGrab{}; // the pointer in the source's client coordinates when the drag began
    int32_t FThreshold;
    bool FStarted = false;
    bool FMovingCapture = false;
    TControl *FTarget = nullptr;
    std::weak_ptr<void> FTargetAlive;
    bool FAccepted = false;
};

std::unique_ptr<TDragSession> gDrag;

// Ends the running drag without a word to anyone (its source went, or it is over).
void DropSession() { gDrag.reset(); }

HWND CaptureWindowOf(TControl *control) {
    if (auto *windowed = dynamic_cast<TWinControl *>(control)) return windowed->Handle();
    return control->Parent() ? control->Parent()->Handle() : nullptr;
}

POINT CursorPos() {
    POINT p{};
    GetCursorPos(&p);
    return p;
}

TDragSession::TDragSession(TControl *source, int32_t threshold)
    : FSource(source), FSourceAlive(source->AliveToken()), FStart(CursorPos()),
      FThreshold(threshold >= 0 ? threshold : (Mouse() ? Mouse()->DragThreshold() : 5)) {
    FDragObject = source;
    FGrab = source->ScreenToClient(FStart);
    FCaptureWindow = CaptureWindowOf(source);
    FHook = std::make_unique<TWindowHook>(FCaptureWindow, [this](TMessage &message) { return Message(message); });
    FMovingCapture = true;
    SetCapture(FCaptureWindow);
    FMovingCapture = false;
}

TDragSession::~TDragSession() {
    FHook.reset();
    if (FCaptureWindow && GetCapture() == FCaptureWindow) ReleaseCapture();
}

bool TDragSession::Message(TMessage &message) {
    if (SourceGone()) {
        DropSession(); // the control went while it was dragged
        return false;
    }
    switch (message.Msg) {
    case WM_MOUSEMOVE: {
        const POINT screen = CursorPos();
        if (FStarted)
            DragTo(screen);
        else if (std::abs(screen.x - FStart.x) >= FThreshold || std::abs(screen.y - FStart.y) >= FThreshold)
            Start(screen);
        return true;
    }
    case WM_LBUTTONUP:
        Finish(true);
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return true;
    case WM_RBUTTONDOWN:
        Finish(false);
        return true;
    case WM_KEYDOWN:
        return obCancelDragByKey(message.WParam);
    case WM_CAPTURECHANGED:
        if (!FMovingCapture && reinterpret_cast<HWND>(message.LParam) != FCaptureWindow) Finish(false);
        return false;
    default:
        return false;
    }
}

void TDragSession::Start(POINT screen) {
    FStarted = true;
    FGrab = FSource->ScreenToClient(FStart);
    TObject *dragObject = nullptr;
    FSource->DoStartDrag(dragObject);
    if (SourceGone()) return DropSession();
    if (dragObject) FDragObject = dragObject;
    DragTo(screen);
}

TControl *TDragSession::TargetAt(POINT screen) const {
    TWinControl *window = TWinControl::FindControl(WindowFromPoint(screen));
    if (!window) return nullptr;
    TControl *child = window->ControlAtPos(window->ScreenToClient(screen), false);
    return child ? child : window;
}

TWinControl *TDragSession::DockSiteAt(POINT screen) const {
    auto *source = dynamic_cast<TWinControl *>(FSource);
    for (TControl *control = TargetAt(screen); control; control = control->Parent()) {
        auto *site = dynamic_cast<TWinControl *>(control);
        if (!site || !site->DockSite() || site == FSource) continue;
        if (source && source->ContainsControl(site)) return nullptr; // never into itself
        return site;
    }
    return nullptr;
}

// Asks the current target; a dock site takes every dock drag.
bool TDragSession::AskTarget(TDragState state, POINT screen) {
    if (FSource->DragKind() == TDragKind::dkDock) return state != TDragState::dsDragLeave;
    const POINT p = FTarget->ScreenToClient(screen);
    return FTarget->DragOver(FDragObject, p.x, p.y, state);
}

void TDragSession::DragTo(POINT screen) {
    TControl *target = FSource->DragKind() == TDragKind::dkDock ? DockSiteAt(screen) : TargetAt(screen);
    if (target != FTarget || FTargetAlive.expired()) {
        if (FTarget && !FTargetAlive.expired()) AskTarget(TDragState::dsDragLeave, screen);
        if (SourceGone()) return DropSession();
        FTarget = target;
        FTargetAlive = target ? target->AliveToken() : std::weak_ptr<void>();
        FAccepted = target && AskTarget(TDragState::dsDragEnter, screen);
    } else if (FTarget) {
        FAccepted = AskTarget(TDragState::dsDragMove, screen);
    }
    if (SourceGone()) return DropSession();
    if (Screen()) ::SetCursor(Screen()->Cursors(FAccepted && FTarget ? FSource->DragCursor() : crNo));
}

void TDragSession::Finish(bool drop) {
    // The session ends before anyone is told, so that a handler may start the next drag.
    std::unique_ptr<TDragSession> self = std::move(gDrag);
    FHook.reset();
    FMovingCapture = true;
    if (GetCapture() == FCaptureWindow) ReleaseCapture();
    FMovingCapture = false;
    if (!FStarted) return; // the pointer never left the threshold: no drag happened
    const POINT screen = CursorPos();
    TControl *target = FTarget && !FTargetAlive.expired() ? FTarget : nullptr;
    const bool dropped = drop && target && FAccepted;
    POINT p{};
    if (dropped) {
        p = target->ScreenToClient(screen);
        if (FSource->DragKind() == TDragKind::dkDock) {
            auto *site = static_cast<TWinControl *>(target);
            FSource->SetParent(site);
            FSource->SetBounds(p.x - FGrab.x, p.y - FGrab.y, FSource->Width(), FSource->Height());
        } else {
            target->DragDrop(FDragObject, p.x, p.y);
        }
    } else if (target) {
        AskTarget(TDragState::dsDragLeave, screen);
    }
    if (SourceGone()) return;
    FSource->DoEndDrag(dropped ? target : nullptr, p.x, p.y);
}

} // namespace

// The session of a control that went is dropped when next asked about.
static TDragSession *RunningDrag() {
    if (gDrag && gDrag->SourceGone()) DropSession();
    return gDrag.get();
}

TControl *DragControl() { return RunningDrag() ? gDrag->Source() : nullptr; }

bool obCancelDragByKey(WPARAM key) {
    if (!RunningDrag() || key != VK_ESCAPE) return false;
    gDrag->Finish(false);
    return true;
}

void TControl::BeginDrag(bool immediate, int32_t threshold) {
    if (RunningDrag() || !CaptureWindowOf(this)) return;
    gDrag = std::make_unique<TDragSession>(this, threshold);
    if (immediate) gDrag->Start(CursorPos());
}

void TControl::EndDrag(bool drop) {
    if (RunningDrag() && gDrag->Source() == this) gDrag->Finish(drop);
}

bool TControl::Dragging() const { return RunningDrag() && gDrag->Source() == this; }

void TControl::DoStartDrag(TObject *&dragObject) {
    const TStartDragEvent &handler = FDragKind == TDragKind::dkDock ? FOnStartDock : FOnStartDrag;
    if (handler) handler(this, dragObject);
}

bool TControl::DragOver(TObject *source, int x, int y, TDragState state) {
    if (!FOnDragOver) return false;
    bool accept = true;
    FOnDragOver(this, source, x, y, state, accept);
    return accept;
}

void TControl::DragDrop(TObject *source, int x, int y) {
    if (FOnDragDrop) FOnDragDrop(this, source, x, y);
}

void TControl::DoEndDrag(TObject *target, int x, int y) {
    const TEndDragEvent &handler = FDragKind == TDragKind::dkDock ? FOnEndDock : FOnEndDrag;
    if (handler) handler(this, target, x, y);
}
