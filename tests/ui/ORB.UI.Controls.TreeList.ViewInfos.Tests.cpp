// The tree list's view infos in a real window, under a small sub-class of the test's own that
// holds columns, groups, nodes, options and the style as the tree list does. Covered: the
// AutoWidth spreading (a table, and through the column bar), the row layout (heights,
// indents, groups, collapsed groups, the filter, the visible band), hit tests on expand
// buttons, check boxes and resize edges, the drop marker, and pictures light and dark.
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"
#include "ORB.UI.Controls.CompoundControl.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"

#include "ORB.UI.Application.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.Utils.DPIAware.h"

#include "ORB.UI.Forms.TestSupport.h"
#include "TestDefaultSkins.h"
#include "platform/ControlTestSupport.h"

#include "Forms.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using test_controls::MakeForm;

// ---- A tree list for the view infos --------------------------------------------------------

class TTreeSub : public TORBCompoundControlSubClass,
                 public IORBTreeListViewInfoOwner,
                 public IORBTreeListOptionsListener {
public:
    using TORBCompoundControlSubClass::TORBCompoundControlSubClass;

    // Builds the style, the four option objects, the columns and the groups before the base
    // class's AfterConstruction runs, so they are in place for anything that runs from there.
    void AfterConstruction() override {
        FStyle = New<TORBStyleTreeList>(this);
        FBehavior = New<TORBTreeListOptionsBehavior>(this);
        FCustomizing = New<TORBTreeListOptionsCustomizing>(this);
        FView = New<TORBTreeListOptionsView>(this);
        FColumns = New<TORBTreeListColumns>(this);
        FGroups = std::make_unique<TORBTreeListGroups>(this);
        TORBCompoundControlSubClass::AfterConstruction();
    }
    // Frees the root node first and nulls it, so a later GetRootNode call builds a fresh root
    // rather than handing back the freed one; the columns then go before the groups and before the
    // base class tears down.
    void BeforeDestruction() override {
        FreeObject(FRoot);
        FRoot = nullptr;
        // The columns tell the sort-by list that they go: before the list does.
        FColumns.reset();
        FGroups.reset();
        TORBCompoundControlSubClass::BeforeDestruction();
    }

    // Passes the DPI to the style before the base class, so the style's sizes are already scaled
    // for anything the base class does with the new value.
    void SetTargetDPI(int32_t value) override {
        FStyle->SetTargetDPI(value);
        TORBCompoundControlSubClass::SetTargetDPI(value);
    }

    // The cast holds because CreateViewInfo below only ever makes a TORBTreeListViewInfo.
    TORBTreeListViewInfo *Root() const { return static_cast<TORBTreeListViewInfo *>(ViewInfo()); }
    TORBTreeListContentViewInfo *Content() const { return Root()->Content(); }
    TORBTreeListGroups *Groups() const { return FGroups.get(); }

    // Test-set state that the owner callbacks below return as they stand: the focused object, the
    // incremental search text and the drop target with its mode.
    TObject *Focused = nullptr;
    std::wstring Search;
    TObject *DropObject = nullptr;
    // Only meaningful while DropObject is set, since GetDropTarget reports no target when the
    // object is null.
    TORBTreeListDropTargetInsertMode DropMode = TORBTreeListDropTargetInsertMode::dtimAfter;
    // Optional per-node height hook; left empty, DoGetNodeHeight leaves the height the view info
    // proposed untouched.
    std::function<void(TORBTreeListNode *, int32_t &)> OnNodeHeight;

    // ---- IORBTreeListViewInfoOwner ----
    TORBStyleTreeList *GetStyle() override { return FStyle.get(); }
    TORBTreeListColumns *GetColumns() override { return FColumns.get(); }
    TORBTreeListOptionsBehavior *GetOptionsBehavior() override { return FBehavior.get(); }
    TORBTreeListOptionsCustomizing *GetOptionsCustomizing() override { return FCustomizing.get(); }
    TORBTreeListOptionsView *GetOptionsView() override { return FView.get(); }
    TObject *GetFocusedObject() override { return Focused; }
    std::wstring GetIncSearchText() override { return Search; }
    // The search column comes from the behaviour options, so tests choose it with
    // SetIncSearchColumnIndex rather than through this owner.
    int32_t GetIncSearchValueIndex() override { return GetOptionsBehavior()->IncSearchColumnIndex(); }
    // Hands out the test's object and mode and returns true only when an object is set, which is
    // how the drop marker test clears the marker by nulling DropObject.
    bool GetDropTarget(TObject *&object, TORBTreeListDropTargetInsertMode &mode) override {
        object = DropObject;
        mode = DropMode;
        return object != nullptr;
    }
    // Plain rows and the selected colour; the tree list's own rules belong to its sub-class.
    TAlphaColor GetBackgroundColor(bool odd, TORBTreeListNode *node) override {
        // A selected node takes the selected colour, which also depends on whether the control has
        // focus; a null or unselected node takes the plain colour chosen by odd, which gives the
        // alternating rows the picture test checks.
        return node && node->Selected() ? FStyle->GetRowColorSelected(GetFocused()) : FStyle->GetRowColor(odd);
    }
    TColor GetTextColor(TORBTreeListNode *) override { return FStyle->RowColorText()->GetAsColor(); }
    bool DoCustomDrawColumnBar(TCanvas *, const RECT &) override { return false; }
    bool DoCustomDrawNode(TCanvas *, TORBTreeListNode *, const RECT &) override { return false; }
    bool DoCustomDrawNodeCell(TCanvas *, TORBTreeListNodeCustomDrawData &) override { return false; }
    bool DoCustomDrawNodeCellValue(TCanvas *, TORBTreeListNodeCustomDrawData &) override { return false; }
    void DoGetNodeCellDisplayText(TORBTreeListNode *, int32_t, std::wstring &) override {}
    void DoGetNodeCellStyle(TORBTreeListNode *, TORBTreeListColumn *, TFontStyles &, TAlignment &) override {}
    // Lets a test change single rows, as the row test does to make node b 33 pixels high.
    void DoGetNodeHeight(TORBTreeListNode *node, int32_t &height) override {
        if (OnNodeHeight) OnNodeHeight(node, height);
    }

    // ---- IORBTreeList and IORBTreeListOptionsListener ----
    void BeginUpdate() override { TORBCompoundControlSubClass::BeginUpdate(); }
    void EndUpdate() override { TORBCompoundControlSubClass::EndUpdate(); }
    void Changed(uint32_t changes) override { TORBCompoundControlSubClass::Changed(changes); }
    void FullRefresh() override { TORBCompoundControlSubClass::FullRefresh(); }
    // Reloading is mapped onto a full refresh, as this owner keeps no data source to reload from.
    void ReloadData() override { FullRefresh(); }
    void ClearSelection() override {}
    void BeginLongOperation() override {}
    void EndLongOperation() override {}
    bool CanCustomizeColumnOrder() override { return true; }
    bool CanCustomizeColumnVisibility() override { return true; }
    // Always reports zero; the best-fit test measures through the view info's GetColumnBestFit
    // instead of this callback.
    int32_t CalculateBestFit(TORBTreeListColumn *) override { return 0; }
    // Every node, the root included, is a string node made through obCreateTreeListNode with this
    // owner.
    TORBTreeListNode *CreateNode() override { return obCreateTreeListNode<TORBTreeListStringNode>(this); }
    // Returns the content view info's own list, so this owner and the view infos share one list of
    // visible nodes.
    TORBTreeListNodeList *GetAbsoluteVisibleNodes() override { return &Content()->AbsoluteVisibleNodes(); }
    bool GetAutoCheckParents() override { return false; }
    bool GetAutoCheckChildren() override { return false; }
    // The group-by list stays empty here; nodes get their groups directly through SetGroup.
    TORBTreeListColumnList *GetGroupByList() override { return &FGroupBy; }
    TObject *GetObject() override { return this; }
    // Creates the root lazily, expanded and marked as having children, so children added to it
    // show up as top-level rows without further steps.
    TORBTreeListNode *GetRootNode() override {
        if (!FRoot) {
            FRoot = CreateNode();
            FRoot->SetExpanded(true);
            FRoot->SetHasChildren(true);
        }
        return FRoot;
    }
    TORBTreeListColumnList *GetSortByList() override { return &FSortBy; }
    TObject *QueryChildInterface(TObject *) override { return nullptr; }
    void GroupRemoving(TORBTreeListGroup *) override {}
    void NodeChecked(TORBTreeListNode *) override {}
    void NodePopulateChildren(TORBTreeListNode *) override {}
    // Detaches a removed node from its parent; nodes that already have no parent are left alone.
    void NodeRemoving(TORBTreeListNode *node) override {
        if (node->Parent()) node->SetParent(nullptr);
    }
    void NodeSetSelected(TORBTreeListNode *, bool &) override {}
    void NodeValuesChanged(int32_t) override {}

protected:
    ~TTreeSub() override = default;
    // The root view info made here is what Root() casts back to.
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override { return New<TORBTreeListViewInfo>(this); }

private:
    // The style, options and columns are held as TOwned and the groups as unique_ptr;
    // BeforeDestruction resets the columns and groups by hand in a fixed order.
    TOwned<TORBStyleTreeList> FStyle;
    TOwned<TORBTreeListOptionsBehavior> FBehavior;
    TOwned<TORBTreeListOptionsCustomizing> FCustomizing;
    TOwned<TORBTreeListOptionsView> FView;
    TOwned<TORBTreeListColumns> FColumns;
    std::unique_ptr<TORBTreeListGroups> FGroups;
    // Group-by and sort-by lists are plain members that GetGroupByList and GetSortByList hand out
    // by address.
    TORBTreeListColumnList FGroupBy;
    TORBTreeListColumnList FSortBy;
    // Raw pointer to the lazily made root; freed and nulled in BeforeDestruction.
    TORBTreeListNode *FRoot = nullptr;
};

