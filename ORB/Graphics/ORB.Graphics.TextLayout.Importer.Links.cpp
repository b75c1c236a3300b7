#include "ORB.Graphics.TextLayout.Importer.Links.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include <cmath>
#include <string_view>

namespace {
constexpr std::wstring_view kMailtoPrefix = L"mailto:";
constexpr std::wstring_view kHttpsPrefix = L"https://";
constexpr std::wstring_view kTimePrefix = L"time:";
constexpr std::wstring_view kWwwPrefix = L"www.";
// The characters of the local part besides ASCII letters and digits.
constexpr std::wstring_view kLocalPartSymbols = L".!#$%&'*+/=?^_`{|}~-";
// A domain label holds at most 1 + 61 + 1 characters.
constexpr size_t kMaxLabelLength = 63;

bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool IsLocalPartChar(wchar_t c) { return IsAsciiAlnum(c) || kLocalPartSymbols.find(c) != std::wstring_view::npos; }

// [a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?
bool IsDomainLabel(std::wstring_view label) {
    if (label.empty() || label.size() > kMaxLabelLength) return false;
    if (!IsAsciiAlnum(label.front()) || !IsAsciiAlnum(label.back())) return false;
    for (wchar_t c : label)
        if (!IsAsciiAlnum(c) && c != L'-') return false;
    return true;
}

// Neither part can hold an "@" or, within a label, a ".", so the expression has exactly one
// way to match: the local part runs to the first "@" and the labels split at every ".".
bool MatchDomain(std::wstring_view domain) {
    for (;;) {
        const size_t dot = domain.find(L'.');
        if (!IsDomainLabel(domain.substr(0, dot))) return false;
        if (dot == std::wstring_view::npos) return true;
        domain.remove_prefix(dot + 1);
    }
}

std::wstring Prefixed(std::wstring_view prefix, std::wstring_view word) {
    std::wstring result;
    result.reserve(prefix.size() + word.size());
    result.append(prefix).append(word);
    return result;
}
} // namespace

bool obMatchEmailExpression(const wchar_t *p, int32_t length) {
    if (!p || length < 1) return false;
    const std::wstring_view word(p, static_cast<size_t>(length));
    const size_t at = word.find(L'@');
    if (at == 0 || at == std::wstring_view::npos) return false;
    for (wchar_t c : word.substr(0, at))
        if (!IsLocalPartChar(c)) return false;
    return MatchDomain(word.substr(at + 1));
}

bool obDetectEmailLink(const wchar_t *p, int32_t length, std::wstring &link) {
    if (!p || length < 1) return false;
    const std::wstring_view word(p, static_cast<size_t>(length));
    if (word.find(L'@') == std::wstring_view::npos || !obMatchEmailExpression(p, length)) return false;
    link = Prefixed(kMailtoPrefix, word);
    return true;
}

bool obDetectUrlLink(const wchar_t *p, int32_t length, std::wstring &link) {
    if (!p || length < 1) return false;
    const std::wstring_view word(p, static_cast<size_t>(length));
    if (obIsURIBuffer(p, length)) {
        link.assign(word);
        return true;
    }
    if (word.size() < 5 || !word.starts_with(kWwwPrefix)) return false;
    if (word.find(L'.', kWwwPrefix.size()) == std::wstring_view::npos) return false;
    link = Prefixed(kHttpsPrefix, word);
    return true;
}

bool obDetectTimeCodeLink(const wchar_t *p, int32_t length, std::wstring &link) {
    if (!p || length < 1 || p[0] < L'0' || p[0] > L'9') return false;
    // The parser reads up to a terminator, so it runs on a terminated copy of the word and
    // must stop exactly at its end.
    const std::wstring word(p, static_cast<size_t>(length));
    const wchar_t *scan = word.c_str();
    while (*scan != L'\0' && *scan < 0x21) ++scan;
    float seconds = 0;
    if (!TORBTimeFormat::Parse(scan, seconds) || scan != word.c_str() + word.size()) return false;
    link = Prefixed(kTimePrefix, std::to_wstring(static_cast<int64_t>(std::trunc(seconds))));
    return true;
}
