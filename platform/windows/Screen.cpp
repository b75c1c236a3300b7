// TScreen and TMouse (declared in Forms.h).
#include "Forms.h"

#include "ApiLookup.h"
#include "Boundary.h"

#include <algorithm>
#include <climits>
#include <shellscalingapi.h>

namespace {
// The cursor table's system entries: crArrow .. crSizeAll to the system's shared cursors.
struct TSystemCursor {
    TCursor Index;
    const wchar_t *Id;
};
// The shared cursors that Cursors falls back to when no cursor was set for the index with
// SetCursors.
const TSystemCursor kSystemCursors[] = {
    {crArrow, IDC_ARROW},          {crCross, IDC_CROSS},
    {crIBeam, IDC_IBEAM},          {crSizeNESW, IDC_SIZENESW},
    {crSizeNS, IDC_SIZENS},        {crSizeNWSE, IDC_SIZENWSE},
    {crSizeWE, IDC_SIZEWE},        {crUpArrow, IDC_UPARROW},
    {crHourGlass, IDC_WAIT},       {crNo, IDC_NO},
    {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},
    {crHandPoint, IDC_HAND},       {crSizeAll, IDC_SIZEALL},
};

// The vertical effective DPI of the monitor, through the API looked up once for the process.
// ScreenPixelsPerInch stands in when that API is absent, the call fails or it reports 0.
int32_t SystemMonitorDpi(HMONITOR monitor) {
    static const auto getDpi = obGetDpiForMonitorApi();
    UINT x = 0, y = 0;
    if (getDpi && SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && y != 0) return static_cast<int32_t>(y);
    return ScreenPixelsPerInch();
}

// Carries the list and any exception across EnumDisplayMonitors, whose callback must not throw.
struct TMonitorCollection {
    std::vector<TMonitorInfo> List;
    TORBExceptionSlot Failure;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) noexcept {
    auto *collection = reinterpret_cast<TMonitorCollection *>(data);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A monitor whose information cannot be read is skipped and the enumeration goes on.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    // The push_back runs under Capture so an exception stays out of the system's callback, and
    // Capture's result is what the callback returns to the enumeration.
    return collection->Failure.Capture([&] {
        collection->List.push_back({monitor, info.rcMonitor, info.rcWork, SystemMonitorDpi(monitor),
                                    (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
    });
}

// Raises what collecting raised (out of memory) once the enumeration is over.
std::vector<TMonitorInfo> SystemMonitors() {
    TMonitorCollection collection;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&collection));
    collection.Failure.Rethrow();
    return std::move(collection.List);
}

// Squared distance from p to the nearest pixel of r, with right and bottom exclusive. For r =
// {0,0,100,100} and p = (-3,104): dx = 3, dy = 104-100+1 = 5, giving 34. A point inside gives 0.
int64_t DistanceSquared(const RECT &r, POINT p) {
    const int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}
} // namespace

TScreen::TScreen(TComponent *owner) : TComponent(owner) {}

void TScreen::AddForm(TCustomForm *form) { FForms.push_back(form); }

// A form that goes while active also takes the active control with it.
void TScreen::RemoveForm(TCustomForm *form) {
    std::erase(FForms, form);
    if (FActiveForm == form) {
        FActiveForm = nullptr;
        FActiveControl = nullptr;
    }
}

// Moves the form to the front, so FForms runs from the most recently activated form onward.
void TScreen::FormActivated(TCustomForm *form) {
    FActiveForm = form;
    std::erase(FForms, form);
    FForms.insert(FForms.begin(), form);
}

void TScreen::SetCursor(TCursor value) {
    if (value == FCursor) return;
    FCursor = value;
    if (value != crDefault) {
        ::SetCursor(Cursors(value));
        return;
    }
    // Each control shows its own again: the window under the pointer is asked for it.
    POINT p;
    GetCursorPos(&p);
    // WM_SETCURSOR's lParam carries the hit-test code in its low word and the mouse message in its
    // high word.
    if (HWND wnd = WindowFromPoint(p))
        SendMessageW(wnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd),
                     MAKELPARAM(SendMessageW(wnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), WM_MOUSEMOVE));
}

// Looks in three places in turn: cursors set with SetCursors, then the system table. After that
// crNone gives no cursor and any other unknown index the arrow.
HCURSOR TScreen::Cursors(TCursor index) const {
    for (const auto &[id, cursor] : FCursors)
        if (id == index) return cursor;
    for (const auto &entry : kSystemCursors)
        if (entry.Index == index) return LoadCursorW(nullptr, entry.Id);
    return index == crNone ? nullptr : LoadCursorW(nullptr, IDC_ARROW);
}

// Replaces the cursor of an index already present, else appends it. Entries are never removed.
void TScreen::SetCursors(TCursor index, HCURSOR cursor) {
    for (auto &entry : FCursors)
        if (entry.first == index) {
            entry.second = cursor;
            return;
        }
    FCursors.emplace_back(index, cursor);
}

void TScreen::SetMonitorProvider(TMonitorProvider provider) {
    FProvider = std::move(provider);
    RefreshMonitors();
}

