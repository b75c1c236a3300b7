/*
 * Implements the skinned button logic: the styles bind colour and texture resource IDs, and the
 * sub-classes turn flags into a state, lay out rectangles and paint. An owner calls Calculate with
 * its client rectangle before Draw and HitTest, because both read the rectangles it fills. Input
 * events go through SetFlag, which recomputes the state through CalculateState and UpdateState and
 * invalidates the owner. Clicks run through ClickThen, so work after a click is skipped when the
 * handler freed the object. A push button takes its arrow from the right edge and its image from
 * the left, leaving the text between them; a check box lays out its check mark, then its text and
 * line.
 */
#include "ORB.UI.Buttons.SubClass.h"

#include "ORB.Geometry.h"
#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.ObjectLinks.h"
#include "ORB.UI.ImageList.h"
#include "ORB.UI.Labels.Styles.h"

#include "Finally.h"
#include "ImageList.h"

#include <algorithm>

namespace {

constexpr const wchar_t *kButtonText = L"Buttons.Colors.Text";
constexpr const wchar_t *kButtonTextHover = L"Buttons.Colors.TextHover";
constexpr const wchar_t *kButtonTextPressed = L"Buttons.Colors.TextPressed";
constexpr const wchar_t *kButtonTextDisabled = L"Buttons.Colors.TextDisabled";
constexpr const wchar_t *kButtonTexture = L"Buttons.Textures.Button";
constexpr const wchar_t *kCheckBoxTexture = L"Buttons.Textures.CheckBox";
constexpr const wchar_t *kRadioBoxTexture = L"Buttons.Textures.RadioBox";

constexpr int32_t kIndent = 5;            // between check mark, image, arrow and text (at 96 dpi)
constexpr SIZE kDropDownArrowSize{7, 3};  // at 96 dpi
constexpr int32_t kMeasureExtent = 65535; // "unbounded" for auto size
// A split button's drop-down part gets the whole content box as its arrow and never an image.
constexpr uint8_t kSplitButtonDropDownPart = 2;

// Any alignment other than right or centre draws left-aligned.
UINT AlignmentFlags(TAlignment alignment) {
    switch (alignment) {
    case TAlignment::taRightJustify:
        return DT_RIGHT;
    case TAlignment::taCenter:
        return DT_CENTER;
    default:
        return DT_LEFT;
    }
}

} // namespace

// ---- Styles ------------------------------------------------------------------------------

void TORBStyleButton::InitializeResources() {
    ColorText()->InitializeLink(kButtonText, false);
    ColorTextHover()->InitializeLink(kButtonTextHover, false);
    ColorTextPressed()->InitializeLink(kButtonTextPressed, false);
    ColorTextDisabled()->InitializeLink(kButtonTextDisabled, false);
    // TextureID is virtual, so check and radio boxes reuse this code with their own textures.
    Texture()->Initialize(TextureID());
}

const wchar_t *TORBStyleButton::TextureID() const { return kButtonTexture; }

void TORBStyleCheckBox::InitializeResources() {
    // The base call binds the text colours and the texture first; the check box then adds its two
    // line colours.
    TORBStyleButton::InitializeResources();
    ColorLine1()->InitializeLink(kLabelLine1, true);
    ColorLine2()->InitializeLink(kLabelLine2, true);
}

const wchar_t *TORBStyleCheckBox::TextureID() const { return kCheckBoxTexture; }
const wchar_t *TORBStyleRadioBox::TextureID() const { return kRadioBoxTexture; }

// ---- TORBCustomButtonSubClass ------------------------------------------------------------

TORBCustomButtonSubClass::TORBCustomButtonSubClass(IORBButtonOwner *owner) : FOwner(owner) {}

void TORBCustomButtonSubClass::BeforeDestruction() {
    obAnimationManager()->RemoveOwner(this);
    TORBObjectLinks::Release(this);
    TORBUnknownObject::BeforeDestruction();
}

void TORBCustomButtonSubClass::SetCaption(const std::wstring &value) {
    // An unchanged caption causes no repaint.
    if (FCaption == value) return;
    FCaption = value;
    Invalidate();
}

