/*
 * Checks the encoding class against fixed byte sequences of one three-character sample: round
 * trips through UTF-8 and UTF-16, conversion through a system code page, preambles and code-page
 * numbers, lookup by name or number, the error a failed lookup raises, and display names read from
 * the system. The standard encodings come from static accessors as plain pointers that
 * IsStandardEncoding recognises. GetEncoding hands back an owned object of its own, which the
 * tests expect IsStandardEncoding not to recognise, even for a code page a standard encoding
 * shares.
 */
#include "Encoding.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {
using TBytes = std::vector<uint8_t>;

// "Ёж€": Cyrillic capital Io, small zhe, euro sign.
const wchar_t kSample[] = L"\x0401\x0436\x20AC";
} // namespace

// Each case pairs an encoding with the bytes it must give for kSample. UTF-16 little-endian writes
// the low byte of each unit first, so U+0401 becomes 01 04, and the big-endian form swaps every
// pair.
TEST(Encoding, EncodesAndDecodesTheStandardEncodings) {
    struct Case {
        TEncoding *encoding;
        TBytes bytes;
    };
    const Case cases[] = {
        {TEncoding::UTF8(), {0xD0, 0x81, 0xD0, 0xB6, 0xE2, 0x82, 0xAC}},
        {TEncoding::Unicode(), {0x01, 0x04, 0x36, 0x04, 0xAC, 0x20}},
        {TEncoding::BigEndianUnicode(), {0x04, 0x01, 0x04, 0x36, 0x20, 0xAC}},
    };
    for (const auto &c : cases) {
        // The code page in the failure message tells which of the three cases failed.
        EXPECT_EQ(c.encoding->GetBytes(kSample), c.bytes) << c.encoding->CodePage();
        EXPECT_EQ(c.encoding->GetString(c.bytes), kSample) << c.encoding->CodePage();
        // Empty input gives empty output in both directions, and GetBytes adds no preamble.
        EXPECT_EQ(c.encoding->GetBytes(L""), TBytes());
        EXPECT_EQ(c.encoding->GetString(TBytes()), L"");
    }
}

TEST(Encoding, CodePagesConvertThroughTheSystem) {
    // Each of the three characters becomes one byte in code page 1251, and decoding those bytes
    // gives the sample back.
    auto cyrillic = TEncoding::GetEncoding(1251);
    EXPECT_EQ(cyrillic->GetBytes(kSample), TBytes({0xA8, 0xE6, 0x88}));
    EXPECT_EQ(cyrillic->GetString(TBytes({0xA8, 0xE6, 0x88})), kSample);
    // Characters the code page lacks become its default character.
    EXPECT_EQ(TEncoding::ASCII()->GetBytes(L"A\x20AC"), TBytes({'A', '?'}));
}

// Only UTF-8 and the two UTF-16 forms carry a preamble; ASCII and ANSI have an empty one, and the
// ANSI code page is whatever GetACP reports on the machine running the test.
TEST(Encoding, PreamblesAndCodePages) {
    struct Case {
        TEncoding *encoding;
        TBytes preamble;
        uint32_t codePage;
    };
    const Case cases[] = {
        {TEncoding::UTF8(), {0xEF, 0xBB, 0xBF}, 65001},
        {TEncoding::Unicode(), {0xFF, 0xFE}, 1200},
        {TEncoding::BigEndianUnicode(), {0xFE, 0xFF}, 1201},
        {TEncoding::ASCII(), {}, 20127},
        {TEncoding::ANSI(), {}, GetACP()},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.encoding->GetPreamble(), c.preamble) << c.codePage;
        EXPECT_EQ(c.encoding->CodePage(), c.codePage);
        EXPECT_TRUE(TEncoding::IsStandardEncoding(c.encoding));
    }
    // Default and ANSI are the same object, compared by pointer.
    EXPECT_EQ(TEncoding::Default(), TEncoding::ANSI());
    // A lookup by number makes a new object even for UTF-8's code page, so that object is not
    // standard; null is not standard either.
    EXPECT_FALSE(TEncoding::IsStandardEncoding(TEncoding::GetEncoding(65001).get()));
    EXPECT_FALSE(TEncoding::IsStandardEncoding(nullptr));
}

TEST(Encoding, Utf16IgnoresAnOddLastByteAndUtf8ReplacesBadSequences) {
    // A trailing odd byte cannot form a UTF-16 unit and is dropped, so three bytes give one
    // character in either byte order.
    EXPECT_EQ(TEncoding::Unicode()->GetString(TBytes({0x41, 0x00, 0x42})), L"A");
    EXPECT_EQ(TEncoding::BigEndianUnicode()->GetString(TBytes({0x00, 0x41, 0x00})), L"A");
    // The invalid byte becomes U+FFFD in its place, and decoding goes on with the next byte.
    EXPECT_EQ(TEncoding::UTF8()->GetString(TBytes({'a', 0xFF, 'b'})), std::wstring({L'a', 0xFFFD, L'b'}));
}

TEST(Encoding, GetEncodingByNameOrCodePage) {
    struct Case {
        const wchar_t *name;
        uint32_t codePage;
    };
    // Names match whatever their case and with surrounding spaces trimmed, as " us-ascii " and
    // "Utf-8" show.
    const Case cases[] = {
        {L"windows-1251", 1251}, {L"ISO-8859-5", 28595}, {L"utf-16", 1200},      {L"UTF-16BE", 1201},
        {L"koi8-r", 20866},      {L"cp866", 866},        {L" us-ascii ", 20127}, {L"Utf-8", 65001},
    };
    for (const auto &c : cases) {
        auto encoding = TEncoding::GetEncoding(c.name);
        EXPECT_EQ(encoding->CodePage(), c.codePage) << WideToUtf8(c.name);
        EXPECT_FALSE(TEncoding::IsStandardEncoding(encoding.get()));
    }
    // Code page 1201 asked for by number encodes big-endian, high byte first.
    EXPECT_EQ(TEncoding::GetEncoding(1201)->GetBytes(L"A"), TBytes({0x00, 0x41}));
}

TEST(Encoding, UnknownNamesAndCodePagesRaise) {
    // A bare prefix, an out-of-range number and trailing letters are all refused like an unknown
    // name, with the same message.
    for (const wchar_t *name : {L"klingon", L"", L"windows-", L"windows-99999", L"cp12x"}) {
        try {
            TEncoding::GetEncoding(name);
            ADD_FAILURE() << "nothing raised for " << WideToUtf8(name);
        } catch (const EEncodingError &e) { EXPECT_EQ(e.Message(), L"Invalid code page"); }
    }
    // Numbers are refused too; here only the exception type is checked.
    for (uint32_t codePage : {0u, 1u, 3u, 12345u}) EXPECT_THROW(TEncoding::GetEncoding(codePage), EEncodingError);
}

TEST(Encoding, NamesComeFromTheSystem) {
    // Only the bracketed part of the UTF-8 name is fixed; the 1251 name is compared with whatever
    // text the system reports for it.
    EXPECT_NE(TEncoding::UTF8()->EncodingName().find(L"(UTF-8)"), std::wstring::npos);
    EXPECT_EQ(TEncoding::Unicode()->EncodingName(), L"1200  (Unicode)");
    EXPECT_EQ(TEncoding::BigEndianUnicode()->EncodingName(), L"1201  (Unicode - Big-Endian)");
    CPINFOEXW info{};
    ASSERT_TRUE(GetCPInfoExW(1251, 0, &info));
    EXPECT_EQ(TEncoding::GetEncoding(1251)->EncodingName(), info.CodePageName);
}
