// Scroll bars inside a compound control, without a window: the layout of buttons and thumb for
// scroll ranges (hidden bars, proportional, least-length and fixed thumbs), line buttons and
// their repeat, page steps on the track until the thumb reaches the pointer, the thumb's jump
// and drag (limits, the 120-pixel leash, cancel), hit-test flags and the hot-to-normal fade.
// The bars run in a real sub-class whose container is a plain component; their textures come
// from a small skin served in place of the default one.
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"

#include "ORB.Graphics.SkinImageSet.h"
#include "ORB.UI.Animation.h"
#include "ORB.UI.Resources.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "MessageLoop.h"
#include "Streams.h"
#include "ORB.UI.Buttons.Tests.Skin.h"
#include "ORB.UI.Controls.CompoundControl.TestSupport.h"
#include "ORB.UI.Controls.ScrollBar.TestSkin.h"
#include "platform/ControlTestSupport.h"

#include "base/RectCompare.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// ---- A skin with the scroll box textures ----------------------------------------------------

// Tracks 15 thick, buttons 15 long, thumbs 15 long with 2 pixels of content offset at either
// end (so their least length is 11); a fixed thumb is drawn centred without margins or offsets.
std::vector<scrollbar_skin::TItem> ScrollSkin(bool fixedThumb) {
    std::vector<scrollbar_skin::TItem> items = scrollbar_skin::ScrollBoxItems(false, fixedThumb);
    if (fixedThumb) return items;
    for (scrollbar_skin::TItem &item : items) {
        if (item.ID == L"ScrollBox.Textures.Vert.Thumb") item.Images[0].ContentOffsets = RECT{1, 2, 1, 2};
        if (item.ID == L"ScrollBox.Textures.Horz.Thumb") item.Images[0].ContentOffsets = RECT{2, 1, 2, 1};
    }
    return items;
}

// ---- A sub-class without a window ----------------------------------------------------------

class THost : public TComponent, public IORBCompoundControlSubClassContainer {
public:
    THost() : TComponent(nullptr) {}
    TOwned<TFont> Font = New<TFont>();
    std::vector<RECT> Invalidated;

    int32_t GetCurrentDpi() override { return 96; }
    bool GetEnabled() override { return true; }
    void InvalidateRect(const RECT &r) override { Invalidated.push_back(r); }
    void Update() override {}
    POINT ClientToScreenPoint(POINT p) override { return p; }
    POINT ScreenToClientPoint(POINT p) override { return p; }
    bool CanFocus() override { return false; }
    TWinControl *GetControl() override { return nullptr; }
    bool GetFocused() override { return false; }
    TFont *GetFont() override { return Font.get(); }
    bool GetMouseCapture() override { return false; }
    void SetFocus() override {}
    void SetMouseCapture(bool) override {}
    void UpdateCursor() override {}
};

class TBareSubClass : public TORBCompoundControlSubClass {
public:
    using TORBCompoundControlSubClass::ProcessMouseDown;
    using TORBCompoundControlSubClass::ProcessMouseUp;
    using TORBCompoundControlSubClass::TORBCompoundControlSubClass;

protected:
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override {
        return New<TORBCompoundControlContainerViewInfo>(this);
    }
};

using test_compound::TLeftButtonHeld;

TORBCompoundControlScrollInfo ScrollRange(int32_t min, int32_t max, int32_t page, int32_t position,
                                          int32_t lineSize = 5) {
    TORBCompoundControlScrollInfo info;
    info.Min = min;
    info.Max = max;
    info.Page = page;
    info.Position = position;
    info.LineSize = lineSize;
    return info;
}

