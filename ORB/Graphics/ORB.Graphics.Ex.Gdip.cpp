/*
 * Puts a 2D drawing interface on top of the flat GDI+ API. TORBGdiplusRender holds one GpGraphics
 * between BeginPaint and EndPaint. It keeps stacks of saved clip regions and world transforms, and
 * it recomputes its device-pixel size whenever the transform can change scale. Lines, shapes and
 * text get their pens, brushes and fonts from process-wide caches; each cache is created on first
 * use and deletes its GDI+ object when it drops an entry. Images, image attributes and paths are
 * objects made by a render, and its image-drawing methods take only those whose owner is that
 * render. A global paint canvas stacks nested graphics for focus rectangles and must be created by
 * InitializeORBGraphicsExGdip before use.
 */
#include "ORB.Graphics.Ex.Gdip.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Images.h"

#include "Finally.h"
#include "Format.h"
#include "Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {
const wchar_t *const kAlreadyInPaintStage = L"Render is already in paint stage";
// EGdipException fills the %d with the numeric GpStatus it was thrown for.
const wchar_t *const kGdipErrorFormat = L"Invalid operation in GDI+ (Code: %d)";
// The face tried once more when GDI+ does not know the requested one.
const wchar_t *const kFallbackFontName = L"Tahoma";

// String format flags: trailing spaces count when measuring; no wrapping.
constexpr INT kMeasureTrailingSpaces = 0x800;
constexpr INT kNoWrap = 0x1000;

// ---- Helpers -----------------------------------------------------------------------------

ARGB ToArgb(TAlphaColor color) { return static_cast<ARGB>(color); }

// Only non-empty, valid colours are drawn.
bool CanDraw(TAlphaColor color) { return obAlphaColorIsValid(color); }

// The cast keeps the numeric value, so each stroke style becomes the GDI+ DashStyle with the same
// number.
DashStyle ToDashStyle(TORB2DRenderStrokeStyle style) { return static_cast<DashStyle>(style); }

// afNone gives a format whose alpha byte is ignored; afPremultiplied and any value outside the
// switch fall through to premultiplied ARGB.
PixelFormat ToPixelFormat(TORB2DRenderAlphaFormat format) {
    switch (format) {
    case TORB2DRenderAlphaFormat::afNone:
        return PixelFormat32bppRGB;
    case TORB2DRenderAlphaFormat::afStraight:
        return PixelFormat32bppARGB;
    case TORB2DRenderAlphaFormat::afPremultiplied:
        break;
    }
    return PixelFormat32bppPARGB;
}

// taLeftJustify and any other value align to the near edge.
StringAlignment ToStringAlignment(TAlignment alignment) {
    switch (alignment) {
    case TAlignment::taRightJustify:
        return StringAlignmentFar;
    case TAlignment::taCenter:
        return StringAlignmentCenter;
    default:
        return StringAlignmentNear;
    }
}

// Maps the vertical alignment to GDI+ line alignment the same way: bottom is far, centre is
// centre, anything else is near.
StringAlignment ToStringAlignment(TVerticalAlignment alignment) {
    switch (alignment) {
    case TVerticalAlignment::taAlignBottom:
        return StringAlignmentFar;
    case TVerticalAlignment::taVerticalCenter:
        return StringAlignmentCenter;
    default:
        return StringAlignmentNear;
    }
}

// A bitmap that GDI+ allocates itself, and its graphics for drawing into it.
class TScratchBitmap {
public:
    // A stride of 0 with no pixel pointer lets GDI+ allocate the pixels. If the graphics cannot be
    // made, the bitmap is disposed here before the throw, because the destructor does not run for
    // a constructor that throws.
    TScratchBitmap(int32_t width, int32_t height) {
        obGdipCheck(GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &FBitmap));
        const GpStatus status = GdipGetImageGraphicsContext(FBitmap, &FGraphics);
        if (status != Ok) {
            GdipDisposeImage(FBitmap);
            obGdipCheck(status);
        }
    }
    // The graphics may already be gone after EndDrawing, so only the bitmap is always disposed.
    ~TScratchBitmap() {
        if (FGraphics) GdipDeleteGraphics(FGraphics);
        GdipDisposeImage(FBitmap);
    }
    TScratchBitmap(const TScratchBitmap &) = delete;
    TScratchBitmap &operator=(const TScratchBitmap &) = delete;

    GpBitmap *Bitmap() const { return FBitmap; }
    GpGraphics *Graphics() const { return FGraphics; }
    // Drawing is done: the pixels may be used as a source now.
    void EndDrawing() {
        // After this Graphics() returns null, so every fill into the bitmap must come first.
        GdipDeleteGraphics(FGraphics);
        FGraphics = nullptr;
    }

private:
    GpBitmap *FBitmap = nullptr;
    GpGraphics *FGraphics = nullptr;
};

// ---- Image drawing core ------------------------------------------------------------------

