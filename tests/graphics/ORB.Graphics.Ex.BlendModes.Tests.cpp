/*
 * Checks the process-wide blend procedures in BlendFunctions, indexed by the numeric value of
 * TORBBlendMode. The table-driven modes are checked pixel for pixel against a reference formula,
 * and the mixing by coverage and opacity against fixed cases. The tests also cover the refusal of
 * mismatched sizes, the split of an image into per-processor runs, and that a pool run and a
 * one-thread run agree. They check concurrent blends, that a failing chunk fails the blend, that
 * the normal mode matches exact source-over, and the start-up and shut-down of the unit's state.
 * TImage values are copied into DIBs, blended in place and copied back, with GdiFlush before the
 * read.
 */
#include "ORB.Graphics.Ex.Blend.h"
#include "ORB.Graphics.Ex.TestImages.h"

#include "Exceptions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using ex_images::TImage;
using Mode = TORBBlendMode;

namespace {

// A grey pixel is premultiplied-valid for any alpha only when v is at most a; opaque by default.
TORBPixel32 Grey(uint8_t v, uint8_t a = 255) { return TORBPixel32{v, v, v, a}; }

TOwned<TORBDib> DibOf(const TImage &image) {
    auto dib = New<TORBDib>(image.Width, image.Height);
    std::copy(image.Pixels.begin(), image.Pixels.end(), dib->Colors());
    return dib;
}

TImage ImageOf(TORBDib &dib) {
    GdiFlush(); // the normal mode draws through GDI
    TImage image(dib.Width(), dib.Height());
    std::copy(dib.Colors(), dib.Colors() + dib.ColorCount(), image.Pixels.begin());
    return image;
}

// Blends source onto a copy of target through the process-wide procedure of the mode.
TImage Blended(Mode mode, const TImage &target, const TImage &source, uint8_t alpha) {
    auto targetDib = DibOf(target), sourceDib = DibOf(source);
    // The procedure changes the target DIB in place; the source is read only.
    BlendFunctions[static_cast<size_t>(mode)](*targetDib, *sourceDib, alpha);
    return ImageOf(*targetDib);
}

TORBPixel32 BlendedPixel(Mode mode, TORBPixel32 target, TORBPixel32 source, uint8_t alpha) {
    // Single-pixel images let one pair of colours be looked up through the full image path.
    TImage t(1, 1), s(1, 1);
    t.At(0, 0) = target;
    s.At(0, 0) = source;
    return Blended(mode, t, s, alpha).At(0, 0);
}

std::string Text(const TORBPixel32 &p) {
    return "(" + std::to_string(p.B) + ", " + std::to_string(p.G) + ", " + std::to_string(p.R) + ", " +
           std::to_string(p.A) + ")";
}

// The per-channel results of the table-driven modes as the modes are defined (opaque grey
// source s over opaque grey target t at full opacity gives exactly this).
int32_t Expected(Mode mode, int32_t s, int32_t t) {
    // Integer division truncates and divides by 256 rather than 255, so Multiply of 255 and 255
    // gives 65025 / 256 = 254 and Screen of 0 and 0 gives 255 - 254 = 1. Overlay with t = 127, s =
    // 255 gives 2 * 255 * 127 / 256 = 253; Divide with s = 0, t = 1 gives 256 before clamping.
    int32_t v = 0;
    switch (mode) {
    case Mode::bmMultiply:
        v = s * t / 256;
        break;
    case Mode::bmScreen:
        v = 255 - (255 - s) * (255 - t) / 256;
        break;
    case Mode::bmOverlay:
        v = t < 128 ? 2 * s * t / 256 : 255 - (255 - s) * (255 - t) * 2 / 256;
        break;
    case Mode::bmAddition:
        v = s + t;
        break;
    case Mode::bmSubtract:
        v = t - s;
        break;
    case Mode::bmDifference:
        v = std::abs(s - t);
        break;
    case Mode::bmDivide:
        v = 256 * t / (s + 1);
        break;
    case Mode::bmLighten:
        v = std::max(s, t);
        break;
    case Mode::bmDarken:
        v = std::min(s, t);
        break;
    default:
        ADD_FAILURE() << "not a table-driven mode";
    }
    // The clamp covers Addition above 255, Subtract below 0 and Divide by a small source.
    return std::clamp(v, 0, 255);
}

// Normal and Grayscale are left out, as they do not follow the per-channel formulas of Expected.
const Mode kTableModes[] = {Mode::bmMultiply,   Mode::bmScreen, Mode::bmOverlay, Mode::bmAddition, Mode::bmSubtract,
                            Mode::bmDifference, Mode::bmDivide, Mode::bmLighten, Mode::bmDarken};
// Indexed by the mode's numeric value, so the order must follow TORBBlendMode.
const wchar_t *const kModeNames[] = {L"normal",     L"multiply", L"screen",  L"overlay", L"addition", L"subtract",
                                     L"difference", L"divide",   L"lighten", L"darken",  L"grayscale"};

TImage RandomPremultiplied(std::mt19937 &random, int32_t width, int32_t height) {
    TImage image(width, height);
    for (TORBPixel32 &p : image.Pixels) {
        // One pixel in four is opaque; otherwise alpha is random and each colour channel is drawn
        // from 0..a, so every pixel is valid premultiplied.
        const uint8_t a = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
        p = {static_cast<uint8_t>(random() % (a + 1)), static_cast<uint8_t>(random() % (a + 1)),
             static_cast<uint8_t>(random() % (a + 1)), a};
    }
    return image;
}

// Atomic, because chunks run on pool threads at the same time.
std::atomic<int32_t> gChunksRun;
// A chunk procedure that paints its run white, and raises in the run that starts the image.
const TORBPixel32 *gFailingStart = nullptr;
void PaintOrFail(void *chunk) {
    auto &run = *static_cast<TORBSoftwareImplBlendMode::TChunk *>(chunk);
    ++gChunksRun;
    // The throw comes before any painting, so the failing run leaves its target pixels as they
    // were.
    if (run.Source == gFailingStart) throw EInvalidArgument(L"chunk failed");
    // Count and Target are advanced in the chunk itself, so the chunk is used up as it paints.
    for (; run.Count > 0; --run.Count, ++run.Target) *run.Target = Grey(255);
}

} // namespace

