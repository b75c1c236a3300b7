/*
 * Implements a fake render with fixed metrics that records every draw, measure and font call, a
 * reader that turns bracket markup into layout blocks, and a function that prints the layout's
 * rows as text. LoadMarkup gives the markup to the layout's AssignText and walks the returned
 * buffer. Line breaks and spaces become blocks at once. Words and tags wait in a pending list
 * until the next break, space or the end, then go in one by one or inside a span. DescribeRows
 * reads back the rows the layout holds and lists each text and space block with its position.
 */
#include "TextLayoutFixture.h"

#include "Exceptions.h"

#include <cstdlib>
#include <cwctype>

namespace text_layout_test {

void TFakeRender::DrawText(TORBTextLayoutBlockText &block, int32_t x, int32_t y) {
    // Only the visible prefix is recorded, together with the height, colour and fill left by the
    // last SetFont and SetFillColor.
    Texts.push_back(TDrawn{std::wstring(block.TextStart(), static_cast<size_t>(block.VisibleLength())), x, y, FHeight,
                           FColor, FFill});
}

void TFakeRender::DrawSpace(const RECT &rect) { Spaces.push_back(rect); }

void TFakeRender::GetMetrics(int32_t &ascent, int32_t &lineHeight, int32_t &spaceWidth) {
    // Integer division rounds down: at h = 13 the ascent is 10, the line height 15 and the space
    // 3.
    ascent = FHeight * 4 / 5;
    lineHeight = FHeight * 6 / 5;
    spaceWidth = FHeight / 4;
}

void TFakeRender::Measure(TORBTextLayoutBlockText &block) {
    Measured.push_back(block.ToString());
    // Slot 0 receives the character count and slots 1 through TextLength the widths, so the vector
    // must hold TextLength + 1 entries.
    std::vector<int32_t> &widths = block.AllocateCharWidths();
    widths[0] = block.TextLength();
    int64_t total = 0;
    for (int32_t i = 1; i <= block.TextLength(); ++i) {
        widths[static_cast<size_t>(i)] = CharWidth();
        total += CharWidth();
    }
    // Measure always makes the whole text visible; only Shrink cuts it.
    block.SetVisibleLength(block.TextLength());
    block.SetWidth(static_cast<int32_t>(total));
    block.SetHeight(FHeight * 6 / 5);
}

void TFakeRender::SetFont(TFont &font) {
    // A negative height is measured by its absolute value, but FontHeights records the signed
    // value as given.
    FHeight = std::abs(font.Height());
    FBold = font.Style().Contains(TFontStyle::fsBold);
    FColor = font.Color();
    FontHeights.push_back(font.Height());
}

void TFakeRender::Shrink(TORBTextLayoutBlockText &block, int32_t maxWidth) {
    int32_t count = block.VisibleLength();
    int32_t width = block.Width();
    // At least one character is always dropped, even when the block already fits. With 5
    // characters of 10 and maxWidth 32, the width goes from 50 to 40 and then 30, leaving 3
    // characters.
    do {
        width -= block.CharWidths()[static_cast<size_t>(count)];
        --count;
    } while (count > 0 && width > maxWidth);
    block.SetVisibleLength(count);
    block.SetWidth(width);
}

// 0x102030 gives red 0x10, green 0x20 and blue 0x30; the bits above 24 are cut off by the uint8_t
// casts.
TColor Rgb(uint32_t rrggbb) { return RGBColor(uint8_t(rrggbb >> 16), uint8_t(rrggbb >> 8), uint8_t(rrggbb)); }

namespace {
// The NUL is included so that a word scan stops at the end of the text.
bool IsBreak(wchar_t c) { return c == L' ' || c == L'\n' || c == L'[' || c == 0; }

struct TReader {
    TORBTextLayout &Layout;
    const wchar_t *P;
    // Holds the words and tags met since the last space or line break, in order.
    std::vector<TOwned<TORBTextLayoutBlock>> Pending;

    void Add(TOwned<TORBTextLayoutBlock> block, const wchar_t *start, int32_t length) {
        block->SetTextStart(start);
        block->SetTextLength(length);
        Pending.push_back(std::move(block));
    }

    void Flush() {
        int32_t texts = 0;
        for (const auto &block : Pending)
            if (typeid(*block) == typeid(TORBTextLayoutBlockText)) ++texts;
        // With "[b]he[/b]llo" there are four pending blocks and two of them are text, so they
        // become one span. "[b]hello[/b]" holds one text, so its three blocks go in separately.
        // typeid counts only exact text blocks.
        if (Pending.size() > 1 && texts > 1) {
            Layout.Blocks().Add(New<TORBTextLayoutBlockSpan>(std::move(Pending)).release());
        } else {
            for (auto &block : Pending) Layout.Blocks().Add(block.release());
        }
        Pending.clear();
    }

