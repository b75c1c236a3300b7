/*
 * Checks the alpha-aware drawing helpers on a 40 x 30 render surface whose DC the fixture hands to
 * a canvas. Each test draws with one helper and reads the result back from the surface. It either
 * counts the pixels whose RGB differs from white or checks single pixels, some exactly and some
 * within a tolerance through Near. Several tests also compare the DC's clip region data before and
 * after a call, to see that the helper put the clip back. When a test has failed, the fixture
 * saves the surface as a PNG named after the test.
 */
#include "ORB.Graphics.Draw.Alpha.h"

#include "ORB.Graphics.Ex.Gdip.h"
#include "RenderTestSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using render_test::Argb;
using render_test::Near;
using render_test::TSurface;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// The region data of the DC's clip (empty for none), to see that a helper put it back.
std::vector<uint8_t> ClipOf(HDC dc) {
    const TRegionHandle region(CreateRectRgn(0, 0, 0, 0));
    std::vector<uint8_t> data;
    if (GetClipRgn(dc, region.Get()) == 1) {
        data.resize(GetRegionData(region.Get(), 0, nullptr));
        GetRegionData(region.Get(), static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA *>(data.data()));
    }
    return data;
}

class AlphaHelpers : public ::testing::Test {
protected:
    AlphaHelpers() : FSurface(40, 30) { FCanvas->SetHandle(FSurface.DC()); }
    // The destructor body runs before the members are destroyed, so the canvas lets go of the DC
    // while the surface still exists.
    ~AlphaHelpers() override { FCanvas->SetHandle(nullptr); }
    void TearDown() override {
        if (HasFailure()) {
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string("failed-AlphaHelpers-") + info->name();
            FSurface.SavePng(std::wstring(name.begin(), name.end()));
        }
    }
    // The default rect is the whole surface, so Changed() counts every pixel that was drawn over.
    int32_t Changed(const RECT &r = {0, 0, 40, 30}) const {
        return render_test::CountRgbOtherThan(FSurface, r, kWhite);
    }

    // FSurface is declared before FCanvas, so it is built first and its DC exists when the
    // constructor body runs.
    TSurface FSurface;
    TOwned<TCanvas> FCanvas = New<TCanvas>();
};

} // namespace

// TAlphaColor::None and TAlphaColor::Default must make every helper a no-op: no pixel changes, the
// clip stays the same and no GDI+ graphics object is left on the shared paint canvas.
TEST_F(AlphaHelpers, InvalidColoursDrawNothingAndKeepTheClip) {
    SelectClipRgn(FSurface.DC(), TRegionHandle(CreateRectRgn(2, 2, 30, 20)).Get()); // the DC keeps a copy
    const std::vector<uint8_t> before = ClipOf(FSurface.DC());
    const RECT r{5, 5, 25, 15};
    for (TAlphaColor color : {TAlphaColor::None, TAlphaColor::Default}) {
        obFillRectAlpha(FCanvas.get(), r, color);
        obFillRoundRectAlpha(FCanvas.get(), r, color, 4);
        obDrawFrameAlpha(FCanvas.get(), r, color, 2);
        obDrawDoubleFrameAlpha(FCanvas.get(), r, color, color);
        obDrawGradientAlpha(FCanvas.get(), r, color, color, true);
        obDrawSelectionRect(FCanvas.get(), r, color);
    }
    // obDrawFocusRect takes a TColor rather than a TAlphaColor, so its "no colour" case uses
    // clNone.
    obDrawFocusRect(FCanvas.get(), r, clNone);
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(ClipOf(FSurface.DC()), before);
    EXPECT_EQ(obGdipPaintCanvas()->Graphics(), nullptr);
}

