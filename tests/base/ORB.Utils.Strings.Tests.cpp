/*
 * Tests the wide-string helpers of ORB.Utils.Strings, the clock-time parser TORBTimeFormat and the
 * hex coder TORBHexcode with GoogleTest. Most tests build a local array of Case rows, loop over
 * it, and pass the failing input through WideToUtf8 so a failure message names its row. The hex
 * tests share a small Bytes helper that copies a memory stream's whole contents. They use
 * MemoryStreamOf and TTempFolder from TestSupport to get streams at a chosen position or on disk.
 * The code-page test changes the global DefaultCodePage and puts the saved value back before it
 * returns, so later tests see the old value.
 */
#include "Exceptions.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

// ---- Comparison ---------------------------------------------------------------------

TEST(CompareStrings, FollowsTheLocaleNotTheCodeUnits) {
    // Each row holds both strings, the case flag and the result expected from obCompareStrings.
    struct Case {
        std::wstring s1, s2;
        bool ignoreCase;
        int32_t expected;
    };
    const Case cases[] = {
        {L"apple", L"Banana", false, -1}, // by code units 'a' (0x61) would follow 'B' (0x42)
        {L"Banana", L"apple", false, 1},
        {L"abc", L"ABC", true, 0},
        {L"\u00e4BC", L"\u00c4bc", true, 0},
        {L"abc", L"abd", true, -1},
        {L"", L"", false, 0},
        {L"", L"a", false, -1},
        {L"a", L"", true, 1},
    };
    // Because a comparison can also return -2, each row checks the exact value rather than only
    // its sign.
    for (const auto &c : cases)
        EXPECT_EQ(obCompareStrings(c.s1, c.s2, c.ignoreCase), c.expected) << WideToUtf8(c.s1 + L" / " + c.s2);
    // Only inequality is checked here, so the locale may order the lower-case form before the
    // upper-case one or after it.
    EXPECT_NE(obCompareStrings(L"abc", L"ABC", false), 0);
    // A default wstring_view has a null data pointer and zero length; it must behave exactly like
    // an empty literal on either side.
    EXPECT_EQ(obCompareStrings(std::wstring_view(), L"", false), 0);
    EXPECT_EQ(obCompareStrings(L"a", std::wstring_view(), true), 1);
}

TEST(CompareStrings, BuffersCompareOnlyTheGivenLengths) {
    // With length 3 the differing fourth characters are never read, so the buffers compare equal;
    // with length 4, 'X' before 'Y' decides.
    EXPECT_EQ(obCompareStringBuffers(L"abcX", 3, L"abcY", 3, false), 0);
    EXPECT_EQ(obCompareStringBuffers(L"abcX", 4, L"abcY", 4, false), -1);
    // When one buffer is a prefix of the other, the shorter one sorts first.
    EXPECT_EQ(obCompareStringBuffers(L"ab", 2, L"abc", 3, false), -1);
}

// -2 lies outside the -1, 0 and 1 ordering results, so a caller can tell a platform failure from
// an ordering.
TEST(CompareStrings, PlatformFailureGivesMinusTwo) {
    // The platform refuses a missing buffer.
    EXPECT_EQ(obCompareStringBuffers(nullptr, 1, L"a", 1, false), -2);
}

TEST(SameText, IgnoresCaseAndRejectsOtherLengthsAtOnce) {
    // Each row gives the two strings and whether obSameText must call them equal.
    struct Case {
        std::wstring s1, s2;
        bool expected;
    };
    const Case cases[] = {
        {L"Hello", L"hELLO", true},         {L"Hello", L"Hello ", false}, {L"", L"", true},
        {L"Setup.exe", L"SETUP.EXE", true}, {L"a", L"b", false},
    };
    for (const auto &c : cases) EXPECT_EQ(obSameText(c.s1, c.s2), c.expected) << WideToUtf8(c.s1 + L"/" + c.s2);
    // The locale calls these equal (the soft hyphen is ignorable), yet their lengths differ.
    ASSERT_EQ(obCompareStrings(L"ab", L"a\u00adb", true), 0);
    // obSameText must reject on the differing lengths (2 against 3) before it asks the locale,
    // even though the comparison asserted above returns 0.
    EXPECT_FALSE(obSameText(L"ab", L"a\u00adb"));
}

TEST(SameText, OneOfAnyValue) {
    // The match is case-insensitive but covers the whole string: "DE" is not a prefix match of
    // "del". An empty list yields false, and both an initializer list of views and a vector of
    // strings are accepted.
    EXPECT_TRUE(obSameTextOneOf(L"DEL", {L"add", L"del", L"mod"}));
    EXPECT_FALSE(obSameTextOneOf(L"DE", {L"add", L"del"}));
    EXPECT_FALSE(obSameTextOneOf(L"x", std::initializer_list<std::wstring_view>{}));
    EXPECT_TRUE(obSameTextOneOf(L"Mod", std::vector<std::wstring>{L"add", L"MOD"}));
}

TEST(StartsEndsWith, ComparesTheMatchingEnd) {
    struct Case {
        std::wstring s, part;
        bool ignoreCase, starts, ends;
    };
    // An empty part matches both the start and the end of any string, an equal string matches
    // both, and a part longer than the string matches neither.
    const Case cases[] = {
        {L"Hello World", L"Hello", false, true, false},
        {L"Hello World", L"hello", false, false, false},
        {L"Hello World", L"hello", true, true, false},
        {L"Hello World", L"WORLD", true, false, true},
        {L"Hello World", L"World", false, false, true},
        {L"abc", L"", false, true, true},
        {L"", L"", false, true, true},
        {L"ab", L"abc", true, false, false},
        {L"abc", L"abc", false, true, true},
    };
    // The same row drives both functions, so each row checks both ends at once.
    for (const auto &c : cases) {
        EXPECT_EQ(obStartsWith(c.s, c.part, c.ignoreCase), c.starts) << WideToUtf8(c.s + L"/" + c.part);
        EXPECT_EQ(obEndsWith(c.s, c.part, c.ignoreCase), c.ends) << WideToUtf8(c.s + L"/" + c.part);
    }
}

