// ORB.Graphics.TextLayout.Visitors.h — the passes over a layout's blocks and rows: the
// calculator that places blocks into rows, the painter, the hit test, the plain-text export
// and the refresh that forgets measurements. Each lives for one walk (a hit test may be kept
// and is reset by every TORBTextLayout::HitTest).
#pragma once

#include "ORB.Graphics.TextLayout.Blocks.h"
#include "ORB.Geometry.h"

#include <string>
#include <vector>

class TORBStringBuilder;

// A pass that follows the font as size and style switches open and close. It works on its
// own copy of the layout's font; every change of that copy reaches the render (ApplyFont).
class TORBTextLayoutVisualExporter : public TORBTextLayoutExporter {
public:
    TORBTextLayoutVisualExporter(TORBTextLayout &owner, TORBTextLayoutRender &render);
    void AfterConstruction() override { ApplyFont(); }

    TFont &Font() const { return *FFont; }
    TORBTextLayoutRender &Render() const { return FRender; }
    const TORBTextLayoutValueStack<int32_t> &Sizes() const { return FSizes; }

    // Takes over the font, the size stack and the style counters of source.
    virtual void AssignState(const TORBTextLayoutVisualExporter &source);
    virtual void ApplyFont();

    // An opening switch pushes a height (points, or a factor of the current height); a
    // closing one removes the height its kind pushed. The font takes the top height.
    bool OnFontSize(TORBTextLayoutBlockFontSize &block) override;
    // A style is on while more of its switches opened than closed.
    bool OnFontStyle(TORBTextLayoutBlockFontStyle &block) override;

private:
    TORBTextLayoutRender &FRender;
    TOwned<TFont> FFont;
    TORBTextLayoutValueStack<int32_t> FSizes;
    int32_t FStyleCounters[4] = {};
};

// Places the blocks into the owner's rows. Freeing it (Free, or the owner going out of scope)
// completes the layout: the last row is finished and all rows are aligned.
class TORBTextLayoutCalculator : public TORBTextLayoutVisualExporter {
public:
    // Lays out into the owner's rows.
    TORBTextLayoutCalculator(TORBTextLayout &owner, TORBTextLayoutRender &render);
    // rows == nullptr: a measuring calculator, which places blocks on one unlimited row and
    // keeps no rows (a span's size before it is placed).
    TORBTextLayoutCalculator(TORBTextLayout &owner, TORBTextLayoutRender &render, TORBTextLayoutRows *rows);
    void BeforeDestruction() override;

    void ApplyFont() override;

    bool OnFillColor(TORBTextLayoutBlockFillColor &block) override;
    bool OnFontColor(TORBTextLayoutBlockFontColor &block) override;
    bool OnFontSize(TORBTextLayoutBlockFontSize &block) override;
    bool OnFontStyle(TORBTextLayoutBlockFontStyle &block) override;
    bool OnHyperlink(TORBTextLayoutBlockHyperlink &block) override;
    bool OnLineBreak(TORBTextLayoutBlockLineBreak *block) override;
    bool OnSpace(TORBTextLayoutBlockSpace &block) override;
    bool OnSpan(TORBTextLayoutBlockSpan &block) override;
    bool OnText(TORBTextLayoutBlockText &block) override;

private:
    void Place(TORBTextLayoutBlock &block);
    bool PlaceStyle(TORBTextLayoutBlock &block);
    void NewRow();
    void FinishRow();
    void TrackDirection(const TORBTextLayoutBlockText &block);
    void MirrorRun(TORBTextLayoutRow &row, const TORBRange &run);
    void TruncateAtWidth();
    void TruncateByHeight();
    void AlignRows();
    TOwned<TORBTextLayoutBlockText> MakeEllipsis();
    int32_t MaxRight() const;

