// ORB.Utils.Clipboard.h — moving data between the library and the platform's global memory
// blocks, the currency of the clipboard and of OLE data transfer: bytes, memory streams and
// INI documents copied into movable blocks, a block read back as a stream, the OLE format
// descriptor of a global block, and the private clipboard format of the program's
// configuration data.
#pragma once

#include "Streams.h"

#include <cstddef>
#include <windows.h>
#include <objidl.h>

class TORBIniFile;

// The clipboard format of configuration data ("text/qiro-config"): an INI document saved as
// UTF-16 LE with its byte-order mark. Registered on first use; the same number every time.
// 0 when the platform refuses to register it.
CLIPFORMAT obConfigClipboardFormat();

// An OLE format descriptor for format in a global block: no target device, the content
// aspect, index -1.
FORMATETC obMakeFormatEtc(CLIPFORMAT format);

// Movable global blocks that hold exactly the bytes given. The caller (or whoever it hands
// the block to, such as the clipboard or an OLE receiver) frees the block with GlobalFree
// or ReleaseStgMedium. Each returns nullptr when there is nothing to copy or when the block
// cannot be made and filled; a block is never returned without its bytes.
class TORBGlobalMemory {
public:
    TORBGlobalMemory() = delete;

    static HGLOBAL Alloc(const void *data, size_t size);
    // The stream's whole memory, whatever its position; nullptr for nullptr.
    static HGLOBAL AllocFromStream(TCustomMemoryStream *stream);
    // The document saved as UTF-16 LE with its byte-order mark; nullptr for nullptr.
    static HGLOBAL AllocFromConfig(TORBIniFile *config);
};

// The bytes of a global block as a read-only stream, positioned at 0, for as long as the
// stream lives; the block stays locked meanwhile and belongs to its owner, not to the stream.
class TORBGlobalMemoryStream : public TCustomMemoryStream {
public:
    // A null handle gives an empty stream. A block that cannot be locked (a freed or invalid
    // handle) raises EOSError, so that unreadable data is never taken for empty data; a
    // zero-length block gives an empty stream.
    explicit TORBGlobalMemoryStream(HGLOBAL handle);
    ~TORBGlobalMemoryStream() override; // unlocks the block

    HGLOBAL Handle() const { return FHandle; }

private:
    HGLOBAL FHandle;
    bool FLocked = false;
};

// The platform call that locks a global block (GlobalLock). Tests replace it to reach the
// failure that real blocks never show; nullptr restores the platform's. Returns the previous one.
using TORBGlobalLockFunc = LPVOID(WINAPI *)(HGLOBAL block);
TORBGlobalLockFunc obSetGlobalLockFunc(TORBGlobalLockFunc func);

// Module start-up: initialises OLE for the main thread (the drag-and-drop and clipboard
// calls need it). Shut-down undoes it when start-up succeeded.
void InitializeORBUtilsClipboard();
void FinalizeORBUtilsClipboard();
