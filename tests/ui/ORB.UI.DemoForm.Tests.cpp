// One skinned form with every label, button, check box, radio box and scroll bar kind, painted
// with the program's own default skins. The dark skin is reached the way a user reaches it:
// the apps-theme value in the registry is cleared and the form hears the settings-change
// message Windows sends. Pictures at 96 and 144 dpi are written under screenshots/.
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Labels.h"

#include "ORB.UI.Forms.TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

using namespace test_forms;
using test_controls::MakeChild;

namespace {

// Keeps the form alive together with the three controls whose size, colour and brightness the test
// checks, so they can be found again after each repaint.
struct TDemo {
    TOwned<TORBForm> Form;
    TORBButton *Button = nullptr;
    TORBCheckBox *Check = nullptr;
    TORBScrollBar *Vertical = nullptr;
};

// Builds the form at 96 dpi, so each coordinate below is a 96-dpi pixel that the test later
// scales.
TDemo BuildDemo() {
    TDemo demo;
    demo.Form = New<TORBForm>(nullptr);
    TORBForm *form = demo.Form.get();
    form->SetCaption(L"Controls");
    form->ScaleForPPI(96);
    form->SetBoundsRect(RECT{60, 60, 620, 420});
    form->SetScaled(false); // keeps the dpi the test gives instead of the monitor's

    // Creates a label at the given rectangle with the given caption and returns it, so the calls
    // below can set one more property on the same line.
    auto label = [form](RECT r, const std::wstring &caption) {
        auto *l = MakeChild<TORBLabel>(form, r);
        l->SetCaption(caption);
        return l;
    };
    label({12, 10, 180, 28}, L"Plain label");
    label({190, 10, 360, 28}, L"Link to the site")->SetURL(L"https://example.org/");
    label({370, 10, 530, 28}, L"Disabled label")->SetEnabled(false);
    label({12, 34, 520, 52}, L"Section with a line")->Style()->SetShowLine(true);
    const wchar_t *icons[] = {L"Success", L"Warning", L"Error", L"Critical", L"Information"};
    // Each validation label sits 102 pixels right of the one before and is 98 wide; the loop index
    // is cast straight to the icon, so caption i names icon value i.
    for (int i = 0; i < 5; ++i) {
        auto *v = MakeChild<TORBValidationLabel>(form, {12 + i * 102, 58, 110 + i * 102, 76});
        v->SetCaption(icons[i]);
        v->SetIcon(static_cast<TORBValidationLabelIcon>(i));
    }

    demo.Button = MakeChild<TORBButton>(form, {12, 86, 112, 112});
    demo.Button->SetCaption(L"Button");
    auto *def = MakeChild<TORBButton>(form, {120, 86, 220, 112});
    def->SetCaption(L"Default");
    def->SetDefault(true);
    auto *drop = MakeChild<TORBButton>(form, {228, 86, 348, 112});
    drop->SetKind(TORBButtonKind::sbkDropDown);
    drop->SetCaption(L"Drop-down");
    auto *split = MakeChild<TORBButton>(form, {356, 86, 476, 112});
    split->SetKind(TORBButtonKind::sbkDropDownButton);
    split->SetCaption(L"Split");
    auto *off = MakeChild<TORBButton>(form, {12, 118, 112, 144});
    off->SetCaption(L"Disabled");
    off->SetEnabled(false);

    const wchar_t *checks[] = {L"Unchecked", L"Checked", L"Mixed"};
    for (int i = 0; i < 3; ++i) {
        // Rows step down 24 pixels from y 156, giving tops 156, 180 and 204.
        auto *box = MakeChild<TORBCheckBox>(form, {12, 156 + i * 24, 200, 176 + i * 24});
        box->SetCaption(checks[i]);
        // Graying has to be allowed before the state is set, or the third box could not take the
        // mixed state.
        box->SetAllowGrayed(true);
        // Casts the index to the state, so the captions follow the enum's values 0, 1 and 2.
        box->SetState(static_cast<TCheckBoxState>(i));
        // The checked box is the one whose glyph width the test measures.
        if (i == 1) demo.Check = box;
    }
    auto *disabledCheck = MakeChild<TORBCheckBox>(form, {12, 228, 200, 248});
    disabledCheck->SetCaption(L"Disabled check box");
    disabledCheck->SetChecked(true);
    disabledCheck->SetEnabled(false);
    const wchar_t *radios[] = {L"First choice", L"Second choice", L"Third choice"};
    for (int i = 0; i < 3; ++i) {
        auto *radio = MakeChild<TORBRadioBox>(form, {220, 156 + i * 24, 420, 176 + i * 24});
        radio->SetCaption(radios[i]);
        // Only the middle radio box starts checked.
        radio->SetChecked(i == 1);
    }
    auto *lined = MakeChild<TORBCheckBox>(form, {12, 256, 500, 276});
    lined->SetCaption(L"Check box with a line");
    lined->SetShowLine(true);
    lined->SetWidth(488);

    auto *horizontal = MakeChild<TORBScrollBar>(form, {12, 290, 400, 307});
    horizontal->SetScrollParams(0, 100, 30, 20, false);
    demo.Vertical = MakeChild<TORBScrollBar>(form, {520, 86, 537, 300});
    demo.Vertical->SetKind(TScrollBarKind::sbVertical);
    // Re-applies the creating rectangle, 17 wide and 214 tall, after the kind has changed.
    demo.Vertical->SetBounds(520, 86, 17, 214);
    demo.Vertical->SetScrollParams(0, 500, 380, 100, false);
    return demo;
}

// Where a control's centre lies in the picture of the form's client area.
COLORREF CentreOf(const test_controls::TPicture &picture, TControl *control) {
    // For the plain button at left 12, width 100, top 86 and height 26, this reads pixel (62, 99).
    return picture.At(control->Left() + control->Width() / 2, control->Top() + control->Height() / 2);
}

// The sum of the brightness of every pixel a control covers in the picture.
uint64_t BrightnessOf(const test_controls::TPicture &picture, TControl *control) {
    uint64_t sum = 0;
    for (int y = control->Top(); y < control->Top() + control->Height(); ++y)
        for (int x = control->Left(); x < control->Left() + control->Width(); ++x) {
            const COLORREF c = picture.At(x, y);
            // Each pixel adds at most 3 × 255 = 765, so a darker skin gives a smaller sum over the
            // same area.
            sum += GetRValue(c) + GetGValue(c) + GetBValue(c);
        }
    return sum;
}

} // namespace

