// ORB.UI.Controls.TreeList.Types.h — the data of the tree list: its columns and their
// display order, the groups that gather top-level nodes under captions, and the nodes, a
// tree whose children are fetched on demand. Nothing here draws: every object reports its
// changes through IORBTreeList, which the tree list's sub-class implements; the same data
// serves the published tree list, the combo boxes' drop-down lists and the shell tree.
//
// Ownership: a node owns its children (freeing a node frees its subtree); the columns
// collection owns its columns; the group list owns its groups, a group owns only its list
// of links. Every other list here refers to objects without owning them. Main thread only;
// the sorter may read node values from pool threads while the main thread waits.
#pragma once

#include "CheckBoxState.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "ORB.Classes.Collections.h"
#include "ORB.Classes.Components.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "Set.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TORBIniFile;
class TORBTreeListColumn;
class TORBTreeListColumnList;
class TORBTreeListColumns;
class TORBTreeListGroup;
class TORBTreeListGroups;
class TORBTreeListNode;
class TORBTreeListNodeList;
class TStream;

// ---------------------------------------------------------------------------------------
// Small types

enum class TORBTreeListCompareMode : uint8_t { tlcmUndefined, tlcmString, tlcmInteger, tlcmSmart };
enum class TORBTreeListGridLine : uint8_t { tlglVertical, tlglHorzontal };
using TORBTreeListGridLines = TSet<TORBTreeListGridLine>;
enum class TORBTreeListSortingMode : uint8_t { tlsmDisabled, tlsmSingle, tlsmMulti };
enum class TORBSortDirection : uint8_t { sdNone, sdAscending, sdDescending };

class IORBTreeList;
// A class of nodes: creates a node of one class for a tree list; the caller owns it.
using TORBTreeListNodeClass = TORBTreeListNode *(*)(IORBTreeList *treeList);
template <typename T> TORBTreeListNode *obCreateTreeListNode(IORBTreeList *treeList) {
    return New<T>(treeList).release();
}

class EORBTreeListException : public Exception {
public:
    using Exception::Exception;
};

// Change bits the tree list adds to those of the compound control (1 redraw, 2 viewport,
// 4 layout, 8 structure). The data objects report them through IORBTreeList::Changed.
constexpr uint32_t tlcnCheckState = 16;
constexpr uint32_t tlcnNodeValues = 32;
constexpr uint32_t tlcnSorting = 64;
constexpr uint32_t tlcnGrouping = 128;
constexpr uint32_t tlcnSelection = 256;
constexpr uint32_t tlcnFocusedNode = 512;
constexpr uint32_t tlcnFocusedColumn = 1024;
constexpr uint32_t tlcnMakeVisible = 2048;
constexpr uint32_t tlcnGroupsMoved = 4096;
constexpr uint32_t tlcnNodesMoved = 8192;
constexpr uint32_t tlcnIncSearch = 16384;
constexpr uint32_t tlcnDropTarget = 32768;
constexpr uint32_t tlcnGroupsFocus = 65536;
constexpr uint32_t tlcnSortingMode = 131072;

// ---------------------------------------------------------------------------------------
// Interfaces

// Lets the tree list walk from a shown object to its neighbours without knowing its class.
class IORBTreeNodeLink : public virtual IInterface {
public:
    virtual TObject *GetChild() = 0; // the first child, nil when none
    virtual TObject *GetParent() = 0;
};

