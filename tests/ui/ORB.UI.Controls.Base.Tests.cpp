// The base controls' persistent classes and free functions: padding and margins (All, what
// is stored, Assign, scaling), the wheel settings, the make-visible delta, the drop-down key,
// translucency and the check-box states.
#include "ORB.UI.Controls.Base.h"

#include "Bitmap.h"
#include "Controls.h"
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A padding that counts its changes.
struct TPaddingProbe {
    explicit TPaddingProbe(int32_t defaultValue) : Padding(New<TORBPadding>(defaultValue)) {
        Padding->SetOnChanged([this](TObject *) { ++Changes; });
    }
    TOwned<TORBPadding> Padding;
    int Changes = 0;
};

} // namespace

// Checks that a new padding reports its constructor value through All and Default and starts
// scalable, that Sides indexes 0 to 3 as Bottom, Left, Right, Top, and that GetAsRect puts the
// sides into RECT's left, top, right, bottom order.
TEST(Padding, StartsAtDefaultAndIndexesBottomLeftRightTop) {
    TPaddingProbe probe(3);
    TORBPadding &p = *probe.Padding;
    EXPECT_EQ(p.All(), 3);
    EXPECT_EQ(p.Default(), 3);
    EXPECT_TRUE(p.Scalable());
    p.SetBottom(10);
    p.SetLeft(11);
    p.SetRight(12);
    p.SetTop(13);
    EXPECT_EQ(p.Sides(0), 10);
    EXPECT_EQ(p.Sides(1), 11);
    EXPECT_EQ(p.Sides(2), 12);
    EXPECT_EQ(p.Sides(3), 13);
    p.SetSides(2, 20);
    EXPECT_EQ(p.Right(), 20);
    // Sides accepts only the indices 0 to 3, so 4 is out of range.
    EXPECT_THROW(p.Sides(4), EArgumentOutOfRangeException);
    const RECT r = p.GetAsRect();
    // Left 11 and top 13 come straight from the setters, right is 20 because SetSides(2, 20)
    // overwrote the 12 set earlier, and bottom is 10.
    EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{11, 13, 20, 10}));
}

// SetAll raises at most one OnChanged whether it alters one side or four, and raises none when
// every side already holds the value. Once the sides differ All reads 0, so 0 also stands for
// unequal sides and not only for four zero sides.
TEST(Padding, AllReadsTheCommonValueAndWritesOneChange) {
    TPaddingProbe probe(0);
    TORBPadding &p = *probe.Padding;
    p.SetAll(4);
    EXPECT_EQ(probe.Changes, 1);
    EXPECT_EQ(p.All(), 4);
    p.SetAll(4); // all four already hold it
    EXPECT_EQ(probe.Changes, 1);
    p.SetLeft(5);
    EXPECT_EQ(probe.Changes, 2);
    EXPECT_EQ(p.All(), 0); // sides differ
    p.SetLeft(5);
    EXPECT_EQ(probe.Changes, 2);
    p.SetAll(4); // one side differs: all four set, one change
    EXPECT_EQ(probe.Changes, 3);
    EXPECT_EQ(p.Left(), 4);
    // Changing Scalable raises a notification of its own, so the count goes from 3 to 4.
    p.SetScalable(false);
    EXPECT_EQ(probe.Changes, 4);
}

