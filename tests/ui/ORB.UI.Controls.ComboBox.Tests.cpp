// The combo boxes on real forms: the text and the selected item of the string combo box in
// its two modes, the selection events, the item objects that pass through the combo box when
// they go, typing with completion and choosing with real keys through the system's input
// queue, the drop-down list (its height in rows, its names, choosing with the keyboard), the
// image beside the image combo box's text, and pictures of an open combo box light and dark.
#include "ORB.UI.Controls.ComboBox.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.UI.ImageList.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"

#include "Exceptions.h"
#include "Graphics.h"
#include "Bitmap.h"
#include "ImageList.h"
#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;
using test_keys::Chord;
using test_keys::Type;

namespace {

// The combo box as it stands on the screen, once the display has caught up with it.
TPicture OnScreen(TWinControl *control) {
    // Repaints, then pumps messages for 200 ms so the new paint has time to reach the screen
    // before the capture.
    control->Repaint();
    ProcessMessagesFor(200);
    RECT r{};
    // Takes the window rect in screen coordinates, so the capture includes the whole control and
    // also anything that covers it on screen.
    GetWindowRect(control->Handle(), &r);
    return test_forms::CaptureScreen(r);
}

// An object whose going is recorded by its name.
class TNamed : public TObject {
public:
    explicit TNamed(std::wstring name) : Name(std::move(name)) {}
    std::wstring Name;
};

// A shown, active form with one combo box of the given items that has the focus.
struct TComboForm {
    // Members are initialised in declaration order, so the 420 x 320 form exists before the
    // constructor body makes the combo box its child.
    TOwned<TForm> Form = MakeForm(420, 320);
    TORBComboBox *Combo = nullptr;
    // Counts OnSelect calls. Tests set it back to 0 to count from a known point.
    int32_t Selects = 0;

    // Fills the items before setting the mode and hooking OnSelect. Then it shows the form, brings
    // it to the foreground so that real key input from Chord and Type reaches it, and pumps
    // messages after the show and after SetFocus so activation and focus settle before the test
    // acts.
    explicit TComboForm(const std::vector<std::wstring> &items, TORBComboBoxMode mode = TORBComboBoxMode::cbmList) {
        Combo = MakeChild<TORBComboBox>(Form.get(), {10, 10, 250, 31});
        for (const auto &item : items) Combo->Items()->Add(item);
        Combo->SetMode(mode);
        Combo->SetOnSelect([this](TObject *) { ++Selects; });
        Form->Show();
        SetForegroundWindow(Form->Handle());
        ProcessMessagesFor(100);
        Combo->SetFocus();
        ProcessMessagesFor(50);
    }
    // Returns nullptr while no drop-down exists. Callers use it only after opening the list.
    TORBTreeListSubClass *List() const {
        return Combo->ComboDropDown() ? Combo->ComboDropDown()->List()->TreeListSubClass() : nullptr;
    }
    // The texts of the list's rows, top to bottom.
    std::vector<std::wstring> ListTexts() const {
        std::vector<std::wstring> texts;
        // The rows are the root node's direct children, read top to bottom by their first column.
        TORBTreeListNode *root = List()->GetRootNode();
        for (int32_t i = 0; i < root->ChildrenCount(); ++i) texts.push_back(root->Children(i)->Values(0));
        return texts;
    }
    // Waits for a popup that closed itself to be freed.
    bool WaitClosed() const {
        // Returns WaitFor's result, so a popup that never closes fails the caller's EXPECT instead
        // of hanging the test.
        return WaitFor([this] { return !Combo->DroppedDown(); });
    }
};

// For example, a count of 3 gives "Item 0", "Item 1" and "Item 2".
std::vector<std::wstring> Numbered(int count) {
    std::vector<std::wstring> items;
    for (int i = 0; i < count; ++i) items.push_back(L"Item " + std::to_wstring(i));
    return items;
}

} // namespace

// ---- Text and selection -----------------------------------------------------------------------

TEST(ComboBox, ListModeSelectsTheItemOfTheTextIgnoringCaseAndKeepsOnlyItems) {
    // In list mode SetText matches items ignoring case, so "beta" selects index 1. Text that
    // matches no item is replaced by an empty text, and the index becomes -1.
    TComboForm f({L"Alpha", L"Beta"});
    f.Combo->SetText(L"beta");
    EXPECT_EQ(f.Combo->ItemIndex(), 1);
    EXPECT_EQ(f.Combo->Text(), L"beta") << "the text keeps the case in which it was written";
    f.Combo->SetText(L"Gamma");
    EXPECT_EQ(f.Combo->Text(), L"");
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    EXPECT_EQ(f.Selects, 0) << "setting the text fires no OnSelect";
    // In edit mode any text stands; the item follows it.
    f.Combo->SetMode(TORBComboBoxMode::cbmEdit);
    f.Combo->SetText(L"ALPHA");
    EXPECT_EQ(f.Combo->ItemIndex(), 0);
    f.Combo->SetText(L"Gamma");
    EXPECT_EQ(f.Combo->Text(), L"Gamma");
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
}

