// ORB.UI.Controls.ScrollBar.TestSkin.h — light and dark skins with the scroll box textures,
// drawn here with the frame counts, sizes, margins and stretch modes of the default skins,
// served to the root collection in place of the test program's own skin resources.
#pragma once

#include "ORB.Graphics.SkinImageSet.h"
#include "ORB.UI.Resources.h"

#include "Bitmap.h"
#include "ComponentStream.h"
#include "TestSkinStream.h"
#include "Exceptions.h"
#include "Streams.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scrollbar_skin {

// These values go to SetStretchMode, and kStacked goes to SetLayout for every image. kCenter is
// used for the 144 dpi buttons, and for the thumb when fixedThumb is set, which the style tests
// expect to make the thumb not resizable.
constexpr uint8_t kStretch = 0;
constexpr uint8_t kCenter = 2;
constexpr uint8_t kStacked = 1;

// Colours 0xAARRGGBB by state (normal, hot, pressed, disabled).
struct TPalette {
    // Track fills the background and size grip pictures. TrackEdge paints only the first column of
    // the vertical track and the first row of the horizontal one.
    uint32_t Track, TrackEdge;
    // Each array is indexed by the state 0..3 that DrawPart receives. A ButtonBack entry whose top
    // byte is 0 leaves what lies under the button showing, which the style tests check against
    // kUnder.
    uint32_t ButtonBack[4], Arrow[4], Thumb[4];
};

// Function-local statics, so every call returns the same object and tests compare drawn pixels
// with the very colours the skins were painted from.
inline const TPalette &Palette(bool dark) {
    static const TPalette light{0xFFF0F0F0,
                                0xFFDDDDDD,
                                {0x00000000, 0xFFDADADA, 0xFF9A9A9A, 0x00000000},
                                {0xFF606060, 0xFF000000, 0xFFFFFFFF, 0xFFBFBFBF},
                                {0xFFC2C2C2, 0xFFA0A0A0, 0xFF787878, 0xFFE0E0E0}};
    static const TPalette darkPalette{0xFF2A2A2A,
                                      0xFF363636,
                                      {0x00000000, 0xFF4A4A4A, 0xFF7A7A7A, 0x00000000},
                                      {0xFF9A9A9A, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF505050},
                                      {0xFF5A5A5A, 0xFF7A7A7A, 0xFF9A9A9A, 0xFF383838}};
    return dark ? darkPalette : light;
}

// A 32-bit picture of `frames` stacked frames of w x h, each pixel from paint(frame, x, y)
// as 0xAARRGGBB (alpha 0 or 255 only).
using TPaint = std::function<uint32_t(int32_t frame, int32_t x, int32_t y)>;
// Frames lie one below another, so row / h picks the frame and row % h the y inside it; with h 15,
// row 47 is frame 3, y 2. The writes through ScanLine assume the 32-bit format set just above.
inline TOwned<TBitmap> Picture(int32_t w, int32_t h, int32_t frames, const TPaint &paint) {
    auto bitmap = New<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(w, h * frames);
    for (int32_t row = 0; row < h * frames; ++row) {
        auto *line = static_cast<uint32_t *>(bitmap->ScanLine(row));
        for (int32_t x = 0; x < w; ++x) line[x] = paint(row / h, x, row % h);
    }
    return bitmap;
}

// The arrow of a button pointing to `direction` (0 up, 1 down, 2 left, 3 right), centred.
inline bool InArrow(int32_t direction, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The arrow is a triangle: along runs from the centre towards the tip, and a pixel is inside
    // when along lies in [-half, half] and |across| <= (half - along) * 1.1, widest at the base.
    // For a 15 x 15 up button, half is 3 and pixel (9, 9) gives along -2 and across 2, inside
    // since 5.5 >= 2; pointing down, along is 2 and 1.1 < 2, so it is outside.
    const double size = std::min(w, h);
    double along = direction < 2 ? y + 0.5 - h / 2.0 : x + 0.5 - w / 2.0; // towards the point
    const double across = direction < 2 ? x + 0.5 - w / 2.0 : y + 0.5 - h / 2.0;
    // Up and left point towards smaller coordinates, so the sign flips to keep positive along
    // meaning towards the tip.
    if (direction == 0 || direction == 2) along = -along;
    const double half = size * 0.2; // the arrow's half height
    if (along < -half || along > half) return false;
    return std::abs(across) <= (half - along) * 1.1;
}

