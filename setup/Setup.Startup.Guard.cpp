#include "Setup.Startup.Guard.h"

#include "Setup.Core.Exceptions.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "Setup.Languages.h"

#include "ORB.Utils.Messaging.h"

#include "Exceptions.h"
#include "Format.h"

#include <algorithm>

namespace {
const wchar_t kNamePrefix[] = L"Global\\QIRO.Setup.Run.";
const wchar_t kMarkerClass[] = L"TSetupRunGuard";
const wchar_t kAlreadyRunning[] = L"Setup or uninstall of %s is running already. Let it finish, then start again.";
const wchar_t kAlreadyRunningKey[] = L"E7";

// A name the kernel takes as one: no backslash inside it.
std::wstring NamePart(std::wstring name) {
    std::replace(name.begin(), name.end(), L'\\', L'_');
    return name;
}

// Creates or opens the mutex and tries to own it at once. A run that ended without letting it
// go (it crashed) leaves it abandoned: that counts as free.
TKernelHandle TryTake(const std::wstring &name, bool &taken) {
    TKernelHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex) {
        // Made by another user's run with rights we lack: that run holds it.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            taken = false;
            return mutex;
        }
        RaiseLastOSError();
    }
    const DWORD wait = WaitForSingleObject(mutex.Get(), 0);
    taken = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    return mutex;
}

struct TWindowSearch {
    DWORD ProcessId;
    HWND Found;
};

// Top-level windows come in their order on the screen, the foremost first.
BOOL CALLBACK FindForemostWindow(HWND wnd, LPARAM param) noexcept {
    auto *search = reinterpret_cast<TWindowSearch *>(param);
    DWORD processId = 0;
    GetWindowThreadProcessId(wnd, &processId);
    if (processId != search->ProcessId || !IsWindowVisible(wnd)) return TRUE;
    search->Found = wnd;
    return FALSE;
}

[[noreturn]] void RefuseSecondRun(const std::wstring &productName) {
    if (HWND running = TSetupRunGuard::RunningWindow(productName)) {
        if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
    }
    throw EInstallerGeneralError(TSetupRunGuard::AlreadyRunningText(productName));
}
} // namespace

TSetupRunGuard::TSetupRunGuard(const std::wstring &productName) {
    bool taken = false;
    FMutex = TryTake(Name(productName), taken);
    if (!taken) RefuseSecondRun(productName);
    FMarker = obAllocateWindow(kMarkerClass, true, Name(productName));
}

TSetupRunGuard::~TSetupRunGuard() {
    obDeallocateWindow(FMarker);
    if (FMutex) ReleaseMutex(FMutex.Get());
}

void TSetupRunGuard::CheckNoOtherRun(const std::wstring &productName) {
    bool taken = false;
    TKernelHandle mutex = TryTake(Name(productName), taken);
    if (!taken) RefuseSecondRun(productName);
    ReleaseMutex(mutex.Get());
}

std::wstring TSetupRunGuard::Name(const std::wstring &productName) { return kNamePrefix + NamePart(productName); }

std::wstring TSetupRunGuard::AlreadyRunningText(const std::wstring &productName) {
    // Said before the language is chosen: in the one the language dialog would preselect.
    std::wstring text;
    if (TSetup *setup = Setup()) text = PreselectedLanguageText(setup->Resources(), L"Common", kAlreadyRunningKey);
    return Format(text.empty() ? std::wstring(kAlreadyRunning) : text, productName);
}

HWND TSetupRunGuard::RunningWindow(const std::wstring &productName) {
    HWND marker = FindWindowExW(HWND_MESSAGE, nullptr, kMarkerClass, Name(productName).c_str());
    if (!marker) return nullptr;
    TWindowSearch search{0, nullptr};
    GetWindowThreadProcessId(marker, &search.ProcessId);
    if (search.ProcessId == 0) return nullptr;
    EnumWindows(&FindForemostWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}
