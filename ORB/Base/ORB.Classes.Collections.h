// ORB.Classes.Collections.h — the library's sequence containers:
//   TORBEnumerable<T>      enumeration base (range-for works on every enumerable)
//   TORBList<T>            array list with comparer, item notifications and an array manager
//   TORBObjectList<T>      list of T* that may own (free) its items
//   TORBList<>             pointer list with a change event (non-generic)
//   TORBObjectList<>       owning list of objects on TORBList<> (non-generic)
//   TORBInterfaceList      list of interface references
// Indexes are 0-based. Bad indexes and counts raise EArgumentOutOfRangeException before
// anything changes; none of these classes locks.
#pragma once

#include "Events.h"
#include "Exceptions.h"
#include "Generics.h"
#include "ORB.Classes.h"
#include "ORB.FastCode.h"
#include "PointerList.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------------------
// Enumeration

template <typename T> class IORBEnumerator {
public:
    virtual ~IORBEnumerator() = default;
    virtual T GetCurrent() = 0;
    virtual bool MoveNext() = 0;
};

template <typename T> using TORBEnumeratorPtr = std::unique_ptr<IORBEnumerator<T>>;

template <typename T> class IORBEnumerable : public virtual IInterface {
public:
    virtual TORBEnumeratorPtr<T> GetEnumerator() const = 0;
};

// The next capacity of a growing collection: +4 up to 8, +16 up to 64, then × 1.5.
// Raises EOutOfMemory when the result overflows.
int32_t obGrowCollection(int32_t capacity);

template <typename T> class TORBEnumerable : public TORBUnknownObject, public IORBEnumerable<T> {
public:
    // The items in enumeration order.
    virtual std::vector<T> ToArray() const {
        std::vector<T> result;
        auto enumerator = this->GetEnumerator();
        while (enumerator->MoveNext()) {
            if (result.size() == result.capacity())
                result.reserve(obGrowCollection(static_cast<int32_t>(result.size())));
            result.push_back(enumerator->GetCurrent());
        }
        result.shrink_to_fit();
        return result;
    }

    // Range-for adaptor over GetEnumerator(): `for (const T &item : list)`.
    class iterator {
    public:
        iterator() = default;
        explicit iterator(TORBEnumeratorPtr<T> enumerator) : FEnumerator(std::move(enumerator)) { Advance(); }
        T operator*() const { return FCurrent; }
        iterator &operator++() {
            Advance();
            return *this;
        }
        bool operator!=(const iterator &) const { return FEnumerator != nullptr; }

    private:
        void Advance() {
            if (FEnumerator && FEnumerator->MoveNext())
                FCurrent = FEnumerator->GetCurrent();
            else
                FEnumerator.reset();
        }
        TORBEnumeratorPtr<T> FEnumerator;
        T FCurrent{};
    };
    iterator begin() const { return iterator(this->GetEnumerator()); }
    iterator end() const { return iterator(); }
};

// ---------------------------------------------------------------------------------------
// Array managers: how a list moves and clears ranges of its item array.

template <typename T> class TORBArrayManager : public TObject {
public:
    // Moves count items inside one array; the ranges may overlap.
    virtual void Move(T *items, int32_t fromIndex, int32_t toIndex, int32_t count) = 0;
    // Copies count items from one array to another.
    virtual void Move(const T *from, T *to, int32_t fromIndex, int32_t toIndex, int32_t count) = 0;
    // Releases count items from index and leaves them at the default value.
    virtual void Finalize(T *items, int32_t index, int32_t count) = 0;
};

