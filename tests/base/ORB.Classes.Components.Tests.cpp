/*
 * Tests how the collection and component classes batch change deliveries, release object links and
 * order free notifications. TLockCollection logs each UpdateCore call, writing the item name or
 * "*" when the call covers the whole collection, and it counts calls to the virtual Update.
 * BeginUpdate and EndUpdate form a nestable lock during which changes are held as a pending flag.
 * The outermost EndUpdate then makes a single whole-collection delivery. TListener forwards
 * link-registry remove notifications to a callback, and TWatcher records each opRemove
 * notification it hears. Together these let the tests check the order in which subscribers, link
 * listeners and owners hear that an object is going away.
 */
#include "ORB.Classes.Components.h"

#include "Exceptions.h"
#include "ORB.ObjectLinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using TLog = std::vector<std::wstring>;

class TNamedItem : public TORBCollectionItem {
public:
    using TORBCollectionItem::TORBCollectionItem;
    std::wstring Name;
    // Changed(false) reports a change to this item alone, which is delivered with the item's name
    // when no lock is held.
    void Touch() { Changed(false); }
};

// Records UpdateCore with the item's name ("*" for all items) and every call of the
// virtual Update.
class TLockCollection : public TORBCollection {
public:
    // The item factory makes Add and Insert create TNamedItem, so the casts below match the real
    // type.
    explicit TLockCollection(TLog &log) : TORBCollection(&CreateCollectionItem<TNamedItem>), FLog(log) {}
    TNamedItem *AddNamed(const std::wstring &name) {
        auto *item = static_cast<TNamedItem *>(Add());
        item->Name = name;
        return item;
    }
    TNamedItem *Item(int32_t index) const { return static_cast<TNamedItem *>(Items(index)); }
    // Counts every call to the virtual Update, including the ones that the lock defers.
    int32_t UpdateCalls = 0;

protected:
    void Update(TCollectionItem *item) override {
        ++UpdateCalls;
        // The base class decides whether to deliver now through UpdateCore or to mark the update
        // as pending.
        TORBCollection::Update(item);
    }
    void UpdateCore(TCollectionItem *item) override {
        // A null item means the delivery covers all items.
        FLog.push_back(item ? static_cast<TNamedItem *>(item)->Name : std::wstring(L"*"));
    }

private:
    // Held by reference, so the log must outlive the collection.
    TLog &FLog;
};

class TListener : public TORBUnknownObject, public IORBObjectRemoveNotify {
public:
    std::function<void(TObject *)> OnRemoving;
    // OnRemoving must be set before any registered object is freed.
    void Removing(TObject *obj) override { OnRemoving(obj); }
};

// Hears free notifications and runs a check when it does.
class TWatcher : public TComponent {
public:
    TWatcher() : TComponent(nullptr) {}
    std::function<void(TComponent *)> OnRemove;
    std::vector<TComponent *> Heard;

protected:
    void Notification(TComponent *component, TOperation operation) override {
        // The base handling runs first; only removals are recorded after it.
        TComponent::Notification(component, operation);
        if (operation != TOperation::opRemove) return;
        Heard.push_back(component);
        if (OnRemove) OnRemove(component);
    }
};
} // namespace