void TORBCustomButtonSubClass::SetAlignment(TAlignment value) {
    if (FAlignment == value) return;
    FAlignment = value;
    Invalidate();
}

void TORBCustomButtonSubClass::SetFlag(TORBButtonFlag flag, bool value) {
    if (FFlags.Contains(flag) == value) return;
    if (value)
        FFlags.Include(flag);
    else
        FFlags.Exclude(flag);
    // Pressed is excluded directly rather than through SetFlag, so one UpdateState covers both
    // changes.
    if (flag == TORBButtonFlag::Focused && !value) FFlags.Exclude(TORBButtonFlag::Pressed);
    UpdateState();
}

// Checks run in priority order: disabled beats everything, pressed or Down beats hot, and hot
// beats focused. An enabled button that is hot and focused is kButtonStateHot (1).
uint8_t TORBCustomButtonSubClass::CalculateState() {
    if (!Flag(TORBButtonFlag::Enabled)) return kButtonStateDisabled;
    if (Flag(TORBButtonFlag::Pressed) || Flag(TORBButtonFlag::Down)) return kButtonStatePressed;
    if (Flag(TORBButtonFlag::Hot)) return kButtonStateHot;
    if (Flag(TORBButtonFlag::Focused) || Flag(TORBButtonFlag::DefaultLook)) return kButtonStateActive;
    return kButtonStateNormal;
}

TColor TORBCustomButtonSubClass::GetTextColor() {
    TORBStyleButton *style = Style();
    TORBResourceColor *color = style->ColorText();
    // Normal and active both keep the plain text colour.
    switch (FState) {
    case kButtonStateHot:
        color = style->ColorTextHover();
        break;
    case kButtonStatePressed:
        color = style->ColorTextPressed();
        break;
    case kButtonStateDisabled:
        color = style->ColorTextDisabled();
        break;
    default:
        break;
    }
    // A state colour left at Default falls back to the plain text colour.
    if (color->GetValue() == TAlphaColor::Default) color = style->ColorText();
    return color->GetAsColor();
}

bool TORBCustomButtonSubClass::HasTransparency() {
    TORBSkinImageSetItem *image = Style()->Texture()->Image();
    // Transparent whenever no opaque image covers the button.
    return image == nullptr || image->IsEmpty() || image->GetHasAlpha();
}

void TORBCustomButtonSubClass::UpdateState() {
    const uint8_t newState = CalculateState();
    if (newState == FState) return;
    // Only leaving hot for normal or active fades; pressing or disabling switches at once. An
    // empty button rectangle, as on a check box without a mark, never fades.
    const bool fade = CanAnimate() && !IsRectEmpty(&FButtonRect) && FState == kButtonStateHot &&
                      (newState == kButtonStateNormal || newState == kButtonStateActive);
    if (fade) {
        auto paint = [this](TCanvas *canvas, const RECT &r) { DrawBackground(canvas, r); };
        auto animation = New<TORBBitmapFadingAnimation>(this, FadingDuration, TORBAnimationTransition::atLinear);
        // Frame 1 must be painted with the old state, then FState switched, then frame 2 painted
        // with the new one; swapping these steps would fade between two identical pictures.
        animation->InitializeFrame1(FButtonRect, paint);
        FState = newState;
        animation->InitializeFrame2(FButtonRect, paint);
        animation.release()->Run();
    }
    // Repeated for the path without a fade; in the fade path it is already set.
    FState = newState;
    StateChanged();
    FOwner->InvalidateRect(FBounds);
}

void TORBCustomButtonSubClass::PrepareCanvas(TCanvas *canvas) {
    canvas->Font()->SetColor(GetTextColor());
    // A clear brush draws the text without filling the box behind it.
    canvas->Brush()->SetStyle(bsClear);
}

void TORBCustomButtonSubClass::DrawContent(TCanvas *canvas) {
    if (FCaption.empty()) return;
    PrepareCanvas(canvas);
    RECT r = FTextRect;
    // "&" marks the accelerator that DialogChar answers, so it is drawn as an underline.
    obDrawTextFlags(canvas, r, FCaption, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | AlignmentFlags(FAlignment));
}

