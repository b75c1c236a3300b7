#include "ORB.UI.Controls.TreeList.h"

#include "ORB.UI.Controls.TreeList.Styles.h"

TORBCustomTreeList::TORBCustomTreeList(TComponent *owner) : TORBCompoundControl(owner) {
    // Touch scrolls the rows: panning with one finger either way, gliding on after a flick.
    Touch()->SetInteractiveGestures({TInteractiveGesture::igPan});
    Touch()->SetInteractiveGestureOptions({TInteractiveGestureOption::igoPanSingleFingerHorizontal,
                                           TInteractiveGestureOption::igoPanSingleFingerVertical,
                                           TInteractiveGestureOption::igoPanInertia});
    SetFocusOnClick(true);
    SetTabStop(true);
}

TORBCompoundControlSubClass *TORBCustomTreeList::CreateSubClass() { return NewComponent<TORBTreeListSubClass>(this); }

void TORBCustomTreeList::UpdateTransparency() {
    // A translucent background lets the parent show through; an unset one paints the skin's.
    obSetControlOpaque(this, !(SubClass() && obIsTranslucent(Style()->BackgroundColor(), nullptr)));
}

void TORBCustomTreeList::WndProc(TMessage &message) {
    if (message.Msg == WM_GETDLGCODE) {
        message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
        return;
    }
    TORBCompoundControl::WndProc(message);
}

TObject *TORBCustomTreeList::ObjectAtPos(int32_t x, int32_t y) {
    TORBTreeListSubClass *subClass = TreeListSubClass();
    subClass->UpdateHitTest(x, y);
    auto *hitTest = dynamic_cast<TORBTreeListHitTest *>(subClass->HitTest());
    if (!hitTest) return nullptr;
    if (TORBTreeListNode *node = hitTest->HitNode()) return node;
    if (TORBTreeListGroup *group = hitTest->HitGroup()) return group;
    if (hitTest->HitAtColumn()) return hitTest->HitColumn();
    return nullptr;
}

bool TORBCustomTreeList::Focused() const {
    if (!SubClass()) return false;
    if (TORBCompoundControl::Focused()) return true;
    TORBTreeListEditingController *editing = TreeListSubClass()->EditingController();
    return editing && editing->IsEditing() && editing->IsEditorFocused();
}

void TORBCustomTreeList::SetFocusOnFirstItem() {
    TORBTreeListNodeList *nodes = TreeListSubClass()->GetAbsoluteVisibleNodes();
    if (nodes && nodes->Count() > 0) TreeListSubClass()->SetFocusedNode(nodes->Items(0));
    SetFocus();
}
