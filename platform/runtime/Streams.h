// Streams.h — the platform's byte streams: the abstract stream with 64-bit positions and
// sizes, memory streams, streams over an OS handle or a file, and read-only views of a
// module's resources.
#pragma once

#include "Handles.h"
#include "Exceptions.h"
#include "Object.h"

#include <cstdint>
#include <string>
#include <windows.h>

// Origins of Seek.
enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// Whether a stream that wraps another one frees it.
enum TStreamOwnership : uint8_t { soReference, soOwned };

// File mode word of TFileStream: one access value or'ed with one share value, or fmCreate
// or'ed with a share value.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
public:
    // Reads up to count bytes at the position and advances it; returns the number read
    // (0 at the end, and for count <= 0).
    virtual int32_t Read(void *buffer, int32_t count) = 0;
    // Writes up to count bytes at the position and advances it; returns the number written.
    virtual int32_t Write(const void *buffer, int32_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    // Size in bytes. The default seeks to the end and back.
    virtual int64_t GetSize();
    // Changes the size. The default raises EStreamError: not every stream can be resized.
    virtual void SetSize(int64_t newSize);

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t value) { Seek(value, soBeginning); }

    // Read exactly count bytes, or raise EReadError "Stream read error".
    void ReadBuffer(void *buffer, int64_t count);
    // Write exactly count bytes, or raise EWriteError "Stream write error", with ". " and the
    // system's text after it when the failed Write left the thread a reason (a full disk, a
    // handle opened without write access); a stream that fails without one (a memory stream's
    // fixed block) raises the bare text.
    void WriteBuffer(const void *buffer, int64_t count);
    // Copies count bytes from source's position; count <= 0 copies the whole of source from
    // its start. Returns the number of bytes copied; raises like ReadBuffer/WriteBuffer.
    int64_t CopyFrom(TStream *source, int64_t count);
};

// A stream over a block of memory that it does not manage: descendants supply the block.
// Positions may lie past the end; reads there return 0.
class TCustomMemoryStream : public TStream {
public:
    int32_t Read(void *buffer, int32_t count) override;
    // Writes nothing: the block belongs to someone else (so WriteBuffer raises).
    int32_t Write(const void *buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }

    void *Memory() const { return FMemory; }
    // Writes the whole block to stream / to a new file (raising like TFileStream).
    void SaveToStream(TStream *stream);
    void SaveToFile(const std::wstring &fileName);

protected:
    // Presents size bytes at memory as the stream's content; the position is kept.
    void SetPointer(void *memory, int64_t size);
    int64_t FPosition = 0;

private:
    void *FMemory = nullptr;
    int64_t FSize = 0;
};

// A growable stream in its own memory. Growing beyond what the process can allocate
// raises EStreamError "Out of memory while expanding memory stream".
class TMemoryStream : public TCustomMemoryStream {
public:
    ~TMemoryStream() override;

    // Writing past the end grows the stream; a gap between the old end and the position is zero-filled.
    int32_t Write(const void *buffer, int32_t count) override;
    // Bytes past the old size are zero; the position is kept unless it lies past the new size.
    void SetSize(int64_t newSize) override;
    void Clear();
    // Replaces the content by the whole of stream (from its start) / of a file; position 0.
    void LoadFromStream(TStream *stream);
    void LoadFromFile(const std::wstring &fileName);

    int64_t Capacity() const { return FCapacity; }
    void SetCapacity(int64_t value);

private:
    void Reallocate(int64_t capacity);
    // Enlarges to newSize bytes, zero-filling from the old size up to zeroUpTo.
    void Grow(int64_t newSize, int64_t zeroUpTo);
    int64_t FCapacity = 0;
};

// A stream over an OS handle (file, pipe) that it does not close. Read and Write return 0
// when the OS call fails; Seek returns -1 when the handle cannot seek there.
class THandleStream : public TStream {
public:
    explicit THandleStream(HANDLE handle) : FHandle(handle) {}

    int32_t Read(void *buffer, int32_t count) override;
    int32_t Write(const void *buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Truncates or extends the file; the position is kept unless it lies past the new size.
    // Raises EOSError when the OS refuses.
    void SetSize(int64_t newSize) override;

    HANDLE Handle() const { return FHandle; }

protected:
    HANDLE FHandle;
};

// A stream over a file that it opens and closes. mode is a file mode word (fm* above).
// Raises EFCreateError "Cannot create file "<full name>". <system text>" or
// EFOpenError "Cannot open file "<full name>". <system text>".
class TFileStream : public THandleStream {
public:
    TFileStream(const std::wstring &fileName, uint16_t mode);
    ~TFileStream() override;

    const std::wstring &FileName() const { return FFileName; }

private:
    TFileHandle FOwnedHandle;
    std::wstring FFileName;
};

// A read-only view of a resource of a loaded module, directly over the module's memory
// (nothing is copied). Raises EResNotFound "Resource <name> not found" when the module
// has no such resource; Write raises EStreamError.
class TResourceStream : public TCustomMemoryStream {
public:
    TResourceStream(HINSTANCE instance, const std::wstring &resName, const wchar_t *resType);
    TResourceStream(HINSTANCE instance, int32_t resId, const wchar_t *resType);

    int32_t Write(const void *buffer, int32_t count) override;

private:
    void Initialize(HINSTANCE instance, const wchar_t *name, const wchar_t *resType, const std::wstring &shownName);
};
