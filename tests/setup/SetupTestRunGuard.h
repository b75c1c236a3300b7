// What another run of the product is told by the run guard.
#pragma once

#include "Setup.Gate.Errors.h"
#include "Setup.Startup.Guard.h"

#include <string>
#include <thread>

// What CheckNoOtherRun says when another run checks the guard, on a thread of its own (the
// mutex belongs to the thread that took it): empty when it let the run go on.
inline std::wstring CheckGuardFromAnotherRun(const std::wstring &product) {
    std::wstring refusal;
    std::thread([&] {
        try {
            TSetupRunGuard::CheckNoOtherRun(product);
        } catch (const EInstallerGeneralError &e) { refusal = e.Message(); }
    }).join();
    return refusal;
}
