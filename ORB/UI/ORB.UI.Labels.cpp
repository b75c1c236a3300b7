/*
 * Implements the skinned label and the validation label. AfterConstruction creates the style and
 * the sub-control options, and every change that affects layout runs Recalculate. Recalculate
 * aligns an attached sub-control, moves the bounds into client coordinates, and lets Calculate
 * place FTextRect and FLineRect from MeasureSize. Paint then reads only those cached rectangles,
 * drawing the background, the effect copies, the caption and the optional line in that order.
 * CanAutoSize reuses MeasureSize to fit the bounds. The validation label overrides Calculate,
 * MeasureSize and DrawBackground to reserve and draw an icon column.
 */
#include "ORB.UI.Labels.h"
#include "ORB.Geometry.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Shell.h"

#include <algorithm>
#include <cstdlib>
#include <windowsx.h>

namespace {

constexpr SIZE kLabelDefaultSize{75, 15};
constexpr int32_t kIconGap = 5; // between the validation icon and the caption (at 96 dpi)

} // namespace

// ---- TORBLabel ---------------------------------------------------------------------------

TORBLabel::TORBLabel(TComponent *owner) : TORBGraphicControl(owner) { SetDefaultSize(kLabelDefaultSize); }

void TORBLabel::AfterConstruction() {
    // The style and the options exist before the root sizes the label and asks for its
    // transparency.
    FStyle = CreateStyle();
    // The style gets the control's current DPI before anything measures with it.
    FStyle->SetTargetDPI(CurrentPPI());
    FSubControl = CreateSubControlOptions();
    TORBGraphicControl::AfterConstruction();
    // Recalculate returns early until both FStyle and FSubControl exist, so the first layout
    // happens here.
    Recalculate();
}

void TORBLabel::BeforeDestruction() {
    TORBGraphicControl::BeforeDestruction();
    // After the base teardown, the options are detached from any attached control.
    if (FSubControl) FSubControl->SetControl(nullptr);
}

TOwned<TORBStyleLabel> TORBLabel::CreateStyle() { return New<TORBStyleLabel>(this); }

TOwned<TORBLabelSubControlOptions> TORBLabel::CreateSubControlOptions() {
    return New<TORBLabelSubControlOptions>(this);
}

void TORBLabel::SetAlignment(TAlignment value) {
    if (FAlignment == value) return;
    FAlignment = value;
    Recalculate();
    Invalidate();
}

void TORBLabel::SetAlignmentVert(TVerticalAlignment value) {
    if (FAlignmentVert == value) return;
    FAlignmentVert = value;
    Recalculate();
    Invalidate();
}

void TORBLabel::SetTransparent(bool value) {
    if (FTransparent == value) return;
    FTransparent = value;
    UpdateTransparency();
    Invalidate();
}

void TORBLabel::SetURL(const std::wstring &value) {
    if (FURL == value) return;
    // The hand cursor comes and goes with the URL unless someone chose another cursor.
    const TCursor automatic = FURL.empty() ? crDefault : crHandPoint;
    FURL = value;
    if (Cursor() == automatic) SetCursor(FURL.empty() ? crDefault : crHandPoint);
    Recalculate();
    Invalidate();
}

void TORBLabel::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    TORBGraphicControl::SetBounds(left, top, width, height);
    // The layout is redone here only when a sub-control is attached, because its place depends on
    // the label's position; Resize already covers size changes.
    if (FSubControl && FSubControl->Control()) Recalculate();
}

void TORBLabel::Resize() {
    TORBGraphicControl::Resize();
    Recalculate();
}

void TORBLabel::Loaded() {
    TORBGraphicControl::Loaded();
    if (AutoSize()) AdjustSize();
}

void TORBLabel::FullRefresh() {
    // Does nothing while the component is being destroyed.
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    Recalculate();
    TORBGraphicControl::FullRefresh();
}

