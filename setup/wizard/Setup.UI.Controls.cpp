#include "Setup.UI.Controls.h"

#include "ORB.Utils.Shell.h"

#include "Boundary.h"
#include "ControlMessages.h"
#include "Handles.h"
#include "Streams.h"

#include <cmath>
#include <cstring>
#include <objbase.h>

namespace {

TModule GRichEditLibrary;
bool GComInitialized = false;

constexpr int32_t kZoomDenominator = 64;
constexpr LPARAM kTextLimit = 0x7FFFFFFE;
constexpr char kRtfSignature[] = "{\\rtf";

struct TStreamInCookie {
    TStream *Stream;
    TORBExceptionSlot Failure;
};

DWORD CALLBACK StreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG *done) {
    auto *state = reinterpret_cast<TStreamInCookie *>(cookie);
    *done = 0;
    // A stream that fails stops the reading; its error is raised once the control returns.
    const bool ok = state->Failure.Capture([&] { *done = state->Stream->Read(buffer, count); });
    return ok ? 0 : 1;
}

// The rich edit control reads plain text given as rich text on Windows, but Wine's refuses
// it: only a stream that announces itself as rich text is read as such.
bool StartsAsRichText(TStream *stream) {
    char head[sizeof(kRtfSignature) - 1] = {};
    const int64_t start = stream->Position();
    const int32_t got = stream->Read(head, sizeof(head));
    stream->SetPosition(start);
    return got == static_cast<int32_t>(sizeof(head)) && std::memcmp(head, kRtfSignature, sizeof(head)) == 0;
}