// Hosts TTreeSub; Sub's cast holds because CreateSubClass only makes a TTreeSub.
class TTreeControl : public TORBCompoundControl {
public:
    using TORBCompoundControl::TORBCompoundControl;
    TTreeSub *Sub() const { return static_cast<TTreeSub *>(SubClass()); }

protected:
    TORBCompoundControlSubClass *CreateSubClass() override { return NewComponent<TTreeSub>(this); }
};

// Fixed row heights set in SetUp, so expected row tops are sums of these: a group row followed by
// a node row puts the node at 24 and the next row at 44.
constexpr int32_t kNodeHeight = 20;
constexpr int32_t kGroupHeight = 24;

class TreeListViewInfos : public ::testing::Test {
protected:
    // The control sits at 10,10 with a 402 by 302 size in a 460 by 360 form and is shown before
    // the options are set; grid lines are cleared so each node row is exactly kNodeHeight, as a
    // horizontal line adds a pixel.
    void SetUp() override {
        Form = MakeForm(460, 360);
        Control = NewComponent<TTreeControl>(Form.get());
        Control->SetBounds(10, 10, 402, 302);
        Control->SetParent(Form.get());
        Form->Show();
        // The predicate never succeeds, so this just pumps messages until the limit of 30 runs
        // out, letting the shown form settle.
        ProcessMessagesUntil([] { return false; }, 30);
        View()->Nodes()->SetHeight(kNodeHeight);
        View()->Nodes()->SetGridLines(TORBTreeListGridLines{});
        View()->SetGroupHeight(kGroupHeight);
        Refresh();
    }
    void TearDown() override { Form.reset(); }