    TOwned<TORBTextLayoutBlock> Tag(const std::wstring &name, const std::wstring &value, bool opening) {
        if (name == L"b") return New<TORBTextLayoutBlockFontStyle>(opening, TFontStyle::fsBold);
        if (name == L"i") return New<TORBTextLayoutBlockFontStyle>(opening, TFontStyle::fsItalic);
        if (name == L"u") return New<TORBTextLayoutBlockFontStyle>(opening, TFontStyle::fsUnderline);
        if (name == L"s") return New<TORBTextLayoutBlockFontStyle>(opening, TFontStyle::fsStrikeOut);
        if (name == L"big") return New<TORBTextLayoutBlockFontSize>(opening, TORBCurrency{11000});
        if (name == L"small") return New<TORBTextLayoutBlockFontSize>(opening, TORBCurrency{9000});
        if (name == L"size") return New<TORBTextLayoutBlockFontSize>(opening, std::wstring_view(value));
        if (name == L"url") return New<TORBTextLayoutBlockHyperlink>(opening, value);
        // "[color=FF0000]" is read as hex 0xFF0000; an empty value, or one that is not hex, gives
        // 0.
        const TColor color = Rgb(value.empty() ? 0 : static_cast<uint32_t>(std::wcstoul(value.c_str(), nullptr, 16)));
        if (name == L"color") return New<TORBTextLayoutBlockFontColor>(opening, color);
        if (name == L"backcolor") return New<TORBTextLayoutBlockFillColor>(opening, color);
        throw Exception(L"unknown tag " + name);
    }

    void Run() {
        while (*P) {
            const wchar_t *start = P;
            // Both a real line feed and the two-character escape give a break. Its length of 1 or
            // 2 makes the block cover exactly the source characters.
            if (*P == L'\n' || (P[0] == L'\\' && P[1] == L'n')) {
                // Flushing first puts the pending word ahead of the break.
                Flush();
                const int32_t length = *P == L'\n' ? 1 : 2;
                P += length;
                auto block = New<TORBTextLayoutBlockLineBreak>();
                block->SetTextStart(start);
                block->SetTextLength(length);
                Layout.Blocks().Add(block.release());
            } else if (*P == L' ') {
                Flush();
                ++P;
                auto block = New<TORBTextLayoutBlockSpace>();
                block->SetTextStart(start);
                block->SetTextLength(1);
                Layout.Blocks().Add(block.release());
            } else if (*P == L'[') {
                const wchar_t *end = std::wcschr(P, L']');
                const bool closing = P[1] == L'/';
                // "[/size]" gives the name "size" and an empty value; "[size=12]" gives "size" and
                // "12".
                std::wstring inside(P + (closing ? 2 : 1), end);
                const size_t equals = inside.find(L'=');
                const std::wstring name = inside.substr(0, equals);
                const std::wstring value = equals == std::wstring::npos ? L"" : inside.substr(equals + 1);
                P = end + 1;
                // The tag block covers the whole bracket, for example 3 characters for "[b]".
                Add(Tag(name, value, !closing), start, static_cast<int32_t>(P - start));
            } else {
                while (!IsBreak(*P) && !(P[0] == L'\\' && P[1] == L'n')) ++P;
                Add(New<TORBTextLayoutBlockText>(), start, static_cast<int32_t>(P - start));
            }
        }
        // Adds a word that ends the text without a following break.
        Flush();
    }
};
} // namespace

void LoadMarkup(TORBTextLayout &layout, const std::wstring &markup) {
    TReader reader{layout, layout.AssignText(markup), {}};
    reader.Run();
}

std::vector<std::string> DescribeRows(const TORBTextLayout &layout) {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < layout.Rows().Count(); ++r) {
        const TORBTextLayoutRow &row = *layout.Rows().Items(r);
        std::string line;
        for (int32_t i = 0; i < row.Count(); ++i) {
            const TORBTextLayoutBlock *block = row.Items(i);
            std::string item;
            if (const auto *text = dynamic_cast<const TORBTextLayoutBlockText *>(block)) {
                item = text->VisibleLength() > 0
                           ? WideToUtf8(std::wstring(text->TextStart(), static_cast<size_t>(text->VisibleLength())))
                           : "~";
            } else if (const auto *space = dynamic_cast<const TORBTextLayoutBlockSpace *>(block)) {
                item = "_" + std::to_string(space->Width());
            } else {
                // Any block that is neither text nor space is skipped. A row holding only such
                // blocks gives an empty string.
                continue;
            }
            item += "(" + std::to_string(block->Position().x) + "," + std::to_string(block->Position().y) + ")";
            line += (line.empty() ? "" : " ") + item;
        }
        rows.push_back(line);
    }
    return rows;
}

} // namespace text_layout_test
