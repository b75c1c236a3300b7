/*
 * Implements combo boxes whose popup is a tree list with one root node per item, where each node's
 * Tag holds the item's index. Opening calls DoDropDown, which fills the items through Populate.
 * CreateDropDownWindow then builds a TORBComboBoxDropDown, whose AfterConstruction clears the list
 * and refills it through PopulateList and AddItem; Prepared lets OnPrepareDropDownList adjust the
 * list and focuses the selected node. A click or Enter leads through SelectFocusedNode,
 * SetItemIndex, ChangeItemIndex and ItemIndexChanged, which syncs the open list and fires OnSelect
 * unless FSelectLock is above zero or the control is loading. TORBComboBox keeps its text and
 * ItemIndex following each other through SetTextCore, ItemsChanged and ItemIndexChanged. While
 * loading, the index is held in FLoadedItemIndex and only applied in Loaded.
 */
#include "ORB.UI.Controls.ComboBox.h"

#include "ORB.MUI.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.ContentCells.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "Finally.h"
#include "ImageList.h"
#include "UpdateBracket.h"

#include <algorithm>

namespace {

// SetDropDownListSize clamps into this range, so 0 becomes 1 and 40 becomes 25.
constexpr int32_t kMinDropDownListSize = 1;
constexpr int32_t kMaxDropDownListSize = 25;
// AdjustSize also falls back to this height when nodes exist but no rows were measured.
constexpr int32_t kEmptyDropDownHeight = 2; // a list without nodes still shows its frame line

// True only when Shift, Alt and Ctrl are all released; arrow keys step through the items only
// without modifiers.
bool NoModifiers(TShiftState shift) {
    return !shift.Contains(TShiftStateItem::ssShift) && !shift.Contains(TShiftStateItem::ssAlt) &&
           !shift.Contains(TShiftStateItem::ssCtrl);
}

// Every change of the list's options inside one update of the list.
template <typename Proc> void WithListUpdate(TORBTreeList *list, Proc proc) {
    TORBTreeListSubClass *subClass = list->TreeListSubClass();
    obWithUpdate(*subClass, [&] { proc(subClass); });
}

} // namespace

// ---------------------------------------------------------------------------------------
// TORBCustomComboBoxDropDown

TORBCustomComboBoxDropDown::TORBCustomComboBoxDropDown(TComponent *owner)
    : TORBPopupWindow(owner), FComboBox(dynamic_cast<TORBCustomComboBox *>(owner)) {
    // dynamic_cast yields null for any owner that is not a combo box, so FComboBox is never null
    // once construction succeeds.
    if (!FComboBox) throw EInvalidCast();
}

void TORBCustomComboBoxDropDown::AfterConstruction() {
    TORBPopupWindow::AfterConstruction();
    // The rows are measured at the width the popup will have.
    SetWidth(FComboBox->Width());
    FList = NewComponent<TORBTreeList>(this);
    FList->SetAlign(TAlign::alClient);
    FList->SetParent(this);
    // The object under the press is remembered so the release can be compared with it.
    FList->SetOnMouseDown(
        [this](TObject *, TMouseButton, TShiftState, int x, int y) { FMouseDownObject = FList->ObjectAtPos(x, y); });
    FList->SetOnMouseUp([this](TObject *, TMouseButton, TShiftState, int x, int y) {
        // A click counts only when press and release hit the same non-null object, so a drag from
        // one node to another chooses nothing.
        TObject *obj = FList->ObjectAtPos(x, y);
        if (obj && obj == FMouseDownObject) ClickAtObject(obj);
    });
    // The derived class fills the rows first; the view options below are then set inside one
    // update.
    InitializeList(FList);
    WithListUpdate(FList, [this](TORBTreeListSubClass *subClass) {
        // Only rows show, without a header.
        subClass->OptionsView()->Columns()->SetVisible(false);
        subClass->OptionsView()->Nodes()->SetGridLines({});
        subClass->OptionsBehavior()->SetHotTrack(true);
        subClass->OptionsBehavior()->SetIncSearchColumnIndex(0);
        // Sorting stays off so that node order matches item order and therefore each Tag.
        subClass->OptionsBehavior()->SetSortingMode(TORBTreeListSortingMode::tlsmDisabled);
        FList->SetStyle(FComboBox->StyleDropDownList());
        FList->SetStyleInplaceEdit(FComboBox->Style());
        FList->SetStyleScrollBox(FComboBox->StyleDropDownListScrollBox());
    });
    // Keyboard input goes to the list, so Enter, the arrows and incremental search act on it.
    SetActiveControl(FList);
}

