// ORB.Utils.Strings.h — the library's text toolkit: locale-aware and natural comparison,
// case mapping, searching (also for whole words), splitting and replacing, trimming,
// numbers and rectangles to and from text, clock times, a pooled string builder and
// hexadecimal coding.
//
// All text is UTF-16; a character is one UTF-16 code unit. Positions in strings are
// 1-based and 0 means "not found"; functions that work on character buffers take a
// pointer and a length instead. Nothing here raises on bad input except the string
// builder's range checks: searches give 0 or nullptr, conversions their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

class TStream;

// The code page of the library's default ANSI encoding; 0 means the system's ANSI code
// page. Set once from the language file, before other threads read it.
extern int32_t DefaultCodePage;

// ---- Comparison ---------------------------------------------------------------------
// Under the user's default locale; ignoreCase selects the platform's ignore-case flag.
// Results are -1 less, 0 equal, 1 greater, or -2 when the platform call fails (which
// callers treat as "different").

int32_t obCompareStringBuffers(const wchar_t *p1, int32_t len1, const wchar_t *p2, int32_t len2, bool ignoreCase);
int32_t obCompareStrings(std::wstring_view s1, std::wstring_view s2, bool ignoreCase);
// False at once for different lengths, else a case-insensitive comparison.
bool obSameText(std::wstring_view s1, std::wstring_view s2);
bool obSameTextOneOf(std::wstring_view s, std::initializer_list<std::wstring_view> values);
bool obSameTextOneOf(std::wstring_view s, const std::vector<std::wstring> &values);
// False when the second string is longer than s; an empty second string gives true.
bool obStartsWith(std::wstring_view s, std::wstring_view prefix, bool ignoreCase);
bool obEndsWith(std::wstring_view s, std::wstring_view suffix, bool ignoreCase);
// Natural order: runs of digits compare by their value (x2 < x10, x01 = x1), other runs
// by the locale comparison. -1, 0 or 1.
int32_t obLogicalCompare(std::wstring_view s1, std::wstring_view s2, bool ignoreCase);

// ASCII digits and the full-width digits U+FF10..U+FF19.
constexpr bool obIsDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= 0xFF10 && c <= 0xFF19); }

// ---- Case mapping (locale-aware, user's default locale; the length never changes) ------

std::wstring obUpperCase(std::wstring_view s);
std::wstring obLowerCase(std::wstring_view s);

// ---- Searching ----------------------------------------------------------------------

// First c in the zero-terminated p; nullptr when absent or p is nullptr.
const wchar_t *obStrScan(const wchar_t *p, wchar_t c);
inline wchar_t *obStrScan(wchar_t *p, wchar_t c) {
    return const_cast<wchar_t *>(obStrScan(static_cast<const wchar_t *>(p), c));
}
// First c among the len characters at p; nullptr when absent.
const wchar_t *obStrScanBuffer(const wchar_t *p, int32_t len, wchar_t c);
// c occurs in s before its first U+0000.
bool obContainsChar(wchar_t c, std::wstring_view s);
// Position of the first c in the whole of s (U+0000 can be found), 0 when absent.
int32_t obCharPos(wchar_t c, std::wstring_view s);
// How many characters of s occur in the set chars.
int32_t obCountChars(std::wstring_view s, std::wstring_view chars);
// Position of subStr in s at or after offset (below 1 counts as 1); 0 when absent or
// subStr is empty. With ignoreCase both are upper-cased first.
int32_t obPos(std::wstring_view subStr, std::wstring_view s, bool ignoreCase = false, int32_t offset = 1);
bool obContains(std::wstring_view subStr, std::wstring_view s, bool ignoreCase = false);
// obPos; with wholeWord a match counts only when it starts at position 1 or after a word
// delimiter and ends at the end of s or before one (blank, CR, LF, TAB, U+0000,
// punctuation, low line and typographic quotes).
int32_t obPosWholeWord(std::wstring_view subStr, std::wstring_view s, bool ignoreCase, bool wholeWord,
                       int32_t offset = 1);
// Searches the bytes of pattern in buffer[start..size); on success position is the byte
// offset of the first match. False for an empty pattern, one longer than size - start, or
// a start outside the buffer.
bool obFindInBuffer(std::string_view pattern, const void *buffer, int32_t size, int32_t &position, int32_t start = 0);

// ---- Splitting and building ---------------------------------------------------------

