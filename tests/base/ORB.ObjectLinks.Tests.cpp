/*
 * Tests TORBObjectLinks, a global registry that links an object to weak reference variables, which
 * are set to null when the object is destroyed, and to remove listeners, which receive Removing
 * calls. An object takes part either by implementing IORBObjectLinksSupport and calling Release in
 * BeforeDestruction, as TLinked does, or as a TComponent, for which the registry requests a free
 * notification. The tests check that weak references are cleared before listeners are told, newest
 * listener first. They also cover duplicate and partial unregistration, how long a link lives as
 * measured by LinkCount, refusal of unsupported objects, and listeners that run outside the
 * registry lock, change links or throw. The last test shuts the registry down and initializes it
 * again.
 */
#include "ORB.ObjectLinks.h"

#include "Component.h"
#include "Exceptions.h"
#include "ORB.Classes.Components.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using TLog = std::vector<std::wstring>;

// A listener that records its calls and can run extra work from them.
class TListener : public TORBUnknownObject, public IORBObjectRemoveNotify {
public:
    // The log is a shared reference, so several listeners record their relative order in one
    // vector.
    TListener(std::wstring name, TLog &log) : FName(std::move(name)), FLog(log) {}
    // The call is recorded before OnRemoving runs, so it is logged even when the hook throws.
    void Removing(TObject *obj) override {
        Told.push_back(obj);
        FLog.push_back(FName);
        if (OnRemoving) OnRemoving(obj);
    }
    std::vector<TObject *> Told;
    std::function<void(TObject *)> OnRemoving;

private:
    std::wstring FName;
    TLog &FLog;
};

// An object that takes part in links and releases them before its destruction.
class TLinked : public TORBUnknownObject, public IORBObjectLinksSupport {
public:
    // Release runs before the base class's BeforeDestruction, so weak references are cleared and
    // listeners told first.
    void BeforeDestruction() override {
        TORBObjectLinks::Release(this);
        TORBUnknownObject::BeforeDestruction();
    }
};

// A component with no owner and no link support, so the registry must rely on its free
// notification.
class TPlainComponent : public TComponent {
public:
    TPlainComponent() : TComponent(nullptr) {}
};
} // namespace

TEST(TORBObjectLinks, WeakReferenceToAPlainComponentClearsThroughItsFreeNotification) {
    auto component = New<TPlainComponent>();
    TPlainComponent *ref = nullptr;
    // The registry keeps the address of ref and stores the object in it immediately.
    TORBObjectLinks::RegisterWeakReference(component.get(), ref);
    EXPECT_EQ(ref, component.get());
    // The registry asked the component for a free notification.
    EXPECT_TRUE(component->ComponentState().Contains(TComponentStateItem::csFreeNotification));
    // Destroying the component sends the free notification, which clears ref.
    component.reset();
    EXPECT_EQ(ref, nullptr);
}

TEST(TORBObjectLinks, WeakReferencesClearBeforeListenersAreToldNewestFirst) {
    TLog log;
    auto obj = New<TLinked>();
    TLinked *first = nullptr;
    TLinked *second = nullptr;
    TORBObjectLinks::RegisterWeakReference(obj.get(), first);
    TORBObjectLinks::RegisterWeakReference(obj.get(), second);
    TListener older(L"older", log), newer(L"newer", log);
    std::vector<bool> clearedWhenTold;
    // Each listener call records whether both weak references are already null; the expected
    // {true, true} shows that clearing precedes every listener.
    auto check = [&](TObject *) { clearedWhenTold.push_back(first == nullptr && second == nullptr); };
    older.OnRemoving = check;
    newer.OnRemoving = check;
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &older);
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &newer);
    TObject *expected = obj.get();
    obj.reset();
    // newer was registered last and is told first.
    EXPECT_EQ(log, (TLog{L"newer", L"older"}));
    EXPECT_EQ(clearedWhenTold, (std::vector<bool>{true, true}));
    EXPECT_EQ(older.Told, std::vector<TObject *>{expected});
}

// Registration does not remove duplicates: each registration produces one call.
TEST(TORBObjectLinks, ListenerAddedTwiceIsToldTwice) {
    TLog log;
    auto obj = New<TLinked>();
    TListener listener(L"listener", log);
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &listener);
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &listener);
    obj.reset();
    EXPECT_EQ(log, (TLog{L"listener", L"listener"}));
}

