// ORB.Graphics.Images.h — GDI+ images as persistent objects, and the image formats: which
// format a stream holds (from its first bytes), the size it declares in its header, and
// how it is decoded and encoded (BMP, GIF, JPEG and PNG through GDI+; WebP through
// "libwebp.dll" when that library can be loaded).
//
// A format is a class used only through its class reference (TORBImageFormatClass, the
// address of the class's one instance); the repository keeps the available ones in the
// order they were registered.
#pragma once

#include "Bitmap.h"
#include "ORB.Graphics.h"
#include "Persistent.h"
#include "StreamAdapter.h"

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

#include <gdiplus.h>

class TCanvas;
class TORBImage;
class TORBImageFormat;

using TORBImageFormatClass = const TORBImageFormat *;
using TGpImage = Gdiplus::GpImage;

// Failures of a format: no codec, an encoder that produced nothing.
class EORBImageFormatError : public Exception {
public:
    using Exception::Exception;
};

// ---- Formats ---------------------------------------------------------------------------

class TORBImageFormat {
public:
    TORBImageFormat(const TORBImageFormat &) = delete;
    TORBImageFormat &operator=(const TORBImageFormat &) = delete;

    virtual bool IsAvailable() const { return true; }
    // Whether the first size bytes of a stream (size >= HeaderSize()) are this format's.
    virtual bool CheckHeader(const void *header, int32_t size) const = 0;
    virtual int32_t HeaderSize() const = 0;
    // Decodes from the stream's position to its end into image. Raises EGdipException when
    // GDI+ cannot read the data.
    virtual void Load(TStream *stream, TORBImage *image) const;
    // Encodes image with the GDI+ encoder of MimeType(); EORBImageFormatError when GDI+ has none.
    virtual void Save(TStream *stream, const TORBImage *image) const;
    virtual uint16_t ClipboardFormat() const { return 0; }
    virtual std::wstring Description() const = 0;
    virtual std::wstring Extension() const = 0;
    // The size the header declares, read from the stream's position; the stream is left
    // where reading stopped. True only for a width of at least 1 and a height above 0.
    virtual bool GetSize(TStream *stream, SIZE &size) const = 0;
    virtual std::wstring MimeType() const = 0;

protected:
    TORBImageFormat() = default;
    ~TORBImageFormat() = default;
};

class TORBImageFormatPNG : public TORBImageFormat {
public:
    static TORBImageFormatClass Class();
    bool CheckHeader(const void *header, int32_t size) const override;
    int32_t HeaderSize() const override { return 4; }
    uint16_t ClipboardFormat() const override; // the registered format "PNG", registered once
    std::wstring Description() const override { return L"PNG Image"; }
    std::wstring Extension() const override { return L".png"; }
    bool GetSize(TStream *stream, SIZE &size) const override;
    std::wstring MimeType() const override { return L"image/png"; }
};

class TORBImageFormatBMP : public TORBImageFormat {
public:
    static TORBImageFormatClass Class();
    bool CheckHeader(const void *header, int32_t size) const override;
    int32_t HeaderSize() const override { return 2; }
    uint16_t ClipboardFormat() const override { return CF_BITMAP; }
    std::wstring Description() const override { return L"Bitmap Image"; }
    std::wstring Extension() const override { return L".bmp"; }
    bool GetSize(TStream *stream, SIZE &size) const override;
    std::wstring MimeType() const override { return L"image/bmp"; }
};

class TORBImageFormatGIF : public TORBImageFormat {
public:
    static TORBImageFormatClass Class();
    bool CheckHeader(const void *header, int32_t size) const override;
    int32_t HeaderSize() const override { return 3; }
    std::wstring Description() const override { return L"GIF Image"; }
    std::wstring Extension() const override { return L".gif"; }
    bool GetSize(TStream *stream, SIZE &size) const override;
    std::wstring MimeType() const override { return L"image/gif"; }
};

class TORBImageFormatJPEG : public TORBImageFormat {
public:
    static TORBImageFormatClass Class();
    bool CheckHeader(const void *header, int32_t size) const override;
    int32_t HeaderSize() const override { return 3; }
    std::wstring Description() const override { return L"JPEG Image"; }
    std::wstring Extension() const override { return L".jpg"; }
    bool GetSize(TStream *stream, SIZE &size) const override;
    std::wstring MimeType() const override { return L"image/jpeg"; }
};

class TORBImageFormatJPEG2 : public TORBImageFormatJPEG {
public:
    static TORBImageFormatClass Class();
    std::wstring Extension() const override { return L".jpeg"; }
};

class TORBImageFormatJPG : public TORBImageFormatJPEG {
public:
    static TORBImageFormatClass Class();
    std::wstring MimeType() const override { return L"image/jpg"; }
};

// WebP through "libwebp.dll", looked up beside the program, in the system folder and in
// folders added with AddDllDirectory (never in the current folder or on PATH).
class TORBImageFormatWebP : public TORBImageFormat {
public:
    static TORBImageFormatClass Class();
    // Loads the library once; True only when it has all four functions the format uses.
    bool IsAvailable() const override;
    bool CheckHeader(const void *header, int32_t size) const override;
    int32_t HeaderSize() const override { return 16; }
    // A failed decode leaves image as it was.
    void Load(TStream *stream, TORBImage *image) const override;
    void Save(TStream *stream, const TORBImage *image) const override;
    std::wstring Description() const override { return L"Web Images"; }
    std::wstring Extension() const override { return L".webp"; }
    bool GetSize(TStream *stream, SIZE &size) const override;
    std::wstring MimeType() const override { return L"image/webp"; }
};

