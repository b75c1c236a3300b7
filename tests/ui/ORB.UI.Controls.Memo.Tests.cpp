// The memo on a real form: its skinned bars read back against the inner memo's own scroll
// state (GetScrollInfo) after typing, the wheel and a drag of the skinned thumb; the lines,
// the change notification, the bars by ScrollBars, and the border that keeps clicks away
// from the inner memo.
#include "ORB.UI.Controls.Memo.h"

#include "ORB.UI.Buttons.Tests.Skin.h"
#include "ORB.UI.Controls.ScrollBar.TestSkin.h"

#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

using namespace test_controls;

namespace {

class MemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test uses a 200 by 100 memo on a shown form, and FChanges counts its OnChange
        // calls.
        FForm = MakeForm(400, 300);
        FMemo = MakeChild<TORBMemo>(FForm.get(), {10, 10, 210, 110});
        FMemo->SetOnChange([this](TObject *) { ++FChanges; });
        FForm->Show();
        ProcessMessagesFor(20);
    }
    // The inner memo's window holds the text and its own scroll state, which the skinned bars are
    // compared against.
    HWND Inner() { return FMemo->InnerMemo()->Handle(); }
    void Type(const std::wstring &text) {
        // Each character is sent to the inner memo as WM_CHAR with a repeat count of 1, and '\n'
        // is sent as VK_RETURN so it acts as Enter.
        for (wchar_t ch : text) SendMessageW(Inner(), WM_CHAR, ch == L'\n' ? VK_RETURN : ch, 1);
    }
    // The skinned bar shows what the inner memo's own bar holds.
    void ExpectMirrored(TORBScrollBar *bar, int which) {
        // Reads min, max, page and position of the inner window's bar. nPage is unsigned, so it is
        // cast for the comparison.
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(Inner(), which, &info));
        TORBScrollBarSubClass *sub = bar->SubClass();
        EXPECT_EQ(sub->Min(), info.nMin);
        EXPECT_EQ(sub->Max(), info.nMax);
        EXPECT_EQ(sub->Page(), static_cast<int32_t>(info.nPage));
        EXPECT_EQ(sub->Position(), info.nPos);
    }
    // EM_GETFIRSTVISIBLELINE gives the zero-based top line, the unit that the bar position is
    // checked against.
    int FirstVisibleLine() { return static_cast<int>(SendMessageW(Inner(), EM_GETFIRSTVISIBLELINE, 0, 0)); }

    scrollbar_skin::TServedSkins FSkins;
    TOwned<TForm> FForm;
    TORBMemo *FMemo = nullptr;
    int FChanges = 0;
};

std::wstring ManyLines(int count) {
    std::wstring text;
    // Every line ends in "\n", so the text ends on an empty line after the last numbered one.
    for (int i = 0; i < count; ++i) text += L"line " + std::to_wstring(i) + L"\n";
    return text;
}

} // namespace

TEST_F(MemoTest, BarsFollowScrollBarsAndStartDisabledWithLittleText) {
    struct Case {
        TScrollStyle Style;
        bool Horz, Vert, Grip;
    };
    // Only ssBoth shows the size grip, together with both bars.
    const Case cases[] = {
        {TScrollStyle::ssNone, false, false, false},
        {TScrollStyle::ssVertical, false, true, false},
        {TScrollStyle::ssHorizontal, true, false, false},
        {TScrollStyle::ssBoth, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Style));
        FMemo->SetScrollBars(c.Style);
        EXPECT_EQ(FMemo->ScrollBars(), c.Style);
        EXPECT_EQ(FMemo->HorzScrollBar()->Visible(), c.Horz);
        EXPECT_EQ(FMemo->VertScrollBar()->Visible(), c.Vert);
        EXPECT_EQ(FMemo->SizeGrip()->Visible(), c.Grip);
        // The inner memo fills what the bars leave.
        RECT area = FMemo->ClientRect();
        // The inner memo's right and bottom edges must match the client area that AdjustClientRect
        // leaves beside the bars.
        FMemo->AdjustClientRect(area);
        EXPECT_EQ(FMemo->InnerMemo()->BoundsRect().right, area.right);
        EXPECT_EQ(FMemo->InnerMemo()->BoundsRect().bottom, area.bottom);
    }
    FMemo->SetScrollBars(TScrollStyle::ssVertical);
    FMemo->SetText(L"short");
    // Five characters fit in the page, so the bar stays visible but disabled.
    EXPECT_FALSE(FMemo->VertScrollBar()->Enabled());
}

