/*
 * Implements the column, node, group and collection types behind a tree list control, plus helpers
 * for paths and for detaching many nodes at once. Every change is reported to the owning
 * IORBTreeList through Changed with flags, and multi-step edits such as loading, checking and
 * clearing run inside obWithUpdate. Columns live in a collection that keeps its own drawing order,
 * while the sort-by and group-by lists belong to the tree list and columns only look themselves up
 * there. Nodes form a tree through FParent and a children list created on first use, ask the tree
 * list for children on first access, and keep FGroup in step with their group's Links list. Groups
 * are indexed by caption in their owning list, which keeps that index current through Notify.
 */
#include "ORB.UI.Controls.TreeList.Types.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.MUI.h"
#include "ORB.ObjectLinks.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Finally.h"
#include "Streams.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// A node added or moved: structure, sorting and grouping are rebuilt.
constexpr uint32_t kNodeMoved = cccnStruct | tlcnSorting | tlcnGrouping;

// Message of the exception thrown by SetParent and Assign when a node would become its own
// ancestor.
const wchar_t kInvalidParent[] = L"Invalid Parent";
// Message of the exception Groups::Move throws when a named group is null, belongs to another list
// or is not in this one.
const wchar_t kDifferentOwner[] = L"The group has different owner";

} // namespace

// ---------------------------------------------------------------------------------------
// TORBTreeListColumn

TORBTreeListColumn::TORBTreeListColumn(TCollection *collection) : TORBCollectionItem(collection) {}

// Defaults are in place before the base class finishes construction, so keep InitializeFields
// ahead of the base call.
void TORBTreeListColumn::AfterConstruction() {
    InitializeFields();
    TORBCollectionItem::AfterConstruction();
}

// AutoBestFit starts off and CanResize on; the setters keep them from both being true, since
// turning AutoBestFit on clears CanResize and any change of CanResize clears AutoBestFit.
void TORBTreeListColumn::InitializeFields() {
    FAutoBestFit = false;
    FCanResize = true;
    FCompareMode = TORBTreeListCompareMode::tlcmSmart;
    FImageIndex = -1;
    FTextAlign = TAlignment::taLeftJustify;
    FTextVisible = true;
    FVisible = true;
    FWidth = kDefaultWidth;
}

// Null when the column has no collection or one of another class; every caller here checks for
// that.
TORBTreeListColumns *TORBTreeListColumn::Columns() const { return dynamic_cast<TORBTreeListColumns *>(Collection()); }

IORBTreeList *TORBTreeListColumn::TreeList() const {
    TORBTreeListColumns *columns = Columns();
    return columns ? columns->TreeList() : nullptr;
}

// A column outside a collection or tree list changes its field silently, with nobody told.
void TORBTreeListColumn::ReportChange(uint32_t changes) const {
    if (IORBTreeList *treeList = TreeList()) treeList->Changed(changes);
}

// Turning the flag off only clears it: CanResize stays false and no layout change is reported.
void TORBTreeListColumn::SetAutoBestFit(bool value) {
    if (value == FAutoBestFit) return;
    FAutoBestFit = value;
    if (!value) return;
    FCanResize = false;
    ReportChange(cccnLayout);
}

// Either direction ends AutoBestFit, so afterwards the width stays as it is until set or fitted
// again.
void TORBTreeListColumn::SetCanResize(bool value) {
    if (value == FCanResize) return;
    FCanResize = value;
    FAutoBestFit = false;
    ReportChange(cccnLayout);
}

void TORBTreeListColumn::SetCaption(const std::wstring &value) {
    if (value == FCaption) return;
    FCaption = value;
    ReportChange(cccnRedraw);
}

void TORBTreeListColumn::SetCompareMode(TORBTreeListCompareMode value) {
    if (value == FCompareMode) return;
    FCompareMode = value;
    ReportChange(tlcnSorting);
}

// Position in the collection's drawing list, which can differ from the collection index; -1
// outside a collection.
int32_t TORBTreeListColumn::DrawIndex() const {
    TORBTreeListColumns *columns = Columns();
    return columns ? columns->DrawingList()->IndexOf(const_cast<TORBTreeListColumn *>(this)) : -1;
}

// Only the drawing list is reordered; the collection order, which saved settings follow, stays.
// Out-of-range positions are clamped: with 5 columns, 9 becomes 4 and -2 becomes 0.
void TORBTreeListColumn::SetDrawIndex(int32_t value) {
    TORBTreeListColumns *columns = Columns();
    if (!columns) return;
    value = std::clamp(value, 0, columns->Count() - 1);
    const int32_t current = DrawIndex();
    if (current == value) return;
    columns->DrawingList()->Move(current, value);
    ReportChange(cccnStruct);
}

void TORBTreeListColumn::SetImageIndex(int32_t value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    ReportChange(cccnRedraw);
}

void TORBTreeListColumn::SetTextAlign(TAlignment value) {
    if (value == FTextAlign) return;
    FTextAlign = value;
    ReportChange(cccnRedraw);
}

void TORBTreeListColumn::SetTextVisible(bool value) {
    if (value == FTextVisible) return;
    FTextVisible = value;
    ReportChange(cccnRedraw);
}

// Inside a collection the change runs in its update, which also brackets the tree list's, so the
// sorting and structure reports of VisibleChanged arrive as one batch.
void TORBTreeListColumn::SetVisible(bool value) {
    if (value == FVisible) return;
    auto apply = [&] {
        FVisible = value;
        VisibleChanged();
    };
    if (TORBTreeListColumns *columns = Columns())
        obWithUpdate(*columns, apply);
    else
        apply();
}

// The sorting flag is raised only for a column listed in the tree list's sort-by list.
void TORBTreeListColumn::VisibleChanged() {
    if (SortByIndex() >= 0) ReportChange(tlcnSorting);
    ReportChange(cccnStruct);
}

// A call with the current width returns before AutoBestFit is touched; any other width ends
// AutoBestFit.
void TORBTreeListColumn::SetWidth(int32_t value) {
    if (value == FWidth) return;
    FAutoBestFit = false;
    StoreWidth(value);
}

// Widths below kMinColumnWidth are raised to it, so asking for less than the minimum on a column
// already at the minimum reports nothing.
void TORBTreeListColumn::StoreWidth(int32_t value) {
    value = std::max(value, kMinColumnWidth);
    if (value == FWidth) return;
    FWidth = value;
    ReportChange(cccnLayout);
}

// The sort-by list is owned by the tree list; -1 when the column is not in it or there is no tree
// list.
int32_t TORBTreeListColumn::SortByIndex() const {
    IORBTreeList *treeList = TreeList();
    TORBTreeListColumnList *list = treeList ? treeList->GetSortByList() : nullptr;
    return list ? list->IndexOf(const_cast<TORBTreeListColumn *>(this)) : -1;
}

// Same lookup against the tree list's group-by list.
int32_t TORBTreeListColumn::GroupByIndex() const {
    IORBTreeList *treeList = TreeList();
    TORBTreeListColumnList *list = treeList ? treeList->GetGroupByList() : nullptr;
    return list ? list->IndexOf(const_cast<TORBTreeListColumn *>(this)) : -1;
}

// Neighbours in drawing order. Columns() is dereferenced only after DrawIndex found the column,
// which proves a collection exists.
TORBTreeListColumn *TORBTreeListColumn::NextSibling() const {
    const int32_t index = DrawIndex();
    if (index < 0 || index + 1 >= Columns()->Count()) return nullptr;
    return Columns()->DrawingItems(index + 1);
}

