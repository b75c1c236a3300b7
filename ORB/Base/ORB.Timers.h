// ORB.Timers.h — the library's timer component and the process-wide manager that drives
// every timer: ordinary timers run on window timers of one hidden window in the main
// thread (10 ms grain); high-resolution timers faster than once a second are timed by a
// dedicated thread on the performance counter and fired, synchronously, in the main
// thread. TORBTimerList<T> is a timer that serves a list of items while the list is not
// empty.
#pragma once

#include "Events.h"
#include "Component.h"
#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Threading.h"
#include "ORB.Utils.Messaging.h"

#include <cstdint>
#include <functional>
#include <vector>
#include <windows.h>

// ---------------------------------------------------------------------------------------
// Performance counter

// The performance counter, or the tick count when the platform has no counter. The
// frequency is queried once and kept.
int64_t obPerformanceCounter();
int64_t obPerformanceCounterToMilliseconds(int64_t counter); // counter × 1000 div frequency
int64_t obMillisecondsToPerformanceCounter(int64_t ms);      // ms × frequency div 1000

// ---------------------------------------------------------------------------------------
// TORBTimer

// A timer is active exactly while CanSetTimer holds: every change of a property
// unregisters it and registers it again, so any change restarts the interval. Timers are
// created, changed and fired in the main thread.
class TORBTimer : public TComponent {
public:
    // Interval 1000 ms, enabled, not high-resolution; without a handler it stays idle.
    explicit TORBTimer(TComponent *owner = nullptr);
    // Registers the timer when the most-derived class already can run it.
    void AfterConstruction() override;
    // Disables (unregisters) the timer first.
    void BeforeDestruction() override;

    // An unowned timer with the properties set in this order: HighResolution, Interval,
    // Enabled, OnTimer.
    static TOwned<TORBTimer> CreateEx(TNotifyEvent onTimer, uint32_t interval = 1000, bool enabled = true,
                                      bool highResolution = false);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    bool HighResolution() const { return FHighResolution; }
    void SetHighResolution(bool value);
    uint32_t Interval() const { return FInterval; } // milliseconds, never 0
    void SetInterval(uint32_t value);               // 0 is stored as 1
    const TNotifyEvent &OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent value); // always re-registers

    void Restart(); // disables and enables again

    // Whether the timer may run: an interval, enabled and a handler.
    virtual bool CanSetTimer() const;
    // Raises OnTimer with this timer as sender; the manager calls it in the main thread.
    virtual void Timer();

    // The next due time in performance-counter units; read and written only by the
    // high-resolution thread (0 until it first fires the timer).
    int64_t NextTick() const { return FNextTick; }
    void SetNextTick(int64_t value) { FNextTick = value; }

protected:
    ~TORBTimer() override = default;
    void UpdateTimer();

private:
    friend class TORBTimerManager;
    friend class TORBTimerManagerHighResolutionThread;

    bool FEnabled = true;
    bool FHighResolution = false;
    uint32_t FInterval = 1000;
    TNotifyEvent FOnTimer;
    int64_t FNextTick = 0;
    UINT_PTR FRegistrationID = 0; // the manager's identifier of the current registration, 0 when none
};

// ---------------------------------------------------------------------------------------
// TORBTimerManager

class TORBTimerManager;

// Fires the due high-resolution timers through the manager's window and sleeps until the
// earliest next due time (at most one second); paused while no such timer is registered.
class TORBTimerManagerHighResolutionThread : public TORBPauseableThread {
public:
    explicit TORBTimerManagerHighResolutionThread(TORBTimerManager *manager);
    void Terminate() override; // also ends a sleep at once
    void Wake();               // ends the current sleep, so a changed timer list is read again

protected:
    ~TORBTimerManagerHighResolutionThread() override = default;
    void Execute() override;

private:
    TORBTimerManager *FManager;
    TOwned<TORBEvent> FWakeEvent; // auto-reset
};

// The process's one timer manager, created by the module's start-up in the main thread.
class TORBTimerManager : public TObject {
public:
    TORBTimerManager(); // raises EInvalidOperation outside the main thread (the window)
    // Ends the high-resolution thread, then destroys the window.
    void BeforeDestruction() override;

