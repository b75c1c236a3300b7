// ORB.UI.Controls.CompoundControl.SubClass.cpp — hit test, view infos, hint controller and
// the sub-class's change cycle and input handling.
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.Geometry.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Forms.h"
#include "UpdateBracket.h"

#include <algorithm>
#include <cwctype>

namespace {

const wchar_t *const kContainerNotSupported =
    L"IORBCompoundControlSubClassContainer is not supported by specified owner";

// Copies the key and lowers each character with towlower, so that "SubPart", "subpart" and
// "SUBPART" all reach the same entry of the hit data map.
std::wstring LowerKey(const std::wstring &key) {
    std::wstring result = key;
    std::transform(result.begin(), result.end(), result.begin(), [](wchar_t c) { return std::towlower(c); });
    return result;
}

// The control is being loaded from a form stream or is reading its properties.
bool IsLoading(TWinControl *control) {
    // True while the form stream is loading the control or the control is reading its properties;
    // Changed uses it to hold back OnCalculated until loading is over.
    return control && (control->ComponentState().Contains(TComponentStateItem::csLoading) ||
                       control->ControlState().Contains(TControlStateItem::csReadingState));
}

} // namespace

// ---- TORBHitTestInfo ---------------------------------------------------------------------------

TObject *TORBHitTestInfo::GetData(const std::wstring &key) const {
    // The lookup uses the lowered key, the same form SetData and RemoveData store and erase under;
    // a missing key yields nullptr.
    const auto found = FHitObjectData.find(LowerKey(key));
    return found == FHitObjectData.end() ? nullptr : found->second;
}

void TORBHitTestInfo::SetData(const std::wstring &key, TObject *value) { FHitObjectData[LowerKey(key)] = value; }

void TORBHitTestInfo::RemoveData(const std::wstring &key) { FHitObjectData.erase(LowerKey(key)); }

int32_t TORBHitTestInfo::SubPart() const {
    // The sub-part number is kept as the pointer value of the "SubPart" entry; with no entry
    // GetData returns nullptr, which reads back as 0.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(GetData(kHitDataSubPart)));
}

void TORBHitTestInfo::SetSubPart(int32_t value) {
    SetData(kHitDataSubPart, reinterpret_cast<TObject *>(static_cast<intptr_t>(value)));
}

bool TORBHitTestInfo::HasFlag(int32_t flag) const {
    return std::find(FFlags.begin(), FFlags.end(), flag) != FFlags.end();
}

void TORBHitTestInfo::SetFlag(int32_t flag, bool value) {
    // Every copy of the flag is erased first, so the list holds each flag at most once; with value
    // false the flag simply ends up absent.
    FFlags.erase(std::remove(FFlags.begin(), FFlags.end(), flag), FFlags.end());
    if (value) FFlags.push_back(flag);
}

TOwned<TORBCompoundControlDragObject> TORBHitTestInfo::CreateDragObject() {
    // The hit object is asked first; only when it does not support IORBDraggableObject is the view
    // info stored under kHitDataViewInfo tried.
    if (auto *draggable = Supports<IORBDraggableObject>(HitObject)) return draggable->CreateDragObject(this);
    if (auto *draggable = Supports<IORBDraggableObject>(GetData(kHitDataViewInfo)))
        return draggable->CreateDragObject(this);
    return nullptr;
}

void TORBHitTestInfo::Reset() {
    Cursor = crDefault;
    FHitObjectData.clear();
    FFlags.clear();
    // The whole result is cleared, so flags, data and the hint of an earlier hit cannot leak into
    // the next hit test.
    HintData.Reset();
    HitObject = nullptr;
}

// ---- View infos ----------------------------------------------------------------------------------

void TORBCompoundControlCustomViewInfo::Calculate(const RECT &r, TORBCompoundControlChanges changes) {
    FBounds = r;
    DoCalculate(changes);
}

bool TORBCompoundControlCustomViewInfo::CalculateHitTest(TORBHitTestInfo *hitTest) {
    // A point outside FBounds ends the test here, so DoCalculateHitTest runs only for view infos
    // that actually hold the point.
    if (!obPointInRect(FBounds, hitTest->HitPoint)) return false;
    DoCalculateHitTest(hitTest);
    return true;
}

void TORBCompoundControlCustomViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) { hitTest->HitObject = this; }

void TORBCompoundControlCustomViewInfo::Draw(TCanvas *canvas) {
    // RectVisible checks FBounds against the canvas's clip region, so view infos outside the area
    // being painted skip DoDraw.
    if (RectVisible(canvas->Handle(), &FBounds)) DoDraw(canvas);
}

void TORBCompoundControlCustomViewInfo::DrawTo(TCanvas *canvas, int32_t x, int32_t y) {
    const HDC dc = canvas->Handle();
    const int32_t saved = obSaveCanvas(canvas);
    POINT origin{};
    GetWindowOrgEx(dc, &origin);
    // Shifts the window origin so that logical FBounds.left maps to device x; e.g. origin 0, left
    // 50, x 10 gives an origin of 40, and logical 50 lands at 10.
    SetWindowOrgEx(dc, origin.x + FBounds.left - x, origin.y + FBounds.top - y, nullptr);
    Draw(canvas);
    // Restores the saved DC state, undoing the origin shift for whatever is drawn after.
    obRestoreCanvas(canvas, saved);
}

void TORBCompoundControlCustomViewInfo::Invalidate() { SubClass()->InvalidateRect(FBounds); }

TORBCompoundControlContainerViewInfo::TORBCompoundControlContainerViewInfo(TORBCompoundControlSubClass *subClass)
    : TORBCompoundControlCustomViewInfo(subClass) {}

void TORBCompoundControlContainerViewInfo::DoCalculate(TORBCompoundControlChanges changes) {
    // Only a structural change throws away and recreates the children; layout, viewport and redraw
    // changes recalculate the existing ones.
    if (changes & cccnStruct) {
        FChildViewInfos.Clear();
        RecreateSubCells();
    }
    CalculateSubCells(changes);
}

void TORBCompoundControlContainerViewInfo::DoCalculateHitTest(TORBHitTestInfo *hitTest) {
    // The container claims the hit first; a child that holds the point overwrites HitObject, so
    // empty space inside the container still hits the container.
    hitTest->HitObject = this;
    // Walks from the last child to the first, because later children are drawn over earlier ones;
    // the first child that holds the point ends the search.
    for (int32_t i = FChildViewInfos.Count() - 1; i >= 0; --i)
        if (FChildViewInfos[i]->CalculateHitTest(hitTest)) break;
}

void TORBCompoundControlContainerViewInfo::DoDrawCells(TCanvas *canvas) {
    for (int32_t i = 0; i < FChildViewInfos.Count(); ++i) FChildViewInfos[i]->Draw(canvas);
}

void TORBCompoundControlContainerViewInfo::DoDraw(TCanvas *canvas) {
    const HDC dc = canvas->Handle();
    const int32_t saved = obSaveCanvas(canvas);
    // NULLREGION means the clip and FBounds do not overlap, so nothing of the children could show
    // and drawing them is skipped.
    if (IntersectClipRect(dc, FBounds.left, FBounds.top, FBounds.right, FBounds.bottom) != NULLREGION)
        DoDrawCells(canvas);
    obRestoreCanvas(canvas, saved);
}

// ---- Hint controller -----------------------------------------------------------------------------

TORBCompoundControlHintController::TORBCompoundControlHintController(TORBCompoundControlSubClass *subClass)
    : FSubClass(subClass) {}

TOwned<TORBHintWindow> TORBCompoundControlHintController::CreateHintWindow() {
    TOwned<TORBHintWindow> window = TORBHintController::CreateHintWindow();
    // The container's font is applied only when it returns one; otherwise the window keeps the
    // font it was created with.
    if (TFont *font = FSubClass->GetFont()) window->SetFont(font);
    window->SetStyle(FSubClass->StyleHint());
    return window;
}

TWinControl *TORBCompoundControlHintController::GetOwnerControl() { return FSubClass->Container()->GetControl(); }

