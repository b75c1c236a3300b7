/*
 * Implements library-drawn popup menus: item classes, the style classes that measure and paint
 * entries, the popup menu component, and helpers that walk item trees. A popup runs Popup or
 * PopupUnderControl, then DoPopup (OnPopup, DPI refresh, action updates), then PopupAt, which
 * builds the root TORBMenuPopupWindow, blocks in its Popup and then fires OnClose. Container items
 * (links and lists) produce their entries only when Expand is called with a target. The style
 * classes cache or derive item heights from fonts, textures and the DPI, and DrawItem combines the
 * background, mark or image, caption, shortcut and arrow helpers. A global flag, set through
 * obSetHintShortCuts, changes the text obMenuItemHint returns.
 */
#include "ORB.UI.Menus.h"

#include "ORB.Graphics.Draw.Alpha.h"
#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.TextLayout.Canvas.h"
#include "ORB.Threading.h"
#include "ORB.UI.Menus.Windows.h"

#include "Application.h"
#include "Bitmap.h"
#include "Controls.h"
#include "Finally.h"
#include "Format.h"
#include "Forms.h"
#include "ImageList.h"

#include <algorithm>

namespace {
// Resource keys passed to the Initialize and InitializeLink calls in the two InitializeResources
// methods below.
const wchar_t kColorItem[] = L"Popup.Colors.Item";
const wchar_t kColorItemSelected[] = L"Popup.Colors.ItemSelected";
const wchar_t kCornerRadiusItem[] = L"Popup.Margins.CornerRadiusItem";
const wchar_t kFontDefault[] = L"Popup.Fonts.Default";
const wchar_t kFontDisabled[] = L"Popup.Fonts.Disabled";
const wchar_t kFontSelected[] = L"Popup.Fonts.Selected";
const wchar_t kTextureGeneral[] = L"Popup.Textures.General";
const wchar_t kBorders[] = L"Popup.Margins.Borders";
const wchar_t kPopupBorder1[] = L"Popup.Colors.Border1";
const wchar_t kPopupBorder2[] = L"Popup.Colors.Border2";
const wchar_t kCornerRadius[] = L"Popup.Margins.CornerRadius";
const wchar_t kTextureGutter[] = L"Popup.Textures.Gutter";
const wchar_t kTextureScrollBar[] = L"Popup.Textures.ScrollBar";
const wchar_t kTextureScrollBarButtons[] = L"Popup.Textures.ScrollBarButtons";
const wchar_t kTextureScrollBarThumb[] = L"Popup.Textures.ScrollBarThumb";
const wchar_t kTextureSeparator[] = L"Popup.Textures.Separator";
const wchar_t kTextureCheckBox[] = L"Buttons.Textures.CheckBox";
const wchar_t kTextureRadioBox[] = L"Buttons.Textures.RadioBox";
// Returned by TORBMenuItemLink::ToString while no link is set.
const wchar_t kUnassignedLink[] = L"[unassigned]";
const wchar_t kUnnamedList[] = L"list";
// Format for obMenuItemHint: the hint text, then the shortcut text in parentheses.
const wchar_t kHintWithShortCut[] = L"%s (%s)";
// Used when the borders resource has no value; ScaledBorders scales each side for the DPI.
const RECT kDefaultBorders{2, 2, 2, 2};

// Frames of the gutter: a check mark by button state, then a radio mark by button state.
constexpr int32_t kGutterRadioOffset = 5;
// A gutter texture needs at least this many frames (two sets of kMarkStates) before DrawMark takes
// marks from it.
constexpr int32_t kGutterFrames = 10;
// Button states as frame offsets.
constexpr int32_t kMarkNormal = 0;
constexpr int32_t kMarkHot = 1;
constexpr int32_t kMarkDisabled = 3;
// Offset from the unchecked frames to the checked frames in the check and radio box textures.
constexpr int32_t kMarkStates = 5;

// Process-wide switch read by obMenuItemHint and written only by obSetHintShortCuts.
bool gHintShortCuts = false;

// The frame drawn at its own size, centred in r.
void DrawFrameCentered(TCanvas *canvas, TORBResourceTexture *texture, const RECT &r, int32_t frame) {
    const SIZE size = texture->FrameSize();
    // When the frame is larger than r, the offset goes negative and the frame overflows r equally
    // on both sides. Example: r is 20 wide and the frame is 16, so x = r.left + 2.
    const int32_t x = r.left + (r.right - r.left - size.cx) / 2;
    const int32_t y = r.top + (r.bottom - r.top - size.cy) / 2;
    texture->Draw(canvas, RECT{x, y, x + size.cx, y + size.cy}, frame);
}

// A null component or any other type yields nullptr, which the link code reads as "no link".
TPopupMenu *AsPopupMenu(TComponent *c) { return dynamic_cast<TPopupMenu *>(c); }
TMenuItem *AsMenuItem(TComponent *c) { return dynamic_cast<TMenuItem *>(c); }

} // namespace

