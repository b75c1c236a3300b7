/*
 * Checks the GDI+ render, the paint canvas, the resource caches and the helper functions on small
 * TSurface bitmaps whose pixels are read back as ARGB. The tests cover the rules of paint stages;
 * exact or bounded drawing of fills, outlines, paths, gradients and checkers; skipping of empty or
 * invalid input; the clip and world-transform stacks; and images made from raw pixels, DIBs and
 * TORBImage, with their owner and attributes. They also cover tiling and stretching, text, the
 * hand-over of the DC to GDI code, cache capacity and font fallback through a replaceable
 * font-creation hook, the LOGFONT built from a font key, and the error status checks. The
 * RenderTest fixture opens a paint stage on a 40 x 30 surface for each TEST_F and closes it
 * afterwards. The tests rely on a new surface being white.
 */
#include "ORB.Graphics.Ex.Gdip.h"

#include "Graphics.h"
#include "ORB.Graphics.Images.h"
#include "RenderTestSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using render_test::Argb;
using render_test::Near;
using render_test::TSurface;

namespace {

// Colours are 0xAARRGGBB, the same layout that TSurface::Pixel returns.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;

// A render in a paint stage on a fresh surface for one test.
class RenderTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so FSurface exists before FRender, and the paint
    // stage is open before the test body runs.
    RenderTest() : FSurface(40, 30) { FRender->BeginPaint(FSurface.DC()); }
    ~RenderTest() override { FRender->EndPaint(); }

    // Keeps the images of a failed test under screenshots\.
    void TearDown() override {
        if (HasFailure()) {
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            FSurface.SavePng(std::wstring(L"failed-") + Widen(info->test_suite_name()) + L"-" + Widen(info->name()));
        }
    }
    // Copies the text one char at a time, which is enough for the ASCII test names.
    static std::wstring Widen(const char *text) { return std::wstring(text, text + strlen(text)); }

    TSurface FSurface;
    TOwned<TORBGdiplusRender> FRender = New<TORBGdiplusRender>();
};

} // namespace

// ---- Paint stages -------------------------------------------------------------------------

TEST(GdiplusRender, PlainRenderRefusesASecondPaintStage) {
    TSurface surface(8, 8);
    TOwned<TORBGdiplusRender> render = New<TORBGdiplusRender>();
    // Graphics is null outside a paint stage and set inside one.
    EXPECT_EQ(render->Graphics(), nullptr);
    render->BeginPaint(surface.DC());
    EXPECT_NE(render->Graphics(), nullptr);
    try {
        render->BeginPaint(surface.DC());
        ADD_FAILURE() << "second stage accepted";
    } catch (const EInvalidGraphicOperation &error) { EXPECT_EQ(error.Message(), L"Render is already in paint stage"); }
    render->EndPaint();
    EXPECT_EQ(render->Graphics(), nullptr);
    render->BeginPaint(surface.DC()); // a new stage after the end is fine
    render->EndPaint();
}

TEST(GdiplusRender, PaintCanvasStagesNest) {
    TSurface outer(10, 10), inner(10, 10);
    TOwned<TORBGdiplusPaintCanvas> canvas = New<TORBGdiplusPaintCanvas>();
    // Each row: what to do, then which surface is red at (5, 5) afterwards and the depth.
    struct Step {
        std::function<void()> run;
        uint32_t outerPixel, innerPixel;
        int32_t depth;
    };
    // Fills the whole 10 x 10 surface, so (5, 5) shows which surface the canvas draws on.
    const auto fill = [&] { canvas->FillRectangle(0, 0, 10, 10, Argb(kRed)); };
    const Step steps[] = {
        {[&] { canvas->BeginPaint(outer.DC()); }, kWhite, kWhite, 0},
        {[&] { canvas->BeginPaint(inner.DC()); }, kWhite, kWhite, 1},
        {fill, kWhite, kRed, 1},
        {[&] { canvas->EndPaint(); }, kWhite, kRed, 0},
        {[&] {
             // The inner surface is made white again so that only a draw on the outer surface can
             // turn a pixel red.
             inner.Fill(kWhite);
             fill();
         },
         kRed, kWhite, 0},
        {[&] { canvas->EndPaint(); }, kRed, kWhite, 0},
    };
    int index = 0;
    for (const Step &step : steps) {
        step.run();
        EXPECT_EQ(outer.Pixel(5, 5), step.outerPixel) << "step " << index;
        EXPECT_EQ(inner.Pixel(5, 5), step.innerPixel) << "step " << index;
        EXPECT_EQ(canvas->StackDepth(), step.depth) << "step " << index;
        ++index;
    }
    // After the last EndPaint no stage is left open.
    EXPECT_EQ(canvas->Graphics(), nullptr);
    if (::testing::Test::HasFailure()) {
        outer.SavePng(L"failed-GdiplusRender-PaintCanvasStagesNest-outer");
        inner.SavePng(L"failed-GdiplusRender-PaintCanvasStagesNest-inner");
    }
}

TEST(GdiplusRender, GlobalPaintCanvasExists) {
    // The global paint canvas exists at start and is not in a paint stage.
    ASSERT_NE(obGdipPaintCanvas(), nullptr);
    EXPECT_EQ(obGdipPaintCanvas()->Graphics(), nullptr);
}

// ---- Fills and outlines -------------------------------------------------------------------

TEST_F(RenderTest, FillRectangleIsExactAndSkipsEmptyAreasAndInvalidColours) {
    struct Case {
        float x1, y1, x2, y2;
        uint32_t color;
        int32_t changed; // pixels that change
    };
    const Case cases[] = {
        {2, 3, 7, 9, kRed, 30},      {5, 3, 5, 9, kRed, 0}, {5, 9, 7, 9, kRed, 0},
        {7, 3, 2, 9, kRed, 0},       {2, 3, 7, 9, 0x0, 0}, // None
        {2, 3, 7, 9, 0x00010203, 0},                       // Default
    };
    for (const Case &c : cases) {
        FSurface.Fill(kWhite);
        FRender->FillRectangle(c.x1, c.y1, c.x2, c.y2, Argb(c.color));
        EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), c.changed)
            << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " " << std::hex << c.color;
        if (c.changed) {
            // Both right and bottom edges are exclusive: (6, 8) is the last pixel drawn, and (7,
            // 8) and (6, 9) stay white.
            EXPECT_EQ(FSurface.Pixel(2, 3), kRed);
            EXPECT_EQ(FSurface.Pixel(6, 8), kRed);
            EXPECT_EQ(FSurface.Pixel(7, 8), kWhite);
            EXPECT_EQ(FSurface.Pixel(6, 9), kWhite);
        }
    }
}