void TORBCompoundControlHintController::Update(TORBHitTestInfo *hitTest) {
    // Hit points are in client coordinates, while the hint controller places its window on the
    // screen, so the point is converted here.
    TORBHintController::Update(hitTest->HitObject, FSubClass->ClientToScreen(hitTest->HitPoint), hitTest->HintData);
}

// ---- Sub-class: construction ------------------------------------------------------------------------

TORBCompoundControlSubClass::TORBCompoundControlSubClass(TComponent *owner)
    : TComponent((owner && dynamic_cast<IORBCompoundControlSubClassContainer *>(owner))
                     ? owner
                     : throw Exception(kContainerNotSupported)) {
    // The base initializer above has already thrown when owner lacks the interface, so this cast
    // cannot yield nullptr.
    FContainer = dynamic_cast<IORBCompoundControlSubClassContainer *>(owner);
    // The lock taken here stays open until AfterConstruction, so Changed calls made while
    // descendants construct only merge into FChanges.
    BeginUpdate();
}

void TORBCompoundControlSubClass::AfterConstruction() {
    TComponent::AfterConstruction();
    FEnabled = true;
    FViewInfo = CreateViewInfo();
    FHitTest = CreateHitTest();
    FDragAndDropController = CreateDragAndDropController();
    FHintController = CreateHintController();
    FStyleHint = New<TORBStyleHint>(this);
    FStyleScrollBox = CreateStyleScrollBox();
    // Closes the constructor's lock; EndUpdate calls Changed(0), which processes whatever changes
    // were merged while the parts were created.
    EndUpdate();
}

void TORBCompoundControlSubClass::BeforeDestruction() {
    // With the handler gone, the DoUpdateState calls of any BeginUpdate or EndUpdate during
    // destruction reach no one.
    FOnUpdateState = nullptr;
    TComponent::BeforeDestruction();
}

TORBCompoundControlSubClass::~TORBCompoundControlSubClass() {
    // The controller first: it cancels a running drag while the view infos still exist.
    FDragAndDropController.reset();
    FHintController.reset();
    FHitTest.reset();
    FStyleHint.reset();
    FStyleScrollBox.reset();
    FViewInfo.reset();
}

TOwned<TORBCompoundControlDragAndDropController> TORBCompoundControlSubClass::CreateDragAndDropController() {
    return New<TORBCompoundControlDragAndDropController>(this);
}

TOwned<TORBCompoundControlHintController> TORBCompoundControlSubClass::CreateHintController() {
    return New<TORBCompoundControlHintController>(this);
}

TOwned<TORBHitTestInfo> TORBCompoundControlSubClass::CreateHitTest() { return New<TORBHitTestInfo>(); }

TOwned<TORBStyleScrollBox> TORBCompoundControlSubClass::CreateStyleScrollBox() { return New<TORBStyleScrollBox>(this); }

bool TORBCompoundControlSubClass::IsDestroying() const {
    return ComponentState().Contains(TComponentStateItem::csDestroying);
}

// ---- Sub-class: update lock and changes ---------------------------------------------------------

void TORBCompoundControlSubClass::BeginUpdate() {
    // Only the outermost BeginUpdate reports a state change; nested calls just raise the count.
    if (++FLockCount == 1) DoUpdateState();
}

void TORBCompoundControlSubClass::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below 0.
    if (FLockCount == 0) return;
    if (--FLockCount == 0) {
        Changed(0);
        DoUpdateState();
    }
}

void TORBCompoundControlSubClass::DoUpdateState() {
    if (FOnUpdateState) FOnUpdateState(this);
}

void TORBCompoundControlSubClass::BeginLongOperation() {
    // The container refreshes the cursor only on the step from 0 to 1 here and from 1 to 0 in
    // EndLongOperation, which is when GetCursor's hourglass starts or stops.
    if (++FLongOperationCount == 1) FContainer->UpdateCursor();
}

void TORBCompoundControlSubClass::EndLongOperation() {
    if (FLongOperationCount == 0) return;
    if (--FLongOperationCount == 0) FContainer->UpdateCursor();
}

