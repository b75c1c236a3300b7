/*
 * Implements the tree-list sub-class, which owns the columns, groups, option sets, styles, the
 * selected-node list, the incremental search and a lazily made sorter. It turns keyboard, mouse,
 * wheel and pan-gesture input into focus, selection, sort, expand and edit requests. Each request
 * is recorded as change flags through Changed, and ProcessChanges later resolves them in a fixed
 * order: close the editor, sort or regroup, drop empty groups, run the inherited rebuild, validate
 * focus, best-fit, then fire events. Nodes and groups call NodeSetSelected, NodeRemoving and
 * GroupRemoving so that the selection list, anchor, hover and focus follow their state.
 * AfterConstruction builds the parts before the inherited step, and the destructor frees the nodes
 * before the lists they report to.
 */
#include "ORB.UI.Controls.TreeList.SubClass.h"
#include "ORB.UI.Controls.TreeList.Types.h"
#include "ORB.UI.Controls.TreeList.SubClass.DragAndDrop.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Menus.h"
#include "ORB.Utils.DPIAware.h"

#include "Exceptions.h"
#include "Finally.h"
#include "Generics.h"
#include "UpdateBracket.h"

#include <algorithm>
#include <vector>

namespace {

// Thrown by SetSortBy when the column's TreeList is another control; the check runs before the
// null check.
const wchar_t *const kColumnNotOwned = L"Column that you specified not owned by this TreeList.";
// Thrown by SetOnGetNodeClass when a handler is set while the root already has children.
const wchar_t *const kNodeClassFixed = L"Cannot change class of nodes if nodes are already created";
// Appended to the caller's item key, so columns saved under item "Grid" go to "Grid.ColumnsData";
// ConfigLoad and ConfigSave must use the same key.
const wchar_t *const kColumnsDataSuffix = L".ColumnsData";

// Modifier tests shared by the keyboard, mouse and range-selection code below.
bool HasCtrl(TShiftState shift) { return shift.Contains(TShiftStateItem::ssCtrl); }
bool HasShift(TShiftState shift) { return shift.Contains(TShiftStateItem::ssShift); }
bool HasAlt(TShiftState shift) { return shift.Contains(TShiftStateItem::ssAlt); }

} // namespace

// ---- Hit test -------------------------------------------------------------------------------------

bool TORBTreeListHitTest::HasAction() {
    // A hit on a check box, expand button or column-resize zone carries its own action. Mouse down
    // then skips selection, and mouse up neither narrows the selection, scrolls nor starts editing
    // for it.
    return HasFlag(kHitTestFlagCheckBox) || HasFlag(kHitTestFlagExpandButton) || HasFlag(kHitTestFlagColumnResize);
}

// A node hit never counts as a column hit, even when the node object also answers the column-link
// interface.
bool TORBTreeListHitTest::HitAtColumn() { return Supports<IORBTreeListColumnLink>(HitObject) && !HitAtNode(); }
bool TORBTreeListHitTest::HitAtColumnBar() { return Supports<IORBTreeListColumnBar>(HitObject) != nullptr; }
bool TORBTreeListHitTest::HitAtContent() { return Supports<IORBCompoundControlSubClassContent>(HitObject) != nullptr; }
bool TORBTreeListHitTest::HitAtGroup() { return AsGroup(HitObject) != nullptr; }
bool TORBTreeListHitTest::HitAtNode() { return AsNode(HitObject) != nullptr; }
TORBTreeListGroup *TORBTreeListHitTest::HitGroup() { return AsGroup(HitObject); }
TORBTreeListNode *TORBTreeListHitTest::HitNode() { return AsNode(HitObject); }

// The column stored in the hit data comes first, as for a cell inside a node row. Otherwise a
// column header hit yields its column through the link, and anything else yields null.
TORBTreeListColumn *TORBTreeListHitTest::HitColumn() {
    if (auto *column = dynamic_cast<TORBTreeListColumn *>(GetData(kHitDataColumn))) return column;
    if (HitAtColumn())
        if (auto *link = Supports<IORBTreeListColumnLink>(HitObject)) return link->GetColumn();
    return nullptr;
}

// For a node row the column's view info is kept in the hit data. For other hits the hit object
// itself is returned.
TObject *TORBTreeListHitTest::HitColumnViewInfo() {
    if (HitAtNode()) return GetData(kHitDataColumnViewInfo);
    return HitObject;
}

void TORBTreeListHitTest::SetHitColumnViewInfo(TObject *viewInfo) {
    // Storing a column view info is only valid for a node hit; any other hit throws, naming the
    // hit's class or "nil".
    if (!HitAtNode()) throw EInvalidOperation(HitObject ? HitObject->ClassName() : std::wstring(L"nil"));
    SetData(kHitDataColumnViewInfo, viewInfo);
}

// ---- Construction ---------------------------------------------------------------------------------

TORBTreeListSubClass::TORBTreeListSubClass(TComponent *owner) : TORBCompoundControlSubClass(owner) {}

void TORBTreeListSubClass::AfterConstruction() {
    // The parts exist before the inherited construction processes the first changes.
    FColumns = CreateColumns();
    FEditingController = CreateEditingController();
    FOptionsBehavior = CreateOptionsBehavior();
    FOptionsCustomizing = CreateOptionsCustomizing();
    FOptionsSelection = CreateOptionsSelection();
    FOptionsView = CreateOptionsView();
    FGroups = CreateGroups();
    FIncSearch = New<TORBIncrementalSearch>();
    // The search's lookup and change callbacks route back into IncSearchLookup and
    // IncSearchChanged on this sub-class.
    FIncSearch->SetOnLookup([this](TObject *, bool &found) { IncSearchLookup(found); });
    FIncSearch->SetOnChange([this](TObject *) { IncSearchChanged(); });
    FSelection = New<TORBTreeListNodeList>();
    FStyleInplaceEdit = New<TORBStyleEdit>(this);
    FStyleInplaceEditButton = New<TORBStyleEditButton>(this);
    FStylePopupMenu = New<TORBStylePopupMenu>(this);
    FStyle = CreateStyle();
    TORBCompoundControlSubClass::AfterConstruction();
}

// Inherited teardown runs first. Then an open editor is closed without applying (false), and Clear
// drops focus, selection and all nodes while every list still exists.
void TORBTreeListSubClass::BeforeDestruction() {
    TORBCompoundControlSubClass::BeforeDestruction();
    if (FEditingController) FEditingController->Close(0, false);
    Clear();
}

TORBTreeListSubClass::~TORBTreeListSubClass() {
    // Nodes first: they still tell the sub-class that they go, and it still has its lists.
    if (FRootNode) {
        // The field is emptied before the free, so nothing reached during the free finds the
        // half-freed root through FRootNode.
        TORBTreeListNode *root = FRootNode;
        FRootNode = nullptr;
        FreeObject(root);
    }
    // The remaining parts are released only after the nodes, because node removal still reads the
    // selection list, groups and options.
    FColumnsCustomizationMenu.reset();
    FColumns.reset();
    FGroups.reset();
    FOptionsBehavior.reset();
    FOptionsCustomizing.reset();
    FOptionsSelection.reset();
    FOptionsView.reset();
    FSorter.reset();
    FStyleInplaceEdit.reset();
    FStyleInplaceEditButton.reset();
    FStylePopupMenu.reset();
    FStyle.reset();
    FEditingController.reset();
    FSelection.reset();
}

// Factory for each part. AfterConstruction, Sorter and the inherited machinery call these once to
// build the objects this file then uses.
TOwned<TORBCompoundControlCustomViewInfo> TORBTreeListSubClass::CreateViewInfo() {
    return New<TORBTreeListViewInfo>(this);
}

TOwned<TORBHitTestInfo> TORBTreeListSubClass::CreateHitTest() { return New<TORBTreeListHitTest>(); }
TOwned<TORBTreeListColumns> TORBTreeListSubClass::CreateColumns() { return New<TORBTreeListColumns>(this); }
TOwned<TORBTreeListGroups> TORBTreeListSubClass::CreateGroups() { return New<TORBTreeListGroups>(this); }
TOwned<TORBTreeListOptionsBehavior> TORBTreeListSubClass::CreateOptionsBehavior() {
    return New<TORBTreeListOptionsBehavior>(this);
}
TOwned<TORBTreeListOptionsCustomizing> TORBTreeListSubClass::CreateOptionsCustomizing() {
    return New<TORBTreeListOptionsCustomizing>(this);
}
TOwned<TORBTreeListOptionsSelection> TORBTreeListSubClass::CreateOptionsSelection() {
    return New<TORBTreeListOptionsSelection>(this);
}
TOwned<TORBTreeListOptionsView> TORBTreeListSubClass::CreateOptionsView() { return New<TORBTreeListOptionsView>(this); }
TOwned<TORBTreeListSorter> TORBTreeListSubClass::CreateSorter() { return New<TORBTreeListSorter>(this); }
TOwned<TORBTreeListEditingController> TORBTreeListSubClass::CreateEditingController() {
    return New<TORBTreeListEditingController>(this);
}
TOwned<TORBCompoundControlDragAndDropController> TORBTreeListSubClass::CreateDragAndDropController() {
    return New<TORBTreeListDragAndDropController>(this);
}
TOwned<TORBCompoundControlHintController> TORBTreeListSubClass::CreateHintController() {
    return New<TORBTreeListHintController>(this);
}

TOwned<TORBStyleTreeList> TORBTreeListSubClass::CreateStyle() { return New<TORBStyleTreeList>(this); }

