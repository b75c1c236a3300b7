// The library's forms as real windows: placement saved to and restored from an INI file on
// disk at different DPIs, the per-monitor rescale (direct and through a WM_DPICHANGED sent to
// the window), the dark title bar and window corners through the window manager's attribute
// call, the dialog keys in a modal loop, stay-on-top around a modal dialog, message hooks,
// and pictures of a form in the light and the dark skin.
#include "ORB.UI.Forms.TestSupport.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.UI.Buttons.h"
#include "ORB.UI.Controls.DropDown.h"
#include "ORB.UI.Controls.ImageComboBox.h"
#include "ORB.UI.Controls.TextEdit.h"
#include "ORB.UI.Controls.TreeList.Options.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.ImageList.h"
#include "ORB.Utils.Desktop.h"
#include "ORB.Utils.RTTI.h"
#include "TestSupport.h"

#include "OSVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windowsx.h>

using namespace test_forms;
using test_controls::TColorPanel;

namespace {

// A form at 96 DPI at a fixed place, with a window.
TOwned<TORBForm> MakePlacedForm(RECT bounds = {100, 100, 700, 550}) {
    // No owner, so the test's TOwned frees it. The name doubles as the INI section that
    // SavePosition and LoadPosition use, which is why the placement tests look under "MainDialog".
    auto form = New<TORBForm>(nullptr);
    form->SetName(L"MainDialog");
    // Sets 96 as the starting DPI, so each later ScaleForPPI in a test measures its ratio from 96,
    // e.g. 144 gives 1.5.
    form->ScaleForPPI(96);
    form->SetBoundsRect(bounds);
    // Creates the window now. The placement tests read the window's own placement, and
    // SavePosition writes nothing for a form without a window.
    form->HandleNeeded();
    return form;
}

// Returns the rectangle Windows restores the window to. For a maximized window this differs from
// the bounds on screen, which is what the maximized cases need to compare.
RECT NormalBounds(HWND wnd) {
    // GetWindowPlacement requires length to be filled in first; the zeroed struct leaves
    // everything else empty.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(wnd, &placement);
    return placement.rcNormalPosition;
}

// Reads the extended-style flag rather than the z-order, so it answers whether the window is
// topmost, not whether it is currently in front.
bool IsTopmost(HWND wnd) { return (GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

// A panel that records the scaling messages and can be told to fail while scaled.
class TScaleProbe : public TColorPanel {
public:
    using TColorPanel::TColorPanel;
    // Null means nothing is recorded. The tests point it at a vector they own that outlives the
    // form.
    std::vector<std::wstring> *Log = nullptr;
    bool FailToScale = false;
    bool FailToBegin = false; // raises when told that scaling starts
    bool FailToEnd = false;   // raises when told that scaling ended (after recording it)
    // Raises before the base call, so a failing panel keeps its unscaled bounds, while the form's
    // begin and end steps around it still run.
    void ChangeScale(int32_t m, int32_t d, bool isDpiChange) override {
        if (FailToScale) throw Exception(L"scaling failed");
        TColorPanel::ChangeScale(m, d, isDpiChange);
    }

protected:
    // Records first and raises second, so a control told to fail still shows up in the log. Only
    // when nothing raises does the message reach the base panel.
    void WndProc(TMessage &message) override {
        if (Log && message.Msg == CM_SCALECHANGING) Log->push_back(Name() + L" changing");
        if (Log && message.Msg == CM_SCALECHANGED) Log->push_back(Name() + L" changed");
        if (FailToBegin && message.Msg == CM_SCALECHANGING) throw Exception(L"cannot begin");
        if (FailToEnd && message.Msg == CM_SCALECHANGED) throw Exception(L"cannot end");
        TColorPanel::WndProc(message);
    }
};

} // namespace

// ---- Placement -------------------------------------------------------------------------------

TEST(FormPlacement, SavedAt144DpiAndRestoredAt120Dpi) {
    // The folder and the INI file in it go away at the end of the test.
    TTempFolder folder;
    const std::wstring file = folder / L"placement.ini";
    {
        auto form = MakePlacedForm();
        // The form is at 144 DPI, and its bounds are set again at that DPI. The rectangle it
        // stores is expected at 96: 600 x 450 at 144 becomes 600*96/144 = 400 by 450*96/144 = 300.
        // The left and top stay at 100, giving 100,100,500,400.
        form->ScaleForPPI(144);
        form->SetBoundsRect(RECT{100, 100, 700, 550});
        auto ini = New<TORBIniFile>(file);
        form->SavePosition(ini.get());
        ASSERT_TRUE(ini->UpdateFile());
    }
    // The file as text (UTF-16 LE with its byte-order mark), read without the INI code.
    const std::vector<uint8_t> bytes = test_files::ReadBytes(file);
    // At least the two byte-order-mark bytes must be present, or the loop below would read
    // nothing.
    ASSERT_GE(bytes.size(), 2u);
    std::wstring written;
    // Starts after the two-byte mark and joins each little-endian byte pair into one UTF-16 unit.
    // An odd trailing byte is dropped by the i + 1 bound.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) written += static_cast<wchar_t>(bytes[i] | bytes[i + 1] << 8);
    const std::wstring expected = L"[MainDialog]\r\nWindowMaximized=0\r\nWindowRect=100,100,500,400\r\n";
    // Only the start is compared, so anything the INI writer appends after these keys doesn't
    // matter.
    EXPECT_EQ(written.substr(0, expected.size()), expected);

    // Different bounds at the start, so the test can tell that the stored rectangle, not the
    // form's own, was applied.
    auto form = MakePlacedForm(RECT{300, 200, 400, 300});
    form->ScaleForPPI(120);
    auto ini = New<TORBIniFile>(file);
    // The stored 400 x 300 at 96 becomes 500 x 375 at 120 (400*120/96, 300*120/96), placed at the
    // stored 100,100. That gives 100,100,600,475.
    form->LoadPosition(ini.get());
    EXPECT_EQ(Text(form->BoundsRect()), L"100,100,600,475");
    EXPECT_EQ(Text(NormalBounds(form->Handle())), L"100,100,600,475");
    // Loading also fixes where the form goes when shown: at its designed place, with the desktop
    // as its monitor. Showing later therefore doesn't move it off the loaded rectangle.
    EXPECT_EQ(form->Position(), TPosition::poDesigned);
    EXPECT_EQ(form->DefaultMonitor(), TDefaultMonitor::dmDesktop);
    EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);
}

TEST(FormPlacement, RestoresWhatTheKeysSayForTheFormsBorder) {
    struct TCase {
        const char *name;
        TFormBorderStyle border;
        std::wstring rect; // empty: no key
        std::wstring maximized;
        std::wstring expected;
        TWindowState state;
    };
    // In each case the form starts at 50,60,350,260 (300 x 200 at 96 DPI). The expected rectangle
    // shows which of the keys the border style lets through.
    const TCase cases[] = {
        {"resizable, maximized", TFormBorderStyle::bsSizeable, L"20,30,420,330", L"1", L"20,30,420,330",
         TWindowState::wsMaximized},
        {"fixed size keeps its size and is never maximized", TFormBorderStyle::bsDialog, L"20,30,420,330", L"1",
         L"20,30,320,230", TWindowState::wsNormal},
        {"no rectangle: the form stays where it was", TFormBorderStyle::bsSizeable, L"", L"0", L"50,60,350,260",
         TWindowState::wsNormal},
        {"sizeable tool window is resizable", TFormBorderStyle::bsSizeToolWin, L"20,30,220,130", L"", L"20,30,220,130",
         TWindowState::wsNormal},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An in-memory INI, so the cases touch nothing on disk and each starts from an empty file.
        auto ini = TORBIniFile::CreateInMemory();
        // An empty string in the case means the key is not written at all, rather than written
        // empty.
        if (!c.rect.empty()) ini->WriteString(L"MainDialog", kORBFormWindowRect, c.rect);
        if (!c.maximized.empty()) ini->WriteString(L"MainDialog", kORBFormWindowMaximized, c.maximized);
        auto form = MakePlacedForm(RECT{50, 60, 350, 260});
        form->SetBorderStyle(c.border);
        // Makes sure a window exists after the border change, since NormalBounds reads the
        // window's placement.
        form->HandleNeeded();
        form->LoadPosition(ini.get());
        EXPECT_EQ(form->WindowState(), c.state);
        EXPECT_EQ(Text(NormalBounds(form->Handle())), c.expected);
    }
}

TEST(FormPlacement, AMaximizedFormSavesItsNormalBoundsAndTheFlag) {
    // Set at 96 DPI, so the saved rectangle needs no conversion and equals these bounds exactly.
    auto form = MakePlacedForm(RECT{40, 50, 440, 350});
    form->Show();
    form->SetWindowState(TWindowState::wsMaximized);
    Settle();
    // The maximize has to have reached the window. Otherwise the saved rectangle would simply be
    // the current bounds, and the test would prove nothing.
    ASSERT_TRUE(IsZoomed(form->Handle()));
    auto ini = TORBIniFile::CreateInMemory();
    form->SavePosition(ini.get());
    EXPECT_EQ(ini->ReadString(L"MainDialog", kORBFormWindowMaximized, L""), L"1");
    // Even maximized, the stored rectangle is the normal one, so loading it restores the size the
    // user had before maximizing.
    EXPECT_EQ(ini->ReadString(L"MainDialog", kORBFormWindowRect, L""), L"40,50,440,350");

    // Without a window nothing is written.
    auto hidden = New<TORBForm>(nullptr);
    hidden->SetName(L"Other");
    hidden->SavePosition(ini.get());
    EXPECT_FALSE(ini->ExistsSection(L"Other"));
}

TEST(FormPlacement, AFormStoredOffTheMonitorsComesBackFullyVisible) {
    auto ini = TORBIniFile::CreateInMemory();
    // Far left of and above the usual desktop, keeping a 400 x 300 size that the checks below
    // expect back.
    ini->WriteString(L"MainDialog", kORBFormWindowRect, L"-3000,-2000,-2600,-1700");
    auto form = MakePlacedForm();
    form->LoadPosition(ini.get());
    const RECT bounds = form->BoundsRect();
    // The monitor nearest the restored bounds. The form has to lie wholly inside its work area,
    // not just on some screen.
    const RECT work = Screen()->MonitorFromRect(bounds)->WorkareaRect();
    EXPECT_EQ(bounds.right - bounds.left, 400);
    EXPECT_EQ(bounds.bottom - bounds.top, 300);
    EXPECT_GE(bounds.left, work.left);
    EXPECT_GE(bounds.top, work.top);
    EXPECT_LE(bounds.right, work.right);
    EXPECT_LE(bounds.bottom, work.bottom);
}

// ---- DPI ---------------------------------------------------------------------------------------

TEST(FormDpi, RescalesTheClientAreaAndTheChildrenKeepingTheFrame) {
    std::vector<std::wstring> log;
    auto form = MakePlacedForm(RECT{50, 50, 500, 400});
    // Client size set at 96 DPI. The frame is measured from it as the difference between window
    // and client size.
    form->SetClientWidth(400);
    form->SetClientHeight(300);
    const int32_t frameWidth = form->Width() - 400, frameHeight = form->Height() - 300;
    // The panel is the form's child and the inner one is the panel's child, so the log can show
    // the order of parents and children.
    auto *panel = test_controls::MakeChild<TScaleProbe>(form.get(), RECT{10, 20, 110, 60});
    panel->SetName(L"panel");
    panel->Log = &log;
    auto *inner = test_controls::MakeChild<TScaleProbe>(panel, RECT{4, 4, 24, 14});
    inner->SetName(L"inner");
    inner->Log = &log;

    // Client area 400 x 300 becomes 600 x 450 at 144. The frame keeps its pixel size, so the
    // window grows by exactly the client's growth, and its top-left corner stays at 50,50.
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
    EXPECT_EQ(form->PixelsPerInch(), 144);
    EXPECT_EQ(form->Width(), frameWidth + 600);
    EXPECT_EQ(form->Height(), frameHeight + 450);
    EXPECT_EQ(form->Left(), 50);
    EXPECT_EQ(form->Top(), 50);
    // Children scale by 1.5: 10,20,110,60 becomes 15,30,165,90, and the inner 4,4,24,14 becomes
    // 6,6,36,21.
    EXPECT_EQ(Text(panel->BoundsRect()), L"15,30,165,90");
    EXPECT_EQ(Text(inner->BoundsRect()), L"6,6,36,21");
    EXPECT_EQ(inner->CurrentPPI(), 144);
    // Parents hear it first and last, children in between.
    EXPECT_EQ(log,
              (std::vector<std::wstring>{L"panel changing", L"inner changing", L"inner changed", L"panel changed"}));

    // Below 96 and the same DPI change nothing.
    log.clear();
    // 72 is refused, so the form stays at 144, and the second call finds nothing to change.
    form->ScaleForPPI(72);
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(form->Width(), frameWidth + 600);
}

TEST(FormDpi, AMaximizedFormKeepsItsBounds) {
    auto form = MakePlacedForm();
    form->Show();
    form->SetWindowState(TWindowState::wsMaximized);
    Settle();
    const RECT before = form->BoundsRect();
    // A maximized window's bounds are the monitor's. The rescale must not grow them by 1.5 off the
    // screen.
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
    EXPECT_EQ(Text(form->BoundsRect()), Text(before));
}

TEST(FormDpi, DpiChangedMessageTakesTheSuggestedBoundsOnce) {
    auto form = MakePlacedForm(RECT{50, 50, 450, 350});
    auto *panel = test_controls::MakeChild<TColorPanel>(form.get(), RECT{10, 10, 110, 50});
    std::vector<std::wstring> events;
    // Both events carry the old and new DPI. The log below proves each fires once per change, in
    // that order.
    form->SetOnBeforeMonitorDpiChanged([&](TObject *, int32_t o, int32_t n) {
        events.push_back(L"before " + std::to_wstring(o) + L">" + std::to_wstring(n));
    });
    form->SetOnAfterMonitorDpiChanged([&](TObject *, int32_t o, int32_t n) {
        events.push_back(L"after " + std::to_wstring(o) + L">" + std::to_wstring(n));
    });
    form->Show();
    Settle();

    // 640 x 470 at 70,80. The form must take this rectangle as its window rectangle, not one it
    // works out itself.
    RECT suggested{70, 80, 70 + 640, 80 + 470};
    // Sent rather than posted, so the whole rescale has finished when the checks below run.
    EXPECT_EQ(SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
              0);
    EXPECT_EQ(form->CurrentPPI(), 144);
    EXPECT_EQ(Text(form->BoundsRect()), Text(suggested));
    RECT window{};
    GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(Text(window), Text(suggested));
    // The child still scales by 1.5: 10,10,110,50 becomes 15,15,165,75.
    EXPECT_EQ(Text(panel->BoundsRect()), L"15,15,165,75");
    EXPECT_TRUE(IsWindowVisible(form->Handle())); // drawing came back on
    EXPECT_EQ(events, (std::vector<std::wstring>{L"before 96>144", L"after 96>144"}));

    // The same DPI again, or none: nothing.
    RECT other{0, 0, 300, 200};
    // Same DPI as the form already has: the other rectangle must not be applied.
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&other));
    // A wParam of zero carries no DPI, and it must not move or rescale the form either.
    SendMessageW(form->Handle(), WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(Text(form->BoundsRect()), Text(suggested));
    EXPECT_EQ(events.size(), 2u);

    // A form that is not scaled does not follow the monitor.
    form->SetScaled(false);
    // With Scaled off the message is ignored, so the form stays at 144 even though the monitor now
    // says 96.
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(form->CurrentPPI(), 144);
}

