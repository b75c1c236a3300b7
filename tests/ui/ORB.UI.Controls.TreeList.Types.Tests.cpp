// The tree list's data model: lazy children, the tree's structure, check states, values,
// paths, groups and columns, against a recording tree list.
#include "ORB.UI.Controls.TreeList.TestSupport.h"

#include "ORB.UI.Controls.TreeList.Types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Adds a child whose only value is the given text and returns it. The first value is what the
// Find, path and value checks below read, so each test builds its tree by text in one line.
TORBTreeListNode *Add(TORBTreeListNode *parent, const std::wstring &text) { return parent->AddChild({text}); }

// Gives the path functions one segment per node, its first value. The same callback serves both
// finding a node by path and building a node's path.
std::wstring PathPart(TORBTreeListNode *node) { return node->Values(0); }

} // namespace

// ---------------------------------------------------------------------------------------
// Lazy children

TEST(TreeListNode, AnnouncedChildrenLoadOnceWhateverTheHandlerAdds) {
    // One pass each with a handler that adds none, one and three children. The load must run once
    // whichever it is, and with none the node must stop announcing children.
    for (int added : {0, 1, 3}) {
        TTreeListProbe list;
        TORBTreeListNode *node = Add(list.Root(), L"folder");
        node->SetHasChildren(true);
        // Captures `added` by reference, so each pass's handler adds that pass's count. The
        // handler only runs when the announced children are first asked for.
        list.OnPopulate = [&](TORBTreeListNode *n) {
            for (int i = 0; i < added; ++i) Add(n, std::to_wstring(i));
        };
        // Announced but not loaded yet: the node still reports children before the handler has
        // run.
        EXPECT_TRUE(node->GetHasChildren());
        // Asking for the count is what loads. A second ask, and then the expansion, must not run
        // the handler again.
        EXPECT_EQ(node->ChildrenCount(), added);
        EXPECT_EQ(node->ChildrenCount(), added);
        node->SetExpanded(true);
        EXPECT_EQ(node->GetChild() != nullptr, added > 0);
        EXPECT_EQ(list.Populated, std::vector<TORBTreeListNode *>{node}) << added << " children";
        // After loading, the flag follows the real children: with 0 added it turns false, with 1
        // or 3 it stays true.
        EXPECT_EQ(node->GetHasChildren(), added > 0);
        // Loading must leave no long operation and no update lock open behind it.
        EXPECT_EQ(list.LongOperations, 0);
        EXPECT_EQ(list.LockCount, 0);
    }
}

// Find, IsChild, a recursive EnumChildren and a recursive collapse all walk the tree. None of them
// may run the handler, so the lazy folder's "hidden" child never exists here.
TEST(TreeListNode, LookingAtChildrenDoesNotLoadThem) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *lazy = Add(list.Root(), L"lazy");
    lazy->SetHasChildren(true);
    list.OnPopulate = [](TORBTreeListNode *n) { Add(n, L"hidden"); };
    TORBTreeListNode *found = nullptr;
    EXPECT_FALSE(list.Root()->Find(found, L"hidden", 0, true));
    EXPECT_FALSE(list.Root()->IsChild(nullptr));
    int seen = 0;
    // Only the two top-level nodes exist to be visited, so the count is 2.
    list.Root()->EnumChildren([&](TORBTreeListNode *) { ++seen; }, true);
    list.Root()->ExpandCollapseChildren(false, true);
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(list.Populated.empty());
    // With false as the last argument the search for "A" finds the node whose value is "a".
    EXPECT_TRUE(list.Root()->Find(found, L"A", 0, false));
    EXPECT_EQ(found, a);
}

