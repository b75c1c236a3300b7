// ORB.UI.DragDrop.Target.cpp — window controls as OLE drop targets: one hook per window,
// shared by the drop targets of that window, and the drop-target component.
#include "ORB.UI.DragDrop.h"

#include "ORB.UI.Hints.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.Utils.Desktop.h"

#include "Boundary.h"
#include "ControlMessages.h"

#include <algorithm>
#include <map>
#include <wrl/client.h>

namespace {
// The hooks by control; main thread only (the drop-target side never leaves it).
std::map<TWinControl *, TORBDropTargetHook *> *gHooks = nullptr;

// Holds one reference for a scope.
using THookRef = Microsoft::WRL::ComPtr<TORBDropTargetHook>;
} // namespace

// ---- Hook ----------------------------------------------------------------------------------

TORBDropTargetHook::TORBDropTargetHook(TWinControl *control)
    : FControl(control), FMethodHook(std::make_unique<TWindowMethodHook>(
                             control, [this](TMessage &message, const TWndMethod &next) { WndProc(message, next); })) {
    // The map is made on the first hook and deleted by Detach when the last hook leaves it, so
    // Find answers nil while no hook exists. Registering under the control replaces any earlier
    // entry for that control.
    if (!gHooks) gHooks = new std::map<TWinControl *, TORBDropTargetHook *>();
    (*gHooks)[FControl] = this;
}

TORBDropTargetHook::~TORBDropTargetHook() {
    // Detach returns at once on a hook already detached by RemoveTarget, so here only the hint is
    // left to free.
    Detach();
    FreeHint();
}

// The platform's registration holds a reference of its own, so the hook lets go of the
// window when its last drop target leaves, not when its last reference goes.
void TORBDropTargetHook::Detach() {
    if (!FControl) return;
    // Revokes while FControl is still set, because SetActive reaches the window through it.
    SetActive(false);
    if (gHooks) {
        gHooks->erase(FControl);
        if (gHooks->empty()) {
            delete gHooks;
            gHooks = nullptr;
        }
    }
    // Dropping the method hook takes WndProc out of the control's message chain.
    FMethodHook.reset();
    FControl = nullptr;
}

TORBDropTargetHook *TORBDropTargetHook::Find(TWinControl *control) {
    if (!gHooks) return nullptr;
    auto found = gHooks->find(control);
    return found == gHooks->end() ? nullptr : found->second;
}

// A new hook starts with a reference count of 0. The THookRef takes its first reference, and
// returning it hands that reference to the caller. Without a window handle, SetActive leaves the
// hook unregistered until WM_CREATE.
Microsoft::WRL::ComPtr<TORBDropTargetHook> TORBDropTargetHook::AddTarget(TWinControl *control, IORBDropTarget *target) {
    THookRef hook(Find(control));
    if (!hook) hook = new TORBDropTargetHook(control);
    hook->FTargets.push_back(target);
    hook->SetActive(true);
    return hook;
}

void TORBDropTargetHook::RemoveTarget(TORBDropTargetHook *hook, IORBDropTarget *target) {
    if (!hook) return;
    // keep holds the hook across a current target's Leave and across Detach, even when the
    // caller's reference is the only other one.
    THookRef keep(hook);
    auto &targets = hook->FTargets;
    // std::remove erases every copy, so a target added twice leaves with one call.
    targets.erase(std::remove(targets.begin(), targets.end(), target), targets.end());
    if (hook->FCurrentTarget == target) hook->SetCurrentTarget(nullptr);
    if (targets.empty()) hook->Detach();
}

void TORBDropTargetHook::WndProc(TMessage &message, const TWndMethod &next) {
    // The window may be freed by its own message: keep the hook until this one is done.
    THookRef keep(this);
    // The control handles the message first, so on WM_CREATE the handle exists when registration
    // follows, and a recreated window is registered again.
    next(message);
    if (message.Msg == WM_CREATE)
        SetActive(true);
    else if (message.Msg == WM_DESTROY)
        SetActive(false);
}

void TORBDropTargetHook::SetActive(bool value) {
    // FActive only turns true while a handle exists. Without one it is set false without a revoke,
    // so a later WM_CREATE can register anew.
    if (value == FActive) return;
    if (FControl && FControl->HandleAllocated()) {
        FActive = value;
        if (value)
            RegisterDragDrop(FControl->Handle(), static_cast<IDropTarget *>(this));
        else
            RevokeDragDrop(FControl->Handle());
    } else {
        FActive = false;
    }
}

void TORBDropTargetHook::SetCurrentTarget(IORBDropTarget *value) {
    if (value == FCurrentTarget) return;
    IORBDropTarget *old = FCurrentTarget;
    // Cleared before Leave, so a Leave handler that removes this target finds it no longer current
    // and RemoveTarget does not call back here.
    FCurrentTarget = nullptr;
    if (old) old->Leave();
    FCurrentTarget = value;
    if (value) value->Enter();
}

void TORBDropTargetHook::FreeHint() {
    if (!FHintWindow) return;
    TORBHintWindow *hint = FHintWindow;
    // The field is cleared before the free, so a nested FreeHint returns at once.
    FHintWindow = nullptr;
    FreeObject(hint);
}

