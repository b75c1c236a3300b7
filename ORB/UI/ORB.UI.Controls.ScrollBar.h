// ORB.UI.Controls.ScrollBar.h — the skinned scroll bar.
//
//   TORBStyleScrollBox     the textures of bars, buttons, thumbs and the size grip; it is the
//                          appearance the engine lays out and paints with.
//   TORBScrollBarSubClass  the engine: lays out the two buttons and the thumb inside a
//                          rectangle, hit-tests them, handles pressing, dragging and
//                          auto-repeat, and paints through IORBScrollBarAppearance. It knows its
//                          owner only through IORBScrollBar, so a control and a popup window
//                          that paints its own bar share it.
//   TORBScrollBar          the control around the engine.
//
// Positions run from Min to Max - Page + 1: with Page 0 one past Max. A page that covers the
// whole range (Max - Min + 1) leaves nothing to scroll.
//
// Main thread only; the repeat timer is a window timer of the main thread.
#pragma once

#include "ORB.Timers.h"
#include "ORB.UI.Animation.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Resources.h"

#include "Graphics.h"
#include "ScrollTypes.h"

#include <cstdint>
#include <windows.h>

// What the hit test finds.
enum class TORBScrollBarPart : uint8_t {
    sbpNone = 0,
    sbpLineUp = 1,   // the up or left button
    sbpLineDown = 2, // the down or right button
    sbpThumbnail = 3,
    sbpPageUp = 4,   // the track before the thumb
    sbpPageDown = 5, // the track after the thumb
};

// Part states, which are also the frame offsets of the textures.
constexpr uint8_t kScrollBarPartNormal = 0;
constexpr uint8_t kScrollBarPartHot = 1;
constexpr uint8_t kScrollBarPartPressed = 2;
constexpr uint8_t kScrollBarPartDisabled = 3;

// Sizes and painting of a bar; each call picks the horizontal or vertical look by kind.
class IORBScrollBarAppearance {
public:
    virtual int32_t GetButtonDownSize(TScrollBarKind kind) = 0;
    virtual int32_t GetButtonUpSize(TScrollBarKind kind) = 0;
    virtual int32_t GetScrollBarSize(TScrollBarKind kind) = 0; // the bar's thickness
    // Margins by which the thumb is drawn and hit-tested beyond its layout rectangle.
    virtual RECT GetThumbExtends(TScrollBarKind kind) = 0;
    // The thumb's length without a page, and its least length with one.
    virtual int32_t GetThumbNominalSize(TScrollBarKind kind) = 0;
    virtual bool IsThumbResizable(TScrollBarKind kind) = 0;
    virtual void DrawBackground(TCanvas *canvas, const RECT &r, TScrollBarKind kind) = 0;
    virtual void DrawPart(TCanvas *canvas, const RECT &r, TORBScrollBarPart part, uint8_t state,
                          TScrollBarKind kind) = 0;

protected:
    ~IORBScrollBarAppearance() = default;
};

// The engine's owner.
class IORBScrollBar {
public:
    virtual int32_t GetCurrentDpi() = 0;
    virtual bool GetEnabled() = 0;
    virtual void InvalidateRect(const RECT &r) = 0; // repaint r later
    virtual void Update() = 0;                      // repaint pending areas at once
    virtual POINT ClientToScreen(POINT p) = 0;
    virtual POINT ScreenToClient(POINT p) = 0;
    virtual bool IsFadingEnabled() = 0;
    // Sees a scroll before it is applied and may change the position it leads to.
    virtual void Scroll(TScrollCode scrollCode, int32_t &scrollPos) = 0;

protected:
    ~IORBScrollBar() = default;
};

// ---------------------------------------------------------------------------------------
// TORBStyleScrollBox

class TORBStyleScrollBox : public TORBStyle, public IORBScrollBarAppearance {
public:
    explicit TORBStyleScrollBox(TPersistent *owner = nullptr) : TORBStyle(owner) {}

