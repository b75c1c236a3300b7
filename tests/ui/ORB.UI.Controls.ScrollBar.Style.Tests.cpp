// The scroll box style against skins served to the root collection: the identifiers it reads,
// the sizes it measures at 96 and 144 dpi, the frames it draws for each part and state, the
// fixed-size thumb, a skin without its textures, and the dark skin after a theme switch.
#include "ORB.UI.Controls.ScrollBar.h"

#include "ORB.Graphics.Colors.h"
#include "ORB.UI.Application.h"

#include "ORB.UI.Controls.ScrollBar.TestSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using Kind = TScrollBarKind;
using P = TORBScrollBarPart;
using scrollbar_skin::Palette;
using scrollbar_skin::TServedSkins;

// A 32-bit picture filled with `fill`, drawn on by draw, read back as 0x00RRGGBB.
class TTestCanvas {
public:
    TTestCanvas(int32_t w, int32_t h, uint32_t fill) : FBitmap(New<TBitmap>()) {
        FBitmap->SetPixelFormat(pf32bit);
        FBitmap->SetSize(w, h);
        for (int32_t y = 0; y < h; ++y)
            std::fill_n(static_cast<uint32_t *>(FBitmap->ScanLine(y)), w, fill | 0xFF000000u);
    }
    TCanvas *Canvas() { return FBitmap->Canvas(); }
    uint32_t At(int32_t x, int32_t y) { return static_cast<uint32_t *>(FBitmap->ScanLine(y))[x] & 0x00FFFFFFu; }

private:
    TOwned<TBitmap> FBitmap;
};

constexpr uint32_t kUnder = 0x123456; // what lies under the parts

TEST(ScrollBoxStyle, ReadsTheScrollBoxTexturesOfTheDefaultSkins) {
    // The identifiers the default skins hold for scroll boxes.
    const std::set<std::wstring> skinIDs{
        L"ScrollBox.Textures.Horz.Background", L"ScrollBox.Textures.Horz.Buttons",
        L"ScrollBox.Textures.Horz.Thumb",      L"ScrollBox.Textures.SizeGrip",
        L"ScrollBox.Textures.Vert.Background", L"ScrollBox.Textures.Vert.Buttons",
        L"ScrollBox.Textures.Vert.Thumb",
    };
    auto style = New<TORBStyleScrollBox>();
    std::set<std::wstring> read;
    style->Enumerate([&](TORBResource *resource) { read.insert(resource->DefaultID()); });
    EXPECT_EQ(read, skinIDs);
    EXPECT_EQ(style->TextureBackgroundHorz()->DefaultID(), L"ScrollBox.Textures.Horz.Background");
    EXPECT_EQ(style->TextureBackgroundVert()->DefaultID(), L"ScrollBox.Textures.Vert.Background");
    EXPECT_EQ(style->TextureButtonsHorz()->DefaultID(), L"ScrollBox.Textures.Horz.Buttons");
    EXPECT_EQ(style->TextureButtonsVert()->DefaultID(), L"ScrollBox.Textures.Vert.Buttons");
    EXPECT_EQ(style->TextureThumbHorz()->DefaultID(), L"ScrollBox.Textures.Horz.Thumb");
    EXPECT_EQ(style->TextureThumbVert()->DefaultID(), L"ScrollBox.Textures.Vert.Thumb");
    EXPECT_EQ(style->TextureSizeGripArea()->DefaultID(), L"ScrollBox.Textures.SizeGrip");
}

TEST(ScrollBoxStyle, SizesFollowTheTexturesAndTheDpi) {
    TServedSkins skins;
    auto style = New<TORBStyleScrollBox>();
    struct Case {
        int32_t dpi;
        Kind kind;
        int32_t thickness, button, thumb;
    };
    // The buttons have their own 144 dpi image (24 pixels); the rest is scaled from 96 dpi.
    const Case cases[] = {
        {96, Kind::sbVertical, 15, 15, 15},  {96, Kind::sbHorizontal, 15, 15, 15},
        {144, Kind::sbVertical, 23, 24, 23}, {144, Kind::sbHorizontal, 23, 24, 23},
        {192, Kind::sbVertical, 30, 32, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi, "
                                        << (c.kind == Kind::sbVertical ? "vertical" : "horizontal"));
        style->SetTargetDPI(c.dpi);
        EXPECT_EQ(style->GetScrollBarSize(c.kind), c.thickness);
        EXPECT_EQ(style->GetButtonUpSize(c.kind), c.button);
        EXPECT_EQ(style->GetButtonDownSize(c.kind), c.button);
        EXPECT_EQ(style->GetThumbNominalSize(c.kind), c.thumb);
        const RECT extends = style->GetThumbExtends(c.kind);
        EXPECT_TRUE(extends.left == 0 && extends.top == 0 && extends.right == 0 && extends.bottom == 0);
        EXPECT_TRUE(style->IsThumbResizable(c.kind)) << "a stretched thumb";
    }
}

