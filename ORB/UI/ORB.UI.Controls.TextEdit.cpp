/*
 * Runs a text edit as an outer painted control that hosts a borderless mask edit as its inner
 * control and keeps its own text, FText, normalized to the input mode (text, integer, float or
 * date and time). Typed keys are filtered in TORBInnerEdit::KeyPress, then reach FText through
 * OnChange and InnerChanged. Pasted text goes through Paste, OnPasted and InnerPasted, where it is
 * normalized. Values set from outside are normalized in SetText and pushed back to the inner edit
 * by UpdateInnerControlParams, which raises FUpdateCount so the inner edit's echo is ignored. The
 * file also holds word deletion helpers, the date-time formats and the incremental search state.
 */
#include "ORB.UI.Controls.TextEdit.h"

#include "ORB.MUI.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.RTTI.h"
#include "ORB.Utils.Strings.h"

#include "Edits.h"
#include "Finally.h"
#include "ImageList.h"

#include <algorithm>

namespace {

// The key read from the localization section in Localize; its value becomes the text hint, with
// the current hint as the default.
const wchar_t *const kTextHintKey = L"th";
const wchar_t *const kDateFormat = L"yyyy.MM.dd";
const wchar_t *const kTimeFormat = L"hh:mm:ss";
const wchar_t *const kMaskOptions = L";1;_"; // literals kept in the text, "_" for blanks
constexpr wchar_t kPasswordChar = L'x';
constexpr int32_t kTextIndent = 2; // between the content and the text (96 dpi)

// The characters that end a word for word deletion.
constexpr wchar_t kWordDelimiters[] = {
    L'%', L'=', L':',  L'+', L'-',  L'\\', L'/',  L'*',  L';',      L',',      L'|',      L'(',      L')',
    L'{', L'}', L'<',  L'>', L'[',  L']',  L'.',  L'@',  L'#',      L'$',      L'^',      L'&',      L'?',
    L'!', L'"', L'\'', L' ', L'\r', L'\n', L'\t', L'\0', L'\u00AB', L'\u00BB', L'\u201C', L'\u201D', L'_'};

// Only the two separators come from InvariantFormatSettings; every other field stays as a
// default-constructed TFormatSettings has it.
TFormatSettings InvariantSettings() {
    TFormatSettings settings;
    settings.DecimalSeparator = InvariantFormatSettings.DecimalSeparator;
    settings.ThousandSeparator = InvariantFormatSettings.ThousandSeparator;
    return settings;
}

// A float as the user's locale writes it, else as the library's invariant format does.
bool TryTextToFloat(const std::wstring &text, double &value) {
    // The locale is tried first, so when both readings accept a text, the locale's reading is the
    // one that wins.
    return TryStrToFloat(text, value, FormatSettings()) || TryStrToFloat(text, value, InvariantSettings());
}

bool TryTextToDateTime(const std::wstring &text, TDateTime &value) {
    return TryStrToDateTime(text, value, obDateTimeEditFormatSettings());
}

// Anything but a double or an int32_t, a string for example, counts as 0.
double ValueAsDouble(const TORBEditValue &value) {
    if (const auto *d = std::get_if<double>(&value)) return *d;
    if (const auto *i = std::get_if<int32_t>(&value)) return *i;
    return 0;
}

// Raises the update count of an edit for one scope (decrementing cannot fail).
class TUpdateCountGuard {
public:
    // The count is lowered in the destructor, so an exception thrown inside the scope still
    // restores it.
    explicit TUpdateCountGuard(int32_t &count) : FCount(count) { ++FCount; }
    ~TUpdateCountGuard() { --FCount; }
    TUpdateCountGuard(const TUpdateCountGuard &) = delete;
    TUpdateCountGuard &operator=(const TUpdateCountGuard &) = delete;

private:
    int32_t &FCount;
};

} // namespace

// ---- Free functions ----------------------------------------------------------------------

