/*
 * Implements the timer component and the one process-wide manager that runs every registered
 * timer. Each TORBTimer setter ends in UpdateTimer, which unregisters the timer and registers it
 * again when CanSetTimer holds. The manager lists every registered timer in FTimers. A
 * high-resolution timer under 1000 ms also goes into a thread-shared list read by a worker thread;
 * the others get a window timer on the manager's hidden window. Both paths end in WndProc in the
 * main thread, which checks a registration identifier before calling a timer, so a stale tick is
 * dropped. Timers register only between InitializeORBTimers and FinalizeORBTimers.
 */
#include "ORB.Timers.h"

#include "ORB.Utils.Messaging.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
const wchar_t kManagerClassName[] = L"TORBTimerManager";

const uint32_t kHighResolutionLimit = 1000;          // intervals from here on use window timers
const int64_t kLongestSleep = 1000;                  // the thread reads its list at least this often
const uint64_t kLongestWindowInterval = 4294967290u; // the largest multiple of 10 ms in 32 bits

TORBTimerManager *gManager = nullptr;

// The counter frequency in counts per second; the tick count's 1000 without a counter.
int64_t CounterFrequency() {
    // Queried once on first use and cached; 0 marks a missing counter, which switches the
    // functions below to tick-count milliseconds.
    static const int64_t frequency = [] {
        LARGE_INTEGER value;
        if (QueryPerformanceFrequency(&value) && value.QuadPart > 0) return static_cast<int64_t>(value.QuadPart);
        return static_cast<int64_t>(0);
    }();
    return frequency;
}
} // namespace

int64_t obPerformanceCounter() {
    LARGE_INTEGER value;
    if (CounterFrequency() > 0 && QueryPerformanceCounter(&value)) return value.QuadPart;
    // Without a counter the value is already in milliseconds, so both conversions below return
    // their argument unchanged when the frequency is 0.
    return static_cast<int64_t>(GetTickCount64());
}

int64_t obPerformanceCounterToMilliseconds(int64_t counter) {
    int64_t frequency = CounterFrequency();
    // Example: at 10,000,000 counts per second, 25,000 counts give 25,000 × 1000 / 10,000,000 = 2
    // ms; integer division truncates.
    return frequency > 0 ? counter * 1000 / frequency : counter;
}

int64_t obMillisecondsToPerformanceCounter(int64_t ms) {
    int64_t frequency = CounterFrequency();
    return frequency > 0 ? ms * frequency / 1000 : ms;
}

// ---------------------------------------------------------------------------------------
// TORBTimer

TORBTimer::TORBTimer(TComponent *owner) : TComponent(owner) {}

void TORBTimer::AfterConstruction() {
    TComponent::AfterConstruction();
    UpdateTimer();
}

void TORBTimer::BeforeDestruction() {
    // A disabled timer is never registered, so SetEnabled's early return for an already disabled
    // timer still leaves the manager without a pointer to it.
    SetEnabled(false);
    TComponent::BeforeDestruction();
}

TOwned<TORBTimer> TORBTimer::CreateEx(TNotifyEvent onTimer, uint32_t interval, bool enabled, bool highResolution) {
    auto timer = New<TORBTimer>(nullptr);
    timer->SetHighResolution(highResolution);
    timer->SetInterval(interval);
    timer->SetEnabled(enabled);
    // The handler is set last: until then the base CanSetTimer fails for lack of a handler, so the
    // earlier setters register nothing and the timer registers once.
    timer->SetOnTimer(std::move(onTimer));
    return timer;
}

void TORBTimer::SetEnabled(bool value) {
    if (value == FEnabled) return;
    FEnabled = value;
    UpdateTimer();
}

void TORBTimer::SetHighResolution(bool value) {
    if (value == FHighResolution) return;
    FHighResolution = value;
    UpdateTimer();
}

void TORBTimer::SetInterval(uint32_t value) {
    if (value == 0) value = 1;
    if (value == FInterval) return;
    FInterval = value;
    UpdateTimer();
}

void TORBTimer::SetOnTimer(TNotifyEvent value) {
    FOnTimer = std::move(value);
    // With no equality check, assigning any handler, even the current one, re-registers the timer
    // and restarts its interval.
    UpdateTimer();
}

