// The stack blur: a triangle filter as two separable passes whose running sums make each
// pixel cost the same whatever the radius. The window of the current row lives in Stack (the
// vertical pass keeps a window of whole rows); StackIndexes wraps window positions without a
// division and DivTable divides by the sum of the weights.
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
    // Every element of these blocks is written before it is read, so none is cleared. The
    // horizontal pass's values are at most 255: they are kept as pixels.
    const std::unique_ptr<TORBPixel32[]> across(new TORBPixel32[static_cast<size_t>(width) * height]);
    const std::unique_ptr<int32_t[]> index(new int32_t[width]);
    TORBPixel32 *const stack = FStack.get();
    const int32_t *const divTable = FDivTable.get();
    const int32_t *const stackIndexes = FStackIndexes.get();
    const int32_t *const weights = FWeights.data() + kMaxRadius;

    for (int32_t y = 0; y < height; ++y) {
        const TORBPixel32 *row = colors + static_cast<size_t>(y) * width;
        uint8_t *out = Bytes(across.get() + static_cast<size_t>(y) * width);
        TSums sums;
        for (int32_t i = -r; i <= r; ++i) {
            const TORBPixel32 &pixel = row[std::min(width - 1, std::max(i, 0))];
            stack[i + r] = pixel;
            sums.Add(Bytes(&pixel), weights[i], i > 0);
        }
        int32_t sp = r;
        for (int32_t x = 0; x < width; ++x, out += kChannels) {
            for (int32_t c = 0; c < kChannels; ++c) {
                out[c] = static_cast<uint8_t>(divTable[sums.Sum[c]]);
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

    // The vertical pass runs the same sums down every column at once, row after row, so
    // that memory is read in order: each column channel keeps its own sums, and the window
    // holds KernelSize rows of the horizontal pass.
    const size_t lane = static_cast<size_t>(width) * kChannels;
    const std::unique_ptr<int32_t[]> sumBlock(new int32_t[3 * lane]());
    int32_t *const sum = sumBlock.get(), *const inSum = sum + lane, *const outSum = inSum + lane;
    const std::unique_ptr<TORBPixel32[]> window(new TORBPixel32[static_cast<size_t>(FKernelSize) * width]);
    auto rowOf = [width](TORBPixel32 *rows, int32_t y) { return Bytes(rows + static_cast<size_t>(y) * width); };
    for (int32_t i = -r; i <= r; ++i) {
        const uint8_t *source = rowOf(across.get(), std::clamp(i, 0, height - 1));
        uint8_t *slot = rowOf(window.get(), i + r);
        int32_t *const sideSum = i > 0 ? inSum : outSum;
        for (size_t j = 0; j < lane; ++j) {
            slot[j] = source[j];
            sum[j] += source[j] * weights[i];
            sideSum[j] += source[j];
        }
    }
    int32_t sp = r;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *out = rowOf(colors, y);
        uint8_t *oldest = rowOf(window.get(), stackIndexes[FStackStart + sp]);
        const uint8_t *incoming = rowOf(across.get(), std::min(y + r + 1, height - 1));
        for (size_t j = 0; j < lane; ++j) {
            out[j] = static_cast<uint8_t>(divTable[sum[j]]);
            sum[j] -= outSum[j];
            outSum[j] -= oldest[j];
            oldest[j] = incoming[j];
            inSum[j] += incoming[j];
            sum[j] += inSum[j];
        }
        sp = stackIndexes[sp + 1];
        const uint8_t *centre = rowOf(window.get(), sp);
        for (size_t j = 0; j < lane; ++j) {
            outSum[j] += centre[j];
            inSum[j] -= centre[j];
        }
    }
}

void TORBSoftwareImplStackBlur::Register() {
    BlurFilterCoreCreator = [](int32_t radius) {
        return TORBBlurFilterCoreRef(New<TORBSoftwareImplStackBlur>(radius).release());
    };
}
