/*
 * Checks the stack blur core that BlurFilterCoreCreator makes against NaiveBlur, a direct two-pass
 * triangle filter. The inputs are random images, a single row, uniform and empty images, and radii
 * beyond the limit the core clamps to. Cores come either fresh from the creator (Applied) or
 * through the process-wide cache (CoreFor), so the tests also pin down reference counting and
 * eviction. Images are compared channel by channel with FirstDifference, and failing or
 * illustrative cases are written out as PNG pictures through the shared test-image helpers.
 */
#include "ORB.Graphics.Ex.Blend.h"
#include "ORB.Graphics.Ex.TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

using ex_images::TImage;

namespace {

// Both overloads index the pixel's four bytes in memory order, so the channel numbers 0 to 3 in
// the messages below are byte offsets, not named colours.
uint8_t Channel(const TORBPixel32 &p, int32_t c) { return reinterpret_cast<const uint8_t *>(&p)[c]; }
uint8_t &Channel(TORBPixel32 &p, int32_t c) { return reinterpret_cast<uint8_t *>(&p)[c]; }

// The filter written out plainly: a horizontal, then a vertical triangle filter with
// weights r + 1 - |i|, edge pixels repeated, each pass dividing by (r + 1)² and truncating.
TImage NaiveBlur(const TImage &input, int32_t r) {
    // A radius below 1 means no blur at all, which is what the core is expected to do for 0 and
    // for a negative radius clamped to 0.
    if (r < 1) return input;
    // divSum is the sum of one pass's weights. For r = 1 the weights 1, 2, 1 give 4 = (1 + 1)².
    // For the largest tested radius, 32, it is 1089, so 255 · 1089 fits easily in an int32 sum.
    const int32_t w = input.Width, h = input.Height, divSum = (r + 1) * (r + 1);
    // The copies only give buffers of the right size; every pixel of both is overwritten below.
    TImage across = input, result = input;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                int32_t sum = 0;
                for (int32_t i = -r; i <= r; ++i)
                    sum += (r + 1 - std::abs(i)) * Channel(input.At(std::clamp(x + i, 0, w - 1), y), c);
                // Integer division truncates here, after the horizontal pass, so the vertical pass
                // works on already rounded values.
                Channel(across.At(x, y), c) = static_cast<uint8_t>(sum / divSum);
            }
    // The vertical pass reads the truncated across image, not the input, so the reference rounds
    // twice, once per pass. In a one-row image every tap clamps to y = 0 and the weights sum back
    // to divSum, leaving the row unchanged.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                int32_t sum = 0;
                for (int32_t i = -r; i <= r; ++i)
                    sum += (r + 1 - std::abs(i)) * Channel(across.At(x, std::clamp(y + i, 0, h - 1)), c);
                Channel(result.At(x, y), c) = static_cast<uint8_t>(sum / divSum);
            }
    return result;
}

// The first difference, as "(x, y) channel c: got g, expected e", or empty when equal.
std::string FirstDifference(const TImage &got, const TImage &expected) {
    // The loops run over rows, then columns, then channels, so the difference reported is the
    // topmost, leftmost one. The bounds come from got alone, so expected must be at least as
    // large.
    for (int32_t y = 0; y < got.Height; ++y)
        for (int32_t x = 0; x < got.Width; ++x)
            for (int32_t c = 0; c < 4; ++c)
                if (Channel(got.At(x, y), c) != Channel(expected.At(x, y), c))
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                           ": got " + std::to_string(Channel(got.At(x, y), c)) + ", expected " +
                           std::to_string(Channel(expected.At(x, y), c));
    return {};
}

TImage RandomImage(std::mt19937 &random, int32_t width, int32_t height) {
    TImage image(width, height);
    for (TORBPixel32 &p : image.Pixels)
        for (int32_t c = 0; c < 4; ++c) Channel(p, c) = static_cast<uint8_t>(random());
    return image;
}

// A core for the radius from the process-wide cache, made by the creator on a miss.
TORBBlurFilterCoreRef CoreFor(int32_t radius) {
    // On a hit, TryGetValue fills core. On a miss the new core is added, which in a cache of eight
    // can push out an older radius.
    TORBBlurFilterCoreRef core;
    if (BlurFilterCoreCache->TryGetValue(radius, core)) return core;
    core = BlurFilterCoreCreator(radius);
    BlurFilterCoreCache->Add(radius, core);
    return core;
}

