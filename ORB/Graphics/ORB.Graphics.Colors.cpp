/*
 * Converts between the platform's TColor and 32-bit alpha colours, turns colours into text and
 * back, and edits pixels in place, one at a time or as an array of count. Two 256×256 byte tables,
 * filled once at start-up, do the byte arithmetic. Mul[a][b] is a·b/255, and Div undoes it for a
 * colour byte no larger than its alpha. Pixel colour bytes are premultiplied by alpha, and many
 * routines leave alone the pixels for which IsMask holds. Hue edits go through RGBtoHSL and
 * HSLtoRGB, whose hue covers a full turn in 0..255.
 */
#include "ORB.Graphics.Colors.h"

#include <algorithm>
#include <cwctype>

namespace {
const wchar_t kNone[] = L"None";
const wchar_t kDefault[] = L"Default";

// The two tables as zeros in the image, filled before any other unit's start-up runs (101 is
// the earliest priority a program may use), so that everywhere else they read as constants.
// Compiled as constants they cost 128 KB of the program's file; as zeros, nothing.
struct TColorTables {
    // Mul[a][b] = a·b/255 rounded down, e.g. Mul[200][128] = 25600/255 = 100.
    TORBByteTable Mul;
    // Div[a][b] is 0 when either is 0, else min·255/max. For example, Div[100][128] = 25500/128 =
    // 199, so unpremultiplying loses a little to rounding.
    TORBByteTable Div;

    TColorTables() {
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                Mul.Values[a][b] = uint8_t(a * b / 255);
                Div.Values[a][b] = a == 0 || b == 0 ? 0 : uint8_t(std::min(a, b) * 255 / std::max(a, b));
            }
    }
};
__attribute__((init_priority(101))) TColorTables gTables;
const TORBByteTable &kMul = gTables.Mul;
const TORBByteTable &kDiv = gTables.Div;

