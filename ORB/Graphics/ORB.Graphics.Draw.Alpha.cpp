/*
 * Draws alpha-colour fills, frames, gradients, selection and focus rectangles, translucent boxes
 * and colour swatches on a canvas. Filled shapes go through the paint canvas from
 * obGdipPaintCanvas, with a TORBGdiplusPaintStage bound to the canvas's DC for the length of each
 * call. Frames do not draw lines: obWithFrameClip clips to the border band and the rectangle fill
 * runs inside it. The selection rectangle, translucent box and swatch are built from these fills
 * and frames. The swatch lays a checkerboard pattern brush under the colour so that any
 * transparency shows.
 */
#include "ORB.Graphics.Draw.Alpha.h"

#include "Handles.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "ORB.Utils.DPIAware.h"

namespace {
constexpr uint8_t kSelectionAlpha = 100;
constexpr TColor kTranslucentBoxColor = MakeColor(0x8F2929);
constexpr TColor kPreviewFrameColor = MakeColor(0x808080);
constexpr TColor kPreviewCheckerColor = MakeColor(0xBFBFBF);
constexpr int32_t kPreviewCheckerCell = 4;
const wchar_t *const kPreviewDefaultText = L"?";

// The checkerboard of the swatch: cells (0, 0) and (1, 1) of each 2 x 2 block grey, the
// others white, the pattern starting at r's top-left.
void FillChecker(TCanvas *canvas, const RECT &r) {
    // Two cells per side: with kPreviewCheckerCell 4 the pattern is an 8 x 8 DIB repeated by the
    // brush.
    constexpr int32_t size = 2 * kPreviewCheckerCell;
    BITMAPINFO info{};
    obInitBitmapInfoHeader(info.bmiHeader, size, size);
    void *bits = nullptr;
    TBitmapHandle pattern(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // If the DIB cannot be created, no checkerboard is drawn and the colour is filled over
    // whatever lies beneath.
    if (!pattern) return;
    const COLORREF grey = ColorToColorRef(kPreviewCheckerColor);
    // The DIB stores bytes as B, G, R, A, so as a little-endian uint32 the grey is 0xAARRGGBB with
    // alpha forced to FF.
    const uint32_t greyPixel = 0xFF000000 | GetRValue(grey) << 16 | GetGValue(grey) << 8 | GetBValue(grey);
    auto *pixels = static_cast<uint32_t *>(bits);
    // A pixel is grey when x and y fall on the same side of the cell edge: (1, 1) and (6, 6) are
    // grey, while (2, 6) is white.
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            pixels[y * size + x] = (x < kPreviewCheckerCell) == (y < kPreviewCheckerCell) ? greyPixel : 0xFFFFFFFF;
    TBrushHandle brush(CreatePatternBrush(pattern.Get()));
    if (!brush) return;
    HDC dc = canvas->Handle();
    POINT origin{r.left, r.top};
    // SetBrushOrgEx works in device units, so r's logical corner is converted first; the pattern
    // then starts at r even under a window origin.
    LPtoDP(dc, &origin, 1);
    POINT oldOrigin{};
    SetBrushOrgEx(dc, origin.x, origin.y, &oldOrigin);
    FillRect(dc, &r, brush.Get());
    // Restores the old brush origin so that later pattern brushes on this DC are not offset.
    SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
}
} // namespace

void obFillRectAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color) {
    if (!obAlphaColorIsValid(color)) return;
    TORBGdiplusPaintCanvas *render = obGdipPaintCanvas();
    TORBGdiplusPaintStage stage(render, canvas->Handle());
    // FillRectangle takes the four edges, not a width and height.
    const TRectF f = TRectF::FromRect(r);
    render->FillRectangle(f.Left, f.Top, f.Right, f.Bottom, color);
}

void obFillRoundRectAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t radius) {
    // The colour check happens inside obFillRectAlpha on this path.
    if (radius < 1) return obFillRectAlpha(canvas, r, color);
    if (!obAlphaColorIsValid(color)) return;
    TORBGdiplusPaintCanvas *render = obGdipPaintCanvas();
    TORBGdiplusPaintStage stage(render, canvas->Handle());
    // Smoothing is turned on only for the rounded path, so that the corner arcs are antialiased.
    render->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    TOwned<TORB2DRenderPath> path = render->CreatePath();
    path->AddRoundRect(TRectF::FromRect(r), static_cast<float>(radius), static_cast<float>(radius));
    render->FillPath(path.get(), color);
}

void obDrawFrameExAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t thickness, TORBBorders borders) {
    if (!obAlphaColorIsValid(color) || IsRectEmpty(&r)) return;
    // The full rectangle is filled, but only the band within thickness of the chosen borders is
    // inside the clip.
    obWithFrameClip(canvas, r, thickness, borders, [&] { obFillRectAlpha(canvas, r, color); });
}

void obDrawFrameAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color, int32_t thickness) {
    obDrawFrameExAlpha(canvas, r, color, thickness, kAllBorders);
}

void obDrawDoubleFrameAlpha(TCanvas *canvas, const RECT &r, TAlphaColor outerColor, TAlphaColor innerColor,
                            TORBBorders borders) {
    obDrawFrameExAlpha(canvas, r, outerColor, 1, borders);
    RECT inner = r;
    // Only the chosen borders move in by 1, so the inner frame sits just inside the outer one on
    // those sides.
    obRectDeflateBordersBy(inner, 1, borders);
    obDrawFrameExAlpha(canvas, inner, innerColor, 1, borders);
}

void obDrawGradientAlpha(TCanvas *canvas, const RECT &r, TAlphaColor color1, TAlphaColor color2, bool vertical) {
    // This also covers two equal invalid colours: the fill of color2 then draws nothing.
    if (color1 == color2 || !obAlphaColorIsValid(color1)) return obFillRectAlpha(canvas, r, color2);
    if (!obAlphaColorIsValid(color2)) return obFillRectAlpha(canvas, r, color1);
    TORBGdiplusPaintCanvas *render = obGdipPaintCanvas();
    TORBGdiplusPaintStage stage(render, canvas->Handle());
    render->FillRectangleByGradient(r, color1, color2, vertical);
}

void obDrawSelectionRect(TCanvas *canvas, const RECT &r, TAlphaColor color) {
    if (IsRectEmpty(&r) || !obAlphaColorIsValid(color)) return;
    // Component 3 is alpha, so the colour's own alpha is replaced: 100 for the body and 255 for
    // the frame.
    obFillRectAlpha(canvas, r, obAlphaColorSetComponent(color, 3, kSelectionAlpha));
    obDrawFrameAlpha(canvas, r, obAlphaColorSetComponent(color, 3, 255));
}

void obDrawFocusRect(TCanvas *canvas, const RECT &r, TColor color) {
    // Resolved here because obAlphaColorFromColor would map clDefault to TAlphaColor::Default.
    if (color == clDefault) color = canvas->Font()->Color();
    obGdipDrawFocusRect(canvas->Handle(), r, obAlphaColorFromColor(color));
}

void obDrawTranslucentBox(TCanvas *canvas, const RECT &r, uint8_t alpha) {
    obFillRectAlpha(canvas, r, obAlphaColorFromColor(kTranslucentBoxColor, alpha));
    // The one-pixel frame is scaled from 96 DPI to the system DPI by obDpiApply.
    obDrawFrameAlpha(canvas, r, obMakeAlphaColor(alpha, 0, 0, 0), obDpiApply(1, obGetSystemDpi()));
}

void obDrawColorPreview(TCanvas *canvas, const RECT &r, TAlphaColor color) {
    obDrawFrame(canvas, r, kPreviewFrameColor);
    RECT inner = r;
    // After two one-pixel frames the content is deflated by 2 on each side: r (0, 0, 20, 20)
    // leaves (2, 2, 18, 18).
    InflateRect(&inner, -1, -1);
    obDrawFrame(canvas, inner, clWhite);
    InflateRect(&inner, -1, -1);
    if (obAlphaColorIsDefault(color)) {
        obFillRect(canvas, inner, clWhite);
        // Font colour and brush style are saved and restored so the caller's canvas state
        // survives; bsClear stops the text from painting a background over the white fill.
        const TColor oldFontColor = canvas->Font()->Color();
        const TBrushStyle oldBrushStyle = canvas->Brush()->Style();
        canvas->Font()->SetColor(kPreviewFrameColor);
        canvas->Brush()->SetStyle(bsClear);
        obTextDraw(canvas, kPreviewDefaultText, inner, TAlignment::taCenter, TVerticalAlignment::taVerticalCenter);
        canvas->Brush()->SetStyle(oldBrushStyle);
        canvas->Font()->SetColor(oldFontColor);
    } else {
        // The checkerboard is drawn first, so a translucent colour blends over it.
        FillChecker(canvas, inner);
        obFillRectAlpha(canvas, inner, color);
    }
    RECT outer = r;
    InflateRect(&outer, 2, 2);
    // Excluded only after drawing, so the swatch itself is never clipped away.
    obExcludeClipRect(canvas->Handle(), outer);
}
