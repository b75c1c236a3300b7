/*
 * Implements the TGraphic change and file helpers, the bitmap canvas, and TBitmap, which keeps its
 * pixels in a bottom-up DIB section described by FInfo and FColorTable. Every change of size,
 * format or content goes through Rebuild. Rebuild frees the canvas DC, drops or hands back the old
 * DIB and makes a new zeroed one. Callers then copy or convert the old pixels in and call Changed
 * to fire OnChange. The canvas selects the DIB into a memory DC only on first use, so it must be
 * released before the DIB is replaced, handed out or read back.
 */
#include "Bitmap.h"

#include "Streams.h"

#include <algorithm>
#include <cstring>

namespace {
const wchar_t kInvalidBitmap[] = L"Bitmap image is not valid";
const wchar_t kCannotCreate[] = L"Out of system resources";

// The largest pixel area read from a file: far beyond any skin or picture, and small enough
// that stride * height never overflows 32 bits.
constexpr int64_t kMaxFilePixels = int64_t(1) << 26;

// A BITMAPINFO with room for a full colour table or the three bit-field masks.
struct TBitmapInfo {
    BITMAPINFOHEADER Header{};
    RGBQUAD Colors[256]{};
    // This cast relies on Header being the first member with Colors right after it, as bmiColors
    // follows the header in BITMAPINFO, so GDI can read past its one-entry array into all 256
    // slots.
    BITMAPINFO *Get() { return reinterpret_cast<BITMAPINFO *>(this); }
};

// The red, green and blue masks of 5-6-5 pixels, used both to recognise pf16bit and to describe it
// to GDI.
constexpr DWORD kMasks565[3] = {0xF800, 0x07E0, 0x001F};

// pfDevice, pf32bit and pfCustom all fall to the default of 32 bits; pf15bit and pf16bit share 16
// bits and differ only in compression.
WORD BitCount(TPixelFormat format) {
    switch (format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    default:
        return 32;
    }
}

// Bytes per row rounded up to whole DWORDs: width 10 at 24 bits gives (240 + 31) / 32 = 8 DWORDs,
// so 32 bytes.
int32_t RowBytes(int32_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Only indexed formats get a table; any other format returns an empty vector.
std::vector<RGBQUAD> DefaultColorTable(TPixelFormat format) {
    std::vector<RGBQUAD> colors;
    if (format == pf1bit) {
        colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    } else if (format == pf4bit || format == pf8bit) {
        // The 16 VGA colours for 4 bits, the halftone palette for 8.
        PALETTEENTRY entries[256]{};
        UINT count = 0;
        if (format == pf4bit) {
            const HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
            PALETTEENTRY all[20]{};
            GetPaletteEntries(stock, 0, 20, all);
            // The stock palette holds 20 colours; its first 8 and last 8 make the 16, skipping the
            // 4 in between.
            std::copy(all, all + 8, entries);
            std::copy(all + 12, all + 20, entries + 8);
            count = 16;
        } else {
            TWindowDC screen(nullptr);
            TGdiObject<HPALETTE> halftone(CreateHalftonePalette(screen.Get()));
            // count is whatever GetPaletteEntries returns, so a failed call leaves the table
            // empty.
            count = GetPaletteEntries(halftone.Get(), 0, 256, entries);
        }
        // Palette entries are red-first while RGBQUAD is blue-first, so the channels are swapped
        // here.
        for (UINT i = 0; i < count; ++i)
            colors.push_back(RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0});
    }
    return colors;
}

// Gives pfCustom for any layout this class does not hold as is. With 16 bits, BI_RGB is pf15bit
// and only the 5-6-5 masks make pf16bit; with 32 bits, BI_RGB or 8-bit masks in red, green, blue
// order make pf32bit. A null masks makes every BI_BITFIELDS header pfCustom.
TPixelFormat FormatOf(const BITMAPINFOHEADER &h, const DWORD *masks) {
    switch (h.biBitCount) {
    case 1:
        return pf1bit;
    case 4:
        return pf4bit;
    case 8:
        return pf8bit;
    case 16:
        if (h.biCompression == BI_RGB) return pf15bit;
        if (masks && std::equal(masks, masks + 3, kMasks565)) return pf16bit;
        return pfCustom;
    case 24:
        return pf24bit;
    case 32:
        if (h.biCompression == BI_RGB || (masks && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF))
            return pf32bit;
        return pfCustom;
    default:
        return pfCustom;
    }
}

// count is in pixels of 4 bytes, alpha at index 3: red 200 with alpha 128 becomes 200 * 128 / 255
// = 100.
void Premultiply(uint8_t *p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4)
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] * p[3] / 255);
}

