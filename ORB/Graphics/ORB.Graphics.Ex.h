// ORB.Graphics.Ex.h — the library's abstract vector renderer: paint stages on a device
// context, clipping, world transforms, lines, rectangles, ellipses, polygons, paths, text and
// images, in floating-point coordinates with alpha colours; and the resources (images, image
// attributes, paths) that a render creates for its caller.
//
// Resources are owned by whoever asked the render for them; a render draws only resources it
// created itself. Nothing is drawn or filled with a colour that is not valid (None, Default).
#pragma once

#include "ORB.Classes.h"
#include "ORB.Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

class TFont;
class TORB2DRender;
class TORBImage;

struct TPointF {
    float X = 0;
    float Y = 0;
};

struct TRectF {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;

    float Width() const { return Right - Left; }
    float Height() const { return Bottom - Top; }
    static TRectF FromRect(const RECT &r) {
        return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                static_cast<float>(r.bottom)};
    }
};

// How a line is stroked; the values are the dash styles of GDI+.
enum class TORB2DRenderStrokeStyle : uint8_t { ssSolid = 0, ssDash = 1, ssDot = 2, ssDashDot = 3, ssDashDotDot = 4 };

// How the alpha byte of raw 32-bit pixels is meant.
enum class TORB2DRenderAlphaFormat : uint8_t { afNone = 0, afStraight = 1, afPremultiplied = 2 };

// ---- Resources -----------------------------------------------------------------------

class TORB2DRenderResource : public TObject {
public:
    explicit TORB2DRenderResource(TORB2DRender *owner) : FOwner(owner) {}
    // The render forgets this resource's origin (it then draws it no more).
    virtual void DetachOwner() { FOwner = nullptr; }
    TORB2DRender *Owner() const { return FOwner; }

private:
    TORB2DRender *FOwner;
};

class TORB2DRenderImage : public TORB2DRenderResource {
public:
    using TORB2DRenderResource::TORB2DRenderResource;
    int32_t Height() const { return FHeight; }
    int32_t Width() const { return FWidth; }

protected:
    int32_t FHeight = 0;
    int32_t FWidth = 0;
};

class TORB2DRenderImageAttributes : public TORB2DRenderResource {
public:
    using TORB2DRenderResource::TORB2DRenderResource;
    uint8_t Alpha() const { return FAlpha; }
    TAlphaColor TintColor() const { return FTintColor; }
    virtual void SetAlpha(uint8_t value) { FAlpha = value; }
    // A valid tint paints every pixel in the tint's colour, keeping its shape.
    virtual void SetTintColor(TAlphaColor value) { FTintColor = value; }

protected:
    uint8_t FAlpha = 255;
    TAlphaColor FTintColor = TAlphaColor::None;
};

class TORB2DRenderPath : public TORB2DRenderResource {
public:
    using TORB2DRenderResource::TORB2DRenderResource;
    // An arc of the ellipse centred at (cx, cy); angles in degrees, clockwise from the x axis.
    virtual void AddArc(float cx, float cy, float radiusX, float radiusY, float startAngle, float sweepAngle) = 0;
    virtual void AddLine(float x1, float y1, float x2, float y2) = 0;
    virtual void AddRect(const TRectF &r) = 0;
    virtual void FigureClose() = 0;
    virtual void FigureStart() = 0;
    // A rectangle with elliptic corners. The radii are limited to a third of the width and
    // height; a radius that ends up at zero or below adds the plain rectangle instead.
    void AddRoundRect(const TRectF &r, float radiusX, float radiusY);
};

// ---- The render ----------------------------------------------------------------------

class TORB2DRender : public TORBUnknownObject {
public:
    virtual void BeginPaint(HDC dc) = 0;
    virtual void EndPaint() = 0;

    // Narrows the clip to r, then tells whether r is still visible.
    virtual bool IntersectClipRect(const RECT &r) = 0;
    virtual bool IsVisible(const RECT &r) = 0;
    virtual void RestoreClipRegion() = 0;
    virtual void SaveClipRegion() = 0;

