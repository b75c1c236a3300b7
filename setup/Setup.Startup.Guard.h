// Setup.Startup.Guard.h — one run of a product's setup or uninstall at a time. Two runs at
// once would write into the same folder, or one would remove what the other installs. Every
// process that does the work (never the non-elevated parent that only waits for its elevated
// copy) takes the product's guard, a named mutex of the machine, for its whole run. A second
// run finds it taken: it brings the running one's window to the front and ends with an error.
// The uninstaller that starts its temporary copy takes the guard before it copies anything
// and hands it to the copy (TSetupRunHandOver), so that no second run comes in between.
#pragma once

#include "Setup.Gate.Errors.h"

#include "Handles.h"
#include "Object.h"

#include <exception>
#include <string>
#include <windows.h>

// A second run's refusal: the message, and the window of the run that holds the guard (0 when
// it shows none), beside which the refusal is shown.
class EInstallerRunningAlreadyError : public EInstallerGeneralError {
public:
    EInstallerRunningAlreadyError(const std::wstring &message, HWND running)
        : EInstallerGeneralError(message), FRunning(running) {}
    HWND Running() const { return FRunning; }

private:
    HWND FRunning;
};
// The running window of a refusal (error), else 0.
HWND SetupRunningWindowOf(const std::exception_ptr &error);

// How a run comes by the guard: it takes it, or it takes it over from the process that
// started it (TSetupRunHandOver), which lets it go as soon as this one waits for it.
enum class TSetupGuardStart { Take, TakeOver };

class TSetupRunGuard {
public:
    // How long a run taking the guard over waits for it, in milliseconds: the process handing
    // it over lets it go at once; a run that holds it for itself keeps it.
    static constexpr DWORD kTakeOverWait = 10000;

    // Takes the guard of productName for the object's life, on the calling (main) thread.
    // When another run holds it (TakeOver: still after kTakeOverWait), brings that run's
    // foremost window to the front and raises EInstallerRunningAlreadyError
    // AlreadyRunningText(productName) with that window.
    explicit TSetupRunGuard(const std::wstring &productName, TSetupGuardStart start = TSetupGuardStart::Take);
    ~TSetupRunGuard();
    TSetupRunGuard(const TSetupRunGuard &) = delete;
    TSetupRunGuard &operator=(const TSetupRunGuard &) = delete;

    // Raises as the constructor when another run holds the guard, without keeping it.
    static void CheckNoOtherRun(const std::wstring &productName);

    // The mutex's name: in the machine's global namespace, so that the runs of two users'
    // sessions exclude each other too.
    static std::wstring Name(const std::wstring &productName);
    // The event by which a run taking the guard over says that it waits for it.
    static std::wstring HandOverName(const std::wstring &productName);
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

// The guard of a process that hands its run on to another one it starts (the uninstaller to
// its temporary copy): taken before the other process is prepared, and kept until that one
// takes it over (TSetupGuardStart::TakeOver), so that a second run is refused all along, and
// never finds the copy's files in use instead. A mutex can only be let go by the thread that
// took it, while this process's main thread waits for the other process: a thread of its own
// holds it.
class TSetupRunHandOver {
public:
    // Takes the guard of productName; raises as TSetupRunGuard when another run holds it.
    explicit TSetupRunHandOver(const std::wstring &productName);
    // Lets the guard go, at once when it was not taken over yet.
    ~TSetupRunHandOver();
    TSetupRunHandOver(const TSetupRunHandOver &) = delete;
    TSetupRunHandOver &operator=(const TSetupRunHandOver &) = delete;

private:
    class THolder;
    TKernelHandle FLetGo;
    TOwned<THolder> FHolder;
};