    // Horizontal track; its frame height is the thickness of a horizontal bar.
    TORBResourceTexture *TextureBackgroundHorz() { return GetTexture(0); }
    void SetTextureBackgroundHorz(const TORBResourceTexture *value) { SetTexture(0, value); }
    // Vertical track; its frame width is the thickness of a vertical bar.
    TORBResourceTexture *TextureBackgroundVert() { return GetTexture(1); }
    void SetTextureBackgroundVert(const TORBResourceTexture *value) { SetTexture(1, value); }
    // Eight frames: the up (left) button's four states, then the down (right) button's.
    TORBResourceTexture *TextureButtonsHorz() { return GetTexture(2); }
    void SetTextureButtonsHorz(const TORBResourceTexture *value) { SetTexture(2, value); }
    TORBResourceTexture *TextureButtonsVert() { return GetTexture(3); }
    void SetTextureButtonsVert(const TORBResourceTexture *value) { SetTexture(3, value); }
    // Four frames, one per state.
    TORBResourceTexture *TextureThumbHorz() { return GetTexture(4); }
    void SetTextureThumbHorz(const TORBResourceTexture *value) { SetTexture(4, value); }
    TORBResourceTexture *TextureThumbVert() { return GetTexture(5); }
    void SetTextureThumbVert(const TORBResourceTexture *value) { SetTexture(5, value); }
    // The corner between two bars.
    TORBResourceTexture *TextureSizeGripArea() { return GetTexture(6); }
    void SetTextureSizeGripArea(const TORBResourceTexture *value) { SetTexture(6, value); }

    void DrawSizeGripArea(TCanvas *canvas, const RECT &r);

    // IORBScrollBarAppearance. Sizes are the textures' frame sizes at the style's DPI; a
    // texture the skin lacks measures 0.
    int32_t GetButtonDownSize(TScrollBarKind kind) override;
    int32_t GetButtonUpSize(TScrollBarKind kind) override;
    int32_t GetScrollBarSize(TScrollBarKind kind) override;
    RECT GetThumbExtends(TScrollBarKind kind) override; // none
    int32_t GetThumbNominalSize(TScrollBarKind kind) override;
    // False only for a thumb drawn centred (stretch mode 2) without margins.
    bool IsThumbResizable(TScrollBarKind kind) override;
    void DrawBackground(TCanvas *canvas, const RECT &r, TScrollBarKind kind) override;
    void DrawPart(TCanvas *canvas, const RECT &r, TORBScrollBarPart part, uint8_t state, TScrollBarKind kind) override;

protected:
    ~TORBStyleScrollBox() override = default;
    void InitializeResources() override;

private:
    TORBResourceTexture *Background(TScrollBarKind kind) {
        return GetTexture(kind == TScrollBarKind::sbVertical ? 1 : 0);
    }
    TORBResourceTexture *Buttons(TScrollBarKind kind) { return GetTexture(kind == TScrollBarKind::sbVertical ? 3 : 2); }
    TORBResourceTexture *Thumb(TScrollBarKind kind) { return GetTexture(kind == TScrollBarKind::sbVertical ? 5 : 4); }
};

// ---------------------------------------------------------------------------------------
// The engine

class TORBScrollBarSubClass;

// One of the three drawn parts; it fades out of the hot state as an animation's owner.
class TORBScrollBarViewInfoItem : public TORBUnknownObject, public IORBAnimateControl {
public:
    TORBScrollBarViewInfoItem(TORBScrollBarSubClass *subClass, TORBScrollBarPart part)
        : FSubClass(subClass), FPart(part) {}
    // Ends the item's running fade.
    void BeforeDestruction() override;

    RECT Bounds{}; // the owner's client coordinates
    TORBScrollBarSubClass *SubClass() const { return FSubClass; }
    TORBScrollBarPart Part() const { return FPart; }
    uint8_t State = kScrollBarPartNormal;

    // IORBAnimateControl: the owner repaints the item's bounds.
    void Animate() override;

protected:
    ~TORBScrollBarViewInfoItem() override = default;

private:
    TORBScrollBarSubClass *FSubClass;
    TORBScrollBarPart FPart;
};

class TORBScrollBarSubClass : public TORBUnknownObject {
public:
    // Min 0, Max 100, Page 0, Position 0, SmallChange 1; the repeat timer idle at 400 ms.
    TORBScrollBarSubClass(IORBScrollBar *owner, TScrollBarKind kind, IORBScrollBarAppearance *style);
    void AfterConstruction() override;

