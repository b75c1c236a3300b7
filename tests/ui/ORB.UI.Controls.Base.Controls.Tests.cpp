// The two roots on real forms and windows: default size and margins, the Recalculate
// cycle, styles resolving through the control's collection, the DPI rescale bracket, the
// mouse tracker with real cursor moves, the cursor, hints, the wheel, transparency and
// double-buffered painting (pictures under screenshots/).
#include "ORB.UI.Controls.Base.h"
#include "ORB.UI.Hints.h"

#include "Handles.h"
#include "ORB.Threading.h"
#include "ORB.Utils.RTTI.h"

#include "Exceptions.h"
#include "Forms.h"
#include "HintWindow.h"
#include "HintWindowClass.h"
#include "MessageLoop.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace test_controls;

namespace {

// Runs the windowed and the graphic base control on real, shown forms, using gtest cases that
// check sizes, the Recalculate cycle, styles, DPI rescaling, the mouse, the cursor, hints, the
// wheel and painting. The probe subclasses record which cycle steps run, the kind of DC each paint
// gets, and mouse enter and leave counts. The styled subclasses expose a content style that the
// tests register through RTTI as a published property, so resource collections and colour schemas
// can reach it. Helpers spy on window messages, force a repaint, move the real cursor, and read a
// window's client pixels from the screen. Tests that change process-wide state undo it before they
// end: the RTTI registrations, the skinned hint class and the screen cursor. kBorder1 is an opaque
// colour the tests set and then look for.
constexpr TAlphaColor kBorder1 = obMakeAlphaColor(255, 10, 20, 30);

// A windowed control that records the steps of its cycle and the DCs it paints on.
class TProbeControl : public TORBCustomControl {
public:
    using TORBCustomControl::TORBCustomControl;
    // The names of the overridden cycle steps, in the order they were called; tests clear it just
    // before the action they check.
    std::vector<std::wstring> Steps;
    // The GDI object type of the canvas handle at each Paint: OBJ_DC when drawing straight onto
    // the window, OBJ_MEMDC when drawing into a memory picture.
    std::vector<DWORD> PaintDCKinds;
    // Counted before the base handler runs, so the base class still does its own enter and leave
    // work.
    int Enters = 0, Leaves = 0;
    TColor Square = clNone; // painted at (10, 10)-(30, 30) instead of the full fill when set
    using TORBCustomControl::PaintWindow;
    using TORBCustomControl::SetDefaultSize;

protected:
    // These three record the call and nothing else; none of them calls the base version, so a test
    // sees only the order in which the cycle invokes them.
    void BoundsChanged() override { Steps.push_back(L"BoundsChanged"); }
    void Calculate() override { Steps.push_back(L"Calculate"); }
    void DoLoaded() override { Steps.push_back(L"DoLoaded"); }
    void MouseEnter() override {
        ++Enters;
        TORBCustomControl::MouseEnter();
    }
    void MouseLeave() override {
        ++Leaves;
        TORBCustomControl::MouseLeave();
    }
    // Records the DC kind first, so it is noted even when the square is drawn instead of the base
    // fill.
    void Paint() override {
        PaintDCKinds.push_back(GetObjectType(Canvas()->Handle()));
        if (Square == clNone) {
            TORBCustomControl::Paint();
            return;
        }
        Canvas()->Brush()->SetColor(Square);
        Canvas()->FillRect(RECT{10, 10, 30, 30});
    }
};

class TProbeGraphicControl : public TORBGraphicControl {
public:
    using TORBGraphicControl::TORBGraphicControl;
};

// A control with a published content style, as the skinned controls have.
class TStyledControl : public TProbeControl {
public:
    // The style is created with the control as its owner, and TOwned frees it together with the
    // control.
    explicit TStyledControl(TComponent *owner) : TProbeControl(owner), FStyle(New<TORBStyleContent>(this)) {}
    TORBStyleContent *Style() const { return FStyle.get(); }

private:
    TOwned<TORBStyleContent> FStyle;
};

// A graphic control with a published content style.
class TStyledGraphicControl : public TProbeGraphicControl {
public:
    explicit TStyledGraphicControl(TComponent *owner)
        : TProbeGraphicControl(owner), FStyle(New<TORBStyleContent>(this)) {}
    TORBStyleContent *Style() const { return FStyle.get(); }

private:
    TOwned<TORBStyleContent> FStyle;
};

// An edit-like control whose cursor depends on the point.
class TCursorControl : public TProbeControl, public IORBCursorProvider {
public:
    using TProbeControl::TProbeControl;
    // Points left of x = 20 answer crIBeam and all others crDefault, whatever the control's Cursor
    // property holds; the cursor test relies on both answers.
    TCursor GetCursor(POINT p) override { return p.x < 20 ? crIBeam : crDefault; }
};

// Records the control's messages before its own handler runs.
void Spy(TControl *control, std::vector<UINT> &messages, const std::vector<UINT> &watched,
         std::function<void(UINT)> onMessage = nullptr) {
    // Chains to whatever procedure was installed before, so spies can stack and the control still
    // handles every message, watched or not.
    TWndMethod previous = control->WindowProc();
    control->SetWindowProc([previous, &messages, watched, onMessage](TMessage &message) {
        if (std::find(watched.begin(), watched.end(), message.Msg) != watched.end()) {
            messages.push_back(message.Msg);
            if (onMessage) onMessage(message.Msg);
        }
        previous(message);
    });
}

// The client area of a window as it is on the screen now.
TPicture Grab(HWND wnd) {
    // Reads the window's pixels as they are on the screen now, so the window must be shown,
    // painted and uncovered first; tests call Repaint before grabbing.
    TPicture picture;
    RECT client;
    GetClientRect(wnd, &client);
    picture.Width = client.right;
    picture.Height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.Width;
    // A negative height gives a top-down DIB, so row 0 is the top row of the client area, just as
    // window coordinates run.
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    {
        const TWindowDC source(wnd);
        const TMemoryDC dc(CreateCompatibleDC(source.Get()));
        // The DIB must stay selected while BitBlt writes into it; the scope ends before the mask
        // loop, which releases the DCs while the DIB bits stay readable.
        const TSelectObject keep(dc.Get(), dib.Get());
        BitBlt(dc.Get(), 0, 0, picture.Width, picture.Height, source.Get(), 0, 0, SRCCOPY);
        // GDI may batch the BitBlt, so the batch is flushed before the bits are read through the
        // raw pointer.
        GdiFlush();
        const auto *pixels = static_cast<const uint32_t *>(bits);
        picture.Pixels.assign(pixels, pixels + static_cast<size_t>(picture.Width) * picture.Height);
    }
    // Clears the top byte so any alpha left in the pixels does not affect colour comparisons.
    for (uint32_t &p : picture.Pixels) p &= 0x00FFFFFF;
    return picture;
}

void Repaint(TWinControl *control) {
    // RDW_UPDATENOW sends WM_PAINT at once and RDW_ALLCHILDREN includes child windows; the short
    // message pump then lets any posted follow-up messages run.
    RedrawWindow(control->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ProcessMessagesFor(50);
}

COLORREF PixelAt(TCanvas *canvas, int x, int y) { return ColorToColorRef(canvas->Pixel(x, y)); }

// Puts the pointer at a client point of a control and lets the messages it causes run.
void MoveMouseTo(TControl *control, POINT p) {
    // Moves the real system cursor, so the window under it gets genuine WM_MOUSEMOVE messages
    // rather than synthetic ones.
    Mouse()->SetCursorPos(control->ClientToScreen(p));
    ProcessMessagesFor(30);
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

TEST(BaseControls, DefaultSizeMarginsAndParent) {
    auto form = MakeForm();
    auto *windowed = NewComponent<TProbeControl>(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    windowed->SetParent(form.get());
    graphic->SetParent(form.get());
    // The defaults are 200 by 150 for the windowed root and 200 by 30 for the graphic root at 96
    // DPI, scaled to the control's PPI; at 144 PPI, MulDiv(200, 144, 96) gives 300.
    EXPECT_EQ(windowed->Width(), MulDiv(200, windowed->CurrentPPI(), 96));
    EXPECT_EQ(windowed->Height(), MulDiv(150, windowed->CurrentPPI(), 96));
    EXPECT_EQ(graphic->Width(), MulDiv(200, graphic->CurrentPPI(), 96));
    EXPECT_EQ(graphic->Height(), MulDiv(30, graphic->CurrentPPI(), 96));
    EXPECT_EQ(windowed->Margins()->All(), 3);
    EXPECT_EQ(graphic->Margins()->Default(), 3);
    EXPECT_EQ(windowed->Padding()->All(), 0);
    // The windowed root is opaque by default; the transparency tests below show SetTransparent
    // removing this flag.
    EXPECT_TRUE(windowed->ControlStyle().Contains(TControlStyleItem::csOpaque));
    windowed->Margins()->SetAll(8);
    EXPECT_EQ(static_cast<TControl *>(windowed)->Margins()->Left(), 8);
    graphic->Margins()->SetTop(6);
    EXPECT_EQ(static_cast<TControl *>(graphic)->Margins()->Top(), 6);
    form->Show();
    // Only after the form is shown is the control's window expected to exist.
    EXPECT_TRUE(windowed->HandleAllocated());
}

TEST(BaseControls, ControlOnAParentOfAnotherDpiTakesItsDefaultSizeAndMarginsThere) {
    auto form = MakeForm();
    form->ScaleForPPI(144);
    ASSERT_EQ(form->CurrentPPI(), 144);
    auto *windowed = NewComponent<TProbeControl>(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    // A control freshly created has the system PPI, not the PPI of its future parent.
    ASSERT_EQ(windowed->CurrentPPI(), 96); // made at the system DPI
    windowed->SetParent(form.get());
    graphic->SetParent(form.get());
    EXPECT_EQ(windowed->CurrentPPI(), 144);
    // Reparenting rescales the defaults from 96 to 144: 200 becomes 300, 150 becomes 225 and the
    // graphic root's 30 becomes 45.
    EXPECT_EQ(windowed->Width(), 300);
    EXPECT_EQ(windowed->Height(), 225);
    EXPECT_EQ(graphic->Width(), 300);
    EXPECT_EQ(graphic->Height(), 45);
    // Margins 3 at 144 DPI: 4.5 truncated.
    EXPECT_EQ(static_cast<TControl *>(windowed)->Margins()->Left(), 4);
    EXPECT_EQ(static_cast<TControl *>(graphic)->Margins()->Bottom(), 4);
}

// A second rescale is measured from the DPI the controls have now, not from 96: 144 to 192
// makes 300 wide 400, not 600.
TEST(BaseControls, RescaleFromAnotherDpiIsMeasuredFromThatDpi) {
    auto form = MakeForm();
    form->ScaleForPPI(144);
    auto *windowed = NewComponent<TProbeControl>(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    windowed->SetParent(form.get());
    graphic->SetParent(form.get());
    ASSERT_EQ(windowed->Width(), 300);
    // The factor is 192 / 144 here: 300 becomes 400, 225 becomes 300 and 45 becomes 60.
    form->ScaleForPPI(192);
    ASSERT_EQ(form->CurrentPPI(), 192);
    EXPECT_EQ(windowed->CurrentPPI(), 192);
    EXPECT_EQ(windowed->Width(), 400);
    EXPECT_EQ(windowed->Height(), 300);
    EXPECT_EQ(graphic->Width(), 400);
    EXPECT_EQ(graphic->Height(), 60);
    // Going back down divides the same way: 400 × 96 / 192 gives 200 and 60 gives 30, so no
    // rounding drift builds up over the two steps.
    form->ScaleForPPI(96);
    EXPECT_EQ(windowed->Width(), 200);
    EXPECT_EQ(graphic->Height(), 30);
}

// ---- Recalculate -----------------------------------------------------------------------------

TEST(BaseControls, RecalculateCycle) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetParent(form.get());
    using Steps = std::vector<std::wstring>;

    control->Steps.clear();
    control->Recalculate();
    // With AutoSize off, one Recalculate lays out the bounds once and then calculates.
    EXPECT_EQ(control->Steps, (Steps{L"BoundsChanged", L"Calculate"}));

    control->Steps.clear();
    // SetAutoSize may run the cycle itself, so the steps are cleared again before the Recalculate
    // being measured.
    control->SetAutoSize(true);
    control->Steps.clear();
    control->Recalculate();
    // With AutoSize on, the bounds step runs twice before Calculate, once before the auto size and
    // once after it.
    EXPECT_EQ(control->Steps, (Steps{L"BoundsChanged", L"BoundsChanged", L"Calculate"}));
    control->SetAutoSize(false);

    // While loading nothing runs; Loaded runs DoLoaded, then the cycle.
    control->Loading();
    control->Steps.clear();
    // The Recalculate call and the Padding change made while loading are both held back; none of
    // them reaches the overrides.
    control->Recalculate();
    control->Padding()->SetAll(5);
    EXPECT_TRUE(control->Steps.empty());
    EXPECT_FALSE(obCanUpdate(control));
    // Loaded runs DoLoaded and then one single cycle, even though two changes were made while
    // loading.
    control->Loaded();
    EXPECT_EQ(control->Steps, (Steps{L"DoLoaded", L"BoundsChanged", L"Calculate"}));
    EXPECT_TRUE(obCanUpdate(control));

    // A Padding change refreshes: the cycle runs again.
    control->Steps.clear();
    control->Padding()->SetLeft(9);
    EXPECT_EQ(control->Steps, (Steps{L"BoundsChanged", L"Calculate"}));
    // A resize lays the parts out again.
    control->Steps.clear();
    // A plain resize runs the bounds step only, without Calculate.
    control->SetWidth(control->Width() + 10);
    EXPECT_EQ(control->Steps, (Steps{L"BoundsChanged"}));
}

TEST(BaseControls, CanUpdateFollowsTheOwnerChain) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    EXPECT_TRUE(obCanUpdate(control));
    // The control itself is idle; its owner being in writing or loading state is enough to block
    // updates.
    form->SetWriting(true);
    EXPECT_FALSE(obCanUpdate(control));
    form->SetWriting(false);
    form->Loading();
    EXPECT_FALSE(obCanUpdate(control));
    form->Loaded();
    EXPECT_TRUE(obCanUpdate(control));
    EXPECT_TRUE(obCanUpdate(nullptr)); // nothing to hold it back
}

TEST(BaseControls, ClientRectPaddingAndContentOffsets) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    // Before the window exists, ClientRect comes from the bounds alone.
    control->SetBounds(0, 0, 100, 80);
    RECT client = control->ClientRect(); // no window yet
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 80);
    control->Padding()->AssignRect(RECT{1, 2, 3, 4});
    control->SetParent(form.get());
    RECT r = control->ClientRect();
    control->AdjustClientRect(r);
    // With padding 1, 2, 3, 4 on a 100 × 80 client area, the adjusted rectangle is left 1, top 2,
    // right 100 − 3 = 97, bottom 80 − 4 = 76.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{1, 2, 97, 76}));
    // An aligned child stands inside the padding.
    auto *child = MakeChild<TColorPanel>(control);
    // alClient fills the adjusted rectangle, so the child's edges match the padded edges computed
    // above.
    child->SetAlign(TAlign::alClient);
    EXPECT_EQ(child->BoundsRect().left, 1);
    EXPECT_EQ(child->BoundsRect().bottom, 76);
}

// ---- Styles ----------------------------------------------------------------------------------

class StyledControls : public ::testing::Test {
protected:
    void SetUp() override {
        // The style getter is published through RTTI so the control's collection and the colour
        // schema can find it; the fixture's tests depend on this registration.
        TRTTI::RegisterType<TStyledControl>({
            obRttiProperty<&TStyledControl::Style>(L"Style", TMemberVisibility::mvPublished),
        });
        TRTTI::RegisterType<TStyledGraphicControl>({
            obRttiProperty<&TStyledGraphicControl::Style>(L"Style", TMemberVisibility::mvPublished),
        });
    }
    void TearDown() override {
        // Registrations outlive a test, so they are removed again to leave the type table as the
        // next test expects.
        TRTTI::UnregisterType(ClassOf<TStyledControl>());
        TRTTI::UnregisterType(ClassOf<TStyledGraphicControl>());
    }
};

TEST_F(StyledControls, StylesReadTheDefaultSkinsIdentifiers) {
    auto form = MakeForm();
    auto *control = NewComponent<TStyledControl>(form.get());
    TORBStyleContent *style = control->Style();
    // Each style colour starts with the identifier used by the default skin, both as its current
    // ID and as its DefaultID.
    const std::map<std::wstring, TORBResourceColor *> expected = {
        {L"Common.Colors.Border1", style->ColorBorder1()},
        {L"Common.Colors.Border2", style->ColorBorder2()},
        {L"Common.Colors.Background1", style->ColorContent1()},
        {L"Common.Colors.Background2", style->ColorContent2()},
        {L"Common.Colors.Text", style->ColorText()},
        {L"Common.Colors.TextDisabled", style->ColorTextDisabled()},
    };
    for (const auto &[id, color] : expected) {
        EXPECT_EQ(color->ID(), id);
        EXPECT_EQ(color->DefaultID(), id);
    }
    // The text colours take no alpha; the frame and background do.
    EXPECT_TRUE(style->ColorBorder1()->SupportsAlpha());
    EXPECT_TRUE(style->ColorContent2()->SupportsAlpha());
    EXPECT_FALSE(style->ColorText()->SupportsAlpha());
    EXPECT_FALSE(style->ColorTextDisabled()->SupportsAlpha());

    // Through the control's own collection.
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    // Adds a Color item with the given identifier and value, and returns the colour resource the
    // item made, so the test can change it later.
    auto add = [&](const std::wstring &id, TAlphaColor value) {
        TORBResourceCollectionItem *item = collection->Items()->Add();
        item->SetResourceClassName(L"Color");
        item->SetID(id);
        static_cast<TORBResourceColor *>(item->Resource())->SetValue(value);
        return static_cast<TORBResourceColor *>(item->Resource());
    };
    TORBResourceColor *border = add(L"Common.Colors.Border1", kBorder1);
    add(L"Common.Colors.Text", obMakeAlphaColor(255, 1, 2, 3));
    add(L"Common.Colors.TextDisabled", obMakeAlphaColor(255, 4, 5, 6));
    // Only the border and the two text colours are in the collection; the checks below read
    // exactly those three.
    control->SetResourceCollection(collection.get());
    EXPECT_EQ(style->ColorBorder1()->GetValue(), kBorder1);
    EXPECT_EQ(ColorToColorRef(style->GetTextColor(true)), RGB(1, 2, 3));
    EXPECT_EQ(ColorToColorRef(style->GetTextColor(false)), RGB(4, 5, 6));

    // A change in the collection reaches the style and refreshes the control.
    control->Steps.clear();
    // Changing the item's value afterwards reaches the style with no new SetResourceCollection
    // call, and triggers a Calculate on the control.
    border->SetValue(obMakeAlphaColor(255, 40, 50, 60));
    EXPECT_EQ(style->ColorBorder1()->GetValue(), obMakeAlphaColor(255, 40, 50, 60));
    EXPECT_NE(std::find(control->Steps.begin(), control->Steps.end(), L"Calculate"), control->Steps.end());

    // The collection going away is let go of.
    collection.reset();
    // Freeing the collection clears the control's pointer, so the control never keeps a freed
    // collection.
    EXPECT_EQ(control->ResourceCollection(), nullptr);
}

// Clearing the collection puts both roots back on the skin they had without it.
TEST_F(StyledControls, ClearingTheCollectionLeavesItsSkin) {
    auto form = MakeForm();
    auto *windowed = NewComponent<TStyledControl>(form.get());
    windowed->SetParent(form.get());
    auto *graphic = NewComponent<TStyledGraphicControl>(form.get());
    graphic->SetParent(form.get());
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    TORBResourceCollectionItem *item = collection->Items()->Add();
    item->SetResourceClassName(L"Color");
    item->SetID(L"Common.Colors.Border1");
    static_cast<TORBResourceColor *>(item->Resource())->SetValue(kBorder1);

    struct Case {
        const char *name;
        std::function<void(TORBCustomResourceCollection *)> set;
        TORBStyleContent *style;
    };
    const Case cases[] = {
        {"windowed", [&](TORBCustomResourceCollection *c) { windowed->SetResourceCollection(c); }, windowed->Style()},
        {"graphic", [&](TORBCustomResourceCollection *c) { graphic->SetResourceCollection(c); }, graphic->Style()},
    };
    for (const Case &c : cases) {
        const TAlphaColor before = c.style->ColorBorder1()->GetValue();
        // The style must start on a value other than kBorder1; otherwise the restore check below
        // would pass even if nothing changed.
        ASSERT_NE(before, kBorder1) << c.name;
        c.set(collection.get());
        EXPECT_EQ(c.style->ColorBorder1()->GetValue(), kBorder1) << c.name;
        c.set(nullptr);
        // After the collection is cleared, the colour returns to exactly the value it had before
        // the collection was set.
        EXPECT_EQ(c.style->ColorBorder1()->GetValue(), before) << c.name;
    }
}

TEST_F(StyledControls, ColorSchemaReachesThePublishedStyle) {
    auto form = MakeForm();
    auto *control = NewComponent<TStyledControl>(form.get());
    // A value is set first, so the colour has something to apply the schema to.
    control->Style()->ColorBorder1()->SetValue(kBorder1);
    TORBColorSchema schema = TORBColorSchema::Default();
    schema.Hue = 120;
    // Applying the schema to the control reaches the published style's colour, which then holds
    // the new hue.
    control->ApplyColorSchema(schema);
    EXPECT_EQ(control->Style()->ColorBorder1()->ColorSchema().Hue, 120);
}

TEST_F(StyledControls, BackgroundStyleDrawsGradientAndDoubleFrame) {
    auto form = MakeForm();
    auto *control = NewComponent<TStyledControl>(form.get());
    TORBStyleContent *style = control->Style();
    style->ColorBorder1()->SetValue(obMakeAlphaColor(255, 255, 0, 0));
    style->ColorBorder2()->SetValue(obMakeAlphaColor(255, 0, 0, 255));
    style->ColorContent1()->SetValue(obMakeAlphaColor(255, 0, 0, 0));
    style->ColorContent2()->SetValue(obMakeAlphaColor(255, 255, 255, 255));
    // A 32-bit 40 × 40 bitmap, so single pixels of the frame and the gradient can be read back
    // exactly.
    auto canvasBitmap = New<TBitmap>();
    canvasBitmap->SetPixelFormat(pf32bit);
    canvasBitmap->SetSize(40, 40);
    style->Draw(canvasBitmap->Canvas(), RECT{0, 0, 40, 40});
    TCanvas *canvas = canvasBitmap->Canvas();
    // Column 0 carries Border1 and column 1 carries Border2: the frame is drawn two pixels deep.
    EXPECT_EQ(PixelAt(canvas, 0, 20), RGB(255, 0, 0)); // outer frame
    EXPECT_EQ(PixelAt(canvas, 1, 20), RGB(0, 0, 255)); // inner frame
    // Background1 (black) is expected at the top and Background2 (white) at the bottom, so the red
    // channel rises from under 40 near y = 3 to over 215 near y = 36.
    const COLORREF top = PixelAt(canvas, 20, 3), bottom = PixelAt(canvas, 20, 36);
    EXPECT_LT(GetRValue(top), 40); // dark at the top
    EXPECT_GT(GetRValue(bottom), 215);
    // Transparent: the inside is left alone.
    canvas->Brush()->SetColor(clLime);
    canvas->FillRect(RECT{0, 0, 40, 40});
    // Drawn transparent with only the left border chosen: the lime fill must survive inside and on
    // the right edge.
    style->Draw(canvas, RECT{0, 0, 40, 40}, true, TORBBorders{TORBBorder::mLeft});
    EXPECT_EQ(PixelAt(canvas, 20, 20), RGB(0, 255, 0));
    EXPECT_EQ(PixelAt(canvas, 0, 20), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(canvas, 39, 20), RGB(0, 255, 0)); // right border not chosen
}

// ---- DPI change --------------------------------------------------------------------------------

TEST(BaseControls, DpiChangeIsBracketedByScaleMessages) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetParent(form.get());
    auto *inner = MakeChild<TColorPanel>(control, RECT{10, 10, 50, 40});
    control->SetAutoSize(true);
    form->Show();

    std::vector<UINT> messages;
    std::vector<bool> innerScaling;
    std::vector<bool> autoSize;
    // The callback runs inside the bracket, just before the control handles CM_SCALECHANGED, so it
    // sees the state that holds during scaling.
    Spy(control, messages, {CM_SCALECHANGING, CM_SCALECHANGED}, [&](UINT msg) {
        if (msg == CM_SCALECHANGED) {
            innerScaling.push_back(inner->IsScaling());
            autoSize.push_back(control->AutoSize());
        }
    });
    // The system's message for a window moved to a 144-DPI monitor.
    RECT suggested = form->BoundsRect();
    // The suggested rectangle is the form's rectangle scaled by 3 / 2, as the system suggests for
    // a move from 96 to 144 DPI.
    suggested.right = suggested.left + MulDiv(suggested.right - suggested.left, 3, 2);
    suggested.bottom = suggested.top + MulDiv(suggested.bottom - suggested.top, 3, 2);
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    EXPECT_EQ(control->CurrentPPI(), 144);
    // One WM_DPICHANGED gives exactly one changing and one changed message on the control.
    EXPECT_EQ(messages, (std::vector<UINT>{CM_SCALECHANGING, CM_SCALECHANGED}));
    EXPECT_EQ(innerScaling, std::vector<bool>{true}); // marked while scaled
    EXPECT_EQ(autoSize, std::vector<bool>{false});    // off while scaled
    EXPECT_FALSE(inner->IsScaling());
    // AutoSize is switched off during the scaling and restored afterwards, and the lock count
    // returns to zero.
    EXPECT_TRUE(control->AutoSize());
    EXPECT_EQ(control->ScalingLockCount(), 0);
    // The inner panel's left of 10 becomes 10 × 144 / 96 = 15.
    EXPECT_EQ(inner->BoundsRect().left, 15);
    EXPECT_EQ(static_cast<TControl *>(control)->Margins()->Left(), 4); // 3 at 144 truncated

    // ScaleForPPI nests the brackets: the scaling starts and ends once.
    messages.clear();
    innerScaling.clear();
    control->ScaleForPPI(192);
    // ScaleForPPI opens its own bracket around the one the rescale opens, so the messages nest two
    // deep; the inner child is still marked at each CM_SCALECHANGED.
    EXPECT_EQ(messages, (std::vector<UINT>{CM_SCALECHANGING, CM_SCALECHANGING, CM_SCALECHANGED, CM_SCALECHANGED}));
    EXPECT_EQ(innerScaling, (std::vector<bool>{true, true}));
    EXPECT_FALSE(inner->IsScaling());
    EXPECT_EQ(control->ScalingLockCount(), 0);

    // An unmatched CM_SCALECHANGED is refused with the class name.
    try {
        // The count is zero here, so this CM_SCALECHANGED has no matching CM_SCALECHANGING.
        control->Perform(CM_SCALECHANGED);
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation &e) { EXPECT_EQ(e.Message(), L"TProbeControl"); }
    // A refused message leaves the count at zero rather than below it.
    EXPECT_EQ(control->ScalingLockCount(), 0);
}

// ---- Mouse -------------------------------------------------------------------------------------

TEST(BaseControls, MouseTrackerEntersAndLeavesWithRealCursorMoves) {
    auto form = MakeForm(400, 300);
    auto *control = NewComponent<TProbeControl>(form.get());
    // The control covers form x 20 to 140 and the graphic root covers x 200 to 320, so form point
    // (5, 250) is outside both.
    control->SetBounds(20, 20, 120, 80);
    control->SetParent(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    graphic->SetBounds(200, 20, 120, 40);
    graphic->SetParent(form.get());
    int graphicEnters = 0, graphicLeaves = 0;
    std::vector<bool> leftWhileInside; // the windowed control's OnMouseLeave, before MouseInControl clears
    // The handler records MouseInControl at the moment the leave event fires, so the test can
    // check the order of the event and the state change.
    control->SetOnMouseLeave([&](TObject *sender) {
        EXPECT_EQ(sender, control);
        leftWhileInside.push_back(control->MouseInControl());
    });
    graphic->SetOnMouseEnter([&](TObject *) { ++graphicEnters; });
    graphic->SetOnMouseLeave([&](TObject *) { ++graphicLeaves; });
    form->Show();
    // The form is brought to the front, so the real cursor lands on its windows and not on another
    // window above them.
    SetForegroundWindow(form->Handle());
    ProcessMessagesFor(50);

    MoveMouseTo(form.get(), POINT{5, 250}); // outside both
    MoveMouseTo(control, POINT{30, 30});
    // When no mouse move arrives, the rest of the test cannot pass, so it stops here.
    ASSERT_TRUE(WaitFor([&] { return control->Enters == 1; })) << "no WM_MOUSEMOVE reached the control";
    EXPECT_TRUE(control->MouseInControl());
    // A second move inside the control must not raise a second enter.
    MoveMouseTo(control, POINT{40, 35}); // moving inside does not enter again
    EXPECT_EQ(control->Enters, 1);
    ASSERT_NE(TORBMouseTracker::Instance(false), nullptr);
    EXPECT_TRUE(TORBMouseTracker::Instance(false)->Enabled());

    // Moving straight onto the graphic root must both make the windowed control leave and make the
    // graphic root enter.
    MoveMouseTo(graphic, POINT{10, 10});
    EXPECT_TRUE(WaitFor([&] { return control->Leaves == 1 && graphicEnters == 1; }));
    EXPECT_FALSE(control->MouseInControl());
    EXPECT_EQ(leftWhileInside, std::vector<bool>{true});
    EXPECT_TRUE(graphic->MouseInControl());

    MoveMouseTo(form.get(), POINT{5, 250});
    EXPECT_TRUE(WaitFor([&] { return graphicLeaves == 1; }));
    EXPECT_FALSE(graphic->MouseInControl());
    EXPECT_EQ(TORBMouseTracker::Instance(false)->List().Count(), 0);
    // Once the cursor has left everything, the tracker holds no items and stops.
    EXPECT_FALSE(TORBMouseTracker::Instance(false)->Enabled()); // idle without items
}

TEST(BaseControls, DestroyedControlLeavesTheTracker) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetParent(form.get());
    // The control is added by hand, without any mouse move.
    TORBMouseTracker::Track(control);
    ASSERT_GE(TORBMouseTracker::Instance(false)->List().IndexOf(control, false), 0);
    // Freeing the control removes it from the tracker's list, so no item is left pointing to a
    // freed control.
    FreeObject(control);
    EXPECT_EQ(TORBMouseTracker::Instance(false)->List().Count(), 0);
}

TEST(BaseControls, CursorFromChildProviderOrControl) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetBounds(0, 0, 200, 100);
    control->SetParent(form.get());
    auto *edit = NewComponent<TCursorControl>(form.get());
    edit->SetBounds(0, 0, 60, 40);
    edit->SetParent(control);
    edit->SetCursor(crHandPoint);
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    graphic->SetBounds(100, 0, 50, 40);
    graphic->SetParent(control);
    graphic->SetCursor(crCross);
    control->SetCursor(crSizeAll);
    form->Show();

