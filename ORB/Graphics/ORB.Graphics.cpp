/*
 * Implements the 32-bit DIB layer, the library bitmap, the shared measuring canvas and the helpers
 * that read and write bitmap pixels. TORBDib makes a top-down DIB section and its memory DC in
 * CreateHandles. Every size change goes through Resize, which frees and then recreates the
 * handles. Every direct pixel edit goes through ChangePixels, which flushes GDI before touching
 * memory. The measuring canvas is a lock-guarded singleton made on first use; obGetBitmapBits and
 * obSetBitmapBits use its DC for GetDIBits and SetDIBits, and obFinalizeGraphics releases it.
 */
#include "ORB.Graphics.h"

#include "Format.h"
#include "Lock.h"
#include "ORB.Graphics.Draw.h"

#include <cstring>

namespace {
const wchar_t kCannotCreateLayer[] = L"Unable to create bitmap layer (%dx%d)";

// Guards only the check-and-create and the release of gMeasureCanvas; callers then use the canvas
// after the lock is gone.
TLock gMeasureLock;
TOwned<TORBMeasureCanvas> gMeasureCanvas;
} // namespace

// ---- TORBDibCanvas -------------------------------------------------------------------

void TORBDibCanvas::CreateHandle() { SetHandle(FDib->DC()); }

// ---- TORBDib -------------------------------------------------------------------------

TORBDib::TORBDib(int32_t width, int32_t height) { CreateHandles(width, height); }

// For example, left 100 and right 300 give a width of 200; an inverted rect gives a negative size,
// which CreateHandles turns into an empty DIB.
TORBDib::TORBDib(const RECT &r) : TORBDib(r.right - r.left, r.bottom - r.top) {}

TORBDib::TORBDib(SIZE size) : TORBDib(size.cx, size.cy) {}

TORBDib::~TORBDib() {
    // Handles go first so that FreeHandles can detach the still-living canvas from the DC before
    // the DC is deleted.
    FreeHandles();
    FCanvas.reset();
}

void TORBDib::CreateHandles(int32_t width, int32_t height) {
    // A zero or negative size is not an error: the DIB stays empty, with all fields zero.
    if (width < 1 || height < 1) return;
    BITMAPINFO info{};
    obInitBitmapInfoHeader(info.bmiHeader, width, height);
    void *bits = nullptr;
    FHandle.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // The DC is only made once the section exists; the check below catches a failure of either
    // one, or missing bits.
    if (FHandle) FDC.Reset(CreateCompatibleDC(nullptr));
    if (!FHandle || !FDC || !bits) {
        // Clears any half-made handles, so the object is left empty rather than partly built when
        // the exception leaves.
        FreeHandles();
        throw EInvalidGraphicOperation(Format(kCannotCreateLayer, width, height));
    }
    // Remembers the DC's original bitmap, so that FreeHandles can select it back before the DC is
    // deleted.
    FOldBitmap = SelectObject(FDC.Get(), FHandle.Get());
    FColors = static_cast<TORBPixel32 *>(bits);
    FWidth = width;
    FHeight = height;
    // For example, 200 x 50 gives 10000 pixels; IsEmpty and every pixel loop use this count.
    FColorCount = width * height;
}

void TORBDib::FreeHandles() {
    // The canvas object survives, but without a handle; GetCanvas reattaches it once a DC exists
    // again.
    if (FCanvas) FCanvas->SetHandle(nullptr);
    if (FDC && FOldBitmap) SelectObject(FDC.Get(), FOldBitmap);
    FOldBitmap = nullptr;
    FDC.Reset();
    FHandle.Reset();
    FColors = nullptr;
    FWidth = FHeight = FColorCount = 0;
}

TORBDibCanvas *TORBDib::GetCanvas() {
    if (!FCanvas) FCanvas = New<TORBDibCanvas>(this);
    if (!FCanvas->HandleAllocated() && FDC) FCanvas->SetHandle(FDC.Get());
    return FCanvas.get();
}

void TORBDib::Resize(int32_t width, int32_t height) {
    // Only an equal size keeps the current handles and pixels; any other size builds a new
    // section.
    if (width == FWidth && height == FHeight) return;
    FreeHandles();
    CreateHandles(width, height);
}

void TORBDib::Assign(const TORBDib *source) {
    if (source == this) return;
    // A null source or an empty source both end as a 0 x 0 DIB, which frees the handles.
    if (!source || source->IsEmpty()) {
        Resize(0, 0);
        return;
    }
    AssignBits(source->FColors, source->FWidth, source->FHeight);
}