class ScrollBarsTest : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }
    void TearDown() override {
        FVert.reset();
        FHorz.reset();
        FHost.reset();
        FSkin.reset();
    }

    void Start(bool fixedThumb) {
        FVert.reset();
        FHorz.reset();
        FHost.reset();
        FSkin.reset();
        FSkin = std::make_unique<scrollbar_skin::TServedSkins>(ScrollSkin(fixedThumb));
        FHost = New<THost>();
        FSubClass = NewComponent<TBareSubClass>(FHost.get());
        FVert = New<TORBCompoundControlScrollBarViewInfo>(FSubClass, TScrollBarKind::sbVertical);
        FHorz = New<TORBCompoundControlScrollBarViewInfo>(FSubClass, TScrollBarKind::sbHorizontal);
        for (TORBCompoundControlScrollBarViewInfo *bar : {FVert.get(), FHorz.get()})
            bar->SetOnScroll([this, bar](TObject *sender, int32_t position) {
                EXPECT_EQ(sender, bar);
                Scrolled.push_back(position);
                if (Follow) { // as the scroll container does: the position comes back clamped
                    TORBCompoundControlScrollInfo info = bar->ScrollInfo();
                    info.Position = std::clamp(position, info.Min, info.Max - info.Page + 1);
                    bar->SetScrollParams(info);
                }
            });
        // A vertical track of 200 pixels between the buttons (15..215), a horizontal one of 200.
        FVert->Calculate(RECT{0, 0, 15, 230}, cccnStruct | cccnLayout);
        FHorz->Calculate(RECT{0, 0, 230, 15}, cccnStruct | cccnLayout);
    }

    static TORBCompoundControlScrollInfo Range(int32_t min, int32_t max, int32_t page, int32_t position,
                                               int32_t lineSize = 5) {
        return ScrollRange(min, max, page, position, lineSize);
    }

    static POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    std::unique_ptr<scrollbar_skin::TServedSkins> FSkin;
    TOwned<THost> FHost;
    TBareSubClass *FSubClass = nullptr; // owned by the host
    TOwned<TORBCompoundControlScrollBarViewInfo> FVert;
    TOwned<TORBCompoundControlScrollBarViewInfo> FHorz;
    std::vector<int32_t> Scrolled;
    bool Follow = true;
};

// ---- Geometry -------------------------------------------------------------------------------

TEST_F(ScrollBarsTest, TheLayoutPlacesButtonsAndThumbForTheScrollRange) {
    struct Case {
        TORBCompoundControlScrollInfo info;
        bool visible;
        int32_t thumbSize;
        int32_t thumbTop, thumbBottom; // the thumb without its margins, along the bar
        int32_t trackEnd;              // the end of the area in which the thumb's top may lie
    };
    const Case cases[] = {
        // Thumb 200 × 10 / 100 = 20 long; 180 pixels of travel for 90 positions.
        {Range(0, 99, 10, 0), true, 20, 15, 35, 195},
        {Range(0, 99, 10, 45), true, 20, 15 + 180 * 45 / 90, 15 + 180 * 45 / 90 + 20, 195},
        {Range(0, 99, 10, 90), true, 20, 195, 215, 195},
        {Range(0, 99, 10, 500), true, 20, 195, 215, 195},  // beyond the end: at the end
        {Range(10, 109, 10, 55), true, 20, 105, 125, 195}, // positions count from Min
        {Range(0, 999, 1, 0), true, 1, 15, 26, 204},       // thumb of 0.2 pixels: the least length, 11
        {Range(0, 10, 9, 0), true, 163, 15, 178, 52},      // Range 11 > Page + 1: shown
        {Range(0, 10, 10, 0), false, 0, 0, 0, 0},          // Range 11 = Page + 1: hidden
        {Range(0, 9, 10, 0), false, 0, 0, 0, 0},           // the page covers the range
        {Range(0, 0, 0, 0), false, 0, 0, 0, 0},
    };
    for (TORBCompoundControlScrollBarViewInfo *bar : {FVert.get(), FHorz.get()}) {
        const bool vertical = bar == FVert.get();
        for (const Case &c : cases) {
            bar->SetScrollParams(c.info);
            const std::string label = (vertical ? "vertical " : "horizontal ") + std::to_string(c.info.Max) + "/" +
                                      std::to_string(c.info.Page) + "@" + std::to_string(c.info.Position);
            EXPECT_EQ(bar->Visible(), c.visible) << label;
            EXPECT_EQ(bar->GetThickness(), c.visible ? 15 : 0) << label;
            if (!c.visible) continue;
            EXPECT_EQ(bar->ThumbSize(), c.thumbSize) << label;
            const RECT down = bar->LineDownButton()->Bounds();
            const RECT up = bar->LineUpButton()->Bounds();
            const RECT thumb = bar->Thumb()->Bounds();
            const RECT track = bar->ThumbTrackArea();
            if (vertical) {
                EXPECT_EQ(down, (RECT{0, 215, 15, 230})) << label;
                EXPECT_EQ(up, (RECT{0, 0, 15, 15})) << label;
                // The thumb is drawn beyond its place by its content offsets along the bar only.
                EXPECT_EQ(thumb, (RECT{0, c.thumbTop - 2, 15, c.thumbBottom + 2})) << label;
                EXPECT_EQ(bar->ThumbMargins(), (RECT{0, 2, 0, 2})) << label;
                EXPECT_EQ(track, (RECT{0, 15, 15, c.trackEnd})) << label;
            } else {
                EXPECT_EQ(down, (RECT{215, 0, 230, 15})) << label;
                EXPECT_EQ(up, (RECT{0, 0, 15, 15})) << label;
                EXPECT_EQ(thumb, (RECT{c.thumbTop - 2, 0, c.thumbBottom + 2, 15})) << label;
                EXPECT_EQ(bar->ThumbMargins(), (RECT{2, 0, 2, 0})) << label;
                EXPECT_EQ(track, (RECT{15, 0, c.trackEnd, 15})) << label;
            }
        }
    }
}

