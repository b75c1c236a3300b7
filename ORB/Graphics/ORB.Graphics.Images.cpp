// TORBImage: a GDI+ image as a persistent object.
#include "ORB.Graphics.Images.h"

#include "ORB.Graphics.Ex.Gdip.h"

#include "Picture.h"
#include "Finally.h"

#include <algorithm>
#include <cstring>

using namespace Gdiplus;

namespace {

const wchar_t kImageIsEmpty[] = L"Image is empty";
const wchar_t kInternalError[] = L"Internal Error";

// Deletes a GDI+ graphics at the end of a scope.
struct TGraphicsOwner {
    GpGraphics *Graphics = nullptr;
    // Deletes the graphics only if one was created; a failed create leaves it null.
    ~TGraphicsOwner() {
        if (Graphics) DllExports::GdipDeleteGraphics(Graphics);
    }
};

// Disposes a GDI+ image at the end of a scope unless it was handed on.
struct TImageOwner {
    GpImage *Image = nullptr;
    ~TImageOwner() {
        if (Image) DllExports::GdipDisposeImage(Image);
    }
    // Hands ownership on and leaves nothing for the destructor to dispose.
    GpImage *Release() { return std::exchange(Image, nullptr); }
};

// A plain cast with no check: the caller must know that the image is a bitmap.
GpBitmap *AsBitmap(GpImage *image) { return static_cast<GpBitmap *>(image); }

// A GDI+ bitmap over pixels the caller keeps alive (stride width * 4).
GpBitmap *CreateBitmapOver(TORBPixel32 *bits, int32_t width, int32_t height, PixelFormat format) {
    GpBitmap *bitmap = nullptr;
    // GDI+ uses bits in place, so they must outlive the bitmap. The stride assumes rows are packed
    // with no padding.
    obGdipCheck(DllExports::GdipCreateBitmapFromScan0(width, height, width * 4, format, reinterpret_cast<BYTE *>(bits),
                                                      &bitmap));
    return bitmap;
}

// A bottom-up 32-bit DIB section with the locked rows copied in (row 0 of data at the top).
HBITMAP CreateDibFromLockedBits(const BitmapData &data, bool opaque) {
    // A positive biHeight makes a bottom-up DIB, so source row y lands in memory row Height - 1 -
    // y. With 3 rows, row 0 goes to the last row in memory, which is the top of the picture.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(data.Width);
    info.bmiHeader.biHeight = static_cast<LONG>(data.Height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // Both the handle and its bits pointer must exist before the copy; otherwise
    // EInvalidGraphicOperation is thrown.
    if (!dib || !bits) throw EInvalidGraphicOperation(L"Out of system resources");
    // A row is width * 4 bytes on both sides, but the source steps by its own Stride, which may be
    // larger.
    const size_t row = static_cast<size_t>(data.Width) * 4;
    for (UINT y = 0; y < data.Height; ++y) {
        auto *target = static_cast<uint8_t *>(bits) + row * (data.Height - 1 - y);
        std::memcpy(target, static_cast<const uint8_t *>(data.Scan0) + static_cast<ptrdiff_t>(data.Stride) * y, row);
        // For 32bppRGB the fourth byte of each pixel is not alpha, so it is set to 255 to make
        // every pixel opaque.
        if (opaque)
            for (size_t x = 3; x < row; x += 4) target[x] = 255;
    }
    // Completes pending GDI work before the section is handed on.
    GdiFlush();
    // The caller now owns the handle.
    return dib.Release();
}

} // namespace

// ---- Construction ------------------------------------------------------------------------

TORBImage::TORBImage(TStream *stream) {
    // Rewinds first, so the whole stream is read whatever its position.
    stream->SetPosition(0);
    LoadFromStream(stream);
}

TORBImage::~TORBImage() {
    // The bitmap is disposed in the body, before the member FBits is freed: a bitmap built from
    // pixels points into FBits.
    if (FHandle) DllExports::GdipDisposeImage(FHandle);
}

TOwned<TORBImage> TORBImage::CreateFromBits(const TORBPixel32 *bits, int32_t width, int32_t height) {
    TOwned<TORBImage> image = New<TORBImage>();
    // The pixels are copied and taken as premultiplied.
    image->AssignBits(bits, width, height, afPremultiplied);
    return image;
}

// ---- Streams -----------------------------------------------------------------------------

void TORBImage::LoadFromStream(TStream *stream) {
    TORBImageFormatClass format = TORBImageFormatRepository::FindByStream(stream);
    // A stream no registered format recognises falls back to the BMP format class.
    if (!format) format = TORBImageFormatBMP::Class();
    format->Load(stream, this);
}

// Saves in the format the image was loaded or assigned with.
void TORBImage::SaveToStream(TStream *stream) const { SaveToStream(stream, FFormatClass); }

void TORBImage::SaveToStream(TStream *stream, TORBImageFormatClass formatClass) const {
    if (IsEmpty()) throw EInvalidOperation(kImageIsEmpty);
    (formatClass ? formatClass : TORBImageFormatBMP::Class())->Save(stream, this);
}

// ---- The handle --------------------------------------------------------------------------

// Every image but a PNG is turned into a premultiplied 32-bit bitmap once, so that drawing
// and pixel access need no further conversion; a PNG keeps the format GDI+ decoded it in. An
// image that GDI+ already holds in memory (made from pixels, a clone, a converted image)
// stays as it is.
void TORBImage::SetHandle(TGpImage *handle, TORBImageFormatClass formatClass) {
    // Only a new handle disposes the old image and then frees FBits, in that order, because the
    // old bitmap may point into FBits. Passing the current handle again keeps both and only
    // updates the format.
    if (handle != FHandle) {
        if (FHandle) DllExports::GdipDisposeImage(FHandle);
        FBits.clear();
        FBits.shrink_to_fit();
        FHandle = handle;
        Changed();
    }
    // Null means BMP; the raw format below may replace it.
    FFormatClass = formatClass ? formatClass : TORBImageFormatBMP::Class();
    if (!FHandle) return;

    GUID raw{};
    if (DllExports::GdipGetImageRawFormat(FHandle, &raw) == Ok) {
        // An image GDI+ holds in memory keeps its pixel format and the class it was given, so
        // bitmaps built by AssignBits are not converted.
        if (raw == ImageFormatMemoryBMP) return;
        if (raw == ImageFormatGIF)
            FFormatClass = TORBImageFormatGIF::Class();
        else if (raw == ImageFormatJPEG)
            FFormatClass = TORBImageFormatJPG::Class();
        else if (raw == ImageFormatPNG)
            FFormatClass = TORBImageFormatPNG::Class();
    }
    // Any raw format other than MemoryBMP and PNG, or one that cannot be read, leads to conversion
    // unless the class is PNG.
    if (FFormatClass != TORBImageFormatPNG::Class()) ConvertToPremultiplied();
}

void TORBImage::ConvertToPremultiplied() {
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    TImageOwner converted;
    GpBitmap *bitmap = nullptr;
    // A stride of 0 and a null scan0 let GDI+ allocate and own the new bitmap's pixels.
    if (DllExports::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &bitmap) != Ok ||
        !bitmap)
        throw Exception(kInternalError);
    converted.Image = bitmap;
    {
        // The inner scope deletes the graphics before the old image is disposed and before the new
        // bitmap becomes FHandle.
        TGraphicsOwner graphics;
        obGdipCheck(DllExports::GdipGetImageGraphicsContext(converted.Image, &graphics.Graphics));
        // Drawing at full size copies every pixel into the premultiplied bitmap. If a step throws,
        // TImageOwner disposes the new bitmap and FHandle stays as it was.
        obGdipCheck(DllExports::GdipDrawImageRectI(graphics.Graphics, FHandle, 0, 0, width, height));
    }
    DllExports::GdipDisposeImage(FHandle);
    FHandle = converted.Release();
    Changed();
}