// What the data objects need of the tree list (its sub-class implements it).
class IORBTreeList : public virtual IInterface {
public:
    virtual void BeginLongOperation() = 0; // busy cursor while it lasts
    virtual void EndLongOperation() = 0;
    virtual void BeginUpdate() = 0; // changes reported inside are merged and processed once
    virtual void EndUpdate() = 0;
    virtual void Changed(uint32_t changes) = 0;
    virtual bool CanCustomizeColumnOrder() = 0;
    virtual bool CanCustomizeColumnVisibility() = 0;
    // The width (at 96 dpi) that fits the column's header and cells.
    virtual int32_t CalculateBestFit(TORBTreeListColumn *column) = 0;
    // A new node of the tree list's node class; the caller owns it.
    virtual TORBTreeListNode *CreateNode() = 0;
    // The nodes laid out as rows, in display order; may be nil before the first layout.
    virtual TORBTreeListNodeList *GetAbsoluteVisibleNodes() = 0;
    virtual bool GetAutoCheckParents() = 0;
    virtual bool GetAutoCheckChildren() = 0;
    // The columns whose values form group captions; may be nil.
    virtual TORBTreeListColumnList *GetGroupByList() = 0;
    virtual TObject *GetObject() = 0;
    virtual TORBTreeListNode *GetRootNode() = 0;
    // The columns the nodes are sorted by, in priority order; may be nil.
    virtual TORBTreeListColumnList *GetSortByList() = 0;
    // The object that answers, on behalf of child (a node or a group), the interfaces the
    // child does not implement itself (the content cell that shows it), or nil.
    virtual TObject *QueryChildInterface(TObject *child) = 0;
    virtual void GroupRemoving(TORBTreeListGroup *group) = 0;
    virtual void NodeChecked(TORBTreeListNode *node) = 0;
    // Runs the program's handler that adds the node's children (AddChild).
    virtual void NodePopulateChildren(TORBTreeListNode *node) = 0;
    // The node is about to be freed: drop every reference to it and detach it.
    virtual void NodeRemoving(TORBTreeListNode *node) = 0;
    // May change selected (the tree list refuses selection while disabled).
    virtual void NodeSetSelected(TORBTreeListNode *node, bool &selected) = 0;
    // -1: any value.
    virtual void NodeValuesChanged(int32_t valueIndex) = 0;

protected:
    ~IORBTreeList() = default;
};

// ---------------------------------------------------------------------------------------
// Columns

class TORBTreeListColumn : public TORBCollectionItem {
public:
    explicit TORBTreeListColumn(TCollection *collection);
    // The defaults are set before the column joins its collection.
    void AfterConstruction() override;

    TORBTreeListColumns *Columns() const;
    IORBTreeList *TreeList() const; // nil outside a columns collection

    bool AutoBestFit() const { return FAutoBestFit; }
    void SetAutoBestFit(bool value); // True clears CanResize
    bool CanResize() const { return FCanResize; }
    void SetCanResize(bool value); // clears AutoBestFit
    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value);
    TORBTreeListCompareMode CompareMode() const { return FCompareMode; }
    void SetCompareMode(TORBTreeListCompareMode value);
    // The position in the display order; a new value is clamped to [0, Count - 1].
    int32_t DrawIndex() const;
    void SetDrawIndex(int32_t value);
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }
    TAlignment TextAlign() const { return FTextAlign; }
    void SetTextAlign(TAlignment value);
    bool TextVisible() const { return FTextVisible; }
    void SetTextVisible(bool value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    int32_t Width() const { return FWidth; }
    // A different value clears AutoBestFit and stores max(value, 2).
    void SetWidth(int32_t value);

    // What a form stores: only values that differ from what the column would have anyway.
    bool CanResizeStored() const { return !FCanResize && !FAutoBestFit; }
    bool DrawIndexStored() const { return DrawIndex() != Index(); }
    bool WidthStored() const { return FWidth != kDefaultWidth && !FAutoBestFit; }

    // The direction while the column is in the sort-by list, sdNone otherwise; the sorter
    // keeps it.
    TORBSortDirection SortDirection() const { return FSortDirection; }
    void SetSortDirection(TORBSortDirection value) { FSortDirection = value; }
    int32_t SortByIndex() const;             // -1 when not sorting
    int32_t GroupByIndex() const;            // -1 when not grouping
    TORBTreeListColumn *NextSibling() const; // in display order
    TORBTreeListColumn *PrevSibling() const;

    // Width := the tree list's best fit, when the column may be sized at all.
    void ApplyBestFit();
    // Caption := the language string "c[<Index>]" of section, the current caption by default.
    virtual void Localize(const std::wstring &section);

    static constexpr int32_t kDefaultWidth = 100;

protected:
    ~TORBTreeListColumn() override = default;
    virtual void InitializeFields();
    virtual void VisibleChanged();
    void ReportChange(uint32_t changes) const;

private:
    void StoreWidth(int32_t value);

    bool FAutoBestFit = false;
    bool FCanResize = true;
    std::wstring FCaption;
    TORBTreeListCompareMode FCompareMode = TORBTreeListCompareMode::tlcmSmart;
    int32_t FImageIndex = -1;
    intptr_t FTag = 0;
    TAlignment FTextAlign = TAlignment::taLeftJustify;
    bool FTextVisible = true;
    bool FVisible = true;
    int32_t FWidth = kDefaultWidth;
    TORBSortDirection FSortDirection = TORBSortDirection::sdNone;
};