TEST_F(ScrollBarsTest, AThumbOnAVeryShortBarFillsTheWholeTrack) {
    FVert->Calculate(RECT{0, 0, 15, 36}, cccnLayout); // a track of 6 pixels, shorter than 11
    FVert->SetScrollParams(Range(0, 99, 10, 30));
    EXPECT_EQ(FVert->ThumbSize(), 1);
    EXPECT_EQ(FVert->Thumb()->Bounds(), (RECT{0, 13, 15, 23}));
    EXPECT_EQ(FVert->ThumbTrackArea(), (RECT{0, 15, 15, 15}));

    // Dragging it has no travel to turn into a position: nothing is scrolled.
    TOwned<TORBCompoundControlDragObject> drag = FVert->Thumb()->CreateDragObject(FSubClass->HitTest());
    ASSERT_TRUE(drag->DragStart());
    int32_t dx = 0, dy = 4;
    drag->DragMove(POINT{7, 22}, dx, dy);
    EXPECT_EQ(dy, 0);
    EXPECT_TRUE(Scrolled.empty());
    drag->DragFinished(false);
}

TEST_F(ScrollBarsTest, AThumbThatCannotBeResizedFoldsThePageIntoTheRange) {
    Start(true);
    ASSERT_FALSE(FVert->IsThumbResizable());
    FVert->SetScrollParams(Range(0, 99, 10, 45));
    EXPECT_EQ(FVert->ScrollInfo().Max, 89);
    EXPECT_EQ(FVert->ScrollInfo().Page, 0);
    EXPECT_TRUE(FVert->Visible());
    EXPECT_EQ(FVert->ThumbSize(), 1);
    // The thumb keeps its frame length, 15: 185 pixels of travel over the range of 90.
    EXPECT_EQ(FVert->Thumb()->Bounds(), (RECT{0, 15 + 185 * 45 / 90, 15, 15 + 185 * 45 / 90 + 15}));
    // A range of one position leaves nothing to scroll.
    FVert->SetScrollParams(Range(0, 10, 10, 0));
    EXPECT_FALSE(FVert->Visible());
}

