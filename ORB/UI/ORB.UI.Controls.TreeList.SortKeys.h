// ORB.UI.Controls.TreeList.SortKeys.h — the sort-by values of one list's nodes in the form
// their columns compare them, made once per sort: an integer column's text parsed once, a
// smart column's text split once into runs of digits and of other characters. The
// comparisons give the same order as comparing the texts themselves.
#pragma once

#include "ORB.UI.Controls.TreeList.Types.h"

#include <cstdint>
#include <string_view>
#include <vector>

// The integer at the start of text, as far as it reads: blanks, an optional sign, digits up
// to the first other character. 0 when no digit comes; beyond 32 bits it stays at the limit.
int32_t obTreeListLeadingInt32(std::wstring_view text);

// The keys of the sort-by columns for the places of one list before the sort. Each column
// keeps its keys in a few flat blocks (the integers; or all texts' characters end to end,
// with their runs in one more), filled in one pass over the values, so that making the keys
// allocates per column, not per node, and the comparisons read close-lying memory.
// Read-only once filled, so pool threads may compare at once.
class TORBTreeListSortKeys {
public:
    // count: the places; a hint for the blocks' first size.
    explicit TORBTreeListSortKeys(int32_t count = 0) : FCount(count) {}

    // Drops the columns for keys of count places, keeping the blocks: the next sort fills
    // memory the last one touched rather than fresh pages, whose first touch costs more
    // than filling them.
    void Clear(int32_t count);

    // A column after the ones added; returns its number for Add.
    int32_t AddColumn(TORBTreeListCompareMode mode, TORBSortDirection direction);
    // The next place's value in column. Every column takes one value per place.
    void Add(int32_t column, std::wstring_view text);
    // A column with the value valueIndex of every node of list, in the list's order.
    void AddColumn(TORBTreeListNodeList *list, int32_t valueIndex, TORBTreeListCompareMode mode,
                   TORBSortDirection direction);

    // The columns in order, the first difference deciding; equal keys keep the earlier place
    // first. left and right are places before the sort.
    int32_t Compare(int32_t left, int32_t right) const;

private:
    struct TColumn {
        TORBTreeListCompareMode Mode;
        bool Descending;
        std::vector<int32_t> Integers; // integer columns, by place
        // The others: place i's text is Chars[TextEnds[i - 1], TextEnds[i]) (from 0 for
        // place 0); for smart columns its runs are Runs[RunEnds[i - 1], RunEnds[i]).
        std::vector<int32_t> TextEnds;
        std::vector<wchar_t> Chars;
        std::vector<int32_t> RunEnds;
        // A run is one word, its length << 1 | 1 for digits; a run of digits is followed by
        // its value in two words, low first. Most texts need a few words, not a record per run.
        std::vector<uint32_t> Runs;
    };
    static void AppendRuns(TColumn &column, std::wstring_view text);
    static int32_t CompareIn(const TColumn &column, int32_t left, int32_t right);

    int32_t FCount;
    int32_t FColumnCount = 0;      // the columns in use: the first of FColumns
    std::vector<TColumn> FColumns; // also ones kept from an earlier sort, for their blocks
};
