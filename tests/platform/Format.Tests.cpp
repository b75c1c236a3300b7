/*
 * Checks Format, the printf-like formatter that raises EConvertError. The cases cover integer,
 * string and float conversions with width, precision, argument indexes and the * width, the
 * decimal rounding of %f, the 17 significant digits behind every float conversion, and the
 * messages for malformed formats and for missing or mismatched arguments. Each case keeps its call
 * in a lambda, so the whole table is built before any call runs.
 */
#include "Exceptions.h"
#include "Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

// Under %u and %x, -1 shows its 32-bit pattern, but a 64-bit -1 under %x shows sixteen digits, so
// the width follows the argument's type. Under %d, an unsigned 3000000000 prints as unsigned.
// "%1:s %0:s %s" gives "b a b" because a plain specifier takes the argument after the last one
// used. %.0f turns 0.5 into 1, %n groups thousands and keeps two decimals, and %e defaults to
// fifteen significant digits with a three-digit exponent.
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
    // 0.25 is exact in binary, so it is a true half and rounds away from zero on either sign, to
    // 0.3 and -0.3.
    EXPECT_EQ(Format(L"%.1f", 0.25), L"0.3");
    EXPECT_EQ(Format(L"%.1f", -0.25), L"-0.3");
    // Rounding 9.999 up carries through every digit into a new leading one.
    EXPECT_EQ(Format(L"%.2f", 9.999), L"10.00");
    // 0.0004 is below half of the third decimal, so all three places stay zero.
    EXPECT_EQ(Format(L"%.3f", 0.0004), L"0.000");
}

TEST(Format, ShowsTheSeventeenCorrectlyRoundedDigitsOfADouble) {
    // Every float conversion starts from these digits: the exact binary value rounded to 17
    // digits, a tie to even (2^-25 ends in ...3125), denormals included.
    struct Case {
        double value;
        const wchar_t *expected;
    };
    // 3·2^-26 is exactly 4.470348358154296875E-008, above half at the 17th digit, so it rounds up
    // to ...969. The literal -9007199254740993.0 cannot be stored and becomes -2^53, so its digits
    // end in ...920.
    const Case cases[] = {
        {0x1p-25, L"2.9802322387695312E-008"},
        {0x3p-26, L"4.4703483581542969E-008"},
        {0.1, L"1.0000000000000001E-001"},
        {1.0 / 3, L"3.3333333333333331E-001"},
        {0.1 + 0.2, L"3.0000000000000004E-001"},
        {2.675, L"2.6749999999999998E+000"},
        {4.35, L"4.3499999999999996E+000"},
        {123456.789, L"1.2345678900000000E+005"},
        {0x1p60, L"1.1529215046068470E+018"},
        {1e23, L"9.9999999999999992E+022"},
        {-9007199254740993.0, L"-9.0071992547409920E+015"},
        {1e-300, L"1.0000000000000000E-300"},
        {0x1p-35, L"2.9103830456733704E-011"},
        {std::numeric_limits<double>::max(), L"1.7976931348623157E+308"},
        {std::numeric_limits<double>::min(), L"2.2250738585072014E-308"},
        {std::numeric_limits<double>::denorm_min(), L"4.9406564584124654E-324"},
        {-0x1p-1074 * 12345, L"-6.0992403979101886E-320"},
    };
    // The value itself in the failure message shows the stream's own rendering next to Format's.
    for (const auto &c : cases) EXPECT_EQ(Format(L"%.17e", c.value), c.expected) << c.value;
}

// Every message quotes the whole format string, not only the failing specifier, so "%d %d" with
// one argument names both. A type mismatch, an unknown letter and a lone trailing % share the
// "invalid or incompatible" message. A missing argument has its own message, and that includes an
// index past the arguments, as %3:d with two arguments.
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
    // ADD_FAILURE marks a case that returned instead of raising.
    for (const auto &c : cases) {
        try {
            c.run();
            ADD_FAILURE() << "no error for " << WideToUtf8(c.message);
        } catch (const EConvertError &e) { EXPECT_EQ(e.Message(), c.message); }
    }
}
