// ORB.UI.Buttons.h — the skinned push button, split button, check box and radio box. Each
// is a windowed control that hands its state, layout, hit testing and painting to a button
// sub-class (ORB.UI.Buttons.SubClass.h) and passes its mouse, keyboard, focus and enabled
// changes on to it.
#pragma once

#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Controls.Base.h"

#include "Actions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

class TChangeLink;
class TCustomImageList;

// ---- TORBCustomButton --------------------------------------------------------------------

class TORBCustomButton : public TORBCustomControl, public IORBButtonOwner {
public:
    // 120 x 25, hand cursor, focus on click, double buffered, Tab stop; clicks come from the
    // sub-class, not from the platform's click events.
    explicit TORBCustomButton(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TAlignment Alignment() const { return FSubClass->Alignment(); }
    void SetAlignment(TAlignment value) { FSubClass->SetAlignment(value); }
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool value);
    TORBStyleButton *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleButton *value) { FStyle->Assign(value); }
    TORBCustomButtonSubClass *SubClass() const { return FSubClass.get(); }

    // IORBButtonOwner (the rest comes with IORBControl)
    TFont *GetFont() override { return Font(); }
    TCustomImageList *GetImages() override { return nullptr; }
    TORBStyleButton *GetStyle() override { return FStyle.get(); }
    void InvalidateRect(const RECT &r) override { TORBCustomControl::InvalidateRect(r); }
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    POINT ClientToScreenPoint(POINT p) override { return ClientToScreen(p); }
    POINT ScreenToClientPoint(POINT p) override { return ScreenToClient(p); }

    // MouseInControl, a repaint in the hot state, then OnMouseEnter.
    void MouseEnter() override;
    // OnMouseLeave, then the parts leave their hot state.
    void MouseLeave() override;
    const TNotifyEvent &OnMouseEnter() const { return FOnMouseEnter; }
    void SetOnMouseEnter(TNotifyEvent handler) { FOnMouseEnter = std::move(handler); }
    void ActionChange(TObject *sender, bool checkDefaults) override;

protected:
    ~TORBCustomButton() override = default;

    using TORBCustomControl::Calculate;
    // Hands the layout rectangle to the sub-class.
    virtual void Calculate(const RECT &r);
    virtual TOwned<TORBStyleButton> CreateStyle() = 0;
    virtual TOwned<TORBCustomButtonSubClass> CreateSubClass() = 0;

    void BoundsChanged() override;
    void Calculate() override;
    bool DialogChar(TMessage &message) override;
    void DoGetHint(POINT p, std::wstring &hint) override;
    void FocusChanged() override;
    void SetTargetDPI(int32_t value) override;
    void UpdateTransparency() override;
    void Paint() override;
    void WndProc(TMessage &message) override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    void KeyUp(uint16_t &key, TShiftState shift) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    // The caption as the sub-class shows it (empty without ShowCaption).
    virtual void CaptionChanged();
    virtual void EnabledChanged();
    // The sub-classes that share painting, the mouse and the enabled state: the main one
    // here, a split button's drop-down part too.
    virtual int32_t PartCount() const { return 1; }
    virtual TORBCustomButtonSubClass *Parts(int32_t index) const;
    // Runs proc on each part while the control lives (a part's click may free it).
    void ForEachPart(const std::function<void(TORBCustomButtonSubClass *part)> &proc);

private:
    TOwned<TORBStyleButton> FStyle;
    TOwned<TORBCustomButtonSubClass> FSubClass;
    bool FShowCaption = true;
    TNotifyEvent FOnMouseEnter;
};

// ---- TORBSimpleButton --------------------------------------------------------------------

class TORBSimpleButton : public TORBCustomButton, public IORBGlyph {
public:
    explicit TORBSimpleButton(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Esc with no Shift, Ctrl or Alt clicks a Cancel button.
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value) { FCancel = value; }
    // Enter clicks a Default button while it shows the default look: always when the focus
    // is on another kind of control, and when it has the focus itself. Enter on a focused
    // button clicks that button, Default or not.
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    // Latched in the pressed look.
    bool Down() const { return FDown; }
    void SetDown(bool value);
    TORBGlyph *Glyph() const { return FGlyph.get(); }
    void SetGlyph(const TORBGlyph *value);
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value);
    // Set on the parent form after a click.
    int32_t ModalResult() const { return FModalResult; }
    void SetModalResult(int32_t value) { FModalResult = value; }
    TORBButtonSubClass *ButtonSubClass() const { return static_cast<TORBButtonSubClass *>(SubClass()); }

    // Only while enabled: DoClick, then the form's ModalResult when the button still exists.
    void Click() override;

    TCustomImageList *GetImages() override { return FImages; }
    // IORBGlyph
    TORBGlyph *GetGlyph() override;

