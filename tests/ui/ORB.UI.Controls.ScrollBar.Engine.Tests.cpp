// The scroll bar engine against a recording owner and an appearance of known sizes: stored
// ranges and positions, the thumb's place, the hit test, scroll codes, auto-repeat on a fake
// clock that fires the repeat timer when it is due, thumb drags with snap-back, and the part
// states with their fades.
#include "ORB.UI.Controls.ScrollBar.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using P = TORBScrollBarPart;
using SC = TScrollCode;
using Kind = TScrollBarKind;

struct TScrollRecord {
    int64_t Time;
    SC Code;
    int32_t Pos;
    bool operator==(const TScrollRecord &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TScrollRecord &r) {
    return out << "{" << r.Time << " ms, code " << static_cast<int>(r.Code) << ", pos " << r.Pos << "}";
}

// The owner: records scrolls (stamped with the fake clock), repaints and updates; the pointer
// is wherever the test puts it.
class TProbeOwner : public IORBScrollBar {
public:
    int64_t Now = 0;
    bool Enabled = true;
    bool Fading = false;
    POINT Pointer{-1000, -1000}; // client coordinates
    std::vector<TScrollRecord> Scrolls;
    std::function<void(SC, int32_t &)> OnScroll;
    int32_t Updates = 0;
    std::vector<RECT> Invalidated;

    int32_t GetCurrentDpi() override { return 96; }
    bool GetEnabled() override { return Enabled; }
    void InvalidateRect(const RECT &r) override { Invalidated.push_back(r); }
    void Update() override { ++Updates; }
    POINT ClientToScreen(POINT p) override { return p; }
    POINT ScreenToClient(POINT) override { return Pointer; }
    bool IsFadingEnabled() override { return Fading; }
    void Scroll(SC code, int32_t &pos) override {
        if (OnScroll) OnScroll(code, pos);
        Scrolls.push_back({Now, code, pos});
    }
};

// Buttons, thickness and thumb of 15 pixels, unless a test says otherwise.
class TProbeAppearance : public IORBScrollBarAppearance {
public:
    int32_t Button = 15;
    int32_t Nominal = 15;
    bool Resizable = true;
    RECT Extends{0, 0, 0, 0};
    std::vector<std::pair<P, uint8_t>> Drawn;

    int32_t GetButtonDownSize(Kind) override { return Button; }
    int32_t GetButtonUpSize(Kind) override { return Button; }
    int32_t GetScrollBarSize(Kind) override { return 15; }
    RECT GetThumbExtends(Kind) override { return Extends; }
    int32_t GetThumbNominalSize(Kind) override { return Nominal; }
    bool IsThumbResizable(Kind) override { return Resizable; }
    void DrawBackground(TCanvas *, const RECT &, Kind) override {}
    void DrawPart(TCanvas *canvas, const RECT &r, P part, uint8_t state, Kind) override {
        Drawn.push_back({part, state});
        canvas->Brush()->SetColor(static_cast<TColor>(RGB(40 * state, 0, 0)));
        canvas->FillRect(r);
    }
};

// A window timer as the repeat timer sees it: due one interval after it was (re)started, and
// periodic from then on. Sync after every event that may have changed the timer.
class TFakeClock {
public:
    explicit TFakeClock(TProbeOwner &owner, TORBTimer *timer) : FOwner(owner), FTimer(timer) {}

    void Sync() {
        const bool enabled = FTimer->Enabled();
        if (enabled && (!FWasEnabled || FTimer->Interval() != FWasInterval)) FDue = FOwner.Now + FTimer->Interval();
        FWasEnabled = enabled;
        FWasInterval = FTimer->Interval();
    }
    // Fires every tick due up to `until`, then stands at `until`.
    void RunUntil(int64_t until) {
        while (FTimer->Enabled() && FDue <= until) {
            FOwner.Now = FDue;
            FTimer->Timer();
            FWasEnabled = FTimer->Enabled();
            FWasInterval = FTimer->Interval();
            FDue = FOwner.Now + FTimer->Interval();
        }
        FOwner.Now = until;
    }

private:
    TProbeOwner &FOwner;
    TORBTimer *FTimer;
    int64_t FDue = 0;
    bool FWasEnabled = false;
    uint32_t FWasInterval = 0;
};

// A vertical bar of 15 x 200: up button 0..15, track 15..185, down button 185..200.
class ScrollBarEngine : public ::testing::Test {
protected:
    void SetUp() override {
        Bar = New<TORBScrollBarSubClass>(&Owner, Kind::sbVertical, &Look);
        Bar->Calculate(kBounds);
        Clock = std::make_unique<TFakeClock>(Owner, Bar->Timer());
    }

