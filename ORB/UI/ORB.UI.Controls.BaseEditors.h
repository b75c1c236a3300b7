// ORB.UI.Controls.BaseEditors.h — what every skinned editor is built from.
//
//   TORBCustomInplaceContainer  a skinned control that hosts one platform window control (the
//                               inner control) and makes it behave as a part of itself: its
//                               mouse, keys, focus and context menu reach the container.
//   TORBCustomEdit              the container with a skinned frame, a row of edit buttons at its
//                               right edge and an in-place mode for editing cells of a list.
//   TORBEditButton(s)           the buttons, each painted by a button sub-class.
//   TORBStyleEdit               the frame, content and text colours.
//
// Main thread only.
#pragma once

#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Controls.Base.h"

#include "Collection.h"
#include "ControlMessages.h"
#include "Controls.h"
#include "Events.h"
#include "WindowMethodHook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <windows.h>

class TCanvas;
class TChangeLink;
class TCustomImageList;
class TORBEditButtons;
class TORBCustomEdit;

// ---- Styles ------------------------------------------------------------------------------

class TORBStyleEdit : public TORBStyle {
public:
    using TORBStyle::TORBStyle;
    TORBResourceColor *ColorBorder() { return GetColor(0); }
    TORBResourceColor *ColorBorderFocused() { return GetColor(1); }
    TORBResourceColor *ColorContent() { return GetColor(2); }
    TORBResourceColor *ColorContentDisabled() { return GetColor(3); }
    TORBResourceColor *ColorText() { return GetColor(4); }
    TORBResourceColor *ColorTextDisabled() { return GetColor(5); }
    void SetColorBorder(const TORBResourceColor *value) { SetColor(0, value); }
    void SetColorBorderFocused(const TORBResourceColor *value) { SetColor(1, value); }
    void SetColorContent(const TORBResourceColor *value) { SetColor(2, value); }
    void SetColorContentDisabled(const TORBResourceColor *value) { SetColor(3, value); }
    void SetColorText(const TORBResourceColor *value) { SetColor(4, value); }
    void SetColorTextDisabled(const TORBResourceColor *value) { SetColor(5, value); }

    TColor GetContentColor(bool enabled);
    TColor GetTextColor(bool enabled);
    // The frame of r. On Windows 11 a 1-pixel frame in ColorBorder and, when focused, a bottom
    // strip of 2 scaled pixels in ColorBorderFocused that is then excluded from the canvas's
    // clip; before, a 1-pixel frame in ColorBorderFocused when focused, else ColorBorder.
    void DrawBorders(TCanvas *canvas, const RECT &r, bool focused);

protected:
    ~TORBStyleEdit() override = default;
    void InitializeResources() override;
};

// The buttons inside an edit take the edit box's button colours and texture.
class TORBStyleEditButton : public TORBStyleButton {
public:
    using TORBStyleButton::TORBStyleButton;

protected:
    ~TORBStyleEditButton() override = default;
    void InitializeResources() override;
    const wchar_t *TextureID() const override;
};

// ---- Interfaces --------------------------------------------------------------------------

// An editor with edit buttons.
class IORBButtonEdit {
public:
    virtual TORBEditButtons *GetButtons() = 0;

protected:
    ~IORBButtonEdit() = default;
};

// The platform control a container hosts.
class IORBInnerControl {
public:
    virtual TWinControl *GetContainer() = 0;

protected:
    ~IORBInnerControl() = default;
};

// What a list uses to drive an in-place editor.
class IORBInplaceControl {
public:
    // The value as text (TextToValue, then as a string).
    virtual std::wstring GetValueAsText() = 0;
    // Text := ValueToText(the text).
    virtual void SetValueAsText(const std::wstring &value) = 0;
    // SetFocus, then SelectAll.
    virtual void FocusEditor() = 0;

protected:
    ~IORBInplaceControl() = default;
};

// ---- Edit buttons ------------------------------------------------------------------------

class TORBEditButton;

// The painter of one edit button: its click fires the button's OnClick with the button as
// Sender; entering the pressed state hides a pending hint.
class TORBEditButtonSubClass : public TORBButtonSubClass {
public:
    TORBEditButtonSubClass(IORBButtonOwner *owner, TORBEditButton *button);

protected:
    ~TORBEditButtonSubClass() override = default;
    void StateChanged() override;

private:
    TORBEditButton *FButton;
};

class TORBEditButton : public TORBCollectionItem {
public:
    explicit TORBEditButton(TCollection *collection);
    void AfterConstruction() override;

    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value) { FHint = value; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    // In 96-DPI pixels.
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value);
    const TNotifyEvent &OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }

    TORBEditButtonSubClass *SubClass() const { return FSubClass.get(); }
    void Assign(const TPersistent *source) override;

