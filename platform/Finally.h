// Finally.h — a try/finally whose clean-up may run code that raises (and so cannot live in a
// destructor): the clean-up runs whether or not the body raises; its own exception passes on,
// replacing the body's, as a finally block's would.
#pragma once

#include <utility>

template <typename TBody, typename TCleanup> void obWithFinally(TBody &&body, TCleanup &&cleanup) {
    try {
        std::forward<TBody>(body)();
    } catch (...) {
        cleanup();
        throw;
    }
    std::forward<TCleanup>(cleanup)();
}
