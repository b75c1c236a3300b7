// ORB.UI.Controls.ImageComboBox.h — the image combo box: a combo box whose items are a
// collection of texts with an image each; the selected item's image stands left of its text,
// and the open list shows every item's image. Items can only be chosen, not typed. Main
// thread only.
#pragma once

#include "ORB.UI.Controls.ComboBox.h"

#include "Collection.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TChangeLink;
class TCustomImageList;
class TORBImageComboBox;

class TORBImageComboBoxItem : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;

    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value);
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value);
    const std::wstring &Text() const { return FText; }
    void SetText(const std::wstring &value);

    // ImageIndex, Text and Tag.
    void Assign(const TPersistent *source) override;

protected:
    ~TORBImageComboBoxItem() override = default;

private:
    int32_t FImageIndex = -1;
    intptr_t FTag = 0;
    std::wstring FText;
};

// Any change of the items clamps the combo box's ItemIndex again and reports a change of
// the combo box.
class TORBImageComboBoxItems : public TCollection {
public:
    explicit TORBImageComboBoxItems(TORBImageComboBox *comboBox);

    TORBImageComboBox *ComboBox() const { return FComboBox; }
    TORBImageComboBoxItem *Add() { return static_cast<TORBImageComboBoxItem *>(TCollection::Add()); }
    // EListError for a bad index.
    TORBImageComboBoxItem *Insert(int32_t index) {
        return static_cast<TORBImageComboBoxItem *>(TCollection::Insert(index));
    }
    TORBImageComboBoxItem *Items(int32_t index) const {
        return static_cast<TORBImageComboBoxItem *>(TCollection::Items(index));
    }
    // The first item whose collection ID is id.
    bool FindItemByID(int32_t id, TORBImageComboBoxItem *&item) const;

protected:
    ~TORBImageComboBoxItems() override = default;
    void Update(TCollectionItem *item) override;

private:
    TORBImageComboBox *FComboBox;
};

class TORBImageComboBox : public TORBBasicComboBox {
public:
    explicit TORBImageComboBox(TComponent *owner, bool inplaceMode = false);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value);
    TORBImageComboBoxItems *Items() const { return FItems.get(); }
    void SetItems(const TORBImageComboBoxItems *value) { FItems->Assign(value); }
    // Where the selected item's image is drawn (client coordinates).
    const RECT &ImageRect() const { return FImageRect; }
    // The selected item, nil for none.
    TORBImageComboBoxItem *SelectedItem() const;

    int32_t GetCount() override { return FItems ? FItems->Count() : 0; }
    // The items changed: ItemIndex is clamped again and the selected item's text shown.
    void ItemsChanged();

protected:
    ~TORBImageComboBox() override = default;

    void ItemIndexChanged() override;
    void CalculateContent(const RECT &r) override;
    void DrawText(TCanvas *canvas) override;
    bool IsDropDownArea(int32_t x, int32_t y) override;
    TORBPopupWindow *CreateDropDownWindow() override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    void ShowSelectedText();

    TCustomImageList *FImages = nullptr;
    TOwned<TChangeLink> FImagesLink;
    TOwned<TORBImageComboBoxItems> FItems;
    RECT FImageRect{};
};

// The list shows the items' images from the combo box's image list.
class TORBImageComboBoxDropDown : public TORBBasicComboBoxDropDown {
public:
    using TORBBasicComboBoxDropDown::TORBBasicComboBoxDropDown;
    void AfterConstruction() override;

protected:
    ~TORBImageComboBoxDropDown() override = default;
    void PopulateList(TORBTreeList *list) override;
};

// Every item's text can be found.
class TORBImageComboBoxUIInsightAdapter : public TORBBasicComboBoxUIInsightAdapter {
public:
    void GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const override;
};

// Unit start-up registers the search adapter.
void InitializeORBUIControlsImageComboBox();
void FinalizeORBUIControlsImageComboBox();
