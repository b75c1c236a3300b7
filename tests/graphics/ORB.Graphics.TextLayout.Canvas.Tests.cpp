// The text layout through the canvas render: real GDI text in a DIB. Widths come from the
// font (Liberation Sans under Wine), so the checks compare with GDI's own measurements and
// look at where ink lands, never at hard-coded pixel widths.
#include "GraphicsTestSupport.h"
#include "Handles.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.TextLayout.Canvas.h"
#include "ORB.Graphics.TextLayout.h"
#include "TextLayoutFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using namespace test_graphics;
using namespace text_layout_test;

namespace {

// Used both to fill each sheet and to tell ink from background.
constexpr TColor kPaper = MakeColor(0xFFFFFF);

// A white DIB whose canvas has a 16-pixel Arial in black.
struct TSheet {
    TORBDib Dib;
    TCanvas *Canvas;

    // The canvas draws into the DIB's own pixels. The negative height asks for a 16-pixel
    // character height rather than a cell height.
    TSheet(int32_t width, int32_t height) : Dib(width, height), Canvas(Dib.GetCanvas()) {
        obFillRect(Canvas, Dib.ClientRect(), kPaper);
        Canvas->Font()->SetName(L"Arial");
        Canvas->Font()->SetHeight(-16);
        Canvas->Font()->SetColor(clBlack);
    }

    TColor At(int32_t x, int32_t y) const { return RgbAt(Dib, x, y); }
    // The smallest rectangle holding every pixel that matches; empty when none does.
    RECT Box(const std::function<bool(TColor)> &match) const {
        // The box starts inverted so that the first match sets all four edges. Right and bottom
        // are exclusive, hence x + 1 and y + 1.
        RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < Dib.Height(); ++y)
            for (int32_t x = 0; x < Dib.Width(); ++x)
                if (match(At(x, y)))
                    box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                               std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
        // If nothing matched, right is still INT32_MIN, so the empty RECT{} is returned.
        return box.right > box.left ? box : RECT{};
    }
    RECT Ink() const {
        return Box([](TColor c) { return c != kPaper; });
    }
    // Scans the half-open area and stops at the first match. An empty area scans nothing and gives
    // false.
    bool Any(const RECT &area, const std::function<bool(TColor)> &match) const {
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                if (match(At(x, y))) return true;
        return false;
    }
};

bool Inside(const RECT &inner, const RECT &outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The laid-out box of the first text block whose characters are text.
RECT BlockBox(const TORBTextLayout &layout, const std::wstring &text) {
    // Rows and the blocks within them are searched in order. dynamic_cast skips blocks that are
    // not text blocks.
    for (int32_t r = 0; r < layout.Rows().Count(); ++r)
        for (int32_t i = 0; i < layout.Rows().Items(r)->Count(); ++i) {
            const auto *block = dynamic_cast<const TORBTextLayoutBlockText *>(layout.Rows().Items(r)->Items(i));
            if (block && block->ToString() == text) {
                RECT box;
                block->GetBounds(box);
                return box;
            }
        }
    // RECT{} when no block matches, so an Any over it finds nothing.
    return RECT{};
}

} // namespace

