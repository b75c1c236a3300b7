// Lzma.h — the LZMA SDK's encoder and decoder joined to platform streams.
//
// A raw LZMA stream here is the 5 property bytes (lc/lp/pb in one byte, then the 32-bit
// dictionary size) followed at once by the coded data: no size field and no end marker,
// so the decoder must be told how many bytes to produce. A preprocessor sees every buffer
// in place as it passes between the coder and the stream, which lets callers scramble
// or unscramble the packed bytes on the fly.
#pragma once

#include "Streams.h"

#include <cstdint>
#include <functional>

// Changes count bytes at buffer in place; an empty function leaves them as they are.
using TLZMAPreprocessor = std::function<void(void *buffer, int32_t count)>;

// The streams of one coding run and the preprocessors at their ends.
struct TLZMAStreams {
    TLZMAPreprocessor DestPreprocessor;
    TStream *DestStream = nullptr;
    TLZMAPreprocessor SourcePreprocessor;
    TStream *SourceStream = nullptr;
};

namespace Lzma {

constexpr int32_t kPropertiesSize = 5;
// Size of the decoder's input buffer.
constexpr int32_t kBufferSize = 0x10000;

// Reads the property bytes and the coded data from source's position, runs
// sourcePreprocessor on every buffer right after it is read (the property bytes too) and
// writes at most outSize (0 when negative) decoded bytes to dest, straight from the
// decoder's dictionary, in runs of any length. Nothing beyond the dictionary (cut to
// outSize when it is larger) and one input buffer is held in memory. Damaged or short input
// is not raised: dest then receives fewer or wrong bytes, which the caller must detect.
// Raises EInvalidOperation "LZMA Error (N)" for any other failure of the coder (N = the
// SDK's result: 2 out of memory, 4 unsupported properties, ...), EReadError when the
// property bytes cannot be read, and passes on the streams' own errors.
void Decode(TStream *source, TStream *dest, const TLZMAPreprocessor &sourcePreprocessor, int64_t outSize);

// The same straight into out, whose outSize bytes serve as the decoder's dictionary: the
// output is held once, not a second time in a dictionary of its own, which halves the
// memory of a package unpacked in memory. Returns the bytes produced (fewer than outSize
// when the input is short; bytes past them are left as they were); raises as Decode does.
int64_t DecodeInPlace(TStream *source, void *out, int64_t outSize, const TLZMAPreprocessor &sourcePreprocessor);

// Codes source from its position to its end into dest with the SDK's defaults for level
// (0..9), without an end marker: first the property bytes, then the data, each buffer
// passed through destPreprocessor just before it is written. sizeHint, when not negative,
// is the number of bytes source will deliver: a level's dictionary larger than that is cut
// to the smallest that still holds them, so a small input does not clear the match finder's
// tables of a large dictionary (megabytes of memory for a few bytes of text). Raises
// EInvalidOperation "LZMA Error (N)" when the coder fails and passes on the streams' own
// errors.
void Encode(TStream *source, TStream *dest, int32_t level, const TLZMAPreprocessor &destPreprocessor,
            int64_t sizeHint = -1);

} // namespace Lzma
