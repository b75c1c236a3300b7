// Dragging in the tree list on the real sub-class in a shown window. A drag begins with real
// mouse messages; the OLE drag it turns into runs through a stand-in for the platform's
// DoDragDrop that drives the list's own registered drop target (enter, over, drop) the way
// OLE would, so the whole path from the press to the moved nodes is the program's. Covered:
// node drag sorting (order kept, the drop lands where the marker showed, refused positions),
// external drops (OnDropOver, OnDrop), column moves and hiding, and pictures of the marker.
#include "ORB.UI.Controls.TreeList.SubClass.DragAndDrop.h"
#include "ORB.UI.Controls.TreeList.SubClass.TestSupport.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.UI.Forms.TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TInsertMode = TORBTreeListDropTargetInsertMode;
using test_controls::SendMouse;

// Stands in for DoDragDrop: runs Body with the drag's data and source, then answers as OLE.
struct TOleStandIn {
    // Each test sets Body before it drags, and TearDown clears it. While it is null, Call answers
    // DROPEFFECT_NONE, so a drag that starts without a Body ends as cancelled. Being static, it is
    // shared by every test in the process.
    static inline std::function<DWORD(IDataObject *, IDropSource *)> Body;
    // SetUp hands this to obSetDoDragDropFunc, so the list's drag code calls it in place of the
    // platform call. The allowed-effects argument is ignored, and whatever Body returns is written
    // back as the final effect.
    static HRESULT WINAPI Call(IDataObject *data, IDropSource *source, DWORD, DWORD *effect) {
        // OLE takes the mouse for the length of the drag: the list's press ends there.
        ReleaseCapture();
        *effect = Body ? Body(data, source) : DROPEFFECT_NONE;
        // These are the two results a finished DoDragDrop gives. DROPEFFECT_NONE becomes
        // DRAGDROP_S_CANCEL and any other effect becomes DRAGDROP_S_DROP, so the list can tell a
        // drop from a cancel.
        return *effect == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
    }
};

// Each test starts with two columns, Name and Size, and ten root nodes n0..n9. Multi-select and
// drag sorting are on, and the OLE call is routed to TOleStandIn::Call.
class TreeListDragAndDrop : public ::testing::Test {
protected:
    void SetUp() override {
        Name = List.AddColumn(L"Name", 240);
        List.AddColumn(L"Size", 100);
        // Values are {name, size}, so n3 holds "n3" and "3". List.Order() prints the Name values
        // of the root level, so the starting order reads n0,n1,...,n9.
        for (int32_t i = 0; i < 10; ++i) List.Add({L"n" + std::to_wstring(i), std::to_wstring(i)});
        List.Refresh();
        Sub()->OptionsSelection()->SetMultiSelect(true);
        Sub()->OptionsBehavior()->SetDragSorting(true);
        // The returned function is kept so TearDown can put it back. Without that, later tests in
        // the process would keep reaching TOleStandIn::Call.
        Previous = obSetDoDragDropFunc(&TOleStandIn::Call);
    }
    void TearDown() override {
        obSetDoDragDropFunc(Previous);
        // Body's lambdas capture the finished test's locals by reference, so they must not outlive
        // the test.
        TOleStandIn::Body = nullptr;
    }