// Alpha 0 and 255 are left alone, and each channel is capped at alpha so the result stays within
// 255: red 100 at alpha 128 becomes 100 * 255 / 128 = 199.
void Unpremultiply(uint8_t *p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4) {
        if (p[3] == 0 || p[3] == 255) continue;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(p[c], p[3]) * 255 / p[3]);
    }
}
} // namespace

// ---- TGraphic ------------------------------------------------------------------------

void TGraphic::SetTransparent(bool value) {
    // Setting the current value again fires no change event; the other setters below follow the
    // same rule.
    if (value == FTransparent) return;
    FTransparent = value;
    Changed();
}

void TGraphic::Changed() {
    // The handler receives the graphic itself; with no handler set, a change is silent.
    if (FOnChange) FOnChange(this);
}

void TGraphic::LoadFromFile(const std::wstring &fileName) {
    TOwned<TFileStream> stream = New<TFileStream>(fileName, uint16_t(fmOpenRead | fmShareDenyWrite));
    LoadFromStream(stream.get());
}

void TGraphic::SaveToFile(const std::wstring &fileName) {
    TOwned<TFileStream> stream = New<TFileStream>(fileName, fmCreate);
    SaveToStream(stream.get());
}

// ---- TBitmapCanvas -------------------------------------------------------------------

TBitmapCanvas::~TBitmapCanvas() { FreeDC(); }

// An empty bitmap has no DIB, so nothing is selected and FOldBitmap stays null. Otherwise the DC's
// original bitmap is kept so FreeDC can put it back.
void TBitmapCanvas::CreateHandle() {
    TMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) throw EInvalidGraphicOperation(kCannotCreate);
    FOldBitmap = FBitmap->FHandle ? SelectObject(dc.Get(), FBitmap->FHandle.Get()) : nullptr;
    FDC = std::move(dc);
    SetHandle(FDC.Get());
}

// Undoes CreateHandle in reverse: the canvas drops the handle, the original bitmap goes back so
// the DIB is no longer selected, then the DC is freed. The next canvas use selects whatever DIB is
// current then.
void TBitmapCanvas::FreeDC() {
    if (!FDC) return;
    SetHandle(nullptr);
    if (FOldBitmap) SelectObject(FDC.Get(), FOldBitmap);
    FDC.Reset();
    FOldBitmap = nullptr;
}

// ---- TBitmap -------------------------------------------------------------------------

TBitmap::TBitmap() = default;

// A new bitmap starts at pfDevice, so SetSize builds a 32-bit DIB.
TBitmap::TBitmap(int32_t width, int32_t height) { SetSize(width, height); }

// Resetting the canvas here frees its DC, and unselects the DIB, while FHandle still holds it.
TBitmap::~TBitmap() { FCanvas.reset(); }

// Follows FInfo, which Rebuild sets on every call, so it is 0 for an empty bitmap and always
// matches the current DIB.
int32_t TBitmap::Stride() const { return RowBytes(FWidth, FInfo.biBitCount); }

// True-colour bitmaps and empty tables give an empty wrapper. The colours go back from blue-first
// RGBQUAD to red-first entries.
TGdiObject<HPALETTE> TBitmap::CreatePalette() const {
    if (FInfo.biBitCount > 8 || FColorTable.empty()) return TGdiObject<HPALETTE>();
    // LOGPALETTE ends in a one-entry array that the entries run on from.
    std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + FColorTable.size() * sizeof(PALETTEENTRY));
    auto *palette = reinterpret_cast<LOGPALETTE *>(buffer.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = WORD(FColorTable.size());
    for (size_t i = 0; i < FColorTable.size(); ++i) {
        const RGBQUAD &c = FColorTable[i];
        palette->palPalEntry[i] = PALETTEENTRY{c.rgbRed, c.rgbGreen, c.rgbBlue, 0};
    }
    return TGdiObject<HPALETTE>(::CreatePalette(palette));
}

void TBitmap::FreeCanvasDC() {
    if (FCanvas) FCanvas->FreeDC();
}

