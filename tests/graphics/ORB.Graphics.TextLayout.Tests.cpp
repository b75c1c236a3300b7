// The text layout on a render of fixed metrics (TextLayoutFixture.h): at the test font's
// height 20 every character is 10 wide (11 in bold), a space 5, a row 24 high, ascent 16.
#include "ORB.Graphics.TextLayout.h"
#include "TextLayoutFixture.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace text_layout_test;

namespace {

// Exposes the protected DrawCore and takes the content offsets from FOffsets, which start at zero,
// so a test can set margins before calculating.
class TTestLayout : public TORBTextLayout {
public:
    using TORBTextLayout::DrawCore;
    using TORBTextLayout::TORBTextLayout;
    void GetContentOffsets(RECT &rect) const override { rect = FOffsets; }
    RECT FOffsets{};
};

// Every test font has a negative height and 96 pixels per inch; at height -20 the fixture's render
// gives the metrics listed at the top of this file.
TOwned<TFont> MakeFont(int32_t height) {
    TOwned<TFont> font = New<TFont>();
    font->SetHeight(height);
    font->SetPixelsPerInch(96);
    return font;
}

// One placement case: the markup, options and bounds given to the layout, and the rows
// DescribeRows is expected to return, one string per row, each block written as its text and its
// (x, y), and a space as _ and its width.
struct TLayoutCase {
    const char *Name;
    const wchar_t *Markup;
    int32_t Options;
    RECT Bounds;
    TAlignment Horz;
    TVerticalAlignment Vert;
    std::vector<std::string> Rows;
    bool Truncated;
};

// Short names for the alignments and options that the case tables combine.
constexpr TAlignment kLeft = TAlignment::taLeftJustify;
constexpr TAlignment kRight = TAlignment::taRightJustify;
constexpr TAlignment kCentre = TAlignment::taCenter;
constexpr TVerticalAlignment kTop = TVerticalAlignment::taAlignTop;
constexpr TVerticalAlignment kBottom = TVerticalAlignment::taAlignBottom;
constexpr TVerticalAlignment kMiddle = TVerticalAlignment::taVerticalCenter;
constexpr int32_t kWrap = tloWordWrap;
constexpr int32_t kEllip = tloEndEllipsis;

} // namespace