const TFormatSettings &obDateTimeEditFormatSettings() {
    // One static object is refreshed from the current FormatSettings on each call, so locale
    // changes are followed, but a reference kept from an earlier call sees the values of the
    // latest call.
    static TFormatSettings settings;
    settings = FormatSettings(); // a copy of the current settings with the edit's own formats
    settings.LongTimeFormat = kTimeFormat;
    settings.ShortDateFormat = kDateFormat;
    settings.TimeSeparator = L':';
    settings.DateSeparator = L'.';
    return settings;
}

const std::wstring &obDateTimeEditDisplayFormat() {
    // Built once: "yyyy.MM.dd hh:mm:ss".
    static const std::wstring format = std::wstring(kDateFormat) + L" " + kTimeFormat;
    return format;
}

const std::wstring &obDateTimeEditMask() {
    // Every letter of the display format becomes the mask digit '0' and the separators stay,
    // giving "0000.00.00 00:00:00;1;_".
    static const std::wstring mask = [] {
        std::wstring result = obDateTimeEditDisplayFormat();
        for (wchar_t &ch : result)
            if (IsCharAlphaW(ch)) ch = L'0';
        return result + kMaskOptions;
    }();
    return mask;
}

// A linear search over the table, which includes L'\0' itself.
bool obIsWordDelimiter(wchar_t ch) {
    return std::find(std::begin(kWordDelimiters), std::end(kWordDelimiters), ch) != std::end(kWordDelimiters);
}

// First skips delimiters next to the caret, then one run of non-delimiters. For example, "foo bar"
// with caret 7 and direction -1 gives s=7 and p=7; p moves to 4 (the space), keep=4, the text
// becomes "foo " and the caret 4. With caret 3 and direction 1, p runs from 4 to 8, which is
// outside the text; resume is clamped to 7, leaving "foo" with the caret at 3.
void obDeleteWord(std::wstring &text, int32_t &caret, int32_t direction) {
    const auto length = static_cast<int32_t>(text.size());
    const int32_t s = std::clamp(caret, 0, length);
    // P is a 1-based character index: the character next to the caret on the side of the
    // deletion (before it for Backspace, after it for Delete).
    int32_t p = direction < 0 ? s : s + 1;
    auto inside = [&](int32_t i) { return i >= 1 && i <= length; };
    auto at = [&](int32_t i) { return text[static_cast<size_t>(i - 1)]; };
    while (inside(p) && obIsWordDelimiter(at(p))) p += direction;
    while (inside(p) && !obIsWordDelimiter(at(p))) p += direction;
    const int32_t keep = std::min(p, s), resume = std::clamp(std::max(p, s), 0, length);
    text = text.substr(0, static_cast<size_t>(std::max(keep, 0))) + text.substr(static_cast<size_t>(resume));
    caret = std::max(keep, 0);
}

// A lone sign is accepted so that a number can start with it. Modes other than integer and float
// accept any text.
bool obIsValidEditInput(const std::wstring &text, TORBEditInputMask mode) {
    if (text == L"-" || text == L"+") return true;
    switch (mode) {
    case TORBEditInputMask::eimInteger: {
        int32_t value = 0;
        return TryStrToInt(text, value);
    }
    case TORBEditInputMask::eimFloat: {
        double value = 0;
        return TryTextToFloat(text, value);
    }
    default:
        return true;
    }
}

// ---- The inner edit ----------------------------------------------------------------------

TORBInnerEdit::TORBInnerEdit(TComponent *owner) : TCustomMaskEdit(owner) {
    SetBorderStyle(TBorderStyle::bsNone);
    SetAutoSelect(true);
}

// Only date-and-time mode gets an edit mask, and its hint shows the expected format. Other modes
// clear the mask, which turns on the character filter in KeyPress.
void TORBInnerEdit::SetInputMask(TORBEditInputMask value) {
    FInputMask = value;
    const bool dateTime = value == TORBEditInputMask::eimDateAndTime;
    SetEditMask(dateTime ? obDateTimeEditMask() : std::wstring());
    SetHint(dateTime ? obDateTimeEditDisplayFormat() : std::wstring());
}