    TORBTreeListSubClass *Sub() const { return List.Sub(); }
    // Only root-level children, by current place. After a move, Node(i) names whichever node now
    // sits at place i.
    TORBTreeListNode *Node(int32_t index) const { return List.Root()->Children(index); }
    TORBTreeListDragAndDropController *Controller() const {
        return static_cast<TORBTreeListDragAndDropController *>(Sub()->DragAndDropController());
    }
    // This is the IDropTarget the list registered for its control. Hover fails the test when it is
    // null.
    IDropTarget *OleTarget() const { return TORBDropTargetHook::Find(List.Control); }
    // IDropTarget methods take screen coordinates as POINTL, while RowRect and InRow work in
    // client coordinates.
    POINTL Screen(POINT p) const {
        const POINT s = List.Control->ClientToScreen(p);
        return POINTL{s.x, s.y};
    }
    // A point in node's row: x from the row's left, y from its top (the upper or lower half).
    POINT InRow(TObject *node, int32_t x, bool lowerHalf) const {
        const RECT r = List.RowRect(node);
        // Four pixels in from the top or bottom edge picks the half of the row. Over a row
        // spanning y 40..60 the point is at 44 or 56, and the half decides before against after.
        return POINT{r.left + x, lowerHalf ? r.bottom - 4 : r.top + 4};
    }
    void Select(std::initializer_list<int32_t> indexes) {
        // Clearing first makes the selection exactly the listed nodes, whatever an earlier drag
        // left selected.
        Sub()->ClearSelection();
        for (int32_t i : indexes) Node(i)->SetSelected(true);
    }
    // Presses on node's row and moves past the drag threshold: the drag begins and OLE runs
    // (the release goes to OLE, as it does on the desktop).
    void DragFrom(TObject *node) {
        const POINT press = InRow(node, 30, false);
        HWND wnd = List.Control->Handle();
        SendMouse(wnd, WM_LBUTTONDOWN, press.x, press.y, MK_LBUTTON);
        // The 12 px step down is taken to be past the drag threshold. The threshold test checks
        // the exact boundary separately.
        SendMouse(wnd, WM_MOUSEMOVE, press.x, press.y + 12, MK_LBUTTON);
        // Queued messages run here so the drag, and Body inside the OLE call, finish before the
        // test looks at the tree.
        ProcessMessagesFor(20);
    }
    // OLE's side of one drag over the list: enter, hover at p, then drop or leave.
    DWORD Hover(IDataObject *data, POINT p, bool drop, RECT *marker = nullptr, TObject **target = nullptr,
                TInsertMode *mode = nullptr) {
        IDropTarget *ole = OleTarget();
        EXPECT_NE(ole, nullptr);
        if (!ole) return DROPEFFECT_NONE;
        // The allowed effect is reset before each IDropTarget call because the target overwrites
        // the value with its answer.
        DWORD effect = DROPEFFECT_COPY;
        ole->DragEnter(data, MK_LBUTTON, Screen(p), &effect);
        effect = DROPEFFECT_COPY;
        // DragOver sets the target object, insert mode and marker bounds. They are read right
        // after it, before DragLeave or Drop can clear them.
        ole->DragOver(MK_LBUTTON, Screen(p), &effect);
        if (marker) *marker = List.Content()->DropTargetViewInfo()->Bounds;
        if (target) *target = Controller()->DropTargetObject();
        if (mode) *mode = Controller()->InsertMode();
        // A refused position is left the way OLE leaves it, with DragLeave and no Drop, so the
        // tree is never asked to take it.
        if (!drop || effect == DROPEFFECT_NONE) {
            ole->DragLeave();
            return DROPEFFECT_NONE;
        }
        effect = DROPEFFECT_COPY;
        // Drop's answer is returned, so a test can tell an accepted drop from a refused one.
        ole->Drop(data, 0, Screen(p), &effect);
        return effect;
    }

    // The points the tests compute for rows and headers assume this 420 by 320 window.
    TRealTreeList List{420, 320};
    TORBTreeListColumn *Name = nullptr;
    TORBDoDragDropFunc Previous = nullptr;
};

// A node's drag begins once the pointer has moved as far as the threshold, not a pixel later.
TEST_F(TreeListDragAndDrop, ANodeDragBeginsAtExactlyTheThreshold) {
    // The platform threshold is taken at the list's current DPI. It must be above 1 so that
    // threshold - 1 is a real move that stays short of it.
    const int32_t threshold = obDpiApply(Mouse()->DragThreshold(), Sub()->GetCurrentDpi());
    ASSERT_GT(threshold, 1);
    int32_t oleDrags = 0;
    // This counts entries into the OLE call and cancels each one, so the tree must keep its first
    // order.
    TOleStandIn::Body = [&](IDataObject *, IDropSource *) {
        ++oleDrags;
        return DROPEFFECT_NONE;
    };
    Select({2});
    const POINT press = InRow(Node(2), 30, false);
    HWND wnd = List.Control->Handle();
    SendMouse(wnd, WM_LBUTTONDOWN, press.x, press.y, MK_LBUTTON);
    // A move of threshold - 1 px must not start a drag, and the next move of exactly threshold px
    // must.
    SendMouse(wnd, WM_MOUSEMOVE, press.x, press.y + threshold - 1, MK_LBUTTON);
    ProcessMessagesFor(20);
    EXPECT_EQ(oleDrags, 0) << "one pixel short";
    SendMouse(wnd, WM_MOUSEMOVE, press.x, press.y + threshold, MK_LBUTTON);
    ProcessMessagesFor(20);
    EXPECT_EQ(oleDrags, 1);
    // The release arrives after the cancelled drag. The unchanged order shows that a cancel moves
    // nothing.
    SendMouse(wnd, WM_LBUTTONUP, press.x, press.y + threshold, 0);
    EXPECT_EQ(List.Order(), L"n0,n1,n2,n3,n4,n5,n6,n7,n8,n9");
}

