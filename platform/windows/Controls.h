// Controls.h — the control classes the user interface stands on.
//
//   TControl         a rectangle inside a parent: bounds, alignment, anchors, margins,
//                    constraints, visibility, enabled state, cursor, hint, font and colour
//                    (with their parent inheritance), caption, mouse events, DPI scaling, and
//                    a hookable WindowProc that every message passes through.
//   TWinControl      a control with a window: the handle made when it is first needed and
//                    made again after RecreateWnd, children in z-order, the align engine,
//                    painting of graphic children, focus and Tab order, keyboard routing,
//                    mouse routing to graphic children.
//   TGraphicControl  a control without a window, drawn by its parent; TCustomControl a
//                    windowed control; both paint through Canvas in a virtual Paint.
//
// Every control window, of our own class or a system class (edit, rich edit), runs through
// one window procedure: the object is bound when the window is being created, before its
// first message, and found through a per-thread map from handle to object. Exceptions of a
// message handler go to the application's handler (Boundary.h); a control freed while it
// handles one of its own messages is never touched again.
#pragma once

#include "ClassInfo.h"
#include "Component.h"
#include "ControlMessages.h"
#include "Events.h"
#include "Graphics.h"
#include "Set.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

class TWinControl;
class TBasicAction;
class TControlActionLink;
class TControlCanvas;
class TPopupMenu;

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum class TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;
inline const TAnchors kDefaultAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};

enum class TControlStyleItem : uint8_t {
    csAcceptsControls, // may be the parent of other controls
    csCaptureMouse,    // captures the mouse while a button is held
    csClickEvents,     // a left click (down and up inside) calls Click
    csSetCaption,      // the caption follows the component's name (kept for descendants that clear it)
    csOpaque,          // covers its client area completely: the parent need not paint under it
    csDoubleClicks,    // double clicks arrive as DblClick (otherwise as a second click)
    csFixedWidth,
    csFixedHeight,
    csParentBackground,
    csPaintBlackOpaqueOnGlass,
    csActionClient, // has an action link
};
using TControlStyle = TSet<TControlStyleItem>;

enum class TControlStateItem : uint8_t {
    csLButtonDown,
    csClicked,
    csReadingState,
    csFocusing,
    csCreating,
    csPaintCopy, // painting a picture of the control for someone else (a transparent child)
    csCustomPaint,
    csDestroyingHandle,
    csAligning, // its bounds are being set by the parent's align engine
    csGlassPaint,
    csRecreating,
    csAlignmentNeeded, // a realign was asked for while alignment was disabled
};
using TControlState = TSet<TControlStateItem>;