    // Lays the parts out in r (the owner's client coordinates) and updates their states.
    void Calculate(const RECT &r);
    // Recomputes the three rectangles inside Bounds.
    void CalculateParts();
    void Draw(TCanvas *canvas);
    TORBScrollBarPart HitTest(POINT p);
    TORBScrollBarPart HitTest(int32_t x, int32_t y) { return HitTest(POINT{x, y}); }

    // The left button (the middle one counts as Shift and left): on the thumb a drag begins;
    // on a button or the track one step at once, again after 400 ms and then every 60 ms
    // while the pointer stays on that part; with Shift the thumb's centre jumps to the
    // pointer and a drag begins.
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    // Drags the thumb (scTrack for each change of position); more than 120 pixels away from
    // the bar the thumb and the position go back to where the drag began until the pointer
    // returns. Otherwise tracks the hot part and pauses the repeat off the pressed part.
    void MouseMove(int32_t x, int32_t y);
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseLeave();
    // Ends a press: the repeat stops, a thumb drag settles (scPosition), then scEndScroll.
    void CancelDrag();
    // The owner repaints the whole bar; at once with update.
    void Invalidate(bool update);
    // Applies a scroll code: the new position is clamped, shown to the owner, and stored.
    void Scroll(TScrollCode scrollCode);
    // Clamps and stores the range, page and position; true when the position changed. With a
    // thumb of fixed size a page that does not cover the range is folded into it (Max - Page,
    // Page 0).
    bool SetScrollParams(int32_t aMin, int32_t aMax, int32_t aPosition, int32_t aPage, bool aRedraw);

    const RECT &Bounds() const { return FBounds; }
    TORBScrollBarViewInfoItem *ButtonDown() const { return FButtonDown.get(); }
    TORBScrollBarViewInfoItem *ButtonUp() const { return FButtonUp.get(); }
    TORBScrollBarViewInfoItem *Thumb() const { return FThumb.get(); }
    TORBScrollBarPart HotPart() const { return FHotPart; }
    TORBScrollBarPart PressedPart() const { return FPressedPart; }
    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind value) { FKind = value; }
    IORBScrollBar *Owner() const { return FOwner; }
    IORBScrollBarAppearance *Style() const { return FStyle; }
    POINT SavedPoint() const { return FSavedPoint; }
    POINT SavedThumbPos() const { return FSavedThumbPos; }
    int32_t Max() const { return FMax; }
    int32_t Min() const { return FMin; }
    int32_t Page() const { return FPage; }
    int32_t Position() const { return FPosition; }
    uint16_t SmallChange() const { return FSmallChange; }
    void SetSmallChange(uint16_t value) { FSmallChange = value; }
    int32_t ThumbNominalSize() const { return FThumbNominalSize; }
    TORBTimer *Timer() const { return FTimer.get(); }

protected:
    ~TORBScrollBarSubClass() override = default;

private:
    bool IsVertical() const { return FKind == TScrollBarKind::sbVertical; }
    // The first and the last coordinate along the bar.
    int32_t StartOf(const RECT &r) const { return IsVertical() ? r.top : r.left; }
    int32_t EndOf(const RECT &r) const { return IsVertical() ? r.bottom : r.right; }
    // r with its start along the bar at start and its length along the bar length.
    RECT Span(const RECT &r, int32_t start, int32_t length) const;
    RECT ThumbRect() const; // the thumb enlarged by the appearance's extends
    int32_t TrackStart() const { return EndOf(FButtonUp->Bounds); }
    int32_t TrackEnd() const { return StartOf(FButtonDown->Bounds); }
    int32_t ThumbLength() const { return EndOf(FThumb->Bounds) - StartOf(FThumb->Bounds); }
    int32_t MaxPosition() const;
    // The position the thumb stands for, while it is dragged.
    int32_t PositionFromThumb() const;
    void DragThumb(int32_t x, int32_t y);
    void ScrollByPart(TORBScrollBarPart part);
    void SetParts(TORBScrollBarPart hot, TORBScrollBarPart pressed);
    void UpdateStates();
    void UpdateState(TORBScrollBarViewInfoItem *item);
    void DrawItem(TCanvas *canvas, TORBScrollBarViewInfoItem *item, const RECT &r);
    RECT DrawRect(TORBScrollBarViewInfoItem *item) const;
    void RepeatTimer(TObject *sender);

    RECT FBounds{};
    TOwned<TORBScrollBarViewInfoItem> FButtonDown;
    TOwned<TORBScrollBarViewInfoItem> FButtonUp;
    TORBScrollBarPart FHotPart = TORBScrollBarPart::sbpNone;
    TScrollBarKind FKind;
    IORBScrollBar *FOwner;
    POINT FSavedPoint{};
    TORBScrollBarPart FPressedPart = TORBScrollBarPart::sbpNone;
    POINT FSavedThumbPos{};
    int32_t FSavedPosition = 0;      // the position when the thumb drag began
    bool FThumbAtSavedPlace = false; // the dragged thumb stands where the drag began
    int32_t FMax = 100;
    int32_t FMin = 0;
    int32_t FPage = 0;
    int32_t FPosition = 0;
    uint16_t FSmallChange = 1;
    IORBScrollBarAppearance *FStyle;
    TOwned<TORBScrollBarViewInfoItem> FThumb;
    int32_t FThumbNominalSize = 0;
    TOwned<TORBTimer> FTimer;
};

