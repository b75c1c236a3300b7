// ORB.Graphics.Ex.Gdip.h — the vector renderer on GDI+: the render itself, the paint canvas
// whose paint stages nest, the process-wide caches of GDI+ brushes, pens and fonts, and the
// free GDI+ helpers (status check, bitmaps over caller memory, focus rectangle, image
// drawing with alpha and tiling).
//
// The caches, the shared alpha image attributes and the paint canvas are process-wide and
// unlocked: main thread only.
#pragma once

#include "Exceptions.h"
#include "ORB.Graphics.Ex.h"
#include "ORB.Graphics.FontCache.h"

#include <cstdint>
#include <vector>
#include <windows.h>
#include <gdiplus.h>

class TCanvas;

// A checked GDI+ call failed; Status is its status code.
class EGdipException : public Exception {
public:
    explicit EGdipException(Gdiplus::GpStatus status);
    Gdiplus::GpStatus Status() const { return FStatus; }

private:
    Gdiplus::GpStatus FStatus;
};

// Raises EGdipException for any status but Ok.
void obGdipCheck(Gdiplus::GpStatus status);

// ---- Resources -----------------------------------------------------------------------

class TORBGdiplusRenderImage : public TORB2DRenderImage {
public:
    // Takes the image over; the size is read from it (0 x 0 when GDI+ cannot tell).
    TORBGdiplusRenderImage(TORB2DRender *owner, Gdiplus::GpImage *handle);
    ~TORBGdiplusRenderImage() override;
    Gdiplus::GpImage *Handle() const { return FHandle; }

private:
    Gdiplus::GpImage *FHandle;
};

class TORBGdiplusRenderImageAttributes : public TORB2DRenderImageAttributes {
public:
    explicit TORBGdiplusRenderImageAttributes(TORB2DRender *owner);
    ~TORBGdiplusRenderImageAttributes() override;
    void SetAlpha(uint8_t value) override;
    void SetTintColor(TAlphaColor value) override;
    Gdiplus::GpImageAttributes *Handle() const { return FHandle; }

private:
    void UpdateMatrix();

    Gdiplus::GpImageAttributes *FHandle = nullptr;
    Gdiplus::ColorMatrix FMatrix{};
};

class TORBGdiplusRenderPath : public TORB2DRenderPath {
public:
    explicit TORBGdiplusRenderPath(TORB2DRender *owner); // fill mode alternate
    ~TORBGdiplusRenderPath() override;
    void AddArc(float cx, float cy, float radiusX, float radiusY, float startAngle, float sweepAngle) override;
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddRect(const TRectF &r) override;
    void FigureClose() override;
    void FigureStart() override;
    Gdiplus::GpPath *Handle() const { return FHandle; }

private:
    Gdiplus::GpPath *FHandle = nullptr;
};

// ---- The render ----------------------------------------------------------------------

class TORBGdiplusRender : public TORB2DRender, public IORB2DRenderGdiCompatible {
public:
    TORBGdiplusRender() = default;

    // Raises EInvalidGraphicOperation "Render is already in paint stage" inside a stage.
    void BeginPaint(HDC dc) override;
    void EndPaint() override;

    bool IntersectClipRect(const RECT &r) override;
    bool IsVisible(const RECT &r) override;
    void RestoreClipRegion() override;
    void SaveClipRegion() override;

    void DrawEllipse(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                     TORB2DRenderStrokeStyle style) override;
    void FillEllipse(float x1, float y1, float x2, float y2, TAlphaColor color) override;
    void Line(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
              TORB2DRenderStrokeStyle style) override;
    void Line(const POINT *points, int32_t count, TAlphaColor color, float width,
              TORB2DRenderStrokeStyle style) override;

    using TORB2DRender::CreateImage;
    TOwned<TORB2DRenderImage> CreateImage(const void *bits, int32_t width, int32_t height,
                                          TORB2DRenderAlphaFormat alphaFormat) override;
    // A GDI+ clone of the image, so it lives on after the image changes or goes.
    TOwned<TORB2DRenderImage> CreateImage(const TORBImage &image) override;
    TOwned<TORB2DRenderImageAttributes> CreateImageAttributes() override;
    void DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect, uint8_t alpha) override;
    void DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect,
                   TORB2DRenderImageAttributes *attributes) override;

    using TORB2DRender::DrawRectangle;
    // The outline stays inside the rectangle: its far edges move in by one device pixel.
    void DrawRectangle(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                       TORB2DRenderStrokeStyle style) override;
    void FillRectangleByChecker(const RECT &r, TAlphaColor color1, TAlphaColor color2, int32_t cellSize) override;
    void FillRectangle(float x1, float y1, float x2, float y2, TAlphaColor color) override;
    // A linear gradient from color1 to color2 across r (top to bottom when vertical).
    void FillRectangleByGradient(const RECT &r, TAlphaColor color1, TAlphaColor color2, bool vertical);
    void DrawText(const std::wstring &text, const RECT &r, TAlphaColor color, TFont *font, TAlignment horzAlignment,
                  TVerticalAlignment vertAlignment, bool wordWrap) override;

    TOwned<TORB2DRenderPath> CreatePath() override;
    void DrawPath(TORB2DRenderPath *path, TAlphaColor color, float width, TORB2DRenderStrokeStyle style) override;
    void FillPath(TORB2DRenderPath *path, TAlphaColor color) override;

    void DrawPolygon(const std::vector<POINT> &points, TAlphaColor color, float width,
                     TORB2DRenderStrokeStyle style) override;
    void FillPolygon(const std::vector<POINT> &points, TAlphaColor color) override;

    void ModifyWorldTransform(const XFORM &transform) override;
    void RestoreWorldTransform() override;
    void SaveWorldTransform() override;
    void ScaleWorldTransform(float scaleX, float scaleY) override;
    void SetWorldTransform(const XFORM &transform) override;
    void TransformPoints(TPointF *points, int32_t count) override;
    void TranslateWorldTransform(float dx, float dy) override;

    void GdiDraw(const std::function<void(HDC dc, const RECT &rect)> &proc) override;

    // The graphics of the current paint stage; nullptr outside one.
    Gdiplus::GpGraphics *Graphics() const { return FGraphics; }
    // The length of one device pixel in world units.
    float PixelSize() const { return FPixelSize; }
    // GDI+ smoothing mode of the current stage (anti-aliasing of edges).
    void SetSmoothingMode(Gdiplus::SmoothingMode mode);

