// ORB.Graphics.Ex.Blend.h — software filters over 32-bit premultiplied pixels: blending one DIB
// onto another of the same size in one of eleven modes, and the stack blur, a blur core of
// one fixed radius, with the process-wide creator and cache of blur cores.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Classes.h"
#include "ORB.Graphics.h"
#include "ORB.Threading.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// ---------------------------------------------------------------------------------------
// Blend modes

// The value is the index into BlendFunctions.
enum class TORBBlendMode : uint8_t {
    bmNormal,
    bmMultiply,
    bmScreen,
    bmOverlay,
    bmAddition,
    bmSubtract,
    bmDifference,
    bmDivide,
    bmLighten,
    bmDarken,
    bmGrayscale
};
constexpr int32_t kBlendModeCount = 11;

// Blends source onto target (the same size) with an opacity: 0 leaves the target as it
// was, 255 applies the mode fully. Only target changes.
using TORBBlendFunction = void (*)(TORBDib &target, TORBDib &source, uint8_t alpha);

// One procedure per mode, filled by TORBSoftwareImplBlendMode::Register.
extern std::array<TORBBlendFunction, kBlendModeCount> BlendFunctions;

// The blend modes. Every mode but bmNormal works through a per-channel lookup table (built
// by the first blend of its mode and kept until Unregister) or the grey conversion, in runs
// of pixels on the system thread pool, one blend at a time across the process.
class TORBSoftwareImplBlendMode : public TObject {
public:
    // One run of consecutive pixels (rows top-down; it may begin and end inside a row).
    class TChunk : public TObject {
    public:
        int32_t Count = 0;                   // pixels still to process
        const TORBPixel32 *Source = nullptr; // the next source pixel
        TORBPixel32 *Target = nullptr;       // the next target pixel
    };
    using TChunks = TORBObjectList<TChunk>;

    // F(s, t) of a table-driven mode; the table keeps it limited to 0..255.
    using TTableFunction = int32_t (*)(int32_t s, int32_t t);
    // Entry (s, t) at s * 256 + t.
    using TTable = std::array<uint8_t, 256 * 256>;
    using TChunkProc = TORBMultithreadedOperation::TChunkProc;

    TORBSoftwareImplBlendMode() = delete;

    // Creates the blend lock, then fills BlendFunctions.
    static void Register();
    // Frees the lookup tables, then the blend lock. BlendFunctions keeps its entries.
    static void Unregister();

    // The source alpha-blended onto the target's canvas at (0, 0) by the platform, over the
    // source's own size: no lock, no size check.
    static void BlendNormal(TORBDib &target, TORBDib &source, uint8_t alpha);
    // Modes 1 to 9: ProcessWithTable with the mode's function and lookup table.
    template <TORBBlendMode Mode, TTableFunction Function>
    static void BlendWithTable(TORBDib &target, TORBDib &source, uint8_t alpha);
    // The target turned grey under the source's coverage.
    static void BlendGrayscale(TORBDib &target, TORBDib &source, uint8_t alpha);

    // The body of the table-driven modes: builds the table when it is missing, then
    // Process with ProcessChunkWithTable.
    static void ProcessWithTable(TORBDib &target, TORBDib &source, uint8_t alpha, TTableFunction function,
                                 std::unique_ptr<TTable> &table, int32_t processorCount = TThread::ProcessorCount());
    // Runs chunkProc over the chunks of one blend (CreateChunks) under the blend lock.
    // Raises EInvalidOperation "TORBSoftwareImplBlendMode" when the sizes differ (no pixel
    // has changed), and raises the first exception of a chunk once all chunks have ended.
    static void Process(TORBDib &target, TORBDib &source, uint8_t alpha, TChunkProc chunkProc,
                        int32_t processorCount = TThread::ProcessorCount());
    // One chunk for up to 65,536 pixels, else one per processor, the last taking the rest.
    // processorCount is the machine's unless a caller (a benchmark) asks for fewer threads.
    static TOwned<TChunks> CreateChunks(TORBDib &target, TORBDib &source,
                                        int32_t processorCount = TThread::ProcessorCount());
    // Nothing when table exists; otherwise a new table of function's values limited to 0..255.
    static void BuildTable(TTableFunction function, std::unique_ptr<TTable> &table);

    // Chunk procedures, run by TORBMultithreadedOperation while Process holds the lock.
    static void ProcessChunkWithTable(void *chunk);
    static void ProcessChunkGrayscale(void *chunk);

    // The per-channel functions of modes 1 to 9.
    static int32_t MultiplyFunction(int32_t s, int32_t t);
    static int32_t ScreenFunction(int32_t s, int32_t t);
    static int32_t OverlayFunction(int32_t s, int32_t t);
    static int32_t AdditionFunction(int32_t s, int32_t t);
    static int32_t SubtractFunction(int32_t s, int32_t t);
    static int32_t DifferenceFunction(int32_t s, int32_t t);
    static int32_t DivideFunction(int32_t s, int32_t t);
    static int32_t LightenFunction(int32_t s, int32_t t);
    static int32_t DarkenFunction(int32_t s, int32_t t);
};

