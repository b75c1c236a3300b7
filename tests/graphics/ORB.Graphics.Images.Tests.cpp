/*
 * Tests image format detection and TORBImage against fixtures built by the build, each carrying
 * its bytes, its size, a reference format name and straight BGRA reference pixels. Detection and
 * each format's GetSize header reader are checked on the fixtures and on hand-built headers that
 * must fail. Loading is compared with the reference pixels. Further tests cover saving, encoder
 * lookup, and assignment from pixels, platform bitmaps, indexed bitmaps and pictures. The rest
 * cover conversion back to bitmaps, drawing, and the IStream adaptor handed to GDI+. Failing cases
 * write both decodes as screenshots for inspection.
 */
#include "ORB.Graphics.Images.h"

#include "ImageTestSupport.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "Picture.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace Gdiplus;
using image_test::FindFixture;
using image_test::Fixtures;
using image_test::TFixture;
using image_test::TPixels;

namespace {

// ---- Helpers -------------------------------------------------------------------------------

TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t> &bytes) { return MemoryStreamOf(bytes, 0); }

// Maps the reference format name to the class detection should find. Any name starting with "BMP"
// means BMP, and an unknown name gives nullptr.
TORBImageFormatClass ExpectedFormat(const std::string &magick) {
    if (magick == "PNG") return TORBImageFormatPNG::Class();
    if (magick == "GIF") return TORBImageFormatGIF::Class();
    if (magick.rfind("BMP", 0) == 0) return TORBImageFormatBMP::Class();
    if (magick == "JPEG") return TORBImageFormatJPEG::Class();
    return nullptr;
}

// Dots become dashes, so the fixture name "png32.png" makes the screenshot stem "png32-png".
std::wstring Stem(const std::wstring &name) {
    std::wstring stem = name;
    for (wchar_t &c : stem)
        if (c == L'.') c = L'-';
    return stem;
}

// The image's pixels against ImageMagick's straight ones. A premultiplied image is compared
// with the reference premultiplied the same way (either rounding), within 1; a straight one
// exactly where opaque and within 1 elsewhere; fully transparent pixels by alpha only.
// Returns the number of pixels that differ.
int CountDifferences(const TORBImage &image, const std::vector<uint8_t> &reference) {
    BitmapData data{};
    // A premultiplied image is locked in its own format and any other as straight ARGB, so GDI+
    // converts everything else before the comparison.
    const bool premultiplied = image.GetPixelFormat() == PixelFormat32bppPARGB;
    // A failed lock returns -1, which never matches an expected count of 0.
    if (!image.LockBits(data, premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB)) return -1;
    int differences = 0;
    for (UINT y = 0; y < data.Height; ++y) {
        // The stride is widened to a signed pointer offset, so a lock with a negative stride still
        // walks its rows.
        const auto *row = static_cast<const uint8_t *>(data.Scan0) + static_cast<ptrdiff_t>(data.Stride) * y;
        for (UINT x = 0; x < data.Width; ++x) {
            const uint8_t *ours = row + x * 4;
            const uint8_t *theirs = &reference[(static_cast<size_t>(y) * data.Width + x) * 4];
            const int a = theirs[3];
            bool same = ours[3] == a;
            // A reference alpha of 0 skips the colour loop, so fully transparent pixels are
            // compared by alpha only.
            for (int c = 0; same && c < 3 && a > 0; ++c) {
                if (premultiplied) {
                    const int low = theirs[c] * a / 255;
                    const int high = (theirs[c] * a + 254) / 255;
                    // low and high are the floor and ceiling of colour · alpha / 255, with one
                    // more step allowed either side. For colour 200 at alpha 128, 25600 / 255 =
                    // 100.4, so 99 to 102 pass.
                    same = ours[c] + 1 >= low && ours[c] <= high + 1;
                } else {
                    same = a == 255 ? ours[c] == theirs[c] : std::abs(ours[c] - theirs[c]) <= 1;
                }
            }
            if (!same) ++differences;
        }
    }
    image.UnlockBits(data);
    return differences;
}

// The fixture of that name loaded into an image; nullptr when the build made no such fixture.
TOwned<TORBImage> LoadFixture(const wchar_t *name, const TFixture *&fixture) {
    fixture = FindFixture(name);
    // No fixture of that name gives nullptr; otherwise the image is built straight from the
    // fixture's bytes.
    if (!fixture) return nullptr;
    auto stream = StreamOf(fixture->Bytes);
    return New<TORBImage>(stream.get());
}

TPixels ReferencePixels(const TFixture &fixture) { return {fixture.Width, fixture.Height, fixture.Reference}; }