// Worked numbers at height 20: right alignment puts ab (20 wide) at 100 - 20 = 80, centre at 40,
// bottom at 100 - 24 = 76 and vertical centre at 38. With two Hebrew words after "ab ", their box
// spans 25 to 70 and their order inside it is reversed: the second word at 25, the first at 70 -
// 20 = 50.
TEST(TextLayout, PlacesBlocksIntoRows) {
    // clang-format off
    const TLayoutCase cases[] = {
        {"escaped line break", L"a\\nb", 0, {0, 0, 100, 100}, kLeft, kTop, {"a(0,0)", "b(0,24)"}, false},
        {"single line: a break is a space-wide gap", L"a\\nb", tloSingleLine, {0, 0, 100, 100}, kLeft, kTop,
         {"a(0,0) b(15,0)"}, false},
        {"a word that does not fit wraps; the space before it stays", L"aaa bbb ccc", kWrap, {0, 0, 80, 100}, kLeft,
         kTop, {"aaa(0,0) _5(30,0) bbb(35,0) _5(65,0)", "ccc(0,24)"}, false},
        {"a space that does not fit either gets width 0", L"aaa bbb ccc", kWrap, {0, 0, 67, 100}, kLeft, kTop,
         {"aaa(0,0) _5(30,0) bbb(35,0) _0(65,0)", "ccc(0,24)"}, false},
        {"a long word at a row's start is placed and cut", L"abcdefgh", kWrap, {0, 0, 50, 100}, kLeft, kTop,
         {"abcdefgh(0,0)"}, true},
        {"with an ellipsis it loses characters until the ellipsis fits", L"abcdefgh", kWrap | kEllip,
         {0, 0, 50, 100}, kLeft, kTop, {"abcd(0,0) \xE2\x80\xA6(41,0)"}, true},
        {"each cut row takes its own ellipsis", L"aaaaaaa\\nbbbbbbb", kEllip, {0, 0, 50, 100}, kLeft, kTop,
         {"aaaa(0,0) \xE2\x80\xA6(41,0)", "bbbb(0,24) \xE2\x80\xA6(41,24)"}, true},
        {"blocks wholly past the ellipsis shrink to nothing at its left", L"aaaa b", kEllip, {0, 0, 50, 100}, kLeft,
         kTop, {"aaaa(0,0) _0(40,0) ~(40,0) \xE2\x80\xA6(41,0)"}, true},
        {"without wrap the overflow stays off the row and the next line goes on", L"aaaa bbbb\\ncc", kEllip,
         {0, 0, 60, 100}, kLeft, kTop, {"aaaa(0,0) _5(40,0) ~(45,0) \xE2\x80\xA6(46,0)", "cc(0,24)"}, true},
        {"single line: nothing after the ellipsis", L"aaaa bbbb\\ncc", kEllip | tloSingleLine, {0, 0, 60, 100},
         kLeft, kTop, {"aaaa(0,0) _5(40,0) ~(45,0) \xE2\x80\xA6(46,0)"}, true},
        {"left alignment keeps a block that starts beyond the width", L"aa  b", 0, {0, 0, 30, 100}, kLeft, kTop,
         {"aa(0,0) _5(20,0) _5(25,0) b(30,0)"}, true},
        {"right alignment drops it", L"aa  b", 0, {0, 0, 30, 100}, kRight, kTop, {"aa(0,0) _5(20,0) _5(25,0)"},
         true},
        {"centre alignment drops it", L"aa  b", 0, {0, 0, 30, 100}, kCentre, kTop, {"aa(0,0) _5(20,0) _5(25,0)"},
         true},
        {"auto width keeps it under any alignment", L"aa  b", tloAutoWidth, {0, 0, 30, 100}, kRight, kTop,
         {"aa(0,0) _5(20,0) _5(25,0) b(30,0)"}, false},
        {"a row that starts beyond the height ends the calculation", L"a\\nb\\nc", 0, {0, 0, 100, 40}, kLeft, kTop,
         {"a(0,0)", "b(0,24)"}, true},
        {"then the last row takes the ellipsis after its last block", L"a\\nb\\nc", kEllip, {0, 0, 100, 40}, kLeft,
         kTop, {"a(0,0)", "b(0,24) \xE2\x80\xA6(11,24)"}, true},
        {"no partial rows: the dropped row's ellipsis goes to the row before", L"a\\nb\\nc", kEllip | tloNoPartialRows,
         {0, 0, 100, 40}, kLeft, kTop, {"a(0,0) \xE2\x80\xA6(11,0)"}, true},
        {"a rectangle too small for a row still shows the first row", L"a", 0, {0, 0, 100, 10}, kLeft, kTop,
         {"a(0,0)"}, false},
        {"unless partial rows are refused", L"a", tloNoPartialRows, {0, 0, 100, 10}, kLeft, kTop, {}, true},
        {"or the content height is negative", L"a\\nb", kEllip, {0, 0, 100, -5}, kLeft, kTop, {}, true},
        {"auto height has no limit", L"a\\nb\\nc", tloAutoHeight | tloNoPartialRows, {0, 0, 100, 10}, kLeft, kTop,
         {"a(0,0)", "b(0,24)", "c(0,48)"}, false},
        {"a styled word wraps as one unit and never splits", L"xx [b]bold[/b]text", kWrap, {0, 0, 60, 100}, kLeft,
         kTop, {"xx(0,0) _5(20,0)", "bold(0,24) text(44,24)"}, true},
        {"two right-to-left words swap inside their box", L"ab \u05D0\u05D1 \u05D2\u05D3 cd", 0, {0, 0, 200, 100},
         kLeft, kTop,
         {"ab(0,0) _5(20,0) \xD7\x90\xD7\x91(50,0) _5(45,0) \xD7\x92\xD7\x93(25,0) _5(70,0) cd(75,0)"}, false},
        {"a single right-to-left word stays", L"ab \u05D0\u05D1 cd", 0, {0, 0, 200, 100}, kLeft, kTop,
         {"ab(0,0) _5(20,0) \xD7\x90\xD7\x91(25,0) _5(45,0) cd(50,0)"}, false},
        {"a neutral word extends a run, a left-to-right one ends it", L"\u05D0 12 \u05D1 x \u05D2", 0,
         {0, 0, 200, 100}, kLeft, kTop,
         {"\xD7\x90(40,0) _5(35,0) 12(15,0) _5(10,0) \xD7\x91(0,0) _5(50,0) x(55,0) _5(65,0) \xD7\x92(70,0)"}, false},
        {"right alignment", L"ab", 0, {0, 0, 100, 100}, kRight, kTop, {"ab(80,0)"}, false},
        {"centre alignment", L"ab", 0, {0, 0, 100, 100}, kCentre, kTop, {"ab(40,0)"}, false},
        {"bottom alignment", L"ab", 0, {0, 0, 100, 100}, kLeft, kBottom, {"ab(0,76)"}, false},
        {"vertical centre", L"ab", 0, {0, 0, 100, 100}, kLeft, kMiddle, {"ab(0,38)"}, false},
        {"each row aligns on its own", L"aaa\\nb", 0, {0, 0, 100, 100}, kRight, kTop, {"aaa(70,0)", "b(90,24)"},
         false},
        {"rows taller than the content start at its top", L"a\\nb\\nc", tloAutoHeight, {0, 0, 100, 40}, kLeft,
         kBottom, {"a(0,0)", "b(0,24)", "c(0,48)"}, false},
        {"an empty line is a row of the line height", L"a\\n\\nb", 0, {0, 0, 100, 100}, kLeft, kTop,
         {"a(0,0)", "", "b(0,48)"}, false},
        {"the tallest ascent decides the baseline", L"a[size=30]B[/size]c", 0, {0, 0, 200, 100}, kLeft, kTop,
         {"a(0,16) B(10,0) c(30,16)"}, false},
    };
    // clang-format on
    for (const TLayoutCase &c : cases) {
        // Each case gets a new font and layout, configured in the same order before a single
        // Calculate, after which the layout must be clean whether or not it was truncated.
        SCOPED_TRACE(c.Name);
        TOwned<TFont> font = MakeFont(-20);
        TTestLayout layout(font.get());
        LoadMarkup(layout, c.Markup);
        layout.SetOptions(c.Options);
        layout.SetBounds(c.Bounds);
        layout.SetHorzAlignment(c.Horz);
        layout.SetVertAlignment(c.Vert);
        TFakeRender render;
        layout.Calculate(render);
        EXPECT_EQ(DescribeRows(layout), c.Rows);
        EXPECT_EQ(layout.Truncated(), c.Truncated);
        EXPECT_FALSE(layout.Dirty());
    }
}

