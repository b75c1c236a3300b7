/*
 * Tests TORBSkinImage and its helpers without drawing: the frame-state analyser, frame geometry,
 * the choice of sizing mode, the five-part split of tiled areas, loading chunk and legacy streams,
 * saving, equality, dormant packing, change notification and Clear. Streams are built with the
 * skin_test helpers, and TwoFrameStream is the shared two-frame fixture. Pixels turns ARGB values
 * into TORBPixel32 arrays, and MessageOf returns the text of the Exception a call raises. Tests
 * that change the global compression set with obSetSkinImageCompression put it back to Fastest.
 */
#include "ORB.Graphics.SkinImage.h"
#include "SkinImageTestStreams.h"

#include <gtest/gtest.h>

using namespace skin_test;

namespace {
// A 4 x 2 image in two horizontal frames: frame 0 opaque red and green, frame 1 half-transparent
// blue (premultiplied) everywhere.
const std::vector<uint32_t> kTwoFrames = {0xFFFF0000, 0xFF00FF00, 0x80000080, 0x80000080,
                                          0xFFFF0000, 0xFF00FF00, 0x80000080, 0x80000080};

// Draw chunk: coloration allowed, stretch mode 1. Layout: two frames, left and right margins of 1,
// content offsets of 2 on every side, tiled-areas mode 1 with areas {0, 1, 2, 1}.
// ChunkStreamLoadsPixelsAndParameters reads these values back.
std::vector<uint8_t> TwoFrameStream() {
    return ChunkStream({BitsChunk(3, 4, 2, PixelBytes(kTwoFrames)), DrawChunk(1, 1),
                        LayoutChunk(0, 2, RECT{1, 0, 1, 0}, RECT{2, 2, 2, 2}, 1, TORBSkinImageTiledAreas{0, 1, 2, 1})});
}

// Splits 0xAARRGGBB into the B, G, R and A fields.
TORBPixel32 Px(uint32_t argb) {
    TORBPixel32 p;
    p.B = uint8_t(argb);
    p.G = uint8_t(argb >> 8);
    p.R = uint8_t(argb >> 16);
    p.A = uint8_t(argb >> 24);
    return p;
}

std::vector<TORBPixel32> Pixels(const std::vector<uint32_t> &argb) {
    std::vector<TORBPixel32> result;
    for (uint32_t p : argb) result.push_back(Px(p));
    return result;
}

// Runs f and returns the message of an Exception it throws, or a fixed text if it returns
// normally. Other exception types pass through.
template <typename F> std::wstring MessageOf(F &&f) {
    try {
        f();
    } catch (const Exception &e) { return e.Message(); }
    return L"(nothing raised)";
}
} // namespace

TEST(SkinImageAnalyzer, StatesOfPixelRuns) {
    struct Case {
        std::vector<uint32_t> pixels;
        TORBSkinImageFrameState state;
    };
    // A state that is a colour holds it in straight form. For 0x80400000, red 0x40 at alpha 0x80
    // becomes 64 * 255 / 128 = 127, that is 0x7F. Empty and all-zero runs are transparent, while
    // alpha 0 mixed with 255 counts as semi-transparent.
    const Case cases[] = {
        {{}, sifsTransparent},
        {{0, 0, 0}, sifsTransparent},
        {{0xFF102030, 0xFF102030}, 0xFF102030},                      // one opaque colour
        {{0x80400000, 0x80400000}, 0x807F0000},                      // one premultiplied colour, given back straight
        {{0xFF102030, 0xFF102031}, sifsOpaque},                      // several opaque colours
        {{0x80100000, 0x80200000}, sifsSemiTransparent},             // several colours at one alpha below 255
        {{0xFF000000, 0x80000000, 0xFF000000}, sifsSemiTransparent}, // mixed alpha
        {{0x00000000, 0xFF000000}, sifsSemiTransparent},
    };
    for (const Case &c : cases) {
        const std::vector<TORBPixel32> pixels = Pixels(c.pixels);
        EXPECT_EQ(TORBSkinImageAnalyzer::Analyze(pixels.data(), static_cast<int32_t>(pixels.size())), c.state)
            << std::hex << c.state;
    }
}

