/*
 * Checks the drawing layer on real GDI objects: colour values and how system colours resolve,
 * fonts, brushes and pens, and a canvas drawing onto a 24-bit bitmap. Fonts, brushes and pens
 * build their handles lazily from their properties and build them again after a change. The
 * drawing tests make a white bitmap, draw through its canvas and then count the pixels of one
 * colour in a rectangle, so each expected count follows from the geometry of the call. The last
 * tests run several threads against one font handle and one canvas lock.
 */
#include "Bitmap.h"
#include "Graphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// A 24-bit bitmap to draw on, filled white.
TOwned<TBitmap> WhiteBitmap(int w, int h) {
    TOwned<TBitmap> bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(w, h);
    // A white fill gives the pixel counts a known background: every pixel that is not drawn on
    // later reads clWhite.
    bitmap->Canvas()->Brush()->SetColor(clWhite);
    bitmap->Canvas()->FillRect(RECT{0, 0, w, h});
    return bitmap;
}

// Counts the pixels in r that equal color. The right and bottom edges are exclusive, so RECT{2, 2,
// 6, 6} covers 4 × 4 = 16 pixels.
int CountPixels(TCanvas *canvas, const RECT &r, TColor color) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) count += canvas->Pixel(x, y) == color;
    return count;
}
} // namespace

TEST(Color, SystemColoursResolveAndOthersStay) {
    // A system colour's value is its COLOR_ index with the top byte 0xFF. ColorToRGB replaces it
    // with the current GetSysColor result, and plain colours, clNone and clDefault come back
    // unchanged.
    EXPECT_EQ(ColorValue(clBtnFace), 0xFF000000u | COLOR_BTNFACE);
    EXPECT_EQ(ColorToRGB(clBtnFace), MakeColor(GetSysColor(COLOR_BTNFACE)));
    EXPECT_EQ(ColorToRGB(clWindowText), MakeColor(GetSysColor(COLOR_WINDOWTEXT)));
    EXPECT_EQ(ColorToRGB(MakeColor(0x123456)), MakeColor(0x123456));
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    EXPECT_EQ(ColorToRGB(clDefault), clDefault);
    EXPECT_EQ(ColorValue(clNone), 0x1FFFFFFFu);
    EXPECT_EQ(ColorValue(clDefault), 0x20000000u);
    // clDefault becomes COLORREF 0, while a system colour becomes its current system RGB.
    EXPECT_EQ(ColorToColorRef(clDefault), 0u);
    EXPECT_EQ(ColorToColorRef(clHighlight), GetSysColor(COLOR_HIGHLIGHT));
    // RGBColor stores red in the low byte, so (1, 2, 3) gives 0x030201.
    EXPECT_EQ(RGBColor(1, 2, 3), MakeColor(0x030201));
    EXPECT_EQ(ColorRed(clRed), 255);
    EXPECT_EQ(ColorBlue(clRed), 0);
}

TEST(Color, IdentToColorTakesTheClIdentifiers) {
    struct Case {
        const wchar_t *ident;
        bool found;
        uint32_t value;
    };
    // The lookup ignores case ("CLRED") but needs both the cl prefix and the whole name, so "Red",
    // "clRedd" and the empty string are refused.
    const Case cases[] = {
        {L"clRed", true, 0x0000FF},
        {L"CLRED", true, 0x0000FF},
        {L"clFuchsia", true, 0xFF00FF},
        {L"clMoneyGreen", true, 0xC0DCC0},
        {L"clBtnFace", true, 0xFF00000F},
        {L"clWindow", true, 0xFF000005},
        {L"clMenuBar", true, 0xFF00001E},
        {L"clNone", true, 0x1FFFFFFF},
        {L"clDefault", true, 0x20000000},
        {L"Red", false, 0},
        {L"clRedd", false, 0},
        {L"", false, 0},
    };
    for (const Case &c : cases) {
        // Every case starts from 0xABCDEF, so a refused identifier must leave the colour
        // untouched.
        TColor color = MakeColor(0xABCDEF);
        // The wide identifier is narrowed character by character only to label a failing case.
        EXPECT_EQ(IdentToColor(c.ident, color), c.found) << std::string(c.ident, c.ident + wcslen(c.ident));
        EXPECT_EQ(ColorValue(color), c.found ? c.value : 0xABCDEFu);
    }
}