// Straight opaque test pixels: a ramp with a square of half-transparent red in the middle.
std::vector<TORBPixel32> SamplePixels(int32_t width, int32_t height, bool premultiplied) {
    std::vector<TORBPixel32> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            TORBPixel32 &p = pixels[static_cast<size_t>(y) * width + x];
            // The inner square covers the middle half in each direction. For 8 x 6 that is x 2 to
            // 5 and y 1 to 3, so pixel (3, 3), index 27, has alpha 128.
            const bool inner = x >= width / 4 && x < width * 3 / 4 && y >= height / 4 && y < height * 3 / 4;
            // max(1, ...) keeps a one-pixel-wide or one-pixel-high image from dividing by zero;
            // the ramps run from 0 to 255 across and down.
            p.B = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
            p.G = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
            p.R = inner ? 255 : 40;
            p.A = inner ? 128 : 255;
            // Only half-transparent pixels change: R 255 at alpha 128 becomes 128, and opaque
            // pixels keep their values.
            if (premultiplied && p.A < 255) {
                p.B = static_cast<uint8_t>(p.B * p.A / 255);
                p.G = static_cast<uint8_t>(p.G * p.A / 255);
                p.R = static_cast<uint8_t>(p.R * p.A / 255);
            }
        }
    }
    return pixels;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Big-endian, the byte order of JPEG segment lengths.
std::vector<uint8_t> Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A JPEG start-of-frame segment for width x height.
std::vector<uint8_t> StartOfFrame(uint16_t width, uint16_t height) {
    // The length 11 covers the length field itself and the nine bytes after it; height comes
    // before width.
    return Join({{0xFF, 0xC2}, Be16(11), {8}, Be16(height), Be16(width), {1, 1, 0x11, 0}});
}

} // namespace

// ---- Detection and header sizes against ImageMagick ---------------------------------------------

TEST(ImageFixtures, WereMadeByTheBuild) {
    // Every comparison below runs over these; without them the tests would check nothing.
    EXPECT_GE(Fixtures().size(), 10u);
    // Each reference holds four bytes per pixel, matching the fixture's reported width and height.
    for (const TFixture &fixture : Fixtures()) {
        EXPECT_FALSE(fixture.Bytes.empty()) << fixture.Name.c_str();
        EXPECT_EQ(fixture.Reference.size(), static_cast<size_t>(fixture.Width) * fixture.Height * 4);
    }
}

TEST(TORBImageFormatRepository, DetectsEachFixtureAsIdentifyDoesAndKeepsThePosition) {
    for (const TFixture &fixture : Fixtures()) {
        SCOPED_TRACE(std::string(fixture.Name.begin(), fixture.Name.end()));
        auto stream = StreamOf(fixture.Bytes);
        // Detection must agree with the reference format name and leave the stream where it
        // started.
        TORBImageFormatClass format = TORBImageFormatRepository::FindByStream(stream.get());
        EXPECT_EQ(format, ExpectedFormat(fixture.Magick));
        EXPECT_EQ(stream->Position(), 0);
    }
}

TEST(TORBImageFormat, GetSizeAgreesWithIdentify) {
    for (const TFixture &fixture : Fixtures()) {
        SCOPED_TRACE(std::string(fixture.Name.begin(), fixture.Name.end()));
        auto stream = StreamOf(fixture.Bytes);
        SIZE size{};
        ASSERT_TRUE(ExpectedFormat(fixture.Magick)->GetSize(stream.get(), size));
        EXPECT_EQ(size.cx, fixture.Width);
        EXPECT_EQ(size.cy, fixture.Height);
    }
}

// ---- Header sizes: the cases that must fail -----------------------------------------------------

