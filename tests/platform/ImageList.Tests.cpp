// The platform image list over a real comctl32 list: images in and out, its own stream
// format, change links.
#include "ImageList.h"

#include "ImageListFixtures.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <vector>

using namespace image_list_fixtures;

namespace {

// Builds a list of count images cut from one Strip of size x size frames; with 32-bit colour and
// no mask, transparency comes only from each pixel's alpha, so the drawn pixels show exactly where
// an image is clear.
TOwned<TImageList> ListOf(int32_t size, int32_t count, uint32_t color) {
    auto list = New<TImageList>(nullptr);
    list->SetColorDepth(TColorDepth::cd32Bit);
    list->SetMasked(false);
    list->SetSize(size, size);
    auto strip = Strip(size, count, color);
    list->Add(strip.get(), nullptr);
    return list;
}

TEST(ImageList, AddsEveryImageOfAStripAndDrawsEachWithItsPixels) {
    auto list = ListOf(8, 3, 0x102030);
    ASSERT_EQ(list->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<uint32_t> pixels = DrawnPixels(list.get(), i);
        // Pixel 0 lies in the opaque top-left quarter, so image i shows colour + i; the 0xFFFFFF
        // mask ignores alpha.
        EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x102030u + uint32_t(i)) << i;
        // Index 63 is the bottom-right pixel of an 8x8 image, outside the opaque 4x4 quarter, so
        // the cleared DIB stays 0 there.
        EXPECT_EQ(pixels[7 * 8 + 7] & 0xFFFFFF, 0u) << "the transparent part stays clear: " << i;
    }
}

TEST(ImageList, ItsOwnStreamFormatReadsBackToTheSameImages) {
    auto list = ListOf(12, 2, 0x40A0C0);
    auto stream = New<TMemoryStream>();
    list->WriteData(stream.get());
    ASSERT_GT(stream->Size(), 0);
    auto copy = New<TImageList>(nullptr);
    stream->SetPosition(0);
    copy->ReadData(stream.get());
    EXPECT_EQ(copy->Width(), 12);
    EXPECT_EQ(copy->Height(), 12);
    ASSERT_EQ(copy->Count(), 2);
    // Drawn pixels are compared rather than raw bytes, so the round trip is judged by what the
    // images look like.
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(DrawnPixels(copy.get(), i), DrawnPixels(list.get(), i)) << i;
}

TEST(ImageList, DataThatIsNoImageListRaisesAReadError) {
    auto stream = New<TMemoryStream>();
    const char junk[] = "this is not an image list at all";
    stream->WriteBuffer(junk, sizeof(junk));
    stream->SetPosition(0);
    auto list = New<TImageList>(nullptr);
    EXPECT_THROW(list->ReadData(stream.get()), EReadError);
}

TEST(ImageList, ChangeLinksHearEveryChangeUntilTheyGo) {
    auto list = New<TImageList>(nullptr);
    std::vector<int> heard;
    auto first = New<TChangeLink>();
    auto second = New<TChangeLink>();
    first->OnChange = [&](TObject *sender) { heard.push_back(sender == list.get() ? 1 : -1); };
    second->OnChange = [&](TObject *sender) { heard.push_back(sender == list.get() ? 2 : -2); };
    list->RegisterChanges(first.get());
    list->RegisterChanges(second.get());
    // A second registration of the same link adds no second notification, so heard still gets one
    // 1 per change.
    list->RegisterChanges(first.get()); // once only
    list->SetSize(20, 20);
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
    // After this the list still reaches first, but second, once gone, is never called.
    second.reset(); // a link that goes unregisters itself
    heard.clear();
    list->Clear();
    EXPECT_EQ(heard, (std::vector<int>{1}));
    list->UnRegisterChanges(first.get());
    // Unregistering clears the link's sender, and the later Clear reaches no one.
    EXPECT_EQ(first->Sender(), nullptr);
    list->Clear();
    EXPECT_EQ(heard, (std::vector<int>{1}));
}

TEST(ImageList, ANewSizeOrDepthDropsTheImages) {
    auto list = ListOf(8, 2, 0x112233);
    list->SetSize(8, 8);
    EXPECT_EQ(list->Count(), 2) << "the same size keeps the images";
    // Only the width changes here, and even that drops every image.
    list->SetSize(10, 8);
    EXPECT_EQ(list->Count(), 0);
}

} // namespace
