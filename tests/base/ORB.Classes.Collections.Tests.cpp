/*
 * Tests the generic list's capacity growth, range checks, change notifications, reordering,
 * searching, sorting, enumeration and object ownership, plus the growth rule that ToArray uses.
 * Items takes a snapshot through ToArray so the tests compare whole contents. Record installs a
 * listener that writes each notification as text into a log vector. The listener must be installed
 * before the calls whose notifications a test checks. Its log must outlive the list, because
 * destroying a list still notifies. TItem appends "free <name>" to the same log, so each test can
 * see where a free falls among the notifications.
 */
#include "ORB.Classes.Collections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using N = TCollectionNotification;

// An object that records its own destruction and whether it was alive when seen.
struct TItem : public TObject {
    // Holds a reference to the log, so the log must outlive every item.
    explicit TItem(std::string name, std::vector<std::string> &log) : Name(std::move(name)), Log(log) {}
    // The destructor's entry lets tests check that a removal was announced before the object was
    // freed.
    ~TItem() override { Log.push_back("free " + Name); }
    std::string Name;
    std::vector<std::string> &Log;
};

template <typename T> std::vector<T> Items(const TORBList<T> &list) { return list.ToArray(); }

// Records every notification as "<action> <item>".
template <typename T> void Record(TORBList<T> &list, std::vector<std::string> &log) {
    list.SetOnNotify([&log](TObject *, const T &item, N action) {
        std::string name;
        // Pointer lists log the item's Name, or "nil" for a null item; value lists log the number
        // itself.
        if constexpr (std::is_pointer_v<T>)
            name = item ? item->Name : "nil";
        else
            name = std::to_string(item);
        // Any action other than cnAdded or cnRemoved is logged as "extracted".
        log.push_back((action == N::cnAdded ? "added " : action == N::cnRemoved ? "removed " : "extracted ") + name);
    });
}
} // namespace

TEST(List, FirstAllocationIsExactThenCapacityDoubles) {
    TORBList<int> list;
    std::vector<int> capacities;
    for (int i = 0; i < 5; ++i) {
        list.Add(i);
        capacities.push_back(list.Capacity());
    }
    // The first Add allocates exactly one slot, and each later Add into a full list doubles the
    // capacity: 1, 2, 4, then 4 again while there is room, then 8.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8}));
    list.InsertRange(0, std::vector<int>{7, 7, 7, 7, 7}, 5); // needs 10: 8 doubles to 16
    EXPECT_EQ(list.Capacity(), 16);
}

TEST(List, RangeErrorsChangeNothing) {
    TORBList<int> list;
    for (int i : {1, 2, 3}) list.Add(i);
    const std::vector<int> values{9, 9};
    // Each call breaks one bound on the three-item list. Insert past Count, a range longer than
    // the two source values, DeleteRange(2, 2) ending past index 2, and a Move target of 3 are all
    // out of range.
    const std::function<void()> misuses[] = {
        [&] { list.Insert(4, 0); },
        [&] { list.Insert(-1, 0); },
        [&] { list.InsertRange(0, values, 3); },
        [&] { list.InsertRange(0, values, -1); },
        [&] { list.Delete(3); },
        [&] { list.DeleteRange(2, 2); },
        [&] { list.DeleteRange(-1, 1); },
        [&] { list.DeleteRange(1, -1); },
        [&] { list.Items(3); },
        [&] { list.SetItems(-1, 0); },
        [&] { list.SetCount(-1); },
        [&] { list.Move(0, 3); },
    };
    for (const auto &misuse : misuses) {
        try {
            misuse();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "no range error";
        } catch (const EArgumentOutOfRangeException &e) { EXPECT_EQ(e.Message(), L"Argument out of range"); }
        // Checked after every misuse, so a partial change made before a throw would show.
        EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3}));
    }
    list.Insert(3, 4); // Insert at Count appends
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST(List, CountAndCapacityWritesRemoveTheTailInOrder) {
    std::vector<std::string> log; // outlives the list, whose destruction still notifies
    TORBList<int> list;
    for (int i : {1, 2, 3}) list.Add(i);
    Record(list, log);
    // Shrinking the count removes the tail from the lowest index upward, one notification per
    // item.
    list.SetCount(1);
    EXPECT_EQ(log, (std::vector<std::string>{"removed 2", "removed 3"}));
    list.SetCount(5);
    // Growing the count fills the new slots with the default value 0.
    EXPECT_EQ(Items(list), (std::vector<int>{1, 0, 0, 0, 0}));
    log.clear();
    // With five items and capacity 2, the three trailing zeros are dropped and each is reported as
    // removed.
    list.SetCapacity(2);
    EXPECT_EQ(log, (std::vector<std::string>{"removed 0", "removed 0", "removed 0"}));
    EXPECT_EQ(list.Capacity(), 2);
}

