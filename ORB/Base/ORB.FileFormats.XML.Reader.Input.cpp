// The XML text reader's input: encoding detection, decoding the stream into the
// character buffer, and the switch to the encoding that the XML declaration names.
#include "ORB.FileFormats.XML.Reader.h"

#include "ORB.Utils.Strings.Encodings.h"

#include <algorithm>
#include <cstring>
#include <windows.h>

namespace {

const wchar_t kNotImplemented[] = L"Not implemented";
const wchar_t kUnknownEncoding[] = L"UnknownEncoding: %s";
const wchar_t kEbcdic[] = L"ebcdic";
const wchar_t kInvalidCharInEncoding[] = L"Invalid character in the given encoding.";
const wchar_t kLimitExceeded[] = L"The input document has exceeded a limit set by %s.";
const wchar_t kMaxCharactersInDocument[] = L"MaxCharactersInDocument";

constexpr int32_t kInitialBufferSize = 8192;
constexpr int32_t kAppendModeChars = 80; // per refill until the declaration is handled
constexpr int32_t kMinFreeChars = 8;     // room for the longest character of any decoder
constexpr int32_t kMinFreeBytes = 6;     // the byte buffer grows below this in append mode
constexpr int32_t kMaxBytesToMove = 128; // pending bytes move to the front below this count
constexpr uint32_t kUTF16LE = 1200;
constexpr uint32_t kUTF16BE = 1201;
constexpr int32_t kMaxCharBytes = 4; // longest byte sequence of one character in any code page

bool IsUTF16(uint32_t codePage) { return codePage == kUTF16LE || codePage == kUTF16BE; }

} // namespace

namespace {

// The start-up decoder before the declaration is known: one byte, one character. Bytes
// above 0x7F come out as U+0080..U+00FF; the text is decoded again after the declaration.
class TAsciiDecoder : public TORBXMLTextReader::TDecoder {
public:
    int32_t Decode(const uint8_t *bytes, int32_t count, bool, wchar_t *chars, int32_t maxChars, int32_t &bytesUsed,
                   bool &) override {
        const int32_t n = std::min(count, maxChars);
        for (int32_t i = 0; i < n; ++i) chars[i] = static_cast<wchar_t>(bytes[i]);
        bytesUsed = n;
        return n;
    }
    int64_t ByteCount(const wchar_t *, int32_t length) const override { return length; }
};

class TUTF16Decoder : public TORBXMLTextReader::TDecoder {
public:
    explicit TUTF16Decoder(bool bigEndian) : FBigEndian(bigEndian) {}
    int32_t Decode(const uint8_t *bytes, int32_t count, bool final, wchar_t *chars, int32_t maxChars,
                   int32_t &bytesUsed, bool &) override {
        const int32_t n = std::min(count / 2, maxChars);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t hi = FBigEndian ? bytes[2 * i] : bytes[2 * i + 1];
            const uint8_t lo = FBigEndian ? bytes[2 * i + 1] : bytes[2 * i];
            chars[i] = static_cast<wchar_t>((hi << 8) | lo);
        }
        bytesUsed = 2 * n;
        if (final && n == count / 2 && count % 2 == 1) bytesUsed = count; // a lone last byte is dropped
        return n;
    }
    int64_t ByteCount(const wchar_t *, int32_t length) const override { return 2 * static_cast<int64_t>(length); }

private:
    bool FBigEndian;
};

