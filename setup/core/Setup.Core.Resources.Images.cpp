// The resources' images, apart from the rest of the resources: only this part of the engine
// needs the graphics library.
#include "Setup.Core.Resources.h"

#include "ORB.Graphics.Images.h"

TOwned<TORBImage> TSetupResources::LoadImage(const std::wstring &name) const {
    TOwned<TMemoryStream> stream = GetFile(name);
    auto image = New<TORBImage>();
    image->LoadFromStream(stream.get());
    return image;
}