void DrawImageCore(GpGraphics *graphics, GpImage *image, const RECT &destRect, GpImageAttributes *attributes, bool tile,
                   const RECT &sourceRect) {
    int32_t sourceWidth = obRectWidth(sourceRect), sourceHeight = obRectHeight(sourceRect);
    const int32_t destWidth = obRectWidth(destRect), destHeight = obRectHeight(destRect);
    // An empty source or target draws nothing, which also keeps the tile divisions below from
    // dividing by zero.
    if (sourceWidth == 0 || sourceHeight == 0 || destWidth == 0 || destHeight == 0) return;

    // An untiled draw, or a tile that exactly fits the target, is one stretched draw of the source
    // onto the target.
    if (!tile || (sourceWidth == destWidth && sourceHeight == destHeight)) {
        BOOL visible = FALSE;
        // The call's status is not checked: if it fails, visible stays FALSE and the draw is
        // skipped, just as for a target that lies fully outside the clip.
        GdipIsVisibleRectI(graphics, destRect.left, destRect.top, destWidth, destHeight, &visible);
        if (!visible) return;
        // Stretching samples beyond the last pixel unless pixels are offset by a half; leave
        // that pixel out so the neighbouring pixels are not pulled in.
        PixelOffsetMode offsetMode = PixelOffsetModeDefault;
        GdipGetPixelOffsetMode(graphics, &offsetMode);
        if (offsetMode != PixelOffsetModeHalf) {
            // Example: a 10-pixel-wide source shown 40 wide uses only its first 9 columns, spread
            // over the 40. A 1-pixel source keeps its size, because there would be nothing left to
            // draw.
            if (sourceWidth < destWidth && sourceWidth >= 2) --sourceWidth;
            if (sourceHeight < destHeight && sourceHeight >= 2) --sourceHeight;
        }
        GdipDrawImageRectRectI(graphics, image, destRect.left, destRect.top, destWidth, destHeight, sourceRect.left,
                               sourceRect.top, sourceWidth, sourceHeight, UnitPixel, attributes, nullptr, nullptr);
        return;
    }

    // Without attributes, a texture brush fills a scratch bitmap the size of the target, starting
    // at its 0,0, so the tiles begin at the target's corner. That bitmap is then drawn in one
    // call. If the brush cannot be made, the tile loop below is used instead.
    if (!attributes) {
        GpTexture *brush = nullptr;
        if (GdipCreateTexture2I(image, WrapModeTile, sourceRect.left, sourceRect.top, sourceWidth, sourceHeight,
                                &brush) == Ok) {
            const auto deleteBrush = obScopeExit([brush] { GdipDeleteBrush(brush); });
            TScratchBitmap target(destWidth, destHeight);
            GdipFillRectangleI(target.Graphics(), brush, 0, 0, destWidth, destHeight);
            target.EndDrawing();
            GdipDrawImageRectI(graphics, target.Bitmap(), destRect.left, destRect.top, destWidth, destHeight);
            return;
        }
    }

    // One tile after the other, each cut to what is left of the target.
    const int32_t columns = (destWidth + sourceWidth - 1) / sourceWidth;
    const int32_t rows = (destHeight + sourceHeight - 1) / sourceHeight;
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t y = destRect.top + row * sourceHeight;
        const int32_t height = std::min<int32_t>(sourceHeight, destRect.bottom - y);
        for (int32_t column = 0; column < columns; ++column) {
            const int32_t x = destRect.left + column * sourceWidth;
            const int32_t width = std::min<int32_t>(sourceWidth, destRect.right - x);
            GdipDrawImageRectRectI(graphics, image, x, y, width, height, sourceRect.left, sourceRect.top, width, height,
                                   UnitPixel, attributes, nullptr, nullptr);
        }
    }
}

// Ones on all five diagonal entries leave every channel as it is and keep the homogeneous term at
// 1.
ColorMatrix IdentityMatrix() {
    ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
    return matrix;
}

// The image attributes shared by every draw with a constant alpha below 255.
class TAlphaAttributes {
public:
    // Alpha 255 needs no attributes, so null is returned. Otherwise the one handle is created on
    // first use and its matrix is rebuilt only when alpha changes. Example: 128 scales each
    // pixel's alpha by 128/255, about 0.5. Because the handle is shared, the next For call with
    // another alpha changes what an earlier caller holds.
    GpImageAttributes *For(uint8_t alpha) {
        if (alpha == 255) return nullptr;
        if (!FHandle) obGdipCheck(GdipCreateImageAttributes(&FHandle));
        if (alpha != FAlpha) {
            ColorMatrix matrix = IdentityMatrix();
            matrix.m[3][3] = alpha / 255.0f;
            obGdipCheck(GdipSetImageAttributesColorMatrix(FHandle, ColorAdjustTypeDefault, TRUE, &matrix, nullptr,
                                                          ColorMatrixFlagsDefault));
            FAlpha = alpha;
        }
        return FHandle;
    }
    // FAlpha goes back to 255 so that the first For after a new handle is created sets the matrix
    // again.
    void Dispose() {
        if (FHandle) GdipDisposeImageAttributes(FHandle);
        FHandle = nullptr;
        FAlpha = 255;
    }

private:
    GpImageAttributes *FHandle = nullptr;
    uint8_t FAlpha = 255; // what the matrix holds; 255 before the first use
};

// Used only by obGdipDrawImage, through For.
TAlphaAttributes gAlphaAttributes;
// Set by InitializeORBGraphicsExGdip and cleared by FinalizeORBGraphicsExGdip; obGdipPaintCanvas
// returns null outside that span.
TOwned<TORBGdiplusPaintCanvas> gPaintCanvas;

// ---- Caches ------------------------------------------------------------------------------

struct TPenKey {
    TAlphaColor Color;
    uint8_t Style;
    // Compared exactly, so widths such as 1.0 and 1.0001 get separate pens.
    float Width;
};

class TPenKeyComparer : public IEqualityComparer<TPenKey> {
public:
    bool Equals(const TPenKey &left, const TPenKey &right) const override {
        return left.Color == right.Color && left.Style == right.Style && left.Width == right.Width;
    }
    int32_t GetHashCode(const TPenKey &value) const override {
        // The fields packed, so that padding bytes never reach the hash.
        uint8_t bytes[sizeof(TAlphaColor) + 1 + sizeof(float)];
        std::memcpy(bytes, &value.Color, sizeof(TAlphaColor));
        bytes[sizeof(TAlphaColor)] = value.Style;
        std::memcpy(bytes + sizeof(TAlphaColor) + 1, &value.Width, sizeof(float));
        // Example: the hash covers sizeof(TAlphaColor) colour bytes, one style byte and four width
        // bytes, in that order.
        return obHashBytes(bytes, sizeof(bytes));
    }
};

// An owned, lazily created cache manager that maps a key to a raw GDI+ handle.
template <typename K, typename V> using TGdipCache = TOwned<TORBValueCacheManager<K, V>>;

