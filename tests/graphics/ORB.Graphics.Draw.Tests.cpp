/*
 * Exercises the plain GDI drawing, region, clip and text helpers on small white DIBs, reading
 * pixels back as RGB values or as '#'/'.' maps that compare as strings. TWhiteDib wraps a TORBDib,
 * flushes GDI, fills it opaque white and hands out its canvas and DC; a test that draws several
 * pictures uses one TWhiteDib for each. The region pool tests work on TORBRegionManager's shared
 * static state, clearing it first, and one of them runs eight threads at once. When a test has
 * failed, its pictures are saved as PNG files.
 */
#include "GraphicsTestSupport.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Utils.Common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace test_graphics;

namespace {
// An opaque white DIB to draw on.
struct TWhiteDib {
    TORBDib Dib;
    TWhiteDib(int w, int h) : Dib(w, h) {
        // Pending GDI work on the bitmap must finish before its pixel memory is written directly.
        GdiFlush();
        std::fill(Dib.Colors(), Dib.Colors() + Dib.ColorCount(), TORBPixel32{255, 255, 255, 255});
    }
    TCanvas *Canvas() { return Dib.GetCanvas(); }
    HDC DC() { return Canvas()->Handle(); }
    // Black text of the height on a clear background.
    TCanvas *TextCanvas(int32_t height) {
        // A clear brush means that only the glyph ink differs from the white background.
        Canvas()->Font()->SetHeight(height);
        Canvas()->Font()->SetColor(clBlack);
        Canvas()->Brush()->SetStyle(bsClear);
        return Canvas();
    }
    // The pixels whose RGB is colour, as a picture of '#' and '.'.
    std::string Map(TColor color, RECT r) {
        // One line per row from top to bottom, each ending in '\n'; the right and bottom edges are
        // excluded.
        std::string text;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) text += RgbAt(Dib, x, y) == color ? '#' : '.';
            text += '\n';
        }
        return text;
    }
    int Count(TColor color) {
        int n = 0;
        for (int y = 0; y < Dib.Height(); ++y)
            for (int x = 0; x < Dib.Width(); ++x) n += RgbAt(Dib, x, y) == color;
        return n;
    }
    // Saves the picture when the test has failed, so it can be looked at.
    void KeepOnFailure(const wchar_t *name) {
        // HasFailure covers every check of the current test so far, so once any check has failed,
        // each later picture in that test is saved too.
        if (::testing::Test::HasFailure()) {
            Dib.MakeOpaque();
            SavePng(Dib, name);
        }
    }
};

RECT ClipBox(HDC dc) {
    // Zero-initialised, so a failed GetClipBox gives an empty rect.
    RECT r{};
    GetClipBox(dc, &r);
    return r;
}

// EqualRect returns a nonzero BOOL for equal rects, so it is compared with FALSE.
bool SameRect(const RECT &a, const RECT &b) { return EqualRect(&a, &b) != FALSE; }
} // namespace

TEST(RegionPool, TakesReleasesAndDropsTheOldestWhenFull) {
    // Empties the pool so that regions from earlier tests do not change what Take returns.
    TORBRegionManager::Clear();
    // Taking from an empty pool gives a newly made region.
    HRGN fresh = TORBRegionManager::Take();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetObjectType(fresh), DWORD(OBJ_REGION));
    std::vector<HRGN> regions{fresh};
    // Nine regions in all are given back to a pool of eight slots.
    for (int i = 1; i < 9; ++i) regions.push_back(CreateRectRgn(0, 0, i, i));
    for (HRGN r : regions) TORBRegionManager::Release(r);
    // Eight slots: the first one given back was carried out of the last slot and deleted.
    EXPECT_EQ(GetObjectType(regions[0]), 0u);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(GetObjectType(regions[size_t(i)]), DWORD(OBJ_REGION)) << i;
    // Taking empties the slots in order: the last given back comes first.
    EXPECT_EQ(TORBRegionManager::Take(), regions[8]);
    EXPECT_EQ(TORBRegionManager::Take(), regions[7]);
    // Gives both back so that Clear has all eight to delete.
    TORBRegionManager::Release(regions[8]);
    TORBRegionManager::Release(regions[7]);
    TORBRegionManager::Clear();
    // Clear deletes every pooled region.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(GetObjectType(regions[size_t(i)]), 0u) << i;
    TORBRegionManager::Release(nullptr); // nothing to keep
    // Giving back nullptr must not fill a slot, so Take still returns a valid region.
    HRGN again = TORBRegionManager::Take();
    EXPECT_EQ(GetObjectType(again), DWORD(OBJ_REGION));
    TORBRegionManager::Release(again);
}