TEST_F(ScrollBarsTest, TheBarMakesItsThreePartsInAFixedOrder) {
    TORBCompoundControlViewInfoList &children = FVert->ChildViewInfos();
    ASSERT_EQ(children.Count(), 3);
    EXPECT_EQ(static_cast<TORBCompoundControlScrollBarPartViewInfo *>(children.Items(0))->Part(),
              TORBScrollBarPart::sbpLineDown);
    EXPECT_EQ(static_cast<TORBCompoundControlScrollBarPartViewInfo *>(children.Items(1))->Part(),
              TORBScrollBarPart::sbpLineUp);
    EXPECT_EQ(static_cast<TORBCompoundControlScrollBarPartViewInfo *>(children.Items(2))->Part(),
              TORBScrollBarPart::sbpThumbnail);
    EXPECT_NE(dynamic_cast<IORBDraggableObject *>(children.Items(2)), nullptr);
    // A structural change makes them anew, in the same order and laid out again. (Their
    // addresses say nothing: the new part may take the freed part's memory.)
    const RECT thumbBounds = children.Items(2)->Bounds();
    FVert->Calculate(FVert->Bounds(), cccnStruct);
    ASSERT_EQ(children.Count(), 3);
    EXPECT_EQ(static_cast<TORBCompoundControlScrollBarPartViewInfo *>(children.Items(2))->Part(),
              TORBScrollBarPart::sbpThumbnail);
    EXPECT_EQ(children.Items(2)->Bounds(), thumbBounds);
}

// ---- Hit tests ------------------------------------------------------------------------------

TEST_F(ScrollBarsTest, EveryHitOnABarCarriesTheScrollBarFlag) {
    FVert->SetScrollParams(Range(0, 99, 10, 0)); // thumb drawn at 13..37
    struct Case {
        POINT p;
        TObject *object;
    };
    const Case cases[] = {
        {{7, 5}, FVert->LineUpButton()},
        {{7, 220}, FVert->LineDownButton()},
        {{7, 20}, FVert->Thumb()},
        {{7, 120}, FVert.get()}, // the track
    };
    for (const Case &c : cases) {
        TORBHitTestInfo *hitTest = FSubClass->HitTest();
        hitTest->Reset();
        hitTest->HitPoint = c.p;
        ASSERT_TRUE(FVert->CalculateHitTest(hitTest)) << c.p.y;
        EXPECT_EQ(hitTest->HitObject, c.object) << c.p.y;
        EXPECT_TRUE(hitTest->HasFlag(kHitTestFlagScrollBar)) << c.p.y;
    }
    TORBHitTestInfo *outside = FSubClass->HitTest();
    outside->Reset();
    outside->HitPoint = POINT{20, 120};
    EXPECT_FALSE(FVert->CalculateHitTest(outside));
    EXPECT_FALSE(outside->HasFlag(kHitTestFlagScrollBar));
}

// ---- Line buttons ---------------------------------------------------------------------------

TEST_F(ScrollBarsTest, LineButtonsScrollAtOnceAndRepeatUntilReleased) {
    FVert->SetScrollParams(Range(0, 99, 10, 40, 3));
    TORBCompoundControlScrollBarButtonViewInfo *down = FVert->LineDownButton();
    TORBCompoundControlScrollBarButtonViewInfo *up = FVert->LineUpButton();

    down->MouseDown(TMouseButton::mbLeft, {}, FSubClass->HitTest());
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{43}));
    ASSERT_NE(down->Timer(), nullptr);
    EXPECT_EQ(down->Timer()->Interval(), kScrollRepeatFirstDelay);
    EXPECT_TRUE(down->Timer()->Enabled());
    down->Timer()->Timer(); // the first repeat, then every 60 ms
    EXPECT_EQ(down->Timer()->Interval(), kScrollRepeatDelay);
    down->Timer()->Timer();
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{43, 46, 49}));
    down->MouseUp(TMouseButton::mbLeft, {}, FSubClass->HitTest());
    EXPECT_EQ(down->Timer(), nullptr);

    Scrolled.clear();
    up->MouseDown(TMouseButton::mbLeft, {}, FSubClass->HitTest());
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{46}));
    up->MouseUp(TMouseButton::mbLeft, {}, FSubClass->HitTest());

    // Another button only updates the state.
    Scrolled.clear();
    up->MouseDown(TMouseButton::mbRight, {}, FSubClass->HitTest());
    EXPECT_TRUE(Scrolled.empty());
    EXPECT_EQ(up->Timer(), nullptr);
}