void TORBCompoundControlSubClass::Changed(TORBCompoundControlChanges changes) {
    // Once destruction has begun, change requests are dropped, so no recalculation touches parts
    // being freed.
    if (IsDestroying()) return;
    FChanges |= changes;
    // Under the lock the bits only accumulate; e.g. cccnLayout then cccnRedraw gives 5, processed
    // once at the outermost EndUpdate.
    if (FLockCount != 0 || FChanges == 0) return;
    const TORBCompoundControlChanges processed = FChanges;
    obWithUpdate(*this, [&] {
        // FChanges is emptied before processing, so anything ProcessChanges requests collects anew
        // and can be told apart from what was just handled.
        FChanges = 0;
        ProcessChanges(processed);
    });
    // OnCalculated fires only after a layout or structure change, only when nothing new is left
    // pending and only outside loading.
    if (FChanges == 0 && (processed & (cccnLayout | cccnStruct)) && FOnCalculated &&
        !IsLoading(FContainer->GetControl()))
        FOnCalculated(this);
}

void TORBCompoundControlSubClass::ProcessChanges(TORBCompoundControlChanges changes) {
    if (changes & cccnStruct) {
        // A structural change recreates the view infos, so references to pressed or hovered
        // objects are dropped rather than kept pointing at replaced objects.
        FPressedObject = nullptr;
        FHoveredObject = nullptr;
        FHoveredObjectSubPart = 0;
    }
    // Any bit besides cccnRedraw, including bits descendants add, forces recalculation; e.g.
    // cccnRedraw|cccnViewport = 3 recalculates, while cccnRedraw = 1 only repaints.
    if (changes & ~cccnRedraw) {
        FDragAndDropController->ProcessChanges(changes);
        FViewInfo->Calculate(FBounds, changes);
        // The geometry has changed, so the hit test is redone at the current mouse position to
        // match the new view infos.
        UpdateHitTest(TORBControls::GetMousePosClient(FContainer->GetControl()));
    }
    // Every pass, redraw-only or not, ends by repainting the whole sub-class area.
    InvalidateRect(FBounds);
}

void TORBCompoundControlSubClass::Draw(TCanvas *canvas) {
    // The paint itself satisfies a pending redraw; any other pending bit is processed first so
    // that drawing uses current geometry.
    FChanges &= ~cccnRedraw;
    if (FChanges != 0) Changed(0);
    // If changes are still pending or the update lock is held, nothing is drawn in this paint.
    if (FChanges != 0 || IsUpdateLocked()) return;
    FViewInfo->Draw(canvas);
    FDragAndDropController->Draw(canvas);
}

TCursor TORBCompoundControlSubClass::GetCursor(POINT p) {
    // Priority: the hourglass during a long operation, then the drag's cursor, then the default
    // while disabled or locked, and only then the hit object's cursor.
    if (FLongOperationCount > 0) return crHourGlass;
    if (FDragAndDropController->IsActive()) return FDragAndDropController->Cursor();
    if (!FEnabled || IsUpdateLocked()) return crDefault;
    UpdateHitTest(p);
    DoGetCursor(FHitTest.get());
    return FHitTest->Cursor;
}

void TORBCompoundControlSubClass::DoGetCursor(TORBHitTestInfo *hitTest) {
    if (FOnGetCursor) FOnGetCursor(this, hitTest);
}

bool TORBCompoundControlSubClass::DoDropSourceStart(TORBDropSourceActions &actions) {
    bool handled = false;
    // handled starts false, so with no handler the drag is not refused.
    if (FOnDropSourceStart) FOnDropSourceStart(this, handled, actions);
    return handled;
}

void TORBCompoundControlSubClass::DoDropSourceData(TORBDropSource *source) {
    if (FOnDropSourceData) FOnDropSourceData(this, source);
}

void TORBCompoundControlSubClass::DoDropSourceFinish(bool canceled, TShiftState shift) {
    if (FOnDropSourceFinish) FOnDropSourceFinish(this, canceled, shift);
}

void TORBCompoundControlSubClass::BoundsChanged() { Changed(cccnLayout); }

void TORBCompoundControlSubClass::FocusChanged() { Changed(cccnRedraw); }

// The default GetFullRefreshChanges is 15, the bits 1|2|4|8, so a full refresh recreates, re-lays
// out, rescrolls and repaints.
void TORBCompoundControlSubClass::FullRefresh() { Changed(GetFullRefreshChanges()); }

