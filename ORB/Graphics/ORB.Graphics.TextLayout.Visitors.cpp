/*
 * Implements the walks over a layout's blocks and rows. The visual base follows a private font
 * through size and style switches and passes every change to the render; the calculator, painter
 * and the other exporters build on the plain or visual base. The calculator keeps a pen (FX, FY)
 * and a current row: text and spaces advance the pen, while line breaks and wraps finish the row.
 * Rows past the height limit truncate the layout, right-to-left runs are mirrored as each row is
 * accepted, and rows are aligned only when the calculator is freed. A handler returns false to
 * stop the walk.
 */
#include "ORB.Graphics.TextLayout.Visitors.h"

#include "ORB.Graphics.Draw.h"
#include "ORB.Graphics.TextLayout.Bidi.h"
#include "ORB.Graphics.TextLayout.h"
#include "ORB.Utils.Strings.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Round(height * factor) with halves to even, exactly for currency factors.
int32_t ScaledHeight(int32_t height, const TORBTextLayoutSizeValue &value) {
    if (const auto *currency = std::get_if<TORBCurrency>(&value)) {
        const int64_t product = int64_t{height} * currency->Scaled; // height * factor * 10000
        int64_t quotient = product / 10000;
        const int64_t remainder = product % 10000;
        const int64_t twice = 2 * (remainder < 0 ? -remainder : remainder);
        // Scaled holds the factor times 10000. Take height -13 at factor 1.5: the product is
        // -195000, the quotient -19 and the remainder -5000. Twice the remainder is exactly 10000
        // and -19 is odd, so the result steps away from zero to -20.
        if (twice > 10000 || (twice == 10000 && (quotient & 1) != 0)) quotient += product < 0 ? -1 : 1;
        return static_cast<int32_t>(std::clamp<int64_t>(quotient, INT32_MIN, INT32_MAX));
    }
    // nearbyint rounds halves to even under the default rounding mode. Both paths clamp into
    // int32.
    const double scaled = std::nearbyint(height * std::get<double>(value));
    return static_cast<int32_t>(std::clamp<double>(scaled, INT32_MIN, INT32_MAX));
}

int32_t Width(const RECT &r) { return r.right - r.left; }

// An opening switch pushes its value under its kind, a closing one removes it.
template <typename T>
void Track(TORBTextLayoutValueStack<T> &stack, const TORBTextLayoutBlockStyle &block, T value, TORBTextLayoutTag tag) {
    if (block.IsOpening())
        stack.Push(value, tag);
    else
        stack.Pop(tag);
}
} // namespace

// ---- Visual exporter -------------------------------------------------------------------

TORBTextLayoutVisualExporter::TORBTextLayoutVisualExporter(TORBTextLayout &owner, TORBTextLayoutRender &render)
    : TORBTextLayoutExporter(owner), FRender(render), FFont(obCloneFont(&owner.Font())) {
    // The layout font's starting height goes in under a null tag as the bottom entry, beneath
    // every height that a size switch pushes under its own kind.
    FSizes.Push(FFont->Height(), nullptr);
    // The handler is set after cloning, so the clone's own Assign reaches no render. From here on,
    // each height, style or colour change calls the virtual ApplyFont, which in a calculator also
    // reloads the metrics.
    FFont->SetOnChange([this](TObject *) { ApplyFont(); });
}

// Assigning the font fires its OnChange, so the render (and, in a calculator, the metrics) follows
// the copied font at once.
void TORBTextLayoutVisualExporter::AssignState(const TORBTextLayoutVisualExporter &source) {
    FSizes.Assign(source.FSizes);
    std::copy(std::begin(source.FStyleCounters), std::end(source.FStyleCounters), std::begin(FStyleCounters));
    FFont->Assign(source.FFont.get());
}

void TORBTextLayoutVisualExporter::ApplyFont() { FRender.SetFont(*FFont); }

bool TORBTextLayoutVisualExporter::OnFontSize(TORBTextLayoutBlockFontSize &block) {
    const TORBTextLayoutTag tag = &typeid(TORBTextLayoutBlockFontSize);
    if (!block.IsOpening()) {
        FSizes.Pop(tag);
    } else if (const auto *points = std::get_if<int32_t>(&block.Value())) {
        // Points become a negative pixel height at the target DPI. For example, 10 points at 96
        // DPI is MulDiv(10, 96, 72) = 13, pushed as -13.
        FSizes.Push(-MulDiv(*points, Owner().TargetDpi(), 72), tag);
    } else {
        // Other values scale the current height, so nested factors compound: -13 at 1.5 gives -20,
        // and -20 at 1.5 gives -30.
        FSizes.Push(ScaledHeight(FFont->Height(), block.Value()), tag);
    }
    // The font always takes the top entry, so a closing switch restores the height beneath it.
    // SetHeight notifies only when that height differs.
    FFont->SetHeight(FSizes.Peek());
    return true;
}

