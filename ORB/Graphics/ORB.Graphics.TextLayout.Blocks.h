// ORB.Graphics.TextLayout.Blocks.h — the block model of the text layout: the blocks a text
// is parsed into (words, spaces, line breaks, style switches, hyperlinks, spans), the block
// list, the laid-out rows, the value stacks of the visitors, the visitor (exporter) base and
// the abstract render that measures and draws text blocks.
//
// Blocks point into the layout's own copy of the text; they never copy characters. Positions
// are set by the calculation. Every pass over blocks is an exporter: a block's Export calls
// the exporter's handler for its kind, and the handler answers whether the walk goes on.
#pragma once

#include "ORB.Classes.Collections.h"
#include "Graphics.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

class TORBTextLayout;
class TORBTextLayoutExporter;
class TORBTextLayoutRender;

// ---- Blocks ----------------------------------------------------------------------------

class TORBTextLayoutBlock : public TObject {
public:
    const POINT &Position() const { return FPosition; }
    void SetPosition(POINT value) { FPosition = value; }
    void SetPositionX(int32_t x) { FPosition.x = x; }
    void SetPositionY(int32_t y) { FPosition.y = y; }
    void MoveBy(int32_t dx, int32_t dy) {
        FPosition.x += dx;
        FPosition.y += dy;
    }

    // The block's characters in the layout's text. Lengths are 32-bit: a long word is not cut short.
    const wchar_t *TextStart() const { return FTextStart; }
    void SetTextStart(const wchar_t *value) { FTextStart = value; }
    int32_t TextLength() const { return FTextLength; }
    void SetTextLength(int32_t value) { FTextLength = value; }

    // The block's box; the base gives an empty rectangle at Position.
    virtual void GetBounds(RECT &rect) const;
    // Calls the exporter's handler for this kind; the base answers true.
    virtual bool Export(TORBTextLayoutExporter &exporter);
    // Cuts the block back to end at maxRight; the base only moves Position.X there when it lies beyond.
    virtual void Shrink(TORBTextLayoutRender &render, int32_t maxRight);

    int32_t BoundsRight() const;

protected:
    POINT FPosition{};
    const wchar_t *FTextStart = nullptr;
    int32_t FTextLength = 0;
};

class TORBTextLayoutBlockLineBreak : public TORBTextLayoutBlock {
public:
    bool Export(TORBTextLayoutExporter &exporter) override;
};

