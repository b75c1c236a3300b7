/*
 * Runs the skinned controls' animations. Each animation keeps its start, current and stop times in
 * performance-counter units read from the one manager, which is made lazily. The elapsed part of
 * the span goes through one of three easing curves into Progress, and then the owner is asked to
 * repaint. On each timer tick the manager calls Update on every listed animation and unlists and
 * terminates the finished ones; listing a new animation first terminates the listed ones it is not
 * compatible with. Bitmap animations paint through Draw, which checks the frame sizes and clips,
 * and the fade mixes its two frames channel by channel before blending the mix onto the canvas.
 */
#include "ORB.UI.Animation.h"

#include "ORB.Graphics.Colors.h"
#include "ORB.Graphics.Draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

bool FadingEnabled = true;
int32_t FadingDuration = 200;

namespace {
// Owns the process's manager; empty before first use and after FinalizeORBUIAnimation.
TOwned<TORBAnimationManager> GManager;

float LinearTransition(float t) { return t; }

float FastToSlowTransition(float t) {
    // With x = t - 1, t = 0.5 gives 1 - 0.015625 = 0.984375: most of the change happens early.
    const long double x = static_cast<long double>(t) - 1.0L;
    return static_cast<float>(1.0L - x * x * x * x * x * x);
}

float SmoothTransition(float t) {
    // Dividing by 2·tanh(3) after adding it maps tanh(-3) at t = 0 to 0 and tanh(3) at t = 1 to 1;
    // t = 0.5 gives exactly 0.5.
    const long double edge = std::tanh(3.0L);
    return static_cast<float>((std::tanh(6.0L * t - 3.0L) + edge) / (2.0L * edge));
}

bool SameSize(const TORBDib &dib, int32_t width, int32_t height) {
    return dib.Width() == width && dib.Height() == height;
}

// The canvas's clip region, restored on scope exit.
class TSavedClip {
public:
    explicit TSavedClip(HDC dc) : FDC(dc), FRegion(obSaveClipRegion(dc)) {}
    ~TSavedClip() { obRestoreClipRegion(FDC, FRegion); }
    TSavedClip(const TSavedClip &) = delete;
    TSavedClip &operator=(const TSavedClip &) = delete;

private:
    HDC FDC;
    HRGN FRegion;
};
} // namespace

TORBAnimationTransitionProc obAnimationTransitionProc(TORBAnimationTransition transition) {
    switch (transition) {
    case TORBAnimationTransition::atFastToSlow:
        return &FastToSlowTransition;
    case TORBAnimationTransition::atSmooth:
        return &SmoothTransition;
    default:
        return &LinearTransition;
    }
}

// ---- TORBAnimation -------------------------------------------------------------------

TORBAnimation::TORBAnimation(IORBAnimateControl *owner, int32_t duration, TORBAnimationTransition transition)
    : FOwner(owner), FDuration(duration), FTransitionProc(obAnimationTransitionProc(transition)) {}

TORBAnimation::~TORBAnimation() {
    // Reads GManager directly, so destroying an animation never creates a manager, including after
    // the manager was finalized.
    if (GManager) GManager->Remove(this);
}

void TORBAnimation::Run() {
    StartClock();
    obAnimationManager()->Add(this);
}

void TORBAnimation::Terminate() {
    // The guard makes Terminate take effect once; with FreeOnTerminate the object is gone after
    // the next lines.
    if (FTerminated) return;
    FTerminated = true;
    SetFinished(true);
    if (FFreeOnTerminate) FreeObject(this);
}

void TORBAnimation::SetFinished(bool value) {
    if (value == FFinished) return;
    // On false, CurrentTime is reset to 0 so that StartClock takes its fresh-start branch instead
    // of resuming.
    FCurrentTime = FStopTime;
    FFinished = value;
    if (!value) {
        FCurrentTime = 0;
        StartClock();
    }
    Update();
}

void TORBAnimation::StartClock() {
    const int64_t now = obAnimationManager()->Now();
    // Resume example: it started at 1000 and stood at 1400, and now is 5000; elapsed is 400, so
    // start becomes 4600 and current becomes 5000.
    if (FCurrentTime != 0 && !FFinished) {
        // It ran before and was not completed: it continues where it stood.
        const int64_t elapsed = FCurrentTime - FStartTime;
        FStartTime = now - elapsed;
        FCurrentTime = FStartTime + elapsed;
    } else {
        FStartTime = now;
    }
    FStopTime = FStartTime + obMillisecondsToPerformanceCounter(FDuration);
    FTerminated = false;
    FFinished = false;
}

