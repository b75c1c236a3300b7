/*
 * Builds chunked image streams in memory, loads them into a skin image set, saves them back and
 * reads the DPI of each item. Each image is one bitmap chunk plus an "XDPI" chunk, and the images
 * are joined by a "NEXT" marker. The tests cover how the set picks, creates, replaces and clears
 * images by DPI. They check that loading and saving round-trip and that reading stops after the
 * last image. Bad DPIs must raise and leave the set as it was. Reference counts decide when an
 * item is packed, detached or shared, tinted copies are cached and dropped on change, and damaged
 * streams must raise only the library's Exception.
 */
#include "Bitmap.h"
#include "ORB.Graphics.SkinImageSet.h"
#include "SkinImageTestStreams.h"
#include "platform/BmpFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace skin_test;

namespace {
// One image stream of w x h pixels of one colour, with its "XDPI" chunk.
std::vector<uint8_t> ItemStream(int32_t dpi, int32_t w, int32_t h, uint32_t argb = 0xFF336699) {
    // The pixels are w*h copies of argb, so a 2x2 image holds four of them. The DPI is written as
    // 16 bits, so 65535 is the largest value a test can store.
    return ChunkStream({BitsChunk(1, w, h, PixelBytes(std::vector<uint32_t>(size_t(w) * h, argb))),
                        {"XDPI", TBytes().U16(static_cast<uint16_t>(dpi)).Data}});
}

std::vector<uint8_t> SetStream(const std::vector<std::vector<uint8_t>> &images) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < images.size(); ++i) {
        // "NEXT" goes only between images and never after the last one, so a one-image set stream
        // is just that image's own stream.
        if (i > 0) out.insert(out.end(), {'N', 'E', 'X', 'T'});
        out.insert(out.end(), images[i].begin(), images[i].end());
    }
    return out;
}

// Any exception from LoadFromStream reaches the calling test, which relies on this to check
// refusal messages.
TOwned<TORBSkinImageSet> LoadSet(const std::vector<uint8_t> &bytes) {
    TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
    TOwned<TMemoryStream> stream = MemoryStreamOf(bytes);
    set->LoadFromStream(stream.get());
    return set;
}

// Returns exactly the bytes SaveToStream wrote, which lets two saves be compared byte for byte.
std::vector<uint8_t> SaveSet(TORBSkinImageSet &set) {
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    set.SaveToStream(stream.get());
    return MemoryContent(*stream);
}

// Lists the DPIs in item order, so the expected vectors also check that the items are kept in
// ascending order.
std::vector<int32_t> DPIs(const TORBSkinImageSet &set) {
    std::vector<int32_t> result;
    for (int32_t i = 0; i < set.Count(); ++i) result.push_back(set.Items(i)->DPI());
    return result;
}

// A 16 x 8 image with a pattern, for tinting and packing.
std::vector<uint8_t> PatternItem(int32_t dpi) {
    std::vector<uint32_t> px;
    // The OR forces alpha to FF while the colour bits vary with i. This gives tinting visible
    // changes and gives packing something other than one repeated value.
    for (uint32_t i = 0; i < 16 * 8; ++i) px.push_back(0xFF000000 | (i * 0x030507));
    return ChunkStream({BitsChunk(1, 16, 8, PixelBytes(px)), {"XDPI", TBytes().U16(static_cast<uint16_t>(dpi)).Data}});
}
} // namespace

TEST(SkinImageSet, PicksTheImageOfTheNearestLowerDPI) {
    TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
    // A new set already holds a 96-dpi image, and the created images are sorted into place
    // whatever order they are created in.
    set->CreateImage(192);
    set->CreateImage(144);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{96, 144, 192}));
    // Each pair is the asked DPI and the picked DPI. 168 lies between 144 and 192 and gets 144,
    // 120 gets 96, and 480 gets the highest, 192.
    const std::pair<int32_t, int32_t> cases[] = {{168, 144}, {240, 192}, {120, 96}, {96, 96}, {144, 144}, {480, 192}};
    for (auto [asked, picked] : cases) EXPECT_EQ(set->GetImage(asked)->DPI(), picked) << asked;

    TOwned<TORBSkinImageSet> single = LoadSet(ItemStream(144, 2, 2));
    EXPECT_EQ(single->GetImage(96)->DPI(), 144); // nothing lower: the smallest
}

