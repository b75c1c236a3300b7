// ORB.UI.Controls.Base.h — the two roots of every skinned control and what they carry.
//
//   TORBGraphicControl      a control without a window (labels, progress bar).
//   TCustomScalableControl  a windowed control that tells itself when a DPI rescale begins
//                           and ends (CM_SCALECHANGING, CM_SCALECHANGED);
//   TORBCustomControl       the windowed root built on it (buttons, scroll bars, edits, pages).
//
// Both roots give their descendants: a default size scaled to the DPI, Margins pushed into
// the platform's margins, a resource collection through which their styles find skin
// resources, a style refresh and a colour-schema pass over their published objects,
// transparency, mouse enter and leave tracking, a per-point hint hook and the end of their
// running animations when they go. The windowed root adds Padding, content offsets, the
// Recalculate cycle, focus on click, double-buffered painting that keeps the parent's
// picture under transparent controls, and localization by language-file section.
//
// Beside them: spacing that scales with the DPI (TORBPadding, TORBMargins), the options
// that keep a second control beside an owner (TORBSubControlOptions), the two general
// styles (TORBStyleBackground, TORBStyleContent), the process-wide mouse tracker, the wheel
// settings, class-level services of both roots (TORBControls) and free functions used across
// the controls. Main thread only.
#pragma once

#include "ORB.Classes.h"
#include "ORB.Geometry.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Timers.h"
#include "ORB.UI.Resources.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.DPIAware.h"

#include "CheckBoxState.h"
#include "ControlMessages.h"
#include "Controls.h"
#include "Events.h"
#include "WindowMethodHook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

class TCanvas;
class TMargins;

// The skin's colours every control's frame and background take.
inline constexpr wchar_t kColorBorder1[] = L"Common.Colors.Border1";
inline constexpr wchar_t kColorBorder2[] = L"Common.Colors.Border2";
inline constexpr wchar_t kColorContent1[] = L"Common.Colors.Background1";
inline constexpr wchar_t kColorContent2[] = L"Common.Colors.Background2";

// Shift, Ctrl or Alt is held down now.
inline bool obModifierKeyHeld() {
    return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
}

// Sent to every windowed skinned control around a DPI rescale (wParam and lParam 0).
constexpr UINT CM_SCALECHANGING = 0xBF00;
constexpr UINT CM_SCALECHANGED = 0xBF01;

// ---- Interfaces ------------------------------------------------------------------------

// What the mouse tracker asks of a control it follows.
class IORBMouseTracking {
public:
    virtual bool IsMouseAtControl() = 0;
    virtual void MouseEnter() = 0;
    virtual void MouseLeave() = 0;

protected:
    ~IORBMouseTracking() = default;
};

// What other units need of any skinned control, windowed or not.
class IORBControl {
public:
    virtual int32_t GetCurrentDpi() = 0;
    virtual bool GetEnabled() = 0;
    // r in the control's client coordinates.
    virtual void InvalidateRect(const RECT &r) = 0;
    virtual POINT ClientToScreenPoint(POINT p) = 0;
    virtual POINT ScreenToClientPoint(POINT p) = 0;

protected:
    ~IORBControl() = default;
};

// A control whose cursor depends on the point (an edit's text area against its buttons).
class IORBCursorProvider {
public:
    virtual TCursor GetCursor(POINT clientPoint) = 0;

protected:
    ~IORBCursorProvider() = default;
};

// A control that reads its texts from a section of the language file.
class IORBLocalizableComponent {
public:
    virtual void Localize(const std::wstring &section) = 0;

protected:
    ~IORBLocalizableComponent() = default;
};

// A control that takes the focus when it is clicked.
class IORBFocusableControl {
public:
    // Sets the focus to the control when it does not have it.
    virtual void SetFocusOnClick() = 0;

protected:
    ~IORBFocusableControl() = default;
};

// ---- Padding and margins ---------------------------------------------------------------