using TMouseEvent = std::function<void(TObject *sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject *sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent =
    std::function<void(TObject *sender, TShiftState shift, int wheelDelta, POINT mousePos, bool &handled)>;
using TKeyEvent = std::function<void(TObject *sender, uint16_t &key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject *sender, wchar_t &key)>;
// mousePos: client coordinates, (-1, -1) when the menu was asked for from the keyboard.
using TContextPopupEvent = std::function<void(TObject *sender, POINT mousePos, bool &handled)>;

// Dragging a control with the mouse: dmAutomatic starts a drag when the left button is
// pressed and the pointer moves past the drag threshold, dmManual only on BeginDrag.
// dkDrag offers the control to the controls under the pointer (OnDragOver, OnDragDrop);
// dkDock moves it onto a windowed control whose DockSite is set.
enum class TDragMode : uint8_t { dmManual, dmAutomatic };
enum class TDragKind : uint8_t { dkDrag, dkDock };
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
// The handler may give another object to stand for the dragged control (the caller keeps it).
using TStartDragEvent = std::function<void(TObject *sender, TObject *&dragObject)>;
// x, y: client coordinates of sender; accept starts true when the handler is assigned.
using TDragOverEvent =
    std::function<void(TObject *sender, TObject *source, int x, int y, TDragState state, bool &accept)>;
using TDragDropEvent = std::function<void(TObject *sender, TObject *source, int x, int y)>;
// target: the control that took the drop, nullptr when the drag was cancelled or refused.
using TEndDragEvent = std::function<void(TObject *sender, TObject *target, int x, int y)>;

enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// The space kept around a control that its parent aligns with margins. Every change runs OnChange.
class TMargins : public TPersistent {
public:
    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Right() const { return FRight; }
    int32_t Bottom() const { return FBottom; }
    void SetLeft(int32_t value) { SetMargins(value, FTop, FRight, FBottom); }
    void SetTop(int32_t value) { SetMargins(FLeft, value, FRight, FBottom); }
    void SetRight(int32_t value) { SetMargins(FLeft, FTop, value, FBottom); }
    void SetBottom(int32_t value) { SetMargins(FLeft, FTop, FRight, value); }
    // Sets all four with one change; nothing when none differs.
    void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Assign(const TPersistent *source) override;

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    TNotifyEvent FOnChange;
    int32_t FLeft = 3, FTop = 3, FRight = 3, FBottom = 3;
};

// Smallest and largest width and height of a control; 0 means no limit.
class TSizeConstraints : public TPersistent {
public:
    int32_t MinWidth() const { return FMinWidth; }
    int32_t MinHeight() const { return FMinHeight; }
    int32_t MaxWidth() const { return FMaxWidth; }
    int32_t MaxHeight() const { return FMaxHeight; }
    void SetMinWidth(int32_t value) { SetLimit(FMinWidth, value); }
    void SetMinHeight(int32_t value) { SetLimit(FMinHeight, value); }
    void SetMaxWidth(int32_t value) { SetLimit(FMaxWidth, value); }
    void SetMaxHeight(int32_t value) { SetLimit(FMaxHeight, value); }
    // The size within the limits (a maximum below the minimum yields to the minimum).
    void Apply(int32_t &width, int32_t &height) const;
    void Assign(const TPersistent *source) override;

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    TNotifyEvent FOnChange;
    void SetLimit(int32_t &field, int32_t value);
    void Change();
    int32_t FMinWidth = 0, FMinHeight = 0, FMaxWidth = 0, FMaxHeight = 0;
};

// What CM_HINTSHOW hands to the control whose hint is about to show; the control may change it.
struct THintInfo {
    class TControl *HintControl = nullptr;
    TClass HintWindowClass = nullptr; // the window class that shows the hint
    POINT HintPos{};                  // screen
    int32_t HintMaxWidth = 0;
    TColor HintColor = clInfoBk;
    RECT CursorRect{}; // client coordinates of HintControl: the hint stays while the cursor is inside
    POINT CursorPos{}; // client coordinates of HintControl
    int32_t ReshowTimeout = 0;
    int32_t HideTimeout = 0;
    std::wstring HintStr;
    void *HintData = nullptr;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent *owner);
    // Leaves the parent and drops the action link while the whole object is alive.
    void BeforeDestruction() override;

    // ---- Messages
    // Sends a message through WindowProc (hooks included) and returns its result.
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // The hook every message passes first; WndProc unless replaced. A replacement keeps the
    // procedure it replaced and calls it for what it does not take itself.
    const TWndMethod &WindowProc() const { return FWindowProc; }
    void SetWindowProc(TWndMethod value);
    // Calls WndProc of this object (the procedure WindowProc starts as).
    void CallWndProc(TMessage &message) { WndProc(message); }

    // ---- Position and size (in the parent's client coordinates)
    int32_t Left() const { return FLeft; }
    int32_t Top() const { return FTop; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    void SetLeft(int32_t value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int32_t value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int32_t value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int32_t value) { SetBounds(FLeft, FTop, FWidth, value); }
    RECT BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
    void SetBoundsRect(const RECT &r) { SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); }
    // Moves and sizes the control (the size within Constraints); the parent realigns its
    // other children when this one is aligned or anchored, OnResize runs when the size changed.
    virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // The bounds last set by anyone but the align engine.
    int32_t ExplicitLeft() const { return FExplicitLeft; }
    int32_t ExplicitTop() const { return FExplicitTop; }
    int32_t ExplicitWidth() const { return FExplicitWidth; }
    int32_t ExplicitHeight() const { return FExplicitHeight; }
    // Takes bounds that have already happened to the window (or are to be kept as they are)
    // without moving anything.
    void UpdateBoundsRect(const RECT &r);

    virtual RECT GetClientRect();
    RECT ClientRect() { return GetClientRect(); }
    int32_t ClientWidth() { return ClientRect().right; }
    int32_t ClientHeight() { return ClientRect().bottom; }
    virtual void SetClientWidth(int32_t value);
    virtual void SetClientHeight(int32_t value);
    // The screen position of the client area's top-left corner.
    virtual POINT ClientOrigin();
    POINT ClientToScreen(POINT p);
    POINT ScreenToClient(POINT p);
    POINT ClientToParent(POINT p, TWinControl *parent = nullptr); // to the given ancestor (default: Parent)
    POINT ParentToClient(POINT p, TWinControl *parent = nullptr);

    // ---- Parent
    TWinControl *Parent() const { return FParent; }
    // Moves the control to another parent (nullptr: none). Raises EInvalidOperation
    // "A control cannot have itself as its parent" for itself or one of its children.
    virtual void SetParent(TWinControl *parent);
    // The form the control stands on (its top-most parent that is a form), or nullptr.
    class TCustomForm *ParentForm() const;

    // ---- Visibility and state
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    // Visible, and so are all its parents (a form: its window is shown).
    virtual bool Showing() const;
    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle value) { FControlStyle = value; }
    TControlState ControlState() const { return FControlState; }
    void SetControlState(TControlState value) { FControlState = value; }
    bool IsScaling() const { return FIsScaling; } // set while a parent rescales its children
    void SetIsScaling(bool value) { FIsScaling = value; }

    // ---- Alignment
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors value);
    bool AlignWithMargins() const { return FAlignWithMargins; }
    void SetAlignWithMargins(bool value);
    TMargins *Margins() const { return FMargins.get(); }
    TSizeConstraints *Constraints() const { return FConstraints.get(); }
    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool value);
    // Fits the control to its content when AutoSize is on.
    virtual void AdjustSize();
    // Asks the parent to realign its children (nothing without a parent).
    virtual void RequestAlign();

    // ---- Appearance
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor value);
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value) { FHint = value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool value);
    TFont *Font() const { return FFont.get(); }
    void SetFont(const TFont *value) { FFont->Assign(value); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);
    // The caption (Text of edits): kept by the object, the window's text for a windowed
    // control with a handle. A change sends CM_TEXTCHANGED.
    std::wstring Caption() const { return GetText(); }
    void SetCaption(const std::wstring &value) { SetText(value); }
    std::wstring Text() const { return GetText(); }
    void SetText(const std::wstring &value);

    // ---- Painting
    virtual void Invalidate();
    virtual void Update();
    void Repaint() {
        Invalidate();
        Update();
    }
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();

    // ---- Mouse
    // CM_CANCELMODE (LParam: sender) to the active control of every form around this control.
    void SendCancelMode(TControl *sender);
    bool MouseCapture() const;
    void SetMouseCapture(bool value);

    // ---- DPI
    int32_t CurrentPPI() const { return FCurrentPPI; }
    // Rescales the control (and its children) from its current DPI to newPPI.
    virtual void ScaleForPPI(int32_t newPPI);
    // Scales bounds, margins, constraints and an own font by m / d; with isDpiChange the
    // current DPI becomes m.
    virtual void ChangeScale(int32_t m, int32_t d, bool isDpiChange);

    // ---- Actions
    TBasicAction *Action() const;
    void SetAction(TBasicAction *value);
    TControlActionLink *ActionLink() const { return FActionLink.get(); }
    // Mirrors the action's properties into the control; checkDefaults: only where the control
    // still has its default value.
    virtual void ActionChange(TObject *sender, bool checkDefaults);

    // ---- Events
    virtual void Click();
    const TNotifyEvent &OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
    const TNotifyEvent &OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(TNotifyEvent handler) { FOnDblClick = std::move(handler); }
    const TNotifyEvent &OnResize() const { return FOnResize; }
    void SetOnResize(TNotifyEvent handler) { FOnResize = std::move(handler); }
    const TMouseEvent &OnMouseDown() const { return FOnMouseDown; }
    void SetOnMouseDown(TMouseEvent handler) { FOnMouseDown = std::move(handler); }
    const TMouseEvent &OnMouseUp() const { return FOnMouseUp; }
    void SetOnMouseUp(TMouseEvent handler) { FOnMouseUp = std::move(handler); }
    const TMouseMoveEvent &OnMouseMove() const { return FOnMouseMove; }
    void SetOnMouseMove(TMouseMoveEvent handler) { FOnMouseMove = std::move(handler); }
    const TMouseWheelEvent &OnMouseWheel() const { return FOnMouseWheel; }
    void SetOnMouseWheel(TMouseWheelEvent handler) { FOnMouseWheel = std::move(handler); }

    // ---- Context menu: WM_CONTEXTMENU asks OnContextPopup, then shows PopupMenu when it has
    // AutoPopup; a control that shows none passes the message on to its parent.
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *value);
    const TContextPopupEvent &OnContextPopup() const { return FOnContextPopup; }
    void SetOnContextPopup(TContextPopupEvent handler) { FOnContextPopup = std::move(handler); }

    // ---- Reading order: with ParentBiDiMode the control follows its parent's BiDiMode;
    // setting BiDiMode turns ParentBiDiMode off.
    TBiDiMode BiDiMode() const { return FBiDiMode; }
    void SetBiDiMode(TBiDiMode value);
    bool ParentBiDiMode() const { return FParentBiDiMode; }
    void SetParentBiDiMode(bool value);

    // ---- Dragging (ControlsDrag.cpp). One drag runs at a time, on the main thread.
    TCursor DragCursor() const { return FDragCursor; }
    void SetDragCursor(TCursor value) { FDragCursor = value; }
    TDragKind DragKind() const { return FDragKind; }
    void SetDragKind(TDragKind value) { FDragKind = value; }
    TDragMode DragMode() const { return FDragMode; }
    void SetDragMode(TDragMode value) { FDragMode = value; }
    // Starts dragging this control: at once, or once the pointer has moved threshold pixels
    // from where it is now (threshold < 0: the mouse object's). Nothing while a drag runs.
    void BeginDrag(bool immediate, int32_t threshold = -1);
    // Ends this control's drag: dropped on the accepting control under the pointer, or cancelled.
    void EndDrag(bool drop);
    bool Dragging() const;
    const TStartDragEvent &OnStartDrag() const { return FOnStartDrag; }
    void SetOnStartDrag(TStartDragEvent handler) { FOnStartDrag = std::move(handler); }
    const TDragOverEvent &OnDragOver() const { return FOnDragOver; }
    void SetOnDragOver(TDragOverEvent handler) { FOnDragOver = std::move(handler); }
    const TDragDropEvent &OnDragDrop() const { return FOnDragDrop; }
    void SetOnDragDrop(TDragDropEvent handler) { FOnDragDrop = std::move(handler); }
    const TEndDragEvent &OnEndDrag() const { return FOnEndDrag; }
    void SetOnEndDrag(TEndDragEvent handler) { FOnEndDrag = std::move(handler); }
    const TStartDragEvent &OnStartDock() const { return FOnStartDock; }
    void SetOnStartDock(TStartDragEvent handler) { FOnStartDock = std::move(handler); }
    const TEndDragEvent &OnEndDock() const { return FOnEndDock; }
    void SetOnEndDock(TEndDragEvent handler) { FOnEndDock = std::move(handler); }
    // The drag protocol's steps on this control (the events by default).
    virtual void DoStartDrag(TObject *&dragObject);
    virtual bool DragOver(TObject *source, int x, int y, TDragState state);
    virtual void DragDrop(TObject *source, int x, int y);
    virtual void DoEndDrag(TObject *target, int x, int y);

    // ---- Lifetime guard: expires when the object is freed, so code that called out to
    // handlers can tell whether it may touch the object again.
    std::weak_ptr<void> AliveToken() const { return FAlive; }