// A load under a collapsed parent adds no rows, so no change may be reported. Once the parent is
// open, the same expansion reports the same value 8 as expanding the parent itself.
TEST(TreeListNode, ExpandingUnderACollapsedParentLoadsButChangesNoRows) {
    TTreeListProbe list;
    TORBTreeListNode *parent = Add(list.Root(), L"p");
    TORBTreeListNode *child = Add(parent, L"c");
    child->SetHasChildren(true);
    // Drains what building the tree reported, so each later check sees only its own step's
    // changes.
    list.TakeChanges();
    // The handler is unset here, so the load adds nothing, and any report could only come from the
    // expansion.
    child->SetExpanded(true); // the handler adds nothing: only the expansion could report
    EXPECT_EQ(list.Populated, std::vector<TORBTreeListNode *>{child});
    EXPECT_EQ(list.TakeChanges(), 0u);
    child->SetExpanded(false);
    EXPECT_EQ(list.TakeChanges(), 0u);
    parent->SetExpanded(true);
    EXPECT_EQ(list.TakeChanges(), 8u);
    child->SetExpanded(true);
    EXPECT_EQ(list.TakeChanges(), 8u);
    // Expanding again after the collapse reuses the loaded state: still one load.
    EXPECT_EQ(list.Populated.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// Structure

TEST(TreeListNode, ParentThatWouldMakeACycleIsRefusedAndTheTreeStays) {
    // Makes a its own parent, then a child of b, then a child of c. Each would put a inside its
    // own subtree.
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(a, L"b");
    TORBTreeListNode *c = Add(b, L"c");
    // Each attempt must throw with the message "Invalid Parent". The loop then confirms that
    // nothing moved.
    for (TORBTreeListNode *target : {a, b, c}) {
        try {
            a->SetParent(target);
            FAIL() << "no exception";
        } catch (const EORBTreeListException &e) { EXPECT_STREQ(e.what(), "Invalid Parent"); }
    }
    EXPECT_EQ(a->Parent(), list.Root());
    EXPECT_EQ(b->Parent(), a);
    EXPECT_EQ(c->Parent(), b);
    EXPECT_EQ(list.Root()->ChildrenCount(), 1);
    // Levels count from the root's children at 0, so c, two steps below a, is at level 2.
    EXPECT_EQ(c->Level(), 2);
    EXPECT_EQ(c->TopLevelNode(), a);
    EXPECT_EQ(a->Level(), 0);
}

// The value taken after the move is compared whole, so a missing or an extra change bit fails the
// test.
TEST(TreeListNode, MovingANodeReportsStructureSortingAndGrouping) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(list.Root(), L"b");
    TORBTreeListNode *c = Add(list.Root(), L"c");
    list.TakeChanges();
    c->SetParent(a);
    EXPECT_EQ(list.TakeChanges(), 200u);
    EXPECT_EQ(a->ChildrenCount(), 1);
    EXPECT_EQ(list.Root()->ChildrenCount(), 2);
    // With c gone, the root holds a and b only, so the sibling links and b's index close up: b is
    // at index 1 with nothing after it.
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(b->PrevSibling(), a);
    EXPECT_EQ(b->NextSibling(), nullptr);
    EXPECT_EQ(b->Index(), 1);
    // IsChild sees descendants at any depth: the root finds c through a, while b, a sibling, does
    // not.
    EXPECT_TRUE(list.Root()->IsChild(c));
    EXPECT_TRUE(a->IsChild(c));
    EXPECT_FALSE(b->IsChild(c));
    EXPECT_FALSE(c->IsChild(a));
}

// The subtree is a, its three children and their three grandchildren: 7 nodes. Each must be
// announced as removed exactly once, and a's group link must go with it.
TEST(TreeListNode, FreeingANodeFreesItsSubtreeAndAnnouncesEachNodeOnce) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *keep = Add(list.Root(), L"keep");
    std::vector<TORBTreeListNode *> subtree{a};
    for (int i = 0; i < 3; ++i) {
        TORBTreeListNode *child = Add(a, L"c" + std::to_wstring(i));
        subtree.push_back(child);
        subtree.push_back(Add(child, L"g"));
    }
    TORBTreeListGroups groups(&list);
    a->SetGroup(groups.GetGroup(L"G"));
    FreeObject(a);
    // The count check catches extra announcements for nodes outside the subtree. The loop catches
    // any node announced twice.
    EXPECT_EQ(list.Removed.size(), subtree.size());
    for (TORBTreeListNode *node : subtree) EXPECT_EQ(list.Removed[node], 1);
    EXPECT_EQ(list.Root()->ChildrenCount(), 1);
    EXPECT_EQ(list.Root()->Children(0), keep);
    EXPECT_EQ(groups.GetGroup(L"G")->Links()->Count(), 0);
}

// Here TTreeListProbe does not take the removed node out itself. The node must still leave its
// parent's children and its group's links as it is freed.
TEST(TreeListNode, AFreedNodeLeavesItsParentAndGroupEvenWhenTheTreeListDoesNotDetachIt) {
    TTreeListProbe list;
    list.DetachRemoved = false;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(list.Root(), L"b");
    TORBTreeListGroups groups(&list);
    a->SetGroup(groups.GetGroup(L"G"));
    FreeObject(a);
    ASSERT_EQ(list.Root()->ChildrenCount(), 1);
    EXPECT_EQ(list.Root()->Children(0), b);
    EXPECT_EQ(groups.GetGroup(L"G")->Links()->Count(), 0);
    // Deleting the children afterwards frees b, reported once, with nothing left of a.
    list.Root()->DeleteChildren();
    EXPECT_EQ(list.Root()->ChildrenCount(), 0);
    EXPECT_EQ(list.Removed[b], 1);
}

// The list holds c and a. c counts as a child because a is listed above it, and b as well. a, with
// no listed ancestor, and d, unrelated, do not.
TEST(TreeListNodeList, IsChildSeesOnlyDescendantsOfTheListedNodes) {
    // What a deletion of selected nodes needs: a node whose ancestor is also listed goes
    // with that ancestor and must not be freed on its own.
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(a, L"b");
    TORBTreeListNode *c = Add(b, L"c");
    TORBTreeListNode *d = Add(list.Root(), L"d");
    TORBTreeListNodeList selection;
    selection.Add(c);
    selection.Add(a);
    EXPECT_TRUE(selection.IsChild(c));
    EXPECT_TRUE(selection.IsChild(b));
    EXPECT_FALSE(selection.IsChild(a));
    EXPECT_FALSE(selection.IsChild(d));
}

// Keeps the listed nodes that have no listed ancestor, in list order. From e,c,a,d: e goes (d is
// listed), c goes (under a), giving a,d. Once d is removed, e stays and leads: e,a.
TEST(TreeListNodeList, OutermostNodesKeepListOrderAndSkipCoveredNodes) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(a, L"b"); // not listed
    TORBTreeListNode *c = Add(b, L"c"); // under a listed grandparent
    TORBTreeListNode *d = Add(list.Root(), L"d");
    TORBTreeListNode *e = Add(d, L"e"); // its parent is not listed
    TORBTreeListNodeList listed;
    for (TORBTreeListNode *node : {e, c, a, d}) listed.Add(node);
    EXPECT_EQ(obTreeListOutermostNodes(listed), (std::vector<TORBTreeListNode *>{a, d}));
    listed.Remove(d);
    EXPECT_EQ(obTreeListOutermostNodes(listed), (std::vector<TORBTreeListNode *>{e, a}));
    EXPECT_TRUE(obTreeListOutermostNodes(TORBTreeListNodeList()).empty());
}