// Null for the first drawn column and for a column outside a collection.
TORBTreeListColumn *TORBTreeListColumn::PrevSibling() const {
    const int32_t index = DrawIndex();
    return index > 0 ? Columns()->DrawingItems(index - 1) : nullptr;
}

// The fitted width keeps AutoBestFit: a column that fits itself must go on doing so after
// its first fit, so the width is stored without going through SetWidth.
void TORBTreeListColumn::ApplyBestFit() {
    // Fitting needs a tree list to measure with and a column that either fits itself or may be
    // resized; a fixed-width column keeps its width.
    IORBTreeList *treeList = TreeList();
    if (!treeList || !(FAutoBestFit || FCanResize)) return;
    StoreWidth(treeList->CalculateBestFit(this));
}

// The language key uses the collection index, not the drawing index, with the current caption as
// fallback: column 2 looks up key c[2] in the given section.
void TORBTreeListColumn::Localize(const std::wstring &section) {
    SetCaption(LangGet(section, L"c[" + std::to_wstring(Index()) + L"]", FCaption));
}

// ---------------------------------------------------------------------------------------
// TORBTreeListColumns

TORBTreeListColumns::TORBTreeListColumns(IORBTreeList *treeList, TCollectionItemClass columnClass)
    : TORBCollection(columnClass), FTreeList(treeList), FDrawingList(std::make_unique<TORBTreeListColumnList>()) {}

// Sort and group memberships are dropped while the tree list is still reachable; FTreeList is then
// cleared so the removal notifications of the base destruction skip both lists.
void TORBTreeListColumns::BeforeDestruction() {
    if (FTreeList) {
        ClearSortBy();
        if (TORBTreeListColumnList *groupBy = FTreeList->GetGroupByList())
            for (int32_t i = 0; i < Count(); ++i) groupBy->Remove(Items(i));
    }
    FTreeList = nullptr;
    TORBCollection::BeforeDestruction();
}

// The column class is called with this collection as owner; the item joins the collection and,
// through Notify, the end of the drawing list.
TORBTreeListColumn *TORBTreeListColumns::Add() { return static_cast<TORBTreeListColumn *>(GetColumnClass()(this)); }

// Tree list first, collection second; EndUpdate undoes them in reverse order.
void TORBTreeListColumns::BeginUpdate() {
    if (FTreeList) FTreeList->BeginUpdate();
    TORBCollection::BeginUpdate();
}

// The tree list's EndUpdate runs as the final step even if the collection's throws, so its update
// count stays balanced; the pointer is copied so that step uses the tree list as it was when the
// call began.
void TORBTreeListColumns::EndUpdate() {
    IORBTreeList *treeList = FTreeList;
    obWithFinally([this] { TORBCollection::EndUpdate(); },
                  [treeList] {
                      if (treeList) treeList->EndUpdate();
                  });
}

// An added column goes to the end of the drawing list; any other notification takes it out of the
// drawing, group-by and sort-by lists, the latter two only while a tree list is set.
void TORBTreeListColumns::Notify(TCollectionItem *item, TCollectionNotification action) {
    TORBCollection::Notify(item, action);
    auto *column = static_cast<TORBTreeListColumn *>(item);
    if (action == TCollectionNotification::cnAdded) {
        FDrawingList->Add(column);
        return;
    }
    FDrawingList->Remove(column);
    if (!FTreeList) return;
    if (TORBTreeListColumnList *groupBy = FTreeList->GetGroupByList()) groupBy->Remove(column);
    if (TORBTreeListColumnList *sortBy = FTreeList->GetSortByList()) sortBy->Remove(column);
}

// A change of one item needs only a layout pass; a null item stands for the whole collection and
// means a structure rebuild.
void TORBTreeListColumns::UpdateCore(TCollectionItem *item) {
    if (FTreeList) FTreeList->Changed(item ? cccnLayout : cccnStruct);
}

// All fits run in one update, so the tree list handles the layout changes once.
void TORBTreeListColumns::ApplyBestFit(bool onlyAutoBestFitColumns) {
    obWithUpdate(*this, [&] {
        for (int32_t i = 0; i < Count(); ++i)
            if (!onlyAutoBestFitColumns || Items(i)->AutoBestFit()) Items(i)->ApplyBestFit();
    });
}

void TORBTreeListColumns::Localize(const std::wstring &section) {
    obWithUpdate(*this, [&] {
        // Each column looks up its own caption; one update covers all of them.
        for (int32_t i = 0; i < Count(); ++i) Items(i)->Localize(section);
    });
}

// Directions are reset on every column, then the tree list's sort-by list is emptied.
void TORBTreeListColumns::ClearSortBy() {
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SetSortDirection(TORBSortDirection::sdNone);
    if (TORBTreeListColumnList *sortBy = FTreeList ? FTreeList->GetSortByList() : nullptr) sortBy->Clear();
}

// Column settings: one record of 7 bytes per column, in collection order, no header.
//   offset 0  u8   DrawIndex (low byte)
//   offset 1  u8   SortDirection - 1 while the column sorts (0 ascending, 1 descending), else 255
//   offset 2  i16  SortByIndex, little-endian; -1 when the column does not sort
//   offset 4  u8   Visible, 0 or 1
//   offset 5  u16  Width, little-endian (low 16 bits)
namespace {

constexpr int32_t kRecordSize = 7;
constexpr uint8_t kVisibleFalse = 0;
constexpr uint8_t kVisibleTrue = 1;

// In-memory form of one record; it is never written raw but packed byte by byte, so struct padding
// and host byte order play no part.
struct TColumnRecord {
    uint8_t drawIndex;
    uint8_t direction; // SortDirection - 1
    int16_t sortByIndex;
    uint8_t visible;
    uint16_t width;
};

TColumnRecord DecodeRecord(const uint8_t (&bytes)[kRecordSize]) {
    TColumnRecord r{};
    r.drawIndex = bytes[0];
    r.direction = bytes[1];
    // Two bytes read low first and reinterpreted as signed: FF FF gives 0xFFFF, which is -1.
    r.sortByIndex = static_cast<int16_t>(static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)));
    r.visible = bytes[4];
    r.width = static_cast<uint16_t>(bytes[5] | (bytes[6] << 8));
    return r;
}

void EncodeRecord(const TColumnRecord &r, uint8_t (&bytes)[kRecordSize]) {
    // The signed position is reinterpreted as unsigned before splitting, so -1 is written as FF
    // FF.
    const auto sortBy = static_cast<uint16_t>(r.sortByIndex);
    bytes[0] = r.drawIndex;
    bytes[1] = r.direction;
    bytes[2] = static_cast<uint8_t>(sortBy & 0xFF);
    bytes[3] = static_cast<uint8_t>(sortBy >> 8);
    bytes[4] = r.visible;
    bytes[5] = static_cast<uint8_t>(r.width & 0xFF);
    bytes[6] = static_cast<uint8_t>(r.width >> 8);
}