TEST_F(ScrollBarsTest, TheRepeatRunsThroughTheTimerManager) {
    Follow = false;
    FVert->SetScrollParams(Range(0, 99, 10, 40, 1));
    TORBCompoundControlScrollBarButtonViewInfo *down = FVert->LineDownButton();
    down->MouseDown(TMouseButton::mbLeft, {}, FSubClass->HitTest());
    ProcessMessagesUntil([&] { return Scrolled.size() >= 3; }, 5000);
    down->MouseUp(TMouseButton::mbLeft, {}, FSubClass->HitTest());
    EXPECT_GE(Scrolled.size(), 3u);
}

// ---- The track ------------------------------------------------------------------------------

TEST_F(ScrollBarsTest, APageStepIsTheDistanceToThePointerAtMostTheThumbSize) {
    FVert->SetScrollParams(Range(0, 99, 10, 0)); // thumb drawn at 13..37, centre 25
    struct Case {
        int32_t y, step;
    };
    const Case cases[] = {{100, 20}, {45, 20}, {30, 5}, {25, 0}, {10, -15}, {-100, -20}};
    for (const Case &c : cases) EXPECT_EQ(FVert->CalculatePageStep(POINT{7, c.y}), c.step) << c.y;
    FHorz->SetScrollParams(Range(0, 99, 10, 0));
    EXPECT_EQ(FHorz->CalculatePageStep(POINT{100, 500}), 20); // only the axis along the bar counts
}

TEST_F(ScrollBarsTest, PressingTheTrackPagesTowardsThePointerUntilTheThumbReachesIt) {
    FVert->SetScrollParams(Range(0, 99, 10, 0)); // thumb top = 15 + 2 × Position, centre 25 + 2 × Position
    TORBHitTestInfo *hitTest = FSubClass->HitTest();
    hitTest->HitObject = FVert.get();
    hitTest->HitPoint = POINT{7, 151};
    TLeftButtonHeld held;
    FVert->MouseDown(TMouseButton::mbLeft, {}, hitTest);
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{10})); // at once, by the thumb size
    ASSERT_NE(FVert->ScrollTimer(), nullptr);
    EXPECT_EQ(FVert->ScrollTimer()->Interval(), kScrollRepeatFirstDelay);
    for (int32_t i = 0; i < 10; ++i) FVert->ScrollTimer()->Timer();
    EXPECT_EQ(FVert->ScrollTimer()->Interval(), kScrollRepeatDelay);
    // 20 pixels a step, then the last 6 to the pointer; nothing once the centre is there.
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 63}));
    EXPECT_EQ(Centre(FVert->Thumb()->Bounds()).y, 151);

    // The pointer on the other side of the thumb stops the repeat as well.
    Scrolled.clear();
    hitTest->HitPoint = POINT{7, 40};
    FVert->ScrollTimer()->Timer();
    EXPECT_TRUE(Scrolled.empty());
    // So does the pointer over a part.
    hitTest->HitObject = FVert->LineDownButton();
    hitTest->HitPoint = POINT{7, 220};
    FVert->ScrollTimer()->Timer();
    EXPECT_TRUE(Scrolled.empty());

    FVert->MouseUp(TMouseButton::mbLeft, {}, hitTest);
    EXPECT_EQ(FVert->ScrollTimer(), nullptr);
}

TEST_F(ScrollBarsTest, TheTrackRepeatEndsWhenTheLeftButtonIsNoLongerDown) {
    FVert->SetScrollParams(Range(0, 99, 10, 0));
    TORBHitTestInfo *hitTest = FSubClass->HitTest();
    hitTest->HitObject = FVert.get();
    hitTest->HitPoint = POINT{7, 200};
    {
        TLeftButtonHeld held;
        FVert->MouseDown(TMouseButton::mbLeft, {}, hitTest);
    }
    ASSERT_NE(FVert->ScrollTimer(), nullptr);
    FVert->ScrollTimer()->Timer(); // the handler sees the released button
    EXPECT_EQ(FVert->ScrollTimer(), nullptr);
    EXPECT_EQ(Scrolled.size(), 1u);
}