bool TORBCompoundControlSubClass::GetFocused() { return FContainer->GetFocused(); }

void TORBCompoundControlSubClass::SetTargetDPI(int32_t value) {
    FStyleScrollBox->SetTargetDPI(value);
    FStyleHint->SetTargetDPI(value);
}

int32_t TORBCompoundControlSubClass::GetCurrentDpi() { return FStyleScrollBox->TargetDPI(); }

TORBCustomResourceCollection *TORBCompoundControlSubClass::GetCollection() {
    // The collection comes from the owner, which is the container control, not from the sub-class.
    auto *collection = dynamic_cast<IORBResourceCollection *>(Owner());
    return collection ? collection->GetCollection() : nullptr;
}

void TORBCompoundControlSubClass::ResourceChanged(TObject *, TORBResource *) { FullRefresh(); }

void TORBCompoundControlSubClass::InvalidateRect(const RECT &r) { FContainer->InvalidateRect(r); }

void TORBCompoundControlSubClass::SetBounds(const RECT &r) {
    // Equal bounds return early, so repeated SetBounds calls with the same rectangle cause no
    // relayout.
    if (EqualRect(&r, &FBounds)) return;
    FBounds = r;
    BoundsChanged();
}

void TORBCompoundControlSubClass::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed(cccnRedraw);
}

POINT TORBCompoundControlSubClass::ClientToScreen(POINT p) { return FContainer->ClientToScreenPoint(p); }

POINT TORBCompoundControlSubClass::ScreenToClient(POINT p) { return FContainer->ScreenToClientPoint(p); }

TFont *TORBCompoundControlSubClass::GetFont() { return FContainer->GetFont(); }

// ---- Sub-class: hit test and hot tracking -----------------------------------------------------------

void TORBCompoundControlSubClass::UpdateHitTest(POINT p) {
    // The root view info fills the result from scratch; when p lies outside its bounds, HitObject
    // stays nullptr.
    FHitTest->Reset();
    FHitTest->HitPoint = p;
    FViewInfo->CalculateHitTest(FHitTest.get());
}

void TORBCompoundControlSubClass::UpdateHotTrack() {
    const POINT p = TORBControls::GetMousePosClient(FContainer->GetControl());
    UpdateHitTest(p);
    // Sent through MouseMove so that the drag controller, hot tracking and hints all react to
    // content that moved under a still pointer.
    MouseMove(obGetShiftState(), p.x, p.y);
}

void TORBCompoundControlSubClass::SetHotTrack(TObject *object, int32_t subPart) {
    if (object != FHoveredObject) {
        // The old object hears kHotTrackLeave before the new one hears kHotTrackEnter.
        if (auto *old = Supports<IORBHotTrackObject>(FHoveredObject)) old->UpdateHotTrack(kHotTrackLeave);
        FHoveredObject = object;
        FHoveredObjectSubPart = subPart;
        if (auto *hot = Supports<IORBHotTrackObject>(object)) hot->UpdateHotTrack(kHotTrackEnter);
        DoHotTrackChanged();
    } else if (subPart != FHoveredObjectSubPart) {
        FHoveredObjectSubPart = subPart;
        if (auto *hot = Supports<IORBHotTrackObject>(object)) hot->UpdateHotTrack(kHotTrackSubPartChanged);
        DoHotTrackChanged();
    }
}

void TORBCompoundControlSubClass::ToggleChecked(TObject *object) {
    // Runs inside an update bracket, so the changes SetChecked causes are processed together.
    obWithUpdate(*this, [&] {
        auto *checkable = Supports<IORBCheckableObject>(object);
        // Objects whose CanCheck is false stay unchanged.
        if (checkable && checkable->CanCheck()) checkable->SetChecked(!checkable->GetChecked());
    });
}

void TORBCompoundControlSubClass::ToggleExpanded(TObject *object) {
    obWithUpdate(*this, [&] {
        if (auto *expandable = Supports<IORBExpandableObject>(object))
            expandable->SetExpanded(!expandable->GetExpanded());
    });
}

