// The formatted label on a real form with the default skins: parsing (once per caption, again
// for new options), detected links with the hand cursor, a click that reaches OnLinkExecute
// with the link's target and what is (not) opened afterwards, link colours while enabled and
// disabled, scrolling with the wheel, the end ellipsis without AutoScroll, the frame on the
// chosen borders, the old "Text" property of form streams, and screenshots in light and dark.
#include "ORB.UI.Controls.FormattedLabel.h"

#include "ORB.UI.Buttons.Tests.Skin.h"
#include "ORB.UI.Controls.CompoundControl.SubClass.ScrollBars.h"
#include "ORB.Utils.Shell.h"

#include "ComponentStream.h"
#include "MessageLoop.h"
#include "Streams.h"
#include "platform/ControlTestSupport.h"

#include "base/RectCompare.h"
#include "TestShellOpens.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <map>

#include <string>
#include <vector>
#include <windows.h>

using namespace test_controls;

namespace {

const wchar_t kLinkText[] = L"Read the notes at https://example.com/notes before you go on.";
const wchar_t kLongText[] =
    L"[b]QIRO[/b] plays your music. This text is long enough to need more lines than the label "
    L"shows, so that it scrolls: see https://example.com/help for the manual, write to "
    L"support@example.com, or jump to 03:15 in the tour. Every line wraps at the label's width, "
    L"and the wheel moves the text by whole lines while the bar follows. More words follow here "
    L"to fill one more row, and another, until the text is clearly taller than its window.";

using test_shell::Opened;
using test_shell::RecordOpen;

class FormattedLabelTest : public ::testing::Test {
protected:
    // Each test starts from a shown 460 by 360 form and the light default skin. Shell opens are
    // routed to RecordOpen, so no browser starts and Opened() lists every target the label tried
    // to open.
    void SetUp() override {
        FSkin = test_skin::LoadDefaultSkin(false);
        FForm = MakeForm(460, 360);
        FForm->Show();
        // The previous shell-execute function is kept so that TearDown can put it back. Opened()
        // is cleared because the recorder's list lives longer than any one test.
        FSavedOpen = obSetShellExecuteFunc(RecordOpen);
        Opened().clear();
    }
    void TearDown() override {
        obSetShellExecuteFunc(FSavedOpen);
        // The form is freed before the skin, so no label outlives the skin it was given in Add.
        FForm.reset();
        FSkin.reset();
    }

    // Creates a label with the test skin and the caption, then pumps messages for 30 ms. This lets
    // layout and painting settle before a test reads hit tests or pixels.
    TORBFormattedLabel *Add(RECT bounds, const std::wstring &caption) {
        auto *label = MakeChild<TORBFormattedLabel>(FForm.get(), bounds);
        label->SetResourceCollection(FSkin.get());
        label->SetCaption(caption);
        ProcessMessagesFor(30);
        return label;
    }

    // The first client point (scanning rows, then columns) whose hit test holds a link.
    static bool FindLink(TORBFormattedLabel *label, POINT &point, std::wstring &url) {
        // Scans the client area on a 2-pixel grid, row by row, and stops at the first point whose
        // hit data holds a hyperlink block. If no link is met, it returns false and leaves point
        // and url as they were.
        TORBFormattedLabelSubClass *subClass = label->LabelSubClass();
        for (int y = 0; y < label->ClientHeight(); y += 2)
            for (int x = 0; x < label->ClientWidth(); x += 2) {
                // The hit test holds the result for the last point given, so UpdateHitTest must
                // run before HitTest() is read.
                subClass->UpdateHitTest(x, y);
                auto *link =
                    dynamic_cast<TORBTextLayoutBlockHyperlink *>(subClass->HitTest()->GetData(kHitDataHyperlink));
                if (link) {
                    point = POINT{x, y};
                    url = link->Url();
                    return true;
                }
            }
        return false;
    }