TEST(List, ItemsWriteNotifiesOldThenNewOnlyWhenSomeoneListens) {
    std::vector<std::string> log; // outlives the list, whose destruction still notifies
    TORBList<int> list;
    for (int i : {1, 2, 3}) list.Add(i);
    // Writing without a listener must still store the value, which is 5 here and is then reported
    // as the old value.
    list.SetItems(1, 5); // nobody listens
    Record(list, log);
    list.SetItems(1, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"removed 5", "added 4"}));
    EXPECT_EQ(Items(list), (std::vector<int>{1, 4, 3}));
}

TEST(List, MovePackSearchAndSort) {
    auto make = [](std::vector<int> values) {
        auto list = std::make_unique<TORBList<int>>();
        for (int v : values) list->Add(v);
        return list;
    };
    std::vector<std::string> log;
    auto list = make({1, 2, 3});
    Record(*list, log);
    // Move takes the item out of index 0 and reinserts it at index 2, shifting the others left,
    // and it notifies nothing.
    list->Move(0, 2);
    EXPECT_EQ(Items(*list), (std::vector<int>{2, 3, 1}));
    list->Move(2, 0);
    EXPECT_EQ(Items(*list), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(log.empty());

    auto sparse = make({1, 0, 0, 2, 0, 3});
    // Pack drops the default-valued items, but it keeps the capacity of 8 that six Adds produced
    // (1, 2, 4, 4, 8, 8).
    sparse->Pack();
    EXPECT_EQ(Items(*sparse), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sparse->Capacity(), 8);

    auto twins = make({7, 8, 7});
    // The second argument chooses the search direction: true finds the last 7 at index 2, false
    // finds the first at index 0.
    EXPECT_EQ(twins->IndexOf(7, true), 2);
    EXPECT_EQ(twins->IndexOf(7, false), 0);
    // Remove returns the index of the first match, or -1 when nothing matches.
    EXPECT_EQ(twins->Remove(9), -1);
    EXPECT_EQ(twins->Remove(7), 0);
    EXPECT_EQ(Items(*twins), (std::vector<int>{8, 7}));

    std::vector<int> values;
    for (int i = 0; i < 500; ++i) values.push_back((i * 7919) % 503);
    auto big = make(values);
    // The comparer returns a positive value when b is larger, so larger values sort first.
    big->Sort([](const int &a, const int &b) { return b - a; }); // descending
    std::sort(values.rbegin(), values.rend());
    EXPECT_EQ(Items(*big), values);
}

TEST(List, QuickSortStaysInBoundsWithAnInconsistentComparer) {
    TORBList<int> list;
    for (int i = 0; i < 1000; ++i) list.Add(i % 17);
    unsigned seed = 1;
    // The comparer answers -1, 0 or 1 at random, so no consistent order exists; the test only
    // requires that sorting stays in bounds and loses no item.
    list.Sort([&seed](const int &, const int &) {
        seed = seed * 1103515245 + 12345;
        return static_cast<int>((seed >> 16) % 3) - 1;
    });
    std::vector<int> sorted = Items(list);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected;
    for (int i = 0; i < 1000; ++i) expected.push_back(i % 17);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected); // still a permutation of the items
}

TEST(List, ManagedItemsSurviveInsertsMovesAndDeletes) {
    TORBList<std::wstring> list;
    for (const wchar_t *s : {L"alpha", L"bravo", L"charlie", L"delta"}) list.Add(s);
    list.Insert(1, L"one");
    // Trace: after the Insert, [alpha, one, bravo, charlie, delta]; the Move gives [one, bravo,
    // charlie, delta, alpha]; Delete(2) drops charlie.
    list.Move(0, 4);
    list.Delete(2);
    list.InsertRange(1, std::vector<std::wstring>{L"x", L"y"}, 2);
    EXPECT_EQ(list.ToArray(), (std::vector<std::wstring>{L"one", L"x", L"y", L"bravo", L"delta", L"alpha"}));
    // Inserts the first two items, "one" and "x", at index 0 from the list's own storage; the
    // copies must come out intact although the insertion shifts that storage.
    list.InsertRange(0, list.List(), list.Count(), 2); // from itself
    EXPECT_EQ(list.Items(0), L"one");
    EXPECT_EQ(list.Items(1), L"x");
    EXPECT_EQ(list.Items(2), L"one");
    EXPECT_EQ(list.Extract(L"bravo"), L"bravo");
    // Extracting an absent item returns an empty string.
    EXPECT_EQ(list.Extract(L"zulu"), L"");
    // Eight items after the self-insert, less the extracted "bravo".
    EXPECT_EQ(list.Count(), 7);
}