// A direction byte names a real direction only for ascending and descending; sdNone or
// anything beyond the enumeration comes from a damaged record.
bool DecodeDirection(uint8_t stored, TORBSortDirection &direction) {
    // The stored byte is shifted back by one: 0 becomes 1, ascending per the record layout above,
    // while 255 becomes 256 and is refused. The output is written only on success.
    const int32_t value = stored + 1;
    if (value != static_cast<int32_t>(TORBSortDirection::sdAscending) &&
        value != static_cast<int32_t>(TORBSortDirection::sdDescending))
        return false;
    direction = static_cast<TORBSortDirection>(value);
    return true;
}

} // namespace

// Records follow collection order, so loading matches the record at position i to column i
// whatever the drawing order.
void TORBTreeListColumns::SaveToStream(TStream *stream) {
    for (int32_t i = 0; i < Count(); ++i) {
        TORBTreeListColumn *column = Items(i);
        const int32_t sortBy = column->SortByIndex();
        TColumnRecord r{};
        r.drawIndex = static_cast<uint8_t>(column->DrawIndex());
        // Only a sorting column stores a direction; every other column stores FF.
        r.direction = sortBy >= 0 ? static_cast<uint8_t>(static_cast<uint8_t>(column->SortDirection()) - 1) : 0xFF;
        r.sortByIndex = static_cast<int16_t>(sortBy);
        r.visible = column->Visible() ? kVisibleTrue : kVisibleFalse;
        r.width = static_cast<uint16_t>(column->Width());
        uint8_t bytes[kRecordSize];
        EncodeRecord(r, bytes);
        stream->WriteBuffer(bytes, kRecordSize);
    }
}

// The settings come from a user's INI file and may be damaged or hand-edited: a field is
// applied only when it is in range, a display or sort position claimed by an earlier column
// is not taken again (so no column is lost from either order), and a sort position comes
// only with a real direction (so SortDirection never holds a value outside its type).
void TORBTreeListColumns::LoadFromStream(TStream *stream) {
    // Everything runs in one update of the collection, so the tree list sees the loaded settings
    // as a single change.
    obWithUpdate(*this, [&] {
        // Every direction is reset first; a column gets one again only from a record that passes
        // all the checks below.
        ClearSortBy();
        const int32_t count = Count();
        // Each slot holds the collection index of the column that claimed that display or sort
        // position, or -1 while unclaimed.
        std::vector<int32_t> displayOrder(count, -1);
        std::vector<int32_t> sortOrder(count, -1);
        const bool customizeVisibility = FTreeList && FTreeList->CanCustomizeColumnVisibility();
        for (int32_t i = 0; i < count; ++i) {
            uint8_t bytes[kRecordSize];
            // A short stream ends the loop; columns without a record keep their present
            // visibility, width and place.
            if (stream->Read(bytes, kRecordSize) < kRecordSize) break;
            const TColumnRecord r = DecodeRecord(bytes);
            TORBTreeListColumn *column = Items(i);
            // Visibility is applied only when the tree list allows it and the byte is exactly 0 or
            // 1.
            if (customizeVisibility && (r.visible == kVisibleFalse || r.visible == kVisibleTrue))
                column->SetVisible(r.visible == kVisibleTrue);
            // A fixed-width column ignores the stored width; for others SetWidth also ends
            // AutoBestFit and StoreWidth raises the value to the minimum.
            if (column->CanResize()) column->SetWidth(r.width);
            // The first record to claim a position keeps it: when columns 0 and 1 both claim
            // position 1, column 0 gets it and column 1's claim is dropped.
            if (r.drawIndex < count && displayOrder[r.drawIndex] < 0) displayOrder[r.drawIndex] = i;
            TORBSortDirection direction;
            if (r.sortByIndex >= 0 && r.sortByIndex < count && sortOrder[r.sortByIndex] < 0 &&
                DecodeDirection(r.direction, direction)) {
                sortOrder[r.sortByIndex] = i;
                column->SetSortDirection(direction);
            }
        }
        // Positions are applied in ascending order, stopping at the first unclaimed one. With
        // three columns and claims 2, 0 and none, drawing order [0,1,2] becomes [2,0,1]: column 2
        // moves to 0, column 0 is already at 1, and column 1 stays where the moves left it.
        if (FTreeList && FTreeList->CanCustomizeColumnOrder())
            for (int32_t i = 0; i < count && displayOrder[i] >= 0; ++i) Items(displayOrder[i])->SetDrawIndex(i);
        // The sort-by list, cleared above, is rebuilt in stored position order up to the first
        // gap.
        if (TORBTreeListColumnList *sortBy = FTreeList ? FTreeList->GetSortByList() : nullptr)
            for (int32_t i = 0; i < count && sortOrder[i] >= 0; ++i) sortBy->Add(Items(sortOrder[i]));
        // Sorting is reported once, after the sort-by list holds its new members.
        if (FTreeList) FTreeList->Changed(tlcnSorting);
    });
}

void TORBTreeListColumns::ConfigSave(TORBIniFile *ini, const std::wstring &section, const std::wstring &key) {
    // The records are written into a memory stream and rewound so WriteStream reads them from the
    // first byte.
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    SaveToStream(stream.get());
    stream->SetPosition(0);
    ini->WriteStream(section, key, stream.get());
}

void TORBTreeListColumns::ConfigLoad(TORBIniFile *ini, const std::wstring &section, const std::wstring &key) {
    // A missing key leaves every column as it is; nothing is cleared.
    if (!ini->ExistsKey(section, key)) return;
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    // A value that is no hexadecimal text, or no whole number of records, is damaged and
    // refused whole: loading it would still clear the user's sort order.
    if (!ini->ReadStream(section, key, stream.get()) || stream->Size() % kRecordSize != 0) return;
    LoadFromStream(stream.get());
}

// ---------------------------------------------------------------------------------------
// TORBTreeListNodeList

bool TORBTreeListNodeList::IsChild(const TORBTreeListNode *node) const {
    // True when any listed node is an ancestor of node; a node does not count as its own child.
    for (int32_t i = 0; i < Count(); ++i)
        if (Items(i)->IsChild(node)) return true;
    return false;
}

// Searches from the end and gives -1 when the node is absent.
int32_t TORBTreeListNodeList::LastIndexOf(const TORBTreeListNode *node) const {
    int32_t index = Count() - 1;
    while (index >= 0 && Items(index) != node) --index;
    return index;
}

// The scan stops once both states are seen. An empty list is unchecked, all checked is checked, a
// mix is grayed.
TCheckBoxState TORBTreeListNodeList::CheckState() const {
    bool anyChecked = false, anyUnchecked = false;
    for (int32_t i = 0; i < Count() && !(anyChecked && anyUnchecked); ++i)
        (Items(i)->Checked() ? anyChecked : anyUnchecked) = true;
    if (anyChecked && anyUnchecked) return TCheckBoxState::cbGrayed;
    return anyChecked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked;
}

// Grayed cannot be set, and an empty list has no first node to reach the tree list through; the
// first node's tree list provides the one update for all changes. Nodes whose check mark is
// disabled are skipped.
void TORBTreeListNodeList::SetCheckState(TCheckBoxState state) {
    if (state == TCheckBoxState::cbGrayed || Count() == 0) return;
    obWithUpdate(*First()->TreeList(), [&] {
        for (int32_t i = Count() - 1; i >= 0; --i)
            if (Items(i)->CheckMarkEnabled()) Items(i)->SetChecked(state == TCheckBoxState::cbChecked);
    });
}