// Four-sided spacing that scales with the DPI. Every side starts at Default, which also
// decides what is stored. OnChanged runs after every change.
class TORBPadding : public TPersistent {
public:
    explicit TORBPadding(int32_t defaultValue = 0);

    // The common value when all four sides are equal, else 0. Setting it sets all four
    // with one change (nothing when all four already have the value).
    int32_t All() const;
    void SetAll(int32_t value);
    int32_t Bottom() const { return FBottom; }
    int32_t Left() const { return FLeft; }
    int32_t Right() const { return FRight; }
    int32_t Top() const { return FTop; }
    void SetBottom(int32_t value) { SetSide(FBottom, value); }
    void SetLeft(int32_t value) { SetSide(FLeft, value); }
    void SetRight(int32_t value) { SetSide(FRight, value); }
    void SetTop(int32_t value) { SetSide(FTop, value); }
    // By index: Bottom 0, Left 1, Right 2, Top 3.
    int32_t Sides(int32_t index) const;
    void SetSides(int32_t index, int32_t value);
    int32_t Default() const { return FDefault; }
    bool Scalable() const { return FScalable; }
    void SetScalable(bool value);

    // What a form file keeps: All only when the four sides are equal and differ from
    // Default; a single side only when it differs from Default and the four are not equal.
    bool IsAllStored() const;
    bool IsSideStored(int32_t index) const;
    bool IsScalableStored() const { return !FScalable; }

    // From another padding: the four sides with one change. From the platform's TMargins:
    // Left, Top, Right and Bottom one by one, each changing on its own.
    void Assign(const TPersistent *source) override;
    // Left, Top, Right and Bottom from r, side by side.
    void AssignRect(const RECT &r);
    RECT GetAsRect() const { return RECT{FLeft, FTop, FRight, FBottom}; }
    // The sides at targetDPI: Trunc(side * (targetDPI / 96)) in single precision when
    // Scalable and targetDPI is not 96; else the plain sides.
    RECT GetScaledRect(int32_t targetDPI) const;

    const TNotifyEvent &OnChanged() const { return FOnChanged; }
    void SetOnChanged(TNotifyEvent handler) { FOnChanged = std::move(handler); }

protected:
    virtual void Changed();

private:
    void SetSide(int32_t &side, int32_t value);
    int32_t &SideRef(int32_t index);

    int32_t FBottom, FLeft, FRight, FTop;
    int32_t FDefault;
    bool FScalable = true;
    TNotifyEvent FOnChanged;
};

// The controls' margins (created with Default 3).
class TORBMargins : public TORBPadding {
public:
    using TORBPadding::TORBPadding;
};

// ---- Option objects --------------------------------------------------------------------

// The base of the controls' option objects: descendants copy themselves in DoAssign and
// report changes through Changed under the inherited update lock; each implements DoChanged.
class TORBCustomOptionsPersistent : public TORBLockablePersistent {
protected:
    ~TORBCustomOptionsPersistent() override = default;
};

// Keeps a second control (a label, a check box) beside an owner control: on the owner's
// Position side, the gap scaled to the owner's DPI, stretched along that side as Align says.
// The sub-control stands on the owner's parent; its window procedure is hooked so that its
// own moves lay the owner out again.
class TORBSubControlOptions : public TPersistent, public IORBObjectRemoveNotify {
public:
    explicit TORBSubControlOptions(TControl *owner);
    void BeforeDestruction() override;

    TORBBoolean Align() const { return FAlign; }
    void SetAlign(TORBBoolean value);
    TControl *Control() const { return FControl; }
    // Nothing when unchanged. EInvalidArgument "The control cannot be set as sub-control"
    // for the owner, one of its parents, or a control that cannot stand beside the owner.
    void SetControl(TControl *value);
    TControl *Owner() const { return FOwner; }
    TORBBorder Position() const { return FPosition; }
    void SetPosition(TORBBorder value);

    void Assign(const TPersistent *source) override;

