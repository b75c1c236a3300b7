// The stack blur: a triangle filter as two separable passes whose running sums make each
// pixel cost the same whatever the radius. The window of the current row or column lives
// in Stack; StackIndexes wraps window positions without a division and DivTable divides by
// the sum of the weights.
#include "ORB.Graphics.Ex.h"

#include <algorithm>
#include <cstdlib>

static_assert(sizeof(TORBPixel32) == 4, "a pixel is four bytes: B, G, R, A");

namespace {
constexpr int32_t kChannels = 4;

uint8_t *Bytes(TORBPixel32 *pixel) { return reinterpret_cast<uint8_t *>(pixel); }
const uint8_t *Bytes(const TORBPixel32 *pixel) { return reinterpret_cast<const uint8_t *>(pixel); }

// The running sums of one row or column, per channel: Sum is the weighted window, OutSum
// the entries at and before the centre (whose weights fall as the window moves on), InSum
// the entries after it (whose weights rise).
struct TSums {
    int32_t Sum[kChannels] = {};
    int32_t InSum[kChannels] = {};
    int32_t OutSum[kChannels] = {};

    void Add(const uint8_t *value, int32_t weight, bool afterCentre) {
        for (int32_t c = 0; c < kChannels; ++c) {
            Sum[c] += value[c] * weight;
            (afterCentre ? InSum[c] : OutSum[c]) += value[c];
        }
    }
};
} // namespace

TORBSoftwareImplStackBlur::TORBSoftwareImplStackBlur(int32_t radius) {
    FRadius = std::clamp(radius, 0, kMaxRadius);
    FKernelSize = 2 * FRadius + 1;
    FStackStart = FKernelSize - FRadius;
    FDivSum = ((FKernelSize + 1) >> 1) * ((FKernelSize + 1) >> 1);
    FDivTable = std::make_unique<int32_t[]>(static_cast<size_t>(256 * FDivSum));
    for (int32_t i = 0; i < 256 * FDivSum; ++i) FDivTable[i] = i / FDivSum;
    FStack = std::make_unique<TORBPixel32[]>(static_cast<size_t>(FKernelSize));
    FStackIndexes = std::make_unique<int32_t[]>(static_cast<size_t>(2 * FKernelSize));
    for (int32_t i = 0; i < 2 * FKernelSize; ++i) FStackIndexes[i] = i % FKernelSize;
    for (int32_t i = -FRadius; i <= FRadius; ++i) FWeights[i + kMaxRadius] = FRadius + 1 - std::abs(i);
}

void TORBSoftwareImplStackBlur::Apply(TORBPixel32 *colors, int32_t width, int32_t height) {
    if (FRadius < 1 || !colors || width < 1 || height < 1) return;
    const int32_t r = FRadius;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Every element is written before it is read, so neither block is cleared. The planes
    // hold the horizontal pass, the four channels of a pixel side by side.
    const std::unique_ptr<int32_t[]> planes(new int32_t[count * kChannels]);
    const std::unique_ptr<int32_t[]> index(new int32_t[std::max(width, height)]);
    TORBPixel32 *const stack = FStack.get();
    const int32_t *const divTable = FDivTable.get();
    const int32_t *const stackIndexes = FStackIndexes.get();
    const int32_t *const weights = FWeights.data() + kMaxRadius;

    for (int32_t y = 0; y < height; ++y) {
        const TORBPixel32 *row = colors + static_cast<size_t>(y) * width;
        int32_t *out = planes.get() + static_cast<size_t>(y) * width * kChannels;
        TSums sums;
        for (int32_t i = -r; i <= r; ++i) {
            const TORBPixel32 &pixel = row[std::min(width - 1, std::max(i, 0))];
            stack[i + r] = pixel;
            sums.Add(Bytes(&pixel), weights[i], i > 0);
        }
        int32_t sp = r;
        for (int32_t x = 0; x < width; ++x, out += kChannels) {
            for (int32_t c = 0; c < kChannels; ++c) {
                out[c] = divTable[sums.Sum[c]];
                sums.Sum[c] -= sums.OutSum[c];
            }
            TORBPixel32 *oldest = stack + stackIndexes[FStackStart + sp];
            for (int32_t c = 0; c < kChannels; ++c) sums.OutSum[c] -= Bytes(oldest)[c];
            if (y == 0) index[x] = std::min(x + r + 1, width - 1);
            *oldest = row[index[x]];
            for (int32_t c = 0; c < kChannels; ++c) {
                sums.InSum[c] += Bytes(oldest)[c];
                sums.Sum[c] += sums.InSum[c];
            }
            sp = stackIndexes[sp + 1];
            const uint8_t *centre = Bytes(stack + sp);
            for (int32_t c = 0; c < kChannels; ++c) {
                sums.OutSum[c] += centre[c];
                sums.InSum[c] -= centre[c];
            }
        }
    }

    // The plane values are at most 255, so a window slot holds them as bytes.
    auto load = [&planes](TORBPixel32 *slot, size_t at) {
        const int32_t *value = planes.get() + at * kChannels;
        for (int32_t c = 0; c < kChannels; ++c) Bytes(slot)[c] = static_cast<uint8_t>(value[c]);
    };
    for (int32_t x = 0; x < width; ++x) {
        TSums sums;
        int32_t yp = -r * width;
        for (int32_t i = -r; i <= r; ++i) {
            load(stack + i + r, static_cast<size_t>(std::max(0, yp) + x));
            sums.Add(Bytes(stack + i + r), weights[i], i > 0);
            if (i < height - 1) yp += width;
        }
        int32_t sp = r;
        TORBPixel32 *pixel = colors + x;
        for (int32_t y = 0; y < height; ++y, pixel += width) {
            for (int32_t c = 0; c < kChannels; ++c) {
                Bytes(pixel)[c] = static_cast<uint8_t>(divTable[sums.Sum[c]]);
                sums.Sum[c] -= sums.OutSum[c];
            }
            TORBPixel32 *oldest = stack + stackIndexes[FStackStart + sp];
            for (int32_t c = 0; c < kChannels; ++c) sums.OutSum[c] -= Bytes(oldest)[c];
            if (x == 0) index[y] = std::min(y + r + 1, height - 1) * width;
            load(oldest, static_cast<size_t>(index[y] + x));
            for (int32_t c = 0; c < kChannels; ++c) {
                sums.InSum[c] += Bytes(oldest)[c];
                sums.Sum[c] += sums.InSum[c];
            }
            sp = stackIndexes[sp + 1];
            const uint8_t *centre = Bytes(stack + sp);
            for (int32_t c = 0; c < kChannels; ++c) {
                sums.OutSum[c] += centre[c];
                sums.InSum[c] -= centre[c];
            }
        }
    }
}

void TORBSoftwareImplStackBlur::Register() {
    BlurFilterCoreCreator = [](int32_t radius) {
        return TORBBlurFilterCoreRef(New<TORBSoftwareImplStackBlur>(radius).release());
    };
}
