/*
 * Converts platform colours to the RGB values that GDI takes and wraps fonts, brushes and pens
 * whose GDI handles are made on first use and released whenever a property they depend on changes.
 * A canvas ties these to a device context. Before each drawing call it selects the current object
 * handles into the DC and records the DC's own objects, so it can select them back. Each object's
 * FOnReleasing hook, set by the canvas, selects the DC's original object back before a changed
 * handle is reset, and the next operation selects the new one. Handles are built under each
 * object's lock, and the canvas also offers a recursive lock for callers that share it.
 */
#include "Graphics.h"

#include "Bitmap.h"

#include <algorithm>
#include <cwctype>
#include <iterator>

namespace {
const wchar_t kNoDrawing[] = L"Canvas does not allow drawing";

struct TColorIdent {
    TColor Color;
    const wchar_t *Name;
};

// IdentToColor scans this table from the start and takes the first name that matches, so clSilver
// and clLtGray, and clGray and clDkGray, each resolve to a value that is also reachable under the
// other name.
const TColorIdent kColorIdents[] = {
    {clBlack, L"clBlack"},
    {clMaroon, L"clMaroon"},
    {clGreen, L"clGreen"},
    {clOlive, L"clOlive"},
    {clNavy, L"clNavy"},
    {clPurple, L"clPurple"},
    {clTeal, L"clTeal"},
    {clGray, L"clGray"},
    {clSilver, L"clSilver"},
    {clRed, L"clRed"},
    {clLime, L"clLime"},
    {clYellow, L"clYellow"},
    {clBlue, L"clBlue"},
    {clFuchsia, L"clFuchsia"},
    {clAqua, L"clAqua"},
    {clWhite, L"clWhite"},
    {clMoneyGreen, L"clMoneyGreen"},
    {clSkyBlue, L"clSkyBlue"},
    {clCream, L"clCream"},
    {clMedGray, L"clMedGray"},
    {clLtGray, L"clLtGray"},
    {clDkGray, L"clDkGray"},
    {clActiveBorder, L"clActiveBorder"},
    {clActiveCaption, L"clActiveCaption"},
    {clAppWorkSpace, L"clAppWorkSpace"},
    {clBackground, L"clBackground"},
    {clBtnFace, L"clBtnFace"},
    {clBtnHighlight, L"clBtnHighlight"},
    {clBtnShadow, L"clBtnShadow"},
    {clBtnText, L"clBtnText"},
    {clCaptionText, L"clCaptionText"},
    {clDefault, L"clDefault"},
    {clGradientActiveCaption, L"clGradientActiveCaption"},
    {clGradientInactiveCaption, L"clGradientInactiveCaption"},
    {clGrayText, L"clGrayText"},
    {clHighlight, L"clHighlight"},
    {clHighlightText, L"clHighlightText"},
    {clHotLight, L"clHotLight"},
    {clInactiveBorder, L"clInactiveBorder"},
    {clInactiveCaption, L"clInactiveCaption"},
    {clInactiveCaptionText, L"clInactiveCaptionText"},
    {clInfoBk, L"clInfoBk"},
    {clInfoText, L"clInfoText"},
    {clMenu, L"clMenu"},
    {clMenuBar, L"clMenuBar"},
    {clMenuHighlight, L"clMenuHighlight"},
    {clMenuText, L"clMenuText"},
    {clNone, L"clNone"},
    {clScrollBar, L"clScrollBar"},
    {cl3DDkShadow, L"cl3DDkShadow"},
    {cl3DLight, L"cl3DLight"},
    {clWindow, L"clWindow"},
    {clWindowFrame, L"clWindowFrame"},
    {clWindowText, L"clWindowText"},
};

// Compares case-insensitively with towlower, one character at a time. It succeeds only when both
// strings end at the same index, so "clRed" matches "CLRED" but not "clRedX" or "clRe".
bool SameTextAscii(const std::wstring &a, const wchar_t *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return i == a.size() && !b[i];
}
} // namespace