TEST(TextLayout, ContentOffsetsMoveTheRowsAndAddToTheMeasuredSize) {
    struct Case {
        TAlignment Horz;
        TVerticalAlignment Vert;
        std::string Row;
    };
    const Case cases[] = {
        {kLeft, kTop, "ab(13,24)"},
        {kRight, kTop, "ab(85,24)"},   // 13 + (92 - 20)
        {kCentre, kTop, "ab(49,24)"},  // 13 + 72 / 2
        {kLeft, kBottom, "ab(13,90)"}, // 24 + (90 - 24)
    };
    for (const Case &c : cases) {
        TOwned<TFont> font = MakeFont(-20);
        TTestLayout layout(font.get());
        // Left 3, top 4, right 5 and bottom 6: the content rectangle inside the bounds below
        // shrinks by them to 92 wide and 90 high.
        layout.FOffsets = RECT{3, 4, 5, 6};
        LoadMarkup(layout, L"ab");
        layout.SetBounds(RECT{10, 20, 110, 120}); // content (13, 24) - (105, 114)
        layout.SetHorzAlignment(c.Horz);
        layout.SetVertAlignment(c.Vert);
        TFakeRender render;
        layout.Calculate(render);
        EXPECT_EQ(DescribeRows(layout), std::vector<std::string>{c.Row});
        SIZE size;
        // The measured size is the content's, 20 by 24 for ab, plus the offsets on both sides.
        layout.MeasureSize(size);
        EXPECT_EQ(size.cx, 20 + 3 + 5);
        EXPECT_EQ(size.cy, 24 + 4 + 6);
    }
}

// A new layout and one reloaded with empty markup both hold nothing; reloading drops the old rows
// at once but leaves the layout dirty until the next calculation.
TEST(TextLayout, AnEmptyTextHasNoBlocksRowsOrSize) {
    TOwned<TFont> font = MakeFont(-20);
    TTestLayout layout(font.get());
    EXPECT_FALSE(layout.Dirty()); // a new layout is empty and clean
    layout.FOffsets = RECT{3, 4, 5, 6};
    LoadMarkup(layout, L"a");
    layout.SetBounds(RECT{0, 0, 100, 100});
    TFakeRender render;
    layout.Calculate(render);
    ASSERT_EQ(layout.Rows().Count(), 1);

    LoadMarkup(layout, L"");
    EXPECT_EQ(layout.Blocks().Count(), 0);
    EXPECT_EQ(layout.Rows().Count(), 0);
    EXPECT_TRUE(layout.Dirty());
    // DrawCore calculates a dirty layout before drawing, which is what clears Dirty here; with no
    // blocks nothing is drawn.
    layout.DrawCore(render);
    EXPECT_FALSE(layout.Dirty());
    EXPECT_EQ(layout.Rows().Count(), 0);
    EXPECT_TRUE(render.Texts.empty());
    SIZE size{-1, -1};
    layout.MeasureSize(size);
    EXPECT_EQ(size.cx, 0); // no content offsets without content
    EXPECT_EQ(size.cy, 0);
    EXPECT_EQ(layout.ToString(), L"");
}

