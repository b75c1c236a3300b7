// ORB.UI.Controls.TreeList.SubClass.DragAndDrop.h — dragging in and onto the tree list:
// moving and resizing columns, reordering groups and nodes by dragging (drag sorting), the
// selection rectangle, and the OLE drop target that lets other programs drop onto the rows
// (with a timer that expands the object a drop hovers over). Main thread only.
#pragma once

#include "ORB.UI.Controls.TreeList.SubClass.h"

#include <cstdint>
#include <vector>
#include <windows.h>

class TORBTimer;
class TORBTreeListColumnViewInfo;
class TORBTreeListContentViewInfo;
class TORBTreeListDropTarget;

// A drop target class: makes a target of that class for a sub-class.
using TORBTreeListDropTargetClass = TOwned<TORBTreeListDropTarget> (*)(TORBTreeListSubClass *subClass);
template <typename T> TOwned<TORBTreeListDropTarget> obCreateTreeListDropTarget(TORBTreeListSubClass *subClass) {
    return New<T>(subClass);
}

// ---- Controller ------------------------------------------------------------------------------------

class TORBTreeListDragAndDropController : public TORBCompoundControlDragAndDropController {
public:
    explicit TORBTreeListDragAndDropController(TORBTreeListSubClass *subClass);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TORBTreeListSubClass *TreeList() const { return static_cast<TORBTreeListSubClass *>(SubClass()); }
    // The node or group under a drop, and where the dropped objects go relative to it.
    TObject *DropTargetObject() const { return FDropTargetObject; }
    TORBTreeListDropTargetInsertMode InsertMode() const { return FInsertMode; }
    bool IsDropping() const { return FIsDropping; }
    void SetIsDropping(bool value);
    // Stores the drop position; when it changed, the drop marker is placed again and
    // repainted. True when it changed.
    bool SetDropPosition(TObject *object, TORBTreeListDropTargetInsertMode mode);
    // The OLE target now answering for the rows: a drag-sorting target during an internal
    // drag, else the default one (nil without OptionsBehavior.DropTarget).
    TORBTreeListDropTarget *ActiveDropTarget() const;
    TORBTreeListDropTarget *DefaultDropTarget() const { return FDefaultDropTarget.get(); }

    // A TORBTreeListDropTarget with OptionsBehavior.DropTarget, else nil; owned here.
    TObject *CreateDefaultDropTarget() override;
    // For the length of an internal drag the target of targetClass replaces the default one.
    void BeginDragSorting(TORBTreeListDropTargetClass targetClass);
    void EndDragSorting();
    void ProcessChanges(TORBCompoundControlChanges changes) override;

protected:
    ~TORBTreeListDragAndDropController() override;

private:
    void FreeRetiredTargets();

    TObject *FDropTargetObject = nullptr;
    TORBTreeListDropTargetInsertMode FInsertMode = TORBTreeListDropTargetInsertMode::dtimInto;
    bool FIsDropping = false;
    TOwned<TORBTreeListDropTarget> FDefaultDropTarget;
    TOwned<TORBTreeListDropTarget> FDragSortingDropTarget;
    // Targets replaced while one of them was in its own Drop: freed once it returned.
    std::vector<TOwned<TORBTreeListDropTarget>> FRetiredTargets;
};

// ---- Hints ----------------------------------------------------------------------------------------

// A hint of a node's cell shows only with OptionsBehavior.CellHints.
class TORBTreeListHintController : public TORBCompoundControlHintController {
public:
    using TORBCompoundControlHintController::TORBCompoundControlHintController;
    bool CanShowHint(TObject *hintOwner, const TORBHintData &hintData) override;

protected:
    ~TORBTreeListHintController() override = default;
};

// ---- Drop targets ---------------------------------------------------------------------------------

// The OLE drop target of the rows; its window is the container's control.
class TORBTreeListDropTarget : public TORBDropTarget {
public:
    explicit TORBTreeListDropTarget(TComponent *subClass);
    void BeforeDestruction() override;

