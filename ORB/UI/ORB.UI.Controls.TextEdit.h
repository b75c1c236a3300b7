// ORB.UI.Controls.TextEdit.h — the skinned single-line edit and its parts.
//
//   TORBInnerEdit        the platform mask edit hosted inside: numeric input filtering, word
//                        deletion, direct paste and the date and time mask.
//   TORBCustomTextEdit   text, text hint, password display, input mask (text, integer, float,
//                        date and time), maximum length and read-only state; TORBEdit publishes
//                        them.
//   TORBIncrementalSearch  the type-to-find search of lists.
//
// Text in a numeric or date and time mode is kept normalised: whatever is set or pasted is
// read as a value and written back (text that is no value becomes the text of value 0);
// typing is filtered instead, so that the text stays a valid prefix. Main thread only.
#pragma once

#include "ORB.UI.Controls.BaseEditors.h"

#include "Convert.h"
#include "MaskEdit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <windows.h>

enum class TORBEditInputMask : uint8_t { eimText = 0, eimInteger = 1, eimFloat = 2, eimDateAndTime = 3 };

// A value of an edit: text, an integer, or a float (also a date and time).
using TORBEditValue = std::variant<std::wstring, int32_t, double>;

// The date and time edit format: the platform's settings with "yyyy.MM.dd" and "hh:mm:ss".
const TFormatSettings &obDateTimeEditFormatSettings();
// "yyyy.MM.dd hh:mm:ss".
const std::wstring &obDateTimeEditDisplayFormat();
// "0000.00.00 00:00:00;1;_".
const std::wstring &obDateTimeEditMask();
// Whether the character is one of the word delimiters of word deletion.
bool obIsWordDelimiter(wchar_t ch);
// The text and the caret after deleting the word before (direction -1) or after (+1) the
// caret (0-based): delimiters next to the caret go with the word beyond them.
void obDeleteWord(std::wstring &text, int32_t &caret, int32_t direction);
// Whether the text may stand in an edit of the mode while it is being typed: "-", "+", or a
// value of the mode (a float with the current or the invariant separator).
bool obIsValidEditInput(const std::wstring &text, TORBEditInputMask mode);

using TORBEditCustomDrawEvent = std::function<void(TObject *sender, TCanvas *canvas, const RECT &r, bool &handled)>;

// ---- The inner edit ----------------------------------------------------------------------

class TORBInnerEdit : public TCustomMaskEdit, public IORBInnerControl {
public:
    // No border, AutoSelect on.
    explicit TORBInnerEdit(TComponent *owner);

    TORBEditInputMask InputMask() const { return FInputMask; }
    // The date and time mode sets the edit mask and the display format as the hint.
    void SetInputMask(TORBEditInputMask value);
    const TNotifyEvent &OnPasted() const { return FOnPasted; }
    void SetOnPasted(TNotifyEvent handler) { FOnPasted = std::move(handler); }

    // IORBInnerControl
    TWinControl *GetContainer() override { return Parent(); }

protected:
    ~TORBInnerEdit() override = default;

    void KeyDown(uint16_t &key, TShiftState shift) override;
    void KeyPress(wchar_t &key) override;
    void WndProc(TMessage &message) override;

private:
    void DeleteWord(int32_t direction);
    void Paste();

    TORBEditInputMask FInputMask = TORBEditInputMask::eimText;
    bool FWordDeleted = false; // the next Backspace character belongs to the word deletion
    TNotifyEvent FOnPasted;
};

// ---- The text edit -----------------------------------------------------------------------

class TORBCustomTextEdit : public TORBCustomEdit, public IORBInplaceControl {
public:
    explicit TORBCustomTextEdit(TComponent *owner, bool inplaceMode = false);

    TORBEditInputMask InputMask() const { return FInputMask; }
    void SetInputMask(TORBEditInputMask value);
    int32_t MaxLength() const { return FMaxLength; }
    void SetMaxLength(int32_t value);
    bool PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    const std::wstring &TextHint() const { return FTextHint; }
    void SetTextHint(const std::wstring &value);
    // Named apart from the platform's Text so that the edit's own text is never confused with
    // the window text of the container.
    const std::wstring &Text() const { return FText; }
    // Normalised in the numeric and date and time modes (see the unit's note).
    void SetText(const std::wstring &value);
    TORBEditValue Value() const;
    const RECT &ContentRect() const { return FContentRect; }
    const RECT &TextRect() const { return FTextRect; }
    int32_t UpdateCount() const { return FUpdateCount; }