bool TORBTextLayoutVisualExporter::OnFontStyle(TORBTextLayoutBlockFontStyle &block) {
    // The enum values 0..3 index the counters, and a close without an open stays at 0. Bold opened
    // twice and closed once keeps counter 1, so bold stays on after the set is rebuilt below.
    int32_t &counter = FStyleCounters[static_cast<size_t>(block.Style())];
    counter = block.IsOpening() ? counter + 1 : std::max(0, counter - 1);
    TFontStyles styles;
    for (uint8_t i = 0; i < 4; ++i)
        if (FStyleCounters[i] > 0) styles.Include(static_cast<TFontStyle>(i));
    FFont->SetStyle(styles);
    return true;
}

// ---- Calculator ------------------------------------------------------------------------

TORBTextLayoutCalculator::TORBTextLayoutCalculator(TORBTextLayout &owner, TORBTextLayoutRender &render)
    : TORBTextLayoutCalculator(owner, render, &owner.Rows()) {}

TORBTextLayoutCalculator::TORBTextLayoutCalculator(TORBTextLayout &owner, TORBTextLayoutRender &render,
                                                   TORBTextLayoutRows *rows)
    : TORBTextLayoutVisualExporter(owner, render), FRows(rows) {
    // The content area is the bounds less the owner's content offsets. The limits are int64, so
    // sums such as FX + width are taken without wrapping.
    const int32_t options = owner.Options();
    RECT offsets;
    owner.GetContentOffsets(offsets);
    FContent = owner.Bounds();
    obRectDeflate(FContent, offsets);
    const bool autoWidth = (options & tloAutoWidth) != 0;
    // A measuring calculator, or the matching auto-size option, lifts a limit to INT32_MAX.
    FMaxHeight = !rows || (options & tloAutoHeight) ? INT32_MAX : FContent.bottom - FContent.top;
    FMaxWidth = !rows || autoWidth ? INT32_MAX : FContent.right - FContent.left;
    FNoPartialRows = (options & tloNoPartialRows) != 0;
    FEndEllipsis = (options & tloEndEllipsis) != 0;
    FSingleLine = (options & tloSingleLine) != 0;
    // Single line turns word wrap off, whatever the wrap option says.
    FWordWrap = (options & tloWordWrap) != 0 && !FSingleLine;
    // Applies only to right or centre alignment at a fixed width. OnText then skips text that
    // starts past the limit instead of placing it.
    FSkipOverflow = owner.HorzAlignment() != TAlignment::taLeftJustify && !autoWidth;
    // The first row starts at (0, 0) with default bounds. Later rows come from NewRow.
    FRow = New<TORBTextLayoutRow>();
}

void TORBTextLayoutCalculator::BeforeDestruction() {
    // FCompleted makes completion run once. FRow is already gone when a height truncation ended
    // the walk, so only a live row is finished.
    if (FCompleted) return;
    FCompleted = true;
    if (FRow) FinishRow();
    if (FRows) AlignRows();
    // Any ellipsis that no row took is freed here.
    FEllipsis.reset();
}

void TORBTextLayoutCalculator::ApplyFont() {
    TORBTextLayoutVisualExporter::ApplyFont();
    // The metrics are read after the render takes the font, so placement always uses the current
    // font's ascent, line height and space width.
    Render().GetMetrics(FAscent, FLineHeight, FSpaceWidth);
}

// FMaxWidth never exceeds INT32_MAX, so the narrowing keeps its value.
int32_t TORBTextLayoutCalculator::MaxRight() const { return static_cast<int32_t>(FMaxWidth); }

void TORBTextLayoutCalculator::Place(TORBTextLayoutBlock &block) {
    // The row's baseline rises to the tallest ascent so far, and each block's top sits its own
    // ascent above it. With baseline 12 and ascent 9, the block goes 3 below FY.
    if (FAscent > FRow->Baseline()) FRow->SetBaseline(FAscent);
    block.SetPosition(POINT{FX, FY + FRow->Baseline() - FAscent});
    FRow->Add(&block);
}

