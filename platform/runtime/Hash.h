// Hash.h — Bob Jenkins' lookup3 hash (hashlittle), the hash behind the default equality
// comparers and the library's 32-bit hash.
#pragma once

#include <cstdint>

// Hashes `length` bytes at `data` with `initval` as the initial value; the empty input
// hashes to 0xDEADBEEF + initval mixing (0xDEADBEEF for initval 0).
uint32_t BobJenkinsHash(const void *data, uint32_t length, uint32_t initval);