// Moved to a monitor whose work area is smaller than the form would be at its DPI, the form
// takes the largest scale at which it fits there, at the suggested place, kept on the work area.
TEST(FormDpi, ADpiChangeToAMonitorTooSmallForTheFormScalesItAsFarAsItFits) {
    // 660 x 520 at 96. At 144 it would be 990 x 780, taller than the 672-pixel work area.
    auto form = MakePlacedForm(RECT{50, 50, 50 + 660, 50 + 520});
    form->Show();
    Settle();
    ASSERT_EQ(form->CurrentPPI(), 96);
    const RECT work{0, 0, 1280, 672}; // 1280 x 720 at 150 %, above a 48-pixel taskbar
    // From here to the end of the test, the forms see this one monitor at 144 DPI.
    TOneMonitor monitor(RECT{0, 0, 1280, 720}, work, 144);
    // Measured at 96 DPI before the message, so the expected client height at any chosen DPI is
    // clientHeight*dpi/96.
    const int32_t frameHeight = form->Height() - form->ClientHeight(), clientHeight = form->ClientHeight();
    RECT suggested{70, 80, 70 + 990, 80 + 780};
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    const int32_t dpi = form->CurrentPPI();
    // Strictly between the old and the suggested DPI: the form was scaled, but not as far as the
    // monitor asked.
    EXPECT_LT(dpi, 144);
    EXPECT_GT(dpi, 96);
    EXPECT_EQ(form->ClientHeight(), MulDiv(clientHeight, dpi, 96));
    // The work area starts at 0, so its bottom is its height. One more DPI step would make the
    // window taller than that, which shows the chosen DPI is the largest that fits.
    EXPECT_GT(frameHeight + MulDiv(clientHeight, dpi + 1, 96), work.bottom) << "the largest scale that fits";
    RECT window{};
    GetWindowRect(form->Handle(), &window);
    EXPECT_TRUE(Inside(window, work)) << Text(window);
    // Only the left edge is checked against the suggestion. The top may move so the window stays
    // on the work area.
    EXPECT_EQ(window.left, suggested.left) << "at the suggested place";
}