TEST_F(RenderTest, TranslucentFillBlendsOverTheBackground) {
    FSurface.Fill(kWhite);
    FRender->FillRectangle(0, 0, 10, 10, Argb(0x800000FF));
    // Blue at alpha 128 over white leaves red and green near 0x7F.
    EXPECT_TRUE(Near(FSurface.Pixel(5, 5), 0xFF7F7FFF, 1)) << std::hex << FSurface.Pixel(5, 5);
    FSurface.Fill(0);
    FRender->FillRectangle(0, 0, 10, 10, Argb(0x800000FF));
    // Over transparent black the result stays premultiplied: alpha 0x80 and blue 0x80.
    EXPECT_TRUE(Near(FSurface.Pixel(5, 5), 0x80000080, 1)) << std::hex << FSurface.Pixel(5, 5);
}

TEST_F(RenderTest, RectangleOutlineStaysInsideItsRectangle) {
    // With width 1 the outline covers rows 0 and 9 and columns 0 and 9, all inside the 10 x 10
    // rectangle.
    FRender->DrawRectangle(0, 0, 10, 10, Argb(kBlue), 1, TORB2DRenderStrokeStyle::ssSolid);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(FSurface.Pixel(i, 0), kBlue) << i;
        EXPECT_EQ(FSurface.Pixel(i, 9), kBlue) << i;
        EXPECT_EQ(FSurface.Pixel(0, i), kBlue) << i;
        EXPECT_EQ(FSurface.Pixel(9, i), kBlue) << i;
        EXPECT_EQ(FSurface.Pixel(10, i), kWhite) << i;
        EXPECT_EQ(FSurface.Pixel(i, 10), kWhite) << i;
    }
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {1, 1, 9, 9}, kWhite), 0);
    // Nothing for no width or a rectangle of one pixel (its outline would leave it).
    FSurface.Fill(kWhite);
    FRender->DrawRectangle(0, 0, 10, 10, Argb(kBlue), 0, TORB2DRenderStrokeStyle::ssSolid);
    FRender->DrawRectangle(3, 3, 4, 4, Argb(kBlue), 1, TORB2DRenderStrokeStyle::ssSolid);
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);
}

TEST_F(RenderTest, IntegerRectangleOverloadDrawsTheSameOutline) {
    // This overload takes the style before the width; the outline covers 2..7 by 2..5.
    FRender->DrawRectangle(RECT{2, 2, 8, 6}, Argb(kGreen), TORB2DRenderStrokeStyle::ssSolid, 1);
    EXPECT_EQ(FSurface.Pixel(2, 2), kGreen);
    EXPECT_EQ(FSurface.Pixel(7, 5), kGreen);
    EXPECT_EQ(FSurface.Pixel(8, 5), kWhite);
    EXPECT_EQ(FSurface.Pixel(4, 4), kWhite);
}

TEST_F(RenderTest, DottedOutlineAlternates) {
    FRender->DrawRectangle(0, 0, 20, 10, Argb(0xFF000000), 1, TORB2DRenderStrokeStyle::ssDot);
    int inked = 0;
    // Some but not all of the top row is inked, which shows the dots alternate.
    for (int x = 0; x < 19; ++x) inked += FSurface.Rgb(x, 0) != 0xFFFFFF;
    EXPECT_GT(inked, 4);
    EXPECT_LT(inked, 15);
}

TEST_F(RenderTest, EllipseLinePolygonAndPathDrawInsideTheirBounds) {
    struct Case {
        const char *what;
        std::function<void()> draw;
        RECT bounds;
    };
    const std::vector<POINT> triangle = {{20, 2}, {35, 25}, {5, 25}};
    const POINT polyline[] = {{2, 2}, {12, 2}, {12, 12}};
    const Case cases[] = {
        {"ellipse", [&] { FRender->FillEllipse(5, 5, 25, 20, Argb(kRed)); }, {4, 4, 26, 21}},
        {"ellipse outline",
         [&] { FRender->DrawEllipse(5, 5, 25, 20, Argb(kRed), 2, TORB2DRenderStrokeStyle::ssSolid); },
         {3, 3, 27, 22}},
        {"line",
         [&] { FRender->Line(2, 10, 30, 10, Argb(kRed), 1, TORB2DRenderStrokeStyle::ssSolid); },
         {1, 9, 31, 12}},
        {"polyline",
         [&] { FRender->Line(polyline, 3, Argb(kRed), 1, TORB2DRenderStrokeStyle::ssSolid); },
         {1, 1, 14, 14}},
        {"polygon",
         [&] { FRender->Polygon(triangle, Argb(kGreen), Argb(kRed), 1, TORB2DRenderStrokeStyle::ssSolid); },
         {4, 1, 37, 27}},
        {"path",
         [&] {
             TOwned<TORB2DRenderPath> path = FRender->CreatePath();
             path->AddRoundRect(TRectF{4, 4, 34, 24}, 6, 6);
             FRender->FillPath(path.get(), Argb(kGreen));
             FRender->DrawPath(path.get(), Argb(kRed), 1, TORB2DRenderStrokeStyle::ssSolid);
         },
         {3, 3, 36, 26}},
    };
    for (const Case &c : cases) {
        FSurface.Fill(kWhite);
        c.draw();
        // A shape counts as inside its bounds only when every changed pixel of the surface lies in
        // them.
        const int32_t inside = render_test::CountRgbOtherThan(FSurface, c.bounds, kWhite);
        const int32_t all = render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite);
        EXPECT_GT(inside, 0) << c.what;
        EXPECT_EQ(all, inside) << c.what << ": drawn outside its bounds";
    }
    // The filled triangle's centre and the path's centre are the fill colour.
    FSurface.Fill(kWhite);
    FRender->FillPolygon(triangle, Argb(kGreen));
    // (20, 18) lies well inside the triangle.
    EXPECT_EQ(FSurface.Pixel(20, 18), kGreen);
    // Nothing for a single point, no width or an invalid colour.
    FSurface.Fill(kWhite);
    // A one-point polygon, a zero-width outline, a polyline of zero points, the Default colour and
    // a zero-width ellipse each draw nothing.
    FRender->FillPolygon({{3, 3}}, Argb(kGreen));
    FRender->DrawPolygon(triangle, Argb(kGreen), 0, TORB2DRenderStrokeStyle::ssSolid);
    FRender->Line(polyline, 0, Argb(kRed), 1, TORB2DRenderStrokeStyle::ssSolid);
    FRender->Line(0, 0, 30, 30, TAlphaColor::Default, 1, TORB2DRenderStrokeStyle::ssSolid);
    FRender->FillEllipse(5, 5, 5, 20, Argb(kRed));
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);
}