void TORBLabel::Recalculate() {
    if (!FStyle || !FSubControl) return;
    RECT r = BoundsRect();
    // AlignControl gets r in parent coordinates, before the offset below turns it into client
    // coordinates for Calculate.
    if (FSubControl->Control()) FSubControl->AlignControl(r);
    OffsetRect(&r, -Left(), -Top());
    Calculate(r);
}

void TORBLabel::RecalculateAndFit() {
    Recalculate();
    if (AutoSize()) AdjustSize();
    Invalidate();
}

void TORBLabel::MeasureSize(int32_t maxWidth, SIZE &size) {
    TORBMeasureCanvasLock lock;
    TCanvas *canvas = lock.Canvas();
    obSetCanvasFont(canvas, Font());
    const std::wstring caption = Caption();
    // The width is floored at 1, so a zero or negative limit never reaches the wrapped measure.
    // Without WordWrap, maxWidth plays no part.
    size = FStyle->WordWrap() ? obTextSizeWrapped(canvas, caption, std::max(maxWidth, 1)) : obTextSize(canvas, caption);
    if (FStyle->Effect() != TORBLabelEffect::sleNone) {
        // Effect copies reach EffectSize pixels out on each side, so both dimensions grow by twice
        // its magnitude; for example, a size of -3 adds 6.
        const int32_t grow = 2 * std::abs(FStyle->EffectSize());
        size.cx += grow;
        size.cy += grow;
    }
}

void TORBLabel::Calculate(RECT r) {
    SIZE size{};
    MeasureSize(obRectWidth(r), size);
    FTextRect = r;
    // Top and bottom alignment keep that edge of r, and any other value centres. For example, with
    // r 20 high and text 14 high, the text starts at r.top + 3.
    switch (FAlignmentVert) {
    case TVerticalAlignment::taAlignTop:
        FTextRect.bottom = r.top + size.cy;
        break;
    case TVerticalAlignment::taAlignBottom:
        FTextRect.top = r.bottom - size.cy;
        break;
    default:
        FTextRect.top = r.top + (obRectHeight(r) - size.cy) / 2;
        FTextRect.bottom = FTextRect.top + size.cy;
        break;
    }
    // Right alignment keeps r.right and centring splits the slack. Any other value is left
    // alignment, which keeps r.left and cuts the width to the text.
    switch (FAlignment) {
    case TAlignment::taRightJustify:
        FTextRect.left = r.right - size.cx;
        break;
    case TAlignment::taCenter:
        FTextRect.left = r.left + (obRectWidth(r) - size.cx) / 2;
        FTextRect.right = FTextRect.left + size.cx;
        break;
    default:
        FTextRect.right = r.left + size.cx;
        break;
    }
    // Clipping to r keeps FTextRect inside the area, so text larger than r is cut rather than
    // drawn outside it.
    IntersectRect(&FTextRect, &FTextRect, &r);

    FLineRect = FTextRect;
    // An odd height is made even so that a two-pixel band can be centred without a half-pixel
    // remainder; for example, height 15 becomes 16.
    if (obRectHeight(FLineRect) % 2 != 0) ++FLineRect.bottom;
    obRectCenterVert(FLineRect, 2);
    // The line spans the whole area, and obDrawLabelLine later clips the text's gap out of it.
    FLineRect.left = r.left;
    FLineRect.right = r.right;
}

bool TORBLabel::CanAutoSize(int32_t &newWidth, int32_t &newHeight) {
    // While loading, or before the style exists, the requested size is accepted unchanged; Loaded
    // calls AdjustSize afterwards.
    if (IsLoading(this) || !FStyle) return true;
    int32_t w = newWidth, h = newHeight;
    // The sub-control's share is taken off so only the caption's room is measured, and
    // CalculateAutoSize adds it back.
    FSubControl->SubtractSize(w, h);
    SIZE size{};
    // With ShowLine or WordWrap the requested width stays and only the height follows the text.
    // Otherwise both follow the unwrapped caption, measured with a limit of 0.
    if (FStyle->ShowLine()) {
        MeasureSize(w, size); // ShowLine excludes WordWrap: one line
        h = size.cy;
    } else if (FStyle->WordWrap()) {
        MeasureSize(w, size);
        h = size.cy;
    } else {
        MeasureSize(0, size);
        w = size.cx;
        h = size.cy;
    }
    FSubControl->CalculateAutoSize(w, h);
    newWidth = w;
    newHeight = h;
    return true;
}

