// The tree list's sub-class in a real window. Its view info here is a plain list of 20-pixel
// rows (every shown node, expanded ones followed by their children) with an expand button at
// the row's indent, so that focus, selection, keyboard and mouse input, deletion, paths and
// sorting clicks run against real rows, hit tests and window messages.
#include "ORB.UI.Controls.TreeList.SubClass.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Controls.CompoundControl.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Menus.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "TestSupport.h"
#include "platform/ControlTestSupport.h"

#include "Exceptions.h"
#include "Forms.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using test_controls::MakeForm;
using test_controls::SendMouse;

constexpr int32_t kRowHeight = 20;
constexpr int32_t kIndent = 16;

// One row: an expand button at the node's indent, then its first value.
class TRowViewInfo : public TORBCompoundControlBaseCheckableContentCellViewInfo {
public:
    using TORBCompoundControlBaseCheckableContentCellViewInfo::TORBCompoundControlBaseCheckableContentCellViewInfo;

    void SetData(TObject *data) override {
        TORBCompoundControlBaseCheckableContentCellViewInfo::SetData(data);
        auto *node = dynamic_cast<TORBTreeListNode *>(data);
        const int32_t left = node ? node->Level() * kIndent : 0;
        ExpandButtonRect = RECT{left, 2, left + kIndent, kRowHeight - 2};
        ExpandButtonVisible = node && node->CanToggle();
        CheckBoxRect = RECT{};
    }
    bool IsCheckBoxEnabled() override { return false; }
    void DoDraw(TCanvas *canvas) override {
        if (auto *node = dynamic_cast<TORBTreeListNode *>(Data()))
            canvas->TextOut(node->Level() * kIndent + kIndent, 2, node->Values(0));
        else if (auto *group = dynamic_cast<TORBTreeListGroup *>(Data()))
            canvas->TextOut(kIndent, 2, group->Caption());
    }

protected:
    ~TRowViewInfo() override = default;
};

// The rows of the tree list as a view info that answers what the sub-class asks of one.
class TRowsView : public TORBCompoundControlCustomViewInfo,
                  public IORBCompoundControlSubClassContent,
                  public IORBTreeListViewInfo {
public:
    explicit TRowsView(TORBCompoundControlSubClass *subClass)
        : TORBCompoundControlCustomViewInfo(subClass), FCells(this), FRow(New<TRowViewInfo>(this)) {}

    int32_t ScrollY = 0;

    TORBTreeListSubClass *Tree() const { return static_cast<TORBTreeListSubClass *>(SubClass()); }

    // IORBCompoundControlSubClassContent
    int32_t GetContentWidth() override { return FBounds.right - FBounds.left; }
    void GetViewItemsArea(RECT &r) override { r = FBounds; }
    void GetViewItemsOrigin(POINT &p) override { p = POINT{FBounds.left, FBounds.top - ScrollY}; }

    // IORBTreeListViewInfo
    TORBCompoundControlContentCellList *GetContentCells() override { return &FCells; }
    TORBTreeListNodeList *GetAbsoluteVisibleNodes() override { return &FNodes; }
    int32_t GetShownColumnCount() override { return static_cast<int32_t>(ShownColumns().size()); }
    TORBTreeListColumn *GetShownColumn(int32_t position) override {
        const auto shown = ShownColumns();
        return position >= 0 && position < static_cast<int32_t>(shown.size()) ? shown[position] : nullptr;
    }
    bool GetColumnBestFit(TORBTreeListColumn *, int32_t &) override { return false; }
    bool CalculateMakeVisible(TObject *object, TORBTreeListColumn *, bool top, int32_t &dx, int32_t &dy) override {
        TORBCompoundControlBaseContentCell *cell = nullptr;
        if (!FCells.Find(object, cell)) return false;
        const int32_t height = FBounds.bottom - FBounds.top;
        dx = 0;
        dy = 0;
        if (top || cell->Top() < ScrollY)
            dy = cell->Top() - ScrollY;
        else if (cell->Top() + cell->Height() > ScrollY + height)
            dy = cell->Top() + cell->Height() - (ScrollY + height);
        return true;
    }
    bool CalculateCellBounds(TORBTreeListNode *node, TORBTreeListColumn *, RECT &bounds, RECT &textBounds) override {
        TORBCompoundControlBaseContentCell *cell = nullptr;
        if (!FCells.Find(node, cell)) return false;
        bounds = RECT{FBounds.left, FBounds.top + cell->Top() - ScrollY, FBounds.right,
                      FBounds.top + cell->Top() - ScrollY + cell->Height()};
        textBounds = bounds;
        return true;
    }
    void ScrollBy(int32_t, int32_t dy) override {
        const int32_t previous = ScrollY;
        ClampScroll(ScrollY + dy);
        if (ScrollY != previous) SubClass()->Changed(cccnViewport);
    }
    void ScrollByLines(int32_t lines, TORBMouseWheelDirection direction) override {
        ScrollBy(0, (direction == TORBMouseWheelDirection::mwdDown ? 1 : -1) * lines * kRowHeight);
    }
    void ScrollHorizontally(TScrollCode) override {}
    void ScrollVertically(TScrollCode code) override {
        ScrollBy(0, code == TScrollCode::scLineDown ? kRowHeight : code == TScrollCode::scLineUp ? -kRowHeight : 0);
    }

protected:
    ~TRowsView() override = default;

    void DoCalculate(TORBCompoundControlChanges) override {
        FCells.Clear();
        FNodes.Clear();
        if (Tree()->GroupCount() == 0)
            AddRows(Tree()->GetRootNode());
        else
            for (int32_t i = 0; i < Tree()->GroupCount(); ++i) {
                // A group row, then (while it is expanded) its nodes and their shown subtrees.
                TORBTreeListGroup *group = Tree()->GroupItems(i);
                AddRow(group);
                if (!group->Expanded()) continue;
                for (int32_t j = 0; j < group->Links()->Count(); ++j) AddNode(group->Links()->Items(j));
            }
        ClampScroll(ScrollY);
    }
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override {
        TORBCompoundControlCustomViewInfo::DoCalculateHitTest(hitTest);
        FCells.CalculateHitTest(hitTest);
    }
    void DoDraw(TCanvas *canvas) override {
        canvas->Brush()->SetColor(clWhite);
        canvas->FillRect(FBounds);
        FCells.Draw(canvas);
    }

private:
    void ClampScroll(int32_t value) {
        const int32_t height = FBounds.bottom - FBounds.top;
        ScrollY = std::clamp(value, 0, std::max(0, FCells.GetContentHeight() - height));
        FCells.UpdateVisibleBounds();
    }
    std::vector<TORBTreeListColumn *> ShownColumns() const {
        std::vector<TORBTreeListColumn *> shown;
        TORBTreeListColumnList *order = Tree()->Columns()->DrawingList();
        for (int32_t i = 0; i < order->Count(); ++i)
            if (order->Items(i)->Visible()) shown.push_back(order->Items(i));
        return shown;
    }
    void AddRows(TORBTreeListNode *parent) {
        TORBTreeListNodeList *children = parent ? parent->ChildrenList() : nullptr;
        if (!children) return;
        for (int32_t i = 0; i < children->Count(); ++i) AddNode(children->Items(i));
    }
    void AddNode(TORBTreeListNode *node) {
        AddRow(node);
        FNodes.Add(node);
        if (node->Expanded()) AddRows(node);
    }
    void AddRow(TObject *object) {
        TORBCompoundControlBaseContentCell *cell = FCells.Add(object, FRow.get());
        cell->SetTop(FCells.Count() * kRowHeight - kRowHeight);
        cell->SetHeight(kRowHeight);
    }

    TORBCompoundControlContentCellList FCells;
    TORBTreeListNodeList FNodes;
    TOwned<TRowViewInfo> FRow;
};