// The registered formats, in the order of registration.
class TORBImageFormatRepository {
public:
    // Adds formatClass when it is available, and raises MaxHeaderSize to its header size.
    static void Register(TORBImageFormatClass formatClass);
    // The first registered format whose header fits in size bytes and accepts them; nullptr otherwise.
    static TORBImageFormatClass FindByHeader(const void *header, int32_t size);
    // Reads MaxHeaderSize() bytes from the position and asks FindByHeader only when all of
    // them could be read; the position is restored in every case.
    static TORBImageFormatClass FindByStream(TStream *stream);
    static int32_t MaxHeaderSize();
    static const std::vector<TORBImageFormatClass> &Formats();
    // Forgets every format (the unit's finalization).
    static void Clear();
};

// The CLSID of the first GDI+ encoder whose mime type equals mimeType ignoring case;
// "image/jpg" that finds none is retried as "image/jpeg". False when there is none.
bool obGdipGetEncoderClsid(const std::wstring &mimeType, CLSID &clsid);

// ---- Stream adapter --------------------------------------------------------------------

// The IStream that GDI+ reads images from and writes them to. Stat clears the whole record
// before filling it, so the fields the adapter knows nothing about are zero (GDI+ reads them).
class TORBGdiplusStream : public TStreamAdapter {
public:
    using TStreamAdapter::TStreamAdapter;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *stat, DWORD flags) override;
};

// ---- Images ----------------------------------------------------------------------------

class TORBImage : public TPersistent {
public:
    TORBImage() = default;
    // Loads from the start of stream.
    explicit TORBImage(TStream *stream);
    ~TORBImage() override;

    // An image over a copy of width * height premultiplied pixels.
    static TOwned<TORBImage> CreateFromBits(const TORBPixel32 *bits, int32_t width, int32_t height);

    // Detects the format from the stream's first bytes (BMP, meaning GDI+'s own detection,
    // when none matches) and loads from the position.
    void LoadFromStream(TStream *stream);
    // Saves in the format the image was loaded in / in formatClass. Raises EInvalidOperation
    // "Image is empty" for an empty image.
    virtual void SaveToStream(TStream *stream) const;
    void SaveToStream(TStream *stream, TORBImageFormatClass formatClass) const;

    void Assign(const TPersistent *source) override;
    // Copies width * height pixels (rows top-down) and makes a GDI+ bitmap over the copy: afIgnored
    // makes every pixel opaque first, afDefined takes straight alpha, afPremultiplied premultiplied.
    void AssignBits(const TORBPixel32 *bits, int32_t width, int32_t height, TAlphaFormat alphaFormat);
    // Takes ownership of handle (nullptr empties the image). GDI+'s raw format of the image
    // overrides formatClass (BMP when nullptr); every image but a PNG, unless GDI+ already holds
    // it in memory, is then turned into a premultiplied 32-bit bitmap.
    void SetHandle(TGpImage *handle, TORBImageFormatClass formatClass = nullptr);
    void Clear() { SetHandle(nullptr); }
    bool IsEmpty() const { return FHandle == nullptr; }

    // From GDI+; 0 when GDI+ fails.
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    Gdiplus::PixelFormat GetPixelFormat() const;

    // The whole image's pixels in pixelFormat (0: the image's own). False when the image is
    // empty or GDI+ refuses.
    bool LockBits(Gdiplus::BitmapData &data, Gdiplus::PixelFormat pixelFormat = 0,
                  UINT mode = Gdiplus::ImageLockModeRead) const;
    void UnlockBits(Gdiplus::BitmapData &data) const;

    // Same object, or an image of the same size, stride and pixel bytes in its own format.
    bool Equals(const TObject *other) const override;

    // Draws the whole image into rect on canvas, with the image's modes (0: the graphics' own).
    void Draw(TCanvas *canvas, const RECT &rect, uint8_t alpha = 255, bool tile = false) const;
    // A new 32-bit platform bitmap of the image's pixels with the requested alpha format.
    TOwned<TORBBitmap> ToBitmap(TAlphaFormat alphaFormat) const;

    TGpImage *Handle() const { return FHandle; }
    TORBImageFormatClass FormatClass() const { return FFormatClass; }
    const TORBPixel32DynArray &Bits() const { return FBits; }

    // 0 source-over, 1 source-copy.
    uint8_t CompositingMode() const { return FCompositingMode; }
    void SetCompositingMode(uint8_t value) { FCompositingMode = value; }
    // 0 the graphics' own, 1 half, 2 none.
    uint8_t PixelOffsetMode() const { return FPixelOffsetMode; }
    void SetPixelOffsetMode(uint8_t value) { FPixelOffsetMode = value; }
    // 0 the graphics' own, 1..7 the GDI+ interpolation mode of that number.
    uint8_t InterpolationMode() const { return FInterpolationMode; }
    void SetInterpolationMode(uint8_t value) { FInterpolationMode = value; }

protected:
    void AssignTo(TPersistent *dest) const override;
    // Called whenever the handle changes.
    virtual void Changed() {}

private:
    void AssignImage(const TORBImage &source);
    void AssignPlatformBitmap(const TBitmap &bitmap);
    void ConvertToPremultiplied();

    TORBPixel32DynArray FBits;
    uint8_t FCompositingMode = 0;
    uint8_t FPixelOffsetMode = 0;
    uint8_t FInterpolationMode = 0;
    TGpImage *FHandle = nullptr;
    TORBImageFormatClass FFormatClass = nullptr;
};

// The unit's start-up (registers the formats, in the order detection tries them) and shut-down.
void obInitializeImages();
void obFinalizeImages();
