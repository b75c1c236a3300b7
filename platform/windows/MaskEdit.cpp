/*
 * Turns an edit mask into two strings with one entry per position of the edit text: the place
 * kinds and the literal or blank shown there. The window text keeps that layout. Text set from
 * outside is laid in by FormatIntoMask, and Text read back goes through GetText, which turns
 * blanks into spaces and can drop literals. Delete is handled in KeyDown, and Backspace and
 * printable keys in KeyPress; each edits a copy of the window text and writes it back with the
 * caret moved. Pasted text goes through KeyPress one character at a time, and ParseMask must run
 * after each mask change before any of this.
 */
#include "MaskEdit.h"

#include <cwctype>

namespace {

bool IsPlaceChar(wchar_t ch) {
    switch (ch) {
    case L'0':
    case L'9':
    case L'#':
    case L'L':
    case L'l':
    case L'A':
    case L'a':
    case L'C':
    case L'c':
        return true;
    default:
        return false;
    }
}

// The fields of a mask text: the mask, then the options after unescaped ";".
std::vector<std::wstring> SplitMaskFields(const std::wstring &text) {
    // Starts with one empty field, so an empty text still yields one, empty, mask field.
    std::vector<std::wstring> fields(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // Escapes are kept only while in the mask field, so "99\;99;0;*" splits into "99\;99", "0"
        // and "*"; in the later fields a backslash is ordinary.
        if (text[i] == L'\\' && i + 1 < text.size() && fields.size() == 1) {
            fields.back() += text[i];
            fields.back() += text[++i];
        } else if (text[i] == L';') {
            fields.emplace_back();
        } else {
            fields.back() += text[i];
        }
    }
    return fields;
}

} // namespace

void TCustomMaskEdit::SetEditMask(const std::wstring &value) {
    if (FEditMask == value) return;
    // The text is read under the old mask, so its blanks and literals are handled by the rules
    // that made them.
    const std::wstring current = GetText();
    FEditMask = value;
    ParseMask();
    TCustomEdit::SetTextBuf(IsMasked() ? FormatIntoMask(current) : current);
}

void TCustomMaskEdit::ParseMask() {
    FPlaces.clear();
    FLiterals.clear();
    // Defaults are reset on each parse, so options of an earlier mask do not carry over.
    FSaveLiterals = true;
    FBlank = L'_';
    if (FEditMask.empty()) return;
    const std::vector<std::wstring> fields = SplitMaskFields(FEditMask);
    // Only the first character of the option counts: "0" drops literals from Text, anything else
    // keeps them.
    if (fields.size() > 1 && !fields[1].empty()) FSaveLiterals = fields[1][0] != L'0';
    if (fields.size() > 2 && !fields[2].empty()) FBlank = fields[2][0];
    const std::wstring &mask = fields[0];
    for (size_t i = 0; i < mask.size(); ++i) {
        wchar_t ch = mask[i];
        // A backslash at the very end has nothing to escape and falls to the literal branch.
        if (ch == L'\\' && i + 1 < mask.size()) {
            // An escaped place character is a literal: "\0" shows a fixed '0'.
            FPlaces += L'\0';
            FLiterals += mask[++i];
        } else if (IsPlaceChar(ch)) {
            FPlaces += ch;
            // For the mask "(999)", FPlaces becomes literal, '9', '9', '9', literal and FLiterals
            // becomes "(___)", which is also BlankText.
            FLiterals += FBlank;
        } else {
            FPlaces += L'\0';
            FLiterals += ch;
        }
    }
}

wchar_t TCustomMaskEdit::PlaceAt(int32_t position) const {
    if (position < 0 || static_cast<size_t>(position) >= FPlaces.size()) return L'\0';
    return FPlaces[static_cast<size_t>(position)];
}

std::wstring TCustomMaskEdit::BlankText() const { return FLiterals; }

std::wstring TCustomMaskEdit::FormatIntoMask(const std::wstring &value) const {
    std::wstring result;
    size_t j = 0;
    // For the mask "99-99", the value "1234" gives "12-34", because '3' is not '-' and so goes to
    // the next place; "12-34" gives the same result, because the matching '-' is consumed; "1a"
    // gives "1_-__".
    for (size_t p = 0; p < FPlaces.size(); ++p) {
        const wchar_t place = FPlaces[p];
        if (!place) {
            // A literal given where it stands is taken; otherwise the value goes on into the
            // next place (a value without literals fills the places in order).
            if (j < value.size() && value[j] == FLiterals[p]) ++j;
            result += FLiterals[p];
            continue;
        }
        wchar_t ch = FBlank;
        if (j < value.size()) {
            const wchar_t given = value[j++];
            // A space, a blank or a character the place refuses still uses up one value character,
            // but leaves the blank.
            if (given != L' ' && given != FBlank && ValidateChar(place, given)) ch = given;
        }
        result += ch;
    }
    return result;
}

std::wstring TCustomMaskEdit::EditText() { return TCustomEdit::GetText(); }

std::wstring TCustomMaskEdit::GetText() const {
    std::wstring text = TCustomEdit::GetText();
    if (!IsMasked()) return text;
    std::wstring result;
    // Positions past the mask count as literals. With the literals option "0", "1_-34" reads back
    // as "1 34".
    for (size_t p = 0; p < text.size(); ++p) {
        const bool place = p < FPlaces.size() && FPlaces[p];
        if (!place && !FSaveLiterals) continue;
        result += place && text[p] == FBlank ? L' ' : text[p];
    }
    return result;
}

