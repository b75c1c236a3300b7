/*
 * Implements the library's stream layers: a wrapper that forwards every call to an inner stream
 * and deletes it only when owned, a buffered stream that keeps one window of the inner stream in
 * memory and writes it back when dirty, a read-only view over a clamped range of a stream, and
 * helpers for little-endian words, counted strings and size-prefixed chunks. The buffered stream
 * keeps its own position in FPosition and seeks the inner stream just before each write-back or
 * refill, so the inner position means nothing between calls. Chunk writes come in pairs: Begin
 * leaves a size placeholder that End fills in.
 */
#include "ORB.Utils.Stream.h"

#include "Format.h"
#include "ORB.FastCode.h"
#include "Boundary.h"

#include <algorithm>

namespace {
const wchar_t kCannotModifyReadOnlyStream[] = L"You cannot modify read-only stream";
// The three numbers are the chunk size, the current position and the data start, in that order.
const wchar_t kEndWriteChunkError[] = L"StreamEndWriteChunk: %d, %d, %d";

// Strings of unknown origin are read in pieces of this size, so that a bogus length
// never allocates more than the stream really holds (plus one piece).
constexpr int64_t kReadPiece = 65536;

// Exactly count bytes from stream, raising EReadError when it ends early.
std::vector<uint8_t> ReadExactly(TStream *stream, int64_t count) {
    std::vector<uint8_t> result;
    while (static_cast<int64_t>(result.size()) < count) {
        const size_t done = result.size();
        // The buffer grows one piece at a time, so a count of 150000 reads 65536, 65536 and then
        // 18928 bytes.
        const int64_t piece = std::min(kReadPiece, count - static_cast<int64_t>(done));
        result.resize(done + static_cast<size_t>(piece));
        stream->ReadBuffer(result.data() + done, piece);
    }
    return result;
}

void WriteLE(TStream *stream, uint32_t value, int32_t size) {
    // Bytes go out low first, and size picks how many are written, so 0x1234 with size 2 gives 34
    // 12.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream->WriteBuffer(bytes, size);
}
} // namespace

EORBCannotModifyReadOnlyStream::EORBCannotModifyReadOnlyStream() : EInvalidOperation(kCannotModifyReadOnlyStream) {}

// ---- TORBStreamWrapper ----

TORBStreamWrapper::TORBStreamWrapper(TStream *stream, TStreamOwnership ownership)
    : FStream(stream), FOwnership(ownership) {}

TORBStreamWrapper::~TORBStreamWrapper() {
    // Any other ownership leaves the inner stream to the caller.
    if (FOwnership == soOwned) TObjectDeleter()(FStream);
}

int64_t TORBStreamWrapper::GetSize() { return FStream->GetSize(); }
void TORBStreamWrapper::SetSize(int64_t newSize) { FStream->SetSize(newSize); }
int32_t TORBStreamWrapper::Read(void *buffer, int32_t count) { return FStream->Read(buffer, count); }
int32_t TORBStreamWrapper::Write(const void *buffer, int32_t count) { return FStream->Write(buffer, count); }
int64_t TORBStreamWrapper::Seek(int64_t offset, TSeekOrigin origin) { return FStream->Seek(offset, origin); }

// ---- TORBBufferedStream ----

TORBBufferedStream::TORBBufferedStream(TStream *stream, TStreamOwnership ownership, int32_t bufferSize)
    : TORBStreamWrapper(stream, ownership), FBuffer(bufferSize < kMinBufferSize ? kDefaultBufferSize : bufferSize) {
    // Fills the first window so the first Read can be served from memory.
    Refill();
}

// A destructor cannot raise; callers that must know call Flush themselves.
TORBBufferedStream::~TORBBufferedStream() {
    obDropExceptions([this] { Flush(); });
}

void TORBBufferedStream::Flush() {
    if (!FDirty) return;
    // The flag is cleared before writing, so if WriteBuffer raises, later Flush calls, the
    // destructor's included, do not write this window again.
    FDirty = false;
    // The window goes back at its own start offset because the inner stream's position may have
    // moved since it was read.
    FStream->Seek(FBufferStart, soBeginning);
    FStream->WriteBuffer(FBuffer.Data(), FBuffer.Used());
}

void TORBBufferedStream::Refill() {
    // Unwritten bytes are flushed first; otherwise moving the window would lose them.
    Flush();
    FBufferStart = FPosition;
    FBuffer.SetUsed(0);
    FStream->Seek(FBufferStart, soBeginning);
    int32_t used = 0;
    // Read may return fewer bytes than asked, so this loops until the window is full or the inner
    // stream returns nothing at its end.
    while (used < FBuffer.Size()) {
        const int32_t done = FStream->Read(FBuffer.Data() + used, FBuffer.Size() - used);
        if (done <= 0) break;
        used += done;
    }
    FBuffer.SetUsed(used);
}

