/*
 * Tests how TBitmap reads and writes BMP streams and files, converts pixel formats, handles alpha,
 * draws with transparency and takes over or hands out handles. Small helpers turn a byte vector
 * into a rewound memory stream and load it, and read a 32-bit pixel straight from a scan line.
 * Another helper builds BI_BITFIELDS files byte by byte so a test can vary masks, colour table
 * size and dimensions. The file tests compare decoded pixels with kPicture, check header fields of
 * saved files, and expect malformed input to throw EInvalidGraphic or EReadError. The in-memory
 * tests drive SetSize, SetPixelFormat, SetAlphaFormat, Draw and SetHandle, then inspect raw scan
 * lines.
 */
#include "Bitmap.h"
#include "BmpFixtures.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {
// Writes only when there are bytes, so an empty vector gives an empty stream, then rewinds to
// position 0 so LoadFromStream reads from the start and not from the end of what was written.
TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t> &bytes) {
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// The stream is destroyed on return while the bitmap is used afterwards, so the tests depend on
// LoadFromStream not keeping the stream.
TOwned<TBitmap> Load(const std::vector<uint8_t> &bytes) {
    TOwned<TBitmap> bitmap = New<TBitmap>();
    TOwned<TMemoryStream> stream = StreamOf(bytes);
    bitmap->LoadFromStream(stream.get());
    return bitmap;
}

// The fixtures' picture as ImageMagick reads it: rows top to bottom.
const TColor kPicture[2][4] = {{clRed, clLime, clBlue, clWhite}, {clBlack, clYellow, clFuchsia, MakeColor(0x808080)}};

// Reads the four bytes of pixel x in row y as one native uint32, with memcpy avoiding an unaligned
// read. On a little-endian platform the stored B, G, R, A bytes become 0xAARRGGBB, which is how
// the expected values below are written.
uint32_t Pixel32(TBitmap *bitmap, int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<uint8_t *>(bitmap->ScanLine(y)) + 4 * x, 4);
    return v;
}

// A BMP of bits 16 or 32 with BI_BITFIELDS: the three masks after the 40-byte header, then
// colorCount grey table entries, then width x height pixels of the value pixel (little-endian).
std::vector<uint8_t> BitFieldsBmp(uint16_t bits, const std::array<uint32_t, 3> &masks, uint32_t colorCount,
                                  int32_t width, int32_t height, uint32_t pixel) {
    std::vector<uint8_t> out;
    // Appends v least significant byte first, as BMP fields are stored; bytes is the field width,
    // so put(40, 4) appends four bytes with the 40 in the first.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // Rows are padded to a multiple of 4 bytes: width 3 at 16 bits is 6 bytes, giving (6 + 3) & ~3
    // = 8; at 32 bits it is 12 with no padding.
    const uint32_t rowBytes = (uint32_t(width) * bits / 8 + 3) & ~3u;
    // Pixels start after the 14-byte file header, the 40-byte info header, 12 bytes of masks and 4
    // bytes per table entry; with 253 colours that is 66 + 1012 = 1078.
    const uint32_t offset = 14 + 40 + 12 + 4 * colorCount;
    // File header: the 'BM' signature, total file size, two reserved words left 0, then the pixel
    // offset.
    put(0x4D42, 2), put(offset + rowBytes * uint32_t(height), 4), put(0, 4), put(offset, 4);
    // Info header: its own size 40, width, a positive height (bottom-up rows), one plane, the bit
    // count and the compression.
    put(40, 4), put(uint32_t(width), 4), put(uint32_t(height), 4), put(1, 2), put(bits, 2), put(BI_BITFIELDS, 4);
    // Image size, both resolutions 0, biClrUsed set to colorCount, biClrImportant 0.
    put(rowBytes * uint32_t(height), 4), put(0, 4), put(0, 4), put(colorCount, 4), put(0, 4);
    for (uint32_t mask : masks) put(mask, 4);
    // Grey entries with equal blue, green and red bytes; they only take up space between the masks
    // and the pixels.
    for (uint32_t i = 0; i < colorCount; ++i) put(i * 0x010101, 4);
    for (int32_t y = 0; y < height; ++y) {
        // Only bits / 8 bytes of pixel are stored, so at 16 bits just its low word is written.
        for (int32_t x = 0; x < width; ++x) put(pixel, bits / 8);
        // Zero bytes from the end of the pixel data up to rowBytes.
        for (uint32_t pad = uint32_t(width) * bits / 8; pad < rowBytes; ++pad) out.push_back(0);
    }
    return out;
}
} // namespace