    TORBTreeListSubClass *SubClass() const { return FSubClass; }
    TORBTimer *ExpandTimer() const { return FExpandTimer.get(); }
    TORBTreeListDragAndDropController *Controller() const;

    // The object and mode under the hit test's point; false refuses the position.
    virtual bool CalculateDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode);
    virtual bool CanChangeLevel();
    virtual void DoDrop(TORBDropAction action);
    // Where a drop on node's row at p (control coordinates) goes.
    TORBTreeListDropTargetInsertMode InsertModeByPosition(TORBTreeListNode *node, POINT p);

    void Enter() override;
    void Leave() override;
    void Over(TShiftState shift, POINT p, std::wstring &hint, bool &allow, TORBDropAction &action) override;
    void Drop(TShiftState shift, POINT p, TORBDropAction action) override;
    void Scroll(int32_t lines, TORBMouseWheelDirection direction, POINT p) override;

protected:
    ~TORBTreeListDropTarget() override;
    // An OLE drag that this list started is running.
    bool IsInternalDrag() const;
    void ExpandTimerTick();

private:
    TORBTreeListSubClass *FSubClass;
    TOwned<TORBTimer> FExpandTimer;
};

// The target of an internal drag that reorders: the drop moves instead of raising OnDrop.
class TORBTreeListCustomDragSortingDropTarget : public TORBTreeListDropTarget {
public:
    using TORBTreeListDropTarget::TORBTreeListDropTarget;
    // DoMove inside a long operation and an update.
    void DoDrop(TORBDropAction action) override;
    virtual void DoMove() = 0;

protected:
    ~TORBTreeListCustomDragSortingDropTarget() override = default;
};

// Reorders groups: the selected groups when the dragged one is selected, else that group.
class TORBTreeListGroupDragSortingDropTarget : public TORBTreeListCustomDragSortingDropTarget {
public:
    explicit TORBTreeListGroupDragSortingDropTarget(TComponent *subClass);
    const std::vector<TORBTreeListGroup *> &Groups() const { return FGroups; }
    bool CalculateDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) override;
    void DoMove() override;

protected:
    ~TORBTreeListGroupDragSortingDropTarget() override = default;

private:
    bool IsDragged(TORBTreeListGroup *group) const;
    std::vector<TORBTreeListGroup *> FGroups;
};

// Reorders the selected nodes among their siblings (or, with DragSortingAllowChangeLevel,
// moves them under another parent of their group).
class TORBTreeListNodeDragSortingDropTarget : public TORBTreeListCustomDragSortingDropTarget {
public:
    explicit TORBTreeListNodeDragSortingDropTarget(TComponent *subClass);
    TORBTreeListGroup *Group() const { return FGroup; }
    TORBTreeListNode *Parent() const { return FParent; }
    TORBTreeListNodeList *Nodes() const { return FNodes.get(); }
    bool CanChangeLevel() override;
    bool CalculateDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) override;
    void DoMove() override;

protected:
    ~TORBTreeListNodeDragSortingDropTarget() override = default;

private:
    TORBTreeListGroup *FGroup = nullptr;
    TORBTreeListNode *FParent = nullptr;
    TOwned<TORBTreeListNodeList> FNodes;
};

// ---- Drag objects ---------------------------------------------------------------------------------

// A drag that leaves as an OLE drag (copy) and, with DragSorting, reorders on drop.
class TORBTreeListCustomDragSortingObject : public TORBCompoundControlDragObject, public IORBDropSourceOperation {
public:
    explicit TORBTreeListCustomDragSortingObject(TORBTreeListSubClass *subClass) : FTreeList(subClass) {}
    TORBTreeListSubClass *TreeList() const { return FTreeList; }
    virtual TORBTreeListDropTargetClass GetDropTargetClass();

