/*
 * TStream builds exact reads and writes, copying and a default size on top of the abstract Read,
 * Write and Seek, cutting 64-bit counts into int32_t calls. Memory streams present a block and a
 * position that may lie anywhere; TMemoryStream owns a realloc'd block grown in 8192-byte steps,
 * while TResourceStream points into a loaded module's resource. THandleStream maps onto the Win32
 * file calls, and TFileStream turns the fm mode word into CreateFileW's access, share and creation
 * arguments and keeps the handle it opened. Failures become the platform's exceptions with the
 * messages defined at the top.
 */
#include "Streams.h"

#include "Format.h"
#include "FullPath.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {
const wchar_t kReadError[] = L"Stream read error";
const wchar_t kWriteError[] = L"Stream write error";
// The system's reason is a sentence of its own, ended as one.
const wchar_t kWriteErrorBecause[] = L"%s. %s.";
const wchar_t kSizeNotSupported[] = L"Stream size cannot be changed";
const wchar_t kMemoryStreamError[] = L"Out of memory while expanding memory stream";
const wchar_t kFCreateError[] = L"Cannot create file \"%s\". %s";
const wchar_t kFOpenError[] = L"Cannot open file \"%s\". %s";
const wchar_t kResNotFound[] = L"Resource %s not found";
const wchar_t kCantWriteResourceStream[] = L"Can't write to a read-only resource stream";

constexpr int32_t kCopyBufferSize = 64 * 1024;
constexpr int32_t kMaxChunk = std::numeric_limits<int32_t>::max();
// Memory streams grow in steps of this many bytes.
constexpr int64_t kMemoryDelta = 8192;

// Clamps a 64-bit remainder to one call's int32_t count: with 3 GiB remaining, 2147483647 bytes go
// now and the rest in the next turn of the loop.
int32_t ChunkOf(int64_t remaining) { return static_cast<int32_t>(std::min<int64_t>(remaining, kMaxChunk)); }

// Falls back to the name as given when obFullPathName yields an empty string, so the message still
// names the file.
std::wstring FullPathName(const std::wstring &fileName) {
    const std::wstring full = obFullPathName(fileName);
    return full.empty() ? fileName : full;
}

// Only bits 0x00F0 of the mode word select sharing, so the fmCreate bits 0xFF00 do not disturb it.
DWORD ShareModeOf(uint16_t mode) {
    switch (mode & 0xF0) {
    case fmShareDenyWrite:
        return FILE_SHARE_READ;
    case fmShareDenyRead:
        return FILE_SHARE_WRITE;
    case fmShareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
        return 0; // compatibility and exclusive both deny everyone
    }
}

// Only the two low bits select access; fmOpenRead and value 3 both give read access.
DWORD AccessOf(uint16_t mode) {
    switch (mode & 0x03) {
    case fmOpenWrite:
        return GENERIC_WRITE;
    case fmOpenReadWrite:
        return GENERIC_READ | GENERIC_WRITE;
    default:
        return GENERIC_READ;
    }
}
} // namespace

// ---- TStream ----

int64_t TStream::GetSize() {
    // Works on any seekable stream: the end's position is the size, and the old position is
    // restored afterwards.
    int64_t position = Seek(0, soCurrent);
    int64_t result = Seek(0, soEnd);
    Seek(position, soBeginning);
    return result;
}

void TStream::SetSize(int64_t) { throw EStreamError(kSizeNotSupported); }

void TStream::ReadBuffer(void *buffer, int64_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    // Loops because Read may return fewer bytes than asked; a result of 0 or less means the end or
    // a failure, and bytes read so far stay in the buffer.
    while (count > 0) {
        int32_t done = Read(p, ChunkOf(count));
        if (done <= 0) throw EReadError(kReadError);
        p += done;
        count -= done;
    }
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
    auto *p = static_cast<const uint8_t *>(buffer);
    while (count > 0) {
        // What the system says of a failed write (a full disk) is what the user needs to hear;
        // a stream that fails on its own leaves the thread no reason.
        SetLastError(ERROR_SUCCESS);
        int32_t done = Write(p, ChunkOf(count));
        if (done <= 0) {
            const DWORD reason = GetLastError();
            throw EWriteError(reason == ERROR_SUCCESS
                                  ? std::wstring(kWriteError)
                                  : Format(kWriteErrorBecause, kWriteError, SysErrorMessage(reason)));
        }
        p += done;
        count -= done;
    }
}