void TORBCustomButtonSubClass::DrawFocusRect(TCanvas *canvas) { obDrawFocusRect(canvas, FFocusRect, GetTextColor()); }

void TORBCustomButtonSubClass::Calculate(const RECT &r) {
    // Both start as the whole rectangle; the derived Calculate methods narrow FButtonRect and fill
    // the other rectangles.
    FBounds = r;
    FButtonRect = r;
}

void TORBCustomButtonSubClass::Click() {
    if (FOnClick) FOnClick(this);
}

void TORBCustomButtonSubClass::ClickThen(const std::function<void()> &after) {
    // The guard is taken before Click, so afterwards it can tell whether the click freed this
    // object.
    TORBAliveGuard<TORBCustomButtonSubClass> self(this);
    obWithFinally([this] { Click(); },
                  [&] {
                      if (self.Alive()) after();
                  });
}

void TORBCustomButtonSubClass::KeyDown(uint16_t &key, TShiftState) {
    // Only Space presses; key is left unchanged.
    if (key == VK_SPACE) SetFlag(TORBButtonFlag::Pressed, true);
}

void TORBCustomButtonSubClass::KeyUp(uint16_t &key, TShiftState) {
    if (key == VK_ESCAPE) {
        SetFlag(TORBButtonFlag::Pressed, false);
    } else if (key == VK_SPACE && Flag(TORBButtonFlag::Pressed)) {
        // The click may free the button (and this object with it): release the press only
        // when it is still there.
        ClickThen([this] { SetFlag(TORBButtonFlag::Pressed, false); });
    }
}

void TORBCustomButtonSubClass::MouseDown(TMouseButton button, TShiftState, POINT p) {
    // Every press recomputes Pressed: a right-click, or a press outside the bounds, clears it.
    SetFlag(TORBButtonFlag::Pressed,
            Flag(TORBButtonFlag::Enabled) && PtInRect(&FBounds, p) && button == TMouseButton::mbLeft);
}

void TORBCustomButtonSubClass::MouseMove(TShiftState shift, POINT p) {
    // Hot needs the left button to be up, so dragging across the button with it held does not
    // light it.
    SetFlag(TORBButtonFlag::Hot,
            Flag(TORBButtonFlag::Enabled) && PtInRect(&FBounds, p) && !shift.Contains(TShiftStateItem::ssLeft));
}

void TORBCustomButtonSubClass::MouseUp(TMouseButton button, TShiftState, POINT p) {
    auto release = [this] { SetFlag(TORBButtonFlag::Pressed, false); };
    // A click needs a left release inside the bounds while pressed; moving out before the release
    // cancels the click and only releases.
    if (button == TMouseButton::mbLeft && Flag(TORBButtonFlag::Pressed) && PtInRect(&FBounds, p))
        ClickThen(release);
    else
        release();
}

void TORBCustomButtonSubClass::Draw(TCanvas *canvas) {
    if (!obRectVisible(canvas, FBounds)) return;
    obSetCanvasFont(canvas, FOwner->GetFont());
    HDC dc = canvas->Handle();
    TORBClipRegionGuard clip(dc);
    // The clip is narrowed to FBounds so that nothing spills outside; an empty intersection draws
    // nothing.
    if (!obIntersectClipRect(dc, FBounds)) return;
    // While a fade runs, the animation manager paints its frame instead of the background.
    if (!obAnimationManager()->Draw(this, canvas, FButtonRect)) DrawBackground(canvas, FButtonRect);
    // The focus rectangle comes before the content, so the text is drawn over it.
    if (Flag(TORBButtonFlag::Focused)) DrawFocusRect(canvas);
    DrawContent(canvas);
}

// ---- TORBButtonSubClass ------------------------------------------------------------------

