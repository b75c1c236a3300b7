// A console program that the setup engine's tests start to see the elevation helpers work
// between real processes:
//   /SKIPUAC=<window> [/SPAWN=<command>]  acts as the elevated child: connects the spawn
//                                         service to the parent's window and asks the parent
//                                         to start the command; exit code 0, or 2 when the
//                                         parent could not start it
//   /SKIPUAC=<window> /ERROR=<text>       acts as the elevated child and sends the text as
//                                         its error text to the parent; exit code 5, or 3
//                                         when the parent did not take it
//   /ISUNINSTALLER                        exit code 1 when the engine takes this program for
//                                         the uninstaller, else 0
//   anything else                         writes its parameters and its current folder, one
//                                         per line, to "<this program>.ran"; exit code 0
#include "Boundary.h"
#include "Handles.h"
#include "ORB.Modules.h"
#include "ORB.Utils.CommandLine.h"
#include "ORB.Utils.FileSystem.h"
#include "Setup.Core.Elevation.h"
#include "Setup.Core.Processes.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace {
const wchar_t kSkipUacSwitch[] = L"SKIPUAC";
const wchar_t kSpawnSwitch[] = L"SPAWN";
const wchar_t kErrorSwitch[] = L"ERROR";
const wchar_t kIsUninstallerSwitch[] = L"ISUNINSTALLER";
const wchar_t kRanExt[] = L".ran";

std::wstring CurrentFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
}

// The lines as UTF-16 LE with a byte-order mark.
void WriteLines(const std::wstring &fileName, const std::wstring &text) {
    const TFileHandle file(
        CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::wstring content = L"\xFEFF" + text;
    DWORD written = 0;
    WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size() * sizeof(wchar_t)), &written, nullptr);
}

int ActAsElevatedChild(const std::wstring &commandLine, const std::wstring &parent) {
    TSetupSpawnService::Initialize(
        reinterpret_cast<HWND>(static_cast<intptr_t>(std::wcstol(parent.c_str(), nullptr, 10))));
    std::wstring command;
    if (TORBCommandLineProcessor::GetSwitch(commandLine, kErrorSwitch, command))
        return TSetupSpawnService::SendErrorText(command) ? 5 : 3; // 3: the parent did not take it
    if (!TORBCommandLineProcessor::GetSwitch(commandLine, kSpawnSwitch, command)) return 0;
    const bool spawned = obDropExceptions([&] { TSetupSpawnService::Spawn(command); });
    return spawned ? 0 : 2; // 2: the parent could not start it
}
} // namespace

int wmain() {
    obInitializeModules();
    int exitCode = 0;
    const std::wstring commandLine = TORBCommandLineProcessor::GetCommandLineParams();
    std::wstring parent;
    if (TORBCommandLineProcessor::GetSwitch(commandLine, kSkipUacSwitch, parent))
        exitCode = ActAsElevatedChild(commandLine, parent);
    else if (TORBCommandLineProcessor::HasSwitch(commandLine, kIsUninstallerSwitch))
        exitCode = IsUninstaller() ? 1 : 0;
    else
        WriteLines(obGetModuleFileName() + kRanExt, commandLine + L"\r\n" + CurrentFolder());
    obFinalizeModules();
    return exitCode;
}
