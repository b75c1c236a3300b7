/*
 * Answers monitor and cursor questions with Win32 calls, turning failures into an all-zero
 * rectangle, nullptr or (-1, -1). MonitorRect serves both bounds and work area by taking a member
 * pointer into MONITORINFO, and obMonitorFitRect uses the bounds to shift a rectangle.
 */
#include "ORB.Utils.Desktop.h"

#include <cstdint>

namespace {

// The monitor's rectangle that select picks out of its information; empty when it cannot be read.
RECT MonitorRect(const POINT &p, RECT MONITORINFO::*select) {
    MONITORINFO info{};
    // GetMonitorInfoW requires cbSize set before the call.
    info.cbSize = sizeof(info);
    HMONITOR monitor = obMonitorFromPoint(p);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return RECT{0, 0, 0, 0};
    return info.*select;
}

void Offset(RECT &r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

} // namespace

HMONITOR obMonitorFromPoint(const POINT &p) { return MonitorFromPoint(p, MONITOR_DEFAULTTOPRIMARY); }

RECT obMonitorGetBounds(const POINT &p) { return MonitorRect(p, &MONITORINFO::rcMonitor); }

RECT obMonitorGetWorkArea(const POINT &p) { return MonitorRect(p, &MONITORINFO::rcWork); }

void obMonitorFitRect(RECT &r) {
    // The 64-bit sums keep the centre from overflowing LONG.
    const POINT centre{static_cast<LONG>((int64_t{r.left} + r.right) / 2),
                       static_cast<LONG>((int64_t{r.top} + r.bottom) / 2)};
    const RECT bounds = obMonitorGetBounds(centre);
    if (IsRectEmpty(&bounds)) return; // no monitor to fit into: leave r where it is
    if (r.top < bounds.top) Offset(r, 0, bounds.top - r.top);
    if (r.left < bounds.left) Offset(r, bounds.left - r.left, 0);
    // A 3000-wide rectangle at left 0 on a 1920-wide monitor passes the left test, then shifts by
    // -1080 to span -1080..1920.
    if (r.right > bounds.right) Offset(r, bounds.right - r.right, 0);
    if (r.bottom > bounds.bottom) Offset(r, 0, bounds.bottom - r.bottom);
}

HWND obWindowFromCursor() {
    POINT p{};
    if (!GetCursorPos(&p)) return nullptr;
    return WindowFromPoint(p);
}

POINT obMouseCursorGetPos() {
    POINT p{};
    // The read fails, for example, when there is no input desktop.
    if (!GetCursorPos(&p)) return POINT{-1, -1};
    return p;
}

SIZE obMouseCursorGetSize() { return SIZE{GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR)}; }