// Negative sizes become 0. The header is filled on every call, so an empty bitmap still reports
// its format's depth. Indexed formats fall back to DefaultColorTable when given no colours and are
// cut to 2^bits entries: 300 colours at pf8bit keep 256.
void TBitmap::Rebuild(int32_t width, int32_t height, TPixelFormat format, const std::vector<RGBQUAD> &colors,
                      TBitmapHandle *previous) {
    FreeCanvasDC();
    // With previous, the old DIB survives for the caller to copy from; without it, the old DIB is
    // freed now.
    if (previous)
        *previous = std::move(FHandle);
    else
        FHandle.Reset();
    // FBits pointed into the old DIB, so it is cleared before anything can throw.
    FBits = nullptr;
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    FPixelFormat = format;
    TBitmapInfo info;
    info.Header.biSize = sizeof(BITMAPINFOHEADER);
    info.Header.biWidth = FWidth;
    info.Header.biHeight = FHeight;
    info.Header.biPlanes = 1;
    info.Header.biBitCount = BitCount(format);
    info.Header.biCompression = format == pf16bit ? BI_BITFIELDS : BI_RGB;
    // The masks take the first three slots where a colour table would go.
    if (format == pf16bit) std::memcpy(info.Colors, kMasks565, sizeof(kMasks565));
    FColorTable = colors;
    if (info.Header.biBitCount <= 8) {
        if (FColorTable.empty()) FColorTable = DefaultColorTable(format);
        FColorTable.resize(std::min<size_t>(FColorTable.size(), size_t(1) << info.Header.biBitCount));
        std::copy(FColorTable.begin(), FColorTable.end(), info.Colors);
    }
    // SaveToStream uses this count to decide how many colours to write.
    info.Header.biClrUsed = DWORD(FColorTable.size());
    // For example, 10 x 5 at 24 bits gives 32 * 5 = 160 bytes.
    info.Header.biSizeImage = DWORD(RowBytes(FWidth, info.Header.biBitCount)) * DWORD(FHeight);
    FInfo = info.Header;
    // A zero size keeps the header but makes no DIB, so FHandle and FBits stay null.
    if (FWidth == 0 || FHeight == 0) return;
    void *bits = nullptr;
    FHandle.Reset(CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0));
    // A failed CreateDIBSection leaves the bitmap empty before raising EInvalidGraphicOperation.
    if (!FHandle) {
        FWidth = FHeight = 0;
        throw EInvalidGraphicOperation(kCannotCreate);
    }
    FBits = static_cast<uint8_t *>(bits);
}

// The format and colour table carry over, and old keeps the previous DIB alive until the copy is
// done. Each row copies the smaller stride, so widening leaves the new right part zeroed and
// narrowing crops it: 10 to 20 pixels at 32 bits copies 40 bytes a row.
void TBitmap::SetSize(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    const TPixelFormat format = FPixelFormat;
    // Taken before Rebuild changes FWidth and FInfo.
    const int32_t oldWidth = FWidth, oldHeight = FHeight, oldStride = Stride();
    TBitmapHandle old;
    uint8_t *oldBits = FBits;
    Rebuild(width, height, format, FColorTable, &old);
    // Keep the top-left part that fits (rows are bottom-up, so count from the last row).
    const int32_t rows = std::min(oldHeight, FHeight);
    const int32_t bytes = std::min(oldStride, Stride());
    // old is null when the bitmap was empty, so there is nothing to copy.
    if (old && FBits && rows > 0 && oldWidth > 0)
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(FBits + size_t(FHeight - 1 - y) * Stride(), oldBits + size_t(oldHeight - 1 - y) * oldStride,
                        size_t(bytes));
    Changed();
}

