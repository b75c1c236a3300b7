// Graphics.h — the platform's drawing objects: colours (TColor), the GDI object wrappers
// (TFont, TBrush, TPen) that create their handles on demand, and the canvas (TCanvas) that
// selects them into its device context when an operation needs them.
#pragma once

#include "Exceptions.h"
#include "Handles.h"
#include "Lock.h"
#include "Events.h"
#include "Persistent.h"
#include "Set.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// ---- Colours -------------------------------------------------------------------------

// A platform colour: 0x00BBGGRR, or a system colour 0xFF0000xx (xx the COLOR_ index) that is
// resolved through GetSysColor before use. A distinct type, so it never mixes silently with
// integers or with the library's alpha colours (0xAARRGGBB).
enum class TColor : uint32_t {
    None = 0x1FFFFFFF,    // no colour: fills and frames draw nothing
    Default = 0x20000000, // replaced by the caller's default
};

constexpr uint32_t ColorValue(TColor color) noexcept { return static_cast<uint32_t>(color); }
constexpr TColor MakeColor(uint32_t value) noexcept { return static_cast<TColor>(value); }
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) noexcept {
    return MakeColor(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
}
constexpr uint8_t ColorRed(TColor c) noexcept { return uint8_t(ColorValue(c)); }
constexpr uint8_t ColorGreen(TColor c) noexcept { return uint8_t(ColorValue(c) >> 8); }
constexpr uint8_t ColorBlue(TColor c) noexcept { return uint8_t(ColorValue(c) >> 16); }

constexpr uint32_t clSystemColor = 0xFF000000;
constexpr TColor SystemColor(int index) noexcept { return MakeColor(clSystemColor | uint32_t(index)); }

constexpr TColor clNone = TColor::None;
constexpr TColor clDefault = TColor::Default;

constexpr TColor clBlack = MakeColor(0x000000);
constexpr TColor clMaroon = MakeColor(0x000080);
constexpr TColor clGreen = MakeColor(0x008000);
constexpr TColor clOlive = MakeColor(0x008080);
constexpr TColor clNavy = MakeColor(0x800000);
constexpr TColor clPurple = MakeColor(0x800080);
constexpr TColor clTeal = MakeColor(0x808000);
constexpr TColor clGray = MakeColor(0x808080);
constexpr TColor clSilver = MakeColor(0xC0C0C0);
constexpr TColor clRed = MakeColor(0x0000FF);
constexpr TColor clLime = MakeColor(0x00FF00);
constexpr TColor clYellow = MakeColor(0x00FFFF);
constexpr TColor clBlue = MakeColor(0xFF0000);
constexpr TColor clFuchsia = MakeColor(0xFF00FF);
constexpr TColor clAqua = MakeColor(0xFFFF00);
constexpr TColor clWhite = MakeColor(0xFFFFFF);
constexpr TColor clLtGray = MakeColor(0xC0C0C0);
constexpr TColor clDkGray = MakeColor(0x808080);
constexpr TColor clMoneyGreen = MakeColor(0xC0DCC0);
constexpr TColor clSkyBlue = MakeColor(0xF0CAA6);
constexpr TColor clCream = MakeColor(0xF0FBFF);
constexpr TColor clMedGray = MakeColor(0xA4A0A0);

constexpr TColor clScrollBar = SystemColor(COLOR_SCROLLBAR);
constexpr TColor clBackground = SystemColor(COLOR_BACKGROUND);
constexpr TColor clActiveCaption = SystemColor(COLOR_ACTIVECAPTION);
constexpr TColor clInactiveCaption = SystemColor(COLOR_INACTIVECAPTION);
constexpr TColor clMenu = SystemColor(COLOR_MENU);
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clWindowFrame = SystemColor(COLOR_WINDOWFRAME);
constexpr TColor clMenuText = SystemColor(COLOR_MENUTEXT);
constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
constexpr TColor clCaptionText = SystemColor(COLOR_CAPTIONTEXT);
constexpr TColor clActiveBorder = SystemColor(COLOR_ACTIVEBORDER);
constexpr TColor clInactiveBorder = SystemColor(COLOR_INACTIVEBORDER);
constexpr TColor clAppWorkSpace = SystemColor(COLOR_APPWORKSPACE);
constexpr TColor clHighlight = SystemColor(COLOR_HIGHLIGHT);
constexpr TColor clHighlightText = SystemColor(COLOR_HIGHLIGHTTEXT);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
constexpr TColor clBtnText = SystemColor(COLOR_BTNTEXT);
constexpr TColor clInactiveCaptionText = SystemColor(COLOR_INACTIVECAPTIONTEXT);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);
constexpr TColor cl3DDkShadow = SystemColor(COLOR_3DDKSHADOW);
constexpr TColor cl3DLight = SystemColor(COLOR_3DLIGHT);
constexpr TColor clInfoText = SystemColor(COLOR_INFOTEXT);
constexpr TColor clInfoBk = SystemColor(COLOR_INFOBK);
constexpr TColor clHotLight = SystemColor(COLOR_HOTLIGHT);
constexpr TColor clGradientActiveCaption = SystemColor(COLOR_GRADIENTACTIVECAPTION);
constexpr TColor clGradientInactiveCaption = SystemColor(COLOR_GRADIENTINACTIVECAPTION);
constexpr TColor clMenuHighlight = SystemColor(COLOR_MENUHILIGHT);
constexpr TColor clMenuBar = SystemColor(COLOR_MENUBAR);