class TTestTreeSubClass : public TORBTreeListSubClass {
public:
    using TORBTreeListSubClass::TORBTreeListSubClass;
    TRowsView *Rows() const { return static_cast<TRowsView *>(ViewInfo()); }
    using TORBTreeListSubClass::TreeListHitTest;

protected:
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override { return New<TRowsView>(this); }
};

class TTestTreeControl : public TORBCompoundControl {
public:
    using TORBCompoundControl::TORBCompoundControl;
    TTestTreeSubClass *Sub() const { return static_cast<TTestTreeSubClass *>(SubClass()); }

protected:
    TORBCompoundControlSubClass *CreateSubClass() override { return NewComponent<TTestTreeSubClass>(this); }
};

// Top-level "Alpha", "Beta", "Gamma", "Delta"; each top-level node announces three children
// "<name> 1".."<name> 3", and "Beta 2" announces "Beta 2 a".."Beta 2 c". Loaded on demand.
class TreeListSubClass : public ::testing::Test {
protected:
    void SetUp() override {
        Form = MakeForm(400, 320);
        Control = NewComponent<TTestTreeControl>(Form.get());
        Control->SetBounds(10, 10, 300, 200); // ten rows
        Control->SetParent(Form.get());
        Form->Show();
        Wnd = Control->Handle();
        Sub()->SetOnGetNodeChildren([this](TObject *sender, TORBTreeListNode *node) {
            EXPECT_EQ(sender, Sub());
            ++Loads[node->Values(0)];
            if (node == Sub()->GetRootNode()) {
                for (const wchar_t *name : {L"Alpha", L"Beta", L"Gamma", L"Delta"}) {
                    node->AddChild({name})->SetHasChildren(true);
                }
                return;
            }
            const bool deeper = node->Level() == 0;
            if (!deeper && node->Values(0) != L"Beta 2") return;
            for (int i = 1; i <= 3; ++i) {
                const std::wstring name =
                    node->Values(0) + (deeper ? L" " + std::to_wstring(i) : std::wstring(L" ") + wchar_t(L'a' + i - 1));
                node->AddChild({name})->SetHasChildren(deeper);
            }
        });
        Sub()->SetOnNodeDeleted([this](TObject *, TORBTreeListNode *node) { ++Deleted[node->Values(0)]; });
        Sub()->ReloadData();
        ProcessMessagesUntil([] { return false; }, 30);
    }
    void TearDown() override { Form.reset(); }

    TTestTreeSubClass *Sub() const { return Control->Sub(); }
    TORBTreeListNode *Node(const std::wstring &path) { return Sub()->FindByPath(path, false, true); }
    std::wstring Focused() const {
        auto *node = dynamic_cast<TORBTreeListNode *>(Sub()->FocusedObject());
        return node ? node->Values(0) : L"(none)";
    }
    std::wstring SelectedNames() const {
        std::wstring names;
        for (int32_t i = 0; i < Sub()->SelectedCount(); ++i)
            names += (names.empty() ? L"" : L",") + Sub()->Selected(i)->Values(0);
        return names;
    }
    // The middle of the row that shows node or group (at the current scroll position).
    POINT RowPoint(TObject *object, int32_t x = 150) const {
        TORBCompoundControlBaseContentCell *cell = nullptr;
        const int32_t row = Sub()->ContentCells()->Find(object, cell) ? Sub()->ContentCells()->IndexOf(cell) : -1;
        return POINT{x, row * kRowHeight - Sub()->Rows()->ScrollY + kRowHeight / 2};
    }
    void Press(TObject *node, WPARAM keys = 0) {
        const POINT p = RowPoint(node);
        SendMouse(Wnd, WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON | keys);
    }
    void Release(TObject *node, WPARAM keys = 0) {
        const POINT p = RowPoint(node);
        SendMouse(Wnd, WM_LBUTTONUP, p.x, p.y, keys);
    }
    void Click(TObject *node, WPARAM keys = 0) {
        Press(node, keys);
        Release(node, keys);
    }
    void Key(uint16_t key, TShiftState shift = {}) {
        uint16_t k = key;
        Sub()->KeyDown(k, shift);
        k = key;
        Sub()->KeyUp(k, shift);
    }

    TOwned<TForm> Form;
    TTestTreeControl *Control = nullptr;
    HWND Wnd = nullptr;
    std::map<std::wstring, int> Loads;
    std::map<std::wstring, int> Deleted;
};