// An ordered list of columns that owns none of them (display, group-by, sort-by order).
class TORBTreeListColumnList : public TORBObjectList<TORBTreeListColumn> {
public:
    TORBTreeListColumnList() : TORBObjectList<TORBTreeListColumn>(false) {}
};

// The columns of one tree list, in collection order; DrawingList holds them in display
// order. Every change goes to the tree list, and the collection's update lock is the
// tree list's.
class TORBTreeListColumns : public TORBCollection {
public:
    explicit TORBTreeListColumns(IORBTreeList *treeList,
                                 TCollectionItemClass columnClass = CreateCollectionItem<TORBTreeListColumn>);
    // The columns leave the group-by and sort-by lists while the tree list still listens.
    void BeforeDestruction() override;

    virtual TCollectionItemClass GetColumnClass() const { return ItemClass(); }
    IORBTreeList *TreeList() const { return FTreeList; }
    TORBTreeListColumnList *DrawingList() const { return FDrawingList.get(); }

    TORBTreeListColumn *Add();
    TORBTreeListColumn *Items(int32_t index) const {
        return static_cast<TORBTreeListColumn *>(TCollection::Items(index));
    }
    TORBTreeListColumn *DrawingItems(int32_t index) const { return FDrawingList->Items(index); }

    void BeginUpdate() override;
    void EndUpdate() override;

    void ApplyBestFit(bool onlyAutoBestFitColumns);
    void Localize(const std::wstring &section);

    // The column settings (display order, sorting, visibility, width) as hexadecimal text
    // in an INI value. ConfigLoad does nothing for a missing key or a damaged value (no
    // hexadecimal text, or no whole number of records).
    void ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &key);
    void ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &key);
    // See the record layout in the .cpp. Loading never trusts the stream: a short stream
    // applies its complete records, and any field out of range or claimed twice is ignored.
    void LoadFromStream(TStream *stream);
    void SaveToStream(TStream *stream);

protected:
    ~TORBTreeListColumns() override = default;
    void Notify(TCollectionItem *item, TCollectionNotification action) override;
    void UpdateCore(TCollectionItem *item) override;

private:
    // Empties the sort-by list; every column's direction goes back to sdNone.
    void ClearSortBy();

    IORBTreeList *FTreeList;
    std::unique_ptr<TORBTreeListColumnList> FDrawingList;
};

// ---------------------------------------------------------------------------------------
// Node lists

// A list of nodes that owns none of them.
class TORBTreeListNodeList : public TORBList<void> {
public:
    TORBTreeListNode *Items(int32_t index) const { return static_cast<TORBTreeListNode *>(Get(index)); }
    TORBTreeListNode *First() const { return Items(0); }
    TORBTreeListNode *Last() const { return Items(Count() - 1); }