TEST_F(ScrollBarsTest, PressingTheTrackWithoutTheLeftButtonHeldScrollsOnceAndStops) {
    // The press itself always pages once; the handler ran at once and saw no button.
    FVert->SetScrollParams(Range(0, 99, 10, 0));
    TORBHitTestInfo *hitTest = FSubClass->HitTest();
    hitTest->HitObject = FVert.get();
    hitTest->HitPoint = POINT{7, 200};
    TLeftButtonHeld::Set(false);
    FVert->MouseDown(TMouseButton::mbLeft, {}, hitTest);
    EXPECT_TRUE(Scrolled.empty());
    EXPECT_EQ(FVert->ScrollTimer(), nullptr);
}

TEST_F(ScrollBarsTest, ShiftOrTheMiddleButtonJumpsTheThumbToThePointer) {
    struct Case {
        TMouseButton button;
        TShiftState shift;
        std::vector<int32_t> scrolled;
    };
    const Case cases[] = {
        {TMouseButton::mbLeft, TShiftState{TShiftStateItem::ssShift}, {45}}, // centre 25 → 115
        {TMouseButton::mbMiddle, TShiftState{}, {45}},
        {TMouseButton::mbRight, TShiftState{}, {}},
    };
    for (const Case &c : cases) {
        FVert->SetScrollParams(Range(0, 99, 10, 0));
        Scrolled.clear();
        TORBHitTestInfo *hitTest = FSubClass->HitTest();
        hitTest->HitObject = FVert.get();
        hitTest->HitPoint = POINT{7, 115};
        FVert->MouseDown(c.button, c.shift, hitTest);
        EXPECT_EQ(Scrolled, c.scrolled);
        EXPECT_EQ(FVert->ScrollTimer(), nullptr);
        FVert->MouseUp(c.button, c.shift, hitTest);
    }
}

// ---- The thumb ------------------------------------------------------------------------------

TEST_F(ScrollBarsTest, DraggingTheThumbFollowsThePointerWithinTheTrack) {
    Follow = false; // the bar alone: the thumb stands where the drag put it
    FVert->SetScrollParams(Range(0, 99, 10, 0));
    TOwned<TORBCompoundControlDragObject> drag = FVert->Thumb()->CreateDragObject(FSubClass->HitTest());
    ASSERT_TRUE(drag->DragStart());
    struct Step {
        POINT p;
        int32_t dy;        // asked
        int32_t appliedDy; // what the drag made of it
        int32_t position;  // scrolled to
    };
    const Step steps[] = {
        {{7, 65}, 40, 40, 20},     // 40 of 180 pixels: 20 of 90 positions
        {{7, 300}, 1000, 140, 90}, // limited to the track's end
        {{7, 0}, -1000, -180, 0},  // and to its start
        {{-100, 30}, 10, 10, 5},   // x does not matter along a vertical bar
    };
    for (const Step &s : steps) {
        Scrolled.clear();
        int32_t dx = 30, dy = s.dy;
        drag->DragMove(s.p, dx, dy);
        EXPECT_EQ(dx, 0);
        EXPECT_EQ(dy, s.appliedDy) << s.dy;
        EXPECT_EQ(Scrolled, (std::vector<int32_t>{s.position})) << s.dy;
    }
    EXPECT_EQ(FVert->Thumb()->Bounds().top, 15 + 10 - 2);
    drag->DragFinished(false);
}

TEST_F(ScrollBarsTest, AThumbDraggedFarAwayReturnsAndComesBackWithThePointer) {
    Follow = false;
    FVert->SetScrollParams(Range(0, 99, 10, 30)); // thumb drawn at 73..97
    const RECT start = FVert->Thumb()->Bounds();
    TOwned<TORBCompoundControlDragObject> drag = FVert->Thumb()->CreateDragObject(FSubClass->HitTest());
    ASSERT_TRUE(drag->DragStart());
    int32_t dx = 0, dy = 20;
    drag->DragMove(POINT{7, 105}, dx, dy);
    EXPECT_EQ(Scrolled.back(), 40);

    // 121 pixels to the right of the bar: back to the start, and the deltas say how far back.
    dx = 200;
    dy = 0;
    drag->DragMove(POINT{15 + 121, 105}, dx, dy);
    EXPECT_EQ(Scrolled.back(), 30);
    EXPECT_EQ(FVert->Thumb()->Bounds(), start);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, -20);
    // Within 120 pixels the drag goes on from the start.
    dx = 0;
    dy = 10;
    drag->DragMove(POINT{15 + 119, 95}, dx, dy);
    EXPECT_EQ(Scrolled.back(), 35);

    // A canceled drag restores the position it started from.
    Scrolled.clear();
    drag->DragFinished(true);
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{30}));
}

