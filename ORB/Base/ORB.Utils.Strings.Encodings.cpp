/*
 * Keeps a process-wide cache of encodings keyed by code page, each created on first request under
 * a lock and owned by the cache until FinalizeORBUtilsStringsEncodings frees them.
 * InitializeORBUtilsStringsEncodings must run before any look-up of a non-zero code page, and
 * pointers handed out stay valid only until finalization. Detection picks an encoding from a
 * byte-order mark at the start of a buffer or stream. obStreamReadText chains stream detection
 * with decoding of everything after the mark.
 */
#include "ORB.Utils.Strings.Encodings.h"

#include "ORB.Threading.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>

namespace {
const wchar_t kUTF8Name[] = L"utf-8";
const wchar_t kNotInitialized[] = L"Encodings are not initialized";

// Length of the longest byte-order mark checked (UTF-8's three bytes), so stream detection never
// reads more than this.
constexpr size_t kMaxPreamble = 3;

// Encodings by code page, created once each and owned here until shut-down.
struct TEncodingCache {
    TORBCriticalSection Lock;
    std::map<uint32_t, TOwned<TEncoding>> Items;
};
std::unique_ptr<TEncodingCache> GCache;

TEncodingCache &Cache() {
    // Raised for any cached look-up made before initialization or after finalization.
    if (!GCache) throw EInvalidOperation(kNotInitialized);
    return *GCache;
}

// A buffer shorter than the mark is rejected first, so std::equal never reads past count bytes.
bool StartsWith(const uint8_t *bytes, size_t count, std::initializer_list<uint8_t> mark) {
    if (count < mark.size()) return false;
    return std::equal(mark.begin(), mark.end(), bytes);
}
} // namespace

// ---- TORBEncodings ----

TEncoding *TORBEncodings::Default() { return Get(static_cast<uint32_t>(DefaultCodePage)); }

TEncoding *TORBEncodings::Get(uint32_t codePage) {
    // Code page 0 bypasses the cache entirely, so it works even while the cache does not exist.
    if (codePage == 0) return TEncoding::ANSI();
    TEncodingCache &cache = Cache();
    // The map is not safe to read while another thread inserts, so every look-up holds
    // the lock; it is held only for a find unless the code page is new.
    auto guard = cache.Lock.Lock();
    auto found = cache.Items.find(codePage);
    if (found != cache.Items.end()) return found->second.get();
    // Created before insertion: if GetEncoding raises, nothing is stored and a later call tries
    // again.
    TOwned<TEncoding> created = TEncoding::GetEncoding(codePage);
    // The pointer is taken before the move empties created; map nodes never move, so it stays
    // valid until finalization.
    TEncoding *result = created.get();
    cache.Items.emplace(codePage, std::move(created));
    return result;
}

TEncoding *TORBEncodings::Get(const std::wstring &name) {
    if (obSameText(name, kUTF8Name)) return TEncoding::UTF8();
    // The name only serves to find a code page; the result comes from the cache, so one code page
    // always yields the same pointer.
    const uint32_t codePage = TEncoding::GetEncoding(name)->CodePage();
    return Get(codePage);
}

std::wstring TORBEncodings::GetName(const TEncoding *encoding) {
    std::wstring name = encoding->EncodingName();
    // Keeps the text between the first '(' and the next ')', or to the end when ')' is absent:
    // "Western European (Windows)" gives "windows".
    const size_t open = name.find(L'(');
    if (open != std::wstring::npos) {
        const size_t close = name.find(L')', open + 1);
        name = name.substr(open + 1, close == std::wstring::npos ? std::wstring::npos : close - open - 1);
    }
    return obLowerCase(name);
}

TEncoding *TORBEncodings::ASCII() {
    try {
        return TEncoding::ASCII();
    } catch (const Exception &) { return TEncoding::ANSI(); }
}

// ---- Detection and reading ----

TEncoding *obDetectEncoding(const uint8_t *bytes, size_t count, int32_t &preambleLength, TEncoding *defaultEncoding) {
    // Each mark is checked against the buffer's start; with none found, preambleLength is 0.
    if (StartsWith(bytes, count, {0xEF, 0xBB, 0xBF})) {
        preambleLength = 3;
        return TEncoding::UTF8();
    }
    if (StartsWith(bytes, count, {0xFF, 0xFE})) {
        preambleLength = 2;
        return TEncoding::Unicode();
    }
    if (StartsWith(bytes, count, {0xFE, 0xFF})) {
        preambleLength = 2;
        return TEncoding::BigEndianUnicode();
    }
    preambleLength = 0;
    return defaultEncoding ? defaultEncoding : TORBEncodings::Default();
}

TEncoding *obDetectEncoding(const std::vector<uint8_t> &bytes, int32_t &preambleLength, TEncoding *defaultEncoding) {
    return obDetectEncoding(bytes.data(), bytes.size(), preambleLength, defaultEncoding);
}

TEncoding *obStreamDetectEncoding(TStream *stream, TEncoding *defaultEncoding) {
    uint8_t head[kMaxPreamble];
    int32_t count = 0;
    // Read may return fewer bytes than asked, so it loops until 3 bytes are in or the stream ends;
    // count can be anywhere from 0 to 3.
    while (count < static_cast<int32_t>(kMaxPreamble)) {
        const int32_t done = stream->Read(head + count, static_cast<int32_t>(kMaxPreamble) - count);
        if (done <= 0) break;
        count += done;
    }
    int32_t preambleLength = 0;
    TEncoding *result = obDetectEncoding(head, static_cast<size_t>(count), preambleLength, defaultEncoding);
    // Steps back over the bytes read beyond the mark: reading FF FE 41 gives preambleLength 2 and
    // a seek of -1; with no mark it seeks back by count, restoring the start.
    stream->Seek(preambleLength - count, soCurrent);
    return result;
}

bool obIsUTF16LE(const TEncoding *encoding) {
    // Code pages are compared, not pointers, so any UTF-16 LE instance matches; nullptr is never
    // UTF-16 LE.
    return encoding && encoding->CodePage() == TEncoding::Unicode()->CodePage();
}

void obStreamReadText(TStream *stream, TEncoding *defaultEncoding, std::wstring &text) {
    TEncoding *encoding = nullptr;
    obStreamReadText(stream, defaultEncoding, text, encoding);
}

void obStreamReadText(TStream *stream, TEncoding *defaultEncoding, std::wstring &text, TEncoding *&encoding) {
    encoding = obStreamDetectEncoding(stream, defaultEncoding);
    text.clear();
    // Measured after detection, so the byte-order mark is not part of the decoded bytes.
    const int64_t remaining = stream->Size() - stream->Position();
    if (remaining <= 0) return;
    // A size too large for the buffer raises EOutOfMemory before any allocation is attempted.
    if (static_cast<uint64_t>(remaining) > SIZE_MAX / 2) throw EOutOfMemory();
    std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
    stream->ReadBuffer(bytes.data(), remaining);
    text = encoding->GetString(bytes); // UTF-16 LE: the code units, an odd last byte ignored
}

// ---- Module ----

void InitializeORBUtilsStringsEncodings() { GCache = std::make_unique<TEncodingCache>(); }

// Frees every cached encoding; pointers handed out earlier must no longer be used, and cached
// look-ups raise again until re-initialization.
void FinalizeORBUtilsStringsEncodings() { GCache.reset(); }
