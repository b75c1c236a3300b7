// SkinImageTestStreams.h — skin image streams built byte by byte from the format's layout
// (independently of the writer under test), and small pixel helpers.
#pragma once

#include "ORB.Graphics.SkinImage.h"
#include "Streams.h"
#include "TestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace skin_test {

// Little-endian byte writer: each method appends to Data and returns *this, so that a whole stream
// is built in one chained expression.
struct TBytes {
    std::vector<uint8_t> Data;

    TBytes &U8(uint8_t v) {
        Data.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 is written as 34 12.
    TBytes &U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    TBytes &I32(int32_t v) {
        // Shifting the unsigned copy gives the two's-complement bytes, so -1 is written as FF FF
        // FF FF.
        const uint32_t u = static_cast<uint32_t>(v);
        return U8(uint8_t(u)).U8(uint8_t(u >> 8)).U8(uint8_t(u >> 16)).U8(uint8_t(u >> 24));
    }
    TBytes &Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return I32(l).I32(t).I32(r).I32(b); }
    // No terminating zero is written, so a four-letter chunk tag such as "bits" takes exactly 4
    // bytes.
    TBytes &Ascii(const char *text) {
        Data.insert(Data.end(), text, text + std::strlen(text));
        return *this;
    }
    TBytes &Raw(const std::vector<uint8_t> &bytes) {
        Data.insert(Data.end(), bytes.begin(), bytes.end());
        return *this;
    }
};

using TChunk = std::pair<std::string, std::vector<uint8_t>>;

// "ORBIMG32", version 1, the chunk count (the number of chunks unless given), the chunks.
inline std::vector<uint8_t> ChunkStream(const std::vector<TChunk> &chunks, int32_t count = -1) {
    TBytes s;
    // A count of -1 (or any negative) writes the real number of chunks; a non-negative count is
    // written as given, even when it disagrees with the chunks that follow. Each chunk is its tag,
    // its payload size as I32, then the payload.
    s.Ascii("ORBIMG32").I32(1).I32(count < 0 ? static_cast<int32_t>(chunks.size()) : count);
    for (const TChunk &c : chunks) s.Ascii(c.first.c_str()).I32(static_cast<int32_t>(c.second.size())).Raw(c.second);
    return s.Data;
}

// Pixels as bytes B, G, R, A.
inline std::vector<uint8_t> PixelBytes(const std::vector<uint32_t> &argb) {
    TBytes b;
    // 0x80112233 becomes the bytes 33 22 11 80.
    for (uint32_t p : argb) b.U8(uint8_t(p)).U8(uint8_t(p >> 8)).U8(uint8_t(p >> 16)).U8(uint8_t(p >> 24));
    return b.Data;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t> &raw) {
    // The buffer starts at compressBound's worst case and is cut down to the size compress2
    // reports, at level 6.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
    out.resize(size);
    return out;
}

inline TChunk BitsChunk(int32_t flags, int32_t w, int32_t h, const std::vector<uint8_t> &pixels) {
    return {"bits", TBytes().I32(flags).I32(w).I32(h).Raw(pixels).Data};
}
inline TChunk BitzChunk(int32_t flags, int32_t w, int32_t h, const std::vector<uint8_t> &zlib) {
    // Unlike "bits", the compressed data is preceded by its own byte length.
    return {"bitz", TBytes().I32(flags).I32(w).I32(h).I32(static_cast<int32_t>(zlib.size())).Raw(zlib).Data};
}
inline TChunk DrawChunk(int32_t flags, uint8_t stretchMode) {
    // Five bytes: the flags as I32, then the stretch mode byte.
    return {"draw", TBytes().I32(flags).U8(stretchMode).Data};
}
inline TChunk LayoutChunk(uint8_t layout, int32_t frames, const RECT &margins, const RECT &offsets, uint8_t tiledMode,
                          const TORBSkinImageTiledAreas &areas) {
    // 54 bytes: layout byte, frame count, margins and offsets as four I32 each, tiled mode byte,
    // then the areas in the order Area1Start, Area1Size, Area2Start, Area2Size.
    return {"layt", TBytes()
                        .U8(layout)
                        .I32(frames)
                        .Rect(margins.left, margins.top, margins.right, margins.bottom)
                        .Rect(offsets.left, offsets.top, offsets.right, offsets.bottom)
                        .U8(tiledMode)
                        .Rect(areas.Area1Start, areas.Area1Size, areas.Area2Start, areas.Area2Size)
                        .Data};
}