int32_t TORBImage::GetWidth() const {
    UINT width = 0;
    // Gives 0 when there is no handle or the query fails.
    if (!FHandle || DllExports::GdipGetImageWidth(FHandle, &width) != Ok) return 0;
    return static_cast<int32_t>(width);
}

int32_t TORBImage::GetHeight() const {
    UINT height = 0;
    if (!FHandle || DllExports::GdipGetImageHeight(FHandle, &height) != Ok) return 0;
    return static_cast<int32_t>(height);
}

PixelFormat TORBImage::GetPixelFormat() const {
    PixelFormat format = 0;
    if (!FHandle || DllExports::GdipGetImagePixelFormat(FHandle, &format) != Ok) return 0;
    return format;
}

bool TORBImage::LockBits(BitmapData &data, PixelFormat pixelFormat, UINT mode) const {
    if (!FHandle) return false;
    // Zero asks for the image's own pixel format, so no conversion takes place.
    if (pixelFormat == 0) pixelFormat = GetPixelFormat();
    // Always locks the whole image.
    const GpRect rect(0, 0, GetWidth(), GetHeight());
    return DllExports::GdipBitmapLockBits(AsBitmap(FHandle), &rect, mode, pixelFormat, &data) == Ok;
}

void TORBImage::UnlockBits(BitmapData &data) const {
    if (FHandle) DllExports::GdipBitmapUnlockBits(AsBitmap(FHandle), &data);
}