    // True when node is a loaded descendant of one of the listed nodes.
    bool IsChild(const TORBTreeListNode *node) const;
    // The index of node, looked for from the end (where nodes that go in a row are); -1 none.
    int32_t LastIndexOf(const TORBTreeListNode *node) const;
    // cbGrayed when the nodes' Checked values differ, cbChecked when all are checked,
    // cbUnchecked otherwise (also for an empty list).
    TCheckBoxState CheckState() const;
    // Every node whose check mark is enabled takes the state, last first, inside one update
    // of the tree list. Nothing for cbGrayed or an empty list.
    void SetCheckState(TCheckBoxState state);
    // Each node's SortData := its index in this list.
    void UpdateSortData();
};

// ---------------------------------------------------------------------------------------
// Nodes

class TORBTreeListNode : public TORBUnknownObject,
                         public IORBTreeNodeLink,
                         public IORBSelectableObject,
                         public IORBObjectLinksSupport,
                         public IORBExpandableObject,
                         public IORBCheckableObject {
public:
    using TEnumProc = std::function<void(TORBTreeListNode *node)>;

    explicit TORBTreeListNode(IORBTreeList *treeList);
    // The tree list drops its references, the node's links are released, its children
    // and values are cleared.
    void BeforeDestruction() override;

    IORBTreeList *TreeList() const { return FTreeList; }

    // ---- Fields for the program and the tree list ----
    bool CheckMarkEnabled() const { return FCheckMarkEnabled; }
    void SetCheckMarkEnabled(bool value) { FCheckMarkEnabled = value; }
    void *Data() const { return FData; }
    void SetData(void *value) { FData = value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }
    int32_t SortData() const { return FSortData; }
    void SetSortData(int32_t value) { FSortData = value; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);

    // ---- Tree ----
    TORBTreeListNode *Parent() const { return FParent; }
    // Moves the node under parent (nil: detaches it). EORBTreeListException "Invalid
    // Parent", with nothing changed, for the node itself or one of its descendants.
    void SetParent(TORBTreeListNode *parent);
    TORBTreeListGroup *Group() const { return FGroup; }
    void SetGroup(TORBTreeListGroup *group);

    // The node announces children that are not loaded yet.
    bool HasChildren() const { return FHasChildren; }
    void SetHasChildren(bool value) { FHasChildren = value; }
    virtual bool GetHasChildren() const;
    // Loads the children when they are announced and not loaded; at most once per announcement.
    void LoadChildren();
    // Both load the children first. Children raises EListError for a bad index.
    TORBTreeListNode *Children(int32_t index);
    int32_t ChildrenCount();
    // The loaded children, or nil; never loads.
    TORBTreeListNodeList *ChildrenList() const { return FChildren.get(); }

    TORBTreeListNode *AddChild();
    TORBTreeListNode *AddChild(std::initializer_list<std::wstring> values);
    // The index of the last value added, -1 for none.
    int32_t AddValues(std::initializer_list<std::wstring> values);
    int32_t AddValue(const std::wstring &value);
    // Inside one update: Clear, then a copy of source (values, fields, children). Nothing
    // for the node itself; EORBTreeListException "Invalid Parent" for one of its descendants
    // or ancestors.
    void Assign(TORBTreeListNode *source);
    void Clear();
    void DeleteChildren();

    int32_t Index() const; // in the parent's children, 0 without a parent
    int32_t Level() const; // 0 for a top-level node
    TORBTreeListNode *TopLevelNode();
    TORBTreeListNode *NextSibling() const;
    TORBTreeListNode *PrevSibling() const;
    int32_t VisibleIndex() const; // -1 when not shown
    // True when node is among the loaded descendants.
    bool IsChild(const TORBTreeListNode *node) const;

    // ---- State ----
    TCheckBoxState CheckBoxState() const;
    bool Checked() const { return CheckBoxState() == TCheckBoxState::cbChecked; }
    void SetChecked(bool value) override;
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value) override;
    bool Selected() const { return FSelected; }
    void SetSelected(bool value) override;
    void ExpandCollapseChildren(bool expand, bool recursive);

    // ---- Searching the loaded children (direct children first, then each subtree) ----
    void EnumChildren(const TEnumProc &proc, bool recursive);
    // The value at valueIndex equals text ignoring case.
    bool Find(TORBTreeListNode *&node, const std::wstring &text, int32_t valueIndex, bool recursive);
    bool Find(TORBTreeListNode *&node, intptr_t tag, bool recursive);

    // ---- Values ----
    virtual std::wstring GetValue(int32_t index) const = 0;
    virtual int32_t GetValuesCount() const = 0;
    virtual int32_t GetValuesCapacity() const { return 0; }
    virtual void SetValuesCapacity(int32_t) {}
    // ENotSupportedException "<class name>.SetValue" for a node class without values.
    virtual void SetValue(int32_t index, const std::wstring &value);
    // While the node is destroyed, the values may stay until its destructor: the tree list frees
    // many nodes from the last to the first, and their memory goes back in the other order.
    virtual void ClearValues() {}
    // The value as the node keeps it, for reading many values without a copy each; false for a
    // node class that makes its values on request. Valid until the node's values change.
    virtual bool PeekValue(int32_t, std::wstring_view &) const { return false; }
    std::wstring Values(int32_t index) const { return GetValue(index); }
    int32_t ValuesCount() const { return GetValuesCount(); }
    int32_t ValuesCapacity() const { return GetValuesCapacity(); }

    // ---- IORBTreeNodeLink ----
    TObject *GetChild() override;  // the first child (loading)
    TObject *GetParent() override; // the group when there is one, else the parent

    // ---- The compound control's object interfaces ----
    bool GetSelected() override { return FSelected; }
    bool CanToggle() override { return GetHasChildren(); }
    bool GetExpanded() override { return FExpanded; }
    bool CanCheck() override { return FCheckMarkEnabled; }
    bool GetChecked() override { return Checked(); }
    // The node's own interface, else the one the tree list answers on its behalf.
    template <typename I> I *QueryInterface() {
        if (auto *own = dynamic_cast<I *>(this)) return own;
        return dynamic_cast<I *>(FTreeList->QueryChildInterface(this));
    }