// ---------------------------------------------------------------------------------------
// Blur cores

// A reference that keeps a counted interface alive (_AddRef on taking, _Release on
// dropping); the object goes when the last reference does.
template <typename I> class TORBCountedRef {
public:
    TORBCountedRef() = default;
    TORBCountedRef(std::nullptr_t) {}
    explicit TORBCountedRef(I *intf) : FIntf(intf) {
        if (FIntf) FIntf->_AddRef();
    }
    TORBCountedRef(const TORBCountedRef &other) : TORBCountedRef(other.FIntf) {}
    TORBCountedRef(TORBCountedRef &&other) noexcept : FIntf(std::exchange(other.FIntf, nullptr)) {}
    ~TORBCountedRef() {
        if (FIntf) FIntf->_Release();
    }
    TORBCountedRef &operator=(TORBCountedRef other) noexcept {
        std::swap(FIntf, other.FIntf);
        return *this;
    }

    I *Get() const { return FIntf; }
    I *operator->() const { return FIntf; }
    explicit operator bool() const { return FIntf != nullptr; }
    bool operator==(const TORBCountedRef &other) const { return FIntf == other.FIntf; }

private:
    I *FIntf = nullptr;
};

// A blur of one fixed radius, applied in place. One core is not safe for concurrent Apply
// calls: callers serialise the use of a core.
class IORBBlurFilterCore : public virtual IInterface {
public:
    virtual int32_t _AddRef() = 0;
    virtual int32_t _Release() = 0;
    // Blurs width × height pixels (rows top-down) at colors in place, all four channels.
    virtual void Apply(TORBPixel32 *colors, int32_t width, int32_t height) = 0;
    virtual int32_t GetRadius() = 0;
};
using TORBBlurFilterCoreRef = TORBCountedRef<IORBBlurFilterCore>;

// The stack blur: two separable passes of a triangle filter (weights r + 1 - |i|, edges
// replicated, each pass truncating), computed with running sums in constant time per pixel
// whatever the radius. Its tables and window live from construction to destruction.
class TORBSoftwareImplStackBlur : public TORBInterfacedObject, public IORBBlurFilterCore {
public:
    static constexpr int32_t kMaxRadius = 32; // the weight table spans -32..32
    static constexpr int32_t kRowsAtOnce = 8; // rows the horizontal pass moves side by side

    // A radius outside 0..kMaxRadius is clamped into it: the weight table has no room for
    // more, and a negative kernel is meaningless. Radius 0 does nothing when applied.
    explicit TORBSoftwareImplStackBlur(int32_t radius);

    int32_t _AddRef() override { return TORBInterfacedObject::_AddRef(); }
    int32_t _Release() override { return TORBInterfacedObject::_Release(); }
    // Touches nothing for a width or height below 1.
    void Apply(TORBPixel32 *colors, int32_t width, int32_t height) override;
    int32_t GetRadius() override { return FRadius; } // after clamping

    // Makes this class the process-wide creator of blur cores (the creator set before is
    // released). Each call of the creator makes a new core.
    static void Register();

protected:
    ~TORBSoftwareImplStackBlur() override = default;

private:
    int32_t FDivSum;                      // (Radius + 1)², the sum of the weights
    std::unique_ptr<int32_t[]> FDivTable; // 256 × FDivSum entries: i div FDivSum
    int32_t FRadius;
    std::array<int32_t, 2 * kMaxRadius + 1> FWeights{}; // index i + kMaxRadius: Radius + 1 - |i|
    std::unique_ptr<TORBPixel32[]> FStack;              // the horizontal window: KernelSize × kRowsAtOnce pixels
    int32_t FStackStart;                                // KernelSize - Radius
    std::unique_ptr<int32_t[]> FStackIndexes;           // 2 × KernelSize entries: i mod KernelSize
    int32_t FKernelSize;                                // 2 × Radius + 1
};

using TORBBlurFilterCoreCreator = std::function<TORBBlurFilterCoreRef(int32_t radius)>;
using TORBBlurFilterCoreCache = TORBValueCacheManager<int32_t, TORBBlurFilterCoreRef>;

// Makes blur cores; empty until a core class registers itself.
extern TORBBlurFilterCoreCreator BlurFilterCoreCreator;
// Cores by radius, at most 8; a core dropped from it is released. Not thread-safe.
extern TOwned<TORBBlurFilterCoreCache> BlurFilterCoreCache;

// Module start-up and shut-down: the cache, the blend lock and procedures, the creator;
// at shut-down the lookup tables, the lock, the cache and the creator go.
void InitializeORBGraphicsExBlend();
void FinalizeORBGraphicsExBlend();
