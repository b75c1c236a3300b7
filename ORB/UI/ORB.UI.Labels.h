// ORB.UI.Labels.h — the skinned label: a control without a window that places its caption
// within its client area in both directions, wraps it or draws a separator line beside it,
// outlines or shadows it, can act as a hyperlink, and keeps an attached sub-control beside
// itself; and the validation label, which puts a status icon in front of the caption.
#pragma once

#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Labels.Styles.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TORBLabelSubControlOptions : public TORBSubControlOptions {
public:
    using TORBSubControlOptions::TORBSubControlOptions;

protected:
    ~TORBLabelSubControlOptions() override = default;
};

class TORBLabel : public TORBGraphicControl {
public:
    // 75 x 15, left aligned, vertically centred, transparent.
    explicit TORBLabel(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    TVerticalAlignment AlignmentVert() const { return FAlignmentVert; }
    void SetAlignmentVert(TVerticalAlignment value);
    const RECT &LineRect() const { return FLineRect; }
    const RECT &TextRect() const { return FTextRect; }
    TORBStyleLabel *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleLabel *value) { FStyle->Assign(value); }
    TORBLabelSubControlOptions *SubControl() const { return FSubControl.get(); }
    void SetSubControl(const TORBLabelSubControlOptions *value) { FSubControl->Assign(value); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    // While a URL is set the label is a hyperlink: it answers the mouse only over its text,
    // shows the hand cursor (unless another cursor was set) and opens the URL on a click.
    const std::wstring &URL() const { return FURL; }
    void SetURL(const std::wstring &value);

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void Loaded() override;
    // A style change also moves the text: the layout is computed again first.
    void FullRefresh() override;
    void MouseEnter() override;
    void MouseLeave() override;
    // OnClick or the action when assigned; else the URL opens; else the sub-control takes
    // the focus; only when there is none of these, the platform's click.
    void Click() override;
    // The colour the caption is drawn in now.
    TColor TextColor();

protected:
    ~TORBLabel() override = default;

    virtual TOwned<TORBStyleLabel> CreateStyle();
    virtual TOwned<TORBLabelSubControlOptions> CreateSubControlOptions();
    // TextRect and LineRect within r.
    virtual void Calculate(RECT r);
    virtual void DrawBackground(TCanvas *canvas);
    virtual void DrawLine(TCanvas *canvas);
    virtual void DrawText(TCanvas *canvas, RECT &r, TColor color);
    virtual void DrawTextEffects(TCanvas *canvas, RECT &r);
    // The caption's size, wrapped at maxWidth with WordWrap, grown by the effect.
    virtual void MeasureSize(int32_t maxWidth, SIZE &size);

    void Recalculate();
    void Paint() override;
    void Resize() override;
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    void SetTargetDPI(int32_t value) override;
    void UpdateTransparency() override;
    void WndProc(TMessage &message) override;

private:
    void RecalculateAndFit();

    TAlignment FAlignment = TAlignment::taLeftJustify;
    TVerticalAlignment FAlignmentVert = TVerticalAlignment::taVerticalCenter;
    RECT FLineRect{};
    TOwned<TORBStyleLabel> FStyle;
    TOwned<TORBLabelSubControlOptions> FSubControl;
    RECT FTextRect{};
    bool FTransparent = true;
    std::wstring FURL;
};

enum class TORBValidationLabelIcon : uint8_t { vliSuccess, vliWarning, vliError, vliCriticalWarning, vliInformation };

// A label with a status icon at its left (a frame of the style's icon texture per icon).
// AutoSize is on by default.
class TORBValidationLabel : public TORBLabel {
public:
    explicit TORBValidationLabel(TComponent *owner);

    TORBValidationLabelIcon Icon() const { return FIcon; }
    void SetIcon(TORBValidationLabelIcon value);
    TORBStyleValidationLabel *Style() const { return static_cast<TORBStyleValidationLabel *>(TORBLabel::Style()); }
    // The room the icon takes in front of the caption.
    int32_t IconIndent();

protected:
    ~TORBValidationLabel() override = default;
    TOwned<TORBStyleLabel> CreateStyle() override;
    void Calculate(RECT r) override;
    void DrawBackground(TCanvas *canvas) override;
    void MeasureSize(int32_t maxWidth, SIZE &size) override;

private:
    TORBValidationLabelIcon FIcon = TORBValidationLabelIcon::vliWarning;
};

// Unit start-up and shut-down: the published objects of the labels.
void InitializeORBUILabels();
void FinalizeORBUILabels();