// Each fixture stores the same 4 x 2 picture in another encoding; the loader must report the
// listed pixel format and decode every pixel to kPicture.
TEST(BitmapFile, ReadsWhatImageMagickWrites) {
    struct Case {
        const char *name;
        // A reference, so each case points at the fixture vector instead of copying it.
        const std::vector<uint8_t> &bytes;
        TPixelFormat format;
    };
    const Case cases[] = {
        {"24-bit", bmp_fixtures::k24bitBmp, pf24bit},
        {"4-bit palette", bmp_fixtures::k4bitBmp, pf4bit},
        {"RLE8", bmp_fixtures::kRle8Bmp, pf8bit},
        {"32-bit bit fields", bmp_fixtures::k32bitAlphaBmp, pf32bit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TOwned<TBitmap> bitmap = Load(c.bytes);
        // ASSERT ends the test on a wrong size before the pixel loop reads past the bitmap.
        ASSERT_EQ(bitmap->Width(), 4);
        ASSERT_EQ(bitmap->Height(), 2);
        EXPECT_EQ(bitmap->PixelFormat(), c.format);
        // kPicture is indexed [y][x] with row 0 at the top, so rows must come out top to bottom
        // whatever order the file stores them in.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(ColorValue(bitmap->Canvas()->Pixel(x, y)), ColorValue(kPicture[y][x])) << x << "," << y;
    }
}

// Checks raw stored values rather than canvas colours, so nothing the canvas converts can hide a
// change.
TEST(BitmapFile, KeepsAlphaBytesAndOddFormatsExactly) {
    // 32 bits: straight alpha x / 3 per column, colour kept under alpha 0.
    TOwned<TBitmap> alpha = Load(bmp_fixtures::k32bitAlphaBmp);
    // The colour bytes equal kPicture unscaled, so alpha stays straight: with premultiplying,
    // alpha 0x55 over full green would store green 0x55, not 0xFF.
    EXPECT_EQ(Pixel32(alpha.get(), 0, 0), 0x00FF0000u);
    EXPECT_EQ(Pixel32(alpha.get(), 1, 0), 0x5500FF00u);
    EXPECT_EQ(Pixel32(alpha.get(), 2, 1), 0xAAFF00FFu);
    EXPECT_EQ(Pixel32(alpha.get(), 3, 1), 0xFF808080u);

    // 16 bits 5-6-5: the raw words.
    TOwned<TBitmap> rgb565 = Load(bmp_fixtures::k16bit565Bmp);
    EXPECT_EQ(rgb565->PixelFormat(), pf16bit);
    // Reads the 16-bit word of pixel x directly; in 5-6-5 red fills the top 5 bits (0xF800), green
    // the middle 6 (0x07E0) and blue the low 5 (0x001F).
    auto word = [&](int x, int y) { return static_cast<uint16_t *>(rgb565->ScanLine(y))[x]; };
    EXPECT_EQ(word(0, 0), 0xF800);
    EXPECT_EQ(word(1, 0), 0x07E0);
    EXPECT_EQ(word(2, 0), 0x001F);
    EXPECT_EQ(word(3, 1), 0x7BEF); // ImageMagick's rounding of grey 128

    // 1 bit: ImageMagick's own thresholding, black and white alternating.
    TOwned<TBitmap> mono = Load(bmp_fixtures::k1bitBmp);
    EXPECT_EQ(mono->PixelFormat(), pf1bit);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(mono->Canvas()->Pixel(x, 1), x % 2 ? clWhite : clBlack) << x;
}

// Draws white with a black rectangle in each writable format, saves it, checks the file's size and
// offset fields against the row stride, then reloads it and compares raw scan lines with the
// original.
TEST(BitmapFile, SaveAndLoadRoundTripEveryFormat) {
    TTempFolder folder;
    const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};
    for (TPixelFormat format : formats) {
        SCOPED_TRACE(int(format));
        TOwned<TBitmap> bitmap = New<TBitmap>();
        bitmap->SetPixelFormat(format);
        bitmap->SetSize(5, 3); // rows not a multiple of 4 bytes
        TCanvas *canvas = bitmap->Canvas();
        canvas->Brush()->SetColor(clWhite);
        canvas->FillRect(RECT{0, 0, 5, 3});
        canvas->Brush()->SetColor(clBlack);
        // Pixel (1,1) is inside this rectangle and (0,0) outside it; both are checked after
        // reloading.
        canvas->FillRect(RECT{1, 1, 3, 2});
        const std::wstring file = folder / (L"f" + std::to_wstring(int(format)) + L".bmp");
        bitmap->SaveToFile(file);

        const std::vector<uint8_t> bytes = test_files::ReadBytes(file);
        // 54 bytes is the file header plus the info header; ASSERT stops before bytes[2] and
        // bytes[10] are read from too short a vector.
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        uint32_t fileSize, offset;
        // bfSize is at offset 2 and bfOffBits at offset 10 of the file header, both little-endian
        // like the platform.
        std::memcpy(&fileSize, &bytes[2], 4);
        std::memcpy(&offset, &bytes[10], 4);
        EXPECT_EQ(fileSize, bytes.size());
        // Rounds each row's bits up to whole 32-bit words: 5 pixels at 24 bits is 120 bits, (151 /
        // 32) * 4 = 16 bytes; at 1 bit, (36 / 32) * 4 = 4 bytes.
        const int stride = ((5 * bitmap->InfoHeader().biBitCount + 31) / 32) * 4;
        // What follows the pixel offset must be exactly three padded rows, with nothing after
        // them.
        EXPECT_EQ(bytes.size() - offset, size_t(stride * 3));

        TOwned<TBitmap> loaded = New<TBitmap>();
        loaded->LoadFromFile(file);
        EXPECT_EQ(loaded->PixelFormat(), format);
        EXPECT_EQ(loaded->Width(), 5);
        // The compare covers a whole stride, padding bytes included.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(loaded->ScanLine(y), bitmap->ScanLine(y), size_t(stride)), 0) << "row " << y;
        EXPECT_EQ(loaded->Canvas()->Pixel(1, 1), clBlack);
        EXPECT_EQ(loaded->Canvas()->Pixel(0, 0), clWhite);
    }
}