// For items without managed content: raw memory moves and zero fills.
template <typename T> class TORBMoveArrayManager final : public TORBArrayManager<T> {
public:
    void Move(T *items, int32_t fromIndex, int32_t toIndex, int32_t count) override {
        FastMove(items + fromIndex, items + toIndex, count * static_cast<int32_t>(sizeof(T)));
    }
    void Move(const T *from, T *to, int32_t fromIndex, int32_t toIndex, int32_t count) override {
        FastMove(from + fromIndex, to + toIndex, count * static_cast<int32_t>(sizeof(T)));
    }
    void Finalize(T *items, int32_t index, int32_t count) override {
        FastZeroMem(items + index, count * static_cast<int32_t>(sizeof(T)));
    }
};

// For items with managed content: item-by-item assignment in the overlap-safe direction.
template <typename T> class TORBManagedArrayManager final : public TORBArrayManager<T> {
public:
    void Move(T *items, int32_t fromIndex, int32_t toIndex, int32_t count) override {
        Move(items, items, fromIndex, toIndex, count);
    }
    void Move(const T *from, T *to, int32_t fromIndex, int32_t toIndex, int32_t count) override {
        if (count <= 0 || (from == to && fromIndex == toIndex)) return;
        if (fromIndex < toIndex)
            for (int32_t i = count - 1; i >= 0; --i) to[toIndex + i] = from[fromIndex + i];
        else
            for (int32_t i = 0; i < count; ++i) to[toIndex + i] = from[fromIndex + i];
    }
    void Finalize(T *items, int32_t index, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) items[index + i] = T{};
    }
};

// ---------------------------------------------------------------------------------------
// Sorting shared by the lists: an unstable quicksort (middle pivot) that stays inside the
// range even when the comparer is inconsistent.

template <typename T, typename Less> void obQuickSort(T *items, int32_t count, Less less) {
    while (count > 16) {
        T pivot = items[count / 2];
        int32_t i = 0, j = count - 1;
        while (i <= j) {
            while (i < count - 1 && less(items[i], pivot)) ++i;
            while (j > 0 && less(pivot, items[j])) --j;
            if (i <= j) std::swap(items[i++], items[j--]);
        }
        // Recurse into the smaller part, loop on the larger: the stack stays logarithmic.
        if (j + 1 < count - i) {
            if (j > 0) obQuickSort(items, j + 1, less);
            items += i;
            count -= i;
        } else {
            if (i < count - 1) obQuickSort(items + i, count - i, less);
            count = j + 1;
        }
    }
    for (int32_t k = 1; k < count; ++k) // insertion sort for the small rest
        for (int32_t m = k; m > 0 && less(items[m], items[m - 1]); --m) std::swap(items[m], items[m - 1]);
}

// ---------------------------------------------------------------------------------------
// TORBList<T>

template <typename T = void> class TORBList;

template <typename T> class TORBListEnumerator final : public IORBEnumerator<T> {
public:
    explicit TORBListEnumerator(const TORBList<T> *list) : FList(list) {}
    // The count is read again at every step: items added during the loop are reached.
    bool MoveNext() override { return ++FIndex < FList->Count(); }
    T GetCurrent() override { return FList->FItems[FIndex]; }

private:
    const TORBList<T> *FList;
    int32_t FIndex = -1;
};

