// ORB.UI.Menus.h — skinned popup menus, drawn entirely by the library.
//
//   Items        TORBMenuItem (a skin glyph and a show event), and the container items whose
//                entries are produced when the menu shows: TORBMenuItemLink (the items of
//                another menu) and TORBMenuListItem (one entry per string).
//   Styles       TORBStyleMenu (item colours, fonts, texture), TORBStylePopupMenu (borders,
//                gutter, separator, scroll bar), TORBPopupMenuStyle (formatted captions).
//   TORBPopupMenu  a platform popup menu whose Popup shows the library's menu windows and runs
//                their own modal loop (ORB.UI.Menus.Windows.h) until an item is chosen or the
//                menu is dismissed; the chosen item's Click then runs through the platform.
//
// Main thread only.
#pragma once

#include "ORB.ObjectLinks.h"
#include "ORB.UI.Buttons.SubClass.h"
#include "ORB.UI.Resources.h"
#include "ORB.Utils.DPIAware.h"

#include "Menus.h"
#include "Strings.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TCanvas;
class TCustomImageList;
class TORBMenuPopupWindow;

// ---- Interfaces ------------------------------------------------------------------------------

// Something that wants to hear that a menu showing its items is about to show.
class IORBMenuShowHandler {
public:
    virtual void DoShow() = 0;

protected:
    ~IORBMenuShowHandler() = default;
};

// A menu item that shows a check mark place even when it has none of the platform's check
// properties set.
class IORBCheckableMenuItem {
protected:
    ~IORBCheckableMenuItem() = default;
};

// A menu that can show itself under a screen rectangle (buttons, drop-downs).
class IORBPopup {
public:
    virtual void PopupUnderControl(const RECT &r) = 0;

protected:
    ~IORBPopup() = default;
};

// ---- Items -----------------------------------------------------------------------------------

class TORBMenuItem : public TMenuItem, public IORBMenuShowHandler, public IORBCurrentDpi, public IORBGlyph {
public:
    explicit TORBMenuItem(TComponent *owner);
    void BeforeDestruction() override;

    TORBGlyph *Glyph() const { return FGlyph.get(); }
    void SetGlyph(const TORBGlyph *value) { FGlyph->Assign(value); }
    // A form file keeps the glyph only when it holds an image.
    bool IsGlyphStored() const { return !FGlyph->IsEmpty(); }
    const TNotifyEvent &OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }

    // Fires OnShow (the item's submenu is about to show).
    void DoShow() override;
    // Whether the item opens a submenu: here, whether it has sub-items.
    virtual bool HasSubItems();
    void Assign(const TPersistent *source) override;

    // IORBCurrentDpi: the DPI of the root menu, else the default DPI.
    int32_t GetCurrentDpi() override;
    // IORBGlyph: the glyph, or nil while it is empty.
    TORBGlyph *GetGlyph() override { return FGlyph->IsEmpty() ? nullptr : FGlyph.get(); }

protected:
    ~TORBMenuItem() override;

private:
    TOwned<TORBGlyph> FGlyph;
    TNotifyEvent FOnShow;
};

// Where a container item puts what it produces: a menu window, which lists them as
// its entries by the same rules as the items of the menu itself.
class IORBMenuExpandTarget {
public:
    virtual void AddExpandedItem(TMenuItem *item) = 0;

protected:
    ~IORBMenuExpandTarget() = default;
};

enum class TORBMenuItemLinkExpandMode : uint8_t { lemExpandInplace = 0, lemExpandInSubMenu = 1, lemNoExpand = 2 };

// An item whose entries are produced when it shows: in its place, in its submenu, or not at all.
class TORBMenuContainerItem : public TORBMenuItem {
public:
    using TORBMenuItem::TORBMenuItem;

    TORBMenuItemLinkExpandMode ExpandMode() const { return FExpandMode; }
    void SetExpandMode(TORBMenuItemLinkExpandMode value) { FExpandMode = value; }
    // Adds the produced items to target.
    virtual void Expand(IORBMenuExpandTarget *target) = 0;
    void Assign(const TPersistent *source) override;

protected:
    ~TORBMenuContainerItem() override = default;

private:
    TORBMenuItemLinkExpandMode FExpandMode = TORBMenuItemLinkExpandMode::lemExpandInplace;
};