bool TORBTextLayoutCalculator::PlaceStyle(TORBTextLayoutBlock &block) {
    // No row means a height truncation already ended the layout, so false passes back to stop the
    // walk. Style blocks join the row because the painter and hit test walk rows and must meet
    // every switch.
    if (!FRow) return false;
    Place(block);
    return true;
}

bool TORBTextLayoutCalculator::OnFillColor(TORBTextLayoutBlockFillColor &block) { return PlaceStyle(block); }
bool TORBTextLayoutCalculator::OnFontColor(TORBTextLayoutBlockFontColor &block) { return PlaceStyle(block); }
bool TORBTextLayoutCalculator::OnHyperlink(TORBTextLayoutBlockHyperlink &block) { return PlaceStyle(block); }

// An opening switch takes the new size before it is placed, a closing one after, so each
// sits on the baseline of the text it belongs to.
bool TORBTextLayoutCalculator::OnFontSize(TORBTextLayoutBlockFontSize &block) {
    if (block.IsOpening()) TORBTextLayoutVisualExporter::OnFontSize(block);
    const bool placed = PlaceStyle(block);
    if (!block.IsOpening()) TORBTextLayoutVisualExporter::OnFontSize(block);
    return placed;
}

bool TORBTextLayoutCalculator::OnFontStyle(TORBTextLayoutBlockFontStyle &block) {
    // The style is applied first, because it can change the ascent used to place the block.
    TORBTextLayoutVisualExporter::OnFontStyle(block);
    return PlaceStyle(block);
}

bool TORBTextLayoutCalculator::OnText(TORBTextLayoutBlockText &block) {
    if (!FRow) return false;
    // Width 0 (new or refreshed) or a visible length shorter than the text (cut earlier) sends the
    // block back to the render to be measured.
    if (block.Width() == 0 || block.VisibleLength() < block.TextLength()) Render().Measure(block);
    const int64_t width = block.Width();
    if (!FWordWrap) {
        // With left alignment and no end ellipsis, neither return below applies, and the block is
        // still placed past the limit.
        if (FX >= FMaxWidth) {
            TruncateAtWidth();
            if (FRowComplete) return !FSingleLine; // a single line ends; else skip to the next line break
            if (FSkipOverflow) return true;        // aligned rows align by their visible part
        }
    } else if (FX > 0 && (FRowComplete || FX + width > FMaxWidth)) {
        // False here means the height limit was reached, and the walk stops.
        if (!OnLineBreak(nullptr)) return false;
    }
    if (FRowComplete) return true;
    // The direction is tracked before Place, so the block's index is the row count before it is
    // added.
    TrackDirection(block);
    Place(block);
    // The pen saturates at INT32_MAX instead of overflowing.
    FX = static_cast<int32_t>(std::min<int64_t>(FX + width, INT32_MAX));
    // Crossing the limit after placing cuts the row. With an ellipsis, FX then sits at the
    // ellipsis.
    if (FX > FMaxWidth) TruncateAtWidth();
    return true;
}

bool TORBTextLayoutCalculator::OnSpace(TORBTextLayoutBlockSpace &block) {
    if (!FRow) return false;
    if (FRowComplete) return true;
    block.SetHeight(FLineHeight);
    // Under wrap, a space that would cross the limit gets width 0, so a trailing space never
    // forces a wrap. At FX 96 with limit 100 and space width 5, it is placed with width 0.
    block.SetWidth(FWordWrap && int64_t{FX} + FSpaceWidth > FMaxWidth ? 0 : FSpaceWidth);
    Place(block);
    FX += block.Width();
    return true;
}

bool TORBTextLayoutCalculator::OnLineBreak(TORBTextLayoutBlockLineBreak *block) {
    if (!FRow) return false;
    // A null block is a wrap made by OnText or OnSpan. A real break block records where its row
    // ended.
    if (block) block->SetPosition(POINT{FX, FY});
    // In single-line mode, a break counts as one space width on the same row.
    if (FSingleLine) {
        FX += FSpaceWidth;
        return true;
    }
    FinishRow();
    // After FinishRow, FY is the next row's top. Reaching the limit ends the layout.
    if (FY >= FMaxHeight) {
        FRow.reset(); // nothing left when FinishRow accepted or dropped it
        TruncateByHeight();
        return false;
    }
    NewRow();
    return true;
}