TEST(FormDpi, AFailedRescaleGivesBackDrawingAndAlignment) {
    std::vector<std::wstring> log;
    auto form = MakePlacedForm();
    auto *panel = test_controls::MakeChild<TScaleProbe>(form.get(), RECT{10, 10, 60, 60});
    panel->SetName(L"panel");
    panel->Log = &log;
    // Makes the panel's ChangeScale raise during the rescale below.
    panel->FailToScale = true;
    form->Show();
    Settle();

    // The panel's exception reaches the caller of ScaleForPPI.
    EXPECT_THROW(form->ScaleForPPI(144), Exception);
    // Alignment and the scaling flag must both be reset after the failure, or later layout and
    // rescales would be blocked.
    EXPECT_FALSE(form->AlignDisabled());
    EXPECT_FALSE(form->ScalingPPI());
    // Read from the style bit: turning drawing off with WM_SETREDRAW clears WS_VISIBLE, so the bit
    // being set shows drawing is back on.
    EXPECT_NE(GetWindowLongW(form->Handle(), GWL_STYLE) & WS_VISIBLE, 0);
    // The panel still heard the end of the rescale, although its scaling raised in between.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"panel changing", L"panel changed"}));

    panel->FailToScale = false;
    // Once the panel stops failing, the same form rescales normally, so the failed attempt left no
    // lock behind.
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
}

TEST(FormDpi, ARescaleThatFailsToBeginStillEnds) {
    std::vector<std::wstring> log;
    auto form = MakePlacedForm();
    auto *first = test_controls::MakeChild<TScaleProbe>(form.get(), RECT{10, 10, 60, 60});
    first->SetName(L"first");
    first->Log = &log;
    auto *second = test_controls::MakeChild<TScaleProbe>(form.get(), RECT{70, 10, 120, 60});
    second->SetName(L"second");
    second->Log = &log;
    // Raises on CM_SCALECHANGING. It is added after first, so first has already heard the start
    // when second fails.
    second->FailToBegin = true;
    form->Show();
    Settle();

    EXPECT_THROW(form->ScaleForPPI(144), Exception);
    EXPECT_FALSE(form->AlignDisabled());
    EXPECT_FALSE(form->ScalingPPI());
    EXPECT_NE(GetWindowLongW(form->Handle(), GWL_STYLE) & WS_VISIBLE, 0);
    // Only the control that heard the start hears the end.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"first changing", L"second changing", L"first changed"}));

    second->FailToBegin = false;
    form->ScaleForPPI(144);
    EXPECT_EQ(form->CurrentPPI(), 144);
}

namespace {

// A form whose DpiChanged raises while it rescales, when told to.
class TRaisingDpiForm : public TORBForm {
public:
    using TORBForm::TORBForm;
    // Off by default, so the DPI changes of creating and showing the form don't raise.
    bool Fail = false;

protected:
    void DpiChanged() override {
        // The base runs first, so its work is done before the raise. The raise happens only
        // mid-rescale, when ScalingPPI is set.
        TORBForm::DpiChanged();
        if (Fail && ScalingPPI()) throw Exception(L"font handler failed");
    }
};

// A panel whose resize handler raises when the form realigns it at the end of a rescale: the
// scaling moves it by the ratio (5 * 1.5 = 7 at 144 DPI becomes 9 at 192), the realign puts it
// at the padding's own length at the new DPI (10).
class TRaisingResizePanel : public TColorPanel {
public:
    using TColorPanel::TColorPanel;
    // Needed to ask the form whether it is rescaling. The test sets it before FailAtLeft is given
    // a value.
    TORBBasicForm *Form = nullptr;
    // -1 turns the failure off. Otherwise it is the left position the realign gives the panel at
    // the new DPI.
    int32_t FailAtLeft = -1;
    bool Raised = false;

protected:
    void Resize() override {
        TColorPanel::Resize();
        // Returns for every other resize, including the one that only moves the panel by the
        // ratio. Only the realign's position raises.
        if (FailAtLeft < 0 || !Form->ScalingPPI() || Left() != FailAtLeft) return;
        Raised = true;
        throw Exception(L"resize handler failed");
    }
};

} // namespace

