/*
 * Draws one sample of each drawing helper onto a single 480 x 330 DIB, saves it as a PNG for a
 * person to view, and checks a few pixels whose colour follows from the drawn geometry. FillSwatch
 * writes premultiplied pixels straight into a DIB's colour array, and Label prints black text over
 * a cleared brush. GDI drawing leaves alpha at 0, so MakeOpaque is called after each stretch of
 * drawing and before the save. Each pixel effect works on its own copy of the swatch made with
 * Assign, so all of them start from the same pixels.
 */
#include "GraphicsTestSupport.h"
#include "ORB.Graphics.Draw.h"

#include <gtest/gtest.h>

using namespace test_graphics;

namespace {
// A swatch of hues across, fading from opaque at the top to transparent at the bottom
// (premultiplied), so the pixel operations show what they do to colour and to alpha.
void FillSwatch(TORBDib &dib) {
    const int w = dib.Width(), h = dib.Height();
    // Completes any batched GDI drawing on the DIB first, so still-pending GDI output cannot land
    // after the direct pixel writes below.
    GdiFlush();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t r, g, b;
            // Hue runs across the width with saturation 255 and lightness 127: on the 80-pixel
            // swatch, x = 40 gives hue 40 * 255 / 80 = 127.
            TORBColors::HSLtoRGB(uint8_t(x * 255 / w), 255, 127, r, g, b);
            // Fields go B, G, R, A. Alpha falls from 255 on row 0 to 0 on the last row: with h =
            // 60, y = 59 gives 255 - 59 * 255 / 59 = 0. The division needs h of at least 2.
            TORBPixel32 p{b, g, r, uint8_t(255 - y * 255 / (h - 1))};
            TORBColors::Premultiply(p);
            dib.Colors()[y * w + x] = p;
        }
}

void Label(TCanvas *canvas, int x, int y, const wchar_t *text) {
    // A clear brush keeps the text from painting a background box over the light grey sheet.
    canvas->Brush()->SetStyle(bsClear);
    canvas->Font()->SetColor(clBlack);
    obTextOut(canvas, x, y, text);
}
} // namespace