// An index past the end clamps to the last item, so 100 gives 2, and anything below 0 gives -1.
// OnSelect fires only when the index changes, so repeating 1, or following -5 with -1, adds
// nothing.
TEST(ComboBox, ItemIndexIsClampedAndOnlyAChangeFiresOnSelect) {
    TComboForm f({L"Alpha", L"Beta", L"Gamma"});
    struct Case {
        int32_t Set, Index;
        std::wstring Text;
        int32_t Selects; // in total after the step
    };
    const Case cases[] = {
        {1, 1, L"Beta", 1},    {1, 1, L"Beta", 1}, // the same index: no OnSelect
        {100, 2, L"Gamma", 2}, {-5, -1, L"", 3},   {-1, -1, L"", 3},
    };
    for (const Case &c : cases) {
        f.Combo->SetItemIndex(c.Set);
        EXPECT_EQ(f.Combo->ItemIndex(), c.Index) << c.Set;
        EXPECT_EQ(f.Combo->Text(), c.Text) << c.Set;
        EXPECT_EQ(f.Selects, c.Selects) << c.Set;
    }
    // The items changing under the text move the index to the text's item.
    f.Combo->SetItemIndex(2);
    // Inserting "First" at 0 moves Gamma from 2 to 3, and the index follows the text to 3.
    f.Combo->Items()->Insert(0, L"First");
    EXPECT_EQ(f.Combo->ItemIndex(), 3);
    EXPECT_EQ(f.Combo->Text(), L"Gamma");
}

// The list size is clamped to the range 1 to 25: 100 gives 25, while 0 and -3 give 1.
TEST(ComboBox, DropDownListSizeStaysWithinOneAndTwentyFive) {
    TComboForm f({});
    const std::pair<int32_t, int32_t> cases[] = {{8, 8}, {100, 25}, {0, 1}, {-3, 1}, {25, 25}, {1, 1}};
    for (const auto &[set, kept] : cases) {
        f.Combo->SetDropDownListSize(set);
        EXPECT_EQ(f.Combo->DropDownListSize(), kept) << set;
    }
}

// OnDeleteItemObject reports the object of each removed item that has one. The objects belong to
// the test's vector, so they outlive the combo box while the handler reads their names.
TEST(ComboBox, ItemObjectsPassThroughOnDeleteItemObjectWhenTheyGo) {
    std::vector<std::wstring> gone;
    std::vector<TOwned<TNamed>> objects;
    for (const wchar_t *name : {L"a", L"b", L"c", L"d"}) objects.push_back(New<TNamed>(name));
    {
        auto form = MakeForm();
        auto *combo = MakeChild<TORBComboBox>(form.get(), {10, 10, 200, 31});
        combo->SetOnDeleteItemObject(
            [&](TObject *, TObject *obj) { gone.push_back(static_cast<TNamed *>(obj)->Name); });
        combo->Items()->AddObject(L"A", objects[0].get());
        combo->Items()->AddObject(L"no object", nullptr);
        combo->Items()->AddObject(L"B", objects[1].get());
        combo->Items()->AddObject(L"C", objects[2].get());
        combo->Items()->Delete(1); // without an object: nothing
        EXPECT_TRUE(gone.empty());
        combo->Items()->Delete(0);
        EXPECT_EQ(gone, std::vector<std::wstring>{L"a"});
        gone.clear();
        // After deleting "no object" and then A, the items are B and C, so Clear reports C first
        // and then B.
        combo->Items()->Clear();
        EXPECT_EQ(gone, (std::vector<std::wstring>{L"c", L"b"})) << "last item first";
        gone.clear();
        combo->Items()->AddObject(L"D", objects[3].get());
    }
    EXPECT_EQ(gone, std::vector<std::wstring>{L"d"}) << "the combo box's own end frees its items";
}

