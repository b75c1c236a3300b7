// ORB.UI.Controls.CompoundControl.SubClass.h — the logic of a compound control: one window
// whose whole content (rows, cells, headers, links, scroll bars) is drawn and hit-tested by
// plain objects instead of child windows.
//
//   change set                 what must be redone: cccnRedraw, cccnViewport, cccnLayout,
//                              cccnStruct; changes made under the update lock are merged and
//                              processed once;
//   object interfaces          what a click, a drag or the pointer may do with a view info or
//                              a data object (check, expand, press, drag, hot-track, click);
//   TORBHitTestInfo            the result of one hit test;
//   view infos                 calculated geometry that draws itself and answers hit tests:
//                              the custom, container and scroll container view infos;
//   TORBCompoundControlDragObject / ...DragAndDropController
//                              one internal drag started on a hit object and the controller
//                              that starts (after the drag threshold), moves and ends it;
//   TORBCompoundControlHintController
//                              hints of the object under the pointer;
//   TORBCompoundControlSubClass
//                              the non-visual component that holds all of it for its window.
//
// The scroll bars drawn inside a compound control (TORBCompoundControlScrollBarViewInfo) and
// the content cells are declared in their own units. Main thread only.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.DragDrop.h"
#include "ORB.UI.Hints.h"

#include "Bitmap.h"
#include "Component.h"
#include "ControlMessages.h"
#include "Events.h"
#include "Finally.h"
#include "Gestures.h"
#include "Graphics.h"
#include "Handles.h"
#include "ScrollTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>

class TORBCompoundControlDragAndDropController;
class TORBCompoundControlDragObject;
class TORBCompoundControlHintController;
class TORBCompoundControlScrollBarViewInfo;
class TORBCompoundControlSubClass;
class TORBHitTestInfo;
class TORBTimer;

// ---- Change set ----------------------------------------------------------------------------

// A set of small integers in one word; descendants may add elements above cccnStruct.
using TORBCompoundControlChanges = uint32_t;
constexpr TORBCompoundControlChanges cccnRedraw = 1;   // repaint only; nothing is recalculated
constexpr TORBCompoundControlChanges cccnViewport = 2; // the scroll position changed
constexpr TORBCompoundControlChanges cccnLayout = 4;   // sizes or bounds changed
constexpr TORBCompoundControlChanges cccnStruct = 8;   // the shown objects changed: children are recreated

// The kind of input being handled (TORBCompoundControlSubClass::Action).
constexpr uint8_t kCompoundActionNone = 0;
constexpr uint8_t kCompoundActionMouse = 1;
constexpr uint8_t kCompoundActionGesture = 2;
constexpr uint8_t kCompoundActionKeyboard = 3;

// Hit test flags.
constexpr int32_t kHitTestFlagCheckBox = 1;
constexpr int32_t kHitTestFlagExpandButton = 2;
constexpr int32_t kHitTestFlagScrollBar = 4; // no context menu there

// IORBHotTrackObject::UpdateHotTrack actions.
constexpr int32_t kHotTrackEnter = 0;
constexpr int32_t kHotTrackLeave = 1;
constexpr int32_t kHotTrackSubPartChanged = 2;

// Keys of TORBHitTestInfo's object data.
inline constexpr const wchar_t *kHitDataViewInfo = L"ViewInfo";
inline constexpr const wchar_t *kHitDataSubPart = L"SubPart";
inline constexpr const wchar_t *kHitDataHyperlink = L"Hyperlink";

// ---- What the sub-class needs of its window ------------------------------------------------

