// Streams and byte helpers shared by the setup engine's tests.
#pragma once

#include "Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

inline TBytes BytesOf(TCustomMemoryStream &stream) {
    const auto *p = static_cast<const uint8_t *>(stream.Memory());
    return TBytes(p, p + stream.Size());
}

// The whole of any stream, read from its start; the position is left at its end.
inline TBytes AllBytesOf(TStream &stream) {
    TBytes bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

inline TOwned<TMemoryStream> StreamOf(const TBytes &bytes) {
    auto stream = New<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// Text-like bytes that compress well, with random runs mixed in so that the coder has
// literals, matches and repeats to code.
inline TBytes SampleBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    const std::string words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "epsilon ", "zeta "};
    TBytes result;
    result.reserve(size);
    while (result.size() < size) {
        if (random() % 4 == 0) {
            for (int i = 0; i < 40 && result.size() < size; ++i) result.push_back(static_cast<uint8_t>(random()));
        } else {
            const std::string &w = words[random() % 6];
            for (char c : w)
                if (result.size() < size) result.push_back(static_cast<uint8_t>(c));
        }
    }
    return result;
}

inline TBytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    TBytes result(size);
    for (auto &b : result) b = static_cast<uint8_t>(random());
    return result;
}

// A read-only stream over bytes that hands out at most a few bytes per Read (the
// amounts cycle through Pieces), as a pipe or a slow file might.
class TTrickleStream : public TStream {
public:
    TTrickleStream(TBytes bytes, std::vector<int32_t> pieces) : FBytes(std::move(bytes)), FPieces(std::move(pieces)) {}

    int32_t Read(void *buffer, int32_t count) override {
        const int64_t left = static_cast<int64_t>(FBytes.size()) - FPosition;
        const int32_t piece = FPieces[FReads++ % FPieces.size()];
        const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>({count, piece, left})));
        if (n > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
        FPosition += n;
        return n;
    }
    int32_t Write(const void *, int32_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t base = origin == soBeginning ? 0
                             : origin == soCurrent ? FPosition
                                                   : static_cast<int64_t>(FBytes.size());
        FPosition = std::max<int64_t>(0, base + offset);
        return FPosition;
    }
    int32_t Reads() const { return FReads; }

private:
    TBytes FBytes;
    std::vector<int32_t> FPieces;
    int64_t FPosition = 0;
    int32_t FReads = 0;
};

// Accepts Capacity bytes of writes, then refuses (Write returns 0).
class TFullStream : public TMemoryStream {
public:
    explicit TFullStream(int64_t capacity) : FLimit(capacity) {}
    int32_t Write(const void *buffer, int32_t count) override {
        const auto n = static_cast<int32_t>(std::min<int64_t>(count, std::max<int64_t>(0, FLimit - Position())));
        return n > 0 ? TMemoryStream::Write(buffer, n) : 0;
    }

private:
    int64_t FLimit;
};