// OnGetDisplayItemName changes the list's rows and the text the edit draws, while Text still
// returns the item itself.
TEST(ComboBox, DisplayNamesChangeTheListAndTheShownTextButNotTheItems) {
    test_skin::TDefaultRootSkins skins; // text and content in colours of their own
    TComboForm f({L"alpha", L"beta"});
    f.Combo->SetOnGetDisplayItemName(
        [](TObject *, int32_t index, std::wstring &text) { text = std::to_wstring(index + 1) + L". " + text; });
    f.Combo->SetItemIndex(1);
    ProcessMessagesFor(50);
    TPicture before = OnScreen(f.Combo);
    f.Combo->SetDroppedDown(true);
    ASSERT_TRUE(f.Combo->DroppedDown());
    EXPECT_EQ(f.ListTexts(), (std::vector<std::wstring>{L"1. alpha", L"2. beta"}));
    EXPECT_EQ(f.Combo->Text(), L"beta");
    f.Combo->SetDroppedDown(false);
    // The edit draws the display name: it is wider than the plain text.
    f.Combo->SetOnGetDisplayItemName(nullptr);
    f.Combo->Invalidate();
    ProcessMessagesFor(30);
    TPicture plain = OnScreen(f.Combo);
    // Finds the rightmost pixel that differs from a background sample taken at mid-width on row 3.
    // It skips a 4-pixel border and a strip at the right as wide as the control is high.
    auto inkRight = [](const TPicture &p) {
        int right = 0;
        const COLORREF background = p.At(p.Width / 2, 3);
        for (int y = 4; y < p.Height - 4; ++y)
            for (int x = 4; x < p.Width - p.Height; ++x)
                if (p.At(x, y) != background) right = std::max(right, x);
        return right;
    };
    // "2. beta" must reach more than 5 pixels further right than "beta".
    EXPECT_GT(inkRight(before), inkRight(plain) + 5);
}

// ---- Keys --------------------------------------------------------------------------------------

TEST(ComboBoxKeys, UpAndDownChooseWithinTheItems) {
    // With no item chosen, Down takes index 0. Up at 0 and Down at 2 stay where they are.
    TComboForm f({L"Alpha", L"Beta", L"Gamma"});
    struct Step {
        WORD Key;
        int32_t Index;
    };
    // From none, Down takes the first; neither end is passed.
    const Step steps[] = {{VK_DOWN, 0}, {VK_UP, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}};
    // The expected OnSelect count rises only on steps where the index moved, so it is 0 after none
    // of the six steps and ends at 4.
    int32_t selects = 0;
    for (const Step &s : steps) {
        const int32_t before = f.Combo->ItemIndex();
        Chord({s.Key});
        EXPECT_EQ(f.Combo->ItemIndex(), s.Index);
        if (s.Index != before) ++selects;
        EXPECT_EQ(f.Selects, selects);
    }
    EXPECT_FALSE(f.Combo->DroppedDown()) << "plain arrows only choose";
}

TEST(ComboBoxKeys, F4AndAltDownOpenTheListAndEscapeClosesItWithoutAChoice) {
    TComboForm f({L"Alpha", L"Beta", L"Gamma"});
    f.Combo->SetItemIndex(1);
    // SetItemIndex(1) fired one OnSelect, so the count is reset before the keys are pressed.
    f.Selects = 0;
    // Runs the same checks once with F4 and once with Alt+Down as the key that opens the list.
    for (std::initializer_list<WORD> keys : {std::initializer_list<WORD>{VK_F4}, {VK_MENU, VK_DOWN}}) {
        Chord(keys);
        ASSERT_TRUE(f.Combo->DroppedDown());
        // DroppedDown turns true at once, but the popup window becomes visible only later, so the
        // test waits for it.
        ASSERT_TRUE(WaitFor([&] { return f.Combo->DropDownWindow()->Visible(); }));
        // Each node's Tag holds its item index, so a Tag of 1 is Beta.
        EXPECT_EQ(f.List()->FocusedNode()->Tag(), 1) << "the selected item's node is focused";
        EXPECT_TRUE(f.Combo->Focused()) << "the focus stands in the list of the combo box";
        // Down moves the list's focused node from 1 to 2, but ItemIndex stays at 1 until Enter,
        // and Escape throws the move away.
        Chord({VK_DOWN}); // moves in the list only
        EXPECT_EQ(f.List()->FocusedNode()->Tag(), 2);
        Chord({VK_ESCAPE});
        EXPECT_TRUE(f.WaitClosed());
        EXPECT_EQ(f.Combo->ItemIndex(), 1);
        EXPECT_EQ(f.Selects, 0);
        ProcessMessagesFor(250); // past the reopening pause
    }
}