    struct Case {
        TWinControl *window;
        POINT at; // in the window's client coordinates
        TCursor expected;
    };
    // The edit covers (0, 0) to (60, 40) and the graphic root covers x 100 to 150 and y 0 to 40 in
    // the control's client area; (50, 80) lies below both of them.
    const Case cases[] = {
        {control, {120, 10}, crCross},  // the graphic child at the point
        {control, {50, 80}, crSizeAll}, // nothing there: the control's own
        {edit, {5, 5}, crIBeam},        // the provider's answer
        {edit, {40, 5}, crDefault},     // a provider's answer stands over its Cursor property
    };
    for (const Case &c : cases) {
        MoveMouseTo(c.window, c.at);
        // The cursor is cleared first, so the check sees what the handler set and not a cursor
        // left from an earlier case.
        SetCursor(nullptr);
        const LRESULT result = SendMessageW(c.window->Handle(), WM_SETCURSOR,
                                            reinterpret_cast<WPARAM>(c.window->Handle()), MAKELPARAM(HTCLIENT, 0));
        // A result of 1 means the control handled WM_SETCURSOR and set the cursor itself.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(GetCursor(), Screen()->Cursors(c.expected)) << c.at.x << "," << c.at.y;
    }
    // The screen's cursor wins.
    Screen()->SetCursor(crHourGlass);
    // While the screen cursor is not crDefault, it is used instead of any control's answer.
    SendMessageW(control->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(control->Handle()), MAKELPARAM(HTCLIENT, 0));
    EXPECT_EQ(GetCursor(), Screen()->Cursors(crHourGlass));
    // Puts the screen cursor back, so later tests do not get the hourglass.
    Screen()->SetCursor(crDefault);
    // Another window's message or another hit-test code is not handled here.
    TMessage other{WM_SETCURSOR, reinterpret_cast<WPARAM>(edit->Handle()), MAKELPARAM(HTCLIENT, 0), 0};
    // A wParam naming another window, or a hit-test code other than HTCLIENT, is left to default
    // handling, and WndProc reports false.
    EXPECT_FALSE(TORBControls::WndProc(control, other));
    TMessage border{WM_SETCURSOR, reinterpret_cast<WPARAM>(control->Handle()), MAKELPARAM(HTBORDER, 0), 0};
    EXPECT_FALSE(TORBControls::WndProc(control, border));
}

