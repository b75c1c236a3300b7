/*
 * Loads the image fixtures and turns GDI+ bitmaps into straight top-down BGRA, so the image tests
 * can compare decoded pixels and save them as PNG screenshots. ReadFixtures parses the manifest
 * once, through the function-local static in Fixtures, and FindFixture searches that same vector.
 * PixelsOf copies a locked bitmap row by row and undoes premultiplication. SaveScreenshot writes
 * such pixels back out through GDI+, and ColourPsnr scores how close two such buffers are.
 */
#include "ImageTestSupport.h"

#include "GraphicsTestSupport.h"
#include "ORB.Graphics.Images.h"

#include <cmath>
#include <cstring>
#include <sstream>

using namespace Gdiplus;

namespace image_test {

namespace {
std::vector<TFixture> ReadFixtures() {
    std::vector<TFixture> fixtures;
    // The manifest holds whitespace-separated records of name, format, width and height. Reading
    // stops at the first record that fails to parse, so any records after a malformed one are
    // dropped.
    const std::wstring folder = ProgramFolder() + L"image-fixtures\\";
    std::istringstream manifest(test_files::ReadText(folder + L"manifest.txt"));
    std::string name;
    TFixture fixture;
    while (manifest >> name >> fixture.Magick >> fixture.Width >> fixture.Height) {
        // The name is widened byte by byte, which keeps ASCII names intact. The bytes file and the
        // reference file (the name plus ".bgra") are both looked up by it.
        fixture.Name.assign(name.begin(), name.end());
        fixture.Bytes = test_files::ReadBytes(folder + fixture.Name);
        fixture.Reference = test_files::ReadBytes(folder + fixture.Name + L".bgra");
        fixtures.push_back(fixture);
    }
    return fixtures;
}
} // namespace

const std::vector<TFixture> &Fixtures() {
    // Built on the first call and kept for the life of the program, so the pointers FindFixture
    // returns stay valid.
    static const std::vector<TFixture> fixtures = ReadFixtures();
    return fixtures;
}

const TFixture *FindFixture(const std::wstring &name) {
    for (const TFixture &fixture : Fixtures())
        if (fixture.Name == name) return &fixture;
    return nullptr;
}

bool SaveScreenshot(const std::wstring &name, const TPixels &pixels) {
    if (pixels.Width <= 0 || pixels.Height <= 0) return false;
    const std::wstring folder = test_graphics::ScreenshotFolder();
    // The copy supplies the non-const buffer that GdipCreateBitmapFromScan0 takes, and it outlives
    // the bitmap, which is disposed before the function returns.
    std::vector<uint8_t> bits = pixels.Bgra;
    GpBitmap *bitmap = nullptr;
    if (DllExports::GdipCreateBitmapFromScan0(pixels.Width, pixels.Height, pixels.Width * 4, PixelFormat32bppARGB,
                                              bits.data(), &bitmap) != Ok)
        return false;
    CLSID png;
    // When no PNG encoder is found, the save is skipped, but the bitmap is still disposed.
    bool saved = obGdipGetEncoderClsid(L"image/png", png) &&
                 DllExports::GdipSaveImageToFile(bitmap, (folder + name + L".png").c_str(), &png, nullptr) == Ok;
    DllExports::GdipDisposeImage(bitmap);
    return saved;
}

TPixels PixelsOf(GpImage *image) {
    TPixels pixels;
    PixelFormat format = 0;
    DllExports::GdipGetImagePixelFormat(image, &format);
    const bool premultiplied = format == PixelFormat32bppPARGB;
    UINT width = 0;
    UINT height = 0;
    DllExports::GdipGetImageWidth(image, &width);
    DllExports::GdipGetImageHeight(image, &height);
    const GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    BitmapData data{};
    // Locking in straight ARGB makes GDI+ convert any other format, such as 24-bit or indexed, to
    // 32 bits. A failed lock returns a 0 x 0 result.
    if (DllExports::GdipBitmapLockBits(static_cast<GpBitmap *>(image), &rect, ImageLockModeRead,
                                       premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB, &data) != Ok)
        return pixels;
    pixels.Width = static_cast<int32_t>(width);
    pixels.Height = static_cast<int32_t>(height);
    pixels.Bgra.resize(static_cast<size_t>(width) * height * 4);
    // Rows are copied one at a time because the stride can exceed width * 4, and it can be
    // negative for a bottom-up bitmap, which the ptrdiff_t cast allows for.
    for (UINT y = 0; y < height; ++y)
        std::memcpy(&pixels.Bgra[static_cast<size_t>(y) * width * 4],
                    static_cast<const uint8_t *>(data.Scan0) + static_cast<ptrdiff_t>(data.Stride) * y, width * 4);
    DllExports::GdipBitmapUnlockBits(static_cast<GpBitmap *>(image), &data);
    if (premultiplied) {
        for (size_t i = 0; i < pixels.Bgra.size(); i += 4) {
            const int a = pixels.Bgra[i + 3];
            // Alpha 0 would divide by zero, and alpha 255 would change nothing. For example, B 64
            // at A 128 becomes 64 * 255 / 128 = 127, and the min clamps a channel that exceeds its
            // alpha.
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c)
                pixels.Bgra[i + c] = static_cast<uint8_t>(std::min(255, pixels.Bgra[i + c] * 255 / a));
        }
    }
    return pixels;
}

double ColourPsnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
        ++count;
    }
    // Equal buffers would take the log of infinity, so 1000 stands in for it. A mean squared
    // difference of 1 gives 10 * log10(65025), which is about 48.13 dB.
    if (squares == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

} // namespace image_test