// ---- TORBMenuItem ----------------------------------------------------------------------------

TORBMenuItem::TORBMenuItem(TComponent *owner) : TMenuItem(owner), FGlyph(New<TORBGlyph>(this)) {}

// FGlyph has already been released in BeforeDestruction by the time this runs.
TORBMenuItem::~TORBMenuItem() = default;

void TORBMenuItem::BeforeDestruction() {
    // The base teardown runs first, and the glyph is released only after it.
    TMenuItem::BeforeDestruction();
    FGlyph.reset();
}

void TORBMenuItem::DoShow() {
    if (FOnShow) FOnShow(this);
}

// Counts the real child items; container subclasses override this to answer before they have any
// children.
bool TORBMenuItem::HasSubItems() { return Count() > 0; }

void TORBMenuItem::Assign(const TPersistent *source) {
    TMenuItem::Assign(source);
    // The base copies the platform properties, and the glyph is copied only from another
    // TORBMenuItem.
    if (const auto *item = dynamic_cast<const TORBMenuItem *>(source)) FGlyph->Assign(item->FGlyph.get());
}

int32_t TORBMenuItem::GetCurrentDpi() {
    // Uses the parent menu's own DPI when it implements IORBCurrentDpi (as TORBPopupMenu does);
    // otherwise falls back to kDesignDpi.
    if (auto *menu = dynamic_cast<IORBCurrentDpi *>(GetParentMenu())) return menu->GetCurrentDpi();
    return kDesignDpi;
}

// ---- Container items -------------------------------------------------------------------------

void TORBMenuContainerItem::Assign(const TPersistent *source) {
    TORBMenuItem::Assign(source);
    // ExpandMode is copied only when the source is also a container item.
    if (const auto *item = dynamic_cast<const TORBMenuContainerItem *>(source)) FExpandMode = item->FExpandMode;
}

void TORBMenuItemLink::BeforeDestruction() {
    // The link is dropped before the base teardown.
    SetLink(nullptr);
    TORBMenuContainerItem::BeforeDestruction();
}

void TORBMenuItemLink::SetLink(TComponent *value) {
    // A component that is neither a popup menu nor a menu item clears the link.
    if (!AsPopupMenu(value) && !AsMenuItem(value)) value = nullptr;
    // Assigning the same component again skips a second FreeNotification.
    if (FLink == value) return;
    FLink = value;
    // Registers this item so that Notification hears when the linked component is removed.
    if (FLink) FLink->FreeNotification(this);
}

void TORBMenuItemLink::Notification(TComponent *component, TOperation operation) {
    TORBMenuContainerItem::Notification(component, operation);
    // Clears the pointer when the linked component goes away, so no later call uses a freed
    // component.
    if (operation == TOperation::opRemove && component == FLink) FLink = nullptr;
}

void TORBMenuItemLink::DoShow() {
    // Only linked components that are show handlers, such as TORBPopupMenu or TORBMenuItem, are
    // notified.
    if (auto *handler = dynamic_cast<IORBMenuShowHandler *>(FLink)) {
        TPopupMenu *linked = AsPopupMenu(FLink);
        // The root is the menu whose tree holds this link item.
        TPopupMenu *root = AsPopupMenu(obMenuItemFindRootMenu(this));
        // The popup component is swapped only for a different linked popup menu; a linked item, or
        // a link back to its own root, is notified directly.
        if (linked && root && linked != root) {
            // The linked menu's handlers see the component the visible menu was shown for.
            TComponent *saved = linked->PopupComponent();
            linked->SetPopupComponent(root->PopupComponent());
            handler->DoShow();
            linked->SetPopupComponent(saved);
        } else {
            handler->DoShow();
        }
    }
    // The link's own OnShow fires after the linked component's handler.
    TORBMenuItem::DoShow();
}

bool TORBMenuItemLink::HasSubItems() {
    // A linked item counts by its own Visible flag, whether or not it has children.
    if (TMenuItem *item = AsMenuItem(FLink)) return item->Visible();
    // A linked popup menu counts only when it has a visible entry that is not a separator.
    if (TPopupMenu *menu = AsPopupMenu(FLink)) return obMenuItemHasVisibleChildren(menu->Items());
    return false;
}

