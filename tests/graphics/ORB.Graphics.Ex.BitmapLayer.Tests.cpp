/*
 * Checks that TORBBitmapLayer::DrawBlend with smoothing on gives the plain DrawBlendPart result at
 * the layer's own size, draws nothing under a clip that hides the target, keeps the unscaled
 * path's translucency when scaled, and under a clip draws only the visible part, in the same place
 * as an unclipped draw. The helpers build white DIB targets and layers filled from a pixel
 * function. They compare the bytes of two DIBs inside a rectangle and count the pixels outside a
 * rectangle that are no longer white. Both readers call GdiFlush first so that pending GDI drawing
 * has reached the DIB memory before it is read.
 */
#include "ORB.Graphics.Ex.BitmapLayer.h"

#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// A DIB of opaque white.
TOwned<TORBDib> WhiteTarget(int32_t width, int32_t height) {
    auto dib = New<TORBDib>(width, height);
    // Every pixel starts opaque white, so ChangedOutside can treat any other value as drawn.
    for (int32_t i = 0; i < dib->ColorCount(); ++i) dib->Colors()[i] = TORBPixel32{255, 255, 255, 255};
    return dib;
}

// A layer whose pixels come from pixel(x, y) (premultiplied).
TOwned<TORBBitmapLayer> Layer(int32_t width, int32_t height, const std::function<TORBPixel32(int, int)> &pixel) {
    auto layer = New<TORBBitmapLayer>(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) layer->Colors()[y * width + x] = pixel(x, y);
    return layer;
}

TORBPixel32 Gradient(int x, int y) {
    // Opaque, so it is already premultiplied; for example (2, 3) gives {60, 90, 180, 255}. The 8 x
    // 8 layers keep x * 30 at 210 or less, so the cast never wraps.
    return TORBPixel32{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(200 - x * 10),
                       255};
}

// The largest difference of any byte between two DIBs of one size inside r.
int MaxDifference(const TORBDib &a, const TORBDib &b, const RECT &r) {
    GdiFlush();
    int worst = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            // Each pixel is read as its four bytes, so every channel, alpha included, counts
            // toward the worst difference.
            const auto *p = reinterpret_cast<const uint8_t *>(&a.Colors()[y * a.Width() + x]);
            const auto *q = reinterpret_cast<const uint8_t *>(&b.Colors()[y * b.Width() + x]);
            for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - q[c]));
        }
    }
    return worst;
}

// Pixels outside r that are not opaque white.
int ChangedOutside(const TORBDib &dib, const RECT &r) {
    GdiFlush();
    int changed = 0;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) {
            const POINT p{x, y};
            // PtInRect leaves out the right and bottom edges, and an empty r holds no point, so
            // with {0, 0, 0, 0} every pixel is checked.
            if (PtInRect(&r, p)) continue;
            if (!(dib.Colors()[y * dib.Width() + x] == TORBPixel32{255, 255, 255, 255})) ++changed;
        }
    return changed;
}

} // namespace

TEST(TORBBitmapLayer, OwnSizeBlendsUnscaledEvenWhenSmooth) {
    auto layer = Layer(16, 16, [](int x, int y) {
        // Left half opaque, right half alpha 128; every colour channel is scaled by a so it never
        // exceeds alpha (y * 8 is at most 120 for y < 16).
        const uint8_t a = static_cast<uint8_t>(x < 8 ? 255 : 128);
        return TORBPixel32{static_cast<uint8_t>(y * 8 * a / 255), 0, static_cast<uint8_t>(a * 3 / 4), a};
    });
    // 16 x 16, the layer's own size, so no scaling takes place; only the offset (4, 6) applies.
    const RECT rect{4, 6, 20, 22};
    auto smooth = WhiteTarget(24, 28);
    auto plain = WhiteTarget(24, 28);
    layer->DrawBlend(smooth->Canvas(), rect, 200, true);
    layer->DrawBlendPart(plain->Canvas(), rect, layer->ClientRect(), 200);
    EXPECT_EQ(MaxDifference(*smooth, *plain, smooth->ClientRect()), 0);
    EXPECT_EQ(ChangedOutside(*smooth, rect), 0);
    // An opaque pixel at full alpha would replace white; at 200 it is mixed, not left alone.
    EXPECT_NE(test_graphics::At(*smooth, 4, 6).R, 255);
}

