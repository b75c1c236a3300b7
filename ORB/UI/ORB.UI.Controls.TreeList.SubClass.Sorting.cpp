// ORB.UI.Controls.TreeList.SubClass.Sorting.cpp — the tree list's sorter: the order of the
// nodes by columns or by OnCompare, and the groups of the top-level nodes.
#include "ORB.UI.Controls.TreeList.SubClass.h"

#include "ORB.UI.Controls.TreeList.SortKeys.h"

#include "ORB.Threading.Sorting.h"
#include "ORB.Utils.Strings.h"

#include "Finally.h"
#include "UpdateBracket.h"

#include <algorithm>
#include <cwctype>
#include <numeric>
#include <typeinfo>

namespace {

// -1, 0 or 1; a difference of two 32-bit values would overflow for far-apart values.
template <typename T> int32_t CompareValues(T left, T right) { return left < right ? -1 : (left > right ? 1 : 0); }

bool HasColumn(TORBTreeListColumnList *list, TORBTreeListColumns *columns, int32_t valueIndex) {
    if (list->Count() == 0) return false;
    if (valueIndex == -1) return true;
    if (valueIndex < 0 || valueIndex >= columns->Count()) return false;
    return list->IndexOf(columns->Items(valueIndex)) >= 0;
}

// The list follows the order of places (the item for each new place by its old one), cycle by
// cycle through Exchange, which moves items without notifications.
void PutInOrder(TORBTreeListNodeList *list, const std::vector<int32_t> &places) {
    const int32_t count = static_cast<int32_t>(places.size());
    std::vector<bool> placed(count);
    for (int32_t start = 0; start < count; ++start) {
        int32_t at = start;
        while (!placed[at] && places[at] != start) {
            list->Exchange(at, places[at]);
            placed[at] = true;
            at = places[at];
        }
        placed[at] = true;
    }
}

// Places compared by their keys, as the sorter below takes a comparison.
struct TPlaceOrder {
    const TORBTreeListSortKeys *Keys;
    int32_t operator()(int32_t left, int32_t right) const { return Keys->Compare(left, right); }
};

// Sorts the places by their keys: on the calling thread, or in chunks on pool threads that
// are then merged. A chunk is merge-sorted, as by std::stable_sort, rather than quicksorted:
// the keys order every pair, so either gives the one order, and the merge sort makes fewer
// comparisons, the costly part, also on inputs with patterns that drive a middle pivot to
// lopsided parts.
class TPlaceSorter : public TORBMultithreadedSorter<int32_t, TPlaceOrder> {
public:
    TPlaceSorter(int32_t *places, int32_t count, const TORBTreeListSortKeys &keys)
        : TORBMultithreadedSorter(places, count, TPlaceOrder{&keys}), FPlaces(places) {}

protected:
    void QuickSort(int32_t l, int32_t r) override {
        std::stable_sort(FPlaces + l, FPlaces + r + 1,
                         [this](int32_t left, int32_t right) { return FComparer(left, right) < 0; });
    }

private:
    int32_t *FPlaces;
};

} // namespace

// ---- Sort-by list ---------------------------------------------------------------------------------

void TORBTreeListSortByList::Notify(TORBTreeListColumn *const &item, TCollectionNotification action) {
    TORBTreeListColumnList::Notify(item, action);
    if (item && (action == TCollectionNotification::cnRemoved || action == TCollectionNotification::cnExtracted))
        item->SetSortDirection(TORBSortDirection::sdNone);
}

// ---- Sorter ---------------------------------------------------------------------------------------

TORBTreeListSorter::TORBTreeListSorter(TORBTreeListSubClass *subClass) : FSubClass(subClass) {}

bool TORBTreeListSorter::IsSortingAvailable() { return FSubClass->OnCompare() || FSortByList.Count() > 0; }

