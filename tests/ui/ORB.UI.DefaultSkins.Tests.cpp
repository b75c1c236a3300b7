// The default skins as the build draws them: read from the files the generator wrote beside
// the test program, checked item by item against the skins' tables (class, value or link,
// texture geometry per stored DPI), every link resolved without a loop, the identifiers that
// no skin has left absent, every texture's data written back byte for byte by the library's
// own image set writer with the frame states its analyser finds, and a contact sheet of
// every texture in both themes drawn through the skin image's own drawing.
#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Resources.h"

#include "Handles.h"
#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.SkinImageSet.h"
#include "ORB.Graphics.h"
#include "platform/ControlTestSupport.h"

#include "ComponentStream.h"
#include "Exceptions.h"
#include "OSVersion.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The order of the kinds matters: ExpectedItems indexes its class-name array with a kind, so
// kColor picks TORBResourceColor, kFont picks TORBResourceFont, and so on. A new kind needs its
// class name at the same position there.
enum TKind { kColor, kFont, kMargins, kInteger };

// One row of the colour, font, margins and integer tables: the cells as the tables give
// them ("link X", a value, "(empty)", "(absent)"; "same" in the dark column).
struct TItemRow {
    // The identifier the skin stores. The table may name it more than once, as it does
    // Popup.Margins.Borders, and each occurrence stands for one stored item.
    const wchar_t *ID;
    TKind Kind;
    // The light column. Cell falls back to it whenever the dark cell reads "same", so a value both
    // themes share is written only here.
    const wchar_t *Light;
    // The dark column. "same" copies the light cell. A value here with "(absent)" in the light
    // column names an item that only the dark skin stores.
    const wchar_t *Dark;
};

// One stored image of a texture at one DPI. Width and Height measure the whole image, and with
// stacked frames Height is the frame height times the look's frame count: the check box at 96 DPI
// has 195 = 13 × 15.
struct TImageRow {
    int32_t Dpi, Width, Height;
    // Both are compared with EqualRect against the image's margins and content offsets, so the
    // four values are left, top, right, bottom.
    RECT Margins, Offsets;
    // Compared as it stands with the image's stretch mode; the tables use only 0 and 2.
    uint8_t StretchMode;
};

struct TTextureLook {
    const wchar_t *Link; // "" for a texture with data of its own
    // The frame count that every image of the texture must report. It is zero for a linked
    // texture, whose look lists no images.
    int32_t Frames;
    // Compared with ResolvedScalable, so for a linked texture it is the value the texture resolves
    // to, not one it stores.
    bool Scalable;
    // May list DPIs in any order. The geometry test sorts a copy by DPI before matching, which
    // lets the light EditBox.Textures.Cancel give 192 ahead of 120 and 144.
    std::vector<TImageRow> Images;
};

struct TTextureRow {
    // Looked up with Find in both skins and dereferenced at once, so every texture row must exist
    // in both themes.
    const wchar_t *ID;
    TTextureLook Light, Dark;
};