TEST_F(TreeListSubClass, ChildrenLoadOnceThroughOnGetNodeChildren) {
    EXPECT_EQ(Loads[L""], 1); // the root, once by ReloadData
    EXPECT_EQ(Loads.count(L"Beta"), 0u);
    TORBTreeListNode *beta = Node(L"Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(Loads[L"Beta"], 0); // a path that ends at it does not look inside
    for (int i = 0; i < 3; ++i) {
        beta->SetExpanded(true);
        beta->SetExpanded(false);
        EXPECT_EQ(beta->ChildrenCount(), 3);
    }
    EXPECT_EQ(Loads[L"Beta"], 1);
    EXPECT_EQ(Loads.count(L"Gamma"), 0u); // never asked for

    // Reloading asks again for the root only, and brings the focus back to its path.
    Sub()->SetFocusedNode(Node(L"Beta\\Beta 2"));
    Sub()->ReloadData();
    EXPECT_EQ(Loads[L""], 2);
    EXPECT_EQ(Sub()->GetPath(Sub()->FocusedNode()), L"Beta\\Beta 2\\");
}

TEST_F(TreeListSubClass, FocusedPathWithEitherSeparatorAndPartialMatches) {
    struct {
        const wchar_t *path;
        const wchar_t *focused;
    } cases[] = {
        {L"beta\\BETA 2", L"Beta 2"},
        {L"beta/beta 2", L"Beta 2"},
        {L"Beta\\Beta 2\\beta 2 c", L"Beta 2 c"},
        {L"Beta/Beta 2/", L"Beta 2"},
        {L"Gamma\\Nothing", L"Gamma"},
        {L"Delta", L"Delta"},
        {L"Nothing\\Beta 2", L"(none)"},
        {L"", L"(none)"},
    };
    for (const auto &c : cases) {
        Sub()->SetFocusedNode(Node(L"Alpha"));
        Sub()->SetFocusedPath(c.path);
        EXPECT_EQ(Focused(), c.focused) << WideToUtf8(c.path);
    }
    // Exact asks for the whole path; a found node inside collapsed parents is shown.
    EXPECT_EQ(Sub()->FindByPath(L"Gamma\\Nothing", true, true), nullptr);
    Sub()->SetFocusedPath(L"beta\\beta 2\\beta 2 b");
    EXPECT_TRUE(Node(L"Beta")->Expanded());
    EXPECT_TRUE(Node(L"Beta\\Beta 2")->Expanded());
    EXPECT_GE(Sub()->GetAbsoluteVisibleNodes()->IndexOf(Sub()->FocusedNode()), 0);
    EXPECT_EQ(Sub()->GetPath(Sub()->FocusedNode()), L"Beta\\Beta 2\\Beta 2 b\\");
    EXPECT_EQ(Sub()->GetPath(Sub()->GetRootNode()), L"");
}

TEST_F(TreeListSubClass, SelectionByCodeFollowsMultiSelect) {
    TORBTreeListNode *alpha = Node(L"Alpha");
    TORBTreeListNode *beta = Node(L"Beta");
    int changed = 0;
    Sub()->SetOnSelectionChanged([&](TObject *) { ++changed; });
    alpha->SetSelected(true);
    beta->SetSelected(true);
    EXPECT_EQ(SelectedNames(), L"Beta");
    EXPECT_FALSE(alpha->Selected());
    EXPECT_GE(changed, 2);

    Sub()->OptionsSelection()->SetMultiSelect(true);
    EXPECT_EQ(SelectedNames(), L""); // the change empties the selection
    alpha->SetSelected(true);
    beta->SetSelected(true);
    EXPECT_EQ(SelectedNames(), L"Alpha,Beta");

    // A disabled tree list refuses selection.
    Sub()->ClearSelection();
    Sub()->SetEnabled(false);
    alpha->SetSelected(true);
    EXPECT_FALSE(alpha->Selected());
    Sub()->SetEnabled(true);
}

TEST_F(TreeListSubClass, MouseSelection) {
    TORBTreeListNode *a = Node(L"Alpha");
    TORBTreeListNode *b = Node(L"Beta");
    TORBTreeListNode *g = Node(L"Gamma");
    TORBTreeListNode *d = Node(L"Delta");

    // Without MultiSelect modifiers change nothing: the clicked node alone.
    Click(a);
    Click(g, MK_CONTROL);
    EXPECT_EQ(SelectedNames(), L"Gamma");
    Click(b, MK_SHIFT);
    EXPECT_EQ(SelectedNames(), L"Beta");

    Sub()->OptionsSelection()->SetMultiSelect(true);
    struct Step {
        TORBTreeListNode *node;
        WPARAM keys;
        bool shiftPressedInside; // Shift went down while the list had the focus: an anchor
        const wchar_t *selected;
        const wchar_t *focused;
    };
    const Step steps[] = {
        {a, 0, false, L"Alpha", L"Alpha"},
        {g, MK_CONTROL, false, L"Alpha,Gamma", L"Gamma"},
        {a, MK_CONTROL, false, L"Gamma", L"Alpha"}, // Ctrl on a selected node deselects it
        {b, 0, false, L"Beta", L"Beta"},
        {d, MK_SHIFT, true, L"Beta,Gamma,Delta", L"Delta"},
        {a, MK_SHIFT, false, L"Beta,Gamma,Delta", L"Delta"}, // no anchor (Shift pressed outside): nothing
    };
    for (const Step &s : steps) {
        if (s.shiftPressedInside) {
            uint16_t k = VK_SHIFT;
            Sub()->KeyDown(k, {TShiftStateItem::ssShift});
        }
        Click(s.node, s.keys);
        if (s.shiftPressedInside) {
            uint16_t k = VK_SHIFT;
            Sub()->KeyUp(k, {});
        }
        EXPECT_EQ(SelectedNames(), s.selected) << WideToUtf8(s.node->Values(0));
        EXPECT_EQ(Focused(), s.focused) << WideToUtf8(s.node->Values(0));
    }

    // A plain press on one node of a multi-selection keeps it while the button is down,
    // and the release on the same node reduces it to that node.
    Sub()->ClearSelection();
    a->SetSelected(true);
    b->SetSelected(true);
    g->SetSelected(true);
    Press(b);
    EXPECT_EQ(SelectedNames(), L"Alpha,Beta,Gamma");
    Release(b);
    EXPECT_EQ(SelectedNames(), L"Beta");
    EXPECT_EQ(Focused(), L"Beta");

    // A release over another node keeps the selection.
    a->SetSelected(true);
    Press(b);
    Release(g);
    EXPECT_EQ(SelectedNames(), L"Beta,Alpha");

    // A press below the last row clears it (AllowDefocus).
    SendMouse(Wnd, WM_LBUTTONDOWN, 150, 190, MK_LBUTTON);
    SendMouse(Wnd, WM_LBUTTONUP, 150, 190, 0);
    EXPECT_EQ(SelectedNames(), L"");
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);
}

