/*
 * Checks how TORBTextImporter::Import turns markup into a list of blocks under each settings
 * value. Every case takes the same path: Import fills a fresh block list from the text's
 * NUL-terminated pointer, Describe turns the list into one string, and ExpectImports compares that
 * string with the expected one, printing the input on a mismatch. A block reads as a kind code (t,
 * sp, br, b, i, u, s, fc, bc, size, link, or braces for a span), then + or - for an opening or
 * closing switch, a value in parentheses where it has one, and the quoted characters it covers.
 * Spans are described recursively, so their children appear inside the braces.
 */
#include "ORB.Graphics.TextLayout.Importer.h"

#include "Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

namespace {
// The characters a block covers, with line breaks and tabs made visible.
std::wstring Covered(const TORBTextLayoutBlock &block) {
    // Reads the covered characters straight from TextStart and TextLength, so a block of length 0,
    // such as a switch added around a detected link, reads as "". CR, LF and tab are spelled out
    // so a break block shows which characters it took, e.g. "<CR><LF>" for one CR LF pair.
    std::wstring result;
    for (int32_t i = 0; i < block.TextLength(); ++i) {
        const wchar_t c = block.TextStart()[i];
        result += c == L'\r' ? L"<CR>" : c == L'\n' ? L"<LF>" : c == L'\t' ? L"<TAB>" : std::wstring(1, c);
    }
    return L"\"" + result + L"\"";
}

// Link, style and size blocks all reach this through TORBTextLayoutBlockStyle; + marks the opening
// switch and - the closing one.
std::wstring Sign(const TORBTextLayoutBlockStyle &block) { return block.IsOpening() ? L"+" : L"-"; }

// The prefix tells which alternative of the variant holds the value: i for whole points, d for a
// double factor, c for a currency factor given by its Scaled integer.
std::wstring SizeValue(const TORBTextLayoutSizeValue &value) {
    if (const int32_t *points = std::get_if<int32_t>(&value)) return L"i" + std::to_wstring(*points);
    // Factors in ten-thousandths, as a currency holds them.
    if (const double *factor = std::get_if<double>(&value))
        return L"d" + std::to_wstring(std::llround(*factor * 10000));
    // A currency prints its Scaled integer, so [big] reads c11000 and a size text that is no
    // number reads c10000.
    return L"c" + std::to_wstring(std::get<TORBCurrency>(value).Scaled);
}

// Declared ahead because Kind describes a span's children through Describe, which in turn calls
// Kind.
std::wstring Describe(const TORBTextLayoutBlock &block);

std::wstring Kind(const TORBTextLayoutBlock &block) {
    // Indexed by the numeric value of Style(); the cases expecting [b], [i], [U] and [s] to read
    // b, i, u and s rely on the style enum having that order.
    static const wchar_t *const kStyles[] = {L"b", L"i", L"u", L"s"};
    // A span is tested first and shown as its children in braces, each with its own covered text;
    // Describe then appends the text the whole span covers, e.g. {b+"[b]" t"bold" b-"[/b]"
    // t"text"}"[b]bold[/b]text".
    if (auto span = dynamic_cast<const TORBTextLayoutBlockSpan *>(&block)) {
        std::wstring children;
        for (int32_t i = 0; i < span->Count(); ++i) children += (i ? L" " : L"") + Describe(*span->Blocks(i));
        return L"{" + children + L"}";
    }
    // A closing link carries no URL in any of these cases, so it reads link-().
    if (auto link = dynamic_cast<const TORBTextLayoutBlockHyperlink *>(&block))
        return L"link" + Sign(*link) + L"(" + link->Url() + L")";
    if (auto style = dynamic_cast<const TORBTextLayoutBlockFontStyle *>(&block))
        return kStyles[static_cast<int>(style->Style())] + Sign(*style);
    if (auto size = dynamic_cast<const TORBTextLayoutBlockFontSize *>(&block))
        return L"size" + Sign(*size) + L"(" + SizeValue(size->Value()) + L")";
    // Font colour blocks also pass the fill-colour cast, so the narrower cast inside picks fc and
    // every other fill block is bc. The colour is printed from its stored number, in which the
    // expected strings show the markup's bytes reversed: ff0000 reads back as 0000FF.
    if (auto fill = dynamic_cast<const TORBTextLayoutBlockFillColor *>(&block)) {
        // A closing block's colour means nothing (the layout pops whatever its kind pushed).
        const std::wstring kind = dynamic_cast<const TORBTextLayoutBlockFontColor *>(&block) ? L"fc" : L"bc";
        if (!fill->IsOpening()) return kind + L"-";
        return kind + L"+" + Format(L"(%.6x)", {static_cast<uint32_t>(fill->Color())});
    }
    // typeid compares exact dynamic types, so a class derived from one of these three would fall
    // through to "?" instead of matching.
    if (typeid(block) == typeid(TORBTextLayoutBlockText)) return L"t";
    if (typeid(block) == typeid(TORBTextLayoutBlockSpace)) return L"sp";
    if (typeid(block) == typeid(TORBTextLayoutBlockLineBreak)) return L"br";
    return L"?";
}

std::wstring Describe(const TORBTextLayoutBlock &block) { return Kind(block) + Covered(block); }

std::wstring Describe(const TORBTextLayoutBlockList &blocks) {
    std::wstring result;
    for (int32_t i = 0; i < blocks.Count(); ++i) result += (i ? L" " : L"") + Describe(*blocks.Items(i));
    return result;
}

// Builds a new list on each call and hands Import the text's c_str, so anything after an embedded
// NUL is never seen.
std::wstring Import(const std::wstring &text, const TORBTextImporterSettings &settings) {
    TORBTextLayoutBlockList blocks;
    TORBTextImporter::Import(text.c_str(), settings, blocks);
    return Describe(blocks);
}

struct TImportCase {
    std::wstring text;
    std::wstring blocks;
};

void ExpectImports(const TORBTextImporterSettings &settings, const std::initializer_list<TImportCase> &cases) {
    for (const TImportCase &c : cases) EXPECT_EQ(Import(c.text, settings), c.blocks) << testing::PrintToString(c.text);
}

// Starts from a default-constructed settings value and switches on the two detectors that
// Default() leaves off.
TORBTextImporterSettings AllDetectors() {
    TORBTextImporterSettings settings;
    settings.DetectEmails = true;
    settings.DetectTimeCodes = true;
    return settings;
}
} // namespace