TEST(LogicalCompare, DigitRunsCompareByValue) {
    struct Case {
        std::wstring s1, s2;
        bool ignoreCase;
        int32_t expected;
    };
    // Digit runs compare by numeric value, so "x2" < "x10" gives -1 and "x01" equals "x1" because
    // leading zeros don't change the value. In "a01b" against "a1c" the runs tie, and then 'b'
    // before 'c' decides. Full-width digits count as digits, so the run U+FF11 U+FF10 is 10, which
    // beats 9. In "v1.2.10" against "v1.2.9" the last runs 10 and 9 decide.
    const Case cases[] = {
        {L"x2", L"x10", false, -1},
        {L"x10", L"x2", false, 1},
        {L"x01", L"x1", false, 0},
        {L"a01b", L"a1c", false, -1},
        {L"ab", L"abc", false, -1},
        {L"abc", L"ab", false, 1},
        {L"x\uff12", L"x10", false, -1}, // full-width 2
        {L"x\uff11\uff10", L"x9", false, 1},
        {L"file2.txt", L"File10.TXT", true, -1},
        {L"File10.TXT", L"file10.txt", true, 0},
        {L"a", L"A", false, -1},
        {L"1", L"a", false, -1}, // a digit against a letter: the single characters decide
        {L"", L"", false, 0},
        {L"", L"1", false, -1},
        {L"v1.2.10", L"v1.2.9", false, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obLogicalCompare(c.s1, c.s2, c.ignoreCase), c.expected) << WideToUtf8(c.s1 + L" / " + c.s2);
}

TEST(LogicalCompare, SortsFileNamesNaturally) {
    // A plain code-unit sort would put track10 before track2. The case-insensitive natural order
    // sorts by the numbers and places "Track1" first in spite of its capital letter.
    std::vector<std::wstring> names = {L"track10.mp3", L"Track1.mp3", L"track2.mp3", L"track20.mp3", L"track3.mp3"};
    std::sort(names.begin(), names.end(),
              [](const std::wstring &a, const std::wstring &b) { return obLogicalCompare(a, b, true) < 0; });
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L"Track1.mp3", L"track2.mp3", L"track3.mp3", L"track10.mp3", L"track20.mp3"}));
}

TEST(IsDigit, AsciiAndFullWidthDigitsOnly) {
    // Only '0' to '9' and the full-width range U+FF10 to U+FF19 count as digits.
    for (wchar_t c : {L'0', L'5', L'9', wchar_t(0xFF10), wchar_t(0xFF19)}) EXPECT_TRUE(obIsDigit(c)) << int(c);
    // The rejected values are the code points just outside both digit ranges, a digit from another
    // script, a letter and the terminator.
    for (wchar_t c : {L'/', L':', L'a', wchar_t(0xFF0F), wchar_t(0xFF1A), wchar_t(0x0660), L'\0'})
        EXPECT_FALSE(obIsDigit(c)) << int(c);
}

// ---- Case mapping -------------------------------------------------------------------

