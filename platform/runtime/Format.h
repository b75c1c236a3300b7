// Format.h — type-safe string formatting with the meanings of the classic Format function:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// types d (integer; precision = minimum digits), u (unsigned), x (upper-case hex),
// e, f, g, n (floating point; n adds thousands separators), s (string; precision = maximum
// length), p (pointer) and "%%". Index, width and precision may be "*" (taken from the
// arguments). A malformed format, a missing argument or an argument of the wrong kind
// raises EConvertError; nothing is ever read past the arguments given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class TFormatArg {
public:
    enum class TKind { Integer, Float, String, Pointer };

    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                               !std::is_same_v<I, wchar_t> && !std::is_same_v<I, char>,
                                           int> = 0>
    TFormatArg(I value)
        : FKind(TKind::Integer), FInteger(static_cast<int64_t>(value)), FWide(sizeof(I) > 4),
          FUnsigned(std::is_unsigned_v<I>) {}
    TFormatArg(double value) : FKind(TKind::Float), FFloat(value) {}
    TFormatArg(float value) : FKind(TKind::Float), FFloat(value) {}
    TFormatArg(std::wstring_view value) : FKind(TKind::String), FString(value) {}
    TFormatArg(const std::wstring &value) : FKind(TKind::String), FString(value) {}
    TFormatArg(const wchar_t *value) : FKind(TKind::String), FString(value ? value : L"") {}
    TFormatArg(wchar_t value) : FKind(TKind::String), FString(1, value) {}
    TFormatArg(const void *value) : FKind(TKind::Pointer), FPointer(value) {}
    TFormatArg(bool) = delete;
    TFormatArg(const char *) = delete; // narrow text would print as a pointer

    TKind Kind() const { return FKind; }
    int64_t Integer() const { return FInteger; }
    bool IsWide() const { return FWide; }
    bool IsUnsigned() const { return FUnsigned; }
    double Float() const { return FFloat; }
    const std::wstring &String() const { return FString; }
    const void *Pointer() const { return FPointer; }

private:
    TKind FKind;
    int64_t FInteger = 0;
    bool FWide = false;
    bool FUnsigned = false;
    double FFloat = 0;
    std::wstring FString;
    const void *FPointer = nullptr;
};

std::wstring Format(std::wstring_view format, std::initializer_list<TFormatArg> args);

template <typename... Args> std::wstring Format(std::wstring_view format, const Args &...args) {
    return Format(format, {TFormatArg(args)...});
}

// Decimal text of a floating-point value rounded half away from zero to `decimals` places,
// from its 17 significant digits (what the classic float-to-text conversion shows).
std::wstring FormatFixed(double value, int decimals, bool thousands = false);