// For each rectangle, checks which values the margins report as stored against a default of 3. All
// is stored only when the four sides are equal and differ from the default. Otherwise each side is
// stored exactly when it differs from the default.
TEST(Padding, StoredRules) {
    struct Case {
        int32_t left, top, right, bottom;
        bool all;
        // Listed in the Sides index order, not in RECT's field order.
        std::vector<bool> sides; // Bottom, Left, Right, Top
    };
    const Case cases[] = {
        {3, 3, 3, 3, false, {false, false, false, false}}, // all at Default
        {5, 5, 5, 5, true, {false, false, false, false}},  // equal, not Default: only All
        {5, 3, 3, 3, false, {false, true, false, false}},  // one side differs from Default
        {5, 6, 3, 3, false, {false, true, false, true}},
        {3, 3, 3, 1, false, {true, false, false, false}}, // only Bottom
        {0, 0, 0, 1, false, {true, true, true, true}},    // each side differs from Default
    };
    for (const Case &c : cases) {
        // Uses TORBMargins with default 3, so the stored rules are checked through the margins
        // class with the same queries as the padding.
        auto p = New<TORBMargins>(3);
        // AssignRect reads RECT order left, top, right, bottom. For {5, 6, 3, 3} Left is 5 and Top
        // is 6, so sides 1 and 3 are stored and All is not.
        p->AssignRect(RECT{c.left, c.top, c.right, c.bottom});
        EXPECT_EQ(p->IsAllStored(), c.all) << c.left << c.top << c.right << c.bottom;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(p->IsSideStored(i), c.sides[static_cast<size_t>(i)])
                << c.left << c.top << c.right << c.bottom << " side " << i;
    }
}

// Assigning from another TORBPadding copies all four sides with one notification. Assigning from a
// platform TMargins raises one notification for each side that changes. Any other source class
// throws EConvertError.
TEST(Padding, AssignFromPaddingIsOneChangeFromPlatformMarginsOnePerSide) {
    TPaddingProbe target(0);
    auto source = New<TORBPadding>(0);
    source->AssignRect(RECT{1, 2, 3, 4});
    // Source sides are left 1, top 2, right 3, bottom 4, so every side changes, yet the count is
    // still 1.
    target.Padding->Assign(source.get());
    EXPECT_EQ(target.Changes, 1);
    EXPECT_EQ(target.Padding->Left(), 1);
    EXPECT_EQ(target.Padding->Bottom(), 4);

    TPaddingProbe other(0);
    auto margins = New<TMargins>();
    margins->SetMargins(7, 0, 9, 0); // left and right differ from 0: two changes
    other.Padding->Assign(margins.get());
    EXPECT_EQ(other.Changes, 2);
    EXPECT_EQ(other.Padding->Left(), 7);
    EXPECT_EQ(other.Padding->Right(), 9);
    EXPECT_EQ(other.Padding->Top(), 0);

    auto font = New<TFont>();
    // TFont is neither a padding nor a TMargins, so Assign rejects it.
    EXPECT_THROW(other.Padding->Assign(font.get()), EConvertError);
}

// GetScaledRect multiplies each side by dpi / 96 and truncates toward zero. For example 3 at 144
// is 4.5, which gives 4, and -3 at 144 is -4.5, which gives -4. A padding that is not scalable
// returns its sides unchanged.
TEST(Padding, ScaledRectTruncates) {
    struct Case {
        int32_t side, dpi;
        bool scalable;
        int32_t expected;
    };
    const Case cases[] = {
        {3, 144, true, 4},                      // 4.5 truncated, not rounded
        {3, 96, true, 3},    {5, 120, true, 6}, // 6.25
        {7, 168, true, 12},                     // 12.25
        {3, 144, false, 3},                     // not scalable
        {-3, 144, true, -4},                    // towards zero
        {10, 72, true, 7},                      // 7.5
    };
    for (const Case &c : cases) {
        // The constructor's value fills every side, so left and bottom both carry the scaled
        // result.
        auto p = New<TORBPadding>(c.side);
        p->SetScalable(c.scalable);
        const RECT r = p->GetScaledRect(c.dpi);
        EXPECT_EQ(r.left, c.expected) << c.side << " at " << c.dpi;
        EXPECT_EQ(r.bottom, c.expected);
    }
}

// ---- Wheel ----------------------------------------------------------------------------------

