/*
 * Implements the block model's geometry and dispatch: each block reports its box, cuts itself back
 * for an end ellipsis, and hands itself to the matching exporter handler. Lists and spans fold
 * child boxes together with a union that skips empty rectangles, while the rows' box extends over
 * every row without that skip. A row's ellipsis step walks its blocks from the right, shrinking
 * each against the room left, and places the ellipsis after the first block that still starts
 * before that limit. Size switch text is parsed here into points, a locale factor or a fallback
 * factor.
 */
#include "ORB.Graphics.TextLayout.Blocks.h"
#include "ORB.Geometry.h"

#include "Convert.h"
#include "Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

namespace {
const wchar_t *const kStackIsEmpty = L"Stack is empty";
const wchar_t *const kEllipsisMissing = L"Row: the EndEllipsis block must be specified";
const wchar_t *const kEllipsisPresent = L"Row: the EndEllipsis block is already specified";

// Grows acc to hold r.
void Extend(RECT &acc, const RECT &r) {
    // Plain min/max per edge; unlike obTextLayoutUnionBounds it does not skip empty rectangles, so
    // a zero-size rect at (50, 50) still pulls the box to that point.
    acc.left = std::min(acc.left, r.left);
    acc.top = std::min(acc.top, r.top);
    acc.right = std::max(acc.right, r.right);
    acc.bottom = std::max(acc.bottom, r.bottom);
}

// The user's decimal separator (one character, as the locale gives it).
wchar_t UserDecimalSeparator() {
    wchar_t buffer[8] = {};
    // GetLocaleInfoEx counts the terminating null, so a result below 2 means failure or an empty
    // separator; either falls back to '.'.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) < 2) return L'.';
    return buffer[0];
}

// Digits with at most one decimal separator and an optional exponent, signs allowed in
// front of the number and the exponent; surrounding spaces are ignored. Read as a float.
bool TryParseLocaleFloat(std::wstring_view text, float &value) {
    while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
    // The number is copied into plain with '.' in place of the user's separator before wcstof
    // reads it; with ',' as separator, '-1,5e2' becomes '-1.5e2', that is -150.
    const wchar_t separator = UserDecimalSeparator();
    std::wstring plain;
    size_t i = 0;
    // Copies a run of ASCII digits into plain and answers how many there were.
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') plain += text[i++];
        return i - start;
    };
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) plain += text[i++];
    size_t mantissa = digits();
    if (i < text.size() && text[i] == separator) {
        plain += L'.';
        ++i;
        mantissa += digits();
    }
    // At least one digit before or after the separator is needed: ',5' and '5,' pass, while a lone
    // ',' or '-' fails.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        plain += text[i++];
        if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) plain += text[i++];
        // An exponent marker needs digits after it, so '1e' and '1e+' fail.
        if (digits() == 0) return false;
    }
    // Any character left over, such as a second separator or an inner space, rejects the text.
    if (i != text.size()) return false;
    value = std::wcstof(plain.c_str(), nullptr);
    // wcstof gives infinity on overflow, which is rejected, so '1e50' fails and the caller falls
    // back.
    return std::isfinite(value);
}
} // namespace

void obTextLayoutUnionBounds(RECT &acc, const RECT &r) {
    // An empty r adds nothing; an empty acc is replaced rather than extended, so the starting (0,
    // 0, 0, 0) does not drag the union to the origin: empty acc plus (10, 10, 20, 20) gives (10,
    // 10, 20, 20).
    if (obRectIsEmpty(r)) return;
    if (obRectIsEmpty(acc))
        acc = r;
    else
        Extend(acc, r);
}

void obRaiseTextLayoutStackEmpty() { throw Exception(kStackIsEmpty); }

TORBTextLayoutSizeValue obTextLayoutSizeValue(std::wstring_view text) {
    int32_t points = 0;
    // A whole number is tried first, so '12' stays 12 points and never becomes the factor 12.0.
    if (TryStrToInt(std::wstring(text), points)) return points;
    float factor = 0;
    if (TryParseLocaleFloat(text, factor)) return static_cast<double>(factor);
    // Unreadable text gives the currency 10000, which is the factor 1.0 at the 10,000 scale.
    return TORBCurrency{10000};
}

// ---- Blocks ----------------------------------------------------------------------------

void TORBTextLayoutBlock::GetBounds(RECT &rect) const {
    rect = RECT{FPosition.x, FPosition.y, FPosition.x, FPosition.y};
}

bool TORBTextLayoutBlock::Export(TORBTextLayoutExporter &) { return true; }

void TORBTextLayoutBlock::Shrink(TORBTextLayoutRender &, int32_t maxRight) {
    // Moves only leftward: a block already before maxRight keeps its place.
    FPosition.x = std::min<int32_t>(FPosition.x, maxRight);
}

int32_t TORBTextLayoutBlock::BoundsRight() const {
    RECT r;
    GetBounds(r);
    return r.right;
}

bool TORBTextLayoutBlockLineBreak::Export(TORBTextLayoutExporter &exporter) { return exporter.OnLineBreak(this); }

