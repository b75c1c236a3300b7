// MaskEdit.h — an edit whose text follows an edit mask: fixed literal characters and places
// that take one character of a kind each, shown with a blank character until filled.
//
// The mask text has up to three fields separated by ";": the mask itself, whether the
// literals are kept in Text ("1", the default; "0" keeps only what was typed) and the blank
// character (default "_"). Mask characters: 0 a required digit, 9 an optional digit, # a digit
// or sign, L/l a letter, A/a a letter or digit, C/c any character, \ makes the next character
// a literal; anything else is a literal. Typing overwrites the place under the caret and moves
// on to the next place; Backspace and Delete blank places; literals are never removed.
#pragma once

#include "Edits.h"

#include <cstdint>
#include <string>

class TCustomMaskEdit : public TCustomEdit {
public:
    using TCustomEdit::TCustomEdit;

    // Setting it reformats the current text into the new mask (an empty mask: a plain edit).
    const std::wstring &EditMask() const { return FEditMask; }
    void SetEditMask(const std::wstring &value);
    bool IsMasked() const { return !FPlaces.empty(); }
    // What the window shows: literals and blanks included. Text (the control's) gives the
    // same with blanks as spaces, and without literals when the mask says so.
    std::wstring EditText();
    // The kind of mask place at a 0-based position of the edit text ('\0' for a literal).
    wchar_t PlaceAt(int32_t position) const;

    // With a mask: whether each required place is filled.
    bool IsComplete();

protected:
    ~TCustomMaskEdit() override = default;

    void WndProc(TMessage &message) override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    void KeyPress(wchar_t &key) override;
    std::wstring GetText() const override;
    // With a mask: the value is laid into the mask (literals at their places, the other
    // characters into the places that take them, in order).
    void SetTextBuf(const std::wstring &value) override;
    // A typed character the mask cannot take at the caret is dropped (no beep).
    virtual bool ValidateChar(wchar_t place, wchar_t ch) const;

private:
    void ParseMask();
    std::wstring FormatIntoMask(const std::wstring &value) const;
    std::wstring BlankText() const;
    int32_t NextPlace(int32_t position) const;     // the first place at or after position, or -1
    int32_t PreviousPlace(int32_t position) const; // the last place before position, or -1
    void BlankRange(std::wstring &text, int32_t start, int32_t finish) const;
    void WriteEditText(const std::wstring &text, int32_t caret);

    std::wstring FEditMask;
    std::wstring FPlaces;   // per position of the edit text: the place kind, or '\0' for a literal
    std::wstring FLiterals; // per position: the literal, or the blank for a place
    bool FSaveLiterals = true;
    wchar_t FBlank = L'_';
};
