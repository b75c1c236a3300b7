// ORB.UI.Controls.TreeList.Options.h — the option objects of the tree list: behaviour,
// customizing, selection and view (with its column and node sub-options). The tree list's
// sub-class creates them with its IORBTreeListOptionsListener and frees them; every change
// reaches the listener, either as the tree list's own change bits or as one of its calls.
#pragma once

#include "Graphics.h"
#include "ORB.Geometry.h"
#include "ORB.ObjectLinks.h"
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Controls.TreeList.Types.h"

#include <cstdint>
#include <memory>

class TChangeLink;
class TCustomImageList;

// The incremental search of lists says what it matches by (the text starts with the
// search text, or contains it); declared with the search itself.
enum class TORBIncrementalSearchMode : uint8_t;
enum class TORBTreeListEditingStartingMode : uint8_t { esmOnDoubleClick, esmOnSingleClick };

class IORBTreeListOptionsListener : public virtual IInterface {
public:
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Changed(uint32_t changes) = 0;
    virtual void FullRefresh() = 0;
    virtual void ReloadData() = 0;
    virtual void ClearSelection() = 0;

protected:
    ~IORBTreeListOptionsListener() = default;
};

// The options' own change set has three elements: the shown rows or columns (passed on as
// structure, 8), sizes (layout, 4) and looks (redraw, 1).
constexpr uint8_t tloStruct = 1;
constexpr uint8_t tloLayout = 2;
constexpr uint8_t tloRedraw = 4;

class TORBTreeListCustomOptions : public TORBCustomOptionsPersistent {
public:
    explicit TORBTreeListCustomOptions(IORBTreeListOptionsListener *listener) : FListener(listener) {}
    IORBTreeListOptionsListener *Listener() const { return FListener; }

protected:
    ~TORBTreeListCustomOptions() override = default;
    // Passes the option elements on as one tree-list change value.
    void DoChanged(uint8_t changes) override;
    // A change value of the tree list's own, straight to the listener.
    void ReportToTreeList(uint32_t changes);
    void ReportOptions(uint8_t elements) { Changed(elements); }

private:
    IORBTreeListOptionsListener *FListener;
};

// Options that show images from an image list: they follow the list's changes and forget
// it when it is destroyed.
class TORBTreeListCustomOptionsImage : public TORBTreeListCustomOptions, public IORBObjectRemoveNotify {
public:
    using TORBTreeListCustomOptions::TORBTreeListCustomOptions;
    void BeforeDestruction() override; // Images := nil

    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value);

    void Removing(TObject *obj) override;

protected:
    ~TORBTreeListCustomOptionsImage() override;
    void DoAssign(const TPersistent *source) override;

private:
    TCustomImageList *FImages = nullptr;
    std::unique_ptr<TChangeLink> FImagesLink;
};

class TORBTreeListOptionsBehavior : public TORBTreeListCustomOptions {
public:
    explicit TORBTreeListOptionsBehavior(IORBTreeListOptionsListener *listener);

