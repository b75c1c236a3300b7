// The scroll bar control in real windows: construction and properties, thumb drags and
// snap-back driven by real mouse messages, auto-repeat on the real window timer with the
// real cursor, scroll requests and cancellation by messages, and pictures of horizontal and
// vertical bars in their states, light and dark, at 96 and 144 dpi.
#include "ORB.UI.Controls.ScrollBar.h"

#include "Handles.h"
#include "ORB.UI.Application.h"
#include "ORB.Utils.RTTI.h"

#include "ORB.UI.Controls.ScrollBar.TestSkin.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

using P = TORBScrollBarPart;
using SC = TScrollCode;
using Kind = TScrollBarKind;
using scrollbar_skin::Palette;
using scrollbar_skin::TServedSkins;
using test_controls::Capture;
using test_controls::MakeForm;
using test_controls::SendMouse;
using test_controls::TPicture;
using test_controls::WaitFor;

// One OnScroll call: the code and the position handed to the handler. The defaulted == lets
// EXPECT_EQ compare whole recorded sequences, and operator<< prints them on failure.
struct TScroll {
    SC Code;
    int32_t Pos;
    bool operator==(const TScroll &) const = default;
};
std::ostream &operator<<(std::ostream &out, const TScroll &s) {
    return out << "{code " << static_cast<int>(s.Code) << ", pos " << s.Pos << "}";
}

// Skins is built before each test body and destroyed after it, so every test in this fixture
// measures and draws with the served skins. Scrolls keeps the OnScroll calls in order.
class ScrollBarControl : public ::testing::Test {
protected:
    // A vertical bar of 15 x 200 at (10, 10) on a shown form, its scrolls recorded.
    TORBScrollBar *MakeBar(TWinControl *parent, Kind kind = Kind::sbVertical) {
        // SetKind comes before SetBounds because turning a bar swaps its width and height, as
        // ConstructionAndProperties shows. Setting bounds afterwards keeps the size given here.
        auto *bar = NewComponent<TORBScrollBar>(parent);
        bar->SetKind(kind);
        bar->SetBounds(10, 10, kind == Kind::sbVertical ? 15 : 200, kind == Kind::sbVertical ? 200 : 15);
        bar->SetParent(parent);
        bar->SetOnScroll([this](TObject *, SC code, int32_t &pos) { Scrolls.push_back({code, pos}); });
        return bar;
    }
    // Drops the alpha byte, so palette colours compare with pixels read back as 0x00RRGGBB.
    static uint32_t Rgb(uint32_t argb) { return argb & 0xFFFFFF; }

    TServedSkins Skins;
    std::vector<TScroll> Scrolls;
};

TEST_F(ScrollBarControl, ConstructionAndProperties) {
    auto form = MakeForm();
    auto *bar = NewComponent<TORBScrollBar>(form.get());
    bar->SetParent(form.get());
    EXPECT_EQ(bar->Kind(), Kind::sbHorizontal);
    EXPECT_TRUE(bar->OwnsStyle());
    EXPECT_EQ(bar->Width(), 200);
    EXPECT_EQ(bar->Height(), 15) << "the thickness comes from the style";
    EXPECT_TRUE(bar->ControlStyle().Contains(TControlStyleItem::csOpaque));
    EXPECT_TRUE(bar->ControlStyle().Contains(TControlStyleItem::csCaptureMouse));
    EXPECT_FALSE(bar->ControlStyle().Contains(TControlStyleItem::csClickEvents));
    EXPECT_TRUE(bar->DoubleBuffered());
    EXPECT_FALSE(bar->FocusOnClick());

    // The height of 40 is not kept: a horizontal bar stays at the style's thickness of 15. After
    // the turn, the down button starts at 300 - 15 = 285.
    bar->SetBounds(5, 6, 300, 40);
    EXPECT_EQ(bar->Height(), 15);
    EXPECT_EQ(bar->Width(), 300);
    bar->SetKind(Kind::sbVertical);
    EXPECT_EQ(bar->Width(), 15);
    EXPECT_EQ(bar->Height(), 300) << "the bar turned";
    EXPECT_EQ(bar->SubClass()->Bounds().bottom, 300);
    EXPECT_EQ(bar->SubClass()->ButtonDown()->Bounds.top, 285);

    bar->SetSmallChange(0);
    EXPECT_EQ(bar->SmallChange(), 1);
    bar->SetSmallChange(7);
    EXPECT_EQ(bar->SmallChange(), 7);
    bar->SetPosition(1000);
    EXPECT_EQ(bar->Position(), 101);
    // With nMax 99 and nPage 10 the highest position is 99 - 10 + 1 = 90, so nPos 95 is clamped to
    // 90.
    SCROLLINFO info{};
    info.nMin = 0;
    info.nMax = 99;
    info.nPage = 10;
    info.nPos = 95;
    EXPECT_TRUE(bar->SetScrollParams(info, true));
    EXPECT_EQ(bar->Position(), 90);
    EXPECT_EQ(bar->SubClass()->Page(), 10);

    // The style refresh finds the published style.
    std::vector<TORBStyle *> styles;
    // Only published properties are enumerated, and the bar's Style is the only TORBStyle among
    // them. RefreshStyles runs after this check.
    TRTTI::EnumClassProperties<TORBStyle>(
        bar, [&](TORBStyle *style) { styles.push_back(style); }, false,
        TMemberVisibilities{TMemberVisibility::mvPublished});
    EXPECT_EQ(styles, (std::vector<TORBStyle *>{bar->Style()}));
    bar->RefreshStyles();
}

