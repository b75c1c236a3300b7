// The resources' images, apart from the rest of the resources: only this part of the engine
// needs the graphics library.
#include "Setup.Core.Resources.h"

#include "ORB.Graphics.Images.h"

namespace {
// The art is larger than most scales draw it: shrunk with the finest filter the system has,
// each pixel of the screen from the art's pixels it covers.
constexpr uint8_t kHighQualityBicubic = 7;
constexpr uint8_t kHalfPixelOffset = 1;
} // namespace

TOwned<TORBImage> TSetupResources::LoadImage(const std::wstring &name) const {
    TOwned<TMemoryStream> stream = GetFile(name);
    auto image = New<TORBImage>();
    image->LoadFromStream(stream.get());
    image->SetInterpolationMode(kHighQualityBicubic);
    image->SetPixelOffsetMode(kHalfPixelOffset);
    return image;
}