    // r: the owner's new bounds in its parent; shrinks by the sub-control and the gap on the
    // Position side, and the sub-control is placed in what was taken.
    void AlignControl(RECT &r);
    // The owner's automatic size with the sub-control and the gap added, or taken away.
    void CalculateAutoSize(int32_t &width, int32_t &height);
    void SubtractSize(int32_t &width, int32_t &height);
    // The sub-control's Visible follows the owner's.
    void UpdateVisibility();
    // Sets the focus to the sub-control when it is a windowed control that can take it;
    // false when it cannot.
    bool SetFocus();
    // The gap between the owner and the sub-control at the owner's DPI.
    int32_t Gap() const;

    // IORBObjectRemoveNotify: the sub-control going away is detached.
    void Removing(TObject *obj) override;

protected:
    ~TORBSubControlOptions() override;
    // Unless the owner is being destroyed: its AdjustSize, Resize and Invalidate.
    virtual void Changed();
    // Sees each message of the attached sub-control after the control has handled it.
    virtual void ControlMessageHandled(TMessage &) {}
    // A sub-control on another parent than the owner's is detached; otherwise it is made
    // free of the align engine. False when no sub-control is attached afterwards.
    bool Validate();

private:
    void Attach(TControl *control);
    void Detach();
    void HookProc(TMessage &message, const TWndMethod &next);

    TORBBoolean FAlign = TORBBoolean::Default;
    TControl *FControl = nullptr;
    TControl *FOwner;
    TORBBorder FPosition = TORBBorder::mRight;
    std::unique_ptr<TWindowMethodHook> FHook; // on the sub-control while attached
};

// ---- Styles ------------------------------------------------------------------------------

// A background gradient with a double frame.
class TORBStyleBackground : public TORBStyle {
public:
    using TORBStyle::TORBStyle;

    TORBResourceColor *ColorBorder1() { return GetColor(0); }
    TORBResourceColor *ColorBorder2() { return GetColor(1); }
    TORBResourceColor *ColorContent1() { return GetColor(2); }
    TORBResourceColor *ColorContent2() { return GetColor(3); }
    void SetColorBorder1(const TORBResourceColor *value) { SetColor(0, value); }
    void SetColorBorder2(const TORBResourceColor *value) { SetColor(1, value); }
    void SetColorContent1(const TORBResourceColor *value) { SetColor(2, value); }
    void SetColorContent2(const TORBResourceColor *value) { SetColor(3, value); }

    // Unless transparent, a vertical gradient ColorContent1 to ColorContent2 over r; then
    // the frame, ColorBorder1 outside and ColorBorder2 inside, on the given borders.
    void Draw(TCanvas *canvas, const RECT &r, bool transparent = false, TORBBorders borders = kAllBorders);

protected:
    ~TORBStyleBackground() override = default;
    void InitializeResources() override;
};

// The background with the text colours.
class TORBStyleContent : public TORBStyleBackground {
public:
    using TORBStyleBackground::TORBStyleBackground;

    TORBResourceColor *ColorText() { return GetColor(4); }
    TORBResourceColor *ColorTextDisabled() { return GetColor(5); }
    void SetColorText(const TORBResourceColor *value) { SetColor(4, value); }
    void SetColorTextDisabled(const TORBResourceColor *value) { SetColor(5, value); }
    TColor GetTextColor(bool enabled);

protected:
    ~TORBStyleContent() override = default;
    void InitializeResources() override;
};

// ---- Mouse -------------------------------------------------------------------------------

// Turns mouse movement into MouseEnter and MouseLeave: an item added (from a mouse move over
// it) hears MouseEnter; every 50 ms each item is asked whether the mouse is still there, and
// one that says no is taken out and hears MouseLeave. The timer runs only while items are
// listed. One per process, made by the first Add.
class TORBMouseTracker : public TORBTimerList<IORBMouseTracking *> {
public:
    TORBMouseTracker();

