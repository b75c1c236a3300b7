/*
 * Implements the rectangle, margin, fitting and nine-patch helpers as plain integer and
 * floating-point arithmetic on Win32 RECT, SIZE and POINT values, using MulDiv for scaled division
 * and MapWindowPoints for coordinate mapping. Most public functions either edit a RECT in place or
 * return a new one. The nameless namespace holds the width, centring, rounding and
 * margin-rescaling steps that several of them share. obCalculatePatches builds its nine parts on
 * obRectContent.
 */
#include "ORB.Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t Width(const RECT &r) { return r.right - r.left; }
int32_t Height(const RECT &r) { return r.bottom - r.top; }

// (low + high - size) / 2 rounded toward minus infinity; 64-bit so that no sum overflows.
int32_t CenteredStart(int32_t low, int32_t high, int32_t size) {
    // Example: low 0, high 11, size 4 gives 7 >> 1 = 3, so [3, 7) leaves 3 pixels on the left and
    // 4 on the right; the arithmetic shift floors negative sums too, so -3 >> 1 = -2.
    return static_cast<int32_t>((int64_t{low} + high - size) >> 1);
}

// std::nearbyint rounds in the current floating-point mode, which by default is to nearest with
// ties to even.
int32_t RoundScaled(int32_t value, double factor) { return static_cast<int32_t>(std::nearbyint(value * factor)); }

// The nine-patch margins of centred drawing: the centre keeps the size of the source's
// centre, the sides share the rest of bounds in the proportion of the given margins.
void RescaleMargins(LONG &nearSide, LONG &farSide, int32_t boundsSize, int32_t centreSize) {
    // Both sides zero would make MulDiv divide by zero, so the margins stay 0 and the centre takes
    // all of bounds.
    if (nearSide == 0 && farSide == 0) return;
    const int32_t rest = boundsSize - centreSize;
    // Example: sides 10 and 30, bounds 120, centre 60 give rest 60, near MulDiv(10, 60, 40) = 15
    // and far 45, so the 1:3 proportion holds; far takes the remainder so that the two always add
    // up to rest.
    nearSide = MulDiv(nearSide, rest, nearSide + farSide);
    farSide = rest - nearSide;
}

RECT Part(LONG left, LONG top, LONG right, LONG bottom) { return RECT{left, top, right, bottom}; }

} // namespace

void obRectDeflate(RECT &r, const RECT &margins) {
    r.left += margins.left;
    r.top += margins.top;
    r.right -= margins.right;
    r.bottom -= margins.bottom;
}

RECT obRectContent(const RECT &r, const RECT &margins) {
    RECT result = r;
    obRectDeflate(result, margins);
    return result;
}

void obRectDeflateBorders(RECT &r, const RECT &margins, TORBBorders borders) {
    obRectDeflate(r, obRectSelectBorders(margins, borders));
}

void obRectDeflateBordersBy(RECT &r, int32_t value, TORBBorders borders) {
    obRectDeflateBorders(r, RECT{value, value, value, value}, borders);
}

RECT obRectSelectBorders(const RECT &margins, TORBBorders borders) {
    return RECT{borders.Contains(TORBBorder::mLeft) ? margins.left : 0,
                borders.Contains(TORBBorder::mTop) ? margins.top : 0,
                borders.Contains(TORBBorder::mRight) ? margins.right : 0,
                borders.Contains(TORBBorder::mBottom) ? margins.bottom : 0};
}

// The inverse of obRectDeflate: obRectContent(outer, result) gives inner back.
RECT obRectMarginsBetween(const RECT &outer, const RECT &inner) {
    return RECT{inner.left - outer.left, inner.top - outer.top, outer.right - inner.right, outer.bottom - inner.bottom};
}

void obRectCenterHorz(RECT &r, int32_t width) {
    r.left = CenteredStart(r.left, r.right, width);
    r.right = r.left + width;
}

void obRectCenterVert(RECT &r, int32_t height) {
    r.top = CenteredStart(r.top, r.bottom, height);
    r.bottom = r.top + height;
}

void obRectCenter(RECT &r, const SIZE &size) {
    obRectCenterHorz(r, size.cx);
    obRectCenterVert(r, size.cy);
}

RECT obRectSplit(const RECT &r, TSplitRectType side, int32_t size) {
    RECT result = r;
    switch (side) {
    case TSplitRectType::srLeft:
        // size is not clamped, so a strip wider than r reaches outside it.
        result.right = r.left + size;
        break;
    case TSplitRectType::srRight:
        result.left = r.right - size;
        break;
    case TSplitRectType::srTop:
        result.bottom = r.top + size;
        break;
    case TSplitRectType::srBottom:
        result.top = r.bottom - size;
        break;
    }
    return result;
}

RECT obRectSplitAt(const RECT &r, TSplitRectType side, int32_t position, int32_t size) {
    switch (side) {
    case TSplitRectType::srLeft:
        return RECT{position, r.top, position + size, r.bottom};
    case TSplitRectType::srRight:
        return RECT{position - size, r.top, position, r.bottom};
    case TSplitRectType::srTop:
        return RECT{r.left, position, r.right, position + size};
    case TSplitRectType::srBottom:
        return RECT{r.left, position - size, r.right, position};
    }
    // Reached only for a side value outside the four enumerators.
    return r;
}

void obRectUnion(RECT &r, const RECT &other) {
    r.left = std::min(r.left, other.left);
    r.top = std::min(r.top, other.top);
    r.right = std::max(r.right, other.right);
    r.bottom = std::max(r.bottom, other.bottom);
}

