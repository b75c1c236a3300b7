// Drawing and hit-testing of skin images, through one renderer shared by the whole process.
#include "ORB.Graphics.SkinImage.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.Ex.BitmapLayer.h"
#include "ORB.Graphics.SkinImage.Pixels.h"
#include "ORB.Threading.h"

#include <memory>

namespace {
// From this many tiles on, alpha tiles are composed once in a layer and blended in one go.
constexpr int64_t kLayerTileCount = 11;

// Width and height as plain differences; nothing is clamped, so a reversed rectangle gives a
// negative value.
int32_t W(const RECT &r) { return r.right - r.left; }
int32_t H(const RECT &r) { return r.bottom - r.top; }

// A rectangle of the given size centred in r.
RECT Centred(const RECT &r, int32_t width, int32_t height) {
    // Integer halves of the spare room. For r = {0,0,100,50}, width 40 and height 20 give left
    // (0+100-40)/2 = 30 and top (0+50-20)/2 = 15, so the result is {30,15,70,35}. A size larger
    // than r gives a rectangle reaching past r on both sides.
    const int32_t left = (r.left + r.right - width) / 2, top = (r.top + r.bottom - height) / 2;
    return RECT{left, top, left + width, top + height};
}

// A colour state's own value is used as the fill colour; callers check obSkinImageStateIsColor
// before filling.
TAlphaColor StateColor(TORBSkinImageFrameState state) { return static_cast<TAlphaColor>(state); }

// The five parts of target and of the frame along the tiled axis.
void SplitTiled(const RECT &target, const RECT &frame, int32_t frameSize, uint8_t mode,
                const TORBSkinImageTiledAreas &areas, std::array<RECT, 5> &targets, std::array<RECT, 5> &sources) {
    // Mode 0 splits along x; any other value splits along y. The target and the frame are split
    // with the same frameSize and areas, so part i of one matches part i of the other.
    const bool horizontal = mode == 0;
    const TORBSkinImageTiledParts t = horizontal ? obSkinImageSplitTiled(target.left, target.right, frameSize, areas)
                                                 : obSkinImageSplitTiled(target.top, target.bottom, frameSize, areas);
    const TORBSkinImageTiledParts s = horizontal ? obSkinImageSplitTiled(frame.left, frame.right, frameSize, areas)
                                                 : obSkinImageSplitTiled(frame.top, frame.bottom, frameSize, areas);
    // Each part keeps the whole extent of the other axis, from target or frame.
    for (size_t i = 0; i < 5; ++i) {
        targets[i] = horizontal ? RECT{t[i].Start, target.top, t[i].Finish, target.bottom}
                                : RECT{target.left, t[i].Start, target.right, t[i].Finish};
        sources[i] = horizontal ? RECT{s[i].Start, frame.top, s[i].Finish, frame.bottom}
                                : RECT{frame.left, s[i].Start, frame.right, s[i].Finish};
    }
}
} // namespace

// ---- Renderer ----------------------------------------------------------------------------

// All drawing of skin images goes through one memory DC under one recursive lock. A scope
// selects an image into the DC for one draw and restores everything when it ends, also when
// drawing fails; a nested scope on the same thread keeps and restores the outer one's state.
class TORBSkinImageRenderer {
public:
    // Every TScope locks through FLock, so no scope may exist before Initialize or after Finalize.
    static void Initialize() { FLock = std::make_unique<TORBCriticalSection>(nullptr, L"SkinImageRender"); }
    static void Finalize() {
        // The memory DC is created lazily by the first scope. It is released before the lock.
        FMemoryDC.Reset();
        FLock.reset();
    }

    class TScope {
    public:
        // FGuard is declared before FSaved, so the lock is held before the shared state is copied.
        // A nested scope on the same thread therefore saves the outer scope's state.
        TScope(TCanvas *canvas, HBITMAP bitmap, bool needsAlpha, uint8_t alpha)
            : FGuard(FLock->Lock()), FSaved(FState) {
            if (!FMemoryDC) FMemoryDC.Reset(CreateCompatibleDC(nullptr));
            FState.Canvas = canvas;
            // Opaque is true only when the image needs no alpha and the constant alpha is 255.
            // DrawPart then uses plain copies instead of AlphaBlend.
            FState.Opaque = !needsAlpha && alpha == 255;
            // AC_SRC_ALPHA combines per-pixel alpha with the constant alpha, which needs
            // premultiplied pixels. Draw calls SetColorsPremultiplied(true) before building a
            // scope.
            FState.Blend = BLENDFUNCTION{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
            // The bitmap that was selected before is kept in the state so that the destructor can
            // select it again.
            FState.PreviousBitmap = SelectObject(FMemoryDC.Get(), bitmap);
        }
        ~TScope() {
            // The previous bitmap is selected again before the outer state returns. FGuard, the
            // first member, is destroyed last, so the lock is released only after both steps.
            SelectObject(FMemoryDC.Get(), FState.PreviousBitmap);
            FState = FSaved;
        }
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        TORBCriticalSection::TGuard FGuard;
        struct TStateCopy {
            TCanvas *Canvas;
            bool Opaque;
            BLENDFUNCTION Blend;
            HGDIOBJ PreviousBitmap;
        } FSaved;
        friend class TORBSkinImageRenderer;
    };

