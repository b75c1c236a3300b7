// The progress bar on a real form, painted through the window and read back pixel by pixel:
// a texture of three plain frames (track, fill, disabled track) shows where the fill lies.
// The waiting block is stepped by calling the timer's handler, never by waiting for it.
#include "ORB.UI.Controls.ProgressBar.h"

#include "Bitmap.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;

namespace {

constexpr COLORREF kTrack = RGB(0xE0, 0xE0, 0xE0);
constexpr COLORREF kFill = RGB(0x20, 0x80, 0x20);
constexpr COLORREF kTrackDisabled = RGB(0x90, 0x90, 0x90);

uint32_t Argb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Three stacked 4 x 4 frames, each one plain colour, stretched over whatever they are drawn in.
void UsePlainTexture(TORBProgressBar *bar) {
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(4, 12);
    const COLORREF frames[] = {kTrack, kFill, kTrackDisabled};
    for (int32_t row = 0; row < 12; ++row) {
        auto *line = static_cast<uint32_t *>(bitmap->ScanLine(row));
        for (int32_t x = 0; x < 4; ++x) line[x] = Argb(frames[row / 4]);
    }
    TORBResourceTexture *texture = bar->Style()->Texture();
    texture->AssignImage(bitmap.get(), 96);
    texture->ImageSet()->Items(0)->SetLayout(1); // frames stacked from the top
    texture->ImageSet()->Items(0)->SetFrameCount(3);
}

class TProbeBar : public TORBProgressBar {
public:
    using TORBProgressBar::TORBProgressBar;
    using TORBProgressBar::WaitTick;
};

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        FForm = MakeForm(300, 120);
        FForm->SetColor(clWhite);
        FBar = MakeChild<TProbeBar>(FForm.get(), {10, 20, 210, 38}); // 200 wide
        UsePlainTexture(FBar);
        FForm->Show();
    }

    // The colours along the bar's middle row, one per column of the bar.
    std::vector<COLORREF> Row() {
        const TPicture picture = Capture(FForm.get());
        std::vector<COLORREF> row;
        const int y = FBar->Top() + FBar->Height() / 2;
        for (int x = FBar->Left(); x < FBar->Left() + FBar->Width(); ++x) row.push_back(picture.At(x, y));
        return row;
    }
    // The columns [from, to) of the bar that show the fill.
    static std::vector<int> FilledColumns(const std::vector<COLORREF> &row) {
        std::vector<int> columns;
        for (int x = 0; x < static_cast<int>(row.size()); ++x)
            if (row[x] == kFill) columns.push_back(x);
        return columns;
    }
    static std::vector<int> Columns(int from, int to) {
        std::vector<int> columns;
        for (int x = from; x < to; ++x) columns.push_back(x);
        return columns;
    }

    TOwned<TForm> FForm;
    TProbeBar *FBar = nullptr;
};

} // namespace

TEST_F(ProgressBarTest, FillCoversTheShareOfTheRangeInsideTheTrack) {
    struct Case {
        float Min, Max, Progress;
        int FilledTo; // the fill runs from column 1 to this one (exclusive); 1: none
    };
    // The track is 198 pixels wide (one pixel off each end).
    const Case cases[] = {
        {0, 0, 25, 1 + 49},    // no bounds: a range of 100, a quarter filled (Trunc(198 / 4))
        {0, 0, 0, 1},          // nothing
        {0, 200, 100, 1 + 99}, // half
        {50, 150, 75, 1 + 49}, // the share counts from Min
        {0, 10, 10, 199},      // full, up to the last pixel of the track
        {0, 10, 20, 199},      // beyond Max the fill stops at the track's end
        {20, 40, 10, 1},       // below Min nothing is filled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Min << ".." << c.Max << " at " << c.Progress);
        FBar->SetMin(0);
        FBar->SetMax(0);
        FBar->SetMax(c.Max);
        FBar->SetMin(c.Min);
        FBar->SetProgress(c.Progress);
        const std::vector<COLORREF> row = Row();
        EXPECT_EQ(FilledColumns(row), Columns(1, c.FilledTo));
        EXPECT_EQ(row.front(), kTrack);
        EXPECT_EQ(row.back(), kTrack);
    }
}