// ---------------------------------------------------------------------------------------
// TORBScrollBar

class TORBScrollBar : public TORBCustomControl, public IORBScrollBar {
public:
    // A horizontal bar with a style of its own.
    explicit TORBScrollBar(TComponent *owner);
    // A bar of that kind painted with style, which the bar frees when it owns it (a scroll
    // box shares one style between its two bars). Opaque, double-buffered, never focused by a
    // click; 200 x 20 by default.
    TORBScrollBar(TComponent *owner, TScrollBarKind kind, TORBStyleScrollBox *style, bool ownsStyle);

    TScrollBarKind Kind() const { return FSubClass->Kind(); }
    // Turns the bar: its width and height trade places (unless it is being loaded).
    void SetKind(TScrollBarKind value);
    uint16_t SmallChange() const { return FSubClass->SmallChange(); }
    void SetSmallChange(uint16_t value); // 0 is stored as 1
    TORBStyleScrollBox *Style() const { return FStyle; }
    void SetStyle(const TORBStyleScrollBox *value) { FStyle->Assign(value); }
    bool OwnsStyle() const { return FOwnsStyle; }
    TORBScrollBarSubClass *SubClass() const { return FSubClass.get(); }

    int32_t Position() const { return FSubClass->Position(); }
    void SetPosition(int32_t value);
    // Forwarded to the engine; true when the position changed.
    bool SetScrollParams(int32_t aMin, int32_t aMax, int32_t aPosition, int32_t aPage, bool aRedraw);
    bool SetScrollParams(const SCROLLINFO &info, bool aRedraw);

    const TScrollEvent &OnScroll() const { return FOnScroll; }
    void SetOnScroll(TScrollEvent handler) { FOnScroll = std::move(handler); }

    // A vertical bar's width and a horizontal bar's height are the style's thickness.
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void MouseEnter() override;
    void MouseLeave() override;

    // IORBScrollBar
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    void InvalidateRect(const RECT &r) override { TORBCustomControl::InvalidateRect(r); }
    void Update() override { TORBCustomControl::Update(); }
    POINT ClientToScreen(POINT p) override { return TORBCustomControl::ClientToScreen(p); }
    POINT ScreenToClient(POINT p) override { return TORBCustomControl::ScreenToClient(p); }
    bool IsFadingEnabled() override { return FadingEnabled; }
    // Fires OnScroll; descendants see every scroll here first.
    void Scroll(TScrollCode scrollCode, int32_t &scrollPos) override;

protected:
    ~TORBScrollBar() override;

    void Paint() override;
    void SetTargetDPI(int32_t value) override;
    // Opaque unless the track texture of the current kind has alpha.
    void UpdateTransparency() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void WndProc(TMessage &message) override;

private:
    TORBStyleScrollBox *FStyle;
    bool FOwnsStyle;
    TOwned<TORBStyleScrollBox> FOwnedStyle;
    TOwned<TORBScrollBarSubClass> FSubClass;
    TScrollEvent FOnScroll;
};

// Unit start-up describes the bar's published style for the style refresh; shut-down
// withdraws it.
void InitializeORBUIControlsScrollBar();
void FinalizeORBUIControlsScrollBar();
