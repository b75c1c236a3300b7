// ORB.UI.Controls.CompoundControl.SubClass.DragAndDrop.cpp — the internal drag of a
// compound control: the drag object's helpers and the controller that starts, moves,
// auto-scrolls and ends a drag.
#include "ORB.UI.Controls.CompoundControl.SubClass.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.ObjectLinks.h"
#include "ORB.Timers.h"

#include "Finally.h"
#include "Forms.h"

#include <cstdlib>

namespace {

// The interval used when a drag object asks for 0.
constexpr uint32_t kDefaultAutoScrollInterval = 100;

bool OnlyLeftButtonHeld(TShiftState shift) {
    // Intersecting with the three button states ignores modifier keys such as Shift or Ctrl, so
    // Shift plus left passes but left plus right does not.
    const TShiftState buttons =
        shift * TShiftState{TShiftStateItem::ssLeft, TShiftStateItem::ssRight, TShiftStateItem::ssMiddle};
    return buttons == TShiftState{TShiftStateItem::ssLeft};
}

} // namespace

// ---- TORBCompoundControlDragObject -----------------------------------------------------------------

void TORBCompoundControlDragObject::AutoScroll(int32_t direction) {
    // The sign picks the wheel direction and the magnitude the number of steps: -2 gives two
    // downward MouseWheel calls, 0 gives none.
    const TORBMouseWheelDirection wheel =
        direction < 0 ? TORBMouseWheelDirection::mwdDown : TORBMouseWheelDirection::mwdUp;
    for (int32_t i = std::abs(direction); i > 0; --i) SubClass()->MouseWheel(wheel, TShiftState{});
}

void TORBCompoundControlDragObject::CreateAutoScrollTimer(uint32_t interval) {
    FController->CreateAutoScrollTimer(interval);
}

void TORBCompoundControlDragObject::UpdateAutoScrollDirection(int32_t delta) {
    FController->UpdateAutoScrollDirection(delta);
}

void TORBCompoundControlDragObject::CheckAutoScroll(POINT p, const RECT &r) {
    // Above the area scrolls up (1), below scrolls down (-1); on or between the edges gives 0,
    // which disables the timer. p and r must share one coordinate system.
    if (p.y < r.top)
        UpdateAutoScrollDirection(1);
    else if (p.y > r.bottom)
        UpdateAutoScrollDirection(-1);
    else
        UpdateAutoScrollDirection(0);
}

