// ORB.UI.Controls.TreeList.SubClass.h — the engine of the tree list: the compound sub-class
// that owns the columns, the groups, the invisible root node and the options, keeps the
// focus and the selection, runs keyboard and mouse input and the incremental search, loads
// and saves the column settings and raises every event of the tree list.
//
// The sub-class reaches its view info only through IORBTreeListViewInfo (the rows shown,
// the columns of the column bar, the cells, scrolling), so that the drawing lives in its
// own unit. The sorter and the in-place editing controller are declared here too; the
// drag-and-drop objects are in ORB.UI.Controls.TreeList.SubClass.DragAndDrop. Main thread
// only (the sorter's comparisons may run on pool threads while the main thread waits).
#pragma once

#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.SortKeys.h"
#include "ORB.UI.Controls.TreeList.Styles.h"
#include "ORB.UI.Controls.TreeList.SubClass.Interfaces.h"
#include "ORB.UI.Controls.TreeList.Types.h"
#include "ORB.UI.DragDrop.h"

#include "Events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

class TORBIncrementalSearch;
class TORBIniFile;
class TORBMenuItem;
class TORBPopupMenu;
class TORBStyleEdit;
class TORBStyleEditButton;
class TORBStylePopupMenu;
class TORBTreeListSubClass;

// ---- Sorter -------------------------------------------------------------------------------------

// The sort-by list: a column that leaves it stops sorting (its direction becomes sdNone).
class TORBTreeListSortByList : public TORBTreeListColumnList {
public:
    TORBTreeListSortByList() { FNotifyEnabled = true; }

protected:
    void Notify(TORBTreeListColumn *const &item, TCollectionNotification action) override;
    void UpdateNotificationFlag() override { FNotifyEnabled = true; }
};

// Orders the nodes by the sort-by columns or by OnCompare, and gathers the top-level nodes
// into groups by the group-by columns or by OnGetNodeGroup. Compare may run on pool threads
// while the main thread waits (SortingUseMultithreading): it only reads values, SortData and
// group captions.
class TORBTreeListSorter : public TORBUnknownObject {
public:
    explicit TORBTreeListSorter(TORBTreeListSubClass *subClass);

    TORBTreeListColumnList *GroupByList() { return &FGroupByList; }
    TORBTreeListSortByList *SortByList() { return &FSortByList; }
    TORBTreeListSubClass *SubClass() const { return FSubClass; }

    // OnCompare is assigned or the sort-by list is not empty.
    virtual bool IsSortingAvailable();
    // OnCompare, else the sort-by columns in order; equal nodes keep their previous order.
    virtual int32_t Compare(TORBTreeListNode *left, TORBTreeListNode *right);
    // -1: any value.
    virtual bool IsGroupedBy(int32_t valueIndex);
    virtual bool IsSortedBy(int32_t valueIndex);
    virtual int32_t CompareByColumn(TORBTreeListNode *left, TORBTreeListNode *right, TORBTreeListColumn *column);
    virtual int32_t CompareByValue(TORBTreeListNode *left, TORBTreeListNode *right, int32_t valueIndex,
                                   TORBTreeListCompareMode compareMode, TORBSortDirection sortDirection);
    // 0 for the same group; a node without a group comes first; else the captions.
    virtual int32_t CompareByGroup(TORBTreeListNode *left, TORBTreeListNode *right);

    // Empties the sort-by list; every column's direction goes back to sdNone. The memory
    // kept for the keys of the next sort goes too.
    void ClearSortBy();
    // Groups are on and something names them (OnGetNodeGroup or the group-by list).
    bool IsGroupingActive();
    // Sorts the whole tree (and assigns the groups again with regroup); skipped while an
    // editor is open or before the root has loaded children. The caller rebuilds the rows
    // (the sub-class's change processing does, once).
    void Sort(bool regroup);
    // Sorts list and the loaded children lists beneath it.
    void SortNodes(TORBTreeListNodeList *list);
    void AssignGroups();
    void GetGroupName(TORBTreeListNode *node, std::wstring &caption);
    // Orders the root's children group by group, in group order.
    void ApplyGroupsOrder();

protected:
    ~TORBTreeListSorter() override = default;

private:
    // The sort-by values of the nodes of the list being sorted, read once before the sort
    // rather than copied out of the nodes by every comparison (on every pool thread).
    struct TValueCache {
        int32_t ValueIndex;
        std::vector<std::wstring> Values; // by SortData
    };
    void FillValueCache(TORBTreeListNodeList *list);
    bool ComparesByKeys() const;
    // The sort through Compare, node against node, for the sorters the keys cannot stand for.
    void SortNodesByCompare(TORBTreeListNodeList *list);
    const std::wstring *CachedValue(TORBTreeListNode *node, int32_t valueIndex) const;

