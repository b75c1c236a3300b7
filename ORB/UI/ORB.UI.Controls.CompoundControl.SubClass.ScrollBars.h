// ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h — the scroll bars drawn inside a
// compound control. A scroll container view info owns a horizontal and a vertical bar, feeds
// them its scroll information and hears their new positions through OnScroll. A bar lays out
// three parts (two line buttons and the thumb) with the sub-class's scroll box style, and
// handles the track itself: pages that repeat while the left button is held, and a jump of
// the thumb to the pointer with Shift or the middle button. The thumb is dragged through the
// sub-class's drag-and-drop controller.
//
// Positions reported through OnScroll are not clamped: the receiver clamps them.
//
// Main thread only; the repeat timers fire in the main thread.
#pragma once

#include "ORB.UI.Animation.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.UI.Controls.ScrollBar.h"

#include "ScrollTypes.h"

#include <cstdint>
#include <functional>
#include <windows.h>

class TORBCompoundControlScrollBarViewInfo;
class TORBCompoundControlScrollBarThumbnailViewInfo;
class TORBTimer;

// The first delay of a repeating press, and the delay of every repeat after it (ms).
constexpr uint32_t kScrollRepeatFirstDelay = 400;
constexpr uint32_t kScrollRepeatDelay = 60;
// How far the pointer may leave a bar while its thumb is dragged before the drag returns the
// thumb to where it started.
constexpr int32_t kScrollThumbDragLeash = 120;

// The scroll event of a bar: the position it asks for, not clamped.
using TORBCompoundControlScrollEvent = std::function<void(TObject *sender, int32_t position)>;

// ---------------------------------------------------------------------------------------
// Parts

