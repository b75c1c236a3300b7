// ORB.Graphics.Draw.h — the GDI drawing helpers: a pool of regions, clip and origin
// brackets, memory DCs, text measuring and output with an end ellipsis, fills, frames,
// gradients, arrows, copies, and font sizing. Helpers that take a TColor draw nothing for
// clNone. (The helpers that take alpha colours draw through the GDI+ paint canvas and live
// with it.)
#pragma once

#include "ORB.Geometry.h"
#include "ORB.Graphics.h"

#include <array>
#include <atomic>
#include <string>

// Eight pooled regions, shared between threads. Take hands out a pooled region (or a new
// empty one); Release puts one back, deleting what no longer fits.
class TORBRegionManager {
public:
    static HRGN Take();
    static void Release(HRGN region);
    // Deletes the pooled regions (unit shut-down).
    static void Clear();

private:
    static std::array<std::atomic<HRGN>, 8> FSlots;
};

// Copies the DC's clip region into a pooled region; 0 (and nothing kept) when it has none.
HRGN obSaveClipRegion(HDC dc);
// Selects region as the DC's clip (0 removes clipping) and hands it back to the pool.
void obRestoreClipRegion(HDC dc, HRGN region);
// obSaveClipRegion now, obRestoreClipRegion on scope exit: the bracket of every helper that
// narrows the clip.
class TORBClipRegionGuard {
public:
    explicit TORBClipRegionGuard(HDC dc) : FDC(dc), FSaved(obSaveClipRegion(dc)) {}
    ~TORBClipRegionGuard() { obRestoreClipRegion(FDC, FSaved); }
    TORBClipRegionGuard(const TORBClipRegionGuard &) = delete;
    TORBClipRegionGuard &operator=(const TORBClipRegionGuard &) = delete;

private:
    HDC FDC;
    HRGN FSaved;
};
// Runs fill, which fills r, with the clip narrowed to the part of r within thickness of the
// borders (restored afterwards): the body of every frame helper.
template <typename TFill>
void obWithFrameClip(TCanvas *canvas, const RECT &r, int32_t thickness, TORBBorders borders, TFill fill);
// False only when the clip became empty.
bool obIntersectClipRect(HDC dc, const RECT &r);
void obExcludeClipRect(HDC dc, const RECT &r);
// False for an empty rect, else RectVisible.
bool obRectVisible(TCanvas *canvas, const RECT &r);
void obSetWindowOrg(HDC dc, POINT origin);
// Later drawing lands delta further right and down.
void obMoveWindowOrg(HDC dc, POINT delta);
// A compatible memory DC with a compatible bitmap of the rect's size, its window origin at the
// rect's top-left and its clip narrowed to dc's clip box.
HDC obCreateMemoryDC(HDC dc, const RECT &r, HBITMAP &bitmap);
void obDeleteMemoryDC(HDC memDC, HBITMAP bitmap);
// The region of every pixel whose RGB is not the key colour; 0 when none is.
HRGN obCreateRegionFromDib(const TORBDib *dib);

// ---- Text ----------------------------------------------------------------------------

constexpr wchar_t kEllipsis = L'\u2026';

// (0, 0) for an empty text; else the extent, wider by half an average character when the
// font is italic or the process runs under Wine (whose italics overhang their extent).
SIZE obTextSize(TCanvas *canvas, const std::wstring &text);
// DrawTextW; with DT_CALCRECT the right edge grows as in obTextSize.
int32_t obDrawTextFlags(TCanvas *canvas, RECT &r, const std::wstring &text, UINT flags);
SIZE obTextSizeWrapped(TCanvas *canvas, const std::wstring &text, int32_t maxWidth);
// The height of "Qq".
int32_t obCanvasFontHeight(TCanvas *canvas);
int32_t obFontHeight(const TFont *font);
void obTextOut(TCanvas *canvas, int32_t x, int32_t y, const std::wstring &text, const RECT *clipRect = nullptr);
// Cuts text that is wider than maxWidth to the characters that fit before "…" and updates
// size to the cut text's; returns the number of characters kept (all when nothing is cut).
int32_t obTextEndEllipsis(TCanvas *canvas, std::wstring &text, SIZE &size, int32_t maxWidth);
void obTextDraw(TCanvas *canvas, const std::wstring &text, const RECT &r,
                TAlignment horzAlignment = TAlignment::taLeftJustify,
                TVerticalAlignment vertAlignment = TVerticalAlignment::taAlignTop, bool endEllipsis = false,
                bool keepInBounds = false, bool wordWrap = false);
void obTextDrawHighlight(TCanvas *canvas, const std::wstring &text, const RECT &r, TAlignment horzAlignment,
                         TVerticalAlignment vertAlignment, bool endEllipsis, int32_t highlightStart,
                         int32_t highlightFinish, TColor highlightColor, TColor highlightTextColor);

// ---- Fills, frames, arrows -----------------------------------------------------------

constexpr TORBBorders kAllBorders{TORBBorder::mLeft, TORBBorder::mTop, TORBBorder::mRight, TORBBorder::mBottom};

void obFillRect(TCanvas *canvas, const RECT &r, TColor color);
// Fills the part of r within thickness of the chosen borders.
void obDrawFrameEx(TCanvas *canvas, const RECT &r, TColor color, int32_t thickness, TORBBorders borders);
void obDrawFrame(TCanvas *canvas, const RECT &r, TColor color, int32_t thickness = 1);
void obDrawDoubleFrame(TCanvas *canvas, const RECT &r, TColor outerColor, TColor innerColor,
                       TORBBorders borders = kAllBorders);
// color1 clNone: solid color2; color2 clNone or equal: solid color1; else a linear gradient.
void obDrawGradient(TCanvas *canvas, const RECT &r, TColor color1, TColor color2, bool vertical);

// Arrow kinds: 0 left, 1 right, 2 up, 3 down.
SIZE obGetArrowSize(int32_t kind, int32_t targetDpi);
void obDrawArrow(TCanvas *canvas, const RECT &r, TColor color, int32_t kind, int32_t targetDpi);
void obDrawDropDownArrow(HDC dc, const RECT &r, TColor color, SIZE arrowSize);

void obStretchCopy(HDC destDC, HDC srcDC, const RECT &destRect, const RECT &srcRect);
// Tiles srcRect over destRect from its top-left, clipped to destRect.
void obTileCopy(HDC destDC, HDC srcDC, const RECT &destRect, const RECT &srcRect);

// ---- Fonts ---------------------------------------------------------------------------

void obSetFontSize(TFont *font, int32_t size, int32_t targetDpi);
// Assigns the font, keeping its pixel height when the two PixelsPerInch differ.
void obSetCanvasFont(TCanvas *canvas, const TFont *font);
// A font of the same class and PixelsPerInch with the same properties.
TOwned<TFont> obCloneFont(const TFont *font);

template <typename TFill>
void obWithFrameClip(TCanvas *canvas, const RECT &r, int32_t thickness, TORBBorders borders, TFill fill) {
    HDC dc = canvas->Handle();
    TORBClipRegionGuard clip(dc);
    RECT inner = r;
    obRectDeflateBordersBy(inner, thickness, borders);
    obExcludeClipRect(dc, inner);
    fill();
}