// A bar built with a shared style and false does not own it. Freeing the bar leaves the style
// usable, and it still measures 15.
TEST_F(ScrollBarControl, ASharedStyleOutlivesItsBars) {
    auto form = MakeForm();
    auto shared = New<TORBStyleScrollBox>();
    auto *bar = NewComponent<TORBScrollBar>(form.get(), Kind::sbVertical, shared.get(), false);
    bar->SetParent(form.get());
    EXPECT_EQ(bar->Style(), shared.get());
    EXPECT_FALSE(bar->OwnsStyle());
    EXPECT_EQ(bar->Width(), 15);
    FreeObject(bar);
    EXPECT_EQ(shared->GetScrollBarSize(Kind::sbVertical), 15);

    // Assigning a style copies it into the bar's own.
    auto *own = NewComponent<TORBScrollBar>(form.get());
    // SetStyle keeps the bar's own style object and copies the texture IDs into it, so the pointer
    // is unchanged while the ID follows the shared style.
    TORBStyleScrollBox *before = own->Style();
    shared->TextureThumbVert()->SetID(L"ScrollBox.Textures.Horz.Thumb");
    own->SetStyle(shared.get());
    EXPECT_EQ(own->Style(), before);
    EXPECT_EQ(own->Style()->TextureThumbVert()->ID(), L"ScrollBox.Textures.Horz.Thumb");
}

// Only the vertical track's first column is transparent. Turning the bar clears csOpaque, and
// turning it back sets it again.
TEST(ScrollBarTransparency, ATrackWithAlphaMakesTheBarTransparentForItsKind) {
    // The vertical track has a transparent edge; the horizontal one is opaque.
    auto items = scrollbar_skin::ScrollBoxItems(false);
    for (auto &item : items)
        if (item.ID == L"ScrollBox.Textures.Vert.Background")
            item.Images[0].Bitmap = scrollbar_skin::Picture(
                15, 15, 1, [](int32_t, int32_t x, int32_t) { return x == 0 ? 0x00000000u : 0xFFF0F0F0u; });
    TServedSkins skins(items);
    auto form = MakeForm();
    auto *bar = NewComponent<TORBScrollBar>(form.get());
    bar->SetParent(form.get());
    EXPECT_TRUE(bar->ControlStyle().Contains(TControlStyleItem::csOpaque));
    bar->SetKind(Kind::sbVertical);
    EXPECT_FALSE(bar->ControlStyle().Contains(TControlStyleItem::csOpaque));
    bar->SetKind(Kind::sbHorizontal);
    EXPECT_TRUE(bar->ControlStyle().Contains(TControlStyleItem::csOpaque));
}