TEST(DemoForm, EveryControlLightAndDarkAt96And144Dpi) {
    TDefaultSkins skins;
    TDarkMode mode;
    // Starts every run in the light theme.
    mode.Set(false);
    for (const int32_t dpi : {96, 144}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        TDemo demo = BuildDemo();
        TORBForm *form = demo.Form.get();
        // The form is already at 96 dpi, so only 144 needs a rescale.
        if (dpi != 96) form->ScaleForPPI(dpi);
        // At 144 dpi the 100-pixel button must become MulDiv(100, 144, 96) = 150.
        EXPECT_EQ(demo.Button->Width(), MulDiv(100, dpi, 96));
        EXPECT_EQ(demo.Check->CheckBoxSubClass()->ButtonRect().right -
                      demo.Check->CheckBoxSubClass()->ButtonRect().left,
                  MulDiv(13, dpi, 96));
        form->Show();
        SetForegroundWindow(form->Handle());

        // Filled on the light pass and compared on the dark pass, so light has to run first.
        COLORREF lightBackground = 0, lightButton = 0;
        uint64_t lightBar = 0;
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            mode.Write(dark);
            // The same message and theme string Windows sends when the user switches the apps
            // theme.
            SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
            // If the form did not pass the change on, the colour checks below would be
            // meaningless, so the pass stops here.
            ASSERT_EQ(TORBApplication::IsDarkMode(), dark) << "the form passes the message on";
            form->Invalidate();
            Settle();
            const test_controls::TPicture client = test_controls::Capture(form);
            // Samples a pixel 4 from the bottom-right corner, where no control is placed.
            const COLORREF background = client.At(form->ClientWidth() - 4, form->ClientHeight() - 4);
            EXPECT_EQ(background, static_cast<COLORREF>(ColorToRGB(form->Color())));
            const uint64_t bar = BrightnessOf(client, demo.Vertical);
            if (!dark) {
                lightBackground = background;
                lightButton = CentreOf(client, demo.Button);
                lightBar = bar;
                // A light background must average above 160 per channel, a sum above 480.
                EXPECT_GT(GetRValue(background) + GetGValue(background) + GetBValue(background), 3 * 160);
            } else {
                // A dark background must average below 96 per channel, a sum below 288.
                EXPECT_LT(GetRValue(background) + GetGValue(background) + GetBValue(background), 3 * 96);
                EXPECT_NE(background, lightBackground);
                EXPECT_NE(CentreOf(client, demo.Button), lightButton) << "the button follows the skin";
                EXPECT_LT(bar, lightBar) << "the scroll bar follows the skin";
            }
            const std::wstring name =
                std::wstring(L"demo_form_") + (dark ? L"dark_" : L"light_") + std::to_wstring(dpi);
            // The picture name carries theme and dpi, e.g. demo_form_dark_144; an empty result
            // from SavePng counts as a failure.
            EXPECT_FALSE(test_controls::SavePng(CaptureScreen(form->Handle()), name).empty());
        }
        // Resets the registry value so the next dpi and later tests start light.
        mode.Set(false);
    }
}