protected:
    ~TORBGdiplusRender() override;
    Gdiplus::GpGraphics *CurrentGraphics() const; // raises outside a paint stage
    void UpdatePixelSize();

    Gdiplus::GpGraphics *FGraphics = nullptr;

private:
    float FPixelSize = 1.0f;
    std::vector<Gdiplus::GpRegion *> FClipRegions;
    std::vector<Gdiplus::GpMatrix *> FWorldTransforms;
};

// A render whose paint stages nest: BeginPaint inside a stage keeps the outer stage's
// graphics and EndPaint returns to it.
class TORBGdiplusPaintCanvas : public TORBGdiplusRender {
public:
    void BeginPaint(HDC dc) override;
    void BeginPaint(TCanvas *canvas); // on the canvas's handle
    void EndPaint() override;
    // The number of outer stages kept.
    int32_t StackDepth() const { return static_cast<int32_t>(FStack.size()); }

protected:
    ~TORBGdiplusPaintCanvas() override;

private:
    std::vector<Gdiplus::GpGraphics *> FStack;
};

// One paint stage of a render for the lifetime of the guard (EndPaint cannot raise).
class TORBGdiplusPaintStage {
public:
    TORBGdiplusPaintStage(TORBGdiplusRender *render, HDC dc) : FRender(render) { FRender->BeginPaint(dc); }
    ~TORBGdiplusPaintStage() { FRender->EndPaint(); }
    TORBGdiplusPaintStage(const TORBGdiplusPaintStage &) = delete;
    TORBGdiplusPaintStage &operator=(const TORBGdiplusPaintStage &) = delete;

private:
    TORBGdiplusRender *FRender;
};

// ---- Caches --------------------------------------------------------------------------

// GDI+ brushes, pens and fonts by value, each cache made on first use. A full cache deletes
// its oldest entry to make room. The objects belong to the cache: callers never delete them.
class TORBGdiplusResourcesCache {
public:
    static constexpr int32_t kBrushCapacity = 256;
    static constexpr int32_t kFontCapacity = 16;
    static constexpr int32_t kPenCapacity = 64;

    TORBGdiplusResourcesCache() = delete;

    static Gdiplus::GpBrush *GetSolidBrush(TAlphaColor color);
    static Gdiplus::GpPen *GetPen(TAlphaColor color, TORB2DRenderStrokeStyle style, float width);
    // Tries "Tahoma" once when the face is not installed; other failures raise EGdipException.
    static Gdiplus::GpFont *GetFont(const TORBFontData &data);
    // How many objects each cache holds now (0 before its first use).
    static int32_t BrushCount();
    static int32_t FontCount();
    static int32_t PenCount();
    // Deletes every cached object (unit shut-down).
    static void Finalize();
};

// The GDI+ font of a LOGFONTW: a seam for the font cache, since every face exists on some
// systems. Returns the GDI+ status.
using TORBGdipCreateFontFunc = Gdiplus::GpStatus (*)(HDC dc, const LOGFONTW *logFont, Gdiplus::GpFont **font);
// Replaces the function; nullptr restores GDI+'s. Returns the previous one.
TORBGdipCreateFontFunc obSetGdipCreateFontFunc(TORBGdipCreateFontFunc func);

// The LOGFONTW the GDI+ font cache makes of a key. The face name keeps its terminator: a
// longer name is cut to LF_FACESIZE - 1 characters.
LOGFONTW obFontDataToLogFont(const TORBFontData &data);

// ---- Free functions ------------------------------------------------------------------

// The process's paint canvas (alive between the unit's start-up and shut-down).
TORBGdiplusPaintCanvas *obGdipPaintCanvas();

// A GDI+ bitmap over bits (stride width * 4), or nullptr when GDI+ refuses.
Gdiplus::GpBitmap *obGdipCreateBitmap(int32_t width, int32_t height, void *bits, Gdiplus::PixelFormat format);
// A dotted one-pixel rectangle inside rect; nothing for colour 0.
void obGdipDrawFocusRect(HDC dc, const RECT &rect, TAlphaColor color);
// Draws sourceRect of image into destRect with a constant alpha; with tile, repeats the
// source at its own size instead of stretching it.
void obGdipDrawImage(Gdiplus::GpGraphics *graphics, Gdiplus::GpImage *image, const RECT &destRect, uint8_t alpha,
                     bool tile, const RECT &sourceRect);

void InitializeORBGraphicsExGdip();
void FinalizeORBGraphicsExGdip();
