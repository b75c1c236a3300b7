/*
 * Counts GDI+ users under one mutex: the first GdiPlusStartup starts GDI+ and keeps its token, the
 * matching last GdiPlusShutdown stops it, and GdiPlusStarted tells whether any start is
 * outstanding.
 */
#include "GdiPlus.h"

#include "Graphics.h"

#include <algorithm>
#include <windows.h>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

#include <mutex>

namespace {
std::mutex gLock;
ULONG_PTR gToken = 0;
int gStarts = 0;
} // namespace

void GdiPlusStartup() {
    std::lock_guard<std::mutex> locked(gLock);
    if (gStarts++ > 0) return;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gToken, &input, nullptr) != Gdiplus::Ok) {
        // The count goes back to 0, so a later start tries again and a shutdown finds nothing to
        // stop.
        gStarts = 0;
        throw EInvalidGraphicOperation(L"GDI+ could not be started");
    }
}

void GdiPlusShutdown() {
    std::lock_guard<std::mutex> locked(gLock);
    if (gStarts == 0 || --gStarts > 0) return;
    Gdiplus::GdiplusShutdown(gToken);
    gToken = 0;
}

bool GdiPlusStarted() {
    std::lock_guard<std::mutex> locked(gLock);
    return gStarts > 0;
}
