// The compound control framework in a real window: a test control whose root view info is a
// scroll container of 20-pixel rows (check box, click, drag, hot tracking), driven by real
// window messages. Covered: the change cycle (merging under the lock, when OnCalculated
// fires, what a pure repaint skips), the owner check, clicks, double clicks and the drag
// threshold, cancelling drags (Escape, structural changes, a lost capture), the cursor, the
// context menu over a bar, the scroll container's viewport and scroll codes, the wheel, the
// track repeat and the thumb drag with the scroll bars, and pictures light and dark.
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"
#include "ORB.UI.Controls.CompoundControl.h"

#include "ORB.UI.Application.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Clipboard.h"
#include "ORB.Utils.DPIAware.h"

#include "ORB.UI.Controls.CompoundControl.TestSupport.h"
#include "ORB.UI.Controls.ScrollBar.TestSkin.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "TestWineScope.h"
#include "platform/ControlTestSupport.h"

#include "Exceptions.h"
#include "Forms.h"
#include "MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using test_compound::TLeftButtonHeld;
using test_controls::Capture;
using test_controls::MakeForm;
using test_controls::SavePng;
using test_controls::SendMouse;
using test_controls::WaitFor;

// Every row is this many pixels tall: RecreateSubCells makes Content.cy / kRowHeight rows, so the
// default 2000-pixel content gives 100 rows, and InRow turns a row index into a y by the same
// step.
constexpr int32_t kRowHeight = 20;
// Relative to a row's top-left corner; DoCalculateHitTest moves it by the row's bounds before
// testing, and OnCheckBox aims at its centre column x = (4 + 18) / 2 = 11.
constexpr RECT kCheckBox{4, 3, 18, 17};        // within a row
// Also relative to the row's corner, and inside the 280-pixel content width; OnExpandButton aims
// at x = (250 + 264) / 2 = 257.
constexpr RECT kExpandButton{250, 3, 264, 17}; // within a row

// What the rows, their drag objects and the sub-class report.
struct TLog {
    // The size CalculateContentLayout reports and the row count comes from. ResetLog keeps it, so
    // a test that changed it keeps that content after a reset. At 2000 pixels it is taller than
    // the 240-pixel control, so the vertical bar shows.
    SIZE Content{280, 2000};
    // One entry per ProcessChanges call, in call order, so merged changes show as a single entry
    // and unmerged ones as several.
    std::vector<TORBCompoundControlChanges> Processed;
    // Counts CalculateSubCells runs, whereas Calculated below counts OnCalculated events; the two
    // differ while the control loads.
    int32_t Calculations = 0;
    int32_t Calculated = 0;
    std::vector<std::pair<int32_t, bool>> Checks; // row, new value
    std::vector<int32_t> Clicks;
    std::vector<std::pair<int32_t, bool>> Expands;     // row, new value
    std::vector<std::pair<int32_t, int32_t>> HotTrack; // row, action
    // When false, CreateDragObject returns null, so a press followed by a move can never become a
    // drag.
    bool Draggable = true;
    // The value TRowDrag::DragStart returns; false refuses the drag.
    bool AllowDragStart = true;
    int32_t DragStarts = 0;
    std::vector<POINT> DragMoves;
    std::vector<bool> DragFinished;
    // Whether the dragged row was still one of the root's children when DragFinished ran.
    bool RowAliveAtFinish = false;
    // Makes DragStart build a drag image of the row and an auto-scroll timer, and DragMove check
    // for auto-scrolling.
    bool DragWithImageAndAutoScroll = false;
    IORBDropSourceOperation *OleSource = nullptr; // set: the first move leaves as an OLE drag
    int32_t ContextPopups = 0;
};
// Rows and drag objects have no handle to the fixture, so they log here; SetUp points it at the
// fixture's Log and TearDown clears it only after the form is gone.
TLog *gLog = nullptr;

class TTestRoot;

// One 20-pixel row of the root, implementing all five object interfaces; each setter and action
// records itself in gLog, so the tests see exactly what the framework called and with which value.
class TRow : public TORBCompoundControlCustomViewInfo,
             public IORBCheckableObject,
             public IORBClickableObject,
             public IORBDraggableObject,
             public IORBExpandableObject,
             public IORBHotTrackObject {
public:
    // Index is fixed at creation; a structure change can rebuild the rows, so a row pointer taken
    // earlier need not stay a child of the root.
    TRow(TORBCompoundControlSubClass *subClass, int32_t index)
        : TORBCompoundControlCustomViewInfo(subClass), Index(index) {}

    bool CanCheck() override { return true; }
    bool GetChecked() override { return Checked; }
    // The framework passes the new value; a double click test expects on then off for one row, so
    // each click reaches SetChecked with the flipped value.
    void SetChecked(bool value) override {
        Checked = value;
        gLog->Checks.push_back({Index, value});
    }
    // Reached only when press and release meet on this row's body, per the click tests.
    void Click(TORBHitTestInfo *) override { gLog->Clicks.push_back(Index); }
    bool CanToggle() override { return true; }
    bool GetExpanded() override { return Expanded; }
    void SetExpanded(bool value) override {
        Expanded = value;
        gLog->Expands.push_back({Index, value});
    }
    // Defined after TRowDrag, whose full type it needs.
    TOwned<TORBCompoundControlDragObject> CreateDragObject(TORBHitTestInfo *) override;
    // Records the action code, kHotTrackEnter or kHotTrackLeave, per the hot-tracking test.
    void UpdateHotTrack(int32_t action) override { gLog->HotTrack.push_back({Index, action}); }

    const int32_t Index;
    bool Checked = false;
    bool Expanded = false;

protected:
    // Lets the base fill the hit first, then sets the cursor and hint and the two part flags by
    // testing HitPoint against the boxes moved into the row. Example: row 2 at viewport 0 has top
    // 40, so its check box covers x 4 to 17 and y 43 to 56; OnCheckBox(2) = (11, 50) lands inside.
    // PtInRect excludes the right and bottom edges.
    void DoCalculateHitTest(TORBHitTestInfo *hitTest) override {
        TORBCompoundControlCustomViewInfo::DoCalculateHitTest(hitTest);
        hitTest->Cursor = crHandPoint;
        // One-based: index 2 gives "Row 3", which the hint test expects.
        hitTest->HintData.Text = L"Row " + std::to_wstring(Index + 1);
        RECT box = kCheckBox;
        OffsetRect(&box, FBounds.left, FBounds.top);
        hitTest->SetFlag(kHitTestFlagCheckBox, PtInRect(&box, hitTest->HitPoint) != 0);
        RECT expand = kExpandButton;
        OffsetRect(&expand, FBounds.left, FBounds.top);
        hitTest->SetFlag(kHitTestFlagExpandButton, PtInRect(&expand, hitTest->HitPoint) != 0);
    }
    // Fills the row by hover state and parity, frames the check box, fills an inset square when
    // checked, then writes the label.
    void DoDraw(TCanvas *canvas) override {
        const bool dark = TORBApplication::IsDarkMode();
        // Compared by pointer against the sub-class's hovered object; the picture test reads this
        // colour under the hovered row.
        const bool hot = SubClass()->HoveredObject() == this;
        const COLORREF odd = dark ? RGB(0x26, 0x2B, 0x33) : RGB(0xFF, 0xFF, 0xFF);
        const COLORREF even = dark ? RGB(0x2E, 0x34, 0x3D) : RGB(0xEE, 0xF2, 0xF7);
        // Index % 2 nonzero picks the odd colour, so even indices such as 0 and 2 get the even
        // one; the drag image test reads row 2's even colour inside its box.
        canvas->Brush()->SetColor(static_cast<TColor>(hot ? (dark ? RGB(0x3A, 0x4E, 0x6A) : RGB(0xCF, 0xE3, 0xFA))
                                                          : (Index % 2 ? odd : even)));
        canvas->FillRect(FBounds);
        RECT box = kCheckBox;
        OffsetRect(&box, FBounds.left, FBounds.top);
        const COLORREF ink = dark ? RGB(0xE8, 0xEA, 0xED) : RGB(0x20, 0x21, 0x24);
        canvas->Brush()->SetColor(static_cast<TColor>(ink));
        // FrameRect draws a one-pixel outline with the brush just set to the ink colour, leaving
        // the inside in the row colour.
        FrameRect(canvas->Handle(), &box, canvas->Brush()->Handle());
        if (Checked) {
            // Shrinks the 14-by-14 box by 3 on each side to an 8-by-8 square, filled with the same
            // ink brush.
            InflateRect(&box, -3, -3);
            canvas->FillRect(box);
        }
        // A clear brush keeps TextOut from painting a background over the row fill; the style is
        // set back to solid afterwards so later fills on this canvas paint.
        canvas->Brush()->SetStyle(TBrushStyle::bsClear);
        canvas->Font()->SetColor(static_cast<TColor>(ink));
        canvas->TextOut(FBounds.left + 24, FBounds.top + 3, L"Row " + std::to_wstring(Index + 1));
        canvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    }
};