TORBTreeListSorter *TORBTreeListSubClass::Sorter() {
    // The sorter is built on first use, so a tree list that never sorts, groups or moves items
    // never makes one.
    if (!FSorter) FSorter = CreateSorter();
    return FSorter.get();
}

IORBTreeListViewInfo *TORBTreeListSubClass::TreeListViewInfo() const {
    // Null when there is no view info or it is not the tree-list kind; every caller checks for
    // that.
    return dynamic_cast<IORBTreeListViewInfo *>(ViewInfo());
}

TORBCompoundControlContentCellList *TORBTreeListSubClass::ContentCells() const {
    IORBTreeListViewInfo *viewInfo = TreeListViewInfo();
    // Null without a tree-list view info; callers treat that as "no rows".
    return viewInfo ? viewInfo->GetContentCells() : nullptr;
}

// ---- Editing ------------------------------------------------------------------------------------

bool TORBTreeListSubClass::IsEditing() const { return FEditingController && FEditingController->IsEditing(); }

void TORBTreeListSubClass::StartEditing(TORBTreeListNode *node, TORBTreeListColumn *column) {
    // Does nothing for a null node or a missing controller; a null column is passed through
    // unchanged.
    if (FEditingController && node) FEditingController->StartEditing(node, column);
}

// ---- Changes --------------------------------------------------------------------------------------

void TORBTreeListSubClass::ProcessChanges(TORBCompoundControlChanges changes) {
    // Any change other than a bare redraw closes an open editor without applying, because rows or
    // columns may be rebuilt under it; cccnRedraw alone leaves the editor open.
    if (changes & ~cccnRedraw) FEditingController->Close(changes, false);
    // A redraw while disabled drops the whole selection, matching NodeSetSelected, which refuses
    // selection when disabled.
    if ((changes & cccnRedraw) && !Enabled() && FSelection->Count() > 0) ClearSelection();
    // Hand-moved items invalidate the sort columns. Moved groups keep their new order through
    // ApplyGroupsOrder, while moved nodes force a regroup, and both force a row rebuild.
    if (changes & (tlcnGroupsMoved | tlcnNodesMoved)) {
        Sorter()->ClearSortBy();
        changes |= cccnStruct;
        if (changes & tlcnGroupsMoved)
            Sorter()->ApplyGroupsOrder();
        else
            changes |= tlcnGrouping;
    }
    if (changes & (tlcnSorting | tlcnGrouping)) {
        // The sorter is told whether to regroup as well; for example, tlcnSorting alone passes
        // false and only reorders within groups.
        Sorter()->Sort((changes & tlcnGrouping) != 0);
        changes |= cccnStruct;
    }
    // After the sort, whose regrouping may leave groups empty: the rows are built once, below.
    if (changes & cccnStruct) FGroups->RemoveEmpty();
    // A change to the groups-focus rule clears focus, since a focused group may no longer be
    // focusable.
    if (changes & tlcnGroupsFocus) SetFocusedObject(nullptr, true, true);
    // An incremental-search option change cancels any search in progress and takes the new mode
    // from the options.
    if (changes & tlcnIncSearch) {
        FIncSearch->Cancel();
        FIncSearch->SetMode(FOptionsBehavior->IncSearchMode());
    }
    // The inherited step rebuilds the rows. Focus validation, scrolling and best fit therefore
    // come after it, so they see the new cells.
    TORBCompoundControlSubClass::ProcessChanges(changes);
    if (changes & cccnStruct) ValidateFocus();
    if (changes & tlcnMakeVisible) MakeVisible(FFocusedObject, FFocusedColumn);
    // Column best fit follows layout, structure or value changes only when AutoBestFit is on.
    if ((changes & (cccnLayout | cccnStruct | tlcnNodeValues)) && FOptionsBehavior->AutoBestFit())
        FColumns->ApplyBestFit(true);
    // Events fire last, once the view, focus and selection are consistent.
    if (changes & tlcnSelection) DoSelectionChanged();
    if (changes & tlcnFocusedNode) DoFocusedNodeChanged();
    if (changes & tlcnFocusedColumn) DoFocusedColumnChanged();
    // A new sorting mode discards the current sort columns. Resort then posts the sorting and
    // make-visible flags.
    if (changes & tlcnSortingMode) {
        Sorter()->ClearSortBy();
        Resort();
    }
}

void TORBTreeListSubClass::ValidateFocus() {
    // Walks up from the focused object until an ancestor with a row is found. For example, a node
    // under a parent that was just collapsed hands focus to that parent. Reaching the root means
    // no focus, and the move neither clears the selection nor scrolls.
    TORBCompoundControlContentCellList *cells = ContentCells();
    if (cells && FFocusedObject) {
        TObject *object = FFocusedObject;
        TORBCompoundControlBaseContentCell *cell = nullptr;
        while (object && !cells->Find(object, cell)) {
            auto *link = Supports<IORBTreeNodeLink>(object);
            object = link ? link->GetParent() : nullptr;
        }
        if (object == FRootNode) object = nullptr;
        if (object != FFocusedObject) SetFocusedObject(object, false, false);
    }
    // The focused column is dropped when it has left the drawing list or is hidden.
    if (FFocusedColumn && (FColumns->DrawingList()->IndexOf(FFocusedColumn) < 0 || !FFocusedColumn->Visible()))
        FFocusedColumn = nullptr;
}

void TORBTreeListSubClass::Resort() {
    // Carries along a grouping request that is already pending, adds sorting and make-visible, and
    // wraps the request in a long-operation bracket.
    obWithLongOperation(*this, [&] { Changed((Changes() & tlcnGrouping) | tlcnSorting | tlcnMakeVisible); });
}

void TORBTreeListSubClass::NodeValuesChanged(int32_t valueIndex) {
    // A value edit redraws and may trigger best fit. It also regroups or resorts only when that
    // value index is a group or sort key; for example, sorting by value 2 and editing value 2 adds
    // tlcnSorting.
    uint32_t changes = cccnRedraw | tlcnNodeValues;
    if (Sorter()->IsGroupedBy(valueIndex)) changes |= tlcnGrouping;
    if (Sorter()->IsSortedBy(valueIndex)) changes |= tlcnSorting;
    Changed(changes);
}

// ---- IORBTreeList ---------------------------------------------------------------------------------

bool TORBTreeListSubClass::CanCustomizeColumnOrder() { return FOptionsCustomizing->ColumnOrder(); }
bool TORBTreeListSubClass::CanCustomizeColumnVisibility() { return FOptionsCustomizing->ColumnVisibility(); }
bool TORBTreeListSubClass::GetAutoCheckParents() { return FOptionsBehavior->AutoCheckParents(); }
bool TORBTreeListSubClass::GetAutoCheckChildren() { return FOptionsBehavior->AutoCheckChildren(); }

int32_t TORBTreeListSubClass::CalculateBestFit(TORBTreeListColumn *column) {
    // The current width is the fallback when there is no view info or it reports no fit. A found
    // fit is measured at the current DPI and converted back with obDpiRevert.
    int32_t width = column->Width();
    if (IORBTreeListViewInfo *viewInfo = TreeListViewInfo()) {
        obWithLongOperation(*this, [&] {
            int32_t fit = 0;
            if (viewInfo->GetColumnBestFit(column, fit)) width = obDpiRevert(fit, GetCurrentDpi());
        });
    }
    return width;
}

TORBTreeListNode *TORBTreeListSubClass::CreateNode() {
    // The node factory is chosen once: the string-node factory by default, or whatever the event
    // substitutes. It stays cached until SetOnGetNodeClass resets it.
    if (!FNodeClass) {
        FNodeClass = obCreateTreeListNode<TORBTreeListStringNode>;
        DoGetNodeClass(FNodeClass);
    }
    return FNodeClass(this);
}

TORBTreeListNode *TORBTreeListSubClass::GetRootNode() {
    // The root is created on demand but never while destroying. It is marked as having children
    // and expanded, so its children show as the top-level rows.
    if (!FRootNode && !IsDestroying()) {
        FRootNode = CreateNode();
        FRootNode->SetHasChildren(true);
        FRootNode->SetExpanded(true);
    }
    return FRootNode;
}

TORBTreeListNodeList *TORBTreeListSubClass::GetAbsoluteVisibleNodes() {
    // Null without a tree-list view info.
    IORBTreeListViewInfo *viewInfo = TreeListViewInfo();
    return viewInfo ? viewInfo->GetAbsoluteVisibleNodes() : nullptr;
}

TObject *TORBTreeListSubClass::QueryChildInterface(TObject *child) {
    // Returns the content cell that shows child, or null when it has no row.
    TORBCompoundControlContentCellList *cells = ContentCells();
    TORBCompoundControlBaseContentCell *cell = nullptr;
    return cells && cells->Find(child, cell) ? cell : nullptr;
}

void TORBTreeListSubClass::SetOnGetNodeClass(TORBTreeListGetNodeClassEvent h) {
    // Clearing an already empty handler does nothing. Setting a handler once the root has children
    // throws, while clearing one is allowed and frees the root with all of its nodes.
    if (!FOnGetNodeClass && !h) return;
    if (h && FRootNode && FRootNode->ChildrenList() && FRootNode->ChildrenList()->Count() > 0)
        throw EInvalidOperation(kNodeClassFixed);
    FOnGetNodeClass = std::move(h);
    // The root is freed so the next GetRootNode builds it, and every later node, through the newly
    // chosen factory.
    if (FRootNode) {
        TORBTreeListNode *root = FRootNode;
        FRootNode = nullptr;
        FreeObject(root);
    }
    FNodeClass = nullptr;
    Changed(cccnStruct);
}