TEST(BlendModes, TableModesGiveTheModesValueForOpaquePixels) {
    struct Case {
        Mode M;
        uint8_t S, T, Result;
    };
    const Case cases[] = {
        {Mode::bmMultiply, 255, 255, 254},   {Mode::bmMultiply, 128, 100, 50},  {Mode::bmScreen, 0, 0, 1},
        {Mode::bmScreen, 255, 10, 255},      {Mode::bmAddition, 200, 100, 255}, {Mode::bmAddition, 20, 30, 50},
        {Mode::bmSubtract, 200, 100, 0},     {Mode::bmSubtract, 100, 200, 100}, {Mode::bmDifference, 200, 100, 100},
        {Mode::bmDifference, 100, 200, 100}, {Mode::bmDivide, 0, 1, 255},       {Mode::bmDivide, 0, 0, 0},
        {Mode::bmDivide, 255, 77, 77},       {Mode::bmDivide, 255, 255, 255},   {Mode::bmOverlay, 255, 127, 253},
        {Mode::bmOverlay, 0, 128, 2},        {Mode::bmLighten, 40, 90, 90},     {Mode::bmDarken, 40, 90, 40},
    };
    for (const Case &c : cases) {
        // The case lists the source before the target, but BlendedPixel takes the target first.
        const TORBPixel32 got = BlendedPixel(c.M, Grey(c.T), Grey(c.S), 255);
        EXPECT_EQ(got, Grey(c.Result)) << kModeNames[static_cast<int>(c.M)] << " of " << int(c.S) << " over "
                                       << int(c.T) << ": " << Text(got);
    }
    // Each channel looks up its own pair.
    EXPECT_EQ(BlendedPixel(Mode::bmLighten, {10, 200, 30, 255}, {100, 20, 30, 255}, 255),
              (TORBPixel32{100, 200, 30, 255}));
}

