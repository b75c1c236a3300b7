// ORB.UI.Controls.TreeList.h — the windowed tree list: TORBCustomTreeList hosts the tree
// list's sub-class, which does all the work, and adds what only a window can: the tab stop,
// the keys it asks the dialog manager for, opaqueness and focus. TORBTreeList is the one
// forms use. The combo boxes' drop-down lists and the shell tree view build on the base.
// Main thread only.
#pragma once

#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.CompoundControl.h"
#include "ORB.UI.Controls.TreeList.SubClass.h"

#include <cstdint>

// A control that can put the focus on its first item.
class IORBFocusableControl2 {
public:
    virtual void SetFocusOnFirstItem() = 0;

protected:
    // The destructor is protected and non-virtual, so an object cannot be deleted through an
    // IORBFocusableControl2 pointer. The interface serves only to call SetFocusOnFirstItem.
    ~IORBFocusableControl2() = default;
};

// Every property and event below forwards to the sub-class without testing it. SubClass() can be
// null (Focused and UpdateTransparency test for that), so these accessors need the sub-class to
// exist first.
class TORBCustomTreeList : public TORBCompoundControl, public IORBFocusableControl2 {
public:
    // Focused by a click, a tab stop.
    explicit TORBCustomTreeList(TComponent *owner);

    // This is an unchecked cast. It gives null when SubClass() is null, and otherwise relies on
    // CreateSubClass having made a TORBTreeListSubClass.
    TORBTreeListSubClass *TreeListSubClass() const { return static_cast<TORBTreeListSubClass *>(SubClass()); }

    // The sub-class keeps its objects: a value is assigned into them.
    TORBTreeListColumns *Columns() const { return TreeListSubClass()->Columns(); }
    // The setter keeps the sub-class's own collection and calls Assign on it with the argument.
    // The pointer passed in is never stored by the control, so the caller keeps ownership.
    void SetColumns(const TORBTreeListColumns *value) { Columns()->Assign(value); }
    TORBTreeListOptionsBehavior *OptionsBehavior() const { return TreeListSubClass()->OptionsBehavior(); }
    // The four option setters work the same way. The option objects belong to the sub-class for
    // its whole life, and only their contents change.
    void SetOptionsBehavior(const TORBTreeListOptionsBehavior *value) { OptionsBehavior()->Assign(value); }
    TORBTreeListOptionsCustomizing *OptionsCustomizing() const { return TreeListSubClass()->OptionsCustomizing(); }
    void SetOptionsCustomizing(const TORBTreeListOptionsCustomizing *value) { OptionsCustomizing()->Assign(value); }
    TORBTreeListOptionsSelection *OptionsSelection() const { return TreeListSubClass()->OptionsSelection(); }
    void SetOptionsSelection(const TORBTreeListOptionsSelection *value) { OptionsSelection()->Assign(value); }
    TORBTreeListOptionsView *OptionsView() const { return TreeListSubClass()->OptionsView(); }
    void SetOptionsView(const TORBTreeListOptionsView *value) { OptionsView()->Assign(value); }
    TORBStyleTreeList *Style() const { return TreeListSubClass()->Style(); }
    // Unlike the other setters, this one hands the value to the sub-class's own SetStyle instead
    // of assigning into Style(). What a style change involves is left to the sub-class.
    void SetStyle(const TORBStyleTreeList *value) { TreeListSubClass()->SetStyle(value); }
    TORBStyleEdit *StyleInplaceEdit() const { return TreeListSubClass()->StyleInplaceEdit(); }
    // The in-place edit and button styles are assigned into the sub-class's objects, as the
    // options are.
    void SetStyleInplaceEdit(const TORBStyleEdit *value) { StyleInplaceEdit()->Assign(value); }
    TORBStyleEditButton *StyleInplaceEditButton() const { return TreeListSubClass()->StyleInplaceEditButton(); }
    void SetStyleInplaceEditButton(const TORBStyleEditButton *value) { StyleInplaceEditButton()->Assign(value); }