protected:
    ~TORBTreeListNode() override = default;
    virtual void DoAssign(TORBTreeListNode *source);
    // AddValues: the capacity for all, then AddValue for each. A node class that stores its
    // values in one block builds it once instead.
    virtual int32_t DoAddValues(std::initializer_list<std::wstring> values);
    // From BeforeDestruction on: what the node still holds goes with its destructor.
    bool Destroying() const { return FDestroying; }

private:
    friend class TORBTreeListGroup;
    friend class TORBTreeListGroups;
    // The tree list selects and deselects many nodes at once, keeping its selection list in
    // step itself, rather than being asked node by node.
    friend class TORBTreeListSubClass;
    friend std::vector<TORBTreeListNode *> obTreeListOutermostNodes(const TORBTreeListNodeList &nodes, int64_t *steps);
    friend void obTreeListDetachNodes(const std::vector<TORBTreeListNode *> &nodes, int64_t *steps);

    bool FindIf(TORBTreeListNode *&node, const std::function<bool(TORBTreeListNode *)> &match, bool recursive);

    // Set only while one of the functions that work on a set of nodes runs; see there.
    enum class TMark : uint8_t { None, Listed, Covered, Uncovered };

    // Pointers first, flags last: a tree list may hold a hundred thousand nodes.
    TORBTreeListNode *FParent = nullptr;
    IORBTreeList *FTreeList;
    std::unique_ptr<TORBTreeListNodeList> FChildren;
    TORBTreeListGroup *FGroup = nullptr;
    void *FData = nullptr;
    intptr_t FTag = 0;
    int32_t FImageIndex = -1;
    int32_t FSortData = -1;
    bool FCheckMarkEnabled = true;
    bool FHasChildren = false;
    bool FSelected = false;
    bool FChecked = false;
    bool FExpanded = false;
    bool FDestroying = false;
    TMark FMark = TMark::None;
};