TColor ColorToRGB(TColor color) noexcept {
    const uint32_t v = ColorValue(color);
    // Only values whose top byte is exactly 0xFF count as system colours. The low byte is passed
    // to GetSysColor as the COLOR_ index, and the bytes in between are ignored.
    if ((v & 0xFF000000) == clSystemColor) return MakeColor(GetSysColor(int(v & 0xFF)));
    return color;
}

// The mask keeps only the 0x00BBGGRR bytes, so the result of any value that is not a system colour
// is its low 24 bits.
COLORREF ColorToColorRef(TColor color) noexcept { return ColorValue(ColorToRGB(color)) & 0x00FFFFFF; }

// The search is linear and stops at the first matching entry. When nothing matches, color is left
// untouched and the result is false.
bool IdentToColor(const std::wstring &ident, TColor &color) {
    for (const TColorIdent &entry : kColorIdents)
        if (SameTextAscii(ident, entry.Name)) {
            color = entry.Color;
            return true;
        }
    return false;
}

// ---- TGraphicsObject -----------------------------------------------------------------

void TGraphicsObject::Changed() {
    // Only notifies the listener. Handle release and the canvas callback are done by ReleaseHandle
    // before it calls this.
    if (FOnChange) FOnChange(this);
}

int32_t ScreenPixelsPerInch() {
    // The function-local static is initialised once, even with concurrent callers. The 96 fallback
    // covers both a failed screen DC and a zero or negative reading.
    static const int32_t value = [] {
        TWindowDC dc(nullptr);
        const int ppi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 0;
        return ppi > 0 ? ppi : 96;
    }();
    return value;
}

// ---- TFont ---------------------------------------------------------------------------

namespace {
constexpr int32_t kDefaultFontPoints = 8;
} // namespace

// Its height follows its DPI: 11 pixels read at 144 DPI would be a font of 5 points, and every
// text taking the default font would stay at the size of 100 % on a larger scale.
TFont::TFont()
    : FHeight(-MulDiv(kDefaultFontPoints, ScreenPixelsPerInch(), 72)), FPixelsPerInch(ScreenPixelsPerInch()) {}

TFont::~TFont() = default;