    TORBTreeListColumnList FGroupByList;
    TORBTreeListSortByList FSortByList;
    TORBTreeListSubClass *FSubClass;
    std::vector<TValueCache> FValueCache;
    std::vector<TORBTreeListNode *> FCachedNodes; // by SortData
    // The keys and places of the list being sorted; kept from sort to sort for their memory.
    TORBTreeListSortKeys FKeys;
    std::vector<int32_t> FPlaces;
};

// ---- In-place editing --------------------------------------------------------------------------

// Runs at most one in-place editor over a cell. The editor is freed through the main-thread
// queue after it closes, so that an editor that closes from its own event handler is not
// freed under its own feet.
class TORBTreeListEditingController : public TORBCompoundControlPersistent {
public:
    explicit TORBTreeListEditingController(TORBTreeListSubClass *subClass);
    // Closes a running editor and drops its queued freeing.
    void BeforeDestruction() override;

    TComponent *Edit() const { return FEdit; }
    IORBInplaceControl *EditIntf() const { return FEditIntf; }
    int32_t LockCount() const { return FLockCount; }
    const TORBInplaceInfo &Params() const { return FParams; }
    TORBTreeListSubClass *TreeList() const;

    bool IsEditing() const { return FEdit != nullptr; }
    // An editor open on node's row and, when column is given, that column.
    bool IsEditing(TORBTreeListNode *node, TORBTreeListColumn *column = nullptr) const;
    // While the editor's value is written: the edited node must stay.
    bool IsApplying() const { return FLockCount > 0; }
    // The node the editor is open on, or nil.
    TORBTreeListNode *EditingNode() const;
    // The open editor says it has the focus (a part of it may hold the focus outside the list).
    bool IsEditorFocused() const;

    // Closes a running editor first (without applying). Nothing unless OptionsBehavior.Editing.
    // EORBTreeListException "Cannot edit a hidden cell" for a node without a row or a column
    // without a header.
    void StartEditing(TORBTreeListNode *node, TORBTreeListColumn *column);
    // changes: those being processed (cccnViewport keeps the scroll position); notify reports
    // the node values as changed.
    void Close(TORBCompoundControlChanges changes, bool notify);
    // Apply with the editor as sender, when editing.
    void ApplyEdit();

    // The handlers given to the editor.
    virtual void Apply(TObject *sender);
    virtual void Cancel(TObject *sender);
    virtual void KeyDown(TObject *sender, uint16_t &key, TShiftState shift);

protected:
    ~TORBTreeListEditingController() override = default;
    virtual void CalculateBounds(TORBTreeListNode *node, TORBTreeListColumn *column);

private:
    void FreeEdit(TComponent *edit);

    TComponent *FEdit = nullptr;
    IORBInplaceControl *FEditIntf = nullptr;
    int32_t FLockCount = 0;
    TORBInplaceInfo FParams;
};

// ---- Events ---------------------------------------------------------------------------------

using TORBTreeListNodeEvent = std::function<void(TObject *sender, TORBTreeListNode *node)>;
using TORBTreeListCanDeleteSelectedEvent = std::function<void(TObject *sender, bool &allow)>;
using TORBTreeListColumnClickEvent = std::function<void(TObject *sender, int32_t index, bool &handled)>;
using TORBTreeListCompareEvent =
    std::function<void(TObject *sender, TORBTreeListNode *left, TORBTreeListNode *right, int32_t &result)>;
using TORBTreeListEditedEvent = std::function<void(TObject *sender, int32_t columnIndex, int32_t rowIndex)>;
using TORBTreeListEditingEvent =
    std::function<void(TObject *sender, int32_t columnIndex, int32_t rowIndex, std::wstring &value)>;
using TORBTreeListEditKeyDownEvent = std::function<void(TObject *sender, uint16_t &key, TShiftState shift)>;
using TORBTreeListGetNodeCellDisplayTextEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, int32_t valueIndex, std::wstring &text)>;
using TORBTreeListGetNodeClassEvent = std::function<void(TObject *sender, TORBTreeListNodeClass &nodeClass)>;
using TORBTreeListGetNodeBackgroundEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, TAlphaColor &color)>;
using TORBTreeListGetNodeCellStyleEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, TORBTreeListColumn *column, TFontStyles &fontStyles,
                       TAlignment &alignment)>;
using TORBTreeListGetNodeHeightEvent = std::function<void(TObject *sender, TORBTreeListNode *node, int32_t &height)>;
using TORBTreeListCustomDrawColumnBarEvent =
    std::function<void(TObject *sender, TCanvas *canvas, const RECT &r, bool &handled)>;