protected:
    ~TControl() override;

    // The message handler of this class; calls DefaultHandler for what it does not take.
    virtual void WndProc(TMessage &message);
    // What happens to a message nobody took: nothing here; the window's own procedure for
    // windowed controls.
    virtual void DefaultHandler(TMessage &message);

    virtual std::wstring GetText() const { return FText; }
    virtual void SetTextBuf(const std::wstring &value) { FText = value; }
    virtual void Resize();
    virtual bool CanAutoSize(int32_t &newWidth, int32_t &newHeight);
    virtual void ConstrainedResize(int32_t &width, int32_t &height) { Constraints()->Apply(width, height); }
    void Notification(TComponent *component, TOperation operation) override;
    // OnContextPopup; handled stops the menu from showing.
    virtual void DoContextPopup(POINT mousePos, bool &handled);
    // WM_CONTEXTMENU of this control: its own menu; Result 1 when one showed or the handler took it.
    void ContextMenu(TMessage &message);
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual bool DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos);
    virtual void VisibleChanging() {}
    // The control that takes the action's properties is told of a new link.
    virtual std::unique_ptr<TControlActionLink> CreateActionLink();
    // Records where an anchored control stands relative to its parent's size.
    void UpdateAnchorRules();
    // Takes new bounds (the explicit ones too, unless the align engine sets them) and the
    // anchor rules that follow; true when the size changed.
    bool StoreBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    // After a move: a windowed control realigns its children when its size changed, the
    // parent realigns, and OnResize runs for a new size.
    void BoundsMoved(bool sizeChanged);
    void SetParentComponent(TWinControl *parent) { FParent = parent; }
    // The font the parent gives (CM_PARENTFONTCHANGED), or nil.
    virtual void ParentFontChanged(const TFont *font);

    TOwned<TFont> FFont;
    TColor FColor = clWindow;
    bool FParentFont = true;
    bool FParentColor = true;

