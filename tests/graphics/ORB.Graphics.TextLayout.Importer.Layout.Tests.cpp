// The importer behind the layout's SetText: markup all the way to the font height a word is
// drawn with, on the render of fixed metrics (TextLayoutFixture.h).
#include "ORB.Graphics.TextLayout.Importer.h"
#include "ORB.Graphics.TextLayout.h"
#include "TextLayoutFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace text_layout_test;

namespace {
class TDrawableLayout : public TORBTextLayout {
public:
    using TORBTextLayout::DrawCore;
    using TORBTextLayout::TORBTextLayout;
};
} // namespace

// Heights scaled by a factor round halves to even, as the platform's Round does.
TEST(TextImporterLayout, SizeMarkupSetsTheHeightAWordIsDrawnWith) {
    const struct {
        int32_t Height;
        const wchar_t *Markup;
        int32_t Drawn;
    } cases[] = {
        {-15, L"[big]x[/big]", -16},            // -16.5
        {-35, L"[big]x[/big]", -38},            // -38.5
        {-13, L"[big]x[/big]", -14},            // -14.3
        {-15, L"[size=1.1]x[/size]", -17},      // 1.1 read as a 32-bit float: -16.5000004
        {-15, L"[small]x[/small]", -14},        // -13.5
        {-25, L"[small]x[/small]", -22},        // -22.5
        {-15, L"[big][big]x[/big][/big]", -18}, // -16, then -17.6
        {-13, L"[size=12]x[/size]", -16},       // points at 96 DPI
        {-13, L"[SIZE=abc]x[/size]", -13},      // no number: unchanged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.Markup)));
        TOwned<TFont> font = New<TFont>();
        font->SetHeight(c.Height);
        font->SetPixelsPerInch(96);
        TDrawableLayout layout(font.get());
        layout.SetBounds(RECT{0, 0, 1000, 1000});
        layout.SetText(c.Markup, TORBTextImporterSettings::Default());
        TFakeRender render;
        layout.DrawCore(render);
        ASSERT_EQ(render.Texts.size(), 1u);
        EXPECT_EQ(render.Texts[0].Text, L"x");
        // The render records the height in pixels (its absolute value) with each text.
        EXPECT_EQ(render.Texts[0].Height, -c.Drawn);
        EXPECT_NE(std::find(render.FontHeights.begin(), render.FontHeights.end(), c.Drawn), render.FontHeights.end());
    }
}

TEST(TextImporterLayout, SetTextParsesTheLayoutsOwnCopy) {
    TOwned<TFont> font = New<TFont>();
    TORBTextLayout layout(font.get());
    {
        std::wstring source = L"[b]bold[/b]text \\n www.example.com";
        layout.SetText(source, TORBTextImporterSettings::Default());
        source.assign(source.size(), L'#'); // the caller's string may change or go away
    }
    EXPECT_TRUE(layout.Dirty());
    EXPECT_EQ(layout.ToString(), L"boldtext \r\n www.example.com");
    const wchar_t *begin = layout.Text().c_str();
    const wchar_t *end = begin + layout.Text().size();
    for (int32_t i = 0; i < layout.Blocks().Count(); ++i) {
        const TORBTextLayoutBlock *block = layout.Blocks().Items(i);
        EXPECT_GE(block->TextStart(), begin);
        EXPECT_LE(block->TextStart() + block->TextLength(), end);
    }
    // Formatting only: no link, no escaped break; a second SetText replaces the blocks.
    layout.SetText(L"www.example.com\\n", TORBTextImporterSettings::FormattingOnly());
    ASSERT_EQ(layout.Blocks().Count(), 3);
    EXPECT_EQ(layout.ToString(), L"www.example.com\\n");
}
