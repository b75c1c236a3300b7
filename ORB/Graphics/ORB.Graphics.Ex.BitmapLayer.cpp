#include "ORB.Graphics.Ex.BitmapLayer.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Images.h"

namespace {
constexpr uint8_t kPixelOffsetHalf = 1;
constexpr uint8_t kInterpolationLowQuality = 1;

} // namespace

void TORBBitmapLayer::DrawBlend(TCanvas *canvas, const RECT &rect, uint8_t alpha, bool smooth) {
    const bool scaled = obRectWidth(rect) != Width() || obRectHeight(rect) != Height();
    if (!smooth || IsEmpty() || !scaled) return DrawBlendPart(canvas, rect, ClientRect(), alpha);

    // Only the visible part of the target is rendered: the clip box cut to rect.
    RECT clip{};
    if (GetClipBox(canvas->Handle(), &clip) == NULLREGION) return;
    RECT visible{};
    if (!IntersectRect(&visible, &clip, &rect)) return;

    TOwned<TORBImage> image = TORBImage::CreateFromBits(Colors(), Width(), Height());
    image->SetPixelOffsetMode(kPixelOffsetHalf);
    image->SetInterpolationMode(kInterpolationLowQuality);

    TOwned<TORBDib> part = New<TORBDib>(obRectWidth(visible), obRectHeight(visible));
    // Canvas coordinates address the part: its top-left pixel is the visible area's.
    SetWindowOrgEx(part->DC(), visible.left, visible.top, nullptr);
    image->Draw(part->Canvas(), rect, 255, false);
    SetWindowOrgEx(part->DC(), 0, 0, nullptr);
    part->TORBDib::DrawBlend(canvas, visible, alpha);
}