// UTF-8 and the system's code pages, converted strictly so that invalid bytes are errors.
class TCodePageDecoder : public TORBXMLTextReader::TDecoder {
public:
    explicit TCodePageDecoder(uint32_t codePage) : FCodePage(codePage) {
        // Some code pages (ISO-2022, GB18030, UTF-7) reject the strict flag itself.
        const char probe = 'a';
        wchar_t out;
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &probe, 1, &out, 1) == 0 &&
            GetLastError() == ERROR_INVALID_FLAGS)
            FFlags = 0;
    }

    int32_t Decode(const uint8_t *bytes, int32_t count, bool final, wchar_t *chars, int32_t maxChars,
                   int32_t &bytesUsed, bool &failed) override {
        // A byte never gives more than one code unit, so maxChars bytes always fit.
        int32_t n = std::min(count, maxChars);
        const bool all = final && n == count;
        if (FCodePage == CP_UTF8 && !all) n = CompleteUTF8Length(bytes, n);
        int32_t produced = Convert(bytes, n, chars, maxChars);
        if (produced > 0) {
            bytesUsed = n;
            return produced;
        }
        // Lower the count in case the conversion failed on a split character.
        if (FCodePage != CP_UTF8 && !all) {
            for (int32_t k = 1; k < kMaxCharBytes && n - k > 0; ++k) {
                produced = Convert(bytes, n - k, chars, maxChars);
                if (produced > 0) {
                    bytesUsed = n - k;
                    return produced;
                }
            }
        }
        return DecodeUpToFailure(bytes, count, final, chars, maxChars, bytesUsed, failed);
    }

    int64_t ByteCount(const wchar_t *text, int32_t length) const override {
        if (length <= 0) return 0;
        return WideCharToMultiByte(FCodePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    }

private:
    int32_t Convert(const uint8_t *bytes, int32_t count, wchar_t *chars, int32_t maxChars) const {
        if (count <= 0) return 0;
        return MultiByteToWideChar(FCodePage, FFlags, reinterpret_cast<const char *>(bytes), count, chars, maxChars);
    }

    // Characters one by one until one cannot be decoded.
    int32_t DecodeUpToFailure(const uint8_t *bytes, int32_t count, bool final, wchar_t *chars, int32_t maxChars,
                              int32_t &bytesUsed, bool &failed) const {
        int32_t pos = 0;
        int32_t produced = 0;
        while (pos < count && maxChars - produced >= 2) {
            int32_t got = 0;
            int32_t length = 1;
            for (; length <= kMaxCharBytes && pos + length <= count; ++length) {
                got = Convert(bytes + pos, length, chars + produced, maxChars - produced);
                if (got > 0) break;
            }
            if (got == 0) break;
            pos += length;
            produced += got;
        }
        bytesUsed = pos;
        // Nothing decodable: either the bytes are bad or the character is still incomplete.
        if (produced == 0 && (final || count >= kMaxCharBytes)) failed = true;
        return produced;
    }

    // n, shortened so that an incomplete sequence at the end stays for the next refill.
    static int32_t CompleteUTF8Length(const uint8_t *bytes, int32_t n) {
        int32_t i = n - 1;
        while (i >= 0 && n - i <= 6 && (bytes[i] & 0xC0) == 0x80) --i;
        if (i < 0 || n - i > 6) return n;
        const uint8_t lead = bytes[i];
        int32_t expected = 0;
        if ((lead & 0xE0) == 0xC0)
            expected = 1;
        else if ((lead & 0xF0) == 0xE0)
            expected = 2;
        else if ((lead & 0xF8) == 0xF0)
            expected = 3;
        else if ((lead & 0xFC) == 0xF8)
            expected = 4;
        else if ((lead & 0xFE) == 0xFC)
            expected = 5;
        return n - 1 - i < expected ? i : n;
    }

    uint32_t FCodePage;
    DWORD FFlags = MB_ERR_INVALID_CHARS;
};

} // namespace

void TORBXMLTextReader::InitStreamInput(TStream *stream, TEncoding *defaultEncoding) {
    FPs.Stream = stream;
    FPs.Bytes.assign(kInitialBufferSize, 0);
    FPs.Chars.assign(kInitialBufferSize + 1, L'\0');
    while (FPs.BytesUsed < 4) {
        const int32_t read = stream->Read(FPs.Bytes.data() + FPs.BytesUsed, kInitialBufferSize - FPs.BytesUsed);
        if (read <= 0) {
            FPs.IsStreamEof = true;
            break;
        }
        FPs.BytesUsed += read;
    }
    SetupEncoding(defaultEncoding ? defaultEncoding : DetectEncoding());
    const std::vector<uint8_t> preamble = FPs.Encoding->GetPreamble();
    const int32_t preambleLength = static_cast<int32_t>(preamble.size());
    if (preambleLength > 0 && FPs.BytesUsed >= preambleLength &&
        std::equal(preamble.begin(), preamble.end(), FPs.Bytes.begin()))
        FPs.BytePos = preambleLength;
    FPs.DocumentStartBytePos = FPs.BytePos;
    FPs.AppendMode = true;
    ReadData();
}