void TScreen::RefreshMonitors() {
    // The list is built before FMonitors is cleared, so a throw from the provider or the
    // enumeration leaves the old monitors in place. Each TMonitor gets its position in the list as
    // its index.
    const auto list = FProvider ? FProvider() : SystemMonitors();
    FMonitors.clear();
    for (const auto &info : list) FMonitors.push_back(New<TMonitor>(info, static_cast<int32_t>(FMonitors.size())));
    FMonitorsRead = true;
}

// Monitors are read on first use; later changes show only after RefreshMonitors.
void TScreen::EnsureMonitors() {
    if (!FMonitorsRead) RefreshMonitors();
}

int32_t TScreen::MonitorCount() {
    EnsureMonitors();
    return static_cast<int32_t>(FMonitors.size());
}

TMonitor *TScreen::Monitors(int32_t index) {
    EnsureMonitors();
    return FMonitors.at(static_cast<size_t>(index)).get();
}

// Without a monitor marked primary the first one serves; nil when there are none.
TMonitor *TScreen::PrimaryMonitor() {
    EnsureMonitors();
    for (const auto &monitor : FMonitors)
        if (monitor->Primary()) return monitor.get();
    return FMonitors.empty() ? nullptr : FMonitors.front().get();
}

// The first monitor containing p wins. Otherwise the fallback decides; for nearest, ties go to the
// earlier monitor, and nil when there are no monitors.
TMonitor *TScreen::MonitorFromPoint(POINT p, TMonitorDefaultTo fallback) {
    EnsureMonitors();
    TMonitor *nearest = nullptr;
    int64_t best = INT64_MAX;
    for (const auto &monitor : FMonitors) {
        const int64_t distance = DistanceSquared(monitor->BoundsRect(), p);
        if (distance == 0) return monitor.get();
        if (distance < best) {
            best = distance;
            nearest = monitor.get();
        }
    }
    switch (fallback) {
    case TMonitorDefaultTo::mdNull:
        return nullptr;
    case TMonitorDefaultTo::mdPrimary:
        return PrimaryMonitor();
    default:
        return nearest;
    }
}

// The monitor sharing the largest area with r, the earlier one on ties. When nothing intersects,
// including an empty r, r's centre point decides.
TMonitor *TScreen::MonitorFromRect(const RECT &r, TMonitorDefaultTo fallback) {
    EnsureMonitors();
    TMonitor *found = nullptr;
    int64_t best = 0;
    for (const auto &monitor : FMonitors) {
        RECT common;
        const RECT bounds = monitor->BoundsRect();
        if (!IntersectRect(&common, &bounds, &r)) continue;
        const int64_t area = int64_t{common.right - common.left} * (common.bottom - common.top);
        if (area > best) {
            best = area;
            found = monitor.get();
        }
    }
    if (found) return found;
    return MonitorFromPoint({r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2}, fallback);
}

TMonitor *TScreen::MonitorFromWindow(HWND wnd, TMonitorDefaultTo fallback) {
    RECT r{};
    // For a window whose rectangle cannot be read, every fallback but mdNull gives the primary
    // monitor, nearest included.
    if (!GetWindowRect(wnd, &r)) return fallback == TMonitorDefaultTo::mdNull ? nullptr : PrimaryMonitor();
    return MonitorFromRect(r, fallback);
}

RECT TScreen::DesktopRect() {
    EnsureMonitors();
    // UnionRect skips an empty rectangle, so starting from {0,0,0,0} does not pull the origin to
    // 0,0. The result stays empty with no monitors.
    RECT all{0, 0, 0, 0};
    for (const auto &monitor : FMonitors) {
        const RECT bounds = monitor->BoundsRect();
        UnionRect(&all, &all, &bounds);
    }
    return all;
}

RECT TScreen::WorkAreaRect() {
    TMonitor *primary = PrimaryMonitor();
    return primary ? primary->WorkareaRect() : RECT{0, 0, 0, 0};
}

int32_t TScreen::Width() {
    TMonitor *primary = PrimaryMonitor();
    return primary ? primary->Width() : 0;
}

int32_t TScreen::Height() {
    TMonitor *primary = PrimaryMonitor();
    return primary ? primary->Height() : 0;
}

// One value for the whole screen, not per monitor.
int32_t TScreen::PixelsPerInch() const { return ScreenPixelsPerInch(); }

// ---- TMouse ---------------------------------------------------------------------------------

POINT TMouse::CursorPos() const {
    // (0,0) when the position cannot be read.
    POINT p{0, 0};
    GetCursorPos(&p);
    return p;
}

void TMouse::SetCursorPos(POINT p) { ::SetCursorPos(p.x, p.y); }

void TMouse::SetCapture(HWND wnd) {
    // A nil window releases the capture instead.
    if (wnd)
        ::SetCapture(wnd);
    else
        ReleaseCapture();
}

bool TMouse::WheelPresent() const { return GetSystemMetrics(SM_MOUSEWHEELPRESENT) != 0; }

int32_t TMouse::WheelScrollLines() const {
    // 3 is what is returned if the query does not fill the value in.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    return static_cast<int32_t>(lines);
}