bool TORBTreeListSorter::IsGroupedBy(int32_t valueIndex) {
    if (FSubClass->OnGetNodeGroup()) return true;
    return HasColumn(&FGroupByList, FSubClass->Columns(), valueIndex);
}

bool TORBTreeListSorter::IsSortedBy(int32_t valueIndex) {
    if (FSubClass->OnCompare()) return true;
    return HasColumn(&FSortByList, FSubClass->Columns(), valueIndex);
}

void TORBTreeListSorter::ClearSortBy() {
    FSortByList.Clear();
    FKeys = TORBTreeListSortKeys();
    FPlaces = std::vector<int32_t>();
}

int32_t TORBTreeListSorter::Compare(TORBTreeListNode *left, TORBTreeListNode *right) {
    int32_t result = 0;
    if (const TORBTreeListCompareEvent &onCompare = FSubClass->OnCompare())
        onCompare(FSubClass, left, right, result);
    else
        for (int32_t i = 0; i < FSortByList.Count() && result == 0; ++i)
            result = CompareByColumn(left, right, FSortByList.Items(i));
    if (result == 0) result = CompareValues(left->SortData(), right->SortData());
    return result;
}

int32_t TORBTreeListSorter::CompareByColumn(TORBTreeListNode *left, TORBTreeListNode *right,
                                            TORBTreeListColumn *column) {
    return CompareByValue(left, right, column->Index(), column->CompareMode(), column->SortDirection());
}

int32_t TORBTreeListSorter::CompareByValue(TORBTreeListNode *left, TORBTreeListNode *right, int32_t valueIndex,
                                           TORBTreeListCompareMode compareMode, TORBSortDirection sortDirection) {
    std::wstring ownA, ownB;
    const std::wstring *pa = CachedValue(left, valueIndex);
    const std::wstring *pb = CachedValue(right, valueIndex);
    if (!pa) pa = &(ownA = left->Values(valueIndex));
    if (!pb) pb = &(ownB = right->Values(valueIndex));
    const std::wstring &a = *pa;
    const std::wstring &b = *pb;
    int32_t result = 0;
    switch (compareMode) {
    case TORBTreeListCompareMode::tlcmInteger:
        result = CompareValues(obTreeListLeadingInt32(a), obTreeListLeadingInt32(b));
        break;
    case TORBTreeListCompareMode::tlcmSmart:
        result = obLogicalCompare(a, b, true);
        break;
    case TORBTreeListCompareMode::tlcmUndefined:
    case TORBTreeListCompareMode::tlcmString:
        result = obCompareStrings(a, b, false);
        break;
    }
    return sortDirection == TORBSortDirection::sdDescending ? -result : result;
}

int32_t TORBTreeListSorter::CompareByGroup(TORBTreeListNode *left, TORBTreeListNode *right) {
    TORBTreeListGroup *a = left->Group();
    TORBTreeListGroup *b = right->Group();
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return obCompareStrings(a->Caption(), b->Caption(), false);
}

bool TORBTreeListSorter::IsGroupingActive() {
    return FSubClass->OptionsBehavior()->Groups() && (FSubClass->OnGetNodeGroup() || FGroupByList.Count() > 0);
}

void TORBTreeListSorter::Sort(bool regroup) {
    TORBTreeListNode *root = FSubClass->GetRootNode();
    if (!root || !root->ChildrenList()) return;
    TORBTreeListEditingController *editing = FSubClass->EditingController();
    if (editing && editing->IsEditing()) return;
    const bool grouping = IsGroupingActive();
    TORBTreeListGroups *groups = FSubClass->Groups();
    if ((!regroup || (!grouping && groups->Count() == 0)) && !IsSortingAvailable()) return;

    FSubClass->DoSorting();
    obWithUpdate(*FSubClass, [&] {
        root->LoadChildren();
        if (regroup) AssignGroups();
        SortNodes(root->ChildrenList());
        if (grouping) {
            // Every group's links follow the new node order: the nodes leave their groups
            // and join them again, top-level node by top-level node.
            for (int32_t i = 0; i < groups->Count(); ++i) groups->Items(i)->Links()->Clear();
            TORBTreeListNodeList *children = root->ChildrenList();
            for (int32_t i = 0; i < children->Count(); ++i) {
                TORBTreeListNode *node = children->Items(i);
                if (TORBTreeListGroup *group = node->Group()) group->Links()->Add(node);
            }
            groups->SortByNodeIndex();
            ApplyGroupsOrder();
        }
    });
    FSubClass->DoSorted();
}

