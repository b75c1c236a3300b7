// Bitmap.h — graphics that can be drawn on a canvas and kept in streams: the abstract
// TGraphic and the bitmap TBitmap, which always holds a DIB section (so its pixels are
// reachable through ScanLine) and reads and writes the BMP file format.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStream;

// A picture of some kind. Draw is what a canvas calls to paint it into a rectangle.
class TGraphic : public TPersistent {
public:
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void SetWidth(int32_t value) = 0;
    virtual void SetHeight(int32_t value) = 0;
    virtual bool Empty() const = 0;
    // Drawn with one colour left out (which colour is up to the graphic).
    bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool value);
    // Has per-pixel alpha that Draw honours.
    virtual bool SupportsPartialTransparency() const { return false; }

    virtual void Draw(TCanvas *canvas, const RECT &r) = 0;
    virtual void LoadFromStream(TStream *stream) = 0;
    virtual void SaveToStream(TStream *stream) = 0;
    // Through a TFileStream (raising its open and create errors).
    void LoadFromFile(const std::wstring &fileName);
    void SaveToFile(const std::wstring &fileName);

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    // Signals a change (for code that changed the pixels directly).
    virtual void Changed();

protected:
    bool FTransparent = false;

private:
    TNotifyEvent FOnChange;
};

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
// How the alpha bytes of a 32-bit bitmap are read: not at all, straight, or premultiplied.
enum TAlphaFormat : uint8_t { afIgnored, afDefined, afPremultiplied };
// tmAuto takes the transparent colour from the bottom-left pixel; tmFixed uses TransparentColor.
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

class TBitmapCanvas;

// A bitmap held as a bottom-up DIB section. pfDevice is held as 32 bits per pixel, like the
// screen here. Indexed formats carry a colour table (black and white, the 16 VGA colours, or
// the halftone palette when made new; the file's own when loaded).
class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int32_t width, int32_t height);
    ~TBitmap() override;

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    void SetWidth(int32_t value) override { SetSize(value, FHeight); }
    void SetHeight(int32_t value) override { SetSize(FWidth, value); }
    // Makes a new DIB of the size, keeping the part of the picture that still fits.
    void SetSize(int32_t width, int32_t height);
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels into the new format.
    void SetPixelFormat(TPixelFormat value);
    TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
    // On a 32-bit bitmap, premultiplies the pixels when changing to afPremultiplied and
    // unpremultiplies them when changing away from it.
    void SetAlphaFormat(TAlphaFormat value);
    bool SupportsPartialTransparency() const override { return FPixelFormat == pf32bit && FAlphaFormat != afIgnored; }

    TColor TransparentColor();
    void SetTransparentColor(TColor value); // switches to tmFixed
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode value);

    TCanvas *Canvas();
    // The DIB section (null while empty).
    HBITMAP Handle() const { return FHandle.Get(); }
    bool HandleAllocated() const { return bool(FHandle); }
    // Takes ownership of a bitmap; a DIB section is kept as it is, any other bitmap is copied
    // into a new DIB of its colour depth.
    void SetHandle(HBITMAP bitmap);
    // Hands the DIB to the caller, leaving the bitmap empty.
    [[nodiscard]] HBITMAP ReleaseHandle();
    // Row y's pixels (row 0 at the top). Pending GDI drawing is flushed first.
    void *ScanLine(int32_t row);
    // The DIB's header (sizes, depth, colour-used count), as written to a file.
    const BITMAPINFOHEADER &InfoHeader() const { return FInfo; }
    // A new palette of the colour table of an indexed bitmap; no palette for other formats.
    [[nodiscard]] TGdiObject<HPALETTE> CreatePalette() const;

    void Assign(const TPersistent *source) override;
    void Draw(TCanvas *canvas, const RECT &r) override;
    // A BMP file: BITMAPINFOHEADER or a later header, uncompressed, bit fields or RLE.
    // Raises EInvalidGraphic "Bitmap image is not valid" for anything else.
    void LoadFromStream(TStream *stream) override;
    void SaveToStream(TStream *stream) override;

protected:
    BITMAPINFOHEADER &MutableInfoHeader() { return FInfo; }
    // Drops the colour table kept for saving a true-colour picture.
    void DropColorTable();

private:
    friend class TBitmapCanvas;
    // A new, zeroed DIB replaces the old one (which the caller may still hold in `previous`).
    void Rebuild(int32_t width, int32_t height, TPixelFormat format, const std::vector<RGBQUAD> &colors,
                 TBitmapHandle *previous = nullptr);
    void FreeCanvasDC();
    int32_t Stride() const;
    TBitmapHandle FHandle;
    uint8_t *FBits = nullptr; // bottom-up rows
    BITMAPINFOHEADER FInfo{};
    std::vector<RGBQUAD> FColorTable; // written to files; the DIB's own for indexed formats
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pfDevice;
    TAlphaFormat FAlphaFormat = afIgnored;
    TColor FTransparentColor = clDefault;
    TTransparentMode FTransparentMode = tmAuto;
    TOwned<TBitmapCanvas> FCanvas;
};

// The canvas of a bitmap: a memory DC with the bitmap selected, made on first use.
class TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap *bitmap) : FBitmap(bitmap) {}
    ~TBitmapCanvas() override;

protected:
    void CreateHandle() override;

private:
    friend class TBitmap;
    void FreeDC();
    TBitmap *FBitmap;
    TMemoryDC FDC;
    HGDIOBJ FOldBitmap = nullptr;
};
