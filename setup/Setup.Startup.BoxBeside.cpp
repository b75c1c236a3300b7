#include "Setup.Startup.BoxBeside.h"

#include <algorithm>

namespace {
// The window the box of this thread goes beside; one box at a time.
thread_local HWND gBeside = nullptr;
thread_local HHOOK gBesideHook = nullptr;

bool IsDialogBox(HWND wnd) {
    wchar_t className[16] = {};
    GetClassNameW(wnd, className, 16);
    return lstrcmpW(className, L"#32770") == 0;
}

// The box is moved as it becomes visible, when it is laid out and sized and its own placing
// (the middle of the work area, for a box owned by nothing) is done. Not at its activation: a
// second run's box is not activated while the first run's window is in front.
LRESULT CALLBACK PlaceBoxBeside(int code, WPARAM wParam, LPARAM lParam) noexcept {
    const auto *message = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
    if (code == HC_ACTION && gBeside && message->message == WM_WINDOWPOSCHANGED && IsDialogBox(message->hwnd) &&
        (reinterpret_cast<const WINDOWPOS *>(message->lParam)->flags & SWP_SHOWWINDOW)) {
        HWND box = message->hwnd;
        HWND beside = gBeside;
        gBeside = nullptr; // only the first box
        RECT running{}, bounds{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (IsWindow(beside) && GetWindowRect(beside, &running) && GetWindowRect(box, &bounds) &&
            GetMonitorInfoW(MonitorFromWindow(beside, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const POINT at =
                SetupPlaceBeside(running, SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top}, monitor.rcWork);
            SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
} // namespace

POINT SetupPlaceBeside(const RECT &running, SIZE box, const RECT &workArea) {
    const LONG centreX = (running.left + running.right) / 2 - box.cx / 2;
    const LONG centreY = (running.top + running.bottom) / 2 - box.cy / 2;
    auto clamp = [](LONG value, LONG low, LONG high) { return std::max(low, std::min(value, high)); };
    const LONG alongY = clamp(centreY, workArea.top, workArea.bottom - box.cy);
    const LONG alongX = clamp(centreX, workArea.left, workArea.right - box.cx);
    // The room on each side of the window within the work area.
    const LONG right = workArea.right - running.right, left = running.left - workArea.left;
    const LONG below = workArea.bottom - running.bottom, above = running.top - workArea.top;
    if (right >= box.cx) return POINT{running.right, alongY};
    if (left >= box.cx) return POINT{running.left - box.cx, alongY};
    if (below >= box.cy) return POINT{alongX, running.bottom};
    if (above >= box.cy) return POINT{alongX, running.top - box.cy};
    // No side has room: the side with the most, the box against the work area's edge.
    const LONG most = std::max({right, left, below, above});
    if (most == right) return POINT{workArea.right - box.cx, alongY};
    if (most == left) return POINT{workArea.left, alongY};
    if (most == below) return POINT{alongX, workArea.bottom - box.cy};
    return POINT{alongX, workArea.top};
}

TSetupBoxBeside::TSetupBoxBeside(HWND running) {
    if (!running || gBesideHook) return;
    FHook = SetWindowsHookExW(WH_CALLWNDPROCRET, &PlaceBoxBeside, nullptr, GetCurrentThreadId());
    if (!FHook) return;
    gBeside = running;
    gBesideHook = FHook;
}

TSetupBoxBeside::~TSetupBoxBeside() {
    if (!FHook) return;
    UnhookWindowsHookEx(FHook);
    gBeside = nullptr;
    gBesideHook = nullptr;
}