void TORBTreeListSubClass::GroupRemoving(TORBTreeListGroup *group) {
    // Clears each reference this sub-class keeps to the group: hover, selection anchor and focus.
    if (HoveredObject() == group) SetHotTrack(nullptr, 0);
    if (FSelectionAnchor == group) FSelectionAnchor = nullptr;
    if (FFocusedObject == group) {
        SetFocusedObject(nullptr, false, false);
        // A focus change under way ignores the setter; the group must not stay the focus.
        if (FFocusedObject == group) {
            FFocusedObject = nullptr;
            Changed(tlcnFocusedNode);
        }
    }
}

void TORBTreeListSubClass::NodeRemoving(TORBTreeListNode *node) {
    // An open editor is closed without applying, unless it is in the middle of applying its value.
    if (FEditingController && FEditingController->IsEditing() && !FEditingController->IsApplying())
        FEditingController->Close(0, false);
    // A removal from the selection list is reported as a selection change.
    if (FSelection && FSelection->Remove(node) >= 0) Changed(tlcnSelection);
    if (FSelectionAnchor == node) FSelectionAnchor = nullptr;
    if (HoveredObject() == node) SetHotTrack(nullptr, 0);
    if (FFocusedObject == node) {
        // Focus moves to the next sibling, else the previous one, else the parent, and never to
        // the root. For example, removing focused B from A, B, C focuses C, and removing C then
        // focuses B. While destroying, no replacement is sought.
        obWithUpdate(*this, [&] {
            TObject *next = nullptr;
            if (!IsDestroying()) {
                next = node->NextSibling();
                if (!next) next = node->PrevSibling();
                if (!next) next = node->GetParent();
                if (next == FRootNode) next = nullptr;
            }
            // Dropped first: the node must not stay the focus even when the move below is
            // refused (a focus change already under way, a disabled sub-class).
            FFocusedObject = nullptr;
            FFocusedColumn = nullptr;
            Changed(cccnRedraw | tlcnFocusedNode);
            SetFocusedObject(next, true, true);
        });
    }
    // The node is unlinked from its parent and group before the deletion event, so handlers see it
    // already detached.
    node->SetParent(nullptr);
    node->SetGroup(nullptr);
    if (FOnNodeDeleted) FOnNodeDeleted(this, node);
}

void TORBTreeListSubClass::NodeSetSelected(TORBTreeListNode *node, bool &selected) {
    // The requested state comes back through selected, forced false when disabled. In
    // single-select mode, selecting first clears the others.
    obWithUpdate(*this, [&] {
        selected = selected && Enabled();
        // The node's own flag still tells whether it is listed: no search through the list
        // for the common case, and removing from the end costs nothing for DeselectAll.
        if (selected) {
            if (!FOptionsSelection->MultiSelect()) ClearSelection();
            if (!node->Selected()) FSelection->Add(node);
        } else if (const int32_t index = FSelection->LastIndexOf(node); index >= 0)
            FSelection->Delete(index);
        Changed(cccnRedraw | tlcnSelection);
    });
}

// ---- Focus and selection -------------------------------------------------------------------------

TORBTreeListNode *TORBTreeListSubClass::FocusedNode() const {
    // The focused node when a node has focus. For a focused group it is the group's first linked
    // node. Otherwise it is the first selected node, or null.
    if (auto *node = AsNode(FFocusedObject)) return node;
    if (auto *group = AsGroup(FFocusedObject))
        if (group->Links()->Count() > 0) return group->Links()->First();
    return FSelection->Count() > 0 ? FSelection->First() : nullptr;
}

// With a non-empty selection, FocusedNode is never null, because it falls back to the first
// selected node.
bool TORBTreeListSubClass::HasSelection() const { return FSelection->Count() > 0 && FocusedNode() != nullptr; }

void TORBTreeListSubClass::SetFocusedObject(TObject *object, bool clearSelection, bool makeVisible) {
    // The root is never focusable, and a disabled sub-class focuses nothing.
    if (object && object == FRootNode) return;
    if (!Enabled()) object = nullptr;
    // The re-entry guard turns nested calls into no-ops. That is why GroupRemoving and
    // NodeRemoving clear the focus fields directly. The scope exit resets the guard even when an
    // exception escapes.
    if (FFocusChanging) return;
    FFocusChanging = true;
    auto changed = obScopeExit([this] { FFocusChanging = false; });
    obWithUpdate(*this, [&] {
        // Moving focus ends a find-as-you-type search, but not a filter, whose rows must stay
        // filtered.
        if (FIncSearch->Mode() != TORBIncrementalSearchMode::ismFilter) FIncSearch->Cancel();
        // Re-focusing the only selected object skips the clear, so it is not dropped and
        // reselected.
        if (clearSelection && (FSelection->Count() > 1 || object != FFocusedObject)) ClearSelection();
        ExpandParents(object);
        SelectObject(object, TORBTreeListSelectMode::Select, false);
        TObject *previousObject = FFocusedObject;
        TORBTreeListColumn *previousColumn = FFocusedColumn;
        // Every focus move resets the focused column; callers that keep a column, such as
        // ProcessKeyDown, set it again afterwards.
        FFocusedColumn = nullptr;
        FFocusedObject = object;
        Changed(cccnRedraw);
        // Focus events are posted only for a real change: the node event when the object differs,
        // and the column event when a column had been focused.
        if (previousObject != object) Changed(tlcnFocusedNode);
        if (previousColumn) Changed(tlcnFocusedColumn);
        if (makeVisible && object) Changed(tlcnMakeVisible);
    });
}

void TORBTreeListSubClass::SetFocusedColumn(TORBTreeListColumn *column) {
    // A hidden column, or any column while disabled, becomes null. Setting the current column
    // again changes nothing.
    if (!Enabled() || (column && !column->Visible())) column = nullptr;
    if (column == FFocusedColumn) return;
    obWithUpdate(*this, [&] {
        FFocusedColumn = column;
        Changed(cccnRedraw | tlcnFocusedColumn);
        if (column) Changed(tlcnMakeVisible);
    });
}

void TORBTreeListSubClass::ExpandParents(TObject *object) {
    // Expands every expandable ancestor, groups included, up to where GetParent returns null; the
    // object itself is left as it is.
    auto *link = Supports<IORBTreeNodeLink>(object);
    for (TObject *parent = link ? link->GetParent() : nullptr; parent;) {
        if (auto *expandable = Supports<IORBExpandableObject>(parent)) expandable->SetExpanded(true);
        auto *parentLink = Supports<IORBTreeNodeLink>(parent);
        parent = parentLink ? parentLink->GetParent() : nullptr;
    }
}

void TORBTreeListSubClass::SelectObject(TObject *object, TORBTreeListSelectMode mode, bool skipGroups) {
    // Group rows are skipped when skipGroups is set, and objects without the selectable interface
    // are ignored. Selection goes through SetSelected, so nodes report back through
    // NodeSetSelected.
    if (skipGroups && AsGroup(object)) return;
    auto *selectable = Supports<IORBSelectableObject>(object);
    if (!selectable) return;
    switch (mode) {
    case TORBTreeListSelectMode::Deselect:
        selectable->SetSelected(false);
        break;
    case TORBTreeListSelectMode::Select:
        selectable->SetSelected(true);
        break;
    case TORBTreeListSelectMode::Invert:
        selectable->SetSelected(!selectable->GetSelected());
        break;
    }
}

// All at once: every node's flag drops and the list empties in one pass, rather than a round
// from each node to the sub-class and back, which a selection of every node pays a hundred
// thousand times.
void TORBTreeListSubClass::DeselectAll() {
    if (FSelection->Count() == 0) return;
    obWithUpdate(*this, [&] {
        // The flag is written directly, bypassing NodeSetSelected, so no per-node change is
        // posted; one change is posted below.
        for (int32_t i = FSelection->Count() - 1; i >= 0; --i) FSelection->Items(i)->FSelected = false;
        FSelection->Clear();
        Changed(cccnRedraw | tlcnSelection);
    });
}

void TORBTreeListSubClass::ClearSelection() {
    // Also drops the focused node, so the control is left with neither selection nor focus.
    obWithUpdate(*this, [&] {
        DeselectAll();
        SetFocusedNode(nullptr);
    });
}

void TORBTreeListSubClass::SelectRange(TObject *from, TObject *to, TORBTreeListSelectMode mode, bool clearFirst,
                                       bool makeVisible, TObject *focus) {
    // Both ends must have rows; otherwise nothing changes. Rows are ordered by cell index, so
    // selecting from row 7 up to row 3 covers rows 3 to 7, five objects.
    TORBCompoundControlContentCellList *cells = ContentCells();
    TORBCompoundControlBaseContentCell *fromCell = nullptr;
    TORBCompoundControlBaseContentCell *toCell = nullptr;
    if (!cells || !cells->Find(from, fromCell) || !cells->Find(to, toCell)) return;
    const int32_t a = cells->IndexOf(fromCell);
    const int32_t b = cells->IndexOf(toCell);
    const int32_t first = std::min(a, b);
    const int32_t last = std::max(a, b);
    obWithUpdate(*this, [&] {
        if (clearFirst) ClearSelection();
        // The objects first: selecting may change the rows.
        std::vector<TObject *> objects;
        objects.reserve(static_cast<size_t>(last - first + 1));
        for (int32_t i = first; i <= last; ++i) objects.push_back(cells->Items(i)->Data());
        // The nodes between the ends join the selection directly when nothing would refuse or
        // narrow it: the same nodes in the same order as one by one, and one change reported.
        const bool direct = mode == TORBTreeListSelectMode::Select && Enabled() && FOptionsSelection->MultiSelect();
        for (size_t i = 0; i < objects.size(); ++i) {
            // The two ends go through SelectObject with groups allowed, so a group clicked at an
            // end is selected, while group rows inside the range are skipped.
            const bool end = i == 0 || i + 1 == objects.size();
            TORBTreeListNode *node = direct && !end ? AsNode(objects[i]) : nullptr;
            if (!node) {
                SelectObject(objects[i], mode, !end);
            } else if (!node->FSelected) {
                node->FSelected = true;
                FSelection->Add(node);
                Changed(cccnRedraw | tlcnSelection);
            }
        }
        // Focus moves without clearing the selection just built.
        SetFocusedObject(focus, false, makeVisible);
    });
}