// ---- Assignment --------------------------------------------------------------------------

void TORBImage::AssignBits(const TORBPixel32 *bits, int32_t width, int32_t height, TAlphaFormat alphaFormat) {
    // Null bits or a non-positive size clear the image instead.
    if (!bits || width <= 0 || height <= 0) return Clear();
    // Copies width * height pixels, so the caller's buffer is not referenced afterwards; 4 x 3
    // copies 12 pixels.
    TORBPixel32DynArray copy(bits, bits + static_cast<size_t>(width) * height);
    // afIgnored forces alpha to 255, so the pixels draw opaque.
    if (alphaFormat == afIgnored)
        for (TORBPixel32 &pixel : copy) pixel.A = 255;
    // afPremultiplied maps to PARGB; every other alpha format maps to straight ARGB.
    const PixelFormat format = alphaFormat == afPremultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    GpBitmap *bitmap = CreateBitmapOver(copy.data(), width, height, format);
    // SetHandle frees the old FBits, so the new copy can only be stored after it returns.
    SetHandle(bitmap, nullptr);
    FBits = std::move(copy); // the vector's memory moves with it: the bitmap still points into it
}

void TORBImage::Assign(const TPersistent *source) {
    if (!source) return Clear();
    // A TPicture is unwrapped to its graphic and assigned again. A TBitmap is tested before the
    // general TGraphic path.
    if (auto *image = dynamic_cast<const TORBImage *>(source)) return AssignImage(*image);
    if (auto *picture = dynamic_cast<const TPicture *>(source)) return Assign(picture->Graphic());
    if (auto *bitmap = dynamic_cast<const TBitmap *>(source)) return AssignPlatformBitmap(*bitmap);
    if (auto *graphic = dynamic_cast<const TGraphic *>(source)) {
        // Any other graphic is rendered into a TORBDib, and its colours are taken as
        // premultiplied; an empty result clears the image.
        TOwned<TORBDib> dib = New<TORBDib>();
        dib->AssignGraphic(const_cast<TGraphic *>(graphic));
        if (dib->IsEmpty()) return Clear();
        return AssignBits(dib->Colors(), dib->Width(), dib->Height(), afPremultiplied);
    }
    // Anything else goes to the base class.
    TPersistent::Assign(source);
}

// A 32-bit bitmap's pixels are taken as premultiplied; any other bitmap goes through GDI+,
// an indexed one with its palette.
void TORBImage::AssignPlatformBitmap(const TBitmap &bitmap) {
    if (bitmap.Empty()) return Clear();
    auto &source = const_cast<TBitmap &>(bitmap); // reading scan lines flushes pending GDI drawing
    if (bitmap.PixelFormat() == pf32bit) {
        const int32_t width = bitmap.Width();
        const int32_t height = bitmap.Height();
        TORBPixel32DynArray pixels(static_cast<size_t>(width) * height);
        // Rows are copied one at a time into a packed buffer with a stride of width * 4, because
        // the bitmap's scan lines need not be adjacent in memory.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * width], source.ScanLine(y), static_cast<size_t>(width) * 4);
        return AssignBits(pixels.data(), width, height, afPremultiplied);
    }
    // An indexed bitmap's colours are its palette's.
    const TGdiObject<HPALETTE> palette = bitmap.CreatePalette();
    GpBitmap *converted = nullptr;
    obGdipCheck(DllExports::GdipCreateBitmapFromHBITMAP(bitmap.Handle(), palette.Get(), &converted));
    // The class is null, so the image saves as BMP unless SetHandle finds another raw format.
    SetHandle(converted, nullptr);
}

