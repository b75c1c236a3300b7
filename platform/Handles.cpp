/*
 * Destructors of the device-context and selection guards; each undoes its call only when that call
 * succeeded, keeping the thread's last error across it.
 */
#include "Handles.h"

namespace {
// Runs a release call without changing the thread's last error.
template <typename TRelease> void KeepingLastError(TRelease &&release) noexcept {
    const DWORD lastError = GetLastError();
    release();
    SetLastError(lastError);
}
} // namespace

TWindowDC::~TWindowDC() {
    if (FDC) KeepingLastError([this] { ReleaseDC(FWindow, FDC); });
}

TWholeWindowDC::~TWholeWindowDC() {
    if (FDC) KeepingLastError([this] { ReleaseDC(FWindow, FDC); });
}

TPaintDC::~TPaintDC() {
    if (FDC) KeepingLastError([this] { EndPaint(FWindow, &FPaint); });
}

TSelectObject::~TSelectObject() {
    // SelectObject gives null or HGDI_ERROR on failure, and neither is selected back.
    if (FPrevious && FPrevious != HGDI_ERROR) KeepingLastError([this] { SelectObject(FDC, FPrevious); });
}