TEST_F(RenderTest, CheckerCellsAreAnchoredAtTheOrigin) {
    FRender->FillRectangleByChecker(RECT{3, 3, 19, 19}, Argb(kRed), Argb(kBlue), 4);
    // Cells (0,0) and (1,1) of each 2 x 2 block take the second colour.
    const auto expected = [](int x, int y) { return ((x / 4) + (y / 4)) % 2 == 0 ? kBlue : kRed; };
    for (int y = 3; y < 19; ++y)
        for (int x = 3; x < 19; ++x) ASSERT_EQ(FSurface.Pixel(x, y), expected(x, y)) << x << "," << y;
    // Columns 2 and 19 lie just outside the rectangle on each side.
    EXPECT_EQ(FSurface.Pixel(2, 5), kWhite);
    EXPECT_EQ(FSurface.Pixel(19, 5), kWhite);
}

TEST_F(RenderTest, GradientRunsFromTheFirstColourToTheSecond) {
    // Horizontal black to white over 32 columns; red must never fall from left to right.
    FRender->FillRectangleByGradient(RECT{0, 0, 32, 4}, Argb(0xFF000000), Argb(0xFFFFFFFF), false);
    int previous = -1;
    for (int x = 0; x < 32; ++x) {
        const int red = (FSurface.Pixel(x, 2) >> 16) & 0xFF;
        EXPECT_GE(red, previous) << x;
        previous = red;
    }
    EXPECT_LT((FSurface.Pixel(0, 2) >> 16) & 0xFF, 24u);
    EXPECT_GT((FSurface.Pixel(31, 2) >> 16) & 0xFF, 230u);
    // Row 5 is below the 4-row rectangle.
    EXPECT_EQ(FSurface.Pixel(0, 5), kWhite);
    FSurface.Fill(kWhite);
    // With true the gradient runs from top to bottom, red at row 0 and blue at row 27.
    FRender->FillRectangleByGradient(RECT{0, 0, 4, 28}, Argb(kRed), Argb(kBlue), true);
    EXPECT_TRUE(Near(FSurface.Pixel(2, 0), kRed, 24)) << std::hex << FSurface.Pixel(2, 0);
    EXPECT_TRUE(Near(FSurface.Pixel(2, 27), kBlue, 24)) << std::hex << FSurface.Pixel(2, 27);
    EXPECT_EQ(FSurface.Pixel(4, 10), kWhite);
}

// ---- Clip and transform stacks ------------------------------------------------------------

TEST_F(RenderTest, ClipRegionsAreSavedAndRestored) {
    FRender->SaveClipRegion();
    // IntersectClipRect returns whether any of the clip remains; IsVisible tests against the new
    // clip.
    EXPECT_TRUE(FRender->IntersectClipRect(RECT{5, 5, 15, 15}));
    EXPECT_FALSE(FRender->IsVisible(RECT{20, 20, 30, 30}));
    FRender->SaveClipRegion();
    // The second rectangle does not meet the first clip, so nothing is visible.
    EXPECT_FALSE(FRender->IntersectClipRect(RECT{20, 20, 30, 30})); // nothing of it left
    FRender->RestoreClipRegion();
    // Back to the 5..15 clip: only 10 x 10 = 100 pixels turn red.
    FRender->FillRectangle(0, 0, 40, 30, Argb(kRed));
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 100);
    EXPECT_EQ(FSurface.Pixel(5, 5), kRed);
    EXPECT_EQ(FSurface.Pixel(15, 15), kWhite);
    FRender->RestoreClipRegion();
    // Restoring the first save brings back the full surface.
    EXPECT_TRUE(FRender->IsVisible(RECT{20, 20, 30, 30}));
    FRender->FillRectangle(0, 0, 40, 30, Argb(kBlue));
    EXPECT_EQ(FSurface.Pixel(35, 25), kBlue);
    FRender->RestoreClipRegion(); // an empty stack is left alone
}

TEST_F(RenderTest, PixelSizeFollowsTheWorldTransform) {
    struct Case {
        const char *what;
        std::function<void()> change;
        float pixelSize;
    };
    const Case cases[] = {
        {"identity", [] {}, 1.0f},
        {"scale 2", [&] { FRender->ScaleWorldTransform(2, 2); }, 0.5f},
        {"then translate", [&] { FRender->TranslateWorldTransform(3, 4); }, 0.5f},
        {"then scale 4", [&] { FRender->ScaleWorldTransform(4, 4); }, 0.125f},
        {"set 0.5",
         [&] {
             FRender->SetWorldTransform(XFORM{0.5f, 0, 0, 0.5f, 0, 0});
         },
         2.0f},
        {"modify by 2",
         [&] {
             FRender->ModifyWorldTransform(XFORM{2, 0, 0, 2, 0, 0});
         },
         1.0f},
        {"collapsed",
         [&] {
             FRender->SetWorldTransform(XFORM{0, 0, 0, 0, 0, 0});
         },
         1.0f},
    };
    for (const Case &c : cases) {
        c.change();
        EXPECT_NEAR(FRender->PixelSize(), c.pixelSize, 1e-5) << c.what;
    }
}