TEST_F(ProgressBarTest, MaxAndMinPullEachOtherAlong) {
    FBar->SetMin(20);
    FBar->SetMax(10);
    EXPECT_FLOAT_EQ(FBar->Max(), 10);
    EXPECT_FLOAT_EQ(FBar->Min(), 10);
    FBar->SetMin(30);
    EXPECT_FLOAT_EQ(FBar->Min(), 30);
    EXPECT_FLOAT_EQ(FBar->Max(), 30);
    EXPECT_FLOAT_EQ(FBar->Range(), 0);
    FBar->SetMin(0);
    FBar->SetMax(0);
    EXPECT_FLOAT_EQ(FBar->Range(), 100);
    EXPECT_TRUE(!FBar->IsMaxStored() && !FBar->IsMinStored() && !FBar->IsProgressStored());
    FBar->SetProgress(0.5f);
    EXPECT_TRUE(FBar->IsProgressStored());
}

TEST_F(ProgressBarTest, ADisabledBarKeepsItsValuesAndShowsNoFill) {
    FBar->SetMax(100);
    FBar->SetProgress(60);
    FBar->SetEnabled(false);
    FBar->SetMax(10);
    FBar->SetMin(5);
    FBar->SetProgress(90);
    FBar->SetWaitingMode(true);
    EXPECT_FLOAT_EQ(FBar->Max(), 100);
    EXPECT_FLOAT_EQ(FBar->Min(), 0);
    EXPECT_FLOAT_EQ(FBar->Progress(), 60);
    const std::vector<COLORREF> row = Row();
    EXPECT_EQ(row, std::vector<COLORREF>(row.size(), kTrackDisabled));
    FBar->SetWaitingMode(false);
}

TEST_F(ProgressBarTest, HeightIsFixedAndFollowsTheDpi) {
    FBar->SetHeight(40);
    EXPECT_EQ(FBar->Height(), 18);
    FBar->SetBounds(10, 20, 120, 3);
    EXPECT_EQ(FBar->Height(), 18);
    EXPECT_EQ(FBar->Width(), 120);
    FForm->SetScaled(false);
    FForm->ScaleForPPI(144);
    EXPECT_EQ(FBar->CurrentPPI(), 144);
    EXPECT_EQ(FBar->Height(), 27);
    FBar->SetHeight(40);
    EXPECT_EQ(FBar->Height(), 27);
}

TEST_F(ProgressBarTest, TheTimerRunsExactlyWhileWaitingAndAPositiveProgressEndsTheWait) {
    EXPECT_FALSE(FBar->WaitTimer()->Enabled());
    EXPECT_EQ(FBar->WaitTimer()->Interval(), 30u);
    FBar->SetWaitingMode(true);
    EXPECT_TRUE(FBar->WaitTimer()->Enabled());
    FBar->SetProgress(0);
    EXPECT_TRUE(FBar->WaitingMode());
    EXPECT_TRUE(FBar->WaitTimer()->Enabled());
    FBar->SetProgress(1);
    EXPECT_FALSE(FBar->WaitingMode());
    EXPECT_FALSE(FBar->WaitTimer()->Enabled());
    FBar->SetWaitingMode(true);
    FBar->SetWaitingMode(false);
    EXPECT_FALSE(FBar->WaitTimer()->Enabled());
}

TEST_F(ProgressBarTest, TheWaitingBlockStepsAndWrapsAroundBothEnds) {
    FBar->SetProgress(0);
    FBar->SetWaitingMode(true);
    // At 0 the block (60 wide) spans -30..30 and again 170..230, each clipped to the track (1..199).
    std::vector<int> expected = Columns(1, 30);
    for (int x : Columns(170, 199)) expected.push_back(x);
    EXPECT_EQ(FBar->WaitPosition(), 0);
    EXPECT_EQ(FilledColumns(Row()), expected);

    for (int i = 0; i < 20; ++i) FBar->WaitTick();
    EXPECT_EQ(FBar->WaitPosition(), 100);
    EXPECT_EQ(FilledColumns(Row()), Columns(70, 130));

    for (int i = 0; i < 19; ++i) FBar->WaitTick();
    EXPECT_EQ(FBar->WaitPosition(), 195); // beyond 200 - 30: the block comes in again on the left
    expected = Columns(165, 199);
    std::vector<int> wrapped = Columns(1, 25);
    wrapped.insert(wrapped.end(), expected.begin(), expected.end());
    EXPECT_EQ(FilledColumns(Row()), wrapped);

    FBar->WaitTick(); // 200: still on the bar
    EXPECT_EQ(FBar->WaitPosition(), 200);
    FBar->WaitTick(); // past the width: back to the start
    EXPECT_EQ(FBar->WaitPosition(), 0);
    FBar->SetWaitingMode(false);
}