TEST(RegionPool, NeverHandsOneRegionToTwoThreads) {
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                HRGN r = TORBRegionManager::Take();
                SetRectRgn(r, t, i, t + 1, i + 1); // this thread's mark
                std::this_thread::yield();
                RECT box{};
                GetRgnBox(r, &box);
                if (box.left != t || box.top != i) ++clashes;
                TORBRegionManager::Release(r);
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(clashes, 0);
}

TEST(Clip, SaveRestoreIntersectExclude) {
    TWhiteDib s(20, 20);
    HDC dc = s.DC();
    // With no clip region on the DC there is nothing to save, so nullptr comes back.
    EXPECT_EQ(obSaveClipRegion(dc), nullptr); // no clip region
    // Returns true while something of the DC remains visible.
    EXPECT_TRUE(obIntersectClipRect(dc, RECT{2, 2, 10, 10}));
    HRGN saved = obSaveClipRegion(dc);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(obIntersectClipRect(dc, RECT{5, 5, 15, 15}));
    // (2,2)-(10,10) intersected with (5,5)-(15,15) leaves (5,5)-(10,10).
    EXPECT_TRUE(SameRect(ClipBox(dc), RECT{5, 5, 10, 10}));
    // (12,12)-(14,14) lies outside (5,5)-(10,10), so the clip becomes empty and false comes back.
    EXPECT_FALSE(obIntersectClipRect(dc, RECT{12, 12, 14, 14})); // nothing left
    obRestoreClipRegion(dc, saved);
    EXPECT_TRUE(SameRect(ClipBox(dc), RECT{2, 2, 10, 10}));
    // Cutting out the top strip 2..4 leaves the box (2,4)-(10,10).
    obExcludeClipRect(dc, RECT{2, 2, 10, 4});
    EXPECT_TRUE(SameRect(ClipBox(dc), RECT{2, 4, 10, 10}));
    // Visibility is tested against the clip: (12,12)-(18,18) lies outside the box, and (0,0)-(5,5)
    // overlaps it.
    EXPECT_FALSE(obRectVisible(s.Canvas(), RECT{12, 12, 18, 18}));
    EXPECT_TRUE(obRectVisible(s.Canvas(), RECT{0, 0, 5, 5}));
    EXPECT_FALSE(obRectVisible(s.Canvas(), RECT{5, 5, 5, 9})); // empty
    // Restoring nullptr removes clipping altogether; GetClipRgn then returns 0.
    obRestoreClipRegion(dc, nullptr);
    TRegionHandle probe(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(GetClipRgn(dc, probe.Get()), 0); // no clipping any more
}

TEST(Clip, WindowOriginsMoveTheDrawing) {
    TWhiteDib s(10, 10);
    HDC dc = s.DC();
    obMoveWindowOrg(dc, POINT{3, 2});
    // The moves add up to (4,3), so logical (0,0) lands on device pixel (4,3).
    obMoveWindowOrg(dc, POINT{1, 1});
    obFillRect(s.Canvas(), RECT{0, 0, 1, 1}, clRed);
    EXPECT_EQ(RgbAt(s.Dib, 4, 3), clRed);
    EXPECT_EQ(s.Count(clRed), 1);
    // obSetWindowOrg sets the origin outright instead of moving it.
    obSetWindowOrg(dc, POINT{0, 0});
    obFillRect(s.Canvas(), RECT{0, 0, 1, 1}, clBlue);
    EXPECT_EQ(RgbAt(s.Dib, 0, 0), clBlue);
}

TEST(Clip, MemoryDCStandsForTheRect) {
    TWhiteDib s(20, 20);
    HDC dc = s.DC();
    IntersectClipRect(dc, 0, 0, 12, 12);
    HBITMAP bitmap = nullptr;
    // The memory DC stands for the rect (5,6)-(15,16): its bitmap is 10 x 10 and its window origin
    // is the rect's top-left, so both DCs use the same logical coordinates.
    HDC mem = obCreateMemoryDC(dc, RECT{5, 6, 15, 16}, bitmap);
    ASSERT_NE(mem, nullptr);
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    GetObjectW(bitmap, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 10);
    EXPECT_EQ(bm.bmHeight, 10);
    POINT origin{};
    GetWindowOrgEx(mem, &origin);
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(origin.y, 6);
    // The source's clip box (0,0)-(12,12) narrows the rect's part (5,6)-(15,16).
    EXPECT_TRUE(SameRect(ClipBox(mem), RECT{5, 6, 12, 12}));
    const RECT all{5, 6, 15, 16};
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Fills in logical coordinates and copies back to the same place on the source.
    BitBlt(dc, 5, 6, 10, 10, mem, 5, 6, SRCCOPY);
    // obDeleteMemoryDC deletes the bitmap as well, so its handle is no longer a GDI object.
    obDeleteMemoryDC(mem, bitmap);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
}

TEST(Clip, RegionFromDibCoversTheNonKeyPixels) {
    TORBDib dib(5, 3);
    // Pixels of the key colour are left out of the region and every other pixel is in.
    const TORBPixel32 key{255, 0, 255, 255}, ink{0, 0, 0, 255};
    const char *rows[3] = {"#..##", ".....", "##.#."};
    GdiFlush();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) dib.Colors()[y * 5 + x] = rows[y][x] == '#' ? ink : key;
    TRegionHandle region(obCreateRegionFromDib(&dib));
    ASSERT_TRUE(region);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PtInRegion(region.Get(), x, y) != FALSE, rows[y][x] == '#') << x << "," << y;
    std::fill(dib.Colors(), dib.Colors() + dib.ColorCount(), key);
    // A DIB that is all key, and an empty DIB, give no region at all.
    EXPECT_EQ(obCreateRegionFromDib(&dib), nullptr);
    TORBDib empty;
    EXPECT_EQ(obCreateRegionFromDib(&empty), nullptr);
}

