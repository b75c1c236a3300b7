/*
 * Gives each menu item a 16-bit command from a wrapping counter and keeps every live TMenu in a
 * global list. A WM_COMMAND reaching a hidden message-only window is routed to the item with that
 * command by searching each menu's item tree. Items form a tree: inserting moves an item away from
 * its old parent, deleting unlinks it, and Clear frees the children. An item can mirror a
 * TCustomAction through an action link. The file also turns shortcuts into text, strips hotkey
 * markers and keeps a registry of item factories by name.
 */
#include "Menus.h"

#include "Actions.h"
#include "Bitmap.h"
#include "Boundary.h"
#include "ImageList.h"

#include <algorithm>
#include <map>

namespace {
const wchar_t kPopupListClassName[] = L"QiroPopupList";

// Commands are handed out in turn; 0 is never one (a WM_COMMAND of 0 means nothing).
uint16_t gNextCommand = 0;
std::vector<TMenu *> gMenus; // the live menus, searched for a posted command
HWND gPopupList = nullptr;
std::map<std::wstring, TMenuItemFactory> gItemClasses;

uint16_t NextCommand() {
    // After 65535 the counter wraps to 1, skipping 0.
    if (++gNextCommand == 0) ++gNextCommand;
    return gNextCommand;
}

TMenuItem *FindIn(TMenuItem *item, uint16_t command) {
    // The item itself is checked first, then its children depth first; the first match is
    // returned.
    if (item->Command() == command) return item;
    for (int32_t i = 0; i < item->Count(); ++i)
        if (TMenuItem *found = FindIn(item->Items(i), command)) return found;
    return nullptr;
}

LRESULT CALLBACK PopupListProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg != WM_COMMAND) return DefWindowProcW(wnd, msg, wp, lp);
    const auto command = static_cast<uint16_t>(LOWORD(wp));
    // Exceptions thrown by a click are routed instead of leaving the noexcept window procedure.
    obRouteExceptions([command] {
        // The loop walks a copy, so a click that creates or destroys a menu does not disturb it.
        for (TMenu *menu : std::vector<TMenu *>(gMenus))
            if (TMenuItem *item = menu->FindItem(command)) {
                item->Click();
                return;
            }
    });
    return 0;
}

// The name of a virtual key as menus show it.
std::wstring KeyName(uint16_t key) {
    // Digit and letter virtual keys equal their characters.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::wstring(1, static_cast<wchar_t>(key));
    // VK_F5 gives "F5".
    if (key >= VK_F1 && key <= VK_F24) return L"F" + std::to_wstring(key - VK_F1 + 1);
    struct TName {
        uint16_t Key;
        const wchar_t *Name;
    };
    static const TName kNames[] = {
        {VK_BACK, L"BkSp"},  {VK_TAB, L"Tab"},     {VK_RETURN, L"Enter"}, {VK_ESCAPE, L"Esc"}, {VK_SPACE, L"Space"},
        {VK_PRIOR, L"PgUp"}, {VK_NEXT, L"PgDn"},   {VK_END, L"End"},      {VK_HOME, L"Home"},  {VK_LEFT, L"Left"},
        {VK_UP, L"Up"},      {VK_RIGHT, L"Right"}, {VK_DOWN, L"Down"},    {VK_INSERT, L"Ins"}, {VK_DELETE, L"Del"},
    };
    for (const TName &n : kNames)
        if (n.Key == key) return n.Name;
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    wchar_t name[64] = {};
    // The scan code goes into bits 16 to 23 as GetKeyNameTextW expects; a key with no scan code or
    // name gives an empty string.
    if (scan && GetKeyNameTextW(static_cast<LONG>(scan << 16), name, 64) > 0) return name;
    return {};
}
} // namespace

std::wstring ShortCutToText(TShortCut shortCut) {
    // The low byte holds the virtual key; a key with no name gives empty text even with modifiers.
    const std::wstring key = KeyName(shortCut & 0xFF);
    if (key.empty()) return {};
    std::wstring text;
    if (shortCut & scCtrl) text += L"Ctrl+";
    if (shortCut & scShift) text += L"Shift+";
    if (shortCut & scAlt) text += L"Alt+";
    // Modifiers always come in the order Ctrl, Shift, Alt, as in "Ctrl+Shift+S".
    return text + key;
}