void TORBMenuItemLink::Expand(IORBMenuExpandTarget *target) {
    // A disabled link, or a null target, adds nothing.
    if (!Enabled() || !target) return;
    if (TMenuItem *item = AsMenuItem(FLink)) {
        // A linked menu item is added as a single entry (itself), not as its children.
        target->AddExpandedItem(item);
        return;
    }
    TPopupMenu *menu = AsPopupMenu(FLink);
    if (!menu) return;
    // The linked menu's show handlers run before its items are added, so they can change Visible
    // or captions first.
    obMenuItemDoShowChildren(menu->Items());
    // Every top-level item of the linked menu is passed on, hidden ones and separators included;
    // the target decides what it lists.
    for (int32_t i = 0; i < menu->Items()->Count(); ++i) target->AddExpandedItem(menu->Items()->Items(i));
}

std::wstring TORBMenuItemLink::ToString() const {
    // Example: a link to a component named "Edit" gives "[Edit]".
    return FLink ? L"[" + FLink->Name() + L"]" : std::wstring(kUnassignedLink);
}

void TORBMenuItemLink::Assign(const TPersistent *source) {
    TORBMenuContainerItem::Assign(source);
    // Goes through SetLink, so the type check and the free notification apply to the copied link
    // too.
    if (const auto *item = dynamic_cast<const TORBMenuItemLink *>(source)) SetLink(item->FLink);
}

TORBMenuListItem::TORBMenuListItem(TComponent *owner) : TORBMenuContainerItem(owner), FItems(New<TStringList>()) {}

// Counts the strings, not the generated children, so a submenu is offered before Generate has ever
// run.
bool TORBMenuListItem::HasSubItems() { return FItems->Count() > 0; }

void TORBMenuListItem::Generate() {
    // Clear empties the existing children first, so each Generate rebuilds the entries instead of
    // appending to the last set.
    Clear();
    for (int32_t i = 0; i < FItems->Count(); ++i) {
        // This list item owns each child; the raw pointer is handed to Add below.
        TMenuItem *child = New<TORBMenuItem>(this).release();
        child->SetCaption(FItems->Strings(i));
        // The tag stores the string's index, which ChildClick reads back.
        child->SetTag(i);
        child->SetOnClick([this](TObject *sender) { ChildClick(sender); });
        if (FAutoCheck) {
            child->SetRadioItem(true);
            // Example: strings A, B, C with FItemIndex 1 check only B; an FItemIndex of -1 checks
            // none.
            child->SetChecked(i == FItemIndex);
        }
        Add(child);
    }
}

void TORBMenuListItem::Expand(IORBMenuExpandTarget *target) {
    // Children are regenerated even when target is null.
    Generate();
    if (!target) return;
    for (int32_t i = 0; i < Count(); ++i) target->AddExpandedItem(Items(i));
}

void TORBMenuListItem::ChildClick(TObject *sender) {
    auto *child = static_cast<TMenuItem *>(sender);
    // Stores the chosen index before Click, so the list item's OnClick handler can read ItemIndex.
    FItemIndex = static_cast<int32_t>(child->Tag());
    Click();
}

std::wstring TORBMenuListItem::ToString() const {
    // Example: a caption "Size" gives "(Size)"; an empty caption gives "(list)".
    return L"(" + (Caption().empty() ? std::wstring(kUnnamedList) : Caption()) + L")";
}

void TORBMenuListItem::Assign(const TPersistent *source) {
    TORBMenuContainerItem::Assign(source);
    if (const auto *item = dynamic_cast<const TORBMenuListItem *>(source)) {
        FAutoCheck = item->FAutoCheck;
        // Copies the strings into this item's own list rather than sharing the source's.
        FItems->Assign(item->FItems.get());
        FItemIndex = item->FItemIndex;
    }
}

// ---- Options ---------------------------------------------------------------------------------

void TORBPopupMenuOptions::Assign(const TPersistent *source) {
    const auto *options = dynamic_cast<const TORBPopupMenuOptions *>(source);
    // Any other source type is left to the base Assign.
    if (!options) {
        TPersistent::Assign(source);
        return;
    }
    FCloseMenuOnItemCheck = options->FCloseMenuOnItemCheck;
    FScrollMode = options->FScrollMode;
}

// ---- TORBStyleMenu ---------------------------------------------------------------------------

void TORBStyleMenu::InitializeResources() {
    ColorItem()->InitializeLink(kColorItem);
    ColorItemSelected()->InitializeLink(kColorItemSelected);
    // The item corner radius defaults to 0.
    CornerRadiusItem()->Initialize(kCornerRadiusItem, 0);
    Font()->Initialize(kFontDefault);
    FontDisabled()->Initialize(kFontDisabled);
    FontSelected()->Initialize(kFontSelected);
    Texture()->Initialize(kTextureGeneral);
}

