/*
 * Tests the XML character-class table and its helpers. Each code unit from 0 to 0xFFFF carries bit
 * flags for whitespace, letter, name start, name character, character data, text and attribute
 * value. Tests over the whole table count runs and cross-check the flags, and spot checks pin
 * single code units. Later tests cover surrogate pairs, the arguments used in invalid-character
 * messages, and how EORBXMLException builds its message from text, arguments and line data.
 */
#include "ORB.FileFormats.XML.Types.h"

#include <gtest/gtest.h>

namespace {

// Number of maximal runs of code units that carry bit.
int CountRanges(uint8_t bit) {
    // A run starts where the bit appears after a unit without it; bits set at 1, 2 and 5 make two
    // runs. The loop reads all 65536 entries of the table.
    int ranges = 0;
    bool inside = false;
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        const bool has = (XMLCharClassTable[ch] & bit) != 0;
        if (has && !inside) ++ranges;
        inside = has;
    }
    return ranges;
}

} // namespace

// Beyond the range counts, the loop checks that each name start is also a name character, that
// letters are exactly the name starts except '_', and that kXMLCharName2 is set exactly where
// kXMLCharName is.
TEST(XMLCharClasses, NameClassesHaveTheRangeCountsOfTheNameStartAndNameCharProductions) {
    EXPECT_EQ(CountRanges(kXMLCharLetter), 204);
    EXPECT_EQ(CountRanges(kXMLCharNameStart), 205);
    EXPECT_EQ(CountRanges(kXMLCharName), 287);
    EXPECT_EQ(CountRanges(kXMLCharName2), 287);
    for (uint32_t ch = 0; ch <= 0xFFFF; ++ch) {
        const uint8_t bits = XMLCharClassTable[ch];
        // Everything that starts a name continues one; the letters are the name starts but '_'.
        if (bits & kXMLCharNameStart) { ASSERT_TRUE(bits & kXMLCharName) << std::hex << ch; }
        ASSERT_EQ((bits & kXMLCharLetter) != 0, (bits & kXMLCharNameStart) != 0 && ch != 0x5F) << std::hex << ch;
        ASSERT_EQ((bits & kXMLCharName2) != 0, (bits & kXMLCharName) != 0) << std::hex << ch;
    }
}

// Each row gives the exact set of bits for one code unit, with W to A standing for the flags.
// Control characters other than tab, line feed and carriage return carry no flag, and neither do
// surrogates or 0xFFFE and 0xFFFF. '&' and '<' are character data only, never text or attribute
// value.
TEST(XMLCharClasses, CodeUnitsCarryTheirClasses) {
    constexpr uint8_t W = kXMLCharWhitespace, L = kXMLCharLetter, S = kXMLCharNameStart,
                      N = kXMLCharName | kXMLCharName2, D = kXMLCharData, T = kXMLCharText, A = kXMLCharAttrValue;
    struct Case {
        uint32_t ch;
        uint8_t bits;
    };
    const Case cases[] = {
        {0x0000, 0},
        {0x0009, W | D},
        {0x000A, W | D},
        {0x000B, 0},
        {0x000D, W | D},
        {0x0020, W | D | T | A},
        {0x0021, D | T | A},
        {0x0022, D | T},         // '"' ends a double-quoted value
        {0x0026, D},             // '&'
        {0x0027, D | T},         // '\''
        {0x002D, N | D | T | A}, // '-'
        {0x0030, N | D | T | A}, // a digit continues but never starts a name
        {0x003A, D | T | A},     // ':' is the prefix separator, not a name character
        {0x003C, D},             // '<'
        {0x003E, D | T},         // '>'
        {0x0041, L | S | N | D | T | A},
        {0x005D, D | A},                 // ']'
        {0x005F, S | N | D | T | A},     // '_' starts names without being a letter
        {0x00B7, N | D | T | A},         // an extender
        {0x00D7, D | T | A},             // the multiplication sign lies between letter ranges
        {0x0E31, N | D | T | A},         // a combining character
        {0x3007, L | S | N | D | T | A}, // an ideographic letter on its own
        {0x4E00, L | S | N | D | T | A},
        {0xD7FF, D | T | A},
        {0xD800, 0},
        {0xDFFF, 0},
        {0xE000, D | T | A},
        {0xFFFD, D | T | A},
        {0xFFFE, 0},
        {0xFFFF, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(obXMLCharClass(static_cast<wchar_t>(c.ch)), c.bits) << std::hex << c.ch;
}

// obXMLCombineSurrogates takes the low unit first and the high one second. Low 0xDE00 with high
// 0xD83D gives 0x1F600, and the lowest and highest pairs give 0x10000 and 0x10FFFF.
TEST(XMLSurrogates, HighSurrogateTestAndCombination) {
    EXPECT_FALSE(obXMLIsHighSurrogate(static_cast<wchar_t>(0xD7FF)));
    EXPECT_TRUE(obXMLIsHighSurrogate(static_cast<wchar_t>(0xD800)));
    EXPECT_TRUE(obXMLIsHighSurrogate(static_cast<wchar_t>(0xDBFF)));
    EXPECT_FALSE(obXMLIsHighSurrogate(static_cast<wchar_t>(0xDC00)));
    EXPECT_EQ(obXMLCombineSurrogates(static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)), 0x1F600u);
    EXPECT_EQ(obXMLCombineSurrogates(static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800)), 0x10000u);
    EXPECT_EQ(obXMLCombineSurrogates(static_cast<wchar_t>(0xDFFF), static_cast<wchar_t>(0xDBFF)), 0x10FFFFu);
}