TEST(TextLayoutCanvas, MeasuresEveryCharacterInOneGo) {
    TSheet sheet(20, 20);
    TORBTextLayoutCanvasRender render(sheet.Canvas);
    const std::wstring text = L"Hello, wide World";
    TORBTextLayoutBlockText block;
    // The block points into text, which outlives it inside this test.
    block.SetTextStart(text.c_str());
    block.SetTextLength(static_cast<int32_t>(text.size()));
    render.Measure(block);

    const SIZE extent = sheet.Canvas->TextExtent(text);
    EXPECT_EQ(block.Width(), extent.cx);
    EXPECT_EQ(block.Height(), extent.cy);
    EXPECT_EQ(block.VisibleLength(), 17);
    const std::vector<int32_t> &widths = block.CharWidths();
    // There are 18 entries: widths[0] is the character count 17, and widths[i+1] is the width of
    // character i. So widths[13] is "W" (character 12) and widths[2] is "e" (character 1).
    ASSERT_EQ(widths.size(), 18u);
    EXPECT_EQ(widths[0], 17);
    EXPECT_EQ(std::accumulate(widths.begin() + 1, widths.end(), 0), extent.cx);
    EXPECT_GT(widths[13], widths[2]); // "W" is wider than "e"

    // Cutting drops characters from the end until the width fits, and always at least one.
    const int32_t full = block.Width();
    // A limit equal to the full width still drops the last character, "d", so the width becomes
    // full minus widths[17].
    render.Shrink(block, full);
    EXPECT_EQ(block.VisibleLength(), 16);
    EXPECT_EQ(block.Width(), full - widths[17]);
    // The width of "Hello" plus one fits "Hello" but not "Hello,", so 5 characters remain and the
    // width is limit - 1.
    const int32_t limit = sheet.Canvas->TextWidth(L"Hello") + 1;
    render.Shrink(block, limit);
    EXPECT_EQ(block.VisibleLength(), 5);
    EXPECT_EQ(block.Width(), limit - 1);
    // A zero limit leaves nothing visible and zero width.
    render.Shrink(block, 0);
    EXPECT_EQ(block.VisibleLength(), 0);
    EXPECT_EQ(block.Width(), 0);

    int32_t ascent, lineHeight, spaceWidth;
    // The render's metrics are checked against GetTextMetricsW and the text widths of the same DC.
    render.GetMetrics(ascent, lineHeight, spaceWidth);
    TEXTMETRICW metrics{};
    GetTextMetricsW(sheet.Canvas->Handle(), &metrics);
    EXPECT_EQ(ascent, metrics.tmHeight - metrics.tmDescent);
    EXPECT_EQ(lineHeight, metrics.tmHeight + metrics.tmExternalLeading);
    EXPECT_EQ(spaceWidth, sheet.Canvas->TextWidth(L" "));
}

TEST(TextLayoutCanvas, DrawClipsToTheBoundsUnlessToldNotTo) {
    for (const bool clipped : {true, false}) {
        SCOPED_TRACE(clipped ? "clipped" : "not clipped");
        TSheet sheet(300, 60);
        TORBTextLayout layout(sheet.Canvas->Font());
        LoadMarkup(layout, L"Wide words run past the right edge");
        const RECT bounds{10, 10, 80, 40};
        layout.SetBounds(bounds);
        // The clipped pass leaves tloNoClipping off, so its ink must stay inside bounds. The other
        // pass must spill past them.
        layout.SetOption(tloNoClipping, !clipped);
        layout.Draw(sheet.Canvas);
        const RECT ink = sheet.Ink();
        ASSERT_FALSE(IsRectEmpty(&ink));
        EXPECT_EQ(Inside(ink, bounds), clipped);
        // The text is wider than the 70-pixel bounds, so truncation is reported in both passes.
        EXPECT_TRUE(layout.Truncated());
        const TRegionHandle region(CreateRectRgn(0, 0, 0, 0));
        // GetClipRgn returns 0 when the DC has no clip region, showing that Draw removed the one
        // it used.
        EXPECT_EQ(GetClipRgn(sheet.Canvas->Handle(), region.Get()), 0); // the DC is unclipped again
    }
}

