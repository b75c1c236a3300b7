// QIROAddons.exe — the demo product's stand-in for its add-on installer, which the setup
// writes to the temporary folder and starts when the user chose add-ons. The real one installs
// the viewer, the extensions and the shortcuts that its switches ask for; this one only
// records them: each run appends its switches, separated by single spaces, as one line to
// "QIROAddons.log" beside itself and exits with 0, or with 1 when the log cannot be written.
#include "DemoLog.h"

namespace {
const wchar_t *const kLogName = L"QIROAddons.log";
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = demo::FolderOf(nullptr);
    return !folder.empty() && demo::AppendLine(folder + kLogName, demo::Switches()) ? 0 : 1;
}