// ---- Sub-class: input ----------------------------------------------------------------------------

template <typename F> void TORBCompoundControlSubClass::WithAction(uint8_t action, F &&body) {
    const uint8_t saved = FAction;
    FAction = action;
    // The previous action is put back when body returns or raises, so nested handlers, such as
    // MouseWheel's hot track move, leave the outer action intact.
    auto restore = obScopeExit([this, saved] { FAction = saved; });
    body();
}

void TORBCompoundControlSubClass::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (!FEnabled) return;
    WithAction(kCompoundActionMouse, [&] {
        FSkipClick = false;
        // A new press first ends any drag and hides any hint left from earlier input.
        FDragAndDropController->Cancel();
        FHintController->Cancel();
        UpdateHitTest(x, y);
        FPressedObject = FHitTest->HitObject;
        FPressedButton = button;
        // A double click's second press gets no capture and no drag tracking; FSkipClick keeps the
        // release that follows from also counting as a click.
        if (shift.Contains(TShiftStateItem::ssDouble)) {
            ProcessMouseDblClick(button, shift - TShiftState{TShiftStateItem::ssDouble});
            FSkipClick = true;
        } else {
            FContainer->SetMouseCapture(true);
            ProcessMouseDown(button, shift);
        }
    });
}

void TORBCompoundControlSubClass::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    if (!FEnabled) return;
    WithAction(kCompoundActionMouse, [&] {
        UpdateHitTest(x, y);
        FDragAndDropController->MouseMove(shift, x, y);
        if (FDragAndDropController->IsActive()) {
            // While a drag runs, its release must not become a click, and hot tracking and hints
            // are left alone.
            FSkipClick = true;
            return;
        }
        ProcessMouseMove(shift, x, y);
        // Hints follow the pointer only while the mouse is not captured, that is, not during a
        // press.
        if (!FContainer->GetMouseCapture()) FHintController->Update(FHitTest.get());
    });
}

void TORBCompoundControlSubClass::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (!FEnabled) return;
    WithAction(kCompoundActionMouse, [&] {
        UpdateHitTest(x, y);
        // Read before the drag controller's MouseUp, which may end the drag and clear IsActive.
        FSkipClick = FSkipClick || FDragAndDropController->IsActive();
        FDragAndDropController->MouseUp(button, x, y);
        // A click needs the release to hit the very object the press hit; pressing on one row and
        // releasing on another gives no click.
        if (!FSkipClick && FPressedObject && FPressedObject == FHitTest->HitObject) ProcessMouseClick(button, shift);
        ProcessMouseUp(button, shift);
        FContainer->SetMouseCapture(false);
        FPressedObject = nullptr;
    });
}

void TORBCompoundControlSubClass::MouseCaptureLost() {
    // With nothing pressed and no drag running, losing capture has nothing to end.
    if (!FPressedObject && !FDragAndDropController->IsActive()) return;
    WithAction(kCompoundActionMouse, [&] {
        FDragAndDropController->Cancel();
        FSkipClick = true;
        // The press ends through ProcessMouseUp, while FSkipClick makes sure no click is reported.
        if (FPressedObject) ProcessMouseUp(FPressedButton, obGetShiftState());
        FPressedObject = nullptr;
    });
}

void TORBCompoundControlSubClass::MouseWheel(TORBMouseWheelDirection direction, TShiftState shift) {
    if (!FEnabled) return;
    WithAction(kCompoundActionMouse, [&] {
        // The wheel's changes are merged and processed once, then the hit test is redone because
        // content moved under the pointer.
        obWithUpdate(*this, [&] { ProcessMouseWheel(direction, shift); });
        UpdateHotTrack();
    });
}

void TORBCompoundControlSubClass::MouseLeave() {
    if (!FEnabled) return;
    FHitTest->Reset();
    FHintController->Cancel();
    // The hovered object is told to leave, since the pointer is no longer over the control.
    SetHotTrack(nullptr, 0);
}

void TORBCompoundControlSubClass::Gesture(const TGestureEventInfo &eventInfo, bool &handled) {
    if (!FEnabled) return;
    WithAction(kCompoundActionGesture, [&] { ProcessGesture(eventInfo, handled); });
}