int64_t TStream::CopyFrom(TStream *source, int64_t count) {
    // A count of 0 or less means the whole source: with a 10-byte source, the position goes to 0
    // and 10 bytes are copied, wherever it was before.
    if (count <= 0) {
        source->SetPosition(0);
        count = source->Size();
    }
    const int64_t result = count;
    // At most 64 KiB and never larger than count; an empty source gives an empty buffer and no
    // turn of the loop.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kCopyBufferSize)));
    while (count > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kCopyBufferSize));
        // A source shorter than count raises here, after the earlier chunks have already been
        // written.
        source->ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return result;
}

// ---- TCustomMemoryStream ----

int32_t TCustomMemoryStream::Read(void *buffer, int32_t count) {
    // Positions before 0 or at or past the end read nothing; otherwise at most what is left: with
    // FSize 10, position 7 and count 5, 3 bytes are read.
    if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, FSize - FPosition));
    std::memcpy(buffer, static_cast<uint8_t *>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

// Returning 0 without setting an error makes WriteBuffer raise its bare write error.
int32_t TCustomMemoryStream::Write(const void *, int32_t) { return 0; }

// No clamping: the position may become negative or pass FSize, and Read and Write check it
// instead.
int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case soBeginning:
        FPosition = offset;
        break;
    case soCurrent:
        FPosition += offset;
        break;
    case soEnd:
        FPosition = FSize + offset;
        break;
    }
    return FPosition;
}

void TCustomMemoryStream::SetPointer(void *memory, int64_t size) {
    FMemory = memory;
    FSize = size;
}

// Writes all FSize bytes, whatever the current position is.
void TCustomMemoryStream::SaveToStream(TStream *stream) { stream->WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const std::wstring &fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(&file);
}

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream() { std::free(Memory()); }

// Capacity 0 frees the block and empties the stream; any other value reallocates and keeps the
// content up to the smaller of the old size and the new capacity.
void TMemoryStream::Reallocate(int64_t capacity) {
    if (capacity == FCapacity) return;
    if (capacity == 0) {
        std::free(Memory());
        SetPointer(nullptr, 0);
        FCapacity = 0;
        return;
    }
    // Checked against size_t first, so the cast below cannot cut the value.
    if (static_cast<uint64_t>(capacity) > std::numeric_limits<size_t>::max()) throw EStreamError(kMemoryStreamError);
    void *memory = std::realloc(Memory(), static_cast<size_t>(capacity));
    // A failed realloc leaves the old block in place, so the stream keeps its content when this
    // raises.
    if (!memory) throw EStreamError(kMemoryStreamError);
    // Shrinking below the size cuts the size to the capacity; growing keeps the size, which Grow
    // then raises.
    SetPointer(memory, std::min(GetSize(), capacity));
    FCapacity = capacity;
}

void TMemoryStream::SetCapacity(int64_t value) {
    // Clamped to the size, so SetCapacity never cuts content; asking for 0 on a non-empty stream
    // sets the capacity to the current size.
    if (value < GetSize()) value = GetSize();
    Reallocate(value);
}

void TMemoryStream::Grow(int64_t newSize, int64_t zeroUpTo) {
    const int64_t oldSize = GetSize();
    if (newSize > FCapacity) {
        // Grow by a quarter at least, so that many small writes stay linear.
        const int64_t wanted = std::max(newSize, FCapacity + FCapacity / 4);
        // Rounded up to whole 8192-byte steps: with capacity 8192 and newSize 9000, max(9000,
        // 10240) = 10240 rounds to 16384; an empty stream that writes 100 bytes gets 8192.
        Reallocate((wanted + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta);
    }
    // realloc does not zero the new space, so the gap is cleared here; bytes the caller is about
    // to overwrite are left alone.
    if (zeroUpTo > oldSize) std::memset(static_cast<uint8_t *>(Memory()) + oldSize, 0, size_t(zeroUpTo - oldSize));
    SetPointer(Memory(), newSize);
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) newSize = 0;
    // Growing with zeroUpTo equal to newSize zero-fills every added byte; shrinking changes only
    // the size and keeps the capacity.
    if (newSize > GetSize())
        Grow(newSize, newSize);
    else
        SetPointer(Memory(), newSize);
    if (FPosition > newSize) FPosition = newSize;
}