void TORBTimer::Restart() {
    SetEnabled(false);
    // Re-registering gives a new registration identifier, so a tick still queued for the old one
    // is ignored.
    SetEnabled(true);
}

bool TORBTimer::CanSetTimer() const { return FInterval > 0 && FEnabled && FOnTimer; }

void TORBTimer::Timer() {
    if (FOnTimer) FOnTimer(this);
}

void TORBTimer::UpdateTimer() {
    TORBTimerManager *manager = TORBTimerManager::Instance();
    if (!manager) return;
    // Unregistering first makes every change start a fresh registration, and it leaves the timer
    // unregistered when CanSetTimer now fails.
    manager->Unregister(this);
    if (CanSetTimer()) manager->Register(this);
}

// ---------------------------------------------------------------------------------------
// High-resolution thread

TORBTimerManagerHighResolutionThread::TORBTimerManagerHighResolutionThread(TORBTimerManager *manager)
    : TORBPauseableThread(false), FManager(manager), FWakeEvent(New<TORBEvent>(false, false)) {}

void TORBTimerManagerHighResolutionThread::Terminate() {
    TORBPauseableThread::Terminate();
    Wake();
}

void TORBTimerManagerHighResolutionThread::Wake() { FWakeEvent->SetEvent(); }

// The thread never calls a timer: it sends the due list to the main thread and waits
// there, so that timers keep living in the main thread only.
void TORBTimerManagerHighResolutionThread::Execute() {
    TORBTimerManager::TDueList due;
    while (!Terminated()) {
        due.clear();
        int64_t now = obPerformanceCounter();
        // The sleep never exceeds one second, even with nothing due.
        int64_t nextDue = now + obMillisecondsToPerformanceCounter(kLongestSleep);
        {
            auto timers = FManager->FHighResolutionTimers->Lock();
            for (TORBTimer *timer : *timers) {
                // A newly listed timer has NextTick 0 and fires on the first pass.
                if (timer->NextTick() <= now) {
                    // The next due time counts from this pass, not from the missed due time, so a
                    // late timer is not fired repeatedly to catch up. Example: a 5 ms interval at
                    // 10,000,000 counts per second lands 50,000 counts after now.
                    timer->SetNextTick(now + obMillisecondsToPerformanceCounter(timer->Interval()));
                    due.push_back({timer, timer->FRegistrationID});
                }
                nextDue = std::min(nextDue, timer->NextTick());
            }
        }

        if (!due.empty()) {
            // The list lock was released when the block above ended, so the main thread can
            // register and unregister while firing. SendMessageW blocks until WndProc has handled
            // the list, which keeps this stack-held list valid.
            SendMessageW(FManager->FWindow, TORBTimerManager::kFireTimers, 0, reinterpret_cast<LPARAM>(&due));
            now = obPerformanceCounter();
        }
        // At least 1 ms, so an overdue next tick (a negative difference) does not spin. Example:
        // 3.7 ms left converts to 3 ms.
        int64_t sleep = std::max<int64_t>(1, obPerformanceCounterToMilliseconds(nextDue - now));
        FWakeEvent->WaitForNoSync(static_cast<DWORD>(std::min(sleep, kLongestSleep)));
        // Blocks here while UpdateThread keeps the thread paused for an empty list.
        WaitWhilePaused(INFINITE);
    }
}

// ---------------------------------------------------------------------------------------
// TORBTimerManager

TORBTimerManager::TORBTimerManager()
    : FLock(nullptr, kManagerClassName), FHighResolutionTimers(New<TORBThreadList<TORBTimer *>>()),
      FTimers(New<TORBList<TORBTimer *>>()) {
    FWindow = obAllocateWindow(kManagerClassName, true, L"", [this](TMessage &message) { WndProc(message); });
}

void TORBTimerManager::BeforeDestruction() {
    FHighResolutionThread.reset(); // terminates and waits, letting its last sent list through
    obDeallocateWindow(FWindow);
    FWindow = nullptr;
}

TORBTimerManager::~TORBTimerManager() = default;

TORBTimerManager *TORBTimerManager::Instance() { return gManager; }