// A setter marks the layout dirty only when its value changes; setting the target DPI does not
// mark it here, and Refresh always does.
TEST(TextLayout, SettersMarkTheLayoutDirtyOnlyOnChange) {
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    LoadMarkup(layout, L"abc");
    TFakeRender render;
    // Calculates and reports whether that left the layout clean, so each case starts from a
    // calculated layout.
    auto clean = [&] {
        layout.Calculate(render);
        return !layout.Dirty();
    };
    ASSERT_TRUE(clean());
    struct Case {
        const char *Name;
        std::function<void()> Change;
        bool Dirty;
    };
    const Case cases[] = {
        {"same bounds", [&] { layout.SetBounds(layout.Bounds()); }, false},
        {"new bounds",
         [&] {
             layout.SetBounds(RECT{0, 0, 5, 5});
         },
         true},
        {"same options", [&] { layout.SetOptions(layout.Options()); }, false},
        {"option on", [&] { layout.SetOption(tloWordWrap, true); }, true},
        {"option already on", [&] { layout.SetOption(tloWordWrap, true); }, false},
        {"option off", [&] { layout.SetOption(tloWordWrap, false); }, true},
        {"same alignment", [&] { layout.SetHorzAlignment(layout.HorzAlignment()); }, false},
        {"new alignment", [&] { layout.SetHorzAlignment(kRight); }, true},
        {"new vertical alignment", [&] { layout.SetVertAlignment(kBottom); }, true},
        {"target dpi", [&] { layout.SetTargetDpi(144); }, false},
        {"refresh", [&] { layout.Refresh(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(clean());
        c.Change();
        EXPECT_EQ(layout.Dirty(), c.Dirty);
    }
    // Word wrap was switched on and then off again by the cases, which brings the options back to
    // where they started, 0.
    EXPECT_EQ(layout.Options(), 0);
}

TEST(TextLayout, MeasureSizeRefusesADirtyLayout) {
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    LoadMarkup(layout, L"abc");
    SIZE size;
    try {
        layout.MeasureSize(size);
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"TORBTextLayout not calculated yet"); }
    TFakeRender render;
    // With auto width and height the size is the text's own: three characters of 10 make 30 wide,
    // one row makes 24 high.
    layout.SetOption(tloAutoWidth | tloAutoHeight, true);
    layout.Calculate(render);
    layout.MeasureSize(size);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 24);
}

// Measurements stay in the blocks: a recalculation measures only what was never measured or
// was cut for an ellipsis; Refresh forgets them all.
TEST(TextLayout, MeasuresEachBlockOnceUntilCutOrRefreshed) {
    // Ellipsis is on, so each calculation prepares an ellipsis block and measures it along with
    // every text block not yet measured; spaces never appear in the render's record.
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    LoadMarkup(layout, L"aaa bbbbbbbb");
    layout.SetOptions(tloEndEllipsis);
    layout.SetBounds(RECT{0, 0, 200, 100});
    TFakeRender render;
    layout.Calculate(render);
    EXPECT_EQ(render.Measured, (std::vector<std::wstring>{L"aaa", L"bbbbbbbb", L"\u2026"}));

    render.Measured.clear();
    // aaa and its space take 35, leaving 65 of the width 100; bbbbbbbb needs 80, so it is cut to
    // bbbbb (50, ending at 85) and the ellipsis follows at 86.
    layout.SetBounds(RECT{0, 0, 100, 100}); // cuts bbbbbbbb
    layout.Calculate(render);
    EXPECT_EQ(render.Measured, (std::vector<std::wstring>{L"\u2026", L"\u2026"})); // the cut, and the prepared one
    EXPECT_EQ(DescribeRows(layout), (std::vector<std::string>{"aaa(0,0) _5(30,0) bbbbb(35,0) \xE2\x80\xA6(86,0)"}));

    render.Measured.clear();
    // Back at width 200 the cut block must be measured again at full length, while aaa keeps its
    // stored measurement.
    layout.SetBounds(RECT{0, 0, 200, 100});
    layout.Calculate(render);
    EXPECT_EQ(render.Measured, (std::vector<std::wstring>{L"bbbbbbbb", L"\u2026"})); // the cut block again
    EXPECT_EQ(DescribeRows(layout), (std::vector<std::string>{"aaa(0,0) _5(30,0) bbbbbbbb(35,0)"}));

    render.Measured.clear();
    // Refresh drops every stored measurement, so each block is measured again as on the first
    // calculation.
    layout.Refresh();
    layout.Calculate(render);
    EXPECT_EQ(render.Measured, (std::vector<std::wstring>{L"aaa", L"bbbbbbbb", L"\u2026"}));
}

TEST(TextLayout, HitTestFindsTheBlockAndTheLinkUnderAPoint) {
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    // go(0-20) _(20-25) here(25-65) _(65-70) now(70-100) _(100-105) end(105-135); rows 0-24
    LoadMarkup(layout, L"go [url=x]here now[/url] end");
    layout.SetBounds(RECT{0, 0, 300, 100});
    TFakeRender render;
    layout.Calculate(render);
    struct Case {
        POINT Point;
        const wchar_t *Block; // nullptr: none
        const wchar_t *Link;  // nullptr: none
    };
    // A block's right edge lies outside it: x 20 falls on the space after go, and x 135, x -1 and
    // y 24 (below the only row) hit nothing. The space at x 67 lies between here and now, inside
    // the link, so it carries the link too.
    const Case cases[] = {
        {{30, 5}, L"here", L"x"},    {{75, 23}, L"now", L"x"},    {{67, 0}, L" ", L"x"},
        {{102, 5}, L" ", nullptr},   {{20, 5}, L" ", nullptr}, // the right edge of "go" misses it
        {{0, 0}, L"go", nullptr},    {{134, 5}, L"end", nullptr}, {{135, 5}, nullptr, nullptr},
        {{5, 24}, nullptr, nullptr}, {{-1, 5}, nullptr, nullptr},
    };
    // One hit-test object bound to the layout is reused; each HitTest call replaces its previous
    // result, including with no block or no link.
    TORBTextLayoutHitTest hit(layout);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Point.x << "," << c.Point.y);
        layout.HitTest(c.Point, hit);
        if (!c.Block) {
            EXPECT_EQ(hit.HitBlock(), nullptr);
        } else {
            ASSERT_NE(hit.HitBlock(), nullptr);
            // Only text blocks have their string compared; any other block hit, such as a space,
            // is read as a single space.
            const auto *text = dynamic_cast<const TORBTextLayoutBlockText *>(hit.HitBlock());
            EXPECT_EQ(text ? text->ToString() : std::wstring(L" "), c.Block);
        }
        if (!c.Link) {
            EXPECT_EQ(hit.GetHyperlink(), nullptr);
        } else {
            ASSERT_NE(hit.GetHyperlink(), nullptr);
            EXPECT_EQ(hit.GetHyperlink()->Url(), c.Link);
        }
    }
}