void TORBCompoundControlDragObject::InitializeDragImage(TORBCompoundControlCustomViewInfo *viewInfo) {
    const RECT &bounds = viewInfo->Bounds();
    const RECT area{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    // The bitmap is sized to the view info's bounds; the style hint paints the background first,
    // then the view info draws over it at (0, 0).
    FDragImage = New<TBitmap>(area.right, area.bottom);
    SubClass()->StyleHint()->Draw(FDragImage->Canvas(), area);
    viewInfo->DrawTo(FDragImage->Canvas(), 0, 0);
}

void TORBCompoundControlDragObject::SetDropTarget(TObject *target) { FController->SetDropTarget(target); }

void TORBCompoundControlDragObject::UpdateCursor(TCursor cursor) {
    FController->SetCursor(cursor);
    SubClass()->Container()->UpdateCursor();
}

TORBCompoundControlSubClass *TORBCompoundControlDragObject::SubClass() const { return FController->SubClass(); }

TORBHitTestInfo *TORBCompoundControlDragObject::HitTest() const { return SubClass()->HitTest(); }

int32_t TORBCompoundControlDragObject::CurrentDpi() const { return SubClass()->GetCurrentDpi(); }

// ---- TORBCompoundControlDragAndDropController ---------------------------------------------------------

TORBCompoundControlDragAndDropController::TORBCompoundControlDragAndDropController(
    TORBCompoundControlSubClass *subClass)
    : TORBCompoundControlPersistent(subClass), FDropSourceConfig(TORBIniFile::CreateInMemory()) {}

void TORBCompoundControlDragAndDropController::BeforeDestruction() {
    // A running OLE drag loses its way here with the weak link of its proxy: the internal
    // drag ends now, whatever the OLE drag still does.
    FDropSourceOperation = nullptr;
    FDropSourceObject = nullptr;
    // The internal drag ends as canceled while the controller is still whole, before its links are
    // released and the base tears down.
    if (FIsActive) Finish(true);
    TORBObjectLinks::Release(this);
    TORBCompoundControlPersistent::BeforeDestruction();
}

TORBCompoundControlDragAndDropController::~TORBCompoundControlDragAndDropController() = default;

void TORBCompoundControlDragAndDropController::CreateAutoScrollTimer(uint32_t interval) {
    // One timer serves a drag: later calls keep the first timer and its interval, until Finish or
    // Cancel drops it.
    if (FAutoScrollTimer) return;
    FAutoScrollTimer = TORBTimer::CreateEx([this](TObject *) { AutoScrollTimerTick(); },
                                           interval == 0 ? kDefaultAutoScrollInterval : interval, false);
}

void TORBCompoundControlDragAndDropController::UpdateAutoScrollDirection(int32_t delta) {
    FAutoScrollDirection = delta;
    // Without a timer the direction is only stored; AutoScrollTimerTick reads it.
    if (FAutoScrollTimer) FAutoScrollTimer->SetEnabled(delta != 0);
}

void TORBCompoundControlDragAndDropController::AutoScrollTimerTick() {
    // A tick arriving after the drag ended does nothing, since FDragObject is empty then.
    if (FDragObject && FAutoScrollDirection != 0) FDragObject->AutoScroll(FAutoScrollDirection);
}

void TORBCompoundControlDragAndDropController::Draw(TCanvas *canvas) {
    if (FDragObject) FDragObject->Draw(canvas);
}

void TORBCompoundControlDragAndDropController::MouseDown(TShiftState, int32_t x, int32_t y) {
    // Each press rearms the start; FIsStarted then blocks a second attempt until the next press.
    FIsStarted = false;
    FMouseDownPoint = POINT{x, y};
}

void TORBCompoundControlDragAndDropController::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    TORBCompoundControlSubClass *subClass = SubClass();
    if (FDropSourceOperation) return; // the OLE drag moves, not this one
    if (!FIsActive) {
        // A drag is only tried once per press, while the control holds the mouse capture and the
        // left button alone is down.
        if (FIsStarted || !subClass->Container()->GetMouseCapture() || !OnlyLeftButtonHeld(shift)) return;
        // The distance is measured from the press point and judged at the current DPI.
        if (!obIsDragThresholdExceeded(x - FMouseDownPoint.x, y - FMouseDownPoint.y, subClass->GetCurrentDpi())) return;
        // Set before the hit test, so a press on an object that then fails to start is not retried
        // on every move.
        FIsStarted = true;
        subClass->UpdateHitTest(FMouseDownPoint);
        // The hit test is taken at the press point so the drag object is made for what was
        // pressed; if that is no longer the pressed object, no drag starts.
        if (subClass->HitTest()->HitObject != subClass->PressedObject()) return;
        BeginDrag();
        // The hit test answers for the point under the pointer again.
        subClass->UpdateHitTest(x, y);
        // BeginDrag leaves FIsActive false when there is no drag object or DragStart refuses.
        if (!FIsActive) return;
    }
    const POINT p = FDragObject->TransformPoint(POINT{x, y});
    // The deltas are in the drag object's coordinates; FLastPoint starts at the transformed press
    // point, so the first move is measured from the press.
    int32_t deltaX = p.x - FLastPoint.x;
    int32_t deltaY = p.y - FLastPoint.y;
    // DragMove may end the drag (a structural change it causes cancels it); the drag object
    // then lives until its DragMove has returned.
    FInDragMove = true;
    {
        // Clears the flag and frees a drag object retired during DragMove, even if DragMove
        // throws.
        auto moved = obScopeExit([this] {
            FInDragMove = false;
            FRetiredDragObject.reset();
        });
        FDragObject->DragMove(p, deltaX, deltaY);
    }
    // A drag ended inside DragMove skips the bookkeeping below.
    if (!FIsActive) return;
    // FLastPoint advances by the deltas after DragMove, rather than being set to p.
    FLastPoint.x += deltaX;
    FLastPoint.y += deltaY;
    if (FDragImageList) {
        POINT cursor{};
        GetCursorPos(&cursor);
        // The image was entered on the desktop window, so it follows the cursor in screen
        // coordinates.
        ImageList_DragMove(cursor.x, cursor.y);
    }
}

