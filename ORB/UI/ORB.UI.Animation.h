// ORB.UI.Animation.h — short state transitions of the skinned controls: an animation has an
// owner, a duration and an easing curve; one process-wide manager advances every running
// animation on the 10 ms animation timer and asks its owner to repaint, and the owner, while
// painting, lets the manager paint the running animation in place of its normal picture.
// TORBBitmapFadingAnimation cross-fades two pictures painted in advance.
//
// A fade, as every user runs it (the owner implements IORBAnimateControl):
//     auto fade = New<TORBBitmapFadingAnimation>(this, FadingDuration, TORBAnimationTransition::atLinear);
//     fade->InitializeFrame1(r, paint);   // still in the old state
//     ... switch to the new state ...
//     fade->InitializeFrame2(r, paint);
//     fade.release()->Run();              // it frees itself when it ends
// and in the paint routine:
//     if (!obAnimationManager()->Draw(this, canvas, r)) PaintNormally();
//
// Main thread only: the timer is a window timer of the main thread.
#pragma once

#include "Graphics.h"
#include "ORB.Classes.h"
#include "ORB.Graphics.h"
#include "ORB.Timers.h"

#include <cstdint>
#include <functional>
#include <windows.h>

// Whatever an animation paints: Animate invalidates the object's own rectangle, so that it
// is painted again. The identity of this interface pointer is what the manager matches.
class IORBAnimateControl {
public:
    virtual void Animate() = 0;

protected:
    ~IORBAnimateControl() = default;
};

// The easing curves f from [0, 1] to [0, 1], f(0) = 0 and f(1) = 1.
enum class TORBAnimationTransition : uint8_t {
    atLinear = 0,     // t
    atFastToSlow = 1, // 1 - (t - 1)^6
    atSmooth = 2,     // (tanh(6t - 3) - tanh(-3)) / (2 tanh(3))
};

using TORBAnimationTransitionProc = float (*)(float);
// The curve of a transition; any value but atFastToSlow and atSmooth gives the linear one.
// The curves compute in extended precision and return single precision.
TORBAnimationTransitionProc obAnimationTransitionProc(TORBAnimationTransition transition);

// Whether scroll bars fade their parts (buttons fade regardless), and the length of every
// fade in milliseconds.
extern bool FadingEnabled;     // true
extern int32_t FadingDuration; // 200

// ---------------------------------------------------------------------------------------
// TORBAnimation

// One animation. Times are performance-counter units read from the manager's clock. With
// FreeOnTerminate (the default) the animation frees itself when it ends: once it runs,
// nobody else holds it.
class TORBAnimation : public TORBUnknownObject {
public:
    // A duration of 0 or less ends the animation at its first step, at progress 1.
    TORBAnimation(IORBAnimateControl *owner, int32_t duration, TORBAnimationTransition transition);

    IORBAnimateControl *Owner() const { return FOwner; }
    int64_t CurrentTime() const { return FCurrentTime; } // never beyond StopTime; 0 before the first run
    bool Finished() const { return FFinished; }
    int64_t StopTime() const { return FStopTime; }
    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate = value; }
    float Progress() const { return FProgress; } // the curve at the elapsed part of the duration
    int64_t StartTime() const { return FStartTime; }
    // Lets one owner hold animations of different kinds; 0 unless set.
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t value) { FTag = value; }
    bool Terminated() const { return FTerminated; }
    int32_t Duration() const { return FDuration; } // milliseconds
    TORBAnimationTransitionProc TransitionProc() const { return FTransitionProc; }

    // Starts the clock and lists the animation with the manager, which ends any other
    // animation of the same owner first. An animation that ran before and did not finish
    // continues where it stood.
    void Run();
    // Once: marks the animation terminated and finished (a last step, so the owner repaints)
    // and, with FreeOnTerminate, frees it; the caller must not touch it afterwards then.
    void Terminate();
    // Nothing when unchanged. True jumps to the end; false starts afresh. A step follows.
    void SetFinished(bool value);
    // One step: reads the clock, advances CurrentTime (at most to StopTime), sets Finished
    // and Progress, then asks the owner to repaint.
    void Update();

    // True when the other animation has another owner (the two may run side by side).
    virtual bool IsCompatible(const TORBAnimation *animation) const;
    virtual void Animate(); // the owner's Animate
    // Paints the animation's current picture into r; nothing here.
    virtual void Draw(TCanvas *canvas, const RECT &r);

protected:
    // Takes the animation out of the manager's list, when there is a manager.
    ~TORBAnimation() override;
    void StartClock();

