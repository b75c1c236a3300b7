/*
 * Keeps the tree list's option objects and reports their changes to the
 * IORBTreeListOptionsListener they were built with. Setters store a value only when it differs,
 * then report it in one of three ways: as option element bits through ReportOptions, which
 * DoChanged turns into the tree list's change bits; as a tree-list change value sent straight to
 * the listener; or as a direct listener call such as FullRefresh or ClearSelection. Image options
 * follow an image list through a change link and a removal notice. DoAssign copies from a source
 * of the same class, sending the reporting options through their setters. Start-up registers the
 * published properties and their defaults, and shut-down unregisters them.
 */
#include "ORB.UI.Controls.TreeList.Options.h"

#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.Utils.RTTI.h"

#include "ImageList.h"

#include <algorithm>

namespace {

// Lower bound for a set column header height. SetHeight maps 3 to 5 and 0 to 5, so only DoAssign
// can bring back 0, the "height from the content" value.
constexpr int32_t kMinColumnsHeight = 5;

// Stores value in field; true when it changed.
template <typename T> bool Store(T &field, const T &value) {
    // The equality test comes first, so writing back the current value reports nothing; T must
    // support ==.
    if (field == value) return false;
    field = value;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TORBTreeListCustomOptions

void TORBTreeListCustomOptions::DoChanged(uint8_t changes) {
    // Each option element maps to its own tree-list bit. For example, tloLayout | tloRedraw
    // becomes cccnLayout | cccnRedraw. An element set with none of the three bits makes no call.
    uint32_t value = 0;
    if (changes & tloStruct) value |= cccnStruct;
    if (changes & tloLayout) value |= cccnLayout;
    if (changes & tloRedraw) value |= cccnRedraw;
    if (value != 0) ReportToTreeList(value);
}

void TORBTreeListCustomOptions::ReportToTreeList(uint32_t changes) {
    // Without a listener the change is dropped.
    if (FListener) FListener->Changed(changes);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListCustomOptionsImage

TORBTreeListCustomOptionsImage::~TORBTreeListCustomOptionsImage() = default;

void TORBTreeListCustomOptionsImage::BeforeDestruction() {
    // Detaches from the image list before the base teardown, so the list no longer calls back into
    // this object through the link or the removal notice.
    SetImages(nullptr);
    TORBTreeListCustomOptions::BeforeDestruction();
}

void TORBTreeListCustomOptionsImage::SetImages(TCustomImageList *value) {
    // Setting the same list again neither registers again nor reports.
    if (value == FImages) return;
    // The link is unregistered from the list before it is freed, so the list never holds a pointer
    // to a freed link.
    if (FImages) {
        TORBObjectLinks::UnregisterRemoveListener(this, FImages);
        FImages->UnRegisterChanges(FImagesLink.get());
        FImagesLink.reset();
        FImages = nullptr;
    }
    if (value) {
        FImages = value;
        // Any change in the list is reported as layout and redraw. The removal registration makes
        // the list's destruction call Removing.
        FImagesLink = std::make_unique<TChangeLink>();
        FImagesLink->OnChange = [this](TObject *) { ReportOptions(tloLayout | tloRedraw); };
        TORBObjectLinks::RegisterRemoveListener(value, this);
        value->RegisterChanges(FImagesLink.get());
    }
    // Reached on attach, detach and replacement alike.
    ReportOptions(tloLayout | tloRedraw);
}

void TORBTreeListCustomOptionsImage::Removing(TObject *obj) {
    // A destroyed list is forgotten through SetImages, so it is unregistered and the change is
    // reported.
    if (obj == FImages) SetImages(nullptr);
}

void TORBTreeListCustomOptionsImage::DoAssign(const TPersistent *source) {
    // The source's list pointer is shared, not copied. A source of another class leaves the images
    // as they are.
    if (auto *other = dynamic_cast<const TORBTreeListCustomOptionsImage *>(source)) SetImages(other->FImages);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsBehavior

TORBTreeListOptionsBehavior::TORBTreeListOptionsBehavior(IORBTreeListOptionsListener *listener)
    : TORBTreeListCustomOptions(listener) {}

void TORBTreeListOptionsBehavior::SetAutoBestFit(bool value) {
    // Best fit changes sizes, so it reports layout. The two auto-check options below only need a
    // redraw.
    if (Store(FAutoBestFit, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsBehavior::SetAutoCheckChildren(bool value) {
    if (Store(FAutoCheckChildren, value)) ReportOptions(tloRedraw);
}

void TORBTreeListOptionsBehavior::SetAutoCheckParents(bool value) {
    if (Store(FAutoCheckParents, value)) ReportOptions(tloRedraw);
}

void TORBTreeListOptionsBehavior::SetDropTarget(bool value) {
    // Drop target, groups, group focus, incremental search and sorting report the tree list's own
    // change values rather than option elements.
    if (Store(FDropTarget, value)) ReportToTreeList(tlcnDropTarget);
}

void TORBTreeListOptionsBehavior::SetGroups(bool value) {
    if (Store(FGroups, value)) ReportToTreeList(tlcnGrouping);
}

void TORBTreeListOptionsBehavior::SetGroupsAllowCollapse(bool value) {
    // Collapsing groups needs a full refresh instead of a change value, and only when a listener
    // exists.
    if (Store(FGroupsAllowCollapse, value) && Listener()) Listener()->FullRefresh();
}

void TORBTreeListOptionsBehavior::SetGroupsFocus(bool value) {
    if (Store(FGroupsFocus, value)) ReportToTreeList(tlcnGroupsFocus);
}

void TORBTreeListOptionsBehavior::SetGroupsFocusOnClick(bool value) {
    // Both group focus options share one change value.
    if (Store(FGroupsFocusOnClick, value)) ReportToTreeList(tlcnGroupsFocus);
}

void TORBTreeListOptionsBehavior::SetHotTrack(bool value) {
    if (Store(FHotTrack, value)) ReportOptions(tloRedraw);
}

void TORBTreeListOptionsBehavior::SetIncSearchColumnIndex(int32_t value) {
    // Example: -5 is stored as -1. If the field already holds -1, nothing is reported.
    if (Store(FIncSearchColumnIndex, std::max(value, -1))) ReportToTreeList(tlcnIncSearch);
}

void TORBTreeListOptionsBehavior::SetIncSearchMode(TORBIncrementalSearchMode value) {
    if (Store(FIncSearchMode, value)) ReportToTreeList(tlcnIncSearch);
}

void TORBTreeListOptionsBehavior::SetSortingMode(TORBTreeListSortingMode value) {
    if (Store(FSortingMode, value)) ReportToTreeList(tlcnSortingMode);
}

// In field order; the options that report a change go through their setters.
void TORBTreeListOptionsBehavior::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsBehavior *>(source);
    if (!other) return TORBTreeListCustomOptions::DoAssign(source);
    // Options whose setters report nothing are copied straight into their fields.
    FAllowDefocus = other->FAllowDefocus;
    SetAutoBestFit(other->FAutoBestFit);
    SetAutoCheckParents(other->FAutoCheckParents);
    SetAutoCheckChildren(other->FAutoCheckChildren);
    FCellHints = other->FCellHints;
    FDeleting = other->FDeleting;
    FDragSorting = other->FDragSorting;
    FDragSortingAllowChangeLevel = other->FDragSortingAllowChangeLevel;
    FDropSource = other->FDropSource;
    SetDropTarget(other->FDropTarget);
    FDropTargetAllowCreateLevel = other->FDropTargetAllowCreateLevel;
    FEditing = other->FEditing;
    FEditingStartingMode = other->FEditingStartingMode;
    SetGroups(other->FGroups);
    // Each reporting setter reports on its own, so a single assign can send several changes and a
    // full refresh.
    SetGroupsAllowCollapse(other->FGroupsAllowCollapse);
    SetGroupsFocus(other->FGroupsFocus);
    SetGroupsFocusOnClick(other->FGroupsFocusOnClick);
    SetHotTrack(other->FHotTrack);
    SetIncSearchColumnIndex(other->FIncSearchColumnIndex);
    SetIncSearchMode(other->FIncSearchMode);
    FMouseWheelScrollLines = other->FMouseWheelScrollLines;
    SetSortingMode(other->FSortingMode);
    FSortingUseMultithreading = other->FSortingUseMultithreading;
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsCustomizing

void TORBTreeListOptionsCustomizing::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsCustomizing *>(source);
    if (!other) return TORBTreeListCustomOptions::DoAssign(source);
    // These options report nothing, so a plain copy is enough.
    FColumnOrder = other->FColumnOrder;
    FColumnVisibility = other->FColumnVisibility;
    FColumnWidth = other->FColumnWidth;
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsSelection

void TORBTreeListOptionsSelection::SetFocusCell(bool value) {
    // Focusing a cell changes what is shown, so it reports structure.
    if (Store(FFocusCell, value)) ReportOptions(tloStruct);
}

void TORBTreeListOptionsSelection::SetMultiSelect(bool value) {
    // The selection is emptied instead of reporting a change; without a listener nothing happens
    // beyond the store.
    if (Store(FMultiSelect, value) && Listener()) Listener()->ClearSelection();
}

void TORBTreeListOptionsSelection::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsSelection *>(source);
    if (!other) return TORBTreeListCustomOptions::DoAssign(source);
    SetFocusCell(other->FFocusCell);
    SetMultiSelect(other->FMultiSelect);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsViewColumns

void TORBTreeListOptionsViewColumns::SetAutoWidth(bool value) {
    if (Store(FAutoWidth, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsViewColumns::SetHeight(int32_t value) {
    // Example: 3 stores 5, 20 stores 20, and 0 stores 5.
    if (Store(FHeight, std::max(value, kMinColumnsHeight))) ReportOptions(tloLayout);
}

void TORBTreeListOptionsViewColumns::SetVisible(bool value) {
    if (Store(FVisible, value)) ReportOptions(tloStruct);
}

void TORBTreeListOptionsViewColumns::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsViewColumns *>(source);
    if (!other) return TORBTreeListCustomOptionsImage::DoAssign(source);
    // For a matching source, the image list is copied first and then the header fields.
    TORBTreeListCustomOptionsImage::DoAssign(source);
    SetAutoWidth(other->FAutoWidth);
    // The height from the content (0) is copied as it is; only a set height is clamped.
    if (Store(FHeight, other->FHeight == 0 ? 0 : std::max(other->FHeight, kMinColumnsHeight))) ReportOptions(tloLayout);
    SetVisible(other->FVisible);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsViewNodes

void TORBTreeListOptionsViewNodes::SetGridLines(TORBTreeListGridLines value) {
    if (Store(FGridLines, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsViewNodes::SetHeight(int32_t value) {
    // Example: -3 stores 0, which means the height comes from the content.
    if (Store(FHeight, std::max(value, 0))) ReportOptions(tloLayout);
}

void TORBTreeListOptionsViewNodes::SetImageAlignment(TAlignment value) {
    if (Store(FImageAlignment, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsViewNodes::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsViewNodes *>(source);
    if (!other) return TORBTreeListCustomOptionsImage::DoAssign(source);
    TORBTreeListCustomOptionsImage::DoAssign(source);
    SetGridLines(other->FGridLines);
    // The setter clamps again; a source height is already 0 or more.
    SetHeight(other->FHeight);
    SetImageAlignment(other->FImageAlignment);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListOptionsView

void TORBTreeListOptionsView::AfterConstruction() {
    // The sub-options are made after construction, so overrides of CreateColumns and CreateNodes
    // in a descendant take part; a virtual call in a constructor would not reach them.
    TORBTreeListCustomOptions::AfterConstruction();
    FColumns = CreateColumns();
    FNodes = CreateNodes();
}

TOwned<TORBTreeListOptionsViewColumns> TORBTreeListOptionsView::CreateColumns() {
    // The sub-options share the view's listener, so their changes reach the tree list without
    // going through the view.
    return New<TORBTreeListOptionsViewColumns>(Listener());
}

TOwned<TORBTreeListOptionsViewNodes> TORBTreeListOptionsView::CreateNodes() {
    return New<TORBTreeListOptionsViewNodes>(Listener());
}

void TORBTreeListOptionsView::SetBorders(TORBBorders value) {
    if (Store(FBorders, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsView::SetCheckBoxes(bool value) {
    if (Store(FCheckBoxes, value)) ReportOptions(tloLayout);
}

void TORBTreeListOptionsView::DoAssign(const TPersistent *source) {
    auto *other = dynamic_cast<const TORBTreeListOptionsView *>(source);
    if (!other) return TORBTreeListCustomOptions::DoAssign(source);
    SetBorders(other->FBorders);
    SetCheckBoxes(other->FCheckBoxes);
    // Columns and nodes are copied through their own Assign, which reports their changes. The
    // group height is copied without a report, like its setter.
    FColumns->Assign(other->FColumns.get());
    FGroupHeight = other->FGroupHeight;
    FNodes->Assign(other->FNodes.get());
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsTreeListOptions() {
    // Registers each published property with the same default as its field initialiser. Images
    // goes through SetImages, so a value set this way also registers the link.
    TRTTI::RegisterType<TORBTreeListCustomOptionsImage>({
        obRttiProperty<&TORBTreeListCustomOptionsImage::Images, &TORBTreeListCustomOptionsImage::SetImages>(
            L"Images", TMemberVisibility::mvPublished),
    });
    TRTTI::RegisterType<TORBTreeListOptionsBehavior>({
        obRttiPublished<bool>(L"AllowDefocus", true),
        obRttiPublished<bool>(L"AutoBestFit", false),
        obRttiPublished<bool>(L"AutoCheckChildren", false),
        obRttiPublished<bool>(L"AutoCheckParents", false),
        obRttiPublished<bool>(L"CellHints", true),
        obRttiPublished<bool>(L"Deleting", false),
        obRttiPublished<bool>(L"DragSorting", false),
        obRttiPublished<bool>(L"DragSortingAllowChangeLevel", false),
        obRttiPublished<bool>(L"DropSource", false),
        obRttiPublished<bool>(L"DropTarget", false),
        obRttiPublished<bool>(L"DropTargetAllowCreateLevel", false),
        obRttiPublished<bool>(L"Editing", false),
        obRttiPublished<TORBTreeListEditingStartingMode>(L"EditingStartingMode",
                                                         TORBTreeListEditingStartingMode::esmOnDoubleClick),
        obRttiPublished<bool>(L"Groups", false),
        obRttiPublished<bool>(L"GroupsAllowCollapse", false),
        obRttiPublished<bool>(L"GroupsFocus", true),
        obRttiPublished<bool>(L"GroupsFocusOnClick", false),
        obRttiPublished<bool>(L"HotTrack", false),
        obRttiPublished<int32_t>(L"IncSearchColumnIndex", -1),
        obRttiPublished<TORBIncrementalSearchMode>(L"IncSearchMode", TORBIncrementalSearchMode::ismSearch),
        obRttiPublished<int32_t>(L"MouseWheelScrollLines", 0),
        obRttiPublished<TORBTreeListSortingMode>(L"SortingMode", TORBTreeListSortingMode::tlsmMulti),
        obRttiPublished<bool>(L"SortingUseMultithreading", true),
    });
    TRTTI::RegisterType<TORBTreeListOptionsCustomizing>({
        obRttiPublished<bool>(L"ColumnOrder", false),
        obRttiPublished<bool>(L"ColumnVisibility", false),
        obRttiPublished<bool>(L"ColumnWidth", true),
    });
    TRTTI::RegisterType<TORBTreeListOptionsSelection>({
        obRttiPublished<bool>(L"FocusCell", false),
        obRttiPublished<bool>(L"MultiSelect", false),
    });
    TRTTI::RegisterType<TORBTreeListOptionsViewColumns>({
        obRttiPublished<bool>(L"AutoWidth", false),
        obRttiPublished<int32_t>(L"Height", 0),
        obRttiPublished<bool>(L"Visible", true),
    });
    TRTTI::RegisterType<TORBTreeListOptionsViewNodes>({
        obRttiPublished<TORBTreeListGridLines>(L"GridLines"),
        obRttiPublished<int32_t>(L"Height", 0),
        obRttiPublished<TAlignment>(L"ImageAlignment", TAlignment::taLeftJustify),
    });
    // Columns and Nodes are registered with a getter only. The sub-objects themselves stay, and
    // their contents are reached through them.
    TRTTI::RegisterType<TORBTreeListOptionsView>({
        obRttiPublished<TORBBorders>(L"Borders"),
        obRttiPublished<bool>(L"CheckBoxes", false),
        obRttiProperty<&TORBTreeListOptionsView::Columns>(L"Columns", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBTreeListOptionsView::Nodes>(L"Nodes", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"GroupHeight", 0),
    });
}

void FinalizeORBUIControlsTreeListOptions() {
    // Unregisters the seven registered types in the reverse of their registration order.
    for (TClass cls : {ClassOf<TORBTreeListOptionsView>(), ClassOf<TORBTreeListOptionsViewNodes>(),
                       ClassOf<TORBTreeListOptionsViewColumns>(), ClassOf<TORBTreeListOptionsSelection>(),
                       ClassOf<TORBTreeListOptionsCustomizing>(), ClassOf<TORBTreeListOptionsBehavior>(),
                       ClassOf<TORBTreeListCustomOptionsImage>()})
        TRTTI::UnregisterType(cls);
}
