/*
 * Implements Format and the floating-point printers. TFormatter walks the pattern, copying literal
 * text and turning "%%" into "%". Each conversion is parsed into a TConversion, which Convert
 * renders from the next argument and pads to its width. Floating-point conversions get 17
 * significant digits from ToDecimal, round them with RoundDigits, then lay them out with
 * FormatScientific, FormatGeneral or FormatFixed. An explicit argument index moves the shared
 * cursor FNext, so later conversions continue after that argument.
 */
#include "Format.h"

#include "Exceptions.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {
const wchar_t kInvalidFormat[] = L"Format '%s' invalid or incompatible with argument";
const wchar_t kArgumentMissing[] = L"No argument for format '%s'";

[[noreturn]] void RaiseFormatError(const wchar_t *message, std::wstring_view format) {
    // The message itself is formatted with a fixed, valid pattern: no recursion into errors.
    std::wstring text = message;
    // format is inserted verbatim, so a "%s" inside the faulty pattern is not expanded again.
    text.replace(text.find(L"%s"), 2, format);
    throw EConvertError(text);
}

// Decimal digits and exponent of a double: value = 0.d1d2d3... × 10^exponent.
struct TDecimal {
    // Set from the sign bit, so -0.0 counts as negative. The printers show "-" only when nonzero
    // digits remain.
    bool negative = false;
    std::string digits; // without leading zeros; empty for zero
    int exponent = 0;
};

TDecimal ToDecimal(double value, int significant) {
    TDecimal result;
    result.negative = std::signbit(value);
    if (value == 0) return result;
    // The runtime's own printf (MinGW's, not the system's) rounds exactly, ties to even; unlike
    // std::to_chars it does not pull the large shortest-form tables into the program.
    char buffer[64];
    // With 17 significant digits, 12.5 prints as "1.2500000000000000e+01"; the loop below drops
    // the point to get the digits.
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, std::fabs(value));
    std::string text = buffer;
    auto ePos = text.find('e');
    for (size_t i = 0; i < ePos; ++i)
        if (text[i] != '.') result.digits += text[i];
    // The e-notation exponent is for the d.ddd form; adding 1 gives the 0.ddd form, so "e+01"
    // becomes 2.
    result.exponent = std::stoi(text.substr(ePos + 1)) + 1;
    return result;
}

// Rounds the digits half away from zero so that `keep` digits remain (keep may be <= 0).
void RoundDigits(TDecimal &d, int keep) {
    // A negative keep means every digit lies below the last kept place. For example, 0.0004 with 2
    // decimals has exponent -3 and keep -1, so it becomes zero.
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<int>(d.digits.size()) <= keep) return;
    // Only the first dropped digit decides, so ties round away from zero. Digits "25" with keep 1
    // become "3", and 0.006 with 2 decimals (keep 0) carries to "1" with exponent -1, which is
    // 0.01.
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
        if (i >= 0)
            ++d.digits[i];
        else { // every digit carried: 999 -> 1000, i.e. "1" one place higher
            d.digits = "1";
            ++d.exponent;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Empty digits stand for zero, so the exponent is reset to match the zero that ToDecimal
    // returns.
    if (d.digits.empty()) d.exponent = 0;
}

std::wstring SpecialValue(double value) {
    if (std::isnan(value)) return L"NAN";
    if (std::isinf(value)) return value < 0 ? L"-INF" : L"INF";
    return {};
}

// Works from the right and puts a comma before every third digit counted from the end: "1234567"
// becomes "1,234,567".
std::wstring GroupThousands(const std::wstring &integerPart) {
    std::wstring grouped;
    int count = 0;
    for (auto it = integerPart.rbegin(); it != integerPart.rend(); ++it, ++count) {
        if (count > 0 && count % 3 == 0) grouped.insert(grouped.begin(), L',');
        grouped.insert(grouped.begin(), *it);
    }
    return grouped;
}

std::wstring FormatScientific(double value, int precision) {
    if (auto special = SpecialValue(value); !special.empty()) return special;
    // Precision is clamped to 1..17 digits. The exponent gets a sign and at least three digits:
    // 12.5 with precision 3 gives "1.25E+001".
    if (precision < 1) precision = 1;
    if (precision > 17) precision = 17;
    TDecimal d = ToDecimal(value, 17);
    RoundDigits(d, precision);
    // Zero prints as "0" padded to the precision with exponent 0, for example "0.00E+000".
    // Negative zero shows no sign because its digits are empty.
    std::string digits = d.digits.empty() ? std::string("0") : d.digits;
    digits.resize(precision, '0');
    int exponent = d.digits.empty() ? 0 : d.exponent - 1;
    std::wstring text = d.negative && !d.digits.empty() ? L"-" : L"";
    text += static_cast<wchar_t>(digits[0]);
    if (precision > 1) {
        text += L'.';
        for (size_t i = 1; i < digits.size(); ++i) text += static_cast<wchar_t>(digits[i]);
    }
    std::wstring exp = std::to_wstring(std::abs(exponent));
    while (exp.size() < 3) exp.insert(exp.begin(), L'0');
    return text + L"E" + (exponent < 0 ? L"-" : L"+") + exp;
}