uint8_t ClampByte(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The hue covers a full turn in 0..255; m1 and m2 as in HSLtoRGB.
int32_t HueToRGB(int32_t m1, int32_t m2, int32_t h) {
    // Wraps once by 255, which is enough for the h ± 85 that HSLtoRGB passes: 300 becomes 45 and
    // -40 becomes 215.
    if (h < 0) h += 255;
    if (h >= 256) h -= 255;
    int32_t v;
    // A rise from m1 to m2 over 0..41, m2 up to 126, a fall back to m1 by 170, then m1. For
    // example, h = 150 gives m1 + (m2 - m1)·120/255.
    if (h < 42)
        v = m1 + (m2 - m1) * h / 42;
    else if (h < 127)
        v = m2;
    else if (h < 170)
        v = m1 + (m2 - m1) * (1020 - 6 * h) / 255;
    else
        v = m1;
    // Only the top is clamped here; callers clamp the bottom with ClampByte.
    return std::min(v, 255);
}

// Splits the value into its four bytes, the lowest going to the first field of TORBPixel32.
TORBPixel32 PixelOf(TAlphaColor color) {
    const uint32_t v = obAlphaColorValue(color);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
} // namespace

// ---- Conversions ---------------------------------------------------------------------

TAlphaColor obAlphaColorFromColor(TColor color, uint8_t alpha) {
    // The two special values map to their TColor counterparts and never reach ColorToRGB.
    if (color == clDefault) return TAlphaColor::Default;
    if (color == clNone) return TAlphaColor::None;
    const TColor rgb = ColorToRGB(color);
    return obMakeAlphaColor(alpha, ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor obAlphaColorToColor(TAlphaColor color) {
    if (color == TAlphaColor::Default) return clDefault;
    if (color == TAlphaColor::None) return clNone;
    const uint32_t v = obAlphaColorValue(color);
    // Red comes from bits 16..23, green from 8..15 and blue from 0..7; alpha is dropped.
    return RGBColor(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

uint8_t obAlphaColorGetComponent(TAlphaColor color, int index) {
    // index & 3 keeps the shift in 0..24, so index 5 reads byte 1; index 3 is the alpha byte.
    return uint8_t(obAlphaColorValue(color) >> (8 * (index & 3)));
}

TAlphaColor obAlphaColorSetComponent(TAlphaColor color, int index, uint8_t value) {
    const int shift = 8 * (index & 3);
    const uint32_t v = (obAlphaColorValue(color) & ~(0xFFu << shift)) | uint32_t(value) << shift;
    return static_cast<TAlphaColor>(v);
}

uint8_t obAlphaColorGetAlpha(TAlphaColor color) {
    // Default counts as fully opaque.
    return color == TAlphaColor::Default ? 255 : obAlphaColorGetComponent(color, 3);
}

TAlphaColor obAlphaColorOrDefault(TAlphaColor color, TAlphaColor defaultColor) {
    return color == TAlphaColor::Default ? defaultColor : color;
}

TColor obColorOrDefault(TColor color, TColor defaultColor) { return color == clDefault ? defaultColor : color; }

TColor obFontColorOrDefault(const TFont *font, TColor defaultColor) {
    return obColorOrDefault(font->Color(), defaultColor);
}

std::wstring obAlphaColorToString(TAlphaColor color) {
    if (color == TAlphaColor::None) return kNone;
    if (color == TAlphaColor::Default) return kDefault;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const uint32_t v = obAlphaColorValue(color);
    std::wstring text(8, L'0');
    // Eight upper-case digits, highest nibble first, e.g. 0xFF112233 gives "FF112233".
    for (int i = 0; i < 8; ++i) text[size_t(i)] = kHex[(v >> (28 - 4 * i)) & 0xF];
    return text;
}

TColor obStringToColor(const std::wstring &text) {
    TColor color = clNone;
    // Tries the text as a colour identifier, then again with cl put in front of it.
    if (IdentToColor(text, color) || IdentToColor(L"cl" + text, color)) return color;
    std::wstring hex;
    // Keeps only hexadecimal digits, lower-cased, so "#12AB34" yields "12ab34".
    for (wchar_t c : text) {
        const wchar_t lower = wchar_t(std::towlower(c));
        if ((lower >= L'0' && lower <= L'9') || (lower >= L'a' && lower <= L'f')) hex += lower;
    }
    if (hex.empty()) return clNone;
    // "abc" becomes "0abc", then "0abc00", giving red 0x0A, green 0xBC and blue 0; digits beyond
    // six are ignored.
    if (hex.size() % 2) hex.insert(hex.begin(), L'0');
    if (hex.size() < 6) hex.append(6 - hex.size(), L'0');
    const auto byteAt = [&](size_t i) { return uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)); };
    return RGBColor(byteAt(0), byteAt(2), byteAt(4));
}

// An invalid colour gives Default(). Otherwise hue is kept and saturation becomes a percentage:
// 255 gives 100, 128 gives 50.
TORBColorSchema TORBColorSchema::CreateFromColor(TAlphaColor color) {
    if (!obAlphaColorIsValid(color)) return Default();
    const TORBPixel32 p = PixelOf(color);
    uint8_t h, s, l;
    TORBColors::RGBtoHSL(p.R, p.G, p.B, h, s, l);
    return {h, uint8_t(100 * s / 255)};
}

TAlphaColor obApplyColorSchema(TAlphaColor color, const TORBColorSchema &schema) {
    return TORBColors::ApplyColorSchema(color, schema);
}

// ---- TORBColors ----------------------------------------------------------------------

const TORBByteTable &TORBColors::Mul = gTables.Mul;
const TORBByteTable &TORBColors::Div = gTables.Div;

// Opaque pixels are unchanged and zero alpha clears the pixel; otherwise B = 200 at A = 128
// becomes 100.
void TORBColors::Premultiply(TORBPixel32 &p) {
    if (p.A == 255) return;
    if (p.A == 0) {
        p = {0, 0, 0, 0};
        return;
    }
    p.B = kMul[p.B][p.A];
    p.G = kMul[p.G][p.A];
    p.R = kMul[p.R][p.A];
}

void TORBColors::Premultiply(TORBPixel32 *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) Premultiply(pixels[i]);
}

// Zero and full alpha need no division; B = 100 at A = 128 becomes 199.
void TORBColors::Unpremultiply(TORBPixel32 &p) {
    if (p.A == 0 || p.A == 255) return;
    p.B = kDiv[p.B][p.A];
    p.G = kDiv[p.G][p.A];
    p.R = kDiv[p.R][p.A];
}

void TORBColors::Unpremultiply(TORBPixel32 *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) Unpremultiply(pixels[i]);
}

void TORBColors::Grayscale(TORBPixel32 &p, bool ignoreMask) {
    if (!ignoreMask && IsMask(p)) return;
    // The weights are the library's own: 77 on blue and 28 on red.
    const uint8_t g = uint8_t(std::min(255, kMul[p.B][77] + kMul[p.G][150] + kMul[p.R][28]));
    p.B = p.G = p.R = g;
}

void TORBColors::Grayscale(TORBPixel32 *pixels, size_t count, bool ignoreMask) {
    for (size_t i = 0; i < count; ++i) Grayscale(pixels[i], ignoreMask);
}

// Alpha is halved (255 becomes 128) and the straight grey is premultiplied by it. For example,
// opaque white ends as grey 128 at alpha 128.
void TORBColors::MakeDisabled(TORBPixel32 &p, bool ignoreMask) {
    if (p.A == 0 || (!ignoreMask && IsMask(p))) return;
    Unpremultiply(p);
    p.A = kMul[p.A][128];
    Grayscale(p, true);
    p.B = p.G = p.R = kMul[p.B][p.A];
}

void TORBColors::MakeDisabled(TORBPixel32 *pixels, size_t count, bool ignoreMask) {
    for (size_t i = 0; i < count; ++i) MakeDisabled(pixels[i], ignoreMask);
}

// Pixels whose stored R, G and B equal the colour exactly become all zero; every other pixel is
// forced opaque.
void TORBColors::MakeTransparent(TORBPixel32 *pixels, size_t count, TColor color) {
    const TColor rgb = ColorToRGB(color);
    const uint8_t r = ColorRed(rgb), g = ColorGreen(rgb), b = ColorBlue(rgb);
    for (size_t i = 0; i < count; ++i) {
        TORBPixel32 &p = pixels[i];
        if (p.R == r && p.G == g && p.B == b)
            p = {0, 0, 0, 0};
        else
            p.A = 255;
    }
}

void TORBColors::MakeOpaque(TORBPixel32 *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) pixels[i].A = 255;
}

