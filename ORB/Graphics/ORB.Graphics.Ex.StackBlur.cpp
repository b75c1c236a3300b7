// The stack blur: a triangle filter as two separable passes whose running sums make each
// pixel cost the same whatever the radius. Both passes move a window of KernelSize entries
// along many lanes at once (a lane is one channel of one row or column), so that the work of
// one step has no chain from lane to lane and memory is read in order: the horizontal pass
// takes a few rows side by side, its window in Stack; the vertical pass takes whole rows.
// The horizontal pass runs a few rows ahead of the vertical one, only as far as the vertical
// window needs, so no image-sized block is needed. StackIndexes wraps window positions
// without a division and DivTable divides by the sum of the weights.
#include "ORB.Graphics.Ex.Blend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(TORBPixel32) == 4, "a pixel is four bytes: B, G, R, A");

namespace {
constexpr int32_t kChannels = 4;

uint8_t *Bytes(TORBPixel32 *pixel) { return reinterpret_cast<uint8_t *>(pixel); }

// The running sums of lanes of byte values: Sum is the weighted window, OutSum the entries
// at and before the centre (whose weights fall as the window moves on), InSum the entries
// after it (whose weights rise).
class TRunningSums {
public:
    explicit TRunningSums(size_t lanes) : FBlock(new int32_t[3 * lanes]), FLanes(lanes) {}

    // Empties the sums of the first lanes lanes; the following Add and Step calls work on them.
    void Start(size_t lanes) {
        FLanes = lanes;
        std::fill(FBlock.get(), FBlock.get() + 3 * lanes, 0);
    }
    // One entry of the first window, at a distance from the centre whose weight is weight.
    void Add(const uint8_t *entry, int32_t weight, bool afterCentre) {
        int32_t *sum = Sum(), *side = afterCentre ? InSum() : OutSum();
        for (size_t j = 0; j < FLanes; ++j) {
            sum[j] += entry[j] * weight;
            side[j] += entry[j];
        }
    }
    // Writes the window's result (truncated by the division table), then moves the window on
    // by one: the oldest entry leaves and is overwritten by incoming, and centre, the entry
    // that becomes the centre, changes sides.
    void Step(uint8_t *out, uint8_t *oldest, const uint8_t *incoming, const uint8_t *centre, const int32_t *divTable) {
        int32_t *sum = Sum(), *inSum = InSum(), *outSum = OutSum();
        for (size_t j = 0; j < FLanes; ++j) {
            out[j] = static_cast<uint8_t>(divTable[sum[j]]);
            sum[j] -= outSum[j];
            outSum[j] -= oldest[j];
            oldest[j] = incoming[j];
            inSum[j] += incoming[j];
            sum[j] += inSum[j];
        }
        for (size_t j = 0; j < FLanes; ++j) {
            outSum[j] += centre[j];
            inSum[j] -= centre[j];
        }
    }

private:
    int32_t *Sum() { return FBlock.get(); }
    int32_t *InSum() { return FBlock.get() + FLanes; }
    int32_t *OutSum() { return FBlock.get() + 2 * FLanes; }

    std::unique_ptr<int32_t[]> FBlock; // Sum, InSum and OutSum of every lane
    size_t FLanes;
};
// What both passes read of a core.
struct TKernel {
    int32_t Radius;
    int32_t StackStart;
    const int32_t *DivTable;
    const int32_t *StackIndexes;
    const int32_t *Weights; // indexed -Radius..Radius
};

// The horizontal pass over count (at most kRowsAtOnce) rows side by side, into out (the same
// layout); the window slot k is stack + k × kRowsAtOnce, one pixel of each row.
void BlurRowsAcross(const TKernel &kernel, TORBPixel32 *stack, TRunningSums &sums, const TORBPixel32 *rows,
                    int32_t width, int32_t count, TORBPixel32 *out) {
    constexpr int32_t kRows = TORBSoftwareImplStackBlur::kRowsAtOnce;
    const int32_t r = kernel.Radius;
    auto slot = [stack](int32_t k) { return stack + static_cast<size_t>(k) * kRows; };
    auto gather = [&](TORBPixel32 *into, int32_t x) {
        for (int32_t b = 0; b < count; ++b) into[b] = rows[static_cast<size_t>(b) * width + x];
    };
    TORBPixel32 incoming[kRows], result[kRows];
    sums.Start(static_cast<size_t>(count) * kChannels);
    for (int32_t i = -r; i <= r; ++i) {
        gather(slot(i + r), std::clamp(i, 0, width - 1));
        sums.Add(Bytes(slot(i + r)), kernel.Weights[i], i > 0);
    }
    int32_t sp = r;
    for (int32_t x = 0; x < width; ++x) {
        gather(incoming, std::min(x + r + 1, width - 1));
        TORBPixel32 *oldest = slot(kernel.StackIndexes[kernel.StackStart + sp]);
        sp = kernel.StackIndexes[sp + 1];
        sums.Step(Bytes(result), Bytes(oldest), Bytes(incoming), Bytes(slot(sp)), kernel.DivTable);
        for (int32_t b = 0; b < count; ++b) out[static_cast<size_t>(b) * width + x] = result[b];
    }
}
} // namespace