    // The process's tracker; made when create is set and there is none yet.
    static TORBMouseTracker *Instance(bool create);
    // Instance(true)->Add(item), and Instance(false)->Remove(item) when there is one.
    static void Track(IORBMouseTracking *item);
    static void Untrack(IORBMouseTracking *item);
    // Frees the process's tracker (the unit's shut-down).
    static void Shutdown();

protected:
    ~TORBMouseTracker() override = default;
    void DoAdding(IORBMouseTracking *const &item) override;
    void TimerObject(IORBMouseTracking *const &item) override;
};

enum class TORBMouseWheelDirection : uint8_t { mwdDown = 0, mwdUp = 1 };

class TORBMouseWheel {
public:
    TORBMouseWheel() = delete;

    // Lines per wheel notch: the Ctrl setting with Ctrl held, else the Alt setting with Alt,
    // else the plain one; a setting below 1 means the system's wheel scroll lines.
    static int32_t GetScrollLines(TShiftState shift);
    // A negative delta scrolls up.
    static TORBMouseWheelDirection DeltaToDirection(int32_t delta);
    // WM_MOUSEHWHEEL of control as the WM_MOUSEWHEEL that Shift makes of it (delta negated),
    // sent to control; its result is copied back into message.
    static void HWheelToWheel(TControl *control, TMessage &message);

    // Process-wide, set at the unit's start-up to 1, 2 and 4.
    static int32_t ScrollLines;
    static int32_t ScrollLinesAlt;
    static int32_t ScrollLinesCtrl;
};

// ---- Class-level services of both roots ----------------------------------------------------

class TORBControls {
public:
    TORBControls() = delete;

    // WM_SETCURSOR for the client area of the control's own window: the screen's cursor,
    // else that of the control with the capture or the child under the cursor, else the
    // control's own. True when it set the cursor (the message's result is then 1).
    static bool WndProc(TControl *control, TMessage &message);
    // Sets the bounds as the align engine would (csAligning), so that the parent does not
    // realign in between.
    static void SetBoundsRect(TControl *control, const RECT &r);
    // The platform margins of control := margins scaled to targetDPI.
    static void UpdateMargins(TControl *control, int32_t targetDPI, const TORBPadding *margins);
    // The cursor position in control's client coordinates.
    static POINT GetMousePosClient(TControl *control);
    // The scaling bracket: alignment off, every child marked as being scaled, AutoSize off
    // (its value kept in savedAutoSize); EndScaling undoes it and lets each child re-apply
    // its bounds.
    static void BeginScaling(TWinControl *control, bool &savedAutoSize);
    static void EndScaling(TWinControl *control, bool savedAutoSize);
};

using TORBGetHintEvent = std::function<void(TObject *sender, int x, int y, std::wstring &hint)>;

// ---- The graphic root ----------------------------------------------------------------------

