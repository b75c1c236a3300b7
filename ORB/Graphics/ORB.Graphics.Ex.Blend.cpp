/*
 * Implements the blend modes and this module's start-up and shut-down. Register fills
 * BlendFunctions, and a blend procedure from it runs on the caller's thread. The table-driven
 * modes first build their 256 × 256 lookup table under the blend lock. Process then splits the
 * pixels into chunks and hands them to the thread pool through RunChunkKeepingFailure. The chunk
 * procedures read the table, the alpha, the procedure and the failure slot from gBlend, which
 * Process sets before the run and which stays fixed until every chunk has ended.
 */
#include "ORB.Graphics.Ex.Blend.h"

#include "Boundary.h"
#include "Exceptions.h"
#include "ORB.Math.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Indexed by the TORBBlendMode value; every entry is empty until
// TORBSoftwareImplBlendMode::Register runs.
std::array<TORBBlendFunction, kBlendModeCount> BlendFunctions{};
TORBBlurFilterCoreCreator BlurFilterCoreCreator;
TOwned<TORBBlurFilterCoreCache> BlurFilterCoreCache;

namespace {
// The message of the EInvalidOperation that CreateChunks raises when the two DIBs differ in size.
const wchar_t kBlendModeClassName[] = L"TORBSoftwareImplBlendMode";
constexpr int32_t kBlurCoreCacheCapacity = 8;
// Blends up to this many pixels run in one chunk on the calling thread.
constexpr int32_t kSingleChunkPixels = 256 * 256;

using TTable = TORBSoftwareImplBlendMode::TTable;

// What one blend shares with its chunk procedures on the pool threads: they read it
// without locking while the caller holds Lock and waits for them.
struct TBlendState {
    TOwned<TORBCriticalSection> Lock;
    // Slot k holds the table of mode k + 1; bmNormal and bmGrayscale have no slot.
    std::array<std::unique_ptr<TTable>, 9> Tables; // modes 1 to 9, each built on first use
    const TTable *Table = nullptr;                 // the running operation's table
    uint8_t Alpha = 0;                             // the running operation's opacity
    TORBSoftwareImplBlendMode::TChunkProc ChunkProc = nullptr;
    TORBExceptionSlot *Failure = nullptr; // the first failure of the running operation's chunks
};
TBlendState gBlend;

// Only modes 1 to 9 fit here: bmMultiply (1) maps to slot 0 and bmDarken (9) to slot 8.
std::unique_ptr<TTable> &TableOf(TORBBlendMode mode) { return gBlend.Tables[static_cast<size_t>(mode) - 1]; }

// The fork-join operation drops the exceptions of its chunks; a blend must not pass as done
// when one of its chunks failed, so the chunk's failure is kept and raised afterwards.
void RunChunkKeepingFailure(void *chunk) {
    // Failure points at the slot local to the running Process, so it is valid only while
    // TORBMultithreadedOperation::Run is in progress.
    gBlend.Failure->Capture([chunk] { gBlend.ChunkProc(chunk); });
}

// Looks up the product of two 8-bit values in TORBColors::Mul; used to weight a channel by a
// coverage.
uint8_t MulOf(uint8_t a, uint8_t b) { return TORBColors::Mul[a][b]; }
} // namespace

// ---------------------------------------------------------------------------------------
// Blend modes

void TORBSoftwareImplBlendMode::BlendNormal(TORBDib &target, TORBDib &source, uint8_t alpha) {
    // Runs without the blend lock and without the size check of Process.
    source.DrawBlendAt(target.GetCanvas(), POINT{0, 0}, alpha);
}

template <TORBBlendMode Mode, TORBSoftwareImplBlendMode::TTableFunction Function>
void TORBSoftwareImplBlendMode::BlendWithTable(TORBDib &target, TORBDib &source, uint8_t alpha) {
    ProcessWithTable(target, source, alpha, Function, TableOf(Mode));
}

void TORBSoftwareImplBlendMode::BlendGrayscale(TORBDib &target, TORBDib &source, uint8_t alpha) {
    Process(target, source, alpha, &ProcessChunkGrayscale);
}