void TORBCompoundControlDragAndDropController::BeginDrag() {
    TORBHitTestInfo *hitTest = SubClass()->HitTest();
    FDragObject = hitTest->CreateDragObject();
    // Without a drag object nothing starts and FIsActive stays false.
    if (!FDragObject) return;
    FDragObject->SetController(this);
    if (!FDragObject->DragStart()) {
        FDragObject.reset();
        Cancel();
        return;
    }
    // The image starts before the drag counts as active; the cursor comes from the hit test still
    // taken at the press point.
    BeginDragImage();
    FIsActive = true;
    SubClass()->ResetHotTrack();
    FLastPoint = FDragObject->TransformPoint(FMouseDownPoint);
    FCursor = hitTest->Cursor;
}

void TORBCompoundControlDragAndDropController::BeginDragImage() {
    TBitmap *image = FDragObject->DragImage();
    // With no image or an empty one there is no image list, and the image calls in MouseMove and
    // EndDragImage are skipped.
    if (!image || image->Empty()) return;
    FDragImageList.Reset(ImageList_Create(image->Width(), image->Height(), ILC_COLOR32, 1, 0));
    if (!FDragImageList) return;
    ImageList_Add(FDragImageList.Get(), image->Handle(), nullptr);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Hotspot (0, 0) puts the image's top-left at the cursor.
    ImageList_BeginDrag(FDragImageList.Get(), 0, 0, 0);
    ImageList_DragEnter(GetDesktopWindow(), cursor.x, cursor.y);
}

void TORBCompoundControlDragAndDropController::EndDragImage() {
    if (!FDragImageList) return;
    ImageList_DragLeave(GetDesktopWindow());
    ImageList_EndDrag();
    FDragImageList.Reset();
}

void TORBCompoundControlDragAndDropController::MouseUp(TMouseButton, int32_t, int32_t) {
    // During an OLE drag the release is left to DropSourceEnd.
    if (FIsActive && !FDropSourceOperation) Finish(false);
}

void TORBCompoundControlDragAndDropController::Cancel() {
    if (!FIsActive) return;
    // An OLE drag still calls the drag object (on Windows from its own thread, while this
    // thread goes on: the capture it took, a drop that changed the structure): only the
    // internal drag's own bookkeeping ends; the OLE drag's end finishes the drag object.
    if (FDropSourceOperation) {
        // FIsActive stays true and the drag object is kept, so the OLE drag's end can still finish
        // it.
        FAutoScrollTimer.reset();
        FAutoScrollDirection = 0;
        EndDragImage();
        return;
    }
    Finish(true);
}

void TORBCompoundControlDragAndDropController::ProcessChanges(TORBCompoundControlChanges changes) {
    // Only a structural change cancels the drag.
    if (changes & cccnStruct) Cancel();
}

// ---- OLE drag out of the control ------------------------------------------------------------

void TORBCompoundControlDragObject::StartDropSource(TORBDropSourceActions actions, IORBDropSourceOperation *source) {
    FController->StartDropSource(actions, source, this);
}

