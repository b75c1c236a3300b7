/*
 * Parses a NUL-terminated text into layout blocks by trying a list of handler functions at the
 * current position until one consumes characters. Tags and words collect in the context's Pending
 * list until a space, line break or delimiter flushes them into the result, where several glued
 * text pieces become one span. Words may instead go to link detectors, which append an opening
 * link, the word and a closing link straight to the result. The settings fix which handlers and
 * detectors run, and their order, once per import.
 */
#include "ORB.Graphics.TextLayout.Importer.h"

#include "ORB.Graphics.TextLayout.Importer.Links.h"
#include "ORB.Graphics.TextLayout.h"
#include "ORB.Graphics.Colors.h"
#include "ORB.Parsers.h"

#include <string>
#include <string_view>

namespace {
// Where words end and word wrap may break: brackets, parentheses, backslash, typographic
// quotes, common CJK and Arabic punctuation, and white space.
constexpr std::wstring_view kDelimiters =
    L"[]()\\"
    L"\u200B\u201C\u201D\u2018\u2019"
    L"\uFF08\uFF09\uFF0C\uFF1A\uFF1B\uFF1F\u060C"
    L"\u3000\u3001\u3002\u300C\u300D\u300E\u300F\u300A\u300B\u3008\u3009\u3014\u3015"
    L" \r\n\t";

bool IsDelimiter(wchar_t c) { return c != L'\0' && kDelimiters.find(c) != std::wstring_view::npos; }

// Returns the new block through its base type so every tag maker shares one signature.
template <typename TBlock, typename... Args> TOwned<TORBTextLayoutBlock> MakeBlock(Args &&...args) {
    return New<TBlock>(std::forward<Args>(args)...);
}

int32_t CharCount(const wchar_t *from, const wchar_t *to) { return static_cast<int32_t>(to - from); }

// ---- Tags -------------------------------------------------------------------------------

// One bracket tag as written: "[" name "]", "[" name "=" value "]" or "[/" name "]".
struct TTag {
    std::wstring_view Name;
    std::wstring_view Value;
    bool IsOpening = true;
};

using TTagBlockMaker = TOwned<TORBTextLayoutBlock> (*)(TORBTextImporter::TContext &context, const TTag &tag);

TOwned<TORBTextLayoutBlock> MakeUrl(TORBTextImporter::TContext &context, const TTag &tag) {
    context.HyperlinkDepth += tag.IsOpening ? 1 : -1;
    return MakeBlock<TORBTextLayoutBlockHyperlink>(tag.IsOpening, std::wstring(tag.Value));
}

template <TFontStyle Style> TOwned<TORBTextLayoutBlock> MakeFontStyle(TORBTextImporter::TContext &, const TTag &tag) {
    return MakeBlock<TORBTextLayoutBlockFontStyle>(tag.IsOpening, Style);
}

template <typename TBlock> TOwned<TORBTextLayoutBlock> MakeColor(TORBTextImporter::TContext &, const TTag &tag) {
    return MakeBlock<TBlock>(tag.IsOpening, obStringToColor(std::wstring(tag.Value)));
}

// The size factors of [big] and [small] are exact decimal amounts, so that the height they
// scale rounds the same on every machine.
TOwned<TORBTextLayoutBlock> MakeBig(TORBTextImporter::TContext &, const TTag &tag) {
    return MakeBlock<TORBTextLayoutBlockFontSize>(tag.IsOpening,
                                                  TORBTextLayoutSizeValue(TORBCurrency::FromDouble(1.1)));
}

TOwned<TORBTextLayoutBlock> MakeSmall(TORBTextImporter::TContext &, const TTag &tag) {
    return MakeBlock<TORBTextLayoutBlockFontSize>(tag.IsOpening,
                                                  TORBTextLayoutSizeValue(TORBCurrency::FromDouble(0.9)));
}

TOwned<TORBTextLayoutBlock> MakeSize(TORBTextImporter::TContext &, const TTag &tag) {
    return MakeBlock<TORBTextLayoutBlockFontSize>(tag.IsOpening, tag.Value);
}

// Compared in this order, ASCII letters folded.
const struct {
    std::wstring_view Name;
    TTagBlockMaker Make;
} kTags[] = {
    {L"B", MakeFontStyle<TFontStyle::fsBold>},
    {L"U", MakeFontStyle<TFontStyle::fsUnderline>},
    {L"I", MakeFontStyle<TFontStyle::fsItalic>},
    {L"S", MakeFontStyle<TFontStyle::fsStrikeOut>},
    {L"COLOR", MakeColor<TORBTextLayoutBlockFontColor>},
    {L"BACKCOLOR", MakeColor<TORBTextLayoutBlockFillColor>},
    {L"BIG", MakeBig},
    {L"SMALL", MakeSmall},
    {L"SIZE", MakeSize},
    {L"URL", MakeUrl},
};

TTagBlockMaker FindTag(std::wstring_view name) {
    // The first entry whose name equals the tag name, ASCII case folded, wins; an unknown name
    // gives nullptr and the bracket is left to later handlers.
    for (const auto &tag : kTags)
        if (obSameTextASCII(name.data(), tag.Name.data(), static_cast<int32_t>(name.size()),
                            static_cast<int32_t>(tag.Name.size())))
            return tag.Make;
    return nullptr;
}

// Names and values are taken as they stand: no trimming, no unquoting.
TTag ReadTag(const wchar_t *open, const wchar_t *close) {
    TTag tag;
    // Example: "[/b]" gives closing name "b"; "[color=red]" gives name "color" and value "red";
    // "[b]" gives no value.
    if (open[1] == L'/') {
        tag.IsOpening = false;
        tag.Name = std::wstring_view(open + 2, static_cast<size_t>(CharCount(open + 2, close)));
        return tag;
    }
    const std::wstring_view inside(open + 1, static_cast<size_t>(CharCount(open + 1, close)));
    const size_t equals = inside.find(L'=');
    tag.Name = inside.substr(0, equals);
    if (equals != std::wstring_view::npos) tag.Value = inside.substr(equals + 1);
    return tag;
}

bool HandleTag(TORBTextImporter::TContext &context, const wchar_t *&p) {
    if (*p != L'[') return false;
    const wchar_t *close = p + 1;
    while (*close != L'\0' && *close != L']') ++close;
    // With no "]" before the terminator the "[" is no tag, and HandleDelimiter later emits it as a
    // one-character text block.
    if (*close == L'\0') return false;
    const TTag tag = ReadTag(p, close);
    const TTagBlockMaker make = FindTag(tag.Name);
    if (!make) return false;
    // Tags join Pending rather than Blocks, so a tag glued to a word stays part of that word; the
    // block covers the brackets too, 3 characters for "[b]".
    TORBTextImporter::AddBlock(context.Pending, make(context, tag), p, CharCount(p, close) + 1);
    return true;
}

// ---- Breaks, spaces, delimiters ----------------------------------------------------------

bool HandleLineBreak(TORBTextImporter::TContext &context, const wchar_t *&p) {
    int32_t length;
    if (*p == L'\n')
        length = 1;
    else if (*p == L'\r')
        length = p[1] == L'\n' ? 2 : 1;
    else
        return false;
    // Flushing first ends the word in progress, so its blocks come before the break.
    context.FlushPending();
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockLineBreak>(), p, length);
    return true;
}