TEST(MouseWheel, ScrollLinesByShiftStateAndDirection) {
    using S = TShiftStateItem;
    // These counts come from the wheel's static settings as they stand when the test starts. With
    // no modifier the count is 1, Alt gives 2, and Ctrl gives 4. Ctrl wins over Alt when both are
    // held. Shift alone falls back to the plain count.
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({}), 1);
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({S::ssAlt}), 2);
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({S::ssCtrl}), 4);
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({S::ssCtrl, S::ssAlt}), 4);
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({S::ssShift}), 1);
    // ScrollLinesAlt is a static that every wheel shares. Saving it and writing it back keeps the
    // 0 from reaching other tests, and the EXPECTs in between do not return early.
    const int32_t saved = TORBMouseWheel::ScrollLinesAlt;
    TORBMouseWheel::ScrollLinesAlt = 0; // below 1: the system's setting
    UINT system = 0;
    // Reads the system's wheel setting directly, to compare it with the value the wheel falls back
    // to.
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &system, 0);
    EXPECT_EQ(TORBMouseWheel::GetScrollLines({S::ssAlt}), static_cast<int32_t>(system));
    TORBMouseWheel::ScrollLinesAlt = saved;

    // A negative delta maps to mwdUp, and zero or a positive delta maps to mwdDown.
    EXPECT_EQ(TORBMouseWheel::DeltaToDirection(-120), TORBMouseWheelDirection::mwdUp);
    EXPECT_EQ(TORBMouseWheel::DeltaToDirection(0), TORBMouseWheelDirection::mwdDown);
    EXPECT_EQ(TORBMouseWheel::DeltaToDirection(120), TORBMouseWheelDirection::mwdDown);
}

// ---- Free functions -------------------------------------------------------------------------

TEST(FreeFunctions, MakeVisibleDelta) {
    // A mode of 0 scrolls only as far as needed to bring the item in, and never past its top. A
    // mode of 1 puts the item's top at the view's top. A mode of 2 centres the item, unless it is
    // at least as tall as the view.
    struct Case {
        int32_t itemTop, itemBottom, viewTop, viewBottom, mode, expected;
    };
    const Case cases[] = {
        {50, 60, 0, 100, 0, 0},     // inside: no move
        {-20, -10, 0, 100, 0, -20}, // above
        {95, 110, 0, 100, 0, 10},   // below
        {120, 250, 0, 100, 0, 120}, // taller than the view, below: never past its top
        {-20, 150, 0, 100, 0, -20}, // starts above
        {50, 60, 0, 100, 1, 50},    // top to top
        {50, 60, 0, 100, 2, 5},     // centred: 55 - 50
        {-7, 0, 0, 100, 2, -53},    // centres halved towards zero: -3 - 50
        {10, 200, 0, 100, 2, 10},   // not smaller than the view: as mode 1
    };
    // Each case's bounds and mode go into the failure message, so a failing row can be identified.
    for (const Case &c : cases)
        EXPECT_EQ(obCalculateMakeVisibleDelta(c.itemTop, c.itemBottom, c.viewTop, c.viewBottom, c.mode), c.expected)
            << c.itemTop << ".." << c.itemBottom << " mode " << c.mode;
}

// F4 opens the list only with no modifier held. Down opens it only with Alt alone. Up never opens
// it, even with Alt.
TEST(FreeFunctions, DropDownKey) {
    using S = TShiftStateItem;
    EXPECT_TRUE(obIsDropDownKey(VK_F4, {}));
    EXPECT_FALSE(obIsDropDownKey(VK_F4, {S::ssAlt}));
    EXPECT_FALSE(obIsDropDownKey(VK_F4, {S::ssShift}));
    EXPECT_TRUE(obIsDropDownKey(VK_DOWN, {S::ssAlt}));
    EXPECT_FALSE(obIsDropDownKey(VK_DOWN, {}));
    EXPECT_FALSE(obIsDropDownKey(VK_DOWN, {S::ssAlt, S::ssCtrl}));
    EXPECT_FALSE(obIsDropDownKey(VK_UP, {S::ssAlt}));
}