std::wstring FormatGeneral(double value, int precision) {
    if (auto special = SpecialValue(value); !special.empty()) return special;
    if (precision < 1 || precision > 15) precision = 15;
    TDecimal d = ToDecimal(value, 17);
    RoundDigits(d, precision);
    if (d.digits.empty()) return L"0";
    // Switches to E notation with at least two exponent digits when the exponent is beyond the
    // precision or below -4. 0.00001 has exponent -4 and stays fixed as "0.00001", while 0.000001
    // (exponent -5) gives "1E-06".
    if (d.exponent > precision || d.exponent < -4) {
        std::wstring text = d.negative ? L"-" : L"";
        text += static_cast<wchar_t>(d.digits[0]);
        if (d.digits.size() > 1) {
            text += L'.';
            for (size_t i = 1; i < d.digits.size(); ++i) text += static_cast<wchar_t>(d.digits[i]);
        }
        int exponent = d.exponent - 1;
        std::wstring exp = std::to_wstring(std::abs(exponent));
        while (exp.size() < 2) exp.insert(exp.begin(), L'0');
        return text + L"E" + (exponent < 0 ? L"-" : L"+") + exp;
    }
    // Shows exactly the digits left after rounding: digits "125" with exponent 2 need one decimal,
    // giving "12.5".
    int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
    return FormatFixed(value, decimals);
}

// -1 in width or precision means not given.
struct TConversion {
    bool leftAlign = false;
    int width = -1;
    int precision = -1;
    wchar_t type = 0;
};

class TFormatter {
public:
    TFormatter(std::wstring_view format, std::initializer_list<TFormatArg> args) : FFormat(format), FArgs(args) {}

    std::wstring Run() {
        std::wstring out;
        size_t pos = 0;
        while (pos < FFormat.size()) {
            size_t percent = FFormat.find(L'%', pos);
            if (percent == std::wstring_view::npos) {
                out.append(FFormat.substr(pos));
                break;
            }
            out.append(FFormat.substr(pos, percent - pos));
            pos = percent + 1;
            if (pos < FFormat.size() && FFormat[pos] == L'%') {
                out += L'%';
                ++pos;
                continue;
            }
            // ParseConversion advances pos past the type character.
            out += Convert(ParseConversion(pos));
        }
        return out;
    }

private:
    std::wstring_view FFormat;
    std::initializer_list<TFormatArg> FArgs; // lives as long as the call that formats
    // Index of the next argument to use, advanced by NextArg and set by an explicit "index:".
    size_t FNext = 0;

    [[noreturn]] void Invalid() const { RaiseFormatError(kInvalidFormat, FFormat); }

    const TFormatArg &NextArg() {
        // Running out of arguments raises instead of reading past the list.
        if (FNext >= FArgs.size()) RaiseFormatError(kArgumentMissing, FFormat);
        return FArgs.begin()[FNext++];
    }

    // A number, "*" (taken from the arguments) or nothing (-1).
    int ParseNumber(size_t &pos) {
        if (pos < FFormat.size() && FFormat[pos] == L'*') {
            ++pos;
            const TFormatArg &arg = NextArg();
            if (arg.Kind() != TFormatArg::TKind::Integer) Invalid();
            return static_cast<int>(arg.Integer());
        }
        int value = -1;
        while (pos < FFormat.size() && FFormat[pos] >= L'0' && FFormat[pos] <= L'9') {
            value = (value < 0 ? 0 : value) * 10 + (FFormat[pos++] - L'0');
            // Caps literal numbers at 100000 so a long digit run cannot overflow int; "%999999d"
            // raises.
            if (value > 100000) Invalid();
        }
        return value;
    }

    TConversion ParseConversion(size_t &pos) {
        TConversion conv;
        int number = ParseNumber(pos);
        // A number followed by ':' was an index, not a width. "%1:-5s" selects the second
        // argument, then parses the '-' and the width after it.
        if (pos < FFormat.size() && FFormat[pos] == L':') {
            ++pos;
            if (number < 0 || static_cast<size_t>(number) >= FArgs.size()) RaiseFormatError(kArgumentMissing, FFormat);
            FNext = static_cast<size_t>(number);
            number = -1;
        }
        if (number < 0) {
            if (pos < FFormat.size() && FFormat[pos] == L'-') {
                conv.leftAlign = true;
                ++pos;
            }
            number = ParseNumber(pos);
        }
        conv.width = number;
        if (pos < FFormat.size() && FFormat[pos] == L'.') {
            ++pos;
            conv.precision = ParseNumber(pos);
            // A '.' with no digits after it means precision 0.
            if (conv.precision < 0) conv.precision = 0;
        }
        if (pos >= FFormat.size()) Invalid();
        // The type is lower-cased, so "%D" works like "%d"; unknown types raise in Convert.
        conv.type = towlower(FFormat[pos++]);
        return conv;
    }