// Ctrl+Backspace and Ctrl+Delete are always consumed, even when the edit is read-only. Ctrl+A
// selects everything only when the edit is read-only, and in every case it still reaches the base
// class.
void TORBInnerEdit::KeyDown(uint16_t &key, TShiftState shift) {
    if (shift == TShiftState{TShiftStateItem::ssCtrl}) {
        switch (key) {
        case 'A':
            if (ReadOnly()) SelectAll();
            break;
        case VK_BACK:
        case VK_DELETE:
            if (!ReadOnly()) DeleteWord(key == VK_BACK ? -1 : 1);
            key = 0;
            // The character the keyboard makes of Ctrl+Backspace must not delete once more.
            FWordDeleted = true;
            return;
        default:
            break;
        }
    }
    TCustomMaskEdit::KeyDown(key, shift);
}

void TORBInnerEdit::KeyPress(wchar_t &key) {
    // std::exchange clears the flag on every key press, so only the character that directly
    // follows the word deletion is swallowed.
    const bool afterWordDeletion = std::exchange(FWordDeleted, false);
    if (afterWordDeletion && (key == L'\b' || key == 0x7F)) {
        key = 0;
        return;
    }
    // The container's key handling has seen Enter and Escape already; the window would beep.
    if (key == L'\r' || key == 0x1B) {
        key = 0;
        return;
    }
    if (key == 0x7F) { // Ctrl+Backspace's own character is never text
        key = 0;
        return;
    }
    // The filter applies only to numeric modes without an edit mask, and only to printable
    // characters. It validates the text as it would be with the selection replaced. For example,
    // "12" in integer mode with the caret at the end and key 'a' gives "12a", which fails, so the
    // key is dropped. In float mode '.' is first turned into the locale's decimal separator.
    if (EditMask().empty() && FInputMask != TORBEditInputMask::eimText && key >= L' ') {
        if (FInputMask == TORBEditInputMask::eimFloat && key == L'.') key = FormatSettings().DecimalSeparator;
        const std::wstring text = GetText();
        const auto start = static_cast<size_t>(std::min<int32_t>(SelStart(), static_cast<int32_t>(text.size())));
        const auto finish = std::min(text.size(), start + static_cast<size_t>(SelLength()));
        const std::wstring candidate = text.substr(0, start) + key + text.substr(finish);
        if (!obIsValidEditInput(candidate, FInputMask)) {
            key = 0;
            return;
        }
    }
    TCustomMaskEdit::KeyPress(key);
}

// Works from the caret alone; any selection length is ignored.
void TORBInnerEdit::DeleteWord(int32_t direction) {
    std::wstring text = GetText();
    int32_t caret = SelStart();
    obDeleteWord(text, caret, direction);
    SetText(text);
    SetSelStart(caret);
}

// A masked edit splices into EditText, which includes the literals, and sets the caret after the
// pasted part, capped at the old length. An unmasked edit replaces the selection. OnPasted then
// lets the outer edit normalize the result.
void TORBInnerEdit::Paste() {
    if (ReadOnly()) return;
    std::wstring pasted = ClipboardText();
    // One line only, as the window's own paste does.
    if (const size_t lineEnd = pasted.find_first_of(L"\r\n"); lineEnd != std::wstring::npos) pasted.resize(lineEnd);
    if (IsMasked()) {
        const std::wstring text = EditText();
        const auto start = static_cast<size_t>(std::min<int32_t>(SelStart(), static_cast<int32_t>(text.size())));
        const auto finish = std::min(text.size(), start + static_cast<size_t>(SelLength()));
        SetText(text.substr(0, start) + pasted + text.substr(finish));
        SetSelStart(static_cast<int32_t>(std::min(text.size(), start + pasted.size())));
    } else {
        SetSelText(pasted);
    }
    if (FOnPasted) FOnPasted(this);
}

void TORBInnerEdit::WndProc(TMessage &message) {
    switch (message.Msg) {
    // Every WM_PASTE takes the same path as Paste, so the inner edit's own handling never sees it.
    case WM_PASTE:
        Paste();
        return;
    case CM_TEXTCHANGED:
        // Text-change notifications are dropped while the parent is still loading.
        if (Parent() && IsLoading(Parent())) return;
        break;
    default:
        break;
    }
    TCustomMaskEdit::WndProc(message);
}