TEST(BaseControls, HorizontalWheelBecomesShiftedWheel) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetParent(form.get());
    TShiftState seenShift;
    int seenDelta = 0;
    control->SetOnMouseWheel([&](TObject *, TShiftState shift, int delta, POINT, bool &handled) {
        seenShift = shift;
        seenDelta = delta;
        handled = true;
    });
    // The high word of wParam is the tilt delta, here 120; the low word carries the key state,
    // here MK_CONTROL.
    TMessage message{WM_MOUSEHWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(120)), MAKELPARAM(50, 60), 0};
    TORBMouseWheel::HWheelToWheel(control, message);
    // The delta is negated and ssShift is added, while ssCtrl comes from MK_CONTROL; the message
    // is passed on as a vertical wheel with Shift held.
    EXPECT_EQ(seenDelta, -120);
    EXPECT_TRUE(seenShift.Contains(TShiftStateItem::ssShift));
    EXPECT_TRUE(seenShift.Contains(TShiftStateItem::ssCtrl));
    EXPECT_EQ(message.Result, 1);
    // A delta of −240 becomes 240, and because the handler leaves handled false, the message
    // Result stays 0.
    TMessage left{WM_MOUSEHWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0, 0};
    control->SetOnMouseWheel([&](TObject *, TShiftState, int delta, POINT, bool &handled) {
        seenDelta = delta;
        handled = false;
    });
    TORBMouseWheel::HWheelToWheel(control, left);
    EXPECT_EQ(seenDelta, 240);
    EXPECT_EQ(left.Result, 0);
}