void TORBColors::AlphaBlend(TORBPixel32 &dest, const TORBPixel32 &source, uint8_t alpha, bool useSourceAlpha) {
    // a is the effective coverage; with useSourceAlpha, the source's own alpha is scaled by alpha.
    // Both full means a plain copy.
    const uint8_t a = useSourceAlpha ? kMul[source.A][alpha] : alpha;
    if (a == 255 && alpha == 255) {
        dest = source;
        return;
    }
    const uint8_t rest = uint8_t(255 - a);
    // Sums of valid premultiplied pixels stay within a byte; malformed ones are clamped, not wrapped.
    dest.B = ClampByte(kMul[source.B][alpha] + kMul[dest.B][rest]);
    dest.G = ClampByte(kMul[source.G][alpha] + kMul[dest.G][rest]);
    dest.R = ClampByte(kMul[source.R][alpha] + kMul[dest.R][rest]);
    dest.A = ClampByte(kMul[source.A][alpha] + kMul[dest.A][rest]);
}

void TORBColors::Colorize(TORBPixel32 *pixels, size_t count, TAlphaColor color) {
    const TORBPixel32 c = PixelOf(color);
    // A colour without alpha leaves the pixels as they are. The pixels' own alpha is never
    // changed.
    if (c.A == 0) return;
    const uint8_t keep = uint8_t(255 - c.A);
    for (size_t i = 0; i < count; ++i) {
        TORBPixel32 &p = pixels[i];
        // The colour is premultiplied by the pixel's own alpha, so a transparent pixel stays
        // transparent and no colour byte exceeds alpha; opaque pixels take the plain mix.
        p.B = uint8_t(kMul[p.B][keep] + kMul[kMul[c.B][p.A]][c.A]);
        p.G = uint8_t(kMul[p.G][keep] + kMul[kMul[c.G][p.A]][c.A]);
        p.R = uint8_t(kMul[p.R][keep] + kMul[kMul[c.R][p.A]][c.A]);
    }
}

// l is the mean of max and min. Hue sectors start at 0, 510 and 1020 and are divided by 6, so red
// is 0, green 85 and blue 170. Magenta (255,0,255) gives -255/6 = -42, which wraps to 213.
void TORBColors::RGBtoHSL(uint8_t r, uint8_t g, uint8_t b, uint8_t &h, uint8_t &s, uint8_t &l) {
    const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = uint8_t(255 * (mx + mn) / 510);
    const int32_t d = mx - mn;
    if (d == 0) {
        h = s = 0;
        return;
    }
    s = uint8_t(l < 128 ? 255 * d / (mx + mn) : 255 * d / (510 - mx - mn));
    int32_t hue;
    if (mx == r)
        hue = 255 * (g - b) / d;
    else if (mx == g)
        hue = 255 * (b - r) / d + 510;
    else
        hue = 255 * (r - g) / d + 1020;
    hue /= 6;
    if (hue < 0) hue += 255;
    h = uint8_t(hue);
}