// Hit testing reports the innermost link open at the block: b is inside out only, c inside in as
// well, and a lies before any link despite the earlier closing tag.
TEST(TextLayout, HitTestSeesTheInnermostOpenLinkAndIgnoresUnmatchedClosings) {
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    // [/url] before any link pops nothing; a(0-10) _ b(15-25) _ c(30-40)
    LoadMarkup(layout, L"[/url]a [url=out]b [url=in]c[/url][/url]");
    layout.SetBounds(RECT{0, 0, 300, 100});
    TFakeRender render;
    layout.Calculate(render);
    TORBTextLayoutHitTest hit(layout);
    const std::pair<int32_t, const wchar_t *> cases[] = {{5, nullptr}, {20, L"out"}, {35, L"in"}};
    for (const auto &[x, link] : cases) {
        layout.HitTest(POINT{x, 5}, hit);
        ASSERT_NE(hit.HitBlock(), nullptr);
        if (link)
            EXPECT_EQ(hit.GetHyperlink() ? hit.GetHyperlink()->Url() : L"", link);
        else
            EXPECT_EQ(hit.GetHyperlink(), nullptr);
    }
}

// ToString drops every tag and writes each break, escaped or real, as CR LF; it reads the blocks
// alone, so no calculation runs and the layout stays dirty.
TEST(TextLayout, ToStringGivesThePlainText) {
    const std::pair<const wchar_t *, const wchar_t *> cases[] = {
        {L"[b]a[/b] b\\nc", L"a b\r\nc"},
        {L"x[b]y[/b]z [url=q]link[/url]", L"xyz link"},
        {L"a\n\nb  c", L"a\r\n\r\nb  c"},
    };
    for (const auto &[markup, plain] : cases) {
        TOwned<TFont> font = MakeFont(-20);
        TORBTextLayout layout(font.get());
        LoadMarkup(layout, markup);
        EXPECT_EQ(layout.ToString(), plain);
        EXPECT_TRUE(layout.Dirty()); // no calculation was needed
    }
}