bool HandleEscapedLineBreak(TORBTextImporter::TContext &context, const wchar_t *&p) {
    if (p[0] != L'\\' || p[1] != L'n') return false;
    context.FlushPending();
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockLineBreak>(), p, 2);
    return true;
}

bool HandleSpace(TORBTextImporter::TContext &context, const wchar_t *&p) {
    if (*p != L' ' && *p != L'\t' && *p != L'\r' && *p != L'\n') return false;
    context.FlushPending();
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockSpace>(), p, 1);
    return true;
}

bool HandleDelimiter(TORBTextImporter::TContext &context, const wchar_t *&p) {
    if (!IsDelimiter(*p)) return false;
    context.FlushPending();
    // The delimiter goes straight to Blocks as its own text block, ending the word before it so
    // word wrap can break there.
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockText>(), p, 1);
    return true;
}

// ---- Words and links ---------------------------------------------------------------------

// The opening link, the word and the closing link, appended to Blocks.
void AddLink(TORBTextImporter::TContext &context, const wchar_t *p, int32_t length, std::wstring link) {
    // The link blocks cover no characters and p is a local copy, so only the text block's length
    // matters; all three bypass Pending.
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockHyperlink>(true, std::move(link)), p, 0);
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockText>(), p, length);
    TORBTextImporter::AddBlock(context.Blocks, MakeBlock<TORBTextLayoutBlockHyperlink>(false, std::wstring()), p, 0);
}