// The root view info: a scroll container whose content size comes from gLog, with one row per 20
// pixels, each placed by the current viewport.
class TTestRoot : public TORBCompoundControlScrollContainerViewInfo {
public:
    using TORBCompoundControlScrollContainerViewInfo::TORBCompoundControlScrollContainerViewInfo;

    // The static_cast holds because RecreateSubCells adds only TRow children; index must be below
    // the child count.
    TRow *Row(int32_t index) { return static_cast<TRow *>(ChildViewInfos()[index]); }
    // IndexOf returns a negative value for a pointer that is not a child, so this tells whether a
    // row survived a rebuild.
    bool HasRow(TRow *row) { return ChildViewInfos().IndexOf(row) >= 0; }
    // Exposes the protected GetScrollInfo; the clamping test expects false for the vertical kind
    // once the content fits in the client.
    bool ScrollInfo(TScrollBarKind kind, TORBCompoundControlScrollInfo &info) { return GetScrollInfo(kind, info); }

protected:
    void CalculateContentLayout() override { SetContentSize(gLog->Content); }
    // Integer division drops a partial row: a 120-pixel content gives 6 rows, 2000 gives 100. The
    // raw pointer goes into the child list.
    void RecreateSubCells() override {
        for (int32_t i = 0; i < gLog->Content.cy / kRowHeight; ++i)
            ChildViewInfos().Add(New<TRow>(SubClass(), i).release());
    }
    // The base call runs before the rows are placed; Calculations counts every run.
    void CalculateSubCells(TORBCompoundControlChanges changes) override {
        TORBCompoundControlScrollContainerViewInfo::CalculateSubCells(changes);
        ++gLog->Calculations;
        const RECT &client = ClientBounds();
        for (int32_t i = 0; i < ChildViewInfos().Count(); ++i) {
            // Rows shift left and up by the viewport. Example: client top 0, viewport 300, row 16:
            // top = 0 + 320 - 300 = 20. Rows outside the client still get bounds, above or below
            // it.
            const int32_t left = client.left - ViewportX();
            const int32_t top = client.top + i * kRowHeight - ViewportY();
            // Every row gets the full content width and the row height, visible or not.
            ChildViewInfos()[i]->Calculate(RECT{left, top, left + gLog->Content.cx, top + kRowHeight}, changes);
        }
    }
};

// The drag object for one row: it logs start, moves and finish, and by gLog's switches adds a drag
// image with auto-scrolling or turns the first move into an OLE drag.
class TRowDrag : public TORBCompoundControlDragObject {
public:
    explicit TRowDrag(TRow *row) : FRow(row) {}
    // Counted before the answer, so a refused start still shows as one call.
    bool DragStart() override {
        ++gLog->DragStarts;
        if (gLog->DragWithImageAndAutoScroll) {
            InitializeDragImage(FRow);
            CreateAutoScrollTimer(20);
        }
        return gLog->AllowDragStart;
    }
    // Records each point in client coordinates; the two out parameters are left alone.
    void DragMove(POINT p, int32_t &, int32_t &) override {
        gLog->DragMoves.push_back(p);
        // DragMoves.size() is 1 only on the first move after the push, so the OLE drag starts once
        // per drag, offering copy and move.
        if (gLog->OleSource && gLog->DragMoves.size() == 1)
            StartDropSource({TORBDropSourceAction::dsaCopy, TORBDropSourceAction::dsaMove}, gLog->OleSource);
        if (gLog->DragWithImageAndAutoScroll)
            CheckAutoScroll(p, static_cast<TTestRoot *>(SubClass()->ViewInfo())->ClientBounds());
    }
    // The row check runs at finish time, so the cancel tests can see that the drag ended while its
    // row still existed.
    void DragFinished(bool canceled) override {
        gLog->DragFinished.push_back(canceled);
        gLog->RowAliveAtFinish = static_cast<TTestRoot *>(SubClass()->ViewInfo())->HasRow(FRow);
    }

private:
    // Not owned; valid only while the row is a child of the root.
    TRow *FRow;
};

// Null means no drag: the press stays a press and its release can click.
TOwned<TORBCompoundControlDragObject> TRow::CreateDragObject(TORBHitTestInfo *) {
    if (!gLog->Draggable) return nullptr;
    return New<TRowDrag>(this);
}

// Forwards scroll codes and wheel turns to the root, and logs change sets and context popups.
class TTestSubClass : public TORBCompoundControlSubClass {
public:
    using TORBCompoundControlSubClass::TORBCompoundControlSubClass;
    TTestRoot *Root() const { return static_cast<TTestRoot *>(ViewInfo()); }
    // Reached by WM_HSCROLL and WM_VSCROLL per the scroll-code test, and handed on unchanged to
    // the root.
    void ScrollHorizontally(TScrollCode code) override { Root()->ScrollHorizontally(code); }
    void ScrollVertically(TScrollCode code) override { Root()->ScrollVertically(code); }

protected:
    TOwned<TORBCompoundControlCustomViewInfo> CreateViewInfo() override { return New<TTestRoot>(this); }
    // Logged before the base acts, so an entry appears even for a change set whose processing does
    // little.
    void ProcessChanges(TORBCompoundControlChanges changes) override {
        gLog->Processed.push_back(changes);
        TORBCompoundControlSubClass::ProcessChanges(changes);
    }
    void ProcessMouseWheel(TORBMouseWheelDirection direction, TShiftState shift) override {
        Root()->MouseWheel(direction, shift);
    }
    // Counts the popup and leaves the handled flag as it came.
    void ProcessContextPopup(bool &) override { ++gLog->ContextPopups; }
};

// The control itself; all its behaviour comes from the sub-class it creates.
class TTestControl : public TORBCompoundControl {
public:
    using TORBCompoundControl::TORBCompoundControl;
    // The cast holds because CreateSubClass makes a TTestSubClass.
    TTestSubClass *Sub() const { return static_cast<TTestSubClass *>(SubClass()); }
    TTestRoot *Root() const { return Sub()->Root(); }

protected:
    // The control is the owner; the owner check test shows a sub-class needs an owner that
    // supports its container interface.
    TORBCompoundControlSubClass *CreateSubClass() override { return NewComponent<TTestSubClass>(this); }
};

class CompoundControl : public ::testing::Test {
protected:
    // Builds a 400-by-320 form with the control at (10, 10), 320 by 240, shows it, pumps pending
    // messages and clears the log, so each test starts from a laid-out, idle control.
    void SetUp() override {
        gLog = &Log;
        // These tests send their mouse messages themselves: a real pointer left over the
        // window by an earlier test would add moves of its own.
        SetCursorPos(1200, 1000);
        Form = MakeForm(400, 320);
        Control = NewComponent<TTestControl>(Form.get());
        Control->SetBounds(10, 10, 320, 240);
        Control->SetParent(Form.get());
        Form->Show();
        // Handle() yields the control's window; every sent mouse and key message goes there.
        Wnd = Control->Handle();
        // Set after the first layout, and ResetLog below clears anything else the setup logged.
        Control->Sub()->SetOnCalculated([this](TObject *) { ++Log.Calculated; });
        // A predicate that is never true makes this pump messages for the whole timeout.
        ProcessMessagesUntil([] { return false; }, 50);
        ResetLog();
    }
    void TearDown() override {
        // The form owns the control, so this destroys it and its rows before gLog is cleared.
        Form.reset();
        gLog = nullptr;
    }
    void ResetLog() {
        // Content survives the reset; every other field returns to its default.
        const SIZE content = Log.Content;
        Log = TLog{};
        Log.Content = content;
    }
    TTestSubClass *Sub() const { return Control->Sub(); }
    TTestRoot *Root() const { return Control->Root(); }
    // A point in row index's body (x) or check box, in client coordinates at the current viewport.
    POINT InRow(int32_t index, int32_t x = 100) const {
        // The row's vertical centre: index * 20 - viewport + 10. Example: row 3 at viewport 0
        // gives y = 70, at viewport 15 gives y = 55. It assumes the client starts at y 0.
        return POINT{x, index * kRowHeight - Root()->ViewportY() + kRowHeight / 2};
    }
    POINT OnCheckBox(int32_t index) const { return InRow(index, (kCheckBox.left + kCheckBox.right) / 2); }
    POINT OnExpandButton(int32_t index) const { return InRow(index, (kExpandButton.left + kExpandButton.right) / 2); }
    // keys goes out as the message's wParam.
    void Mouse(UINT msg, POINT p, WPARAM keys = 0) { SendMouse(Wnd, msg, p.x, p.y, keys); }
    // Press with keys, release with none; passing WM_LBUTTONDBLCLK as down makes this the second
    // click of a double click.
    void Click(POINT p, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP, WPARAM keys = MK_LBUTTON) {
        Mouse(down, p, keys);
        Mouse(up, p, 0);
    }
    // The system drag threshold scaled to the sub-class's DPI, the distance a move must cover to
    // start a drag.
    int32_t Threshold() const { return obDpiApply(::Mouse()->DragThreshold(), Sub()->GetCurrentDpi()); }
    // Integer midpoint of a rectangle.
    static POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // Declared first, so it is built before Log and Form and destroyed after them.
    scrollbar_skin::TServedSkins Skins;
    TLog Log;
    TOwned<TForm> Form;
    // Not owned: the form owns the control.
    TTestControl *Control = nullptr;
    HWND Wnd = nullptr;
};

