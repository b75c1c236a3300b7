/*
 * Splits a text into tokens by three caller-given character sets: spaces, quotes and delimiters.
 * Anything else starts a word. SetText keeps its own copy of the text plus a scan pointer and a
 * count of the characters left. GetToken calls the virtual ReadToken repeatedly and drops the
 * token types whose skip flag is set. Tokens are pointer and length pairs into that copy.
 */
#include "ORB.Parsers.h"

#include "ORB.Utils.Strings.h"

#include <cwchar>

namespace {
bool InSet(const std::wstring &set, wchar_t c) { return set.find(c) != std::wstring::npos; }

wchar_t FoldASCII(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c; }
} // namespace

TORBParser::TORBParser(const std::wstring &delimiters, const std::wstring &quotes, const std::wstring &spaces)
    : FDelimiters(delimiters), FQuotes(quotes), FSpaces(spaces) {}

void TORBParser::SetText(const std::wstring &s) {
    FText = s;
    // FScan points into FText's buffer, so every token stays valid only until FText changes again.
    FScan = FText.c_str();
    FRemaining = static_cast<int32_t>(FText.length());
}

bool TORBParser::IsDelimiter(wchar_t c) const { return InSet(FDelimiters, c); }
bool TORBParser::IsQuote(wchar_t c) const { return InSet(FQuotes, c); }
bool TORBParser::IsSpace(wchar_t c) const { return InSet(FSpaces, c); }

bool TORBParser::GetToken(TORBParserToken &token) {
    for (;;) {
        // Clearing on every pass is needed because ReadToken expects a cleared token and sets only
        // some fields.
        token = TORBParserToken{};
        if (!ReadToken(FScan, FRemaining, token)) return false;
        if (!IsSkipToken(token)) return true;
    }
}

bool TORBParser::IsSkipToken(const TORBParserToken &token) const {
    return (SkipQuotes && token.TokenType == ptQuote) || (SkipSpaces && token.TokenType == ptSpace) ||
           (SkipDelimiters && token.TokenType == ptDelimiter);
}

bool TORBParser::ReadQuotedText(const wchar_t *&scan, int32_t &remaining, TORBParserToken &token) const {
    const wchar_t quote = *scan;
    // The search starts after the opening quote and covers the remaining - 1 characters. With only
    // the quote left, the count is 0 and nothing is found.
    const wchar_t *closing = std::wmemchr(scan + 1, quote, remaining - 1);
    if (!closing) return false;
    token.TokenType = ptQuotedText;
    token.Start = scan + 1;
    // For the text "ab"x, closing is at offset 3, so Start is at a and Length is 2. Without
    // QuotedTextWithoutQuotes, Start moves back to the quote and Length becomes 4.
    token.Length = static_cast<int32_t>(closing - token.Start);
    if (!QuotedTextWithoutQuotes) {
        --token.Start;
        token.Length += 2;
    }
    // Here the consumed count includes both quotes (4 in that example), whatever the token's
    // Length is.
    remaining -= static_cast<int32_t>(closing + 1 - scan);
    scan = closing + 1;
    return true;
}

bool TORBParser::ReadToken(const wchar_t *&scan, int32_t &remaining, TORBParserToken &token) {
    if (remaining <= 0) return false;
    const wchar_t c = *scan;
    token.Start = scan;
    if (IsSpace(c)) {
        token.TokenType = ptSpace;
        token.Length = 1;
    } else if (IsQuote(c)) {
        // An empty quoted text is still a token, so the result is true whatever its length.
        if (QuotedTextAsSingleToken && ReadQuotedText(scan, remaining, token)) return true;
        token.TokenType = ptQuote;
        token.Length = 1;
    } else if (IsDelimiter(c)) {
        token.TokenType = ptDelimiter;
        token.Length = 1;
    } else {
        // A word runs over spaces and quotes too; only a delimiter or the end of the text stops
        // it.
        token.TokenType = ptIdent;
        int32_t length = 1;
        while (length < remaining && !IsDelimiter(scan[length])) ++length;
        token.Length = length;
    }
    scan += token.Length;
    remaining -= token.Length;
    return token.Length > 0;
}

bool TORBParser::TokenCompare(const TORBParserToken &token, const std::wstring &s, bool ignoreCase) const {
    if (static_cast<size_t>(token.Length) != s.length()) return false;
    // The lengths are already known to be equal here, so token.Length serves for both buffers.
    if (ignoreCase) return obCompareStringBuffers(token.Start, token.Length, s.data(), token.Length, true) == 0;
    return std::wmemcmp(token.Start, s.data(), s.length()) == 0;
}

std::wstring TORBParser::TokenToString(const TORBParserToken &token) const {
    if (token.Length <= 0) return {};
    return std::wstring(token.Start, static_cast<size_t>(token.Length));
}

bool obUnquote(std::wstring &s) {
    if (s.length() < 2) return false;
    const wchar_t first = s.front();
    if ((first != L'"' && first != L'\'') || s.back() != first) return false;
    s = s.substr(1, s.length() - 2);
    return true;
}

// Only a..z are folded, so a and A match, but accented letters must match exactly.
bool obSameTextASCII(const wchar_t *p1, const wchar_t *p2, int32_t len1, int32_t len2) {
    if (len1 != len2) return false;
    for (int32_t i = 0; i < len1; ++i)
        if (FoldASCII(p1[i]) != FoldASCII(p2[i])) return false;
    return true;
}
