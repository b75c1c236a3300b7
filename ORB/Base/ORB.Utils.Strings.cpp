/*
 * String utilities on UTF-16 wide strings: locale-aware comparison and case mapping through the
 * platform's locale API, searches that return 1-based positions with 0 for not found, splitting
 * through a per-part callback, decimal and clock-time parsing, a pooled string builder and
 * hexadecimal coding. The functions build on one another: obStringReplace rests on obPosWholeWord,
 * which rests on obPos; integer lists and rectangles are parsed through obExplodeString.
 * Case-insensitive searching upper-cases both sides and relies on MapCase keeping every position.
 * Idle builders are recycled through a small pool of atomic slots that FinalizeORBUtilsStrings
 * empties.
 */
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Format.h"
#include "Streams.h"
#include "ORB.FastCode.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// 0 stands for the system's ANSI code page; the one-argument obAnsiToString and
// TORBEncodings::Default both read it.
int32_t DefaultCodePage = 0;

namespace {
constexpr wchar_t kRectFormat[] = L"%d,%d,%d,%d";
constexpr wchar_t kListCapacityError[] = L"List capacity out of bounds (%d)";
constexpr wchar_t kParamIsNegative[] = L"Parameter %s cannot be a negative value";
constexpr wchar_t kValueParam[] = L"Value";
constexpr wchar_t kCountParam[] = L"ACount";
constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

// Characters that end a word for the whole-word search.
constexpr wchar_t kWordDelimiters[] = {L'%',  L'=',  L':',  L'+',  L'-',   L'\\',  L'/',   L'*',   L';',  L',',
                                       L'|',  L'(',  L')',  L'{',  L'}',   L'<',   L'>',   L'[',   L']',  L'.',
                                       L'@',  L'#',  L'$',  L'^',  L'&',   L'?',   L'!',   L'"',   L'\'', L' ',
                                       L'\r', L'\n', L'\t', L'\0', 0x00AB, 0x00BB, 0x201C, 0x201D, L'_'};
// Pins the count so that adding or removing a delimiter is noticed where it is done.
static_assert(std::size(kWordDelimiters) == 39);

int32_t Length32(std::wstring_view s) { return static_cast<int32_t>(s.size()); }

bool IsWordDelimiter(wchar_t c) {
    return std::find(std::begin(kWordDelimiters), std::end(kWordDelimiters), c) != std::end(kWordDelimiters);
}

// Fullwidth digits from U+FF10 count like ASCII ones (U+FF15 gives 5); c is assumed to have passed
// obIsDigit already.
int32_t DigitValue(wchar_t c) { return c >= 0xFF10 ? c - 0xFF10 : c - L'0'; }

// Maps the case of s with LCMapStringW; the result has the length of s (the platform's
// case mapping is one code unit to one). On failure s comes back unchanged.
std::wstring MapCase(std::wstring_view s, DWORD flags) {
    std::wstring result(s);
    if (s.empty()) return result;
    const int n = static_cast<int>(s.size());
    // LCMapStringW returns the number of characters written; any count other than n restores the
    // original text.
    if (LCMapStringW(LOCALE_USER_DEFAULT, flags, s.data(), n, result.data(), n) != n) result.assign(s);
    return result;
}

// The end of the run starting at p (before end) of characters whose digit-ness is isDigit.
const wchar_t *RunEnd(const wchar_t *p, const wchar_t *end, bool isDigit) {
    while (p < end && obIsDigit(*p) == isDigit) ++p;
    return p;
}
} // namespace

// ---- Comparison ---------------------------------------------------------------------

int32_t obCompareStringBuffers(const wchar_t *p1, int32_t len1, const wchar_t *p2, int32_t len2, bool ignoreCase) {
    const DWORD flags = ignoreCase ? NORM_IGNORECASE : 0;
    // An empty view may carry no buffer at all, which the platform would refuse.
    if (len1 == 0 && !p1) p1 = L"";
    if (len2 == 0 && !p2) p2 = L"";
    // CompareStringW returns 1, 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or
    // 1; its failure value 0 comes out as -2.
    return CompareStringW(LOCALE_USER_DEFAULT, flags, p1, len1, p2, len2) - 2;
}