TEST(Frames, FillsAndFramesDrawTheRightPixels) {
    TWhiteDib s(12, 12);
    // Thickness 2 inside (1,1)-(11,11) gives a ring two pixels wide on the rect's inner edge.
    obDrawFrame(s.Canvas(), RECT{1, 1, 11, 11}, clRed, 2);
    EXPECT_EQ(s.Map(clRed, RECT{0, 0, 12, 12}), "............\n"
                                                ".##########.\n"
                                                ".##########.\n"
                                                ".##......##.\n"
                                                ".##......##.\n"
                                                ".##......##.\n"
                                                ".##......##.\n"
                                                ".##......##.\n"
                                                ".##......##.\n"
                                                ".##########.\n"
                                                ".##########.\n"
                                                "............\n");
    s.KeepOnFailure(L"Frames.Frame");
    TWhiteDib e(6, 6);
    obDrawFrameEx(e.Canvas(), RECT{0, 0, 6, 6}, clBlue, 1, TORBBorders{TORBBorder::mLeft, TORBBorder::mBottom});
    EXPECT_EQ(e.Map(clBlue, RECT{0, 0, 6, 6}), "#.....\n#.....\n#.....\n#.....\n#.....\n######\n");
    TWhiteDib d(6, 6);
    // The outer frame is one pixel on the rect's edge, and the inner frame lies one pixel inside
    // it.
    obDrawDoubleFrame(d.Canvas(), RECT{0, 0, 6, 6}, clBlack, clLime);
    EXPECT_EQ(d.Map(clBlack, RECT{0, 0, 6, 6}), "######\n#....#\n#....#\n#....#\n#....#\n######\n");
    EXPECT_EQ(d.Map(clLime, RECT{0, 0, 6, 6}), "......\n.####.\n.#..#.\n.#..#.\n.####.\n......\n");
    e.KeepOnFailure(L"Frames.FrameEx");
    d.KeepOnFailure(L"Frames.DoubleFrame");
}

