/*
 * Hashes a byte buffer twelve bytes at a time. Each block is read as three little-endian words
 * that are added into a, b and c. Full blocks are stirred by Mix, and the last one to twelve bytes
 * by Final, whose c is the result.
 */
#include "Hash.h"

#include <cstring>

namespace {
constexpr uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// clang-format off
void Mix(uint32_t &a, uint32_t &b, uint32_t &c) {
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
}

void Final(uint32_t &a, uint32_t &b, uint32_t &c) {
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}
// clang-format on

// Little-endian word of up to four bytes (the tail is zero-padded).
uint32_t Word(const uint8_t *p, uint32_t available) {
    uint32_t value = 0;
    std::memcpy(&value, p, available < 4 ? available : 4);
    return value;
}
} // namespace

uint32_t BobJenkinsHash(const void *data, uint32_t length, uint32_t initval) {
    uint32_t a, b, c;
    a = b = c = 0xDEADBEEFu + length + initval;
    auto k = static_cast<const uint8_t *>(data);
    // The test is strictly greater, so a 24-byte input runs Mix once and leaves its last 12 bytes
    // for Final.
    while (length > 12) {
        a += Word(k, 4);
        b += Word(k + 4, 4);
        c += Word(k + 8, 4);
        Mix(a, b, c);
        length -= 12;
        k += 12;
    }
    if (length == 0) return c; // the last block is never empty, except for empty input
    a += Word(k, length);
    // For length 6, a takes bytes 0–3, b takes bytes 4–5 zero-padded, and c gets nothing.
    if (length > 4) b += Word(k + 4, length - 4);
    if (length > 8) c += Word(k + 8, length - 8);
    Final(a, b, c);
    return c;
}
