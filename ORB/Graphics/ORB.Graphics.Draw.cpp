/*
 * Provides GDI helpers for the drawing library: a small pool of region handles behind clip save
 * and restore, clip and window-origin helpers, memory DCs, and a region built from a DIB's non-key
 * pixels. It also measures and draws text with alignment, end ellipsis and a highlighted range,
 * and draws fills, frames, gradients, arrows, stretched and tiled copies, and font sizing. Text
 * helpers call RequireFont and RequireBrush before using the raw DC, so the canvas's current font
 * and brush are selected. Frames are fills clipped to a border band. The highlight draws the text
 * twice under complementary clips.
 */
#include "ORB.Graphics.Draw.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Utils.Common.h"

#include <algorithm>
#include <vector>

namespace {
const wchar_t kSampleText[] = L"Qq";

// Italic glyphs (and every glyph under Wine) may overhang the measured extent.
bool NeedsOverhang(TCanvas *canvas, TEXTMETRICW &metrics) {
    // The metrics are filled whatever is returned; callers read tmAveCharWidth only when the
    // result is true.
    GetTextMetricsW(canvas->Handle(), &metrics);
    return canvas->Font()->Style().Contains(TFontStyle::fsItalic) || IsWine;
}

} // namespace

// ---- Region pool ---------------------------------------------------------------------

std::array<std::atomic<HRGN>, 8> TORBRegionManager::FSlots{};

HRGN TORBRegionManager::Take() {
    // exchange empties the slot as it reads it, so two threads never take the same pooled region;
    // when every slot is empty a new empty region is made.
    for (auto &slot : FSlots)
        if (HRGN region = slot.exchange(nullptr)) return region;
    return CreateRectRgn(0, 0, 0, 0);
}

void TORBRegionManager::Release(HRGN region) {
    // The region carried so far is swapped into each slot in turn. A null coming out means a free
    // slot was filled and the loop stops. With all 8 slots full, the region pushed out of the last
    // slot is the one deleted below.
    for (auto &slot : FSlots) {
        if (!region) return;
        region = slot.exchange(region);
    }
    TRegionHandle{region}.Reset(); // no room left: deleted
}

void TORBRegionManager::Clear() {
    // Empties every slot and deletes the region it held.
    for (auto &slot : FSlots) TRegionHandle{slot.exchange(nullptr)}.Reset();
}

// ---- Clips and origins ---------------------------------------------------------------

HRGN obSaveClipRegion(HDC dc) {
    HRGN region = TORBRegionManager::Take();
    // GetClipRgn returns 1 only when the DC has a clip region. For 0 (no clip) or an error the
    // region goes back to the pool, and nullptr stands for "no clip".
    if (GetClipRgn(dc, region) == 1) return region;
    TORBRegionManager::Release(region);
    return nullptr;
}

void obRestoreClipRegion(HDC dc, HRGN region) {
    // Selecting null removes all clipping, so a nullptr from obSaveClipRegion restores the
    // unclipped state; SelectClipRgn copies the region, so it can return to the pool.
    SelectClipRgn(dc, region);
    if (region) TORBRegionManager::Release(region);
}

bool obIntersectClipRect(HDC dc, const RECT &r) {
    return IntersectClipRect(dc, r.left, r.top, r.right, r.bottom) != NULLREGION;
}

void obExcludeClipRect(HDC dc, const RECT &r) { ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom); }

// An empty rectangle counts as invisible without asking GDI.
bool obRectVisible(TCanvas *canvas, const RECT &r) { return !obRectIsEmpty(r) && RectVisible(canvas->Handle(), &r); }

void obSetWindowOrg(HDC dc, POINT origin) { SetWindowOrgEx(dc, origin.x, origin.y, nullptr); }

void obMoveWindowOrg(HDC dc, POINT delta) {
    POINT origin{};
    GetWindowOrgEx(dc, &origin);
    // Subtracting the delta moves drawing by +delta: origin (0, 0) with delta (5, 3) becomes (-5,
    // -3), so logical (0, 0) lands at device (5, 3).
    SetWindowOrgEx(dc, origin.x - delta.x, origin.y - delta.y, nullptr);
}

HDC obCreateMemoryDC(HDC dc, const RECT &r, HBITMAP &bitmap) {
    HDC memDC = CreateCompatibleDC(dc);
    // The bitmap covers only r, and the window origin at r's corner lets callers keep drawing in
    // the source DC's logical coordinates; free both with obDeleteMemoryDC.
    bitmap = CreateCompatibleBitmap(dc, r.right - r.left, r.bottom - r.top);
    SelectObject(memDC, bitmap);
    SetWindowOrgEx(memDC, r.left, r.top, nullptr);
    RECT clip{};
    // The source DC's clip box, in the same logical coordinates, also limits drawing into the
    // memory DC.
    if (GetClipBox(dc, &clip) != ERROR) IntersectClipRect(memDC, clip.left, clip.top, clip.right, clip.bottom);
    return memDC;
}