    static void DrawPart(const RECT &target, const RECT &source, bool tile);
    // Fills on the current scope's canvas, so it is only valid inside a scope.
    static void FillPart(const RECT &target, TORBSkinImageFrameState color) {
        obFillRectAlpha(FState.Canvas, target, StateColor(color));
    }

private:
    using TState = TScope::TStateCopy;
    static void BlendTiles(HDC dc, const RECT &target, const RECT &source);

    static inline std::unique_ptr<TORBCriticalSection> FLock;
    static inline TMemoryDC FMemoryDC;
    static inline TState FState{};
};

// Empty parts are skipped. BlendTiles divides by the source's width and height and is reached only
// past this check.
void TORBSkinImageRenderer::DrawPart(const RECT &target, const RECT &source, bool tile) {
    if (obRectIsEmpty(target) || obRectIsEmpty(source)) return;
    HDC dc = FState.Canvas->Handle();
    if (FState.Opaque) {
        if (tile)
            obTileCopy(dc, FMemoryDC.Get(), target, source);
        else
            obStretchCopy(dc, FMemoryDC.Get(), target, source);
    } else if (!tile) {
        AlphaBlend(dc, target.left, target.top, W(target), H(target), FMemoryDC.Get(), source.left, source.top,
                   W(source), H(source), FState.Blend);
    } else {
        BlendTiles(dc, target, source);
    }
}

void TORBSkinImageRenderer::BlendTiles(HDC dc, const RECT &target, const RECT &source) {
    const int32_t sw = W(source), sh = H(source);
    // Rounds up, so a partial tile counts as a whole one. A 100x30 target with a 32x16 source
    // gives (100+31)/32 = 4 columns and (30+15)/16 = 2 rows: 8 tiles, below 11, so each tile is
    // blended directly. The product is 64-bit.
    const int64_t columns = (W(target) + sw - 1) / sw, rows = (H(target) + sh - 1) / sh;
    if (columns * rows < kLayerTileCount) {
        // Clipping to the target cuts the last column and row of whole tiles at its edge. The
        // saved region is restored even when the intersection fails and nothing is drawn.
        const HRGN saved = obSaveClipRegion(dc);
        if (obIntersectClipRect(dc, target))
            for (int32_t y = target.top; y < target.bottom; y += sh)
                for (int32_t x = target.left; x < target.right; x += sw)
                    AlphaBlend(dc, x, y, sw, sh, FMemoryDC.Get(), source.left, source.top, sw, sh, FState.Blend);
        obRestoreClipRegion(dc, saved);
        return;
    }
    // With many tiles, copying every tile into one layer and blending that once with the constant
    // alpha replaces one AlphaBlend per tile.
    TORBBitmapLayer layer(W(target), H(target));
    obTileCopy(layer.DC(), FMemoryDC.Get(), layer.ClientRect(), source);
    layer.DrawBlend(FState.Canvas, target, FState.Blend.SourceConstantAlpha);
}

void obInitializeSkinImages() { TORBSkinImageRenderer::Initialize(); }
void obFinalizeSkinImages() { TORBSkinImageRenderer::Finalize(); }

// ---- Drawing -----------------------------------------------------------------------------

void TORBSkinImage::Draw(TCanvas *canvas, const RECT &rect, int32_t frameIndex, bool enabled, uint8_t alpha) {
    // Draws the enabled image at full alpha into a cleared DIB of rect's size, makes it look
    // disabled, then blends it with the requested alpha. The recursive call passes enabled, so it
    // recurses only once.
    if (!enabled) {
        if (obRectIsEmpty(rect)) return;
        TORBDib dib(W(rect), H(rect));
        dib.Reset();
        Draw(dib.Canvas(), dib.ClientRect(), frameIndex, true, 255);
        dib.MakeDisabled();
        dib.DrawBlend(canvas, rect, alpha);
        return;
    }
    // Unpacking and premultiplying happen only for a visible, non-empty draw.
    if (IsEmpty() || !obRectVisible(canvas, rect)) return;
    Unpack();
    SetColorsPremultiplied(true);
    // An out-of-range frame index falls back to frame 0.
    if (frameIndex < 0 || frameIndex >= FFrameCount) frameIndex = 0;
    const RECT frame = GetFrameRect(frameIndex);
    const TORBSkinImageFrameState state = GetFrameState(frameIndex);
    const uint8_t mode = GetActualSizingMode();
    if (state == sifsTransparent) return;
    if (obSkinImageStateIsColor(state)) {
        // Colour frames are filled without selecting the bitmap. The fill is centred at the
        // frame's size only for stretch mode 2 with sizing mode 0.
        const RECT target = FStretchMode == 2 && mode == 0 ? Centred(rect, W(frame), H(frame)) : rect;
        obFillRectAlpha(canvas, target, StateColor(state));
        return;
    }
    const bool tile = FStretchMode == 1;
    // Per-pixel alpha is requested for every frame state except sifsOpaque.
    TORBSkinImageRenderer::TScope scope(canvas, FHandle.Get(), state != sifsOpaque, alpha);
    // Targets come from rect and sources from the frame, with the same margins. The border patches
    // before ptCenter are drawn as images. The centre follows its own content state: a colour is
    // filled, transparent is skipped, and anything else is drawn from the image.
    if (mode == 1) {
        TORBPatches targets, sources;
        obCalculatePatches(targets, FMargins, rect, frame, FStretchMode);
        obCalculatePatches(sources, FMargins, frame, frame, FStretchMode);
        for (size_t i = 0; i < ptCenter; ++i) TORBSkinImageRenderer::DrawPart(targets[i], sources[i], tile);
        const TORBSkinImageFrameState centre = FFrameInfoContent[frameIndex];
        if (obSkinImageStateIsColor(centre))
            TORBSkinImageRenderer::FillPart(targets[ptCenter], centre);
        else if (centre != sifsTransparent)
            TORBSkinImageRenderer::DrawPart(targets[ptCenter], sources[ptCenter], tile);
    } else if (mode == 2) {
        std::array<RECT, 5> targets, sources;
        // The frame size passed is the frame's width when the tiled areas mode is 0, its height
        // otherwise.
        SplitTiled(rect, frame, FTiledAreasMode == 0 ? W(frame) : H(frame), FTiledAreasMode, FTiledAreas, targets,
                   sources);
        for (size_t i = 0; i < 5; ++i) TORBSkinImageRenderer::DrawPart(targets[i], sources[i], tile);
    } else {
        // Any other sizing mode draws one part, centred at the frame's size for stretch mode 2.
        const RECT target = FStretchMode == 2 ? Centred(rect, W(frame), H(frame)) : rect;
        TORBSkinImageRenderer::DrawPart(target, frame, tile);
    }
}

// ---- Hit test ----------------------------------------------------------------------------

bool TORBSkinImage::HitTest(const RECT &bounds, int32_t x, int32_t y) {
    // Mask 0 makes every point a hit, and any mask other than 0 or 1 makes none. With mask 1, an
    // empty image makes every point a hit.
    if (FHitTestMask == 0) return true;
    if (FHitTestMask != 1) return false;
    if (IsEmpty()) return true;
    if (obRectIsEmpty(bounds)) return false;
    // The mask frame, not the drawn frame, is sampled, and its index is not range-checked here.
    const RECT frame = GetFrameRect(FHitTestMaskFrameIndex);
    const POINT point{x, y};
    RECT target{}, source{};
    bool found = false;
    // Takes the first part containing the point. PtInRect excludes right and bottom edges, so a
    // point on a shared edge belongs to the following part.
    auto pick = [&](const RECT *targets, const RECT *sources, size_t count) {
        for (size_t i = 0; i < count && !found; ++i)
            if (PtInRect(&targets[i], point)) {
                target = targets[i];
                source = sources[i];
                found = true;
            }
    };
    switch (GetActualSizingMode()) {
    case 1: {
        TORBPatches targets, sources;
        obCalculatePatches(targets, FMargins, bounds, frame, FStretchMode);
        obCalculatePatches(sources, FMargins, frame, frame, FStretchMode);
        pick(targets.data(), sources.data(), targets.size());
        break;
    }
    case 2: {
        std::array<RECT, 5> targets, sources;
        SplitTiled(bounds, frame, FTiledAreasMode == 0 ? W(frame) : H(frame), FTiledAreasMode, FTiledAreas, targets,
                   sources);
        pick(targets.data(), sources.data(), targets.size());
        break;
    }
    default:
        pick(&bounds, &frame, 1);
    }
    if (!found) return false;
    // Scales the offset within the target part to the source part, using a 64-bit product. For a
    // target starting at 0 that is 200 wide, a source at 10 that is 50 wide and x = 100, the
    // result is 100*50/200 + 10 = 35. A target containing the point has a non-zero width.
    const int32_t mx =
        static_cast<int32_t>(static_cast<int64_t>(x - target.left) * W(source) / W(target)) + source.left;
    const int32_t my = static_cast<int32_t>(static_cast<int64_t>(y - target.top) * H(source) / H(target)) + source.top;
    // The mapped point must lie in the frame. It is a hit only when its pixel can be read and its
    // alpha is at least 128.
    if (!PtInRect(&frame, POINT{mx, my})) return false;
    TORBPixel32 pixel{};
    return GetPixel(mx, my, pixel) && pixel.A >= 128;
}