TEST(TextLayout, FontSizeSwitchesSetTheHeight) {
    struct Case {
        const char *Name;
        std::vector<std::pair<bool, TORBTextLayoutSizeValue>> Switches; // opening, value
        int32_t TargetDpi;
        int32_t Height;
    };
    // A currency factor is held in ten-thousandths, so 11000 stands for 1.1, the same factor [big]
    // produces.
    const TORBCurrency big{11000};
    const Case cases[] = {
        {"points at 96 dpi", {{true, 12}}, 96, -16},
        {"points at 120 dpi", {{true, 12}}, 120, -20},
        {"points are rounded by MulDiv", {{true, 10}}, 96, -13},
        {"big is 1.1 times the height", {{true, big}}, 96, -14},
        {"nested factors multiply", {{true, big}, {true, big}}, 96, -15},
        {"a closing switch goes back", {{true, 12}, {false, 12}}, 96, -13},
        {"an unmatched closing switch changes nothing", {{false, 12}}, 96, -13},
        {"halves round to even (down)", {{true, TORBCurrency{15000}}}, 96, -20}, // -19.5
        {"a double factor", {{true, 2.0}}, 96, -26},
        {"size text that is no number", {{true, obTextLayoutSizeValue(L"abc")}}, 96, -13},
        {"size text that is a whole number", {{true, obTextLayoutSizeValue(L"12")}}, 96, -16},
        {"size text that is a floating number", {{true, obTextLayoutSizeValue(L"1.5")}}, 96, -20}, // -19.5
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TFont> font = MakeFont(-13);
        TORBTextLayout layout(font.get());
        layout.SetTargetDpi(c.TargetDpi);
        TFakeRender render;
        TOwned<TORBTextLayoutVisualExporter> visual = New<TORBTextLayoutVisualExporter>(layout, render);
        std::vector<TOwned<TORBTextLayoutBlockFontSize>> blocks;
        for (const auto &[opening, value] : c.Switches) {
            // Each switch is exported as soon as it is made, so the exporter's font reflects every
            // switch so far; Export reports true for each size switch here.
            blocks.push_back(New<TORBTextLayoutBlockFontSize>(opening, value));
            EXPECT_TRUE(blocks.back()->Export(*visual));
        }
        EXPECT_EQ(visual->Font().Height(), c.Height);
        EXPECT_EQ(render.FontHeights.back(), c.Height); // the render follows the font
        EXPECT_EQ(font->Height(), -13);                 // the layout's own font is untouched
    }
    // Whole numbers, negative ones too, read as points (alternative 0); a number with a decimal
    // point reads as a double factor (alternative 1); any other text becomes the neutral currency
    // factor 1.0.
    EXPECT_EQ(obTextLayoutSizeValue(L"15").index(), 0u);
    EXPECT_EQ(obTextLayoutSizeValue(L"-3").index(), 0u);
    EXPECT_EQ(obTextLayoutSizeValue(L"0.75").index(), 1u);
    EXPECT_EQ(obTextLayoutSizeValue(L"1.").index(), 1u);
    for (const wchar_t *text : {L"", L"12px", L"1..5", L"0x10", L"inf", L"1e"})
        EXPECT_EQ(obTextLayoutSizeValue(text), TORBTextLayoutSizeValue(TORBCurrency{10000})) << WideToUtf8(text);
}

