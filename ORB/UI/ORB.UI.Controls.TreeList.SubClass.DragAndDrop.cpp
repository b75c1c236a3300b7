// ORB.UI.Controls.TreeList.SubClass.DragAndDrop.cpp — see the header.
#include "ORB.UI.Controls.TreeList.SubClass.DragAndDrop.h"
#include "ORB.UI.Controls.TreeList.Types.h"

#include "ORB.Timers.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"
#include "ORB.Utils.DPIAware.h"

#include "Finally.h"
#include "UpdateBracket.h"

#include <algorithm>
#include <cstdlib>

namespace {

using TMode = TORBTreeListDropTargetInsertMode;

// The delay given to the expand timer. The object under the drop marker expands once the pointer
// has stayed on one drop position this long.
constexpr uint32_t kExpandDelay = 1000;
// The interval of the column drag's auto-scroll timer.
constexpr uint32_t kColumnAutoScrollInterval = 10;
// The width of the band at each end of the column bar that starts auto-scroll, before DPI scaling.
constexpr int32_t kColumnAutoScrollEdge = 50;
// The horizontal scroll distance per auto-scroll tick, before DPI scaling, multiplied by the
// direction -1 or 1.
constexpr int32_t kColumnAutoScrollStep = 10;
// Dropping into a node needs the pointer at least node level + 3 indent steps right of the row's
// left edge. For example, level 1 with 16-pixel steps needs x >= row.left + 64.
constexpr int32_t kIntoIndentSteps = 3;
// The half-width of the column insert mark, before DPI scaling; the mark is twice this wide.
constexpr int32_t kInsertArrowSize = 4;
// The cursor shown while dropping the dragged column would hide it.
constexpr TCursor kCursorHideColumn = static_cast<TCursor>(-25);

// Returns null when the sub class's view info is not a tree list view info; callers check for
// that.
TORBTreeListContentViewInfo *ContentOf(TORBCompoundControlSubClass *subClass) {
    auto *viewInfo = dynamic_cast<TORBTreeListViewInfo *>(subClass->ViewInfo());
    return viewInfo ? viewInfo->Content() : nullptr;
}

// The row of object in control coordinates; false when it has none.
bool RowOf(TORBTreeListSubClass *subClass, TObject *object, RECT &row) {
    TORBCompoundControlContentCellList *cells = subClass->ContentCells();
    TORBCompoundControlBaseContentCell *cell = nullptr;
    // Only objects that have a content cell have a row. A null object, or one without a cell,
    // gives false.
    if (!object || !cells || !cells->Find(object, cell)) return false;
    cell->CalculateBounds(row);
    return true;
}

// Tests for the lower half of the row, midpoint included. For example, with top 10 and bottom 30,
// y 20 counts as below.
bool Below(const RECT &row, POINT p) { return p.y >= (row.top + row.bottom) / 2; }

} // namespace

// ---- Controller ------------------------------------------------------------------------------------

TORBTreeListDragAndDropController::TORBTreeListDragAndDropController(TORBTreeListSubClass *subClass)
    : TORBCompoundControlDragAndDropController(subClass) {}

TORBTreeListDragAndDropController::~TORBTreeListDragAndDropController() = default;

void TORBTreeListDragAndDropController::AfterConstruction() {
    // The base runs first; then a default drop target is made if the options ask for one.
    TORBCompoundControlDragAndDropController::AfterConstruction();
    CreateDefaultDropTarget();
}

void TORBTreeListDragAndDropController::BeforeDestruction() {
    // Both live targets and any retired ones are freed here, after the base's own teardown.
    TORBCompoundControlDragAndDropController::BeforeDestruction();
    FDragSortingDropTarget.reset();
    FDefaultDropTarget.reset();
    FRetiredTargets.clear();
}

TObject *TORBTreeListDragAndDropController::CreateDefaultDropTarget() {
    // The old default target is retired rather than freed, since it may still be inside its own
    // Drop. A new one is made only when OptionsBehavior DropTarget is on, so the result is null
    // otherwise.
    if (FDefaultDropTarget) FRetiredTargets.push_back(std::move(FDefaultDropTarget));
    if (TreeList()->OptionsBehavior()->DropTarget())
        FDefaultDropTarget = obCreateTreeListDropTarget<TORBTreeListDropTarget>(TreeList());
    FreeRetiredTargets();
    return FDefaultDropTarget.get();
}

TORBTreeListDropTarget *TORBTreeListDragAndDropController::ActiveDropTarget() const {
    // During drag sorting the sorting target answers; otherwise the default target does, which may
    // be null.
    return FDragSortingDropTarget ? FDragSortingDropTarget.get() : FDefaultDropTarget.get();
}

void TORBTreeListDragAndDropController::BeginDragSorting(TORBTreeListDropTargetClass targetClass) {
    // One target per window answers: the default one steps aside for the drag.
    if (FDefaultDropTarget) FRetiredTargets.push_back(std::move(FDefaultDropTarget));
    // Both old targets go to the retired list before targetClass builds the sorting target for
    // this tree list.
    if (FDragSortingDropTarget) FRetiredTargets.push_back(std::move(FDragSortingDropTarget));
    FreeRetiredTargets();
    FDragSortingDropTarget = targetClass(TreeList());
}