// Default() turns on URL detection, escaped breaks and formatting while e-mail and time-code
// detection stay off; FormattingOnly() keeps tag parsing alone.
TEST(TORBTextImporterSettings, DefaultAndFormattingOnly) {
    const TORBTextImporterSettings defaults = TORBTextImporterSettings::Default();
    EXPECT_FALSE(defaults.DetectEmails);
    EXPECT_FALSE(defaults.DetectTimeCodes);
    EXPECT_TRUE(defaults.DetectUrls);
    EXPECT_TRUE(defaults.EscapedLineBreaks);
    EXPECT_TRUE(defaults.Formatting);
    const TORBTextImporterSettings formatting = TORBTextImporterSettings::FormattingOnly();
    EXPECT_FALSE(formatting.DetectEmails || formatting.DetectTimeCodes || formatting.DetectUrls ||
                 formatting.EscapedLineBreaks);
    EXPECT_TRUE(formatting.Formatting);
}

// A word runs until a space, tab, line break, backslash or one of the listed delimiters, and each
// delimiter becomes its own one-character text block. CR LF makes one break while LF CR makes two.
// A backslash followed by n is a single break block; before any other character the backslash is a
// text block of its own.
TEST(TORBTextImporter, WordsSpacesBreaksAndDelimiters) {
    ExpectImports(
        TORBTextImporterSettings::Default(),
        {
            {L"", L""},
            {L"word", L"t\"word\""},
            {L"a b\tc", L"t\"a\" sp\" \" t\"b\" sp\"<TAB>\" t\"c\""},
            {L"a\r\nb", L"t\"a\" br\"<CR><LF>\" t\"b\""},
            {L"a\rb", L"t\"a\" br\"<CR>\" t\"b\""},
            {L"a\n\rb", L"t\"a\" br\"<LF>\" br\"<CR>\" t\"b\""},
            {L"a\\nb", L"t\"a\" br\"\\n\" t\"b\""},
            {L"a\\xb", L"t\"a\" t\"\\\" t\"xb\""},
            {L"f(x)", L"t\"f\" t\"(\" t\"x\" t\")\""},
            {L"\u201Cq\u201D \u2018r\u2019", L"t\"\u201C\" t\"q\" t\"\u201D\" sp\" \" t\"\u2018\" t\"r\" t\"\u2019\""},
            {L"\u4E00\u3001\u4E8C\u3002", L"t\"\u4E00\" t\"\u3001\" t\"\u4E8C\" t\"\u3002\""},
            {L"a\u200Bb\uFF0Cc\u060Cd\u3000e",
             L"t\"a\" t\"\u200B\" t\"b\" t\"\uFF0C\" t\"c\" t\"\u060C\" t\"d\" t\"\u3000\" t\"e\""},
            {L"\uFF08\uFF09\uFF1A\uFF1B\uFF1F\u300C\u300D\u300E\u300F\u300A\u300B\u3008\u3009\u3014\u3015",
             L"t\"\uFF08\" t\"\uFF09\" t\"\uFF1A\" t\"\uFF1B\" t\"\uFF1F\" t\"\u300C\" t\"\u300D\" t\"\u300E\" "
             L"t\"\u300F\" t\"\u300A\" t\"\u300B\" t\"\u3008\" t\"\u3009\" t\"\u3014\" t\"\u3015\""},
            {L"a,b.c!d", L"t\"a,b.c!d\""}, // ASCII punctuation stays inside the word
        });
}

