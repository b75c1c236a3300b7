// ORB.Geometry.h — rectangle, margin, size-fitting, nine-patch and transform arithmetic for
// the drawing and layout code.
//
// Rectangles are RECTs with exclusive right and bottom edges. Margins are RECTs too, whose
// four fields are the widths of the left, top, right and bottom sides. Nothing here checks
// for empty or inverted rectangles unless it says so.
#pragma once

#include "Set.h"

#include <array>
#include <cstdint>
#include <windows.h>

// ---- Types -----------------------------------------------------------------------------

// The sides of a rectangle; as set bits: left 1, top 2, right 4, bottom 8.
enum class TORBBorder : uint8_t { mLeft = 0, mTop = 1, mRight = 2, mBottom = 3 };
using TORBBorders = TSet<TORBBorder>;

// How a content size is fitted into a box (obFitSize).
enum class TORBFitMode : uint8_t {
    fmOwnSize = 0,       // the content's own size
    fmStretch = 1,       // the box
    fmFit = 2,           // proportional, touching the box from inside
    fmFitShrinkOnly = 3, // as fmFit when the content is larger than the box, else its own size
    fmFill = 4,          // proportional, covering the box
};

// The side that obRectSplit and obRectSplitAt work from.
enum class TSplitRectType : uint8_t { srLeft = 0, srRight = 1, srTop = 2, srBottom = 3 };

// A pair of integers, such as the first and last index of a run.
struct TORBRange {
    int32_t Start;
    int32_t Finish;

    static constexpr TORBRange Create(int32_t start, int32_t finish) { return TORBRange{start, finish}; }
};

// The nine parts of obCalculatePatches, in this order.
enum TORBPatchIndex : uint8_t {
    ptTopLeft = 0,
    ptLeft = 1,
    ptBottomLeft = 2,
    ptTop = 3,
    ptBottom = 4,
    ptRight = 5,
    ptTopRight = 6,
    ptBottomRight = 7,
    ptCenter = 8,
};
using TORBPatches = std::array<RECT, 9>;

// ---- Rectangles ------------------------------------------------------------------------

inline int32_t obRectWidth(const RECT &r) { return r.right - r.left; }
inline int32_t obRectHeight(const RECT &r) { return r.bottom - r.top; }
// r has no area: no width or no height (or is inverted).
inline bool obRectIsEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
// p lies inside r (the right and bottom edges excluded).
inline bool obPointInRect(const RECT &r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// ---- Margins ---------------------------------------------------------------------------

// Moves every side of r inwards by its margin.
void obRectDeflate(RECT &r, const RECT &margins);
// A deflated copy of r.
RECT obRectContent(const RECT &r, const RECT &margins);
// Moves inwards only the sides in borders, by their margins / by value.
void obRectDeflateBorders(RECT &r, const RECT &margins, TORBBorders borders);
void obRectDeflateBordersBy(RECT &r, int32_t value, TORBBorders borders);
// margins with every side not in borders set to 0.
RECT obRectSelectBorders(const RECT &margins, TORBBorders borders);
// The margins that deflate outer into inner.
RECT obRectMarginsBetween(const RECT &outer, const RECT &inner);

// ---- Placing and splitting -------------------------------------------------------------

// Gives r the width, centred on its old horizontal extent; an odd leftover puts the extra
// pixel on the right (the new left is rounded toward minus infinity).
void obRectCenterHorz(RECT &r, int32_t width);
void obRectCenterVert(RECT &r, int32_t height);
void obRectCenter(RECT &r, const SIZE &size);
// The strip of size along one side inside r.
RECT obRectSplit(const RECT &r, TSplitRectType side, int32_t size);
// A strip of size across r whose near edge is at position: left [position, position + size),
// right [position - size, position), top and bottom the same vertically. Any other side
// gives r unchanged.
RECT obRectSplitAt(const RECT &r, TSplitRectType side, int32_t position, int32_t size);
// Grows r to include other; empty rectangles count like any other.
void obRectUnion(RECT &r, const RECT &other);
// Each side scaled by MulDiv(side, numerator, denominator).
void obRectScale(RECT &r, int32_t numerator, int32_t denominator);
// Mirrors r horizontally inside area, keeping its width (for right-to-left layouts).
void obRectMirrorHorz(RECT &r, const RECT &area);
bool obRectSameSize(const RECT &r1, const RECT &r2); // equal widths and equal heights

// ---- Construction and offsets ----------------------------------------------------------

RECT obRectFromSize(const SIZE &size);                    // at (0, 0)
RECT obRectBounds(const POINT &origin, const SIZE &size); // at origin
RECT obRectOffset(const RECT &r, const POINT &p);         // moved by +p
RECT obRectOffsetNeg(const RECT &r, const POINT &p);      // moved by -p
// r mapped from the client coordinates of fromWnd to those of toWnd (nullptr: the screen).
RECT obMapRect(HWND fromWnd, HWND toWnd, const RECT &r);

// ---- Numbers and transforms ------------------------------------------------------------

// a div b rounded up; 0 when a < 1 or b = 0.
int32_t obDivCeil(int32_t a, int32_t b);
// World transforms for SetWorldTransform: a scale on the diagonal; a translation with a unit diagonal.
XFORM obXFormScale(float scaleX, float scaleY);
XFORM obXFormTranslate(float dx, float dy);

// ---- Fitting and nine-patch ------------------------------------------------------------

// The size at which content of width x height is drawn into box under mode; (0, 0) when
// width or height is below 1. Proportional sizes round to nearest, ties to even.
SIZE obFitSize(const SIZE &box, int32_t width, int32_t height, TORBFitMode mode);

// Splits bounds into nine parts (TORBPatchIndex order) by margins: the corners keep the
// margins' sizes, the edges stretch along one axis, the centre along both. With mode 2
// (centred drawing) the margins are first rescaled so that the centre keeps the size of
// sourceRect's centre and the edges share what is left in the margins' proportions.
void obCalculatePatches(TORBPatches &parts, const RECT &margins, const RECT &bounds, const RECT &sourceRect,
                        uint8_t mode);
