/*
 * Tests the animation manager and its animations. Easing curves map elapsed time to progress, and
 * a manager clock that each test moves by hand drives Update and Timer. The manager keeps one
 * untagged animation per owner, and RemoveOwner and timer ticks end animations and free those that
 * free themselves. A bitmap cross-fade mixes two frames into a clipped canvas. AnimationTest
 * finalizes the global manager around every test and replaces its clock, so progress depends only
 * on Advance calls; TProbe sets a caller's flag in its destructor, which is how the tests see an
 * animation being freed.
 */
#include "ORB.UI.Animation.h"

#include "Handles.h"
#include "Boundary.h"
#include "MessageLoop.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <vector>

namespace {

// An owner that counts the repaints it is asked for.
class TProbeOwner : public TObject, public IORBAnimateControl {
public:
    // Incremented on each Animate call, so tests can count the repaints an animation asked for.
    int Animates = 0;
    // Optional hook run after counting; tests use it to look at the manager's list at the moment
    // of a repaint.
    std::function<void()> OnAnimate;
    void Animate() override {
        ++Animates;
        if (OnAnimate) OnAnimate();
    }
};

// Animations that tell when they are freed.
template <typename TBase> class TProbe : public TBase {
public:
    // freed may be null; when set, the pointed-to bool must outlive the animation because the
    // destructor writes it.
    TProbe(IORBAnimateControl *owner, int32_t duration, bool *freed,
           TORBAnimationTransition transition = TORBAnimationTransition::atLinear)
        : TBase(owner, duration, transition), FFreed(freed) {}

protected:
    // Protected, so test code does not delete a probe directly; the flag set here tells the test
    // exactly when the animation was destroyed.
    ~TProbe() override {
        if (FFreed) *FFreed = true;
    }

private:
    bool *FFreed;
};
using TProbeAnimation = TProbe<TORBAnimation>;
using TProbeFade = TProbe<TORBBitmapFadingAnimation>;

// A fresh manager per test, reading a clock the test moves by hand.
class AnimationTest : public ::testing::Test {
protected:
    // Finalizing before the clock is installed starts the test from an empty manager, and TearDown
    // finalizes again so no manager keeps the lambda that captures this after the fixture is gone.
    void SetUp() override {
        FinalizeORBUIAnimation();
        Manager()->SetClock([this] { return FNow; });
    }
    void TearDown() override { FinalizeORBUIAnimation(); }

    static TORBAnimationManager *Manager() { return obAnimationManager(); }
    // Moves the hand clock in performance-counter units; for example, Advance(50) on a 200 ms
    // animation gives progress 0.25 at the next Update.
    void Advance(int64_t ms) { FNow += obMillisecondsToPerformanceCounter(ms); }
    // Membership check against the manager's list, used to tell whether an animation was unlisted
    // or kept.
    static bool Listed(TORBAnimation *animation) { return Manager()->List().IndexOf(animation, false) >= 0; }

    // A running animation, owned by itself from now on.
    template <typename T = TProbeAnimation>
    T *Start(TProbeOwner &owner, int32_t duration, bool *freed = nullptr,
             TORBAnimationTransition transition = TORBAnimationTransition::atLinear) {
        // release hands ownership to the animation itself: with the default free-on-terminate it
        // is destroyed when ended, so callers must not delete it or touch it once it is freed.
        T *animation = New<T>(&owner, duration, freed, transition).release();
        animation->Run();
        return animation;
    }