void obDeleteMemoryDC(HDC memDC, HBITMAP bitmap) {
    TMemoryDC{memDC}.Reset(); // the DC first, so the bitmap is no longer selected
    TBitmapHandle{bitmap}.Reset();
}

HRGN obCreateRegionFromDib(const TORBDib *dib) {
    if (!dib || dib->IsEmpty()) return nullptr;
    // Pending GDI drawing into the DIB must reach its bits before the pixels are read.
    GdiFlush();
    TRegionHandle result;
    const TORBPixel32 *row = dib->Colors();
    // The pixel pointer advances by Width per row, and y is the row the region gets.
    for (int32_t y = 0; y < dib->Height(); ++y, row += dib->Width()) {
        int32_t x = 0;
        // Each row is split into runs of non-key pixels, and each run becomes a one-pixel-high
        // rectangle ORed into the result. For the row K A A K A, the runs are x 1..3 and 4..5.
        while (x < dib->Width()) {
            while (x < dib->Width() && TORBColors::IsMask(row[x])) ++x;
            const int32_t start = x;
            while (x < dib->Width() && !TORBColors::IsMask(row[x])) ++x;
            // An empty run only happens when key pixels reach the end of the row.
            if (x == start) continue;
            TRegionHandle run(CreateRectRgn(start, y, x, y + 1));
            if (!result)
                result = std::move(run);
            else
                CombineRgn(result.Get(), result.Get(), run.Get(), RGN_OR);
        }
    }
    return result.Release();
}

// ---- Text ----------------------------------------------------------------------------

SIZE obTextSize(TCanvas *canvas, const std::wstring &text) {
    // Empty text gives 0 x 0 without touching the DC.
    if (text.empty()) return SIZE{0, 0};
    canvas->RequireFont();
    SIZE size{0, 0};
    GetTextExtentPoint32W(canvas->Handle(), text.c_str(), int(text.size()), &size);
    TEXTMETRICW metrics{};
    // Half the average character width is added to the width only, to cover overhanging glyphs.
    if (NeedsOverhang(canvas, metrics)) size.cx += metrics.tmAveCharWidth / 2;
    return size;
}

int32_t obDrawTextFlags(TCanvas *canvas, RECT &r, const std::wstring &text, UINT flags) {
    canvas->RequireFont();
    canvas->RequireBrush();
    const int32_t height = DrawTextW(canvas->Handle(), text.c_str(), int(text.size()), &r, flags);
    TEXTMETRICW metrics{};
    // Only with DT_CALCRECT is r a measurement, so only then does it get the overhang allowance.
    if ((flags & DT_CALCRECT) && NeedsOverhang(canvas, metrics)) r.right += metrics.tmAveCharWidth / 2;
    return height;
}