void TORBTextLayoutBlockSpace::GetBounds(RECT &rect) const {
    rect = RECT{FPosition.x, FPosition.y, FPosition.x + FWidth, FPosition.y + FHeight};
}

bool TORBTextLayoutBlockSpace::Export(TORBTextLayoutExporter &exporter) { return exporter.OnSpace(*this); }

void TORBTextLayoutBlockSpace::Shrink(TORBTextLayoutRender &render, int32_t maxRight) {
    // Computed in 64 bits so a maxRight far below Position.x cannot overflow; the width is clamped
    // to 0..FWidth, e.g. x 90, width 20 and maxRight 100 give width 10.
    const int64_t avail = int64_t{maxRight} - FPosition.x;
    FWidth = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(FWidth, avail)));
    TORBTextLayoutBlock::Shrink(render, maxRight);
}

std::vector<int32_t> &TORBTextLayoutBlockText::AllocateCharWidths() {
    // Slot 0 holds the measured count, hence TextLength + 1 elements. It is sized only while
    // empty, so a block measured again reuses the buffer and its size is fixed by the first call.
    if (FCharWidths.empty()) FCharWidths.assign(static_cast<size_t>(FTextLength) + 1, 0);
    return FCharWidths;
}

std::wstring TORBTextLayoutBlockText::ToString() const {
    // A zero or negative length gives an empty string without reading FTextStart, which may be
    // null.
    return FTextLength > 0 ? std::wstring(FTextStart, static_cast<size_t>(FTextLength)) : std::wstring();
}

void TORBTextLayoutBlockText::GetBounds(RECT &rect) const {
    rect = RECT{FPosition.x, FPosition.y, FPosition.x + FWidth, FPosition.y + FHeight};
}

bool TORBTextLayoutBlockText::Export(TORBTextLayoutExporter &exporter) { return exporter.OnText(*this); }

void TORBTextLayoutBlockText::Shrink(TORBTextLayoutRender &render, int32_t maxRight) {
    const int64_t avail = int64_t{maxRight} - FPosition.x;
    // Less than one pixel of room hides the whole word. A word that already fits is not passed to
    // the render, whose Shrink always drops at least one character.
    if (avail < 1) {
        FVisibleLength = 0;
        FWidth = 0;
    } else if (avail < FWidth) {
        render.Shrink(*this, static_cast<int32_t>(avail));
    }
    // Then the base clamps Position.x, so a word starting past maxRight ends at maxRight with no
    // width.
    TORBTextLayoutBlock::Shrink(render, maxRight);
}

bool TORBTextLayoutBlockFillColor::Export(TORBTextLayoutExporter &exporter) { return exporter.OnFillColor(*this); }
bool TORBTextLayoutBlockFontColor::Export(TORBTextLayoutExporter &exporter) { return exporter.OnFontColor(*this); }
bool TORBTextLayoutBlockFontSize::Export(TORBTextLayoutExporter &exporter) { return exporter.OnFontSize(*this); }
bool TORBTextLayoutBlockFontStyle::Export(TORBTextLayoutExporter &exporter) { return exporter.OnFontStyle(*this); }
bool TORBTextLayoutBlockHyperlink::Export(TORBTextLayoutExporter &exporter) { return exporter.OnHyperlink(*this); }

TORBTextLayoutBlockSpan::TORBTextLayoutBlockSpan(std::vector<TOwned<TORBTextLayoutBlock>> blocks)
    : FBlocks(std::move(blocks)) {
    // An empty span keeps a null text start and length 0.
    if (FBlocks.empty()) return;
    const TORBTextLayoutBlock &first = *FBlocks.front();
    const TORBTextLayoutBlock &last = *FBlocks.back();
    FTextStart = first.TextStart();
    // Runs from the first child's start to the last child's end, e.g. first at offset 10 and last
    // at 14 with length 3 give 14 + 3 - 10 = 7.
    FTextLength = static_cast<int32_t>(last.TextStart() + last.TextLength() - first.TextStart());
}

bool TORBTextLayoutBlockSpan::ExportChildren(TORBTextLayoutExporter &exporter) {
    for (const auto &block : FBlocks)
        if (!block->Export(exporter)) return false;
    return true;
}

void TORBTextLayoutBlockSpan::GetBounds(RECT &rect) const {
    // Starts empty so the union takes the first non-empty child box as it is.
    rect = RECT{};
    for (const auto &block : FBlocks) {
        RECT r;
        block->GetBounds(r);
        obTextLayoutUnionBounds(rect, r);
    }
}

bool TORBTextLayoutBlockSpan::Export(TORBTextLayoutExporter &exporter) { return exporter.OnSpan(*this); }

// ---- Lists and rows --------------------------------------------------------------------

void TORBTextLayoutBlockList::GetBounds(RECT &rect) const {
    rect = RECT{};
    for (int32_t i = 0; i < Count(); ++i) {
        RECT r;
        Items(i)->GetBounds(r);
        obTextLayoutUnionBounds(rect, r);
    }
}