TEST_F(TreeListSubClass, ExpandButtonClickAndDoubleClick) {
    TORBTreeListNode *beta = Node(L"Beta");
    const POINT button = RowPoint(beta, kIndent / 2);
    SendMouse(Wnd, WM_LBUTTONDOWN, button.x, button.y, MK_LBUTTON);
    SendMouse(Wnd, WM_LBUTTONUP, button.x, button.y, 0);
    EXPECT_TRUE(beta->Expanded());
    EXPECT_EQ(Sub()->SelectedCount(), 0); // a press on an action selects nothing

    // A double click on the row toggles it unless OnNodeDblClicked takes it.
    const POINT p = RowPoint(beta);
    SendMouse(Wnd, WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
    SendMouse(Wnd, WM_LBUTTONUP, p.x, p.y, 0);
    EXPECT_FALSE(beta->Expanded());
    std::vector<std::wstring> dbl;
    Sub()->SetOnNodeDblClicked([&](TObject *, TORBTreeListNode *node) { dbl.push_back(node->Values(0)); });
    SendMouse(Wnd, WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
    SendMouse(Wnd, WM_LBUTTONUP, p.x, p.y, 0);
    EXPECT_FALSE(beta->Expanded());
    EXPECT_EQ(dbl, std::vector<std::wstring>{L"Beta"});
}

TEST_F(TreeListSubClass, KeyboardNavigation) {
    // The rows: Alpha, Beta, Gamma, Delta; Beta expanded shows Beta 1..3 under it.
    Node(L"Beta")->SetExpanded(true);
    struct {
        const wchar_t *from; // a path; "" : nothing focused
        bool expandedBefore;
        uint16_t key;
        const wchar_t *to;
        bool expandedAfter; // of the node "from"
    } cases[] = {
        {L"", false, VK_DOWN, L"Alpha", false},      // the first key only focuses the first row
        {L"Alpha", false, VK_UP, L"Alpha", false},   // the first row keeps the focus
        {L"Delta", false, VK_DOWN, L"Delta", false}, // and so does the last
        {L"Gamma", false, VK_HOME, L"Alpha", false},
        {L"Alpha", false, VK_END, L"Delta", false},
        {L"Alpha", false, VK_DOWN, L"Beta", false},
        {L"Beta", true, VK_DOWN, L"Beta 1", true},
        {L"Beta\\Beta 3", false, VK_DOWN, L"Gamma", false},
        {L"Beta\\Beta 1", false, VK_UP, L"Beta", false},
        {L"Gamma", false, VK_RIGHT, L"Gamma", true},       // a collapsed node expands first
        {L"Beta", true, VK_RIGHT, L"Beta 1", true},        // an expanded one: to its first child
        {L"Gamma", true, VK_LEFT, L"Gamma", false},        // an expanded node collapses first
        {L"Beta\\Beta 2", false, VK_LEFT, L"Beta", false}, // a collapsed one: to its parent
        {L"Alpha", false, VK_LEFT, L"Alpha", false},       // a top-level node has no parent to go to
    };
    for (const auto &c : cases) {
        for (const wchar_t *name : {L"Alpha", L"Gamma", L"Delta"}) Node(name)->SetExpanded(false);
        Node(L"Beta")->SetExpanded(true);
        TORBTreeListNode *from = *c.from ? Node(c.from) : nullptr;
        if (from) {
            from->SetExpanded(c.expandedBefore);
            Sub()->SetFocusedNode(from);
        } else
            Sub()->ClearSelection();
        uint16_t k = c.key;
        Sub()->KeyDown(k, {});
        EXPECT_EQ(k, 0) << c.key;
        EXPECT_EQ(Focused(), c.to) << WideToUtf8(c.from) << " key " << c.key;
        if (from) { EXPECT_EQ(from->Expanded(), c.expandedAfter) << WideToUtf8(c.from) << " key " << c.key; }
    }

    // Paging moves by the rows between the first and the last visible one; with more
    // rows than fit, the focused row is scrolled into view.
    for (const wchar_t *name : {L"Alpha", L"Gamma", L"Delta"}) Node(name)->SetExpanded(true);
    // Rows: 4 top-level + 12 children = 16; ten fit.
    ASSERT_EQ(Sub()->GetAbsoluteVisibleNodes()->Count(), 16);
    Sub()->SetFocusedNode(Node(L"Alpha"));
    TORBCompoundControlContentCellList *cells = Sub()->ContentCells();
    const int32_t page = cells->LastVisible() - cells->FirstVisible();
    Key(VK_NEXT);
    EXPECT_EQ(Sub()->GetAbsoluteVisibleNodes()->IndexOf(Sub()->FocusedNode()), page);
    Key(VK_NEXT);
    EXPECT_EQ(Sub()->GetAbsoluteVisibleNodes()->IndexOf(Sub()->FocusedNode()), 15); // clamped to the last
    EXPECT_GT(Sub()->Rows()->ScrollY, 0);
    Key(VK_PRIOR);
    EXPECT_EQ(Sub()->GetAbsoluteVisibleNodes()->IndexOf(Sub()->FocusedNode()), 15 - page);
    Key(VK_HOME);
    EXPECT_EQ(Focused(), L"Alpha");
    EXPECT_EQ(Sub()->Rows()->ScrollY, 0);

    // Shift extends a range from the anchor when MultiSelect is on.
    Sub()->OptionsSelection()->SetMultiSelect(true);
    Sub()->SetFocusedNode(Node(L"Alpha"));
    uint16_t shiftKey = VK_SHIFT;
    Sub()->KeyDown(shiftKey, {TShiftStateItem::ssShift});
    uint16_t down = VK_DOWN;
    Sub()->KeyDown(down, {TShiftStateItem::ssShift});
    down = VK_DOWN;
    Sub()->KeyDown(down, {TShiftStateItem::ssShift});
    EXPECT_EQ(SelectedNames(), L"Alpha,Alpha 1,Alpha 2");
    EXPECT_EQ(Focused(), L"Alpha 2");
}

TEST_F(TreeListSubClass, SortColumnClickCycle) {
    TORBTreeListColumn *name = Sub()->Columns()->Add();
    TORBTreeListColumn *size = Sub()->Columns()->Add();
    int resets = 0;
    Sub()->SetOnSortReset([&](TObject *) { ++resets; });
    Sub()->UpdateHitTest(150, 190); // a point with no action
    auto click = [&](TORBTreeListColumn *column, TShiftState shift = {}) {
        Sub()->ProcessColumnClick(TMouseButton::mbLeft, shift, column);
    };
    auto sorted = [&] {
        std::wstring text;
        TORBTreeListColumnList *list = Sub()->GetSortByList();
        for (int32_t i = 0; i < list->Count(); ++i) {
            TORBTreeListColumn *c = list->Items(i);
            text += (c == name ? L"name" : L"size");
            text += c->SortDirection() == TORBSortDirection::sdAscending ? L"+" : L"-";
        }
        return text;
    };
    const TShiftState ctrl{TShiftStateItem::ssCtrl};
    click(name);
    EXPECT_EQ(sorted(), L"name+");
    click(name);
    EXPECT_EQ(sorted(), L"name-");
    click(name);
    EXPECT_EQ(sorted(), L"");
    EXPECT_EQ(name->SortDirection(), TORBSortDirection::sdNone);
    EXPECT_EQ(resets, 1);

    click(name);
    click(size, ctrl); // tlsmMulti with Ctrl keeps the others
    EXPECT_EQ(sorted(), L"name+size+");
    click(size, ctrl);
    click(size, ctrl);
    EXPECT_EQ(sorted(), L"name+");
    EXPECT_EQ(resets, 1); // another column still sorts
    click(size, ctrl);
    click(size); // without Ctrl the others go
    EXPECT_EQ(sorted(), L"size-");
    EXPECT_EQ(name->SortDirection(), TORBSortDirection::sdNone);

    Sub()->OptionsBehavior()->SetSortingMode(TORBTreeListSortingMode::tlsmSingle);
    click(name);
    click(size, ctrl); // a single sort column even with Ctrl
    EXPECT_EQ(sorted(), L"size+");

    // A handled click and a disabled sorting change nothing.
    Sub()->SetOnColumnClick([](TObject *, int32_t index, bool &handled) { handled = index == 0; });
    click(name);
    EXPECT_EQ(sorted(), L"size+");
    Sub()->OptionsBehavior()->SetSortingMode(TORBTreeListSortingMode::tlsmDisabled);
    click(size);
    EXPECT_EQ(sorted(), L"");

    // A column of another tree list is refused.
    auto *other = NewComponent<TTestTreeControl>(Form.get());
    other->SetParent(Form.get());
    TORBTreeListColumn *stranger = other->Sub()->Columns()->Add();
    try {
        Sub()->SetSortBy(stranger, TORBSortDirection::sdAscending, true);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidArgument &e) {
        EXPECT_EQ(e.Message(), L"Column that you specified not owned by this TreeList.");
    }
}

TEST_F(TreeListSubClass, DeletingAParentWithSelectedDescendantsFreesEachNodeOnce) {
    Sub()->OptionsSelection()->SetMultiSelect(true);
    Sub()->OptionsBehavior()->SetDeleting(true);
    TORBTreeListNode *beta = Node(L"Beta");
    TORBTreeListNode *grandchild = Node(L"Beta\\Beta 2\\Beta 2 b");
    TORBTreeListNode *gamma = Node(L"Gamma");
    TORBTreeListNode *alpha = Node(L"Alpha");
    TORBTreeListNode *alphaChild = Node(L"Alpha\\Alpha 1");
    // Deepest first; "Beta 2" between "Beta" and "Beta 2 b" stays unselected, so that a
    // check of the parent alone would free the grandchild on its own and again with "Beta".
    Sub()->SetFocusedNode(grandchild);
    for (TORBTreeListNode *node : {gamma, alphaChild, alpha, beta}) node->SetSelected(true);
    ASSERT_EQ(SelectedNames(), L"Beta 2 b,Gamma,Alpha 1,Alpha,Beta");
    int allowAsked = 0;
    Sub()->SetOnCanDeleteSelected([&](TObject *, bool &) { ++allowAsked; });
    Key(VK_DELETE);
    EXPECT_EQ(allowAsked, 1);
    for (const wchar_t *name : {L"Alpha", L"Alpha 1", L"Alpha 2", L"Alpha 3", L"Beta", L"Beta 1", L"Beta 2", L"Beta 3",
                                L"Beta 2 a", L"Beta 2 b", L"Beta 2 c", L"Gamma"})
        EXPECT_EQ(Deleted[name], 1) << WideToUtf8(name);
    EXPECT_EQ(Sub()->SelectedCount(), 0);
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);
    EXPECT_EQ(Sub()->GetRootNode()->ChildrenCount(), 1);

    // The program may refuse.
    Sub()->SetOnCanDeleteSelected([](TObject *, bool &allow) { allow = false; });
    Sub()->SetFocusedNode(Node(L"Delta"));
    Sub()->DeleteSelected();
    EXPECT_EQ(Sub()->GetRootNode()->ChildrenCount(), 1);
}

// A selection made from the bottom up, with gaps and at two levels: exactly the selected nodes go,
// once each, and the others keep their order.
TEST_F(TreeListSubClass, DeletingASelectionMadeBottomUpKeepsTheOthersInOrder) {
    Sub()->OptionsSelection()->SetMultiSelect(true);
    Sub()->OptionsBehavior()->SetDeleting(true);
    ASSERT_EQ(Node(L"Alpha")->ChildrenCount(), 3); // loaded: they go with their parent
    for (const wchar_t *path : {L"Delta", L"Beta\\Beta 3", L"Beta\\Beta 1", L"Alpha"}) Node(path)->SetSelected(true);
    Sub()->SetFocusedObject(Node(L"Delta"), false, false);
    ASSERT_EQ(SelectedNames(), L"Delta,Beta 3,Beta 1,Alpha");
    Key(VK_DELETE);
    EXPECT_EQ(Sub()->SelectedCount(), 0);
    std::wstring left;
    Sub()->GetRootNode()->EnumChildren([&](TORBTreeListNode *node) { left += node->Values(0) + L","; }, true);
    EXPECT_EQ(left, L"Beta,Beta 2,Gamma,");
    for (const wchar_t *name : {L"Delta", L"Beta 3", L"Beta 1", L"Alpha", L"Alpha 1", L"Alpha 2", L"Alpha 3"})
        EXPECT_EQ(Deleted[name], 1) << WideToUtf8(name);
    EXPECT_EQ(Deleted.count(L"Beta 2"), 0u);
}

// Ctrl+A selects the shown rows in row order and tells the program once.
TEST_F(TreeListSubClass, SelectAllTakesTheShownRowsInOrderAndReportsOnce) {
    Sub()->OptionsSelection()->SetMultiSelect(true);
    Node(L"Beta")->SetExpanded(true);
    Node(L"Gamma")->SetSelected(true); // already selected: listed once, where it was
    int changed = 0;
    Sub()->SetOnSelectionChanged([&](TObject *) { ++changed; });
    Key('A', TShiftState{TShiftStateItem::ssCtrl});
    EXPECT_EQ(SelectedNames(), L"Gamma,Alpha,Beta,Beta 1,Beta 2,Beta 3,Delta");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Focused(), L"Alpha"); // nothing was focused: the first row

    // A disabled tree list selects nothing.
    Sub()->ClearSelection();
    Sub()->SetEnabled(false);
    Sub()->SelectAll();
    EXPECT_EQ(Sub()->SelectedCount(), 0);
    EXPECT_FALSE(Node(L"Beta\\Beta 2")->Selected());
    Sub()->SetEnabled(true);
}