void TORBTreeListSorter::FillValueCache(TORBTreeListNodeList *list) {
    FValueCache.clear();
    FCachedNodes.clear();
    if (FSubClass->OnCompare()) return;
    const int32_t count = list->Count();
    FCachedNodes.reserve(count);
    for (int32_t i = 0; i < count; ++i) FCachedNodes.push_back(list->Items(i));
    for (int32_t c = 0; c < FSortByList.Count(); ++c) {
        TValueCache cache{FSortByList.Items(c)->Index(), {}};
        cache.Values.reserve(count);
        for (int32_t i = 0; i < count; ++i) cache.Values.push_back(list->Items(i)->Values(cache.ValueIndex));
        FValueCache.push_back(std::move(cache));
    }
}

const std::wstring *TORBTreeListSorter::CachedValue(TORBTreeListNode *node, int32_t valueIndex) const {
    const int32_t at = node->SortData();
    if (at < 0 || at >= static_cast<int32_t>(FCachedNodes.size()) || FCachedNodes[at] != node) return nullptr;
    for (const TValueCache &cache : FValueCache)
        if (cache.ValueIndex == valueIndex) return &cache.Values[at];
    return nullptr;
}

void TORBTreeListSorter::SortNodes(TORBTreeListNodeList *list) {
    if (!list || !IsSortingAvailable()) return;
    if (!ComparesByKeys()) {
        SortNodesByCompare(list);
        return;
    }
    // One walk over the nodes reads every sort-by value once (parsed or split into its key),
    // numbers the nodes and notes which have children to sort; the comparisons then look only
    // at the keys, by the nodes' places, without reaching the nodes.
    const int32_t count = list->Count();
    FKeys.Clear(count);
    const int32_t columnCount = FSortByList.Count();
    std::vector<int32_t> valueIndexes(columnCount);
    for (int32_t c = 0; c < columnCount; ++c) {
        TORBTreeListColumn *column = FSortByList.Items(c);
        valueIndexes[c] = column->Index();
        FKeys.AddColumn(column->CompareMode(), column->SortDirection());
    }
    // The nodes go in batches, each step over the whole batch before the next: the reads of
    // one node's value wait on memory, and those of a batch then overlap rather than queue.
    constexpr int32_t kBatch = 32;
    TORBTreeListNode *nodes[kBatch];
    std::wstring_view values[kBatch];
    std::wstring copies[kBatch]; // for a node class that makes values on request
    std::vector<TORBTreeListNodeList *> parents;
    for (int32_t first = 0; first < count; first += kBatch) {
        const int32_t size = std::min(kBatch, count - first);
        for (int32_t j = 0; j < size; ++j) {
            nodes[j] = list->Items(first + j);
            nodes[j]->SetSortData(first + j);
            TORBTreeListNodeList *children = nodes[j]->ChildrenList();
            if (children && children->Count() > 0) parents.push_back(children);
        }
        for (int32_t c = 0; c < columnCount; ++c) {
            for (int32_t j = 0; j < size; ++j) {
                if (!nodes[j]->PeekValue(valueIndexes[c], values[j]))
                    values[j] = copies[j] = nodes[j]->GetValue(valueIndexes[c]);
            }
            for (int32_t j = 0; j < size; ++j) __builtin_prefetch(values[j].data());
            for (int32_t j = 0; j < size; ++j) FKeys.Add(c, values[j]);
        }
    }
    FPlaces.resize(count);
    std::iota(FPlaces.begin(), FPlaces.end(), 0);
    if (count > 1)
        TPlaceSorter(FPlaces.data(), count, FKeys).Execute(FSubClass->OptionsBehavior()->SortingUseMultithreading());
    PutInOrder(list, FPlaces);
    for (TORBTreeListNodeList *children : parents) SortNodes(children);
}

