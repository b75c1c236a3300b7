// Times the stack blur and the blend modes on a 1920 × 1080 DIB beside a plain memcpy of the
// same pixels, which no filter that reads and writes every pixel can beat. The blends run on
// all processors and on one; the blur and the normal blend (the platform's AlphaBlend) have
// one thread only. Figures are the best of several runs.
#include "ORB.Graphics.Ex.Blend.h"
#include "ORB.Graphics.Modules.h"
#include "ORB.Modules.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {
constexpr int32_t kWidth = 1920, kHeight = 1080, kRuns = 7;

// The best of kRuns, in milliseconds; prepare runs untimed before each.
double BestMs(const std::function<void()> &prepare, const std::function<void()> &body) {
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        const double start = BenchSeconds();
        body();
        best = std::min(best, (BenchSeconds() - start) * 1000.0);
    }
    return best;
}

void FillRandomPremultiplied(TORBDib &dib, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t i = 0; i < dib.ColorCount(); ++i) {
        const uint8_t a = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
        dib.Colors()[i] = {static_cast<uint8_t>(random() % (a + 1)), static_cast<uint8_t>(random() % (a + 1)),
                           static_cast<uint8_t>(random() % (a + 1)), a};
    }
}

void Row(const char *what, double ms, double limit) {
    std::printf("%-34s %8.2f ms   %6.1f x memcpy\n", what, ms, ms / limit);
}
} // namespace

int main() {
    obInitializeModules();
    obInitializeGraphicsModules();
    {
        auto original = New<TORBDib>(kWidth, kHeight), target = New<TORBDib>(kWidth, kHeight);
        auto source = New<TORBDib>(kWidth, kHeight);
        FillRandomPremultiplied(*original, 1);
        FillRandomPremultiplied(*source, 2);
        const size_t bytes = static_cast<size_t>(original->ColorCount()) * sizeof(TORBPixel32);
        auto restore = [&] { std::memcpy(target->Colors(), original->Colors(), bytes); };

        const double limit = BestMs([] {}, restore);
        std::printf("%d x %d pixels, %d processors, best of %d runs\n", kWidth, kHeight,
                    static_cast<int>(TThread::ProcessorCount()), kRuns);
        Row("memcpy (the limit)", limit, limit);
        for (int32_t radius : {2, 8, 32}) {
            const TORBBlurFilterCoreRef core = BlurFilterCoreCreator(radius);
            char label[64];
            std::snprintf(label, sizeof label, "stack blur r=%d (one thread)", static_cast<int>(radius));
            Row(label, BestMs(restore, [&] { core->Apply(target->Colors(), kWidth, kHeight); }), limit);
        }
        Row("normal blend (AlphaBlend)",
            BestMs(restore,
                   [&] {
                       BlendFunctions[0](*target, *source, 200);
                       GdiFlush();
                   }),
            limit);
        using Blend = TORBSoftwareImplBlendMode;
        std::unique_ptr<Blend::TTable> table;
        for (int32_t processors : {static_cast<int32_t>(TThread::ProcessorCount()), 1}) {
            char label[64];
            std::snprintf(label, sizeof label, "multiply blend, %d thread(s)", static_cast<int>(processors));
            Row(label,
                BestMs(restore,
                       [&] {
                           Blend::ProcessWithTable(*target, *source, 200, &Blend::MultiplyFunction, table, processors);
                       }),
                limit);
            std::snprintf(label, sizeof label, "grayscale blend, %d thread(s)", static_cast<int>(processors));
            Row(label,
                BestMs(restore,
                       [&] { Blend::Process(*target, *source, 200, &Blend::ProcessChunkGrayscale, processors); }),
                limit);
        }
    }
    obFinalizeGraphicsModules();
    obFinalizeModules();
    return 0;
}