// Draws one of every drawing helper onto a sheet and always saves it as
// screenshots/DrawingHelpers.png for a person to look at; checks a few anchor pixels.
TEST(Sheet, DrawingHelpers) {
    TORBDib sheet(480, 330);
    TCanvas *canvas = sheet.GetCanvas();
    canvas->Font()->SetHeight(-12);
    obFillRect(canvas, sheet.ClientRect(), MakeColor(0xF0F0F0));

    Label(canvas, 10, 4, L"fills and frames");
    obFillRect(canvas, RECT{10, 20, 60, 60}, clRed);
    obDrawFrame(canvas, RECT{70, 20, 120, 60}, clNavy, 3);
    // Only the left and bottom borders are drawn, 4 pixels thick; the inside is not filled and
    // keeps the sheet colour.
    obDrawFrameEx(canvas, RECT{130, 20, 180, 60}, clGreen, 4, TORBBorders{TORBBorder::mLeft, TORBBorder::mBottom});
    // The outer ring is black and the ring just inside it is yellow, so (190, 20) and (191, 21)
    // below read black and yellow.
    obDrawDoubleFrame(canvas, RECT{190, 20, 240, 60}, clBlack, clYellow);

    Label(canvas, 250, 4, L"gradients");
    obDrawGradient(canvas, RECT{250, 20, 360, 60}, clBlue, clWhite, false);
    obDrawGradient(canvas, RECT{370, 20, 470, 60}, MakeColor(0x0080FF), clMaroon, true);

    Label(canvas, 10, 70, L"arrows at 96 and 192 dpi, drop-down");
    // Four arrow kinds sit in 24 x 24 cells spaced 30 pixels apart, drawn once at 96 dpi and once
    // at 192 dpi so the two rows can be compared.
    for (int kind = 0; kind < 4; ++kind) {
        const RECT small{10 + kind * 30, 86, 34 + kind * 30, 110};
        const RECT large{130 + kind * 30, 86, 154 + kind * 30, 110};
        obDrawFrame(canvas, small, clSilver);
        obDrawFrame(canvas, large, clSilver);
        obDrawArrow(canvas, small, clBlack, kind, 96);
        obDrawArrow(canvas, large, clBlack, kind, 192);
    }
    obDrawFrame(canvas, RECT{250, 86, 274, 110}, clSilver);
    obDrawDropDownArrow(canvas->Handle(), RECT{250, 86, 274, 110}, clBtnText, SIZE{8, 4});

    Label(canvas, 290, 70, L"tiled and stretched");
    TORBDib tile(6, 6);
    obFillRect(tile.GetCanvas(), RECT{0, 0, 6, 6}, clWhite);
    obFillRect(tile.GetCanvas(), RECT{0, 0, 3, 3}, clPurple);
    obFillRect(tile.GetCanvas(), RECT{3, 3, 6, 6}, clTeal);
    // The 6 x 6 tile has purple top-left and teal bottom-right quarters on white. It repeats
    // across an 80 x 34 area, and the whole tile is then scaled into the 34 x 34 square beside it.
    obTileCopy(canvas->Handle(), tile.DC(), RECT{290, 86, 370, 120}, tile.ClientRect());
    obStretchCopy(canvas->Handle(), tile.DC(), RECT{380, 86, 414, 120}, tile.ClientRect());

    Label(canvas, 10, 126, L"text: ellipsis, centred, highlight");
    obDrawFrame(canvas, RECT{10, 142, 130, 162}, clSilver);
    obTextDraw(canvas, L"A long caption that does not fit", RECT{10, 142, 130, 162}, TAlignment::taLeftJustify,
               TVerticalAlignment::taVerticalCenter, true, true);
    obDrawFrame(canvas, RECT{140, 142, 260, 162}, clSilver);
    obTextDraw(canvas, L"centred", RECT{140, 142, 260, 162}, TAlignment::taCenter,
               TVerticalAlignment::taVerticalCenter);
    obTextDrawHighlight(canvas, L"find the match here", RECT{270, 142, 470, 162}, TAlignment::taLeftJustify,
                        TVerticalAlignment::taVerticalCenter, false, 9, 14, clHighlight, clHighlightText);
    sheet.MakeOpaque(); // GDI leaves alpha 0: the sheet so far is opaque

    Label(canvas, 10, 172, L"swatch, disabled, tinted red, hue to green, colorized blue 50%");
    TORBDib swatch(80, 60);
    FillSwatch(swatch);
    TORBDib disabled, tinted, hued, colorized;
    // Each effect gets its own copy of the swatch, so each result shows one operation applied to
    // the same source pixels.
    disabled.Assign(&swatch);
    disabled.MakeDisabled();
    tinted.Assign(&swatch);
    TORBColors::Tint(tinted.Colors(), size_t(tinted.ColorCount()), obMakeAlphaColor(255, 200, 0, 0));
    hued.Assign(&swatch);
    TORBColors::ChangeHue(hued.Colors(), size_t(hued.ColorCount()), 85, 100);
    colorized.Assign(&swatch);
    TORBColors::Colorize(colorized.Colors(), size_t(colorized.ColorCount()), obMakeAlphaColor(128, 0, 0, 255));
    TORBDib *pictures[] = {&swatch, &disabled, &tinted, &hued, &colorized};
    // Cells are 92 pixels apart, and the right 40 columns of each 80 x 60 cell are dark.
    for (int i = 0; i < 5; ++i) {
        // Half on a light, half on a dark background, so transparency shows.
        const int x = 10 + i * 92;
        obFillRect(canvas, RECT{x, 190, x + 80, 250}, clWhite);
        obFillRect(canvas, RECT{x + 40, 190, x + 80, 250}, MakeColor(0x303030));
        pictures[i]->DrawBlendAt(canvas, POINT{x, 190});
    }
    sheet.MakeOpaque();
    Label(canvas, 10, 262, L"swatch blended at alpha 128 and stretched x2");
    // The 80 x 60 swatch is scaled into a 160 x 48 rectangle at constant alpha 128.
    swatch.DrawBlend(canvas, RECT{10, 278, 170, 326}, 128);
    sheet.MakeOpaque();

    const std::wstring file = SavePng(sheet, L"DrawingHelpers");
    EXPECT_FALSE(file.empty());
    // (30, 40) lies inside the red fill from 10 to 60. (71, 40) and (131, 40) fall inside the 3-
    // and 4-pixel left borders of the next two frames.
    EXPECT_EQ(RgbAt(sheet, 30, 40), clRed);
    EXPECT_EQ(RgbAt(sheet, 71, 40), clNavy);
    EXPECT_EQ(RgbAt(sheet, 131, 40), clGreen);
    EXPECT_EQ(RgbAt(sheet, 155, 40), MakeColor(0xF0F0F0)); // the frame's open sides
    EXPECT_EQ(RgbAt(sheet, 190, 20), clBlack);
    EXPECT_EQ(RgbAt(sheet, 191, 21), clYellow);
    // Disabled: grey (equal channels); tinted: red dominant where the swatch was opaque.
    const TORBPixel32 &grey = At(sheet, 102 + 20, 195);
    EXPECT_EQ(grey.R, grey.G);
    EXPECT_EQ(grey.G, grey.B);
    // x = 194 starts the third (tinted) cell, and the +50 puts the point in its dark half, on row
    // 191 near the opaque top.
    const TORBPixel32 &red = At(sheet, 194 + 50, 191);
    EXPECT_GT(red.R, red.G);
    EXPECT_GT(red.R, red.B);
}