// Passing {} replaces the colour table with the new format's default. An empty bitmap only changes
// its header. Otherwise GetDIBits reads the old DIB through the new header, so GDI maps the old
// pixels onto the new depth and table.
void TBitmap::SetPixelFormat(TPixelFormat value) {
    if (value == FPixelFormat) return;
    if (Empty()) {
        Rebuild(FWidth, FHeight, value, {});
        Changed();
        return;
    }
    TBitmapHandle old;
    Rebuild(FWidth, FHeight, value, {}, &old);
    // GetDIBits converts between any two depths (the source must not be selected anywhere).
    TBitmapInfo info;
    info.Header = FInfo;
    if (FInfo.biCompression == BI_BITFIELDS) std::memcpy(info.Colors, kMasks565, sizeof(kMasks565));
    std::copy(FColorTable.begin(), FColorTable.end(), info.Colors);
    TWindowDC screen(nullptr);
    GetDIBits(screen.Get(), old.Get(), 0, UINT(FHeight), FBits, info.Get(), DIB_RGB_COLORS);
    // With afDefined or afPremultiplied the converted alpha bytes are kept; 32-bit rows have no
    // padding, so byte i * 4 + 3 is each pixel's alpha.
    if (value == pf32bit && FAlphaFormat == afIgnored) {
        // Pixels that had no alpha are opaque.
        for (size_t i = 0; i < size_t(FWidth) * FHeight; ++i) FBits[i * 4 + 3] = 255;
    }
    Changed();
}

// Only the pixels of a 32-bit DIB are touched; other formats just record the value. Changing to
// afPremultiplied premultiplies from either other format, leaving afPremultiplied unpremultiplies,
// and afIgnored to afDefined changes no pixel.
void TBitmap::SetAlphaFormat(TAlphaFormat value) {
    if (value == FAlphaFormat) return;
    if (FPixelFormat == pf32bit && FBits) {
        // Pending GDI drawing lands in the bits before they are rewritten.
        GdiFlush();
        const size_t count = size_t(FWidth) * FHeight;
        if (value == afPremultiplied)
            Premultiply(FBits, count);
        else if (FAlphaFormat == afPremultiplied)
            Unpremultiply(FBits, count);
    }
    FAlphaFormat = value;
    Changed();
}

TColor TBitmap::TransparentColor() {
    // A fixed colour of clDefault still falls through to sampling. The sample reads the canvas,
    // which creates its DC if needed.
    if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
    if (Empty()) return clDefault;
    return Canvas()->Pixel(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
    if (value == FTransparentColor) return;
    FTransparentColor = value;
    // clDefault means no fixed colour, so it switches back to tmAuto.
    FTransparentMode = value == clDefault ? tmAuto : tmFixed;
    Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
    if (value == FTransparentMode) return;
    FTransparentMode = value;
    // Going to tmFixed keeps the current colour, which may be clDefault, so TransparentColor still
    // samples.
    if (value == tmAuto) FTransparentColor = clDefault;
    Changed();
}

TCanvas *TBitmap::Canvas() {
    if (!FCanvas) FCanvas = New<TBitmapCanvas>(this);
    return FCanvas.get();
}

// source takes ownership at once, so a bitmap that is not kept is freed when this returns. Null
// empties the bitmap. Any bitmap that is not adopted, including a top-down DIB or a device bitmap,
// is copied into a new DIB: 1 and 24 bits keep their depth, any other depth becomes pf32bit.
void TBitmap::SetHandle(HBITMAP bitmap) {
    if (bitmap == FHandle.Get()) return;
    TBitmapHandle source(bitmap);
    if (!bitmap) {
        Rebuild(0, 0, FPixelFormat, {});
        Changed();
        return;
    }
    DIBSECTION section{};
    // Only a DIB section fills a whole DIBSECTION; for other bitmaps got is smaller, which sends
    // them to the copy path.
    const int got = GetObjectW(bitmap, sizeof(section), &section);
    if (got == int(sizeof(DIBSECTION)) && section.dsBm.bmBits && section.dsBmih.biHeight > 0 &&
        FormatOf(section.dsBmih, section.dsBitfields) != pfCustom) {
        // A bottom-up DIB section in a known format is kept as it is.
        FreeCanvasDC();
        FHandle = std::move(source);
        FBits = static_cast<uint8_t *>(section.dsBm.bmBits);
        FInfo = section.dsBmih;
        FWidth = FInfo.biWidth;
        FHeight = FInfo.biHeight;
        FPixelFormat = FormatOf(section.dsBmih, section.dsBitfields);
        FColorTable.clear();
        if (FInfo.biBitCount <= 8) {
            RGBQUAD colors[256];
            TMemoryDC dc(CreateCompatibleDC(nullptr));
            UINT count = 0;
            {
                // GetDIBColorTable needs the DIB selected into a DC; the scope unselects it again
                // before the handle is used elsewhere.
                TSelectObject selected(dc.Get(), FHandle.Get());
                count = GetDIBColorTable(dc.Get(), 0, 256, colors);
            }
            FColorTable.assign(colors, colors + count);
            FInfo.biClrUsed = count;
        }
        Changed();
        return;
    }
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof(bm), &bm)) throw EInvalidGraphic(kInvalidBitmap);
    const int bits = got == int(sizeof(DIBSECTION)) ? section.dsBmih.biBitCount : bm.bmBitsPixel * bm.bmPlanes;
    const TPixelFormat format = bits == 1 ? pf1bit : bits == 24 ? pf24bit : pf32bit;
    // std::abs turns a top-down source's negative height positive; the copy is bottom-up.
    Rebuild(bm.bmWidth, std::abs(bm.bmHeight), format, {});
    TBitmapInfo info;
    info.Header = FInfo;
    std::copy(FColorTable.begin(), FColorTable.end(), info.Colors);
    TWindowDC screen(nullptr);
    GetDIBits(screen.Get(), bitmap, 0, UINT(FHeight), FBits, info.Get(), DIB_RGB_COLORS);
    Changed();
}