// The first call creates the cache with the given capacity and comparer; later calls ignore both
// and return the existing one. type_identity_t keeps the comparer out of template deduction, so
// callers may pass nullptr. OnRemove deletes the GDI+ object whenever the manager drops an entry,
// so a handle returned by a Get call must not be kept past later cache use.
template <typename K, typename V, typename TDelete>
TORBValueCacheManager<K, V> *CacheOf(TGdipCache<K, V> &cache, int32_t capacity,
                                     std::type_identity_t<std::shared_ptr<IEqualityComparer<K>>> comparer,
                                     TDelete deleteObject) {
    if (!cache) {
        cache = New<TORBValueCacheManager<K, V>>(capacity, std::move(comparer));
        cache->OnRemove = [deleteObject](TObject *, const V &value) { deleteObject(value); };
    }
    return cache.get();
}

// Brushes keyed by colour, fonts by font data, pens by colour, style and width.
TGdipCache<TAlphaColor, GpSolidFill *> gBrushes;
TGdipCache<TORBFontData, GpFont *> gFonts;
TGdipCache<TPenKey, GpPen *> gPens;

// The default font factory. obSetGdipCreateFontFunc can replace it through gCreateFont.
GpStatus CreateFontFromLogFont(HDC dc, const LOGFONTW *logFont, GpFont **font) {
    return GdipCreateFontFromLogfontW(dc, logFont, font);
}
TORBGdipCreateFontFunc gCreateFont = &CreateFontFromLogFont;

// A cache not created yet counts as empty rather than being created.
template <typename K, typename V> int32_t CountOf(const TGdipCache<K, V> &cache) { return cache ? cache->Count() : 0; }
} // namespace

// ---------------------------------------------------------------------------------------
// Errors

EGdipException::EGdipException(GpStatus status)
    : Exception(Format(kGdipErrorFormat, {static_cast<int32_t>(status)})), FStatus(status) {}

// Every GDI+ status other than Ok becomes an EGdipException that carries the status.
void obGdipCheck(GpStatus status) {
    if (status != Ok) throw EGdipException(status);
}

// ---------------------------------------------------------------------------------------
// Resources

TORBGdiplusRenderImage::TORBGdiplusRenderImage(TORB2DRender *owner, GpImage *handle)
    : TORB2DRenderImage(owner), FHandle(handle) {
    UINT width = 0, height = 0;
    // The size is set only when both queries succeed; otherwise FWidth and FHeight are left as
    // they were.
    if (GdipGetImageWidth(handle, &width) == Ok && GdipGetImageHeight(handle, &height) == Ok) {
        FWidth = static_cast<int32_t>(width);
        FHeight = static_cast<int32_t>(height);
    }
}

TORBGdiplusRenderImage::~TORBGdiplusRenderImage() {
    // The image owns the handle it was given, whether that is a clone or a new bitmap.
    if (FHandle) GdipDisposeImage(FHandle);
}

TORBGdiplusRenderImageAttributes::TORBGdiplusRenderImageAttributes(TORB2DRender *owner)
    : TORB2DRenderImageAttributes(owner) {
    obGdipCheck(GdipCreateImageAttributes(&FHandle));
    // Builds the first matrix from the alpha and tint the base class starts with.
    UpdateMatrix();
}

TORBGdiplusRenderImageAttributes::~TORBGdiplusRenderImageAttributes() {
    if (FHandle) GdipDisposeImageAttributes(FHandle);
}

void TORBGdiplusRenderImageAttributes::SetAlpha(uint8_t value) {
    // An unchanged value skips the matrix rebuild and the GDI+ call.
    if (value == FAlpha) return;
    TORB2DRenderImageAttributes::SetAlpha(value);
    UpdateMatrix();
}

void TORBGdiplusRenderImageAttributes::SetTintColor(TAlphaColor value) {
    if (value == FTintColor) return;
    TORB2DRenderImageAttributes::SetTintColor(value);
    UpdateMatrix();
}

// A valid tint: every colour comes from the translation row alone (the pixel's own colour
// has weight 0), so each pixel takes the tint's colour and keeps its own alpha.
void TORBGdiplusRenderImageAttributes::UpdateMatrix() {
    if (obAlphaColorIsValid(FTintColor)) {
        FMatrix = ColorMatrix{};
        // Component 2 feeds the red translation, component 1 green and component 0 blue.
        FMatrix.m[4][0] = obAlphaColorGetComponent(FTintColor, 2) / 255.0f;
        FMatrix.m[4][1] = obAlphaColorGetComponent(FTintColor, 1) / 255.0f;
        FMatrix.m[4][2] = obAlphaColorGetComponent(FTintColor, 0) / 255.0f;
        FMatrix.m[4][4] = obAlphaColorGetAlpha(FTintColor) / 255.0f;
    } else {
        FMatrix = IdentityMatrix();
    }
    // Set in both branches, so the pixel's own alpha is always scaled. Example: FAlpha 128 gives
    // about 0.5, and 255 leaves alpha unchanged.
    FMatrix.m[3][3] = FAlpha / 255.0f;
    // ColorAdjustTypeBitmap limits the matrix to bitmap drawing.
    obGdipCheck(GdipSetImageAttributesColorMatrix(FHandle, ColorAdjustTypeBitmap, TRUE, &FMatrix, nullptr,
                                                  ColorMatrixFlagsDefault));
}

TORBGdiplusRenderPath::TORBGdiplusRenderPath(TORB2DRender *owner) : TORB2DRenderPath(owner) {
    // With the alternate (even-odd) rule, an area covered by two overlapping figures is left
    // unfilled when the path is filled.
    obGdipCheck(GdipCreatePath(FillModeAlternate, &FHandle));
}

TORBGdiplusRenderPath::~TORBGdiplusRenderPath() {
    if (FHandle) GdipDeletePath(FHandle);
}

