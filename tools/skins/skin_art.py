"""The pictures of the default skins' textures, one function per kind of texture. Each draws
one frame of fw x fh pixels and returns its canvas; frame indexes follow the controls that
read the texture:
- push buttons: part x 5 + state (part 0 plain, 1 main part of a split button, 2 its
  drop-down part; state 0 normal, 1 hot, 2 pressed, 3 disabled, 4 active);
- check boxes: check state x 5 + button state (unchecked, checked, grayed); radio boxes the
  same with unchecked and checked; the menu gutter carries a check mark (0-4) and a radio
  mark (5-9) by button state;
- scroll bars: states 0 normal, 1 hot, 2 pressed, 3 disabled; their button textures hold the
  up or left button in frames 0-3 and the down or right button in frames 4-7;
- edit buttons: the plain button's faces without a glyph (the button draws its own caption)
  in frames 0-4 and the drop-down button's, with its arrow, in frames 5-9; spin buttons: up
  in 0-4, down in 5-9;
- progress bar: background, fill, disabled background;
- validation icons: success, warning, error, critical warning, information;
- column header sorting arrow: enabled x 2 + ascending; expand buttons: collapsed, expanded.
Colours come from the skin's own colour table (the palette); sizes scale with the frame."""
from raster import (Canvas, circle, faded, mix, outline, polygon, polyline, rgba, rounded_rect,
                    vertical_gradient)

NORMAL, HOT, PRESSED, DISABLED, ACTIVE = range(5)


class Palette:
    """The colours a theme's textures are drawn in, taken from the theme's colour items."""

    def __init__(self, colors, dark):
        c = {key: rgba(value) for key, value in colors.items()}
        self.dark = dark
        self.text = c["Common.Colors.Text"]
        self.text_disabled = c["Common.Colors.TextDisabled"]
        self.border = c["Common.Colors.Border1"]
        self.border_strong = c["Common.Colors.Border3"]
        self.content = c["Common.Colors.Content"]
        self.content_disabled = c["Common.Colors.ContentDisabled"]
        self.background = c["Common.Colors.Background1"]
        self.face1 = c["Category.Colors.Header1"]
        self.face2 = c["Category.Colors.Header2"]
        self.hot = c["HexView.Colors.Selected"]
        self.pressed = c["HexView.Colors.Focused"]
        self.accent = c["Form.Colors.Border"]
        self.accent_dark = c["EditBox.Colors.BorderFocused"]
        self.activity = c["Common.Colors.Activity2"]
        self.edit = c["EditBox.Colors.Content"]
        self.info = c["Calendar.Colors.Frame"]
        self.track = c["Common.Colors.ContentDisabled"]
        # A hot scroll thumb must stand out of a plain one (drawn in `border`), also in a theme
        # whose two border colours are one, as the dark theme's are.
        self.thumb_hot = self.border_strong if self.border_strong != self.border else mix(self.border, self.text, 0.3)
        self.white = rgba(0xFFFFFFFF)
        # The validation icons keep their meaning in both themes.
        self.success = rgba(0xFF2E9E44)
        self.warning = rgba(0xFFF2B200)
        self.error = rgba(0xFFD83B3B)

    def state_fill(self, state):
        return {NORMAL: self.content, HOT: self.hot, PRESSED: self.pressed, DISABLED: self.content_disabled,
                ACTIVE: self.content}[state]

    def state_border(self, state):
        return {NORMAL: self.border_strong, HOT: self.accent, PRESSED: self.accent_dark,
                DISABLED: faded(self.border, 0.7), ACTIVE: self.accent}[state]

    def glyph(self, state):
        return self.text_disabled if state == DISABLED else self.text


class Context:
    """What a drawing needs besides the frame: the texture's variant and the image's margins."""

    def __init__(self, variant, margins):
        self.variant = variant
        self.margins = margins


def _frame(fw, fh):
    return Canvas(fw, fh)


# ---- Buttons -----------------------------------------------------------------------------

