// ORB.UI.Buttons.Tests.Skin.h — a flat skin for the label and button tests: every frame of
// every texture is one solid colour of its own, so a pixel read back names the frame that
// was drawn. Built with the real resource classes in a collection the test owns; a light and
// a dark variant differ in every colour.
#pragma once

#include "Handles.h"
#include "ORB.Graphics.SkinImageSet.h"
#include "ORB.UI.Resources.h"
#include "TestDefaultSkins.h"

#include "Bitmap.h"
#include "Streams.h"
#include "Graphics.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace test_skin {

// The textures of the skin, in the order their frame colours are numbered.
enum TTextureKind : int32_t { tkButton = 0, tkCheckBox = 1, tkRadioBox = 2, tkIcons = 3 };

struct TTextureShape {
    const wchar_t *ID;
    int32_t Width, Height, Frames; // at 96 dpi
};
inline const TTextureShape kTextures[] = {
    {L"Buttons.Textures.Button", 20, 20, 15},
    {L"Buttons.Textures.CheckBox", 13, 13, 15},
    {L"Buttons.Textures.RadioBox", 13, 13, 10},
    {L"Labels.Textures.Icons", 16, 16, 5},
};

// A colour of its own for every (texture, frame), light or dark: no two are alike.
inline COLORREF FrameColor(TTextureKind kind, int32_t frame, bool dark) {
    const int32_t n = static_cast<int32_t>(kind) * 16 + frame; // 0..63
    const int32_t r = 40 + (n % 4) * 60;
    const int32_t g = 40 + ((n / 4) % 4) * 60;
    const int32_t b = 40 + (n / 16) * 50 + (dark ? 5 : 0);
    return dark ? RGB(r / 2, g / 2, b) : RGB(r, g, b);
}

// The text colours the skin gives, light or dark.
struct TTextColors {
    COLORREF Text, Hover, Pressed, Disabled, Hyperlink, Shadow, Line1, Line2, Background;
};
inline TTextColors TextColors(bool dark) {
    if (dark)
        return {RGB(240, 240, 240), RGB(255, 220, 120), RGB(120, 200, 255), RGB(120, 120, 120), RGB(222, 140, 51),
                RGB(90, 90, 90),    RGB(100, 100, 100), RGB(30, 30, 30),    RGB(42, 42, 42)};
    return {RGB(0, 0, 0),       RGB(0, 0, 160),     RGB(160, 0, 0),     RGB(128, 128, 128), RGB(217, 99, 0),
            RGB(192, 192, 192), RGB(160, 160, 160), RGB(255, 255, 255), RGB(255, 255, 255)};
}

inline TAlphaColor Opaque(COLORREF c) { return obMakeAlphaColor(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

inline TORBResource *AddResource(TORBCustomResourceCollection *collection, const std::wstring &id,
                                 const std::wstring &cls) {
    TORBResourceCollectionItem *item = collection->Items()->Add();
    item->SetResourceClassName(cls);
    item->SetID(id);
    return item->Resource();
}

inline void AddColor(TORBCustomResourceCollection *collection, const std::wstring &id, COLORREF color) {
    static_cast<TORBResourceColor *>(AddResource(collection, id, L"Color"))->SetValue(Opaque(color));
}

// Fills texture with the flat frames of kind, stacked from top to bottom.
inline void LoadFrames(TORBResourceTexture *texture, TTextureKind kind, bool dark) {
    const TTextureShape &shape = kTextures[kind];
    auto bitmap = New<TBitmap>(shape.Width, shape.Height * shape.Frames);
    HDC dc = bitmap->Canvas()->Handle();
    for (int32_t frame = 0; frame < shape.Frames; ++frame) {
        const RECT r{0, frame * shape.Height, shape.Width, (frame + 1) * shape.Height};
        FillRect(dc, &r, TBrushHandle(CreateSolidBrush(FrameColor(kind, frame, dark))).Get());
    }
    texture->AssignImage(bitmap.get(), 96);
    TORBSkinImageSetItem *image = texture->ImageSet()->Items(0);
    image->SetLayout(1);
    image->SetFrameCount(shape.Frames);
}

inline void AddTexture(TORBCustomResourceCollection *collection, TTextureKind kind, bool dark) {
    LoadFrames(static_cast<TORBResourceTexture *>(AddResource(collection, kTextures[kind].ID, L"Texture")), kind, dark);
}

// Every texture and colour the labels and buttons read.
inline TOwned<TORBCustomResourceCollection> MakeFlatSkin(bool dark) {
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    for (int32_t kind = tkButton; kind <= tkIcons; ++kind)
        AddTexture(collection.get(), static_cast<TTextureKind>(kind), dark);
    const TTextColors c = TextColors(dark);
    AddColor(collection.get(), L"Buttons.Colors.Text", c.Text);
    AddColor(collection.get(), L"Buttons.Colors.TextHover", c.Hover);
    AddColor(collection.get(), L"Buttons.Colors.TextPressed", c.Pressed);
    AddColor(collection.get(), L"Buttons.Colors.TextDisabled", c.Disabled);
    AddColor(collection.get(), L"Labels.Colors.Text", c.Text);
    AddColor(collection.get(), L"Labels.Colors.TextDisabled", c.Disabled);
    AddColor(collection.get(), L"Labels.Colors.TextHyperlink", c.Hyperlink);
    AddColor(collection.get(), L"Labels.Colors.TextShadow", c.Shadow);
    AddColor(collection.get(), L"Labels.Colors.Line1", c.Line1);
    AddColor(collection.get(), L"Labels.Colors.Line2", c.Line2);
    AddColor(collection.get(), L"Labels.Colors.Background", c.Background);
    return collection;
}

} // namespace test_skin