TEST_F(ScrollBarControl, ThumbDragAndSnapBackWithRealMouseMessages) {
    auto form = MakeForm();
    TORBScrollBar *bar = MakeBar(form.get());
    // Position 5 with page 0 out of 0..1000 still puts the thumb right below the 15-pixel up
    // button.
    bar->SetScrollParams(0, 1000, 5, 0, true);
    form->Show();
    const HWND wnd = bar->Handle();
    ASSERT_EQ(bar->SubClass()->Thumb()->Bounds.top, 15);

    // Hovering makes a part hot; leaving the bar cools it, but not during a drag.
    SendMouse(wnd, WM_MOUSEMOVE, 7, 5, 0);
    EXPECT_EQ(bar->SubClass()->HotPart(), P::sbpLineUp);
    bar->MouseLeave();
    EXPECT_EQ(bar->SubClass()->HotPart(), P::sbpNone);

    // The press at y 20 lands on the thumb and reports scTrack with the current position, 5.
    // During the drag the hot part stays on the thumb even when the mouse leaves.
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 20, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), wnd) << "the bar holds the mouse while the button is down";
    bar->MouseLeave();
    EXPECT_EQ(bar->SubClass()->HotPart(), P::sbpThumbnail);
    EXPECT_EQ(bar->SubClass()->PressedPart(), P::sbpThumbnail);
    SendMouse(wnd, WM_MOUSEMOVE, 7, 51, MK_LBUTTON);
    SendMouse(wnd, WM_MOUSEMOVE, 134, 51, MK_LBUTTON); // 119 pixels to the right: still dragging
    SendMouse(wnd, WM_MOUSEMOVE, 135, 98, MK_LBUTTON); // 120: back where the drag began
    EXPECT_EQ(bar->SubClass()->Thumb()->Bounds.top, 15);
    EXPECT_EQ(bar->Position(), 5);
    SendMouse(wnd, WM_MOUSEMOVE, 7, -150, MK_LBUTTON); // far above: still back
    SendMouse(wnd, WM_MOUSEMOVE, 7, 98, MK_LBUTTON);   // the drag resumes
    SendMouse(wnd, WM_LBUTTONUP, 7, 98, 0);
    // The snap-back and the resumed drag both report scTrack. The release adds scPosition and then
    // scEndScroll with the final position, and lets go of the capture.
    EXPECT_EQ(Scrolls, (std::vector<TScroll>{{SC::scTrack, 5},
                                             {SC::scTrack, 200},
                                             {SC::scTrack, 5},
                                             {SC::scTrack, 503},
                                             {SC::scPosition, 503},
                                             {SC::scEndScroll, 503}}));
    EXPECT_EQ(bar->Position(), 503);
    EXPECT_NE(GetCapture(), wnd);
    EXPECT_EQ(bar->SubClass()->PressedPart(), P::sbpNone);

    // Shift-click and middle click on the track centre the thumb on the pointer.
    Scrolls.clear();
    // The thumb is 17 pixels long, so centring it on y 120 puts its top at 120 - 8 = 112. That is
    // 97 of 153 movable pixels, and 97 * 90 / 153 = 57.06 gives position 57.
    bar->SetScrollParams(0, 99, 0, 10, true); // thumb 15..32
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 120, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(bar->SubClass()->Thumb()->Bounds.top, 112);
    SendMouse(wnd, WM_LBUTTONUP, 7, 120, MK_SHIFT);
    // A middle press reports the current position 57 first, then centres the thumb. Top 60 - 8 =
    // 52 is 37 pixels in, and 37 * 90 / 153 = 21.76 gives 21.
    SendMouse(wnd, WM_MBUTTONDOWN, 7, 60, MK_MBUTTON);
    EXPECT_EQ(bar->SubClass()->PressedPart(), P::sbpThumbnail);
    EXPECT_EQ(bar->SubClass()->Thumb()->Bounds.top, 52);
    SendMouse(wnd, WM_MBUTTONUP, 7, 60, 0);
    EXPECT_EQ(Scrolls, (std::vector<TScroll>{{SC::scTrack, 0},
                                             {SC::scTrack, 57},
                                             {SC::scPosition, 57},
                                             {SC::scEndScroll, 57},
                                             {SC::scTrack, 57},
                                             {SC::scTrack, 21},
                                             {SC::scPosition, 21},
                                             {SC::scEndScroll, 21}}));
    form->Hide();
}

