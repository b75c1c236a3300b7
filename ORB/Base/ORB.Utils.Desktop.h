// ORB.Utils.Desktop.h — monitors and the mouse cursor: which monitor holds a point, its
// bounds and work area, keeping a window rectangle on its monitor, and where the cursor is.
// Nothing here raises.
#pragma once

#include <windows.h>

// The monitor that contains p, or the primary monitor.
HMONITOR obMonitorFromPoint(const POINT &p);
// The bounds / work area (without the task bar) of obMonitorFromPoint(p); the empty
// rectangle (all 0) when there is no monitor.
RECT obMonitorGetBounds(const POINT &p);
RECT obMonitorGetWorkArea(const POINT &p);
// Moves r, never resizing it, into the bounds of the monitor that holds its centre: the
// top edge down, the left edge right, the right edge left, the bottom edge up, in that
// order, so that a rectangle larger than the monitor ends flush with its right and bottom.
void obMonitorFitRect(RECT &r);

// The window under the mouse cursor; nullptr when there is none or the cursor cannot be read.
HWND obWindowFromCursor();
// The cursor's screen position, or (-1, -1) when it cannot be read (no input desktop).
POINT obMouseCursorGetPos();
// The system's cursor width and height (SM_CXCURSOR, SM_CYCURSOR).
SIZE obMouseCursorGetSize();