std::wstring StripHotkey(const std::wstring &caption) {
    std::wstring text;
    for (size_t i = 0; i < caption.size(); ++i) {
        // "&File" gives "File", "A&&B" keeps one '&' as "A&B", and a lone '&' at the end is
        // dropped.
        if (caption[i] == L'&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == L'&')
            continue;
        text += caption[i];
    }
    return text;
}

// ---- TMenuItem ------------------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent *owner) : TComponent(owner), FCommand(NextCommand()) {}

TMenuItem::~TMenuItem() = default;

void TMenuItem::BeforeDestruction() {
    // Children are freed first, then the item leaves its parent, so no parent keeps a pointer to
    // it.
    Clear();
    if (FParent) FParent->Remove(this);
    FActionLink.reset();
    TComponent::BeforeDestruction();
}

int32_t TMenuItem::IndexOf(const TMenuItem *item) const {
    const auto found = std::find(FItems.begin(), FItems.end(), item);
    return found == FItems.end() ? -1 : static_cast<int32_t>(found - FItems.begin());
}

void TMenuItem::Add(TMenuItem *item) { Insert(Count(), item); }

void TMenuItem::Insert(int32_t index, TMenuItem *item) {
    if (!item) return;
    // Moving an item out of another parent first keeps it in only one list.
    if (item->FParent) item->FParent->Remove(item);
    // The index is clamped after the removal, so an index out of range prepends or appends.
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
}

void TMenuItem::Delete(int32_t index) {
    TMenuItem *item = Items(index);
    FItems.erase(FItems.begin() + index);
    item->FParent = nullptr;
}

void TMenuItem::Remove(TMenuItem *item) {
    const int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
}

void TMenuItem::Clear() {
    while (!FItems.empty()) FreeObject(FItems.back()); // each leaves this list on its way
}

TMenu *TMenuItem::GetParentMenu() const {
    const TMenuItem *item = this;
    while (item->FParent) item = item->FParent;
    // Only the root that a TMenu makes has FMenu set; any item below it reaches that menu.
    return item->FMenu;
}

void TMenuItem::SetChecked(bool value) {
    if (FChecked == value) return;
    FChecked = value;
    // Only checking a radio item clears the others; unchecking touches nothing else.
    if (value && FRadioItem) TurnSiblingsOff();
}

void TMenuItem::TurnSiblingsOff() {
    if (!FParent) return;
    for (TMenuItem *sibling : FParent->FItems)
        if (sibling != this && sibling->FRadioItem && sibling->FGroupIndex == FGroupIndex) sibling->FChecked = false;
}

TBitmap *TMenuItem::Bitmap() {
    // Made on first access; HasBitmap does not create one.
    if (!FBitmap) FBitmap = New<TBitmap>();
    return FBitmap.get();
}

bool TMenuItem::HasBitmap() const { return FBitmap && !FBitmap->Empty(); }

TBasicAction *TMenuItem::Action() const { return FActionLink ? FActionLink->Action() : nullptr; }

void TMenuItem::SetAction(TBasicAction *value) {
    if (!value) {
        FActionLink.reset();
        return;
    }
    if (!FActionLink) FActionLink = std::make_unique<TActionLink>();
    FActionLink->SetAction(value);
    // The item is told of each action change, and is brought up to date at once by the call below.
    FActionLink->SetOnChange([this](TObject *sender) { ActionChanged(sender); });
    ActionChanged(value);
}

// The item mirrors the whole action after each change.
void TMenuItem::ActionChanged(TObject *sender) {
    auto *action = dynamic_cast<TCustomAction *>(sender);
    // Changes from anything but the linked TCustomAction are ignored.
    if (!action || action != Action()) return;
    FCaption = action->Caption();
    FEnabled = action->Enabled();
    FHint = action->Hint();
    FVisible = action->Visible();
    SetChecked(action->Checked());
}

void TMenuItem::InitiateAction() {
    if (FActionLink) FActionLink->Update();
}

void TMenuItem::Click() {
    if (!FEnabled) return;
    // A checked radio item stays checked; any other auto-check item toggles.
    if (FAutoCheck && !(FRadioItem && FChecked)) SetChecked(!FChecked);
    // When the action link executes the action, OnClick is not called.
    if (FActionLink && FActionLink->Execute(this)) return;
    if (FOnClick) FOnClick(this);
}

void TMenuItem::Assign(const TPersistent *source) {
    const auto *item = dynamic_cast<const TMenuItem *>(source);
    if (!item) {
        TComponent::Assign(source);
        return;
    }
    FCaption = item->FCaption;
    FHint = item->FHint;
    FChecked = item->FChecked;
    FEnabled = item->FEnabled;
    FVisible = item->FVisible;
    FDefault = item->FDefault;
    FAutoCheck = item->FAutoCheck;
    FRadioItem = item->FRadioItem;
    FGroupIndex = item->FGroupIndex;
    FShortCut = item->FShortCut;
    FTag = item->FTag;
    FImageIndex = item->FImageIndex;
    FOnClick = item->FOnClick;
    // Children, the action and the command are not copied, and a bitmap is copied only when the
    // source has a non-empty one.
    if (item->HasBitmap()) Bitmap()->Assign(item->FBitmap.get());
}

// ---- TMenu ----------------------------------------------------------------------------------

TMenu::TMenu(TComponent *owner) : TComponent(owner) { gMenus.push_back(this); }

TMenu::~TMenu() { std::erase(gMenus, this); }

void TMenu::AfterConstruction() {
    TComponent::AfterConstruction();
    // The root item has no owner, and FMenu lets GetParentMenu reach this menu from any item.
    FItems.reset(CreateMenuItem(nullptr));
    FItems->FMenu = this;
}

TMenuItem *TMenu::CreateMenuItem(TComponent *owner) { return New<TMenuItem>(owner).release(); }

void TMenu::SetImages(TCustomImageList *value) {
    if (FImages == value) return;
    FImages = value;
    // FreeNotification makes Notification clear FImages when the image list goes away.
    if (FImages) FImages->FreeNotification(this);
}

TMenuItem *TMenu::FindItem(uint16_t command) const { return FItems ? FindIn(FItems.get(), command) : nullptr; }

void TMenu::Notification(TComponent *component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FImages) FImages = nullptr;
}