TEST(Font, SizeHeightAndHandle) {
    TOwned<TFont> font = New<TFont>();
    font->SetPixelsPerInch(96);
    int changes = 0;
    font->SetOnChange([&](TObject *) { ++changes; });
    // At 96 pixels per inch, size 10 gives height -13 (10 × 96 / 72 ≈ 13.3), and this first change
    // fires OnChange once.
    font->SetSize(10);
    EXPECT_EQ(font->Height(), -13);
    EXPECT_EQ(font->Size(), 10);
    font->SetHeight(-13);
    EXPECT_EQ(changes, 1); // the same value changes nothing
    // Each of the five setters below changes a different property and notifies once, so the count
    // goes from 1 to 6.
    font->SetName(L"Arial");
    font->SetStyle({TFontStyle::fsBold, TFontStyle::fsItalic});
    font->SetOrientation(900);
    font->SetQuality(fqAntialiased);
    font->SetCharset(ANSI_CHARSET);
    EXPECT_EQ(changes, 6);

    LOGFONTW lf{};
    // GetObjectW reads back the LOGFONT the handle was made from, so every property set above must
    // show up in it.
    ASSERT_EQ(GetObjectW(font->Handle(), sizeof(lf), &lf), int(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_TRUE(lf.lfItalic);
    EXPECT_FALSE(lf.lfUnderline);
    EXPECT_EQ(lf.lfEscapement, 900);
    EXPECT_EQ(lf.lfQuality, ANTIALIASED_QUALITY);
    EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
    EXPECT_STREQ(lf.lfFaceName, L"Arial");

    const HFONT first = font->Handle();
    EXPECT_EQ(font->Handle(), first); // made once
    font->SetColor(clRed);            // the colour is not part of the handle
    EXPECT_TRUE(font->HandleAllocated());
    // Changing the height drops the cached handle, and the next Handle() call builds a new one
    // with -20.
    font->SetHeight(-20);
    EXPECT_FALSE(font->HandleAllocated());
    ASSERT_EQ(GetObjectW(font->Handle(), sizeof(lf), &lf), int(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, -20);
}

TEST(Font, AssignKeepsThePointSizeAcrossPixelsPerInch) {
    TOwned<TFont> source = New<TFont>(), same = New<TFont>(), hiDpi = New<TFont>();
    source->SetPixelsPerInch(96);
    source->SetName(L"Courier New");
    source->SetHeight(-13); // 10 points at 96
    source->SetStyle({TFontStyle::fsUnderline});
    source->SetColor(clBlue);
    same->SetPixelsPerInch(96);
    same->Assign(source.get());
    EXPECT_EQ(same->Height(), -13);
    EXPECT_EQ(same->Name(), L"Courier New");
    EXPECT_EQ(same->Style(), TFontStyles{TFontStyle::fsUnderline});
    EXPECT_EQ(same->Color(), clBlue);
    hiDpi->SetPixelsPerInch(192);
    // Assign carries the point size, not the pixel height: 10 points at 192 per inch is 10 × 192 /
    // 72 ≈ 26.7 pixels, expected as -27, and the target keeps its own PixelsPerInch.
    hiDpi->Assign(source.get());
    EXPECT_EQ(hiDpi->Height(), -27); // 10 points at 192
    EXPECT_EQ(hiDpi->PixelsPerInch(), 192);
    TOwned<TBrush> brush = New<TBrush>();
    // Assigning from an object that is not a font throws EConvertError.
    EXPECT_THROW(hiDpi->Assign(brush.get()), EConvertError);
}

TEST(Font, HandleMadeOnceWhenManyThreadsAskAtOnce) {
    // Twenty rounds, each with a fresh font of a different height, give the race several chances
    // to show up.
    for (int round = 0; round < 20; ++round) {
        TOwned<TFont> font = New<TFont>();
        font->SetHeight(-10 - round);
        std::atomic<int> ready{0};
        std::vector<HFONT> seen(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // Each thread spins until all eight have started, so the Handle() calls arrive as
                // close together as possible.
                ++ready;
                while (ready < 8) std::this_thread::yield();
                seen[size_t(i)] = font->Handle();
            });
        for (auto &t : threads) t.join();
        for (HFONT h : seen) {
            ASSERT_NE(h, nullptr);
            // All eight threads must see the same handle; two different handles would mean the
            // font was built twice.
            ASSERT_EQ(h, seen[0]) << "round " << round;
        }
        EXPECT_EQ(GetObjectType(seen[0]), DWORD(OBJ_FONT));
    }
}

TEST(BrushAndPen, HandlesFollowTheirProperties) {
    TOwned<TBrush> brush = New<TBrush>();
    LOGBRUSH lb{};
    brush->SetColor(MakeColor(0x112233));
    ASSERT_TRUE(GetObjectW(brush->Handle(), sizeof(lb), &lb));
    EXPECT_EQ(lb.lbStyle, UINT(BS_SOLID));
    EXPECT_EQ(lb.lbColor, 0x112233u);
    // bsClear is made as a BS_HOLLOW brush.
    brush->SetStyle(bsClear);
    ASSERT_TRUE(GetObjectW(brush->Handle(), sizeof(lb), &lb));
    EXPECT_EQ(lb.lbStyle, UINT(BS_HOLLOW));
    brush->SetColor(clBtnFace); // a colour makes a clear brush solid again, system colours resolved
    ASSERT_TRUE(GetObjectW(brush->Handle(), sizeof(lb), &lb));
    EXPECT_EQ(lb.lbStyle, UINT(BS_SOLID));
    EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));

    TOwned<TPen> pen = New<TPen>();
    pen->SetColor(clRed);
    pen->SetWidth(3);
    pen->SetStyle(psDash);
    LOGPEN lp{};
    ASSERT_TRUE(GetObjectW(pen->Handle(), sizeof(lp), &lp));
    // clRed is COLORREF 0x0000FF, with red in the low byte.
    EXPECT_EQ(lp.lopnColor, 0x0000FFu);
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
    TOwned<TPen> copy = New<TPen>();
    copy->Assign(pen.get());
    EXPECT_EQ(copy->Width(), 3);
    EXPECT_EQ(copy->Style(), psDash);
}

