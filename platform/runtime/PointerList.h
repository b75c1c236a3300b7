// PointerList.h — TList, the platform's list of untyped pointers, with a notification
// hook for descendants. Indexes are 0-based; errors raise EListError with the index.
#pragma once

#include "Object.h"

#include <cstdint>
#include <functional>
#include <vector>

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

class TList : public TObject {
public:
    // Destruction sends no notifications: descendants that react to deletions clear
    // themselves in their own destructors.

    int32_t Add(void *item);
    void Insert(int32_t index, void *item);
    void Delete(int32_t index);
    int32_t Remove(void *item); // the index the item had, or -1
    void *Extract(void *item);  // removes without deleting; nullptr when absent
    void Clear();
    void Exchange(int32_t index1, int32_t index2);
    void Move(int32_t curIndex, int32_t newIndex);
    void Pack(); // removes every nil slot
    void Sort(const std::function<int(void *, void *)> &compare);

    int32_t IndexOf(const void *item) const;
    void *Get(int32_t index) const;
    void Put(int32_t index, void *item);
    void *First() const { return Get(0); }
    void *Last() const { return Get(FCount - 1); }

    int32_t Count() const { return FCount; }
    void SetCount(int32_t value);
    int32_t Capacity() const { return static_cast<int32_t>(FList.size()); }
    void SetCapacity(int32_t value);

protected:
    // Told of every non-nil item added, deleted or extracted, after the list has changed.
    virtual void Notify(void *item, TListNotification action);
    [[noreturn]] static void Error(const wchar_t *message, int32_t value);

private:
    void Grow();
    void CheckIndex(int32_t index) const;

    std::vector<void *> FList; // its size is the capacity
    int32_t FCount = 0;
};