TEST(Frames, NoColourDrawsNothingAndKeepsTheClip) {
    TWhiteDib s(10, 10);
    HDC dc = s.DC();
    IntersectClipRect(dc, 1, 1, 9, 9);
    // clNone turns every one of these calls into a no-op.
    obFillRect(s.Canvas(), RECT{0, 0, 10, 10}, clNone);
    obDrawFrame(s.Canvas(), RECT{0, 0, 10, 10}, clNone, 3);
    obDrawDoubleFrame(s.Canvas(), RECT{0, 0, 10, 10}, clNone, clNone);
    obDrawGradient(s.Canvas(), RECT{0, 0, 10, 10}, clNone, clNone, true);
    obDrawArrow(s.Canvas(), RECT{0, 0, 10, 10}, clNone, 1, 96);
    obDrawDropDownArrow(dc, RECT{0, 0, 10, 10}, clNone, SIZE{5, 3});
    // All 10 x 10 = 100 pixels are still white.
    EXPECT_EQ(s.Count(clWhite), 100);
    EXPECT_TRUE(SameRect(ClipBox(dc), RECT{1, 1, 9, 9}));
    // A drawn frame restores the clip too.
    obDrawFrame(s.Canvas(), RECT{0, 0, 10, 10}, clRed, 3);
    EXPECT_TRUE(SameRect(ClipBox(dc), RECT{1, 1, 9, 9}));
    EXPECT_EQ(RgbAt(s.Dib, 0, 0), clWhite); // outside the clip
    EXPECT_EQ(RgbAt(s.Dib, 1, 1), clRed);
    EXPECT_EQ(RgbAt(s.Dib, 4, 4), clWhite);
    s.KeepOnFailure(L"Frames.NoColour");
}

TEST(Gradient, RunsFromTheFirstColourToTheSecond) {
    TWhiteDib s(8, 64);
    // Black to white from top to bottom over 64 rows.
    obDrawGradient(s.Canvas(), RECT{0, 0, 8, 64}, clBlack, clWhite, true);
    int previous = -1;
    for (int y = 0; y < 64; ++y) {
        const TORBPixel32 &p = At(s.Dib, 3, y);
        // The red value never falls from row to row, and R equal to G keeps the steps grey.
        EXPECT_GE(p.R, previous) << y;
        EXPECT_EQ(p.R, p.G);
        previous = p.R;
        EXPECT_EQ(RgbAt(s.Dib, 0, y), RgbAt(s.Dib, 7, y)); // rows are one colour
    }
    EXPECT_LE(At(s.Dib, 0, 0).R, 4);
    EXPECT_GE(At(s.Dib, 0, 63).R, 240); // the last row is one step short of the end colour
    s.KeepOnFailure(L"Gradient.Vertical");

    TWhiteDib h(16, 2);
    obDrawGradient(h.Canvas(), RECT{0, 0, 16, 2}, clRed, clBlue, false);
    EXPECT_GT(At(h.Dib, 0, 0).R, 240);
    EXPECT_GT(At(h.Dib, 15, 1).B, 220);                                   // the last column is 15/16 of the way
    // clNone as the first colour fills the left half solid with the second.
    obDrawGradient(h.Canvas(), RECT{0, 0, 8, 2}, clNone, clLime, false);  // solid second
    // Two equal colours also give a solid fill.
    obDrawGradient(h.Canvas(), RECT{8, 0, 16, 2}, clAqua, clAqua, false); // solid first
    EXPECT_EQ(h.Map(clLime, RECT{0, 0, 16, 1}), "########........\n");
    EXPECT_EQ(h.Map(clAqua, RECT{0, 0, 16, 1}), "........########\n");
}