// ---- The change cycle --------------------------------------------------------------------------

TEST_F(CompoundControl, ChangesMergeUnderTheLockAndOnlyLayoutOrStructureReportsCalculated) {
    // Each case drives the sub-class directly and states the change sets ProcessChanges must see
    // and how often OnCalculated must fire.
    struct Case {
        const char *name;
        std::function<void(TORBCompoundControlSubClass *)> run;
        std::vector<TORBCompoundControlChanges> processed;
        int32_t calculated;
    };
    // Only sets with layout or structure fire OnCalculated: a lone viewport change fires none, an
    // empty lock processes nothing, and FullRefresh arrives as one set equal to 15.
    const Case cases[] = {
        {"three changes under one lock",
         [](TORBCompoundControlSubClass *s) {
             // Under one lock the three changes merge into a single set processed at EndUpdate.
             s->BeginUpdate();
             s->Changed(cccnRedraw);
             s->Changed(cccnViewport);
             s->Changed(cccnLayout);
             s->EndUpdate();
         },
         {cccnRedraw | cccnViewport | cccnLayout},
         1},
        {"nested locks end once",
         [](TORBCompoundControlSubClass *s) {
             // Only the outer EndUpdate processes; the change made between the inner and outer
             // ends still joins the same set.
             s->BeginUpdate();
             s->BeginUpdate();
             s->Changed(cccnViewport);
             s->EndUpdate();
             s->Changed(cccnStruct);
             s->EndUpdate();
         },
         {cccnViewport | cccnStruct},
         1},
        {"a viewport change", [](TORBCompoundControlSubClass *s) { s->Changed(cccnViewport); }, {cccnViewport}, 0},
        {"a structure change", [](TORBCompoundControlSubClass *s) { s->Changed(cccnStruct); }, {cccnStruct}, 1},
        {"two changes unlocked",
         [](TORBCompoundControlSubClass *s) {
             // Unlocked, each Changed call is processed at once, so two entries appear in call
             // order.
             s->Changed(cccnLayout);
             s->Changed(cccnRedraw);
         },
         {cccnLayout, cccnRedraw},
         1},
        {"an empty lock", [](TORBCompoundControlSubClass *s) { obWithUpdate(*s, [] {}); }, {}, 0},
        {"the full refresh", [](TORBCompoundControlSubClass *s) { s->FullRefresh(); }, {15}, 1},
    };
    // ResetLog per case, so each case sees only its own entries.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        c.run(Sub());
        EXPECT_EQ(Log.Processed, c.processed);
        EXPECT_EQ(Log.Calculated, c.calculated);
        // After every case no change is pending and no lock is held, so nothing carries over to
        // the next case.
        EXPECT_EQ(Sub()->Changes(), 0u);
        EXPECT_EQ(Sub()->LockCount(), 0);
    }
}

TEST_F(CompoundControl, APureRepaintInvalidatesWithoutRecalculating) {
    // Clears any pending update region, so the check below sees only what the redraw invalidated.
    ValidateRect(Wnd, nullptr);
    Sub()->Changed(cccnRedraw);
    EXPECT_EQ(Log.Calculations, 0);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(Wnd, &update, FALSE)) << "the bounds were invalidated";
    // The full 320-pixel width of the control was invalidated.
    EXPECT_EQ(update.right - update.left, 320);

    // Unlike a bare redraw, a viewport change runs CalculateSubCells once.
    Sub()->Changed(cccnViewport);
    EXPECT_EQ(Log.Calculations, 1) << "anything beyond a repaint recalculates";
}

TEST_F(CompoundControl, OnCalculatedStaysSilentWhileTheControlLoads) {
    // While loading, the change is still processed but OnCalculated stays silent.
    Control->Loading();
    Sub()->Changed(cccnLayout);
    EXPECT_EQ(Log.Processed, (std::vector<TORBCompoundControlChanges>{cccnLayout}));
    EXPECT_EQ(Log.Calculated, 0);
    Control->Loaded();
    // At least one, since the number of recalculations Loaded runs is not pinned.
    EXPECT_GE(Log.Calculated, 1) << "after loading the control recalculates and reports it";
}

TEST_F(CompoundControl, OnUpdateStateFiresWhenTheLockBeginsAndEnds) {
    std::vector<int32_t> locks;
    // Records the lock count at each firing: 1 after the first BeginUpdate and 0 after the last
    // EndUpdate; the nested calls between do not fire it.
    Sub()->SetOnUpdateState([&](TObject *) { locks.push_back(Sub()->LockCount()); });
    Sub()->BeginUpdate();
    Sub()->BeginUpdate();
    Sub()->EndUpdate();
    Sub()->EndUpdate();
    EXPECT_EQ(locks, (std::vector<int32_t>{1, 0}));
}

TEST_F(CompoundControl, PaintingWhileLockedLeavesTheCanvasUntouched) {
    // Paints the sub-class onto a black 320-by-240 picture and detaches the DC from the canvas
    // before the picture is read.
    auto paint = [&] {
        return test_controls::PictureOf(320, 240, [&](HDC dc) {
            TCanvas canvas;
            canvas.SetHandle(dc);
            RECT all{0, 0, 320, 240};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            Sub()->Draw(&canvas);
            canvas.SetHandle(nullptr);
        });
    };
    Sub()->BeginUpdate();
    const auto locked = paint();
    Sub()->EndUpdate();
    const auto unlocked = paint();
    // Every pixel still 0 means Draw painted nothing while locked.
    EXPECT_TRUE(std::all_of(locked.Pixels.begin(), locked.Pixels.end(), [](uint32_t p) { return p == 0; }));
    // (100, 10) lies inside row 0 at viewport 0.
    EXPECT_NE(unlocked.At(100, 10), RGB(0, 0, 0)) << "unlocked, the rows paint";
}

// Hovers and presses row 1, then a structure change must clear both, and the release afterwards
// gives no click.
TEST_F(CompoundControl, AStructuralChangeDropsThePressedAndHoveredObjects) {
    Mouse(WM_MOUSEMOVE, InRow(1));
    EXPECT_EQ(Sub()->HoveredObject(), Root()->Row(1));
    Mouse(WM_LBUTTONDOWN, InRow(1), MK_LBUTTON);
    EXPECT_EQ(Sub()->PressedObject(), Root()->Row(1));
    Sub()->Changed(cccnStruct);
    EXPECT_EQ(Sub()->PressedObject(), nullptr);
    EXPECT_EQ(Sub()->HoveredObject(), nullptr);
    Mouse(WM_LBUTTONUP, InRow(1));
    EXPECT_TRUE(Log.Clicks.empty()) << "the pressed row is gone";
}

