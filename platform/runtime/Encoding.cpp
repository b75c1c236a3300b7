/*
 * Implements text encodings on the Windows code-page converters. GetBytes and GetString return
 * empty results for empty input and otherwise call the virtual DoGetBytes and DoGetString. The
 * base class carries these out with WideCharToMultiByte and MultiByteToWideChar for its code page,
 * while the UTF-16 classes use byte-by-byte loops. The five shared encodings are function-local
 * statics, created on first use and kept until exit. GetEncoding makes new caller-owned objects,
 * giving UTF-16 and UTF-8 their own classes and every other code page a TMBCSEncoding; names
 * become code pages through an exact-name table and then prefix-plus-number rules.
 */
#include "Encoding.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <memory>
#include <windows.h>

namespace {
const wchar_t kInvalidCodePage[] = L"Invalid code page";
const wchar_t kUnicodeName[] = L"1200  (Unicode)";
const wchar_t kBigEndianUnicodeName[] = L"1201  (Unicode - Big-Endian)";

constexpr uint32_t kASCIICodePage = 20127;
constexpr uint32_t kOEMUSCodePage = 437;
constexpr uint32_t kUTF16LE = 1200;
constexpr uint32_t kUTF16BE = 1201;

// Charset names that do not carry their code page in the text.
struct TCharsetName {
    const wchar_t *Name;
    uint32_t CodePage;
};
// Compared after NormalizedName, so every entry must be lowercase with no surrounding blanks.
const TCharsetName kCharsetNames[] = {
    {L"utf-8", CP_UTF8},
    {L"utf8", CP_UTF8},
    {L"utf-7", CP_UTF7},
    {L"utf-16", kUTF16LE},
    {L"utf-16le", kUTF16LE},
    {L"unicode", kUTF16LE},
    {L"utf-16be", kUTF16BE},
    {L"unicodefffe", kUTF16BE},
    {L"us-ascii", kASCIICodePage},
    {L"ascii", kASCIICodePage},
    {L"latin1", 28591},
    {L"koi8-r", 20866},
    {L"koi8-u", 21866},
    {L"shift_jis", 932},
    {L"sjis", 932},
    {L"x-sjis", 932},
    {L"euc-jp", 20932},
    {L"iso-2022-jp", 50220},
    {L"gb2312", 936},
    {L"gbk", 936},
    {L"gb18030", 54936},
    {L"big5", 950},
    {L"euc-kr", 51949},
    {L"ks_c_5601-1987", 949},
    {L"tis-620", 874},
    {L"macintosh", 10000},
    {L"x-mac-cyrillic", 10007},
};
// Prefixes followed by a decimal number: the number is the code page, or for ISO 8859
// the part number (ISO-8859-5 is code page 28595).
struct TCharsetPrefix {
    const wchar_t *Prefix;
    uint32_t Base;
};
// Tried in order. Example: "windows-1251" yields the number 1251, added to base 0.
const TCharsetPrefix kCharsetPrefixes[] = {
    {L"iso-8859-", 28590}, {L"windows-", 0}, {L"cp", 0}, {L"ibm", 0}, {L"x-cp", 0},
};

// Trims blanks and tabs at both ends and lowercases, so " UTF-8 " matches "utf-8".
std::wstring NormalizedName(const std::wstring &name) {
    size_t first = name.find_first_not_of(L" \t");
    size_t last = name.find_last_not_of(L" \t");
    // An all-blank name becomes empty, which no entry matches, so CodePageOfName returns 0.
    std::wstring result = first == std::wstring::npos ? std::wstring() : name.substr(first, last - first + 1);
    for (auto &c : result) c = static_cast<wchar_t>(std::towlower(c));
    return result;
}

// 0 when text is not a plain decimal number of at most five digits.
uint32_t DecimalOf(std::wstring_view text) {
    // At most five digits keeps the value at or below 99999, well inside uint32. The text "0" also
    // returns 0, so "cp0" is rejected like a non-number.
    if (text.empty() || text.size() > 5) return 0;
    uint32_t result = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        result = result * 10 + static_cast<uint32_t>(c - L'0');
    }
    return result;
}