void TORBTreeListDragAndDropController::EndDragSorting() {
    // Nothing happens without a sorting target. The marker is cleared before the default target
    // comes back.
    if (!FDragSortingDropTarget) return;
    FRetiredTargets.push_back(std::move(FDragSortingDropTarget));
    SetDropPosition(nullptr, TMode::dtimInto);
    CreateDefaultDropTarget();
}

void TORBTreeListDragAndDropController::FreeRetiredTargets() {
    // A target still inside its own Drop is freed once that returns (SetIsDropping).
    if (!FIsDropping) FRetiredTargets.clear();
}

void TORBTreeListDragAndDropController::SetIsDropping(bool value) {
    // Setting this to false lets any targets retired during the drop be freed right away.
    FIsDropping = value;
    FreeRetiredTargets();
}

bool TORBTreeListDragAndDropController::SetDropPosition(TObject *object, TORBTreeListDropTargetInsertMode mode) {
    // Returns false only when neither object nor mode changed, so callers restart their timers
    // only on a real move. Both the old and the new marker bounds are invalidated, which erases
    // the old marker and draws the new one. A tree list being destroyed keeps the new values but
    // repaints nothing.
    if (object == FDropTargetObject && mode == FInsertMode) return false;
    FDropTargetObject = object;
    FInsertMode = mode;
    TORBTreeListSubClass *treeList = TreeList();
    if (treeList->IsDestroying()) return true;
    if (TORBTreeListContentViewInfo *content = ContentOf(treeList)) {
        const RECT before = content->DropTargetViewInfo()->Bounds;
        content->DropTargetViewInfo()->Calculate();
        treeList->InvalidateRect(before);
        treeList->InvalidateRect(content->DropTargetViewInfo()->Bounds);
    }
    treeList->Changed(cccnRedraw);
    return true;
}

void TORBTreeListDragAndDropController::ProcessChanges(TORBCompoundControlChanges changes) {
    // The nodes a drop rearranged are gone from their rows; the marker must not point at them.
    if ((changes & cccnStruct) && !FIsDropping) {
        FDropTargetObject = nullptr;
        FInsertMode = TMode::dtimInto;
    }
    TORBCompoundControlDragAndDropController::ProcessChanges(changes);
    // After the base handles the changes, a tlcnDropTarget change rebuilds the default target, but
    // not while a drag from this list or a drag sorting is running.
    if ((changes & tlcnDropTarget) && !DropSourceOperation() && !FDragSortingDropTarget) CreateDefaultDropTarget();
}

// ---- Hints ----------------------------------------------------------------------------------------

bool TORBTreeListHintController::CanShowHint(TObject *hintOwner, const TORBHintData &hintData) {
    auto *treeList = dynamic_cast<TORBTreeListSubClass *>(SubClass());
    // Node hints need OptionsBehavior CellHints; other hint owners go straight to the base.
    if (AsNode(hintOwner) && treeList && !treeList->OptionsBehavior()->CellHints()) return false;
    return TORBCompoundControlHintController::CanShowHint(hintOwner, hintData);
}

// ---- Drop target ----------------------------------------------------------------------------------

TORBTreeListDropTarget::TORBTreeListDropTarget(TComponent *subClass)
    : TORBDropTarget(nullptr), FSubClass(static_cast<TORBTreeListSubClass *>(subClass)) {
    // The target registers on the container's control, and BeforeDestruction unregisters it with
    // SetTarget(nullptr).
    SetTarget(FSubClass->Container()->GetControl());
}

TORBTreeListDropTarget::~TORBTreeListDropTarget() = default;

void TORBTreeListDropTarget::BeforeDestruction() {
    // The timer goes first, so no tick runs against a target being torn down.
    FExpandTimer.reset();
    SetTarget(nullptr);
    TORBDropTarget::BeforeDestruction();
}

TORBTreeListDragAndDropController *TORBTreeListDropTarget::Controller() const {
    // Null when the sub class's controller is of another type; every caller checks for that.
    return dynamic_cast<TORBTreeListDragAndDropController *>(FSubClass->DragAndDropController());
}

bool TORBTreeListDropTarget::IsInternalDrag() const {
    TORBTreeListDragAndDropController *controller = Controller();
    // True while a drag that this tree list started is running, that is, while its controller has
    // a drop source operation.
    return controller && controller->DropSourceOperation() != nullptr;
}

// Dropping into a node is possible only when DropTargetAllowCreateLevel is on.
bool TORBTreeListDropTarget::CanChangeLevel() { return FSubClass->OptionsBehavior()->DropTargetAllowCreateLevel(); }

TORBTreeListDropTargetInsertMode TORBTreeListDropTarget::InsertModeByPosition(TORBTreeListNode *node, POINT p) {
    RECT row{};
    // A node whose row cannot be found gives After. With level changes allowed, the right part of
    // the row means Into; otherwise the row's two halves choose Before or After.
    if (!RowOf(FSubClass, node, row)) return TMode::dtimAfter;
    if (CanChangeLevel()) {
        TORBTreeListContentViewInfo *content = ContentOf(FSubClass);
        const int32_t step =
            content ? content->NodeViewInfo()->IndentWidth() : obDpiApply(16, FSubClass->GetCurrentDpi());
        if (p.x >= row.left + (node->Level() + kIntoIndentSteps) * step) return TMode::dtimInto;
    }
    return Below(row, p) ? TMode::dtimAfter : TMode::dtimBefore;
}

