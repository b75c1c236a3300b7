// UpdateBracket.h — runs a body between BeginUpdate and EndUpdate. EndUpdate delivers the
// changes held back meanwhile and so runs handlers that may raise; in a destructor (a
// guard object) such a raise would end the process, so the bracket is a function: the
// update ends whether or not the body raises, and an exception of EndUpdate passes on
// (replacing the body's, as a finally block's would).
#pragma once

#include <utility>

// lockable: anything with BeginUpdate() and EndUpdate().
template <typename TLockable, typename TBody> void obWithUpdate(TLockable &lockable, TBody &&body) {
    lockable.BeginUpdate();
    try {
        std::forward<TBody>(body)();
    } catch (...) {
        lockable.EndUpdate();
        throw;
    }
    lockable.EndUpdate();
}