using TORBTreeListCustomDrawNodeEvent =
    std::function<void(TObject *sender, TCanvas *canvas, const RECT &r, TORBTreeListNode *node, bool &handled)>;
using TORBTreeListCustomDrawNodeCellEvent =
    std::function<void(TObject *sender, TCanvas *canvas, TORBTreeListNodeCustomDrawData &data, bool &handled)>;

using TORBTreeListDragSortingNodeDropEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode, bool &handled)>;
using TORBTreeListDragSortingNodeOverEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode, bool &allowed)>;
using TORBTreeListDropEvent = std::function<void(TObject *sender, TORBDropTarget *data, TORBDropAction action,
                                                 TORBTreeListNode *target, TORBTreeListDropTargetInsertMode mode)>;
using TORBTreeListDropOverEvent =
    std::function<void(TObject *sender, TORBDropTarget *data, TORBDropAction &action, TObject *&target,
                       TORBTreeListDropTargetInsertMode &mode, bool &allow)>;
using TORBTreeListEditCreateEvent =
    std::function<TComponent *(TObject *sender, const TORBInplaceInfo &params, bool &handled)>;
using TORBTreeListEditInitializeEvent =
    std::function<void(TObject *sender, const TORBInplaceInfo &params, TComponent *edit)>;
using TORBTreeListGetNodeGroupEvent =
    std::function<void(TObject *sender, TORBTreeListNode *node, std::wstring &groupName)>;

// How SelectObject treats an object.
enum class TORBTreeListSelectMode : uint8_t { Deselect = 0, Select = 1, Invert = 2 };

// ---- The sub-class ------------------------------------------------------------------------------