// Each style keeps a count: it is on while its openings outnumber its closings, and a closing at
// zero leaves the count at zero, so one later opening turns the style on.
TEST(TextLayout, StyleSwitchesCountOpeningsAndClosings) {
    struct Case {
        const char *Name;
        std::vector<std::pair<bool, TFontStyle>> Switches;
        TFontStyles Style;
    };
    const TFontStyle b = TFontStyle::fsBold, u = TFontStyle::fsUnderline, i = TFontStyle::fsItalic;
    const Case cases[] = {
        {"nested bold stays on until the outer closes", {{true, b}, {true, b}, {false, b}}, {b}},
        {"closed twice", {{true, b}, {false, b}, {false, b}}, {}},
        {"a closing before an opening does not go below zero", {{false, b}, {true, b}}, {b}},
        {"styles mix", {{true, b}, {true, u}, {true, i}, {false, u}}, {b, i}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TFont> font = MakeFont(-13);
        TORBTextLayout layout(font.get());
        TFakeRender render;
        TOwned<TORBTextLayoutVisualExporter> visual = New<TORBTextLayoutVisualExporter>(layout, render);
        for (const auto &[opening, style] : c.Switches) {
            TORBTextLayoutBlockFontStyle block(opening, style);
            block.Export(*visual);
        }
        EXPECT_EQ(visual->Font().Style(), c.Style);
    }
}

// Colour switches nest: a closing colour goes back to the one before it, a link uses the layout's
// hyperlink colour, and a background colour fills only the words inside its switches.
TEST(TextLayout, PainterDrawsWithTheColoursOfTheSwitches) {
    TOwned<TFont> font = MakeFont(-20);
    font->SetColor(Rgb(0x112233));
    TTestLayout layout(font.get());
    LoadMarkup(layout, L"[color=FF0000]red [color=00FF00]green[/color] red2[/color] [url=u]link[/url] "
                       L"[backcolor=0000FF]bg[/backcolor] [u]a b[/u] plain [/color]");
    layout.SetBounds(RECT{0, 0, 1000, 100});
    TFakeRender render;
    layout.DrawCore(render);
    const TColor text = Rgb(0x112233);
    // The link's expected colour is read from the layout itself, so this test does not depend on
    // how that colour is derived.
    const TColor link = layout.GetDefaultHyperlinkColor();
    struct Expected {
        std::wstring Text;
        TColor Color, Fill;
    };
    const std::vector<Expected> expected = {
        {L"red", Rgb(0xFF0000), clNone},
        {L"green", Rgb(0x00FF00), clNone},
        {L"red2", Rgb(0xFF0000), clNone},
        {L"link", link, clNone},
        {L"bg", text, Rgb(0x0000FF)},
        {L"a", text, clNone},
        {L"b", text, clNone},
        {L"plain", text, clNone},
    };
    // Only text blocks are recorded in Texts, in the order they are drawn.
    ASSERT_EQ(render.Texts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(WideToUtf8(expected[i].Text));
        EXPECT_EQ(render.Texts[i].Text, expected[i].Text);
        EXPECT_EQ(render.Texts[i].Color, expected[i].Color);
        EXPECT_EQ(render.Texts[i].Fill, expected[i].Fill);
    }
    // Only the space inside [u] is drawn: underlines run on across it.
    ASSERT_EQ(render.Spaces.size(), 1u);
    // a is 10 wide, so the drawn space runs from its right edge to the start of b.
    EXPECT_EQ(render.Spaces[0].left, render.Texts[5].X + 10);
    EXPECT_EQ(render.Spaces[0].right, render.Texts[6].X);
}

TEST(TextLayout, HyperlinkColourIsABlueOfTheTextsLightness) {
    struct Case {
        uint32_t Text, Link;
    };
    // black: lightness 0 clamped to 100, saturation 154 -> (40, 85, 160)
    const Case cases[] = {{0x000000, 0x2855A0}, {0xFFFFFF, 0xA6BFEA}};
    for (const Case &c : cases) {
        TOwned<TFont> font = MakeFont(-20);
        font->SetColor(Rgb(c.Text));
        TORBTextLayout layout(font.get());
        EXPECT_EQ(layout.GetDefaultTextColor(), Rgb(c.Text));
        EXPECT_EQ(layout.GetDefaultHyperlinkColor(), Rgb(c.Link)) << std::hex << c.Text;
    }
}

// Peek on an empty stack throws; Pop takes a tag and removes the topmost entry pushed with that
// tag, wherever it lies, leaving the others in order.
TEST(TextLayout, ValueStackPopsByTagAndRefusesAnEmptyPeek) {
    TORBTextLayoutValueStack<int32_t> stack;
    try {
        stack.Peek();
        FAIL() << "no exception";
    } catch (const Exception &e) { EXPECT_EQ(e.Message(), L"Stack is empty"); }
    const TORBTextLayoutTag size = &typeid(TORBTextLayoutBlockFontSize);
    const TORBTextLayoutTag color = &typeid(TORBTextLayoutBlockFontColor);
    stack.Push(1, nullptr);
    // Values 100 to 139: odd i tagged size, even i tagged colour.
    for (int32_t i = 0; i < 40; ++i) stack.Push(100 + i, i % 2 ? size : color); // past the first 16
    stack.Push(7, size);
    stack.Push(8, color);
    EXPECT_EQ(stack.Count(), 43);
    stack.Pop(size); // the topmost size entry (7), below the colour on top
    EXPECT_EQ(stack.Count(), 42);
    EXPECT_EQ(stack.Peek(), 8);
    stack.Pop(color);
    // With 7 and 8 gone, the top is 139, pushed at i = 39 with the size tag.
    EXPECT_EQ(stack.Peek(), 139);
    stack.Pop(&typeid(TORBTextLayoutBlockHyperlink)); // no such entry: nothing happens
    EXPECT_EQ(stack.Count(), 41);

    TORBTextLayoutValueStack<int32_t> copy;
    copy.Assign(stack);
    EXPECT_EQ(copy.Count(), 41);
    // Each pop removes one of the twenty size or twenty colour entries, which leaves only the
    // untagged 1; the original keeps its 41, so Assign copies the entries rather than sharing
    // them.
    for (int32_t i = 0; i < 40; ++i) copy.Pop(i % 2 ? size : color);
    EXPECT_EQ(copy.Peek(), 1);
    EXPECT_EQ(stack.Count(), 41);
}

TEST(TextLayout, RowRefusesAMissingOrSecondEllipsis) {
    TORBTextLayoutRow row;
    TFakeRender render;
    try {
        row.SetEndEllipsis(render, 100, nullptr);
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"Row: the EndEllipsis block must be specified"); }
    const wchar_t dots[] = L"\u2026";
    // Builds a one-character block pointing into dots, which outlives every block made here, and
    // measures it before the row receives it.
    auto make = [&] {
        TOwned<TORBTextLayoutBlockText> block = New<TORBTextLayoutBlockText>();
        block->SetTextStart(dots);
        block->SetTextLength(1);
        render.Measure(*block);
        return block;
    };
    // The row takes the block and counts it among its own blocks, hence Count 1.
    row.SetEndEllipsis(render, 100, make());
    ASSERT_NE(row.EndEllipsis(), nullptr);
    EXPECT_EQ(row.Count(), 1);
    try {
        // A second ellipsis is refused and the row keeps its single block.
        row.SetEndEllipsis(render, 100, make());
        FAIL() << "no exception";
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"Row: the EndEllipsis block is already specified"); }
    EXPECT_EQ(row.Count(), 1);
}