// The copy gets its own pixels: an image made from pixels is rebuilt over a copy of its
// buffer, so that it never points into the source's memory; any other image is cloned.
void TORBImage::AssignImage(const TORBImage &source) {
    // Assigning an image to itself would otherwise free the pixels that are being copied.
    if (&source == this) return;
    // The drawing modes are taken even from an empty source, because they are copied before the
    // empty check.
    FCompositingMode = source.FCompositingMode;
    FPixelOffsetMode = source.FPixelOffsetMode;
    FInterpolationMode = source.FInterpolationMode;
    if (source.IsEmpty()) return Clear();
    if (!source.FBits.empty()) {
        // The pixels are copied before the bitmap is built over them, so this image never depends
        // on the source's buffer.
        TORBPixel32DynArray copy = source.FBits;
        GpBitmap *bitmap =
            CreateBitmapOver(copy.data(), source.GetWidth(), source.GetHeight(), source.GetPixelFormat());
        SetHandle(bitmap, source.FFormatClass);
        FBits = std::move(copy);
        return;
    }
    GpImage *clone = nullptr;
    // Any other image is cloned by GDI+, and the clone becomes this image's own handle.
    obGdipCheck(DllExports::GdipCloneImage(source.FHandle, &clone));
    SetHandle(clone, source.FFormatClass);
}

void TORBImage::AssignTo(TPersistent *dest) const {
    auto *picture = dynamic_cast<TPicture *>(dest);
    if (!picture) return TPersistent::AssignTo(dest);
    // An empty image leaves the picture with no graphic.
    if (IsEmpty()) return picture->SetGraphic(nullptr);
    TMemoryStream stream;
    // The data passes through a memory stream in this image's own format, which the picture then
    // loads.
    SaveToStream(&stream);
    stream.SetPosition(0);
    picture->LoadFromStream(&stream);
}

// ---- Comparison --------------------------------------------------------------------------

bool TORBImage::Equals(const TObject *other) const {
    if (other == this) return true;
    const auto *image = dynamic_cast<const TORBImage *>(other);
    // Something that is not a TORBImage, or an image of a different size, is unequal without any
    // locking.
    if (!image || image->GetWidth() != GetWidth() || image->GetHeight() != GetHeight()) return false;
    BitmapData mine{};
    // Each side is locked in its own pixel format. A failed lock counts as unequal, and mine is
    // unlocked when theirs fails.
    if (!LockBits(mine)) return false;
    BitmapData theirs{};
    if (!image->LockBits(theirs)) {
        UnlockBits(mine);
        return false;
    }
    bool equal = mine.Width == theirs.Width && mine.Height == theirs.Height && mine.Stride == theirs.Stride;
    // Stride * Height bytes are compared, padding included, and only for a positive stride. Equal
    // widths, heights and strides are required first.
    if (equal && mine.Stride > 0)
        equal = std::memcmp(mine.Scan0, theirs.Scan0, static_cast<size_t>(mine.Stride) * mine.Height) == 0;
    image->UnlockBits(theirs);
    UnlockBits(mine);
    return equal;
}

// ---- Drawing -----------------------------------------------------------------------------

namespace {
// The graphics' compositing, pixel-offset and interpolation modes, put back at scope end.
class TGraphicsModes {
public:
    // Reads the three modes here, and the destructor sets them back, so the graphics ends in the
    // state it had.
    explicit TGraphicsModes(GpGraphics *graphics) : FGraphics(graphics) {
        DllExports::GdipGetCompositingMode(graphics, &FCompositing);
        DllExports::GdipGetPixelOffsetMode(graphics, &FPixelOffset);
        DllExports::GdipGetInterpolationMode(graphics, &FInterpolation);
    }
    ~TGraphicsModes() {
        DllExports::GdipSetCompositingMode(FGraphics, FCompositing);
        DllExports::GdipSetPixelOffsetMode(FGraphics, FPixelOffset);
        DllExports::GdipSetInterpolationMode(FGraphics, FInterpolation);
    }
    TGraphicsModes(const TGraphicsModes &) = delete;
    TGraphicsModes &operator=(const TGraphicsModes &) = delete;

private:
    GpGraphics *FGraphics;
    Gdiplus::CompositingMode FCompositing = CompositingModeSourceOver;
    Gdiplus::PixelOffsetMode FPixelOffset = PixelOffsetModeDefault;
    Gdiplus::InterpolationMode FInterpolation = InterpolationModeDefault;
};
} // namespace