TEST(ComboBoxKeys, EnterInTheOpenListChoosesTheFocusedItemAndTypingFindsIt) {
    TComboForm f({L"Alpha", L"Beta", L"Gamma", L"Delta"});
    // With no item chosen, the first Down focuses row 0 and the second row 1, so Enter chooses
    // Beta.
    Chord({VK_F4});
    ASSERT_TRUE(f.Combo->DroppedDown());
    Chord({VK_DOWN});
    Chord({VK_DOWN});
    // Sends Enter as a typed character.
    Type(L"\r");
    EXPECT_TRUE(f.WaitClosed());
    EXPECT_EQ(f.Combo->ItemIndex(), 1);
    EXPECT_EQ(f.Combo->Text(), L"Beta");
    EXPECT_EQ(f.Selects, 1);
    // Waits out the pause after closing, so that F4 opens the list again.
    ProcessMessagesFor(250);
    // Typing in the open list filters it down to the rows with the text; Enter takes the match.
    Chord({VK_F4});
    ASSERT_TRUE(f.Combo->DroppedDown());
    // "gam" finds Gamma ignoring case.
    Type(L"gam");
    EXPECT_EQ(f.List()->FocusedNode()->Values(0), L"Gamma");
    Type(L"\r");
    EXPECT_TRUE(f.WaitClosed());
    EXPECT_EQ(f.Combo->Text(), L"Gamma");
    EXPECT_EQ(f.Combo->ItemIndex(), 2);
}

// In edit mode, completion takes the first item in list order that starts with the typed text,
// matching case. "Al" gives Alpha, at index 1, before Alps.
TEST(ComboBoxKeys, TypingCompletesFromTheItemsCaseSensitively) {
    TComboForm f({L"Beta", L"Alpha", L"Alps"}, TORBComboBoxMode::cbmEdit);
    ASSERT_NE(f.Combo->InnerEdit(), nullptr);
    Type(L"Al");
    EXPECT_EQ(f.Combo->Text(), L"Alpha");
    EXPECT_EQ(f.Combo->ItemIndex(), 1);
    // The caret stays after the two typed characters, and the three completed characters "pha" are
    // selected.
    EXPECT_EQ(f.Combo->SelStart(), 2);
    EXPECT_EQ(f.Combo->SelLength(), 3) << "the completed rest is selected";
    // Backspace takes the selected rest and does not complete again.
    Type(L"\b");
    EXPECT_EQ(f.Combo->Text(), L"Al");
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    // "Al" plus "ps" is exactly "Alps", so index 2 is chosen.
    Type(L"ps");
    EXPECT_EQ(f.Combo->Text(), L"Alps");
    EXPECT_EQ(f.Combo->ItemIndex(), 2);
    // A lower-case start matches no item: the typed text stays.
    f.Combo->SetText(L"");
    // Completion is case sensitive, so "al" matches neither Alpha nor Alps.
    Type(L"al");
    EXPECT_EQ(f.Combo->Text(), L"al");
    EXPECT_EQ(f.Combo->ItemIndex(), -1);
    // Without completion the text is only what was typed.
    f.Combo->SetText(L"");
    f.Combo->SetAutoComplete(false);
    Type(L"Al");
    EXPECT_EQ(f.Combo->Text(), L"Al");
}

// ---- The drop-down list ------------------------------------------------------------------------

TEST(ComboBoxDropDown, OpensAsManyRowsHighAsItemsUpToTheListSize) {
    // The list opens with as many rows as the smaller of the item count and the list size. For
    // example, 30 items with a size of 8 give 8 rows.
    struct Case {
        int Items, ListSize, Rows;
    };
    const Case cases[] = {{3, 8, 3}, {30, 8, 8}, {30, 25, 25}, {5, 1, 1}};
    int32_t rowHeight = 0;
    for (const Case &c : cases) {
        // Each case builds a fresh form, so no drop-down carries over from the case before.
        TComboForm f(Numbered(c.Items));
        f.Combo->SetDropDownListSize(c.ListSize);
        f.Combo->SetDroppedDown(true);
        ASSERT_TRUE(f.Combo->DroppedDown());
        TORBCompoundControlContentCellList *cells = f.List()->TreeListViewInfo()->GetContentCells();
        ASSERT_GE(cells->Count(), c.Rows);
        // The row height is measured once, from the first case's first cell, and reused for the
        // later cases.
        if (rowHeight == 0) rowHeight = cells->Items(0)->Height();
        ASSERT_GT(rowHeight, 0);
        TORBTreeList *list = f.Combo->ComboDropDown()->List();
        auto *view = dynamic_cast<TORBTreeListViewInfo *>(list->TreeListSubClass()->ViewInfo());
        ASSERT_NE(view, nullptr);
        // The rows shown fill the list's rows area exactly.
        const RECT &rows = view->Content()->RowsArea();
        EXPECT_EQ(rows.bottom - rows.top, c.Rows * rowHeight) << c.Items;
        // The popup window is exactly as wide as the combo box.
        EXPECT_EQ(f.Combo->DropDownWindow()->Width(), f.Combo->Width());
    }
}

