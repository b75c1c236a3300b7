/*
 * Checks the byte-move routines, the 16- and 32-bit byte swaps, the truncating multiply-divide and
 * TORBByteBuffer. Each move routine must match std::memmove across many lengths, start offsets and
 * overlaps. The other tests pin down edge behaviour: zero or negative counts, a zero divisor,
 * resizing that keeps the used bytes, clamping of Used, and equality by class, size and content.
 */
#include "Exceptions.h"
#include "ORB.Classes.ByteBuffer.h"
#include "ORB.FastCode.h"
#include "ORB.Math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Every move implementation must give what a move through a temporary buffer gives.
void ExpectSameAsMemmove(TFastMoveProc move, int32_t count, int sourceOffset, int destOffset) {
    // Two pages plus slack: the farthest case, source 32 with delta 4113, writes 4096 bytes from
    // 4145 up to 8241, inside 8256. The pattern i * 31 + 7 makes neighbouring bytes differ, so a
    // shifted copy shows.
    std::vector<uint8_t> buffer(2 * 4096 + 64), expected;
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 31 + 7);
    expected = buffer;
    std::memmove(expected.data() + destOffset, expected.data() + sourceOffset, count);
    move(buffer.data() + sourceOffset, buffer.data() + destOffset, count);
    ASSERT_EQ(buffer, expected) << "count " << count << " from " << sourceOffset << " to " << destOffset;
}
} // namespace

TEST(FastMove, EqualsMemmoveOverSizesAlignmentsAndOverlaps) {
    const int32_t counts[] = {1,  2,  3,  4,  5,  7,  8,   9,   10,  15,   16,   17,   31,   32,  33,
                              35, 36, 37, 63, 64, 65, 127, 128, 129, 2047, 2048, 2049, 4095, 4096};
    for (TFastMoveProc move : {FastMove, &FastMoveSSE2, &FastMovePlatform})
        for (int32_t count : counts)
            for (int source : {0, 1, 3, 8, 15})
                for (int delta : {-17, -1, 1, 5, 16, 4096 + 17}) { // overlapping up and down, and apart
                    // The extra 17 keeps the destination non-negative: delta -17 from source 0
                    // moves offset 17 to offset 0. Small deltas overlap in both directions, and
                    // 4096 + 17 keeps the ranges apart.
                    int dest = source + delta + 17;
                    ExpectSameAsMemmove(move, count, source + 17, dest);
                }
}

TEST(FastMove, ZeroNegativeOrSameAddressChangesNothing) {
    std::vector<uint8_t> buffer{1, 2, 3, 4}, before = buffer;
    // A count of 0 or -5 and a move onto the same address leave every byte alone; FastZeroMem
    // ignores a count of -1 in the same way.
    FastMove(buffer.data(), buffer.data() + 1, 0);
    FastMove(buffer.data(), buffer.data() + 1, -5);
    FastMove(buffer.data(), buffer.data(), 4);
    EXPECT_EQ(buffer, before);
    FastZeroMem(buffer.data() + 1, 2);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 0, 0, 4}));
    FastZeroMem(buffer.data(), -1);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 0, 0, 4}));
}

TEST(IntegerFunctions, SwapAndTruncatingScale) {
    EXPECT_EQ(obSwap16(0x1234), 0x3412);
    EXPECT_EQ(obSwap32(0x12345678u), 0x78563412u);
    struct Case {
        int32_t a, b, c, expected;
    };
    // 96 * 144 / 96 returns 144 exactly. INT32_MIN * 1 / -1 would be 2147483648, which a 32-bit
    // result cannot hold, and INT32_MIN is what comes back.
    const Case cases[] = {
        {7, 3, 2, 10},        // truncated, not rounded up
        {-7, 3, 2, -10},      // toward zero
        {65536, 65536, 2, 0}, // the 32-bit product wraps to 0
        {96, 144, 96, 144},   {INT32_MIN, 1, -1, INT32_MIN},
    };
    for (const auto &c : cases) EXPECT_EQ(obMulDivTrunc(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    // A zero divisor raises EDivByZero with the checked message instead of returning a value.
    try {
        obMulDivTrunc(1, 2, 0);
        FAIL();
    } catch (const EDivByZero &e) { EXPECT_EQ(e.Message(), L"Division by zero"); }
}

TEST(ByteBuffer, ResizingKeepsTheUsedBytes) {
    TORBByteBuffer buffer(8);
    for (int i = 0; i < 8; ++i) buffer.Data()[i] = static_cast<uint8_t>(i + 1);
    buffer.SetUsed(6);
    // Shrinking Size to 4 below Used 6 pulls Used down to 4 and keeps the first four bytes;
    // growing to 16 keeps both Used and the data.
    buffer.SetSize(4);
    EXPECT_EQ(buffer.Used(), 4);
    EXPECT_EQ(buffer.Size(), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(buffer.Data(), buffer.Memory());
    buffer.SetSize(16);
    EXPECT_EQ(buffer.Used(), 4);
    EXPECT_EQ(buffer.Data()[3], 4);
    buffer.SetSize(-1); // ignored
    EXPECT_EQ(buffer.Size(), 16);
    // Size 0 releases the memory, so Memory becomes null and Used resets to 0.
    buffer.SetSize(0);
    EXPECT_EQ(buffer.Used(), 0);
    EXPECT_EQ(buffer.Memory(), nullptr);
}

TEST(ByteBuffer, UsedIsClampedAndClearResets) {
    TORBByteBuffer buffer(4);
    // SetUsed clamps into 0..Size: 10 becomes 4 and -3 becomes 0.
    buffer.SetUsed(10);
    EXPECT_EQ(buffer.Used(), 4);
    buffer.SetUsed(-3);
    EXPECT_EQ(buffer.Used(), 0);
    std::memset(buffer.Data(), 0xAB, 4);
    buffer.SetUsed(2);
    // Clear(false) resets Used and keeps the bytes; Clear(true) also zeroes them, as the check at
    // index 3 shows.
    buffer.Clear(false);
    EXPECT_EQ(buffer.Used(), 0);
    EXPECT_EQ(buffer.Data()[0], 0xAB);
    buffer.Clear(true);
    EXPECT_EQ(buffer.Data()[3], 0);
}

TEST(ByteBuffer, EqualityComparesClassSizeAndAllBytes) {
    class TOtherBuffer : public TORBByteBuffer {
    public:
        using TORBByteBuffer::TORBByteBuffer;
    };
    TORBByteBuffer a(4), b(4), c(5);
    TOtherBuffer d(4);
    std::memset(a.Data(), 1, 4);
    std::memset(b.Data(), 1, 4);
    std::memset(d.Data(), 1, 4);
    // Equals needs the same class, the same Size and equal bytes over the whole Size. A derived
    // class with the same bytes, a longer buffer and null all give false.
    EXPECT_TRUE(a.Equals(&b));
    b.Data()[3] = 2; // beyond Used (0) still counts
    EXPECT_FALSE(a.Equals(&b));
    EXPECT_FALSE(a.Equals(&c));
    EXPECT_FALSE(a.Equals(&d));
    EXPECT_FALSE(a.Equals(nullptr));
}

TEST(ByteBuffer, NegativeCreationSizeNamesTheClass) {
    try {
        // A negative size raises EInvalidArgument, and its message is the class name.
        TORBByteBuffer buffer(-1);
        FAIL();
    } catch (const EInvalidArgument &e) { EXPECT_EQ(e.Message(), L"TORBByteBuffer"); }
}