void TORBCustomComboBoxDropDown::AdjustSize() {
    int32_t height = kEmptyDropDownHeight;
    if (FList && FList->TreeListSubClass()->GetRootNode()->ChildrenCount() > 0) {
        // The handle and a full refresh are needed so that the view info holds measured content
        // cells before they are read.
        FList->HandleNeeded();
        FList->FullRefresh();
        auto *view = dynamic_cast<TORBTreeListViewInfo *>(FList->TreeListSubClass()->ViewInfo());
        TORBCompoundControlContentCellList *cells = view ? view->GetContentCells() : nullptr;
        // At most DropDownListSize rows are measured; for example, 20 cells with a size of 8 give
        // count 8.
        const int32_t count = cells ? std::min(cells->Count(), FComboBox->DropDownListSize()) : 0;
        if (count > 0) {
            TORBCompoundControlBaseContentCell *first = cells->Items(0);
            TORBCompoundControlBaseContentCell *last = cells->Items(count - 1);
            const RECT &rows = view->Content()->RowsArea();
            // The frame is whatever part of the list's height is not rows area: a list 200 high
            // with a rows area 196 high gives 4.
            const int32_t frame = FList->Height() - (rows.bottom - rows.top);
            // For 8 rows of 18 pixels starting at top 0: 7*18 + 18 - 0 + 4 = 148.
            height = last->Top() + last->Height() - first->Top() + frame;
        }
    }
    SetHeight(height);
}

void TORBCustomComboBoxDropDown::SelectFocusedNode() {
    auto alive = AliveToken();
    // If the owner is not a basic combo box, no item is set, but the popup still closes.
    auto *combo = dynamic_cast<TORBBasicComboBox *>(FComboBox);
    // Without a focused node nothing is chosen.
    if (TORBTreeListNode *node = FList->TreeListSubClass()->FocusedNode(); node && combo)
        combo->SetItemIndex(static_cast<int32_t>(node->Tag()));
    // The choice may have closed the combo box's popup already (its handler may do anything).
    if (!alive.expired()) ClosePopup();
}

void TORBCustomComboBoxDropDown::SyncFocusedNode(int32_t index) {
    TORBTreeListSubClass *subClass = FList->TreeListSubClass();
    TORBTreeListNode *root = subClass->GetRootNode();
    // Linear scan by Tag; for -1 or an index with no node nothing matches, and the focus is left
    // as it was.
    for (int32_t i = 0; i < root->ChildrenCount(); ++i) {
        TORBTreeListNode *node = root->Children(i);
        if (node->Tag() != index) continue;
        subClass->SetFocusedNode(node);
        return;
    }
}

// ---------------------------------------------------------------------------------------
// TORBBasicComboBoxDropDown

TORBBasicComboBox *TORBBasicComboBoxDropDown::BasicComboBox() const {
    return static_cast<TORBBasicComboBox *>(ComboBox());
}

void TORBBasicComboBoxDropDown::AfterConstruction() {
    TORBCustomComboBoxDropDown::AfterConstruction();
    WithListUpdate(List(), [](TORBTreeListSubClass *subClass) {
        // Group rows cannot take focus, so Enter and clicks only reach item nodes.
        subClass->OptionsBehavior()->SetGroupsFocus(false);
        subClass->OptionsBehavior()->SetIncSearchMode(TORBIncrementalSearchMode::ismFilter);
    });
    List()->SetOnCustomDrawNode(
        [this](TObject *, TCanvas *canvas, const RECT &r, TORBTreeListNode *node, bool &handled) {
            // The node's Tag is passed as the item index, and the handler's answer becomes
            // handled.
            handled = BasicComboBox()->DoCustomDrawItem(canvas, r, static_cast<int32_t>(node->Tag()));
        });
    List()->SetOnKeyUp([this](TObject *, uint16_t &key, TShiftState) {
        // Enter chooses the focused node, which the arrows or a filtered search have moved.
        if (key == VK_RETURN) SelectFocusedNode();
    });
}