TEST_F(ScrollBarControl, AHeldButtonRepeatsOnTheWindowTimerWhileTheCursorStaysOnIt) {
    auto form = MakeForm();
    TORBScrollBar *bar = MakeBar(form.get());
    bar->SetScrollParams(0, 1000, 500, 0, true);
    form->Show();
    const HWND wnd = bar->Handle();
    // The real cursor is moved onto the down button (185..200 of a 200-pixel bar) because the
    // repeat follows the cursor as well as the messages. The ASSERT stops the test if the display
    // cannot move it.
    const POINT onButton = bar->ClientToScreen(POINT{7, 192});
    POINT saved{};
    GetCursorPos(&saved);
    ASSERT_TRUE(SetCursorPos(onButton.x, onButton.y)) << "the test display lets the cursor move";
    POINT now{};
    GetCursorPos(&now);
    ASSERT_TRUE(now.x == onButton.x && now.y == onButton.y) << "the cursor moved onto the button";

    std::vector<DWORD> times;
    bar->SetOnScroll([&](TObject *, SC code, int32_t &pos) {
        Scrolls.push_back({code, pos});
        times.push_back(GetTickCount());
    });
    // The press steps once at once, 500 to 501. Later steps arrive on the bar's timer: at least
    // 300 ms after the first, then every 60 ms.
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 192, MK_LBUTTON);
    ASSERT_EQ(Scrolls.size(), 1u) << "one step at the press";
    EXPECT_TRUE(WaitFor([&] { return Scrolls.size() >= 4; }));
    ASSERT_GE(Scrolls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Scrolls[i], (TScroll{SC::scLineDown, 501 + static_cast<int32_t>(i)}));
    EXPECT_GE(times[1] - times[0], 300u) << "the second step waits for the first delay";
    EXPECT_EQ(bar->SubClass()->Timer()->Interval(), 60u);

    // Off the button (the cursor and the mouse messages) the repeat pauses.
    const POINT offButton = bar->ClientToScreen(POINT{7, 60});
    SetCursorPos(offButton.x, offButton.y);
    SendMouse(wnd, WM_MOUSEMOVE, 7, 60, MK_LBUTTON);
    EXPECT_FALSE(bar->SubClass()->Timer()->Enabled());
    const size_t paused = Scrolls.size();
    // The predicate never holds, so this only pumps messages for the time given, long enough for
    // several 60 ms ticks had the timer still run.
    ProcessMessagesUntil([] { return false; }, 500);
    EXPECT_EQ(Scrolls.size(), paused);

    SendMouse(wnd, WM_LBUTTONUP, 7, 60, 0);
    EXPECT_EQ(Scrolls.back().Code, SC::scEndScroll);
    // The saved cursor position is put back so later tests start where the cursor was.
    SetCursorPos(saved.x, saved.y);
    form->Hide();
}