TImage Applied(const TImage &input, int32_t radius) {
    // The copy is blurred with a core made for this call alone; the shared cache is never touched.
    TImage image = input;
    BlurFilterCoreCreator(radius)->Apply(image.Pixels.data(), image.Width, image.Height);
    return image;
}

// A picture with hard edges in every channel: a premultiplied disc, bars and a checker.
TImage TestPicture(int32_t width, int32_t height) {
    // For 160 x 120 the disc is centred at (53, 60) with radius 40. Right of x = 80, 12-pixel bars
    // with partial alpha alternate with a checker of 6-pixel cells, and the remaining pixels stay
    // transparent.
    TImage image(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            TORBPixel32 p{0, 0, 0, 0};
            const int32_t dx = x - width / 3, dy = y - height / 2;
            if (dx * dx + dy * dy < (height / 3) * (height / 3))
                p = {40, 60, 220, 255};
            else if (x > width / 2 && (x / 12) % 2 == 0)
                p = {200, 120, 0, 200};
            else if (x > width / 2 && ((x / 6 + y / 6) % 2) == 0)
                p = {255, 255, 255, 255};
            image.At(x, y) = p;
        }
    return image;
}

} // namespace

TEST(StackBlur, EqualsTheTwoPassTriangleFilterOverRandomSizesAndRadii) {
    std::mt19937 random(ex_images::TestSeed("StackBlur"));
    for (int32_t round = 0; round < 60; ++round) {
        // Widths and heights run from 1 to 48 and radii from 0 to 32, so both radius 0 and radii
        // larger than the image come up.
        const int32_t width = 1 + static_cast<int32_t>(random() % 48), height = 1 + static_cast<int32_t>(random() % 48);
        const int32_t radius = static_cast<int32_t>(random() % 33);
        const TImage input = RandomImage(random, width, height);
        TImage blurred = input;
        // The same cores serve many images: nothing of one Apply may leak into the next.
        CoreFor(radius)->Apply(blurred.Pixels.data(), width, height);
        const TImage expected = NaiveBlur(input, radius);
        const std::string difference = FirstDifference(blurred, expected);
        EXPECT_EQ(difference, "") << width << " x " << height << ", radius " << radius;
        // On the first failure, the input, the core's result and the reference go side by side
        // into one PNG, and the loop stops so only that case is saved.
        if (!difference.empty()) {
            ex_images::SavePng(ex_images::SideBySide({&input, &blurred, &expected}), L"stackblur-failed");
            break;
        }
    }
}

TEST(StackBlur, BlursTheSingleRowTheWayTheHorizontalPassDoes) {
    TImage row(5, 1);
    for (int32_t x = 0; x < 5; ++x) row.At(x, 0) = x == 2 ? TORBPixel32{255, 255, 255, 255} : TORBPixel32{0, 0, 0, 0};
    const TImage blurred = Applied(row, 1);
    // Traced through NaiveBlur with r = 1: the centre gets 2 · 255 / 4 = 127 and each neighbour
    // 255 / 4 = 63. The vertical pass over a single row keeps those values.
    const uint8_t expected[] = {0, 63, 127, 63, 0};
    for (int32_t x = 0; x < 5; ++x)
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(Channel(blurred.At(x, 0), c), expected[x]) << x << ", " << c;
}

TEST(StackBlur, LeavesUniformImagesAndRadiusZeroAlone) {
    TImage uniform(23, 17);
    for (TORBPixel32 &p : uniform.Pixels) p = {17, 99, 201, 230};
    for (int32_t radius : {1, 2, 7, 16, 32})
        EXPECT_EQ(FirstDifference(Applied(uniform, radius), uniform), "") << radius;
    std::mt19937 random(5);
    const TImage noise = RandomImage(random, 9, 6);
    EXPECT_EQ(FirstDifference(Applied(noise, 0), noise), "");
}

