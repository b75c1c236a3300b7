// OSVersion.h — the one answer to "which Windows is this": the system's version as the
// kernel reports it (not the one the program's manifest makes GetVersionEx tell), read
// once, and the one way for a test to make the program see another:
//     if (obOSVersion().IsWindows11OrLater()) ...
//     TOSVersionOverride windows11({10, 0, 22631, false});   // until the scope ends
// Values derived from the version (the library's IsWin* flags) follow an override through
// the listener their owner registers.
#pragma once

#include <cstdint>

struct TOSVersion {
    uint32_t Major = 0;
    uint32_t Minor = 0;
    uint32_t Build = 0;
    bool Wine = false; // ntdll exports wine_get_version

    bool AtLeast(uint32_t major, uint32_t minor) const noexcept {
        return Major > major || (Major == major && Minor >= minor);
    }
    // Windows 11 still calls itself 10.0; its builds start at 22000.
    bool IsWindows11OrLater() const noexcept { return AtLeast(10, 1) || (Major == 10 && Build >= 22000); }
    bool operator==(const TOSVersion &) const = default;
};

// The version the program goes by: a test's override, else the system's.
const TOSVersion &obOSVersion() noexcept;
// The system's own version, whatever a test has set (read on first use, then kept).
const TOSVersion &obSystemOSVersion() noexcept;

// Makes obOSVersion answer version until it goes, then what it answered before. Main
// thread, in tests; overrides nest.
class TOSVersionOverride {
public:
    explicit TOSVersionOverride(const TOSVersion &version) noexcept;
    ~TOSVersionOverride();
    TOSVersionOverride(const TOSVersionOverride &) = delete;
    TOSVersionOverride &operator=(const TOSVersionOverride &) = delete;

private:
    TOSVersion FPrevious;
    bool FHadPrevious;
};

// Called after every change of obOSVersion (an override beginning or ending). One listener:
// the unit that keeps values derived from the version. Must not raise. Returns the one
// it replaces.
using TOSVersionListener = void (*)() noexcept;
TOSVersionListener obSetOSVersionListener(TOSVersionListener listener) noexcept;
