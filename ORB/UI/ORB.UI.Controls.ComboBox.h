// ORB.UI.Controls.ComboBox.h — the skinned combo box.
//
//   TORBCustomComboBox   a drop-down edit whose drop-down window holds a tree list, one
//                        node per item (the node's Tag is the item's index); the styles of
//                        that list and its height in rows.
//   TORBBasicComboBox    the selected item (ItemIndex), the item events, choosing by the
//                        keyboard and the wheel; how many items there are is a descendant's.
//   TORBComboBox         items as strings, typed text (cbmEdit) or items only (cbmList),
//                        completion of typed text from the items.
//   The drop-down windows TORBCustomComboBoxDropDown, TORBBasicComboBoxDropDown and
//   TORBComboBoxDropDown build and fill the list each time the combo box opens.
//
// Main thread only.
#pragma once

#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Insight.h"

#include "Strings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <windows.h>

class TORBTreeList;
class TORBCustomComboBox;

enum class TORBComboBoxMode : uint8_t { cbmEdit = 0, cbmList = 1 };

using TORBComboBoxCustomDrawItemEvent =
    std::function<void(TObject *sender, TCanvas *canvas, const RECT &r, int32_t index, bool &handled)>;
using TORBComboBoxDeleteItemObjectEvent = std::function<void(TObject *sender, TObject *itemObject)>;
using TORBComboBoxGetDisplayItemNameEvent = std::function<void(TObject *sender, int32_t index, std::wstring &text)>;
using TORBComboBoxPrepareDropDownListEvent = std::function<void(TObject *sender, TORBTreeList *list)>;

// ---- Drop-down windows ------------------------------------------------------------------------

// The popup of a combo box: a tree list over its whole client area. A node chosen by a click
// (pressed and released on the same node) or by Enter becomes the combo box's item.
class TORBCustomComboBoxDropDown : public TORBPopupWindow {
public:
    // EInvalidCast unless owner is a combo box.
    explicit TORBCustomComboBoxDropDown(TComponent *owner);
    // Builds the list (InitializeList and the list options), then lets the combo box prepare
    // it and focuses the node of the selected item.
    void AfterConstruction() override;

    TORBCustomComboBox *ComboBox() const { return FComboBox; }
    TORBTreeList *List() const { return FList; }
    TObject *MouseDownObject() const { return FMouseDownObject; }

    // The height of the first min(node count, DropDownListSize) rows plus the list's frame;
    // 2 without nodes.
    void AdjustSize() override;
    // The combo box's item becomes the focused node's; then the popup closes.
    void SelectFocusedNode();
    // The root child whose Tag is index becomes the focused node (none for -1).
    void SyncFocusedNode(int32_t index);

protected:
    ~TORBCustomComboBoxDropDown() override = default;

    virtual void ClickAtObject(TObject *) {}
    virtual void InitializeList(TORBTreeList *list) = 0;

private:
    TORBCustomComboBox *FComboBox;
    TORBTreeList *FList = nullptr;
    TObject *FMouseDownObject = nullptr;
};

class TORBBasicComboBox;

class TORBBasicComboBoxDropDown : public TORBCustomComboBoxDropDown {
public:
    using TORBCustomComboBoxDropDown::TORBCustomComboBoxDropDown;
    void AfterConstruction() override;

    TORBBasicComboBox *BasicComboBox() const;

protected:
    ~TORBBasicComboBoxDropDown() override = default;

    // Clears the list (grouping it when the combo box names groups) and fills it.
    void InitializeList(TORBTreeList *list) override;
    void ClickAtObject(TObject *obj) override;
    virtual void PopulateList(TORBTreeList *list) = 0;
    // A root node for the item at the next index, with its display name; returns the node.
    TORBTreeListNode *AddItem(TORBTreeList *list, std::wstring text);
};

// ---- Combo boxes ------------------------------------------------------------------------------

class TORBCustomComboBox : public TORBCustomDropDownEdit {
public:
    explicit TORBCustomComboBox(TComponent *owner, bool inplaceMode = false);
    void AfterConstruction() override;