// Lengths and sizes are 32-bit: a word of 70,000 characters and a font 40,000 pixels high
// keep their true length, width and height.
TEST(TextLayout, LongWordsAndHugeFontsKeepTheirSize) {
    // 70,000 characters at 10 pixels each make 700,000 pixels, the width checked below.
    const std::wstring word(70000, L'x');
    TOwned<TFont> font = MakeFont(-20);
    TORBTextLayout layout(font.get());
    LoadMarkup(layout, word);
    layout.SetOptions(tloAutoWidth | tloAutoHeight);
    TFakeRender render;
    layout.Calculate(render);
    ASSERT_EQ(layout.Blocks().Count(), 1);
    const auto *block = dynamic_cast<const TORBTextLayoutBlockText *>(layout.Blocks().Items(0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->TextLength(), 70000);
    EXPECT_EQ(block->VisibleLength(), 70000);
    EXPECT_EQ(block->Width(), 700000);
    EXPECT_EQ(layout.ToString(), word);
    SIZE size;
    layout.MeasureSize(size);
    EXPECT_EQ(size.cx, 700000);

    // At height 40,000 the fixture's metrics scale by 2,000: a character is 20,000 wide, a space
    // 10,000 and a row 48,000 high.
    TOwned<TFont> huge = MakeFont(-40000);
    TORBTextLayout big(huge.get());
    LoadMarkup(big, L"ab cd");
    big.SetOptions(tloAutoWidth | tloAutoHeight);
    big.Calculate(render);
    big.MeasureSize(size);
    EXPECT_EQ(size.cx, 2 * 20000 + 10000 + 2 * 20000);
    EXPECT_EQ(size.cy, 48000);
}

// The rows a calculation drops and the ellipsis it prepares each have one owner: a dropped
// row is freed once even when the walk ends on it, and a prepared ellipsis goes to one row
// at most (a new one is prepared for the rows after it); the layout can be calculated again
// and freed afterwards. A row after a dropped one starts at the left edge.
TEST(TextLayout, DroppedRowsAndThePreparedEllipsisHaveOneOwner) {
    // In the first case the bounds are 50 high: a takes 0 to 24, the row of size 40 does not fit
    // whole and is dropped, c takes the next place at y 24 starting from the left edge, and d is
    // dropped again.
    struct Case {
        const char *Name;
        const wchar_t *Markup;
        int32_t Options;
        RECT Bounds;
        std::vector<std::string> Rows;
        bool Truncated;
    };
    // clang-format off
    const Case cases[] = {
        {"a tall row dropped, a short one taken, the last dropped", L"a\\n[size=40]bb[/size]\\nc\\nd",
         kEllip | tloNoPartialRows, {0, 0, 100, 50}, {"a(0,0) \xE2\x80\xA6(11,0)", "c(0,24) \xE2\x80\xA6(11,24)"}, true},
        {"a dropped row that ends the walk", L"a\\nb\\nc", kEllip | tloNoPartialRows, {0, 0, 100, -1}, {}, true},
        {"an ellipsis prepared and never taken", L"a\\nb", kEllip, {0, 0, 100, 100}, {"a(0,0)", "b(0,24)"}, false},
        {"the last row already has its own ellipsis", L"aaaaaaaa\\nb", kEllip, {0, 0, 50, 24},
         {"aaaa(0,0) \xE2\x80\xA6(41,0)"}, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TFont> font = MakeFont(-20);
        // Made with New and released with Free, so freeing a layout that has been calculated twice
        // is part of what each case checks.
        auto layout = New<TORBTextLayout>(font.get());
        LoadMarkup(*layout, c.Markup);
        layout->SetOptions(c.Options);
        layout->SetBounds(c.Bounds);
        TFakeRender render;
        // Two passes with Refresh between them: the second calculation runs over what the first
        // left behind and must give the same rows and truncation.
        for (int pass = 0; pass < 2; ++pass) {
            layout->Refresh();
            layout->Calculate(render);
            EXPECT_EQ(DescribeRows(*layout), c.Rows);
            EXPECT_EQ(layout->Truncated(), c.Truncated);
        }
        Free(layout);
    }
}