// The members of IORBControl are repeated here rather than inherited: a control that is
// both a TORBCustomControl and a container would otherwise hold IORBControl twice, and
// asking it for IORBControl would find neither.
class IORBCompoundControlSubClassContainer : public virtual IInterface {
public:
    virtual int32_t GetCurrentDpi() = 0;
    virtual bool GetEnabled() = 0;
    // r in the control's client coordinates.
    virtual void InvalidateRect(const RECT &r) = 0;
    // Repaints the pending areas at once.
    virtual void Update() = 0;
    // Both return p unchanged while the window has no handle.
    virtual POINT ClientToScreenPoint(POINT p) = 0;
    virtual POINT ScreenToClientPoint(POINT p) = 0;
    virtual bool CanFocus() = 0;
    // The window itself.
    virtual TWinControl *GetControl() = 0;
    // The focused window is the control or one of its child windows.
    virtual bool GetFocused() = 0;
    virtual TFont *GetFont() = 0;
    virtual bool GetMouseCapture() = 0;
    virtual void SetFocus() = 0;
    virtual void SetMouseCapture(bool value) = 0;
    virtual void UpdateCursor() = 0;
};

// ---- Object interfaces ------------------------------------------------------------------------

class IORBCheckableObject : public virtual IInterface {
public:
    virtual bool CanCheck() = 0;
    virtual bool GetChecked() = 0;
    virtual void SetChecked(bool value) = 0;
};

class IORBDraggableObject : public virtual IInterface {
public:
    // A new drag object for the hit, or nil when nothing can be dragged from it.
    virtual TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) = 0;
};

class IORBExpandableObject : public virtual IInterface {
public:
    virtual bool CanToggle() = 0;
    virtual bool GetExpanded() = 0;
    virtual void SetExpanded(bool value) = 0;
};

class IORBHotTrackObject : public virtual IInterface {
public:
    // kHotTrackEnter, kHotTrackLeave or kHotTrackSubPartChanged.
    virtual void UpdateHotTrack(int32_t action) = 0;
};

class IORBPressableObject : public virtual IInterface {
public:
    virtual void MouseDown(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) = 0;
    virtual void MouseUp(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) = 0;
};

// An object that the tree list selects.
class IORBSelectableObject : public virtual IInterface {
public:
    virtual bool GetSelected() = 0;
    virtual void SetSelected(bool value) = 0;
};

// Asked for on a left click that hit neither a check box nor an expand button.
class IORBClickableObject : public virtual IInterface {
public:
    virtual void Click(TORBHitTestInfo *hitTest) = 0;
};

// The owner of a content cell list.
class IORBCompoundControlSubClassContent : public virtual IInterface {
public:
    // The width of every row.
    virtual int32_t GetContentWidth() = 0;
    // The area in which rows are shown, in control coordinates.
    virtual void GetViewItemsArea(RECT &r) = 0;
    // The control position of the content's origin (the area's top-left less the scroll offsets).
    virtual void GetViewItemsOrigin(POINT &p) = 0;
};

// ---- Hit test ----------------------------------------------------------------------------------

// The result of one hit test.
class TORBHitTestInfo : public TObject {
public:
    TORBHitTestInfo() = default;
    ~TORBHitTestInfo() override = default;

    TCursor Cursor = crDefault;
    // The object under the point (a view info or a data object such as a node).
    TObject *HitObject = nullptr;
    POINT HitPoint{}; // client coordinates
    TORBHintData HintData;

    // Extra objects of the hit; keys are compared ignoring case. Objects are not owned.
    TObject *GetData(const std::wstring &key) const;
    void SetData(const std::wstring &key, TObject *value);
    void RemoveData(const std::wstring &key);
    int32_t DataCount() const { return static_cast<int32_t>(FHitObjectData.size()); }
    // "SubPart": a small number stored as the object value; 0 when absent.
    int32_t SubPart() const;
    void SetSubPart(int32_t value);

    const std::vector<int32_t> &Flags() const { return FFlags; }
    bool HasFlag(int32_t flag) const;
    // Removes the flag and adds it again when value is set.
    void SetFlag(int32_t flag, bool value);

    // Asks the hit object for IORBDraggableObject, then the "ViewInfo" object; nil when
    // neither supports it.
    virtual TOwned<TORBCompoundControlDragObject> CreateDragObject();
    // Cursor crDefault, no data, no flags, the hint data reset and no hit object.
    virtual void Reset();

private:
    std::map<std::wstring, TObject *> FHitObjectData;
    std::vector<int32_t> FFlags;
};

// ---- View infos --------------------------------------------------------------------------