    virtual void DrawEllipse(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                             TORB2DRenderStrokeStyle style) = 0;
    virtual void FillEllipse(float x1, float y1, float x2, float y2, TAlphaColor color) = 0;
    virtual void Line(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                      TORB2DRenderStrokeStyle style) = 0;
    virtual void Line(const POINT *points, int32_t count, TAlphaColor color, float width,
                      TORB2DRenderStrokeStyle style) = 0;

    // An image over the caller's pixels (rows top-down, width * 4 bytes each), which must
    // outlive it.
    virtual TOwned<TORB2DRenderImage> CreateImage(const void *bits, int32_t width, int32_t height,
                                                  TORB2DRenderAlphaFormat alphaFormat) = 0;
    // An image over the DIB's premultiplied pixels; nullptr for an empty DIB.
    virtual TOwned<TORB2DRenderImage> CreateImage(const TORBDib &dib);
    // An image of its own with the image's pixels; nullptr for an empty image.
    virtual TOwned<TORB2DRenderImage> CreateImage(const TORBImage &image) = 0;
    virtual TOwned<TORB2DRenderImageAttributes> CreateImageAttributes() = 0;
    virtual void DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect, uint8_t alpha) = 0;
    virtual void DrawImage(TORB2DRenderImage *image, const RECT &destRect, const RECT &sourceRect,
                           TORB2DRenderImageAttributes *attributes) = 0;

    virtual void DrawRectangle(float x1, float y1, float x2, float y2, TAlphaColor color, float width,
                               TORB2DRenderStrokeStyle style) = 0;
    void DrawRectangle(const RECT &r, TAlphaColor color, TORB2DRenderStrokeStyle style, float width);
    // A checkerboard of cellSize squares anchored at the graphics' origin.
    virtual void FillRectangleByChecker(const RECT &r, TAlphaColor color1, TAlphaColor color2, int32_t cellSize) = 0;
    virtual void FillRectangle(float x1, float y1, float x2, float y2, TAlphaColor color) = 0;
    virtual void DrawText(const std::wstring &text, const RECT &r, TAlphaColor color, TFont *font,
                          TAlignment horzAlignment, TVerticalAlignment vertAlignment, bool wordWrap) = 0;

    virtual TOwned<TORB2DRenderPath> CreatePath() = 0;
    virtual void DrawPath(TORB2DRenderPath *path, TAlphaColor color, float width, TORB2DRenderStrokeStyle style) = 0;
    virtual void FillPath(TORB2DRenderPath *path, TAlphaColor color) = 0;

    // FillPolygon, then DrawPolygon.
    virtual void Polygon(const std::vector<POINT> &points, TAlphaColor fillColor, TAlphaColor strokeColor,
                         float strokeWidth, TORB2DRenderStrokeStyle strokeStyle);
    virtual void DrawPolygon(const std::vector<POINT> &points, TAlphaColor color, float width,
                             TORB2DRenderStrokeStyle style) = 0;
    virtual void FillPolygon(const std::vector<POINT> &points, TAlphaColor color) = 0;

    virtual void ModifyWorldTransform(const XFORM &transform) = 0;
    virtual void RestoreWorldTransform() = 0;
    virtual void SaveWorldTransform() = 0;
    virtual void ScaleWorldTransform(float scaleX, float scaleY);
    virtual void SetWorldTransform(const XFORM &transform) = 0;
    virtual void TransformPoints(TPointF *points, int32_t count) = 0;
    virtual void TranslateWorldTransform(float dx, float dy);
};

// A render that can hand out a GDI device context for plain GDI drawing in its stage.
class IORB2DRenderGdiCompatible {
public:
    // proc gets the DC (and a rectangle it may ignore); the DC goes back even when proc raises.
    virtual void GdiDraw(const std::function<void(HDC dc, const RECT &rect)> &proc) = 0;

protected:
    ~IORB2DRenderGdiCompatible() = default;
};