TEST(FormDpi, EveryStepOfTheRescalesEndRunsWhenAHandlerRaises) {
    enum class TWhere { FormDpiChanged, RealignedControlResize, ControlScaleChanged };
    struct TCase {
        const char *name;
        TWhere where;
        const wchar_t *message;
    };
    const TCase cases[] = {
        {"the form's DpiChanged", TWhere::FormDpiChanged, L"font handler failed"},
        {"a control's resize as the form realigns", TWhere::RealignedControlResize, L"resize handler failed"},
        {"a control's CM_SCALECHANGED", TWhere::ControlScaleChanged, L"cannot end"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> log;
        // A form with no owner, built by hand rather than through MakePlacedForm, so it is the
        // raising subclass.
        auto form = New<TRaisingDpiForm>(nullptr);
        form->ScaleForPPI(96);
        form->SetBoundsRect(RECT{60, 60, 560, 460});
        // The padding grows by whole pixels at each DPI, so the realign moves the filling panel.
        form->Padding()->SetAll(5);
        auto *filling = test_controls::MakeChild<TRaisingResizePanel>(form.get(), RECT{0, 0, 100, 100});
        filling->Form = form.get();
        filling->SetAlign(TAlign::alClient);
        auto *first = test_controls::MakeChild<TScaleProbe>(filling, RECT{10, 10, 60, 60});
        first->SetName(L"first");
        first->Log = &log;
        auto *second = test_controls::MakeChild<TScaleProbe>(filling, RECT{70, 10, 120, 60});
        second->SetName(L"second");
        second->Log = &log;
        // A plain skinned control with no hooks. Its scaling lock count must come back to zero,
        // whichever step raised.
        auto *skinned = test_controls::MakeChild<TORBCustomControl>(filling, RECT{10, 70, 60, 120});
        // Shown first: showing scales a form to its monitor's DPI.
        form->Show();
        Settle();
        // Brings the form to 144 first, so the failing rescale goes from 144 to 192. The log is
        // cleared, leaving only that rescale's messages.
        form->ScaleForPPI(144);
        ASSERT_EQ(form->CurrentPPI(), 144);
        log.clear();

        form->Fail = c.where == TWhere::FormDpiChanged;
        // MulDiv(5, 192, 96) = 10: the left the 5-pixel padding gives the filling panel at 192 DPI
        // after the realign.
        filling->FailAtLeft = c.where == TWhere::RealignedControlResize ? MulDiv(5, 192, 96) : -1;
        second->FailToEnd = c.where == TWhere::ControlScaleChanged;
        try {
            form->ScaleForPPI(192);
            // Reached only if ScaleForPPI returned normally, which is a failure in every case.
            ADD_FAILURE() << "the handler's exception did not reach the caller";
        } catch (const Exception &e) { EXPECT_EQ(e.Message(), c.message); }
        if (c.where == TWhere::RealignedControlResize) { EXPECT_TRUE(filling->Raised); }
        // The new DPI stays in force even though a handler raised, so the form is not left between
        // two DPIs.
        EXPECT_EQ(form->CurrentPPI(), 192);
        EXPECT_FALSE(form->AlignDisabled());
        EXPECT_FALSE(form->ScalingPPI());
        EXPECT_NE(GetWindowLongW(form->Handle(), GWL_STYLE) & WS_VISIBLE, 0) << "drawing stayed off";
        EXPECT_EQ(skinned->ScalingLockCount(), 0);
        // The same order in all three cases. Even where second raises on CM_SCALECHANGED, first
        // still hears it after.
        EXPECT_EQ(log, (std::vector<std::wstring>{L"first changing", L"second changing", L"second changed",
                                                  L"first changed"}));

        // The form realigns and rescales again.
        form->Fail = false;
        filling->FailAtLeft = -1;
        second->FailToEnd = false;
        // A new padding at 192 must realign the filling panel to 6*192/96 = 12, showing alignment
        // is on again.
        form->Padding()->SetAll(6);
        EXPECT_EQ(filling->Left(), MulDiv(6, 192, 96));
        form->ScaleForPPI(144);
        EXPECT_EQ(form->CurrentPPI(), 144);
    }
}

TEST(FormDpi, ARescaleFrom144To192MeasuresTheClientFrom144) {
    auto form = MakePlacedForm(RECT{40, 40, 440, 340});
    form->ScaleForPPI(144);
    // The client is set at 144 DPI, so the expected size at 192 is 600*192/144 = 800 by
    // 450*192/144 = 600.
    form->SetClientWidth(600);
    form->SetClientHeight(450);
    const int32_t frameWidth = form->Width() - 600, frameHeight = form->Height() - 450;
    form->ScaleForPPI(192);
    EXPECT_EQ(form->ClientWidth(), 800);
    EXPECT_EQ(form->ClientHeight(), 600);
    EXPECT_EQ(form->Width(), frameWidth + 800);
    // As at 96, the frame keeps its pixel size and only the client grows.
    EXPECT_EQ(form->Height(), frameHeight + 600);
    EXPECT_EQ(form->Left(), 40);
    EXPECT_EQ(form->Top(), 40);
}

TEST(FormDpi, TheFontIsTheApplicationsDefaultAtTheFormsDpi) {
    auto form = MakePlacedForm();
    const TFont *source = Application()->DefaultFont();
    EXPECT_TRUE(form->ParentFont());
    EXPECT_EQ(form->Font()->Name(), source->Name());
    form->ScaleForPPI(192);
    // The default font's height is first brought from the system DPI to 96, then to the form's
    // DPI. With a system DPI of 120 and a height of -15: MulDiv(-15, 96, 120) = -12, and at 192
    // that is -24.
    EXPECT_EQ(form->Font()->Height(), MulDiv(MulDiv(source->Height(), 96, obGetSystemDpi()), 192, 96));
    // Scaling the font for the DPI does not count as setting it, so the form still follows the
    // application's font.
    EXPECT_TRUE(form->ParentFont());
}

// ---- Dark title bar and corners ------------------------------------------------------------

TEST(FormTitleBar, FollowsTheApplicationsDarkModeWhereTheSystemHasIt) {
    struct TCase {
        const char *name;
        uint32_t major, minor, build;
        bool applied;
    };
    // The two Windows 10 builds on either side of 18985 fix the first build where the attribute is
    // set. Windows 7 is below them all.
    const TCase cases[] = {
        {"Windows 10 build 19041", 10, 0, 19041, true},
        {"first build with the attribute", 10, 0, 18985, true},
        {"Windows 10 build 18362", 10, 0, 18362, false},
        {"Windows 7", 6, 1, 7601, false},
    };
    // Restores the registry value and re-reads it at the end of the test, after all cases.
    TDarkMode mode;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Light before the form exists, so its window starts light and the first recorded value is
        // FALSE.
        mode.Set(false);
        // Only the version numbers change. The Wine flag stays the real system's, so the forms
        // keep any Wine-specific path.
        TOSVersionOverride version({c.major, c.minor, c.build, obSystemOSVersion().Wine});
        // Made anew in each case, so the calls list holds only this case's form.
        TDwmRecorder recorder;
        auto form = MakePlacedForm(RECT{60, 60, 460, 360});
        const HWND wnd = form->Handle();
        const RECT before = form->BoundsRect();
        mode.Set(true);
        std::vector<DWORD> values;
        for (const TDwmCall &call : TDwmRecorder::Calls())
            if (call.Wnd == wnd && call.Attribute == 20) values.push_back(call.Value);
        // FALSE on creation in light mode, then TRUE once dark mode is switched on. Builds without
        // the attribute get no call at all.
        const std::vector<DWORD> expected = c.applied ? std::vector<DWORD>{FALSE, TRUE} : std::vector<DWORD>{};
        EXPECT_EQ(values, expected);
        EXPECT_EQ(Text(form->BoundsRect()), Text(before)); // resized by one and back
    }
}