// From the first two 16-bit words, read big-endian. nullptr: no encoding recognized.
TEncoding *TORBXMLTextReader::DetectEncoding() {
    if (FPs.BytesUsed < 2) return nullptr;
    const uint8_t *b = FPs.Bytes.data();
    const uint16_t w1 = static_cast<uint16_t>((b[0] << 8) | b[1]);
    const uint16_t w2 = FPs.BytesUsed >= 4 ? static_cast<uint16_t>((b[2] << 8) | b[3]) : 0;
    switch (w1) {
    case 0x0000:
        if (w2 == 0x003C || w2 == 0x3C00 || w2 == 0xFEFF || w2 == 0xFFFE) throw ENotImplemented(kNotImplemented);
        return nullptr;
    case 0x003C:
    case 0xFEFF:
        if (w2 == 0) throw ENotImplemented(kNotImplemented);
        return TEncoding::BigEndianUnicode();
    case 0x3C00:
    case 0xFFFE:
        if (w2 == 0) throw ENotImplemented(kNotImplemented);
        return TEncoding::Unicode();
    case 0xEFBB:
        return (w2 >> 8) == 0xBF ? TEncoding::UTF8() : nullptr;
    case 0x4C6F:
        if (w2 == 0xA794) ThrowUnknownEncoding(FPs.CharPos, kEbcdic);
        return nullptr;
    default:
        return nullptr;
    }
}

// nullptr: UTF-8 is recorded, but only the start-up decoder runs until the declaration.
void TORBXMLTextReader::SetupEncoding(TEncoding *encoding) {
    FPs.DecoderIsAscii = encoding == nullptr;
    if (!encoding) {
        FPs.Encoding = TEncoding::UTF8();
        FPs.Decoder = std::make_unique<TAsciiDecoder>();
        return;
    }
    FPs.Encoding = encoding;
    const uint32_t codePage = encoding->CodePage();
    if (IsUTF16(codePage))
        FPs.Decoder = std::make_unique<TUTF16Decoder>(codePage == kUTF16BE);
    else
        FPs.Decoder = std::make_unique<TCodePageDecoder>(codePage);
}

// Gives back the characters after the declaration and decodes them again with
// newEncoding. A 16-bit input keeps its byte order whatever UTF-16 name it declares.
void TORBXMLTextReader::SwitchEncoding(TEncoding *newEncoding) {
    const uint32_t oldCodePage = FPs.Encoding->CodePage();
    const bool sameEncoding = newEncoding->CodePage() == oldCodePage ||
                              (IsUTF16(newEncoding->CodePage()) && IsUTF16(oldCodePage) && !FPs.DecoderIsAscii);
    if (sameEncoding && !FPs.DecoderIsAscii) {
        FPs.AppendMode = false;
        return;
    }
    // In append mode the characters start at the document start and no byte was dropped.
    const int64_t consumedBytes = FPs.Decoder->ByteCount(FPs.Chars.data(), FPs.CharPos);
    FPs.BytePos = static_cast<int32_t>(std::min<int64_t>(FPs.DocumentStartBytePos + consumedBytes, FPs.BytesUsed));
    FCharactersInDocument -= FPs.CharsUsed - FPs.CharPos;
    FPs.CharsUsed = FPs.CharPos;
    FPs.Chars[FPs.CharsUsed] = L'\0';
    FPs.IsEof = false;
    FPs.AppendMode = false;
    SetupEncoding(newEncoding);
    ReadData();
}

void TORBXMLTextReader::SwitchEncodingToUTF8() {
    if (FPs.DecoderIsAscii)
        SwitchEncoding(TEncoding::UTF8());
    else
        FPs.AppendMode = false;
}

void TORBXMLTextReader::ThrowUnknownEncoding(int32_t pos, const std::wstring &name) {
    Throw(pos, kUnknownEncoding, {name});
}

void TORBXMLTextReader::GrowChars() {
    const size_t capacity = static_cast<size_t>(CharsCapacity());
    if (capacity > static_cast<size_t>(INT32_MAX / 2)) throw EOutOfMemory();
    FPs.Chars.resize(capacity * 2 + 1, L'\0');
}

// Reads bytes into the free part of the byte buffer until it is full or the stream ends.
void TORBXMLTextReader::ReadBytes() {
    const int32_t size = static_cast<int32_t>(FPs.Bytes.size());
    while (!FPs.IsStreamEof && FPs.BytesUsed < size) {
        const int32_t read = FPs.Stream->Read(FPs.Bytes.data() + FPs.BytesUsed, size - FPs.BytesUsed);
        if (read <= 0) {
            FPs.IsStreamEof = true;
            break;
        }
        FPs.BytesUsed += read;
    }
}