TEST_F(CompoundControl, ADpiChangeReachesTheStylesAndRecalculatesOnce) {
    const int32_t thickness96 = Root()->VScrollBar()->GetThickness();
    ASSERT_GT(thickness96, 0);
    // Scaling to 144 must reach the styles, size the bar from the style's scroll bar size, and
    // process exactly one set equal to 15.
    Control->ScaleForPPI(144);
    EXPECT_EQ(Sub()->GetCurrentDpi(), 144);
    EXPECT_EQ(Sub()->StyleHint()->TargetDPI(), 144);
    const RECT bar = Root()->VScrollBar()->Bounds();
    EXPECT_EQ(bar.right - bar.left, Sub()->StyleScrollBox()->GetScrollBarSize(TScrollBarKind::sbVertical));
    EXPECT_GT(bar.right - bar.left, thickness96) << "the bars grow with the DPI";
    EXPECT_EQ(std::count(Log.Processed.begin(), Log.Processed.end(), 15u), 1) << "one full recalculation";
}

TEST_F(CompoundControl, ASubClassNeedsAnOwnerThatIsItsContainer) {
    // A plain component does not support the container interface, so creating a sub-class on it
    // must throw.
    TOwned<TComponent> plain = New<TComponent>(nullptr);
    try {
        NewComponent<TTestSubClass>(plain.get());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), L"IORBCompoundControlSubClassContainer is not supported by specified owner");
    }
    // The failed construction left no component registered with the owner.
    EXPECT_EQ(plain->ComponentCount(), 0);
}

// ---- Clicks, double clicks and the drag threshold ------------------------------------------------

TEST_F(CompoundControl, ClicksToggleAndClickOnlyWhenPressAndReleaseMeetOnOneObject) {
    using TToggles = std::vector<std::pair<int32_t, bool>>;
    // Each case runs mouse steps and states which check boxes, expand buttons and row bodies must
    // report.
    struct Case {
        const char *name;
        std::function<void()> run;
        TToggles checks;
        TToggles expands;
        std::vector<int32_t> clicks;
    };
    const Case cases[] = {
        {"a left click on a check box", [&] { Click(OnCheckBox(2)); }, {{2, true}}, {}, {}},
        {"a right click on a check box",
         [&] { Click(OnCheckBox(2), WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON); },
         {},
         {},
         {}},
        {"released over another row",
         [&] {
             // Pressed on row 2's box and released on row 3's: nothing toggles, since both must
             // meet on one object.
             Mouse(WM_LBUTTONDOWN, OnCheckBox(2), MK_LBUTTON);
             Mouse(WM_LBUTTONUP, OnCheckBox(3));
         },
         {},
         {},
         {}},
        {"a left click on a row's body", [&] { Click(InRow(4)); }, {}, {}, {4}},
        {"a double click on a check box ends as it began",
         [&] {
             // The first click toggles on, the double click toggles back off, leaving the box as
             // it began.
             Click(OnCheckBox(5));
             Click(OnCheckBox(5), WM_LBUTTONDBLCLK);
         },
         {{5, true}, {5, false}},
         {},
         {}},
        {"a double click on a row's body clicks once",
         [&] {
             // The double click on a body adds no second click.
             Click(InRow(6));
             Click(InRow(6), WM_LBUTTONDBLCLK);
         },
         {},
         {},
         {6}},
        {"a left click on an expand button", [&] { Click(OnExpandButton(1)); }, {}, {{1, true}}, {}},
        {"a double click on an expand button",
         [&] {
             Click(OnExpandButton(1));
             Click(OnExpandButton(1), WM_LBUTTONDBLCLK);
         },
         {},
         {{1, true}, {1, false}},
         {}},
        {"a click on a disabled control",
         [&] {
             // While disabled neither the box nor the body reacts; the control is enabled again so
             // later cases work.
             Control->SetEnabled(false);
             Click(OnCheckBox(2));
             Click(InRow(2));
             Control->SetEnabled(true);
         },
         {},
         {},
         {}},
    };
    // Dragging is off so no press turns into a drag; the three logs are cleared per case instead
    // of a full reset.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log.Draggable = false;
        Log.Checks.clear();
        Log.Expands.clear();
        Log.Clicks.clear();
        c.run();
        EXPECT_EQ(Log.Checks, c.checks);
        EXPECT_EQ(Log.Expands, c.expands);
        EXPECT_EQ(Log.Clicks, c.clicks);
        EXPECT_EQ(Sub()->PressedObject(), nullptr);
        EXPECT_FALSE(Control->MouseCapture());
        // Rows 0 to 7 are reset directly, bypassing the setters, so the logs stay empty for the
        // next case.
        for (int32_t i = 0; i < 8; ++i) Root()->Row(i)->Checked = Root()->Row(i)->Expanded = false;
    }
}

TEST_F(CompoundControl, ADragStartsOnlyWithTheLeftButtonAloneBeyondTheThreshold) {
    const int32_t t = Threshold();
    // Above 1, so the "one pixel short" case still moves.
    ASSERT_GT(t, 1);
    struct Case {
        const char *name;
        int32_t dx, dy;
        WPARAM keys;
        bool starts;
    };
    // Each axis is checked on its own: moving t - 1 both across and up exceeds t diagonally once t
    // is 4 or more, yet no drag starts. A drag needs the left button alone.
    const Case cases[] = {
        {"one pixel short", t - 1, -(t - 1), MK_LBUTTON, false},
        {"the threshold across", t, 0, MK_LBUTTON, true},
        {"the threshold down", 0, t, MK_LBUTTON, true},
        {"the threshold up and left", -t, -t, MK_LBUTTON, true},
        {"the right button held as well", t, t, MK_LBUTTON | MK_RBUTTON, false},
        {"the left button not held", t, t, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        const POINT press = InRow(3);
        Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, POINT{press.x + c.dx, press.y + c.dy}, c.keys);
        EXPECT_EQ(Sub()->DragAndDropController()->IsActive(), c.starts);
        EXPECT_EQ(Log.DragStarts, c.starts ? 1 : 0);
        Mouse(WM_LBUTTONUP, POINT{press.x + c.dx, press.y + c.dy});
        // A started drag finishes uncancelled at the release.
        EXPECT_EQ(Log.DragFinished, c.starts ? std::vector<bool>{false} : std::vector<bool>{});
        // Released on the pressed row: a press that did not become a drag stays a click.
        EXPECT_EQ(Log.Clicks, c.starts ? std::vector<int32_t>{} : std::vector<int32_t>{3});
        EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
    }
}

// After the threshold move every further move, even back to the press point, is a drag move.
TEST_F(CompoundControl, ADragMovesInDeltasAndItsReleaseGivesNoClick) {
    const POINT press = InRow(2);
    const int32_t t = Threshold();
    Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x + t, press.y}, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x, press.y}, MK_LBUTTON);
    ASSERT_EQ(Log.DragMoves.size(), 2u);
    EXPECT_EQ(Log.DragMoves[0].x, press.x + t);
    EXPECT_EQ(Log.DragMoves[1].x, press.x);
    // LastPoint follows the latest move.
    EXPECT_EQ(Sub()->DragAndDropController()->LastPoint().x, press.x);
    EXPECT_EQ(Sub()->HoveredObject(), nullptr) << "hot tracking rests while dragging";
    Mouse(WM_LBUTTONUP, press);
    EXPECT_TRUE(Log.Clicks.empty()) << "a press that became a drag gives no click, even back on its row";
    EXPECT_EQ(Log.DragFinished, std::vector<bool>{false});
}

// A refused start leaves no drag object, and the second move, farther still, does not ask again.
TEST_F(CompoundControl, ARefusedDragIsNotTriedAgainForThePressAndTheClickStays) {
    Log.AllowDragStart = false;
    const POINT press = InRow(2);
    const int32_t t = Threshold();
    Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x + t, press.y}, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x + 2 * t, press.y}, MK_LBUTTON);
    EXPECT_EQ(Log.DragStarts, 1);
    EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
    EXPECT_EQ(Sub()->DragAndDropController()->DragObject(), nullptr);
    Mouse(WM_LBUTTONUP, press);
    EXPECT_EQ(Log.Clicks, std::vector<int32_t>{2}) << "the press stays a normal press";
}