protected:
    ~TORBSimpleButton() override;
    TOwned<TORBStyleButton> CreateStyle() override;
    TOwned<TORBCustomButtonSubClass> CreateSubClass() override;
    using TORBCustomButton::Calculate;
    void Calculate(const RECT &r) override;
    // The platform's click: OnClick or the action.
    virtual void DoClick();
    void Notification(TComponent *component, TOperation operation) override;
    void WndProc(TMessage &message) override;

private:
    void ImageListChanged(TObject *sender);

    bool FCancel = false;
    bool FDefault = false;
    bool FDown = false;
    TOwned<TORBGlyph> FGlyph;
    int32_t FImageIndex = -1;
    TCustomImageList *FImages = nullptr;
    std::unique_ptr<TChangeLink> FImagesChangeLink;
    int32_t FModalResult = 0;
};

class TPopupMenu;

// ---- TORBButton --------------------------------------------------------------------------

enum class TORBButtonKind : uint8_t { sbkNormal, sbkDropDown, sbkDropDownButton };

// A button that may show a drop-down arrow (sbkDropDown) or carry a separate drop-down part
// at its right (sbkDropDownButton), with its own click.
class TORBButton : public TORBSimpleButton {
public:
    explicit TORBButton(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBButtonKind Kind() const { return FKind; }
    void SetKind(TORBButtonKind value);
    const TNotifyEvent &OnDropDownClick() const { return FOnDropDownClick; }
    void SetOnDropDownClick(TNotifyEvent handler) { FOnDropDownClick = std::move(handler); }
    TORBButtonSubClass *DropDownSubClass() const { return FDropDownSubClass.get(); }
    // The menu the button drops down (forgotten when it goes).
    TPopupMenu *DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(TPopupMenu *value);
    // The menu's popup component becomes the button; a menu that can show itself under a
    // rectangle does so under the button, another shows at its bottom-left corner, 1 pixel down.
    void DropDown();

protected:
    ~TORBButton() override = default;
    // Without OnClick, action and modal result, a button with a drop-down menu drops it down
    // (a split button clicks the menu's default item instead when it has one).
    void DoClick() override;
    void Notification(TComponent *component, TOperation operation) override;
    using TORBSimpleButton::Calculate;
    void Calculate(const RECT &r) override;
    void KeyUp(uint16_t &key, TShiftState shift) override;
    int32_t PartCount() const override { return FDropDownSubClass ? 2 : 1; }
    TORBCustomButtonSubClass *Parts(int32_t index) const override;

private:
    void DropDownClick();

    TOwned<TORBButtonSubClass> FDropDownSubClass;
    TORBButtonKind FKind = TORBButtonKind::sbkNormal;
    TNotifyEvent FOnDropDownClick;
    TPopupMenu *FDropDownMenu = nullptr;
};

// ---- Check boxes and radio boxes -----------------------------------------------------------

class TORBCustomCheckBox;

// The sub-control of a check box is enabled only while the box is enabled and either shows
// no check mark or is checked. Below a box with a check mark it lines up with the caption.
class TORBCheckBoxSubControlOptions : public TORBSubControlOptions {
public:
    explicit TORBCheckBoxSubControlOptions(TORBCustomCheckBox *owner);
    void UpdateEnabled();
    void AlignControlToCaption(RECT &r);

protected:
    ~TORBCheckBoxSubControlOptions() override = default;
    void Changed() override;
    // Enabling the sub-control from outside cannot undo the rule.
    void ControlMessageHandled(TMessage &message) override;

private:
    TORBCustomCheckBox *FCheckBox;
};

// The box's Checked follows the action's Checked while both are equal.
class TORBCheckBoxActionLink : public TControlActionLink {
public:
    using TControlActionLink::TControlActionLink;
    bool IsCheckedLinked() const override;
    void SetChecked(bool value) override;
};

class TORBCustomCheckBox : public TORBCustomButton {
public:
    // Auto size, left aligned, not transparent; the hand cursor while the check mark shows.
    explicit TORBCustomCheckBox(TComponent *owner);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Without a click.
    bool Checked() const { return State() == TCheckBoxState::cbChecked; }
    void SetChecked(bool value);
    TCheckBoxState State() const { return CheckBoxSubClass()->CheckState(); }
    // As a user's click: the state, then the click.
    void ChangeState(TCheckBoxState value);
    void ChangeChecked(bool value);
    bool ShowCheckMark() const { return CheckBoxSubClass()->ShowCheckMark(); }
    void SetShowCheckMark(bool value);
    // ShowLine and WordWrap exclude each other: turning one on turns the other off.
    bool ShowLine() const { return CheckBoxSubClass()->ShowLine(); }
    void SetShowLine(bool value);
    bool WordWrap() const { return CheckBoxSubClass()->WordWrap(); }
    void SetWordWrap(bool value);
    TORBCheckBoxSubControlOptions *SubControl() const { return FSubControl.get(); }
    void SetSubControl(const TORBCheckBoxSubControlOptions *value) { FSubControl->Assign(value); }
    TORBCheckBoxSubClass *CheckBoxSubClass() const { return static_cast<TORBCheckBoxSubClass *>(SubClass()); }
    TORBStyleCheckBox *Style() const { return static_cast<TORBStyleCheckBox *>(TORBCustomButton::Style()); }