    bool AllowDefocus() const { return FAllowDefocus; }
    void SetAllowDefocus(bool value) { FAllowDefocus = value; }
    bool AutoBestFit() const { return FAutoBestFit; }
    void SetAutoBestFit(bool value);
    bool AutoCheckChildren() const { return FAutoCheckChildren; }
    void SetAutoCheckChildren(bool value);
    bool AutoCheckParents() const { return FAutoCheckParents; }
    void SetAutoCheckParents(bool value);
    bool CellHints() const { return FCellHints; }
    void SetCellHints(bool value) { FCellHints = value; }
    bool Deleting() const { return FDeleting; }
    void SetDeleting(bool value) { FDeleting = value; }
    bool DragSorting() const { return FDragSorting; }
    void SetDragSorting(bool value) { FDragSorting = value; }
    bool DragSortingAllowChangeLevel() const { return FDragSortingAllowChangeLevel; }
    void SetDragSortingAllowChangeLevel(bool value) { FDragSortingAllowChangeLevel = value; }
    bool DropSource() const { return FDropSource; }
    void SetDropSource(bool value) { FDropSource = value; }
    bool DropTarget() const { return FDropTarget; }
    void SetDropTarget(bool value);
    bool DropTargetAllowCreateLevel() const { return FDropTargetAllowCreateLevel; }
    void SetDropTargetAllowCreateLevel(bool value) { FDropTargetAllowCreateLevel = value; }
    bool Editing() const { return FEditing; }
    void SetEditing(bool value) { FEditing = value; }
    TORBTreeListEditingStartingMode EditingStartingMode() const { return FEditingStartingMode; }
    void SetEditingStartingMode(TORBTreeListEditingStartingMode value) { FEditingStartingMode = value; }
    bool Groups() const { return FGroups; }
    void SetGroups(bool value);
    bool GroupsAllowCollapse() const { return FGroupsAllowCollapse; }
    void SetGroupsAllowCollapse(bool value);
    bool GroupsFocus() const { return FGroupsFocus; }
    void SetGroupsFocus(bool value);
    bool GroupsFocusOnClick() const { return FGroupsFocusOnClick; }
    void SetGroupsFocusOnClick(bool value);
    bool HotTrack() const { return FHotTrack; }
    void SetHotTrack(bool value);
    // Values below -1 become -1 (no incremental search).
    int32_t IncSearchColumnIndex() const { return FIncSearchColumnIndex; }
    void SetIncSearchColumnIndex(int32_t value);
    TORBIncrementalSearchMode IncSearchMode() const { return FIncSearchMode; }
    void SetIncSearchMode(TORBIncrementalSearchMode value);
    // 0: the system's line count.
    int32_t MouseWheelScrollLines() const { return FMouseWheelScrollLines; }
    void SetMouseWheelScrollLines(int32_t value) { FMouseWheelScrollLines = value; }
    TORBTreeListSortingMode SortingMode() const { return FSortingMode; }
    void SetSortingMode(TORBTreeListSortingMode value);
    bool SortingUseMultithreading() const { return FSortingUseMultithreading; }
    void SetSortingUseMultithreading(bool value) { FSortingUseMultithreading = value; }

protected:
    ~TORBTreeListOptionsBehavior() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    bool FAllowDefocus = true;
    bool FAutoBestFit = false;
    bool FAutoCheckParents = false;
    bool FAutoCheckChildren = false;
    bool FCellHints = true;
    bool FDeleting = false;
    bool FDragSorting = false;
    bool FDragSortingAllowChangeLevel = false;
    bool FDropSource = false;
    bool FDropTarget = false;
    bool FDropTargetAllowCreateLevel = false;
    bool FEditing = false;
    TORBTreeListEditingStartingMode FEditingStartingMode = TORBTreeListEditingStartingMode::esmOnDoubleClick;
    bool FGroups = false;
    bool FGroupsAllowCollapse = false;
    bool FGroupsFocus = true;
    bool FGroupsFocusOnClick = false;
    bool FHotTrack = false;
    int32_t FIncSearchColumnIndex = -1;
    TORBIncrementalSearchMode FIncSearchMode{}; // ismSearch
    int32_t FMouseWheelScrollLines = 0;
    TORBTreeListSortingMode FSortingMode = TORBTreeListSortingMode::tlsmMulti;
    bool FSortingUseMultithreading = true;
};

// Read when column settings are loaded and when the user drags or sizes columns.
class TORBTreeListOptionsCustomizing : public TORBTreeListCustomOptions {
public:
    using TORBTreeListCustomOptions::TORBTreeListCustomOptions;