// With word wrap a span moves to the next row as one unit: it is measured on a throw-away
// calculator first, then placed without wrapping inside it.
bool TORBTextLayoutCalculator::OnSpan(TORBTextLayoutBlockSpan &block) {
    if (!FWordWrap) return TORBTextLayoutVisualExporter::OnSpan(block);
    {
        // The measuring calculator starts from this one's font, sizes and style counters, so
        // switches inside the span see the same state.
        TOwned<TORBTextLayoutCalculator> measure = New<TORBTextLayoutCalculator>(Owner(), Render(), nullptr);
        measure->AssignState(*this);
        block.ExportChildren(*measure);
        Free(measure);
    }
    // The measuring pass changed the shared render's font, so ApplyFont restores this calculator's
    // font and metrics.
    ApplyFont();
    RECT bounds;
    // The children now carry positions from the measuring pass, so the union of their bounds gives
    // the span's width.
    block.GetBounds(bounds);
    if (FX > 0 && (FRowComplete || int64_t{FX} + Width(bounds) > FMaxWidth))
        if (!OnLineBreak(nullptr)) return false;
    // Wrap is switched off only inside the span and is switched back on even when the inner walk
    // stops.
    FWordWrap = false;
    const bool result = block.ExportChildren(*this);
    FWordWrap = true;
    return result;
}

void TORBTextLayoutCalculator::NewRow() {
    FRow = New<TORBTextLayoutRow>();
    // A zero-size rectangle at the pen. FinishRow falls back to its corner when the row stays
    // empty.
    FRow->SetBounds(RECT{FX, FY, FX, FY});
    FRowComplete = false;
}

void TORBTextLayoutCalculator::FinishRow() {
    TORBTextLayoutRow &row = *FRow;
    RECT bounds;
    row.GetBounds(bounds);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) { // no block with a size
        const RECT start = row.Bounds();
        // An empty row still takes one line height, so blank lines advance FY.
        bounds = RECT{start.left, start.top, start.left, start.top + FLineHeight};
    }
    row.SetBounds(bounds);
    const int32_t rowStart = row.Bounds().left;
    if (!FRows) {
        FRow.reset();
    } else if ((bounds.bottom <= FMaxHeight || !FNoPartialRows) && bounds.top <= FMaxHeight) {
        FX = 0;
        FY = bounds.bottom;
        TORBTextLayoutRow *accepted = FRow.get();
        FRows->Add(FRow.release());
        // Runs are mirrored on the accepted row, after it joins the rows.
        for (const TORBRange &run : FRuns) MirrorRun(*accepted, run);
        if (FEndEllipsis && !FEllipsis) FEllipsis = MakeEllipsis();
    } else {
        FX = rowStart; // the next row starts where the dropped one started
        TruncateByHeight();
    }
    // Runs index blocks of one row only, so they are dropped with it.
    FRuns.clear();
    FRunOpen = false;
}

// A run opens at a right-to-left block and takes in every following block up to the next
// left-to-right one; neutral blocks extend an open run but open none.
void TORBTextLayoutCalculator::TrackDirection(const TORBTextLayoutBlockText &block) {
    const TORBTextDirection direction =
        block.TextLength() > 0 ? obTextDirection(block.TextStart()[0]) : TORBTextDirection::tdNeutral;
    // Spaces and switches placed in between fall inside a run, because indices are row positions.
    // Blocks R, space, R, L at indices 0..3 give the run [0, 2].
    const int32_t index = FRow->Count();
    if (direction == TORBTextDirection::tdLeftToRight) {
        FRunOpen = false;
    } else if (FRunOpen) {
        FRuns.back().Finish = index;
    } else if (direction == TORBTextDirection::tdRightToLeft) {
        FRuns.push_back(TORBRange::Create(index, index));
        FRunOpen = true;
    }
}

void TORBTextLayoutCalculator::MirrorRun(TORBTextLayoutRow &row, const TORBRange &run) {
    // A one-block run would map onto itself, so only runs of two or more indices are mirrored.
    if (run.Start >= run.Finish) return;
    RECT area{};
    for (int32_t i = run.Start; i <= run.Finish; ++i) {
        RECT r;
        row.Items(i)->GetBounds(r);
        obTextLayoutUnionBounds(area, r);
    }
    for (int32_t i = run.Start; i <= run.Finish; ++i) {
        TORBTextLayoutBlock &block = *row.Items(i);
        // Each block is reflected inside the run's area. With the area spanning 10..70, a block
        // spanning 10..30 moves to start at 10 + 70 - 30 = 50.
        block.SetPositionX(area.left + area.right - block.BoundsRight());
    }
}

