/*
 * Implements allocation, resizing, clearing and comparison for the byte buffer. Every resize
 * allocates the new block before freeing the old one, and points both Memory and Data at it.
 */
#include "ORB.Classes.ByteBuffer.h"

#include "Exceptions.h"
#include "ORB.FastCode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
uint8_t *Allocate(int32_t size) {
    auto *block = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!block) throw EOutOfMemory();
    return block;
}
} // namespace

TORBByteBuffer::TORBByteBuffer(int32_t size) {
    if (size < 0) throw EInvalidArgument(ClassName());
    SetSize(size);
}

TORBByteBuffer::~TORBByteBuffer() { delete[] FMemory; }

void TORBByteBuffer::SetSize(int32_t value) {
    if (value == FSize || value < 0) return;
    // With nothing used, or a size of zero, no bytes need keeping, so Used resets to 0. A failing
    // Allocate throws before the old block is freed.
    if (FUsed < 1 || value < 1) {
        uint8_t *block = value > 0 ? Allocate(value) : nullptr;
        delete[] FMemory;
        FMemory = block;
        FUsed = 0;
    } else {
        uint8_t *block = Allocate(value);
        // Shrinking below Used cuts it: Used 10 and value 4 keeps 4 bytes, and Used becomes 4.
        FUsed = std::min(FUsed, value);
        FastMove(FMemory, block, FUsed);
        delete[] FMemory;
        FMemory = block;
    }
    FData = FMemory;
    FSize = value;
}

void TORBByteBuffer::SetUsed(int32_t value) { FUsed = std::clamp(value, 0, FSize); }

void TORBByteBuffer::Clear(bool zeroMemory) {
    if (zeroMemory) FastZeroMem(FMemory, FSize);
    FUsed = 0;
}

bool TORBByteBuffer::Equals(const TObject *other) const {
    if (!other || typeid(*other) != typeid(*this)) return false;
    auto *buffer = static_cast<const TORBByteBuffer *>(other);
    return buffer->FSize == FSize && (FSize == 0 || std::memcmp(buffer->FMemory, FMemory, FSize) == 0);
}
