// The tree list control in a real window with the program's default skins: the window-level
// pieces (the keys it asks the dialog manager for, opaqueness, focusing the first item, the
// object under a point, one event under two names) and a list of 1,000 nodes driven by the
// keyboard through the system's input queue: navigation, incremental search and expanding
// with Right, with the children loaded once. Pictures light and dark.
#include "ORB.UI.Controls.TreeList.h"

#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"
#include "platform/ControlTestSupport.h"

#include "Forms.h"
#include "Exceptions.h"
#include "MessageLoop.h"
#include "UpdateBracket.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <string>

namespace {

using test_controls::MakeForm;
using test_keys::Chord;
using test_keys::Type;

constexpr int32_t kTopLevel = 100;
constexpr int32_t kChildrenEach = 9; // 100 + 100 × 9 = 1,000 nodes once all are loaded

std::wstring ItemName(int32_t index) {
    wchar_t text[16];
    swprintf(text, 16, L"Item %03d", index);
    return text;
}

class TreeListControl : public ::testing::Test {
protected:
    void SetUp() override {
        Form = MakeForm(460, 400);
        List = NewComponent<TORBTreeList>(Form.get());
        List->SetBounds(10, 10, 402, 342);
        List->SetParent(Form.get());
        TORBTreeListColumn *name = List->Columns()->Add();
        name->SetCaption(L"Name");
        name->SetWidth(200);
        TORBTreeListColumn *kind = List->Columns()->Add();
        kind->SetCaption(L"Kind");
        kind->SetWidth(150);
        Form->Show();
        ProcessMessagesFor(30);
    }
    void TearDown() override { Form.reset(); }

    TORBTreeListSubClass *Sub() const { return List->TreeListSubClass(); }
    TORBTreeListNode *Root() const { return Sub()->GetRootNode(); }
    TORBTreeListNode *Focused() const { return dynamic_cast<TORBTreeListNode *>(Sub()->FocusedObject()); }

    // kTopLevel folders, each announcing kChildrenEach children that load when first needed.
    void FillThousand() {
        List->SetOnGetNodeChildren([this](TObject *, TORBTreeListNode *node) {
            ++Loads[node->Values(0)];
            for (int32_t i = 1; i <= kChildrenEach; ++i)
                node->AddChild({node->Values(0) + L"." + std::to_wstring(i), L"File"});
        });
        Sub()->BeginUpdate();
        for (int32_t i = 0; i < kTopLevel; ++i) Root()->AddChild({ItemName(i), L"Folder"})->SetHasChildren(true);
        Sub()->EndUpdate();
        ProcessMessagesFor(30);
    }