// An object that belongs to one sub-class.
class TORBCompoundControlPersistent : public TORBUnknownObject {
public:
    explicit TORBCompoundControlPersistent(TORBCompoundControlSubClass *subClass) : FSubClass(subClass) {}
    TORBCompoundControlSubClass *SubClass() const { return FSubClass; }

protected:
    ~TORBCompoundControlPersistent() override = default;

private:
    TORBCompoundControlSubClass *FSubClass;
};

// The base of all view infos: calculated geometry that draws itself and answers hit tests.
class TORBCompoundControlCustomViewInfo : public TORBCompoundControlPersistent {
public:
    using TORBCompoundControlPersistent::TORBCompoundControlPersistent;

    const RECT &Bounds() const { return FBounds; }

    // Bounds := r, then DoCalculate(changes).
    virtual void Calculate(const RECT &r, TORBCompoundControlChanges changes);
    // When Bounds holds the hit point: DoCalculateHitTest and true.
    virtual bool CalculateHitTest(TORBHitTestInfo *hitTest);
    // DoDraw when Bounds is visible in the canvas's clip.
    void Draw(TCanvas *canvas);
    // Draws with Bounds' top-left corner at (x, y); the canvas's clip and origin are restored.
    void DrawTo(TCanvas *canvas, int32_t x, int32_t y);
    // The sub-class repaints Bounds.
    void Invalidate();

protected:
    ~TORBCompoundControlCustomViewInfo() override = default;
    virtual void DoCalculate(TORBCompoundControlChanges) {}
    // HitObject := this.
    virtual void DoCalculateHitTest(TORBHitTestInfo *hitTest);
    virtual void DoDraw(TCanvas *) {}

    RECT FBounds{};
};

using TORBCompoundControlViewInfoList = TORBObjectList<TORBCompoundControlCustomViewInfo>;

// A view info with children that it owns, draws (clipped to its bounds) and hit-tests.
class TORBCompoundControlContainerViewInfo : public TORBCompoundControlCustomViewInfo {
public:
    explicit TORBCompoundControlContainerViewInfo(TORBCompoundControlSubClass *subClass);

    TORBCompoundControlViewInfoList &ChildViewInfos() { return FChildViewInfos; }

protected:
    ~TORBCompoundControlContainerViewInfo() override = default;
    virtual void CalculateSubCells(TORBCompoundControlChanges) {}
    // Every child in list order.
    virtual void DoDrawCells(TCanvas *canvas);
    virtual void RecreateSubCells() {}
    // With cccnStruct the children are cleared and recreated; then CalculateSubCells.
    void DoCalculate(TORBCompoundControlChanges changes) override;
    // HitObject := this, then the children from the last (drawn on top) to the first.
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;
    // The children, clipped to Bounds.
    void DoDraw(TCanvas *canvas) override;

private:
    TORBCompoundControlViewInfoList FChildViewInfos{true};
};

// What a scroll bar needs to show a scroll range.
struct TORBCompoundControlScrollInfo {
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t LineSize = 0;
    int32_t Page = 0;
    int32_t Position = 0;
};

// A container with a horizontal and a vertical scroll bar over a content of ContentSize,
// shown from (ViewportX, ViewportY). The bars are not children: the container owns them.
class TORBCompoundControlScrollContainerViewInfo : public TORBCompoundControlContainerViewInfo {
public:
    explicit TORBCompoundControlScrollContainerViewInfo(TORBCompoundControlSubClass *subClass);
    // Creates both bars (the most-derived CreateScrollBar runs) and binds their scroll events
    // to the viewport setters.
    void AfterConstruction() override;

    TORBCompoundControlScrollBarViewInfo *HScrollBar() const { return FHScrollBar.get(); }
    TORBCompoundControlScrollBarViewInfo *VScrollBar() const { return FVScrollBar.get(); }
    const RECT &SizeGripArea() const { return FSizeGripArea; }
    const RECT &ClientBounds() const { return FClientBounds; }
    SIZE ContentSize() const { return FContentSize; }
    int32_t ViewportX() const { return FViewportX; }
    int32_t ViewportY() const { return FViewportY; }
    // Clamped to [0, content size - client size]; a change calls ViewportChanged.
    void SetViewportX(int32_t value);
    void SetViewportY(int32_t value);