TOwned<TORBTextLayoutBlockText> TORBTextLayoutCalculator::MakeEllipsis() {
    TOwned<TORBTextLayoutBlockText> ellipsis = New<TORBTextLayoutBlockText>();
    // kEllipsis has static storage, so the pointer stays valid for as long as the block lives.
    ellipsis->SetTextStart(&kEllipsis); // one character, measured and drawn as one block
    ellipsis->SetTextLength(1);
    Render().Measure(*ellipsis);
    return ellipsis;
}

void TORBTextLayoutCalculator::TruncateAtWidth() {
    // The owner is marked truncated even when no ellipsis is drawn.
    Owner().FTruncated = true;
    if (!FEndEllipsis) return;
    // The row's existing ellipsis is reused. FRowComplete then makes text and spaces skip the rest
    // of the row until a break.
    if (!FRow->EndEllipsis()) FRow->SetEndEllipsis(Render(), MaxRight(), MakeEllipsis());
    FX = FRow->EndEllipsis()->Position().x;
    FRowComplete = true;
}

void TORBTextLayoutCalculator::TruncateByHeight() {
    Owner().FTruncated = true;
    FRow.reset();
    // The ellipsis goes on the last accepted row only when one was made at an acceptance and not
    // yet taken; that row then takes it.
    if (!FEndEllipsis || !FEllipsis || !FRows || FRows->Count() == 0) return;
    TORBTextLayoutRow &last = *FRows->Items(FRows->Count() - 1);
    if (!last.EndEllipsis()) last.SetEndEllipsis(Render(), MaxRight(), std::move(FEllipsis));
}

void TORBTextLayoutCalculator::AlignRows() {
    const int32_t contentWidth = FContent.right - FContent.left;
    const int32_t contentHeight = FContent.bottom - FContent.top;
    RECT all;
    FRows->GetBounds(all);
    int32_t offset = 0;
    switch (Owner().VertAlignment()) {
    case TVerticalAlignment::taAlignBottom:
        // The rows start at FY 0, so their joint bottom is their height. With content height 100
        // and rows ending at 40, the offset is 60 for bottom and 30 for centre.
        offset = contentHeight - all.bottom;
        break;
    case TVerticalAlignment::taVerticalCenter:
        offset = (contentHeight - all.bottom) / 2;
        break;
    default:
        break;
    }
    // A negative offset (text taller than the content) is clamped to 0, so overflow runs off the
    // bottom.
    const int32_t dy = FContent.top + std::max(offset, 0);
    for (int32_t i = 0; i < FRows->Count(); ++i) {
        TORBTextLayoutRow &row = *FRows->Items(i);
        int32_t dx;
        switch (Owner().HorzAlignment()) {
        case TAlignment::taRightJustify:
            // Right and centre use the room to the right of the row's right edge. Left alignment
            // moves each row's left edge onto the content's left.
            dx = FContent.left + std::max<int32_t>(contentWidth - row.Bounds().right, 0);
            break;
        case TAlignment::taCenter:
            dx = FContent.left + std::max<int32_t>((contentWidth - row.Bounds().right) / 2, 0);
            break;
        default:
            dx = FContent.left - row.Bounds().left;
            break;
        }
        row.Offset(dx, dy);
    }
}

// ---- Painter ---------------------------------------------------------------------------

TORBTextLayoutPainter::TORBTextLayoutPainter(TORBTextLayout &owner, TORBTextLayoutRender &render)
    : TORBTextLayoutVisualExporter(owner, render), FDefaultTextColor(owner.GetDefaultTextColor()) {
    // Setting the colour fires ApplyFont, so the render starts with the default text colour and no
    // fill.
    Font().SetColor(FDefaultTextColor);
    render.SetFillColor(clNone);
}

bool TORBTextLayoutPainter::OnFillColor(TORBTextLayoutBlockFillColor &block) {
    Track(FFillColors, block, block.Color(), &typeid(TORBTextLayoutBlockFillColor));
    Render().SetFillColor(FFillColors.Count() > 0 ? FFillColors.Peek() : clNone);
    return true;
}

bool TORBTextLayoutPainter::OnFontColor(TORBTextLayoutBlockFontColor &block) {
    Track(FFontColors, block, block.Color(), &typeid(TORBTextLayoutBlockFontColor));
    UpdateFontColor();
    return true;
}

