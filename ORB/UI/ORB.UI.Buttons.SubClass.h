// ORB.UI.Buttons.SubClass.h — the logic of a skinned button apart from any window: its
// state (normal, hot, pressed, disabled, active) computed from a few flags, its layout, hit
// testing, keyboard and mouse handling and painting. A control hands these to a sub-class
// object, so that the same button serves as a whole control and as a part of another one
// (the buttons inside an edit). Coordinates are always the owner's client coordinates.
//
// Buttons are drawn from one skin texture whose frames stand in parts of five, one frame per
// state: a push button's frame is Part x 5 + state, a check box's CheckState x 5 + state.
// Leaving the hot state for normal or active cross-fades the two pictures.
#pragma once

#include "ORB.Classes.h"
#include "ORB.UI.Animation.h"
#include "ORB.UI.Resources.h"

#include "CheckBoxState.h"
#include "ControlMessages.h"
#include "Events.h"
#include "Graphics.h"
#include "Set.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

class TCustomImageList;

// ---- Styles ------------------------------------------------------------------------------

// The text colours and the texture of a push button. The colours take no alpha.
class TORBStyleButton : public TORBStyle {
public:
    using TORBStyle::TORBStyle;
    TORBResourceColor *ColorText() { return GetColor(0); }
    TORBResourceColor *ColorTextHover() { return GetColor(1); }
    TORBResourceColor *ColorTextPressed() { return GetColor(2); }
    TORBResourceColor *ColorTextDisabled() { return GetColor(3); }
    TORBResourceTexture *Texture() { return GetTexture(0); }

protected:
    ~TORBStyleButton() override = default;
    void InitializeResources() override;
    virtual const wchar_t *TextureID() const;
};

// A check box draws its check mark from its own texture and a separator line in the label
// line colours (which may be translucent).
class TORBStyleCheckBox : public TORBStyleButton {
public:
    using TORBStyleButton::TORBStyleButton;
    TORBResourceColor *ColorLine1() { return GetColor(10); }
    TORBResourceColor *ColorLine2() { return GetColor(11); }

protected:
    ~TORBStyleCheckBox() override = default;
    void InitializeResources() override;
    const wchar_t *TextureID() const override;
};

class TORBStyleRadioBox : public TORBStyleCheckBox {
public:
    using TORBStyleCheckBox::TORBStyleCheckBox;

protected:
    ~TORBStyleRadioBox() override = default;
    const wchar_t *TextureID() const override;
};

// ---- Owner interfaces ----------------------------------------------------------------------

// What a sub-class needs from the control it lives in.
class IORBButtonOwner {
public:
    virtual int32_t GetCurrentDpi() = 0;
    virtual bool GetEnabled() = 0;
    virtual TFont *GetFont() = 0;
    virtual TCustomImageList *GetImages() = 0;
    virtual TORBStyleButton *GetStyle() = 0;
    virtual void InvalidateRect(const RECT &r) = 0;
    virtual POINT ClientToScreenPoint(POINT p) = 0;
    virtual POINT ScreenToClientPoint(POINT p) = 0;

protected:
    ~IORBButtonOwner() = default;
};

// An owner that carries a glyph: the glyph texture, or nil while it is empty.
class IORBGlyph {
public:
    virtual TORBGlyph *GetGlyph() = 0;

protected:
    ~IORBGlyph() = default;
};

// ---- Sub-classes ---------------------------------------------------------------------------

// States, also the frame offset within a texture part.
constexpr uint8_t kButtonStateNormal = 0;
constexpr uint8_t kButtonStateHot = 1;
constexpr uint8_t kButtonStatePressed = 2;
constexpr uint8_t kButtonStateDisabled = 3;
constexpr uint8_t kButtonStateActive = 4; // focused, or showing the default-button look
constexpr int32_t kButtonStateCount = 5;

enum class TORBButtonFlag : uint8_t { Pressed = 0, Hot = 1, Enabled = 2, Focused = 3, Down = 4, DefaultLook = 5 };
using TORBButtonFlags = TSet<TORBButtonFlag>;

class TORBCustomButtonSubClass : public TORBUnknownObject, public IORBObjectLinksSupport, public IORBAnimateControl {
public:
    explicit TORBCustomButtonSubClass(IORBButtonOwner *owner);
    // Ends the running fade and clears the weak references to this object.
    void BeforeDestruction() override;

    IORBButtonOwner *Owner() const { return FOwner; }
    const RECT &Bounds() const { return FBounds; }
    const RECT &ButtonRect() const { return FButtonRect; }
    const RECT &FocusRect() const { return FFocusRect; }
    const RECT &TextRect() const { return FTextRect; }
    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value);
    uint8_t State() const { return FState; }
    TORBButtonFlags Flags() const { return FFlags; }
    bool Flag(TORBButtonFlag flag) const { return FFlags.Contains(flag); }
    // Nothing when unchanged. Clearing Focused also clears Pressed: a press does not survive
    // the loss of focus. The state follows.
    void SetFlag(TORBButtonFlag flag, bool value);
    const TNotifyEvent &OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }

    virtual uint8_t CalculateState();
    virtual TColor GetTextColor();
    virtual bool HasTransparency();
    virtual bool CanAnimate() { return true; }
    virtual void Calculate(const RECT &r);
    virtual void Click();
    // Space presses; Esc releases without a click; Space released while pressed clicks.
    virtual void KeyDown(uint16_t &key, TShiftState shift);
    virtual void KeyUp(uint16_t &key, TShiftState shift);

    void MouseDown(TMouseButton button, TShiftState shift, POINT p);
    void MouseMove(TShiftState shift, POINT p);
    void MouseUp(TMouseButton button, TShiftState shift, POINT p);
    // Paints the button when its bounds show on the canvas.
    void Draw(TCanvas *canvas);
    void Invalidate() { FOwner->InvalidateRect(FBounds); }
    // The new state from the flags; a change from hot to normal or active fades.
    void UpdateState();

    // IORBAnimateControl
    void Animate() override { FOwner->InvalidateRect(FButtonRect); }