// The default node class: its values are strings.
class TORBTreeListStringNode : public TORBTreeListNode {
public:
    using TORBTreeListNode::TORBTreeListNode;

    std::wstring GetValue(int32_t index) const override; // empty outside the values
    bool PeekValue(int32_t index, std::wstring_view &value) const override;
    int32_t GetValuesCount() const override;
    int32_t GetValuesCapacity() const override;
    // EArgumentOutOfRangeException for a negative value; a value below the count drops the
    // values beyond it.
    void SetValuesCapacity(int32_t value) override;
    // Negative indexes are ignored; missing values before index become empty strings.
    void SetValue(int32_t index, const std::wstring &value) override;
    void ClearValues() override;

protected:
    ~TORBTreeListStringNode() override = default;
    int32_t DoAddValues(std::initializer_list<std::wstring> values) override;

private:
    // All values in one block: the count, the capacity, where each value ends, then the
    // characters end to end. A tree list may hold a hundred thousand nodes, and on a slow heap
    // a block per value and one for their list cost more than copying the few values when one
    // changes. No capacity means no block.
    std::unique_ptr<std::byte[]> FValues;
};

// ---------------------------------------------------------------------------------------
// Groups

class TORBTreeListGroup : public TORBUnknownPersistent,
                          public IORBTreeNodeLink,
                          public IORBSelectableObject,
                          public IORBExpandableObject,
                          public IORBCheckableObject,
                          public IORBObjectLinksSupport {
public:
    TORBTreeListGroup(const std::wstring &caption, TORBTreeListGroups *owner);
    // Tells the tree list, releases the group's links and lets go of its nodes, whose Group
    // becomes nil.
    void BeforeDestruction() override;

    const std::wstring &Caption() const { return FCaption; }
    TORBTreeListNodeList *Links() const { return FLinks.get(); }
    TORBTreeListGroups *Owner() const { return FOwner; }
    int32_t SortData() const { return FSortData; }
    void SetSortData(int32_t value) { FSortData = value; }

    TCheckBoxState CheckBoxState() const;
    void SetCheckBoxState(TCheckBoxState value);
    bool Checked() const { return CheckBoxState() == TCheckBoxState::cbChecked; }
    void SetChecked(bool value) override;
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value) override;
    int32_t Index() const;
    // Every node of Links, and every loaded descendant of an expanded one, is selected;
    // an empty group counts as selected.
    bool Selected() const;
    void SetSelected(bool value) override;
    TORBTreeListGroup *NextSibling() const;
    TORBTreeListGroup *PrevSibling() const;

    TObject *GetChild() override;  // the first node of Links
    TObject *GetParent() override; // nil
    // ---- The compound control's object interfaces ----
    bool GetSelected() override { return Selected(); }
    bool CanToggle() override { return true; }
    bool GetExpanded() override { return FExpanded; }
    bool CanCheck() override { return true; }
    bool GetChecked() override { return Checked(); }
    // The group's own interface, else the one the tree list answers on its behalf.
    template <typename I> I *QueryInterface() {
        if (auto *own = dynamic_cast<I *>(this)) return own;
        IORBTreeList *treeList = TreeList();
        return treeList ? dynamic_cast<I *>(treeList->QueryChildInterface(this)) : nullptr;
    }
    IORBTreeList *TreeList() const;

protected:
    ~TORBTreeListGroup() override = default;

private:
    std::wstring FCaption;
    std::unique_ptr<TORBTreeListNodeList> FLinks;
    TORBTreeListGroups *FOwner;
    bool FExpanded = true;
    int32_t FSortData = 0;
};

// The narrowest a column can be made, in pixels.
constexpr int32_t kMinColumnWidth = 2;