TEST(BlendModes, WholeTablesOfEveryTableModeAreExact) {
    // Row s of the source, column t of the target: the blend is the mode's table itself.
    TImage target(256, 256), source(256, 256);
    for (int32_t s = 0; s < 256; ++s)
        for (int32_t t = 0; t < 256; ++t) {
            // The pixel at (t, s) holds source value s over target value t, so each blended image
            // is the mode's 256 x 256 table.
            source.At(t, s) = Grey(static_cast<uint8_t>(s));
            target.At(t, s) = Grey(static_cast<uint8_t>(t));
        }
    std::vector<TImage> tables;
    for (Mode mode : kTableModes) {
        // Each result is kept for the side-by-side picture saved at the end.
        tables.push_back(Blended(mode, target, source, 255));
        TImage expected(256, 256);
        int32_t wrong = 0;
        for (int32_t s = 0; s < 256; ++s)
            for (int32_t t = 0; t < 256; ++t) {
                expected.At(t, s) = Grey(static_cast<uint8_t>(Expected(mode, s, t)));
                if (tables.back().At(t, s) != expected.At(t, s)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << kModeNames[static_cast<int>(mode)];
        // On a mismatch the result and the expected table are saved side by side.
        if (wrong > 0)
            ex_images::SavePng(ex_images::SideBySide({&tables.back(), &expected}),
                               std::wstring(L"blend-table-failed-") + kModeNames[static_cast<int>(mode)]);
    }
    std::vector<const TImage *> row;
    for (const TImage &table : tables) row.push_back(&table);
    EXPECT_TRUE(ex_images::SavePng(ex_images::SideBySide(row), L"blend-tables"));
}

TEST(BlendModes, CoverageOfSourceAndTargetAndTheOpacity) {
    struct Case {
        const char *What;
        Mode M;
        TORBPixel32 Target, Source;
        uint8_t Alpha;
        TORBPixel32 Result;
    };
    const Case cases[] = {
        {"half-covered target mixes the mode by its coverage",
         Mode::bmMultiply,
         {64, 32, 16, 128},
         {200, 100, 50, 255},
         255,
         {124, 55, 25, 255}},
        {"the same at half opacity", Mode::bmMultiply, {64, 32, 16, 128}, {200, 100, 50, 255}, 128, {93, 42, 19, 191}},
        {"transparent target takes the source by source-over",
         Mode::bmMultiply,
         {0, 0, 0, 0},
         {100, 50, 25, 128},
         255,
         {100, 50, 25, 128}},
        {"the same at half opacity", Mode::bmScreen, {0, 0, 0, 0}, {100, 50, 25, 128}, 128, {50, 25, 12, 64}},
        {"half-transparent source over an opaque target",
         Mode::bmMultiply,
         {200, 200, 200, 255},
         {100, 50, 25, 128},
         255,
         {176, 137, 118, 255}},
        {"transparent source changes nothing", Mode::bmAddition, {9, 8, 7, 200}, {0, 0, 0, 0}, 255, {9, 8, 7, 200}},
        {"opacity 0 changes nothing", Mode::bmDifference, {9, 8, 7, 200}, {90, 80, 70, 255}, 0, {9, 8, 7, 200}},
        {"grey under an opaque source", Mode::bmGrayscale, {10, 200, 50, 255}, Grey(0), 255, Grey(125)},
        {"the key colour stays", Mode::bmGrayscale, {255, 0, 255, 255}, Grey(0), 255, {255, 0, 255, 255}},
        {"a half-covered target gains coverage", Mode::bmGrayscale, {40, 20, 10, 100}, Grey(0), 255, {48, 36, 30, 160}},
        {"half the source's coverage", Mode::bmGrayscale, {10, 200, 50, 255}, {0, 0, 0, 128}, 255, {66, 161, 86, 255}},
        {"half the opacity", Mode::bmGrayscale, {10, 200, 50, 255}, Grey(0), 128, {66, 161, 86, 255}},
        {"no grey where the source is transparent",
         Mode::bmGrayscale,
         {10, 200, 50, 255},
         {0, 0, 0, 0},
         255,
         {10, 200, 50, 255}},
    };
    for (const Case &c : cases) {
        const TORBPixel32 got = BlendedPixel(c.M, c.Target, c.Source, c.Alpha);
        EXPECT_EQ(got, c.Result) << c.What << ": " << Text(got);
    }
}

TEST(BlendModes, EveryModeButNormalRefusesDifferentSizesAndChangesNothing) {
    // Heights differ, 10 against 11, so every mode but normal must refuse.
    TImage target(10, 10), source(10, 11);
    for (TORBPixel32 &p : target.Pixels) p = {1, 2, 3, 4};
    for (TORBPixel32 &p : source.Pixels) p = Grey(200);
    // Mode 0, normal, is skipped; it draws instead of refusing.
    for (int32_t mode = 1; mode < kBlendModeCount; ++mode) {
        auto targetDib = DibOf(target), sourceDib = DibOf(source);
        try {
            BlendFunctions[mode](*targetDib, *sourceDib, 255);
            ADD_FAILURE() << "no exception in mode " << mode;
        } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"TORBSoftwareImplBlendMode"); }
        // The target must be byte for byte what it was before the refused call.
        EXPECT_EQ(ImageOf(*targetDib).Pixels, target.Pixels) << mode;
    }
    // The lock went with the exception: another thread can blend.
    EXPECT_TRUE(FinishesWithin([] { BlendedPixel(Mode::bmMultiply, Grey(9), Grey(9), 255); }));
    // Normal draws the source over the target's canvas at (0, 0), no questions asked.
    EXPECT_EQ(Blended(Mode::bmNormal, target, source, 255).Pixels, std::vector<TORBPixel32>(100, Grey(200)));
}