    void Press(int64_t time, int32_t x, int32_t y, TShiftState shift = {}, TMouseButton button = TMouseButton::mbLeft) {
        Owner.Now = time;
        Owner.Pointer = POINT{x, y};
        Bar->MouseDown(button, shift, x, y);
        Clock->Sync();
    }
    void Move(int64_t time, int32_t x, int32_t y) {
        Clock->RunUntil(time);
        Owner.Pointer = POINT{x, y};
        Bar->MouseMove(x, y);
        Clock->Sync();
    }
    void Release(int64_t time, int32_t x, int32_t y) {
        Clock->RunUntil(time);
        Owner.Pointer = POINT{x, y};
        Bar->MouseUp(TMouseButton::mbLeft, {}, x, y);
        Clock->Sync();
    }
    RECT ThumbBounds() const { return Bar->Thumb()->Bounds; }

    static constexpr RECT kBounds{0, 0, 15, 200};
    TProbeOwner Owner;
    TProbeAppearance Look;
    TOwned<TORBScrollBarSubClass> Bar;
    std::unique_ptr<TFakeClock> Clock;
};

TEST_F(ScrollBarEngine, ANewBarAndItsPositionOnePastMax) {
    EXPECT_EQ(Bar->Min(), 0);
    EXPECT_EQ(Bar->Max(), 100);
    EXPECT_EQ(Bar->Page(), 0);
    EXPECT_EQ(Bar->Position(), 0);
    EXPECT_EQ(Bar->SmallChange(), 1);
    EXPECT_EQ(Bar->Timer()->Interval(), 400u);
    EXPECT_FALSE(Bar->Timer()->Enabled());
    EXPECT_FALSE(Bar->Timer()->HighResolution());

    EXPECT_TRUE(Bar->SetScrollParams(Bar->Min(), Bar->Max(), 1000, Bar->Page(), true));
    EXPECT_EQ(Bar->Position(), 101) << "Max - Page + 1 with Page 0";
    EXPECT_FALSE(Bar->SetScrollParams(0, 100, 1000, 0, true)) << "no change to report";
}

TEST_F(ScrollBarEngine, StoredRangePageAndPosition) {
    struct Case {
        bool resizable;
        int32_t min, max, pos, page;
        int32_t storedMin, storedMax, storedPage, storedPos;
    };
    const Case cases[] = {
        // A fixed-size thumb folds the page into the range: positions run 0 to 90.
        {false, 0, 99, 50, 10, 0, 89, 0, 50},
        {false, 0, 99, 95, 10, 0, 89, 0, 90},
        {false, 0, 99, -5, 10, 0, 89, 0, 0},
        {false, 0, 99, 500, 1, 0, 99, 0, 100}, // a page of one is not subtracted
        {true, 0, 99, 95, 10, 0, 99, 10, 90},
        {true, 0, 99, 95, 99, 0, 99, 99, 1},
        // Max below Min: Max = Min.
        {true, 10, 5, 7, 0, 10, 10, 0, 10},
        {true, 10, 5, 70, 0, 10, 10, 0, 11},
        {true, 10, 5, 70, 1, 10, 10, 1, 10},
        // A page that covers the range leaves nothing to scroll, with either thumb.
        {true, 0, 99, 50, 100, 0, 99, 100, 0},
        {true, 0, 99, 50, 500, 0, 99, 100, 0},
        {false, 0, 99, 50, 100, 0, 99, 100, 0},
        {false, 5, 5, 9, 1, 5, 5, 1, 5},
        // A negative page is no page.
        {true, 0, 99, 200, -5, 0, 99, 0, 100},
        // The widest range: the position stops at the largest integer.
        {true, INT_MIN, INT_MAX, INT_MAX, 0, INT_MIN, INT_MAX, 0, INT_MAX},
        {true, INT_MIN, INT_MAX, INT_MIN, 0, INT_MIN, INT_MAX, 0, INT_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.resizable ? "resizable " : "fixed ") << c.min << ".." << c.max << " pos "
                                        << c.pos << " page " << c.page);
        Look.Resizable = c.resizable;
        Bar->SetScrollParams(c.min, c.max, c.pos, c.page, false);
        EXPECT_EQ(Bar->Min(), c.storedMin);
        EXPECT_EQ(Bar->Max(), c.storedMax);
        EXPECT_EQ(Bar->Page(), c.storedPage);
        EXPECT_EQ(Bar->Position(), c.storedPos);
        Bar->SetScrollParams(0, 100, 0, 0, false);
    }
}

