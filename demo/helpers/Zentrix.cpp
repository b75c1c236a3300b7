// Zentrix.exe — the demo product's stand-in for its integration helper. The real helper
// registers file associations, the Windows integration and the context menu as switches such
// as "/REG=R2" ask; this one only records what it was asked: each run appends the switches
// it got, separated by single spaces, as one line to "Zentrix.log" beside itself (an empty
// line for a run without switches) and exits with 0, or with 1 when the log cannot be written.
#include "DemoLog.h"

#include <shellapi.h>

namespace {
const wchar_t *const kLogName = L"Zentrix.log";

// The arguments that start with '/'. Only switches are recorded, so a caller that passed the
// program's path unquoted (split into several arguments at its spaces) is recorded alike.
std::wstring Switches() {
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::wstring switches;
    for (int i = 1; i < count; ++i) {
        if (arguments[i][0] != L'/') continue;
        if (!switches.empty()) switches += L' ';
        switches += arguments[i];
    }
    LocalFree(arguments);
    return switches;
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = demo::FolderOf(nullptr);
    return !folder.empty() && demo::AppendLine(folder + kLogName, Switches()) ? 0 : 1;
}