uint32_t TORBTimerManager::WindowTimerInterval(uint32_t interval) {
    // Example: 1234 ms gives 123.4, which rounds to 123, so 1230 ms. 4 ms gives 0 and falls to the
    // 10 ms floor below.
    auto tens = static_cast<uint64_t>(std::nearbyint(interval / 10.0)); // ties to even
    if (tens == 0) return 10;
    // An interval near 2^32 ms would round past 32 bits: 4294967295 gives 429496730 tens. The cap
    // keeps the result a multiple of 10.
    return static_cast<uint32_t>(std::min<uint64_t>(tens * 10, kLongestWindowInterval));
}

void TORBTimerManager::Register(TORBTimer *timer) {
    auto guard = FLock.Lock();
    // 0 means no registration, so the counter skips it when it wraps.
    if (++FLastRegistrationID == 0) ++FLastRegistrationID;
    timer->FRegistrationID = FLastRegistrationID;
    FTimers->Add(timer);
    if (!timer->HighResolution() || timer->Interval() >= kHighResolutionLimit) {
        // The registration identifier doubles as the window timer's identifier, which WM_TIMER
        // returns in WParam.
        SetTimer(FWindow, timer->FRegistrationID, WindowTimerInterval(timer->Interval()), nullptr);
        return;
    }
    FHighResolutionTimers->Add(timer);
    UpdateThread();
}

void TORBTimerManager::Unregister(TORBTimer *timer) {
    auto guard = FLock.Lock();
    if (FTimers->Remove(timer) >= 0) KillTimer(FWindow, timer->FRegistrationID);
    // Zeroing the identifier makes any WM_TIMER or due-list entry still in flight fail
    // FindRegistration.
    timer->FRegistrationID = 0;
    auto list = FHighResolutionTimers->Lock();
    if (list->Remove(timer) >= 0) UpdateThread();
}

bool TORBTimerManager::IsRegistered(TORBTimer *timer) {
    auto guard = FLock.Lock();
    return FTimers->Contains(timer);
}

bool TORBTimerManager::IsHighResolutionTimer(TORBTimer *timer) {
    return FHighResolutionTimers->Lock()->Contains(timer);
}

// Runs under the high-resolution list's lock.
void TORBTimerManager::UpdateThread() {
    auto list = FHighResolutionTimers->Lock();
    bool busy = list->Count() > 0;
    // The thread is created by the first high-resolution registration and then kept, paused while
    // the list is empty.
    if (busy && !FHighResolutionThread) FHighResolutionThread = New<TORBTimerManagerHighResolutionThread>(this);
    if (FHighResolutionThread) {
        FHighResolutionThread->SetPaused(!busy);
        // Waking ends the current sleep, so the changed list is read at once rather than up to one
        // second later.
        FHighResolutionThread->Wake();
    }
}

void TORBTimerManager::WndProc(TMessage &message) {
    switch (message.Msg) {
    case WM_TIMER:
        // Only the identifier is matched here, since WParam carries no timer pointer.
        if (TORBTimer *timer = FindRegistration(message.WParam)) FireTimer(timer);
        return;
    case kFireTimers: {
        // A timer freed or changed by an earlier one in the list no longer has its registration.
        for (const TDueTimer &due : *reinterpret_cast<const TDueList *>(message.LParam))
            if (FindRegistration(due.RegistrationID, due.Timer)) FireTimer(due.Timer);
        return;
    }
    default:
        obDefaultWindowProc(FWindow, message);
    }
}

// Compares addresses first: only a listed timer is alive to be read.
TORBTimer *TORBTimerManager::FindRegistration(UINT_PTR id, TORBTimer *timer) {
    auto guard = FLock.Lock();
    for (TORBTimer *registered : *FTimers)
        if ((!timer || registered == timer) && registered->FRegistrationID == id) return registered;
    return nullptr;
}

// A failing handler must not keep the other timers of a list from firing.
void TORBTimerManager::FireTimer(TORBTimer *timer) {
    obRouteExceptions([timer] { timer->Timer(); });
}

// The raw pointer serves as the process's manager until FinalizeORBTimers takes ownership back.
void InitializeORBTimers() { gManager = New<TORBTimerManager>().release(); }

void FinalizeORBTimers() {
    TOwned<TORBTimerManager> manager(gManager);
    gManager = nullptr; // timers destroyed from here on no longer unregister
    manager.reset();
}
