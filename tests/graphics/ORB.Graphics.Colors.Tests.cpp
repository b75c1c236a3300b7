#include "ORB.Graphics.Colors.h"

#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <type_traits>

using test_graphics::Px;

namespace {
std::string Show(const TORBPixel32 &p) {
    char text[40];
    snprintf(text, sizeof(text), "B%u G%u R%u A%u", p.B, p.G, p.R, p.A);
    return text;
}
} // namespace

// The two colour types cannot be mixed or taken for integers without saying so.
static_assert(!std::is_convertible_v<TColor, TAlphaColor>);
static_assert(!std::is_convertible_v<TAlphaColor, TColor>);
static_assert(!std::is_convertible_v<uint32_t, TColor>);
static_assert(!std::is_convertible_v<TAlphaColor, uint32_t>);
static_assert(sizeof(TORBPixel32) == 4 && sizeof(TORBColorSchema) == 2);

TEST(ColorTables, MulAndDivTruncateAsIntegerArithmetic) {
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(TORBColors::Mul[a][b], a * b / 255) << a << "," << b;
            const int div = (a == 0 || b == 0) ? 0 : std::min(a, b) * 255 / std::max(a, b);
            ASSERT_EQ(TORBColors::Div[a][b], div) << a << "," << b;
        }
    EXPECT_EQ(TORBColors::Mul[255][200], 200);
    EXPECT_EQ(TORBColors::Mul[128][128], 64);
    EXPECT_EQ(TORBColors::Div[64][128], 127);
}

// Read while the units start, by a unit that starts as early as a program's unit can after the
// tables: were the tables filled at the ordinary time, the order of the units in the link
// would decide, and this one starts ahead of every ordinary one.
struct TStartUpReading {
    int Value;
    TStartUpReading() : Value(TORBColors::Mul[255][200] + TORBColors::Div[64][128]) {}
};
__attribute__((init_priority(102))) const TStartUpReading gTablesAtStartUp;

TEST(ColorTables, AreFilledBeforeOtherUnitsStart) { EXPECT_EQ(gTablesAtStartUp.Value, 200 + 127); }

TEST(AlphaColor, ConversionsAndSentinels) {
    EXPECT_EQ(obAlphaColorValue(obMakeAlphaColor(0x80, 0xFF, 0x10, 0x01)), 0x80FF1001u);
    EXPECT_EQ(obAlphaColorFromColor(clNone), TAlphaColor::None);
    EXPECT_EQ(obAlphaColorValue(obAlphaColorFromColor(clNone)), 0u);
    EXPECT_EQ(obAlphaColorFromColor(clDefault), TAlphaColor::Default);
    EXPECT_EQ(obAlphaColorToColor(TAlphaColor::None), clNone);
    EXPECT_EQ(obAlphaColorToColor(TAlphaColor::Default), clDefault);
    // 0x00BBGGRR against 0xAARRGGBB.
    EXPECT_EQ(obAlphaColorValue(obAlphaColorFromColor(MakeColor(0x123456), 0x80)), 0x80563412u);
    EXPECT_EQ(obAlphaColorToColor(obMakeAlphaColor(0x40, 0x56, 0x34, 0x12)), MakeColor(0x123456));
    // A system colour is resolved before it becomes an alpha colour.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(obAlphaColorValue(obAlphaColorFromColor(clBtnFace)),
              0xFF000000u | GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face));

    EXPECT_TRUE(obAlphaColorIsDefault(TAlphaColor::Default));
    EXPECT_FALSE(obAlphaColorIsValid(TAlphaColor::Default));
    EXPECT_FALSE(obAlphaColorIsValid(TAlphaColor::None));
    EXPECT_TRUE(obAlphaColorIsValid(obMakeAlphaColor(0, 0, 0, 1)));
    EXPECT_EQ(obAlphaColorGetAlpha(TAlphaColor::Default), 255);
    EXPECT_EQ(obAlphaColorGetAlpha(obMakeAlphaColor(0x7F, 1, 2, 3)), 0x7F);

    const TAlphaColor c = obMakeAlphaColor(0x44, 0x33, 0x22, 0x11);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(obAlphaColorGetComponent(c, i), 0x11 * (i + 1));
    EXPECT_EQ(obAlphaColorValue(obAlphaColorSetComponent(c, 2, 0xEE)), 0x44EE2211u);
    EXPECT_EQ(obAlphaColorValue(obAlphaColorSetComponent(c, 3, 0x00)), 0x00332211u);

    EXPECT_EQ(obAlphaColorOrDefault(TAlphaColor::Default, c), c);
    EXPECT_EQ(obAlphaColorOrDefault(TAlphaColor::None, c), TAlphaColor::None);
    EXPECT_EQ(obColorOrDefault(clDefault, clRed), clRed);
    EXPECT_EQ(obColorOrDefault(clNone, clRed), clNone);
    TOwned<TFont> font = New<TFont>();
    font->SetColor(clDefault);
    EXPECT_EQ(obFontColorOrDefault(font.get(), clBlue), clBlue);
    font->SetColor(clLime);
    EXPECT_EQ(obFontColorOrDefault(font.get(), clBlue), clLime);
}

