/*
 * Keeps the two-way link between a collection and its items: an item's SetCollection and
 * destructor go through the collection's private InsertItem and RemoveItem, which alone change
 * FItems, the item's FCollection and FID, and then call Notify and Changed. A change reaches the
 * virtual Update only while FUpdateCount is 0. Insert, Clear and Assign wrap their steps in
 * obWithUpdate, so each of them reports once, at the end.
 */
#include "Collection.h"

#include "UpdateBracket.h"

// ---------------------------------------------------------------------------------------
// TCollectionItem

void TCollectionItem::AfterConstruction() {
    TPersistent::AfterConstruction();
    // Joining here rather than in the constructor means Notify and Update see the derived item
    // whole.
    SetCollection(FPendingCollection);
}

void TCollectionItem::BeforeDestruction() {
    SetCollection(nullptr);
    TPersistent::BeforeDestruction();
}

TCollectionItem::~TCollectionItem() {
    // Only an item that joined a collection again after BeforeDestruction still has one here.
    if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection *value) {
    if (value == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    // InsertItem sets FCollection, so nothing is assigned here.
    if (value) value->InsertItem(this);
}

int32_t TCollectionItem::Index() const { return FCollection ? FCollection->FItems.IndexOf(this) : -1; }

void TCollectionItem::SetIndex(int32_t value) {
    int32_t current = Index();
    // An item without a collection, or one already at value, is not moved and reports nothing.
    if (current < 0 || current == value) return;
    FCollection->FItems.Move(current, value);
    // A move shifts the indexes of the items between the two positions, so the change is of all
    // items.
    Changed(true);
}

void TCollectionItem::SetDisplayName(const std::wstring &) { Changed(false); }

std::wstring TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::Changed(bool allItems) {
    // Inside an update the change is dropped, not queued; EndUpdate's single report stands for it.
    if (!FCollection || FCollection->FUpdateCount != 0) return;
    FCollection->Update(allItems ? nullptr : this);
}

// ---------------------------------------------------------------------------------------
// TCollection

TCollection::~TCollection() {
    // Only what escaped BeforeDestruction; the items leave without a change report.
    FUpdateCount = 1;
    while (FItems.Count() > 0) FreeObject(Items(FItems.Count() - 1));
}

void TCollection::BeforeDestruction() {
    // FUpdateCount is never lowered again, so no Update runs during or after Clear.
    FUpdateCount = 1; // for good: the collection is going, nobody needs to hear of changes
    Clear();
    TPersistent::BeforeDestruction();
}

void TCollection::InsertItem(TCollectionItem *item) {
    FItems.Add(item);
    item->FCollection = this;
    // The counter only grows, so a leaving item's ID is not reused: A, B and C get 0, 1 and 2, and
    // after B leaves a new item D gets 3.
    item->FID = FNextID++;
    Notify(item, TCollectionNotification::cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem *item) {
    // cnExtracting comes while the item is still in FItems, so Notify can still find its index.
    Notify(item, TCollectionNotification::cnExtracting);
    FItems.Remove(item);
    item->FCollection = nullptr;
    Changed();
}

TCollectionItem *TCollection::Add() { return FItemClass(this); }

TCollectionItem *TCollection::Insert(int32_t index) {
    TCollectionItem *item = nullptr;
    obWithUpdate(*this, [&] {
        item = Add();
        // Add places the item at the end and SetIndex moves it; inside the update the join and the
        // move make one report.
        item->SetIndex(index);
    });
    return item;
}

void TCollection::Delete(int32_t index) {
    TCollectionItem *item = Items(index);
    // FreeObject then takes the item out through its BeforeDestruction, so Notify hears
    // cnExtracting after this cnDeleting.
    Notify(item, TCollectionNotification::cnDeleting);
    FreeObject(item);
}

void TCollection::Clear() {
    // An empty collection returns before the update, so no change is reported.
    if (FItems.Count() == 0) return;
    obWithUpdate(*this, [this] {
        while (FItems.Count() > 0) FreeObject(Items(FItems.Count() - 1));
    });
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
    --FUpdateCount;
    // Changed reports only at the outermost EndUpdate, where FUpdateCount is back at 0.
    Changed();
}

void TCollection::Changed() {
    if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent *source) {
    auto *other = dynamic_cast<const TCollection *>(source);
    if (!other) return TPersistent::Assign(source);
    // Returns early for itself, since Clear would free the source's items before they were copied.
    if (other == this) return;
    obWithUpdate(*this, [this, other] {
        Clear();
        for (int32_t i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
    });
}

void TCollection::SetItems(int32_t index, const TCollectionItem *value) { Items(index)->Assign(value); }

TCollectionItem *TCollection::FindItemID(int32_t id) const {
    for (int32_t i = 0; i < FItems.Count(); ++i)
        if (Items(i)->FID == id) return Items(i);
    return nullptr;
}

void TCollection::Notify(TCollectionItem *, TCollectionNotification) {}

void TCollection::Update(TCollectionItem *) {}