bool TORBTreeListDropTarget::CalculateDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) {
    TORBTreeListHitTest *hitTest = FSubClass->TreeListHitTest();
    // A node hit gives that node and a mode from the point. A hit in empty content gives no object
    // with After, which places the drop at the end. Anything else refuses the drop.
    if (TORBTreeListNode *node = hitTest->HitNode()) {
        object = node;
        mode = InsertModeByPosition(node, hitTest->HitPoint);
        return true;
    }
    if (hitTest->HitAtContent()) {
        object = nullptr;
        mode = TMode::dtimAfter;
        return true;
    }
    return false;
}

void TORBTreeListDropTarget::Enter() {
    TORBDropTarget::Enter();
    // The timer is made on every Enter and dropped on Leave and Drop, so its countdown belongs to
    // a single visit.
    FExpandTimer = TORBTimer::CreateEx([this](TObject *) { ExpandTimerTick(); }, kExpandDelay, true);
}

void TORBTreeListDropTarget::ExpandTimerTick() {
    // The timer disables itself first, so it fires once per drop position; Over enables it again
    // when the position changes.
    if (FExpandTimer) FExpandTimer->SetEnabled(false);
    TORBTreeListDragAndDropController *controller = Controller();
    TObject *object = controller ? controller->DropTargetObject() : nullptr;
    // Only objects implementing IORBExpandableObject expand; other objects, or none, are left as
    // they are.
    if (auto *expandable = dynamic_cast<IORBExpandableObject *>(object)) expandable->SetExpanded(true);
}

void TORBTreeListDropTarget::Leave() {
    FExpandTimer.reset();
    if (TORBTreeListDragAndDropController *controller = Controller())
        controller->SetDropPosition(nullptr, TMode::dtimInto);
    TORBDropTarget::Leave();
}

void TORBTreeListDropTarget::Over(TShiftState shift, POINT p, std::wstring &hint, bool &allow, TORBDropAction &action) {
    // allow starts out false, so returning early or skipping the hit test refuses the drop.
    allow = false;
    TORBTreeListDragAndDropController *controller = Controller();
    if (!controller) return;
    const bool internal = IsInternalDrag();
    const POINT client = ScreenToClient(p);
    CheckAutoScroll(client);
    TObject *object = nullptr;
    TMode mode = TMode::dtimInto;
    // External drags always look for a target and also ask DoDropOver. A drag from this list looks
    // for one only when DragSorting is on.
    if (!internal || FSubClass->OptionsBehavior()->DragSorting()) {
        FSubClass->UpdateHitTest(client);
        allow = CalculateDropTarget(object, mode);
        if (!internal) FSubClass->DoDropOver(this, action, object, mode, allow);
    }
    // OnOver sees the computed allow and action and may change both.
    if (OnOver) OnOver(this, shift, client, hint, allow, action);
    // A refused position shows no marker.
    if (!allow) {
        object = nullptr;
        mode = TMode::dtimInto;
    }
    // Disabling and then enabling the timer restarts the expand countdown whenever the position
    // changes.
    if (controller->SetDropPosition(object, mode) && FExpandTimer) {
        FExpandTimer->SetEnabled(false);
        FExpandTimer->SetEnabled(true);
    }
}

void TORBTreeListDropTarget::Drop(TShiftState shift, POINT p, TORBDropAction action) {
    TORBTreeListDragAndDropController *controller = Controller();
    // The timer stops so that nothing expands during the drop.
    FExpandTimer.reset();
    if (!controller) return;
    if (OnDrop) OnDrop(this, shift, ScreenToClient(p), action);
    // Marks the drop as running, so targets retired meanwhile are kept until the finally part has
    // run.
    controller->SetIsDropping(true);
    obWithFinally([&] { DoDrop(action); },
                  [controller] {
                      controller->SetDropPosition(nullptr, TMode::dtimInto);
                      // Last: it may free this target when a drag sorting ended meanwhile.
                      controller->SetIsDropping(false);
                  });
}

void TORBTreeListDropTarget::DoDrop(TORBDropAction action) {
    TORBTreeListDragAndDropController *controller = Controller();
    // AsNode gives null for a group or for the empty area; the handler receives that together with
    // the insert mode.
    FSubClass->DoDrop(this, action, AsNode(controller->DropTargetObject()), controller->InsertMode());
}

void TORBTreeListDropTarget::Scroll(int32_t lines, TORBMouseWheelDirection direction, POINT p) {
    bool handled = false;
    // OnScroll may take the scroll; otherwise the tree list scrolls by lines.
    if (OnScroll) OnScroll(this, p, lines, direction, handled);
    if (!handled) FSubClass->ScrollByLines(lines, direction);
}

void TORBTreeListCustomDragSortingDropTarget::DoDrop(TORBDropAction) {
    TORBTreeListDragAndDropController *controller = Controller();
    // A refused position leaves the tree as it is.
    if (!controller) return;
    // DoMove runs inside an update bracket, which is itself inside a long operation, so all of its
    // changes reach the tree list together.
    obWithLongOperation(*SubClass(), [&] { obWithUpdate(*SubClass(), [&] { DoMove(); }); });
}

// ---- Group sorting target ---------------------------------------------------------------------------

