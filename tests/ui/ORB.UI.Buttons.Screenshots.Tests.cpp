// Pictures of labels, buttons, check boxes and radio boxes in every state, in the light and
// the dark flat test skin, at 96 and 144 dpi, written under screenshots/ to be looked at. The
// picture is also checked where it must hold: each check mark shows the frame of its state.
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Labels.h"

#include "ORB.UI.Buttons.Tests.Skin.h"

#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;
using namespace test_skin;

namespace {

const wchar_t *const kStateNames[] = {L"normal", L"hot", L"pressed", L"disabled", L"focused"};

// Puts the sub-class into a state directly, so that several controls show different states in
// one picture (only one control can be hot or focused at a time otherwise).
void ShowState(TORBCustomButton *button, uint8_t state) {
    TORBCustomButtonSubClass *sub = button->SubClass();
    switch (state) {
    case kButtonStateHot:
        sub->SetFlag(TORBButtonFlag::Hot, true);
        break;
    case kButtonStatePressed:
        sub->SetFlag(TORBButtonFlag::Pressed, true);
        break;
    case kButtonStateDisabled:
        button->SetEnabled(false);
        break;
    case kButtonStateActive:
        sub->SetFlag(TORBButtonFlag::Focused, true);
        break;
    default:
        break;
    }
}

struct TScene {
    std::vector<std::pair<TORBCustomCheckBox *, uint8_t>> Boxes; // with the state each shows
    TORBCheckBox *Focused = nullptr;                             // takes the real focus, away from the state rows
};

TScene BuildScene(TForm *form, TORBCustomResourceCollection *skin) {
    TScene scene;
    auto label = [&](int x, int y, int w, const std::wstring &caption) {
        auto *l = MakeChild<TORBLabel>(form, {x, y, x + w, y + 18});
        l->SetResourceCollection(skin);
        l->SetCaption(caption);
        return l;
    };
    label(10, 8, 150, L"Plain label");
    auto *link = label(170, 8, 150, L"Hyperlink (hover)");
    link->SetURL(L"https://example.org/");
    link->MouseEnter();
    label(330, 8, 150, L"Disabled label")->SetEnabled(false);
    auto *contour = label(10, 30, 150, L"Contour effect");
    contour->Style()->SetEffect(TORBLabelEffect::sleContour);
    auto *shadow = label(170, 30, 150, L"Shadow effect");
    shadow->Style()->SetEffect(TORBLabelEffect::sleShadow);
    shadow->Style()->SetEffectSize(2);
    label(330, 30, 180, L"Section with a line")->Style()->SetShowLine(true);
    const wchar_t *iconNames[] = {L"Success", L"Warning", L"Error", L"Critical", L"Information"};
    for (int i = 0; i < 5; ++i) {
        auto *v = MakeChild<TORBValidationLabel>(form, {10 + i * 100, 54, 105 + i * 100, 72});
        v->SetResourceCollection(skin);
        v->SetCaption(iconNames[i]);
        v->SetIcon(static_cast<TORBValidationLabelIcon>(i));
    }

    for (uint8_t state = 0; state < kButtonStateCount; ++state) {
        auto *b = MakeChild<TORBButton>(form, {10 + state * 100, 82, 100 + state * 100, 107});
        b->SetResourceCollection(skin);
        b->SetCaption(kStateNames[state]);
        ShowState(b, state);
    }
    auto *split = MakeChild<TORBButton>(form, {10, 114, 130, 139});
    split->SetResourceCollection(skin);
    split->SetKind(TORBButtonKind::sbkDropDownButton);
    split->SetCaption(L"Split");
    auto *dropDown = MakeChild<TORBButton>(form, {140, 114, 260, 139});
    dropDown->SetResourceCollection(skin);
    dropDown->SetKind(TORBButtonKind::sbkDropDown);
    dropDown->SetCaption(L"Drop-down");
    auto *down = MakeChild<TORBButton>(form, {270, 114, 370, 139});
    down->SetResourceCollection(skin);
    down->SetCaption(L"Down");
    down->SetDown(true);
    auto *def = MakeChild<TORBButton>(form, {380, 114, 490, 139});
    def->SetResourceCollection(skin);
    def->SetCaption(L"Default");
    def->SetDefault(true);

    const wchar_t *checkNames[] = {L"off", L"on", L"mixed"};
    for (int check = 0; check < 5; ++check) {
        const bool radio = check >= 3;
        for (uint8_t state = 0; state < kButtonStateCount; ++state) {
            const RECT r{10 + state * 100, 150 + check * 24, 105 + state * 100, 170 + check * 24};
            TORBCustomCheckBox *box = nullptr;
            if (radio) {
                box = MakeChild<TORBRadioBox>(form, r);
                static_cast<TORBRadioBox *>(box)->SetGroupIndex(100 + state * 10 + check); // alone in its group
            } else {
                box = MakeChild<TORBCheckBox>(form, r);
            }
            box->SetResourceCollection(skin);
            box->SetCaption(std::wstring(checkNames[radio ? check - 3 : check]) + L" " + kStateNames[state]);
            if (radio)
                box->SetChecked(check == 4);
            else
                static_cast<TORBCheckBox *>(box)->SetState(static_cast<TCheckBoxState>(check));
            ShowState(box, state);
            scene.Boxes.push_back({box, state});
        }
    }
    auto *lined = MakeChild<TORBCheckBox>(form, {10, 274, 500, 294});
    lined->SetResourceCollection(skin);
    lined->SetCaption(L"Check box with a line");
    lined->SetShowLine(true);
    lined->SetWidth(490); // with a line the box keeps the width it is given
    scene.Focused = lined;
    return scene;
}

} // namespace

