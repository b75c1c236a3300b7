#include "ORB.Classes.Components.h"

#include "ORB.ObjectLinks.h"

// ---------------------------------------------------------------------------------------
// TORBCollectionItem

// The links go while the item is still in its collection; leaving the collection, which
// the platform item does in its own hook, comes last.
void TORBCollectionItem::BeforeDestruction() {
    FIsDestroying = true;
    TORBObjectLinks::Release(this);
    TCollectionItem::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------
// TORBCollection

void TORBCollection::BeginUpdate() { ++FLockCount; }

void TORBCollection::EndUpdate() {
    --FLockCount;
    // This class's own Update: a descendant's override of Update is not asked again here.
    if (FLockCount == 0 && FUpdatePending) TORBCollection::Update(nullptr);
}

void TORBCollection::Update(TCollectionItem *item) {
    FUpdatePending = true;
    if (FLockCount != 0) return;
    FUpdatePending = false;
    UpdateCore(item);
}

void TORBCollection::UpdateCore(TCollectionItem *) {}

// ---------------------------------------------------------------------------------------
// TORBComponent

// The platform's own steps come first (the csDestroying mark, the free-notification
// subscribers), then the links, while the component still belongs to its owner; the
// inherited hook then only leaves the owner.
void TORBComponent::BeforeDestruction() {
    Destroying();
    RemoveFreeNotifications();
    TORBObjectLinks::Release(this);
    TComponent::BeforeDestruction();
}

// ---------------------------------------------------------------------------------------
// obComponentFieldSet

bool obComponentFieldSet(TComponent *&field, TComponent *notifier, TComponent *newValue) {
    if (newValue == field) return false;
    if (field) {
        field->RemoveFreeNotification(notifier);
        field = nullptr;
    }
    if (newValue) {
        field = newValue;
        newValue->FreeNotification(notifier);
    }
    return true;
}