TEST(Arrows, SizeAndShapeFollowTheDpi) {
    struct SizeCase {
        int kind, dpi, cx, cy;
    };
    // At 96 dpi kinds 0 and 1 are 3 wide and 5 high and kinds 2 and 3 are 5 wide and 3 high; the
    // other rows show the size changing with the dpi.
    const SizeCase sizes[] = {{0, 96, 3, 5},  {1, 96, 3, 5},  {2, 96, 5, 3}, {3, 96, 5, 3},
                              {0, 192, 5, 9}, {3, 144, 7, 4}, {2, 48, 3, 2}};
    for (const SizeCase &c : sizes) {
        const SIZE size = obGetArrowSize(c.kind, c.dpi);
        EXPECT_EQ(size.cx, c.cx) << c.kind << "@" << c.dpi;
        EXPECT_EQ(size.cy, c.cy) << c.kind << "@" << c.dpi;
    }
    struct ShapeCase {
        int kind;
        const char *shape;
    };
    // A 7 x 7 rect: the 96-dpi arrow (n = 2) centred in it.
    const ShapeCase shapes[] = {
        {0, ".......\n....#..\n...##..\n..###..\n...##..\n....#..\n.......\n"},
        {1, ".......\n..#....\n..##...\n..###..\n..##...\n..#....\n.......\n"},
        {2, ".......\n.......\n...#...\n..###..\n.#####.\n.......\n.......\n"},
        {3, ".......\n.......\n.#####.\n..###..\n...#...\n.......\n.......\n"},
    };
    for (const ShapeCase &c : shapes) {
        TWhiteDib s(7, 7);
        obDrawArrow(s.Canvas(), RECT{0, 0, 7, 7}, clBlack, c.kind, 96);
        EXPECT_EQ(s.Map(clBlack, RECT{0, 0, 7, 7}), c.shape) << "kind " << c.kind;
        s.KeepOnFailure((L"Arrows.Kind" + std::to_wstring(c.kind)).c_str());
    }
}

TEST(Arrows, DropDownTriangle) {
    TWhiteDib s(11, 9);
    obDrawDropDownArrow(s.DC(), RECT{0, 0, 11, 9}, clBtnText, SIZE{6, 3});
    const TColor ink = ColorToRGB(clBtnText);
    // x0 = (11 - 6) div 2 = 2, y0 = (9 - 3) div 2 = 3: points (2,3), (8,3), (5,7).
    EXPECT_EQ(RgbAt(s.Dib, 4, 3), ink);
    EXPECT_EQ(RgbAt(s.Dib, 5, 5), ink);
    EXPECT_EQ(RgbAt(s.Dib, 5, 2), clWhite);
    EXPECT_EQ(RgbAt(s.Dib, 1, 3), clWhite);
    EXPECT_EQ(RgbAt(s.Dib, 9, 3), clWhite);
    EXPECT_EQ(RgbAt(s.Dib, 5, 8), clWhite);
    // Narrower row by row.
    auto width = [&](int y) {
        int n = 0;
        for (int x = 0; x < 11; ++x) n += RgbAt(s.Dib, x, y) == ink;
        return n;
    };
    // The top row (3) is wider than row 5.
    EXPECT_GT(width(3), width(5));
    EXPECT_GT(width(5), 0);
    s.KeepOnFailure(L"Arrows.DropDown");
}

TEST(Copies, StretchAndTile) {
    TWhiteDib source(3, 2);
    const TColor tile[2][3] = {{clRed, clLime, clBlue}, {clYellow, clBlack, clAqua}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) obFillRect(source.Canvas(), RECT{x, y, x + 1, y + 1}, tile[y][x]);
    TWhiteDib target(12, 8);
    // The 7 x 5 target holds two whole tiles and one column across, and two whole tiles and one
    // row down. Tiling starts at the target's top-left and the tiles cut short at the right and
    // bottom are clipped.
    obTileCopy(target.DC(), source.DC(), RECT{1, 1, 8, 6}, RECT{0, 0, 3, 2});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
            const TColor expected = inside ? tile[(y - 1) % 2][(x - 1) % 3] : clWhite;
            EXPECT_EQ(RgbAt(target.Dib, x, y), expected) << x << "," << y;
        }
    // Nothing for an empty or invisible target, and the clip is kept.
    obTileCopy(target.DC(), source.DC(), RECT{9, 0, 9, 8}, RECT{0, 0, 3, 2});
    IntersectClipRect(target.DC(), 0, 0, 12, 7);
    // Rows 7..8 lie below the clip, which ends at row 7, so nothing is drawn and the clip stays as
    // it was.
    obTileCopy(target.DC(), source.DC(), RECT{9, 7, 12, 8}, RECT{0, 0, 3, 2});
    EXPECT_EQ(RgbAt(target.Dib, 9, 7), clWhite);
    EXPECT_TRUE(SameRect(ClipBox(target.DC()), RECT{0, 0, 12, 7}));
    target.KeepOnFailure(L"Copies.Tile");

    TWhiteDib stretched(6, 4);
    // A twofold stretch: (1,1) comes from source (0,0), which is red, and (5,3) from (2,1), which
    // is aqua.
    obStretchCopy(stretched.DC(), source.DC(), RECT{0, 0, 6, 4}, RECT{0, 0, 3, 2});
    EXPECT_EQ(RgbAt(stretched.Dib, 1, 1), clRed);
    EXPECT_EQ(RgbAt(stretched.Dib, 5, 3), clAqua);
}

