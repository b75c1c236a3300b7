// ORB.Graphics.TextLayout.Platform.h — the few platform graphics types the text layout
// needs (colour, font, alignments), in one place until the platform's canvas and font
// units are in the tree; then this header only includes those.
#pragma once

#include "Events.h"
#include "Object.h"
#include "Persistent.h"
#include "Set.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

enum class TColor : uint32_t { None = 0x1FFFFFFF, Default = 0x20000000 };
constexpr uint32_t ColorValue(TColor color) noexcept { return static_cast<uint32_t>(color); }
constexpr TColor MakeColor(uint32_t value) noexcept { return static_cast<TColor>(value); }
constexpr TColor clNone = TColor::None;
constexpr TColor clDefault = TColor::Default;
constexpr TColor clBlack = MakeColor(0x000000);
// System colours resolve through GetSysColor.
inline TColor ColorToRGB(TColor color) noexcept {
    const uint32_t v = ColorValue(color);
    // A value whose top byte is all ones takes its low byte as the GetSysColor index. Any other
    // value, including clNone and clDefault, comes back unchanged.
    return (v & 0xFF000000) == 0xFF000000 ? MakeColor(GetSysColor(int(v & 0xFF))) : color;
}

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

enum class TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum class TVerticalAlignment : uint8_t { taAlignTop = 0, taAlignBottom = 1, taVerticalCenter = 2 };

constexpr wchar_t kEllipsis = L'\u2026';

// A font description whose changes are announced through OnChange.
class TFont : public TPersistent {
public:
    int32_t Height() const { return FHeight; }
    // The three notifying setters return early on an equal value, so OnChange fires only on a real
    // change. Setting the current value again notifies nobody.
    void SetHeight(int32_t value) {
        if (value == FHeight) return;
        FHeight = value;
        Changed();
    }
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value) {
        if (value == FStyle) return;
        FStyle = value;
        Changed();
    }
    TColor Color() const { return FColor; }
    void SetColor(TColor value) {
        if (value == FColor) return;
        FColor = value;
        Changed();
    }
    int32_t PixelsPerInch() const { return FPixelsPerInch; }
    // Unlike the other setters, this one never raises OnChange, and Assign does not copy it.
    void SetPixelsPerInch(int32_t value) { FPixelsPerInch = value; }
    // Copies height, style and colour but not PixelsPerInch, and notifies once even when nothing
    // differs. A source that is not a TFont goes to the base class.
    void Assign(const TPersistent *source) override {
        const auto *font = dynamic_cast<const TFont *>(source);
        if (!font) return TPersistent::Assign(source);
        FHeight = font->FHeight;
        FStyle = font->FStyle;
        FColor = font->FColor;
        Changed();
    }
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    void Changed() {
        if (FOnChange) FOnChange(this);
    }
    int32_t FHeight = -13;
    TFontStyles FStyle;
    TColor FColor = clBlack;
    int32_t FPixelsPerInch = 96;
    TNotifyEvent FOnChange;
};

// A new font of the same kind, with the source's PixelsPerInch and values.
inline TOwned<TFont> obCloneFont(const TFont *font) {
    // PixelsPerInch is set by hand because Assign skips it. The clone has no OnChange handler yet,
    // so its Assign notifies nobody.
    TOwned<TFont> clone = New<TFont>();
    clone->SetPixelsPerInch(font->PixelsPerInch());
    clone->Assign(font);
    return clone;
}

// Integer HSL on the 0..255 scale.
class TORBColors {
public:
    // Hue spans 0..255 with 85 per third. Pure red (255,0,0) gives h 0, s 255 and l 255*255/510 =
    // 127. Pure green gives 510/6 = 85, and pure blue gives 1020/6 = 170. Equal channels give a
    // grey with h and s of 0.
    static void RGBtoHSL(uint8_t r, uint8_t g, uint8_t b, uint8_t &h, uint8_t &s, uint8_t &l) {
        const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
        l = uint8_t(255 * (mx + mn) / 510);
        const int32_t d = mx - mn;
        if (d == 0) {
            h = s = 0;
            return;
        }
        s = uint8_t(l < 128 ? 255 * d / (mx + mn) : 255 * d / (510 - mx - mn));
        int32_t hue = mx == r ? 255 * (g - b) / d : mx == g ? 255 * (b - r) / d + 510 : 255 * (r - g) / d + 1020;
        hue /= 6;
        // A negative sector, as when red is largest and blue exceeds green, wraps by adding 255.
        h = uint8_t(hue < 0 ? hue + 255 : hue);
    }
    static void HSLtoRGB(uint8_t h, uint8_t s, uint8_t l, uint8_t &r, uint8_t &g, uint8_t &b) {
        if (s == 0) {
            r = g = b = l;
            return;
        }
        // m1 and m2 bound the channel values. Each channel samples Hue at h shifted by 85 either
        // way, a third of the wheel.
        const int32_t m2 = l > 128 ? s + l - l * s / 255 : (s + 255) * l / 255;
        const int32_t m1 = 2 * l - m2;
        r = Hue(m1, m2, h + 85);
        g = Hue(m1, m2, h);
        b = Hue(m1, m2, h - 85);
    }

private:
    // Offsets outside the wheel wrap by 255. The position then picks a rising ramp, the plateau
    // m2, a falling ramp or the floor m1, and the result is clamped to a byte.
    static uint8_t Hue(int32_t m1, int32_t m2, int32_t h) {
        if (h < 0) h += 255;
        if (h >= 256) h -= 255;
        const int32_t v = h < 42 ? m1 + (m2 - m1) * h / 42 : h < 127 ? m2 : h < 170 ? m1 + (m2 - m1) * (1020 - 6 * h) / 255 : m1;
        return uint8_t(std::clamp(v, 0, 255));
    }
};