int32_t obCompareStrings(std::wstring_view s1, std::wstring_view s2, bool ignoreCase) {
    return obCompareStringBuffers(s1.data(), Length32(s1), s2.data(), Length32(s2), ignoreCase);
}

bool obSameText(std::wstring_view s1, std::wstring_view s2) {
    // Different lengths are unequal without asking the locale, so only strings of the same length
    // can match.
    if (s1.size() != s2.size()) return false;
    return obCompareStrings(s1, s2, true) == 0;
}

bool obSameTextOneOf(std::wstring_view s, std::initializer_list<std::wstring_view> values) {
    return std::any_of(values.begin(), values.end(), [s](std::wstring_view v) { return obSameText(s, v); });
}

bool obSameTextOneOf(std::wstring_view s, const std::vector<std::wstring> &values) {
    return std::any_of(values.begin(), values.end(), [s](const std::wstring &v) { return obSameText(s, v); });
}

bool obStartsWith(std::wstring_view s, std::wstring_view prefix, bool ignoreCase) {
    if (prefix.size() > s.size()) return false;
    // An empty prefix matches any string, even an empty one; the same holds for an empty suffix
    // below.
    if (prefix.empty()) return true;
    return obCompareStrings(s.substr(0, prefix.size()), prefix, ignoreCase) == 0;
}

bool obEndsWith(std::wstring_view s, std::wstring_view suffix, bool ignoreCase) {
    if (suffix.size() > s.size()) return false;
    if (suffix.empty()) return true;
    return obCompareStrings(s.substr(s.size() - suffix.size()), suffix, ignoreCase) == 0;
}

// Natural ordering: runs of digits compare by numeric value and other runs by locale comparison,
// so "file9" sorts before "file10" where a plain comparison would put "file10" first.
int32_t obLogicalCompare(std::wstring_view s1, std::wstring_view s2, bool ignoreCase) {
    const wchar_t *p1 = s1.data(), *end1 = p1 + s1.size();
    const wchar_t *p2 = s2.data(), *end2 = p2 + s2.size();
    int32_t result = 0;
    while (p1 < end1) {
        // s1 still has characters but s2 has run out, so s1 is greater.
        if (p2 >= end2) return 1;
        const bool digit1 = obIsDigit(*p1), digit2 = obIsDigit(*p2);
        if (digit1 && digit2) {
            const wchar_t *run1 = RunEnd(p1, end1, true), *run2 = RunEnd(p2, end2, true);
            // Leading zeros vanish in the value, so "007" and "7" compare equal and scanning goes
            // on after both runs.
            const int64_t v1 = obStrToInt64Def(p1, obCharCount(p1, run1), 0);
            const int64_t v2 = obStrToInt64Def(p2, obCharCount(p2, run2), 0);
            result = v1 < v2 ? -1 : (v1 > v2 ? 1 : 0);
            p1 = run1;
            p2 = run2;
        } else if (digit1 != digit2) {
            // One side is a digit and the other is not: only those two single characters are
            // compared by the locale.
            result = obCompareStringBuffers(p1, 1, p2, 1, ignoreCase);
            ++p1;
            ++p2;
        } else {
            const wchar_t *run1 = RunEnd(p1, end1, false), *run2 = RunEnd(p2, end2, false);
            result = obCompareStringBuffers(p1, obCharCount(p1, run1), p2, obCharCount(p2, run2), ignoreCase);
            p1 = run1;
            p2 = run2;
        }
        if (result != 0) return result;
    }
    // Every non-zero result has already returned, so here s1 is used up: s2 having more makes s1
    // smaller, otherwise they are equal.
    return p2 < end2 ? -1 : result;
}

// ---- Case mapping -------------------------------------------------------------------

std::wstring obUpperCase(std::wstring_view s) { return MapCase(s, LCMAP_UPPERCASE); }

std::wstring obLowerCase(std::wstring_view s) { return MapCase(s, LCMAP_LOWERCASE); }

// ---- Searching ----------------------------------------------------------------------

const wchar_t *obStrScan(const wchar_t *p, wchar_t c) {
    // Scans a zero-terminated buffer; the terminator ends the scan, so searching for character 0
    // always gives nullptr.
    if (!p) return nullptr;
    for (; *p; ++p)
        if (*p == c) return p;
    return nullptr;
}

