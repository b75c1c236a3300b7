/*
 * Tests the rectangle, size and transform helpers from ORB.Geometry: margins and border masks,
 * centring, splitting, union, scaling, mirroring, mapping between windows, ceiling division, world
 * transforms, fit modes and nine-part patches. Most tests build a const table of input and
 * expected value, run every row in one loop, and stream the row's name or inputs into the failure
 * message so a failing row can be found. The window and device-context tests create real Win32
 * objects and use ASSERT to stop early when creation fails, because the checks that follow would
 * mean nothing without them.
 */
#include "ORB.Geometry.h"

#include "base/HiddenWindow.h"
#include "base/RectCompare.h"

#include "Handles.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <windows.h>

namespace {

using B = TORBBorder;

// r after change: lets a table hold the in-place operations as values.
RECT Changed(RECT r, const std::function<void(RECT &)> &change) {
    // r is a copy taken by value, so the in-place operation never touches the caller's rectangle
    // and every row can start from the same r.
    change(r);
    return r;
}

// name is streamed into the failure message; actual is computed when the table is built, so each
// helper runs once per row.
struct TRectCase {
    const char *name;
    RECT actual, expected;
};

// Margins are read as left, top, right and bottom insets: r {10, 20, 110, 220} with m {1, 2, 3, 4}
// gives {10+1, 20+2, 110-3, 220-4} = {11, 22, 107, 216}.
TEST(RectMargins, DeflateSelectAndMeasureSides) {
    const RECT r{10, 20, 110, 220};
    const RECT m{1, 2, 3, 4};
    // A border set picks the sides that move, so "left and bottom" changes only left (10 to 11)
    // and bottom (220 to 216) and leaves top and right alone.
    const TORBBorders leftBottom{B::mLeft, B::mBottom};
    const TORBBorders topRight{B::mTop, B::mRight};
    const TORBBorders allButBottom{B::mLeft, B::mTop, B::mRight};
    const TORBBorders all{B::mLeft, B::mTop, B::mRight, B::mBottom};
    // Rows work as follows. "by value" insets each selected side by the same 5, so r becomes {15,
    // 25, 105, 220}. "margins between" gives inner minus outer per side, {12-10, 25-20, 110-100,
    // 220-219} = {2, 5, 10, 1}, and the last row shows it undoes obRectContent.
    const TRectCase cases[] = {
        {"deflate", Changed(r, [&](RECT &x) { obRectDeflate(x, m); }), {11, 22, 107, 216}},
        {"content", obRectContent(r, m), {11, 22, 107, 216}},
        {"negative margins inflate", obRectContent(r, RECT{-1, -1, -1, -1}), {9, 19, 111, 221}},
        {"left and bottom", Changed(r, [&](RECT &x) { obRectDeflateBorders(x, m, leftBottom); }), {11, 20, 110, 216}},
        {"top and right", Changed(r, [&](RECT &x) { obRectDeflateBorders(x, m, topRight); }), {10, 22, 107, 220}},
        {"no borders", Changed(r, [&](RECT &x) { obRectDeflateBorders(x, m, {}); }), r},
        {"by value", Changed(r, [&](RECT &x) { obRectDeflateBordersBy(x, 5, allButBottom); }), {15, 25, 105, 220}},
        {"select right only", obRectSelectBorders(m, {B::mRight}), {0, 0, 3, 0}},
        {"select all", obRectSelectBorders(m, all), m},
        {"margins between", obRectMarginsBetween(r, RECT{12, 25, 100, 219}), {2, 5, 10, 1}},
        {"margins between undo content", obRectMarginsBetween(r, obRectContent(r, m)), m},
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(RectMargins, BorderBitsMatchTheSides) {
    // Borders are stored as a bit mask with these values.
    EXPECT_EQ((TORBBorders{B::mLeft}.Bits()), 1u);
    // Each side has its own bit, so a set of sides is the OR of these values and "all" is 15.
    EXPECT_EQ((TORBBorders{B::mTop}.Bits()), 2u);
    EXPECT_EQ((TORBBorders{B::mRight}.Bits()), 4u);
    EXPECT_EQ((TORBBorders{B::mBottom}.Bits()), 8u);
}

// The new start is the floor of (low + high - size) / 2 and the width stays size. It may lie below
// low when size is larger than the range, and the INT_MAX row requires a result without 32-bit
// overflow.
TEST(RectCenter, RoundsTheNewStartTowardMinusInfinity) {
    struct Case {
        LONG low, high, size, newLow;
    };
    const Case cases[] = {
        {0, 5, 2, 1},                                               // 3 / 2 -> 1
        {-5, 0, 2, -4},                                             // -7 / 2 -> -4, not -3
        {0, 10, 4, 3},                                              // even leftover
        {0, 3, 10, -4},                                             // larger than the range: -7 / 2 -> -4
        {100, 100, 0, 100}, {INT_MAX - 1, INT_MAX, 1, INT_MAX - 1}, // the sum would overflow 32 bits
    };
    // Each row is checked on both axes, and the other axis (7..9) must come back unchanged.
    for (const auto &c : cases) {
        RECT horz{c.low, 7, c.high, 9};
        obRectCenterHorz(horz, c.size);
        EXPECT_EQ(horz, (RECT{c.newLow, 7, c.newLow + c.size, 9})) << c.low << ".." << c.high << " / " << c.size;
        RECT vert{7, c.low, 9, c.high};
        obRectCenterVert(vert, c.size);
        EXPECT_EQ(vert, (RECT{7, c.newLow, 9, c.newLow + c.size})) << c.low << ".." << c.high << " / " << c.size;
    }
    // obRectCenter centres both axes at once. x 0..5 with size 2 gives 1..3, and y -5..0 takes the
    // rounding-down case, -4..-2.
    RECT both{0, -5, 5, 0};
    obRectCenter(both, SIZE{2, 2});
    EXPECT_EQ(both, (RECT{1, -4, 3, -2}));
}

// obRectSplit cuts a 15-wide strip from the named side. obRectSplitAt places the strip next to
// position 50, starting there for left and top (50..65) and ending there for right and bottom
// (35..50). Values outside the enum, 4 and 255, return r unchanged.
TEST(RectSplit, TakesAStripAlongASideOrAcrossAtAPosition) {
    const RECT r{10, 20, 110, 220};
    struct Case {
        TSplitRectType side;
        RECT along;  // obRectSplit by 15
        RECT across; // obRectSplitAt 50 by 15
    };
    const Case cases[] = {
        {TSplitRectType::srLeft, {10, 20, 25, 220}, {50, 20, 65, 220}},
        {TSplitRectType::srRight, {95, 20, 110, 220}, {35, 20, 50, 220}},
        {TSplitRectType::srTop, {10, 20, 110, 35}, {10, 50, 110, 65}},
        {TSplitRectType::srBottom, {10, 205, 110, 220}, {10, 35, 110, 50}},
        {static_cast<TSplitRectType>(4), r, r},
        {static_cast<TSplitRectType>(255), r, r},
    };
    for (const auto &c : cases) {
        // The enum is cast to int so the failure message prints a number.
        EXPECT_EQ(obRectSplit(r, c.side, 15), c.along) << int(c.side);
        EXPECT_EQ(obRectSplitAt(r, c.side, 50, 15), c.across) << int(c.side);
    }
}

// Union takes the outer edge of each side: box {10,10,20,20} with other {5,15,30,18} gives
// {5,10,30,20}. Mirroring puts the new left at area.left + area.right - right, so 60..65 in area
// 50..100 becomes 85..90. obRectBounds adds the size to the point, and obRectOffsetNeg subtracts
// the point.
TEST(RectArithmetic, UnionScaleMirrorAndCompare) {
    const RECT box{10, 10, 20, 20};
    const RECT other{5, 15, 30, 18};
    const RECT empty{0, 0, 0, 0};
    const RECT area{0, 0, 100, 50};
    const RECT offsetArea{50, 0, 100, 50};
    const TRectCase cases[] = {
        {"union grows", Changed(box, [&](RECT &x) { obRectUnion(x, other); }), {5, 10, 30, 20}},
        // An empty rectangle still pulls the sides: callers decide what empty means.
        {"union of empty", Changed(box, [&](RECT &x) { obRectUnion(x, empty); }), {0, 0, 20, 20}},
        {"scale up", Changed({10, 20, 30, 40}, [](RECT &x) { obRectScale(x, 3, 2); }), {15, 30, 45, 60}},
        // MulDiv rounds halves away from zero: 3/2 -> 2, -3/2 -> -2, 5/2 -> 3.
        {"scale rounds", Changed({3, -3, 5, 1}, [](RECT &x) { obRectScale(x, 1, 2); }), {2, -2, 3, 1}},
        {"mirror", Changed({10, 0, 30, 5}, [&](RECT &x) { obRectMirrorHorz(x, area); }), {70, 0, 90, 5}},
        {"mirror in offset area",
         Changed({60, 0, 65, 5}, [&](RECT &x) { obRectMirrorHorz(x, offsetArea); }),
         {85, 0, 90, 5}},
        {"from size", obRectFromSize(SIZE{7, 9}), {0, 0, 7, 9}},
        {"bounds", obRectBounds(POINT{-3, 4}, SIZE{7, 9}), {-3, 4, 4, 13}},
        {"offset", obRectOffset(RECT{1, 2, 3, 4}, POINT{10, -20}), {11, -18, 13, -16}},
        {"offset negative", obRectOffsetNeg(RECT{1, 2, 3, 4}, POINT{10, -20}), {-9, 22, -7, 24}},
    };
    for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

    // Only width and height are compared; the position is ignored, so moving the rectangle does
    // not matter but one extra pixel in either direction does.
    EXPECT_TRUE(obRectSameSize(RECT{0, 0, 10, 5}, RECT{100, 200, 110, 205}));
    EXPECT_FALSE(obRectSameSize(RECT{0, 0, 10, 5}, RECT{0, 0, 10, 6}));
    EXPECT_FALSE(obRectSameSize(RECT{0, 0, 10, 5}, RECT{0, 0, 11, 5}));
}

// A null handle stands for the screen. Mapping from a adds a's origin (200, 100). Mapping from a
// to b adds a's origin and subtracts b's (30, 40), so {1, 2} becomes {1+200-30, 2+100-40} = {171,
// 62}.
TEST(RectMap, MapsBetweenWindowsAndTheScreen) {
    const THiddenWindow a(200, 100, 300, 150);
    const THiddenWindow b(30, 40, 50, 50);
    // Without real windows the mapping checks would mean nothing, so the test stops here if either
    // window failed to be created.
    ASSERT_NE(a.Handle(), nullptr);
    ASSERT_NE(b.Handle(), nullptr);
    EXPECT_EQ(obMapRect(a.Handle(), nullptr, RECT{0, 0, 10, 20}), (RECT{200, 100, 210, 120}));
    EXPECT_EQ(obMapRect(nullptr, a.Handle(), RECT{200, 100, 210, 120}), (RECT{0, 0, 10, 20}));
    EXPECT_EQ(obMapRect(a.Handle(), b.Handle(), RECT{1, 2, 3, 4}), (RECT{171, 62, 173, 64}));
}

// Positive dividends round up, for example 7 / 2 gives 4. A zero or negative dividend and a zero
// divisor give 0, and a negative divisor rounds toward plus infinity, so 7 / -2 gives -3. The
// INT_MAX rows require an exact result with no overflow, for example INT_MAX / 2 gives 1073741824.
TEST(DivCeil, RoundsUpAndRefusesNonPositiveDividends) {
    struct Case {
        int32_t a, b, expected;
    };
    const Case cases[] = {
        {7, 2, 4},
        {6, 2, 3},
        {1, 5, 1},
        {1, 1, 1},
        {0, 5, 0},
        {-3, 2, 0},
        {5, 0, 0},
        {7, -2, -3}, // ceil(-3.5)
        {INT_MAX, 1, INT_MAX},
        {INT_MAX, 2, 1073741824},
    };
    for (const auto &c : cases) EXPECT_EQ(obDivCeil(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// SetWorldTransform works only in GM_ADVANCED mode, so the graphics mode is set first. LPtoDP then
// applies the world transform on top of the default identity mapping, so scale (2, 3) sends {10,
// 10} to {20, 30} and translate (5, -7) sends it to {15, 3}.
TEST(XForm, ScalesAndTranslatesThroughTheGraphicsWorldTransform) {
    const TMemoryDC memoryDC(CreateCompatibleDC(nullptr));
    const HDC dc = memoryDC.Get();
    ASSERT_NE(dc, nullptr);
    // SetGraphicsMode returns 0 on failure; the later SetWorldTransform calls would fail without
    // it.
    ASSERT_NE(SetGraphicsMode(dc, GM_ADVANCED), 0);
    struct Case {
        XFORM xform;
        POINT in, out;
    };
    const Case cases[] = {
        {obXFormScale(2.0f, 3.0f), {10, 10}, {20, 30}},
        {obXFormScale(0.5f, 1.0f), {10, 10}, {5, 10}},
        {obXFormTranslate(5.0f, -7.0f), {10, 10}, {15, 3}},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(SetWorldTransform(dc, &c.xform));
        POINT p = c.in;
        ASSERT_TRUE(LPtoDP(dc, &p, 1));
        EXPECT_EQ(p.x, c.out.x);
        EXPECT_EQ(p.y, c.out.y);
    }
}

// Fit modes work as follows. fmOwnSize keeps width x height and fmStretch returns the box. fmFit
// scales by the smaller of box.cx / width and box.cy / height, fmFitShrinkOnly never scales by
// more than 1, and fmFill uses the larger factor. For example, 200 x 100 into 100 x 100 has
// factors 0.5 and 1, so fit gives 100 x 50 and fill gives 200 x 100.
TEST(FitSize, FitsStretchesFillsOrKeepsTheContent) {
    using M = TORBFitMode;
    struct Case {
        SIZE box;
        int32_t width, height;
        M mode;
        SIZE expected;
    };
    const Case cases[] = {
        {{100, 100}, 200, 100, M::fmOwnSize, {200, 100}},
        {{100, 100}, 200, 100, M::fmStretch, {100, 100}},
        {{100, 100}, 200, 100, M::fmFit, {100, 50}},
        {{100, 100}, 200, 100, M::fmFitShrinkOnly, {100, 50}},
        {{100, 100}, 200, 100, M::fmFill, {200, 100}}, // the larger factor, 1, is the height's
        {{100, 100}, 50, 50, M::fmFitShrinkOnly, {50, 50}},
        {{100, 100}, 100, 50, M::fmFitShrinkOnly, {100, 50}}, // smaller factor exactly 1: own size
        {{100, 100}, 50, 25, M::fmFit, {100, 50}},            // fit also enlarges
        {{100, 10}, 10, 10, M::fmFill, {100, 100}},
        {{100, 10}, 10, 10, M::fmFit, {10, 10}},
        // Rounding: 5 x 0.5 = 2.5 goes to the even 2; 7 x 0.5 = 3.5 to 4.
        {{100, 4}, 5, 8, M::fmFit, {2, 4}},
        {{100, 4}, 7, 8, M::fmFit, {4, 4}},
        {{4, 100}, 8, 5, M::fmFit, {4, 2}},
        {{100, 100}, 0, 50, M::fmStretch, {0, 0}},
        {{100, 100}, 50, -1, M::fmOwnSize, {0, 0}},
    };
    // A zero or negative width or height gives {0, 0}, as the last two rows show; halves round to
    // the even neighbour.
    for (const auto &c : cases)
        EXPECT_EQ(obFitSize(c.box, c.width, c.height, c.mode), c.expected)
            << c.width << " x " << c.height << " into " << c.box << " mode " << int(c.mode);
}

// Margins {2, 3, 4, 5} are the widths of the left column, top row, right column and bottom row.
// They give the column bounds 10..12 and 106..110 and the row bounds 20..23 and 215..220. Parts
// are stored in the array order listed below, with the centre last.
TEST(CalculatePatches, SplitsIntoNinePartsInTheirOrder) {
    TORBPatches parts{};
    obCalculatePatches(parts, RECT{2, 3, 4, 5}, RECT{10, 20, 110, 220}, RECT{0, 0, 16, 16}, 0);
    const TORBPatches expected = {{
        {10, 20, 12, 23},     // top-left
        {10, 23, 12, 215},    // left
        {10, 215, 12, 220},   // bottom-left
        {12, 20, 106, 23},    // top
        {12, 215, 106, 220},  // bottom
        {106, 23, 110, 215},  // right
        {106, 20, 110, 23},   // top-right
        {106, 215, 110, 220}, // bottom-right
        {12, 23, 106, 215},   // centre
    }};
    // Parts are compared by index so a failure names the part's number.
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i], expected[i]) << "part " << i;
}

// With zero margins, all eight border parts must be empty and the centre must equal the bounds, in
// each of the modes 0, 1 and 2. ptCenter is the centre's index and also the count of the eight
// border parts stored before it.
TEST(CalculatePatches, ZeroMarginsLeaveOnlyTheCentre) {
    const RECT bounds{5, 6, 50, 60};
    for (uint8_t mode : {0, 1, 2}) {
        TORBPatches parts{};
        obCalculatePatches(parts, RECT{0, 0, 0, 0}, bounds, RECT{0, 0, 10, 10}, mode);
        for (size_t i = 0; i < ptCenter; ++i)
            EXPECT_TRUE(IsRectEmpty(&parts[i])) << "part " << i << " mode " << int(mode);
        EXPECT_EQ(parts[ptCenter], bounds) << "mode " << int(mode);
    }
}

// In mode 2 the centre keeps the size of the source minus the margins, for example 20 - 4 - 4 =
// 12. The space left over in the bounds is shared in the ratio of the near margin to the far
// margin. The corners run from the bounds to the centre, so they take the shared amounts rather
// than the given margins.
TEST(CalculatePatches, CentredModeKeepsTheSourceCentreSize) {
    struct Case {
        RECT margins, bounds, source, centre;
    };
    const Case cases[] = {
        // Source centre 12 x 12; the 88 and 48 pixels left are shared equally.
        {{4, 4, 4, 4}, {0, 0, 100, 60}, {0, 0, 20, 20}, {44, 24, 56, 36}},
        // 28 pixels left over, shared 2 : 6 -> 7 and 21; no vertical margins stay 0.
        {{2, 0, 6, 0}, {0, 0, 40, 10}, {0, 0, 20, 10}, {7, 0, 19, 10}},
        // Rounded by MulDiv: 29 * 1 / 3 = 9.67 -> 10, the rest (19) to the far side.
        {{1, 1, 2, 2}, {10, 10, 50, 50}, {0, 0, 14, 14}, {20, 20, 31, 31}},
    };
    for (const auto &c : cases) {
        TORBPatches parts{};
        obCalculatePatches(parts, c.margins, c.bounds, c.source, 2);
        EXPECT_EQ(parts[ptCenter], c.centre);
        EXPECT_EQ(parts[ptTopLeft], (RECT{c.bounds.left, c.bounds.top, c.centre.left, c.centre.top}));
        EXPECT_EQ(parts[ptBottomRight], (RECT{c.centre.right, c.centre.bottom, c.bounds.right, c.bounds.bottom}));
    }
    // Other modes use the margins as given.
    TORBPatches parts{};
    // Mode 1 with the same inputs gives the bounds inset by the margins, {0+4, 0+4, 100-4, 60-4}.
    obCalculatePatches(parts, RECT{4, 4, 4, 4}, RECT{0, 0, 100, 60}, RECT{0, 0, 20, 20}, 1);
    EXPECT_EQ(parts[ptCenter], (RECT{4, 4, 96, 56}));
}

} // namespace
