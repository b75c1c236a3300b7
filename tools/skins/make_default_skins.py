"""Writes the two default skins that the program carries as its own resources: the light
one ("ORBDEFAULTSKIN") and the dark one ("ORBDEFAULTSKIN_DARK"), each a component stream of the
root resource collection, and the two drag cursors. Every texture is drawn here, at each size
the skin stores, in the skin's own colours; the output depends on nothing but this code.

    make_default_skins.py OUT_FOLDER
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skin_art  # noqa: E402
from skin_image import CENTRE, STRETCH, VERTICAL, SkinImage, image_set_bytes  # noqa: E402
from tpf0 import (alpha_color_value, binary_value, collection_stream, ident_value, int_value,  # noqa: E402
                  set_value, string_value)

# The items other than textures, in the order the skins store them: ID, kind, light, dark.
# A cell is "link X", a value, "link X; colour C" or "link X; style S" for fonts, "(empty)"
# for an item without a stored value, "(absent)" for no item, and "same" in the dark column
# for the light cell.
ITEMS = [
    ("Calendar.Colors.TextDay", "colour", "FF000000", "FFFFFFFF"),
    ("Calendar.Colors.Frame", "colour", "FF0078D7", "FF58B8FE"),
    ("Calendar.Colors.TextInactiveDay", "colour", "FF808080", "FF646464"),
    ("Calendar.Colors.TextSelectedDay", "colour", "FF005DA7", "FF58B8FE"),
    ("Calendar.Colors.Text", "colour", "FF000000", "FFFFFFFF"),
    ("Calendar.Colors.TextToday", "colour", "FF005DA7", "FF58B8FE"),
    ("Calendar.Colors.TextWeekend", "colour", "FF800000", "FFEF6800"),
    ("Common.Colors.Navy", "colour", "FF000080", "FFD0D0FF"),
    ("Common.Colors.TextHeader", "colour", "FF800000", "FFEF6800"),
    ("Common.Colors.Activity2", "colour", "FFEF6800", "same"),
    ("Common.Colors.Activity1", "colour", "FFB2B2B2", "FF4A4A4A"),
    ("Common.Colors.Border1", "colour", "FFBCBCBC", "FF686868"),
    ("Common.Colors.Border2", "colour", "FFFFFFFF", "FF363636"),
    ("Common.Colors.Border3", "colour", "FF808080", "FF686868"),
    ("Common.Colors.Background1", "colour", "FFFFFFFF", "FF2A2A2A"),
    ("Common.Colors.Background2", "colour", "00000000", "same"),
    ("Common.Colors.Content", "colour", "FFFFFFFF", "FF363636"),
    ("Common.Colors.ContentDisabled", "colour", "FFF0F0F0", "FF363636"),
    ("Common.Colors.Text", "colour", "FF000000", "FFFFFFFF"),
    ("Common.Colors.TextDisabled", "colour", "FF808080", "same"),
    ("Common.Colors.TextShadow", "colour", "FFC0C0C0", "FF646464"),
    ("Common.Colors.Hyperlink", "colour", "FFD96300", "FFDE8C33"),
    ("HexView.Colors.Focused", "colour", "FFFFD59F", "FF9A632C"),
    ("HexView.Colors.Selected", "colour", "FFFFEDCC", "FF6F4720"),
    ("HexView.Colors.SelectedInactive", "colour", "FFEFE9E4", "FF4B3116"),
    ("HexView.Colors.Text1", "colour", "link Common.Colors.Text", "same"),
    ("HexView.Colors.Text2", "colour", "FF707070", "FFB0B0B0"),
    ("Hint.Colors.Background1", "colour", "FFFFFFFF", "FF383838"),
    ("Hint.Colors.Background2", "colour", "FFE6E6E6", "FF383838"),
    ("Hint.Colors.Border", "colour", "FF969696", "FF242424"),
    ("Hint.Colors.Text", "colour", "FF000000", "FFFFFFFF"),
    ("Buttons.Colors.Text", "colour", "link Common.Colors.Text", "same"),
    ("Buttons.Colors.TextDisabled", "colour", "link Common.Colors.TextDisabled", "same"),
    ("Buttons.Colors.TextHover", "colour", "link Common.Colors.Text", "same"),
    ("Buttons.Colors.TextPressed", "colour", "link Common.Colors.Text", "same"),
    ("Bevels.Colors.Line1", "colour", "FFBCBCBC", "FF686868"),
    ("Bevels.Colors.Line2", "colour", "FFFFFFFF", "FF000000"),
    ("Labels.Colors.Background", "colour", "link Common.Colors.Background1", "same"),
    ("Labels.Colors.TextHyperlink", "colour", "link Common.Colors.Hyperlink", "same"),
    ("Labels.Colors.Line1", "colour", "link Bevels.Colors.Line1", "same"),
    ("Labels.Colors.Line2", "colour", "link Bevels.Colors.Line2", "same"),
    ("Labels.Colors.Text", "colour", "link Common.Colors.Text", "same"),
    ("Labels.Colors.TextDisabled", "colour", "link Common.Colors.TextDisabled", "same"),
    ("Labels.Colors.TextShadow", "colour", "link Common.Colors.TextShadow", "same"),
    ("Category.Colors.Header1", "colour", "FFFFFFFF", "FF4A4A4A"),
    ("Category.Colors.Header2", "colour", "FFF5F5F5", "FF4A4A4A"),
    ("Category.Colors.Background1", "colour", "link Common.Colors.Background1", "same"),
    ("Category.Colors.Background2", "colour", "link Common.Colors.Background2", "same"),
    ("Category.Colors.Border1", "colour", "link Common.Colors.Border1", "same"),
    ("Category.Colors.Border2", "colour", "link Common.Colors.Border2", "same"),
    ("Groups.Colors.HeaderText", "colour", "link Common.Colors.TextHeader", "same"),
    ("Groups.Colors.Background1", "colour", "link Common.Colors.Background1", "same"),
    ("Groups.Colors.Background2", "colour", "link Common.Colors.Background2", "same"),
    ("Groups.Colors.Border1", "colour", "link Common.Colors.Border1", "same"),
    ("Groups.Colors.Border2", "colour", "link Common.Colors.Border2", "same"),
    ("ProgressBox.Colors.Cover", "colour", "FF000000", "same"),
    ("ProgressBox.Colors.Border1", "colour", "link Common.Colors.Border3", "same"),
    ("ProgressBox.Colors.Border2", "colour", "link Common.Colors.Border2", "same"),
    ("ProgressBox.Colors.Content", "colour", "link Common.Colors.Content", "same"),
    ("ProgressBox.Colors.Text", "colour", "link Common.Colors.Text", "same"),
    ("Slider.Colors.Mark", "colour", "link Common.Colors.Text", "FF5A5A5A"),
    ("Slider.Colors.MarkDisabled", "colour", "link Common.Colors.TextDisabled", "FF4A4A4A"),
    ("Slider.Colors.DefaultValue", "colour", "link Common.Colors.TextDisabled", "F05A5A5A"),
    ("Tabs.Colors.Content", "colour", "link Common.Colors.Content", "link Common.Colors.Background1"),
    ("Tabs.Colors.Border1", "colour", "link Common.Colors.Border3", "same"),
    ("Tabs.Colors.Border2", "colour", "link Common.Colors.Border2", "same"),
    ("Popup.Colors.Border1", "colour", "link Common.Colors.Border3", "same"),
    ("Popup.Colors.Border2", "colour", "link Common.Colors.Border2", "FF262626"),
    ("Popup.Colors.Item", "colour", "link Common.Colors.Border2", "FF262626"),
    ("Popup.Colors.ItemSelected", "colour", "FFDE8C33", "FF9A632C"),
    ("EditBox.Colors.Border", "colour", "link Common.Colors.Border1", "same"),
    ("EditBox.Colors.BorderFocused", "colour", "FF9A632C", "same"),
    ("EditBox.Colors.Content", "colour", "FFFAFAFA", "FF2F2F2F"),
    ("EditBox.Colors.ContentDisabled", "colour", "link Common.Colors.ContentDisabled", "same"),
    ("EditBox.Colors.Text", "colour", "link Common.Colors.Text", "same"),
    ("EditBox.Colors.TextDisabled", "colour", "link Common.Colors.TextDisabled", "same"),
    ("EditBox.Colors.ButtonText", "colour", "link Common.Colors.Text", "same"),
    ("EditBox.Colors.ButtonTextDisabled", "colour", "link Common.Colors.TextDisabled", "same"),
    ("EditBox.Colors.ButtonTextHover", "colour", "link Common.Colors.Text", "same"),
    ("EditBox.Colors.ButtonTextPressed", "colour", "link Common.Colors.Text", "same"),
    ("TreeList.Colors.Grid", "colour", "FFE1E1E1", "FF363636"),
    ("TreeList.Colors.GroupHeader", "colour", "FFF0F0F0", "FF404040"),
    ("TreeList.Colors.GroupHeaderBorder", "colour", "FFC0C0C0", "FF404040"),
    ("TreeList.Colors.IncSearch", "colour", "FFFFFF00", "FFDC8626"),
    ("TreeList.Colors.IncSearchText", "colour", "FF000080", "same"),
    ("TreeList.Colors.Row1", "colour", "FFFFFFFF", "FF2A2A2A"),
    ("TreeList.Colors.Row2", "colour", "FFFBFBFB", "FF303030"),
    ("TreeList.Colors.RowFocused", "colour", "FFFFD59F", "FF9A632C"),
    ("TreeList.Colors.RowFocusedText", "colour", "(empty)", "same"),
    ("TreeList.Colors.RowHovered", "colour", "FFC4D9FF", "FF2C779A"),
    ("TreeList.Colors.RowHoveredText", "colour", "(empty)", "same"),
    ("TreeList.Colors.RowSelected", "colour", "FFFFE8BF", "FF7C5023"),
    ("TreeList.Colors.RowSelectedInactive", "colour", "FFEFE9E4", "FF4B3116"),
    ("TreeList.Colors.RowSelectedText", "colour", "(empty)", "same"),
    ("TreeList.Colors.RowSelectedTextInactive", "colour", "(empty)", "same"),
    ("TreeList.Colors.SelectionRect", "colour", "FFC1C1C1", "FF7C5023"),
    ("Docking.Colors.Border1", "colour", "link Category.Colors.Border1", "same"),
    ("Docking.Colors.Border2", "colour", "link Category.Colors.Border2", "same"),
    ("Docking.Colors.Background1", "colour", "link Category.Colors.Background1", "same"),
    ("Docking.Colors.Background2", "colour", "link Category.Colors.Background2", "same"),
    ("Docking.Colors.Header1", "colour", "link Category.Colors.Header1", "same"),
    ("Docking.Colors.Header2", "colour", "link Category.Colors.Header2", "same"),
    ("Docking.Colors.SideBar", "colour", "link Category.Colors.Background1", "same"),
    ("Docking.Colors.TabsArea", "colour", "FFFAFAFA", "FF3C3C3C"),
    ("Form.Colors.Background", "colour", "link Common.Colors.Background1", "same"),
    ("Form.Colors.Border", "colour", "FFDE8C33", "same"),
    ("Form.Colors.BorderInactive", "colour", "FFC0C0C0", "same"),
    ("Form.Colors.CaptionText", "colour", "link Common.Colors.Text", "same"),
    ("Form.Colors.CaptionTextInactive", "colour", "link Common.Colors.TextDisabled", "same"),
    ("Form.Colors.Text", "colour", "link Common.Colors.Text", "same"),
    ("BindingSurface.Colors.ObjectBorder", "colour", "(absent)", "FF686868"),
    ("BindingSurface.Colors.ObjectCaption", "colour", "(absent)", "FF141414"),
    ("BindingSurface.Colors.ObjectContent", "colour", "(absent)", "FF262626"),
    ("BindingSurface.Colors.ObjectSelection", "colour", "(absent)", "FF686868"),
    ("BindingSurface.Colors.LinkBaseColor", "colour", "(absent)", "FF6969FF"),
    ("Diagram.Colors.ObjectBorder", "colour", "(absent)", "FF686868"),
    ("Diagram.Colors.ObjectCaption", "colour", "(absent)", "FF141414"),
    ("Diagram.Colors.ObjectContent", "colour", "(absent)", "FF262626"),
    ("Diagram.Colors.ObjectSelection", "colour", "(absent)", "FF686868"),
    ("Diagram.Colors.LinkBaseColor", "colour", "(absent)", "FF6969FF"),
    ("Common.Colors.Hatch1", "colour", "(absent)", "FF252525"),
    ("Common.Colors.Hatch2", "colour", "(absent)", "FF646464"),
    ("Common.Fonts.Default", "font", "(empty)", "colour FFFFFFFF"),
    ("Common.Fonts.Disabled", "font", "link Common.Fonts.Default; colour FF808080", "same"),
    ("Common.Fonts.Bold", "font", "link Common.Fonts.Default; style fsBold", "same"),
    ("Category.Fonts.Header", "font", "link Common.Fonts.Bold", "same"),
    ("Tabs.Fonts.Header", "font", "link Common.Fonts.Default", "link Common.Fonts.Default; colour FFD0D0D0"),
    ("Tabs.Fonts.HeaderActive", "font", "link Common.Fonts.Bold", "same"),
    ("Popup.Fonts.Default", "font", "link Common.Fonts.Default", "same"),
    ("Popup.Fonts.Disabled", "font", "link Common.Fonts.Disabled", "same"),
    ("Popup.Fonts.Selected", "font", "link Common.Fonts.Default; colour FFFFFFFF", "link Common.Fonts.Default"),
    ("TreeList.Fonts.ColumnHeader", "font", "link Common.Fonts.Default", "same"),
    ("TreeList.Fonts.GroupHeader", "font", "link Common.Fonts.Bold", "same"),
    ("Docking.Fonts.Header", "font", "link Category.Fonts.Header", "same"),
    ("Docking.Fonts.Tab", "font", "link Tabs.Fonts.Header", "same"),
    ("Docking.Fonts.TabActive", "font", "link Tabs.Fonts.HeaderActive", "same"),
    ("Docking.Fonts.SideBar", "font", "link Tabs.Fonts.Header", "same"),
    ("Popup.Margins.Borders", "margins", "2,2,2,2", "same"),
    ("Popup.Margins.Borders.W11", "margins", "6,6,6,6", "same"),
    ("Popup.Margins.Borders", "margins", "2,2,2,2", "same"),
    ("TreeList.Margins.GroupHeaderContentOffsets", "margins", "4,4,4,4", "same"),
    ("TreeList.Margins.RowContentOffsets", "margins", "4,4,4,4", "same"),
    ("Popup.Margins.CornerRadius", "integer", "(empty)", "same"),
    ("Popup.Margins.CornerRadius.W11", "integer", "7", "same"),
]

M0 = (0, 0, 0, 0)


def image(dpi, width, height, mode, margins=M0, offsets=M0):
    return (dpi, width, height, margins, offsets, mode)


def texture(frames, images, scalable=True):
    return {"frames": frames, "images": images, "scalable": scalable}


S, C = STRETCH, CENTRE
M1 = (1, 1, 1, 1)
M2 = (2, 2, 2, 2)
M4 = (4, 4, 4, 4)
THUMB = (3, 2, 3, 3)
BUTTON_LIGHT = texture(15, [image(96, 20, 315, S, M4, (3, 3, 3, 3))])
THUMB_LIGHT = texture(4, [image(96, 13, 52, S, THUMB)])
THUMB_DARK = texture(4, [image(96, 12, 52, S, THUMB)])
SCROLL_BUTTONS_DARK = texture(8, [image(96, 15, 120, C, M1), image(144, 24, 192, C, M1)])

# Textures: ID, picture, variant of the picture, light, dark ("same": as light; "link X").
TEXTURES = [
    ("Buttons.Textures.Button", "button", "", BUTTON_LIGHT,
     texture(15, [image(96, 20, 315, S, M2, (3, 3, 3, 3))])),
    ("Buttons.Textures.Button.W11", "button", "w11", BUTTON_LIGHT, "same"),
    ("Buttons.Textures.CheckBox", "check_box", "",
     texture(15, [image(96, 13, 195, C), image(120, 16, 240, C), image(144, 20, 300, C), image(192, 26, 390, C)]),
     texture(15, [image(96, 13, 195, C), image(120, 16, 240, C), image(144, 19, 285, C), image(192, 26, 390, C)])),
    ("Buttons.Textures.RadioBox", "radio_box", "",
     texture(10, [image(96, 13, 130, C), image(120, 16, 160, C), image(144, 20, 200, C), image(192, 26, 260, C)]),
     texture(10, [image(96, 12, 120, C), image(120, 15, 150, S), image(144, 18, 180, S), image(192, 24, 240, S)])),
    ("Labels.Textures.Icons", "icons", "",
     texture(5, [image(96, 16, 80, C), image(120, 20, 100, C), image(144, 24, 120, C), image(192, 32, 160, C)]),
     "same"),
    ("ProgressBar.Texture", "progress", "", texture(3, [image(96, 25, 54, S, M2)]), "same"),
    ("Slider.Textures.Background", "slider_background", "", texture(2, [image(96, 4, 8, S, M1)]), "same"),
    ("Slider.Textures.Thumb", "slider_thumb", "", THUMB_LIGHT, THUMB_DARK),
    ("Slider.Textures.Thumb.W11", "slider_thumb", "w11", THUMB_LIGHT, THUMB_DARK),
    ("Tabs.Textures.Header", "tab_header", "", texture(4, [image(96, 25, 72, S, M2, (3, 3, 3, 3))]), "same"),
    ("Popup.Textures.ScrollBar", "popup_scroll_bar", "", texture(1, [image(96, 10, 1, S)]), "same"),
    ("Popup.Textures.ScrollBarButtons", "empty", "", texture(1, [image(96, 0, 0, S)]), "same"),
    ("Popup.Textures.ScrollBarThumb", "popup_scroll_thumb", "", texture(4, [image(96, 10, 4, S)]), "same"),
    ("Popup.Textures.Gutter", "gutter", "",
     texture(10, [image(96, 21, 130, C), image(120, 26, 160, C), image(144, 30, 200, C), image(192, 40, 260, C)]),
     texture(10, [image(96, 21, 130, C), image(120, 26, 160, C), image(144, 30, 190, C), image(192, 40, 260, C)])),
    ("Popup.Textures.Separator", "separator", "", texture(1, [image(96, 84, 5, S, (3, 0, 3, 0))], False), "same"),
    ("ScrollBox.Textures.Horz.Background", "scroll_background", "horz", texture(1, [image(96, 15, 15, S)]), "same"),
    ("ScrollBox.Textures.Horz.Buttons", "scroll_buttons", "horz",
     texture(8, [image(96, 15, 120, S), image(120, 19, 152, S), image(144, 24, 192, C, M1)]), SCROLL_BUTTONS_DARK),
    ("ScrollBox.Textures.Horz.Thumb", "scroll_thumb", "horz", texture(4, [image(96, 15, 60, S)]), "same"),
    ("ScrollBox.Textures.SizeGrip", "size_grip", "", texture(1, [image(96, 15, 15, S)]), "same"),
    ("ScrollBox.Textures.Vert.Background", "scroll_background", "vert", texture(1, [image(96, 15, 15, S)]), "same"),
    ("ScrollBox.Textures.Vert.Buttons", "scroll_buttons", "vert",
     texture(8, [image(96, 15, 120, S), image(120, 19, 152, C), image(144, 24, 192, C, M1)]), SCROLL_BUTTONS_DARK),
    ("ScrollBox.Textures.Vert.Thumb", "scroll_thumb", "vert", texture(4, [image(96, 15, 60, S)]), "same"),
    ("EditBox.Textures.Button", "edit_button", "",
     texture(10, [image(96, 17, 170, C, M1), image(120, 22, 220, C, M1), image(144, 25, 250, C, M1),
                  image(192, 34, 340, C, M1)]), "same"),
    ("EditBox.Textures.Cancel", "cancel", "",
     texture(2, [image(96, 16, 32, C), image(120, 20, 40, C), image(144, 24, 48, C), image(192, 34, 68, C)]), "same"),
    ("EditBox.Textures.SpinButton", "spin_button", "",
     texture(10, [image(96, 20, 170, C, M1), image(120, 25, 210, C, M1), image(144, 30, 260, C, M1),
                  image(192, 40, 340, C, M1)]), "same"),
    ("TreeList.Textures.ColumnHeader", "column_header", "", texture(2, [image(96, 20, 40, S, M2, M4)]), "same"),
    ("TreeList.Textures.ColumnHeaderSortingArrow", "sorting_arrow", "", texture(4, [image(96, 11, 60, C, M1)]),
     "same"),
    ("TreeList.Textures.GroupHeaderExpandButton", "group_expand", "",
     texture(2, [image(96, 10, 20, C), image(120, 12, 24, C), image(144, 15, 30, C), image(192, 20, 40, C)]),
     texture(2, [image(96, 9, 20, C), image(144, 13, 30, C), image(192, 18, 40, C)])),
    ("TreeList.Textures.RowExpandButton", "row_expand", "",
     texture(2, [image(96, 10, 20, C), image(144, 15, 30, C), image(192, 20, 40, C)]), "same"),
    ("Docking.Textures.SideBar", "", "", "link Tabs.Textures.Header", "same"),
    ("Docking.Textures.HeaderButton", "header_button", "", texture(6, [image(96, 16, 96, S, M4)]), "same"),
    ("Docking.Textures.HeaderButtonGlyphs", "header_glyphs", "",
     texture(3, [image(96, 9, 27, C), image(144, 13, 39, C), image(192, 18, 54, C)]), "same"),
    ("Form.Textures.Glyphs", "form_glyphs", "",
     texture(4, [image(96, 10, 40, C), image(144, 15, 60, C), image(192, 20, 80, C)]), "same"),
]


def cell(row, dark):
    light_cell = row[2]
    return light_cell if not dark or row[3] == "same" else row[3]


def parse_link(text):
    """("X", rest) for "link X" or "link X; rest", else (None, text)."""
    if not text.startswith("link "):
        return None, text
    target, _, rest = text[5:].partition("; ")
    return target, rest


def resolved_colors(dark):
    """Each colour item's value, links followed, for drawing the textures."""
    cells = {}
    for row in ITEMS:
        if row[1] == "colour":
            text = cell(row, dark)
            if text not in ("(absent)", "(empty)"):
                cells[row[0]] = text
    values = {}
    for item_id in cells:
        text, seen = cells[item_id], set()
        while text.startswith("link "):
            target = text[5:]
            if target in seen:
                raise ValueError(f"link cycle at {item_id}")
            seen.add(target)
            text = cells[target]
        values[item_id] = int(text, 16)
    return values