TEST(SkinImageSet, ClearLeavesOneEmpty96DpiImage) {
    TOwned<TORBSkinImageSet> set =
        LoadSet(SetStream({ItemStream(96, 2, 2), ItemStream(120, 3, 3), ItemStream(144, 4, 4)}));
    ASSERT_EQ(set->Count(), 3);
    // Clear removes every image above 96 and empties the 96-dpi one, so Count is 1 and not 0.
    set->Clear();
    ASSERT_EQ(set->Count(), 1);
    EXPECT_EQ(set->Items(0)->DPI(), 96);
    EXPECT_TRUE(set->Items(0)->IsEmpty());
}

TEST(SkinImageSet, CreateImageChecksTheDPI) {
    TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
    struct Case {
        int32_t dpi;
        std::wstring message;
    };
    // 95 and 481 fall outside the accepted range, and 96 is refused because a new set already has
    // it.
    const Case cases[] = {{95, L"The 95 dpi is not valid."},
                          {481, L"The 481 dpi is not valid."},
                          {96, L"Image for 96 dpi is already exists."}};
    for (const Case &c : cases) {
        try {
            set->CreateImage(c.dpi);
            // Reached only if CreateImage did not throw for this DPI.
            ADD_FAILURE() << c.dpi;
        } catch (const Exception &e) { EXPECT_EQ(e.Message(), c.message); }
        // After each refusal the set still holds only its initial 96-dpi image.
        EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{96}));
    }
}

TEST(SkinImageSet, AssigningAnInvalidDPILeavesTheSetAsItWas) {
    TOwned<TORBSkinImageSet> set = LoadSet(SetStream({ItemStream(96, 2, 2), ItemStream(144, 3, 3)}));
    TORBSkinImageSetItem *first = set->Items(0);
    EXPECT_THROW(set->AssignImage(nullptr, 500), Exception);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{96, 144}));
    // The same first item pointer and a LockCount of 0 show that the refused call neither rebuilt
    // the items nor left the set locked.
    EXPECT_EQ(set->Items(0), first);
    EXPECT_EQ(set->LockCount(), 0);
}

TEST(SkinImageSet, BitmapsBecomeImagesOfTheirDPI) {
    TOwned<TBitmap> bitmap = New<TBitmap>();
    TOwned<TMemoryStream> bmp = MemoryStreamOf(BmpFile(4, 2, 24, std::vector<uint32_t>(8, 0x00FF00FF)));
    bitmap->LoadFromStream(bmp.get());
    TOwned<TORBSkinImageSet> set = LoadSet(SetStream({ItemStream(96, 2, 2), ItemStream(192, 2, 2)}));
    // Adding at a DPI that already exists replaces that item in place. The DPI list stays {96,
    // 192} and the returned item sits at index 1.
    TORBSkinImageSetItem *added = set->AddImage(bitmap.get(), 192);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{96, 192}));
    EXPECT_EQ(set->Items(1), added);
    EXPECT_EQ(added->Width(), 4);
    // 32 bytes is 4x2 pixels at 4 bytes each.
    EXPECT_EQ(PixelsOf(*added), std::vector<uint8_t>(32, 0)); // the key colour: all transparent
    // AssignImage replaces the whole set with one image. GetImage(96) then finds nothing lower and
    // falls back to the 144-dpi item.
    set->AssignImage(bitmap.get(), 144);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{144}));
    EXPECT_EQ(set->GetImage(96)->Height(), 2);
    // 90 is below the accepted range, so AddImage throws and the 144-dpi item stays.
    EXPECT_THROW(set->AddImage(bitmap.get(), 90), Exception);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{144}));
}