void TORBButtonSubClass::Calculate(const RECT &r) {
    TORBCustomButtonSubClass::Calculate(r);
    // The focus rectangle is the texture's content area, and the content for layout lies one pixel
    // inside it.
    FFocusRect = obRectContent(r, Style()->Texture()->ContentOffsets());
    RECT content = FFocusRect;
    InflateRect(&content, -1, -1);
    // Cleared first because the calculations below return without touching them when there is no
    // arrow or image, and an earlier layout's rectangles would otherwise stay.
    FArrowRect = RECT{};
    FImageRect = RECT{};
    // The order matters: each step takes its share out of content before the next one runs.
    CalculateArrowRect(content);
    CalculateImageRect(content);
    CalculateTextRect(content);
}

void TORBButtonSubClass::CalculateArrowRect(RECT &r) {
    if (!FHasDropDownArrow) return;
    FArrowRect = r;
    // At 192 dpi the indent is 10 and the arrow 14 wide: a content right edge of 100 gives an
    // arrow from 76 to 90 and a text right edge of 66. The drop-down part keeps the whole box as
    // its arrow.
    if (FPart != kSplitButtonDropDownPart) {
        FArrowRect.right -= Scaled(kIndent);
        FArrowRect.left = FArrowRect.right - Scaled(kDropDownArrowSize.cx);
    }
    r.right = FArrowRect.left - Scaled(kIndent);
}

bool TORBButtonSubClass::HasImage() {
    // An image list with an index of 0 or more counts, and so does a glyph alone.
    if (GetImages() && FImageIndex >= 0) return true;
    return GetGlyph() != nullptr;
}

void TORBButtonSubClass::CalculateImageRect(RECT &r) {
    if (FPart == kSplitButtonDropDownPart || !HasImage()) return;
    TORBGlyph *glyph = GetGlyph();
    const SIZE size = glyph ? glyph->FrameSize() : obGetImageListSize(GetImages(), FOwner->GetCurrentDpi());
    if (!FCaption.empty()) {
        FImageRect = RECT{r.left, 0, r.left + size.cx, 0};
        // Beside a caption the image sits at the left edge, centred vertically: a 20-pixel box
        // with a 16-pixel image gives top = r.top + 2.
        FImageRect.top = r.top + (obRectHeight(r) - size.cy) / 2;
        FImageRect.bottom = FImageRect.top + size.cy;
    } else {
        FImageRect = r;
        obRectCenter(FImageRect, size);
    }
    // The text then starts one indent past the image.
    r.left = FImageRect.right + Scaled(kIndent);
}

void TORBButtonSubClass::CalculateTextRect(const RECT &r) {
    FTextRect = r;
    InflateRect(&FTextRect, -Scaled(1), 0);
}

TORBGlyph *TORBButtonSubClass::GetGlyph() {
    // Only an owner that implements IORBGlyph supplies a glyph.
    auto *source = dynamic_cast<IORBGlyph *>(FOwner);
    return source ? source->GetGlyph() : nullptr;
}

void TORBButtonSubClass::DrawBackground(TCanvas *canvas, const RECT &r) {
    // Part 1 in the hot state uses frame 1 × 5 + 1 = 6.
    Style()->Texture()->Draw(canvas, r, FPart * kButtonStateCount + FState);
}

void TORBButtonSubClass::DrawContent(TCanvas *canvas) {
    TORBCustomButtonSubClass::DrawContent(canvas);
    if (FHasDropDownArrow)
        obDrawDropDownArrow(canvas->Handle(), FArrowRect, GetTextColor(),
                            SIZE{Scaled(kDropDownArrowSize.cx), Scaled(kDropDownArrowSize.cy)});
    if (IsRectEmpty(&FImageRect)) return;
    // A disabled button passes enabled = false to the image drawing.
    const bool enabled = FState != kButtonStateDisabled;
    if (TORBGlyph *glyph = GetGlyph())
        glyph->Draw(canvas, FImageRect, 255, enabled); // its own frame
    else
        obDrawImage(canvas, FImageRect, GetImages(), FImageIndex, enabled, true);
}

// ---- TORBCheckBoxSubClass ----------------------------------------------------------------