void TORBCompoundControlDragAndDropController::StartDropSource(TORBDropSourceActions actions,
                                                               IORBDropSourceOperation *source,
                                                               TObject *dropSourceObject) {
    // The config is cleared first, so an earlier drag's data never carries over, even when this
    // start is refused.
    FDropSourceConfig->Clear();
    // CanStartDropSource may change actions, which is checked afterwards: a handler that empties
    // them refuses the start, as does DoDropSourceStart returning true.
    if (!CanStartDropSource(actions, dropSourceObject) || actions.Empty()) return;
    FDropSourceObject = dropSourceObject;
    FDropSourceOperation = source;
    auto *dropSource = new TORBDropSource(New<TORBDropSourceOwnerProxy>(this).release());
    dropSource->AllowedActions = actions;
    dropSource->DataProviders().Add(new TORBDragDropDataProviderConfig(FDropSourceConfig.get()));
    // The second lambda is the rollback for the first: it releases the drop source and clears the
    // fields set above.
    obWithRollback([&] { SubClass()->DoDropSourceData(dropSource); },
                   [&] {
                       dropSource->Release();
                       FDropSourceObject = nullptr;
                       FDropSourceOperation = nullptr;
                   });
    dropSource->Execute(); // takes over our reference
}

bool TORBCompoundControlDragAndDropController::CanStartDropSource(TORBDropSourceActions &actions, TObject *) {
    return !SubClass()->DoDropSourceStart(actions);
}

void TORBCompoundControlDragAndDropController::DropSourceBegin() {
    // The hit test is brought to the last drag position before the operation hears the begin.
    SubClass()->UpdateHitTest(FLastPoint);
    if (FDropSourceOperation) FDropSourceOperation->DropSourceBegin();
}

void TORBCompoundControlDragAndDropController::DropSourceDrop(bool &allowDrop) {
    if (FDropSourceOperation) FDropSourceOperation->DropSourceDrop(allowDrop);
}

void TORBCompoundControlDragAndDropController::DropSourceEnd(TORBDropSourceActions actions, TShiftState shift) {
    IORBDropSourceOperation *source = FDropSourceOperation;
    // Both fields are cleared before anyone is told, so whatever the end causes sees no OLE drag;
    // empty actions mean the drop was canceled.
    FDropSourceOperation = nullptr;
    FDropSourceObject = nullptr;
    if (source) source->DropSourceEnd(actions, shift);
    const bool canceled = actions.Empty();
    // Finish runs only if the internal drag is still active; Cancel during the OLE drag left it
    // so.
    if (FIsActive) Finish(canceled);
    SubClass()->DoDropSourceFinish(canceled, shift);
}

void TORBCompoundControlDragAndDropController::Finish(bool canceled) {
    FIsActive = false;
    FAutoScrollTimer.reset();
    FAutoScrollDirection = 0;
    // The drag object leaves the controller before it hears the end, so that whatever
    // DragFinished causes (a change, a repaint) sees no drag.
    TOwned<TORBCompoundControlDragObject> dragObject = std::move(FDragObject);
    // The drop target is cleared too, before DragFinished runs.
    FDropTarget = nullptr;
    // Runs even if DragFinished throws: the image ends, the object is retired and the cursor
    // returns to default.
    auto finished = obScopeExit([&] {
        EndDragImage();
        Retire(std::move(dragObject));
        FCursor = crDefault;
    });
    // dragObject is not empty here, since FIsActive, which Finish's callers check, is set only
    // after BeginDrag has a drag object.
    dragObject->DragFinished(canceled);
}

void TORBCompoundControlDragAndDropController::Retire(TOwned<TORBCompoundControlDragObject> dragObject) {
    // Inside DragMove the object is parked until MouseMove's scope exit frees it, so it is not
    // freed under its own DragMove.
    if (FInDragMove)
        FRetiredDragObject = std::move(dragObject);
    else
        dragObject.reset();
}