protected:
    ~TORBEditButton() override = default;

private:
    friend class TORBEditButtonSubClass;
    void UpdateSubClassCaption();

    std::wstring FCaption;
    bool FEnabled = true;
    std::wstring FHint;
    int32_t FImageIndex = -1;
    bool FVisible = true;
    int32_t FWidth = 18;
    TNotifyEvent FOnClick;
    TOwned<TORBEditButtonSubClass> FSubClass;
};

class TORBEditButtons : public TCollection {
public:
    explicit TORBEditButtons(IORBButtonOwner *owner);

    IORBButtonOwner *Owner() const { return FOwner; }
    TORBEditButton *Items(int32_t index) const { return static_cast<TORBEditButton *>(TCollection::Items(index)); }
    // A new button with the caption, inside one update.
    TORBEditButton *Add(const std::wstring &caption = std::wstring());
    // Every painter, first to last.
    void Draw(TCanvas *canvas);
    // From last to first, the first button whose painter's bounds contain p.
    bool FindByPoint(POINT p, TORBEditButton *&button);
    void MouseDown(TMouseButton button, TShiftState shift, POINT p);
    void MouseMove(TShiftState shift, POINT p);
    void MouseUp(TMouseButton button, TShiftState shift, POINT p);
    // Every painter gets a move to a point outside every button, so hot states clear.
    void MouseLeave();

protected:
    ~TORBEditButtons() override = default;
    // Any change of an item makes the owner edit recalculate.
    void Update(TCollectionItem *item) override;

private:
    IORBButtonOwner *FOwner;
};

// ---- The in-place container ----------------------------------------------------------------

class TORBCustomInplaceContainer : public TORBCustomControl {
public:
    explicit TORBCustomInplaceContainer(TComponent *owner);

    TWinControl *InnerControl() const { return FInnerControl.get(); }
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

    // Passes the focus to the inner control when there is one.
    void SetFocus() override;
    // The container or its inner control has the focus.
    bool Focused() const override;

protected:
    ~TORBCustomInplaceContainer() override = default;

    virtual void GetInnerControlBounds(RECT &r);
    virtual void UpdateInnerControlBounds();
    virtual void UpdateInnerControlParams();
    // Sees the inner control's messages first; next is the control's own window method.
    virtual void InnerControlWndProc(TMessage &message, const TWndMethod &next);
    virtual void SetInnerControlFocus();
    // Unless loading: DoChanged; then Invalidate.
    virtual void Changed();
    virtual void DoChanged();

    // Takes the inner control over and hooks it into the container (parent, mouse, window
    // procedure, bounds, parameters).
    void AttachInnerControl(TOwned<TWinControl> control);
    // Unhooks the inner control and frees it.
    void FreeInnerControl();

    void WndProc(TMessage &message) override;
    void DoEnter() override;
    void DoExit() override;

private:
    void InnerMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void InnerMouseMove(TShiftState shift, int x, int y);
    void InnerMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    bool OfferKey(TMessage &message);

    TOwned<TWinControl> FInnerControl;
    std::unique_ptr<TWindowMethodHook> FInnerHook; // on the inner control while the container holds it
    TNotifyEvent FOnChange;
};

// ---- The edit with buttons ---------------------------------------------------------------

