// ORB.UI.Controls.TreeList.SortKeys.cpp — sort keys made once per sort, compared as the texts.
#include "ORB.UI.Controls.TreeList.SortKeys.h"

#include "ORB.Utils.Strings.h"

#include <climits>
#include <cstring>

namespace {

template <typename T> int32_t CompareValues(T left, T right) { return left < right ? -1 : (left > right ? 1 : 0); }

// The locale comparison; equal characters need no call, the comparison being the costly part.
int32_t CompareText(const wchar_t *left, int32_t leftLength, const wchar_t *right, int32_t rightLength,
                    bool ignoreCase) {
    // Two texts of equal length with the same characters count as equal without the locale call.
    // Texts that differ in length or in any character, even only in case, still go to
    // obCompareStringBuffers.
    if (leftLength == rightLength && std::wmemcmp(left, right, leftLength) == 0) return 0;
    return obCompareStringBuffers(left, leftLength, right, rightLength, ignoreCase);
}

// Rebuilds the 64-bit run value that AppendRuns stored as two words, low word first. For example,
// the words 5 and 1 give 5 | 1 << 32 = 4294967301.
int64_t ReadValue(const uint32_t *words) {
    return static_cast<int64_t>(static_cast<uint64_t>(words[0]) | (static_cast<uint64_t>(words[1]) << 32));
}

// Natural order over the runs, step by step as obLogicalCompare walks the texts: both at a
// run of digits compare by value, both at other characters by the locale; at a digit against
// another character only the first characters compare. Should two such characters compare
// equal, the texts part from their runs there, and obLogicalCompare itself decides.
int32_t CompareSmart(std::wstring_view left, const uint32_t *leftRun, const uint32_t *leftEnd, std::wstring_view right,
                     const uint32_t *rightRun, const uint32_t *rightEnd) {
    const wchar_t *pa = left.data();
    const wchar_t *pb = right.data();
    // Each step takes one run from each side. pa and pb advance by the two runs' own lengths, so
    // they always point at the runs being compared.
    while (leftRun < leftEnd) {
        if (rightRun >= rightEnd) return 1;
        // A run word holds length << 1 | digit flag. For example, 5 is a digit run of 2 characters
        // and 2 is a run of one other character.
        const uint32_t a = *leftRun++, b = *rightRun++;
        const int32_t lengthA = static_cast<int32_t>(a >> 1), lengthB = static_cast<int32_t>(b >> 1);
        int32_t result;
        // When both runs are digits, their values compare and both pointers skip the two value
        // words. Equal values such as "01" and "1" go on to the next runs, each text advancing by
        // its own run length.
        if ((a & b & 1) != 0) {
            result = CompareValues(ReadValue(leftRun), ReadValue(rightRun));
            leftRun += 2;
            rightRun += 2;
        } else if (((a ^ b) & 1) != 0) {
            // When only one side is digits, just the two first characters compare, case ignored.
            // For example, "a12" against "7b" compares 'a' with '7'.
            result = CompareText(pa, 1, pb, 1, true);
            if (result == 0) return obLogicalCompare(left, right, true);
        } else {
            // Two non-digit runs compare whole by the locale, case ignored.
            result = CompareText(pa, lengthA, pb, lengthB, true);
        }
        if (result != 0) return result;
        pa += lengthA;
        pb += lengthB;
    }
    // Here the left runs are used up. Left sorts first if right still has runs, so "file" comes
    // before "file2"; equal run lists give 0.
    return rightRun < rightEnd ? -1 : 0;
}

} // namespace

// The value is kept in 64 bits and capped at INT32_MAX + 1 as soon as it passes it, so long digit
// strings cannot overflow; after the sign is applied, anything above INT32_MAX is clamped. Only
// spaces and tabs are skipped. Examples: "-2147483648" gives INT32_MIN, "99999999999" gives
// INT32_MAX, and " +12x" gives 12.
int32_t obTreeListLeadingInt32(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1) {
            value = static_cast<int64_t>(INT32_MAX) + 1;
            break;
        }
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// FColumns and their vectors are kept so that AddColumn reuses their capacity; count becomes the
// reserve hint for the columns added next.
void TORBTreeListSortKeys::Clear(int32_t count) {
    FCount = count;
    FColumnCount = 0;
}

int32_t TORBTreeListSortKeys::AddColumn(TORBTreeListCompareMode mode, TORBSortDirection direction) {
    // A new TColumn is made only when every kept one is in use. Otherwise the next kept column is
    // reused, and clearing its vectors keeps their capacity.
    if (FColumnCount == static_cast<int32_t>(FColumns.size())) FColumns.emplace_back();
    TColumn &column = FColumns[FColumnCount++];
    column.Integers.clear();
    column.TextEnds.clear();
    column.Chars.clear();
    column.RunEnds.clear();
    column.Runs.clear();
    column.Mode = mode;
    column.Descending = direction == TORBSortDirection::sdDescending;
    // Room for short texts of a few runs; longer ones grow the blocks a few times at most.
    if (mode == TORBTreeListCompareMode::tlcmInteger) {
        column.Integers.reserve(FCount);
    } else {
        column.TextEnds.reserve(FCount);
        // The first sizes are 16 characters and 6 run words per place. For example, 1000 places
        // reserve 16000 characters and 6000 words.
        column.Chars.reserve(static_cast<size_t>(FCount) * 16);
        if (mode == TORBTreeListCompareMode::tlcmSmart) {
            column.RunEnds.reserve(FCount);
            column.Runs.reserve(static_cast<size_t>(FCount) * 6);
        }
    }
    // This is the index into FColumns that Add takes.
    return FColumnCount - 1;
}