    // Inherited, then CalculateContentLayout (layout or structure) and UpdateScrollBars
    // (viewport, layout or structure).
    void Calculate(const RECT &r, TORBCompoundControlChanges changes) override;
    // The horizontal bar, the vertical bar, then the content.
    bool CalculateHitTest(TORBHitTestInfo *hitTest) override;

    // A scroll code turned into a viewport position (SB_LINEUP ... SB_BOTTOM).
    void ScrollHorizontally(TScrollCode code);
    void ScrollVertically(TScrollCode code);
    // Lines of the wheel setting for shift; horizontally with Shift.
    void MouseWheel(TORBMouseWheelDirection direction, TShiftState shift);

protected:
    ~TORBCompoundControlScrollContainerViewInfo() override;
    virtual TOwned<TORBCompoundControlScrollBarViewInfo> CreateScrollBar(TScrollBarKind kind);
    // False when the content fits on that axis.
    virtual bool GetScrollInfo(TScrollBarKind kind, TORBCompoundControlScrollInfo &info);
    // Descendants set ContentSize.
    virtual void CalculateContentLayout() = 0;
    virtual void UpdateScrollBar(TORBCompoundControlScrollBarViewInfo *bar);
    // Changed(cccnViewport) and, unless locked, an immediate repaint.
    virtual void ViewportChanged(int32_t deltaX, int32_t deltaY);
    virtual void UpdateScrollBars();

    void CalculateSubCells(TORBCompoundControlChanges changes) override;
    void DoDraw(TCanvas *canvas) override;

    void SetContentSize(SIZE value) { FContentSize = value; }

private:
    int32_t ScrollCodeToPosition(TScrollBarKind kind, TScrollCode code);

    TOwned<TORBCompoundControlScrollBarViewInfo> FHScrollBar;
    TOwned<TORBCompoundControlScrollBarViewInfo> FVScrollBar;
    RECT FSizeGripArea{};
    int32_t FViewportX = 0;
    int32_t FViewportY = 0;
    RECT FClientBounds{};
    SIZE FContentSize{};
};

// ---- Drag and drop -----------------------------------------------------------------------------

// One internal drag started on a hit object.
class TORBCompoundControlDragObject : public TORBUnknownObject {
public:
    TBitmap *DragImage() const { return FDragImage.get(); }
    TORBCompoundControlDragAndDropController *Controller() const { return FController; }
    void SetController(TORBCompoundControlDragAndDropController *value) { FController = value; }

    // |direction| wheel steps: down when negative, up when positive.
    virtual void AutoScroll(int32_t direction);
    virtual void DragFinished(bool) {}
    // p in the drag's own coordinates; the object may reduce the deltas to what it applied.
    virtual void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) = 0;
    // False refuses the drag.
    virtual bool DragStart() = 0;
    virtual void Draw(TCanvas *) {}
    virtual POINT TransformPoint(POINT p) { return p; }
    // Turns the drag into an OLE drag out of the control, with this object as the one that
    // started it; source hears how the OLE drag goes.
    virtual void StartDropSource(TORBDropSourceActions actions, IORBDropSourceOperation *source);

protected:
    TORBCompoundControlDragObject() = default;
    ~TORBCompoundControlDragObject() override = default;

    void CreateAutoScrollTimer(uint32_t interval = 0);
    void UpdateAutoScrollDirection(int32_t delta);
    // 1 above r.top, -1 below r.bottom, 0 inside.
    void CheckAutoScroll(POINT p, const RECT &r);
    // A bitmap of the view info's size, on the hint background, with the view info drawn in.
    void InitializeDragImage(TORBCompoundControlCustomViewInfo *viewInfo);
    void SetDropTarget(TObject *target);
    void UpdateCursor(TCursor cursor);
    TORBCompoundControlSubClass *SubClass() const;
    TORBHitTestInfo *HitTest() const;
    int32_t CurrentDpi() const;

    TOwned<TBitmap> FDragImage;

private:
    TORBCompoundControlDragAndDropController *FController = nullptr;
};

