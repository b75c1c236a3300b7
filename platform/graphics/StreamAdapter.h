// StreamAdapter.h — a COM IStream over a platform stream, for Windows code that reads or
// writes streams (GDI+ codecs keep the IStream they are given for the life of an image, so
// the adapter is reference-counted and may own its stream).
#pragma once

#include "Streams.h"

#include <objidl.h>

class TStreamAdapter : public IStream {
public:
    // Starts with a reference count of 0: the first holder (a ComPtr) takes the first
    // reference. With soOwned the stream is freed when the last reference goes.
    TStreamAdapter(TStream *stream, TStreamOwnership ownership = soReference);

    TStream *Stream() const { return FStream; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void *buffer, ULONG count, ULONG *done) override;
    HRESULT STDMETHODCALLTYPE Write(const void *buffer, ULONG count, ULONG *done) override;
    // IStream
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER offset, DWORD origin, ULARGE_INTEGER *newPosition) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                                     ULARGE_INTEGER *written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) override;
    // Sets the type (STGTY_STREAM) and the size (cbSize); the other fields are left as the
    // caller passed them. A name is never returned.
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream **clone) override;

protected:
    virtual ~TStreamAdapter();

private:
    TStream *FStream;
    TStreamOwnership FOwnership;
    volatile LONG FRefCount = 0;
};
