// Lock.h — the blocking lock: a recursive lock that waits in the kernel (beside the library's
// spin lock, which never does). Taking it hands out the guard that releases it, so a lock
// is never released by hand with throwing code in between:
//     auto locked = FLock.Lock();   // released when `locked` goes
#pragma once

#include <optional>
#include <utility>
#include <windows.h>

class TLock {
public:
    // Releases the lock it holds when it goes; moves, never copies.
    class [[nodiscard]] TGuard {
    public:
        TGuard(TGuard &&other) noexcept : FLock(other.FLock) { other.FLock = nullptr; }
        TGuard &operator=(TGuard &&) = delete;
        TGuard(const TGuard &) = delete;
        ~TGuard() {
            if (FLock) FLock->Leave();
        }

    private:
        friend class TLock;
        explicit TGuard(TLock &lock) noexcept : FLock(&lock) { FLock->Enter(); }
        struct TAdopt {};
        TGuard(TLock &lock, TAdopt) noexcept : FLock(&lock) {} // already entered
        TLock *FLock;
    };

    TLock() noexcept { InitializeCriticalSection(&FSection); }
    ~TLock() { DeleteCriticalSection(&FSection); }
    TLock(const TLock &) = delete;
    TLock &operator=(const TLock &) = delete;

    // Waits until no other thread holds the lock; the holder may take it again.
    TGuard Lock() noexcept { return TGuard(*this); }
    // Takes the lock when no other thread holds it; nothing (at once) when one does.
    std::optional<TGuard> TryLock() noexcept {
        if (!TryEnterCriticalSection(&FSection)) return std::nullopt;
        return TGuard(*this, TGuard::TAdopt{});
    }
    // Takes two locks in one fixed order (by address), so two threads taking the same pair
    // the other way round cannot deadlock:
    //     auto [mine, theirs] = TLock::Lock(FLock, other.FLock);
    static std::pair<TGuard, TGuard> Lock(TLock &a, TLock &b) noexcept {
        TLock &first = &a < &b ? a : b;
        TLock &second = &a < &b ? b : a;
        TGuard firstGuard = first.Lock();
        return {std::move(firstGuard), second.Lock()};
    }

private:
    void Enter() noexcept { EnterCriticalSection(&FSection); }
    void Leave() noexcept { LeaveCriticalSection(&FSection); }

    CRITICAL_SECTION FSection;
};
