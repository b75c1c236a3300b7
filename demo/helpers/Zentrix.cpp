// Zentrix.exe — the demo product's stand-in for its integration helper. The real helper
// registers file associations, the Windows integration and the context menu as switches such
// as "/REG=R2" ask; this one only records what it was asked: each run appends the switches
// it got, separated by single spaces, as one line to "Zentrix.log" beside itself (an empty
// line for a run without switches) and exits with 0, or with 1 when the log cannot be written.
#include "DemoLog.h"

namespace {
const wchar_t *const kLogName = L"Zentrix.log";
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = demo::FolderOf(nullptr);
    return !folder.empty() && demo::AppendLine(folder + kLogName, demo::Switches()) ? 0 : 1;
}