void TORBGdiplusRenderPath::AddArc(float cx, float cy, float radiusX, float radiusY, float startAngle,
                                   float sweepAngle) {
    // Turns the centre and radii into the ellipse's bounding box. Example: cx 10, cy 10, rx 5, ry
    // 3 gives the box 5,7 with size 10×6. Angles are in degrees, as GDI+ takes them.
    GdipAddPathArc(FHandle, cx - radiusX, cy - radiusY, 2 * radiusX, 2 * radiusY, startAngle, sweepAngle);
}

void TORBGdiplusRenderPath::AddLine(float x1, float y1, float x2, float y2) {
    GdipAddPathLine(FHandle, x1, y1, x2, y2);
}

void TORBGdiplusRenderPath::AddRect(const TRectF &r) {
    GdipAddPathRectangle(FHandle, r.Left, r.Top, r.Width(), r.Height());
}

// FigureClose joins the figure's last point to its first. FigureStart makes the next segment begin
// a new figure instead of joining the previous one.
void TORBGdiplusRenderPath::FigureClose() { GdipClosePathFigure(FHandle); }
void TORBGdiplusRenderPath::FigureStart() { GdipStartPathFigure(FHandle); }

// ---------------------------------------------------------------------------------------
// TORBGdiplusRender

TORBGdiplusRender::~TORBGdiplusRender() {
    // Frees regions and transforms that were saved but never restored.
    for (GpRegion *region : FClipRegions) GdipDeleteRegion(region);
    for (GpMatrix *matrix : FWorldTransforms) GdipDeleteMatrix(matrix);
    if (FGraphics) GdipDeleteGraphics(FGraphics);
}

GpGraphics *TORBGdiplusRender::CurrentGraphics() const {
    // Outside BeginPaint/EndPaint this throws EGdipException(InvalidParameter). The drawing
    // methods that use FGraphics directly do not make this check.
    if (!FGraphics) obGdipCheck(InvalidParameter);
    return FGraphics;
}

void TORBGdiplusRender::BeginPaint(HDC dc) {
    // A render holds only one graphics at a time; nesting is refused, unlike
    // TORBGdiplusPaintCanvas, which stacks graphics.
    if (FGraphics) throw EInvalidGraphicOperation(kAlreadyInPaintStage);
    obGdipCheck(GdipCreateFromHDC(dc, &FGraphics));
    UpdatePixelSize();
}

void TORBGdiplusRender::EndPaint() {
    if (FGraphics) GdipDeleteGraphics(FGraphics);
    FGraphics = nullptr;
    // With no graphics, UpdatePixelSize sets the pixel size back to 1.
    UpdatePixelSize();
}

bool TORBGdiplusRender::IntersectClipRect(const RECT &r) {
    obGdipCheck(
        GdipSetClipRectI(CurrentGraphics(), r.left, r.top, obRectWidth(r), obRectHeight(r), CombineModeIntersect));
    // Returns whether any of r stays visible inside the narrowed clip; false means nothing drawn
    // in r will show. SaveClipRegion beforehand lets the caller undo the narrowing.
    return IsVisible(r);
}

bool TORBGdiplusRender::IsVisible(const RECT &r) {
    BOOL visible = FALSE;
    obGdipCheck(GdipIsVisibleRectI(CurrentGraphics(), r.left, r.top, obRectWidth(r), obRectHeight(r), &visible));
    return visible != FALSE;
}

// Pushes a copy of the current clip; RestoreClipRegion pops them last in, first out. On failure
// the new region is deleted before the throw, so nothing is pushed.
void TORBGdiplusRender::SaveClipRegion() {
    GpGraphics *graphics = CurrentGraphics();
    GpRegion *region = nullptr;
    obGdipCheck(GdipCreateRegion(&region));
    const GpStatus status = GdipGetClip(graphics, region);
    if (status != Ok) {
        GdipDeleteRegion(region);
        obGdipCheck(status);
    }
    FClipRegions.push_back(region);
}

void TORBGdiplusRender::RestoreClipRegion() {
    // Restoring with nothing saved does nothing.
    if (FClipRegions.empty()) return;
    GpRegion *region = FClipRegions.back();
    FClipRegions.pop_back();
    const GpStatus status = GdipSetClipRegion(CurrentGraphics(), region, CombineModeReplace);
    // The popped region is deleted even when setting it failed, and only then is the failure
    // thrown.
    GdipDeleteRegion(region);
    obGdipCheck(status);
}

void TORBGdiplusRender::DrawEllipse(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                                    TORB2DRenderStrokeStyle style) {
    // x1..y2 is the bounding box. Empty or inverted boxes, pens with no width and invalid colours
    // draw nothing.
    if (!CanDraw(color) || x1 >= x2 || y1 >= y2 || width <= 0) return;
    GdipDrawEllipse(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width), x1, y1, x2 - x1, y2 - y1);
}

void TORBGdiplusRender::FillEllipse(float x1, float y1, float x2, float y2, TAlphaColor color) {
    if (!CanDraw(color) || x1 >= x2 || y1 >= y2) return;
    GdipFillEllipse(FGraphics, TORBGdiplusResourcesCache::GetSolidBrush(color), x1, y1, x2 - x1, y2 - y1);
}

void TORBGdiplusRender::Line(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                             TORB2DRenderStrokeStyle style) {
    if (!CanDraw(color) || width <= 0) return;
    GdipDrawLine(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width), x1, y1, x2, y2);
}

void TORBGdiplusRender::Line(const POINT *points, int32_t count, TAlphaColor color, float width,
                             TORB2DRenderStrokeStyle style) {
    if (!CanDraw(color) || !points || count <= 0 || width <= 0) return;
    // POINT and GpPoint both hold two 32-bit integers, so the array is passed through as it is.
    static_assert(sizeof(POINT) == sizeof(GpPoint));
    GdipDrawLinesI(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width),
                   reinterpret_cast<const GpPoint *>(points), count);
}

