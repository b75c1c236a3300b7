// ORB.FastCode.h — the library's block move and zero fill.
#pragma once

#include <cstdint>

// Copies count bytes from source to dest as if through a temporary buffer (the ranges
// may overlap); nothing when count <= 0 or source == dest. Chosen once at start-up from
// the processor's features; always call through the variable.
using TFastMoveProc = void (*)(const void *source, void *dest, int32_t count);
extern TFastMoveProc FastMove;

void FastZeroMem(void *p, int32_t count);

// Picks the block move for this processor. Runs once, before any other thread exists.
void InitializeORBFastCode();

// The implementations, for tests that compare them with each other.
void FastMovePlatform(const void *source, void *dest, int32_t count);
void FastMoveSSE2(const void *source, void *dest, int32_t count);