    TTreeSub *Sub() const { return Control->Sub(); }
    TORBTreeListContentViewInfo *Content() const { return Sub()->Content(); }
    TORBTreeListOptionsView *View() const { return Sub()->GetOptionsView(); }
    TORBTreeListNode *Root() const { return Sub()->GetRootNode(); }
    // Raises layout, structure, viewport and redraw changes together so every part of the view
    // info is rebuilt after a test changes options or nodes.
    void Refresh() { Sub()->Changed(cccnLayout | cccnStruct | cccnViewport | cccnRedraw); }
    // Adds a column through the owner's column collection and sets caption, width and whether it
    // may resize before the next Refresh picks it up.
    TORBTreeListColumn *AddColumn(const std::wstring &caption, int32_t width, bool canResize = true) {
        TORBTreeListColumn *column = Sub()->GetColumns()->Add();
        column->SetCaption(caption);
        column->SetWidth(width);
        column->SetCanResize(canResize);
        return column;
    }
    // Row i in control coordinates.
    RECT RowRect(int32_t index) const {
        TORBCompoundControlBaseContentCell *cell = nullptr;
        EXPECT_TRUE(Content()->ViewItems().GetCell(index, cell));
        RECT r{};
        if (cell) cell->CalculateBounds(r);
        return r;
    }
    // Updates the sub-class's hit test at the point and returns its shared hit test info, so each
    // call overwrites what the last one returned.
    TORBHitTestInfo *HitAt(POINT p) {
        Sub()->UpdateHitTest(p);
        return Sub()->HitTest();
    }
    // Integer division: a rectangle from 0 to 5 has its centre at 2.
    static POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    test_skin::TDefaultRootSkins Skins;
    TOwned<TForm> Form;
    TTreeControl *Control = nullptr;
};

// ---- AutoWidth ----------------------------------------------------------------------------------

TEST(TreeListAutoWidth, SpreadsTheDifferenceAndStops) {
    // One AutoWidth case: the column widths, which of them may resize, the width to fill and,
    // optionally, the exact widths wanted afterwards.
    struct Case {
        const char *name;
        std::vector<int32_t> widths;
        std::vector<bool> canResize;
        int32_t available;
        std::vector<int32_t> expected; // empty: only the sum and the bounds are checked
    };
    // The minimum for a resizable column is 2 pixels, so {10,10} squeezed into 1 pixel stops at
    // {2,2}, and a fixed 500 next to a resizable 10 in 300 pixels gives {500,2} even though the
    // sum overshoots.
    const Case cases[] = {
        {"two equal columns grow by an odd amount", {100, 100}, {true, true}, 301, {}},
        {"two columns shrink evenly", {100, 100}, {true, true}, 150, {75, 75}},
        {"a fixed column keeps its width", {100, 100}, {false, true}, 301, {100, 201}},
        {"no column may resize: nothing changes", {100, 100}, {false, false}, 301, {100, 100}},
        {"no columns at all", {}, {}, 300, {}},
        {"columns stop at 2 pixels", {10, 10}, {true, true}, 1, {2, 2}},
        {"the last pixels go one column at a time", {10, 10, 10}, {true, true, true}, 100, {}},
        {"shrinking a column below others' minimum", {50, 3, 50}, {true, true, true}, 60, {}},
        {"a fixed column wider than the bar", {500, 10}, {false, true}, 300, {500, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy so the case's original widths stay available to check that fixed columns
        // did not move.
        std::vector<int32_t> widths = c.widths;
        obTreeListDistributeWidths(widths, c.canResize, c.available);
        if (!c.expected.empty()) { EXPECT_EQ(widths, c.expected); }
        // Each resizable column must end at 2 or more and counts 2 towards the least possible sum;
        // each fixed column must keep its width and counts that width.
        bool anyResizable = false;
        int32_t minimumSum = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            if (c.canResize[i]) {
                anyResizable = true;
                EXPECT_GE(widths[i], 2);
                minimumSum += 2;
            } else {
                EXPECT_EQ(widths[i], c.widths[i]) << "column " << i;
                minimumSum += widths[i];
            }
        }
        const int32_t sum = std::accumulate(widths.begin(), widths.end(), 0);
        // The sum must hit the available width only when a column can move and the minimum fits:
        // {50,3,50} in 60 has a minimum of 6, so the sum must be 60, while {10,10} in 1 has a
        // minimum of 4 and is left unchecked.
        if (anyResizable && c.available >= minimumSum) { EXPECT_EQ(sum, c.available); }
    }
    // The odd case in detail: the two widths differ by at most a pixel.
    std::vector<int32_t> pair{100, 100};
    // 301 minus 200 leaves 101 to spread, which cannot split evenly, so the two widths end one
    // pixel apart rather than at an exact 150.5.
    obTreeListDistributeWidths(pair, {true, true}, 301);
    EXPECT_LE(std::abs(pair[0] - pair[1]), 1);
}

// Two resizable columns and the fixed 60-pixel one must together span the content's client bounds
// from left to right.
TEST_F(TreeListViewInfos, AutoWidthFillsTheBarAndLeavesTheScrollBarOut) {
    AddColumn(L"Name", 100);
    AddColumn(L"Size", 60, false);
    AddColumn(L"Kind", 100);
    View()->Columns()->SetAutoWidth(true);
    Refresh();
    TORBTreeListColumnBarViewInfo *bar = Content()->ColumnBarViewInfo();
    ASSERT_EQ(bar->Count(), 3);
    const RECT client = Content()->ClientBounds();
    EXPECT_EQ(bar->Items(0)->Bounds().left, client.left);
    EXPECT_EQ(bar->Items(2)->Bounds().right, client.right);
    EXPECT_EQ(bar->Items(1)->Bounds().right - bar->Items(1)->Bounds().left, 60) << "the fixed column";
    // Keeps the right edge before any scroll bar, to show it moves left once the bar appears.
    const int32_t withoutBar = client.right;

    // Enough rows for a vertical scroll bar: the columns end where it begins.
    for (int i = 0; i < 40; ++i) Root()->AddChild({L"row " + std::to_wstring(i)});
    // Forty rows of 20 pixels are far taller than the 302-pixel control, which forces the vertical
    // scroll bar that the next assertion requires.
    Refresh();
    ASSERT_TRUE(Content()->VScrollBar()->Visible());
    EXPECT_LT(Content()->ClientBounds().right, withoutBar);
    EXPECT_EQ(bar->Items(2)->Bounds().right, Content()->ClientBounds().right);
    EXPECT_EQ(Content()->ContentWidth(), Content()->ClientBounds().right - Content()->ClientBounds().left);
}

// ---- Row layout -------------------------------------------------------------------------------------

TEST_F(TreeListViewInfos, RowsStackGroupsAndNodesWithTheirHeights) {
    // Rows stack as group First at 0, a at 24, a1 at 44, a11 at 64, b at 84 with 33 pixels, then
    // group Second at 117 and c at 141, for a content height of 141 plus 20, which is 161.
    AddColumn(L"Name", 200);
    TORBTreeListGroup *first = Sub()->Groups()->GetGroup(L"First");
    TORBTreeListGroup *second = Sub()->Groups()->GetGroup(L"Second");
    TORBTreeListNode *a = Root()->AddChild({L"a"});
    TORBTreeListNode *b = Root()->AddChild({L"b"});
    TORBTreeListNode *c = Root()->AddChild({L"c"});
    a->SetGroup(first);
    b->SetGroup(first);
    c->SetGroup(second);
    TORBTreeListNode *a1 = a->AddChild({L"a1"});
    TORBTreeListNode *a11 = a1->AddChild({L"a11"});
    a->SetExpanded(true);
    a1->SetExpanded(true);
    // Captures b by reference and changes only b's height, so every other row keeps kNodeHeight.
    Sub()->OnNodeHeight = [&](TORBTreeListNode *node, int32_t &height) {
        if (node == b) height = 33;
    };
    Refresh();

    struct Row {
        TObject *data;
        int32_t top, height;
    };
    const Row expected[] = {
        {first, 0, kGroupHeight},    {a, 24, kNodeHeight},  {a1, 44, kNodeHeight}, {a11, 64, kNodeHeight}, {b, 84, 33},
        {second, 117, kGroupHeight}, {c, 141, kNodeHeight},
    };
    // A reference to the live row list, so the counts checked after later Refresh calls see the
    // rebuilt rows.
    TORBCompoundControlContentCellList &rows = Content()->ViewItems();
    ASSERT_EQ(rows.Count(), 7);
    for (int32_t i = 0; i < rows.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows.Items(i)->Data(), expected[i].data);
        EXPECT_EQ(rows.Items(i)->Top(), expected[i].top);
        EXPECT_EQ(rows.Items(i)->Height(), expected[i].height);
    }
    EXPECT_EQ(Content()->ContentHeight(), 161);
    // Group rows are not nodes: the five visible nodes are a, a1, a11, b and c, so c is at index
    // 4.
    ASSERT_EQ(Content()->AbsoluteVisibleNodes().Count(), 5);
    EXPECT_EQ(Content()->AbsoluteVisibleNodes().Items(4), c);
    EXPECT_TRUE(Content()->HasSubLevels());

    // A collapsed group hides its nodes only when groups may collapse.
    second->SetExpanded(false);
    // Collapsing alone changes nothing while groups may not collapse; only after
    // SetGroupsAllowCollapse does c's row go, leaving group Second as the sixth and last row.
    Refresh();
    EXPECT_EQ(rows.Count(), 7);
    Sub()->GetOptionsBehavior()->SetGroupsAllowCollapse(true);
    Refresh();
    EXPECT_EQ(rows.Count(), 6);
    EXPECT_EQ(rows.Items(5)->Data(), second);

    // A horizontal grid line adds a pixel to each node row.
    View()->Nodes()->SetGridLines(TORBTreeListGridLines{TORBTreeListGridLine::tlglHorzontal});
    // The grid line adds its pixel to node rows only; the group row keeps its 24 pixels.
    Refresh();
    EXPECT_EQ(rows.Items(1)->Height(), kNodeHeight + 1);
    EXPECT_EQ(rows.Items(0)->Height(), kGroupHeight);
}

