// Touch panning of the tree list. Wine sends no gestures, so the gesture information a
// WM_GESTURE carries is fed to the control's gesture handling directly (a pan that begins,
// moves in steps and ends in inertia), and the set-up is read back as the gesture
// configuration the control asks Windows for.
#include "ORB.UI.Controls.TreeList.SubClass.TestSupport.h"

#include "Gestures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enum TInteractiveGestureFlag;

// The tree list with its gesture handling in reach, as WM_GESTURE reaches it.
class TGestureTreeList : public TORBTreeList {
public:
    using TORBTreeList::DoGesture;
    using TORBTreeList::TORBTreeList;

protected:
    ~TGestureTreeList() override = default;
};

TGestureEventInfo Gesture(int32_t id, POINT location, TInteractiveGestureFlags flags = {}) {
    TGestureEventInfo info;
    info.GestureID = id;
    info.Location = location;
    info.Flags = flags;
    return info;
}

class TreeListGestures : public ::testing::Test {
protected:
    void SetUp() override {
        Form = test_controls::MakeForm(460, 360);
        List = NewComponent<TGestureTreeList>(Form.get());
        List->SetBounds(10, 10, 420, 320);
        List->SetParent(Form.get());
        TORBTreeListColumn *name = List->Columns()->Add();
        name->SetCaption(L"Name");
        name->SetWidth(300);
        TORBTreeListNode *root = List->TreeListSubClass()->GetRootNode();
        for (int32_t i = 0; i < 500; ++i) root->AddChild({L"Node " + std::to_wstring(i)});
        Form->Show();
        ProcessMessagesUntil([] { return false; }, 30);
    }
    // Hands a gesture to the control as its window procedure does; whether it was taken.
    bool Feed(const TGestureEventInfo &info) {
        bool handled = false;
        List->DoGesture(info, handled);
        ProcessMessagesUntil([] { return false; }, 10);
        return handled;
    }
    TORBTreeListContentViewInfo *Content() const {
        return static_cast<TORBTreeListViewInfo *>(List->TreeListSubClass()->ViewInfo())->Content();
    }
    int32_t ViewportY() const { return Content()->ViewportY(); }
    int32_t ViewportX() const { return Content()->ViewportX(); }

    test_skin::TDefaultRootSkins Skins;
    TOwned<TForm> Form;
    TGestureTreeList *List = nullptr;
};

TEST_F(TreeListGestures, APanScrollsByEachStepFromWhereItBegan) {
    ASSERT_EQ(ViewportY(), 0);
    // The finger moves up: the rows follow it, so the list scrolls down by as much.
    EXPECT_TRUE(Feed(Gesture(igiPan, {200, 250}, {gfBegin})));
    EXPECT_EQ(ViewportY(), 0) << "the begin only takes the point";
    EXPECT_TRUE(Feed(Gesture(igiPan, {200, 210})));
    EXPECT_EQ(ViewportY(), 40);
    EXPECT_TRUE(Feed(Gesture(igiPan, {190, 150})));
    EXPECT_EQ(ViewportY(), 100);
    // The inertia goes on from the last point, and the end is one more step.
    EXPECT_TRUE(Feed(Gesture(igiPan, {190, 120}, {gfInertia})));
    EXPECT_EQ(ViewportY(), 130);
    EXPECT_TRUE(Feed(Gesture(igiPan, {190, 115}, {gfInertia, gfEnd})));
    EXPECT_EQ(ViewportY(), 135);
    // Down again, past the top: the list stops at its first row.
    EXPECT_TRUE(Feed(Gesture(igiPan, {100, 100}, {gfBegin})));
    EXPECT_TRUE(Feed(Gesture(igiPan, {100, 400}, {gfEnd})));
    EXPECT_EQ(ViewportY(), 0);
    EXPECT_EQ(ViewportX(), 0) << "the rows fit the width: nothing to pan sideways";
}