bool TORBTextLayoutBlockList::Export(TORBTextLayoutExporter &exporter) {
    for (int32_t i = 0; i < Count(); ++i)
        if (!Items(i)->Export(exporter)) return false;
    return true;
}

// The exporter is freed even when a handler ended the walk early; the answer is taken before
// freeing.
bool TORBTextLayoutBlockList::Export(TOwned<TORBTextLayoutExporter> exporter) {
    const bool result = Export(*exporter);
    Free(exporter);
    return result;
}

void TORBTextLayoutBlockList::Offset(int32_t dx, int32_t dy) {
    // A row holds the layout's own block objects, so this moves the same blocks the layout sees.
    for (int32_t i = 0; i < Count(); ++i) Items(i)->MoveBy(dx, dy);
}

void TORBTextLayoutRow::SetBaseline(int32_t value) {
    if (value == FBaseline) return;
    // Blocks move by the difference from the old baseline: going from 10 to 14 moves every block
    // down 4.
    for (int32_t i = 0; i < Count(); ++i) Items(i)->MoveBy(0, value - FBaseline);
    FBaseline = value;
}

void TORBTextLayoutRow::SetEndEllipsis(TORBTextLayoutRender &render, int32_t maxRight,
                                       TOwned<TORBTextLayoutBlockText> block) {
    if (!block) throw EInvalidOperation(kEllipsisMissing);
    if (FEndEllipsis) throw EInvalidOperation(kEllipsisPresent);
    FEndEllipsis = std::move(block);
    TORBTextLayoutBlockText &ellipsis = *FEndEllipsis;
    // The limit leaves room for the ellipsis and is clamped at INT32_MIN so a wide ellipsis near a
    // small maxRight cannot wrap; maxRight 200 with a 12-pixel ellipsis gives 188.
    const int32_t limit = static_cast<int32_t>(std::max<int64_t>(int64_t{maxRight} - ellipsis.Width(), INT32_MIN));
    // The default place when the row is empty or no block starts before the limit.
    ellipsis.SetPositionX(FBounds.right);
    // From the last block back, each is cut to the limit; the first one that still starts before
    // it places the ellipsis one pixel after its shrunk right edge, e.g. a word at x 150 cut to 36
    // wide puts the ellipsis at 187.
    for (int32_t i = Count(); i-- > 0;) {
        TORBTextLayoutBlock &b = *Items(i);
        b.Shrink(render, limit);
        if (b.Position().x < limit) {
            ellipsis.SetPositionX(b.BoundsRight() + 1);
            break;
        }
    }
    // Takes the last block's y, which already holds the baseline placement, else the row's top.
    ellipsis.SetPositionY(Count() > 0 ? Last()->Position().y : FBounds.top);
    // Added by address to a row that does not own its items; FEndEllipsis keeps ownership.
    Add(&ellipsis);
    // The row's right edge becomes the ellipsis end, which may lie left of the old edge.
    FBounds.right = ellipsis.BoundsRight();
}

void TORBTextLayoutRow::Offset(int32_t dx, int32_t dy) {
    TORBTextLayoutBlockList::Offset(dx, dy);
    // Bounds is kept apart from the block positions, so it has to move with them.
    OffsetRect(&FBounds, dx, dy);
}

void TORBTextLayoutRows::GetBounds(RECT &rect) const {
    rect = RECT{};
    for (int32_t i = 0; i < Count(); ++i) {
        // Starts from the first row's Bounds instead of (0, 0, 0, 0), so rows away from the origin
        // do not pull the box to it.
        if (i == 0)
            rect = Items(i)->Bounds();
        else
            Extend(rect, Items(i)->Bounds()); // rows of empty lines count too
    }
}

// ---- Visitors --------------------------------------------------------------------------

bool TORBTextLayoutExporter::OnFillColor(TORBTextLayoutBlockFillColor &) { return true; }
// Each handler answers true by default, so a subclass overrides only the kinds it needs.
bool TORBTextLayoutExporter::OnFontColor(TORBTextLayoutBlockFontColor &) { return true; }
bool TORBTextLayoutExporter::OnFontSize(TORBTextLayoutBlockFontSize &) { return true; }
bool TORBTextLayoutExporter::OnFontStyle(TORBTextLayoutBlockFontStyle &) { return true; }
bool TORBTextLayoutExporter::OnHyperlink(TORBTextLayoutBlockHyperlink &) { return true; }
bool TORBTextLayoutExporter::OnLineBreak(TORBTextLayoutBlockLineBreak *) { return true; }
bool TORBTextLayoutExporter::OnSpace(TORBTextLayoutBlockSpace &) { return true; }
// A false from any child inside a span ends the whole walk, since the answer passes back up
// through the span's Export.
bool TORBTextLayoutExporter::OnSpan(TORBTextLayoutBlockSpan &block) { return block.ExportChildren(*this); }
bool TORBTextLayoutExporter::OnText(TORBTextLayoutBlockText &) { return true; }
