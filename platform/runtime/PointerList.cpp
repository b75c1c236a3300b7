/*
 * Implements TList, a growable array of untyped pointers whose first FCount slots are in use, with
 * the slots past FCount kept null. Each addition, removal or replacement of a non-null item goes
 * through Notify, which does nothing here. Extract, Move and Pack clear or drop null slots so that
 * Delete stays silent for them. Bad indexes, counts and capacities throw EListError carrying the
 * offending value.
 */
#include "PointerList.h"

#include "Exceptions.h"
#include "Format.h"

#include <algorithm>

namespace {
const wchar_t kListCapacityError[] = L"List capacity out of bounds (%d)";
const wchar_t kListCountError[] = L"List count out of bounds (%d)";
// Upper bound shared by SetCount and SetCapacity; both reject any value above it.
const int32_t kMaxListSize = 0x7FFFFFFF / 8;
} // namespace

void TList::Error(const wchar_t *message, int32_t value) { throw EListError(Format(message, value)); }

void TList::CheckIndex(int32_t index) const {
    if (index < 0 || index >= FCount) Error(kListIndexError, index);
}

void TList::Grow() {
    int32_t capacity = Capacity();
    // Grows by a quarter above 64 slots, by 16 above 8, and otherwise by 4. For example, capacity
    // 0 becomes 4, 12 becomes 28, and 100 becomes 125.
    int32_t delta = capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
    SetCapacity(capacity + delta);
}

int32_t TList::Add(void *item) {
    int32_t index = FCount;
    if (index == Capacity()) Grow();
    FList[index] = item;
    ++FCount;
    if (item) Notify(item, TListNotification::lnAdded);
    return index;
}

void TList::Insert(int32_t index, void *item) {
    if (index < 0 || index > FCount) Error(kListIndexError, index);
    if (FCount == Capacity()) Grow();
    std::move_backward(FList.begin() + index, FList.begin() + FCount, FList.begin() + FCount + 1);
    FList[index] = item;
    ++FCount;
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::Delete(int32_t index) {
    CheckIndex(index);
    void *item = FList[index];
    --FCount;
    // Shifts the items after index one slot left. FCount is already reduced, so the range ends at
    // the old last item.
    std::move(FList.begin() + index + 1, FList.begin() + FCount + 1, FList.begin() + index);
    FList[FCount] = nullptr;
    if (item) Notify(item, TListNotification::lnDeleted);
}

int32_t TList::Remove(void *item) {
    int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void *TList::Extract(void *item) {
    int32_t index = IndexOf(item);
    if (index < 0) return nullptr;
    FList[index] = nullptr; // an empty slot is deleted without a notification
    Delete(index);
    Notify(item, TListNotification::lnExtracted);
    return item;
}

void TList::Clear() {
    SetCount(0);
    SetCapacity(0);
}

void TList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FList[index1], FList[index2]);
}

void TList::Move(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(newIndex);
    void *item = Get(curIndex);
    FList[curIndex] = nullptr;
    // The slot was cleared first, so neither Delete nor the null Insert notifies anyone; the item
    // is then written straight into its new place.
    Delete(curIndex);
    Insert(newIndex, nullptr);
    FList[newIndex] = item;
}

// One pass: deleting the nil slots one by one moved the rest of the list each time. Nil
// slots notify nobody, so nothing is told either way.
void TList::Pack() {
    const auto end = std::remove(FList.begin(), FList.begin() + FCount, nullptr);
    std::fill(end, FList.begin() + FCount, nullptr);
    FCount = static_cast<int32_t>(end - FList.begin());
}

void TList::Sort(const std::function<int(void *, void *)> &compare) {
    // stable_sort keeps equal items in their current order; only a negative result from compare
    // counts as less.
    std::stable_sort(FList.begin(), FList.begin() + FCount, [&](void *a, void *b) { return compare(a, b) < 0; });
}

int32_t TList::IndexOf(const void *item) const {
    auto end = FList.begin() + FCount;
    auto found = std::find(FList.begin(), end, item);
    return found == end ? -1 : static_cast<int32_t>(found - FList.begin());
}

void *TList::Get(int32_t index) const {
    CheckIndex(index);
    return FList[index];
}

void TList::Put(int32_t index, void *item) {
    CheckIndex(index);
    void *old = FList[index];
    if (old == item) return;
    FList[index] = item;
    if (old) Notify(old, TListNotification::lnDeleted);
    if (item) Notify(item, TListNotification::lnAdded);
}

void TList::SetCount(int32_t value) {
    if (value < 0 || value > kMaxListSize) Error(kListCountError, value);
    if (value > Capacity()) SetCapacity(value);
    // Growing fills the new slots with null. Shrinking deletes from the end one at a time, so each
    // non-null item removed is notified.
    if (value > FCount)
        std::fill(FList.begin() + FCount, FList.begin() + value, nullptr);
    else
        for (int32_t i = FCount - 1; i >= value; --i) Delete(i);
    FCount = value;
}

void TList::SetCapacity(int32_t value) {
    // Refuses to go below FCount, which is why Clear empties the list through SetCount before
    // shrinking the capacity.
    if (value < FCount || value > kMaxListSize) Error(kListCapacityError, value);
    FList.resize(value);
}

void TList::Notify(void *, TListNotification) {}