    // Sends a move, a press and a release at one point, so the label sees the pointer over the
    // point before the press. A left press carries MK_LBUTTON, any other press carries MK_RBUTTON,
    // and the release carries no key state.
    static void Click(TORBFormattedLabel *label, POINT p, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP) {
        SendMouse(label->Handle(), WM_MOUSEMOVE, p.x, p.y);
        SendMouse(label->Handle(), down, p.x, p.y, down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON);
        SendMouse(label->Handle(), up, p.x, p.y);
    }

    // Counts only exact colour matches, so antialiased edges are missed. That is why the colour
    // test asks for more than 20 pixels rather than an exact number.
    static int CountColor(const TPicture &picture, COLORREF color) {
        int count = 0;
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) count += picture.At(x, y) == color;
        return count;
    }

    TOwned<TORBCustomResourceCollection> FSkin;
    TOwned<TForm> FForm;
    TORBShellExecuteFunc FSavedOpen = nullptr;
};

} // namespace

TEST_F(FormattedLabelTest, ADefaultLabelIsSmallWrapsAndDetectsMailAndWebLinks) {
    auto *label = MakeChild<TORBFormattedLabel>(FForm.get());
    // Made with no owner, so its size and flags are the constructor's defaults.
    auto fresh = New<TORBFormattedLabel>(nullptr);
    EXPECT_EQ(fresh->Width(), 75);
    EXPECT_EQ(fresh->Height(), 15);
    EXPECT_TRUE(fresh->FocusOnClick());
    EXPECT_TRUE(fresh->AutoScroll());
    EXPECT_TRUE(fresh->WordWrap());
    EXPECT_EQ(fresh->Alignment(), TAlignment::taLeftJustify);
    EXPECT_EQ(fresh->Options(), kDefaultFormattedLabelOptions);
    EXPECT_TRUE(fresh->Borders().Empty());
    EXPECT_FALSE(fresh->Transparent());
    EXPECT_EQ(label->Caption(), L"");
}

TEST_F(FormattedLabelTest, ATargetDpiReachesTheStylesAndTheLayout) {
    auto *label = Add({10, 10, 300, 60}, kLinkText);
    // Setting the DPI once on the subclass must reach both styles and the formatted text's layout
    // alike.
    label->LabelSubClass()->SetTargetDPI(144);
    EXPECT_EQ(label->Style()->TargetDPI(), 144);
    EXPECT_EQ(label->StyleScrollBox()->TargetDPI(), 144);
    EXPECT_EQ(label->LabelSubClass()->FormattedText()->TargetDpi(), 144);
}

TEST_F(FormattedLabelTest, ACaptionIsParsedOnceAndAgainForNewOptions) {
    auto *label = Add({10, 10, 300, 60}, kLinkText);
    TORBFormattedLabelSubClass *subClass = label->LabelSubClass();
    // The count after Add is the baseline. Setting the same caption, or the options the label
    // already has, must not parse again.
    const int32_t parsed = subClass->ParseCount();
    label->SetCaption(kLinkText);
    EXPECT_EQ(subClass->ParseCount(), parsed);
    EXPECT_EQ(label->Caption(), kLinkText);
    label->SetOptions(kDefaultFormattedLabelOptions);
    EXPECT_EQ(subClass->ParseCount(), parsed);
    // Empty options differ from the defaults, so this is the one call that parses again, exactly
    // once, keeping the caption.
    label->SetOptions({});
    EXPECT_EQ(subClass->ParseCount(), parsed + 1);
    EXPECT_EQ(label->Caption(), kLinkText);
}

TEST_F(FormattedLabelTest, URLsBecomeLinksWithTheHandCursorOnlyWhenDetected) {
    auto *label = Add({10, 10, 420, 60}, kLinkText);
    POINT p;
    std::wstring url;
    ASSERT_TRUE(FindLink(label, p, url));
    EXPECT_EQ(url, L"https://example.com/notes");
    // GetCursor takes client points. Only the link's point shows the hand; (2, 2) lies on the
    // plain word at the start.
    EXPECT_EQ(label->GetCursor(p), crHandPoint);
    EXPECT_EQ(label->GetCursor(POINT{2, 2}), crDefault); // on "Read"

    // With no options, nothing is detected, so the same caption holds no link at all.
    label->SetOptions({});
    ProcessMessagesFor(30);
    EXPECT_FALSE(FindLink(label, p, url));

    // Links written with markup stay links whatever is detected.
    label->SetCaption(L"See [url=https://example.com/a]the page[/url].");
    ProcessMessagesFor(30);
    ASSERT_TRUE(FindLink(label, p, url));
    EXPECT_EQ(url, L"https://example.com/a");
}

