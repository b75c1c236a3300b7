// Edits.h — the single-line edit: the system's EDIT window hooked into the control dispatch,
// with its settings kept by the object while there is no window and written into the window
// when it is made.
//
// A parent reflects the WM_COMMAND notifications and the colour questions of its child windows
// to them (CN_COMMAND, CN_CTLCOLOREDIT, CN_CTLCOLORSTATIC), so the edit hears its own EN_CHANGE,
// turned into Change (OnChange), and paints with its own Color and Font colour.
#pragma once

#include "Controls.h"
#include "ScrollTypes.h"

#include <cstdint>
#include <string>

// The reflected notifications the edit answers (CN_BASE: ScrollTypes.h).
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;

enum class TBorderStyle : uint8_t { bsNone, bsSingle };

class TCustomEdit : public TWinControl {
public:
    // 121 x 21, a Tab stop, white (clWindow), single border, AutoSelect and AutoSize on.
    explicit TCustomEdit(TComponent *owner);

    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value); // remakes the window
    // 0: no limit.
    int32_t MaxLength() const { return FMaxLength; }
    void SetMaxLength(int32_t value);
    // 0: the characters are shown.
    wchar_t PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(wchar_t value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    // The grey text the window shows while it is empty and unfocused.
    const std::wstring &TextHint() const { return FTextHint; }
    void SetTextHint(const std::wstring &value);
    bool Modified() const;
    void SetModified(bool value);

    // The selection, 0-based, in characters; 0 without a window.
    int32_t SelStart();
    void SetSelStart(int32_t value); // an empty selection at value
    int32_t SelLength();
    void SetSelLength(int32_t value); // from the current start
    std::wstring SelText();
    // Replaces the selection (the window's undo keeps it).
    void SetSelText(const std::wstring &value);
    void SelectAll();
    void ClearSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    ~TCustomEdit() override = default;

    void CreateParams(TCreateParams &params) override;
    void CreateWnd() override;
    void WndProc(TMessage &message) override;
    // The font's height, plus the frame with a border.
    bool CanAutoSize(int32_t &newWidth, int32_t &newHeight) override;
    // The text changed (EN_CHANGE): fires OnChange.
    virtual void Change();
    void DoEnter() override;

private:
    void UpdateHeight();

    bool FAutoSelect = true;
    TBorderStyle FBorderStyle = TBorderStyle::bsSingle;
    int32_t FMaxLength = 0;
    wchar_t FPasswordChar = 0;
    bool FReadOnly = false;
    std::wstring FTextHint;
    bool FModified = false;
    TBrush FBrush; // the background the window paints with (CN_CTLCOLOREDIT)
    TNotifyEvent FOnChange;
};

// The height of the font's text on the screen (its cell height).
int32_t FontTextHeight(TFont *font);

// The clipboard's Unicode text; empty when there is none or the clipboard is busy.
std::wstring ClipboardText();
// Puts the text on the clipboard; false when the clipboard cannot be opened.
bool SetClipboardText(const std::wstring &text);
