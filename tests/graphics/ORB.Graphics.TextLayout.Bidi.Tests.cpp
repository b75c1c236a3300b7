// The generated Bidi_Class table. The whole table is compared with the Unicode data file by
// tests/graphics/scripts/CheckBidiTable.py, which runs TextLayoutBidi.* with
// QIRO_BIDI_TABLE_OUT naming the file to write.
#include "ORB.Graphics.TextLayout.Bidi.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
const char *const kClassNames[] = {"L",  "R",  "AL",  "EN",  "ES",  "ET",  "AN",  "CS",  "NSM", "BN",  "B",  "S",
                                   "WS", "ON", "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"};
}

TEST(TextLayoutBidi, ClassesAndDirectionsOfKnownCharacters) {
    struct Case {
        wchar_t Char;
        TORBBidiClass Class;
        TORBTextDirection Direction;
    };
    using C = TORBBidiClass;
    const TORBTextDirection ltr = TORBTextDirection::tdLeftToRight, rtl = TORBTextDirection::tdRightToLeft,
                            neutral = TORBTextDirection::tdNeutral;
    // clang-format off
    const Case cases[] = {
        {L'A', C::L, ltr},         {L'\u05D0', C::R, rtl},    {L'\u0627', C::AL, rtl},  {L'1', C::EN, neutral},
        {L' ', C::WS, neutral},    {L'\u0300', C::NSM, neutral}, {L'\u202A', C::LRE, ltr}, {L'\u202D', C::LRO, ltr},
        {L'\u202B', C::RLE, rtl},  {L'\u202E', C::RLO, rtl},  {L'\u2067', C::RLI, neutral}, {L'\u0660', C::AN, neutral},
        {L'\u05FF', C::R, rtl},    // unassigned in the Hebrew block: R by default
        {L'\u20CF', C::ET, neutral}, // unassigned currency symbol
        {L'\uFDD0', C::BN, neutral}, // noncharacter
        {static_cast<wchar_t>(0xD800), C::L, ltr}, // a surrogate on its own
        {L'\u4E00', C::L, ltr},
    };
    // clang-format on
    for (const Case &c : cases) {
        EXPECT_EQ(obBidiClass(c.Char), c.Class) << std::hex << static_cast<int>(c.Char);
        EXPECT_EQ(obTextDirection(c.Char), c.Direction) << std::hex << static_cast<int>(c.Char);
    }
}

TEST(TextLayoutBidi, WritesTheWholeTableForTheOutsideCheck) {
    std::string table;
    table.reserve(0x10000 * 9);
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const auto cls = static_cast<size_t>(obBidiClass(static_cast<wchar_t>(unit)));
        ASSERT_LT(cls, std::size(kClassNames));
        char line[16];
        std::snprintf(line, sizeof line, "%04X %s\n", unit, kClassNames[cls]);
        table += line;
    }
    wchar_t out[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"QIRO_BIDI_TABLE_OUT", out, MAX_PATH) == 0) return; // run without the check
    ASSERT_TRUE(test_files::WriteText(out, table));
}