// A node height of 0 makes the row height come from the control's font, measured here on a
// separate bitmap with the same font.
TEST_F(TreeListViewInfos, NodeHeightIsMeasuredFromTheFontWhenNotSet) {
    Root()->AddChild({L"a"});
    View()->Nodes()->SetHeight(0);
    Refresh();
    TBitmap measure;
    obSetCanvasFont(measure.Canvas(), Sub()->GetFont());
    const int32_t expected = obCanvasFontHeight(measure.Canvas()) + 8; // content offsets 4 and 4
    EXPECT_GT(obCanvasFontHeight(measure.Canvas()), 0);
    EXPECT_EQ(Content()->ViewItems().Items(0)->Height(), expected);
}

// Check boxes are on, so each row has both an expand button and a check box whose positions move
// with the node's level.
TEST_F(TreeListViewInfos, IndentsGrowPerLevelAndAFlatListHasNone) {
    AddColumn(L"Name", 300);
    View()->SetCheckBoxes(true);
    TORBTreeListNode *a = Root()->AddChild({L"a"});
    TORBTreeListNode *a1 = a->AddChild({L"a1"});
    TORBTreeListNode *a11 = a1->AddChild({L"a11"});
    a->SetExpanded(true);
    a1->SetExpanded(true);
    Refresh();
    TORBTreeListNodeViewInfo *row = Content()->NodeViewInfo();
    // One indent step; it must exceed 5 pixels so the per-level differences below cannot pass by
    // accident.
    const int32_t step = row->IndentWidth();
    ASSERT_GT(step, 5);
    std::vector<RECT> buttons, checks;
    for (TORBTreeListNode *node : {a, a1, a11}) {
        // The single node view info is reinitialised for each node, so its rectangles are read
        // right after each call, before the next node overwrites them.
        row->Initialize(node, kNodeHeight);
        buttons.push_back(row->ExpandButtonRect);
        checks.push_back(row->CheckBoxRect);
    }
    // Each level shifts the button by one step, so a11 sits two steps right of a and its check box
    // likewise.
    EXPECT_EQ(buttons[1].left - buttons[0].left, step);
    EXPECT_EQ(buttons[2].left - buttons[1].left, step);
    EXPECT_EQ(checks[2].left - checks[0].left, 2 * step);
    EXPECT_GE(checks[0].left, buttons[0].right) << "the check box follows the expand button";
    // a11 has no children, so after reinitialising for it the button is hidden.
    row->Initialize(a11, kNodeHeight);
    EXPECT_FALSE(row->ExpandButtonVisible) << "a leaf shows no expand button";

    // A flat list: no indent and no button.
    Root()->DeleteChildren();
    TORBTreeListNode *flat = Root()->AddChild({L"flat"});
    // With only top-level leaves the content reports no sub-levels, and the check box then starts
    // at the cells area's left edge with no indent.
    Refresh();
    EXPECT_FALSE(Content()->HasSubLevels());
    row->Initialize(flat, kNodeHeight);
    EXPECT_FALSE(row->ExpandButtonVisible);
    EXPECT_EQ(row->CheckBoxRect.left, row->CellsArea.left);
}

