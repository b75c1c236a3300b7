// ORB.Math.h — byte-order swaps and truncating integer scaling.
#pragma once

#include <cstdint>

constexpr uint16_t obSwap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }
constexpr uint32_t obSwap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// (a × b) div c with the product in 32-bit arithmetic (it wraps, it is not widened) and
// the quotient truncated toward zero. Raises EDivByZero when c is 0.
int32_t obMulDivTrunc(int32_t a, int32_t b, int32_t c);