void TORBDib::AssignBits(const TORBPixel32 *bits, int32_t width, int32_t height) {
    Resize(width, height);
    if (FColors && bits) {
        // Finishes GDI drawing still pending into this DIB, so that it cannot land after the copy.
        GdiFlush();
        // Copies width x height top-down pixels; bits must hold at least that many.
        std::memcpy(FColors, bits, size_t(FColorCount) * sizeof(TORBPixel32));
    }
}

void TORBDib::AssignGraphic(TGraphic *graphic) {
    if (!graphic || graphic->Empty()) {
        Resize(0, 0);
        return;
    }
    Resize(graphic->Width(), graphic->Height());
    TCanvas *canvas = GetCanvas();
    if (graphic->SupportsPartialTransparency()) {
        // Cleared to all zero first, so the areas the graphic leaves uncovered stay fully
        // transparent.
        Reset();
        canvas->Draw(0, 0, graphic);
    } else if (!graphic->Transparent()) {
        canvas->Draw(0, 0, graphic);
        // MakeOpaque then sets every alpha byte to 255 after the drawing.
        MakeOpaque();
    } else {
        // Fuchsia background: pixels still fuchsia after drawing become 0, and all other pixels
        // become opaque.
        canvas->Brush()->SetColor(clFuchsia);
        canvas->Brush()->SetStyle(bsSolid);
        canvas->FillRect(ClientRect());
        canvas->Draw(0, 0, graphic);
        MakeTransparent(clFuchsia);
    }
}

bool TORBDib::Equals(const TObject *other) const {
    if (other == this) return true;
    const auto *dib = dynamic_cast<const TORBDib *>(other);
    if (!dib || dib->FWidth != FWidth || dib->FHeight != FHeight) return false;
    // Two empty DIBs of equal size are equal without any memory being compared.
    if (IsEmpty()) return true;
    GdiFlush();
    return std::memcmp(FColors, dib->FColors, size_t(FColorCount) * sizeof(TORBPixel32)) == 0;
}

void TORBDib::DrawBlend(TCanvas *canvas, const RECT &destRect, uint8_t alpha) {
    DrawBlendPart(canvas, destRect, ClientRect(), alpha);
}

void TORBDib::DrawBlendAt(TCanvas *canvas, POINT point, uint8_t alpha) {
    DrawBlend(canvas, RECT{point.x, point.y, point.x + FWidth, point.y + FHeight}, alpha);
}

void TORBDib::DrawBlendPart(TCanvas *canvas, const RECT &destRect, const RECT &sourceRect, uint8_t alpha) {
    if (IsEmpty()) return;
    // AC_SRC_ALPHA makes AlphaBlend use each pixel's premultiplied alpha; the constant alpha
    // scales the whole image, and 255 leaves it unchanged.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    ::AlphaBlend(canvas->Handle(), destRect.left, destRect.top, destRect.right - destRect.left,
                 destRect.bottom - destRect.top, FDC.Get(), sourceRect.left, sourceRect.top,
                 sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top, blend);
}

template <typename TChange> void TORBDib::ChangePixels(TChange change) {
    if (IsEmpty()) return;
    GdiFlush(); // GDI's pending drawing lands first
    change(FColors, size_t(FColorCount));
}

void TORBDib::MakeDisabled(bool ignoreMask) {
    ChangePixels([&](TORBPixel32 *p, size_t n) { TORBColors::MakeDisabled(p, n, ignoreMask); });
}

void TORBDib::MakeOpaque() {
    ChangePixels([](TORBPixel32 *p, size_t n) { TORBColors::MakeOpaque(p, n); });
}

void TORBDib::MakeTransparent(TColor color) {
    ChangePixels([&](TORBPixel32 *p, size_t n) { TORBColors::MakeTransparent(p, n, color); });
}

void TORBDib::Reset() {
    // All-zero bytes are transparent black in premultiplied form.
    ChangePixels([](TORBPixel32 *p, size_t n) { std::memset(p, 0, n * sizeof(TORBPixel32)); });
}

// ---- TORBBitmap ----------------------------------------------------------------------

TORBBitmap::TORBBitmap(int32_t width, int32_t height, TPixelFormat pixelFormat, bool resetContent) {
    SetPixelFormat(pixelFormat);
    SetSize(width, height);
    // resetContent fills the new bitmap black through Reset.
    if (resetContent) Reset();
}

TOwned<TORBBitmap> TORBBitmap::CreateEx(int32_t width, int32_t height, TPixelFormat pixelFormat, bool resetContent) {
    return New<TORBBitmap>(width, height, pixelFormat, resetContent);
}

TOwned<TORBBitmap> TORBBitmap::CreateExFromSize(SIZE size, TPixelFormat pixelFormat, bool resetContent) {
    return New<TORBBitmap>(size.cx, size.cy, pixelFormat, resetContent);
}

