// ORB.Graphics.SkinImage.Pixels.h — the pixel operations the skin image units share (inside
// the library only): premultiplication through the colour tables, the key-colour reading of
// alpha-less pixels, frame-state values and the CRC-32 of pixel bytes.
#pragma once

#include "ORB.Graphics.h"
#include "ORB.Hashes.h"

#include <cstdint>
#include <cstring>
#include <variant>

inline void obSkinImagePremultiply(TORBPixel32 *pixels, int32_t count) { TORBColors::Premultiply(pixels, count); }

inline void obSkinImageUnpremultiply(TORBPixel32 *pixels, int32_t count) { TORBColors::Unpremultiply(pixels, count); }

inline TORBPixel32 obSkinImageUnpremultiplied(TORBPixel32 pixel) {
    TORBColors::Unpremultiply(&pixel, 1);
    return pixel;
}

// The frame-state value of a single colour: its four bytes B, G, R, A as one little-endian value.
inline uint32_t obSkinImagePixelToState(const TORBPixel32 &pixel) {
    return uint32_t(pixel.B) | uint32_t(pixel.G) << 8 | uint32_t(pixel.R) << 16 | uint32_t(pixel.A) << 24;
}
// Reads pixels without alpha channel (every alpha 0) as a key-colour image: clFuchsia pixels
// become fully transparent, all others opaque. True when a key pixel was found.
inline bool obSkinImageMakeKeyed(TORBPixel32 *pixels, int32_t count) {
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        TORBPixel32 &p = pixels[i];
        if (p.R == 0xFF && p.G == 0 && p.B == 0xFF) {
            std::memset(&p, 0, sizeof(p));
            found = true;
        } else {
            p.A = 0xFF;
        }
    }
    return found;
}

inline uint32_t obSkinImageCRC32(const void *data, uint32_t size) {
    TORBHashState state = 0;
    TORBHashCRC32::Class.Initialize(state);
    TORBHashCRC32::Class.Update(state, data, size);
    return std::get<uint32_t>(TORBHashCRC32::Class.Finalize(state));
}