// With no items the popup is 2 pixels high. OnPopulate is called on opening while the list is
// empty, and items it adds show at once.
TEST(ComboBoxDropDown, WithoutItemsOpensTwoPixelsHighAndAsksOnPopulateFirst) {
    TComboForm f({});
    f.Combo->SetDroppedDown(true);
    ASSERT_TRUE(f.Combo->DroppedDown());
    EXPECT_EQ(f.Combo->DropDownWindow()->Height(), 2);
    f.Combo->SetDroppedDown(false);
    // Waits out the pause after closing, so the next SetDroppedDown(true) opens the list.
    ProcessMessagesFor(250);
    int populated = 0;
    f.Combo->SetOnPopulate([&](TObject *) {
        ++populated;
        f.Combo->Items()->Add(L"Late");
    });
    f.Combo->SetDroppedDown(true);
    EXPECT_EQ(populated, 1);
    EXPECT_EQ(f.ListTexts(), std::vector<std::wstring>{L"Late"});
    EXPECT_GT(f.Combo->DropDownWindow()->Height(), 2);
    f.Combo->SetDroppedDown(false);
    // The count stays at 1 because OnPopulate is asked only while there are no items.
    f.Combo->SetDroppedDown(true); // there are items now: not asked again
    EXPECT_EQ(populated, 1);
}