    // Starting clock value; Advance only adds to it, so time never runs backwards within a test.
    int64_t FNow = 1'000'000'000;
};

// ---- Easing curves ---------------------------------------------------------------------

TEST(AnimationTransition, CurvesAtTheirPoints) {
    // Exact cases are compared bit for bit after converting expected to float; the tanh-based ones
    // use a 1e-6 tolerance.
    struct Case {
        int ordinal;
        float t;
        double expected;
        bool exact;
    };
    // Reference for curve 2: tanh(6t−3) spans −tanh 3..tanh 3 over t in 0..1, so adding edge and
    // dividing by 2·edge maps it onto exactly 0..1; t=0.5 gives edge/(2·edge)=0.5.
    const double edge = std::tanh(3.0);
    const auto smooth = [edge](double t) { return (std::tanh(6 * t - 3) + edge) / (2 * edge); };
    const Case cases[] = {
        {0, 0.0f, 0.0, true},
        {0, 0.3f, 0.3f, true},
        {0, 1.0f, 1.0, true},
        {1, 0.0f, 0.0, true},
        {1, 0.25f, 0.822021484375, true},
        {1, 0.5f, 0.984375, true},
        {1, 1.0f, 1.0, true},
        {2, 0.0f, 0.0, true},
        {2, 0.5f, 0.5, true},
        {2, 1.0f, 1.0, true},
        {2, 0.25f, smooth(0.25), false},
        {2, 0.9f, smooth(0.9f), false},
        {7, 0.4f, 0.4f, true},
        {255, 0.7f, 0.7f, true}, // any other ordinal: linear
    };
    // Each ordinal is cast to the enum even when it is not a named value, which checks that 7 and
    // 255 fall back to linear.
    for (const Case &c : cases) {
        const float value = obAnimationTransitionProc(static_cast<TORBAnimationTransition>(c.ordinal))(c.t);
        if (c.exact) {
            EXPECT_EQ(value, static_cast<float>(c.expected)) << "curve " << c.ordinal << " at " << c.t;
        } else {
            EXPECT_NEAR(value, c.expected, 1e-6) << "curve " << c.ordinal << " at " << c.t;
        }
    }
}

TEST(AnimationTransition, CurvesRiseFromZeroToOne) {
    // For the three named curves, 101 evenly spaced samples must never decrease and never exceed
    // 1.
    for (int ordinal : {0, 1, 2}) {
        const auto curve = obAnimationTransitionProc(static_cast<TORBAnimationTransition>(ordinal));
        // previous starts at 0, so the first sample at t=0 must also be at least 0.
        float previous = 0;
        for (int i = 0; i <= 100; ++i) {
            const float value = curve(i / 100.0f);
            EXPECT_GE(value, previous) << "curve " << ordinal << " at " << i;
            EXPECT_LE(value, 1.0f) << "curve " << ordinal << " at " << i;
            previous = value;
        }
    }
}

// ---- The clock -------------------------------------------------------------------------

TEST_F(AnimationTest, ProgressFollowsTheClockAndEndsExactlyAtOne) {
    // One clock step: how far to move, then the progress and finished state expected after Update.
    struct Step {
        int64_t advanceMs;
        float progress;
        bool finished;
    };
    // With duration 200, 0+50+50+99 = 199 ms gives 0.995; one more ms reaches 1 and finished; a
    // further 500 ms stays clamped at 1.
    const Step linear[] = {{0, 0.0f, false},    {50, 0.25f, false}, {50, 0.5f, false},
                           {99, 0.995f, false}, {1, 1.0f, true},    {500, 1.0f, true}};
    // fastToSlow at 100 ms, half the duration, gives the same 0.984375 the curve table expects for
    // curve 1 at 0.5.
    const Step fastToSlow[] = {{0, 0.0f, false}, {100, 0.984375f, false}, {300, 1.0f, true}};
    // 100+101 ms overshoots the 200 ms duration, so progress must clamp to 1.
    const Step smooth[] = {{0, 0.0f, false}, {100, 0.5f, false}, {101, 1.0f, true}};
    struct Case {
        TORBAnimationTransition transition;
        const Step *steps;
        size_t count;
    };
    const Case cases[] = {{TORBAnimationTransition::atLinear, linear, std::size(linear)},
                          {TORBAnimationTransition::atFastToSlow, fastToSlow, std::size(fastToSlow)},
                          {TORBAnimationTransition::atSmooth, smooth, std::size(smooth)}};
    for (const Case &c : cases) {
        TProbeOwner owner;
        TProbeAnimation *animation = Start(owner, 200, nullptr, c.transition);
        for (size_t i = 0; i < c.count; ++i) {
            Advance(c.steps[i].advanceMs);
            animation->Update();
            EXPECT_NEAR(animation->Progress(), c.steps[i].progress, 1e-6) << "step " << i;
            // Endpoints are also checked exactly, because EXPECT_NEAR alone would accept a value
            // just short of 0 or 1.
            if (c.steps[i].progress == 0.0f || c.steps[i].progress == 1.0f) {
                EXPECT_EQ(animation->Progress(), c.steps[i].progress) << "step " << i;
            }
            EXPECT_EQ(animation->Finished(), c.steps[i].finished) << "step " << i;
            // The current time must never pass the stop time, even after the clock has gone 500 ms
            // beyond it.
            EXPECT_LE(animation->CurrentTime(), animation->StopTime());
        }
        // Each Update repaints the owner once, including the Update made after finishing.
        EXPECT_EQ(owner.Animates, static_cast<int>(c.count));
        // These animations free themselves when terminated; removing by owner ends each one before
        // its owner leaves scope.
        Manager()->RemoveOwner(&owner);
    }
}

TEST_F(AnimationTest, ZeroOrNegativeDurationEndsAtOnceWithoutDividingByZero) {
    // Durations 0 and −5 must finish on the first Update with progress exactly 1 rather than NaN,
    // and the next Timer tick frees them.
    for (int32_t duration : {0, -5}) {
        TProbeOwner owner;
        bool freed = false;
        TProbeAnimation *animation = Start(owner, duration, &freed);
        animation->Update();
        EXPECT_FALSE(std::isnan(animation->Progress())) << duration;
        EXPECT_EQ(animation->Progress(), 1.0f) << duration;
        EXPECT_TRUE(animation->Finished()) << duration;
        Manager()->Timer();
        EXPECT_TRUE(freed) << duration;
    }
}

TEST_F(AnimationTest, RunningAgainContinuesWhereItStoodAndUnfinishingStartsAfresh) {
    TProbeOwner owner;
    // Kept by the test: with free-on-terminate off, Remove only unlists it, and the unique pointer
    // still owns it.
    auto owned = New<TProbeAnimation>(&owner, 200, nullptr);
    owned->SetFreeOnTerminate(false);
    owned->Run();
    Advance(50);
    owned->Update();
    // Removed after 50 ms, so it pauses at progress 0.25.
    Manager()->Remove(owned.get()); // paused
    Advance(1000);
    // Run resumes rather than restarts: the 1000 ms spent unlisted are not counted, so progress is
    // still 0.25, and 50 ms later it is 0.5.
    owned->Run();
    owned->Update();
    EXPECT_FLOAT_EQ(owned->Progress(), 0.25f);
    Advance(50);
    owned->Update();
    EXPECT_FLOAT_EQ(owned->Progress(), 0.5f);

    // SetFinished(true) jumps to progress 1; SetFinished(false) then restarts from 0 at the
    // current clock, so 100 ms later gives 0.5 of 200.
    owned->SetFinished(true);
    EXPECT_EQ(owned->Progress(), 1.0f);
    owned->SetFinished(false); // a fresh start
    EXPECT_EQ(owned->Progress(), 0.0f);
    EXPECT_FALSE(owned->Finished());
    Advance(100);
    owned->Update();
    EXPECT_FLOAT_EQ(owned->Progress(), 0.5f);
    // Unlisted before the unique pointer destroys it, so the manager keeps no dangling entry.
    Manager()->Remove(owned.get());
}

// ---- One animation per owner -----------------------------------------------------------

TEST_F(AnimationTest, ASecondAnimationOfAnOwnerEndsTheFirstBeforeItIsListed) {
    TProbeOwner first, other;
    bool firstFreed = false, taggedFreed = false, otherFreed = false, secondFreed = false;
    Start(first, 200, &firstFreed);
    TProbeAnimation *otherAnimation = Start(other, 200, &otherFreed);
    // Tag 5 makes this a second animation of the same owner; inserting it at the front directly
    // means the Run below meets two earlier animations of first.
    auto tagged = New<TProbeAnimation>(&first, 200, &taggedFreed);
    tagged->SetTag(5);
    // Listed beside the first only through the list itself: Run would end the first.
    Manager()->List().Insert(0, tagged.release());

    // second also belongs to first; running it must end and free both earlier ones and leave
    // other's animation alone.
    auto second = New<TProbeAnimation>(&first, 200, &secondFreed);
    TORBAnimation *secondRaw = second.get();
    std::vector<bool> secondListedAtRepaint;
    // Records, on each repaint of first, whether second is already listed; two false entries show
    // each ended animation repainted its owner before second was added.
    first.OnAnimate = [&] { secondListedAtRepaint.push_back(Listed(secondRaw)); };
    second.release()->Run();

    EXPECT_TRUE(firstFreed);
    EXPECT_TRUE(taggedFreed) << "an earlier animation of the owner ends whatever its tag";
    EXPECT_FALSE(otherFreed);
    EXPECT_FALSE(secondFreed);
    EXPECT_EQ(secondListedAtRepaint, (std::vector<bool>{false, false})) << "each ended one repaints its owner first";
    // Order after Run: other's animation stays in place and second is appended after it.
    EXPECT_EQ(Manager()->List().ToArray(), (std::vector<TORBAnimation *>{otherAnimation, secondRaw}));
    TORBAnimation *found = nullptr;
    EXPECT_TRUE(Manager()->Find(&first, found));
    EXPECT_EQ(found, secondRaw);

    // Running an animation that is already listed does not add it again, so the count stays 2.
    secondRaw->Run(); // already listed: stays once
    EXPECT_EQ(Manager()->List().Count(), 2);
    // Cleared before the owners are ended so the hook does not run during their final repaints.
    first.OnAnimate = nullptr;
    Manager()->RemoveOwner(&first);
    Manager()->RemoveOwner(&other);
}

TEST_F(AnimationTest, FindAndDrawMatchOwnerAndTag) {
    TProbeOwner owner, stranger;
    auto tagged = New<TProbeAnimation>(&owner, 200, nullptr);
    tagged->SetTag(3);
    TProbeAnimation *animation = tagged.release();
    animation->Run();
    TORBAnimation *found = nullptr;
    // Find matches the tag as well as the owner: the default tag 0 misses the tag-3 animation and
    // leaves found null.
    EXPECT_FALSE(Manager()->Find(&owner, found, 0));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(Manager()->Find(&owner, found, 3));
    EXPECT_EQ(found, animation);

    TORBDib dib(4, 4);
    // Draw reports whether a matching animation exists; a plain TORBAnimation still returns true
    // here.
    EXPECT_TRUE(Manager()->Draw(&owner, dib.Canvas(), dib.ClientRect(), 3)) << "true even when nothing is painted";
    EXPECT_FALSE(Manager()->Draw(&owner, dib.Canvas(), dib.ClientRect(), 0));
    EXPECT_FALSE(Manager()->Draw(&stranger, dib.Canvas(), dib.ClientRect(), 3));
    // Remove only unlists it here, so the test frees the animation itself.
    Manager()->Remove(animation);
    FreeObject(animation);
}

// ---- Removal by owner ------------------------------------------------------------------

TEST_F(AnimationTest, RemoveOwnerEndsTheOwnersUntaggedAnimationsOnly) {
    TProbeOwner owner, other;
    bool freed = false, otherFreed = false;
    Start(owner, 200, &freed);
    Start(other, 200, &otherFreed);
    // A TObject that is not an IORBAnimateControl, and a null pointer, are both accepted and end
    // nothing.
    TObject plain;
    Manager()->RemoveOwner(&plain); // not an owner: nothing
    Manager()->RemoveOwner(nullptr);
    EXPECT_EQ(Manager()->List().Count(), 2);

    const int animatesBefore = owner.Animates;
    Manager()->RemoveOwner(&owner);
    EXPECT_TRUE(freed);
    // Ending an animation repaints its owner exactly once more.
    EXPECT_EQ(owner.Animates, animatesBefore + 1) << "the ended animation repaints its owner";
    EXPECT_FALSE(otherFreed);
    TORBAnimation *found = nullptr;
    EXPECT_FALSE(Manager()->Find(&owner, found));
    // Draw is given a null canvas and must return false, since no animation of owner is listed.
    EXPECT_FALSE(Manager()->Draw(&owner, nullptr, RECT{0, 0, 1, 1}));

    // A tagged animation is the owner's own business.
    auto tagged = New<TProbeAnimation>(&other, 200, nullptr);
    tagged->SetTag(2);
    TORBAnimation *taggedRaw = tagged.get();
    // tagged is not listed yet, so this call ends only other's untagged animation.
    Manager()->RemoveOwner(&other);
    EXPECT_TRUE(otherFreed);
    tagged->SetFreeOnTerminate(false); // a wrong removal then shows as a failure, not a double free
    // Once listed with tag 2, RemoveOwner leaves it alone: only tag-0 animations are ended by
    // owner.
    tagged->Run();
    Manager()->RemoveOwner(&other);
    EXPECT_TRUE(Listed(taggedRaw));
    // Unlisted so the unique pointer can destroy it at the end of scope.
    Manager()->Remove(taggedRaw);
}

TEST_F(AnimationTest, RemoveOwnerEndsForAnimationsThatDoNotFreeThemselves) {
    TProbeOwner owner;
    auto kept1 = New<TProbeAnimation>(&owner, 200, nullptr);
    kept1->SetFreeOnTerminate(false);
    kept1->Run();
    auto kept2 = New<TProbeAnimation>(&owner, 200, nullptr);
    kept2->SetFreeOnTerminate(false);
    // Added with List().Add instead of Run, so the owner has two listed animations, and both stay
    // alive after termination.
    Manager()->List().Add(kept2.get()); // a second one of the owner, listed directly

    Manager()->RemoveOwner(&owner); // used to find the same terminated animation forever
    // RemoveOwner must terminate and unlist both, and a terminated animation is left finished at
    // progress 1.
    EXPECT_EQ(Manager()->List().Count(), 0);
    EXPECT_TRUE(kept1->Terminated());
    EXPECT_TRUE(kept2->Terminated());
    EXPECT_TRUE(kept1->Finished());
    EXPECT_EQ(kept1->Progress(), 1.0f);
}

// ---- The manager's timer -----------------------------------------------------------------

TEST_F(AnimationTest, TicksAdvanceAnimationsAndEndTheFinishedOnes) {
    // The manager's timer is enabled only while the list is non-empty, and it is registered with
    // the timer manager while enabled.
    EXPECT_FALSE(Manager()->Enabled()) << "idle while nothing is listed";
    TProbeOwner slow, fast;
    bool slowFreed = false, fastFreed = false;
    TProbeAnimation *slowAnimation = Start(slow, 200, &slowFreed);
    TProbeAnimation *fastAnimation = Start(fast, 100, &fastFreed);
    EXPECT_TRUE(Manager()->Enabled());
    EXPECT_TRUE(TORBTimerManager::Instance()->IsRegistered(Manager()));

    Advance(50);
    Manager()->Timer();
    EXPECT_EQ(slow.Animates, 1);
    EXPECT_EQ(fast.Animates, 1);
    EXPECT_FLOAT_EQ(slowAnimation->Progress(), 0.25f);
    EXPECT_FLOAT_EQ(fastAnimation->Progress(), 0.5f);

    // At 110 ms the 100 ms animation is past its end: this tick updates it to 1 and repaints once,
    // then ends and frees it, while the 200 ms one stands at 0.55.
    Advance(60);
    Manager()->Timer();
    EXPECT_TRUE(fastFreed);
    EXPECT_FALSE(slowFreed);
    EXPECT_EQ(fast.Animates, 2) << "the last step repaints once; the end adds no step";
    EXPECT_EQ(Manager()->List().ToArray(), (std::vector<TORBAnimation *>{slowAnimation}));
    EXPECT_TRUE(Manager()->Enabled());

    // At 210 ms the slow one ends too; the empty list disables the timer and unregisters it.
    Advance(100);
    Manager()->Timer();
    EXPECT_TRUE(slowFreed);
    EXPECT_EQ(Manager()->List().Count(), 0);
    EXPECT_FALSE(Manager()->Enabled());
    EXPECT_FALSE(TORBTimerManager::Instance()->IsRegistered(Manager()));
}

// A tick past the end unlists and terminates an animation that does not free itself; only
// resetting the unique pointer destroys it.
TEST_F(AnimationTest, TickEndsANonFreeingAnimationWithoutFreeingIt) {
    TProbeOwner owner;
    bool freed = false;
    auto kept = New<TProbeAnimation>(&owner, 100, &freed);
    kept->SetFreeOnTerminate(false);
    kept->Run();
    Advance(150);
    Manager()->Timer();
    EXPECT_FALSE(Listed(kept.get()));
    EXPECT_TRUE(kept->Terminated());
    EXPECT_FALSE(freed);
    kept.reset();
    EXPECT_TRUE(freed);
}

// ---- The cross-fade ----------------------------------------------------------------------

constexpr int kFrameWidth = 24, kFrameHeight = 16;

// Premultiplied pixels that differ along both axes.
TORBPixel32 Picture1(int x, int y) { return {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 15), 200, 255}; }
// Each colour channel is scaled by the alpha a, which runs 128..220 across x, so the pixels stay
// premultiplied, and the mix also exercises the alpha channel.
TORBPixel32 Picture2(int x, int y) {
    const int a = 128 + x * 4;
    return {static_cast<uint8_t>(a * (255 - x * 10) / 255), static_cast<uint8_t>(a * 40 / 255),
            static_cast<uint8_t>(a * (y * 15) / 255), static_cast<uint8_t>(a)};
}

