/*
 * Converts between text and numbers or date-time values using a TFormatSettings, and every parser
 * and formatter takes those settings as an argument. The user's locale is read through
 * GetLocaleInfoW, and FormatSettings keeps one shared copy of the result. Dates are day counts
 * from 1899-12-30 with the time of day as the fraction. DaysFromCivil and DecodeDateTime convert
 * between that count and calendar parts, and TryEncodeDateTime builds values only for dates and
 * times that exist. TryStrToDateTime walks the ShortDateFormat pattern and then the optional
 * LongTimeFormat pattern through one shared text position, and FormatDateTime walks a pattern's
 * letter runs in the same way to write the parts.
 */
#include "Convert.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <windows.h>

namespace {

wchar_t LocaleChar(LCTYPE type, wchar_t fallback) {
    wchar_t buffer[8] = {};
    // GetLocaleInfoW returns the characters written including the terminator, so a result below 2
    // means failure (0) or an empty value. Only the first character is kept, so a multi-character
    // separator is cut to its first.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 8) < 2) return fallback;
    return buffer[0];
}

std::wstring LocaleString(LCTYPE type, const std::wstring &fallback) {
    wchar_t buffer[96] = {};
    // Same test as LocaleChar; a value too long for the 96-character buffer makes the call fail
    // and so falls back.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 96) < 2) return fallback;
    return buffer;
}

// The locale writes its patterns with the real separators and "H" for 24 hours; the settings
// keep "/" and ":" as placeholders and "h".
std::wstring PatternFromLocale(std::wstring pattern, wchar_t separator, wchar_t placeholder) {
    // Example: with separator '.', the locale pattern "dd.MM.yyyy" becomes "dd/MM/yyyy", and
    // "h:mm:ss tt" becomes "h:mm:ss " whose trailing blank is then dropped.
    std::wstring result;
    for (wchar_t ch : pattern) {
        if (ch == separator)
            ch = placeholder;
        else if (ch == L'H')
            ch = L'h';
        else if (ch == L't')
            continue; // am/pm markers: the settings keep 24 hours
        result += ch;
    }
    while (!result.empty() && result.back() == L' ') result.pop_back();
    return result;
}

bool IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects month 1..12 because kDays is indexed unchecked. TryEncodeDateTime tests the month
    // before calling, and in DecodeDateTime the days left are under one year, so its month stops
    // by 12.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 to the date (the proleptic Gregorian calendar).
int64_t DaysFromCivil(int year, int month, int day) {
    int64_t days = 0;
    const int y = year - 1;
    // Adds the leap days before the year. Example: year 2001 gives y = 2000, so 730000 + 500 - 20
    // + 5 = 730485 days to 2001-01-01.
    days = int64_t(y) * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    // day - 1 because the first of a month adds no days, which makes 0001-01-01 day 0.
    return days + day - 1;
}

// The days from 0001-01-01 to 1899-12-30, the day a date-time value of 0 stands for.
constexpr int64_t kDaysToDateEpoch = 693593;

struct TDateParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

TDateParts DecodeDateTime(TDateTime value) {
    TDateParts parts;
    // The whole part counts the days and the fraction's size the time of day, also before
    // 1899-12-30, where -1.25 is 1899-12-29 06:00.
    const int64_t days = static_cast<int64_t>(std::trunc(value)) + kDaysToDateEpoch;
    const double fraction = std::fabs(value - std::trunc(value));
    int64_t seconds = static_cast<int64_t>(std::nearbyint(fraction * 86400.0));
    // A fraction such as 0.999999999 rounds to 86400 seconds; it is held at 23:59:59 instead of
    // carrying into the next day, whose date is already fixed.
    if (seconds >= 86400) seconds = 86399;
    parts.Hour = static_cast<int>(seconds / 3600);
    parts.Minute = static_cast<int>(seconds / 60 % 60);
    parts.Second = static_cast<int>(seconds % 60);
    // Estimates the year from 365.2425 average days, and the loops then move it until its 1
    // January is at or before days and the next one is after. Example: value 0 gives 693593 /
    // 365.2425, about 1898.99, so year 1899. That year starts at day 693230, leaving 363;
    // subtracting January to November leaves 29, so the date is month 12, day 30.
    int year = static_cast<int>(days / 365.2425) + 1;
    while (year > 1 && DaysFromCivil(year, 1, 1) > days) --year;
    while (DaysFromCivil(year + 1, 1, 1) <= days) ++year;
    int64_t rest = days - DaysFromCivil(year, 1, 1);
    int month = 1;
    while (rest >= DaysInMonth(year, month)) rest -= DaysInMonth(year, month++);
    parts.Year = year;
    parts.Month = month;
    parts.Day = static_cast<int>(rest) + 1;
    return parts;
}

// Left-pads with zeros up to width; longer numbers are kept whole, so year 12345 at width 4 keeps
// five digits.
std::wstring Padded(int value, size_t width) {
    std::wstring text = std::to_wstring(value);
    while (text.size() < width) text.insert(text.begin(), L'0');
    return text;
}

// Reads one pattern against text from pos; numbers may be shorter than their letters. Blanks
// between the pattern's parts are skipped on both sides.
bool ParsePattern(const std::wstring &pattern, const std::wstring &text, size_t &pos, TDateParts &parts,
                  const TFormatSettings &settings) {
    size_t i = 0;
    while (i < pattern.size()) {
        const wchar_t letter = pattern[i];
        // A run of equal letters is one field. Its length does not limit the digits read: only the
        // letter does, through maxDigits.
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
        int *target = nullptr;
        switch (letter) {
        case L'y':
            target = &parts.Year;
            break;
        case L'M':
            target = &parts.Month;
            break;
        case L'd':
            target = &parts.Day;
            break;
        case L'h':
            target = &parts.Hour;
            break;
        case L'm':
            target = &parts.Minute;
            break;
        case L's':
            target = &parts.Second;
            break;
        default:
            break;
        }
        if (target) {
            const size_t maxDigits = letter == L'y' ? 4 : 2;
            size_t digits = 0;
            int value = 0;
            while (pos < text.size() && IsDigit(text[pos]) && digits < maxDigits) {
                value = value * 10 + (text[pos++] - L'0');
                ++digits;
            }
            // A field needs at least one digit. Digits beyond maxDigits stay in the text for the
            // next pattern element to meet, so "123" for "d" reads day 12 and leaves "3".
            if (digits == 0) return false;
            if (letter == L'y' && digits <= 2) value += 2000; // a two-digit year is this century's
            *target = value;
            i += run;
            continue;
        }
        // A literal run is matched one character per step, so "//" needs two separators in the
        // text. A blank in the pattern skips any number of blanks in the text, including none.
        wchar_t literal = letter;
        if (literal == L'/')
            literal = settings.DateSeparator;
        else if (literal == L':')
            literal = settings.TimeSeparator;
        if (literal == L' ') {
            while (pos < text.size() && text[pos] == L' ') ++pos;
        } else {
            if (pos >= text.size() || text[pos] != literal) return false;
            ++pos;
        }
        ++i;
    }
    return true;
}

} // namespace

