// Menus.h — the data model of menus: items in a tree (caption, state, shortcut, image,
// action), the menu that holds the tree and the popup menu whose chosen item is run
// through a WM_COMMAND to the process's popup-list window. The windows that show a menu
// are the library's; these classes only hold and run what the user chooses.
//
// Items free their sub-items when they go, and leave their parent. Main thread only.
#pragma once

#include "Component.h"
#include "Events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

class TActionLink;
class TBasicAction;
class TBitmap;
class TCustomImageList;
class TMenu;
class TPopupMenu;

// A key with its modifiers: the virtual key in the low byte, scShift, scCtrl, scAlt above.
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
// "Ctrl+Shift+S", "F2", "Del"; empty for 0.
std::wstring ShortCutToText(TShortCut shortCut);
// The caption without its hot-key markers ("&File" -> "File", "&&" -> "&").
std::wstring StripHotkey(const std::wstring &caption);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent *owner);
    // Frees the sub-items (last first) and leaves the parent while the whole item is alive.
    void BeforeDestruction() override;

    // ---- The tree
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    TMenuItem *Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)); }
    TMenuItem *Parent() const { return FParent; }
    int32_t IndexOf(const TMenuItem *item) const;
    // Appends item (taken out of its former parent first).
    void Add(TMenuItem *item);
    void Insert(int32_t index, TMenuItem *item);
    // Takes the item at index out of the tree (the caller then frees it or adds it elsewhere).
    void Delete(int32_t index);
    void Remove(TMenuItem *item);
    // Frees every sub-item.
    void Clear();
    // The menu at the root of the tree, or nil for an item that is in none.
    TMenu *GetParentMenu() const;

    // ---- Properties
    const std::wstring &Caption() const { return FCaption; }
    void SetCaption(const std::wstring &value) { FCaption = value; }
    bool Checked() const { return FChecked; }
    // A checked radio item unchecks the others of its group under the same parent.
    void SetChecked(bool value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value) { FEnabled = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool value) { FDefault = value; }
    // Click toggles Checked.
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool value) { FRadioItem = value; }
    uint8_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(uint8_t value) { FGroupIndex = value; }
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value) { FHint = value; }
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut value) { FShortCut = value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }
    int32_t ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int32_t value) { FImageIndex = value; }
    // Made on first use; an empty bitmap is not drawn.
    TBitmap *Bitmap();
    bool HasBitmap() const;
    // A separator: the caption "-".
    bool IsLine() const { return FCaption == L"-"; }
    // The identifier under which the popup-list window finds the item (WM_COMMAND).
    uint16_t Command() const { return FCommand; }

    // ---- Actions
    TBasicAction *Action() const;
    void SetAction(TBasicAction *value);
    TActionLink *ActionLink() const { return FActionLink.get(); }
    // Lets the action update the item's state (OnUpdate); nothing without an action.
    void InitiateAction();

    // The action's execution when there is one, else OnClick; AutoCheck toggles Checked first.
    virtual void Click();
    const TNotifyEvent &OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }

    // The caption; descendants describe themselves otherwise.
    virtual std::wstring ToString() const { return FCaption; }
    // Copies the properties (not the sub-items, not the action).
    void Assign(const TPersistent *source) override;

protected:
    ~TMenuItem() override;

private:
    friend class TMenu;
    void ActionChanged(TObject *sender);
    void TurnSiblingsOff();

    TNotifyEvent FOnClick;
    std::vector<TMenuItem *> FItems;
    TMenuItem *FParent = nullptr;
    TMenu *FMenu = nullptr; // set on a menu's root item only
    std::wstring FCaption;
    std::wstring FHint;
    bool FChecked = false;
    bool FEnabled = true;
    bool FVisible = true;
    bool FDefault = false;
    bool FAutoCheck = false;
    bool FRadioItem = false;
    uint8_t FGroupIndex = 0;
    TShortCut FShortCut = 0;
    intptr_t FTag = 0;
    int32_t FImageIndex = -1;
    uint16_t FCommand;
    TOwned<TBitmap> FBitmap;
    std::unique_ptr<TActionLink> FActionLink;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent *owner);
    void AfterConstruction() override;

    // The root item; its sub-items are the menu's entries.
    TMenuItem *Items() const { return FItems.get(); }
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value);
    // The item with that command identifier in the tree, or nil.
    TMenuItem *FindItem(uint16_t command) const;
    // A new item of the menu's own item class, owned by owner.
    virtual TMenuItem *CreateMenuItem(TComponent *owner);

protected:
    ~TMenu() override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    TOwned<TMenuItem> FItems;
    TCustomImageList *FImages = nullptr;
};

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent *owner);
    void BeforeDestruction() override;

    // Shows the menu with its top-left corner at the screen point. The platform has no menu
    // window of its own: descendants show one.
    virtual void Popup(int32_t x, int32_t y);
    POINT PopupPoint() const { return FPopupPoint; }
    void SetPopupPoint(POINT value) { FPopupPoint = value; }
    // The component the menu was shown for (cleared when that component goes).
    TComponent *PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(TComponent *value);
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool value) { FAutoPopup = value; }

    const TNotifyEvent &OnPopup() const { return FOnPopup; }
    void SetOnPopup(TNotifyEvent handler) { FOnPopup = std::move(handler); }
    const TNotifyEvent &OnClose() const { return FOnClose; }
    void SetOnClose(TNotifyEvent handler) { FOnClose = std::move(handler); }

protected:
    ~TPopupMenu() override = default;
    void Notification(TComponent *component, TOperation operation) override;

private:
    TNotifyEvent FOnPopup;
    TNotifyEvent FOnClose;
    POINT FPopupPoint{};
    TComponent *FPopupComponent = nullptr;
    bool FAutoPopup = true;
};

// The process's popup-list window (made on first use): a WM_COMMAND posted to it runs the
// Click of the popup menu item with that command identifier, when the item still exists.
HWND PopupListWindow();

// Item classes by name, so that readers of form files can create them. Registering a name
// again replaces its factory.
using TMenuItemFactory = std::function<TMenuItem *(TComponent *owner)>;
void RegisterMenuItemClass(const std::wstring &name, TMenuItemFactory factory);
void UnregisterMenuItemClass(const std::wstring &name);
// nil when the name is not registered.
TMenuItemFactory FindMenuItemClass(const std::wstring &name);