TEST(BlendModes, ChunksAreRunsOfPixelsOnePerProcessorForLargeImages) {
    struct Case {
        int32_t Width, Height, Processors;
        std::vector<int32_t> Counts;
    };
    const Case cases[] = {
        {256, 256, 4, {65536}},
        {257, 256, 4, {16448, 16448, 16448, 16448}},
        {257, 256, 3, {21930, 21930, 21932}},
        {257, 256, 1, {65792}},
        {1, 1, 8, {1}},
    };
    for (const Case &c : cases) {
        auto target = New<TORBDib>(c.Width, c.Height), source = New<TORBDib>(c.Width, c.Height);
        const auto chunks = TORBSoftwareImplBlendMode::CreateChunks(*target, *source, c.Processors);
        std::vector<int32_t> counts;
        int32_t offset = 0;
        // Runs are contiguous: each starts where the one before ended, at the same offset in
        // source and target.
        for (int32_t i = 0; i < chunks->Count(); ++i) {
            const TORBSoftwareImplBlendMode::TChunk &chunk = *chunks->Items(i);
            counts.push_back(chunk.Count);
            EXPECT_EQ(chunk.Source, source->Colors() + offset);
            EXPECT_EQ(chunk.Target, target->Colors() + offset);
            offset += chunk.Count;
        }
        EXPECT_EQ(counts, c.Counts) << c.Width << " x " << c.Height << " on " << c.Processors;
    }
}

TEST(BlendModes, ThePoolGivesWhatOneThreadGives) {
    std::mt19937 random(ex_images::TestSeed("BlendModes"));
    const TImage target = RandomPremultiplied(random, 613, 211), source = RandomPremultiplied(random, 613, 211);
    for (Mode mode : {Mode::bmOverlay, Mode::bmDivide, Mode::bmGrayscale}) {
        auto onPool = DibOf(target), alone = DibOf(target), sourceDib = DibOf(source);
        BlendFunctions[static_cast<size_t>(mode)](*onPool, *sourceDib, 201);
        if (mode == Mode::bmGrayscale) {
            // A processor count of 1 gives a one-thread reference run for the grayscale chunk
            // procedure.
            TORBSoftwareImplBlendMode::Process(*alone, *sourceDib, 201,
                                               &TORBSoftwareImplBlendMode::ProcessChunkGrayscale, 1);
        } else {
            // Passed empty to ProcessWithTable for the single-thread run.
            std::unique_ptr<TORBSoftwareImplBlendMode::TTable> table;
            TORBSoftwareImplBlendMode::ProcessWithTable(*alone, *sourceDib, 201,
                                                        mode == Mode::bmOverlay
                                                            ? &TORBSoftwareImplBlendMode::OverlayFunction
                                                            : &TORBSoftwareImplBlendMode::DivideFunction,
                                                        table, 1);
        }
        EXPECT_EQ(ImageOf(*onPool).Pixels, ImageOf(*alone).Pixels) << kModeNames[static_cast<int>(mode)];
        // The blend must change the target, so that the equality above is not trivially true.
        EXPECT_NE(ImageOf(*onPool).Pixels, target.Pixels);
    }
}