template <typename T> class TORBList : public TORBEnumerable<T> {
public:
    using TItemNotifyEvent = std::function<void(TObject *sender, const T &item, TCollectionNotification action)>;
    using TCompareProc = std::function<int(const T &, const T &)>;

    explicit TORBList(std::shared_ptr<IComparer<T>> comparer = nullptr) : FComparer(std::move(comparer)) {
        if constexpr (std::is_trivially_copyable_v<T>)
            FArrayManager = std::make_unique<TORBMoveArrayManager<T>>();
        else
            FArrayManager = std::make_unique<TORBManagedArrayManager<T>>();
    }
    ~TORBList() override { Clear(); }

    int32_t Add(const T &item) {
        EnsureCapacity(FCount + 1);
        FItems[FCount] = item;
        ++FCount;
        if (FNotifyEnabled) Notify(item, TCollectionNotification::cnAdded);
        return FCount - 1;
    }
    void AddRange(const TORBList<T> &source) { InsertRange(FCount, source.FItems.get(), source.FCount, source.FCount); }

    void Insert(int32_t index, const T &item) {
        if (index < 0 || index > FCount) throw EArgumentOutOfRangeException();
        EnsureCapacity(FCount + 1);
        if (index < FCount) {
            FArrayManager->Move(FItems.get(), index, index + 1, FCount - index);
            FArrayManager->Finalize(FItems.get(), index, 1);
        }
        FItems[index] = item;
        ++FCount;
        if (FNotifyEnabled) Notify(item, TCollectionNotification::cnAdded);
    }

    // Inserts the first valueCount of the `length` values.
    void InsertRange(int32_t index, const T *values, int32_t length, int32_t valueCount) {
        if (index < 0 || index > FCount || valueCount < 0 || valueCount > length) throw EArgumentOutOfRangeException();
        if (valueCount == 0) return;
        if (valueCount > INT32_MAX - FCount) throw EOutOfMemory();
        // Copy first: the values may live in this very list.
        std::vector<T> copy(values, values + valueCount);
        EnsureCapacity(FCount + valueCount);
        if (index < FCount) {
            FArrayManager->Move(FItems.get(), index, index + valueCount, FCount - index);
            FArrayManager->Finalize(FItems.get(), index, valueCount);
        }
        for (int32_t i = 0; i < valueCount; ++i) FItems[index + i] = copy[i];
        FCount += valueCount;
        if (FNotifyEnabled)
            for (const T &value : copy) Notify(value, TCollectionNotification::cnAdded);
    }
    void InsertRange(int32_t index, const std::vector<T> &values, int32_t valueCount) {
        InsertRange(index, values.data(), static_cast<int32_t>(values.size()), valueCount);
    }

    void Delete(int32_t index) { DeleteRange(index, 1); }
    void DeleteRange(int32_t index, int32_t rangeCount) {
        RemoveRange(index, rangeCount, TCollectionNotification::cnRemoved);
    }

    // The index the item had, or -1 (nothing changed).
    int32_t Remove(const T &item) {
        int32_t index = IndexOf(item, false);
        if (index >= 0) Delete(index);
        return index;
    }

    // Removes the item without freeing it; the default value when absent.
    T Extract(const T &item) {
        int32_t index = IndexOf(item, false);
        if (index < 0) return T{};
        T result = FItems[index];
        RemoveRange(index, 1, TCollectionNotification::cnExtracted);
        return result;
    }

    void Clear() { SetCapacity(0); }

    virtual int32_t IndexOf(const T &item, bool reverse = false) const {
        if (reverse) {
            for (int32_t i = FCount - 1; i >= 0; --i)
                if (CompareItems(FItems[i], item) == 0) return i;
        } else {
            for (int32_t i = 0; i < FCount; ++i)
                if (CompareItems(FItems[i], item) == 0) return i;
        }
        return -1;
    }
    bool Contains(const T &item) const { return IndexOf(item, false) >= 0; }

    // Moves one item; the items between shift by one. No notification.
    void Move(int32_t curIndex, int32_t newIndex) {
        if (curIndex == newIndex) return;
        if (newIndex < 0 || newIndex >= FCount) throw EArgumentOutOfRangeException();
        if (curIndex < 0 || curIndex >= FCount) throw EArgumentOutOfRangeException();
        T item = FItems[curIndex];
        FArrayManager->Finalize(FItems.get(), curIndex, 1);
        if (curIndex < newIndex)
            FArrayManager->Move(FItems.get(), curIndex + 1, curIndex, newIndex - curIndex);
        else
            FArrayManager->Move(FItems.get(), newIndex, newIndex + 1, curIndex - newIndex);
        FArrayManager->Finalize(FItems.get(), newIndex, 1);
        FItems[newIndex] = item;
    }

    // Removes every item equal to the default value, keeping the order of the others.
    // No notification; the capacity is unchanged.
    void Pack() {
        int32_t kept = 0;
        for (int32_t i = 0; i < FCount;) {
            if (CompareItems(FItems[i], T{}) == 0) {
                ++i;
                continue;
            }
            int32_t runStart = i;
            while (i < FCount && CompareItems(FItems[i], T{}) != 0) ++i;
            if (runStart != kept) FArrayManager->Move(FItems.get(), runStart, kept, i - runStart);
            kept += i - runStart;
        }
        if (kept < FCount) FArrayManager->Finalize(FItems.get(), kept, FCount - kept);
        FCount = kept;
    }

    void Sort(const IComparer<T> &comparer) {
        obQuickSort(FItems.get(), FCount, [&](const T &a, const T &b) { return comparer.Compare(a, b) < 0; });
    }
    void Sort(TCompareProc compare) { Sort(TDelegatedComparer<T>(std::move(compare))); }
    void Sort() { Sort(*Comparer()); }

    const T &Items(int32_t index) const {
        if (index < 0 || index >= FCount) throw EArgumentOutOfRangeException();
        return FItems[index];
    }
    void SetItems(int32_t index, const T &value) {
        if (index < 0 || index >= FCount) throw EArgumentOutOfRangeException();
        if (!FNotifyEnabled) {
            FItems[index] = value;
            return;
        }
        T old = FItems[index];
        FItems[index] = value;
        Notify(old, TCollectionNotification::cnRemoved);
        Notify(value, TCollectionNotification::cnAdded);
    }
    const T &operator[](int32_t index) const { return Items(index); }

    int32_t Count() const { return FCount; }
    void SetCount(int32_t value) {
        if (value < 0) throw EArgumentOutOfRangeException();
        if (value > Capacity()) Resize(value);
        if (value < FCount) DeleteRange(value, FCount - value);
        FCount = value;
    }

    int32_t Capacity() const { return FCapacity; }
    void SetCapacity(int32_t value) {
        if (value < 0) throw EArgumentOutOfRangeException();
        if (value < FCount) SetCount(value);
        Resize(value);
    }

    std::shared_ptr<IComparer<T>> Comparer() const { return FComparer ? FComparer : TDefaultComparer<T>::Instance(); }

    const TItemNotifyEvent &OnNotify() const { return FOnNotify; }
    void SetOnNotify(TItemNotifyEvent handler) {
        FOnNotify = std::move(handler);
        UpdateNotificationFlag();
    }

    std::vector<T> ToArray() const override { return std::vector<T>(FItems.get(), FItems.get() + FCount); }
    TORBEnumeratorPtr<T> GetEnumerator() const override { return std::make_unique<TORBListEnumerator<T>>(this); }
    const T *List() const { return FItems.get(); } // the item array, for bulk readers

protected:
    virtual void Notify(const T &item, TCollectionNotification action) {
        if (FOnNotify) FOnNotify(this, item, action);
    }
    virtual void UpdateNotificationFlag() { FNotifyEnabled = static_cast<bool>(FOnNotify); }
    bool FNotifyEnabled = false;

private:
    friend class TORBListEnumerator<T>;

    int CompareItems(const T &left, const T &right) const {
        return FComparer ? FComparer->Compare(left, right) : DefaultCompare(left, right);
    }

    // Grows to at least `needed` items: the first allocation is exact, later ones double.
    void EnsureCapacity(int32_t needed) {
        if (needed < 0) throw EOutOfMemory();
        if (needed <= FCapacity) return;
        int64_t capacity = FCapacity == 0 ? needed : FCapacity;
        while (capacity < needed) capacity *= 2;
        if (capacity > INT32_MAX) throw EOutOfMemory();
        Resize(static_cast<int32_t>(capacity));
    }

    void Resize(int32_t capacity) {
        if (capacity == FCapacity) return;
        std::unique_ptr<T[]> items;
        if (capacity > 0) {
            items.reset(new (std::nothrow) T[static_cast<size_t>(capacity)]());
            if (!items) throw EOutOfMemory();
            int32_t keep = std::min(FCount, capacity);
            for (int32_t i = 0; i < keep; ++i) items[i] = std::move(FItems[i]);
        }
        FItems = std::move(items);
        FCapacity = capacity;
    }

    void RemoveRange(int32_t index, int32_t rangeCount, TCollectionNotification action) {
        if (index < 0 || rangeCount < 0 || index > FCount - rangeCount) throw EArgumentOutOfRangeException();
        if (rangeCount == 0) return;
        std::vector<T> removed;
        if (FNotifyEnabled) removed.assign(FItems.get() + index, FItems.get() + index + rangeCount);
        int32_t tail = FCount - index - rangeCount;
        if (tail > 0) {
            FArrayManager->Move(FItems.get(), index + rangeCount, index, tail);
            FArrayManager->Finalize(FItems.get(), FCount - rangeCount, rangeCount);
        } else {
            FArrayManager->Finalize(FItems.get(), index, rangeCount);
        }
        FCount -= rangeCount;
        // The list is consistent before the handlers run, so they may read it.
        if (FNotifyEnabled)
            for (const T &item : removed) Notify(item, action);
    }

    std::shared_ptr<IComparer<T>> FComparer;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
    std::unique_ptr<T[]> FItems;
    std::unique_ptr<TORBArrayManager<T>> FArrayManager;
    TItemNotifyEvent FOnNotify;
};

