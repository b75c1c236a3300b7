// ORB.Classes.Collections.Hashed.h — the library's hashed containers and the containers
// built on them:
//   TORBHashSet<T>, TORBStringSet      sets under an equality comparer
//   TORBStringComparer                 string equality, order and hash, optionally ignoring case
//   TORBDictionary<K,V>                map with key and value notifications and optional ownership
//   TORBObjectDictionary               TORBDictionary<TObject *, TObject *>
//   TORBValueCacheManager<K,V>         bounded cache that evicts in insertion order
//   TORBClassMap<T>                    map from classes that also answers for their descendants
//   TORBThreadList<T>                  list behind a read-write lock
//   TORBListenerList                   thread-safe list of listener interfaces with a safe walk
// Only the thread list and the listener list lock; the others are for one thread at a time.
#pragma once

#include "Events.h"
#include "ClassInfo.h"
#include "EqualityComparer.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Threading.h"
#include "Pair.h"
#include "ReadWriteLock.h"
#include "Set.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Raise EListError with the library's fixed messages.
[[noreturn]] void obRaiseDuplicatesNotAllowed(); // "Duplicates not allowed"
[[noreturn]] void obRaiseItemNotFound();         // "Item not found"

// ---------------------------------------------------------------------------------------
// Hash table: the slot array shared by the set and the dictionary.
//
// A slot whose Hash is -1 is empty; an occupied slot stores its key's hash code as
// ((code and $7FFFFFFF) + 1) and $7FFFFFFF, and its home slot is Hash and (length - 1).
// The length is 0 or a power of two, at least 4. Collisions probe linearly to the next
// slot, wrapping to slot 0. Insertions grow the table first once Count reaches three
// quarters of the length, so every probe meets an empty slot. Removal moves the later
// entries of the probe chain back into the gap (no tombstones). Enumeration walks the
// slots in table order, so where these rules put an entry is visible to callers.

constexpr int32_t kORBEmptyHash = -1;