// ---- Hints -------------------------------------------------------------------------------------

namespace {
class TPlatformHint : public TObject {};
class TSkinnedHint : public TObject {};
} // namespace

TEST(BaseControls, HintShowSwitchesTheWindowClassAndAsksPerPoint) {
    auto form = MakeForm();
    auto *control = NewComponent<TProbeControl>(form.get());
    auto *graphic = NewComponent<TProbeGraphicControl>(form.get());
    // Appends the hint point to whatever text is already in HintStr, so the test can see that the
    // handler ran and which point it was given.
    auto perPoint = [](TObject *, int x, int y, std::wstring &hint) {
        hint += L" at " + std::to_wstring(x) + L"," + std::to_wstring(y);
    };
    control->SetOnGetHint(perPoint);
    graphic->SetOnGetHint(perPoint);
    {
        // The UI's start-up hands the skinned controls the skinned hint window.
        THintInfo info;
        // THintWindow is swapped for TORBHintWindow because that pair is registered when this
        // block runs.
        info.HintWindowClass = ClassOf<THintWindow>();
        control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_TRUE(SameClass(info.HintWindowClass, ClassOf<TORBHintWindow>()));
    }
    // The pair is set through a free function and holds for the whole process, which is why the
    // test restores the registration at the end.
    obSetSkinnedHintWindowClass(ClassOf<TPlatformHint>(), ClassOf<TSkinnedHint>());
    for (TControl *c : std::vector<TControl *>{control, graphic}) {
        THintInfo info;
        info.HintWindowClass = ClassOf<TPlatformHint>();
        info.CursorPos = POINT{3, 4};
        info.HintStr = L"Tip";
        c->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_TRUE(SameClass(info.HintWindowClass, ClassOf<TSkinnedHint>()));
        EXPECT_EQ(info.HintStr, L"Tip at 3,4");
        // A class of the caller's own choice stays.
        THintInfo own;
        // Only the registered platform class is replaced; any other class the caller chose is left
        // as it is.
        own.HintWindowClass = ClassOf<TObject>();
        c->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&own));
        EXPECT_TRUE(SameClass(own.HintWindowClass, ClassOf<TObject>()));
    }
    // With no pair registered, the platform class is not replaced.
    obSetSkinnedHintWindowClass(nullptr, nullptr);
    THintInfo info;
    info.HintWindowClass = ClassOf<TPlatformHint>();
    control->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_TRUE(SameClass(info.HintWindowClass, ClassOf<TPlatformHint>())); // nothing registered
    // Restores the pair the first block found in place, so other tests see the usual hint class.
    obSetSkinnedHintWindowClass(ClassOf<THintWindow>(), ClassOf<TORBHintWindow>());
}