// The 58-byte header of the older formats after the signature and version.
struct TLegacyHeader {
    // Fields are in the order LegacyStream writes them: 4+1+1+4+1+4+1+16+1+16+1+4+4 = 58 bytes;
    // defaults give one frame and zeros elsewhere.
    int32_t DataSize = 0;
    uint8_t Premultiplied = 0;
    uint8_t HasAlpha = 0;
    int32_t FrameCount = 1;
    uint8_t HitTestMask = 0;
    int32_t HitTestMaskFrameIndex = 0;
    uint8_t Layout = 0;
    RECT Margins{};
    uint8_t StretchMode = 0;
    TORBSkinImageTiledAreas TiledAreas;
    uint8_t TiledAreasMode = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

inline std::vector<uint8_t> LegacyStream(const char *signature, const TLegacyHeader &h,
                                         const std::vector<uint8_t> &pixels, const std::vector<uint8_t> &tail) {
    TBytes s;
    // The signature is written at its full length with no terminator, followed by version 1;
    // pixels and tail are then appended unchanged.
    s.Ascii(signature).I32(1);
    s.I32(h.DataSize).U8(h.Premultiplied).U8(h.HasAlpha).I32(h.FrameCount).U8(h.HitTestMask);
    s.I32(h.HitTestMaskFrameIndex).U8(h.Layout).Rect(h.Margins.left, h.Margins.top, h.Margins.right, h.Margins.bottom);
    s.U8(h.StretchMode)
        .Rect(h.TiledAreas.Area1Start, h.TiledAreas.Area1Size, h.TiledAreas.Area2Start, h.TiledAreas.Area2Size);
    s.U8(h.TiledAreasMode).I32(h.Width).I32(h.Height);
    return s.Raw(pixels).Raw(tail).Data;
}

// A little-endian BMP file of width x height pixels of the given depth (24 or 32), rows
// bottom-up, from top-down pixels.
inline std::vector<uint8_t> BmpFile(int32_t width, int32_t height, int bits, const std::vector<uint32_t> &argb) {
    // Each row is padded to a multiple of 4 bytes: width 3 at 24 bits is 9 bytes, so stride 12
    // with three zero bytes.
    const int32_t stride = ((width * bits / 8) + 3) & ~3;
    TBytes b;
    // File header: "BM", total file size, reserved 0, and pixel data at offset 54, after the
    // 14-byte file header and the 40-byte info header.
    b.Ascii("BM").I32(54 + stride * height).I32(0).I32(54);
    // A positive height marks the rows as bottom-up; planes 1, compression 0 and the image size
    // follow.
    b.I32(40).I32(width).I32(height).U16(1).U16(static_cast<uint16_t>(bits)).I32(0).I32(stride * height);
    b.I32(2835).I32(2835).I32(0).I32(0);
    // The last top-down row is written first, to match the bottom-up height.
    for (int32_t y = height - 1; y >= 0; --y) {
        int32_t written = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = argb[size_t(y) * width + x];
            b.U8(uint8_t(p)).U8(uint8_t(p >> 8)).U8(uint8_t(p >> 16));
            written += 3;
            if (bits == 32) {
                // The alpha byte is written only at 32 bits; at 24 bits it is dropped.
                b.U8(uint8_t(p >> 24));
                ++written;
            }
        }
        for (; written < stride; ++written) b.U8(0);
    }
    return b.Data;
}

inline TOwned<TORBSkinImage> LoadImage(const std::vector<uint8_t> &bytes) {
    TOwned<TORBSkinImage> image = New<TORBSkinImage>();
    TOwned<TMemoryStream> stream = MemoryStreamOf(bytes);
    // Whatever LoadFromStream does with malformed bytes reaches the caller unchanged.
    image->LoadFromStream(stream.get());
    return image;
}

inline std::vector<uint8_t> SaveImage(TORBSkinImage &image) {
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    image.SaveToStream(stream.get());
    return MemoryContent(*stream);
}

// The pixel bytes an image holds (unpacked on the way).
inline std::vector<uint8_t> PixelsOf(TORBSkinImage &image) {
    const TORBPixel32 *colors = image.Colors();
    // An image with no colours gives an empty vector.
    if (!colors) return {};
    const auto *bytes = reinterpret_cast<const uint8_t *>(colors);
    // ColorCount pixels of 4 bytes each, copied in memory order.
    return std::vector<uint8_t>(bytes, bytes + static_cast<size_t>(image.ColorCount()) * 4);
}

} // namespace skin_test