// One image of an item's image set at one DPI. ImageSetData copies every field but the bitmap onto
// the set item, and ContentOffsets stays zero because no builder here sets it.
struct TImage {
    TOwned<TBitmap> Bitmap;
    int32_t DPI;
    int32_t Frames;
    uint8_t StretchMode;
    RECT Margins;
    RECT ContentOffsets{};
};

// Builds one stacked set item per image and returns the bytes SaveToStream wrote. The stream is
// rewound to 0 so that ReadBuffer reads everything from the start.
inline std::vector<uint8_t> ImageSetData(const std::vector<TImage> &images) {
    auto set = New<TORBSkinImageSet>();
    for (const TImage &image : images) {
        TORBSkinImageSetItem *item = set->AddImage(image.Bitmap.get(), image.DPI);
        item->SetLayout(kStacked);
        item->SetFrameCount(image.Frames);
        item->SetStretchMode(image.StretchMode);
        item->SetMargins(image.Margins);
        item->SetContentOffsets(image.ContentOffsets);
    }
    TMemoryStream stream;
    set->SaveToStream(&stream);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// A single 15 x 15 frame at 96 dpi, stretched with no margins. ScrollBoxItems also uses it for the
// size grip, so DrawSizeGripArea shows Track at its centre.
inline TImage Background(bool dark, bool vertical) {
    const TPalette &p = Palette(dark);
    return {Picture(15, 15, 1,
                    [&](int32_t, int32_t x, int32_t y) { return (vertical ? x : y) == 0 ? p.TrackEdge : p.Track; }),
            96, 1, kStretch, RECT{0, 0, 0, 0}};
}

// Eight frames: the up (left) button's four states, then the down (right) button's.
inline TImage Buttons(bool dark, bool vertical, int32_t size, int32_t dpi, uint8_t stretchMode, RECT margins) {
    // Frames 0..3 are the up (left) button's states and 4..7 the down (right) button's. For a
    // vertical bar, frame 5 gives state 1 and direction 0 + 5 / 4 = 1, down.
    const TPalette &p = Palette(dark);
    return {Picture(size, size, 8,
                    [&, size, vertical](int32_t frame, int32_t x, int32_t y) {
                        const int32_t state = frame % 4;
                        const int32_t direction = (vertical ? 0 : 2) + frame / 4;
                        if (InArrow(direction, x, y, size, size)) return p.Arrow[state];
                        return p.ButtonBack[state];
                    }),
            dpi, 8, stretchMode, margins};
}

// Four frames by state: a bar two pixels narrower than the thickness, so that stretching it
// along the bar keeps its look.
inline TImage Thumb(bool dark, bool vertical) {
    // Columns (rows when horizontal) 3..11 take the state's thumb colour. The rest are 0, fully
    // transparent, so the track shows beside the thumb.
    const TPalette &p = Palette(dark);
    return {Picture(15, 15, 4,
                    [&, vertical](int32_t state, int32_t x, int32_t y) {
                        const int32_t across = vertical ? x : y;
                        return across >= 3 && across <= 11 ? p.Thumb[state] : 0u;
                    }),
            96, 4, kStretch, RECT{0, 0, 0, 0}};
}

// One texture resource: the ID the style looks up and the images of its set.
struct TItem {
    std::wstring ID;
    std::vector<TImage> Images;
};

// One item per identifier the style reads. Each Buttons item holds a 15-pixel stretched image at
// 96 dpi and a 24-pixel centred one with 1-pixel margins at 144 dpi. That is why buttons measure
// 24 at 144 dpi while the other 96 dpi sizes scale from 15 to 23. fixedThumb changes only the
// thumbs' stretch mode.
inline std::vector<TItem> ScrollBoxItems(bool dark, bool fixedThumb = false) {
    std::vector<TItem> items;
    items.push_back({L"ScrollBox.Textures.Horz.Background", {}});
    items.back().Images.push_back(Background(dark, false));
    items.push_back({L"ScrollBox.Textures.Vert.Background", {}});
    items.back().Images.push_back(Background(dark, true));
    for (bool vertical : {false, true}) {
        items.push_back({vertical ? L"ScrollBox.Textures.Vert.Buttons" : L"ScrollBox.Textures.Horz.Buttons", {}});
        items.back().Images.push_back(Buttons(dark, vertical, 15, 96, kStretch, RECT{0, 0, 0, 0}));
        items.back().Images.push_back(Buttons(dark, vertical, 24, 144, kCenter, RECT{1, 1, 1, 1}));
    }
    for (bool vertical : {false, true}) {
        items.push_back({vertical ? L"ScrollBox.Textures.Vert.Thumb" : L"ScrollBox.Textures.Horz.Thumb", {}});
        items.back().Images.push_back(Thumb(dark, vertical));
        if (fixedThumb) items.back().Images.back().StretchMode = kCenter;
    }
    items.push_back({L"ScrollBox.Textures.SizeGrip", {}});
    items.back().Images.push_back(Background(dark, false));
    return items;
}

// Each item becomes a collection entry with its ID, the class name TORBResourceTexture and its
// image-set bytes as Resource.Data. The entries are wrapped as a stream for the root collection
// class.
inline std::vector<uint8_t> Skin(const std::vector<TItem> &items) {
    std::vector<TStreamCollectionItem> streamItems;
    for (const TItem &item : items) {
        TStreamCollectionItem streamItem;
        streamItem.Properties.push_back({L"ID", TStreamValue::Str(item.ID)});
        streamItem.Properties.push_back({L"ResourceClassName", TStreamValue::Str(L"TORBResourceTexture")});
        streamItem.Properties.push_back({L"Resource.Data", TStreamValue::Binary(ImageSetData(item.Images))});
        streamItems.push_back(std::move(streamItem));
    }
    return SkinStreamBytes(std::move(streamItems), L"TORBRootResourceCollectionImpl");
}

// The root collection reads "ORBDEFAULTSKIN" and "ORBDEFAULTSKIN_DARK" from these skins while
// an instance lives, and the program's own resources again afterwards.
class TServedSkins {
public:
    // The map is filled before Serve, because LoadDefaults opens both names through the opener at
    // once.
    explicit TServedSkins(bool fixedThumb = false) {
        Skins()[L"ORBDEFAULTSKIN"] = Skin(ScrollBoxItems(false, fixedThumb));
        Skins()[L"ORBDEFAULTSKIN_DARK"] = Skin(ScrollBoxItems(true, fixedThumb));
        Serve();
    }
    // The same items go under both names, so a dark theme reads the same textures.
    explicit TServedSkins(const std::vector<TItem> &light) {
        Skins()[L"ORBDEFAULTSKIN"] = Skin(light);
        Skins()[L"ORBDEFAULTSKIN_DARK"] = Skin(light);
        Serve();
    }
    // The opener is cleared before LoadDefaults. Reloading with it still set would read the test
    // skins again instead of the program's own resources.
    ~TServedSkins() {
        TORBRootResourceCollection::SetSkinOpener(nullptr);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    TServedSkins(const TServedSkins &) = delete;
    TServedSkins &operator=(const TServedSkins &) = delete;

private:
    // One map shared by every instance; a newer instance overwrites both entries. The opener
    // captures nothing and looks names up here at each open.
    static std::map<std::wstring, std::vector<uint8_t>> &Skins() {
        static std::map<std::wstring, std::vector<uint8_t>> skins;
        return skins;
    }
    static void Serve() {
        // Each open copies the stored bytes into a new memory stream at position 0. A name not in
        // the map throws EResNotFound.
        TORBRootResourceCollection::SetSkinOpener([](const std::wstring &name) -> TOwned<TStream> {
            auto found = Skins().find(name);
            if (found == Skins().end()) throw EResNotFound(L"Resource " + name + L" not found");
            auto stream = New<TMemoryStream>();
            stream->WriteBuffer(found->second.data(), static_cast<int64_t>(found->second.size()));
            stream->SetPosition(0);
            return stream;
        });
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
};

} // namespace scrollbar_skin