TEST_F(ScrollBarEngine, ThumbPlaceAndLength) {
    struct Case {
        int32_t max, pos, page, barLength;
        bool enabled;
        int32_t thumbTop, thumbBottom; // 0, 0: no thumb
    };
    const Case cases[] = {
        {100, 0, 0, 200, true, 15, 30},
        {100, 50, 0, 200, true, 92, 107},                 // 15 + 155 * 50 / 100
        {100, 100, 0, 200, true, 170, 185},               // at Max: the end of the track
        {100, 101, 0, 200, true, 170, 185},               // one past Max stays in the track
        {99, 0, 10, 200, true, 15, 32},                   // 10 * 170 / 100 = 17
        {99, 90, 10, 200, true, 168, 185},                // the last page ends the track
        {99, 45, 10, 200, true, 91, 108},                 // 15 + 153 * 45 / 90
        {99, 0, 2, 200, true, 15, 30},                    // never shorter than the nominal length
        {99, 0, 100, 200, true, 15, 185},                 // a page that covers the range fills the track
        {0, 0, 1, 200, true, 0, 0},                       // Max = Min with a page: no thumb
        {0, 0, 0, 200, true, 15, 30},                     // Max = Min without one: at the start
        {100, 50, 0, 200, false, 0, 0},                   // disabled: no thumb
        {100, 50, 0, 44, true, 0, 0},                     // a track shorter than the thumb: no thumb
        {100, 50, 0, 45, true, 15, 30},                   // a track as long as the thumb
        {100000000, 99999001, 1000, 200, true, 170, 185}, // long documents: no 32-bit overflow
        {100000000, 50000000, 1000, 200, true, 92, 107},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max << " pos " << c.pos << " page " << c.page << " length "
                                        << c.barLength << (c.enabled ? "" : " disabled"));
        Owner.Enabled = c.enabled;
        Bar->Calculate(RECT{0, 0, 15, c.barLength});
        Bar->SetScrollParams(0, c.max, c.pos, c.page, false);
        const RECT thumb = ThumbBounds();
        EXPECT_EQ(thumb.top, c.thumbTop);
        EXPECT_EQ(thumb.bottom, c.thumbBottom);
        if (c.thumbBottom > 0) {
            EXPECT_EQ(thumb.left, 0);
            EXPECT_EQ(thumb.right, 15) << "the thumb spans the whole thickness";
        }
        EXPECT_EQ(Bar->ButtonUp()->Bounds.bottom, 15);
        EXPECT_EQ(Bar->ButtonDown()->Bounds.top, c.barLength - 15);
    }
}

TEST_F(ScrollBarEngine, HorizontalBarsLayOutAlongTheirWidth) {
    auto bar = New<TORBScrollBarSubClass>(&Owner, Kind::sbHorizontal, &Look);
    bar->Calculate(RECT{10, 5, 210, 20});
    bar->SetScrollParams(0, 99, 90, 10, false);
    const RECT up = bar->ButtonUp()->Bounds, down = bar->ButtonDown()->Bounds, thumb = bar->Thumb()->Bounds;
    EXPECT_EQ(up.left, 10);
    EXPECT_EQ(up.right, 25);
    EXPECT_EQ(down.left, 195);
    EXPECT_EQ(down.right, 210);
    EXPECT_EQ(thumb.left, 178);
    EXPECT_EQ(thumb.right, 195);
    EXPECT_EQ(thumb.top, 5);
    EXPECT_EQ(thumb.bottom, 20);
    EXPECT_EQ(bar->HitTest(12, 10), P::sbpLineUp);
    EXPECT_EQ(bar->HitTest(100, 10), P::sbpPageUp);
    EXPECT_EQ(bar->HitTest(180, 10), P::sbpThumbnail);
    EXPECT_EQ(bar->HitTest(205, 10), P::sbpLineDown);
}

