// The rich-text viewer on a real form with the real rich edit control: plain and rich
// streams, the skin's text colour as the default colour, the zoom table and its DPI scaling,
// links opened on a click (through the recording shell seam), the skinned bar following the
// rich edit's scrolling, and screenshots of a licence text in the default skins.
#include "Setup.UI.Controls.h"

#include "Handles.h"
#include "ORB.Utils.Shell.h"

#include "ORB.UI.Buttons.h"
#include "ORB.UI.Forms.h"
#include "TestDefaultSkins.h"
#include "TestKeyboard.h"
#include "TestShellOpens.h"

#include "MessageLoop.h"
#include "Streams.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <windows.h>

using namespace test_controls;

namespace {

const char kLicence[] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
                        "{\\colortbl;\\red200\\green0\\blue0;}"
                        "\\f0\\fs20{\\b Licence Agreement}\\par\\par "
                        "Please read the following terms before installing.\\par "
                        "More at www.example.com/licence today.\\par "
                        "{\\cf1 Red remark}\\par}";

TOwned<TMemoryStream> StreamOf(const std::string &bytes) {
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

class RichViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedOpen = obSetShellExecuteFunc(test_shell::RecordOpen);
        test_shell::Opened().clear();
        FSkin = test_skin::LoadDefaultSkin(true);
        FForm = MakeForm(420, 320);
        FViewer = MakeChild<TORBRichViewer>(FForm.get(), {10, 10, 310, 160});
        FViewer->SetResourceCollection(FSkin.get());
        FViewer->SetScrollBars(TScrollStyle::ssVertical);
        FForm->Show();
        ProcessMessagesFor(20);
    }
    void TearDown() override {
        FForm.reset();
        obSetShellExecuteFunc(FSavedOpen);
    }
    HWND Inner() { return FViewer->InnerViewer()->Handle(); }
    void Load(const std::string &bytes) {
        auto stream = StreamOf(bytes);
        FViewer->LoadFromStream(stream.get());
    }
    std::wstring TextOf() {
        GETTEXTLENGTHEX lengthEx{GTL_DEFAULT, 1200};
        const auto length = SendMessageW(Inner(), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&lengthEx), 0);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        GETTEXTEX get{};
        get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        get.flags = GT_DEFAULT;
        get.codepage = 1200;
        const auto got =
            SendMessageW(Inner(), EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(got));
        return text;
    }
    CHARFORMAT2W FormatAt(LONG start, LONG end) {
        SendMessageW(Inner(), EM_SETSEL, start, end);
        CHARFORMAT2W format{};
        format.cbSize = sizeof(format);
        SendMessageW(Inner(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return format;
    }
    LONG Find(const std::wstring &what) { return static_cast<LONG>(TextOf().find(what)); }
    std::pair<int, int> ZoomOf() {
        int numerator = -1, denominator = -1;
        SendMessageW(Inner(), EM_GETZOOM, reinterpret_cast<WPARAM>(&numerator), reinterpret_cast<LPARAM>(&denominator));
        return {numerator, denominator};
    }
    COLORREF SkinText() { return static_cast<COLORREF>(FViewer->Style()->ColorText()->GetAsColor()); }

    TORBShellExecuteFunc FSavedOpen = nullptr;
    TOwned<TORBCustomResourceCollection> FSkin;
    TOwned<TForm> FForm;
    TORBRichViewer *FViewer = nullptr;
};

} // namespace

TEST_F(RichViewerTest, ThePlainTextStreamShowsAsTextFromItsPosition) {
    auto stream = StreamOf("skipped|Plain licence\r\nSecond line");
    stream->SetPosition(8);
    FViewer->LoadFromStream(stream.get());
    EXPECT_EQ(TextOf(), L"Plain licence\rSecond line");
    EXPECT_EQ(stream->Position(), stream->Size());
    // The plain text takes the skin's text colour too.
    EXPECT_EQ(FormatAt(0, 5).crTextColor, SkinText());
    // No stream leaves the text as it is.
    FViewer->LoadFromStream(nullptr);
    EXPECT_EQ(TextOf(), L"Plain licence\rSecond line");
}

