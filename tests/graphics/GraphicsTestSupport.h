// GraphicsTestSupport.h — what the graphics tests share: PNG pictures of DIBs under the
// test executable's "screenshots" folder (through GDI+'s own PNG encoder), and pixel reads.
#pragma once

#include "ORB.Graphics.h"

#include <algorithm>
#include <windows.h>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <string>

namespace test_graphics {

// <folder of the test executable>\screenshots\, made when missing.
inline std::wstring ScreenshotFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    folder += L"screenshots\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Writes the DIB's premultiplied pixels as <name>.png; returns the file name ("" on failure).
inline std::wstring SavePng(const TORBDib &dib, const std::wstring &name) {
    if (dib.IsEmpty()) return L"";
    GdiFlush();
    static const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    Gdiplus::GpBitmap *bitmap = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(dib.Width(), dib.Height(), dib.Width() * 4,
                                                       PixelFormat32bppPARGB, reinterpret_cast<BYTE *>(dib.Colors()),
                                                       &bitmap) != Gdiplus::Ok)
        return L"";
    const std::wstring file = ScreenshotFolder() + name + L".png";
    const bool saved =
        Gdiplus::DllExports::GdipSaveImageToFile(bitmap, file.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
    return saved ? file : L"";
}

// A pixel from its channels, in the DIB's own order.
inline TORBPixel32 Px(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return TORBPixel32{b, g, r, a}; }

inline const TORBPixel32 &At(const TORBDib &dib, int x, int y) {
    GdiFlush();
    return dib.Colors()[y * dib.Width() + x];
}

// RGB of a pixel as a TColor (0x00BBGGRR).
inline TColor RgbAt(const TORBDib &dib, int x, int y) {
    const TORBPixel32 &p = At(dib, x, y);
    return RGBColor(p.R, p.G, p.B);
}

} // namespace test_graphics
