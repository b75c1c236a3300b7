// The tree list's sorter on the real sub-class: the compare modes (a table), equal keys over
// repeated sorts (also on pool threads), OnCompare, and grouping by columns and by event.
#include "ORB.UI.Controls.TreeList.SubClass.TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using TMode = TORBTreeListCompareMode;
using TDir = TORBSortDirection;

// Each row of the table gets a fresh list with one column in the row's mode, so no sort state
// carries from one case to the next. The values go in in the listed order, and the expected text
// is the first values of the root's children, joined by commas after the sort.
TEST(TreeListSorting, CompareModesAndDirections) {
    struct {
        const char *name;
        TMode mode;
        TDir direction;
        std::vector<std::wstring> values;
        const wchar_t *expected;
    } cases[] = {
        {"smart: runs of digits by value", TMode::tlcmSmart, TDir::sdAscending, {L"x10", L"x2", L"x1"}, L"x1,x2,x10"},
        {"smart ignores case", TMode::tlcmSmart, TDir::sdAscending, {L"b", L"A", L"a2"}, L"A,a2,b"},
        {"string: character by character", TMode::tlcmString, TDir::sdAscending, {L"x10", L"x2", L"x1"}, L"x1,x10,x2"},
        {"undefined sorts as string", TMode::tlcmUndefined, TDir::sdAscending, {L"x2", L"x10"}, L"x10,x2"},
        {"integer: 9 before 10", TMode::tlcmInteger, TDir::sdAscending, {L"10", L"9", L"-3"}, L"-3,9,10"},
        {"integer: the far ends do not overflow",
         TMode::tlcmInteger,
         TDir::sdAscending,
         {L"2147483647", L"-2147483648", L"0", L"-1"},
         L"-2147483648,-1,0,2147483647"},
        {"integer: as far as the text reads",
         TMode::tlcmInteger,
         TDir::sdAscending,
         {L"7z", L"abc", L"-2", L"12"},
         L"-2,abc,7z,12"},
        {"descending", TMode::tlcmSmart, TDir::sdDescending, {L"x1", L"x10", L"x2"}, L"x10,x2,x1"},
        {"descending integers at the far ends",
         TMode::tlcmInteger,
         TDir::sdDescending,
         {L"-2147483648", L"2147483647"},
         L"2147483647,-2147483648"},
    };
    // In the "as far as the text reads" row, "7z" sorts as 7, between -2 and 12, and "abc" lands
    // between -2 and "7z".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TRealTreeList list;
        TORBTreeListColumn *column = list.AddColumn(L"Name", 120, c.mode);
        for (const std::wstring &value : c.values) list.Add({value});
        // Passing true makes this column the only sort key; the sort runs inside the call, so
        // Order can be read right away.
        list.Sub()->SetSortBy(column, c.direction, true);
        EXPECT_EQ(list.Order(), c.expected);
        // The column keeps the direction it was sorted in, descending as well as ascending.
        EXPECT_EQ(column->SortDirection(), c.direction);
    }
}

// Values made on request from the tag, as a node class over the program's own data keeps
// none: the sort reads them through copies, not where a string node keeps them.
class TTagNode : public TORBTreeListNode {
public:
    using TORBTreeListNode::TORBTreeListNode;
    // Index 0 gives "item <tag>", and any other index gives the tag mod 3 as text. For example,
    // tag 10 yields "item 10" and "1".
    std::wstring GetValue(int32_t index) const override {
        return index == 0 ? L"item " + std::to_wstring(Tag()) : std::to_wstring(Tag() % 3);
    }
    // Reporting two values lets both columns read from this node.
    int32_t GetValuesCount() const override { return 2; }

protected:
    // A protected destructor means a node can't be made on the stack or deleted from outside the
    // class hierarchy.
    ~TTagNode() override = default;
};

// The same checks run twice, once with the sort on pool threads and once in the main thread.
TEST(TreeListSorting, NodesThatMakeTheirValuesOnRequestSortAlike) {
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "on pool threads" : "in the main thread");
        TRealTreeList list;
        list.Sub()->OptionsBehavior()->SetSortingUseMultithreading(threads);
        // The node class is set before the first child is added, so every child below is a
        // TTagNode.
        list.Sub()->SetOnGetNodeClass(
            [](TObject *, TORBTreeListNodeClass &nodeClass) { nodeClass = obCreateTreeListNode<TTagNode>; });
        TORBTreeListColumn *name = list.AddColumn(L"Name", 120, TMode::tlcmSmart);
        TORBTreeListColumn *rest = list.AddColumn(L"Rest", 60, TMode::tlcmInteger);
        for (const intptr_t tag : {10, 2, 33, 1, 21}) list.Root()->AddChild()->SetTag(tag);
        list.Sub()->SetSortBy(name, TDir::sdAscending, true);
        // Smart mode reads the runs of digits by value, so "item 2" comes before "item 10".
        EXPECT_EQ(list.Order(), L"item 1,item 2,item 10,item 21,item 33");
        // By the tag mod 3; equal keys keep the order of the sort before.
        list.Sub()->SetSortBy(rest, TDir::sdAscending, true);
        // The keys are 10→1, 2→2, 33→0, 1→1 and 21→0. Taken from the order above, the zeros are
        // item 21 then item 33, the ones are item 1 then item 10, and item 2 comes last.
        EXPECT_EQ(list.Order(), L"item 21,item 33,item 1,item 10,item 2");
    }
}