TEST(TORBCollection, FoldsChangesUntilTheOutermostEndUpdate) {
    struct Case {
        const char *Name;
        std::function<void(TLockCollection &)> Run;
        TLog Delivered;
    };
    // Every case starts with the items "a", "b", "c".
    const Case cases[] = {
        {"a change outside a lock", [](TLockCollection &c) { c.Item(1)->Touch(); }, {L"b"}},
        {"three changes in a lock",
         [](TLockCollection &c) {
             c.BeginUpdate();
             c.Item(0)->Touch();
             c.Item(2)->Touch();
             c.Item(1)->Touch();
             c.EndUpdate();
         },
         {L"*"}},
        {"nested locks",
         [](TLockCollection &c) {
             c.BeginUpdate();
             c.Item(0)->Touch();
             c.BeginUpdate();
             c.Item(1)->Touch();
             c.EndUpdate();
             c.EndUpdate();
         },
         {L"*"}},
        {"a lock without changes",
         [](TLockCollection &c) {
             c.BeginUpdate();
             c.EndUpdate();
         },
         {}},
        {"items added and deleted in a lock",
         [](TLockCollection &c) {
             c.BeginUpdate();
             c.AddNamed(L"d");
             c.Delete(0);
             c.EndUpdate();
         },
         {L"*"}},
        // The platform's own update brackets go through the lock: one delivery.
        {"clear", [](TLockCollection &c) { c.Clear(); }, {L"*"}},
        {"insert", [](TLockCollection &c) { c.Insert(0); }, {L"*"}},
        // Without a lock each platform change is delivered.
        {"add", [](TLockCollection &c) { c.AddNamed(L"d"); }, {L"*"}},
        {"move", [](TLockCollection &c) { c.Item(2)->SetIndex(0); }, {L"*"}},
    };
    for (const Case &c : cases) {
        TLog log;
        // Each case gets a fresh collection, and the log is cleared after setup so only the case's
        // own deliveries count.
        auto collection = New<TLockCollection>(log);
        for (const wchar_t *name : {L"a", L"b", L"c"}) collection->AddNamed(name);
        log.clear();
        c.Run(*collection);
        EXPECT_EQ(log, c.Delivered) << c.Name;
        // Every case must leave the lock balanced and no update pending.
        EXPECT_EQ(collection->LockCount(), 0) << c.Name;
        EXPECT_FALSE(collection->UpdatePending()) << c.Name;
    }
}

TEST(TORBCollection, EndUpdateDeliversThroughItsOwnUpdate) {
    TLog log;
    auto collection = New<TLockCollection>(log);
    collection->AddNamed(L"a");
    collection->BeginUpdate();
    collection->Item(0)->Touch();
    collection->Item(0)->Touch();
    EXPECT_TRUE(collection->UpdatePending());
    const int32_t callsBefore = collection->UpdateCalls;
    log.clear();
    collection->EndUpdate();
    EXPECT_EQ(log, TLog{L"*"});
    // The pending delivery goes straight to UpdateCore, without calling the overridden Update a
    // second time.
    EXPECT_EQ(collection->UpdateCalls, callsBefore); // the override was not asked again
}

TEST(TORBCollection, ServesAsTheLibraryUpdateLock) {
    TLog log;
    auto collection = New<TLockCollection>(log);
    collection->AddNamed(L"a");
    log.clear();
    // obWithUpdate holds the lock for the callback's duration, so the two touches arrive as one
    // "*" after it returns.
    obWithUpdate(*collection, [&] {
        collection->Item(0)->Touch();
        collection->Item(0)->Touch();
        EXPECT_TRUE(log.empty());
    });
    EXPECT_EQ(log, TLog{L"*"});
}

TEST(TORBCollection, DestructionDeliversNothing) {
    TLog log;
    auto collection = New<TLockCollection>(log);
    collection->AddNamed(L"a");
    collection->AddNamed(L"b");
    log.clear();
    // Tearing down the items during destruction must not reach UpdateCore.
    collection.reset();
    EXPECT_TRUE(log.empty());
}

TEST(TORBCollectionItem, ReleasesItsLinksWhileStillInItsCollection) {
    TLog log;
    auto collection = New<TLockCollection>(log);
    TNamedItem *item = collection->AddNamed(L"a");
    TNamedItem *ref = nullptr;
    TORBObjectLinks::RegisterWeakReference(item, ref);
    TListener listener;
    bool destroying = false;
    TCollection *collectionWhenTold = nullptr;
    listener.OnRemoving = [&](TObject *obj) {
        auto *told = static_cast<TNamedItem *>(obj);
        destroying = told->IsDestroying();
        collectionWhenTold = told->Collection();
    };
    TORBObjectLinks::RegisterRemoveListener(item, &listener);
    // While the item is freed, its weak reference is nulled and the listener sees it already
    // marked as destroying but still attached to its collection.
    collection->Delete(0);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(destroying);
    EXPECT_EQ(collectionWhenTold, collection.get());
    EXPECT_EQ(collection->Count(), 0);
}