void TORBBasicComboBoxDropDown::InitializeList(TORBTreeList *list) {
    WithListUpdate(list, [this, list](TORBTreeListSubClass *subClass) {
        // Clearing first lets the list be rebuilt from nothing.
        subClass->Clear();
        // Grouping is on only while the combo box has an OnGetDisplayItemGroupName handler; each
        // node's group name is asked for by its Tag.
        const bool grouped = static_cast<bool>(BasicComboBox()->OnGetDisplayItemGroupName());
        subClass->OptionsBehavior()->SetGroups(grouped);
        if (grouped)
            subClass->SetOnGetNodeGroup([this](TObject *, TORBTreeListNode *node, std::wstring &name) {
                BasicComboBox()->DoGetDisplayItemGroupName(static_cast<int32_t>(node->Tag()), name);
            });
        else
            subClass->SetOnGetNodeGroup(nullptr);
        PopulateList(list);
    });
}

void TORBBasicComboBoxDropDown::ClickAtObject(TObject *obj) {
    auto *node = dynamic_cast<TORBTreeListNode *>(obj);
    // Clicks on anything but a node, such as group rows or empty space, are ignored.
    if (!node) return;
    // The node must be focused first, because SelectFocusedNode reads the focused node.
    List()->TreeListSubClass()->SetFocusedNode(node);
    SelectFocusedNode();
}

TORBTreeListNode *TORBBasicComboBoxDropDown::AddItem(TORBTreeList *list, std::wstring text) {
    TORBTreeListNode *root = list->TreeListSubClass()->GetRootNode();
    // Appending at the child count numbers the nodes 0, 1, 2… in call order; for example, the
    // third call gets index 2.
    const int32_t index = root->ChildrenCount();
    // text is taken by value, so OnGetDisplayItemName can rewrite the shown name without touching
    // the item.
    BasicComboBox()->DoGetDisplayItemName(index, text);
    TORBTreeListNode *node = root->AddChild({text});
    node->SetTag(index);
    return node;
}

// ---------------------------------------------------------------------------------------
// TORBCustomComboBox

TORBCustomComboBox::TORBCustomComboBox(TComponent *owner, bool inplaceMode)
    : TORBCustomDropDownEdit(owner, inplaceMode) {}

void TORBCustomComboBox::AfterConstruction() {
    // The style objects are made before the base AfterConstruction runs.
    FStyleDropDownList = New<TORBStyleTreeList>(this);
    FStyleDropDownListScrollBox = New<TORBStyleScrollBox>(this);
    TORBCustomDropDownEdit::AfterConstruction();
}

void TORBCustomComboBox::SetDropDownListSize(int32_t value) {
    FDropDownListSize = std::clamp(value, kMinDropDownListSize, kMaxDropDownListSize);
}

void TORBCustomComboBox::KeyDown(uint16_t &key, TShiftState shift) {
    if (obIsDropDownKey(key, shift)) {
        // A zeroed key tells the callers and TORBBasicComboBox::KeyDown that the key was used.
        key = 0;
        SetDroppedDown(true);
        return;
    }
    TORBCustomDropDownEdit::KeyDown(key, shift);
}

void TORBCustomComboBox::ShowDropDownWindow() {
    auto alive = AliveToken();
    TORBCustomDropDownEdit::ShowDropDownWindow();
    // The base may run handlers that destroy the control or leave no window; then nothing more is
    // touched.
    if (alive.expired() || !ComboDropDown()) return;
    TORBTreeListSubClass *subClass = ComboDropDown()->List()->TreeListSubClass();
    // The focus was synced before showing, so its node is scrolled into view only now.
    if (TORBTreeListNode *node = subClass->FocusedNode()) subClass->MakeVisible(node);
}

void TORBCustomComboBox::WndProc(TMessage &message) {
    TORBCustomDropDownEdit::WndProc(message);
    // Up and Down choose the item: the dialog manager must leave them to the combo box.
    if (message.Msg == WM_GETDLGCODE) message.Result |= DLGC_WANTARROWS;
}

// ---------------------------------------------------------------------------------------
// TORBBasicComboBox

bool TORBBasicComboBox::IsLoading() const { return ComponentState().Contains(TComponentStateItem::csLoading); }

