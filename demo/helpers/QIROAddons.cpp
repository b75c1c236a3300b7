// QIROAddons.exe — the demo product's stand-in for its add-on installer, which the setup
// writes to the temporary folder and starts when the user chose add-ons. The real one installs
// the viewer, the extensions and the shortcuts that its switches ask for; this one only
// records them: each run appends its switches, separated by single spaces, as one line to
// "QIROAddons.log" in the temporary folder (not beside itself: the folder Setup wrote it into
// goes when Setup's run ends) and exits with 0, or with 1 when the log cannot be written.
#include "DemoLog.h"

namespace {
const wchar_t *const kLogName = L"QIROAddons.log";
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return 1;
    return demo::AppendLine(std::wstring(temp) + kLogName, demo::Switches()) ? 0 : 1;
}