// ---- Painting ------------------------------------------------------------------------------------

TEST(BaseControls, TransparentChildOverRedParentShowsRed) {
    auto form = MakeForm(200, 120);
    // A red parent makes any pixel that shows through a transparent child easy to tell apart from
    // the child's own blue and the opaque control's white.
    form->SetColor(clRed);
    auto *transparent = NewComponent<TProbeControl>(form.get());
    transparent->SetBounds(10, 10, 80, 60);
    transparent->SetTransparent(true);
    transparent->Square = clBlue;
    transparent->SetParent(form.get());
    auto *opaque = NewComponent<TProbeControl>(form.get());
    opaque->SetBounds(100, 10, 80, 60);
    opaque->SetColor(clWhite);
    opaque->SetParentColor(false);
    opaque->SetParent(form.get());
    // SetTransparent removes csOpaque, while a control that is not transparent keeps it.
    EXPECT_FALSE(transparent->ControlStyle().Contains(TControlStyleItem::csOpaque));
    EXPECT_TRUE(opaque->ControlStyle().Contains(TControlStyleItem::csOpaque));
    form->Show();
    Repaint(form.get());

    // Grabbing the child window itself shows what it drew in its own coordinates; the square sits
    // at (10, 10) to (30, 30) there.
    const TPicture child = Grab(transparent->Handle());
    const TPicture whole = Grab(form->Handle());
    SavePng(whole, L"basecontrols-transparent-over-red");
    EXPECT_EQ(child.At(2, 2), RGB(255, 0, 0)) << "the parent's red shows through";
    EXPECT_EQ(child.At(70, 50), RGB(255, 0, 0));
    EXPECT_EQ(child.At(20, 20), RGB(0, 0, 255)) << "the control's own square over it";
    // Form point (12, 12) is child point (2, 2), and (140, 40) falls inside the opaque control at
    // x 100 to 180 and y 10 to 70.
    EXPECT_EQ(whole.At(12, 12), RGB(255, 0, 0));
    EXPECT_EQ(whole.At(140, 40), RGB(255, 255, 255)) << "the opaque control fills with its colour";

    // The same through WM_PRINTCLIENT, as the form's picture is taken for others.
    const TPicture printed = Capture(form.get());
    // In the printed picture, form point (35, 35) is child point (25, 25), inside the blue square.
    EXPECT_EQ(printed.At(12, 12), RGB(255, 0, 0));
    EXPECT_EQ(printed.At(35, 35), RGB(0, 0, 255));
}

