// Content cells: the visible band a cell list finds for scroll positions and view areas,
// drawing only that band (each row with the canvas origin at its corner, its focus rectangle,
// the clip restored), hit tests that reach the row's view info in row coordinates, the check
// box and expand button of checkable rows, and the list's look-ups and measuring.
#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"

#include "Handles.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.h"

#include "base/RectCompare.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The owner: rows of a fixed width shown in Area, scrolled down by ScrollY.
class TContentOwner : public TORBUnknownObject, public IORBCompoundControlSubClassContent {
public:
    RECT Area{0, 0, 100, 50};
    int32_t ScrollY = 0;
    int32_t ContentWidth = 100;

    int32_t GetContentWidth() override { return ContentWidth; }
    void GetViewItemsArea(RECT &r) override { r = Area; }
    void GetViewItemsOrigin(POINT &p) override { p = POINT{Area.left, Area.top - ScrollY}; }
};

// One drawing of a row: its data, the canvas origin and the height it was initialised with.
struct TDrawn {
    TObject *Data;
    POINT Origin;
    int32_t Height;
};

// Rows whose height depends on their data; records what it draws and hit-tests.
class TProbeViewInfo : public TORBCompoundControlBaseContentCellViewInfo {
public:
    using TORBCompoundControlBaseContentCellViewInfo::TORBCompoundControlBaseContentCellViewInfo;
    std::map<TObject *, int32_t> Heights;
    std::vector<TDrawn> Drawn;
    std::vector<POINT> HitPoints;
    TObject *Focused = nullptr;
    int32_t FocusRects = 0;

    void DoDraw(TCanvas *canvas) override {
        POINT org;
        GetWindowOrgEx(canvas->Handle(), &org);
        Drawn.push_back({Data(), POINT{-org.x, -org.y}, Height()});
    }
    void DoCalculateHitTest(POINT p, TORBHitTestInfo *) override { HitPoints.push_back(p); }
    bool HasFocusRect() override { return Data() == Focused; }
    void DoGetFocusRect(RECT &r) override {
        ++FocusRects;
        TORBCompoundControlBaseContentCellViewInfo::DoGetFocusRect(r);
    }
    int32_t GetCellHeight() override {
        auto found = Heights.find(Data());
        return found == Heights.end() ? TORBCompoundControlBaseContentCellViewInfo::GetCellHeight() : found->second;
    }

protected:
    ~TProbeViewInfo() override = default;
};

class TCheckableProbe : public TORBCompoundControlBaseCheckableContentCellViewInfo {
public:
    using TORBCompoundControlBaseCheckableContentCellViewInfo::TORBCompoundControlBaseCheckableContentCellViewInfo;
    bool CheckBoxEnabled = true;
    void DoDraw(TCanvas *) override {}
    bool IsCheckBoxEnabled() override { return CheckBoxEnabled; }

protected:
    ~TCheckableProbe() override = default;
};

class ContentCellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOwner = New<TContentOwner>();
        FViewInfo = New<TProbeViewInfo>(FOwner.get());
        FList = std::make_unique<TORBCompoundControlContentCellList>(FOwner.get());
    }

    // Rows of the given heights, stacked from 0.
    void AddRows(const std::vector<int32_t> &heights) {
        int32_t top = 0;
        for (int32_t height : heights) {
            FData.push_back(New<TObject>());
            FViewInfo->Heights[FData.back().get()] = height;
            TORBCompoundControlBaseContentCell *cell = FList->Add(FData.back().get(), FViewInfo.get());
            cell->SetHeight(cell->MeasureHeight());
            cell->SetTop(top);
            top += height;
        }
        FList->UpdateVisibleBounds();
    }

    TOwned<TContentOwner> FOwner;
    TOwned<TProbeViewInfo> FViewInfo;
    std::unique_ptr<TORBCompoundControlContentCellList> FList;
    std::vector<TOwned<TObject>> FData;
};

