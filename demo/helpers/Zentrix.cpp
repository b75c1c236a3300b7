// Zentrix.exe — the demo product's stand-in for its integration helper. Each run appends the
// switches it got, separated by single spaces, as one line to "Zentrix.log" beside itself (an
// empty line for a run without switches), and then registers for the installation it lies in,
// in the order asked, as the real helper does: "/REG=L1", "/REG=D1" and "/REG=R1" (which the
// installer gives together) the Windows integration, "/REG=M1" the context menu of the
// shell-menu library "System\qiro_menu32.dll" beside it, "/REG=R2" the file associations;
// "/REG=U" removes all of these. "/REG_UI" would show the system's choice of default programs,
// which the stand-in leaves out. It exits with 0, or with 1 when the log or a registry value
// cannot be written.
#include "DemoLog.h"
#include "DemoRegistrations.h"

namespace {
const wchar_t *const kLogName = L"Zentrix.log";
const wchar_t *const kShellMenuLibrary = L"System\\qiro_menu32.dll";

bool Register(const std::wstring &folder, const std::wstring &item) {
    if (item == L"/REG=L1" || item == L"/REG=D1" || item == L"/REG=R1")
        return demo::WriteValues(demo::IntegrationValues(folder));
    if (item == L"/REG=M1") return demo::WriteValues(demo::ShellMenuValues(folder + kShellMenuLibrary));
    if (item == L"/REG=R2") return demo::WriteValues(demo::AssociationValues(folder));
    if (item == L"/REG=U") return demo::DeleteAll();
    return true;
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::wstring folder = demo::FolderOf(nullptr);
    if (folder.empty() || !demo::AppendLine(folder + kLogName, demo::Switches())) return 1;
    bool registered = true;
    for (const std::wstring &item : demo::SwitchList()) registered = Register(folder, item) && registered;
    return registered ? 0 : 1;
}