void TORBAnimation::Update() {
    // Example: start 0, stop 2000, now 500 gives part 0.25; linear yields 0.25, and FastToSlow
    // yields 1 - 0.75^6 ≈ 0.822.
    FCurrentTime = std::min(FStopTime, obAnimationManager()->Now());
    // A span of no length (a duration of 0) is over at once, without dividing by it.
    const bool noSpan = FStopTime <= FStartTime;
    // Once Finished is set it stays set here; only SetFinished(false) clears it.
    if (!FFinished) FFinished = FCurrentTime >= FStopTime || noSpan;
    if (FFinished) FCurrentTime = FStopTime;
    const long double part =
        noSpan ? 1.0L
               : static_cast<long double>(FCurrentTime - FStartTime) / static_cast<long double>(FStopTime - FStartTime);
    FProgress = FTransitionProc(static_cast<float>(part));
    Animate();
}

// Same owner means incompatible, so DoAdding terminates the older animation of that owner.
bool TORBAnimation::IsCompatible(const TORBAnimation *animation) const { return animation->FOwner != FOwner; }

void TORBAnimation::Animate() { FOwner->Animate(); }

void TORBAnimation::Draw(TCanvas *, const RECT &) {}

// ---- TORBCustomBitmapAnimation -------------------------------------------------------

TORBCustomBitmapAnimation::TORBCustomBitmapAnimation(IORBAnimateControl *owner, int32_t duration,
                                                     TORBAnimationTransition transition)
    : TORBAnimation(owner, duration, transition), FFrame1(New<TORBDib>()), FFrame2(New<TORBDib>()) {}

namespace {
TORBDib *AllocateFrame(TORBDib *frame, const RECT &r) {
    frame->ResizeFromRect(r);
    frame->Reset();
    return frame;
}

void InitializeFrame(TORBDib *frame, const RECT &r, const TORBAnimationPaintProc &paint) {
    // An empty r leaves the frame as it was; if the frame is still empty, Draw later finishes the
    // animation.
    if (IsRectEmpty(&r)) return;
    AllocateFrame(frame, r);
    paint(frame->Canvas(), frame->ClientRect());
}
} // namespace

TORBDib *TORBCustomBitmapAnimation::AllocateFrame1(const RECT &r) { return AllocateFrame(FFrame1.get(), r); }
TORBDib *TORBCustomBitmapAnimation::AllocateFrame2(const RECT &r) { return AllocateFrame(FFrame2.get(), r); }

void TORBCustomBitmapAnimation::InitializeFrame1(const RECT &r, const TORBAnimationPaintProc &paint) {
    InitializeFrame(FFrame1.get(), r, paint);
}

void TORBCustomBitmapAnimation::InitializeFrame2(const RECT &r, const TORBAnimationPaintProc &paint) {
    InitializeFrame(FFrame2.get(), r, paint);
}

void TORBCustomBitmapAnimation::Draw(TCanvas *canvas, const RECT &r) {
    const bool usable = !FFrame1->IsEmpty() && !FFrame2->IsEmpty() &&
                        SameSize(*FFrame1, r.right - r.left, r.bottom - r.top) &&
                        SameSize(*FFrame2, FFrame1->Width(), FFrame1->Height());
    if (!usable) {
        SetFinished(true);
        return;
    }
    const HDC dc = canvas->Handle();
    TSavedClip clip(dc);
    // DrawCore runs only when obIntersectClipRect reports true; TSavedClip restores the clip
    // either way.
    if (obIntersectClipRect(dc, r)) DrawCore(canvas, r);
}

// ---- TORBBitmapFadingAnimation -------------------------------------------------------