TEST_F(TreeListSubClass, FocusAndSelectionLetGoOfAFreedNode) {
    Sub()->OptionsSelection()->SetMultiSelect(true);
    struct {
        const wchar_t *freed;
        const wchar_t *focusAfter;
    } cases[] = {
        {L"Beta\\Beta 2", L"Beta 3"}, // the next sibling
        {L"Beta\\Beta 3", L"Beta 1"}, // else the previous one
        {L"Beta\\Beta 1", L"Beta"},   // else the parent
        {L"Delta", L"Gamma"},
    };
    for (const auto &c : cases) {
        TORBTreeListNode *node = Node(c.freed);
        ASSERT_NE(node, nullptr) << WideToUtf8(c.freed);
        Sub()->SetFocusedNode(node);
        Node(L"Alpha")->SetSelected(true);
        FreeObject(node);
        EXPECT_EQ(Focused(), c.focusAfter) << WideToUtf8(c.freed);
        for (int32_t i = 0; i < Sub()->SelectedCount(); ++i) EXPECT_NE(Sub()->Selected(i), node) << WideToUtf8(c.freed);
    }
    // The last top-level node going leaves no focus behind.
    Sub()->Clear();
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);
    EXPECT_EQ(Sub()->SelectedCount(), 0);
}

TEST_F(TreeListSubClass, IncrementalSearchFocusesTheNextMatch) {
    Sub()->OptionsBehavior()->SetIncSearchColumnIndex(0);
    Sub()->SetFocusedNode(Node(L"Alpha"));
    for (wchar_t ch : std::wstring(L"ga")) {
        wchar_t c = ch;
        Sub()->KeyPress(c);
    }
    EXPECT_EQ(Focused(), L"Gamma");
    EXPECT_EQ(Sub()->IncSearch()->Text(), L"ga");
    EXPECT_TRUE(Sub()->WantSpecialKey(VK_ESCAPE, {}));
    Key(VK_ESCAPE);
    EXPECT_FALSE(Sub()->IncSearch()->Active());
    EXPECT_FALSE(Sub()->WantSpecialKey(VK_ESCAPE, {}));

    // Off: typing finds nothing.
    Sub()->OptionsBehavior()->SetIncSearchColumnIndex(-1);
    wchar_t d = L'd';
    Sub()->KeyPress(d);
    EXPECT_EQ(Focused(), L"Gamma");
}

