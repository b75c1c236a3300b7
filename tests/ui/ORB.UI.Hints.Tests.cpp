// The skinned hint window and the hint controller on real windows: the style's colours from
// a skin holding the default skins' hint items, corners and region by system version, the
// pointer passing through the hint, the wheel hiding it, placement inside injected monitors
// (one of them at another DPI), placement against an area, and the controller's waiting,
// showing, hiding and tracking, stepped by the test as its clock and once on the real timers.
#include "ORB.UI.Hints.h"

#include "ORB.Graphics.TextLayout.Importer.h"
#include "ORB.Utils.Common.h"
#include "OSVersion.h"

#include "Application.h"
#include "Bitmap.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace test_controls;

namespace {

// The hint items of the default skins, light and dark.
struct THintSkin {
    const wchar_t *Name;
    uint32_t Border, Background1, Background2, Text;
};
const THintSkin kLightSkin{L"light", 0xFF969696, 0xFFFFFFFF, 0xFFE6E6E6, 0xFF000000};
const THintSkin kDarkSkin{L"dark", 0xFF242424, 0xFF383838, 0xFF383838, 0xFFFFFFFF};

// Builds a colour collection with the four hint items the style looks up by ID; the caller owns it
// and must detach any style from it before it goes away. The class name is set before the resource
// is cast, since the cast relies on the item then holding a colour resource.
TOwned<TORBCustomResourceCollection> MakeSkin(const THintSkin &skin) {
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    const std::pair<const wchar_t *, uint32_t> items[] = {{L"Hint.Colors.Border", skin.Border},
                                                          {L"Hint.Colors.Background1", skin.Background1},
                                                          {L"Hint.Colors.Background2", skin.Background2},
                                                          {L"Hint.Colors.Text", skin.Text}};
    for (const auto &[id, value] : items) {
        TORBResourceCollectionItem *item = collection->Items()->Add();
        item->SetResourceClassName(L"Color");
        item->SetID(id);
        static_cast<TORBResourceColor *>(item->Resource())->SetValue(static_cast<TAlphaColor>(value));
    }
    return collection;
}

// Two monitors side by side, the second at 144 DPI; the system's come back after.
class TMonitorScope {
public:
    // Installs a provider with two monitors: the first's work area ends at 728, 40 px above its
    // 768 bounds, so placement can tell the bounds from the work area; the second spans x 1024 to
    // 2048.
    TMonitorScope() {
        Screen()->SetMonitorProvider([] {
            return std::vector<TMonitorInfo>{
                {reinterpret_cast<HMONITOR>(1), {0, 0, 1024, 768}, {0, 0, 1024, 728}, 96, true},
                {reinterpret_cast<HMONITOR>(2), {1024, 0, 2048, 768}, {1024, 0, 2048, 768}, 144, false}};
        });
    }
    ~TMonitorScope() { Screen()->SetMonitorProvider(nullptr); }
    // Not copyable, so only one scope's destructor clears the provider.
    TMonitorScope(const TMonitorScope &) = delete;
    TMonitorScope &operator=(const TMonitorScope &) = delete;
};

int Width(const RECT &r) { return r.right - r.left; }
int Height(const RECT &r) { return r.bottom - r.top; }

// A hint window at 96 DPI on the first monitor.
TOwned<TORBHintWindow> MakeHint(TComponent *owner = nullptr) {
    auto hint = New<TORBHintWindow>(owner);
    // A fixed 96 DPI keeps measured sizes matching the first injected monitor, so placement moves
    // the window without measuring it again.
    hint->SetTargetDPI(96);
    return hint;
}

} // namespace

// ---- Style ------------------------------------------------------------------------------------

TEST(HintStyle, ReadsItsColoursFromTheDefaultSkinsHintItems) {
    // Each pass gets a fresh collection and style, so the second skin's colours cannot come from
    // the first.
    for (const THintSkin &skin : {kLightSkin, kDarkSkin}) {
        auto collection = MakeSkin(skin);
        auto style = New<TORBStyleHint>(nullptr);
        style->SetCollection(collection.get());
        EXPECT_EQ(obAlphaColorValue(style->ColorBorder()->GetValue()), skin.Border) << skin.Name;
        EXPECT_EQ(obAlphaColorValue(style->ColorContent1()->GetValue()), skin.Background1) << skin.Name;
        EXPECT_EQ(obAlphaColorValue(style->ColorContent2()->GetValue()), skin.Background2) << skin.Name;
        EXPECT_EQ(obAlphaColorValue(style->ColorText()->GetValue()), skin.Text) << skin.Name;
        // Detaches the collection before both objects go out of scope at the end of the pass.
        style->SetCollection(nullptr);
    }
}