TEST(BlendModes, BlendsFromSeveralThreadsAtOnceAllComeOutRight) {
    std::mt19937 random(7);
    const TImage target = RandomPremultiplied(random, 300, 300), source = RandomPremultiplied(random, 300, 300);
    // The reference is computed on this thread before the four threads start.
    const TImage expected = Blended(Mode::bmScreen, target, source, 180);
    std::vector<TImage> results(4);
    std::vector<std::thread> threads;
    for (TImage &result : results)
        threads.emplace_back([&] {
            // Each thread blends five times into its own result slot.
            for (int i = 0; i < 5; ++i) result = Blended(Mode::bmScreen, target, source, 180);
        });
    for (std::thread &thread : threads) thread.join();
    for (const TImage &result : results) EXPECT_EQ(result.Pixels, expected.Pixels);
}

TEST(BlendModes, AFailedChunkFailsTheBlend) {
    struct Case {
        int32_t Width, Height, Processors, ChunksExpected;
    };
    // 300 x 300 = 90000 pixels gives four runs on four processors, and 100 x 100 = 10000 gives
    // one.
    for (const Case &c : {Case{300, 300, 4, 4}, Case{100, 100, 4, 1}}) {
        auto target = New<TORBDib>(c.Width, c.Height);
        auto source = New<TORBDib>(target->Width(), target->Height());
        std::fill(target->Colors(), target->Colors() + target->ColorCount(), Grey(0));
        // The run that starts at the first source pixel is the one that throws.
        gFailingStart = source->Colors();
        gChunksRun = 0;
        try {
            TORBSoftwareImplBlendMode::Process(*target, *source, 255, &PaintOrFail, c.Processors);
            ADD_FAILURE() << "the failure passed as success";
        } catch (const EInvalidArgument &e) { EXPECT_EQ(e.Message(), L"chunk failed"); }
        EXPECT_EQ(gChunksRun, c.ChunksExpected);
        // The other chunks still ran; the failed one painted nothing.
        const TORBPixel32 last = target->Colors()[target->ColorCount() - 1];
        // The last pixel lies in the last run, painted white when there are several runs; with one
        // run the whole image is the failing run and stays black.
        EXPECT_EQ(last, c.ChunksExpected > 1 ? Grey(255) : Grey(0));
        EXPECT_EQ(target->Colors()[0], Grey(0));
        // After the failure a new blend must still run, so no state is left held.
        EXPECT_TRUE(FinishesWithin([] { BlendedPixel(Mode::bmDarken, Grey(9), Grey(9), 255); }));
    }
}

