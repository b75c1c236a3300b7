/*
 * Tests how TORBSkinImage draws into a TORBDib, hit-tests points and imports bitmaps. Images are
 * built from chunk streams with the skin_test helpers and loaded with LoadImage: a pixel chunk, a
 * draw chunk giving coloration and stretch mode, and a layout chunk giving frame count, margins,
 * content offsets and tiled areas. Each drawing test first paints the target with Fill, so
 * untouched pixels keep a known colour. It then calls Draw, reads pixels with At and packs them
 * with Argb to compare against the constants. ExpectNear allows for rounding in blended results.
 * NinePatch gives a 6 x 6 image whose 2-pixel margins make every part a distinct colour.
 */
#include "GraphicsTestSupport.h"
#include "ORB.Graphics.Images.h"
#include "ORB.Graphics.SkinImage.h"
#include "SkinImageTestStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace skin_test;
using test_graphics::At;

namespace {
// Opaque colours written as 0xAARRGGBB, the same order Argb produces.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00, kCyan = 0xFF00FFFF,
                   kPurple = 0xFF800080, kGray = 0xFF808080, kDark = 0xFF404040, kWhite = 0xFFFFFFFF,
                   kBlack = 0xFF000000;

// 6 x 6, margins of 2: coloured corners and edges around a 2 x 2 checker.
std::vector<uint32_t> NinePatchPixels() {
    std::vector<uint32_t> px;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // With margins of 2 on a 6-pixel side, columns 0-1 are the left part, 4-5 the right
            // and 2-3 the middle; rows are split the same way.
            const bool left = x < 2, right = x >= 4, top = y < 2, bottom = y >= 4;
            if (left && top)
                px.push_back(kRed);
            else if (right && top)
                px.push_back(kGreen);
            else if (left && bottom)
                px.push_back(kBlue);
            else if (right && bottom)
                px.push_back(kYellow);
            else if (top)
                px.push_back(kCyan);
            else if (bottom)
                px.push_back(kPurple);
            else if (left)
                px.push_back(kGray);
            else if (right)
                px.push_back(kDark);
            else
                px.push_back((x + y) % 2 == 0 ? kWhite : kBlack);
        }
    return px;
}

TOwned<TORBSkinImage> NinePatch(uint8_t stretchMode) {
    // The layout chunk gives one frame with margins of 2 on every side. stretchMode becomes the
    // draw chunk's second value: the tests below use 0 to stretch and 1 to tile.
    return LoadImage(ChunkStream({BitsChunk(1, 6, 6, PixelBytes(NinePatchPixels())), DrawChunk(1, stretchMode),
                                  LayoutChunk(0, 1, RECT{2, 2, 2, 2}, RECT{}, 0, {})}));
}

// Packs the B, G, R and A fields into one 0xAARRGGBB value.
uint32_t Argb(const TORBPixel32 &p) { return uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B; }

void Fill(TORBDib &dib, uint32_t argb) {
    for (int32_t i = 0; i < dib.ColorCount(); ++i) {
        TORBPixel32 &p = dib.Colors()[i];
        // Fields are initialised in B, G, R, A order, so the low byte of argb becomes blue.
        p = TORBPixel32{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
    }
}

// Arguments follow the pixel's B, G, R, A order. Each channel may differ by up to tolerance, and a
// failure message names the channel and its actual value.
void ExpectNear(const TORBPixel32 &p, int b, int g, int r, int a, int tolerance, const char *what) {
    EXPECT_LE(std::abs(p.B - b), tolerance) << what << " B " << int(p.B);
    EXPECT_LE(std::abs(p.G - g), tolerance) << what << " G " << int(p.G);
    EXPECT_LE(std::abs(p.R - r), tolerance) << what << " R " << int(p.R);
    EXPECT_LE(std::abs(p.A - a), tolerance) << what << " A " << int(p.A);
}

} // namespace