void TORBSoftwareImplBlendMode::Register() {
    // The lock must exist before any entry of BlendFunctions is called, since ProcessWithTable and
    // Process take it.
    gBlend.Lock = New<TORBCriticalSection>();
    using M = TORBBlendMode;
    // The order must match the enum values, because a mode's value is its index here.
    BlendFunctions = {
        &BlendNormal,
        &BlendWithTable<M::bmMultiply, &MultiplyFunction>,
        &BlendWithTable<M::bmScreen, &ScreenFunction>,
        &BlendWithTable<M::bmOverlay, &OverlayFunction>,
        &BlendWithTable<M::bmAddition, &AdditionFunction>,
        &BlendWithTable<M::bmSubtract, &SubtractFunction>,
        &BlendWithTable<M::bmDifference, &DifferenceFunction>,
        &BlendWithTable<M::bmDivide, &DivideFunction>,
        &BlendWithTable<M::bmLighten, &LightenFunction>,
        &BlendWithTable<M::bmDarken, &DarkenFunction>,
        &BlendGrayscale,
    };
}

void TORBSoftwareImplBlendMode::Unregister() {
    // The tables go before the lock, so no blend can be building one when the lock is freed.
    for (auto &table : gBlend.Tables) table.reset();
    gBlend.Lock.reset();
}

// The per-channel functions; a shift by 8 divides by 256, not by 255.
int32_t TORBSoftwareImplBlendMode::MultiplyFunction(int32_t s, int32_t t) { return (s * t) >> 8; }
int32_t TORBSoftwareImplBlendMode::ScreenFunction(int32_t s, int32_t t) { return 255 - (((255 - s) * (255 - t)) >> 8); }
int32_t TORBSoftwareImplBlendMode::OverlayFunction(int32_t s, int32_t t) {
    // Branches on the target value: a dark target multiplies, a light one screens, both doubled.
    if (t < 128) return ((2 * s) * t) >> 8;
    return 255 - (((255 - s) * (255 - t) * 2) >> 8);
}
// Addition can exceed 255 and Subtract can fall below 0; BuildTable clamps both results.
int32_t TORBSoftwareImplBlendMode::AdditionFunction(int32_t s, int32_t t) { return s + t; }
int32_t TORBSoftwareImplBlendMode::SubtractFunction(int32_t s, int32_t t) { return t - s; }
int32_t TORBSoftwareImplBlendMode::DifferenceFunction(int32_t s, int32_t t) { return std::abs(s - t); }
// Example: t = 128 and s = 255 give 256 × 128 / 256 = 128; s = 0 gives 32768, which the table
// clamps to 255.
int32_t TORBSoftwareImplBlendMode::DivideFunction(int32_t s, int32_t t) { return obMulDivTrunc(256, t, s + 1); }
int32_t TORBSoftwareImplBlendMode::LightenFunction(int32_t s, int32_t t) { return std::max(s, t); }
int32_t TORBSoftwareImplBlendMode::DarkenFunction(int32_t s, int32_t t) { return std::min(s, t); }

void TORBSoftwareImplBlendMode::ProcessWithTable(TORBDib &target, TORBDib &source, uint8_t alpha,
                                                 TTableFunction function, std::unique_ptr<TTable> &table,
                                                 int32_t processorCount) {
    // The lock is held across Process so that another thread cannot replace gBlend.Table during
    // the run. Process takes the same lock again on this thread.
    auto guard = gBlend.Lock->Lock();
    BuildTable(function, table);
    gBlend.Table = table.get();
    Process(target, source, alpha, &ProcessChunkWithTable, processorCount);
}

void TORBSoftwareImplBlendMode::BuildTable(TTableFunction function, std::unique_ptr<TTable> &table) {
    if (table) return;
    auto built = std::make_unique<TTable>();
    // Every entry (s, t) is filled at s * 256 + t, so a built table answers every pair of 8-bit
    // channels.
    for (int32_t s = 0; s < 256; ++s) {
        for (int32_t t = 0; t < 256; ++t)
            (*built)[s * 256 + t] = static_cast<uint8_t>(std::clamp(function(s, t), 0, 255));
    }
    table = std::move(built);
}

void TORBSoftwareImplBlendMode::Process(TORBDib &target, TORBDib &source, uint8_t alpha, TChunkProc chunkProc,
                                        int32_t processorCount) {
    auto guard = gBlend.Lock->Lock();
    gBlend.Alpha = alpha;
    // May throw on a size mismatch before any shared state is set or any pixel is touched.
    const TOwned<TChunks> chunks = CreateChunks(target, source, processorCount);
    std::vector<void *> items(static_cast<size_t>(chunks->Count()));
    for (int32_t i = 0; i < chunks->Count(); ++i) items[i] = chunks->Items(i);
    TORBExceptionSlot failure;
    gBlend.ChunkProc = chunkProc;
    // Set only for the duration of Run; it is cleared before Rethrow, so no chunk can keep a
    // pointer to the local slot afterwards.
    gBlend.Failure = &failure;
    TORBMultithreadedOperation::Run(items.data(), chunks->Count(), &RunChunkKeepingFailure);
    gBlend.Failure = nullptr;
    failure.Rethrow();
}