    // The manager between start-up and shut-down, else nullptr.
    static TORBTimerManager *Instance();

    // Register appends the timer; a window timer is started for it unless it asks for high
    // resolution with an interval under one second, in which case the thread serves it.
    // Each registration gets a new identifier (also the window timer's), so a WM_TIMER or a
    // due list still under way from an earlier registration never fires the timer again, nor
    // a later timer at the same address.
    void Register(TORBTimer *timer);
    // Forgets the timer wherever it was registered; nothing when it was not.
    void Unregister(TORBTimer *timer);

    // The window timer's interval for a timer interval: rounded to 10 ms with ties to
    // even, at least 10 ms (4 and 5 give 10, 15 and 25 give 20, 35 gives 40).
    static uint32_t WindowTimerInterval(uint32_t interval);

    bool IsRegistered(TORBTimer *timer);
    bool IsHighResolutionTimer(TORBTimer *timer); // registered and served by the thread
    // nullptr until the first high-resolution registration.
    TORBTimerManagerHighResolutionThread *HighResolutionThread() const { return FHighResolutionThread.get(); }
    HWND Window() const { return FWindow; }

protected:
    ~TORBTimerManager() override;

private:
    friend class TORBTimerManagerHighResolutionThread;
    static constexpr UINT kFireTimers = WM_USER; // LParam: the thread's TDueList

    struct TDueTimer {
        TORBTimer *Timer;
        UINT_PTR RegistrationID;
    };
    using TDueList = std::vector<TDueTimer>;

    void UpdateThread();
    void WndProc(TMessage &message);
    void FireTimer(TORBTimer *timer);
    // The registered timer of that registration, else nullptr.
    TORBTimer *FindRegistration(UINT_PTR id, TORBTimer *timer = nullptr);

    TORBCriticalSection FLock;
    HWND FWindow = nullptr;
    TOwned<TORBTimerManagerHighResolutionThread> FHighResolutionThread;
    TOwned<TORBThreadList<TORBTimer *>> FHighResolutionTimers;
    TOwned<TORBList<TORBTimer *>> FTimers;
    UINT_PTR FLastRegistrationID = 0;
};

// ---------------------------------------------------------------------------------------
// TORBTimerList<T>

// A timer that calls TimerObject for each listed item. After the first Add or Remove it
// runs exactly while the list is not empty; before that it keeps the construction state
// (enabled, 1000 ms, ticking over an empty list).
template <typename T> class TORBTimerList : public TORBTimer {
public:
    TORBTimerList() : TORBTimer(nullptr), FList(New<TORBList<T>>()) {}

    // Nothing for an item already listed.
    void Add(const T &item) {
        if (FList->IndexOf(item, false) >= 0) return;
        DoAdding(item);
        FList->Add(item);
        SetEnabled(FList->Count() > 0);
    }
    // Nothing for an item not listed.
    void Remove(const T &item) {
        int32_t index = FList->IndexOf(item, false);
        if (index < 0) return;
        DoRemoving(item);
        FList->Delete(index);
        SetEnabled(FList->Count() > 0);
    }

    TORBList<T> &List() { return *FList; }

    // No handler needed: the list is the work.
    bool CanSetTimer() const override { return Enabled() && Interval() > 0; }

    // The items listed when the tick begins, last first, each at most once; an item may
    // remove itself or others inside TimerObject, and a removed item is not visited.
    void Timer() override {
        const std::vector<T> items = FList->ToArray();
        for (auto item = items.rbegin(); item != items.rend(); ++item)
            if (FList->IndexOf(*item, false) >= 0) TimerObject(*item);
    }

protected:
    ~TORBTimerList() override = default;
    virtual void DoAdding(const T &) {}
    virtual void DoRemoving(const T &) {}
    virtual void TimerObject(const T &item) = 0;

private:
    TOwned<TORBList<T>> FList;
};

// Module start-up and shut-down, in the main thread after threading.
void InitializeORBTimers();
void FinalizeORBTimers();
