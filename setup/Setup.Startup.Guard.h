// Setup.Startup.Guard.h — one run of a product's setup or uninstall at a time. Two runs at
// once would write into the same folder, or one would remove what the other installs. Every
// process that does the work (never the non-elevated parent that only waits for its elevated
// copy, nor the uninstaller that only starts its temporary copy) takes the product's guard,
// a named mutex of the machine, for its whole run. A second run finds it taken: it brings the
// running one's window to the front and ends with an error.
#pragma once

#include "Handles.h"

#include <string>
#include <windows.h>

class TSetupRunGuard {
public:
    // Takes the guard of productName for the object's life, on the calling (main) thread.
    // When another run holds it, brings that run's foremost window to the front and raises
    // EInstallerGeneralError AlreadyRunningText(productName).
    explicit TSetupRunGuard(const std::wstring &productName);
    ~TSetupRunGuard();
    TSetupRunGuard(const TSetupRunGuard &) = delete;
    TSetupRunGuard &operator=(const TSetupRunGuard &) = delete;

    // Raises as the constructor when another run holds the guard, without keeping it: for a
    // process that hands the run on (the uninstaller to its temporary copy).
    static void CheckNoOtherRun(const std::wstring &productName);

    // The mutex's name: in the machine's global namespace, so that the runs of two users'
    // sessions exclude each other too.
    static std::wstring Name(const std::wstring &productName);
    // "Setup or uninstall of <product> is running already. Let it finish, then start again.",
    // in the language the language dialog would preselect once the setup object exists
    // (Common/E7), else in English.
    static std::wstring AlreadyRunningText(const std::wstring &productName);
    // The foremost visible top-level window of the run that holds the guard; 0 when there is
    // none (a silent run, or none at all).
    static HWND RunningWindow(const std::wstring &productName);

private:
    TKernelHandle FMutex;
    // A hidden window named after the guard, by which a second run finds this process.
    HWND FMarker = nullptr;
};