private:
    TNotifyEvent FOnClick;
    TNotifyEvent FOnDblClick;
    TNotifyEvent FOnResize;
    TMouseEvent FOnMouseDown;
    TMouseEvent FOnMouseUp;
    TMouseMoveEvent FOnMouseMove;
    TMouseWheelEvent FOnMouseWheel;
    TContextPopupEvent FOnContextPopup;
    TStartDragEvent FOnStartDrag;
    TDragOverEvent FOnDragOver;
    TDragDropEvent FOnDragDrop;
    TEndDragEvent FOnEndDrag;
    TStartDragEvent FOnStartDock;
    TEndDragEvent FOnEndDock;
    friend class TWinControl;
    friend struct TWindowDispatch;
    void FontChanged(TObject *sender);
    void DoActionChange(TObject *sender);
    void HandleMouseDown(TMessage &message, TMouseButton button, bool isDouble);
    void HandleMouseUp(TMessage &message, TMouseButton button);
    void MarginsChanged(TObject *sender);
    void ApplyAnchors(const SIZE &parentSize); // the align engine's step for an unaligned, anchored control
    void ConstraintsChanged(TObject *sender);

    TWinControl *FParent = nullptr;
    int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    int32_t FExplicitLeft = 0, FExplicitTop = 0, FExplicitWidth = 0, FExplicitHeight = 0;
    POINT FAnchorRules{};       // see UpdateAnchorRules
    SIZE FOriginalParentSize{}; // the parent's client size the rules were taken at
    bool FAnchorMove = false;   // set while the align engine applies the anchors
    TAlign FAlign = TAlign::alNone;
    TAnchors FAnchors = kDefaultAnchors;
    bool FAlignWithMargins = false;
    TOwned<TMargins> FMargins;
    TOwned<TSizeConstraints> FConstraints;
    bool FAutoSize = false;
    bool FVisible = true;
    bool FEnabled = true;
    bool FIsScaling = false;
    bool FScalingNow = false;
    uint64_t FCreationOrder; // the align engine's tie-break: earlier controls nearer the edge
    TControlStyle FControlStyle{TControlStyleItem::csCaptureMouse, TControlStyleItem::csClickEvents,
                                TControlStyleItem::csSetCaption, TControlStyleItem::csDoubleClicks};
    TControlState FControlState;
    TCursor FCursor = crDefault;
    std::wstring FHint;
    bool FShowHint = false;
    bool FParentShowHint = true;
    std::wstring FText;
    int32_t FCurrentPPI;
    std::unique_ptr<TControlActionLink> FActionLink;
    TPopupMenu *FPopupMenu = nullptr;
    TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
    bool FParentBiDiMode = true;
    TCursor FDragCursor = crDrag;
    TDragKind FDragKind = TDragKind::dkDrag;
    TDragMode FDragMode = TDragMode::dmManual;
    TWndMethod FWindowProc;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// The parameters CreateWnd hands to CreateWindowEx; CreateParams fills them.