TEST(BaseControls, TransparentBackgroundWithSiblingsBelow) {
    auto form = MakeForm(200, 120);
    form->SetColor(clRed);
    // The lime panel covers form x 0 to 40 and the transparent control starts at x 20, so the
    // panel lies under the control's left 20 pixels.
    auto *below = MakeChild<TColorPanel>(form.get(), RECT{0, 0, 40, 120});
    below->SetParentColor(false);
    below->SetColor(clLime);
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetBounds(20, 10, 80, 60);
    control->SetTransparent(true);
    control->Square = clBlue;
    control->SetParent(form.get());
    form->Show();
    Repaint(form.get());

    // Into a memory picture of the control's size: with siblings the panel shows at the left.
    TPicture picture;
    picture.Width = 80;
    picture.Height = 60;
    // One bitmap header serves both passes; each pass makes a fresh DIB, so nothing from the first
    // drawing is left in the second.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 80;
    info.bmiHeader.biHeight = -60;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    for (bool siblings : {false, true}) {
        void *bits = nullptr;
        TBitmapHandle dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        {
            // A memory DC compatible with the screen and holding a top-down 32-bit DIB, so the
            // drawn background can be read back pixel by pixel.
            const TMemoryDC dc(CreateCompatibleDC(nullptr));
            const TSelectObject keep(dc.Get(), dib.Get());
            obDrawTransparentControlBackground(control, dc.Get(), RECT{0, 0, 80, 60}, siblings);
            GdiFlush();
            const auto *pixels = static_cast<const uint32_t *>(bits);
            picture.Pixels.assign(pixels, pixels + 80 * 60);
        }
        for (uint32_t &p : picture.Pixels) p &= 0x00FFFFFF;
        SavePng(picture, siblings ? L"basecontrols-background-siblings" : L"basecontrols-background-parent");
        // Control x 5 is form x 25, inside the panel: it shows lime only when siblings are drawn,
        // and the parent's red otherwise.
        EXPECT_EQ(picture.At(5, 30), siblings ? RGB(0, 255, 0) : RGB(255, 0, 0)) << siblings;
        EXPECT_EQ(picture.At(50, 30), RGB(255, 0, 0));
        // (20, 20) is where the control would draw its blue square;
        // obDrawTransparentControlBackground draws only what lies beneath the control.
        EXPECT_EQ(picture.At(20, 20), RGB(255, 0, 0)) << "the control itself is not painted";
    }
}