// Rows wider than the window pan sideways too, both ways at once with the finger.
TEST_F(TreeListGestures, ASidewaysPanScrollsRowsWiderThanTheWindow) {
    List->Columns()->Items(0)->SetWidth(1200);
    ProcessMessagesUntil([] { return false; }, 10);
    ASSERT_EQ(ViewportX(), 0);
    EXPECT_TRUE(Feed(Gesture(igiPan, {300, 250}, {gfBegin})));
    EXPECT_TRUE(Feed(Gesture(igiPan, {220, 250})));
    EXPECT_EQ(ViewportX(), 80);
    EXPECT_EQ(ViewportY(), 0);
    EXPECT_TRUE(Feed(Gesture(igiPan, {170, 220}, {gfEnd})));
    EXPECT_EQ(ViewportX(), 130);
    EXPECT_EQ(ViewportY(), 30);
    // Back to the right past the start: the list stops at its left edge.
    EXPECT_TRUE(Feed(Gesture(igiPan, {100, 200}, {gfBegin})));
    EXPECT_TRUE(Feed(Gesture(igiPan, {400, 200}, {gfEnd})));
    EXPECT_EQ(ViewportX(), 0);
    EXPECT_EQ(ViewportY(), 30);
}

TEST_F(TreeListGestures, OtherGesturesAndADisabledListAreLeftToTheSystem) {
    EXPECT_FALSE(Feed(Gesture(igiZoom, {200, 200}, {gfBegin})));
    EXPECT_FALSE(Feed(Gesture(igiRotate, {200, 200}, {gfBegin})));
    List->SetEnabled(false);
    EXPECT_FALSE(Feed(Gesture(igiPan, {200, 250}, {gfBegin})));
    EXPECT_FALSE(Feed(Gesture(igiPan, {200, 150})));
    EXPECT_EQ(ViewportY(), 0);
}

// The tree list wants panning with one finger either way and with inertia, and nothing else.
TEST_F(TreeListGestures, TheListAsksForSingleFingerPanningWithInertia) {
    TTouchManager *touch = List->Touch();
    EXPECT_EQ(touch->InteractiveGestures(), TInteractiveGestures{TInteractiveGesture::igPan});
    const std::vector<GESTURECONFIG> configs = touch->GestureConfigs();
    ASSERT_EQ(configs.size(), 5u);
    for (const GESTURECONFIG &config : configs) {
        SCOPED_TRACE(config.dwID);
        if (config.dwID == GID_PAN) {
            EXPECT_EQ(config.dwWant, static_cast<DWORD>(GC_PAN | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY |
                                                        GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | GC_PAN_WITH_INERTIA));
            EXPECT_EQ(config.dwBlock, static_cast<DWORD>(GC_PAN_WITH_GUTTER));
        } else {
            EXPECT_EQ(config.dwWant, 0u);
            EXPECT_EQ(config.dwBlock, 1u) << "every other gesture is blocked";
        }
    }
}

// What Windows reports of a gesture, as the control's handler receives it.
TEST_F(TreeListGestures, TheSystemsDescriptionBecomesClientCoordinatesAndFlags) {
    const HWND wnd = List->Handle();
    POINT origin{0, 0};
    ClientToScreen(wnd, &origin);
    GESTUREINFO gesture{};
    gesture.cbSize = sizeof(gesture);
    gesture.dwID = GID_PAN;
    gesture.dwFlags = GF_INERTIA | GF_END;
    gesture.ptsLocation = POINTS{static_cast<SHORT>(origin.x + 30), static_cast<SHORT>(origin.y + 40)};
    gesture.ullArguments = static_cast<ULONGLONG>(MAKELONG(static_cast<WORD>(-5), 12)) << 32;
    const TGestureEventInfo info = obGestureEventInfo(wnd, gesture);
    EXPECT_EQ(info.GestureID, igiPan);
    EXPECT_EQ(info.Location.x, 30);
    EXPECT_EQ(info.Location.y, 40);
    EXPECT_EQ(info.Flags, (TInteractiveGestureFlags{gfInertia, gfEnd}));
    EXPECT_EQ(info.InertiaVector.x, -5);
    EXPECT_EQ(info.InertiaVector.y, 12);
    // A handle Windows does not know gives nothing.
    TGestureEventInfo none;
    EXPECT_FALSE(obReadGestureInfo(wnd, nullptr, none));
}

} // namespace