// The selection of a whole list is deleted through this: the work must grow with the nodes, not
// with their square. Every node of the tree is looked at once plus once per listed node (the walk
// that meets an answered node), whatever the shape: a long chain, a wide level, or both.
TEST(TreeListNodeList, OutermostNodesLookAtEachNodeOnce) {
    // Three shapes: a deep chain, a wide level, and a chain ending in a wide level. Each is tested
    // with every node listed and with only the leaves listed.
    struct {
        const char *shape;
        int32_t chain, width; // a chain of `chain` nodes, the last with `width` children
    } cases[] = {{"chain", 3000, 0}, {"flat", 0, 20000}, {"chain then flat", 2000, 10000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        TTreeListProbe list;
        TORBTreeListNodeList everything, leaves;
        TORBTreeListNode *parent = list.Root();
        // Each new link becomes the parent of the next, so the chain is c.chain levels deep. The
        // leaves hang off its last link, or off the root when chain is 0.
        for (int32_t i = 0; i < c.chain; ++i) everything.Add(parent = Add(parent, L"link"));
        for (int32_t i = 0; i < c.width; ++i) {
            TORBTreeListNode *leaf = Add(parent, L"leaf");
            everything.Add(leaf);
            leaves.Add(leaf);
        }
        const int64_t treeSize = 1 + c.chain + c.width; // with the root
        // The chain case has no leaves, so its leaves-only list is empty and skipped.
        for (TORBTreeListNodeList *listed : {&everything, &leaves}) {
            if (listed->Count() == 0) continue;
            int64_t steps = 0;
            // The optional counter reports how many nodes the walk looked at.
            const std::vector<TORBTreeListNode *> outermost = obTreeListOutermostNodes(*listed, &steps);
            ASSERT_FALSE(outermost.empty());
            EXPECT_EQ(outermost.front(), listed->First());
            // With all nodes listed under a chain, only the first link is outermost. For a flat
            // level, or with only leaves listed, every listed node is. For example, "chain then
            // flat" with everything listed: 12,000 in, 1 out.
            EXPECT_EQ(static_cast<int32_t>(outermost.size()), listed == &leaves || c.chain == 0 ? listed->Count() : 1);
            // A linear bound. For the flat case with everything listed that is 20,001 + 20,000 =
            // 40,001 steps at most.
            EXPECT_LE(steps, treeSize + listed->Count());
        }
    }
}

// Deleting a selection takes its nodes out of their parents and groups through this. One node at
// a time, each looks for itself in the list and the rest of the list moves up: quadratic when
// the nodes come in another order than the list's (a selection made bottom up, or before a sort).
// Here every list is gone through once, whatever the order, and the nodes left keep theirs.
TEST(TreeListNodeList, DetachingNodesGoesThroughEachListOnce) {
    // 20,000 siblings under one parent, all in one group, so both lists are long enough for
    // quadratic work to show.
    constexpr int32_t kCount = 20000;
    struct {
        const char *order;
        bool reversed;
        int32_t every; // every n-th node is detached
    } cases[] = {{"all, in list order", false, 1}, {"all, bottom up", true, 1}, {"every third, bottom up", true, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        TTreeListProbe list;
        TORBTreeListGroups groups(&list);
        TORBTreeListGroup *group = groups.GetGroup(L"g");
        TORBTreeListNode *other = Add(list.Root(), L"other"); // a second parent, left alone
        TORBTreeListNode *parent = Add(list.Root(), L"parent");
        std::vector<TORBTreeListNode *> detached, kept;
        for (int32_t i = 0; i < kCount; ++i) {
            TORBTreeListNode *node = Add(parent, std::to_wstring(i));
            node->SetGroup(group);
            (i % c.every == 0 ? detached : kept).push_back(node);
        }
        // The first detached node has a child of its own, to check that detaching moves only the
        // listed node and not its subtree.
        TORBTreeListNode *grandchild = Add(detached.front(), L"grandchild");
        Add(other, L"stays");
        // Reversing hands the nodes over bottom up, the opposite of the parent's and the group's
        // order.
        if (c.reversed) std::reverse(detached.begin(), detached.end());
        list.TakeChanges();

        int64_t steps = 0;
        // Bound of 40,000: the parent's 20,000 children plus the group's 20,000 links, each
        // visited once.
        obTreeListDetachNodes(detached, &steps);
        EXPECT_LE(steps, 2 * kCount); // the parent's children and the group's links, once each
        EXPECT_EQ(list.TakeChanges() & cccnStruct, cccnStruct);
        ASSERT_EQ(parent->ChildrenCount(), static_cast<int32_t>(kept.size()));
        ASSERT_EQ(group->Links()->Count(), static_cast<int32_t>(kept.size()));
        // The kept nodes must keep their original relative order, both under the parent and in the
        // group.
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(parent->Children(static_cast<int32_t>(i)), kept[i]);
            EXPECT_EQ(group->Links()->Items(static_cast<int32_t>(i)), kept[i]);
        }
        for (TORBTreeListNode *node : detached) {
            EXPECT_EQ(node->Parent(), nullptr);
            EXPECT_EQ(node->Group(), nullptr);
        }
        // After reversal the node that held the grandchild is last in the vector. Either way, the
        // grandchild still hangs from it.
        EXPECT_EQ(grandchild->Parent(), c.reversed ? detached.back() : detached.front());
        EXPECT_EQ(other->ChildrenCount(), 1);
        // Detached nodes are ordinary nodes again: they can be added back, and they free their subtree.
        detached.front()->SetParent(parent);
        EXPECT_EQ(parent->Children(parent->ChildrenCount() - 1), detached.front());
        // Freeing the detached nodes frees their subtrees too: the grandchild is announced exactly
        // once.
        for (TORBTreeListNode *node : detached) FreeObject(node);
        EXPECT_EQ(list.Removed[grandchild], 1);
    }
}

// Assign copies values, tag, image index and children. It replaces the target's old child, and a
// lazy child stays lazy in the copy.
TEST(TreeListNode, AssignCopiesValuesFieldsAndLoadedAndLazyChildren) {
    TTreeListProbe list;
    TORBTreeListNode *source = Add(list.Root(), L"s");
    // AddValues appends after the existing "s", so the source holds three values: "s", "one",
    // "two".
    source->AddValues({L"one", L"two"});
    source->SetTag(42);
    source->SetImageIndex(3);
    Add(source, L"x");
    TORBTreeListNode *lazy = Add(source, L"lazy");
    lazy->SetHasChildren(true);
    list.OnPopulate = [](TORBTreeListNode *n) { Add(n, L"loaded"); };
    TORBTreeListNode *copy = Add(list.Root(), L"old");
    Add(copy, L"old child");
    copy->Assign(source);
    EXPECT_EQ(copy->ValuesCount(), 3);
    EXPECT_EQ(copy->Values(2), L"two");
    EXPECT_EQ(copy->Tag(), 42);
    EXPECT_EQ(copy->ImageIndex(), 3);
    ASSERT_EQ(copy->ChildrenCount(), 2);
    EXPECT_EQ(copy->Children(0)->Values(0), L"x");
    // The copy of the lazy child loads through the same handler, giving its first child the value
    // "loaded".
    EXPECT_EQ(copy->Children(1)->Children(0)->Values(0), L"loaded");
    // A node never takes a copy of its own subtree: clearing first would free the source.
    EXPECT_THROW(source->Assign(lazy), EORBTreeListException);
    EXPECT_EQ(source->ChildrenCount(), 2);
    // Nor of an ancestor's: the copy would keep meeting itself among the children it copies.
    TORBTreeListNode *loaded = lazy->Children(0);
    // loaded assigning from its parent, then its grandparent, must throw each time, leaving its
    // value and its empty children untouched.
    for (TORBTreeListNode *ancestor : {lazy, source}) {
        EXPECT_THROW(loaded->Assign(ancestor), EORBTreeListException);
        EXPECT_EQ(loaded->Values(0), L"loaded");
        EXPECT_EQ(loaded->ChildrenCount(), 0);
    }
    // Assigning a node to itself changes nothing: 3 values and 2 children remain.
    source->Assign(source);
    EXPECT_EQ(source->ValuesCount(), 3);
    EXPECT_EQ(source->ChildrenCount(), 2);
}

// ---------------------------------------------------------------------------------------
// Check states

TEST(TreeListNode, CheckStatesFollowTheAutoCheckOptions) {
    // One row per combination of the two auto-check options. It says what to check and the states
    // and number of check events that must follow.
    struct Case {
        bool parents, children;
        bool checkFirstChild; // check one child
        bool checkParent;     // then check the parent
        TCheckBoxState parentState;
        TCheckBoxState secondChildState;
        int checkedEvents;
    };
    using S = TCheckBoxState;
    // For example, the second row (parents only, first child checked) leaves the parent grayed
    // with one of two children checked, from 1 event. The third row (children only, parent
    // checked) checks parent, both children and the grandchild: 4 events.
    const Case cases[] = {
        {false, false, true, false, S::cbUnchecked, S::cbUnchecked, 1},
        {true, false, true, false, S::cbGrayed, S::cbUnchecked, 1},
        {false, true, false, true, S::cbChecked, S::cbChecked, 4}, // parent + 2 children + grandchild
        {true, true, true, false, S::cbGrayed, S::cbUnchecked, 1},
        {true, true, false, true, S::cbChecked, S::cbChecked, 4},
        {false, false, false, true, S::cbChecked, S::cbUnchecked, 1},
    };
    for (const Case &c : cases) {
        TTreeListProbe list;
        list.AutoCheckParents = c.parents;
        list.AutoCheckChildren = c.children;
        TORBTreeListNode *parent = Add(list.Root(), L"p");
        TORBTreeListNode *first = Add(parent, L"1");
        TORBTreeListNode *second = Add(parent, L"2");
        TORBTreeListNode *grandchild = Add(second, L"g");
        list.TakeChanges();
        if (c.checkFirstChild) first->SetChecked(true);
        if (c.checkParent) parent->SetChecked(true);
        SCOPED_TRACE(testing::Message() << "parents " << c.parents << " children " << c.children);
        EXPECT_EQ(parent->CheckBoxState(), c.parentState);
        EXPECT_EQ(second->CheckBoxState(), c.secondChildState);
        // The grandchild is reached only by checking downwards, so it is checked only when
        // children auto-check and the parent was checked.
        EXPECT_EQ(grandchild->Checked(), c.children && c.checkParent);
        EXPECT_EQ(static_cast<int>(list.Checked.size()), c.checkedEvents);
        // Every case must report the check-state change bit, whatever else it reports.
        EXPECT_EQ(list.TakeChanges() & tlcnCheckState, tlcnCheckState);
    }
}

// With children auto-checking, a child added under a checked parent comes in checked. So does a
// node moved under it from an unchecked parent.
TEST(TreeListNode, WithAutoCheckChildrenANewChildTakesItsParentsCheck) {
    TTreeListProbe list;
    list.AutoCheckChildren = true;
    TORBTreeListNode *checked = Add(list.Root(), L"checked");
    checked->SetChecked(true);
    TORBTreeListNode *unchecked = Add(list.Root(), L"unchecked");
    EXPECT_TRUE(Add(checked, L"c")->Checked());
    EXPECT_FALSE(Add(unchecked, L"u")->Checked());
    TORBTreeListNode *moved = Add(unchecked, L"m");
    moved->SetParent(checked);
    EXPECT_TRUE(moved->Checked());
}

// Unchecking an already unchecked node must report no change and no check event.
TEST(TreeListNode, SettingTheSameCheckValueReportsNothing) {
    TTreeListProbe list;
    TORBTreeListNode *node = Add(list.Root(), L"n");
    list.TakeChanges();
    node->SetChecked(false);
    EXPECT_EQ(list.TakeChanges(), 0u);
    EXPECT_TRUE(list.Checked.empty());
}

// An empty list reads unchecked, and setting its state must do nothing. With locked checked and a,
// b unchecked, the list reads grayed.
TEST(TreeListNodeList, CheckStateOfListsAndSettingIt) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(list.Root(), L"b");
    TORBTreeListNode *locked = Add(list.Root(), L"locked");
    locked->SetChecked(true);
    locked->SetCheckMarkEnabled(false);
    TORBTreeListNodeList nodes;
    EXPECT_EQ(nodes.CheckState(), TCheckBoxState::cbUnchecked);
    nodes.SetCheckState(TCheckBoxState::cbChecked); // empty: nothing, no crash
    for (TORBTreeListNode *n : {a, b, locked}) nodes.Add(n);
    EXPECT_EQ(nodes.CheckState(), TCheckBoxState::cbGrayed);
    // Setting grayed on a list changes no node: a stays unchecked.
    nodes.SetCheckState(TCheckBoxState::cbGrayed);
    EXPECT_FALSE(a->Checked());
    // The locked node has its check mark disabled, so unchecking the list leaves it checked.
    nodes.SetCheckState(TCheckBoxState::cbUnchecked);
    EXPECT_TRUE(locked->Checked());
    nodes.SetCheckState(TCheckBoxState::cbChecked);
    EXPECT_EQ(nodes.CheckState(), TCheckBoxState::cbChecked);
    list.Checked.clear();
    list.TakeChanges();
    nodes.SetCheckState(TCheckBoxState::cbUnchecked);
    // Only the two changeable nodes fire, walked from the end of the list (b before a), and all in
    // one delivered update.
    EXPECT_EQ(list.Checked, (std::vector<TORBTreeListNode *>{b, a})); // last first
    EXPECT_EQ(list.Delivered.size(), 1u);                             // one update
    // With locked still checked and the others unchecked, the list reads grayed again.
    EXPECT_EQ(nodes.CheckState(), TCheckBoxState::cbGrayed);
}