bool TORBTextLayoutPainter::OnHyperlink(TORBTextLayoutBlockHyperlink &block) {
    // A link also counts as a font style switch, and it pushes the default link colour under its
    // own kind.
    OnFontStyle(block);
    Track(FFontColors, block, Owner().GetDefaultHyperlinkColor(), &typeid(TORBTextLayoutBlockHyperlink));
    UpdateFontColor();
    return true;
}

void TORBTextLayoutPainter::UpdateFontColor() {
    // clDefault, whether pushed or meaning an empty stack, resolves to the text colour captured at
    // construction.
    const TColor color = FFontColors.Count() > 0 ? FFontColors.Peek() : clDefault;
    Font().SetColor(color == clDefault ? FDefaultTextColor : color);
}

// Underlines run on across the spaces between underlined words.
bool TORBTextLayoutPainter::OnSpace(TORBTextLayoutBlockSpace &block) {
    // Zero-width spaces, such as those cut at a wrap, draw nothing.
    if (block.Width() > 0 && Font().Style().Contains(TFontStyle::fsUnderline)) {
        RECT bounds;
        block.GetBounds(bounds);
        Render().DrawSpace(bounds);
    }
    return true;
}

bool TORBTextLayoutPainter::OnText(TORBTextLayoutBlockText &block) {
    // Blocks whose visible part was cut to nothing are skipped.
    if (block.VisibleLength() > 0) Render().DrawText(block, block.Position().x, block.Position().y);
    return true;
}

// ---- Hit test --------------------------------------------------------------------------

void TORBTextLayoutHitTest::Reset(POINT hitPoint) {
    FHitBlock = nullptr;
    FHyperlinks.clear();
    // shrink_to_fit gives back the list's memory, since a hit test may be kept between calls.
    FHyperlinks.shrink_to_fit();
    FHitPoint = hitPoint;
}

bool TORBTextLayoutHitTest::OnHyperlink(TORBTextLayoutBlockHyperlink &block) {
    // Open links form a stack. A close with none open is ignored.
    if (block.IsOpening())
        FHyperlinks.push_back(&block);
    else if (!FHyperlinks.empty())
        FHyperlinks.pop_back();
    return true;
}

bool TORBTextLayoutHitTest::Hit(TORBTextLayoutBlock &block) {
    RECT r;
    block.GetBounds(r);
    // Bounds are half-open, so a point on the right or bottom edge belongs to the neighbour. A hit
    // returns false to stop the walk, leaving FHyperlinks with just the links open at that block.
    if (FHitPoint.x < r.left || FHitPoint.x >= r.right || FHitPoint.y < r.top || FHitPoint.y >= r.bottom) return true;
    FHitBlock = &block;
    return false;
}

bool TORBTextLayoutHitTest::OnSpace(TORBTextLayoutBlockSpace &block) { return Hit(block); }
bool TORBTextLayoutHitTest::OnText(TORBTextLayoutBlockText &block) { return Hit(block); }

// ---- Plain text and refresh ------------------------------------------------------------

TORBPlainTextExporter::TORBPlainTextExporter(TORBTextLayout &owner, int32_t capacity)
    : TORBTextLayoutExporter(owner), FBuilder(TORBStringBuilder::Get(capacity)) {}

// The builder taken from Get goes back through Release when the exporter is freed.
TORBPlainTextExporter::~TORBPlainTextExporter() { TORBStringBuilder::Release(FBuilder); }

std::wstring TORBPlainTextExporter::ToString() const { return FBuilder->ToString(); }

bool TORBPlainTextExporter::OnLineBreak(TORBTextLayoutBlockLineBreak *) {
    FBuilder->Append(L"\r\n");
    return true;
}

bool TORBPlainTextExporter::OnSpace(TORBTextLayoutBlockSpace &) {
    FBuilder->Append(L' ');
    return true;
}

bool TORBPlainTextExporter::OnText(TORBTextLayoutBlockText &block) {
    FBuilder->Append(block.TextStart(), block.TextLength());
    return true;
}

bool TORBTextLayoutRefreshHelper::OnText(TORBTextLayoutBlockText &block) {
    block.SetVisibleLength(0);
    // Width 0 makes the calculator's OnText measure the block again.
    block.SetWidth(0);
    block.SetHeight(0);
    return true;
}