TEST(BaseControls, DoubleBufferedPaintGoesThroughAMemoryPicture) {
    auto form = MakeForm(200, 120);
    form->SetColor(clRed);
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetBounds(10, 10, 80, 60);
    control->SetParent(form.get());
    control->SetColor(clYellow);
    control->SetParentColor(false);
    form->Show();
    Repaint(form.get());
    // Without double buffering the paint goes onto the window's own DC, which GetObjectType
    // reports as OBJ_DC.
    ASSERT_FALSE(control->PaintDCKinds.empty());
    EXPECT_EQ(control->PaintDCKinds.back(), static_cast<DWORD>(OBJ_DC)); // straight onto the window

    // Double buffered and transparent together: the parent's red is drawn into the memory picture
    // first, and the blue square goes on top of it.
    control->SetDoubleBuffered(true);
    control->SetTransparent(true);
    control->Square = clBlue;
    control->PaintDCKinds.clear();
    Repaint(control);
    ASSERT_FALSE(control->PaintDCKinds.empty());
    // The last paint went through a memory DC; the picture that reaches the window still shows red
    // around the blue square.
    EXPECT_EQ(control->PaintDCKinds.back(), static_cast<DWORD>(OBJ_MEMDC));
    const TPicture picture = Grab(control->Handle());
    SavePng(picture, L"basecontrols-double-buffered");
    EXPECT_EQ(picture.At(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(picture.At(20, 20), RGB(0, 0, 255));
    EXPECT_EQ(picture.At(60, 50), RGB(255, 0, 0));
    // The erase message paints nothing of its own.
    EXPECT_EQ(control->Perform(WM_ERASEBKGND, 0), 1);
}

// ---- Sub-control options -------------------------------------------------------------------------

TEST(SubControlOptions, AlignmentTable) {
    auto form = MakeForm(400, 300);
    auto *owner = NewComponent<TProbeControl>(form.get());
    owner->SetBounds(100, 100, 100, 50);
    owner->SetParent(form.get());
    auto *sub = NewComponent<TProbeGraphicControl>(form.get());
    sub->SetBounds(0, 0, 30, 20);
    // The options are made for the owner control; setting the sub-control moves it onto the
    // owner's parent and keeps its explicit width of 30.
    auto options = New<TORBSubControlOptions>(owner);
    options->SetControl(sub);
    EXPECT_EQ(sub->Parent(), form.get());
    EXPECT_EQ(sub->ExplicitWidth(), 30);
    using B = TORBBorder;
    using A = TORBBoolean;
    struct Case {
        B position;
        A align;
        RECT owner;  // after
        RECT placed; // the sub-control
    };
    // The owner's bounds handed in are (100, 100)-(200, 150); gaps 5 and 2 at 96 DPI.
    const Case cases[] = {
        {B::mLeft, A::Default, {135, 100, 200, 150}, {100, 100, 130, 120}},
        {B::mLeft, A::False, {135, 100, 200, 150}, {100, 100, 130, 120}},
        {B::mLeft, A::True, {135, 100, 200, 150}, {100, 100, 130, 150}},
        {B::mRight, A::Default, {100, 100, 165, 150}, {170, 100, 200, 120}},
        {B::mRight, A::True, {100, 100, 165, 150}, {170, 100, 200, 150}},
        {B::mTop, A::Default, {100, 122, 200, 150}, {100, 100, 200, 120}}, // stretched along the top
        {B::mTop, A::False, {100, 122, 200, 150}, {100, 100, 130, 120}},
        {B::mTop, A::True, {100, 122, 200, 150}, {100, 100, 200, 120}},
        {B::mBottom, A::Default, {100, 100, 200, 128}, {100, 130, 200, 150}},
        {B::mBottom, A::False, {100, 100, 200, 128}, {100, 130, 130, 150}},
    };
    auto asVector = [](const RECT &r) { return std::vector<LONG>{r.left, r.top, r.right, r.bottom}; };
    // Each row starts from the same owner rectangle; AlignControl shrinks that rectangle by the
    // sub-control plus the gap, and places the sub-control in the part it frees.
    for (const Case &c : cases) {
        options->SetPosition(c.position);
        options->SetAlign(c.align);
        RECT r{100, 100, 200, 150};
        options->AlignControl(r);
        // The row index is taken from the element's offset in the array, so a failure message
        // points to the right case.
        const int row = static_cast<int>(&c - cases);
        // Left and right use a gap of 5: 100 + 30 + 5 = 135 and 200 − 30 − 5 = 165. Top and bottom
        // use a gap of 2: 100 + 20 + 2 = 122 and 150 − 20 − 2 = 128.
        EXPECT_EQ(asVector(r), asVector(c.owner)) << "row " << row;
        EXPECT_EQ(asVector(sub->BoundsRect()), asVector(c.placed)) << "row " << row;
        EXPECT_EQ(sub->ExplicitWidth(), 30) << "placed as the align engine places, explicit size kept";
    }
    // Automatic size with the sub-control, and back.
    struct SizeCase {
        B position;
        int32_t width, height;
    };
    // Automatic size grows the owner by the sub-control and the gap along the side chosen: 50 + 30
    // + 5 = 85 across, or 40 + 20 + 2 = 62 down; the other dimension is left as given in these
    // cases.
    for (const SizeCase &c : {SizeCase{B::mLeft, 85, 50}, SizeCase{B::mRight, 85, 50}, SizeCase{B::mTop, 50, 62},
                              SizeCase{B::mBottom, 50, 62}}) {
        options->SetPosition(c.position);
        int32_t w = 50, h = 40;
        // For left and right the height starts at 50, above the sub-control's height of 20, so it
        // stays 50.
        if (c.position == B::mLeft || c.position == B::mRight) h = 50;
        options->CalculateAutoSize(w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // SubtractSize takes back what CalculateAutoSize added: 85 − 35 = 50 and 62 − 22 = 40.
        options->SubtractSize(w, h);
        EXPECT_EQ(c.position == B::mTop || c.position == B::mBottom ? h : w,
                  c.position == B::mTop || c.position == B::mBottom ? 40 : 50);
    }
}

TEST(SubControlOptions, RefusalsDetachAndFollow) {
    auto form = MakeForm(400, 300);
    auto *panel = MakeChild<TColorPanel>(form.get(), RECT{0, 0, 300, 200});
    auto *owner = NewComponent<TProbeControl>(form.get());
    owner->SetBounds(10, 10, 100, 50);
    owner->SetParent(panel);
    auto options = New<TORBSubControlOptions>(owner);
    // The owner itself, its parent panel and the form above them are all refused, and the options
    // keep no control after each refusal.
    for (TControl *refused : std::vector<TControl *>{owner, panel, form.get()}) {
        try {
            options->SetControl(refused);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidArgument &e) { EXPECT_EQ(e.Message(), L"The control cannot be set as sub-control"); }
        EXPECT_EQ(options->Control(), nullptr);
    }

    // A windowed sub-control: its moves lay the owner out again, once per burst.
    auto *sub = NewComponent<TColorPanel>(form.get());
    sub->SetBounds(0, 0, 40, 20);
    int resizes = 0;
    owner->SetOnResize([&](TObject *) { ++resizes; });
    options->SetControl(sub);
    // Setting the sub-control moves it onto the owner's parent, here the panel and not the form.
    EXPECT_EQ(sub->Parent(), panel);
    form->Show();
    ProcessMessagesFor(30);
    resizes = 0;
    // Two moves in a row are merged into one queued relayout, not two layouts run at once.
    sub->SetBounds(5, 100, 40, 20);
    sub->SetBounds(6, 100, 40, 20);
    EXPECT_EQ(resizes, 0); // queued, not yet run
    // Running the main-thread queue lays out the owner once, which fires one resize.
    TORBMainThread::ProcessQueue();
    EXPECT_EQ(resizes, 1);

    owner->SetVisible(false);
    // UpdateVisibility makes the sub-control follow the hidden owner.
    options->UpdateVisibility();
    EXPECT_FALSE(sub->Visible());

    // A sub-control moved to another parent is let go of at the next layout.
    sub->SetParent(form.get());
    RECT r{0, 0, 100, 50};
    // The sub-control no longer sits on the owner's parent, so it is released and the rectangle is
    // left untouched.
    options->AlignControl(r);
    EXPECT_EQ(options->Control(), nullptr);
    EXPECT_EQ(r.right, 100);

    // The sub-control being freed is let go of; its window procedure is its own again.
    options->SetControl(sub);
    EXPECT_EQ(sub->Parent(), panel);
    // Freeing the sub-control clears the options' pointer to it.
    FreeObject(sub);
    EXPECT_EQ(options->Control(), nullptr);
    auto *again = NewComponent<TProbeGraphicControl>(form.get());
    options->SetControl(again);
    // Setting and then clearing a sub-control must leave its message chain as it was; the spy then
    // sees the caption change exactly once.
    options->SetControl(nullptr);
    std::vector<UINT> seen;
    Spy(again, seen, {CM_TEXTCHANGED});
    again->SetCaption(L"x");
    EXPECT_EQ(seen.size(), 1u);
}

// ---- Focus -------------------------------------------------------------------------------------

namespace {
class TFocusControl : public TProbeControl {
public:
    // A tab stop, so the control can take keyboard focus from SetFocus and from a click.
    explicit TFocusControl(TComponent *owner) : TProbeControl(owner) { SetTabStop(true); }
    int FocusChanges = 0;
    bool TakesDialogChars = false;

protected:
    // Counts both gaining and losing focus; the test resets the counts after the first SetFocus.
    void FocusChanged() override { ++FocusChanges; }
    // The return value decides whether CM_DIALOGCHAR reports the character as taken (1) or not
    // (0).
    bool DialogChar(TMessage &) override { return TakesDialogChars; }
};
} // namespace

TEST(BaseControls, FocusOnClickAndFocusChanges) {
    auto form = MakeForm();
    auto *first = NewComponent<TFocusControl>(form.get());
    first->SetBounds(0, 0, 100, 50);
    first->SetParent(form.get());
    auto *second = NewComponent<TFocusControl>(form.get());
    second->SetBounds(0, 60, 100, 50);
    second->SetParent(form.get());
    form->Show();
    SetForegroundWindow(form->Handle());
    first->SetFocus();
    ProcessMessagesFor(20);
    ASSERT_TRUE(first->Focused());
    first->FocusChanges = second->FocusChanges = 0;

    // Without FocusOnClick a click leaves the focus where it is.
    SendMouse(second->Handle(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    SendMouse(second->Handle(), WM_LBUTTONUP, 5, 5);
    EXPECT_TRUE(first->Focused());
    // With FocusOnClick on, the same click moves the focus, and each control sees one focus
    // change.
    second->SetFocusOnClick(true);
    SendMouse(second->Handle(), WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    SendMouse(second->Handle(), WM_LBUTTONUP, 5, 5);
    EXPECT_TRUE(second->Focused());
    EXPECT_EQ(first->FocusChanges, 1);  // lost it
    EXPECT_EQ(second->FocusChanges, 1); // gained it

    EXPECT_EQ(second->Perform(CM_DIALOGCHAR, L'a'), 0);
    second->TakesDialogChars = true;
    EXPECT_EQ(second->Perform(CM_DIALOGCHAR, L'a'), 1);
}

// ---- The styles in the light and the dark skin ---------------------------------------------------

namespace {
class TStylePanel : public TStyledControl {
public:
    using TStyledControl::TStyledControl;

protected:
    // Draws the content style over the whole client area, then writes the state text in the
    // style's text colour for that state.
    void Paint() override {
        const RECT r = ClientRect();
        Style()->Draw(Canvas(), r, Transparent());
        Canvas()->Font()->SetColor(Style()->GetTextColor(Enabled()));
        Canvas()->Brush()->SetStyle(bsClear);
        Canvas()->TextOut(10, 10, Enabled() ? L"Enabled" : L"Disabled");
    }
};

// The common colours of the program's light and dark skins.
TOwned<TORBCustomResourceCollection> CommonColors(bool dark) {
    auto collection = New<TORBCustomResourceCollection>(nullptr);
    // Each identifier carries a light value and then a dark value as ARGB; the test picks one of
    // the two per skin.
    const std::vector<std::pair<const wchar_t *, std::pair<uint32_t, uint32_t>>> colors = {
        {L"Common.Colors.Border1", {0xFFBCBCBC, 0xFF686868}},
        {L"Common.Colors.Border2", {0xFFFFFFFF, 0xFF363636}},
        {L"Common.Colors.Background1", {0xFFFFFFFF, 0xFF2A2A2A}},
        {L"Common.Colors.Background2", {0x00000000, 0x00000000}},
        {L"Common.Colors.Text", {0xFF000000, 0xFFFFFFFF}},
        {L"Common.Colors.TextDisabled", {0xFF808080, 0xFF808080}},
    };
    for (const auto &[id, values] : colors) {
        TORBResourceCollectionItem *item = collection->Items()->Add();
        item->SetResourceClassName(L"Color");
        item->SetID(id);
        static_cast<TORBResourceColor *>(item->Resource())
            ->SetValue(static_cast<TAlphaColor>(dark ? values.second : values.first));
    }
    return collection;
}
} // namespace

TEST_F(StyledControls, ContentStyleInTheLightAndTheDarkSkin) {
    // Each pass builds its own collection and form, so nothing from the light pass carries into
    // the dark one.
    for (bool dark : {false, true}) {
        auto collection = CommonColors(dark);
        auto form = MakeForm(260, 90);
        form->SetColor(dark ? TColor(0x202020) : clBtnFace);
        auto *enabled = NewComponent<TStylePanel>(form.get());
        enabled->SetBounds(10, 10, 110, 60);
        enabled->SetResourceCollection(collection.get());
        enabled->SetParent(form.get());
        auto *disabled = NewComponent<TStylePanel>(form.get());
        disabled->SetBounds(130, 10, 110, 60);
        disabled->SetResourceCollection(collection.get());
        disabled->SetEnabled(false);
        disabled->SetParent(form.get());
        form->Show();
        Repaint(form.get());
        const TPicture picture = Grab(form->Handle());
        SavePng(picture, dark ? L"basecontrols-style-dark" : L"basecontrols-style-light");
        // The panel starts at form x 10, so column 10 is its outer frame (Border1) and column 11
        // its inner frame (Border2).
        EXPECT_EQ(picture.At(10, 40), dark ? RGB(0x68, 0x68, 0x68) : RGB(0xBC, 0xBC, 0xBC)) << dark;
        EXPECT_EQ(picture.At(11, 40), dark ? RGB(0x36, 0x36, 0x36) : RGB(0xFF, 0xFF, 0xFF)) << dark;
        EXPECT_EQ(ColorToColorRef(enabled->Style()->GetTextColor(true)), dark ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0));
        // The collection is freed before the form at the end of the pass, so the controls drop
        // their pointers to it first.
        enabled->SetResourceCollection(nullptr);
        disabled->SetResourceCollection(nullptr);
    }
}

// ---- The colour schema through nested published objects -----------------------------------------

namespace {
// Options that are no schema target themselves but hold a style.
class TNestedOptions : public TPersistent {
public:
    // The style is owned by the options object but given the options' own owner, the control, as
    // its persistent owner.
    explicit TNestedOptions(TPersistent *owner) : FStyle(New<TORBStyleBackground>(owner)) {}
    TORBStyleBackground *Style() const { return FStyle.get(); }

private:
    TOwned<TORBStyleBackground> FStyle;
};

class TNestedControl : public TORBGraphicControl {
public:
    explicit TNestedControl(TComponent *owner) : TORBGraphicControl(owner), FOptions(New<TNestedOptions>(this)) {}
    TNestedOptions *Options() const { return FOptions.get(); }

private:
    TOwned<TNestedOptions> FOptions;
};
} // namespace

TEST(BaseControls, ColorSchemaReachesStylesInsidePublishedOptions) {
    // Both levels must be published: the control publishes Options and the options publish Style,
    // so the schema can reach the style through them.
    TRTTI::RegisterType<TNestedOptions>({
        obRttiProperty<&TNestedOptions::Style>(L"Style", TMemberVisibility::mvPublished),
    });
    TRTTI::RegisterType<TNestedControl>({
        obRttiProperty<&TNestedControl::Options>(L"Options", TMemberVisibility::mvPublished),
    });
    {
        // The braces free the form before the types are unregistered, so no live object is left of
        // a type that is no longer registered.
        auto form = MakeForm();
        auto *control = NewComponent<TNestedControl>(form.get());
        control->Options()->Style()->ColorContent1()->SetValue(kBorder1);
        TORBColorSchema schema = TORBColorSchema::Default();
        schema.Hue = 200;
        control->ApplyColorSchema(schema);
        EXPECT_EQ(control->Options()->Style()->ColorContent1()->ColorSchema().Hue, 200);
        // A style refresh looks at the control's own published objects only.
        EXPECT_NO_THROW(control->RefreshStyles());
    }
    TRTTI::UnregisterType(ClassOf<TNestedControl>());
    TRTTI::UnregisterType(ClassOf<TNestedOptions>());
}

TEST(BaseControls, CreateControlAndIsChild) {
    auto form = MakeForm(300, 200);
    TProbeControl *panel = nullptr;
    // Creates a control of the pointer's type, owned by and parented to the form, with the given
    // bounds, alignment and anchors, and writes the new control into the pointer.
    obCreateControl(panel, form.get(), RECT{10, 20, 110, 70}, TAlign::alNone,
                    TAnchors{TAnchorKind::akLeft, TAnchorKind::akBottom});
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Owner(), form.get());
    EXPECT_EQ(panel->Parent(), form.get());
    EXPECT_EQ(panel->BoundsRect().right, 110);
    EXPECT_TRUE(panel->Anchors().Contains(TAnchorKind::akBottom));
    TProbeGraphicControl *label = nullptr;
    // An alTop child ignores the given width and takes the panel's client width.
    obCreateControl(label, panel, RECT{0, 0, 10, 10}, TAlign::alTop);
    EXPECT_EQ(label->Align(), TAlign::alTop);
    EXPECT_EQ(label->Width(), panel->ClientWidth());
    // obIsChild is true through a chain of parents and for a control with itself, false when the
    // order is reversed, and false for a null parent.
    EXPECT_TRUE(obIsChild(form.get(), label));
    EXPECT_TRUE(obIsChild(label, label));
    EXPECT_FALSE(obIsChild(label, panel));
    EXPECT_FALSE(obIsChild(nullptr, panel));
}

TEST(BaseControls, DoubleBufferedPaintOnGlassIsOpaque) {
    auto form = MakeForm(200, 120);
    form->SetColor(clRed);
    auto *control = NewComponent<TProbeControl>(form.get());
    control->SetBounds(10, 10, 80, 60);
    control->SetParent(form.get());
    control->SetColor(clYellow);
    control->SetParentColor(false);
    control->SetDoubleBuffered(true);
    // csGlassPaint is set by hand on the control state before the form is shown.
    TControlState state = control->ControlState();
    state.Include(TControlStateItem::csGlassPaint);
    control->SetControlState(state);
    form->Show();
    Repaint(form.get());
    // Through a paint buffer where the desktop composes, through a memory picture elsewhere:
    // either way the control's own picture, never drawn straight onto the window.
    ASSERT_FALSE(control->PaintDCKinds.empty());
    // On glass, a double-buffered control still paints into its own memory picture, and the yellow
    // fills it all the way to the corners, with no red from the parent.
    EXPECT_EQ(control->PaintDCKinds.back(), static_cast<DWORD>(OBJ_MEMDC));
    const TPicture picture = Grab(control->Handle());
    EXPECT_EQ(picture.At(5, 5), RGB(255, 255, 0));
    EXPECT_EQ(picture.At(75, 55), RGB(255, 255, 0));
}

namespace {
class TAutoSizeParent : public TProbeControl {
public:
    using TProbeControl::TProbeControl;
    int AdjustSizeCalls = 0;
    void AdjustSize() override {
        ++AdjustSizeCalls;
        TProbeControl::AdjustSize();
    }
};
} // namespace

TEST(BaseControls, ResizedWindowLaysItselfOutAndLetsAnAutoSizedParentFit) {
    auto form = MakeForm(300, 200);
    // Counts AdjustSize calls and still runs the base version, so the parent sizes itself as
    // usual.
    auto *parent = NewComponent<TAutoSizeParent>(form.get());
    parent->SetBounds(0, 0, 200, 150);
    parent->SetParent(form.get());
    auto *child = NewComponent<TProbeControl>(form.get());
    child->SetBounds(0, 0, 50, 40);
    child->SetParent(parent);
    form->Show();
    ASSERT_TRUE(child->HandleAllocated());
    parent->SetAutoSize(true);
    parent->AdjustSizeCalls = 0;
    child->Steps.clear();
    // The window is sized from outside, as the system does it.
    SetWindowPos(child->Handle(), nullptr, 0, 0, 70, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The sizing comes from outside, yet the control's Width follows at once and its bounds step
    // runs.
    EXPECT_EQ(child->Width(), 70);
    EXPECT_GE(std::count(child->Steps.begin(), child->Steps.end(), L"BoundsChanged"), 1);
    EXPECT_GE(parent->AdjustSizeCalls, 1);
    parent->SetAutoSize(false);
    parent->AdjustSizeCalls = 0;
    // With AutoSize off, resizing the child no longer asks the parent to adjust its size.
    SetWindowPos(child->Handle(), nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(parent->AdjustSizeCalls, 0);
}
