// ORB.UI.Controls.DropDown.h — controls that open a popup below themselves.
//
//   TORBCustomDropDownEdit  an edit with a drop-down button at its right edge that opens a
//                           popup window; the rules for opening, closing and not reopening at
//                           once live here. The combo boxes derive from it.
//   TORBCustomDropDown      a push button (the whole control) that drops a popup down;
//   TORBDropDown            shows any control of the form (Control) in that popup.
//
// A popup that closes itself (a click outside, Esc) is freed through the main-thread queue,
// after its own event has returned; a request to open within 200 ms of the last close is
// ignored, so the click on the button that closed the popup does not open it again. Main
// thread only.
#pragma once

#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Forms.Base.h"
#include "ORB.UI.Insight.h"

#include <cstdint>
#include <windows.h>

// Draws the drop-down arrow's frames of the edit button texture (frame state + 5).
class TORBCustomDropDownEditButtonSubClass : public TORBButtonSubClass {
public:
    using TORBButtonSubClass::TORBButtonSubClass;

protected:
    ~TORBCustomDropDownEditButtonSubClass() override = default;
    void DrawBackground(TCanvas *canvas, const RECT &r) override;
};

// The whole-control button of a TORBCustomDropDown: drawn by the button style, with the arrow.
class TORBDropDownButtonSubClass : public TORBCustomDropDownEditButtonSubClass {
public:
    explicit TORBDropDownButtonSubClass(IORBButtonOwner *owner);

protected:
    ~TORBDropDownButtonSubClass() override = default;
    void DrawBackground(TCanvas *canvas, const RECT &r) override;
};

class TORBCustomDropDownEdit : public TORBCustomTextEdit {
public:
    // 320 x 240, double-buffered, focused by a click; the drop-down button shown.
    explicit TORBCustomDropDownEdit(TComponent *owner, bool inplaceMode = false);
    void AfterConstruction() override;
    // Closes the drop-down and drops the queued close before the control goes.
    void BeforeDestruction() override;

    TAlignment DropDownAlignment() const { return FDropDownAlignment; }
    void SetDropDownAlignment(TAlignment value) { FDropDownAlignment = value; }
    TORBCustomDropDownEditButtonSubClass *DropDownButton() const { return FDropDownButton.get(); }
    bool ShowDropDownButton() const { return FShowDropDownButton; }
    void SetShowDropDownButton(bool value);
    // The tick count (ms) of the last close; 0 before the first.
    uint32_t LastCloseTime() const { return FLastCloseTime; }
    TORBPopupWindow *DropDownWindow() const { return FDropDownWindow; }
    bool DroppedDown() const { return FDropDownWindow != nullptr; }
    // True opens (see the unit's note), False closes.
    void SetDroppedDown(bool value);
    const TNotifyEvent &OnDropDown() const { return FOnDropDown; }
    void SetOnDropDown(TNotifyEvent handler) { FOnDropDown = std::move(handler); }

    // Also while the focus stands in the open drop-down window.
    bool Focused() const override;
    TCursor GetCursor(POINT p) override;
    void MouseLeave() override;

    // Frees the drop-down window when there is one; the button is drawn released again.
    virtual void CloseDropDown();

protected:
    ~TORBCustomDropDownEdit() override = default;

    virtual bool IsDropDownArea(int32_t x, int32_t y);
    virtual TOwned<TORBCustomDropDownEditButtonSubClass> CreateDropDownButton();
    // A popup owned by the control; nil leaves the control closed.
    virtual TORBPopupWindow *CreateDropDownWindow();
    // Below the control, lined up by DropDownAlignment.
    virtual void ShowDropDownWindow();
    virtual void DoDropDown();
    // The tick count the reopening rule reads; tests put a clock of their own here.
    virtual uint32_t TickCount();

    bool CanCreateInnerControl() override { return false; }
    void CalculateButtons(RECT &r) override;
    // The border shows the focus also while it stands in the open drop-down window.
    void DrawEditorBackground(TCanvas *canvas, const RECT &r) override;
    void DrawEditorContent(TCanvas *canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void WndProc(TMessage &message) override;

    TOwned<TORBCustomDropDownEditButtonSubClass> FDropDownButton;

private:
    void DropDownClosed();

    TAlignment FDropDownAlignment = TAlignment::taLeftJustify;
    bool FShowDropDownButton = true;
    uint32_t FLastCloseTime = 0;
    TORBPopupWindow *FDropDownWindow = nullptr; // owned; freed by CloseDropDown
    TNotifyEvent FOnDropDown;
};

class TORBCustomDropDown : public TORBCustomDropDownEdit, public IORBGlyph {
public:
    // 25 x 25, the hand cursor, no automatic size.
    explicit TORBCustomDropDown(TComponent *owner);
    void AfterConstruction() override;

    std::wstring Caption() const { return FDropDownButton ? FDropDownButton->Caption() : std::wstring(); }
    void SetCaption(const std::wstring &value);
    TORBGlyph *Glyph() const { return FGlyph.get(); }
    void SetGlyph(const TORBGlyph *value);
    bool IsGlyphStored() const { return FGlyph && !FGlyph->IsEmpty(); }
    int32_t ImageIndex() const;
    void SetImageIndex(int32_t value);
    TCustomImageList *Images() const { return ButtonsImages(); }
    void SetImages(TCustomImageList *value) { SetButtonsImages(value); }

    // IORBGlyph: the glyph while it holds an image.
    TORBGlyph *GetGlyph() override;

protected:
    ~TORBCustomDropDown() override = default;

    TOwned<TORBCustomDropDownEditButtonSubClass> CreateDropDownButton() override;
    TOwned<TORBStyleButton> CreateStyleButton() override;
    void CalculateButtons(RECT &r) override;
    bool DialogChar(TMessage &message) override;
    void FocusChanged() override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    void KeyUp(uint16_t &key, TShiftState shift) override;
    void Paint() override;
    void UpdateTransparency() override;

private:
    TOwned<TORBGlyph> FGlyph;
};

class TORBDropDown : public TORBCustomDropDown {
public:
    using TORBCustomDropDown::TORBCustomDropDown;

    TControl *Control() const { return FControl; }
    // EInvalidArgument "The %s cannot be used as child" for the drop-down itself or a control
    // inside it. The control's destruction sets Control to nil.
    void SetControl(TControl *value);

    // Control goes back into the drop-down, hidden and not aligned, before the popup is freed.
    void CloseDropDown() override;

protected:
    ~TORBDropDown() override = default;
    // Only with a Control: the popup sizes itself to it.
    TORBPopupWindow *CreateDropDownWindow() override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    TControl *FControl = nullptr;
};

// The search sees the controls of a drop-down's popup as the drop-down's own children (the
// popup is not open while the search runs), and never Control itself.
class TORBDropDownUIInsightAdapter : public TORBUIInsightAdapterWinControl {
public:
    void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const override;
    bool IsAvailable() const override { return false; }
};

// Unit start-up describes the published styles and registers the search adapter; shut-down
// withdraws the descriptions.
void InitializeORBUIControlsDropDown();
void FinalizeORBUIControlsDropDown();
