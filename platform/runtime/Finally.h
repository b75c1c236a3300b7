// Finally.h — clean-up that runs however a scope is left, in the two shapes the house uses:
//
//   obScopeExit      clean-up that cannot raise (a flag set back, an event signalled, a
//                    slot dropped): runs from a destructor; Release() keeps it from running
//                    (a roll-back that a finished body no longer needs)
//   obWithFinally    clean-up that may raise (it runs handlers, writes, frees through code
//                    that reports): a function, not a destructor, so the clean-up's own
//                    exception passes on, replacing the body's, as a finally block's would
//   obWithRollback   the same for a roll-back that runs only when the body raises
//
//     auto restore = obScopeExit([&] { FBusy = false; });
//     obWithFinally([&] { Write(stream); }, [&] { stream.Flush(); });
#pragma once

#include <type_traits>
#include <utility>

// Runs its action when it goes, unless released; moves, never copies. The action must not
// raise (the destructor is noexcept): clean-up that may raise belongs in obWithFinally.
template <typename TAction> class [[nodiscard]] TScopeExit {
public:
    explicit TScopeExit(TAction action) noexcept(std::is_nothrow_move_constructible_v<TAction>)
        : FAction(std::move(action)) {}
    TScopeExit(TScopeExit &&other) noexcept(std::is_nothrow_move_constructible_v<TAction>)
        : FAction(std::move(other.FAction)), FArmed(std::exchange(other.FArmed, false)) {}
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;
    TScopeExit &operator=(TScopeExit &&) = delete;
    ~TScopeExit() noexcept {
        if (FArmed) FAction();
    }

    // The action will not run.
    void Release() noexcept { FArmed = false; }
    // Runs the action now (once) instead of on scope exit.
    void Reset() noexcept {
        if (std::exchange(FArmed, false)) FAction();
    }

private:
    TAction FAction;
    bool FArmed = true;
};

template <typename TAction> TScopeExit<std::decay_t<TAction>> obScopeExit(TAction &&action) {
    return TScopeExit<std::decay_t<TAction>>(std::forward<TAction>(action));
}

// Runs body; when it raises, runs rollback and raises body's exception again (or rollback's
// own, which replaces it). Returns what body returns.
template <typename TBody, typename TRollback> decltype(auto) obWithRollback(TBody &&body, TRollback &&rollback) {
    try {
        return std::forward<TBody>(body)();
    } catch (...) {
        std::forward<TRollback>(rollback)();
        throw;
    }
}

// Runs body, then cleanup, also when body raises; returns what body returns. An exception
// of cleanup passes on (replacing body's).
template <typename TBody, typename TCleanup> decltype(auto) obWithFinally(TBody &&body, TCleanup &&cleanup) {
    using TResult = std::invoke_result_t<TBody>;
    if constexpr (std::is_void_v<TResult>) {
        obWithRollback(std::forward<TBody>(body), cleanup);
        std::forward<TCleanup>(cleanup)();
    } else {
        TResult result = obWithRollback(std::forward<TBody>(body), cleanup);
        std::forward<TCleanup>(cleanup)();
        return result;
    }
}