void TORBCompoundControlSubClass::KeyDown(uint16_t &key, TShiftState shift) {
    if (!FEnabled) return;
    WithAction(kCompoundActionKeyboard, [&] {
        // Escape ends a running drag before descendants see the key.
        if (key == VK_ESCAPE) FDragAndDropController->Cancel();
        ProcessKeyDown(key, shift);
    });
}

void TORBCompoundControlSubClass::KeyPress(wchar_t &key) {
    if (!FEnabled) return;
    WithAction(kCompoundActionKeyboard, [&] { ProcessKeyPress(key); });
}

void TORBCompoundControlSubClass::KeyUp(uint16_t &key, TShiftState shift) {
    if (!FEnabled) return;
    WithAction(kCompoundActionKeyboard, [&] { ProcessKeyUp(key, shift); });
}

void TORBCompoundControlSubClass::ContextPopup(POINT p, bool &handled) {
    if (!FEnabled) return;
    UpdateHitTest(p);
    // A right click on a scroll bar is marked handled, so no context menu opens there.
    if (FHitTest->HasFlag(kHitTestFlagScrollBar)) {
        handled = true;
        return;
    }
    FContainer->SetMouseCapture(false);
    FPressedObject = nullptr;
    ProcessContextPopup(handled);
}

void TORBCompoundControlSubClass::ProcessMouseClick(TMouseButton button, TShiftState) {
    // Only the left button clicks; a check box hit wins over an expand button, and
    // IORBClickableObject is asked only when neither flag is set.
    if (button != TMouseButton::mbLeft) return;
    if (FHitTest->HasFlag(kHitTestFlagCheckBox))
        ToggleChecked(FHitTest->HitObject);
    else if (FHitTest->HasFlag(kHitTestFlagExpandButton))
        ToggleExpanded(FHitTest->HitObject);
    else if (auto *clickable = Supports<IORBClickableObject>(FHitTest->HitObject))
        clickable->Click(FHitTest.get());
}

void TORBCompoundControlSubClass::ProcessMouseDblClick(TMouseButton button, TShiftState shift) {
    // The pressed object gets a down and up pair, because a double click skips ProcessMouseDown
    // and ProcessMouseUp.
    if (auto *pressable = Supports<IORBPressableObject>(FPressedObject)) {
        pressable->MouseDown(button, shift, FHitTest.get());
        pressable->MouseUp(button, shift, FHitTest.get());
    }
    if (button != TMouseButton::mbLeft) return;
    // Unlike ProcessMouseClick, both flags are checked independently, so a hit carrying both
    // toggles both.
    if (FHitTest->HasFlag(kHitTestFlagExpandButton)) ToggleExpanded(FHitTest->HitObject);
    if (FHitTest->HasFlag(kHitTestFlagCheckBox)) ToggleChecked(FHitTest->HitObject);
}

void TORBCompoundControlSubClass::ProcessMouseDown(TMouseButton button, TShiftState shift) {
    if (auto *pressable = Supports<IORBPressableObject>(FPressedObject))
        pressable->MouseDown(button, shift, FHitTest.get());
    if (button == TMouseButton::mbLeft) {
        const POINT p = FHitTest->HitPoint;
        // Only the left button can start a drag; the controller records the press point and
        // measures the threshold from it.
        FDragAndDropController->MouseDown(shift, p.x, p.y);
    }
}

void TORBCompoundControlSubClass::ProcessMouseMove(TShiftState, int32_t, int32_t) {
    // Hot tracking is frozen while a drag runs.
    if (FDragAndDropController->IsActive()) return;
    SetHotTrack(FHitTest->HitObject, FHitTest->SubPart());
}

void TORBCompoundControlSubClass::ProcessMouseUp(TMouseButton button, TShiftState shift) {
    TObject *pressed = FPressedObject;
    // FPressedObject is cleared before the object's MouseUp runs, so anything that call triggers
    // already sees no pressed object.
    FPressedObject = nullptr;
    if (auto *pressable = Supports<IORBPressableObject>(pressed)) pressable->MouseUp(button, shift, FHitTest.get());
}