// Each node's SortData becomes its position in this list, counting from 0.
void TORBTreeListNodeList::UpdateSortData() {
    for (int32_t i = 0; i < Count(); ++i) Items(i)->SetSortData(i);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListNode

TORBTreeListNode::TORBTreeListNode(IORBTreeList *treeList) : FTreeList(treeList) {}

// The node also takes itself out of its parent and group should the tree list not have
// done so, so that no list is left holding a freed node.
void TORBTreeListNode::BeforeDestruction() {
    // FDestroying goes up first, so the string node's ClearValues, reached through Clear, leaves
    // the value block to be released with the node. The tree list is told before the node leaves
    // its parent and group.
    FDestroying = true;
    FTreeList->NodeRemoving(this);
    if (FParent) SetParent(nullptr);
    SetGroup(nullptr);
    TORBObjectLinks::Release(this);
    Clear();
    TORBUnknownObject::BeforeDestruction();
}

void TORBTreeListNode::SetImageIndex(int32_t value) {
    if (value == FImageIndex) return;
    FImageIndex = value;
    FTreeList->Changed(cccnRedraw);
}

void TORBTreeListNode::SetParent(TORBTreeListNode *parent) {
    // Refuses a parent that is this node or lies in its subtree: with A over B over C,
    // A.SetParent(C) throws. The check comes before the equality test, so such a call always
    // throws.
    if (parent && (parent == this || IsChild(parent))) throw EORBTreeListException(kInvalidParent);
    if (parent == FParent) return;
    // Moving to another parent, or to none, also takes the node out of its group.
    SetGroup(nullptr);
    // Looked for from the end: children freed or moved in a row go from the last one.
    if (FParent && FParent->FChildren)
        if (const int32_t index = FParent->FChildren->LastIndexOf(this); index >= 0) FParent->FChildren->Delete(index);
    FParent = parent;
    if (parent) {
        // With AutoCheckChildren the node takes the new parent's state through FChecked directly:
        // no NodeChecked call and no cascade into its own children.
        if (FTreeList->GetAutoCheckChildren()) FChecked = parent->Checked();
        // The children list is created on first use; a node without a list has no loaded children.
        if (!parent->FChildren) parent->FChildren = std::make_unique<TORBTreeListNodeList>();
        parent->FChildren->Add(this);
    }
    // Reported on detaching too, since structure, sorting and grouping all depend on parentage.
    FTreeList->Changed(kNodeMoved);
}

// The node joins the new group's links before leaving the old group's; null only removes it.
void TORBTreeListNode::SetGroup(TORBTreeListGroup *group) {
    if (group == FGroup) return;
    if (group) group->Links()->Add(this);
    if (FGroup) FGroup->Links()->Remove(this);
    FGroup = group;
}

// True when children were announced but not loaded yet, or when at least one is loaded.
bool TORBTreeListNode::GetHasChildren() const { return FHasChildren || (FChildren && FChildren->Count() > 0); }

void TORBTreeListNode::LoadChildren() {
    // Runs only for a node that announced children and has no list yet, so populating happens once
    // per announcement.
    if (!FHasChildren || FChildren) return;
    obWithLongOperation(*FTreeList, [&] {
        obWithUpdate(*FTreeList, [&] {
            // Cleared first: whatever the handler does, the node never asks again for this
            // announcement, and a handler that adds nothing leaves a node without children.
            FHasChildren = false;
            FTreeList->NodePopulateChildren(this);
            // True again only when the handler actually added a child.
            FHasChildren = FChildren && FChildren->Count() > 0;
        });
    });
}

// Loads children on demand; a node with none loaded throws the list error naming the index.
TORBTreeListNode *TORBTreeListNode::Children(int32_t index) {
    LoadChildren();
    if (!FChildren) throw EListError(L"List index out of bounds (" + std::to_wstring(index) + L")");
    return FChildren->Items(index);
}

// Loads children on demand; 0 when there are none.
int32_t TORBTreeListNode::ChildrenCount() {
    LoadChildren();
    return FChildren ? FChildren->Count() : 0;
}

TORBTreeListNode *TORBTreeListNode::AddChild() {
    TORBTreeListNode *node = nullptr;
    obWithUpdate(*FTreeList, [&] {
        // The tree list creates the node, so the node class is the one the tree list uses.
        TORBTreeListNode *created = FTreeList->CreateNode();
        // Should attaching fail, the rollback step given here frees the new node so it does not
        // outlive the call unattached.
        obWithRollback([&] { created->SetParent(this); }, [created] { FreeObject(created); });
        node = created;
        FTreeList->Changed(kNodeMoved);
    });
    return node;
}

TORBTreeListNode *TORBTreeListNode::AddChild(std::initializer_list<std::wstring> values) {
    TORBTreeListNode *node = nullptr;
    // Creating and filling share one update, so the new node and its values reach the tree list
    // together.
    obWithUpdate(*FTreeList, [&] {
        node = AddChild();
        node->AddValues(values);
    });
    return node;
}

// String nodes have their own DoAddValues, which rebuilds their value block once.
int32_t TORBTreeListNode::AddValues(std::initializer_list<std::wstring> values) { return DoAddValues(values); }

int32_t TORBTreeListNode::DoAddValues(std::initializer_list<std::wstring> values) {
    // One block of the right size for the values, not one per growth step.
    const int32_t needed = GetValuesCount() + static_cast<int32_t>(values.size());
    if (needed > GetValuesCapacity()) SetValuesCapacity(needed);
    // Returns the index of the last value added, -1 for an empty list: with 2 values present and 3
    // added, capacity grows to at least 5 and the result is 4.
    int32_t last = -1;
    for (const std::wstring &value : values) last = AddValue(value);
    return last;
}

int32_t TORBTreeListNode::AddValue(const std::wstring &value) {
    // Appends at the current count; the base SetValue throws, so a plain node accepts no values.
    const int32_t index = GetValuesCount();
    SetValue(index, value);
    return index;
}

void TORBTreeListNode::Assign(TORBTreeListNode *source) {
    // Assigning a node to itself does nothing; a null source only clears.
    if (source == this) return;
    // Clearing first would free a source that lies inside this node's own subtree; copying an
    // ancestor would meet this node again among the children it copies, without end.
    if (IsChild(source) || (source && source->IsChild(this))) throw EORBTreeListException(kInvalidParent);
    obWithUpdate(*FTreeList, [&] {
        Clear();
        if (source) DoAssign(source);
    });
}

void TORBTreeListNode::DoAssign(TORBTreeListNode *source) {
    // Tag, check, expansion and data are copied into the fields without events; the image goes
    // through its setter so a redraw is reported. Selection, parent and group are not copied.
    FTag = source->FTag;
    FChecked = source->FChecked;
    FExpanded = source->FExpanded;
    FData = source->FData;
    SetImageIndex(source->FImageIndex);
    SetValuesCapacity(source->GetValuesCount());
    for (int32_t i = 0; i < source->GetValuesCount(); ++i) AddValue(source->GetValue(i));
    // Reading the source's children loads them on demand; each copy is appended with AddChild and
    // filled recursively, so the whole subtree is duplicated.
    const int32_t count = source->ChildrenCount();
    for (int32_t i = 0; i < count; ++i) AddChild()->DoAssign(source->Children(i));
}

// Children go first, then values, in one update.
void TORBTreeListNode::Clear() {
    obWithUpdate(*FTreeList, [&] {
        DeleteChildren();
        ClearValues();
    });
}

void TORBTreeListNode::DeleteChildren() {
    if (!FChildren) return;
    obWithUpdate(*FTreeList, [&] {
        // Detached first, so that the children going away see a parent without a list.
        std::unique_ptr<TORBTreeListNodeList> list = std::move(FChildren);
        // Each child's FParent is cleared before it is freed, so its own SetParent(nullptr) is
        // skipped and no list is searched per child.
        std::vector<TORBTreeListNode *> children(static_cast<size_t>(list->Count()));
        for (int32_t i = 0; i < list->Count(); ++i) {
            children[i] = list->Items(i);
            children[i]->FParent = nullptr;
        }
        list.reset();
        // Children are freed from the last one back. FHasChildren is left as it was, so a node
        // whose children came from the populate handler asks for them again on next access.
        FreeObjectsLastFirst(children);
        FTreeList->Changed(cccnStruct);
    });
}

// A plain node stores no values; node classes with storage define their own.
void TORBTreeListNode::SetValue(int32_t, const std::wstring &) {
    throw ENotSupportedException(ClassName() + L".SetValue");
}

// Position among the parent's children; 0 for a node without a parent.
int32_t TORBTreeListNode::Index() const {
    return FParent && FParent->FChildren ? FParent->FChildren->IndexOf(this) : 0;
}

// Counts ancestors below the root, the ancestor without a parent: under the root, A is level 0 and
// its child B is level 1; the root itself is 0.
int32_t TORBTreeListNode::Level() const {
    int32_t level = 0;
    for (const TORBTreeListNode *p = FParent; p && p->FParent; p = p->FParent) ++level;
    return level;
}

// Climbs to the ancestor right under the root: for root, A, B, C it returns A from C. The root and
// a parentless node return themselves.
TORBTreeListNode *TORBTreeListNode::TopLevelNode() {
    TORBTreeListNode *node = this;
    while (node->FParent && node->FParent->FParent) node = node->FParent;
    return node;
}

// Null for the last child and for a node without a parent list.
TORBTreeListNode *TORBTreeListNode::NextSibling() const {
    if (!FParent || !FParent->FChildren) return nullptr;
    const int32_t index = FParent->FChildren->IndexOf(this);
    return index >= 0 && index + 1 < FParent->FChildren->Count() ? FParent->FChildren->Items(index + 1) : nullptr;
}

TORBTreeListNode *TORBTreeListNode::PrevSibling() const {
    if (!FParent || !FParent->FChildren) return nullptr;
    const int32_t index = FParent->FChildren->IndexOf(this);
    return index > 0 ? FParent->FChildren->Items(index - 1) : nullptr;
}

// Position among the tree list's visible nodes, -1 when absent or when there is no such list.
int32_t TORBTreeListNode::VisibleIndex() const {
    TORBTreeListNodeList *visible = FTreeList->GetAbsoluteVisibleNodes();
    return visible ? visible->IndexOf(this) : -1;
}

// A node is in the parent's children exactly while its Parent is set, so the ancestors of
// node are the nodes whose loaded subtree holds it.
bool TORBTreeListNode::IsChild(const TORBTreeListNode *node) const {
    // The walk starts at node's parent, so a node is not its own child; null is never a child.
    if (!node) return false;
    for (const TORBTreeListNode *p = node->FParent; p; p = p->FParent)
        if (p == this) return true;
    return false;
}

TCheckBoxState TORBTreeListNode::CheckBoxState() const {
    // With AutoCheckParents, a node with loaded children shows their combined state and ignores
    // its own flag; unloaded children are not fetched for this.
    if (FTreeList->GetAutoCheckParents() && FChildren && FChildren->Count() > 0) return FChildren->CheckState();
    return FChecked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked;
}

void TORBTreeListNode::SetChecked(bool value) {
    if (value == Checked()) return;
    obWithUpdate(*FTreeList, [&] {
        FChecked = value;
        // With AutoCheckChildren the value spreads through all loaded descendants, each raising
        // its own NodeChecked; children are set before this node's NodeChecked, and one update
        // covers the whole spread.
        if (FTreeList->GetAutoCheckChildren() && FChildren)
            for (int32_t i = 0; i < FChildren->Count(); ++i) FChildren->Items(i)->SetChecked(value);
        FTreeList->NodeChecked(this);
        FTreeList->Changed(tlcnCheckState);
    });
}

void TORBTreeListNode::SetExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    // Expanding loads the children so there is something to show.
    if (value) LoadChildren();
    // The structure changes only when every ancestor, the root included, is expanded; under a
    // collapsed ancestor the row stays hidden either way.
    for (const TORBTreeListNode *p = FParent; p; p = p->FParent)
        if (!p->FExpanded) return;
    FTreeList->Changed(cccnStruct);
}