// Each query falls back to the TFormatSettings default when it fails. The patterns are translated
// with the separator just read, so the separators must be read first.
TFormatSettings ReadLocaleFormatSettings() {
    TFormatSettings settings;
    settings.DecimalSeparator = LocaleChar(LOCALE_SDECIMAL, L'.');
    settings.ThousandSeparator = LocaleChar(LOCALE_STHOUSAND, L',');
    settings.DateSeparator = LocaleChar(LOCALE_SDATE, L'/');
    settings.TimeSeparator = LocaleChar(LOCALE_STIME, L':');
    settings.ShortDateFormat =
        PatternFromLocale(LocaleString(LOCALE_SSHORTDATE, L"M/d/yyyy"), settings.DateSeparator, L'/');
    settings.LongTimeFormat =
        PatternFromLocale(LocaleString(LOCALE_STIMEFORMAT, L"hh:mm:ss"), settings.TimeSeparator, L':');
    return settings;
}

TFormatSettings &FormatSettings() {
    // Function-local static: the locale is read on the first call, and the returned reference lets
    // later changes reach every caller.
    static TFormatSettings settings = ReadLocaleFormatSettings();
    return settings;
}

bool TryStrToInt(const std::wstring &text, int32_t &value) {
    size_t i = 0;
    bool negative = false;
    // Only '-' sets negative; a leading '+' is consumed and has no other effect.
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    // Empty text or a lone sign fails.
    if (i == text.size()) return false;
    int64_t result = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        result = result * 10 + (text[i] - L'0');
        // Stops once the magnitude exceeds 2147483648, the largest magnitude any int32 has, so the
        // int64 accumulator cannot overflow on long digit strings. That bound lets "-2147483648"
        // through, while the range check below rejects "+2147483648".
        if (result > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) result = -result;
    if (result > INT32_MAX || result < INT32_MIN) return false;
    value = static_cast<int32_t>(result);
    return true;
}

