// RenderTestSurface.h — what the render tests draw into and how they look at it: a 32-bit
// top-down DIB section selected into its own memory DC, with its pixels readable as
// 0xAARRGGBB, and PNG files of such surfaces under the test executable's "screenshots"
// folder, written with GDI+'s own PNG encoder.
#pragma once

#include "Handles.h"
#include "ORB.Graphics.Colors.h"

#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace render_test {

class TSurface {
public:
    TSurface(int32_t width, int32_t height, uint32_t fill = 0xFFFFFFFF) : FWidth(width), FHeight(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        FBitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        FBits = static_cast<uint32_t *>(bits);
        FDC.Reset(CreateCompatibleDC(nullptr));
        FSelected = TSelectObject(FDC.Get(), FBitmap.Get());
        Fill(fill);
    }
    TSurface(const TSurface &) = delete;
    TSurface &operator=(const TSurface &) = delete;

    HDC DC() const { return FDC.Get(); }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    uint32_t *Bits() const { return FBits; }

    void Fill(uint32_t argb) {
        GdiFlush();
        for (int32_t i = 0; i < FWidth * FHeight; ++i) FBits[i] = argb;
    }
    // 0xAARRGGBB as stored (premultiplied where the writer premultiplied).
    uint32_t Pixel(int32_t x, int32_t y) const {
        GdiFlush();
        return FBits[y * FWidth + x];
    }
    // The colour bytes only, for writers (GDI) that leave the alpha byte at 0.
    uint32_t Rgb(int32_t x, int32_t y) const { return Pixel(x, y) & 0x00FFFFFF; }
    std::vector<uint32_t> Snapshot() const {
        GdiFlush();
        return std::vector<uint32_t>(FBits, FBits + FWidth * FHeight);
    }

    // Writes the surface as <exe folder>\screenshots\<name>.png; false when it cannot. The
    // pixels are written opaque, so that what GDI drew with alpha 0 shows as drawn.
    bool SavePng(const std::wstring &name, bool opaque = true) const;

private:
    int32_t FWidth, FHeight;
    // Declared in this order so that they go the other way round: the bitmap is selected
    // out, then the DC deleted, then the bitmap.
    TBitmapHandle FBitmap;
    uint32_t *FBits = nullptr;
    TMemoryDC FDC;
    TSelectObject FSelected;
};

// The colour with alpha whose value is 0xAARRGGBB.
inline TAlphaColor Argb(uint32_t value) { return static_cast<TAlphaColor>(value); }

// Each colour byte of the two values differs by at most tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int da = static_cast<int>((a >> shift) & 0xFF), db = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(da - db) > tolerance) return false;
    }
    return true;
}

// Pixels of the surface that differ from value (by their colour bytes only), inside r.
int32_t CountRgbOtherThan(const TSurface &surface, const RECT &r, uint32_t value);

} // namespace render_test