TEST(FormTitleBar, WindowCornersOnlyOnWindows11) {
    struct TCase {
        const char *name;
        uint32_t build;
        HRESULT answer;
        bool result;
        size_t calls;
    };
    const TCase cases[] = {
        {"Windows 11", 22000, S_OK, true, 1},
        {"Windows 11, refused", 22621, E_INVALIDARG, false, 1},
        {"Windows 10", 19045, S_OK, false, 0},
    };
    // One form for all cases. Each case's recorder starts from an empty calls list, so earlier
    // cases don't show up.
    auto form = MakePlacedForm();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TOSVersionOverride version({10, 0, c.build, obSystemOSVersion().Wine});
        TDwmRecorder recorder;
        TDwmRecorder::Answer() = c.answer;
        // The result is the answer the window manager gives. On Windows 11 the attribute is still
        // set when the answer is an error, so the call count stays 1.
        EXPECT_EQ(obSetWindowCorners(form->Handle(), wcpDoNotRound), c.result);
        ASSERT_EQ(TDwmRecorder::Calls().size(), c.calls);
        if (c.calls) {
            EXPECT_EQ(TDwmRecorder::Calls()[0].Attribute, 33u);
            EXPECT_EQ(TDwmRecorder::Calls()[0].Value, wcpDoNotRound);
        }
    }
}

// ---- Dialog keys -----------------------------------------------------------------------------

namespace {

class TEscapeForm : public TORBForm {
public:
    using TORBForm::TORBForm;

protected:
    // Lets Esc close the form even when it is not modal, which the modeless test compares against
    // a plain form.
    bool CanCloseOnEscape() override { return true; }
};

// Replaces the whole keyboard state of this thread. 0x80 marks a key down, and every key not
// listed is up.
void SetKeys(std::initializer_list<BYTE> down) {
    BYTE state[256] = {};
    for (BYTE key : down) state[key] = 0x80;
    SetKeyboardState(state);
}

// A private message, posted after the key, that lets the hook end the modal loop when the key did
// not.
constexpr UINT kEndModal = WM_APP + 77;

} // namespace

TEST(FormDialogKeys, CtrlEnterAndEscEndAModalDialog) {
    struct TCase {
        const char *name;
        std::initializer_list<BYTE> down;
        WORD key;
        TModalResult expected; // mrAbort: the key did nothing
    };
    const TCase cases[] = {
        {"Ctrl+Enter", {VK_CONTROL}, VK_RETURN, mrOk},
        {"Ctrl+Shift+Enter", {VK_CONTROL, VK_SHIFT}, VK_RETURN, mrAbort},
        {"Enter", {}, VK_RETURN, mrAbort},
        {"Alt+Ctrl+Enter", {VK_CONTROL, VK_MENU}, VK_RETURN, mrAbort},
        {"Esc", {}, VK_ESCAPE, mrCancel},
        {"Shift+Esc", {VK_SHIFT}, VK_ESCAPE, mrAbort},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = MakePlacedForm(RECT{80, 80, 380, 280});
        // After the key, a message that ends the loop when the key did not.
        form->AddPreHook([&form](TMessage &message) {
            // Any other message goes on to the form unchanged.
            if (message.Msg != kEndModal) return false;
            // Clears the modifiers before the loop ends, so they don't stay down for the next
            // case.
            SetKeys({});
            // mrNone means the key set no result, so the hook ends the loop with mrAbort, which
            // the cases read as "the key did nothing".
            if (form->ModalResult() == mrNone) form->SetModalResult(mrAbort);
            // Returning true consumes the message, so the form never handles it itself.
            return true;
        });
        TORBMainThread::RunAsyncProc([&] {
            // The modifiers are set just before the key is posted, so the form's check of the
            // keyboard state sees them.
            SetKeys(c.down);
            PostMessageW(form->Handle(), WM_KEYDOWN, c.key, 1);
            // Posted after the key, so it is handled only after the key has had its chance to end
            // the loop.
            PostMessageW(form->Handle(), kEndModal, 0, 0);
        });
        EXPECT_EQ(form->ShowModal(), c.expected);
        // Cleared again in case the hook never ran, so no modifier leaks into the next case.
        SetKeys({});
    }
}

TEST(FormDialogKeys, EscClosesAModelessFormOnlyWhenItMay) {
    // No modifier may be down: with Shift, Esc does nothing, as the modal cases show.
    SetKeys({});
    auto plain = MakePlacedForm();
    plain->Show();
    // The plain form can't close on Esc, so it answers 0 and stays shown.
    EXPECT_EQ(plain->Perform(CM_DIALOGKEY, VK_ESCAPE), 0);
    EXPECT_TRUE(plain->Visible());

    auto closing = New<TEscapeForm>(nullptr);
    closing->Show();
    // 1 means the key was taken. Taking it hides the form.
    EXPECT_EQ(closing->Perform(CM_DIALOGKEY, VK_ESCAPE), 1);
    EXPECT_FALSE(closing->Visible());
    // Only Esc closes a modeless form. Return is not taken.
    EXPECT_EQ(closing->Perform(CM_DIALOGKEY, VK_RETURN), 0);
}

// ---- Stay on top ---------------------------------------------------------------------------

TEST(FormStayOnTop, YieldsToAModalDialogAndComesBack) {
    auto top = MakePlacedForm(RECT{30, 30, 330, 230});
    top->SetStayOnTop(true);
    top->Show();
    Settle();
    EXPECT_TRUE(IsTopmost(top->Handle()));

    // A dialog owned by the topmost form is on top as well.
    auto *owned = TORBCustomForm::CreateDialogForm<TORBForm>(top->Handle());
    EXPECT_EQ(owned->Owner(), top.get());
    owned->SetBounds(60, 60, 200, 120);
    owned->Show();
    Settle();
    EXPECT_TRUE(owned->IsStayOnTop());
    EXPECT_TRUE(IsTopmost(owned->Handle()));
    // The dialog came back as a raw pointer, so the test frees it itself.
    FreeObject(owned);

    // Starts as true, so the check below fails if the proc never ran.
    bool topmostDuringModal = true;
    auto dialog = MakePlacedForm(RECT{100, 100, 300, 200});
    // Runs inside the modal loop: it samples the topmost form while the dialog is up, then ends
    // the dialog.
    TORBMainThread::RunAsyncProc([&] {
        topmostDuringModal = IsTopmost(top->Handle());
        dialog->SetModalResult(mrOk);
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    EXPECT_FALSE(topmostDuringModal);
    // Once the modal dialog is closed, the form is topmost again.
    EXPECT_TRUE(IsTopmost(top->Handle()));

    top->SetStayOnTop(false);
    EXPECT_FALSE(IsTopmost(top->Handle()));
}

// ---- Message hooks -------------------------------------------------------------------------

TEST(FormHooks, PreHooksNewestFirstThenTheFormThenPostHooks) {
    std::vector<std::wstring> heard; // outlives the form: its hooks hear the messages of its destruction
    auto form = MakePlacedForm();
    // Hears every message. It answers WM_APP + 1 with 41 and consumes it, so neither the form nor
    // the post hook sees it.
    form->AddPreHook([&](TMessage &m) {
        heard.push_back(L"pre1");
        if (m.Msg != WM_APP + 1) return false;
        m.Result = 41;
        return true;
    });
    // Added after pre1, yet runs before it. The returned id is what RemoveHook takes.
    const int32_t second = form->AddPreHook([&](TMessage &m) {
        if (m.Msg >= WM_APP) heard.push_back(L"pre2");
        return false;
    });
    form->AddPostHook([&](TMessage &m) {
        if (m.Msg >= WM_APP) heard.push_back(L"post " + std::to_wstring(m.Msg - WM_APP));
        return false;
    });
    // Drops what pre1 heard between being added and this point.
    heard.clear();
    // The 41 comes from pre1's Result, since it consumed the message.
    EXPECT_EQ(SendMessageW(form->Handle(), WM_APP + 1, 0, 0), 41);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"pre2", L"pre1"}));

    heard.clear();
    // Not consumed by any pre-hook, so the form handles it and then the post hook runs.
    SendMessageW(form->Handle(), WM_APP + 2, 0, 0);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"pre2", L"pre1", L"post 2"}));

    form->RemoveHook(second);
    heard.clear();
    SendMessageW(form->Handle(), WM_APP + 2, 0, 0);
    EXPECT_EQ(heard, (std::vector<std::wstring>{L"pre1", L"post 2"}));
}