bool TryStrToFloat(const std::wstring &text, double &value, const TFormatSettings &settings) {
    // Rebuilds the number in ASCII with '.' as the decimal point for strtod, after checking every
    // character against the accepted form.
    std::string ascii;
    size_t i = 0;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) ascii += static_cast<char>(text[i++]);
    size_t digits = 0;
    bool separator = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            ascii += static_cast<char>(text[i]);
            ++digits;
        } else if (text[i] == settings.DecimalSeparator && !separator) {
            ascii += '.';
            separator = true;
        } else {
            break;
        }
    }
    // "." or "-" alone has no digit and fails; "5." and ".5" pass.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) ascii += static_cast<char>(text[i++]);
        size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits) ascii += static_cast<char>(text[i]);
        if (exponentDigits == 0) return false;
    }
    // Any leftover character, such as a thousand separator or a blank, fails the whole text.
    if (i != text.size()) return false;
    char *end = nullptr;
    const double result = std::strtod(ascii.c_str(), &end);
    // strtod returns infinity on overflow, as for "1e999", and that is rejected.
    if (!std::isfinite(result)) return false;
    value = result;
    return true;
}

std::wstring FloatToStr(double value, const TFormatSettings &settings) {
    char buffer[40];
    // %.15G keeps 15 significant digits and drops trailing zeros. It switches to exponent form
    // when the exponent is below -4 or at least 15.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    // %G writes "1E+20": the platform's form is "1E20", and keeps a sign only when negative.
    if (size_t e = text.find('E'); e != std::string::npos) {
        std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
        // Example: "1.5E-07" is negative, and its exponent "07" loses the sign and leading zeros,
        // giving "1.5E-7".
        bool negative = exponent[0] == '-';
        exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        text = mantissa + "E" + (negative ? "-" : "") + exponent;
    }
    std::wstring result;
    // snprintf writes only ASCII here, so every character widens directly and only '.' is swapped
    // for the settings' separator.
    for (char ch : text) result += ch == '.' ? settings.DecimalSeparator : static_cast<wchar_t>(ch);
    return result;
}

std::wstring IntToStr(int64_t value) { return std::to_wstring(value); }

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime &value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
    // Days count from 1899-12-30. Before that day the time is subtracted, because the fraction's
    // size is the time of day there too: 1899-12-29 06:00 is -1 - 0.25 = -1.25, which
    // DecodeDateTime reads back.
    const double days = static_cast<double>(DaysFromCivil(year, month, day) - kDaysToDateEpoch);
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    value = days < 0 ? days - time : days + time;
    return true;
}

bool TryStrToDateTime(const std::wstring &text, TDateTime &value, const TFormatSettings &settings) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] == L' ') ++pos;
    TDateParts parts;
    // The date is required. The time is parsed only when text remains after the blanks, so a date
    // alone gives midnight, since the time fields of parts stay 0.
    if (!ParsePattern(settings.ShortDateFormat, text, pos, parts, settings)) return false;
    while (pos < text.size() && text[pos] == L' ') ++pos;
    if (pos < text.size() && !ParsePattern(settings.LongTimeFormat, text, pos, parts, settings)) return false;
    while (pos < text.size() && text[pos] == L' ') ++pos;
    // Anything other than blanks after the date or time fails.
    if (pos != text.size()) return false;
    return TryEncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, value);
}

std::wstring FormatDateTime(const std::wstring &pattern, TDateTime value, const TFormatSettings &settings) {
    const TDateParts parts = DecodeDateTime(value);
    std::wstring result;
    size_t i = 0;
    while (i < pattern.size()) {
        const wchar_t letter = pattern[i];
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == letter) ++run;
        switch (letter) {
        case L'y':
            // Runs of one or two y write the last two digits, so 2024 becomes "24"; longer runs
            // pad to four digits.
            result += run <= 2 ? Padded(parts.Year % 100, 2) : Padded(parts.Year, 4);
            break;
        case L'M':
            // One letter writes the number unpadded, and two or more pad it to two, so "d" gives
            // "5" and "ddd" still gives "05".
            result += Padded(parts.Month, run >= 2 ? 2 : 1);
            break;
        case L'd':
            result += Padded(parts.Day, run >= 2 ? 2 : 1);
            break;
        case L'h':
            result += Padded(parts.Hour, run >= 2 ? 2 : 1);
            break;
        case L'm':
            result += Padded(parts.Minute, run >= 2 ? 2 : 1);
            break;
        case L's':
            result += Padded(parts.Second, run >= 2 ? 2 : 1);
            break;
        case L'/':
            // Separators repeat with the run, so "//" writes two date separators.
            result.append(run, settings.DateSeparator);
            break;
        case L':':
            result.append(run, settings.TimeSeparator);
            break;
        default:
            result.append(run, letter);
            break;
        }
        i += run;
    }
    return result;
}