class TORBTreeListSubClass : public TORBCompoundControlSubClass,
                             public IORBTreeListOptionsListener,
                             public IORBTreeListViewInfoOwner {
public:
    explicit TORBTreeListSubClass(TComponent *owner);
    void AfterConstruction() override;
    // The editor closes and every node goes while the sub-class still listens.
    void BeforeDestruction() override;

    TORBTreeListColumns *Columns() const { return FColumns.get(); }
    TORBTreeListEditingController *EditingController() const { return FEditingController.get(); }
    TORBTreeListColumn *FocusedColumn() const { return FFocusedColumn; }
    TObject *FocusedObject() const { return FFocusedObject; }
    TORBTreeListGroups *Groups() const { return FGroups.get(); }
    TORBIncrementalSearch *IncSearch() const { return FIncSearch.get(); }
    TORBTreeListOptionsBehavior *OptionsBehavior() const { return FOptionsBehavior.get(); }
    TORBTreeListOptionsCustomizing *OptionsCustomizing() const { return FOptionsCustomizing.get(); }
    TORBTreeListOptionsSelection *OptionsSelection() const { return FOptionsSelection.get(); }
    TORBTreeListOptionsView *OptionsView() const { return FOptionsView.get(); }
    TORBTreeListNodeList *Selection() const { return FSelection.get(); }
    TORBTreeListSorter *Sorter();
    TORBStyleEdit *StyleInplaceEdit() const { return FStyleInplaceEdit.get(); }
    TORBStyleEditButton *StyleInplaceEditButton() const { return FStyleInplaceEditButton.get(); }
    TORBStylePopupMenu *StylePopupMenu() const { return FStylePopupMenu.get(); }
    TORBStyleTreeList *Style() const { return FStyle.get(); }
    void SetStyle(const TORBStyleTreeList *value) { FStyle->Assign(value); }
    TObject *SelectionAnchor() const { return FSelectionAnchor; }
    // The view info's side of the tree list; nil before the first calculation.
    IORBTreeListViewInfo *TreeListViewInfo() const;
    TORBCompoundControlContentCellList *ContentCells() const;
    TORBTreeListHitTest *TreeListHitTest() const { return static_cast<TORBTreeListHitTest *>(HitTest()); }

    // ---- Focus and selection ----
    // FocusedObject when it is a node; the first node of a focused group; else the first
    // selected node or nil.
    TORBTreeListNode *FocusedNode() const;
    void SetFocusedNode(TORBTreeListNode *node) { SetFocusedObject(node, true, true); }
    void SetFocusedObject(TObject *object, bool clearSelection, bool makeVisible);
    void SetFocusedColumn(TORBTreeListColumn *column);
    bool HasSelection() const;
    int32_t SelectedCount() const { return FSelection->Count(); }
    TORBTreeListNode *Selected(int32_t index) const { return FSelection->Items(index); }
    int32_t GroupCount() const { return FGroups->Count(); }
    TORBTreeListGroup *GroupItems(int32_t index) const { return FGroups->Items(index); }
    void ClearSelection() override;
    void InvertSelection();
    virtual void SelectAll();
    virtual void SelectObject(TObject *object, TORBTreeListSelectMode mode, bool skipGroups);
    void SelectRange(TObject *from, TObject *to, TORBTreeListSelectMode mode, bool clearFirst, bool makeVisible,
                     TObject *focus);
    void SelectRangeTo(TObject *anchor, TObject *target, TShiftState shift);

    // ---- Paths ----
    std::wstring GetPath(TORBTreeListNode *node);
    TORBTreeListNode *FindByPath(const std::wstring &path, bool ignoreCase, bool exact);
    virtual void SetFocusedPath(const std::wstring &path);

    // ---- Scrolling ----
    void MakeVisible(TObject *object, TORBTreeListColumn *column = nullptr);
    void MakeTop(TObject *object);
    void ScrollBy(int32_t dx, int32_t dy);
    void ScrollByLines(int32_t lines, TORBMouseWheelDirection direction);
    void ExpandParents(TObject *object);
    void ScrollHorizontally(TScrollCode code) override;
    void ScrollVertically(TScrollCode code) override;

    // ---- Sorting ----
    // EInvalidArgument for a column of another tree list.
    void SetSortBy(TORBTreeListColumn *column, TORBSortDirection direction, bool resetOthers);
    void ToggleSortBy(TORBTreeListColumn *column, bool resetOthers);
    void ClearSortBy();
    void Resort();

    // ---- Data ----
    virtual void Clear();
    virtual void DeleteSelected();
    void ReloadData() override;
    void StartEditing(TORBTreeListNode *node, TORBTreeListColumn *column);
    TObject *ObjectAtPos(int32_t x, int32_t y);
    // Column settings under the key item + ".ColumnsData".
    virtual void ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &item);
    virtual void ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &item);

    // ---- Input ----
    virtual TObject *GetNextObject(TObject *object, uint16_t key);
    virtual void ProcessColumnClick(TMouseButton button, TShiftState shift, TORBTreeListColumn *column);
    virtual void ProcessGroupClick(TMouseButton button, TShiftState shift, TORBTreeListGroup *group);
    virtual void ProcessMouseSelection(TMouseButton button, TShiftState shift);
    virtual void ShowColumnsCustomizationMenu(POINT p);
    virtual TORBPopupMenu *CreateColumnsCustomizationMenu();
    TORBPopupMenu *ColumnsCustomizationMenu() const { return FColumnsCustomizationMenu.get(); }

    void FocusChanged() override;
    void SetTargetDPI(int32_t value) override;
    void Localize(const std::wstring &section) override;
    bool WantSpecialKey(uint16_t key, TShiftState shift) override;

    // ---- Colours and fonts of the rows ----
    // The row colour (odd or even), then the selected, focused or hovered colour that
    // applies, then OnGetNodeBackground.
    TAlphaColor GetBackgroundColor(bool odd, TORBTreeListNode *node) override;
    TColor GetTextColor(TORBTreeListNode *node) override;
    // The style font fontIndex (the container's font below 0), two thirds high with small;
    // the brush is left clear.
    void PrepareCanvas(TCanvas *canvas, int32_t fontIndex, bool small);

    // ---- What the view infos read ----
    TORBStyleTreeList *GetStyle() override { return FStyle.get(); }
    TORBTreeListColumns *GetColumns() override { return FColumns.get(); }
    TORBTreeListOptionsBehavior *GetOptionsBehavior() override { return FOptionsBehavior.get(); }
    TORBTreeListOptionsCustomizing *GetOptionsCustomizing() override { return FOptionsCustomizing.get(); }
    TORBTreeListOptionsView *GetOptionsView() override { return FOptionsView.get(); }
    TObject *GetFocusedObject() override { return FFocusedObject; }
    // Empty while no incremental search runs.
    std::wstring GetIncSearchText() override;
    int32_t GetIncSearchValueIndex() override { return FIncSearchValueIndex; }
    // Where the running pan was at its last step (client coordinates).
    POINT LastGesturePoint() const { return FLastGesturePoint; }
    // The drag-and-drop controller's target while a drop hovers over the rows.
    bool GetDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) override;

    // ---- Events ----
    const TORBTreeListGetNodeBackgroundEvent &OnGetNodeBackground() const { return FOnGetNodeBackground; }
    void SetOnGetNodeBackground(TORBTreeListGetNodeBackgroundEvent h) { FOnGetNodeBackground = std::move(h); }
    const TORBTreeListGetNodeCellStyleEvent &OnGetNodeCellStyle() const { return FOnGetNodeCellStyle; }
    void SetOnGetNodeCellStyle(TORBTreeListGetNodeCellStyleEvent h) { FOnGetNodeCellStyle = std::move(h); }
    const TORBTreeListCanDeleteSelectedEvent &OnCanDeleteSelected() const { return FOnCanDeleteSelected; }
    void SetOnCanDeleteSelected(TORBTreeListCanDeleteSelectedEvent h) { FOnCanDeleteSelected = std::move(h); }
    const TORBTreeListColumnClickEvent &OnColumnClick() const { return FOnColumnClick; }
    void SetOnColumnClick(TORBTreeListColumnClickEvent h) { FOnColumnClick = std::move(h); }
    const TORBTreeListCompareEvent &OnCompare() const { return FOnCompare; }
    void SetOnCompare(TORBTreeListCompareEvent h) { FOnCompare = std::move(h); }
    const TNotifyEvent &OnDragSorting() const { return FOnDragSorting; }
    void SetOnDragSorting(TNotifyEvent h) { FOnDragSorting = std::move(h); }
    const TORBTreeListCustomDrawColumnBarEvent &OnCustomDrawColumnBar() const { return FOnCustomDrawColumnBar; }
    void SetOnCustomDrawColumnBar(TORBTreeListCustomDrawColumnBarEvent h) { FOnCustomDrawColumnBar = std::move(h); }
    const TORBTreeListCustomDrawNodeEvent &OnCustomDrawNode() const { return FOnCustomDrawNode; }
    void SetOnCustomDrawNode(TORBTreeListCustomDrawNodeEvent h) { FOnCustomDrawNode = std::move(h); }
    const TORBTreeListCustomDrawNodeCellEvent &OnCustomDrawNodeCell() const { return FOnCustomDrawNodeCell; }
    void SetOnCustomDrawNodeCell(TORBTreeListCustomDrawNodeCellEvent h) { FOnCustomDrawNodeCell = std::move(h); }
    const TORBTreeListCustomDrawNodeCellEvent &OnCustomDrawNodeCellValue() const { return FOnCustomDrawNodeCellValue; }
    void SetOnCustomDrawNodeCellValue(TORBTreeListCustomDrawNodeCellEvent h) {
        FOnCustomDrawNodeCellValue = std::move(h);
    }
    const TORBTreeListDragSortingNodeDropEvent &OnDragSortingNodeDrop() const { return FOnDragSortingNodeDrop; }
    void SetOnDragSortingNodeDrop(TORBTreeListDragSortingNodeDropEvent h) { FOnDragSortingNodeDrop = std::move(h); }
    const TORBTreeListDragSortingNodeOverEvent &OnDragSortingNodeOver() const { return FOnDragSortingNodeOver; }
    void SetOnDragSortingNodeOver(TORBTreeListDragSortingNodeOverEvent h) { FOnDragSortingNodeOver = std::move(h); }
    const TORBTreeListDropEvent &OnDrop() const { return FOnDrop; }
    void SetOnDrop(TORBTreeListDropEvent h) { FOnDrop = std::move(h); }
    const TORBTreeListDropOverEvent &OnDropOver() const { return FOnDropOver; }
    void SetOnDropOver(TORBTreeListDropOverEvent h) { FOnDropOver = std::move(h); }
    const TORBTreeListEditCreateEvent &OnEditCreate() const { return FOnEditCreate; }
    void SetOnEditCreate(TORBTreeListEditCreateEvent h) { FOnEditCreate = std::move(h); }
    const TORBTreeListEditInitializeEvent &OnEditInitialize() const { return FOnEditInitialize; }
    void SetOnEditInitialize(TORBTreeListEditInitializeEvent h) { FOnEditInitialize = std::move(h); }
    const TORBTreeListGetNodeGroupEvent &OnGetNodeGroup() const { return FOnGetNodeGroup; }
    // The groups are assigned again.
    void SetOnGetNodeGroup(TORBTreeListGetNodeGroupEvent h);
    const TORBTreeListEditedEvent &OnEdited() const { return FOnEdited; }
    void SetOnEdited(TORBTreeListEditedEvent h) { FOnEdited = std::move(h); }
    const TORBTreeListEditingEvent &OnEditing() const { return FOnEditing; }
    void SetOnEditing(TORBTreeListEditingEvent h) { FOnEditing = std::move(h); }
    const TORBTreeListEditKeyDownEvent &OnEditKeyDown() const { return FOnEditKeyDown; }
    void SetOnEditKeyDown(TORBTreeListEditKeyDownEvent h) { FOnEditKeyDown = std::move(h); }
    const TNotifyEvent &OnFocusedColumnChanged() const { return FOnFocusedColumnChanged; }
    void SetOnFocusedColumnChanged(TNotifyEvent h) { FOnFocusedColumnChanged = std::move(h); }
    const TNotifyEvent &OnFocusedNodeChanged() const { return FOnFocusedNodeChanged; }
    void SetOnFocusedNodeChanged(TNotifyEvent h) { FOnFocusedNodeChanged = std::move(h); }
    const TORBTreeListGetNodeCellDisplayTextEvent &OnGetNodeCellDisplayText() const {
        return FOnGetNodeCellDisplayText;
    }
    void SetOnGetNodeCellDisplayText(TORBTreeListGetNodeCellDisplayTextEvent h) {
        FOnGetNodeCellDisplayText = std::move(h);
    }
    const TORBTreeListNodeEvent &OnGetNodeChildren() const { return FOnGetNodeChildren; }
    void SetOnGetNodeChildren(TORBTreeListNodeEvent h) { FOnGetNodeChildren = std::move(h); }
    const TORBTreeListGetNodeClassEvent &OnGetNodeClass() const { return FOnGetNodeClass; }
    // EInvalidOperation once the root has loaded children; otherwise the root is discarded.
    // A handler cannot be compared with another, so any assignment counts as a change.
    void SetOnGetNodeClass(TORBTreeListGetNodeClassEvent h);
    const TORBTreeListGetNodeHeightEvent &OnGetNodeHeight() const { return FOnGetNodeHeight; }
    void SetOnGetNodeHeight(TORBTreeListGetNodeHeightEvent h) { FOnGetNodeHeight = std::move(h); }
    const TORBTreeListNodeEvent &OnNodeChecked() const { return FOnNodeChecked; }
    void SetOnNodeChecked(TORBTreeListNodeEvent h) { FOnNodeChecked = std::move(h); }
    const TORBTreeListNodeEvent &OnNodeDblClicked() const { return FOnNodeDblClicked; }
    void SetOnNodeDblClicked(TORBTreeListNodeEvent h) { FOnNodeDblClicked = std::move(h); }
    const TORBTreeListNodeEvent &OnNodeDeleted() const { return FOnNodeDeleted; }
    void SetOnNodeDeleted(TORBTreeListNodeEvent h) { FOnNodeDeleted = std::move(h); }
    const TNotifyEvent &OnSelectionChanged() const { return FOnSelectionChanged; }
    void SetOnSelectionChanged(TNotifyEvent h) { FOnSelectionChanged = std::move(h); }
    const TNotifyEvent &OnSorted() const { return FOnSorted; }
    void SetOnSorted(TNotifyEvent h) { FOnSorted = std::move(h); }
    const TNotifyEvent &OnSorting() const { return FOnSorting; }
    void SetOnSorting(TNotifyEvent h) { FOnSorting = std::move(h); }
    const TNotifyEvent &OnSortReset() const { return FOnSortReset; }
    void SetOnSortReset(TNotifyEvent h) { FOnSortReset = std::move(h); }

    // ---- Raising the events ----
    virtual bool DoCanDeleteSelected();
    virtual bool DoColumnClick(TORBTreeListColumn *column);
    bool DoCustomDrawColumnBar(TCanvas *canvas, const RECT &r) override;
    bool DoCustomDrawNode(TCanvas *canvas, TORBTreeListNode *node, const RECT &r) override;
    bool DoCustomDrawNodeCell(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) override;
    bool DoCustomDrawNodeCellValue(TCanvas *canvas, TORBTreeListNodeCustomDrawData &data) override;
    virtual void DoDragSorting();
    // True when the handler moved the nodes itself.
    virtual bool DoDragSortingNodeDrop(TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode);
    // False when the handler refuses the position.
    virtual bool DoDragSortingNodeOver(TORBTreeListNode *node, TORBTreeListDropTargetInsertMode mode);
    virtual void DoDrop(TORBDropTarget *data, TORBDropAction action, TORBTreeListNode *target,
                        TORBTreeListDropTargetInsertMode mode);
    virtual void DoDropOver(TORBDropTarget *data, TORBDropAction &action, TObject *&target,
                            TORBTreeListDropTargetInsertMode &mode, bool &allow);
    // OnEditCreate; unless it handled the request or gave an editor, a TORBEdit in its
    // in-place mode.
    virtual TComponent *DoEditCreate(const TORBInplaceInfo &params);
    virtual void DoEditInitialize(const TORBInplaceInfo &params, TComponent *edit);
    // edit := DoEditCreate, then DoEditInitialize; true when an editor exists.
    virtual bool CreateInplaceEdit(const TORBInplaceInfo &params, TComponent *&edit);
    virtual void DoEdited(int32_t columnIndex, int32_t rowIndex);
    virtual void DoEditing(int32_t columnIndex, int32_t rowIndex, std::wstring &value);
    virtual void DoEditKeyDown(uint16_t &key, TShiftState shift);
    virtual void DoFocusedColumnChanged();
    virtual void DoFocusedNodeChanged();
    void DoGetNodeCellDisplayText(TORBTreeListNode *node, int32_t valueIndex, std::wstring &text) override;
    virtual void DoGetNodeChildren(TORBTreeListNode *node);
    // alignment := the column's TextAlign (left without a column), then OnGetNodeCellStyle.
    void DoGetNodeCellStyle(TORBTreeListNode *node, TORBTreeListColumn *column, TFontStyles &fontStyles,
                            TAlignment &alignment);
    virtual void DoGetNodeClass(TORBTreeListNodeClass &nodeClass);
    void DoGetNodeHeight(TORBTreeListNode *node, int32_t &height) override;
    virtual void DoNodeChecked(TORBTreeListNode *node);
    virtual bool DoNodeDblClicked(TORBTreeListNode *node);
    virtual void DoSelectionChanged();
    virtual void DoSorting();
    virtual void DoSorted();
    virtual void DoSortReset();

    // ---- IORBTreeListOptionsListener and IORBTreeList ----
    void BeginUpdate() override { TORBCompoundControlSubClass::BeginUpdate(); }
    void EndUpdate() override { TORBCompoundControlSubClass::EndUpdate(); }
    void Changed(uint32_t changes) override { TORBCompoundControlSubClass::Changed(changes); }
    void FullRefresh() override { TORBCompoundControlSubClass::FullRefresh(); }
    void BeginLongOperation() override { TORBCompoundControlSubClass::BeginLongOperation(); }
    void EndLongOperation() override { TORBCompoundControlSubClass::EndLongOperation(); }
    bool CanCustomizeColumnOrder() override;
    bool CanCustomizeColumnVisibility() override;
    int32_t CalculateBestFit(TORBTreeListColumn *column) override;
    TORBTreeListNode *CreateNode() override;
    TORBTreeListNodeList *GetAbsoluteVisibleNodes() override;
    bool GetAutoCheckParents() override;
    bool GetAutoCheckChildren() override;
    TORBTreeListColumnList *GetGroupByList() override { return Sorter()->GroupByList(); }
    TORBTreeListColumnList *GetSortByList() override { return Sorter()->SortByList(); }
    TObject *GetObject() override { return this; }
    TORBTreeListNode *GetRootNode() override;
    TObject *QueryChildInterface(TObject *child) override;
    void GroupRemoving(TORBTreeListGroup *group) override;
    void NodeChecked(TORBTreeListNode *node) override { DoNodeChecked(node); }
    void NodePopulateChildren(TORBTreeListNode *node) override { DoGetNodeChildren(node); }
    void NodeRemoving(TORBTreeListNode *node) override;
    void NodeSetSelected(TORBTreeListNode *node, bool &selected) override;
    void NodeValuesChanged(int32_t valueIndex) override;