TEST_F(RenderTest, WorldTransformsAreSavedAndRestored) {
    FRender->TranslateWorldTransform(10, 5);
    FRender->SaveWorldTransform();
    FRender->ScaleWorldTransform(2, 2);
    TPointF points[] = {{1, 1}, {0, 0}};
    // The scale applies before the saved translation: (1, 1) maps to (2 + 10, 2 + 5) = (12, 7),
    // and (0, 0) to (10, 5).
    FRender->TransformPoints(points, 2);
    EXPECT_FLOAT_EQ(points[0].X, 12);
    EXPECT_FLOAT_EQ(points[0].Y, 7);
    EXPECT_FLOAT_EQ(points[1].X, 10);
    FRender->FillRectangle(0, 0, 2, 2, Argb(kRed)); // device 10..14, 5..9
    EXPECT_EQ(FSurface.Pixel(13, 8), kRed);
    EXPECT_EQ(FSurface.Pixel(14, 8), kWhite);
    FRender->RestoreWorldTransform();
    // Restoring drops the scale and keeps the translation saved with it.
    EXPECT_FLOAT_EQ(FRender->PixelSize(), 1.0f);
    TPointF point{1, 1};
    FRender->TransformPoints(&point, 1);
    // Only the translation is left: (1, 1) maps to (11, 6).
    EXPECT_FLOAT_EQ(point.X, 11);
    EXPECT_FLOAT_EQ(point.Y, 6);
    // After a scale, the outline of DrawRectangle still keeps inside its rectangle.
    FSurface.Fill(kWhite);
    FRender->SetWorldTransform(XFORM{2, 0, 0, 2, 0, 0});
    // A width of 0.5 at scale 2 is one device pixel; the 0..5 rectangle covers device 0..10, so
    // the outline lies on pixels 0 and 9.
    FRender->DrawRectangle(0, 0, 5, 5, Argb(kBlue), 0.5f, TORB2DRenderStrokeStyle::ssSolid);
    EXPECT_EQ(FSurface.Pixel(0, 0), kBlue);
    EXPECT_EQ(FSurface.Pixel(9, 9), kBlue);
    EXPECT_EQ(FSurface.Pixel(10, 9), kWhite);
}

// ---- Images -------------------------------------------------------------------------------

namespace {
// 2 x 2 premultiplied pixels: red, green / blue, half-transparent white.
const uint32_t kImagePixels[4] = {kRed, kGreen, kBlue, 0x80808080};
} // namespace

TEST_F(RenderTest, ImagesDrawOnlyThroughTheirOwnRender) {
    TOwned<TORB2DRenderImage> image =
        FRender->CreateImage(kImagePixels, 2, 2, TORB2DRenderAlphaFormat::afPremultiplied);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 2);
    EXPECT_EQ(image->Height(), 2);
    // The image records the render that created it as its owner.
    EXPECT_EQ(image->Owner(), FRender.get());

    FRender->DrawImage(image.get(), RECT{4, 4, 6, 6}, RECT{0, 0, 2, 2}, 255);
    EXPECT_EQ(FSurface.Pixel(4, 4), kRed);
    EXPECT_EQ(FSurface.Pixel(5, 4), kGreen);
    EXPECT_EQ(FSurface.Pixel(4, 5), kBlue);
    // Premultiplied half white over white stays white within 1.
    EXPECT_TRUE(Near(FSurface.Pixel(5, 5), 0xFFFFFFFF, 1)); // white over white

    TOwned<TORBGdiplusRender> other = New<TORBGdiplusRender>();
    TOwned<TORB2DRenderImage> foreign = other->CreateImage(kImagePixels, 2, 2, TORB2DRenderAlphaFormat::afNone);
    FSurface.Fill(kWhite);
    // An image of another render draws nothing here, and neither does one whose owner has been
    // detached.
    FRender->DrawImage(foreign.get(), RECT{4, 4, 6, 6}, RECT{0, 0, 2, 2}, 255);
    image->DetachOwner();
    FRender->DrawImage(image.get(), RECT{4, 4, 6, 6}, RECT{0, 0, 2, 2}, 255);
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);
}

TEST_F(RenderTest, ImageWithConstantAlphaBlends) {
    TOwned<TORB2DRenderImage> image =
        FRender->CreateImage(kImagePixels, 2, 2, TORB2DRenderAlphaFormat::afPremultiplied);
    FRender->DrawImage(image.get(), RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, 128);
    // Red at alpha 128 over white leaves green and blue near 0x7F.
    EXPECT_TRUE(Near(FSurface.Pixel(0, 0), 0xFFFF7F7F, 1)) << std::hex << FSurface.Pixel(0, 0);
    EXPECT_TRUE(Near(FSurface.Pixel(1, 0), 0xFF7FFF7F, 1)) << std::hex << FSurface.Pixel(1, 0);
    // The shared attributes follow every change of alpha, also back to one used before.
    for (int alpha : {64, 128, 255, 0, 192}) {
        FSurface.Fill(kWhite);
        FRender->DrawImage(image.get(), RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, static_cast<uint8_t>(alpha));
        // For example, alpha 64 leaves 191 in green and blue, giving 0xFFFFBFBF, and alpha 0
        // leaves white.
        const uint32_t other = 255 - alpha; // green and blue of red over white
        EXPECT_TRUE(Near(FSurface.Pixel(0, 0), 0xFFFF0000 | other << 8 | other, 1))
            << alpha << " " << std::hex << FSurface.Pixel(0, 0);
    }
}

TEST_F(RenderTest, DibImagesAreReadAsPremultiplied) {
    TOwned<TORBDib> dib = New<TORBDib>(3, 1);
    TORBPixel32 *pixels = dib->Colors();
    // DIB pixels are stored B, G, R, A, so this is red 0x80 at alpha 0x80, already premultiplied.
    pixels[0] = {0, 0, 0x80, 0x80}; // half-transparent red
    pixels[1] = {0xFF, 0, 0, 0xFF}; // blue
    pixels[2] = {0, 0, 0, 0};       // transparent
    TOwned<TORB2DRenderImage> image = FRender->CreateImage(*dib);
    ASSERT_NE(image, nullptr);
    FRender->DrawImage(image.get(), RECT{0, 0, 3, 1}, RECT{0, 0, 3, 1}, 255);
    // Half-transparent red over white gives 0xFFFF7F7F; the transparent pixel leaves white.
    EXPECT_TRUE(Near(FSurface.Pixel(0, 0), 0xFFFF7F7F, 1)) << std::hex << FSurface.Pixel(0, 0);
    EXPECT_EQ(FSurface.Pixel(1, 0), kBlue);
    EXPECT_EQ(FSurface.Pixel(2, 0), kWhite);
    TOwned<TORBDib> empty = New<TORBDib>(0, 4);
    // A DIB of width 0 gives no image.
    EXPECT_EQ(FRender->CreateImage(*empty), nullptr);
}

