/*
 * Keeps ownership and free-notification links among components. An owner lists what it owns in
 * FComponents and frees those components when it goes. FFreeNotifies links two components both
 * ways, so each hears through Notification with opRemove when the other goes. Destruction runs in
 * two stages: BeforeDestruction marks the tree csDestroying, withdraws the links and leaves the
 * owner; the destructor then withdraws links made since, frees the owned components and leaves an
 * owner found after BeforeDestruction.
 */
#include "Component.h"

#include "Exceptions.h"

#include <windows.h>

namespace {
const wchar_t kNoOwner[] = L"A component created for an owner needs an owner";
}

void ComponentDetail::RaiseNoOwner() { throw EInvalidArgument(kNoOwner); }

// The owner is told in AfterConstruction, where what it hears about is a whole object.
TComponent::TComponent(TComponent *owner) {
    // Only the list entry and the back pointer are set here; the owner's Notification waits for
    // AfterConstruction.
    if (owner) owner->Insert(this);
}

void TComponent::AfterConstruction() {
    TPersistent::AfterConstruction();
    if (FOwner) FOwner->Notification(this, TOperation::opInsert);
}

TComponent::~TComponent() {
    // Subscribers that asked after BeforeDestruction still hear of it; an owner found
    // after it (a component inserted again meanwhile) is left here.
    RemoveFreeNotifications();
    DestroyComponents();
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() {
    // Marks this component and all it owns before any of them is freed, so code told of a removal
    // can test csDestroying.
    Destroying();
    RemoveFreeNotifications();
    if (FOwner) FOwner->RemoveComponent(this);
    TPersistent::BeforeDestruction();
}

void TComponent::Destroying() {
    // The flag also keeps a component already marked from walking its children again.
    if (FComponentState.Contains(TComponentStateItem::csDestroying)) return;
    FComponentState.Include(TComponentStateItem::csDestroying);
    for (int32_t i = 0; i < FComponents.Count(); ++i) Components(i)->Destroying();
}

void TComponent::Insert(TComponent *component) {
    FComponents.Add(component);
    component->FOwner = this;
}

void TComponent::Remove(TComponent *component) {
    FComponents.Remove(component);
    component->FOwner = nullptr;
}

void TComponent::InsertComponent(TComponent *component) {
    if (!component) return;
    // Moving from another owner tells that owner opRemove first.
    if (component->FOwner) component->FOwner->RemoveComponent(component);
    Insert(component);
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent *component) {
    if (!component) return;
    Notification(component, TOperation::opRemove);
    Remove(component);
}

void TComponent::DestroyComponents() {
    while (FComponents.Count() > 0) {
        TComponent *instance = Components(FComponents.Count() - 1);
        // A component with free-notification links goes through RemoveComponent, whose
        // Notification withdraws its links; the others are only unlinked.
        if (instance->FComponentState.Contains(TComponentStateItem::csFreeNotification))
            RemoveComponent(instance);
        else
            Remove(instance);
        FreeObject(instance);
    }
}

void TComponent::Notification(TComponent *component, TOperation operation) {
    // The leaving component's mutual link with this one is dropped before the owned components are
    // told.
    if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
    // A component told here may free other components of this owner: the index is
    // pulled back inside the list after every call.
    for (int32_t i = FComponents.Count() - 1; i >= 0;) {
        Components(i)->Notification(component, operation);
        --i;
        // With 5 components and i at 4, a call that frees 3 of them leaves 2: i drops to 3 and is
        // pulled back to 1.
        if (i >= FComponents.Count()) i = FComponents.Count() - 1;
    }
}

void TComponent::FreeNotification(TComponent *component) {
    if (!component) return;
    // Components with the same owner are not linked, since the owner's Notification passes each
    // removal on to all it owns.
    if (!FOwner || component->FOwner != FOwner) {
        if (FFreeNotifies.IndexOf(component) < 0) {
            FFreeNotifies.Add(component);
            // The return call finds this component already listed and stops, so linking both ways
            // does not recurse further.
            component->FreeNotification(this);
        }
    }
    // Set even when no link was made, which DestroyComponents then uses to choose RemoveComponent.
    FComponentState.Include(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent *component) {
    if (!component) return;
    RemoveNotification(component);
    component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent *component) {
    if (FFreeNotifies.Count() == 0) return;
    FFreeNotifies.Remove(component);
    if (FFreeNotifies.Count() == 0) FComponentState.Exclude(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotifications() {
    // Withdrawn before the call, so a subscriber whose Notification does not withdraw it
    // cannot keep this loop going.
    while (FFreeNotifies.Count() > 0) {
        auto *subscriber = static_cast<TComponent *>(FFreeNotifies.Last());
        RemoveFreeNotification(subscriber);
        subscriber->Notification(this, TOperation::opRemove);
    }
}

TComponent *TComponent::FindComponent(const std::wstring &name) const {
    if (name.empty()) return nullptr;
    for (int32_t i = 0; i < FComponents.Count(); ++i) {
        TComponent *component = Components(i);
        // Names compare ordinally, ignoring case; the first match in list order wins.
        if (CompareStringOrdinal(component->FName.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return component;
    }
    return nullptr;
}

void TComponent::Loading() { FComponentState.Include(TComponentStateItem::csLoading); }

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateItem::csLoading); }

void TComponent::SetWriting(bool value) {
    if (value)
        FComponentState.Include(TComponentStateItem::csWriting);
    else
        FComponentState.Exclude(TComponentStateItem::csWriting);
}