TEST(SkinImageAnalyzer, AreaLooksOnlyInsideItsRectangle) {
    // 3 x 3: a red centre in a transparent ring.
    const std::vector<TORBPixel32> pixels = Pixels({0, 0, 0, 0, 0xFFFF0000, 0, 0, 0, 0});
    // The second argument is the row width, 3. Rectangles exclude their right and bottom, so {1,
    // 1, 2, 2} covers only the centre pixel.
    EXPECT_EQ(TORBSkinImageAnalyzer::AnalyzeArea(pixels.data(), 3, RECT{1, 1, 2, 2}), 0xFFFF0000u);
    EXPECT_EQ(TORBSkinImageAnalyzer::AnalyzeArea(pixels.data(), 3, RECT{0, 0, 3, 1}), sifsTransparent);
    EXPECT_EQ(TORBSkinImageAnalyzer::AnalyzeArea(pixels.data(), 3, RECT{0, 0, 3, 3}), sifsSemiTransparent);
}

TEST(SkinImage, FrameCountIsLimitedByTheLayoutAxis) {
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream({BitsChunk(1, 20, 6, std::vector<uint8_t>(20 * 6 * 4))}));
    // In the horizontal layout, frames split the width, so there are at most 20 frames of one
    // column each; a count of 0 is raised to 1.
    image->SetFrameCount(100);
    EXPECT_EQ(image->FrameCount(), 20);
    image->SetFrameCount(0);
    EXPECT_EQ(image->FrameCount(), 1);
    // Layout 1 splits the height instead: at most 6 frames, each one row high, with frame 2
    // spanning rows 2 to 3.
    image->SetLayout(1);
    image->SetFrameCount(100);
    EXPECT_EQ(image->FrameCount(), 6);
    EXPECT_EQ(image->GetFrameHeight(), 1);
    const RECT r = image->GetFrameRect(2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom, 3);
    EXPECT_EQ(image->GetFrameRect(5).top, 5); // the last frame
    // An invalid index means frame 0: the first one past the end, one before the start, any.
    for (const int32_t invalid : {6, -1, 99}) EXPECT_EQ(image->GetFrameRect(invalid).top, 0) << invalid;
}

TEST(SkinImage, ActualSizingMode) {
    struct Case {
        uint8_t sizingMode;
        RECT margins;
        TORBSkinImageTiledAreas areas;
        uint8_t actual;
    };
    // Mode 0 chooses by content: 0 with no margins, 1 with margins, 2 when a tiled area also has a
    // size. Mode 1 needs margins and gives 0 without them, even with areas. Mode 2 with margins
    // but empty areas gives 0.
    const Case cases[] = {
        {0, RECT{}, {}, 0},
        {0, RECT{1, 0, 0, 0}, {}, 1},
        {0, RECT{1, 0, 0, 0}, {0, 1, 2, 0}, 2},
        {1, RECT{0, 0, 0, 2}, {0, 1, 2, 0}, 1},
        {1, RECT{}, {0, 1, 2, 0}, 0},
        {2, RECT{1, 1, 1, 1}, {}, 0},
    };
    for (const Case &c : cases) {
        TOwned<TORBSkinImage> image = New<TORBSkinImage>();
        image->SetSizingMode(c.sizingMode);
        image->SetMargins(c.margins);
        image->SetTiledAreas(c.areas);
        EXPECT_EQ(image->GetActualSizingMode(), c.actual) << int(c.sizingMode);
    }
}