TEST(CaseMapping, MapsLettersBeyondAsciiAndKeepsTheLength) {
    struct Case {
        std::wstring lower, upper;
    };
    // Each row must map up and back down exactly, covering Latin-1 letters, Cyrillic letters,
    // characters without case, an empty string, and an embedded zero that must not end the
    // mapping.
    const Case cases[] = {
        {L"setup.exe", L"SETUP.EXE"},
        {L"\u00e4\u00f6\u00fc", L"\u00c4\u00d6\u00dc"},
        {L"\u0441\u0442\u0440\u043e\u043a\u0430", L"\u0421\u0422\u0420\u041e\u041a\u0410"},
        {L"123 _-!", L"123 _-!"},
        {L"", L""},
        {L"a\0b"s, L"A\0B"s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(obUpperCase(c.lower), c.upper);
        EXPECT_EQ(obLowerCase(c.upper), c.lower);
    }
    // The sharp s maps to a single character, so the result is no longer than the input.
    EXPECT_EQ(obUpperCase(L"stra\u00dfe").size(), 6u); // no expansion to SS
}

// ---- Searching ----------------------------------------------------------------------

TEST(StrScan, StopsAtTheTerminator) {
    // The literal holds an embedded zero, so obStrScan, which stops at the first zero, never
    // reaches "world".
    const wchar_t text[] = L"hello\0world";
    // The first 'l' is at index 2, and the scan returns the first match.
    EXPECT_EQ(obStrScan(text, L'l'), text + 2);
    EXPECT_EQ(obStrScan(text, L'w'), nullptr);
    // Searching for the zero itself returns null rather than the terminator's address.
    EXPECT_EQ(obStrScan(text, L'\0'), nullptr);
    // The cast selects the const overload; a null string yields null.
    EXPECT_EQ(obStrScan(static_cast<const wchar_t *>(nullptr), L'a'), nullptr);
    wchar_t writable[] = L"abc";
    *obStrScan(writable, L'b') = L'x';
    EXPECT_STREQ(writable, L"axc");
}

TEST(StrScan, BufferScanSeesPastZeros) {
    const wchar_t text[] = L"ab\0cd";
    // The buffer form runs by count and not to a zero: 'd' at index 4 is found within 5
    // characters, and the zero at index 2 is found too.
    EXPECT_EQ(obStrScanBuffer(text, 5, L'd'), text + 4);
    EXPECT_EQ(obStrScanBuffer(text, 5, L'\0'), text + 2);
    // With a count of 4, index 4 is out of range; a zero count or a null buffer yields null.
    EXPECT_EQ(obStrScanBuffer(text, 4, L'd'), nullptr);
    EXPECT_EQ(obStrScanBuffer(text, 0, L'a'), nullptr);
    EXPECT_EQ(obStrScanBuffer(nullptr, 3, L'a'), nullptr);
}

TEST(CharSearch, ContainsCharScansToTheFirstZeroAndCharPosScansAll) {
    const std::wstring s = L"ab\0c"s;
    // obContainsChar stops at the embedded zero at index 2, so 'c' after it is not found.
    EXPECT_TRUE(obContainsChar(L'b', s));
    EXPECT_FALSE(obContainsChar(L'c', s));
    EXPECT_FALSE(obContainsChar(L'z', L""));
    // obCharPos scans the whole std::wstring and returns a 1-based position, or 0 when the
    // character is absent; the zero at index 2 is position 3 and 'c' is position 4.
    EXPECT_EQ(obCharPos(L'a', s), 1);
    EXPECT_EQ(obCharPos(L'c', s), 4);
    EXPECT_EQ(obCharPos(L'\0', s), 3);
    EXPECT_EQ(obCharPos(L'z', s), 0);
    // Every occurrence of any character in the set counts: three commas plus one semicolon give 4.
    // An empty set counts nothing.
    EXPECT_EQ(obCountChars(L"a,b;c,,", L",;"), 4);
    EXPECT_EQ(obCountChars(L"abc", L""), 0);
}

TEST(Pos, OneBasedFromTheOffset) {
    struct Case {
        std::wstring sub, s;
        bool ignoreCase;
        int32_t offset, expected;
    };
    // Positions and offsets are 1-based. An offset of 0 acts like 1, an offset of 4 still finds
    // the 'b' at 4, and 5 is past the end and gives 0. An empty or longer pattern gives 0, and
    // case folding also covers non-ASCII letters.
    const Case cases[] = {
        {L"b", L"abcb", false, 1, 2}, {L"b", L"abcb", false, 3, 4},   {L"b", L"abcb", false, 4, 4},
        {L"b", L"abcb", false, 5, 0}, {L"b", L"abcb", false, 0, 2},   {L"B", L"abcb", false, 1, 0},
        {L"B", L"abcb", true, 1, 2},  {L"CB", L"abcb", true, 1, 3},   {L"", L"abc", false, 1, 0},
        {L"a", L"", false, 1, 0},     {L"abcd", L"abc", false, 1, 0}, {L"\u00c4", L"x\u00e4", true, 1, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obPos(c.sub, c.s, c.ignoreCase, c.offset), c.expected)
            << WideToUtf8(c.sub + L" in " + c.s) << " from " << c.offset;
    // obContains follows the case flag: "SET" is found in "Setup" only when case is ignored.
    EXPECT_TRUE(obContains(L"SET", L"Setup", true));
    EXPECT_FALSE(obContains(L"SET", L"Setup", false));
}

TEST(PosWholeWord, MatchesOnlyBetweenDelimiters) {
    struct Case {
        std::wstring sub, s;
        bool ignoreCase, wholeWord;
        int32_t offset, expected;
    };
    // In whole-word mode a match counts only when the characters on both sides are delimiters or
    // string ends. "concat" gives 0 (4 without the flag), "cats cat" skips the first hit and gives
    // 6, offset 2 in "cat cat" gives 5, '_' separates, and the letter é does not.
    const Case cases[] = {
        {L"cat", L"concat", false, true, 1, 0},    {L"cat", L"con cat", false, true, 1, 5},
        {L"cat", L"cat_dog", false, true, 1, 1},   {L"cat", L"concat", false, false, 1, 4},
        {L"cat", L"cats cat", false, true, 1, 6},  {L"cat", L"concat cat", false, true, 1, 8},
        {L"cat", L"cat cat", false, true, 2, 5},   {L"CAT", L"the Cat.", true, true, 1, 5},
        {L"CAT", L"the Cat.", false, true, 1, 0},  {L"cat", L"cat", false, true, 1, 1},
        {L"cat", L"\u00e9cat", false, true, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obPosWholeWord(c.sub, c.s, c.ignoreCase, c.wholeWord, c.offset), c.expected)
            << WideToUtf8(c.sub + L" in " + c.s);
}

TEST(PosWholeWord, EveryDelimiterSeparatesWords) {
    // The s suffix keeps the embedded zero, which also counts as a delimiter; the ASSERT checks
    // that all 39 characters survived the literal.
    const std::wstring delimiters = L"%=:+-\\/*;,|(){}<>[].@#$^&?!\"' \r\n\t\0\u00ab\u00bb\u201c\u201d_"s;
    ASSERT_EQ(delimiters.size(), 39u);
    for (wchar_t d : delimiters) {
        // Each delimiter is placed on both sides of "cat", so the match must be at position 3.
        const std::wstring s = L"x"s + d + L"cat" + d + L"y";
        EXPECT_EQ(obPosWholeWord(L"cat", s, false, true), 3) << int(d);
    }
    // Other characters block the match on either side, including '~', '`', the no-break space
    // U+00A0 and U+2018, and each side is checked separately.
    for (wchar_t d : {L'a', L'1', L'~', L'`', wchar_t(0x00A0), wchar_t(0x2018)}) {
        EXPECT_EQ(obPosWholeWord(L"cat", L"x"s + d + L"cat", false, true), 0) << int(d);
        EXPECT_EQ(obPosWholeWord(L"cat", L"cat"s + d, false, true), 0) << int(d);
    }
}

TEST(FindInBuffer, FindsBytePatternsFromTheStart) {
    // The buffer is 15 bytes long; "ayb" at offset 2 differs from "axb" only in its middle byte.
    const std::string buffer = "xxaybxxaxbxxend";
    struct Case {
        std::string pattern;
        int32_t start;
        bool found;
        int32_t position;
    };
    // Positions and starts are 0-based. Start 1 skips the "xx" at 0 and finds the one at 5, "end"
    // fits from 12 but not from 13, and a start of -1 or past the end fails. An empty pattern
    // fails, as does a 16-byte pattern longer than the buffer.
    const Case cases[] = {
        {"axb", 0, true, 7}, // "ayb" at 2 passes the first and last byte but not the middle
        {"xx", 0, true, 0},
        {"xx", 1, true, 5},
        {"end", 0, true, 12}, // at the very end
        {"end", 12, true, 12},
        {"end", 13, false, -1},
        {"", 0, false, -1},
        {"zz", 0, false, -1},
        {"x", -1, false, -1},
        {"x", 16, false, -1},
        {std::string(16, 'x'), 0, false, -1},
    };
    for (const auto &c : cases) {
        // Position is preloaded with -1 and each missed row expects -1, so a miss must leave that
        // value unchanged.
        int32_t position = -1;
        EXPECT_EQ(obFindInBuffer(c.pattern, buffer.data(), static_cast<int32_t>(buffer.size()), position, c.start),
                  c.found)
            << c.pattern << " from " << c.start;
        EXPECT_EQ(position, c.position) << c.pattern << " from " << c.start;
    }
    const uint8_t binary[] = {0, 1, 0, 2, 0, 0xFF};
    int32_t position = -1;
    // The length constructor keeps the leading zero byte; the match at index 4 shows that zero
    // bytes in the buffer and pattern are compared like any other byte.
    EXPECT_TRUE(obFindInBuffer(std::string("\0\xff", 2), binary, 6, position));
    EXPECT_EQ(position, 4);
}

// ---- Splitting and building ---------------------------------------------------------

TEST(ExplodeString, EveryDelimiterMakesAPart) {
    struct Case {
        std::wstring s, delimiters;
        int32_t count;
        std::vector<std::wstring> parts;
    };
    // Each delimiter adds a part, so a trailing delimiter gives a trailing empty part and ";"
    // alone gives two. An empty string returns 0 yet leaves one empty part, and an empty delimiter
    // set keeps the whole string.
    const Case cases[] = {
        {L"a;;b", L";", 3, {L"a", L"", L"b"}},
        {L"", L";", 0, {L""}},
        {L"a;b,", L";,", 3, {L"a", L"b", L""}},
        {L";", L";", 2, {L"", L""}},
        {L"abc", L";", 1, {L"abc"}},
        {L"abc", L"", 1, {L"abc"}},
        {L"1 2\t3", L" \t", 3, {L"1", L"2", L"3"}},
    };
    for (const auto &c : cases) {
        // Five stale entries must be gone afterwards, so the function replaces the vector's
        // contents rather than appending.
        std::vector<std::wstring> parts = {L"stale", L"stale", L"stale", L"stale", L"stale"};
        EXPECT_EQ(obExplodeString(c.s, c.delimiters, parts), c.count) << WideToUtf8(c.s);
        EXPECT_EQ(parts, c.parts) << WideToUtf8(c.s);
    }
}

TEST(ExplodeString, BufferFormCallsUntilToldToStop) {
    const std::wstring s = L"a,b;c,d";
    // The callback form, which gets start and finish pointers, must yield the same parts as the
    // vector form for several delimiter sets, and it returns the number of calls.
    for (const std::wstring delimiters : {L",;", L",", L"x"}) {
        std::vector<std::wstring> all;
        const int32_t calls = obExplodeString(s.data(), obStringLength(s), delimiters,
                                              [&](const wchar_t *start, const wchar_t *finish, bool &) {
                                                  all.push_back(obMakeStringFromRange(start, finish));
                                              });
        EXPECT_EQ(calls, static_cast<int32_t>(all.size()));
        std::vector<std::wstring> expected;
        obExplodeString(s, delimiters, expected);
        EXPECT_EQ(all, expected) << WideToUtf8(delimiters);
    }
    std::vector<std::wstring> seen;
    const int32_t calls =
        obExplodeString(s.data(), 7, L",;", [&](const wchar_t *start, const wchar_t *finish, bool &go) {
            seen.push_back(obMakeStringFromRange(start, finish));
            // Clearing the go flag after the second part stops the split, so only two calls are
            // made.
            go = seen.size() < 2;
        });
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"a", L"b"}));
    // FAIL inside the callback makes any call an error, so zero length must not call it at all.
    EXPECT_EQ(obExplodeString(s.data(), 0, L",", [](const wchar_t *, const wchar_t *, bool &) { FAIL(); }), 0);
}