void TORBImage::Draw(TCanvas *canvas, const RECT &rect, uint8_t alpha, bool tile) const {
    if (IsEmpty()) return;
    TGraphicsOwner graphics;
    obGdipCheck(DllExports::GdipCreateFromHDC(canvas->Handle(), &graphics.Graphics));
    REAL width = 0;
    REAL height = 0;
    DllExports::GdipGetImageDimension(FHandle, &width, &height);
    // The source rectangle is the whole image, its dimensions truncated to whole pixels.
    const RECT source{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // With all three modes at zero, the graphics is used untouched.
    if (FCompositingMode == 0 && FPixelOffsetMode == 0 && FInterpolationMode == 0)
        return obGdipDrawImage(graphics.Graphics, FHandle, rect, alpha, tile, source);

    // keep is declared after graphics, so it restores the modes before the graphics is deleted.
    TGraphicsModes keep(graphics.Graphics);
    // The compositing mode is always set on this path, even when it is 0.
    DllExports::GdipSetCompositingMode(graphics.Graphics, static_cast<Gdiplus::CompositingMode>(FCompositingMode));
    // Pixel offset 1 means Half; any other non-zero value means None.
    if (FPixelOffsetMode != 0)
        DllExports::GdipSetPixelOffsetMode(graphics.Graphics,
                                           FPixelOffsetMode == 1 ? PixelOffsetModeHalf : PixelOffsetModeNone);
    if (FInterpolationMode != 0)
        DllExports::GdipSetInterpolationMode(graphics.Graphics,
                                             static_cast<Gdiplus::InterpolationMode>(FInterpolationMode));
    obGdipDrawImage(graphics.Graphics, FHandle, rect, alpha, tile, source);
}

TOwned<TORBBitmap> TORBImage::ToBitmap(TAlphaFormat alphaFormat) const {
    TOwned<TORBBitmap> bitmap = New<TORBBitmap>();
    // The bitmap is 32-bit even when the image is empty, in which case it is returned without a
    // handle.
    bitmap->SetPixelFormat(pf32bit);
    if (IsEmpty()) return bitmap;
    BitmapData data{};
    // Locks in the image's own format; only the three 32-bit formats are copied directly.
    if (LockBits(data)) {
        const PixelFormat format = data.PixelFormat;
        if (format == PixelFormat32bppRGB || format == PixelFormat32bppPARGB || format == PixelFormat32bppARGB) {
            // The finally releases the lock whether or not the DIB is created.
            const HBITMAP dib =
                obWithFinally([&] { return CreateDibFromLockedBits(data, format == PixelFormat32bppRGB); },
                              [&] { UnlockBits(data); });
            // 32bppRGB pixels were made opaque and are marked afIgnored. For PARGB or ARGB, the
            // alpha is first declared as it came from GDI+, then the handle is set, and then
            // alphaFormat is applied.
            if (format == PixelFormat32bppRGB) {
                bitmap->SetAlphaFormat(afIgnored);
                bitmap->SetHandle(dib);
            } else {
                bitmap->SetAlphaFormat(format == PixelFormat32bppPARGB ? afPremultiplied : afIgnored);
                bitmap->SetHandle(dib);
                bitmap->SetAlphaFormat(alphaFormat);
            }
            return bitmap;
        }
        // Any other pixel format is unlocked, and GDI+ converts it to an HBITMAP with a background
        // colour of 0.
        UnlockBits(data);
    }
    HBITMAP converted = nullptr;
    obGdipCheck(DllExports::GdipCreateHBITMAPFromBitmap(AsBitmap(FHandle), &converted, 0));
    bitmap->SetHandle(converted);
    return bitmap;
}