protected:
    ~TORBCustomButtonSubClass() override = default;
    virtual void StateChanged() {}
    virtual void PrepareCanvas(TCanvas *canvas);
    virtual void DrawBackground(TCanvas *canvas, const RECT &r) = 0;
    virtual void DrawContent(TCanvas *canvas);
    virtual void DrawFocusRect(TCanvas *canvas);
    // Runs Click and then after only while this object still exists (the click may free it).
    void ClickThen(const std::function<void()> &after);

    TORBStyleButton *Style() const { return FOwner->GetStyle(); }
    int32_t Scaled(int32_t value) const { return MulDiv(value, FOwner->GetCurrentDpi(), 96); }

    RECT FBounds{};
    std::wstring FCaption;
    TORBButtonFlags FFlags{TORBButtonFlag::Enabled};
    IORBButtonOwner *FOwner;
    uint8_t FState = kButtonStateNormal;
    TNotifyEvent FOnClick;
    TAlignment FAlignment = TAlignment::taCenter;
    RECT FButtonRect{};
    RECT FFocusRect{};
    RECT FTextRect{};
};

// A push button, or one part of a split button (Part 0 plain, 1 main part, 2 drop-down part).
class TORBButtonSubClass : public TORBCustomButtonSubClass {
public:
    using TORBCustomButtonSubClass::TORBCustomButtonSubClass;

    bool HasDropDownArrow() const { return FHasDropDownArrow; }
    void SetHasDropDownArrow(bool value) { FHasDropDownArrow = value; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value) { FImageIndex = value; }
    uint8_t Part() const { return FPart; }
    void SetPart(uint8_t value) { FPart = value; }
    const RECT &ArrowRect() const { return FArrowRect; }
    const RECT &ImageRect() const { return FImageRect; }

    void Calculate(const RECT &r) override;

protected:
    ~TORBButtonSubClass() override = default;
    virtual void CalculateArrowRect(RECT &r);
    virtual void CalculateImageRect(RECT &r);
    virtual void CalculateTextRect(const RECT &r);
    virtual TORBGlyph *GetGlyph();
    virtual TCustomImageList *GetImages() { return FOwner->GetImages(); }
    void DrawBackground(TCanvas *canvas, const RECT &r) override;
    void DrawContent(TCanvas *canvas) override;

private:
    bool HasImage();

    bool FHasDropDownArrow = false;
    int32_t FImageIndex = -1;
    RECT FArrowRect{};
    RECT FImageRect{};
    uint8_t FPart = 0;
};

// A check box or radio box: the check mark from the texture part of the check state, the
// caption beside it and an optional separator line.
class TORBCheckBoxSubClass : public TORBCustomButtonSubClass {
public:
    explicit TORBCheckBoxSubClass(IORBButtonOwner *owner);

    TCheckBoxState CheckState() const { return FCheckState; }
    void SetCheckState(TCheckBoxState value);
    const RECT &LineRect() const { return FLineRect; }
    bool ShowCheckMark() const { return FShowCheckMark; }
    void SetShowCheckMark(bool value) { FShowCheckMark = value; }
    // ShowLine and WordWrap exclude each other: turning one on turns the other off.
    bool ShowLine() const { return FShowLine; }
    void SetShowLine(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    SIZE TextSize() const { return FTextSize; }

    bool HasTransparency() override { return true; }
    void Calculate(const RECT &r) override;
    // Fits the box to its caption: a negative W or H is computed, the other kept.
    virtual void CalculateAutoSize(int32_t &w, int32_t &h);
    // True inside the check mark, the focus rectangle or the line.
    bool HitTest(POINT p) const;

protected:
    ~TORBCheckBoxSubClass() override = default;
    virtual void CalculateCheckMarkRect(RECT &r);
    virtual void CalculateLineRect(const RECT &r);
    virtual void CalculateTextRect(const RECT &r);
    virtual void MeasureText(const RECT &r, SIZE &size);
    void DrawBackground(TCanvas *canvas, const RECT &r) override;
    void DrawContent(TCanvas *canvas) override;

private:
    TORBStyleCheckBox *CheckBoxStyle() const;

    TCheckBoxState FCheckState = TCheckBoxState::cbUnchecked;
    RECT FLineRect{};
    bool FShowCheckMark = true;
    bool FShowLine = false;
    SIZE FTextSize{};
    bool FWordWrap = false;
};