// One of the three parts. Its state follows the sub-class: pressed while it is the pressed
// object, hot while it is hovered, normal otherwise; leaving the hot state fades.
class TORBCompoundControlScrollBarPartViewInfo : public TORBCompoundControlCustomViewInfo,
                                                 public IORBHotTrackObject,
                                                 public IORBPressableObject,
                                                 public IORBAnimateControl {
public:
    TORBCompoundControlScrollBarPartViewInfo(TORBCompoundControlScrollBarViewInfo *owner, TORBScrollBarPart part);
    // Ends the part's running fade while the part is still whole.
    void BeforeDestruction() override;

    TORBCompoundControlScrollBarViewInfo *Owner() const { return FOwner; }
    TORBScrollBarPart Part() const { return FPart; }
    uint8_t State() const { return FState; }
    // 2 while pressed, else 1 while hovered, else 0; then SetState.
    void UpdateState();

    // IORBPressableObject: both update the state here.
    void MouseDown(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;
    void MouseUp(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;
    // IORBHotTrackObject
    void UpdateHotTrack(int32_t action) override;
    // IORBAnimateControl
    void Animate() override { Invalidate(); }

protected:
    ~TORBCompoundControlScrollBarPartViewInfo() override = default;
    // A running fade of the part, else the style's part in the displayed state (disabled while
    // the sub-class is).
    void DoDraw(TCanvas *canvas) override;
    // Inherited, and the scroll bar flag.
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;
    // Nothing when unchanged; the fade from hot to normal runs when fading is on.
    void SetState(uint8_t value);

private:
    TORBCompoundControlScrollBarViewInfo *FOwner;
    TORBScrollBarPart FPart;
    uint8_t FState = kScrollBarPartNormal;
};

// A line button: a left press scrolls one line at once, again after 400 ms and then every
// 60 ms until the release, wherever the pointer is meanwhile.
class TORBCompoundControlScrollBarButtonViewInfo : public TORBCompoundControlScrollBarPartViewInfo {
public:
    using TORBCompoundControlScrollBarPartViewInfo::TORBCompoundControlScrollBarPartViewInfo;

    TORBTimer *Timer() const { return FTimer.get(); }
    // The line up or down, by the bar's LineSize.
    void Click();

    void MouseDown(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;
    void MouseUp(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;

protected:
    ~TORBCompoundControlScrollBarButtonViewInfo() override = default;

private:
    TOwned<TORBTimer> FTimer;
};

class TORBCompoundControlScrollBarThumbnailViewInfo : public TORBCompoundControlScrollBarPartViewInfo,
                                                      public IORBDraggableObject {
public:
    using TORBCompoundControlScrollBarPartViewInfo::TORBCompoundControlScrollBarPartViewInfo;

    // IORBDraggableObject: a drag of this thumb.
    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *hitTest) override;

protected:
    ~TORBCompoundControlScrollBarThumbnailViewInfo() override = default;
};

// Moves the thumb along the track and scrolls to the position it stands for. Farther than
// 120 pixels from the bar, the thumb and the position return to where the drag started, until
// the pointer comes back.
class TORBCompoundControlScrollBarThumbnailDragObject : public TORBCompoundControlDragObject {
public:
    explicit TORBCompoundControlScrollBarThumbnailDragObject(TORBCompoundControlScrollBarThumbnailViewInfo *thumb)
        : FThumb(thumb) {}

    TORBCompoundControlScrollBarThumbnailViewInfo *Thumb() const { return FThumb; }
    const RECT &SavedBounds() const { return FSavedBounds; }
    int32_t SavedPosition() const { return FSavedPosition; }

    // Remembers the thumb's bounds and the bar's position; always true.
    bool DragStart() override;
    // The deltas are limited to the track (and to the bar's axis).
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;
    // A canceled drag scrolls back to the saved position.
    void DragFinished(bool canceled) override;

protected:
    ~TORBCompoundControlScrollBarThumbnailDragObject() override = default;

private:
    TORBCompoundControlScrollBarThumbnailViewInfo *FThumb;
    RECT FSavedBounds{};
    int32_t FSavedPosition = 0;
};

// ---------------------------------------------------------------------------------------
// TORBCompoundControlScrollBarViewInfo

// Children, in this fixed order: 0 the line-down button, 1 the line-up button, 2 the thumb.
class TORBCompoundControlScrollBarViewInfo : public TORBCompoundControlContainerViewInfo, public IORBPressableObject {
public:
    TORBCompoundControlScrollBarViewInfo(TORBCompoundControlSubClass *subClass, TScrollBarKind kind);
    // Frees the repeat timer.
    void BeforeDestruction() override;

    TScrollBarKind Kind() const { return FKind; }
    // The proportional thumb length (at least 1), also the step of page scrolling.
    int32_t ThumbSize() const { return FThumbSize; }
    const TORBCompoundControlScrollInfo &ScrollInfo() const { return FScrollInfo; }
    TORBTimer *ScrollTimer() const { return FScrollTimer.get(); }
    // The thumb texture's content offsets, with the two sides across the bar 0.
    const RECT &ThumbMargins() const { return FThumbMargins; }
    // Where the thumb's leading edge may lie.
    const RECT &ThumbTrackArea() const { return FThumbTrackArea; }
    bool Visible() const { return FVisible; }
    const TORBCompoundControlScrollEvent &OnScroll() const { return FOnScroll; }
    void SetOnScroll(TORBCompoundControlScrollEvent handler) { FOnScroll = std::move(handler); }

    // The parts; nil until the bar has its three children.
    TORBCompoundControlScrollBarButtonViewInfo *LineDownButton() const;
    TORBCompoundControlScrollBarButtonViewInfo *LineUpButton() const;
    TORBCompoundControlScrollBarThumbnailViewInfo *Thumb() const;
    TORBStyleScrollBox *Style() const { return SubClass()->StyleScrollBox(); }

    // The style's answer for this kind.
    virtual bool IsThumbResizable();
    // 0 while hidden, else the track texture's size across the bar.
    int32_t GetThickness();
    // Takes the scroll information (a thumb of fixed size gets Page 0 and Max less the old
    // Page), shows the bar only while the range exceeds Page + 1, and lays it out again.
    void SetScrollParams(const TORBCompoundControlScrollInfo &info);
    // OnScroll(this, position) when assigned.
    void DoScroll(int32_t position);
    // Moves the thumb's centre to p (as a drag would) and scrolls to where it lands.
    void ScrollTo(POINT p);
    // The distance from the thumb's centre to p along the bar, at most ThumbSize either way.
    int32_t CalculatePageStep(POINT p);
    // One page step towards the pointer while it is over the track and still on the side of
    // step.
    void ScrollToMouseCursor(int32_t step);

    // IORBPressableObject: the track. Left: pages towards the pointer, repeating; Shift+left
    // or middle: the thumb jumps to the pointer.
    void MouseDown(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;
    void MouseUp(TMouseButton button, TShiftState shift, TORBHitTestInfo *hitTest) override;

protected:
    ~TORBCompoundControlScrollBarViewInfo() override = default;
    // Lays out the buttons and the thumb on a layout or structure change.
    void DoCalculate(TORBCompoundControlChanges changes) override;
    // Inherited, and the scroll bar flag.
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override;
    // The track, then the parts.
    void DoDraw(TCanvas *canvas) override;
    void RecreateSubCells() override;

private:
    bool IsVertical() const { return FKind == TScrollBarKind::sbVertical; }
    int64_t Range() const { return int64_t(FScrollInfo.Max) - FScrollInfo.Min + 1; }
    void Layout();
    void ScrollTimerTick(bool fromTimer);
    void FreeScrollTimer();

    TScrollBarKind FKind;
    int32_t FThumbSize = 1;
    TORBCompoundControlScrollInfo FScrollInfo;
    TOwned<TORBTimer> FScrollTimer;
    // A repeat timer that stopped itself from its own handler, freed at the next chance.
    TOwned<TORBTimer> FRetiredTimer;
    int32_t FScrollStep = 0; // the step the repeat keeps
    RECT FThumbMargins{};
    RECT FThumbTrackArea{};
    bool FVisible = false;
    TORBCompoundControlScrollEvent FOnScroll;
};