TEST_F(TreeListDragAndDrop, ThreeSiblingsKeepTheirOrderAndLandWhereTheMarkerShowed) {
    Select({3, 2, 4}); // selected out of order: the rows' order counts
    TORBTreeListNode *n2 = Node(2);
    TORBTreeListNode *n7 = Node(7);
    RECT marker{};
    RECT n7Row{};
    TObject *target = nullptr;
    TInsertMode mode = TInsertMode::dtimInto;
    int sorting = 0;
    // OnDragSorting should fire once for the whole three-node drag, not once per node.
    Sub()->SetOnDragSorting([&](TObject *) { ++sorting; });
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) {
        // n7's row is read inside Body, while the drag runs, so the marker is compared with the
        // layout it was drawn against.
        n7Row = List.RowRect(n7);
        return Hover(data, InRow(n7, 30, true), true, &marker, &target, &mode);
    };
    // The press is on n3, the middle of the selection, yet all three selected nodes travel.
    DragFrom(Node(3));
    EXPECT_EQ(sorting, 1);
    EXPECT_EQ(target, n7);
    EXPECT_EQ(mode, TInsertMode::dtimAfter);
    // The marker showed the gap between n7 and n8; that is where the nodes went, in order.
    EXPECT_EQ(marker.bottom, n7Row.bottom);
    // n2, n3 and n4 leave places 2..4 and follow n7 in row order. That gives n0,n1,n5,n6,n7, then
    // n2,n3,n4, then n8,n9.
    EXPECT_EQ(List.Order(), L"n0,n1,n5,n6,n7,n2,n3,n4,n8,n9");
    List.Refresh();
    // After Refresh, n2's row begins where n7's ends, so the row layout matches the order string.
    EXPECT_EQ(List.RowRect(n2).top, List.RowRect(n7).bottom);
    EXPECT_EQ(Sub()->SelectedCount(), 3) << "the dragged nodes stay selected";
    // The marker is gone and the default target is back.
    EXPECT_EQ(Controller()->DropTargetObject(), nullptr);
    EXPECT_TRUE(IsRectEmpty(&List.Content()->DropTargetViewInfo()->Bounds));
    EXPECT_EQ(Controller()->ActiveDropTarget(), Controller()->DefaultDropTarget());

    // Upwards: n5 and n6 (now at places 2 and 3) before n1.
    Select({2, 3});
    // After the first move, place 1 still holds n1, and places 2 and 3 hold n5 and n6.
    TORBTreeListNode *n1 = List.Root()->Children(1);
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) {
        return Hover(data, InRow(n1, 30, false), true, &marker, &target, &mode);
    };
    DragFrom(List.Root()->Children(2));
    // The upper half of n1's row gives dtimBefore, so n5 and n6 land between n0 and n1.
    EXPECT_EQ(mode, TInsertMode::dtimBefore);
    EXPECT_EQ(List.Order(), L"n0,n5,n6,n1,n7,n2,n3,n4,n8,n9");
}