    void SelectAll();
    int32_t SelStart();
    void SetSelStart(int32_t value);
    int32_t SelLength();
    void SetSelLength(int32_t value);
    // The inner edit, or nullptr while there is none.
    TORBInnerEdit *InnerEdit() const;

    const TORBEditCustomDrawEvent &OnCustomDraw() const { return FOnCustomDraw; }
    void SetOnCustomDraw(TORBEditCustomDrawEvent handler) { FOnCustomDraw = std::move(handler); }

    void Localize(const std::wstring &section) override;
    void Loaded() override;

    // IORBInplaceControl
    std::wstring GetValueAsText() override;
    void SetValueAsText(const std::wstring &value) override;
    void FocusEditor() override;

protected:
    ~TORBCustomTextEdit() override = default;

    virtual void DrawText(TCanvas *canvas);
    virtual void SetTextCore(const std::wstring &value) { FText = value; }
    virtual void GetDisplayText(const std::wstring &text, std::wstring &result);
    virtual void TextToValue(const std::wstring &text, TORBEditValue &value) const;
    virtual void ValueToText(const TORBEditValue &value, std::wstring &text) const;
    virtual bool DoCustomDraw(TCanvas *canvas);

    bool CanCreateInnerControl() override;
    TOwned<TWinControl> CreateInnerControl() override;
    void CalculateContent(const RECT &r) override;
    // For descendants that give part of the text's room to something else (an image).
    void SetTextRect(const RECT &r) { FTextRect = r; }
    void GetInnerControlBounds(RECT &r) override;
    void UpdateInnerControlParams() override;
    void SetInnerControlFocus() override;
    void Paint() override;

private:
    void InnerChanged(TObject *sender);
    void InnerPasted(TObject *sender);
    std::wstring Normalize(const std::wstring &value) const;

    TORBEditInputMask FInputMask = TORBEditInputMask::eimText;
    int32_t FMaxLength = 0;
    bool FPasswordChar = false;
    bool FReadOnly = false;
    std::wstring FTextHint;
    TORBEditCustomDrawEvent FOnCustomDraw;
    RECT FContentRect{};
    std::wstring FText;
    int32_t FUpdateCount = 0;
    RECT FTextRect{};
};

class TORBEdit : public TORBCustomTextEdit {
public:
    using TORBCustomTextEdit::TORBCustomTextEdit;

protected:
    ~TORBEdit() override = default;
};

// ---- Incremental search ------------------------------------------------------------------

enum class TORBIncrementalSearchMode : uint8_t { ismSearch = 0, ismFilter = 1 };

using TORBIncrementalSearchLookupEvent = std::function<void(TObject *sender, bool &found)>;

class TORBIncrementalSearch : public TObject {
public:
    bool Active() const { return !FText.empty(); }
    TORBIncrementalSearchMode Mode() const { return FMode; }
    // On a change: stores it, and OnChange when a search is active.
    void SetMode(TORBIncrementalSearchMode value);
    const std::wstring &Text() const { return FText; }
    // Ignored while a change is under way. A non-empty text that OnLookup does not find is
    // undone; OnChange follows either way.
    void SetText(const std::wstring &value);
    int32_t TextLength() const { return FTextLength; }

    // Backspace takes the last character, Escape cancels, Space is taken during a search
    // without Alt or Ctrl. True when the key was taken.
    bool ProcessKeyDown(uint16_t key, TShiftState shift);
    // Appends a printable character (a space only during a search). True when taken.
    bool ProcessKeyPress(wchar_t ch);
    void Cancel() { SetText(std::wstring()); }
    bool Contains(const std::wstring &text) const;
    // Where the search text stands in text: start 0-based, finish = start + TextLength.
    bool GetHighlightBounds(const std::wstring &text, int32_t &start, int32_t &finish) const;

    const TORBIncrementalSearchLookupEvent &OnLookup() const { return FOnLookup; }
    void SetOnLookup(TORBIncrementalSearchLookupEvent handler) { FOnLookup = std::move(handler); }
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    bool FLocked = false;
    TORBIncrementalSearchMode FMode = TORBIncrementalSearchMode::ismSearch;
    std::wstring FText;
    int32_t FTextLength = 0;
    TORBIncrementalSearchLookupEvent FOnLookup;
    TNotifyEvent FOnChange;
};

// Unit start-up and shut-down (the published properties of the text edits).
void InitializeORBUIControlsTextEdit();
void FinalizeORBUIControlsTextEdit();