TEST(TORBComponent, TellsSubscribersThenReleasesItsLinksThenLeavesItsOwner) {
    auto owner = New<TWatcher>();
    auto *component = NewComponent<TORBComponent>(owner.get());
    TORBComponent *ref = nullptr;
    TORBObjectLinks::RegisterWeakReference(component, ref);
    // It releases its links itself: the registry asked for no free notification.
    EXPECT_FALSE(component->ComponentState().Contains(TComponentStateItem::csFreeNotification));

    auto subscriber = New<TWatcher>();
    component->FreeNotification(subscriber.get());
    std::vector<std::wstring> order;
    subscriber->OnRemove = [&](TComponent *) {
        order.push_back(ref ? L"subscriber, linked" : L"subscriber, unlinked");
    };
    TListener listener;
    listener.OnRemoving = [&](TObject *) {
        order.push_back(component->Owner() == owner.get() ? L"listener, owned" : L"listener, left");
    };
    TORBObjectLinks::RegisterRemoveListener(component, &listener);
    owner->OnRemove = [&](TComponent *) { order.push_back(ref ? L"owner, linked" : L"owner, unlinked"); };

    FreeObject(component);
    // Free-notification subscribers hear first, while the weak link is still set. Link listeners
    // follow, while the owner still holds the component. The owner hears last, after the links are
    // released.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"subscriber, linked", L"listener, owned", L"owner, unlinked"}));
    EXPECT_EQ(ref, nullptr);
    // The freed component has also left its owner's component list.
    EXPECT_EQ(owner->ComponentCount(), 0);
}

TEST(TORBComponent, OwnedComponentsReleaseTheirLinksWithTheirOwner) {
    auto owner = New<TORBComponent>(nullptr);
    auto *child = NewComponent<TORBComponent>(owner.get());
    TORBComponent *ownerRef = nullptr;
    TORBComponent *childRef = nullptr;
    TORBObjectLinks::RegisterWeakReference(owner.get(), ownerRef);
    TORBObjectLinks::RegisterWeakReference(child, childRef);
    // Freeing the owner frees the child, and both weak references are cleared.
    owner.reset();
    EXPECT_EQ(ownerRef, nullptr);
    EXPECT_EQ(childRef, nullptr);
}

TEST(obComponentFieldSet, MovesTheFreeNotificationWithTheField) {
    auto notifier = New<TWatcher>();
    auto a = New<TORBComponent>(nullptr);
    auto b = New<TORBComponent>(nullptr);
    auto c = New<TORBComponent>(nullptr);
    TORBComponent *field = nullptr;

    EXPECT_TRUE(obComponentFieldSet(field, notifier.get(), a.get()));
    EXPECT_EQ(field, a.get());
    EXPECT_TRUE(obComponentFieldSet(field, notifier.get(), b.get()));
    EXPECT_EQ(field, b.get());
    EXPECT_TRUE(obComponentFieldSet(field, notifier.get(), nullptr));
    EXPECT_EQ(field, nullptr);
    // Setting the value the field already holds returns false and changes nothing.
    EXPECT_FALSE(obComponentFieldSet(field, notifier.get(), nullptr));
    EXPECT_TRUE(obComponentFieldSet(field, notifier.get(), c.get()));

    // Only the component the field holds now still tells the notifier.
    TComponent *held = c.get();
    a.reset();
    b.reset();
    c.reset();
    // The notifier is unsubscribed from each component the field drops, so only c reports its
    // removal.
    EXPECT_EQ(notifier->Heard, std::vector<TComponent *>{held});
}

TEST(obComponentFieldSet, KeepsTheSubscriberOrderWhenNothingChanges) {
    auto notifier = New<TWatcher>();
    auto other = New<TWatcher>();
    auto a = New<TORBComponent>(nullptr);
    TORBComponent *field = nullptr;
    obComponentFieldSet(field, notifier.get(), a.get());
    a->FreeNotification(other.get());
    // Setting the same component returns false without re-subscribing, so the notifier keeps its
    // earlier place.
    EXPECT_FALSE(obComponentFieldSet(field, notifier.get(), a.get()));
    std::vector<TComponent *> order;
    notifier->OnRemove = [&](TComponent *) { order.push_back(notifier.get()); };
    other->OnRemove = [&](TComponent *) { order.push_back(other.get()); };
    a.reset();
    // The later subscriber hears first; a re-subscription would have put the notifier ahead of it.
    EXPECT_EQ(order, (std::vector<TComponent *>{other.get(), notifier.get()}));
}
