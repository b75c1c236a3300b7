// ORB.UI.Controls.TreeList.SortKeys.cpp — sort keys made once per sort, compared as the texts.
#include "ORB.UI.Controls.TreeList.SortKeys.h"

#include "ORB.Utils.Strings.h"

#include <climits>

namespace {

template <typename T> int32_t CompareValues(T left, T right) { return left < right ? -1 : (left > right ? 1 : 0); }

// The locale comparison; equal characters need no call, the comparison being the costly part.
int32_t CompareText(const wchar_t *left, int32_t leftLength, const wchar_t *right, int32_t rightLength,
                    bool ignoreCase) {
    if (leftLength == rightLength && std::wstring_view(left, leftLength) == std::wstring_view(right, rightLength))
        return 0;
    return obCompareStringBuffers(left, leftLength, right, rightLength, ignoreCase);
}

using TRun = TORBTreeListSortKey::TRun;

// Natural order over the runs, step by step as obLogicalCompare walks the texts: both at a
// run of digits compare by value, both at other characters by the locale; at a digit against
// another character only the first characters compare. Should two such characters compare
// equal, the texts part from their runs there, and obLogicalCompare itself decides.
int32_t CompareSmart(std::wstring_view left, const TRun *leftRuns, size_t leftCount, std::wstring_view right,
                     const TRun *rightRuns, size_t rightCount) {
    for (size_t i = 0; i < leftCount; ++i) {
        if (i >= rightCount) return 1;
        const TRun &a = leftRuns[i];
        const TRun &b = rightRuns[i];
        const wchar_t *pa = left.data() + a.Start;
        const wchar_t *pb = right.data() + b.Start;
        int32_t result;
        if (a.Digits && b.Digits) {
            result = CompareValues(a.Value, b.Value);
        } else if (a.Digits != b.Digits) {
            result = CompareText(pa, 1, pb, 1, true);
            if (result == 0) return obLogicalCompare(left, right, true);
        } else {
            result = CompareText(pa, a.Length, pb, b.Length, true);
        }
        if (result != 0) return result;
    }
    return rightCount > leftCount ? -1 : 0;
}

size_t CountRuns(std::wstring_view text) {
    size_t count = text.empty() ? 0 : 1;
    for (size_t i = 1; i < text.size(); ++i)
        if (obIsDigit(text[i]) != obIsDigit(text[i - 1])) ++count;
    return count;
}

// Appends the runs of text; returns how many.
int32_t SplitRuns(std::wstring_view text, std::vector<TRun> &runs) {
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0, count = 0;
    while (start < length) {
        const bool digits = obIsDigit(text[start]);
        int32_t end = start + 1;
        while (end < length && obIsDigit(text[end]) == digits) ++end;
        const int64_t value = digits ? obStrToInt64Def(text.data() + start, end - start, 0) : 0;
        runs.push_back({value, start, static_cast<uint32_t>(end - start), digits});
        start = end;
        ++count;
    }
    return count;
}

} // namespace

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

TORBTreeListSortKey obTreeListMakeSortKey(std::wstring text, TORBTreeListCompareMode mode) {
    TORBTreeListSortKey key;
    switch (mode) {
    case TORBTreeListCompareMode::tlcmInteger:
        key.Integer = obTreeListLeadingInt32(text);
        break;
    case TORBTreeListCompareMode::tlcmSmart:
        key.Text = std::move(text);
        key.Runs.reserve(CountRuns(key.Text));
        SplitRuns(key.Text, key.Runs);
        break;
    case TORBTreeListCompareMode::tlcmUndefined:
    case TORBTreeListCompareMode::tlcmString:
        key.Text = std::move(text);
        break;
    }
    return key;
}

int32_t obTreeListCompareSortKeys(const TORBTreeListSortKey &left, const TORBTreeListSortKey &right,
                                  TORBTreeListCompareMode mode) {
    switch (mode) {
    case TORBTreeListCompareMode::tlcmInteger:
        return CompareValues(left.Integer, right.Integer);
    case TORBTreeListCompareMode::tlcmSmart:
        return CompareSmart(left.Text, left.Runs.data(), left.Runs.size(), right.Text, right.Runs.data(),
                            right.Runs.size());
    case TORBTreeListCompareMode::tlcmUndefined:
    case TORBTreeListCompareMode::tlcmString:
        break;
    }
    return CompareText(left.Text.data(), static_cast<int32_t>(left.Text.size()), right.Text.data(),
                       static_cast<int32_t>(right.Text.size()), false);
}

void TORBTreeListSortKeys::AddColumn(TORBTreeListNodeList *list, int32_t valueIndex, TORBTreeListCompareMode mode,
                                     TORBSortDirection direction) {
    TColumn &column = FColumns.emplace_back();
    column.Mode = mode;
    column.Descending = direction == TORBSortDirection::sdDescending;
    const int32_t count = list->Count();
    // The values as the nodes keep them, copied only where a node class has none to lend.
    std::vector<const std::wstring *> values(count);
    std::vector<std::wstring> copies;
    size_t chars = 0;
    for (int32_t i = 0; i < count; ++i) {
        TORBTreeListNode *node = list->Items(i);
        values[i] = node->PeekValue(valueIndex);
        if (!values[i]) {
            copies.reserve(count);
            values[i] = &copies.emplace_back(node->GetValue(valueIndex));
        }
        chars += values[i]->size();
    }
    if (mode == TORBTreeListCompareMode::tlcmInteger) {
        column.Integers.reserve(count);
        for (const std::wstring *value : values) column.Integers.push_back(obTreeListLeadingInt32(*value));
        return;
    }
    column.Texts.reserve(count);
    column.Chars.reserve(chars);
    for (const std::wstring *value : values) {
        column.Texts.push_back({static_cast<int32_t>(column.Chars.size()), static_cast<int32_t>(value->size()), 0, 0});
        column.Chars += *value;
    }
    if (mode != TORBTreeListCompareMode::tlcmSmart) return;
    // The runs are counted first, over the one block, so that their block is allocated once.
    const std::wstring_view all = column.Chars;
    size_t runs = 0;
    for (const TText &text : column.Texts) runs += CountRuns(all.substr(text.Start, text.Length));
    column.Runs.reserve(runs);
    for (TText &text : column.Texts) {
        text.FirstRun = static_cast<int32_t>(column.Runs.size());
        text.RunCount = SplitRuns(all.substr(text.Start, text.Length), column.Runs);
    }
}

int32_t TORBTreeListSortKeys::CompareIn(const TColumn &column, int32_t left, int32_t right) {
    if (column.Mode == TORBTreeListCompareMode::tlcmInteger)
        return CompareValues(column.Integers[left], column.Integers[right]);
    const TText &a = column.Texts[left];
    const TText &b = column.Texts[right];
    const wchar_t *chars = column.Chars.data();
    if (column.Mode == TORBTreeListCompareMode::tlcmSmart)
        return CompareSmart({chars + a.Start, static_cast<size_t>(a.Length)}, column.Runs.data() + a.FirstRun,
                            a.RunCount, {chars + b.Start, static_cast<size_t>(b.Length)},
                            column.Runs.data() + b.FirstRun, b.RunCount);
    return CompareText(chars + a.Start, a.Length, chars + b.Start, b.Length, false);
}

int32_t TORBTreeListSortKeys::Compare(int32_t left, int32_t right) const {
    for (const TColumn &column : FColumns) {
        const int32_t result = CompareIn(column, left, right);
        if (result != 0) return column.Descending ? -result : result;
    }
    return CompareValues(left, right);
}