struct TCreateParams {
    std::wstring Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    WNDCLASSEXW WindowClass{}; // style, cursor, background for a class of our own
    std::wstring WinClassName; // our own class (registered on first use)
    std::wstring SubClassName; // a system class (EDIT, RICHEDIT50W) to create and hook instead
};

enum class TSelectDirection : uint8_t { Forward, Backward };

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent *owner);
    // Destroys the window and leaves the parent; the children lose this parent (they are
    // freed by their owner).
    void BeforeDestruction() override;

    // ---- The window
    HWND Handle(); // made on first use (raises EInvalidOperation without a parent window)
    bool HandleAllocated() const { return FHandle != nullptr; }
    // The window when it exists, else nil; never makes it.
    HWND AllocatedHandle() const { return FHandle; }
    void HandleNeeded();
    // Destroys the window and makes it again at the next use, or at once when it is showing.
    void RecreateWnd();
    // A window of another program or library to stand in (for a control without a parent).
    HWND ParentWindow() const { return FParentWindow; }
    void SetParentWindow(HWND value);
    // The control bound to a window, or nullptr.
    static TWinControl *FromHandle(HWND wnd);
    // The control bound to the window or to its nearest parent window, or nullptr.
    static TWinControl *FindControl(HWND wnd);

    bool Showing() const override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    RECT GetClientRect() override;
    POINT ClientOrigin() override;
    void Invalidate() override;
    void Update() override;

    // ---- Children, in z-order (bottom first): graphic controls under windowed ones
    int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
    TControl *Controls(int32_t index) const { return FControls.at(static_cast<size_t>(index)); }
    // The windowed children in Tab order.
    int32_t TabOrderCount() const { return static_cast<int32_t>(FTabList.size()); }
    // The visible, enabled child at a client point that answers CM_HITTEST; allowDisabled
    // takes disabled ones too, allowWinControls windowed ones too; the topmost wins.
    TControl *ControlAtPos(POINT p, bool allowDisabled, bool allowWinControls = false);
    bool ContainsControl(const TControl *control) const; // control is a child, a grandchild, ...

    // ---- The align engine: children aligned in the order top, bottom, left, right, client,
    // custom, each group from the edge inward (by position, then creation order); then the
    // anchors of the unaligned ones.
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();
    void Realign() { AlignControl(nullptr); }
    bool AlignDisabled() const { return FAlignLevel != 0; }
    // The rectangle the children are aligned in: the client rectangle here.
    virtual void AdjustClientRect(RECT &rect);

    // ---- Focus
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value) { FTabStop = value; }
    int32_t TabOrder() const;
    void SetTabOrder(int32_t value);
    // Takes the control out of its parent's Tab order (a part of another control that passes
    // the focus on to it): Tab never lands on it, and Tab from it goes on from its parent.
    void ExcludeFromTabOrder();
    virtual bool CanFocus();
    // The window has the focus; controls made of several windows widen it.
    virtual bool Focused() const;
    virtual void SetFocus();
    // The next (or previous) control after current in Tab order, among all windowed controls
    // under this one (the search goes round), that can take the focus, has TabStop when
    // checkTabStop and is a direct child when checkParent. nullptr: none.
    TWinControl *FindNextControl(TWinControl *current, bool goForward, bool checkTabStop, bool checkParent);
    // Moves the focus to FindNextControl(current, ...); nothing when there is none.
    void SelectNext(TWinControl *current, bool goForward, bool checkTabStop);
    // Sends a message to every child (last first) until one gives a non-zero result.
    void Broadcast(TMessage &message);

    // ---- Painting: WM_PAINT and WM_PRINTCLIENT paint the window (PaintWindow) and then the
    // graphic children over it.
    void PaintControls(HDC dc, TControl *first);

    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool value) { FDoubleBuffered = value; }
    // A control dragged with DragKind dkDock may be dropped onto this one and becomes its child.
    bool DockSite() const { return FDockSite; }
    void SetDockSite(bool value) { FDockSite = value; }
    bool ParentBackground() const { return FControlStyle.Contains(TControlStyleItem::csParentBackground); }

    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;

    const TNotifyEvent &OnEnter() const { return FOnEnter; }
    void SetOnEnter(TNotifyEvent handler) { FOnEnter = std::move(handler); }
    const TNotifyEvent &OnExit() const { return FOnExit; }
    void SetOnExit(TNotifyEvent handler) { FOnExit = std::move(handler); }
    const TKeyEvent &OnKeyDown() const { return FOnKeyDown; }
    void SetOnKeyDown(TKeyEvent handler) { FOnKeyDown = std::move(handler); }
    const TKeyEvent &OnKeyUp() const { return FOnKeyUp; }
    void SetOnKeyUp(TKeyEvent handler) { FOnKeyUp = std::move(handler); }
    const TKeyPressEvent &OnKeyPress() const { return FOnKeyPress; }
    void SetOnKeyPress(TKeyPressEvent handler) { FOnKeyPress = std::move(handler); }

