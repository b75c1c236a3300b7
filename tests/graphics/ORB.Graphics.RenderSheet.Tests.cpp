// One sheet of what the render and the alpha helpers draw, written on every run as
// screenshots\render-sheet.png for a person to look at.
#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Ex.Gdip.h"
#include "RenderTestSurface.h"

#include <gtest/gtest.h>

using render_test::Argb;

TEST(RenderSheet, DrawsEveryKindOfShapeAndSavesTheSheet) {
    // 480 x 300 surface. The canvas shares the surface's DC so the alpha helpers later draw onto
    // the same sheet.
    render_test::TSurface surface(480, 300);
    TOwned<TCanvas> canvas = New<TCanvas>();
    canvas->SetHandle(surface.DC());
    TOwned<TORBGdiplusRender> render = New<TORBGdiplusRender>();
    TOwned<TFont> font = New<TFont>();
    // A negative height sets the character height rather than the cell height.
    font->SetHeight(-14);

    // All render calls sit between BeginPaint and EndPaint. The alpha helpers in row 3 run
    // afterwards, directly on the canvas.
    render->BeginPaint(surface.DC());
    // Row 1: rounded rectangles (radius limited to a third), filled and outlined, smoothed.
    render->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    // A radius of 0 gives square corners, and 40 is far past what a 60 x 40 box allows, so the
    // limit is exercised.
    const float radii[] = {0, 4, 10, 40};
    for (int i = 0; i < 4; ++i) {
        TOwned<TORB2DRenderPath> path = render->CreatePath();
        // Left edges are 10, 80, 150 and 220: 60-pixel boxes with 10-pixel gaps.
        const float left = 10.0f + i * 70.0f;
        path->AddRoundRect(TRectF{left, 10, left + 60, 50}, radii[i], radii[i]);
        render->FillPath(path.get(), Argb(0xFF4080C0));
        render->DrawPath(path.get(), Argb(0xFF102040), 2, TORB2DRenderStrokeStyle::ssSolid);
    }
    // Ellipse and polygon.
    render->FillEllipse(300, 10, 360, 50, Argb(0xC0E04040));
    render->DrawEllipse(300, 10, 360, 50, Argb(0xFF000000), 1.5f, TORB2DRenderStrokeStyle::ssSolid);
    render->Polygon({{380, 50}, {410, 10}, {440, 50}}, Argb(0x8040C040), Argb(0xFF206020), 2,
                    TORB2DRenderStrokeStyle::ssSolid);
    // Smoothing is turned off so the lines and rectangles that follow are drawn without
    // antialiasing.
    render->SetSmoothingMode(Gdiplus::SmoothingModeNone);

    // Row 2: lines in every stroke style and width.
    for (int style = 0; style <= 4; ++style) {
        // Style values 0 to 4 are cast to the enum, giving five rows at y = 70, 78, 86, 94 and
        // 102.
        const float y = 70.0f + style * 8.0f;
        render->Line(10, y, 200, y, Argb(0xFF000000), 1, TORB2DRenderStrokeStyle(style));
        render->Line(220, y, 460, y, Argb(0xFFC02020), 3, TORB2DRenderStrokeStyle(style));
    }
    // Outlined and checkered rectangles, a gradient.
    render->DrawRectangle(10, 115, 70, 155, Argb(0xFF000000), 1, TORB2DRenderStrokeStyle::ssSolid);
    // The checker alternates white and light grey in 5-pixel cells.
    render->FillRectangleByChecker(RECT{80, 115, 140, 155}, Argb(0xFFFFFFFF), Argb(0xFFBFBFBF), 5);
    render->FillRectangleByGradient(RECT{150, 115, 280, 155}, Argb(0xFF2060C0), Argb(0xFFF0F080), false);
    // Text: left-aligned, centred, right-aligned with wrapping.
    const RECT textBox{290, 115, 470, 175};
    render->DrawRectangle(textBox, Argb(0xFF808080), TORB2DRenderStrokeStyle::ssDot, 1);
    render->DrawText(L"Left top", textBox, Argb(0xFF000000), font.get(), TAlignment::taLeftJustify,
                     TVerticalAlignment::taAlignTop, false);
    render->DrawText(L"Centred", textBox, Argb(0xFF2040A0), font.get(), TAlignment::taCenter,
                     TVerticalAlignment::taVerticalCenter, false);
    render->DrawText(L"Right bottom", textBox, Argb(0xC0A02020), font.get(), TAlignment::taRightJustify,
                     TVerticalAlignment::taAlignBottom, false);
    render->EndPaint();

    // Row 3: the alpha helpers.
    obFillRectAlpha(canvas.get(), RECT{10, 190, 60, 240}, Argb(0x80FF0000));
    obFillRoundRectAlpha(canvas.get(), RECT{70, 190, 130, 240}, Argb(0xFF30A030), 10);
    obDrawFrameAlpha(canvas.get(), RECT{140, 190, 190, 240}, Argb(0xFF0000C0), 3);
    obDrawDoubleFrameAlpha(canvas.get(), RECT{200, 190, 250, 240}, Argb(0xFF000000), Argb(0xFFFFC000));
    // The end colour is blue at alpha 0x40 (0x400000FF), so the gradient fades towards
    // translucency.
    obDrawGradientAlpha(canvas.get(), RECT{260, 190, 310, 240}, Argb(0xFFFF8000), Argb(0x000000FF | 0x40000000), true);
    obDrawSelectionRect(canvas.get(), RECT{320, 190, 370, 240}, Argb(0xFF3070E0));
    obDrawFocusRect(canvas.get(), RECT{380, 190, 430, 240}, MakeColor(0x000000));
    obDrawTranslucentBox(canvas.get(), RECT{10, 250, 100, 290}, 160);
    obDrawColorPreview(canvas.get(), RECT{120, 250, 160, 290}, Argb(0x80FF0000));
    // Previews the default colour next to an ordinary translucent red.
    obDrawColorPreview(canvas.get(), RECT{170, 250, 210, 290}, TAlphaColor::Default);
    // Clears any clip on the DC and detaches the canvas before the surface is saved and inspected.
    SelectClipRgn(surface.DC(), nullptr);
    canvas->SetHandle(nullptr);

    ASSERT_TRUE(surface.SavePng(L"render-sheet"));
    // Each row has ink where its shapes are.
    EXPECT_GT(render_test::CountRgbOtherThan(surface, {10, 10, 470, 50}, 0xFFFFFFFF), 4000);
    EXPECT_GT(render_test::CountRgbOtherThan(surface, {10, 65, 470, 110}, 0xFFFFFFFF), 1000);
    // Row 3's band covers both lines of helpers, 460 x 100 = 46000 pixels, of which more than 5000
    // must be inked.
    EXPECT_GT(render_test::CountRgbOtherThan(surface, {10, 190, 470, 290}, 0xFFFFFFFF), 5000);
}