// With EscapedLineBreaks off the backslash still splits the word but the n stays text; a real LF
// is a break either way.
TEST(TORBTextImporter, EscapedLineBreaksFollowTheSetting) {
    TORBTextImporterSettings settings;
    settings.EscapedLineBreaks = false;
    ExpectImports(settings, {{L"a\\nb", L"t\"a\" t\"\\\" t\"nb\""}, {L"a\nb", L"t\"a\" br\"<LF>\" t\"b\""}});
}

// The string holds seven characters with a NUL at index 3; Import reads a NUL-terminated pointer,
// so the blocks stop after "b".
TEST(TORBTextImporter, NulEndsTheText) {
    const std::wstring text(L"a b\0c d", 7);
    EXPECT_EQ(Import(text, TORBTextImporterSettings::Default()), L"t\"a\" sp\" \" t\"b\"");
}

// Tag names match in any ASCII case, and each tag yields one switch block covering the tag's own
// text. Sizes come out as points for a whole number and as a currency factor otherwise: [big] is
// 1.1, [small] 0.9, and a value that is no number the neutral 1.0.
TEST(TORBTextImporter, EveryTagMakesItsBlock) {
    ExpectImports(TORBTextImporterSettings::Default(),
                  {
                      {L"[b]x[/b]", L"b+\"[b]\" t\"x\" b-\"[/b]\""},
                      {L"[U]x[/u]", L"u+\"[U]\" t\"x\" u-\"[/u]\""},
                      {L"[i]x[/I]", L"i+\"[i]\" t\"x\" i-\"[/I]\""},
                      {L"[s]x[/s]", L"s+\"[s]\" t\"x\" s-\"[/s]\""},
                      {L"[color=clRed]", L"fc+(0000FF)\"[color=clRed]\""},
                      {L"[COLOR=clRed]", L"fc+(0000FF)\"[COLOR=clRed]\""},
                      {L"[color=00ff00]x[/color]", L"fc+(00FF00)\"[color=00ff00]\" t\"x\" fc-\"[/color]\""},
                      {L"[backcolor=ff0000]", L"bc+(0000FF)\"[backcolor=ff0000]\""},
                      {L"[big]x[/big]", L"size+(c11000)\"[big]\" t\"x\" size-(c11000)\"[/big]\""},
                      {L"[small]", L"size+(c9000)\"[small]\""},
                      {L"[size=12]", L"size+(i12)\"[size=12]\""},
                      {L"[Size=abc]", L"size+(c10000)\"[Size=abc]\""},
                      {L"[url=http://a.example]x[/url]",
                       L"link+(http://a.example)\"[url=http://a.example]\" t\"x\" link-()\"[/url]\""},
                      {L"[url]", L"link+()\"[url]\""},
                      {L"[url=a=b]", L"link+(a=b)\"[url=a=b]\""}, // the value runs from the first "="
                      {L"[/b]", L"b-\"[/b]\""},                   // unbalanced: a closing block all the same
                  });
}