// Starts a drag once the pointer has moved by the drag threshold with the left button held,
// moves it, auto-scrolls for it and ends it. The OLE drag from a compound control hooks in
// where a drag object asks for a drop target (SetDropTarget, CreateDefaultDropTarget).
class TORBCompoundControlDragAndDropController : public TORBCompoundControlPersistent,
                                                 public IORBObjectLinksSupport,
                                                 public IORBDropSourceOperation {
public:
    explicit TORBCompoundControlDragAndDropController(TORBCompoundControlSubClass *subClass);
    // Ends a running drag (an OLE drag then no longer reaches this controller).
    void BeforeDestruction() override;

    TORBTimer *AutoScrollTimer() const { return FAutoScrollTimer.get(); }
    int32_t AutoScrollDirection() const { return FAutoScrollDirection; }
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value) { FCursor = value; }
    TORBCompoundControlDragObject *DragObject() const { return FDragObject.get(); }
    TObject *DropTarget() const { return FDropTarget; }
    void SetDropTarget(TObject *value) { FDropTarget = value; }
    bool IsActive() const { return FIsActive; }
    bool IsStarted() const { return FIsStarted; }
    POINT LastPoint() const { return FLastPoint; }
    POINT MouseDownPoint() const { return FMouseDownPoint; }
    // What an OLE drag out of the control carries as "text/qiro-config".
    TORBIniFile *DropSourceConfig() const { return FDropSourceConfig.get(); }
    TObject *DropSourceObject() const { return FDropSourceObject; }
    IORBDropSourceOperation *DropSourceOperation() const { return FDropSourceOperation; }

    // An OLE drag of the configuration, when the sub-class allows it with some action.
    void StartDropSource(TORBDropSourceActions actions, IORBDropSourceOperation *source, TObject *dropSourceObject);
    // The sub-class's OnDropSourceStart may change the actions or refuse the drag.
    virtual bool CanStartDropSource(TORBDropSourceActions &actions, TObject *dropSourceObject);
    // IORBDropSourceOperation: passed on to the drag object's source; the end also finishes
    // the internal drag (canceled when nothing was done) and tells the sub-class.
    void DropSourceBegin() override;
    void DropSourceDrop(bool &allowDrop) override;
    void DropSourceEnd(TORBDropSourceActions actions, TShiftState shift) override;

    // Once: a disabled timer of interval ms (100 for 0) that runs AutoScroll while a
    // direction is set.
    virtual void CreateAutoScrollTimer(uint32_t interval);
    void UpdateAutoScrollDirection(int32_t delta);
    // The drop target the controller offers when a drag object sets none; none here.
    virtual TObject *CreateDefaultDropTarget() { return nullptr; }
    // Ends a running drag as canceled; while an OLE drag runs, only the internal drag's
    // auto-scroll and image end, and the OLE drag's end finishes the drag object.
    virtual void Cancel();
    // The drag object's own drawing.
    virtual void Draw(TCanvas *canvas);
    virtual void MouseDown(TShiftState shift, int32_t x, int32_t y);
    // Starts a drag after the threshold, then moves it.
    virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
    // Ends a running drag as finished, unless an OLE drag runs.
    virtual void MouseUp(TMouseButton button, int32_t x, int32_t y);
    // A structural change cancels a running drag: the drag object may point at a node or a
    // scroll thumb that the change frees.
    virtual void ProcessChanges(TORBCompoundControlChanges changes);

protected:
    ~TORBCompoundControlDragAndDropController() override;

private:
    void BeginDrag();
    void Finish(bool canceled);
    void AutoScrollTimerTick();
    void BeginDragImage();
    void EndDragImage();
    // Frees a finished drag object, or keeps it until its running DragMove returns.
    void Retire(TOwned<TORBCompoundControlDragObject> dragObject);

    TOwned<TORBTimer> FAutoScrollTimer;
    int32_t FAutoScrollDirection = 0;
    TCursor FCursor = crDefault;
    TOwned<TORBCompoundControlDragObject> FDragObject;
    TOwned<TORBCompoundControlDragObject> FRetiredDragObject;
    bool FInDragMove = false;
    TImageListHandle FDragImageList; // the drag image shown on the desktop while dragging
    TObject *FDropTarget = nullptr;
    bool FIsActive = false;
    bool FIsStarted = false;
    POINT FLastPoint{};
    POINT FMouseDownPoint{};
    TOwned<TORBIniFile> FDropSourceConfig;
    TObject *FDropSourceObject = nullptr;
    IORBDropSourceOperation *FDropSourceOperation = nullptr;
};