int64_t TORBBufferedStream::GetSize() {
    const int64_t size = FStream->GetSize();
    // Unflushed writes past the inner end count: with 100 inner bytes, a dirty window starting at
    // 80 with 50 bytes used gives 130.
    return FDirty ? std::max(size, FBufferStart + FBuffer.Used()) : size;
}

void TORBBufferedStream::SetSize(int64_t newSize) {
    Flush();
    FStream->SetSize(newSize);
    FBuffer.SetUsed(0);
    // Emptying the window makes the next access refill, and the position is kept inside the new
    // size: 500 after SetSize(200) becomes 200.
    FPosition = std::clamp<int64_t>(FPosition, 0, std::max<int64_t>(newSize, 0));
}

int32_t TORBBufferedStream::Read(void *buffer, int32_t count) {
    auto *dest = static_cast<uint8_t *>(buffer);
    int32_t total = 0;
    while (count > 0) {
        // A refill that yields nothing means the end, so the result can be less than count.
        if (FPosition < FBufferStart || FPosition >= FBufferStart + FBuffer.Used()) {
            Refill();
            if (FBuffer.Used() == 0) break;
        }
        const int32_t offset = static_cast<int32_t>(FPosition - FBufferStart);
        // One pass copies at most what is left in the window after the position.
        const int32_t n = std::min(count, FBuffer.Used() - offset);
        FastMove(FBuffer.Data() + offset, dest, n);
        dest += n;
        total += n;
        count -= n;
        FPosition += n;
    }
    return total;
}

int32_t TORBBufferedStream::Write(const void *buffer, int32_t count) {
    auto *source = static_cast<const uint8_t *>(buffer);
    int32_t total = 0;
    while (count > 0) {
        // Refilling keeps the bytes around a write into existing data. A position past the
        // window's used bytes would leave a hole of unknown bytes: refill there too.
        if (FPosition < FBufferStart || FPosition >= FBufferStart + FBuffer.Size() ||
            FPosition > FBufferStart + FBuffer.Used())
            Refill();
        const int32_t offset = static_cast<int32_t>(FPosition - FBufferStart);
        // Writes are bounded by the window's capacity rather than its used bytes, so a write at
        // the end extends the window until it is full.
        const int32_t n = std::min(count, FBuffer.Size() - offset);
        FastMove(source, FBuffer.Data() + offset, n);
        // Used grows to cover the written bytes so that Flush and GetSize include them.
        FBuffer.SetUsed(std::max(FBuffer.Used(), offset + n));
        FDirty = true;
        source += n;
        total += n;
        count -= n;
        FPosition += n;
    }
    return total;
}

int64_t TORBBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t size = std::max<int64_t>(GetSize(), 0);
    int64_t base = 0;
    if (origin == soCurrent) base = FPosition;
    if (origin == soEnd) base = size;
    // The position is clamped to the current size: with size 100, Seek(-10, soEnd) gives 90 and
    // Seek(50, soEnd) gives 100, so the stream only grows by writing at its end.
    FPosition = std::clamp<int64_t>(base + offset, 0, size);
    return FPosition;
}

// ---- TORBSubStream ----

TORBSubStream::TORBSubStream(TStream *stream, TStreamOwnership ownership, int64_t offset, int64_t size)
    : TORBStreamWrapper(stream, ownership) {
    const int64_t total = std::max<int64_t>(stream->Size(), 0); // a stream that cannot tell its size gives -1
    FOffset = std::clamp<int64_t>(offset, 0, total);
    // With a total of 1000, offset 900 and size 500 give FOffset 900 and FSize 100.
    FSize = std::clamp<int64_t>(size, 0, total - FOffset);
}

void TORBSubStream::SetSize(int64_t) { throw EORBCannotModifyReadOnlyStream(); }

int32_t TORBSubStream::Write(const void *, int32_t) { throw EORBCannotModifyReadOnlyStream(); }

int32_t TORBSubStream::Read(void *buffer, int32_t count) {
    // The lock keeps this object's Seek and Read of the inner stream together when it is used from
    // several threads.
    auto guard = FLock.Lock();
    const int64_t wanted = std::min<int64_t>(count, FSize - FPosition);
    if (wanted <= 0) return 0;
    // The inner stream is repositioned on every read because nothing else keeps its position at
    // FOffset + FPosition.
    FStream->Seek(FOffset + FPosition, soBeginning);
    const int32_t done = FStream->Read(buffer, static_cast<int32_t>(wanted));
    if (done > 0) FPosition += done;
    return done;
}