// Returns a frame painter that writes the picture straight into the frame's DIB; it relies on the
// canvas being a TORBDibCanvas and on a frame of exactly kFrameWidth × kFrameHeight at the origin.
TORBAnimationPaintProc PaintPicture(TORBPixel32 (*picture)(int, int)) {
    return [picture](TCanvas *canvas, const RECT &r) {
        TORBDib *dib = static_cast<TORBDibCanvas *>(canvas)->Dib();
        ASSERT_EQ(r.right, kFrameWidth);
        ASSERT_EQ(r.bottom, kFrameHeight);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) dib->Colors()[y * kFrameWidth + x] = picture(x, y);
    };
}

// Channel index order is B, G, R, A.
uint8_t Channel(const TORBPixel32 &p, int c) { return c == 0 ? p.B : c == 1 ? p.G : c == 2 ? p.R : p.A; }

TEST_F(AnimationTest, CrossFadePaintsTheFirstPictureTheMixAndTheSecond) {
    TProbeOwner owner;
    bool freed = false;
    // Both frames are painted once up front; after that the animation only mixes them.
    auto fade = New<TProbeFade>(&owner, FadingDuration, &freed);
    const RECT frame{0, 0, kFrameWidth, kFrameHeight};
    fade->InitializeFrame1(frame, PaintPicture(&Picture1));
    fade->InitializeFrame2(frame, PaintPicture(&Picture2));
    TProbeFade *animation = fade.release();
    animation->Run();

    // The target is larger than the frame and r is offset to (6,5), so every pixel outside r must
    // stay zero.
    TORBDib target(40, 30);
    const RECT r{6, 5, 6 + kFrameWidth, 5 + kFrameHeight};
    // The canvas's own clip hides the first four columns of r and must be kept.
    TRegionHandle clip(CreateRectRgn(10, 0, 40, 30));
    // Clip selected on the target DC: columns 6..9 of r lie outside it and must stay zero, and the
    // same region must still be selected after drawing.
    SelectClipRgn(target.DC(), clip.Get());

    struct Case {
        int64_t advanceMs;
        int alpha; // Trunc(255 × progress)
        const wchar_t *name;
    };
    // Steps of 0 ms, half the duration and the full duration give blend alpha 0, 127 (Trunc of
    // 127.5) and 255.
    for (const Case &c : {Case{0, 0, L"AnimationFade0"}, Case{FadingDuration / 2, 127, L"AnimationFadeHalf"},
                          Case{FadingDuration / 2, 255, L"AnimationFade1"}}) {
        Advance(c.advanceMs);
        animation->Update();
        target.Reset();
        ASSERT_TRUE(Manager()->Draw(&owner, target.Canvas(), r));
        test_graphics::SavePng(target, c.name);
        int wrong = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const TORBPixel32 &painted = test_graphics::At(target, x, y);
                // Inside means within r and right of the clip edge at x=10; everywhere else the
                // accepted range is 0..0.
                const bool inside = x >= 10 && x < r.right && y >= r.top && y < r.bottom;
                for (int ch = 0; ch < 4; ++ch) {
                    int low = 0, high = 0;
                    if (inside) {
                        const int a = Channel(Picture1(x - r.left, y - r.top), ch);
                        const int b = Channel(Picture2(x - r.left, y - r.top), ch);
                        // Reference mix of the two pictures weighted by alpha, with one unit of
                        // slack on each side for rounding; for example a=0, b=200 and alpha 127
                        // give 99.6, which accepts 98..101.
                        const double mix = (a * (255.0 - c.alpha) + b * double(c.alpha)) / 255.0;
                        low = int(std::floor(mix)) - 1;
                        high = int(std::ceil(mix)) + 1;
                    }
                    const int value = Channel(painted, ch);
                    if (value < low || value > high) {
                        // Only the first five mismatches are reported to keep the output short;
                        // the total is still checked below.
                        if (++wrong <= 5)
                            ADD_FAILURE() << "alpha " << c.alpha << " at " << x << "," << y << " channel " << ch << ": "
                                          << value << " not in " << low << ".." << high;
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << "alpha " << c.alpha;
    }
    const TRegionHandle after(CreateRectRgn(0, 0, 0, 0));
    // GetClipRgn returns 1 when a clip region is selected, and that region must equal the one set
    // before drawing.
    ASSERT_EQ(GetClipRgn(target.DC(), after.Get()), 1);
    EXPECT_TRUE(EqualRgn(after.Get(), clip.Get())) << "the canvas's clip is restored";

    // After the full duration it is finished but stays listed until the next tick frees it.
    EXPECT_TRUE(animation->Finished());
    Manager()->Timer();
    EXPECT_TRUE(freed);
}

TEST_F(AnimationTest, AFadeThatNoLongerFitsPaintsNothingAndEndsAtTheNextTick) {
    struct Case {
        RECT frame;
        RECT draw;
    };
    // The first two draw rects differ in size from the 24×16 frames (30×16 and 24×15); the last
    // case has an empty frame that is never painted.
    const Case cases[] = {
        {{0, 0, 24, 16}, {0, 0, 30, 16}}, // the owner grew wider
        {{0, 0, 24, 16}, {2, 2, 26, 17}}, // and lower
        {{0, 0, 0, 16}, {0, 0, 24, 16}},  // frames never painted
    };
    for (const Case &c : cases) {
        TProbeOwner owner;
        bool freed = false;
        auto fade = New<TProbeFade>(&owner, FadingDuration, &freed);
        bool painted = false;
        fade->InitializeFrame1(c.frame, [&](TCanvas *, const RECT &) { painted = true; });
        fade->InitializeFrame2(c.frame, [&](TCanvas *, const RECT &) { painted = true; });
        // Frame painters run only for a non-empty frame rect.
        EXPECT_EQ(painted, !IsRectEmpty(&c.frame));
        if (painted) {
            for (TORBDib *dib : {fade->Frame1(), fade->Frame2()}) {
                // GdiFlush completes pending GDI work before the DIB memory is written directly.
                GdiFlush();
                // Frames are filled opaque, so any painting into the target would show up as
                // non-zero pixels.
                std::fill(dib->Colors(), dib->Colors() + dib->ColorCount(), TORBPixel32{0, 0, 255, 255});
            }
        }
        TProbeFade *animation = fade.release();
        animation->Run();
        Advance(50);
        animation->Update();
        TORBDib target(40, 30);
        // Draw still returns true because the animation is found, but the size mismatch paints
        // nothing and leaves it finished.
        EXPECT_TRUE(Manager()->Draw(&owner, target.Canvas(), c.draw));
        GdiFlush();
        EXPECT_TRUE(std::all_of(target.Colors(), target.Colors() + target.ColorCount(), [](const TORBPixel32 &p) {
            return p == TORBPixel32{0, 0, 0, 0};
        }));
        EXPECT_TRUE(animation->Finished());
        EXPECT_FALSE(freed);
        // The finished animation is freed on the next tick, after which Draw finds nothing.
        Manager()->Timer();
        EXPECT_TRUE(freed);
        EXPECT_FALSE(Manager()->Draw(&owner, target.Canvas(), c.draw));
    }
}

TEST_F(AnimationTest, AllocatedFramesHaveTheSizeAndAreTransparent) {
    TProbeOwner owner;
    auto fade = New<TProbeFade>(&owner, 100, nullptr);
    // Before any allocation the frame exists but is empty.
    EXPECT_TRUE(fade->Frame1()->IsEmpty());
    TORBDib *frame = fade->AllocateFrame2(RECT{3, 4, 13, 10});
    EXPECT_EQ(frame, fade->Frame2());
    GdiFlush();
    std::fill(frame->Colors(), frame->Colors() + frame->ColorCount(), TORBPixel32{1, 2, 3, 4});
    // Both rects are 10×6, so reallocating at the same size from a different origin must still
    // clear the earlier fill to zeros.
    frame = fade->AllocateFrame2(RECT{0, 0, 10, 6}); // same size: cleared all the same
    EXPECT_EQ(frame->Width(), 10);
    EXPECT_EQ(frame->Height(), 6);
    GdiFlush();
    EXPECT_TRUE(std::all_of(frame->Colors(), frame->Colors() + frame->ColorCount(), [](const TORBPixel32 &p) {
        return p == TORBPixel32{0, 0, 0, 0};
    }));
}

// ---- A real window on the real timer ---------------------------------------------------

// A shown window whose paint lets the manager paint the fade and paints its end picture
// otherwise, as the controls do; Animate invalidates it.
class TFadingWindow : public TObject, public IORBAnimateControl {
public:
    // One WM_PAINT: whether an animation of the window was listed at that time, and its progress,
    // or −1 if none was.
    struct TPaint {
        bool Animated;
        float Progress;
    };
    std::vector<TPaint> Paints;
    TORBAnimation *Running = nullptr;

    // The window class is registered once for all instances, and this is passed as the create
    // parameter so WndProc can find the object.
    TFadingWindow() {
        static const ATOM windowClass = Register();
        FHandle = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(windowClass), L"", WS_POPUP, 60, 60,
                                  kFrameWidth, kFrameHeight, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    ~TFadingWindow() override {
        if (FHandle) DestroyWindow(FHandle);
    }
    HWND Handle() const { return FHandle; }
    // Animate only invalidates; the drawing happens later in WM_PAINT, using the manager's state
    // at that time.
    void Animate() override { InvalidateRect(FHandle, nullptr, FALSE); }

private:
    static ATOM Register() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &WndProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ORBAnimationTestWindow";
        return RegisterClassW(&windowClass);
    }
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
        // WM_NCCREATE carries the create parameters, so the object pointer is stored there; until
        // it is set, messages go to DefWindowProcW.
        if (msg == WM_NCCREATE)
            SetWindowLongPtrW(wnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW *>(lp)->lpCreateParams));
        auto *self = reinterpret_cast<TFadingWindow *>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (msg != WM_PAINT || !self) return DefWindowProcW(wnd, msg, wp, lp);
        PAINTSTRUCT ps;
        BeginPaint(wnd, &ps);
        // Paint is wrapped in obRouteExceptions because the window procedure is noexcept, and
        // EndPaint follows it.
        obRouteExceptions([&] { self->Paint(ps.hdc); });
        EndPaint(wnd, &ps);
        return 0;
    }
    void Paint(HDC dc) {
        TCanvas canvas;
        canvas.SetHandle(dc);
        const RECT r{0, 0, kFrameWidth, kFrameHeight};
        TORBAnimation *animation = nullptr;
        // Progress is read before Draw, so the record matches the state the manager paints from.
        const bool animated = obAnimationManager()->Find(this, animation);
        Paints.push_back({animated, animated ? animation->Progress() : -1.0f});
        // When no animation of this window is listed, the end picture is a solid fill.
        if (!obAnimationManager()->Draw(this, &canvas, r)) {
            canvas.Brush()->SetColor(RGBColor(0, 0, 255));
            canvas.FillRect(r);
        }
        // The handle is detached before the canvas goes out of scope, because the DC belongs to
        // BeginPaint.
        canvas.SetHandle(nullptr);
    }

    HWND FHandle = nullptr;
};