// A styled address ([b]name@example.com) is still linked: the pending tags go out first.
bool DetectEmail(TORBTextImporter::TContext &context, const wchar_t *p, int32_t length) {
    std::wstring link;
    if (!obDetectEmailLink(p, length, link)) return false;
    // Pending tags go out first so they stay in front of the opening link.
    context.FlushPending();
    AddLink(context, p, length, std::move(link));
    return true;
}

bool DetectUrl(TORBTextImporter::TContext &context, const wchar_t *p, int32_t length) {
    std::wstring link;
    if (context.Pending.Count() > 0 || !obDetectUrlLink(p, length, link)) return false;
    AddLink(context, p, length, std::move(link));
    return true;
}

// Only a time that stands apart: at the start of the text, or after white space, a control
// character, "(" or "[".
bool DetectTimeCode(TORBTextImporter::TContext &context, const wchar_t *p, int32_t length) {
    if (*p < L'0' || *p > L'9' || context.Pending.Count() > 0) return false;
    // Empty Blocks with nothing pending means p is the text's first character; otherwise p[-1] is
    // readable and must be at most a space, "(" or "[". Example: "(1:05)" splits at "(" and ")",
    // and "1:05" becomes "time:65".
    if (context.Blocks.Count() > 0 && p[-1] > L' ' && p[-1] != L'(' && p[-1] != L'[') return false;
    std::wstring link;
    if (!obDetectTimeCodeLink(p, length, link)) return false;
    AddLink(context, p, length, std::move(link));
    return true;
}

bool HandleWord(TORBTextImporter::TContext &context, const wchar_t *&p) {
    // The character at p already failed every earlier handler, so it is no delimiter and the scan
    // starts after it, running to the next delimiter or the terminator.
    const wchar_t *end = p + 1;
    while (*end != L'\0' && !IsDelimiter(*end)) ++end;
    const int32_t length = CharCount(p, end);
    if (context.HyperlinkDepth < 1) {
        // Detectors run in order and the first success consumes the whole word.
        for (TORBTextImporter::TDetector detect : context.Detectors)
            if (detect(context, p, length)) {
                p = end;
                return true;
            }
    }
    // An undetected word joins Pending and may still merge into a span with neighbouring tags and
    // words.
    TORBTextImporter::AddBlock(context.Pending, MakeBlock<TORBTextLayoutBlockText>(), p, length);
    return true;
}

// Exact type match, so blocks of types derived from the text block do not count as plain text.
bool IsPlainText(const TORBTextLayoutBlock *block) { return typeid(*block) == typeid(TORBTextLayoutBlockText); }
} // namespace

// ---- Context ------------------------------------------------------------------------------