TColor TORBLabel::TextColor() {
    const TColor fontColor = Font()->Color();
    // A font colour other than the window-text or default colour overrides the skin, including the
    // hyperlink hover colour.
    if (fontColor != clWindowText && fontColor != clDefault) return fontColor;
    // The hover colour applies only while a URL is set and the pointer is over the control;
    // MouseEnter and MouseLeave repaint so this is checked again.
    if (!FURL.empty() && MouseInControl()) return FStyle->ColorTextHyperlink()->GetAsColor();
    return FStyle->GetTextColor(Enabled());
}

void TORBLabel::Paint() {
    TORBGraphicControl::Paint();
    TCanvas *canvas = Canvas();
    DrawBackground(canvas);
    // This is a copy, because DrawTextEffects shrinks it to make room for the effect, and the
    // caption is then drawn into the shrunk rectangle.
    RECT r = FTextRect;
    DrawTextEffects(canvas, r);
    DrawText(canvas, r, TextColor());
    if (FStyle->ShowLine()) DrawLine(canvas);
}

void TORBLabel::DrawBackground(TCanvas *canvas) {
    // The content colour keeps its alpha, so a translucent skin colour blends with what lies
    // beneath. UpdateTransparency drops csOpaque in that case.
    if (!FTransparent) obFillRectAlpha(canvas, ClientRect(), FStyle->ColorContent()->GetValue());
}

void TORBLabel::DrawLine(TCanvas *canvas) {
    obDrawLabelLine(canvas, FLineRect, FTextRect, FStyle->ColorLine1()->GetValue(), FStyle->ColorLine2()->GetValue());
}

void TORBLabel::DrawText(TCanvas *canvas, RECT &r, TColor color) {
    // clNone draws nothing; with a shadow colour of clNone, every effect copy is skipped.
    if (color == clNone) return;
    obSetCanvasFont(canvas, Font());
    canvas->Font()->SetColor(color);
    if (!FURL.empty()) {
        TFontStyles style = canvas->Font()->Style();
        style.Include(TFontStyle::fsUnderline);
        canvas->Font()->SetStyle(style);
    }
    // A clear brush leaves the background behind the glyphs untouched, which the stacked effect
    // copies depend on.
    canvas->Brush()->SetStyle(bsClear);
    const std::wstring caption = Caption();
    // The box reaches the label's right edge, not only the text's measured extent: the last
    // glyph may be drawn a few pixels past the extent (Wine renders this way), and a box as
    // narrow as the extent cuts it off. It is never narrower than the measured text, so no
    // line breaks earlier than measured.
    RECT box = r;
    box.right = std::max<LONG>(box.right, ClientRect().right);
    if (FStyle->WordWrap())
        obDrawTextFlags(canvas, box, caption, DT_WORDBREAK | DT_LEFT | DT_TOP | DT_NOPREFIX);
    else
        obTextDraw(canvas, caption, box, TAlignment::taLeftJustify, TVerticalAlignment::taVerticalCenter, true);
}