int32_t TMemoryStream::Write(const void *buffer, int32_t count) {
    // A negative position writes nothing, so WriteBuffer raises.
    if (count <= 0 || FPosition < 0) return 0;
    const int64_t end = FPosition + count;
    // With size 10 and position 20, writing 5 bytes calls Grow(25, 20), which zeroes bytes 10 to
    // 19; the copy then fills bytes 20 to 24.
    if (end > GetSize()) Grow(end, FPosition);
    std::memcpy(static_cast<uint8_t *>(Memory()) + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::Clear() {
    // Frees the block rather than just emptying it, so the capacity drops to 0.
    Reallocate(0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream *stream) {
    stream->SetPosition(0);
    const int64_t count = stream->Size();
    // Sizing first lets ReadBuffer fill the block directly; the zero-fill that growth does is then
    // overwritten.
    SetSize(count);
    if (count != 0) stream->ReadBuffer(Memory(), count);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::wstring &fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&file);
}

// ---- THandleStream ----

int32_t THandleStream::Read(void *buffer, int32_t count) {
    if (count <= 0) return 0;
    DWORD done = 0;
    if (!ReadFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<int32_t>(done);
}

int32_t THandleStream::Write(const void *buffer, int32_t count) {
    if (count <= 0) return 0;
    DWORD done = 0;
    // A failed WriteFile returns 0 and leaves its error for GetLastError, which WriteBuffer puts
    // into its message.
    if (!WriteFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<int32_t>(done);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    static const DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    // Returns -1 on failure, a value no successful seek returns.
    if (!SetFilePointerEx(FHandle, distance, &result, kMethods[origin])) return -1;
    return result.QuadPart;
}

void THandleStream::SetSize(int64_t newSize) {
    const int64_t position = Position();
    // Moving the file pointer to newSize and ending the file there both truncates and extends; a
    // seek that lands anywhere else counts as a failure.
    if (Seek(newSize, soBeginning) != newSize || !SetEndOfFile(FHandle)) {
        // Taken before the restoring Seek, which could replace the thread's last error.
        DWORD error = GetLastError();
        Seek(position, soBeginning);
        RaiseLastOSError(error);
    }
    // A position of 100 with newSize 40 ends at 40; a position of 20 stays at 20.
    Seek(std::min(position, newSize), soBeginning);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::wstring &fileName, uint16_t mode)
    : THandleStream(INVALID_HANDLE_VALUE), FFileName(fileName) {
    // fmCreate is all of 0xFF00, so only a mode with every one of those bits set counts as create.
    const bool create = (mode & fmCreate) == fmCreate;
    // Creating always opens for reading and writing, and CREATE_ALWAYS empties an existing file;
    // otherwise the file must already exist.
    const DWORD access = create ? GENERIC_READ | GENERIC_WRITE : AccessOf(mode);
    FHandle = CreateFileW(fileName.c_str(), access, ShareModeOf(mode), nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle != INVALID_HANDLE_VALUE) {
        // Only a valid handle goes to FOwnedHandle.
        FOwnedHandle.Reset(FHandle);
        return;
    }
    // Taken at once, before FullPathName and Format run calls that could change it.
    const DWORD error = GetLastError();
    const std::wstring message =
        Format(create ? kFCreateError : kFOpenError, FullPathName(fileName), SysErrorMessage(error));
    if (create) throw EFCreateError(message);
    throw EFOpenError(message);
}

TFileStream::~TFileStream() = default;

// ---- TResourceStream ----

TResourceStream::TResourceStream(HINSTANCE instance, const std::wstring &resName, const wchar_t *resType) {
    Initialize(instance, resName.c_str(), resType, resName);
}

TResourceStream::TResourceStream(HINSTANCE instance, int32_t resId, const wchar_t *resType) {
    // The id is shown in decimal, so id 101 reports Resource 101 not found.
    Initialize(instance, MAKEINTRESOURCEW(resId), resType, std::to_wstring(resId));
}

void TResourceStream::Initialize(HINSTANCE instance, const wchar_t *name, const wchar_t *resType,
                                 const std::wstring &shownName) {
    // Each step runs only if the one before succeeded, so any failure leaves memory null and ends
    // in EResNotFound.
    HRSRC info = FindResourceW(instance, name, resType);
    HGLOBAL handle = info ? LoadResource(instance, info) : nullptr;
    void *memory = handle ? LockResource(handle) : nullptr;
    if (!memory) throw EResNotFound(Format(kResNotFound, shownName));
    // Resources of a loaded module stay mapped as long as the module: nothing to release.
    SetPointer(memory, SizeofResource(instance, info));
}

// Raising here, instead of returning 0 as the base does, gives a message that names the read-only
// resource stream.
int32_t TResourceStream::Write(const void *, int32_t) { throw EStreamError(kCantWriteResourceStream); }
