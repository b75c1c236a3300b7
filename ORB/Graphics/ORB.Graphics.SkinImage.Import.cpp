// Skin images from platform bitmaps, BMP streams and the registered image formats.
#include "ORB.Graphics.SkinImage.h"

#include "Bitmap.h"
#include "ORB.Graphics.Images.h"

#include <cstring>

void TORBSkinImage::AssignFromBitmap(const TBitmap *bitmap) {
    // Clearing first means a null or empty bitmap leaves the image empty, not holding its old
    // pixels.
    Clear();
    if (!bitmap || bitmap->Empty()) return;
    TORBPixel32DynArray pixels;
    obGetBitmapBits(const_cast<TBitmap *>(bitmap), pixels);
    AllocatePixels(bitmap->Width(), bitmap->Height());
    // Copies width * height four-byte pixels into the buffer AllocatePixels just created.
    std::memcpy(FColors, pixels.data(), static_cast<size_t>(FColorCount) * 4);
    const TPixelFormat format = bitmap->PixelFormat();
    // Pictures without alpha channel carry their transparency as the key colour.
    if (format != pf32bit && format != pfDevice && format != pfCustom)
        TORBColors::MakeTransparent(FColors, static_cast<size_t>(FColorCount), clFuchsia);
    // FHasAlpha stays Default from Clear, so GetHasAlpha analyses these pixels when it is first
    // asked.
    FColorsPremultiplied = bitmap->AlphaFormat() == afPremultiplied;
}

void TORBSkinImage::LoadForeign(TStream *stream) {
    uint8_t magic[2] = {};
    const int32_t got = stream->Read(magic, 2);
    // Seeks back by the count actually read, so either reader below starts where this call
    // started.
    stream->Seek(-got, soCurrent);
    if (got == 2 && magic[0] == 'B' && magic[1] == 'M') {
        TOwned<TBitmap> bitmap = New<TBitmap>();
        bitmap->LoadFromStream(stream);
        AssignFromBitmap(bitmap.get());
        return;
    }
    // Any other content is decoded through TORBImage, and its bitmap is then copied like a
    // platform bitmap.
    TOwned<TORBImage> image = New<TORBImage>(stream);
    TOwned<TORBBitmap> bitmap = image->ToBitmap(afIgnored);
    AssignFromBitmap(bitmap.get());
}
