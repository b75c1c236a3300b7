#include "ORB.Classes.Collections.h"

int32_t obGrowCollection(int32_t capacity) {
    int64_t next;
    if (capacity <= 8)
        next = capacity + 4;
    else if (capacity <= 64)
        next = capacity + 16;
    else
        next = static_cast<int64_t>(capacity) * 3 / 2;
    if (next > INT32_MAX || next < 0) throw EOutOfMemory();
    return static_cast<int32_t>(next);
}

void TORBList<void>::Notify(void *item, TListNotification action) {
    TList::Notify(item, action);
    if (FOnChange) FOnChange(this);
}

TORBObjectList<void>::~TORBObjectList() { Clear(); }

TObject *TORBObjectList<void>::Extract(TObject *obj) {
    // The pointer list clears the slot before deleting it, so the deletion frees nothing,
    // and then reports the extraction.
    return static_cast<TObject *>(TList::Extract(obj));
}

void TORBObjectList<void>::Notify(void *item, TListNotification action) {
    if (action == TListNotification::lnDeleted && FOwnsObjects && item) FreeObject(static_cast<TObject *>(item));
    TORBList<void>::Notify(item, action);
}
