// Every control of the library made on a screen of more than 96 DPI, as on a machine set to
// 125 %, 150 % or 200 %: the control is born at the screen's DPI, on a form already at that
// DPI, and is never scaled from 96. Its styles, margins and layout follow that DPI from the
// start, and a picture of all of them (light and dark default skin) goes under screenshots/.
// The screen's DPI comes from the Wine prefix's registry, read once per process, so the
// display-scale entries run this test in prefixes of their own (QIRO_SCREEN_DPI names the DPI
// they set).
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.ComboBox.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.FormattedLabel.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.Memo.h"
#include "ORB.UI.Controls.ProgressBar.h"
#include "ORB.UI.Controls.ScrollBar.h"
#include "ORB.UI.Controls.ScrollBox.h"
#include "ORB.UI.Controls.ShellTreeView.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.SubClass.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Forms.TestSupport.h"
#include "ORB.UI.Labels.h"
#include "ORB.Utils.RTTI.h"
#include "TestDefaultSkins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace test_controls;
using namespace test_forms;

namespace {

struct TControlRow {
    const char *Name;
    RECT Bounds;
    std::function<TControl *(TComponent *owner)> Make;
    bool ShowsText; // its picture must hold ink (a caption or text)
};

template <typename T> std::function<TControl *(TComponent *)> Maker(std::function<void(T *)> fill = nullptr) {
    return [fill](TComponent *owner) -> TControl * {
        T *control = NewComponent<T>(owner);
        if (fill) fill(control);
        return control;
    };
}

std::vector<TControlRow> ControlRows() {
    return {
        {"label", {10, 10, 210, 30}, Maker<TORBLabel>([](TORBLabel *c) { c->SetCaption(L"Label text"); }), true},
        {"progress bar",
         {10, 40, 210, 58},
         Maker<TORBProgressBar>([](TORBProgressBar *c) { c->SetProgress(40); }),
         false},
        {"simple button",
         {10, 70, 130, 100},
         Maker<TORBSimpleButton>([](TORBSimpleButton *c) { c->SetCaption(L"Simple"); }),
         true},
        {"button", {140, 70, 260, 100}, Maker<TORBButton>([](TORBButton *c) { c->SetCaption(L"Button"); }), true},
        {"check box", {10, 110, 210, 130}, Maker<TORBCheckBox>([](TORBCheckBox *c) { c->SetCaption(L"Check"); }), true},
        {"radio box", {10, 140, 210, 160}, Maker<TORBRadioBox>([](TORBRadioBox *c) { c->SetCaption(L"Radio"); }), true},
        {"scroll bar", {10, 170, 210, 187}, Maker<TORBScrollBar>(), false},
        {"size grip", {220, 170, 237, 187}, Maker<TORBSizeGrip>(), false},
        {"edit", {10, 195, 210, 219}, Maker<TORBEdit>([](TORBEdit *c) { c->SetText(L"Edit text"); }), true},
        {"drop-down", {10, 228, 210, 252}, Maker<TORBDropDown>(), false},
        {"combo box", {10, 261, 210, 285}, Maker<TORBComboBox>([](TORBComboBox *c) { c->SetText(L"Combo"); }), true},
        {"image combo box", {10, 294, 210, 318}, Maker<TORBImageComboBox>(), false},
        {"memo", {280, 10, 480, 90}, Maker<TORBMemo>([](TORBMemo *c) { c->Lines()->SetText(L"Memo line"); }), true},
        {"formatted label",
         {280, 100, 480, 140},
         Maker<TORBFormattedLabel>([](TORBFormattedLabel *c) { c->SetCaption(L"Formatted <b>text</b>"); }),
         true},
        {"tree list",
         {280, 150, 480, 230},
         Maker<TORBTreeList>([](TORBTreeList *c) {
             c->Columns()->Add()->SetWidth(150);
             c->TreeListSubClass()->GetRootNode()->AddChild({L"Node"});
         }),
         true},
        {"shell tree", {280, 240, 480, 318}, Maker<TORBShellTreeView>(), false},
    };
}

int32_t ExpectedScreenDpi() {
    const char *value = std::getenv("QIRO_SCREEN_DPI");
    return value ? std::atoi(value) : 0;
}

// The height of 8 points at the DPI, the size of a new font: 11 pixels at 96 DPI, 13 at 120,
// 16 at 144, 21 at 192.
int32_t EightPointsAt(int32_t dpi) { return -MulDiv(8, dpi, 72); }

// Makes every control on a form at the screen's DPI, checks each, and pictures the form.
void MakeEveryControl(const std::wstring &picture) {
    const int32_t dpi = ScreenPixelsPerInch();
    auto form = New<TORBForm>(nullptr);
    form->ScaleForPPI(dpi);
    ASSERT_EQ(form->CurrentPPI(), dpi);
    form->SetBounds(20, 20, MulDiv(500, dpi, 96), MulDiv(370, dpi, 96));
    std::vector<std::pair<const TControlRow *, TControl *>> made;
    const std::vector<TControlRow> rows = ControlRows();
    for (const TControlRow &row : rows) {
        SCOPED_TRACE(row.Name);
        TControl *control = row.Make(form.get());
        EXPECT_EQ(control->CurrentPPI(), dpi) << "born at the screen's DPI";
        control->SetParent(form.get());
        const RECT &b = row.Bounds;
        control->SetBounds(MulDiv(b.left, dpi, 96), MulDiv(b.top, dpi, 96), MulDiv(b.right - b.left, dpi, 96),
                           MulDiv(b.bottom - b.top, dpi, 96));
        EXPECT_EQ(control->CurrentPPI(), dpi);
        // Margins 3, scaled to the DPI (truncated).
        EXPECT_EQ(control->Margins()->Left(), 3 * dpi / 96);
        if (auto *windowed = dynamic_cast<TORBCustomControl *>(control)) {
            ASSERT_NE(windowed->Padding(), nullptr);
            EXPECT_EQ(windowed->ScalingLockCount(), 0);
        }
        int32_t styles = 0;
        TRTTI::EnumClassProperties<TORBStyle>(
            control,
            [&](TORBStyle *style) {
                ++styles;
                EXPECT_EQ(style->TargetDPI(), dpi);
            },
            true, TMemberVisibilities{TMemberVisibility::mvPublished});
        made.emplace_back(&row, control);
    }
    form->Show();
    Settle();
    // From the screen, as the user sees it (the edits' own windows included).
    RECT client = form->ClientRect();
    MapWindowPoints(form->Handle(), HWND_DESKTOP, reinterpret_cast<POINT *>(&client), 2);
    const TPicture shot = CaptureScreen(client);
    EXPECT_FALSE(SavePng(shot, picture).empty());
    for (const auto &[row, control] : made) {
        SCOPED_TRACE(row->Name);
        const RECT bounds = control->BoundsRect();
        if (row->ShowsText) { EXPECT_GT(InkOf(shot, bounds).Contrasting, 0) << "no text drawn"; }
    }
}

} // namespace