void TCustomMaskEdit::SetTextBuf(const std::wstring &value) {
    TCustomEdit::SetTextBuf(IsMasked() ? FormatIntoMask(value) : value);
}

bool TCustomMaskEdit::IsComplete() {
    const std::wstring text = EditText();
    for (size_t p = 0; p < FPlaces.size(); ++p) {
        // Only the upper-case kinds are required; a position past the text's end counts as
        // unfilled.
        const bool required = FPlaces[p] == L'0' || FPlaces[p] == L'L' || FPlaces[p] == L'A' || FPlaces[p] == L'C';
        if (required && (p >= text.size() || text[p] == FBlank)) return false;
    }
    return true;
}

bool TCustomMaskEdit::ValidateChar(wchar_t place, wchar_t ch) const {
    switch (place) {
    case L'0':
    case L'9':
        return ch >= L'0' && ch <= L'9';
    case L'#':
        return (ch >= L'0' && ch <= L'9') || ch == L'+' || ch == L'-';
    case L'L':
    case L'l':
        // Letters and digits are judged by the C library's wide classification for the current
        // locale.
        return std::iswalpha(ch) != 0;
    case L'A':
    case L'a':
        return std::iswalnum(ch) != 0;
    case L'C':
    case L'c':
        // C accepts any character from space upward.
        return ch >= L' ';
    default:
        return false;
    }
}

int32_t TCustomMaskEdit::NextPlace(int32_t position) const {
    for (auto p = static_cast<size_t>(position < 0 ? 0 : position); p < FPlaces.size(); ++p)
        if (FPlaces[p]) return static_cast<int32_t>(p);
    return -1;
}

int32_t TCustomMaskEdit::PreviousPlace(int32_t position) const {
    // The start is clamped to the mask length; position 0 gives -1.
    for (int32_t p = std::min<int32_t>(position, static_cast<int32_t>(FPlaces.size())) - 1; p >= 0; --p)
        if (FPlaces[static_cast<size_t>(p)]) return p;
    return -1;
}

void TCustomMaskEdit::BlankRange(std::wstring &text, int32_t start, int32_t finish) const {
    // Literals are skipped, and the range stops at the text's end.
    for (int32_t p = start; p < finish && static_cast<size_t>(p) < text.size(); ++p)
        if (PlaceAt(p)) text[static_cast<size_t>(p)] = FBlank;
}

void TCustomMaskEdit::WriteEditText(const std::wstring &text, int32_t caret) {
    // Bypasses this class's SetTextBuf, because the text is already in the mask layout.
    TCustomEdit::SetTextBuf(text);
    SetSelStart(caret);
}

void TCustomMaskEdit::KeyDown(uint16_t &key, TShiftState shift) {
    TCustomEdit::KeyDown(key, shift);
    // The base handler runs first; Shift+Delete is left to it.
    if (key != VK_DELETE || !IsMasked() || ReadOnly() || shift.Contains(TShiftStateItem::ssShift)) return;
    // Delete blanks the selection, or the place under the caret; the literals stay.
    std::wstring text = EditText();
    const int32_t start = SelStart(), length = SelLength();
    if (length > 0) {
        BlankRange(text, start, start + length);
    } else if (const int32_t place = NextPlace(start); place >= 0) {
        BlankRange(text, place, place + 1);
    }
    WriteEditText(text, start);
    // The key is zeroed so the Delete counts as handled here.
    key = 0;
}

void TCustomMaskEdit::KeyPress(wchar_t &key) {
    // The base handler may consume the key by setting it to 0.
    TCustomEdit::KeyPress(key);
    if (key == 0 || !IsMasked()) return;
    if (ReadOnly()) return;
    std::wstring text = EditText();
    const int32_t start = SelStart(), length = SelLength();
    if (key == L'\b') {
        // Backspace blanks the selection, or the place before the caret.
        int32_t caret = start;
        if (length > 0) {
            BlankRange(text, start, start + length);
        } else if (const int32_t place = PreviousPlace(start); place >= 0) {
            BlankRange(text, place, place + 1);
            caret = place;
        }
        WriteEditText(text, caret);
        key = 0;
        return;
    }
    if (key < L' ') return; // other control characters (Ctrl+C, Ctrl+V ...) keep their meaning
    // The character goes to the first place at or after the caret, skipping literals: with "99-99"
    // and the caret on '-', typing '5' fills position 3 and the caret moves to 4.
    const int32_t place = NextPlace(start);
    if (place < 0 || !ValidateChar(PlaceAt(place), key)) {
        key = 0;
        return;
    }
    // A selection is blanked before the typed character lands at the first place at or after its
    // start.
    if (length > 0) BlankRange(text, start, start + length);
    text[static_cast<size_t>(place)] = key;
    const int32_t next = NextPlace(place + 1);
    // After the last place the caret goes to the end of the text.
    WriteEditText(text, next < 0 ? static_cast<int32_t>(text.size()) : next);
    key = 0;
}

void TCustomMaskEdit::WndProc(TMessage &message) {
    if (message.Msg == WM_PASTE && IsMasked()) {
        // Pasted text is typed into the mask, character by character; what does not fit is dropped.
        if (ReadOnly()) return;
        // Going through KeyPress applies the same validation and caret advance as typing, so each
        // character fills the next place it fits.
        for (wchar_t ch : ClipboardText()) {
            if (ch < L' ') continue;
            KeyPress(ch);
        }
        return;
    }
    TCustomEdit::WndProc(message);
}