    std::wstring Convert(const TConversion &conv) {
        const TFormatArg &arg = NextArg();
        std::wstring text;
        switch (conv.type) {
        case L'd':
        case L'u':
        case L'x':
            if (arg.Kind() != TFormatArg::TKind::Integer) Invalid();
            text = FormatInteger(arg, conv);
            break;
        case L'e':
        case L'f':
        case L'g':
        case L'n':
            if (arg.Kind() != TFormatArg::TKind::Float) Invalid();
            text = FormatFloat(arg.Float(), conv);
            break;
        case L's':
            if (arg.Kind() != TFormatArg::TKind::String) Invalid();
            text = arg.String();
            // For strings, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < text.size()) text.resize(conv.precision);
            break;
        case L'p': {
            if (arg.Kind() != TFormatArg::TKind::Pointer) Invalid();
            text = HexDigits(reinterpret_cast<uintptr_t>(arg.Pointer()));
            // Zero-pads to the full hex width of a pointer: 16 digits when pointers are 8 bytes.
            text.insert(0, sizeof(void *) * 2 - text.size(), L'0');
            break;
        }
        default:
            Invalid();
        }
        // Width pads with spaces only, on the left unless '-' was given; longer text is not cut.
        if (conv.width > 0 && static_cast<size_t>(conv.width) > text.size()) {
            std::wstring pad(conv.width - text.size(), L' ');
            text = conv.leftAlign ? text + pad : pad + text;
        }
        return text;
    }

    static std::wstring HexDigits(uint64_t value) {
        const wchar_t *digits = L"0123456789ABCDEF";
        std::wstring text;
        // A do-while, so a value of 0 still yields "0".
        do {
            text.insert(text.begin(), digits[value & 15]);
            value >>= 4;
        } while (value);
        return text;
    }

    static std::wstring FormatInteger(const TFormatArg &arg, const TConversion &conv) {
        int64_t value = arg.Integer();
        // 32-bit arguments show as 32-bit values: -1 is 4294967295 for %u and FFFFFFFF for %x.
        uint64_t bits = arg.IsWide() ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
        bool negative = false;
        std::wstring digits;
        if (conv.type == L'x')
            digits = HexDigits(bits);
        else if (conv.type == L'u' || arg.IsUnsigned())
            digits = std::to_wstring(bits);
        else {
            negative = value < 0;
            // Negating through uint64_t gives the magnitude even for the most negative int64_t,
            // which has no positive counterpart.
            digits = std::to_wstring(negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
        }
        // For integers, precision is a minimum digit count, padded with zeros after the sign:
        // "%.4d" of -12 gives "-0012".
        if (conv.precision > 0 && static_cast<size_t>(conv.precision) > digits.size())
            digits.insert(0, conv.precision - digits.size(), L'0');
        return negative ? L"-" + digits : digits;
    }

    static std::wstring FormatFloat(double value, const TConversion &conv) {
        switch (conv.type) {
        case L'e':
            // The default precision is 15 significant digits for e and g, and 2 decimals for f and
            // n.
            return FormatScientific(value, conv.precision < 0 ? 15 : conv.precision);
        case L'g':
            return FormatGeneral(value, conv.precision < 0 ? 15 : conv.precision);
        case L'n':
            return FormatFixed(value, conv.precision < 0 ? 2 : conv.precision, true);
        default:
            return FormatFixed(value, conv.precision < 0 ? 2 : conv.precision);
        }
    }
};
} // namespace

std::wstring FormatFixed(double value, int decimals, bool thousands) {
    if (auto special = SpecialValue(value); !special.empty()) return special;
    if (decimals > 18) decimals = 18;
    TDecimal d = ToDecimal(value, 17);
    // Keeps exponent + decimals digits, so the last digit kept falls on the last decimal place.
    // For 1234.5678 with 2 decimals, the exponent is 4 and keep is 6, giving digits "123457" and
    // the text "1234.57".
    RoundDigits(d, d.exponent + decimals);
    std::wstring integerPart, fraction;
    for (int i = 0; i < d.exponent; ++i)
        integerPart += i < static_cast<int>(d.digits.size()) ? static_cast<wchar_t>(d.digits[i]) : L'0';
    if (integerPart.empty()) integerPart = L"0";
    for (int i = 0; i < decimals; ++i) {
        // A negative index stands for a leading zero of the fraction: 0.05 has exponent -1, so
        // with 2 decimals the fraction is "0" then "5".
        int index = d.exponent + i;
        fraction +=
            index >= 0 && index < static_cast<int>(d.digits.size()) ? static_cast<wchar_t>(d.digits[index]) : L'0';
    }
    if (thousands) integerPart = GroupThousands(integerPart);
    // The "-" is shown only when a nonzero digit survives rounding, so -0.001 with 2 decimals
    // gives "0.00".
    std::wstring text = d.negative && !d.digits.empty() ? L"-" : L"";
    text += integerPart;
    if (decimals > 0) text += L"." + fraction;
    return text;
}

std::wstring Format(std::wstring_view format, std::initializer_list<TFormatArg> args) {
    return TFormatter(format, args).Run();
}