// With 3 items the range is [-1, 2]: 7 gives 2 and -5 gives -1. With no items every value gives
// -1.
int32_t TORBBasicComboBox::ClampItemIndex(int32_t value) { return std::clamp(value, -1, GetCount() - 1); }

void TORBBasicComboBox::SetItemIndex(int32_t value) {
    // While loading, the items may not exist yet, so the value is held unclamped; Loaded applies
    // it later.
    if (IsLoading()) {
        ChangeItemIndex(value);
        return;
    }
    value = ClampItemIndex(value);
    // An unchanged index raises no events.
    if (value != FItemIndex) ChangeItemIndex(value);
}

void TORBBasicComboBox::ChangeItemIndex(int32_t value) {
    if (IsLoading()) {
        FLoadedItemIndex = value;
        return;
    }
    // Clamped here again because ChangeItemIndex is virtual and is reached from other paths as
    // well.
    FItemIndex = ClampItemIndex(value);
    auto alive = AliveToken();
    ItemIndexChanged();
    // The handlers may have destroyed the control, so it repaints only if it is still alive.
    if (!alive.expired()) Invalidate();
}

// No list sync, no OnSelect and no repaint.
void TORBBasicComboBox::StoreItemIndex(int32_t value) { FItemIndex = ClampItemIndex(value); }

void TORBBasicComboBox::ItemIndexChanged() {
    if (ComboDropDown()) ComboDropDown()->SyncFocusedNode(FItemIndex);
    if (FSelectLock == 0 && !IsLoading()) DoSelect();
}

void TORBBasicComboBox::WithSelectLock(const std::function<void()> &proc) {
    // A counter rather than a flag, so nested locks keep OnSelect held back until the outermost
    // one ends.
    ++FSelectLock;
    // The scope guard decrements even when proc throws.
    auto unlock = obScopeExit([this] { --FSelectLock; });
    proc();
}

void TORBBasicComboBox::Loaded() {
    TORBCustomComboBox::Loaded();
    // The held index is now clamped against the loaded items and raises events as any change does.
    SetItemIndex(FLoadedItemIndex);
}

void TORBBasicComboBox::Populate() {
    // OnPopulate is asked only while there are no items, so lazily filled items are built once.
    if (GetCount() == 0 && FOnPopulate) FOnPopulate(this);
}

void TORBBasicComboBox::DoDeleteItemObject(TObject *obj) {
    if (FOnDeleteItemObject) FOnDeleteItemObject(this, obj);
}

bool TORBBasicComboBox::DoCustomDrawItem(TCanvas *canvas, const RECT &r, int32_t index) {
    bool handled = false;
    // Without a handler, default drawing is left in place (false).
    if (FOnCustomDrawItem) FOnCustomDrawItem(this, canvas, r, index, handled);
    return handled;
}

void TORBBasicComboBox::DoGetDisplayItemName(int32_t index, std::wstring &text) {
    if (FOnGetDisplayItemName) FOnGetDisplayItemName(this, index, text);
}

void TORBBasicComboBox::DoGetDisplayItemGroupName(int32_t index, std::wstring &text) {
    if (FOnGetDisplayItemGroupName) FOnGetDisplayItemGroupName(this, index, text);
}

void TORBBasicComboBox::DoPrepareDropDownList(TORBTreeList *list) {
    if (FOnPrepareDropDownList) FOnPrepareDropDownList(this, list);
}

void TORBBasicComboBox::DoSelect() {
    if (FOnSelect) FOnSelect(this);
}

TORBPopupWindow *TORBBasicComboBox::Prepared(TORBBasicComboBoxDropDown *dropDown) {
    // The list is already built and filled, so the handler sees every node; the focus is synced
    // afterwards, over anything the handler focused.
    DoPrepareDropDownList(dropDown->List());
    dropDown->SyncFocusedNode(FItemIndex);
    return dropDown;
}

void TORBBasicComboBox::DoDropDown() {
    // Items must exist before the base opens the window, since the list is built from them.
    Populate();
    TORBCustomComboBox::DoDropDown();
}

void TORBBasicComboBox::GetDisplayText(const std::wstring &text, std::wstring &result) {
    TORBCustomComboBox::GetDisplayText(text, result);
    // The name event only rewrites the shown text while an item is selected.
    if (FOnGetDisplayItemName && FItemIndex >= 0) FOnGetDisplayItemName(this, FItemIndex, result);
}