bool TORBDropTargetHook::GetData(WORD format, STGMEDIUM &medium) {
    // The medium is empty on every false answer. A success that carries TYMED_NULL counts as no
    // data, and its medium is released.
    medium = STGMEDIUM{};
    if (!FDataObject) return false;
    FORMATETC request = obMakeFormatEtc(format);
    const HRESULT result = FDataObject->GetData(&request, &medium);
    if (SUCCEEDED(result) && medium.tymed != TYMED_NULL) return true;
    if (SUCCEEDED(result)) ReleaseStgMedium(&medium);
    medium = STGMEDIUM{};
    return false;
}

bool TORBDropTargetHook::HasData(WORD format) {
    if (!FDataObject) return false;
    FORMATETC request = obMakeFormatEtc(format);
    return SUCCEEDED(FDataObject->QueryGetData(&request));
}

HRESULT TORBDropTargetHook::QueryInterface(REFIID iid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only IUnknown and IDropTarget are handed out; IORBDropTargetHook is reached through the C++
    // type alone.
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDropTarget)) return E_NOINTERFACE;
    *object = static_cast<IDropTarget *>(this);
    AddRef();
    return S_OK;
}

ULONG TORBDropTargetHook::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefCount)); }

ULONG TORBDropTargetHook::Release() {
    const LONG count = InterlockedDecrement(&FRefCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

// Only the data object is kept; which target is current is first decided by DragOver.
HRESULT TORBDropTargetHook::DragEnter(IDataObject *data, DWORD, POINTL, DWORD *) {
    FDataObject = data;
    FLastEffect = DROPEFFECT_NONE;
    return S_OK;
}

// A handler that raises must not unwind into the platform's drag loop: the failure goes to
// the application's handler and the drag is answered with no effect.
HRESULT TORBDropTargetHook::DragOver(DWORD keyState, POINTL pl, DWORD *effect) {
    if (!effect) return E_INVALIDARG;
    THookRef keep(this);
    if (!obRouteExceptions([&] { DoDragOver(keyState, pl, effect); })) *effect = FLastEffect = DROPEFFECT_NONE;
    return S_OK;
}

void TORBDropTargetHook::DoDragOver(DWORD keyState, POINTL pl, DWORD *effect) {
    const POINT p{pl.x, pl.y};
    // A source that offers no effect starts with allow false, so targets can show a hint but never
    // accept.
    bool allow = *effect != DROPEFFECT_NONE;
    TORBDropAction action = obEffectToDropAction(*effect);
    const TShiftState shift = KeysToShiftState(keyState);
    std::wstring hint;
    IORBDropTarget *under = nullptr;
    // The search runs from the last target added to the first, so where areas overlap the newest
    // one wins: with A then B both containing p, B becomes current.
    for (auto it = FTargets.rbegin(); it != FTargets.rend(); ++it)
        if ((*it)->IsInTarget(p)) {
            under = *it;
            break;
        }
    SetCurrentTarget(under);
    if (FCurrentTarget) FCurrentTarget->Over(shift, p, hint, allow, action);
    // Without a current target, or when Over refused, the hint is dropped and the answer is no
    // effect.
    if (!allow || !FCurrentTarget) {
        allow = false;
        hint.clear();
    }
    if (!hint.empty()) {
        // The hint window has no owner and is made on the first non-empty hint. It stays across
        // DragOver calls until FreeHint.
        if (!FHintWindow) FHintWindow = New<TORBHintWindow>(nullptr).release();
        POINT at = obMouseCursorGetPos();
        const SIZE cursor = obMouseCursorGetSize();
        // The hint sits below and to the right of the cursor, one cursor size away from its
        // position.
        at.x += cursor.cx;
        at.y += cursor.cy;
        FHintWindow->ShowHintAt(hint, at);
    } else {
        FreeHint();
    }
    *effect = allow ? obDropActionToEffect(action) : DROPEFFECT_NONE;
    // Kept for Drop, which performs this answer rather than the source's offer.
    FLastEffect = *effect;
}

HRESULT TORBDropTargetHook::DragLeave() {
    THookRef keep(this);
    obRouteExceptions([this] {
        FreeHint();
        SetCurrentTarget(nullptr);
    });
    // Outside the routed call, so the data object is released even when a Leave handler raised.
    FDataObject.Reset();
    return S_OK;
}

HRESULT TORBDropTargetHook::Drop(IDataObject *, DWORD keyState, POINTL pl, DWORD *effect) {
    THookRef keep(this);
    // The drop performs what the target chose while the pointer was over it, never the
    // source's whole offer: a source that deletes after a move must only do so when the
    // target really took the data as a move.
    DWORD chosen = FCurrentTarget ? FLastEffect : DROPEFFECT_NONE;
    // For example, a last answer of move with a source offering copy and move gives move. If the
    // source offers copy alone, the AND is zero and nothing is performed.
    if (!effect || !(chosen & *effect)) chosen = DROPEFFECT_NONE;
    // The data object passed to Drop is ignored; the one stored by DragEnter is used.
    if (FDataObject && chosen != DROPEFFECT_NONE && !obRouteExceptions([&] {
            FreeHint();
            FCurrentTarget->Drop(KeysToShiftState(keyState), POINT{pl.x, pl.y}, obEffectToDropAction(chosen));
        }))
        chosen = DROPEFFECT_NONE;
    if (effect) *effect = chosen;
    // DragLeave frees the hint, sends Leave to the current target and releases the data object;
    // its S_OK is Drop's answer.
    return DragLeave();
}

// ---- Options -------------------------------------------------------------------------------

TORBDropTargetOptions::TORBDropTargetOptions() : FMimeTypes(New<TStringList>()) {}

TORBDropTargetOptions::~TORBDropTargetOptions() = default;

void TORBDropTargetOptions::Assign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBDropTargetOptions *>(source);
    // Any source of another type leaves these options unchanged.
    if (!other) return;
    AllowURLsInFiles = other->AllowURLsInFiles;
    ExpandShortcuts = other->ExpandShortcuts;
    FMimeTypes->Assign(other->FMimeTypes.get());
}

void TORBDropTargetOptions::SetMimeTypes(TStrings *value) { FMimeTypes->Assign(value); }

// ---- Drop target ---------------------------------------------------------------------------

TORBDropTarget::TORBDropTarget(TComponent *owner) : TComponent(owner), FOptions(New<TORBDropTargetOptions>()) {}

TORBDropTarget::~TORBDropTarget() = default;

void TORBDropTarget::BeforeDestruction() {
    // Leaves the hook before the component is torn down, so the hook keeps no pointer to a dying
    // target.
    SetTarget(nullptr);
    TComponent::BeforeDestruction();
}

void TORBDropTarget::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    // When the control is freed, this target leaves its hook and the link is cleared.
    if (operation == TOperation::opRemove && component == FTarget) SetTarget(nullptr);
}