TEST(SkinImageDraw, NinePatchStretchKeepsCornersAndEdges) {
    TOwned<TORBSkinImage> image = NinePatch(0);
    TORBDib dib(20, 14);
    Fill(dib, 0xFF112233);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    // The 2-pixel margins are copied at source size into the 20 x 14 target, so (1, 1) and (18, 1)
    // are still corner pixels. The 2 x 2 checker stretches to 16 x 10: columns 2-9 map to source
    // column 2 and rows 2-6 to source row 2. So (5, 4) reads source (2, 2), white, and (5, 9)
    // reads (2, 3), black.
    const std::pair<POINT, uint32_t> cases[] = {
        {{0, 0}, kRed},      {{1, 1}, kRed},    {{19, 0}, kGreen},   {{18, 1}, kGreen}, {{0, 13}, kBlue},
        {{19, 13}, kYellow}, {{10, 0}, kCyan},  {{10, 13}, kPurple}, {{0, 7}, kGray},   {{19, 7}, kDark},
        {{5, 4}, kWhite},    {{14, 4}, kBlack}, {{5, 9}, kBlack},    {{14, 9}, kWhite},
    };
    for (auto [pt, colour] : cases) EXPECT_EQ(Argb(At(dib, pt.x, pt.y)), colour) << pt.x << "," << pt.y;
}

TEST(SkinImageDraw, NinePatchTileRepeatsTheParts) {
    TOwned<TORBSkinImage> image = NinePatch(1);
    TORBDib dib(20, 14);
    Fill(dib, 0xFF112233);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    // Tiles start at (2, 2), where the checker itself starts, so each destination pixel takes the
    // colour of the source pixel with the same parity of x + y.
    for (int y = 2; y < 12; ++y)
        for (int x = 2; x < 18; ++x)
            EXPECT_EQ(Argb(At(dib, x, y)), (x + y) % 2 == 0 ? kWhite : kBlack) << x << "," << y;
    EXPECT_EQ(Argb(At(dib, 19, 13)), kYellow);
}

TEST(SkinImageDraw, CentreModeDrawsTheFrameAtItsOwnSize) {
    TOwned<TORBSkinImage> image =
        LoadImage(ChunkStream({BitsChunk(1, 2, 2, PixelBytes({kRed, kGreen, kBlue, kYellow})), DrawChunk(1, 2)}));
    TORBDib dib(6, 6);
    Fill(dib, kBlack);
    // In stretch mode 2 the 2 x 2 frame is centred in the 6 x 6 target, covering (2, 2) to (3, 3);
    // pixels outside it keep the black fill.
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    EXPECT_EQ(Argb(At(dib, 2, 2)), kRed);
    EXPECT_EQ(Argb(At(dib, 3, 3)), kYellow);
    EXPECT_EQ(Argb(At(dib, 1, 1)), kBlack);
    EXPECT_EQ(Argb(At(dib, 4, 4)), kBlack);
}

TEST(SkinImageDraw, TiledAreasStretchWhileTheRestKeepsItsSize) {
    // Edges A and E, areas B and D, fixed middle C.
    const std::vector<uint32_t> px = {kRed, kGreen, kBlue, kYellow, kCyan};
    TOwned<TORBSkinImage> image =
        LoadImage(ChunkStream({BitsChunk(1, 5, 1, PixelBytes(px)), DrawChunk(1, 0),
                               LayoutChunk(0, 1, RECT{}, RECT{}, 0, TORBSkinImageTiledAreas{1, 1, 3, 1})}));
    // No margins are set, yet the tiled areas alone make the actual sizing mode 2.
    ASSERT_EQ(image->GetActualSizingMode(), 2);
    TORBDib dib(11, 1);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    // 11 pixels minus the three fixed 1-pixel parts (both edges and the middle) leaves 8, shared
    // as 4 for each area.
    const uint32_t want[11] = {kRed, kGreen, kGreen, kGreen, kGreen, kBlue, kYellow, kYellow, kYellow, kYellow, kCyan};
    for (int x = 0; x < 11; ++x) EXPECT_EQ(Argb(At(dib, x, 0)), want[x]) << x;
}