TEST_F(RenderTest, ImagesOfTheImageUnitAreCopiedAndOutliveTheirSource) {
    const TORBPixel32 pixels[2] = {{0, 0, 0x80, 0x80}, {0xFF, 0, 0, 0xFF}}; // half-transparent red, blue
    TOwned<TORBImage> source = TORBImage::CreateFromBits(pixels, 2, 1);
    TOwned<TORB2DRenderImage> image = FRender->CreateImage(*source);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 2);
    EXPECT_EQ(image->Height(), 1);
    // The source is destroyed before the draw, so the render image must hold pixels of its own.
    source.reset();
    FRender->DrawImage(image.get(), RECT{0, 0, 2, 1}, RECT{0, 0, 2, 1}, 255);
    EXPECT_TRUE(Near(FSurface.Pixel(0, 0), 0xFFFF7F7F, 1)) << std::hex << FSurface.Pixel(0, 0);
    EXPECT_EQ(FSurface.Pixel(1, 0), kBlue);
    TORBImage empty;
    // A default-constructed image gives no render image.
    EXPECT_EQ(FRender->CreateImage(empty), nullptr);
}

TEST_F(RenderTest, TintedAttributesPaintTheShapeInTheTint) {
    TOwned<TORB2DRenderImage> image =
        FRender->CreateImage(kImagePixels, 2, 2, TORB2DRenderAlphaFormat::afPremultiplied);
    TOwned<TORB2DRenderImageAttributes> attributes = FRender->CreateImageAttributes();
    // New attributes have full alpha and no tint.
    EXPECT_EQ(attributes->Alpha(), 255);
    EXPECT_EQ(attributes->TintColor(), TAlphaColor::None);
    attributes->SetTintColor(Argb(0xFF00FFFF));
    // A transparent black background lets the kept alpha of the tinted pixel be read directly.
    FSurface.Fill(0);
    FRender->DrawImage(image.get(), RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, attributes.get());
    // Opaque pixels take the tint colour in full.
    EXPECT_EQ(FSurface.Pixel(0, 0), 0xFF00FFFF);
    EXPECT_EQ(FSurface.Pixel(1, 0), 0xFF00FFFF);
    EXPECT_TRUE(Near(FSurface.Pixel(1, 1), 0x80008080, 1)) << std::hex << FSurface.Pixel(1, 1); // alpha kept

    attributes->SetTintColor(TAlphaColor::None);
    // With alpha 0 the image draws nothing.
    attributes->SetAlpha(0);
    FSurface.Fill(kWhite);
    FRender->DrawImage(image.get(), RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, attributes.get());
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);

    // Attributes of another render are not used: the image draws as it is.
    TOwned<TORBGdiplusRender> other = New<TORBGdiplusRender>();
    TOwned<TORB2DRenderImageAttributes> foreign = other->CreateImageAttributes();
    foreign->SetAlpha(0);
    FRender->DrawImage(image.get(), RECT{0, 0, 2, 2}, RECT{0, 0, 2, 2}, foreign.get());
    // The foreign attributes' alpha 0 is ignored, so the red pixel draws in full.
    EXPECT_EQ(FSurface.Pixel(0, 0), kRed);
}

TEST_F(RenderTest, TilingRepeatsTheSourceAtItsOwnSize) {
    TOwned<TORB2DRenderImage> image =
        FRender->CreateImage(kImagePixels, 2, 2, TORB2DRenderAlphaFormat::afPremultiplied);
    // The cast reaches the GDI+ image handle that obGdipDrawImage takes.
    const auto *gdipImage = static_cast<TORBGdiplusRenderImage *>(image.get());
    for (uint8_t alpha : {uint8_t(255), uint8_t(254)}) { // without and with attributes
        FSurface.Fill(kWhite);
        // The source is the red and green top row, tiled at its own size from (1, 1), so columns
        // alternate red and green across the 5 x 3 target.
        obGdipDrawImage(FRender->Graphics(), gdipImage->Handle(), RECT{1, 1, 6, 4}, alpha, true, RECT{0, 0, 2, 1});
        for (int y = 1; y < 4; ++y)
            for (int x = 1; x < 6; ++x) {
                const uint32_t expected = (x - 1) % 2 == 0 ? kRed : kGreen;
                EXPECT_TRUE(Near(FSurface.Pixel(x, y), expected, 2))
                    << int(alpha) << " " << x << "," << y << " " << std::hex << FSurface.Pixel(x, y);
            }
        // Column 6 and row 4 lie just outside the target.
        EXPECT_EQ(FSurface.Pixel(6, 2), kWhite);
        EXPECT_EQ(FSurface.Pixel(3, 4), kWhite);
    }
    // Nothing for an empty source or target.
    FSurface.Fill(kWhite);
    // A source of zero width and a target of zero width both draw nothing.
    obGdipDrawImage(FRender->Graphics(), gdipImage->Handle(), RECT{1, 1, 6, 4}, 255, false, RECT{0, 0, 0, 2});
    obGdipDrawImage(FRender->Graphics(), gdipImage->Handle(), RECT{1, 1, 1, 4}, 255, false, RECT{0, 0, 2, 2});
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);
}

TEST_F(RenderTest, StretchingKeepsTheNeighbouringPixelsOut) {
    // A 3 x 1 source inside a 4 x 1 image: red, red, red | blue. Stretched to 12 pixels the
    // blue beyond the source never shows.
    const uint32_t pixels[4] = {kRed, kRed, kRed, kBlue};
    TOwned<TORB2DRenderImage> image = FRender->CreateImage(pixels, 4, 1, TORB2DRenderAlphaFormat::afPremultiplied);
    FRender->DrawImage(image.get(), RECT{0, 0, 12, 1}, RECT{0, 0, 3, 1}, 255);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(FSurface.Pixel(x, 0), kRed) << x;
}

