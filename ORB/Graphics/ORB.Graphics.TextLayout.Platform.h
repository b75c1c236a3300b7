// ORB.Graphics.TextLayout.Platform.h — the few platform graphics types the text layout
// needs (colour, font, alignments), in one place until the platform's canvas and font
// units are in the tree; then this header only includes those.
#pragma once

#include "Events.h"
#include "Object.h"
#include "Set.h"

#include <cstdint>

using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000;

enum class TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
using TFontStyles = TSet<TFontStyle>;

enum class TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum class TVerticalAlignment : uint8_t { taAlignTop = 0, taAlignBottom = 1, taVerticalCenter = 2 };

// A font description whose changes are announced through OnChange.
class TFont : public TObject {
public:
    int32_t Height() const { return FHeight; }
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
    void SetPixelsPerInch(int32_t value) { FPixelsPerInch = value; }
    void Assign(const TFont &source) {
        FHeight = source.FHeight;
        FStyle = source.FStyle;
        FColor = source.FColor;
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
inline TOwned<TFont> obCloneFont(const TFont &font) {
    TOwned<TFont> clone = New<TFont>();
    clone->SetPixelsPerInch(font.PixelsPerInch());
    clone->Assign(font);
    return clone;
}