const wchar_t *obStrScanBuffer(const wchar_t *p, int32_t len, wchar_t c) {
    if (!p) return nullptr;
    for (int32_t i = 0; i < len; ++i)
        if (p[i] == c) return p + i;
    return nullptr;
}

bool obContainsChar(wchar_t c, std::wstring_view s) {
    for (wchar_t x : s) {
        // A zero character ends the search early, as if the view were a C string.
        if (x == 0) return false;
        if (x == c) return true;
    }
    return false;
}

int32_t obCharPos(wchar_t c, std::wstring_view s) {
    const size_t i = s.find(c);
    // 1-based position of the first occurrence, 0 when absent.
    return i == std::wstring_view::npos ? 0 : static_cast<int32_t>(i) + 1;
}

// Counts the characters of s that appear anywhere in chars; obExplodeString uses it to size its
// parts vector ahead.
int32_t obCountChars(std::wstring_view s, std::wstring_view chars) {
    return static_cast<int32_t>(
        std::count_if(s.begin(), s.end(), [chars](wchar_t c) { return chars.find(c) != std::wstring_view::npos; }));
}

int32_t obPos(std::wstring_view subStr, std::wstring_view s, bool ignoreCase, int32_t offset) {
    if (subStr.empty() || s.empty()) return 0;
    // Retries case-sensitively on upper-cased copies; positions found stay valid for the original
    // because the mapping keeps length.
    if (ignoreCase) return obPos(obUpperCase(subStr), obUpperCase(s), false, offset);
    // Offsets below 1 count as 1; offset 5 starts the search at index 4, and a start beyond the
    // end finds nothing.
    const size_t from = static_cast<size_t>(std::max(offset, 1) - 1);
    if (from >= s.size()) return 0;
    const size_t i = s.find(subStr, from);
    return i == std::wstring_view::npos ? 0 : static_cast<int32_t>(i) + 1;
}

bool obContains(std::wstring_view subStr, std::wstring_view s, bool ignoreCase) {
    return obPos(subStr, s, ignoreCase, 1) > 0;
}

int32_t obPosWholeWord(std::wstring_view subStr, std::wstring_view s, bool ignoreCase, bool wholeWord, int32_t offset) {
    if (!wholeWord || subStr.empty() || s.empty()) return obPos(subStr, s, ignoreCase, offset);
    // The delimiters have no case, so the checks below hold on the upper-cased copy too.
    if (ignoreCase) return obPosWholeWord(obUpperCase(subStr), obUpperCase(s), false, true, offset);
    const int32_t len = Length32(subStr), total = Length32(s);
    // After a rejected match the search resumes at p + len, so matches overlapping a rejected one
    // are never tried.
    for (int32_t p = obPos(subStr, s, false, offset); p > 0; p = obPos(subStr, s, false, p + len)) {
        // s[p - 2] is the character just before a match at 1-based position p; a match at 1 needs
        // no check.
        if (p > 1 && !IsWordDelimiter(s[p - 2])) continue;
        const int32_t after = p + len; // 1-based position of the character after the match
        // A match that reaches the end of s counts as ending a word.
        if (after > total || IsWordDelimiter(s[after - 1])) return p;
    }
    return 0;
}

bool obFindInBuffer(std::string_view pattern, const void *buffer, int32_t size, int32_t &position, int32_t start) {
    const int32_t n = static_cast<int32_t>(pattern.size());
    // Rejects an empty pattern, a null buffer, a start outside [0, size] and a pattern longer than
    // the rest, so bytes[i + n - 1] below stays inside the buffer.
    if (n == 0 || !buffer || start < 0 || start > size || n > size - start) return false;
    const auto *bytes = static_cast<const char *>(buffer);
    const char first = pattern.front(), last = pattern.back();
    for (int32_t i = start; i <= size - n; ++i) {
        // The first and last bytes reject most candidates before the full comparison.
        if (bytes[i] != first || bytes[i + n - 1] != last) continue;
        if (std::memcmp(bytes + i, pattern.data(), n) == 0) {
            // position is written only on success; a failed search leaves it as it was.
            position = i;
            return true;
        }
    }
    return false;
}