TEST(TORBImageFormatJPEG, HeaderWalkStopsOnImpossibleLengthsAndFindsTheFrame) {
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool found;
    };
    const std::vector<uint8_t> soi = {0xFF, 0xD8};
    const std::vector<uint8_t> app0 = Join({{0xFF, 0xE0}, Be16(6), {'J', 'F', 'I', 'F'}});
    // Lengths 0 and 1 are shorter than the two-byte length field they include, so stepping by them
    // would not move forward. End of image or a scan before any frame ends the search without a
    // size, as does a byte other than 0xFF where a marker should start.
    const Case cases[] = {
        {"frame after a segment", Join({soi, app0, StartOfFrame(300, 200)}), true},
        {"length 0 would step back", Join({soi, {0xFF, 0xE1}, Be16(0), StartOfFrame(3, 2)}), false},
        {"length 1 would step back", Join({soi, {0xFF, 0xE1}, Be16(1), StartOfFrame(3, 2)}), false},
        {"length past the end", Join({soi, {0xFF, 0xE1}, Be16(5000), {1, 2, 3}}), false},
        {"end of image first", Join({soi, {0xFF, 0xD9}, StartOfFrame(3, 2)}), false},
        {"scan before a frame", Join({soi, {0xFF, 0xDA}, Be16(2), StartOfFrame(3, 2)}), false},
        {"not a marker", Join({soi, {0x00, 0xE0}, Be16(4), StartOfFrame(3, 2)}), false},
        {"frame of width 0", Join({soi, StartOfFrame(0, 5)}), false},
        {"truncated frame", Join({soi, {0xFF, 0xC0}, Be16(11), {8, 0}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = StreamOf(c.bytes);
        SIZE size{};
        EXPECT_EQ(TORBImageFormatJPEG::Class()->GetSize(stream.get(), size), c.found);
        if (c.found) {
            EXPECT_EQ(size.cx, 300);
            EXPECT_EQ(size.cy, 200);
        }
        // Whatever the bytes, the walk must not leave the stream beyond its end.
        EXPECT_LE(stream->Position(), stream->Size());
    }
}

TEST(TORBImageFormatBMP, GetSizeReadsBothHeadersAndTopDownHeights) {
    auto le32 = [](int32_t v) {
        // Little-endian 32-bit, the byte order of BMP headers.
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    // A 14-byte file header: the signature, two zero fields, and a pixel data offset of 54, which
    // is 14 plus the 40-byte info header.
    const std::vector<uint8_t> fileHeader = Join({{'B', 'M'}, le32(0), le32(0), le32(54)});
    auto info = [&](int32_t width, int32_t height) {
        // The info header is 40 bytes: its size field of 40, width, height, and 28 zero bytes.
        return Join({fileHeader, le32(40), le32(width), le32(height), std::vector<uint8_t>(28, 0)});
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        LONG width, height; // 0: no size
    };
    const Case cases[] = {
        {"info header", info(7, 5), 7, 5},
        {"top-down", info(7, -5), 7, 5},
        {"core header", Join({fileHeader, le32(12), {9, 0, 4, 0, 1, 0, 24, 0}}), 9, 4},
        {"zero height", info(7, 0), 0, 0},
        {"negative width", info(-7, 5), 0, 0},
        {"not BM", Join({{'B', 'A'}, std::vector<uint8_t>(50, 1)}), 0, 0},
        {"truncated info header", Truncated(info(7, 5), 30), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = StreamOf(c.bytes);
        SIZE size{};
        ASSERT_EQ(TORBImageFormatBMP::Class()->GetSize(stream.get(), size), c.width != 0);
        if (c.width) {
            EXPECT_EQ(size.cx, c.width);
            EXPECT_EQ(size.cy, c.height);
        }
    }
}

TEST(TORBImageFormatPNG, GetSizeNeedsTheSignatureAndTheHeaderChunk) {
    const TFixture *png = FindFixture(L"png24.png");
    ASSERT_TRUE(png);
    struct Case {
        const char *what;
        size_t offset;
        uint8_t value;
    };
    // Offset 4 lies in the eight-byte signature, and 12 is the first letter of the first chunk's
    // type, after its four-byte length. Bytes 16 to 19 hold the width and are all cleared for the
    // width-0 case.
    const Case cases[] = {{"signature", 4, 0x0C}, {"chunk type", 12, 'i'}, {"width 0", 16 + 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = png->Bytes;
        bytes[c.offset] = c.value;
        if (std::string(c.what) == "width 0") std::fill(bytes.begin() + 16, bytes.begin() + 20, 0);
        auto stream = StreamOf(bytes);
        SIZE size{};
        EXPECT_FALSE(TORBImageFormatPNG::Class()->GetSize(stream.get(), size));
    }
    // Twenty bytes end just after the width, before the height.
    auto truncated = StreamOf(Truncated(png->Bytes, 20));
    SIZE size{};
    EXPECT_FALSE(TORBImageFormatPNG::Class()->GetSize(truncated.get(), size));
}

// ---- Repository ---------------------------------------------------------------------------------

TEST(TORBImageFormatRepository, KeepsTheRegistrationOrderAndHeaderSizes) {
    const std::vector<TORBImageFormatClass> expected = {TORBImageFormatPNG::Class(),   TORBImageFormatBMP::Class(),
                                                        TORBImageFormatGIF::Class(),   TORBImageFormatJPEG::Class(),
                                                        TORBImageFormatJPEG2::Class(), TORBImageFormatJPG::Class()};
    const auto &formats = TORBImageFormatRepository::Formats();
    ASSERT_GE(formats.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), formats.begin()));
    // The header size the repository reads is 4 when only these six formats are registered, and 16
    // otherwise.
    EXPECT_EQ(TORBImageFormatRepository::MaxHeaderSize(), formats.size() == expected.size() ? 4 : 16);

    struct Case {
        std::vector<uint8_t> header;
        TORBImageFormatClass found;
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G'}, TORBImageFormatPNG::Class()},
        {{'x', 'P', 'N', 'G'}, TORBImageFormatPNG::Class()}, // only bytes 1-3 count
        {{'P', 'N', 'G', 0}, nullptr},
        {{'B', 'M'}, TORBImageFormatBMP::Class()},
        {{'B'}, nullptr}, // shorter than the BMP header
        {{'G', 'I', 'F', '8'}, TORBImageFormatGIF::Class()},
        {{0xFF, 0xD8, 0xFF, 0xE0}, TORBImageFormatJPEG::Class()}, // never JPEG2 or JPG
        {{0xFF, 0xD8, 0xFE}, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TORBImageFormatRepository::FindByHeader(c.header.data(), static_cast<int32_t>(c.header.size())),
                  c.found);
}

TEST(TORBImageFormatRepository, FindByStreamNeedsAWholeHeaderAndRestoresThePosition) {
    const std::vector<uint8_t> bytes = {0, 0, 'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto stream = StreamOf(bytes);
    // Detection reads from the current position, 2, where the signature starts, and puts the
    // position back afterwards.
    stream->SetPosition(2);
    EXPECT_EQ(TORBImageFormatRepository::FindByStream(stream.get()), TORBImageFormatBMP::Class());
    EXPECT_EQ(stream->Position(), 2);

    // Fewer bytes than the largest header: no format, even though "BM" is there.
    auto shortStream = StreamOf({'B', 'M', 0});
    // Three bytes are fewer than any registered header size, so nothing is detected and the
    // position stays at 0.
    EXPECT_EQ(TORBImageFormatRepository::FindByStream(shortStream.get()), nullptr);
    EXPECT_EQ(shortStream->Position(), 0);
}

// ---- Loading ------------------------------------------------------------------------------------

TEST(TORBImage, DecodesLikeImageMagick) {
    // The sheet has one column per fixture, as wide as the fixture plus a gap, and two bands of 48
    // rows plus a gap. Every byte starts at 255, which is opaque white.
    const int gap = 4;
    TPixels sheet;
    sheet.Width = 0;
    for (const TFixture &fixture : Fixtures()) sheet.Width += fixture.Width + gap;
    sheet.Height = 2 * (48 + gap);
    sheet.Bgra.assign(static_cast<size_t>(sheet.Width) * sheet.Height * 4, 255);
    int left = 0;

    for (const TFixture &fixture : Fixtures()) {
        const std::string name(fixture.Name.begin(), fixture.Name.end());
        SCOPED_TRACE(name);
        auto stream = StreamOf(fixture.Bytes);
        auto image = New<TORBImage>(stream.get());
        ASSERT_EQ(image->GetWidth(), fixture.Width);
        ASSERT_EQ(image->GetHeight(), fixture.Height);
        const TPixels ours = image_test::PixelsOf(image->Handle());
        bool failed;
        // Lossy decoders need not agree bit for bit, so JPEG is judged by a colour PSNR above 40
        // dB instead of pixel by pixel.
        if (fixture.Magick == "JPEG") {
            const double psnr = image_test::ColourPsnr(ours.Bgra, fixture.Reference);
            EXPECT_GT(psnr, 40.0);
            failed = psnr <= 40.0;
        } else {
            const int differences = CountDifferences(*image, fixture.Reference);
            EXPECT_EQ(differences, 0);
            failed = differences != 0;
        }
        if (failed) {
            image_test::SaveScreenshot(L"images-" + Stem(fixture.Name) + L"-ours", ours);
            image_test::SaveScreenshot(L"images-" + Stem(fixture.Name) + L"-imagemagick", ReferencePixels(fixture));
        }
        // The sheet: our decode on top, ImageMagick's below.
        for (int32_t y = 0; y < fixture.Height && y < 48; ++y) {
            // Rows beyond 48 are left out, and each row copies the fixture's width times four BGRA
            // bytes.
            std::memcpy(&sheet.Bgra[((size_t)y * sheet.Width + left) * 4], &ours.Bgra[(size_t)y * ours.Width * 4],
                        (size_t)fixture.Width * 4);
            std::memcpy(&sheet.Bgra[((size_t)(y + 48 + gap) * sheet.Width + left) * 4],
                        &fixture.Reference[(size_t)y * fixture.Width * 4], (size_t)fixture.Width * 4);
        }
        left += fixture.Width + gap;
    }
    EXPECT_TRUE(image_test::SaveScreenshot(L"images-decoded-sheet", sheet));
}

TEST(TORBImage, PngKeepsItsPixelFormatWhileOtherFormatsBecomePremultiplied) {
    struct Case {
        const wchar_t *fixture;
        TORBImageFormatClass format;
        PixelFormat pixelFormat; // 0: whatever GDI+ decoded, as long as it is not converted
    };
    const Case cases[] = {
        {L"png32.png", TORBImageFormatPNG::Class(), PixelFormat32bppARGB},
        {L"png24.png", TORBImageFormatPNG::Class(), PixelFormat24bppRGB},
        {L"v3.bmp", TORBImageFormatBMP::Class(), PixelFormat32bppPARGB},
        {L"image.gif", TORBImageFormatGIF::Class(), PixelFormat32bppPARGB},
        {L"progressive.jpg", TORBImageFormatJPG::Class(), PixelFormat32bppPARGB},
    };
    // PNG keeps the format GDI+ decoded into, 32-bit ARGB or 24-bit RGB; BMP, GIF and JPEG are
    // converted to premultiplied 32-bit.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fixture, c.fixture + wcslen(c.fixture)));
        const TFixture *fixture = FindFixture(c.fixture);
        ASSERT_TRUE(fixture);
        auto stream = StreamOf(fixture->Bytes);
        auto image = New<TORBImage>();
        image->LoadFromStream(stream.get());
        EXPECT_EQ(image->FormatClass(), c.format);
        EXPECT_EQ(image->GetPixelFormat(), c.pixelFormat);
    }
}

TEST(TORBImage, AStreamTooShortForAnyHeaderGoesToGdiplusWhichRefusesIt) {
    auto stream = StreamOf({'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8});
    auto image = New<TORBImage>();
    try {
        image->LoadFromStream(stream.get());
        FAIL() << "ten bytes loaded as an image";
    } catch (const EGdipException &error) { EXPECT_NE(error.Status(), Ok); }
    // After the refused load, the image is left empty at 0 x 0.
    EXPECT_TRUE(image->IsEmpty());
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(image->GetHeight(), 0);
}

TEST(TORBImage, LoadsFromTheStreamPositionOfAFile) {
    const TFixture *fixture = FindFixture(L"png32.png");
    ASSERT_TRUE(fixture);
    TTempFolder folder;
    std::vector<uint8_t> bytes = {'j', 'u', 'n', 'k'};
    bytes.insert(bytes.end(), fixture->Bytes.begin(), fixture->Bytes.end());
    TFileStream file(folder.Write(L"prefixed.bin", bytes), fmOpenRead);
    // Loading starts at the file's current position, past the four junk bytes, so format and
    // pixels must match the PNG on its own.
    file.SetPosition(4);
    auto image = New<TORBImage>();
    image->LoadFromStream(&file);
    EXPECT_EQ(image->FormatClass(), TORBImageFormatPNG::Class());
    EXPECT_EQ(CountDifferences(*image, fixture->Reference), 0);
}

// ---- Saving -------------------------------------------------------------------------------------

TEST(TORBImage, SavesInItsOwnFormatAndReadsBackTheSame) {
    struct Case {
        const wchar_t *fixture;
        TORBImageFormatClass saved;
    };
    // A JPG image saves through "image/jpg", retried as "image/jpeg". (Wine's GDI+ cannot
    // encode GIF from 32-bit pixels, so GIF is not in the table.)
    const Case cases[] = {{L"png32.png", TORBImageFormatPNG::Class()},
                          {L"v3.bmp", TORBImageFormatBMP::Class()},
                          {L"progressive.jpg", TORBImageFormatJPEG::Class()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fixture, c.fixture + wcslen(c.fixture)));
        const TFixture *fixture = nullptr;
        auto image = LoadFixture(c.fixture, fixture);
        ASSERT_TRUE(image);
        TMemoryStream saved;
        // Without a format argument, SaveToStream writes in the image's own format, which
        // detection must then find in the saved bytes.
        image->SaveToStream(&saved);
        saved.SetPosition(0);
        EXPECT_EQ(TORBImageFormatRepository::FindByStream(&saved), c.saved);
        auto reloaded = New<TORBImage>(&saved);
        EXPECT_EQ(reloaded->GetWidth(), fixture->Width);
        if (c.saved == TORBImageFormatJPEG::Class()) {
            const TPixels pixels = image_test::PixelsOf(reloaded->Handle());
            const double psnr = image_test::ColourPsnr(pixels.Bgra, fixture->Reference);
            // Saved with the encoder's default quality (no parameters): lossy, but the same picture.
            EXPECT_GT(psnr, 20.0);
            if (psnr <= 20.0) image_test::SaveScreenshot(L"images-saved-jpeg", pixels);
        } else {
            EXPECT_EQ(CountDifferences(*reloaded, fixture->Reference), 0);
        }
    }
}

TEST(TORBImage, SavingAnEmptyImageOrWithoutACodecRaises) {
    auto empty = New<TORBImage>();
    TMemoryStream stream;
    try {
        // An empty image raises EInvalidOperation before any codec is looked up.
        empty->SaveToStream(&stream);
        FAIL();
    } catch (const EInvalidOperation &error) { EXPECT_EQ(error.Message(), L"Image is empty"); }

    struct TNoCodec : TORBImageFormatBMP {
        // A BMP format whose mime type matches no GDI+ encoder.
        std::wstring MimeType() const override { return L"image/x-none"; }
    } noCodec;
    const std::vector<TORBPixel32> pixels = SamplePixels(4, 4, true);
    auto image = TORBImage::CreateFromBits(pixels.data(), 4, 4);
    try {
        image->SaveToStream(&stream, &noCodec);
        FAIL();
    } catch (const EORBImageFormatError &error) {
        EXPECT_EQ(error.Message(), L"GDI+ has no codec for the \"image/x-none\" mime-type");
    }
    // Neither failed save may write anything into the stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST(obGdipGetEncoderClsid, MatchesIgnoringCaseAndTakesJpegForJpg) {
    CLSID png{}, upper{}, jpeg{}, jpg{}, none{};
    // Mime types match regardless of case, and "image/jpg" resolves to the same encoder as
    // "image/jpeg".
    EXPECT_TRUE(obGdipGetEncoderClsid(L"image/png", png));
    EXPECT_TRUE(obGdipGetEncoderClsid(L"IMAGE/PNG", upper));
    EXPECT_TRUE(IsEqualCLSID(png, upper));
    EXPECT_TRUE(obGdipGetEncoderClsid(L"image/jpeg", jpeg));
    EXPECT_TRUE(obGdipGetEncoderClsid(L"image/jpg", jpg));
    EXPECT_TRUE(IsEqualCLSID(jpeg, jpg));
    EXPECT_FALSE(IsEqualCLSID(png, jpeg));
    EXPECT_FALSE(obGdipGetEncoderClsid(L"image/x-none", none));
}

// The PNG files that tests/graphics/scripts/check_saved_png.sh hands to pngcheck and compares
// with ImageMagick: each PNG fixture loaded and saved again, into the folder QIRO_IMAGES_OUT
// names (or a temp folder, when run on its own).
TEST(TORBImageSave, WritesPngFilesForOutsideCheck) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"QIRO_IMAGES_OUT", buffer, MAX_PATH);
    TTempFolder temp;
    // GetEnvironmentVariableW returns 0 when the variable is unset, and the needed size, above
    // MAX_PATH, when the buffer is too small. Both fall back to the temp folder.
    std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : temp.Path();
    // A trailing backslash is added so file names can simply be appended.
    if (folder.back() != L'\\') folder += L'\\';
    int written = 0;
    for (const TFixture &fixture : Fixtures()) {
        if (fixture.Magick != "PNG") continue;
        SCOPED_TRACE(std::string(fixture.Name.begin(), fixture.Name.end()));
        // Dropping the last four characters, ".png", gives the stem shared by the original and the
        // re-saved file.
        const std::wstring stem = fixture.Name.substr(0, fixture.Name.size() - 4);
        ASSERT_TRUE(test_files::WriteBytes(folder + stem + L".orig.png", fixture.Bytes));
        auto source = StreamOf(fixture.Bytes);
        auto image = New<TORBImage>(source.get());
        TFileStream file(folder + stem + L".png", fmCreate);
        image->SaveToStream(&file, TORBImageFormatPNG::Class());
        EXPECT_GT(file.Size(), 8);
        ++written;
    }
    EXPECT_EQ(written, 4);
}

// ---- Pixels, assignment, comparison -------------------------------------------------------------

TEST(TORBImage, AssignBitsHonoursTheAlphaFormat) {
    const std::vector<TORBPixel32> straight = SamplePixels(8, 6, false);
    struct Case {
        TAlphaFormat format;
        PixelFormat pixelFormat;
    };
    // The source pixels are straight in every case. afIgnored and afDefined both give straight
    // ARGB, and afPremultiplied gives PARGB.
    for (const Case &c : {Case{afIgnored, PixelFormat32bppARGB}, Case{afDefined, PixelFormat32bppARGB},
                          Case{afPremultiplied, PixelFormat32bppPARGB}}) {
        auto image = New<TORBImage>();
        image->AssignBits(straight.data(), 8, 6, c.format);
        EXPECT_EQ(image->GetPixelFormat(), c.pixelFormat);
        EXPECT_EQ(image->FormatClass(), TORBImageFormatBMP::Class());
        ASSERT_EQ(image->Bits().size(), straight.size());
        // The image owns a copy: the caller's buffer may go.
        EXPECT_NE(static_cast<const void *>(image->Bits().data()), static_cast<const void *>(straight.data()));
        const TORBPixel32 inner = image->Bits()[3 * 8 + 3];
        // Pixel (3, 3) of the 8 x 6 sample lies in the half-transparent square. afIgnored forces
        // its alpha to 255, and the other formats keep 128.
        EXPECT_EQ(inner.A, c.format == afIgnored ? 255 : 128);
    }
}

TEST(TORBImage, AssignedImageFromPixelsIsEqualAndIndependent) {
    const std::vector<TORBPixel32> pixels = SamplePixels(9, 7, true);
    auto source = TORBImage::CreateFromBits(pixels.data(), 9, 7);
    // 5 is only a value to watch being copied; Assign carries the interpolation mode along with
    // the pixels.
    source->SetInterpolationMode(5);
    auto copy = New<TORBImage>();
    copy->Assign(source.get());
    EXPECT_TRUE(copy->Equals(source.get()));
    EXPECT_TRUE(source->Equals(copy.get()));
    EXPECT_EQ(copy->InterpolationMode(), 5);
    EXPECT_NE(copy->Bits().data(), source->Bits().data());

    // Freeing the source must leave the copy's pixels intact.
    source.reset();
    auto again = TORBImage::CreateFromBits(pixels.data(), 9, 7);
    EXPECT_TRUE(copy->Equals(again.get()));

    std::vector<TORBPixel32> other = pixels;
    // Flipping the lowest bit of one channel in one pixel must already make the images unequal; a
    // different height or nullptr does too.
    other[10].B ^= 1;
    auto different = TORBImage::CreateFromBits(other.data(), 9, 7);
    EXPECT_FALSE(copy->Equals(different.get()));
    auto smaller = TORBImage::CreateFromBits(pixels.data(), 9, 6);
    EXPECT_FALSE(copy->Equals(smaller.get()));
    EXPECT_FALSE(copy->Equals(nullptr));

    // Assigning nullptr empties the image.
    copy->Assign(nullptr);
    EXPECT_TRUE(copy->IsEmpty());
}

TEST(TORBImage, AssignedLoadedImageIsACloneInTheSameFormat) {
    const TFixture *fixture = nullptr;
    auto source = LoadFixture(L"png32.png", fixture);
    ASSERT_TRUE(source);
    auto copy = New<TORBImage>();
    copy->Assign(source.get());
    // A loaded image is cloned into a new GDI+ handle that keeps the PNG format class.
    EXPECT_NE(copy->Handle(), source->Handle());
    EXPECT_EQ(copy->FormatClass(), TORBImageFormatPNG::Class());
    EXPECT_TRUE(copy->Equals(source.get()));
}

TEST(TORBImage, TakesPlatformBitmaps) {
    // 32 bits per pixel: the pixels are taken as premultiplied, as they are.
    auto bitmap32 = New<TBitmap>();
    bitmap32->SetPixelFormat(pf32bit);
    bitmap32->SetSize(5, 3);
    for (int32_t y = 0; y < 3; ++y) {
        auto *row = static_cast<TORBPixel32 *>(bitmap32->ScanLine(y));
        for (int32_t x = 0; x < 5; ++x)
            row[x] = TORBPixel32{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 20), 60, 100};
    }
    auto image = New<TORBImage>();
    image->Assign(bitmap32.get());
    ASSERT_EQ(image->GetPixelFormat(), PixelFormat32bppPARGB);
    ASSERT_EQ(image->Bits().size(), 15u);
    // Pixel (4, 2), index 14, still holds B 4 · 10 = 40, G 2 · 20 = 40 and alpha 100, so the
    // 32-bit bitmap is taken without conversion.
    EXPECT_EQ(image->Bits()[2 * 5 + 4].B, 40);
    EXPECT_EQ(image->Bits()[2 * 5 + 4].G, 40);
    EXPECT_EQ(image->Bits()[2 * 5 + 4].A, 100);

    // 24 bits per pixel: through GDI+ from the bitmap handle.
    auto bitmap24 = New<TBitmap>();
    bitmap24->SetPixelFormat(pf24bit);
    bitmap24->SetSize(4, 2);
    // Filled with red 200, green 10 and blue 30, which read back in B, G, R, A byte order as 30,
    // 10, 200 and an opaque 255.
    bitmap24->Canvas()->Brush()->SetColor(RGBColor(200, 10, 30));
    bitmap24->Canvas()->FillRect(RECT{0, 0, 4, 2});
    image->Assign(bitmap24.get());
    ASSERT_EQ(image->GetWidth(), 4);
    const TPixels pixels = image_test::PixelsOf(image->Handle());
    ASSERT_EQ(pixels.Bgra.size(), 32u);
    EXPECT_EQ(pixels.Bgra[0], 30);
    EXPECT_EQ(pixels.Bgra[1], 10);
    EXPECT_EQ(pixels.Bgra[2], 200);
    EXPECT_EQ(pixels.Bgra[3], 255);
}

TEST(TORBImage, TakesAnIndexedBitmapWithItsOwnColours) {
    // A 4 x 1 BMP of 8 bits whose table holds four colours found in no standard palette.
    const uint8_t table[4][3] = {{10, 200, 30}, {123, 45, 67}, {250, 251, 3}, {7, 8, 9}}; // R, G, B
    std::vector<uint8_t> file;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The file size is 14 bytes of file header, 40 of info header, 16 of colour table (four 4-byte
    // entries) and 4 of pixels. The pixel data begins right after the table, at 70.
    put(0x4D42, 2), put(14 + 40 + 16 + 4, 4), put(0, 4), put(14 + 40 + 16, 4);
    // The info header fields are: size 40, width 4, height 1, one plane, 8 bits per pixel, BI_RGB,
    // 4 bytes of image, and two zero resolutions. The next line adds 4 colours used and 0
    // important.
    put(40, 4), put(4, 4), put(1, 4), put(1, 2), put(8, 2), put(BI_RGB, 4), put(4, 4), put(0, 4), put(0, 4);
    put(4, 4), put(0, 4);
    // Each entry is written as B | G << 8 | R << 16, so its little-endian bytes land as blue,
    // green, red, then a zero.
    for (const auto &c : table) put(uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16, 4);
    put(0x03020100, 4); // indexes 0, 1, 2, 3
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    stream->SetPosition(0);
    auto bitmap = New<TBitmap>();
    bitmap->LoadFromStream(stream.get());
    ASSERT_EQ(bitmap->PixelFormat(), pf8bit);

    auto image = New<TORBImage>();
    image->Assign(bitmap.get());
    ASSERT_EQ(image->GetWidth(), 4);
    // Handed over with its palette: the image's palette holds the table's colours.
    INT paletteSize = 0;
    ASSERT_EQ(Gdiplus::DllExports::GdipGetImagePaletteSize(image->Handle(), &paletteSize), Gdiplus::Ok);
    // The buffer is never smaller than a ColorPalette, so Count and Entries can be read even when
    // the reported size is smaller.
    std::vector<uint8_t> paletteBytes(static_cast<size_t>(std::max(paletteSize, INT(sizeof(Gdiplus::ColorPalette)))));
    auto *palette = reinterpret_cast<Gdiplus::ColorPalette *>(paletteBytes.data());
    ASSERT_EQ(Gdiplus::DllExports::GdipGetImagePalette(image->Handle(), palette, paletteSize), Gdiplus::Ok);
    ASSERT_GE(palette->Count, 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(palette->Entries[i] & 0xFFFFFF,
                  uint32_t(table[i][0]) << 16 | uint32_t(table[i][1]) << 8 | table[i][2])
            << i;
    const TPixels pixels = image_test::PixelsOf(image->Handle());
    ASSERT_EQ(pixels.Bgra.size(), 16u);
    for (int x = 0; x < 4; ++x) {
        // Pixel x uses index x, so it must show table row x in B, G, R byte order.
        EXPECT_EQ(pixels.Bgra[4 * x + 2], table[x][0]) << x;
        EXPECT_EQ(pixels.Bgra[4 * x + 1], table[x][1]) << x;
        EXPECT_EQ(pixels.Bgra[4 * x + 0], table[x][2]) << x;
    }
}

TEST(TORBImage, GoesToAndComesFromAPicture) {
    const TFixture *fixture = nullptr;
    auto image = LoadFixture(L"v3.bmp", fixture);
    ASSERT_TRUE(image);
    auto picture = New<TPicture>();
    // Assigning the image to a picture gives it a TBitmap of the same size, and assigning that
    // back must reproduce the reference pixels.
    picture->Assign(image.get());
    ASSERT_TRUE(dynamic_cast<TBitmap *>(picture->Graphic()));
    EXPECT_EQ(picture->Width(), fixture->Width);
    EXPECT_EQ(picture->Height(), fixture->Height);

    auto back = New<TORBImage>();
    back->Assign(picture.get());
    EXPECT_EQ(back->GetWidth(), fixture->Width);
    EXPECT_EQ(CountDifferences(*back, fixture->Reference), 0);

    auto empty = New<TORBImage>();
    // Assigning an empty image clears the picture's graphic.
    picture->Assign(empty.get());
    EXPECT_EQ(picture->Graphic(), nullptr);
}

TEST(TORBImage, ToBitmapKeepsOrConvertsTheAlphaFormat) {
    const std::vector<TORBPixel32> premultiplied = SamplePixels(6, 4, true);
    auto image = TORBImage::CreateFromBits(premultiplied.data(), 6, 4);
    auto bitmap = image->ToBitmap(afPremultiplied);
    ASSERT_EQ(bitmap->Width(), 6);
    ASSERT_EQ(bitmap->Height(), 4);
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap->AlphaFormat(), afPremultiplied);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(bitmap->ScanLine(y), &premultiplied[static_cast<size_t>(y) * 6], 24), 0) << y;

    // Straight alpha asked for: the platform bitmap unpremultiplies.
    auto straight = image->ToBitmap(afDefined);
    EXPECT_EQ(straight->AlphaFormat(), afDefined);
    // Pixel (2, 2) lies in the inner square of the 6 x 4 sample (x 1 to 3, y 1 to 2). Its
    // premultiplied red of 128 at alpha 128 unpremultiplies back to about 255.
    const auto *inner = static_cast<const TORBPixel32 *>(straight->ScanLine(2)) + 2;
    EXPECT_EQ(inner->A, 128);
    EXPECT_NEAR(inner->R, 255, 2);

    // A 24-bit PNG goes through GDI+'s own conversion.
    const TFixture *fixture = nullptr;
    auto png = LoadFixture(L"png24.png", fixture);
    ASSERT_TRUE(png);
    auto converted = png->ToBitmap(afIgnored);
    EXPECT_EQ(converted->Width(), fixture->Width);
    const auto *first = static_cast<const uint8_t *>(converted->ScanLine(0));
    // The first three bytes, the blue, green and red of pixel (0, 0), must equal the reference's.
    EXPECT_EQ(std::memcmp(first, fixture->Reference.data(), 3), 0);
}

TEST(TORBImage, DrawsIntoADibWithAndWithoutItsOwnModes) {
    const std::vector<TORBPixel32> pixels = SamplePixels(8, 8, true);
    auto image = TORBImage::CreateFromBits(pixels.data(), 8, 8);
    // Each of the two compositing modes is set before the image is drawn into a fresh DIB.
    for (uint8_t compositing : {0, 1}) {
        SCOPED_TRACE(int(compositing));
        image->SetCompositingMode(compositing);
        auto dib = New<TORBDib>(8, 8);
        image->Draw(dib->Canvas(), RECT{0, 0, 8, 8});
        // GdiFlush ensures batched GDI drawing has reached the DIB's memory before it is read.
        GdiFlush();
        // Drawn 1:1 onto transparent pixels, either way the DIB holds the image's pixels.
        int differing = 0;
        for (int i = 0; i < 64; ++i)
            if (std::memcmp(&dib->Colors()[i], &pixels[i], 4) != 0) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

// ---- The IStream handed to GDI+ -----------------------------------------------------------------

TEST(TORBGdiplusStream, StatClearsTheWholeRecord) {
    auto *memory = new TMemoryStream;
    memory->WriteBuffer("abcdef", 6);
    // The adaptor takes the memory stream with soOwned. The explicit AddRef brings its count to 1,
    // so the final Release must bring it to 0.
    IStream *stream = new TORBGdiplusStream(memory, soOwned);
    stream->AddRef();
    STATSTG stat;
    // Filling the record with 0xCD first exposes any byte Stat leaves unwritten.
    std::memset(&stat, 0xCD, sizeof stat);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 6u);
    STATSTG zero{};
    zero.type = STGTY_STREAM;
    zero.cbSize.QuadPart = 6;
    // Apart from type and size, every byte of the record must come back zero, padding included;
    // with STATFLAG_NONAME no name pointer is filled in.
    EXPECT_EQ(std::memcmp(&stat, &zero, sizeof stat), 0);
    EXPECT_EQ(stream->Release(), 0u);
}
