// ORB.Graphics.h — the pixel and GDI foundation of the library: the 32-bit premultiplied DIB
// (TORBDib) that skinned controls paint through, its canvas, the library's bitmap
// (TORBBitmap), the shared off-screen measuring canvas, and bitmap pixel access. The colour
// arithmetic is in ORB.Graphics.Colors.h; the GDI drawing helpers in ORB.Graphics.Draw.h.
#pragma once

#include "Bitmap.h"
#include "Graphics.h"
#include "ORB.Graphics.Colors.h"

#include <cstdint>

class TORBDib;

// The canvas of a TORBDib: its handle is the DIB's DC.
class TORBDibCanvas : public TCanvas {
public:
    explicit TORBDibCanvas(TORBDib *dib) : FDib(dib) {}
    TORBDib *Dib() const { return FDib; }

protected:
    void CreateHandle() override;

private:
    TORBDib *FDib;
};

// A 32-bit top-down DIB section of premultiplied pixels with its own memory DC. The handles
// exist only while the size is at least 1 x 1; resizing recreates them and loses the pixels.
class TORBDib : public TObject {
public:
    TORBDib() = default; // empty
    TORBDib(int32_t width, int32_t height);
    explicit TORBDib(const RECT &r);
    explicit TORBDib(SIZE size);
    ~TORBDib() override;

    HBITMAP Handle() const { return FHandle.Get(); }
    // The memory DC with the bitmap selected (null while empty).
    HDC DC() const { return FDC.Get(); }
    TORBPixel32 *Colors() const { return FColors; }
    int32_t ColorCount() const { return FColorCount; }
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    bool IsEmpty() const { return FColorCount == 0; }
    RECT ClientRect() const { return RECT{0, 0, FWidth, FHeight}; }
    // The canvas, made on first use; its handle re-attached when it has none.
    TORBDibCanvas *GetCanvas();
    TORBDibCanvas *Canvas() { return GetCanvas(); }

    // A different size recreates the handles (the pixels are lost); the same size keeps them.
    void Resize(int32_t width, int32_t height);
    void ResizeFromRect(const RECT &r) { Resize(r.right - r.left, r.bottom - r.top); }
    // The source's size and pixels; a null or empty source empties this DIB.
    void Assign(const TORBDib *source);
    void AssignBits(const TORBPixel32 *bits, int32_t width, int32_t height);
    // The graphic drawn at (0, 0): as it is when it has partial transparency; made opaque when
    // it is not transparent; over clFuchsia, which is then made transparent, when it is.
    void AssignGraphic(TGraphic *graphic);
    // Same width, height and pixel bytes (true for the same object, false for other classes).
    bool Equals(const TObject *other) const override;

    // AlphaBlend of the premultiplied pixels (SourceRect, by default the whole DIB, stretched
    // to DestRect) with the constant alpha.
    void DrawBlend(TCanvas *canvas, const RECT &destRect, uint8_t alpha = 255);
    void DrawBlendAt(TCanvas *canvas, POINT point, uint8_t alpha = 255);
    void DrawBlendPart(TCanvas *canvas, const RECT &destRect, const RECT &sourceRect, uint8_t alpha = 255);

    void MakeDisabled(bool ignoreMask = false);
    void MakeOpaque();
    // Pixels whose RGB equals the colour become 0, all others opaque.
    void MakeTransparent(TColor color);
    // All pixels 0.
    void Reset();

protected:
    // Width or height below 1 creates nothing. Raises EInvalidGraphicOperation
    // "Unable to create bitmap layer (%dx%d)" when the DIB section cannot be made.
    virtual void CreateHandles(int32_t width, int32_t height);
    virtual void FreeHandles();

private:
    template <typename TChange> void ChangePixels(TChange change);
    TBitmapHandle FHandle;
    TOwned<TORBDibCanvas> FCanvas;
    int32_t FColorCount = 0;
    TORBPixel32 *FColors = nullptr;
    TMemoryDC FDC;
    HGDIOBJ FOldBitmap = nullptr;
    int32_t FHeight = 0;
    int32_t FWidth = 0;
};

// The platform bitmap with the library's additions: sized construction, pixel resets, and
// colour schemas.
class TORBBitmap : public TBitmap, public IORBColorSchema {
public:
    TORBBitmap() = default;
    TORBBitmap(int32_t width, int32_t height, TPixelFormat pixelFormat = pf32bit, bool resetContent = true);
    static TOwned<TORBBitmap> CreateEx(int32_t width, int32_t height, TPixelFormat pixelFormat = pf32bit,
                                       bool resetContent = true);
    static TOwned<TORBBitmap> CreateExFromSize(SIZE size, TPixelFormat pixelFormat = pf32bit, bool resetContent = true);
    static TOwned<TORBBitmap> CreateExFromRect(const RECT &r, TPixelFormat pixelFormat = pf32bit,
                                               bool resetContent = true);

    RECT GetClientRect() const { return RECT{0, 0, Width(), Height()}; }
    // The whole bitmap filled with the stock black brush.
    void Reset();
    // Every pixel's alpha 255.
    void MakeOpaque();
    // After the platform's load, a picture of more than 16 bits per pixel drops the file's
    // colour-used count (and its optional colour table).
    void LoadFromStream(TStream *stream) override;
    // Reads the pixels, changes their hue and writes them back.
    void ApplyColorSchema(const TORBColorSchema &schema) override;
};

// A canvas for measuring text where there is no window: its handle is the DC of a private
// 1 x 1 32-bit bitmap, whose canvas stays locked while this canvas holds it.
class TORBMeasureCanvas : public TCanvas {
public:
    TORBMeasureCanvas();
    ~TORBMeasureCanvas() override;

protected:
    void CreateHandle() override;

private:
    TOwned<TORBBitmap> FBitmap;
    bool FLocked = false;
};

// The shared measuring canvas, made on first use and freed by obFinalizeGraphics.
TORBMeasureCanvas *obMeasureCanvas();

// A 40-byte top-down 32-bit BI_RGB header of the size.
void obInitBitmapInfoHeader(BITMAPINFOHEADER &header, int32_t width, int32_t height);
// The bitmap's pixels as top-down 32-bit pixels, through GetDIBits on the measuring canvas.
void obGetBitmapBits(TBitmap *bitmap, TORBPixel32DynArray &pixels);
// Writes them back with SetDIBits and signals the bitmap's change.
void obSetBitmapBits(TBitmap *bitmap, const TORBPixel32DynArray &pixels);

// Unit start-up and shut-down (module order): the shared measuring canvas and region pool.
void obInitializeGraphics();
void obFinalizeGraphics();