// Versions 6.0 and 6.1 give a radius of 3; 6.2 and 10.0 give none.
TEST(HintStyle, RoundsItsCornersOnlyBeforeWindows8) {
    struct Case {
        uint32_t Major, Minor;
        int32_t Radius;
    };
    for (const Case &c : {Case{6, 0, 3}, Case{6, 1, 3}, Case{6, 2, 0}, Case{10, 0, 0}}) {
        // The override is made before the style in each pass, so the style reads the overridden
        // version when it picks its radius.
        TOSVersionOverride version({c.Major, c.Minor, 9200, false});
        auto style = New<TORBStyleHint>(nullptr);
        EXPECT_EQ(style->Radius(), c.Radius) << c.Major << "." << c.Minor;
        const RECT r{0, 0, 60, 30};
        TRegionHandle region = style->CreateRegion(r);
        // A region is created only when there is a radius; with none the handle stays empty and
        // the point checks are skipped.
        EXPECT_EQ(static_cast<bool>(region), c.Radius > 0);
        if (!region) continue;
        EXPECT_FALSE(PtInRegion(region.Get(), 0, 15)); // the region starts one pixel in
        EXPECT_TRUE(PtInRegion(region.Get(), 1, 15));
        // For the 60 px wide rect, x from 1 through 58 is inside at mid height, so the rounded
        // region spans 58 px.
        EXPECT_TRUE(PtInRegion(region.Get(), 58, 15)); // a rounded region ends one pixel short
        EXPECT_FALSE(PtInRegion(region.Get(), 59, 15));
        EXPECT_FALSE(PtInRegion(region.Get(), 1, 1)); // a rounded corner
    }
}

TEST(HintStyle, DrawsAGradientWithAFrameOrARoundedOutline) {
    auto collection = MakeSkin(kLightSkin);
    for (int32_t radius : {0, 3}) {
        auto style = New<TORBStyleHint>(nullptr);
        style->SetCollection(collection.get());
        style->SetRadius(radius);
        auto bitmap = New<TBitmap>();
        bitmap->SetSize(80, 40);
        style->Draw(bitmap->Canvas(), RECT{0, 0, 80, 40});
        auto pixel = [&](int x, int y) { return ColorToColorRef(bitmap->Canvas()->Pixel(x, y)); };
        const COLORREF border = Rgb(kLightSkin.Border);
        // Row 3 near the top takes the first background and row 36 near the bottom the second, so
        // the gradient runs top to bottom; each channel may differ by up to 6.
        EXPECT_TRUE(Near(pixel(40, 3), Rgb(kLightSkin.Background1), 6)) << radius;
        EXPECT_TRUE(Near(pixel(40, 36), Rgb(kLightSkin.Background2), 6)) << radius;
        if (radius == 0) {
            // With no radius the frame sits on the outermost pixels: columns 0 and 79, rows 0 and
            // 39.
            for (POINT p : {POINT{0, 20}, POINT{79, 20}, POINT{40, 0}, POINT{40, 39}})
                EXPECT_EQ(pixel(p.x, p.y), border) << p.x << "," << p.y;
        } else {
            // The outline lies one pixel in; the outermost pixels stay gradient (the region cuts them).
            EXPECT_EQ(pixel(1, 20), border);
            EXPECT_EQ(pixel(40, 1), border);
            EXPECT_NE(pixel(0, 20), border);
        }
        style->SetCollection(nullptr);
    }
}

// ---- Window -----------------------------------------------------------------------------------

