// ORB.UI.Controls.TreeList.SubClass.Editing.cpp — the tree list's in-place editing
// controller: one editor over one cell, its value written back on apply, and its freeing
// queued to the main thread once it closes.
#include "ORB.UI.Controls.TreeList.SubClass.h"

#include "ORB.Threading.h"

#include "Controls.h"
#include "Finally.h"

namespace {
const wchar_t *const kHiddenCell = L"Cannot edit a hidden cell";
} // namespace

TORBTreeListEditingController::TORBTreeListEditingController(TORBTreeListSubClass *subClass)
    : TORBCompoundControlPersistent(subClass) {}

// Shuts any open editor without the NodeValuesChanged notification before the base class tears
// down; RemoveCallbacks takes the same owner that FreeEdit gives RunAsyncProc.
void TORBTreeListEditingController::BeforeDestruction() {
    Close(0, false);
    TORBMainThread::RemoveCallbacks(this);
    TORBCompoundControlPersistent::BeforeDestruction();
}

TORBTreeListSubClass *TORBTreeListEditingController::TreeList() const {
    return static_cast<TORBTreeListSubClass *>(SubClass());
}

// The node is found by the row index saved in StartEditing, so it is whichever node now holds that
// row, or nil when the index falls outside the visible nodes.
TORBTreeListNode *TORBTreeListEditingController::EditingNode() const {
    if (!IsEditing()) return nullptr;
    TORBTreeListNodeList *nodes = TreeList()->GetAbsoluteVisibleNodes();
    if (!nodes || FParams.RowIndex < 0 || FParams.RowIndex >= nodes->Count()) return nullptr;
    return nodes->Items(FParams.RowIndex);
}

bool TORBTreeListEditingController::IsEditorFocused() const {
    if (auto *container = dynamic_cast<TORBCustomInplaceContainer *>(FEdit)) return container->Focused();
    if (auto *control = dynamic_cast<TWinControl *>(FEdit)) return control->Focused();
    return false;
}

// A nil column matches any column of the editing node's row.
bool TORBTreeListEditingController::IsEditing(TORBTreeListNode *node, TORBTreeListColumn *column) const {
    return IsEditing() && EditingNode() == node && (!column || column->Index() == FParams.ColumnIndex);
}

void TORBTreeListEditingController::StartEditing(TORBTreeListNode *node, TORBTreeListColumn *column) {
    if (IsEditing()) Close(0, false);
    TORBTreeListSubClass *treeList = TreeList();
    if (!node || !treeList->OptionsBehavior()->Editing()) return;
    // While FLockCount is above zero, Apply and Close return at once, so editor events fired
    // during creation and focusing cannot apply or close it; the scope exit lowers the count even
    // when CalculateBounds throws.
    ++FLockCount;
    {
        auto unlock = obScopeExit([this] { --FLockCount; });
        treeList->SetFocusedColumn(column);
        if (TORBCompoundControlHintController *hints = treeList->HintController()) hints->Cancel();
        FParams.Reset();
        if (column) FParams.ColumnIndex = column->Index();
        // Only the row and column indexes are kept, and every later lookup goes back through
        // GetAbsoluteVisibleNodes.
        FParams.RowIndex = node->VisibleIndex();
        FParams.OnApply = [this](TObject *sender) { Apply(sender); };
        FParams.OnCancel = [this](TObject *sender) { Cancel(sender); };
        FParams.OnKeyDown = [this](TObject *sender, uint16_t &key, TShiftState shift) { KeyDown(sender, key, shift); };
        FParams.Parent = treeList->Container()->GetControl();
        CalculateBounds(node, column);
        TComponent *edit = nullptr;
        treeList->CreateInplaceEdit(FParams, edit);
        FEdit = edit;
        FEditIntf = dynamic_cast<IORBInplaceControl *>(edit);
        if (FEditIntf) {
            TORBTreeListNodeList *nodes = treeList->GetAbsoluteVisibleNodes();
            // The node is read again by row, because SetFocusedColumn and the editor's creation
            // may change the rows; it falls back to the node passed in.
            TORBTreeListNode *shown = nodes && FParams.RowIndex >= 0 && FParams.RowIndex < nodes->Count()
                                          ? nodes->Items(FParams.RowIndex)
                                          : node;
            FEditIntf->SetValueAsText(shown->Values(FParams.ColumnIndex));
            FEditIntf->FocusEditor();
        }
    }
    // An editor the list cannot drive is of no use.
    if (FEdit && !FEditIntf) Close(0, false);
}