// A system colour resolved through GetSysColor; any other value (the sentinels too) unchanged.
TColor ColorToRGB(TColor color) noexcept;
// The plain RGB that GDI takes (COLORREF): system colours resolved, the top byte cleared.
COLORREF ColorToColorRef(TColor color) noexcept;
// The colour named by a "cl" identifier ("clRed", "clBtnFace", "clNone"; case-insensitive).
bool IdentToColor(const std::wstring &ident, TColor &color);

// The platform's error for a graphics operation that cannot be done.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};
// A graphic's data that cannot be read ("Bitmap image is not valid").
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// ---- Drawing objects -----------------------------------------------------------------

// Base of fonts, brushes and pens: a persistent object with a lazily made GDI handle that is
// dropped whenever a property changes. OnChange runs after every change.
class TGraphicsObject : public TPersistent {
public:
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    friend class TCanvas;
    // Frees the handle (after telling the canvas that has it selected) and signals the change.
    void Changed();
    // Called by Changed before the handle goes, so a canvas can select it out of its DC first.
    std::function<void()> FOnReleasing;
    // Frees the handle held in owner under the lock, telling the canvas first.
    template <typename TOwner> void ReleaseHandle(TOwner &owner) {
        {
            auto locked = FLock.Lock();
            if (owner && FOnReleasing) FOnReleasing();
            owner.Reset();
        }
        Changed();
    }
    // Sets a property that is part of the handle: nothing for the same value, else the new
    // value, the handle released and OnChange.
    template <typename T, typename TOwner> void SetHandleProperty(T &field, const T &value, TOwner &owner) {
        {
            auto locked = FLock.Lock(); // a handle may be in the making
            if (field == value) return;
            field = value;
        }
        ReleaseHandle(owner);
    }
    mutable TLock FLock; // guards the handle: it may be made from any thread

private:
    TNotifyEvent FOnChange;
};

enum class TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// Text placement in a rectangle.
enum class TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum class TVerticalAlignment : uint8_t { taAlignTop = 0, taAlignBottom = 1, taVerticalCenter = 2 };

enum TFontQuality : uint8_t {
    fqDefault = DEFAULT_QUALITY,
    fqDraft = DRAFT_QUALITY,
    fqProof = PROOF_QUALITY,
    fqNonAntialiased = NONANTIALIASED_QUALITY,
    fqAntialiased = ANTIALIASED_QUALITY,
    fqClearType = CLEARTYPE_QUALITY,
    fqClearTypeNatural = CLEARTYPE_NATURAL_QUALITY,
};

// The screen's logical pixels per inch (LOGPIXELSY), read once.
int32_t ScreenPixelsPerInch();

// A GDI font. Height is in pixels (negative: character height, positive: cell height);
// Size is in points at PixelsPerInch. A new font is Tahoma of 8 points at the screen's DPI
// (11 pixels high at 96 DPI, 16 at 144). The handle is made on first use, from any thread.
class TFont : public TGraphicsObject {
public:
    TFont();
    ~TFont() override;

    HFONT Handle() const;
    bool HandleAllocated() const;

    const std::wstring &Name() const { return FName; }
    void SetName(const std::wstring &value);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    int32_t Size() const; // -Height * 72 / PixelsPerInch, rounded
    void SetSize(int32_t points);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value); // the colour does not affect the handle
    uint8_t Charset() const { return FCharset; }
    void SetCharset(uint8_t value);
    TFontQuality Quality() const { return FQuality; }
    void SetQuality(TFontQuality value);
    int32_t Orientation() const { return FOrientation; } // tenths of a degree
    void SetOrientation(int32_t value);
    int32_t PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int32_t value) { FPixelsPerInch = value; } // Height stays as it is

    // A new default font of this object's own class (descendants override it), so a copy
    // keeps the class of its original.
    virtual TOwned<TFont> NewInstance() const { return New<TFont>(); }

    // Copies a font's properties. When the two fonts' PixelsPerInch differ, the point size is
    // kept (the height rescaled to this font's PixelsPerInch).
    void Assign(const TPersistent *source) override;