TEST_F(ScrollBarEngine, HitTest) {
    Bar->SetScrollParams(0, 99, 45, 10, false); // thumb 91..108
    Look.Extends = RECT{0, 2, 0, 3};            // drawn and hit 2 above and 3 below
    struct Case {
        int32_t x, y;
        P part;
    };
    const Case cases[] = {
        {7, 0, P::sbpLineUp},     {7, 14, P::sbpLineUp},     {7, 15, P::sbpPageUp},    {7, 88, P::sbpPageUp},
        {7, 89, P::sbpThumbnail}, {7, 110, P::sbpThumbnail}, {7, 111, P::sbpPageDown}, {7, 184, P::sbpPageDown},
        {7, 185, P::sbpLineDown}, {7, 199, P::sbpLineDown},  {7, 200, P::sbpNone},     {15, 100, P::sbpNone},
        {-1, 100, P::sbpNone},
    };
    for (const Case &c : cases) EXPECT_EQ(Bar->HitTest(c.x, c.y), c.part) << c.x << "," << c.y;

    Owner.Enabled = false; // no thumb: no track parts either
    Bar->Calculate(kBounds);
    EXPECT_EQ(Bar->HitTest(7, 50), P::sbpNone);
    EXPECT_EQ(Bar->HitTest(7, 100), P::sbpNone);
    EXPECT_EQ(Bar->HitTest(7, 5), P::sbpLineUp);
}

TEST_F(ScrollBarEngine, ScrollCodesMoveTheClampedPositionThroughTheOwner) {
    struct Case {
        SC code;
        int32_t from, to;
    };
    const Case cases[] = {
        {SC::scLineUp, 50, 47},    {SC::scLineDown, 50, 53}, {SC::scPageUp, 50, 40},   {SC::scPageDown, 50, 60},
        {SC::scLineUp, 1, 0},      {SC::scLineDown, 89, 90}, {SC::scPageDown, 85, 90}, {SC::scPageUp, 5, 0},
        {SC::scTop, 50, 0},        {SC::scBottom, 50, 90},   {SC::scPosition, 50, 50}, {SC::scTrack, 50, 50},
        {SC::scEndScroll, 50, 50},
    };
    Bar->SetSmallChange(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << static_cast<int>(c.code) << " from " << c.from);
        Bar->SetScrollParams(0, 99, c.from, 10, false);
        Owner.Scrolls.clear();
        Owner.Invalidated.clear();
        Bar->Scroll(c.code);
        EXPECT_EQ(Bar->Position(), c.to);
        EXPECT_EQ(Owner.Scrolls, (std::vector<TScrollRecord>{{0, c.code, c.to}})) << "the owner sees the new position";
        EXPECT_EQ(Owner.Invalidated.empty(), c.from == c.to) << "a change repaints";
    }

    // A page smaller than the small change pages by the small change.
    Bar->SetSmallChange(20);
    Bar->SetScrollParams(0, 99, 50, 10, false);
    Bar->Scroll(SC::scPageDown);
    EXPECT_EQ(Bar->Position(), 70);

    // The owner may change the position; the result is clamped again.
    Owner.OnScroll = [](SC, int32_t &pos) { pos = pos * 10; };
    Bar->Scroll(SC::scLineUp);
    EXPECT_EQ(Bar->Position(), 90);
    Owner.OnScroll = [](SC, int32_t &pos) { pos = -7; };
    Bar->Scroll(SC::scTrack);
    EXPECT_EQ(Bar->Position(), 0);
}

