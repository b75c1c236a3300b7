// ImageTestSupport.h — what the image tests share: the test program's folder, the fixtures
// that the build made with ImageMagick (image-fixtures/ beside the program), pixel
// comparison, and PNG screenshots of straight-alpha pixels (in the shared screenshots folder).
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <gdiplus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_test {

using test_files::ProgramFolder;

// One fixture: the file's bytes, what /usr/bin/identify reported for it, and the pixels
// /usr/bin/convert decodes from it (straight B, G, R, A, top-down).
struct TFixture {
    std::wstring Name;
    std::string Magick; // "PNG", "GIF", "BMP", "BMP2", "BMP3", "JPEG"
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bytes;
    std::vector<uint8_t> Reference;
};

// Every fixture of image-fixtures/manifest.txt; empty when the build made none.
const std::vector<TFixture> &Fixtures();
const TFixture *FindFixture(const std::wstring &name);

// Straight 8-bit BGRA pixels, top-down.
struct TPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bgra;
};

// Writes straight BGRA pixels as <program folder>/screenshots/<name>.png through GDI+'s PNG
// encoder. False when it could not.
bool SaveScreenshot(const std::wstring &name, const TPixels &pixels);

// Pixels of a GDI+ bitmap locked in a 32-bit format (premultiplied ones are unpremultiplied).
TPixels PixelsOf(Gdiplus::GpImage *image);

// Peak signal-to-noise ratio of the colour bytes (alpha left out), in dB; 1000 for equal.
double ColourPsnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

} // namespace image_test