void TORBDropTarget::SetTarget(TWinControl *value) {
    if (value == FTarget) return;
    if (FTarget) {
        // The hook answers Hook() until the target has left it.
        TORBDropTargetHook::RemoveTarget(FHook.Get(), this);
        FTarget->RemoveFreeNotification(this);
        FTarget = nullptr;
        FHook.Reset();
    }
    if (value) {
        FTarget = value;
        FTarget->FreeNotification(this);
        // this is handed over as the IORBDropTarget that the hook calls back.
        FHook = TORBDropTargetHook::AddTarget(FTarget, this);
    }
}

// With no control the rectangle is empty, so IsInTarget is false for every point.
void TORBDropTarget::GetTargetClientRect(RECT &r) { r = FTarget ? FTarget->GetClientRect() : RECT{}; }

POINT TORBDropTarget::ScreenToClient(POINT p) { return FTarget ? FTarget->ScreenToClient(p) : p; }

void TORBDropTarget::Enter() {
    if (OnEnter) OnEnter(this);
}

void TORBDropTarget::Leave() {
    if (OnLeave) OnLeave(this);
}

void TORBDropTarget::Over(TShiftState shift, POINT p, std::wstring &hint, bool &allow, TORBDropAction &action) {
    const POINT client = ScreenToClient(p);
    CheckAutoScroll(client);
    if (OnOver) OnOver(this, shift, client, hint, allow, action);
}

void TORBDropTarget::Drop(TShiftState shift, POINT p, TORBDropAction action) {
    if (OnDrop) OnDrop(this, shift, ScreenToClient(p), action);
}

void TORBDropTarget::CheckAutoScroll(POINT p) {
    RECT r{};
    GetTargetClientRect(r);
    int32_t lines = 0;
    // Bands in client pixels. With top 0 and bottom 200: y 5 scrolls 4 lines up, y 12 scrolls 1
    // up, y 190 scrolls 1 down, y 195 scrolls 4 down, and y 16 to 184 does not scroll.
    if (p.y < r.top + 8)
        lines = -4;
    else if (p.y < r.top + 16)
        lines = -1;
    else if (p.y > r.bottom - 8)
        lines = 4;
    else if (p.y > r.bottom - 16)
        lines = 1;
    if (lines == 0) return;
    Scroll(lines < 0 ? -lines : lines, lines < 0 ? TORBMouseWheelDirection::mwdUp : TORBMouseWheelDirection::mwdDown,
           p);
}

void TORBDropTarget::Scroll(int32_t lines, TORBMouseWheelDirection direction, POINT p) {
    bool handled = false;
    // An OnScroll handler that sets handled replaces the default scrolling.
    if (OnScroll) OnScroll(this, p, lines, direction, handled);
    if (handled || !FTarget) return;
    const WPARAM code = direction == TORBMouseWheelDirection::mwdUp ? SB_LINEUP : SB_LINEDOWN;
    // One WM_VSCROLL line step per line.
    for (int32_t i = 0; i < lines; ++i) FTarget->Perform(WM_VSCROLL, code, 0);
}

bool TORBDropTarget::IsInTarget(POINT p) {
    const POINT client = ScreenToClient(p);
    RECT r{};
    GetTargetClientRect(r);
    // Right and bottom edges are exclusive, as RECT edges are.
    return client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom;
}