TEST_F(ContentCellsTest, AnEmptyListHasAnEmptyBand) {
    EXPECT_EQ(FList->FirstVisible(), 0);
    EXPECT_EQ(FList->LastVisible(), -1);
    EXPECT_EQ(FList->GetContentHeight(), 0);
    TORBCompoundControlBaseContentCell *cell = nullptr;
    EXPECT_FALSE(FList->GetCell(0, cell));
    EXPECT_EQ(cell, nullptr);
}

TEST_F(ContentCellsTest, TheVisibleBandFollowsTheScrollPositionAndTheArea) {
    AddRows(std::vector<int32_t>(10, 20)); // tops 0, 20, ..., 180; content 200 high
    struct Case {
        RECT area;
        int32_t scrollY;
        int32_t first, last;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, 0, 0, 2},    // row 2 starts at 40, above the band's end at 50
        {{0, 0, 100, 40}, 0, 0, 1},    // a row that starts at the band's end is outside
        {{0, 0, 100, 50}, 30, 1, 3},   // band 30..80: row 1 ends at 40, row 4 starts at 80
        {{0, 0, 100, 50}, 20, 1, 3},   // a row that ends at the band's start is outside
        {{0, 10, 100, 60}, 30, 1, 3},  // the area's own top does not move the band
        {{0, 0, 100, 50}, 150, 7, 9},  // the last rows
        {{0, 0, 100, 50}, 500, 10, 9}, // beyond the content: FirstVisible is Count, nothing shows
        {{0, 0, 100, 500}, 0, 0, 9},   // everything
        {{0, 0, 100, 0}, 40, 2, 1},    // an area without height at a row's edge shows nothing
    };
    for (const Case &c : cases) {
        FOwner->Area = c.area;
        FOwner->ScrollY = c.scrollY;
        FList->UpdateVisibleBounds();
        EXPECT_EQ(FList->FirstVisible(), c.first) << "scroll " << c.scrollY << " area top " << c.area.top;
        EXPECT_EQ(FList->LastVisible(), c.last) << "scroll " << c.scrollY << " area top " << c.area.top;
    }
}

TEST_F(ContentCellsTest, CellsMeasureThroughTheirViewInfoAndSitInControlCoordinates) {
    AddRows({12, 30, 7});
    EXPECT_EQ(FList->Items(1)->Height(), 30);
    EXPECT_EQ(FList->Items(2)->Top(), 42);
    FOwner->Area = RECT{5, 10, 105, 60};
    FOwner->ContentWidth = 80;
    FOwner->ScrollY = 4;
    RECT r;
    FList->Items(1)->GetBounds(r);
    EXPECT_EQ(r, (RECT{0, 12, 80, 42}));
    FList->Items(1)->CalculateBounds(r);
    EXPECT_EQ(r, (RECT{5, 18, 85, 48})); // moved by the origin (5, 10 - 4)
    EXPECT_EQ(FList->GetContentHeight(), 49);
    // A view info without a height of its own answers the height it was given.
    auto plain = New<TProbeViewInfo>(FOwner.get());
    plain->Initialize(nullptr, 17);
    EXPECT_EQ(plain->GetCellHeight(), 17);
}

TEST_F(ContentCellsTest, FindAndGetCellAnswerOnlyForWhatTheListHolds) {
    AddRows({10, 10, 10});
    TORBCompoundControlBaseContentCell *cell = nullptr;
    EXPECT_TRUE(FList->Find(FData[1].get(), cell));
    EXPECT_EQ(cell, FList->Items(1));
    auto stranger = New<TObject>();
    EXPECT_FALSE(FList->Find(stranger.get(), cell));
    EXPECT_FALSE(FList->Find(nullptr, cell));
    EXPECT_TRUE(FList->GetCell(2, cell));
    EXPECT_EQ(cell->Data(), FData[2].get());
    EXPECT_FALSE(FList->GetCell(3, cell));
    EXPECT_FALSE(FList->GetCell(-1, cell));
}