    // The column, group or node at the client point; nil elsewhere.
    TObject *ObjectAtPos(int32_t x, int32_t y);
    // The window or one of its children has the focus, or the open in-place editor has it.
    bool Focused() const override;

    // IORBFocusableControl2: the first shown node becomes the focused one, then the control
    // takes the focus.
    void SetFocusOnFirstItem() override;

    // ---- Events, kept by the sub-class ----
    const TORBTreeListCanDeleteSelectedEvent &OnCanDeleteSelected() const {
        return TreeListSubClass()->OnCanDeleteSelected();
    }
    // Each setter takes the handler by value and moves it into the sub-class. Each getter returns
    // a const reference to the handler the sub-class keeps, not a copy.
    void SetOnCanDeleteSelected(TORBTreeListCanDeleteSelectedEvent h) {
        TreeListSubClass()->SetOnCanDeleteSelected(std::move(h));
    }
    const TORBTreeListColumnClickEvent &OnColumnClick() const { return TreeListSubClass()->OnColumnClick(); }
    void SetOnColumnClick(TORBTreeListColumnClickEvent h) { TreeListSubClass()->SetOnColumnClick(std::move(h)); }
    const TORBTreeListCompareEvent &OnCompare() const { return TreeListSubClass()->OnCompare(); }
    void SetOnCompare(TORBTreeListCompareEvent h) { TreeListSubClass()->SetOnCompare(std::move(h)); }
    const TORBTreeListCustomDrawColumnBarEvent &OnCustomDrawColumnBar() const {
        return TreeListSubClass()->OnCustomDrawColumnBar();
    }
    void SetOnCustomDrawColumnBar(TORBTreeListCustomDrawColumnBarEvent h) {
        TreeListSubClass()->SetOnCustomDrawColumnBar(std::move(h));
    }
    const TORBTreeListCustomDrawNodeEvent &OnCustomDrawNode() const { return TreeListSubClass()->OnCustomDrawNode(); }
    void SetOnCustomDrawNode(TORBTreeListCustomDrawNodeEvent h) {
        TreeListSubClass()->SetOnCustomDrawNode(std::move(h));
    }
    const TORBTreeListCustomDrawNodeCellEvent &OnCustomDrawNodeCell() const {
        return TreeListSubClass()->OnCustomDrawNodeCell();
    }
    void SetOnCustomDrawNodeCell(TORBTreeListCustomDrawNodeCellEvent h) {
        TreeListSubClass()->SetOnCustomDrawNodeCell(std::move(h));
    }
    // This event has the same handler type as OnCustomDrawNodeCell but its own slot in the
    // sub-class. Setting one leaves the other unchanged.
    const TORBTreeListCustomDrawNodeCellEvent &OnCustomDrawNodeCellValue() const {
        return TreeListSubClass()->OnCustomDrawNodeCellValue();
    }
    void SetOnCustomDrawNodeCellValue(TORBTreeListCustomDrawNodeCellEvent h) {
        TreeListSubClass()->SetOnCustomDrawNodeCellValue(std::move(h));
    }
    const TNotifyEvent &OnDragSorting() const { return TreeListSubClass()->OnDragSorting(); }
    void SetOnDragSorting(TNotifyEvent h) { TreeListSubClass()->SetOnDragSorting(std::move(h)); }
    const TORBTreeListDragSortingNodeDropEvent &OnDragSortingNodeDrop() const {
        return TreeListSubClass()->OnDragSortingNodeDrop();
    }
    void SetOnDragSortingNodeDrop(TORBTreeListDragSortingNodeDropEvent h) {
        TreeListSubClass()->SetOnDragSortingNodeDrop(std::move(h));
    }
    const TORBTreeListDragSortingNodeOverEvent &OnDragSortingNodeOver() const {
        return TreeListSubClass()->OnDragSortingNodeOver();
    }
    void SetOnDragSortingNodeOver(TORBTreeListDragSortingNodeOverEvent h) {
        TreeListSubClass()->SetOnDragSortingNodeOver(std::move(h));
    }
    const TORBTreeListDropEvent &OnDrop() const { return TreeListSubClass()->OnDrop(); }
    void SetOnDrop(TORBTreeListDropEvent h) { TreeListSubClass()->SetOnDrop(std::move(h)); }
    const TORBTreeListDropOverEvent &OnDropOver() const { return TreeListSubClass()->OnDropOver(); }
    void SetOnDropOver(TORBTreeListDropOverEvent h) { TreeListSubClass()->SetOnDropOver(std::move(h)); }
    const TORBTreeListEditCreateEvent &OnEditCreate() const { return TreeListSubClass()->OnEditCreate(); }
    void SetOnEditCreate(TORBTreeListEditCreateEvent h) { TreeListSubClass()->SetOnEditCreate(std::move(h)); }
    const TORBTreeListEditInitializeEvent &OnEditInitialize() const { return TreeListSubClass()->OnEditInitialize(); }
    void SetOnEditInitialize(TORBTreeListEditInitializeEvent h) {
        TreeListSubClass()->SetOnEditInitialize(std::move(h));
    }
    const TORBTreeListGetNodeGroupEvent &OnGetNodeGroup() const { return TreeListSubClass()->OnGetNodeGroup(); }
    void SetOnGetNodeGroup(TORBTreeListGetNodeGroupEvent h) { TreeListSubClass()->SetOnGetNodeGroup(std::move(h)); }
    // OnEditApply and OnEditing are one event under two names.
    const TORBTreeListEditingEvent &OnEditApply() const { return TreeListSubClass()->OnEditing(); }
    // Both setters write the sub-class's single OnEditing slot. Whichever was set last is the
    // handler for both names, and the two getters always return the same object.
    void SetOnEditApply(TORBTreeListEditingEvent h) { TreeListSubClass()->SetOnEditing(std::move(h)); }
    const TORBTreeListEditingEvent &OnEditing() const { return TreeListSubClass()->OnEditing(); }
    void SetOnEditing(TORBTreeListEditingEvent h) { TreeListSubClass()->SetOnEditing(std::move(h)); }
    const TORBTreeListEditedEvent &OnEdited() const { return TreeListSubClass()->OnEdited(); }
    void SetOnEdited(TORBTreeListEditedEvent h) { TreeListSubClass()->SetOnEdited(std::move(h)); }
    const TORBTreeListEditKeyDownEvent &OnEditKeyDown() const { return TreeListSubClass()->OnEditKeyDown(); }
    void SetOnEditKeyDown(TORBTreeListEditKeyDownEvent h) { TreeListSubClass()->SetOnEditKeyDown(std::move(h)); }
    const TNotifyEvent &OnFocusedColumnChanged() const { return TreeListSubClass()->OnFocusedColumnChanged(); }
    void SetOnFocusedColumnChanged(TNotifyEvent h) { TreeListSubClass()->SetOnFocusedColumnChanged(std::move(h)); }
    const TNotifyEvent &OnFocusedNodeChanged() const { return TreeListSubClass()->OnFocusedNodeChanged(); }
    void SetOnFocusedNodeChanged(TNotifyEvent h) { TreeListSubClass()->SetOnFocusedNodeChanged(std::move(h)); }
    const TORBTreeListGetNodeBackgroundEvent &OnGetNodeBackground() const {
        return TreeListSubClass()->OnGetNodeBackground();
    }
    void SetOnGetNodeBackground(TORBTreeListGetNodeBackgroundEvent h) {
        TreeListSubClass()->SetOnGetNodeBackground(std::move(h));
    }
    const TORBTreeListGetNodeCellDisplayTextEvent &OnGetNodeCellDisplayText() const {
        return TreeListSubClass()->OnGetNodeCellDisplayText();
    }
    void SetOnGetNodeCellDisplayText(TORBTreeListGetNodeCellDisplayTextEvent h) {
        TreeListSubClass()->SetOnGetNodeCellDisplayText(std::move(h));
    }
    const TORBTreeListGetNodeCellStyleEvent &OnGetNodeCellStyle() const {
        return TreeListSubClass()->OnGetNodeCellStyle();
    }
    void SetOnGetNodeCellStyle(TORBTreeListGetNodeCellStyleEvent h) {
        TreeListSubClass()->SetOnGetNodeCellStyle(std::move(h));
    }
    // OnGetNodeChildren, OnNodeChecked, OnNodeDblClicked and OnNodeDeleted share the
    // TORBTreeListNodeEvent type. Each is still its own slot in the sub-class.
    const TORBTreeListNodeEvent &OnGetNodeChildren() const { return TreeListSubClass()->OnGetNodeChildren(); }
    void SetOnGetNodeChildren(TORBTreeListNodeEvent h) { TreeListSubClass()->SetOnGetNodeChildren(std::move(h)); }
    const TORBTreeListGetNodeClassEvent &OnGetNodeClass() const { return TreeListSubClass()->OnGetNodeClass(); }
    void SetOnGetNodeClass(TORBTreeListGetNodeClassEvent h) { TreeListSubClass()->SetOnGetNodeClass(std::move(h)); }
    const TORBTreeListGetNodeHeightEvent &OnGetNodeHeight() const { return TreeListSubClass()->OnGetNodeHeight(); }
    void SetOnGetNodeHeight(TORBTreeListGetNodeHeightEvent h) { TreeListSubClass()->SetOnGetNodeHeight(std::move(h)); }
    const TORBTreeListNodeEvent &OnNodeChecked() const { return TreeListSubClass()->OnNodeChecked(); }
    void SetOnNodeChecked(TORBTreeListNodeEvent h) { TreeListSubClass()->SetOnNodeChecked(std::move(h)); }
    const TORBTreeListNodeEvent &OnNodeDblClicked() const { return TreeListSubClass()->OnNodeDblClicked(); }
    void SetOnNodeDblClicked(TORBTreeListNodeEvent h) { TreeListSubClass()->SetOnNodeDblClicked(std::move(h)); }
    const TORBTreeListNodeEvent &OnNodeDeleted() const { return TreeListSubClass()->OnNodeDeleted(); }
    void SetOnNodeDeleted(TORBTreeListNodeEvent h) { TreeListSubClass()->SetOnNodeDeleted(std::move(h)); }
    const TNotifyEvent &OnSelectionChanged() const { return TreeListSubClass()->OnSelectionChanged(); }
    void SetOnSelectionChanged(TNotifyEvent h) { TreeListSubClass()->SetOnSelectionChanged(std::move(h)); }
    const TNotifyEvent &OnSorted() const { return TreeListSubClass()->OnSorted(); }
    void SetOnSorted(TNotifyEvent h) { TreeListSubClass()->SetOnSorted(std::move(h)); }
    const TNotifyEvent &OnSorting() const { return TreeListSubClass()->OnSorting(); }
    void SetOnSorting(TNotifyEvent h) { TreeListSubClass()->SetOnSorting(std::move(h)); }
    const TNotifyEvent &OnSortReset() const { return TreeListSubClass()->OnSortReset(); }
    void SetOnSortReset(TNotifyEvent h) { TreeListSubClass()->SetOnSortReset(std::move(h)); }

protected:
    // Protected, so code outside the class hierarchy cannot delete a tree list directly.
    ~TORBCustomTreeList() override = default;
    // Returns a TORBTreeListSubClass, the type that TreeListSubClass() and every forwarder above
    // depend on.
    TORBCompoundControlSubClass *CreateSubClass() override;
    // Opaque unless the style's background colour is set and translucent.
    void UpdateTransparency() override;
    // The dialog manager leaves the arrow keys and typed characters to the list.
    void WndProc(TMessage &message) override;
};

// The tree list forms place.
class TORBTreeList : public TORBCustomTreeList {
public:
    using TORBCustomTreeList::TORBCustomTreeList;

protected:
    // Protected like the base's destructor, so a form's tree list cannot be deleted directly from
    // outside either.
    ~TORBTreeList() override = default;
};

// Unit start-up and shut-down (the published properties of the tree list).
void InitializeORBUIControlsTreeList();
// Undoes the TRTTI registration made by InitializeORBUIControlsTreeList for TORBTreeList.
void FinalizeORBUIControlsTreeList();