// ---- Splitting and building ---------------------------------------------------------

int32_t obExplodeString(const wchar_t *p, int32_t len, std::wstring_view delimiters, const TORBExplodeProc &proc) {
    // A null or empty buffer makes no calls, so an empty string yields no parts at all.
    if (!p || len < 1) return 0;
    // With a single delimiter each character is compared directly instead of being searched for in
    // delimiters.
    const bool single = delimiters.size() == 1;
    const wchar_t only = single ? delimiters[0] : 0;
    auto isDelimiter = [&](wchar_t c) { return single ? c == only : delimiters.find(c) != std::wstring_view::npos; };
    const wchar_t *end = p + len, *start = p;
    int32_t calls = 0;
    bool continueScan = true;
    // Each delimiter, and the end, hands [start, q) to proc: "a,,b" gives "a", "" and "b" (3
    // calls), and "a," gives "a" and "" (2 calls).
    for (const wchar_t *q = p; continueScan; ++q) {
        if (q < end && !isDelimiter(*q)) continue;
        ++calls;
        // proc may clear continueScan to stop after this part; the loop condition then ends the
        // walk.
        proc(start, q, continueScan);
        if (q >= end) break;
        start = q + 1;
    }
    return calls;
}

int32_t obExplodeString(std::wstring_view s, std::wstring_view delimiters, std::vector<std::wstring> &parts) {
    // One part per delimiter character plus one; for an empty s the vector holds one empty string
    // while 0 is returned.
    parts.assign(static_cast<size_t>(obCountChars(s, delimiters)) + 1, std::wstring());
    size_t next = 0;
    return obExplodeString(s.data(), Length32(s), delimiters, [&](const wchar_t *start, const wchar_t *finish, bool &) {
        parts[next++].assign(start, finish);
    });
}

int32_t obExplodeStringAsIntegerArray(std::wstring_view s, wchar_t delimiter, int32_t *values, int32_t maxCount) {
    if (!values || maxCount < 1) return 0;
    int32_t stored = 0;
    const wchar_t delimiters[] = {delimiter};
    obExplodeString(s.data(), Length32(s), std::wstring_view(delimiters, 1),
                    [&](const wchar_t *start, const wchar_t *finish, bool &continueScan) {
                        const int64_t value = obStrToInt64Def(start, obCharCount(start, finish), 0);
                        // Keeps only the low 32 bits of the value; a part that is not a plain
                        // integer stores 0.
                        values[stored++] = static_cast<int32_t>(static_cast<uint32_t>(value));
                        // Stops once maxCount values are stored, so values is never written past
                        // maxCount.
                        continueScan = stored < maxCount;
                    });
    return stored;
}

RECT obStringToRect(std::wstring_view s) {
    int32_t v[4] = {0, 0, 0, 0};
    // Missing values stay 0 and extra ones are ignored: "1,2" gives {1, 2, 0, 0}.
    obExplodeStringAsIntegerArray(s, L',', v, 4);
    return RECT{v[0], v[1], v[2], v[3]};
}

std::wstring obRectToString(const RECT &r) {
    return Format(kRectFormat, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top), static_cast<int32_t>(r.right),
                  static_cast<int32_t>(r.bottom));
}

std::wstring obIntToTwoDigitStr(int32_t value) {
    std::wstring text = std::to_wstring(value);
    // Only 0 to 9 gain a leading zero: 7 gives "07", while 12 and -3 stay "12" and "-3".
    return value >= 0 && value <= 9 ? L"0" + text : text;
}