TEST(SkinImageDraw, SemiTransparentFramesAreBlended) {
    // Premultiplied half-transparent blue and green.
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream({BitsChunk(3, 2, 1, PixelBytes({0x80000080, 0x80008000}))}));
    TORBDib dib(4, 2);
    Fill(dib, kWhite);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    // Over white, premultiplied blue 128 at alpha 128 gives B = 128 + 255 * 127 / 255 = 255 and G
    // = R = 127. The 2 x 1 image is scaled to 4 x 2, so (3, 1) reads the green pixel.
    ExpectNear(At(dib, 0, 0), 255, 127, 127, 255, 1, "blue over white");
    ExpectNear(At(dib, 3, 1), 127, 255, 127, 255, 1, "green over white");
    // The constant alpha scales the frame.
    Fill(dib, 0);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0, true, 128);
    // Constant alpha 128 on blue 128 at alpha 128, over transparent black, gives about 128 * 128 /
    // 255 = 64 for both blue and alpha.
    ExpectNear(At(dib, 0, 0), 64, 0, 0, 64, 1, "blue at half alpha");
}

TEST(SkinImageDraw, SingleColourFramesAreFilledAtTheirOwnAlpha) {
    TOwned<TORBSkinImage> image =
        LoadImage(ChunkStream({BitsChunk(3, 4, 2, PixelBytes(std::vector<uint32_t>(8, 0x80800000)))}));
    // All eight pixels share one premultiplied colour, so the frame state is that colour in
    // straight form: red 0x80 at alpha 0x80 becomes 0xFF.
    EXPECT_EQ(image->GetFrameState(0), 0x80FF0000u);
    // The result is the same at constant alpha 255 and at 40. Red 128 at alpha 128 over white
    // gives R = 255 and G = B = 127 either way.
    for (uint8_t alpha : {uint8_t(255), uint8_t(40)}) {
        TORBDib dib(6, 3);
        Fill(dib, kWhite);
        image->Draw(dib.Canvas(), dib.ClientRect(), 0, true, alpha);
        ExpectNear(At(dib, 3, 1), 127, 127, 255, 255, 2, "red at its own alpha over white");
    }
}

TEST(SkinImageDraw, ManyAlphaTilesComposeLikeFewTiles) {
    const std::vector<uint32_t> px = {0x80800000, 0x40004000, 0xFF0000FF, 0x20202020};
    // Four pixels of different alpha, tiled by the draw chunk's stretch mode 1, so every pixel of
    // a tile blends differently.
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream({BitsChunk(3, 2, 2, PixelBytes(px)), DrawChunk(1, 1)}));
    TORBDib few(4, 4), many(20, 20);
    Fill(few, 0xFF336699);
    Fill(many, 0xFF336699);
    image->Draw(few.Canvas(), few.ClientRect(), 0);   // 4 tiles, one by one
    image->Draw(many.Canvas(), many.ClientRect(), 0); // 100 tiles, through a layer
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const TORBPixel32 &f = At(few, x, y);
            ExpectNear(At(many, x, y), f.B, f.G, f.R, f.A, 1, "tile");
            // Offset 16 is a multiple of the 2-pixel tile, so the far block covers the same source
            // pixels as the near one.
            ExpectNear(At(many, x + 16, y + 16), f.B, f.G, f.R, f.A, 1, "far tile");
        }
}

TEST(SkinImageDraw, DisabledDrawShowsTheGreyFrameAtHalfOpacity) {
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream({BitsChunk(1, 2, 2, PixelBytes({kRed, kRed, kRed, kGreen}))}));
    TORBDib dib(4, 4);
    Fill(dib, 0);
    // Passing false as the fourth argument gives the disabled drawing, here at constant alpha 128.
    image->Draw(dib.Canvas(), dib.ClientRect(), 0, false, 128);
    // Red: grey 28 at alpha 128 (premultiplied 14), blended at 128 over nothing.
    const TORBPixel32 &p = At(dib, 0, 0);
    EXPECT_EQ(p.B, p.G);
    EXPECT_EQ(p.G, p.R);
    ExpectNear(p, 7, 7, 7, 64, 1, "disabled red");
    const TORBPixel32 &g = At(dib, 3, 3);
    EXPECT_EQ(g.B, g.R);
    EXPECT_GT(g.G, p.G); // green is the lighter grey
}

