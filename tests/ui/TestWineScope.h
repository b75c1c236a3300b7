// TestWineScope.h — runs a scope with the program's Wine flag as given, so that tests reach
// the branches the program takes on Windows (a drag on its own thread) or under Wine.
#pragma once

#include "ORB.Utils.Common.h"

namespace test_wine {

// The real flags come back when the scope ends.
struct TWineScope {
    explicit TWineScope(bool wine) {
        TORBOSVersion version = obReadOSVersion();
        version.Wine = wine;
        obApplyOSVersion(version);
    }
    ~TWineScope() { obApplyOSVersion(obReadOSVersion()); }
    TWineScope(const TWineScope &) = delete;
    TWineScope &operator=(const TWineScope &) = delete;
};

} // namespace test_wine