private:
    IORBAnimateControl *FOwner;
    int64_t FCurrentTime = 0;
    bool FFinished = false;
    int64_t FStopTime = 0;
    bool FFreeOnTerminate = true;
    float FProgress = 0;
    int64_t FStartTime = 0;
    int32_t FTag = 0;
    bool FTerminated = false;
    int32_t FDuration;
    TORBAnimationTransitionProc FTransitionProc;
};

// ---------------------------------------------------------------------------------------
// Bitmap animations

// Paints one frame of an animation: the frame's canvas and the frame's rectangle.
using TORBAnimationPaintProc = std::function<void(TCanvas *canvas, const RECT &r)>;

// An animation between two pictures painted in advance, Frame1 (the start) and Frame2 (the
// end), both owned.
class TORBCustomBitmapAnimation : public TORBAnimation {
public:
    // Both frames empty.
    TORBCustomBitmapAnimation(IORBAnimateControl *owner, int32_t duration, TORBAnimationTransition transition);

    TORBDib *Frame1() const { return FFrame1.get(); }
    TORBDib *Frame2() const { return FFrame2.get(); }
    // The frame at r's width and height, cleared to transparent.
    TORBDib *AllocateFrame1(const RECT &r);
    TORBDib *AllocateFrame2(const RECT &r);
    // Nothing for an empty r; else the frame is allocated and paint draws into it, with the
    // frame's canvas and (0, 0, width, height).
    void InitializeFrame1(const RECT &r, const TORBAnimationPaintProc &paint);
    void InitializeFrame2(const RECT &r, const TORBAnimationPaintProc &paint);

    // When both frames have r's size: DrawCore clipped to r (the canvas's clip restored
    // afterwards). When they do not (the owner was resized since), nothing is painted and the
    // animation finishes, so the next tick ends it.
    void Draw(TCanvas *canvas, const RECT &r) override;

protected:
    ~TORBCustomBitmapAnimation() override = default;
    virtual void DrawCore(TCanvas *canvas, const RECT &r) = 0;

private:
    TOwned<TORBDib> FFrame1;
    TOwned<TORBDib> FFrame2;
};

// A cross-fade from Frame1 to Frame2 by Progress.
class TORBBitmapFadingAnimation : public TORBCustomBitmapAnimation {
public:
    using TORBCustomBitmapAnimation::TORBCustomBitmapAnimation;

protected:
    ~TORBBitmapFadingAnimation() override = default;
    // Mixes the frames by A = Trunc(255 × Progress) through the multiplication table (at
    // A = 255 Frame2 exactly) and blends the mix onto the canvas into r.
    void DrawCore(TCanvas *canvas, const RECT &r) override;

private:
    TOwned<TORBDib> FWorkFrame1; // made on the first DrawCore
    TOwned<TORBDib> FWorkFrame2;
};

// ---------------------------------------------------------------------------------------
// TORBAnimationManager

// Where animations read the time: performance-counter units.
using TORBAnimationClock = std::function<int64_t()>;

// Advances the listed animations (it does not own them) every 10 ms, and runs its timer
// only while it lists some. At most one animation per owner: adding one ends the others of
// its owner.
class TORBAnimationManager : public TORBTimerList<TORBAnimation *> {
public:
    // The 10 ms timer, idle until the first animation is listed.
    TORBAnimationManager();

    // The last listed animation of that owner (the same interface pointer) with that tag.
    bool Find(IORBAnimateControl *owner, TORBAnimation *&animation, int32_t tag = 0);
    // When the owner has an animation: lets it paint into r and returns true (whether or not
    // it painted); the caller paints its normal picture only on false.
    bool Draw(IORBAnimateControl *owner, TCanvas *canvas, const RECT &r, int32_t tag = 0);
    // When the object is an IORBAnimateControl: ends every animation of it with tag 0, so no
    // animation outlives its owner. Each is taken out of the list as it is terminated, so
    // the removal ends also for animations that do not free themselves. Call it while the
    // owner is still whole (the last step asks it to repaint).
    void RemoveOwner(TObject *object);

    // The time animations read: the performance counter unless a clock is set (an empty
    // clock restores it). Returns the clock set before.
    int64_t Now() const;
    TORBAnimationClock SetClock(TORBAnimationClock clock);

protected:
    ~TORBAnimationManager() override = default;
    // Ends every listed animation that is not compatible with the new one.
    void DoAdding(TORBAnimation *const &animation) override;
    // One step; a finished animation is taken out of the list and terminated.
    void TimerObject(TORBAnimation *const &animation) override;

private:
    TORBAnimationClock FClock;
};

// The process's manager, made on first use (main thread).
TORBAnimationManager *obAnimationManager();

// Frees the process's manager (the UI layer's shut-down); the next use makes a new one.
void FinalizeORBUIAnimation();