// Worked splits: 40 pixels against a 20-pixel frame leave 20 extra, shared evenly, so area 1 grows
// from 3 to 13 and area 2 from 5 to 15 while the parts of 2, 4 and 6 keep their size.
TEST(SkinImage, TiledAreasSplitIntoFiveParts) {
    // A frame of 20: edge 2, area 1 of 3, fixed middle 4, area 2 of 5, edge 6.
    const TORBSkinImageTiledAreas areas{2, 3, 9, 5};
    auto expect = [](const TORBSkinImageTiledParts &parts, std::vector<std::pair<int, int>> want) {
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(parts[i].Start, want[i].first) << i;
            EXPECT_EQ(parts[i].Finish, want[i].second) << i;
        }
    };
    // On the frame itself the parts are the source parts.
    expect(obSkinImageSplitTiled(0, 20, 20, areas), {{0, 2}, {2, 5}, {5, 9}, {9, 14}, {14, 20}});
    // Wider: both areas grow and the middle stays centred between them.
    expect(obSkinImageSplitTiled(10, 50, 20, areas), {{10, 12}, {12, 25}, {25, 29}, {29, 44}, {44, 50}});
    // Only area 2 stretches: the middle follows the left edge.
    expect(obSkinImageSplitTiled(0, 30, 20, TORBSkinImageTiledAreas{2, 0, 9, 5}),
           {{0, 2}, {2, 2}, {2, 9}, {9, 24}, {24, 30}});
    // Only area 1 stretches: the middle precedes the right edge.
    expect(obSkinImageSplitTiled(0, 30, 20, TORBSkinImageTiledAreas{2, 3, 9, 0}),
           {{0, 2}, {2, 15}, {15, 19}, {19, 19}, {19, 30}});
}

TEST(SkinImage, ChunkStreamLoadsPixelsAndParameters) {
    TOwned<TORBSkinImage> image = LoadImage(TwoFrameStream());
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->FrameCount(), 2);
    EXPECT_EQ(image->StretchMode(), 1);
    EXPECT_TRUE(image->AllowColoration());
    EXPECT_EQ(image->SizingMode(), 0);
    EXPECT_EQ(image->Margins().left, 1);
    EXPECT_EQ(image->ContentOffsets().bottom, 2);
    EXPECT_EQ(image->TiledAreasMode(), 1);
    EXPECT_EQ(image->TiledAreas(), (TORBSkinImageTiledAreas{0, 1, 2, 1}));
    EXPECT_TRUE(image->GetHasAlpha());
    EXPECT_TRUE(image->ColorsPremultiplied());
    EXPECT_EQ(PixelsOf(*image), PixelBytes(kTwoFrames));
    // Frame 0 holds two different opaque colours, so its state is sifsOpaque.
    EXPECT_EQ(image->GetFrameState(0), sifsOpaque);
    EXPECT_EQ(image->GetFrameState(1), 0x800000FFu); // straight blue at half alpha
    // Only frames 0 and 1 exist, so index 2 raises.
    EXPECT_EQ(MessageOf([&] { image->GetFrameState(2); }), L"Invalid FrameInfo Index");
}

TEST(SkinImage, BitsAndBitzLoadTheSamePixels) {
    const std::vector<uint8_t> raw = PixelBytes(kTwoFrames);
    TOwned<TORBSkinImage> plain = LoadImage(ChunkStream({BitsChunk(3, 4, 2, raw)}));
    // The same bytes packed with Deflate into a bitz chunk.
    TOwned<TORBSkinImage> packed = LoadImage(ChunkStream({BitzChunk(3, 4, 2, Deflate(raw))}));
    EXPECT_FALSE(packed->HasPixels()); // dormant until first use
    ASSERT_NE(packed->DormantData(), nullptr);
    // The packed image, still dormant, compares equal to the unpacked one.
    EXPECT_TRUE(plain->Equals(packed.get()));
    EXPECT_EQ(PixelsOf(*packed), raw);
    EXPECT_TRUE(packed->HasPixels());
    // Reading the pixels unpacks them and drops the dormant data.
    EXPECT_EQ(packed->DormantData(), nullptr);
}