def item_properties(row, dark):
    """The stored properties of an item other than a texture, or None when it is absent."""
    item_id, kind, text = row[0], row[1], cell(row, dark)
    if text == "(absent)":
        return None
    class_name = {"colour": "TORBResourceColor", "font": "TORBResourceFont", "margins": "TORBResourceMargins",
                  "integer": "TORBResourceInteger"}[kind]
    props = [("ID", string_value(item_id)), ("ResourceClassName", string_value(class_name))]
    if text == "(empty)":
        return props
    link, rest = parse_link(text)
    if link:
        props.append(("Resource.ID", string_value(link)))
    if kind == "colour":
        if rest:
            props.append(("Resource.Value", alpha_color_value(int(rest, 16))))
    elif kind == "font":
        for part in filter(None, rest.split("; ")):
            what, value = part.split(" ", 1)
            if what == "colour":
                props.append(("Resource.Color", alpha_color_value(int(value, 16))))
            elif what == "style":
                props.append(("Resource.Style", set_value(value.split(","))))
            else:
                raise ValueError(f"unknown font cell {text!r}")
    elif kind == "margins":
        left, top, right, bottom = (int(v) for v in rest.split(","))
        # The stream keeps the sides in the order the margins publish them.
        props += [("Resource.Bottom", int_value(bottom)), ("Resource.Left", int_value(left)),
                  ("Resource.Right", int_value(right)), ("Resource.Top", int_value(top))]
    elif kind == "integer":
        props.append(("Resource.Value", int_value(int(rest))))
    return props