TEST_F(ScrollBarEngine, APageThatFitsLeavesNothingToScroll) {
    for (bool resizable : {true, false}) {
        SCOPED_TRACE(resizable ? "resizable thumb" : "fixed thumb");
        Look.Resizable = resizable;
        Bar->SetScrollParams(0, 49, 0, 50, false);
        for (SC code : {SC::scLineDown, SC::scPageDown, SC::scBottom}) {
            Bar->Scroll(code);
            EXPECT_EQ(Bar->Position(), 0) << static_cast<int>(code);
        }
        // Pressing and dragging the thumb that fills the track neither moves nor divides by zero.
        EXPECT_EQ(Bar->HitTest(7, 100), P::sbpThumbnail);
        Owner.Scrolls.clear();
        Press(0, 7, 100);
        Move(10, 7, 180);
        Move(20, 7, 20);
        Release(30, 7, 20);
        EXPECT_EQ(Bar->Position(), 0);
        EXPECT_EQ(Owner.Scrolls,
                  (std::vector<TScrollRecord>{{0, SC::scTrack, 0}, {30, SC::scPosition, 0}, {30, SC::scEndScroll, 0}}));
    }
}

TEST_F(ScrollBarEngine, AThumbAsLongAsTheTrackIsDraggedWithoutDividingByZero) {
    Bar->Calculate(RECT{0, 0, 15, 45}); // track 15..30, thumb 15 long
    Bar->SetScrollParams(0, 100, 60, 0, false);
    ASSERT_EQ(ThumbBounds().top, 15);
    ASSERT_EQ(ThumbBounds().bottom, 30);
    Press(0, 7, 20);
    Move(10, 7, 40);
    Release(20, 7, 40);
    EXPECT_EQ(Bar->Position(), 60);
    EXPECT_EQ(Bar->PressedPart(), P::sbpNone);
}

// The repeat table on the fake clock: a held button scrolls at the press, after 400 ms, then
// every 60 ms while the pointer stays on it.
TEST_F(ScrollBarEngine, AHeldButtonRepeatsAt400ThenEvery60Milliseconds) {
    Bar->SetScrollParams(0, 1000, 500, 0, false);
    Press(0, 7, 190); // the down button
    Clock->RunUntil(700);
    std::vector<int64_t> times;
    for (const TScrollRecord &r : Owner.Scrolls) {
        EXPECT_EQ(r.Code, SC::scLineDown);
        times.push_back(r.Time);
    }
    EXPECT_EQ(times, (std::vector<int64_t>{0, 400, 460, 520, 580, 640, 700}));
    EXPECT_EQ(Bar->Position(), 507);
    EXPECT_EQ(Bar->Timer()->Interval(), 60u);

    // Off the button the repeat pauses; back on it, it resumes one interval later.
    Owner.Scrolls.clear();
    Move(730, 7, 50);
    EXPECT_FALSE(Bar->Timer()->Enabled());
    EXPECT_EQ(Bar->PressedPart(), P::sbpLineDown);
    EXPECT_EQ(Bar->HotPart(), P::sbpPageUp);
    Clock->RunUntil(1000);
    EXPECT_TRUE(Owner.Scrolls.empty());
    Move(1000, 7, 195);
    Clock->RunUntil(1130);
    EXPECT_EQ(Owner.Scrolls, (std::vector<TScrollRecord>{{1060, SC::scLineDown, 508}, {1120, SC::scLineDown, 509}}));

    // A pointer that left without a move stops the repeat at the next tick.
    Owner.Scrolls.clear();
    Owner.Pointer = POINT{7, 100};
    Clock->RunUntil(1300);
    EXPECT_TRUE(Owner.Scrolls.empty());
    EXPECT_FALSE(Bar->Timer()->Enabled());

    Release(1400, 7, 100);
    EXPECT_EQ(Owner.Scrolls, (std::vector<TScrollRecord>{{1400, SC::scEndScroll, 509}}));
    EXPECT_EQ(Bar->PressedPart(), P::sbpNone);
    EXPECT_FALSE(Bar->Timer()->Enabled());
}