TEST_F(RichViewerTest, RichTextKeepsItsFormattingWithTheSkinsTextColourAsDefault) {
    ASSERT_NE(SkinText(), static_cast<COLORREF>(RGB(0, 0, 0))); // the dark skin: light text
    Load(kLicence);
    EXPECT_EQ(TextOf().rfind(L"Licence Agreement", 0), 0u);
    const CHARFORMAT2W heading = FormatAt(0, 7);
    EXPECT_TRUE(heading.dwMask & CFM_BOLD);
    EXPECT_TRUE(heading.dwEffects & CFE_BOLD);
    EXPECT_EQ(heading.crTextColor, SkinText());
    const LONG plain = Find(L"Please");
    const CHARFORMAT2W body = FormatAt(plain, plain + 6);
    EXPECT_FALSE(body.dwEffects & CFE_BOLD);
    EXPECT_EQ(body.crTextColor, SkinText());
    // A colour the text sets itself stays.
    const LONG red = Find(L"Red remark");
    EXPECT_EQ(FormatAt(red, red + 3).crTextColor, static_cast<COLORREF>(RGB(200, 0, 0)));
}

TEST_F(RichViewerTest, SetZoomMapsPercentToSixtyFourthsAndRefusesTheOutOfRange) {
    struct Case {
        int Percent;
        int Numerator; // 0: refused, the zoom stays at 120 %
    };
    const Case cases[] = {{100, 64},    {150, 96}, {40, 26}, {1, 2},    {200, 128},
                          {6398, 4095}, {0, 0},    {-10, 0}, {6400, 0}, {10000, 0}};
    Load(kLicence);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Percent);
        FViewer->InnerViewer()->SetZoom(120);
        ASSERT_EQ(ZoomOf(), std::make_pair(77, 64));
        FViewer->InnerViewer()->SetZoom(c.Percent);
        if (c.Numerator) {
            EXPECT_EQ(FViewer->InnerViewer()->Zoom(), c.Percent);
            EXPECT_EQ(ZoomOf(), std::make_pair(c.Numerator, 64));
        } else {
            EXPECT_EQ(FViewer->InnerViewer()->Zoom(), 120);
            EXPECT_EQ(ZoomOf(), std::make_pair(77, 64));
        }
    }
    // New content keeps the zoom.
    FViewer->InnerViewer()->SetZoom(150);
    FViewer->SetText(L"replaced");
    EXPECT_EQ(ZoomOf(), std::make_pair(96, 64));
}

TEST_F(RichViewerTest, ADpiChangeScalesTheZoomAndLeavesTheFontsAlone) {
    Load(kLicence);
    EXPECT_EQ(FViewer->InnerViewer()->Zoom(), 100);
    const CHARFORMAT2W before = FormatAt(0, 7);
    FForm->ScaleForPPI(144);
    EXPECT_EQ(FViewer->InnerViewer()->Zoom(), 150);
    EXPECT_EQ(ZoomOf(), std::make_pair(96, 64));
    const CHARFORMAT2W after = FormatAt(0, 7);
    EXPECT_EQ(after.yHeight, before.yHeight);
    EXPECT_EQ(std::wstring(after.szFaceName), std::wstring(before.szFaceName));
    FForm->ScaleForPPI(96);
    EXPECT_EQ(FViewer->InnerViewer()->Zoom(), 100);
    EXPECT_EQ(ZoomOf(), std::make_pair(64, 64));
}