    // IORBDropSourceOperation
    void DropSourceBegin() override;
    void DropSourceDrop(bool &) override {}
    void DropSourceEnd(TORBDropSourceActions actions, TShiftState shift) override;

protected:
    ~TORBTreeListCustomDragSortingObject() override = default;
    // DropSource or DragSorting allows an OLE drag.
    bool CanStartOleDrag();
    // Once per drag: the OLE drag with the copy action.
    void StartOleDrag();

private:
    TORBTreeListSubClass *FTreeList;
    bool FOleDragStarted = false;
    bool FDragSorting = false;
};

class TORBTreeListColumnCustomDragObject : public TORBCompoundControlDragObject {
public:
    explicit TORBTreeListColumnCustomDragObject(TORBTreeListColumnViewInfo *columnViewInfo);
    TORBTreeListColumn *Column() const { return FColumn; }
    TORBTreeListColumnViewInfo *ColumnViewInfo() const { return FColumnViewInfo; }
    TORBTreeListSubClass *TreeList() const;

protected:
    ~TORBTreeListColumnCustomDragObject() override = default;
    TORBTreeListContentViewInfo *Content() const;
    // The header of Column in the last calculation (the view info may have been recreated).
    TORBTreeListColumnViewInfo *CurrentViewInfo() const;

    TORBTreeListColumn *FColumn;
    TORBTreeListColumnViewInfo *FColumnViewInfo;
};

class TORBTreeListColumnDragMoveObject : public TORBTreeListColumnCustomDragObject {
public:
    using TORBTreeListColumnCustomDragObject::TORBTreeListColumnCustomDragObject;
    RECT InsertMarkRect{};

    void AutoScroll(int32_t direction) override;
    void DragFinished(bool canceled) override;
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;
    bool DragStart() override;
    void Draw(TCanvas *canvas) override;

protected:
    ~TORBTreeListColumnDragMoveObject() override = default;

private:
    TORBTreeListColumn *FTargetColumn = nullptr; // the header under the pointer
    bool FOutside = false;                       // the pointer left the column bar
};

class TORBTreeListColumnDragResizeObject : public TORBTreeListColumnCustomDragObject {
public:
    using TORBTreeListColumnCustomDragObject::TORBTreeListColumnCustomDragObject;
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;
    bool DragStart() override;

protected:
    ~TORBTreeListColumnDragResizeObject() override = default;
};

class TORBTreeListGroupDragObject : public TORBTreeListCustomDragSortingObject {
public:
    TORBTreeListGroupDragObject(TORBTreeListSubClass *subClass, TORBTreeListGroup *group);
    TORBTreeListGroup *Group() const { return FGroup; }
    TORBTreeListDropTargetClass GetDropTargetClass() override;
    bool DragStart() override;
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;

protected:
    ~TORBTreeListGroupDragObject() override = default;

private:
    TORBTreeListGroup *FGroup;
};

// Draws a rectangle that selects the rows it crosses.
class TORBTreeListSelectionRectDragObject : public TORBTreeListCustomDragSortingObject {
public:
    TORBTreeListSelectionRectDragObject(TORBTreeListSubClass *subClass, TObject *startObject);
    POINT Origin{}; // content coordinates
    TObject *LastObject = nullptr;
    bool Active = false;
    TObject *StartObject = nullptr;
    TObject *NearestObject = nullptr;

    virtual bool CanStartSelectionRect();
    bool DragStart() override;
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;
    void DragFinished(bool canceled) override;

protected:
    ~TORBTreeListSelectionRectDragObject() override = default;
    TORBTreeListContentViewInfo *Content() const;
};

// A drag on a node row: the selection rectangle from the right quarter of a cell, else the
// selected nodes leave as an OLE drag (and reorder with DragSorting).
class TORBTreeListNodeDragObject : public TORBTreeListSelectionRectDragObject {
public:
    using TORBTreeListSelectionRectDragObject::TORBTreeListSelectionRectDragObject;
    bool CanStartSelectionRect() override;
    bool DragStart() override;
    void DragMove(POINT p, int32_t &deltaX, int32_t &deltaY) override;

protected:
    ~TORBTreeListNodeDragObject() override = default;
};
