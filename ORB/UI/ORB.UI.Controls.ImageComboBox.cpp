/*
 * Implements the image combo box, where every change to an item or to the collection passes
 * through ItemsChanged. That call checks ItemIndex against the new count again, shows the selected
 * item's text and reports a change. At layout time the selected item's image gets a rect cut from
 * the left of the text rect; it is drawn after the text and counts as part of the drop-down area.
 * The drop-down list uses the combo box's image list and is filled item by item. The items and the
 * image-list change link are created in AfterConstruction, and the image list is let go before
 * destruction and whenever it is removed.
 */
#include "ORB.UI.Controls.ImageComboBox.h"

#include "ORB.UI.ImageList.h"
#include "ORB.Utils.RTTI.h"

#include "ImageList.h"

namespace {
// Passed through ScaleValue, and added only when the image list is wider than zero, so no gap is
// left when there are no images.
constexpr int32_t kImageTextGap = 2; // between the image and the text (96 dpi)
} // namespace

// ---------------------------------------------------------------------------------------
// TORBImageComboBoxItem

void TORBImageComboBoxItem::SetImageIndex(int32_t value) {
    // Each setter ignores an unchanged value, so no needless Update reaches the combo box;
    // Changed(false) reports a change of this one item.
    if (FImageIndex == value) return;
    FImageIndex = value;
    Changed(false);
}

void TORBImageComboBoxItem::SetTag(intptr_t value) {
    if (FTag == value) return;
    FTag = value;
    Changed(false);
}

void TORBImageComboBoxItem::SetText(const std::wstring &value) {
    if (FText == value) return;
    FText = value;
    Changed(false);
}

void TORBImageComboBoxItem::Assign(const TPersistent *source) {
    // A source of another type goes to the base Assign. All three fields are copied first and then
    // reported with a single Changed call.
    const auto *item = dynamic_cast<const TORBImageComboBoxItem *>(source);
    if (!item) {
        TCollectionItem::Assign(source);
        return;
    }
    FImageIndex = item->FImageIndex;
    FText = item->FText;
    FTag = item->FTag;
    Changed(false);
}

// ---------------------------------------------------------------------------------------
// TORBImageComboBoxItems

TORBImageComboBoxItems::TORBImageComboBoxItems(TORBImageComboBox *comboBox)
    : TCollection(&CreateCollectionItem<TORBImageComboBoxItem>), FComboBox(comboBox) {}

// Linear scan from the first item; when nothing matches, item is set to nullptr so the caller
// never keeps a stale pointer.
bool TORBImageComboBoxItems::FindItemByID(int32_t id, TORBImageComboBoxItem *&item) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (Items(i)->ID() != id) continue;
        item = Items(i);
        return true;
    }
    item = nullptr;
    return false;
}

// The item argument is ignored: a change to one item and a change to the whole collection are
// handled the same way.
void TORBImageComboBoxItems::Update(TCollectionItem *) { FComboBox->ItemsChanged(); }

// ---------------------------------------------------------------------------------------
// TORBImageComboBox

TORBImageComboBox::TORBImageComboBox(TComponent *owner, bool inplaceMode) : TORBBasicComboBox(owner, inplaceMode) {}

void TORBImageComboBox::AfterConstruction() {
    // An image-list change only recalculates the layout; GetCount answers 0 while FItems is still
    // null.
    FImagesLink = New<TChangeLink>();
    FImagesLink->OnChange = [this](TObject *) { Recalculate(); };
    FItems = New<TORBImageComboBoxItems>(this);
    TORBBasicComboBox::AfterConstruction();
}

void TORBImageComboBox::BeforeDestruction() {
    // Setting nullptr through SetImages unhooks the image list before the base destruction runs.
    SetImages(nullptr);
    TORBBasicComboBox::BeforeDestruction();
}

void TORBImageComboBox::SetImages(TCustomImageList *value) { obSetImageList(value, FImages, FImagesLink.get(), this); }

void TORBImageComboBox::Notification(TComponent *component, TOperation operation) {
    TORBBasicComboBox::Notification(component, operation);
    // An image list destroyed elsewhere is cleared here, so later layout and drawing do not use
    // the removed list.
    if (operation == TOperation::opRemove && component == FImages) SetImages(nullptr);
}

TORBImageComboBoxItem *TORBImageComboBox::SelectedItem() const {
    // Bounds-checked, so an ItemIndex of -1, or one left past the end after items were deleted,
    // gives nullptr.
    return ItemIndex() >= 0 && ItemIndex() < FItems->Count() ? FItems->Items(ItemIndex()) : nullptr;
}

void TORBImageComboBox::ItemsChanged() {
    // Items changing while the control is being destroyed cause no clamping and no change report.
    if (ComponentState().Contains(TComponentStateItem::csDestroying)) return;
    const int32_t index = ItemIndex();
    // Setting the current index again has the base check it against the new item count.
    SetItemIndex(index);
    // The same item may have a new text.
    if (ItemIndex() == index) ShowSelectedText();
    Changed();
}

void TORBImageComboBox::ShowSelectedText() {
    TORBImageComboBoxItem *item = SelectedItem();
    // With no selected item the text is emptied.
    SetText(item ? item->Text() : std::wstring());
}

