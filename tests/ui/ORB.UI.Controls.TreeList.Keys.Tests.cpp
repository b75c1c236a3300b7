// The tree list's own keys through the system's input queue, on the real sub-class in a shown
// window: Space checks the focused row unless the incremental search takes it, numpad *
// inverts the selection, Ctrl+numpad + fits every column to its content, and with FocusCell
// Left and Right move the focused column in display order before they expand or move rows;
// with a column focused, the focused row is drawn as a selected one (pictures light and dark).
#include "ORB.UI.Controls.TreeList.SubClass.TestSupport.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "TestKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_keys::Chord;
using test_keys::Type;

class TreeListKeys : public ::testing::Test {
protected:
    void SetUp() override {
        Name = List.AddColumn(L"Name", 240);
        Size = List.AddColumn(L"Size", 100);
        Kind = List.AddColumn(L"Kind", 60);
        for (int32_t i = 0; i < 6; ++i) List.Add({L"n" + std::to_wstring(i), std::to_wstring(i), L"file"});
        List.Refresh();
        SetForegroundWindow(List.Form->Handle());
        List.Control->SetFocus();
        ProcessMessagesFor(30);
    }

    TORBTreeListSubClass *Sub() const { return List.Sub(); }
    TORBTreeListNode *Node(int32_t index) const { return List.Root()->Children(index); }
    // The indexes of the selected rows, in row order.
    std::vector<int32_t> Selected() const {
        std::vector<int32_t> indexes;
        for (int32_t i = 0; i < List.Root()->ChildrenCount(); ++i)
            if (Node(i)->Selected()) indexes.push_back(i);
        return indexes;
    }

    TRealTreeList List{420, 320};
    TORBTreeListColumn *Name = nullptr;
    TORBTreeListColumn *Size = nullptr;
    TORBTreeListColumn *Kind = nullptr;
};

TEST_F(TreeListKeys, SpaceChecksTheFocusedRowUnlessTheSearchTakesIt) {
    ASSERT_EQ(GetFocus(), List.Control->Handle());
    Sub()->OptionsView()->SetCheckBoxes(true);
    Sub()->SetFocusedNode(Node(2));
    Chord({VK_SPACE});
    EXPECT_TRUE(Node(2)->Checked());
    EXPECT_FALSE(Node(1)->Checked());
    Chord({VK_SPACE});
    EXPECT_FALSE(Node(2)->Checked());

    // While a search is typed, Space belongs to the searched text.
    Sub()->OptionsBehavior()->SetIncSearchColumnIndex(0);
    Type(L"n4");
    ASSERT_EQ(Sub()->FocusedNode(), Node(4));
    Chord({VK_SPACE});
    EXPECT_FALSE(Node(4)->Checked());
    Chord({VK_ESCAPE});
    Chord({VK_SPACE});
    EXPECT_TRUE(Node(4)->Checked()) << "with the search ended, Space checks again";
}

TEST_F(TreeListKeys, NumpadStarInvertsTheSelectionOnlyWithMultiSelect) {
    Sub()->SetFocusedNode(Node(1));
    Chord({VK_MULTIPLY});
    EXPECT_EQ(Selected(), std::vector<int32_t>{1}) << "a single selection is not inverted";

    Sub()->OptionsSelection()->SetMultiSelect(true);
    Sub()->ClearSelection();
    Node(1)->SetSelected(true);
    Node(3)->SetSelected(true);
    Chord({VK_MULTIPLY});
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 2, 4, 5}));
    EXPECT_EQ(Sub()->FocusedNode(), Node(0)) << "the first row of the new selection takes the focus";
    Chord({VK_MULTIPLY});
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 3}));
}