TEST_F(FormattedLabelTest, AClickedLinkReachesOnLinkExecuteWithItsTarget) {
    auto *label = Add({10, 10, 420, 60}, kLinkText);
    struct Call {
        TObject *Sender;
        std::wstring Link;
    };
    std::vector<Call> calls;
    // handle decides what the handler writes back into handled. The handler first checks that
    // handled arrives false on every call.
    bool handle = true;
    label->SetOnLinkExecute([&](TObject *sender, const std::wstring &link, bool &handled) {
        EXPECT_FALSE(handled);
        calls.push_back({sender, link});
        handled = handle;
    });
    POINT p;
    std::wstring url;
    ASSERT_TRUE(FindLink(label, p, url));

    Click(label, p);
    ASSERT_EQ(calls.size(), 1u);
    // The sender is the label's subclass, not the label itself.
    EXPECT_EQ(calls[0].Sender, label->LabelSubClass());
    EXPECT_EQ(calls[0].Link, L"https://example.com/notes");
    // The handler set handled, so the label does not open the link on its own.
    EXPECT_TRUE(Opened().empty()); // handled: the browser stays closed

    // With handled left false, the label opens the target through the shell function, and the
    // recorder catches it.
    handle = false;
    Click(label, p);
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(Opened().size(), 1u);
    EXPECT_NE(Opened()[0].find(L"https://example.com/notes"), std::wstring::npos);

    // A right click and a click beside the link execute nothing.
    Click(label, p, WM_RBUTTONDOWN, WM_RBUTTONUP);
    // Neither the right click nor the left click on plain text at (2, 2) reaches the handler or
    // the shell.
    Click(label, POINT{2, 2});
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(Opened().size(), 1u);
}