// A viewer whose window is made after its form was scaled up (a monitor of 144 DPI beside a
// screen of 96): the zoom carries the scale, so its plain text keeps the size in points of
// one at 96 DPI and is not scaled a second time through the control's font.
TEST_F(RichViewerTest, PlainTextOnAFormScaledBeforeItsWindowIsMadeIsScaledOnceByTheZoom) {
    FViewer->SetText(L"plain text");
    const LONG atDesign = FormatAt(0, 5).yHeight;
    ASSERT_GT(atDesign, 0);
    auto form = New<TORBForm>(nullptr);
    form->SetScaled(false); // keeps the DPI the test gives instead of the monitor's
    form->SetBounds(40, 40, 420, 320);
    auto *scaled = MakeChild<TORBRichViewer>(form.get(), {10, 10, 310, 160});
    scaled->SetResourceCollection(FSkin.get());
    form->ScaleForPPI(MulDiv(FViewer->CurrentPPI(), 3, 2));
    form->Show();
    ProcessMessagesFor(20);
    scaled->SetText(L"plain text");
    HWND inner = scaled->InnerViewer()->Handle();
    SendMessageW(inner, EM_SETSEL, 0, 5);
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    SendMessageW(inner, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    // The size drawn: the text's own size times the zoom, one and a half times that at 96 DPI
    // (within a point).
    EXPECT_NEAR(format.yHeight * scaled->InnerViewer()->Zoom() / 100, atDesign * 3 / 2, 20);
}

TEST_F(RichViewerTest, AClickOnALinkOpensItAndAOneCharacterLinkDoesNothing) {
    Load(kLicence);
    ProcessMessagesFor(20);
    const LONG at = Find(L"www.example.com");
    ASSERT_GT(at, 0);
    ASSERT_TRUE(FormatAt(at + 2, at + 3).dwEffects & CFE_LINK); // detected as a web address
    SendMessageW(Inner(), EM_SETSEL, 0, 0);
    auto click = [&](LONG index) {
        POINTL p{};
        SendMessageW(Inner(), EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), index);
        SendMouse(Inner(), WM_LBUTTONDOWN, p.x + 2, p.y + 4, MK_LBUTTON);
        SendMouse(Inner(), WM_LBUTTONUP, p.x + 2, p.y + 4);
    };
    click(at + 3);
    ASSERT_EQ(test_shell::Opened().size(), 1u);
    // Under Wine the browser is "winebrowser" with the address as its parameter.
    EXPECT_NE(test_shell::Opened()[0].find(L"https://www.example.com/licence"), std::wstring::npos);

    // A link of one character: "P" of "Please".
    const LONG single = Find(L"Please");
    SendMessageW(Inner(), EM_SETSEL, single, single + 1);
    CHARFORMAT2W link{};
    link.cbSize = sizeof(link);
    link.dwMask = CFM_LINK;
    link.dwEffects = CFE_LINK;
    SendMessageW(Inner(), EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&link));
    SendMessageW(Inner(), EM_SETSEL, 0, 0);
    ASSERT_TRUE(FormatAt(single, single + 1).dwEffects & CFE_LINK);
    SendMessageW(Inner(), EM_SETSEL, 0, 0);
    click(single);
    EXPECT_EQ(test_shell::Opened().size(), 1u);
}