TEST(StackBlur, ReportsItsRadiusAndClampsOnesTheWeightsCannotHold) {
    struct Case {
        int32_t Given, Used;
    };
    // Radii above 32 come back as 32 and negative ones as 0. The blur itself must then match
    // NaiveBlur at the radius actually used.
    const Case cases[] = {{0, 0}, {1, 1}, {32, 32}, {33, 32}, {100, 32}, {-4, 0}};
    std::mt19937 random(11);
    // At 70 x 9, the clamped radius 32 is far taller than the image, so the vertical pass reads
    // mostly repeated edge rows.
    const TImage input = RandomImage(random, 70, 9);
    for (const Case &c : cases) {
        TORBBlurFilterCoreRef core = BlurFilterCoreCreator(c.Given);
        EXPECT_EQ(core->GetRadius(), c.Used) << c.Given;
        TImage blurred = input;
        core->Apply(blurred.Pixels.data(), blurred.Width, blurred.Height);
        EXPECT_EQ(FirstDifference(blurred, NaiveBlur(input, c.Used)), "") << c.Given;
    }
}

TEST(StackBlur, TouchesNothingForAnEmptySize) {
    std::vector<TORBPixel32> pixels(4, TORBPixel32{1, 2, 3, 4});
    const TORBBlurFilterCoreRef core = BlurFilterCoreCreator(3);
    // A width or height of zero or below must leave the buffer untouched; the four pixels are
    // checked afterwards.
    core->Apply(pixels.data(), 0, 4);
    core->Apply(pixels.data(), 4, 0);
    core->Apply(pixels.data(), -1, -1);
    for (const TORBPixel32 &p : pixels)
        EXPECT_EQ(std::vector<uint8_t>({p.B, p.G, p.R, p.A}), std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST(StackBlur, EveryCreatorCallMakesANewCoreThatLivesWhileReferenced) {
    TORBBlurFilterCoreRef first = BlurFilterCoreCreator(4);
    TORBBlurFilterCoreRef second = BlurFilterCoreCreator(4);
    // Two calls with the same radius give two distinct objects, so the creator itself does no
    // caching.
    EXPECT_NE(first.Get(), second.Get());
    auto *object = dynamic_cast<TORBSoftwareImplStackBlur *>(first.Get());
    ASSERT_NE(object, nullptr);
    // A core held by one reference counts 1. The copy in the inner scope raises the count to 2,
    // and the end of that scope drops it back.
    EXPECT_EQ(object->RefCount(), 1);
    {
        const TORBBlurFilterCoreRef copy = first;
        EXPECT_EQ(object->RefCount(), 2);
    }
    EXPECT_EQ(object->RefCount(), 1);
}

TEST(StackBlur, TheCacheHoldsEightCoresAndReleasesTheOnesItDrops) {
    ASSERT_TRUE(BlurFilterCoreCache);
    EXPECT_EQ(BlurFilterCoreCache->Capacity(), 8);
    TORBBlurFilterCoreCache cache(8); // the same kind of cache, so the shared one keeps its cores
    TORBBlurFilterCoreRef held = BlurFilterCoreCreator(1);
    auto *object = dynamic_cast<TORBSoftwareImplStackBlur *>(held.Get());
    cache.Add(1, held);
    // Adding the core to the cache bumps its count from 1 to 2.
    EXPECT_EQ(object->RefCount(), 2);
    for (int32_t radius = 2; radius <= 8; ++radius) cache.Add(radius, BlurFilterCoreCreator(radius));
    EXPECT_EQ(object->RefCount(), 2); // eight fit
    // The ninth radius evicts radius 1, the first one added. The cache drops its reference, so
    // only held keeps the core alive.
    cache.Add(9, BlurFilterCoreCreator(9));
    EXPECT_EQ(object->RefCount(), 1); // the oldest went, and let go of its core
    TORBBlurFilterCoreRef found;
    EXPECT_FALSE(cache.TryGetValue(1, found));
    ASSERT_TRUE(cache.TryGetValue(9, found));
    EXPECT_EQ(found->GetRadius(), 9);
}

TEST(StackBlur, PictureOfThePassesAtSeveralRadii) {
    const TImage picture = TestPicture(160, 120);
    const TImage r2 = Applied(picture, 2), r8 = Applied(picture, 8), r32 = Applied(picture, 32);
    EXPECT_EQ(FirstDifference(r8, NaiveBlur(picture, 8)), "");
    // Only r8 is checked against the reference. The saved picture lets the three radii be judged
    // by eye, and SavePng reports whether the file was written.
    EXPECT_TRUE(ex_images::SavePng(ex_images::SideBySide({&picture, &r2, &r8, &r32}), L"stackblur-radii"));
}