TORBCheckBoxSubClass::TORBCheckBoxSubClass(IORBButtonOwner *owner) : TORBCustomButtonSubClass(owner) {
    // Check boxes default to left alignment rather than the base's centre.
    FAlignment = TAlignment::taLeftJustify;
}

TORBStyleCheckBox *TORBCheckBoxSubClass::CheckBoxStyle() const { return static_cast<TORBStyleCheckBox *>(Style()); }

void TORBCheckBoxSubClass::SetCheckState(TCheckBoxState value) {
    if (FCheckState == value) return;
    FCheckState = value;
    Invalidate();
}

void TORBCheckBoxSubClass::SetShowLine(bool value) {
    // Nothing is laid out or repainted here; the rectangles change only at the next Calculate.
    FShowLine = value;
    if (value) FWordWrap = false;
}

void TORBCheckBoxSubClass::SetWordWrap(bool value) {
    FWordWrap = value;
    if (value) FShowLine = false;
}

void TORBCheckBoxSubClass::Calculate(const RECT &r) {
    TORBCustomButtonSubClass::Calculate(r);
    RECT content = r;
    // The check mark takes the left side first; the text and the line share what is left.
    CalculateCheckMarkRect(content);
    CalculateTextRect(content);
    CalculateLineRect(content);
}

void TORBCheckBoxSubClass::CalculateCheckMarkRect(RECT &r) {
    if (!FShowCheckMark) {
        // An empty rectangle here also stops fades and skips drawing the background.
        FButtonRect = RECT{};
        return;
    }
    const SIZE frame = Style()->Texture()->FrameSize();
    // With word wrap the mark sits at the top, one pixel down, instead of centred: a 17-pixel box
    // with a 13-pixel frame gives top = r.top + 2.
    const int32_t top = FWordWrap ? r.top + 1 : r.top + (obRectHeight(r) - frame.cy) / 2;
    FButtonRect = RECT{r.left, top, r.left + frame.cx, top + frame.cy};
    // The text starts one indent past the mark, less 2 pixels.
    r.left = FButtonRect.right + Scaled(kIndent) - 2;
}

void TORBCheckBoxSubClass::MeasureText(const RECT &r, SIZE &size) {
    TORBMeasureCanvasLock lock;
    TCanvas *canvas = lock.Canvas();
    obSetCanvasFont(canvas, FOwner->GetFont());
    RECT box = r;
    // The 2 by 1 inset matches the margin that CalculateTextRect later adds around the text for
    // the focus rectangle.
    if (FShowCheckMark) InflateRect(&box, -2, -1);
    size = SIZE{0, 0};
    if (!FCaption.empty()) {
        RECT measured = RECT{box.left, box.top, box.right, box.top};
        // Measured from a box of zero height, so the width limits only wrapped text.
        obDrawTextFlags(canvas, measured, FCaption, DT_CALCRECT | (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE));
        size = SIZE{obRectWidth(measured), obRectHeight(measured)};
    }
    // Wrapped text, or an empty caption, is at least one font line tall, so an empty box still has
    // a height.
    if (FWordWrap || size.cy == 0) size.cy = std::max<LONG>(size.cy, obCanvasFontHeight(canvas));
}

void TORBCheckBoxSubClass::CalculateTextRect(const RECT &r) {
    MeasureText(r, FTextSize);
    // The measured width is cut to the room left: a 100-wide box with 40-wide text, centred, spans
    // 30 to 70.
    const int32_t width = std::min<int32_t>(obRectWidth(r), FTextSize.cx);
    FTextRect = r;
    switch (FAlignment) {
    case TAlignment::taRightJustify:
        FTextRect.left = r.right - width;
        break;
    case TAlignment::taCenter:
        FTextRect.left = r.left + (obRectWidth(r) - width) / 2;
        FTextRect.right = FTextRect.left + width;
        break;
    default:
        FTextRect.right = r.left + width;
        break;
    }
    // Centred vertically, one pixel above the middle.
    FTextRect.top = r.top + (obRectHeight(r) - FTextSize.cy) / 2 - 1;
    FTextRect.bottom = FTextRect.top + FTextSize.cy;
    if (!IsRectEmpty(&FTextRect) && !FCaption.empty()) {
        FFocusRect = RECT{};
        // A box with a caption but no check mark keeps an empty focus rectangle.
        if (FShowCheckMark) {
            RECT focus = FTextRect;
            InflateRect(&focus, 2, 1);
            IntersectRect(&FFocusRect, &focus, &FBounds);
        }
    } else {
        // Without visible text, focus goes round the check mark, inset 2 pixels, or round the
        // whole bounds when that leaves nothing.
        FFocusRect = FButtonRect;
        InflateRect(&FFocusRect, -2, -2);
        if (IsRectEmpty(&FFocusRect)) FFocusRect = FBounds;
    }
}