TEST(Text, SizesGrowForItalicsAndUnderWine) {
    TWhiteDib s(10, 10);
    TCanvas *canvas = s.Canvas();
    canvas->Font()->SetHeight(-16);
    // An empty text measures 0 x 0.
    EXPECT_EQ(obTextSize(canvas, L"").cx, 0);
    EXPECT_EQ(obTextSize(canvas, L"").cy, 0);
    SIZE plain{};
    GetTextExtentPoint32W(canvas->Handle(), L"Hello", 5, &plain);
    TEXTMETRICW metrics{};
    GetTextMetricsW(canvas->Handle(), &metrics);
    const SIZE measured = obTextSize(canvas, L"Hello");
    // Under Wine, upright text gets half the average character width added to the plain extent;
    // elsewhere it does not.
    EXPECT_EQ(measured.cx, plain.cx + (IsWine ? metrics.tmAveCharWidth / 2 : 0));
    EXPECT_EQ(measured.cy, plain.cy);
    canvas->Font()->SetStyle({TFontStyle::fsItalic});
    GetTextExtentPoint32W(canvas->Handle(), L"Hello", 5, &plain);
    GetTextMetricsW(canvas->Handle(), &metrics);
    // Italic text always gets that allowance.
    EXPECT_EQ(obTextSize(canvas, L"Hello").cx, plain.cx + metrics.tmAveCharWidth / 2);

    RECT r{0, 0, 1000, 0};
    // DT_CALCRECT through obDrawTextFlags sets the right edge with the same allowance.
    obDrawTextFlags(canvas, r, L"Hello", DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(r.right, plain.cx + metrics.tmAveCharWidth / 2);
    const SIZE wrapped = obTextSizeWrapped(canvas, L"one two three four five six", 60);
    // Wrapped at 60 pixels, the text is at most one average character wider than that and takes at
    // least three lines.
    EXPECT_LE(wrapped.cx, 60 + metrics.tmAveCharWidth);
    EXPECT_GE(wrapped.cy, 3 * plain.cy);

    EXPECT_EQ(obCanvasFontHeight(canvas), obTextSize(canvas, L"Qq").cy);
    EXPECT_EQ(obFontHeight(canvas->Font()), obCanvasFontHeight(canvas));
}

TEST(Text, EndEllipsisKeepsTheHeadAndStaysInside) {
    TWhiteDib s(200, 40);
    TCanvas *canvas = s.TextCanvas(-16);
    const std::wstring text = L"The quick brown fox jumps over the lazy dog";
    std::wstring cut = text;
    SIZE size = obTextSize(canvas, cut);
    // The text and its size are changed in place, and the number of characters kept comes back.
    const int32_t kept = obTextEndEllipsis(canvas, cut, size, 80);
    ASSERT_GT(kept, 0);
    ASSERT_LT(kept, int32_t(text.size()));
    // The result is the kept head followed by U+2026.
    EXPECT_EQ(cut, text.substr(0, size_t(kept)) + L"\u2026");
    EXPECT_LE(size.cx, 80 + 8); // within the rect, give or take the overhang allowance
    std::wstring fits = L"The";
    SIZE fitsSize = obTextSize(canvas, fits);
    // A text that fits comes back whole, with its full length.
    EXPECT_EQ(obTextEndEllipsis(canvas, fits, fitsSize, 80), 3);
    EXPECT_EQ(fits, L"The");
    // A text exactly as wide as its room fits whole; a pixel less cuts it.
    const std::wstring head = text.substr(0, 9);
    std::wstring exact = head;
    SIZE exactSize = obTextSize(canvas, exact);
    EXPECT_EQ(obTextEndEllipsis(canvas, exact, exactSize, exactSize.cx), 9);
    EXPECT_EQ(exact, head);
    // exact is still whole after the call above, so this call is the one that cuts it.
    EXPECT_LT(obTextEndEllipsis(canvas, exact, exactSize, exactSize.cx - 1), 9);
    EXPECT_EQ(exact.back(), L'\u2026');

    const RECT box{10, 10, 90, 30};
    const TAlignment aligns[] = {TAlignment::taLeftJustify, TAlignment::taCenter, TAlignment::taRightJustify};
    for (TAlignment align : aligns) {
        TWhiteDib t(200, 40);
        // For every horizontal alignment, the text is far wider than the 80-pixel box and must
        // leave ink only inside the box.
        obTextDraw(t.TextCanvas(-16), text, box, align, TVerticalAlignment::taVerticalCenter, true, true, false);
        int inside = 0, outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                if (RgbAt(t.Dib, x, y) != clWhite) ++(in ? inside : outside);
            }
        EXPECT_GT(inside, 20) << int(align);
        EXPECT_EQ(outside, 0) << int(align);
        t.KeepOnFailure(L"Text.Ellipsis");
    }
}

