#include "Setup.Startup.Guard.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Core.Resources.h"
#include "Setup.Core.h"
#include "Setup.Languages.h"

#include "ORB.Utils.Messaging.h"

#include "Exceptions.h"
#include "Format.h"
#include "Thread.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace {
const wchar_t kNamePrefix[] = L"Global\\QIRO.Setup.Run.";
const wchar_t kMarkerClass[] = L"TSetupRunGuard";
const wchar_t kHandOverSuffix[] = L".HandOver";
const wchar_t kAlreadyRunning[] = L"Setup or uninstall of %s is running already. Let it finish, then start again.";
const wchar_t kAlreadyRunningKey[] = L"E7";

// A name the kernel takes as one: no backslash inside it.
std::wstring NamePart(std::wstring name) {
    std::replace(name.begin(), name.end(), L'\\', L'_');
    return name;
}

// Creates or opens the mutex; none when another user's run made it with rights we lack (that
// run holds it).
TKernelHandle OpenMutex(const std::wstring &name) {
    TKernelHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!mutex && GetLastError() != ERROR_ACCESS_DENIED) RaiseLastOSError();
    return mutex;
}

// A run that ended without letting the guard go (it crashed) leaves it abandoned: that counts
// as free.
bool Owns(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

// Creates or opens the mutex and tries to own it at once.
TKernelHandle TryTake(const std::wstring &name, bool &taken) {
    TKernelHandle mutex = OpenMutex(name);
    taken = mutex && Owns(WaitForSingleObject(mutex.Get(), 0));
    return mutex;
}

TKernelHandle OpenHandOverEvent(const std::wstring &productName) {
    TKernelHandle event(CreateEventW(nullptr, FALSE, FALSE, TSetupRunGuard::HandOverName(productName).c_str()));
    if (!event) RaiseLastOSError();
    return event;
}

// Says that this run waits for the guard and waits for it in one step, so that the process
// handing it over, woken by the event, lets it go to a waiter the system gives it to at once.
TKernelHandle TakeOver(const std::wstring &productName, bool &taken) {
    TKernelHandle mutex = OpenMutex(TSetupRunGuard::Name(productName));
    taken = false;
    if (!mutex) return mutex;
    const TKernelHandle event = OpenHandOverEvent(productName);
    taken = Owns(SignalObjectAndWait(event.Get(), mutex.Get(), TSetupRunGuard::kTakeOverWait, FALSE));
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
    HWND running = TSetupRunGuard::RunningWindow(productName);
    if (running) {
        if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
        SetForegroundWindow(running);
    }
    throw EInstallerRunningAlreadyError(TSetupRunGuard::AlreadyRunningText(productName), running);
}

} // namespace

HWND SetupRunningWindowOf(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const EInstallerRunningAlreadyError &refusal) {
        return refusal.Running();
    } catch (const std::exception &) {
        // any other error has no window to keep free
    }
    return nullptr;
}

TSetupRunGuard::TSetupRunGuard(const std::wstring &productName, TSetupGuardStart start) {
    bool taken = false;
    FMutex = start == TSetupGuardStart::TakeOver ? TakeOver(productName, taken) : TryTake(Name(productName), taken);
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

std::wstring TSetupRunGuard::HandOverName(const std::wstring &productName) {
    return Name(productName) + kHandOverSuffix;
}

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

// The thread that holds a hand-over's guard: takes it, then keeps it until a run taking it over
// says it waits for it, or until the hand-over lets it go.
class TSetupRunHandOver::THolder : public TThread {
public:
    THolder(const std::wstring &productName, HANDLE letGo)
        : TThread(true), FProductName(productName), FLetGo(letGo),
          FDecided(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!FDecided) RaiseLastOSError();
    }
    // Starts the thread and waits until it has tried to take the guard; true when it holds it.
    // What the attempt raised is raised here.
    bool Take() {
        Start();
        const HANDLE waits[] = {FDecided.Get(), Handle()};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (std::exception_ptr failure = FatalException()) std::rethrow_exception(failure);
        return FTaken;
    }

protected:
    void Execute() override {
        const TKernelHandle handOver = OpenHandOverEvent(FProductName);
        bool taken = false;
        const TKernelHandle mutex = TryTake(TSetupRunGuard::Name(FProductName), taken);
        // A run taking over that came before this hand-over must not count for it.
        if (taken) ResetEvent(handOver.Get());
        FTaken = taken;
        SetEvent(FDecided.Get());
        if (!taken) return;
        const HANDLE waits[] = {handOver.Get(), FLetGo};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        ReleaseMutex(mutex.Get());
    }

private:
    std::wstring FProductName;
    HANDLE FLetGo;
    TKernelHandle FDecided;
    std::atomic<bool> FTaken = false;
};

TSetupRunHandOver::TSetupRunHandOver(const std::wstring &productName)
    : FLetGo(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!FLetGo) RaiseLastOSError();
    auto holder = New<THolder>(productName, FLetGo.Get());
    if (!holder->Take()) RefuseSecondRun(productName);
    FHolder = std::move(holder);
}

TSetupRunHandOver::~TSetupRunHandOver() {
    SetEvent(FLetGo.Get());
    FHolder.reset(); // waits for the thread, which lets the guard go
}
