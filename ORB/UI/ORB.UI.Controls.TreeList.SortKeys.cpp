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

// Natural order over the runs, step by step as obLogicalCompare walks the texts: both at a
// run of digits compare by value, both at other characters by the locale; at a digit against
// another character only the first characters compare. Should two such characters compare
// equal, the texts part from their runs there, and obLogicalCompare itself decides.
int32_t CompareSmart(const TORBTreeListSortKey &left, const TORBTreeListSortKey &right) {
    const size_t leftCount = left.Runs.size(), rightCount = right.Runs.size();
    for (size_t i = 0; i < leftCount; ++i) {
        if (i >= rightCount) return 1;
        const TORBTreeListSortKey::TRun &a = left.Runs[i];
        const TORBTreeListSortKey::TRun &b = right.Runs[i];
        const wchar_t *pa = left.Text.data() + a.Start;
        const wchar_t *pb = right.Text.data() + b.Start;
        int32_t result;
        if (a.Digits && b.Digits) {
            result = CompareValues(a.Value, b.Value);
        } else if (a.Digits != b.Digits) {
            result = CompareText(pa, 1, pb, 1, true);
            if (result == 0) return obLogicalCompare(left.Text, right.Text, true);
        } else {
            result = CompareText(pa, a.Length, pb, b.Length, true);
        }
        if (result != 0) return result;
    }
    return rightCount > leftCount ? -1 : 0;
}

// Counted first, so that each key allocates its runs once: a sort makes a key per node.
void SplitRuns(TORBTreeListSortKey &key) {
    const wchar_t *text = key.Text.data();
    const int32_t length = static_cast<int32_t>(key.Text.size());
    int32_t count = length > 0 ? 1 : 0;
    for (int32_t i = 1; i < length; ++i)
        if (obIsDigit(text[i]) != obIsDigit(text[i - 1])) ++count;
    key.Runs.reserve(count);
    int32_t start = 0;
    while (start < length) {
        const bool digits = obIsDigit(text[start]);
        int32_t end = start + 1;
        while (end < length && obIsDigit(text[end]) == digits) ++end;
        const int64_t value = digits ? obStrToInt64Def(text + start, end - start, 0) : 0;
        key.Runs.push_back({value, start, end - start, digits});
        start = end;
    }
}

} // namespace

int32_t obTreeListLeadingInt32(const std::wstring &text) {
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
        SplitRuns(key);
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
        return CompareSmart(left, right);
    case TORBTreeListCompareMode::tlcmUndefined:
    case TORBTreeListCompareMode::tlcmString:
        break;
    }
    return CompareText(left.Text.data(), static_cast<int32_t>(left.Text.size()), right.Text.data(),
                       static_cast<int32_t>(right.Text.size()), false);
}

void TORBTreeListSortKeys::AddColumn(TORBTreeListNodeList *list, int32_t valueIndex, TORBTreeListCompareMode mode,
                                     TORBSortDirection direction) {
    TColumn column{mode, direction == TORBSortDirection::sdDescending, {}};
    const int32_t count = list->Count();
    column.Keys.reserve(count);
    for (int32_t i = 0; i < count; ++i)
        column.Keys.push_back(obTreeListMakeSortKey(list->Items(i)->Values(valueIndex), mode));
    FColumns.push_back(std::move(column));
}

int32_t TORBTreeListSortKeys::Compare(int32_t left, int32_t right) const {
    for (const TColumn &column : FColumns) {
        const int32_t result = obTreeListCompareSortKeys(column.Keys[left], column.Keys[right], column.Mode);
        if (result != 0) return column.Descending ? -result : result;
    }
    return CompareValues(left, right);
}