// Each case starts a drag on row 1 by a threshold move downward, cancels it one way, and checks
// the controller is fully reset.
TEST_F(CompoundControl, EscapeAStructuralChangeOrALostCaptureCancelADrag) {
    struct Case {
        const char *name;
        std::function<void()> cancel;
    };
    const Case cases[] = {
        {"Escape", [&] { SendMessageW(Wnd, WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"a structural change", [&] { Sub()->Changed(cccnStruct); }},
        {"the capture taken by another window", [&] { SetCapture(Form->Handle()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetLog();
        const POINT press = InRow(1);
        Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, POINT{press.x, press.y + Threshold()}, MK_LBUTTON);
        ASSERT_TRUE(Sub()->DragAndDropController()->IsActive());
        c.cancel();
        EXPECT_EQ(Log.DragFinished, std::vector<bool>{true});
        // The cancel reaches DragFinished while the row is still a child of the root, even when a
        // structure change caused it.
        EXPECT_TRUE(Log.RowAliveAtFinish) << "the drag ends before its row can go";
        EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
        EXPECT_EQ(Sub()->DragAndDropController()->DragObject(), nullptr);
        EXPECT_EQ(Sub()->DragAndDropController()->Cursor(), crDefault);
        Mouse(WM_LBUTTONUP, press);
        // Ends the form's capture from the third case so it cannot reach the next case.
        ReleaseCapture();
        EXPECT_TRUE(Log.Clicks.empty());
        EXPECT_EQ(Log.DragFinished.size(), 1u);
    }
}

// Starts a drag with image and auto-scroll on row 2, checks the image's pixels, then moves below
// the client and back.
TEST_F(CompoundControl, ADragBeyondTheContentAutoScrollsAndCarriesAPictureOfItsRow) {
    Log.DragWithImageAndAutoScroll = true;
    const POINT press = InRow(2);
    POINT saved{};
    // The real cursor is moved below; it is saved here and put back at the end.
    GetCursorPos(&saved);
    Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x, press.y + Threshold()}, MK_LBUTTON);
    TORBCompoundControlDragAndDropController *controller = Sub()->DragAndDropController();
    ASSERT_TRUE(controller->IsActive());

    // The picture is the row drawn at its own origin: its check box frame in the ink colour.
    TBitmap *image = controller->DragObject()->DragImage();
    ASSERT_NE(image, nullptr);
    // The image is the row's size: content width 280 by row height 20.
    EXPECT_EQ(image->Width(), 280);
    EXPECT_EQ(image->Height(), kRowHeight);
    // The low 24 bits of a 32-bit scanline pixel read as 0xRRGGBB, so the expected values match
    // the RGB arguments in DoDraw.
    auto pixel = [&](int32_t x, int32_t y) { return static_cast<uint32_t *>(image->ScanLine(y))[x] & 0xFFFFFF; };
    // The box's left edge column, 5 pixels down, is the light ink of the frame.
    EXPECT_EQ(pixel(kCheckBox.left, kCheckBox.top + 5), 0x202124u);
    // Row 2 is even, so its inside is the even colour, unchecked.
    EXPECT_EQ(pixel(kCheckBox.left + 5, kCheckBox.top + 5), 0xEEF2F7u) << "inside the box, the row's own colour";

    // Below the content, the timer scrolls on until the pointer comes back.
    const POINT below{press.x, Root()->ClientBounds().bottom + 5};
    const POINT screen = Control->ClientToScreen(below);
    // The real cursor is put where the sent move says, so both agree while the timer runs.
    ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
    Mouse(WM_MOUSEMOVE, below, MK_LBUTTON);
    EXPECT_EQ(controller->AutoScrollDirection(), -1);
    ASSERT_NE(controller->AutoScrollTimer(), nullptr);
    EXPECT_TRUE(controller->AutoScrollTimer()->Enabled());
    // The timer keeps scrolling with no further moves until the viewport reaches 15.
    EXPECT_TRUE(WaitFor([&] { return Root()->ViewportY() >= 15; })) << "several wheel steps down";
    const POINT inside = Control->ClientToScreen(press);
    SetCursorPos(inside.x, inside.y);
    Mouse(WM_MOUSEMOVE, press, MK_LBUTTON);
    EXPECT_EQ(controller->AutoScrollDirection(), 0);
    // Back inside, the direction returns to 0 and the timer stops.
    EXPECT_FALSE(controller->AutoScrollTimer()->Enabled());
    const int32_t stopped = Root()->ViewportY();
    // 200 more of pumping must leave the viewport where it stopped.
    ProcessMessagesUntil([] { return false; }, 200);
    EXPECT_EQ(Root()->ViewportY(), stopped);
    Mouse(WM_LBUTTONUP, press);
    EXPECT_EQ(controller->AutoScrollTimer(), nullptr) << "the end of the drag frees the timer";
    SetCursorPos(saved.x, saved.y);
}

// ---- Cursor, hot tracking and the context menu ----------------------------------------------------

TEST_F(CompoundControl, TheCursorComesFromTheHitUnlessALongOperationRuns) {
    // Records the hit object each time the cursor is asked for; only the first call is checked.
    std::vector<TObject *> asked;
    Sub()->SetOnGetCursor([&](TObject *, TORBHitTestInfo *hit) { asked.push_back(hit->HitObject); });
    EXPECT_EQ(Control->GetCursor(InRow(1)), crHandPoint);
    EXPECT_EQ(asked, std::vector<TObject *>{Root()->Row(1)});
    // Long operations nest: after two begins and one end the hourglass remains, and the last end
    // brings back the hit's cursor.
    Sub()->BeginLongOperation();
    Sub()->BeginLongOperation();
    Sub()->EndLongOperation();
    EXPECT_EQ(Control->GetCursor(InRow(1)), crHourGlass);
    Sub()->EndLongOperation();
    EXPECT_EQ(Control->GetCursor(InRow(1)), crHandPoint);
    Sub()->BeginUpdate();
    // While locked and while disabled the control answers crDefault.
    EXPECT_EQ(Control->GetCursor(InRow(1)), crDefault) << "locked";
    Sub()->EndUpdate();
    Control->SetEnabled(false);
    EXPECT_EQ(Control->GetCursor(InRow(1)), crDefault) << "disabled";
}

TEST_F(CompoundControl, HotTrackingFollowsThePointerAndLeavesWithIt) {
    // The move within row 1 adds nothing; moving to row 2 leaves row 1 before entering row 2, and
    // MouseLeave leaves row 2.
    Mouse(WM_MOUSEMOVE, InRow(1));
    Mouse(WM_MOUSEMOVE, InRow(1, 120));
    Mouse(WM_MOUSEMOVE, InRow(2));
    Sub()->MouseLeave();
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {1, kHotTrackEnter}, {1, kHotTrackLeave}, {2, kHotTrackEnter}, {2, kHotTrackLeave}};
    EXPECT_EQ(Log.HotTrack, expected);
    EXPECT_EQ(Sub()->HoveredObject(), nullptr);
}

TEST_F(CompoundControl, TheHintFollowsTheObjectUnderThePointerButNotWhilePressed) {
    // The hint owner, text and point follow hover, a press cancels the hint, and captured moves do
    // not bring it back.
    TORBCompoundControlHintController *hints = Sub()->HintController();
    Mouse(WM_MOUSEMOVE, InRow(2));
    EXPECT_EQ(hints->HintOwner(), Root()->Row(2));
    EXPECT_EQ(hints->HintData().Text, L"Row 3");
    const POINT screen = Control->ClientToScreen(InRow(2));
    // The hint point is the pointer's position in screen coordinates.
    EXPECT_EQ(hints->HintPoint().x, screen.x);
    EXPECT_EQ(hints->HintPoint().y, screen.y);
    Mouse(WM_LBUTTONDOWN, InRow(2), MK_LBUTTON);
    EXPECT_EQ(hints->HintOwner(), nullptr) << "a press cancels the hint";
    Mouse(WM_MOUSEMOVE, InRow(2, 102), MK_LBUTTON);
    EXPECT_EQ(hints->HintOwner(), nullptr) << "no hint while the mouse is captured";
    Mouse(WM_LBUTTONUP, InRow(2, 102));
    Mouse(WM_MOUSEMOVE, InRow(4));
    EXPECT_EQ(hints->HintOwner(), Root()->Row(4));
    Sub()->MouseLeave();
    EXPECT_EQ(hints->HintOwner(), nullptr);
}

TEST_F(CompoundControl, TheContextMenuIsRefusedOverAScrollBar) {
    // WM_CONTEXTMENU carries screen coordinates in lParam, so the client point is converted first.
    auto contextMenuAt = [&](POINT client) {
        const POINT screen = Control->ClientToScreen(client);
        return SendMessageW(Wnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Wnd), MAKELPARAM(screen.x, screen.y));
    };
    const RECT bar = Root()->VScrollBar()->Bounds();
    ASSERT_GT(bar.right - bar.left, 0);
    // Over the bar the message returns 1 and ProcessContextPopup is never called.
    EXPECT_EQ(contextMenuAt(Centre(bar)), 1) << "handled: no menu over the bar";
    EXPECT_EQ(Log.ContextPopups, 0);
    contextMenuAt(InRow(2));
    EXPECT_EQ(Log.ContextPopups, 1);
}