// Brackets around anything that is not exactly a known tag stay text, split at spaces and brackets
// like any other word; with Formatting off even known tags stay text.
TEST(TORBTextImporter, WhatIsNotATagIsText) {
    ExpectImports(TORBTextImporterSettings::Default(),
                  {
                      {L"[abc]x", L"t\"[\" t\"abc\" t\"]\" t\"x\""},
                      {L"[color = clRed]", L"t\"[\" t\"color\" sp\" \" t\"=\" sp\" \" t\"clRed\" t\"]\""},
                      {L"[ b]", L"t\"[\" sp\" \" t\"b\" t\"]\""},
                      {L"[b ]", L"t\"[\" t\"b\" sp\" \" t\"]\""},
                      {L"[b", L"t\"[\" t\"b\""},
                      {L"[]", L"t\"[\" t\"]\""},
                      {L"[/]", L"t\"[\" t\"/\" t\"]\""},
                      {L"[/b=x]", L"t\"[\" t\"/b=x\" t\"]\""}, // a closing tag has no value
                      {L"[bb]", L"t\"[\" t\"bb\" t\"]\""},
                      {L"[b\u0131g]", L"t\"[\" t\"b\u0131g\" t\"]\""}, // only ASCII letters are folded
                  });
    TORBTextImporterSettings plain;
    plain.Formatting = false;
    ExpectImports(plain, {{L"[b]x[/b]", L"t\"[\" t\"b\" t\"]\" t\"x\" t\"[\" t\"/b\" t\"]\""}});
}

// When switches and text meet inside one word, the pieces are gathered into a span covering the
// whole word, so the layout can treat them as one unit; a single text with only switches around it
// gets no span.
TEST(TORBTextImporter, StyledPiecesOfOneWordBecomeASpan) {
    ExpectImports(TORBTextImporterSettings::Default(),
                  {
                      {L"[b]bold[/b]text", L"{b+\"[b]\" t\"bold\" b-\"[/b]\" t\"text\"}\"[b]bold[/b]text\""},
                      {L"a[b]b[/b]c d", L"{t\"a\" b+\"[b]\" t\"b\" b-\"[/b]\" t\"c\"}\"a[b]b[/b]c\" sp\" \" t\"d\""},
                      {L"x[i]y z", L"{t\"x\" i+\"[i]\" t\"y\"}\"x[i]y\" sp\" \" t\"z\""},
                      // One plain text among the pending blocks: no span.
                      {L"[b][i]x[/i][/b]", L"b+\"[b]\" i+\"[i]\" t\"x\" i-\"[/i]\" b-\"[/b]\""},
                      {L"[b]x[/b] y", L"b+\"[b]\" t\"x\" b-\"[/b]\" sp\" \" t\"y\""},
                      // A delimiter, a line break or a space ends the word in progress.
                      {L"a[b]b(c", L"{t\"a\" b+\"[b]\" t\"b\"}\"a[b]b\" t\"(\" t\"c\""},
                      {L"a[b]b\nc", L"{t\"a\" b+\"[b]\" t\"b\"}\"a[b]b\" br\"<LF>\" t\"c\""},
                      {L"a[b]b\\nc", L"{t\"a\" b+\"[b]\" t\"b\"}\"a[b]b\" br\"\\n\" t\"c\""},
                  });
}

// A detected word gets an opening and a closing link switch, both of length 0, around its text
// block. Detection runs only on a word with no tag pending before it and only while no explicit
// [url] link is open, which is tracked as a depth.
TEST(TORBTextImporter, UrlDetection) {
    ExpectImports(
        TORBTextImporterSettings::Default(),
        {
            {L"www.example.com", L"link+(https://www.example.com)\"\" t\"www.example.com\" link-()\"\""},
            {L"go www.example.com.",
             L"t\"go\" sp\" \" link+(https://www.example.com.)\"\" t\"www.example.com.\" link-()\"\""},
            {L"WWW.example.com", L"t\"WWW.example.com\""},
            {L"www.example", L"t\"www.example\""},
            {L"(https://a.example/x?y=1)",
             L"t\"(\" link+(https://a.example/x?y=1)\"\" t\"https://a.example/x?y=1\" link-()\"\" t\")\""},
            {L"file:\\\\srv", L"t\"file:\" t\"\\\" t\"\\\" t\"srv\""}, // backslashes end the word
            // The tag before the word is still pending: no detection.
            {L"[b]www.example.com[/b]", L"b+\"[b]\" t\"www.example.com\" b-\"[/b]\""},
            // Inside an explicit link nothing is detected.
            {L"[url=http://a.example]see http://b.example[/url] http://c.example",
             L"link+(http://a.example)\"[url=http://a.example]\" t\"see\" sp\" \" t\"http://b.example\" "
             L"link-()\"[/url]\" sp\" \" link+(http://c.example)\"\" t\"http://c.example\" link-()\"\""},
            // An unclosed link keeps detection off to the end; an extra closing tag
            // takes the depth below 0, which leaves detection on.
            {L"[url=x]a www.b.c", L"link+(x)\"[url=x]\" t\"a\" sp\" \" t\"www.b.c\""},
            {L"[/url] www.b.c", L"link-()\"[/url]\" sp\" \" link+(https://www.b.c)\"\" t\"www.b.c\" link-()\"\""},
            {L"[/url][url=x] www.b.c",
             L"link-()\"[/url]\" link+(x)\"[url=x]\" sp\" \" link+(https://www.b.c)\"\" t\"www.b.c\" link-()\"\""},
            {L"a@b.com", L"t\"a@b.com\""}, // e-mail detection is off by default
            {L"www.a.b@c.d", L"link+(https://www.a.b@c.d)\"\" t\"www.a.b@c.d\" link-()\"\""},
            {L"1:05", L"t\"1:05\""}, // and so is time-code detection
        });
    TORBTextImporterSettings off;
    off.DetectUrls = false;
    ExpectImports(off, {{L"www.example.com http://a.b", L"t\"www.example.com\" sp\" \" t\"http://a.b\""}});
}