// Builds the font only when no handle is cached. The lock makes concurrent first calls create a
// single handle, and it also orders this build against the setters, which change fields under the
// same lock.
HFONT TFont::Handle() const {
    auto locked = FLock.Lock();
    if (!FHandle) {
        LOGFONTW lf{};
        lf.lfHeight = FHeight;
        // Escapement and orientation both take FOrientation, so the baseline and the glyphs rotate
        // together.
        lf.lfEscapement = FOrientation;
        lf.lfOrientation = FOrientation;
        lf.lfWeight = FStyle.Contains(TFontStyle::fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = FStyle.Contains(TFontStyle::fsItalic) ? TRUE : FALSE;
        lf.lfUnderline = FStyle.Contains(TFontStyle::fsUnderline) ? TRUE : FALSE;
        lf.lfStrikeOut = FStyle.Contains(TFontStyle::fsStrikeOut) ? TRUE : FALSE;
        lf.lfCharSet = FCharset;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = FQuality;
        lf.lfPitchAndFamily = DEFAULT_PITCH;
        // lstrcpynW copies at most LF_FACESIZE - 1 characters plus a terminator, so a longer name
        // is cut off rather than overflowing the array.
        lstrcpynW(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
        FHandle.Reset(CreateFontIndirectW(&lf));
    }
    return FHandle.Get();
}

bool TFont::HandleAllocated() const {
    auto locked = FLock.Lock();
    return bool(FHandle);
}

void TFont::SetName(const std::wstring &value) {
    // An empty name is ignored, so the font keeps its previous face name and no change is
    // signalled.
    if (!value.empty()) SetHandleProperty(FName, value, FHandle);
}

void TFont::SetHeight(int32_t value) { SetHandleProperty(FHeight, value, FHandle); }

// MulDiv rounds. For a height of -11 at 96 DPI, -MulDiv(-11, 72, 96) = -(-8.25 rounded to -8) = 8
// points.
int32_t TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

// For 10 points at 144 DPI, the height becomes -MulDiv(10, 144, 72) = -20 pixels, meaning a
// 20-pixel character height.
void TFont::SetSize(int32_t points) { SetHeight(-MulDiv(points, FPixelsPerInch, 72)); }

void TFont::SetStyle(TFontStyles value) { SetHandleProperty(FStyle, value, FHandle); }

void TFont::SetColor(TColor value) {
    // The colour is not part of the LOGFONT, so the handle is kept. Only OnChange fires, and
    // RequireFont applies the colour to the DC on its next call.
    if (value == FColor) return;
    FColor = value;
    Changed();
}

void TFont::SetCharset(uint8_t value) { SetHandleProperty(FCharset, value, FHandle); }

void TFont::SetQuality(TFontQuality value) { SetHandleProperty(FQuality, value, FHandle); }

void TFont::SetOrientation(int32_t value) { SetHandleProperty(FOrientation, value, FHandle); }

void TFont::Assign(const TPersistent *source) {
    const auto *font = dynamic_cast<const TFont *>(source);
    if (!font) return TPersistent::Assign(source);
    // Returning early for self-assignment avoids taking this font's lock twice through the paired
    // lock below.
    if (font == this) return;
    {
        // Both locks are held so that neither font's handle is being built from half-copied fields
        // during the copy.
        auto locked = TLock::Lock(FLock, font->FLock);
        FName = font->FName;
        // Example: a source at 96 DPI with height -11 has Size 8. A target at 144 DPI then gets
        // -MulDiv(8, 144, 72) = -16.
        FHeight = FPixelsPerInch == font->FPixelsPerInch ? font->FHeight : -MulDiv(font->Size(), FPixelsPerInch, 72);
        FStyle = font->FStyle;
        FColor = font->FColor;
        FCharset = font->FCharset;
        FQuality = font->FQuality;
        FOrientation = font->FOrientation;
    }
    // Runs after the lock scope because ReleaseHandle takes FLock itself. It always drops the
    // handle and fires OnChange, even when no property actually differed.
    ReleaseHandle(FHandle);
}

// ---- TBrush --------------------------------------------------------------------------

TBrush::~TBrush() = default;

HBRUSH TBrush::Handle() const {
    auto locked = FLock.Lock();
    if (!FHandle) {
        LOGBRUSH lb{};
        lb.lbColor = ColorToColorRef(FColor);
        if (FStyle == bsSolid) {
            lb.lbStyle = BS_SOLID;
        } else if (FStyle == bsClear) {
            lb.lbStyle = BS_HOLLOW;
        } else {
            static const ULONG_PTR kHatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL,
                                                 HS_BDIAGONAL,  HS_CROSS,    HS_DIAGCROSS};
            lb.lbStyle = BS_HATCHED;
            // This relies on the hatch styles following bsHorizontal in enum order. For example,
            // bsHorizontal (2) picks index 0 and bsDiagCross (7) picks index 5.
            lb.lbHatch = kHatches[FStyle - bsHorizontal];
        }
        FHandle.Reset(CreateBrushIndirect(&lb));
    }
    return FHandle.Get();
}

void TBrush::SetColor(TColor value) {
    // A colour is asked for to be painted: a clear brush becomes solid even when the colour
    // stays (text drawn with a clear brush must not leave the next fill empty).
    if (value == FColor && FStyle != bsClear) return;
    FColor = value;
    if (FStyle == bsClear) FStyle = bsSolid;
    ReleaseHandle(FHandle);
}

void TBrush::SetStyle(TBrushStyle value) { SetHandleProperty(FStyle, value, FHandle); }

void TBrush::Assign(const TPersistent *source) {
    const auto *brush = dynamic_cast<const TBrush *>(source);
    if (!brush) return TPersistent::Assign(source);
    // The order matters. SetColor turns a clear brush solid, so SetStyle runs afterwards to
    // restore the source's style; copying a clear brush therefore yields a clear brush.
    SetColor(brush->FColor);
    SetStyle(brush->FStyle);
}

// ---- TPen ----------------------------------------------------------------------------

TPen::~TPen() = default;

HPEN TPen::Handle() const {
    auto locked = FLock.Lock();
    if (!FHandle) {
        static const int kStyles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
        // The table is indexed directly by the TPenStyle value, so its entries must stay in the
        // enum's order, from psSolid at 0 to psInsideFrame at 6.
        FHandle.Reset(CreatePen(kStyles[FStyle], FWidth, ColorToColorRef(FColor)));
    }
    return FHandle.Get();
}

void TPen::SetColor(TColor value) { SetHandleProperty(FColor, value, FHandle); }

void TPen::SetWidth(int32_t value) { SetHandleProperty(FWidth, value, FHandle); }

void TPen::SetStyle(TPenStyle value) { SetHandleProperty(FStyle, value, FHandle); }

void TPen::Assign(const TPersistent *source) {
    const auto *pen = dynamic_cast<const TPen *>(source);
    if (!pen) return TPersistent::Assign(source);
    SetColor(pen->FColor);
    SetWidth(pen->FWidth);
    SetStyle(pen->FStyle);
}

// ---- TCanvas -------------------------------------------------------------------------

TCanvas::TCanvas() : FFont(New<TFont>()), FBrush(New<TBrush>()), FPen(New<TPen>()) {
    // A changed object loses its handle; select the DC's own object back first, so the
    // handle is never deleted while selected, and select the new one on the next use.
    FFont->FOnReleasing = [this] {
        // Runs inside ReleaseHandle under the font's lock, before the handle is reset. Clearing
        // FSelectedFont makes the next RequireFont select the new handle and record the old object
        // again.
        if (FHandle && FSelectedFont) SelectObject(FHandle, FOldFont);
        FSelectedFont = nullptr;
    };
    FBrush->FOnReleasing = [this] {
        if (FHandle && FSelectedBrush) SelectObject(FHandle, FOldBrush);
        FSelectedBrush = nullptr;
    };
    FPen->FOnReleasing = [this] {
        if (FHandle && FSelectedPen) SelectObject(FHandle, FOldPen);
        FSelectedPen = nullptr;
    };
}

// Returns the DC's original objects before the owned font, brush and pen are destroyed along with
// their handles.
TCanvas::~TCanvas() { DeselectHandles(); }

HDC TCanvas::Handle() {
    // Callers draw on the handle with GDI directly, so it comes with the canvas's objects selected.
    RequireFont();
    RequireBrush();
    RequirePen();
    return FHandle;
}

HDC TCanvas::RequireHandle() {
    if (!FHandle) CreateHandle();
    // The default CreateHandle throws, and this second check catches a descendant that returns
    // without setting a DC.
    if (!FHandle) throw EInvalidOperation(kNoDrawing);
    return FHandle;
}

// The base canvas cannot make a DC of its own. It draws only on a DC supplied through SetHandle or
// by an override.
void TCanvas::CreateHandle() { throw EInvalidOperation(kNoDrawing); }

void TCanvas::SetHandle(HDC dc) {
    if (dc == FHandle) return;
    // The outgoing DC gets its own objects back before it is forgotten. Clearing the selections
    // makes the new DC record its own originals on first use.
    DeselectHandles();
    FHandle = dc;
}

void TCanvas::DeselectHandles() {
    if (FHandle) {
        if (FSelectedFont) SelectObject(FHandle, FOldFont);
        if (FSelectedBrush) SelectObject(FHandle, FOldBrush);
        if (FSelectedPen) SelectObject(FHandle, FOldPen);
    }
    // The selections are cleared even without a DC, so no stale handle is later taken as already
    // selected.
    FSelectedFont = nullptr;
    FSelectedBrush = nullptr;
    FSelectedPen = nullptr;
}

void TCanvas::Refresh() {
    if (!FHandle) return;
    // Reselects the handles the canvas believes it has selected, leaving FOld* alone, so
    // DeselectHandles still restores the DC's first originals.
    if (FSelectedFont) SelectObject(FHandle, FSelectedFont);
    if (FSelectedBrush) SelectObject(FHandle, FSelectedBrush);
    if (FSelectedPen) SelectObject(FHandle, FSelectedPen);
}

void TCanvas::RequireFont() {
    HDC dc = RequireHandle();
    // The text colour is DC state, not part of the font's handle: set on every use.
    SetTextColor(dc, ColorToColorRef(FFont->Color()));
    const HFONT font = FFont->Handle();
    // When the handle is already selected, only the text colour above needed refreshing.
    if (FSelectedFont == font) return;
    const HGDIOBJ old = SelectObject(dc, font);
    // The displaced object is recorded only when nothing of the canvas's was selected. This keeps
    // FOld* as the DC's own object rather than an earlier canvas font.
    if (!FSelectedFont) FOldFont = old;
    FSelectedFont = font;
}

void TCanvas::RequireBrush() {
    HDC dc = RequireHandle();
    const HBRUSH brush = FBrush->Handle();
    // The background settings below run only when a new brush handle is selected. A brush change
    // reaches them because release clears FSelectedBrush.
    if (FSelectedBrush == brush) return;
    const HGDIOBJ old = SelectObject(dc, brush);
    if (!FSelectedBrush) FOldBrush = old;
    FSelectedBrush = brush;
    // Text backgrounds follow the brush: opaque in its colour, or transparent for a clear brush.
    SetBkColor(dc, ColorToColorRef(FBrush->Color()));
    SetBkMode(dc, FBrush->Style() == bsClear ? TRANSPARENT : OPAQUE);
}

void TCanvas::RequirePen() {
    HDC dc = RequireHandle();
    const HPEN pen = FPen->Handle();
    if (FSelectedPen == pen) return;
    const HGDIOBJ old = SelectObject(dc, pen);
    // As with fonts, only the first selection since the last release records the DC's own pen.
    if (!FSelectedPen) FOldPen = old;
    FSelectedPen = pen;
}

// The lock is recursive: the outermost Lock keeps its guard until the matching Unlock, and
// the inner ones take and give back a level of their own at once.
void TCanvas::Lock() {
    // A guard is taken on every call, whether outermost or nested.
    TLock::TGuard guard = FLock.Lock();
    // Only the outermost call moves its guard into FHeld. An inner call's guard is destroyed when
    // the function returns, giving back its nested level at once.
    if (FLockCount++ == 0) FHeld.emplace(std::move(guard));
}

void TCanvas::Unlock() {
    // The guard kept by the outermost Lock or TryLock is released only when the count returns to
    // zero.
    if (--FLockCount == 0) FHeld.reset();
}

bool TCanvas::TryLock() {
    // On failure the count is left untouched, so the caller must not call Unlock.
    std::optional<TLock::TGuard> guard = FLock.TryLock();
    if (!guard) return false;
    if (FLockCount++ == 0) FHeld.emplace(std::move(*guard));
    return true;
}

void TCanvas::FillRect(const RECT &r) {
    // RequireBrush makes sure a DC exists (or throws) before FHandle is used. ::FillRect itself
    // takes the brush handle directly.
    RequireBrush();
    ::FillRect(FHandle, &r, FBrush->Handle());
}

void TCanvas::FrameRect(const RECT &r) {
    RequireBrush();
    ::FrameRect(FHandle, &r, FBrush->Handle());
}

void TCanvas::Rectangle(const RECT &r) {
    // Both are needed because the pen draws the outline and the brush fills the interior.
    RequirePen();
    RequireBrush();
    ::Rectangle(FHandle, r.left, r.top, r.right, r.bottom);
}

void TCanvas::Polygon(const POINT *points, int count) {
    RequirePen();
    RequireBrush();
    ::Polygon(FHandle, points, count);
}

void TCanvas::MoveTo(int x, int y) {
    // MoveTo selects nothing, since moving the current position does not involve the pen.
    MoveToEx(RequireHandle(), x, y, nullptr);
    // The canvas tracks the position itself so PenPos can answer without querying the DC.
    FPenPos = {x, y};
}

void TCanvas::LineTo(int x, int y) {
    RequirePen();
    ::LineTo(FHandle, x, y);
    FPenPos = {x, y};
}

void TCanvas::TextOut(int x, int y, const std::wstring &text) {
    RequireFont();
    RequireBrush();
    ExtTextOutW(FHandle, x, y, 0, nullptr, text.c_str(), UINT(text.size()), nullptr);
    // Afterwards the position is at the end of the drawn text. For example, text 40 pixels wide
    // drawn at (10, 5) leaves PenPos at (50, 5).
    FPenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const RECT &r, int x, int y, const std::wstring &text) {
    RequireFont();
    RequireBrush();
    UINT options = ETO_CLIPPED;
    // With ETO_OPAQUE the whole rectangle r is filled with the background colour set by
    // RequireBrush. With a clear brush the text is only clipped to r.
    if (FBrush->Style() != bsClear) options |= ETO_OPAQUE;
    ExtTextOutW(FHandle, x, y, options, &r, text.c_str(), UINT(text.size()), nullptr);
}

SIZE TCanvas::TextExtent(const std::wstring &text) {
    RequireFont();
    // The size starts at zero, which is what is returned for empty text or a failed measurement.
    SIZE size{0, 0};
    GetTextExtentPoint32W(FHandle, text.c_str(), int(text.size()), &size);
    return size;
}

void TCanvas::Draw(int x, int y, TGraphic *graphic) {
    if (!graphic || graphic->Empty()) return;
    // The graphic is drawn at its natural size. For example, a 32×16 graphic at (10, 5) fills {10,
    // 5, 42, 21}.
    StretchDraw(RECT{x, y, x + graphic->Width(), y + graphic->Height()}, graphic);
}

void TCanvas::StretchDraw(const RECT &r, TGraphic *graphic) {
    if (!graphic || graphic->Empty()) return;
    // Any exception from the DC lookup is raised before the graphic's own Draw runs.
    RequireHandle();
    graphic->Draw(this, r);
}

void TCanvas::CopyRect(const RECT &dest, TCanvas *source, const RECT &src) {
    HDC dc = RequireHandle();
    RequireBrush(); // raster operations that use the pattern take the canvas's brush
    // Calling source->Handle() creates the source's DC if needed and selects its objects. Widths
    // and heights come from right minus left and bottom minus top.
    StretchBlt(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, source->Handle(), src.left,
               src.top, src.right - src.left, src.bottom - src.top, FCopyMode);
}

// GetPixel's COLORREF is wrapped unchanged as a TColor.
TColor TCanvas::Pixel(int x, int y) { return MakeColor(GetPixel(RequireHandle(), x, y)); }

void TCanvas::SetPixel(int x, int y, TColor color) { ::SetPixel(RequireHandle(), x, y, ColorToColorRef(color)); }

RECT TCanvas::ClipRect() {
    // r starts zeroed, so it holds zeros if GetClipBox does not write to it.
    RECT r{};
    GetClipBox(RequireHandle(), &r);
    return r;
}
