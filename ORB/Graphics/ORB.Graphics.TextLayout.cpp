/*
 * Holds the source text, its blocks and the rows built from them, and starts each walk over them.
 * Setters that change anything the layout depends on set FDirty; Calculate clears it and rebuilds
 * the rows with a calculator, which completes the layout when freed. Drawing calculates first and
 * then paints row by row, and hit tests also walk rows. The plain-text export and the refresh walk
 * the blocks instead.
 */
#include "ORB.Graphics.TextLayout.h"

#include "Exceptions.h"
#include "ORB.Graphics.Colors.h"

#include <algorithm>

namespace {
const wchar_t *const kNotCalculated = L" not calculated yet";
} // namespace

// The target DPI starts at the font's pixels per inch, and font size switches in points convert
// with it.
TORBTextLayout::TORBTextLayout(TFont *font) : FFont(font), FTargetDpi(font->PixelsPerInch()) {}

const wchar_t *TORBTextLayout::AssignText(const std::wstring &text) {
    // Rows and blocks go with the old text. The returned pointer stays valid until FText is next
    // changed.
    FDirty = true;
    FRows.Clear();
    FBlocks.Clear();
    FText = text;
    return FText.c_str();
}

void TORBTextLayout::SetBounds(const RECT &value) {
    if (EqualRect(&value, &FBounds)) return;
    FBounds = value;
    FDirty = true;
}

void TORBTextLayout::SetOptions(int32_t value) {
    if (value == FOptions) return;
    FOptions = value;
    FDirty = true;
}

void TORBTextLayout::SetHorzAlignment(TAlignment value) {
    if (value == FHorzAlignment) return;
    FHorzAlignment = value;
    FDirty = true;
}

void TORBTextLayout::SetVertAlignment(TVerticalAlignment value) {
    if (value == FVertAlignment) return;
    FVertAlignment = value;
    FDirty = true;
}

void TORBTextLayout::Calculate(TORBTextLayoutRender &render) {
    if (!FDirty) return;
    // The flag is cleared before the walk. With no blocks, the rows simply stay empty.
    FTruncated = false;
    FRows.Clear();
    FDirty = false;
    // The calculator handed to Export finishes the last row and aligns all rows when it is freed.
    if (FBlocks.Count() > 0) FBlocks.Export(New<TORBTextLayoutCalculator>(*this, render));
}

void TORBTextLayout::HitTest(POINT point, TORBTextLayoutHitTest &visitor) {
    // The visitor is reset before each walk. A row export returning false (a hit) ends it.
    visitor.Reset(point);
    for (int32_t i = 0; i < FRows.Count(); ++i)
        if (!FRows.Items(i)->Export(visitor)) break;
}

void TORBTextLayout::MeasureSize(SIZE &size) const {
    // A dirty layout may hold stale rows or none, so the size is refused.
    if (FDirty) throw EInvalidOperation(ClassName() + kNotCalculated);
    RECT bounds;
    FRows.GetBounds(bounds);
    size = SIZE{bounds.right - bounds.left, bounds.bottom - bounds.top};
    // Empty rows return their size without offsets. Otherwise, rows 120 by 40 with offsets of 2 on
    // each side give 124 by 44.
    if (size.cx <= 0 || size.cy <= 0) return;
    RECT offsets;
    GetContentOffsets(offsets);
    size.cx += offsets.left + offsets.right;
    size.cy += offsets.top + offsets.bottom;
}

void TORBTextLayout::Refresh() {
    FBlocks.Export(New<TORBTextLayoutRefreshHelper>(*this));
    // Measurements are forgotten first, so the next Calculate measures every text block again.
    FDirty = true;
}

std::wstring TORBTextLayout::ToString() const {
    auto &self = const_cast<TORBTextLayout &>(*this); // the walk changes nothing
    // The text length is the builder's starting capacity.
    TOwned<TORBPlainTextExporter> exporter = New<TORBPlainTextExporter>(self, static_cast<int32_t>(FText.size()));
    self.FBlocks.Export(*exporter);
    return exporter->ToString();
}

// A link colour that keeps the text's lightness within a readable range: hue 154 (blue) on
// the 0..255 scale, at least the text's saturation.
TColor TORBTextLayout::GetDefaultHyperlinkColor() const {
    const TColor text = ColorToRGB(GetDefaultTextColor());
    uint8_t h, s, l;
    // Black text gives HSL (0, 0, 0). HSLtoRGB(154, 154, 100) then yields m2 160 and m1 40, so
    // RGB(40, 85, 160).
    TORBColors::RGBtoHSL(ColorRed(text), ColorGreen(text), ColorBlue(text), h, s, l);
    uint8_t r, g, b;
    TORBColors::HSLtoRGB(154, std::max<uint8_t>(s, 154), std::clamp<uint8_t>(l, 100, 200), r, g, b);
    return RGBColor(r, g, b);
}

TColor TORBTextLayout::GetDefaultTextColor() const { return FFont->Color(); }

// The default has no offsets. The calculator deflates the bounds by them, and MeasureSize adds
// them back.
void TORBTextLayout::GetContentOffsets(RECT &rect) const { rect = RECT{}; }

void TORBTextLayout::DrawCore(TORBTextLayoutRender &render) {
    // Calculate does nothing when the layout is clean, so repeated draws reuse the rows.
    Calculate(render);
    TOwned<TORBTextLayoutPainter> painter = New<TORBTextLayoutPainter>(*this, render);
    for (int32_t i = 0; i < FRows.Count(); ++i)
        if (!FRows.Items(i)->Export(*painter)) break;
}
