// WebP through a stand-in "libwebp.dll" (tests/graphics/webp): it decodes and encodes a private
// payload of its own, so these tests check the run-time loading and how the format uses the
// library, not WebP compression.
#include "ORB.Graphics.Images.h"

#include "ImageTestSupport.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Gdiplus;

namespace {

// Makes the stand-in library findable (a folder added with AddDllDirectory) and restarts the
// image unit, which registers the formats; the destructor restarts it without the library.
class TWebPAvailable {
public:
    TWebPAvailable() {
        const std::wstring folder = image_test::ProgramFolder() + L"webp-stub";
        FCookie = AddDllDirectory(folder.c_str());
        obFinalizeImages();
        obInitializeImages();
    }
    // Finalizing before removing the folder, then initializing again, brings later tests back to
    // the library-less state that the first test checks.
    ~TWebPAvailable() {
        obFinalizeImages();
        if (FCookie) RemoveDllDirectory(FCookie);
        obInitializeImages();
    }
    TWebPAvailable(const TWebPAvailable &) = delete;
    TWebPAvailable &operator=(const TWebPAvailable &) = delete;

private:
    // Stays null if AddDllDirectory failed, and the destructor then skips RemoveDllDirectory.
    DLL_DIRECTORY_COOKIE FCookie = nullptr;
};

// Appends v little-endian, lowest byte first: 0x00000030 becomes 30 00 00 00.
void Put32(std::vector<uint8_t> &bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The stand-in's payload of width x height straight BGRA pixels.
std::vector<uint8_t> StubPayload(int32_t width, int32_t height, const std::vector<uint8_t> &bgra) {
    // The layout is "RIFF", a size, "WEBPQSTB", width, height, then the pixels. For 4 x 2 pixels
    // the size field is 16 + 32 = 48 (the tag, width and height come to 16 bytes), and the whole
    // payload is 56 bytes.
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F'};
    Put32(bytes, static_cast<uint32_t>(16 + bgra.size()));
    for (char c : std::string("WEBPQSTB")) bytes.push_back(static_cast<uint8_t>(c));
    Put32(bytes, static_cast<uint32_t>(width));
    Put32(bytes, static_cast<uint32_t>(height));
    bytes.insert(bytes.end(), bgra.begin(), bgra.end());
    return bytes;
}

// 4 x 2 straight pixels: opaque, half and nearly transparent, and fully transparent ones.
std::vector<uint8_t> StraightPixels() {
    // BGRA order with alphas 255, 128, 3, 0, 255, 64, 200 and 255. Premultiplying would change the
    // colour bytes of every non-opaque pixel, such as 200, 100, 50 at alpha 128. The byte
    // comparisons below would then fail.
    return {10, 20, 30, 255, 200, 100, 50,  128, 255, 255, 255, 3,   0, 0, 0, 0,
            90, 80, 70, 255, 0,   0,   250, 64,  60,  120, 180, 200, 1, 2, 3, 255};
}

} // namespace

TEST(TORBImageFormatWebP, WithoutTheLibraryIsNotRegisteredAndGdiplusGetsTheStream) {
    // Needs the unit in its default, library-less state, which TWebPAvailable's destructor
    // restores after other tests.
    ASSERT_FALSE(TORBImageFormatWebP::Class()->IsAvailable());
    for (TORBImageFormatClass format : TORBImageFormatRepository::Formats())
        EXPECT_NE(format, TORBImageFormatWebP::Class());
    // The limit is 4 bytes without WebP and 16 with it, because the WebP check reads 16 bytes.
    EXPECT_EQ(TORBImageFormatRepository::MaxHeaderSize(), 4);

    auto stream = MemoryStreamOf(StubPayload(4, 2, StraightPixels()), 0);
    EXPECT_EQ(TORBImageFormatRepository::FindByStream(stream.get()), nullptr);
    auto image = New<TORBImage>();
    EXPECT_THROW(image->LoadFromStream(stream.get()), EGdipException);
    EXPECT_TRUE(image->IsEmpty());
}

TEST(TORBImageFormatWebP, DetectsWebPAndDecodesStraightAlpha) {
    TWebPAvailable webp;
    ASSERT_TRUE(TORBImageFormatWebP::Class()->IsAvailable());
    // WebP is registered after every other format.
    ASSERT_EQ(TORBImageFormatRepository::Formats().back(), TORBImageFormatWebP::Class());
    EXPECT_EQ(TORBImageFormatRepository::MaxHeaderSize(), 16);

    const std::vector<uint8_t> straight = StraightPixels();
    auto stream = MemoryStreamOf(StubPayload(4, 2, straight), 0);
    EXPECT_EQ(TORBImageFormatRepository::FindByStream(stream.get()), TORBImageFormatWebP::Class());
    SIZE size{};
    EXPECT_TRUE(TORBImageFormatWebP::Class()->GetSize(stream.get(), size));
    EXPECT_EQ(size.cx, 4);
    EXPECT_EQ(size.cy, 2);

    // Rewinds so the image reads from the start, wherever the detection and size calls left the
    // position.
    stream->SetPosition(0);
    auto image = New<TORBImage>(stream.get());
    EXPECT_EQ(image->GetPixelFormat(), PixelFormat32bppARGB);
    // 8 entries for 4 x 2 pixels. The memcmp covers all 32 bytes, so the alpha has to stay
    // straight inside a PixelFormat32bppARGB image.
    ASSERT_EQ(image->Bits().size(), 8u);
    EXPECT_EQ(std::memcmp(image->Bits().data(), straight.data(), straight.size()), 0);

    // A file stream is read the same way (through a memory copy).
    TTempFolder folder;
    TFileStream file(folder.Write(L"image.webp", StubPayload(4, 2, straight)), fmOpenRead);
    auto fromFile = New<TORBImage>(&file);
    // The file-loaded image must match the one loaded from memory.
    EXPECT_TRUE(fromFile->Equals(image.get()));
}

TEST(TORBImageFormatWebP, HeaderTestLooksAtTheFirstSixteenBytesOnly) {
    // Twenty filler bytes with "WEBP" placed at offsets 12 to 15.
    std::vector<uint8_t> header(20, 'x');
    std::memcpy(header.data() + 12, "WEBP", 4);
    EXPECT_TRUE(TORBImageFormatWebP::Class()->CheckHeader(header.data(), 16));
    // With 15 bytes the tag no longer fits, so the check fails.
    EXPECT_FALSE(TORBImageFormatWebP::Class()->CheckHeader(header.data(), 15));
    std::vector<uint8_t> late(20, 'x');
    std::memcpy(late.data() + 13, "WEBP", 4);
    // Shifted to offsets 13 to 16, the tag falls outside the tested range even though 20 bytes are
    // given.
    EXPECT_FALSE(TORBImageFormatWebP::Class()->CheckHeader(late.data(), 20));
}

TEST(TORBImageFormatWebP, AFailedDecodeLeavesTheImageAsItWas) {
    TWebPAvailable webp;
    const std::vector<uint8_t> straight = StraightPixels();
    auto first = MemoryStreamOf(StubPayload(4, 2, straight), 0);
    auto image = New<TORBImage>(first.get());
    // Kept so the test can show that the failed load below leaves the same GDI+ image in place.
    GpImage *handle = image->Handle();

    std::vector<uint8_t> truncated = StubPayload(4, 2, straight);
    // Cuts 56 bytes down to 51. The header stays intact, so detection still picks WebP, but the
    // pixel data is short.
    truncated.resize(truncated.size() - 5);
    auto broken = MemoryStreamOf(truncated, 0);
    ASSERT_EQ(TORBImageFormatRepository::FindByStream(broken.get()), TORBImageFormatWebP::Class());
    // No exception is expected here. The failure shows only as the unchanged handle and width.
    image->LoadFromStream(broken.get());
    EXPECT_EQ(image->Handle(), handle);
    EXPECT_EQ(image->GetWidth(), 4);
    SIZE size{};
    EXPECT_FALSE(TORBImageFormatWebP::Class()->GetSize(broken.get(), size));
}

TEST(TORBImageFormatWebP, SavesTheStraightPixelsThroughTheLibrary) {
    TWebPAvailable webp;
    const std::vector<uint8_t> straight = StraightPixels();
    auto source = MemoryStreamOf(StubPayload(4, 2, straight), 0);
    auto image = New<TORBImage>(source.get());
    TMemoryStream saved;
    image->SaveToStream(&saved, TORBImageFormatWebP::Class());
    // The saved bytes must equal the source payload exactly, so encoding hands the library the
    // same straight pixels it decoded.
    EXPECT_EQ(MemoryContent(saved), StubPayload(4, 2, straight));
}