// Makes room in the buffers and decodes more characters after CharsUsed. Characters
// before CharPos may be dropped: callers keep CharPos at the first one they still need.
// Returns the number decoded; 0 means the input has ended.
int32_t TORBXMLTextReader::ReadData() {
    if (FPs.IsEof) return 0;
    int32_t maxChars;
    if (FPs.AppendMode) {
        if (CharsCapacity() - FPs.CharsUsed < kMinFreeChars) GrowChars();
        maxChars = std::min(kAppendModeChars, CharsCapacity() - FPs.CharsUsed);
        const int32_t byteSize = static_cast<int32_t>(FPs.Bytes.size());
        if (byteSize - FPs.BytesUsed < kMinFreeBytes && FPs.BytesUsed - FPs.BytePos < kMinFreeBytes) {
            if (byteSize > INT32_MAX / 2) throw EOutOfMemory();
            FPs.Bytes.resize(static_cast<size_t>(byteSize) * 2);
        }
    } else {
        const int32_t capacity = CharsCapacity();
        if (capacity - FPs.CharsUsed <= capacity / 2) {
            const int32_t keep = FPs.CharsUsed - FPs.CharPos;
            if (keep < capacity - 1) {
                std::memmove(FPs.Chars.data(), FPs.Chars.data() + FPs.CharPos, sizeof(wchar_t) * keep);
                FPs.LineStartPos -= FPs.CharPos;
                FPs.CharPos = 0;
                FPs.CharsUsed = keep;
            } else {
                GrowChars();
            }
        }
        maxChars = CharsCapacity() - FPs.CharsUsed;
        const int32_t pending = FPs.BytesUsed - FPs.BytePos;
        if (pending <= kMaxBytesToMove && FPs.BytePos > 0) {
            std::memmove(FPs.Bytes.data(), FPs.Bytes.data() + FPs.BytePos, pending);
            FPs.BytePos = 0;
            FPs.BytesUsed = pending;
        }
    }
    int32_t decoded = 0;
    for (;;) {
        ReadBytes();
        decoded = DecodeChars(maxChars);
        if (decoded > 0 || FPs.IsEof) break;
        if (FPs.IsStreamEof) continue; // the last bytes were dropped; the next round ends the input
        // An incomplete character at the end of a full byte buffer: make room for its rest.
        if (FPs.BytePos > 0) {
            const int32_t pending = FPs.BytesUsed - FPs.BytePos;
            std::memmove(FPs.Bytes.data(), FPs.Bytes.data() + FPs.BytePos, pending);
            FPs.BytePos = 0;
            FPs.BytesUsed = pending;
        } else {
            FPs.Bytes.resize(FPs.Bytes.size() * 2);
        }
    }
    FPs.Chars[FPs.CharsUsed] = L'\0';
    CountCharacters(decoded);
    return decoded;
}

int32_t TORBXMLTextReader::DecodeChars(int32_t maxChars) {
    const int32_t pending = FPs.BytesUsed - FPs.BytePos;
    if (pending == 0) {
        if (FPs.IsStreamEof) FPs.IsEof = true;
        return 0;
    }
    int32_t bytesUsed = 0;
    bool failed = false;
    const int32_t decoded = FPs.Decoder->Decode(FPs.Bytes.data() + FPs.BytePos, pending, FPs.IsStreamEof,
                                                FPs.Chars.data() + FPs.CharsUsed, maxChars, bytesUsed, failed);
    if (failed) Throw(FPs.CharsUsed, kInvalidCharInEncoding);
    FPs.BytePos += bytesUsed;
    FPs.CharsUsed += decoded;
    if (decoded == 0 && FPs.IsStreamEof && FPs.BytePos == FPs.BytesUsed) FPs.IsEof = true;
    return decoded;
}

void TORBXMLTextReader::CountCharacters(int32_t count) {
    FCharactersInDocument += count;
    if (FSettings.MaxCharactersInDocument > 0 &&
        (FCharactersInDocument > FSettings.MaxCharactersInDocument || FCharactersInDocument < 0))
        ThrowWithoutLineInfo(kLimitExceeded, {kMaxCharactersInDocument});
}