TEST(BlendModes, NormalIsThePlatformsPremultipliedSourceOverWithinOne) {
    // The exact premultiplied source-over, rounded: c = s·α + d·(1 − sA·α), with α the
    // opacity and sA the source's alpha, both as fractions of 255.
    auto exact = [](uint8_t d, uint8_t s, uint8_t sourceAlpha, uint8_t alpha) {
        // The opacity as a fraction; the source's own alpha is scaled by it as well.
        const double a = alpha / 255.0;
        return std::nearbyint(s * a + d * (1.0 - sourceAlpha / 255.0 * a));
    };
    std::mt19937 random(ex_images::TestSeed("BlendModes.Normal"));
    const TImage target = RandomPremultiplied(random, 64, 48), source = RandomPremultiplied(random, 64, 48);
    for (uint8_t alpha : {255, 200, 77}) {
        const TImage got = Blended(Mode::bmNormal, target, source, alpha);
        TImage expected = got;
        int32_t off = 0;
        std::string first;
        for (size_t i = 0; i < got.Pixels.size(); ++i) {
            // Byte pointers walk the four channels of a pixel in memory order, starting at B.
            const uint8_t *g = &got.Pixels[i].B, *d = &target.Pixels[i].B, *s = &source.Pixels[i].B;
            for (int c = 0; c < 4; ++c) {
                const double e = exact(d[c], s[c], source.Pixels[i].A, alpha);
                (&expected.Pixels[i].B)[c] = static_cast<uint8_t>(e);
                // Channels within 1 of the exact value pass; only the first miss is described.
                if (std::abs(g[c] - e) <= 1.0) continue;
                if (++off == 1)
                    first = "pixel " + std::to_string(i) + " channel " + std::to_string(c) + ": " +
                            std::to_string(g[c]) + " for " + std::to_string(e);
            }
        }
        EXPECT_EQ(off, 0) << "alpha " << int(alpha) << ", first " << first;
        if (off > 0)
            ex_images::SavePng(ex_images::SideBySide({&target, &source, &got, &expected}), L"blend-normal-failed");
    }
}

TEST(BlendModes, PictureOfEveryModeOverAPicture) {
    // A grey ramp with colour bars under a half-transparent colour wheel.
    TImage target(160, 120), source(160, 120);
    for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x) {
            // Ramps from 0 at x = 0 to 255 at x = 159.
            const uint8_t v = static_cast<uint8_t>(x * 255 / 159);
            // Three 40-row bands: grey, a blue/red ramp and a green ramp.
            target.At(x, y) = y < 40   ? Grey(v)
                              : y < 80 ? TORBPixel32{v, 40, static_cast<uint8_t>(255 - v), 255}
                                       : TORBPixel32{60, v, 200, 255};
            const int32_t dx = x - 80, dy = y - 60;
            // A disc of radius 50 centred on (80, 60); outside it the source is transparent.
            const bool inside = dx * dx + dy * dy < 50 * 50;
            TORBPixel32 s = inside
                                ? TORBPixel32{static_cast<uint8_t>(y * 2), static_cast<uint8_t>(x),
                                              static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x < 80 ? 255 : 160)}
                                : TORBPixel32{0, 0, 0, 0};
            // The colour values are premultiplied by the alpha of 255 or 160 so the source is
            // valid.
            TORBColors::Premultiply(s);
            source.At(x, y) = s;
        }
    std::vector<TImage> results;
    for (int32_t mode = 0; mode < kBlendModeCount; ++mode)
        results.push_back(Blended(static_cast<Mode>(mode), target, source, 255));
    std::vector<const TImage *> row{&target, &source};
    for (const TImage &result : results) row.push_back(&result);
    EXPECT_TRUE(ex_images::SavePng(ex_images::SideBySide(row), L"blend-modes"));
    // Outside the wheel the target shows through unchanged in every mode.
    for (const TImage &result : results) EXPECT_EQ(result.At(2, 2), target.At(2, 2));
}

TEST(BlendModes, StartUpFillsTheProceduresAndShutDownFreesTheState) {
    for (TORBBlendFunction function : BlendFunctions) EXPECT_NE(function, nullptr);
    EXPECT_TRUE(BlurFilterCoreCreator);
    ASSERT_TRUE(BlurFilterCoreCache);
    // Shutting down must clear both the blur creator and its cache.
    FinalizeORBGraphicsExBlend();
    EXPECT_FALSE(BlurFilterCoreCreator);
    EXPECT_FALSE(BlurFilterCoreCache);
    // Start-up brings both back, so the tests that follow still find the state.
    InitializeORBGraphicsExBlend();
    ASSERT_TRUE(BlurFilterCoreCreator && BlurFilterCoreCache);
    // The tables are built again after the restart.
    EXPECT_EQ(BlendedPixel(Mode::bmMultiply, Grey(255), Grey(255), 255), Grey(254));
}