TEST_F(RenderTest, StretchDropsTheLastSourcePixelUnlessPixelsAreOffsetByAHalf) {
    // Red, green, blue stretched to 12 pixels: the blue column is left out unless the
    // graphics offsets pixels by a half; at its own size nothing is left out.
    const uint32_t pixels[3] = {kRed, kGreen, kBlue};
    TOwned<TORB2DRenderImage> image = FRender->CreateImage(pixels, 3, 1, TORB2DRenderAlphaFormat::afPremultiplied);
    struct Case {
        Gdiplus::PixelOffsetMode mode;
        int32_t width;
        bool blueShows;
    };
    const Case cases[] = {
        {Gdiplus::PixelOffsetModeDefault, 12, false},
        {Gdiplus::PixelOffsetModeHalf, 12, true},
        {Gdiplus::PixelOffsetModeDefault, 3, true},
    };
    for (const Case &c : cases) {
        FSurface.Fill(kWhite);
        // Sets the pixel offset mode directly on the render's graphics through the flat GDI+ API.
        Gdiplus::DllExports::GdipSetPixelOffsetMode(FRender->Graphics(), c.mode);
        FRender->DrawImage(image.get(), RECT{0, 0, c.width, 1}, RECT{0, 0, 3, 1}, 255);
        // Interpolation may tint the edge; a source column that is drawn shows as pure blue.
        int32_t blue = 0;
        std::string row;
        for (int x = 0; x < c.width; ++x) {
            const uint32_t pixel = FSurface.Pixel(x, 0);
            // A pixel counts as blue when its blue byte is above 0xE0 and its green byte below
            // 0x20.
            blue += (pixel & 0xFF) > 0xE0 && ((pixel >> 8) & 0xFF) < 0x20;
            row += " " + std::to_string(pixel & 0xFFFFFF);
        }
        EXPECT_EQ(blue > 0, c.blueShows) << c.mode << " " << c.width << ":" << row;
        // The first pixel is pure red in every case.
        EXPECT_EQ(FSurface.Pixel(0, 0), kRed) << c.mode << " " << c.width;
    }
}

// ---- Text and GDI -------------------------------------------------------------------------

TEST_F(RenderTest, TextDrawsInsideItsRectangleAndFollowsTheAlignment) {
    TOwned<TFont> font = New<TFont>();
    font->SetHeight(-12);
    const RECT box{2, 2, 38, 28};
    // Scans column by column and returns the first column that holds ink, or -1 when there is
    // none.
    const auto inkLeft = [&] {
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 30; ++y)
                if (FSurface.Rgb(x, y) != 0xFFFFFF) return x;
        return -1;
    };
    FRender->DrawText(L"Ab", box, Argb(0xFF000000), font.get(), TAlignment::taLeftJustify,
                      TVerticalAlignment::taAlignTop, false);
    const int32_t inside = render_test::CountRgbOtherThan(FSurface, box, kWhite);
    EXPECT_GT(inside, 0);
    // All ink of the surface must lie inside the box.
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), inside);
    const int left = inkLeft();

    FSurface.Fill(kWhite);
    FRender->DrawText(L"Ab", box, Argb(0xFF000000), font.get(), TAlignment::taRightJustify,
                      TVerticalAlignment::taAlignBottom, false);
    // Right-justified text must start more than 10 pixels to the right of the left-justified text.
    EXPECT_GT(inkLeft(), left + 10);

    FSurface.Fill(kWhite);
    FRender->DrawText(L"", box, Argb(0xFF000000), font.get(), TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop,
                      false);
    // Empty text, a box of zero width and the None colour each draw nothing.
    FRender->DrawText(L"Ab", RECT{5, 5, 5, 20}, Argb(0xFF000000), font.get(), TAlignment::taLeftJustify,
                      TVerticalAlignment::taAlignTop, false);
    FRender->DrawText(L"Ab", box, TAlphaColor::None, font.get(), TAlignment::taLeftJustify,
                      TVerticalAlignment::taAlignTop, false);
    EXPECT_EQ(render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 30}, kWhite), 0);
}

TEST_F(RenderTest, TextWrapsOnlyWhenAskedTo) {
    TOwned<TFont> font = New<TFont>();
    font->SetHeight(-11);
    for (bool wrap : {false, true}) {
        FSurface.Fill(kWhite);
        FRender->DrawText(L"Wide words wrap", RECT{0, 0, 40, 30}, Argb(0xFF000000), font.get(),
                          TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop, wrap);
        // Rows 0..13 hold the first line and rows 15..30 anything below it; rows 13 and 14 are
        // ignored as a margin.
        const int32_t firstLine = render_test::CountRgbOtherThan(FSurface, {0, 0, 40, 13}, kWhite);
        const int32_t below = render_test::CountRgbOtherThan(FSurface, {0, 15, 40, 30}, kWhite);
        EXPECT_GT(firstLine, 0) << wrap;
        // Ink below the first line appears only when wrapping is on.
        EXPECT_EQ(below > 0, wrap) << wrap;
    }
}

TEST_F(RenderTest, GdiDrawHandsOutTheDcAndTakesItBackOnFailure) {
    FRender->GdiDraw([](HDC dc, const RECT &) {
        const RECT r{1, 1, 4, 4};
        // The black fill covers 1..3 by 1..3, so (2, 2) reads 0 in RGB.
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    });
    EXPECT_EQ(FSurface.Rgb(2, 2), 0u);
    // The callback's exception reaches the caller.
    EXPECT_THROW(FRender->GdiDraw([](HDC, const RECT &) { throw Exception(L"refused"); }), Exception);
    // The DC went back: GDI+ draws again.
    FRender->FillRectangle(10, 10, 12, 12, Argb(kRed));
    EXPECT_EQ(FSurface.Pixel(11, 11), kRed);
}

// ---- Caches -------------------------------------------------------------------------------