// Kept in bounds, a text higher and wider than its box starts at the box's top-left whatever
// its alignment, so that its head shows; centred without it, its top and its start are cut off.
TEST(Text, KeepInBoundsStartsATooLargeTextAtItsBoxsTopLeft) {
    const RECT box{10, 10, 40, 20};
    const std::wstring text = L"Wide text";
    // Draws into a fresh DIB, checks that the text is higher and wider than the box, and returns
    // the white map, where '.' marks ink.
    auto picture = [&](const std::function<void(TCanvas * canvas)> &draw) {
        TWhiteDib s(60, 40);
        TCanvas *canvas = s.TextCanvas(-16);
        const SIZE size = obTextSize(canvas, text);
        EXPECT_GT(size.cy, box.bottom - box.top);
        EXPECT_GT(size.cx, box.right - box.left);
        draw(canvas);
        s.KeepOnFailure(L"Text.KeepInBounds");
        return s.Map(clWhite, RECT{0, 0, 60, 40});
    };
    // The reference picture is the text put at the box's top-left and clipped to the box.
    const std::string atTopLeft = picture([&](TCanvas *canvas) { obTextOut(canvas, box.left, box.top, text, &box); });
    ASSERT_NE(atTopLeft.find('.'), std::string::npos) << "no ink at all";
    struct Case {
        TAlignment Horz;
        TVerticalAlignment Vert;
    };
    const Case cases[] = {{TAlignment::taCenter, TVerticalAlignment::taVerticalCenter},
                          {TAlignment::taRightJustify, TVerticalAlignment::taAlignBottom},
                          {TAlignment::taLeftJustify, TVerticalAlignment::taVerticalCenter}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Horz) << " " << int(c.Vert));
        // The last argument true must match the reference for every alignment, and false must not.
        EXPECT_EQ(picture([&](TCanvas *canvas) { obTextDraw(canvas, text, box, c.Horz, c.Vert, false, true); }),
                  atTopLeft);
        EXPECT_NE(picture([&](TCanvas *canvas) { obTextDraw(canvas, text, box, c.Horz, c.Vert, false, false); }),
                  atTopLeft);
    }
}

TEST(Text, AlignmentPlacesTheInk) {
    struct Case {
        TAlignment horz;
        TVerticalAlignment vert;
        bool inkLeft, inkRight, inkTop, inkBottom;
    };
    // A short word in a 200 x 60 box: where its ink lies.
    const Case cases[] = {
        {TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop, true, false, true, false},
        {TAlignment::taRightJustify, TVerticalAlignment::taAlignBottom, false, true, false, true},
        {TAlignment::taCenter, TVerticalAlignment::taVerticalCenter, false, false, false, false},
    };
    for (const Case &c : cases) {
        TWhiteDib s(200, 60);
        obTextDraw(s.TextCanvas(-14), L"Hi", RECT{0, 0, 200, 60}, c.horz, c.vert);
        auto inkIn = [&](RECT r) {
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    if (RgbAt(s.Dib, x, y) != clWhite) return true;
            return false;
        };
        EXPECT_EQ(inkIn(RECT{0, 0, 50, 60}), c.inkLeft) << int(c.horz);
        EXPECT_EQ(inkIn(RECT{150, 0, 200, 60}), c.inkRight) << int(c.horz);
        EXPECT_EQ(inkIn(RECT{0, 0, 200, 15}), c.inkTop) << int(c.vert);
        EXPECT_EQ(inkIn(RECT{0, 45, 200, 60}), c.inkBottom) << int(c.vert);
        EXPECT_TRUE(inkIn(RECT{0, 0, 200, 60}));
        s.KeepOnFailure(L"Text.Alignment");
    }
    // Nothing for an empty text or an invisible rect.
    TWhiteDib s(20, 20);
    // An empty text draws nothing.
    obTextDraw(s.Canvas(), L"", RECT{0, 0, 20, 20});
    IntersectClipRect(s.DC(), 0, 0, 5, 5);
    // The rect (6,6)-(20,20) lies outside the clip (0,0)-(5,5), so nothing is drawn and all 400
    // pixels stay white.
    obTextDraw(s.Canvas(), L"W", RECT{6, 6, 20, 20}, TAlignment::taCenter);
    EXPECT_EQ(s.Count(clWhite), 400);
}