// ---------------------------------------------------------------------------------------
// TORBObjectList<T>: a list of T* that frees removed items while it owns them.

template <typename T = void> class TORBObjectList;

template <typename T> void obFreeObject(T *item) {
    if constexpr (std::is_base_of_v<TObject, T>)
        FreeObject(item);
    else
        delete item;
}

template <typename T> class TORBObjectList : public TORBList<T *> {
public:
    explicit TORBObjectList(bool ownsObjects = true) { SetOwnsObjects(ownsObjects); }
    // Clears here, where Notify still frees the items.
    ~TORBObjectList() override { this->Clear(); }

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) {
        FOwnsObjects = value;
        UpdateNotificationFlag();
    }

protected:
    // The event sees the object alive; an owned object is freed afterwards. Extracted
    // objects are never freed.
    void Notify(T *const &item, TCollectionNotification action) override {
        TORBList<T *>::Notify(item, action);
        if (action == TCollectionNotification::cnRemoved && FOwnsObjects && item) obFreeObject(item);
    }
    void UpdateNotificationFlag() override {
        this->FNotifyEnabled = static_cast<bool>(this->OnNotify()) || FOwnsObjects;
    }

private:
    bool FOwnsObjects = false;
};

// ---------------------------------------------------------------------------------------
// Non-generic lists on the platform's pointer list.

template <> class TORBList<void> : public TList {
public:
    // After every addition, deletion and extraction.
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void Notify(void *item, TListNotification action) override;

private:
    TNotifyEvent FOnChange;
};

template <> class TORBObjectList<void> : public TORBList<void> {
public:
    explicit TORBObjectList(bool ownsObjects = true) : FOwnsObjects(ownsObjects) {}
    // Clears here, where Notify still frees the items.
    ~TORBObjectList() override;

    int32_t Add(TObject *obj) { return TList::Add(obj); }
    TObject *Items(int32_t index) const { return static_cast<TObject *>(Get(index)); }
    // Removes the object without freeing it; OnChange fires once. nullptr when absent.
    TObject *Extract(TObject *obj);

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

protected:
    // A deleted owned object is freed before OnChange fires.
    void Notify(void *item, TListNotification action) override;

private:
    bool FOwnsObjects;
};

// List of interface references. Library objects are not reference counted: the list
// refers to them, it does not keep them alive.
class TORBInterfaceList : public TORBList<IInterface *> {};