// ---------------------------------------------------------------------------------------
// Values

TEST(TreeListStringNode, SettingAValueBeyondTheEndFillsTheGapWithEmptyStrings) {
    TTreeListProbe list;
    // A node created with no values at all.
    TORBTreeListNode *node = list.Root()->AddChild();
    list.ValuesChanged.clear();
    // Writing index 5 on an empty node makes 6 values, indexes 0–4 empty.
    node->SetValue(5, L"five");
    EXPECT_EQ(node->ValuesCount(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(node->Values(i), L"");
    EXPECT_EQ(node->Values(5), L"five");
    // Reading past the end, or at a negative index, gives an empty string rather than failing.
    EXPECT_EQ(node->Values(6), L"");
    EXPECT_EQ(node->Values(-1), L"");
    node->SetValue(5, L"five");  // the same: nothing
    node->SetValue(-2, L"none"); // negative: ignored
    node->SetValue(5, L"Five");  // case counts
    // Of the three calls, only the first write and the change of case are reported: {5, 5}.
    EXPECT_EQ(list.ValuesChanged, (std::vector<int32_t>{5, 5}));
    // Adding nothing returns -1. Adding two to 6 values puts them at 6 and 7 and returns the last
    // index, 7.
    EXPECT_EQ(node->AddValues({}), -1);
    EXPECT_EQ(node->AddValues({L"x", L"y"}), 7);
    node->ClearValues();
    EXPECT_EQ(node->ValuesCount(), 0);
    // Clearing reports the change with index -1.
    EXPECT_EQ(list.ValuesChanged.back(), -1);
}

namespace {
// Reads every value in index order, for whole-node comparisons.
std::vector<std::wstring> AllValues(TORBTreeListNode *node) {
    std::vector<std::wstring> values;
    for (int32_t i = 0; i < node->ValuesCount(); ++i) values.push_back(node->Values(i));
    return values;
}
} // namespace

// The values share one block: a change of one value's length must leave its neighbours whole.
TEST(TreeListStringNode, ChangingOneValueKeepsTheOthers) {
    TTreeListProbe list;
    // Four values, one of them empty, with lengths that change below in both directions.
    TORBTreeListNode *node = list.Root()->AddChild({L"alpha", L"", L"a much longer third value", L"4"});
    node->SetValue(1, L"now not empty");
    node->SetValue(2, L"c");
    node->SetValue(0, L"");
    EXPECT_EQ(AllValues(node), (std::vector<std::wstring>{L"", L"now not empty", L"c", L"4"}));
    list.ValuesChanged.clear();
    // "five" and "six" land at 4 and 5. The last index, 5, is returned.
    EXPECT_EQ(node->AddValues({L"five", L"six"}), 5);
    EXPECT_EQ(list.ValuesChanged, (std::vector<int32_t>{4, 5})); // one change per value added
    EXPECT_EQ(AllValues(node), (std::vector<std::wstring>{L"", L"now not empty", L"c", L"4", L"five", L"six"}));
    std::wstring_view peeked;
    ASSERT_TRUE(node->PeekValue(4, peeked));
    EXPECT_EQ(peeked, L"five");
    // Peeking past the end succeeds with an empty view.
    ASSERT_TRUE(node->PeekValue(9, peeked));
    EXPECT_EQ(peeked, L"");
}

TEST(TreeListStringNode, CapacityBelowTheCountDropsTheValuesBeyondIt) {
    // Setting the capacity above the count keeps the values. Setting it below drops those beyond
    // it: capacity 2 keeps "one", "two".
    TTreeListProbe list;
    TORBTreeListNode *node = list.Root()->AddChild({L"one", L"two", L"three"});
    node->SetValuesCapacity(10);
    EXPECT_EQ(node->ValuesCapacity(), 10);
    EXPECT_EQ(AllValues(node), (std::vector<std::wstring>{L"one", L"two", L"three"}));
    node->SetValuesCapacity(2);
    EXPECT_EQ(node->ValuesCapacity(), 2);
    EXPECT_EQ(AllValues(node), (std::vector<std::wstring>{L"one", L"two"}));
    // Adding after a cut appends at index 2, beyond the capacity of 2 that was just set.
    node->AddValue(L"again three");
    EXPECT_EQ(AllValues(node), (std::vector<std::wstring>{L"one", L"two", L"again three"}));
    // Zero empties the node. A negative capacity must throw.
    node->SetValuesCapacity(0);
    EXPECT_EQ(node->ValuesCount(), 0);
    EXPECT_THROW(node->SetValuesCapacity(-1), EArgumentOutOfRangeException);
}

namespace {
// Overrides reading so the node class holds no values. Storing one must then fail.
class TValuelessNode : public TORBTreeListNode {
public:
    using TORBTreeListNode::TORBTreeListNode;
    std::wstring GetValue(int32_t) const override { return L""; }
    int32_t GetValuesCount() const override { return 0; }
};
} // namespace

TEST(TreeListNode, ANodeClassWithoutValuesRefusesToStoreOne) {
    TTreeListProbe list;
    // Made on its own for the list, not added under the root.
    TOwned<TValuelessNode> node = New<TValuelessNode>(&list);
    try {
        // Must throw ENotSupportedException naming the class and SetValue.
        node->AddValue(L"x");
        FAIL() << "no exception";
    } catch (const ENotSupportedException &e) { EXPECT_STREQ(e.what(), "TValuelessNode.SetValue"); }
}

// ---------------------------------------------------------------------------------------
// Paths

TEST(TreeListPaths, FindByPathAcceptsBothSeparators) {
    // A small drive tree with a lazy "Users" folder. "Win" is a prefix of "Windows", so a match
    // must end at a separator and not in the middle of a name.
    TTreeListProbe list;
    TORBTreeListNode *c = Add(list.Root(), L"C:");
    TORBTreeListNode *windows = Add(c, L"Windows");
    TORBTreeListNode *sys = Add(windows, L"System32");
    TORBTreeListNode *win = Add(c, L"Win"); // a prefix of "Windows" without a separator after it
    TORBTreeListNode *lazy = Add(c, L"Users");
    lazy->SetHasChildren(true);
    list.OnPopulate = [](TORBTreeListNode *n) { Add(n, L"Public"); };
    struct Case {
        std::wstring path;
        bool ignoreCase, exact;
        TORBTreeListNode *expected;
    };
    // Either separator, mixed, with or without a trailing one, reaches System32. Without
    // ignoreCase the lowercase path matches nothing. With exact off, a miss under Windows returns
    // Windows, the deepest match. An empty or unknown top level returns null.
    const Case cases[] = {
        {L"C:\\Windows\\System32", false, true, sys},
        {L"C:/Windows/System32/", false, true, sys},
        {L"C:\\Windows/System32\\", false, true, sys},
        {L"c:\\windows\\system32", true, true, sys},
        {L"c:\\windows\\system32", false, true, nullptr},
        {L"c:\\windows\\system32", false, false, nullptr}, // not even the top level matched
        {L"C:\\Win", false, true, win},
        {L"C:\\Windows\\Fonts", false, true, nullptr},
        {L"C:\\Windows\\Fonts", false, false, windows},
        {L"", false, false, nullptr},
        {L"D:", false, false, nullptr},
    };
    // The path goes into the failure message so the failing row can be told apart.
    for (const Case &k : cases)
        EXPECT_EQ(obTreeListFindByPath(list.Root(), k.path, k.ignoreCase, k.exact, PathPart), k.expected)
            << std::string(k.path.begin(), k.path.end());
    // A folder whose children are only announced is loaded on the way down.
    TORBTreeListNode *found = obTreeListFindByPath(list.Root(), L"C:/Users/Public", false, true, PathPart);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Parent(), lazy);
    // A path joins the segments with backslashes and ends with one. The root and null give an
    // empty path.
    EXPECT_EQ(obTreeListGetPath(sys, PathPart), L"C:\\Windows\\System32\\");
    EXPECT_EQ(obTreeListGetPath(list.Root(), PathPart), L"");
    EXPECT_EQ(obTreeListGetPath(nullptr, PathPart), L"");
    // A built path finds its node again.
    EXPECT_EQ(obTreeListFindByPath(list.Root(), obTreeListGetPath(sys, PathPart), false, true, PathPart), sys);
}

// ---------------------------------------------------------------------------------------
// Groups

TEST(TreeListGroups, CaptionsAreCaseSensitiveAndLinksFollowTheNodes) {
    // Captions are case-sensitive: "Music" and "music" are two groups. Asking for a caption again
    // returns the same group.
    TTreeListProbe list;
    TORBTreeListGroups groups(&list);
    TORBTreeListGroup *upper = groups.GetGroup(L"Music");
    TORBTreeListGroup *lower = groups.GetGroup(L"music");
    EXPECT_NE(upper, lower);
    EXPECT_EQ(groups.GetGroup(L"Music"), upper);
    EXPECT_EQ(groups.Count(), 2);
    TORBTreeListNode *a = Add(list.Root(), L"a");
    a->SetGroup(upper);
    // Through the node interface a group acts as its nodes' parent, and the node as the group's
    // child.
    EXPECT_EQ(a->GetParent(), upper);
    EXPECT_EQ(upper->GetChild(), a);
    a->SetGroup(lower);
    EXPECT_EQ(upper->Links()->Count(), 0);
    EXPECT_EQ(lower->Links()->Count(), 1);
    // Detaching a node from its parent also takes it out of its group.
    a->SetParent(nullptr); // leaving the parent leaves the group
    EXPECT_EQ(a->Group(), nullptr);
    EXPECT_EQ(lower->Links()->Count(), 0);
    // With a freed, both groups are empty. RemoveEmpty frees both and reports each: 2 removals.
    FreeObject(a);
    groups.RemoveEmpty();
    EXPECT_EQ(groups.Count(), 0);
    EXPECT_EQ(list.GroupsRemoved.size(), 2u);
    // The index forgot the freed groups: asking again makes new ones.
    EXPECT_EQ(groups.GetGroup(L"Music")->Caption(), L"Music");
    EXPECT_EQ(groups.Count(), 1);
}

TEST(TreeListGroups, MoveReordersByHandAndRefusesForeignGroups) {
    // other belongs to the same list but is a separate group collection. Its groups count as
    // foreign to groups.
    TTreeListProbe list;
    TORBTreeListGroups groups(&list), other(&list);
    std::vector<TORBTreeListGroup *> g;
    for (const wchar_t *caption : {L"A", L"B", L"C", L"D"}) g.push_back(groups.GetGroup(caption));
    auto order = [&] {
        std::wstring s;
        for (int32_t i = 0; i < groups.Count(); ++i) s += groups.Items(i)->Caption();
        return s;
    };
    list.TakeChanges();
    // The index counts positions before the move. Moving A to 3 in ABCD puts it before D: BCAD.
    // Only the groups-moved bit is reported.
    groups.Move(3, {g[0]});
    EXPECT_EQ(order(), L"BCAD");
    EXPECT_EQ(list.TakeChanges(), tlcnGroupsMoved);
    // D, then C, go to the front in the order named; the repeated D is ignored. BCAD becomes DCBA.
    groups.Move(0, {g[3], g[2], g[3]}); // named twice, moved once
    EXPECT_EQ(order(), L"DCBA");
    // Index 4 equals the count, so D goes to the end: CBAD.
    groups.Move(4, {g[3]});
    EXPECT_EQ(order(), L"CBAD");
    try {
        // A group from the other collection must throw before anything moves.
        groups.Move(0, {g[1], other.GetGroup(L"X")});
        FAIL() << "no exception";
    } catch (const EInvalidArgument &e) { EXPECT_STREQ(e.what(), "The group has different owner"); }
    // 5 is past the count of 4 and must throw. The order and the caption lookup stay as they were.
    EXPECT_THROW(groups.Move(5, {g[1]}), EArgumentOutOfRangeException);
    EXPECT_EQ(order(), L"CBAD");
    EXPECT_EQ(groups.GetGroup(L"B"), g[1]); // the index is intact
    EXPECT_EQ(groups.Count(), 4);
}

// Groups are ordered by where their nodes sit in the tree. The group with no nodes goes last
// though it was made first.
TEST(TreeListGroups, SortByNodeIndexPutsEmptyGroupsLastAndNeverOverflows) {
    TTreeListProbe list;
    TORBTreeListGroups groups(&list);
    TORBTreeListGroup *empty = groups.GetGroup(L"empty");
    TORBTreeListGroup *second = groups.GetGroup(L"second");
    TORBTreeListGroup *first = groups.GetGroup(L"first");
    TORBTreeListNode *n0 = Add(list.Root(), L"0");
    TORBTreeListNode *n1 = Add(list.Root(), L"1");
    n0->SetGroup(first);
    n1->SetGroup(second);
    groups.SortByNodeIndex();
    EXPECT_EQ(groups.Items(0), first);
    EXPECT_EQ(groups.Items(1), second);
    EXPECT_EQ(groups.Items(2), empty);
    // Sort data a subtraction could not hold.
    TORBTreeListGroupSortDataComparer comparer;
    first->SetSortData(INT32_MIN);
    empty->SetSortData(INT32_MAX);
    EXPECT_LT(comparer.Compare(first, empty), 0);
    EXPECT_GT(comparer.Compare(empty, first), 0);
    second->SetSortData(-1);
    EXPECT_GT(comparer.Compare(empty, second), 0);
}

// The groups collection lives only inside the block.
TEST(TreeListGroups, NodesForgetGroupsThatAreClearedOrFreed) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(list.Root(), L"b");
    {
        TORBTreeListGroups groups(&list);
        a->SetGroup(groups.GetGroup(L"x"));
        // Clearing the links must also clear the node's own group pointer.
        groups.ClearLinks();
        EXPECT_EQ(a->Group(), nullptr);
        groups.RemoveEmpty();
        // b is still in group y when the collection is destroyed at the end of the block.
        b->SetGroup(groups.GetGroup(L"y"));
    }
    // Destroying the collection detached b from its group.
    EXPECT_EQ(b->Group(), nullptr);
    // With a's pointer already cleared, setting null again must reach no group.
    a->SetGroup(nullptr); // must not touch a freed group
    FreeObject(b);
    EXPECT_EQ(list.Removed[b], 1);
}