TEST(TreeListSorting, EqualKeysKeepTheirOrderOverRepeatedSorts) {
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "on pool threads" : "in the main thread");
        TRealTreeList list;
        list.Sub()->OptionsBehavior()->SetSortingUseMultithreading(threads);
        TORBTreeListColumn *key = list.AddColumn(L"Key", 80, TMode::tlcmInteger);
        list.AddColumn(L"Serial", 80, TMode::tlcmInteger);
        // Ten keys, many nodes each; the serial tells the order they came in.
        constexpr int32_t kCount = 4000;
        // Because 7 and 10 share no factor, (i*7)%10 runs through all ten keys once in every ten
        // serials, so each key has 400 nodes. The second value is the serial i.
        for (int32_t i = 0; i < kCount; ++i) list.Add({std::to_wstring((i * 7) % 10), std::to_wstring(i)});
        TDir direction = TDir::sdAscending;
        // Four rounds alternate ascending and descending. A descending sort must keep the arrival
        // order within equal keys rather than reverse it.
        for (int round = 0; round < 4; ++round) {
            list.Sub()->SetSortBy(key, direction, true);
            TORBTreeListNodeList *children = list.Root()->ChildrenList();
            ASSERT_EQ(children->Count(), kCount);
            for (int32_t i = 1; i < kCount; ++i) {
                const int32_t k0 = std::stoi(children->Items(i - 1)->Values(0));
                const int32_t k1 = std::stoi(children->Items(i)->Values(0));
                // ASSERT stops the test at the first pair out of order, instead of reporting
                // thousands of failures.
                ASSERT_TRUE(direction == TDir::sdAscending ? k0 <= k1 : k0 >= k1) << "round " << round << " at " << i;
                if (k0 == k1) {
                    // Within a run of equal keys the serials must rise, whatever the direction of
                    // this round or the rounds before it.
                    ASSERT_LT(std::stoi(children->Items(i - 1)->Values(1)), std::stoi(children->Items(i)->Values(1)))
                        << "round " << round << " at " << i;
                }
            }
            direction = direction == TDir::sdAscending ? TDir::sdDescending : TDir::sdAscending;
        }
    }
}

// Sort after sort with other columns, modes and node counts: each orders by its own columns
// only, and equal keys keep the order the sort before left.
TEST(TreeListSorting, EachSortOrdersByItsOwnColumns) {
    TRealTreeList list;
    // Under multi mode, a SetSortBy with false adds a key after those already in the sort-by list,
    // as the second call below shows.
    list.Sub()->OptionsBehavior()->SetSortingMode(TORBTreeListSortingMode::tlsmMulti);
    TORBTreeListColumn *name = list.AddColumn(L"Name", 80, TMode::tlcmSmart);
    TORBTreeListColumn *size = list.AddColumn(L"Size", 60, TMode::tlcmInteger);
    TORBTreeListColumn *kind = list.AddColumn(L"Kind", 60, TMode::tlcmString);
    list.Add({L"b10", L"3", L"y"});
    list.Add({L"b9", L"1", L"x"});
    list.Add({L"a", L"3", L"x"});

    list.Sub()->SetSortBy(size, TDir::sdAscending, true);
    list.Sub()->SetSortBy(name, TDir::sdAscending, false);
    // Size first gives b9 (1), then the two 3s. Name, the second key, puts "a" before "b10".
    EXPECT_EQ(list.Order(), L"b9,a,b10");
    list.Sub()->SetSortBy(kind, TDir::sdDescending, true);
    // The true call leaves kind as the only key. Descending, "y" (b10) comes before the x's, and
    // b9 and a keep their earlier order.
    EXPECT_EQ(list.Order(), L"b10,b9,a");
    list.Add({L"a2", L"2", L"z"});
    list.Add({L"a10", L"2", L"z"});
    list.Sub()->SetSortBy(name, TDir::sdAscending, true);
    // Smart mode puts a, a2 and a10 in that order because the digits compare by value.
    EXPECT_EQ(list.Order(), L"a,a2,a10,b9,b10");
    list.Sub()->SetSortBy(size, TDir::sdDescending, true);
    // Descending size gives the 3s (a, b10), then the 2s (a2, a10), then the 1 (b9). Equal sizes
    // keep the name order.
    EXPECT_EQ(list.Order(), L"a,b10,a2,a10,b9");
    list.Sub()->SetSortBy(kind, TDir::sdAscending, false);
    // Kind as a second key changes nothing here, since each equal size already sits in kind order.
    EXPECT_EQ(list.Order(), L"a,b10,a2,a10,b9");
    list.Sub()->SetSortBy(size, TDir::sdNone, false);
    // Setting sdNone with false takes size out of the list and leaves kind ascending. That gives
    // the x's (a, b9), then y (b10), then the z's in their earlier order.
    EXPECT_EQ(list.Order(), L"a,b9,b10,a2,a10");
}