void TORBTreeListSubClass::SelectRangeTo(TObject *anchor, TObject *target, TShiftState shift) {
    // With Ctrl and an unselected anchor the range is deselected. Without Ctrl the range replaces
    // the whole selection. For example, Shift alone clears first, then selects anchor to target.
    const bool ctrl = HasCtrl(shift);
    TORBTreeListSelectMode mode = TORBTreeListSelectMode::Select;
    auto *selectableAnchor = Supports<IORBSelectableObject>(anchor);
    if (ctrl && selectableAnchor && !selectableAnchor->GetSelected()) mode = TORBTreeListSelectMode::Deselect;
    SelectRange(anchor, target, mode, !ctrl, true, target);
}

void TORBTreeListSubClass::SelectAll() {
    // The current focus is kept, otherwise the first visible node takes it. Nothing is cleared,
    // and nothing happens when no nodes are visible.
    TORBTreeListNodeList *nodes = GetAbsoluteVisibleNodes();
    if (!nodes || nodes->Count() == 0) return;
    TObject *focus = FFocusedObject ? FFocusedObject : nodes->First();
    SelectRange(nodes->First(), nodes->Last(), TORBTreeListSelectMode::Select, false, true, focus);
}

void TORBTreeListSubClass::InvertSelection() {
    TORBTreeListNodeList *nodes = GetAbsoluteVisibleNodes();
    // Only in multi-select mode. After flipping every visible node, focus goes to the first
    // selected node, if any.
    if (!FOptionsSelection->MultiSelect() || !nodes || nodes->Count() == 0) return;
    obWithUpdate(*this, [&] {
        SelectRange(nodes->First(), nodes->Last(), TORBTreeListSelectMode::Invert, false, false, nullptr);
        if (FSelection->Count() > 0) SetFocusedObject(FSelection->First(), false, true);
    });
}

// ---- Paths ---------------------------------------------------------------------------------------

std::wstring TORBTreeListSubClass::GetPathPart(TORBTreeListNode *node) { return node->Values(0); }

std::wstring TORBTreeListSubClass::GetPath(TORBTreeListNode *node) {
    // The root has an empty path. Other paths are built by obTreeListGetPath from GetPathPart,
    // which by default is each node's value 0.
    if (node == FRootNode) return std::wstring();
    return obTreeListGetPath(node, [this](TORBTreeListNode *n) { return GetPathPart(n); });
}

TORBTreeListNode *TORBTreeListSubClass::FindByPath(const std::wstring &path, bool ignoreCase, bool exact) {
    // The search starts at the root, creating it if needed; GetPathPart gives each node's segment.
    return obTreeListFindByPath(GetRootNode(), path, ignoreCase, exact,
                                [this](TORBTreeListNode *n) { return GetPathPart(n); });
}

// The lookup ignores case and need not be exact; a miss sets focus to null.
void TORBTreeListSubClass::SetFocusedPath(const std::wstring &path) { SetFocusedNode(FindByPath(path, true, false)); }

// ---- Data ----------------------------------------------------------------------------------------

void TORBTreeListSubClass::Clear() {
    // Focus, anchor, group links and selection flags go first. The view's visible-node and cell
    // lists are emptied before the root's children are freed, so those lists hold none of the
    // freed nodes.
    obWithLongOperation(*this, [&] {
        obWithUpdate(*this, [&] {
            SetFocusedNode(nullptr);
            FFocusedObject = nullptr;
            FSelectionAnchor = nullptr;
            FGroups->ClearLinks();
            if (FSelection->Count() > 0) {
                DeselectAll();
                Changed(tlcnSelection);
            }
            if (TORBTreeListNodeList *shown = GetAbsoluteVisibleNodes()) shown->Clear();
            if (TORBCompoundControlContentCellList *cells = ContentCells()) cells->Clear();
            if (FRootNode) FRootNode->Clear();
        });
    });
}

bool TORBTreeListSubClass::DoCanDeleteSelected() {
    // A handler may veto by clearing allow; without a handler, deletion is allowed.
    bool allow = true;
    if (FOnCanDeleteSelected) FOnCanDeleteSelected(this, allow);
    return allow;
}

void TORBTreeListSubClass::DeleteSelected() {
    // Needs a non-empty selection and no veto. Deletion runs inside both a long-operation bracket
    // and an update bracket.
    if (!HasSelection() || !DoCanDeleteSelected()) return;
    obWithLongOperation(*this, [&] { obWithUpdate(*this, [&] { DoDeleteSelected(); }); });
}

void TORBTreeListSubClass::DoDeleteSelected() {
    // Only the nodes with no selected ancestor at any level: a selected node under a
    // selected ancestor goes with that ancestor, and freeing it on its own as well would
    // free it twice.
    const std::vector<TORBTreeListNode *> doomed = obTreeListOutermostNodes(*FSelection);
    // Clearing first means NodeRemoving finds nothing in the selection list to remove for each
    // freed node.
    ClearSelection();
    // Out of their parents' children in one pass first: a node freed on its own looks for
    // itself in that list, which costs a search and a move of the rest per node whenever the
    // selection is in another order than the rows (after a sort, or selected from the bottom up).
    obTreeListDetachNodes(doomed);
    // The outermost nodes are freed in reverse order of the list.
    FreeObjectsLastFirst(doomed);
    Changed(tlcnSelection);
}

void TORBTreeListSubClass::ReloadData() {
    // The focused node's path is taken before the clear and restored afterwards by path lookup. If
    // that node no longer loads, focus ends up null.
    obWithUpdate(*this, [&] {
        const std::wstring path = GetPath(FocusedNode());
        Clear();
        TORBTreeListNode *root = GetRootNode();
        root->SetHasChildren(true);
        root->LoadChildren();
        Changed(cccnStruct);
        SetFocusedPath(path);
    });
}

TObject *TORBTreeListSubClass::ObjectAtPos(int32_t x, int32_t y) {
    // Refreshes the shared hit test as a side effect, so later reads of HitTest describe this
    // point.
    UpdateHitTest(x, y);
    return HitTest()->HitObject;
}

void TORBTreeListSubClass::ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) {
    FColumns->ConfigLoad(ini, section, item + kColumnsDataSuffix);
    // Sort columns restored from the file are dropped when sorting is disabled.
    if (FOptionsBehavior->SortingMode() == TORBTreeListSortingMode::tlsmDisabled) ClearSortBy();
}

void TORBTreeListSubClass::ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &item) {
    FColumns->ConfigSave(ini, section, item + kColumnsDataSuffix);
}

// ---- Sorting -------------------------------------------------------------------------------------

void TORBTreeListSubClass::ClearSortBy() {
    // Empties the sorter's columns and posts a resort within one update bracket.
    obWithUpdate(*this, [&] {
        Sorter()->ClearSortBy();
        Resort();
    });
}

void TORBTreeListSubClass::SetSortBy(TORBTreeListColumn *column, TORBSortDirection direction, bool resetOthers) {
    // A column owned by another tree list throws; a null column is ignored.
    if (column && column->TreeList() != static_cast<IORBTreeList *>(this)) throw EInvalidArgument(kColumnNotOwned);
    if (!column) return;
    obWithUpdate(*this, [&] {
        TORBTreeListColumnList *list = Sorter()->SortByList();
        // In single mode, or when asked, every other column is set to no direction and removed.
        // The walk runs backwards, so the kept column stays in the list without moving.
        if (resetOthers || FOptionsBehavior->SortingMode() != TORBTreeListSortingMode::tlsmMulti) {
            // The column keeps its place when it stays the only one.
            for (int32_t i = list->Count() - 1; i >= 0; --i)
                if (list->Items(i) != column) {
                    list->Items(i)->SetSortDirection(TORBSortDirection::sdNone);
                    list->Delete(i);
                }
        }
        if (direction == TORBSortDirection::sdNone) {
            // Removing the last sort column fires the sort-reset event; a column that was not
            // listed fires nothing.
            if (list->Remove(column) >= 0 && list->Count() == 0) DoSortReset();
        } else if (list->IndexOf(column) < 0)
            list->Add(column);
        column->SetSortDirection(direction);
        Resort();
    });
}

void TORBTreeListSubClass::ToggleSortBy(TORBTreeListColumn *column, bool resetOthers) {
    if (!column) return;
    // The cycle is none to ascending to descending to none. For example, a listed column at
    // ascending becomes descending, and an unlisted one starts at ascending.
    TORBSortDirection direction = TORBSortDirection::sdAscending;
    if (Sorter()->SortByList()->IndexOf(column) >= 0) {
        switch (column->SortDirection()) {
        case TORBSortDirection::sdAscending:
            direction = TORBSortDirection::sdDescending;
            break;
        case TORBSortDirection::sdDescending:
            direction = TORBSortDirection::sdNone;
            break;
        case TORBSortDirection::sdNone:
            direction = TORBSortDirection::sdAscending;
            break;
        }
    }
    SetSortBy(column, direction, resetOthers);
}