TEST_F(ContentCellsTest, ClearFreesTheCellsAndEmptiesTheBand) {
    AddRows({10, 10, 10});
    EXPECT_EQ(FList->LastVisible(), 2);
    FList->Clear();
    EXPECT_EQ(FList->Count(), 0);
    EXPECT_EQ(FList->FirstVisible(), 0);
    EXPECT_EQ(FList->LastVisible(), -1);
}

TEST_F(ContentCellsTest, AListMakesCellsOfItsCellClass) {
    class TTaggedCell : public TORBCompoundControlBaseContentCell {
    public:
        using TORBCompoundControlBaseContentCell::TORBCompoundControlBaseContentCell;
        void GetBounds(RECT &r) override { r = RECT{1, 2, 3, 4}; }
    };
    TORBCompoundControlContentCellList list(FOwner.get(), [](TObject *data, auto *viewInfo) {
        return TOwned<TORBCompoundControlBaseContentCell>(New<TTaggedCell>(data, viewInfo).release());
    });
    auto data = New<TObject>();
    TORBCompoundControlBaseContentCell *cell = list.Add(data.get(), FViewInfo.get());
    RECT r;
    cell->GetBounds(r);
    EXPECT_EQ(r, (RECT{1, 2, 3, 4}));
    EXPECT_EQ(cell->Data(), data.get());
    EXPECT_EQ(cell->ViewInfo(), FViewInfo.get());
}

TEST_F(ContentCellsTest, DrawingPaintsOnlyTheVisibleRowsAtTheirCornersAndRestoresTheCanvas) {
    AddRows(std::vector<int32_t>(10, 20));
    FOwner->Area = RECT{10, 5, 110, 55};
    FOwner->ScrollY = 30;
    FList->UpdateVisibleBounds(); // band 30..80: rows 1 to 3
    FViewInfo->Focused = FData[2].get();
    auto bitmap = TORBBitmap::CreateEx(200, 200);
    TCanvas *canvas = bitmap->Canvas();
    FList->Draw(canvas);

    ASSERT_EQ(FViewInfo->Drawn.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FViewInfo->Drawn[i].Data, FData[i + 1].get());
        // Row i + 1 lies at 5 - 30 + 20 (i + 1) in the control.
        EXPECT_EQ(FViewInfo->Drawn[i].Origin.x, 10);
        EXPECT_EQ(FViewInfo->Drawn[i].Origin.y, 5 - 30 + 20 * (i + 1));
        EXPECT_EQ(FViewInfo->Drawn[i].Height, 20);
    }
    EXPECT_EQ(FViewInfo->FocusRects, 1); // only the focused row draws its focus rectangle
    POINT org;
    GetWindowOrgEx(canvas->Handle(), &org);
    EXPECT_EQ(org.x, 0);
    EXPECT_EQ(org.y, 0);
    const TRegionHandle clip(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(GetClipRgn(canvas->Handle(), clip.Get()), 0); // no clip region, as before
}

TEST_F(ContentCellsTest, NothingIsDrawnWhenTheViewAreaLiesOutsideTheCanvasClip) {
    AddRows({20, 20});
    auto bitmap = TORBBitmap::CreateEx(200, 200);
    TCanvas *canvas = bitmap->Canvas();
    {
        TORBClipRegionGuard keep(canvas->Handle());
        obIntersectClipRect(canvas->Handle(), RECT{150, 150, 200, 200});
        FList->Draw(canvas);
    }
    EXPECT_TRUE(FViewInfo->Drawn.empty());
}

