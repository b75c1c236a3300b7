// UpdateBracket.h — runs a body between BeginUpdate and EndUpdate. EndUpdate delivers the
// changes held back meanwhile and so runs handlers that may raise; in a destructor (a
// guard object) such a raise would end the process, so the bracket is obWithFinally: the
// update ends whether or not the body raises, and an exception of EndUpdate passes on
// (replacing the body's, as a finally block's would). obWithCancelledUpdate ends the update
// with CancelUpdate instead: the changes the body makes are dropped, nobody is told (an
// object setting itself up).
//     obWithUpdate(*list, [&] { for (const auto &s : items) list->Add(s); });
//     obWithCancelledUpdate(*this, [&] { InitializeResources(); });
#pragma once

#include "Finally.h"

#include <utility>

// lockable: anything with BeginUpdate() and EndUpdate(). Returns what body returns.
template <typename TLockable, typename TBody> decltype(auto) obWithUpdate(TLockable &lockable, TBody &&body) {
    lockable.BeginUpdate();
    return obWithFinally(std::forward<TBody>(body), [&lockable] { lockable.EndUpdate(); });
}

// lockable: anything with BeginUpdate() and CancelUpdate(). Returns what body returns.
template <typename TLockable, typename TBody> decltype(auto) obWithCancelledUpdate(TLockable &lockable, TBody &&body) {
    lockable.BeginUpdate();
    return obWithFinally(std::forward<TBody>(body), [&lockable] { lockable.CancelUpdate(); });
}
