// Labels and validation labels on a real form: the style's switches, layout and auto size,
// text effects (counted through the drawing calls), the hyperlink's colour, cursor and click,
// the validation icon read back from the window, and the separator line.
#include "ORB.UI.Labels.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.FontCache.h"
#include "ORB.UI.Buttons.Tests.Skin.h"
#include "ORB.Utils.Shell.h"

#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"
#include "TestShellOpens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;
using namespace test_skin;

namespace {

// Records the colour of every caption drawn.
class TRecordingLabel : public TORBLabel {
public:
    using TORBLabel::TORBLabel;
    // Colours in the order DrawText was called during one paint; tests clear it before a capture.
    std::vector<TColor> Drawn;
    using TORBLabel::Paint;

protected:
    // Records the colour, then draws as the base class does, so pictures stay the same as with a
    // plain label.
    void DrawText(TCanvas *canvas, RECT &r, TColor color) override {
        Drawn.push_back(color);
        TORBLabel::DrawText(canvas, r, color);
    }
};

using test_shell::Opened;
using test_shell::RecordOpen;

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSkin = MakeFlatSkin(false);
        FForm = MakeForm(420, 320);
        FForm->SetColor(clWhite);
        FForm->Show();
    }
    // The form, and the labels on it that use the skin, go before the skin they point to.
    void TearDown() override {
        FForm.reset();
        FSkin.reset();
    }
    // Creates a label on the form, attaches the fixture's skin, then sets the caption; the caption
    // is set with the skin already in place.
    template <typename T> T *Add(RECT bounds, const std::wstring &caption) {
        T *label = MakeChild<T>(FForm.get(), bounds);
        label->SetResourceCollection(FSkin.get());
        label->SetCaption(caption);
        return label;
    }
    // The size of a caption in the form's font, with no effect, line or icon added; the tests
    // derive their expected sizes from it. The lock holds the shared measuring canvas until the
    // size is read.
    SIZE PlainSize(const std::wstring &caption) {
        TORBMeasureCanvasLock lock;
        obSetCanvasFont(lock.Canvas(), FForm->Font());
        return obTextSize(lock.Canvas(), caption);
    }

    TOwned<TORBCustomResourceCollection> FSkin;
    TOwned<TForm> FForm;
};

} // namespace

TEST_F(LabelTest, StyleSwitches) {
    auto *label = Add<TORBLabel>({10, 10, 200, 30}, L"Caption");
    TORBStyleLabel *style = label->Style();
    // The effect size is held within -10..10: 25 becomes 10, -25 becomes -10, and 10, -3 and 0
    // stay as they are.
    const std::pair<int32_t, int32_t> sizes[] = {{25, 10}, {-25, -10}, {10, 10}, {-3, -3}, {0, 0}};
    for (const auto &[set, kept] : sizes) {
        style->SetEffectSize(set);
        EXPECT_EQ(style->EffectSize(), kept);
    }
    // ShowLine and WordWrap exclude each other: setting WordWrap turns ShowLine off, and setting
    // ShowLine again turns WordWrap off.
    style->SetShowLine(true);
    style->SetWordWrap(true);
    EXPECT_FALSE(style->ShowLine());
    style->SetShowLine(true);
    EXPECT_FALSE(style->WordWrap());

    auto copy = New<TORBStyleLabel>(nullptr);
    style->SetEffect(TORBLabelEffect::sleShadow);
    style->SetEffectSize(-4);
    copy->Assign(style);
    EXPECT_EQ(copy->Effect(), TORBLabelEffect::sleShadow);
    EXPECT_EQ(copy->EffectSize(), -4);
    EXPECT_TRUE(copy->ShowLine());
}