// Each invalid entry is the 24-bit fixture with one field overwritten; a load must throw
// EInvalidGraphic with the standard message, or EReadError where the header sends the reader past
// the end.
TEST(BitmapFile, RejectsWhatIsNotABitmap) {
    // Both headers without pixels, used for the truncation case below.
    std::vector<uint8_t> header(bmp_fixtures::k24bitBmp.begin(), bmp_fixtures::k24bitBmp.begin() + 54);
    // Copies the whole fixture and overwrites bytes from offset at, so every other field stays
    // valid and each case hits one check.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = bmp_fixtures::k24bitBmp;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + long(at));
        return copy;
    };
    // Offsets are file positions with the info header starting at 14: 18 is biWidth, 28
    // biBitCount, 30 biCompression, 46 biClrUsed.
    const std::vector<uint8_t> invalid[] = {
        patched(0, {'P', 'K'}),                // not "BM"
        patched(14, {12, 0, 0, 0}),            // an OS/2 core header
        patched(28, {7, 0}),                   // 7 bits per pixel
        patched(18, {0, 0, 0, 0}),             // width 0
        patched(18, {0xFF, 0xFF, 0xFF, 0x7F}), // width far beyond any picture
        patched(30, {1, 0, 0, 0}),             // RLE8 on 24 bits
        patched(46, {0, 1, 0, 0}),             // 256 colours used on 24 bits: table past the end (read error)
    };
    int index = 0;
    // Either expected exception ends a case; a successful load is reported by ADD_FAILURE, and any
    // other exception type fails the test.
    for (const auto &bytes : invalid) {
        SCOPED_TRACE(index++);
        TOwned<TBitmap> bitmap = New<TBitmap>();
        TOwned<TMemoryStream> stream = StreamOf(bytes);
        try {
            bitmap->LoadFromStream(stream.get());
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic &e) {
            EXPECT_EQ(e.Message(), L"Bitmap image is not valid");
        } catch (const EReadError &) {}
    }
    // Truncated pixels: the header promises more than the file holds.
    TOwned<TBitmap> bitmap = New<TBitmap>();
    // 60 bytes leaves only 6 after the two headers, fewer than the two 12-byte rows a 4 x 2
    // picture at 24 bits needs.
    header.resize(60);
    TOwned<TMemoryStream> stream = StreamOf(header);
    EXPECT_THROW(bitmap->LoadFromStream(stream.get()), EInvalidGraphic);
    // Nothing to read: an empty bitmap.
    TOwned<TMemoryStream> empty = StreamOf({});
    // An empty stream is not an error: the load succeeds and leaves no image.
    bitmap->LoadFromStream(empty.get());
    EXPECT_TRUE(bitmap->Empty());
}

