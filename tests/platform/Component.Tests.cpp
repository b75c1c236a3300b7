/*
 * Checks TComponent's ownership and notification rules through TProbe, which appends to a shared
 * log each insert or remove it hears about another TProbe, and its own destruction. Each test
 * compares that log with the exact expected sequence. Owned components are made with NewComponent
 * and freed by their owner; free-standing ones are made with New and freed when their handle is
 * reset. The log is declared before any component in each test, so it outlives them and late
 * destructors can still write to it. Lines filters the log when only one kind of entry matters.
 */
#include "Component.h"

#include "Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using TLog = std::vector<std::wstring>;

// Records what it hears ("<name> hears <op> <other>") and when it dies ("~<name>").
class TProbe : public TComponent {
public:
    // The owner goes straight to TComponent, which registers the probe with it; the log is held by
    // reference and must outlive the probe.
    TProbe(TComponent *owner, std::wstring name, TLog &log) : TComponent(owner), FName(std::move(name)), FLog(log) {}
    const std::wstring &Name() const { return FName; }
    // When false, the probe still logs what it hears but skips TComponent::Notification, like a
    // subclass that leaves out the inherited call.
    bool CallInherited = true;

protected:
    // Runs before TComponent's destructor, so "~name" is logged before the base part frees owned
    // components or tells anyone; that is why "~owner" leads its children's entries.
    ~TProbe() override { FLog.push_back(L"~" + FName); }
    void Notification(TComponent *component, TOperation operation) override {
        // Only probes are named: a component of another class, such as TWatcher below, is heard
        // but never logged.
        if (auto *probe = dynamic_cast<TProbe *>(component))
            FLog.push_back(FName + (operation == TOperation::opInsert ? L" hears insert " : L" hears remove ") +
                           probe->Name());
        if (CallInherited) TComponent::Notification(component, operation);
    }

private:
    std::wstring FName;
    TLog &FLog;
};

// Keeps only the lines that mention a given probe name.
TLog Lines(const TLog &log, const std::wstring &part) {
    // For example, part "~" keeps the destructor lines and "hears" keeps the notification lines,
    // each in log order.
    TLog result;
    for (const auto &line : log)
        if (line.find(part) != std::wstring::npos) result.push_back(line);
    return result;
}
} // namespace

TEST(TComponent, OwnerFreesItsComponentsLastFirstAndHearsOfThem) {
    TLog log;
    auto owner = New<TProbe>(nullptr, L"owner", log);
    // NewComponent returns a raw pointer; the owner frees a and b, so the test never does.
    auto *a = NewComponent<TProbe>(owner.get(), L"a", log);
    auto *b = NewComponent<TProbe>(owner.get(), L"b", log);
    ASSERT_EQ(owner->ComponentCount(), 2);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(owner->Components(1), b);
    EXPECT_EQ(a->Owner(), owner.get());
    // Index 2 is one past the last of two components and raises EListError instead of reading out
    // of range.
    EXPECT_THROW(owner->Components(2), EListError);
    // Each newcomer is announced to the owner and, through it, to everything it owns.
    EXPECT_EQ(log, (TLog{L"owner hears insert a", L"a hears insert a", L"owner hears insert b", L"b hears insert b",
                         L"a hears insert b"}));
    log.clear();
    owner.reset();
    // The owner's own part goes first; components that never asked for free notification
    // then leave silently, last first.
    EXPECT_EQ(log, (TLog{L"~owner", L"~b", L"~a"}));
}

TEST(TComponent, FreeingAnOwnedComponentTakesItOutOfItsOwner) {
    TLog log;
    auto owner = New<TProbe>(nullptr, L"owner", log);
    auto *a = NewComponent<TProbe>(owner.get(), L"a", log);
    NewComponent<TProbe>(owner.get(), L"b", log);
    log.clear();
    // Because a is owned, freeing it must also drop it from owner's list; the count falling to 1
    // shows it did.
    FreeObject(a);
    EXPECT_EQ(owner->ComponentCount(), 1);
    // Heard while a is still whole, before any of its destructors ran.
    EXPECT_EQ(log, (TLog{L"owner hears remove a", L"b hears remove a", L"a hears remove a", L"~a"}));
}

TEST(TComponent, InsertComponentMovesAComponentBetweenOwners) {
    TLog log;
    auto first = New<TProbe>(nullptr, L"first", log);
    auto second = New<TProbe>(nullptr, L"second", log);
    auto *a = NewComponent<TProbe>(first.get(), L"a", log);
    log.clear();
    second->InsertComponent(a);
    EXPECT_EQ(a->Owner(), second.get());
    EXPECT_EQ(first->ComponentCount(), 0);
    EXPECT_EQ(second->ComponentCount(), 1);
    // a leaves its old owner, with both hearing the removal, before its new owner announces the
    // insertion.
    EXPECT_EQ(log, (TLog{L"first hears remove a", L"a hears remove a", L"second hears insert a", L"a hears insert a"}));
    // RemoveComponent clears a's owner but does not free it.
    second->RemoveComponent(a);
    EXPECT_EQ(a->Owner(), nullptr);
    // Without this handle nothing would free a at the end of the test.
    TOwned<TProbe> unowned(a); // the caller holds it now
}