TEST_F(TreeListSubClass, ColumnSettingsUseTheColumnsDataKey) {
    TTempFolder temp(L"treesub");
    const std::wstring file = temp / L"settings.ini";
    TORBTreeListColumn *first = Sub()->Columns()->Add();
    Sub()->Columns()->Add()->SetWidth(40);
    Sub()->SetSortBy(first, TORBSortDirection::sdDescending, true);
    {
        TOwned<TORBIniFile> ini = New<TORBIniFile>(file);
        Sub()->ConfigSave(ini.get(), L"Views", L"Files");
        ASSERT_TRUE(ini->UpdateFile());
    }
    TOwned<TORBIniFile> ini = New<TORBIniFile>(file);
    EXPECT_FALSE(ini->ReadString(L"Views", L"Files.ColumnsData", L"").empty());
    EXPECT_EQ(ini->ReadString(L"Views", L"Files", L"none"), L"none");

    Sub()->ClearSortBy();
    Sub()->Columns()->Items(1)->SetWidth(100);
    Sub()->ConfigLoad(ini.get(), L"Views", L"Files");
    EXPECT_EQ(Sub()->Columns()->Items(1)->Width(), 40);
    EXPECT_EQ(first->SortDirection(), TORBSortDirection::sdDescending);

    // With sorting disabled the stored sort order is not taken.
    Sub()->ClearSortBy();
    Sub()->OptionsBehavior()->SetSortingMode(TORBTreeListSortingMode::tlsmDisabled);
    Sub()->ConfigLoad(ini.get(), L"Views", L"Files");
    EXPECT_EQ(Sub()->GetSortByList()->Count(), 0);
    EXPECT_EQ(first->SortDirection(), TORBSortDirection::sdNone);
}

TEST_F(TreeListSubClass, NodeClassIsFixedOnceNodesExist) {
    try {
        Sub()->SetOnGetNodeClass([](TObject *, TORBTreeListNodeClass &) {});
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), L"Cannot change class of nodes if nodes are already created");
    }
    // Before any node is loaded the class may change; the root is made anew with it.
    Sub()->SetOnGetNodeChildren(nullptr);
    Sub()->Clear();
    int asked = 0;
    Sub()->SetOnGetNodeClass([&](TObject *, TORBTreeListNodeClass &) { ++asked; });
    EXPECT_NE(Sub()->GetRootNode(), nullptr);
    EXPECT_EQ(asked, 1);
    Sub()->GetRootNode()->AddChild({L"x"});
    EXPECT_EQ(asked, 1); // cached
}

