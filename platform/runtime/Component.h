// Component.h — TComponent: objects that own other components and tell each other when
// one of them goes away.
//
// Ownership: a component created with an owner belongs to that owner, which frees it when
// it is itself destroyed; everyone else, including the creator, holds it as a plain
// pointer (create it with NewComponent). A component without an owner is held in a
// TOwned like any object. Freeing an owned component earlier takes it out of its owner.
//
// Free notification: A->FreeNotification(B) asks that B's Notification(A, opRemove) runs
// when A is destroyed. The request is mutual (A also hears of B's destruction). Between
// two components of the same owner nothing is recorded: the owner passes every
// notification it receives on to all the components it owns, and the removal of a
// component that asked for free notification always reaches its owner.
//
// Destruction: BeforeDestruction marks the component (and what it owns) csDestroying,
// tells its free-notification subscribers and leaves its owner, all while the whole
// object is alive, so that whoever hears of it may still use it. The destructor then
// frees the owned components. Owner() is nil from BeforeDestruction on.
#pragma once

#include "Generics.h"
#include "PointerList.h"
#include "Persistent.h"
#include "Set.h"

#include <cstdint>
#include <string>
#include <utility>

enum class TOperation : uint8_t { opInsert, opRemove };

enum class TComponentStateItem : uint8_t { csDestroying, csFreeNotification, csWriting, csLoading };
using TComponentState = TSet<TComponentStateItem>;

class TComponent : public TPersistent, public virtual IInterface {
public:
    // Joins owner's components (when owner is not nil); owner hears opInsert once the
    // component is fully constructed (AfterConstruction).
    explicit TComponent(TComponent *owner);
    void AfterConstruction() override;

    // Marks this component and everything it owns csDestroying, tells the free-notification
    // subscribers (opRemove), then leaves the owner (which hears opRemove).
    void BeforeDestruction() override;

    TComponent *Owner() const { return FOwner; }
    // The name by which the owner finds the component (FindComponent); empty by default.
    const std::wstring &Name() const { return FName; }
    void SetName(const std::wstring &value) { FName = value; }
    // The first owned component with that name (compared ignoring case); nil for an empty name.
    TComponent *FindComponent(const std::wstring &name) const;
    // Set by whoever writes this component into a form file, for the time it does so
    // (csWriting), so that it can choose the form file's own format for its data.
    void SetWriting(bool value);
    // Marks the component as being loaded (csLoading): its properties are being set one by
    // one and it must not act on them yet. Loaded ends that; descendants act on the whole
    // state there and call the inherited Loaded first.
    void Loading();
    virtual void Loaded();
    TComponentState ComponentState() const { return FComponentState; }
    int32_t ComponentCount() const { return FComponents.Count(); }
    // The owned components in the order they joined; EListError for a bad index.
    TComponent *Components(int32_t index) const { return static_cast<TComponent *>(FComponents.Get(index)); }

    // Takes component over from its previous owner (which hears opRemove), then hears opInsert.
    void InsertComponent(TComponent *component);
    // Hears opRemove for component, then lets it go; the caller then holds it unowned.
    void RemoveComponent(TComponent *component);
    // Frees every owned component, last first. Those that asked for free notification
    // leave through RemoveComponent (so this component and its other components hear of
    // them); the others leave silently.
    void DestroyComponents();
    // Marks this component and, recursively, its owned components csDestroying.
    void Destroying();

    // component's Notification(this, opRemove) will run when this component is destroyed
    // (and the other way round). Asking twice records once. Nothing for nil.
    void FreeNotification(TComponent *component);
    // Withdraws a FreeNotification in both directions. Nothing for nil.
    void RemoveFreeNotification(TComponent *component);

protected:
    // Frees the owned components.
    ~TComponent() override;

    // Told that component joined or is leaving (opInsert, opRemove). The default withdraws
    // the free notifications between the two on opRemove, then passes the news on to every
    // owned component, last first.
    virtual void Notification(TComponent *component, TOperation operation);

    // Tells every free-notification subscriber, newest first, that this component is going:
    // each is withdrawn, then its Notification(this, opRemove) runs.
    void RemoveFreeNotifications();

private:
    void RemoveNotification(TComponent *component);
    void Insert(TComponent *component);
    void Remove(TComponent *component);

    TComponent *FOwner = nullptr;
    std::wstring FName;
    TList FComponents;
    TList FFreeNotifies;
    TComponentState FComponentState;
};

// Whether the component is being freed, or its properties are being loaded (see above).
inline bool IsDestroying(const TComponent *component) {
    return component->ComponentState().Contains(TComponentStateItem::csDestroying);
}
inline bool IsLoading(const TComponent *component) {
    return component->ComponentState().Contains(TComponentStateItem::csLoading);
}

namespace ComponentDetail {
[[noreturn]] void RaiseNoOwner();
}

// Creates a component that belongs to owner (not nil), which frees it. Raises
// EInvalidArgument for a nil owner, before anything is created.
template <typename T, typename... Args> T *NewComponent(TComponent *owner, Args &&...args) {
    if (!owner) ComponentDetail::RaiseNoOwner();
    return New<T>(owner, std::forward<Args>(args)...).release();
}