// The cases show the three masks counting toward a limit of 256 entries: 3 + 253 = 256 loads,
// while 3 + 254 = 257 and more are refused.
TEST(BitmapFile, RefusesAColourTableThatDoesNotFitBesideTheMasks) {
    // 5-5-5 puts red in bits 10 to 14 (0x7C00); masksBgr puts red in the low byte, so pixel 0xFF
    // is red.
    const std::array<uint32_t, 3> masks555 = {0x7C00, 0x03E0, 0x001F}, masksBgr = {0xFF, 0xFF00, 0xFF0000};
    struct Case {
        uint16_t Bits;
        std::array<uint32_t, 3> Masks;
        uint32_t Colors;
        uint32_t Pixel; // red in the masks' layout
        bool Loads;
    };
    const Case cases[] = {
        {16, masks555, 253, 0x7C00, true}, {16, masks555, 254, 0x7C00, false}, {16, masks555, 256, 0x7C00, false},
        {32, masksBgr, 253, 0xFF, true},   {32, masksBgr, 256, 0xFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Bits) + " bits, " + std::to_string(c.Colors) + " colours");
        TOwned<TBitmap> bitmap = New<TBitmap>();
        // All 3 x 2 pixels equal c.Pixel, so any pixel, here (2,1), must read back as red.
        TOwned<TMemoryStream> stream = StreamOf(BitFieldsBmp(c.Bits, c.Masks, c.Colors, 3, 2, c.Pixel));
        if (c.Loads) {
            bitmap->LoadFromStream(stream.get());
            EXPECT_EQ(ColorValue(bitmap->Canvas()->Pixel(2, 1)), ColorValue(clRed));
            continue;
        }
        try {
            bitmap->LoadFromStream(stream.get());
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic &e) { EXPECT_EQ(e.Message(), L"Bitmap image is not valid"); }
    }
}

TEST(BitmapFile, RefusesPixelsTheStreamDoesNotHold) {
    // 8192 x 8192 at 32 bits declares 256 MiB of pixels; the file ends after the masks.
    std::vector<uint8_t> huge = BitFieldsBmp(32, {0xFF0000, 0xFF00, 0xFF}, 0, 8192, 1, 0);
    // biHeight starts at offset 22; bytes 0x00, 0x20 set its low half to 0x2000 = 8192 while the
    // size fields written for height 1 stay as they were.
    huge[22] = 0x00, huge[23] = 0x20; // biHeight := 8192
    // 14 + 40 + 12 + 16 = 82 bytes, so the 8192 x 8192 x 4 bytes of declared pixels cannot be in
    // the stream.
    huge.resize(14 + 40 + 12 + 16);
    std::vector<uint8_t> shortByOne = BitFieldsBmp(32, {0xFF0000, 0xFF00, 0xFF}, 0, 3, 2, 0);
    // 3 x 2 pixels at 32 bits need 24 bytes; dropping the last byte leaves 23.
    shortByOne.pop_back();
    for (const auto &bytes : {huge, shortByOne}) {
        TOwned<TBitmap> bitmap = New<TBitmap>();
        TOwned<TMemoryStream> stream = StreamOf(bytes);
        try {
            bitmap->LoadFromStream(stream.get());
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic &e) { EXPECT_EQ(e.Message(), L"Bitmap image is not valid"); }
    }
}

