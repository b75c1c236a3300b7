// The tree list's in-place editing on the real sub-class with 1,000 nodes in a shown window:
// keys typed through the system's queue into the in-place edit (Enter applies, Escape
// cancels, Up and Down apply and move), the queued freeing of the editor, the cells that
// cannot be edited, and pictures of an open editor, light and dark.
#include "ORB.UI.Controls.TreeList.SubClass.TestSupport.h"

#include "ORB.UI.Controls.TextEdit.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "TestKeyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_keys::Chord;
using test_keys::Type;

class TreeListEditing : public ::testing::Test {
protected:
    void SetUp() override {
        Name = List.AddColumn(L"Name", 200);
        Size = List.AddColumn(L"Size", 100);
        // The result is not used; the call only reads the root's child list before any node is
        // added.
        List.Root()->ChildrenList(); // nothing loaded yet
        for (int32_t i = 0; i < 1000; ++i) {
            wchar_t name[16];
            // Names are zero-padded to four digits, so i = 5 gives "Node 0005". Size is i * 3, so
            // node 500 reads "1500 KB".
            swprintf(name, 16, L"Node %04d", i);
            List.Add({name, std::to_wstring(i * 3) + L" KB"});
        }
        List.Refresh();
        Sub()->OptionsBehavior()->SetEditing(true);
        // OnEditing logs column, row and the value about to be stored, and OnEdited logs after it
        // is stored.
        Sub()->SetOnEditing([this](TObject *, int32_t column, int32_t row, std::wstring &value) {
            Log.push_back(L"editing " + std::to_wstring(column) + L"," + std::to_wstring(row) + L" " + value);
        });
        Sub()->SetOnEdited([this](TObject *, int32_t column, int32_t row) {
            Log.push_back(L"edited " + std::to_wstring(column) + L"," + std::to_wstring(row));
        });
        // Type and Chord send keys through the system's queue, so the form must be foreground and
        // the list focused.
        SetForegroundWindow(List.Form->Handle());
        List.Control->SetFocus();
        ProcessMessagesFor(50);
    }

    TORBTreeListSubClass *Sub() const { return List.Sub(); }
    TORBTreeListEditingController *Editor() const { return Sub()->EditingController(); }
    TORBTreeListNode *Node(int32_t index) const { return List.Root()->Children(index); }
    // This is null when no editor is open or the editor is not a TORBEdit.
    TORBEdit *Edit() const { return dynamic_cast<TORBEdit *>(Editor()->Edit()); }
    // Focuses node (scrolling it into view) and opens the editor on its cell of column.
    void Open(int32_t index, TORBTreeListColumn *column) {
        Sub()->SetFocusedNode(Node(index));
        Sub()->StartEditing(Node(index), column);
        // Messages run so the editor is created and takes the focus before the test checks it.
        ProcessMessagesFor(30);
    }

    TRealTreeList List{420, 320};
    TORBTreeListColumn *Name = nullptr;
    TORBTreeListColumn *Size = nullptr;
    std::vector<std::wstring> Log;
};