TEST(List, EnumerationReadsTheCountAtEveryStep) {
    TORBList<int> list;
    for (int i : {1, 2, 3}) list.Add(i);
    std::vector<int> seen;
    for (int item : list) {
        seen.push_back(item);
        // Deleting index 0 moves 2 into the current slot, so the next step reads index 1, which
        // now holds 3.
        if (item == 1) list.Delete(0); // the current item: the next one is skipped
        if (item == 3) list.Add(4);    // reached by the same loop
        // Guards against an endless loop if Add kept extending the enumeration.
        if (seen.size() > 10) break;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 4}));
}

TEST(ObjectList, DeleteNotifiesWhileAliveThenFrees) {
    std::vector<std::string> log;
    TORBObjectList<TItem> list;
    for (const char *name : {"A", "B", "C"}) list.Add(new TItem(name, log));
    list.SetOnNotify([&log](TObject *, TItem *const &item, N action) {
        // Reading Name here proves the item is still alive while it is reported as removed.
        if (action == N::cnRemoved) log.push_back("removed " + item->Name);
    });
    list.Delete(1);
    EXPECT_EQ(log, (std::vector<std::string>{"removed B", "free B"}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->Name, "C");
}

TEST(ObjectList, ExtractHandsTheObjectBackWithoutFreeingIt) {
    std::vector<std::string> log;
    TORBObjectList<TItem> list;
    TItem *b = nullptr;
    for (const char *name : {"A", "B", "C"}) {
        auto *item = new TItem(name, log);
        if (item->Name == "B") b = item;
        list.Add(item);
    }
    Record(list, log);
    EXPECT_EQ(list.Extract(b), b);
    TItem absent("X", log);
    // An item the list does not hold gives nullptr and no notification.
    EXPECT_EQ(list.Extract(&absent), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"extracted B"}));
    // After Extract the caller owns the object and must free it.
    delete b;
    log.clear();
    list.Clear(); // frees the rest in index order
    EXPECT_EQ(log, (std::vector<std::string>{"removed A", "free A", "removed C", "free C"}));
}

TEST(ObjectList, DestructionFreesOwnedItemsInOrderAndNotOwnedOnesNever) {
    std::vector<std::string> log;
    {
        TORBObjectList<TItem> owning;
        owning.Add(new TItem("A", log));
        owning.Add(new TItem("B", log));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"free A", "free B"}));
    log.clear();
    TItem kept("K", log);
    {
        // Passing false makes the list hold items without freeing them.
        TORBObjectList<TItem> borrowing(false);
        borrowing.Add(&kept);
    }
    EXPECT_TRUE(log.empty());
}

TEST(PlainObjectList, FreesAnOwnedObjectBeforeOnChangeFires) {
    std::vector<std::string> log;
    TORBObjectList<> list;
    list.SetOnChange([&log](TObject *) { log.push_back("change"); });
    list.Add(new TItem("A", log));
    auto *b = new TItem("B", log);
    list.Add(b);
    log.clear();
    list.Delete(0);
    // The freed object's entry comes before the OnChange entry.
    EXPECT_EQ(log, (std::vector<std::string>{"free A", "change"}));
    log.clear();
    EXPECT_EQ(list.Extract(b), b);
    // The second Extract finds nothing, returns nullptr and fires no change.
    EXPECT_EQ(list.Extract(b), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"change"}));
    delete b;
    try {
        // The list is empty now, so index 0 is out of bounds and the message carries that index.
        list.Items(0);
        FAIL();
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), L"List index out of bounds (0)"); }
}

TEST(Enumerable, ToArrayGrowsByTheCollectionRule) {
    std::vector<int> steps;
    // Trace: 0 goes to 4, then steps of 4 up to 12, steps of 16 up to 76, then 76 to 114 and 114
    // to 171 (each plus half).
    for (int capacity = 0; capacity < 150;) steps.push_back(capacity = obGrowCollection(capacity));
    EXPECT_EQ(steps, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 114, 171}));
    // A capacity near the 32-bit limit cannot grow and throws EOutOfMemory.
    EXPECT_THROW(obGrowCollection(0x7FFFFFF0), EOutOfMemory);
}