TEST(TreeListHitTest, ColumnViewInfoOnlyForNodes) {
    TOwned<TORBTreeListHitTest> hit = New<TORBTreeListHitTest>();
    TOwned<TObject> plain = New<TObject>();
    hit->HitObject = plain.get();
    try {
        hit->SetHitColumnViewInfo(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), plain->ClassName()); }
    hit->SetFlag(kHitTestFlagColumnResize, true);
    EXPECT_TRUE(hit->HasAction());
    hit->SetFlag(kHitTestFlagColumnResize, false);
    EXPECT_FALSE(hit->HasAction());
}

} // namespace

namespace {

TEST_F(TreeListSubClass, RowColoursFollowSelectionFocusAndTheHandler) {
    TORBStyleTreeList *style = Sub()->Style();
    const auto color = [](uint32_t argb) { return static_cast<TAlphaColor>(argb); };
    style->RowColor1()->SetValue(color(0xFF101010));
    style->RowColor2()->SetValue(color(0xFF202020));
    style->RowColorSelected()->SetValue(color(0xFF303030));
    style->RowColorSelectedInactive()->SetValue(TAlphaColor::Default);
    style->RowColorFocused()->SetValue(color(0xFF404040));
    style->RowColorText()->SetValue(color(0xFF000001));
    style->RowColorDisabledText()->SetValue(color(0xFF000002));
    style->RowColorSelectedTextInactive()->SetValue(color(0xFF000003));
    TORBTreeListNode *alpha = Node(L"Alpha");
    TORBTreeListNode *beta = Node(L"Beta");

    // Unfocused: the inactive selected colour falls back to the selected one while it is
    // left at its default.
    ASSERT_FALSE(Sub()->GetFocused());
    EXPECT_EQ(Sub()->GetBackgroundColor(false, beta), color(0xFF101010));
    EXPECT_EQ(Sub()->GetBackgroundColor(true, beta), color(0xFF202020));
    Sub()->SetFocusedNode(alpha);
    EXPECT_EQ(Sub()->GetBackgroundColor(false, alpha), color(0xFF303030));
    EXPECT_EQ(Sub()->GetTextColor(alpha), obAlphaColorToColor(color(0xFF000003)));
    EXPECT_EQ(Sub()->GetTextColor(beta), obAlphaColorToColor(color(0xFF000001)));
    style->RowColorSelectedInactive()->SetValue(color(0xFF505050));
    EXPECT_EQ(Sub()->GetBackgroundColor(false, alpha), color(0xFF505050));

    // Focused: the focused node takes the focused colour.
    Control->SetFocus();
    if (test_controls::WaitFor([&] { return Sub()->GetFocused(); })) {
        EXPECT_EQ(Sub()->GetBackgroundColor(false, alpha), color(0xFF404040));
        Sub()->OptionsSelection()->SetMultiSelect(true);
        Sub()->SetFocusedNode(alpha);
        beta->SetSelected(true);
        EXPECT_EQ(Sub()->GetBackgroundColor(true, beta), color(0xFF303030));
    } else
        ADD_FAILURE() << "the control did not take the focus";

    // The program has the last word.
    Sub()->SetOnGetNodeBackground([&](TObject *sender, TORBTreeListNode *node, TAlphaColor &c) {
        EXPECT_EQ(sender, Sub());
        if (node == beta) c = color(0xFF606060);
    });
    EXPECT_EQ(Sub()->GetBackgroundColor(true, beta), color(0xFF606060));

    // Disabled rows take the disabled text colour.
    Sub()->SetEnabled(false);
    EXPECT_EQ(Sub()->GetTextColor(Node(L"Gamma")), obAlphaColorToColor(color(0xFF000002)));
    Sub()->SetEnabled(true);
}

TEST_F(TreeListSubClass, CellStyleStartsFromTheColumnAlignment) {
    TORBTreeListColumn *column = Sub()->Columns()->Add();
    column->SetTextAlign(TAlignment::taRightJustify);
    TFontStyles styles{};
    TAlignment alignment = TAlignment::taCenter;
    Sub()->DoGetNodeCellStyle(Node(L"Alpha"), column, styles, alignment);
    EXPECT_EQ(alignment, TAlignment::taRightJustify);
    Sub()->DoGetNodeCellStyle(Node(L"Alpha"), nullptr, styles, alignment);
    EXPECT_EQ(alignment, TAlignment::taLeftJustify);
    Sub()->SetOnGetNodeCellStyle(
        [](TObject *, TORBTreeListNode *, TORBTreeListColumn *, TFontStyles &s, TAlignment &a) {
            s = TFontStyles{TFontStyle::fsBold};
            a = TAlignment::taCenter;
        });
    Sub()->DoGetNodeCellStyle(Node(L"Alpha"), column, styles, alignment);
    EXPECT_EQ(alignment, TAlignment::taCenter);
    EXPECT_TRUE(styles.Contains(TFontStyle::fsBold));
}

} // namespace

namespace {

TEST_F(TreeListSubClass, ColumnsMenuListsColumnsInDisplayOrderAndTogglesVisibility) {
    TORBTreeListColumn *name = Sub()->Columns()->Add();
    name->SetCaption(L"Name");
    TORBTreeListColumn *size = Sub()->Columns()->Add();
    size->SetCaption(L"Size");
    size->SetVisible(false);
    size->SetDrawIndex(0);
    for (int pass = 0; pass < 2; ++pass) { // the menu is made once and filled anew each time
        TORBPopupMenu *menu = Sub()->CreateColumnsCustomizationMenu();
        ASSERT_EQ(menu->Items()->Count(), 2);
        EXPECT_EQ(menu, Sub()->ColumnsCustomizationMenu());
        TMenuItem *first = menu->Items()->Items(0);
        TMenuItem *second = menu->Items()->Items(1);
        EXPECT_EQ(first->Caption(), L"Size");
        EXPECT_EQ(first->Tag(), 1);
        EXPECT_EQ(first->Checked(), pass == 1);
        EXPECT_EQ(second->Caption(), L"Name");
        EXPECT_TRUE(second->Checked());
        if (pass == 0) {
            first->Click();
            EXPECT_TRUE(size->Visible());
        }
    }
    TMenuItem *nameItem = Sub()->CreateColumnsCustomizationMenu()->Items()->Items(1);
    nameItem->Click();
    EXPECT_FALSE(name->Visible());
}

} // namespace