TEST_F(TreeListEditing, EnterAppliesAndEscapeCancels) {
    // The count is taken before opening, so the check after the close shows the editor component
    // is gone again.
    const int32_t components = List.Control->ComponentCount();
    Open(500, Name);
    ASSERT_TRUE(Editor()->IsEditing(Node(500), Name));
    ASSERT_NE(Edit(), nullptr);
    EXPECT_EQ(Edit()->Text(), L"Node 0500");
    EXPECT_EQ(GetFocus(), Edit()->InnerControl()->Handle()) << "the editor takes the keys";
    EXPECT_TRUE(List.Control->Focused()) << "the list counts as focused while its editor is";
    EXPECT_EQ(Sub()->FocusedColumn(), Name);
    // The editor covers the node's cell.
    const RECT row = List.RowRect(Node(500));
    const RECT edit = Edit()->BoundsRect();
    EXPECT_GE(edit.top, row.top);
    EXPECT_LE(edit.bottom, row.bottom);
    EXPECT_LT(edit.left, 60);

    Type(L"Renamed");
    Chord({VK_RETURN});
    EXPECT_EQ(Node(500)->Values(0), L"Renamed");
    EXPECT_EQ(Node(500)->Values(1), L"1500 KB");
    // OnEditing sees the typed "Renamed", not the old name. 0,500 is the Name column and node
    // 500's row.
    EXPECT_EQ(Log, (std::vector<std::wstring>{L"editing 0,500 Renamed", L"edited 0,500"}));
    EXPECT_FALSE(Editor()->IsEditing());
    EXPECT_EQ(GetFocus(), List.Control->Handle()) << "the list takes the focus back";
    // The editor is freed through the queue, not under the key that closed it.
    ProcessMessagesFor(30);
    EXPECT_EQ(List.Control->ComponentCount(), components);

    // Escape leaves the value alone.
    Log.clear();
    Open(500, Size);
    ASSERT_TRUE(Editor()->IsEditing(Node(500), Size));
    EXPECT_EQ(Edit()->Text(), L"1500 KB");
    // Escape drops the typed "9", and no event is logged.
    Type(L"9");
    Chord({VK_ESCAPE});
    EXPECT_FALSE(Editor()->IsEditing());
    EXPECT_EQ(Node(500)->Values(1), L"1500 KB");
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(GetFocus(), List.Control->Handle());
}

TEST_F(TreeListEditing, UpAndDownApplyAndMove) {
    Open(700, Name);
    Type(L"Down");
    // Down stores "Down" in node 700, closes the editor and moves focus to 701. Up then does the
    // reverse from 701.
    Chord({VK_DOWN});
    EXPECT_EQ(Node(700)->Values(0), L"Down");
    EXPECT_FALSE(Editor()->IsEditing());
    EXPECT_EQ(Sub()->FocusedNode(), Node(701));

    Open(701, Name);
    Type(L"Up");
    Chord({VK_UP});
    EXPECT_EQ(Node(701)->Values(0), L"Up");
    EXPECT_EQ(Sub()->FocusedNode(), Node(700));
    EXPECT_EQ(
        Log, (std::vector<std::wstring>{L"editing 0,700 Down", L"edited 0,700", L"editing 0,701 Up", L"edited 0,701"}));
}

TEST_F(TreeListEditing, TheProgramMayChangeTheValueAndMakeItsOwnEditor) {
    // OnEditing rewrites the value, so the stored text is the editor's text in brackets.
    Sub()->SetOnEditing([](TObject *, int32_t, int32_t, std::wstring &value) { value = L"[" + value + L"]"; });
    std::vector<TComponent *> initialized;
    // Through the control: the events live in the sub-class.
    List.Control->SetOnEditInitialize(
        [&](TObject *, const TORBInplaceInfo &, TComponent *edit) { initialized.push_back(edit); });
    EXPECT_TRUE(static_cast<bool>(Sub()->OnEditInitialize()));
    Open(3, Name);
    ASSERT_EQ(initialized.size(), 1u);
    EXPECT_EQ(initialized[0], Editor()->Edit());
    // ApplyEdit stores the untouched text, which OnEditing turns into "[Node 0003]".
    Editor()->ApplyEdit();
    EXPECT_EQ(Node(3)->Values(0), L"[Node 0003]");

    // A handler that takes the request without an editor: nothing opens.
    Sub()->SetOnEditCreate([](TObject *, const TORBInplaceInfo &, bool &handled) -> TComponent * {
        // Taking the request and returning null means no editor is made.
        handled = true;
        return nullptr;
    });
    Open(4, Name);
    EXPECT_FALSE(Editor()->IsEditing());
}