protected:
    ~TORBTreeListSubClass() override;

    TOwned<TORBHitTestInfo> CreateHitTest() override;
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override;
    virtual TOwned<TORBTreeListColumns> CreateColumns();
    virtual TOwned<TORBTreeListEditingController> CreateEditingController();
    virtual TOwned<TORBTreeListGroups> CreateGroups();
    virtual TOwned<TORBTreeListOptionsBehavior> CreateOptionsBehavior();
    virtual TOwned<TORBTreeListOptionsCustomizing> CreateOptionsCustomizing();
    virtual TOwned<TORBTreeListOptionsSelection> CreateOptionsSelection();
    virtual TOwned<TORBTreeListOptionsView> CreateOptionsView();
    virtual TOwned<TORBTreeListSorter> CreateSorter();
    TOwned<TORBCompoundControlDragAndDropController> CreateDragAndDropController() override;
    TOwned<TORBCompoundControlHintController> CreateHintController() override;
    virtual TOwned<TORBStyleTreeList> CreateStyle();
    virtual std::wstring GetPathPart(TORBTreeListNode *node);
    virtual void DoDeleteSelected();

    void ProcessChanges(TORBCompoundControlChanges changes) override;
    void ProcessKeyDown(uint16_t &key, TShiftState shift) override;
    void ProcessKeyPress(wchar_t &key) override;
    void ProcessKeyUp(uint16_t &key, TShiftState shift) override;
    void ProcessContextPopup(bool &handled) override;
    void ProcessGesture(const TGestureEventInfo &eventInfo, bool &handled) override;
    void ProcessMouseClick(TMouseButton button, TShiftState shift) override;
    void ProcessMouseDblClick(TMouseButton button, TShiftState shift) override;

    void ProcessMouseDown(TMouseButton button, TShiftState shift) override;
    void ProcessMouseUp(TMouseButton button, TShiftState shift) override;
    void ProcessMouseWheel(TORBMouseWheelDirection direction, TShiftState shift) override;

