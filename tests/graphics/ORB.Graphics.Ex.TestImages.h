// ORB.Graphics.Ex.TestImages.h — the filter tests' pictures: premultiplied pixels kept in
// plain memory and written as PNG under the test executable's "screenshots" folder, a
// picture of several images side by side on a grey board, and the seed of a randomised test.
#pragma once

#include "GraphicsTestSupport.h"
#include "ORB.Graphics.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace ex_images {

struct TImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<TORBPixel32> Pixels; // premultiplied, rows top-down

    TImage() = default;
    TImage(int32_t width, int32_t height) : Width(width), Height(height), Pixels(size_t(width) * height) {}
    TORBPixel32 &At(int32_t x, int32_t y) { return Pixels[size_t(y) * Width + x]; }
    const TORBPixel32 &At(int32_t x, int32_t y) const { return Pixels[size_t(y) * Width + x]; }
};

// Writes the image as <exe folder>/screenshots/<name>.png; true when the file was written.
inline bool SavePng(const TImage &image, const std::wstring &name) {
    auto dib = New<TORBDib>(image.Width, image.Height);
    std::copy(image.Pixels.begin(), image.Pixels.end(), dib->Colors());
    return !test_graphics::SavePng(*dib, name).empty();
}

// The images side by side, with a gap, on an opaque grey board (so transparency shows).
inline TImage SideBySide(const std::vector<const TImage *> &images, int32_t gap = 8) {
    int32_t width = gap, height = 0;
    for (const TImage *image : images) {
        width += image->Width + gap;
        height = std::max(height, image->Height);
    }
    TImage board(width, height + 2 * gap);
    for (TORBPixel32 &p : board.Pixels) p = TORBPixel32{96, 96, 96, 255};
    int32_t left = gap;
    for (const TImage *image : images) {
        for (int32_t y = 0; y < image->Height; ++y) {
            for (int32_t x = 0; x < image->Width; ++x) {
                const TORBPixel32 &s = image->At(x, y);
                TORBPixel32 &d = board.At(left + x, gap + y);
                // Premultiplied source-over onto the opaque board.
                d.B = static_cast<uint8_t>(s.B + d.B * (255 - s.A) / 255);
                d.G = static_cast<uint8_t>(s.G + d.G * (255 - s.A) / 255);
                d.R = static_cast<uint8_t>(s.R + d.R * (255 - s.A) / 255);
            }
        }
        left += image->Width + gap;
    }
    return board;
}

// The seed of a randomised test: QIRO_TEST_SEED when set, else the tick count; printed so
// that a failure can be replayed.
inline uint32_t TestSeed(const char *test) {
    const char *given = std::getenv("QIRO_TEST_SEED");
    const uint32_t seed = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : GetTickCount();
    std::cout << "[ seed     ] " << test << ": QIRO_TEST_SEED=" << seed << std::endl;
    return seed;
}

} // namespace ex_images