class TORBGraphicControl : public TGraphicControl,
                           public IORBResourceCollection,
                           public IORBResourceChangeListener,
                           public IORBObjectLinksSupport,
                           public IORBMouseTracking,
                           public IORBCurrentDpi,
                           public IORBControl,
                           public IORBColorSchema {
public:
    explicit TORBGraphicControl(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBMargins *Margins() const { return FMargins.get(); }
    void SetMargins(const TORBMargins *value) { FMargins->Assign(value); }
    bool MouseInControl() const { return FMouseInControl; }
    TORBCustomResourceCollection *ResourceCollection() const { return FResourceCollection; }
    void SetResourceCollection(TORBCustomResourceCollection *value);
    SIZE DefaultSize() const { return FDefaultSize; }

    const TNotifyEvent &OnBoundsChanged() const { return FOnBoundsChanged; }
    void SetOnBoundsChanged(TNotifyEvent handler) { FOnBoundsChanged = std::move(handler); }
    const TORBGetHintEvent &OnGetHint() const { return FOnGetHint; }
    void SetOnGetHint(TORBGetHintEvent handler) { FOnGetHint = std::move(handler); }
    const TNotifyEvent &OnMouseEnter() const { return FOnMouseEnter; }
    void SetOnMouseEnter(TNotifyEvent handler) { FOnMouseEnter = std::move(handler); }
    const TNotifyEvent &OnMouseLeave() const { return FOnMouseLeave; }
    void SetOnMouseLeave(TNotifyEvent handler) { FOnMouseLeave = std::move(handler); }

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    // A parent of another DPI rescales the control to that DPI.
    void SetParent(TWinControl *parent) override;
    void Invalidate() override;
    void AdjustSize() override;
    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;
    void Loaded() override;

    // The parent's window area under r (client coordinates), invalidated with erasing.
    virtual void InvalidateRect(const RECT &r) override;
    // Unless destroying or still being built: AdjustSize, UpdateTransparency, Invalidate.
    virtual void FullRefresh();
    // Every style among the published objects refreshes its resources.
    virtual void RefreshStyles();
    // The schema reaches every published object (not components) that takes one, and the
    // published objects of those that do not.
    void ApplyColorSchema(const TORBColorSchema &schema) override;

    // IORBMouseTracking
    bool IsMouseAtControl() override;
    void MouseEnter() override;
    void MouseLeave() override;
    // IORBResourceCollection
    TORBCustomResourceCollection *GetCollection() override { return FResourceCollection; }
    // IORBResourceChangeListener
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // IORBCurrentDpi, IORBControl
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    POINT ClientToScreenPoint(POINT p) override { return ClientToScreen(p); }
    POINT ScreenToClientPoint(POINT p) override { return ScreenToClient(p); }

protected:
    ~TORBGraphicControl() override;

    virtual void DoGetHint(POINT p, std::wstring &hint);
    // Descendants pass the DPI to their styles.
    virtual void SetTargetDPI(int32_t) {}
    virtual void UpdateTransparency() {}
    void SetDefaultSize(SIZE value) { FDefaultSize = value; }
    void UpdateMargins();

    void Notification(TComponent *component, TOperation operation) override;
    void WndProc(TMessage &message) override;
    void MouseMove(TShiftState shift, int x, int y) override;

private:
    TOwned<TORBMargins> FMargins;
    bool FMouseInControl = false;
    TORBCustomResourceCollection *FResourceCollection = nullptr;
    TNotifyEvent FOnBoundsChanged;
    TORBGetHintEvent FOnGetHint;
    TNotifyEvent FOnMouseEnter;
    TNotifyEvent FOnMouseLeave;
    SIZE FDefaultSize{200, 30};
    bool FBuilt = false; // see TORBCustomControl::FBuilt
};

// ---- The windowed roots ----------------------------------------------------------------------

class TCustomScalableControl : public TCustomControl, public IORBCurrentDpi {
public:
    using TCustomControl::TCustomControl;

    // CM_SCALECHANGING to itself, the platform's rescale, then CM_SCALECHANGED.
    void ScaleForPPI(int32_t newPPI) override;
    int32_t GetCurrentDpi() override { return CurrentPPI(); }

protected:
    ~TCustomScalableControl() override = default;
};

class TORBCustomControl : public TCustomScalableControl,
                          public IORBResourceCollection,
                          public IORBResourceChangeListener,
                          public IORBObjectLinksSupport,
                          public IORBMouseTracking,
                          public IORBLocalizableComponent,
                          public IORBFocusableControl,
                          public IORBControl,
                          public IORBColorSchema {
public:
    explicit TORBCustomControl(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    bool FocusOnClick() const { return FFocusOnClick; }
    void SetFocusOnClick(bool value) { FFocusOnClick = value; }
    const std::wstring &LanguageSection() const { return FLanguageSection; }
    TORBMargins *Margins() const { return FMargins.get(); }
    void SetMargins(const TORBMargins *value) { FMargins->Assign(value); }
    bool MouseInControl() const { return FMouseInControl; }
    // Made through CreatePadding when first needed: a descendant may lay the control out
    // while it builds its own parts, before the root's AfterConstruction has run.
    TORBPadding *Padding();
    void SetPadding(const TORBPadding *value) { Padding()->Assign(value); }
    TORBCustomResourceCollection *ResourceCollection() const { return FResourceCollection; }
    void SetResourceCollection(TORBCustomResourceCollection *value);
    int32_t ScalingLockCount() const { return FScalingLockCount; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    SIZE DefaultSize() const { return FDefaultSize; }
    const TORBGetHintEvent &OnGetHint() const { return FOnGetHint; }
    void SetOnGetHint(TORBGetHintEvent handler) { FOnGetHint = std::move(handler); }
    // Fired when the mouse tracker finds the pointer gone, before MouseInControl clears.
    const TNotifyEvent &OnMouseLeave() const { return FOnMouseLeave; }
    void SetOnMouseLeave(TNotifyEvent handler) { FOnMouseLeave = std::move(handler); }

    // Unless loading, destroying or still being built: BoundsChanged, AdjustSize,
    // BoundsChanged again when AutoSize is on, Calculate, Invalidate.
    void Recalculate();

    // A parent of another DPI rescales the control to that DPI.
    void SetParent(TWinControl *parent) override;
    RECT GetClientRect() override;
    // The platform's rectangle less the content offsets and the Padding at the current DPI.
    void AdjustClientRect(RECT &rect) override;
    void Invalidate() override;
    void AdjustSize() override;
    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override;
    void Loaded() override;

    // IORBFocusableControl: sets the focus to the control when it does not have it.
    void SetFocusOnClick() override;
    // Unless destroying or still being built: UpdateTransparency, Recalculate, then the
    // children realigned.
    virtual void FullRefresh();
    virtual void RefreshStyles();
    // r of the own window, invalidated with erasing (nothing while destroying).
    void InvalidateRect(const RECT &r) override;
    void ApplyColorSchema(const TORBColorSchema &schema) override;
    // IORBLocalizableComponent: keeps the section; descendants read their texts from it.
    void Localize(const std::wstring &section) override;

    // IORBMouseTracking
    bool IsMouseAtControl() override;
    void MouseEnter() override;
    void MouseLeave() override;
    // IORBResourceCollection
    TORBCustomResourceCollection *GetCollection() override { return FResourceCollection; }
    // IORBResourceChangeListener
    void ResourceChanged(TObject *sender, TORBResource *resource) override;
    // IORBControl
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    POINT ClientToScreenPoint(POINT p) override { return ClientToScreen(p); }
    POINT ScreenToClientPoint(POINT p) override { return ScreenToClient(p); }

protected:
    ~TORBCustomControl() override;

    // Descendants lay out their parts.
    virtual void BoundsChanged() {}
    virtual TOwned<TORBPadding> CreatePadding();
    virtual bool DialogChar(TMessage &) { return false; }
    // Border widths of descendants; empty here.
    virtual RECT GetContentOffsets() { return RECT{0, 0, 0, 0}; }
    // Descendants compute their view.
    virtual void Calculate() {}
    virtual void DoGetHint(POINT p, std::wstring &hint);
    virtual void DoLoaded() {}
    // After the control gained or lost the focus.
    virtual void FocusChanged() {}
    virtual void SetTargetDPI(int32_t) {}
    // csOpaque unless Transparent.
    virtual void UpdateTransparency();
    void SetDefaultSize(SIZE value) { FDefaultSize = value; }
    void UpdateMargins();

    void Notification(TComponent *component, TOperation operation) override;
    void WndProc(TMessage &message) override;
    void PaintWindow(HDC dc) override;
    // Fills the client rectangle with Color.
    void Paint() override;
    void Resize() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    void PaintDoubleBuffered(TMessage &message);
    void ScaleChanging();
    void ScaleChanged();

    bool FFocusOnClick = false;
    std::wstring FLanguageSection;
    TOwned<TORBMargins> FMargins;
    bool FMouseInControl = false;
    TOwned<TORBPadding> FPadding;
    TORBCustomResourceCollection *FResourceCollection = nullptr;
    int32_t FScalingLockCount = 0;
    bool FSavedAutoSize = false;
    TNotifyEvent FOnMouseLeave;
    bool FTransparent = false;
    TORBGetHintEvent FOnGetHint;
    SIZE FDefaultSize{200, 150};
    // Set when the root's AfterConstruction starts. A descendant makes its parts before it
    // calls the root's, and what it sets meanwhile (a style told the control's DPI, a font)
    // must not lay out parts that do not exist yet; the root sizes the control afterwards,
    // the same at every DPI.
    bool FBuilt = false;
};

// ---- Free functions ----------------------------------------------------------------------

// From the live key states: Shift, Ctrl, Alt and the left, middle and right buttons.
TShiftState obGetShiftState();
// Paints into dc, clipped to r (control's client coordinates), what lies under control: its
// parent and, with drawSiblings, the parent's visible windowed children below it.
void obDrawTransparentControlBackground(TControl *control, HDC dc, const RECT &r, bool drawSiblings);
// False while the component or an owner up its chain is loading, writing or being destroyed.
bool obCanUpdate(TComponent *component);
// Tells a form designer that the component was modified. This program has no form designer,
// so nothing is ever told; the call is kept for the units that make it.
void obDesignerModified(TComponent *component);
// The scroll offset that brings an item into view. Mode 1 aligns the item's top with the
// view's; mode 2 centres an item smaller than the view (else as mode 1); mode 0 moves as
// little as possible.
int32_t obCalculateMakeVisibleDelta(int32_t itemTop, int32_t itemBottom, int32_t viewTop, int32_t viewBottom,
                                    int32_t mode);
// max(|dX|, |dY|) reaches the mouse's drag threshold scaled to the DPI.
bool obIsDragThresholdExceeded(int32_t deltaX, int32_t deltaY, int32_t targetDPI);
// The width of r plus 5 scaled to the DPI; the bare width when it is below 1.
int32_t obWidthWithIndent(const RECT &r, int32_t targetDPI);
// parent is control or one of its parents.
bool obIsChild(TControl *parent, TControl *control);
// F4 without Shift, Alt or Ctrl; or Down with Alt alone.
bool obIsDropDownKey(uint16_t key, TShiftState shift);
// Either colour resolves to a colour (not None, not Default) with alpha below 255.
bool obIsTranslucent(TORBResourceColor *color1, TORBResourceColor *color2);
// Includes csOpaque in the control's style when opaque, else excludes it.
void obSetControlOpaque(TControl *control, bool opaque);
// SaveDC of the canvas's handle; the restore also refreshes the canvas's selected objects.
int32_t obSaveCanvas(TCanvas *canvas);
void obRestoreCanvas(TCanvas *canvas, int32_t index);
// Creates a control of class T owned by parent, with Parent, bounds, Align and Anchors set.
template <typename T>
void obCreateControl(T *&control, TWinControl *parent, const RECT &r, TAlign align = TAlign::alNone,
                     TAnchors anchors = kDefaultAnchors) {
    T *created = NewComponent<T>(parent);
    created->SetParent(parent);
    created->SetBoundsRect(r);
    created->SetAlign(align);
    created->SetAnchors(anchors);
    control = created;
}
TCheckBoxState obBooleanToCheckBoxState(bool value);
TCheckBoxState obFlagsToCheckBoxState(bool hasChecked, bool hasUnchecked);

// The description of an in-place editor that a list hands it.
struct TORBInplaceInfo {
    RECT Bounds{};
    int32_t ColumnIndex = 0;
    TWinControl *Parent = nullptr;
    int32_t RowIndex = 0;
    RECT TextBounds{};
    TNotifyEvent OnApply;
    TNotifyEvent OnCancel;
    TKeyEvent OnKeyDown;
    // Everything back to zeros and no handlers.
    void Reset() { *this = TORBInplaceInfo{}; }
};

// Unit start-up (the wheel settings, the published objects of both roots) and shut-down
// (the mouse tracker goes).
void InitializeORBUIControlsBase();
void FinalizeORBUIControlsBase();