// A contour of size 2 draws eight shifted copies and widens and heightens the auto size by 2 on
// each side: plain + 4.
TEST_F(LabelTest, ContourDrawsTheCaptionEightTimesInTheShadowColourAndGrowsTheAutoSize) {
    auto *label = Add<TRecordingLabel>({10, 10, 200, 40}, L"Outlined");
    label->Style()->SetEffect(TORBLabelEffect::sleContour);
    label->Style()->SetEffectSize(2);
    label->SetAutoSize(true);
    const SIZE plain = PlainSize(L"Outlined");
    EXPECT_EQ(label->Width(), plain.cx + 4);
    EXPECT_EQ(label->Height(), plain.cy + 4);

    label->Drawn.clear();
    // Paints the form once; the label records every DrawText call of that paint.
    Capture(FForm.get());
    const TColor shadow = label->Style()->ColorShadow()->GetAsColor();
    const TColor text = label->Style()->ColorText()->GetAsColor();
    // Nine draws: eight in the shadow colour around the text, then the text itself in its own
    // colour.
    ASSERT_EQ(label->Drawn.size(), 9u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(label->Drawn[i], shadow);
    EXPECT_EQ(label->Drawn[8], text);

    label->Style()->SetEffect(TORBLabelEffect::sleShadow);
    label->Drawn.clear();
    Capture(FForm.get());
    // The shadow effect draws once in the shadow colour and once in the text colour.
    EXPECT_EQ(label->Drawn, (std::vector<TColor>{shadow, text}));
}

TEST_F(LabelTest, LayoutFollowsBothAlignments) {
    // Client size 200x40 (210-10, 50-10), against which each expected rectangle is worked out.
    auto *label = Add<TORBLabel>({10, 10, 210, 50}, L"Text");
    const SIZE size = PlainSize(L"Text");
    struct TCase {
        TAlignment H;
        TVerticalAlignment V;
        RECT Expected;
    };
    // Centred, the left edge is (200 - cx) / 2 with integer division; for cx 25 that is 87, and
    // the right edge is 87 + 25.
    const TCase cases[] = {
        {TAlignment::taLeftJustify, TVerticalAlignment::taAlignTop, {0, 0, size.cx, size.cy}},
        {TAlignment::taRightJustify, TVerticalAlignment::taAlignBottom, {200 - size.cx, 40 - size.cy, 200, 40}},
        {TAlignment::taCenter,
         TVerticalAlignment::taVerticalCenter,
         {(200 - size.cx) / 2, (40 - size.cy) / 2, (200 - size.cx) / 2 + size.cx, (40 - size.cy) / 2 + size.cy}},
    };
    for (const TCase &c : cases) {
        label->SetAlignment(c.H);
        label->SetAlignmentVert(c.V);
        const RECT r = label->TextRect();
        EXPECT_TRUE(EqualRect(&r, &c.Expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        // The line rectangle spans the full client width and is 2 pixels high, whatever the text
        // alignment.
        const RECT line = label->LineRect();
        EXPECT_EQ(line.left, 0);
        EXPECT_EQ(line.right, 200);
        EXPECT_EQ(line.bottom - line.top, 2);
    }
}

// With a line, auto size keeps the given width of 250-10 = 240 and takes only the text's height.
TEST_F(LabelTest, ShowLineKeepsTheWidthAndWordWrapMeasuresWithinIt) {
    auto *label = Add<TORBLabel>({10, 10, 250, 60}, L"Section");
    label->Style()->SetShowLine(true);
    label->SetAutoSize(true);
    EXPECT_EQ(label->Width(), 240);
    EXPECT_EQ(label->Height(), PlainSize(L"Section").cy);

    auto *wrapped = Add<TORBLabel>({10, 100, 70, 120}, L"one two three four five six");
    wrapped->Style()->SetWordWrap(true);
    wrapped->SetAutoSize(true);
    // Word wrap keeps the width of 70-10 = 60 and grows the height instead: at least three text
    // lines here.
    EXPECT_EQ(wrapped->Width(), 60);
    EXPECT_GE(wrapped->Height(), 3 * PlainSize(L"one").cy);
}

TEST_F(LabelTest, LineLeavesAGapAroundTheText) {
    auto *label = Add<TORBLabel>({10, 10, 310, 30}, L"Group");
    label->Style()->SetShowLine(true);
    const TPicture picture = Capture(FForm.get());
    const RECT line = label->LineRect();
    const RECT text = label->TextRect();
    // The line's row in form coordinates; the label's left and top are both 10.
    const int y = 10 + line.top;
    const COLORREF line1 = TextColors(false).Line1;
    EXPECT_EQ(picture.At(10 + text.right + 20, y), line1);
    // Two pixels after the text is still the white form background, and five pixels after is line
    // colour, so the line starts a few pixels after the text ends.
    EXPECT_EQ(picture.At(10 + text.right + 2, y), RGB(255, 255, 255)); // within the 4-pixel gap
    EXPECT_EQ(picture.At(10 + text.right + 5, y), line1);
}

TEST_F(LabelTest, HyperlinkCursorColourHitAndClick) {
    Opened().clear();
    const auto previous = obSetShellExecuteFunc(&RecordOpen);
    auto *label = Add<TRecordingLabel>({10, 10, 310, 30}, L"Visit us");
    // With no URL the cursor is the default one; setting a URL switches to the hand, and clearing
    // it switches back.
    EXPECT_EQ(label->Cursor(), crDefault);
    label->SetURL(L"https://example.org/");
    EXPECT_EQ(label->Cursor(), crHandPoint);
    label->SetURL(L"");
    EXPECT_EQ(label->Cursor(), crDefault);
    label->SetCursor(crHelp);
    label->SetURL(L"https://example.org/");
    // A cursor chosen before the URL is set is not replaced by the hand.
    EXPECT_EQ(label->Cursor(), crHelp); // chosen explicitly: kept
    label->SetCursor(crHandPoint);

    // Only the text answers the mouse.
    const RECT text = label->TextRect();
    // CM_HITTEST answers non-zero inside the text rectangle and 0 beside it, so the rest of the
    // label lets the mouse pass.
    EXPECT_NE(label->Perform(CM_HITTEST, 0, MAKELPARAM(text.left + 1, text.top + 1)), 0);
    EXPECT_EQ(label->Perform(CM_HITTEST, 0, MAKELPARAM(text.right + 10, text.top + 1)), 0);

    const TColor hyperlink = label->Style()->ColorTextHyperlink()->GetAsColor();
    // The hyperlink colour is used only while the mouse is over the label.
    EXPECT_NE(label->TextColor(), hyperlink);
    label->MouseEnter();
    EXPECT_EQ(label->TextColor(), hyperlink);
    label->MouseLeave();

    label->Click();
    ASSERT_EQ(Opened().size(), 1u); // under Wine the browser helper gets the URL
    EXPECT_NE(Opened()[0].find(L"https://example.org/"), std::wstring::npos) << Opened()[0];
    int clicks = 0;
    // With an OnClick handler set, a click runs the handler, and the URL is not opened again.
    label->SetOnClick([&clicks](TObject *) { ++clicks; });
    label->Click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Opened().size(), 1u); // OnClick takes the click instead

    // An explicit font colour wins in every state, hover included.
    label->Font()->SetColor(clGreen);
    // An explicit font colour is returned as is, over the hyperlink hover colour and over the
    // disabled state.
    EXPECT_EQ(label->TextColor(), clGreen);
    label->MouseEnter();
    EXPECT_EQ(label->TextColor(), clGreen);
    label->MouseLeave();
    label->SetEnabled(false);
    EXPECT_EQ(label->TextColor(), clGreen);
    obSetShellExecuteFunc(previous);
}

// With no URL and no OnClick, a click moves the focus to the attached control, and the attached
// control follows the label's visibility.
TEST_F(LabelTest, ClickFocusesTheSubControlWhenThereIsNothingElseToDo) {
    auto *label = Add<TORBLabel>({10, 10, 310, 30}, L"Name:");
    auto *edit = MakeChild<TColorPanel>(FForm.get(), {0, 50, 100, 70});
    edit->SetTabStop(true);
    label->SubControl()->SetControl(edit);
    // The edit stands at the right of the label's bounds; the caption keeps what is left.
    EXPECT_EQ(edit->Left(), 210);
    EXPECT_EQ(edit->Top(), 10);
    // The caption keeps the label's 300 width minus the control's 100 and a 5-pixel gap, 195 in
    // all.
    EXPECT_LE(label->TextRect().right, 300 - 100 - 5);
    label->Click();
    EXPECT_TRUE(edit->Focused());
    label->SetVisible(false);
    EXPECT_FALSE(edit->Visible());
}

TEST_F(LabelTest, TransparencyDecidesOpacity) {
    auto *label = Add<TORBLabel>({10, 10, 110, 30}, L"Opaque?");
    // A label is transparent by default, so it is not opaque until Transparent is turned off.
    EXPECT_FALSE(label->ControlStyle().Contains(TControlStyleItem::csOpaque));
    label->SetTransparent(false);
    EXPECT_TRUE(label->ControlStyle().Contains(TControlStyleItem::csOpaque));
    // A content colour with alpha 128 makes it non-opaque again, even though Transparent is off.
    label->Style()->ColorContent()->SetValue(obMakeAlphaColor(128, 255, 0, 0));
    EXPECT_FALSE(label->ControlStyle().Contains(TControlStyleItem::csOpaque));
}

TEST_F(LabelTest, ValidationLabelDrawsItsIconFrameAndIsAtLeastAsHighAsIt) {
    auto *label = Add<TORBValidationLabel>({10, 10, 300, 40}, L"");
    // Auto size is on from the start, and even an empty caption keeps the label at least as high
    // as the 16-pixel icon.
    EXPECT_TRUE(label->AutoSize());
    EXPECT_GE(label->Height(), 16);
    label->SetCaption(L"Folder is not empty");
    // Icon width 16 plus a gap of 5 pixels before the text.
    const int32_t indent = 16 + 5;
    EXPECT_EQ(label->TextRect().left, indent);
    // The auto width is the caption's plain width plus that 21-pixel indent.
    EXPECT_EQ(label->Width(), PlainSize(L"Folder is not empty").cx + indent);
    const TORBValidationLabelIcon icons[] = {TORBValidationLabelIcon::vliSuccess, TORBValidationLabelIcon::vliError,
                                             TORBValidationLabelIcon::vliInformation};
    for (TORBValidationLabelIcon icon : icons) {
        label->SetIcon(icon);
        const TPicture picture = Capture(FForm.get());
        const int y = 10 + label->Height() / 2;
        // The pixel 8 in from the label's left, half way down, must carry the frame colour for
        // this icon's index in the skin's icon texture.
        EXPECT_EQ(picture.At(10 + 8, y), FrameColor(tkIcons, static_cast<int32_t>(icon), false));
    }
}

TEST(LabelStyles, ReadOnlyIdentifiersTheDefaultSkinsHold) {
    // identifier -> whether the label style lets it carry alpha
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"Labels.Colors.Background", true},     {L"Labels.Colors.Line1", true},
        {L"Labels.Colors.Line2", true},          {L"Labels.Colors.TextShadow", false},
        {L"Labels.Colors.Text", false},          {L"Labels.Colors.TextDisabled", false},
        {L"Labels.Colors.TextHyperlink", false}, {L"Labels.Textures.Icons", true},
    };
    // Only the style is built; no skin is attached, so only the default identifiers and the alpha
    // flags are read.
    auto style = New<TORBStyleValidationLabel>(nullptr);
    std::vector<std::pair<std::wstring, bool>> seen;
    style->Enumerate([&](TORBResource *resource) {
        auto *color = dynamic_cast<TORBResourceColor *>(resource);
        // Resources that are not colours, such as the icon texture, are recorded as true.
        seen.push_back({resource->DefaultID(), color ? color->SupportsAlpha() : true});
    });
    EXPECT_EQ(seen, expected);
}

TEST(LabelStyles, EveryResourceIsFoundInTheDefaultSkins) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = LoadDefaultSkin(dark);
        auto style = New<TORBStyleValidationLabel>(nullptr);
        style->SetCollection(skin.get());
        style->Enumerate([](TORBResource *resource) {
            // The wide identifier is narrowed character by character for the failure message only.
            const std::string id(resource->DefaultID().begin(), resource->DefaultID().end());
            // A resource whose identifier the skin does not hold has no master.
            EXPECT_NE(resource->Master(), nullptr) << id << " is not in the skin";
        });
        // The icon texture of both default skins must hold five frames.
        EXPECT_EQ(style->Icons()->FrameCount(), 5);
        // Detached before the skin goes out of scope at the end of the iteration.
        style->SetCollection(nullptr);
    }
}