TEST(Canvas, WithoutAHandleItRefusesToDraw) {
    TOwned<TCanvas> canvas = New<TCanvas>();
    // Drawing on a canvas that has no device context throws EInvalidOperation with this message.
    try {
        canvas->FillRect(RECT{0, 0, 1, 1});
        FAIL();
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"Canvas does not allow drawing"); }
}

TEST(Canvas, ShapesLandWhereAsked) {
    TOwned<TBitmap> bitmap = WhiteBitmap(20, 20);
    TCanvas *canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(RECT{2, 2, 6, 6});
    EXPECT_EQ(CountPixels(canvas, RECT{0, 0, 20, 20}, clRed), 16);
    canvas->Brush()->SetColor(clBlue);
    // FrameRect draws a one-pixel border in the brush colour: a 5 × 5 square has 25 − 9 = 16
    // border pixels, and the inside, such as (12, 12), stays white.
    canvas->FrameRect(RECT{10, 10, 15, 15});
    EXPECT_EQ(CountPixels(canvas, RECT{0, 0, 20, 20}, clBlue), 16);
    EXPECT_EQ(canvas->Pixel(12, 12), clWhite);

    canvas->Pen()->SetColor(clLime);
    canvas->MoveTo(0, 19);
    // LineTo leaves out its end point, which at x = 20 lies past the bitmap anyway, so row 19 gets
    // all 20 pixels from x 0 to 19 and the pen position moves to 20.
    canvas->LineTo(20, 19);
    EXPECT_EQ(CountPixels(canvas, RECT{0, 19, 20, 20}, clLime), 20);
    EXPECT_EQ(canvas->PenPos().x, 20);

    canvas->Pen()->SetColor(clBlack);
    canvas->Brush()->SetColor(clYellow);
    // Rectangle outlines with the pen and fills with the brush, so the corner (0, 8) is black and
    // the inner point (2, 10) is yellow.
    canvas->Rectangle(0, 8, 5, 13);
    EXPECT_EQ(canvas->Pixel(0, 8), clBlack);
    EXPECT_EQ(canvas->Pixel(2, 10), clYellow);
    const POINT triangle[3] = {{10, 0}, {18, 0}, {10, 8}};
    canvas->Polygon(triangle, 3);
    // (11, 1) lies inside the triangle. (17, 7) has x + y = 24, which is past the edge from (18,
    // 0) to (10, 8) where x + y = 18, so it stays white.
    EXPECT_EQ(canvas->Pixel(11, 1), clYellow);
    EXPECT_EQ(canvas->Pixel(17, 7), clWhite);

    canvas->SetPixel(19, 0, MakeColor(0x010203));
    EXPECT_EQ(canvas->Pixel(19, 0), MakeColor(0x010203));
}