// E-mail detection runs before URL detection on the same word, and the word as a whole must be an
// address, so angle brackets around it keep it plain text.
TEST(TORBTextImporter, EmailDetection) {
    ExpectImports(
        AllDetectors(),
        {
            {L"mail a@b.com", L"t\"mail\" sp\" \" link+(mailto:a@b.com)\"\" t\"a@b.com\" link-()\"\""},
            {L"<a@b.com>", L"t\"<a@b.com>\""},
            // The e-mail detector flushes the pending tag, so a styled address is a link.
            {L"[b]a@b.com[/b]", L"b+\"[b]\" link+(mailto:a@b.com)\"\" t\"a@b.com\" link-()\"\" b-\"[/b]\""},
            // Only one plain text block was pending: the pieces go out one by one.
            {L"x[b]a@b.com", L"t\"x\" b+\"[b]\" link+(mailto:a@b.com)\"\" t\"a@b.com\" link-()\"\""},
            // Both an address and a "www." word: the e-mail detector goes first.
            {L"www.a.b@c.d", L"link+(mailto:www.a.b@c.d)\"\" t\"www.a.b@c.d\" link-()\"\""},
            // Not an address, so the URL test has its turn.
            {L"http://u@host.example", L"link+(http://u@host.example)\"\" t\"http://u@host.example\" link-()\"\""},
            {L"[url=x]a@b.com[/url]", L"link+(x)\"[url=x]\" t\"a@b.com\" link-()\"[/url]\""},
        });
}

// A time code becomes a link at the start of the text, after a space or line break, or after ( or
// [ as in these cases; the target is the total in seconds, e.g. 1:02:03 gives 3600 + 120 + 3 =
// 3723 and 1:05 gives 65.
TEST(TORBTextImporter, TimeCodeDetection) {
    ExpectImports(AllDetectors(),
                  {
                      {L"1:05", L"link+(time:65)\"\" t\"1:05\" link-()\"\""},
                      {L"at 1:05", L"t\"at\" sp\" \" link+(time:65)\"\" t\"1:05\" link-()\"\""},
                      {L"(1:05)", L"t\"(\" link+(time:65)\"\" t\"1:05\" link-()\"\" t\")\""},
                      {L"[1:02:03.5]", L"t\"[\" link+(time:3723)\"\" t\"1:02:03.5\" link-()\"\" t\"]\""},
                      {L"a\n1:05", L"t\"a\" br\"<LF>\" link+(time:65)\"\" t\"1:05\" link-()\"\""},
                      {L"1:05x", L"t\"1:05x\""},
                      {L"at 1:5", L"t\"at\" sp\" \" t\"1:5\""},
                      // After any other delimiter, or with a tag pending, it stays text.
                      {L"\u201C1:05\u201D", L"t\"\u201C\" t\"1:05\" t\"\u201D\""},
                      {L"a)1:05", L"t\"a\" t\")\" t\"1:05\""},
                      {L"[b]1:05[/b]", L"b+\"[b]\" t\"1:05\" b-\"[/b]\""},
                  });
}

TEST(TORBTextImporter, ImportReplacesWhatTheListHeld) {
    // A list that held blocks of another text: the time at the start of the new text must not
    // be judged by a character before it.
    TORBTextLayoutBlockList blocks;
    const std::wstring first = L"old words";
    TORBTextImporter::Import(first.c_str(), AllDetectors(), blocks);
    const std::wstring second = L"1:05 x";
    // The second import must first clear what the first left in the list, so the description holds
    // the new text's blocks alone.
    TORBTextImporter::Import(second.c_str(), AllDetectors(), blocks);
    EXPECT_EQ(Describe(blocks), L"link+(time:65)\"\" t\"1:05\" link-()\"\" sp\" \" t\"x\"");
}