TEST_F(ScrollBarEngine, AHeldPageStopsWhenTheThumbReachesThePointer) {
    Bar->SetScrollParams(0, 99, 0, 10, false); // thumb 15..32
    Press(0, 7, 120);
    Clock->RunUntil(2000);
    std::vector<int32_t> positions;
    for (const TScrollRecord &r : Owner.Scrolls) positions.push_back(r.Pos);
    EXPECT_EQ(positions, (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Owner.Scrolls.back().Time, 640);
    EXPECT_EQ(Bar->HitTest(7, 120), P::sbpThumbnail);
    EXPECT_FALSE(Bar->Timer()->Enabled());
}

TEST_F(ScrollBarEngine, ATickWithNothingToRepeatEndsThePress) {
    Bar->SetScrollParams(0, 100, 50, 0, false);
    Press(0, 7, 100); // the thumb: no repeat
    Bar->Timer()->Timer();
    EXPECT_EQ(Bar->PressedPart(), P::sbpNone);
    EXPECT_EQ(Owner.Scrolls.back().Code, SC::scEndScroll);
}

TEST_F(ScrollBarEngine, ThumbDragScrollCodesAndSnapBackBeyond120Pixels) {
    Bar->SetScrollParams(0, 1000, 5, 0, false); // the thumb stands at the track's start
    ASSERT_EQ(ThumbBounds().top, 15);
    Press(0, 7, 20);
    EXPECT_EQ(Bar->PressedPart(), P::sbpThumbnail);
    Move(10, 7, 51);   // 31 of 155 pixels: position 200
    Move(20, 7, 51);   // no change, no code
    Move(30, 134, 51); // 119 pixels right of the bar: still dragging
    Move(40, 7, 20);   // back where the drag began: the position it began with
    Move(50, 7, 98);   // 78 pixels: 503
    ASSERT_EQ(ThumbBounds().top, 93);
    Move(60, 135, 98); // 120 pixels away: the thumb and the position snap back
    EXPECT_EQ(ThumbBounds().top, 15);
    EXPECT_EQ(Bar->Position(), 5);
    Move(70, 7, -130); // far above: still snapped
    Move(80, 7, -99);  // within 120 pixels again: the drag resumes, the thumb held at the start
    Move(90, 7, 300);  // below the track's end, within 120 pixels of the bar: the end
    EXPECT_EQ(ThumbBounds().bottom, 185);
    Release(100, 7, 300);
    EXPECT_EQ(Owner.Scrolls, (std::vector<TScrollRecord>{
                                 {0, SC::scTrack, 5},
                                 {10, SC::scTrack, 200},
                                 {40, SC::scTrack, 5},
                                 {50, SC::scTrack, 503},
                                 {60, SC::scTrack, 5},
                                 {80, SC::scTrack, 0},
                                 {90, SC::scTrack, 1000},
                                 {100, SC::scPosition, 1000},
                                 {100, SC::scEndScroll, 1000},
                             }));
    EXPECT_EQ(Bar->Position(), 1000);
    EXPECT_EQ(Bar->PressedPart(), P::sbpNone);
    EXPECT_EQ(ThumbBounds().bottom, 185) << "after the release the thumb stands for the position";
}

TEST_F(ScrollBarEngine, ReleasedWhileSnappedBackKeepsThePositionTheDragBeganWith) {
    Bar->SetScrollParams(0, 1000, 5, 0, false);
    // A click on the thumb without a move keeps the position, though the thumb's place (the
    // track's start) maps back to 0.
    Press(0, 7, 20);
    Release(5, 7, 20);
    EXPECT_EQ(Bar->Position(), 5);
    Owner.Scrolls.clear();

    Press(0, 7, 20);
    Move(10, 7, 60);
    Move(20, 300, 60);
    Release(30, 300, 60);
    EXPECT_EQ(Bar->Position(), 5);
    EXPECT_EQ(Owner.Scrolls.back(), (TScrollRecord{30, SC::scEndScroll, 5}));
}

TEST_F(ScrollBarEngine, ShiftOrMiddleClickOnTheTrackCentresTheThumbOnThePointerAndDrags) {
    for (TMouseButton button : {TMouseButton::mbLeft, TMouseButton::mbMiddle}) {
        SCOPED_TRACE(button == TMouseButton::mbLeft ? "shift-click" : "middle click");
        Bar->SetScrollParams(0, 99, 0, 10, false); // thumb 15..32, 17 long
        Owner.Scrolls.clear();
        const TShiftState shift =
            button == TMouseButton::mbLeft ? TShiftState{TShiftStateItem::ssShift} : TShiftState{};
        Press(0, 7, 120, shift, button);
        EXPECT_EQ(Bar->PressedPart(), P::sbpThumbnail);
        EXPECT_EQ(ThumbBounds().top, 120 - 8);
        EXPECT_EQ(Bar->Position(), 57); // 90 * (112 - 15) / 153
        ASSERT_EQ(Owner.Scrolls.size(), 2u);
        EXPECT_EQ(Owner.Scrolls[0], (TScrollRecord{0, SC::scTrack, 0}));
        EXPECT_EQ(Owner.Scrolls[1], (TScrollRecord{0, SC::scTrack, 57}));
        Move(10, 7, 130);
        EXPECT_EQ(ThumbBounds().top, 130 - 8);
        Release(20, 7, 130);
        EXPECT_EQ(Owner.Scrolls.back().Code, SC::scEndScroll);
    }
    // The right button does nothing.
    Owner.Scrolls.clear();
    Press(0, 7, 120, {}, TMouseButton::mbRight);
    EXPECT_TRUE(Owner.Scrolls.empty());
    EXPECT_EQ(Bar->PressedPart(), P::sbpNone);
}

TEST_F(ScrollBarEngine, PartStatesFollowHoverPressAndEnabled) {
    Bar->SetScrollParams(0, 99, 45, 10, false);
    auto states = [&] {
        return std::vector<int>{Bar->ButtonUp()->State, Bar->Thumb()->State, Bar->ButtonDown()->State};
    };
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));
    Move(0, 7, 5);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    Move(0, 7, 100);
    EXPECT_EQ(states(), (std::vector<int>{0, 1, 0}));
    Press(0, 7, 100);
    EXPECT_EQ(states(), (std::vector<int>{0, 2, 0}));
    Bar->MouseLeave(); // a drag keeps its states
    EXPECT_EQ(states(), (std::vector<int>{0, 2, 0}));
    Release(0, 7, 195);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 1}));
    Bar->MouseLeave();
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0}));

    Owner.Enabled = false;
    Bar->Calculate(kBounds);
    EXPECT_EQ(states(), (std::vector<int>{3, 3, 3}));
}