void TORBTreeListEditingController::CalculateBounds(TORBTreeListNode *node, TORBTreeListColumn *column) {
    IORBTreeListViewInfo *viewInfo = TreeList()->TreeListViewInfo();
    if (!viewInfo || !viewInfo->CalculateCellBounds(node, column, FParams.Bounds, FParams.TextBounds))
        throw EORBTreeListException(kHiddenCell);
}

void TORBTreeListEditingController::Apply(TObject *sender) {
    // Calls from any other sender, or made while locked (during StartEditing or re-entering from
    // DoEditing), are ignored, so one edit is applied at most once.
    if (!IsEditing() || sender != FEdit || FLockCount > 0) return;
    TORBTreeListSubClass *treeList = TreeList();
    ++FLockCount;
    {
        auto unlock = obScopeExit([this] { --FLockCount; });
        std::wstring value = FEditIntf ? FEditIntf->GetValueAsText() : std::wstring();
        treeList->DoEditing(FParams.ColumnIndex, FParams.RowIndex, value);
        // The node is looked up again after DoEditing because the handler may change the rows;
        // when the row is gone the value is not stored, but DoEdited still fires.
        if (TORBTreeListNode *node = EditingNode()) node->SetValue(FParams.ColumnIndex, value);
        treeList->DoEdited(FParams.ColumnIndex, FParams.RowIndex);
    }
    // notify is true, so NodeValuesChanged runs for the edited column.
    Close(0, true);
}

void TORBTreeListEditingController::ApplyEdit() {
    // FEdit is passed as the sender so that Apply's sender check passes.
    if (IsEditing()) Apply(FEdit);
}

void TORBTreeListEditingController::Cancel(TObject *sender) {
    if (IsEditing() && sender == FEdit) Close(0, false);
}

void TORBTreeListEditingController::KeyDown(TObject *sender, uint16_t &key, TShiftState shift) {
    if (!IsEditing() || sender != FEdit) return;
    TORBTreeListSubClass *treeList = TreeList();
    treeList->DoEditKeyDown(key, shift);
    // The key is read after DoEditKeyDown, so a handler that changes it changes what happens here.
    switch (key) {
    case VK_RETURN:
        // Zeroing the key stops the editor from also handling it.
        key = 0;
        Apply(sender);
        break;
    case VK_ESCAPE:
        key = 0;
        Cancel(sender);
        break;
    case VK_UP:
    case VK_DOWN: {
        // An editor that moves its own caret between lines keeps the arrows.
        auto *control = dynamic_cast<TWinControl *>(FEdit);
        if (control && (control->Perform(WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS)) break;
        // The edit is applied, then the key is replayed to the tree list as a down and up pair so
        // the focus moves to the next row; the copies are needed because those calls take the key
        // by reference.
        const uint16_t pressed = key;
        key = 0;
        Apply(sender);
        uint16_t down = pressed;
        treeList->KeyDown(down, shift);
        uint16_t up = pressed;
        treeList->KeyUp(up, shift);
        break;
    }
    default:
        break;
    }
}

void TORBTreeListEditingController::Close(TORBCompoundControlChanges changes, bool notify) {
    // Calls made while locked return here; StartEditing and Apply close again once they unlock.
    if (!IsEditing() || FLockCount > 0) return;
    TORBTreeListSubClass *treeList = TreeList();
    // Focus is read before the editor is hidden and freed, since that can move the focus away.
    const bool hadFocus = !treeList->IsDestroying() && treeList->GetFocused();
    const int32_t columnIndex = FParams.ColumnIndex;
    TComponent *edit = FEdit;
    FEditIntf = nullptr;
    FEdit = nullptr;
    // During the tree list's destruction the editor is freed at once, with no notification,
    // scrolling or refocusing.
    if (treeList->IsDestroying()) {
        FreeObject(edit);
        return;
    }
    FreeEdit(edit);
    if (notify) treeList->NodeValuesChanged(columnIndex);
    // Unless the change is a viewport one, the focused node is scrolled into view.
    if (!(changes & cccnViewport)) treeList->MakeVisible(treeList->FocusedNode());
    if (hadFocus && treeList->Container()->CanFocus()) treeList->Container()->SetFocus();
}

void TORBTreeListEditingController::FreeEdit(TComponent *edit) {
    if (!edit) return;
    // Out of sight at once; freed later, since it may be the sender of the message that
    // closed it.
    if (auto *control = dynamic_cast<TControl *>(edit)) control->SetVisible(false);
    TORBMainThread::RunAsyncProc([edit] { FreeObject(edit); }, this);
}