void TORBTreeListNode::SetSelected(bool value) {
    if (value == FSelected) return;
    obWithUpdate(*FTreeList, [&] {
        // The tree list is told while FSelected still holds the old value.
        FTreeList->NodeSetSelected(this, value);
        FSelected = value;
    });
}

void TORBTreeListNode::ExpandCollapseChildren(bool expand, bool recursive) {
    // Only loaded children are visited, but expanding a child loads its children first, so a
    // recursive expand reaches levels not loaded before; collapsing loads nothing.
    if (!FChildren) return;
    for (int32_t i = 0; i < FChildren->Count(); ++i) {
        TORBTreeListNode *child = FChildren->Items(i);
        child->SetExpanded(expand);
        if (recursive) child->ExpandCollapseChildren(expand, true);
    }
}

void TORBTreeListNode::EnumChildren(const TEnumProc &proc, bool recursive) {
    if (!FChildren) return;
    // The list and its count are read again on each step, so a proc that deletes children ends or
    // shortens the walk. Children are not loaded.
    for (int32_t i = 0; FChildren && i < FChildren->Count(); ++i) {
        TORBTreeListNode *child = FChildren->Items(i);
        proc(child);
        if (recursive) child->EnumChildren(proc, true);
    }
}

bool TORBTreeListNode::FindIf(TORBTreeListNode *&node, const std::function<bool(TORBTreeListNode *)> &match,
                              bool recursive) {
    // Direct children are tested first, then each child's subtree depth first; node stays null
    // when nothing matches. Only loaded children are searched.
    node = nullptr;
    if (!FChildren) return false;
    for (int32_t i = 0; i < FChildren->Count(); ++i)
        if (match(FChildren->Items(i))) {
            node = FChildren->Items(i);
            return true;
        }
    if (recursive)
        for (int32_t i = 0; i < FChildren->Count(); ++i)
            if (FChildren->Items(i)->FindIf(node, match, true)) return true;
    return false;
}

bool TORBTreeListNode::Find(TORBTreeListNode *&node, const std::wstring &text, int32_t valueIndex, bool recursive) {
    // Compares the value at valueIndex with text through obSameText.
    return FindIf(
        node, [&](TORBTreeListNode *n) { return obSameText(n->GetValue(valueIndex), text); }, recursive);
}

bool TORBTreeListNode::Find(TORBTreeListNode *&node, intptr_t tag, bool recursive) {
    // Matches the tag exactly.
    return FindIf(
        node, [&](TORBTreeListNode *n) { return n->FTag == tag; }, recursive);
}