// ---- The text edit -----------------------------------------------------------------------

TORBCustomTextEdit::TORBCustomTextEdit(TComponent *owner, bool inplaceMode) : TORBCustomEdit(owner, inplaceMode) {
    SetParentColor(false);
    SetColor(clWindow);
}

// nullptr when there is no inner control or it is of another class; each caller checks for this.
TORBInnerEdit *TORBCustomTextEdit::InnerEdit() const { return dynamic_cast<TORBInnerEdit *>(InnerControl()); }

// No inner control is made once destruction has begun.
bool TORBCustomTextEdit::CanCreateInnerControl() { return !IsDestroying(this); }

TOwned<TWinControl> TORBCustomTextEdit::CreateInnerControl() {
    // The inner edit has no owner component; the returned TOwned holds it. Both events route back
    // to this edit.
    TOwned<TORBInnerEdit> inner = New<TORBInnerEdit>(nullptr);
    inner->SetOnChange([this](TObject *sender) { InnerChanged(sender); });
    inner->SetOnPasted([this](TObject *sender) { InnerPasted(sender); });
    return inner;
}

void TORBCustomTextEdit::InnerChanged(TObject *) {
    // FUpdateCount is above zero while this edit pushes its own values into the inner edit, so the
    // echo of that push is not taken as user input.
    if (FUpdateCount > 0) return;
    // Typed text is kept as it is: the key filter has kept it valid so far.
    SetTextCore(InnerEdit()->Text());
    UpdateInnerControlParams();
    Changed();
}

// A paste is normalized at once. For example, in float mode with a comma locale, "1.5" is read
// through the invariant settings and is written back as "1,5".
void TORBCustomTextEdit::InnerPasted(TObject *) {
    const std::wstring pasted = InnerEdit()->Text();
    const std::wstring normalized = Normalize(pasted);
    if (normalized == pasted && normalized == FText) return;
    SetTextCore(normalized);
    UpdateInnerControlParams();
    Changed();
}

// A round trip through TextToValue and ValueToText. Text that cannot be read becomes zero, so
// "abc" in integer mode gives "0".
std::wstring TORBCustomTextEdit::Normalize(const std::wstring &value) const {
    TORBEditValue v;
    TextToValue(value, v);
    std::wstring text;
    ValueToText(v, text);
    return text;
}

void TORBCustomTextEdit::SetText(const std::wstring &value) {
    // The raw comparison skips the parse, and the second comparison catches input that only
    // differs before normalizing.
    if (value == FText) return;
    const std::wstring normalized = Normalize(value);
    if (normalized == FText) return;
    SetTextCore(normalized);
    UpdateInnerControlParams();
    Changed();
}

TORBEditValue TORBCustomTextEdit::Value() const {
    TORBEditValue value;
    TextToValue(FText, value);
    return value;
}

// Failed parses give 0 (0.0 for float and date); text mode keeps the text as it is.
void TORBCustomTextEdit::TextToValue(const std::wstring &text, TORBEditValue &value) const {
    switch (FInputMask) {
    case TORBEditInputMask::eimInteger: {
        int32_t i = 0;
        value = TryStrToInt(text, i) ? i : 0;
        return;
    }
    case TORBEditInputMask::eimFloat: {
        // The invariant form is read too: a pasted "1.5" means what typing it means.
        double d = 0;
        value = TryTextToFloat(text, d) ? d : 0.0;
        return;
    }
    case TORBEditInputMask::eimDateAndTime: {
        TDateTime d = 0;
        value = TryTextToDateTime(text, d) ? d : 0.0;
        return;
    }
    default:
        value = text;
        return;
    }
}