def draw_image(art, variant, palette, frames, entry):
    dpi, width, height, margins, offsets, mode = entry
    pixels = []
    if width and height:
        fh = height // frames
        if fh * frames != height:
            raise ValueError(f"{height} pixels do not hold {frames} frames")
        sheet = skin_art.Canvas(width, height)
        ctx = skin_art.Context(variant, margins)
        for index in range(frames):
            sheet.paste(skin_art.ART[art](palette, index, width, fh, ctx), 0, index * fh)
        pixels = sheet.pixels()
    return SkinImage(dpi, width, height, pixels, frame_count=frames, layout=VERTICAL, margins=margins,
                     content_offsets=offsets, stretch_mode=mode)


def texture_properties(row, dark, palette):
    item_id, art, variant, light, dark_entry = row
    entry = dark_entry if dark and dark_entry != "same" else light
    props = [("ID", string_value(item_id)), ("ResourceClassName", string_value("TORBResourceTexture"))]
    if isinstance(entry, str):
        link, _ = parse_link(entry)
        props.append(("Resource.ID", string_value(link)))
        return props
    if not entry["scalable"]:
        props.append(("Resource.Scalable", ident_value("False")))
    images = [draw_image(art, variant, palette, entry["frames"], s) for s in entry["images"]]
    props.append(("Resource.Data", binary_value(image_set_bytes(images))))
    return props


