#include "Lzma.h"

#include "Boundary.h"
#include "Format.h"
#include "ORB.FastCode.h"

#include <LzmaDec.h>
#include <LzmaEnc.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

namespace {
const wchar_t kLzmaError[] = L"LZMA Error (%d)";

// The smallest dictionary the decoder works with.
constexpr uint32_t kMinDictionarySize = 1u << 12;

[[noreturn]] void RaiseLzmaError(SRes result) { throw EInvalidOperation(Format(kLzmaError, result)); }

void Check(SRes result) {
    if (result != SZ_OK) RaiseLzmaError(result);
}

// The SDK allocates through the process heap, like the rest of the program.
void *SdkAlloc(void *, size_t size) { return std::malloc(size); }
void SdkFree(void *, void *address) { std::free(address); }
ISzAlloc gSdkAlloc = {SdkAlloc, SdkFree};

// ---- Decoding ----------------------------------------------------------------------

// The decoder state with its probability tables and dictionary, freed on every path. A
// dictionary the caller lent (Lzma::DecodeInPlace) stays the caller's.
class TDecoderState {
public:
    TDecoderState() { LzmaDec_Construct(&FState); }
    ~TDecoderState() {
        if (FLentDictionary) {
            LzmaDec_FreeProbs(&FState, &gSdkAlloc);
            return;
        }
        LzmaDec_Free(&FState, &gSdkAlloc);
    }
    TDecoderState(const TDecoderState &) = delete;
    TDecoderState &operator=(const TDecoderState &) = delete;
    CLzmaDec *Get() { return &FState; }