uint32_t CodePageOfName(const std::wstring &name) {
    const std::wstring key = NormalizedName(name);
    for (const auto &entry : kCharsetNames)
        if (key == entry.Name) return entry.CodePage;
    for (const auto &entry : kCharsetPrefixes) {
        std::wstring_view prefix(entry.Prefix);
        // The key must be longer than the prefix so that a number can follow; "cp" alone is
        // skipped.
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        uint32_t number = DecimalOf(std::wstring_view(key).substr(prefix.size()));
        // The first prefix that gives a non-zero number decides. A result of 0 means no match, and
        // GetEncoding(name) then raises.
        if (number != 0) return entry.Base + number;
    }
    return 0;
}

int CheckedLength(size_t count) {
    // The system conversion calls take int lengths, so longer input raises EEncodingError with the
    // invalid-code-page message rather than being cut.
    if (count > static_cast<size_t>(std::numeric_limits<int>::max())) throw EEncodingError(kInvalidCodePage);
    return static_cast<int>(count);
}

std::unique_ptr<TEncoding, TObjectDeleter> NewMBCS(uint32_t codePage) {
    // The TMBCSEncoding constructor may throw, so a code page the system lacks surfaces when ANSI
    // or ASCII first builds its static.
    return std::unique_ptr<TEncoding, TObjectDeleter>(new TMBCSEncoding(codePage));
}
} // namespace

// ---- TEncoding ----

std::vector<uint8_t> TEncoding::GetBytes(std::wstring_view text) const {
    // Returning early here means the Do methods only ever receive non-empty input.
    if (text.empty()) return {};
    return DoGetBytes(text);
}

std::wstring TEncoding::GetString(const uint8_t *data, size_t count) const {
    if (count == 0) return {};
    return DoGetString(data, count);
}