TEST_F(TreeListDragAndDrop, RefusedPositionsLeaveTheTreeAlone) {
    const std::wstring before = List.Order();
    // The three contiguous nodes n2..n4 are dragged. Each case would leave them where they are, or
    // drop them among themselves.
    Select({2, 3, 4});
    struct {
        const char *name;
        int32_t row;
        bool lowerHalf;
    } cases[] = {
        {"before the next sibling of the last dragged node", 5, false},
        {"after the sibling before the first dragged node", 1, true},
        {"onto a dragged node", 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The effect is seeded non-zero and the target non-null. The checks then show that Hover
        // really ran and returned NONE and a null target.
        DWORD effect = 1;
        TObject *target = List.Control; // anything but nil
        TOleStandIn::Body = [&](IDataObject *data, IDropSource *) {
            // Only the target is asked for. A refused hover leaves DropTargetObject null, which is
            // how "no marker" is read.
            effect = Hover(data, InRow(Node(c.row), 30, c.lowerHalf), true, nullptr, &target);
            return effect;
        };
        DragFrom(Node(3));
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
        EXPECT_EQ(target, nullptr) << "no marker";
        EXPECT_EQ(List.Order(), before);
    }
    // The program refuses everything.
    Sub()->SetOnDragSortingNodeOver([](TObject *, TORBTreeListNode *, TInsertMode, bool &allowed) { allowed = false; });
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) { return Hover(data, InRow(Node(8), 30, true), true); };
    DragFrom(Node(3));
    EXPECT_EQ(List.Order(), before);
    // Nodes of different parents do not move without DragSortingAllowChangeLevel.
    Sub()->SetOnDragSortingNodeOver(nullptr);
    // The child sits under n9, outside the root level that Order prints, so before still matches.
    TORBTreeListNode *child = Node(9)->AddChild({L"c"});
    // n9 is expanded so the child has a row and can be selected.
    Node(9)->SetExpanded(true);
    List.Refresh();
    Select({2});
    // n2 and n9's child are now selected together, a selection spanning two parents.
    child->SetSelected(true);
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) { return Hover(data, InRow(Node(6), 30, true), true); };
    DragFrom(Node(2));
    EXPECT_EQ(List.Order(), before);
}

TEST_F(TreeListDragAndDrop, IntoAnotherNodeWithAChangeOfLevelExpandsIt) {
    Sub()->OptionsBehavior()->SetDragSortingAllowChangeLevel(true);
    // n8 is kept as a pointer before the move, since Node(8) names another node once n1 and n2
    // leave the root.
    TORBTreeListNode *n8 = Node(8);
    Select({1, 2});
    TInsertMode mode = TInsertMode::dtimBefore;
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) {
        return Hover(data, InRow(n8, 200, true), true, nullptr, nullptr, &mode); // far right: into
    };
    DragFrom(Node(1));
    EXPECT_EQ(mode, TInsertMode::dtimInto);
    // n1 and n2 leave the root list. n8, which had no children, now holds them in row order and is
    // expanded.
    EXPECT_EQ(List.Order(), L"n0,n3,n4,n5,n6,n7,n8,n9");
    EXPECT_EQ(List.Order(0, n8), L"n1,n2");
    EXPECT_TRUE(n8->Expanded());
}

TEST_F(TreeListDragAndDrop, AProgramDropsOntoTheList) {
    // SetDropTarget(true) creates the default drop target that outside data reaches. Setting it
    // false removes it again.
    Sub()->OptionsBehavior()->SetDropTarget(true);
    ASSERT_NE(Controller()->DefaultDropTarget(), nullptr);
    std::vector<std::wstring> log;
    Sub()->SetOnDropOver(
        [&](TObject *sender, TORBDropTarget *data, TORBDropAction &, TObject *&target, TInsertMode &mode, bool &allow) {
            EXPECT_EQ(sender, Sub());
            // The config provider is expected to offer obConfigClipboardFormat for the hovered
            // data.
            EXPECT_TRUE(data->Hook()->HasData(obConfigClipboardFormat()));
            auto *node = dynamic_cast<TORBTreeListNode *>(target);
            log.push_back(L"over " + (node ? node->Values(0) : std::wstring(L"(none)")));
            // Over n5 the handler switches the mode to dtimOver, and OnDrop later reports that
            // mode.
            if (node == Node(5)) mode = TInsertMode::dtimOver;
            // allow is ANDed, so the list's own verdict is kept and n6 is refused on top of it.
            allow = allow && node != Node(6);
        });
    Sub()->SetOnDrop(
        [&](TObject *, TORBDropTarget *, TORBDropAction action, TORBTreeListNode *target, TInsertMode mode) {
            log.push_back(L"drop " + target->Values(0) + (mode == TInsertMode::dtimOver ? L" over" : L" other") +
                          (action == TORBDropAction::daCopy ? L" copy" : L" ?"));
        });
    // An in-memory INI with one value is the drag data. The drop source goes straight to Hover,
    // with no mouse drag or OLE call.
    auto config = TORBIniFile::CreateInMemory();
    config->WriteString(L"Drag", L"Row", L"1");
    TORBDropSource *source = new TORBDropSource(nullptr);
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    // Over n6 is refused, so Hover sends DragLeave. The log gets "over n6" and no drop.
    EXPECT_EQ(Hover(source, InRow(Node(6), 30, true), true), static_cast<DWORD>(DROPEFFECT_NONE));
    // Over n5 is allowed and dropped, and OnDrop sees n5, dtimOver and a copy.
    EXPECT_NE(Hover(source, InRow(Node(5), 30, true), true), static_cast<DWORD>(DROPEFFECT_NONE));
    // The source was made with new and is given back through Release.
    source->Release();
    EXPECT_EQ(log, (std::vector<std::wstring>{L"over n6", L"over n5", L"drop n5 over copy"}));
    // A drop from outside only reports through the events. The list's own nodes stay in place.
    EXPECT_EQ(List.Order(), L"n0,n1,n2,n3,n4,n5,n6,n7,n8,n9");
    // Off again: the list is no drop target any more.
    Sub()->OptionsBehavior()->SetDropTarget(false);
    EXPECT_EQ(Controller()->DefaultDropTarget(), nullptr);
}