TORBTreeListGroupDragSortingDropTarget::TORBTreeListGroupDragSortingDropTarget(TComponent *subClass)
    : TORBTreeListCustomDragSortingDropTarget(subClass) {
    TORBTreeListDragAndDropController *controller = Controller();
    // If the dragged group is selected, every selected group is taken, in Groups order; otherwise
    // only that group. Without a group drag object FGroups stays empty and every position is
    // refused.
    auto *drag = controller ? dynamic_cast<TORBTreeListGroupDragObject *>(controller->DragObject()) : nullptr;
    TORBTreeListGroup *dragged = drag ? drag->Group() : nullptr;
    if (!dragged) return;
    if (dragged->Selected()) {
        TORBTreeListGroups *groups = SubClass()->Groups();
        for (int32_t i = 0; i < groups->Count(); ++i)
            if (groups->Items(i)->Selected()) FGroups.push_back(groups->Items(i));
    } else
        FGroups.push_back(dragged);
}

bool TORBTreeListGroupDragSortingDropTarget::IsDragged(TORBTreeListGroup *group) const {
    // A linear search over the dragged groups.
    return std::find(FGroups.begin(), FGroups.end(), group) != FGroups.end();
}

bool TORBTreeListGroupDragSortingDropTarget::CalculateDropTarget(TObject *&object,
                                                                 TORBTreeListDropTargetInsertMode &mode) {
    if (FGroups.empty()) return false;
    TORBTreeListHitTest *hitTest = SubClass()->TreeListHitTest();
    TObject *hit = hitTest->HitObject;
    TORBTreeListGroup *group = AsGroup(hit);
    // A node hit stands for its top-level node's group, so the whole group is the target.
    if (TORBTreeListNode *node = AsNode(hit)) group = node->TopLevelNode()->Group();
    RECT row{}, groupRow{};
    // The drop is refused when there is no group, when the group is being dragged, or when either
    // row has no content cell.
    if (!group || IsDragged(group) || !RowOf(SubClass(), hit, row) || !RowOf(SubClass(), group, groupRow)) return false;
    mode = Below(row, hitTest->HitPoint) ? TMode::dtimAfter : TMode::dtimBefore;
    // Nothing would change when the neighbour on that side is dragged as well.
    TORBTreeListGroup *neighbour = mode == TMode::dtimAfter ? group->NextSibling() : group->PrevSibling();
    if (neighbour && IsDragged(neighbour)) return false;
    object = group;
    // After a collapsed group means next to its header. After an expanded group with nodes, the
    // marker moves past those nodes.
    if (mode == TMode::dtimAfter && group->Expanded() && group->Links()->Count() > 0) {
        // After an expanded group is before the next one, or after the last node of the last.
        if (TORBTreeListGroup *next = group->NextSibling()) {
            object = next;
            mode = TMode::dtimBefore;
        } else
            object = group->Links()->Last();
    }
    return true;
}

void TORBTreeListGroupDragSortingDropTarget::DoMove() {
    TORBTreeListDragAndDropController *controller = Controller();
    TObject *object = controller->DropTargetObject();
    TORBTreeListGroup *group = AsGroup(object);
    if (TORBTreeListNode *node = AsNode(object)) group = node->TopLevelNode()->Group();
    if (!group || FGroups.empty()) return;
    // The insertion index is the target group's index, plus 1 for After; for example, group 2 with
    // After gives 3. The last node of the last group resolves to that group, so After puts the
    // dragged groups at the end.
    const int32_t index = group->Index() + (controller->InsertMode() == TMode::dtimAfter ? 1 : 0);
    SubClass()->Groups()->Move(index, FGroups);
}

// ---- Node sorting target ----------------------------------------------------------------------------

TORBTreeListNodeDragSortingDropTarget::TORBTreeListNodeDragSortingDropTarget(TComponent *subClass)
    : TORBTreeListCustomDragSortingDropTarget(subClass), FNodes(New<TORBTreeListNodeList>()) {
    TORBTreeListNodeList *selection = SubClass()->Selection();
    // FNodes holds the selection in selection order. Any node from another group, or from another
    // parent when levels may not change, empties the list, and every drop is then refused.
    if (selection->Count() == 0) return;
    const bool anyLevel = CanChangeLevel();
    TORBTreeListNode *first = selection->First();
    FGroup = first->TopLevelNode()->Group();
    FParent = first->Parent();
    for (int32_t i = 0; i < selection->Count(); ++i) {
        TORBTreeListNode *node = selection->Items(i);
        // Nodes of several groups or (without a change of level) several parents do not move.
        if (node->TopLevelNode()->Group() != FGroup || (!anyLevel && node->Parent() != FParent)) {
            FNodes->Clear();
            return;
        }
        FNodes->Add(node);
    }
}

bool TORBTreeListNodeDragSortingDropTarget::CanChangeLevel() {
    // Drag sorting asks DragSortingAllowChangeLevel rather than the drop target option.
    return SubClass()->OptionsBehavior()->DragSortingAllowChangeLevel();
}

