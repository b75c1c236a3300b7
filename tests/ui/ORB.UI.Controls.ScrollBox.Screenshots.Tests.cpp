// A form with the scrolling container, progress bars (normal, waiting, disabled), a memo
// with a vertical bar, drop-down edits (closed and open) and a drop-down button in the
// program's default skins, light and dark, taken from the display and written under
// screenshots/ to be looked at. Where the picture must hold it is also checked: the bars'
// fill differs from the track, a disabled bar has none, the open popup shows below its edit.
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.Memo.h"
#include "ORB.UI.Controls.ProgressBar.h"
#include "ORB.UI.Controls.ScrollBox.h"
#include "ORB.UI.Labels.h"

#include "ORB.UI.Buttons.Tests.Skin.h"

#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include "Handles.h"

#include <string>
#include <windows.h>

using namespace test_controls;
using namespace test_skin;

namespace {

class TScene {
public:
    TScene(TForm *form, TORBCustomResourceCollection *skin) : FSkin(skin) {
        Label(form, 10, 8, L"Scroll box");
        Box = MakeChild<TORBCustomScrollingControl>(form, {10, 28, 230, 168});
        Box->SetResourceCollection(skin);
        Box->VertScrollBar()->SetScrollParams(0, 100, 30, 25, true);
        Box->HorzScrollBar()->SetScrollParams(0, 100, 0, 60, true);
        auto *inside = MakeChild<TORBLabel>(Box, {8, 8, 180, 26});
        inside->SetResourceCollection(skin);
        inside->SetCaption(L"A label inside the box");

        Label(form, 250, 8, L"Progress 40 of 100");
        Normal = Bar(form, 50);
        Normal->SetMax(100);
        Normal->SetProgress(40);
        Label(form, 250, 78, L"Waiting");
        Waiting = Bar(form, 98);
        Waiting->SetWaitingMode(true);
        for (int i = 0; i < 8; ++i) Step(Waiting); // the block away from the ends
        Label(form, 250, 126, L"Disabled at 70");
        Disabled = Bar(form, 146);
        Disabled->SetMax(100);
        Disabled->SetProgress(70);
        Disabled->SetEnabled(false);

        Label(form, 10, 178, L"Memo");
        Memo = MakeChild<TORBMemo>(form, {10, 198, 230, 318});
        Memo->SetResourceCollection(skin);
        Memo->SetScrollBars(TScrollStyle::ssVertical);
        std::wstring text;
        for (int i = 1; i <= 12; ++i) text += L"Line " + std::to_wstring(i) + L" of the memo\r\n";
        Memo->SetText(text);

        Label(form, 250, 178, L"Drop-down edits");
        Closed = MakeChild<TORBCustomDropDownEdit>(form, {250, 198, 450, 219});
        Closed->SetResourceCollection(skin);
        Closed->SetText(L"Closed");
        Open = MakeChild<TORBCustomDropDownEdit>(form, {250, 228, 450, 249});
        Open->SetResourceCollection(skin);
        Open->SetText(L"Open");
        Label(form, 250, 300, L"Drop-down button");
        Button = MakeChild<TORBDropDown>(form, {390, 296, 450, 321});
        Button->SetResourceCollection(skin);
        Button->SetCaption(L"More");
    }
    TORBCustomScrollingControl *Box = nullptr;
    TORBProgressBar *Normal = nullptr, *Waiting = nullptr, *Disabled = nullptr;
    TORBMemo *Memo = nullptr;
    TORBCustomDropDownEdit *Closed = nullptr, *Open = nullptr;
    TORBDropDown *Button = nullptr;

private:
    class TStepper : public TORBProgressBar {
    public:
        using TORBProgressBar::WaitTick;
    };
    static void Step(TORBProgressBar *bar) { static_cast<TStepper *>(bar)->WaitTick(); }
    void Label(TForm *form, int x, int y, const std::wstring &caption) {
        auto *label = MakeChild<TORBLabel>(form, {x, y, x + 200, y + 18});
        label->SetResourceCollection(FSkin);
        label->SetCaption(caption);
    }
    TORBProgressBar *Bar(TForm *form, int y) {
        auto *bar = MakeChild<TORBProgressBar>(form, {250, y, 450, y + 18});
        bar->SetResourceCollection(FSkin);
        return bar;
    }
    TORBCustomResourceCollection *FSkin;
};

// What the display shows of the form's client area: frames drawn in the windows' non-client
// areas and nested windows included, as the user sees them.
TPicture CaptureScreen(TForm *form) {
    const RECT client = form->ClientRect();
    const POINT origin = form->ClientToScreen(POINT{0, 0});
    return test_controls::CaptureScreen(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
}

} // namespace

TEST(ScrollBoxScreenshots, ScrollBoxProgressMemoAndDropDownsLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadDefaultSkin(dark);
        auto form = MakeForm(470, 370);
        form->SetColor(dark ? RGBColor(42, 42, 42) : clWhite);
        TScene scene(form.get(), skin.get());
        form->Show();
        SetForegroundWindow(form->Handle());
        scene.Open->SetDroppedDown(true);
        ASSERT_TRUE(scene.Open->DroppedDown());
        TORBPopupWindow *popup = scene.Open->DropDownWindow();
        popup->SetColor(dark ? RGBColor(54, 54, 54) : RGBColor(250, 250, 250));
        popup->SetHeight(40);
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ProcessMessagesFor(100);
        const TPicture picture = CaptureScreen(form.get());
        EXPECT_FALSE(
            SavePng(picture, dark ? L"scrollbox_memo_dropdown_dark" : L"scrollbox_memo_dropdown_light").empty());

        // The fill of the normal bar differs from its empty track; the disabled bar has no fill.
        const int y = scene.Normal->Top() + 9;
        const COLORREF filled = picture.At(scene.Normal->Left() + 20, y);
        const COLORREF empty = picture.At(scene.Normal->Left() + 180, y);
        EXPECT_NE(filled, empty);
        const int yd = scene.Disabled->Top() + 9;
        EXPECT_EQ(picture.At(scene.Disabled->Left() + 20, yd), picture.At(scene.Disabled->Left() + 180, yd));
        // The popup stands below the open edit, over the form.
        RECT popupRect;
        GetWindowRect(popup->Handle(), &popupRect);
        EXPECT_GE(popupRect.top, scene.Open->ClientToScreen(POINT{0, scene.Open->Height()}).y);
        scene.Open->SetDroppedDown(false);
        scene.Waiting->SetWaitingMode(false);
    }
}