TEST(GdiplusCache, EqualValuesShareOneObjectAndAFullCacheStaysFull) {
    struct Case {
        const char *what;
        int32_t capacity;
        std::function<void *(int)> get; // the object of the i-th distinct value
        std::function<int32_t()> count;
    };
    const Case cases[] = {
        {"brushes", TORBGdiplusResourcesCache::kBrushCapacity,
         [](int i) -> void * { return TORBGdiplusResourcesCache::GetSolidBrush(Argb(0xFE000000 + i)); },
         &TORBGdiplusResourcesCache::BrushCount},
        {"pens", TORBGdiplusResourcesCache::kPenCapacity,
         [](int i) -> void * {
             return TORBGdiplusResourcesCache::GetPen(Argb(0xFF102030), TORB2DRenderStrokeStyle(i % 5),
                                                      1.0f + static_cast<float>(i / 5));
         },
         &TORBGdiplusResourcesCache::PenCount},
        {"fonts", TORBGdiplusResourcesCache::kFontCapacity,
         [](int i) -> void * {
             TORBFontData key;
             key.Name = L"Tahoma";
             key.Height = -8 - i;
             key.TargetDpi = 96;
             return TORBGdiplusResourcesCache::GetFont(key);
         },
         &TORBGdiplusResourcesCache::FontCount},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.capacity, std::string(c.what) == "brushes" ? 256 : std::string(c.what) == "pens" ? 64 : 16);
        // Three values more than the capacity, yet the count must stay at the capacity.
        for (int i = 0; i < c.capacity + 3; ++i) c.get(i);
        EXPECT_EQ(c.count(), c.capacity) << c.what;
        // The newest capacity values are all still cached: asking again makes nothing new.
        std::vector<void *> objects;
        // Values 3 to capacity + 2 are the newest capacity values; each must come back as the same
        // object when asked again.
        for (int i = 3; i < c.capacity + 3; ++i) objects.push_back(c.get(i));
        for (int i = 3; i < c.capacity + 3; ++i) EXPECT_EQ(c.get(i), objects[i - 3]) << c.what << " " << i;
        EXPECT_EQ(c.count(), c.capacity) << c.what;
    }
}

TEST(GdiplusCache, PensDifferByColourStyleAndWidth) {
    const auto pen = [](uint32_t color, TORB2DRenderStrokeStyle style, float width) {
        return TORBGdiplusResourcesCache::GetPen(Argb(color), style, width);
    };
    Gdiplus::GpPen *base = pen(0xFF445566, TORB2DRenderStrokeStyle::ssSolid, 1.0f);
    // Equal colour, style and width give the same pen object.
    EXPECT_EQ(pen(0xFF445566, TORB2DRenderStrokeStyle::ssSolid, 1.0f), base);
    EXPECT_NE(pen(0xFF445567, TORB2DRenderStrokeStyle::ssSolid, 1.0f), base);
    EXPECT_NE(pen(0xFF445566, TORB2DRenderStrokeStyle::ssDot, 1.0f), base);
    EXPECT_NE(pen(0xFF445566, TORB2DRenderStrokeStyle::ssSolid, 1.5f), base);
    Gdiplus::DashStyle dash = Gdiplus::DashStyleSolid;
    // ssDashDot maps to GDI+'s DashDot style, and the width is kept as given.
    Gdiplus::DllExports::GdipGetPenDashStyle(pen(0xFF445566, TORB2DRenderStrokeStyle::ssDashDot, 2.0f), &dash);
    EXPECT_EQ(dash, Gdiplus::DashStyleDashDot);
    float width = 0;
    Gdiplus::DllExports::GdipGetPenWidth(pen(0xFF445566, TORB2DRenderStrokeStyle::ssDashDot, 2.0f), &width);
    EXPECT_EQ(width, 2.0f);
}

namespace {
std::vector<std::wstring> gAskedFaces;
// When not Ok, every request fails with this status, whatever the face.
Gdiplus::GpStatus gFailureStatus = Gdiplus::Ok;
Gdiplus::GpStatus gMissingStatus = Gdiplus::FontFamilyNotFound;

// Wine finds a face for every name; this refuses all but "Tahoma" with gMissingStatus.
Gdiplus::GpStatus OnlyTahoma(HDC dc, const LOGFONTW *logFont, Gdiplus::GpFont **font) {
    gAskedFaces.push_back(logFont->lfFaceName);
    if (gFailureStatus != Gdiplus::Ok) return gFailureStatus;
    if (std::wstring(logFont->lfFaceName) != L"Tahoma") return gMissingStatus;
    return Gdiplus::DllExports::GdipCreateFontFromLogfontW(dc, logFont, font);
}

// Puts GDI+'s own font creation back, also when a check fails.
struct TFontSeam {
    TFontSeam() {
        gAskedFaces.clear();
        gFailureStatus = Gdiplus::Ok;
        gMissingStatus = Gdiplus::FontFamilyNotFound;
        // From here on, the cache creates fonts through OnlyTahoma.
        obSetGdipCreateFontFunc(&OnlyTahoma);
    }
    ~TFontSeam() { obSetGdipCreateFontFunc(nullptr); }
};
} // namespace

TEST(GdiplusCache, MissingFaceFallsBackToTahomaOnce) {
    // A face GDI+ does not know, and one it cannot use (not TrueType), both end in Tahoma.
    const std::pair<Gdiplus::GpStatus, const wchar_t *> cases[] = {
        {Gdiplus::FontFamilyNotFound, L"Face Nobody Installed"},
        {Gdiplus::NotTrueTypeFont, L"Bitmap Face"},
    };
    // The asked face fails first, then Tahoma is tried and succeeds; a second GetFont with the
    // same key is served from the cache and asks for no face.
    for (const auto &[status, face] : cases) {
        TFontSeam seam;
        gMissingStatus = status;
        TORBFontData key;
        key.Name = face;
        key.Height = -13;
        key.TargetDpi = 96;
        Gdiplus::GpFont *font = TORBGdiplusResourcesCache::GetFont(key);
        ASSERT_NE(font, nullptr) << status;
        EXPECT_EQ(gAskedFaces, (std::vector<std::wstring>{face, L"Tahoma"}));
        EXPECT_EQ(TORBGdiplusResourcesCache::GetFont(key), font); // cached under the asked key
        EXPECT_EQ(gAskedFaces.size(), 2u);
    }
}