// Release empties FHandle first, so Rebuild frees nothing while it clears the size and keeps the
// format. No change event fires.
HBITMAP TBitmap::ReleaseHandle() {
    FreeCanvasDC();
    HBITMAP handle = FHandle.Release();
    Rebuild(0, 0, FPixelFormat, {});
    return handle;
}

// Row 0 is the top, so in a 10-row bitmap it lies at offset 9 * Stride(). Empty bitmaps and rows
// outside 0 to FHeight - 1 raise.
void *TBitmap::ScanLine(int32_t row) {
    if (!FBits || row < 0 || row >= FHeight) throw EInvalidGraphicOperation(L"Scan line index out of range");
    GdiFlush();
    return FBits + size_t(FHeight - 1 - row) * Stride();
}

// Null empties the bitmap, a non-bitmap source goes to TGraphic::Assign, and self-assignment does
// nothing. The source's biClrUsed is copied so a kept true-colour table is saved alike. One block
// copy works because both DIBs share size, format and stride. The change handler is not copied.
void TBitmap::Assign(const TPersistent *source) {
    if (!source) {
        Rebuild(0, 0, FPixelFormat, {});
        Changed();
        return;
    }
    const auto *bitmap = dynamic_cast<const TBitmap *>(source);
    if (!bitmap) return TGraphic::Assign(source);
    if (bitmap == this) return;
    GdiFlush();
    Rebuild(bitmap->FWidth, bitmap->FHeight, bitmap->FPixelFormat, bitmap->FColorTable);
    FInfo.biClrUsed = bitmap->FInfo.biClrUsed;
    if (FBits && bitmap->FBits) std::memcpy(FBits, bitmap->FBits, size_t(Stride()) * FHeight);
    FAlphaFormat = bitmap->FAlphaFormat;
    FTransparent = bitmap->FTransparent;
    FTransparentColor = bitmap->FTransparentColor;
    FTransparentMode = bitmap->FTransparentMode;
    Changed();
}

// The whole bitmap is scaled into r. Transparent takes precedence over alpha. Straight alpha is
// premultiplied on a temporary copy so this bitmap's pixels stay as they are.
void TBitmap::Draw(TCanvas *canvas, const RECT &r) {
    if (Empty()) return;
    HDC dest = canvas->Handle();
    HDC src = Canvas()->Handle();
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (FTransparent) {
        TransparentBlt(dest, r.left, r.top, w, h, src, 0, 0, FWidth, FHeight, ColorToColorRef(TransparentColor()));
        return;
    }
    if (SupportsPartialTransparency()) {
        // Constant alpha 255, so only the pixels' own alpha fades them.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        if (FAlphaFormat == afPremultiplied) {
            AlphaBlend(dest, r.left, r.top, w, h, src, 0, 0, FWidth, FHeight, blend);
            return;
        }
        // Straight alpha: GDI blends premultiplied pixels only, so blend a premultiplied copy.
        TOwned<TBitmap> copy = New<TBitmap>();
        copy->Assign(this);
        copy->SetAlphaFormat(afPremultiplied);
        AlphaBlend(dest, r.left, r.top, w, h, copy->Canvas()->Handle(), 0, 0, FWidth, FHeight, blend);
        return;
    }
    // The destination's previous stretch mode is restored after the copy.
    const int oldMode = SetStretchBltMode(dest, COLORONCOLOR);
    StretchBlt(dest, r.left, r.top, w, h, src, 0, 0, FWidth, FHeight, SRCCOPY);
    SetStretchBltMode(dest, oldMode);
}

