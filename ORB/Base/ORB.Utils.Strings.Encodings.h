// ORB.Utils.Strings.Encodings.h — the library's access to text encodings: a process-wide
// cache of encodings by code page, the default ANSI encoding (of DefaultCodePage), and
// reading a whole stream as text with byte-order-mark detection.
//
// Encodings handed out here are shared: callers never free them.
#pragma once

#include "Encoding.h"
#include "Streams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TORBEncodings {
public:
    TORBEncodings() = delete;

    // The encoding of DefaultCodePage (the system's ANSI encoding while it is 0).
    static TEncoding *Default();
    // The system's ANSI encoding for 0; otherwise the one cached encoding of that code page,
    // created on first use (safe from any thread). Raises EEncodingError for a code page
    // the system lacks.
    static TEncoding *Get(uint32_t codePage);
    // The UTF-8 encoding for "utf-8" (any case); otherwise the cached encoding of the code
    // page that the charset name stands for. Raises EEncodingError for an unknown name.
    static TEncoding *Get(const std::wstring &name);
    // The system's description of encoding, reduced to the text in its parentheses when it
    // has some, lower-cased ("utf-8").
    static std::wstring GetName(const TEncoding *encoding);
    // US-ASCII (or code page 437 where that is missing); the system ANSI encoding when
    // neither can be had.
    static TEncoding *ASCII();
};

// The encoding announced by a byte-order mark at the start of bytes: EF BB BF UTF-8
// (preambleLength 3), FF FE UTF-16 LE (2), FE FF UTF-16 BE (2); otherwise defaultEncoding,
// or TORBEncodings::Default() for nullptr, with preambleLength 0.
TEncoding *obDetectEncoding(const uint8_t *bytes, size_t count, int32_t &preambleLength, TEncoding *defaultEncoding);
TEncoding *obDetectEncoding(const std::vector<uint8_t> &bytes, int32_t &preambleLength, TEncoding *defaultEncoding);
// Detects from up to 3 bytes at the stream's position and leaves the position just after
// the byte-order mark (where it was when there is none).
TEncoding *obStreamDetectEncoding(TStream *stream, TEncoding *defaultEncoding);
// The encoding is UTF-16 LE.
bool obIsUTF16LE(const TEncoding *encoding);
// Reads the rest of the stream as text: detects the encoding, then decodes everything from
// there to the end (UTF-16 LE as code units, an odd last byte ignored). Nothing left gives
// an empty text. The overload also gives the encoding found.
void obStreamReadText(TStream *stream, TEncoding *defaultEncoding, std::wstring &text);
void obStreamReadText(TStream *stream, TEncoding *defaultEncoding, std::wstring &text, TEncoding *&encoding);

// Module start-up and shut-down: create and free the encoding cache.
void InitializeORBUtilsStringsEncodings();
void FinalizeORBUtilsStringsEncodings();
