/*
 * Implements the windowed tree list. The constructor sets touch panning and focus behaviour.
 * CreateSubClass makes the TORBTreeListSubClass, which the header's TreeListSubClass() casts back
 * to and to which every property and event accessor forwards. ObjectAtPos runs the sub-class hit
 * test at a point. Focused also counts an in-place editor that holds the focus. The start-up
 * function registers the published properties and events with TRTTI, and the shut-down function
 * unregisters the class.
 */
#include "ORB.UI.Controls.TreeList.h"

#include "ORB.UI.Controls.BaseEditors.h"
#include "ORB.UI.Controls.TreeList.Styles.h"
#include "ORB.UI.Hints.h"
#include "ORB.Utils.RTTI.h"

TORBCustomTreeList::TORBCustomTreeList(TComponent *owner) : TORBCompoundControl(owner) {
    // Touch scrolls the rows: panning with one finger either way, gliding on after a flick.
    Touch()->SetInteractiveGestures({TInteractiveGesture::igPan});
    Touch()->SetInteractiveGestureOptions({TInteractiveGestureOption::igoPanSingleFingerHorizontal,
                                           TInteractiveGestureOption::igoPanSingleFingerVertical,
                                           TInteractiveGestureOption::igoPanInertia});
    // With focus-on-click and the tab stop, both the mouse and the keyboard can give the list the
    // focus.
    SetFocusOnClick(true);
    SetTabStop(true);
}

// TreeListSubClass() static_casts SubClass() to TORBTreeListSubClass, so any override of this
// method must return that type or one derived from it.
TORBCompoundControlSubClass *TORBCustomTreeList::CreateSubClass() { return NewComponent<TORBTreeListSubClass>(this); }

// SubClass() is tested first because Style() reaches through it, and && stops before the call.
// With no sub-class yet, the control is marked opaque.
void TORBCustomTreeList::UpdateTransparency() {
    // A translucent background lets the parent show through; an unset one paints the skin's.
    obSetControlOpaque(this, !(SubClass() && obIsTranslucent(Style()->BackgroundColor(), nullptr)));
}

