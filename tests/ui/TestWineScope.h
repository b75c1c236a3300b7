// TestWineScope.h — the version the program goes by with its Wine flag as given, so that
// tests reach the branches the program takes on Windows (a drag on its own thread) or under
// Wine:
//     TOSVersionOverride notWine(test_wine::WithWine(false));
#pragma once

#include "OSVersion.h"

namespace test_wine {

inline TOSVersion WithWine(bool wine) {
    TOSVersion version = obOSVersion();
    version.Wine = wine;
    return version;
}

} // namespace test_wine
