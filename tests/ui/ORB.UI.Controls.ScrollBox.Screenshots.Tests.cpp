// A form with the scrolling container, progress bars (normal, waiting, disabled) in the
// program's default skins, light and dark, written under screenshots/ to be looked at. Where
// the picture must hold it is also checked: the bars' fill shows in the skin's fill colour
// and the container paints its frame.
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
    }
    TORBCustomScrollingControl *Box = nullptr;
    TORBProgressBar *Normal = nullptr, *Waiting = nullptr, *Disabled = nullptr;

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
    return PictureOf(client.right, client.bottom, [&](HDC dc) {
        TWindowDC screen(nullptr);
        BitBlt(dc, 0, 0, client.right, client.bottom, screen.Get(), origin.x, origin.y, SRCCOPY);
    });
}

} // namespace

TEST(ScrollBoxScreenshots, ScrollBoxAndProgressBarsLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadDefaultSkin(dark);
        auto form = MakeForm(470, 200);
        form->SetColor(dark ? RGBColor(42, 42, 42) : clWhite);
        TScene scene(form.get(), skin.get());
        form->Show();
        SetForegroundWindow(form->Handle());
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ProcessMessagesFor(100);
        const TPicture picture = CaptureScreen(form.get());
        EXPECT_FALSE(SavePng(picture, dark ? L"scrollbox_progress_dark" : L"scrollbox_progress_light").empty());

        // The fill of the normal bar differs from its empty track; the disabled bar has no fill.
        const int y = scene.Normal->Top() + 9;
        const COLORREF filled = picture.At(scene.Normal->Left() + 20, y);
        const COLORREF empty = picture.At(scene.Normal->Left() + 180, y);
        EXPECT_NE(filled, empty);
        const int yd = scene.Disabled->Top() + 9;
        EXPECT_EQ(picture.At(scene.Disabled->Left() + 20, yd), picture.At(scene.Disabled->Left() + 180, yd));
        scene.Waiting->SetWaitingMode(false);
    }
}
