// first_window.exe [/class=NAME] PROGRAM [ARGUMENTS...]
// Starts PROGRAM and prints the milliseconds from its start to its first visible top-level
// window (of class NAME when given) that has painted itself: nothing left in its update
// region and its thread answering messages. Then it ends the program. A figure, not a test.
#include "BenchSupport.h"

#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct TSearch {
    DWORD ProcessId;
    const std::wstring *ClassName;
    HWND Found;
};

BOOL CALLBACK FindWindowOf(HWND wnd, LPARAM data) {
    auto *search = reinterpret_cast<TSearch *>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    if (pid != search->ProcessId || !IsWindowVisible(wnd)) return TRUE;
    if (!search->ClassName->empty()) {
        wchar_t name[256];
        if (!GetClassNameW(wnd, name, 256) || *search->ClassName != name) return TRUE;
    }
    search->Found = wnd;
    return FALSE;
}

// Painted: the window's thread has answered and nothing waits to be painted any more.
bool IsPainted(HWND wnd) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer)) return false;
    return !GetUpdateRect(wnd, nullptr, FALSE);
}

std::wstring Quoted(const std::wstring &argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    return L"\"" + argument + L"\"";
}

} // namespace

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int first = 1;
    std::wstring className;
    if (argc > 1 && std::wstring(argv[1]).rfind(L"/class=", 0) == 0) {
        className = std::wstring(argv[1]).substr(7);
        first = 2;
    }
    if (first >= argc) {
        fwprintf(stderr, L"usage: first_window.exe [/class=NAME] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = first; i < argc; ++i) commandLine += (i > first ? L" " : L"") + Quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const double start = BenchSeconds();
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fwprintf(stderr, L"cannot start %ls (%lu)\n", commandLine.c_str(), GetLastError());
        return 1;
    }
    const TKernelHandle processHandle(process.hProcess);
    const TKernelHandle threadHandle(process.hThread);
    TSearch search{process.dwProcessId, &className, nullptr};
    double painted = -1;
    while (BenchSeconds() - start < 60) {
        search.Found = nullptr;
        EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.Found && IsPainted(search.Found)) {
            painted = BenchSeconds() - start;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    if (painted < 0) {
        fwprintf(stderr, L"no painted window within 60 s\n");
        return 1;
    }
    wprintf(L"%.1f\n", painted * 1000);
    return 0;
}
