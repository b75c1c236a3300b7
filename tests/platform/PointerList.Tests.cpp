/*
 * Tests the untyped pointer list TList: index checks that raise EListError quoting the bad value,
 * change notifications, the steps by which its capacity grows, and shrinking, packing and moving.
 * TRecordingList overrides Notify to log each item with its action, so the tests can check which
 * changes get reported and in what order. A, B and C are the addresses of three distinct globals,
 * used as unique non-null pointers.
 */
#include "Exceptions.h"
#include "PointerList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
class TRecordingList : public TList {
public:
    std::vector<std::pair<void *, TListNotification>> Log;

protected:
    void Notify(void *item, TListNotification action) override { Log.emplace_back(item, action); }
};

int a, b, c;
void *const A = &a, *const B = &b, *const C = &c;
using N = TListNotification;
} // namespace

TEST(PointerList, ReportsBadIndexesWithTheIndex) {
    TList list;
    list.Add(A);
    struct Case {
        std::function<void()> run;
        std::wstring message;
    };
    // Each call is out of range for a list of one item: insertion at 2 fails, and capacity 0 is
    // refused while the count is 1.
    const Case cases[] = {
        {[&] { list.Get(1); }, L"List index out of bounds (1)"},
        {[&] { list.Get(-1); }, L"List index out of bounds (-1)"},
        {[&] { list.Delete(3); }, L"List index out of bounds (3)"},
        {[&] { list.Insert(2, B); }, L"List index out of bounds (2)"},
        {[&] { list.SetCount(-1); }, L"List count out of bounds (-1)"},
        {[&] { list.SetCapacity(0); }, L"List capacity out of bounds (0)"},
    };
    for (const auto &c : cases) {
        try {
            c.run();
            ADD_FAILURE() << WideToUtf8(c.message);
        } catch (const EListError &e) { EXPECT_EQ(e.Message(), c.message); }
    }
    // None of the failed calls changed the list.
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, NotifiesNonNilItemsAfterEachChange) {
    TRecordingList list;
    list.Add(A);
    list.Add(nullptr);
    list.Insert(0, B);
    list.Put(0, C); // C replaces B
    // Putting the item that is already in the slot sends no notification.
    list.Put(0, C); // same item: nothing
    EXPECT_EQ(list.Extract(A), A);
    // Extracting an item that is no longer present returns null and logs nothing.
    EXPECT_EQ(list.Extract(A), nullptr);
    list.Delete(0); // C
    list.Delete(0); // the nil slot: silent
    using E = std::pair<void *, N>;
    // Adding or deleting the null entry logs nothing, and Put reports the old item's deletion
    // before the new item's addition.
    EXPECT_EQ(list.Log, (std::vector<E>{{A, N::lnAdded},
                                        {B, N::lnAdded},
                                        {B, N::lnDeleted},
                                        {C, N::lnAdded},
                                        {A, N::lnExtracted},
                                        {C, N::lnDeleted}}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(PointerList, GrowsByFourSixteenThenAQuarter) {
    TList list;
    std::vector<int> capacities;
    for (int i = 0; i < 100; ++i) {
        list.Add(A);
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // Capacity grows by four up to 12, then by sixteen up to 76, then by a quarter: 76 + 19 = 95,
    // and 95 + 23 = 118.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(PointerList, CountShrinksFromTheEndAndPackDropsNil) {
    TRecordingList list;
    list.Add(A);
    list.Add(B);
    list.Add(C);
    list.Log.clear();
    list.SetCount(1);
    // Shrinking deletes from the end, so C is reported before B.
    EXPECT_EQ(list.Log, (std::vector<std::pair<void *, N>>{{C, N::lnDeleted}, {B, N::lnDeleted}}));
    list.SetCount(3);
    // Growing the count fills the new slots with null.
    EXPECT_EQ(list.Get(2), nullptr);
    list.Add(B);
    // Pack removes the two null slots, leaving A and then B.
    list.Pack();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1), B);
    list.Move(1, 0);
    EXPECT_EQ(list.First(), B);
    EXPECT_EQ(list.Last(), A);
}