// ---- Hints -------------------------------------------------------------------------------------

class TORBCompoundControlHintController : public TORBHintController {
public:
    explicit TORBCompoundControlHintController(TORBCompoundControlSubClass *subClass);

    TORBCompoundControlSubClass *SubClass() const { return FSubClass; }
    // The container's font and the sub-class's hint style.
    TOwned<TORBHintWindow> CreateHintWindow() override;
    TWinControl *GetOwnerControl() override;
    // The hint of the hit: at its point on the screen, owned by its hit object.
    void Update(TORBHitTestInfo *hitTest);

protected:
    ~TORBCompoundControlHintController() override = default;

private:
    TORBCompoundControlSubClass *FSubClass;
};

// ---- The sub-class -------------------------------------------------------------------------------

using TORBHitTestEvent = std::function<void(TObject *sender, TORBHitTestInfo *hitTestInfo)>;
// Before an OLE drag out of the control: may change the actions, or take the drag (handled),
// which refuses it.
using TORBDropSourceStartEvent =
    std::function<void(TObject *sender, bool &handled, TORBDropSourceActions &allowedActions)>;
// The drag's data object, for the program to add what it carries.
using TORBDropSourceDataEvent = std::function<void(TObject *sender, TORBDropSource *source)>;
using TORBDropSourceFinishEvent = std::function<void(TObject *sender, bool canceled, TShiftState shift)>;

// Runs body inside target's long operation (the busy cursor shows while it runs); the
// operation ends even when body raises. Target: a sub-class, or the tree list's interface.
//     obWithLongOperation(*this, [&] { obWithUpdate(*this, [&] { DoDeleteSelected(); }); });
template <typename TTarget, typename TBody> void obWithLongOperation(TTarget &target, TBody &&body) {
    target.BeginLongOperation();
    obWithFinally(std::forward<TBody>(body), [&target] { target.EndLongOperation(); });
}