// A click at the centre of the third row chooses index 2 and fires OnSelect once. A
// TORBComboBoxDropDown whose owner is a plain form cannot be created, and throws EInvalidCast.
TEST(ComboBoxDropDown, AClickOnARowChoosesItAndOnlyAComboBoxOwnsTheWindow) {
    TComboForm f({L"Alpha", L"Beta", L"Gamma"});
    f.Combo->SetDroppedDown(true);
    ASSERT_TRUE(f.Combo->DroppedDown());
    TORBTreeList *list = f.Combo->ComboDropDown()->List();
    TORBCompoundControlBaseContentCell *third =
        list->TreeListSubClass()->TreeListViewInfo()->GetContentCells()->Items(2);
    RECT row;
    // The row's bounds serve as client coordinates of the list window for the mouse messages
    // below.
    third->CalculateBounds(row);
    const int x = (row.left + row.right) / 2, y = (row.top + row.bottom) / 2;
    SendMouse(list->Handle(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    SendMouse(list->Handle(), WM_LBUTTONUP, x, y);
    EXPECT_TRUE(f.WaitClosed());
    EXPECT_EQ(f.Combo->ItemIndex(), 2);
    EXPECT_EQ(f.Selects, 1);

    auto form = MakeForm();
    EXPECT_THROW(New<TORBComboBoxDropDown>(form.get()), EInvalidCast);
}

// A click in the text area opens the list in list mode. In edit mode it opens nothing, and the
// inner edit exists only there.
TEST(ComboBoxDropDown, APressOnTheTextOpensTheListOnlyInListMode) {
    for (TORBComboBoxMode mode : {TORBComboBoxMode::cbmList, TORBComboBoxMode::cbmEdit}) {
        TComboForm f({L"Alpha", L"Beta"}, mode);
        const RECT text = f.Combo->TextRect();
        const int x = (text.left + text.right) / 2, y = (text.top + text.bottom) / 2;
        SendMouse(f.Combo->Handle(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        SendMouse(f.Combo->Handle(), WM_LBUTTONUP, x, y);
        EXPECT_EQ(f.Combo->DroppedDown(), mode == TORBComboBoxMode::cbmList);
        EXPECT_EQ(f.Combo->InnerEdit() != nullptr, mode == TORBComboBoxMode::cbmEdit);
        f.Combo->SetDroppedDown(false);
    }
}

// ---- The image combo box -------------------------------------------------------------------------

namespace {

// An image list of 16 x 16 32-bit images, each one opaque colour.
TORBImageList *ColourImages(TComponent *owner, std::initializer_list<TColor> colours) {
    // Each colour becomes one 16 x 16 image in a 32-bit image list.
    auto *images = NewComponent<TORBImageList>(owner);
    images->SetColorDepth(TColorDepth::cd32Bit);
    images->SetSize(16, 16);
    for (TColor colour : colours) {
        auto bitmap = New<TBitmap>();
        bitmap->SetPixelFormat(pf32bit);
        bitmap->SetSize(16, 16);
        const auto rgb = static_cast<COLORREF>(ColorToRGB(colour));
        // Packs alpha, red, green and blue from the high byte down, the layout of a 32-bit bitmap
        // row. For example, RGBColor(0xE0, 0x20, 0x20) gives 0xFFE02020.
        const uint32_t pixel = 0xFF000000u | GetRValue(rgb) << 16 | GetGValue(rgb) << 8 | GetBValue(rgb);
        for (int32_t y = 0; y < 16; ++y) {
            auto *row = static_cast<uint32_t *>(bitmap->ScanLine(y));
            for (int32_t x = 0; x < 16; ++x) row[x] = pixel;
        }
        // No mask is passed, and the full alpha byte makes each image opaque.
        images->Add(bitmap.get(), nullptr);
    }
    // The image list is owned by owner, so it goes when the owner does.
    return images;
}

} // namespace

TEST(ImageComboBox, TheSelectedItemsImageStandsLeftOfItsText) {
    test_skin::TDefaultRootSkins skins;
    auto form = MakeForm(300, 120);
    auto *combo = MakeChild<TORBImageComboBox>(form.get(), {10, 10, 250, 36});
    combo->SetImages(ColourImages(form.get(), {RGBColor(0xE0, 0x20, 0x20), RGBColor(0x20, 0xA0, 0x20)}));
    for (int i = 0; i < 2; ++i) {
        TORBImageComboBoxItem *item = combo->Items()->Add();
        item->SetText(i == 0 ? L"Red" : L"Green");
        item->SetImageIndex(i);
        item->SetTag(100 + i);
    }
    form->Show();
    SetForegroundWindow(form->Handle());
    ProcessMessagesFor(100);
    // The image is 16 x 16. The text starts at least 2 pixels after it, and the image's centre is
    // within 1 pixel of the content's vertical centre.
    const RECT image = combo->ImageRect();
    EXPECT_EQ(image.right - image.left, 16);
    EXPECT_EQ(image.bottom - image.top, 16);
    EXPECT_GE(combo->TextRect().left, image.right + 2) << "the text starts after the image and its gap";
    const RECT content = combo->ContentRect();
    EXPECT_NEAR((image.top + image.bottom) / 2, (content.top + content.bottom) / 2, 1) << "centred vertically";

    combo->SetItemIndex(1);
    EXPECT_EQ(combo->Text(), L"Green");
    ProcessMessagesFor(30);
    TPicture picture = OnScreen(combo);
    EXPECT_FALSE(SavePng(picture, L"ImageComboBox.Selected").empty());
    // ImageRect is used as a position within the captured window picture, so the pixel at its
    // centre must be exactly the opaque colour of the selected item's image.
    EXPECT_EQ(picture.At((image.left + image.right) / 2, (image.top + image.bottom) / 2), RGB(0x20, 0xA0, 0x20));
    combo->SetItemIndex(0);
    ProcessMessagesFor(30);
    picture = OnScreen(combo);
    EXPECT_EQ(picture.At((image.left + image.right) / 2, (image.top + image.bottom) / 2), RGB(0xE0, 0x20, 0x20));

    // Changing the selected item's text shows at once; removing items clamps the selection.
    combo->Items()->Items(0)->SetText(L"Crimson");
    EXPECT_EQ(combo->Text(), L"Crimson");
    combo->SetItemIndex(1);
    // Deleting the selected last item moves the selection to index 0, which is now the last item.
    combo->Items()->Delete(1);
    EXPECT_EQ(combo->ItemIndex(), 0);
    EXPECT_EQ(combo->Text(), L"Crimson");

    // The items' collection IDs find them.
    TORBImageComboBoxItem *found = nullptr;
    // FindItemByID returns true and the item for an existing ID. For 12345, which none of these
    // items carries, it returns false and sets the out-parameter to nullptr.
    EXPECT_TRUE(combo->Items()->FindItemByID(combo->Items()->Items(0)->ID(), found));
    EXPECT_EQ(found, combo->Items()->Items(0));
    EXPECT_FALSE(combo->Items()->FindItemByID(12345, found));
    EXPECT_EQ(found, nullptr);

    // Without images the text takes the whole room again.
    combo->SetImages(nullptr);
    EXPECT_EQ(combo->ImageRect().right - combo->ImageRect().left, 0);
    EXPECT_EQ(combo->TextRect().left, combo->ImageRect().left);
}

// The open list uses the combo box's own image list. Each node carries its item's image index, its
// item index as Tag, and its item's text in column 0.
TEST(ImageComboBox, TheOpenListShowsEachItemsImage) {
    auto form = MakeForm(300, 260);
    auto *combo = MakeChild<TORBImageComboBox>(form.get(), {10, 10, 250, 36});
    TORBImageList *images = ColourImages(form.get(), {RGBColor(0xE0, 0x20, 0x20), RGBColor(0x20, 0x40, 0xE0)});
    combo->SetImages(images);
    for (int i = 0; i < 3; ++i) {
        TORBImageComboBoxItem *item = combo->Items()->Add();
        item->SetText(L"Row " + std::to_wstring(i));
        // Image indices alternate 0, 1, 0 over the three rows.
        item->SetImageIndex(i % 2);
    }
    form->Show();
    ProcessMessagesFor(50);
    combo->SetDroppedDown(true);
    ASSERT_TRUE(combo->DroppedDown());
    TORBTreeListSubClass *list = combo->ComboDropDown()->List()->TreeListSubClass();
    EXPECT_EQ(list->OptionsView()->Nodes()->Images(), images);
    TORBTreeListNode *root = list->GetRootNode();
    ASSERT_EQ(root->ChildrenCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(root->Children(i)->ImageIndex(), i % 2);
        EXPECT_EQ(root->Children(i)->Tag(), i);
        EXPECT_EQ(root->Children(i)->Values(0), L"Row " + std::to_wstring(i));
    }
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST(ComboBoxPictures, AnOpenComboBoxInTheLightAndTheDarkSkin) {
    // The mode and skin objects live for the whole loop, and each pass switches the mode before it
    // builds its form.
    test_forms::TDarkMode mode;
    test_skin::TDefaultRootSkins skins;
    for (bool dark : {false, true}) {
        mode.Set(dark);
        // This form is built with no owner, and its children are parented by hand, instead of
        // going through MakeForm.
        auto form = New<TORBForm>(nullptr);
        form->SetBounds(120, 120, 360, 300);
        form->SetCaption(L"Combo boxes");
        auto *images = ColourImages(
            form.get(), {RGBColor(0xC0, 0x30, 0x30), RGBColor(0x30, 0x90, 0x40), RGBColor(0x30, 0x60, 0xC0)});
        auto *imageCombo = NewComponent<TORBImageComboBox>(form.get());
        imageCombo->SetBounds(12, 12, 300, 25);
        imageCombo->SetImages(images);
        for (const wchar_t *name : {L"Deutsch", L"English", L"Fran\u00e7ais"}) {
            TORBImageComboBoxItem *item = imageCombo->Items()->Add();
            item->SetText(name);
            // Right after Add, Count() - 1 is the new item's index, so the three items get images
            // 0, 1 and 2.
            item->SetImageIndex(imageCombo->Items()->Count() - 1);
        }
        imageCombo->SetItemIndex(1);
        imageCombo->SetParent(form.get());
        auto *combo = NewComponent<TORBComboBox>(form.get());
        combo->SetBounds(12, 52, 300, 25);
        for (const std::wstring &item : Numbered(12)) combo->Items()->Add(item);
        combo->SetItemIndex(3);
        combo->SetParent(form.get());
        form->Show();
        SetForegroundWindow(form->Handle());
        ProcessMessagesFor(100);
        combo->SetFocus();
        // F4 is sent as a real key, which is why the form is brought to the foreground and the
        // combo box is focused first.
        Chord({VK_F4});
        ASSERT_TRUE(combo->DroppedDown());
        ProcessMessagesFor(150);
        RECT window, popup;
        GetWindowRect(form->Handle(), &window);
        GetWindowRect(combo->DropDownWindow()->Handle(), &popup);
        RECT both;
        // Captures the union of the form and the popup, because the popup may reach beyond the
        // form's window.
        UnionRect(&both, &window, &popup);
        EXPECT_FALSE(
            SavePng(test_forms::CaptureScreen(both), dark ? L"ComboBox.Open.Dark" : L"ComboBox.Open.Light").empty());
        // The popup hangs below the combo box, as wide as it.
        const POINT bottomLeft = combo->ClientToScreen(POINT{0, combo->Height()});
        EXPECT_GE(popup.top, bottomLeft.y);
        EXPECT_EQ(popup.left, bottomLeft.x);
        // Closes the popup before the form is destroyed at the end of the pass.
        combo->SetDroppedDown(false);
    }
}

// A combo box that names groups shows each group as a row above its items, in the light and the
// dark skin; choosing a row still chooses the item it stands for.
TEST(ComboBoxDropDown, ItemsInGroupsShowTheGroupRows) {
    test_forms::TDarkMode mode;
    test_skin::TDefaultRootSkins skins;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        TComboForm f({L"Apple", L"Carrot", L"Banana", L"Leek", L"Cherry"});
        // Carrot and Leek belong to Vegetables and every other item to Fruit, decided by item
        // index through the item's text.
        f.Combo->SetOnGetDisplayItemGroupName([&f](TObject *, int32_t index, std::wstring &text) {
            const std::wstring item = f.Combo->Items()->Strings(index);
            text = item == L"Carrot" || item == L"Leek" ? L"Vegetables" : L"Fruit";
        });
        Chord({VK_F4});
        ASSERT_TRUE(f.Combo->DroppedDown());
        ProcessMessagesFor(150);
        auto *view = dynamic_cast<TORBTreeListViewInfo *>(f.List()->ViewInfo());
        ASSERT_NE(view, nullptr);
        std::vector<std::wstring> rows;
        // ViewItems holds the shown rows in order, and each row's Data is either a group or a
        // node.
        TORBCompoundControlContentCellList &items = view->Content()->ViewItems();
        for (int32_t i = 0; i < items.Count(); ++i) {
            TObject *data = items.Items(i)->Data();
            if (auto *group = dynamic_cast<TORBTreeListGroup *>(data))
                rows.push_back(L"[" + group->Caption() + L"]");
            else if (auto *node = dynamic_cast<TORBTreeListNode *>(data))
                rows.push_back(node->Values(0));
        }
        // Each group row stands above its items, and items keep their list order within each
        // group.
        EXPECT_EQ(rows, (std::vector<std::wstring>{L"[Fruit]", L"Apple", L"Banana", L"Cherry", L"[Vegetables]",
                                                   L"Carrot", L"Leek"}));

        RECT popup;
        GetWindowRect(f.Combo->DropDownWindow()->Handle(), &popup);
        const TPicture picture = test_forms::CaptureScreen(popup);
        EXPECT_FALSE(SavePng(picture, dark ? L"ComboBox.Groups.Dark" : L"ComboBox.Groups.Light").empty());

        // Enter on the row below the second group row chooses that item.
        TORBTreeListNode *leek = nullptr;
        for (int32_t i = 0; i < items.Count(); ++i)
            if (auto *node = dynamic_cast<TORBTreeListNode *>(items.Items(i)->Data()))
                if (node->Values(0) == L"Leek") leek = node;
        ASSERT_NE(leek, nullptr);
        // Leek shows on the sixth row but is item 3, so Enter chooses the item's index and not the
        // row's position.
        f.List()->SetFocusedNode(leek);
        Type(L"\r");
        EXPECT_TRUE(f.WaitClosed());
        EXPECT_EQ(f.Combo->ItemIndex(), 3);
    }
}

// ---- Search ------------------------------------------------------------------------------------

namespace {
// The search's own tests start its registry afresh, which drops the units' adapters: they are
// registered again where they are gone.
void EnsureAdapter(TObject *obj, TClass cls, TORBUIInsightAdapterClass adapter) {
    // Registers the adapter only when the object's current adapter is missing or a different one.
    TORBUIInsightAdapterClass found = nullptr;
    if (TORBUIInsight::GetAdapter(obj, found) && found == adapter) return;
    TORBUIInsight::Register(cls, adapter);
}
} // namespace

// The search lists the typed text first when no item is chosen, followed by the items in order.
// Once an item is chosen only the items are listed.
TEST(ComboBoxSearch, ItemsAreFoundAndTheTextIsTheCaptionOnlyWithoutASelection) {
    auto form = MakeForm();
    auto *combo = MakeChild<TORBComboBox>(form.get(), {10, 10, 200, 31});
    for (const wchar_t *item : {L"Alpha", L"Beta"}) combo->Items()->Add(item);
    auto *images = MakeChild<TORBImageComboBox>(form.get(), {10, 40, 200, 61});
    images->Items()->Add()->SetText(L"Deutsch");
    images->Items()->Add()->SetText(L"English");
    EnsureAdapter(combo, ClassOf<TORBComboBox>(), obUIInsightAdapterClass<TORBComboBoxUIInsightAdapter>());
    EnsureAdapter(images, ClassOf<TORBImageComboBox>(), obUIInsightAdapterClass<TORBImageComboBoxUIInsightAdapter>());
    // Builds a fresh search builder for each call and collects its candidates' texts in order.
    auto texts = [](TObject *obj) {
        auto builder = New<TORBUIInsightSearchBuilder>();
        builder->Add(obj);
        std::vector<std::wstring> found;
        for (TORBUIInsightCandidate *c : *builder->Candidates()) found.push_back(c->Text);
        return found;
    };
    combo->SetText(L"Typed");
    EXPECT_EQ(texts(combo), (std::vector<std::wstring>{L"Typed", L"Alpha", L"Beta"}));
    combo->SetItemIndex(1);
    EXPECT_EQ(texts(combo), (std::vector<std::wstring>{L"Alpha", L"Beta"})) << "a chosen item is no caption";
    images->SetItemIndex(0);
    // With an item chosen, the image combo box also lists only its items.
    EXPECT_EQ(texts(images), (std::vector<std::wstring>{L"Deutsch", L"English"}));
}