TEST(Bitmap, SizeFormatAndChanges) {
    TOwned<TBitmap> bitmap = New<TBitmap>();
    EXPECT_TRUE(bitmap->Empty());
    EXPECT_EQ(bitmap->Handle(), nullptr);
    int changes = 0;
    // SetPixelFormat and SetSize each fire OnChange once, giving 2.
    bitmap->SetOnChange([&](TObject *) { ++changes; });
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(4, 3);
    EXPECT_EQ(changes, 2);
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section handle, so the returned size
    // shows the handle is one, and dsBmih gives its real bit count.
    ASSERT_EQ(GetObjectW(bitmap->Handle(), sizeof(section), &section), int(sizeof(section)));
    EXPECT_EQ(section.dsBmih.biBitCount, 24);

    TCanvas *canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(RECT{0, 0, 4, 3});
    canvas->Brush()->SetColor(clBlue);
    canvas->FillRect(RECT{0, 0, 1, 1});
    // Growing keeps the picture at the top-left.
    bitmap->SetSize(6, 5);
    EXPECT_EQ(bitmap->Canvas()->Pixel(0, 0), clBlue);
    EXPECT_EQ(bitmap->Canvas()->Pixel(3, 2), clRed);
    // Pixels outside the old 4 x 3 area read as black.
    EXPECT_EQ(bitmap->Canvas()->Pixel(5, 4), clBlack);
    // Shrinking keeps columns 0 and 1; (1,2) is still red from the first fill.
    bitmap->SetWidth(2);
    EXPECT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Canvas()->Pixel(1, 2), clRed);

    // 24 -> 32 bits: colours kept, every pixel opaque.
    bitmap->SetPixelFormat(pf32bit);
    // As 0xAARRGGBB, 0xFF0000FF is opaque blue at (0,0) and 0xFFFF0000 opaque red at (1,1).
    EXPECT_EQ(Pixel32(bitmap.get(), 0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel32(bitmap.get(), 1, 1), 0xFFFF0000u);
    // To 8 bits: pure colours survive in the halftone palette.
    bitmap->SetPixelFormat(pf8bit);
    EXPECT_EQ(bitmap->Canvas()->Pixel(0, 0), clBlue);
    EXPECT_EQ(bitmap->Canvas()->Pixel(1, 1), clRed);
    EXPECT_EQ(bitmap->InfoHeader().biBitCount, 8);
}

TEST(Bitmap, AlphaFormatConvertsThePixels) {
    TOwned<TBitmap> bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(2, 1);
    auto *row = static_cast<uint8_t *>(bitmap->ScanLine(0));
    // Two pixels in B, G, R, A order: one with alpha 128, one fully transparent that still holds a
    // colour.
    const uint8_t straight[8] = {200, 100, 50, 128, 10, 20, 30, 0};
    std::memcpy(row, straight, 8);
    // Writing through ScanLine sets no alpha format, so partial transparency is not yet reported.
    EXPECT_FALSE(bitmap->SupportsPartialTransparency());
    bitmap->SetAlphaFormat(afDefined); // only a reading: no change
    EXPECT_EQ(std::memcmp(bitmap->ScanLine(0), straight, 8), 0);
    EXPECT_TRUE(bitmap->SupportsPartialTransparency());
    bitmap->SetAlphaFormat(afPremultiplied);
    row = static_cast<uint8_t *>(bitmap->ScanLine(0));
    // Premultiplying scales each colour byte by alpha / 255 with integer division: 200 * 128 / 255
    // = 100 and 50 * 128 / 255 = 25.
    EXPECT_EQ(row[0], 200 * 128 / 255);
    EXPECT_EQ(row[2], 50 * 128 / 255);
    EXPECT_EQ(row[3], 128);
    EXPECT_EQ(row[4], 0); // alpha 0 premultiplies to black
    bitmap->SetAlphaFormat(afDefined);
    row = static_cast<uint8_t *>(bitmap->ScanLine(0));
    // Back to straight: 100 * 255 / 128 = 199, one short of the original 200, since the round trip
    // loses precision.
    EXPECT_EQ(row[0], (200 * 128 / 255) * 255 / 128);
}