def button(pal, index, fw, fh, ctx):
    part, state = divmod(index, 5)
    cv = _frame(fw, fh)
    w11 = ctx.variant == "w11"
    r = 4 if w11 else (3 if ctx.margins[0] >= 4 else 2)
    radii = {0: (r, r, r, r), 1: (r, 0, 0, r), 2: (0, r, r, 0)}[part]
    shape = rounded_rect(0, 0, fw, fh, radii)
    top, bottom = pal.face1, pal.face2
    if state == HOT:
        top, bottom = mix(pal.face1, pal.hot, 0.5), pal.hot
    elif state == PRESSED:
        top, bottom = pal.pressed, mix(pal.pressed, pal.hot, 0.5)
    elif state == DISABLED:
        top = bottom = pal.content_disabled
    if w11 and state in (NORMAL, ACTIVE):
        bottom = top  # the newer look is flat
    cv.fill(shape, vertical_gradient(0, fh, top, bottom))
    edge = mix(pal.border, pal.border_strong, 0.5) if state == NORMAL else pal.state_border(state)
    if w11 and state == NORMAL:
        cv.fill(outline(shape, 1), vertical_gradient(fh - 3, fh, pal.border, pal.border_strong))
    else:
        cv.fill(outline(shape, 1), edge)
    if state == ACTIVE and ctx.margins[0] >= 3:
        cv.fill(outline(rounded_rect(1, 1, fw - 1, fh - 1, tuple(max(0, x - 1) for x in radii)), 1),
                faded(pal.accent, 0.45))
    if part == 2:
        # The drop-down part's left edge is the line between the two parts.
        cv.fill_rect(0, 3, 1, fh - 3, edge)
    return cv


def _check_mark(cv, x, y, size, width, color):
    cv.fill(polyline([(x + 0.22 * size, y + 0.52 * size), (x + 0.42 * size, y + 0.72 * size),
                      (x + 0.78 * size, y + 0.30 * size)], width), color)


def check_box(pal, index, fw, fh, ctx):
    check, state = divmod(index, 5)
    cv = _frame(fw, fh)
    size = min(fw, fh)
    x0, y0 = (fw - size) // 2, (fh - size) // 2
    shape = rounded_rect(x0, y0, x0 + size, y0 + size, max(1.5, size * 0.16))
    cv.fill(shape, pal.state_fill(state))
    cv.fill(outline(shape, 1), pal.state_border(state))
    mark = pal.glyph(state)
    if check == 1:
        _check_mark(cv, x0, y0, size, max(1.5, size * 0.13), mark)
    elif check == 2:
        inset = size * 0.28
        cv.fill(rounded_rect(x0 + inset, y0 + inset, x0 + size - inset, y0 + size - inset, 1), faded(mark, 0.75))
    return cv


def radio_box(pal, index, fw, fh, ctx):
    checked, state = divmod(index, 5)
    cv = _frame(fw, fh)
    cx, cy, r = fw / 2, fh / 2, min(fw, fh) / 2
    shape = circle(cx, cy, r)
    cv.fill(shape, pal.state_fill(state))
    cv.fill(outline(shape, 1), pal.state_border(state))
    if checked:
        cv.fill(circle(cx, cy, r * 0.45), pal.glyph(state))
    return cv


# ---- Labels ------------------------------------------------------------------------------

def _exclamation(cv, cx, top, s, color):
    cv.fill(polyline([(cx, top), (cx, top + 4.2 * s)], 1.9 * s), color)
    cv.fill(circle(cx, top + 6.6 * s, 1.05 * s), color)


