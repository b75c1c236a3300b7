// The sort keys made once per sort order every pair of texts as the per-pair comparisons do:
// natural order against obLogicalCompare, text against obCompareStrings, integers against the
// leading number, equal keys by place; the texts are chosen where the runs part (digits
// against letters, leading zeros, full-width digits, runs beyond 64 bits, case, equal
// prefixes of unequal length).
#include "ORB.UI.Controls.TreeList.SortKeys.h"

#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using TMode = TORBTreeListCompareMode;

int Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

const std::vector<std::wstring> kTexts = {
    L"",
    L"a",
    L"A",
    L"a1",
    L"a01",
    L"a2",
    L"a10",
    L"A10",
    L"a10b",
    L"a10B",
    L"a10b2",
    L"1",
    L"01",
    L"1a",
    L"a1b",
    L"ab",
    L"a b",
    L"a-1",
    L"-1",
    L" 7",
    L"12",
    L"7z",
    L"x\xFF11",
    L"x1",
    L"x\xFF12",
    L"file 9.txt",
    L"file 10.txt",
    L"file 10.TXT",
    L"99999999999999999999",
    L"99999999999999999998",
    L"2147483648",
    L"-2147483649",
    L"\x00E4",
    L"a\x00E4",
};

// One column of keys over all the texts, place i holding kTexts[i].
TORBTreeListSortKeys KeysOf(TMode mode, TORBSortDirection direction = TORBSortDirection::sdAscending) {
    TORBTreeListSortKeys keys(static_cast<int32_t>(kTexts.size()));
    const int32_t column = keys.AddColumn(mode, direction);
    for (const std::wstring &text : kTexts) keys.Add(column, text);
    return keys;
}

// Every ordered pair: the keys' comparison has the sign of the per-pair comparison, and equal
// texts keep the earlier place first.
TEST(TreeListSortKeys, EveryPairComparesAsTheTexts) {
    const TORBTreeListSortKeys smart = KeysOf(TMode::tlcmSmart);
    const TORBTreeListSortKeys text = KeysOf(TMode::tlcmString);
    const TORBTreeListSortKeys undefined = KeysOf(TMode::tlcmUndefined);
    const TORBTreeListSortKeys integer = KeysOf(TMode::tlcmInteger);
    const TORBTreeListSortKeys descending = KeysOf(TMode::tlcmSmart, TORBSortDirection::sdDescending);
    const int32_t count = static_cast<int32_t>(kTexts.size());
    for (int32_t i = 0; i < count; ++i)
        for (int32_t j = 0; j < count; ++j) {
            const std::wstring &left = kTexts[i], &right = kTexts[j];
            SCOPED_TRACE(testing::Message() << "'" << left << "' against '" << right << "'");
            const int byPlace = Sign(i - j);
            auto orElsePlace = [byPlace](int32_t result) { return result != 0 ? Sign(result) : byPlace; };
            EXPECT_EQ(Sign(smart.Compare(i, j)), orElsePlace(obLogicalCompare(left, right, true)));
            EXPECT_EQ(Sign(descending.Compare(i, j)), orElsePlace(-obLogicalCompare(left, right, true)));
            EXPECT_EQ(Sign(text.Compare(i, j)), orElsePlace(obCompareStrings(left, right, false)));
            EXPECT_EQ(Sign(undefined.Compare(i, j)), orElsePlace(obCompareStrings(left, right, false)));
            const int32_t a = obTreeListLeadingInt32(left), b = obTreeListLeadingInt32(right);
            EXPECT_EQ(integer.Compare(i, j), orElsePlace(a < b ? -1 : (a > b ? 1 : 0)));
        }
}

TEST(TreeListSortKeys, LeadingIntegerReadsAsFarAsItGoes) {
    const struct {
        const wchar_t *text;
        int32_t expected;
    } cases[] = {{L"", 0},
                 {L"abc", 0},
                 {L"7z", 7},
                 {L" \t-12x", -12},
                 {L"+5", 5},
                 {L"2147483647", INT32_MAX},
                 {L"2147483648", INT32_MAX},
                 {L"-2147483648", INT32_MIN},
                 {L"-99999999999", INT32_MIN},
                 {L"- 3", 0}};
    for (const auto &c : cases) EXPECT_EQ(obTreeListLeadingInt32(c.text), c.expected) << testing::Message() << c.text;
}

} // namespace