TORBSoftwareImplStackBlur::TORBSoftwareImplStackBlur(int32_t radius) {
    FRadius = std::clamp(radius, 0, kMaxRadius);
    FKernelSize = 2 * FRadius + 1;
    FStackStart = FKernelSize - FRadius;
    FDivSum = ((FKernelSize + 1) >> 1) * ((FKernelSize + 1) >> 1);
    FDivTable = std::make_unique<int32_t[]>(static_cast<size_t>(256 * FDivSum));
    for (int32_t i = 0; i < 256 * FDivSum; ++i) FDivTable[i] = i / FDivSum;
    FStack = std::make_unique<TORBPixel32[]>(static_cast<size_t>(FKernelSize) * kRowsAtOnce);
    FStackIndexes = std::make_unique<int32_t[]>(static_cast<size_t>(2 * FKernelSize));
    for (int32_t i = 0; i < 2 * FKernelSize; ++i) FStackIndexes[i] = i % FKernelSize;
    for (int32_t i = -FRadius; i <= FRadius; ++i) FWeights[i + kMaxRadius] = FRadius + 1 - std::abs(i);
}

void TORBSoftwareImplStackBlur::Apply(TORBPixel32 *colors, int32_t width, int32_t height) {
    if (FRadius < 1 || !colors || width < 1 || height < 1) return;
    const int32_t r = FRadius;
    const TKernel kernel{r, FStackStart, FDivTable.get(), FStackIndexes.get(), FWeights.data() + kMaxRadius};
    auto rowOf = [width](TORBPixel32 *rows, int32_t y) { return rows + static_cast<size_t>(y) * width; };

    // The horizontal pass's results (at most 255 each, so kept as pixels) of up to
    // kRowsAtOnce rows, made when the vertical pass first asks for one of them. It asks in
    // rising order and always for a row below the last one it has written, so the rows read
    // here still hold their own pixels. No block is cleared: every element is written first.
    TRunningSums rowSums(static_cast<size_t>(kRowsAtOnce) * kChannels);
    const std::unique_ptr<TORBPixel32[]> block(new TORBPixel32[static_cast<size_t>(kRowsAtOnce) * width]);
    int32_t blockTop = 0, blockRows = 0;
    auto across = [&](int32_t y) {
        if (y < blockTop || y >= blockTop + blockRows) {
            blockTop = y;
            blockRows = std::min(kRowsAtOnce, height - y);
            BlurRowsAcross(kernel, FStack.get(), rowSums, rowOf(colors, y), width, blockRows, block.get());
        }
        return rowOf(block.get(), y - blockTop);
    };

    // Vertical: every column at once, row after row; the window holds KernelSize rows.
    TRunningSums columnSums(static_cast<size_t>(width) * kChannels);
    const std::unique_ptr<TORBPixel32[]> window(new TORBPixel32[static_cast<size_t>(FKernelSize) * width]);
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(TORBPixel32);
    columnSums.Start(static_cast<size_t>(width) * kChannels);
    for (int32_t i = -r; i <= r; ++i) {
        std::memcpy(rowOf(window.get(), i + r), across(std::clamp(i, 0, height - 1)), rowBytes);
        columnSums.Add(Bytes(rowOf(window.get(), i + r)), kernel.Weights[i], i > 0);
    }
    int32_t sp = r;
    for (int32_t y = 0; y < height; ++y) {
        TORBPixel32 *incoming = across(std::min(y + r + 1, height - 1));
        TORBPixel32 *oldest = rowOf(window.get(), kernel.StackIndexes[FStackStart + sp]);
        sp = kernel.StackIndexes[sp + 1];
        columnSums.Step(Bytes(rowOf(colors, y)), Bytes(oldest), Bytes(incoming), Bytes(rowOf(window.get(), sp)),
                        kernel.DivTable);
    }
}

void TORBSoftwareImplStackBlur::Register() {
    BlurFilterCoreCreator = [](int32_t radius) {
        return TORBBlurFilterCoreRef(New<TORBSoftwareImplStackBlur>(radius).release());
    };
}
