// ORB.Utils.DPIAware.h — lengths between the 96-DPI design space and the DPI of a monitor,
// window or control.
//
// Every size is designed at 96 DPI and scaled to its target with obDpiApply. Scaling uses
// the platform's MulDiv, which rounds to nearest (halves away from zero).
#pragma once

#include <cstdint>
#include <windows.h>
#include <shellscalingapi.h>

class TObject;
class TWinControl;

constexpr int32_t kDesignDpi = 96;

// Anything that knows the DPI it is currently drawn at (controls, forms, menus).
class IORBCurrentDpi {
public:
    virtual int32_t GetCurrentDpi() = 0;

protected:
    ~IORBCurrentDpi() = default;
};

// ---- Scaling ---------------------------------------------------------------------------

// value designed at 96 DPI, at targetDpi.
int32_t obDpiApply(int32_t value, int32_t targetDpi);
RECT obDpiApplyRect(const RECT &r, int32_t targetDpi);
POINT obDpiApplyPoint(const POINT &p, int32_t targetDpi);
// value at sourceDpi, back at 96 DPI.
int32_t obDpiRevert(int32_t value, int32_t sourceDpi);
// The (negative, character-height) font height in pixels of a size in points.
int32_t obFontPointsToHeight(int32_t points, int32_t dpi);

// ---- Current DPIs ----------------------------------------------------------------------

// The screen's vertical logical pixels per inch, read once on first use and kept.
int32_t obGetSystemDpi();
// From Windows 8 on, the effective DPI of the monitor nearest to p (the primary monitor
// when there is none); obGetSystemDpi on older systems or when the platform cannot tell.
int32_t obGetMonitorDpi(const POINT &p);
// obGetMonitorDpi of the centre of the window's normal (restored) placement; when the
// placement cannot be read, of the centre of its client area on the screen.
int32_t obGetFormDpi(HWND wnd);
// The same for a control's window (made when it has none yet).
int32_t obGetFormDpi(TWinControl *control);
// What obj reports through IORBCurrentDpi; else a control's current pixels per inch; else,
// for a component, the value of its owner (and so on up); else 0 (also for nullptr).
int32_t obGetCurrentDpi(TObject *obj);

// The platform's per-monitor DPI call (shcore's GetDpiForMonitor). Tests replace it to see
// which monitor is asked and to give answers this machine cannot; nullptr restores the
// platform's. Returns the previous function.
using TORBGetDpiForMonitorFunc = decltype(&GetDpiForMonitor);
TORBGetDpiForMonitorFunc obSetGetDpiForMonitorFunc(TORBGetDpiForMonitorFunc func);