void TORBLabel::DrawTextEffects(TCanvas *canvas, RECT &r) {
    const int32_t size = FStyle->EffectSize();
    const int32_t extent = std::abs(size);
    // A zero size draws nothing and leaves r at full size, even when an effect is selected.
    if (size == 0) return;
    const TColor shadow = FStyle->ColorShadow()->GetAsColor();
    auto drawAt = [&](int32_t dx, int32_t dy) {
        RECT moved = r;
        OffsetRect(&moved, dx, dy);
        DrawText(canvas, moved, shadow);
    };
    switch (FStyle->Effect()) {
    case TORBLabelEffect::sleContour:
        // For a contour, the caption is shrunk by the extent on all sides, then drawn at every
        // diagonal offset from 1 to the extent. A size of 2 gives 8 shadow copies.
        InflateRect(&r, -extent, -extent);
        for (int32_t i = 1; i <= extent; ++i) {
            drawAt(i, i);
            drawAt(i, -i);
            drawAt(-i, i);
            drawAt(-i, -i);
        }
        break;
    case TORBLabelEffect::sleShadow:
        // A positive size puts the shadow down and to the right and trims the caption's right and
        // bottom. A negative size trims left and top, so with -3 the caption moves 3 pixels right
        // and down and its shadow lands back at the original corner.
        if (size >= 0) {
            r.right -= size;
            r.bottom -= size;
        } else {
            r.left += extent;
            r.top += extent;
        }
        drawAt(size, size);
        break;
    default:
        break;
    }
}

void TORBLabel::MouseEnter() {
    TORBGraphicControl::MouseEnter();
    if (!FURL.empty()) Invalidate();
}

void TORBLabel::MouseLeave() {
    TORBGraphicControl::MouseLeave();
    if (!FURL.empty()) Invalidate();
}

void TORBLabel::Click() {
    // An assigned handler or action takes precedence, so a label with both OnClick and a URL never
    // opens the link.
    if (OnClick() || Action()) {
        TORBGraphicControl::Click();
        return;
    }
    if (!FURL.empty()) {
        obShellOpenLink(FURL);
        return;
    }
    // If a sub-control takes the focus, the click ends here.
    if (FSubControl->SetFocus()) return;
    TORBGraphicControl::Click();
}

void TORBLabel::SetTargetDPI(int32_t value) {
    if (FStyle) FStyle->SetTargetDPI(value);
}

void TORBLabel::UpdateTransparency() {
    if (!FStyle) return;
    TControlStyle style = ControlStyle();
    // The label is opaque only when it paints its whole client area in a colour without alpha;
    // otherwise whatever lies beneath must be painted first.
    if (!FTransparent && !FStyle->ColorContent()->HasAlpha())
        style.Include(TControlStyleItem::csOpaque);
    else
        style.Exclude(TControlStyleItem::csOpaque);
    SetControlStyle(style);
}

void TORBLabel::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_HITTEST:
        // With a URL set, hit tests succeed only inside FTextRect, so clicks and hovering beside
        // the text pass through the label.
        if (!FURL.empty()) {
            const POINT p{GET_X_LPARAM(message.LParam), GET_Y_LPARAM(message.LParam)};
            message.Result = PtInRect(&FTextRect, p) ? 1 : 0;
            return;
        }
        break;
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
        // The base handler runs first, so the caption and font already hold their new values when
        // the layout and auto-size are redone.
        TORBGraphicControl::WndProc(message);
        RecalculateAndFit();
        return;
    case CM_VISIBLECHANGED:
        TORBGraphicControl::WndProc(message);
        // The options are told only after the label's own visibility has changed.
        if (FSubControl) FSubControl->UpdateVisibility();
        return;
    default:
        break;
    }
    TORBGraphicControl::WndProc(message);
}

// ---- TORBValidationLabel -----------------------------------------------------------------

TORBValidationLabel::TORBValidationLabel(TComponent *owner) : TORBLabel(owner) { SetAutoSize(true); }

TOwned<TORBStyleLabel> TORBValidationLabel::CreateStyle() { return New<TORBStyleValidationLabel>(this); }

void TORBValidationLabel::SetIcon(TORBValidationLabelIcon value) {
    if (FIcon == value) return;
    FIcon = value;
    Invalidate();
}