// First child, loaded on demand; null when there is none.
TObject *TORBTreeListNode::GetChild() { return ChildrenCount() > 0 ? Children(0) : nullptr; }

TObject *TORBTreeListNode::GetParent() {
    // A node in a group reports the group as its parent rather than its parent node.
    if (FGroup) return FGroup;
    return FParent;
}

// ---------------------------------------------------------------------------------------
// TORBTreeListStringNode

namespace {

// A string node's value block: two 32-bit words (count, capacity), the end of each value in
// characters (capacity words), then the characters of the values end to end.
struct TValueBlockHeader {
    // Number of values stored.
    int32_t Count;
    // Number of end slots; slots at or beyond Count hold no end.
    int32_t Capacity;
};

const TValueBlockHeader *BlockHeader(const std::byte *block) {
    return reinterpret_cast<const TValueBlockHeader *>(block);
}
const int32_t *BlockEnds(const std::byte *block) {
    return reinterpret_cast<const int32_t *>(block + sizeof(TValueBlockHeader));
}
int32_t BlockCount(const std::byte *block) { return block ? BlockHeader(block)->Count : 0; }
int32_t BlockCapacity(const std::byte *block) { return block ? BlockHeader(block)->Capacity : 0; }

// Characters start after all Capacity end slots, not after Count. With capacity 4 and values ab
// and cde the ends are 2 and 5 and the characters abcde; index 1 starts at 2 and runs 3, giving
// cde.
std::wstring_view BlockValue(const std::byte *block, int32_t index) {
    const int32_t *ends = BlockEnds(block);
    const auto *chars = reinterpret_cast<const wchar_t *>(ends + BlockHeader(block)->Capacity);
    const int32_t start = index > 0 ? ends[index - 1] : 0;
    return std::wstring_view(chars + start, static_cast<size_t>(ends[index] - start));
}

// A block of capacity slots holding valueAt(0) .. valueAt(count - 1); nil for no capacity.
template <typename ValueAt>
std::unique_ptr<std::byte[]> MakeValueBlock(int32_t count, int32_t capacity, const ValueAt &valueAt) {
    // No capacity means no block; count must not exceed capacity.
    if (capacity == 0) return nullptr;
    size_t chars = 0;
    for (int32_t i = 0; i < count; ++i) chars += valueAt(i).size();
    // Header, capacity end slots, then the characters: 8 bytes, plus 4 per slot, plus
    // sizeof(wchar_t) per character.
    const size_t size =
        sizeof(TValueBlockHeader) + sizeof(int32_t) * static_cast<size_t>(capacity) + sizeof(wchar_t) * chars;
    std::unique_ptr<std::byte[]> block(new std::byte[size]);
    auto *header = reinterpret_cast<TValueBlockHeader *>(block.get());
    header->Count = count;
    header->Capacity = capacity;
    auto *ends = reinterpret_cast<int32_t *>(block.get() + sizeof(TValueBlockHeader));
    auto *out = reinterpret_cast<wchar_t *>(ends + capacity);
    int32_t end = 0;
    // valueAt may read the old block: the new one is complete before the caller's assignment frees
    // the old.
    for (int32_t i = 0; i < count; ++i) {
        const std::wstring_view value = valueAt(i);
        std::copy(value.begin(), value.end(), out + end);
        end += static_cast<int32_t>(value.size());
        ends[i] = end;
    }
    return block;
}

} // namespace

std::wstring TORBTreeListStringNode::GetValue(int32_t index) const {
    if (index < 0 || index >= GetValuesCount()) return std::wstring();
    return std::wstring(BlockValue(FValues.get(), index));
}

bool TORBTreeListStringNode::PeekValue(int32_t index, std::wstring_view &value) const {
    // Always returns true; out of range gives an empty view. The view points into the block and
    // lasts only until the values next change.
    value = index < 0 || index >= GetValuesCount() ? std::wstring_view() : BlockValue(FValues.get(), index);
    return true;
}

int32_t TORBTreeListStringNode::GetValuesCount() const { return BlockCount(FValues.get()); }

int32_t TORBTreeListStringNode::GetValuesCapacity() const { return BlockCapacity(FValues.get()); }

void TORBTreeListStringNode::SetValuesCapacity(int32_t value) {
    if (value < 0) throw EArgumentOutOfRangeException();
    if (value == GetValuesCapacity()) return;
    const std::byte *old = FValues.get();
    // Shrinking below the count drops trailing values: with 3 values and capacity 2, the first two
    // remain. Capacity 0 frees the block and leaves no values.
    FValues = MakeValueBlock(std::min(GetValuesCount(), value), value, [old](int32_t i) { return BlockValue(old, i); });
}

void TORBTreeListStringNode::SetValue(int32_t index, const std::wstring &value) {
    // Negative indices are ignored.
    if (index < 0) return;
    const int32_t count = GetValuesCount();
    // An unchanged value returns without rebuilding or notifying.
    if (index < count && BlockValue(FValues.get(), index) == value) return;
    // Writing past the end fills the gap with empty values: with 1 value, SetValue(3, x) makes 4
    // values, 1 and 2 empty. Capacity grows only to the new count, so each change rebuilds the
    // block.
    const int32_t newCount = std::max(count, index + 1);
    const std::byte *old = FValues.get();
    FValues = MakeValueBlock(newCount, std::max(GetValuesCapacity(), newCount), [&](int32_t i) {
        if (i == index) return std::wstring_view(value);
        return i < count ? BlockValue(old, i) : std::wstring_view();
    });
    TreeList()->NodeValuesChanged(index);
}

int32_t TORBTreeListStringNode::DoAddValues(std::initializer_list<std::wstring> values) {
    // An empty list changes nothing and reports nothing.
    if (values.size() == 0) return -1;
    const int32_t count = GetValuesCount();
    const int32_t newCount = count + static_cast<int32_t>(values.size());
    const std::byte *old = FValues.get();
    // Old values and new ones are copied into a single new block.
    FValues = MakeValueBlock(newCount, std::max(GetValuesCapacity(), newCount), [&](int32_t i) {
        return i < count ? BlockValue(old, i) : std::wstring_view(values.begin()[i - count]);
    });
    // As many changes as values, as when each is added by itself.
    for (int32_t i = count; i < newCount; ++i) TreeList()->NodeValuesChanged(i);
    // Index of the last value added.
    return newCount - 1;
}

void TORBTreeListStringNode::ClearValues() {
    if (!FValues) return;
    // During destruction the block is kept and goes with the node; the tree list is told in both
    // cases.
    if (!Destroying()) FValues.reset();
    TreeList()->NodeValuesChanged(-1);
}

// ---------------------------------------------------------------------------------------
// TORBTreeListGroup

TORBTreeListGroup::TORBTreeListGroup(const std::wstring &caption, TORBTreeListGroups *owner)
    : FCaption(caption), FLinks(std::make_unique<TORBTreeListNodeList>()), FOwner(owner) {}

void TORBTreeListGroup::BeforeDestruction() {
    // The tree list is told first; then each linked node that still points at this group loses its
    // back-pointer.
    if (FOwner && FOwner->TreeList()) FOwner->TreeList()->GroupRemoving(this);
    TORBObjectLinks::Release(this);
    for (int32_t i = 0; i < FLinks->Count(); ++i)
        if (FLinks->Items(i)->FGroup == this) FLinks->Items(i)->FGroup = nullptr;
    FLinks->Clear();
    TORBUnknownPersistent::BeforeDestruction();
}