TEST(SkinImageHitTest, MasksAndMapping) {
    // Opaque, transparent, opaque, alpha 100.
    TOwned<TORBSkinImage> image =
        LoadImage(ChunkStream({BitsChunk(3, 4, 1, PixelBytes({kRed, 0, kBlue, 0x64000064}))}));
    // Bounds of 8 x 2 scale each of the four source pixels to two columns: x = 5 reads source
    // pixel 2 and x = 6 reads pixel 3.
    const RECT bounds{0, 0, 8, 2};
    struct Case {
        uint8_t mask;
        int32_t x;
        bool hit;
    };
    // Mask 0 hits even over the transparent pixel, and mask 2 misses even over red. With mask 1
    // only the opaque pixels hit: alpha 100 misses, and points outside the bounds (x = 8, x = -1)
    // miss.
    const Case cases[] = {{0, 2, true},  {2, 0, false}, {1, 0, true},  {1, 1, true},  {1, 2, false},
                          {1, 3, false}, {1, 5, true},  {1, 6, false}, {1, 8, false}, {1, -1, false}};
    for (const Case &c : cases) {
        image->SetHitTestMask(c.mask);
        EXPECT_EQ(image->HitTest(bounds, c.x, 1), c.hit) << int(c.mask) << " at " << c.x;
    }
    // Empty bounds never hit. An image without pixels hits anywhere under mask 1, even outside the
    // bounds.
    EXPECT_FALSE(image->HitTest(RECT{}, 0, 0));
    TOwned<TORBSkinImage> empty = New<TORBSkinImage>();
    empty->SetHitTestMask(1);
    EXPECT_TRUE(empty->HitTest(bounds, 100, 100));
}

TEST(SkinImageHitTest, NinePatchPartsMapIntoTheMaskFrame) {
    // Frame 1 of two (6 x 6 each) is the mask: transparent corners, opaque elsewhere.
    std::vector<uint32_t> px(12 * 6, kRed);
    // In the second frame (columns 6 to 11) the 2 x 2 corners are cleared, leaving its edges and
    // centre red.
    for (int y = 0; y < 6; ++y)
        for (int x = 6; x < 12; ++x)
            if ((x - 6 < 2 || x - 6 >= 4) && (y < 2 || y >= 4)) px[size_t(y) * 12 + x] = 0;
    // The ifam chunk sets hit-test mask 1 and mask frame 1, followed by four state values; the
    // layout chunk makes two frames with margins of 2.
    TOwned<TORBSkinImage> image =
        LoadImage(ChunkStream({BitsChunk(3, 12, 6, PixelBytes(px)),
                               LayoutChunk(0, 2, RECT{2, 2, 2, 2}, RECT{}, 0, {}),
                               {"ifam", TBytes().U8(1).I32(1).I32(1).I32(1).I32(1).I32(1).Data}}));
    const RECT bounds{10, 10, 110, 60};
    // Margins keep the mask's corners at 2 pixels, so (10, 10) and (109, 59) land on transparent
    // mask pixels. (60, 11) lies in the top edge part and (60, 35) in the centre, and both are
    // opaque.
    EXPECT_FALSE(image->HitTest(bounds, 10, 10));  // a corner
    EXPECT_FALSE(image->HitTest(bounds, 109, 59)); // the opposite corner
    EXPECT_TRUE(image->HitTest(bounds, 60, 11));   // the top edge
    EXPECT_TRUE(image->HitTest(bounds, 60, 35));   // the centre
}

TEST(SkinImageImport, TwentyFourBitBmpTakesTheKeyColour) {
    const std::vector<uint32_t> px = {0x00FF00FF, 0x00102030, 0x00405060, 0x00FF00FF};
    // The two 0x00FF00FF pixels are the key colour and load as all-zero bytes. The other pixels
    // gain alpha 255; bytes are listed in B, G, R, A order.
    TOwned<TORBSkinImage> image = LoadImage(BmpFile(2, 2, 24, px));
    ASSERT_EQ(image->Width(), 2);
    EXPECT_EQ(PixelsOf(*image),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255, 0, 0, 0, 0}));
    EXPECT_TRUE(image->GetHasAlpha());
}