TEST_F(AlphaHelpers, FillsAreExactWhenOpaqueAndBlendWhenNot) {
    obFillRectAlpha(FCanvas.get(), RECT{2, 2, 12, 8}, Argb(0xFF336699));
    // The rect spans 2..12 by 2..8 with its right and bottom edges excluded: 10 x 6 = 60 pixels,
    // the last one at (11,7).
    EXPECT_EQ(Changed(), 60);
    EXPECT_EQ(FSurface.Pixel(2, 2), 0xFF336699u);
    EXPECT_EQ(FSurface.Pixel(11, 7), 0xFF336699u);
    obFillRectAlpha(FCanvas.get(), RECT{20, 2, 30, 8}, Argb(0x80000000));
    // Alpha 0x80 of black over white leaves 255 * (1 - 128/255) = 127 = 0x7F per channel, with one
    // step allowed for rounding.
    EXPECT_TRUE(Near(FSurface.Pixel(25, 5), 0xFF7F7F7F, 1)) << std::hex << FSurface.Pixel(25, 5);
    // The DC's window origin applies.
    FSurface.Fill(kWhite);
    // A window origin of (-10,-10) maps logical (0,0) to device (10,10), so the 2 x 2 fill covers
    // device (10,10)-(11,11), which is 4 pixels.
    SetWindowOrgEx(FSurface.DC(), -10, -10, nullptr);
    obFillRectAlpha(FCanvas.get(), RECT{0, 0, 2, 2}, Argb(0xFFFF0000));
    SetWindowOrgEx(FSurface.DC(), 0, 0, nullptr);
    EXPECT_EQ(FSurface.Pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(Changed(), 4);
}

TEST_F(AlphaHelpers, RoundRectLeavesTheCornersOut) {
    const RECT r{2, 2, 32, 26};
    obFillRoundRectAlpha(FCanvas.get(), r, Argb(0xFF0000FF), 8);
    EXPECT_EQ(FSurface.Pixel(17, 14), 0xFF0000FFu); // centre
    EXPECT_EQ(FSurface.Pixel(17, 2), 0xFF0000FFu);  // middle of the top edge
    EXPECT_EQ(FSurface.Rgb(2, 2), 0xFFFFFFu);       // corner
    EXPECT_EQ(FSurface.Rgb(31, 25), 0xFFFFFFu);     // corner
    // Equal counts over the whole surface and over r mean that every changed pixel lies inside r.
    EXPECT_EQ(Changed(), Changed(r));               // nothing outside
    // The corners are rounded, not cut: along the diagonal of a corner the fill begins
    // between one and four pixels in.
    int firstInked = -1;
    // The diagonal is scanned over the radius of 8 at most; a cut corner would start later on it
    // and a square corner at 0.
    for (int i = 0; i < 8 && firstInked < 0; ++i)
        if (FSurface.Rgb(2 + i, 2 + i) != 0xFFFFFF) firstInked = i;
    EXPECT_GE(firstInked, 1);
    EXPECT_LE(firstInked, 4);
    // Below a radius of 1 it is the plain rectangle.
    FSurface.Fill(kWhite);
    obFillRoundRectAlpha(FCanvas.get(), r, Argb(0xFF0000FF), 0);
    // With radius 0 the fill is the full 30 x 24 = 720 pixel rect.
    EXPECT_EQ(Changed(), 30 * 24);
}

TEST_F(AlphaHelpers, FramesCoverTheirBordersOnly) {
    struct Case {
        const char *what;
        int32_t thickness;
        TORBBorders borders;
        // inked points must take the frame colour and clear points must stay white.
        std::vector<POINT> inked, clear;
    };
    const RECT r{4, 4, 24, 20};
    const Case cases[] = {
        {"all, 2",
         2,
         kAllBorders,
         {{4, 4}, {5, 10}, {23, 19}, {22, 10}, {10, 18}},
         {{6, 6}, {21, 17}, {3, 10}, {24, 10}}},
        {"left and bottom",
         1,
         {TORBBorder::mLeft, TORBBorder::mBottom},
         {{4, 4}, {4, 19}, {23, 19}},
         {{10, 4}, {23, 10}}},
    };
    for (const Case &c : cases) {
        FSurface.Fill(kWhite);
        const std::vector<uint8_t> before = ClipOf(FSurface.DC());
        obDrawFrameExAlpha(FCanvas.get(), r, Argb(0xFF008000), c.thickness, c.borders);
        for (POINT p : c.inked) EXPECT_EQ(FSurface.Pixel(p.x, p.y), 0xFF008000u) << c.what << " " << p.x << "," << p.y;
        for (POINT p : c.clear) EXPECT_EQ(FSurface.Pixel(p.x, p.y), kWhite) << c.what << " " << p.x << "," << p.y;
        EXPECT_EQ(ClipOf(FSurface.DC()), before) << c.what;
    }
    FSurface.Fill(kWhite);
    obDrawFrameAlpha(FCanvas.get(), r, Argb(0xFF008000));
    // The default thickness is one pixel: the top and bottom rows of 20 plus two sides of 16 - 2 =
    // 14 give 68 pixels.
    EXPECT_EQ(Changed(), 2 * 20 + 2 * 14);
}

TEST_F(AlphaHelpers, DoubleFrameNestsTheInnerFrame) {
    obDrawDoubleFrameAlpha(FCanvas.get(), RECT{4, 4, 24, 20}, Argb(0xFFFF0000), Argb(0xFF0000FF));
    // The outer frame is at x = 4 and the inner one lies one pixel in, at x = 5. (22,18) is the
    // inner frame's bottom-right corner, since the outer frame's is (23,19).
    EXPECT_EQ(FSurface.Pixel(4, 10), 0xFFFF0000u);
    EXPECT_EQ(FSurface.Pixel(5, 10), 0xFF0000FFu);
    EXPECT_EQ(FSurface.Pixel(22, 18), 0xFF0000FFu);
    EXPECT_EQ(FSurface.Pixel(6, 10), kWhite);
}

TEST_F(AlphaHelpers, GradientFallsBackToASolidFill) {
    struct Case {
        // Two colours in, and the expected colours at the left and right ends of the strip.
        uint32_t color1, color2, left, right;
    };
    const Case cases[] = {
        {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000}, // equal
        {0x00000000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}, // first not valid
        {0x00010203, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF},
        {0xFFFF0000, 0x00000000, 0xFFFF0000, 0xFFFF0000}, // second not valid
        {0xFFFF0000, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF}, // a gradient
    };
    for (const Case &c : cases) {
        FSurface.Fill(kWhite);
        obDrawGradientAlpha(FCanvas.get(), RECT{0, 0, 40, 4}, Argb(c.color1), Argb(c.color2), false);
        // The end columns of a real gradient are near, not equal to, the end colours, so a
        // tolerance of 16 is allowed.
        EXPECT_TRUE(Near(FSurface.Pixel(0, 2), c.left, 16)) << std::hex << c.color1 << " " << c.color2;
        EXPECT_TRUE(Near(FSurface.Pixel(39, 2), c.right, 16)) << std::hex << c.color1 << " " << c.color2;
        // Row 4 lies just below the strip, whose bottom edge is excluded.
        EXPECT_EQ(FSurface.Pixel(5, 4), kWhite);
    }
}

TEST_F(AlphaHelpers, SelectionIsATranslucentFillWithAnOpaqueFrame) {
    obDrawSelectionRect(FCanvas.get(), RECT{2, 2, 22, 12}, Argb(0x200000FF));
    // The frame is opaque on the rect's edge pixels even though the colour's own alpha is 0x20.
    EXPECT_EQ(FSurface.Pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(FSurface.Pixel(21, 11), 0xFF0000FFu);
    // Alpha 100 of blue over white: 255 - 100 = 155 (0x9B) left of red and green.
    EXPECT_TRUE(Near(FSurface.Pixel(10, 6), 0xFF9B9BFF, 1)) << std::hex << FSurface.Pixel(10, 6);
    FSurface.Fill(kWhite);
    // A rect of zero width draws nothing, not even the frame.
    obDrawSelectionRect(FCanvas.get(), RECT{2, 2, 2, 12}, Argb(0xFF0000FF));
    EXPECT_EQ(Changed(), 0);
}

TEST_F(AlphaHelpers, FocusRectangleTakesTheFontColourForDefault) {
    FCanvas->Font()->SetColor(MakeColor(0x0000FF)); // red
    obDrawFocusRect(FCanvas.get(), RECT{0, 0, 20, 10}, clDefault);
    int red = 0;
    // A dotted line leaves some of the 19 pixels of the top row red and some not.
    for (int x = 0; x < 19; ++x) red += FSurface.Pixel(x, 0) == 0xFFFF0000;
    EXPECT_GT(red, 4);
    EXPECT_LT(red, 19);
    // Inside the outline nothing is drawn.
    EXPECT_EQ(Changed({1, 1, 18, 8}), 0);
}

TEST_F(AlphaHelpers, TranslucentBoxAtFullAlphaIsTheBoxColourInABlackFrame) {
    obDrawTranslucentBox(FCanvas.get(), RECT{2, 2, 20, 16}, 255);
    // At alpha 255 the inner pixel is this exact colour and the corners are black.
    EXPECT_EQ(FSurface.Pixel(10, 8), 0xFF29298Fu);
    EXPECT_EQ(FSurface.Rgb(2, 2), 0u);
    EXPECT_EQ(FSurface.Rgb(19, 15), 0u);
    FSurface.Fill(kWhite);
    obDrawTranslucentBox(FCanvas.get(), RECT{2, 2, 20, 16}, 128);
    // At alpha 128 each channel lies about halfway between the full-alpha value and white, for
    // example 0x29 becomes 0x93.
    EXPECT_TRUE(Near(FSurface.Pixel(10, 8), 0xFF9393C6, 1)) << std::hex << FSurface.Pixel(10, 8);
}

TEST_F(AlphaHelpers, ColorPreviewFramesTheSwatchAndFencesItOff) {
    const RECT r{4, 4, 28, 24};
    obDrawColorPreview(FCanvas.get(), r, Argb(0xFFFF0000));
    // The rect's outer pixel is the grey frame and the pixel next to it is white.
    EXPECT_EQ(FSurface.Rgb(4, 10), 0x808080u);
    EXPECT_EQ(FSurface.Rgb(5, 10), 0xFFFFFFu);
    EXPECT_EQ(FSurface.Pixel(10, 10), 0xFFFF0000u); // an opaque colour hides the checkerboard
    // Afterwards nothing lands on the swatch or the two pixels around it.
    const RECT all{0, 0, 40, 30};
    // Filling the whole surface black after the call shows what the clip the helper left behind
    // still lets through.
    FillRect(FSurface.DC(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(FSurface.Pixel(10, 10), 0xFFFF0000u);
    // (2,10) is two pixels left of the rect and stays white, while (1,10) is three pixels out and
    // turns black.
    EXPECT_EQ(FSurface.Rgb(2, 10), 0xFFFFFFu);
    EXPECT_EQ(FSurface.Rgb(1, 10), 0u);
    // Removes that clip so that later drawing reaches the whole surface.
    SelectClipRgn(FSurface.DC(), nullptr);

    // A translucent colour shows the checkerboard through: 4-pixel cells, grey first.
    FSurface.Fill(kWhite);
    // Alpha 1 is nearly transparent, so the checkerboard shows almost unchanged.
    obDrawColorPreview(FCanvas.get(), r, Argb(0x01000000));
    SelectClipRgn(FSurface.DC(), nullptr);
    // (6,6) lies in the first 4-pixel cell (4..8), (10,6) in the next one across and (10,10) in
    // the diagonal cell.
    EXPECT_TRUE(Near(FSurface.Pixel(6, 6), 0xFFBFBFBF, 2)) << std::hex << FSurface.Pixel(6, 6);
    EXPECT_TRUE(Near(FSurface.Pixel(10, 6), 0xFFFFFFFF, 2)) << std::hex << FSurface.Pixel(10, 6);
    EXPECT_TRUE(Near(FSurface.Pixel(10, 10), 0xFFBFBFBF, 2)) << std::hex << FSurface.Pixel(10, 10);

    // Default: a "?" in grey on white.
    FSurface.Fill(0xFF000000);
    obDrawColorPreview(FCanvas.get(), r, TAlphaColor::Default);
    SelectClipRgn(FSurface.DC(), nullptr);
    RECT inner = r;
    // Shrinking by 2 leaves out the grey frame and the white ring, leaving only the swatch.
    InflateRect(&inner, -2, -2);
    int32_t grey = 0, white = 0;
    for (int y = inner.top; y < inner.bottom; ++y)
        for (int x = inner.left; x < inner.right; ++x) {
            grey += FSurface.Rgb(x, y) != 0xFFFFFF;
            white += FSurface.Rgb(x, y) == 0xFFFFFF;
        }
    EXPECT_GT(grey, 3);
    EXPECT_GT(white, grey);
    // The helper leaves the brush style solid after drawing.
    EXPECT_EQ(FCanvas->Brush()->Style(), bsSolid);
}