TEST(TORBBitmapLayer, FullyClippedCanvasDrawsNothingOnTheSmoothPath) {
    auto layer = Layer(8, 8, Gradient);
    struct Case {
        const char *what;
        std::function<void(HDC)> clip;
    };
    const Case cases[] = {
        {"clip box away from the target", [](HDC dc) { IntersectClipRect(dc, 0, 0, 4, 4); }},
        {"empty clip region",
         [](HDC dc) {
             TRegionHandle empty(CreateRectRgn(0, 0, 0, 0));
             SelectClipRgn(dc, empty.Get());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto target = WhiteTarget(40, 40);
        c.clip(target->Canvas()->Handle());
        layer->DrawBlend(target->Canvas(), RECT{10, 10, 34, 34}, 255, true);
        // The rectangle is empty, so every pixel of the target must still be white.
        EXPECT_EQ(ChangedOutside(*target, RECT{0, 0, 0, 0}), 0);
    }
}

TEST(TORBBitmapLayer, SmoothScaleIsHalfTransparentLikeTheUnscaledPath) {
    auto layer = Layer(16, 16, [](int, int) { return TORBPixel32{0, 40, 200, 255}; });
    auto unscaled = WhiteTarget(16, 16);
    // The unscaled path at opacity 128 gives the reference colour for the scaled draw.
    layer->DrawBlendPart(unscaled->Canvas(), RECT{0, 0, 16, 16}, layer->ClientRect(), 128);
    const TORBPixel32 expected = test_graphics::At(*unscaled, 8, 8);
    ASSERT_NE(expected.B, 255); // the blend happened

    auto target = WhiteTarget(40, 40);
    const RECT rect{8, 8, 32, 32};
    layer->DrawBlend(target->Canvas(), rect, 128, true);
    int off = 0;
    // The one-pixel border inside rect is skipped, because smoothing there can mix with the
    // outside; inside it each channel may be off by 1.
    for (int y = rect.top + 1; y < rect.bottom - 1; ++y)
        for (int x = rect.left + 1; x < rect.right - 1; ++x) {
            const TORBPixel32 p = test_graphics::At(*target, x, y);
            if (std::abs(p.B - expected.B) > 1 || std::abs(p.G - expected.G) > 1 || std::abs(p.R - expected.R) > 1)
                ++off;
        }
    EXPECT_EQ(off, 0);
    EXPECT_EQ(ChangedOutside(*target, rect), 0);
    if (off != 0) test_graphics::SavePng(*target, L"bitmap-layer-half-transparent");
}

TEST(TORBBitmapLayer, SmoothPathRendersOnlyTheVisiblePartInItsPlace) {
    auto layer = Layer(8, 8, Gradient);
    const RECT rect{2, 2, 34, 34};
    auto whole = WhiteTarget(36, 36);
    layer->DrawBlend(whole->Canvas(), rect, 255, true);

    // Scaled smoothly: between the layer's own colours there are new ones.
    const TORBPixel32 a = test_graphics::At(*whole, 2 + 4 * 2 + 2, 10);
    const TORBPixel32 b = test_graphics::At(*whole, 2 + 4 * 2 + 3, 10);
    EXPECT_NE(a.B, b.B);

    auto clipped = WhiteTarget(36, 36);
    const RECT clip{9, 13, 27, 30};
    // Only the clip area is compared with the whole draw, within 1 per byte, so the clipped draw
    // must put each visible pixel where the whole draw did.
    IntersectClipRect(clipped->Canvas()->Handle(), clip.left, clip.top, clip.right, clip.bottom);
    layer->DrawBlend(clipped->Canvas(), rect, 255, true);
    const int difference = MaxDifference(*whole, *clipped, clip);
    EXPECT_LE(difference, 1);
    EXPECT_EQ(ChangedOutside(*clipped, clip), 0);
    if (difference > 1) {
        test_graphics::SavePng(*whole, L"bitmap-layer-whole");
        test_graphics::SavePng(*clipped, L"bitmap-layer-clipped");
    }
}