TEST(ExplodeString, AsIntegerArrayStoresAtMostMaxCount) {
    struct Case {
        std::wstring s;
        int32_t maxCount, count;
        std::vector<int32_t> values;
    };
    // A non-numeric or empty part stores 0 but still takes a slot. maxCount caps both the stores
    // and the returned count, and the slots after the count keep 99.
    const Case cases[] = {
        {L"1;2;x;4", 3, 3, {1, 2, 0, 99}}, {L"1;2;x;4", 8, 4, {1, 2, 0, 4}},
        {L"-5;;7", 4, 3, {-5, 0, 7, 99}},  {L"4294967297", 4, 1, {1, 99, 99, 99}}, // 2^32 + 1 truncated to 32 bits
        {L"", 4, 0, {99, 99, 99, 99}},     {L"1;2", 0, 0, {99, 99, 99, 99}},
    };
    for (const auto &c : cases) {
        // Eight slots of 99 reveal any write past maxCount; after the call only the first four
        // slots are compared.
        std::vector<int32_t> values(8, 99);
        EXPECT_EQ(obExplodeStringAsIntegerArray(c.s, L';', values.data(), c.maxCount), c.count) << WideToUtf8(c.s);
        values.resize(4);
        EXPECT_EQ(values, c.values) << WideToUtf8(c.s);
    }
    // A null array stores nothing and returns 0.
    EXPECT_EQ(obExplodeStringAsIntegerArray(L"1;2", L';', nullptr, 4), 0);
}