protected:
    ~TWinControl() override;

    void WndProc(TMessage &message) override;
    void DefaultHandler(TMessage &message) override;
    std::wstring GetText() const override;
    void SetTextBuf(const std::wstring &value) override;

    virtual void CreateParams(TCreateParams &params);
    // Fills params for a system class: the window is that class's, hooked into our dispatch.
    void CreateSubClass(TCreateParams &params, const wchar_t *className);
    virtual void CreateWnd();
    virtual void CreateWindowHandle(const TCreateParams &params);
    virtual void CreateHandle();
    virtual void DestroyWnd();
    virtual void DestroyHandle();
    // After the window exists: the children's windows and the window's font.
    virtual void CreateChildHandles();
    virtual void PaintWindow(HDC dc);
    virtual void PaintHandler(HDC dc);
    // Shows or hides the window as Visible says (making it when it is to show).
    virtual void UpdateShowing();
    // Fills the client area with Color (WM_ERASEBKGND of a window of our own class).
    virtual void EraseBackground(HDC dc);

    // The align engine's hooks.
    virtual void AlignControls(TControl *control, RECT &rect);
    void AlignControl(TControl *control);
    virtual void CustomAlignPosition(TControl *control, int32_t &newLeft, int32_t &newTop, int32_t &newWidth,
                                     int32_t &newHeight, RECT &alignRect);
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    // Scales every child (ChangeScale) by m / d.
    void ScaleControls(int32_t m, int32_t d, bool isDpiChange);

    // Keyboard: the key handlers of the control itself (after the form's KeyPreview).
    virtual void KeyDown(uint16_t &key, TShiftState shift);
    virtual void KeyUp(uint16_t &key, TShiftState shift);
    virtual void KeyPress(wchar_t &key);
    virtual void DoEnter();
    virtual void DoExit();
    virtual void NotifyControls(UINT msg);

    void ParentFontChanged(const TFont *font) override;