TEST(TComponent, FreeNotificationTellsSubscribersNewestFirstAndIsMutual) {
    TLog log;
    auto watched = New<TProbe>(nullptr, L"watched", log);
    auto first = New<TProbe>(nullptr, L"first", log);
    auto second = New<TProbe>(nullptr, L"second", log);
    watched->FreeNotification(first.get());
    watched->FreeNotification(second.get());
    // The log below shows first hearing only once.
    watched->FreeNotification(first.get()); // recorded once
    EXPECT_TRUE(watched->ComponentState().Contains(TComponentStateItem::csFreeNotification));
    watched.reset();
    // second subscribed later and hears first.
    EXPECT_EQ(log, (TLog{L"second hears remove watched", L"first hears remove watched", L"~watched"}));
    // Both sides forgot the other: freeing a subscriber now tells nobody.
    log.clear();
    first.reset();
    EXPECT_EQ(log, (TLog{L"~first"}));
    // With watched gone, second no longer carries csFreeNotification.
    EXPECT_FALSE(second->ComponentState().Contains(TComponentStateItem::csFreeNotification));

    // The other direction of one request.
    auto a = New<TProbe>(nullptr, L"a", log);
    auto b = New<TProbe>(nullptr, L"b", log);
    // Only a asked, yet freeing b tells a: one request links both sides.
    a->FreeNotification(b.get());
    log.clear();
    b.reset();
    EXPECT_EQ(log, (TLog{L"a hears remove b", L"~b"}));
}

TEST(TComponent, RemoveFreeNotificationWithdrawsBothDirections) {
    TLog log;
    auto a = New<TProbe>(nullptr, L"a", log);
    auto b = New<TProbe>(nullptr, L"b", log);
    auto c = New<TProbe>(nullptr, L"c", log);
    a->FreeNotification(b.get());
    a->FreeNotification(c.get());
    a->RemoveFreeNotification(b.get());
    // A nil argument raises no error and changes nothing.
    a->RemoveFreeNotification(nullptr);
    log.clear();
    b.reset();
    a.reset();
    // b leaves silently because its link was withdrawn; c still hears of a.
    EXPECT_EQ(log, (TLog{L"~b", L"c hears remove a", L"~a"}));
}

TEST(TComponent, ComponentsOfOneOwnerHearOfEachOtherThroughTheOwner) {
    TLog log;
    auto owner = New<TProbe>(nullptr, L"owner", log);
    NewComponent<TProbe>(owner.get(), L"c", log);
    auto *b = NewComponent<TProbe>(owner.get(), L"b", log);
    auto *a = NewComponent<TProbe>(owner.get(), L"a", log);
    a->FreeNotification(b); // same owner: marks a, records nothing
    EXPECT_TRUE(a->ComponentState().Contains(TComponentStateItem::csFreeNotification));
    EXPECT_FALSE(b->ComponentState().Contains(TComponentStateItem::csFreeNotification));
    log.clear();
    // No "owner hears" line appears: when the base part sends a's removal, the owner's TProbe part
    // is already destroyed, so the virtual Notification resolves to TComponent's and logs nothing.
    // ~a, ~b, ~c follow last-created-first.
    owner.reset();
    // a asked for free notification: its removal goes through the owner to everything the
    // owner still holds. b and c leave silently.
    EXPECT_EQ(Lines(log, L"hears"), (TLog{L"a hears remove a", L"b hears remove a", L"c hears remove a"}));
    EXPECT_EQ(Lines(log, L"~"), (TLog{L"~owner", L"~a", L"~b", L"~c"}));
}

TEST(TComponent, DestructionMarksOwnedComponentsBeforeSubscribersHear) {
    TLog log;
    auto owner = New<TProbe>(nullptr, L"owner", log);
    auto *child = NewComponent<TProbe>(owner.get(), L"child", log);
    bool childMarked = false;
    // Not a TProbe, so it logs nothing; it only records the child's state when it hears something.
    class TWatcher : public TComponent {
    public:
        TWatcher(TComponent *child, bool &marked) : TComponent(nullptr), FChild(child), FMarked(marked) {}

    protected:
        void Notification(TComponent *component, TOperation operation) override {
            TComponent::Notification(component, operation);
            // Read at the moment the owner's removal arrives, so it shows whether the owner marked
            // its components before telling subscribers.
            FMarked = FChild->ComponentState().Contains(TComponentStateItem::csDestroying);
        }

    private:
        TComponent *FChild;
        bool &FMarked;
    };
    auto watcher = New<TWatcher>(child, childMarked);
    owner->FreeNotification(watcher.get());
    // The child is not marked before the owner is freed, so the later true comes from the owner's
    // destruction.
    EXPECT_FALSE(child->ComponentState().Contains(TComponentStateItem::csDestroying));
    owner.reset();
    EXPECT_TRUE(childMarked);
}

TEST(TComponent, SubscriberThatSkipsTheInheritedHandlingDoesNotStallDestruction) {
    TLog log;
    auto watched = New<TProbe>(nullptr, L"watched", log);
    auto rude = New<TProbe>(nullptr, L"rude", log);
    rude->CallInherited = false;
    watched->FreeNotification(rude.get());
    log.clear();
    watched.reset();
    // rude still hears, and destruction still completes with ~watched, although the inherited
    // handling was skipped.
    EXPECT_EQ(log, (TLog{L"rude hears remove watched", L"~watched"}));
    log.clear();
    rude.reset();
    // Freeing rude afterwards produces no notification line.
    EXPECT_EQ(log, (TLog{L"~rude"}));
}

TEST(TComponent, NewComponentRefusesANilOwner) {
    TLog log;
    // The nil owner is refused before a probe is made, so no "~x" reaches the log.
    EXPECT_THROW(NewComponent<TProbe>(nullptr, L"x", log), EInvalidArgument);
    EXPECT_TRUE(log.empty());
}