void TORBStyleMenu::SetTargetDPI(int32_t value) {
    TORBStyle::SetTargetDPI(value);
    // A DPI change drops the cached height, so the next GetItemHeight measures again at the new
    // DPI.
    ResetItemHeight();
}

void TORBStyleMenu::DoChanged(uint8_t changes) {
    // The cache is reset before the base reports the change, so anything notified already sees a
    // fresh height.
    ResetItemHeight();
    TORBStyle::DoChanged(changes);
}

int32_t TORBStyleMenu::TextHeight() {
    // A 1×1 bitmap supplies a canvas to measure the font without any window.
    TBitmap bitmap(1, 1);
    bitmap.Canvas()->Font()->Assign(Font());
    return obCanvasFontHeight(bitmap.Canvas());
}

int32_t TORBStyleMenu::GetItemHeight() {
    // An FItemHeight of 0 means no height has been computed yet.
    if (FItemHeight > 0) return FItemHeight;
    // Example: if scaling leaves the values unchanged and the text height is 15, max(16 + 2, 15 +
    // 4) = 19, which the next step rounds up to 20.
    int32_t height = std::max(ScaleForDPI(16) + 2, TextHeight() + ScaleForDPI(4));
    if (height % 2 != 0) ++height;
    FItemHeight = height;
    return height;
}

void TORBStyleMenu::DrawImage(TCanvas *canvas, const RECT &r, TCustomImageList *images, int32_t imageIndex,
                              bool enabled) {
    // Nothing is drawn without a list or with an index outside 0..Count-1.
    if (!images || imageIndex < 0 || imageIndex >= images->Count()) return;
    const int32_t x = r.left + (r.right - r.left - images->Width()) / 2;
    const int32_t y = r.top + (r.bottom - r.top - images->Height()) / 2;
    // The enabled flag is passed on so the list draws a disabled image for disabled items.
    images->Draw(canvas, x, y, imageIndex, enabled);
}

void TORBStyleMenu::AssignFontParams(TCanvas *canvas, bool selected, bool enabled, bool isDefault) {
    // The disabled font wins over the selected font.
    TORBResourceFont *font = !enabled ? FontDisabled() : selected ? FontSelected() : Font();
    canvas->Font()->Assign(font);
    if (isDefault) {
        TFontStyles style = canvas->Font()->Style();
        style.Include(TFontStyle::fsBold);
        canvas->Font()->SetStyle(style);
    }
    // A clear brush keeps text output from filling its cell over the background.
    canvas->Brush()->SetStyle(bsClear);
}

void TORBStyleMenu::DrawBackground(TCanvas *canvas, const RECT &r, bool selected) {
    const TAlphaColor color = selected ? ColorItemSelected()->GetValue() : ColorItem()->GetValue();
    // The colour is filled first as a rounded rectangle; a texture, when set, is drawn over it.
    obFillRoundRectAlpha(canvas, r, color, ScaleForDPI(CornerRadiusItem()->GetValue()));
    // Frame 1 is used for a selected item and frame 0 otherwise.
    if (!Texture()->IsEmpty()) Texture()->Draw(canvas, r, selected ? 1 : 0);
}

void TORBStyleMenu::DrawItemImage(TCanvas *canvas, const RECT &r, bool selected, TMenuItem *item) {
    (void)selected;
    // The glyph is used only when the item implements IORBGlyph and GetGlyph returns one;
    // TORBMenuItem returns null for an empty glyph, so drawing falls through.
    if (auto *glyphOwner = dynamic_cast<IORBGlyph *>(item))
        if (TORBGlyph *glyph = glyphOwner->GetGlyph()) {
            const SIZE size = glyph->FrameSize();
            const int32_t x = r.left + (r.right - r.left - size.cx) / 2;
            const int32_t y = r.top + (r.bottom - r.top - size.cy) / 2;
            glyph->Draw(canvas, RECT{x, y, x + size.cx, y + size.cy}, 255, item->Enabled());
            return;
        }
    // The bitmap is drawn centred at its own size, with no disabled variant.
    if (item->HasBitmap()) {
        TBitmap *bitmap = item->Bitmap();
        canvas->Draw(r.left + (r.right - r.left - bitmap->Width()) / 2,
                     r.top + (r.bottom - r.top - bitmap->Height()) / 2, bitmap);
        return;
    }
    // The last fallback is the parent menu's image list; DrawImage rejects a missing list or an
    // invalid index.
    if (TMenu *menu = item->GetParentMenu()) DrawImage(canvas, r, menu->Images(), item->ImageIndex(), item->Enabled());
}