// The rows follow the order in which the skin stores its items, and the first two tests rely on
// it. They walk the stored items and this table together, skipping only the "(absent)" cells.
// Popup.Margins.Borders is listed twice because the skin holds two items with that identifier.
const TItemRow kItemRows[] = {
    {L"Calendar.Colors.TextDay", kColor, L"FF000000", L"FFFFFFFF"},
    {L"Calendar.Colors.Frame", kColor, L"FF0078D7", L"FF58B8FE"},
    {L"Calendar.Colors.TextInactiveDay", kColor, L"FF808080", L"FF646464"},
    {L"Calendar.Colors.TextSelectedDay", kColor, L"FF005DA7", L"FF58B8FE"},
    {L"Calendar.Colors.Text", kColor, L"FF000000", L"FFFFFFFF"},
    {L"Calendar.Colors.TextToday", kColor, L"FF005DA7", L"FF58B8FE"},
    {L"Calendar.Colors.TextWeekend", kColor, L"FF800000", L"FFEF6800"},
    {L"Common.Colors.Navy", kColor, L"FF000080", L"FFD0D0FF"},
    {L"Common.Colors.TextHeader", kColor, L"FF800000", L"FFEF6800"},
    {L"Common.Colors.Activity2", kColor, L"FFEF6800", L"same"},
    {L"Common.Colors.Activity1", kColor, L"FFB2B2B2", L"FF4A4A4A"},
    {L"Common.Colors.Border1", kColor, L"FFBCBCBC", L"FF686868"},
    {L"Common.Colors.Border2", kColor, L"FFFFFFFF", L"FF363636"},
    {L"Common.Colors.Border3", kColor, L"FF808080", L"FF686868"},
    {L"Common.Colors.Background1", kColor, L"FFFFFFFF", L"FF2A2A2A"},
    {L"Common.Colors.Background2", kColor, L"00000000", L"same"},
    {L"Common.Colors.Content", kColor, L"FFFFFFFF", L"FF363636"},
    {L"Common.Colors.ContentDisabled", kColor, L"FFF0F0F0", L"FF363636"},
    {L"Common.Colors.Text", kColor, L"FF000000", L"FFFFFFFF"},
    {L"Common.Colors.TextDisabled", kColor, L"FF808080", L"same"},
    {L"Common.Colors.TextShadow", kColor, L"FFC0C0C0", L"FF646464"},
    {L"Common.Colors.Hyperlink", kColor, L"FFD96300", L"FFDE8C33"},
    {L"HexView.Colors.Focused", kColor, L"FFFFD59F", L"FF9A632C"},
    {L"HexView.Colors.Selected", kColor, L"FFFFEDCC", L"FF6F4720"},
    {L"HexView.Colors.SelectedInactive", kColor, L"FFEFE9E4", L"FF4B3116"},
    {L"HexView.Colors.Text1", kColor, L"link Common.Colors.Text", L"same"},
    {L"HexView.Colors.Text2", kColor, L"FF707070", L"FFB0B0B0"},
    {L"Hint.Colors.Background1", kColor, L"FFFFFFFF", L"FF383838"},
    {L"Hint.Colors.Background2", kColor, L"FFE6E6E6", L"FF383838"},
    {L"Hint.Colors.Border", kColor, L"FF969696", L"FF242424"},
    {L"Hint.Colors.Text", kColor, L"FF000000", L"FFFFFFFF"},
    {L"Buttons.Colors.Text", kColor, L"link Common.Colors.Text", L"same"},
    {L"Buttons.Colors.TextDisabled", kColor, L"link Common.Colors.TextDisabled", L"same"},
    {L"Buttons.Colors.TextHover", kColor, L"link Common.Colors.Text", L"same"},
    {L"Buttons.Colors.TextPressed", kColor, L"link Common.Colors.Text", L"same"},
    {L"Bevels.Colors.Line1", kColor, L"FFBCBCBC", L"FF686868"},
    {L"Bevels.Colors.Line2", kColor, L"FFFFFFFF", L"FF000000"},
    {L"Labels.Colors.Background", kColor, L"link Common.Colors.Background1", L"same"},
    {L"Labels.Colors.TextHyperlink", kColor, L"link Common.Colors.Hyperlink", L"same"},
    {L"Labels.Colors.Line1", kColor, L"link Bevels.Colors.Line1", L"same"},
    {L"Labels.Colors.Line2", kColor, L"link Bevels.Colors.Line2", L"same"},
    {L"Labels.Colors.Text", kColor, L"link Common.Colors.Text", L"same"},
    {L"Labels.Colors.TextDisabled", kColor, L"link Common.Colors.TextDisabled", L"same"},
    {L"Labels.Colors.TextShadow", kColor, L"link Common.Colors.TextShadow", L"same"},
    {L"Category.Colors.Header1", kColor, L"FFFFFFFF", L"FF4A4A4A"},
    {L"Category.Colors.Header2", kColor, L"FFF5F5F5", L"FF4A4A4A"},
    {L"Category.Colors.Background1", kColor, L"link Common.Colors.Background1", L"same"},
    {L"Category.Colors.Background2", kColor, L"link Common.Colors.Background2", L"same"},
    {L"Category.Colors.Border1", kColor, L"link Common.Colors.Border1", L"same"},
    {L"Category.Colors.Border2", kColor, L"link Common.Colors.Border2", L"same"},
    {L"Groups.Colors.HeaderText", kColor, L"link Common.Colors.TextHeader", L"same"},
    {L"Groups.Colors.Background1", kColor, L"link Common.Colors.Background1", L"same"},
    {L"Groups.Colors.Background2", kColor, L"link Common.Colors.Background2", L"same"},
    {L"Groups.Colors.Border1", kColor, L"link Common.Colors.Border1", L"same"},
    {L"Groups.Colors.Border2", kColor, L"link Common.Colors.Border2", L"same"},
    {L"ProgressBox.Colors.Cover", kColor, L"FF000000", L"same"},
    {L"ProgressBox.Colors.Border1", kColor, L"link Common.Colors.Border3", L"same"},
    {L"ProgressBox.Colors.Border2", kColor, L"link Common.Colors.Border2", L"same"},
    {L"ProgressBox.Colors.Content", kColor, L"link Common.Colors.Content", L"same"},
    {L"ProgressBox.Colors.Text", kColor, L"link Common.Colors.Text", L"same"},
    {L"Slider.Colors.Mark", kColor, L"link Common.Colors.Text", L"FF5A5A5A"},
    {L"Slider.Colors.MarkDisabled", kColor, L"link Common.Colors.TextDisabled", L"FF4A4A4A"},
    {L"Slider.Colors.DefaultValue", kColor, L"link Common.Colors.TextDisabled", L"F05A5A5A"},
    {L"Tabs.Colors.Content", kColor, L"link Common.Colors.Content", L"link Common.Colors.Background1"},
    {L"Tabs.Colors.Border1", kColor, L"link Common.Colors.Border3", L"same"},
    {L"Tabs.Colors.Border2", kColor, L"link Common.Colors.Border2", L"same"},
    {L"Popup.Colors.Border1", kColor, L"link Common.Colors.Border3", L"same"},
    {L"Popup.Colors.Border2", kColor, L"link Common.Colors.Border2", L"FF262626"},
    {L"Popup.Colors.Item", kColor, L"link Common.Colors.Border2", L"FF262626"},
    {L"Popup.Colors.ItemSelected", kColor, L"FFDE8C33", L"FF9A632C"},
    {L"EditBox.Colors.Border", kColor, L"link Common.Colors.Border1", L"same"},
    {L"EditBox.Colors.BorderFocused", kColor, L"FF9A632C", L"same"},
    {L"EditBox.Colors.Content", kColor, L"FFFAFAFA", L"FF2F2F2F"},
    {L"EditBox.Colors.ContentDisabled", kColor, L"link Common.Colors.ContentDisabled", L"same"},
    {L"EditBox.Colors.Text", kColor, L"link Common.Colors.Text", L"same"},
    {L"EditBox.Colors.TextDisabled", kColor, L"link Common.Colors.TextDisabled", L"same"},
    {L"EditBox.Colors.ButtonText", kColor, L"link Common.Colors.Text", L"same"},
    {L"EditBox.Colors.ButtonTextDisabled", kColor, L"link Common.Colors.TextDisabled", L"same"},
    {L"EditBox.Colors.ButtonTextHover", kColor, L"link Common.Colors.Text", L"same"},
    {L"EditBox.Colors.ButtonTextPressed", kColor, L"link Common.Colors.Text", L"same"},
    {L"TreeList.Colors.Grid", kColor, L"FFE1E1E1", L"FF363636"},
    {L"TreeList.Colors.GroupHeader", kColor, L"FFF0F0F0", L"FF404040"},
    {L"TreeList.Colors.GroupHeaderBorder", kColor, L"FFC0C0C0", L"FF404040"},
    {L"TreeList.Colors.IncSearch", kColor, L"FFFFFF00", L"FFDC8626"},
    {L"TreeList.Colors.IncSearchText", kColor, L"FF000080", L"same"},
    {L"TreeList.Colors.Row1", kColor, L"FFFFFFFF", L"FF2A2A2A"},
    {L"TreeList.Colors.Row2", kColor, L"FFFBFBFB", L"FF303030"},
    {L"TreeList.Colors.RowFocused", kColor, L"FFFFD59F", L"FF9A632C"},
    {L"TreeList.Colors.RowFocusedText", kColor, L"(empty)", L"same"},
    {L"TreeList.Colors.RowHovered", kColor, L"FFC4D9FF", L"FF2C779A"},
    {L"TreeList.Colors.RowHoveredText", kColor, L"(empty)", L"same"},
    {L"TreeList.Colors.RowSelected", kColor, L"FFFFE8BF", L"FF7C5023"},
    {L"TreeList.Colors.RowSelectedInactive", kColor, L"FFEFE9E4", L"FF4B3116"},
    {L"TreeList.Colors.RowSelectedText", kColor, L"(empty)", L"same"},
    {L"TreeList.Colors.RowSelectedTextInactive", kColor, L"(empty)", L"same"},
    {L"TreeList.Colors.SelectionRect", kColor, L"FFC1C1C1", L"FF7C5023"},
    {L"Docking.Colors.Border1", kColor, L"link Category.Colors.Border1", L"same"},
    {L"Docking.Colors.Border2", kColor, L"link Category.Colors.Border2", L"same"},
    {L"Docking.Colors.Background1", kColor, L"link Category.Colors.Background1", L"same"},
    {L"Docking.Colors.Background2", kColor, L"link Category.Colors.Background2", L"same"},
    {L"Docking.Colors.Header1", kColor, L"link Category.Colors.Header1", L"same"},
    {L"Docking.Colors.Header2", kColor, L"link Category.Colors.Header2", L"same"},
    {L"Docking.Colors.SideBar", kColor, L"link Category.Colors.Background1", L"same"},
    {L"Docking.Colors.TabsArea", kColor, L"FFFAFAFA", L"FF3C3C3C"},
    {L"Form.Colors.Background", kColor, L"link Common.Colors.Background1", L"same"},
    {L"Form.Colors.Border", kColor, L"FFDE8C33", L"same"},
    {L"Form.Colors.BorderInactive", kColor, L"FFC0C0C0", L"same"},
    {L"Form.Colors.CaptionText", kColor, L"link Common.Colors.Text", L"same"},
    {L"Form.Colors.CaptionTextInactive", kColor, L"link Common.Colors.TextDisabled", L"same"},
    {L"Form.Colors.Text", kColor, L"link Common.Colors.Text", L"same"},
    {L"BindingSurface.Colors.ObjectBorder", kColor, L"(absent)", L"FF686868"},
    {L"BindingSurface.Colors.ObjectCaption", kColor, L"(absent)", L"FF141414"},
    {L"BindingSurface.Colors.ObjectContent", kColor, L"(absent)", L"FF262626"},
    {L"BindingSurface.Colors.ObjectSelection", kColor, L"(absent)", L"FF686868"},
    {L"BindingSurface.Colors.LinkBaseColor", kColor, L"(absent)", L"FF6969FF"},
    {L"Diagram.Colors.ObjectBorder", kColor, L"(absent)", L"FF686868"},
    {L"Diagram.Colors.ObjectCaption", kColor, L"(absent)", L"FF141414"},
    {L"Diagram.Colors.ObjectContent", kColor, L"(absent)", L"FF262626"},
    {L"Diagram.Colors.ObjectSelection", kColor, L"(absent)", L"FF686868"},
    {L"Diagram.Colors.LinkBaseColor", kColor, L"(absent)", L"FF6969FF"},
    {L"Common.Colors.Hatch1", kColor, L"(absent)", L"FF252525"},
    {L"Common.Colors.Hatch2", kColor, L"(absent)", L"FF646464"},
    {L"Common.Fonts.Default", kFont, L"(empty)", L"colour FFFFFFFF"},
    {L"Common.Fonts.Disabled", kFont, L"link Common.Fonts.Default; colour FF808080", L"same"},
    {L"Common.Fonts.Bold", kFont, L"link Common.Fonts.Default; style fsBold", L"same"},
    {L"Category.Fonts.Header", kFont, L"link Common.Fonts.Bold", L"same"},
    {L"Tabs.Fonts.Header", kFont, L"link Common.Fonts.Default", L"link Common.Fonts.Default; colour FFD0D0D0"},
    {L"Tabs.Fonts.HeaderActive", kFont, L"link Common.Fonts.Bold", L"same"},
    {L"Popup.Fonts.Default", kFont, L"link Common.Fonts.Default", L"same"},
    {L"Popup.Fonts.Disabled", kFont, L"link Common.Fonts.Disabled", L"same"},
    {L"Popup.Fonts.Selected", kFont, L"link Common.Fonts.Default; colour FFFFFFFF", L"link Common.Fonts.Default"},
    {L"TreeList.Fonts.ColumnHeader", kFont, L"link Common.Fonts.Default", L"same"},
    {L"TreeList.Fonts.GroupHeader", kFont, L"link Common.Fonts.Bold", L"same"},
    {L"Docking.Fonts.Header", kFont, L"link Category.Fonts.Header", L"same"},
    {L"Docking.Fonts.Tab", kFont, L"link Tabs.Fonts.Header", L"same"},
    {L"Docking.Fonts.TabActive", kFont, L"link Tabs.Fonts.HeaderActive", L"same"},
    {L"Docking.Fonts.SideBar", kFont, L"link Tabs.Fonts.Header", L"same"},
    {L"Popup.Margins.Borders", kMargins, L"2,2,2,2", L"same"},
    {L"Popup.Margins.Borders.W11", kMargins, L"6,6,6,6", L"same"},
    {L"Popup.Margins.Borders", kMargins, L"2,2,2,2", L"same"},
    {L"TreeList.Margins.GroupHeaderContentOffsets", kMargins, L"4,4,4,4", L"same"},
    {L"TreeList.Margins.RowContentOffsets", kMargins, L"4,4,4,4", L"same"},
    {L"Popup.Margins.CornerRadius", kInteger, L"(empty)", L"same"},
    {L"Popup.Margins.CornerRadius.W11", kInteger, L"7", L"same"},
};
// Every texture of both skins, in the order the skin stores them after all the table rows. One
// theme may store fewer DPIs than the other, as the dark ScrollBox buttons do with only 96 and
// 144. The test then expects exactly that many images.
const TTextureRow kTextureRows[] = {
    {L"Buttons.Textures.Button",
     {L"", 15, true, {{96, 20, 315, {4, 4, 4, 4}, {3, 3, 3, 3}, 0}}},
     {L"", 15, true, {{96, 20, 315, {2, 2, 2, 2}, {3, 3, 3, 3}, 0}}}},
    {L"Buttons.Textures.Button.W11",
     {L"", 15, true, {{96, 20, 315, {4, 4, 4, 4}, {3, 3, 3, 3}, 0}}},
     {L"", 15, true, {{96, 20, 315, {4, 4, 4, 4}, {3, 3, 3, 3}, 0}}}},
    {L"Buttons.Textures.CheckBox",
     {L"",
      15,
      true,
      {{96, 13, 195, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 16, 240, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 20, 300, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 26, 390, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      15,
      true,
      {{96, 13, 195, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 16, 240, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 19, 285, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 26, 390, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"Buttons.Textures.RadioBox",
     {L"",
      10,
      true,
      {{96, 13, 130, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 16, 160, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 20, 200, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 26, 260, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      10,
      true,
      {{96, 12, 120, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 15, 150, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
       {144, 18, 180, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
       {192, 24, 240, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"Labels.Textures.Icons",
     {L"",
      5,
      true,
      {{96, 16, 80, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 20, 100, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 24, 120, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 32, 160, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      5,
      true,
      {{96, 16, 80, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 20, 100, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 24, 120, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 32, 160, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"ProgressBar.Texture",
     {L"", 3, true, {{96, 25, 54, {2, 2, 2, 2}, {0, 0, 0, 0}, 0}}},
     {L"", 3, true, {{96, 25, 54, {2, 2, 2, 2}, {0, 0, 0, 0}, 0}}}},
    {L"Slider.Textures.Background",
     {L"", 2, true, {{96, 4, 8, {1, 1, 1, 1}, {0, 0, 0, 0}, 0}}},
     {L"", 2, true, {{96, 4, 8, {1, 1, 1, 1}, {0, 0, 0, 0}, 0}}}},
    {L"Slider.Textures.Thumb",
     {L"", 4, true, {{96, 13, 52, {3, 2, 3, 3}, {0, 0, 0, 0}, 0}}},
     {L"", 4, true, {{96, 12, 52, {3, 2, 3, 3}, {0, 0, 0, 0}, 0}}}},
    {L"Slider.Textures.Thumb.W11",
     {L"", 4, true, {{96, 13, 52, {3, 2, 3, 3}, {0, 0, 0, 0}, 0}}},
     {L"", 4, true, {{96, 12, 52, {3, 2, 3, 3}, {0, 0, 0, 0}, 0}}}},
    {L"Tabs.Textures.Header",
     {L"", 4, true, {{96, 25, 72, {2, 2, 2, 2}, {3, 3, 3, 3}, 0}}},
     {L"", 4, true, {{96, 25, 72, {2, 2, 2, 2}, {3, 3, 3, 3}, 0}}}},
    {L"Popup.Textures.ScrollBar",
     {L"", 1, true, {{96, 10, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, true, {{96, 10, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"Popup.Textures.ScrollBarButtons",
     {L"", 1, true, {{96, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, true, {{96, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"Popup.Textures.ScrollBarThumb",
     {L"", 4, true, {{96, 10, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 4, true, {{96, 10, 4, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"Popup.Textures.Gutter",
     {L"",
      10,
      true,
      {{96, 21, 130, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 26, 160, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 30, 200, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 40, 260, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      10,
      true,
      {{96, 21, 130, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 26, 160, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 30, 190, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 40, 260, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"Popup.Textures.Separator",
     {L"", 1, false, {{96, 84, 5, {3, 0, 3, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, false, {{96, 84, 5, {3, 0, 3, 0}, {0, 0, 0, 0}, 0}}}},
    {L"ScrollBox.Textures.Horz.Background",
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"ScrollBox.Textures.Horz.Buttons",
     {L"",
      8,
      true,
      {{96, 15, 120, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
       {120, 19, 152, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
       {144, 24, 192, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}},
     {L"", 8, true, {{96, 15, 120, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}, {144, 24, 192, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}}},
    {L"ScrollBox.Textures.Horz.Thumb",
     {L"", 4, true, {{96, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 4, true, {{96, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"ScrollBox.Textures.SizeGrip",
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"ScrollBox.Textures.Vert.Background",
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 1, true, {{96, 15, 15, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"ScrollBox.Textures.Vert.Buttons",
     {L"",
      8,
      true,
      {{96, 15, 120, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
       {120, 19, 152, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 24, 192, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}},
     {L"", 8, true, {{96, 15, 120, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}, {144, 24, 192, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}}},
    {L"ScrollBox.Textures.Vert.Thumb",
     {L"", 4, true, {{96, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}},
     {L"", 4, true, {{96, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}}}},
    {L"EditBox.Textures.Button",
     {L"",
      10,
      true,
      {{96, 17, 170, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {120, 22, 220, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {144, 25, 250, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {192, 34, 340, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}},
     {L"",
      10,
      true,
      {{96, 17, 170, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {120, 22, 220, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {144, 25, 250, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {192, 34, 340, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}}},
    {L"EditBox.Textures.Cancel",
     {L"",
      2,
      true,
      {{96, 16, 32, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 34, 68, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 24, 48, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      2,
      true,
      {{96, 16, 32, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 24, 48, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 34, 68, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"EditBox.Textures.SpinButton",
     {L"",
      10,
      true,
      {{96, 20, 170, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {120, 25, 210, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {144, 30, 260, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {192, 40, 340, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}},
     {L"",
      10,
      true,
      {{96, 20, 170, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {120, 25, 210, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {144, 30, 260, {1, 1, 1, 1}, {0, 0, 0, 0}, 2},
       {192, 40, 340, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}}},
    {L"TreeList.Textures.ColumnHeader",
     {L"", 2, true, {{96, 20, 40, {2, 2, 2, 2}, {4, 4, 4, 4}, 0}}},
     {L"", 2, true, {{96, 20, 40, {2, 2, 2, 2}, {4, 4, 4, 4}, 0}}}},
    {L"TreeList.Textures.ColumnHeaderSortingArrow",
     {L"", 4, true, {{96, 11, 60, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}},
     {L"", 4, true, {{96, 11, 60, {1, 1, 1, 1}, {0, 0, 0, 0}, 2}}}},
    {L"TreeList.Textures.GroupHeaderExpandButton",
     {L"",
      2,
      true,
      {{96, 10, 20, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {120, 12, 24, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 15, 30, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      2,
      true,
      {{96, 9, 20, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 13, 30, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 18, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"TreeList.Textures.RowExpandButton",
     {L"",
      2,
      true,
      {{96, 10, 20, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 15, 30, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      2,
      true,
      {{96, 10, 20, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 15, 30, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 20, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"Docking.Textures.SideBar", {L"Tabs.Textures.Header", 0, true, {}}, {L"Tabs.Textures.Header", 0, true, {}}},
    {L"Docking.Textures.HeaderButton",
     {L"", 6, true, {{96, 16, 96, {4, 4, 4, 4}, {0, 0, 0, 0}, 0}}},
     {L"", 6, true, {{96, 16, 96, {4, 4, 4, 4}, {0, 0, 0, 0}, 0}}}},
    {L"Docking.Textures.HeaderButtonGlyphs",
     {L"",
      3,
      true,
      {{96, 9, 27, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 13, 39, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 18, 54, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      3,
      true,
      {{96, 9, 27, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 13, 39, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 18, 54, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
    {L"Form.Textures.Glyphs",
     {L"",
      4,
      true,
      {{96, 10, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 20, 80, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}},
     {L"",
      4,
      true,
      {{96, 10, 40, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {144, 15, 60, {0, 0, 0, 0}, {0, 0, 0, 0}, 2},
       {192, 20, 80, {0, 0, 0, 0}, {0, 0, 0, 0}, 2}}}},
};

// Identifiers that neither theme may hold; the link test looks each one up and expects no item.
const wchar_t *const kNeverPresent[] = {L"Popup.Margins.CornerRadiusItem", L"Popup.Textures.General",
                                        L"TreeList.Margins.RowCornerRadius"};

// The folder of the running test program, with its trailing backslash. The generated default-skins
// folder and its cursor files are looked for there.
std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    // A null module handle asks for the path of the executable itself. The returned length
    // excludes the terminating null, so the string holds exactly the characters written.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps everything up to and including the last backslash. A path without one gives npos,
    // which plus one wraps to zero and leaves an empty folder.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Reads one generated file from the default-skins subfolder into memory. The file stream opens it
// for reading while denying others write access.
std::vector<uint8_t> ReadSkinFile(const std::wstring &name) {
    TFileStream file(ExeFolder() + L"default-skins\\" + name, fmOpenRead | fmShareDenyWrite);
    // The vector is sized from the stream so that a single read fills it. An empty file skips the
    // read and yields an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// A memory stream holding the bytes, at position 0.
TOwned<TMemoryStream> StreamOf(const std::vector<uint8_t> &bytes) {
    // Empty input gives an empty stream, still at position 0.
    auto stream = New<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing leaves the position at the end of the data. Rewinding lets the reader start at the
    // first byte instead of seeing an exhausted stream.
    stream->SetPosition(0);
    return stream;
}

// Copies a stream's entire content whatever its current position. It is used on streams that were
// just written, whose position sits at their end.
std::vector<uint8_t> BytesOf(TStream *stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Size()));
    // Rewinds first, because reading from the end of a freshly written stream would read past its
    // data.
    stream->SetPosition(0);
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// The two generated skins differ only by this file name, and every test that compares the themes
// goes through it.
const wchar_t *SkinName(bool dark) { return dark ? L"ORBDEFAULTSKIN_DARK.bin" : L"ORBDEFAULTSKIN.bin"; }

// Builds a collection with no owner and fills it from an in-memory copy of the skin file. The
// temporary stream lives only until LoadFromStream returns.
TOwned<TORBCustomResourceCollection> LoadSkin(bool dark) {
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    collection->LoadFromStream(StreamOf(ReadSkinFile(SkinName(dark))).get());
    return collection;
}

// Resolves a cell for one theme: the dark column unless it says "same", and the light cell
// otherwise. Dark Common.Colors.Activity2 gives "FFEF6800" taken from the light column, while dark
// Hint.Colors.Text gives its own "FFFFFFFF".
std::wstring Cell(const TItemRow &row, bool dark) {
    return dark && std::wstring(row.Dark) != L"same" ? row.Dark : row.Light;
}

// Picks a texture row's look for the theme. Textures have no "same" shorthand, so both looks are
// written out in full.
const TTextureLook &LookOf(const TTextureRow &row, bool dark) { return dark ? row.Dark : row.Light; }

// Splits "link X; colour C" into the link ("" without one) and the rest.
std::pair<std::wstring, std::wstring> SplitLink(const std::wstring &cell) {
    // A cell that does not start with "link " has no link and is returned whole as the rest. This
    // covers plain values, "(empty)" and "(absent)".
    if (cell.compare(0, 5, L"link ") != 0) return {L"", cell};
    const size_t end = cell.find(L"; ");
    // A bare link such as "link Common.Colors.Text" yields that identifier and an empty rest.
    if (end == std::wstring::npos) return {cell.substr(5), L""};
    // The link runs from after the five-character prefix up to the separator, and the rest starts
    // after the two characters "; ". So "link Common.Fonts.Default; style fsBold" yields
    // "Common.Fonts.Default" and "style fsBold".
    return {cell.substr(5, end - 5), cell.substr(end + 2)};
}

// Parses the hex digits as the tables write them, so "FF0078D7" becomes 0xFF0078D7. std::stoul
// throws on text with no hex digits, which is why callers screen out "(empty)" before calling it.
TAlphaColor Hex(const std::wstring &text) { return static_cast<TAlphaColor>(std::stoul(text, nullptr, 16)); }

// A colour item's value with its links followed through the table.
TAlphaColor ExpectedColor(const std::wstring &id, bool dark, int depth = 0) {
    // Each link step adds one to the depth. At 20 the expectation fails and the next line returns
    // the default colour instead of recursing further, so a cyclic table cannot recurse without
    // end.
    EXPECT_LT(depth, 20) << "the table links in a loop";
    for (const TItemRow &row : kItemRows)
        if (row.ID == id && row.Kind == kColor) {
            auto [link, rest] = SplitLink(Cell(row, dark));
            // The link is followed in the same theme: dark Labels.Colors.Text leads to
            // Common.Colors.Text, whose dark cell is FFFFFFFF.
            if (!link.empty()) return depth < 20 ? ExpectedColor(link, dark, depth + 1) : TAlphaColor::Default;
            // "(empty)" expects TAlphaColor::Default. That stays distinct from the transparent
            // 00000000 that Common.Colors.Background2 stores as a real value.
            return rest == L"(empty)" ? TAlphaColor::Default : Hex(rest);
        }
    // Reached only when no colour row carries the identifier the link names.
    ADD_FAILURE() << "no colour row for the link";
    return TAlphaColor::Default;
}

// The rows a skin has, in the order the skin stores them: the table rows, then the textures.
std::vector<std::pair<std::wstring, std::wstring>> ExpectedItems(bool dark) {
    // These class names line up with the order of TKind.
    static const wchar_t *const kClasses[] = {L"TORBResourceColor", L"TORBResourceFont", L"TORBResourceMargins",
                                              L"TORBResourceInteger"};
    std::vector<std::pair<std::wstring, std::wstring>> items;
    for (const TItemRow &row : kItemRows)
        if (Cell(row, dark) != L"(absent)") items.emplace_back(row.ID, kClasses[row.Kind]);
    // Textures have no "(absent)" case; each texture row is stored in both themes, whether linked
    // or not.
    for (const TTextureRow &row : kTextureRows) items.emplace_back(row.ID, L"TORBResourceTexture");
    return items;
}

} // namespace

// Checks the stored sequence against ExpectedItems position by position, then checks the totals
// per class.
TEST(DefaultSkins, EveryItemLoadsWithItsClassInTableOrder) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadSkin(dark);
        const auto expected = ExpectedItems(dark);
        // The totals come from the tables. In dark, 122 colour, 15 font, 5 margins and 2 integer
        // items plus 33 textures give 177. The twelve colours absent from light bring that skin to
        // 165.
        ASSERT_EQ(skin->Items()->Count(), dark ? 177 : 165);
        // Asserted before the loop so that expected[i] below is never indexed past its end.
        ASSERT_EQ(expected.size(), static_cast<size_t>(skin->Items()->Count()));
        std::map<std::wstring, int> perClass;
        for (int32_t i = 0; i < skin->Items()->Count(); ++i) {
            TORBResourceCollectionItem *item = skin->Items()->Items(i);
            // A mismatch here reports the position, while the class check below reports the
            // identifier. A missing or extra item therefore shows as a run of failures from its
            // index on.
            EXPECT_EQ(item->ID(), expected[size_t(i)].first) << i;
            EXPECT_EQ(item->ResourceClassName(), expected[size_t(i)].second) << WideToUtf8(item->ID());
            ++perClass[item->ResourceClassName()];
        }
        EXPECT_EQ(perClass[L"TORBResourceColor"], dark ? 122 : 110);
        EXPECT_EQ(perClass[L"TORBResourceFont"], 15);
        EXPECT_EQ(perClass[L"TORBResourceMargins"], 5);
        EXPECT_EQ(perClass[L"TORBResourceInteger"], 2);
        EXPECT_EQ(perClass[L"TORBResourceTexture"], 33);
    }
}

// Walks the table and the stored items in step. index advances only for rows present in this
// theme, so the test depends on the order the first test checks.
TEST(DefaultSkins, ValuesAndLinksAreTheTables) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadSkin(dark);
        std::map<std::wstring, int> seen;
        int32_t index = 0, secondBorders = -1;
        for (const TItemRow &row : kItemRows) {
            const std::wstring cell = Cell(row, dark);
            SCOPED_TRACE(WideToUtf8(std::wstring(row.ID) + L": " + cell));
            // An absent row must not be findable by identifier, and it takes up no stored
            // position.
            if (cell == L"(absent)") {
                EXPECT_EQ(skin->Items()->Find(row.ID), nullptr);
                continue;
            }
            TORBResource *resource = skin->Items()->Items(index++)->Resource();
            // index has already moved past the current item, so index - 1 is its position. The
            // second sighting of an identifier records where the duplicate sits.
            if (++seen[row.ID] == 2) secondBorders = index - 1;
            ASSERT_NE(resource, nullptr);
            auto [link, rest] = SplitLink(cell);
            // A resource's ID holds the name of its link target, and is empty for a row with a
            // value of its own.
            EXPECT_EQ(resource->ID(), link);
            if (!link.empty()) {
                ASSERT_NE(skin->Items()->Find(link), nullptr);
                // The master must be the very resource of the item found under the link name, not
                // merely an equal one.
                EXPECT_EQ(resource->Master(), skin->Items()->Find(link)->Resource());
            } else {
                EXPECT_EQ(resource->Master(), nullptr);
            }
            switch (row.Kind) {
            case kColor:
                // ExpectedColor follows links through the table, so a linked colour must report
                // the value at the end of its chain.
                EXPECT_EQ(static_cast<TORBResourceColor *>(resource)->GetValue(), ExpectedColor(row.ID, dark));
                break;
            case kFont: {
                auto *font = static_cast<TORBResourceFont *>(resource);
                // Collects which parts the cell sets, with bit 2 for a colour and 16 for a style,
                // in the form the font's AssignedValues must report them. A font that only links
                // sets nothing and must report 0.
                uint8_t assigned = 0;
                auto *master = static_cast<TORBResourceFont *>(font->Master());
                // Parts the cell does not set are expected to come from the master, so a font that
                // only links reports its master's colour and boldness.
                TAlphaColor color = master ? master->Color() : TAlphaColor::Default;
                bool bold = master && master->Style().Contains(TFontStyle::fsBold);
                // Splits the rest on "; " into parts; an empty rest or "(empty)" runs no step.
                // Each part is either "colour " followed by hex digits or "style fsBold", and
                // anything else fails.
                for (size_t start = 0; !rest.empty() && rest != L"(empty)" && start < rest.size();) {
                    size_t end = rest.find(L"; ", start);
                    std::wstring part =
                        rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
                    if (part.compare(0, 7, L"colour ") == 0) {
                        color = Hex(part.substr(7));
                        assigned |= 2;
                    } else if (part == L"style fsBold") {
                        bold = true;
                        assigned |= 16;
                    } else {
                        ADD_FAILURE() << "unknown font cell";
                    }
                    // After the last part, start jumps to the end of the rest, which ends the
                    // loop.
                    start = end == std::wstring::npos ? rest.size() : end + 2;
                }
                // Dark Common.Fonts.Default, "colour FFFFFFFF" with no link, gives assigned 2,
                // colour FFFFFFFF and no bold.
                EXPECT_EQ(font->AssignedValues(), assigned);
                EXPECT_EQ(font->Color(), color);
                EXPECT_EQ(font->Style().Contains(TFontStyle::fsBold), bold);
                break;
            }
            case kMargins: {
                RECT r = static_cast<TORBResourceMargins *>(resource)->GetValue();
                RECT expected{};
                // Reads four comma-separated numbers in left, top, right, bottom order into the
                // RECT's LONG fields. "4,4,4,4" gives 4 on every side.
                swscanf(rest.c_str(), L"%ld,%ld,%ld,%ld", &expected.left, &expected.top, &expected.right,
                        &expected.bottom);
                EXPECT_TRUE(EqualRect(&r, &expected));
                break;
            }
            case kInteger:
                EXPECT_EQ(static_cast<TORBResourceInteger *>(resource)->GetValue(),
                          rest == L"(empty)" ? 0 : std::stoi(rest));
                break;
            }
        }
        // Shows that the skin keeps the duplicated identifier as two items rather than merging
        // them.
        EXPECT_EQ(seen[L"Popup.Margins.Borders"], 2);
        // Lookups find the later of the two equal items.
        ASSERT_GE(secondBorders, 0);
        EXPECT_EQ(skin->Items()->Find(L"Popup.Margins.Borders"), skin->Items()->Items(secondBorders));
    }
}

// Checks every stored item for a found master when it names a link, and for a master chain that
// ends.
TEST(DefaultSkins, EveryLinkResolvesWithoutALoopAndTheUnknownStayAbsent) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadSkin(dark);
        // Counts the items whose ID names a link target.
        int links = 0;
        for (int32_t i = 0; i < skin->Items()->Count(); ++i) {
            TORBResource *resource = skin->Items()->Items(i)->Resource();
            SCOPED_TRACE(WideToUtf8(skin->Items()->Items(i)->ID()));
            // Not one identifier without its item: each link has found its master.
            if (!resource->ID().empty()) {
                ++links;
                // A link name whose target was never found would leave Master null here.
                EXPECT_NE(resource->Master(), nullptr);
            }
            // The master chain ends: no resource is met twice on it.
            std::set<TORBResource *> chain;
            // Each resource met on the chain is inserted once. A repeated pointer fails the insert
            // and ends the test at once, so a cycle cannot loop forever.
            for (TORBResource *r = resource; r; r = r->Master()) ASSERT_TRUE(chain.insert(r).second);
        }
        // A lower bound, not an exact count. A skin that lost most of its links would fail here
        // even if the remaining ones resolved.
        EXPECT_GT(links, 60);
        for (const wchar_t *id : kNeverPresent) EXPECT_EQ(skin->Items()->Find(id), nullptr) << WideToUtf8(id);
        // Only the light skin lacks the BindingSurface colours; the dark skin stores them.
        if (!dark) { EXPECT_EQ(skin->Items()->Find(L"BindingSurface.Colors.ObjectBorder"), nullptr); }
    }
}

// Compares each texture's link, scalability and per-DPI images with its look for the theme.
TEST(DefaultSkins, TexturesHaveTheirGeometryAtEveryStoredDpi) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadSkin(dark);
        for (const TTextureRow &row : kTextureRows) {
            SCOPED_TRACE(WideToUtf8(row.ID));
            const TTextureLook &look = LookOf(row, dark);
            // Find must succeed for every row, which the first test establishes for both themes.
            auto *texture = static_cast<TORBResourceTexture *>(skin->Items()->Find(row.ID)->Resource());
            EXPECT_EQ(texture->ID(), look.Link);
            EXPECT_EQ(texture->ResolvedScalable(), look.Scalable);
            // A non-empty link means the texture draws from another one and keeps no images of its
            // own.
            if (*look.Link) {
                EXPECT_EQ(texture->ImageSet(), nullptr);
                continue;
            }
            std::vector<TImageRow> images = look.Images;
            // The skin keeps its images in ascending DPI order, so a sorted copy pairs the table
            // with set->Items(i) by position.
            std::sort(images.begin(), images.end(),
                      [](const TImageRow &a, const TImageRow &b) { return a.Dpi < b.Dpi; });
            TORBSkinImageSet *set = texture->ImageSet();
            ASSERT_NE(set, nullptr);
            ASSERT_EQ(set->Count(), static_cast<int32_t>(images.size()));
            for (int32_t i = 0; i < set->Count(); ++i) {
                const TImageRow &want = images[size_t(i)];
                TORBSkinImageSetItem *item = set->Items(i);
                SCOPED_TRACE(want.Dpi);
                EXPECT_EQ(item->DPI(), want.Dpi); // stored in ascending order
                EXPECT_EQ(item->Width(), want.Width);
                EXPECT_EQ(item->Height(), want.Height);
                EXPECT_EQ(item->FrameCount(), look.Frames);
                if (look.Frames > 1) {
                    // A single-frame image is not checked for layout.
                    EXPECT_EQ(item->Layout(), 1); // stacked
                }
                EXPECT_TRUE(EqualRect(&item->Margins(), &want.Margins));
                EXPECT_TRUE(EqualRect(&item->ContentOffsets(), &want.Offsets));
                EXPECT_EQ(item->StretchMode(), want.StretchMode);
                EXPECT_TRUE(item->AllowColoration());
                EXPECT_EQ(item->SizingMode(), 0);
                // A zero-width image, the popup scroll buttons, has no frames to divide or
                // analyse.
                if (want.Width > 0) {
                    // Frames are stacked, so one frame's height times the count gives back the
                    // image height; the button's 315 = 21 × 15.
                    EXPECT_EQ(item->GetFrameHeight() * look.Frames, want.Height);
                    // Every frame shows something: none of them is wholly transparent. (The
                    // header buttons show nothing in their normal states, and the edit button
                    // under its caption only its hot and pressed faces: a glyph there would
                    // show through the caption.)
                    for (int32_t f = 0; f < look.Frames; ++f) {
                        const std::wstring id = row.ID;
                        // Frames 0 and 3 of the six-frame header button are exempt.
                        if (id == L"Docking.Textures.HeaderButton" && f % 3 == 0) continue;
                        // For the edit button, the frames below kButtonStateCount must be
                        // transparent except the hot and pressed ones. Its later frames fall
                        // through to the general check below.
                        if (id == L"EditBox.Textures.Button" && f < kButtonStateCount) {
                            const bool face = f == kButtonStateHot || f == kButtonStatePressed;
                            EXPECT_EQ(item->GetFrameState(f) == sifsTransparent, !face) << "frame " << f;
                            continue;
                        }
                        EXPECT_NE(item->GetFrameState(f), sifsTransparent) << "frame " << f;
                    }
                }
            }
        }
    }
}

// Parses the raw stream instead of loading a collection. That exposes each property's stored value
// kind and the texture bytes exactly as they sit in the file.
TEST(DefaultSkins, TextureDataIsWhatTheLibraryWritesAndFrameStatesAreTheAnalysers) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        TStreamObject root = ReadComponentStream(StreamOf(ReadSkinFile(SkinName(dark))).get());
        EXPECT_EQ(root.ClassName, L"TORBRootResourceCollectionImpl");
        // The root must carry nothing but its Items property.
        ASSERT_EQ(root.Properties.size(), 1u);
        const TStreamProperty *items = root.Find(L"Items");
        ASSERT_NE(items, nullptr);
        int textures = 0;
        for (const TStreamCollectionItem &item : items->Value.Items) {
            const TStreamProperty *data = nullptr;
            for (const TStreamProperty &property : item.Properties)
                if (property.Name == L"Resource.Data") data = &property;
            // Only textures carry Resource.Data; other items are skipped and not counted.
            if (!data) continue;
            ++textures;
            // Takes the item's first property as its identifier for the trace, the position where
            // ID is written.
            SCOPED_TRACE(WideToUtf8(item.Properties[0].Value.Text));
            ASSERT_EQ(data->Value.Kind, TValueType::vaBinary);
            auto in = StreamOf(data->Value.Bytes);
            auto set = New<TORBSkinImageSet>();
            set->LoadFromStream(in.get());
            EXPECT_EQ(in->Position(), in->Size()); // nothing trails the last image
            TMemoryStream out;
            set->SaveToStream(&out);
            // Saving the loaded set must reproduce the stored bytes exactly, so any change to the
            // set's writer shows up here as a difference from the generated skins.
            EXPECT_EQ(BytesOf(&out), data->Value.Bytes);
            for (int32_t i = 0; i < set->Count(); ++i) {
                TORBSkinImageSetItem *image = set->Items(i);
                // A copy analyses its pixels afresh.
                auto fresh = New<TORBSkinImage>();
                fresh->Assign(image);
                // The stored arrays come from the file and the copy's states come from its own
                // analysis. Equality means the file holds what the analyser finds in these pixels.
                const TORBSkinImageFrameStateArray stored = image->FrameInfo();
                const TORBSkinImageFrameStateArray storedContent = image->FrameInfoContent();
                for (int32_t f = 0; f < image->FrameCount(); ++f) {
                    EXPECT_EQ(fresh->GetFrameState(f), stored[size_t(f)]) << "frame " << f;
                    EXPECT_EQ(fresh->GetFrameContentState(f), storedContent[size_t(f)]) << "frame " << f;
                }
                if (!image->IsEmpty()) {
                    // Analysing every colour of the image at once tells whether any pixel falls
                    // short of full opacity.
                    const TORBSkinImageFrameState whole =
                        TORBSkinImageAnalyzer::Analyze(image->Colors(), image->ColorCount());
                    // The image counts as opaque when the analysis says so outright, or when it
                    // yields a state holding one colour whose top byte is 255. The stored alpha
                    // flag must be the opposite.
                    const bool opaque = whole == sifsOpaque || (obSkinImageStateIsColor(whole) && (whole >> 24) == 255);
                    EXPECT_EQ(image->GetHasAlpha(), !opaque);
                    EXPECT_TRUE(image->ColorsPremultiplied());
                }
            }
        }
        EXPECT_EQ(textures, 32); // every texture but the one linked to another
    }
}

// Checks that, under Windows 11, the root's base items read their .W11 variants, and that they
// stop doing so after a reload under Windows 10.
TEST(DefaultSkins, Windows11ReadsItsVariants) {
    // The root's own redirection, applied to the light skin as the program carries it.
    std::vector<uint8_t> bytes = ReadSkinFile(SkinName(false));
    // Every skin the root asks for gets a fresh stream over the light skin's bytes. The lambda
    // captures bytes by reference, so the opener has to be cleared while bytes still exists, which
    // the end of the test does.
    TORBRootResourceCollection::SetSkinOpener(
        [&bytes](const std::wstring &) -> TOwned<TStream> { return StreamOf(bytes); });
    TORBRootResourceCollectionImpl *root = TORBRootResourceCollection::GetInstance();
    for (bool windows11 : {true, false}) {
        SCOPED_TRACE(windows11);
        // 22631 is a Windows 11 build and 19045 a Windows 10 build. The Wine field is carried over
        // from the real system, so only the build changes.
        TOSVersionOverride version({10, 0, windows11 ? 22631u : 19045u, obSystemOSVersion().Wine});
        // The defaults are reloaded after the override, so the version decides which variants the
        // root applies.
        root->LoadDefaults();
        auto *radius = static_cast<TORBResourceInteger *>(
            root->GetResource(L"Popup.Margins.CornerRadius", obResourceClassOf<TORBResourceInteger>(), nullptr));
        ASSERT_NE(radius, nullptr);
        // Under Windows 11 the base item reads 7 from the W11 variant. Otherwise it reads the
        // light cell "(empty)", which is zero.
        EXPECT_EQ(radius->GetValue(), windows11 ? 7 : 0);
        auto *borders = static_cast<TORBResourceMargins *>(
            root->GetResource(L"Popup.Margins.Borders", obResourceClassOf<TORBResourceMargins>(), nullptr));
        // Likewise, 6 from Popup.Margins.Borders.W11 against 2 from the base rows.
        EXPECT_EQ(borders->All(), windows11 ? 6 : 2);
        for (const wchar_t *id : {L"Buttons.Textures.Button", L"Slider.Textures.Thumb"}) {
            TORBResource *texture = root->Items()->Find(id)->Resource();
            // Under Windows 11 the base texture takes its .W11 sibling as master. Otherwise it has
            // none, which shows that reloading undoes the redirection.
            EXPECT_EQ(texture->Master(),
                      windows11 ? root->Items()->Find(std::wstring(id) + L".W11")->Resource() : nullptr);
        }
    }
    // Restores the normal opener and reloads, so later tests see the root as the program loads it.
    TORBRootResourceCollection::SetSkinOpener(nullptr);
    root->LoadDefaults();
}

namespace {

// Every texture of a skin, each stored image in a row of its frames at their own size, and
// frame 0 once more stretched to three times its width and twice its height, over the
// skin's background colour.
test_controls::TPicture ContactSheet(bool dark, int &drawnTextures) {
    auto skin = LoadSkin(dark);
    // Background1 is a plain value in both themes, FFFFFFFF in light and FF2A2A2A in dark, so it
    // is read directly without following a link.
    const TAlphaColor background =
        static_cast<TORBResourceColor *>(skin->Items()->Find(L"Common.Colors.Background1")->Resource())->GetValue();
    // kColumnHeight bounds each column, not the sheet; a block that would pass it starts a new
    // column.
    constexpr int kGap = 6, kColumnHeight = 1000;
    struct TPlaced {
        TORBResourceTexture *Texture;
        TORBSkinImageSetItem *Image;
        int X, Y;
    };
    std::vector<TPlaced> placed;
    // Blocks run down a column and continue in the next one.
    int x = kGap, y = kGap, columnWidth = 0, width = 0, height = 0;
    for (const TTextureRow &row : kTextureRows) {
        auto *texture = static_cast<TORBResourceTexture *>(skin->Items()->Find(row.ID)->Resource());
        TORBResourceTexture *holder = texture;
        while (holder->Master()) holder = static_cast<TORBResourceTexture *>(holder->Master());
        const TORBSkinImageSet *set = holder->ImageSet();
        for (int32_t i = 0; set && i < set->Count(); ++i) {
            TORBSkinImageSetItem *image = set->Items(i);
            // Images without pixels take no place on the sheet.
            if (image->IsEmpty()) continue;
            const int fw = image->GetFrameWidth(), fh = image->GetFrameHeight();
            // A block holds every frame with a gap after each, then the stretched copy three
            // frames wide, then one gap. With 13-pixel frames and 15 of them, as the check box at
            // 96 DPI has, it is 15 × 19 + 39 + 6 = 330 wide.
            const int blockWidth = image->FrameCount() * (fw + kGap) + 3 * fw + kGap;
            // The second condition keeps a block at the top of a column even when the block is
            // taller than the column, so no column is left empty.
            if (y + 2 * fh > kColumnHeight && y > kGap) {
                // The next column starts past the widest block of this one plus a double gap.
                x += columnWidth + 2 * kGap;
                y = kGap;
                columnWidth = 0;
            }
            // Records the texture that was looked up, not the holder, so the side bar counts as a
            // texture of its own.
            placed.push_back({texture, image, x, y});
            columnWidth = std::max(columnWidth, blockWidth);
            width = std::max(width, x + blockWidth + kGap);
            // Each block is as tall as the stretched copy, twice the frame height.
            y += 2 * fh + kGap;
            height = std::max(height, y);
        }
    }
    // The two drag cursors close the sheet, at its top right.
    const int cursorsX = width;
    width += 2 * (32 + kGap);
    // The sheet is at least tall enough for the cursors, even if it holds no texture.
    height = std::max(height, 32 + 2 * kGap);
    TORBDib dib(width, height);
    // The background is painted first, so each image is drawn over the skin's own colour and the
    // check below can tell drawn pixels from untouched ones.
    obFillRectAlpha(dib.Canvas(), dib.ClientRect(), background);
    int cursorX = cursorsX;
    for (const wchar_t *name : {L"CR_DRAGLINK.cur", L"CR_DRAGREMOVE.cur"}) {
        const std::wstring path = ExeFolder() + L"default-skins\\" + name;
        // With LR_LOADFROMFILE the .cur file is read directly, and a size of 0, 0 keeps its own
        // size. A failed load fails only the expectation, and the sheet is drawn without that
        // cursor.
        HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(nullptr, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
        EXPECT_NE(cursor, nullptr);
        if (cursor) {
            DrawIconEx(dib.DC(), cursorX, kGap, cursor, 32, 32, 0, nullptr, DI_NORMAL);
            DestroyCursor(cursor);
        }
        cursorX += 32 + kGap;
    }
    std::set<TORBResourceTexture *> textures;
    for (const TPlaced &p : placed) {
        const int fw = p.Image->GetFrameWidth(), fh = p.Image->GetFrameHeight();
        int x = p.X;
        // When the loop ends, x is at the left of the stretched copy.
        for (int32_t f = 0; f < p.Image->FrameCount(); ++f, x += fw + kGap)
            p.Image->Draw(dib.Canvas(), RECT{x, p.Y, x + fw, p.Y + fh}, f);
        p.Image->Draw(dib.Canvas(), RECT{x, p.Y, x + 3 * fw, p.Y + 2 * fh}, 0);
        textures.insert(p.Texture);
        // Each image left its mark: some pixel of its block differs from the background.
        int changed = 0;
        // The scan covers the whole block, from its left edge to the right of the stretched copy
        // and down twice the frame height.
        for (int py = p.Y; py < p.Y + 2 * fh; ++py)
            for (int px = p.X; px < x + 3 * fw; ++px) {
                const TORBPixel32 &c = dib.Colors()[py * dib.Width() + px];
                // The alpha is forced to 255 before the comparison, so only differences of colour
                // count.
                changed += obMakeAlphaColor(255, c.R, c.G, c.B) != background;
            }
        // More than an eighth of one frame's area must change: over 21 pixels for a 13-by-13
        // frame.
        EXPECT_GT(changed, fw * fh / 8) << "image " << p.Image->DPI() << " dpi of a texture " << fw << "x" << fh;
    }
    // Counts distinct textures, so several images of one texture count once.
    drawnTextures = static_cast<int>(textures.size());
    test_controls::TPicture picture;
    picture.Width = dib.Width() * 2;
    picture.Height = dib.Height() * 2;
    // Each sheet pixel becomes a 2-by-2 block in the picture, packed as 0xRRGGBB with the alpha
    // dropped. The dark background FF2A2A2A therefore reads 0x2A2A2A.
    picture.Pixels.resize(static_cast<size_t>(picture.Width) * picture.Height);
    for (int py = 0; py < picture.Height; ++py)
        for (int px = 0; px < picture.Width; ++px) {
            const TORBPixel32 &c = dib.Colors()[(py / 2) * dib.Width() + px / 2];
            picture.Pixels[size_t(py) * picture.Width + px] = uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
        }
    return picture;
}

} // namespace

// Draws both contact sheets, checks how many textures they show and their corner colour, and saves
// them as PNG files.
TEST(DefaultSkins, ContactSheetOfEveryTexture) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        int drawn = 0;
        test_controls::TPicture sheet = ContactSheet(dark, drawn);
        EXPECT_EQ(drawn, 32); // the scroll buttons of popups have no pixels; the side bar is the tabs'
        // The sheet's corner keeps the background colour of the skin.
        EXPECT_EQ(sheet.Pixels[0], dark ? 0x2A2A2Au : 0xFFFFFFu);
        // An empty result from SavePng counts as a failure to save.
        EXPECT_NE(test_controls::SavePng(sheet, dark ? L"default-skin-dark" : L"default-skin-light"), L"");
    }
}

TEST(DefaultSkins, ColourValuesReadInTheirIdentifierForm) {
    // One stored colour value, whether the load must accept it, and the colour it must then
    // produce.
    struct TCase {
        TStreamValue Value;
        bool Valid;
        uint32_t Expected;
    };
    const TCase cases[] = {
        {TStreamValue::Ident(L"xFF112233"), true, 0xFF112233},
        {TStreamValue::Ident(L"xf05a5a5a"), true, 0xF05A5A5A},
        {TStreamValue::Ident(L"x00000000"), true, 0x00000000}, // transparent, not the default
        {TStreamValue::Int(static_cast<int32_t>(0x80402010)), true, 0x80402010},
        {TStreamValue::Ident(L"xFF11223"), false, 0},   // seven digits
        {TStreamValue::Ident(L"xFF1122334"), false, 0}, // nine digits
        {TStreamValue::Ident(L"xFF11223G"), false, 0},
        {TStreamValue::Ident(L"FF112233"), false, 0},
        {TStreamValue::Str(L"xFF112233"), false, 0}, // a string is not an identifier
    };
    // Each case becomes a one-item root stream built from scratch. The value's form is the only
    // thing that varies.
    for (const TCase &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Value.Text));
        TStreamCollectionItem item;
        item.Properties = {{L"ID", TStreamValue::Str(L"Common.Colors.Text")},
                           {L"ResourceClassName", TStreamValue::Str(L"TORBResourceColor")},
                           {L"Resource.Value", c.Value}};
        TStreamObject root;
        root.ClassName = L"TORBRootResourceCollectionImpl";
        root.Properties.push_back({L"Items", TStreamValue::Collection({item})});
        TMemoryStream stream;
        // Writes the root, rewinds and loads it into a fresh collection, just as a skin file would
        // be read.
        WriteComponentStream(&stream, root);
        stream.SetPosition(0);
        auto collection = New<TORBCustomResourceCollection>(nullptr);
        if (!c.Valid) {
            // A rejected value raises EReadError and leaves no half-read item in the collection.
            EXPECT_THROW(collection->LoadFromStream(&stream), EReadError);
            EXPECT_EQ(collection->Items()->Count(), 0);
            continue;
        }
        collection->LoadFromStream(&stream);
        ASSERT_EQ(collection->Items()->Count(), 1);
        auto *color = static_cast<TORBResourceColor *>(collection->Items()->Items(0)->Resource());
        // Compared as a plain 32-bit number, so 0x00000000 must come out as itself and not as the
        // default colour.
        EXPECT_EQ(static_cast<uint32_t>(color->GetValue()), c.Expected);
    }
}

// Checks that each drag cursor loads as a cursor, has its hotspot at 0, 0 and is 32 pixels wide.
TEST(DefaultSkins, DragCursorsLoad) {
    for (const wchar_t *name : {L"CR_DRAGLINK.cur", L"CR_DRAGREMOVE.cur"}) {
        SCOPED_TRACE(WideToUtf8(name));
        const std::wstring path = ExeFolder() + L"default-skins\\" + name;
        // A size of 0, 0 without LR_DEFAULTSIZE keeps the cursor's own size, which the width check
        // below relies on.
        HCURSOR cursor = static_cast<HCURSOR>(LoadImageW(nullptr, path.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
        ASSERT_NE(cursor, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(cursor, &info));
        const TBitmapHandle color(info.hbmColor), mask(info.hbmMask); // GetIconInfo makes copies
        // fIcon false marks a cursor as opposed to an icon.
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, 0u); // the arrow's tip
        EXPECT_EQ(info.yHotspot, 0u);
        BITMAP bitmap{};
        // A monochrome cursor has no colour bitmap, and its mask stacks the AND and XOR halves.
        // Only the width is therefore compared, and either bitmap gives it.
        ASSERT_NE(GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, 32);
        DestroyCursor(cursor);
    }
}

// Loads each skin into a root collection and saves it again, and requires the output to match the
// file byte for byte.
TEST(DefaultSkins, TheLibraryWritesTheSameStreamBack) {
    // Read into a root collection of its own and saved again, each skin comes out as the
    // generator wrote it: the same items, properties, value kinds and texture data.
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const std::vector<uint8_t> bytes = ReadSkinFile(SkinName(dark));
        auto collection = New<TORBRootResourceCollectionImpl>();
        collection->LoadFromStream(StreamOf(bytes).get());
        TMemoryStream out;
        collection->SaveToStream(&out);
        const std::vector<uint8_t> written = BytesOf(&out);
        // The sizes are asserted equal first, so std::mismatch, which reads bytes as far as
        // written goes, never runs past the end of bytes.
        ASSERT_EQ(written.size(), bytes.size());
        const auto mismatch = std::mismatch(written.begin(), written.end(), bytes.begin());
        EXPECT_TRUE(mismatch.first == written.end())
            << "first difference at byte " << (mismatch.first - written.begin());
    }
}