// In filter mode only matching nodes and their ancestors stay visible; Music has no match and
// drops out.
TEST_F(TreeListViewInfos, FilterKeepsParentsOfMatchingDescendants) {
    AddColumn(L"Name", 200);
    TORBTreeListNode *docs = Root()->AddChild({L"Documents"});
    TORBTreeListNode *report = docs->AddChild({L"report.txt"});
    Root()->AddChild({L"Music"});
    docs->SetExpanded(true);
    Sub()->GetOptionsBehavior()->SetIncSearchColumnIndex(0);
    Sub()->GetOptionsBehavior()->SetIncSearchMode(TORBIncrementalSearchMode::ismFilter);
    // Upper-case PORT must still match report.txt, so the filter's match has to ignore case for
    // this test to pass.
    Sub()->Search = L"PORT";
    Refresh();
    TORBTreeListNodeList &nodes = Content()->AbsoluteVisibleNodes();
    ASSERT_EQ(nodes.Count(), 2);
    EXPECT_EQ(nodes.Items(0), docs);
    EXPECT_EQ(nodes.Items(1), report);
    // Searching (not filtering) hides nothing.
    Sub()->GetOptionsBehavior()->SetIncSearchMode(TORBIncrementalSearchMode::ismSearch);
    // Switching to search mode and refreshing brings all three nodes back into the same list
    // object read above.
    Refresh();
    EXPECT_EQ(nodes.Count(), 3);
}

// Fifty rows of 20 pixels overflow the rows area, so the viewport can be moved through them.
TEST_F(TreeListViewInfos, VisibleBandFollowsTheViewportWithPartlyVisibleRows) {
    AddColumn(L"Name", 200);
    for (int i = 0; i < 50; ++i) Root()->AddChild({L"row " + std::to_wstring(i)});
    Refresh();
    TORBCompoundControlContentCellList &rows = Content()->ViewItems();
    const RECT area = Content()->RowsArea();
    const int32_t areaHeight = area.bottom - area.top;
    ASSERT_GT(areaHeight, 0);
    struct Case {
        int32_t viewportY, first, last;
    };
    // The last visible row is the one holding the area's bottom pixel: with viewport 10, row 0 has
    // 10 of its 20 pixels hidden yet counts as first, and at viewport 40 the first row is 40/20,
    // which is 2.
    const Case cases[] = {
        {0, 0, (areaHeight - 1) / kNodeHeight},
        {10, 0, (10 + areaHeight - 1) / kNodeHeight}, // the first row is half hidden
        {40, 2, (40 + areaHeight - 1) / kNodeHeight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.viewportY);
        Content()->SetViewportY(c.viewportY);
        Sub()->Changed(cccnViewport);
        EXPECT_EQ(rows.FirstVisible(), c.first);
        EXPECT_EQ(rows.LastVisible(), c.last);
        // A row's top in control coordinates is the area's top plus its offset minus the viewport,
        // so at viewport 10 row 0 starts 10 pixels above the area.
        EXPECT_EQ(RowRect(c.first).top, area.top + c.first * kNodeHeight - c.viewportY);
    }
    // Whole rows per wheel line: from a half-hidden row, down goes to the next row's top, up
    // to this row's top, and up again to the row before.
    Content()->SetViewportY(10);
    Sub()->Changed(cccnViewport);
    Content()->ScrollByLines(1, TORBMouseWheelDirection::mwdDown);
    EXPECT_EQ(Content()->ViewportY(), 20);
    Content()->SetViewportY(30);
    Sub()->Changed(cccnViewport);
    Content()->ScrollByLines(1, TORBMouseWheelDirection::mwdUp);
    EXPECT_EQ(Content()->ViewportY(), 20);
    Content()->ScrollByLines(1, TORBMouseWheelDirection::mwdUp);
    EXPECT_EQ(Content()->ViewportY(), 0);

    // The scroll that shows a row: none when visible, to the bottom edge when below, to the
    // top when asked.
    POINT delta{};
    // The viewport is back at 0 here, so row 1 is in view and needs no scroll.
    ASSERT_TRUE(Content()->CalculateScrollDelta(Content()->AbsoluteVisibleNodes().Items(1), false, nullptr, delta));
    EXPECT_EQ(delta.y, 0);
    // Row 30 ends at 31 times 20, which is 620 pixels, and aligning that bottom with the area's
    // bottom needs 620 minus the area height.
    ASSERT_TRUE(Content()->CalculateScrollDelta(Content()->AbsoluteVisibleNodes().Items(30), false, nullptr, delta));
    EXPECT_EQ(delta.y, 31 * kNodeHeight - areaHeight);
    // Asking for the top puts row 30's top, at 30 times 20, which is 600, at the area's top.
    ASSERT_TRUE(Content()->CalculateScrollDelta(Content()->AbsoluteVisibleNodes().Items(30), true, nullptr, delta));
    EXPECT_EQ(delta.y, 30 * kNodeHeight);
    EXPECT_FALSE(Content()->CalculateScrollDelta(Root(), false, nullptr, delta)) << "the root has no row";
}