int32_t TORBValidationLabel::IconIndent() {
    // This is the icon frame width plus a 5-pixel gap scaled to the current PPI; at 144 ppi,
    // MulDiv(5, 144, 96) is 7.
    return Style()->Icons()->FrameWidth() + MulDiv(kIconGap, CurrentPPI(), 96);
}

void TORBValidationLabel::Calculate(RECT r) {
    // The caption's area starts after the icon column, so alignment and clipping happen within the
    // remaining space.
    r.left += IconIndent();
    TORBLabel::Calculate(r);
}

void TORBValidationLabel::MeasureSize(int32_t maxWidth, SIZE &size) {
    const int32_t indent = IconIndent();
    // Only a positive limit is reduced, so the 0 that CanAutoSize passes for an unwrapped measure
    // stays 0. For example, a limit of 100 with an indent of 21 becomes 79, and it never goes
    // below 0.
    if (maxWidth > 0) maxWidth = std::max(maxWidth - indent, 0);
    TORBLabel::MeasureSize(maxWidth, size);
    // The height is at least one icon frame, so auto-size never cuts the icon off.
    size.cy = std::max<LONG>(size.cy, Style()->Icons()->FrameHeight());
    size.cx += indent;
}

void TORBValidationLabel::DrawBackground(TCanvas *canvas) {
    TORBLabel::DrawBackground(canvas);
    TORBResourceTexture *icons = Style()->Icons();
    const RECT client = ClientRect();
    const SIZE frame = icons->FrameSize();
    // The icon is centred vertically in the client area whatever the caption's vertical alignment,
    // and the frame drawn is the icon's enum value.
    const int32_t top = client.top + (obRectHeight(client) - frame.cy) / 2;
    icons->Draw(canvas, RECT{client.left, top, client.left + frame.cx, top + frame.cy}, static_cast<int32_t>(FIcon));
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUILabels() {
    // The defaults declared here match the fields and constructors: AutoSize false for a plain
    // label; the validation label republishes AutoSize with true and Icon with vliWarning.
    TRTTI::RegisterType<TORBLabel>({
        obRttiPublished<TAlignment>(L"Alignment"),
        obRttiPublished<TVerticalAlignment>(L"AlignmentVert"),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiProperty<&TORBLabel::Style>(L"Style", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBLabel::SubControl>(L"SubControl", TMemberVisibility::mvPublished),
        obRttiPublished<bool>(L"Transparent"),
        obRttiPublished<std::wstring>(L"URL"),
        obRttiPublished<TAlign>(L"Align"),
        obRttiPublished<TAnchors>(L"Anchors"),
        obRttiPublished<bool>(L"AutoSize", false),
        obRttiPublished<std::wstring>(L"Caption"),
        obRttiPublished<TCursor>(L"Cursor"),
        obRttiPublished<bool>(L"Enabled"),
        obRttiProperty<&TORBLabel::Font>(L"Font", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"Height"),
        obRttiPublished<bool>(L"ParentFont"),
        obRttiPublished<bool>(L"Visible"),
        obRttiPublished<int32_t>(L"Width"),
        obRttiPublishedEvent(L"OnClick"),
        obRttiPublishedEvent(L"OnDblClick"),
        obRttiPublishedEvent(L"OnMouseDown"),
        obRttiPublishedEvent(L"OnMouseMove"),
        obRttiPublishedEvent(L"OnMouseUp"),
    });
    // Style is the label's, described above.
    TRTTI::RegisterType<TORBValidationLabel>({
        obRttiPublished<TORBValidationLabelIcon>(L"Icon", TORBValidationLabelIcon::vliWarning),
        obRttiPublished<bool>(L"AutoSize", true),
    });
}

void FinalizeORBUILabels() {
    // The derived type is unregistered before its base, in reverse order of registration.
    TRTTI::UnregisterType(ClassOf<TORBValidationLabel>());
    TRTTI::UnregisterType(ClassOf<TORBLabel>());
}
