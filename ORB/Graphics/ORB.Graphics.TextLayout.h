// ORB.Graphics.TextLayout.h — lays out and draws short formatted texts (labels with markup,
// hints, formatted text). A layout holds a text parsed into blocks; calculation places the
// blocks into rows inside Bounds, with word wrap, single-line mode, an end ellipsis,
// alignment in both directions and mirroring of right-to-left runs; the rows are then drawn,
// hit-tested or measured. User-interface thread only.
#pragma once

#include "ORB.Graphics.TextLayout.Blocks.h"
#include "ORB.Graphics.TextLayout.Visitors.h"

#include <string>

class TCanvas;
struct TORBTextImporterSettings;

// Layout options (bits of TORBTextLayout::Options).
constexpr int32_t tloAutoHeight = 1;    // no height limit
constexpr int32_t tloAutoWidth = 2;     // no width limit; overflowing blocks are kept under any alignment
constexpr int32_t tloNoPartialRows = 4; // a row counts only when its bottom lies within the height
constexpr int32_t tloEndEllipsis = 8;   // text cut at the right or bottom ends with "…"
constexpr int32_t tloNoClipping = 16;   // drawing is not clipped to Bounds
constexpr int32_t tloSingleLine = 32;   // line breaks become a space-wide gap
constexpr int32_t tloWordWrap = 64;     // words that do not fit move to the next row (not with tloSingleLine)

class TORBTextLayout : public TObject {
public:
    // The font is referenced, not copied or owned; it must outlive the layout.
    explicit TORBTextLayout(TFont *font);

    // Parses text into Blocks with the importer; the layout becomes dirty.
    void SetText(const std::wstring &text, const TORBTextImporterSettings &settings);
    // The first half of SetText: the layout becomes dirty, Rows and then Blocks are cleared and
    // text is stored. Answers the stored characters, into which the blocks point.
    const wchar_t *AssignText(const std::wstring &text);

    const RECT &Bounds() const { return FBounds; }
    void SetBounds(const RECT &value);
    TFont &Font() const { return *FFont; }
    int32_t Options() const { return FOptions; }
    void SetOptions(int32_t value);
    void SetOption(int32_t option, bool enabled) { SetOptions(enabled ? FOptions | option : FOptions & ~option); }
    TAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(TAlignment value);
    TVerticalAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TVerticalAlignment value);
    // Converts the point sizes of size switches; a change applies from the next calculation.
    int32_t TargetDpi() const { return FTargetDpi; }
    void SetTargetDpi(int32_t value) { FTargetDpi = value; }
    const std::wstring &Text() const { return FText; }

    TORBTextLayoutBlockList &Blocks() { return FBlocks; }
    const TORBTextLayoutBlockList &Blocks() const { return FBlocks; }
    TORBTextLayoutRows &Rows() { return FRows; }
    const TORBTextLayoutRows &Rows() const { return FRows; }
    bool Dirty() const { return FDirty; }
    // The last calculation cut text at the width or the height.
    bool Truncated() const { return FTruncated; }

    // Lays the blocks out anew when dirty; nothing otherwise.
    void Calculate(TORBTextLayoutRender &render);
    // The same on a canvas render.
    void Calculate(TCanvas *canvas);
    // Calculates when dirty and draws the rows, clipped to Bounds unless tloNoClipping is set;
    // the canvas's clip region is as before afterwards.
    void Draw(TCanvas *canvas);
    // Draws clipped into clipRect with the canvas's window origin moved by origin, so that the
    // layout lands shifted by origin; the window origin is restored.
    void DrawTo(TCanvas *canvas, const RECT &clipRect, POINT origin);
    // Finds the block and link under point in the rows as they are (it does not calculate).
    void HitTest(POINT point, TORBTextLayoutHitTest &visitor);
    // The size of the rows, plus the content offsets when both sides are positive. Raises
    // EInvalidOperation "<class name> not calculated yet" while dirty.
    void MeasureSize(SIZE &size) const;
    // Forgets every measurement; the layout becomes dirty.
    void Refresh();
    // The blocks as plain text (no calculation needed).
    std::wstring ToString() const;

    virtual TColor GetDefaultHyperlinkColor() const;
    virtual TColor GetDefaultTextColor() const;
    // The inner margins of Bounds.
    virtual void GetContentOffsets(RECT &rect) const;

protected:
    // Calculates, then paints the rows.
    virtual void DrawCore(TORBTextLayoutRender &render);

private:
    friend class TORBTextLayoutCalculator;
    void DrawClipped(TCanvas *canvas, const RECT &clipRect);

    RECT FBounds{};
    TFont *FFont;
    int32_t FOptions = 0;
    TAlignment FHorzAlignment = TAlignment::taLeftJustify;
    int32_t FTargetDpi;
    std::wstring FText;
    TVerticalAlignment FVertAlignment = TVerticalAlignment::taAlignTop;
    TORBTextLayoutBlockList FBlocks;
    TORBTextLayoutRows FRows; // declared after FBlocks: rows refer to blocks and go first
    bool FDirty = false;
    bool FTruncated = false;
};

#include "ORB.Graphics.TextLayout.Canvas.h"