TEST(RectText, ParsesUpToFourIntegers) {
    struct Case {
        std::wstring s;
        RECT r;
    };
    // Up to four comma-separated integers fill left, top, right and bottom. A bad field gives 0
    // but keeps its place, extra fields are ignored, and a leading space is not trimmed, so " 1"
    // reads as 0.
    const Case cases[] = {
        {L"1,2", {1, 2, 0, 0}},       {L"1,x,3,4", {1, 0, 3, 4}},
        {L"1,2,3,4,5", {1, 2, 3, 4}}, {L"-10,-20,30,40", {-10, -20, 30, 40}},
        {L"", {0, 0, 0, 0}},          {L" 1,2,3,4", {0, 2, 3, 4}},
    };
    for (const auto &c : cases) {
        const RECT r = obStringToRect(c.s);
        // RECT has no equality operator, so the fields are compared one by one.
        EXPECT_TRUE(r.left == c.r.left && r.top == c.r.top && r.right == c.r.right && r.bottom == c.r.bottom)
            << WideToUtf8(c.s) << " -> " << WideToUtf8(obRectToString(r));
    }
    EXPECT_EQ(obRectToString(RECT{1, -2, 300, 4000}), L"1,-2,300,4000");
    // Formatting and parsing must keep both 32-bit extremes without loss.
    const RECT back = obStringToRect(obRectToString(RECT{-7, 8, 2147483647, -2147483647 - 1}));
    EXPECT_EQ(back.right, 2147483647);
    EXPECT_EQ(back.bottom, -2147483647 - 1);
}

TEST(IntToTwoDigitStr, PadsOnlyZeroToNine) {
    // Only 0 to 9 gain a leading zero; -3 and 123 pass through unchanged.
    const std::pair<int32_t, std::wstring> cases[] = {{0, L"00"},  {7, L"07"},    {9, L"09"}, {10, L"10"},
                                                      {12, L"12"}, {123, L"123"}, {-3, L"-3"}};
    for (const auto &[value, text] : cases) EXPECT_EQ(obIntToTwoDigitStr(value), text) << value;
}