def skin(dark):
    palette = skin_art.Palette(resolved_colors(dark), dark)
    items = [p for p in (item_properties(row, dark) for row in ITEMS) if p is not None]
    items += [texture_properties(row, dark, palette) for row in TEXTURES]
    return collection_stream("TORBRootResourceCollectionImpl", "", "Items", items)


def cursor(canvas, hotspot=(0, 0)):
    """A 32-bit cursor file: straight-alpha pixels bottom-up and an AND mask of the clear ones."""
    width, height = canvas.width, canvas.height
    rows, mask = [], []
    pixels = canvas.pixels()
    for y in reversed(range(height)):
        row = bytearray()
        bits = bytearray((width + 31) // 32 * 4)
        for x in range(width):
            b, g, r, a = pixels[y * width + x]
            if a:
                b, g, r = (min(255, c * 255 // a) for c in (b, g, r))
            else:
                bits[x // 8] |= 0x80 >> (x % 8)
            row += bytes([b, g, r, a])
        rows.append(bytes(row))
        mask.append(bytes(bits))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = header + b"".join(rows) + b"".join(mask)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, hotspot[0], hotspot[1], len(data), 6 + 16)
    return struct.pack("<HHH", 0, 2, 1) + entry + data


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "ORBDEFAULTSKIN.bin": skin(False),
        "ORBDEFAULTSKIN_DARK.bin": skin(True),
        "CR_DRAGLINK.cur": cursor(skin_art.drag_cursor("link")),
        "CR_DRAGREMOVE.cur": cursor(skin_art.drag_cursor("remove")),
    }
    for name, data in files.items():
        # Written whole under a temporary name first, so that a failed run leaves no half file.
        path = os.path.join(folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1])
