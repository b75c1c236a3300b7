// ORB.Graphics.TextLayout.Importer.h — turns the source text of a text layout into its flat
// list of blocks: bracket markup ([b], [u], [i], [s], [color=..], [backcolor=..], [big],
// [small], [size=..], [url=..], each closed by "[/" + name + "]"), line breaks (real ones and,
// optionally, backslash + "n"), spaces, delimiters and words; words that are e-mail addresses,
// web addresses or clock times become links.
//
// Blocks point into the text they were parsed from; no characters are copied. A word made of
// several styled pieces with no break between them becomes one span, so word wrap keeps it
// whole.
#pragma once

#include "ORB.Graphics.TextLayout.Blocks.h"

#include <cstdint>
#include <vector>

// Which markup the importer reads and which links it detects.
struct TORBTextImporterSettings {
    bool DetectEmails = false;     // e-mail addresses become "mailto:" links
    bool DetectTimeCodes = false;  // clock times become "time:" links
    bool DetectUrls = true;        // URLs and words that start with "www." become links
    bool EscapedLineBreaks = true; // backslash + "n" is a line break
    bool Formatting = true;        // bracket tags are read

    static constexpr TORBTextImporterSettings Default() { return {}; }
    static constexpr TORBTextImporterSettings FormattingOnly() { return {false, false, false, false, true}; }
    bool operator==(const TORBTextImporterSettings &) const = default;
};

class TORBTextImporter {
public:
    class TContext;
    // Answers true when it consumed characters at p (p has moved past them), false when the
    // character at p is not its business.
    using THandler = bool (*)(TContext &context, const wchar_t *&p);
    // Answers true when it appended the link blocks for the word of length characters at p.
    using TDetector = bool (*)(TContext &context, const wchar_t *p, int32_t length);

    // The parsing state of one import.
    class TContext : public TObject {
    public:
        TContext(const TORBTextImporterSettings &settings, TORBTextLayoutBlockList &blocks);
        // Frees the blocks still pending, which only an import ended by an exception leaves.
        ~TContext() override;

        // +1 for each opening URL tag, -1 for each closing one (it may fall below 0); words
        // are not detected as links while it is 1 or more.
        int32_t HyperlinkDepth = 0;
        // Chosen by the settings, in the order they are tried: tag, line break, escaped line
        // break, space, delimiter, word.
        std::vector<THandler> Handlers;
        // Chosen by the settings, in the order they are tried: e-mail, URL, time code.
        std::vector<TDetector> Detectors;
        // Receives the result; not owned.
        TORBTextLayoutBlockList &Blocks;
        // The blocks of the word in progress: tags and words not yet separated by a space, a
        // line break or a delimiter. The list does not own them.
        TORBTextLayoutBlockList Pending{false};

        // Moves the pending blocks to Blocks: as one span when there are several and more
        // than one of them is a plain text block, otherwise one by one.
        void FlushPending();
    };

    TORBTextImporter() = delete;

    static TOwned<TContext> CreateContext(const TORBTextImporterSettings &settings, TORBTextLayoutBlockList &blocks);
    // Appends block to list covering the length characters at p, and moves p past them.
    static void AddBlock(TORBTextLayoutBlockList &list, TOwned<TORBTextLayoutBlock> block, const wchar_t *&p,
                         int32_t length);
    // Parses text up to its terminating NUL into blocks, which is emptied first. The blocks
    // point into text, which must outlive them.
    static void Import(const wchar_t *text, const TORBTextImporterSettings &settings, TORBTextLayoutBlockList &blocks);
};