def icons(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fw / 16
    cx, cy = fw / 2, fh / 2
    if index in (1, 3):  # triangles: warning, critical warning
        tri = polygon([(cx, 0.8 * s), (fw - 0.4 * s, fh - 1.2 * s), (0.4 * s, fh - 1.2 * s)])
        cv.fill(tri, pal.warning if index == 1 else pal.activity)
        _exclamation(cv, cx, 5.2 * s, s, rgba(0xFF000000) if index == 1 else pal.white)
        return cv
    color = {0: pal.success, 2: pal.error, 4: pal.info}[index]
    cv.fill(circle(cx, cy, fw / 2 - 0.3 * s), color)
    if index == 0:
        cv.fill(polyline([(4.4 * s, 8.3 * s), (7 * s, 10.8 * s), (11.6 * s, 5.6 * s)], 1.9 * s), pal.white)
    elif index == 2:
        d = 2.9 * s
        cv.fill(polyline([(cx - d, cy - d), (cx + d, cy + d)], 1.9 * s), pal.white)
        cv.fill(polyline([(cx + d, cy - d), (cx - d, cy + d)], 1.9 * s), pal.white)
    else:
        cv.fill(circle(cx, 4.6 * s, 1.15 * s), pal.white)
        cv.fill(polyline([(cx, 7.2 * s), (cx, 12 * s)], 1.9 * s), pal.white)
    return cv


# ---- Progress bar and slider -------------------------------------------------------------

def progress(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    shape = rounded_rect(0, 0, fw, fh, 2)
    if index == 1:
        cv.fill(shape, vertical_gradient(0, fh, mix(pal.activity, pal.white, 0.25), pal.accent))
        cv.fill(outline(shape, 1), faded(pal.accent_dark, 0.8))
    else:
        cv.fill(shape, pal.content if index == 0 else pal.content_disabled)
        cv.fill(outline(shape, 1), pal.border if index == 0 else faded(pal.border, 0.6))
    return cv


def slider_background(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    cv.fill(rounded_rect(0, 0, fw, fh, 1.5), pal.border if index == 0 else pal.accent)
    return cv


def slider_thumb(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    if ctx.variant == "w11":
        cx, cy, r = fw / 2, fh / 2, min(fw, fh) / 2
        shape = circle(cx, cy, r)
        cv.fill(shape, pal.content_disabled if index == DISABLED else pal.content)
        cv.fill(outline(shape, 1), faded(pal.border, 0.7) if index == DISABLED else pal.border)
        dot = {NORMAL: 0.55, HOT: 0.68, PRESSED: 0.45, DISABLED: 0.55}[index]
        cv.fill(circle(cx, cy, r * dot), pal.text_disabled if index == DISABLED else pal.accent)
        return cv
    shape = rounded_rect(0, 0, fw, fh, 3)
    cv.fill(shape, vertical_gradient(0, fh, pal.face1, pal.state_fill(index) if index else pal.face2))
    cv.fill(outline(shape, 1), pal.state_border(index))
    return cv


# ---- Tabs --------------------------------------------------------------------------------

def tab_header(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    shape = rounded_rect(0, 0, fw, fh + 2, (2, 2, 0, 0))  # open at the bottom, towards the page
    fill = {0: vertical_gradient(0, fh, pal.face1, pal.face2),
            1: vertical_gradient(0, fh, mix(pal.face1, pal.hot, 0.5), pal.hot),
            2: pal.content, 3: pal.content_disabled}[index]
    cv.fill(shape, fill)
    cv.fill(outline(shape, 1), faded(pal.border, 0.6) if index == 3 else pal.border)
    if index == 2:
        cv.fill(rounded_rect(0, 0, fw, 2, (2, 2, 0, 0)), pal.accent)
    return cv


# ---- Popup menus -------------------------------------------------------------------------

def popup_scroll_bar(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    cv.fill_rect(fw / 2 - 1, 0, fw / 2 + 1, fh, faded(pal.border, 0.5))
    return cv


def popup_scroll_thumb(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    color = {NORMAL: pal.border, HOT: pal.thumb_hot, PRESSED: pal.accent, DISABLED: faded(pal.border, 0.5)}
    cv.fill_rect(2, 0, fw - 2, fh, color[index])
    return cv


def gutter(pal, index, fw, fh, ctx):
    kind, state = divmod(index, 5)
    cv = _frame(fw, fh)
    size = fh
    x0 = (fw - size) / 2
    if state in (HOT, PRESSED):
        cv.fill(rounded_rect(x0, 0, x0 + size, fh, 2), pal.hot if state == HOT else pal.pressed)
    elif state == ACTIVE:
        cv.fill(outline(rounded_rect(x0, 0, x0 + size, fh, 2), 1), pal.accent)
    mark = pal.glyph(state)
    if kind == 0:
        _check_mark(cv, x0, 0, size, max(1.5, size * 0.12), mark)
    else:
        cv.fill(circle(fw / 2, fh / 2, size * 0.18), mark)
    return cv


def separator(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    cv.fill_rect(ctx.margins[0], fh // 2, fw - ctx.margins[2], fh // 2 + 1, pal.border)
    return cv


# ---- Scroll bars -------------------------------------------------------------------------

def scroll_background(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    cv.fill_rect(0, 0, fw, fh, pal.track)
    edge = faded(pal.border, 0.45)
    if ctx.variant == "horz":
        cv.fill_rect(0, 0, fw, 1, edge)
    elif ctx.variant == "vert":
        cv.fill_rect(0, 0, 1, fh, edge)
    return cv


def size_grip(pal, index, fw, fh, ctx):
    cv = scroll_background(pal, index, fw, fh, ctx)
    s = fw / 15
    for row in range(3):
        for col in range(3 - row):
            x = fw - (3 + 4 * col) * s
            y = fh - (3 + 4 * row) * s
            cv.fill_rect(x - 1.5 * s, y - 1.5 * s, x, y, faded(pal.text_disabled, 0.8))
    return cv


def _arrow(cv, cx, cy, size, direction, color):
    """A solid triangle of the given size pointing up, down, left or right."""
    h = size * 0.55
    points = {"up": [(cx - size / 2, cy + h / 2), (cx + size / 2, cy + h / 2), (cx, cy - h / 2)],
              "down": [(cx - size / 2, cy - h / 2), (cx + size / 2, cy - h / 2), (cx, cy + h / 2)],
              "left": [(cx + h / 2, cy - size / 2), (cx + h / 2, cy + size / 2), (cx - h / 2, cy)],
              "right": [(cx - h / 2, cy - size / 2), (cx - h / 2, cy + size / 2), (cx + h / 2, cy)]}[direction]
    cv.fill(polygon(points), color)


def scroll_buttons(pal, index, fw, fh, ctx):
    second, state = divmod(index, 4)
    cv = _frame(fw, fh)
    fill = {NORMAL: pal.track, HOT: pal.hot, PRESSED: pal.pressed, DISABLED: pal.track}[state]
    cv.fill_rect(0, 0, fw, fh, fill)
    color = {NORMAL: pal.border_strong, HOT: pal.text, PRESSED: pal.text, DISABLED: pal.border}[state]
    direction = ("left", "right") if ctx.variant == "horz" else ("up", "down")
    _arrow(cv, fw / 2, fh / 2, min(fw, fh) * 0.47, direction[second], color)
    return cv


def scroll_thumb(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = min(fw, fh) / 15
    color = {NORMAL: pal.border, HOT: pal.thumb_hot, PRESSED: pal.accent, DISABLED: faded(pal.border, 0.5)}
    if ctx.variant == "horz":
        shape = rounded_rect(1, 4 * s, fw - 1, fh - 4 * s, 2 * s)
    else:
        shape = rounded_rect(4 * s, 1, fw - 4 * s, fh - 1, 2 * s)
    cv.fill(shape, color[index])
    return cv


# ---- Edit controls -----------------------------------------------------------------------

def _edit_button_face(cv, pal, state, fw, fh):
    # Flat, so that the one-pixel margins around the centred glyph stretch without seams.
    if state == HOT:
        cv.fill_rect(0, 0, fw, fh, pal.hot)
    elif state == PRESSED:
        cv.fill_rect(0, 0, fw, fh, pal.pressed)


def _chevron(cv, cx, cy, half, direction, width, color):
    d = half / 2
    points = {"down": [(cx - half, cy - d), (cx, cy + d), (cx + half, cy - d)],
              "up": [(cx - half, cy + d), (cx, cy - d), (cx + half, cy + d)],
              "right": [(cx - d, cy - half), (cx + d, cy), (cx - d, cy + half)]}[direction]
    cv.fill(polyline(points, width), color)


def edit_button(pal, index, fw, fh, ctx):
    kind, state = divmod(index, 5)
    cv = _frame(fw, fh)
    _edit_button_face(cv, pal, state, fw, fh)
    s = min(fw, fh) / 17
    color = pal.glyph(state)
    # The first five frames are the faces of a button that draws its own caption (Browse...):
    # a glyph there would show through the caption. The next five are the drop-down's.
    if kind == 1:
        _chevron(cv, fw / 2, fh / 2, 3.5 * s, "down", 1.3 * s, color)
    return cv


def spin_button(pal, index, fw, fh, ctx):
    kind, state = divmod(index, 5)
    cv = _frame(fw, fh)
    _edit_button_face(cv, pal, state, fw, fh)
    s = fh / 17
    _chevron(cv, fw / 2, fh / 2, 3.2 * s, "up" if kind == 0 else "down", 1.3 * s, pal.glyph(state))
    return cv


def cancel(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fw / 16
    cx, cy = fw / 2, fh / 2
    cv.fill(circle(cx, cy, 6.5 * s), faded(pal.border_strong, 0.85) if index == 0 else pal.accent)
    d = 2.4 * s
    cv.fill(polyline([(cx - d, cy - d), (cx + d, cy + d)], 1.4 * s), pal.white)
    cv.fill(polyline([(cx + d, cy - d), (cx - d, cy + d)], 1.4 * s), pal.white)
    return cv


# ---- Tree list ---------------------------------------------------------------------------

def column_header(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    if index == 0:
        cv.fill_rect(0, 0, fw, fh, vertical_gradient(0, fh, pal.face1, pal.face2))
    else:
        cv.fill_rect(0, 0, fw, fh, vertical_gradient(0, fh, mix(pal.face1, pal.hot, 0.5), pal.hot))
    cv.fill_rect(0, fh - 1, fw, fh, pal.border)
    cv.fill_rect(fw - 1, 0, fw, fh - 1, faded(pal.border, 0.8))
    return cv


def sorting_arrow(pal, index, fw, fh, ctx):
    enabled, ascending = divmod(index, 2)
    cv = _frame(fw, fh)
    _arrow(cv, fw / 2, fh / 2, 7, "up" if ascending else "down", pal.border_strong if enabled else pal.border)
    return cv


def group_expand(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fh / 10
    _chevron(cv, fw / 2, fh / 2, 2.8 * s, "down" if index else "right", 1.3 * s, faded(pal.text, 0.8))
    return cv


def row_expand(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fw / 10
    if index == 0:
        tri = polygon([(3 * s, 1.5 * s), (3 * s, 8.5 * s), (7.5 * s, 5 * s)])
        cv.fill(outline(tri, 1), pal.border_strong)
    else:
        cv.fill(polygon([(7.8 * s, 2.5 * s), (7.8 * s, 7.8 * s), (2.5 * s, 7.8 * s)]), pal.text)
    return cv


# ---- Docking and forms -------------------------------------------------------------------

def header_button(pal, index, fw, fh, ctx):
    on_active, state = divmod(index, 3)
    cv = _frame(fw, fh)
    shape = rounded_rect(0, 0, fw, fh, 2)
    if state == 1:
        cv.fill(shape, pal.hot)
    elif state == 2:
        cv.fill(shape, pal.pressed)
    if on_active and state:
        cv.fill(outline(shape, 1), pal.accent)
    return cv


def _cross(cv, x0, y0, x1, y1, width, color):
    cv.fill(polyline([(x0, y0), (x1, y1)], width), color)
    cv.fill(polyline([(x1, y0), (x0, y1)], width), color)


def header_glyphs(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fw / 9
    color = pal.text
    if index == 0:
        _cross(cv, 1.5 * s, 1.5 * s, fw - 1.5 * s, fh - 1.5 * s, 1.3 * s, color)
    elif index == 1:  # the pin
        cv.fill(outline(rounded_rect(2.5 * s, 0.5 * s, 6.5 * s, 5.5 * s, 0), 1), color)
        cv.fill_rect(1 * s, 5 * s, 8 * s, 6 * s, color)
        cv.fill_rect(4 * s, 6 * s, 5 * s, 9 * s, color)
    else:
        _chevron(cv, fw / 2, fh / 2, 3 * s, "down", 1.3 * s, color)
    return cv


def form_glyphs(pal, index, fw, fh, ctx):
    cv = _frame(fw, fh)
    s = fw / 10
    color = pal.text
    line = max(1, round(s))
    if index == 0:
        _cross(cv, 1 * s, 1 * s, fw - 1 * s, fh - 1 * s, 1.2 * s, color)
    elif index == 1:
        cv.fill(outline(rounded_rect(0.5 * s, 0.5 * s, fw - 0.5 * s, fh - 0.5 * s, 0), line), color)
    elif index == 2:
        cv.fill(outline(rounded_rect(0.5 * s, 2.5 * s, 7.5 * s, fh - 0.5 * s, 0), line), color)
        cv.fill_rect(2.5 * s, 0.5 * s, fw - 0.5 * s, 0.5 * s + line, color)
        cv.fill_rect(fw - 0.5 * s - line, 0.5 * s, fw - 0.5 * s, 7.5 * s, color)
    else:
        cv.fill_rect(1 * s, fh - 2 * s, fw - 1 * s, fh - 2 * s + line, color)
    return cv


def empty(pal, index, fw, fh, ctx):
    return _frame(fw, fh)


ART = {
    "button": button, "check_box": check_box, "radio_box": radio_box, "icons": icons,
    "progress": progress, "slider_background": slider_background, "slider_thumb": slider_thumb,
    "tab_header": tab_header, "popup_scroll_bar": popup_scroll_bar, "popup_scroll_thumb": popup_scroll_thumb,
    "gutter": gutter, "separator": separator, "scroll_background": scroll_background,
    "size_grip": size_grip, "scroll_buttons": scroll_buttons, "scroll_thumb": scroll_thumb,
    "edit_button": edit_button, "spin_button": spin_button, "cancel": cancel,
    "column_header": column_header, "sorting_arrow": sorting_arrow, "group_expand": group_expand,
    "row_expand": row_expand, "header_button": header_button, "header_glyphs": header_glyphs,
    "form_glyphs": form_glyphs, "empty": empty,
}


# ---- Cursors -----------------------------------------------------------------------------

def drag_cursor(kind):
    """A 32 x 32 arrow pointer with a badge at its lower right: a link arrow or a removal cross."""
    cv = Canvas(32, 32)
    head = [(0.5, 0.5), (0.5, 16.5), (11.5, 11.5)]
    stem = [(4, 12.5), (7, 11.5), (9.6, 18), (6.6, 19.2)]
    white, black = rgba(0xFFFFFFFF), rgba(0xFF000000)
    for points in (head, stem):
        sdf, box = polygon(points)
        cv.fill(((lambda f: (lambda x, y: f(x, y) - 1.2))(sdf), (box[0] - 2, box[1] - 2, box[2] + 2, box[3] + 2)), white)
    for points in (head, stem):
        cv.fill(polygon(points), black)
    if kind == "link":
        box = rounded_rect(16, 17, 30, 31, 2)
        cv.fill(box, white)
        cv.fill(outline(box, 1), black)
        cv.fill(polyline([(19.5, 27.5), (26, 21)], 1.6), black)
        cv.fill(polyline([(21.5, 21), (26, 21), (26, 25.5)], 1.6), black)
    else:
        cv.fill(circle(23, 24, 7), white)
        cv.fill(circle(23, 24, 6), rgba(0xFFD83B3B))
        _cross(cv, 20, 21, 26, 27, 1.6, white)
    return cv
