// Dragging skinned controls with the real mouse under the test display: the events of a drag
// in their order, Escape and an unaccepting target, the drag threshold, and docking onto a
// control that is a dock site.
#include "ORB.UI.Controls.Base.h"

#include "Forms.h"
#include "MessageLoop.h"
#include "TestKeyboard.h"
#include "TestMouse.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace test_controls;

namespace {

class TBlock : public TORBCustomControl {
public:
    using TORBCustomControl::TORBCustomControl;

protected:
    ~TBlock() override = default;
};

std::wstring NameOf(TObject *object) {
    auto *component = dynamic_cast<TComponent *>(object);
    return component ? component->Name() : L"nil";
}

std::wstring StateText(TDragState state) {
    switch (state) {
    case TDragState::dsDragEnter:
        return L"enter";
    case TDragState::dsDragLeave:
        return L"leave";
    default:
        return L"move";
    }
}

// A form with a source block A and a target block B; the events of both go to Log, with
// repeated moves folded into one entry.
struct TDragScene {
    TOwned<TForm> Form = MakeForm(420, 300);
    TBlock *A = MakeChild<TBlock>(Form.get(), RECT{20, 20, 100, 80});
    TBlock *B = MakeChild<TBlock>(Form.get(), RECT{220, 20, 340, 140});
    std::vector<std::wstring> Log;
    bool Accept = true;
    POINT DropPoint{-1, -1};

    TDragScene() {
        A->SetName(L"A");
        B->SetName(L"B");
        A->SetColor(clRed);
        B->SetColor(clBlue);
        A->SetOnStartDrag([this](TObject *, TObject *&) { Note(L"A start"); });
        A->SetOnEndDrag([this](TObject *, TObject *target, int, int) { Note(L"A end " + NameOf(target)); });
        A->SetOnMouseDown([this](TObject *, TMouseButton, TShiftState, int, int) { Note(L"A down"); });
        B->SetOnDragOver([this](TObject *, TObject *source, int, int, TDragState state, bool &accept) {
            Note(L"B " + StateText(state) + L" " + NameOf(source));
            accept = Accept;
        });
        B->SetOnDragDrop([this](TObject *, TObject *source, int x, int y) {
            Note(L"B drop " + NameOf(source));
            DropPoint = POINT{x, y};
        });
        Form->Show();
        SetForegroundWindow(Form->Handle());
        WaitFor([this] { return Form->Active(); });
        ProcessMessagesFor(50);
    }
    // A, dragged automatically, pressed at its centre and moved with the button held to B's
    // centre, which it returns.
    POINT DragAOverB() {
        A->SetDragMode(TDragMode::dmAutomatic);
        const POINT from = Centre(A), to = Centre(B);
        test_mouse::MoveTo(from);
        test_mouse::LeftDown(from);
        test_mouse::Glide(from, to);
        return to;
    }
    ~TDragScene() {
        if (DragControl()) DragControl()->EndDrag(false);
    }
    void Note(const std::wstring &entry) {
        if (!Log.empty() && Log.back() == entry && entry.find(L" move ") != std::wstring::npos) return;
        Log.push_back(entry);
    }
    POINT Centre(TControl *control) const {
        return control->ClientToScreen(POINT{control->Width() / 2, control->Height() / 2});
    }
};

} // namespace

TEST(ControlDrag, ADraggedControlIsOfferedToTheControlUnderThePointerAndDropped) {
    TDragScene scene;
    scene.A->SetDragMode(TDragMode::dmAutomatic);
    const POINT from = scene.Centre(scene.A), to = scene.Centre(scene.B);
    test_mouse::MoveTo(from);
    test_mouse::LeftDown(from);
    EXPECT_TRUE(scene.Log.empty()) << "the press alone starts nothing";
    test_mouse::Glide(from, to);
    EXPECT_TRUE(scene.A->Dragging());
    EXPECT_EQ(GetCursor(), Screen()->Cursors(scene.A->DragCursor())); // B accepts
    test_mouse::LeftUp(to);

    EXPECT_FALSE(scene.A->Dragging());
    EXPECT_EQ(DragControl(), nullptr);
    EXPECT_EQ(scene.Log, (std::vector<std::wstring>{L"A start", L"B enter A", L"B move A", L"B drop A", L"A end B"}));
    const POINT expected = scene.B->ScreenToClient(to);
    EXPECT_EQ(scene.DropPoint.x, expected.x);
    EXPECT_EQ(scene.DropPoint.y, expected.y);
}

