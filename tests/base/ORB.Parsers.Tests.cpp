#include "ORB.Parsers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
struct TTok {
    TORBParserTokenType type;
    std::wstring text;
    bool operator==(const TTok &) const = default;
};

void PrintTo(const TTok &t, std::ostream *os) {
    *os << "{" << static_cast<int>(t.type) << ", \"" << ::testing::PrintToString(t.text) << "\"}";
}

// The command-line style configuration: blanks and line breaks delimit words, tabs are
// spaces only, both quote kinds open quoted texts.
TOwned<TORBParser> CommandLineParser() {
    auto parser = New<TORBParser>(L" \r\n", L"\"'", L" \r\n\t");
    parser->QuotedTextAsSingleToken = true;
    parser->SkipDelimiters = false;
    return parser;
}

std::vector<TTok> Tokens(TORBParser &parser, const std::wstring &text) {
    parser.SetText(text);
    std::vector<TTok> result;
    TORBParserToken token;
    while (parser.GetToken(token)) {
        result.push_back({token.TokenType, parser.TokenToString(token)});
        if (result.size() > 100) break; // a parser that stops advancing must fail, not hang
    }
    return result;
}

// Exposes ReadToken so that a test can drive it on its own position, as descendants do.
class TProbeParser : public TORBParser {
public:
    using TORBParser::ReadToken;
    using TORBParser::TORBParser;
};
} // namespace

TEST(TORBParser, CreateSetsDefaultFlags) {
    auto parser = New<TORBParser>(L",", L"\"", L" ");
    EXPECT_FALSE(parser->QuotedTextAsSingleToken);
    EXPECT_TRUE(parser->QuotedTextWithoutQuotes);
    EXPECT_TRUE(parser->SkipDelimiters);
    EXPECT_FALSE(parser->SkipQuotes);
    EXPECT_TRUE(parser->SkipSpaces);
}

TEST(TORBParser, SplitsCommandLineStyleText) {
    struct Case {
        std::wstring text;
        bool withoutQuotes;
        std::vector<TTok> expected;
    };
    const Case cases[] = {
        // The blank is a space before it is a delimiter, so it is skipped.
        {L"a \"b c\" d", true, {{ptIdent, L"a"}, {ptQuotedText, L"b c"}, {ptIdent, L"d"}}},
        {L"a \"b c\" d", false, {{ptIdent, L"a"}, {ptQuotedText, L"\"b c\""}, {ptIdent, L"d"}}},
        // No closing quote: a lone quote, then the rest as usual.
        {L"\"abc", true, {{ptQuote, L"\""}, {ptIdent, L"abc"}}},
        // Words end only at delimiters: the tab stays inside.
        {L"a\tb", true, {{ptIdent, L"a\tb"}}},
        // A quote inside a word is part of it, since quotes are not delimiters.
        {L"x\"y z", true, {{ptIdent, L"x\"y"}, {ptIdent, L"z"}}},
        // No escape: a doubled quote closes the text, and the next opens an unclosed one.
        {L"'a''b", true, {{ptQuotedText, L"a"}, {ptQuote, L"'"}, {ptIdent, L"b"}}},
        // A quoted text is closed only by its own quote character.
        {L"'a\"b' c", true, {{ptQuotedText, L"a\"b"}, {ptIdent, L"c"}}},
        {L"\"\"", true, {{ptQuotedText, L""}}},
        {L"\"\"", false, {{ptQuotedText, L"\"\""}}},
        {L"", true, {}},
        {L" \r\n\t", true, {}},
    };
    for (const auto &c : cases) {
        auto parser = CommandLineParser();
        parser->QuotedTextWithoutQuotes = c.withoutQuotes;
        EXPECT_EQ(Tokens(*parser, c.text), c.expected) << ::testing::PrintToString(c.text);
    }
}