private:
    TNotifyEvent FOnEnter;
    TNotifyEvent FOnExit;
    TKeyEvent FOnKeyDown;
    TKeyEvent FOnKeyUp;
    TKeyPressEvent FOnKeyPress;
    friend class TControl;
    friend class TCustomForm;
    friend struct TWindowDispatch;
    friend bool obPreTranslateMessage(MSG &msg) noexcept;

    void InsertControl(TControl *control);
    void RemoveControl(TControl *control);
    bool IsControlMouseMsg(TMessage &message);
    void HandlePaint(TMessage &message);
    void UpdateBoundsFromWindow();
    template <typename TKey, typename THandler> bool DoKey(TMessage &message, THandler handler);
    bool DoKeyDown(TMessage &message);
    bool DoKeyUp(TMessage &message);
    bool DoKeyPress(TMessage &message);
    bool PreKeyDown(MSG &msg);
    bool PreChar(MSG &msg);
    void Unbind(); // forgets every window bound to this object
    void CollectTabList(std::vector<TWinControl *> &list);

    HWND FHandle = nullptr;
    HWND FParentWindow = nullptr;
    WNDPROC FDefWndProc = nullptr; // the system class's own procedure, for subclassed windows
    bool FSubclassed = false;
    std::vector<TControl *> FControls;   // graphic and windowed children, z-order bottom first
    std::vector<TWinControl *> FTabList; // windowed children in Tab order
    int32_t FAlignLevel = 0;
    bool FTabStop = false;
    bool FDoubleBuffered = false;
    bool FDockSite = false;
    bool FShowing = false;
    std::wstring FPendingText; // kept while there is no window
};