TOwned<TORB2DRenderImage> TORBGdiplusRender::CreateImage(const void *bits, int32_t width, int32_t height,
                                                         TORB2DRenderAlphaFormat alphaFormat) {
    GpBitmap *bitmap = nullptr;
    // The stride is width * 4 for the 32-bit formats, so rows are packed with no padding. Example:
    // width 10 means 40 bytes per row.
    obGdipCheck(GdipCreateBitmapFromScan0(width, height, width * 4, ToPixelFormat(alphaFormat),
                                          static_cast<BYTE *>(const_cast<void *>(bits)), &bitmap));
    return New<TORBGdiplusRenderImage>(this, bitmap);
}

TOwned<TORB2DRenderImage> TORBGdiplusRender::CreateImage(const TORBImage &image) {
    // An empty image gives null. Otherwise the render image owns a clone that it disposes, apart
    // from the TORBImage's handle.
    if (image.IsEmpty()) return nullptr;
    GpImage *clone = nullptr;
    obGdipCheck(GdipCloneImage(image.Handle(), &clone));
    return New<TORBGdiplusRenderImage>(this, clone);
}

TOwned<TORB2DRenderImageAttributes> TORBGdiplusRender::CreateImageAttributes() {
    return New<TORBGdiplusRenderImageAttributes>(this);
}

void TORBGdiplusRender::DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect,
                                  uint8_t alpha) {
    auto *own = dynamic_cast<TORBGdiplusRenderImage *>(image);
    // Images from another render or another backend are skipped without error.
    if (!own || own->Owner() != this) return;
    obGdipDrawImage(CurrentGraphics(), own->Handle(), destRect, alpha, false, sourceRect);
}

void TORBGdiplusRender::DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect,
                                  TORB2DRenderImageAttributes *attributes) {
    auto *own = dynamic_cast<TORBGdiplusRenderImage *>(image);
    if (!own || own->Owner() != this) return;
    auto *ownAttributes = dynamic_cast<TORBGdiplusRenderImageAttributes *>(attributes);
    // Attributes from another render or backend are dropped: the image is still drawn, just
    // without them.
    GpImageAttributes *handle = ownAttributes && ownAttributes->Owner() == this ? ownAttributes->Handle() : nullptr;
    DrawImageCore(CurrentGraphics(), own->Handle(), destRect, handle, false, sourceRect);
}

void TORBGdiplusRender::DrawRectangle(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                                      TORB2DRenderStrokeStyle style) {
    if (!CanDraw(color)) return;
    // GDI+ outlines a rectangle up to and including its far edge, so the far edges move in by one
    // device pixel, measured in world units. Example: with no scaling, 0..10 becomes an outline at
    // 0 and 9 that covers the same 10 columns as a fill of 0..10. A rectangle only one pixel
    // across becomes empty and is skipped.
    x2 -= FPixelSize;
    y2 -= FPixelSize;
    if (x1 >= x2 || y1 >= y2 || width <= 0) return;
    GdipDrawRectangle(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width), x1, y1, x2 - x1, y2 - y1);
}

void TORBGdiplusRender::FillRectangleByChecker(const RECT &r, TAlphaColor color1, TAlphaColor color2,
                                               int32_t cellSize) {
    if (cellSize < 1 || IsRectEmpty(&r)) return;
    GpGraphics *graphics = CurrentGraphics();
    // The pattern is two cells by two. color2 goes in the top-left and bottom-right cells, color1
    // in the other two, and a cell whose colour cannot be drawn is left unpainted. Example:
    // cellSize 4 gives an 8×8 bitmap. The texture then repeats it across r.
    TScratchBitmap pattern(2 * cellSize, 2 * cellSize);
    const auto fillCell = [&](TAlphaColor color, int32_t column, int32_t row) {
        if (CanDraw(color))
            GdipFillRectangleI(pattern.Graphics(), TORBGdiplusResourcesCache::GetSolidBrush(color), column * cellSize,
                               row * cellSize, cellSize, cellSize);
    };
    fillCell(color2, 0, 0);
    fillCell(color2, 1, 1);
    fillCell(color1, 0, 1);
    fillCell(color1, 1, 0);
    pattern.EndDrawing();
    GpTexture *brush = nullptr;
    obGdipCheck(GdipCreateTexture(pattern.Bitmap(), WrapModeTile, &brush));
    GdipFillRectangleI(graphics, brush, r.left, r.top, obRectWidth(r), obRectHeight(r));
    GdipDeleteBrush(brush);
}

void TORBGdiplusRender::FillRectangle(float x1, float y1, float x2, float y2, TAlphaColor color) {
    if (!CanDraw(color) || x1 >= x2 || y1 >= y2) return;
    GdipFillRectangle(FGraphics, TORBGdiplusResourcesCache::GetSolidBrush(color), x1, y1, x2 - x1, y2 - y1);
}

void TORBGdiplusRender::FillRectangleByGradient(const RECT &r, TAlphaColor color1, TAlphaColor color2, bool vertical) {
    // The gradient's rectangle reaches one pixel past r on each side. Example: r 0,0,100,20 gives
    // -1,-1 with size 102×22, so the first colour is reached just outside r's left or top edge.
    const GpRect area{r.left - 1, r.top - 1, obRectWidth(r) + 2, obRectHeight(r) + 2};
    if (area.Width < 1 || area.Height < 1) return;
    GpLineGradient *brush = nullptr;
    // If the brush cannot be made, nothing is drawn and nothing is thrown.
    if (GdipCreateLineBrushFromRectI(&area, ToArgb(color1), ToArgb(color2),
                                     vertical ? LinearGradientModeVertical : LinearGradientModeHorizontal, WrapModeTile,
                                     &brush) != Ok)
        return;
    GdipFillRectangleI(FGraphics, brush, r.left, r.top, obRectWidth(r), obRectHeight(r));
    GdipDeleteBrush(brush);
}