TEST(TreeListSorting, ChildrenSortAndOnCompareTakesOver) {
    TRealTreeList list;
    TORBTreeListColumn *name = list.AddColumn(L"Name", 120, TMode::tlcmString);
    TORBTreeListNode *b = list.Add({L"b"});
    list.Add({L"a"});
    b->AddChild({L"b2"});
    b->AddChild({L"b1"});
    list.Sub()->SetSortBy(name, TDir::sdAscending, true);
    EXPECT_EQ(list.Order(), L"a,b");
    // The sort reaches the children of b as well as the top level.
    EXPECT_EQ(list.Order(0, b), L"b1,b2");
    // IsSortedBy takes a column index: name, at index 0, is in the sort-by list, and index 1 is
    // not.
    EXPECT_TRUE(list.Sub()->Sorter()->IsSortedBy(0));
    EXPECT_FALSE(list.Sub()->Sorter()->IsSortedBy(1));

    // The program's order: by the last character, descending.
    list.Sub()->SetOnCompare([](TObject *, TORBTreeListNode *l, TORBTreeListNode *r, int32_t &result) {
        // A positive result puts l after r. For l = b1 and r = b2 the result is '2' - '1' = 1, so
        // b2 comes first.
        result = r->Values(0).back() - l->Values(0).back();
    });
    // Resort reapplies the sort so that the handler's order takes effect.
    list.Sub()->Resort();
    EXPECT_EQ(list.Order(0, b), L"b2,b1");
    EXPECT_TRUE(list.Sub()->Sorter()->IsSortedBy(5)) << "OnCompare may look at any value";

    // Taking a column out of the sort-by list ends its sorting state.
    list.Sub()->SetOnCompare(nullptr);
    list.Sub()->ClearSortBy();
    EXPECT_EQ(name->SortDirection(), TDir::sdNone);
    // With OnCompare cleared and the sort-by list empty, the sorter reports that no sorting is
    // available.
    EXPECT_FALSE(list.Sub()->Sorter()->IsSortingAvailable());
}

TEST(TreeListSorting, NoSortWhileEditing) {
    TRealTreeList list;
    TORBTreeListColumn *name = list.AddColumn(L"Name", 120);
    list.Add({L"b"});
    TORBTreeListNode *a = list.Add({L"a"});
    // Lays the rows out and pumps messages before the editor opens on one of them.
    list.Refresh();
    list.Sub()->OptionsBehavior()->SetEditing(true);
    list.Sub()->StartEditing(a, name);
    ASSERT_TRUE(list.Sub()->EditingController()->IsEditing());
    // The sort key is set up by hand, not through SetSortBy, so only the explicit Sort calls below
    // can reorder the nodes.
    list.Sub()->Sorter()->SortByList()->Add(name);
    name->SetSortDirection(TDir::sdAscending);
    list.Sub()->Sorter()->Sort(false);
    EXPECT_EQ(list.Order(), L"b,a") << "skipped while the editor is open";
    // Once the editor is closed, the same Sort call goes through.
    list.Sub()->EditingController()->Close(0, false);
    list.Sub()->Sorter()->Sort(false);
    EXPECT_EQ(list.Order(), L"a,b");
}