private:
    std::wstring FName = L"Tahoma";
    int32_t FHeight;
    TFontStyles FStyle;
    TColor FColor = clWindowText;
    uint8_t FCharset = DEFAULT_CHARSET;
    TFontQuality FQuality = fqDefault;
    int32_t FOrientation = 0;
    int32_t FPixelsPerInch;
    mutable TFontHandle FHandle;
};

enum TBrushStyle : uint8_t {
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

class TBrush : public TGraphicsObject {
public:
    TBrush() = default;
    ~TBrush() override;
    HBRUSH Handle() const;
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle value);
    void Assign(const TPersistent *source) override;

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
    mutable TBrushHandle FHandle;
};

enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen : public TGraphicsObject {
public:
    TPen() = default;
    ~TPen() override;
    HPEN Handle() const;
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle value);
    void Assign(const TPersistent *source) override;

private:
    TColor FColor = clBlack;
    int32_t FWidth = 1;
    TPenStyle FStyle = psSolid;
    mutable TPenHandle FHandle;
};

// ---- Canvas --------------------------------------------------------------------------

class TGraphic;

// A drawing surface over a device context that someone else owns. Descendants that make
// their own DC override CreateHandle (called when Handle() is asked for and none is set).
// Font, brush and pen are selected into the DC when an operation needs them, and again after
// they change. The DC's own objects are selected back when the handle is released.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;

    // The DC with the canvas's font, brush and pen selected (made by CreateHandle when none is set).
    HDC Handle();
    void SetHandle(HDC dc);
    bool HandleAllocated() const { return FHandle != nullptr; }

    TFont *Font() const { return FFont.get(); }
    TBrush *Brush() const { return FBrush.get(); }
    TPen *Pen() const { return FPen.get(); }
    void SetFont(const TFont *font) { FFont->Assign(font); }

    // Serialises use of the canvas between threads (recursive).
    void Lock();
    void Unlock();
    bool TryLock();
    int32_t LockCount() const { return FLockCount; }

    void FillRect(const RECT &r);
    void FrameRect(const RECT &r);
    void Rectangle(const RECT &r);
    void Rectangle(int x1, int y1, int x2, int y2) { Rectangle(RECT{x1, y1, x2, y2}); }
    void Polygon(const POINT *points, int count);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    POINT PenPos() const { return FPenPos; }
    void TextOut(int x, int y, const std::wstring &text);
    void TextRect(const RECT &r, int x, int y, const std::wstring &text);
    SIZE TextExtent(const std::wstring &text);
    int32_t TextWidth(const std::wstring &text) { return TextExtent(text).cx; }
    int32_t TextHeight(const std::wstring &text) { return TextExtent(text).cy; }
    void Draw(int x, int y, TGraphic *graphic);
    void StretchDraw(const RECT &r, TGraphic *graphic);
    // StretchBlt from source's rect into dest with CopyMode (SRCCOPY unless changed).
    void CopyRect(const RECT &dest, TCanvas *source, const RECT &src);
    DWORD CopyMode() const { return FCopyMode; }
    void SetCopyMode(DWORD value) { FCopyMode = value; }
    TColor Pixel(int x, int y);
    void SetPixel(int x, int y, TColor color);
    RECT ClipRect();

    // Makes sure a DC exists and the named objects are selected (public for helpers that
    // call GDI directly on Handle()).
    void RequireFont();
    void RequireBrush();
    void RequirePen();
    // Selects the objects the canvas holds into its DC again, after something else (a
    // RestoreDC) changed what the DC has selected.
    void Refresh();

protected:
    // Supplies a DC when none is set; the default raises "Canvas does not allow drawing".
    virtual void CreateHandle();
    // Selects the DC's original objects back, so the DC can be freed or its objects changed.
    void DeselectHandles();

private:
    HDC RequireHandle();
    HDC FHandle = nullptr;
    TOwned<TFont> FFont;
    TOwned<TBrush> FBrush;
    TOwned<TPen> FPen;
    HFONT FSelectedFont = nullptr;
    HBRUSH FSelectedBrush = nullptr;
    HPEN FSelectedPen = nullptr;
    HGDIOBJ FOldFont = nullptr, FOldBrush = nullptr, FOldPen = nullptr;
    POINT FPenPos{0, 0};
    DWORD FCopyMode = SRCCOPY;
    TLock FLock;
    std::optional<TLock::TGuard> FHeld; // the outermost Lock's guard, until its Unlock
    int32_t FLockCount = 0;
};

// Lock ... Unlock for one scope.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas *canvas) : FCanvas(canvas) { FCanvas->Lock(); }
    ~TCanvasLock() { FCanvas->Unlock(); }
    TCanvasLock(const TCanvasLock &) = delete;
    TCanvasLock &operator=(const TCanvasLock &) = delete;

private:
    TCanvas *FCanvas;
};
