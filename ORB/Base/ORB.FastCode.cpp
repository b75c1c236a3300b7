/*
 * Supplies the block move, chosen once at start-up: a plain memmove, or, when CPUID reports SSE2,
 * a version that copies large, non-overlapping ranges with non-temporal 128-byte streaming stores
 * and leaves small or overlapping ones to memmove. FastMove starts as the plain move, so calls
 * made before InitializeORBFastCode still work.
 */
#include "ORB.FastCode.h"

#include <cpuid.h>
#include <cstring>
#include <emmintrin.h>

namespace {
// From this size on, forward copies bypass the cache so that large copies (whole images,
// stream buffers) do not evict the working data.
constexpr int32_t kNonTemporalThreshold = 2048;
constexpr unsigned kCpuidSse2Bit = 1u << 26;

// True when source starts below dest and the ranges share bytes; the caller tests both orders to
// exclude any overlap.
bool Overlaps(const uint8_t *source, const uint8_t *dest, int32_t count) {
    return source < dest && source + count > dest;
}

// 128-byte blocks with aligned non-temporal stores; the destination is aligned to 16 first.
void NonTemporalForward(const uint8_t *source, uint8_t *dest, int32_t count) {
    // Bytes needed to reach a 16-byte boundary: a dest ending in 9 gives (16 - 9) & 15 = 7, and an
    // aligned dest gives 0 because 16 & 15 is 0.
    int32_t head = static_cast<int32_t>((16 - (reinterpret_cast<uintptr_t>(dest) & 15)) & 15);
    std::memcpy(dest, source, head);
    source += head;
    dest += head;
    count -= head;
    const bool alignedSource = (reinterpret_cast<uintptr_t>(source) & 15) == 0;
    while (count >= 128) {
        _mm_prefetch(reinterpret_cast<const char *>(source) + 512, _MM_HINT_NTA);
        _mm_prefetch(reinterpret_cast<const char *>(source) + 576, _MM_HINT_NTA);
        for (int i = 0; i < 8; ++i) {
            auto from = reinterpret_cast<const __m128i *>(source) + i;
            __m128i block = alignedSource ? _mm_load_si128(from) : _mm_loadu_si128(from);
            _mm_stream_si128(reinterpret_cast<__m128i *>(dest) + i, block);
        }
        source += 128;
        dest += 128;
        count -= 128;
    }
    // Streaming stores are weakly ordered; the fence orders them before the tail copy and the
    // return.
    _mm_sfence();
    std::memcpy(dest, source, count);
}
} // namespace

void FastMovePlatform(const void *source, void *dest, int32_t count) {
    if (count <= 0 || source == dest) return;
    std::memmove(dest, source, static_cast<size_t>(count));
}

void FastMoveSSE2(const void *source, void *dest, int32_t count) {
    if (count <= 0 || source == dest) return;
    auto from = static_cast<const uint8_t *>(source);
    auto to = static_cast<uint8_t *>(dest);
    if (count >= kNonTemporalThreshold && !Overlaps(from, to, count) && !Overlaps(to, from, count))
        NonTemporalForward(from, to, count);
    else
        std::memmove(to, from, static_cast<size_t>(count));
}

TFastMoveProc FastMove = FastMovePlatform;

void FastZeroMem(void *p, int32_t count) {
    if (count > 0) std::memset(p, 0, static_cast<size_t>(count));
}

void InitializeORBFastCode() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & kCpuidSse2Bit)) FastMove = FastMoveSSE2;
}