/* BMP file layout (little-endian):
     BITMAPFILEHEADER  14 bytes: "BM", file size, two reserved words, offset of the pixels
     info header      biSize bytes (40, or 108/124 for the later versions, whose first 40
                      bytes are a BITMAPINFOHEADER and whose bit-field masks follow them)
     masks            3 DWORDs after a 40-byte header with BI_BITFIELDS
     colour table     biClrUsed RGBQUADs (2^bits when 0 and bits <= 8)
     pixels           at the offset: rows padded to 4 bytes, bottom-up unless biHeight < 0,
                      or an RLE stream of biSizeImage bytes */
void TBitmap::LoadFromStream(TStream *stream) {
    // Reading starts at the current position and bfOffBits counts from there, so a BMP inside a
    // larger stream loads. A stream with no bytes left empties the bitmap instead of failing.
    const int64_t start = stream->Position();
    if (stream->Size() - start <= 0) {
        Rebuild(0, 0, FPixelFormat, {});
        Changed();
        return;
    }
    BITMAPFILEHEADER file{};
    stream->ReadBuffer(&file, sizeof(file));
    DWORD headerSize = 0;
    stream->ReadBuffer(&headerSize, sizeof(headerSize));
    if (file.bfType != 0x4D42 || headerSize < sizeof(BITMAPINFOHEADER) || headerSize > 1024)
        throw EInvalidGraphic(kInvalidBitmap);
    std::vector<uint8_t> header(headerSize);
    std::memcpy(header.data(), &headerSize, sizeof(headerSize));
    // The size already read is put back at the buffer's start so the whole header sits in one
    // block.
    stream->ReadBuffer(header.data() + 4, headerSize - 4);
    TBitmapInfo info;
    std::memcpy(&info.Header, header.data(), sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER &h = info.Header;
    // biSize is forced to 40 so GDI reads only the first 40 bytes, whatever header version the
    // file had.
    h.biSize = sizeof(BITMAPINFOHEADER);
    const bool rle =
        (h.biCompression == BI_RLE8 && h.biBitCount == 8) || (h.biCompression == BI_RLE4 && h.biBitCount == 4);
    const bool fields = h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32);
    const bool plain = h.biCompression == BI_RGB && (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 ||
                                                     h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32);
    const int64_t height = std::abs(int64_t(h.biHeight));
    // For example 8192 x 8192 is exactly 2^26 pixels and passes; 8193 x 8192 fails.
    if (!(rle || fields || plain) || h.biPlanes != 1 || h.biWidth <= 0 || height == 0 ||
        int64_t(h.biWidth) * height > kMaxFilePixels || (rle && h.biHeight < 0))
        throw EInvalidGraphic(kInvalidBitmap);
    DWORD *masks = reinterpret_cast<DWORD *>(info.Colors);
    // After a later header version the masks are the 12 bytes right after its first 40; after a
    // 40-byte header they follow in the stream.
    if (fields) {
        if (headerSize >= sizeof(BITMAPINFOHEADER) + 12)
            std::memcpy(masks, header.data() + sizeof(BITMAPINFOHEADER), 12);
        else
            stream->ReadBuffer(masks, 12);
    }
    // The masks and the colour table share the 256 entries after the header that SetDIBits reads.
    const DWORD maxColors = h.biBitCount <= 8 ? DWORD(1) << h.biBitCount : fields ? 256 - 3 : 256;
    // For example an 8-bit file allows 256 colours and a bit-field file 253.
    if (h.biClrUsed > maxColors) throw EInvalidGraphic(kInvalidBitmap);
    // A count of 0 means the full 2^bits table for indexed files and no table otherwise.
    const DWORD colorCount = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? maxColors : 0;
    std::vector<RGBQUAD> colors(colorCount);
    if (colorCount) stream->ReadBuffer(colors.data(), int64_t(colorCount) * sizeof(RGBQUAD));
    const int32_t width = h.biWidth;
    const int64_t rowBytes = RowBytes(width, h.biBitCount);
    // For example width 100 at 24 bits gives 300 bytes a row, and 100 rows make 30000 bytes; a
    // zero biSizeImage for RLE is rejected below.
    const int64_t pixelBytes = rle ? int64_t(h.biSizeImage) : rowBytes * height;
    if (pixelBytes <= 0 || pixelBytes > int64_t(kMaxFilePixels) * 4) throw EInvalidGraphic(kInvalidBitmap);
    // A zero offset keeps reading right after the colour table.
    if (file.bfOffBits) stream->SetPosition(start + file.bfOffBits);
    // A header may declare far more pixels than the file holds: nothing is allocated for them.
    if (pixelBytes > stream->Size() - stream->Position()) throw EInvalidGraphic(kInvalidBitmap);
    std::vector<uint8_t> pixels(static_cast<size_t>(pixelBytes));
    stream->ReadBuffer(pixels.data(), pixelBytes);

    TPixelFormat format = FormatOf(h, fields ? masks : nullptr);
    if (format == pfCustom) format = pf32bit; // unusual masks: converted to plain 32 bits
    // True-colour formats pass an empty table so the DIB itself gets no colours.
    Rebuild(width, int32_t(height), format, h.biBitCount <= 8 ? colors : std::vector<RGBQUAD>{});
    if (h.biBitCount > 8) {
        // The file's optional colour table of a true-colour picture is kept for saving.
        FColorTable = colors;
        FInfo.biClrUsed = DWORD(colors.size());
    }
    // RLE and unusual masks, now held as 32 bits, go through SetDIBits; everything else is copied
    // row by row.
    const bool sameLayout = !rle && BitCount(format) == h.biBitCount && FormatOf(h, fields ? masks : nullptr) == format;
    if (sameLayout) {
        // Rows straight into the DIB (bottom-up), alpha bytes and all.
        for (int64_t y = 0; y < height; ++y) {
            // A top-down file (negative biHeight) is read from its last row so the DIB stays
            // bottom-up; Stride() equals rowBytes here.
            const int64_t fileRow = h.biHeight > 0 ? y : height - 1 - y;
            std::memcpy(FBits + y * Stride(), pixels.data() + fileRow * rowBytes, size_t(Stride()));
        }
    } else {
        // The colours go after the three mask slots so SetDIBits finds both where the header says.
        std::copy(colors.begin(), colors.end(), info.Colors + (fields ? 3 : 0));
        TWindowDC screen(nullptr);
        // h keeps the file's height sign and compression, so SetDIBits decodes top-down rows and
        // RLE streams itself.
        if (!SetDIBits(screen.Get(), FHandle.Get(), 0, UINT(height), pixels.data(), info.Get(), DIB_RGB_COLORS))
            throw EInvalidGraphic(kInvalidBitmap);
    }
    Changed();
}