// A canvas that draws on a control: on the DC a paint handler gives it, or on the control's
// own (a windowed control's window DC, a graphic control's part of its parent's).
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(TControl *control) : FControl(control) {}
    ~TControlCanvas() override;
    // Releases the DC the canvas got by itself (not one a paint handler set).
    void FreeHandle();

protected:
    void CreateHandle() override;

private:
    TControl *FControl;
    TWindowDC FOwnDC; // the DC got by the canvas itself
};

class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent *owner);
    TCanvas *Canvas() const { return FCanvas.get(); }

protected:
    ~TGraphicControl() override;
    void WndProc(TMessage &message) override;
    virtual void Paint() {}

private:
    TOwned<TControlCanvas> FCanvas;
};

class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent *owner);
    TCanvas *Canvas() const { return FCanvas.get(); }

protected:
    ~TCustomControl() override;
    void PaintWindow(HDC dc) override;
    virtual void Paint() {}

private:
    TOwned<TControlCanvas> FCanvas;
};

// The control under the mouse capture (a graphic child with the button held), or nullptr.
TControl *GetCaptureControl();
void SetCaptureControl(TControl *control);

// The key handling before a message is translated: dialog keys (Tab, arrows, Enter, Esc)
// and dialog characters of a control window go to the control and its form first. True
// when the message was handled and must not be dispatched. Installed into the shared loop;
// a failure goes to the application's handler (the key then counts as handled).
bool obPreTranslateMessage(MSG &msg) noexcept;

// The control being dragged (BeginDrag), or nullptr.
TControl *DragControl();
// Escape during a drag cancels it: true when the key was taken so.
bool obCancelDragByKey(WPARAM key);

// Hooks a window that is no control's (a foreign or system window) into the same dispatch:
// each message goes to handler first; a false return passes it on to the window's own
// procedure. The hook goes with the object, or when the window is destroyed.
class TWindowHook {
public:
    using THandler = std::function<bool(TMessage &message)>;
    TWindowHook(HWND wnd, THandler handler);
    ~TWindowHook();
    TWindowHook(const TWindowHook &) = delete;
    TWindowHook &operator=(const TWindowHook &) = delete;
    HWND Window() const { return FWindow; }

private:
    static LRESULT CALLBACK HookProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) noexcept;
    HWND FWindow;
    THandler FHandler;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