bool TORBTreeListNodeDragSortingDropTarget::CalculateDropTarget(TObject *&object,
                                                                TORBTreeListDropTargetInsertMode &mode) {
    if (FNodes->Count() == 0) return false;
    TORBTreeListHitTest *hitTest = SubClass()->TreeListHitTest();
    TORBTreeListNode *target = hitTest->HitNode();
    if (TORBTreeListGroup *group = hitTest->HitGroup()) {
        // The dragged nodes' own group header: before its first node.
        if (group != FGroup || group->Links()->Count() == 0) return false;
        target = group->Links()->First();
        mode = TMode::dtimBefore;
    } else if (target)
        mode = InsertModeByPosition(target, hitTest->HitPoint);
    // The drop is refused when there is no target, the target is in another group, it is one of
    // the dragged nodes, FNodes->IsChild holds for it, or it has another parent while levels may
    // not change.
    if (!target || target->TopLevelNode()->Group() != FGroup || FNodes->IndexOf(target) >= 0 ||
        FNodes->IsChild(target) || (!CanChangeLevel() && target->Parent() != FParent))
        return false;
    // Inserting right next to a dragged sibling, on the insert side, would change nothing, so that
    // place is refused.
    if (mode == TMode::dtimBefore) {
        TORBTreeListNode *previous = target->PrevSibling();
        if (previous && FNodes->IndexOf(previous) >= 0) return false;
    } else if (mode == TMode::dtimAfter) {
        TORBTreeListNode *next = target->NextSibling();
        if (next && FNodes->IndexOf(next) >= 0) return false;
    }
    // The tree list's handler can still refuse the place.
    if (!SubClass()->DoDragSortingNodeOver(target, mode)) return false;
    object = target;
    return true;
}

void TORBTreeListNodeDragSortingDropTarget::DoMove() {
    TORBTreeListDragAndDropController *controller = Controller();
    TORBTreeListNode *target = AsNode(controller->DropTargetObject());
    const TMode mode = controller->InsertMode();
    // A true result from DoDragSortingNodeDrop means the handler has done the move itself.
    if (!target || FNodes->Count() == 0 || SubClass()->DoDragSortingNodeDrop(target, mode)) return;
    // Into makes target the parent, while Before and After use target's parent. A target without a
    // parent moves nothing.
    TORBTreeListNode *parent = mode == TMode::dtimInto ? target : target->Parent();
    if (!parent) return;
    // The dragged nodes keep their order on the screen, whatever order they were selected in.
    std::vector<TORBTreeListNode *> moved;
    for (int32_t i = 0; i < FNodes->Count(); ++i) moved.push_back(FNodes->Items(i));
    // A stable sort by VisibleIndex, so nodes that compare equal keep their selection order.
    std::stable_sort(moved.begin(), moved.end(), [](TORBTreeListNode *a, TORBTreeListNode *b) {
        const int32_t ia = a->VisibleIndex();
        const int32_t ib = b->VisibleIndex();
        return ia >= 0 && ib >= 0 && ia < ib;
    });
    // SetParent first puts every node under parent; the nodes then leave the child list and come
    // back together at the insert index.
    for (TORBTreeListNode *node : moved) node->SetParent(parent);
    TORBTreeListNodeList *children = parent->ChildrenList();
    if (!children) return;
    // The place is taken after the dragged nodes left their own places, so that a target
    // behind them is not missed by as many rows as were dragged.
    for (TORBTreeListNode *node : moved) children->Remove(node);
    int32_t index = children->Count();
    // Example: with children A, B, C, D and A dragged After C, the list without A is B, C, D. C is
    // at 1, After gives 2, and the result is B, C, A, D. Into appends at the end, as does a target
    // not found among the children.
    if (mode != TMode::dtimInto) {
        index = children->IndexOf(target);
        if (index < 0)
            index = children->Count();
        else if (mode == TMode::dtimAfter)
            ++index;
    }
    for (size_t i = 0; i < moved.size(); ++i) children->Insert(index + static_cast<int32_t>(i), moved[i]);
    // The parent expands so the moved nodes show, and tlcnNodesMoved reports the move.
    parent->SetExpanded(true);
    SubClass()->Changed(tlcnNodesMoved);
}

// ---- Drag sorting objects -----------------------------------------------------------------------------

TORBTreeListDropTargetClass TORBTreeListCustomDragSortingObject::GetDropTargetClass() {
    // The base creates node drag-sorting targets; group drags override this.
    return &obCreateTreeListDropTarget<TORBTreeListNodeDragSortingDropTarget>;
}

bool TORBTreeListCustomDragSortingObject::CanStartOleDrag() {
    TORBTreeListOptionsBehavior *options = FTreeList->OptionsBehavior();
    // An OLE drag may start when the list is a drop source or drag sorting is on.
    return options->DropSource() || options->DragSorting();
}

void TORBTreeListCustomDragSortingObject::StartOleDrag() {
    // The drag starts once per drag object, however many DragMove calls follow, and offers only
    // the copy action.
    if (FOleDragStarted) return;
    FOleDragStarted = true;
    StartDropSource({TORBDropSourceAction::dsaCopy}, this);
}

void TORBTreeListCustomDragSortingObject::DropSourceBegin() {
    // Without DragSorting, the drag runs as a plain drop source with no sorting target.
    if (!FTreeList->OptionsBehavior()->DragSorting()) return;
    auto *controller = dynamic_cast<TORBTreeListDragAndDropController *>(Controller());
    if (!controller) return;
    FDragSorting = true;
    controller->BeginDragSorting(GetDropTargetClass());
    FTreeList->DoDragSorting();
}

