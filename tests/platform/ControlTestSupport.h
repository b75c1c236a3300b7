// ControlTestSupport.h — what the control tests share: forms made and freed per test, a
// panel that fills itself with its colour, a graphic control that records what reaches it,
// and pictures of windows (a DIB section filled through WM_PRINTCLIENT, or the screen as the
// program's own windows show it, saved as PNG under the test executable's "screenshots" folder
// through GDI+'s own encoder).
#pragma once

#include "Application.h"
#include "Controls.h"
#include "Forms.h"
#include "GdiPlus.h"
#include "Handles.h"
#include "MessageLoop.h"

#include <algorithm>
#include <windows.h>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_controls {

// A windowed control that paints its client area with its colour.
class TColorPanel : public TCustomControl {
public:
    using TCustomControl::TCustomControl;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(Color());
        const RECT r = ClientRect();
        Canvas()->FillRect(r);
    }
};

// A graphic control that paints itself with its colour and records the mouse.
class TProbeGraphic : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::vector<std::wstring> Events;

protected:
    void Paint() override {
        Canvas()->Brush()->SetColor(Color());
        Canvas()->FillRect(RECT{0, 0, Width(), Height()});
    }
    void MouseDown(TMouseButton, TShiftState, int x, int y) override { Record(L"down", x, y); }
    void MouseMove(TShiftState, int x, int y) override { Record(L"move", x, y); }
    void MouseUp(TMouseButton, TShiftState, int x, int y) override { Record(L"up", x, y); }

private:
    void Record(const wchar_t *what, int x, int y) {
        Events.push_back(std::wstring(what) + L" " + std::to_wstring(x) + L"," + std::to_wstring(y));
    }
};

// A form owned by the test (freed at its end), shown at a fixed place.
inline TOwned<TForm> MakeForm(int width = 400, int height = 300) {
    auto form = New<TForm>(nullptr);
    form->SetBounds(40, 40, width, height);
    return form;
}

template <typename T> T *MakeChild(TWinControl *parent, RECT bounds = {0, 0, 50, 50}) {
    T *control = NewComponent<T>(parent);
    control->SetBoundsRect(bounds);
    control->SetParent(parent);
    return control;
}