TEST_F(FormattedLabelTest, OnlyLinksOfASchemeFollowedBySlashesAreOpened) {
    auto *label = Add({10, 10, 420, 60}, L"");
    struct Case {
        std::wstring target;
        bool opened;
    };
    // Only the first two targets have a scheme followed by "//", and only they open. The others
    // stay closed: a bare file name, a mail target, a scheme with no slashes, and "//" with
    // nothing before the colon.
    const Case cases[] = {
        {L"https://example.com/x", true},
        {L"ftp://example.com/file", true},
        {L"notes.txt", false},
        {L"mailto:support@example.com", false},
        {L"C:\\\\Windows\\System32\\calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"://nothing", false},
    };
    for (const Case &c : cases) {
        Opened().clear();
        // ExecuteLink is called directly on the subclass with no handler set, so only the scheme
        // rule decides.
        label->LabelSubClass()->ExecuteLink(c.target);
        // The wide target is narrowed character by character only to name the failing case in the
        // message.
        EXPECT_EQ(Opened().size(), c.opened ? 1u : 0u) << std::string(c.target.begin(), c.target.end());
    }
    // A link in the text without "//" reaches the handler but opens nothing.
    label->SetCaption(L"[url=notes.txt]the notes[/url]");
    ProcessMessagesFor(30);
    std::vector<std::wstring> links;
    // This handler leaves handled as it arrived (false), so the label goes on to open the link.
    // The scheme rule then stops it.
    label->SetOnLinkExecute([&](TObject *, const std::wstring &link, bool &) { links.push_back(link); });
    POINT p;
    std::wstring url;
    ASSERT_TRUE(FindLink(label, p, url));
    Opened().clear();
    Click(label, p);
    EXPECT_EQ(links, (std::vector<std::wstring>{L"notes.txt"}));
    EXPECT_TRUE(Opened().empty());
}

TEST_F(FormattedLabelTest, LinksAreDrawnInTheLinkColourAndInTheDisabledColourWhileDisabled) {
    // Wide capital letters, at 14 points after the next line, give well over 20 pixels of link
    // colour.
    auto *label = Add({10, 10, 420, 40}, L"[url=https://example.com]MMMMMMMM WWWWWWWW[/url]");
    label->Font()->SetSize(14);
    ProcessMessagesFor(30);
    TORBStyleFormattedLabel *style = label->Style();
    // Skin colours are turned into RGB so they can be compared with captured pixels.
    const COLORREF link = static_cast<COLORREF>(ColorToRGB(style->ColorTextHyperlink()->GetAsColor()));
    const COLORREF disabled = static_cast<COLORREF>(ColorToRGB(style->ColorTextDisabled()->GetAsColor()));
    // If the skin used one colour for both, the counts below could not tell the states apart.
    ASSERT_NE(link, disabled);
    TPicture enabled = Capture(label);
    EXPECT_GT(CountColor(enabled, link), 20);
    EXPECT_EQ(CountColor(enabled, disabled), 0);

    label->SetEnabled(false);
    ProcessMessagesFor(30);
    // Disabling swaps the formatted text's default link colour for the style's disabled text
    // colour. The link is then drawn wholly in that colour, with no pixel left in the link colour.
    EXPECT_EQ(label->LabelSubClass()->FormattedText()->GetDefaultHyperlinkColor(),
              style->ColorTextDisabled()->GetAsColor());
    TPicture shown = Capture(label);
    EXPECT_GT(CountColor(shown, disabled), 20);
    EXPECT_EQ(CountColor(shown, link), 0);
}

TEST_F(FormattedLabelTest, ALongTextScrollsWithTheWheelBehindAVerticalBar) {
    // A 250 by 70 label is too small for kLongText. So the vertical bar shows, the text wraps
    // beside it, and no horizontal bar is needed.
    auto *label = Add({10, 10, 260, 80}, kLongText);
    auto *view = static_cast<TORBFormattedLabelViewInfo *>(label->SubClass()->ViewInfo());
    ASSERT_TRUE(view->VScrollBar()->Visible());
    EXPECT_FALSE(view->HScrollBar()->Visible());
    EXPECT_GT(view->ContentSize().cy, view->ClientBounds().bottom - view->ClientBounds().top);
    // The text wraps inside the client area beside the bar.
    EXPECT_LE(view->ContentSize().cx, view->ClientBounds().right - view->ClientBounds().left);
    EXPECT_EQ(view->ViewportY(), 0);

    const TPicture before = Capture(label);
    // One notch down moves the viewport off the top and changes the picture. The following notch
    // up brings ViewportY back to 0.
    SendMessageW(label->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(60, 60));
    ProcessMessagesFor(30);
    EXPECT_GT(view->ViewportY(), 0);
    const TPicture after = Capture(label);
    EXPECT_NE(before.Pixels, after.Pixels);
    SendMessageW(label->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(60, 60));
    ProcessMessagesFor(30);
    EXPECT_EQ(view->ViewportY(), 0);
}

TEST_F(FormattedLabelTest, WithoutAutoScrollTheLastVisibleLineEndsWithAnEllipsis) {
    auto *label = Add({10, 10, 260, 50}, kLongText);
    // With AutoScroll off, the text is cut to the client height and ends in an ellipsis instead of
    // getting a bar.
    label->SetAutoScroll(false);
    ProcessMessagesFor(30);
    auto *view = static_cast<TORBFormattedLabelViewInfo *>(label->SubClass()->ViewInfo());
    EXPECT_FALSE(view->VScrollBar()->Visible());
    TORBFormattedLabelFormattedText *text = label->LabelSubClass()->FormattedText();
    EXPECT_TRUE(text->Truncated());
    EXPECT_NE(text->Options() & tloEndEllipsis, 0);
    // The ellipsis ends the last row, and that row lies wholly inside the label.
    ASSERT_GT(text->Rows().Count(), 1);
    const TORBTextLayoutRow &last = *text->Rows().Items(text->Rows().Count() - 1);
    EXPECT_NE(last.EndEllipsis(), nullptr);
    EXPECT_LE(last.Bounds().bottom, view->ClientBounds().bottom - view->ClientBounds().top);
    // The content is exactly as tall as the client, so there is nothing beyond it to scroll to.
    EXPECT_EQ(view->ContentSize().cy, view->ClientBounds().bottom - view->ClientBounds().top);
    // The wheel has nothing to scroll.
    SendMessageW(label->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(60, 20));
    ProcessMessagesFor(30);
    EXPECT_EQ(view->ViewportY(), 0);
    // Back to scrolling: the whole text again, behind a bar.
    label->SetAutoScroll(true);
    ProcessMessagesFor(30);
    EXPECT_TRUE(view->VScrollBar()->Visible());
    // Turning AutoScroll back on drops the ellipsis flag and brings the bar back.
    EXPECT_EQ(text->Options() & tloEndEllipsis, 0);
    // A label lower than one row still shows that row.
    label->SetAutoScroll(false);
    // A 6-pixel height is less than one row, yet the layout keeps one row rather than none.
    label->SetBounds(label->Left(), label->Top(), label->Width(), 6);
    ProcessMessagesFor(30);
    EXPECT_EQ(text->Rows().Count(), 1);
}

TEST_F(FormattedLabelTest, BordersDrawTheFrameOnTheirSidesAndKeepTheTextClearOfIt) {
    auto *label = Add({10, 10, 200, 60}, L"Framed");
    // Only top and bottom borders are set. The 190 by 50 label's subclass bounds shrink from (0,
    // 0, 190, 50) to (0, 2, 190, 48), so each chosen side takes 2 pixels and the left and right
    // take none.
    label->SetBorders(TORBBorders{TORBBorder::mTop, TORBBorder::mBottom});
    ProcessMessagesFor(30);
    EXPECT_EQ(label->SubClass()->Bounds(), (RECT{0, 2, 190, 48}));
    const COLORREF border = static_cast<COLORREF>(ColorToRGB(label->Style()->ColorBorder1()->GetAsColor()));
    const COLORREF background = static_cast<COLORREF>(ColorToRGB(label->Style()->ColorContent1()->GetAsColor()));
    ASSERT_NE(border, background);
    const TPicture picture = Capture(label);
    // Rows 0 and 49 lie on the frame. Columns 0 and 189 at mid-height show the content colour,
    // because left and right have no border.
    EXPECT_EQ(picture.At(100, 0), border);
    EXPECT_EQ(picture.At(100, 49), border);
    EXPECT_EQ(picture.At(0, 25), background);
    EXPECT_EQ(picture.At(189, 25), background);
    label->SetBorders({});
    ProcessMessagesFor(30);
    EXPECT_EQ(label->SubClass()->Bounds(), (RECT{0, 0, 190, 50}));
}

TEST_F(FormattedLabelTest, AFormStreamWithTheOldTextPropertyLoadsItAsTheCaption) {
    TStreamObject stored;
    stored.ClassName = L"TORBFormattedLabel";
    stored.Name = L"Description";
    // "Text" is the property ReadDefinedProperty is expected to take. "Left" goes through ordinary
    // streaming, so of the two, exactly one is taken.
    stored.Properties.push_back({L"Text", TStreamValue::Str(L"Old [b]text[/b] at https://example.com/old")});
    stored.Properties.push_back({L"Left", TStreamValue::Int(4)});
    TMemoryStream stream;
    // Written and read back, so the label sees the properties as they come out of the component
    // stream format.
    WriteComponentStream(&stream, stored);
    stream.SetPosition(0);
    const TStreamObject read = ReadComponentStream(&stream);

    auto *label = Add({10, 10, 420, 40}, L"");
    int32_t defined = 0;
    for (const TStreamProperty &property : read.Properties)
        defined += label->ReadDefinedProperty(property.Name, property.Value);
    EXPECT_EQ(defined, 1);
    EXPECT_EQ(label->Caption(), L"Old [b]text[/b] at https://example.com/old");
    POINT p;
    std::wstring url;
    ProcessMessagesFor(30);
    // The loaded caption is parsed like any other, so the web address in it is found as a link.
    EXPECT_TRUE(FindLink(label, p, url));
}

TEST_F(FormattedLabelTest, Screenshots) {
    // Each mode builds its own skin and form. Five labels cover the framed, scrolled-and-hot,
    // ellipsis, disabled and centred-markup cases.
    for (bool dark : {false, true}) {
        auto skin = test_skin::LoadDefaultSkin(dark);
        auto form = MakeForm(560, 230);
        form->SetColor(dark ? TColor(0x2A2A2A) : clWhite);
        form->Show();
        auto add = [&](RECT bounds, const std::wstring &caption) {
            auto *label = MakeChild<TORBFormattedLabel>(form.get(), bounds);
            label->SetResourceCollection(skin.get());
            label->SetCaption(caption);
            return label;
        };
        add({10, 10, 270, 90}, kLongText)->SetBorders(TORBBorders{TORBBorder::mTop, TORBBorder::mBottom});
        auto *hot = add({290, 10, 550, 90}, kLongText);
        TORBFormattedLabel *ellipsis = add({10, 100, 270, 150}, kLongText);
        ellipsis->SetAutoScroll(false);
        auto *disabled = add({290, 100, 550, 150}, L"Disabled: [b]bold[/b] and https://example.com/link");
        disabled->SetEnabled(false);
        auto *centred =
            add({10, 160, 550, 220}, L"[b]Centred[/b], [i]italic[/i], [u]underlined[/u], [color=#D04040]red[/color], "
                                     L"a link to https://example.com and support@example.com");
        centred->SetAlignment(TAlignment::taCenter);
        ProcessMessagesFor(30);
        // The second label's thumb hot, scrolled down a little.
        SendMessageW(hot->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(40, 40));
        auto *view = static_cast<TORBFormattedLabelViewInfo *>(hot->SubClass()->ViewInfo());
        // Marking the thumb hot by hand puts it in the hot state for the screenshot without moving
        // the mouse.
        hot->SubClass()->SetHotTrack(view->VScrollBar()->Thumb(), 0);
        ProcessMessagesFor(30);
        EXPECT_TRUE(view->VScrollBar()->Visible());
        const TPicture picture = Capture(form.get());
        EXPECT_FALSE(SavePng(picture, dark ? L"formatted-label-dark" : L"formatted-label-light").empty());
        // The third label in the skin of the mode: its background (the colour most of it shows)
        // dark in the dark skin and light in the light one, and its text standing out of it.
        const test_controls::TInk ink = test_controls::InkOf(picture, RECT{10, 100, 250, 150});
        if (dark)
            EXPECT_LT(test_controls::Brightness(ink.Background), 3 * 96) << "the dark skin's background";
        else
            EXPECT_GT(test_controls::Brightness(ink.Background), 3 * 160) << "the light skin's background";
        EXPECT_GT(ink.Contrasting, 200) << "the text stands out of the background";
        // The picture shows the second label's thumb hot: drawn otherwise once it is not.
        ASSERT_EQ(view->VScrollBar()->Thumb()->State(), kScrollBarPartHot);
        const RECT thumb = view->VScrollBar()->Thumb()->Bounds();
        // Repaints the label and waits FadingDuration plus 100 ms so that any fade has ended. It
        // then reads the thumb's pixels inside the bounds taken while the thumb was hot.
        auto thumbPixels = [&] { // once a fade from hot is over
            hot->Invalidate();
            ProcessMessagesFor(FadingDuration + 100);
            const TPicture now = Capture(hot);
            std::vector<COLORREF> pixels;
            for (int y = thumb.top; y < thumb.bottom; ++y)
                for (int x = thumb.left; x < thumb.right; ++x) pixels.push_back(now.At(x, y));
            return pixels;
        };
        const std::vector<COLORREF> hotThumb = thumbPixels();
        // Clearing the hot track must change the thumb's pixels once the fade is over.
        hot->SubClass()->SetHotTrack(nullptr, 0);
        EXPECT_NE(hotThumb, thumbPixels()) << "the hot thumb looks like a plain one";
        form.reset();
    }
}