void TORBTreeListCustomDragSortingObject::DropSourceEnd(TORBDropSourceActions, TShiftState) {
    // Only a drag that began sorting ends it, which brings the default target back.
    if (!FDragSorting) return;
    FDragSorting = false;
    if (auto *controller = dynamic_cast<TORBTreeListDragAndDropController *>(FTreeList->DragAndDropController()))
        controller->EndDragSorting();
}

// ---- Column drag objects ------------------------------------------------------------------------------

TORBTreeListColumnCustomDragObject::TORBTreeListColumnCustomDragObject(TORBTreeListColumnViewInfo *columnViewInfo)
    : FColumn(columnViewInfo->Column()), FColumnViewInfo(columnViewInfo) {}

TORBTreeListSubClass *TORBTreeListColumnCustomDragObject::TreeList() const {
    return static_cast<TORBTreeListSubClass *>(SubClass());
}

TORBTreeListContentViewInfo *TORBTreeListColumnCustomDragObject::Content() const { return ContentOf(SubClass()); }

TORBTreeListColumnViewInfo *TORBTreeListColumnCustomDragObject::CurrentViewInfo() const {
    TORBTreeListContentViewInfo *content = Content();
    TORBTreeListColumnViewInfo *viewInfo = nullptr;
    // The view info is looked up by column in the current column bar, so its bounds are the ones
    // now in effect. Returns null when the column has no header view info.
    if (content && content->ColumnBarViewInfo()->FindColumnViewInfo(FColumn, viewInfo)) return viewInfo;
    return nullptr;
}

bool TORBTreeListColumnDragMoveObject::DragStart() {
    // Column reordering must be allowed by OptionsCustomizing ColumnOrder.
    if (!TreeList()->OptionsCustomizing()->ColumnOrder()) return false;
    InitializeDragImage(FColumnViewInfo);
    CreateAutoScrollTimer(kColumnAutoScrollInterval);
    return true;
}

void TORBTreeListColumnDragMoveObject::AutoScroll(int32_t direction) {
    // direction is -1, 0 or 1, as set by DragMove.
    TreeList()->ScrollBy(direction * obDpiApply(kColumnAutoScrollStep, CurrentDpi()), 0);
}

void TORBTreeListColumnDragMoveObject::DragMove(POINT p, int32_t &, int32_t &) {
    TORBTreeListContentViewInfo *content = Content();
    if (!content) return;
    TORBTreeListColumnBarViewInfo *bar = content->ColumnBarViewInfo();
    const RECT area = content->ClientBounds();
    const RECT barRect{area.left, bar->Bounds().top, area.right, bar->Bounds().bottom};
    const int32_t edge = obDpiApply(kColumnAutoScrollEdge, CurrentDpi());
    // Within the edge band at either end, the bar scrolls toward that end; anywhere else,
    // scrolling stops.
    if (p.x < barRect.left + edge)
        UpdateAutoScrollDirection(-1);
    else if (p.x > barRect.right - edge)
        UpdateAutoScrollDirection(1);
    else
        UpdateAutoScrollDirection(0);

    const RECT previousMark = InsertMarkRect;
    FTargetColumn = nullptr;
    InsertMarkRect = RECT{};
    // Outside the bar there is no target column, and a drop there can hide the column instead.
    FOutside = p.y < barRect.top || p.y >= barRect.bottom || p.x < barRect.left || p.x >= barRect.right;
    if (!FOutside) {
        for (int32_t i = 0; i < bar->Count(); ++i) {
            TORBTreeListColumnViewInfo *header = bar->Items(i);
            const RECT &r = header->Bounds();
            if (p.x < r.left || p.x >= r.right) continue;
            FTargetColumn = header->Column();
            const int32_t size = obDpiApply(kInsertArrowSize, CurrentDpi());
            // The mark goes on the side where the column will land: the target's right edge when
            // moving toward a higher draw index, otherwise its left edge. For example, moving from
            // draw index 1 onto 3 marks column 3's right edge.
            const int32_t x = FColumn->DrawIndex() < FTargetColumn->DrawIndex() ? r.right : r.left;
            InsertMarkRect = RECT{x - size, r.top, x + size, r.bottom};
            break;
        }
    }
    // The hide cursor shows only outside the bar, and only when ColumnVisibility allows hiding.
    const bool hide = FOutside && TreeList()->OptionsCustomizing()->ColumnVisibility();
    UpdateCursor(hide ? kCursorHideColumn : crDefault);
    // Only a changed mark repaints, in both the old and the new area.
    if (!EqualRect(&previousMark, &InsertMarkRect)) {
        TreeList()->InvalidateRect(previousMark);
        TreeList()->InvalidateRect(InsertMarkRect);
    }
}

void TORBTreeListColumnDragMoveObject::Draw(TCanvas *canvas) {
    if (IsRectEmpty(&InsertMarkRect)) return;
    // Two small arrows at the insertion point, one above pointing down, one below pointing up.
    const int32_t size = (InsertMarkRect.right - InsertMarkRect.left) / 2;
    const int32_t x = InsertMarkRect.left + size;
    canvas->Brush()->SetStyle(bsSolid);
    // Both arrows take the canvas font colour for fill and outline.
    canvas->Brush()->SetColor(canvas->Font()->Color());
    canvas->Pen()->SetColor(canvas->Font()->Color());
    const POINT top[3] = {
        {x - size, InsertMarkRect.top}, {x + size, InsertMarkRect.top}, {x, InsertMarkRect.top + size}};
    const POINT bottom[3] = {{x - size, InsertMarkRect.bottom - 1},
                             {x + size, InsertMarkRect.bottom - 1},
                             {x, InsertMarkRect.bottom - 1 - size}};
    canvas->Polygon(top, 3);
    canvas->Polygon(bottom, 3);
}