// WM_GETDLGCODE is answered here without calling the base, so the result is exactly arrows and
// characters. Tab and Enter are not asked for, so the dialog manager keeps them for moving the
// focus and for default buttons.
void TORBCustomTreeList::WndProc(TMessage &message) {
    if (message.Msg == WM_GETDLGCODE) {
        message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    TORBCompoundControl::WndProc(message);
}

TObject *TORBCustomTreeList::ObjectAtPos(int32_t x, int32_t y) {
    TORBTreeListSubClass *subClass = TreeListSubClass();
    // The hit test is recomputed for (x, y) before it is read. HitTest() then describes this
    // point, not the last mouse position.
    subClass->UpdateHitTest(x, y);
    // The dynamic_cast gives null for a hit-test object of another type, and the method then
    // returns nil.
    auto *hitTest = dynamic_cast<TORBTreeListHitTest *>(subClass->HitTest());
    if (!hitTest) return nullptr;
    // The order sets the priority: a node wins over a group, and a group wins over a column.
    if (TORBTreeListNode *node = hitTest->HitNode()) return node;
    if (TORBTreeListGroup *group = hitTest->HitGroup()) return group;
    // HitColumn is read only when HitAtColumn says the point is on a column.
    if (hitTest->HitAtColumn()) return hitTest->HitColumn();
    return nullptr;
}

bool TORBCustomTreeList::Focused() const {
    // Without a sub-class the base is not consulted at all, and the list reports no focus.
    if (!SubClass()) return false;
    if (TORBCompoundControl::Focused()) return true;
    TORBTreeListEditingController *editing = TreeListSubClass()->EditingController();
    // While a cell is being edited, the focus can sit in the editor rather than in the list's
    // window. That still counts as the list being focused.
    return editing && editing->IsEditing() && editing->IsEditorFocused();
}

void TORBCustomTreeList::SetFocusOnFirstItem() {
    // "Absolute visible" nodes are walked from index 0. A null or empty list leaves the focused
    // node as it was.
    TORBTreeListNodeList *nodes = TreeListSubClass()->GetAbsoluteVisibleNodes();
    if (nodes && nodes->Count() > 0) TreeListSubClass()->SetFocusedNode(nodes->Items(0));
    // Runs even when there is no node to focus, so the control gets the focus either way.
    SetFocus();
}

// ---- Start-up ----------------------------------------------------------------------------

void InitializeORBUIControlsTreeList() {
    // The options are walked (their image lists replaced); the styles are the sub-class's.
    TRTTI::RegisterType<TORBTreeList>({
        obRttiPublished<TORBTreeListColumns *>(L"Columns"),
        obRttiPublished<bool>(L"FocusOnClick", true),
        obRttiProperty<&TORBTreeList::OptionsBehavior>(L"OptionsBehavior", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBTreeList::OptionsCustomizing>(L"OptionsCustomizing", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBTreeList::OptionsSelection>(L"OptionsSelection", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBTreeList::OptionsView>(L"OptionsView", TMemberVisibility::mvPublished),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBStyleTreeList *>(L"Style"),
        obRttiPublished<TORBStyleHint *>(L"StyleHint"),
        obRttiPublished<TORBStyleScrollBox *>(L"StyleScrollBox"),
        obRttiPublished<TORBStyleEdit *>(L"StyleInplaceEdit"),
        obRttiPublished<TORBStyleButton *>(L"StyleInplaceEditButton"),
        obRttiPublishedEvent(L"OnGetNodeClass"),
        obRttiPublishedEvent(L"OnCalculated"),
        obRttiPublishedEvent(L"OnDragSorting"),
        obRttiPublishedEvent(L"OnFocusedColumnChanged"),
        obRttiPublishedEvent(L"OnFocusedNodeChanged"),
        obRttiPublishedEvent(L"OnSelectionChanged"),
        obRttiPublishedEvent(L"OnSorted"),
        obRttiPublishedEvent(L"OnSorting"),
        obRttiPublishedEvent(L"OnSortReset"),
        obRttiPublishedEvent(L"OnUpdateState"),
        obRttiPublishedEvent(L"OnCanDeleteSelected"),
        obRttiPublishedEvent(L"OnColumnClick"),
        obRttiPublishedEvent(L"OnCompare"),
        obRttiPublishedEvent(L"OnCustomDrawColumnBar"),
        obRttiPublishedEvent(L"OnCustomDrawNode"),
        obRttiPublishedEvent(L"OnCustomDrawNodeCell"),
        obRttiPublishedEvent(L"OnCustomDrawNodeCellValue"),
        obRttiPublishedEvent(L"OnDragSortingNodeDrop"),
        obRttiPublishedEvent(L"OnDragSortingNodeOver"),
        obRttiPublishedEvent(L"OnDrop"),
        obRttiPublishedEvent(L"OnDropOver"),
        obRttiPublishedEvent(L"OnDropSourceData"),
        obRttiPublishedEvent(L"OnDropSourceFinish"),
        obRttiPublishedEvent(L"OnDropSourceStart"),
        obRttiPublishedEvent(L"OnEditApply"),
        obRttiPublishedEvent(L"OnEditing"),
        obRttiPublishedEvent(L"OnEditCreate"),
        obRttiPublishedEvent(L"OnEdited"),
        obRttiPublishedEvent(L"OnEditInitialize"),
        obRttiPublishedEvent(L"OnEditKeyDown"),
        obRttiPublishedEvent(L"OnGetCursor"),
        obRttiPublishedEvent(L"OnGetNodeBackground"),
        obRttiPublishedEvent(L"OnGetNodeCellDisplayText"),
        obRttiPublishedEvent(L"OnGetNodeCellStyle"),
        obRttiPublishedEvent(L"OnGetNodeChildren"),
        obRttiPublishedEvent(L"OnNodeChecked"),
        obRttiPublishedEvent(L"OnNodeDblClicked"),
        obRttiPublishedEvent(L"OnNodeDeleted"),
        obRttiPublishedEvent(L"OnGetNodeGroup"),
        obRttiPublishedEvent(L"OnGetNodeHeight"),
        obRttiPublishedEvent(L"OnClick"),
        obRttiPublishedEvent(L"OnDblClick"),
        obRttiPublishedEvent(L"OnKeyDown"),
        obRttiPublishedEvent(L"OnKeyPress"),
        obRttiPublishedEvent(L"OnKeyUp"),
        obRttiPublishedEvent(L"OnMouseDown"),
        obRttiPublishedEvent(L"OnMouseMove"),
        obRttiPublishedEvent(L"OnMouseUp"),
    });
}

// Pairs with InitializeORBUIControlsTreeList. Unregistering by class removes the published list
// registered there.
void FinalizeORBUIControlsTreeList() { TRTTI::UnregisterType(ClassOf<TORBTreeList>()); }