TEST(TextLayoutCanvas, DrawToShiftsTheLayoutByTheOrigin) {
    TSheet plain(160, 60), shifted(160, 60);
    const RECT bounds{5, 5, 120, 40};
    const POINT origin{17, 9};
    // Both sheets draw the same layout: one at origin 0,0 and one through a clip rectangle moved
    // by origin.
    for (TSheet *sheet : {&plain, &shifted}) {
        TORBTextLayout layout(sheet->Canvas->Font());
        LoadMarkup(layout, L"Shift [b]me[/b]");
        layout.SetBounds(bounds);
        if (sheet == &plain) {
            layout.DrawTo(sheet->Canvas, bounds, POINT{0, 0});
        } else {
            RECT clip = bounds;
            OffsetRect(&clip, origin.x, origin.y);
            layout.DrawTo(sheet->Canvas, clip, origin);
        }
        POINT org{-1, -1};
        // The window origin must be 0,0 afterwards, so DrawTo leaves the DC's origin as it found
        // it.
        GetWindowOrgEx(sheet->Canvas->Handle(), &org);
        EXPECT_EQ(org.x, 0);
        EXPECT_EQ(org.y, 0);
    }
    const RECT ink = plain.Ink();
    ASSERT_FALSE(IsRectEmpty(&ink));
    // Each pixel of the plain sheet must appear 17 pixels right and 9 pixels down on the shifted
    // sheet. Positions that would fall off the 160x60 sheet are skipped.
    for (int32_t y = 0; y + origin.y < 60; ++y)
        for (int32_t x = 0; x + origin.x < 160; ++x)
            ASSERT_EQ(shifted.At(x + origin.x, y + origin.y), plain.At(x, y)) << x << "," << y;
}

TEST(TextLayoutCanvas, ColoursBackgroundsAndUnderlinesReachThePixels) {
    TSheet sheet(400, 40);
    TORBTextLayout layout(sheet.Canvas->Font());
    LoadMarkup(layout, L"[color=FF0000]red[/color] [backcolor=0000FF]blue[/backcolor] [u]under lined[/u] plain x");
    layout.SetBounds(RECT{0, 0, 400, 40});
    layout.Draw(sheet.Canvas);
    // Antialiased text blends with the paper, so red text is matched by a range, while the opaque
    // background is matched exactly.
    auto reddish = [](TColor c) { return ColorRed(c) > 200 && ColorGreen(c) < 80 && ColorBlue(c) < 80; };
    auto blue = [](TColor c) { return c == MakeColor(0xFF0000); };
    auto dark = [](TColor c) { return ColorRed(c) < 100 && ColorGreen(c) < 100 && ColorBlue(c) < 100; };
    EXPECT_TRUE(sheet.Any(BlockBox(layout, L"red"), reddish));
    // "plain" sits outside every colour tag, so it must carry neither colour.
    EXPECT_FALSE(sheet.Any(BlockBox(layout, L"plain"), reddish));
    EXPECT_TRUE(sheet.Any(BlockBox(layout, L"blue"), blue)); // an opaque background
    EXPECT_FALSE(sheet.Any(BlockBox(layout, L"plain"), blue));

    // The space between the underlined words carries the underline; the one after "plain" is blank.
    const RECT under = BlockBox(layout, L"under"), lined = BlockBox(layout, L"lined");
    // The gap runs from the end of "under" to the start of "lined", within the height of "under".
    const RECT between{under.right, under.top, lined.left, under.bottom};
    const RECT plain = BlockBox(layout, L"plain"), x = BlockBox(layout, L"x");
    const RECT after{plain.right, plain.top, x.left, plain.bottom};
    ASSERT_GT(between.right, between.left);
    ASSERT_GT(after.right, after.left);
    // The dark underline must cross the gap between the underlined words but not the gap after
    // "plain".
    EXPECT_TRUE(sheet.Any(between, dark));
    EXPECT_FALSE(sheet.Any(after, dark));
}