TEST_F(TreeListKeys, CtrlNumpadPlusFitsEveryColumnToItsContent) {
    const int32_t fitName = Sub()->CalculateBestFit(Name);
    const int32_t fitKind = Sub()->CalculateBestFit(Kind);
    ASSERT_LT(fitName, 240);
    ASSERT_NE(fitKind, 60);
    Chord({VK_ADD});
    EXPECT_EQ(Name->Width(), 240) << "numpad + alone changes nothing";
    EXPECT_EQ(Kind->Width(), 60);
    Chord({VK_CONTROL, VK_ADD});
    EXPECT_EQ(Name->Width(), fitName);
    EXPECT_EQ(Kind->Width(), fitKind);
    EXPECT_EQ(Size->Width(), Sub()->CalculateBestFit(Size));
}

TEST_F(TreeListKeys, WithFocusCellLeftAndRightMoveTheColumnInDisplayOrder) {
    // Display order Kind, Name, Size with Size hidden.
    Kind->SetDrawIndex(0);
    Size->SetVisible(false);
    List.Refresh();
    Node(2)->AddChild({L"n2.0", L"0", L"file"});
    Sub()->SetFocusedNode(Node(2));
    ASSERT_EQ(Sub()->FocusedColumn(), nullptr);

    // Without FocusCell, Right expands the row.
    Chord({VK_RIGHT});
    EXPECT_EQ(Sub()->FocusedColumn(), nullptr);
    EXPECT_TRUE(Node(2)->Expanded());
    Chord({VK_LEFT});
    EXPECT_FALSE(Node(2)->Expanded());

    Sub()->OptionsSelection()->SetFocusCell(true);
    struct Step {
        uint16_t key;
        TORBTreeListColumn *column;
        bool expanded;
    };
    const Step steps[] = {
        {VK_RIGHT, Kind, false}, // the first column shown
        {VK_RIGHT, Name, false}, // the next one shown; Size is hidden
        {VK_RIGHT, Name, true},  // no column further right: the row expands
        {VK_DOWN, Name, true},   // a row down keeps the column
        {VK_UP, Name, true},     //
        {VK_LEFT, Kind, true},   // back one column
        {VK_LEFT, Kind, false},  // no column further left: the row collapses
    };
    for (const Step &step : steps) {
        Chord({step.key});
        SCOPED_TRACE(step.key);
        EXPECT_EQ(Sub()->FocusedColumn(), step.column);
        EXPECT_EQ(Node(2)->Expanded(), step.expanded);
    }
    EXPECT_EQ(Sub()->FocusedNode(), Node(2));
}

// With a column focused the focus belongs to the cell: the row takes the selected rows' colour,
// not the focused row's.
TEST_F(TreeListKeys, PicturesOfTheFocusedRowBeforeAndAfterAColumnTakesTheFocus) {
    test_forms::TDarkMode mode;
    Sub()->OptionsSelection()->SetFocusCell(true);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        Sub()->SetFocusedColumn(nullptr);
        Sub()->SetFocusedNode(Node(2));
        List.Refresh();
        const RECT row = List.RowRect(Node(2));
        const POINT probe{row.right - 12, (row.top + row.bottom) / 2};
        const test_controls::TPicture rowFocused = test_controls::Capture(List.Control);
        Chord({VK_RIGHT});
        ASSERT_EQ(Sub()->FocusedColumn(), Name);
        List.Refresh();
        const test_controls::TPicture cellFocused = test_controls::Capture(List.Control);
        const std::wstring mode_name = dark ? L"dark" : L"light";
        EXPECT_FALSE(test_controls::SavePng(rowFocused, L"treelist-focused-row-" + mode_name).empty());
        EXPECT_FALSE(test_controls::SavePng(cellFocused, L"treelist-focused-cell-" + mode_name).empty());
        EXPECT_NE(rowFocused.At(probe.x, probe.y), cellFocused.At(probe.x, probe.y));
        EXPECT_EQ(cellFocused.At(probe.x, probe.y), cellFocused.At(probe.x, probe.y - 3))
            << "one colour across the row";
    }
}

} // namespace