TEST(SkinImageSet, StreamRoundTripsByteForByte) {
    const std::vector<uint8_t> source =
        SetStream({ItemStream(96, 4, 2), ItemStream(144, 6, 3, 0x80402010), ItemStream(192, 8, 4, 0xFF0000FF)});
    TOwned<TORBSkinImageSet> set = LoadSet(source);
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{96, 144, 192}));
    const std::vector<uint8_t> saved = SaveSet(*set);
    TOwned<TORBSkinImageSet> again = LoadSet(saved);
    // Equality after a reload plus identical bytes on a second save show that saving the same
    // content is deterministic.
    EXPECT_TRUE(again->Equals(set.get()));
    EXPECT_EQ(SaveSet(*again), saved);
    EXPECT_EQ(again->Items(2)->Width(), 8);
}

TEST(SkinImageSet, StreamEndsAfterTheLastImage) {
    // Two images without a further "NEXT", then data of someone else.
    std::vector<uint8_t> bytes = SetStream({ItemStream(96, 2, 2), ItemStream(144, 2, 2)});
    const size_t setSize = bytes.size();
    bytes.insert(bytes.end(), {'T', 'A', 'I', 'L', '!'});
    TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
    TOwned<TMemoryStream> stream = MemoryStreamOf(bytes);
    set->LoadFromStream(stream.get());
    EXPECT_EQ(set->Count(), 2);
    // Position stops at the end of the set's own bytes: no "NEXT" followed, so the "TAIL!" bytes
    // are left for whoever reads next.
    EXPECT_EQ(stream->Position(), static_cast<int64_t>(setSize));

    // A stream that ends with the image itself: nothing to step back over.
    TOwned<TMemoryStream> exact = MemoryStreamOf(ItemStream(120, 1, 1));
    // Loading into a set that already has items replaces them, so only 120 remains.
    set->LoadFromStream(exact.get());
    EXPECT_EQ(DPIs(*set), (std::vector<int32_t>{120}));
    EXPECT_EQ(exact->Position(), exact->Size());
}

TEST(SkinImageSet, LoadingRefusesInvalidAndRepeatedDPIs) {
    struct Case {
        std::vector<uint8_t> stream;
        std::wstring message;
        std::vector<int32_t> kept;
    };
    // The images read before the bad one stay in the set. A repeated 96 keeps 96 and 144, and an
    // invalid 20 or 65535 keeps only 96.
    const Case cases[] = {
        {SetStream({ItemStream(96, 1, 1), ItemStream(144, 1, 1), ItemStream(96, 1, 1)}),
         L"Image for 96 dpi is already exists.",
         {96, 144}},
        {SetStream({ItemStream(96, 1, 1), ItemStream(20, 1, 1)}), L"The 20 dpi is not valid.", {96}},
        {SetStream({ItemStream(96, 1, 1), ItemStream(65535, 1, 1)}), L"The 65535 dpi is not valid.", {96}},
    };
    for (const Case &c : cases) {
        TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
        TOwned<TMemoryStream> stream = MemoryStreamOf(c.stream);
        try {
            set->LoadFromStream(stream.get());
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception &e) { EXPECT_EQ(e.Message(), c.message); }
        EXPECT_EQ(DPIs(*set), c.kept);
        // A LockCount of 0 shows that the failed load released the lock it took.
        EXPECT_EQ(set->LockCount(), 0);
    }
}

TEST(SkinImageSet, ItemToString) {
    TOwned<TORBSkinImageSet> set = LoadSet(ItemStream(144, 48, 24));
    // The percentage is DPI/96: 144/96 gives 150%, followed by the DPI and width x height.
    EXPECT_EQ(set->Items(0)->ToString(), L"150% / 144 dpi - 48x24");
}

TEST(SkinImageSet, AnImageOnlyTheSetHoldsIsPacked) {
    TOwned<TORBSkinImageSet> set = LoadSet(PatternItem(96));
    TORBSkinImageSetItem *item = set->Items(0);
    const std::vector<uint8_t> pixels = PixelsOf(*item);
    // A freshly loaded item has RefCount 1, which is the set's own reference.
    EXPECT_EQ(item->RefCount(), 1);
    item->AddRef(); // a texture shows it
    EXPECT_TRUE(item->HasPixels());
    item->Release(); // the texture lets go: only the set holds it
    // Once only the set holds the item, its pixels move into DormantData. PixelsOf still returns
    // the same bytes by reading them back from there.
    EXPECT_FALSE(item->HasPixels());
    EXPECT_NE(item->DormantData(), nullptr);
    EXPECT_EQ(PixelsOf(*item), pixels);
}