TEST(TORBParser, SkipFlagsHideTheirClassOnly) {
    struct Case {
        std::function<void(TORBParser &)> configure;
        std::vector<TTok> expected;
    };
    // Text: word, space, quote, delimiter, word. Space and quote are delimiters too, so
    // they end the first word, but they are read as their own class first.
    const std::wstring text = L"ab \",cd";
    const Case cases[] = {
        {[](TORBParser &) {}, {{ptIdent, L"ab"}, {ptQuote, L"\""}, {ptIdent, L"cd"}}},
        {[](TORBParser &p) { p.SkipSpaces = false; },
         {{ptIdent, L"ab"}, {ptSpace, L" "}, {ptQuote, L"\""}, {ptIdent, L"cd"}}},
        {[](TORBParser &p) { p.SkipDelimiters = false; },
         {{ptIdent, L"ab"}, {ptQuote, L"\""}, {ptDelimiter, L","}, {ptIdent, L"cd"}}},
        {[](TORBParser &p) { p.SkipQuotes = true; }, {{ptIdent, L"ab"}, {ptIdent, L"cd"}}},
        {[](TORBParser &p) { p.SkipQuotes = p.SkipSpaces = p.SkipDelimiters = false; },
         {{ptIdent, L"ab"}, {ptSpace, L" "}, {ptQuote, L"\""}, {ptDelimiter, L","}, {ptIdent, L"cd"}}},
    };
    for (const auto &c : cases) {
        auto parser = New<TORBParser>(L", \"", L"\"", L" ");
        c.configure(*parser);
        EXPECT_EQ(Tokens(*parser, text), c.expected);
    }
}

TEST(TORBParser, SetsAreTestedSpacesQuotesDelimiters) {
    // ';' is in all three sets, '|' in quotes and delimiters.
    auto parser = New<TORBParser>(L";|", L";|", L";");
    parser->SkipSpaces = parser->SkipDelimiters = parser->SkipQuotes = false;
    EXPECT_EQ(Tokens(*parser, L";|x"), (std::vector<TTok>{{ptSpace, L";"}, {ptQuote, L"|"}, {ptIdent, L"x"}}));
}

TEST(TORBParser, TokensPointIntoTheText) {
    auto parser = CommandLineParser();
    parser->SetText(L"one \"two\"");
    TORBParserToken token;
    ASSERT_TRUE(parser->GetToken(token));
    EXPECT_EQ(token.Start, parser->Text().c_str());
    ASSERT_TRUE(parser->GetToken(token));
    EXPECT_EQ(token.Start, parser->Text().c_str() + 5);
    EXPECT_EQ(token.Length, 3);
    EXPECT_FALSE(parser->GetToken(token));
    EXPECT_FALSE(parser->GetToken(token)); // stays at the end
}

TEST(TORBParser, SetTextRestartsAtTheNewText) {
    auto parser = CommandLineParser();
    EXPECT_EQ(Tokens(*parser, L"a b"), (std::vector<TTok>{{ptIdent, L"a"}, {ptIdent, L"b"}}));
    EXPECT_EQ(Tokens(*parser, L"c"), (std::vector<TTok>{{ptIdent, L"c"}}));
}

TEST(TORBParser, ReadTokenWorksOnTheCallersPosition) {
    auto parser = New<TProbeParser>(L",", L"", L"");
    const std::wstring text = L"ab,c,";
    // Only the first four characters are offered: the word ends at the offered end.
    const wchar_t *scan = text.c_str();
    int32_t remaining = 4;
    TORBParserToken token;
    ASSERT_TRUE(parser->ReadToken(scan, remaining, token));
    EXPECT_EQ(token.TokenType, ptIdent);
    EXPECT_EQ(token.Length, 2);
    EXPECT_EQ(remaining, 2);
    token = {};
    ASSERT_TRUE(parser->ReadToken(scan, remaining, token));
    EXPECT_EQ(token.TokenType, ptDelimiter);
    token = {};
    ASSERT_TRUE(parser->ReadToken(scan, remaining, token));
    EXPECT_EQ(parser->TokenToString(token), L"c");
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(scan, text.c_str() + 4);
    token = {};
    EXPECT_FALSE(parser->ReadToken(scan, remaining, token));
    EXPECT_EQ(token.TokenType, ptNone);
    remaining = -1;
    EXPECT_FALSE(parser->ReadToken(scan, remaining, token));
    EXPECT_EQ(scan, text.c_str() + 4);
}