TEST_F(TreeListDragAndDrop, ColumnsMoveAndHideByDragging) {
    TORBTreeListColumn *size = Sub()->Columns()->Items(1);
    // Column order must be customizable for a header drag to move a column.
    Sub()->OptionsCustomizing()->SetColumnOrder(true);
    HWND wnd = List.Control->Handle();
    TORBTreeListColumnBarViewInfo *bar = List.Content()->ColumnBarViewInfo();
    ASSERT_EQ(bar->Count(), 2);
    // Each drag is a press, a 12 px step that starts the header drag, the move, then the release.
    // Queued messages run and Refresh re-lays the bar, so Bounds are current for the next drag.
    auto drag = [&](POINT from, POINT to) {
        SendMouse(wnd, WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
        SendMouse(wnd, WM_MOUSEMOVE, from.x + 12, from.y, MK_LBUTTON);
        SendMouse(wnd, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
        SendMouse(wnd, WM_LBUTTONUP, to.x, to.y, 0);
        ProcessMessagesFor(20);
        List.Refresh();
    };
    const RECT nameHeader = bar->Items(0)->Bounds();
    const RECT sizeHeader = bar->Items(1)->Bounds();
    const int32_t barY = (nameHeader.top + nameHeader.bottom) / 2;
    // Size onto Name's header: Size comes first.
    drag(POINT{sizeHeader.left + 30, barY}, POINT{nameHeader.left + 20, barY});
    EXPECT_EQ(size->DrawIndex(), 0);
    EXPECT_EQ(Name->DrawIndex(), 1);
    // Dropped below the bar without ColumnVisibility: nothing changes.
    Sub()->OptionsCustomizing()->SetColumnVisibility(false);
    // bar->Items(0) is Size now. It is dropped at (100, 200), below the bar among the rows.
    drag(POINT{bar->Items(0)->Bounds().left + 30, barY}, POINT{100, 200});
    EXPECT_TRUE(size->Visible());
    EXPECT_EQ(size->DrawIndex(), 0);
    // With it, the column goes.
    Sub()->OptionsCustomizing()->SetColumnVisibility(true);
    drag(POINT{bar->Items(0)->Bounds().left + 30, barY}, POINT{100, 200});
    EXPECT_FALSE(size->Visible());
    EXPECT_TRUE(Name->Visible());
}

TEST_F(TreeListDragAndDrop, AHeaderEdgeResizesItsColumn) {
    HWND wnd = List.Control->Handle();
    TORBTreeListColumnBarViewInfo *bar = List.Content()->ColumnBarViewInfo();
    const RECT header = bar->Items(0)->Bounds();
    const int32_t y = (header.top + header.bottom) / 2;
    const int32_t before = Name->Width();
    // The press is 2 px inside the right edge of Name's header, where the edge is caught for
    // resizing.
    SendMouse(wnd, WM_LBUTTONDOWN, header.right - 2, y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, header.right + 10, y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, header.right + 38, y, MK_LBUTTON);
    // The edge starts 2 px left of header.right and ends 38 px right of it, so the width grows by
    // 40, for example from 240 to 280.
    SendMouse(wnd, WM_LBUTTONUP, header.right + 38, y, 0);
    EXPECT_EQ(Name->Width(), before + 40) << "the edge follows the pointer";
    // Narrower than the least width it does not go.
    const RECT wide = bar->Items(0)->Bounds();
    SendMouse(wnd, WM_LBUTTONDOWN, wide.right - 2, y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, wide.right - 20, y, MK_LBUTTON);
    // A move to x 0 would take the width below zero. It stops at 2, the least width.
    SendMouse(wnd, WM_MOUSEMOVE, 0, y, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, 0, y, 0);
    EXPECT_EQ(Name->Width(), 2);
    // A column that may not resize keeps its width.
    Name->SetWidth(before);
    Name->SetCanResize(false);
    List.Refresh();
    const RECT fixed = bar->Items(0)->Bounds();
    SendMouse(wnd, WM_LBUTTONDOWN, fixed.right - 2, y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, fixed.right + 30, y, MK_LBUTTON);
    SendMouse(wnd, WM_LBUTTONUP, fixed.right + 30, y, 0);
    EXPECT_EQ(Name->Width(), before);
}

TEST_F(TreeListDragAndDrop, GroupsReorderByDragging) {
    Sub()->OptionsBehavior()->SetGroups(true);
    Sub()->SetOnGetNodeGroup([](TObject *, TORBTreeListNode *node, std::wstring &group) {
        // Size holds the node's index, so index / 4 gives three groups: n0..n3, n4..n7, and n8
        // with n9.
        group = std::to_wstring(std::stoi(node->Values(1)) / 4); // 0: n0..n3, 1: n4..n7, 2: n8, n9
    });
    List.Refresh();
    ASSERT_EQ(Sub()->GroupCount(), 3);
    TORBTreeListGroup *last = Sub()->GroupItems(2);
    TORBTreeListGroup *first = Sub()->GroupItems(0);
    // The last group is dropped on the upper half of the first group's row, which puts it before
    // the first.
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) { return Hover(data, InRow(first, 30, false), true); };
    DragFrom(last);
    EXPECT_TRUE(last->Selected()) << "the dragged group is selected";
    ASSERT_EQ(Sub()->GroupCount(), 3);
    EXPECT_EQ(Sub()->GroupItems(0), last);
    EXPECT_EQ(Sub()->GroupItems(1), first);
    EXPECT_EQ(List.Order(), L"n8,n9,n0,n1,n2,n3,n4,n5,n6,n7") << "the nodes follow their groups";
    // Onto itself: refused.
    DWORD effect = 1;
    TOleStandIn::Body = [&](IDataObject *data, IDropSource *) {
        // The assignment inside return records the effect for the check after the drag.
        return effect = Hover(data, InRow(last, 30, true), true);
    };
    DragFrom(last);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(Sub()->GroupItems(0), last);
}

TEST_F(TreeListDragAndDrop, TheSelectionRectangleSelectsTheRowsItCrosses) {
    HWND wnd = List.Control->Handle();
    const RECT rows = List.Content()->RowsArea();
    const RECT lastRow = List.RowRect(Node(9));
    ASSERT_LT(lastRow.bottom + 30, rows.bottom) << "an empty area below the rows";
    // The press is 20 px below the last row, in empty space, so it starts a selection rectangle
    // rather than a node drag.
    const POINT press{200, lastRow.bottom + 20};
    SendMouse(wnd, WM_LBUTTONDOWN, press.x, press.y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, press.x, press.y - 10, MK_LBUTTON);
    const POINT to = InRow(Node(6), 100, false);
    SendMouse(wnd, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
    const RECT rect = List.Content()->SelectionRect();
    // The rectangle is normalised. Dragged up and left, its top-left is the pointer and its
    // bottom-right the press.
    EXPECT_EQ(rect.left, to.x);
    EXPECT_EQ(rect.top, to.y);
    EXPECT_EQ(rect.right, press.x);
    EXPECT_EQ(rect.bottom, press.y);
    EXPECT_EQ(Sub()->SelectedCount(), 4); // n6..n9
    EXPECT_TRUE(Node(6)->Selected());
    EXPECT_TRUE(Node(9)->Selected());
    EXPECT_FALSE(Node(5)->Selected());
    SendMouse(wnd, WM_LBUTTONUP, to.x, to.y, 0);
    EXPECT_TRUE(IsRectEmpty(&List.Content()->SelectionRect())) << "gone with the drag";
    EXPECT_EQ(Sub()->SelectedCount(), 4);
    // Without MultiSelect no rectangle starts.
    Sub()->ClearSelection();
    Sub()->OptionsSelection()->SetMultiSelect(false);
    SendMouse(wnd, WM_LBUTTONDOWN, press.x, press.y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
    // With MultiSelect off the same gesture draws no rectangle, and after the release nothing is
    // selected.
    EXPECT_TRUE(IsRectEmpty(&List.Content()->SelectionRect()));
    SendMouse(wnd, WM_LBUTTONUP, to.x, to.y, 0);
    EXPECT_EQ(Sub()->SelectedCount(), 0);
}

TEST_F(TreeListDragAndDrop, HoveringExpandsTheNodeUnderTheDrop) {
    Sub()->OptionsBehavior()->SetDropTarget(true);
    TORBTreeListNode *folder = Node(4);
    folder->AddChild({L"inside"});
    // n4 gets a child and is collapsed, so hovering over it has something to expand.
    folder->SetExpanded(false);
    List.Refresh();
    auto config = TORBIniFile::CreateInMemory();
    TORBDropSource *source = new TORBDropSource(nullptr);
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    IDropTarget *ole = OleTarget();
    ASSERT_NE(ole, nullptr);
    DWORD effect = DROPEFFECT_COPY;
    const POINT p = InRow(folder, 30, true);
    ole->DragEnter(source, MK_LBUTTON, Screen(p), &effect);
    ole->DragOver(MK_LBUTTON, Screen(p), &effect);
    EXPECT_FALSE(folder->Expanded());
    // The expand is not immediate on DragOver. Messages run until it happens, for up to 3000 ms.
    ProcessMessagesUntil([&] { return folder->Expanded(); }, 3000);
    EXPECT_TRUE(folder->Expanded()) << "after a second over it";
    ole->DragLeave();
    // DragLeave leaves the active target with no expand timer.
    EXPECT_EQ(Controller()->ActiveDropTarget()->ExpandTimer(), nullptr);
    source->Release();
}

TEST_F(TreeListDragAndDrop, PicturesOfTheDropMarker) {
    test_forms::TDarkMode mode;
    Sub()->OptionsBehavior()->SetDropTarget(true);
    auto config = TORBIniFile::CreateInMemory();
    TORBDropSource *source = new TORBDropSource(nullptr);
    source->DataProviders().Add(new TORBDragDropDataProviderConfig(config.get()));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        mode.Set(dark);
        List.Refresh();
        Select({6});
        IDropTarget *ole = OleTarget();
        ASSERT_NE(ole, nullptr);
        DWORD effect = DROPEFFECT_COPY;
        const POINT p = InRow(Node(6), 30, true);
        ole->DragEnter(source, MK_LBUTTON, Screen(p), &effect);
        ole->DragOver(MK_LBUTTON, Screen(p), &effect);
        // Invalidating and running messages paints the marker before the capture.
        List.Control->Invalidate();
        ProcessMessagesFor(30);
        const test_controls::TPicture picture = test_controls::Capture(List.Control);
        EXPECT_FALSE(
            test_controls::SavePng(picture, dark ? L"treelist-dropmarker-dark" : L"treelist-dropmarker-light").empty());
        // The marker is a bar along the bottom of n6's row, apart from the row above it.
        const RECT marker = List.Content()->DropTargetViewInfo()->Bounds;
        const RECT row = List.RowRect(Node(6));
        EXPECT_EQ(marker.bottom, row.bottom);
        // The bar's colour is sampled 100 px in and 1 px below the marker's top. It must match 300
        // px in on the bottom line, but not 5 px above the marker.
        const COLORREF bar = picture.At(marker.left + 100, marker.top + 1);
        EXPECT_EQ(picture.At(marker.left + 300, marker.bottom - 1), bar);
        EXPECT_NE(picture.At(marker.left + 300, marker.top - 5), bar);
        ole->DragLeave();
        EXPECT_EQ(Controller()->DropTargetObject(), nullptr);
        List.Control->Invalidate();
        ProcessMessagesFor(30);
        const test_controls::TPicture after = test_controls::Capture(List.Control);
        // After DragLeave and a repaint, the pixel that held the bar shows something else.
        EXPECT_NE(after.At(marker.left + 100, marker.top + 1), bar) << "the marker goes with the drag";
    }
    source->Release();
}

} // namespace