// Top-down 32-bit pixels of a window's client area, painted through WM_PRINTCLIENT (the
// window itself, its graphic and its windowed children).
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels; // 0x00RRGGBB

    COLORREF At(int x, int y) const {
        const uint32_t p = Pixels[static_cast<size_t>(y) * Width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// A picture of width x height pixels that draw paints into a DC holding a 32-bit DIB.
inline TPicture PictureOf(int width, int height, const std::function<void(HDC dc)> &draw) {
    TPicture picture;
    picture.Width = width;
    picture.Height = height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    {
        const TMemoryDC dc(CreateCompatibleDC(nullptr));
        const TSelectObject keep(dc.Get(), dib.Get());
        draw(dc.Get());
        GdiFlush();
        const auto *pixels = static_cast<const uint32_t *>(bits);
        picture.Pixels.assign(pixels, pixels + static_cast<size_t>(picture.Width) * picture.Height);
    }
    for (uint32_t &p : picture.Pixels) p &= 0x00FFFFFF; // GDI leaves alpha 0
    return picture;
}

inline TPicture Capture(TWinControl *control) {
    const RECT client = control->ClientRect();
    return PictureOf(client.right, client.bottom, [control](HDC dc) {
        SendMessageW(control->Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc),
                     PRF_CLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
    });
}

// The sum of a colour's three channels: 0 for black, 765 for white.
// The colour of a 0xAARRGGBB value, its alpha dropped.
inline COLORREF Rgb(uint32_t argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// Each of the two colours' channels differs by at most tolerance.
inline bool Near(COLORREF a, COLORREF b, int tolerance = 2) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// The window's rectangle on the screen, frame included.
inline RECT WindowRect(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    return r;
}

inline int Brightness(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

// What an area of a picture shows: its background (the pixel of middle brightness, which is a
// background pixel wherever the background covers most of the area, a gradient's too) and how
// many pixels stand well out of it (text, lines, glyphs).
struct TInk {
    COLORREF Background = 0;
    int Contrasting = 0;
};
inline TInk InkOf(const TPicture &picture, const RECT &area) {
    std::vector<COLORREF> pixels;
    for (int y = std::max(0L, area.top); y < std::min<LONG>(picture.Height, area.bottom); ++y)
        for (int x = std::max(0L, area.left); x < std::min<LONG>(picture.Width, area.right); ++x)
            pixels.push_back(picture.At(x, y));
    TInk ink;
    if (pixels.empty()) return ink;
    const auto middle = pixels.begin() + static_cast<std::ptrdiff_t>(pixels.size() / 2);
    std::nth_element(pixels.begin(), middle, pixels.end(),
                     [](COLORREF a, COLORREF b) { return Brightness(a) < Brightness(b); });
    ink.Background = *middle;
    for (const COLORREF colour : pixels)
        if (std::abs(Brightness(colour) - Brightness(ink.Background)) > 3 * 64) ++ink.Contrasting;
    return ink;
}

namespace detail {
// This program's visible top-level windows, from the bottom of the z-order to the top.
inline BOOL CALLBACK CollectOwnWindow(HWND wnd, LPARAM windows) {
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(wnd))
        reinterpret_cast<std::vector<HWND> *>(windows)->push_back(wnd);
    return TRUE;
}
inline std::vector<HWND> OwnWindowsBottomUp() {
    std::vector<HWND> windows;
    EnumWindows(&CollectOwnWindow, reinterpret_cast<LPARAM>(&windows));
    std::reverse(windows.begin(), windows.end());
    return windows;
}

// Copies into dc (whose origin stands for r's top-left, r in screen coordinates) what the
// top-level window wnd of this program drew inside r, read from the window's own pixels, within
// its window region when it has one.
inline void CopyOwnPixels(HDC dc, const RECT &r, HWND wnd) {
    RECT w{}, part{};
    GetWindowRect(wnd, &w);
    if (!IntersectRect(&part, &w, &r)) return;
    const TRegionHandle region(CreateRectRgn(0, 0, 0, 0));
    const bool shaped = GetWindowRgn(wnd, region.Get()) != ERROR;
    if (shaped) {
        OffsetRgn(region.Get(), w.left - r.left, w.top - r.top);
        SelectClipRgn(dc, region.Get());
    }
    const TWholeWindowDC source(wnd);
    BitBlt(dc, part.left - r.left, part.top - r.top, part.right - part.left, part.bottom - part.top, source.Get(),
           part.left - w.left, part.top - w.top, SRCCOPY);
    if (shaped) SelectClipRgn(dc, nullptr);
}

// Copies the rectangle r of the display into dc as the display shows it now, whatever windows
// stand there.
inline void CopyDisplay(HDC dc, const RECT &r) {
    BitBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, TWindowDC(nullptr).Get(), r.left, r.top, SRCCOPY);
}
} // namespace detail

// A rectangle of the screen as this program's windows show it now, the window in front where
// they overlap. Each window is read from its own pixels, not from the display: a window of
// another program (an end-to-end run on the same display) standing in front of them changes
// nothing, nor does a display that has not yet caught up with what they drew. Where none of
// them stands, the display.
inline TPicture CaptureScreen(const RECT &r) {
    return PictureOf(r.right - r.left, r.bottom - r.top, [&r](HDC dc) {
        detail::CopyDisplay(dc, r);
        for (HWND wnd : detail::OwnWindowsBottomUp()) detail::CopyOwnPixels(dc, r, wnd);
    });
}

// The window as it stands on the screen, frame included; another program's as the display
// shows it.
inline TPicture CaptureScreen(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    if (process == GetCurrentProcessId()) return CaptureScreen(r);
    return PictureOf(r.right - r.left, r.bottom - r.top, [&r](HDC dc) { detail::CopyDisplay(dc, r); });
}

// <folder of the test executable>\screenshots\<name>.png; "" when it could not be written.
inline std::wstring SavePng(const TPicture &picture, const std::wstring &name) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L'\\') + 1);
    folder += L"screenshots\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    GdiPlusStartup();
    static const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    std::vector<uint32_t> opaque = picture.Pixels;
    for (uint32_t &p : opaque) p |= 0xFF000000;
    Gdiplus::GpBitmap *bitmap = nullptr;
    std::wstring file;
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(picture.Width, picture.Height, picture.Width * 4,
                                                       PixelFormat32bppARGB, reinterpret_cast<BYTE *>(opaque.data()),
                                                       &bitmap) == Gdiplus::Ok) {
        file = folder + name + L".png";
        if (Gdiplus::DllExports::GdipSaveImageToFile(bitmap, file.c_str(), &kPngEncoder, nullptr) != Gdiplus::Ok)
            file.clear();
        Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
    GdiPlusShutdown();
    return file;
}

// Runs the shared loop until done() holds or two seconds have passed.
inline bool WaitFor(const std::function<bool()> &done) { return ProcessMessagesUntil(done, 2000); }

// The mouse message at a client point of a window, sent as the system would.
inline void SendMouse(HWND wnd, UINT msg, int x, int y, WPARAM keys = 0) {
    SendMessageW(wnd, msg, keys, MAKELPARAM(x, y));
}

} // namespace test_controls