TEST(ControlDrag, EscapeOrARefusingTargetEndsWithoutADrop) {
    struct TCase {
        const char *name;
        bool accept;
        bool escape;
        std::vector<std::wstring> log;
    };
    const TCase cases[] = {
        {"Escape", true, true, {L"A start", L"B enter A", L"B move A", L"B leave A", L"A end nil"}},
        {"refused", false, false, {L"A start", L"B enter A", L"B move A", L"B leave A", L"A end nil"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDragScene scene;
        scene.Accept = c.accept;
        const POINT to = scene.DragAOverB();
        ASSERT_TRUE(scene.A->Dragging());
        if (!c.accept) { EXPECT_EQ(GetCursor(), Screen()->Cursors(crNo)); }
        if (c.escape) {
            test_keys::Chord({VK_ESCAPE});
            EXPECT_FALSE(scene.A->Dragging()) << "Escape ends the drag while the button is still down";
        }
        test_mouse::LeftUp(to);
        EXPECT_FALSE(scene.A->Dragging());
        EXPECT_EQ(scene.Log, c.log);
        EXPECT_EQ(scene.DropPoint.x, -1);
    }
}

TEST(ControlDrag, AnAutomaticDragWaitsForTheThreshold) {
    TDragScene scene;
    scene.A->SetDragMode(TDragMode::dmAutomatic);
    const POINT from = scene.Centre(scene.A);
    const int32_t threshold = Mouse()->DragThreshold();
    ASSERT_GT(threshold, 1);
    test_mouse::MoveTo(from);
    test_mouse::LeftDown(from);
    test_mouse::MoveTo(POINT{from.x + threshold - 1, from.y});
    EXPECT_TRUE(scene.Log.empty()) << "inside the threshold nothing starts";
    test_mouse::LeftUp(POINT{from.x + threshold - 1, from.y});
    EXPECT_TRUE(scene.Log.empty()) << "a click without a move is no drag, and the press is the drag's";
    EXPECT_EQ(DragControl(), nullptr);

    // The same control without the automatic mode takes its press as a plain press.
    scene.A->SetDragMode(TDragMode::dmManual);
    test_mouse::LeftDown(from);
    test_mouse::LeftUp(from);
    EXPECT_EQ(scene.Log, std::vector<std::wstring>{L"A down"});
}

// A press of the right button, or the capture taken by another window, ends the drag over an
// accepting target without a drop, while the left button is still down.
TEST(ControlDrag, TheRightButtonOrALostCaptureEndsADragWithoutADrop) {
    struct TCase {
        const char *name;
        std::function<void(TDragScene &, POINT)> cancel;
    };
    const TCase cases[] = {
        {"the right button", [](TDragScene &, POINT at) { test_mouse::Send(MOUSEEVENTF_RIGHTDOWN, at); }},
        {"the capture lost", [](TDragScene &scene, POINT) { SetCapture(scene.B->Handle()); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDragScene scene;
        const POINT to = scene.DragAOverB();
        ASSERT_TRUE(scene.A->Dragging());
        c.cancel(scene, to);
        ProcessMessagesFor(30);
        EXPECT_FALSE(scene.A->Dragging());
        EXPECT_EQ(DragControl(), nullptr);
        test_mouse::Send(MOUSEEVENTF_RIGHTUP, to);
        test_mouse::LeftUp(to);
        ReleaseCapture();
        EXPECT_EQ(scene.Log,
                  (std::vector<std::wstring>{L"A start", L"B enter A", L"B move A", L"B leave A", L"A end nil"}));
        EXPECT_EQ(scene.DropPoint.x, -1);
    }
}

// Moved exactly as far as the threshold, on either axis, the press becomes the drag.
TEST(ControlDrag, AnAutomaticDragStartsAtExactlyTheThreshold) {
    const int32_t threshold = Mouse()->DragThreshold();
    ASSERT_GT(threshold, 1);
    for (const POINT step : {POINT{threshold, 0}, POINT{0, -threshold}}) {
        SCOPED_TRACE(std::to_string(step.x) + "," + std::to_string(step.y));
        TDragScene scene;
        scene.A->SetDragMode(TDragMode::dmAutomatic);
        const POINT from = scene.Centre(scene.A);
        const POINT to{from.x + step.x, from.y + step.y};
        test_mouse::MoveTo(from);
        test_mouse::LeftDown(from);
        test_mouse::MoveTo(to);
        EXPECT_TRUE(scene.A->Dragging());
        EXPECT_EQ(scene.Log, std::vector<std::wstring>{L"A start"});
        test_mouse::LeftUp(to);
        EXPECT_FALSE(scene.A->Dragging());
    }
}

TEST(ControlDrag, ADockDragMovesTheControlOntoADockSite) {
    TDragScene scene;
    auto *site = MakeChild<TBlock>(scene.Form.get(), RECT{120, 160, 400, 290});
    site->SetName(L"Site");
    site->SetColor(clGreen);
    site->SetDockSite(true);
    scene.A->SetDragKind(TDragKind::dkDock);
    scene.A->SetOnStartDock([&](TObject *, TObject *&) { scene.Note(L"A start dock"); });
    scene.A->SetOnEndDock([&](TObject *, TObject *target, int, int) { scene.Note(L"A end dock " + NameOf(target)); });
    // A manual drag: the control's own press handler begins it.
    scene.A->SetOnMouseDown([&](TObject *, TMouseButton, TShiftState, int, int) { scene.A->BeginDrag(false, 3); });

    // Released over B, which is no dock site: the control stays where it was.
    const POINT from = scene.Centre(scene.A);
    test_mouse::MoveTo(from);
    test_mouse::LeftDown(from);
    test_mouse::Glide(from, scene.Centre(scene.B));
    EXPECT_EQ(GetCursor(), Screen()->Cursors(crNo));
    test_mouse::LeftUp(scene.Centre(scene.B));
    EXPECT_EQ(scene.A->Parent(), scene.Form.get());
    EXPECT_EQ(scene.Log, (std::vector<std::wstring>{L"A start dock", L"A end dock nil"}));
    EXPECT_EQ(scene.A->BoundsRect().left, 20);

    // Released over the site: the control moves there, the grabbed point under the pointer.
    scene.Log.clear();
    const POINT grab{10, 12};
    const POINT start = scene.A->ClientToScreen(grab);
    const POINT to = site->ClientToScreen(POINT{150, 60});
    test_mouse::MoveTo(start);
    test_mouse::LeftDown(start);
    test_mouse::Glide(start, to);
    test_mouse::LeftUp(to);
    EXPECT_EQ(scene.Log, (std::vector<std::wstring>{L"A start dock", L"A end dock Site"}));
    ASSERT_EQ(scene.A->Parent(), site);
    EXPECT_EQ(scene.A->Left(), 150 - grab.x);
    EXPECT_EQ(scene.A->Top(), 60 - grab.y);
    EXPECT_EQ(scene.A->Width(), 80);
    EXPECT_TRUE(IsChild(site->Handle(), scene.A->Handle()));
}