// The text is the selected item's before OnSelect is heard, so that its handler reads it.
void TORBImageComboBox::ItemIndexChanged() {
    ShowSelectedText();
    TORBBasicComboBox::ItemIndexChanged();
}

void TORBImageComboBox::CalculateContent(const RECT &r) {
    TORBBasicComboBox::CalculateContent(r);
    RECT text = TextRect();
    const SIZE size = obGetImageListSize(FImages, CurrentPPI());
    // Centred vertically in the text rect: for text 20 pixels high and a 16-pixel image, top is
    // text.top + 2. With no images the size is 0 and the text rect stays as it was.
    const int32_t top = text.top + (text.bottom - text.top - size.cy) / 2;
    FImageRect = RECT{text.left, top, text.left + size.cx, top + size.cy};
    text.left = FImageRect.right + (size.cx > 0 ? ScaleValue(kImageTextGap) : 0);
    SetTextRect(text);
}

void TORBImageComboBox::DrawText(TCanvas *canvas) {
    TORBBasicComboBox::DrawText(canvas);
    // The image is drawn only when an item is selected, and it is greyed through Enabled().
    if (TORBImageComboBoxItem *item = SelectedItem())
        obDrawImage(canvas, FImageRect, FImages, item->ImageIndex(), Enabled(), true);
}

bool TORBImageComboBox::IsDropDownArea(int32_t x, int32_t y) {
    // A click on the image opens the list just as the base drop-down area does.
    return TORBBasicComboBox::IsDropDownArea(x, y) || PtInRect(&FImageRect, POINT{x, y});
}

TORBPopupWindow *TORBImageComboBox::CreateDropDownWindow() {
    return Prepared(NewComponent<TORBImageComboBoxDropDown>(this));
}

// ---------------------------------------------------------------------------------------
// TORBImageComboBoxDropDown

void TORBImageComboBoxDropDown::AfterConstruction() {
    TORBBasicComboBoxDropDown::AfterConstruction();
    // The list's nodes share the combo box's image list, so the image indices set in PopulateList
    // refer to it.
    List()->OptionsView()->Nodes()->SetImages(static_cast<TORBImageComboBox *>(ComboBox())->Images());
}

void TORBImageComboBoxDropDown::PopulateList(TORBTreeList *list) {
    TORBImageComboBoxItems *items = static_cast<TORBImageComboBox *>(ComboBox())->Items();
    // One node for each item, in collection order, so node i shows item i.
    for (int32_t i = 0; i < items->Count(); ++i)
        AddItem(list, items->Items(i)->Text())->SetImageIndex(items->Items(i)->ImageIndex());
}

// ---------------------------------------------------------------------------------------
// TORBImageComboBoxUIInsightAdapter

void TORBImageComboBoxUIInsightAdapter::GetChildren(TObject *obj, TORBUIInsightSearchBuilder *builder) const {
    // The base's candidates come first; objects that are not image combo boxes add nothing more.
    TORBBasicComboBoxUIInsightAdapter::GetChildren(obj, builder);
    auto *combo = dynamic_cast<TORBImageComboBox *>(obj);
    if (!combo) return;
    for (int32_t i = 0; i < combo->Items()->Count(); ++i)
        builder->AddCandidate(combo, combo->Items()->Items(i)->Text());
}

void InitializeORBUIControlsImageComboBox() {
    TORBUIInsight::Register(ClassOf<TORBImageComboBox>(), obUIInsightAdapterClass<TORBImageComboBoxUIInsightAdapter>());
    // Style and StyleButton are the edit's, described with it.
    TRTTI::RegisterType<TORBImageComboBox>({
        obRttiPublished<bool>(L"Borders", true),
        obRttiProperty<&TORBImageComboBox::Buttons>(L"Buttons", TMemberVisibility::mvPublished),
        obRttiProperty<&TORBImageComboBox::ButtonsImages, &TORBImageComboBox::SetButtonsImages>(
            L"ButtonsImages", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"DropDownListSize", 8),
        obRttiProperty<&TORBImageComboBox::Images, &TORBImageComboBox::SetImages>(L"Images",
                                                                                  TMemberVisibility::mvPublished),
        obRttiProperty<&TORBImageComboBox::Items>(L"Items", TMemberVisibility::mvPublished),
        obRttiPublished<int32_t>(L"ItemIndex", -1),
        obRttiPublished<TORBCustomResourceCollection *>(L"ResourceCollection"),
        obRttiPublished<TORBStyleTreeList *>(L"StyleDropDownList"),
        obRttiPublished<TORBStyleScrollBox *>(L"StyleDropDownListScrollBox"),
        obRttiPublishedEvent(L"OnChange"),
        obRttiPublishedEvent(L"OnCustomDrawItem"),
        obRttiPublishedEvent(L"OnDeleteItemObject"),
        obRttiPublishedEvent(L"OnDropDown"),
        obRttiPublishedEvent(L"OnGetDisplayItemGroupName"),
        obRttiPublishedEvent(L"OnGetDisplayItemName"),
        obRttiPublishedEvent(L"OnSelect"),
    });
}

// Withdraws the type description registered at start-up.
void FinalizeORBUIControlsImageComboBox() { TRTTI::UnregisterType(ClassOf<TORBImageComboBox>()); }