void TORBCheckBoxSubClass::CalculateLineRect(const RECT &r) {
    FLineRect = RECT{};
    if (!FShowLine) return;
    FLineRect = r;
    // The height is made even so that a 2-pixel line sits exactly in the middle: 17 becomes 18.
    if (obRectHeight(FLineRect) % 2 != 0) ++FLineRect.bottom;
    obRectCenterVert(FLineRect, 2);
}

void TORBCheckBoxSubClass::CalculateAutoSize(int32_t &w, int32_t &h) {
    // A negative W measures against 65535, so the text is not wrapped by width.
    RECT box{0, 0, w < 0 ? kMeasureExtent : w, kMeasureExtent};
    const SIZE frame = Style()->Texture()->FrameSize();
    // The text starts where CalculateCheckMarkRect would put it.
    if (FShowCheckMark) box.left += frame.cx + Scaled(kIndent) - 2;
    SIZE text{};
    MeasureText(box, text);
    // The height covers the taller of the mark and the text plus 2.
    if (h < 0) h = std::max<int32_t>(frame.cy, text.cy + 2);
    if (w < 0) {
        w = text.cx;
        if (FShowCheckMark) {
            // At 96 dpi, 50-wide text with a 13-wide mark gives 50 + 5 + 4 + 13 = 72; an empty
            // caption gives the mark's width alone.
            if (w != 0) w += Scaled(kIndent) + 4;
            w += frame.cx;
        }
    }
}

bool TORBCheckBoxSubClass::HitTest(POINT p) const {
    // The separator line counts, so a click on it reaches the box.
    return PtInRect(&FButtonRect, p) || PtInRect(&FFocusRect, p) || PtInRect(&FLineRect, p);
}

void TORBCheckBoxSubClass::DrawBackground(TCanvas *canvas, const RECT &r) {
    // Empty when the check mark is hidden, so nothing is drawn.
    if (IsRectEmpty(&r)) return;
    // The frame index is the check state's ordinal times 5 plus the button state.
    Style()->Texture()->Draw(canvas, r, static_cast<int32_t>(FCheckState) * kButtonStateCount + FState);
}

void TORBCheckBoxSubClass::DrawContent(TCanvas *canvas) {
    if (!FCaption.empty()) {
        PrepareCanvas(canvas);
        // A left-aligned caption's box reaches the control's right edge, not only the measured
        // extent: the last glyph may be drawn a few pixels past the extent (Wine renders this
        // way), and a box as narrow as the extent cuts it off.
        RECT r = FTextRect;
        if (FAlignment == TAlignment::taLeftJustify) r.right = std::max(r.right, FBounds.right);
        // As a button's: the box answers its caption's accelerator, so the "&" before it
        // underlines the letter rather than standing in the text ("&&" is one "&").
        UINT flags = DT_END_ELLIPSIS | AlignmentFlags(FAlignment);
        // Single-line text is centred vertically; wrapped text starts at the top of its box.
        flags |= FWordWrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
        obDrawTextFlags(canvas, r, FCaption, flags);
    }
    // The text rectangle goes with the line rectangle and the two line colours to obDrawLabelLine.
    if (FShowLine)
        obDrawLabelLine(canvas, FLineRect, FTextRect, CheckBoxStyle()->ColorLine1()->GetValue(),
                        CheckBoxStyle()->ColorLine2()->GetValue());
}