TEST_F(MemoTest, TypingPastThePageEnablesTheBarWhichMirrorsTheInnerMemo) {
    FMemo->SetScrollBars(TScrollStyle::ssVertical);
    FMemo->InnerMemo()->SetFocus();
    Type(L"one\ntwo");
    // Two lines fit in the page. Only the 30 lines after them overflow it and enable the bar.
    EXPECT_FALSE(FMemo->VertScrollBar()->Enabled());
    Type(L"\n" + ManyLines(30));
    EXPECT_TRUE(FMemo->VertScrollBar()->Enabled());
    ExpectMirrored(FMemo->VertScrollBar(), SB_VERT);
    // Typing leaves the caret on the last line, so the memo has scrolled and the bar position is
    // above 0.
    EXPECT_GT(FMemo->VertScrollBar()->Position(), 0); // the caret at the end scrolled the memo
    EXPECT_GT(FChanges, 0);
}

TEST_F(MemoTest, TheWheelScrollsTheInnerMemoAndTheBarFollows) {
    FMemo->SetScrollBars(TScrollStyle::ssVertical);
    FMemo->SetText(ManyLines(40));
    FMemo->InnerMemo()->SetSelStart(0);
    // Putting the caret at 0 and scrolling to it fixes the top line at 0 before the wheel is sent.
    SendMessageW(Inner(), EM_SCROLLCARET, 0, 0);
    ASSERT_EQ(FirstVisibleLine(), 0);
    const POINT at = FMemo->InnerMemo()->ClientToScreen(POINT{20, 20});
    // The wheel position is in screen coordinates, hence the ClientToScreen above. A delta of
    // -WHEEL_DELTA, cast to WORD, is one notch down.
    SendMessageW(Inner(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(at.x, at.y));
    EXPECT_GT(FirstVisibleLine(), 0);
    ExpectMirrored(FMemo->VertScrollBar(), SB_VERT);
    // The bar position equals the first visible line, so the position counts lines.
    EXPECT_EQ(FMemo->VertScrollBar()->Position(), FirstVisibleLine());
}

TEST_F(MemoTest, TheSkinnedBarScrollsTheInnerMemoLive) {
    FMemo->SetScrollBars(TScrollStyle::ssVertical);
    FMemo->SetText(ManyLines(60));
    FMemo->InnerMemo()->SetSelStart(0);
    SendMessageW(Inner(), EM_SCROLLCARET, 0, 0);
    TORBScrollBar *bar = FMemo->VertScrollBar();
    ASSERT_TRUE(bar->Enabled());

    // A line step of the skinned bar is the inner memo's own line step.
    bar->SubClass()->Scroll(TScrollCode::scLineDown);
    // One line step of the skinned bar from the top moves exactly one line.
    EXPECT_EQ(FirstVisibleLine(), 1);
    ExpectMirrored(bar, SB_VERT);

    // Dragging the thumb moves the text while the button is held.
    const RECT thumb = bar->SubClass()->Thumb()->Bounds;
    // The drag presses at the thumb's centre and moves 25 pixels down with the button held. The
    // inner memo must scroll before the release.
    const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
    SendMouse(bar->Handle(), WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    SendMouse(bar->Handle(), WM_MOUSEMOVE, x, y + 25, MK_LBUTTON);
    const int during = FirstVisibleLine();
    EXPECT_GT(during, 1);
    EXPECT_EQ(bar->Position(), during);
    SendMouse(bar->Handle(), WM_LBUTTONUP, x, y + 25);
    // After the release SyncLock must be off, and the text stays where the drag left it.
    EXPECT_FALSE(FMemo->SyncLock());
    EXPECT_EQ(FirstVisibleLine(), during);
    ExpectMirrored(bar, SB_VERT);
}

TEST_F(MemoTest, LinesAreTheTextAndEveryChangeIsReported) {
    FMemo->SetText(L"alpha\r\nbeta\r\ngamma");
    // The CRLF-separated text splits into three lines.
    EXPECT_EQ(FMemo->Lines()->Count(), 3);
    EXPECT_EQ(FMemo->Lines()->Get(1), L"beta");
    const int before = FChanges;
    FMemo->Lines()->Add(L"delta");
    EXPECT_EQ(FMemo->Text(), L"alpha\r\nbeta\r\ngamma\r\ndelta");
    EXPECT_GT(FChanges, before);
    // Between BeginUpdate and EndUpdate, edits to Lines are not written to the text. At EndUpdate
    // both edits land at once: "alpha" is deleted, then "beta", now at index 0, is replaced.
    FMemo->Lines()->BeginUpdate();
    FMemo->Lines()->Delete(0);
    FMemo->Lines()->Put(0, L"BETA");
    EXPECT_EQ(FMemo->Text(), L"alpha\r\nbeta\r\ngamma\r\ndelta"); // written when the update ends
    FMemo->Lines()->EndUpdate();
    EXPECT_EQ(FMemo->Text(), L"BETA\r\ngamma\r\ndelta");
    FMemo->SetMaxLength(5);
    FMemo->SetReadOnly(true);
    // MaxLength and ReadOnly are passed on to the inner memo.
    EXPECT_EQ(FMemo->InnerMemo()->MaxLength(), 5);
    EXPECT_TRUE(FMemo->InnerMemo()->ReadOnly());
    EXPECT_TRUE(FMemo->HideSelection());
}

TEST_F(MemoTest, ClicksOnTheBorderNeverReachTheInnerMemo) {
    const POINT origin = FMemo->ClientToScreen(POINT{0, 0});
    RECT window;
    GetWindowRect(FMemo->Handle(), &window);
    // The client area starts 2 pixels inside the window on the left and top, which is the border.
    EXPECT_EQ(origin.x - window.left, 2);
    EXPECT_EQ(origin.y - window.top, 2);
    for (const POINT p : {POINT{window.left, window.top + 30}, POINT{window.left + 1, window.top + 30},
                          POINT{window.left + 40, window.bottom - 1}}) {
        EXPECT_EQ(WindowFromPoint(p), FMemo->Handle());
        EXPECT_NE(SendMessageW(FMemo->Handle(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCLIENT);
    }
    // Five pixels inside the client area, the point belongs to the inner memo's window.
    EXPECT_EQ(WindowFromPoint(POINT{origin.x + 5, origin.y + 5}), Inner());
}

TEST_F(MemoTest, TheInnerMemoTakesTheEditColoursOfTheSkinAndTheEnabledState) {
    auto skin = test_skin::LoadDefaultSkin(false);
    FMemo->SetResourceCollection(skin.get());
    TORBInnerMemo *inner = FMemo->InnerMemo();
    // Disabling gives the inner memo the style's disabled content and text colours, and the
    // disabled text colour differs from the enabled one.
    EXPECT_EQ(inner->Color(), static_cast<TColor>(RGB(0xFA, 0xFA, 0xFA))); // "EditBox.Colors.Content"
    EXPECT_EQ(inner->Font()->Color(), FMemo->Style()->GetTextColor(true));
    FMemo->SetEnabled(false);
    EXPECT_EQ(inner->Color(), FMemo->Style()->GetContentColor(false));
    EXPECT_EQ(inner->Font()->Color(), FMemo->Style()->GetTextColor(false));
    EXPECT_NE(FMemo->Style()->GetTextColor(false), FMemo->Style()->GetTextColor(true));
    // The skin is local to this test, so the memo is detached from it before the skin is freed.
    FMemo->SetResourceCollection(nullptr);
}