TEST_F(RichViewerTest, TheSkinnedBarFollowsTheRichEditAfterKeysAndScrolling) {
    std::wstring text;
    for (int i = 1; i <= 200; ++i) text += L"Line " + std::to_wstring(i) + L"\r\n";
    FViewer->SetText(text);
    TORBScrollBar *bar = FViewer->VertScrollBar();
    auto expectMirrored = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(Inner(), SB_VERT, &info));
        EXPECT_EQ(bar->SubClass()->Max(), info.nMax);
        EXPECT_EQ(bar->SubClass()->Page(), static_cast<int32_t>(info.nPage));
        EXPECT_EQ(bar->Position(), info.nPos);
    };
    EXPECT_TRUE(bar->Enabled());
    EXPECT_EQ(bar->Position(), 0);
    FViewer->InnerViewer()->SetFocus();
    SendMessageW(Inner(), WM_KEYDOWN, VK_NEXT, 1);
    SendMessageW(Inner(), WM_KEYUP, VK_NEXT, 1);
    EXPECT_GT(bar->Position(), 0);
    expectMirrored();
    SendMessageW(Inner(), WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(bar->Position(), 0);
    expectMirrored();
    SendMessageW(Inner(), WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_GT(bar->Position(), 0);
    expectMirrored();
}

// Nothing can be typed into the viewer: real Tab and Shift+Tab presses move the focus on to
// the controls around it, and Enter presses the form's default button; the arrows stay the
// viewer's, for scrolling.
TEST_F(RichViewerTest, TabAndEnterAreTheFormsTheArrowsScrollTheText) {
    auto *before = MakeChild<TORBCheckBox>(FForm.get(), {10, 170, 200, 190});
    auto *after = MakeChild<TORBButton>(FForm.get(), {10, 200, 130, 225});
    before->SetTabOrder(0);
    FViewer->SetTabOrder(1);
    after->SetTabOrder(2);
    after->SetDefault(true);
    int32_t clicks = 0;
    after->SetOnClick([&clicks](TObject *) { ++clicks; });
    Load(kLicence);
    const LRESULT code = SendMessageW(Inner(), WM_GETDLGCODE, 0, 0);
    EXPECT_EQ(code & DLGC_WANTTAB, 0);
    EXPECT_EQ(code & DLGC_WANTALLKEYS, 0);
    EXPECT_NE(code & DLGC_WANTARROWS, 0);

    SetForegroundWindow(FForm->Handle());
    FViewer->InnerViewer()->SetFocus();
    ProcessMessagesFor(20);
    ASSERT_EQ(GetFocus(), Inner());
    test_keys::Chord({VK_TAB});
    EXPECT_EQ(GetFocus(), after->Handle()) << "Tab stayed in the viewer";
    FViewer->InnerViewer()->SetFocus();
    test_keys::Chord({VK_SHIFT, VK_TAB});
    EXPECT_EQ(GetFocus(), before->Handle()) << "Shift+Tab stayed in the viewer";
    FViewer->InnerViewer()->SetFocus();
    test_keys::Chord({VK_RETURN});
    EXPECT_EQ(clicks, 1) << "Enter did not reach the default button";
    EXPECT_EQ(GetFocus(), Inner());
}

TEST(RichViewerScreenshots, ALicenceTextLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        auto skin = test_skin::LoadDefaultSkin(dark);
        auto form = MakeForm(440, 300);
        form->SetColor(dark ? RGBColor(42, 42, 42) : clWhite);
        auto *viewer = MakeChild<TORBRichViewer>(form.get(), {10, 10, 410, 250});
        viewer->SetResourceCollection(skin.get());
        viewer->SetScrollBars(TScrollStyle::ssVertical);
        form->Show();
        std::string licence = kLicence;
        std::string more;
        for (int i = 1; i <= 12; ++i) more += "Clause " + std::to_string(i) + ": the software is provided as is.\\par ";
        licence.insert(licence.size() - 1, " " + more);
        auto stream = StreamOf(licence);
        viewer->LoadFromStream(stream.get());
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ProcessMessagesFor(100);
        const RECT client = form->ClientRect();
        const POINT origin = form->ClientToScreen(POINT{0, 0});
        const TPicture picture =
            CaptureScreen(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
        EXPECT_FALSE(SavePng(picture, dark ? L"richviewer_licence_dark" : L"richviewer_licence_light").empty());
        // Most of the text area shows the skin's content colour as its background.
        const COLORREF content = static_cast<COLORREF>(viewer->Style()->ColorContent()->GetAsColor());
        int background = 0, total = 0;
        for (int y = viewer->Top() + 4; y < viewer->Top() + viewer->Height() - 4; ++y)
            for (int x = viewer->Left() + 4; x < viewer->Left() + viewer->Width() - 30; ++x, ++total)
                if (picture.At(x, y) == content) ++background;
        EXPECT_GT(background, total / 2);
        // The bar is enabled: the text is longer than the page.
        EXPECT_TRUE(viewer->VertScrollBar()->Enabled());
    }
}

// The skinned bar offers a thumb only when there is something to scroll: a text that fits the
// viewer, plain or rich (the licence and summary pages' short texts), leaves the bar without
// one; a longer text gets it back.
TEST_F(RichViewerTest, ABarOffersAThumbOnlyForATextLongerThanTheViewer) {
    std::wstring longText;
    for (int i = 1; i <= 200; ++i) longText += L"Line " + std::to_wstring(i) + L"\r\n";
    struct Case {
        const char *What;
        std::function<void()> Show;
        bool Scrolls;
    };
    const Case cases[] = {
        {"a short plain text", [&] { FViewer->SetText(L"Program files:\r\n * QIRO.exe"); }, false},
        {"a long text", [&] { FViewer->SetText(longText); }, true},
        {"a short rich text", [&] { Load(kLicence); }, false},
        {"a short plain stream", [&] { Load("Short licence\r\nSecond line"); }, false},
    };
    TORBScrollBar *bar = FViewer->VertScrollBar();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        c.Show();
        ProcessMessagesFor(50);
        const RECT thumb = bar->SubClass()->Thumb()->Bounds;
        EXPECT_EQ(bar->Enabled(), c.Scrolls);
        EXPECT_EQ(!IsRectEmpty(&thumb), c.Scrolls) << "a thumb is drawn";
        SavePng(CaptureScreen(FForm->Handle()), c.Scrolls ? L"rich_viewer_long_text" : L"rich_viewer_text_fits");
    }
}