TEST_F(AnimationTest, TheTimerFadesAWindowToItsEndPicture) {
    // Clearing the clock makes the manager read the performance counter again, so the real timer
    // drives progress.
    Manager()->SetClock(nullptr); // the performance counter
    TFadingWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ShowWindow(window.Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    // The initial paint is discarded, so Paints holds only the paints caused by the fade.
    window.Paints.clear();

    bool freed = false;
    auto fade = New<TProbeFade>(&window, FadingDuration, &freed);
    const RECT frame{0, 0, kFrameWidth, kFrameHeight};
    fade->InitializeFrame1(frame, PaintPicture(&Picture1));
    fade->InitializeFrame2(frame, PaintPicture(&Picture2));
    fade.release()->Run();

    // Pumps messages for up to 5000 ms until the fade has freed itself and a last paint found no
    // animation.
    EXPECT_TRUE(
        ProcessMessagesUntil([&] { return freed && !window.Paints.empty() && !window.Paints.back().Animated; }, 5000));
    ASSERT_GE(window.Paints.size(), 2u);
    EXPECT_TRUE(window.Paints.front().Animated);
    float previous = 0;
    // Every paint except the last must see the animation, with progress that never decreases.
    for (size_t i = 0; i + 1 < window.Paints.size(); ++i) {
        EXPECT_TRUE(window.Paints[i].Animated) << i;
        EXPECT_GE(window.Paints[i].Progress, previous) << i;
        previous = window.Paints[i].Progress;
    }
    EXPECT_FALSE(window.Paints.back().Animated) << "the repaint after the end paints the end picture itself";
    EXPECT_EQ(Manager()->List().Count(), 0);
    EXPECT_FALSE(Manager()->Enabled());
}

} // namespace