TEST(FormHooks, AMenuLoopKeepsTheCaptionActive) {
    std::vector<WPARAM> activations; // outlives the form, whose hooks hear its destruction
    auto form = MakePlacedForm();
    form->AddPostHook([&](TMessage &m) {
        if (m.Msg == WM_NCACTIVATE) activations.push_back(m.WParam);
        return false;
    });
    // Outside a menu loop the deactivation passes through unchanged: the hook sees 0.
    SendMessageW(form->Handle(), WM_NCACTIVATE, FALSE, 0);
    SendMessageW(form->Handle(), WM_ENTERMENULOOP, 0, 0);
    // Inside the menu loop the form rewrites wParam to a non-zero value, -1 as the hook sees it,
    // so the caption stays drawn active.
    SendMessageW(form->Handle(), WM_NCACTIVATE, FALSE, 0);
    SendMessageW(form->Handle(), WM_EXITMENULOOP, 0, 0);
    // After the menu loop, deactivation passes through as 0 again.
    SendMessageW(form->Handle(), WM_NCACTIVATE, FALSE, 0);
    EXPECT_EQ(activations, (std::vector<WPARAM>{0, static_cast<WPARAM>(-1), 0}));
}

// ---- Colours and pictures --------------------------------------------------------------------

TEST(FormPictures, LightAndDarkSkin) {
    // Both live until the end of the test. The skins go back to the test program's own, and the
    // dark mode to what it was.
    TFormSkins skins;
    TDarkMode mode;
    struct TCase {
        bool dark;
        uint32_t background, border;
        const wchar_t *file;
    };
    const TCase cases[] = {
        {false, kLightBackground, kLightBorder, L"forms-form-light"},
        {true, kDarkBackground, kDarkBorder, L"forms-form-dark"},
    };
    auto form = MakePlacedForm(RECT{120, 120, 520, 400});
    form->SetCaption(L"Forms");
    // A 48-pixel band at the top and a box filling the rest. With a 12-pixel padding the box
    // starts at 12 + 48 = 60.
    auto *band = test_controls::MakeChild<TColorPanel>(form.get(), RECT{0, 0, 100, 48});
    band->SetAlign(TAlign::alTop);
    form->Padding()->SetAll(12);
    auto *box = test_controls::MakeChild<TColorPanel>(form.get(), RECT{0, 0, 100, 100});
    box->SetAlign(TAlign::alClient);
    form->Show();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        mode.Set(c.dark); // the root skin reloads; the form's style follows
        // The form's colour follows the background of the skin just loaded.
        EXPECT_EQ(form->Color(), static_cast<TColor>(Rgb(c.background)));
        // The band takes the skin's border colour and the box its text colour, so each colour of
        // the skin is checked in the picture.
        band->SetColor(form->Style()->ColorBorder1()->GetAsColor());
        box->SetColor(form->Style()->ColorText()->GetAsColor());
        form->Invalidate();
        // In the foreground, so the saved picture shows the frame drawn active.
        SetForegroundWindow(form->Handle());
        Settle();
        const test_controls::TPicture client = test_controls::Capture(form.get());
        // The point 20,30 lies inside the band (12..60 from the top), and 6,100 lies in the left
        // padding.
        EXPECT_EQ(client.At(20, 30), Rgb(c.border)) << "the band at the top";
        EXPECT_EQ(client.At(6, 100), Rgb(c.background)) << "the padding shows the form's background";
        EXPECT_EQ(Text(box->BoundsRect()),
                  Text(RECT{12, 12 + 48, form->ClientWidth() - 12, form->ClientHeight() - 12}));
        // Taken from the screen, so the saved picture includes the frame and the title bar. A
        // non-empty result shows a file was written.
        EXPECT_FALSE(test_controls::SavePng(CaptureScreen(form->Handle()), c.file).empty());
    }
}

// ---- Application changes and image lists ---------------------------------------------------

namespace {

class TImageUser : public TComponent {
public:
    using TComponent::TComponent;
    // Together with SetImages, registered below as the published property Images. That is where
    // the form finds and replaces the list.
    TCustomImageList *Images() const { return FImages; }
    void SetImages(TCustomImageList *value) { FImages = value; }

protected:
    // Protected: it can't be deleted directly. Each one is created with the form as owner.
    ~TImageUser() override = default;

private:
    TCustomImageList *FImages = nullptr;
};

// A component that takes colour schemas and counts them.
class TSchemaProbe : public TComponent, public IORBColorSchema {
public:
    using TComponent::TComponent;
    int Applied = 0;
    // Counts each schema it is given, so the test can tell whether a change reached it.
    void ApplyColorSchema(const TORBColorSchema &) override { ++Applied; }

protected:
    ~TSchemaProbe() override = default;
};

} // namespace

TEST(FormImageLists, FollowTheDpiAndTheDarkMode) {
    // Unregistered at the end, so the type doesn't stay registered for other tests.
    TRTTI::RegisterType<TImageUser>(
        {obRttiProperty<&TImageUser::Images, &TImageUser::SetImages>(L"Images", TMemberVisibility::mvPublished)});
    // Outside the block, so the registry value is restored after the form is freed.
    TDarkMode mode;
    mode.Set(false);
    {
        auto form = MakePlacedForm();
        auto list = [&](const wchar_t *name) {
            auto *l = NewComponent<TORBImageList>(form.get());
            l->SetName(name);
            return l;
        };
        // The swap goes by name: Images is the base, and a "150" or "Dark" suffix picks a sibling
        // by DPI percentage and mode.
        TORBImageList *images = list(L"Images");
        TORBImageList *images150 = list(L"Images150");
        TORBImageList *dark150 = list(L"ImagesDark150");
        TORBImageList *dark100 = list(L"ImagesDark100");
        auto *user = NewComponent<TImageUser>(form.get());
        user->SetImages(images);

        // 144 DPI is 150 %, so the sibling named for 150 takes the base list's place.
        form->ScaleForPPI(144);
        EXPECT_EQ(user->Images(), images150);
        mode.Set(true);
        EXPECT_EQ(user->Images(), dark150);
        // Back at 96 the dark sibling for 100 % is used, since dark mode is still on.
        form->ScaleForPPI(96);
        EXPECT_EQ(user->Images(), dark100);
        mode.Set(false);
        // Light at 96: back to the base list itself.
        EXPECT_EQ(user->Images(), images);
    }
    // The form and its components are gone by now, since the block above has closed.
    TRTTI::UnregisterType(ClassOf<TImageUser>());
}