    // Only the probability tables are allocated; out serves as the dictionary.
    void AllocateOnto(const uint8_t *props, uint8_t *out, size_t outSize) {
        Check(LzmaDec_AllocateProbs(&FState, props, Lzma::kPropertiesSize, &gSdkAlloc));
        FState.dic = out;
        FState.dicBufSize = outSize;
        FLentDictionary = true;
    }

private:
    CLzmaDec FState;
    bool FLentDictionary = false;
};

// The decoder never refers back further than the output produced so far, so a dictionary
// larger than the output is never used: it is cut to the output size. That keeps a
// damaged dictionary field from reserving up to 4 GiB, and small packages small.
void LimitDictionary(uint8_t (&props)[Lzma::kPropertiesSize], uint64_t outSize) {
    CLzmaProps decoded;
    if (LzmaProps_Decode(&decoded, props, Lzma::kPropertiesSize) != SZ_OK) return; // Allocate reports it
    const uint64_t needed = std::max<uint64_t>(outSize, kMinDictionarySize);
    if (decoded.dicSize <= needed) return;
    const auto size = static_cast<uint32_t>(needed);
    for (int i = 0; i < 4; ++i) props[1 + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Decodes into the decoder's dictionary and hands every run of new bytes to sink(bytes,
// count) straight from there: no copy into an output buffer, and runs as long as the input allows.
// The dictionary is a ring: once full, decoding continues at its start. Refills the input
// buffer when it is used up, until the known size is reached or the coder makes no
// progress. Returns the SDK's result.
template <typename TSink>
SRes DecodeLoop(CLzmaDec *state, TStream *source, TSink &&sink, const TLZMAPreprocessor &preprocessor,
                uint64_t remaining) {
    const auto input = std::make_unique_for_overwrite<uint8_t[]>(Lzma::kBufferSize);
    size_t inPos = 0;
    size_t inSize = 0;
    LzmaDec_Init(state);
    while (remaining > 0) {
        if (inPos == inSize) {
            const int32_t done = source->Read(input.get(), Lzma::kBufferSize);
            inSize = done > 0 ? static_cast<size_t>(done) : 0;
            inPos = 0;
            if (preprocessor && inSize > 0) preprocessor(input.get(), static_cast<int32_t>(inSize));
        }
        if (state->dicPos == state->dicBufSize) state->dicPos = 0;
        const SizeT start = state->dicPos;
        SizeT limit = state->dicBufSize;
        ELzmaFinishMode finishMode = LZMA_FINISH_ANY;
        if (limit - start > remaining) {
            limit = start + static_cast<SizeT>(remaining);
            finishMode = LZMA_FINISH_END;
        }
        SizeT inProcessed = inSize - inPos;
        ELzmaStatus status;
        const SRes result = LzmaDec_DecodeToDic(state, limit, input.get() + inPos, &inProcessed, finishMode, &status);
        inPos += inProcessed;
        const SizeT produced = state->dicPos - start;
        remaining -= produced;
        sink(state->dic + start, produced);
        if (result != SZ_OK) return result;
        if (inProcessed == 0 && produced == 0) return SZ_ERROR_DATA;
    }
    return SZ_OK;
}

// ---- Encoding ----------------------------------------------------------------------
// The SDK calls back through C frames, which an exception must not cross: the callbacks
// keep the first exception and report a read or write error instead; Encode raises it
// once the SDK has returned.

struct TInStream {
    ISeqInStream Vtbl;
    TLZMAStreams *Streams;
    TORBExceptionSlot *Failure;
};

struct TOutStream {
    ISeqOutStream Vtbl;
    TLZMAStreams *Streams;
    std::vector<uint8_t> Scratch;
    TORBExceptionSlot *Failure;
};

SRes ReadSource(void *p, void *buffer, size_t *size) {
    auto *self = static_cast<TInStream *>(p);
    const auto wanted = static_cast<int32_t>(std::min<size_t>(*size, INT_MAX));
    *size = 0;
    const bool read = self->Failure->Capture([&] {
        const int32_t done = self->Streams->SourceStream->Read(buffer, wanted);
        *size = done > 0 ? static_cast<size_t>(done) : 0;
    });
    return read ? SZ_OK : SZ_ERROR_READ;
}

// Passes size bytes through the preprocessor (on a copy: the coder's buffer is read-only)
// and writes them all.
void WriteProcessed(TOutStream &self, const void *buffer, size_t size) {
    const TLZMAStreams &streams = *self.Streams;
    const auto count = static_cast<int32_t>(size);
    if (!streams.DestPreprocessor) {
        streams.DestStream->WriteBuffer(buffer, count);
        return;
    }
    if (self.Scratch.size() < size) self.Scratch.resize(size);
    FastMove(buffer, self.Scratch.data(), count);
    streams.DestPreprocessor(self.Scratch.data(), count);
    streams.DestStream->WriteBuffer(self.Scratch.data(), count);
}

size_t WriteDest(void *p, const void *buffer, size_t size) {
    auto *self = static_cast<TOutStream *>(p);
    return self->Failure->Capture([&] { WriteProcessed(*self, buffer, size); }) ? size : 0;
}

class TEncoderHandle {
public:
    TEncoderHandle() : FHandle(LzmaEnc_Create(&gSdkAlloc)) {
        if (!FHandle) RaiseLzmaError(SZ_ERROR_MEM);
    }
    ~TEncoderHandle() { LzmaEnc_Destroy(FHandle, &gSdkAlloc, &gSdkAlloc); }
    TEncoderHandle(const TEncoderHandle &) = delete;
    TEncoderHandle &operator=(const TEncoderHandle &) = delete;
    CLzmaEncHandle Get() const { return FHandle; }

private:
    CLzmaEncHandle FHandle;
};

void ReadProperties(TStream *source, const TLZMAPreprocessor &preprocessor, uint8_t (&props)[Lzma::kPropertiesSize]) {
    source->ReadBuffer(props, Lzma::kPropertiesSize);
    if (preprocessor) preprocessor(props, Lzma::kPropertiesSize);
}

// A data error leaves the output short or wrong; the caller's own checks catch that.
void CheckDecoded(SRes result) {
    if (result != SZ_OK && result != SZ_ERROR_DATA) RaiseLzmaError(result);
}
} // namespace

namespace Lzma {

void Decode(TStream *source, TStream *dest, const TLZMAPreprocessor &sourcePreprocessor, int64_t outSize) {
    const uint64_t size = outSize > 0 ? static_cast<uint64_t>(outSize) : 0;
    uint8_t props[kPropertiesSize];
    ReadProperties(source, sourcePreprocessor, props);
    LimitDictionary(props, size);

    TDecoderState state;
    Check(LzmaDec_Allocate(state.Get(), props, kPropertiesSize, &gSdkAlloc));
    const auto write = [dest](const uint8_t *bytes, SizeT count) {
        dest->WriteBuffer(bytes, static_cast<int64_t>(count));
    };
    CheckDecoded(DecodeLoop(state.Get(), source, write, sourcePreprocessor, size));
}

int64_t DecodeInPlace(TStream *source, void *out, int64_t outSize, const TLZMAPreprocessor &sourcePreprocessor) {
    const uint64_t size = outSize > 0 ? static_cast<uint64_t>(outSize) : 0;
    if (size > std::numeric_limits<size_t>::max()) RaiseLzmaError(SZ_ERROR_MEM);
    uint8_t props[kPropertiesSize];
    ReadProperties(source, sourcePreprocessor, props);

    TDecoderState state;
    state.AllocateOnto(props, static_cast<uint8_t *>(out), static_cast<size_t>(size));
    uint64_t produced = 0;
    const auto count = [&produced](const uint8_t *, SizeT done) { produced += done; };
    CheckDecoded(DecodeLoop(state.Get(), source, count, sourcePreprocessor, size));
    return static_cast<int64_t>(produced);
}

void Encode(TStream *source, TStream *dest, int32_t level, const TLZMAPreprocessor &destPreprocessor,
            int64_t sizeHint) {
    TLZMAStreams streams{destPreprocessor, dest, nullptr, source};
    TORBExceptionSlot failure;
    TInStream in{{ReadSource}, &streams, &failure};
    TOutStream out{{WriteDest}, &streams, {}, &failure};

    TEncoderHandle encoder;
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    if (sizeHint >= 0 && static_cast<uint64_t>(sizeHint) < props.reduceSize)
        props.reduceSize = static_cast<uint32_t>(sizeHint);
    Check(LzmaEnc_SetProps(encoder.Get(), &props));

    uint8_t header[kPropertiesSize];
    SizeT headerSize = kPropertiesSize;
    Check(LzmaEnc_WriteProperties(encoder.Get(), header, &headerSize));
    WriteProcessed(out, header, headerSize);

    const SRes result = LzmaEnc_Encode(encoder.Get(), &out.Vtbl, &in.Vtbl, nullptr, &gSdkAlloc, &gSdkAlloc);
    failure.Rethrow();
    Check(result);
}

} // namespace Lzma