// Shows the items of another menu item or popup menu.
class TORBMenuItemLink : public TORBMenuContainerItem {
public:
    using TORBMenuContainerItem::TORBMenuContainerItem;
    void BeforeDestruction() override;

    // A TMenuItem or a TPopupMenu; anything else is taken as none.
    TComponent *Link() const { return FLink; }
    void SetLink(TComponent *value);

    // Lets the linked object hear the show first (a linked popup menu meanwhile has the root
    // menu's popup component as its own), then OnShow.
    void DoShow() override;
    // The linked item's Visible, or whether the linked popup menu has a visible entry.
    bool HasSubItems() override;
    // When enabled: the linked item itself, or each item of the linked popup menu (whose
    // show handlers run first).
    void Expand(IORBMenuExpandTarget *target) override;
    // "[name]" of the linked component, or "[unassigned]".
    std::wstring ToString() const override;
    void Assign(const TPersistent *source) override;

protected:
    ~TORBMenuItemLink() override = default;
    void Notification(TComponent *component, TOperation operation) override;

private:
    TComponent *FLink = nullptr;
};

// One entry per string of Items: caption the string, tag its index; choosing one sets
// ItemIndex and fires the list item's own click.
class TORBMenuListItem : public TORBMenuContainerItem {
public:
    explicit TORBMenuListItem(TComponent *owner);

    // The generated entries carry radio marks (the list item itself is never checked).
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool value) { FAutoCheck = value; }
    TStrings *ListItems() const { return FItems.get(); }
    void SetListItems(const TStrings *value) { FItems->Assign(value); }
    int32_t ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int32_t value) { FItemIndex = value; }

    // Items not empty.
    bool HasSubItems() override;
    // Deletes its own generated children, makes one per string (radio-checked at ItemIndex
    // when AutoCheck is on) and adds each to target.
    void Expand(IORBMenuExpandTarget *target) override;
    // "(caption)", or "(list)" without a caption.
    std::wstring ToString() const override;
    void Assign(const TPersistent *source) override;

protected:
    ~TORBMenuListItem() override = default;

private:
    void Generate();
    void ChildClick(TObject *sender);

    TOwned<TStringList> FItems;
    int32_t FItemIndex = -1;
    bool FAutoCheck = false;
};

// ---- Options ---------------------------------------------------------------------------------

enum class TORBPopupMenuScrollMode : uint8_t { smAuto = 0, smScrollButtons = 1, smScrollBars = 2 };

class TORBPopupMenuOptions : public TPersistent {
public:
    // Off: choosing an AutoCheck item toggles it and the menu stays open.
    bool CloseMenuOnItemCheck() const { return FCloseMenuOnItemCheck; }
    void SetCloseMenuOnItemCheck(bool value) { FCloseMenuOnItemCheck = value; }
    TORBPopupMenuScrollMode ScrollMode() const { return FScrollMode; }
    void SetScrollMode(TORBPopupMenuScrollMode value) { FScrollMode = value; }
    void Assign(const TPersistent *source) override;

private:
    bool FCloseMenuOnItemCheck = true;
    TORBPopupMenuScrollMode FScrollMode = TORBPopupMenuScrollMode::smAuto;
};

// ---- Styles ----------------------------------------------------------------------------------

class TORBStyleMenu : public TORBStyle {
public:
    using TORBStyle::TORBStyle;

    TORBResourceColor *ColorItem() { return GetColor(0); }
    TORBResourceColor *ColorItemSelected() { return GetColor(1); }
    TORBResourceInteger *CornerRadiusItem() { return GetInteger(0); }
    TORBResourceFont *Font() { return GetFont(0); }
    TORBResourceFont *FontDisabled() { return GetFont(1); }
    TORBResourceFont *FontSelected() { return GetFont(2); }
    TORBResourceTexture *Texture() { return GetTexture(0); }

    void SetTargetDPI(int32_t value) override;

