/*
 * Presents a platform TStream to COM callers as an IStream. Each method that touches the stream
 * runs that call through obHResultFromException, so a platform exception comes back as the
 * method's HRESULT and does not cross the COM boundary. Read and Write clamp their counts with
 * PlatformCount, and CopyTo reuses this adapter's Read and the target's Write in 64 KiB chunks.
 * The reference count starts at 0; the Release that brings it back to 0 deletes the adapter, and
 * the destructor frees the stream too when the adapter was made soOwned.
 */
#include "StreamAdapter.h"

#include "Boundary.h"

#include <algorithm>
#include <limits>

namespace {
// The platform stream moves at most 2 GiB in one call.
int32_t PlatformCount(ULONG count) {
    // Clamps an unsigned 32-bit COM count to the int32 range the platform stream takes: a request
    // for 4,000,000,000 bytes becomes 2,147,483,647, so Read reports a short count instead of
    // passing a negative one.
    return static_cast<int32_t>(std::min<ULONG>(count, std::numeric_limits<int32_t>::max()));
}
} // namespace

TStreamAdapter::TStreamAdapter(TStream *stream, TStreamOwnership ownership) : FStream(stream), FOwnership(ownership) {}

TStreamAdapter::~TStreamAdapter() {
    // With soReference the stream belongs to the caller and is left alone.
    if (FOwnership == soOwned) FreeObject(FStream);
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::QueryInterface(REFIID iid, void **object) {
    if (!object) return E_POINTER;
    // IStream derives from ISequentialStream, which derives from IUnknown, so one pointer serves
    // all three identities; the reference added here belongs to the caller.
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
        *object = static_cast<IStream *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TStreamAdapter::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&FRefCount)); }

ULONG STDMETHODCALLTYPE TStreamAdapter::Release() {
    const LONG count = InterlockedDecrement(&FRefCount);
    // The count returned is the one read before the delete, so no member is touched once the
    // object is gone.
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Read(void *buffer, ULONG count, ULONG *done) {
    if (!buffer) return STG_E_INVALIDPOINTER;
    int32_t read = 0;
    const HRESULT result = obHResultFromException([&] { read = FStream->Read(buffer, PlatformCount(count)); });
    // done is filled even when the Read threw; it then holds 0.
    if (done) *done = static_cast<ULONG>(read);
    if (FAILED(result)) return result;
    // S_FALSE tells the caller fewer bytes came than asked, as at the end of the stream or when a
    // count above 2 GiB was clamped.
    return static_cast<ULONG>(read) == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Write(const void *buffer, ULONG count, ULONG *done) {
    if (!buffer) return STG_E_INVALIDPOINTER;
    int32_t written = 0;
    const HRESULT result = obHResultFromException([&] { written = FStream->Write(buffer, PlatformCount(count)); });
    if (done) *done = static_cast<ULONG>(written);
    if (FAILED(result)) return result;
    // A short write is reported as a full medium, with done still holding the bytes that did go.
    if (static_cast<ULONG>(written) != count) return STG_E_MEDIUMFULL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER *newPosition) {
    // The COM origins 0, 1 and 2 are cast straight to TSeekOrigin; any origin above
    // STREAM_SEEK_END is refused before the stream is touched.
    if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
    int64_t position = 0;
    const HRESULT result =
        obHResultFromException([&] { position = FStream->Seek(offset.QuadPart, static_cast<TSeekOrigin>(origin)); });
    // On a failed or negative seek newPosition is left as the caller passed it.
    if (FAILED(result) || position < 0) return STG_E_INVALIDPOINTER;
    if (newPosition) newPosition->QuadPart = static_cast<uint64_t>(position);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::SetSize(ULARGE_INTEGER newSize) {
    if (newSize.QuadPart > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return STG_E_INVALIDFUNCTION;
    const HRESULT result = obHResultFromException([&] {
        FStream->SetSize(static_cast<int64_t>(newSize.QuadPart));
        // Reading the size back catches a stream that kept another size; any failure here is
        // reported as E_FAIL.
        if (FStream->Size() != static_cast<int64_t>(newSize.QuadPart)) throw EStreamError(L"Stream size not set");
    });
    return FAILED(result) ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::CopyTo(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                                                 ULARGE_INTEGER *written) {
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t totalRead = 0;
    uint64_t totalWritten = 0;
    HRESULT result = S_OK;
    char buffer[65536];
    while (totalRead < count.QuadPart) {
        // Each chunk is the buffer size or what remains: copying 100,000 bytes reads 65,536, then
        // 34,464.
        const auto chunk = static_cast<ULONG>(std::min<uint64_t>(sizeof buffer, count.QuadPart - totalRead));
        ULONG got = 0;
        Read(buffer, chunk, &got);
        // A read of no bytes ends the copy, and the totals so far are returned.
        if (got == 0) break;
        totalRead += got;
        ULONG put = 0;
        result = target->Write(buffer, got, &put);
        totalWritten += put;
        if (FAILED(result)) break;
        // A target that takes fewer bytes than given stops the copy; totalRead then counts bytes
        // that were not written.
        if (put != got) {
            result = STG_E_MEDIUMFULL;
            break;
        }
    }
    if (read) read->QuadPart = totalRead;
    if (written) written->QuadPart = totalWritten;
    return result;
}

// The adapter holds no buffer of its own: each write has already gone to the platform stream.
HRESULT STDMETHODCALLTYPE TStreamAdapter::Commit(DWORD) { return S_OK; }
HRESULT STDMETHODCALLTYPE TStreamAdapter::Revert() { return STG_E_REVERTED; }
HRESULT STDMETHODCALLTYPE TStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}
HRESULT STDMETHODCALLTYPE TStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Stat(STATSTG *stat, DWORD) {
    if (!stat) return STG_E_INVALIDPOINTER;
    int64_t size = 0;
    // Only the size comes from the stream; when it cannot be read, stat is left unchanged.
    const HRESULT result = obHResultFromException([&] { size = FStream->Size(); });
    if (FAILED(result)) return result;
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<uint64_t>(size);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TStreamAdapter::Clone(IStream **clone) {
    // The out pointer is cleared so the caller never holds an uninitialised interface.
    if (clone) *clone = nullptr;
    return STG_E_INVALIDFUNCTION;
}