void TORBTreeListSorter::SortNodesByCompare(TORBTreeListNodeList *list) {
    list->UpdateSortData();
    FillValueCache(list);
    obWithFinally(
        [&] {
            TORBMultithreadedListSorter::Sort(
                list,
                [this](void *left, void *right) {
                    return Compare(static_cast<TORBTreeListNode *>(left), static_cast<TORBTreeListNode *>(right));
                },
                FSubClass->OptionsBehavior()->SortingUseMultithreading());
        },
        [this] {
            FValueCache.clear();
            FCachedNodes.clear();
        });
    for (int32_t i = 0; i < list->Count(); ++i) SortNodes(list->Items(i)->ChildrenList());
}

// The keys give the order Compare gives as long as nothing replaces the comparisons: no
// OnCompare, and no descendant that may override Compare, CompareByColumn or CompareByValue.
bool TORBTreeListSorter::ComparesByKeys() const {
    return !FSubClass->OnCompare() && typeid(*this) == typeid(TORBTreeListSorter);
}

void TORBTreeListSorter::AssignGroups() {
    TORBTreeListGroups *groups = FSubClass->Groups();
    TORBTreeListNode *root = FSubClass->GetRootNode();
    TORBTreeListNodeList *children = root ? root->ChildrenList() : nullptr;
    if (!IsGroupingActive()) {
        groups->ClearLinks();
        if (children)
            for (int32_t i = 0; i < children->Count(); ++i) children->Items(i)->SetGroup(nullptr);
        return;
    }
    if (!children) return;
    std::wstring caption;
    for (int32_t i = 0; i < children->Count(); ++i) {
        TORBTreeListNode *node = children->Items(i);
        GetGroupName(node, caption);
        if (!node->Group() || node->Group()->Caption() != caption) node->SetGroup(groups->GetGroup(caption));
    }
}

void TORBTreeListSorter::GetGroupName(TORBTreeListNode *node, std::wstring &caption) {
    caption.clear();
    if (const TORBTreeListGetNodeGroupEvent &onGetNodeGroup = FSubClass->OnGetNodeGroup()) {
        onGetNodeGroup(FSubClass, node, caption);
        return;
    }
    for (int32_t i = 0; i < FGroupByList.Count(); ++i) {
        if (i > 0) caption += L" / ";
        caption += node->Values(FGroupByList.Items(i)->Index());
    }
}

void TORBTreeListSorter::ApplyGroupsOrder() {
    TORBTreeListNode *root = FSubClass->GetRootNode();
    TORBTreeListNodeList *children = root ? root->ChildrenList() : nullptr;
    if (!children || !IsGroupingActive()) return;
    // A node outside every group (possible only while the groups are being rebuilt) keeps
    // its place after the grouped ones rather than leaving the tree.
    std::vector<TORBTreeListNode *> ungrouped;
    for (int32_t i = 0; i < children->Count(); ++i)
        if (!children->Items(i)->Group()) ungrouped.push_back(children->Items(i));
    children->Clear();
    TORBTreeListGroups *groups = FSubClass->Groups();
    for (int32_t i = 0; i < groups->Count(); ++i) {
        TORBTreeListNodeList *links = groups->Items(i)->Links();
        for (int32_t j = 0; j < links->Count(); ++j) children->Add(links->Items(j));
    }
    for (TORBTreeListNode *node : ungrouped) children->Add(node);
}
