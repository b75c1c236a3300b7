// ORB.Classes.ByteBuffer.h — an owned memory block with a used length (the buffer of the
// buffered stream).
#pragma once

#include "Object.h"

#include <cstdint>

class TORBByteBuffer : public TObject {
public:
    // Raises EInvalidArgument (message: the class name) for a negative size.
    explicit TORBByteBuffer(int32_t size = 0);
    ~TORBByteBuffer() override;

    // Reallocates to `value` bytes, keeping the first min(Used, value) bytes; ignored when
    // negative or unchanged. On out-of-memory the old block is still intact.
    void SetSize(int32_t value);
    void SetUsed(int32_t value); // clamped to 0..Size
    virtual void Clear(bool zeroMemory);
    // Same class and size, and equal bytes over the whole size (beyond Used too).
    bool Equals(const TObject *other) const override;

    uint8_t *Memory() const { return FMemory; }
    uint8_t *Data() const { return FData; }
    int32_t Size() const { return FSize; }
    int32_t Used() const { return FUsed; }

private:
    uint8_t *FMemory = nullptr;
    uint8_t *FData = nullptr;
    int32_t FSize = 0;
    int32_t FUsed = 0;
};
