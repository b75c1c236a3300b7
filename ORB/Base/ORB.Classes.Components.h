// ORB.Classes.Components.h — the platform's component model joined to the library: a
// collection with the library's update lock, and a collection item and a component that
// release their object links before they are destroyed.
#pragma once

#include "Collection.h"
#include "Component.h"
#include "ORB.Classes.h"

#include <cstdint>
#include <type_traits>

// Item of a TORBCollection (or any collection) that can be registered with the object-link
// registry: its links are released (weak references cleared, listeners told) before it
// leaves its collection.
class TORBCollectionItem : public TCollectionItem, public IORBObjectLinksSupport {
public:
    using TCollectionItem::TCollectionItem;

    // IsDestroying := true, the item's object links are released, then it leaves its collection.
    void BeforeDestruction() override;
    bool IsDestroying() const { return FIsDestroying; }

protected:
    ~TORBCollectionItem() override = default;

private:
    bool FIsDestroying = false;
};

// Collection whose changes are folded by its own update lock. The platform collection's
// update counter is left alone, so every change of the platform reaches Update: outside a
// lock it goes on to UpdateCore at once (with the item, or nil for all items); inside a
// lock it is remembered, and the outermost EndUpdate delivers one UpdateCore(nil).
class TORBCollection : public TCollection, public IORBUpdateLock {
public:
    using TCollection::TCollection;

    void BeginUpdate() override;
    void EndUpdate() override;

    int32_t LockCount() const { return FLockCount; }
    bool UpdatePending() const { return FUpdatePending; }

protected:
    ~TORBCollection() override = default;

    void Update(TCollectionItem *item) override;
    // Descendants react to changes here; nil means all items.
    virtual void UpdateCore(TCollectionItem *item);

private:
    bool FUpdatePending = false;
    int32_t FLockCount = 0;
};

// Component that can be registered with the object-link registry without a free
// notification of its own: it releases its links itself.
class TORBComponent : public TComponent, public IORBObjectLinksSupport {
public:
    using TComponent::TComponent;

    // Marked csDestroying, the free-notification subscribers told, the object links
    // released, then the owner left.
    void BeforeDestruction() override;

protected:
    ~TORBComponent() override = default;
};

// Replaces the component in field and moves the free notification with it, so that
// notifier hears when the referenced component is destroyed. False, with nothing done,
// when newValue is already there; otherwise the old component loses notifier's free
// notification, field takes newValue (which gives notifier its free notification), and
// the result is true.
bool obComponentFieldSet(TComponent *&field, TComponent *notifier, TComponent *newValue);

template <typename T> bool obComponentFieldSet(T *&field, TComponent *notifier, std::type_identity_t<T> *newValue) {
    static_assert(std::is_base_of_v<TComponent, T>, "the field holds a component");
    TComponent *current = field;
    bool changed = obComponentFieldSet(current, notifier, newValue);
    field = static_cast<T *>(current);
    return changed;
}