// ---- The scroll container ------------------------------------------------------------------------------

TEST_F(CompoundControl, TheViewportIsClampedToTheContent) {
    // Viewport limits run from 0 to content height minus client height.
    TTestRoot *root = Root();
    const int32_t clientHeight = root->ClientBounds().bottom - root->ClientBounds().top;
    ASSERT_TRUE(root->VScrollBar()->Visible());
    root->SetViewportY(100000);
    // 100000 clamps to the largest viewport, 2000 minus the client height.
    EXPECT_EQ(root->ViewportY(), 2000 - clientHeight);
    root->SetViewportY(-5);
    EXPECT_EQ(root->ViewportY(), 0);

    // 120 pixels is 6 rows, shorter than the client, so after the structure change the bar hides
    // and there is no vertical scroll info.
    Log.Content = SIZE{280, 120};
    Sub()->Changed(cccnStruct);
    EXPECT_FALSE(root->VScrollBar()->Visible());
    TORBCompoundControlScrollInfo info;
    EXPECT_FALSE(root->ScrollInfo(TScrollBarKind::sbVertical, info));
    root->SetViewportY(50);
    EXPECT_EQ(root->ViewportY(), 0) << "a content smaller than the client does not scroll";
    // Without the bar the client reaches the control's full 320-pixel width.
    EXPECT_EQ(root->ClientBounds().right, 320) << "without the bar the client takes the whole width";
}

TEST_F(CompoundControl, ScrollMessagesMoveTheViewportByCode) {
    TTestRoot *root = Root();
    const int32_t page = root->ClientBounds().bottom - root->ClientBounds().top;
    const int32_t end = 2000 - page;
    struct Case {
        WORD code;
        int32_t from, to;
    };
    // A line step is 5 pixels and a page is the client height; SB_PAGEUP from 10 clamps at 0. The
    // code goes in wParam with a high word of 0, so SB_THUMBTRACK moves to position 0.
    const Case cases[] = {
        {SB_LINEDOWN, 0, 5}, {SB_LINEUP, 100, 95}, {SB_PAGEDOWN, 100, 100 + page}, {SB_PAGEUP, 10, 0},
        {SB_TOP, 500, 0},    {SB_BOTTOM, 0, end},  {SB_THUMBTRACK, 300, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        root->SetViewportY(c.from);
        // Each handled scroll message returns 1.
        EXPECT_EQ(SendMessageW(Wnd, WM_VSCROLL, c.code, 0), 1);
        EXPECT_EQ(root->ViewportY(), c.to);
    }
}

TEST_F(CompoundControl, TheWheelScrollsVerticallyAndWithShiftHorizontally) {
    // 900 pixels is wider than the client, so the horizontal bar shows too.
    Log.Content = SIZE{900, 2000};
    Sub()->Changed(cccnStruct);
    TTestRoot *root = Root();
    ASSERT_TRUE(root->HScrollBar()->Visible());
    // One wheel step is the system line count times the 5-pixel line.
    const int32_t step = TORBMouseWheel::GetScrollLines(TShiftState{}) * 5;
    const int32_t shiftStep = TORBMouseWheel::GetScrollLines(TShiftState{TShiftStateItem::ssShift}) * 5;
    const POINT screen = Control->ClientToScreen(InRow(2));
    auto wheel = [&](int delta, WORD keys) {
        // The signed delta goes into the high word of wParam; the point is in screen coordinates.
        SendMessageW(Wnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(delta)), MAKELPARAM(screen.x, screen.y));
    };
    wheel(-WHEEL_DELTA, 0);
    // -WHEEL_DELTA moves down by one step; -2 * WHEEL_DELTA then moves two steps in one message,
    // giving 3 * step.
    EXPECT_EQ(root->ViewportY(), step) << "towards the user the content moves on";
    wheel(-2 * WHEEL_DELTA, 0);
    EXPECT_EQ(root->ViewportY(), 3 * step) << "two notches in one message";
    wheel(WHEEL_DELTA, 0);
    EXPECT_EQ(root->ViewportY(), 2 * step);
    // With Shift the wheel moves the horizontal viewport and leaves the vertical one alone.
    wheel(-WHEEL_DELTA, MK_SHIFT);
    EXPECT_EQ(root->ViewportX(), shiftStep);
    EXPECT_EQ(root->ViewportY(), 2 * step);
    wheel(WHEEL_DELTA, MK_SHIFT);
    EXPECT_EQ(root->ViewportX(), 0);
}

TEST_F(CompoundControl, AWheelTurnMovesHotTrackingToTheRowNowUnderThePointer) {
    // The real cursor rests on row 3 so the framework finds the row under it after the wheel.
    const POINT at = InRow(3);
    POINT saved{};
    GetCursorPos(&saved);
    const POINT screen = Control->ClientToScreen(at);
    ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
    Mouse(WM_MOUSEMOVE, at);
    EXPECT_EQ(Sub()->HoveredObject(), Root()->Row(3));
    Sub()->MouseWheel(TORBMouseWheelDirection::mwdDown, TShiftState{TShiftStateItem::ssCtrl});
    // The wheel moved the content under the resting pointer: the row now there is hot.
    const int32_t moved = Root()->ViewportY();
    ASSERT_GT(moved, 0);
    // The row now under the pointer is (y + viewport) / 20. Example: y = 70 and a move of 15 gives
    // 85 / 20 = row 4.
    EXPECT_EQ(Sub()->HoveredObject(), Root()->Row((at.y + moved) / kRowHeight));
    SetCursorPos(saved.x, saved.y);
}

// ---- The scroll bars inside the container (real cursor and timers) -------------------------------------

TEST_F(CompoundControl, ATrackPressRepeatsUntilTheThumbReachesThePointer) {
    // Presses the vertical bar's track at three quarters of its height and holds it until the
    // thumb covers the pointer.
    TORBCompoundControlScrollBarViewInfo *bar = Root()->VScrollBar();
    ASSERT_NE(bar->Thumb(), nullptr);
    const RECT track = bar->Bounds();
    const POINT at{(track.left + track.right) / 2, track.top + (track.bottom - track.top) * 3 / 4};
    POINT saved{};
    GetCursorPos(&saved);
    const POINT screen = Control->ClientToScreen(at);
    ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
    {
        // Held for the block only, so it is released before the timer is checked.
        TLeftButtonHeld held;
        Mouse(WM_MOUSEMOVE, at, MK_LBUTTON);
        Mouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
        const int32_t first = Root()->ViewportY();
        EXPECT_GT(first, 0) << "one page at the press";
        ASSERT_NE(bar->ScrollTimer(), nullptr);
        EXPECT_TRUE(WaitFor([&] { return Root()->ViewportY() > first; })) << "the press repeats";
        // It stops once the thumb stands under the pointer.
        int32_t last = -1;
        // Done once the viewport stays the same over two checks and the thumb covers the pointer.
        EXPECT_TRUE(ProcessMessagesUntil(
            [&] {
                const bool still = Root()->ViewportY() == last;
                last = Root()->ViewportY();
                return still && PtInRect(&bar->Thumb()->Bounds(), at);
            },
            3000));
        const int32_t stopped = Root()->ViewportY();
        ProcessMessagesUntil([] { return false; }, 300);
        EXPECT_EQ(Root()->ViewportY(), stopped) << "no page beyond the pointer";
        // Stops short of the end, since the pointer is not at the track's bottom.
        EXPECT_LT(stopped, 2000 - (Root()->ClientBounds().bottom - Root()->ClientBounds().top));
        Mouse(WM_LBUTTONUP, at);
    }
    // The release freed the repeat timer.
    EXPECT_EQ(bar->ScrollTimer(), nullptr);
    SetCursorPos(saved.x, saved.y);
}