    // Rows the open list shows at once: 1 to 25, default 8.
    int32_t DropDownListSize() const { return FDropDownListSize; }
    void SetDropDownListSize(int32_t value);
    TORBStyleTreeList *StyleDropDownList() const { return FStyleDropDownList.get(); }
    void SetStyleDropDownList(const TORBStyleTreeList *value) { FStyleDropDownList->Assign(value); }
    TORBStyleScrollBox *StyleDropDownListScrollBox() const { return FStyleDropDownListScrollBox.get(); }
    void SetStyleDropDownListScrollBox(const TORBStyleScrollBox *value) { FStyleDropDownListScrollBox->Assign(value); }
    // The drop-down window of the combo box while it is open.
    TORBCustomComboBoxDropDown *ComboDropDown() const {
        return static_cast<TORBCustomComboBoxDropDown *>(DropDownWindow());
    }

protected:
    ~TORBCustomComboBox() override = default;

    // F4, or Alt+Down, opens the list.
    void KeyDown(uint16_t &key, TShiftState shift) override;
    // The focused node is scrolled into view once the list shows.
    void ShowDropDownWindow() override;
    void WndProc(TMessage &message) override;

private:
    int32_t FDropDownListSize = 8;
    TOwned<TORBStyleTreeList> FStyleDropDownList;
    TOwned<TORBStyleScrollBox> FStyleDropDownListScrollBox;
};

class TORBBasicComboBox : public TORBCustomComboBox {
public:
    using TORBCustomComboBox::TORBCustomComboBox;

    // An in-place combo box whose choice applies the edit.
    template <typename T> static T *CreateInplace(const TORBInplaceInfo &params) {
        T *combo = TORBCustomEdit::CreateInplace<T>(params);
        combo->SetOnSelect(params.OnApply);
        combo->InplaceCreated();
        return combo;
    }

    int32_t ItemIndex() const { return FItemIndex; }
    // Clamped to [-1, count - 1]; a change fires OnSelect (not while loading or locked).
    virtual void SetItemIndex(int32_t value);
    int32_t LoadedItemIndex() const { return FLoadedItemIndex; }
    virtual int32_t GetCount() = 0;
    // Asks OnPopulate for items when there are none.
    void Populate();

    void Loaded() override;

    virtual void DoDeleteItemObject(TObject *obj);
    virtual bool DoCustomDrawItem(TCanvas *canvas, const RECT &r, int32_t index);
    virtual void DoGetDisplayItemName(int32_t index, std::wstring &text);
    virtual void DoGetDisplayItemGroupName(int32_t index, std::wstring &text);
    virtual void DoPrepareDropDownList(TORBTreeList *list);
    virtual void DoSelect();

    const TORBComboBoxCustomDrawItemEvent &OnCustomDrawItem() const { return FOnCustomDrawItem; }
    void SetOnCustomDrawItem(TORBComboBoxCustomDrawItemEvent h) { FOnCustomDrawItem = std::move(h); }
    const TORBComboBoxDeleteItemObjectEvent &OnDeleteItemObject() const { return FOnDeleteItemObject; }
    void SetOnDeleteItemObject(TORBComboBoxDeleteItemObjectEvent h) { FOnDeleteItemObject = std::move(h); }
    const TORBComboBoxGetDisplayItemNameEvent &OnGetDisplayItemGroupName() const { return FOnGetDisplayItemGroupName; }
    void SetOnGetDisplayItemGroupName(TORBComboBoxGetDisplayItemNameEvent h) {
        FOnGetDisplayItemGroupName = std::move(h);
    }
    const TORBComboBoxGetDisplayItemNameEvent &OnGetDisplayItemName() const { return FOnGetDisplayItemName; }
    void SetOnGetDisplayItemName(TORBComboBoxGetDisplayItemNameEvent h) { FOnGetDisplayItemName = std::move(h); }
    const TNotifyEvent &OnPopulate() const { return FOnPopulate; }
    void SetOnPopulate(TNotifyEvent h) { FOnPopulate = std::move(h); }
    const TORBComboBoxPrepareDropDownListEvent &OnPrepareDropDownList() const { return FOnPrepareDropDownList; }
    void SetOnPrepareDropDownList(TORBComboBoxPrepareDropDownListEvent h) { FOnPrepareDropDownList = std::move(h); }
    const TNotifyEvent &OnSelect() const { return FOnSelect; }
    void SetOnSelect(TNotifyEvent h) { FOnSelect = std::move(h); }

protected:
    ~TORBBasicComboBox() override = default;

    // Syncs the open list; unless locked or loading: DoSelect.
    virtual void ItemIndexChanged();
    virtual void ChangeItemIndex(int32_t value);
    // What an in-place combo box changes in itself.
    virtual void InplaceCreated() {}