CHARFORMAT2W SelectionFormat(HWND wnd, LONG start, LONG end) {
    CHARRANGE range{start, end};
    SendMessageW(wnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    SendMessageW(wnd, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

// Gives the runs of start..end that carry the automatic colour the colour given, halving a
// range whose runs differ in colour until each part is uniform.
void ColorAutomaticRuns(HWND wnd, LONG start, LONG end, COLORREF color) {
    if (end <= start) return;
    const CHARFORMAT2W format = SelectionFormat(wnd, start, end);
    if (format.dwMask & CFM_COLOR) {
        if (!(format.dwEffects & CFE_AUTOCOLOR)) return;
        CHARFORMAT2W change{};
        change.cbSize = sizeof(change);
        change.dwMask = CFM_COLOR;
        change.crTextColor = color;
        SendMessageW(wnd, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&change));
        return;
    }
    if (end - start == 1) return;
    const LONG middle = start + (end - start) / 2;
    ColorAutomaticRuns(wnd, start, middle, color);
    ColorAutomaticRuns(wnd, middle, end, color);
}

// Loaded when the first viewer makes its window, which registers the class: a silent run
// makes none and never loads it.
void LoadRichEditLibrary() {
    if (!GRichEditLibrary) GRichEditLibrary.Reset(LoadLibraryW(L"MSFTEDIT.DLL"));
}

} // namespace

// ---------------------------------------------------------------------------------------
// TORBRichInnerViewer

TORBRichInnerViewer::TORBRichInnerViewer(TComponent *owner) : TORBInnerMemo(owner) { SetDoubleBuffered(false); }

void TORBRichInnerViewer::CreateParams(TCreateParams &params) {
    LoadRichEditLibrary();
    TORBInnerMemo::CreateParams(params);
    CreateSubClass(params, MSFTEDIT_CLASS);
    params.Style |= ES_DISABLENOSCROLL;
    params.WindowClass.style &= ~static_cast<UINT>(CS_HREDRAW | CS_VREDRAW);
    SetDoubleBuffered(false);
}

void TORBRichInnerViewer::CreateWnd() {
    TORBInnerMemo::CreateWnd();
    HWND wnd = Handle();
    SendMessageW(wnd, EM_SETREADONLY, TRUE, 0);
    SendMessageW(wnd, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_REQUESTRESIZE | ENM_SELCHANGE | ENM_PROTECTED | ENM_LINK);
    SendMessageW(wnd, EM_AUTOURLDETECT, TRUE, 0);
    if (TORBCustomMemoContainer *host = Host())
        SendMessageW(wnd, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(host->Style()->ColorContent()->GetAsColor()));
    SendMessageW(wnd, EM_EXLIMITTEXT, 0, kTextLimit);
    // A text given before the window existed (a page prepared while hidden) reaches the new
    // window without the skin's colour: it would show in the system's black.
    UpdateTextColor();
}

void TORBRichInnerViewer::LoadFromStream(TStream *stream) {
    if (!stream) return;
    TStreamInCookie cookie{stream, {}};
    EDITSTREAM edit{};
    edit.dwCookie = reinterpret_cast<DWORD_PTR>(&cookie);
    edit.pfnCallback = &StreamInCallback;
    const WPARAM format = StartsAsRichText(stream) ? SF_RTF : SF_TEXT;
    SendMessageW(Handle(), EM_STREAMIN, format, reinterpret_cast<LPARAM>(&edit));
    cookie.Failure.Rethrow();
    TextReplaced();
}

void TORBRichInnerViewer::SetText(const std::wstring &text) {
    TORBInnerMemo::SetText(text);
    TextReplaced();
}

void TORBRichInnerViewer::TextReplaced() {
    UpdateTextColor();
    // The rich edit scrolls its new text without a scroll message: the skinned bars follow it
    // here, or a short text would keep the thumb of a long one before it.
    if (TORBCustomMemoContainer *host = Host()) host->SynchronizeScrollBars();
}

void TORBRichInnerViewer::UpdateTextColor() {
    TORBCustomMemoContainer *host = Host();
    if (host && HandleAllocated()) {
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        format.dwMask = CFM_COLOR;
        format.crTextColor = static_cast<COLORREF>(host->Style()->ColorText()->GetAsColor());
        HWND wnd = Handle();
        SendMessageW(wnd, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
        // Wine's reader gives rich text without a colour of its own the automatic colour,
        // which paints in the system's text colour rather than the default one: such runs
        // take the skin's colour themselves, and the selection goes back where it was.
        CHARRANGE selection{};
        SendMessageW(wnd, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
        GETTEXTLENGTHEX length{GTL_NUMCHARS, 1200};
        const auto count =
            static_cast<LONG>(SendMessageW(wnd, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
        SendMessageW(wnd, WM_SETREDRAW, FALSE, 0);
        ColorAutomaticRuns(wnd, 0, count, format.crTextColor);
        SendMessageW(wnd, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&selection));
        SendMessageW(wnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(wnd, nullptr, TRUE);
    }
    SetZoom(FZoom);
}

void TORBRichInnerViewer::SetZoom(int32_t percent) {
    const double scaled = percent <= 100 ? percent * 0.63 + 1 : percent * 0.64;
    const long numerator = std::lround(scaled);
    if (numerator < 2 || numerator > 4095) return;
    FZoom = percent;
    if (HandleAllocated()) SendMessageW(Handle(), EM_SETZOOM, static_cast<WPARAM>(numerator), kZoomDenominator);
}

void TORBRichInnerViewer::ChangeScale(int32_t m, int32_t d, bool isDpiChange) {
    TORBInnerMemo::ChangeScale(m, d, isDpiChange);
    if (d != 0) SetZoom(MulDiv(FZoom, m, d));
}

void TORBRichInnerViewer::LinkNotify(const ENLINK &link) {
    if (link.msg != WM_LBUTTONUP || link.chrg.cpMax - link.chrg.cpMin <= 1) return;
    std::wstring text(static_cast<size_t>(link.chrg.cpMax - link.chrg.cpMin) + 1, L'\0');
    TEXTRANGEW range{};
    range.chrg = link.chrg;
    range.lpstrText = text.data();
    const LRESULT length = SendMessageW(Handle(), EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    if (!text.empty()) obShellOpenLink(text);
}

void TORBRichInnerViewer::WndProc(TMessage &message) {
    // The rich text keeps its own fonts: the control's font changes do not reach the window.
    if (message.Msg == CM_FONTCHANGED) return;
    // The window measures the font it is given by the screen's DPI, and the zoom already
    // carries the control's scale from there: it takes the control's font at the screen's DPI,
    // or a viewer scaled from 96 to 144 DPI on a screen of 96 would draw its plain text one and
    // a half times too large.
    if (message.Msg == WM_SETFONT) {
        FWindowFont = Font()->NewInstance();
        FWindowFont->Assign(Font());
        FWindowFont->SetHeight(MulDiv(Font()->Height(), ScreenPixelsPerInch(), CurrentPPI()));
        message.WParam = reinterpret_cast<WPARAM>(FWindowFont->Handle());
    }
    // The rich edit begins its own paint and ignores a device context in the message: it
    // must get the paint messages before anyone else validates the window.
    if (message.Msg == WM_PAINT || message.Msg == WM_PRINTCLIENT) {
        DefaultHandler(message);
        return;
    }
    auto alive = AliveToken();
    TORBInnerMemo::WndProc(message);
    if (alive.expired()) return;
    // Nothing to type into: Tab, Enter and Esc are the form's (moving on, the default button),
    // as in a memo that wants neither tabs nor returns; the arrows still scroll the text.
    if (message.Msg == WM_GETDLGCODE) message.Result &= ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS);
    const UINT msg = message.Msg;
    const bool scrolls =
        (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_TIMER || msg == WM_HSCROLL || msg == WM_VSCROLL;
    if (!scrolls) return;
    if (TORBCustomMemoContainer *host = Host()) host->SynchronizeScrollBars();
}

// ---------------------------------------------------------------------------------------
// TORBRichViewer

TOwned<TORBInnerMemo> TORBRichViewer::CreateInnerMemo() {
    return TOwned<TORBInnerMemo>(New<TORBRichInnerViewer>(this).release());
}

void TORBRichViewer::WndProc(TMessage &message) {
    if (message.Msg == WM_NOTIFY) {
        const auto *header = reinterpret_cast<const NMHDR *>(message.LParam);
        TORBRichInnerViewer *inner = InnerViewer();
        if (header && header->code == EN_LINK && inner && inner->HandleAllocated() &&
            header->hwndFrom == inner->Handle()) {
            inner->LinkNotify(*reinterpret_cast<const ENLINK *>(header));
            message.Result = 0;
            return;
        }
        if (header && header->code == EN_REQUESTRESIZE && inner && inner->HandleAllocated() &&
            header->hwndFrom == inner->Handle()) {
            const RECT &needed = reinterpret_cast<const REQRESIZE *>(header)->rc;
            FTextHeight = needed.bottom - needed.top;
            message.Result = 0;
            return;
        }
    }
    TORBMemo::WndProc(message);
}

bool TORBRichViewer::InnerCanScroll(bool vertical, const SCROLLINFO &info, bool available) {
    TORBRichInnerViewer *inner = InnerViewer();
    if (!vertical || !inner || !inner->HandleAllocated()) return TORBMemo::InnerCanScroll(vertical, info, available);
    // The rich edit answers at once with the height its whole text needs at its width.
    FTextHeight = -1;
    SendMessageW(inner->Handle(), EM_REQUESTRESIZE, 0, 0);
    if (FTextHeight < 0) return TORBMemo::InnerCanScroll(vertical, info, available);
    RECT client{};
    ::GetClientRect(inner->Handle(), &client);
    return FTextHeight > client.bottom - client.top;
}

// ---------------------------------------------------------------------------------------

void InitializeSetupUIControls() { GComInitialized = SUCCEEDED(CoInitialize(nullptr)); }

void FinalizeSetupUIControls() {
    GRichEditLibrary.Reset();
    if (GComInitialized) CoUninitialize();
    GComInitialized = false;
}