void TORBGdiplusRender::DrawText(const std::wstring &text, const RECT &r, TAlphaColor color, TFont *font,
                                 TAlignment horzAlignment, TVerticalAlignment vertAlignment, bool wordWrap) {
    if (text.empty() || IsRectEmpty(&r) || !font || !CanDraw(color)) return;
    // The font comes from the font cache and may throw there. The string format is made per call
    // and deleted at the end.
    GpFont *gdipFont = TORBGdiplusResourcesCache::GetFont(TORBFontData::Create(*font));
    GpStringFormat *format = nullptr;
    // Trailing spaces always count. Without word wrap, no-wrap is added, so each line runs on past
    // r's width.
    if (GdipCreateStringFormat(wordWrap ? kMeasureTrailingSpaces : kMeasureTrailingSpaces | kNoWrap, LANG_NEUTRAL,
                               &format) != Ok)
        return;
    // Horizontal alignment sets the format's alignment and vertical alignment its line alignment,
    // both inside r as the layout box.
    GdipSetStringFormatAlign(format, ToStringAlignment(horzAlignment));
    GdipSetStringFormatLineAlign(format, ToStringAlignment(vertAlignment));
    const RectF layout(static_cast<REAL>(r.left), static_cast<REAL>(r.top), static_cast<REAL>(obRectWidth(r)),
                       static_cast<REAL>(obRectHeight(r)));
    GdipDrawString(FGraphics, text.c_str(), static_cast<INT>(text.size()), gdipFont, &layout, format,
                   TORBGdiplusResourcesCache::GetSolidBrush(color));
    GdipDeleteStringFormat(format);
}

TOwned<TORB2DRenderPath> TORBGdiplusRender::CreatePath() { return New<TORBGdiplusRenderPath>(this); }

void TORBGdiplusRender::DrawPath(TORB2DRenderPath *path, TAlphaColor color, float width,
                                 TORB2DRenderStrokeStyle style) {
    auto *own = dynamic_cast<TORBGdiplusRenderPath *>(path);
    // Paths of any other backend, invalid colours and pens with no width draw nothing.
    if (!own || !CanDraw(color) || width <= 0) return;
    GdipDrawPath(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width), own->Handle());
}

void TORBGdiplusRender::FillPath(TORB2DRenderPath *path, TAlphaColor color) {
    auto *own = dynamic_cast<TORBGdiplusRenderPath *>(path);
    if (!own || !CanDraw(color)) return;
    GdipFillPath(FGraphics, TORBGdiplusResourcesCache::GetSolidBrush(color), own->Handle());
}

void TORBGdiplusRender::DrawPolygon(const std::vector<POINT> &points, TAlphaColor color, float width,
                                    TORB2DRenderStrokeStyle style) {
    // Fewer than two points draw nothing. GDI+ closes the polygon by joining the last point to the
    // first, and the cast relies on the same POINT layout as the polyline.
    if (!CanDraw(color) || points.size() < 2 || width <= 0) return;
    GdipDrawPolygonI(FGraphics, TORBGdiplusResourcesCache::GetPen(color, style, width),
                     reinterpret_cast<const GpPoint *>(points.data()), static_cast<INT>(points.size()));
}

void TORBGdiplusRender::FillPolygon(const std::vector<POINT> &points, TAlphaColor color) {
    // Filled with the alternate rule, as paths are.
    if (!CanDraw(color) || points.size() < 2) return;
    GdipFillPolygonI(FGraphics, TORBGdiplusResourcesCache::GetSolidBrush(color),
                     reinterpret_cast<const GpPoint *>(points.data()), static_cast<INT>(points.size()),
                     FillModeAlternate);
}

// ---- World transforms --------------------------------------------------------------------

namespace {
// A GDI+ matrix for the scope of one call.
class TMatrix {
public:
    // The default matrix is the identity. The XFORM constructor passes eM11, eM12, eM21, eM22, eDx
    // and eDy in GDI+ matrix order.
    TMatrix() { obGdipCheck(GdipCreateMatrix(&FHandle)); }
    explicit TMatrix(const XFORM &x) {
        obGdipCheck(GdipCreateMatrix2(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy, &FHandle));
    }
    ~TMatrix() {
        if (FHandle) GdipDeleteMatrix(FHandle);
    }
    TMatrix(const TMatrix &) = delete;
    TMatrix &operator=(const TMatrix &) = delete;
    GpMatrix *Get() const { return FHandle; }
    // Hands the handle to the caller, who must then delete it; the destructor skips a released
    // matrix.
    GpMatrix *Release() { return std::exchange(FHandle, nullptr); }

private:
    GpMatrix *FHandle = nullptr;
};
} // namespace

// The length of one device pixel in world units: sqrt(2) over the device length of the
// world's unit diagonal.
void TORBGdiplusRender::UpdatePixelSize() {
    FPixelSize = 1.0f;
    if (!FGraphics) return;
    TMatrix matrix;
    if (GdipGetWorldTransform(FGraphics, matrix.Get()) != Ok) return;
    GpPointF points[2] = {{0, 0}, {1, 1}};
    if (GdipTransformMatrixPoints(matrix.Get(), points, 2) != Ok) return;
    // Example: a scale of 2 maps (1,1) to (2,2), so d is about 2.83 and the pixel size is 1.41 /
    // 2.83 = 0.5. A pure rotation keeps d at sqrt 2, which gives 1. Translation cancels out in the
    // difference. A collapsed transform (d = 0) keeps 1.
    const float d = std::hypot(points[1].X - points[0].X, points[1].Y - points[0].Y);
    if (d > 0) FPixelSize = std::sqrt(2.0f) / d;
}

void TORBGdiplusRender::ModifyWorldTransform(const XFORM &transform) {
    TMatrix matrix(transform);
    // Prepending applies the new transform to world coordinates before the existing one, so it
    // works in the current world space.
    obGdipCheck(GdipMultiplyWorldTransform(CurrentGraphics(), matrix.Get(), MatrixOrderPrepend));
    UpdatePixelSize();
}

void TORBGdiplusRender::SetWorldTransform(const XFORM &transform) {
    TMatrix matrix(transform);
    obGdipCheck(GdipSetWorldTransform(CurrentGraphics(), matrix.Get()));
    UpdatePixelSize();
}