// Splits s at every character that occurs in delimiters; empty parts count. parts gets
// (delimiters in s) + 1 elements. Returns the number of parts filled: 0 for an empty s,
// with parts holding one empty string.
int32_t obExplodeString(std::wstring_view s, std::wstring_view delimiters, std::vector<std::wstring> &parts);
// Calls proc(start, finish, continueScan) for each part of the len characters at p
// (finish excluded), also the part after the last delimiter, until proc clears
// continueScan. Returns the number of calls; none for len < 1.
using TORBExplodeProc = std::function<void(const wchar_t *start, const wchar_t *finish, bool &continueScan)>;
int32_t obExplodeString(const wchar_t *p, int32_t len, std::wstring_view delimiters, const TORBExplodeProc &proc);
// Stores at most maxCount parts of s (split at delimiter) as integers (invalid parts give
// 0, values are truncated to 32 bits). Returns the number stored; 0 when values is
// nullptr or maxCount < 1.
int32_t obExplodeStringAsIntegerArray(std::wstring_view s, wchar_t delimiter, int32_t *values, int32_t maxCount);
// Left, Top, Right, Bottom from up to four comma-separated integers; missing or invalid
// numbers give 0, extra parts are ignored.
RECT obStringToRect(std::wstring_view s);
std::wstring obRectToString(const RECT &r); // "L,T,R,B"
// "07" for 7; values from 10 up and negative values unchanged.
std::wstring obIntToTwoDigitStr(int32_t value);
// Replaces oldPattern by newPattern from left to right; replacements never overlap and
// are never rescanned. An empty oldPattern gives s unchanged. With ignoreCase the search
// ignores case while the copied text keeps s's own.
std::wstring obStringReplace(std::wstring_view s, std::wstring_view oldPattern, std::wstring_view newPattern,
                             bool wholeWords = false, bool ignoreCase = false);
std::wstring obRemoveChar(std::wstring_view s, wchar_t c);
// Every backslash-n pair becomes CR LF.
std::wstring obDecodeLineBreaks(std::wstring_view s);
// s repeated count times; empty for count <= 0 or an empty s. EOutOfMemory when the
// result would exceed 2^31 - 1 characters.
std::wstring obDupeString(std::wstring_view s, int32_t count);
// s without leading and trailing characters below U+0021.
std::wstring obTrim(std::wstring_view s);
inline std::wstring obIfThen(bool condition, std::wstring_view trueValue, std::wstring_view falseValue) {
    return std::wstring(condition ? trueValue : falseValue);
}
// The len characters at p; empty for len < 1.
std::wstring obMakeString(const wchar_t *p, int32_t len);
// The characters from start up to, not including, finish; empty when finish <= start.
std::wstring obMakeStringFromRange(const wchar_t *start, const wchar_t *finish);
// The number of characters in that range, 0 when finish <= start.
inline int32_t obCharCount(const wchar_t *start, const wchar_t *finish) {
    return finish > start ? static_cast<int32_t>(finish - start) : 0;
}
inline int32_t obStringLength(std::wstring_view s) { return static_cast<int32_t>(s.size()); }
// Zero-fills maxLen characters of dest, then copies Min(length of s, maxLen) characters.
// A string of maxLen characters or more leaves no terminating zero: pass maxLen one less
// than the buffer's size.
void obCopyStringToBuffer(wchar_t *dest, std::wstring_view s, int32_t maxLen);
// 8-bit text to UTF-16 in codePage (0 = the system's ANSI code page); empty when the
// conversion fails. Without a code page, DefaultCodePage.
std::wstring obAnsiToString(std::string_view a, uint32_t codePage);
std::wstring obAnsiToString(std::string_view a);

// ---- Numbers in character buffers ---------------------------------------------------

// An optional leading minus sign and one or more digits (obIsDigit), nothing else: no
// blanks, no plus sign, no hexadecimal. Overflow is not detected: the value wraps.
bool obTryStrToInt64(const wchar_t *p, int32_t len, int64_t &value);
int64_t obStrToInt64Def(const wchar_t *p, int32_t len, int64_t defaultValue);

// ---- Clock times --------------------------------------------------------------------

class TORBTimeFormat {
public:
    TORBTimeFormat() = delete;
    // Parses m:ss, mm:ss, h:mm:ss or hh:mm:ss with an optional "." and milliseconds
    // (".5" is 5 ms, ".500" is 500 ms). The time must end at a character below U+0021,
    // ")" or "]". On success p points at that character; on failure p is unchanged and
    // seconds undefined.
    static bool Parse(const wchar_t *&p, float &seconds);
};

// ---- String builder -----------------------------------------------------------------