// The text as it is: "&" is no prefix marker (the label draws it as it is).
SIZE obTextSizeWrapped(TCanvas *canvas, const std::wstring &text, int32_t maxWidth) {
    RECT r{0, 0, maxWidth, 2};
    // DT_CALCRECT with DT_WORDBREAK wraps at r's width and rewrites r to the wrapped extent; the
    // initial height of 2 is only a starting value.
    obDrawTextFlags(canvas, r, text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int32_t obCanvasFontHeight(TCanvas *canvas) { return obTextSize(canvas, kSampleText).cy; }

int32_t obFontHeight(const TFont *font) {
    TORBMeasureCanvas *canvas = obMeasureCanvas();
    // The measuring canvas is shared, so it stays locked while its font is replaced and measured.
    TCanvasLock locked(canvas);
    canvas->Font()->Assign(font);
    return obCanvasFontHeight(canvas);
}

void obTextOut(TCanvas *canvas, int32_t x, int32_t y, const std::wstring &text, const RECT *clipRect) {
    canvas->RequireFont();
    canvas->RequireBrush();
    // Without clipRect the text is drawn unclipped.
    ExtTextOutW(canvas->Handle(), x, y, clipRect ? ETO_CLIPPED : 0, clipRect, text.c_str(), UINT(text.size()), nullptr);
}

int32_t obTextEndEllipsis(TCanvas *canvas, std::wstring &text, SIZE &size, int32_t maxWidth) {
    // The text already fits, so it is left unchanged and its whole length is reported.
    if (maxWidth >= size.cx) return int32_t(text.size());
    const SIZE ellipsis = obTextSize(canvas, std::wstring(1, kEllipsis));
    int fit = 0;
    SIZE ignored{};
    // Finds how many characters fit in the width left after the ellipsis, floored at 0. For
    // maxWidth 50 and an ellipsis of 6, that is 44 pixels; if 7 characters fit, the text becomes
    // those 7 plus the ellipsis.
    GetTextExtentExPointW(canvas->Handle(), text.c_str(), int(text.size()), std::max(0, maxWidth - int(ellipsis.cx)),
                          &fit, nullptr, &ignored);
    text.resize(size_t(std::clamp(fit, 0, int(text.size()))));
    const int32_t kept = int32_t(text.size());
    text += kEllipsis;
    // The result is the count of original characters kept, which the highlight uses; size now
    // describes the shortened text.
    size = obTextSize(canvas, text);
    return kept;
}

namespace {
// The text's top-left in r for the alignments, kept inside r's top-left when asked.
POINT PlaceText(const RECT &r, SIZE size, TAlignment horz, TVerticalAlignment vert, bool keepInBounds) {
    POINT p{r.left, r.top};
    if (horz == TAlignment::taRightJustify)
        p.x = r.right - size.cx;
    else if (horz == TAlignment::taCenter)
        p.x = (r.left + r.right - size.cx) / 2;
    if (vert == TVerticalAlignment::taAlignBottom)
        p.y = r.bottom - size.cy;
    else if (vert == TVerticalAlignment::taVerticalCenter)
        p.y = (r.top + r.bottom - size.cy) / 2;
    // For text wider than r, centring gives a start before r.left; the clamp keeps the text's
    // start visible.
    if (keepInBounds) {
        p.x = std::max(p.x, r.left);
        p.y = std::max(p.y, r.top);
    }
    return p;
}

UINT DrawTextAlignment(TAlignment horz, TVerticalAlignment vert) {
    UINT flags = horz == TAlignment::taRightJustify ? DT_RIGHT : horz == TAlignment::taCenter ? DT_CENTER : DT_LEFT;
    flags |= vert == TVerticalAlignment::taAlignBottom      ? DT_BOTTOM
             : vert == TVerticalAlignment::taVerticalCenter ? DT_VCENTER
                                                            : DT_TOP;
    return flags;
}
} // namespace

void obTextDraw(TCanvas *canvas, const std::wstring &text, const RECT &r, TAlignment horzAlignment,
                TVerticalAlignment vertAlignment, bool endEllipsis, bool keepInBounds, bool wordWrap) {
    if (text.empty() || !obRectVisible(canvas, r)) return;
    // Wrapped text, or text with line breaks, is handed to DrawTextW; keepInBounds plays no part
    // on this path.
    if (wordWrap || text.find(L'\r') != std::wstring::npos) {
        RECT box = r;
        UINT flags = DrawTextAlignment(horzAlignment, vertAlignment);
        if (endEllipsis) flags |= DT_END_ELLIPSIS;
        if (wordWrap) flags |= DT_WORDBREAK;
        obDrawTextFlags(canvas, box, text, flags);
        return;
    }
    // Top-left without an ellipsis needs no measuring: the text starts at r's corner, clipped to
    // r.
    if (horzAlignment == TAlignment::taLeftJustify && vertAlignment == TVerticalAlignment::taAlignTop && !endEllipsis) {
        obTextOut(canvas, r.left, r.top, text, &r);
        return;
    }
    std::wstring shown = text;
    SIZE size = obTextSize(canvas, shown);
    // The ellipsis is cut on a copy, so the caller's text is untouched.
    if (endEllipsis) obTextEndEllipsis(canvas, shown, size, r.right - r.left);
    const POINT p = PlaceText(r, size, horzAlignment, vertAlignment, keepInBounds);
    obTextOut(canvas, p.x, p.y, shown, &r);
}

void obTextDrawHighlight(TCanvas *canvas, const std::wstring &text, const RECT &r, TAlignment horzAlignment,
                         TVerticalAlignment vertAlignment, bool endEllipsis, int32_t highlightStart,
                         int32_t highlightFinish, TColor highlightColor, TColor highlightTextColor) {
    if (highlightStart >= highlightFinish) {
        // An empty or inverted range draws plain text without keepInBounds, whereas the
        // highlighted path places text with keepInBounds on.
        obTextDraw(canvas, text, r, horzAlignment, vertAlignment, endEllipsis, false, false);
        return;
    }
    if (text.empty() || !obRectVisible(canvas, r)) return;
    std::wstring shown = text;
    SIZE size = obTextSize(canvas, shown);
    if (endEllipsis) {
        const int32_t kept = obTextEndEllipsis(canvas, shown, size, r.right - r.left);
        // The highlight cannot cover characters replaced by the ellipsis.
        highlightFinish = std::min(highlightFinish, kept);
    }
    highlightStart = std::clamp(highlightStart, 0, int32_t(shown.size()));
    // Start is clamped first so that finish never falls below it: start -3 and finish 99 on 5
    // characters give 0 and 5.
    highlightFinish = std::clamp(highlightFinish, highlightStart, int32_t(shown.size()));
    const POINT p = PlaceText(r, size, horzAlignment, vertAlignment, true);
    // The plain extents of the two heads: the overhang allowance of obTextSize belongs after a
    // text's last character and would shift the highlight off its characters.
    const RECT highlight{p.x + canvas->TextWidth(shown.substr(0, size_t(highlightStart))), r.top,
                         p.x + canvas->TextWidth(shown.substr(0, size_t(highlightFinish))), r.bottom};
    HDC dc = canvas->Handle();
    {
        // First pass: the whole text with the highlight cut out of the clip; the guard restores
        // the clip when the block ends.
        TORBClipRegionGuard clip(dc);
        obExcludeClipRect(dc, highlight);
        obTextOut(canvas, p.x, p.y, shown, &r);
    }
    TORBClipRegionGuard clip(dc);
    // Second pass: only inside the highlight, and nothing at all if that part is clipped away.
    if (!obIntersectClipRect(dc, highlight)) return;
    // Callers that draw text over their own background leave the brush clear, which would
    // fill nothing.
    const TBrushStyle brushStyle = canvas->Brush()->Style();
    canvas->Brush()->SetStyle(bsSolid);
    obFillRect(canvas, highlight, highlightColor);
    const TColor fontColor = canvas->Font()->Color();
    canvas->Font()->SetColor(highlightTextColor);
    // A clear brush keeps the text from repainting a background over the highlight fill.
    canvas->Brush()->SetStyle(bsClear);
    obTextOut(canvas, p.x, p.y, shown, &r);
    // Restores the caller's brush style and font colour.
    canvas->Brush()->SetStyle(brushStyle);
    canvas->Font()->SetColor(fontColor);
}

// ---- Fills and frames ----------------------------------------------------------------

void obFillRect(TCanvas *canvas, const RECT &r, TColor color) {
    if (color == clNone) return;
    canvas->Brush()->SetColor(color);
    canvas->FillRect(r);
}

void obDrawFrameEx(TCanvas *canvas, const RECT &r, TColor color, int32_t thickness, TORBBorders borders) {
    if (color == clNone || obRectIsEmpty(r)) return;
    // Drawn as a fill of r clipped to the border band, as in obDrawFrameExAlpha.
    obWithFrameClip(canvas, r, thickness, borders, [&] { obFillRect(canvas, r, color); });
}

void obDrawFrame(TCanvas *canvas, const RECT &r, TColor color, int32_t thickness) {
    obDrawFrameEx(canvas, r, color, thickness, kAllBorders);
}

void obDrawDoubleFrame(TCanvas *canvas, const RECT &r, TColor outerColor, TColor innerColor, TORBBorders borders) {
    obDrawFrameEx(canvas, r, outerColor, 1, borders);
    RECT inner = r;
    obRectDeflateBordersBy(inner, 1, borders);
    obDrawFrameEx(canvas, inner, innerColor, 1, borders);
}

void obDrawGradient(TCanvas *canvas, const RECT &r, TColor color1, TColor color2, bool vertical) {
    // A None colour or two equal colours give a solid fill; otherwise both colours go opaque to
    // the alpha gradient.
    if (color1 == clNone) return obFillRect(canvas, r, color2);
    if (color2 == clNone || color2 == color1) return obFillRect(canvas, r, color1);
    obDrawGradientAlpha(canvas, r, obAlphaColorFromColor(color1), obAlphaColorFromColor(color2), vertical);
}

// ---- Arrows and copies ---------------------------------------------------------------

SIZE obGetArrowSize(int32_t kind, int32_t targetDpi) {
    // Integer arithmetic: 96 DPI gives n = 2, 144 gives 3 and 192 gives 4. Kinds 0 and 1 are n + 1
    // wide and 2n + 1 tall (3 x 5 at 96 DPI); the other kinds are the transpose.
    const int32_t n = 2 * targetDpi / 96;
    return kind <= 1 ? SIZE{n + 1, 2 * n + 1} : SIZE{2 * n + 1, n + 1};
}

void obDrawArrow(TCanvas *canvas, const RECT &r, TColor color, int32_t kind, int32_t targetDpi) {
    if (color == clNone) return;
    const int32_t n = 2 * targetDpi / 96;
    const SIZE size = obGetArrowSize(kind, targetDpi);
    RECT box = r;
    obRectCenter(box, size);
    canvas->Brush()->SetColor(color);
    // Stroke i lies i pixels from the tip and is 2i + 1 pixels long, centred on the tip.
    for (int32_t i = 0; i <= n; ++i) {
        RECT stroke;
        // The tip is at the left for kind 0, right for 1, top for 2 and bottom for any other kind.
        switch (kind) {
        case 0:
            stroke = {box.left + i, box.top + n - i, box.left + i + 1, box.top + n + i + 1};
            break;
        case 1:
            stroke = {box.right - 1 - i, box.top + n - i, box.right - i, box.top + n + i + 1};
            break;
        case 2:
            stroke = {box.left + n - i, box.top + i, box.left + n + i + 1, box.top + i + 1};
            break;
        default:
            stroke = {box.left + n - i, box.bottom - 1 - i, box.left + n + i + 1, box.bottom - i};
            break;
        }
        canvas->FillRect(stroke);
    }
}

void obDrawDropDownArrow(HDC dc, const RECT &r, TColor color, SIZE arrowSize) {
    if (color == clNone) return;
    const int32_t x0 = (r.left + r.right - arrowSize.cx) / 2;
    const int32_t y0 = (r.top + r.bottom - arrowSize.cy) / 2;
    // The base is along the top and the apex one pixel below the arrow's height; the region and
    // brush are freed by their handles.
    const POINT points[3] = {{x0, y0}, {x0 + arrowSize.cx, y0}, {x0 + arrowSize.cx / 2, y0 + arrowSize.cy + 1}};
    TRegionHandle region(CreatePolygonRgn(points, 3, WINDING));
    TBrushHandle brush(CreateSolidBrush(ColorToColorRef(color)));
    FillRgn(dc, region.Get(), brush.Get());
}

void obStretchCopy(HDC destDC, HDC srcDC, const RECT &destRect, const RECT &srcRect) {
    StretchBlt(destDC, destRect.left, destRect.top, destRect.right - destRect.left, destRect.bottom - destRect.top,
               srcDC, srcRect.left, srcRect.top, srcRect.right - srcRect.left, srcRect.bottom - srcRect.top, SRCCOPY);
}

void obTileCopy(HDC destDC, HDC srcDC, const RECT &destRect, const RECT &srcRect) {
    const int32_t tileW = srcRect.right - srcRect.left, tileH = srcRect.bottom - srcRect.top;
    // Draws nothing for an empty target, an empty tile or a target outside the clip.
    if (obRectIsEmpty(destRect) || tileW <= 0 || tileH <= 0 || !RectVisible(destDC, &destRect)) return;
    TORBClipRegionGuard clip(destDC);
    // Clipping to the target keeps the last partial tiles from spilling past it.
    if (!obIntersectClipRect(destDC, destRect)) return;
    // Rounded-up division: a target 100 wide with 30-wide tiles needs 4 columns, the last cut to
    // 10.
    const int32_t columns = (destRect.right - destRect.left + tileW - 1) / tileW;
    const int32_t rows = (destRect.bottom - destRect.top + tileH - 1) / tileH;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
            BitBlt(destDC, destRect.left + column * tileW, destRect.top + row * tileH, tileW, tileH, srcDC,
                   srcRect.left, srcRect.top, SRCCOPY);
}

// ---- Fonts ---------------------------------------------------------------------------

void obSetFontSize(TFont *font, int32_t size, int32_t targetDpi) {
    // Integer scaling: size 9 at a target of 144 DPI on a 96 PPI font gives 13.
    font->SetSize(size * targetDpi / font->PixelsPerInch());
}

void obSetCanvasFont(TCanvas *canvas, const TFont *font) {
    canvas->Font()->Assign(font);
    // When the PPI differs, the source's pixel height is copied, so the text keeps the same pixel
    // size.
    if (canvas->Font()->PixelsPerInch() != font->PixelsPerInch()) canvas->Font()->SetHeight(font->Height());
}

TOwned<TFont> obCloneFont(const TFont *font) {
    TOwned<TFont> clone = font->NewInstance();
    // The PPI is set before Assign, so the clone has the source's PPI when the values are copied
    // in.
    clone->SetPixelsPerInch(font->PixelsPerInch());
    clone->Assign(font);
    return clone;
}
