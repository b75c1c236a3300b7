// Collection.h — TCollection and TCollectionItem: an ordered list of items of one class
// that owns its items and reports every change through one virtual Update.
//
// An item joins its collection once it is fully constructed (AfterConstruction) and leaves
// it before its destruction begins (BeforeDestruction), so the collection's Notify and
// Update always see a whole item. The collection owns its items: they are freed by it
// (Delete, Clear, its destruction) or by FreeObject, which takes the item out first.
#pragma once

#include "Generics.h"
#include "PointerList.h"
#include "Persistent.h"

#include <cstdint>
#include <string>

class TCollection;
class TCollectionItem;

// A class reference for items: creates an item of one class in the collection and
// returns it (the collection owns it).
using TCollectionItemClass = TCollectionItem *(*)(TCollection *collection);

template <typename T> TCollectionItem *CreateCollectionItem(TCollection *collection) {
    return New<T>(collection).release();
}

class TCollectionItem : public TPersistent {
public:
    // The item joins collection (when not nil) in AfterConstruction.
    explicit TCollectionItem(TCollection *collection) : FPendingCollection(collection) {}
    void AfterConstruction() override;
    // Leaves the collection (SetCollection(nil)).
    void BeforeDestruction() override;

    TCollection *Collection() const { return FCollection; }
    // Leaves the current collection and joins value (nil: none; the caller then owns the item).
    virtual void SetCollection(TCollection *value);

    // Unique within the collection that gave it (the collection's counter at joining).
    int32_t ID() const { return FID; }
    // The position in the collection, -1 without one.
    int32_t Index() const;
    // Moves the item (EListError for a bad position), then reports a change of all items.
    virtual void SetIndex(int32_t value);

    std::wstring DisplayName() const { return GetDisplayName(); }
    // The default has nothing to store; it reports a change of this item.
    virtual void SetDisplayName(const std::wstring &value);

protected:
    // Leaves a collection joined after BeforeDestruction.
    ~TCollectionItem() override;

    // Reports a change of this item (allItems false) or of all items to the collection's
    // Update, unless the collection is inside BeginUpdate ... EndUpdate.
    void Changed(bool allItems);
    // The default is the class name.
    virtual std::wstring GetDisplayName() const;

private:
    friend class TCollection;

    TCollection *FPendingCollection;
    TCollection *FCollection = nullptr;
    int32_t FID = 0;
};

class TCollection : public TPersistent {
public:
    explicit TCollection(TCollectionItemClass itemClass) : FItemClass(itemClass) {}
    // Frees the items without reporting changes (Notify still runs for each).
    void BeforeDestruction() override;

    // A new item of ItemClass at the end.
    TCollectionItem *Add();
    // A new item at index (EListError for a bad index, with the item left at the end);
    // one change is reported.
    TCollectionItem *Insert(int32_t index);
    // Reports cnDeleting, then frees the item. EListError for a bad index.
    void Delete(int32_t index);
    // Frees every item, last first, inside one update.
    void Clear();

    // Changes are held back while UpdateCount is above 0; EndUpdate reports one change of
    // all items (also when nothing changed).
    virtual void BeginUpdate();
    virtual void EndUpdate();
    int32_t UpdateCount() const { return FUpdateCount; }

    // From another collection: Clear, then a new item assigned from each source item, in
    // one update. Other sources as TPersistent.
    void Assign(const TPersistent *source) override;

    int32_t Count() const { return FItems.Count(); }
    // EListError for a bad index.
    TCollectionItem *Items(int32_t index) const { return static_cast<TCollectionItem *>(FItems.Get(index)); }
    // Assigns value to the item at index.
    void SetItems(int32_t index, const TCollectionItem *value);
    // The item with that ID, or nil.
    TCollectionItem *FindItemID(int32_t id) const;
    TCollectionItemClass ItemClass() const { return FItemClass; }

protected:
    ~TCollection() override;

    // Told after an item joined (cnAdded), before one leaves (cnExtracting) and before
    // Delete frees one (cnDeleting). The default does nothing.
    virtual void Notify(TCollectionItem *item, TCollectionNotification action);
    // One item changed, or all items (nil). The default does nothing.
    virtual void Update(TCollectionItem *item);
    // Reports a change of all items unless inside an update.
    void Changed();

private:
    friend class TCollectionItem;

    void InsertItem(TCollectionItem *item);
    void RemoveItem(TCollectionItem *item);

    TCollectionItemClass FItemClass;
    TList FItems;
    int32_t FUpdateCount = 0;
    int32_t FNextID = 0;
};