// An empty group reads as selected.
TEST(TreeListGroup, SelectionCheckAndExpansionCoverItsNodes) {
    TTreeListProbe list;
    TORBTreeListGroups groups(&list);
    TORBTreeListGroup *group = groups.GetGroup(L"g");
    EXPECT_TRUE(group->Selected()); // empty
    TORBTreeListNode *a = Add(list.Root(), L"a");
    TORBTreeListNode *b = Add(list.Root(), L"b");
    TORBTreeListNode *hidden = Add(b, L"hidden");
    TORBTreeListNode *shown = Add(a, L"shown");
    a->SetExpanded(true);
    a->SetGroup(group);
    b->SetGroup(group);
    // Selecting the group selects its nodes and their shown children. shown sits under the
    // expanded a and is selected; hidden sits under the collapsed b and is not.
    group->SetSelected(true);
    EXPECT_TRUE(a->Selected() && b->Selected() && shown->Selected());
    EXPECT_FALSE(hidden->Selected());
    EXPECT_TRUE(group->Selected());
    // Unselecting one covered node makes the group read unselected.
    shown->SetSelected(false);
    EXPECT_FALSE(group->Selected());
    // Checking the group checks its nodes. Unchecking b alone leaves it grayed.
    group->SetChecked(true);
    EXPECT_EQ(group->CheckBoxState(), TCheckBoxState::cbChecked);
    b->SetChecked(false);
    EXPECT_EQ(group->CheckBoxState(), TCheckBoxState::cbGrayed);
    list.TakeChanges();
    // The second collapse changes nothing, so exactly one delivery, value 8, is expected.
    group->SetExpanded(false);
    group->SetExpanded(false);
    EXPECT_EQ(list.Delivered, std::vector<uint32_t>{8});
    // Expanding the whole collection expands this group.
    groups.SetExpanded(true);
    EXPECT_TRUE(group->Expanded());
}