// ---- Scrolling -----------------------------------------------------------------------------------

void TORBTreeListSubClass::MakeVisible(TObject *object, TORBTreeListColumn *column) {
    if (!object) return;
    // Parents are expanded first. Pending changes are then processed unless updates are locked, so
    // the offsets are computed against current rows.
    ExpandParents(object);
    IORBTreeListViewInfo *viewInfo = TreeListViewInfo();
    if (!viewInfo) return;
    if (Changes() != 0 && !IsUpdateLocked()) Changed(0);
    int32_t dx = 0;
    int32_t dy = 0;
    // The view reports the scroll needed, or false when the object is already shown.
    if (viewInfo->CalculateMakeVisible(object, column, false, dx, dy)) ScrollBy(dx, dy);
}

void TORBTreeListSubClass::MakeTop(TObject *object) {
    // Like MakeVisible, but aligns the row to the top (true) with no column, and does not process
    // pending changes first.
    if (!object) return;
    ExpandParents(object);
    IORBTreeListViewInfo *viewInfo = TreeListViewInfo();
    if (!viewInfo) return;
    int32_t dx = 0;
    int32_t dy = 0;
    if (viewInfo->CalculateMakeVisible(object, nullptr, true, dx, dy)) ScrollBy(dx, dy);
}

void TORBTreeListSubClass::ScrollBy(int32_t dx, int32_t dy) {
    // A zero move skips the view call.
    if (dx == 0 && dy == 0) return;
    if (IORBTreeListViewInfo *viewInfo = TreeListViewInfo()) viewInfo->ScrollBy(dx, dy);
}

void TORBTreeListSubClass::ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) {
    if (IORBTreeListViewInfo *viewInfo = TreeListViewInfo()) viewInfo->ScrollByLines(lines, direction);
}

void TORBTreeListSubClass::ScrollHorizontally(TScrollCode code) {
    if (IORBTreeListViewInfo *viewInfo = TreeListViewInfo()) viewInfo->ScrollHorizontally(code);
}

void TORBTreeListSubClass::ScrollVertically(TScrollCode code) {
    if (IORBTreeListViewInfo *viewInfo = TreeListViewInfo()) viewInfo->ScrollVertically(code);
}

void TORBTreeListSubClass::ProcessMouseWheel(TORBMouseWheelDirection direction, TShiftState shift) {
    // The system wheel setting defaults to 3 lines when the query fails. Without Shift, a positive
    // MouseWheelScrollLines option wins; for example, an option of 0 with a system value of 3
    // scrolls 3 lines.
    UINT systemLines = 3;
    if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &systemLines, 0)) systemLines = 3;
    if (!HasShift(shift)) {
        const int32_t own = FOptionsBehavior->MouseWheelScrollLines();
        ScrollByLines(own > 0 ? own : static_cast<int32_t>(systemLines), direction);
        return;
    }
    // Shift scrolls sideways, one line step per system wheel line, in the wheel's direction.
    const TScrollCode code =
        direction == TORBMouseWheelDirection::mwdDown ? TScrollCode::scLineDown : TScrollCode::scLineUp;
    for (UINT i = 0; i < systemLines; ++i) ScrollHorizontally(code);
}

// ---- Keyboard ------------------------------------------------------------------------------------

bool TORBTreeListSubClass::CanFocusObject(TObject *object, uint16_t key) const {
    if (!object) return false;
    // Groups are focusable only with GroupsFocus on. Home also skips an expanded group, so it
    // lands on that group's first row instead.
    if (auto *group = AsGroup(object)) return FOptionsBehavior->GroupsFocus() && (key != VK_HOME || !group->Expanded());
    return true;
}

TObject *TORBTreeListSubClass::GetNextObject(TObject *object, uint16_t key) {
    TORBCompoundControlContentCellList *cells = ContentCells();
    TORBCompoundControlBaseContentCell *cell = nullptr;
    // Returns null when the object has no row. A page is the visible row span, at least 1; with
    // rows 10 to 29 visible, PageUp from row 40 lands on row 21.
    if (!cells || cells->Count() == 0 || !cells->Find(object, cell)) return nullptr;
    const int32_t last = cells->Count() - 1;
    const int32_t page = std::max(1, cells->LastVisible() - cells->FirstVisible());
    int32_t index = cells->IndexOf(cell);
    int32_t step = 1;
    switch (key) {
    case VK_UP:
        index -= 1;
        step = -1;
        break;
    case VK_DOWN:
        index += 1;
        break;
    case VK_HOME:
        index = 0;
        break;
    case VK_END:
        index = last;
        step = -1;
        break;
    case VK_PRIOR:
        index -= page;
        step = -1;
        break;
    case VK_NEXT:
        index += page;
        break;
    default:
        break;
    }
    // The target is clamped into range. Then it steps in the key's direction past rows that cannot
    // be focused; if it runs off the end, it stays on the start object when that is focusable,
    // else null.
    index = std::clamp(index, 0, last);
    while (!CanFocusObject(cells->Items(index)->Data(), key)) {
        const int32_t next = index + step;
        if (next < 0 || next > last) return CanFocusObject(object, key) ? object : nullptr;
        index = next;
    }
    return cells->Items(index)->Data();
}

bool TORBTreeListSubClass::EnsureFocus() {
    // Returns true only when something was focused already. Otherwise the first row is focused and
    // false is returned, so the key that caused it does not also move.
    if (FFocusedObject) return true;
    TORBCompoundControlContentCellList *cells = ContentCells();
    if (cells && cells->Count() > 0) SetFocusedObject(cells->Items(0)->Data(), true, true);
    return false;
}

void TORBTreeListSubClass::FocusWithShift(TObject *object, TShiftState shift) {
    // Null and the root are ignored. In multi-select mode Shift or Ctrl extends from the anchor;
    // otherwise a plain focus replaces the selection.
    if (!object || object == FRootNode) return;
    if (FOptionsSelection->MultiSelect() && (HasShift(shift) || HasCtrl(shift)))
        SelectRangeTo(FSelectionAnchor, object, shift);
    else
        SetFocusedObject(object, true, true);
}

bool TORBTreeListSubClass::MoveFocusHorizontally(bool right) {
    // Works only in cell-focus mode. It moves to the next visible column in drawing order. With no
    // focused column, only Right acts, picking the first visible column.
    if (!FOptionsSelection->FocusCell()) return false;
    TORBTreeListColumnList *order = FColumns->DrawingList();
    TORBTreeListColumn *candidate = nullptr;
    if (FFocusedColumn) {
        for (int32_t i = order->IndexOf(FFocusedColumn) + (right ? 1 : -1); i >= 0 && i < order->Count();
             i += right ? 1 : -1)
            if (order->Items(i)->Visible()) {
                candidate = order->Items(i);
                break;
            }
    } else if (right) {
        for (int32_t i = 0; i < order->Count() && !candidate; ++i)
            if (order->Items(i)->Visible()) candidate = order->Items(i);
    }
    if (!candidate) return false;
    SetFocusedColumn(candidate);
    return true;
}