TEST(AlphaColor, ToString) {
    EXPECT_EQ(obAlphaColorToString(TAlphaColor::None), L"None");
    EXPECT_EQ(obAlphaColorToString(TAlphaColor::Default), L"Default");
    EXPECT_EQ(obAlphaColorToString(static_cast<TAlphaColor>(0x80FF0000)), L"80FF0000");
    EXPECT_EQ(obAlphaColorToString(obMakeAlphaColor(0x0A, 0xBC, 0xDE, 0xF1)), L"0ABCDEF1");
}

TEST(StringToColor, IdentifiersThenHexRedFirst) {
    struct Case {
        const wchar_t *text;
        TColor expected;
    };
    const Case cases[] = {
        {L"clRed", clRed},
        {L"red", clRed},
        {L"BtnFace", clBtnFace},
        {L"clNone", clNone},
        {L"f00", MakeColor(0x00000F)},       // odd count: "0f00", then padded to "0f0000"
        {L"#FF8000", MakeColor(0x000080FF)}, // red first as written
        {L"#12345", MakeColor(0x452301)},    // "012345"
        {L"ab", MakeColor(0x0000AB)},        // padded on the right: "ab0000"
        {L"x1y2z3", MakeColor(0x002301)},    // non-hex characters dropped: "123" -> "0123" -> "012300"
        {L"", clNone},
        {L"zzz", clNone},
        {L"C0FFEE", MakeColor(0xEEFFC0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorValue(obStringToColor(c.text)), ColorValue(c.expected))
            << std::string(c.text, c.text + wcslen(c.text));
}

TEST(PixelArithmetic, PremultiplyAndBack) {
    TORBPixel32 p = Px(10, 20, 30, 0);
    TORBColors::Premultiply(p);
    EXPECT_EQ(p, Px(0, 0, 0, 0));
    p = Px(10, 20, 30, 255);
    TORBColors::Premultiply(p);
    EXPECT_EQ(p, Px(10, 20, 30, 255));
    p = Px(200, 100, 255, 128);
    TORBColors::Premultiply(p);
    EXPECT_EQ(p, Px(200 * 128 / 255, 100 * 128 / 255, 128, 128));
    TORBColors::Unpremultiply(p);
    EXPECT_EQ(p, Px(100 * 255 / 128, 50 * 255 / 128, 255, 128)) << Show(p);
    // Unpremultiplying leaves A = 0 and A = 255 alone, even malformed ones.
    TORBPixel32 pixels[2] = {Px(9, 8, 7, 0), Px(1, 2, 3, 255)};
    TORBColors::Unpremultiply(pixels, 2);
    EXPECT_EQ(pixels[0], Px(9, 8, 7, 0));
    EXPECT_EQ(pixels[1], Px(1, 2, 3, 255));
}

TEST(PixelArithmetic, GrayscaleWeightsBlue77Red28AndSkipsTheMask) {
    TORBPixel32 p = Px(255, 0, 0, 255); // pure blue
    TORBColors::Grayscale(p);
    EXPECT_EQ(p, Px(77, 77, 77, 255));
    p = Px(0, 0, 255, 255); // pure red
    TORBColors::Grayscale(p);
    EXPECT_EQ(p, Px(28, 28, 28, 255));
    p = Px(100, 200, 50, 255);
    TORBColors::Grayscale(p);
    const uint8_t g = uint8_t(100 * 77 / 255 + 200 * 150 / 255 + 50 * 28 / 255);
    EXPECT_EQ(p, Px(g, g, g, 255));
    TORBPixel32 mask = Px(255, 0, 255, 255);
    TORBColors::Grayscale(mask);
    EXPECT_EQ(mask, Px(255, 0, 255, 255));
    TORBColors::Grayscale(mask, true);
    EXPECT_EQ(mask, Px(77 + 28, 77 + 28, 77 + 28, 255));
}

TEST(PixelArithmetic, DisabledLookHalvesAlphaAndGreys) {
    struct Case {
        TORBPixel32 in, out;
        bool ignoreMask;
    };
    // Opaque white: A = 128, g = 255*77/255 + 150 + 28 = 255, premultiplied by 128 -> 128.
    // Half-transparent premultiplied red (R 128, A 128): unpremultiplied R 255, A -> 64, g = 28,
    // premultiplied 28 * 64 / 255 = 7.
    const Case cases[] = {
        {Px(255, 255, 255, 255), Px(128, 128, 128, 128), false},
        {Px(0, 0, 128, 128), Px(7, 7, 7, 64), false},
        {Px(0, 0, 0, 0), Px(0, 0, 0, 0), false},
        {Px(5, 6, 7, 0), Px(5, 6, 7, 0), false},             // transparent: untouched
        {Px(255, 0, 255, 255), Px(255, 0, 255, 255), false}, // mask kept
        {Px(255, 0, 255, 255), Px(52, 52, 52, 128), true},   // g = 77 + 28 = 105 -> 52
    };
    for (const Case &c : cases) {
        TORBPixel32 p = c.in;
        TORBColors::MakeDisabled(p, c.ignoreMask);
        EXPECT_EQ(p, c.out) << Show(c.in) << " -> " << Show(p);
    }
}

TEST(PixelArithmetic, MakeTransparentAndOpaque) {
    TORBPixel32 pixels[3] = {Px(255, 0, 255, 0), Px(1, 2, 3, 4), Px(255, 0, 255, 255)};
    TORBColors::MakeTransparent(pixels, 3, clFuchsia);
    EXPECT_EQ(pixels[0], Px(0, 0, 0, 0));
    EXPECT_EQ(pixels[1], Px(1, 2, 3, 255));
    EXPECT_EQ(pixels[2], Px(0, 0, 0, 0));
    TORBPixel32 more[2] = {Px(1, 2, 3, 0), Px(4, 5, 6, 7)};
    TORBColors::MakeOpaque(more, 2);
    EXPECT_EQ(more[0], Px(1, 2, 3, 255));
    EXPECT_EQ(more[1], Px(4, 5, 6, 255));
}

TEST(PixelArithmetic, AlphaBlendIsPremultipliedSourceOver) {
    struct Case {
        TORBPixel32 dest, source;
        uint8_t alpha;
        bool useSourceAlpha;
        TORBPixel32 out;
    };
    const Case cases[] = {
        {Px(10, 20, 30, 255), Px(1, 2, 3, 255), 255, true, Px(1, 2, 3, 255)}, // copy
        {Px(10, 20, 30, 255), Px(1, 2, 3, 40), 255, false, Px(1, 2, 3, 40)},  // constant 255: copy
        // Half-transparent black over white: 0 + 255 * 127 / 255 = 127.
        {Px(255, 255, 255, 255), Px(0, 0, 0, 128), 255, true, Px(127, 127, 127, 255)},
        // Opaque red at constant 128 over blue: R = 128, B = 255 * 127 / 255 = 127.
        {Px(255, 0, 0, 255), Px(0, 0, 255, 255), 128, true, Px(127, 0, 128, 255)},
        // Over a transparent target the source is scaled by the constant alpha.
        {Px(0, 0, 0, 0), Px(100, 100, 200, 200), 128, true, Px(50, 50, 100, 100)},
        // A malformed source (colour above its alpha of 0) saturates instead of wrapping to 254.
        {Px(255, 255, 255, 255), Px(255, 255, 255, 0), 255, true, Px(255, 255, 255, 255)},
        // Source alpha ignored: a = 128, every byte mixed.
        {Px(200, 200, 200, 200), Px(0, 0, 0, 0), 128, false, Px(99, 99, 99, 99)},
    };
    for (const Case &c : cases) {
        TORBPixel32 d = c.dest;
        TORBColors::AlphaBlend(d, c.source, c.alpha, c.useSourceAlpha);
        EXPECT_EQ(d, c.out) << Show(c.dest) << " + " << Show(c.source) << " -> " << Show(d);
    }
}

TEST(PixelArithmetic, ColorizeMixesByTheColoursAlpha) {
    TORBPixel32 pixels[3] = {Px(100, 100, 100, 255), Px(0, 0, 0, 0), Px(50, 50, 50, 128)};
    TORBColors::Colorize(pixels, 3, obMakeAlphaColor(0, 255, 0, 0)); // alpha 0: nothing
    EXPECT_EQ(pixels[0], Px(100, 100, 100, 255));
    TORBColors::Colorize(pixels, 3, obMakeAlphaColor(255, 255, 0, 0)); // full: the colour's RGB
    EXPECT_EQ(pixels[0], Px(0, 0, 255, 255));
    // A transparent pixel stays transparent (no colour byte above its alpha of 0).
    EXPECT_EQ(pixels[1], Px(0, 0, 0, 0));
    // A translucent one takes the colour premultiplied by its alpha.
    EXPECT_EQ(pixels[2], Px(0, 0, 128, 128));
    TORBPixel32 p = Px(200, 100, 0, 255);
    TORBColors::Colorize(&p, 1, obMakeAlphaColor(128, 0, 0, 255)); // half blue
    EXPECT_EQ(p, Px(uint8_t(200 * 127 / 255 + 255 * 128 / 255), uint8_t(100 * 127 / 255), 0, 255));
}

TEST(Hsl, IntegerFormVectors) {
    struct Case {
        uint8_t r, g, b, h, s, l;
    };
    // Worked by hand from the integer rules (hue 0..255 for a full turn).
    const Case cases[] = {
        {255, 0, 0, 0, 255, 127},     // red
        {0, 255, 0, 85, 255, 127},    // green: (255*(0-0)/255 + 510) / 6 = 85
        {0, 0, 255, 170, 255, 127},   // blue: 1020 / 6
        {255, 255, 255, 0, 0, 255},   // white
        {0, 0, 0, 0, 0, 0},           // black
        {128, 128, 128, 0, 0, 128},   // grey
        {255, 0, 255, 213, 255, 127}, // magenta: 255*(0-255)/255 = -255, /6 = -42, +255
        {200, 100, 50, 14, 153, 125}, // d=150: s = 255*150/250 = 153; h = 255*50/150 = 85, /6 = 14
    };
    for (const Case &c : cases) {
        uint8_t h, s, l;
        TORBColors::RGBtoHSL(c.r, c.g, c.b, h, s, l);
        EXPECT_EQ(int(h), c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(int(s), c.s) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(int(l), c.l) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(Hsl, IntegerFormBackToRGB) {
    struct Case {
        uint8_t h, s, l, r, g, b;
    };
    const Case cases[] = {
        {0, 0, 77, 77, 77, 77},       // no saturation: grey of the lightness
        {0, 255, 127, 254, 0, 0},     // red: m2 = 510*127/255 = 254, m1 = 0
        {85, 255, 127, 0, 254, 0},    // green
        {170, 255, 127, 0, 0, 254},   // blue
        {0, 255, 255, 255, 255, 255}, // L > 128: m2 = 255 + 255 - 255 = 255, m1 = 255
        // h = 14, s = 153, l = 125: m2 = 408*125/255 = 200, m1 = 50; R: h+85 = 99 -> m2;
        // G: 50 + 150*14/42 = 100; B: 14-85+255 = 184 -> m1. The round trip of 200,100,50.
        {14, 153, 125, 200, 100, 50},
    };
    for (const Case &c : cases) {
        uint8_t r, g, b;
        TORBColors::HSLtoRGB(c.h, c.s, c.l, r, g, b);
        EXPECT_EQ(int(r), c.r) << int(c.h) << "," << int(c.s) << "," << int(c.l);
        EXPECT_EQ(int(g), c.g) << int(c.h) << "," << int(c.s) << "," << int(c.l);
        EXPECT_EQ(int(b), c.b) << int(c.h) << "," << int(c.s) << "," << int(c.l);
    }
}

TEST(Hsl, FloatFormAndIsDark) {
    float h, s, l;
    TORBColors::RGBtoHSLf(0, 0, 255, h, s, l);
    EXPECT_FLOAT_EQ(h, 4.0f / 6.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
    TORBColors::RGBtoHSLf(255, 0, 128, h, s, l); // max red, G < B: negative, plus 1
    EXPECT_NEAR(h, 1.0f - 128.0f / 255.0f / 6.0f, 1e-6);
    TORBColors::RGBtoHSLf(0x73, 0x73, 0x73, h, s, l);
    EXPECT_NEAR(l, 0.4510f, 1e-4);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);

    EXPECT_FALSE(TORBColors::IsDark(clWhite));
    EXPECT_TRUE(TORBColors::IsDark(clBlack));
    EXPECT_FALSE(TORBColors::IsDark(MakeColor(0x737373)));
    EXPECT_TRUE(TORBColors::IsDark(MakeColor(0x727272)));
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(TORBColors::IsDark(clWindow), TORBColors::IsDark(MakeColor(window)));
}

TEST(Hsl, TintKeepsLightnessAlphaAndTransparency) {
    // Opaque grey 128 tinted pure red: lightness 128 (not above 128): m2 = 510*128/255 = 256
    // capped, m1 = 0 -> R 255, G 0 (h = 0), B: h - 85 + 255 = 170 -> m1 = 0.
    TORBPixel32 pixels[4] = {Px(128, 128, 128, 255), Px(0, 0, 0, 0), Px(255, 0, 255, 255), Px(64, 64, 64, 128)};
    TORBColors::Tint(pixels, 4, obMakeAlphaColor(255, 255, 0, 0));
    EXPECT_EQ(pixels[0], Px(0, 0, 255, 255)) << Show(pixels[0]);
    EXPECT_EQ(pixels[1], Px(0, 0, 0, 0));       // transparent stays transparent
    EXPECT_EQ(pixels[2], Px(255, 0, 255, 255)); // key colour untouched
    // Premultiplied grey 64 at A 128 is straight grey 127: tinted red R 254, premultiplied 127.
    EXPECT_EQ(pixels[3], Px(0, 0, 127, 128)) << Show(pixels[3]);
    for (const TORBPixel32 &p : pixels) {
        if (!TORBColors::IsMask(p)) { EXPECT_TRUE(p.R <= p.A && p.G <= p.A && p.B <= p.A) << Show(p); }
    }
}

TEST(Hsl, TintNeverMakesATransparentPixelVisible) {
    // Straight-colour leftovers under A = 0 (as a loaded picture may carry) stay invisible.
    TORBPixel32 pixels[2] = {Px(200, 200, 200, 0), Px(30, 40, 50, 0)};
    TORBColors::Tint(pixels, 2, obMakeAlphaColor(255, 0, 0, 255));
    EXPECT_EQ(pixels[0], Px(200, 200, 200, 0));
    EXPECT_EQ(pixels[1], Px(30, 40, 50, 0));
}

TEST(Hsl, ChangeHueAndSchemas) {
    // Red (h 0, s 255, l 127) turned to green at full intensity: HSLtoRGB(85, 255, 127).
    TORBPixel32 p = Px(0, 0, 255, 255);
    TORBColors::ChangeHue(p, 85, 100);
    EXPECT_EQ(p, Px(0, 254, 0, 255));
    // Intensity 0 keeps only the lightness.
    p = Px(0, 0, 255, 200);
    TORBColors::ChangeHue(p, 85, 0);
    EXPECT_EQ(p, Px(127, 127, 127, 200));
    // An intensity above 100 saturates fully instead of wrapping round.
    p = Px(100, 100, 150, 255); // s = 255*50/250 = 51
    TORBPixel32 q = p;
    TORBColors::ChangeHue(p, 170, 1000);
    TORBColors::ChangeHue(q, 170, 500);
    EXPECT_EQ(p, q) << Show(p) << " " << Show(q);
    TORBPixel32 mask = Px(255, 0, 255, 255);
    TORBColors::ChangeHue(mask, 85, 100);
    EXPECT_EQ(mask, Px(255, 0, 255, 255));

    EXPECT_EQ(TORBColorSchema::Default(), (TORBColorSchema{0, 100}));
    EXPECT_FALSE(TORBColorSchema::Default().IsAssigned());
    EXPECT_EQ(TORBColorSchema::CreateFromColor(TAlphaColor::None), TORBColorSchema::Default());
    EXPECT_EQ(TORBColorSchema::CreateFromColor(TAlphaColor::Default), TORBColorSchema::Default());
    // Blue: hue 170, saturation 255 -> intensity 100.
    EXPECT_EQ(TORBColorSchema::CreateFromColor(obMakeAlphaColor(255, 0, 0, 255)), (TORBColorSchema{170, 100}));
    // 200,100,50: hue 14, saturation 153 -> 100 * 153 / 255 = 60.
    EXPECT_EQ(TORBColorSchema::CreateFromColor(obMakeAlphaColor(255, 200, 100, 50)), (TORBColorSchema{14, 60}));

    const TORBColorSchema green{85, 100};
    EXPECT_EQ(obApplyColorSchema(TAlphaColor::None, green), TAlphaColor::None);
    EXPECT_EQ(obApplyColorSchema(TAlphaColor::Default, green), TAlphaColor::Default);
    EXPECT_EQ(obApplyColorSchema(obMakeAlphaColor(255, 255, 0, 0), TORBColorSchema::Default()),
              obMakeAlphaColor(255, 255, 0, 0));
    EXPECT_EQ(obApplyColorSchema(obMakeAlphaColor(0x80, 255, 0, 0), green), obMakeAlphaColor(0x80, 0, 254, 0));
    TORBPixel32 array[2] = {Px(0, 0, 255, 255), Px(0, 0, 255, 255)};
    TORBColors::ApplyColorSchema(array, 2, green);
    EXPECT_EQ(array[1], Px(0, 254, 0, 255));
    TORBColors::ApplyColorSchema(array[0], TORBColorSchema::Default());
    EXPECT_EQ(array[0], Px(0, 254, 0, 255));
}