class TORBTextLayoutBlockSpace : public TORBTextLayoutBlock {
public:
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { FWidth = value; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { FHeight = value; }

    void GetBounds(RECT &rect) const override;
    bool Export(TORBTextLayoutExporter &exporter) override;
    void Shrink(TORBTextLayoutRender &render, int32_t maxRight) override;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

class TORBTextLayoutBlockText : public TORBTextLayoutBlock {
public:
    // The characters drawn (all of them once measured; fewer after an ellipsis cut).
    int32_t VisibleLength() const { return FVisibleLength; }
    void SetVisibleLength(int32_t value) { FVisibleLength = value; }
    // The measured size of the visible characters.
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { FWidth = value; }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { FHeight = value; }

    // Element 0: the number of measured characters; elements 1..TextLength: each character's
    // advance. Empty until the first measurement, then TextLength + 1 elements for the
    // block's life.
    std::vector<int32_t> &CharWidths() { return FCharWidths; }
    const std::vector<int32_t> &CharWidths() const { return FCharWidths; }
    // Sizes CharWidths on first use; later calls keep the memory.
    std::vector<int32_t> &AllocateCharWidths();

    // The block's characters.
    std::wstring ToString() const;

    void GetBounds(RECT &rect) const override;
    bool Export(TORBTextLayoutExporter &exporter) override;
    void Shrink(TORBTextLayoutRender &render, int32_t maxRight) override;

private:
    int32_t FVisibleLength = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<int32_t> FCharWidths;
};

// A switch that opens or closes a style.
class TORBTextLayoutBlockStyle : public TORBTextLayoutBlock {
public:
    explicit TORBTextLayoutBlockStyle(bool isOpening) : FIsOpening(isOpening) {}
    bool IsOpening() const { return FIsOpening; }

private:
    bool FIsOpening;
};

class TORBTextLayoutBlockFillColor : public TORBTextLayoutBlockStyle {
public:
    TORBTextLayoutBlockFillColor(bool isOpening, TColor color) : TORBTextLayoutBlockStyle(isOpening), FColor(color) {}
    TColor Color() const { return FColor; }
    bool Export(TORBTextLayoutExporter &exporter) override;

private:
    TColor FColor;
};

class TORBTextLayoutBlockFontColor : public TORBTextLayoutBlockFillColor {
public:
    using TORBTextLayoutBlockFillColor::TORBTextLayoutBlockFillColor;
    bool Export(TORBTextLayoutExporter &exporter) override;
};

// A fixed-point currency amount: the value times 10,000, as the markup's size factors are given.
struct TORBCurrency {
    int64_t Scaled = 0;
    static constexpr TORBCurrency FromDouble(double value) {
        return TORBCurrency{static_cast<int64_t>(value * 10000 + (value < 0 ? -0.5 : 0.5))};
    }
    bool operator==(const TORBCurrency &) const = default;
};

// The value of a size switch: points (Integer) or a factor of the current height (Double or Currency).
using TORBTextLayoutSizeValue = std::variant<int32_t, double, TORBCurrency>;

// The value a size switch's text stands for: a whole number is points; else a floating-point
// number in the user's locale format (read as a 32-bit float) is a factor; anything else is
// the factor 1.0.
TORBTextLayoutSizeValue obTextLayoutSizeValue(std::wstring_view text);

class TORBTextLayoutBlockFontSize : public TORBTextLayoutBlockStyle {
public:
    TORBTextLayoutBlockFontSize(bool isOpening, TORBTextLayoutSizeValue value)
        : TORBTextLayoutBlockStyle(isOpening), FValue(value) {}
    TORBTextLayoutBlockFontSize(bool isOpening, std::wstring_view value)
        : TORBTextLayoutBlockStyle(isOpening), FValue(obTextLayoutSizeValue(value)) {}
    const TORBTextLayoutSizeValue &Value() const { return FValue; }
    bool Export(TORBTextLayoutExporter &exporter) override;

private:
    TORBTextLayoutSizeValue FValue;
};

class TORBTextLayoutBlockFontStyle : public TORBTextLayoutBlockStyle {
public:
    TORBTextLayoutBlockFontStyle(bool isOpening, TFontStyle style)
        : TORBTextLayoutBlockStyle(isOpening), FStyle(style) {}
    TFontStyle Style() const { return FStyle; }
    bool Export(TORBTextLayoutExporter &exporter) override;

private:
    TFontStyle FStyle;
};

// A link; its text is underlined.
class TORBTextLayoutBlockHyperlink : public TORBTextLayoutBlockFontStyle {
public:
    TORBTextLayoutBlockHyperlink(bool isOpening, std::wstring url)
        : TORBTextLayoutBlockFontStyle(isOpening, TFontStyle::fsUnderline), FUrl(std::move(url)) {}
    const std::wstring &Url() const { return FUrl; }
    bool Export(TORBTextLayoutExporter &exporter) override;

private:
    std::wstring FUrl;
};

// Blocks that belong together without a break between them (a word made of styled pieces);
// word wrap moves them as one unit. Owns its children.
class TORBTextLayoutBlockSpan : public TORBTextLayoutBlock {
public:
    // Takes the blocks over, in order; its text runs from the first one's start to the last one's end.
    explicit TORBTextLayoutBlockSpan(std::vector<TOwned<TORBTextLayoutBlock>> blocks);

    int32_t Count() const { return static_cast<int32_t>(FBlocks.size()); }
    TORBTextLayoutBlock *Blocks(int32_t index) const { return FBlocks[static_cast<size_t>(index)].get(); }
    // Each child's Export in order; false at the first child that answers false.
    bool ExportChildren(TORBTextLayoutExporter &exporter);

    // The union of the children's bounds.
    void GetBounds(RECT &rect) const override;
    bool Export(TORBTextLayoutExporter &exporter) override;

private:
    std::vector<TOwned<TORBTextLayoutBlock>> FBlocks;
};

// ---- Lists and rows --------------------------------------------------------------------

class TORBTextLayoutBlockList : public TORBObjectList<TORBTextLayoutBlock> {
public:
    explicit TORBTextLayoutBlockList(bool ownsObjects = true) : TORBObjectList<TORBTextLayoutBlock>(ownsObjects) {}

    // The union of the blocks' non-empty bounds; (0, 0, 0, 0) when there is none.
    virtual void GetBounds(RECT &rect) const;
    // Each block's Export in order; false at the first block that answers false.
    bool Export(TORBTextLayoutExporter &exporter);
    // The same, then frees the exporter (some exporters finish their work as they are freed).
    bool Export(TOwned<TORBTextLayoutExporter> exporter);
    // Moves every block's Position.
    virtual void Offset(int32_t dx, int32_t dy);

    TORBTextLayoutBlock *Last() const { return this->Count() > 0 ? this->Items(this->Count() - 1) : nullptr; }
};

// One laid-out row: refers to blocks of the layout without owning them; only its end
// ellipsis belongs to it.
class TORBTextLayoutRow : public TORBTextLayoutBlockList {
public:
    TORBTextLayoutRow() : TORBTextLayoutBlockList(false) {}

    int32_t Baseline() const { return FBaseline; }
    // Moves every block down by the change, so the blocks keep their place on the baseline.
    void SetBaseline(int32_t value);

    const RECT &Bounds() const { return FBounds; }
    void SetBounds(const RECT &value) { FBounds = value; }

    TORBTextLayoutBlockText *EndEllipsis() const { return FEndEllipsis.get(); }
    // Takes the ellipsis block over and makes room for it before maxRight: the blocks that
    // cross maxRight less the ellipsis's width are cut back, and the ellipsis follows the last
    // visible one at a gap of one pixel. Raises EInvalidOperation for a null block or when
    // the row has one already.
    void SetEndEllipsis(TORBTextLayoutRender &render, int32_t maxRight, TOwned<TORBTextLayoutBlockText> block);

    // Moves Bounds too.
    void Offset(int32_t dx, int32_t dy) override;

private:
    int32_t FBaseline = 0;
    RECT FBounds{};
    TOwned<TORBTextLayoutBlockText> FEndEllipsis;
};

class TORBTextLayoutRows : public TORBObjectList<TORBTextLayoutRow> {
public:
    // The rectangle that holds every row's Bounds; (0, 0, 0, 0) when there are none.
    void GetBounds(RECT &rect) const;
};

// ---- Value stacks ----------------------------------------------------------------------

// The values a visitor tracks as style switches open and close (font heights, colours).
// Each entry is tagged with the kind of block that pushed it, so a closing block removes the
// entry its own kind pushed, and an unmatched closing block removes nothing.
// The kind of block that pushed a value: a block class, or nullptr.
using TORBTextLayoutTag = const std::type_info *;

template <typename T> class TORBTextLayoutValueStack {
public:
    using TTag = TORBTextLayoutTag;

    TORBTextLayoutValueStack() { FItems.reserve(16); }

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    void Push(const T &value, TTag tag) { FItems.push_back(TEntry{value, tag}); }
    // The top value; raises Exception "Stack is empty" on an empty stack.
    const T &Peek() const;
    // Removes the topmost entry pushed with tag; nothing when there is none.
    void Pop(TTag tag) {
        for (size_t i = FItems.size(); i-- > 0;)
            if (FItems[i].Tag == tag) {
                FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    void Assign(const TORBTextLayoutValueStack &source) { FItems = source.FItems; }

private:
    struct TEntry {
        T Value;
        TTag Tag;
    };
    std::vector<TEntry> FItems;
};

[[noreturn]] void obRaiseTextLayoutStackEmpty();

template <typename T> const T &TORBTextLayoutValueStack<T>::Peek() const {
    if (FItems.empty()) obRaiseTextLayoutStackEmpty();
    return FItems.back().Value;
}

// ---- Visitors --------------------------------------------------------------------------

// A pass over blocks. Each handler answers true to go on, false to end the walk. The base
// goes on everywhere and walks into spans.
class TORBTextLayoutExporter : public TObject {
public:
    explicit TORBTextLayoutExporter(TORBTextLayout &owner) : FOwner(owner) {}
    TORBTextLayout &Owner() const { return FOwner; }

    virtual bool OnFillColor(TORBTextLayoutBlockFillColor &block);
    virtual bool OnFontColor(TORBTextLayoutBlockFontColor &block);
    virtual bool OnFontSize(TORBTextLayoutBlockFontSize &block);
    virtual bool OnFontStyle(TORBTextLayoutBlockFontStyle &block);
    virtual bool OnHyperlink(TORBTextLayoutBlockHyperlink &block);
    virtual bool OnLineBreak(TORBTextLayoutBlockLineBreak *block); // null: a break the calculator makes itself
    virtual bool OnSpace(TORBTextLayoutBlockSpace &block);
    virtual bool OnSpan(TORBTextLayoutBlockSpan &block);
    virtual bool OnText(TORBTextLayoutBlockText &block);

private:
    TORBTextLayout &FOwner;
};

// ---- Render ----------------------------------------------------------------------------

// What the layout needs from a drawing surface.
class TORBTextLayoutRender : public TObject {
public:
    // Draws the block's visible characters with their measured advances at (x, y).
    virtual void DrawText(TORBTextLayoutBlockText &block, int32_t x, int32_t y) = 0;
    // Draws the background and underline of a space over rect.
    virtual void DrawSpace(const RECT &rect) = 0;
    // The current font's ascent, line height (with external leading) and width of a space.
    virtual void GetMetrics(int32_t &ascent, int32_t &lineHeight, int32_t &spaceWidth) = 0;
    // Measures all the block's characters: CharWidths, VisibleLength = TextLength, Width, Height.
    virtual void Measure(TORBTextLayoutBlockText &block) = 0;
    virtual void SetFillColor(TColor color) = 0;
    virtual void SetFont(TFont &font) = 0;
    // Drops at least one character from the block's end, and more until Width <= maxWidth.
    virtual void Shrink(TORBTextLayoutBlockText &block, int32_t maxWidth) = 0;
};

// ---- Helpers ---------------------------------------------------------------------------

// Adds r to acc when r is not empty (acc starts as (0, 0, 0, 0)); as the platform's rectangle union.
void obTextLayoutUnionBounds(RECT &acc, const RECT &r);