// Run by the display-scale entries (tests/e2e/setup_display_scale.sh) in a prefix whose
// "LogPixels" is above 96.
TEST(ControlsAtTheScreensDpi, DISABLED_EveryControlIsMadeOnAFormAlreadyAtTheScreensDpi) {
    const int32_t dpi = ScreenPixelsPerInch();
    ASSERT_GT(dpi, 96) << "the prefix's LogPixels did not reach the screen";
    ASSERT_EQ(dpi, ExpectedScreenDpi());
    const std::wstring suffix = std::to_wstring(dpi) + L"dpi";
    {
        test_skin::TDefaultRootSkins skins;
        TDarkMode mode;
        mode.Set(false);
        MakeEveryControl(L"controls-at-" + suffix + L"-light");
        mode.Set(true);
        MakeEveryControl(L"controls-at-" + suffix + L"-dark");
    }
}

// A new font is 8 points in pixels of the screen's DPI, and so is the application's font that
// every form starts from: 11 pixels would be a font of 5 points at 144 DPI, and 16 read as a
// length of 96 DPI would grow to 12 points on a form scaled to 144.
TEST(ControlsAtTheScreensDpi, DISABLED_ANewFontIsEightPointsInPixelsOfTheScreensDpi) {
    const int32_t dpi = ScreenPixelsPerInch();
    ASSERT_GT(dpi, 96) << "the prefix's LogPixels did not reach the screen";
    ASSERT_EQ(dpi, ExpectedScreenDpi());
    const auto fresh = New<TFont>();
    for (const TFont *font : {fresh.get(), Application()->DefaultFont()}) {
        EXPECT_EQ(font->Height(), EightPointsAt(dpi));
        EXPECT_EQ(font->PixelsPerInch(), dpi);
        EXPECT_EQ(font->Size(), 8);
    }
}

// A form built in code gives 96-DPI lengths, as a form read from its stream does: it starts at
// that DPI, its controls (born at the screen's) join it there, and showing it scales the whole
// form to its monitor.
TEST(ControlsAtTheScreensDpi, DISABLED_AFormBuiltInCodeIsScaledToItsMonitorWhenShown) {
    const int32_t dpi = ScreenPixelsPerInch();
    ASSERT_GT(dpi, 96) << "the prefix's LogPixels did not reach the screen";
    auto form = New<TORBForm>(nullptr);
    EXPECT_EQ(form->CurrentPPI(), 96);
    form->SetBounds(30, 30, 300, 200);
    form->SetClientWidth(400);
    form->SetClientHeight(300);
    auto *button = NewComponent<TORBButton>(form.get());
    EXPECT_EQ(button->CurrentPPI(), dpi);
    button->SetParent(form.get());
    EXPECT_EQ(button->CurrentPPI(), 96);
    button->SetBounds(100, 248, 120, 32);
    auto *label = NewComponent<TORBLabel>(form.get());
    label->SetParent(form.get());
    label->SetCaption(L"Label text");
    // Its own font from here on, taken from the form at the form's DPI.
    label->Font()->SetColor(clMaroon);
    // At 96 DPI the form's font (the application's at the form's DPI) and the fonts its
    // controls took from it are 8 points of 96 DPI, the label's own one too.
    EXPECT_EQ(form->Font()->Height(), EightPointsAt(96));
    EXPECT_EQ(label->Font()->Height(), EightPointsAt(96));
    EXPECT_EQ(button->Font()->Height(), EightPointsAt(96));
    form->Show();
    Settle();
    // Shown, the text grows with the form to 8 points at the screen's DPI, not once more (12
    // points at 144). Within a pixel: the height is moved through 96 DPI, as every length is.
    EXPECT_NEAR(form->Font()->Height(), EightPointsAt(dpi), 1);
    EXPECT_NEAR(label->Font()->Height(), EightPointsAt(dpi), 1);
    EXPECT_EQ(button->Font()->Height(), form->Font()->Height());
    EXPECT_EQ(form->CurrentPPI(), dpi);
    EXPECT_EQ(form->ClientWidth(), MulDiv(400, dpi, 96));
    EXPECT_EQ(form->ClientHeight(), MulDiv(300, dpi, 96));
    EXPECT_EQ(button->CurrentPPI(), dpi);
    EXPECT_EQ(Text(button->BoundsRect()),
              Text(RECT{MulDiv(100, dpi, 96), MulDiv(248, dpi, 96), MulDiv(220, dpi, 96), MulDiv(280, dpi, 96)}));
}