void TORBColors::HSLtoRGB(uint8_t h, uint8_t s, uint8_t l, uint8_t &r, uint8_t &g, uint8_t &b) {
    // Zero saturation is grey at the lightness.
    if (s == 0) {
        r = g = b = l;
        return;
    }
    // h = 0, s = 255 and l = 127 give m2 = 510·127/255 = 254 and m1 = 0. Red reads hue 85 (254),
    // green hue 0 (0) and blue hue 170 (0), giving (254,0,0).
    const int32_t m2 = l > 128 ? s + l - kMul[l][s] : (s + 255) * l / 255;
    const int32_t m1 = 2 * l - m2;
    r = ClampByte(HueToRGB(m1, m2, h + 85));
    g = ClampByte(HueToRGB(m1, m2, h));
    b = ClampByte(HueToRGB(m1, m2, h - 85));
}

// The same model in floats, with h, s and l in 0..1 and the hue as a fraction of a turn.
void TORBColors::RGBtoHSLf(uint8_t r, uint8_t g, uint8_t b, float &h, float &s, float &l) {
    const float mx = float(std::max({r, g, b})), mn = float(std::min({r, g, b}));
    l = (mx + mn) / 510.0f;
    const float d = mx - mn;
    if (d == 0) {
        h = s = 0;
        return;
    }
    s = l < 0.5f ? d / (mx + mn) : d / (510.0f - mx - mn);
    if (mx == r)
        h = (float(g) - float(b)) / d;
    else if (mx == g)
        h = (float(b) - float(r)) / d + 2;
    else
        h = (float(r) - float(g)) / d + 4;
    h /= 6;
    if (h < 0) h += 1;
}

bool TORBColors::IsDark(TColor color) {
    const TColor rgb = ColorToRGB(color);
    float h, s, l;
    RGBtoHSLf(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb), h, s, l);
    // Grey 128 gives l = 256/510 ≈ 0.50, which is not dark; grey 100 gives ≈ 0.39, which is.
    return l < 0.45f;
}

// Each pixel keeps its own lightness and takes the colour's hue and saturation; the colour's alpha
// plays no part.
void TORBColors::Tint(TORBPixel32 *pixels, size_t count, TAlphaColor color) {
    const TORBPixel32 c = PixelOf(color);
    uint8_t h, s, l;
    RGBtoHSL(c.R, c.G, c.B, h, s, l);
    for (size_t i = 0; i < count; ++i) {
        TORBPixel32 &p = pixels[i];
        // A transparent pixel stays transparent; a translucent one is tinted as its straight
        // colour and premultiplied again, so no colour byte ever exceeds its alpha.
        if (p.A == 0 || IsMask(p)) continue;
        TORBPixel32 straight = p;
        Unpremultiply(straight);
        // The same lightness formula as RGBtoHSL, taken from the straight colour.
        const uint8_t lightness = uint8_t(
            255 * (std::max({straight.B, straight.G, straight.R}) + std::min({straight.B, straight.G, straight.R})) /
            510);
        HSLtoRGB(h, s, lightness, p.R, p.G, p.B);
        if (p.A < 255) {
            p.B = kMul[p.B][p.A];
            p.G = kMul[p.G][p.A];
            p.R = kMul[p.R][p.A];
        }
    }
}

// Keeps lightness, replaces hue and scales saturation by intensity percent. For example, s = 200
// at 150 gives 300, clamped to 255.
void TORBColors::ChangeHue(TORBPixel32 &p, uint8_t hue, int32_t intensity) {
    if (IsMask(p)) return;
    uint8_t h, s, l;
    RGBtoHSL(p.R, p.G, p.B, h, s, l);
    // An intensity above 100 raises the saturation, up to full (never wrapping round).
    HSLtoRGB(hue, ClampByte(s * intensity / 100), l, p.R, p.G, p.B);
}

void TORBColors::ChangeHue(TORBPixel32 *pixels, size_t count, uint8_t hue, int32_t intensity) {
    for (size_t i = 0; i < count; ++i) ChangeHue(pixels[i], hue, intensity);
}

// An unassigned schema leaves the pixels unchanged.
void TORBColors::ApplyColorSchema(TORBPixel32 &p, const TORBColorSchema &schema) {
    if (schema.IsAssigned()) ChangeHue(p, schema.Hue, schema.HueIntensity);
}

void TORBColors::ApplyColorSchema(TORBPixel32 *pixels, size_t count, const TORBColorSchema &schema) {
    if (schema.IsAssigned()) ChangeHue(pixels, count, schema.Hue, schema.HueIntensity);
}

TAlphaColor TORBColors::ApplyColorSchema(TAlphaColor color, const TORBColorSchema &schema) {
    // Invalid colours and unassigned schemas come back unchanged; otherwise the alpha byte is
    // kept.
    if (!obAlphaColorIsValid(color) || !schema.IsAssigned()) return color;
    TORBPixel32 p = PixelOf(color);
    ChangeHue(p, schema.Hue, schema.HueIntensity);
    return obMakeAlphaColor(p.A, p.R, p.G, p.B);
}