private:
    bool CanFocusObject(TObject *object, uint16_t key) const;
    bool EnsureFocus();
    void FocusWithShift(TObject *object, TShiftState shift);
    void IncSearchChanged();
    void IncSearchLookup(bool &found);
    int32_t IncSearchValueIndexFor() const;
    bool IsEditing() const;
    void DeselectAll();
    void SelectHit(TORBTreeListSelectMode mode, bool clearSelection, bool makeVisible);
    void ToggleCheckFocused();
    void ValidateFocus();
    bool MoveFocusHorizontally(bool right);

    TOwned<TORBTreeListColumns> FColumns;
    TOwned<TORBPopupMenu> FColumnsCustomizationMenu;
    TOwned<TORBTreeListEditingController> FEditingController;
    TORBTreeListColumn *FFocusedColumn = nullptr;
    TObject *FFocusedObject = nullptr;
    bool FFocusChanging = false;
    TOwned<TORBTreeListGroups> FGroups;
    TOwned<TORBIncrementalSearch> FIncSearch;
    int32_t FIncSearchValueIndex = -1;
    POINT FLastGesturePoint{};
    TOwned<TORBTreeListOptionsBehavior> FOptionsBehavior;
    TOwned<TORBTreeListOptionsCustomizing> FOptionsCustomizing;
    TOwned<TORBTreeListOptionsSelection> FOptionsSelection;
    TOwned<TORBTreeListOptionsView> FOptionsView;
    TORBTreeListNode *FRootNode = nullptr;
    TOwned<TORBTreeListNodeList> FSelection;
    TOwned<TORBTreeListSorter> FSorter;
    TOwned<TORBStyleEdit> FStyleInplaceEdit;
    TOwned<TORBStyleEditButton> FStyleInplaceEditButton;
    TOwned<TORBStylePopupMenu> FStylePopupMenu;
    TOwned<TORBStyleTreeList> FStyle;

    TORBTreeListCanDeleteSelectedEvent FOnCanDeleteSelected;
    TORBTreeListColumnClickEvent FOnColumnClick;
    TORBTreeListCompareEvent FOnCompare;
    TORBTreeListCustomDrawColumnBarEvent FOnCustomDrawColumnBar;
    TORBTreeListCustomDrawNodeEvent FOnCustomDrawNode;
    TORBTreeListCustomDrawNodeCellEvent FOnCustomDrawNodeCell;
    TORBTreeListCustomDrawNodeCellEvent FOnCustomDrawNodeCellValue;
    TNotifyEvent FOnDragSorting;
    TORBTreeListDragSortingNodeDropEvent FOnDragSortingNodeDrop;
    TORBTreeListDragSortingNodeOverEvent FOnDragSortingNodeOver;
    TORBTreeListDropEvent FOnDrop;
    TORBTreeListDropOverEvent FOnDropOver;
    TORBTreeListEditCreateEvent FOnEditCreate;
    TORBTreeListEditedEvent FOnEdited;
    TORBTreeListEditingEvent FOnEditing;
    TORBTreeListEditKeyDownEvent FOnEditKeyDown;
    TORBTreeListEditInitializeEvent FOnEditInitialize;
    TNotifyEvent FOnFocusedColumnChanged;
    TNotifyEvent FOnFocusedNodeChanged;
    TORBTreeListGetNodeCellDisplayTextEvent FOnGetNodeCellDisplayText;
    TORBTreeListNodeEvent FOnGetNodeChildren;
    TORBTreeListGetNodeClassEvent FOnGetNodeClass;
    TORBTreeListGetNodeGroupEvent FOnGetNodeGroup;
    TORBTreeListGetNodeHeightEvent FOnGetNodeHeight;
    TORBTreeListGetNodeBackgroundEvent FOnGetNodeBackground;
    TORBTreeListGetNodeCellStyleEvent FOnGetNodeCellStyle;
    TORBTreeListNodeEvent FOnNodeChecked;
    TORBTreeListNodeEvent FOnNodeDblClicked;
    TORBTreeListNodeEvent FOnNodeDeleted;
    TNotifyEvent FOnSelectionChanged;
    TNotifyEvent FOnSorted;
    TNotifyEvent FOnSorting;
    TNotifyEvent FOnSortReset;

    TORBTreeListNodeClass FNodeClass = nullptr;
    TObject *FSelectionAnchor = nullptr;
    bool FWasSelectedAtMouseDown = false;
};