TEST_F(ScrollBarsTest, AHorizontalThumbMovesAlongXOnly) {
    Follow = false;
    FHorz->SetScrollParams(Range(0, 99, 10, 0));
    TOwned<TORBCompoundControlDragObject> drag = FHorz->Thumb()->CreateDragObject(FSubClass->HitTest());
    ASSERT_TRUE(drag->DragStart());
    int32_t dx = 90, dy = 50;
    drag->DragMove(POINT{115, 7}, dx, dy);
    EXPECT_EQ(dx, 90);
    EXPECT_EQ(dy, 0);
    EXPECT_EQ(Scrolled, (std::vector<int32_t>{45}));
    // The leash counts on the other axis as well: far below the bar the position goes back.
    dx = 0;
    drag->DragMove(POINT{115, 15 + 121}, dx, dy);
    EXPECT_EQ(Scrolled.back(), 0);
    drag->DragFinished(false);
}

// ---- States ---------------------------------------------------------------------------------

TEST_F(ScrollBarsTest, PartsTakeTheirStateFromTheSubClassAndFadeOutOfHot) {
    FVert->SetScrollParams(Range(0, 99, 10, 0));
    TORBCompoundControlScrollBarThumbnailViewInfo *thumb = FVert->Thumb();
    FSubClass->SetHotTrack(thumb, 0);
    EXPECT_EQ(thumb->State(), kScrollBarPartHot);
    TORBAnimation *animation = nullptr;
    EXPECT_FALSE(obAnimationManager()->Find(thumb, animation));

    FHost->Invalidated.clear();
    FSubClass->SetHotTrack(nullptr, 0);
    EXPECT_EQ(thumb->State(), kScrollBarPartNormal);
    EXPECT_TRUE(obAnimationManager()->Find(thumb, animation)); // hot to normal fades
    EXPECT_FALSE(FHost->Invalidated.empty());

    // Freeing the part ends its fade with it.
    FVert->Calculate(FVert->Bounds(), cccnStruct);
    EXPECT_FALSE(obAnimationManager()->Find(thumb, animation));

    // Without fading the state just changes.
    const bool fading = FadingEnabled;
    FadingEnabled = false;
    thumb = FVert->Thumb();
    FSubClass->SetHotTrack(thumb, 0);
    FSubClass->SetHotTrack(nullptr, 0);
    EXPECT_EQ(thumb->State(), kScrollBarPartNormal);
    EXPECT_FALSE(obAnimationManager()->Find(thumb, animation));
    FadingEnabled = fading;
}

// ---- Pictures --------------------------------------------------------------------------------

// A host whose controls take their resources from a collection of their own.
class TSkinnedHost : public THost, public IORBResourceCollection {
public:
    explicit TSkinnedHost(TORBCustomResourceCollection *collection) : FCollection(collection) {}
    TORBCustomResourceCollection *GetCollection() override { return FCollection; }

private:
    TORBCustomResourceCollection *FCollection;
};