    test_skin::TDefaultRootSkins Skins;
    TOwned<TForm> Form;
    TORBTreeList *List = nullptr;
    std::map<std::wstring, int> Loads;
};

TEST_F(TreeListControl, AsksTheDialogManagerForArrowsAndCharactersOnly) {
    EXPECT_EQ(SendMessageW(List->Handle(), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
    EXPECT_EQ(DLGC_WANTARROWS | DLGC_WANTCHARS, 129);
    EXPECT_TRUE(List->TabStop());
}

TEST_F(TreeListControl, IsOpaqueUnlessItsBackgroundIsTranslucent) {
    struct TCase {
        const char *Name;
        TAlphaColor Background;
        bool Opaque;
    };
    const TCase cases[] = {
        {"unset", TAlphaColor::Default, true},
        {"opaque", static_cast<TAlphaColor>(0xFF336699u), true},
        {"translucent", static_cast<TAlphaColor>(0x80336699u), false},
        {"none", TAlphaColor::None, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        List->Style()->BackgroundColor()->SetValue(c.Background);
        List->FullRefresh();
        EXPECT_EQ(List->ControlStyle().Contains(TControlStyleItem::csOpaque), c.Opaque);
    }
}

TEST_F(TreeListControl, EditApplyAndEditingAreOneEvent) {
    int calls = 0;
    List->SetOnEditApply([&](TObject *, int32_t, int32_t, std::wstring &) { ++calls; });
    ASSERT_TRUE(static_cast<bool>(List->OnEditing()));
    std::wstring value;
    List->OnEditing()(List, 0, 0, value);
    EXPECT_EQ(calls, 1);
    List->SetOnEditing(nullptr);
    EXPECT_FALSE(static_cast<bool>(List->OnEditApply()));
}

TEST_F(TreeListControl, FocusOnFirstItemFocusesTheFirstShownNodeOrOnlyTheControl) {
    List->SetFocusOnFirstItem(); // empty: only the focus moves
    ProcessMessagesFor(20);
    EXPECT_TRUE(List->Focused());
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);

    // The focus leaves for the form; then the list takes it back with an item to focus.
    SetFocus(Form->Handle());
    ProcessMessagesFor(20);
    EXPECT_FALSE(List->Focused());
    FillThousand();
    List->SetFocusOnFirstItem();
    ProcessMessagesFor(20);
    EXPECT_TRUE(List->Focused());
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->Values(0), ItemName(0));
}

TEST_F(TreeListControl, ObjectAtPosFindsTheNodeTheColumnOrNothing) {
    FillThousand();
    TORBTreeListNodeList *rows = Sub()->GetAbsoluteVisibleNodes();
    ASSERT_NE(rows, nullptr);
    ASSERT_GT(rows->Count(), 2);
    auto *root = dynamic_cast<TORBTreeListViewInfo *>(Sub()->ViewInfo());
    ASSERT_NE(root, nullptr);
    const RECT area = root->Content()->RowsArea();
    const int32_t rowHeight = root->Content()->NodeHeight();
    // The second row, inside the first column.
    EXPECT_EQ(List->ObjectAtPos(area.left + 40, area.top + rowHeight + rowHeight / 2), rows->Items(1));
    // The header bar above the rows shows the first column at the left.
    EXPECT_EQ(List->ObjectAtPos(area.left + 40, area.top - 5), List->Columns()->Items(0));
    // Below the last row of a short list: nothing.
    Root()->DeleteChildren();
    Root()->AddChild({L"only", L""});
    ProcessMessagesFor(30);
    EXPECT_EQ(List->ObjectAtPos(area.left + 40, area.bottom - 5), nullptr);
}

TEST_F(TreeListControl, AThousandNodesByKeyboardSearchAndExpandOnRight) {
    FillThousand();
    List->OptionsBehavior()->SetIncSearchColumnIndex(0);
    List->SetFocusOnFirstItem();
    ProcessMessagesFor(30);
    ASSERT_EQ(GetFocus(), List->Handle());

    Chord({VK_DOWN});
    Chord({VK_DOWN});
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->Values(0), ItemName(2));
    Chord({VK_END});
    EXPECT_EQ(Focused()->Values(0), ItemName(kTopLevel - 1));
    Chord({VK_HOME});
    EXPECT_EQ(Focused()->Values(0), ItemName(0));
    Chord({VK_NEXT});
    EXPECT_GT(Focused()->Values(0), ItemName(5)) << "Page Down moves by a page of rows";
    // Nothing was expanded: only the first folder's children were loaded, by the layout asking
    // whether the list is flat.
    EXPECT_EQ(Loads, (std::map<std::wstring, int>{{ItemName(0), 1}}));

    // Incremental search in the name column: the focus jumps to the first match.
    Type(L"item 04");
    EXPECT_EQ(Focused()->Values(0), ItemName(40));
    Chord({VK_ESCAPE});

    // Right expands the focused folder and loads its children once; Right again enters them.
    TORBTreeListNode *folder = Focused();
    Chord({VK_RIGHT});
    EXPECT_TRUE(folder->Expanded());
    EXPECT_EQ(folder->ChildrenCount(), kChildrenEach);
    Chord({VK_RIGHT});
    EXPECT_EQ(Focused(), folder->Children(0));
    Chord({VK_LEFT}); // back to the parent
    EXPECT_EQ(Focused(), folder);
    Chord({VK_LEFT}); // collapses
    EXPECT_FALSE(folder->Expanded());
    Chord({VK_RIGHT}); // expands again without loading again
    EXPECT_TRUE(folder->Expanded());
    EXPECT_EQ(Loads, (std::map<std::wstring, int>{{ItemName(0), 1}, {folder->Values(0), 1}}));

    // Every folder open: 1,000 rows, and End reaches the very last child.
    Sub()->BeginUpdate();
    for (int32_t i = 0; i < kTopLevel; ++i) Root()->Children(i)->SetExpanded(true);
    Sub()->EndUpdate();
    ProcessMessagesFor(30);
    EXPECT_EQ(Sub()->GetAbsoluteVisibleNodes()->Count(), kTopLevel * (kChildrenEach + 1));
    Chord({VK_END});
    EXPECT_EQ(Focused()->Values(0), ItemName(kTopLevel - 1) + L"." + std::to_wstring(kChildrenEach));
    for (const auto &[name, count] : Loads) EXPECT_EQ(count, 1) << "children of " << WideToUtf8(name);
}

// The search option counts shown columns from the left; the filter and the highlight must read
// the value of the column standing there, not the value with that number.
TEST_F(TreeListControl, TheSearchFilterAndHighlightReadTheSearchedColumn) {
    struct {
        const char *name;
        std::function<void(TORBTreeListColumns *)> arrange; // the Kind column ends up first
    } cases[] = {
        {"hidden first column", [](TORBTreeListColumns *columns) { columns->Items(0)->SetVisible(false); }},
        {"moved column", [](TORBTreeListColumns *columns) { columns->Items(1)->SetDrawIndex(0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Root()->DeleteChildren();
        List->Columns()->Items(0)->SetVisible(true);
        List->Columns()->Items(0)->SetDrawIndex(0);
        for (const auto &[name, kind] : {std::pair{L"alpha", L"Text"},
                                         {L"piano", L"Picture"},
                                         {L"beta", L"Text"},
                                         {L"gamma", L"Picture"},
                                         {L"text", L"Sound"}})
            Root()->AddChild({name, kind});
        c.arrange(List->Columns());
        List->OptionsBehavior()->SetIncSearchColumnIndex(0);
        List->OptionsBehavior()->SetIncSearchMode(TORBIncrementalSearchMode::ismFilter);
        List->SetFocusOnFirstItem();
        ProcessMessagesFor(30);
        ASSERT_EQ(GetFocus(), List->Handle());

        Type(L"tex");
        ProcessMessagesFor(30);
        auto *view = dynamic_cast<TORBTreeListViewInfo *>(Sub()->ViewInfo());
        ASSERT_NE(view, nullptr);
        TORBTreeListNodeList &shown = view->Content()->AbsoluteVisibleNodes();
        std::wstring names;
        for (int32_t i = 0; i < shown.Count(); ++i) names += (i ? L"," : L"") + shown.Items(i)->Values(0);
        EXPECT_EQ(names, L"alpha,beta") << "the rows whose Kind matches, not \"text\" by its name";

        // The matched characters stand on the search colour inside the Kind cell of the first row.
        List->Invalidate();
        ProcessMessagesFor(30);
        const test_controls::TPicture picture = test_controls::Capture(List);
        const auto searchColour = static_cast<COLORREF>(Sub()->Style()->IncSearchColor()->GetAsColor());
        const RECT area = view->Content()->RowsArea();
        const int32_t y = area.top + view->Content()->NodeHeight() / 2;
        const int32_t kindRight = area.left + 150;
        int32_t inKind = 0, elsewhere = 0;
        for (int32_t x = area.left; x < area.right; ++x)
            if (picture.At(x, y) == searchColour) ++(x < kindRight ? inKind : elsewhere);
        EXPECT_GT(inKind, 0);
        EXPECT_EQ(elsewhere, 0);
        Chord({VK_ESCAPE});
    }
}

// Ctrl+A then Delete on a long list, with expanded folders whose children are selected as well:
// every node goes once (a child under a selected parent goes with it) and the list ends empty.
TEST_F(TreeListControl, SelectAllThenDeleteEmptiesALongList) {
    constexpr int32_t kNodes = 100000;
    constexpr int32_t kFolders = 100; // the first ones, each with two children shown
    List->OptionsSelection()->SetMultiSelect(true);
    List->OptionsBehavior()->SetDeleting(true);
    int32_t deleted = 0;
    List->SetOnNodeDeleted([&](TObject *, TORBTreeListNode *) { ++deleted; });
    obWithUpdate(*Sub(), [&] {
        for (int32_t i = 0; i < kNodes; ++i) {
            TORBTreeListNode *node = Root()->AddChild({ItemName(i), L"File"});
            if (i >= kFolders) continue;
            node->AddChild({L"first", L""});
            node->AddChild({L"second", L""});
            node->SetExpanded(true);
        }
    });
    List->SetFocusOnFirstItem();
    ProcessMessagesFor(30);
    ASSERT_EQ(GetFocus(), List->Handle());

    Chord({VK_CONTROL, 'A'});
    ASSERT_EQ(Sub()->SelectedCount(), kNodes + 2 * kFolders);
    Chord({VK_DELETE});
    EXPECT_EQ(Root()->ChildrenCount(), 0);
    EXPECT_EQ(Sub()->SelectedCount(), 0);
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);
    EXPECT_EQ(deleted, kNodes + 2 * kFolders);
}

TEST_F(TreeListControl, PicturesLightAndDark) {
    test_forms::TDarkMode mode;
    FillThousand();
    Root()->Children(1)->SetExpanded(true);
    List->SetFocusOnFirstItem();
    Chord({VK_DOWN});
    COLORREF background[2] = {};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        List->FullRefresh();
        ProcessMessagesFor(50);
        const test_controls::TPicture picture = test_controls::Capture(List);
        EXPECT_FALSE(
            test_controls::SavePng(picture, dark ? L"treelist-control-dark" : L"treelist-control-light").empty());
        auto *root = dynamic_cast<TORBTreeListViewInfo *>(Sub()->ViewInfo());
        ASSERT_NE(root, nullptr);
        const RECT area = root->Content()->RowsArea();
        background[dark] = picture.At(area.right - 10, area.bottom - 3);
    }
    // The light skin's rows are bright, the dark skin's dark.
    EXPECT_GT(test_controls::Brightness(background[0]), 3 * 160);
    EXPECT_LT(test_controls::Brightness(background[1]), 3 * 100);
}

} // namespace