int64_t TORBSubStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = FPosition;
    if (origin == soEnd) base = FSize;
    FPosition = std::clamp<int64_t>(base + offset, 0, FSize);
    return FPosition;
}

// ---- Counted strings and values ----

std::wstring obStreamReadString(TStream *stream) {
    return obStreamReadStringOfLength(stream, obStreamReadWord(stream));
}

uint16_t obStreamWriteString(TStream *stream, std::wstring_view s) {
    // The length wraps to 16 bits: a string of 70000 characters gets count 4464 and only its first
    // 4464 characters are written.
    const uint16_t count = static_cast<uint16_t>(s.size());
    obStreamWriteWord(stream, count);
    obStreamWriteBytes(stream, TEncoding::Unicode()->GetBytes(s.substr(0, count)));
    // The result is the bytes written: 2 for the count plus 2 for each UTF-16 unit.
    return static_cast<uint16_t>(2 + 2 * count);
}

std::string obStreamReadAnsiString(TStream *stream) {
    return obStreamReadAnsiStringOfLength(stream, obStreamReadWord(stream));
}

std::wstring obStreamReadStringOfLength(TStream *stream, int32_t count) {
    if (count < 1) return {};
    // The count is in UTF-16 units, hence twice as many bytes, computed in 64 bits.
    return TEncoding::Unicode()->GetString(ReadExactly(stream, 2 * int64_t(count)));
}

std::string obStreamReadAnsiStringOfLength(TStream *stream, int32_t count) {
    if (count < 1) return {};
    const std::vector<uint8_t> bytes = ReadExactly(stream, count);
    return std::string(bytes.begin(), bytes.end());
}

uint16_t obStreamReadWord(TStream *stream) {
    uint8_t bytes[2];
    stream->ReadBuffer(bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void obStreamWriteWord(TStream *stream, uint16_t value) { WriteLE(stream, value, 2); }

void obStreamWriteDWord(TStream *stream, uint32_t value) { WriteLE(stream, value, 4); }

int32_t obStreamWriteBytes(TStream *stream, const std::vector<uint8_t> &bytes) {
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return static_cast<int32_t>(bytes.size());
}

int32_t obStreamWriteAnsi(TStream *stream, std::string_view a) {
    stream->WriteBuffer(a.data(), static_cast<int64_t>(a.size()));
    return static_cast<int32_t>(a.size());
}

int32_t obStreamWritePreamble(TStream *stream, const TEncoding *encoding) {
    // A null encoding means UTF-16 here, as in obStreamWriteText.
    return obStreamWriteBytes(stream, (encoding ? encoding : TEncoding::Unicode())->GetPreamble());
}

int32_t obStreamWriteText(TStream *stream, std::wstring_view s, const TEncoding *encoding) {
    return obStreamWriteBytes(stream, (encoding ? encoding : TEncoding::Unicode())->GetBytes(s));
}

TOwned<TMemoryStream> obStreamReadToMemoryStream(TStream *stream, int64_t size) {
    auto result = New<TMemoryStream>();
    if (size > 0) {
        result->CopyFrom(stream, size);
        // The copy is rewound so the caller reads it from the start; a size of 0 or less gives an
        // empty stream.
        result->SetPosition(0);
    }
    return result;
}

// ---- Chunks ----

void obStreamBeginWriteChunk(TStream *stream, uint32_t id, int64_t &dataStart) {
    obStreamWriteDWord(stream, id);
    // The zero is a placeholder for the data size that obStreamEndWriteChunk writes later.
    obStreamWriteDWord(stream, 0);
    dataStart = stream->Position();
}

void obStreamEndWriteChunk(TStream *stream, int64_t dataStart) {
    const int64_t position = stream->Position();
    const int64_t size = position - dataStart;
    if (size > kMaxChunkSize || size < 0)
        throw EInvalidOperation(Format(kEndWriteChunkError, size, position, dataStart));
    // The size goes into the placeholder 4 bytes before the data, then the position returns to the
    // data's end: dataStart 108 and position 158 write 50 at 104 and end at 158.
    stream->Seek(dataStart - 4, soBeginning);
    obStreamWriteDWord(stream, static_cast<uint32_t>(size));
    stream->Seek(dataStart + size, soBeginning);
}
