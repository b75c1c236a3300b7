/*
 * Copies bytes, memory streams and INI documents into movable global blocks, and reads a block
 * back as a stream over the block's own memory. It also supplies the OLE format descriptor and the
 * registered clipboard format for configuration data. Every lock of a block goes through a
 * replaceable function pointer, so tests can force a lock failure. Start-up initialises OLE, and
 * shut-down undoes that only when it succeeded.
 */
#include "ORB.Utils.Clipboard.h"

#include "Exceptions.h"
#include "ORB.FileFormats.INI.h"

#include <atomic>
#include <cstring>

namespace {

constexpr wchar_t kConfigClipboardFormatName[] = L"text/qiro-config";

// Atomic, so obSetGlobalLockFunc can swap the hook while another thread locks a block.
std::atomic<TORBGlobalLockFunc> gGlobalLock = &GlobalLock;

bool gOleInitialized = false;

LPVOID LockBlock(HGLOBAL block) { return gGlobalLock.load()(block); }

} // namespace

CLIPFORMAT obConfigClipboardFormat() {
    // Registering an existing name returns its number, so every call agrees.
    return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kConfigClipboardFormatName));
}

FORMATETC obMakeFormatEtc(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

HGLOBAL TORBGlobalMemory::Alloc(const void *data, size_t size) {
    if (size == 0 || !data) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void *memory = LockBlock(block);
    if (!memory) {
        // A block without its bytes would reach the receiver as valid data.
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(memory, data, size);
    // The block is returned unlocked, so the receiver locks it itself.
    GlobalUnlock(block);
    return block;
}

HGLOBAL TORBGlobalMemory::AllocFromStream(TCustomMemoryStream *stream) {
    if (!stream) return nullptr;
    return Alloc(stream->Memory(), static_cast<size_t>(stream->Size()));
}

HGLOBAL TORBGlobalMemory::AllocFromConfig(TORBIniFile *config) {
    if (!config) return nullptr;
    auto stream = New<TMemoryStream>();
    config->SaveToStream(stream.get());
    return AllocFromStream(stream.get());
}

TORBGlobalMemoryStream::TORBGlobalMemoryStream(HGLOBAL handle) : FHandle(handle) {
    if (!handle) return;
    void *memory = LockBlock(handle);
    if (!memory) {
        // Read at once, before GlobalFlags and GlobalSize can overwrite the last error.
        const DWORD error = GetLastError();
        // A zero-length movable block exists but has no memory to lock: it is empty data.
        if (GlobalFlags(handle) != GMEM_INVALID_HANDLE && GlobalSize(handle) == 0) return;
        RaiseLastOSError(error);
    }
    // Set only after a successful lock, so the destructor never unlocks a block it did not lock.
    FLocked = true;
    SetPointer(memory, static_cast<int64_t>(GlobalSize(handle)));
}

TORBGlobalMemoryStream::~TORBGlobalMemoryStream() {
    if (FLocked) GlobalUnlock(FHandle);
}

TORBGlobalLockFunc obSetGlobalLockFunc(TORBGlobalLockFunc func) {
    return gGlobalLock.exchange(func ? func : &GlobalLock);
}

// SUCCEEDED also accepts OLE already initialised on this thread, which still needs its matching
// OleUninitialize.
void InitializeORBUtilsClipboard() { gOleInitialized = SUCCEEDED(OleInitialize(nullptr)); }

void FinalizeORBUtilsClipboard() {
    if (!gOleInitialized) return;
    OleUninitialize();
    gOleInitialized = false;
}
