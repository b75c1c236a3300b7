/*
 * Saves a TSurface as a PNG file through the flat GDI+ API, and counts the pixels in a rectangle
 * whose colour bytes differ from a value. SavePng works on a copy from Snapshot, can force every
 * alpha byte to 0xFF, looks up the PNG encoder, wraps the copy in a GDI+ bitmap and writes it
 * under the screenshots folder.
 */
#include "RenderTestSurface.h"

#include "GraphicsTestSupport.h"

#include <memory>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace render_test {

namespace {
// Asks GDI+ for the encoder list's size, fills a buffer of that size, then takes the CLSID of the
// first encoder whose MIME type is image/png; false if there is none.
bool PngEncoder(CLSID &clsid) {
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Ok || size == 0) return false;
    std::vector<uint8_t> buffer(size);
    auto *codecs = reinterpret_cast<ImageCodecInfo *>(buffer.data());
    if (GdipGetImageEncoders(count, size, codecs) != Ok) return false;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].MimeType && std::wstring(codecs[i].MimeType) == L"image/png") {
            clsid = codecs[i].Clsid;
            return true;
        }
    return false;
}
} // namespace

bool TSurface::SavePng(const std::wstring &name, bool opaque) const {
    std::vector<uint32_t> pixels = Snapshot();
    if (opaque)
        for (uint32_t &pixel : pixels) pixel |= 0xFF000000;
    CLSID encoder{};
    if (!PngEncoder(encoder)) return false;
    GpBitmap *bitmap = nullptr;
    // The stride of FWidth * 4 matches the surface's packed 32-bit rows, and the bitmap is
    // disposed whether or not the save succeeds.
    if (GdipCreateBitmapFromScan0(FWidth, FHeight, FWidth * 4, opaque ? PixelFormat32bppRGB : PixelFormat32bppPARGB,
                                  reinterpret_cast<BYTE *>(pixels.data()), &bitmap) != Ok)
        return false;
    const std::wstring file = test_graphics::ScreenshotFolder() + name + L".png";
    const bool saved = GdipSaveImageToFile(bitmap, file.c_str(), &encoder, nullptr) == Ok;
    GdipDisposeImage(bitmap);
    return saved;
}

int32_t CountRgbOtherThan(const TSurface &surface, const RECT &r, uint32_t value) {
    int32_t count = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (surface.Rgb(x, y) != (value & 0x00FFFFFF)) ++count;
    return count;
}

} // namespace render_test