TOwned<TORBBitmap> TORBBitmap::CreateExFromRect(const RECT &r, TPixelFormat pixelFormat, bool resetContent) {
    return New<TORBBitmap>(r.right - r.left, r.bottom - r.top, pixelFormat, resetContent);
}

void TORBBitmap::Reset() {
    if (Empty()) return;
    const RECT r = GetClientRect();
    ::FillRect(Canvas()->Handle(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The fill must complete before any later direct access to the bitmap's memory.
    GdiFlush();
}

void TORBBitmap::MakeOpaque() {
    // Only the 32-bit format has an alpha byte to set.
    if (Empty() || PixelFormat() != pf32bit) return;
    for (int32_t y = 0; y < Height(); ++y)
        TORBColors::MakeOpaque(static_cast<TORBPixel32 *>(ScanLine(y)), size_t(Width()));
    // Tells listeners about the change, since scan-line writes bypass the canvas.
    Changed();
}

void TORBBitmap::LoadFromStream(TStream *stream) {
    TBitmap::LoadFromStream(stream);
    if (!Empty() && InfoHeader().biBitCount > 16) DropColorTable();
}

void TORBBitmap::ApplyColorSchema(const TORBColorSchema &schema) {
    if (Empty() || !schema.IsAssigned()) return;
    TORBPixel32DynArray pixels;
    // Round-trips the pixels as a top-down 32-bit array through the measuring canvas's DC.
    obGetBitmapBits(this, pixels);
    TORBColors::ApplyColorSchema(pixels.data(), pixels.size(), schema);
    obSetBitmapBits(this, pixels);
}

// ---- TORBMeasureCanvas ---------------------------------------------------------------

TORBMeasureCanvas::TORBMeasureCanvas() : FBitmap(TORBBitmap::CreateEx(1, 1, pf32bit, false)) {}

TORBMeasureCanvas::~TORBMeasureCanvas() {
    // Detaches first, so that the borrowed handle is no longer this canvas's when the bitmap
    // canvas is unlocked.
    SetHandle(nullptr);
    if (FLocked) FBitmap->Canvas()->Unlock();
}

void TORBMeasureCanvas::CreateHandle() {
    TCanvas *canvas = FBitmap->Canvas();
    // The bitmap's canvas is locked once, the first time a handle is needed, and stays locked
    // until destruction, however often the handle is recreated.
    if (!FLocked) {
        canvas->Lock();
        FLocked = true;
    }
    SetHandle(canvas->Handle());
}

TORBMeasureCanvas *obMeasureCanvas() {
    auto locked = gMeasureLock.Lock();
    if (!gMeasureCanvas) gMeasureCanvas = New<TORBMeasureCanvas>();
    return gMeasureCanvas.get();
}

// ---- Bitmap pixels -------------------------------------------------------------------

void obInitBitmapInfoHeader(BITMAPINFOHEADER &header, int32_t width, int32_t height) {
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 comes first in memory.
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    // Four bytes per pixel: for example, 10 x 3 gives 120.
    header.biSizeImage = DWORD(width) * 4 * DWORD(height);
}

void obGetBitmapBits(TBitmap *bitmap, TORBPixel32DynArray &pixels) {
    const int32_t width = bitmap->Width(), height = bitmap->Height();
    // Sized for the whole bitmap and zero-filled; a 0-sized bitmap returns an empty array without
    // any GDI call.
    pixels.assign(size_t(width) * size_t(height), TORBPixel32{});
    if (pixels.empty()) return;
    BITMAPINFO info{};
    obInitBitmapInfoHeader(info.bmiHeader, width, height);
    GdiFlush();
    GetDIBits(obMeasureCanvas()->Handle(), bitmap->Handle(), 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
}

void obSetBitmapBits(TBitmap *bitmap, const TORBPixel32DynArray &pixels) {
    const int32_t width = bitmap->Width(), height = bitmap->Height();
    // Writes nothing for an empty bitmap or for an array shorter than width x height.
    if (width == 0 || height == 0 || pixels.size() < size_t(width) * size_t(height)) return;
    BITMAPINFO info{};
    obInitBitmapInfoHeader(info.bmiHeader, width, height);
    GdiFlush();
    SetDIBits(obMeasureCanvas()->Handle(), bitmap->Handle(), 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
    bitmap->Changed();
}

// ---- Unit start-up -------------------------------------------------------------------

void obInitializeGraphics() {}

void obFinalizeGraphics() {
    {
        // The lock is scoped so that it is released before the region manager is cleared.
        auto locked = gMeasureLock.Lock();
        gMeasureCanvas.reset();
    }
    TORBRegionManager::Clear();
}