TEST(TORBObjectLinks, UnregisterWeakReference) {
    TLinked *nothing = nullptr;
    TORBObjectLinks::UnregisterWeakReference(nothing); // nothing to do
    EXPECT_EQ(nothing, nullptr);

    auto obj = New<TLinked>();
    auto stranger = New<TLinked>();
    TLinked *ref = nullptr;
    TLinked *kept = nullptr;
    TORBObjectLinks::RegisterWeakReference(obj.get(), ref);
    TORBObjectLinks::RegisterWeakReference(obj.get(), kept);
    // Unregistering also sets the variable to null, besides ending the watch.
    TORBObjectLinks::UnregisterWeakReference(ref);
    EXPECT_EQ(ref, nullptr);
    // The variable is no longer watched: whatever it holds now survives obj's destruction.
    ref = stranger.get();
    obj.reset();
    EXPECT_EQ(ref, stranger.get());
    EXPECT_EQ(kept, nullptr);
}

TEST(TORBObjectLinks, UnregisterRemoveListener) {
    TLog log;
    auto a = New<TLinked>();
    auto b = New<TLinked>();
    auto c = New<TLinked>();
    TListener gone(L"gone", log), stays(L"stays", log);
    for (TLinked *obj : {a.get(), b.get(), c.get()}) {
        TORBObjectLinks::RegisterRemoveListener(obj, &gone);
        TORBObjectLinks::RegisterRemoveListener(obj, &stays);
    }
    TORBObjectLinks::UnregisterRemoveListener(&gone, c.get()); // from c only
    c.reset();
    // Destroying c told only stays, while a and b still keep gone.
    EXPECT_EQ(log, (TLog{L"stays"}));
    log.clear();
    TORBObjectLinks::UnregisterRemoveListener(&gone); // from every object
    a.reset();
    b.reset();
    EXPECT_EQ(log, (TLog{L"stays", L"stays"}));
}

TEST(TORBObjectLinks, LinksLiveFromTheFirstRegistrationToTheRelease) {
    // Counts are compared with the starting value, since other tests may leave links alive.
    const int32_t before = TORBObjectLinks::LinkCount();
    auto never = New<TLinked>();
    never.reset(); // never registered: the map does not change
    EXPECT_EQ(TORBObjectLinks::LinkCount(), before);

    auto obj = New<TLinked>();
    TLinked *ref = nullptr;
    TORBObjectLinks::RegisterWeakReference(obj.get(), ref);
    TLinked *other = nullptr;
    TORBObjectLinks::RegisterWeakReference(obj.get(), other);
    // Two weak references to one object share one link, so the count grows by one.
    EXPECT_EQ(TORBObjectLinks::LinkCount(), before + 1);
    TORBObjectLinks::UnregisterWeakReference(ref);
    TORBObjectLinks::UnregisterWeakReference(other);
    EXPECT_EQ(TORBObjectLinks::LinkCount(), before + 1); // an empty link stays
    obj.reset();
    EXPECT_EQ(TORBObjectLinks::LinkCount(), before);
}

// A bare TORBUnknownObject lacks IORBObjectLinksSupport, so each registration throws this
// Exception, and nothing is stored or counted.
TEST(TORBObjectLinks, RefusesObjectsThatCannotTakePart) {
    const int32_t before = TORBObjectLinks::LinkCount();
    auto plain = New<TORBUnknownObject>();
    TORBUnknownObject *ref = nullptr;
    TLog log;
    TListener listener(L"listener", log);
    const std::function<void()> attempts[] = {
        [&] { TORBObjectLinks::RegisterWeakReference(plain.get(), ref); },
        [&] { TORBObjectLinks::RegisterRemoveListener(plain.get(), &listener); },
    };
    for (const auto &attempt : attempts) {
        try {
            attempt();
            ADD_FAILURE() << "registered an object without link support";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), L"Object must implement the IORBObjectLinksSupport interface");
        }
    }
    EXPECT_EQ(ref, nullptr);
    EXPECT_EQ(TORBObjectLinks::LinkCount(), before);
}