// The node or group an item is; nil when it is the other.
inline TORBTreeListNode *AsNode(TObject *object) { return dynamic_cast<TORBTreeListNode *>(object); }
inline TORBTreeListGroup *AsGroup(TObject *object) { return dynamic_cast<TORBTreeListGroup *>(object); }

// Orders groups by SortData, ascending.
class TORBTreeListGroupSortDataComparer : public IComparer<TORBTreeListGroup *> {
public:
    int Compare(TORBTreeListGroup *const &left, TORBTreeListGroup *const &right) const override;
};

// The groups of one tree list, owned, with an index from caption (case-sensitive) to group.
class TORBTreeListGroups : public TORBObjectList<TORBTreeListGroup> {
public:
    explicit TORBTreeListGroups(IORBTreeList *treeList) : FTreeList(treeList) {}
    ~TORBTreeListGroups() override;

    IORBTreeList *TreeList() const { return FTreeList; }

    // The group with that caption, created and added when missing.
    TORBTreeListGroup *GetGroup(const std::wstring &caption);
    // Moves groups, in the given order, to index (a position in the list as it is now);
    // each group is moved once. EInvalidArgument "The group has different owner" for a
    // group of another list and EArgumentOutOfRangeException for an index outside
    // [0, Count], both before anything changes.
    void Move(int32_t index, const std::vector<TORBTreeListGroup *> &groups);
    void SetExpanded(bool value);
    // Frees every group without nodes.
    void RemoveEmpty();
    // Orders the groups by the position of their first node among the root's children.
    void SortByNodeIndex();
    // Empties every group's Links; the nodes are then in no group.
    void ClearLinks();

protected:
    virtual TORBTreeListGroup *CreateGroup(const std::wstring &caption);
    void Notify(TORBTreeListGroup *const &item, TCollectionNotification action) override;

private:
    std::unordered_map<std::wstring, TORBTreeListGroup *> FIndex;
    int32_t FLockCount = 0;
    IORBTreeList *FTreeList;
};

// ---------------------------------------------------------------------------------------
// Paths of nodes, for the tree list's GetPath and FindByPath; pathPart gives a node's part.

using TORBTreeListPathPartProc = std::function<std::wstring(TORBTreeListNode *node)>;

// The path part of every node from the top-level ancestor down to node, each followed by
// "\"; empty for nil and for the root.
std::wstring obTreeListGetPath(TORBTreeListNode *node, const TORBTreeListPathPartProc &pathPart);
// Walks down from root: at each level the first child (children are loaded) whose part
// starts the rest of the path and is followed there by "\" or "/" is taken. The last node
// reached, nil when not even a top-level node matched; with exact, nil unless the whole
// path was consumed.
TORBTreeListNode *obTreeListFindByPath(TORBTreeListNode *root, const std::wstring &path, bool ignoreCase, bool exact,
                                       const TORBTreeListPathPartProc &pathPart);

// ---------------------------------------------------------------------------------------
// The outermost nodes of a set, for deleting a selection: a node freed takes its subtree along.

// The nodes of `nodes` none of whose ancestors is in `nodes`, in list order. Linear in the
// listed nodes and their ancestors: each node is looked at once, and each walk up the tree stops
// at the first node already answered. `steps`, when given, is increased by every node looked at.
std::vector<TORBTreeListNode *> obTreeListOutermostNodes(const TORBTreeListNodeList &nodes, int64_t *steps = nullptr);
// Takes every node of `nodes` out of its parent's children and out of its group, as SetParent(nil)
// does one node at a time, but in one pass over each parent's children and each group's links:
// linear in those lists however the nodes are ordered. The nodes keep their own children; the
// tree list hears of the change once. `steps`, when given, is increased by every list entry
// looked at.
void obTreeListDetachNodes(const std::vector<TORBTreeListNode *> &nodes, int64_t *steps = nullptr);