void TORBTreeListColumnDragMoveObject::DragFinished(bool canceled) {
    // The mark is emptied before invalidating, so the repaint erases it. A canceled drag changes
    // nothing more.
    const RECT mark = InsertMarkRect;
    InsertMarkRect = RECT{};
    TreeList()->InvalidateRect(mark);
    if (canceled) return;
    // Dropping on another column takes its draw index. Dropping outside the bar hides the column
    // when ColumnVisibility allows.
    if (FTargetColumn && FTargetColumn != FColumn)
        FColumn->SetDrawIndex(FTargetColumn->DrawIndex());
    else if (FOutside && TreeList()->OptionsCustomizing()->ColumnVisibility())
        FColumn->SetVisible(false);
}

// Only headers whose view info allows resizing start this drag.
bool TORBTreeListColumnDragResizeObject::DragStart() { return FColumnViewInfo->CanResize(); }

void TORBTreeListColumnDragResizeObject::DragMove(POINT, int32_t &deltaX, int32_t &deltaY) {
    // Vertical movement is ignored. deltaX comes back as the width change actually applied.
    deltaY = 0;
    TORBTreeListContentViewInfo *content = Content();
    TORBTreeListColumnViewInfo *header = CurrentViewInfo();
    if (!content || !header || deltaX == 0) {
        deltaX = 0;
        return;
    }
    const int32_t dpi = CurrentDpi();
    TORBTreeListSubClass *treeList = TreeList();
    const int32_t before = header->Bounds().right - header->Bounds().left;
    // Placement stays locked while the widths change, and the scope exit unlocks it at the end of
    // the block.
    ++content->LockViewItemsPlacement;
    {
        auto unlock = obScopeExit([content] { --content->LockViewItemsPlacement; });
        if (!treeList->GetOptionsView()->Columns()->AutoWidth()) {
            // Without AutoWidth only this column changes, never below kMinColumnWidth, converted
            // back to its unscaled width.
            FColumn->SetWidth(obDpiRevert(std::max(kMinColumnWidth, before + deltaX), dpi));
        } else {
            // The change is traded with the next visible column; every header's current width
            // is stored first, so that only these two change.
            TORBTreeListColumnBarViewInfo *bar = content->ColumnBarViewInfo();
            TORBTreeListColumnViewInfo *next = nullptr;
            std::vector<std::pair<TORBTreeListColumn *, int32_t>> widths;
            for (int32_t i = 0; i < bar->Count(); ++i) {
                TORBTreeListColumnViewInfo *item = bar->Items(i);
                widths.emplace_back(item->Column(), item->Bounds().right - item->Bounds().left);
                // next is the header after this one in bar order. The last header has none, so it
                // cannot resize under AutoWidth.
                if (item == header && i + 1 < bar->Count()) next = bar->Items(i + 1);
            }
            if (!next) {
                deltaX = 0;
            } else {
                const int32_t nextWidth = next->Bounds().right - next->Bounds().left;
                // Clamping keeps both columns at kMinColumnWidth or more. For example, with before
                // 100 and next 80, deltaX ranges from kMinColumnWidth - 100 to 80 -
                // kMinColumnWidth.
                deltaX = std::clamp(deltaX, kMinColumnWidth - before, nextWidth - kMinColumnWidth);
                // All widths are written in one update, so every other column keeps the width it
                // has now.
                obWithUpdate(*treeList, [&] {
                    for (auto &[column, width] : widths) {
                        if (column == FColumn)
                            width = before + deltaX;
                        else if (column == next->Column())
                            width = nextWidth - deltaX;
                        column->SetWidth(obDpiRevert(width, dpi));
                    }
                });
            }
        }
    }
    // The edge follows the pointer only as far as the header really moved.
    if (TORBTreeListColumnViewInfo *after = CurrentViewInfo())
        deltaX = (after->Bounds().right - after->Bounds().left) - before;
}

// ---- Group drag -------------------------------------------------------------------------------------

TORBTreeListGroupDragObject::TORBTreeListGroupDragObject(TORBTreeListSubClass *subClass, TORBTreeListGroup *group)
    : TORBTreeListCustomDragSortingObject(subClass), FGroup(group) {}

TORBTreeListDropTargetClass TORBTreeListGroupDragObject::GetDropTargetClass() {
    return &obCreateTreeListDropTarget<TORBTreeListGroupDragSortingDropTarget>;
}

bool TORBTreeListGroupDragObject::DragStart() {
    if (!FGroup || !CanStartOleDrag()) return false;
    // An unselected group becomes the only selection, so the sorting target collects just that
    // group.
    if (!FGroup->Selected()) {
        TreeList()->ClearSelection();
        FGroup->SetSelected(true);
    }
    return true;
}

// The first move starts the OLE drag; later calls return at once.
void TORBTreeListGroupDragObject::DragMove(POINT, int32_t &, int32_t &) { StartOleDrag(); }