void TORBCustomTextEdit::ValueToText(const TORBEditValue &value, std::wstring &text) const {
    // In date mode the value may be a string, which is parsed and becomes 0 when unreadable, or a
    // number. In either case it is written with the fixed display format.
    if (FInputMask == TORBEditInputMask::eimDateAndTime) {
        TDateTime d = ValueAsDouble(value);
        if (const auto *s = std::get_if<std::wstring>(&value); s && !TryTextToDateTime(*s, d)) d = 0;
        text = FormatDateTime(obDateTimeEditDisplayFormat(), d, obDateTimeEditFormatSettings());
        return;
    }
    if (const auto *s = std::get_if<std::wstring>(&value))
        text = *s;
    else if (const auto *i = std::get_if<int32_t>(&value))
        text = IntToStr(*i);
    else
        text = FloatToStr(std::get<double>(value), FormatSettings());
}

void TORBCustomTextEdit::SetInputMask(TORBEditInputMask value) {
    if (FInputMask == value) return;
    FInputMask = value;
    const std::wstring old = FText;
    {
        // The first push switches the inner edit's mode and mask before the normalized text
        // exists; the second push carries that text. The guard hides the inner edit's change
        // events in between.
        TUpdateCountGuard guard(FUpdateCount);
        UpdateInnerControlParams();
        SetTextCore(Normalize(FText));
        UpdateInnerControlParams();
    }
    // Text that reads the same in the new mode is no change.
    if (FText != old) Changed();
}

void TORBCustomTextEdit::SetMaxLength(int32_t value) {
    if (FMaxLength == value) return;
    FMaxLength = value;
    UpdateInnerControlParams();
}

void TORBCustomTextEdit::SetPasswordChar(bool value) {
    if (FPasswordChar == value) return;
    FPasswordChar = value;
    UpdateInnerControlParams();
    Invalidate();
}

void TORBCustomTextEdit::SetReadOnly(bool value) {
    if (FReadOnly == value) return;
    FReadOnly = value;
    UpdateInnerControlParams();
}

void TORBCustomTextEdit::SetTextHint(const std::wstring &value) {
    if (FTextHint == value) return;
    FTextHint = value;
    UpdateInnerControlParams();
    Invalidate();
}

// Nothing happens before the inner edit exists. The input mask is set before the text so that the
// mask is in place when the text arrives. The colors are written only when they differ.
void TORBCustomTextEdit::UpdateInnerControlParams() {
    TORBInnerEdit *inner = InnerEdit();
    if (!inner) return;
    TUpdateCountGuard guard(FUpdateCount);
    TORBCustomEdit::UpdateInnerControlParams();
    const TColor content = Style()->GetContentColor(Enabled()), text = Style()->GetTextColor(Enabled());
    if (inner->Color() != content) inner->SetColor(content);
    if (inner->Font()->Color() != text) inner->Font()->SetColor(text);
    inner->SetPasswordChar(FPasswordChar ? kPasswordChar : L'\0');
    inner->SetInputMask(FInputMask);
    inner->SetMaxLength(FMaxLength);
    inner->SetReadOnly(FReadOnly);
    inner->SetText(FText);
    inner->SetTextHint(FTextHint);
}

void TORBCustomTextEdit::GetDisplayText(const std::wstring &text, std::wstring &result) {
    // One kPasswordChar for each character of the text.
    result = FPasswordChar ? std::wstring(text.size(), kPasswordChar) : text;
}

// The text rectangle is the content rectangle inset by 2 pixels at 96 dpi on each side, scaled for
// the current resolution.
void TORBCustomTextEdit::CalculateContent(const RECT &r) {
    FContentRect = r;
    FTextRect = r;
    InflateRect(&FTextRect, -ScaleValue(kTextIndent), -ScaleValue(kTextIndent));
}

void TORBCustomTextEdit::GetInnerControlBounds(RECT &r) { r = FTextRect; }

void TORBCustomTextEdit::SetInnerControlFocus() {
    TORBInnerEdit *inner = InnerEdit();
    if (!inner) return;
    // Taking the focus selects the whole text (AutoSelect): a selection made before stays.
    const int32_t start = inner->SelStart(), length = inner->SelLength();
    inner->SetFocus();
    if (length > 0) {
        inner->SetSelStart(start);
        inner->SetSelLength(length);
    }
    Invalidate();
}