TEST(Bitmap, DrawsTransparentAndAlphaBitmaps) {
    TOwned<TBitmap> target = New<TBitmap>();
    target->SetPixelFormat(pf24bit);
    target->SetSize(4, 4);
    target->Canvas()->Brush()->SetColor(clWhite);
    target->Canvas()->FillRect(RECT{0, 0, 4, 4});

    TOwned<TBitmap> sprite = New<TBitmap>();
    sprite->SetPixelFormat(pf24bit);
    sprite->SetSize(2, 2);
    sprite->Canvas()->Brush()->SetColor(clLime);
    sprite->Canvas()->FillRect(RECT{0, 0, 2, 2});
    sprite->Canvas()->Brush()->SetColor(clRed);
    sprite->Canvas()->FillRect(RECT{1, 0, 2, 1});
    EXPECT_EQ(sprite->TransparentColor(), clLime); // automatic: the bottom-left pixel
    sprite->SetTransparent(true);
    // With transparency on, lime pixels are skipped: target (0,0) keeps its white and (1,0) takes
    // the sprite's red.
    target->Canvas()->Draw(0, 0, sprite.get());
    EXPECT_EQ(target->Canvas()->Pixel(0, 0), clWhite);
    EXPECT_EQ(target->Canvas()->Pixel(1, 0), clRed);
    // Setting a colour switches the mode to tmFixed, so red becomes the skipped colour.
    sprite->SetTransparentColor(clRed);
    EXPECT_EQ(sprite->TransparentMode(), tmFixed);
    // At offset (2,2) the sprite's lime (0,0) lands on (2,2) and its red (1,0) is skipped, leaving
    // (3,2) white.
    target->Canvas()->Draw(2, 2, sprite.get());
    EXPECT_EQ(target->Canvas()->Pixel(2, 2), clLime);
    EXPECT_EQ(target->Canvas()->Pixel(3, 2), clWhite);

    // Straight alpha: drawn as a premultiplied copy, the bitmap itself unchanged.
    TOwned<TBitmap> glass = New<TBitmap>();
    glass->SetPixelFormat(pf32bit);
    glass->SetSize(1, 1);
    // As 0xAARRGGBB this is alpha 128 over black.
    const uint32_t halfBlack = 0x80000000;
    std::memcpy(glass->ScanLine(0), &halfBlack, 4);
    glass->SetAlphaFormat(afDefined);
    target->Canvas()->Draw(0, 3, glass.get());
    const TColor mixed = target->Canvas()->Pixel(0, 3);
    // Alpha 128 of black over white leaves about 255 - 128 = 127 in each channel; 1 of slack
    // allows for rounding.
    EXPECT_NEAR(ColorRed(mixed), 127, 1);
    EXPECT_NEAR(ColorBlue(mixed), 127, 1);
    EXPECT_EQ(Pixel32(glass.get(), 0, 0), halfBlack);
}

