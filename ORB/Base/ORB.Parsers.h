// ORB.Parsers.h — a small configurable tokenizer: words, quoted texts and single-character
// tokens of three character classes (spaces, delimiters, quotes), each class skippable;
// plus two small text functions (unquoting, ASCII-only case-insensitive comparison).
#pragma once

#include "Object.h"

#include <cstdint>
#include <string>

enum TORBParserTokenType : int32_t {
    ptNone = 0,       // cleared token
    ptSpace = 1,      // one character of the space set
    ptDelimiter = 2,  // one character of the delimiter set
    ptQuote = 3,      // a quote character standing alone (no closing quote, or quoted texts off)
    ptQuotedText = 4, // a quoted text, with or without its quotes
    ptIdent = 5,      // a word: a run of characters ended by a delimiter or the end of the text
};

// One token. It points into the parser's text and stays valid while that text is unchanged.
struct TORBParserToken {
    const wchar_t *Start = nullptr;
    int32_t Length = 0;
    TORBParserTokenType TokenType = ptNone;
};

class TORBParser : public TObject {
public:
    // Character sets: each string is a set of single characters. A character in more than
    // one set takes the first class that matches, in the order spaces, quotes, delimiters.
    TORBParser(const std::wstring &delimiters, const std::wstring &quotes, const std::wstring &spaces);

    bool QuotedTextAsSingleToken = false; // recognize quoted texts
    bool QuotedTextWithoutQuotes = true;  // a quoted text token excludes its quotes
    bool SkipDelimiters = true;
    bool SkipQuotes = false;
    bool SkipSpaces = true;

    // Starts parsing a copy of s from its first character.
    void SetText(const std::wstring &s);
    const std::wstring &Text() const { return FText; }

    // The next token that is not skipped; false at the end of the text.
    bool GetToken(TORBParserToken &token);
    // True for the token types whose skip flag is set; words and quoted texts never are.
    virtual bool IsSkipToken(const TORBParserToken &token) const;

    // The token has the length of s and the same characters: with ignoreCase by the user's
    // locale, otherwise code unit by code unit.
    bool TokenCompare(const TORBParserToken &token, const std::wstring &s, bool ignoreCase) const;
    std::wstring TokenToString(const TORBParserToken &token) const;

protected:
    // Reads one token at scan (remaining characters left) and advances past it; false,
    // with nothing read, when no characters remain. Descendants call it on their own
    // position variables or override it. The token must be cleared by the caller.
    virtual bool ReadToken(const wchar_t *&scan, int32_t &remaining, TORBParserToken &token);

    bool IsDelimiter(wchar_t c) const;
    bool IsQuote(wchar_t c) const;
    bool IsSpace(wchar_t c) const;

    std::wstring FDelimiters;
    std::wstring FQuotes;
    std::wstring FSpaces;
    const wchar_t *FScan = nullptr;
    std::wstring FText;
    int32_t FRemaining = 0;

private:
    // Reads the quoted text opened at scan; false (nothing consumed) when it is never closed.
    bool ReadQuotedText(const wchar_t *&scan, int32_t &remaining, TORBParserToken &token) const;
};

// Removes the enclosing quotes when s has at least 2 characters and starts and ends with
// the same double quote or apostrophe; otherwise leaves s unchanged and returns false.
bool obUnquote(std::wstring &s);

// Equal lengths and equal characters after folding only 'a'..'z' to upper case (no locale;
// every other character must match exactly). Two empty texts are equal.
bool obSameTextASCII(const wchar_t *p1, const wchar_t *p2, int32_t len1, int32_t len2);