class TORBCustomEdit : public TORBCustomInplaceContainer,
                       public IORBCursorProvider,
                       public IORBButtonEdit,
                       public IORBButtonOwner {
public:
    // Opaque, a Tab stop, 121 x 21; AutoSize and Borders on unless inplaceMode (an editor
    // for a cell of a list, see CreateInplace).
    //
    // Outside in-place mode each visible, enabled edit button is a Tab stop of its own, as a
    // button beside a text box is in the system's dialogs: Tab in the text moves on to the
    // first of them (Shift+Tab into the edit comes to the last), shows the focus on it and hides
    // the caret; Space or Enter clicks it; Tab past the last one leaves the edit, and Shift+Tab
    // goes back towards the text. Any other key or a click returns the keyboard to the text; a
    // button keeps it while a window it opened has the focus.
    explicit TORBCustomEdit(TComponent *owner, bool inplaceMode = false);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // An in-place editor of class T for the cell params describes: no borders, no AutoSize,
    // owned by and standing on params.Parent, its OnKeyDown from params and its OnExit the
    // params' OnApply, its left edge 2 scaled pixels left of the cell's text.
    template <typename T> static T *CreateInplace(const TORBInplaceInfo &params) {
        T *edit = NewComponent<T>(params.Parent, true);
        edit->InitializeInplace(params);
        return edit;
    }

    bool Borders() const { return FBorders; }
    void SetBorders(bool value);
    TORBEditButtons *Buttons() const { return FButtons.get(); }
    void SetButtons(const TORBEditButtons *value);
    TCustomImageList *ButtonsImages() const { return FButtonsImages; }
    void SetButtonsImages(TCustomImageList *value);
    bool InplaceMode() const { return FInplaceMode; }
    TORBStyleEdit *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleEdit *value) { FStyle->Assign(value); }
    TORBStyleButton *StyleButton() const { return FStyleButton.get(); }
    void SetStyleButton(const TORBStyleButton *value) { FStyleButton->Assign(value); }

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void Localize(const std::wstring &section) override;
    void MouseLeave() override;

    // IORBCursorProvider: the hand over an enabled edit button, else Cursor.
    TCursor GetCursor(POINT p) override;
    // IORBButtonEdit
    TORBEditButtons *GetButtons() override { return FButtons.get(); }
    // IORBButtonOwner (the rest comes with IORBControl)
    TFont *GetFont() override { return Font(); }
    TCustomImageList *GetImages() override { return FButtonsImages; }
    TORBStyleButton *GetStyle() override { return GetStyleButton(); }
    void InvalidateRect(const RECT &r) override { TORBCustomControl::InvalidateRect(r); }
    int32_t GetCurrentDpi() override { return CurrentPPI(); }
    bool GetEnabled() override { return Enabled(); }
    POINT ClientToScreenPoint(POINT p) override { return ClientToScreen(p); }
    POINT ScreenToClientPoint(POINT p) override { return ScreenToClient(p); }

    // The index of the edit button that has the keyboard, or -1 while the text has it.
    int32_t KeyboardButton() const { return FKeyboardButton; }

protected:
    ~TORBCustomEdit() override;

    virtual void PrepareCanvas(TCanvas *canvas);
    virtual TOwned<TORBStyleButton> CreateStyleButton();
    virtual bool CanCreateInnerControl();
    virtual TOwned<TWinControl> CreateInnerControl() { return nullptr; }
    virtual void DestroyInnerControl();
    virtual int32_t GetTextHeight();
    using TORBCustomControl::Calculate;
    virtual void Calculate(RECT r);
    virtual void CalculateAutoHeight(int32_t &height);
    virtual void CalculateButtons(RECT &r);
    virtual void CalculateContent(const RECT &) {}
    virtual void DrawEditorContent(TCanvas *) {}
    virtual void DrawEditorBackground(TCanvas *canvas, const RECT &r);
    virtual TORBStyleButton *GetStyleButton() { return FStyleButton.get(); }

    void GetInnerControlBounds(RECT &r) override;
    void BoundsChanged() override;
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    void CreateHandle() override;
    void Calculate() override;
    void DoGetHint(POINT p, std::wstring &hint) override;
    void FocusChanged() override;
    void Notification(TComponent *component, TOperation operation) override;
    void Paint() override;
    void SetTargetDPI(int32_t value) override;
    void WndProc(TMessage &message) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

    int32_t ScaleValue(int32_t value) const { return MulDiv(value, CurrentPPI(), 96); }

private:
    void InitializeInplace(const TORBInplaceInfo &params);
    void ImagesChanged(TObject *sender);
    bool CanTakeKeyboard(int32_t index) const;
    // The next button after index (-1: before the first) that can take the keyboard, going
    // forward or back; -1 when there is none.
    int32_t NextKeyboardButton(int32_t index, bool forward) const;
    void SetKeyboardButton(int32_t index);
    // The focus look of the buttons and the caret of the text follow KeyboardButton.
    void UpdateKeyboardLook();
    bool InnerHasFocus() const;
    // A key the inner control is about to get: true when the buttons took it.
    bool ButtonKey(uint16_t key);

    int32_t FKeyboardButton = -1;
    bool FCaretHidden = false;
    bool FBorders = true;
    TOwned<TORBEditButtons> FButtons;
    TCustomImageList *FButtonsImages = nullptr;
    TOwned<TChangeLink> FButtonsImagesLink;
    bool FInplaceMode = false;
    TOwned<TORBStyleEdit> FStyle;
    TOwned<TORBStyleButton> FStyleButton;
};

// Unit start-up and shut-down (the published objects of the editors).
void InitializeORBUIControlsBaseEditors();
void FinalizeORBUIControlsBaseEditors();