TEST(SkinImage, SavedImageLoadsEqualWithItsFrameStates) {
    for (TORBSkinImageCompression level :
         {TORBSkinImageCompression::None, TORBSkinImageCompression::Fastest, TORBSkinImageCompression::Maximum}) {
        obSetSkinImageCompression(level);
        TOwned<TORBSkinImage> original = LoadImage(TwoFrameStream());
        original->SetHitTestMask(1);
        original->SetHitTestMaskFrameIndex(1);
        original->SetSizingMode(1);
        const std::vector<uint8_t> saved = SaveImage(*original);
        // Put back to Fastest before loading, and again at the end of each pass.
        obSetSkinImageCompression(TORBSkinImageCompression::Fastest);
        // Bytes 16 to 19 hold the tag of the first chunk written: bits when saving uncompressed
        // and bitz otherwise.
        EXPECT_EQ(std::string(saved.begin() + 16, saved.begin() + 20),
                  level == TORBSkinImageCompression::None ? "bits" : "bitz");

        TOwned<TORBSkinImage> loaded = LoadImage(saved);
        EXPECT_TRUE(loaded->Equals(original.get()));
        EXPECT_TRUE(original->Equals(loaded.get()));
        EXPECT_EQ(loaded->GetHashCode(), original->GetHashCode());
        // The frame states come from the stream: valid without unpacking anything.
        EXPECT_TRUE(loaded->FrameInfoValid());
        EXPECT_EQ(loaded->FrameInfo(), original->FrameInfo());
        EXPECT_EQ(loaded->FrameInfoContent(), original->FrameInfoContent());
        // And saving again gives the same bytes.
        obSetSkinImageCompression(level);
        EXPECT_EQ(SaveImage(*loaded), saved);
        obSetSkinImageCompression(TORBSkinImageCompression::Fastest);
    }
}

TEST(SkinImage, EqualityLooksAtPixelsAndParameters) {
    TOwned<TORBSkinImage> a = LoadImage(TwoFrameStream());
    TOwned<TORBSkinImage> b = LoadImage(TwoFrameStream());
    EXPECT_TRUE(a->Equals(b.get()));
    // Packing b into dormant data does not change equality.
    b->Dormant();
    EXPECT_TRUE(a->Equals(b.get()));
    b->SetMargins(RECT{});
    EXPECT_FALSE(a->Equals(b.get()));
    std::vector<uint32_t> changed = kTwoFrames;
    // Raises the blue byte of one green pixel by 1, which is enough to make the images unequal.
    changed[5] = 0xFF00FF01;
    TOwned<TORBSkinImage> c = LoadImage(
        ChunkStream({BitsChunk(3, 4, 2, PixelBytes(changed)), DrawChunk(1, 1),
                     LayoutChunk(0, 2, RECT{1, 0, 1, 0}, RECT{2, 2, 2, 2}, 1, TORBSkinImageTiledAreas{0, 1, 2, 1})}));
    EXPECT_FALSE(a->Equals(c.get()));
    TOwned<TORBSkinImage> empty1 = New<TORBSkinImage>(), empty2 = New<TORBSkinImage>();
    EXPECT_FALSE(empty1->Equals(empty2.get())); // an image without pixels equals nothing
}

TEST(SkinImage, FrameInfoChunkWithoutContentStatesCopiesTheFrameStates) {
    // U8 mask 1, I32 mask frame 1, then two I32 frame states and no content states.
    const std::vector<uint8_t> ifam = TBytes().U8(1).I32(1).I32(0x11223344).I32(2).Data; // exactly 2 * 4 + 5 bytes
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream(
        {BitsChunk(1, 4, 2, PixelBytes(kTwoFrames)), LayoutChunk(0, 2, RECT{}, RECT{}, 0, {}), {"ifam", ifam}}));
    ASSERT_TRUE(image->FrameInfoValid());
    EXPECT_EQ(image->FrameInfo(), (TORBSkinImageFrameStateArray{0x11223344, 2}));
    // When the chunk has no content states, the content states equal the frame states.
    EXPECT_EQ(image->FrameInfoContent(), image->FrameInfo());
    EXPECT_EQ(image->HitTestMask(), 1);
    EXPECT_EQ(image->HitTestMaskFrameIndex(), 1);
}