    TORBTextLayoutRows *FRows;
    RECT FContent{};
    int64_t FMaxWidth = 0;
    int64_t FMaxHeight = 0;
    bool FNoPartialRows = false;
    bool FEndEllipsis = false;
    bool FSingleLine = false;
    bool FWordWrap = false;
    bool FSkipOverflow = false;

    int32_t FAscent = 0;
    int32_t FLineHeight = 0;
    int32_t FSpaceWidth = 0;

    int32_t FX = 0;
    int32_t FY = 0;
    // The row being filled; it passes to the rows when accepted and is freed when not.
    TOwned<TORBTextLayoutRow> FRow;
    bool FRowComplete = false;
    std::vector<TORBRange> FRuns; // right-to-left runs of the current row, by block index
    bool FRunOpen = false;
    // Made when a row is first accepted; a row that takes it owns it, and a new one is made
    // at the next acceptance.
    TOwned<TORBTextLayoutBlockText> FEllipsis;
    bool FCompleted = false;
};

// Draws the rows through the render, with the colours of the fill, colour and link switches.
class TORBTextLayoutPainter : public TORBTextLayoutVisualExporter {
public:
    TORBTextLayoutPainter(TORBTextLayout &owner, TORBTextLayoutRender &render);

    bool OnFillColor(TORBTextLayoutBlockFillColor &block) override;
    bool OnFontColor(TORBTextLayoutBlockFontColor &block) override;
    bool OnHyperlink(TORBTextLayoutBlockHyperlink &block) override;
    bool OnSpace(TORBTextLayoutBlockSpace &block) override;
    bool OnText(TORBTextLayoutBlockText &block) override;

private:
    void UpdateFontColor();

    TColor FDefaultTextColor;
    TORBTextLayoutValueStack<TColor> FFillColors;
    TORBTextLayoutValueStack<TColor> FFontColors;
};

// Finds the space or text block under a point, and the links open at it.
class TORBTextLayoutHitTest : public TORBTextLayoutExporter {
public:
    explicit TORBTextLayoutHitTest(TORBTextLayout &owner) : TORBTextLayoutExporter(owner) {}

    // Forgets the last result and the open links, and aims at hitPoint.
    void Reset(POINT hitPoint);
    POINT HitPoint() const { return FHitPoint; }
    // The space or text block under the point; nullptr when none.
    TORBTextLayoutBlock *HitBlock() const { return FHitBlock; }
    // The innermost link open at HitBlock; nullptr when none.
    TORBTextLayoutBlockHyperlink *GetHyperlink() const { return FHyperlinks.empty() ? nullptr : FHyperlinks.back(); }

    bool OnHyperlink(TORBTextLayoutBlockHyperlink &block) override;
    bool OnSpace(TORBTextLayoutBlockSpace &block) override;
    bool OnText(TORBTextLayoutBlockText &block) override;

private:
    bool Hit(TORBTextLayoutBlock &block);

    POINT FHitPoint{};
    TORBTextLayoutBlock *FHitBlock = nullptr;
    std::vector<TORBTextLayoutBlockHyperlink *> FHyperlinks;
};

// The blocks as plain text: words, one space per space, CR LF per line break; no markup.
class TORBPlainTextExporter : public TORBTextLayoutExporter {
public:
    TORBPlainTextExporter(TORBTextLayout &owner, int32_t capacity);
    ~TORBPlainTextExporter() override;

    std::wstring ToString() const;

    bool OnLineBreak(TORBTextLayoutBlockLineBreak *block) override;
    bool OnSpace(TORBTextLayoutBlockSpace &block) override;
    bool OnText(TORBTextLayoutBlockText &block) override;

private:
    TORBStringBuilder *FBuilder;
};

// Makes every text block forget its measurement, so the next calculation measures it again.
class TORBTextLayoutRefreshHelper : public TORBTextLayoutExporter {
public:
    using TORBTextLayoutExporter::TORBTextLayoutExporter;
    bool OnText(TORBTextLayoutBlockText &block) override;
};
