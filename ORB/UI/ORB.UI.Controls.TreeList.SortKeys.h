// ORB.UI.Controls.TreeList.SortKeys.h — the sort-by values of one list's nodes in the form
// their columns compare them, made once per sort: an integer column's text parsed once, a
// smart column's text split once into runs of digits and of other characters. The
// comparisons give the same order as comparing the texts themselves.
#pragma once

#include "ORB.UI.Controls.TreeList.Types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A value as its compare mode reads it.
struct TORBTreeListSortKey {
    // A run of a smart column's text: digits (compared by Value) or other characters.
    struct TRun {
        int64_t Value;
        int32_t Start;
        uint32_t Length : 31;
        uint32_t Digits : 1; // 16 bytes a run: a sort makes some for every node
    };
    std::wstring Text;      // string and smart columns
    std::vector<TRun> Runs; // smart columns
    int32_t Integer = 0;    // integer columns
};

// -1, 0 or 1 (or the locale comparison's failure value), ascending, as the column's compare
// mode orders the texts the keys were made from.
int32_t obTreeListCompareSortKeys(const TORBTreeListSortKey &left, const TORBTreeListSortKey &right,
                                  TORBTreeListCompareMode mode);
TORBTreeListSortKey obTreeListMakeSortKey(std::wstring text, TORBTreeListCompareMode mode);
// The integer at the start of text, as far as it reads: blanks, an optional sign, digits up
// to the first other character. 0 when no digit comes; beyond 32 bits it stays at the limit.
int32_t obTreeListLeadingInt32(std::wstring_view text);

// The keys of the sort-by columns for the nodes of one list, by the nodes' places before
// the sort. A column's texts are read where the nodes keep them (a copy only for a node class
// that makes its values on request) into one block, in the places' order, and their runs
// share another, so that making the keys allocates per column, not per node, and the
// comparisons read close-lying memory. Read-only while the sort runs, so pool threads may
// compare at once.
class TORBTreeListSortKeys {
public:
    void AddColumn(TORBTreeListNodeList *list, int32_t valueIndex, TORBTreeListCompareMode mode,
                   TORBSortDirection direction);
    // The columns in order, the first difference deciding; equal keys keep the earlier place
    // first. left and right are places before the sort.
    int32_t Compare(int32_t left, int32_t right) const;

private:
    struct TText {
        int32_t Start; // in TColumn::Chars
        int32_t Length;
        int32_t FirstRun; // in TColumn::Runs
        int32_t RunCount;
    };
    struct TColumn {
        TORBTreeListCompareMode Mode;
        bool Descending;
        std::vector<int32_t> Integers; // integer columns
        std::vector<TText> Texts;      // the others
        std::wstring Chars;
        std::vector<TORBTreeListSortKey::TRun> Runs;
    };
    static int32_t CompareIn(const TColumn &column, int32_t left, int32_t right);
    std::vector<TColumn> FColumns;
};