// top sits one level below the root and deep two levels below, so deep's name cell carries two
// indent steps.
TEST_F(TreeListViewInfos, BestFitCoversTheWidestCellWithItsIndentAndTheScrollDeltaTheHeader) {
    TORBTreeListColumn *name = AddColumn(L"Name", 150);
    TORBTreeListColumn *kind = AddColumn(L"Kind", 300);
    TORBTreeListNode *top = Root()->AddChild({L"top", L"x"});
    TORBTreeListNode *deep = top->AddChild({L"a rather long name", L"x"});
    top->SetExpanded(true);
    Refresh();
    TBitmap measure;
    obSetCanvasFont(measure.Canvas(), Sub()->GetFont());
    const int32_t text = obTextSize(measure.Canvas(), L"a rather long name").cx;
    TORBTreeListNodeViewInfo *row = Content()->NodeViewInfo();
    // The deep node's cell: its text, the offsets (4 and 4) and two indent steps.
    EXPECT_EQ(row->MeasureCellWidth(deep, name), text + 8 + 2 * row->IndentWidth());
    int32_t bestFit = 0;
    // The best fit for the name column is the widest cell, which is deep's cell, so it equals the
    // cell width measured above.
    ASSERT_TRUE(Sub()->Root()->GetColumnBestFit(name, bestFit));
    EXPECT_EQ(bestFit, text + 8 + 2 * row->IndentWidth());

    // The second header reaches past the client: showing it scrolls right by the overhang.
    TORBTreeListColumnViewInfo *header = nullptr;
    // The Kind header spans 150 to 450 in a control about 400 pixels wide, so it overhangs the
    // rows area's right edge.
    ASSERT_TRUE(Content()->ColumnBarViewInfo()->FindColumnViewInfo(kind, header));
    POINT delta{};
    // Showing top in the Kind column scrolls right just far enough to bring the header's right
    // edge in, and not down, as top is already the first row.
    ASSERT_TRUE(Content()->CalculateScrollDelta(top, false, kind, delta));
    EXPECT_EQ(delta.x, header->Bounds().right - Content()->RowsArea().right);
    EXPECT_GT(delta.x, 0);
    EXPECT_EQ(delta.y, 0);
}

// ---- Hit tests ----------------------------------------------------------------------------------------

TEST_F(TreeListViewInfos, HitTestsFindExpandButtonsCheckBoxesAndCells) {
    // Check boxes are on; a has a child but stays collapsed, so locked is the second row.
    TORBTreeListColumn *name = AddColumn(L"Name", 200);
    AddColumn(L"Size", 100);
    View()->SetCheckBoxes(true);
    TORBTreeListNode *a = Root()->AddChild({L"a", L"1 KB"});
    a->AddChild({L"a1", L"2 KB"});
    TORBTreeListNode *locked = Root()->AddChild({L"locked", L"3 KB"});
    locked->SetCheckMarkEnabled(false);
    Refresh();
    TORBTreeListNodeViewInfo *row = Content()->NodeViewInfo();
    const RECT first = RowRect(0);
    row->Initialize(a, kNodeHeight);
    // The button and check box rectangles are relative to the row, so the hits below add the row's
    // left and top to their centres.
    const RECT button = row->ExpandButtonRect, check = row->CheckBoxRect;

    TORBHitTestInfo *hit = HitAt(POINT{first.left + Centre(button).x, first.top + Centre(button).y});
    EXPECT_EQ(hit->HitObject, a);
    EXPECT_TRUE(hit->HasFlag(kHitTestFlagExpandButton));
    hit = HitAt(POINT{first.left + Centre(check).x, first.top + Centre(check).y});
    EXPECT_TRUE(hit->HasFlag(kHitTestFlagCheckBox));
    // A check box hit reports sub-part 1.
    EXPECT_EQ(hit->SubPart(), 1);
    const RECT third = RowRect(1);
    // The same check box spot on the locked row hits the node but not its check box, because its
    // check mark is disabled.
    hit = HitAt(POINT{third.left + Centre(check).x, third.top + Centre(check).y});
    EXPECT_EQ(hit->HitObject, locked);
    EXPECT_FALSE(hit->HasFlag(kHitTestFlagCheckBox)) << "a disabled check mark is no check box";
    EXPECT_FALSE(hit->HasFlag(kHitTestFlagExpandButton)) << "no children, no button";

    // The cell under the point names its column.
    TORBTreeListColumnViewInfo *sizeHeader = Content()->ColumnBarViewInfo()->Items(1);
    // Column data comes from the header whose horizontal span contains the point.
    hit = HitAt(POINT{Centre(sizeHeader->Bounds()).x, Centre(first).y});
    EXPECT_EQ(hit->GetData(kHitDataColumnViewInfo), sizeHeader);
    // 150 pixels into the row falls within the 200-pixel Name column.
    hit = HitAt(POINT{first.left + 150, Centre(first).y});
    TORBTreeListColumnViewInfo *nameHeader = nullptr;
    ASSERT_TRUE(Content()->ColumnBarViewInfo()->FindColumnViewInfo(name, nameHeader));
    EXPECT_EQ(hit->GetData(kHitDataColumnViewInfo), nameHeader);

    // Below the last row: the content itself.
    hit = HitAt(POINT{first.left + 50, RowRect(1).bottom + 30});
    EXPECT_EQ(hit->HitObject, Content());
}

