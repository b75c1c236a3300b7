// Small image lists with known pixels, and the pixels an image list draws, for the image-list tests.
#pragma once

#include "Bitmap.h"
#include "ImageList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace image_list_fixtures {

// A 32-bit bitmap of count images of size x size side by side; image i is opaque colour
// (0x00RRGGBB) + i in its top-left quarter and transparent elsewhere.
inline TOwned<TBitmap> Strip(int32_t size, int32_t count, uint32_t color) {
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(size * count, size);
    for (int32_t y = 0; y < size; ++y) {
        auto *row = static_cast<uint32_t *>(bitmap->ScanLine(y));
        for (int32_t x = 0; x < size * count; ++x) {
            const bool inside = x % size < size / 2 && y < size / 2;
            row[x] = inside ? 0xFF000000u | (color + uint32_t(x / size)) : 0;
        }
    }
    return bitmap;
}

// The pixels of image index drawn onto a cleared DIB of the image size.
inline std::vector<uint32_t> DrawnPixels(TCustomImageList *list, int32_t index) {
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(list->Width(), list->Height());
    for (int32_t y = 0; y < bitmap->Height(); ++y)
        std::fill_n(static_cast<uint32_t *>(bitmap->ScanLine(y)), bitmap->Width(), 0u);
    list->Draw(bitmap->Canvas(), 0, 0, index, true);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        const auto *row = static_cast<const uint32_t *>(bitmap->ScanLine(y));
        pixels.insert(pixels.end(), row, row + bitmap->Width());
    }
    return pixels;
}

} // namespace image_list_fixtures
