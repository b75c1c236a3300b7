// Convert.h — number and date/time text as the user's locale writes it: the format settings
// (separators and the date and time patterns), and conversions that report failure by result
// instead of raising.
//
// Date and time values are days since 1899-12-30 with the time of day as the fraction
// (TDateTime), so the value 0 is 1899-12-30 00:00:00.
#pragma once

#include <cstdint>
#include <string>

using TDateTime = double;

struct TFormatSettings {
    wchar_t DecimalSeparator = L'.';
    wchar_t ThousandSeparator = L',';
    wchar_t DateSeparator = L'/';
    wchar_t TimeSeparator = L':';
    // Patterns: y yy yyyy, M MM, d dd, h hh (24 hours), m mm (minutes), s ss; the separators
    // are written as "/" and ":" in the patterns and stand for DateSeparator and TimeSeparator.
    // Other characters are literals.
    std::wstring ShortDateFormat = L"M/d/yyyy";
    std::wstring LongTimeFormat = L"hh:mm:ss";
};

// The settings of the user's locale, read once at start-up (ReadLocaleFormatSettings) and
// changeable by tests; main thread only.
TFormatSettings &FormatSettings();
// The current user locale's settings.
TFormatSettings ReadLocaleFormatSettings();

// Decimal digits with an optional leading sign, within 32 bits. No blanks.
bool TryStrToInt(const std::wstring &text, int32_t &value);
// An optional sign, digits with at most one decimal separator of settings (at least one digit),
// and an optional exponent (E or e, optional sign, digits). No thousand separators, no blanks.
bool TryStrToFloat(const std::wstring &text, double &value, const TFormatSettings &settings);
// The shortest text of up to 15 significant digits that reads back to the value's 15-digit
// form, with the settings' decimal separator (1.5, 0.1, 1E20, -3).
std::wstring FloatToStr(double value, const TFormatSettings &settings);
std::wstring IntToStr(int64_t value);

// The text as the settings' ShortDateFormat, optionally followed by blanks and the time as
// the LongTimeFormat (each number part may have fewer digits than its pattern). False for
// anything else, or a date or time that does not exist (month 13, 24:00:00, 30 February).
bool TryStrToDateTime(const std::wstring &text, TDateTime &value, const TFormatSettings &settings);
// The value written with the pattern (the letters above, "/" and ":" as the separators).
std::wstring FormatDateTime(const std::wstring &pattern, TDateTime value, const TFormatSettings &settings);
// A date and a time of day as a value; false when either does not exist.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, TDateTime &value);