TEST_F(CompoundControl, ARepeatStopsWhenTheCaptureIsLost) {
    TORBCompoundControlScrollBarViewInfo *bar = Root()->VScrollBar();
    struct Case {
        const char *name;
        std::function<POINT()> point;
        std::function<bool()> repeating;
    };
    // The line-down button has its own timer; the track case presses 3 pixels above that button,
    // below the thumb at viewport 0.
    const Case cases[] = {
        {"the line-down button", [&] { return Centre(bar->LineDownButton()->Bounds()); },
         [&] { return bar->LineDownButton()->Timer() != nullptr; }},
        {"the track",
         [&] {
             return POINT{Centre(bar->Bounds()).x, bar->LineDownButton()->Bounds().top - 3};
         },
         [&] { return bar->ScrollTimer() != nullptr; }},
    };
    POINT saved{};
    GetCursorPos(&saved);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at the top, so the press scrolls down.
        Root()->SetViewportY(0);
        const POINT at = c.point();
        const POINT screen = Control->ClientToScreen(at);
        ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
        // Declared in the loop body, so the button is released at the end of each case.
        TLeftButtonHeld held;
        Mouse(WM_LBUTTONDOWN, at, MK_LBUTTON);
        ASSERT_TRUE(c.repeating());
        ASSERT_TRUE(Control->MouseCapture());
        // The control loses the capture and must stop the repeat and clear the pressed object at
        // once.
        SetCapture(Form->Handle()); // another window takes the mouse: no release will come
        EXPECT_FALSE(c.repeating());
        EXPECT_EQ(Sub()->PressedObject(), nullptr);
        const int32_t stopped = Root()->ViewportY();
        // 600 of pumping with no repeat must leave the viewport unchanged.
        ProcessMessagesUntil([] { return false; }, 600);
        EXPECT_EQ(Root()->ViewportY(), stopped);
        // Frees the form's capture for the next case and later tests.
        ReleaseCapture();
    }
    SetCursorPos(saved.x, saved.y);
}

TEST_F(CompoundControl, EscapeDuringAThumbDragRestoresTheViewport) {
    // Drags the thumb 40 pixels down from viewport 300, cancels with Escape, then repeats with a
    // structure change.
    TORBCompoundControlScrollBarViewInfo *bar = Root()->VScrollBar();
    Root()->SetViewportY(300);
    const POINT grab = Centre(bar->Thumb()->Bounds());
    Mouse(WM_LBUTTONDOWN, grab, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{grab.x, grab.y + 40}, MK_LBUTTON);
    ASSERT_TRUE(Sub()->DragAndDropController()->IsActive());
    EXPECT_GT(Root()->ViewportY(), 300) << "the thumb drag scrolls";
    SendMessageW(Wnd, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
    // Escape returns the viewport to where the thumb drag began, and the release after it changes
    // nothing.
    EXPECT_EQ(Root()->ViewportY(), 300);
    Mouse(WM_LBUTTONUP, POINT{grab.x, grab.y + 40});
    EXPECT_EQ(Root()->ViewportY(), 300);

    // A structural change in the middle of a thumb drag ends it too, before the thumb is rebuilt.
    Mouse(WM_LBUTTONDOWN, Centre(bar->Thumb()->Bounds()), MK_LBUTTON);
    // The viewport is 300 again, so the thumb stands where it did.
    Mouse(WM_MOUSEMOVE, POINT{grab.x, Centre(bar->Thumb()->Bounds()).y + 40}, MK_LBUTTON);
    ASSERT_TRUE(Sub()->DragAndDropController()->IsActive());
    Sub()->Changed(cccnStruct);
    EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
    EXPECT_EQ(Root()->ViewportY(), 300);
    Mouse(WM_MOUSEMOVE, POINT{grab.x, grab.y + 80}, MK_LBUTTON);
    // Moves after the structure change must not scroll: the drag ended before the thumb was
    // rebuilt.
    EXPECT_EQ(Root()->ViewportY(), 300) << "no drag runs on a freed thumb";
    Mouse(WM_LBUTTONUP, grab);
}

// ---- Pictures -----------------------------------------------------------------------------------------------

TEST_F(CompoundControl, PicturesLightAndDark) {
    test_forms::TDarkMode theme;
    // 420 pixels wide adds the horizontal bar; the viewport of 15 leaves rows partly scrolled,
    // which InRow allows for.
    Log.Content = SIZE{420, 2000};
    Sub()->Changed(cccnStruct);
    Root()->SetViewportY(15);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme.Set(dark);
        // The form colour follows the theme, so the area around the control matches the mode.
        Form->SetColor(static_cast<TColor>(dark ? RGB(0x20, 0x20, 0x20) : RGB(0xFF, 0xFF, 0xFF)));
        Control->FullRefresh();
        // The refresh rebuilt the rows: they are checked and hovered again.
        Root()->Row(1)->Checked = true;
        Root()->Row(4)->Checked = true;
        Mouse(WM_MOUSEMOVE, InRow(3));
        const auto picture = Capture(Control);
        EXPECT_FALSE(SavePng(picture, dark ? L"compound_dark" : L"compound_light").empty());
        const auto &palette = scrollbar_skin::Palette(dark);
        const RECT bar = Root()->VScrollBar()->Bounds();
        const RECT thumb = Root()->VScrollBar()->Thumb()->Bounds();
        // Halfway between the thumb's bottom and the bar's bottom lies bare track.
        const POINT track{(bar.left + bar.right) / 2, (thumb.bottom + bar.bottom) / 2};
        EXPECT_EQ(picture.At(track.x, track.y), test_forms::Rgb(palette.Track)) << "the bar follows the skin";
        const COLORREF hot = dark ? RGB(0x3A, 0x4E, 0x6A) : RGB(0xCF, 0xE3, 0xFA);
        // At x 200 the hovered row shows only its fill: right of the label and left of the expand
        // button.
        EXPECT_EQ(picture.At(200, InRow(3).y), hot) << "the hovered row";
    }
}

} // namespace

// ---- OLE drag out of the control ------------------------------------------------------------

namespace {

// What a drag object hears of its OLE drag.
class TOleSourceLog : public TORBUnknownObject, public IORBDropSourceOperation {
public:
    std::vector<std::wstring> Calls;
    void DropSourceBegin() override { Calls.push_back(L"begin"); }
    void DropSourceDrop(bool &) override { Calls.push_back(L"drop"); }
    void DropSourceEnd(TORBDropSourceActions actions, TShiftState) override {
        // "end copy" only when the ending actions are exactly copy alone.
        Calls.push_back(actions == TORBDropSourceActions{TORBDropSourceAction::dsaCopy} ? L"end copy" : L"end other");
    }
};

// Stands in for DoDragDrop: a target that reads the configuration, sees the buttons released
// and copies.
struct TCopyingTarget {
    // Static inline so a plain function pointer can record what it saw for the test to read.
    static inline DWORD Offered = 0;
    static inline std::wstring Received;
    static HRESULT WINAPI Call(IDataObject *data, IDropSource *source, DWORD ok, DWORD *effect) {
        Offered = ok;
        FORMATETC format = obMakeFormatEtc(obConfigClipboardFormat());
        STGMEDIUM medium{};
        if (data->GetData(&format, &medium) == S_OK) {
            TORBGlobalMemoryStream stream(medium.hGlobal);
            auto ini = TORBIniFile::CreateInMemory();
            ini->LoadFromStream(&stream);
            Received = ini->ReadString(L"Drag", L"Row", L"<none>");
            ReleaseStgMedium(&medium);
        }
        // No Escape and no buttons held, so the drop source must answer DRAGDROP_S_DROP; otherwise
        // the drag is cancelled.
        if (source->QueryContinueDrag(FALSE, 0) != DRAGDROP_S_DROP) return DRAGDROP_S_CANCEL;
        *effect = DROPEFFECT_COPY;
        return DRAGDROP_S_DROP;
    }
};

// Stands in for DoDragDrop and only counts its calls.
struct TCountingDrag {
    // Reset by the test before use.
    static inline int Calls = 0;
    static HRESULT WINAPI Call(IDataObject *, IDropSource *, DWORD, DWORD *) {
        ++Calls;
        return DRAGDROP_S_CANCEL;
    }
};

} // namespace

