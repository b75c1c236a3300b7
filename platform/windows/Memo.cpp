/*
 * TMemoStrings shows the memo's text as a TStringList. It reads the text back from the memo on
 * each access and writes the lines back joined by CR LF after each change. Inside an update
 * bracket it works on the cached list and writes it once when the bracket ends. TCustomMemo
 * derives the window style from its scroll-bar and selection settings, remakes the window when
 * they change, keeps its margins following the font, and raises Change for text set by the
 * program.
 */
#include "Memo.h"

#include "ControlMessages.h"

namespace {

const wchar_t kLineBreak[] = L"\r\n";

bool HasHorizontalBar(TScrollStyle style) {
    return style == TScrollStyle::ssHorizontal || style == TScrollStyle::ssBoth;
}
bool HasVerticalBar(TScrollStyle style) { return style == TScrollStyle::ssVertical || style == TScrollStyle::ssBoth; }

} // namespace

// ---------------------------------------------------------------------------------------
// TMemoStrings

TMemoStrings::TMemoStrings(TCustomMemo *memo) : FMemo(memo), FLines(New<TStringList>()) {}

TStringList &TMemoStrings::Current() const {
    // Inside a bracket the cached list is left alone, so earlier changes are not overwritten by
    // the memo's stale text.
    if (!FUpdating) FLines->SetText(FMemo->Text());
    return *FLines;
}

void TMemoStrings::Store() {
    std::wstring text;
    for (int32_t i = 0; i < FLines->Count(); ++i) {
        // Breaks go only between lines: ["a", "b"] is stored as "a\r\nb", with no trailing break.
        if (i > 0) text += kLineBreak;
        text += FLines->Get(i);
    }
    FMemo->SetText(text);
}

template <typename TChange> void TMemoStrings::Change(TChange change) {
    // The list is refreshed before the change, so an index refers to the memo's current lines.
    change(Current());
    if (!FUpdating) Store();
}

int32_t TMemoStrings::Count() const { return Current().Count(); }

std::wstring TMemoStrings::Get(int32_t index) const { return Current().Get(index); }

void TMemoStrings::Put(int32_t index, const std::wstring &s) {
    Change([&](TStringList &lines) { lines.Put(index, s); });
}

void TMemoStrings::Insert(int32_t index, const std::wstring &s) {
    Change([&](TStringList &lines) { lines.Insert(index, s); });
}

void TMemoStrings::Delete(int32_t index) {
    Change([&](TStringList &lines) { lines.Delete(index); });
}

void TMemoStrings::Clear() {
    Change([](TStringList &lines) { lines.Clear(); });
}

void TMemoStrings::SetUpdateState(bool updating) {
    if (updating) {
        // The snapshot is taken before the flag is set, because Current stops reading the memo
        // once the flag is set.
        Current();
        FUpdating = true;
        return;
    }
    FUpdating = false;
    // Ending the bracket always writes the lines back, even when nothing changed.
    Store();
}

// ---------------------------------------------------------------------------------------
// TCustomMemo

TCustomMemo::TCustomMemo(TComponent *owner) : TCustomEdit(owner), FLines(New<TMemoStrings>(this)) {
    SetAutoSize(false);
    SetBounds(0, 0, 185, 89);
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
    if (FScrollBars == value) return;
    FScrollBars = value;
    // Style bits are used only when the window is created, so an existing window is remade;
    // otherwise the next creation picks them up.
    if (HandleAllocated()) RecreateWnd();
}

void TCustomMemo::SetHideSelection(bool value) {
    if (FHideSelection == value) return;
    FHideSelection = value;
    if (HandleAllocated()) RecreateWnd();
}

void TCustomMemo::CreateParams(TCreateParams &params) {
    TCustomEdit::CreateParams(params);
    // ES_WANTRETURN makes Enter put a line break into the text.
    params.Style |= ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL;
    // Without a horizontal bar the lines wrap at the right edge.
    if (HasHorizontalBar(FScrollBars))
        params.Style |= WS_HSCROLL;
    else
        params.Style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
    if (HasVerticalBar(FScrollBars)) params.Style |= WS_VSCROLL;
    if (!FHideSelection) params.Style |= ES_NOHIDESEL;
}

void TCustomMemo::CreateWnd() {
    TCustomEdit::CreateWnd();
    // Margins need a window, so they are set once it exists.
    UpdateEditMargins();
}

void TCustomMemo::UpdateEditMargins() {
    if (HandleAllocated())
        SendMessageW(Handle(), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                     MAKELPARAM(EC_USEFONTINFO, EC_USEFONTINFO));
}

bool TCustomMemo::CanAutoSize(int32_t &, int32_t &) { return false; }

void TCustomMemo::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CM_FONTCHANGED:
        // The base handler runs first, so the margins are worked out from the font the window now
        // has.
        TCustomEdit::WndProc(message);
        UpdateEditMargins();
        return;
    case CM_TEXTCHANGED:
        // A multi-line edit window does not report text set by the program (EN_CHANGE).
        TCustomEdit::WndProc(message);
        Change();
        return;
    default:
        break;
    }
    TCustomEdit::WndProc(message);
}