// ---- TPopupMenu -----------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent *owner) : TMenu(owner) {}

void TPopupMenu::BeforeDestruction() {
    SetPopupComponent(nullptr);
    TMenu::BeforeDestruction();
}

// Only records the point.
void TPopupMenu::Popup(int32_t x, int32_t y) { FPopupPoint = POINT{x, y}; }

void TPopupMenu::SetPopupComponent(TComponent *value) {
    if (FPopupComponent == value) return;
    // The old component keeps its notification: withdrawing it would also withdraw the one
    // it may hold on this menu for a link of its own (a button's drop-down menu).
    FPopupComponent = value;
    if (FPopupComponent) FPopupComponent->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent *component, TOperation operation) {
    TMenu::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FPopupComponent) FPopupComponent = nullptr;
}

HWND PopupListWindow() {
    // One window is reused while it exists; the class is registered only if GetClassInfoExW does
    // not already find it.
    if (gPopupList && IsWindow(gPopupList)) return gPopupList;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    if (!GetClassInfoExW(instance, kPopupListClassName, &cls)) {
        cls = WNDCLASSEXW{};
        cls.cbSize = sizeof(cls);
        cls.lpfnWndProc = &PopupListProc;
        cls.hInstance = instance;
        cls.lpszClassName = kPopupListClassName;
        RegisterClassExW(&cls);
    }
    // HWND_MESSAGE makes a message-only window, which is never shown and only receives the menu
    // commands.
    gPopupList = CreateWindowExW(0, kPopupListClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    return gPopupList;
}

void RegisterMenuItemClass(const std::wstring &name, TMenuItemFactory factory) {
    // Registering a name again replaces its factory.
    gItemClasses[name] = std::move(factory);
}

void UnregisterMenuItemClass(const std::wstring &name) { gItemClasses.erase(name); }

TMenuItemFactory FindMenuItemClass(const std::wstring &name) {
    const auto found = gItemClasses.find(name);
    // An unknown name gives an empty factory.
    return found == gItemClasses.end() ? TMenuItemFactory() : found->second;
}