// Combined state of the linked nodes; an empty group is unchecked.
TCheckBoxState TORBTreeListGroup::CheckBoxState() const { return FLinks->CheckState(); }

// Grayed is ignored, as for any node list.
void TORBTreeListGroup::SetCheckBoxState(TCheckBoxState value) { FLinks->SetCheckState(value); }

void TORBTreeListGroup::SetChecked(bool value) {
    SetCheckBoxState(value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

void TORBTreeListGroup::SetExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    // A structure rebuild is asked for only when a tree list is reachable.
    if (FOwner && FOwner->TreeList()) FOwner->TreeList()->Changed(cccnStruct);
}

IORBTreeList *TORBTreeListGroup::TreeList() const { return FOwner ? FOwner->TreeList() : nullptr; }

int32_t TORBTreeListGroup::Index() const {
    return FOwner ? FOwner->IndexOf(const_cast<TORBTreeListGroup *>(this)) : -1;
}

namespace {

// An empty list counts as all selected, so an empty group reads as selected. Children count only
// under expanded nodes with loaded children.
bool AllSelected(const TORBTreeListNodeList *nodes) {
    for (int32_t i = 0; i < nodes->Count(); ++i) {
        TORBTreeListNode *node = nodes->Items(i);
        if (!node->Selected()) return false;
        if (node->Expanded() && node->ChildrenList() && !AllSelected(node->ChildrenList())) return false;
    }
    return true;
}

// Same walk as AllSelected: children below collapsed nodes keep their selection.
void SelectAll(const TORBTreeListNodeList *nodes, bool value) {
    for (int32_t i = 0; i < nodes->Count(); ++i) {
        TORBTreeListNode *node = nodes->Items(i);
        node->SetSelected(value);
        if (node->Expanded() && node->ChildrenList()) SelectAll(node->ChildrenList(), value);
    }
}

} // namespace

bool TORBTreeListGroup::Selected() const { return AllSelected(FLinks.get()); }

void TORBTreeListGroup::SetSelected(bool value) {
    IORBTreeList *treeList = FOwner ? FOwner->TreeList() : nullptr;
    // With a tree list, the whole selection runs in one update.
    if (!treeList) return SelectAll(FLinks.get(), value);
    obWithUpdate(*treeList, [&] { SelectAll(FLinks.get(), value); });
}

// Index finds the group only when FOwner is set, so FOwner is dereferenced only then.
TORBTreeListGroup *TORBTreeListGroup::NextSibling() const {
    const int32_t index = Index();
    return index >= 0 && index + 1 < FOwner->Count() ? FOwner->Items(index + 1) : nullptr;
}

TORBTreeListGroup *TORBTreeListGroup::PrevSibling() const {
    const int32_t index = Index();
    return index > 0 ? FOwner->Items(index - 1) : nullptr;
}

// First linked node, or null for an empty group.
TObject *TORBTreeListGroup::GetChild() { return FLinks->Count() > 0 ? FLinks->First() : nullptr; }

// Groups are top level.
TObject *TORBTreeListGroup::GetParent() { return nullptr; }

// Compared, not subtracted: an empty group's SortData is the largest integer, and the
// difference to a node that was never sorted (-1) does not fit.
int TORBTreeListGroupSortDataComparer::Compare(TORBTreeListGroup *const &left, TORBTreeListGroup *const &right) const {
    // Gives -1, 0 or 1: an empty group at INT32_MAX against -1 gives 1 - 0 = 1.
    return (left->SortData() > right->SortData()) - (left->SortData() < right->SortData());
}

// ---------------------------------------------------------------------------------------
// TORBTreeListGroups

TORBTreeListGroups::~TORBTreeListGroups() { Clear(); }

// The group knows this list as its owner but is not added to it; GetGroup does that.
TORBTreeListGroup *TORBTreeListGroups::CreateGroup(const std::wstring &caption) {
    return New<TORBTreeListGroup>(caption, this).release();
}

// Captions are looked up exactly, case included; a missing caption creates and adds a group, which
// Notify then indexes.
TORBTreeListGroup *TORBTreeListGroups::GetGroup(const std::wstring &caption) {
    auto found = FIndex.find(caption);
    if (found != FIndex.end()) return found->second;
    TORBTreeListGroup *group = CreateGroup(caption);
    Add(group);
    return group;
}

void TORBTreeListGroups::Notify(TORBTreeListGroup *const &item, TCollectionNotification action) {
    // While FLockCount is raised, as during Move, the index is left alone.
    if (item && FLockCount == 0) {
        if (action == TCollectionNotification::cnAdded) {
            // A later group with the same caption replaces the earlier one in the index.
            FIndex[item->Caption()] = item;
        } else if (action == TCollectionNotification::cnRemoved || action == TCollectionNotification::cnExtracted) {
            auto found = FIndex.find(item->Caption());
            // Only an entry still pointing at this group is erased, so removing an older group
            // with a shared caption keeps the newer one indexed.
            if (found != FIndex.end() && found->second == item) FIndex.erase(found);
        }
    }
    TORBObjectList<TORBTreeListGroup>::Notify(item, action);
}

void TORBTreeListGroups::Move(int32_t index, const std::vector<TORBTreeListGroup *> &groups) {
    // Every group is checked before anything changes, so a bad argument leaves the order
    // untouched. index counts positions in the current order, 0 to Count.
    for (TORBTreeListGroup *group : groups)
        if (!group || group->Owner() != this || IndexOf(group) < 0) throw EInvalidArgument(kDifferentOwner);
    if (index < 0 || index > Count()) throw EArgumentOutOfRangeException();
    // A group named twice would end up twice in a list that frees its items.
    std::vector<TORBTreeListGroup *> moved;
    std::unordered_set<TORBTreeListGroup *> seen;
    for (TORBTreeListGroup *group : groups)
        if (seen.insert(group).second) moved.push_back(group);

    // Moved groups leave null holes, the block goes in at index, then the holes go: [A,B,C,D] with
    // Move(1, {D,A}) becomes [_,D,A,B,C,_] and then [D,A,B,C].
    std::vector<TORBTreeListGroup *> order = ToArray();
    for (TORBTreeListGroup *&slot : order)
        if (seen.count(slot)) slot = nullptr;
    order.insert(order.begin() + index, moved.begin(), moved.end());
    order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());

    // The same groups in a new order: nothing is freed, nothing leaves the index.
    ++FLockCount;
    const bool notify = FNotifyEnabled;
    // With notifications off, overwriting slots neither frees a group nor touches the caption
    // index.
    FNotifyEnabled = false;
    for (int32_t i = 0; i < Count(); ++i) SetItems(i, order[i]);
    FNotifyEnabled = notify;
    --FLockCount;
    // One report after the new order is in place.
    if (FTreeList) FTreeList->Changed(tlcnGroupsMoved);
}

void TORBTreeListGroups::SetExpanded(bool value) {
    auto expandAll = [&] {
        // One update covers all groups when a tree list is set.
        for (int32_t i = 0; i < Count(); ++i) Items(i)->SetExpanded(value);
    };
    if (FTreeList)
        obWithUpdate(*FTreeList, expandAll);
    else
        expandAll();
}

void TORBTreeListGroups::RemoveEmpty() {
    // From the end, so a deletion does not shift slots still to be visited.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Items(i)->Links()->Count() == 0) Delete(i);
}