std::wstring obStringReplace(std::wstring_view s, std::wstring_view oldPattern, std::wstring_view newPattern,
                             bool wholeWords, bool ignoreCase) {
    if (oldPattern.empty()) return std::wstring(s);
    // The search runs on upper-cased copies when case is ignored; the text copied into
    // the result always comes from s (the case mapping keeps every position).
    const std::wstring upperS = ignoreCase ? obUpperCase(s) : std::wstring();
    const std::wstring upperOld = ignoreCase ? obUpperCase(oldPattern) : std::wstring();
    const std::wstring_view searchIn = ignoreCase ? std::wstring_view(upperS) : s;
    const std::wstring_view searchFor = ignoreCase ? std::wstring_view(upperOld) : oldPattern;
    const int32_t total = Length32(s), oldLen = Length32(oldPattern);

    std::wstring result;
    int32_t position = 1;
    while (true) {
        // Always case-sensitive here, because with ignoreCase both sides are already upper-cased
        // copies.
        const int32_t p = obPosWholeWord(searchFor, searchIn, false, wholeWords, position);
        if (p == 0) {
            // With no match at all, s is returned whole without building anything.
            if (position == 1) return std::wstring(s);
            result.append(s.substr(position - 1));
            return result;
        }
        // Copies the gap since the last match from s, then the new text: "a-b-c" with "-" to "+"
        // gives "a+" at 2, "b+" at 4, then the tail "c", so "a+b+c".
        result.append(s.substr(position - 1, p - position)).append(newPattern);
        position = p + oldLen;
        // A match that ends exactly at the end of s leaves no tail to append.
        if (position > total) return result;
    }
}

std::wstring obRemoveChar(std::wstring_view s, wchar_t c) {
    std::wstring result;
    result.reserve(s.size());
    for (wchar_t x : s)
        if (x != c) result.push_back(x);
    return result;
}

std::wstring obDecodeLineBreaks(std::wstring_view s) {
    std::wstring result;
    result.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The two-character sequence backslash, 'n' becomes CR LF; a backslash at the very end, or
        // before anything else, is kept as it is.
        if (s[i] == L'\\' && i + 1 < s.size() && s[i + 1] == L'n') {
            result.append(L"\r\n");
            ++i;
        } else {
            result.push_back(s[i]);
        }
    }
    return result;
}

std::wstring obDupeString(std::wstring_view s, int32_t count) {
    if (count <= 0 || s.empty()) return std::wstring();
    const int64_t total = static_cast<int64_t>(s.size()) * count;
    // The product is checked in 64 bits before the builder is asked for that capacity.
    if (total > INT32_MAX) throw EOutOfMemory();
    TORBPooledStringBuilder builder(static_cast<int32_t>(total));
    for (int32_t i = 0; i < count; ++i) builder->Append(s);
    return builder->ToString();
}

std::wstring obTrim(std::wstring_view s) {
    // Characters below 0x21 (space and the control characters) are stripped from both ends; an
    // all-blank string gives an empty one.
    size_t first = 0, last = s.size();
    while (first < last && s[first] < 0x21) ++first;
    while (last > first && s[last - 1] < 0x21) --last;
    return std::wstring(s.substr(first, last - first));
}

std::wstring obMakeString(const wchar_t *p, int32_t len) {
    if (!p || len < 1) return std::wstring();
    return std::wstring(p, static_cast<size_t>(len));
}

std::wstring obMakeStringFromRange(const wchar_t *start, const wchar_t *finish) {
    return obMakeString(start, obCharCount(start, finish));
}

void obCopyStringToBuffer(wchar_t *dest, std::wstring_view s, int32_t maxLen) {
    if (!dest || maxLen < 1) return;
    // The whole buffer is zeroed first, so a shorter string ends with a terminator, while one of
    // maxLen or more characters fills the buffer with none.
    std::fill_n(dest, maxLen, L'\0');
    std::copy_n(s.data(), std::min<size_t>(s.size(), static_cast<size_t>(maxLen)), dest);
}

std::wstring obAnsiToString(std::string_view a, uint32_t codePage) {
    if (a.empty()) return std::wstring();
    const int n = static_cast<int>(a.size());
    // A first call with no output buffer asks for the length needed; failure (0) gives an empty
    // string.
    const int needed = MultiByteToWideChar(codePage, 0, a.data(), n, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(needed), L'\0');
    // The second call must write exactly the length reported, otherwise the result is empty.
    if (MultiByteToWideChar(codePage, 0, a.data(), n, result.data(), needed) != needed) return std::wstring();
    return result;
}

std::wstring obAnsiToString(std::string_view a) { return obAnsiToString(a, static_cast<uint32_t>(DefaultCodePage)); }

// ---- Numbers in character buffers ---------------------------------------------------

