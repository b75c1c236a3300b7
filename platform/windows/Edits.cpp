/*
 * Wraps the system EDIT class as TCustomEdit and adds clipboard and font-measuring helpers. Each
 * setter stores its value in a field and, only when the window already exists, also sends the
 * matching EM_ message. CreateParams turns fields into creation styles, and CreateWnd sends the
 * remaining fields to the new window, so settings made before the window exists are not lost.
 * SetBorderStyle changes a creation-time style, so it recreates the window. Height follows the
 * font through CanAutoSize whenever AutoSize is on.
 */
#include "Edits.h"

#include "Handles.h"

#include <commctrl.h>

namespace {

// Closes the clipboard when the scope ends.
class TClipboardGuard {
public:
    // Tries up to 10 times with 10 ms pauses, so it gives up after about 100 ms; callers must
    // check Open() before touching the clipboard.
    TClipboardGuard() {
        // Another program may hold the clipboard for a moment.
        for (int attempt = 0; attempt < 10 && !FOpen; ++attempt) {
            FOpen = OpenClipboard(nullptr) != FALSE;
            if (!FOpen) Sleep(10);
        }
    }
    ~TClipboardGuard() {
        if (FOpen) CloseClipboard();
    }
    // Copying is deleted so that only one guard can call CloseClipboard for one successful open.
    TClipboardGuard(const TClipboardGuard &) = delete;
    TClipboardGuard &operator=(const TClipboardGuard &) = delete;
    bool Open() const { return FOpen; }

private:
    bool FOpen = false;
};

} // namespace

// Returns the font's full cell height (tmHeight) by selecting the font into a window device
// context; CanAutoSize builds the edit's height from it.
int32_t FontTextHeight(TFont *font) {
    TWindowDC dc(nullptr);
    TSelectObject keep(dc.Get(), font->Handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.Get(), &metrics);
    return metrics.tmHeight;
}

// Returns an empty string if the clipboard cannot be opened, holds no Unicode text, or its block
// cannot be locked.
std::wstring ClipboardText() {
    TClipboardGuard clipboard;
    if (!clipboard.Open()) return std::wstring();
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::wstring();
    const auto *text = static_cast<const wchar_t *>(GlobalLock(data));
    if (!text) return std::wstring();
    // Limits the scan to the block's size, so text with no terminator is not read past its end; a
    // 12-byte block allows at most 6 characters.
    const size_t limit = GlobalSize(data) / sizeof(wchar_t);
    std::wstring result(text, wcsnlen(text, limit));
    GlobalUnlock(data);
    return result;
}

bool SetClipboardText(const std::wstring &text) {
    TClipboardGuard clipboard;
    if (!clipboard.Open() || !EmptyClipboard()) return false;
    // Counts the terminator as well: "abc" needs 4 characters, or 8 bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block) return false;
    if (void *target = GlobalLock(block)) {
        memcpy(target, text.c_str(), bytes);
        GlobalUnlock(block);
        if (SetClipboardData(CF_UNICODETEXT, block)) return true; // the clipboard owns the block now
    }
    GlobalFree(block);
    return false;
}

// Excluding csSetCaption and turning AutoSize on means the default 21-pixel height is replaced by
// one computed from the font.
TCustomEdit::TCustomEdit(TComponent *owner) : TWinControl(owner) {
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    FParentColor = false;
    FColor = clWindow;
    TControlStyle style = ControlStyle();
    style.Exclude(TControlStyleItem::csSetCaption);
    style.Include(TControlStyleItem::csDoubleClicks);
    SetControlStyle(style);
    SetAutoSize(true);
}

void TCustomEdit::SetBorderStyle(TBorderStyle value) {
    if (FBorderStyle == value) return;
    FBorderStyle = value;
    // Height is updated first because a single border adds pixels in CanAutoSize; recreation is
    // needed because WS_EX_CLIENTEDGE is applied only in CreateParams.
    UpdateHeight();
    if (HandleAllocated()) RecreateWnd();
}

void TCustomEdit::SetMaxLength(int32_t value) {
    // Negative limits are clamped to 0 before they are stored or sent.
    FMaxLength = value < 0 ? 0 : value;
    if (HandleAllocated()) SendMessageW(Handle(), EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
}

void TCustomEdit::SetPasswordChar(wchar_t value) {
    if (FPasswordChar == value) return;
    FPasswordChar = value;
    if (!HandleAllocated()) return;
    SendMessageW(Handle(), EM_SETPASSWORDCHAR, value, 0);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TCustomEdit::SetReadOnly(bool value) {
    FReadOnly = value;
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETREADONLY, value, 0);
}

void TCustomEdit::SetTextHint(const std::wstring &value) {
    if (FTextHint == value) return;
    FTextHint = value;
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(FTextHint.c_str()));
}

bool TCustomEdit::Modified() const {
    // Once the window exists, its own modify flag is read, so FModified can be out of date after
    // the user types.
    if (HandleAllocated()) return SendMessageW(const_cast<TCustomEdit *>(this)->Handle(), EM_GETMODIFY, 0, 0) != 0;
    return FModified;
}

void TCustomEdit::SetModified(bool value) {
    FModified = value;
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETMODIFY, value, 0);
}

int32_t TCustomEdit::SelStart() {
    if (!HandleAllocated()) return 0;
    DWORD start = 0, finish = 0;
    // EM_GETSEL writes the start and end offsets into the two variables.
    SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
    return static_cast<int32_t>(start);
}