    // The larger of 16 pixels scaled + 2 and the default font's text height + 4 scaled,
    // rounded up to an even number; kept until the style changes.
    virtual int32_t GetItemHeight();
    virtual void DrawImage(TCanvas *canvas, const RECT &r, TCustomImageList *images, int32_t imageIndex, bool enabled);
    // FontDisabled, else FontSelected, else Font; bold for the default item; clear brush.
    virtual void AssignFontParams(TCanvas *canvas, bool selected, bool enabled, bool isDefault);
    virtual void DrawBackground(TCanvas *canvas, const RECT &r, bool selected);
    // The glyph, else the item's bitmap, else its image from the menu's image list.
    virtual void DrawItemImage(TCanvas *canvas, const RECT &r, bool selected, TMenuItem *item);
    // One line, vertically centred.
    virtual void DrawText(TCanvas *canvas, const RECT &r, const std::wstring &text);
    // The text's width without hot-key markers + 8 scaled.
    virtual int32_t MeasureWidth(TCanvas *canvas, const std::wstring &text, bool isDefault, TShortCut shortCut);
    // The colour text of that state is drawn in (the canvas takes that state's font and a
    // solid brush).
    TColor TextColor(TCanvas *canvas, bool selected, bool enabled);

protected:
    ~TORBStyleMenu() override = default;
    void InitializeResources() override;
    void DoChanged(uint8_t changes) override;
    void ResetItemHeight() { FItemHeight = 0; }
    // The default font's text height at the style's DPI.
    int32_t TextHeight();

private:
    int32_t FItemHeight = 0;
};

class TORBStylePopupMenu : public TORBStyleMenu {
public:
    using TORBStyleMenu::TORBStyleMenu;

    TORBResourceMargins *Borders() { return GetMargins(0); }
    TORBResourceColor *ColorBorder1() { return GetColor(2); }
    TORBResourceColor *ColorBorder2() { return GetColor(3); }
    TORBResourceInteger *CornerRadius() { return GetInteger(1); }
    TORBResourceTexture *TextureGutter() { return GetTexture(1); }
    TORBResourceTexture *TextureScrollBar() { return GetTexture(2); }
    TORBResourceTexture *TextureScrollBarButtons() { return GetTexture(3); }
    TORBResourceTexture *TextureScrollBarThumb() { return GetTexture(4); }
    TORBResourceTexture *TextureSeparator() { return GetTexture(5); }
    // The button textures the check and radio marks come from when the gutter lacks them.
    TORBResourceTexture *TextureCheckBox() { return GetTexture(6); }
    TORBResourceTexture *TextureRadioBox() { return GetTexture(7); }

    // The general texture's frame height when it has one, else the larger of the gutter's
    // frame height and the text height + 8 scaled.
    int32_t GetItemHeight() override;
    // Adds the gutter, the item height (the submenu arrow's place) and, with a shortcut, two
    // spaces and the shortcut's text.
    int32_t MeasureWidth(TCanvas *canvas, const std::wstring &text, bool isDefault, TShortCut shortCut) override;
    // Pen ColorBorder1, brush ColorBorder2 (else ColorBorder1); rounded by twice CornerRadius.
    virtual void DrawBorder(TCanvas *canvas, const RECT &r);
    // One entry: background, gutter, mark or image, caption, shortcut, submenu arrow.
    virtual void DrawItem(TCanvas *canvas, const RECT &r, TMenuItem *item, bool selected, bool hasSubItems);
    virtual void DrawSubMenuArrow(TCanvas *canvas, const RECT &r, bool selected, bool enabled);
    virtual void DrawSeparator(TCanvas *canvas, const RECT &r);
    // The gutter's width: its texture's frame width, else the item height.
    int32_t GutterWidth();
    // The scaled borders.
    RECT ScaledBorders();
    int32_t SeparatorHeight();

protected:
    ~TORBStylePopupMenu() override = default;
    void InitializeResources() override;

private:
    void DrawMark(TCanvas *canvas, const RECT &r, TMenuItem *item, bool selected);
};

class TORBPopupMenuStyle : public TORBStylePopupMenu {
public:
    using TORBStylePopupMenu::TORBStylePopupMenu;

    // Captions drawn as formatted text (bracket markup).
    bool AllowTextFormatting() const { return FAllowTextFormatting; }
    void SetAllowTextFormatting(bool value);
    void DrawText(TCanvas *canvas, const RECT &r, const std::wstring &text) override;

protected:
    ~TORBPopupMenuStyle() override = default;
    void DoAssign(const TPersistent *source) override;

private:
    bool FAllowTextFormatting = false;
};

// ---- The popup menu --------------------------------------------------------------------------