bool obTryStrToInt64(const wchar_t *p, int32_t len, int64_t &value) {
    if (!p || len < 1) return false;
    // Only a leading '-' is accepted as a sign; '+', spaces and a lone "-" make the text invalid.
    const bool negative = p[0] == L'-';
    const int32_t first = negative ? 1 : 0;
    if (first >= len) return false;
    uint64_t accumulated = 0; // unsigned, so that overflow wraps instead of being undefined
    for (int32_t i = first; i < len; ++i) {
        if (!obIsDigit(p[i])) return false;
        accumulated = accumulated * 10 + static_cast<uint64_t>(DigitValue(p[i]));
    }
    // The negation is done unsigned and then cast: "-5" accumulates 5, which becomes 2^64 - 5 and
    // casts to -5.
    value = static_cast<int64_t>(negative ? 0 - accumulated : accumulated);
    return true;
}

int64_t obStrToInt64Def(const wchar_t *p, int32_t len, int64_t defaultValue) {
    int64_t value;
    return obTryStrToInt64(p, len, value) ? value : defaultValue;
}

// ---- Clock times --------------------------------------------------------------------

namespace {
// Reads exactly two digits at p into value and moves p past them.
bool TakeTwoDigits(const wchar_t *&p, float &value) {
    // p[1] is read only when p[0] is a digit, so the buffer's terminator stops reading.
    if (!obIsDigit(p[0]) || !obIsDigit(p[1])) return false;
    value = static_cast<float>(DigitValue(p[0]) * 10 + DigitValue(p[1]));
    p += 2;
    return true;
}

// A time ends at a space, control character or terminator, or at a closing bracket.
bool EndsTime(wchar_t c) { return c < 0x21 || c == L')' || c == L']'; }
} // namespace

// Accepts m:ss or h:mm:ss with one or two leading digits and an optional fraction; "1:02:03.5"
// gives 1 * 60 + 2 = 62, then 62 * 60 + 3 = 3723, then the digits after the dot read as
// milliseconds, 5 / 1000, for 3723.005. p moves only on success.
bool TORBTimeFormat::Parse(const wchar_t *&p, float &seconds) {
    if (!p) return false;
    const wchar_t *q = p;
    if (!obIsDigit(*q)) return false;
    float first = static_cast<float>(DigitValue(*q++));
    if (obIsDigit(*q)) first = first * 10 + static_cast<float>(DigitValue(*q++));
    // q is advanced even when the separator is wrong, but q is local, so p stays untouched on
    // failure.
    if (*q++ != L':') return false;
    float group;
    if (!TakeTwoDigits(q, group)) return false;
    float value = first * 60 + group;
    if (*q == L':') {
        ++q;
        if (!TakeTwoDigits(q, group)) return false;
        value = value * 60 + group;
    }
    if (*q == L'.') {
        const wchar_t *digits = ++q;
        while (obIsDigit(*q)) ++q;
        int64_t millis;
        // A dot with no digits after it fails, because an empty run is not a valid integer.
        if (!obTryStrToInt64(digits, obCharCount(digits, q), millis)) return false;
        if (millis > 0) value += static_cast<float>(millis) / 1000.0f;
    }
    if (!EndsTime(*q)) return false;
    seconds = value;
    p = q;
    return true;
}

// ---- String builder -----------------------------------------------------------------

namespace {
// Builders of this many characters or more are not kept in the pool.
constexpr int32_t kMaxPooledCapacity = 1048576;
// At most this many idle builders are kept for reuse.
constexpr int kPoolSize = 4;
// Newest builder first. Only ever touched by atomic exchanges.
std::atomic<TORBStringBuilder *> BuilderPool[kPoolSize];
} // namespace

TORBStringBuilder::TORBStringBuilder(int32_t capacity) { SetCapacity(capacity); }

TORBStringBuilder *TORBStringBuilder::Get(int32_t capacity) {
    for (auto &slot : BuilderPool) {
        // The exchange claims a builder atomically, so two threads can never take the same one.
        TORBStringBuilder *builder = slot.exchange(nullptr);
        if (!builder) continue;
        std::unique_ptr<TORBStringBuilder> owned(builder); // freed when the capacity cannot be had
        // The length is reset before SetCapacity, so that any non-negative capacity passes its
        // length check.
        owned->FLength = 0;
        owned->SetCapacity(capacity);
        return owned.release();
    }
    return new TORBStringBuilder(capacity);
}

