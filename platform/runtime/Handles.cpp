/*
 * Implements the release steps of the device-context and selection owners, each through
 * KeepingLastError. Move assignment first releases what the target holds, then takes the other's
 * handle and nulls it there, so only one owner releases it.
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

TWindowDC &TWindowDC::operator=(TWindowDC &&other) noexcept {
    if (this == &other) return *this;
    Reset();
    FWindow = other.FWindow;
    FDC = std::exchange(other.FDC, nullptr);
    return *this;
}

void TWindowDC::Reset() noexcept {
    // Exchanging FDC to null before ReleaseDC makes a second Reset do nothing.
    if (HDC dc = std::exchange(FDC, nullptr)) KeepingLastError([this, dc] { ReleaseDC(FWindow, dc); });
}

TPaintDC::~TPaintDC() {
    if (FDC) KeepingLastError([this] { EndPaint(FWindow, &FPaint); });
}

TSelectObject &TSelectObject::operator=(TSelectObject &&other) noexcept {
    if (this == &other) return *this;
    Reset();
    FDC = other.FDC;
    FPrevious = std::exchange(other.FPrevious, nullptr);
    return *this;
}

void TSelectObject::Reset() noexcept {
    const HGDIOBJ previous = std::exchange(FPrevious, nullptr);
    // HGDI_ERROR marks a failed selection, so nothing is selected back then.
    if (previous && previous != HGDI_ERROR) KeepingLastError([this, previous] { SelectObject(FDC, previous); });
}