TEST(FreeFunctions, IndentThresholdAndCheckBoxStates) {
    // With a 20-pixel rect the width is 25 at 96 DPI and 30 at 192, which is the width plus 5
    // pixels scaled by dpi / 96. An empty rect stays at 0 and gets no indent.
    EXPECT_EQ(obWidthWithIndent(RECT{10, 0, 30, 5}, 96), 25);
    EXPECT_EQ(obWidthWithIndent(RECT{10, 0, 30, 5}, 192), 30);
    EXPECT_EQ(obWidthWithIndent(RECT{10, 0, 10, 5}, 192), 0);
    // The threshold is 5 pixels at 96 DPI and 10 at 192, and reaching it on either axis counts.
    // Sign is ignored, as -10 at 192 shows, while -9 and 2 stay below it.
    EXPECT_TRUE(obIsDragThresholdExceeded(5, 0, 96));
    EXPECT_FALSE(obIsDragThresholdExceeded(4, -4, 96));
    EXPECT_FALSE(obIsDragThresholdExceeded(-9, 2, 192));
    EXPECT_TRUE(obIsDragThresholdExceeded(-10, 2, 192));
    // Grayed needs both flags. The first flag alone gives checked, and the second alone gives
    // unchecked.
    EXPECT_EQ(obBooleanToCheckBoxState(true), TCheckBoxState::cbChecked);
    EXPECT_EQ(obBooleanToCheckBoxState(false), TCheckBoxState::cbUnchecked);
    EXPECT_EQ(obFlagsToCheckBoxState(true, true), TCheckBoxState::cbGrayed);
    EXPECT_EQ(obFlagsToCheckBoxState(true, false), TCheckBoxState::cbChecked);
    EXPECT_EQ(obFlagsToCheckBoxState(false, true), TCheckBoxState::cbUnchecked);
    EXPECT_EQ(obFlagsToCheckBoxState(false, false), TCheckBoxState::cbUnchecked);
}

// A pair is translucent once either colour has an alpha below 255, in either argument order.
// Default colours, None and a fully opaque colour all give false.
TEST(FreeFunctions, Translucent) {
    auto a = New<TORBResourceColor>(nullptr);
    auto b = New<TORBResourceColor>(nullptr);
    EXPECT_FALSE(obIsTranslucent(a.get(), b.get())); // Default
    a->SetValue(TAlphaColor::None);
    EXPECT_FALSE(obIsTranslucent(a.get(), b.get()));
    a->SetValue(obMakeAlphaColor(255, 1, 2, 3));
    EXPECT_FALSE(obIsTranslucent(a.get(), b.get()));
    b->SetValue(obMakeAlphaColor(254, 1, 2, 3));
    EXPECT_TRUE(obIsTranslucent(a.get(), b.get()));
    EXPECT_TRUE(obIsTranslucent(b.get(), a.get()));
}

// Reset returns the bounds and the row index to 0 and empties the callback.
TEST(FreeFunctions, InplaceInfoReset) {
    TORBInplaceInfo info;
    info.Bounds = RECT{1, 2, 3, 4};
    info.RowIndex = 7;
    info.OnApply = [](TObject *) {};
    info.Reset();
    EXPECT_EQ(info.Bounds.right, 0);
    EXPECT_EQ(info.RowIndex, 0);
    EXPECT_FALSE(info.OnApply);
}

// After obRestoreCanvas the DC still holds the font selected after the save, and the canvas goes
// on drawing with its own objects.
TEST(FreeFunctions, RestoredCanvasKeepsItsObjectsSelected) {
    auto bitmap = New<TBitmap>();
    bitmap->SetSize(10, 10);
    TCanvas *canvas = bitmap->Canvas();
    HDC dc = canvas->Handle();
    // An index of 0 means nothing was saved, so the test stops here.
    const int32_t index = obSaveCanvas(canvas);
    ASSERT_NE(index, 0);
    const HGDIOBJ saved = GetCurrentObject(dc, OBJ_FONT);
    canvas->Font()->SetHeight(-17);
    canvas->RequireFont(); // selected after the save: the restore takes it out of the DC
    const HFONT changed = canvas->Font()->Handle();
    // Makes sure RequireFont really put a different font into the DC; otherwise the check after
    // the restore would pass without proving anything.
    ASSERT_NE(GetCurrentObject(dc, OBJ_FONT), saved);
    obRestoreCanvas(canvas, index);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), changed);
    canvas->Brush()->SetColor(clRed); // the canvas goes on drawing with what it holds
    canvas->FillRect(RECT{0, 0, 10, 10});
    // Pixel returns a TColor, so it is converted to a COLORREF before being compared with pure
    // red.
    EXPECT_EQ(ColorToColorRef(canvas->Pixel(5, 5)), RGB(255, 0, 0));
}