// finished is true only if the registration on another thread completes in time, which requires
// that Removing runs without the registry lock held.
TEST(TORBObjectLinks, ListenersRunOutsideTheRegistryLock) {
    TLog log;
    auto obj = New<TLinked>();
    auto other = New<TLinked>();
    TLinked *otherRef = nullptr;
    TListener listener(L"listener", log);
    bool finished = false;
    listener.OnRemoving = [&](TObject *) {
        // Another thread needs the registry while this listener runs.
        finished = FinishesWithin([&] { TORBObjectLinks::RegisterWeakReference(other.get(), otherRef); });
    };
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &listener);
    obj.reset();
    ASSERT_TRUE(finished);
    // The registration made during the callback works: destroying other clears otherRef.
    EXPECT_EQ(otherRef, other.get());
    other.reset();
    EXPECT_EQ(otherRef, nullptr);
}

// During its call, the listener unregisters from every object and registers on next; the second
// log entry shows that the new registration was kept.
TEST(TORBObjectLinks, ListenerMayChangeLinksFromItsCall) {
    TLog log;
    auto obj = New<TLinked>();
    auto next = New<TLinked>();
    TListener listener(L"listener", log);
    listener.OnRemoving = [&](TObject *) {
        TORBObjectLinks::UnregisterRemoveListener(&listener);
        TORBObjectLinks::RegisterRemoveListener(next.get(), &listener);
    };
    TORBObjectLinks::RegisterRemoveListener(obj.get(), &listener);
    obj.reset();
    // The hook is cleared so that next's removal does not register the listener again while next
    // is being destroyed.
    listener.OnRemoving = nullptr;
    next.reset();
    EXPECT_EQ(log, (TLog{L"listener", L"listener"}));
}

TEST(TORBObjectLinks, EveryListenerIsToldWhenOneRaises) {
    TLog log;
    auto component = New<TORBComponent>(nullptr);
    TORBComponent *ref = nullptr;
    TORBObjectLinks::RegisterWeakReference(component.get(), ref);
    TListener first(L"first", log), failing(L"failing", log), last(L"last", log);
    failing.OnRemoving = [](TObject *) { throw std::runtime_error("listener failed"); };
    TORBObjectLinks::RegisterRemoveListener(component.get(), &first);
    TORBObjectLinks::RegisterRemoveListener(component.get(), &failing);
    TORBObjectLinks::RegisterRemoveListener(component.get(), &last);
    // The exception from failing reaches the caller only after last and first have also been told,
    // and the weak reference has already been cleared.
    EXPECT_THROW(Free(component), std::runtime_error);
    EXPECT_EQ(log, (TLog{L"last", L"failing", L"first"}));
    EXPECT_EQ(ref, nullptr);
    // The links are gone: destroying it now tells nobody again.
    log.clear();
    component.reset();
    EXPECT_TRUE(log.empty());
}

TEST(TORBObjectLinks, ShutDownReleasesTheRemainingLinks) {
    // Shutting the registry down would release other links too.
    if (TORBObjectLinks::LinkCount() != 0) GTEST_SKIP() << "links of other objects are alive";
    TLog log;
    auto linked = New<TLinked>();
    auto component = New<TPlainComponent>();
    TLinked *linkedRef = nullptr;
    TPlainComponent *componentRef = nullptr;
    TListener listener(L"listener", log);
    TORBObjectLinks::RegisterWeakReference(linked.get(), linkedRef);
    TORBObjectLinks::RegisterWeakReference(component.get(), componentRef);
    TORBObjectLinks::RegisterRemoveListener(linked.get(), &listener);

    // Results are copied into locals and checked only after InitializeORBObjectLinks, so the
    // registry is back for later tests before any expectation runs.
    FinalizeORBObjectLinks();
    const bool clearedAtShutDown = linkedRef == nullptr && componentRef == nullptr;
    const TLog toldAtShutDown = log;
    const int32_t countAfter = TORBObjectLinks::LinkCount();
    // The free notifier went first: the component no longer points at it.
    const bool notifierGone = !component->ComponentState().Contains(TComponentStateItem::csFreeNotification);
    // Destroying after shut-down finds no registry and does nothing.
    component.reset();
    linked.reset();
    InitializeORBObjectLinks();

    EXPECT_TRUE(clearedAtShutDown);
    EXPECT_EQ(toldAtShutDown, (TLog{L"listener"}));
    EXPECT_EQ(countAfter, 0);
    EXPECT_TRUE(notifierGone);
    // The log is unchanged after both objects were destroyed, so the listener was not told a
    // second time.
    EXPECT_EQ(log, (TLog{L"listener"}));
}