// The first string shows the character, with '.' for NUL, and both units of the pair when ch is a
// high surrogate and next completes it. The second string is the hex code point padded with spaces
// to two places, e.g. 0x 0 and 0x1F. A high surrogate without a low one is reported as itself.
TEST(XMLInvalidCharArgs, QuoteTheCharacterAndItsCode) {
    struct Case {
        wchar_t ch, next;
        std::wstring shown, code;
    };
    const Case cases[] = {
        {L'<', 0, L"<", L"0x3C"},
        {0x0000, 0, L".", L"0x 0"},
        {0x0001, L'a', std::wstring(1, 0x0001), L"0x 1"},
        {0x001F, 0, std::wstring(1, 0x001F), L"0x1F"},
        {0xFFFE, L'a', std::wstring(1, 0xFFFE), L"0xFFFE"},
        {0xD83D, 0xDE00, L"\xD83D\xDE00", L"0x1F600"},
        {0xD83D, 0, std::wstring(1, 0xD83D), L"0xD83D"},
    };
    for (const auto &c : cases) {
        const auto args = obXMLInvalidCharArgs(c.ch, c.next);
        EXPECT_EQ(args[0], c.shown);
        EXPECT_EQ(args[1], c.code);
    }
}

// obXMLInvalidCharArgsAt reads the unit at the given index and passes along the unit after it only
// if that one lies before the length.
TEST(XMLInvalidCharArgs, AtTakesTheNextCharacterOnlyInsideTheLength) {
    const wchar_t buffer[] = {L'a', 0xD83D, 0xDE00, 0xD83D, 0xDE00};
    EXPECT_EQ(obXMLInvalidCharArgsAt(buffer, 5, 1)[1], L"0x1F600");
    // The unit after index 3 lies beyond the given length, so the surrogate stands alone.
    EXPECT_EQ(obXMLInvalidCharArgsAt(buffer, 4, 3)[1], L"0xD83D");
    EXPECT_EQ(obXMLInvalidCharArgsAt(buffer, 5, 0)[0], L"a");
}

// In the form without arguments, a line of zero or less leaves the text as given, unformatted, and
// negative line numbers read back as 0. A positive line appends " Line n, position m" and sends
// the text through formatting, and a failed format leaves no message. An empty text becomes the
// default message. The argument form fills %s and %d and appends the line data the same way.
TEST(EORBXMLException, MessagesAndLineInformation) {
    struct Case {
        EORBXMLException error;
        std::wstring message;
        int32_t line, position;
    };
    const Case cases[] = {
        {EORBXMLException(L""), L"An XML error has occurred.", 0, 0},
        {EORBXMLException(L"", 3, 7), L"An XML error has occurred. Line 3, position 7", 3, 7},
        {EORBXMLException(L"Root element is missing."), L"Root element is missing.", 0, 0},
        {EORBXMLException(L"50% done", -1, -4), L"50% done", 0, 0}, // not formatted without line numbers
        {EORBXMLException(L"x", 0, 5), L"x", 0, 5},
        {EORBXMLException(L"x", 2, 0), L"x Line 2, position 0", 2, 0},
        {EORBXMLException(L"50% done", 1, 1), L"", 1, 1}, // formatting fails: no message at all
        {EORBXMLException(L"Root element is missing.", {}, 3, 7), L"Root element is missing. Line 3, position 7", 3, 7},
        {EORBXMLException(L"'%s' is bad.", {L"x"}, 0, 0), L"'x' is bad.", 0, 0},
        {EORBXMLException(L"%s and %d", {L"x", 5}, 0, 9), L"x and 5", 0, 9},
        {EORBXMLException(L"%d", {}, 1, 2), L"", 1, 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.Message(), c.message);
        EXPECT_EQ(c.error.LineNumber(), c.line) << WideToUtf8(c.message);
        EXPECT_EQ(c.error.LinePosition(), c.position) << WideToUtf8(c.message);
    }
}

// All three argument exception types are caught as EORBXMLException and follow the same message
// and line rules, as the third one's appended position shows.
TEST(EORBXMLException, ArgumentExceptionsAreXMLExceptions) {
    auto raise = [](int which) {
        if (which == 0) throw EORBXMLArgumentOutOfRangeException(L"a");
        if (which == 1) throw EORBXMLArgumentNullException(L"input");
        throw EORBXMLArgumentException(L"c", {}, 1, 2);
    };
    const std::wstring expected[] = {L"a", L"input", L"c Line 1, position 2"};
    for (int which = 0; which < 3; ++which) {
        try {
            raise(which);
            FAIL() << "nothing raised";
        } catch (const EORBXMLException &e) { EXPECT_EQ(e.Message(), expected[which]); }
    }
}