    int32_t ClampItemIndex(int32_t value);
    // ItemIndex := value (clamped) without events.
    void StoreItemIndex(int32_t value);
    // Lets OnPrepareDropDownList see the new list and focuses the selected item's node.
    TORBPopupWindow *Prepared(TORBBasicComboBoxDropDown *dropDown);
    bool IsLoading() const;
    int32_t SelectLock() const { return FSelectLock; }
    // Runs proc with OnSelect held back.
    void WithSelectLock(const std::function<void()> &proc);

    void DoDropDown() override;
    void GetDisplayText(const std::wstring &text, std::wstring &result) override;
    void KeyDown(uint16_t &key, TShiftState shift) override;
    bool DoMouseWheel(TShiftState shift, int wheelDelta, POINT mousePos) override;

private:
    int32_t FItemIndex = -1;
    int32_t FLoadedItemIndex = -1;
    int32_t FSelectLock = 0;
    TORBComboBoxCustomDrawItemEvent FOnCustomDrawItem;
    TORBComboBoxDeleteItemObjectEvent FOnDeleteItemObject;
    TORBComboBoxGetDisplayItemNameEvent FOnGetDisplayItemGroupName;
    TORBComboBoxGetDisplayItemNameEvent FOnGetDisplayItemName;
    TNotifyEvent FOnPopulate;
    TORBComboBoxPrepareDropDownListEvent FOnPrepareDropDownList;
    TNotifyEvent FOnSelect;
};

class TORBComboBox;

// The items of a TORBComboBox: their changes move its ItemIndex to its text's item, and their
// objects pass through its OnDeleteItemObject when they are removed.
class TORBComboBoxStrings : public TStringList {
public:
    explicit TORBComboBoxStrings(TORBComboBox *comboBox);

    TORBComboBox *ComboBox() const { return FComboBox; }
    // Each non-nil object goes to the combo box first, from the last item to the first.
    void Clear() override;
    void Delete(int32_t index) override;

private:
    TORBComboBox *FComboBox;
};

class TORBComboBox : public TORBBasicComboBox {
public:
    explicit TORBComboBox(TComponent *owner, bool inplaceMode = false);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool value) { FAutoComplete = value; }
    TORBComboBoxStrings *Items() const { return FItems.get(); }
    void SetItems(const TStrings *value) { FItems->Assign(value); }
    TORBComboBoxMode Mode() const { return FMode; }
    void SetMode(TORBComboBoxMode value);
    uint16_t LastKey() const { return FLastKey; }

    int32_t GetCount() override { return FItems->Count(); }
    void SetItemIndex(int32_t value) override;
    // ItemIndex follows the item of the text.
    virtual void ItemsChanged();
    // The captions, then the items from the section; the selected index stays.
    void Localize(const std::wstring &section) override;

protected:
    ~TORBComboBox() override = default;

    void ItemIndexChanged() override;
    void InplaceCreated() override { SetMode(TORBComboBoxMode::cbmList); }
    void SetTextCore(const std::wstring &value) override;
    bool CanCreateInnerControl() override;
    TOwned<TWinControl> CreateInnerControl() override;
    TORBPopupWindow *CreateDropDownWindow() override;
    bool IsDropDownArea(int32_t x, int32_t y) override;
    void KeyDown(uint16_t &key, TShiftState shift) override;

private:
    void CompleteText();

    bool FAutoComplete = true;
    bool FCompleting = false;
    uint16_t FLastKey = 0;
    TOwned<TORBComboBoxStrings> FItems;
    TORBComboBoxMode FMode = TORBComboBoxMode::cbmEdit;
};

class TORBComboBoxDropDown : public TORBBasicComboBoxDropDown {
public:
    using TORBBasicComboBoxDropDown::TORBBasicComboBoxDropDown;
    void AfterConstruction() override;

protected:
    ~TORBComboBoxDropDown() override = default;
    void PopulateList(TORBTreeList *list) override;
};

// ---- Search adapters ----------------------------------------------------------------------------

// The text of a combo box is its caption only while no item is selected.
class TORBBasicComboBoxUIInsightAdapter : public TORBUIInsightAdapterWinControl {
public:
    bool GetCaption(TObject *obj, std::wstring &s) const override;
};

// Every item of a combo box can be found.
class TORBComboBoxUIInsightAdapter : public TORBBasicComboBoxUIInsightAdapter {
public:
    void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const override;
};

// Unit start-up registers the search adapters.
void InitializeORBUIControlsComboBox();
void FinalizeORBUIControlsComboBox();