void TORBTreeListGroups::SortByNodeIndex() {
    // The root's direct children are numbered first; each group then sorts by its first linked
    // node, and an empty group gets INT32_MAX so it sorts last.
    TORBTreeListNode *root = FTreeList ? FTreeList->GetRootNode() : nullptr;
    if (root && root->ChildrenList()) root->ChildrenList()->UpdateSortData();
    for (int32_t i = 0; i < Count(); ++i) {
        TORBTreeListGroup *group = Items(i);
        group->SetSortData(group->Links()->Count() > 0 ? group->Links()->First()->SortData() : INT32_MAX);
    }
    Sort(TORBTreeListGroupSortDataComparer());
}

// Groups stay; only the pairing of nodes and groups is undone on both sides, without Notify or
// tree list events.
void TORBTreeListGroups::ClearLinks() {
    for (int32_t i = 0; i < Count(); ++i) {
        TORBTreeListNodeList *links = Items(i)->Links();
        for (int32_t j = 0; j < links->Count(); ++j) links->Items(j)->FGroup = nullptr;
        links->Clear();
    }
}

// ---------------------------------------------------------------------------------------
// Paths

std::wstring obTreeListGetPath(TORBTreeListNode *node, const TORBTreeListPathPartProc &pathPart) {
    // Each part is followed by a backslash, from the node up to but not including the parentless
    // root: for root, A, B it gives A\B\. The root or null gives an empty string.
    std::wstring path;
    for (; node && node->Parent(); node = node->Parent()) path = pathPart(node) + L'\\' + path;
    return path;
}

TORBTreeListNode *obTreeListFindByPath(TORBTreeListNode *root, const std::wstring &path, bool ignoreCase, bool exact,
                                       const TORBTreeListPathPartProc &pathPart) {
    if (!root) return nullptr;
    // A trailing delimiter is added so every part, the last included, is followed by one.
    const std::wstring full = obIncludeTrailingPathDelimiter(path);
    std::wstring_view rest(full);
    TORBTreeListNode *node = root;
    while (!rest.empty()) {
        TORBTreeListNode *next = nullptr;
        size_t consumed = 0;
        // Children are loaded on demand as the path is followed.
        const int32_t count = node->ChildrenCount();
        for (int32_t i = 0; i < count && !next; ++i) {
            TORBTreeListNode *child = node->Children(i);
            const std::wstring part = pathPart(child);
            // A child matches only when its part fits in the rest with room for a delimiter,
            // backslash or slash, right after it; the first match wins.
            if (part.size() >= rest.size() || (rest[part.size()] != L'\\' && rest[part.size()] != L'/')) continue;
            const std::wstring_view head = rest.substr(0, part.size());
            if (ignoreCase ? obSameText(head, part) : head == part) {
                next = child;
                consumed = part.size() + 1;
            }
        }
        // No child matches: the walk stops at the deepest node found.
        if (!next) break;
        rest.remove_prefix(consumed);
        node = next;
    }
    // Null when not even the first part matched, or when exact and part of the path is left: for
    // A\B\X with no X under B, exact gives null and otherwise B.
    if (node == root || (exact && !rest.empty())) return nullptr;
    return node;
}

// Keeps the listed nodes that have no listed ancestor, in list order: with A, A's child B and C's
// child D listed, B is dropped while A and D remain. steps, when given, counts nodes visited.
std::vector<TORBTreeListNode *> obTreeListOutermostNodes(const TORBTreeListNodeList &nodes, int64_t *steps) {
    using TMark = TORBTreeListNode::TMark;
    // Covered: the node or one of its ancestors is listed. The listed nodes are marked for the
    // time of the call (no look-up structure, whose entries would cost an allocation or a sort
    // per node), and so are the unlisted ancestors met on the way up, with their answer: each
    // walk up stops at the first node already answered.
    std::vector<TORBTreeListNode *> marked;
    // Marks are cleared on every exit, exceptions included, so FMark is None again between calls.
    auto unmark = obScopeExit([&] {
        for (TORBTreeListNode *node : marked) node->FMark = TMark::None;
    });
    marked.reserve(static_cast<size_t>(nodes.Count()));
    for (int32_t i = 0; i < nodes.Count(); ++i) {
        TORBTreeListNode *node = nodes.Items(i);
        // A node listed twice is recorded once for unmarking.
        if (node->FMark == TMark::None) marked.push_back(node);
        node->FMark = TMark::Listed;
    }
    std::vector<TORBTreeListNode *> walked;
    // Starts from a node's parent, so a node never covers itself; a listed or covered node answers
    // yes, an uncovered one no.
    auto isCovered = [&](TORBTreeListNode *node) {
        walked.clear();
        bool answer = false;
        for (; node; node = node->FParent) {
            if (steps) ++*steps;
            if (node->FMark != TMark::None) {
                answer = node->FMark != TMark::Uncovered;
                break;
            }
            walked.push_back(node);
        }
        // The answer is stored on each node walked, so later walks stop there.
        for (TORBTreeListNode *n : walked) {
            marked.push_back(n);
            n->FMark = answer ? TMark::Covered : TMark::Uncovered;
        }
        return answer;
    };
    std::vector<TORBTreeListNode *> outermost;
    for (int32_t i = 0; i < nodes.Count(); ++i)
        if (!isCovered(nodes.Items(i)->FParent)) outermost.push_back(nodes.Items(i));
    return outermost;
}

void obTreeListDetachNodes(const std::vector<TORBTreeListNode *> &nodes, int64_t *steps) {
    using TMark = TORBTreeListNode::TMark;
    // Nothing listed, nothing to report.
    if (nodes.empty()) return;
    // Every listed node is marked; the first node met of a parent (or a group) has the whole
    // list packed, and its marked siblings leave with it, so no list is gone through twice.
    for (TORBTreeListNode *node : nodes) node->FMark = TMark::Listed;
    // Marks are cleared on every exit, exceptions included.
    auto unmark = obScopeExit([&] {
        for (TORBTreeListNode *node : nodes) node->FMark = TMark::None;
    });
    // Empties the slots of a list's marked nodes and packs it once; `leave` is told of each.
    auto removeMarked = [steps](TORBTreeListNodeList &list, auto leave) {
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (steps) ++*steps;
            TORBTreeListNode *listed = list.Items(i);
            if (listed->FMark != TMark::Listed) continue;
            leave(listed);
            // Slots are emptied, not deleted, so indices stay put; Pack then removes the empty
            // slots in one pass.
            list.Put(i, nullptr);
        }
        list.Pack();
    };
    for (TORBTreeListNode *node : nodes) {
        // A node whose group was already packed along with an earlier node has FGroup null by now
        // and is skipped; the same holds for its parent's list below.
        if (node->FGroup) removeMarked(*node->FGroup->Links(), [](TORBTreeListNode *n) { n->FGroup = nullptr; });
        if (node->FParent && node->FParent->FChildren)
            removeMarked(*node->FParent->FChildren, [](TORBTreeListNode *n) { n->FParent = nullptr; });
        // FParent is cleared even for a node missing from its parent's list. Nodes are not freed
        // here, and no tree list call other than the change below is made.
        node->FParent = nullptr;
    }
    // One change for the whole batch, sent to the first node's tree list.
    nodes.front()->FTreeList->Changed(kNodeMoved);
}