void TORBBitmapFadingAnimation::DrawCore(TCanvas *canvas, const RECT &r) {
    // The work frames are made once at r's size; Draw has already checked that the frames match r.
    if (!FWorkFrame1) FWorkFrame1 = New<TORBDib>(r);
    if (!FWorkFrame2) FWorkFrame2 = New<TORBDib>(r);
    // Truncation: Progress 0.5 gives 127. The clamp keeps the index inside the table.
    const int alpha = std::clamp(static_cast<int>(255.0f * Progress()), 0, 255);
    // Mixing happens in copies, so Frame1 and Frame2 stay intact for later ticks.
    FWorkFrame1->Assign(Frame1());
    FWorkFrame2->Assign(Frame2());
    // Flushes pending GDI drawing before the DIB's pixel memory is read and written directly.
    GdiFlush();
    TORBPixel32 *mix = FWorkFrame1->Colors();
    const TORBPixel32 *end = mix + FWorkFrame1->ColorCount();
    const TORBPixel32 *target = FWorkFrame2->Colors();
    if (alpha == 255) {
        // At full weight Frame2 is copied rather than mixed, so the end picture is exact.
        std::copy(target, target + FWorkFrame2->ColorCount(), mix);
    } else {
        const uint8_t *keep = TORBColors::Mul[255 - alpha];
        const uint8_t *take = TORBColors::Mul[alpha];
        // The table is symmetric: Mul[x][k] is Mul[k][x], one row per weight.
        for (; mix != end; ++mix, ++target) {
            mix->B = static_cast<uint8_t>(keep[mix->B] + take[target->B]);
            mix->G = static_cast<uint8_t>(keep[mix->G] + take[target->G]);
            mix->R = static_cast<uint8_t>(keep[mix->R] + take[target->R]);
            mix->A = static_cast<uint8_t>(keep[mix->A] + take[target->A]);
        }
    }
    FWorkFrame1->DrawBlend(canvas, r, 255);
}

// ---- TORBAnimationManager ------------------------------------------------------------

TORBAnimationManager::TORBAnimationManager() {
    SetInterval(1); // the timer service's 10 ms grain
    // Idle until something is listed: one timer serves all animations, and only then.
    SetEnabled(false);
}

bool TORBAnimationManager::Find(IORBAnimateControl *owner, TORBAnimation *&animation, int32_t tag) {
    // Walking from the end makes the most recently listed match win.
    for (int32_t i = List().Count() - 1; i >= 0; --i) {
        TORBAnimation *candidate = List()[i];
        if (candidate->Owner() == owner && candidate->Tag() == tag) {
            animation = candidate;
            return true;
        }
    }
    animation = nullptr;
    return false;
}

bool TORBAnimationManager::Draw(IORBAnimateControl *owner, TCanvas *canvas, const RECT &r, int32_t tag) {
    TORBAnimation *animation = nullptr;
    if (!Find(owner, animation, tag)) return false;
    animation->Draw(canvas, r);
    return true;
}

void TORBAnimationManager::RemoveOwner(TObject *object) {
    IORBAnimateControl *owner = Supports<IORBAnimateControl>(object);
    if (!owner) return;
    TORBAnimation *animation = nullptr;
    // Matches tag 0 only; animations of the owner with another tag stay listed.
    while (Find(owner, animation, 0)) {
        // Out of the list before it ends: one that does not free itself is not found again.
        Remove(animation);
        animation->Terminate();
    }
}

int64_t TORBAnimationManager::Now() const { return FClock ? FClock() : obPerformanceCounter(); }

TORBAnimationClock TORBAnimationManager::SetClock(TORBAnimationClock clock) {
    // The swap hands back the previous clock, so a caller can restore it later.
    std::swap(FClock, clock);
    return clock;
}

void TORBAnimationManager::DoAdding(TORBAnimation *const &animation) {
    // Terminating may free an animation and so shorten the list: walk a copy, and skip what
    // has left the list meanwhile.
    const std::vector<TORBAnimation *> listed = List().ToArray();
    // Walks from the newest entry; IndexOf skips animations freed by an earlier Terminate in this
    // loop.
    for (auto item = listed.rbegin(); item != listed.rend(); ++item)
        if (List().IndexOf(*item, false) >= 0 && !(*item)->IsCompatible(animation)) (*item)->Terminate();
}

void TORBAnimationManager::TimerObject(TORBAnimation *const &animation) {
    animation->Update();
    // An unfinished animation stays listed for the next tick.
    if (!animation->Finished()) return;
    // Out of the list first: one that does not free itself must not stay listed.
    Remove(animation);
    animation->Terminate();
}

TORBAnimationManager *obAnimationManager() {
    // Lazily creates the manager; after FinalizeORBUIAnimation the next call makes a fresh one.
    if (!GManager) GManager = New<TORBAnimationManager>();
    return GManager.get();
}

// Animations destroyed after this find no manager, so their destructors skip Remove.
void FinalizeORBUIAnimation() { GManager.reset(); }