// A growable character buffer. Short-lived builders come from a process-wide pool of four
// through Get and go back through Release; the pool needs no lock.
class TORBStringBuilder {
public:
    explicit TORBStringBuilder(int32_t capacity);
    TORBStringBuilder(const TORBStringBuilder &) = delete;
    TORBStringBuilder &operator=(const TORBStringBuilder &) = delete;

    // An empty builder with capacity reserved, from the pool when it holds one.
    static TORBStringBuilder *Get(int32_t capacity);
    // Back to the pool; builders of 1,048,576 characters or more are freed instead, and
    // so is the oldest pooled one when the pool is full. Nothing for nullptr.
    static void Release(TORBStringBuilder *builder);

    TORBStringBuilder &Append(const wchar_t *p, int32_t count); // nothing for count < 1
    TORBStringBuilder &Append(std::wstring_view s);
    TORBStringBuilder &Append(wchar_t c);
    // count characters of s from the 0-based startIndex, count < 0 meaning to the end.
    // Raises ERangeError "List index out of bounds (%d)" unless the range lies within s.
    TORBStringBuilder &Append(std::wstring_view s, int32_t startIndex, int32_t count);

    int32_t Capacity() const { return FCapacity; }
    // Raises ERangeError "List capacity out of bounds (%d)" when value < Length().
    void SetCapacity(int32_t value);
    int32_t Length() const { return FLength; }
    // Raises ERangeError for a negative value; characters beyond the old length are undefined.
    void SetLength(int32_t value);
    wchar_t *Data() { return FData.data(); }
    const wchar_t *Data() const { return FData.data(); }

    std::wstring ToString() const;
    // count characters from the 0-based startIndex; empty for count 0. Raises ERangeError
    // for a negative count or a range outside the text.
    std::wstring ToString(int32_t startIndex, int32_t count) const;

private:
    void Grow(int32_t minCapacity);
    void EnsureRoom(int32_t count);
    size_t AllocatedCapacity() const { return FData.capacity(); }

    int32_t FCapacity = 0;
    int32_t FLength = 0;
    std::vector<wchar_t> FData;
};

// Holds a pooled builder for one scope: Get on construction, Release on destruction.
class TORBPooledStringBuilder {
public:
    explicit TORBPooledStringBuilder(int32_t capacity) : FBuilder(TORBStringBuilder::Get(capacity)) {}
    ~TORBPooledStringBuilder() { TORBStringBuilder::Release(FBuilder); }
    TORBPooledStringBuilder(const TORBPooledStringBuilder &) = delete;
    TORBPooledStringBuilder &operator=(const TORBPooledStringBuilder &) = delete;
    TORBStringBuilder *operator->() const { return FBuilder; }
    TORBStringBuilder &operator*() const { return *FBuilder; }

private:
    TORBStringBuilder *FBuilder;
};

// ---- Hexadecimal coding (lower-case digits) -----------------------------------------

class TORBHexcode {
public:
    TORBHexcode() = delete;
    // 0-9, A-F and a-f give 0..15.
    static bool TryHexDigit(wchar_t c, uint8_t &value);
    static bool TryDecodeByte(wchar_t hi, wchar_t lo, uint8_t &b);
    static uint8_t DecodeByte(wchar_t hi, wchar_t lo); // 0 when either is no digit
    // Two digits per byte, high digit first.
    static std::wstring Encode(const void *data, int32_t size);
    // The whole stream from its start, whatever its position (which is kept); empty for
    // nullptr. Raises the stream's read errors.
    static std::wstring Encode(TStream *stream);
    // Writes the bytes of text into stream at its position and leaves the position after
    // them. False for an empty text, a nullptr stream, an odd length or a character that is
    // no hexadecimal digit; the stream is then untouched (nothing is written before the
    // whole text has been checked). Raises the stream's write errors.
    static bool Decode(std::wstring_view text, TStream *stream);
};

// Writes the four lower-case digits of value (high byte first) to dest and returns the
// position after them.
wchar_t *obWordToHex(uint16_t value, wchar_t *dest);

// ---- Size units -----------------------------------------------------------------------

// The texts of the size units, in order: bytes, kilobytes, megabytes, gigabytes. Empty until
// the dialogs' start-up sets them; an application may replace them.
enum class TORBSizeUnit : uint8_t { suBytes, suKilobytes, suMegabytes, suGigabytes };
class TORBSizeUnitStrs {
public:
    TORBSizeUnitStrs() = delete;
    static std::array<std::wstring, 4> Units;
    static const std::wstring &Unit(TORBSizeUnit unit) { return Units[static_cast<size_t>(unit)]; }
};

// ---- Module start-up and shut-down --------------------------------------------------

// Frees the pooled builders.
void FinalizeORBUtilsStrings();