TEST_F(ScrollBarEngine, LeavingTheHotStateFadesOnlyWhenTheOwnerFades) {
    TORBAnimation *animation = nullptr;
    Move(0, 7, 5);
    Bar->MouseLeave();
    EXPECT_FALSE(obAnimationManager()->Find(Bar->ButtonUp(), animation)) << "fading off";

    Owner.Fading = true;
    Move(0, 7, 5);
    EXPECT_FALSE(obAnimationManager()->Find(Bar->ButtonUp(), animation)) << "entering the hot state does not fade";
    Owner.Invalidated.clear();
    Bar->MouseLeave();
    ASSERT_TRUE(obAnimationManager()->Find(Bar->ButtonUp(), animation));
    EXPECT_EQ(animation->Duration(), FadingDuration);
    EXPECT_EQ(Bar->ButtonUp()->State, 0);
    ASSERT_FALSE(Owner.Invalidated.empty());
    EXPECT_EQ(Owner.Invalidated.back().bottom, 15) << "the button's own rectangle is repainted";
    // The frames were painted hot, then normal.
    ASSERT_GE(Look.Drawn.size(), 2u);
    EXPECT_EQ(Look.Drawn[Look.Drawn.size() - 2], (std::pair<P, uint8_t>{P::sbpLineUp, 1}));
    EXPECT_EQ(Look.Drawn.back(), (std::pair<P, uint8_t>{P::sbpLineUp, 0}));

    // Freeing the engine ends the fade with its item.
    Bar.reset();
    EXPECT_EQ(obAnimationManager()->List().Count(), 0);
}

} // namespace