TEST_F(ContentCellsTest, AHitReachesTheRowUnderThePointInRowCoordinates) {
    AddRows(std::vector<int32_t>(10, 20));
    FOwner->Area = RECT{10, 5, 110, 55};
    FOwner->ScrollY = 30;
    FList->UpdateVisibleBounds();
    TORBHitTestInfo hitTest;
    hitTest.HitPoint = POINT{25, 20}; // row 2 lies at 5 - 30 + 40 = 15..35 in the control
    ASSERT_TRUE(FList->CalculateHitTest(&hitTest));
    EXPECT_EQ(hitTest.HitObject, FData[2].get());
    EXPECT_EQ(hitTest.GetData(kHitDataViewInfo), FViewInfo.get());
    ASSERT_EQ(FViewInfo->HitPoints.size(), 1u);
    EXPECT_EQ(FViewInfo->HitPoints[0].x, 15);
    EXPECT_EQ(FViewInfo->HitPoints[0].y, 5);

    // Row 0 is above the band: it is not tried even where its bounds would hold the point.
    TORBHitTestInfo above;
    above.HitPoint = POINT{25, -20};
    EXPECT_FALSE(FList->CalculateHitTest(&above));
    EXPECT_EQ(above.HitObject, nullptr);
    TORBHitTestInfo beside;
    beside.HitPoint = POINT{120, 20};
    EXPECT_FALSE(FList->CalculateHitTest(&beside));
}

TEST(CheckableContentCells, TheCheckBoxAndTheExpandButtonMarkTheHit) {
    auto owner = New<TContentOwner>();
    auto viewInfo = New<TCheckableProbe>(owner.get());
    viewInfo->CheckBoxRect = RECT{20, 2, 33, 15};
    viewInfo->ExpandButtonRect = RECT{2, 2, 15, 15};
    struct Case {
        POINT p;
        bool expandVisible, checkEnabled;
        bool checkFlag, expandFlag;
    };
    const Case cases[] = {
        {{20, 2}, true, true, true, false},   // the check box's corner
        {{32, 14}, true, true, true, false},  // its last pixel
        {{33, 8}, true, true, false, false},  // its right edge is outside
        {{25, 15}, true, true, false, false}, // its bottom edge is outside
        {{25, 8}, true, false, false, false}, // a disabled check box is no check box
        {{5, 5}, true, true, false, true},    // the expand button
        {{5, 5}, false, true, false, false},  // a hidden expand button is nothing
        {{40, 5}, true, true, false, false},  // the rest of the row
    };
    for (const Case &c : cases) {
        viewInfo->ExpandButtonVisible = c.expandVisible;
        viewInfo->CheckBoxEnabled = c.checkEnabled;
        TORBHitTestInfo hitTest;
        viewInfo->DoCalculateHitTest(c.p, &hitTest);
        EXPECT_EQ(hitTest.HasFlag(kHitTestFlagCheckBox), c.checkFlag) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hitTest.HasFlag(kHitTestFlagExpandButton), c.expandFlag) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hitTest.SubPart(), c.checkFlag ? 1 : 0) << c.p.x << "," << c.p.y;
        EXPECT_EQ(hitTest.Cursor, c.checkFlag || c.expandFlag ? crHandPoint : crDefault) << c.p.x << "," << c.p.y;
    }
}

TEST(CheckableContentCells, ARowHitThroughACellCarriesTheRowAndItsCheckBox) {
    auto owner = New<TContentOwner>();
    auto viewInfo = New<TCheckableProbe>(owner.get());
    viewInfo->CheckBoxRect = RECT{4, 4, 16, 16};
    TORBCompoundControlContentCellList list(owner.get());
    auto data = New<TObject>();
    TORBCompoundControlBaseContentCell *cell = list.Add(data.get(), viewInfo.get());
    cell->SetTop(20);
    cell->SetHeight(20);
    list.UpdateVisibleBounds();
    TORBHitTestInfo hitTest;
    hitTest.HitPoint = POINT{10, 30}; // (10, 10) in the row
    ASSERT_TRUE(list.CalculateHitTest(&hitTest));
    EXPECT_EQ(hitTest.HitObject, data.get());
    EXPECT_TRUE(hitTest.HasFlag(kHitTestFlagCheckBox));
    EXPECT_EQ(hitTest.SubPart(), 1);
    EXPECT_EQ(viewInfo->Height(), 20);
}

} // namespace