void obRectScale(RECT &r, int32_t numerator, int32_t denominator) {
    // MulDiv rounds to nearest through a 64-bit intermediate; a denominator of 0 makes it return
    // -1 for every side.
    r.left = MulDiv(r.left, numerator, denominator);
    r.top = MulDiv(r.top, numerator, denominator);
    r.right = MulDiv(r.right, numerator, denominator);
    r.bottom = MulDiv(r.bottom, numerator, denominator);
}

void obRectMirrorHorz(RECT &r, const RECT &area) {
    const int32_t width = Width(r);
    // Example: area [0, 100) and r [10, 30) give [70, 90): the new left lies as far from area.left
    // as the old right lay from area.right.
    r.left = area.left + area.right - r.right;
    r.right = r.left + width;
}

bool obRectSameSize(const RECT &r1, const RECT &r2) { return Width(r1) == Width(r2) && Height(r1) == Height(r2); }

RECT obRectFromSize(const SIZE &size) { return RECT{0, 0, size.cx, size.cy}; }

RECT obRectBounds(const POINT &origin, const SIZE &size) {
    return RECT{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
}

RECT obRectOffset(const RECT &r, const POINT &p) {
    return RECT{r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y};
}

RECT obRectOffsetNeg(const RECT &r, const POINT &p) {
    return RECT{r.left - p.x, r.top - p.y, r.right - p.x, r.bottom - p.y};
}

RECT obMapRect(HWND fromWnd, HWND toWnd, const RECT &r) {
    RECT result = r;
    // A RECT is laid out as its top-left and bottom-right POINTs, so mapping two points maps both
    // corners in place.
    MapWindowPoints(fromWnd, toWnd, reinterpret_cast<POINT *>(&result), 2);
    return result;
}

int32_t obDivCeil(int32_t a, int32_t b) {
    // A non-positive a gives 0 whatever b is, and b = 0 gives 0 instead of a division by zero.
    if (a < 1 || b == 0) return 0;
    // a is positive, so the remainder is never negative; a negative b already truncates upwards.
    const int32_t quotient = a / b;
    // Example: 7 and 2 give 3 + 1 = 4; 7 and -2 give -3 from truncation toward zero, which is
    // already ceil(-3.5).
    return b > 0 && a % b != 0 ? quotient + 1 : quotient;
}

XFORM obXFormScale(float scaleX, float scaleY) { return XFORM{scaleX, 0.0f, 0.0f, scaleY, 0.0f, 0.0f}; }

XFORM obXFormTranslate(float dx, float dy) { return XFORM{1.0f, 0.0f, 0.0f, 1.0f, dx, dy}; }

SIZE obFitSize(const SIZE &box, int32_t width, int32_t height, TORBFitMode mode) {
    if (width < 1 || height < 1) return SIZE{0, 0};
    // sx and sy are the factors that make the content's width or height equal the box's; the
    // smaller keeps the whole content inside the box, the larger covers it.
    const double sx = static_cast<double>(box.cx) / width;
    const double sy = static_cast<double>(box.cy) / height;
    switch (mode) {
    case TORBFitMode::fmOwnSize:
        break;
    case TORBFitMode::fmStretch:
        return box;
    case TORBFitMode::fmFitShrinkOnly:
        // Content that already fits in both directions keeps its own size; otherwise it is shrunk
        // exactly as under fmFit.
        if (std::min(sx, sy) >= 1.0) break;
        [[fallthrough]];
    case TORBFitMode::fmFit:
        // Example: box 200 x 100 and content 400 x 100 give sx 0.5 and sy 1, so fmFit yields 200 x
        // 50 and fmFill yields 400 x 100.
        if (sy < sx) return SIZE{RoundScaled(width, sy), box.cy};
        return SIZE{box.cx, RoundScaled(height, sx)};
    case TORBFitMode::fmFill:
        if (sy >= sx) return SIZE{RoundScaled(width, sy), box.cy};
        return SIZE{box.cx, RoundScaled(height, sx)};
    }
    return SIZE{width, height};
}

void obCalculatePatches(TORBPatches &parts, const RECT &margins, const RECT &bounds, const RECT &sourceRect,
                        uint8_t mode) {
    RECT m = margins;
    // The rescaling works on the copy m, so margins itself is never changed.
    if (mode == 2) {
        const RECT centre = obRectContent(sourceRect, margins);
        RescaleMargins(m.left, m.right, Width(bounds), Width(centre));
        RescaleMargins(m.top, m.bottom, Height(bounds), Height(centre));
    }
    // The centre c is bounds less the (possibly rescaled) margins; every other part is cut between
    // the edges of b and c, so the nine parts tile bounds without overlap as long as the margins
    // fit inside it.
    const RECT c = obRectContent(bounds, m);
    const RECT &b = bounds;
    parts[ptTopLeft] = Part(b.left, b.top, c.left, c.top);
    parts[ptLeft] = Part(b.left, c.top, c.left, c.bottom);
    parts[ptBottomLeft] = Part(b.left, c.bottom, c.left, b.bottom);
    parts[ptTop] = Part(c.left, b.top, c.right, c.top);
    parts[ptBottom] = Part(c.left, c.bottom, c.right, b.bottom);
    parts[ptRight] = Part(c.right, c.top, b.right, c.bottom);
    parts[ptTopRight] = Part(c.right, b.top, b.right, c.top);
    parts[ptBottomRight] = Part(c.right, c.bottom, b.right, b.bottom);
    parts[ptCenter] = c;
}