TEST(TreeListNode, TheTreeListMayRefuseSelection) {
    TTreeListProbe list;
    TORBTreeListNode *a = Add(list.Root(), L"a");
    // The handler overrides every selection request to false.
    list.OnSetSelected = [](TORBTreeListNode *, bool &selected) { selected = false; };
    a->SetSelected(true);
    // The refusal wins, and no update lock is left open.
    EXPECT_FALSE(a->Selected());
    EXPECT_EQ(list.LockCount, 0);
}

namespace {
// An object answering only the hot-track interface. It serves as what TTreeListProbe hands out in
// place of a node or group.
class THotCell : public TObject, public IORBHotTrackObject {
public:
    void UpdateHotTrack(int32_t) override {}
};
} // namespace

TEST(TreeListNode, InterfacesTheNodeLacksAreAnsweredByTheTreeList) {
    TTreeListProbe list;
    TORBTreeListNode *node = Add(list.Root(), L"n");
    TORBTreeListNode *other = Add(list.Root(), L"o");
    TORBTreeListGroups groups(&list);
    TORBTreeListGroup *group = groups.GetGroup(L"g");
    THotCell cell;
    // Stand is the object TTreeListProbe answers for, and StandIn what it answers with.
    list.Stand = node;
    list.StandIn = &cell;
    // An interface the node implements comes from the node itself, even while it is Stand.
    EXPECT_EQ(node->QueryInterface<IORBCheckableObject>(), static_cast<IORBCheckableObject *>(node));
    EXPECT_EQ(node->QueryInterface<IORBHotTrackObject>(), static_cast<IORBHotTrackObject *>(&cell));
    EXPECT_EQ(other->QueryInterface<IORBHotTrackObject>(), nullptr);
    EXPECT_EQ(group->QueryInterface<IORBHotTrackObject>(), nullptr);
    // Switching Stand to the group makes the group's query answer with the cell.
    list.Stand = group;
    EXPECT_EQ(group->QueryInterface<IORBHotTrackObject>(), static_cast<IORBHotTrackObject *>(&cell));
    // What the compound control asks of a node through its interfaces.
    IORBExpandableObject *expandable = node;
    // A node without children cannot toggle. Announcing children is enough to make it toggleable.
    EXPECT_FALSE(expandable->CanToggle());
    node->SetHasChildren(true);
    EXPECT_TRUE(expandable->CanToggle());
    IORBCheckableObject *checkable = node;
    // With the check mark disabled the node cannot be checked by the user. A direct SetChecked
    // through the interface still checks it.
    node->SetCheckMarkEnabled(false);
    EXPECT_FALSE(checkable->CanCheck());
    checkable->SetChecked(true);
    EXPECT_TRUE(checkable->GetChecked());
}