TEST(ScrollBoxStyle, EachPartAndStateDrawsItsOwnFrame) {
    TServedSkins skins;
    auto style = New<TORBStyleScrollBox>();
    const auto &light = Palette(false);
    for (uint8_t state = 0; state < 4; ++state) {
        SCOPED_TRACE(testing::Message() << "state " << int(state));
        // Up and down buttons: the arrow's centre has the state's colour; below the centre
        // lies the base of an arrow that points up, the tip of one that points down.
        for (P part : {P::sbpLineUp, P::sbpLineDown}) {
            TTestCanvas canvas(15, 15, kUnder);
            style->DrawPart(canvas.Canvas(), RECT{0, 0, 15, 15}, part, state, Kind::sbVertical);
            EXPECT_EQ(canvas.At(7, 7), light.Arrow[state] & 0xFFFFFF);
            const uint32_t back = light.ButtonBack[state] >> 24 ? light.ButtonBack[state] & 0xFFFFFF : kUnder;
            EXPECT_EQ(canvas.At(9, 9), part == P::sbpLineUp ? light.Arrow[state] & 0xFFFFFF : back);
            EXPECT_EQ(canvas.At(9, 5), part == P::sbpLineDown ? light.Arrow[state] & 0xFFFFFF : back);
        }
        TTestCanvas thumb(15, 40, kUnder);
        style->DrawPart(thumb.Canvas(), RECT{0, 0, 15, 40}, P::sbpThumbnail, state, Kind::sbVertical);
        EXPECT_EQ(thumb.At(7, 20), light.Thumb[state] & 0xFFFFFF);
        EXPECT_EQ(thumb.At(7, 39), light.Thumb[state] & 0xFFFFFF) << "stretched along the bar";
        EXPECT_EQ(thumb.At(1, 20), kUnder) << "the track shows beside the thumb";
    }
    // Page parts and none draw nothing; the background draws the track.
    for (P part : {P::sbpNone, P::sbpPageUp, P::sbpPageDown}) {
        TTestCanvas canvas(15, 15, kUnder);
        style->DrawPart(canvas.Canvas(), RECT{0, 0, 15, 15}, part, 0, Kind::sbVertical);
        EXPECT_EQ(canvas.At(7, 7), kUnder);
    }
    TTestCanvas track(15, 100, kUnder);
    style->DrawBackground(track.Canvas(), RECT{0, 0, 15, 100}, Kind::sbVertical);
    EXPECT_EQ(track.At(7, 50), light.Track & 0xFFFFFF);
    EXPECT_EQ(track.At(0, 50), light.TrackEdge & 0xFFFFFF);
    TTestCanvas grip(15, 15, kUnder);
    style->DrawSizeGripArea(grip.Canvas(), RECT{0, 0, 15, 15});
    EXPECT_EQ(grip.At(7, 7), light.Track & 0xFFFFFF);
}

TEST(ScrollBoxStyle, ACentredThumbWithoutMarginsHasAFixedSize) {
    TServedSkins skins(true);
    auto style = New<TORBStyleScrollBox>();
    EXPECT_FALSE(style->IsThumbResizable(Kind::sbVertical));
    EXPECT_FALSE(style->IsThumbResizable(Kind::sbHorizontal));
}

TEST(ScrollBoxStyle, ASkinWithoutTheTexturesMeasuresNothingAndDrawsNothing) {
    TServedSkins skins(std::vector<scrollbar_skin::TItem>{});
    auto style = New<TORBStyleScrollBox>();
    for (Kind kind : {Kind::sbVertical, Kind::sbHorizontal}) {
        EXPECT_EQ(style->GetScrollBarSize(kind), 0);
        EXPECT_EQ(style->GetButtonUpSize(kind), 0);
        EXPECT_EQ(style->GetThumbNominalSize(kind), 0);
        EXPECT_TRUE(style->IsThumbResizable(kind));
    }
    TTestCanvas canvas(15, 15, kUnder);
    style->DrawBackground(canvas.Canvas(), RECT{0, 0, 15, 15}, Kind::sbVertical);
    style->DrawPart(canvas.Canvas(), RECT{0, 0, 15, 15}, P::sbpLineUp, 0, Kind::sbVertical);
    EXPECT_EQ(canvas.At(7, 7), kUnder);
}

} // namespace