// The flat skin (each frame its own colour, checked pixel by pixel) and the program's own
// default skin (looked at).
TEST(ButtonScreenshots, EveryStateLightAndDarkAt96And144Dpi) {
    SetCursorPos(1000, 700);
    for (const bool flat : {true, false})
        for (const bool dark : {false, true})
            for (const int32_t dpi : {96, 144}) {
                SCOPED_TRACE(testing::Message() << (flat ? "flat " : "default ") << (dark ? "dark " : "light ") << dpi);
                auto skin = flat ? MakeFlatSkin(dark) : LoadDefaultSkin(dark);
                auto form = MakeForm(520, 340);
                form->SetColor(dark ? RGBColor(42, 42, 42) : clWhite);
                TScene scene = BuildScene(form.get(), skin.get());
                form->SetScaled(false); // keeps the DPI given here instead of the monitor's when shown
                if (dpi != 96) form->ScaleForPPI(dpi);
                form->Show();
                scene.Focused->SetFocus();
                ProcessMessagesFor(50);
                const TPicture picture = Capture(form.get());
                const std::wstring name = std::wstring(flat ? L"buttons_flat_" : L"buttons_default_") +
                                          (dark ? L"dark_" : L"light_") + std::to_wstring(dpi);
                EXPECT_FALSE(SavePng(picture, name).empty());
                if (!flat) continue;

                for (const auto &[box, state] : scene.Boxes) {
                    const RECT mark = box->CheckBoxSubClass()->ButtonRect();
                    EXPECT_EQ(mark.right - mark.left, MulDiv(13, dpi, 96));
                    const TTextureKind kind = dynamic_cast<TORBRadioBox *>(box) ? tkRadioBox : tkCheckBox;
                    const COLORREF expected = FrameColor(kind, static_cast<int32_t>(box->State()) * 5 + state, dark);
                    const COLORREF seen = picture.At(box->Left() + (mark.left + mark.right) / 2,
                                                     box->Top() + (mark.top + mark.bottom) / 2);
                    EXPECT_EQ(seen, expected) << box->Caption();
                }
            }
}