// Bars of the default skins in their states, laid side by side and enlarged twice: a normal
// vertical bar, one with the thumb hot, one with the down button pressed, one whose sub-class
// is disabled, and a horizontal bar below them.
TEST(CompoundScrollBarPictures, DefaultSkinsLightAndDark) {
    uint32_t trackColour[2] = {};
    for (bool dark : {false, true}) {
        auto skin = test_skin::LoadDefaultSkin(dark);
        {
            auto host = New<TSkinnedHost>(skin.get());
            auto *subClass = NewComponent<TBareSubClass>(host.get());
            auto *disabledClass = NewComponent<TBareSubClass>(host.get());
            auto *root = static_cast<TORBCompoundControlContainerViewInfo *>(subClass->ViewInfo());
            root->Calculate(RECT{0, 0, 200, 200}, 0);
            std::vector<TORBCompoundControlScrollBarViewInfo *> bars;
            auto add = [&](TBareSubClass *owner, TScrollBarKind kind, RECT r, int32_t position) {
                auto bar = New<TORBCompoundControlScrollBarViewInfo>(owner, kind);
                bar->Calculate(r, cccnStruct | cccnLayout);
                bar->SetScrollParams(ScrollRange(0, 99, 25, position));
                bars.push_back(bar.get());
                if (owner == subClass) root->ChildViewInfos().Add(bar.get());
                return bar.release();
            };
            add(subClass, TScrollBarKind::sbVertical, RECT{10, 10, 25, 130}, 0);
            TORBCompoundControlScrollBarViewInfo *hot =
                add(subClass, TScrollBarKind::sbVertical, RECT{40, 10, 55, 130}, 30);
            TORBCompoundControlScrollBarViewInfo *pressed =
                add(subClass, TScrollBarKind::sbVertical, RECT{70, 10, 85, 130}, 75);
            TOwned<TORBCompoundControlScrollBarViewInfo> disabled(
                add(disabledClass, TScrollBarKind::sbVertical, RECT{100, 10, 115, 130}, 40));
            add(subClass, TScrollBarKind::sbHorizontal, RECT{10, 145, 130, 160}, 50);
            subClass->SetHotTrack(hot->Thumb(), 0);
            const RECT down = pressed->LineDownButton()->Bounds();
            subClass->MouseDown(TMouseButton::mbLeft, {}, (down.left + down.right) / 2, (down.top + down.bottom) / 2);
            EXPECT_EQ(pressed->LineDownButton()->State(), kScrollBarPartPressed);
            EXPECT_EQ(hot->Thumb()->State(), kScrollBarPartHot);
            disabledClass->SetEnabled(false);

            auto bitmap = TORBBitmap::CreateEx(140, 170);
            TCanvas *canvas = bitmap->Canvas();
            canvas->Brush()->SetColor(dark ? TColor(0x202020) : clWhite);
            canvas->FillRect(RECT{0, 0, 140, 170});
            for (TORBCompoundControlScrollBarViewInfo *bar : bars) bar->Draw(canvas);
            test_controls::TPicture picture;
            picture.Width = 280;
            picture.Height = 340;
            picture.Pixels.resize(size_t(280) * 340);
            for (int y = 0; y < 340; ++y) {
                const auto *line = static_cast<const uint32_t *>(bitmap->ScanLine(y / 2));
                for (int x = 0; x < 280; ++x) picture.Pixels[size_t(y) * 280 + x] = line[x / 2] & 0xFFFFFF;
            }
            // The pressed button and the disabled bar's thumb look unlike their normal twins.
            auto differs = [&](RECT a, int32_t dx) {
                int32_t count = 0;
                for (int y = a.top; y < a.bottom; ++y)
                    for (int x = a.left; x < a.right; ++x)
                        count += picture.At(2 * x, 2 * y) != picture.At(2 * (x + dx), 2 * y);
                return count;
            };
            EXPECT_GT(differs(RECT{10, 115, 25, 130}, 60), 10);
            auto thumbCentre = [&](TORBCompoundControlScrollBarViewInfo *bar) {
                const RECT r = bar->Thumb()->Bounds();
                return picture.At(r.left + r.right, r.top + r.bottom); // twice the centre
            };
            EXPECT_NE(thumbCentre(bars[0]), thumbCentre(bars[3]));
            trackColour[dark] = picture.Pixels[size_t(2 * 70) * 280 + 2 * 17];
            EXPECT_FALSE(
                test_controls::SavePng(picture, dark ? L"compound-scroll-bars-dark" : L"compound-scroll-bars-light")
                    .empty());
            subClass->MouseUp(TMouseButton::mbLeft, {}, (down.left + down.right) / 2, (down.top + down.bottom) / 2);
            root->ChildViewInfos().Clear();
        }
    }
    EXPECT_NE(trackColour[0], trackColour[1]); // the two skins reached the bars
}

} // namespace
