/*
 * Converts lengths between the 96-DPI design space and a target DPI, and finds the DPI of a
 * monitor, window or object. Monitor DPI goes through gGetDpiForMonitor, an atomic function
 * pointer that starts at the platform wrapper and that obSetGetDpiForMonitorFunc swaps;
 * obGetFormDpi reduces a window to a centre point for obGetMonitorDpi, which falls back to the
 * cached system DPI.
 */
#include "ORB.Utils.DPIAware.h"

#include "ApiLookup.h"
#include "Component.h"
#include "Controls.h"
#include "Handles.h"
#include "ORB.Utils.Common.h"

#include <atomic>

namespace {

constexpr int32_t kPointsPerInch = 72;

// shcore.dll exists from Windows 8.1 on; it is resolved once and kept for the process.
HRESULT WINAPI PlatformGetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT *dpiX, UINT *dpiY) {
    const auto func = obGetDpiForMonitorApi();
    // E_NOTIMPL when shcore's function is absent makes obGetMonitorDpi fall back to the system
    // DPI.
    if (!func) return E_NOTIMPL;
    return func(monitor, dpiType, dpiX, dpiY);
}

std::atomic<TORBGetDpiForMonitorFunc> gGetDpiForMonitor = &PlatformGetDpiForMonitor;

int32_t ReadSystemDpi() {
    const TWindowDC screen(nullptr);
    if (!screen) return kDesignDpi;
    const int dpi = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    return dpi > 0 ? dpi : kDesignDpi;
}

POINT CenterOf(const RECT &r) {
    // The 64-bit sum cannot overflow LONG; left 0 and right 1921 give x 960, the division
    // truncating.
    return POINT{static_cast<LONG>((int64_t{r.left} + r.right) / 2),
                 static_cast<LONG>((int64_t{r.top} + r.bottom) / 2)};
}

} // namespace

int32_t obDpiApply(int32_t value, int32_t targetDpi) {
    // At 144 DPI, 10 becomes MulDiv(10, 144, 96) = 15; at 96 the value is returned without the
    // call.
    return targetDpi == kDesignDpi ? value : MulDiv(value, targetDpi, kDesignDpi);
}

RECT obDpiApplyRect(const RECT &r, int32_t targetDpi) {
    return RECT{obDpiApply(r.left, targetDpi), obDpiApply(r.top, targetDpi), obDpiApply(r.right, targetDpi),
                obDpiApply(r.bottom, targetDpi)};
}

POINT obDpiApplyPoint(const POINT &p, int32_t targetDpi) {
    return POINT{obDpiApply(p.x, targetDpi), obDpiApply(p.y, targetDpi)};
}

int32_t obDpiRevert(int32_t value, int32_t sourceDpi) {
    return sourceDpi == kDesignDpi ? value : MulDiv(value, kDesignDpi, sourceDpi);
}

// 9 points at 96 DPI give -MulDiv(9, 96, 72) = -12.
int32_t obFontPointsToHeight(int32_t points, int32_t dpi) { return -MulDiv(points, dpi, kPointsPerInch); }

int32_t obGetSystemDpi() {
    static const int32_t dpi = ReadSystemDpi();
    return dpi;
}

int32_t obGetMonitorDpi(const POINT &p) {
    if (!IsWin8OrLater) return obGetSystemDpi();
    HMONITOR monitor = MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
    if (!monitor) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpiX = 0;
    UINT dpiY = 0;
    // A failed call or a zero vertical DPI falls back to the system DPI.
    if (!monitor || FAILED(gGetDpiForMonitor.load()(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiY == 0)
        return obGetSystemDpi();
    return static_cast<int32_t>(dpiY);
}

int32_t obGetFormDpi(HWND wnd) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // The restored placement is used, so a minimized or maximized window reports the monitor of
    // its normal position.
    if (GetWindowPlacement(wnd, &placement)) return obGetMonitorDpi(CenterOf(placement.rcNormalPosition));
    RECT client{};
    GetClientRect(wnd, &client);
    // Maps both corners of the client rectangle to screen coordinates.
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT *>(&client), 2);
    return obGetMonitorDpi(CenterOf(client));
}

int32_t obGetFormDpi(TWinControl *control) { return obGetFormDpi(control->Handle()); }

int32_t obGetCurrentDpi(TObject *obj) {
    // Each level tries the interface, then a control's pixels per inch, then moves to the owner.
    while (obj) {
        if (auto *current = Supports<IORBCurrentDpi>(obj)) return current->GetCurrentDpi();
        if (auto *control = dynamic_cast<TControl *>(obj)) return control->CurrentPPI();
        auto *component = dynamic_cast<TComponent *>(obj);
        obj = component ? component->Owner() : nullptr;
    }
    return 0;
}

TORBGetDpiForMonitorFunc obSetGetDpiForMonitorFunc(TORBGetDpiForMonitorFunc func) {
    return gGetDpiForMonitor.exchange(func ? func : &PlatformGetDpiForMonitor);
}