    bool ColumnOrder() const { return FColumnOrder; }
    void SetColumnOrder(bool value) { FColumnOrder = value; }
    bool ColumnVisibility() const { return FColumnVisibility; }
    void SetColumnVisibility(bool value) { FColumnVisibility = value; }
    bool ColumnWidth() const { return FColumnWidth; }
    void SetColumnWidth(bool value) { FColumnWidth = value; }

protected:
    ~TORBTreeListOptionsCustomizing() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    bool FColumnOrder = false;
    bool FColumnVisibility = false;
    bool FColumnWidth = true;
};

class TORBTreeListOptionsSelection : public TORBTreeListCustomOptions {
public:
    using TORBTreeListCustomOptions::TORBTreeListCustomOptions;

    bool FocusCell() const { return FFocusCell; }
    void SetFocusCell(bool value);
    // A change empties the selection.
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool value);

protected:
    ~TORBTreeListOptionsSelection() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    bool FFocusCell = false;
    bool FMultiSelect = false;
};

class TORBTreeListOptionsViewColumns : public TORBTreeListCustomOptionsImage {
public:
    using TORBTreeListCustomOptionsImage::TORBTreeListCustomOptionsImage;

    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool value);
    // 0 (the initial value): the header's height comes from its content; assigned values
    // below 5 become 5.
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool value);

protected:
    ~TORBTreeListOptionsViewColumns() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    bool FAutoWidth = false;
    int32_t FHeight = 0;
    bool FVisible = true;
};

class TORBTreeListOptionsViewNodes : public TORBTreeListCustomOptionsImage {
public:
    using TORBTreeListCustomOptionsImage::TORBTreeListCustomOptionsImage;

    TORBTreeListGridLines GridLines() const { return FGridLines; }
    void SetGridLines(TORBTreeListGridLines value);
    // 0: the height comes from the content; negative values become 0.
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value);
    TAlignment ImageAlignment() const { return FImageAlignment; }
    void SetImageAlignment(TAlignment value);

protected:
    ~TORBTreeListOptionsViewNodes() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    TORBTreeListGridLines FGridLines{TORBTreeListGridLine::tlglVertical, TORBTreeListGridLine::tlglHorzontal};
    int32_t FHeight = 0;
    TAlignment FImageAlignment = TAlignment::taLeftJustify;
};

class TORBTreeListOptionsView : public TORBTreeListCustomOptions {
public:
    using TORBTreeListCustomOptions::TORBTreeListCustomOptions;
    // Creates the column and node sub-options (CreateColumns, CreateNodes).
    void AfterConstruction() override;

    TORBBorders Borders() const { return FBorders; }
    void SetBorders(TORBBorders value);
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool value);
    TORBTreeListOptionsViewColumns *Columns() const { return FColumns.get(); }
    void SetColumns(const TORBTreeListOptionsViewColumns *value) { FColumns->Assign(value); }
    // 0: from the content. Reports nothing: the layout follows with its next calculation.
    int32_t GroupHeight() const { return FGroupHeight; }
    void SetGroupHeight(int32_t value) { FGroupHeight = value; }
    TORBTreeListOptionsViewNodes *Nodes() const { return FNodes.get(); }
    void SetNodes(const TORBTreeListOptionsViewNodes *value) { FNodes->Assign(value); }

protected:
    ~TORBTreeListOptionsView() override = default;
    void DoAssign(const TPersistent *source) override;
    virtual TOwned<TORBTreeListOptionsViewColumns> CreateColumns();
    virtual TOwned<TORBTreeListOptionsViewNodes> CreateNodes();

private:
    TORBBorders FBorders{TORBBorder::mLeft, TORBBorder::mTop, TORBBorder::mRight, TORBBorder::mBottom};
    bool FCheckBoxes = false;
    TOwned<TORBTreeListOptionsViewColumns> FColumns;
    int32_t FGroupHeight = 0;
    TOwned<TORBTreeListOptionsViewNodes> FNodes;
};

// Unit start-up and shut-down (the published properties of the options).
void InitializeORBUIControlsTreeListOptions();
void FinalizeORBUIControlsTreeListOptions();