TEST(StringReplace, ReplacesWithoutOverlapOrRescan) {
    struct Case {
        std::wstring s, oldPattern, newPattern;
        bool wholeWords, ignoreCase;
        std::wstring expected;
    };
    // Matches don't overlap: in "aaa" the scan resumes after the first "aa", giving "ba".
    // Replacement text is not scanned again, so "a" to "aa" turns "aa" into "aaaa". An empty old
    // pattern changes nothing, and whole-word mode leaves "concat" and "cats" alone.
    const Case cases[] = {
        {L"aaa", L"aa", L"b", false, false, L"ba"},
        {L"xABy", L"ab", L"c", false, true, L"xcy"},
        {L"xABy", L"ab", L"c", false, false, L"xABy"},
        {L"Hello World", L"WORLD", L"There", false, true, L"Hello There"},
        {L"abc", L"", L"x", false, false, L"abc"},
        {L"xab", L"ab", L"c", false, false, L"xc"},
        {L"ab", L"ab", L"", false, false, L""},
        {L"a.b.c", L".", L"--", false, false, L"a--b--c"},
        {L"aa", L"a", L"aa", false, false, L"aaaa"},
        {L"cat concat cat", L"cat", L"dog", true, false, L"dog concat dog"},
        {L"cat concat cat", L"cat", L"dog", false, false, L"dog condog dog"},
        {L"Cat, CAT; cats", L"cat", L"dog", true, true, L"dog, dog; cats"},
        {L"", L"a", L"b", false, false, L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(obStringReplace(c.s, c.oldPattern, c.newPattern, c.wholeWords, c.ignoreCase), c.expected)
            << WideToUtf8(c.s + L": " + c.oldPattern + L" -> " + c.newPattern);
}

TEST(StringEdits, RemoveDecodeDupeTrim) {
    // All occurrences go, including an embedded zero.
    EXPECT_EQ(obRemoveChar(L"a-b--c-", L'-'), L"abc");
    EXPECT_EQ(obRemoveChar(L"abc", L'-'), L"abc");
    EXPECT_EQ(obRemoveChar(L"a\0b"s, L'\0'), L"ab");

    // A backslash followed by n becomes CR LF. A lone trailing backslash stays, "\t" stays
    // literal, and in a doubled backslash before n the first backslash is kept while the second
    // starts the line break.
    const std::pair<std::wstring, std::wstring> breaks[] = {
        {L"a\\nb", L"a\r\nb"}, {L"\\n\\n", L"\r\n\r\n"}, {L"a\\", L"a\\"}, {L"\\\\n", L"\\\r\n"}, {L"a\\tb", L"a\\tb"}};
    for (const auto &[in, out] : breaks) EXPECT_EQ(obDecodeLineBreaks(in), out) << WideToUtf8(in);

    // A count of zero or less, or an empty string, gives an empty result; 5000 copies check a long
    // output.
    EXPECT_EQ(obDupeString(L"ab", 3), L"ababab");
    EXPECT_EQ(obDupeString(L"ab", 1), L"ab");
    EXPECT_EQ(obDupeString(L"ab", 0), L"");
    EXPECT_EQ(obDupeString(L"ab", -2), L"");
    EXPECT_EQ(obDupeString(L"", 5), L"");
    EXPECT_EQ(obDupeString(L"-", 5000), std::wstring(5000, L'-'));

    // The literal is split because a hex escape takes every hex digit that follows, so "\x01a"
    // would read as one character.
    const std::pair<std::wstring, std::wstring> trims[] = {{L"  a b \t\r\n", L"a b"},
                                                           {L"\x01"
                                                            L"a\x1f",
                                                            L"a"},
                                                           {L"", L""},
                                                           {L" \0 "s, L""},
                                                           {L"a", L"a"},
                                                           {L"\u00a0a\u00a0", L"\u00a0a\u00a0"},
                                                           {L"!x!", L"!x!"}};
    // Spaces and control characters, including 0x01, 0x1F and an embedded zero, are trimmed from
    // both ends; the no-break space and punctuation are kept.
    for (const auto &[in, out] : trims) EXPECT_EQ(obTrim(in), out) << WideToUtf8(in);

    EXPECT_EQ(obIfThen(true, L"yes", L"no"), L"yes");
    EXPECT_EQ(obIfThen(false, L"yes", L"no"), L"no");
}

TEST(StringEdits, MakeStringFromBuffersAndRanges) {
    const wchar_t text[] = L"abcdef";
    EXPECT_EQ(obMakeString(text, 3), L"abc");
    EXPECT_EQ(obMakeString(text, 0), L"");
    // A negative length gives an empty string rather than an error.
    EXPECT_EQ(obMakeString(text, -1), L"");
    EXPECT_EQ(obMakeStringFromRange(text + 1, text + 4), L"bcd");
    EXPECT_EQ(obMakeStringFromRange(text + 4, text + 4), L"");
    // A finish pointer before the start gives an empty string and a count of 0.
    EXPECT_EQ(obMakeStringFromRange(text + 4, text + 1), L"");
    EXPECT_EQ(obCharCount(text + 1, text + 4), 3);
    EXPECT_EQ(obCharCount(text + 4, text + 1), 0);
    EXPECT_EQ(obStringLength(L"abc"), 3);
    EXPECT_EQ(obStringLength(L""), 0);
}

TEST(CopyStringToBuffer, FillsWithZerosAndNeverWritesPastMaxLen) {
    struct Case {
        std::wstring s;
        int32_t maxLen;
        std::wstring expected;
    };
    // The buffer holds eight 'Z's, so anything written past maxLen would show. Shorter text is
    // zero-filled up to maxLen, and maxLen 0 writes nothing.
    const Case cases[] = {
        {L"abc", 5, L"abc\0\0ZZZ"s}, {L"abcdefg", 5, L"abcdeZZZ"}, // no terminating zero when the text fills the buffer
        {L"abcde", 5, L"abcdeZZZ"},  {L"", 3, L"\0\0\0ZZZZZ"s},    {L"abc", 0, L"ZZZZZZZZ"},
    };
    for (const auto &c : cases) {
        std::wstring buffer(8, L'Z');
        obCopyStringToBuffer(buffer.data(), c.s, c.maxLen);
        EXPECT_EQ(buffer, c.expected) << WideToUtf8(c.s) << " " << c.maxLen;
    }
}

TEST(AnsiToString, ConvertsInTheGivenOrDefaultCodePage) {
    EXPECT_EQ(obAnsiToString("\x80", 1252), L"\u20ac");
    EXPECT_EQ(obAnsiToString("\xc0\xe1", 1251), L"\u0410\u0431");
    EXPECT_EQ(obAnsiToString("\xc3\xa4", CP_UTF8), L"\u00e4");
    EXPECT_EQ(obAnsiToString("", 1252), L"");
    // An explicit code page overrides DefaultCodePage; CP_UTF8 is accepted like any other page.
    EXPECT_EQ(obAnsiToString("abc", 12345), L""); // an unknown code page converts nothing

    // DefaultCodePage is global state read when no page is passed, so it is saved here and
    // restored at the end.
    const int32_t saved = DefaultCodePage;
    DefaultCodePage = 1251;
    EXPECT_EQ(obAnsiToString("\xc0"), L"\u0410");
    DefaultCodePage = 0; // the system's ANSI code page
    // The expected value comes from the same conversion with GetACP, so the test holds whatever
    // the machine's ANSI page is.
    EXPECT_EQ(obAnsiToString("\xc0\xe9"), obAnsiToString("\xc0\xe9", GetACP()));
    DefaultCodePage = saved;
}

// ---- Numbers ------------------------------------------------------------------------

TEST(TryStrToInt64, SignAndDigitsOnly) {
    struct Case {
        std::wstring s;
        bool ok;
        int64_t value;
    };
    // Only an optional leading '-' followed by digits is accepted, and full-width digits may mix
    // with ASCII. A '+', spaces on either side, hex, letters or a second '-' fail.
    const Case cases[] = {
        {L"0", true, 0},
        {L"123", true, 123},
        {L"-45", true, -45},
        {L"007", true, 7},
        {L"\uff11\uff12", true, 12},
        {L"1\uff10", true, 10},
        {L"9223372036854775807", true, INT64_MAX},
        {L"-9223372036854775808", true, INT64_MIN},
        {L"9223372036854775808", true, INT64_MIN}, // wraps, not detected
        {L"", false, 0},
        {L"-", false, 0},
        {L"+1", false, 0},
        {L" 1", false, 0},
        {L"1 ", false, 0},
        {L"0x1F", false, 0},
        {L"12a", false, 0},
        {L"--1", false, 0},
    };
    for (const auto &c : cases) {
        // Value is preloaded with -777 but checked only on success, since these rows don't define
        // what is left in it after a failure.
        int64_t value = -777;
        EXPECT_EQ(obTryStrToInt64(c.s.data(), obStringLength(c.s), value), c.ok) << WideToUtf8(c.s);
        if (c.ok) { EXPECT_EQ(value, c.value) << WideToUtf8(c.s); }
        // obStrToInt64Def returns the default, here -777, exactly when the Try form fails.
        EXPECT_EQ(obStrToInt64Def(c.s.data(), obStringLength(c.s), -777), c.ok ? c.value : -777) << WideToUtf8(c.s);
    }
    EXPECT_EQ(obStrToInt64Def(L"12345", 2, 0), 12); // only the given length is read
    int64_t value = 0;
    // A null buffer fails even with a nonzero length.
    EXPECT_FALSE(obTryStrToInt64(nullptr, 3, value));
}

// ---- Clock times --------------------------------------------------------------------

TEST(TimeFormat, ParsesClockTimesAndStopsAtTheEnd) {
    struct Case {
        std::wstring text;
        bool ok;
        float seconds;
        size_t stop;
    };
    // Fields are m:ss or h:mm:ss, with one or two leading digits and exactly two digits after each
    // colon, and seconds are not range-checked: "1:99" gives 60 + 99 = 159. Fraction digits count
    // as milliseconds, so ".5" adds 0.005 and ".500" adds 0.5. The end of text, ')', ']', a space
    // or a tab may follow the time; anything else fails.
    const Case cases[] = {
        {L"1:05", true, 65, 4},
        {L"1:02:03.5", true, 3723.005f, 9},
        {L"1:05)", true, 65, 4},
        {L"1:05]x", true, 65, 4},
        {L"1:05 rest", true, 65, 4},
        {L"1:05\tx", true, 65, 4},
        {L"12:34", true, 754, 5},
        {L"01:02:03", true, 3723, 8},
        {L"1:99", true, 159, 4},
        {L"1:05.500", true, 65.5f, 8},
        {L"1:05.0", true, 65, 6},
        {L"10:00:00.250", true, 36000.25f, 12},
        {L"\uff11:\uff10\uff15", true, 65, 4},
        {L"1:5", false, 0, 0},
        {L"1:05x", false, 0, 0},
        {L"1:05.", false, 0, 0},
        {L"1:05.5x", false, 0, 0},
        {L"1:05:3", false, 0, 0},
        {L"123:45", false, 0, 0},
        {L":05", false, 0, 0},
        {L"1-05", false, 0, 0},
        {L"1:05:", false, 0, 0},
        {L"", false, 0, 0},
    };
    for (const auto &c : cases) {
        // Parse moves p past the time on success; the expected stop of 0 on failure shows that p
        // is left where it started.
        const wchar_t *p = c.text.c_str();
        float seconds = -1;
        EXPECT_EQ(TORBTimeFormat::Parse(p, seconds), c.ok) << WideToUtf8(c.text);
        EXPECT_EQ(static_cast<size_t>(p - c.text.c_str()), c.stop) << WideToUtf8(c.text);
        if (c.ok) { EXPECT_FLOAT_EQ(seconds, c.seconds) << WideToUtf8(c.text); }
    }
}

TEST(TimeFormat, RefusesNoText) {
    const wchar_t *none = nullptr;
    float seconds = 0;
    // A null pointer fails and stays null.
    EXPECT_FALSE(TORBTimeFormat::Parse(none, seconds));
    EXPECT_EQ(none, nullptr);
}

// ---- Hexadecimal coding -------------------------------------------------------------

namespace {
// Bytes copies from the start of the memory, whatever the stream's position, so checks also see
// the bytes before the position.
std::vector<uint8_t> Bytes(TCustomMemoryStream &stream) {
    const auto *p = static_cast<const uint8_t *>(stream.Memory());
    return std::vector<uint8_t>(p, p + stream.Size());
}

} // namespace

TEST(Hexcode, DigitsAndBytes) {
    // Both letter cases are accepted and map to 10 to 15.
    const std::pair<wchar_t, int> digits[] = {{L'0', 0}, {L'9', 9}, {L'a', 10}, {L'f', 15}, {L'A', 10}, {L'F', 15}};
    for (const auto &[c, value] : digits) {
        uint8_t v = 99;
        EXPECT_TRUE(TORBHexcode::TryHexDigit(c, v)) << char(c);
        EXPECT_EQ(v, value) << char(c);
    }
    // The rejected characters sit just outside the accepted ranges, and the full-width zero is
    // rejected even though obIsDigit accepts it.
    for (wchar_t c : {L'g', L'G', L'/', L':', L'@', L'`', L' ', wchar_t(0xFF10)}) {
        uint8_t v = 99;
        EXPECT_FALSE(TORBHexcode::TryHexDigit(c, v)) << int(c);
    }
    uint8_t b = 0;
    // The first character is the high nibble: 'A' then 'f' gives 0xAF.
    EXPECT_TRUE(TORBHexcode::TryDecodeByte(L'A', L'f', b));
    EXPECT_EQ(b, 0xAF);
    EXPECT_FALSE(TORBHexcode::TryDecodeByte(L'a', L'x', b));
    EXPECT_EQ(TORBHexcode::DecodeByte(L'7', L'e'), 0x7E);
    // DecodeByte returns 0 when either character is not a hex digit.
    EXPECT_EQ(TORBHexcode::DecodeByte(L'z', L'z'), 0);
    EXPECT_EQ(TORBHexcode::DecodeByte(L'1', L'z'), 0);
}

TEST(Hexcode, EncodesEveryByteLowerCaseHighDigitFirst) {
    const uint8_t pair[] = {0x0A, 0xFF};
    EXPECT_EQ(TORBHexcode::Encode(pair, 2), L"0aff");
    EXPECT_EQ(TORBHexcode::Encode(pair, 0), L"");
    std::vector<uint8_t> all(256);
    std::wstring expected;
    // snprintf with %02x builds the expected lower-case, zero-padded pair for every byte value.
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
        char two[3];
        std::snprintf(two, sizeof two, "%02x", i);
        expected += static_cast<wchar_t>(two[0]);
        expected += static_cast<wchar_t>(two[1]);
    }
    EXPECT_EQ(TORBHexcode::Encode(all.data(), 256), expected);

    wchar_t buffer[6] = {L'#', L'#', L'#', L'#', L'#', L'#'};
    // obWordToHex writes four lower-case, zero-padded digits, adds no terminator and returns the
    // pointer just past them, so buffer[4] and buffer[5] keep their '#'.
    EXPECT_EQ(obWordToHex(0x12AB, buffer), buffer + 4);
    EXPECT_EQ(std::wstring(buffer, 6), L"12ab##");
    obWordToHex(0x0009, buffer);
    EXPECT_EQ(std::wstring(buffer, 4), L"0009");
}

TEST(Hexcode, EncodesWholeStreamsWhateverTheirPosition) {
    // The stream starts at position 2, yet Encode must cover all three bytes and restore position
    // 2 afterwards.
    auto memory = MemoryStreamOf({1, 2, 0xFE}, 2);
    EXPECT_EQ(TORBHexcode::Encode(memory.get()), L"0102fe");
    EXPECT_EQ(memory->Position(), 2);
    EXPECT_EQ(TORBHexcode::Encode(static_cast<TStream *>(nullptr)), L"");

    TTempFolder folder(L"orb-hex");
    const std::wstring fileName = folder.File(L"hex.bin");
    {
        TFileStream stream(fileName, fmCreate);
        const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
        stream.WriteBuffer(bytes, 4);
        // A file stream must behave the same: all four bytes are encoded and position 3 is
        // restored.
        stream.SetPosition(3);
        EXPECT_EQ(TORBHexcode::Encode(&stream), L"deadbeef");
        EXPECT_EQ(stream.Position(), 3);
    }
}

TEST(Hexcode, DecodesIntoTheStreamAtItsPosition) {
    struct Case {
        std::vector<uint8_t> before;
        int64_t start;
        std::wstring text;
        std::vector<uint8_t> after;
        int64_t end;
    };
    // Decoding writes from the current position, overwrites existing bytes, grows the stream when
    // the text runs past its end, and leaves the position after the last byte written. Upper-case
    // digits are accepted.
    const Case cases[] = {
        {{}, 0, L"0aFF", {0x0A, 0xFF}, 2},
        {{1, 2, 3, 4, 5}, 2, L"aabb", {1, 2, 0xAA, 0xBB, 5}, 4},
        {{1, 2, 3}, 2, L"aabbcc", {1, 2, 0xAA, 0xBB, 0xCC}, 5},
        {{1, 2}, 2, L"10", {1, 2, 0x10}, 3},
    };
    for (const auto &c : cases) {
        auto stream = MemoryStreamOf(c.before, c.start);
        EXPECT_TRUE(TORBHexcode::Decode(c.text, stream.get())) << WideToUtf8(c.text);
        EXPECT_EQ(Bytes(*stream), c.after) << WideToUtf8(c.text);
        EXPECT_EQ(stream->Position(), c.end) << WideToUtf8(c.text);
    }
}

TEST(Hexcode, FailedDecodeLeavesTheStreamAsItWas) {
    const std::vector<uint8_t> before = {0x10, 0x20, 0x30, 0x40, 0x50};
    // Odd length, a bad digit anywhere (even the last one in "0g"), empty text or an embedded
    // space must all fail.
    for (const std::wstring text : {L"0a1", L"0azz", L"zz0a", L"0a0b0c0d0e0g", L"", L"0a 1"}) {
        auto stream = MemoryStreamOf(before, 2);
        EXPECT_FALSE(TORBHexcode::Decode(text, stream.get())) << WideToUtf8(text);
        // The stream's contents and position must match the state from before the call.
        EXPECT_EQ(Bytes(*stream), before) << WideToUtf8(text); // nothing after the start is lost
        EXPECT_EQ(stream->Position(), 2) << WideToUtf8(text);
    }
    EXPECT_FALSE(TORBHexcode::Decode(L"0a", nullptr));
}

TEST(Hexcode, RoundTripsThroughAFile) {
    TTempFolder folder(L"orb-hex");
    const std::wstring fileName = folder.File(L"hex.bin");
    std::vector<uint8_t> data(1000);
    // i * 7 + 3, cut to a byte, spreads the values over the whole byte range.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::wstring text = TORBHexcode::Encode(data.data(), static_cast<int32_t>(data.size()));
    {
        TFileStream stream(fileName, fmCreate);
        ASSERT_TRUE(TORBHexcode::Decode(text, &stream));
        EXPECT_EQ(stream.Position(), 1000);
    }
    TFileStream stream(fileName, fmOpenRead);
    EXPECT_EQ(stream.Size(), 1000);
    // Encoding the reopened file must give back the original text, which proves the decoded bytes
    // round-trip.
    EXPECT_EQ(TORBHexcode::Encode(&stream), text);
}