TORBTextImporter::TContext::TContext(const TORBTextImporterSettings &settings, TORBTextLayoutBlockList &blocks)
    : Blocks(blocks) {
    // Order matters: tags are tried before "[" falls to the delimiter handler, line breaks before
    // spaces, the escaped break before its backslash counts as a delimiter, and HandleWord last,
    // since it accepts any character.
    if (settings.Formatting) Handlers.push_back(HandleTag);
    Handlers.push_back(HandleLineBreak);
    if (settings.EscapedLineBreaks) Handlers.push_back(HandleEscapedLineBreak);
    Handlers.push_back(HandleSpace);
    Handlers.push_back(HandleDelimiter);
    Handlers.push_back(HandleWord);
    if (settings.DetectEmails) Detectors.push_back(DetectEmail);
    if (settings.DetectUrls) Detectors.push_back(DetectUrl);
    if (settings.DetectTimeCodes) Detectors.push_back(DetectTimeCode);
}

TORBTextImporter::TContext::~TContext() {
    // Pending does not own its blocks, so each is freed here.
    for (int32_t i = 0; i < Pending.Count(); ++i) FreeObject(Pending.Items(i));
    Pending.Clear();
}

void TORBTextImporter::TContext::FlushPending() {
    const int32_t count = Pending.Count();
    int32_t plainTexts = 0;
    // Example: "a[b]c" leaves text, tag, text in Pending, two plain texts, so one span; "[b]word"
    // has one, so its blocks go out separately.
    for (int32_t i = 0; i < count; ++i)
        if (IsPlainText(Pending.Items(i))) ++plainTexts;
    // Owned here while they move, so that a failing Add frees them instead of leaking them.
    // Pending keeps its memory for the next word.
    std::vector<TOwned<TORBTextLayoutBlock>> blocks;
    blocks.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) blocks.emplace_back(Pending.Items(i));
    // Removes the entries without freeing them; the owned vector now holds them.
    Pending.DeleteRange(0, count);
    if (count > 1 && plainTexts > 1) {
        TOwned<TORBTextLayoutBlock> span = New<TORBTextLayoutBlockSpan>(std::move(blocks));
        // Released only after Add returns, so ownership passes to Blocks exactly once.
        Blocks.Add(span.get());
        span.release();
        return;
    }
    for (TOwned<TORBTextLayoutBlock> &block : blocks) {
        Blocks.Add(block.get());
        block.release();
    }
}

// ---- Importer -----------------------------------------------------------------------------

TOwned<TORBTextImporter::TContext> TORBTextImporter::CreateContext(const TORBTextImporterSettings &settings,
                                                                   TORBTextLayoutBlockList &blocks) {
    return New<TContext>(settings, blocks);
}

void TORBTextImporter::AddBlock(TORBTextLayoutBlockList &list, TOwned<TORBTextLayoutBlock> block, const wchar_t *&p,
                                int32_t length) {
    block->SetTextStart(p);
    block->SetTextLength(length);
    // If Add throws, block still owns the object and frees it; ownership moves only after Add
    // returns.
    list.Add(block.get());
    block.release();
    p += length;
}

void TORBTextImporter::Import(const wchar_t *text, const TORBTextImporterSettings &settings,
                              TORBTextLayoutBlockList &blocks) {
    // The time-code test looks at the character before a word once Blocks holds anything,
    // so Blocks must hold only this text's blocks.
    blocks.Clear();
    if (!text) return;
    TOwned<TContext> context = CreateContext(settings, blocks);
    const wchar_t *p = text;
    // Each pass makes progress, because HandleWord accepts any character and consumes at least
    // one.
    while (*p != L'\0') {
        for (THandler handle : context->Handlers)
            if (handle(*context, p)) break;
    }
    // The last word has no separator after it, so its pending blocks are flushed here.
    context->FlushPending();
}

// ---- Layout -------------------------------------------------------------------------------

void TORBTextLayout::SetText(const std::wstring &text, const TORBTextImporterSettings &settings) {
    // The blocks point into the buffer AssignText returns, so that buffer must outlive them.
    TORBTextImporter::Import(AssignText(text), settings, Blocks());
}