TEST(FormImageLists, TheLibrarysControlsTakeTheSiblingListsOfTheNewDpi) {
    TDarkMode mode;
    mode.Set(false);
    auto form = MakePlacedForm();
    auto list = [&](const wchar_t *name) {
        auto *l = NewComponent<TORBImageList>(form.get());
        l->SetName(name);
        return l;
    };
    TORBImageList *images = list(L"Images");
    TORBImageList *images150 = list(L"Images150");
    TORBImageList *glyphs = list(L"Glyphs");
    TORBImageList *glyphs150 = list(L"Glyphs150");
    auto *button = test_controls::MakeChild<TORBButton>(form.get(), RECT{10, 10, 110, 35});
    auto *dropDown = test_controls::MakeChild<TORBDropDown>(form.get(), RECT{10, 40, 35, 65});
    auto *edit = test_controls::MakeChild<TORBEdit>(form.get(), RECT{10, 70, 130, 91});
    auto *combo = test_controls::MakeChild<TORBImageComboBox>(form.get(), RECT{10, 100, 130, 121});
    auto *tree = test_controls::MakeChild<TORBTreeList>(form.get(), RECT{140, 10, 340, 210});
    button->SetImages(images);
    dropDown->SetImages(images);
    edit->SetButtonsImages(glyphs);
    combo->SetImages(images);
    combo->SetButtonsImages(glyphs);
    // The tree's column and node lists are each swapped on their own, just like the lists held
    // directly by controls.
    tree->OptionsView()->Columns()->SetImages(glyphs);
    tree->OptionsView()->Nodes()->SetImages(images);

    form->ScaleForPPI(144);
    EXPECT_EQ(button->Images(), images150);
    EXPECT_EQ(dropDown->Images(), images150);
    EXPECT_EQ(edit->ButtonsImages(), glyphs150);
    EXPECT_EQ(combo->Images(), images150);
    EXPECT_EQ(combo->ButtonsImages(), glyphs150);
    EXPECT_EQ(tree->OptionsView()->Columns()->Images(), glyphs150);
    EXPECT_EQ(tree->OptionsView()->Nodes()->Images(), images150);

    // Back at 96 each control takes the base lists again.
    form->ScaleForPPI(96);
    EXPECT_EQ(button->Images(), images);
    EXPECT_EQ(edit->ButtonsImages(), glyphs);
    EXPECT_EQ(tree->OptionsView()->Nodes()->Images(), images);
}

TEST(FormApplicationChanges, TheDpiBitRescalesAndTheSchemaBitReachesTheComponents) {
    auto form = MakePlacedForm();
    auto *probe = NewComponent<TSchemaProbe>(form.get());
    form->ScaleForPPI(144);
    // Asserted to differ from 144, so the DPI change below visibly rescales the form.
    const int32_t target = TORBApplication::GetTargetDPI(form.get());
    ASSERT_NE(target, 144);
    // Only the colour schema: the probe takes it once and the form keeps its DPI.
    TORBApplication::Changed(apcColorSchema);
    EXPECT_EQ(probe->Applied, 1);
    EXPECT_EQ(form->CurrentPPI(), 144);
    // Only the DPI: the form rescales to the target, and the probe is not told again.
    TORBApplication::Changed(apcDpi);
    EXPECT_EQ(form->CurrentPPI(), target);
    EXPECT_EQ(probe->Applied, 1);

    // A freed form has left the application's listeners.
    Free(form);
    // Must not reach the freed form or its components.
    TORBApplication::Changed(apcDpi | apcColorSchema);
}