// Splits text into maximal runs over which obIsDigit stays the same; for example, "a12b" gives the
// words 2, 5, 12, 0, 2. An empty text adds no runs but still records an end, so RunEnds keeps one
// entry per place.
void TORBTreeListSortKeys::AppendRuns(TColumn &column, std::wstring_view text) {
    const wchar_t *p = text.data();
    const size_t length = text.size();
    size_t start = 0;
    while (start < length) {
        const bool digits = obIsDigit(p[start]);
        size_t end = start + 1;
        while (end < length && obIsDigit(p[end]) == digits) ++end;
        const uint32_t runLength = static_cast<uint32_t>(end - start);
        column.Runs.push_back(runLength << 1 | (digits ? 1u : 0u));
        if (digits) {
            // The run's digits are read as a 64-bit integer, with 0 passed as obStrToInt64Def's
            // default. The value is stored low word then high word, the order ReadValue expects.
            const uint64_t value =
                static_cast<uint64_t>(obStrToInt64Def(p + start, static_cast<int32_t>(runLength), 0));
            column.Runs.push_back(static_cast<uint32_t>(value));
            column.Runs.push_back(static_cast<uint32_t>(value >> 32));
        }
        start = end;
    }
    column.RunEnds.push_back(static_cast<int32_t>(column.Runs.size()));
}

// Places are numbered by the order of Add calls. Each column must therefore take the same places
// in the same order, or Compare's indexes would point at different nodes in different columns.
void TORBTreeListSortKeys::Add(int32_t columnIndex, std::wstring_view text) {
    TColumn &column = FColumns[columnIndex];
    if (column.Mode == TORBTreeListCompareMode::tlcmInteger) {
        column.Integers.push_back(obTreeListLeadingInt32(text));
        return;
    }
    // The text is copied into the shared Chars block, and TextEnds records where it stops, which
    // is also where the next place's text begins.
    column.Chars.insert(column.Chars.end(), text.begin(), text.end());
    column.TextEnds.push_back(static_cast<int32_t>(column.Chars.size()));
    // Split while the characters are still in the cache.
    if (column.Mode == TORBTreeListCompareMode::tlcmSmart) AppendRuns(column, text);
}

void TORBTreeListSortKeys::AddColumn(TORBTreeListNodeList *list, int32_t valueIndex, TORBTreeListCompareMode mode,
                                     TORBSortDirection direction) {
    const int32_t column = AddColumn(mode, direction);
    std::wstring copy;
    for (int32_t i = 0; i < list->Count(); ++i) {
        TORBTreeListNode *node = list->Items(i);
        std::wstring_view value;
        // PeekValue gives a view of the stored value when it can. Otherwise the value is copied
        // into copy, whose buffer the view uses until the next node; Add copies the characters out
        // before that.
        if (!node->PeekValue(valueIndex, value)) value = copy = node->GetValue(valueIndex);
        Add(column, value);
    }
}

int32_t TORBTreeListSortKeys::CompareIn(const TColumn &column, int32_t left, int32_t right) {
    if (column.Mode == TORBTreeListCompareMode::tlcmInteger)
        return CompareValues(column.Integers[left], column.Integers[right]);
    // Place i's text starts at TextEnds[i - 1], and place 0's at 0. For example, the texts "ab",
    // "" and "xyz" give TextEnds 2, 2, 5, so place 2 is Chars[2, 5).
    const int32_t startA = left > 0 ? column.TextEnds[left - 1] : 0;
    const int32_t startB = right > 0 ? column.TextEnds[right - 1] : 0;
    const wchar_t *chars = column.Chars.data();
    const std::wstring_view a(chars + startA, column.TextEnds[left] - startA);
    const std::wstring_view b(chars + startB, column.TextEnds[right] - startB);
    if (column.Mode == TORBTreeListCompareMode::tlcmSmart) {
        const uint32_t *runs = column.Runs.data();
        // Run ranges come from RunEnds in the same way that text ranges come from TextEnds.
        return CompareSmart(a, runs + (left > 0 ? column.RunEnds[left - 1] : 0), runs + column.RunEnds[left], b,
                            runs + (right > 0 ? column.RunEnds[right - 1] : 0), runs + column.RunEnds[right]);
    }
    // Plain text columns compare with case, since ignoreCase is false here; smart columns ignore
    // case.
    return CompareText(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), false);
}

// The first column with a nonzero result decides, negated for descending columns. When every
// column ties, the places themselves compare, so the earlier place sorts first in either direction
// and no two places ever compare equal.
int32_t TORBTreeListSortKeys::Compare(int32_t left, int32_t right) const {
    for (int32_t i = 0; i < FColumnCount; ++i) {
        const TColumn &column = FColumns[i];
        const int32_t result = CompareIn(column, left, right);
        if (result != 0) return column.Descending ? -result : result;
    }
    return CompareValues(left, right);
}