template <typename K, typename TSlot, K TSlot::*KeyField> class TORBHashTable {
public:
    struct TLookup {
        bool Found;
        int32_t Index; // the key's slot when found, else the empty slot where it goes (-1 without a table)
    };

    explicit TORBHashTable(std::shared_ptr<IEqualityComparer<K>> comparer)
        : FComparer(comparer ? std::move(comparer) : TDefaultEqualityComparer<K>::Instance()) {}

    const std::shared_ptr<IEqualityComparer<K>> &Comparer() const { return FComparer; }
    int32_t Count() const { return FCount; }
    int32_t Length() const { return static_cast<int32_t>(FItems.size()); }
    int32_t GrowThreshold() const { return FGrowThreshold; }
    const TSlot &Slot(int32_t index) const { return FItems[index]; }
    TSlot &Slot(int32_t index) { return FItems[index]; }

    int32_t Hash(const K &key) const {
        auto code = static_cast<uint32_t>(FComparer->GetHashCode(key));
        return static_cast<int32_t>(((code & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu);
    }

    TLookup Find(const K &key, int32_t hash) const {
        if (FItems.empty()) return {false, -1};
        const int32_t mask = Length() - 1;
        for (int32_t index = hash & mask;; index = (index + 1) & mask) {
            const TSlot &slot = FItems[index];
            if (slot.Hash == kORBEmptyHash) return {false, index};
            if (slot.Hash == hash && FComparer->Equals(slot.*KeyField, key)) return {true, index};
        }
    }

    // The first occupied slot after index, or Length() when there is none.
    int32_t NextOccupied(int32_t index) const {
        const int32_t length = Length();
        for (++index; index < length; ++index)
            if (FItems[index].Hash != kORBEmptyHash) return index;
        return length;
    }

    // Called before every insertion, also when the key turns out to be present.
    void GrowIfFull() {
        if (FCount < FGrowThreshold) return;
        int64_t length = int64_t{Length()} * 2;
        if (length < 5) length = 4;
        Rebuild(CheckedLength(length));
    }

    // Marks the empty slot that Find returned as taken; the caller fills in the rest.
    TSlot &Occupy(int32_t index, int32_t hash) {
        FItems[index].Hash = hash;
        ++FCount;
        return FItems[index];
    }

    // Value counts slots: 0 releases the table, anything else rounds up to a power of two
    // of at least 4, and beyond Count: a probe for an absent key ends only at an empty slot,
    // so a table never fills up. Raises EArgumentOutOfRangeException below Count,
    // EOutOfMemory past 2^30.
    void SetCapacity(int32_t value) {
        if (value < FCount) throw EArgumentOutOfRangeException();
        int32_t length = 0;
        if (value > 0) {
            int64_t rounded = 4;
            while (rounded < value || rounded <= FCount) rounded *= 2;
            length = CheckedLength(rounded);
        }
        if (length != Length()) Rebuild(length);
    }

    // Empties the slot at index and closes the gap: every following entry up to the next
    // empty slot moves into the gap unless its home lies cyclically in (gap, its slot].
    void Delete(int32_t index) {
        if (index < 0) obRaiseItemNotFound();
        const int32_t mask = Length() - 1;
        int32_t gap = index;
        FItems[gap].Hash = kORBEmptyHash;
        for (int32_t current = (gap + 1) & mask; FItems[current].Hash != kORBEmptyHash;
             current = (current + 1) & mask) {
            const int32_t home = FItems[current].Hash & mask;
            const bool stays =
                (gap < home && home <= current) || (current < gap && gap < home) || (home <= current && current < gap);
            if (stays) continue;
            FItems[gap] = std::move(FItems[current]);
            FItems[current].Hash = kORBEmptyHash;
            gap = current;
        }
        FItems[gap] = TSlot{};
        --FCount;
    }

    // Count 0 with every slot left as it is; the caller empties the slots.
    void ResetCount() { FCount = 0; }

    // Count and threshold 0, no table.
    void Release() {
        FCount = 0;
        FGrowThreshold = 0;
        std::vector<TSlot>().swap(FItems);
    }

private:
    static constexpr int64_t kMaxLength = int64_t{1} << 30;

    static int32_t CheckedLength(int64_t length) {
        if (length > kMaxLength) throw EOutOfMemory();
        return static_cast<int32_t>(length);
    }

    // Re-inserts the entries in old-table order, each probing from its home slot.
    void Rebuild(int32_t length) {
        std::vector<TSlot> items;
        try {
            items.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc &) { throw EOutOfMemory(); }
        const int32_t mask = length - 1;
        for (TSlot &slot : FItems) {
            if (slot.Hash == kORBEmptyHash) continue;
            int32_t index = slot.Hash & mask;
            while (items[index].Hash != kORBEmptyHash) index = (index + 1) & mask;
            items[index] = std::move(slot);
        }
        FItems = std::move(items);
        FGrowThreshold = length / 2 + length / 4;
    }

    std::shared_ptr<IEqualityComparer<K>> FComparer;
    int32_t FCount = 0;
    int32_t FGrowThreshold = 0;
    std::vector<TSlot> FItems;
};

// ---------------------------------------------------------------------------------------
// Hash sets

template <typename T> class TORBCustomHashSet : public TORBEnumerable<T> {
public:
    virtual int32_t GetCount() const = 0;
    virtual void Clear() = 0;
    virtual bool Contains(const T &item) const = 0;
    // True when the item was present and is now removed.
    virtual bool Remove(const T &item) = 0;
    // True when the item was added, False when it was present already.
    virtual bool Include(const T &item) = 0;

    // GetCount() items, filled by the enumerator.
    std::vector<T> ToArray() const override {
        std::vector<T> result(static_cast<size_t>(GetCount()));
        auto enumerator = this->GetEnumerator();
        for (T &item : result) {
            if (!enumerator->MoveNext()) break;
            item = enumerator->GetCurrent();
        }
        return result;
    }
};

template <typename T> class TORBHashSet : public TORBCustomHashSet<T> {
public:
    struct TSlot {
        int32_t Hash = kORBEmptyHash;
        T Item{};
    };

    // Enumerates in table order.
    class TEnumerator final : public IORBEnumerator<T> {
    public:
        explicit TEnumerator(const TORBHashSet *set) : FSet(set) {}
        bool MoveNext() override {
            FIndex = FSet->FTable.NextOccupied(FIndex);
            return FIndex < FSet->FTable.Length();
        }
        T GetCurrent() override { return FSet->FTable.Slot(FIndex).Item; }

    private:
        const TORBHashSet *FSet;
        int32_t FIndex = -1;
    };

    // Without a comparer the default equality of T serves. Raises as SetCapacity.
    explicit TORBHashSet(std::shared_ptr<IEqualityComparer<T>> comparer = nullptr, int32_t capacity = 0)
        : FTable(std::move(comparer)) {
        SetCapacity(capacity);
    }
    ~TORBHashSet() override { Clear(); }

    bool Include(const T &item) override {
        FTable.GrowIfFull();
        const int32_t hash = FTable.Hash(item);
        const auto lookup = FTable.Find(item, hash);
        if (lookup.Found) return false;
        FTable.Occupy(lookup.Index, hash).Item = item;
        return true;
    }
    bool Contains(const T &item) const override { return FTable.Find(item, FTable.Hash(item)).Found; }
    bool Remove(const T &item) override {
        const auto lookup = FTable.Find(item, FTable.Hash(item));
        if (!lookup.Found) return false;
        FTable.Delete(lookup.Index);
        return true;
    }
    // Releases the table.
    void Clear() override { FTable.Release(); }

    int32_t GetCount() const override { return FTable.Count(); }
    int32_t Count() const { return FTable.Count(); }
    // The number of slots (not of items: the table grows at three quarters).
    int32_t Capacity() const { return FTable.Length(); }
    void SetCapacity(int32_t value) { FTable.SetCapacity(value); }
    const std::shared_ptr<IEqualityComparer<T>> &Comparer() const { return FTable.Comparer(); }

    TORBEnumeratorPtr<T> GetEnumerator() const override { return std::make_unique<TEnumerator>(this); }

private:
    TORBHashTable<T, TSlot, &TSlot::Item> FTable;
};

// ---------------------------------------------------------------------------------------
// Strings

// Equality, order and hash code of strings. Ignoring case, equality and order are the
// user locale's comparison and the hash runs over the upper-cased text; otherwise equality
// compares code units. The hash is Bob Jenkins' lookup3 (seed 0) over the UTF-16LE code
// units; the empty string hashes to 0.
class TORBStringComparer : public TObject, public IEqualityComparer<std::wstring>, public IComparer<std::wstring> {
public:
    explicit TORBStringComparer(bool ignoreCase) : FIgnoreCase(ignoreCase) {}

    int Compare(const std::wstring &left, const std::wstring &right) const override;
    bool Equals(const std::wstring &left, const std::wstring &right) const override;
    int32_t GetHashCode(const std::wstring &value) const override;

    bool IgnoreCase() const { return FIgnoreCase; }

private:
    bool FIgnoreCase;
};

class TORBStringSet : public TORBHashSet<std::wstring> {
public:
    explicit TORBStringSet(bool ignoreCase, int32_t capacity = 0)
        : TORBHashSet<std::wstring>(std::make_shared<TORBStringComparer>(ignoreCase), capacity) {}
};

// ---------------------------------------------------------------------------------------
// Dictionaries

enum class TORBDictionaryOwnership { doOwnsKeys, doOwnsValues };
using TORBDictionaryOwnerships = TSet<TORBDictionaryOwnership>;

// Only object references can be owned (freed on removal).
template <typename T>
constexpr bool kORBIsObjectReference = (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>);

// Hash map in table order. Every addition reports the key, then the value, as cnAdded;
// every removal the key, then the value, as cnRemoved, after the table has changed. An
// owned key or value is freed right after its cnRemoved notification. Not thread-safe.
template <typename K, typename V> class TORBDictionary : public TORBEnumerable<TPair<K, V>> {
public:
    using TPairType = TPair<K, V>;
    using TKeyNotifyEvent = std::function<void(TObject *sender, const K &key, TCollectionNotification action)>;
    using TValueNotifyEvent = std::function<void(TObject *sender, const V &value, TCollectionNotification action)>;
    using TEnumProc = std::function<void(const K &key, const V &value)>;

    struct TSlot {
        int32_t Hash = kORBEmptyHash;
        K Key{};
        V Value{};
    };

    // Walks the occupied slots in table order; reads the table afresh at every step.
    class TCustomEnumerator {
    public:
        explicit TCustomEnumerator(const TORBDictionary *dictionary) : FDictionary(dictionary) {}

    protected:
        bool Advance() {
            FIndex = FDictionary->FTable.NextOccupied(FIndex);
            return FIndex < FDictionary->FTable.Length();
        }
        const TSlot &Current() const { return FDictionary->FTable.Slot(FIndex); }

    private:
        const TORBDictionary *FDictionary;
        int32_t FIndex = -1;
    };

    class TPairEnumerator final : public TCustomEnumerator, public IORBEnumerator<TPairType> {
    public:
        using TCustomEnumerator::TCustomEnumerator;
        bool MoveNext() override { return this->Advance(); }
        TPairType GetCurrent() override { return {this->Current().Key, this->Current().Value}; }
    };

    // Enumerator and enumerable at once, so that Keys() and Values() can be walked
    // directly: GetEnumerator and begin() go on from where this enumerator stands.
    template <typename T, T TSlot::*Field>
    class TFieldEnumerator final : public TCustomEnumerator, public IORBEnumerator<T>, public IORBEnumerable<T> {
    public:
        using TCustomEnumerator::TCustomEnumerator;
        bool MoveNext() override { return this->Advance(); }
        T GetCurrent() override { return this->Current().*Field; }
        TORBEnumeratorPtr<T> GetEnumerator() const override { return std::make_unique<TFieldEnumerator>(*this); }
        typename TORBEnumerable<T>::iterator begin() const {
            return typename TORBEnumerable<T>::iterator(GetEnumerator());
        }
        typename TORBEnumerable<T>::iterator end() const { return {}; }
    };
    using TKeyEnumerator = TFieldEnumerator<K, &TSlot::Key>;
    using TValueEnumerator = TFieldEnumerator<V, &TSlot::Value>;

    // Without a comparer the default equality of K serves. Raises EArgumentOutOfRangeException
    // for a negative capacity.
    explicit TORBDictionary(int32_t capacity = 0, std::shared_ptr<IEqualityComparer<K>> comparer = nullptr)
        : FTable(std::move(comparer)) {
        if (capacity < 0) throw EArgumentOutOfRangeException();
        SetCapacity(capacity);
    }
    // Raises EInvalidCast "Invalid class typecast" when asked to own keys or values that are
    // not object references.
    explicit TORBDictionary(TORBDictionaryOwnerships ownerships, int32_t capacity = 0,
                            std::shared_ptr<IEqualityComparer<K>> comparer = nullptr)
        : TORBDictionary(capacity, std::move(comparer)) {
        if (ownerships.Contains(TORBDictionaryOwnership::doOwnsKeys) && !kORBIsObjectReference<K>) throw EInvalidCast();
        if (ownerships.Contains(TORBDictionaryOwnership::doOwnsValues) && !kORBIsObjectReference<V>)
            throw EInvalidCast();
        FOwnerships = ownerships;
    }
    // Removes everything (freeing what it owns). Destroy through the owner (TOwned) so that
    // overridden notifications run; the destructor only catches what is left.
    ~TORBDictionary() override { Clear(false); }
    void BeforeDestruction() override {
        Clear(false);
        TORBEnumerable<TPairType>::BeforeDestruction();
    }

    // Raises EListError "Duplicates not allowed" when the key is present (the table may
    // have grown; nothing else changes).
    void Add(const K &key, const V &value) {
        FTable.GrowIfFull();
        const int32_t hash = FTable.Hash(key);
        const auto lookup = FTable.Find(key, hash);
        if (lookup.Found) obRaiseDuplicatesNotAllowed();
        DoAdd(lookup.Index, hash, key, value);
    }

    // For a present key the new value is stored first; then the old value is reported (and
    // freed when owned) as removed and the new one as added. Storing the owned object that
    // is stored already changes nothing: freeing it would leave the entry dangling.
    void AddOrSetValue(const K &key, const V &value) {
        FTable.GrowIfFull();
        const int32_t hash = FTable.Hash(key);
        const auto lookup = FTable.Find(key, hash);
        if (!lookup.Found) return DoAdd(lookup.Index, hash, key, value);
        V &stored = FTable.Slot(lookup.Index).Value;
        if constexpr (kORBIsObjectReference<V>)
            if (stored == value && FOwnerships.Contains(TORBDictionaryOwnership::doOwnsValues)) return;
        V old = std::exchange(stored, value);
        ValueNotify(old, TCollectionNotification::cnRemoved);
        ValueNotify(value, TCollectionNotification::cnAdded);
    }

    // False and the default value when the key is absent.
    bool TryGetValue(const K &key, V &value) const {
        const auto lookup = FTable.Find(key, FTable.Hash(key));
        value = lookup.Found ? FTable.Slot(lookup.Index).Value : V{};
        return lookup.Found;
    }

    // Nothing when the key is absent. The notifications carry the stored key and value.
    void Remove(const K &key) {
        const auto lookup = FTable.Find(key, FTable.Hash(key));
        if (!lookup.Found) return;
        TSlot &slot = FTable.Slot(lookup.Index);
        K storedKey = slot.Key;
        V storedValue = slot.Value;
        FTable.Delete(lookup.Index);
        KeyNotify(storedKey, TCollectionNotification::cnRemoved);
        ValueNotify(storedValue, TCollectionNotification::cnRemoved);
    }

    // Count becomes 0 first; then every entry, in table order, is emptied and reported
    // (key, then value). Without keepCapacity the table is released afterwards.
    virtual void Clear(bool keepCapacity = false) {
        FTable.ResetCount();
        for (int32_t index = FTable.NextOccupied(-1); index < FTable.Length(); index = FTable.NextOccupied(index)) {
            TSlot &slot = FTable.Slot(index);
            slot.Hash = kORBEmptyHash;
            K key = std::exchange(slot.Key, K{});
            V value = std::exchange(slot.Value, V{});
            KeyNotify(key, TCollectionNotification::cnRemoved);
            ValueNotify(value, TCollectionNotification::cnRemoved);
        }
        if (!keepCapacity) FTable.Release();
    }

    // Calls proc for every entry in table order; proc must not change the dictionary.
    virtual void Enum(const TEnumProc &proc) const {
        for (int32_t index = FTable.NextOccupied(-1); index < FTable.Length(); index = FTable.NextOccupied(index))
            proc(FTable.Slot(index).Key, FTable.Slot(index).Value);
    }

    // As for the hash set: slots, rounded up to a power of two of at least 4; 0 releases.
    virtual void SetCapacity(int32_t value) { FTable.SetCapacity(value); }

    int32_t Count() const { return FTable.Count(); }
    int32_t Capacity() const { return FTable.Length(); }
    TORBDictionaryOwnerships Ownerships() const { return FOwnerships; }
    const std::shared_ptr<IEqualityComparer<K>> &Comparer() const { return FTable.Comparer(); }

    TORBEnumeratorPtr<TPairType> GetEnumerator() const override { return std::make_unique<TPairEnumerator>(this); }
    virtual TKeyEnumerator Keys() const { return TKeyEnumerator(this); }
    virtual TValueEnumerator Values() const { return TValueEnumerator(this); }

    TKeyNotifyEvent OnKeyNotify;
    TValueNotifyEvent OnValueNotify;

protected:
    // OnKeyNotify, then the key is freed when it is removed and owned.
    virtual void KeyNotify(const K &key, TCollectionNotification action) {
        if (OnKeyNotify) OnKeyNotify(this, key, action);
        if constexpr (kORBIsObjectReference<K>)
            if (action == TCollectionNotification::cnRemoved &&
                FOwnerships.Contains(TORBDictionaryOwnership::doOwnsKeys))
                obFreeObject(key);
    }
    virtual void ValueNotify(const V &value, TCollectionNotification action) {
        if (OnValueNotify) OnValueNotify(this, value, action);
        if constexpr (kORBIsObjectReference<V>)
            if (action == TCollectionNotification::cnRemoved &&
                FOwnerships.Contains(TORBDictionaryOwnership::doOwnsValues))
                obFreeObject(value);
    }

private:
    void DoAdd(int32_t index, int32_t hash, const K &key, const V &value) {
        TSlot &slot = FTable.Occupy(index, hash);
        slot.Key = key;
        slot.Value = value;
        KeyNotify(key, TCollectionNotification::cnAdded);
        ValueNotify(value, TCollectionNotification::cnAdded);
    }

    TORBHashTable<K, TSlot, &TSlot::Key> FTable;
    TORBDictionaryOwnerships FOwnerships;
};

class TORBObjectDictionary : public TORBDictionary<TObject *, TObject *> {
public:
    using TORBDictionary<TObject *, TObject *>::TORBDictionary;
};

// ---------------------------------------------------------------------------------------
// Value cache

// Holds at most Capacity() entries; adding one more evicts the oldest still cached (first
// in, first out, whatever was used since). Every value that leaves the cache, by eviction
// or by destruction, is reported through DoRemove / OnRemove, where its owner releases it.
// Not thread-safe.
template <typename K, typename V> class TORBValueCacheManager : public TObject {
public:
    using TRemoveEvent = std::function<void(TObject *sender, const V &value)>;

    // The capacity is at least 4. The dictionary itself gets the capacity and comparer as
    // given (a negative capacity raises EArgumentOutOfRangeException).
    explicit TORBValueCacheManager(int32_t capacity, std::shared_ptr<IEqualityComparer<K>> comparer = nullptr)
        : FCapacity(std::max(capacity, 4)), FComparer(comparer ? comparer : TDefaultEqualityComparer<K>::Instance()),
          FData(New<TORBDictionary<K, V>>(capacity, comparer)), FKeyRing(static_cast<size_t>(FCapacity)) {
        FData->OnValueNotify = [this](TObject *, const V &value, TCollectionNotification action) {
            if (action == TCollectionNotification::cnRemoved) DoRemove(value);
        };
    }
    ~TORBValueCacheManager() override { FData.reset(); }
    // Frees the dictionary here, where an overridden DoRemove still runs.
    void BeforeDestruction() override {
        FData.reset();
        TObject::BeforeDestruction();
    }

    // Evicts the entry in the ring slot written next, if any, then adds. The key must not
    // be cached: a cached key raises EListError "Duplicates not allowed" (after the
    // eviction). Look it up with TryGetValue first.
    void Add(const K &key, const V &value) {
        TPair<K, bool> &slot = FKeyRing[static_cast<size_t>(FIndex)];
        if (slot.Value) {
            K evicted = std::exchange(slot.Key, K{});
            slot.Value = false;
            FData->Remove(evicted);
        }
        FData->Add(key, value);
        slot = {key, true};
        FIndex = (FIndex + 1) % FCapacity;
    }

    bool TryGetValue(const K &key, V &value) const { return FData->TryGetValue(key, value); }

    int32_t Capacity() const { return FCapacity; }
    int32_t Count() const { return FData->Count(); }

    TRemoveEvent OnRemove;

protected:
    virtual void DoRemove(const V &value) {
        if (OnRemove) OnRemove(this, value);
    }

private:
    int32_t FCapacity;
    std::shared_ptr<IEqualityComparer<K>> FComparer;
    TOwned<TORBDictionary<K, V>> FData;
    std::vector<TPair<K, bool>> FKeyRing;
    int32_t FIndex = 0;
};

// ---------------------------------------------------------------------------------------
// Class map

// Values by class. A lookup answers for the class itself or, failing that, for its nearest
// registered ancestor. Not thread-safe.
template <typename T> class TORBClassMap : public TORBUnknownObject {
public:
    TORBClassMap() : FData(New<TORBDictionary<TClass, T>>()) {}

    // Raises EListError "Duplicates not allowed" for a class registered before.
    void Add(TClass cls, const T &value) { FData->Add(cls, value); }

    // Looks the class up, then its parent, and so on up to the root; nil is looked up once.
    bool TryGetValue(TClass cls, T &value) const {
        do {
            if (FData->TryGetValue(cls, value)) return true;
            cls = ClassParent(cls);
        } while (cls);
        return false;
    }
    // The same with the object's class (nil for nullptr).
    bool TryGetValue(const TObject *obj, T &value) const { return TryGetValue(ClassOf(obj), value); }

    int32_t Count() const { return FData->Count(); }

private:
    TOwned<TORBDictionary<TClass, T>> FData;
};

// ---------------------------------------------------------------------------------------
// Thread list

// A list that every access takes the write side of its lock for. The default lock lets
// the owning thread enter again, so code running under LockList may call Add and Remove.
template <typename T> class TORBThreadList : public TObject {
public:
    TORBThreadList() : TORBThreadList(std::make_shared<TSimpleRWSync>()) {}
    explicit TORBThreadList(std::shared_ptr<IReadWriteSync> lock) : FList(New<TORBList<T>>()), FLock(std::move(lock)) {}

    // The list under the lock for the life of the guard, which unlocks it on every path:
    //     auto locked = list.Lock();
    //     for (const T &item : *locked) ...
    class [[nodiscard]] TLocked {
    public:
        TLocked(TLocked &&other) noexcept : FOwner(std::exchange(other.FOwner, nullptr)) {}
        TLocked &operator=(TLocked &&) = delete;
        TLocked(const TLocked &) = delete;
        ~TLocked() {
            if (FOwner) FOwner->UnlockList();
        }
        TORBList<T> *operator->() const { return FOwner->FList.get(); }
        TORBList<T> &operator*() const { return *FOwner->FList; }

    private:
        friend class TORBThreadList;
        explicit TLocked(TORBThreadList &owner) : FOwner(&owner) { FOwner->LockList(); }
        TORBThreadList *FOwner;
    };
    TLocked Lock() { return TLocked(*this); }

    // Every LockList is paired with UnlockList on the same thread; Lock() pairs them for you.
    TORBList<T> *LockList() {
        FLock->BeginWrite();
        return FList.get();
    }
    void UnlockList() { FLock->EndWrite(); }

    void Add(const T &item) { Lock()->Add(item); }
    void Remove(const T &item) { Lock()->Remove(item); }

private:
    TOwned<TORBList<T>> FList;
    std::shared_ptr<IReadWriteSync> FLock;
};

// ---------------------------------------------------------------------------------------
// Listener list

// Listeners are interface references; the list does not keep them alive. Every operation
// and every walk holds one recursive lock, so listeners run with the lock held and may add
// or remove listeners on the same thread, but must not wait for another thread that wants
// this list. OnChange fires after every addition and removal.
class TORBListenerList : public TObject {
public:
    explicit TORBListenerList(int32_t capacity = 0);
    ~TORBListenerList() override;

    // A listener added twice is listed (and called) twice.
    void Add(IInterface *listener);
    // Removes the first occurrence; a listener may remove itself while it is being called.
    void Remove(IInterface *listener);
    // OnChange fires once, when there was something to remove.
    void Clear();
    int32_t Count() const;

    // Calls proc with every listener that supports T, in list order (with every listener
    // when T is IInterface). A listener that removes itself during its call does not make
    // the walk skip the next one; listeners added during the walk are reached. An exception
    // from proc ends the walk and passes on, with the lock released.
    template <typename T, typename Proc> void Enum(Proc &&proc) {
        auto guard = FLock->Lock();
        TCurrentRestorer restorer(FCurrent);
        for (int32_t index = 0; index < FList->Count();) {
            IInterface *listener = FList->Items(index);
            FCurrent = listener;
            if constexpr (std::is_same_v<T, IInterface>) {
                proc(listener);
            } else if (T *target = dynamic_cast<T *>(listener)) {
                proc(target);
            }
            if (FCurrent) ++index;
        }
    }

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

private:
    TNotifyEvent FOnChange;

    // Puts back the listener of an enclosing walk.
    class TCurrentRestorer {
    public:
        explicit TCurrentRestorer(IInterface *&current) : FCurrent(current), FSaved(current) {}
        ~TCurrentRestorer() { FCurrent = FSaved; }
        TCurrentRestorer(const TCurrentRestorer &) = delete;
        TCurrentRestorer &operator=(const TCurrentRestorer &) = delete;

    private:
        IInterface *&FCurrent;
        IInterface *FSaved;
    };

    void AttachNotification();

    TOwned<TORBInterfaceList> FList;
    IInterface *FCurrent = nullptr;
    TOwned<TORBCriticalSection> FLock;
};