TEST(TextLayoutCanvas, Screenshot) {
    TSheet sheet(360, 170);
    const TColor frame = MakeColor(0xC0C0C0);
    TORBTextLayout layout(sheet.Canvas->Font());
    LoadMarkup(
        layout,
        L"[b]Text layout[/b] on a [i]real[/i] canvas: words wrap at the edge, [big]big[/big] and "
        L"[small]small[/small] sizes share one baseline, [color=C00000]colours[/color], "
        L"[backcolor=FFFF80]highlights[/backcolor], [u]underlined words[/u] and a "
        L"[url=https://example.org]link[/url].\\nRight-to-left: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD "
        L"inside a line.\\nRows below the box are cut, and the last one that fits ends with an ellipsis.");
    const RECT bounds{10, 10, 350, 100};
    layout.SetBounds(bounds);
    // With word wrap, an end ellipsis and no partial rows, the 90-pixel-high box keeps only whole
    // rows. The rest is cut and the last kept row carries the ellipsis.
    layout.SetOptions(tloWordWrap | tloEndEllipsis | tloNoPartialRows);
    // The frame lies one pixel outside the bounds, and its colour is left out when ink is boxed
    // below.
    obDrawFrame(sheet.Canvas, RECT{9, 9, 351, 101}, frame);
    layout.Draw(sheet.Canvas);
    EXPECT_TRUE(layout.Truncated());
    EXPECT_NE(layout.Rows().Items(layout.Rows().Count() - 1)->EndEllipsis(), nullptr);

    TORBTextLayout line(sheet.Canvas->Font());
    LoadMarkup(line, L"One line that is far [b]too long[/b] for its box ends with an ellipsis");
    const RECT lineBounds{10, 120, 250, 150};
    line.SetBounds(lineBounds);
    line.SetOptions(tloSingleLine | tloEndEllipsis);
    // A single right-justified line that is too long, so it is both truncated and ellipsised.
    line.SetHorzAlignment(TAlignment::taRightJustify);
    obDrawFrame(sheet.Canvas, RECT{9, 119, 251, 151}, frame);
    line.Draw(sheet.Canvas);
    EXPECT_TRUE(line.Truncated());

    sheet.Dib.MakeOpaque();
    // Ink is every pixel that is neither paper nor frame, and it must lie within the union of the
    // two layouts' bounds.
    const RECT ink = sheet.Box([&](TColor c) { return c != kPaper && c != frame; });
    RECT both;
    UnionRect(&both, &bounds, &lineBounds);
    EXPECT_TRUE(Inside(ink, both));
    EXPECT_NE(SavePng(sheet.Dib, L"TextLayout.Canvas"), L"");
}

TEST(TextLayoutCanvas, FormattedTextDrawsItsMarkupAndKeepsTheCanvasFont) {
    const RECT area{10, 10, 190, 50};
    // Red sits in the low byte of this value, then green, then blue. Red text therefore has a low
    // byte above 0xC0 with the other two below 0x40.
    auto isRed = [](TColor c) {
        const uint32_t rgb = static_cast<uint32_t>(c);
        return (rgb & 0xFF) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x40 && ((rgb >> 16) & 0xFF) < 0x40;
    };
    {
        TSheet sheet(200, 60);
        obDrawFormattedText(sheet.Canvas, L"[color=clRed][big]Red[/big][/color] text", area, TAlignment::taLeftJustify,
                            TVerticalAlignment::taAlignTop, false);
        EXPECT_TRUE(sheet.Any(area, isRed));
        // Inside checks that the markup's larger text stays within the given area.
        EXPECT_TRUE(Inside(sheet.Ink(), area));
        EXPECT_EQ(sheet.Canvas->Font()->Height(), -16); // the markup's size and colour do not stay behind
        EXPECT_EQ(sheet.Canvas->Font()->Color(), clBlack);
    }
    struct Case {
        const wchar_t *text;
        RECT rect;
    };
    // An empty text and a zero-width rectangle (left and right both 10) must both draw nothing.
    const Case nothing[] = {{L"", area}, {L"Text", RECT{10, 10, 10, 50}}};
    for (const auto &c : nothing) {
        TSheet sheet(200, 60);
        obDrawFormattedText(sheet.Canvas, c.text, c.rect, TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop,
                            true);
        const RECT ink = sheet.Ink();
        EXPECT_TRUE(IsRectEmpty(&ink)) << "drew something for an empty text or rectangle";
    }
}