TEST(FormWindow, OwnerTaskbarAndWindowParent) {
    auto main = MakePlacedForm();
    // Saved, so the application's main form is put back at the end.
    TCustomForm *previous = Application()->MainForm();
    Application()->SetMainForm(main.get());
    auto dialog = New<TORBForm>(nullptr);
    dialog->SetShowInTaskBar(TShowInTaskbar::stAlways);
    dialog->HandleNeeded();
    // With no owner given, the dialog's window is owned by the application's main form.
    EXPECT_EQ(GetWindow(dialog->Handle(), GW_OWNER), main->Handle());
    // stAlways gives the window its own taskbar button through WS_EX_APPWINDOW. stNever clears the
    // flag again.
    EXPECT_NE(GetWindowLongW(dialog->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
    dialog->SetShowInTaskBar(TShowInTaskbar::stNever);
    EXPECT_EQ(GetWindowLongW(dialog->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // An owner window given to the dialog wins over the main form.
    auto other = MakePlacedForm();
    auto *owned = TORBCustomForm::CreateDialogForm<TORBForm>(other->Handle());
    // The owner window is reported and also used as the window's owner, rather than the main
    // form's.
    EXPECT_EQ(owned->OwnerWindow(), other->Handle());
    EXPECT_EQ(GetWindow(owned->Handle(), GW_OWNER), other->Handle());
    Application()->SetMainForm(previous);
}

// ---- Wheel routing before Windows 10 -------------------------------------------------------

namespace {

// A panel that records the wheel it is sent and takes it.
class TWheelProbe : public TColorPanel {
public:
    using TColorPanel::TColorPanel;
    // Copies of the routed wheel messages the form sends this panel.
    std::vector<TMessage> Wheels;
    // Counts the system's own WM_MOUSEWHEEL reaching this panel's window.
    int SystemWheels = 0;

protected:
    void WndProc(TMessage &message) override {
        if (message.Msg == CM_MOUSEWHEEL) {
            Wheels.push_back(message);
            // Marks the wheel as taken. Returning early keeps it from the base panel.
            message.Result = 1;
            return;
        }
        if (message.Msg == WM_MOUSEWHEEL) ++SystemWheels;
        TColorPanel::WndProc(message);
    }
};

} // namespace

TEST(FormWheel, BeforeWindows10TheWheelGoesToTheControlUnderTheMouse) {
    // Makes the forms treat the system as Windows 7 for the whole test.
    TOSVersionOverride version({6, 1, 7601, obSystemOSVersion().Wine});
    auto form = MakePlacedForm(RECT{100, 100, 500, 400});
    auto *focused = test_controls::MakeChild<TWheelProbe>(form.get(), RECT{10, 10, 150, 200});
    auto *under = test_controls::MakeChild<TWheelProbe>(form.get(), RECT{200, 10, 350, 200});
    focused->SetTabStop(true);
    form->Show();
    SetForegroundWindow(form->Handle());
    Settle();
    focused->SetFocus();
    // The point is in screen coordinates. The routed message must carry it unchanged.
    const POINT at = under->ClientToScreen(POINT{40, 50});
    SetCursorPos(at.x, at.y);
    Settle();

    // The system hands the wheel to the window with the capture (elsewhere, as older systems
    // do, to the focused one), not to the one under the mouse.
    SetCapture(focused->Handle());
    // Shift held, so the routed message has to carry the key flags the system gave it.
    SetKeys({VK_SHIFT});
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // One notch away from the user: WHEEL_DELTA with its sign turned.
    input.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
    // Waits until either panel has had a wheel: the routed one or the system's. The checks below
    // decide which it was.
    test_controls::WaitFor([&] { return !under->Wheels.empty() || focused->SystemWheels > 0; });
    SetKeys({});
    ReleaseCapture();

    ASSERT_EQ(under->Wheels.size(), 1u);
    const TMessage &wheel = under->Wheels[0];
    // The high word is the signed delta and the low word holds the key flags. The lParam carries
    // the mouse position in screen coordinates.
    EXPECT_EQ(static_cast<int16_t>(HIWORD(wheel.WParam)), -WHEEL_DELTA);
    EXPECT_EQ(LOWORD(wheel.WParam) & MK_SHIFT, MK_SHIFT);
    EXPECT_EQ(GET_X_LPARAM(wheel.LParam), at.x);
    EXPECT_EQ(GET_Y_LPARAM(wheel.LParam), at.y);
    // The wheel went to the control under the mouse instead of reaching the focused control at
    // all.
    EXPECT_EQ(focused->SystemWheels, 0) << "the control under the mouse ate it";
    EXPECT_TRUE(focused->Wheels.empty());
}

// ---- Reading the form's state, and centred dialogs ------------------------------------------

TEST(FormState, TheClientSizeReadFromTheStateIsAppliedOnceReadingEnds) {
    auto form = MakePlacedForm(RECT{50, 50, 450, 350});
    const int32_t width = form->ClientWidth(), height = form->ClientHeight();
    // While reading, setting the client size is held back. The size stays as it was until reading
    // ends.
    form->ReadState([&] {
        // Inside reading, the stored DPI is taken as the form's current one. The check after
        // reading shows it as 120.
        form->SetPixelsPerInch(120);
        form->SetClientWidth(500);
        form->SetClientHeight(260);
        EXPECT_EQ(form->ClientWidth(), width);
        EXPECT_EQ(form->ClientHeight(), height);
        EXPECT_TRUE(form->AlignDisabled());
    });
    EXPECT_EQ(form->ClientWidth(), 500);
    EXPECT_EQ(form->ClientHeight(), 260);
    EXPECT_EQ(form->CurrentPPI(), 120);
    EXPECT_FALSE(form->AlignDisabled());
    // Outside reading the stored DPI is no command.
    form->SetPixelsPerInch(144);
    EXPECT_EQ(form->CurrentPPI(), 120);
    // A failed read ends reading too.
    EXPECT_THROW(form->ReadState([] { throw Exception(L"bad stream"); }), Exception);
    EXPECT_FALSE(form->ControlState().Contains(TControlStateItem::csReadingState));
    EXPECT_FALSE(form->AlignDisabled());
}

TEST(FormState, ADialogCentredOnItsOwnerStaysOnTheMonitor) {
    const RECT work = obMonitorGetWorkArea(POINT{100, 100});
    // The owner straddles the right edge of the work area, so its centre is that edge.
    auto owner = MakePlacedForm(RECT{work.right - 150, 100, work.right + 150, 300});
    owner->Show();
    auto *dialog = NewComponent<TORBForm>(owner.get());
    // Centred on the owner, a 400-wide dialog would run from 200 left of the edge to 200 past it.
    // It is moved back to end on the edge, keeping its width.
    dialog->SetBounds(0, 0, 400, 200);
    dialog->SetPosition(TPosition::poOwnerFormCenter);
    dialog->Show();
    Settle();
    EXPECT_EQ(dialog->BoundsRect().right, work.right);
    EXPECT_EQ(dialog->Width(), 400);
}

TEST(FormState, WithoutTheSkinsColourTheFormKeepsTheFaceColour) {
    auto form = MakePlacedForm();
    // With the default value the skin gives no colour, so the form uses the system face colour.
    form->Style()->ColorContent()->SetValue(TAlphaColor::Default);
    EXPECT_EQ(form->Color(), clBtnFace);
    // An opaque colour is used as is, with the alpha dropped.
    form->Style()->ColorContent()->SetValue(obMakeAlphaColor(255, 10, 20, 30));
    EXPECT_EQ(form->Color(), RGBColor(10, 20, 30));
}

TEST(FormState, ShowAndActivateBringsTheFormToTheForeground) {
    auto other = MakePlacedForm(RECT{300, 300, 500, 400});
    other->Show();
    // Another form holds the foreground, so ShowAndActivate has to take it from that form.
    SetForegroundWindow(other->Handle());
    Settle();
    auto form = MakePlacedForm(RECT{60, 60, 360, 260});
    form->ShowAndActivate();
    Settle();
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_EQ(GetForegroundWindow(), form->Handle());
    EXPECT_TRUE(form->Active());
}

// ---- Skinned controls on a rescaled form ---------------------------------------------------

namespace {

class TDpiControl : public TORBCustomControl {
public:
    using TORBCustomControl::TORBCustomControl;
    // The target DPIs the control has been given, in order.
    std::vector<int32_t> TargetDPIs;

protected:
    // Only records the value. The base is not called, so this control's skin isn't reloaded.
    void SetTargetDPI(int32_t value) override { TargetDPIs.push_back(value); }
};

} // namespace

TEST(FormDpi, SkinnedControlsFollowTheDpiChangedMessage) {
    auto form = MakePlacedForm(RECT{50, 50, 450, 350});
    auto *control = test_controls::MakeChild<TDpiControl>(form.get(), RECT{8, 8, 108, 48});
    auto *inner = test_controls::MakeChild<TDpiControl>(control, RECT{2, 2, 22, 12});
    form->Show();
    Settle();
    // Drops what showing the form sent, leaving only what the message sends.
    control->TargetDPIs.clear();
    // 620 x 470: the control and its child must scale from 96 to 144 by 1.5.
    RECT suggested{50, 50, 50 + 620, 50 + 470};
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // 8,8,108,48 becomes 12,12,162,72, and the inner 2,2,22,12 becomes 3,3,33,18.
    EXPECT_EQ(Text(control->BoundsRect()), L"12,12,162,72");
    EXPECT_EQ(Text(inner->BoundsRect()), L"3,3,33,18");
    EXPECT_EQ(control->CurrentPPI(), 144);
    EXPECT_EQ(inner->CurrentPPI(), 144);
    // Zero on both: every scaling lock taken during the message was released.
    EXPECT_EQ(control->ScalingLockCount(), 0);
    EXPECT_EQ(inner->ScalingLockCount(), 0);
    ASSERT_FALSE(control->TargetDPIs.empty());
    EXPECT_EQ(control->TargetDPIs.back(), 144);
    EXPECT_EQ(static_cast<TControl *>(control)->Margins()->Left(), 4); // the skinned 3 at 144 DPI
}

TEST(FormTitleBar, TheSystemsColourSettingMessagesReReadTheDarkMode) {
    TDarkMode mode;
    mode.Set(false);
    auto form = MakePlacedForm();
    // Only the registry changes. The application keeps its old reading until a message makes it
    // look again.
    mode.Write(true);
    // A setting change for another area leaves the dark mode as it was.
    SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    EXPECT_FALSE(TORBApplication::IsDarkMode()) << "another setting";
    // The colour-set change makes the application read the registry value again.
    SendMessageW(form->Handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_TRUE(TORBApplication::IsDarkMode());
    mode.Write(false);
    // A system colour change re-reads it as well, with no parameter needed.
    SendMessageW(form->Handle(), WM_SYSCOLORCHANGE, 0, 0);
    EXPECT_FALSE(TORBApplication::IsDarkMode());
}