TEST(TORBParser, IsSkipTokenNeverSkipsWordsOrQuotedTexts) {
    auto parser = New<TORBParser>(L",", L"\"", L" ");
    parser->SkipQuotes = parser->SkipSpaces = parser->SkipDelimiters = true;
    for (auto type : {ptIdent, ptQuotedText, ptNone}) EXPECT_FALSE(parser->IsSkipToken({nullptr, 1, type}));
    for (auto type : {ptQuote, ptSpace, ptDelimiter}) EXPECT_TRUE(parser->IsSkipToken({nullptr, 1, type}));
}

TEST(TORBParser, TokenCompare) {
    struct Case {
        std::wstring text;
        std::wstring other;
        bool ignoreCase;
        bool expected;
    };
    const Case cases[] = {
        {L"Install", L"Install", false, true}, {L"Install", L"install", false, false},
        {L"Install", L"INSTALL", true, true},  {L"Install", L"Instal", true, false},
        {L"Inst", L"Install", true, false},    {L"\u00C4rger", L"\u00E4RGER", true, true},
        {L"\"\"", L"", false, true},           {L"\"\"", L"", true, true},
    };
    for (const auto &c : cases) {
        auto parser = CommandLineParser();
        parser->SetText(c.text);
        TORBParserToken token;
        ASSERT_TRUE(parser->GetToken(token));
        EXPECT_EQ(parser->TokenCompare(token, c.other, c.ignoreCase), c.expected)
            << ::testing::PrintToString(c.text) << " vs " << ::testing::PrintToString(c.other);
    }
}

TEST(obUnquote, RemovesMatchingOuterQuotesOnly) {
    struct Case {
        std::wstring text;
        bool result;
        std::wstring after;
    };
    const Case cases[] = {
        {L"'x'", true, L"x"},      {L"\"a b\"", true, L"a b"}, {L"''", true, L""},  {L"\"\"x\"\"", true, L"\"x\""},
        {L"'x\"", false, L"'x\""}, {L"\"", false, L"\""},      {L"'", false, L"'"}, {L"", false, L""},
        {L"x'", false, L"x'"},     {L"`x`", false, L"`x`"},
    };
    for (const auto &c : cases) {
        std::wstring s = c.text;
        EXPECT_EQ(obUnquote(s), c.result) << ::testing::PrintToString(c.text);
        EXPECT_EQ(s, c.after);
    }
}

TEST(obSameTextASCII, FoldsOnlyAsciiLetters) {
    struct Case {
        std::wstring a;
        std::wstring b;
        bool expected;
    };
    const Case cases[] = {
        {L"Abc", L"aBC", true},        {L"", L"", true},    {L"abc", L"abd", false}, {L"abc", L"ab", false},
        {L"\u00C4", L"\u00E4", false},                      // only ASCII letters fold
        {L"a1_z", L"A1_Z", true},      {L"[", L"{", false}, // '{' is not '[' folded
        {L"@", L"`", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obSameTextASCII(c.a.c_str(), c.b.c_str(), static_cast<int32_t>(c.a.length()),
                                  static_cast<int32_t>(c.b.length())),
                  c.expected)
            << ::testing::PrintToString(c.a) << " vs " << ::testing::PrintToString(c.b);
    }
    // Only the given lengths count.
    EXPECT_TRUE(obSameTextASCII(L"abX", L"ABy", 2, 2));
}