TEST_F(TreeListEditing, TheMouseEditsTheCellItHits) {
    using enum TORBTreeListEditingStartingMode;
    struct {
        TORBTreeListEditingStartingMode mode;
        UINT message; // the press that starts editing
        int32_t x;    // Name spans 0..200, Size 200..300
        TORBTreeListColumn *column;
    } cases[] = {
        {esmOnDoubleClick, WM_LBUTTONDBLCLK, 250, Size},
        {esmOnDoubleClick, WM_LBUTTONDBLCLK, 120, Name},
        {esmOnSingleClick, WM_LBUTTONDOWN, 250, Size},
        {esmOnSingleClick, WM_LBUTTONDOWN, 120, Name},
    };
    const HWND wnd = List.Control->Handle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        Sub()->OptionsBehavior()->SetEditingStartingMode(c.mode);
        // Each case closes any open editor first, so the press has to open a new one.
        Editor()->Close(0, false);
        ProcessMessagesFor(20);
        const RECT row = List.RowRect(Node(1));
        const int32_t y = (row.top + row.bottom) / 2;
        // A single-click mode starts on WM_LBUTTONDOWN, and a double-click mode on
        // WM_LBUTTONDBLCLK.
        test_controls::SendMouse(wnd, c.message, c.x, y, MK_LBUTTON);
        test_controls::SendMouse(wnd, WM_LBUTTONUP, c.x, y, 0);
        ProcessMessagesFor(30);
        EXPECT_TRUE(Editor()->IsEditing(Node(1), c.column));
        ASSERT_NE(Edit(), nullptr);
        // Node 1's values are Size 1 * 3 = "3 KB" and Name "Node 0001".
        EXPECT_EQ(Edit()->Text(), c.column == Size ? L"3 KB" : L"Node 0001");
    }
}

TEST_F(TreeListEditing, HiddenCellsCannotBeEdited) {
    TORBTreeListNode *child = Node(10)->AddChild({L"Inside"});
    // The child's parent is collapsed, so the child has no row to edit.
    Node(10)->SetExpanded(false);
    List.Refresh();
    try {
        Sub()->StartEditing(child, Name);
        FAIL() << "no exception";
    } catch (const EORBTreeListException &e) { EXPECT_EQ(e.Message(), L"Cannot edit a hidden cell"); }
    EXPECT_FALSE(Editor()->IsEditing());
    Size->SetVisible(false);
    List.Refresh();
    // A hidden column is refused the same way.
    EXPECT_THROW(Sub()->StartEditing(Node(10), Size), EORBTreeListException);
    EXPECT_FALSE(Editor()->IsEditing());
    // After both throws no editing lock is left behind.
    EXPECT_EQ(Editor()->LockCount(), 0);
    // Editing off: nothing starts, nothing is raised.
    Sub()->OptionsBehavior()->SetEditing(false);
    // With editing off, even the hidden cell raises nothing.
    Sub()->StartEditing(child, Name);
    EXPECT_FALSE(Editor()->IsEditing());
}

TEST_F(TreeListEditing, PicturesOfAnOpenEditor) {
    test_forms::TDarkMode mode;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        List.Refresh();
        Open(2, Size);
        ASSERT_TRUE(Editor()->IsEditing());
        List.Control->Invalidate();
        ProcessMessagesFor(50);
        const test_controls::TPicture picture = test_controls::Capture(List.Control);
        EXPECT_FALSE(
            test_controls::SavePng(picture, dark ? L"treelist-editor-dark" : L"treelist-editor-light").empty());
        // The editor stands over the cell in the mode's edit colours, not the selected row's,
        // and its selected text shows.
        const RECT edit = Edit()->BoundsRect();
        ASSERT_FALSE(IsRectEmpty(&edit));
        const test_controls::TInk ink = test_controls::InkOf(picture, edit);
        // 20 px right of the editor lies the rest of the selected row, which gives the row's
        // colour.
        const COLORREF row = picture.At(edit.right + 20, (edit.top + edit.bottom) / 2);
        EXPECT_NE(ink.Background, row);
        if (dark)
            EXPECT_LT(test_controls::Brightness(ink.Background), 3 * 96);
        else
            EXPECT_GT(test_controls::Brightness(ink.Background), 3 * 160);
        // The editor's text must stand out from its background.
        EXPECT_GT(ink.Contrasting, 20);
        // Escape closes the editor before the next pass opens a new one.
        Chord({VK_ESCAPE});
    }
}

} // namespace
