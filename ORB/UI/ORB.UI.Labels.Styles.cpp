/*
 * Binds the label style's colour slots, and the validation style's icon texture, to skin resource
 * names. Each setter reports a content change only when the stored value really changes. ShowLine
 * and WordWrap clear each other. obDrawLabelLine draws a top-edge double stroke with the caption's
 * area clipped out.
 */
#include "ORB.UI.Labels.Styles.h"

#include "ORB.Geometry.h"
#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"

#include <algorithm>

namespace {

constexpr const wchar_t *kLabelBackground = L"Labels.Colors.Background";
constexpr const wchar_t *kLabelTextShadow = L"Labels.Colors.TextShadow";
constexpr const wchar_t *kLabelTextHyperlink = L"Labels.Colors.TextHyperlink";
constexpr const wchar_t *kLabelIcons = L"Labels.Textures.Icons";

constexpr int32_t kMaxEffectSize = 10;
constexpr int32_t kLineGap = 4; // free pixels between the text and the line on either side

} // namespace

void TORBStyleLabel::InitializeResources() {
    // The slots must follow the GetColor indexes of the header's accessors, from 0 for the
    // background through 6 for the hyperlink colour.
    ColorContent()->InitializeLink(kLabelBackground, true);
    ColorLine1()->InitializeLink(kLabelLine1, true);
    ColorLine2()->InitializeLink(kLabelLine2, true);
    ColorShadow()->InitializeLink(kLabelTextShadow, false);
    ColorText()->InitializeLink(kLabelText, false);
    ColorTextDisabled()->InitializeLink(kLabelTextDisabled, false);
    ColorTextHyperlink()->InitializeLink(kLabelTextHyperlink, false);
}

void TORBStyleLabel::SetEffect(TORBLabelEffect value) {
    if (FEffect == value) return;
    FEffect = value;
    Changed(rcContent);
}

void TORBStyleLabel::SetEffectSize(int32_t value) {
    // The value is clamped before the equality test, so setting 25 and then 10 stores 10 both
    // times, and the second call sends no change.
    value = std::clamp(value, -kMaxEffectSize, kMaxEffectSize);
    if (FEffectSize == value) return;
    FEffectSize = value;
    Changed(rcContent);
}

void TORBStyleLabel::SetShowLine(bool value) {
    if (FShowLine == value) return;
    FShowLine = value;
    // Writing FWordWrap directly, not through its setter, keeps this to a single Changed
    // notification.
    if (value) FWordWrap = false;
    Changed(rcContent);
}

void TORBStyleLabel::SetWordWrap(bool value) {
    if (FWordWrap == value) return;
    FWordWrap = value;
    if (value) FShowLine = false;
    Changed(rcContent);
}

void TORBStyleLabel::DoAssign(const TPersistent *source) {
    TORBStyle::DoAssign(source);
    // A source of any other style class gets only the base copy, and this style's four switches
    // stay as they are.
    if (auto *label = dynamic_cast<const TORBStyleLabel *>(source)) {
        FEffect = label->FEffect;
        FEffectSize = label->FEffectSize;
        FShowLine = label->FShowLine;
        FWordWrap = label->FWordWrap;
        Changed(rcContent);
    }
}

void TORBStyleValidationLabel::InitializeResources() {
    TORBStyleLabel::InitializeResources();
    Icons()->Initialize(kLabelIcons);
}

void obDrawLabelLine(TCanvas *canvas, const RECT &lineRect, const RECT &textRect, TAlphaColor color1,
                     TAlphaColor color2) {
    HDC dc = canvas->Handle();
    // The guard puts the DC's clip region back when it leaves scope, so the exclusion below
    // affects only this stroke.
    TORBClipRegionGuard clip(dc);
    RECT gap = textRect;
    // For example, text spanning x 20..60 clips out 16..64, so the stroke stops 4 pixels short of
    // the text on both sides.
    InflateRect(&gap, kLineGap, 0);
    obExcludeClipRect(dc, gap);
    // Only the top border is drawn. Calculate makes lineRect two pixels high, so the two colours
    // fill adjacent rows.
    obDrawDoubleFrameAlpha(canvas, lineRect, color1, color2, TORBBorders{TORBBorder::mTop});
}