namespace {

// Rows: "First" (Alpha, Beta), "Second" (Gamma, Delta).
TEST_F(TreeListSubClass, GroupsInKeyboardAndMouseFocus) {
    // Under one update: a structural change frees groups without nodes.
    Sub()->BeginUpdate();
    TORBTreeListGroup *first = Sub()->Groups()->GetGroup(L"First");
    TORBTreeListGroup *second = Sub()->Groups()->GetGroup(L"Second");
    Node(L"Alpha")->SetGroup(first);
    Node(L"Beta")->SetGroup(first);
    Node(L"Gamma")->SetGroup(second);
    Node(L"Delta")->SetGroup(second);
    Sub()->Changed(cccnStruct);
    Sub()->EndUpdate();
    ASSERT_EQ(Sub()->ContentCells()->Count(), 6);

    // GroupsFocus on (the default): Home skips an expanded group; Up reaches a group.
    Sub()->SetFocusedNode(Node(L"Delta"));
    Key(VK_HOME);
    EXPECT_EQ(Focused(), L"Alpha");
    Sub()->SetFocusedNode(Node(L"Gamma"));
    Key(VK_UP);
    EXPECT_EQ(Sub()->FocusedObject(), second);
    EXPECT_EQ(Sub()->FocusedNode(), Node(L"Gamma")); // a focused group's first node
    Key(VK_LEFT);                                    // collapses the group
    EXPECT_FALSE(second->Expanded());
    second->SetExpanded(true);

    // GroupsFocus off: the keyboard passes over group rows.
    Sub()->OptionsBehavior()->SetGroupsFocus(false);
    Sub()->SetFocusedNode(Node(L"Gamma"));
    Key(VK_UP);
    EXPECT_EQ(Focused(), L"Beta");
    Sub()->SetFocusedNode(Node(L"Beta"));
    Key(VK_DOWN);
    EXPECT_EQ(Focused(), L"Gamma");
    Sub()->SetFocusedNode(Node(L"Alpha"));
    Key(VK_UP); // the group row above cannot take the focus: it stays
    EXPECT_EQ(Focused(), L"Alpha");
    // The last row is a collapsed group, which cannot take the focus: End goes to the last row
    // above it that can.
    second->SetExpanded(false);
    ASSERT_EQ(Sub()->ContentCells()->Count(), 4);
    Key(VK_END);
    EXPECT_EQ(Focused(), L"Beta");
    second->SetExpanded(true);

    // A click on an expanded group selects its nodes and focuses the first unless
    // GroupsFocusOnClick.
    Sub()->OptionsSelection()->SetMultiSelect(true);
    Click(second);
    EXPECT_EQ(Focused(), L"Gamma");
    EXPECT_EQ(SelectedNames(), L"Gamma,Delta");
    Sub()->OptionsBehavior()->SetGroupsFocusOnClick(true);
    Click(first);
    EXPECT_EQ(Sub()->FocusedObject(), first);
    // A freed group leaves the focus.
    Sub()->Groups()->Remove(first);
    EXPECT_EQ(Sub()->FocusedObject(), nullptr);
}

} // namespace

namespace {

TEST_F(TreeListSubClass, WheelScrollsByTheOptionsLinesElseTheSystems) {
    for (const wchar_t *name : {L"Alpha", L"Beta", L"Gamma", L"Delta"}) Node(name)->SetExpanded(true);
    ASSERT_EQ(Sub()->GetAbsoluteVisibleNodes()->Count(), 16); // six rows more than fit
    Sub()->OptionsBehavior()->SetMouseWheelScrollLines(2);
    Sub()->MouseWheel(TORBMouseWheelDirection::mwdDown, {});
    EXPECT_EQ(Sub()->Rows()->ScrollY, 2 * kRowHeight);
    Sub()->MouseWheel(TORBMouseWheelDirection::mwdUp, {});
    EXPECT_EQ(Sub()->Rows()->ScrollY, 0);

    UINT systemLines = 0;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &systemLines, 0));
    Sub()->OptionsBehavior()->SetMouseWheelScrollLines(0);
    Sub()->MouseWheel(TORBMouseWheelDirection::mwdDown, {});
    EXPECT_EQ(Sub()->Rows()->ScrollY, std::min<int32_t>(static_cast<int32_t>(systemLines), 6) * kRowHeight);
}

} // namespace

namespace {

TEST_F(TreeListSubClass, InPlaceEditorStartsClosesAndTakesEscape) {
    TORBTreeListEditingController *editor = Sub()->EditingController();
    std::vector<std::wstring> log;
    Sub()->SetOnEditCreate([&](TObject *, const TORBInplaceInfo &params, bool &) -> TComponent * {
        log.push_back(L"start " + Sub()->GetAbsoluteVisibleNodes()->Items(params.RowIndex)->Values(0));
        return nullptr; // the list's own in-place edit
    });
    Sub()->SetFocusedNode(Node(L"Beta"));
    Key(VK_RETURN); // Editing is off
    EXPECT_TRUE(log.empty());
    Sub()->OptionsBehavior()->SetEditing(true);
    Key(VK_RETURN);
    EXPECT_EQ(log, std::vector<std::wstring>{L"start Beta"});
    ASSERT_TRUE(editor->IsEditing(Node(L"Beta")));
    EXPECT_TRUE(Sub()->WantSpecialKey(VK_ESCAPE, {})); // not passed on to the form

    // A structural change closes the editor without applying its value.
    dynamic_cast<IORBInplaceControl *>(editor->Edit())->SetValueAsText(L"Changed");
    Node(L"Gamma")->SetExpanded(true);
    EXPECT_FALSE(editor->IsEditing());
    EXPECT_EQ(Node(L"Beta")->Values(0), L"Beta");
    EXPECT_FALSE(Sub()->WantSpecialKey(VK_ESCAPE, {}));

    // The edited node going closes it too.
    Sub()->StartEditing(Node(L"Delta"), nullptr);
    ASSERT_TRUE(editor->IsEditing());
    FreeObject(Node(L"Delta"));
    EXPECT_FALSE(editor->IsEditing());

    // A double click on a row starts editing instead of expanding it.
    TORBTreeListNode *alpha = Node(L"Alpha");
    const POINT p = RowPoint(alpha);
    SendMouse(Wnd, WM_LBUTTONDBLCLK, p.x, p.y, MK_LBUTTON);
    SendMouse(Wnd, WM_LBUTTONUP, p.x, p.y, 0);
    EXPECT_EQ(log.back(), L"start Alpha");
    EXPECT_TRUE(editor->IsEditing(alpha));
    EXPECT_FALSE(alpha->Expanded());
}

} // namespace
