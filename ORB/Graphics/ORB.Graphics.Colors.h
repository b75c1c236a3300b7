// ORB.Graphics.Colors.h — the library's pixels and alpha colours: the 32-bit pixel of a DIB,
// the alpha colour (0xAARRGGBB) and its conversions to and from the platform's colour, colour
// schemas (a hue shift), and TORBColors, the pixel arithmetic on premultiplied pixels
// (premultiplication, grey, disabled look, source-over, colorize, HSL, tint, hue changes).
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

// One pixel as it lies in memory: blue, green, red, alpha. In a TORBDib the colour bytes are
// premultiplied by alpha (each of B, G, R is at most A).
struct TORBPixel32 {
    uint8_t B, G, R, A;
    friend constexpr bool operator==(const TORBPixel32 &, const TORBPixel32 &) = default;
};
using TORBPixel32DynArray = std::vector<TORBPixel32>;

// An alpha colour: 0xAARRGGBB, straight alpha. A distinct type from the platform's TColor
// (0x00BBGGRR), so the two never mix silently: convert with obAlphaColorFromColor and
// obAlphaColorToColor.
enum class TAlphaColor : uint32_t {
    None = 0,             // no colour
    Default = 0x00010203, // the caller's default; its alpha reads as 255
};

constexpr uint32_t obAlphaColorValue(TAlphaColor color) noexcept { return static_cast<uint32_t>(color); }
constexpr TAlphaColor obMakeAlphaColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b) noexcept {
    return static_cast<TAlphaColor>(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
}
// clDefault gives Default, clNone gives None, else the colour resolved to RGB with alpha.
TAlphaColor obAlphaColorFromColor(TColor color, uint8_t alpha = 255);
// Default gives clDefault, None gives clNone, else its RGB (alpha dropped).
TColor obAlphaColorToColor(TAlphaColor color);
constexpr bool obAlphaColorIsDefault(TAlphaColor c) noexcept { return c == TAlphaColor::Default; }
constexpr bool obAlphaColorIsValid(TAlphaColor c) noexcept {
    return c != TAlphaColor::None && c != TAlphaColor::Default;
}
// Byte index of the colour: 0 blue, 1 green, 2 red, 3 alpha.
uint8_t obAlphaColorGetComponent(TAlphaColor color, int index);
TAlphaColor obAlphaColorSetComponent(TAlphaColor color, int index, uint8_t value);
// 255 for Default, else the alpha byte.
uint8_t obAlphaColorGetAlpha(TAlphaColor color);
TAlphaColor obAlphaColorOrDefault(TAlphaColor color, TAlphaColor defaultColor);
TColor obColorOrDefault(TColor color, TColor defaultColor);
TColor obFontColorOrDefault(const TFont *font, TColor defaultColor);
// "None", "Default", or eight upper-case hex digits: alpha, red, green, blue.
std::wstring obAlphaColorToString(TAlphaColor color);
// A "cl" identifier ("clRed", or "red"), else hex digits written red first ("#FF8000", "f00");
// clNone when nothing is left.
TColor obStringToColor(const std::wstring &text);

// A hue shift: Hue (0..255 for a full turn) and HueIntensity (percent of the saturation kept).
struct TORBColorSchema {
    uint8_t Hue = 0;
    uint8_t HueIntensity = 100;

    static constexpr TORBColorSchema Default() { return {0, 100}; }
    // Default for None or Default; else the colour's hue and 100 * saturation div 255.
    static TORBColorSchema CreateFromColor(TAlphaColor color);
    constexpr bool IsAssigned() const { return Hue > 0; }
    friend constexpr bool operator==(const TORBColorSchema &, const TORBColorSchema &) = default;
};

// Unchanged for None, Default or an unassigned schema; else the colour's hue changed.
TAlphaColor obApplyColorSchema(TAlphaColor color, const TORBColorSchema &schema);

// Objects whose pixels can take a colour schema.
class IORBColorSchema {
public:
    virtual void ApplyColorSchema(const TORBColorSchema &schema) = 0;

protected:
    ~IORBColorSchema() = default;
};

// A 256 x 256 byte table, read as Table[a][b].
struct TORBByteTable {
    uint8_t Values[256][256];
    constexpr const uint8_t *operator[](int row) const { return Values[row]; }
};

// Pixel and colour arithmetic. Operations that "skip the mask" leave pixels whose RGB is the
// key colour (clFuchsia: bytes FF 00 FF) alone unless ignoreMask is set.
class TORBColors {
public:
    // Mul[a][b] = a * b div 255; Div[a][b] = min(a, b) * 255 div max(a, b) (0 in row and column 0).
    static const TORBByteTable &Mul;
    static const TORBByteTable &Div;

    static bool IsMask(const TORBPixel32 &p) { return p.B == 255 && p.G == 0 && p.R == 255; }

    static void Premultiply(TORBPixel32 &p);
    static void Premultiply(TORBPixel32 *pixels, size_t count);
    static void Unpremultiply(TORBPixel32 &p);
    static void Unpremultiply(TORBPixel32 *pixels, size_t count);
    static void Grayscale(TORBPixel32 &p, bool ignoreMask = false);
    static void Grayscale(TORBPixel32 *pixels, size_t count, bool ignoreMask = false);
    static void MakeDisabled(TORBPixel32 &p, bool ignoreMask = false);
    static void MakeDisabled(TORBPixel32 *pixels, size_t count, bool ignoreMask = false);
    // Pixels whose RGB is color become 0, all others opaque.
    static void MakeTransparent(TORBPixel32 *pixels, size_t count, TColor color);
    static void MakeOpaque(TORBPixel32 *pixels, size_t count);
    // Premultiplied source-over of source onto dest with the constant alpha (times the
    // source's own alpha when useSourceAlpha).
    static void AlphaBlend(TORBPixel32 &dest, const TORBPixel32 &source, uint8_t alpha, bool useSourceAlpha);
    // Mixes the colour into every premultiplied pixel by the colour's alpha; alpha untouched.
    static void Colorize(TORBPixel32 *pixels, size_t count, TAlphaColor color);

    static void RGBtoHSL(uint8_t r, uint8_t g, uint8_t b, uint8_t &h, uint8_t &s, uint8_t &l);
    static void HSLtoRGB(uint8_t h, uint8_t s, uint8_t l, uint8_t &r, uint8_t &g, uint8_t &b);
    static void RGBtoHSLf(uint8_t r, uint8_t g, uint8_t b, float &h, float &s, float &l);
    // The colour's floating-point lightness is below 0.45.
    static bool IsDark(TColor color);
    // Gives every premultiplied pixel but the key colour the colour's hue and saturation,
    // keeping its lightness and alpha.
    static void Tint(TORBPixel32 *pixels, size_t count, TAlphaColor color);
    static void ChangeHue(TORBPixel32 &p, uint8_t hue, int32_t intensity);
    static void ChangeHue(TORBPixel32 *pixels, size_t count, uint8_t hue, int32_t intensity);
    static void ApplyColorSchema(TORBPixel32 &p, const TORBColorSchema &schema);
    static void ApplyColorSchema(TORBPixel32 *pixels, size_t count, const TORBColorSchema &schema);
    static TAlphaColor ApplyColorSchema(TAlphaColor color, const TORBColorSchema &schema);
};
