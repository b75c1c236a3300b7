// ORB.UI.Labels.Styles.h — the skin styles of labels and validation labels, and the
// separator line that labels and check boxes draw beside their text.
#pragma once

#include "ORB.UI.Resources.h"

#include "Graphics.h"

#include <cstdint>
#include <windows.h>

enum class TORBLabelEffect : uint8_t { sleNone, sleContour, sleShadow };

// The skin's colours of a label's text and of its two underline strokes.
inline constexpr wchar_t kLabelText[] = L"Labels.Colors.Text";
inline constexpr wchar_t kLabelTextDisabled[] = L"Labels.Colors.TextDisabled";
inline constexpr wchar_t kLabelLine1[] = L"Labels.Colors.Line1";
inline constexpr wchar_t kLabelLine2[] = L"Labels.Colors.Line2";

// A label's colours (the background and the line colours may be translucent) and its text
// effect and layout switches. Every change of the switches is a content change.
class TORBStyleLabel : public TORBStyle {
public:
    using TORBStyle::TORBStyle;
    TORBResourceColor *ColorContent() { return GetColor(0); }
    TORBResourceColor *ColorLine1() { return GetColor(1); }
    TORBResourceColor *ColorLine2() { return GetColor(2); }
    TORBResourceColor *ColorShadow() { return GetColor(3); }
    TORBResourceColor *ColorText() { return GetColor(4); }
    TORBResourceColor *ColorTextDisabled() { return GetColor(5); }
    TORBResourceColor *ColorTextHyperlink() { return GetColor(6); }

    TORBLabelEffect Effect() const { return FEffect; }
    void SetEffect(TORBLabelEffect value);
    int32_t EffectSize() const { return FEffectSize; }
    void SetEffectSize(int32_t value); // kept within -10..10
    // ShowLine and WordWrap exclude each other: turning one on turns the other off.
    bool ShowLine() const { return FShowLine; }
    void SetShowLine(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);

    TColor GetTextColor(bool enabled) {
        return enabled ? ColorText()->GetAsColor() : ColorTextDisabled()->GetAsColor();
    }

protected:
    ~TORBStyleLabel() override = default;
    void InitializeResources() override;
    void DoAssign(const TPersistent *source) override;

private:
    TORBLabelEffect FEffect = TORBLabelEffect::sleNone;
    int32_t FEffectSize = 1;
    bool FShowLine = false;
    bool FWordWrap = false;
};

// Adds the status icons: one frame per icon, in the order of TORBValidationLabelIcon.
class TORBStyleValidationLabel : public TORBStyleLabel {
public:
    using TORBStyleLabel::TORBStyleLabel;
    TORBResourceTexture *Icons() { return GetTexture(0); }

protected:
    ~TORBStyleValidationLabel() override = default;
    void InitializeResources() override;
};

// A two-pixel separator along the top of lineRect (color1, then color2 just under it) that
// leaves a gap 4 pixels wider than textRect on either side. The clip region is restored.
void obDrawLabelLine(TCanvas *canvas, const RECT &lineRect, const RECT &textRect, TAlphaColor color1,
                     TAlphaColor color2);
