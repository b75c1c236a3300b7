// TextLayoutFixture.h — a render of fixed metrics for the text layout tests, a recorder of
// what it was asked to draw, and a small reader of the bracket markup that builds a layout's
// blocks the way the importer does (words, spaces, line breaks, style tags, spans).
#pragma once

#include "ORB.Graphics.TextLayout.h"

#include <string>
#include <vector>

namespace text_layout_test {

// Fixed metrics from the font height h = |Height|: every character h / 2 wide (one more in
// bold), ascent 4h / 5, line height and text height 6h / 5, space h / 4. At h = 20: 10, 16,
// 24, 5.
class TFakeRender : public TORBTextLayoutRender {
public:
    struct TDrawn {
        std::wstring Text; // the visible characters
        int32_t X, Y;
        int32_t Height; // the font height in effect
        TColor Color;
        TColor Fill;
    };

    void DrawText(TORBTextLayoutBlockText &block, int32_t x, int32_t y) override;
    void DrawSpace(const RECT &rect) override;
    void GetMetrics(int32_t &ascent, int32_t &lineHeight, int32_t &spaceWidth) override;
    void Measure(TORBTextLayoutBlockText &block) override;
    void SetFillColor(TColor color) override { FFill = color; }
    void SetFont(TFont &font) override;
    void Shrink(TORBTextLayoutBlockText &block, int32_t maxWidth) override;

    int32_t CharWidth() const { return FHeight / 2 + (FBold ? 1 : 0); }

    std::vector<TDrawn> Texts;
    std::vector<RECT> Spaces;
    std::vector<std::wstring> Measured; // the text of every Measure call
    std::vector<int32_t> FontHeights;   // the height of every SetFont call

private:
    int32_t FHeight = 20;
    bool FBold = false;
    TColor FColor = clBlack;
    TColor FFill = clNone;
};

// Builds layout's blocks from markup: [b] [i] [u] [s] [big] [small] [size=v] [url=v]
// [color=RRGGBB] [backcolor=RRGGBB] and their closing forms, a real line feed or a backslash
// followed by n as a line break, spaces, and words. A word made of several styled pieces
// holding more than one text block becomes a span.
void LoadMarkup(TORBTextLayout &layout, const std::wstring &markup);

// The visible blocks of each row: "text(x,y)" for text ("~" when nothing of it is visible),
// "_w(x,y)" for a space of width w; style blocks are left out.
std::vector<std::string> DescribeRows(const TORBTextLayout &layout);

// A colour from 0xRRGGBB.
TColor Rgb(uint32_t rrggbb);

} // namespace text_layout_test