void TORBBasicComboBox::KeyDown(uint16_t &key, TShiftState shift) {
    auto alive = AliveToken();
    // The base runs first and may open the list and zero the key (F4, Alt+Down).
    TORBCustomComboBox::KeyDown(key, shift);
    if (alive.expired() || key == 0 || !NoModifiers(shift) || (key != VK_UP && key != VK_DOWN)) return;
    Populate();
    // From -1, both Up (max(-2, 0)) and Down (min(0, count-1)) select item 0; with no items Down
    // gives -1.
    const int32_t index = key == VK_UP ? std::max(FItemIndex - 1, 0) : std::min(FItemIndex + 1, GetCount() - 1);
    // The key is consumed even when the index cannot move.
    key = 0;
    if (index == FItemIndex) return;
    SetItemIndex(index);
    // The text of the new item is selected, unless a handler destroyed the control.
    if (!alive.expired()) SelectAll();
}

bool TORBBasicComboBox::DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) {
    if (TORBCustomComboBox::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
    Populate();
    // Wheel up steps back and wheel down steps forward; the forward step is left to SetItemIndex's
    // clamping.
    SetItemIndex(wheelDelta > 0 ? std::max(FItemIndex - 1, 0) : FItemIndex + 1);
    // The wheel is consumed even when the index does not change.
    return true;
}

// ---------------------------------------------------------------------------------------
// TORBComboBoxStrings

TORBComboBoxStrings::TORBComboBoxStrings(TORBComboBox *comboBox) : FComboBox(comboBox) {
    // Any change to the strings moves ItemIndex to the item that equals the current text.
    SetOnChange([this](TObject *) { FComboBox->ItemsChanged(); });
}

void TORBComboBoxStrings::Clear() {
    // Objects are reported from the last item to the first, before the strings are removed.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (TObject *obj = Objects(i)) FComboBox->DoDeleteItemObject(obj);
    TStringList::Clear();
}

void TORBComboBoxStrings::Delete(int32_t index) {
    // An out-of-range index reports no object; TStringList::Delete then handles the index as it
    // is.
    if (index >= 0 && index < Count())
        if (TObject *obj = Objects(index)) FComboBox->DoDeleteItemObject(obj);
    TStringList::Delete(index);
}

// ---------------------------------------------------------------------------------------
// TORBComboBox

TORBComboBox::TORBComboBox(TComponent *owner, bool inplaceMode) : TORBBasicComboBox(owner, inplaceMode) {}

void TORBComboBox::AfterConstruction() {
    // The items exist before the base class's AfterConstruction runs.
    FItems = New<TORBComboBoxStrings>(this);
    TORBBasicComboBox::AfterConstruction();
}

void TORBComboBox::BeforeDestruction() {
    if (FItems) {
        // The items go without moving the selection of a combo box that is going.
        FItems->SetOnChange(nullptr);
        // Objects are still passed to OnDeleteItemObject; only the OnChange reaction is gone.
        FItems->Clear();
    }
    TORBBasicComboBox::BeforeDestruction();
}

// IndexOf gives -1 when no item equals the text.
void TORBComboBox::ItemsChanged() { SetItemIndex(FItems->IndexOf(Text())); }

void TORBComboBox::SetItemIndex(int32_t value) {
    // Loading or a different clamped index goes the normal way, with OnSelect.
    if (IsLoading() || ClampItemIndex(value) != ItemIndex()) {
        TORBBasicComboBox::SetItemIndex(value);
        return;
    }
    // The same item: its text may have changed (or been overtyped), so it is shown again.
    if (FItems->Count() > 0) WithSelectLock([this] { ItemIndexChanged(); });
}

void TORBComboBox::ItemIndexChanged() {
    // The text is set before the base reaction, so OnSelect already sees the item's text; -1 gives
    // empty text.
    SetText(ItemIndex() >= 0 ? FItems->Get(ItemIndex()) : std::wstring());
    TORBBasicComboBox::ItemIndexChanged();
}

void TORBComboBox::SetTextCore(const std::wstring &value) {
    // The text is cleared first, so in list mode a value that names no item leaves it empty.
    TORBBasicComboBox::SetTextCore(std::wstring());
    const int32_t index = ItemIndex();
    // The index is looked up again only if the current item does not already equal value; this is
    // stored without events.
    if (index < 0 || index >= FItems->Count() || FItems->Get(index) != value) StoreItemIndex(FItems->IndexOf(value));
    // Example: with items {"a","b"}, SetText("c") leaves empty text in cbmList, but shows "c" with
    // index -1 in cbmEdit.
    if (FMode == TORBComboBoxMode::cbmList && ItemIndex() < 0) return;
    TORBBasicComboBox::SetTextCore(value);
}

void TORBComboBox::SetMode(TORBComboBoxMode value) {
    if (FMode == value) return;
    FMode = value;
    if (FMode == TORBComboBoxMode::cbmEdit) {
        // Only edit mode has an inner edit for typing.
        if (!InnerControl() && CanCreateInnerControl()) AttachInnerControl(CreateInnerControl());
    } else {
        // List mode offers only items, so they are filled before the inner edit goes.
        Populate();
        DestroyInnerControl();
    }
    Recalculate();
}

bool TORBComboBox::CanCreateInnerControl() {
    return FMode == TORBComboBoxMode::cbmEdit && TORBCustomTextEdit::CanCreateInnerControl();
}

TOwned<TWinControl> TORBComboBox::CreateInnerControl() {
    TOwned<TWinControl> inner = TORBCustomTextEdit::CreateInnerControl();
    auto *edit = static_cast<TORBInnerEdit *>(inner.get());
    // Completion first, so that the text edit stores the completed text.
    edit->SetOnChange([this, own = edit->OnChange()](TObject *sender) {
        CompleteText();
        if (own) own(sender);
    });
    return inner;
}

void TORBComboBox::CompleteText() {
    // FCompleting stops the recursion caused by the edit's OnChange firing when SetText is called
    // below.
    if (FCompleting || FMode != TORBComboBoxMode::cbmEdit || !FAutoComplete || UpdateCount() > 0) return;
    // No completion after Delete, Backspace or a modified key, so deleted text is not filled in
    // again.
    if (FLastKey == 0 || FLastKey == VK_DELETE || FLastKey == VK_BACK) return;
    TORBInnerEdit *inner = InnerEdit();
    if (!inner) return;
    FCompleting = true;
    auto completed = obScopeExit([this] { FCompleting = false; });
    Populate();
    const std::wstring typed = inner->Text();
    int32_t found = -1;
    // First item that starts with the typed text; empty typed text matches nothing.
    for (int32_t i = 0; !typed.empty() && i < FItems->Count() && found < 0; ++i)
        if (FItems->Get(i).compare(0, typed.size(), typed) == 0) found = i;
    if (found < 0) {
        // The typed text stays as it is; it only names no item.
        StoreItemIndex(-1);
    } else {
        const std::wstring item = FItems->Get(found);
        SetItemIndex(found);
        // Fetched again because SetItemIndex's handlers run in between.
        if (TORBInnerEdit *edit = InnerEdit()) {
            edit->SetText(item);
            // Example: typed "Ap" matching "Apple" selects the 3 characters "ple" from position 2,
            // so the next keystroke replaces them.
            edit->SetSelStart(static_cast<int32_t>(typed.size()));
            edit->SetSelLength(static_cast<int32_t>(item.size() - typed.size()));
        }
    }
}

TORBPopupWindow *TORBComboBox::CreateDropDownWindow() { return Prepared(NewComponent<TORBComboBoxDropDown>(this)); }

bool TORBComboBox::IsDropDownArea(int32_t x, int32_t y) {
    // In edit mode, no point counts as a drop-down area here.
    return FMode == TORBComboBoxMode::cbmList && TORBBasicComboBox::IsDropDownArea(x, y);
}

void TORBComboBox::KeyDown(uint16_t &key, TShiftState shift) {
    const bool plain = !shift.Contains(TShiftStateItem::ssAlt) && !shift.Contains(TShiftStateItem::ssCtrl);
    // Recorded before the base may zero the key; Alt and Ctrl combinations record 0, which blocks
    // completion.
    FLastKey = plain ? key : 0;
    TORBBasicComboBox::KeyDown(key, shift);
}

void TORBComboBox::Localize(const std::wstring &section) {
    // Changing the items moves ItemIndex through ItemsChanged, so the old index is put back
    // without firing OnSelect.
    WithSelectLock([&] {
        const int32_t index = ItemIndex();
        TORBBasicComboBox::Localize(section);
        LangApplyToItems(section, FItems.get());
        SetItemIndex(index);
    });
}

// ---------------------------------------------------------------------------------------
// TORBComboBoxDropDown

void TORBComboBoxDropDown::AfterConstruction() {
    TORBBasicComboBoxDropDown::AfterConstruction();
    auto *combo = static_cast<TORBComboBox *>(ComboBox());
    // Incremental search uses column -1 when AutoComplete is off.
    List()->OptionsBehavior()->SetIncSearchColumnIndex(combo->AutoComplete() ? 0 : -1);
}

void TORBComboBoxDropDown::PopulateList(TORBTreeList *list) {
    TORBComboBoxStrings *items = static_cast<TORBComboBox *>(ComboBox())->Items();
    // One node per string, in item order, so each Tag is the string's index.
    for (int32_t i = 0; i < items->Count(); ++i) AddItem(list, items->Get(i));
}

// ---------------------------------------------------------------------------------------
// Search adapters

bool TORBBasicComboBoxUIInsightAdapter::GetCaption(TObject *obj, std::wstring &s) const {
    auto *combo = dynamic_cast<TORBBasicComboBox *>(obj);
    // Any selected item, or empty text, gives no caption.
    if (!combo || combo->ItemIndex() != -1) return false;
    s = combo->Text();
    return !s.empty();
}

void TORBComboBoxUIInsightAdapter::GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const {
    TORBBasicComboBoxUIInsightAdapter::GetChildren(obj, builder);
    auto *combo = dynamic_cast<TORBComboBox *>(obj);
    if (!combo) return;
    // Each item string becomes a search candidate that leads to the combo box.
    for (int32_t i = 0; i < combo->Items()->Count(); ++i) builder->AddCandidate(combo, combo->Items()->Get(i));
}

void InitializeORBUIControlsComboBox() {
    // Each combo box class gets its own search adapter.
    TORBUIInsight::Register(ClassOf<TORBBasicComboBox>(), obUIInsightAdapterClass<TORBBasicComboBoxUIInsightAdapter>());
    TORBUIInsight::Register(ClassOf<TORBComboBox>(), obUIInsightAdapterClass<TORBComboBoxUIInsightAdapter>());
    // Style and StyleButton are the edit's, described with it.
    TRTTI::RegisterType<TORBComboBox>({
        obRttiPublished<bool>(L"AutoComplete", true),
        obRttiPublished<bool>(L"AutoSize", true),
        obRttiPublished<bool>(L"Borders", true),
        obRttiProperty<&TORBComboBox::Buttons>(L"Buttons", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBComboBox::ButtonsImages, &TORBComboBox::SetButtonsImages>(L"ButtonsImages",
                                                                                      TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"DropDownListSize", 8),
        obRttiPublished<TORBEditInputMask>(L"InputMask", TORBEditInputMask::eimText),
        obRttiPublished<TStrings *>(L"Items"),
        obRttiPublished<int32_t>(L"ItemIndex", -1),
        obRttiPublished<int32_t>(L"MaxLength", 0),
        obRttiPublished<TORBComboBoxMode>(L"Mode", TORBComboBoxMode::cbmEdit),
        obRttiPublished<bool>(L"ReadOnly", false),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBStyleTreeList *>(L"StyleDropDownList"),
        obRttiPublished<TORBStyleScrollBox *>(L"StyleDropDownListScrollBox"),
        obRttiPublished<std::wstring>(L"Text"),
        obRttiPublishedEvent(L"OnChange"),
        obRttiPublishedEvent(L"OnCustomDraw"),
        obRttiPublishedEvent(L"OnCustomDrawItem"),
        obRttiPublishedEvent(L"OnDeleteItemObject"),
        obRttiPublishedEvent(L"OnDropDown"),
        obRttiPublishedEvent(L"OnGetDisplayItemGroupName"),
        obRttiPublishedEvent(L"OnGetDisplayItemName"),
        obRttiPublishedEvent(L"OnPrepareDropDownList"),
        obRttiPublishedEvent(L"OnSelect"),
    });
}

// Removes the RTTI registered for TORBComboBox.
void FinalizeORBUIControlsComboBox() { TRTTI::UnregisterType(ClassOf<TORBComboBox>()); }