// Pushes a copy of the current transform; the stack owns it until RestoreWorldTransform or the
// destructor deletes it.
void TORBGdiplusRender::SaveWorldTransform() {
    TMatrix matrix;
    obGdipCheck(GdipGetWorldTransform(CurrentGraphics(), matrix.Get()));
    FWorldTransforms.push_back(matrix.Release());
}

void TORBGdiplusRender::RestoreWorldTransform() {
    if (FWorldTransforms.empty()) return;
    GpMatrix *matrix = FWorldTransforms.back();
    FWorldTransforms.pop_back();
    // As with the clip stack, the popped matrix is deleted before any failure is thrown.
    const GpStatus status = GdipSetWorldTransform(CurrentGraphics(), matrix);
    GdipDeleteMatrix(matrix);
    obGdipCheck(status);
    UpdatePixelSize();
}

void TORBGdiplusRender::ScaleWorldTransform(float scaleX, float scaleY) {
    obGdipCheck(GdipScaleWorldTransform(CurrentGraphics(), scaleX, scaleY, MatrixOrderPrepend));
    UpdatePixelSize();
}

void TORBGdiplusRender::TranslateWorldTransform(float dx, float dy) {
    // The pixel size is not recomputed, because a translation cannot change it.
    obGdipCheck(GdipTranslateWorldTransform(CurrentGraphics(), dx, dy, MatrixOrderPrepend));
}

// Maps the points in place from world to device coordinates with the current world transform.
void TORBGdiplusRender::TransformPoints(TPointF *points, int32_t count) {
    if (!points || count <= 0) return;
    TMatrix matrix;
    obGdipCheck(GdipGetWorldTransform(CurrentGraphics(), matrix.Get()));
    static_assert(sizeof(TPointF) == sizeof(GpPointF));
    obGdipCheck(GdipTransformMatrixPoints(matrix.Get(), reinterpret_cast<GpPointF *>(points), count));
}

// Affects only later drawing; the call's status is ignored.
void TORBGdiplusRender::SetSmoothingMode(SmoothingMode mode) { GdipSetSmoothingMode(FGraphics, mode); }

// The DC is released when this method leaves, even if proc throws. proc always gets an empty
// rectangle.
void TORBGdiplusRender::GdiDraw(const std::function<void(HDC dc, const RECT &rect)> &proc) {
    GpGraphics *graphics = CurrentGraphics();
    HDC dc = nullptr;
    obGdipCheck(GdipGetDC(graphics, &dc));
    const auto releaseDC = obScopeExit([graphics, dc] { GdipReleaseDC(graphics, dc); });
    proc(dc, RECT{});
}

// ---------------------------------------------------------------------------------------
// TORBGdiplusPaintCanvas

TORBGdiplusPaintCanvas::~TORBGdiplusPaintCanvas() {
    // Deletes the outer graphics that were pushed by nested BeginPaint calls and not yet popped.
    for (GpGraphics *graphics : FStack) GdipDeleteGraphics(graphics);
}

// Paints may nest: the current graphics is pushed and the new one becomes current. Example:
// BeginPaint(A), BeginPaint(B), EndPaint leaves A current again.
void TORBGdiplusPaintCanvas::BeginPaint(HDC dc) {
    GpGraphics *graphics = nullptr;
    obGdipCheck(GdipCreateFromHDC(dc, &graphics));
    if (FGraphics) FStack.push_back(FGraphics);
    FGraphics = graphics;
    UpdatePixelSize();
}

void TORBGdiplusPaintCanvas::BeginPaint(TCanvas *canvas) { BeginPaint(canvas->Handle()); }

void TORBGdiplusPaintCanvas::EndPaint() {
    // Deletes the innermost graphics and restores the one it covered; with no outer paint the
    // canvas is left without graphics.
    if (FGraphics) GdipDeleteGraphics(FGraphics);
    FGraphics = nullptr;
    if (!FStack.empty()) {
        FGraphics = FStack.back();
        FStack.pop_back();
    }
    UpdatePixelSize();
}

// ---------------------------------------------------------------------------------------
// TORBGdiplusResourcesCache

GpBrush *TORBGdiplusResourcesCache::GetSolidBrush(TAlphaColor color) {
    // A nullptr comparer leaves key equality to the cache manager's default. The cache owns each
    // brush, so callers must never delete one.
    auto *cache = CacheOf(gBrushes, kBrushCapacity, nullptr, [](GpSolidFill *brush) { GdipDeleteBrush(brush); });
    GpSolidFill *brush = nullptr;
    if (cache->TryGetValue(color, brush)) return brush;
    obGdipCheck(GdipCreateSolidFill(ToArgb(color), &brush));
    cache->Add(color, brush);
    return brush;
}

GpPen *TORBGdiplusResourcesCache::GetPen(TAlphaColor color, TORB2DRenderStrokeStyle style, float width) {
    auto *cache =
        CacheOf(gPens, kPenCapacity, std::make_shared<TPenKeyComparer>(), [](GpPen *pen) { GdipDeletePen(pen); });
    // Dash style is part of the key, so the same colour and width in two styles gives two pens.
    const TPenKey key{color, static_cast<uint8_t>(style), width};
    GpPen *pen = nullptr;
    if (cache->TryGetValue(key, pen)) return pen;
    obGdipCheck(GdipCreatePen1(ToArgb(color), width, UnitPixel, &pen));
    const GpStatus status = GdipSetPenDashStyle(pen, ToDashStyle(style));
    // A pen whose dash style cannot be set is deleted before the throw and never cached.
    if (status != Ok) {
        GdipDeletePen(pen);
        obGdipCheck(status);
    }
    cache->Add(key, pen);
    return pen;
}