TEST(HintWindow, IsABorderlessPopupOwnedByItsOwnersWindowThatThePointerPassesThrough) {
    auto form = MakeForm(400, 300);
    form->Show();
    // The form must be active before the hint shows, so the last check can prove that showing the
    // hint left the form active.
    ASSERT_TRUE(WaitFor([&] { return form->Active(); }));
    auto hint = MakeHint(form.get());
    const POINT origin = form->ClientToScreen({100, 100});
    hint->ShowHintAt(L"Passes the pointer through", origin);
    const HWND wnd = hint->Handle();
    ASSERT_TRUE(IsWindowVisible(wnd));
    const LONG style = GetWindowLongW(wnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_EQ(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_CHILD), 0);
    EXPECT_EQ(GetWindow(wnd, GW_OWNER), form->Handle());
    EXPECT_TRUE(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    const RECT r = WindowRect(wnd);
    const POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The hint answers hit tests as transparent, which is what lets the point resolve to the form
    // beneath it.
    EXPECT_EQ(SendMessageW(wnd, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTTRANSPARENT);
    // A click there reaches the form under the hint.
    EXPECT_EQ(WindowFromPoint(inside), form->Handle());
    // Showing the hint did not take activation from its owner form.
    EXPECT_TRUE(form->Active());
}

TEST(HintWindow, TheMouseWheelHidesItAtOnce) {
    auto hint = MakeHint();
    hint->ShowHintAt(L"Wheel", {200, 200});
    ASSERT_TRUE(hint->HintVisible());
    const RECT before = WindowRect(hint->Handle());
    // The wheel delta is in the high word of wParam and the point in screen coordinates.
    SendMessageW(hint->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(210, 210));
    EXPECT_FALSE(hint->HintVisible());
    const RECT after = WindowRect(hint->Handle());
    EXPECT_TRUE(EqualRect(&before, &after)); // hidden, not moved or sized
}

TEST(HintWindow, HasARoundedRegionOnlyWhenItsStyleHasARadius) {
    for (bool rounded : {false, true}) {
        // Version 6.1 yields a rounded style and 6.2 a square one, as the style test shows.
        TOSVersionOverride version({6, rounded ? 1u : 2u, 9200, false});
        auto hint = MakeHint();
        hint->ShowHintAt(L"Region", {200, 200});
        const RECT r = WindowRect(hint->Handle());
        // An empty region to receive a copy of the window's region; GetWindowRgn returns ERROR
        // when the window has none.
        TRegionHandle region(CreateRectRgn(0, 0, 0, 0));
        const int kind = GetWindowRgn(hint->Handle(), region.Get());
        if (!rounded) {
            EXPECT_EQ(kind, ERROR) << "no region";
            continue;
        }
        ASSERT_NE(kind, ERROR);
        // These points are in window coordinates: the corners fall outside, the centre and a point
        // 2 px from the right edge fall inside.
        EXPECT_FALSE(PtInRegion(region.Get(), 0, 0));
        EXPECT_FALSE(PtInRegion(region.Get(), 1, 1));
        EXPECT_TRUE(PtInRegion(region.Get(), Width(r) / 2, Height(r) / 2));
        EXPECT_TRUE(PtInRegion(region.Get(), Width(r) - 2, Height(r) / 2));
    }
}

TEST(HintWindow, StaysInsideTheBoundsOfTheMonitorItShowsOn) {
    TMonitorScope monitors;
    auto hint = MakeHint();
    // The width limit is a third of the first monitor, 341 px; the window comes out 4 px taller
    // than this rect, hence h.
    const RECT size = hint->CalcHintRect(1024 / 3, L"Kept on its monitor", nullptr);
    const int w = Width(size), h = Height(size) + 4;
    struct Case {
        POINT At;
        POINT Expected;
    };
    // Example: shown at x 1000, a hint of width w would pass 1024, so it moves to 1024 - w; at y
    // 760 it moves to 768 - h, not 728 - h.
    const Case cases[] = {
        {{1000, 300}, {1024 - w, 300}}, // past the first monitor's right edge
        {{300, 760}, {300, 768 - h}},   // past its bottom: the bounds count, not the work area
        {{-40, -30}, {0, 0}},           // before its left and top edges
        {{1010, 760}, {1024 - w, 768 - h}},
        {{400, 300}, {400, 300}}, // inside: stays
    };
    for (const Case &c : cases) {
        RECT r = size;
        OffsetRect(&r, c.At.x, c.At.y);
        // A text unique to the case first, so the shared text on the next call differs from what
        // is shown and is placed again rather than left where it was.
        hint->ActivateHint(r, L"Kept on its monitor " + std::to_wstring(c.At.x) + L"," + std::to_wstring(c.At.y));
        hint->ActivateHint(r, L"Kept on its monitor"); // the same text each time, so the size stays
        const RECT placed = WindowRect(hint->Handle());
        EXPECT_EQ(placed.left, c.Expected.x) << c.At.x << "," << c.At.y;
        EXPECT_EQ(placed.top, c.Expected.y) << c.At.x << "," << c.At.y;
        EXPECT_EQ(Width(placed), w) << "moved, never resized";
        EXPECT_EQ(Height(placed), h);
        // Every case stays on the 96 DPI monitor, so no case measures the hint again.
        EXPECT_EQ(hint->CurrentPPI(), 96);
    }
}

TEST(HintWindow, OnAMonitorAtAnotherDpiIsMeasuredAgainAtThatDpi) {
    TMonitorScope monitors;
    auto hint = MakeHint();
    const std::wstring text = L"Measured again";
    const RECT at96 = hint->CalcHintRect(1024 / 3, text, nullptr);
    RECT r = at96;
    // Offset by 2000, 750 the rect starts on the second monitor and runs past its right and bottom
    // edges.
    OffsetRect(&r, 2000, 750); // on the second monitor, past its right and bottom edges
    hint->ActivateHint(r, text);
    EXPECT_EQ(hint->CurrentPPI(), 144);
    EXPECT_EQ(hint->TextLayout()->TargetDpi(), 144);
    EXPECT_EQ(hint->Style()->TargetDPI(), 144);
    const RECT placed = WindowRect(hint->Handle());
    // At 144 DPI the hint is measured at 1.5 times its 96 DPI size; the checks ask for more than
    // 1.3 times, counting the window's 4 extra pixels in height.
    EXPECT_GT(Width(placed), Width(at96) * 13 / 10);
    EXPECT_GT(Height(placed), (Height(at96) + 4) * 13 / 10);
    // After measuring again it is pushed back inside the second monitor's bounds.
    EXPECT_EQ(placed.right, 2048);
    EXPECT_EQ(placed.bottom, 768);
}

TEST(HintWindow, TheSameVisibleHintIsNeitherMovedNorRepainted) {
    auto hint = MakeHint();
    hint->ShowHintAt(L"Same", {100, 100});
    // Painting now empties the update region, so a later non-empty one could only come from
    // invalidation by the second call.
    UpdateWindow(hint->Handle());
    const RECT first = WindowRect(hint->Handle());
    RECT elsewhere = first;
    OffsetRect(&elsewhere, 50, 60);
    hint->ActivateHint(elsewhere, L"Same");
    const RECT second = WindowRect(hint->Handle());
    EXPECT_TRUE(EqualRect(&first, &second));
    RECT dirty{};
    EXPECT_FALSE(GetUpdateRect(hint->Handle(), &dirty, FALSE)) << "not invalidated again";
    // A different text is placed where asked.
    hint->ActivateHint(elsewhere, L"Other");
    EXPECT_EQ(WindowRect(hint->Handle()).left, elsewhere.left);
}

TEST(HintWindow, LaysItsTextOutWithFormattingTagsAndWrapsAtTheWidth) {
    auto hint = MakeHint();
    hint->SetHintText(L"[b]Bold[/b] and plain", nullptr);
    // Formatting tags are parsed out of the text, leaving only the plain characters.
    EXPECT_EQ(hint->TextLayout()->ToString(), L"Bold and plain");
    // The caption goes through the same parsing.
    hint->SetCaption(L"[i]From the caption[/i]");
    EXPECT_EQ(hint->TextLayout()->ToString(), L"From the caption");

    const RECT one = hint->CalcHintRect(400, L"Short", nullptr);
    const RECT wrapped =
        hint->CalcHintRect(120, L"A hint long enough to need several rows when it may only be narrow", nullptr);
    // Wrapped at 120 px, the rect may exceed that limit by at most 16 px.
    EXPECT_LE(Width(wrapped), 120 + 16);
    // At least two rows: if one row's rect is 20 px high, the wrapped one must be at least 2 × 24
    // - 14 = 34 px.
    EXPECT_GE(Height(wrapped), 2 * (Height(one) + 4) - 10 - 4);
    hint->SetTargetDPI(192);
    const RECT doubled = hint->CalcHintRect(800, L"Short", nullptr);
    // At 192 DPI, twice the 96 used for the one-row rect, the same text must be more than 1.7
    // times as wide.
    EXPECT_GT(Width(doubled), Width(one) * 17 / 10);
}

TEST(HintWindow, PlacedAgainstAnAreaLinesItsTextUpWithTheArea) {
    TMonitorScope monitors;
    auto hint = MakeHint();
    const RECT area{300, 300, 400, 320};
    struct Case {
        uint8_t Horz, Vert;
        std::function<bool(const RECT &)> Check;
        const char *What;
    };
    // The area is 300 to 400 across and 300 to 320 down. Vertical 3 lays the hint's text over the
    // area's (left 292, top 295); horizontal 1 centres on 350, so left + right is 700; vertical 0
    // puts the bottom at 294 and 2 the top at 326, a 6 px gap; vertical 1 centres on 310.
    const Case cases[] = {
        {0, 3, [](const RECT &r) { return r.left == 300 - 8 && r.top == 300 - 5; }, "text over the area's text"},
        {1, 3, [](const RECT &r) { return std::abs(r.left + r.right - 700) <= 1; }, "centred horizontally"},
        {2, 3, [](const RECT &r) { return r.right == 400; }, "right edges together"},
        {0, 0, [](const RECT &r) { return r.bottom == 300 - 6; }, "above with a gap"},
        {0, 1, [](const RECT &r) { return std::abs(r.top + r.bottom - 620) <= 1; }, "centred vertically"},
        {0, 2, [](const RECT &r) { return r.top == 320 + 6; }, "below with a gap"},
    };
    // A numbered text per case makes each call place the hint again instead of leaving the one
    // already shown.
    int n = 0;
    for (const Case &c : cases) {
        hint->ShowFloatHint(L"Against an area " + std::to_wstring(++n), area, c.Horz, c.Vert);
        const RECT placed = WindowRect(hint->Handle());
        EXPECT_TRUE(c.Check(placed)) << c.What << ": " << placed.left << "," << placed.top << "," << placed.right << ","
                                     << placed.bottom;
    }
}

TEST(HintWindow, ScreenshotsLightAndDark) {
    struct Shot {
        const THintSkin &Skin;
        uint32_t Major, Minor;
        const wchar_t *Name;
    };
    for (const Shot &shot :
         {Shot{kLightSkin, 10, 0, L"hint_light"}, Shot{kDarkSkin, 10, 0, L"hint_dark"},
          Shot{kLightSkin, 6, 1, L"hint_light_rounded"}, Shot{kDarkSkin, 6, 1, L"hint_dark_rounded"}}) {
        // Version 10.0 gives the square hints and 6.1 the rounded ones.
        TOSVersionOverride version({shot.Major, shot.Minor, 9200, false});
        auto collection = MakeSkin(shot.Skin);
        auto hint = MakeHint();
        hint->Style()->SetCollection(collection.get());
        hint->ShowHintAt(L"[b]Install folder[/b]\nThe program's files are copied here. "
                         L"Choose a folder on a drive with enough free space.",
                         {120, 120});
        const TPicture picture = Capture(hint.get());
        EXPECT_FALSE(SavePng(picture, shot.Name).empty());
        // Row 2 at the middle lies inside the frame, in the first background colour.
        EXPECT_TRUE(Near(picture.At(picture.Width / 2, 2), Rgb(shot.Skin.Background1), 6)) << shot.Name;
        // The text is drawn in the skin's text colour.
        int textPixels = 0;
        // Counts pixels within 40 of the text colour; that tolerance takes in text edges, and more
        // than 30 shows the text was drawn in the skin's colour.
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x)
                if (Near(picture.At(x, y), Rgb(shot.Skin.Text), 40)) ++textPixels;
        EXPECT_GT(textPixels, 30) << shot.Name;
        hint->Style()->SetCollection(nullptr);
    }
}

// ---- Controller -------------------------------------------------------------------------------

namespace {

// A controller for a panel on a real form; the test steps its timers.
class TProbeController : public TORBHintController {
public:
    TWinControl *Owner = nullptr;
    // Returns whatever the test set, so a case can leave the controller with no owner control.
    TWinControl *GetOwnerControl() override { return Owner; }

protected:
    ~TProbeController() override = default;
};

class HintController : public ::testing::Test {
protected:
    void SetUp() override {
        FPause = Application()->HintPause();
        FHidePause = Application()->HintHidePause();
        // A hide pause of 1234 that nothing else uses, so an interval of 1234 on the controller's
        // timer shows it is timing the hide.
        Application()->SetHintHidePause(1234);
        FForm = MakeForm(400, 300);
        FPanel = MakeChild<TColorPanel>(FForm.get(), {10, 10, 200, 100});
        FForm->Show();
        // An active form is one of the conditions for showing, so each test starts with it met.
        ASSERT_TRUE(WaitFor([&] { return FForm->Active(); }));
        FController = New<TProbeController>();
        FController->Owner = FPanel;
    }
    // The controller goes before the form, then the application's pauses are put back and hints
    // turned on again, since one case turns them off.
    void TearDown() override {
        FController.reset();
        FForm.reset();
        Application()->SetHintPause(FPause);
        Application()->SetHintHidePause(FHidePause);
        Application()->SetShowHint(true);
    }
    // Reset comes first so every field not set here holds its reset value; the delay defaults to
    // 300.
    static TORBHintData Data(const std::wstring &text, int32_t delay = 300) {
        TORBHintData data;
        data.Reset();
        data.Text = text;
        data.Delay = delay;
        return data;
    }
    // The show timer fires (the test is the controller's clock).
    void Tick() { FController->Timer()->Timer(); }

    TOwned<TForm> FForm;
    TColorPanel *FPanel = nullptr;
    TOwned<TProbeController> FController;
    // Plain objects used only as two distinct hint owners.
    TObject FOwner, FOtherOwner;

private:
    int32_t FPause = 0, FHidePause = 0;
};

} // namespace

TEST_F(HintController, DataResetsToTheApplicationsPauseAndComparesEveryField) {
    Application()->SetHintPause(777);
    TORBHintData data;
    data.Text = L"x";
    data.ScreenBounds = RECT{1, 2, 3, 4};
    // Reset clears the fields set just above and takes the delay from the application's hint
    // pause, 777 here.
    data.Reset();
    EXPECT_EQ(data.AlignHorz, 0);
    EXPECT_EQ(data.AlignVert, 1);
    EXPECT_EQ(data.Delay, 777);
    EXPECT_TRUE(IsRectEmpty(&data.ScreenBounds));
    EXPECT_TRUE(data.Text.empty());
    const TORBHintData base = Data(L"Text");
    // Each change alters exactly one field, so Equals must compare every one of them.
    const std::vector<std::function<void(TORBHintData &)>> changes = {
        [](TORBHintData &d) { d.AlignHorz = 2; }, [](TORBHintData &d) { d.AlignVert = 0; },
        [](TORBHintData &d) { d.Delay = 1; }, [](TORBHintData &d) { d.ScreenBounds.right = 9; },
        [](TORBHintData &d) { d.Text = L"Other"; }};
    EXPECT_TRUE(base.Equals(Data(L"Text")));
    for (const auto &change : changes) {
        TORBHintData other = base;
        change(other);
        EXPECT_FALSE(base.Equals(other));
    }
}

TEST_F(HintController, WaitsTheDelayThenShowsThenHidesAfterTheHidePause) {
    // A delay of 300 gives an interval of 300; 0 and -5 both give 1 ms.
    for (const auto &[delay, interval] : std::vector<std::pair<int32_t, uint32_t>>{{300, 300}, {0, 1}, {-5, 1}}) {
        FController->Update(&FOwner, {300, 300}, Data(L"Waiting", delay));
        EXPECT_EQ(FController->HintOwner(), &FOwner);
        // State 0 is waiting: the show timer runs and no window exists yet.
        EXPECT_EQ(FController->State(), 0);
        EXPECT_TRUE(FController->Timer()->Enabled());
        EXPECT_EQ(FController->Timer()->Interval(), interval) << delay;
        EXPECT_EQ(FController->HintWindow(), nullptr);
        FController->Cancel();
        EXPECT_FALSE(FController->Timer()->Enabled());
        EXPECT_EQ(FController->HintOwner(), nullptr);
    }

    FController->Update(&FOwner, {300, 300}, Data(L"Shown"));
    Tick();
    // After the show tick the state is 1, the window belongs to the panel, a 10 ms tracking timer
    // runs, and the same timer is set to the 1234 ms hide pause.
    EXPECT_EQ(FController->State(), 1);
    ASSERT_NE(FController->HintWindow(), nullptr);
    EXPECT_TRUE(FController->HintWindow()->HintVisible());
    EXPECT_EQ(FController->HintWindow()->Owner(), FPanel);
    ASSERT_NE(FController->TrackingTimer(), nullptr);
    EXPECT_TRUE(FController->TrackingTimer()->Enabled());
    EXPECT_EQ(FController->TrackingTimer()->Interval(), 10u);
    EXPECT_TRUE(FController->Timer()->Enabled());
    EXPECT_EQ(FController->Timer()->Interval(), 1234u);

    // The second tick hides the hint and frees the window and tracking timer.
    Tick(); // the hide pause has passed
    EXPECT_EQ(FController->HintWindow(), nullptr);
    EXPECT_EQ(FController->TrackingTimer(), nullptr);
    EXPECT_FALSE(FController->Timer()->Enabled());
    // Resting on: the same owner, data and point do not bring it back.
    FController->Update(&FOwner, {300, 300}, Data(L"Shown"));
    EXPECT_FALSE(FController->Timer()->Enabled());
}

TEST_F(HintController, AMoveAnotherOwnerOrOtherDataStartTheWaitAgain) {
    struct Case {
        TObject *Owner;
        POINT P;
        std::wstring Text;
        bool Restarts;
    };
    // Only an unchanged owner, point and text keep the hint shown; a 1 px move, another owner or
    // another text each restarts the wait.
    const Case cases[] = {
        {&FOwner, {300, 300}, L"Shown", false},
        {&FOwner, {301, 300}, L"Shown", true},
        {&FOtherOwner, {300, 300}, L"Shown", true},
        {&FOwner, {300, 300}, L"Changed", true},
    };
    for (const Case &c : cases) {
        FController->Update(&FOwner, {300, 300}, Data(L"Shown"));
        Tick();
        ASSERT_NE(FController->HintWindow(), nullptr);
        FController->Update(c.Owner, c.P, Data(c.Text));
        EXPECT_EQ(FController->HintWindow() == nullptr, c.Restarts)
            << c.P.x << " " << std::string(c.Text.begin(), c.Text.end());
        EXPECT_EQ(FController->State(), c.Restarts ? 0 : 1);
        // On restart the timer takes the data's 300 ms delay; otherwise it keeps the 1234 ms hide
        // pause.
        EXPECT_EQ(FController->Timer()->Interval(), c.Restarts ? 300u : 1234u);
        // The owner, point and data are recorded as given in every case.
        EXPECT_EQ(FController->HintOwner(), c.Owner);
        EXPECT_EQ(FController->HintPoint().x, c.P.x);
        EXPECT_EQ(FController->HintData().Text, c.Text);
        FController->Cancel();
    }
}

TEST_F(HintController, ShowsOnlyWithHintsOnAnOwnerATextAndAnActiveForm) {
    auto hosted = MakeForm(100, 100);
    auto *hostedPanel = MakeChild<TColorPanel>(hosted.get(), {0, 0, 50, 50});
    // A form inside another window stays inactive, yet the case expects a hint for its panel.
    hosted->SetParentWindow(FForm->Handle());
    struct Case {
        const char *What;
        std::function<void()> Arrange;
        TObject *Owner;
        std::wstring Text;
        bool Shows;
    };
    auto noOwnerControl = [this] { FController->Owner = nullptr; };
    const Case cases[] = {
        {"all given", [] {}, &FOwner, L"Text", true},
        {"hints off", [] { Application()->SetShowHint(false); }, &FOwner, L"Text", false},
        {"no owner", [] {}, nullptr, L"Text", false},
        {"no text", [] {}, &FOwner, L"", false},
        {"no owner control", noOwnerControl, &FOwner, L"Text", false},
        {"inactive form in a parent window", [&] { FController->Owner = hostedPanel; }, &FOwner, L"Text", true},
    };
    for (const Case &c : cases) {
        // Each case starts from the panel as owner control and hints on.
        FController->Owner = FPanel;
        Application()->SetShowHint(true);
        c.Arrange();
        EXPECT_EQ(FController->CanShowHint(c.Owner, Data(c.Text)), c.Shows) << c.What;
        FController->Update(c.Owner, {300, 300}, Data(c.Text));
        // The timer starts exactly when CanShowHint agrees.
        EXPECT_EQ(FController->Timer()->Enabled(), c.Shows) << c.What;
        FController->Cancel();
    }
    FController->Owner = FPanel;
    auto other = MakeForm(100, 100);
    other->Show();
    // Another form takes activation, so the first form's panel may no longer show a hint.
    ASSERT_TRUE(WaitFor([&] { return other->Active() && !FForm->Active(); }));
    EXPECT_FALSE(FController->CanShowHint(&FOwner, Data(L"Text"))) << "inactive form";
}

TEST_F(HintController, TrackingHidesTheHintOnceItsFormIsInactiveOrTheWheelHidIt) {
    FController->Update(&FOwner, {300, 300}, Data(L"Tracked"));
    Tick();
    ASSERT_NE(FController->TrackingTimer(), nullptr);
    // A tracking tick with the form active and no wheel leaves the hint shown.
    FController->TrackingTimer()->Timer();
    EXPECT_NE(FController->HintWindow(), nullptr) << "stays while all is well";

    // The wheel hides the window; the next tracking tick then frees it and its tracking timer.
    SendMessageW(FController->HintWindow()->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    FController->TrackingTimer()->Timer();
    EXPECT_EQ(FController->HintWindow(), nullptr);
    EXPECT_EQ(FController->TrackingTimer(), nullptr);

    // Moved to 310 so the update restarts the wait instead of counting as resting on the same
    // point.
    FController->Update(&FOwner, {310, 300}, Data(L"Tracked"));
    Tick();
    ASSERT_NE(FController->HintWindow(), nullptr);
    auto other = MakeForm(100, 100);
    other->Show();
    ASSERT_TRUE(WaitFor([&] { return !FForm->Active(); }));
    // On the real tracking timer: gone within a few of its 10 ms ticks.
    EXPECT_TRUE(WaitFor([&] { return FController->HintWindow() == nullptr; }));
    EXPECT_FALSE(FController->Timer()->Enabled());
}

TEST_F(HintController, ShowsAtThePointerOrAgainstTheAreaAsTheSystemAllows) {
    TMonitorScope monitors;
    // The pointer lies away from the area, so placement at the pointer and against the area
    // differ.
    const POINT p{500, 400};
    const RECT area{300, 300, 400, 320};
    struct Case {
        uint32_t Major;
        bool Wine;
        uint8_t AlignVert;
        bool Area;
        bool AtPointer;
    };
    // A centred area is used on Vista and later but not under Wine, while placement below the area
    // is used on every system.
    const Case cases[] = {
        {10, true, 1, false, true},  // no area: at the pointer
        {10, true, 1, true, true},   // centred over an area: not under Wine
        {10, false, 1, true, false}, // Windows 10: centred over the area
        {6, false, 1, true, false},  // Vista
        {5, false, 1, true, true},   // before Vista
        {10, true, 2, true, false},  // below the area: everywhere
    };
    for (const Case &c : cases) {
        // The last value marks Wine.
        TOSVersionOverride version({c.Major, 0, 9200, c.Wine});
        TORBHintData data = Data(L"Where");
        data.AlignVert = c.AlignVert;
        if (c.Area) data.ScreenBounds = area;
        FController->Update(&FOwner, p, data);
        Tick();
        ASSERT_NE(FController->HintWindow(), nullptr);
        const RECT placed = WindowRect(FController->HintWindow()->Handle());
        if (c.AtPointer) {
            EXPECT_EQ(placed.left, p.x) << c.Major << " " << c.Wine;
            // At the pointer the hint's left edge is at the pointer and its top a cursor height
            // margin below it.
            EXPECT_EQ(placed.top, p.y + CursorHeightMargin()) << c.Major << " " << c.Wine;
        } else if (c.AlignVert == 1) {
            EXPECT_LE(std::abs(placed.top + placed.bottom - (area.top + area.bottom)), 1) << c.Major;
        } else {
            // Below the area with the same 6 px gap as the window test.
            EXPECT_EQ(placed.top, area.bottom + 6);
        }
        FController->Cancel();
    }
}

TEST_F(HintController, TheRealTimersShowAndHideTheHint) {
    Application()->SetHintHidePause(80);
    // With a delay of 0 the show timer's interval is 1 ms, and the hint hides 80 ms after showing.
    FController->Update(&FOwner, {300, 300}, Data(L"Timed", 0));
    ASSERT_TRUE(WaitFor([&] { return FController->HintWindow() != nullptr; }));
    EXPECT_TRUE(FController->HintWindow()->HintVisible());
    EXPECT_TRUE(WaitFor([&] { return FController->HintWindow() == nullptr; }));
    // Hiding after the hide pause leaves the state at 1.
    EXPECT_EQ(FController->State(), 1);
    EXPECT_FALSE(FController->Timer()->Enabled());
}

TEST_F(HintController, AnOwnerControlFreedWithItsHintLeavesTheControllerSafe) {
    FController->Update(&FOwner, {300, 300}, Data(L"Owned"));
    Tick();
    ASSERT_NE(FController->HintWindow(), nullptr);
    // Freeing the panel frees the hint window it owns, and the controller no longer reports a
    // window.
    FreeObject(FPanel); // frees the hint window it owns
    // Cleared so the controller is not handed the freed panel again.
    FController->Owner = nullptr;
    EXPECT_EQ(FController->HintWindow(), nullptr);
    // A tracking tick with no window left frees the tracking timer.
    FController->TrackingTimer()->Timer();
    EXPECT_EQ(FController->TrackingTimer(), nullptr);
    FController->Cancel();
}