// ---- Selection rectangle ------------------------------------------------------------------------------

TORBTreeListSelectionRectDragObject::TORBTreeListSelectionRectDragObject(TORBTreeListSubClass *subClass,
                                                                         TObject *startObject)
    : TORBTreeListCustomDragSortingObject(subClass), StartObject(startObject) {}

TORBTreeListContentViewInfo *TORBTreeListSelectionRectDragObject::Content() const { return ContentOf(SubClass()); }

bool TORBTreeListSelectionRectDragObject::CanStartSelectionRect() {
    // A selection rectangle needs MultiSelect.
    return TreeList()->OptionsSelection()->MultiSelect();
}

bool TORBTreeListSelectionRectDragObject::DragStart() {
    TORBTreeListContentViewInfo *content = Content();
    if (!content || !CanStartSelectionRect()) return false;
    const POINT press = Controller()->MouseDownPoint();
    // Origin is stored in content coordinates (press point plus viewport), so it stays on the same
    // row while auto-scroll moves the view.
    Origin = POINT{press.x + content->ViewportX(), press.y + content->ViewportY()};
    LastObject = StartObject;
    CreateAutoScrollTimer(100);
    Active = true;
    return true;
}

void TORBTreeListSelectionRectDragObject::DragMove(POINT p, int32_t &, int32_t &) {
    TORBTreeListContentViewInfo *content = Content();
    if (!Active || !content) return;
    const RECT rows = content->RowsArea();
    CheckAutoScroll(p, rows);
    // Origin is turned back into control coordinates for the current viewport, and the rectangle
    // is normalised so that either drag direction gives left <= right.
    const POINT origin{Origin.x - content->ViewportX(), Origin.y - content->ViewportY()};
    content->SetSelectionRect(
        RECT{std::min(origin.x, p.x), std::min(origin.y, p.y), std::max(origin.x, p.x), std::max(origin.y, p.y)});
    // The row under the pointer, or the nearest one in the direction of the move.
    TORBTreeListSubClass *treeList = TreeList();
    TORBCompoundControlContentCellList *cells = treeList->ContentCells();
    TObject *object = nullptr;
    if (cells && cells->Count() > 0) {
        // y is clamped into the rows area, so a pointer above or below still finds a row at the
        // edge. When no cell holds y, the last cell is used.
        const int32_t y = std::clamp<int32_t>(p.y, rows.top, rows.bottom - 1);
        for (int32_t i = 0; i < cells->Count(); ++i) {
            RECT row{};
            cells->Items(i)->CalculateBounds(row);
            if (y >= row.top && y < row.bottom) {
                object = cells->Items(i)->Data();
                break;
            }
        }
        if (!object) object = cells->Items(cells->Count() - 1)->Data();
    }
    // The selection changes only when the row under the pointer changes.
    if (object == LastObject) return;
    LastObject = object;
    // With no start object, the first row the rectangle reaches becomes the fixed anchor for the
    // rest of the drag.
    if (!StartObject) { NearestObject = NearestObject ? NearestObject : object; }
    TObject *from = StartObject ? StartObject : NearestObject;
    // The range from the anchor to the current row is selected; with no anchor or no row, the
    // selection is cleared.
    if (from && object)
        treeList->SelectRange(from, object, TORBTreeListSelectMode::Select, true, false, object);
    else
        treeList->ClearSelection();
}

void TORBTreeListSelectionRectDragObject::DragFinished(bool) {
    // Only the drawn rectangle is cleared; the selection it made stays.
    Active = false;
    if (TORBTreeListContentViewInfo *content = Content()) content->SetSelectionRect(RECT{});
}

// ---- Node drag ----------------------------------------------------------------------------------------

bool TORBTreeListNodeDragObject::CanStartSelectionRect() {
    if (!TORBTreeListSelectionRectDragObject::CanStartSelectionRect()) return false;
    // Only from the right quarter of the pressed cell's header.
    TORBTreeListContentViewInfo *content = Content();
    TORBTreeListNode *node = AsNode(StartObject);
    if (!content || !node) return false;
    const POINT press = Controller()->MouseDownPoint();
    TORBTreeListColumnBarViewInfo *bar = content->ColumnBarViewInfo();
    for (int32_t i = 0; i < bar->Count(); ++i) {
        const RECT &r = bar->Items(i)->Bounds();
        // Example: for a header from 0 to 100, a press at x 76 starts the rectangle but one at 75
        // does not, since 75 is not above 100 × 3 / 4. A press under no header gives false.
        if (press.x >= r.left && press.x < r.right) return press.x - r.left > (r.right - r.left) * 3 / 4;
    }
    return false;
}

bool TORBTreeListNodeDragObject::DragStart() {
    // A rectangle start comes first; otherwise an OLE drag needs permission and a non-empty
    // selection.
    if (CanStartSelectionRect()) return TORBTreeListSelectionRectDragObject::DragStart();
    return CanStartOleDrag() && TreeList()->SelectedCount() > 0;
}

void TORBTreeListNodeDragObject::DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) {
    // A running rectangle keeps receiving the moves; otherwise the drag becomes an OLE drag.
    if (Active)
        TORBTreeListSelectionRectDragObject::DragMove(p, deltaX, deltaY);
    else
        StartOleDrag();
}