TEST(SkinImage, UnknownChunksAndUnreadRemaindersAreSkipped) {
    // Coloration off, stretch mode 2.
    std::vector<uint8_t> draw = DrawChunk(0, 2).second;
    draw.insert(draw.end(), {9, 9, 9}); // a newer writer's extra bytes
    // The zzzz chunk is unknown and skipped; the fram chunk's U8 value 2 becomes the hit-test
    // mask.
    TOwned<TORBSkinImage> image = LoadImage(ChunkStream({{"zzzz", {1, 2, 3}},
                                                         BitsChunk(1, 1, 1, {1, 2, 3, 255}),
                                                         {"draw", draw},
                                                         {"fram", TBytes().U8(2).I32(0).Data}}));
    EXPECT_EQ(image->StretchMode(), 2);
    EXPECT_FALSE(image->AllowColoration());
    EXPECT_EQ(image->HitTestMask(), 2);
    EXPECT_EQ(PixelsOf(*image), (std::vector<uint8_t>{1, 2, 3, 255}));
}

TEST(SkinImage, LegacyFormatsLoad) {
    const std::vector<uint8_t> raw = PixelBytes(kTwoFrames);
    TLegacyHeader h;
    // 32 bytes is 4 x 2 pixels of 4 bytes each.
    h.DataSize = 32;
    h.Premultiplied = 1;
    h.HasAlpha = 1;
    h.FrameCount = 2;
    h.HitTestMask = 1;
    h.HitTestMaskFrameIndex = 1;
    h.Layout = 0;
    h.Margins = RECT{1, 0, 1, 0};
    h.StretchMode = 2;
    h.TiledAreas = {0, 1, 1, 0};
    h.TiledAreasMode = 1;
    h.Width = 4;
    h.Height = 2;
    const std::vector<uint8_t> offsets = TBytes().Rect(3, 4, 5, 6).Data;

    TBytes kwzTail;
    // Two bytes of 7, one per frame, come before the content offsets 3, 4, 5, 6.
    kwzTail.U8(7).U8(7).Raw(offsets); // FrameCount bytes, then the offsets
    TOwned<TORBSkinImage> kwz = LoadImage(LegacyStream("KWZIMG32", h, raw, kwzTail.Data));
    EXPECT_EQ(PixelsOf(*kwz), raw);
    EXPECT_EQ(kwz->FrameCount(), 2);
    EXPECT_EQ(kwz->StretchMode(), 2);
    EXPECT_EQ(kwz->ContentOffsets().left, 3);
    EXPECT_EQ(kwz->ContentOffsets().bottom, 6);
    EXPECT_TRUE(kwz->ColorsPremultiplied());
    EXPECT_EQ(kwz->HasAlpha(), TORBBoolean::True);

    // ZaDivIve takes the offsets right after the pixels, with no per-frame bytes.
    TOwned<TORBSkinImage> zadi = LoadImage(LegacyStream("ZaDivIve", h, raw, offsets));
    EXPECT_EQ(zadi->StretchMode(), 1); // stored minus one
    EXPECT_EQ(zadi->ContentOffsets().top, 4);
    EXPECT_EQ(zadi->Margins().right, 1);
    EXPECT_EQ(zadi->TiledAreas(), (TORBSkinImageTiledAreas{0, 1, 1, 0}));

    h.StretchMode = 0;
    // A 3-byte tail is too short for the 16-byte offsets rectangle, so the offsets stay 0.
    TOwned<TORBSkinImage> noOffsets = LoadImage(LegacyStream("ZaDivIve", h, raw, {1, 2, 3}));
    EXPECT_EQ(noOffsets->StretchMode(), 0); // never below 0
    EXPECT_EQ(noOffsets->ContentOffsets().right, 0);
}