TEST(TreeListSorting, GroupingByColumnsAndByEvent) {
    TRealTreeList list;
    TORBTreeListColumn *name = list.AddColumn(L"Name", 120);
    TORBTreeListColumn *kind = list.AddColumn(L"Kind", 80);
    TORBTreeListColumn *size = list.AddColumn(L"Size", 80);
    list.Sub()->OptionsBehavior()->SetGroups(true);
    list.Add({L"song", L"Media", L"big"});
    list.Add({L"notes", L"Text", L"small"});
    list.Add({L"clip", L"Media", L"small"});
    list.Add({L"letter", L"Text", L"small"});
    list.Add({L"film", L"Media", L"big"});

    // Lists each group as "caption:node count", joined by "|".
    auto captions = [&] {
        std::wstring text;
        for (int32_t i = 0; i < list.Sub()->GroupCount(); ++i)
            text += (i ? L"|" : L"") + list.Sub()->GroupItems(i)->Caption() + L":" +
                    std::to_wstring(list.Sub()->GroupItems(i)->Links()->Count());
        return text;
    };

    // One column: the groups come in the order of their first node; the nodes follow group by group.
    list.Sub()->Sorter()->GroupByList()->Add(kind);
    // After the group-by list is edited, this change notice rebuilds the groups.
    list.Sub()->Changed(tlcnGrouping);
    EXPECT_EQ(captions(), L"Media:3|Text:2");
    EXPECT_EQ(list.Order(), L"song,clip,film,notes,letter");
    // IsGroupedBy takes a column index; kind is column 1.
    EXPECT_TRUE(list.Sub()->Sorter()->IsGroupedBy(1));
    EXPECT_FALSE(list.Sub()->Sorter()->IsGroupedBy(0));
    EXPECT_FALSE(list.Sub()->Sorter()->IsGroupedBy(9)) << "an index outside the columns";

    // Sorting keeps the groups together, sorted within.
    list.Sub()->SetSortBy(name, TDir::sdAscending, true);
    // The groups keep their places, and each is sorted by name inside: clip, film, song, then
    // letter, notes.
    EXPECT_EQ(list.Order(), L"clip,film,song,letter,notes");

    // Two columns: the values joined.
    list.Sub()->Sorter()->GroupByList()->Add(size);
    list.Sub()->Changed(tlcnGrouping);
    // The groups follow their first node in the current order: clip (Media / small), film (Media /
    // big), then letter (Text / small). Song joins film under Media / big.
    EXPECT_EQ(captions(), L"Media / small:1|Media / big:2|Text / small:2");
    EXPECT_EQ(list.Order(), L"clip,film,song,letter,notes");

    // The program's groups replace the columns: by the first letter.
    list.Sub()->SetOnGetNodeGroup(
        [](TObject *, TORBTreeListNode *node, std::wstring &group) { group = node->Values(0).substr(0, 1); });
    // Setting the handler regroups without a Changed call. Each name has its own first letter, so
    // there are five groups of one node each.
    EXPECT_EQ(captions(), L"c:1|f:1|l:1|n:1|s:1");
    EXPECT_EQ(list.Order(), L"clip,film,letter,notes,song");
    // With the handler set, index 0 counts as grouped even though it is not in the group-by list.
    EXPECT_TRUE(list.Sub()->Sorter()->IsGroupedBy(0));

    // Groups off: every node leaves its group and the empty groups go.
    list.Sub()->SetOnGetNodeGroup(nullptr);
    list.Sub()->OptionsBehavior()->SetGroups(false);
    list.Sub()->Changed(tlcnGrouping);
    EXPECT_EQ(list.Sub()->GroupCount(), 0);
    for (int32_t i = 0; i < list.Root()->ChildrenCount(); ++i) EXPECT_EQ(list.Root()->Children(i)->Group(), nullptr);
    // Turning groups off leaves the nodes in the order the last sort and grouping gave them.
    EXPECT_EQ(list.Order(), L"clip,film,letter,notes,song");
}

TEST(TreeListSorting, CompareByGroupPutsNodesWithoutAGroupFirst) {
    TRealTreeList list;
    TORBTreeListNode *a = list.Add({L"a"});
    TORBTreeListNode *b = list.Add({L"b"});
    TORBTreeListNode *c = list.Add({L"c"});
    a->SetGroup(list.Sub()->Groups()->GetGroup(L"Beta"));
    b->SetGroup(list.Sub()->Groups()->GetGroup(L"Alpha"));
    TORBTreeListSorter *sorter = list.Sub()->Sorter();
    EXPECT_EQ(sorter->CompareByGroup(a, a), 0);
    // c has no group, so it sorts before any grouped node.
    EXPECT_LT(sorter->CompareByGroup(c, a), 0);
    EXPECT_GT(sorter->CompareByGroup(a, c), 0);
    // Captions decide between groups: "Beta" compares after "Alpha".
    EXPECT_GT(sorter->CompareByGroup(a, b), 0) << "by the captions";
    EXPECT_LT(sorter->CompareByGroup(b, a), 0);
}

} // namespace
