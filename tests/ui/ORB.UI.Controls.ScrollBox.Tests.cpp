// The scrolling container on a real form: the frame it takes from the window and paints, the
// bars and the grip laid out around the content, and scrolling through the bars reaching the
// content as the steps the bars actually took. A test descendant moves its children by those
// steps, as the scrolling descendants do.
#include "ORB.UI.Controls.ScrollBox.h"

#include "ORB.UI.Controls.ScrollBar.TestSkin.h"

#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>
#include <windows.h>

using namespace test_controls;

namespace {

// Moves its children by every step it hears, as a scrolling descendant does.
class TChildScroller : public TORBCustomScrollingControl {
public:
    using TORBCustomScrollingControl::TORBCustomScrollingControl;
    std::vector<std::pair<int32_t, int32_t>> Steps;
    using TORBCustomScrollingControl::Scroll;

protected:
    void ScrollContent(int32_t deltaX, int32_t deltaY) override {
        Steps.push_back({deltaX, deltaY});
        for (int32_t i = 0; i < ControlCount(); ++i) {
            TControl *child = Controls(i);
            if (child == HorzScrollBar() || child == VertScrollBar() || child == SizeGrip()) continue;
            child->SetBounds(child->Left() + deltaX, child->Top() + deltaY, child->Width(), child->Height());
        }
    }
};

class ScrollBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        FForm = MakeForm(400, 300);
        FForm->SetColor(clWhite);
        FBox = MakeChild<TChildScroller>(FForm.get(), {10, 10, 210, 160});
        FChild = MakeChild<TColorPanel>(FBox, {5, 5, 45, 45});
        FChild->SetColor(clRed);
        FForm->Show();
        ProcessMessagesFor(20);
    }
    scrollbar_skin::TServedSkins FSkins; // bars of a known size
    TOwned<TForm> FForm;
    TChildScroller *FBox = nullptr;
    TColorPanel *FChild = nullptr;
};

} // namespace

TEST_F(ScrollBoxTest, TheFrameIsTwoPixelsAndTheBarsStandAtTheEdgesOfTheContent) {
    const RECT client = FBox->ClientRect();
    EXPECT_EQ(client.right, 200 - 4);
    EXPECT_EQ(client.bottom, 150 - 4);
    TORBScrollBar *horz = FBox->HorzScrollBar();
    TORBScrollBar *vert = FBox->VertScrollBar();
    ASSERT_GT(vert->Width(), 0);
    ASSERT_GT(horz->Height(), 0);
    EXPECT_EQ(vert->BoundsRect().left, client.right - vert->Width());
    EXPECT_EQ(vert->BoundsRect().bottom, client.bottom - horz->Height());
    EXPECT_EQ(horz->BoundsRect().top, client.bottom - horz->Height());
    EXPECT_EQ(horz->BoundsRect().right, client.right - vert->Width());
    EXPECT_TRUE(FBox->SizeGrip()->Visible());
    EXPECT_EQ(FBox->SizeGrip()->BoundsRect().left, vert->Left());
    EXPECT_EQ(FBox->SizeGrip()->BoundsRect().top, horz->Top());

    // The area left for the content excludes the bars; hiding one gives its room back.
    RECT area = FBox->ClientRect();
    FBox->AdjustClientRect(area);
    EXPECT_EQ(area.right, vert->Left());
    EXPECT_EQ(area.bottom, horz->Top());
    vert->Hide();
    FBox->Realign();
    EXPECT_FALSE(FBox->SizeGrip()->Visible());
    EXPECT_EQ(horz->Width(), client.right);

    // Without a border the frame goes.
    FBox->SetBorders(TBorderStyle::bsNone);
    EXPECT_EQ(FBox->ClientRect().right, 200);
    EXPECT_EQ(horz->Width(), 200);
}

TEST_F(ScrollBoxTest, BarScrollsMoveTheContentByTheStepTheBarTook) {
    TORBScrollBar *vert = FBox->VertScrollBar();
    vert->SetScrollParams(0, 100, 0, 20, true);
    FBox->Realign(); // the bars remember where they stand
    struct Case {
        TScrollCode Code;
        std::pair<int32_t, int32_t> Step; // what the content hears
        int32_t Position;
    };
    const Case cases[] = {
        {TScrollCode::scLineDown, {0, -1}, 1}, {TScrollCode::scPageDown, {0, -20}, 21},
        {TScrollCode::scBottom, {0, -60}, 81}, // clamped at Max - Page + 1
        {TScrollCode::scLineDown, {0, 0}, 81}, // nothing left to scroll: no step
        {TScrollCode::scTop, {0, 81}, 0},
    };
    int32_t childTop = FChild->Top();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Code));
        FBox->Steps.clear();
        vert->SubClass()->Scroll(c.Code);
        EXPECT_EQ(vert->Position(), c.Position);
        if (c.Step.second == 0) {
            EXPECT_TRUE(FBox->Steps.empty());
        } else {
            ASSERT_EQ(FBox->Steps.size(), 1u);
            EXPECT_EQ(FBox->Steps[0], c.Step);
        }
        childTop += c.Step.second;
        EXPECT_EQ(FChild->Top(), childTop);
    }

    // A horizontal scroll is heard as a step along x; a position beyond the range is clamped.
    TORBScrollBar *horz = FBox->HorzScrollBar();
    horz->SetScrollParams(0, 50, 0, 10, true);
    FBox->Realign();
    FBox->Steps.clear();
    int32_t pos = 500;
    FBox->Scroll(horz, TScrollCode::scPosition, pos);
    EXPECT_EQ(pos, 41);
    EXPECT_EQ(horz->Position(), 41);
    ASSERT_EQ(FBox->Steps.size(), 1u);
    EXPECT_EQ(FBox->Steps[0], std::make_pair(-41, 0));
    EXPECT_EQ(FChild->Left(), 5 - 41);
}

TEST_F(ScrollBoxTest, DraggingTheThumbScrollsLive) {
    TORBScrollBar *vert = FBox->VertScrollBar();
    vert->SetScrollParams(0, 100, 0, 20, true);
    FBox->Realign();
    const RECT thumb = vert->SubClass()->Thumb()->Bounds;
    ASSERT_FALSE(IsRectEmpty(&thumb));
    const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    HWND wnd = vert->Handle();
    SendMouse(wnd, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, x, y + 30, MK_LBUTTON);
    EXPECT_GT(vert->Position(), 0);
    EXPECT_EQ(FChild->Top(), 5 - vert->Position()); // moved while the button is still held
    SendMouse(wnd, WM_LBUTTONUP, x, y + 30);
    EXPECT_EQ(FChild->Top(), 5 - vert->Position());
}