TEST(Bitmap, HandlesAreTakenOverAndHandedOut) {
    // A device bitmap is copied into a DIB section.
    TWindowDC screen(nullptr);
    // A device bitmap from the screen DC, filled red through a memory DC; the block closes the DC
    // wrappers before the bitmap is handed over.
    HBITMAP device = CreateCompatibleBitmap(screen.Get(), 3, 2);
    {
        TMemoryDC dc(CreateCompatibleDC(screen.Get()));
        TSelectObject keep(dc.Get(), device);
        const RECT r{0, 0, 3, 2};
        TBrushHandle red(CreateSolidBrush(RGB(255, 0, 0)));
        FillRect(dc.Get(), &r, red.Get());
    }
    TOwned<TBitmap> bitmap = New<TBitmap>();
    bitmap->SetHandle(device);
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    // The conversion gives a new handle but keeps the pixels, as the red at (2,1) shows.
    EXPECT_NE(bitmap->Handle(), device);
    EXPECT_EQ(bitmap->Canvas()->Pixel(2, 1), clRed);

    // A DIB section is kept as it is.
    TOwned<TBitmap> other = New<TBitmap>();
    other->SetPixelFormat(pf24bit);
    other->SetSize(5, 5);
    // ReleaseHandle leaves other empty, so the DIB section then has bitmap as its only holder.
    const HBITMAP dib = other->ReleaseHandle();
    EXPECT_TRUE(other->Empty());
    bitmap->SetHandle(dib);
    EXPECT_EQ(bitmap->Handle(), dib);
    EXPECT_EQ(bitmap->Width(), 5);
    EXPECT_EQ(bitmap->PixelFormat(), pf24bit);

    TOwned<TBitmap> copy = New<TBitmap>();
    bitmap->Canvas()->SetPixel(4, 4, clAqua);
    // Assign makes its own handle, and the pixel set just before shows the contents were copied.
    copy->Assign(bitmap.get());
    EXPECT_NE(copy->Handle(), bitmap->Handle());
    EXPECT_EQ(copy->Canvas()->Pixel(4, 4), clAqua);
    // Assigning nullptr empties the bitmap rather than throwing.
    copy->Assign(nullptr);
    EXPECT_TRUE(copy->Empty());
}

// Writes the fixtures' picture in every format the writer makes, for the ImageMagick check in
// tests/platform/scripts/bmp_imagemagick.sh (into QIRO_BMP_OUT when set, else a temp folder),
// and reads each file back.
TEST(BitmapFile, WritesSamplesForOutsideCheck) {
    TTempFolder temp;
    wchar_t outside[MAX_PATH] = L"";
    // The call returns 0 when the variable is unset and more than the buffer size when it does not
    // fit; only a value that fits is used, otherwise the temp folder.
    const DWORD length = GetEnvironmentVariableW(L"QIRO_BMP_OUT", outside, MAX_PATH);
    std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(outside) + L"\\" : temp.Path();
    struct Sample {
        const wchar_t *name;
        TPixelFormat format;
    };
    const Sample samples[] = {{L"w1.bmp", pf1bit},   {L"w4.bmp", pf4bit},   {L"w8.bmp", pf8bit},  {L"w15.bmp", pf15bit},
                              {L"w16.bmp", pf16bit}, {L"w24.bmp", pf24bit}, {L"w32.bmp", pf32bit}};
    for (const Sample &sample : samples) {
        SCOPED_TRACE(int(sample.format));
        TOwned<TBitmap> bitmap = New<TBitmap>();
        bitmap->SetPixelFormat(sample.format);
        bitmap->SetSize(4, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                // One bit: black and white alternating; every other format: the picture.
                const TColor color = sample.format == pf1bit ? (x % 2 ? clWhite : clBlack) : kPicture[y][x];
                bitmap->Canvas()->SetPixel(x, y, color);
            }
        // Makes every alpha byte 255 so each pixel is opaque in the written file.
        if (sample.format == pf32bit)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) static_cast<uint8_t *>(bitmap->ScanLine(y))[4 * x + 3] = 255;
        bitmap->SaveToFile(folder + sample.name);
        TOwned<TBitmap> loaded = New<TBitmap>();
        loaded->LoadFromFile(folder + sample.name);
        ASSERT_EQ(loaded->Width(), 4);
        // Pixels are compared only for 1, 4, 24 and 32 bits; the 8, 15 and 16-bit files are
        // checked only for width.
        if (sample.format == pf1bit || sample.format == pf4bit || sample.format == pf24bit ||
            sample.format == pf32bit) {
            // Compares row 1 with the bitmap's own readings, so a format's colour rounding matters
            // only where the writer and the reader disagree.
            for (int x = 0; x < 4; ++x) EXPECT_EQ(loaded->Canvas()->Pixel(x, 1), bitmap->Canvas()->Pixel(x, 1)) << x;
        }
    }
}