// GDI leaves alpha 0 in 32-bit pictures; such an image must not be wiped by premultiplying.
TEST(SkinImageImport, ThirtyTwoBitPictureWithoutAlphaSurvivesItsFirstDraw) {
    const std::vector<uint32_t> px = {0x00102030, 0x00FF00FF, 0x00405060, 0x00708090};
    TOwned<TORBSkinImage> image = LoadImage(BmpFile(2, 2, 32, px));
    ASSERT_EQ(image->Width(), 2);
    TORBDib dib(2, 2);
    Fill(dib, kWhite);
    image->Draw(dib.Canvas(), dib.ClientRect(), 0);
    // Alpha 0 throughout is read as opaque, so these colours keep their values and take alpha 255.
    EXPECT_EQ(Argb(At(dib, 0, 0)), 0xFF102030u);
    EXPECT_EQ(Argb(At(dib, 1, 0)), kWhite); // the key colour is transparent
    EXPECT_EQ(Argb(At(dib, 1, 1)), 0xFF708090u);
    EXPECT_TRUE(image->GetHasAlpha());
    TORBPixel32 pixel{};
    ASSERT_TRUE(image->GetPixel(0, 1, pixel));
    EXPECT_EQ(Argb(pixel), 0xFF405060u);
    EXPECT_FALSE(image->GetPixel(2, 0, pixel)); // no wrap to the next row
}

TEST(SkinImageImport, RegisteredFormatsLoadThroughTheImageClass) {
    const std::vector<uint32_t> argb = {kRed, 0x80800000, 0, kBlue};
    std::vector<TORBPixel32> pixels;
    for (uint32_t p : argb)
        pixels.push_back(TORBPixel32{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
    // The pixels are encoded as PNG by TORBImage, and TORBSkinImage::LoadFromStream must recognise
    // that data on its own.
    TOwned<TORBImage> png = TORBImage::CreateFromBits(pixels.data(), 2, 2);
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    png->SaveToStream(stream.get(), TORBImageFormatPNG::Class());
    stream->SetPosition(0);
    TOwned<TORBSkinImage> image = New<TORBSkinImage>();
    image->LoadFromStream(stream.get());
    ASSERT_EQ(image->Width(), 2);
    TORBPixel32 p{};
    ASSERT_TRUE(image->GetPixel(0, 0, p));
    EXPECT_EQ(Argb(p), kRed);
    ASSERT_TRUE(image->GetPixel(1, 0, p));
    // The half-transparent red reads back with R and A both 128, within 1.
    ExpectNear(p, 0, 0, 128, 128, 1, "half red");
    ASSERT_TRUE(image->GetPixel(0, 1, p));
    EXPECT_EQ(p.A, 0);
}

TEST(SkinImageDraw, ScreenshotOfNinePatchAndTiledDrawing) {
    TORBDib dib(360, 170);
    // A background of 8-pixel squares alternating between grey 0xA0 and 0xE0, so transparent parts
    // show in the screenshot.
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x) {
            const uint8_t v = ((x / 8 + y / 8) % 2) ? 0xE0 : 0xA0;
            dib.Colors()[y * dib.Width() + x] = TORBPixel32{v, v, v, 255};
        }
    TOwned<TORBSkinImage> stretched = NinePatch(0);
    TOwned<TORBSkinImage> tiled = NinePatch(1);
    stretched->Draw(dib.Canvas(), RECT{10, 10, 170, 80}, 0);
    tiled->Draw(dib.Canvas(), RECT{190, 10, 350, 80}, 0);
    // Tiled areas: red edges, green and yellow areas around a blue middle, half transparent.
    const std::vector<uint32_t> bar = {kRed, 0x80008000, kBlue, 0x80808000, kRed};
    TOwned<TORBSkinImage> areas =
        LoadImage(ChunkStream({BitsChunk(3, 5, 1, PixelBytes(bar)), DrawChunk(1, 0),
                               LayoutChunk(0, 1, RECT{}, RECT{}, 0, TORBSkinImageTiledAreas{1, 1, 3, 1})}));
    areas->Draw(dib.Canvas(), RECT{10, 95, 350, 115}, 0);
    // false gives the disabled drawing; the tiled image is then drawn at constant alpha 128.
    stretched->Draw(dib.Canvas(), RECT{10, 125, 170, 160}, 0, false, 255);
    tiled->Draw(dib.Canvas(), RECT{190, 125, 350, 160}, 0, true, 128);
    EXPECT_NE(test_graphics::SavePng(dib, L"skin_image_nine_patch_and_tiles"), L"");
    // (10, 10) is the top-left pixel of the stretched image and (349, 79) the bottom-right pixel
    // of the tiled one.
    EXPECT_EQ(Argb(At(dib, 10, 10)), kRed);
    EXPECT_EQ(Argb(At(dib, 349, 79)), kYellow);
}
