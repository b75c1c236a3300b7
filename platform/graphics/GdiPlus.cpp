/*
 * Counts GDI+ start-ups for the process under one lock: only the first start-up starts GDI+ and
 * keeps its token, and the shut-down that brings the count back to zero ends it.
 */
#include "GdiPlus.h"

#include "Graphics.h"
#include "Lock.h"

#include <algorithm>
#include <windows.h>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

namespace {
TLock gLock;
ULONG_PTR gToken = 0;
int gStarts = 0;
} // namespace

void GdiPlusStartup() {
    auto locked = gLock.Lock();
    if (gStarts++ > 0) return;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&gToken, &input, nullptr) != Gdiplus::Ok) {
        // Resetting the count lets a later call try again.
        gStarts = 0;
        throw EInvalidGraphicOperation(L"GDI+ could not be started");
    }
}

void GdiPlusShutdown() {
    auto locked = gLock.Lock();
    if (gStarts == 0 || --gStarts > 0) return;
    Gdiplus::GdiplusShutdown(gToken);
    gToken = 0;
}

bool GdiPlusStarted() {
    auto locked = gLock.Lock();
    return gStarts > 0;
}