TEST(GdiplusCache, OtherFontFailuresRaise) {
    TFontSeam seam;
    // OutOfMemory, status 3, must raise at once, without trying Tahoma.
    gFailureStatus = Gdiplus::OutOfMemory;
    TORBFontData key;
    key.Name = L"Failing Face";
    key.Height = -13;
    try {
        TORBGdiplusResourcesCache::GetFont(key);
        ADD_FAILURE() << "no exception";
    } catch (const EGdipException &error) {
        EXPECT_EQ(error.Status(), Gdiplus::OutOfMemory);
        EXPECT_EQ(error.Message(), L"Invalid operation in GDI+ (Code: 3)");
    }
    EXPECT_EQ(gAskedFaces.size(), 1u); // no fallback for other failures
    // Still the face Tahoma is never tried for a "not found" of Tahoma itself more than once.
    gAskedFaces.clear();
    // A "not found" for every face, Tahoma included: the asked face, then Tahoma once, then the
    // exception.
    gFailureStatus = Gdiplus::FontFamilyNotFound;
    EXPECT_THROW(TORBGdiplusResourcesCache::GetFont(key), EGdipException);
    EXPECT_EQ(gAskedFaces, (std::vector<std::wstring>{L"Failing Face", L"Tahoma"}));
}

TEST(GdiplusCache, LogFontOfAKey) {
    TORBFontData key;
    key.Name = L"Segoe UI";
    key.Height = -15;
    key.Orientation = 900;
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
    key.Style = 1 | 2 | 8; // bold, italic, strike-out
    key.Quality = CLEARTYPE_QUALITY;
    key.Pitch = fpFixed;
    key.Charset = GREEK_CHARSET;
    // The orientation fills both escapement and orientation, and a non-zero orientation asks for
    // TrueType-only output precision.
    const LOGFONTW font = obFontDataToLogFont(key);
    EXPECT_EQ(font.lfHeight, -15);
    EXPECT_EQ(font.lfEscapement, 900);
    EXPECT_EQ(font.lfOrientation, 900);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfUnderline, 0);
    EXPECT_EQ(font.lfStrikeOut, 1);
    EXPECT_EQ(font.lfCharSet, GREEK_CHARSET);
    EXPECT_EQ(font.lfOutPrecision, OUT_TT_ONLY_PRECIS);
    EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY);
    EXPECT_EQ(font.lfPitchAndFamily, FIXED_PITCH);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"Segoe UI");

    key.Orientation = 0;
    key.Style = 4;
    key.Pitch = fpVariable;
    key.Charset = DEFAULT_CHARSET;
    // Orientation 0 leaves the output precision at 0, and DEFAULT_CHARSET is replaced by
    // obDefaultFontCharset().
    const LOGFONTW plain = obFontDataToLogFont(key);
    EXPECT_EQ(plain.lfOutPrecision, 0);
    EXPECT_EQ(plain.lfWeight, 400);
    EXPECT_EQ(plain.lfUnderline, 1);
    EXPECT_EQ(plain.lfPitchAndFamily, VARIABLE_PITCH);
    EXPECT_EQ(plain.lfCharSet, obDefaultFontCharset());
}

TEST(GdiplusCache, LongFaceNameKeepsItsTerminator) {
    TORBFontData key;
    // 44 characters, longer than LF_FACESIZE - 1, so the name is cut and the tail dropped.
    key.Name = std::wstring(40, L'x') + L"tail";
    const LOGFONTW font = obFontDataToLogFont(key);
    EXPECT_EQ(font.lfFaceName[LF_FACESIZE - 1], L'\0');
    EXPECT_EQ(std::wstring(font.lfFaceName), std::wstring(LF_FACESIZE - 1, L'x'));
    // LF_FACESIZE - 1 characters fill the array and still leave room for the terminator.
    key.Name = std::wstring(LF_FACESIZE - 1, L'y'); // exactly fits
    EXPECT_EQ(std::wstring(obFontDataToLogFont(key).lfFaceName), key.Name);
    // GDI+ takes the cut name as a font.
    key.Name = L"Tahoma" + std::wstring(40, L' ');
    key.Height = -11;
    EXPECT_NE(TORBGdiplusResourcesCache::GetFont(key), nullptr);
}

TEST(GdiplusErrors, CheckRaisesForEveryStatusButOk) {
    EXPECT_NO_THROW(obGdipCheck(Gdiplus::Ok));
    for (Gdiplus::GpStatus status : {Gdiplus::GenericError, Gdiplus::InvalidParameter, Gdiplus::FontFamilyNotFound}) {
        try {
            obGdipCheck(status);
            ADD_FAILURE() << status;
        } catch (const EGdipException &error) {
            EXPECT_EQ(error.Status(), status);
            // The message ends with the status's numeric code.
            EXPECT_EQ(error.Message(), L"Invalid operation in GDI+ (Code: " + std::to_wstring(status) + L")");
        }
    }
    uint32_t pixel = 0;
    // A zero-width bitmap gives null rather than an exception.
    EXPECT_EQ(obGdipCreateBitmap(0, 1, &pixel, PixelFormat32bppARGB), nullptr);
    Gdiplus::GpBitmap *bitmap = obGdipCreateBitmap(1, 1, &pixel, PixelFormat32bppARGB);
    ASSERT_NE(bitmap, nullptr);
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
}

TEST(GdiplusFocusRect, DotsInsideTheRectangleAndTheBrushOriginComesBack) {
    TSurface surface(20, 12);
    // A brush origin other than (0, 0) shows whether the call restores it.
    SetBrushOrgEx(surface.DC(), 3, 1, nullptr);
    obGdipDrawFocusRect(surface.DC(), RECT{0, 0, 20, 12}, Argb(0xFF000000));
    POINT origin{};
    GetBrushOrgEx(surface.DC(), &origin);
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 1);
    int inked = 0;
    // Only part of the top row is inked, so the outline is dotted.
    for (int x = 0; x < 19; ++x) inked += surface.Rgb(x, 0) == 0;
    EXPECT_GT(inked, 4);
    EXPECT_LT(inked, 19);
    // The interior inside the dotted outline stays white.
    EXPECT_EQ(render_test::CountRgbOtherThan(surface, {1, 1, 18, 10}, kWhite), 0);
    if (::testing::Test::HasFailure()) surface.SavePng(L"failed-GdiplusFocusRect");
    // Afterwards the global paint canvas is not left in a paint stage.
    EXPECT_EQ(obGdipPaintCanvas()->Graphics(), nullptr);
    surface.Fill(kWhite);
    // The None colour draws nothing.
    obGdipDrawFocusRect(surface.DC(), RECT{0, 0, 20, 12}, TAlphaColor::None);
    EXPECT_EQ(render_test::CountRgbOtherThan(surface, {0, 0, 20, 12}, kWhite), 0);
}