// Sizes that do not fit together are refused with a clear message before anything is allocated.
TEST(SkinImage, InconsistentSizesAreRefused) {
    const std::vector<uint8_t> px = PixelBytes(kTwoFrames);
    TLegacyHeader bad;
    bad.DataSize = 28;
    bad.Width = 4;
    bad.Height = 2;
    TLegacyHeader huge = bad;
    // 10000 x 10000 x 4 is exactly 400000000, so the size check passes and only the stream length
    // fails.
    huge.DataSize = 400000000;
    huge.Width = 10000;
    huge.Height = 10000;
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        std::wstring message;
    };
    // 65536 x 16384 x 4 bytes is 2^32, past 32 bits, and 32768 x 16384 x 4 is 2^31, past 31 bits.
    // A bits chunk of 44 bytes holds 12 header bytes and 32 of pixels, short of the 48 a 4 x 3
    // image needs. An ifam chunk of 9 bytes has room for one state but two frames need two.
    const Case cases[] = {
        {"negative width", ChunkStream({BitsChunk(1, -4, 2, px)}), L"Invalid image size (-4 x 2)"},
        {"negative height", ChunkStream({BitzChunk(1, 4, -2, Deflate(px))}), L"Invalid image size (4 x -2)"},
        {"32-bit overflow", ChunkStream({BitsChunk(1, 65536, 16384, px)}), L"Invalid image size (65536 x 16384)"},
        {"over 31 bits", ChunkStream({BitzChunk(1, 32768, 16384, Deflate(px))}), L"Invalid image size (32768 x 16384)"},
        {"pixels beyond the chunk", ChunkStream({BitsChunk(1, 4, 3, px)}),
         L"Chunk \"bits\" of 44 bytes is too short for its data"},
        {"compressed size beyond the chunk",
         ChunkStream({{"bitz", TBytes().I32(1).I32(4).I32(2).I32(1000000).Raw(Deflate(px)).Data}}),
         L"Dormant data size 1000000 is not within the " + std::to_wstring(Deflate(px).size()) + L" bytes available"},
        {"compressed data too small for the image", ChunkStream({BitzChunk(1, 8000, 8000, Deflate(px))}),
         L"Compressed pixel data of " + std::to_wstring(Deflate(px).size()) +
             L" bytes cannot hold an image of 8000 x 8000"},
        {"draw chunk cut short", ChunkStream({{"draw", {1, 0}}}),
         L"Chunk \"draw\" of 2 bytes is too short for its data"},
        {"layout chunk cut short", ChunkStream({{"layt", TBytes().U8(0).I32(1).Rect(0, 0, 0, 0).Data}}),
         L"Chunk \"layt\" of 21 bytes is too short for its data"},
        {"frame states cut short",
         ChunkStream(
             {BitsChunk(1, 4, 2, px), LayoutChunk(0, 2, {}, {}, 0, {}), {"ifam", TBytes().U8(0).I32(0).I32(5).Data}}),
         L"Chunk \"ifam\" of 9 bytes is too short for its data"},
        {"legacy size disagrees", LegacyStream("KWZIMG32", bad, px, {}),
         L"Pixel data size 28 does not match the image size (4 x 2)"},
        {"legacy pixels beyond the stream", LegacyStream("ZaDivIve", huge, px, {}),
         L"Pixel data of 400000000 bytes runs past the end of the stream"},
        {"bitz after bits", ChunkStream({BitsChunk(1, 4, 2, px), BitzChunk(1, 4, 2, Deflate(px))}), L"InvalidState"},
    };
    for (const Case &c : cases) {
        TOwned<TORBSkinImage> image = New<TORBSkinImage>();
        TOwned<TMemoryStream> stream = MemoryStreamOf(c.stream);
        // Only EORBSkinImageException is caught; any other exception escapes and fails the test.
        try {
            image->LoadFromStream(stream.get());
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EORBSkinImageException &e) { EXPECT_EQ(e.Message(), c.message) << c.name; }
    }
}

TEST(SkinImage, ChunkLongerThanTheStreamIsAReadError) {
    std::vector<uint8_t> stream = ChunkStream({{"draw", TBytes().I32(0).U8(1).Data}});
    // Cutting 2 bytes leaves the draw chunk's declared length reaching past the end of the stream.
    stream.resize(stream.size() - 2);
    // This surfaces as the stream's EReadError rather than an EORBSkinImageException.
    EXPECT_THROW(LoadImage(stream), EReadError);
}

