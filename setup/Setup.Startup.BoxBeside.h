// Setup.Startup.BoxBeside.h — where a message box goes so that it leaves a window free: a
// second run refused while another run shows its wizard says so in a box beside that run's
// window, not over it, so that the person sees both and the running window stays usable.
#pragma once

#include <windows.h>

// Where a box of size box goes so that it leaves the window at running free: to its right or
// left, else below or above it, within the work area; where no side has the room, on the side
// with the most, at the work area's edge, covering as little of the window as it can.
POINT SetupPlaceBeside(const RECT &running, SIZE box, const RECT &workArea);

// While it lives, the first message box the calling thread shows goes beside running (as
// SetupPlaceBeside says) instead of over it: the person sees both, and the running window
// stays usable, since the box belongs to another process. Nothing without a window.
class TSetupBoxBeside {
public:
    explicit TSetupBoxBeside(HWND running);
    ~TSetupBoxBeside();
    TSetupBoxBeside(const TSetupBoxBeside &) = delete;
    TSetupBoxBeside &operator=(const TSetupBoxBeside &) = delete;

private:
    HHOOK FHook = nullptr;
};
