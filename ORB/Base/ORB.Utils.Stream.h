// ORB.Utils.Stream.h — the library's additions to the platform's streams: a forwarding
// wrapper, a read and write buffer over any stream, a read-only window onto part of a
// stream, and the binary encodings shared by the library's file formats (counted strings,
// chunks, preambles, encoded text).
//
// Every reader here reads exactly what it asks for: a stream that ends early raises
// EReadError "Stream read error"; a write that does not go through raises EWriteError.
#pragma once

#include "Encoding.h"
#include "Exceptions.h"
#include "ORB.Classes.ByteBuffer.h"
#include "ORB.Threading.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Raised by every attempt to change a read-only stream.
class EORBCannotModifyReadOnlyStream : public EInvalidOperation {
public:
    EORBCannotModifyReadOnlyStream(); // "You cannot modify read-only stream"
};

// Forwards every operation unchanged to Stream; frees Stream on destruction when owned.
class TORBStreamWrapper : public TStream {
public:
    TORBStreamWrapper(TStream *stream, TStreamOwnership ownership);
    ~TORBStreamWrapper() override;

    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    TStream *Stream() const { return FStream; }
    TStreamOwnership Ownership() const { return FOwnership; }

protected:
    TStream *FStream;
    TStreamOwnership FOwnership;
};

// Caches one window of the wrapped stream. Reads and writes go to the window; written
// bytes reach the wrapped stream only when the window moves, on Flush, or on destruction.
// Seeking never moves past the end. The wrapped stream must not be changed by anyone else
// while the buffered stream lives.
class TORBBufferedStream : public TORBStreamWrapper {
public:
    static constexpr int32_t kDefaultBufferSize = 262144;
    static constexpr int32_t kMinBufferSize = 1024;

    // A window of bufferSize bytes (kDefaultBufferSize when bufferSize < kMinBufferSize),
    // filled at once from the wrapped stream's start.
    TORBBufferedStream(TStream *stream, TStreamOwnership ownership, int32_t bufferSize);
    // Writes pending bytes; a failure there cannot be reported: call Flush first when it matters.
    ~TORBBufferedStream() override;

    int64_t GetSize() override;
    // Writes pending bytes, resizes the wrapped stream and drops the window, so that stale
    // bytes past a new end are neither read nor written back.
    void SetSize(int64_t newSize) override;
    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    // Writes the pending bytes to the wrapped stream; raises EWriteError when that fails.
    void Flush();

private:
    void Refill();

    TORBByteBuffer FBuffer;
    int64_t FBufferStart = 0;
    bool FDirty = false;
    int64_t FPosition = 0;
};

// A read-only view of the bytes [Offset, Offset + Size) of another stream. Reads move the
// wrapped stream's position; one sub-stream serialises its own reads, but two sub-streams
// over one stream must not be read from different threads at once.
class TORBSubStream : public TORBStreamWrapper {
public:
    // offset and size are clipped to the wrapped stream's size (and to 0 when negative).
    TORBSubStream(TStream *stream, TStreamOwnership ownership, int64_t offset, int64_t size);

    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t newSize) override;                    // raises EORBCannotModifyReadOnlyStream
    int32_t Write(const void *buffer, int32_t count) override; // raises EORBCannotModifyReadOnlyStream
    int32_t Read(void *buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override; // clamped to [0, Size]

    int64_t Offset() const { return FOffset; }

private:
    TORBCriticalSection FLock;
    int64_t FOffset;
    int64_t FPosition = 0;
    int64_t FSize;
};

// ---- Counted strings and values --------------------------------------------------------
// A counted string is a u16 count N and N UTF-16 LE code units; a counted ANSI string a
// u16 count N and N bytes in the default ANSI code page. No terminator; little-endian.

std::wstring obStreamReadString(TStream *stream);
// Writes the count (the length cut to 16 bits: 70,000 characters write 4,464) and that many
// characters. Returns 2 + 2N cut to 16 bits.
uint16_t obStreamWriteString(TStream *stream, std::wstring_view s);
std::string obStreamReadAnsiString(TStream *stream);
// count code units / bytes; empty for count < 1.
std::wstring obStreamReadStringOfLength(TStream *stream, int32_t count);
std::string obStreamReadAnsiStringOfLength(TStream *stream, int32_t count);
uint16_t obStreamReadWord(TStream *stream);
void obStreamWriteWord(TStream *stream, uint16_t value);
void obStreamWriteDWord(TStream *stream, uint32_t value);
// Each returns the number of bytes written.
int32_t obStreamWriteBytes(TStream *stream, const std::vector<uint8_t> &bytes);
int32_t obStreamWriteAnsi(TStream *stream, std::string_view a);
// The preamble of encoding, or of UTF-16 LE for nullptr.
int32_t obStreamWritePreamble(TStream *stream, const TEncoding *encoding);
// s encoded by encoding, or as raw UTF-16 LE code units for nullptr.
int32_t obStreamWriteText(TStream *stream, std::wstring_view s, const TEncoding *encoding);
// A new memory stream with the next size bytes of stream, positioned at 0 (empty for size < 1).
TOwned<TMemoryStream> obStreamReadToMemoryStream(TStream *stream, int64_t size);

// ---- Chunks ----------------------------------------------------------------------------
// A chunk is a u32 identifier (four bytes as written), a u32 data size S, then S bytes.
// Chunks nest: an inner chunk is begun and ended while an outer one is open. Readers read
// the identifier and size themselves and skip unknown chunks by their size.

constexpr int64_t kMaxChunkSize = 2147483646;

// The identifier whose four bytes in a stream are the four characters of text ("XDPI").
constexpr uint32_t obChunkID(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Writes id and a placeholder size; dataStart receives the position after them.
void obStreamBeginWriteChunk(TStream *stream, uint32_t id, int64_t &dataStart);
// Patches the size of the data written since dataStart and moves after the data. Raises
// EInvalidOperation "StreamEndWriteChunk: <size>, <position>, <dataStart>" when the size is
// over kMaxChunkSize or negative (the position was moved before dataStart), leaving the
// stream where it was.
void obStreamEndWriteChunk(TStream *stream, int64_t dataStart);