TEST(Canvas, TextIsMeasuredAndClipped) {
    TOwned<TBitmap> bitmap = WhiteBitmap(120, 40);
    TCanvas *canvas = bitmap->Canvas();
    canvas->Font()->SetHeight(-20);
    canvas->Font()->SetColor(clBlack);
    const SIZE wide = canvas->TextExtent(L"WWWW");
    EXPECT_GT(wide.cx, canvas->TextWidth(L"W"));
    EXPECT_GT(canvas->TextHeight(L"W"), 15);
    // A changed font is selected anew for the next measurement.
    canvas->Font()->SetHeight(-40);
    EXPECT_GT(canvas->TextWidth(L"WWWW"), wide.cx);
    // After the change, the canvas's device context must hold the font's current handle.
    EXPECT_EQ(GetCurrentObject(canvas->Handle(), OBJ_FONT), canvas->Font()->Handle());
    canvas->Font()->SetHeight(-20);

    canvas->Brush()->SetStyle(bsClear);
    // With a clear brush only the glyph strokes are drawn, and clipping at x < 10 leaves the
    // remaining 110 × 40 pixels white.
    canvas->TextRect(RECT{0, 0, 10, 40}, 0, 0, L"WWWW");
    EXPECT_GT(CountPixels(canvas, RECT{0, 0, 10, 40}, clBlack), 0);
    EXPECT_EQ(CountPixels(canvas, RECT{10, 0, 120, 40}, clWhite), 110 * 40);

    canvas->TextOut(20, 0, L"W");
    EXPECT_GT(CountPixels(canvas, RECT{20, 0, 50, 40}, clBlack), 0);
    // TextOut moves the pen position to the end of the text, which is its start plus the text
    // width.
    EXPECT_EQ(canvas->PenPos().x, 20 + canvas->TextWidth(L"W"));

    // An opaque brush paints the text's background in its colour.
    canvas->Brush()->SetColor(clAqua);
    canvas->TextOut(60, 0, L"W");
    EXPECT_GT(CountPixels(canvas, RECT{60, 0, 90, 40}, clAqua), 0);
}

TEST(Canvas, CopyRectAndDrawGraphics) {
    TOwned<TBitmap> source = WhiteBitmap(4, 4);
    source->Canvas()->Brush()->SetColor(clRed);
    source->Canvas()->FillRect(RECT{0, 0, 2, 2});
    TOwned<TBitmap> target = WhiteBitmap(16, 16);
    // The 2 × 2 red corner is stretched to 8 × 8, giving 64 red pixels.
    target->Canvas()->CopyRect(RECT{0, 0, 8, 8}, source->Canvas(), RECT{0, 0, 2, 2});
    EXPECT_EQ(CountPixels(target->Canvas(), RECT{0, 0, 16, 16}, clRed), 64);
    // Draw copies the 4 × 4 source unscaled at (12, 12), so its red corner covers 12 to 13 on each
    // axis and (14, 14) stays white.
    target->Canvas()->Draw(12, 12, source.get());
    EXPECT_EQ(target->Canvas()->Pixel(13, 13), clRed);
    EXPECT_EQ(target->Canvas()->Pixel(14, 14), clWhite);
    // StretchDraw doubles the 4 × 4 bitmap to 8 × 8, so its 2 × 2 red corner becomes 4 × 4 = 16
    // pixels.
    target->Canvas()->StretchDraw(RECT{8, 0, 16, 8}, source.get());
    EXPECT_EQ(CountPixels(target->Canvas(), RECT{8, 0, 16, 8}, clRed), 16);
}

TEST(Canvas, LockSerialisesThreads) {
    TOwned<TBitmap> bitmap = WhiteBitmap(2, 2);
    TCanvas *canvas = bitmap->Canvas();
    // Lock can be taken again by the same thread and is counted; another thread's TryLock fails
    // until every Lock has a matching Unlock.
    canvas->Lock();
    canvas->Lock(); // the holder may lock again
    EXPECT_EQ(canvas->LockCount(), 2);
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = canvas->TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    canvas->Unlock();
    canvas->Unlock();
    std::thread([&] {
        otherGotIt = canvas->TryLock();
        // The other thread unlocks what it took, so the canvas is not left held by a thread that
        // has ended.
        if (otherGotIt) canvas->Unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
}