    // With the check mark shown, Toggle first; then the platform's click (OnClick, action).
    void Click() override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;

protected:
    ~TORBCustomCheckBox() override = default;
    virtual TOwned<TORBCheckBoxSubControlOptions> CreateSubControlOptions();
    virtual void SetState(TCheckBoxState value);
    virtual void Toggle() = 0;

    TOwned<TORBStyleButton> CreateStyle() override;
    TOwned<TORBCustomButtonSubClass> CreateSubClass() override;
    using TORBCustomButton::Calculate;
    void Calculate(const RECT &r) override;
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    void CaptionChanged() override;
    void EnabledChanged() override;
    std::unique_ptr<TControlActionLink> CreateActionLink() override;
    void ActionChange(TObject *sender, bool checkDefaults) override;
    void WndProc(TMessage &message) override;

private:
    void UpdateCursor();

    TOwned<TORBCheckBoxSubControlOptions> FSubControl;
};

class TORBCheckBox : public TORBCustomCheckBox {
public:
    using TORBCustomCheckBox::TORBCustomCheckBox;

    // Clicks cycle through grayed too.
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool value) { FAllowGrayed = value; }
    using TORBCustomCheckBox::SetState;

protected:
    ~TORBCheckBox() override = default;
    void Toggle() override;

private:
    bool FAllowGrayed = false;
};

// Checking a radio box unchecks every other radio box with the same parent and GroupIndex.
// A group is one Tab stop, as in the system's dialogs: its checked box (every box while none
// is checked); the arrow keys move to the group's next or previous box that can take the
// focus, round the group in Tab order, and check it as a click would.
class TORBRadioBox : public TORBCustomCheckBox {
public:
    using TORBCustomCheckBox::TORBCustomCheckBox;

    int32_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int32_t value);
    // The boxes of this box's group (itself included), in Tab order.
    std::vector<TORBRadioBox *> Group() const;

protected:
    ~TORBRadioBox() override = default;
    TOwned<TORBStyleButton> CreateStyle() override;
    void SetState(TCheckBoxState value) override;
    void Toggle() override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    void WndProc(TMessage &message) override;

private:
    void UpdateGroupTabStops();
    // The box the arrow leads to (forward: Right and Down), or nullptr when no other box of
    // the group can take the focus.
    TORBRadioBox *Neighbour(bool forward) const;

    int32_t FGroupIndex = 0;
};

// Whether ch is the accelerator of caption: the character after a single "&" (case ignored).
bool obIsAccelerator(wchar_t ch, const std::wstring &caption);

// Unit start-up and shut-down: the published objects of the buttons.
void InitializeORBUIButtons();
void FinalizeORBUIButtons();