std::vector<uint8_t> TEncoding::DoGetBytes(std::wstring_view text) const {
    const int length = CheckedLength(text.size());
    // The first call, with no buffer, returns the byte count needed. It returns 0 on failure,
    // which leaves the result empty instead of raising; the second call fills the buffer.
    int size = WideCharToMultiByte(FCodePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::vector<uint8_t> result(static_cast<size_t>(std::max(size, 0)));
    if (size > 0)
        WideCharToMultiByte(FCodePage, 0, text.data(), length, reinterpret_cast<char *>(result.data()), size, nullptr,
                            nullptr);
    return result;
}

std::wstring TEncoding::DoGetString(const uint8_t *data, size_t count) const {
    const int length = CheckedLength(count);
    const char *source = reinterpret_cast<const char *>(data);
    // Same two-pass sizing as DoGetBytes, counting UTF-16 code units instead of bytes.
    int size = MultiByteToWideChar(FCodePage, 0, source, length, nullptr, 0);
    std::wstring result(static_cast<size_t>(std::max(size, 0)), L'\0');
    if (size > 0) MultiByteToWideChar(FCodePage, 0, source, length, result.data(), size);
    return result;
}

std::wstring TEncoding::EncodingName() const {
    CPINFOEXW info{};
    // Falls back to the bare code page number when the system has no description for it.
    if (GetCPInfoExW(FCodePage, 0, &info)) return info.CodePageName;
    return std::to_wstring(FCodePage);
}

TEncoding *TEncoding::ANSI() {
    // GetACP is read once, when the static is first built.
    static const auto instance = NewMBCS(GetACP());
    return instance.get();
}

TEncoding *TEncoding::ASCII() {
    static const auto instance = NewMBCS(IsValidCodePage(kASCIICodePage) ? kASCIICodePage : kOEMUSCodePage);
    return instance.get();
}

TEncoding *TEncoding::UTF8() {
    static const std::unique_ptr<TEncoding, TObjectDeleter> instance(new TUTF8Encoding);
    return instance.get();
}

TEncoding *TEncoding::Unicode() {
    static const std::unique_ptr<TEncoding, TObjectDeleter> instance(new TUnicodeEncoding);
    return instance.get();
}

TEncoding *TEncoding::BigEndianUnicode() {
    static const std::unique_ptr<TEncoding, TObjectDeleter> instance(new TBigEndianUnicodeEncoding);
    return instance.get();
}

bool TEncoding::IsStandardEncoding(const TEncoding *encoding) {
    // Compared by address, so an object from GetEncoding is not standard even when its code page
    // matches a shared one.
    return encoding && (encoding == ANSI() || encoding == ASCII() || encoding == UTF8() || encoding == Unicode() ||
                        encoding == BigEndianUnicode());
}

TOwned<TEncoding> TEncoding::GetEncoding(uint32_t codePage) {
    // Code pages 1200, 1201 and UTF-8 get their own classes, which supply the preambles and the
    // UTF-16 loops. Any other number goes to the TMBCSEncoding constructor, which raises for
    // unknown ones.
    switch (codePage) {
    case kUTF16LE:
        return New<TUnicodeEncoding>();
    case kUTF16BE:
        return New<TBigEndianUnicodeEncoding>();
    case CP_UTF8:
        return New<TUTF8Encoding>();
    default:
        return New<TMBCSEncoding>(codePage);
    }
}

TOwned<TEncoding> TEncoding::GetEncoding(const std::wstring &name) {
    const uint32_t codePage = CodePageOfName(name);
    if (codePage == 0) throw EEncodingError(kInvalidCodePage);
    return GetEncoding(codePage);
}

// ---- TMBCSEncoding ----

TMBCSEncoding::TMBCSEncoding(uint32_t codePage) : TEncoding(codePage) {
    // CP_ACP and friends are accepted by the system but are not code pages of their own.
    if (codePage <= CP_THREAD_ACP || !IsValidCodePage(codePage)) throw EEncodingError(kInvalidCodePage);
}

// UTF-8 converts through the system functions like any code page; the class differs only in its
// preamble.
TUTF8Encoding::TUTF8Encoding() : TMBCSEncoding(CP_UTF8) {}

// ---- UTF-16 ----

std::wstring TUnicodeEncoding::EncodingName() const { return kUnicodeName; }

std::vector<uint8_t> TUnicodeEncoding::DoGetBytes(std::wstring_view text) const {
    // Each UTF-16 code unit becomes two bytes, low byte first. Surrogate pairs pass through as
    // their two units.
    std::vector<uint8_t> result(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        result[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        result[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return result;
}

std::wstring TUnicodeEncoding::DoGetString(const uint8_t *data, size_t count) const {
    // Reads byte pairs low byte first. Integer division means 5 bytes yield 2 characters.
    std::wstring result(count / 2, L'\0');
    for (size_t i = 0; i < result.size(); ++i) result[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return result;
}

std::wstring TBigEndianUnicodeEncoding::EncodingName() const { return kBigEndianUnicodeName; }

std::vector<uint8_t> TBigEndianUnicodeEncoding::DoGetBytes(std::wstring_view text) const {
    // Same layout as TUnicodeEncoding, but with the high byte first.
    std::vector<uint8_t> result(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        result[2 * i] = static_cast<uint8_t>(text[i] >> 8);
        result[2 * i + 1] = static_cast<uint8_t>(text[i] & 0xFF);
    }
    return result;
}

std::wstring TBigEndianUnicodeEncoding::DoGetString(const uint8_t *data, size_t count) const {
    std::wstring result(count / 2, L'\0');
    // Pairs are read high byte first; an odd trailing byte is dropped as in the little-endian
    // form.
    for (size_t i = 0; i < result.size(); ++i) result[i] = static_cast<wchar_t>((data[2 * i] << 8) | data[2 * i + 1]);
    return result;
}