TEST(Text, HighlightFillsItsPartOnly) {
    TWhiteDib s(300, 30);
    TCanvas *canvas = s.TextCanvas(-16);
    const RECT box{0, 0, 300, 30};
    // The highlight covers characters 2 and 3 ("cd"), since the end index 4 is excluded, and draws
    // them in red on yellow.
    obTextDrawHighlight(canvas, L"abcdef", box, TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop, false, 2, 4,
                        clYellow, clRed);
    // The highlight spans exactly the characters 2..4 (their plain extents, no overhang
    // allowance in between), over the rect's full height.
    const int32_t from = canvas->TextWidth(L"ab"), to = canvas->TextWidth(L"abcd");
    EXPECT_EQ(RgbAt(s.Dib, from, 29), clYellow);
    EXPECT_EQ(RgbAt(s.Dib, to - 1, 29), clYellow);
    EXPECT_EQ(RgbAt(s.Dib, (from + to) / 2, 0), clYellow);
    EXPECT_NE(RgbAt(s.Dib, from - 1, 29), clYellow);
    EXPECT_NE(RgbAt(s.Dib, to, 29), clYellow);
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x) {
            if (RgbAt(s.Dib, x, y) != clRed) continue;
            ++red;
            // Red text ink may appear only inside the highlighted span.
            EXPECT_TRUE(x >= from && x < to) << x;
        }
    EXPECT_GT(red, 0);
    // The font colour is put back after drawing the highlighted part.
    EXPECT_EQ(canvas->Font()->Color(), clBlack);  // restored
    // The clip used while drawing the highlight is removed afterwards.
    EXPECT_EQ(obSaveClipRegion(s.DC()), nullptr); // no clip left behind
    s.KeepOnFailure(L"Text.Highlight");
}

TEST(Fonts, SizesCanvasFontsAndClones) {
    TOwned<TFont> font = New<TFont>();
    font->SetPixelsPerInch(96);
    obSetFontSize(font.get(), 9, 144); // 9 points made for 144 dpi: 13.5 -> 13 points at 96
    EXPECT_EQ(font->Size(), 13);

    TOwned<TFont> source = New<TFont>();
    source->SetPixelsPerInch(192);
    source->SetHeight(-30);
    TWhiteDib s(4, 4);
    s.Canvas()->Font()->SetPixelsPerInch(96);
    obSetCanvasFont(s.Canvas(), source.get());
    EXPECT_EQ(s.Canvas()->Font()->Height(), -30); // the pixel height, not the point size

    // A clone keeps the pixels per inch, the height and the name.
    TOwned<TFont> clone = obCloneFont(source.get());
    EXPECT_EQ(clone->PixelsPerInch(), 192);
    EXPECT_EQ(clone->Height(), -30);
    EXPECT_EQ(clone->Name(), source->Name());
    // A plain TFont clones to a plain TFont, while a TORBFontInfo clones to a TORBFontInfo.
    EXPECT_EQ(dynamic_cast<TORBFontInfo *>(clone.get()), nullptr);
    TOwned<TFont> info = New<TORBFontInfo>();
    info->SetHeight(-17);
    TOwned<TFont> infoClone = obCloneFont(info.get());
    EXPECT_NE(dynamic_cast<TORBFontInfo *>(infoClone.get()), nullptr); // the same class
    EXPECT_EQ(infoClone->Height(), -17);
}