void TORBTreeListSubClass::ProcessKeyDown(uint16_t &key, TShiftState shift) {
    switch (key) {
    case VK_RIGHT:
    case VK_LEFT: {
        const bool right = key == VK_RIGHT;
        // When no column move happens, Right expands and Left collapses if the state differs.
        // Otherwise focus moves to the child or the parent; for example, Right on an expanded node
        // goes to its child.
        if (EnsureFocus() && !MoveFocusHorizontally(right)) {
            auto *expandable = Supports<IORBExpandableObject>(FFocusedObject);
            auto *link = Supports<IORBTreeNodeLink>(FFocusedObject);
            if (expandable && expandable->CanToggle() && expandable->GetExpanded() != right)
                expandable->SetExpanded(right);
            else if (link)
                FocusWithShift(right ? link->GetChild() : link->GetParent(), shift);
        }
        // Key set to 0 marks it consumed before the inherited handler sees it.
        key = 0;
        break;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
        if (EnsureFocus()) {
            obWithUpdate(*this, [&] {
                // The focused column is kept across a row move, since SetFocusedObject resets it.
                TORBTreeListColumn *column = FFocusedColumn;
                FocusWithShift(GetNextObject(FFocusedObject, key), shift);
                SetFocusedColumn(column);
            });
            UpdateHotTrack();
        }
        key = 0;
        break;
    case VK_RETURN:
        if (FOptionsBehavior->Editing() && FocusedNode()) StartEditing(FocusedNode(), FFocusedColumn);
        break;
    case VK_SHIFT:
        // The anchor is taken at the first Shift press and released in ProcessKeyUp, so Shift
        // ranges start where focus was.
        if (!FSelectionAnchor) FSelectionAnchor = FFocusedObject;
        break;
    case VK_SPACE:
        // Space types into an active search first; otherwise it toggles the check mark.
        if (!FIncSearch->ProcessKeyDown(key, shift)) ToggleCheckFocused();
        break;
    case 'A':
        // Ctrl+A selects all only without Shift or Alt.
        if (HasCtrl(shift) && !HasShift(shift) && !HasAlt(shift)) SelectAll();
        break;
    case VK_DELETE:
        if (FOptionsBehavior->Deleting()) DeleteSelected();
        break;
    case VK_MULTIPLY:
        InvertSelection();
        break;
    case VK_ADD:
        // Ctrl with numpad plus best-fits every column.
        if (HasCtrl(shift)) FColumns->ApplyBestFit(false);
        break;
    default:
        // Any other key goes to the incremental search.
        FIncSearch->ProcessKeyDown(key, shift);
        break;
    }
    // The inherited handler always runs, with key possibly already 0.
    TORBCompoundControlSubClass::ProcessKeyDown(key, shift);
}

void TORBTreeListSubClass::ToggleCheckFocused() {
    obWithUpdate(*this, [&] {
        // The focused object's check is flipped when it allows checking. Then the whole selection
        // takes the focused object's resulting state, even when the flip was refused.
        auto *checkable = Supports<IORBCheckableObject>(FFocusedObject);
        if (!checkable) return;
        if (checkable->CanCheck()) checkable->SetChecked(!checkable->GetChecked());
        FSelection->SetCheckState(checkable->GetChecked() ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
    });
}

void TORBTreeListSubClass::ProcessGesture(const TGestureEventInfo &eventInfo, bool &handled) {
    if (eventInfo.GestureID != igiPan) return TORBCompoundControlSubClass::ProcessGesture(eventInfo, handled);
    // The rows follow the finger: the content moves by each step from the point before.
    if (eventInfo.Flags.Contains(TInteractiveGestureFlag::gfBegin)) FLastGesturePoint = eventInfo.Location;
    // For example, a previous point at y 200 and a new one at y 180 scrolls down by 20.
    ScrollBy(FLastGesturePoint.x - eventInfo.Location.x, FLastGesturePoint.y - eventInfo.Location.y);
    FLastGesturePoint = eventInfo.Location;
    handled = true;
}

void TORBTreeListSubClass::ProcessKeyPress(wchar_t &key) {
    // Typed characters feed the search only when a search column is set (index 0 or more).
    if (FOptionsBehavior->IncSearchColumnIndex() >= 0) FIncSearch->ProcessKeyPress(key);
    TORBCompoundControlSubClass::ProcessKeyPress(key);
}

void TORBTreeListSubClass::ProcessKeyUp(uint16_t &key, TShiftState shift) {
    // Releasing Shift ends the range anchor set in ProcessKeyDown.
    if (key == VK_SHIFT) FSelectionAnchor = nullptr;
    TORBCompoundControlSubClass::ProcessKeyUp(key, shift);
}

bool TORBTreeListSubClass::WantSpecialKey(uint16_t key, TShiftState) {
    // Escape is claimed only while an editor is open or a search is active.
    return key == VK_ESCAPE && (IsEditing() || FIncSearch->Active());
}

// ---- Incremental search --------------------------------------------------------------------------

int32_t TORBTreeListSubClass::IncSearchValueIndexFor() const {
    // The option is a shown-column position, and -1 disables the search. A position past the shown
    // columns, or no view info, falls back to value index 0. Otherwise the result is the Index of
    // the column shown there.
    const int32_t position = FOptionsBehavior->IncSearchColumnIndex();
    if (position < 0) return -1;
    IORBTreeListViewInfo *viewInfo = TreeListViewInfo();
    if (!viewInfo || position >= viewInfo->GetShownColumnCount()) return 0;
    TORBTreeListColumn *column = viewInfo->GetShownColumn(position);
    return column ? column->Index() : 0;
}

void TORBTreeListSubClass::IncSearchLookup(bool &found) {
    found = false;
    FIncSearchValueIndex = IncSearchValueIndexFor();
    TORBTreeListNodeList *nodes = GetAbsoluteVisibleNodes();
    if (FIncSearchValueIndex < 0 || !nodes || nodes->Count() == 0) return;
    const int32_t count = nodes->Count();
    // The search wraps around from the focused node, or from row 0 when none is visible. With 5
    // nodes and focus at 3 it checks 3, 4, 0, 1, 2, so a focused node that still matches keeps the
    // focus.
    const int32_t start = std::max(0, nodes->IndexOf(FocusedNode()));
    for (int32_t k = 0; k < count; ++k) {
        TORBTreeListNode *node = nodes->Items((start + k) % count);
        if (FIncSearch->Contains(node->Values(FIncSearchValueIndex))) {
            found = true;
            // The search is changing its text, so the focus change cannot cancel it.
            SetFocusedNode(node);
            return;
        }
    }
}

void TORBTreeListSubClass::IncSearchChanged() {
    // In filter mode the rows are rebuilt and focus goes to the first remaining visible node.
    if (FIncSearch->Mode() == TORBIncrementalSearchMode::ismFilter) {
        Changed(cccnStruct);
        TORBTreeListNodeList *nodes = GetAbsoluteVisibleNodes();
        if (nodes && nodes->Count() > 0) SetFocusedNode(nodes->First());
    }
    Changed(cccnRedraw);
}

// ---- Mouse ---------------------------------------------------------------------------------------

void TORBTreeListSubClass::SelectHit(TORBTreeListSelectMode mode, bool clearSelection, bool makeVisible) {
    // Clicking an expanded group that has links focuses its first node unless GroupsFocusOnClick
    // is on. Either way, the clicked object itself takes the select mode.
    TObject *hit = HitTest()->HitObject;
    obWithUpdate(*this, [&] {
        TObject *focus = hit;
        if (auto *group = AsGroup(hit)) {
            if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
                focus = group->Links()->First();
        }
        SetFocusedObject(focus, clearSelection, makeVisible);
        SelectObject(hit, mode, false);
    });
}

void TORBTreeListSubClass::ProcessMouseDown(TMouseButton button, TShiftState shift) {
    // The inherited handler runs first. The flag is reset so a press on an action or empty space
    // never narrows the selection on release.
    TORBCompoundControlSubClass::ProcessMouseDown(button, shift);
    FWasSelectedAtMouseDown = false;
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    if (hitTest->HasAction()) return;
    if (Supports<IORBSelectableObject>(hitTest->HitObject))
        ProcessMouseSelection(button, shift);
    else if (button == TMouseButton::mbLeft && hitTest->HitAtContent()) {
        // A left click on empty content clears everything when defocus is allowed. Otherwise it
        // keeps the focus but drops the rest of the selection, without scrolling.
        if (FOptionsBehavior->AllowDefocus())
            ClearSelection();
        else
            SetFocusedObject(FFocusedObject, true, false);
    }
}

void TORBTreeListSubClass::ProcessMouseSelection(TMouseButton button, TShiftState shift) {
    auto *selectable = Supports<IORBSelectableObject>(HitTest()->HitObject);
    // The pre-click state is remembered for ProcessMouseUp.
    FWasSelectedAtMouseDown = selectable && selectable->GetSelected();
    // Right or middle on an unselected row selects only it; on a selected row the selection stays,
    // for the context menu.
    if (button == TMouseButton::mbRight || button == TMouseButton::mbMiddle) {
        if (!FWasSelectedAtMouseDown) SelectHit(TORBTreeListSelectMode::Select, true, true);
        return;
    }
    if (button != TMouseButton::mbLeft) return;
    const bool multi = FOptionsSelection->MultiSelect();
    // A plain click, or any click in single-select mode, replaces the selection. Shift extends
    // from the anchor, and Ctrl flips the row. A plain click on a selected row in multi-select
    // mode only adds, so a drag keeps the selection and mouse up narrows it.
    if (!multi || (!HasShift(shift) && !HasCtrl(shift) && !FWasSelectedAtMouseDown))
        SelectHit(TORBTreeListSelectMode::Select, true, true);
    else if (HasShift(shift))
        SelectRangeTo(FSelectionAnchor, HitTest()->HitObject, shift);
    else if (HasCtrl(shift))
        SelectHit(FWasSelectedAtMouseDown ? TORBTreeListSelectMode::Deselect : TORBTreeListSelectMode::Select, false,
                  false);
    else
        SelectHit(TORBTreeListSelectMode::Select, false, false);
}

void TORBTreeListSubClass::ProcessMouseUp(TMouseButton button, TShiftState shift) {
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    TObject *hit = hitTest->HitObject;
    // A press that became a drag (or lost the mouse) is no click: the selection it dragged stays.
    if (button == TMouseButton::mbLeft && hit && hit == PressedObject() && !SkipClick()) {
        const bool modifiers = FOptionsSelection->MultiSelect() && (HasShift(shift) || HasCtrl(shift));
        const bool editingHere = IsEditing() && FEditingController->EditingNode() == AsNode(hit);
        // Read the hit before refocusing: the focus change recalculates the view, which
        // clears the hit test, and the click on a selected row would then edit nothing.
        const bool hasAction = hitTest->HasAction();
        TORBTreeListNode *hitNode = hitTest->HitAtNode() ? hitTest->HitNode() : nullptr;
        TORBTreeListColumn *hitColumn = hitNode ? hitTest->HitColumn() : nullptr;
        // A plain release on a row that was already selected narrows the selection to it now. The
        // row being edited is left alone, and no scroll follows when the hit had an action.
        if (FWasSelectedAtMouseDown && !modifiers && !editingHere) SetFocusedObject(hit, true, !hasAction);
        // In single-click mode the clicked node's cell enters editing, unless the click hit an
        // action area.
        if (FOptionsBehavior->EditingStartingMode() == TORBTreeListEditingStartingMode::esmOnSingleClick && hitNode &&
            !hasAction)
            StartEditing(hitNode, hitColumn);
    }
    FWasSelectedAtMouseDown = false;
    TORBCompoundControlSubClass::ProcessMouseUp(button, shift);
}

void TORBTreeListSubClass::ProcessMouseClick(TMouseButton button, TShiftState shift) {
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    // Column, group and other hits are routed to their handlers. Alt with a left click on a node's
    // expand button applies the opposite of that node's state to the root's children.
    if (hitTest->HitAtColumn())
        ProcessColumnClick(button, shift, hitTest->HitColumn());
    else if (hitTest->HitAtGroup())
        ProcessGroupClick(button, shift, hitTest->HitGroup());
    else if (hitTest->HitAtNode() && hitTest->HasFlag(kHitTestFlagExpandButton) && HasAlt(shift) &&
             button == TMouseButton::mbLeft)
        GetRootNode()->ExpandCollapseChildren(!hitTest->HitNode()->Expanded(), false);
    else
        TORBCompoundControlSubClass::ProcessMouseClick(button, shift);
}

void TORBTreeListSubClass::ProcessColumnClick(TMouseButton button, TShiftState shift, TORBTreeListColumn *column) {
    // Only left clicks on a column count.
    if (button != TMouseButton::mbLeft || !column) return;
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    // The header check box loads the root's children, then checks them all unless every one is
    // checked already, in which case they are all unchecked; a mixed state becomes checked.
    if (hitTest->HasFlag(kHitTestFlagCheckBox)) {
        TORBTreeListNode *root = GetRootNode();
        root->LoadChildren();
        if (TORBTreeListNodeList *children = root->ChildrenList())
            children->SetCheckState(children->CheckState() == TCheckBoxState::cbChecked ? TCheckBoxState::cbUnchecked
                                                                                        : TCheckBoxState::cbChecked);
        return;
    }
    // The resize zone does nothing here, and a handler that reports handled stops the sort.
    if (hitTest->HasFlag(kHitTestFlagColumnResize) || DoColumnClick(column)) return;
    // Without Ctrl, other sort columns are reset; with Ctrl, in multi-sort mode, the column is
    // added.
    if (FOptionsBehavior->SortingMode() != TORBTreeListSortingMode::tlsmDisabled) ToggleSortBy(column, !HasCtrl(shift));
}

void TORBTreeListSubClass::ProcessGroupClick(TMouseButton button, TShiftState shift, TORBTreeListGroup *group) {
    // Only left clicks on a group act: the check box toggles the check, and the expand button
    // toggles expansion. Alt with the expand button sets every group to the opposite of this one.
    if (button != TMouseButton::mbLeft || !group) return;
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    if (hitTest->HasFlag(kHitTestFlagCheckBox))
        ToggleChecked(group);
    else if (hitTest->HasFlag(kHitTestFlagExpandButton)) {
        if (HasAlt(shift))
            FGroups->SetExpanded(!group->Expanded());
        else
            ToggleExpanded(group);
    }
}

void TORBTreeListSubClass::ProcessMouseDblClick(TMouseButton button, TShiftState shift) {
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    if (button != TMouseButton::mbLeft) {
        TORBCompoundControlSubClass::ProcessMouseDblClick(button, shift);
        return;
    }
    if (hitTest->HitAtColumn()) {
        // A double click on the resize zone best-fits that column; elsewhere on a header it
        // repeats the column click.
        if (hitTest->HasFlag(kHitTestFlagColumnResize)) {
            if (TORBTreeListColumn *column = hitTest->HitColumn()) column->ApplyBestFit();
        } else
            ProcessColumnClick(button, shift, hitTest->HitColumn());
    } else if (TORBTreeListGroup *group = hitTest->HitGroup()) {
        if (hitTest->HasAction())
            ProcessGroupClick(button, shift, group);
        else {
            // Alt sets every group to this group's current expanded state.
            if (HasAlt(shift))
                FGroups->SetExpanded(group->Expanded());
            else
                ToggleExpanded(group);
            // After expanding, the first linked node takes focus unless GroupsFocusOnClick is on.
            if (!FOptionsBehavior->GroupsFocusOnClick() && group->Expanded() && group->Links()->Count() > 0)
                SetFocusedNode(group->Links()->First());
        }
    } else if (TORBTreeListNode *node = hitTest->HitNode(); node && !hitTest->HasAction()) {
        // In double-click mode the node enters editing. Without an editor open and without a
        // double-click handler, the node toggles its expansion instead.
        if (FOptionsBehavior->EditingStartingMode() == TORBTreeListEditingStartingMode::esmOnDoubleClick)
            StartEditing(node, hitTest->HitColumn());
        if (!IsEditing() && !DoNodeDblClicked(node)) ToggleExpanded(node);
    } else
        TORBCompoundControlSubClass::ProcessMouseDblClick(button, shift);
}

void TORBTreeListSubClass::ProcessContextPopup(bool &handled) {
    TORBCompoundControlSubClass::ProcessContextPopup(handled);
    TORBTreeListHitTest *hitTest = TreeListHitTest();
    // Runs after the inherited handler. The column menu opens only if nothing handled the popup,
    // column visibility may be customised, and the point is over a header or the column bar.
    if (!handled && FOptionsCustomizing->ColumnVisibility() && (hitTest->HitAtColumn() || hitTest->HitAtColumnBar())) {
        ShowColumnsCustomizationMenu(hitTest->HitPoint);
        handled = true;
    }
}

TORBPopupMenu *TORBTreeListSubClass::CreateColumnsCustomizationMenu() {
    // The one menu is kept and rebuilt on each call, taking the popup style and listing the
    // columns in drawing order.
    if (!FColumnsCustomizationMenu) FColumnsCustomizationMenu = New<TORBPopupMenu>(this);
    TORBPopupMenu *menu = FColumnsCustomizationMenu.get();
    menu->Style()->Assign(FStylePopupMenu.get());
    menu->Items()->Clear();
    TORBTreeListColumnList *order = FColumns->DrawingList();
    for (int32_t i = 0; i < order->Count(); ++i) {
        TORBTreeListColumn *column = order->Items(i);
        TMenuItem *item = menu->CreateMenuItem(menu);
        item->SetCaption(column->Caption());
        // The Tag holds the column's Index. AutoCheck flips the check before the click handler
        // runs, which then applies that state as the column's visibility.
        item->SetTag(column->Index());
        item->SetChecked(column->Visible());
        item->SetAutoCheck(true);
        item->SetOnClick([this, item](TObject *) {
            const intptr_t index = item->Tag();
            // The index is range-checked, since the columns may change while the menu is kept.
            if (index >= 0 && index < FColumns->Count())
                FColumns->Items(static_cast<int32_t>(index))->SetVisible(item->Checked());
        });
        menu->Items()->Add(item);
    }
    return menu;
}

void TORBTreeListSubClass::ShowColumnsCustomizationMenu(POINT p) {
    TORBPopupMenu *menu = CreateColumnsCustomizationMenu();
    // The hit point is in client coordinates; the popup wants screen coordinates.
    const POINT screen = ClientToScreen(p);
    menu->Popup(screen.x, screen.y);
}

// ---- Other overrides -----------------------------------------------------------------------------

void TORBTreeListSubClass::FocusChanged() {
    TORBCompoundControlSubClass::FocusChanged();
    // Losing keyboard focus applies an open edit rather than dropping it.
    if (!GetFocused() && FEditingController) FEditingController->ApplyEdit();
}

void TORBTreeListSubClass::SetTargetDPI(int32_t value) {
    // Each owned style gets the DPI before the inherited step.
    FStyleInplaceEdit->SetTargetDPI(value);
    FStyleInplaceEditButton->SetTargetDPI(value);
    FStylePopupMenu->SetTargetDPI(value);
    FStyle->SetTargetDPI(value);
    TORBCompoundControlSubClass::SetTargetDPI(value);
}

void TORBTreeListSubClass::Localize(const std::wstring &section) {
    TORBCompoundControlSubClass::Localize(section);
    FColumns->Localize(section);
}

// ---- Colours and fonts ---------------------------------------------------------------------------

namespace {
// A colour the style leaves to its default does not replace another.
bool IsSet(TAlphaColor color) { return color != TAlphaColor::None && !obAlphaColorIsDefault(color); }
} // namespace

TAlphaColor TORBTreeListSubClass::GetBackgroundColor(bool odd, TORBTreeListNode *node) {
    // Starts from the odd or even row colour. A selected row uses the focused colour when it is
    // the focused row, the control has focus, and no cell is focused; otherwise it uses the
    // selected colour when that is not default.
    TAlphaColor color = FStyle->GetRowColor(odd);
    const bool focused = GetFocused();
    if (node && node->Selected()) {
        if (focused && node == FFocusedObject && (!FOptionsSelection->FocusCell() || !FFocusedColumn))
            color = FStyle->RowColorFocused()->GetValue();
        else if (const TAlphaColor selected = FStyle->GetRowColorSelected(focused); !obAlphaColorIsDefault(selected))
            color = selected;
    }
    // A hovered row's colour, when set, overrides the selection colour; the event handler has the
    // final say.
    if (FOptionsBehavior->HotTrack() && node && node == HoveredObject()) {
        const TAlphaColor hovered = FStyle->RowColorHovered()->GetValue();
        if (IsSet(hovered)) color = hovered;
    }
    if (FOnGetNodeBackground) FOnGetNodeBackground(this, node, color);
    return color;
}

TColor TORBTreeListSubClass::GetTextColor(TORBTreeListNode *node) {
    const bool enabled = Enabled() && Container()->GetEnabled();
    // Starts from the normal or disabled text colour, then each later set override wins. For
    // example, a focused, selected, hovered row takes the focused-row text colour if set, else the
    // hovered one.
    TAlphaColor color = (enabled ? FStyle->RowColorText() : FStyle->RowColorDisabledText())->GetValue();
    const bool focused = GetFocused();
    const bool selected = node && node->Selected();
    auto take = [&](TORBResourceColor *resource) {
        const TAlphaColor value = resource->GetValue();
        if (IsSet(value)) color = value;
    };
    if (selected && focused) take(FStyle->RowColorSelectedText());
    if (FOptionsBehavior->HotTrack() && node && node == HoveredObject()) take(FStyle->RowColorHoveredText());
    if (selected && node == FFocusedObject) take(FStyle->RowColorFocusedText());
    if (selected && !focused) take(FStyle->RowColorSelectedTextInactive());
    return obAlphaColorToColor(color);
}

void TORBTreeListSubClass::PrepareCanvas(TCanvas *canvas, int32_t fontIndex, bool small) {
    canvas->Brush()->SetStyle(bsSolid);
    // A font index of 0 or more takes the style font when it has font info; a negative index takes
    // the control's font.
    if (fontIndex >= 0) {
        if (TORBFontInfo *info = FStyle->GetFont(fontIndex)->GetFontInfo())
            obSetCanvasFont(canvas, static_cast<const TFont *>(info));
    } else
        obSetCanvasFont(canvas, GetFont());
    // Small text is two thirds of the height, so -12 becomes -8.
    if (small) canvas->Font()->SetHeight(canvas->Font()->Height() * 2 / 3);
    // The brush is left clear, so text that follows is drawn without a background fill.
    canvas->Brush()->SetStyle(bsClear);
}

bool TORBTreeListSubClass::GetDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) {
    // Without a tree-list drag controller there is no target and the mode is dtimInto.
    auto *controller = dynamic_cast<TORBTreeListDragAndDropController *>(DragAndDropController());
    object = controller ? controller->DropTargetObject() : nullptr;
    mode = controller ? controller->InsertMode() : TORBTreeListDropTargetInsertMode::dtimInto;
    return object != nullptr;
}

std::wstring TORBTreeListSubClass::GetIncSearchText() {
    // Empty while no search is active.
    return FIncSearch->Active() ? FIncSearch->Text() : std::wstring();
}

void TORBTreeListSubClass::DoGetNodeCellStyle(TORBTreeListNode *node, TORBTreeListColumn *column,
                                              TFontStyles &fontStyles, TAlignment &alignment) {
    // The column's alignment is the default, and a null column means left; the handler may change
    // both the alignment and the font styles.
    alignment = column ? column->TextAlign() : TAlignment::taLeftJustify;
    if (FOnGetNodeCellStyle) FOnGetNodeCellStyle(this, node, column, fontStyles, alignment);
}

// ---- Events --------------------------------------------------------------------------------------

bool TORBTreeListSubClass::DoColumnClick(TORBTreeListColumn *column) {
    // Handlers receive the column Index, not the column; handled stops the default sort in
    // ProcessColumnClick.
    bool handled = false;
    if (FOnColumnClick) FOnColumnClick(this, column->Index(), handled);
    return handled;
}

bool TORBTreeListSubClass::DoCustomDrawColumnBar(TCanvas *canvas, const RECT &r) {
    // Each custom-draw hook returns true only when a handler reports it drew.
    bool handled = false;
    if (FOnCustomDrawColumnBar) FOnCustomDrawColumnBar(this, canvas, r, handled);
    return handled;
}
bool TORBTreeListSubClass::DoCustomDrawNode(TCanvas *canvas, TORBTreeListNode *node, const RECT &r) {
    bool handled = false;
    if (FOnCustomDrawNode) FOnCustomDrawNode(this, canvas, r, node, handled);
    return handled;
}
bool TORBTreeListSubClass::DoCustomDrawNodeCell(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) {
    bool handled = false;
    if (FOnCustomDrawNodeCell) FOnCustomDrawNodeCell(this, canvas, data, handled);
    return handled;
}
bool TORBTreeListSubClass::DoCustomDrawNodeCellValue(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) {
    bool handled = false;
    if (FOnCustomDrawNodeCellValue) FOnCustomDrawNodeCellValue(this, canvas, data, handled);
    return handled;
}

void TORBTreeListSubClass::DoDragSorting() {
    if (FOnDragSorting) FOnDragSorting(this);
}
bool TORBTreeListSubClass::DoDragSortingNodeDrop(TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode) {
    bool handled = false;
    if (FOnDragSortingNodeDrop) FOnDragSortingNodeDrop(this, node, mode, handled);
    return handled;
}
bool TORBTreeListSubClass::DoDragSortingNodeOver(TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode) {
    // Without a handler, dropping there is allowed.
    bool allowed = true;
    if (FOnDragSortingNodeOver) FOnDragSortingNodeOver(this, node, mode, allowed);
    return allowed;
}
void TORBTreeListSubClass::DoDrop(TORBDropTarget *data, TORBDropAction action, TORBTreeListNode *target,
                                  TORBTreeListDropTargetInsertMode mode) {
    if (FOnDrop) FOnDrop(this, data, action, target, mode);
}
void TORBTreeListSubClass::DoDropOver(TORBDropTarget *data, TORBDropAction &action, TObject *&target,
                                      TORBTreeListDropTargetInsertMode &mode, bool &allow) {
    if (FOnDropOver) FOnDropOver(this, data, action, target, mode, allow);
}
TComponent *TORBTreeListSubClass::DoEditCreate(const TORBInplaceInfo &params) {
    // A handler may return its own editor. If it returns none and does not mark handled, a default
    // in-place edit with the in-place styles is built; handled with no editor means no editing.
    bool handled = false;
    TComponent *edit = FOnEditCreate ? FOnEditCreate(this, params, handled) : nullptr;
    if (!edit && !handled) {
        TORBEdit *inplace = TORBCustomEdit::CreateInplace<TORBEdit>(params);
        inplace->SetStyle(FStyleInplaceEdit.get());
        inplace->SetStyleButton(FStyleInplaceEditButton.get());
        edit = inplace;
    }
    return edit;
}
void TORBTreeListSubClass::DoEditInitialize(const TORBInplaceInfo &params, TComponent *edit) {
    if (FOnEditInitialize) FOnEditInitialize(this, params, edit);
}
bool TORBTreeListSubClass::CreateInplaceEdit(const TORBInplaceInfo &params, TComponent *&edit) {
    // The initialize event runs only when an editor exists; the result says whether one does.
    edit = DoEditCreate(params);
    if (edit) DoEditInitialize(params, edit);
    return edit != nullptr;
}
void TORBTreeListSubClass::SetOnGetNodeGroup(TORBTreeListGetNodeGroupEvent h) {
    // A new grouping handler regroups the nodes.
    FOnGetNodeGroup = std::move(h);
    Changed(tlcnGrouping);
}
void TORBTreeListSubClass::DoEdited(int32_t columnIndex, int32_t rowIndex) {
    if (FOnEdited) FOnEdited(this, columnIndex, rowIndex);
}
void TORBTreeListSubClass::DoEditing(int32_t columnIndex, int32_t rowIndex, std::wstring &value) {
    if (FOnEditing) FOnEditing(this, columnIndex, rowIndex, value);
}
void TORBTreeListSubClass::DoEditKeyDown(uint16_t &key, TShiftState shift) {
    if (FOnEditKeyDown) FOnEditKeyDown(this, key, shift);
}
void TORBTreeListSubClass::DoFocusedColumnChanged() {
    if (FOnFocusedColumnChanged) FOnFocusedColumnChanged(this);
}
void TORBTreeListSubClass::DoFocusedNodeChanged() {
    if (FOnFocusedNodeChanged) FOnFocusedNodeChanged(this);
}
void TORBTreeListSubClass::DoGetNodeCellDisplayText(TORBTreeListNode *node, int32_t valueIndex, std::wstring &text) {
    if (FOnGetNodeCellDisplayText) FOnGetNodeCellDisplayText(this, node, valueIndex, text);
}
void TORBTreeListSubClass::DoGetNodeChildren(TORBTreeListNode *node) {
    if (FOnGetNodeChildren) FOnGetNodeChildren(this, node);
}
void TORBTreeListSubClass::DoGetNodeClass(TORBTreeListNodeClass &nodeClass) {
    if (FOnGetNodeClass) FOnGetNodeClass(this, nodeClass);
}
void TORBTreeListSubClass::DoGetNodeHeight(TORBTreeListNode *node, int32_t &height) {
    if (FOnGetNodeHeight) FOnGetNodeHeight(this, node, height);
}
void TORBTreeListSubClass::DoNodeChecked(TORBTreeListNode *node) {
    if (FOnNodeChecked) FOnNodeChecked(this, node);
}
bool TORBTreeListSubClass::DoNodeDblClicked(TORBTreeListNode *node) {
    // Any assigned handler counts as handling, which stops ProcessMouseDblClick from toggling
    // expansion.
    if (!FOnNodeDblClicked) return false;
    FOnNodeDblClicked(this, node);
    return true;
}
void TORBTreeListSubClass::DoSelectionChanged() {
    if (FOnSelectionChanged) FOnSelectionChanged(this);
}
void TORBTreeListSubClass::DoSorting() {
    if (FOnSorting) FOnSorting(this);
}
void TORBTreeListSubClass::DoSorted() {
    if (FOnSorted) FOnSorted(this);
}
void TORBTreeListSubClass::DoSortReset() {
    // Fired by SetSortBy when its last sort column is removed.
    if (FOnSortReset) FOnSortReset(this);
}