TOwned<TORBSoftwareImplBlendMode::TChunks> TORBSoftwareImplBlendMode::CreateChunks(TORBDib &target, TORBDib &source,
                                                                                   int32_t processorCount) {
    if (target.Width() != source.Width() || target.Height() != source.Height())
        throw EInvalidOperation(kBlendModeClassName);
    const int32_t pixels = source.ColorCount();
    // Example: 70,000 pixels with 3 processors give n = 3 and size 23,333; the last chunk then
    // takes the remainder of 1, so 23,334. At 65,536 pixels or fewer, n is 1.
    const int32_t n = pixels > kSingleChunkPixels ? std::max(processorCount, 1) : 1;
    const int32_t size = pixels / n;
    auto chunks = New<TChunks>(true);
    chunks->SetCapacity(n);
    for (int32_t k = 0; k < n; ++k) {
        auto chunk = New<TChunk>();
        chunk->Count = size;
        chunk->Source = source.Colors() + static_cast<size_t>(k) * size;
        chunk->Target = target.Colors() + static_cast<size_t>(k) * size;
        chunks->Add(chunk.release());
    }
    // An empty DIB still yields one chunk, of count 0.
    chunks->Items(n - 1)->Count += pixels % n;
    return chunks;
}

void TORBSoftwareImplBlendMode::ProcessChunkWithTable(void *chunk) {
    auto &run = *static_cast<TChunk *>(chunk);
    const TTable &table = *gBlend.Table;
    for (; run.Count > 0; --run.Count, ++run.Source, ++run.Target) {
        TORBPixel32 s = *run.Source;
        TORBPixel32 &t = *run.Target;
        // A fully transparent source pixel leaves the target pixel untouched.
        if (s.A == 0) continue;
        // Over an opaque target, the mode's result replaces the source colour outright before the
        // final blend.
        if (t.A == 255) {
            TORBColors::Unpremultiply(s);
            s.B = table[s.B * 256 + t.B];
            s.G = table[s.G * 256 + t.G];
            s.R = table[s.R * 256 + t.R];
            TORBColors::Premultiply(s);
        } else if (t.A > 0) {
            // The mode's result weighted by the target's coverage, the source colour by the
            // rest; the target's channels as stored, premultiplied.
            const uint8_t rest = static_cast<uint8_t>(255 - t.A);
            TORBColors::Unpremultiply(s);
            s.B = static_cast<uint8_t>(MulOf(s.B, rest) + MulOf(table[s.B * 256 + t.B], t.A));
            s.G = static_cast<uint8_t>(MulOf(s.G, rest) + MulOf(table[s.G * 256 + t.G], t.A));
            s.R = static_cast<uint8_t>(MulOf(s.R, rest) + MulOf(table[s.R * 256 + t.R], t.A));
            TORBColors::Premultiply(s);
        }
        // The source, changed only where the target had coverage, is blended onto the target with
        // the operation's opacity.
        TORBColors::AlphaBlend(t, s, gBlend.Alpha, true);
    }
}

void TORBSoftwareImplBlendMode::ProcessChunkGrayscale(void *chunk) {
    auto &run = *static_cast<TChunk *>(chunk);
    for (; run.Count > 0; --run.Count, ++run.Source, ++run.Target) {
        TORBPixel32 grey = *run.Target;
        // Only the source's alpha is read: the target's own grey is blended back, weighted by
        // alpha times the source's coverage.
        TORBColors::Grayscale(grey, false);
        TORBColors::AlphaBlend(*run.Target, grey, MulOf(gBlend.Alpha, run.Source->A), true);
    }
}

// ---------------------------------------------------------------------------------------
// Start-up and shut-down

void InitializeORBGraphicsExBlend() {
    // The cache exists before the stack blur registers itself as the creator of cores.
    BlurFilterCoreCache = New<TORBBlurFilterCoreCache>(kBlurCoreCacheCapacity);
    TORBSoftwareImplBlendMode::Register();
    TORBSoftwareImplStackBlur::Register();
}

void FinalizeORBGraphicsExBlend() {
    // Shut-down runs in reverse: the tables and the lock go first, then the cached cores, then the
    // creator.
    TORBSoftwareImplBlendMode::Unregister();
    BlurFilterCoreCache.reset(); // releases the cached cores; the owner lets nothing escape
    BlurFilterCoreCreator = nullptr;
}