class TORBPopupMenu : public TPopupMenu,
                      public IORBPopup,
                      public IORBObjectLinksSupport,
                      public IORBMenuShowHandler,
                      public IORBCurrentDpi {
public:
    explicit TORBPopupMenu(TComponent *owner);
    void AfterConstruction() override;
    // Drops its queued calls, free notifications, popup component and object links first.
    void BeforeDestruction() override;

    bool AutoScale() const { return FAutoScale; }
    void SetAutoScale(bool value) { FAutoScale = value; }
    const std::wstring &Hint() const { return FHint; }
    void SetHint(const std::wstring &value) { FHint = value; }
    TORBPopupMenuOptions *Options() const { return FOptions.get(); }
    void SetOptions(const TORBPopupMenuOptions *value) { FOptions->Assign(value); }
    TORBPopupMenuStyle *Style() const { return FStyle.get(); }
    void SetStyle(const TORBPopupMenuStyle *value) { FStyle->Assign(value); }
    int32_t CurrentDpi() const { return FCurrentDpi; }
    // The open root window; nil while the menu is closed.
    TORBMenuPopupWindow *PopupWindow() const { return FPopupWindow; }

    TMenuItem *CreateMenuItem(TComponent *owner) override;
    // The platform's entry: the zero-size rectangle at the point.
    void Popup(int32_t x, int32_t y) override;
    // IORBPopup: shows the menu under r (screen); nothing while it is open.
    void PopupUnderControl(const RECT &r) override;
    // IORBMenuShowHandler: runs the show handlers of the items (a link to this menu shows).
    void DoShow() override;
    // IORBCurrentDpi: the popup component's DPI, else the owner's, else the monitor's at the
    // popup point.
    int32_t GetCurrentDpi() override;

    // Posts the item's command to the platform's popup-list window, which runs its Click.
    virtual void DoSelect(TMenuItem *item);

protected:
    ~TORBPopupMenu() override;
    virtual TOwned<TORBPopupMenuOptions> CreateOptions();
    virtual TOwned<TORBPopupMenuStyle> CreateStyle();
    // OnPopup; with AutoScale the DPI is taken; every item's action is initiated.
    virtual void DoPopup();
    virtual void DoDpiChanged();
    // Shows the root window under r and runs the loop; then frees it and fires OnClose.
    virtual void PopupAt(const RECT &r);

private:
    bool FAutoScale = true;
    std::wstring FHint;
    TOwned<TORBPopupMenuOptions> FOptions;
    TOwned<TORBPopupMenuStyle> FStyle;
    int32_t FCurrentDpi = 96;
    TORBMenuPopupWindow *FPopupWindow = nullptr;
};

// ---- Free functions --------------------------------------------------------------------------

// A new platform item with these values, added to parent and returned.
TMenuItem *obAddMenuItem(TMenuItem *parent, const std::wstring &caption, intptr_t tag, TShortCut shortCut,
                         TNotifyEvent onClick);
TMenuItem *obAddMenuItem(TMenuItem *parent, const std::wstring &caption, const std::wstring &hint, intptr_t tag,
                         TShortCut shortCut, TNotifyEvent onClick);
// Whether item has a visible sub-item that is not a separator.
bool obMenuItemHasVisibleChildren(TMenuItem *item);
// Whether the item opens a submenu (TORBMenuItem::HasSubItems, else sub-items present).
bool obMenuItemHasSubItems(TMenuItem *item);
// The actions of item and all its sub-items update the items.
void obMenuItemInitiateActions(TMenuItem *item);
// DoShow of every sub-item that is a show handler.
void obMenuItemDoShowChildren(TMenuItem *item);
// The first sub-item marked Default, or nil.
TMenuItem *obMenuItemFindDefault(TMenuItem *item);
// The menu at the root of item's tree, or nil.
TMenu *obMenuItemFindRootMenu(TMenuItem *item);
// The long part of the hint, followed by the shortcut ("%s (%s)") when hints show shortcuts.
std::wstring obMenuItemHint(TMenuItem *item);
// Whether hints show shortcuts (for obMenuItemHint); off by default.
void obSetHintShortCuts(bool value);

// Unit start-up (the item classes become known by name) and shut-down.
void InitializeORBUIMenus();
void FinalizeORBUIMenus();