TEST_F(ScrollBarControl, ScrollRequestsAndCancellationByMessages) {
    auto form = MakeForm();
    TORBScrollBar *bar = MakeBar(form.get());
    bar->SetScrollParams(0, 99, 50, 10, true);
    form->Show();
    const HWND wnd = bar->Handle();

    // Both CN_VSCROLL and CN_HSCROLL act on this vertical bar. A page down from 50 with page 10
    // gives 60, and code 9 changes nothing and records no call.
    bar->Perform(CN_VSCROLL, MAKEWPARAM(static_cast<WORD>(SC::scPageDown), 0));
    EXPECT_EQ(bar->Position(), 60);
    bar->Perform(CN_HSCROLL, MAKEWPARAM(static_cast<WORD>(SC::scTop), 0));
    EXPECT_EQ(bar->Position(), 0);
    bar->Perform(CN_VSCROLL, MAKEWPARAM(9, 0)); // no such code
    EXPECT_EQ(Scrolls, (std::vector<TScroll>{{SC::scPageDown, 60}, {SC::scTop, 0}}));

    // The platform's cancel-mode ends a drag where the thumb stands.
    Scrolls.clear();
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 20, MK_LBUTTON);
    // 33 of 153 movable pixels gives 33 * 90 / 153 = 19.4, position 19. Cancel-mode then reports
    // scPosition and scEndScroll there.
    SendMouse(wnd, WM_MOUSEMOVE, 7, 53, MK_LBUTTON); // 33 of 153 pixels
    bar->Perform(CM_CANCELMODE);
    EXPECT_EQ(bar->SubClass()->PressedPart(), P::sbpNone);
    EXPECT_EQ(Scrolls,
              (std::vector<TScroll>{{SC::scTrack, 0}, {SC::scTrack, 19}, {SC::scPosition, 19}, {SC::scEndScroll, 19}}));
    SendMouse(wnd, WM_LBUTTONUP, 7, 53, 0);

    // Disabling the bar ends a held button: no thumb, every part disabled.
    Scrolls.clear();
    // The press on the up button steps from 19 to 18 and starts the repeat timer. Disabling stops
    // it and adds scEndScroll at 18.
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 5, MK_LBUTTON);
    EXPECT_TRUE(bar->SubClass()->Timer()->Enabled());
    bar->SetEnabled(false);
    EXPECT_FALSE(bar->SubClass()->Timer()->Enabled());
    EXPECT_EQ(Scrolls, (std::vector<TScroll>{{SC::scLineUp, 18}, {SC::scEndScroll, 18}}));
    EXPECT_TRUE(IsRectEmpty(&bar->SubClass()->Thumb()->Bounds));
    EXPECT_EQ(bar->SubClass()->ButtonUp()->State, kScrollBarPartDisabled);
    EXPECT_EQ(bar->SubClass()->ButtonDown()->State, kScrollBarPartDisabled);
    bar->SetEnabled(true);
    EXPECT_EQ(bar->SubClass()->ButtonUp()->State, kScrollBarPartNormal);

    // Hiding it does too.
    SendMouse(wnd, WM_LBUTTONDOWN, 7, 195, MK_LBUTTON);
    bar->SetVisible(false);
    EXPECT_EQ(bar->SubClass()->PressedPart(), P::sbpNone);
    EXPECT_FALSE(bar->SubClass()->Timer()->Enabled());
    // The button-up never arrives after the bar is hidden, so the capture is released here.
    ReleaseCapture();
    form->Hide();
}

// ---- Pictures ------------------------------------------------------------------------------

// Switches the apps theme through the registry and the settings-change message that Windows
// sends; the form passes it to the application object as the skinned forms do. Puts the
// value back when it goes.
class TThemeSwitch {
public:
    // The previous AppsUseLightTheme value is kept only if it exists. The wrapped window procedure
    // calls UpdateSettings before passing every message on, and it checks LParam so a null string
    // is never read.
    explicit TThemeSwitch(TForm *form) : FForm(form), FSavedProc(form->WindowProc()) {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS)
            FSaved = value;
        TWndMethod previous = FSavedProc;
        form->SetWindowProc([previous](TMessage &message) {
            if (message.Msg == WM_SETTINGCHANGE && message.LParam &&
                std::wstring(reinterpret_cast<const wchar_t *>(message.LParam)) == L"ImmersiveColorSet")
                TORBApplication::UpdateSettings();
            previous(message);
        });
    }
    // Puts back the saved value, or deletes it if there was none. It updates the settings again
    // and then restores the form's own window procedure.
    ~TThemeSwitch() {
        if (FSaved)
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &*FSaved, sizeof(DWORD));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
        TORBApplication::UpdateSettings();
        FForm->SetWindowProc(FSavedProc);
    }
    // 0 means dark and 1 means light. SendMessageW returns only after the wrapped procedure has
    // handled the message, so IsDarkMode already reflects the switch when this call returns.
    void SetDark(bool dark) {
        const DWORD light = dark ? 0 : 1;
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
        SendMessageW(FForm->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    }

private:
    static constexpr const wchar_t *kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    TForm *FForm;
    TWndMethod FSavedProc;
    std::optional<DWORD> FSaved;
};

// One row per state: a horizontal bar (left) and a vertical one (right).
enum class TState { Normal, HotButton, PressedThumb, PressedButton, PageFits, Disabled };
// The order gives each gallery index its state: b[0] normal through b[5] disabled.
const TState kStates[] = {TState::Normal,        TState::HotButton, TState::PressedThumb,
                          TState::PressedButton, TState::PageFits,  TState::Disabled};

struct TGallery {
    std::vector<TORBScrollBar *> Horizontal, Vertical;
};