TEST(SkinImageSet, RemovedItemLivesWhileATextureHoldsIt) {
    TOwned<TORBSkinImageSet> set = LoadSet(SetStream({ItemStream(96, 1, 1), PatternItem(144)}));
    TORBSkinImageSetItem *item = set->Items(1);
    item->AddRef();
    const HBITMAP handle = item->Handle();
    set->Clear(); // removes the 144-dpi item
    EXPECT_EQ(set->Count(), 1);
    // Detached with RefCount 1 means the set dropped its reference and only the test's reference
    // remains.
    EXPECT_TRUE(item->Detached());
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_TRUE(item->HasPixels()); // a leaving item is not packed
    EXPECT_EQ(item->Width(), 16);
    // GetObjectType returns 0 for a handle that is no longer a GDI object, so this checks that the
    // bitmap is still alive.
    EXPECT_NE(GetObjectType(handle), 0u);
    item->Release(); // the last holder: freed with its bitmap
    EXPECT_EQ(GetObjectType(handle), 0u);
}

TEST(SkinImageSet, UnshareCopiesImagesOthersHold) {
    TOwned<TORBSkinImageSet> set = LoadSet(SetStream({ItemStream(96, 2, 2), ItemStream(144, 2, 2)}));
    TORBSkinImageSetItem *shared = set->Items(1);
    TORBSkinImageSetItem *own = set->Items(0);
    shared->AddRef();
    // Unshare swaps an item that others also hold for an equal copy. The item only the set holds
    // keeps its pointer, and the old item drops to the test's single reference.
    set->Unshare();
    EXPECT_EQ(set->Items(0), own);
    ASSERT_NE(set->Items(1), shared);
    EXPECT_TRUE(set->Items(1)->Equals(shared));
    EXPECT_EQ(shared->RefCount(), 1);
    shared->Release();
}

TEST(SkinImageSet, AssigningASetSharesItsImages) {
    TOwned<TORBSkinImageSet> source = LoadSet(SetStream({ItemStream(96, 2, 2), ItemStream(192, 2, 2)}));
    TOwned<TORBSkinImageSet> target = New<TORBSkinImageSet>();
    target->Assign(source.get());
    EXPECT_TRUE(target->Equals(source.get()));
    EXPECT_EQ(target->Items(1), source->Items(1));
    // Assign shares items instead of copying them: both sets hold the same pointer, so its
    // RefCount is 2.
    EXPECT_EQ(source->Items(1)->RefCount(), 2);
    source.reset();
    // Destroying the source drops its reference, and the item lives on through the target alone.
    EXPECT_EQ(target->Items(1)->RefCount(), 1);
    EXPECT_EQ(target->Items(1)->Width(), 2);
}