// Replaces DoDragDrop with TCopyingTarget; the OLE drag runs during the threshold move, so the old
// function is restored right after it.
TEST_F(CompoundControl, ADragLeavesTheControlAsAnOleDragOfWhatTheProgramGivesIt) {
    const TORBDoDragDropFunc previous = obSetDoDragDropFunc(&TCopyingTarget::Call);
    TCopyingTarget::Received.clear();
    auto source = New<TOleSourceLog>();
    Log.OleSource = source.get();
    std::vector<std::wstring> events;
    TORBDropSource *dataSeen = nullptr;
    // Narrows the actions to copy and writes the row into the configuration, which the target must
    // receive.
    Sub()->SetOnDropSourceStart([&](TObject *, bool &, TORBDropSourceActions &actions) {
        events.push_back(L"start");
        actions = {TORBDropSourceAction::dsaCopy}; // the program allows copying only
        Sub()->DragAndDropController()->DropSourceConfig()->WriteString(L"Drag", L"Row", L"2");
    });
    Sub()->SetOnDropSourceData([&](TObject *, TORBDropSource *s) {
        events.push_back(L"data");
        dataSeen = s;
    });
    Sub()->SetOnDropSourceFinish(
        [&](TObject *, bool canceled, TShiftState) { events.push_back(canceled ? L"finish canceled" : L"finish"); });

    const POINT press = InRow(2);
    Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x, press.y + Threshold()}, MK_LBUTTON);
    obSetDoDragDropFunc(previous);

    // The start, data and finish events come in that order during the single move.
    EXPECT_EQ((std::vector<std::wstring>{L"start", L"data", L"finish"}), events);
    EXPECT_NE(dataSeen, nullptr);
    // Only copy was offered, since the start handler narrowed the actions.
    EXPECT_EQ(TCopyingTarget::Offered, static_cast<DWORD>(DROPEFFECT_COPY)) << "only what the program allowed";
    EXPECT_EQ(TCopyingTarget::Received, L"2");
    EXPECT_EQ((std::vector<std::wstring>{L"begin", L"drop", L"end copy"}), source->Calls);
    EXPECT_EQ(Log.DragFinished, std::vector<bool>{false}) << "the internal drag ends with the OLE drag";
    EXPECT_FALSE(Sub()->DragAndDropController()->IsActive());
    EXPECT_EQ(Sub()->DragAndDropController()->DropSourceOperation(), nullptr);
    EXPECT_EQ(Sub()->DragAndDropController()->DropSourceObject(), nullptr);
    Mouse(WM_LBUTTONUP, press);
}

TEST_F(CompoundControl, AProgramThatTakesTheDropSourceStartRefusesTheOleDrag) {
    TCountingDrag::Calls = 0;
    const TORBDoDragDropFunc previous = obSetDoDragDropFunc(&TCountingDrag::Call);
    auto source = New<TOleSourceLog>();
    Log.OleSource = source.get();
    // Setting handled takes the start over, so DoDragDrop is never called and the source hears
    // nothing.
    Sub()->SetOnDropSourceStart([](TObject *, bool &handled, TORBDropSourceActions &) { handled = true; });
    const POINT press = InRow(1);
    Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, POINT{press.x, press.y + Threshold()}, MK_LBUTTON);
    obSetDoDragDropFunc(previous);
    EXPECT_EQ(TCountingDrag::Calls, 0);
    EXPECT_TRUE(source->Calls.empty());
    // The internal drag survives and finishes uncancelled at the release.
    EXPECT_TRUE(Sub()->DragAndDropController()->IsActive()) << "the internal drag goes on";
    Mouse(WM_LBUTTONUP, press);
    EXPECT_EQ(Log.DragFinished, std::vector<bool>{false});
}

// ---- An OLE drag on its own thread --------------------------------------------------------------

namespace {

// What a drag object hears of its OLE drag, and whether the drag object is still there to hear it.
class TOleSourceWatch : public TORBUnknownObject, public IORBDropSourceOperation {
public:
    // Notes whether the controller still holds a drag object at each callback.
    explicit TOleSourceWatch(TORBCompoundControlDragAndDropController *controller) : FController(controller) {}
    std::vector<std::wstring> Calls;
    void DropSourceBegin() override { Note(L"begin"); }
    void DropSourceDrop(bool &) override { Note(L"drop"); }
    void DropSourceEnd(TORBDropSourceActions, TShiftState) override { Note(L"end"); }

private:
    void Note(const wchar_t *what) {
        // A suffix marks a callback that came after the drag object was gone.
        Calls.push_back(std::wstring(what) + (FController->DragObject() ? L"" : L" after the drag object went"));
    }
    TORBCompoundControlDragAndDropController *FController;
};

// Stands in for DoDragDrop on the drag thread: waits until the main thread has done what the
// test does in the middle of the drag, then drops with a copy.
struct TWaitingTarget {
    // Shared between the drag thread and the main thread, hence atomic.
    static inline std::atomic<bool> Dragging{false};
    static inline std::atomic<bool> Resume{false};
    static HRESULT WINAPI Call(IDataObject *, IDropSource *source, DWORD, DWORD *effect) {
        Dragging = true;
        // Waits up to 500 sleeps of 10 ms, five seconds, for the main thread to finish its cancel.
        for (int i = 0; i < 500 && !Resume; ++i) Sleep(10);
        if (source->QueryContinueDrag(FALSE, 0) != DRAGDROP_S_DROP) return DRAGDROP_S_CANCEL;
        *effect = DROPEFFECT_COPY;
        return DRAGDROP_S_DROP;
    }
};

} // namespace

// On Windows the OLE drag runs on its own thread, and the control meanwhile loses the mouse
// capture (the drag took it) or changes its structure (a drag-sorting drop moved rows). Either
// cancels the internal drag; the drag object must still be there for the OLE drag's calls, and
// it finishes once, when the OLE drag ends.
TEST_F(CompoundControl, AnOleDragOnItsThreadOutlivesTheCancelOfTheInternalDrag) {
    struct {
        const char *name;
        std::function<void()> cancel;
    } cases[] = {
        {"capture lost", [this] { SendMessageW(Wnd, WM_CAPTURECHANGED, 0, 0); }},
        {"structure changed", [this] { Sub()->Changed(cccnStruct); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the drag logs are cleared, since the row count and Content stay as they are.
        Log.DragFinished.clear();
        Log.DragMoves.clear();
        TORBCompoundControlDragAndDropController *controller = Sub()->DragAndDropController();
        auto source = New<TOleSourceWatch>(controller);
        Log.OleSource = source.get();
        std::vector<std::wstring> finished;
        // Replaced each case; the handler writes into this case's vector.
        Sub()->SetOnDropSourceFinish(
            [&](TObject *, bool canceled, TShiftState) { finished.push_back(canceled ? L"canceled" : L"done"); });
        TWaitingTarget::Dragging = false;
        TWaitingTarget::Resume = false;
        const TORBDoDragDropFunc previous = obSetDoDragDropFunc(&TWaitingTarget::Call);
        {
            // Scoped to the block, so the override ends before the checks.
            TOSVersionOverride notWine(test_wine::WithWine(false));
            const POINT press = InRow(2);
            Mouse(WM_LBUTTONDOWN, press, MK_LBUTTON);
            Mouse(WM_MOUSEMOVE, POINT{press.x, press.y + Threshold()}, MK_LBUTTON);
            // The drag thread has entered the target and waits for Resume.
            ASSERT_TRUE(WaitFor([] { return TWaitingTarget::Dragging.load(); })) << "no drag thread";
            c.cancel();
            // Pumps so the cancel's effects on the main thread settle before the thread resumes.
            ProcessMessagesFor(20);
            // Lets the thread query the source and drop with copy.
            TWaitingTarget::Resume = true;
            EXPECT_TRUE(WaitFor([&] { return !finished.empty(); }));
            ProcessMessagesFor(20);
        }
        obSetDoDragDropFunc(previous);
        // The source goes away at the end of the iteration; clearing keeps gLog from pointing at
        // it.
        Log.OleSource = nullptr;
        // No suffix on any call: the drag object lasted through the OLE drag despite the cancel.
        EXPECT_EQ(source->Calls, (std::vector<std::wstring>{L"begin", L"drop", L"end"}));
        // One uncancelled finish, from the drop, not a second one from the cancel.
        EXPECT_EQ(Log.DragFinished, std::vector<bool>{false}) << "finished once, by the drop";
        EXPECT_EQ(finished, std::vector<std::wstring>{L"done"});
        EXPECT_FALSE(controller->IsActive());
        EXPECT_EQ(controller->DragObject(), nullptr);
        EXPECT_EQ(controller->DropSourceOperation(), nullptr);
        Mouse(WM_LBUTTONUP, InRow(2));
    }
}