void TCustomEdit::SetSelStart(int32_t value) {
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETSEL, value, value);
}

int32_t TCustomEdit::SelLength() {
    if (!HandleAllocated()) return 0;
    DWORD start = 0, finish = 0;
    SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&finish));
    return static_cast<int32_t>(finish - start);
}

void TCustomEdit::SetSelLength(int32_t value) {
    if (!HandleAllocated()) return;
    // Keeps the start and moves the end: start 3 with length 2 selects offsets 3 to 5.
    const int32_t start = SelStart();
    SendMessageW(Handle(), EM_SETSEL, start, start + value);
}

std::wstring TCustomEdit::SelText() {
    const std::wstring text = GetText();
    const auto start = static_cast<size_t>(SelStart());
    // A start at or past the end gives an empty result; substr trims a length that runs past the
    // end.
    if (start >= text.size()) return std::wstring();
    return text.substr(start, static_cast<size_t>(SelLength()));
}

void TCustomEdit::SetSelText(const std::wstring &value) {
    // Creates the window if needed, because the replacement happens only inside it; TRUE lets the
    // user undo it.
    HandleNeeded();
    SendMessageW(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(value.c_str()));
}

void TCustomEdit::SelectAll() {
    // A start of 0 and an end of -1 select the whole text.
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

void TCustomEdit::ClearSelection() { SetSelText(std::wstring()); }

void TCustomEdit::CopyToClipboard() {
    if (HandleAllocated()) SendMessageW(Handle(), WM_COPY, 0, 0);
}

void TCustomEdit::CutToClipboard() {
    if (HandleAllocated()) SendMessageW(Handle(), WM_CUT, 0, 0);
}

void TCustomEdit::PasteFromClipboard() {
    if (HandleAllocated()) SendMessageW(Handle(), WM_PASTE, 0, 0);
}

void TCustomEdit::CreateParams(TCreateParams &params) {
    TWinControl::CreateParams(params);
    // Naming the system EDIT class sends TWinControl::CreateWnd down its subclassing path.
    CreateSubClass(params, L"EDIT");
    params.Style |= ES_AUTOHSCROLL | ES_LEFT;
    if (FBorderStyle == TBorderStyle::bsSingle) params.ExStyle |= WS_EX_CLIENTEDGE;
    if (FReadOnly) params.Style |= ES_READONLY;
    if (FPasswordChar) params.Style |= ES_PASSWORD;
}

void TCustomEdit::CreateWnd() {
    TWinControl::CreateWnd();
    // The base call either sets FHandle or throws, so Handle() here does not create a second
    // window.
    HWND wnd = Handle();
    SendMessageW(wnd, EM_LIMITTEXT, static_cast<WPARAM>(FMaxLength), 0);
    SendMessageW(wnd, EM_SETPASSWORDCHAR, FPasswordChar, 0);
    SendMessageW(wnd, EM_SETMODIFY, FModified, 0);
    if (!FTextHint.empty()) SendMessageW(wnd, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(FTextHint.c_str()));
}

void TCustomEdit::WndProc(TMessage &message) {
    switch (message.Msg) {
    case CN_COMMAND:
        // Only EN_CHANGE raises Change; other command notifications stop here and do not reach the
        // base procedure.
        if (HIWORD(message.WParam) == EN_CHANGE) Change();
        return;
    case CN_CTLCOLOREDIT:
    case CN_CTLCOLORSTATIC: {
        auto dc = reinterpret_cast<HDC>(message.WParam);
        SetTextColor(dc, ColorToColorRef(Font()->Color()));
        SetBkColor(dc, ColorToColorRef(Color()));
        // The returned brush paints the background in the control's color; text and background
        // colors come from Font and Color.
        FBrush.SetColor(Color());
        message.Result = reinterpret_cast<LRESULT>(FBrush.Handle());
        return;
    }
    case CM_FONTCHANGED:
        TWinControl::WndProc(message);
        UpdateHeight();
        return;
    case CM_COLORCHANGED:
        TWinControl::WndProc(message);
        if (HandleAllocated()) ::InvalidateRect(Handle(), nullptr, TRUE);
        return;
    default:
        break;
    }
    TWinControl::WndProc(message);
}

bool TCustomEdit::CanAutoSize(int32_t &, int32_t &newHeight) {
    int32_t height = FontTextHeight(Font());
    // The width is left unchanged. Example: a 16-pixel font with SM_CYEDGE 2 gives 16 + 4 + 4 =
    // 24.
    if (FBorderStyle == TBorderStyle::bsSingle) height += 2 * GetSystemMetrics(SM_CYEDGE) + 4;
    newHeight = height;
    return true;
}

void TCustomEdit::UpdateHeight() {
    if (AutoSize()) AdjustSize();
}

void TCustomEdit::Change() {
    if (FOnChange) FOnChange(this);
}

void TCustomEdit::DoEnter() {
    // Entering a one-line edit by keyboard selects the whole text; a click places the caret
    // itself. A multi-line edit (a memo, a document) keeps its selection.
    const bool multiLine = HandleAllocated() && (GetWindowLongW(Handle(), GWL_STYLE) & ES_MULTILINE);
    // The 0x8000 bit is set while the left button is down, which marks entry by a click.
    if (FAutoSelect && !multiLine && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
    TWinControl::DoEnter();
}
