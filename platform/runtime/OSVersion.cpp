/*
 * Reads the kernel's version once through RtlGetVersion, looked up in ntdll, and lets a scoped
 * override replace it in obOSVersion's answer. The override lives in two globals. Each override
 * object saves the previous pair when it is built and restores it when it is destroyed, so nested
 * overrides must end in reverse order. Every change calls the registered listener after the
 * globals are updated.
 */
#include "OSVersion.h"

#include "ApiLookup.h"

#include <utility>
#include <windows.h>

namespace {
// Declared only in the driver kit's headers.
using TRtlGetVersionFunc = LONG(WINAPI *)(OSVERSIONINFOW *);
using TWineGetVersionFunc = const char *(CDECL *)();

TOSVersion ReadSystemVersion() noexcept {
    TOSVersion version;
    version.Wine = obGetApi<TWineGetVersionFunc>(L"ntdll.dll", "wine_get_version") != nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // If RtlGetVersion is missing or returns nonzero, Major, Minor and Build stay 0.
    if (auto rtlGetVersion = obGetApi<TRtlGetVersionFunc>(L"ntdll.dll", "RtlGetVersion");
        rtlGetVersion && rtlGetVersion(&info) == 0) {
        version.Major = info.dwMajorVersion;
        version.Minor = info.dwMinorVersion;
        version.Build = info.dwBuildNumber;
    }
    return version;
}

// Main thread only (tests set it before the code under test runs).
TOSVersion gOverride;
bool gOverridden = false;
TOSVersionListener gListener = nullptr;

// version or, for nullptr, none (the system's answers again).
void SetOverride(const TOSVersion *version) noexcept {
    gOverridden = version != nullptr;
    if (version) gOverride = *version;
    // Runs after gOverride and gOverridden are set, so a listener that calls obOSVersion already
    // sees the new answer.
    if (gListener) gListener();
}
} // namespace

const TOSVersion &obSystemOSVersion() noexcept {
    static const TOSVersion system = ReadSystemVersion();
    return system;
}

const TOSVersion &obOSVersion() noexcept { return gOverridden ? gOverride : obSystemOSVersion(); }

TOSVersionListener obSetOSVersionListener(TOSVersionListener listener) noexcept {
    return std::exchange(gListener, listener);
}

TOSVersionOverride::TOSVersionOverride(const TOSVersion &version) noexcept
    : FPrevious(gOverride), FHadPrevious(gOverridden) {
    SetOverride(&version);
}

TOSVersionOverride::~TOSVersionOverride() { SetOverride(FHadPrevious ? &FPrevious : nullptr); }