TEST(SkinImage, DormantDataThatInflatesToAnotherSizeIsCorrupted) {
    std::vector<uint8_t> fewer = PixelBytes(kTwoFrames);
    // 28 and 36 bytes, against the 32 that 4 x 2 pixels need.
    fewer.resize(28);
    std::vector<uint8_t> more = PixelBytes(kTwoFrames);
    more.resize(36, 1);
    for (const std::vector<uint8_t> &raw : {fewer, more}) {
        TOwned<TORBSkinImage> image = LoadImage(ChunkStream({BitzChunk(1, 4, 2, Deflate(raw))}));
        EXPECT_EQ(MessageOf([&] { image->Colors(); }), L"Dormant data has been corrupted");
        EXPECT_FALSE(image->HasPixels()); // still dormant, and it fails the same way again
        EXPECT_EQ(MessageOf([&] { image->Colors(); }), L"Dormant data has been corrupted");
    }
}

TEST(SkinImage, DormantPacksAndUnpacksThePixels) {
    TOwned<TORBSkinImage> image = LoadImage(TwoFrameStream());
    const std::vector<uint8_t> before = PixelsOf(*image);
    image->Dormant();
    EXPECT_FALSE(image->HasPixels());
    ASSERT_NE(image->DormantData(), nullptr);
    EXPECT_EQ(image->DormantData()->HasAlpha(), TORBBoolean::True);
    EXPECT_TRUE(image->DormantData()->ColorsPremultiplied());
    // Size and emptiness are still answered while the pixels are packed.
    EXPECT_EQ(image->Width(), 4);
    EXPECT_FALSE(image->IsEmpty());
    EXPECT_EQ(PixelsOf(*image), before);
    // A copy of a dormant image copies the dormant data.
    image->Dormant();
    TOwned<TORBSkinImage> copy = New<TORBSkinImage>();
    copy->Assign(image.get());
    ASSERT_NE(copy->DormantData(), nullptr);
    EXPECT_TRUE(copy->DormantData()->Equals(image->DormantData()));
    EXPECT_EQ(copy->FrameCount(), 2);
    EXPECT_EQ(PixelsOf(*copy), before);
}

TEST(SkinImage, ListenersHearChangesOnceOutsideUpdates) {
    // Counts how many times Heard is called for each listener.
    struct TProbe {
        int Calls = 0;
        void Heard(TObject *) { ++Calls; }
    } probe, other;
    TOwned<TORBSkinImage> image = New<TORBSkinImage>();
    image->AddListener(obSkinImageListener<&TProbe::Heard>(&probe));
    image->AddListener(obSkinImageListener<&TProbe::Heard>(&other));
    image->SetStretchMode(1);
    image->SetStretchMode(1); // the same value is no change
    EXPECT_EQ(probe.Calls, 1);
    image->BeginUpdate();
    image->SetLayout(1);
    image->SetMargins(RECT{1, 1, 1, 1});
    // Inside BeginUpdate and EndUpdate the two changes are held back, and EndUpdate reports them
    // as one call.
    EXPECT_EQ(probe.Calls, 1);
    image->EndUpdate();
    EXPECT_EQ(probe.Calls, 2);
    image->RemoveListener(obSkinImageListener<&TProbe::Heard>(&probe));
    image->SetHitTestMask(2);
    EXPECT_EQ(probe.Calls, 2);
    // The other listener heard all three notifications: the stretch mode change, EndUpdate and the
    // hit-test mask change.
    EXPECT_EQ(other.Calls, 3);
}

TEST(SkinImage, ClearKeepsTheDrawingParameters) {
    TOwned<TORBSkinImage> image = LoadImage(TwoFrameStream());
    image->Clear();
    EXPECT_TRUE(image->IsEmpty());
    // Clear resets the alpha flags to Default and not premultiplied, while the margins and stretch
    // mode read from the stream stay.
    EXPECT_EQ(image->HasAlpha(), TORBBoolean::Default);
    EXPECT_FALSE(image->ColorsPremultiplied());
    EXPECT_EQ(image->Margins().left, 1);
    EXPECT_EQ(image->StretchMode(), 1);
    // With no pixels left, Colors returns null.
    EXPECT_EQ(image->Colors(), nullptr);
}