LOGFONTW obFontDataToLogFont(const TORBFontData &data) {
    LOGFONTW result{};
    result.lfHeight = data.Height;
    // The one Orientation value sets both the escapement and the character orientation. A rotated
    // font asks for TrueType-only output.
    result.lfEscapement = data.Orientation;
    result.lfOrientation = data.Orientation;
    const TFontStyles style = TFontStyles::FromBits(data.Style);
    // Only bold and regular weights result, 700 or 400, from the single bold style bit.
    result.lfWeight = style.Contains(TFontStyle::fsBold) ? FW_BOLD : FW_NORMAL;
    result.lfItalic = style.Contains(TFontStyle::fsItalic) ? 1 : 0;
    result.lfUnderline = style.Contains(TFontStyle::fsUnderline) ? 1 : 0;
    result.lfStrikeOut = style.Contains(TFontStyle::fsStrikeOut) ? 1 : 0;
    result.lfCharSet = data.Charset;
    // A default charset in the data is replaced by the program's own default charset.
    if (result.lfCharSet == DEFAULT_CHARSET) result.lfCharSet = obDefaultFontCharset();
    result.lfOutPrecision = data.Orientation != 0 ? OUT_TT_ONLY_PRECIS : OUT_DEFAULT_PRECIS;
    result.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    result.lfQuality = data.Quality;
    result.lfPitchAndFamily = obFontPitchToLogFont(data.Pitch);
    // The face name must keep its terminator: a longer name is cut one short of the limit.
    const size_t length = std::min<size_t>(data.Name.size(), LF_FACESIZE - 1);
    std::wmemcpy(result.lfFaceName, data.Name.data(), length);
    result.lfFaceName[length] = L'\0';
    return result;
}

// A hit returns the cached font. A miss builds a LOGFONTW and creates the font against the measure
// canvas DC. After one retry with the fallback face, any failure still throws and nothing is
// cached. The entry is keyed by the requested data, so later requests for an unknown face get the
// fallback font straight from the cache.
GpFont *TORBGdiplusResourcesCache::GetFont(const TORBFontData &data) {
    auto *cache = CacheOf(gFonts, kFontCapacity, std::make_shared<TORBFontDataComparer>(),
                          [](GpFont *font) { GdipDeleteFont(font); });
    GpFont *font = nullptr;
    if (cache->TryGetValue(data, font)) return font;
    LOGFONTW logFont = obFontDataToLogFont(data);
    GpStatus status;
    {
        TORBMeasureCanvasLock measure;
        status = gCreateFont(measure.DC(), &logFont, &font);
        // A face GDI+ does not know, or one it cannot draw (not TrueType), falls back once.
        if (status == FontFamilyNotFound || status == NotTrueTypeFont) {
            std::wcscpy(logFont.lfFaceName, kFallbackFontName);
            status = gCreateFont(measure.DC(), &logFont, &font);
        }
    }
    obGdipCheck(status);
    cache->Add(data, font);
    return font;
}

// These counts do not create a cache; an unused one reports 0.
int32_t TORBGdiplusResourcesCache::BrushCount() { return CountOf(gBrushes); }
int32_t TORBGdiplusResourcesCache::FontCount() { return CountOf(gFonts); }
int32_t TORBGdiplusResourcesCache::PenCount() { return CountOf(gPens); }

void TORBGdiplusResourcesCache::Finalize() {
    // Frees the three caches; the next Get call creates its cache again.
    gBrushes.reset();
    gFonts.reset();
    gPens.reset();
}

TORBGdipCreateFontFunc obSetGdipCreateFontFunc(TORBGdipCreateFontFunc func) {
    // Returns the factory that was in use before. Null restores the default. Fonts already cached
    // keep the factory that made them.
    return std::exchange(gCreateFont, func ? func : &CreateFontFromLogFont);
}

// ---------------------------------------------------------------------------------------
// Free functions

TORBGdiplusPaintCanvas *obGdipPaintCanvas() { return gPaintCanvas.get(); }

// Unlike CreateImage, a failure returns null instead of throwing. The stride is width * 4.
GpBitmap *obGdipCreateBitmap(int32_t width, int32_t height, void *bits, PixelFormat format) {
    GpBitmap *bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(width, height, width * 4, format, static_cast<BYTE *>(bits), &bitmap) != Ok)
        return nullptr;
    return bitmap;
}

void obGdipDrawFocusRect(HDC dc, const RECT &rect, TAlphaColor color) {
    // The None colour draws nothing.
    if (color == TAlphaColor::None) return;
    // The dots line up with those of neighbouring rectangles drawn in the same window.
    POINT windowOrigin{}, oldBrushOrigin{};
    GetWindowOrgEx(dc, &windowOrigin);
    SetBrushOrgEx(dc, windowOrigin.x, windowOrigin.y, &oldBrushOrigin);
    // restoreOrigin is declared before stage, so stage is destroyed first and the old brush origin
    // comes back afterwards.
    const auto restoreOrigin = obScopeExit([&] { SetBrushOrgEx(dc, oldBrushOrigin.x, oldBrushOrigin.y, nullptr); });
    TORBGdiplusPaintStage stage(obGdipPaintCanvas(), dc);
    // Drawn as a dotted outline one unit wide on the shared paint canvas, which needs
    // InitializeORBGraphicsExGdip to have run.
    obGdipPaintCanvas()->DrawRectangle(rect, color, TORB2DRenderStrokeStyle::ssDot, 1.0f);
}

void obGdipDrawImage(GpGraphics *graphics, GpImage *image, const RECT &destRect, uint8_t alpha, bool tile,
                     const RECT &sourceRect) {
    // Alpha 255 draws with no attributes; any lower alpha uses the shared alpha attributes.
    DrawImageCore(graphics, image, destRect, gAlphaAttributes.For(alpha), tile, sourceRect);
}

// ---------------------------------------------------------------------------------------
// Start-up and shut-down

void InitializeORBGraphicsExGdip() { gPaintCanvas = New<TORBGdiplusPaintCanvas>(); }

// After this obGdipPaintCanvas returns null, the shared attributes are disposed and the caches are
// freed; a later Get call would create its cache again.
void FinalizeORBGraphicsExGdip() {
    gPaintCanvas.reset();
    gAlphaAttributes.Dispose();
    TORBGdiplusResourcesCache::Finalize();
}
