/*
 * Implements the shared parts of the abstract render and path, each built only from other virtual
 * members. AddRoundRect traces a rounded rectangle with the path's own line and arc primitives.
 * The render methods reduce to other calls: the DIB image becomes a raw-bits image, the RECT
 * outline becomes the float overload, Polygon fills and then strokes, and scaling or translating
 * becomes a matrix for ModifyWorldTransform. A concrete render supplies the primitives and gets
 * these for free.
 */
#include "ORB.Graphics.Ex.h"
#include "Finally.h"

#include <algorithm>
#include <cmath>

namespace {
// Radii this close to zero count as zero (the resolution of a single-precision comparison).
constexpr float kRadiusResolution = 1e-4f;

// A negative radius counts as none too, so 5e-5 and -3 both select the plain rectangle.
bool IsNoRadius(float radius) { return radius <= 0 || std::fabs(radius) <= kRadiusResolution; }
} // namespace

// ---------------------------------------------------------------------------------------
// TORB2DRenderPath

void TORB2DRenderPath::AddRoundRect(const TRectF &r, float radiusX, float radiusY) {
    // For example, a 30 x 12 rectangle asked for radii 20 and 20 gets 10 and 4.
    radiusX = std::min(radiusX, r.Width() / 3);
    radiusY = std::min(radiusY, r.Height() / 3);
    if (IsNoRadius(radiusX) || IsNoRadius(radiusY)) return AddRect(r);

    FigureStart();
    obWithFinally(
        [&] {
            // The outline runs clockwise from the top edge, and each arc starts where the previous
            // line ends. For example, the top-right arc starts at 270° and sweeps 90° to end at
            // (Right, Top + radiusY), which is where the right side begins.
            AddLine(r.Left + radiusX, r.Top, r.Right - radiusX, r.Top);
            AddArc(r.Right - radiusX, r.Top + radiusY, radiusX, radiusY, 270, 90);
            AddLine(r.Right, r.Top + radiusY, r.Right, r.Bottom - radiusY);
            AddArc(r.Right - radiusX, r.Bottom - radiusY, radiusX, radiusY, 0, 90);
            AddLine(r.Right - radiusX, r.Bottom, r.Left + radiusX, r.Bottom);
            AddArc(r.Left + radiusX, r.Bottom - radiusY, radiusX, radiusY, 90, 90);
            AddLine(r.Left, r.Bottom - radiusY, r.Left, r.Top + radiusY);
            AddArc(r.Left + radiusX, r.Top + radiusY, radiusX, radiusY, 180, 90);
        },
        [this] { FigureClose(); });
}

// ---------------------------------------------------------------------------------------
// TORB2DRender

TOwned<TORB2DRenderImage> TORB2DRender::CreateImage(const TORBDib &dib) {
    if (dib.IsEmpty()) return nullptr;
    // The DIB's pixels are passed as premultiplied; the image reads them in place and does not
    // copy them.
    return CreateImage(dib.Colors(), dib.Width(), dib.Height(), TORB2DRenderAlphaFormat::afPremultiplied);
}

void TORB2DRender::DrawRectangle(const RECT &r, TAlphaColor color, TORB2DRenderStrokeStyle style, float width) {
    const TRectF f = TRectF::FromRect(r);
    DrawRectangle(f.Left, f.Top, f.Right, f.Bottom, color, width, style);
}

void TORB2DRender::Polygon(const std::vector<POINT> &points, TAlphaColor fillColor, TAlphaColor strokeColor,
                           float strokeWidth, TORB2DRenderStrokeStyle strokeStyle) {
    FillPolygon(points, fillColor);
    DrawPolygon(points, strokeColor, strokeWidth, strokeStyle);
}

void TORB2DRender::ScaleWorldTransform(float scaleX, float scaleY) {
    // This matrix has only its diagonal set and no translation.
    ModifyWorldTransform(XFORM{scaleX, 0, 0, scaleY, 0, 0});
}

// This is the identity matrix plus eDx and eDy.
void TORB2DRender::TranslateWorldTransform(float dx, float dy) { ModifyWorldTransform(XFORM{1, 0, 0, 1, dx, dy}); }