class TORBCompoundControlSubClass : public TComponent,
                                    public IORBResourceChangeListener,
                                    public IORBResourceCollection,
                                    public IORBCurrentDpi {
public:
    // Raises Exception when owner does not implement IORBCompoundControlSubClassContainer.
    explicit TORBCompoundControlSubClass(TComponent *owner);
    // Creates the parts through the virtual factories, then ends the construction lock,
    // which processes whatever descendants requested.
    void AfterConstruction() override;
    // Clears OnUpdateState, so that destruction fires no state events.
    void BeforeDestruction() override;

    // The interface from the sub-class itself, else from its owner.
    template <typename I> I *QueryInterface() {
        if (auto *own = dynamic_cast<I *>(this)) return own;
        return dynamic_cast<I *>(Owner());
    }

    uint8_t Action() const { return FAction; }
    const RECT &Bounds() const { return FBounds; }
    TORBCompoundControlChanges Changes() const { return FChanges; }
    IORBCompoundControlSubClassContainer *Container() const { return FContainer; }
    TORBCompoundControlDragAndDropController *DragAndDropController() const { return FDragAndDropController.get(); }
    bool Enabled() const { return FEnabled; }
    TORBCompoundControlHintController *HintController() const { return FHintController.get(); }
    TORBHitTestInfo *HitTest() const { return FHitTest.get(); }
    TObject *HoveredObject() const { return FHoveredObject; }
    int32_t HoveredObjectSubPart() const { return FHoveredObjectSubPart; }
    const std::wstring &LangSection() const { return FLangSection; }
    int32_t LockCount() const { return FLockCount; }
    int32_t LongOperationCount() const { return FLongOperationCount; }
    TObject *PressedObject() const { return FPressedObject; }
    bool SkipClick() const { return FSkipClick; }
    TORBCompoundControlCustomViewInfo *ViewInfo() const { return FViewInfo.get(); }
    TORBStyleHint *StyleHint() const { return FStyleHint.get(); }
    void SetStyleHint(const TORBStyleHint *value) { FStyleHint->Assign(value); }
    TORBStyleScrollBox *StyleScrollBox() const { return FStyleScrollBox.get(); }
    void SetStyleScrollBox(const TORBStyleScrollBox *value) { FStyleScrollBox->Assign(value); }

    const TNotifyEvent &OnCalculated() const { return FOnCalculated; }
    void SetOnCalculated(TNotifyEvent handler) { FOnCalculated = std::move(handler); }
    const TORBHitTestEvent &OnGetCursor() const { return FOnGetCursor; }
    void SetOnGetCursor(TORBHitTestEvent handler) { FOnGetCursor = std::move(handler); }
    const TNotifyEvent &OnUpdateState() const { return FOnUpdateState; }
    void SetOnUpdateState(TNotifyEvent handler) { FOnUpdateState = std::move(handler); }
    const TORBDropSourceStartEvent &OnDropSourceStart() const { return FOnDropSourceStart; }
    void SetOnDropSourceStart(TORBDropSourceStartEvent handler) { FOnDropSourceStart = std::move(handler); }
    const TORBDropSourceDataEvent &OnDropSourceData() const { return FOnDropSourceData; }
    void SetOnDropSourceData(TORBDropSourceDataEvent handler) { FOnDropSourceData = std::move(handler); }
    const TORBDropSourceFinishEvent &OnDropSourceFinish() const { return FOnDropSourceFinish; }
    void SetOnDropSourceFinish(TORBDropSourceFinishEvent handler) { FOnDropSourceFinish = std::move(handler); }
    // OnDropSourceStart with handled false; true when the handler took (refused) the drag.
    virtual bool DoDropSourceStart(TORBDropSourceActions &actions);
    virtual void DoDropSourceData(TORBDropSource *source);
    virtual void DoDropSourceFinish(bool canceled, TShiftState shift);

    // The update lock: changes are merged and processed once at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdateLocked() const { return FLockCount > 0; }
    // The hourglass shows while the count is above 0.
    void BeginLongOperation();
    void EndLongOperation();

    // Requests processing of changes (at once unless locked).
    virtual void Changed(TORBCompoundControlChanges changes);
    // Nothing while locked.
    void Draw(TCanvas *canvas);
    TCursor GetCursor(POINT p);

    // Input entry points; each does nothing while disabled.
    void ContextPopup(POINT p, bool &handled);
    void Gesture(const TGestureEventInfo &eventInfo, bool &handled);
    void KeyDown(uint16_t &key, TShiftState shift);
    void KeyPress(wchar_t &key);
    void KeyUp(uint16_t &key, TShiftState shift);
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseMove(TShiftState shift, int32_t x, int32_t y);
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseWheel(TORBMouseWheelDirection direction, TShiftState shift);
    void MouseLeave();
    // The window lost the mouse capture while a button was held: the press ends without a
    // click (a pressed object stops what it repeats) and a running drag is canceled.
    void MouseCaptureLost();

    // Stores r and calls BoundsChanged when it differs.
    void SetBounds(const RECT &r);
    // On a change: Changed(cccnRedraw).
    void SetEnabled(bool value);
    void SetHotTrack(TObject *object, int32_t subPart);
    void ToggleChecked(TObject *object);
    void ToggleExpanded(TObject *object);
    // HitTest reset, its point p, answered by the root view info.
    void UpdateHitTest(POINT p);
    void UpdateHitTest(int32_t x, int32_t y) { UpdateHitTest(POINT{x, y}); }
    // Hit test at the cursor and a mouse move with the current shift state.
    void UpdateHotTrack();

    POINT ClientToScreen(POINT p);
    POINT ScreenToClient(POINT p);
    TFont *GetFont();
    bool IsDestroying() const;

    virtual void BoundsChanged();
    virtual void FocusChanged();
    virtual void FullRefresh();
    virtual bool GetFocused();
    virtual TORBCompoundControlChanges GetFullRefreshChanges() { return 15; }
    virtual void SetTargetDPI(int32_t value);
    virtual bool CalculateAutoSize(int32_t &, int32_t &) { return false; }
    virtual void Localize(const std::wstring &section) { FLangSection = section; }
    virtual void InvalidateRect(const RECT &r);
    virtual bool WantSpecialKey(uint16_t, TShiftState) { return false; }
    virtual void ScrollHorizontally(TScrollCode) {}
    virtual void ScrollVertically(TScrollCode) {}
    virtual void ResetHotTrack() { SetHotTrack(nullptr, 0); }

    // IORBCurrentDpi: the target DPI last passed to StyleScrollBox.
    int32_t GetCurrentDpi() override;
    // IORBResourceCollection: the container's collection, when it has one.
    TORBCustomResourceCollection *GetCollection() override;
    // IORBResourceChangeListener: FullRefresh.
    void ResourceChanged(TObject *sender, TORBResource *resource) override;

protected:
    ~TORBCompoundControlSubClass() override;

    virtual TOwned<TORBCompoundControlDragAndDropController> CreateDragAndDropController();
    virtual TOwned<TORBCompoundControlHintController> CreateHintController();
    virtual TOwned<TORBHitTestInfo> CreateHitTest();
    virtual TOwned<TORBStyleScrollBox> CreateStyleScrollBox();
    virtual TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() = 0;

    virtual void ProcessChanges(TORBCompoundControlChanges changes);
    virtual void ProcessKeyDown(uint16_t &, TShiftState) {}
    virtual void ProcessKeyPress(wchar_t &) {}
    virtual void ProcessKeyUp(uint16_t &, TShiftState) {}
    virtual void ProcessContextPopup(bool &) {}
    virtual void ProcessGesture(const TGestureEventInfo &, bool &) {}
    virtual void ProcessMouseClick(TMouseButton button, TShiftState shift);
    virtual void ProcessMouseDblClick(TMouseButton button, TShiftState shift);
    virtual void ProcessMouseDown(TMouseButton button, TShiftState shift);
    virtual void ProcessMouseMove(TShiftState shift, int32_t x, int32_t y);
    virtual void ProcessMouseUp(TMouseButton button, TShiftState shift);
    virtual void ProcessMouseWheel(TORBMouseWheelDirection, TShiftState) {}
    virtual void DoGetCursor(TORBHitTestInfo *hitTest);
    virtual void DoHotTrackChanged() {}

private:
    // Sets Action for the duration of an input handler.
    template <typename F> void WithAction(uint8_t action, F &&body);
    void DoUpdateState();

    uint8_t FAction = kCompoundActionNone;
    RECT FBounds{};
    IORBCompoundControlSubClassContainer *FContainer = nullptr;
    TOwned<TORBCompoundControlDragAndDropController> FDragAndDropController;
    bool FEnabled = true;
    TOwned<TORBCompoundControlHintController> FHintController;
    TOwned<TORBHitTestInfo> FHitTest;
    TObject *FHoveredObject = nullptr;
    int32_t FHoveredObjectSubPart = 0;
    std::wstring FLangSection;
    int32_t FLockCount = 0;
    int32_t FLongOperationCount = 0;
    TObject *FPressedObject = nullptr;
    TMouseButton FPressedButton = TMouseButton::mbLeft;
    bool FSkipClick = false;
    TOwned<TORBCompoundControlCustomViewInfo> FViewInfo;
    TOwned<TORBStyleHint> FStyleHint;
    TOwned<TORBStyleScrollBox> FStyleScrollBox;
    TNotifyEvent FOnCalculated;
    TORBHitTestEvent FOnGetCursor;
    TNotifyEvent FOnUpdateState;
    TORBDropSourceStartEvent FOnDropSourceStart;
    TORBDropSourceDataEvent FOnDropSourceData;
    TORBDropSourceFinishEvent FOnDropSourceFinish;
    TORBCompoundControlChanges FChanges = 0;
};