void TORBCustomTextEdit::DrawText(TCanvas *canvas) {
    PrepareCanvas(canvas);
    std::wstring text;
    // The hint shows only while the edit is unfocused and empty, drawn in the disabled text color.
    if (!Focused() && FText.empty()) {
        text = FTextHint;
        canvas->Font()->SetColor(Style()->ColorTextDisabled()->GetAsColor());
    } else {
        GetDisplayText(FText, text);
    }
    canvas->Brush()->SetStyle(bsClear);
    RECT r = FTextRect;
    ::DrawTextW(canvas->Handle(), text.c_str(), static_cast<int>(text.size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
}

bool TORBCustomTextEdit::DoCustomDraw(TCanvas *canvas) {
    bool handled = false;
    // The handler sets handled to stop the default text drawing.
    if (FOnCustomDraw) FOnCustomDraw(this, canvas, FContentRect, handled);
    return handled;
}

void TORBCustomTextEdit::Paint() {
    TORBCustomEdit::Paint();
    // Without the inner edit (while it is being made again) the edit draws its text itself.
    if (!InnerControl() && !DoCustomDraw(Canvas())) DrawText(Canvas());
}

void TORBCustomTextEdit::SelectAll() {
    if (TORBInnerEdit *inner = InnerEdit()) inner->SelectAll();
}

int32_t TORBCustomTextEdit::SelStart() {
    TORBInnerEdit *inner = InnerEdit();
    // 0 while no inner edit exists.
    return inner ? inner->SelStart() : 0;
}

void TORBCustomTextEdit::SetSelStart(int32_t value) {
    if (TORBInnerEdit *inner = InnerEdit()) inner->SetSelStart(value);
}

int32_t TORBCustomTextEdit::SelLength() {
    TORBInnerEdit *inner = InnerEdit();
    return inner ? inner->SelLength() : 0;
}

void TORBCustomTextEdit::SetSelLength(int32_t value) {
    if (TORBInnerEdit *inner = InnerEdit()) inner->SetSelLength(value);
}

void TORBCustomTextEdit::Localize(const std::wstring &section) {
    TORBCustomEdit::Localize(section);
    SetTextHint(LangGet(section, kTextHintKey, FTextHint));
}

void TORBCustomTextEdit::Loaded() {
    TORBCustomEdit::Loaded();
    // Text loaded with the form is reported as a change once loading is complete.
    if (!FText.empty()) Changed();
}

// Date mode returns the formatted date. Other modes return the parsed value written back out,
// which equals FText whenever FText was normalized.
std::wstring TORBCustomTextEdit::GetValueAsText() {
    TORBEditValue value;
    TextToValue(FText, value);
    if (FInputMask == TORBEditInputMask::eimDateAndTime) {
        std::wstring text;
        ValueToText(value, text);
        return text;
    }
    if (const auto *s = std::get_if<std::wstring>(&value)) return *s;
    if (const auto *i = std::get_if<int32_t>(&value)) return IntToStr(*i);
    return FloatToStr(std::get<double>(value), FormatSettings());
}

void TORBCustomTextEdit::SetValueAsText(const std::wstring &value) {
    std::wstring text;
    // The text is wrapped as a string value; outside date mode ValueToText returns it unchanged,
    // and SetText then normalizes it.
    ValueToText(TORBEditValue{value}, text);
    SetText(text);
}

void TORBCustomTextEdit::FocusEditor() {
    SetFocus();
    SelectAll();
}

// ---- Incremental search ------------------------------------------------------------------

void TORBIncrementalSearch::SetMode(TORBIncrementalSearchMode value) {
    // OnChange fires only while the search is active.
    if (FMode == value) return;
    FMode = value;
    if (Active() && FOnChange) FOnChange(this);
}

void TORBIncrementalSearch::SetText(const std::wstring &value) {
    // FLocked makes nested SetText calls, made from within the lookup or the change handler, do
    // nothing. The scope exit unlocks even when a handler throws.
    if (FLocked || value == FText) return;
    FLocked = true;
    auto unlock = obScopeExit([this] { FLocked = false; });
    const std::wstring oldText = FText;
    const int32_t oldLength = FTextLength;
    FText = value;
    FTextLength = static_cast<int32_t>(value.size());
    // A text the lookup cannot find is taken back. For example, "ab" extended to "abc" with no
    // match stays "ab". OnChange fires in either case.
    if (!value.empty() && FOnLookup) {
        bool found = false;
        FOnLookup(this, found);
        if (!found) {
            FText = oldText;
            FTextLength = oldLength;
        }
    }
    if (FOnChange) FOnChange(this);
}

bool TORBIncrementalSearch::ProcessKeyPress(wchar_t ch) {
    // Control characters and DEL are rejected, and a space only extends a search that is already
    // active. True means the character was consumed.
    if (ch < L' ' || ch == 0x7F) return false;
    if (ch == L' ' && !Active()) return false;
    SetText(FText + ch);
    return true;
}

bool TORBIncrementalSearch::ProcessKeyDown(uint16_t key, TShiftState shift) {
    switch (key) {
    case VK_BACK:
        // Backspace is reported as consumed even when the search text is already empty.
        if (!FText.empty()) SetText(FText.substr(0, FText.size() - 1));
        return true;
    case VK_ESCAPE:
        Cancel();
        return true;
    case VK_SPACE:
        // A plain space is claimed only while the search is active; its character then arrives
        // through ProcessKeyPress.
        return Active() && !shift.Contains(TShiftStateItem::ssAlt) && !shift.Contains(TShiftStateItem::ssCtrl);
    default:
        return false;
    }
}

bool TORBIncrementalSearch::Contains(const std::wstring &text) const {
    int32_t start = 0, finish = 0;
    // An inactive search matches every text.
    return !Active() || GetHighlightBounds(text, start, finish);
}

bool TORBIncrementalSearch::GetHighlightBounds(const std::wstring &text, int32_t &start, int32_t &finish) const {
    if (FText.empty()) return false;
    // Case-insensitive. Filter mode matches at any position, the other mode only as a prefix. For
    // example, "ar" in filter mode found in "Bar" gives start 1 and finish 3.
    const std::wstring lowerText = obLowerCase(text), lowerSearch = obLowerCase(FText);
    size_t position = std::wstring::npos;
    if (FMode == TORBIncrementalSearchMode::ismFilter)
        position = lowerText.find(lowerSearch);
    else if (lowerText.compare(0, lowerSearch.size(), lowerSearch) == 0)
        position = 0;
    if (position == std::wstring::npos) return false;
    start = static_cast<int32_t>(position);
    finish = start + FTextLength;
    return true;
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsTextEdit() {
    // Publishes the edit's properties with their defaults for the RTTI registry.
    // FinalizeORBUIControlsTextEdit removes both types in reverse order.
    TRTTI::RegisterType<TORBCustomTextEdit>({
        obRttiPublished<TColor>(L"Color", clWindow),
        obRttiPublishedEvent(L"OnChange"),
    });
    // Style and StyleButton are the edit's, described with it.
    TRTTI::RegisterType<TORBEdit>({
        obRttiPublished<bool>(L"AutoSize", true),
        obRttiPublished<bool>(L"Borders", true),
        obRttiProperty<&TORBEdit::Buttons>(L"Buttons", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBEdit::ButtonsImages, &TORBEdit::SetButtonsImages>(L"ButtonsImages",
                                                                              TMemberVisibility::mvPublished),
        obRttiPublished<TORBEditInputMask>(L"InputMask", TORBEditInputMask::eimText),
        obRttiPublished<int32_t>(L"MaxLength", 0),
        obRttiPublished<bool>(L"PasswordChar", false),
        obRttiPublished<bool>(L"ReadOnly", false),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<std::wstring>(L"Text"),
        obRttiPublished<std::wstring>(L"TextHint"),
    });
}

void FinalizeORBUIControlsTextEdit() {
    TRTTI::UnregisterType(ClassOf<TORBEdit>());
    TRTTI::UnregisterType(ClassOf<TORBCustomTextEdit>());
}