// An empty bitmap writes nothing. The masks follow the header only for pf16bit, then the colours,
// then the rows as they lie in memory. For pf8bit with 256 colours the pixels start at 14 + 40 +
// 1024 = 1078.
void TBitmap::SaveToStream(TStream *stream) {
    if (Empty()) return;
    GdiFlush();
    BITMAPINFOHEADER h = FInfo;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biHeight = FHeight;
    h.biSizeImage = DWORD(Stride()) * DWORD(FHeight);
    const DWORD maskBytes = h.biCompression == BI_BITFIELDS ? 12 : 0;
    // The smaller of the header count and the table, so after DropColorTable no true-colour table
    // is written.
    const size_t tableCount = std::min<size_t>(h.biClrUsed, FColorTable.size());
    h.biClrUsed = DWORD(tableCount);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = DWORD(sizeof(file) + sizeof(h) + maskBytes + tableCount * sizeof(RGBQUAD));
    file.bfSize = file.bfOffBits + h.biSizeImage;
    stream->WriteBuffer(&file, sizeof(file));
    stream->WriteBuffer(&h, sizeof(h));
    if (maskBytes) stream->WriteBuffer(kMasks565, maskBytes);
    if (tableCount) stream->WriteBuffer(FColorTable.data(), int64_t(tableCount * sizeof(RGBQUAD)));
    stream->WriteBuffer(FBits, h.biSizeImage);
}

// Indexed formats keep their table because the DIB needs it.
void TBitmap::DropColorTable() {
    if (FInfo.biBitCount <= 8) return;
    FColorTable.clear();
    FInfo.biClrUsed = 0;
}
