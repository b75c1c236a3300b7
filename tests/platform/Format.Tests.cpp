#include "Exceptions.h"
#include "Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

TEST(Format, FollowsTheClassicMeanings) {
    struct Case {
        std::wstring expected;
        std::function<std::wstring()> run;
    };
    const Case cases[] = {
        {L"List index out of bounds (5)", [] { return Format(L"List index out of bounds (%d)", 5); }},
        {L"100%", [] { return Format(L"%d%%", 100); }},
        {L"-42|007|-007", [] { return Format(L"%d|%.3d|%.3d", -42, 7, -7); }},
        {L"   42|42   |", [] { return Format(L"%5d|%-5d|", 42, 42); }},
        {L"4294967295|FFFFFFFF|FF", [] { return Format(L"%u|%x|%X", -1, -1, 255); }},
        {L"FFFFFFFFFFFFFFFF", [] { return Format(L"%x", int64_t{-1}); }},
        {L"9223372036854775807", [] { return Format(L"%d", std::numeric_limits<int64_t>::max()); }},
        {L"-2147483648", [] { return Format(L"%d", std::numeric_limits<int32_t>::min()); }},
        {L"3000000000", [] { return Format(L"%d", 3000000000u); }},
        {L"0000BEEF", [] { return Format(L"%.8x", 0xBEEF); }},
        {L"abc|ab|  abc|abc  ", [] { return Format(L"%s|%.2s|%5s|%-5s", L"abc", L"abc", L"abc", L"abc"); }},
        {L"b a b", [] { return Format(L"%1:s %0:s %s", L"a", L"b"); }},
        {L"   x", [] { return Format(L"%*s", 4, L"x"); }},
        {L"3.14|3.1416|0.13|-0.50", [] { return Format(L"%.2f|%.4f|%.2f|%.2f", 3.14159, 3.14159, 0.125, -0.5); }},
        {L"2.00|1|0", [] { return Format(L"%f|%.0f|%.0f", 2.0, 0.5, 0.49); }},
        {L"1,234,567.89", [] { return Format(L"%n", 1234567.891); }},
        {L"1.50000000000000E+003", [] { return Format(L"%e", 1500.0); }},
        {L"1.5|1E+20", [] { return Format(L"%g|%g", 1.5, 1e20); }},
        {L"x", [] { return Format(L"%s", L'x'); }},
        {L"", [] { return Format(L""); }},
    };
    for (const auto &c : cases) EXPECT_EQ(c.run(), c.expected);
}

TEST(Format, RoundsHalvesAwayFromZeroOnTheDecimalDigits) {
    // 2.675 is 2.67499999999999982236431605997495353221893310546875 in binary.
    EXPECT_EQ(Format(L"%.2f", 2.675), L"2.67");
    EXPECT_EQ(Format(L"%.1f", 0.25), L"0.3");
    EXPECT_EQ(Format(L"%.1f", -0.25), L"-0.3");
    EXPECT_EQ(Format(L"%.2f", 9.999), L"10.00");
    EXPECT_EQ(Format(L"%.3f", 0.0004), L"0.000");
}

TEST(Format, RaisesForMalformedFormatsAndWrongArguments) {
    struct Case {
        std::wstring message;
        std::function<std::wstring()> run;
    };
    const Case cases[] = {
        {L"Format '%d' invalid or incompatible with argument", [] { return Format(L"%d", L"text"); }},
        {L"Format '%s' invalid or incompatible with argument", [] { return Format(L"%s", 5); }},
        {L"Format '%f' invalid or incompatible with argument", [] { return Format(L"%f", 5); }},
        {L"Format '%q' invalid or incompatible with argument", [] { return Format(L"%q", 5); }},
        {L"Format 'end %' invalid or incompatible with argument", [] { return Format(L"end %", 5); }},
        {L"No argument for format '%d %d'", [] { return Format(L"%d %d", 5); }},
        {L"No argument for format '%s'", [] { return Format(L"%s"); }},
        {L"No argument for format '%3:d'", [] { return Format(L"%3:d", 1, 2); }},
    };
    for (const auto &c : cases) {
        try {
            c.run();
            ADD_FAILURE() << "no error for " << WideToUtf8(c.message);
        } catch (const EConvertError &e) { EXPECT_EQ(e.Message(), c.message); }
    }
}
