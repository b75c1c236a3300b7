// WindowMethodHook.h — an object's hook on a control's window method (its WindowProc), the
// way TWindowHook is one on a window's procedure: each hook is its own object, sees the
// control's messages before the hooks made earlier and the control itself, and hands a
// message on through `next`. Removing a hook takes out that hook alone, wherever it sits in
// the chain; the control's own method comes back when the last hook goes:
//     TWindowMethodHook hook(control, [this](TMessage &m, const TWndMethod &next) {
//         if (!Handled(m)) next(m);
//     });
// Main thread only. A hook goes before its control does.
#pragma once

#include "ControlMessages.h"

#include <functional>
#include <memory>

class TControl;

class TWindowMethodHook {
public:
    using THandler = std::function<void(TMessage &message, const TWndMethod &next)>;

    TWindowMethodHook(TControl *control, THandler handler);
    ~TWindowMethodHook();
    TWindowMethodHook(const TWindowMethodHook &) = delete;
    TWindowMethodHook &operator=(const TWindowMethodHook &) = delete;

    TControl *Control() const { return FControl; }

    struct TEntry; // one hook in its control's chain

private:
    TControl *FControl;
    std::shared_ptr<TEntry> FEntry;
};