TEST(SkinImageSet, TintedCopies) {
    TOwned<TORBSkinImageSet> set = LoadSet(SetStream({PatternItem(96), PatternItem(144)}));
    int changes = 0;
    set->SetOnChange([&](TObject *) { ++changes; });
    const TORBColorSchema none{};
    // A default schema means no tint, so the set's own item for the DPI is returned (120 picks the
    // 96-dpi one).
    EXPECT_EQ(set->GetTintedImage(120, none), set->Items(0));

    const TORBColorSchema schema{170, 80};
    TORBSkinImageSetItem *tinted = set->GetTintedImage(120, schema);
    ASSERT_NE(tinted, nullptr);
    EXPECT_NE(tinted, set->Items(0));
    EXPECT_EQ(tinted->DPI(), 96);
    // Copies are cached by picked DPI and schema, so asking 120 or 96 both resolve to the one
    // 96-dpi copy.
    EXPECT_EQ(set->GetTintedImage(120, schema), tinted); // made once per DPI and tint
    EXPECT_EQ(set->GetTintedImage(96, schema), tinted);
    EXPECT_FALSE(tinted->ColorsPremultiplied());
    EXPECT_NE(PixelsOf(*tinted), PixelsOf(*set->Items(0)));
    EXPECT_EQ(set->TintedItems().Count(), 1);

    // A texture shows the copy; then an item changes: the copies are dropped, but the shown one lives on.
    tinted->AddRef();
    // 200 picks the 144-dpi image, so this makes a second copy that nothing else references.
    TORBSkinImageSetItem *unused = set->GetTintedImage(200, schema);
    const HBITMAP unusedHandle = unused->Handle();
    ASSERT_NE(unusedHandle, nullptr);
    // Changing any item fires OnChange and empties the tint cache. The unreferenced copy is freed
    // with its bitmap, while the AddRef'd copy keeps its pixels.
    set->Items(1)->SetStretchMode(1);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(set->TintedItems().Count(), 0);
    EXPECT_EQ(GetObjectType(unusedHandle), 0u); // never referenced: freed, not lost
    EXPECT_EQ(tinted->Width(), 16);
    EXPECT_NE(set->GetTintedImage(96, schema), tinted); // asking again makes a new copy
    tinted->Release();
}

// Damaged streams raise the library's errors and nothing else: a set of packed images, an
// image of plain pixels, one of the older header format and BMP files (plain, palette, RLE
// and bit fields) that the images read as foreign pictures.
TEST(SkinImageSet, CorruptedStreamSweep) {
    // Fastest compression is set before the set below is saved, so the first source holds packed
    // images written at that setting.
    obSetSkinImageCompression(TORBSkinImageCompression::Fastest);
    TOwned<TORBSkinImageSet> original = LoadSet(SetStream({PatternItem(96), PatternItem(144), PatternItem(192)}));
    TLegacyHeader legacy;
    // 16*8*4 = 512 bytes, the same size as the pixel block passed to LegacyStream.
    legacy.DataSize = 16 * 8 * 4;
    legacy.FrameCount = 2;
    legacy.Width = 16;
    legacy.Height = 8;
    const std::vector<std::vector<uint8_t>> sources = {
        SaveSet(*original),
        PatternItem(120),
        LegacyStream("KWZIMG32", legacy, std::vector<uint8_t>(16 * 8 * 4, 0x7F), TBytes().U16(0).Rect(1, 2, 3, 4).Data),
        bmp_fixtures::k24bitBmp,
        bmp_fixtures::k4bitBmp,
        bmp_fixtures::kRle8Bmp,
        bmp_fixtures::k32bitAlphaBmp};
    // The seed is fixed and printed so that a failing round can be replayed with the same
    // corruptions.
    const uint32_t seed = 20261212;
    std::printf("corrupted-stream sweep: seed %u\n", seed);
    std::mt19937 random(seed);
    int raised = 0;
    // The 1400 rounds cycle through the seven sources, 200 rounds each. Each round overwrites 1 to
    // 4 random bytes.
    for (int round = 0; round < 1400; ++round) {
        std::vector<uint8_t> bad = sources[round % sources.size()];
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bad[random() % bad.size()] = static_cast<uint8_t>(random());
        // Every seventh round also cuts the stream to a random length below its size, which can be
        // 0, giving an empty stream.
        if (round % 7 == 0) bad.resize(random() % bad.size());
        TOwned<TORBSkinImageSet> set = New<TORBSkinImageSet>();
        TOwned<TMemoryStream> stream = MemoryStreamOf(bad);
        try {
            set->LoadFromStream(stream.get());
            // Reading colours and the first frame state of each loaded item goes beyond loading
            // itself, so those readers also meet the damaged data.
            for (int32_t i = 0; i < set->Count(); ++i) {
                set->Items(i)->Colors();
                set->Items(i)->GetFrameState(0);
            }
        } catch (const Exception &) { ++raised; } catch (const std::exception &e) {
            ADD_FAILURE() << "round " << round << ": " << typeid(e).name() << " " << e.what();
        }
    }
    // At least one round must raise, which shows that the corruption actually reached the readers.
    EXPECT_GT(raised, 0);
}