void TORBStringBuilder::Release(TORBStringBuilder *builder) {
    if (!builder) return;
    // A builder that was once large may still hold its memory after shrinking: judge both.
    if (builder->FCapacity >= kMaxPooledCapacity || builder->AllocatedCapacity() >= kMaxPooledCapacity) {
        delete builder;
        return;
    }
    // Each slot takes the builder in hand and hands on its previous occupant, so the newest
    // sits first and whatever falls off the last slot is the oldest.
    for (auto &slot : BuilderPool) {
        // Pool [A, B, empty, empty] releasing X: the first slot takes X and gives back A, the
        // second takes A and gives back B, the third takes B and gives back nothing, leaving [X,
        // A, B, empty].
        builder = slot.exchange(builder);
        if (!builder) return;
    }
    // Every slot was occupied, so the oldest builder, pushed off the last slot, is freed.
    delete builder;
}

void TORBStringBuilder::SetCapacity(int32_t value) {
    if (value == FCapacity) return;
    // Capacity can never drop below the current length.
    if (value < FLength) throw ERangeError(Format(kListCapacityError, value));
    FData.resize(static_cast<size_t>(value));
    FCapacity = value;
}

void TORBStringBuilder::SetLength(int32_t value) {
    if (value < 0) throw ERangeError(Format(kParamIsNegative, kValueParam));
    if (value > FCapacity) Grow(value);
    FLength = value;
}

void TORBStringBuilder::Grow(int32_t minCapacity) {
    // Grows by half, or to twice the request when that is not enough: capacity 100 needing 120
    // becomes 150, needing 200 becomes 400; past INT32_MAX it falls back to exactly minCapacity.
    int64_t capacity = static_cast<int64_t>(FCapacity) * 3 / 2;
    if (minCapacity > capacity) capacity = static_cast<int64_t>(minCapacity) * 2;
    if (capacity > INT32_MAX) capacity = minCapacity;
    SetCapacity(static_cast<int32_t>(capacity));
}

void TORBStringBuilder::EnsureRoom(int32_t count) {
    // The sum is taken in 64 bits, so a large count cannot wrap around before the check.
    const int64_t needed = static_cast<int64_t>(FLength) + count;
    if (needed > INT32_MAX) throw EOutOfMemory();
    if (needed > FCapacity) Grow(static_cast<int32_t>(needed));
}

TORBStringBuilder &TORBStringBuilder::Append(const wchar_t *p, int32_t count) {
    if (count < 1) return *this;
    EnsureRoom(count);
    FastMove(p, FData.data() + FLength, count * static_cast<int32_t>(sizeof(wchar_t)));
    FLength += count;
    return *this;
}

TORBStringBuilder &TORBStringBuilder::Append(std::wstring_view s) { return Append(s.data(), Length32(s)); }

TORBStringBuilder &TORBStringBuilder::Append(wchar_t c) {
    EnsureRoom(1);
    FData[static_cast<size_t>(FLength++)] = c;
    return *this;
}

TORBStringBuilder &TORBStringBuilder::Append(std::wstring_view s, int32_t startIndex, int32_t count) {
    const int32_t total = Length32(s);
    // A negative count means to the end of s: "hello" from index 2 with count -1 takes 3
    // characters, "llo".
    if (count < 0) count = total - startIndex;
    if (startIndex < 0 || startIndex > total || static_cast<int64_t>(startIndex) + count > total)
        throw ERangeError(Format(kListIndexError, startIndex));
    return Append(s.data() + startIndex, count);
}

std::wstring TORBStringBuilder::ToString() const { return std::wstring(FData.data(), static_cast<size_t>(FLength)); }