// Horizontal bars sit 28 pixels apart down the form and vertical bars 28 pixels apart across it,
// from x 250, so no two overlap.
TGallery MakeGallery(TForm *form) {
    TGallery gallery;
    for (size_t i = 0; i < std::size(kStates); ++i) {
        const int32_t offset = static_cast<int32_t>(i);
        auto *h = NewComponent<TORBScrollBar>(form);
        h->SetBounds(10, 10 + offset * 28, 220, 15);
        h->SetParent(form);
        gallery.Horizontal.push_back(h);
        auto *v = NewComponent<TORBScrollBar>(form, Kind::sbVertical, nullptr, true);
        v->SetBounds(250 + offset * 28, 10, 15, 160);
        v->SetParent(form);
        gallery.Vertical.push_back(v);
    }
    return gallery;
}

// Puts a bar into a state through the engine, as the mouse would.
void Pose(TORBScrollBar *bar, TState state) {
    // CancelDrag first, so a thumb or button pressed in the previous pass does not carry into this
    // one. PageFits uses page 100 over 0..99 so the thumb fills the track; the other states use
    // position 30 and page 25.
    TORBScrollBarSubClass *engine = bar->SubClass();
    engine->CancelDrag();
    bar->SetEnabled(state != TState::Disabled);
    if (state == TState::PageFits)
        bar->SetScrollParams(0, 99, 0, 100, true);
    else
        bar->SetScrollParams(0, 99, 30, 25, true);
    const RECT up = engine->ButtonUp()->Bounds, down = engine->ButtonDown()->Bounds, thumb = engine->Thumb()->Bounds;
    auto centre = [](const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    switch (state) {
    case TState::HotButton:
        // The engine gets client coordinates at each part's centre, read after SetScrollParams has
        // laid the parts out.
        engine->MouseMove(centre(up).x, centre(up).y);
        break;
    case TState::PressedThumb:
        engine->MouseDown(TMouseButton::mbLeft, {}, centre(thumb).x, centre(thumb).y);
        break;
    case TState::PressedButton:
        engine->MouseDown(TMouseButton::mbLeft, {}, centre(down).x, centre(down).y);
        // Stopping the timer keeps the button pressed without repeat steps moving the thumb before
        // the capture.
        engine->Timer()->SetEnabled(false); // the picture, not the repeat
        break;
    default:
        break;
    }
}

// The pixel of a bar's part at its centre in a picture of the form.
uint32_t PixelOf(const TPicture &picture, TORBScrollBar *bar, const RECT &part, int32_t dx = 0, int32_t dy = 0) {
    // The part's centre in bar coordinates is shifted by the bar's Left and Top into the form
    // picture. The COLORREF is repacked as 0x00RRGGBB to compare with Rgb of a palette entry.
    const COLORREF c =
        picture.At(bar->Left() + (part.left + part.right) / 2 + dx, bar->Top() + (part.top + part.bottom) / 2 + dy);
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

TEST_F(ScrollBarControl, PicturesOfTheStatesLightAndDarkAt96And144Dpi) {
    struct TNoFades { // pictures of states, not of fades
        // Fading is turned off for the whole test and restored by the destructor, even when an
        // ASSERT ends it early.
        bool Saved = std::exchange(FadingEnabled, false);
        ~TNoFades() { FadingEnabled = Saved; }
    } noFades;
    for (int32_t dpi : {96, 144}) {
        auto form = MakeForm(440, 250);
        const TGallery gallery = MakeGallery(form.get());
        form->Show();
        // Each dpi gets a new form that is scaled after it is shown, so the bars' thicknesses
        // become 15 or 23.
        if (dpi != 96) form->ScaleForPPI(dpi);
        TThemeSwitch theme(form.get());
        for (bool dark : {false, true}) {
            SCOPED_TRACE(testing::Message() << dpi << " dpi, " << (dark ? "dark" : "light"));
            theme.SetDark(dark);
            ASSERT_EQ(TORBApplication::IsDarkMode(), dark);
            const auto &palette = Palette(dark);
            form->SetColor(static_cast<TColor>(dark ? RGB(0x20, 0x20, 0x20) : RGB(0xFF, 0xFF, 0xFF)));
            for (size_t i = 0; i < std::size(kStates); ++i) {
                Pose(gallery.Horizontal[i], kStates[i]);
                Pose(gallery.Vertical[i], kStates[i]);
            }
            const int32_t thickness = dpi == 96 ? 15 : 23;
            EXPECT_EQ(gallery.Horizontal[0]->Height(), thickness);
            EXPECT_EQ(gallery.Vertical[0]->Width(), thickness);
            // The up button is 15 at 96 dpi but 24 at 144 dpi, because the buttons have their own
            // 144 dpi image.
            EXPECT_EQ(gallery.Vertical[0]->SubClass()->ButtonUp()->Bounds.bottom, dpi == 96 ? 15 : 24);

            const TPicture picture = Capture(form.get());
            const std::wstring file = test_controls::SavePng(
                picture, L"scrollbar_" + std::wstring(dark ? L"dark_" : L"light_") + std::to_wstring(dpi));
            EXPECT_FALSE(file.empty());

            for (const auto *bars : {&gallery.Horizontal, &gallery.Vertical}) {
                const auto &b = *bars;
                const bool vertical = bars == &gallery.Vertical;
                // Normal: the track between the thumb and the down button, and the thumb.
                TORBScrollBarSubClass *normal = b[0]->SubClass();
                const RECT thumb = normal->Thumb()->Bounds;
                RECT after = normal->Bounds();
                if (vertical)
                    after.top = thumb.bottom, after.bottom = normal->ButtonDown()->Bounds.top;
                else
                    after.left = thumb.right, after.right = normal->ButtonDown()->Bounds.left;
                EXPECT_EQ(PixelOf(picture, b[0], after), Rgb(palette.Track));
                EXPECT_EQ(PixelOf(picture, b[0], thumb), Rgb(palette.Thumb[0]));
                // Hot up button (beside its arrow), pressed thumb, pressed down button (its
                // arrow): their frames' colours.
                const int32_t beside = -(thickness / 2 - 2);
                EXPECT_EQ(PixelOf(picture, b[1], b[1]->SubClass()->ButtonUp()->Bounds, vertical ? beside : 0,
                                  vertical ? 0 : beside),
                          Rgb(palette.ButtonBack[1]));
                EXPECT_EQ(PixelOf(picture, b[2], b[2]->SubClass()->Thumb()->Bounds), Rgb(palette.Thumb[2]));
                // The pressed down button shows state 2's arrow at its centre; the disabled one at
                // b[5] shows state 3's.
                EXPECT_EQ(PixelOf(picture, b[3], b[3]->SubClass()->ButtonDown()->Bounds), Rgb(palette.Arrow[2]));
                // A page that fits: the thumb fills the track.
                const RECT fits = b[4]->SubClass()->Thumb()->Bounds;
                EXPECT_EQ(vertical ? fits.top : fits.left, vertical ? b[4]->SubClass()->ButtonUp()->Bounds.bottom
                                                                    : b[4]->SubClass()->ButtonUp()->Bounds.right);
                EXPECT_EQ(PixelOf(picture, b[4], fits), Rgb(palette.Thumb[0]));
                // Disabled: no thumb, the track in the middle, disabled arrows.
                TORBScrollBarSubClass *disabled = b[5]->SubClass();
                EXPECT_TRUE(IsRectEmpty(&disabled->Thumb()->Bounds));
                EXPECT_EQ(PixelOf(picture, b[5], disabled->Bounds()), Rgb(palette.Track));
                EXPECT_EQ(PixelOf(picture, b[5], disabled->ButtonDown()->Bounds), Rgb(palette.Arrow[3]));
            }

            // The window itself paints the same through its double-buffered WM_PAINT.
            TORBScrollBar *bar = gallery.Vertical[2];
            // RDW_UPDATENOW paints before returning, so GetPixel reads the window's own
            // double-buffered paint of the pressed thumb.
            RedrawWindow(bar->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            const RECT thumb = bar->SubClass()->Thumb()->Bounds;
            const COLORREF onScreen = GetPixel(TWindowDC(bar->Handle()).Get(), (thumb.left + thumb.right) / 2,
                                               (thumb.top + thumb.bottom) / 2);
            const uint32_t pressed = Rgb(palette.Thumb[2]);
            EXPECT_EQ(onScreen, RGB((pressed >> 16) & 0xFF, (pressed >> 8) & 0xFF, pressed & 0xFF));
            // Every pressed pose is cancelled before the next theme pass and before the form goes.
            for (TORBScrollBar *b : gallery.Horizontal) b->SubClass()->CancelDrag();
            for (TORBScrollBar *b : gallery.Vertical) b->SubClass()->CancelDrag();
        }
        form->Hide();
    }
}

} // namespace
