// ORB.UI.Controls.TreeList.TestSupport.h — a tree list for the data model's tests: it
// answers IORBTreeList as the real sub-class does for the data objects (the update lock
// merges changes, removed nodes are detached, the sort-by and group-by lists are plain
// column lists) and records what it was told.
#pragma once

#include "ORB.UI.Controls.TreeList.Types.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TTreeListProbe : public TObject, public IORBTreeList {
public:
    TTreeListProbe() = default;
    ~TTreeListProbe() override {
        // Nodes first: they still tell this probe that they go.
        FreeObject(FRoot);
        FRoot = nullptr;
    }

    // ---- What the tests set ----
    bool AutoCheckParents = false;
    bool AutoCheckChildren = false;
    bool ColumnOrder = true;
    bool ColumnVisibility = true;
    int32_t BestFit = 0;
    bool DetachRemoved = true; // false: a tree list that forgets to detach a node that goes
    std::function<void(TORBTreeListNode *)> OnPopulate;
    std::function<void(TORBTreeListNode *, bool &)> OnSetSelected;

    // ---- What the probe recorded ----
    std::vector<uint32_t> Delivered; // one entry per outermost EndUpdate or unlocked Changed
    std::vector<TORBTreeListNode *> Populated;
    std::vector<TORBTreeListNode *> Checked;
    std::vector<TORBTreeListGroup *> GroupsRemoved;
    std::map<TORBTreeListNode *, int> Removed; // how often each node was announced as going
    std::vector<int32_t> ValuesChanged;
    int32_t LongOperations = 0;
    int32_t LockCount = 0;

    TORBTreeListColumnList SortBy;
    TORBTreeListColumnList GroupBy;
    TORBTreeListNodeList Visible;
    TObject *Stand = nullptr; // QueryChildInterface answers StandIn for this child
    TObject *StandIn = nullptr;

    // Everything delivered so far, as one set; clears the record.
    uint32_t TakeChanges() {
        uint32_t all = 0;
        for (uint32_t c : Delivered) all |= c;
        Delivered.clear();
        return all;
    }

    TORBTreeListNode *Root() { return GetRootNode(); }

    // ---- IORBTreeList ----
    void BeginLongOperation() override { ++LongOperations; }
    void EndLongOperation() override { --LongOperations; }
    void BeginUpdate() override { ++LockCount; }
    void EndUpdate() override {
        if (--LockCount == 0 && FPending != 0) {
            Delivered.push_back(FPending);
            FPending = 0;
        }
    }
    void Changed(uint32_t changes) override {
        if (LockCount > 0)
            FPending |= changes;
        else
            Delivered.push_back(changes);
    }
    bool CanCustomizeColumnOrder() override { return ColumnOrder; }
    bool CanCustomizeColumnVisibility() override { return ColumnVisibility; }
    int32_t CalculateBestFit(TORBTreeListColumn *) override { return BestFit; }
    TORBTreeListNode *CreateNode() override { return obCreateTreeListNode<TORBTreeListStringNode>(this); }
    TORBTreeListNodeList *GetAbsoluteVisibleNodes() override { return &Visible; }
    bool GetAutoCheckParents() override { return AutoCheckParents; }
    bool GetAutoCheckChildren() override { return AutoCheckChildren; }
    TORBTreeListColumnList *GetGroupByList() override { return &GroupBy; }
    TObject *GetObject() override { return this; }
    TORBTreeListNode *GetRootNode() override {
        if (!FRoot) {
            FRoot = CreateNode();
            FRoot->SetExpanded(true); // before announcing children: nothing is loaded yet
            FRoot->SetHasChildren(true);
        }
        return FRoot;
    }
    TORBTreeListColumnList *GetSortByList() override { return &SortBy; }
    TObject *QueryChildInterface(TObject *child) override { return child == Stand ? StandIn : nullptr; }
    void GroupRemoving(TORBTreeListGroup *group) override { GroupsRemoved.push_back(group); }
    void NodeChecked(TORBTreeListNode *node) override { Checked.push_back(node); }
    void NodePopulateChildren(TORBTreeListNode *node) override {
        Populated.push_back(node);
        if (OnPopulate) OnPopulate(node);
    }
    // As the sub-class: forget the node and detach it.
    void NodeRemoving(TORBTreeListNode *node) override {
        ++Removed[node];
        Visible.Remove(node);
        if (DetachRemoved && node->Parent()) node->SetParent(nullptr);
    }
    void NodeSetSelected(TORBTreeListNode *node, bool &selected) override {
        if (OnSetSelected) OnSetSelected(node, selected);
    }
    void NodeValuesChanged(int32_t valueIndex) override { ValuesChanged.push_back(valueIndex); }

private:
    TORBTreeListNode *FRoot = nullptr;
    uint32_t FPending = 0;
};