// The first column is only 60 pixels wide, so both its caption and its cell text are cut, while
// the Kind column's short text fits.
TEST_F(TreeListViewInfos, HintsShowTextThatDoesNotFit) {
    AddColumn(L"A caption far too long for its header", 60);
    AddColumn(L"Kind", 200);
    Root()->AddChild({L"a name far too long for a narrow cell", L"short"});
    Refresh();
    TORBTreeListColumnBarViewInfo *bar = Content()->ColumnBarViewInfo();
    const RECT row = RowRect(0);
    struct Case {
        const char *name;
        bool cellHints;
        POINT p;
        std::wstring hint;
    };
    // Each point is checked after setting cell hints on or off; a hint carries the full text only
    // where it is cut and is empty where it fits or hints are off.
    const Case cases[] = {
        {"a cut cell", true, POINT{bar->Items(0)->Bounds().left + 20, Centre(row).y},
         L"a name far too long for a narrow cell"},
        {"a cell that fits", true, POINT{Centre(bar->Items(1)->Bounds()).x, Centre(row).y}, L""},
        {"cell hints off", false, POINT{bar->Items(0)->Bounds().left + 20, Centre(row).y}, L""},
        {"a cut header", true, Centre(bar->Items(0)->Bounds()), L"A caption far too long for its header"},
        {"a header that fits", true, Centre(bar->Items(1)->Bounds()), L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sub()->GetOptionsBehavior()->SetCellHints(c.cellHints);
        EXPECT_EQ(HitAt(c.p)->HintData.Text, c.hint);
    }
}

// The resize zone reaches 6 pixels in from a header's right edge: 3 and 6 pixels in are inside, 7
// pixels in is outside.
TEST_F(TreeListViewInfos, ResizeEdgeShowsOnlyWhenColumnsMaySize) {
    AddColumn(L"Name", 150);
    AddColumn(L"Fixed", 100, false);
    Refresh();
    TORBTreeListColumnBarViewInfo *bar = Content()->ColumnBarViewInfo();
    const RECT name = bar->Items(0)->Bounds(), fixed = bar->Items(1)->Bounds();
    const int32_t y = Centre(name).y;
    struct Case {
        const char *name;
        bool columnWidth, autoWidth;
        int32_t x;
        bool resize;
    };
    const Case cases[] = {
        {"within 6 pixels of the edge", true, false, name.right - 3, true},
        {"just inside the edge zone", true, false, name.right - 6, true},
        {"outside the edge zone", true, false, name.right - 7, false},
        {"customizing off", false, false, name.right - 3, false},
        {"a column that cannot resize", true, false, fixed.right - 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Customizing must allow column widths and the column itself must allow resizing; when
        // either says no the flag is off and the cursor stays crDefault.
        Sub()->GetOptionsCustomizing()->SetColumnWidth(c.columnWidth);
        TORBHitTestInfo *hit = HitAt(POINT{c.x, y});
        EXPECT_EQ(hit->HasFlag(kHitTestFlagColumnResize), c.resize);
        EXPECT_EQ(hit->Cursor, c.resize ? kTreeListCursorHSplit : crDefault);
    }
    // With AutoWidth a single visible column cannot be sized.
    Sub()->GetOptionsCustomizing()->SetColumnWidth(true);
    // Hiding the fixed column leaves one visible column; with AutoWidth it fills the bar, and its
    // edge then offers no resize.
    Sub()->GetColumns()->Items(1)->SetVisible(false);
    View()->Columns()->SetAutoWidth(true);
    Refresh();
    ASSERT_EQ(bar->Count(), 1);
    const RECT only = bar->Items(0)->Bounds();
    EXPECT_FALSE(HitAt(POINT{only.right - 3, y})->HasFlag(kHitTestFlagColumnResize));
}

// 144 dpi is 1.5 times 96, so the 20-pixel rows become 30, the 100-pixel column 150, and the
// 6-pixel resize zone 9.
TEST_F(TreeListViewInfos, SizesFollowTheDpi) {
    AddColumn(L"Name", 100);
    AddColumn(L"Size", 100);
    Root()->AddChild({L"a"});
    Sub()->SetTargetDPI(144);
    Refresh();
    ASSERT_EQ(Sub()->GetCurrentDpi(), 144);
    EXPECT_EQ(Content()->ViewItems().Items(0)->Height(), 30) << "20 pixels at 96 dpi";
    TORBTreeListColumnBarViewInfo *bar = Content()->ColumnBarViewInfo();
    const RECT name = bar->Items(0)->Bounds();
    EXPECT_EQ(name.right - name.left, 150);
    const int32_t y = Centre(name).y;
    // 9 pixels in is the last pixel of the scaled zone and 10 pixels in is the first outside it.
    EXPECT_TRUE(HitAt(POINT{name.right - 9, y})->HasFlag(kHitTestFlagColumnResize)) << "6 pixels at 96 dpi";
    EXPECT_FALSE(HitAt(POINT{name.right - 10, y})->HasFlag(kHitTestFlagColumnResize));
}

// ---- Drop marker ----------------------------------------------------------------------------------------

TEST_F(TreeListViewInfos, DropMarkerSitsAtTheTargetRow) {
    // With a and a2 expanded the rows are a, a1, a2, a21 and b, at indexes 0 to 4.
    AddColumn(L"Name", 200);
    TORBTreeListNode *a = Root()->AddChild({L"a"});
    TORBTreeListNode *a1 = a->AddChild({L"a1"});
    TORBTreeListNode *a2 = a->AddChild({L"a2"});
    TORBTreeListNode *a21 = a2->AddChild({L"a21"});
    TORBTreeListNode *b = Root()->AddChild({L"b"});
    a->SetExpanded(true);
    a2->SetExpanded(true);
    (void)a1;
    Refresh();
    const int32_t indent = Content()->NodeViewInfo()->IndentWidth();
    using M = TORBTreeListDropTargetInsertMode;
    struct Case {
        const char *name;
        TObject *target;
        M mode;
        int32_t row; // the row the marker belongs to
        std::function<RECT(const RECT &)> expected;
    };
    // Each case gives the target, the mode, the row the marker belongs to and the rectangle
    // expected from that row's bounds; before and after are 3-pixel bars at the row's top or
    // bottom.
    const Case cases[] = {
        {"before: a bar at the top", b, M::dtimBefore, 4,
         [](const RECT &r) {
             return RECT{r.left, r.top, r.right, r.top + 3};
         }},
        {"after: a bar at the bottom", b, M::dtimAfter, 4,
         [](const RECT &r) {
             return RECT{r.left, r.bottom - 3, r.right, r.bottom};
         }},
        {"after an expanded node: below its last shown descendant", a, M::dtimAfter, 3,
         [](const RECT &r) {
             return RECT{r.left, r.bottom - 3, r.right, r.bottom};
         }},
        {"into: indented by four steps", b, M::dtimInto, 4,
         [indent](const RECT &r) {
             return RECT{r.left + 4 * indent, r.bottom - 3, r.right, r.bottom};
         }},
        {"over: the whole row", a1, M::dtimOver, 1, [](const RECT &r) { return r; }},
    };
    (void)a21;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sub()->DropObject = c.target;
        Sub()->DropMode = c.mode;
        // A viewport change is enough for the marker to follow the new target and mode.
        Sub()->Changed(cccnViewport);
        const RECT expected = c.expected(RowRect(c.row));
        const RECT actual = Content()->DropTargetViewInfo()->Bounds;
        EXPECT_TRUE(EqualRect(&expected, &actual))
            << actual.left << "," << actual.top << "," << actual.right << "," << actual.bottom;
    }
    // With no drop object GetDropTarget returns false and the marker's bounds must be empty.
    Sub()->DropObject = nullptr;
    Sub()->Changed(cccnViewport);
    EXPECT_TRUE(IsRectEmpty(&Content()->DropTargetViewInfo()->Bounds));
}

// ---- Pictures -------------------------------------------------------------------------------------------

TEST_F(TreeListViewInfos, PicturesLightAndDark) {
    test_forms::TDarkMode mode;
    AddColumn(L"Name", 170);
    TORBTreeListColumn *size = AddColumn(L"Size", 80);
    size->SetTextAlign(TAlignment::taRightJustify);
    AddColumn(L"Kind", 100);
    View()->SetCheckBoxes(true);
    View()->Nodes()->SetGridLines(
        TORBTreeListGridLines{TORBTreeListGridLine::tlglVertical, TORBTreeListGridLine::tlglHorzontal});
    Sub()->GetOptionsBehavior()->SetGroupsAllowCollapse(true);
    TORBTreeListGroup *docs = Sub()->Groups()->GetGroup(L"Documents");
    TORBTreeListGroup *media = Sub()->Groups()->GetGroup(L"Media");
    TORBTreeListNode *reports = Root()->AddChild({L"Reports", L"", L"Folder"});
    reports->SetGroup(docs);
    reports->AddChild({L"january.txt", L"12 KB", L"Text"})->SetChecked(true);
    TORBTreeListNode *feb = reports->AddChild({L"february.txt", L"9 KB", L"Text"});
    reports->SetExpanded(true);
    TORBTreeListNode *letter = Root()->AddChild({L"letter with a very long name.doc", L"40 KB", L"Document"});
    letter->SetGroup(docs);
    TORBTreeListNode *song = Root()->AddChild({L"song.mp3", L"3 MB", L"Audio"});
    song->SetGroup(media);
    feb->SetSelected(true);
    Sub()->Focused = feb;
    Sub()->GetOptionsBehavior()->SetIncSearchColumnIndex(0);
    Sub()->Search = L"jan";
    // Node and group heights are set to 0 after the nodes are added, so the picture uses heights
    // from the font rather than the fixed fixture heights.
    View()->Nodes()->SetHeight(0);
    View()->SetGroupHeight(0);

    // One sample of empty-row colour per pass, indexed by the bool, so 0 is light and 1 is dark.
    COLORREF rowColours[2] = {};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        Refresh();
        // Invalidating and pumping messages repaints the control under the new mode before the
        // capture.
        Control->Invalidate();
        ProcessMessagesUntil([] { return false; }, 30);
        const test_controls::TPicture picture = test_controls::Capture(Control);
        EXPECT_FALSE(test_controls::SavePng(picture, dark ? L"treelist-dark" : L"treelist-light").empty());
        // The selected row differs from the plain row below it; empty rows continue below.
        const RECT selected = RowRect(3);
        const RECT plain = RowRect(4);
        EXPECT_NE(picture.At(selected.right - 20, Centre(selected).y), picture.At(plain.right - 20, Centre(plain).y));
        // The searched characters of "january.txt" stand on the search colour.
        const auto searchColour = static_cast<COLORREF>(Sub()->GetStyle()->IncSearchColor()->GetAsColor());
        const RECT january = RowRect(2);
        // Scans the Name column's 170 pixels at the row's centre line for any pixel in the search
        // colour behind "jan".
        bool highlighted = false;
        for (int32_t x = january.left; x < january.left + 170 && !highlighted; ++x)
            highlighted = picture.At(x, Centre(january).y) == searchColour;
        EXPECT_TRUE(highlighted);
        // Text shows the row through it: within the long name's text, most pixels keep the row's
        // colour rather than a box of the text's background.
        const RECT longName = RowRect(4);
        // Counts pixels in x 60 to 160 and within the row minus 4 pixels top and bottom; more than
        // half must match the row's own colour sampled 20 pixels from its right edge.
        int32_t background = 0, total = 0;
        const COLORREF rowColour = picture.At(longName.right - 20, Centre(longName).y);
        for (int32_t y = longName.top + 4; y < longName.bottom - 4; ++y)
            for (int32_t x = 60; x < 160; ++x, ++total)
                if (picture.At(x, y) == rowColour) ++background;
        EXPECT_GT(background * 2, total);
        // The sample point must be 10 pixels below the last row yet still inside the rows area, so
        // the area has empty space under the rows.
        const RECT last = RowRect(Content()->ViewItems().Count() - 1);
        const int32_t emptyY = last.bottom + 10;
        ASSERT_LT(emptyY, Content()->RowsArea().bottom);
        rowColours[dark] = picture.At(Content()->RowsArea().right - 20, emptyY);
        // The empty rows keep alternating.
        const int32_t step = Content()->NodeHeight() + 1; // with the horizontal grid line
        ASSERT_LT(emptyY + step, Content()->RowsArea().bottom);
        EXPECT_NE(picture.At(Content()->RowsArea().right - 20, emptyY + step), rowColours[dark]);
    }
    // The empty-row colour sampled in dark mode must differ from the one sampled in light mode.
    EXPECT_NE(rowColours[0], rowColours[1]) << "the dark rows are not the light ones";
}

} // namespace