void TORBStyleMenu::DrawText(TCanvas *canvas, const RECT &r, const std::wstring &text) {
    // A copy, because obDrawTextFlags takes the rectangle by reference.
    RECT bounds = r;
    obDrawTextFlags(canvas, bounds, text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

int32_t TORBStyleMenu::MeasureWidth(TCanvas *canvas, const std::wstring &text, bool isDefault, TShortCut) {
    AssignFontParams(canvas, false, true, isDefault);
    // Hot-key markers are stripped before measuring; the shortcut argument is ignored at this
    // level.
    return obTextSize(canvas, StripHotkey(text)).cx + ScaleForDPI(8);
}

// ---- TORBStylePopupMenu ----------------------------------------------------------------------

void TORBStylePopupMenu::InitializeResources() {
    // The base resources are set up first, then the popup-only ones.
    TORBStyleMenu::InitializeResources();
    Borders()->Initialize(kBorders, kDefaultBorders);
    ColorBorder1()->InitializeLink(kPopupBorder1);
    ColorBorder2()->InitializeLink(kPopupBorder2);
    CornerRadius()->Initialize(kCornerRadius, 0);
    TextureGutter()->Initialize(kTextureGutter);
    TextureScrollBar()->Initialize(kTextureScrollBar);
    TextureScrollBarButtons()->Initialize(kTextureScrollBarButtons);
    TextureScrollBarThumb()->Initialize(kTextureScrollBarThumb);
    TextureSeparator()->Initialize(kTextureSeparator);
    TextureCheckBox()->Initialize(kTextureCheckBox);
    TextureRadioBox()->Initialize(kTextureRadioBox);
}

int32_t TORBStylePopupMenu::GetItemHeight() {
    // A general texture with a frame height sets the height outright; this override neither caches
    // nor rounds to even.
    if (!Texture()->IsEmpty() && Texture()->FrameHeight() > 0) return Texture()->FrameHeight();
    // Example: gutter frame height 22 and text height 15 + 8 = 23 give 23.
    return std::max(TextureGutter()->FrameHeight(), TextHeight() + ScaleForDPI(8));
}

int32_t TORBStylePopupMenu::GutterWidth() {
    const int32_t width = TextureGutter()->FrameWidth();
    // With no gutter texture, the gutter is square, one item height wide.
    return width > 0 ? width : GetItemHeight();
}

RECT TORBStylePopupMenu::ScaledBorders() {
    const RECT b = Borders()->GetValue();
    return RECT{ScaleForDPI(b.left), ScaleForDPI(b.top), ScaleForDPI(b.right), ScaleForDPI(b.bottom)};
}

int32_t TORBStylePopupMenu::SeparatorHeight() {
    const int32_t height = TextureSeparator()->FrameHeight();
    // Without a separator texture, the height falls back to 5 scaled pixels.
    return height > 0 ? height : ScaleForDPI(5);
}

int32_t TORBStylePopupMenu::MeasureWidth(TCanvas *canvas, const std::wstring &text, bool isDefault,
                                         TShortCut shortCut) {
    // Example: base width 60, gutter 24 and item height 24 give 108 before any shortcut.
    int32_t width = TORBStyleMenu::MeasureWidth(canvas, text, isDefault, shortCut) + GutterWidth() + GetItemHeight();
    // The shortcut is measured with the font the base call left on the canvas.
    if (shortCut != 0) width += obTextSize(canvas, L"  " + ShortCutToText(shortCut)).cx;
    return width;
}

void TORBStylePopupMenu::DrawBorder(TCanvas *canvas, const RECT &r) {
    const TAlphaColor pen = ColorBorder1()->GetValue();
    // With ColorBorder2 empty, both fills share one colour and the border reads as a solid shape.
    const TAlphaColor brush = ColorBorder2()->IsEmpty() ? pen : ColorBorder2()->GetValue();
    const int32_t radius = ScaleForDPI(CornerRadius()->GetValue());
    // The outer rounded fill uses the pen colour; the inner fill, inset by one pixel, leaves a
    // one-pixel ring.
    obFillRoundRectAlpha(canvas, r, pen, radius);
    RECT inner = r;
    InflateRect(&inner, -1, -1);
    // The inner radius is one less than the outer, never below 0.
    obFillRoundRectAlpha(canvas, inner, brush, std::max(radius - 1, 0));
}

void TORBStylePopupMenu::DrawMark(TCanvas *canvas, const RECT &r, TMenuItem *item, bool selected) {
    // Disabled wins over hot.
    const int32_t state = !item->Enabled() ? kMarkDisabled : selected ? kMarkHot : kMarkNormal;
    // A gutter with enough frames supplies the marks itself, and then only checked items get one.
    // Example: a checked, disabled radio item uses frame 5 + 3 = 8.
    if (TextureGutter()->FrameCount() >= kGutterFrames) {
        if (item->Checked())
            DrawFrameCentered(canvas, TextureGutter(), r, (item->RadioItem() ? kGutterRadioOffset : 0) + state);
        return;
    }
    // Otherwise the button textures are used, with unchecked states at frames 0 to 4 and checked
    // states at 5 to 9.
    TORBResourceTexture *box = item->RadioItem() ? TextureRadioBox() : TextureCheckBox();
    if (box->IsEmpty()) return;
    // Example: an unchecked, hot check box uses frame 1; a checked, hot one uses frame 6.
    DrawFrameCentered(canvas, box, r, (item->Checked() ? kMarkStates : 0) + state);
}

void TORBStylePopupMenu::DrawItem(TCanvas *canvas, const RECT &r, TMenuItem *item, bool selected, bool hasSubItems) {
    DrawBackground(canvas, r, selected);
    const int32_t itemHeight = GetItemHeight();
    const RECT gutter{r.left, r.top, r.left + GutterWidth(), r.bottom};
    // Any checkable item shows a mark place instead of an image, even while unchecked.
    const bool checkable = item->Checked() || item->AutoCheck() || item->RadioItem() ||
                           dynamic_cast<IORBCheckableMenuItem *>(item) != nullptr;
    if (checkable)
        DrawMark(canvas, gutter, item, selected);
    else
        DrawItemImage(canvas, gutter, selected, item);

    // The text starts 4 scaled pixels after the gutter and stops one item height before the right
    // edge, leaving the arrow's place that MeasureWidth also reserves.
    RECT text{gutter.right + ScaleForDPI(4), r.top, r.right - itemHeight, r.bottom};
    AssignFontParams(canvas, selected, item->Enabled(), item->Default());
    // Goes through the virtual DrawText, so TORBPopupMenuStyle can draw formatted captions.
    DrawText(canvas, text, item->Caption());
    if (item->ShortCut() != 0)
        obDrawTextFlags(canvas, text, ShortCutToText(item->ShortCut()), DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    if (hasSubItems)
        DrawSubMenuArrow(canvas, RECT{r.right - itemHeight, r.top, r.right, r.bottom}, selected, item->Enabled());
}

void TORBStylePopupMenu::DrawSubMenuArrow(TCanvas *canvas, const RECT &r, bool selected, bool enabled) {
    // TextColor also leaves the canvas with a solid brush, so the arrow is drawn filled in the
    // text colour.
    obDrawArrow(canvas, r, TextColor(canvas, selected, enabled), 1, TargetDPI());
}

TColor TORBStyleMenu::TextColor(TCanvas *canvas, bool selected, bool enabled) {
    // Uses the same font choice as the caption, so the colour matches the text of that state.
    AssignFontParams(canvas, selected, enabled, false);
    canvas->Brush()->SetStyle(bsSolid); // shapes drawn in that colour are filled
    return canvas->Font()->Color();
}

void TORBStylePopupMenu::DrawSeparator(TCanvas *canvas, const RECT &r) {
    // The item colour is filled first, so the separator sits on the menu's background.
    obFillRectAlpha(canvas, r, ColorItem()->GetValue());
    if (!TextureSeparator()->IsEmpty()) {
        TextureSeparator()->Draw(canvas, r, 0);
        return;
    }
    // Example: top 10 and bottom 15 put a one-pixel line at y = 12, running from the gutter's
    // right edge.
    const int32_t y = (r.top + r.bottom) / 2;
    obFillRectAlpha(canvas, RECT{r.left + GutterWidth(), y, r.right, y + 1}, ColorBorder1()->GetValue());
}

// ---- TORBPopupMenuStyle ----------------------------------------------------------------------

void TORBPopupMenuStyle::SetAllowTextFormatting(bool value) {
    // Setting an unchanged value sends no change notification.
    if (FAllowTextFormatting == value) return;
    FAllowTextFormatting = value;
    Changed(rcContent);
}

void TORBPopupMenuStyle::DrawText(TCanvas *canvas, const RECT &r, const std::wstring &text) {
    if (!FAllowTextFormatting) {
        TORBStylePopupMenu::DrawText(canvas, r, text);
        return;
    }
    // Hot-key markers are stripped before formatting, and the alignment matches the plain
    // single-line path.
    obDrawFormattedText(canvas, StripHotkey(text), r, TAlignment::taLeftJustify, TVerticalAlignment::taVerticalCenter,
                        false);
}

void TORBPopupMenuStyle::DoAssign(const TPersistent *source) {
    TORBStylePopupMenu::DoAssign(source);
    // Copied only from another TORBPopupMenuStyle; the base DoAssign handles the rest.
    if (const auto *style = dynamic_cast<const TORBPopupMenuStyle *>(source))
        FAllowTextFormatting = style->FAllowTextFormatting;
}

// ---- TORBPopupMenu ---------------------------------------------------------------------------

TORBPopupMenu::TORBPopupMenu(TComponent *owner) : TPopupMenu(owner) {}

TORBPopupMenu::~TORBPopupMenu() = default;

void TORBPopupMenu::AfterConstruction() {
    TPopupMenu::AfterConstruction();
    // Options and style are made after base construction, so the virtual factories resolve to a
    // subclass's overrides.
    FOptions = CreateOptions();
    FStyle = CreateStyle();
}

void TORBPopupMenu::BeforeDestruction() {
    // Queued main-thread callbacks for this menu are dropped before teardown, so none of them
    // reach a menu being destroyed.
    TORBMainThread::RemoveCallbacks(this);
    SetPopupComponent(nullptr);
    TORBObjectLinks::Release(this);
    TPopupMenu::BeforeDestruction();
}

TOwned<TORBPopupMenuOptions> TORBPopupMenu::CreateOptions() { return New<TORBPopupMenuOptions>(); }
// The style is created with this menu as its argument.
TOwned<TORBPopupMenuStyle> TORBPopupMenu::CreateStyle() { return New<TORBPopupMenuStyle>(this); }

// Items created for this menu are TORBMenuItem, with a glyph and a show event.
TMenuItem *TORBPopupMenu::CreateMenuItem(TComponent *owner) { return New<TORBMenuItem>(owner).release(); }

// PopupUnderControl takes r.bottom as the popup point, so the point becomes (x, y).
void TORBPopupMenu::Popup(int32_t x, int32_t y) { PopupUnderControl(RECT{x, y, x, y}); }

void TORBPopupMenu::PopupUnderControl(const RECT &r) {
    // While a root window is open, further popup requests are ignored.
    if (FPopupWindow) return;
    // Mouse capture is released and the cursor reset before the menu window takes input.
    ReleaseCapture();
    if (Screen()) Screen()->SetCursor(crDefault);
    // The point is set before DoPopup, so GetCurrentDpi can fall back to the monitor under it.
    SetPopupPoint(POINT{r.left, r.bottom});
    DoPopup();
    PopupAt(r);
}

void TORBPopupMenu::DoPopup() {
    // OnPopup runs first, so its handler can change the popup component that decides the DPI.
    if (OnPopup()) OnPopup()(this);
    if (FAutoScale) {
        const int32_t dpi = GetCurrentDpi();
        // The style is told only when the DPI differs from the last one, which starts at 96.
        if (dpi != FCurrentDpi) {
            FCurrentDpi = dpi;
            DoDpiChanged();
        }
    }
    // The whole item tree's actions update after OnPopup has run.
    obMenuItemInitiateActions(Items());
}

// Changing the style's target DPI also drops its cached item height.
void TORBPopupMenu::DoDpiChanged() { FStyle->SetTargetDPI(FCurrentDpi); }

// Only direct children are notified; nested show handlers are reached when their own level shows.
void TORBPopupMenu::DoShow() { obMenuItemDoShowChildren(Items()); }

int32_t TORBPopupMenu::GetCurrentDpi() {
    if (PopupComponent()) return obGetCurrentDpi(PopupComponent());
    if (Owner()) return obGetCurrentDpi(Owner());
    return obGetMonitorDpi(PopupPoint());
}

void TORBPopupMenu::DoSelect(TMenuItem *item) {
    // Posted rather than called, so the item's Click runs later from the message queue; a null
    // item posts nothing.
    if (item) PostMessageW(PopupListWindow(), WM_COMMAND, item->Command(), 0);
}

// The window's parent: the active form, else the active window, else the main form.
static HWND PopupParentWindow() {
    if (Screen() && Screen()->ActiveForm() && Screen()->ActiveForm()->HandleAllocated())
        return Screen()->ActiveForm()->Handle();
    if (HWND active = GetActiveWindow()) return active;
    if (Application() && Application()->MainForm() && Application()->MainForm()->HandleAllocated())
        return Application()->MainForm()->Handle();
    return nullptr;
}

void TORBPopupMenu::PopupAt(const RECT &r) {
    // FPopupWindow is set at once, so PopupUnderControl refuses a second popup while this one
    // runs.
    TOwned<TORBMenuPopupWindow> window = New<TORBMenuPopupWindow>(nullptr, this, nullptr, -1);
    FPopupWindow = window.get();
    window->SetParentWindow(PopupParentWindow());
    // The window is filled from the root items.
    window->Init(Items());
    {
        // The guard clears FPopupWindow when this block ends, which is after the window has been
        // freed.
        auto forget = obScopeExit([this] { FPopupWindow = nullptr; });
        // Per the header, this runs the window's own modal loop until an item is chosen or the
        // menu is dismissed.
        window->Popup(r);
        window.reset();
    }
    // OnClose fires with the window gone and FPopupWindow cleared, so the handler may pop the menu
    // up again.
    if (OnClose()) OnClose()(this);
}

// ---- Free functions --------------------------------------------------------------------------

TMenuItem *obAddMenuItem(TMenuItem *parent, const std::wstring &caption, intptr_t tag, TShortCut shortCut,
                         TNotifyEvent onClick) {
    // Same as the overload below, with an empty hint.
    return obAddMenuItem(parent, caption, std::wstring(), tag, shortCut, std::move(onClick));
}

TMenuItem *obAddMenuItem(TMenuItem *parent, const std::wstring &caption, const std::wstring &hint, intptr_t tag,
                         TShortCut shortCut, TNotifyEvent onClick) {
    // The parent is the owner; with a null parent the item is created but never added to any menu.
    TMenuItem *item = New<TMenuItem>(parent).release();
    item->SetCaption(caption);
    item->SetHint(hint);
    item->SetTag(tag);
    item->SetShortCut(shortCut);
    item->SetOnClick(std::move(onClick));
    if (parent) parent->Add(item);
    return item;
}

bool obMenuItemHasVisibleChildren(TMenuItem *item) {
    if (!item) return false;
    for (int32_t i = 0; i < item->Count(); ++i)
        if (item->Items(i)->Visible() && !item->Items(i)->IsLine()) return true;
    return false;
}

bool obMenuItemHasSubItems(TMenuItem *item) {
    // TORBMenuItem answers through its override; a null item fails the cast and returns false
    // below.
    if (auto *orb = dynamic_cast<TORBMenuItem *>(item)) return orb->HasSubItems();
    return item && item->Count() > 0;
}

void obMenuItemInitiateActions(TMenuItem *item) {
    if (!item) return;
    // Depth first: an item's action updates before its children's.
    item->InitiateAction();
    for (int32_t i = 0; i < item->Count(); ++i) obMenuItemInitiateActions(item->Items(i));
}

void obMenuItemDoShowChildren(TMenuItem *item) {
    if (!item) return;
    for (int32_t i = 0; i < item->Count(); ++i)
        if (auto *handler = dynamic_cast<IORBMenuShowHandler *>(item->Items(i))) handler->DoShow();
}

TMenuItem *obMenuItemFindDefault(TMenuItem *item) {
    if (!item) return nullptr;
    for (int32_t i = 0; i < item->Count(); ++i)
        if (item->Items(i)->Default()) return item->Items(i);
    return nullptr;
}

TMenu *obMenuItemFindRootMenu(TMenuItem *item) { return item ? item->GetParentMenu() : nullptr; }

void obSetHintShortCuts(bool value) { gHintShortCuts = value; }

std::wstring obMenuItemHint(TMenuItem *item) {
    if (!item) return {};
    const std::wstring &hint = item->Hint();
    const size_t bar = hint.find(L'|');
    // Keeps the text after the first '|', or the whole hint when it has none. Example: "Open|Opens
    // a file" gives "Opens a file".
    std::wstring text = bar == std::wstring::npos ? hint : hint.substr(bar + 1);
    // The shortcut is appended only to non-empty text, for example "Opens a file (Ctrl+O)".
    if (gHintShortCuts && item->ShortCut() != 0 && !text.empty())
        text = Format(kHintWithShortCut, text, ShortCutToText(item->ShortCut()));
    return text;
}

void InitializeORBUIMenus() {
    // Each factory is registered by class name; FinalizeORBUIMenus unregisters the same three
    // names.
    RegisterMenuItemClass(L"TORBMenuItem", [](TComponent *owner) { return New<TORBMenuItem>(owner).release(); });
    RegisterMenuItemClass(L"TORBMenuItemLink",
                          [](TComponent *owner) { return New<TORBMenuItemLink>(owner).release(); });
    RegisterMenuItemClass(L"TORBMenuListItem",
                          [](TComponent *owner) { return New<TORBMenuListItem>(owner).release(); });
}

void FinalizeORBUIMenus() {
    UnregisterMenuItemClass(L"TORBMenuItem");
    UnregisterMenuItemClass(L"TORBMenuItemLink");
    UnregisterMenuItemClass(L"TORBMenuListItem");
}