std::wstring TORBStringBuilder::ToString(int32_t startIndex, int32_t count) const {
    // A zero count gives an empty string before any index is checked, even for an out-of-range
    // startIndex.
    if (count == 0) return std::wstring();
    if (count < 0) throw ERangeError(Format(kParamIsNegative, kCountParam));
    if (startIndex < 0 || startIndex >= FLength) throw ERangeError(Format(kListIndexError, startIndex));
    if (static_cast<int64_t>(startIndex) + count > FLength)
        throw ERangeError(Format(kListIndexError, static_cast<int64_t>(startIndex) + count - 1));
    return std::wstring(FData.data() + startIndex, static_cast<size_t>(count));
}

void FinalizeORBUtilsStrings() {
    // Frees only the idle builders held in the pool.
    for (auto &slot : BuilderPool) delete slot.exchange(nullptr);
}

std::array<std::wstring, 4> TORBSizeUnitStrs::Units;

// ---- Hexadecimal coding -------------------------------------------------------------

namespace {
// Entry i holds the two lower-case digits of i, high digit first.
struct THexPairTable {
    wchar_t Pairs[256][2];
    constexpr THexPairTable() : Pairs() {
        for (int i = 0; i < 256; ++i) {
            Pairs[i][0] = kHexDigits[i >> 4];
            Pairs[i][1] = kHexDigits[i & 15];
        }
    }
};
// Built at compile time; Encode copies two characters per byte, so 0xA7 becomes "a7".
constexpr THexPairTable HexPairs;
} // namespace

bool TORBHexcode::TryHexDigit(wchar_t c, uint8_t &value) {
    if (c >= L'0' && c <= L'9')
        value = static_cast<uint8_t>(c - L'0');
    else if (c >= L'a' && c <= L'f')
        value = static_cast<uint8_t>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
        value = static_cast<uint8_t>(c - L'A' + 10);
    else
        return false;
    return true;
}

bool TORBHexcode::TryDecodeByte(wchar_t hi, wchar_t lo, uint8_t &b) {
    uint8_t h, l;
    if (!TryHexDigit(hi, h) || !TryHexDigit(lo, l)) return false;
    // The high digit fills the upper four bits: '1', 'F' give 0x1F.
    b = static_cast<uint8_t>(h << 4 | l);
    return true;
}

uint8_t TORBHexcode::DecodeByte(wchar_t hi, wchar_t lo) {
    uint8_t b;
    // Invalid digits give 0, which cannot be told apart from "00".
    return TryDecodeByte(hi, lo, b) ? b : 0;
}

std::wstring TORBHexcode::Encode(const void *data, int32_t size) {
    if (!data || size < 1) return std::wstring();
    std::wstring text(static_cast<size_t>(size) * 2, L'\0');
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (int32_t i = 0; i < size; ++i) std::copy_n(HexPairs.Pairs[bytes[i]], 2, &text[static_cast<size_t>(i) * 2]);
    return text;
}

wchar_t *obWordToHex(uint16_t value, wchar_t *dest) {
    // High byte first: 0x12AB writes "12ab"; returns the position just past the four characters,
    // with no terminator written.
    dest = std::copy_n(HexPairs.Pairs[value >> 8], 2, dest);
    return std::copy_n(HexPairs.Pairs[value & 0xFF], 2, dest);
}

std::wstring TORBHexcode::Encode(TStream *stream) {
    if (!stream) return std::wstring();
    const int64_t size = stream->Size();
    // The text is twice the byte count, so sizes above half of INT32_MAX are refused.
    if (size > INT32_MAX / 2) throw EOutOfMemory();
    // A memory stream is encoded straight from its memory.
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(stream))
        return Encode(memory->Memory(), static_cast<int32_t>(size));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const int64_t position = stream->Position();
    stream->SetPosition(0);
    stream->ReadBuffer(bytes.data(), size);
    stream->SetPosition(position);
    return Encode(bytes.data(), static_cast<int32_t>(size));
}

bool TORBHexcode::Decode(std::wstring_view text, TStream *stream) {
    // Empty or odd-length text, or a null stream, gives false with nothing written.
    if (text.empty() || !stream || text.size() % 2 != 0) return false;
    // Decoded completely before anything is written, so that a bad digit anywhere leaves
    // the stream's content, size and position as they were.
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!TryDecodeByte(text[2 * i], text[2 * i + 1], bytes[i])) return false;
    // The bytes are written at the stream's current position.
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return true;
}
