/*
 * Tests TORBStringList, a list of wide strings that can carry an object pointer with each entry.
 * The tests cover line splitting and joining, name=value lookup, tolerance of out-of-range
 * indexes, capacity growth, plain and logical sorting, duplicate removal, the nesting of update
 * hooks, and UTF-16 and code-page stream round trips. Each test builds a fresh list, fills it
 * through Add, Fill or SetText, and reads it back with Texts so that whole contents compare as one
 * vector. TCountingList overrides BeginUpdate, EndUpdate and Changed to record how the list
 * brackets its own mutations.
 */
#include "Encoding.h"
#include "ORB.Classes.StringList.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Copies entries 0..Count-1 through GetString so two lists compare with a single EXPECT_EQ; an
// empty list gives an empty vector.
std::vector<std::wstring> Texts(const TORBStringList &list) {
    std::vector<std::wstring> texts;
    for (int32_t i = 0; i < list.Count(); ++i) texts.push_back(list.GetString(i));
    return texts;
}

// Adds each text in the given order through Add, so the list's hooks run once per entry.
void Fill(TORBStringList &list, std::initializer_list<const wchar_t *> texts) {
    for (const wchar_t *text : texts) list.Add(text);
}

// Counts the hooks a descendant sees, the way the INI section does.
class TCountingList : public TORBStringList {
public:
    // Locks is the current nesting depth, MaxLocks the deepest nesting seen, and Changes the
    // number of Changed calls. Locks returns to 0 only if every BeginUpdate the list issues is
    // matched by an EndUpdate.
    int Locks = 0, MaxLocks = 0, Changes = 0;
    // The depth is incremented before the comparison, so one bracket gives MaxLocks 1 and a
    // bracket inside another gives 2.
    void BeginUpdate() override { MaxLocks = std::max(MaxLocks, ++Locks); }
    void EndUpdate() override { --Locks; }

protected:
    void Changed() override { ++Changes; }
};
} // namespace

TEST(StringList, SplitsTextIntoLines) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> lines;
    };
    // CR LF, a lone CR, a lone LF and U+2028 each end a line. LF followed by CR counts as two
    // breaks and leaves an empty middle line, while U+2028 followed by CR LF counts as one. A
    // trailing break adds no empty line, so "x\r\n\r\n" gives x and a single empty line.
    const Case cases[] = {
        {L"a\r\n\r\nb", {L"a", L"", L"b"}},
        {L"a\r\n", {L"a"}},
        {L"a\n\rb", {L"a", L"", L"b"}},
        {L"", {}},
        {L"a\rb\nc", {L"a", L"b", L"c"}},
        {L"a\u2028\r\nb\u2028c", {L"a", L"b", L"c"}},
        {L"\n", {L""}},
        {L"x\r\n\r\n", {L"x", L""}},
    };
    for (const auto &c : cases) {
        TORBStringList list;
        // The leftover "old" entry shows that SetText replaces the content rather than appending
        // to it; the empty-text case must leave the list empty.
        list.Add(L"old");
        list.SetText(c.text);
        EXPECT_EQ(Texts(list), c.lines);
    }
}

TEST(StringList, JoinsEntriesWithLineBreaks) {
    TORBStringList list;
    EXPECT_EQ(list.GetText(), L"");
    Fill(list, {L"a", L"b"});
    // GetText ends every entry with CR LF, the last one included, whereas GetDelimitedText with
    // false puts the delimiter only between entries.
    EXPECT_EQ(list.GetText(), L"a\r\nb\r\n");
    EXPECT_EQ(list.GetDelimitedText(L";", false), L"a;b");
}

TEST(StringList, NamesAndValues) {
    TORBStringList list;
    Fill(list, {L"x=1", L"x=2", L"plain", L"key=a=b"});
    EXPECT_EQ(list.GetValue(L"x"), L"2"); // the last entry wins
    EXPECT_EQ(list.IndexOf(L"X=1"), 0);   // case ignored
    // Name lookup also settles on the later of the two x entries, index 1, matching what GetValue
    // returned.
    EXPECT_EQ(list.IndexOfName(L"X"), 1);
    // An entry without the separator has an empty name and its whole text as value; only the first
    // '=' splits, so key=a=b gives key and a=b.
    EXPECT_EQ(list.GetName(2), L"");
    EXPECT_EQ(list.GetValueFromIndex(2), L"plain");
    EXPECT_EQ(list.GetName(3), L"key");
    EXPECT_EQ(list.GetValueFromIndex(3), L"a=b");
    EXPECT_EQ(list.GetValue(L"missing"), L"");

    // SetValue replaces the value on the entry the lookup finds (index 1, not 0) and appends name=
    // for an unknown name, even when the value is empty.
    list.SetValue(L"x", L"3");
    list.SetValue(L"new", L"");
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"x=1", L"x=3", L"plain", L"key=a=b", L"new="}));

    // With IgnoreCase off the exact match for X=1 fails; with ':' as separator, x=1 becomes a line
    // without a name.
    list.IgnoreCase = false;
    EXPECT_EQ(list.IndexOf(L"X=1"), -1);
    list.NameValueSeparator = L':';
    EXPECT_EQ(list.GetName(0), L"");
}

TEST(StringList, OutOfRangeIndexesNeverRaise) {
    TORBStringList list;
    Fill(list, {L"a", L"b"});
    // Insert at Count + 1 and SetString at 5 are ignored. DeleteRange refuses a range past the
    // end, a negative start and a zero count, and returns true only for a range inside 0..Count.
    list.Insert(3, L"c"); // Count + 1
    list.SetString(5, L"z");
    EXPECT_FALSE(list.DeleteRange(1, 2));
    EXPECT_FALSE(list.DeleteRange(-1, 1));
    EXPECT_FALSE(list.DeleteRange(0, 0));
    EXPECT_EQ(list.GetString(-1), L"");
    EXPECT_EQ(list.GetObject(9), nullptr);
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(list.DeleteRange(0, 2));
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, GrowsByFourSixteenThenAQuarter) {
    TORBStringList list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 100; ++i) {
        list.Add(std::to_wstring(i));
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // Capacity steps by 4 while small (4, 8, 12), then by 16 up to 76, then by a truncated
    // quarter: 76 + 19 = 95 and 95 + 23 = 118, which holds the 100 entries.
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
    list.SetCapacity(10); // never below Count
    // The 118 slots shrink to exactly Count, so a request below Count lands on Count.
    EXPECT_EQ(list.Capacity(), 100);
}

TEST(StringList, EntriesKeepTextObjectAndInterfaceTogether) {
    TORBStringList list;
    TObject one, two;
    list.AddObject(L"b", &two);
    list.Insert(0, L"a", &one);
    EXPECT_EQ(list.GetObject(0), &one);
    EXPECT_EQ(list.GetObject(1), &two);
    // Sort moves each object pointer with its text, so after the sort and the deletion of "a" the
    // remaining "b" still carries &two.
    list.Sort();
    list.Delete(0);
    EXPECT_EQ(list.GetString(0), L"b");
    EXPECT_EQ(list.GetObject(0), &two);

    TORBStringList copy;
    copy.Add(L"gone");
    // Assign drops the target's own "gone" entry and copies the object pointers as well as the
    // texts.
    copy.Assign(&list);
    EXPECT_EQ(Texts(copy), Texts(list));
    EXPECT_EQ(copy.GetObject(0), &two);
    copy.Assign(&copy); // itself: nothing
    EXPECT_EQ(copy.Count(), 1);
}

TEST(StringList, RemoveDuplicatesKeepsTheFirstOccurrence) {
    TORBStringList list;
    Fill(list, {L"b", L"a", L"B", L"a", L"c"});
    // Duplicates are found ignoring case, so B repeats b; the return value is the number removed,
    // and the survivors keep their original order.
    EXPECT_EQ(list.RemoveDuplicates(), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"b", L"a", L"c"}));
}

TEST(StringList, SortsPlainAndNaturalOrder) {
    TORBStringList list;
    Fill(list, {L"file10", L"b", L"file2", L"A", L"a", L"B"});
    list.Sort();
    std::vector<std::wstring> sorted = Texts(list);
    // Case-sensitive: a and A stay distinct, each case pair adjacent.
    EXPECT_EQ(sorted.size(), 6u);
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), L"a"), sorted.end());
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), L"A"), sorted.end());
    // Every f-word sorts after the four single letters, and file10 precedes file2 because '1' <
    // '2' at the fifth character.
    EXPECT_EQ(sorted[4], L"file10"); // plain order puts file10 before file2
    EXPECT_EQ(sorted[5], L"file2");

    // Logical order compares digit runs as numbers, so 2 < 10 moves file2 ahead of file10.
    list.SortLogical();
    EXPECT_EQ(list.GetString(4), L"file2");
    EXPECT_EQ(list.GetString(5), L"file10");
}

TEST(StringList, SortsLargeListsOnThePool) {
    TORBStringList list;
    // 7919 shares no factor with 3000, so i * 7919 mod 3000 visits each of 0..2999 exactly once,
    // giving a shuffled permutation that logical order must restore numerically.
    for (int i = 0; i < 3000; ++i) list.Add(L"item" + std::to_wstring((i * 7919) % 3000));
    list.SortLogical();
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(list.GetString(i), L"item" + std::to_wstring(i));
}

TEST(StringList, MutationsRunInsideTheUpdateHooks) {
    TCountingList list;
    list.Add(L"a");
    list.SetText(L"x\r\ny\r\n");
    list.Sort();
    list.Clear();
    // Depth 0 after Add, SetText, Sort and Clear shows that each of them closes every bracket it
    // opens.
    EXPECT_EQ(list.Locks, 0);
    EXPECT_GE(list.MaxLocks, 2); // SetText nests Clear and Add inside its own lock
    // add 1; SetText: its clear deletes once, then 2 adds; sort 1; clear deletes once
    EXPECT_EQ(list.Changes, 1 + 1 + 2 + 1 + 1);
}

TEST(StringList, SavesUtf16WithMarkAndLoadsItBack) {
    TORBStringList list;
    Fill(list, {L"Привет", L"", L"x=1"});
    TMemoryStream stream;
    list.SaveToStream(&stream);
    const uint8_t *bytes = static_cast<const uint8_t *>(stream.Memory());
    ASSERT_GE(stream.Size(), 4);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], 0x1F); // П = U+041F, little-endian
    EXPECT_EQ(bytes[3], 0x04);
    // UTF-16 LE gives the two-byte mark plus two bytes per code unit of GetText, CR LF after every
    // entry included.
    EXPECT_EQ(stream.Size(), 2 + 2 * static_cast<int64_t>(list.GetText().size()));

    // Rewinds to the mark, so the load starts where the save began instead of at the end the save
    // left.
    stream.SetPosition(0);
    TORBStringList loaded;
    loaded.LoadFromStream(&stream);
    EXPECT_EQ(Texts(loaded), Texts(list));
}

TEST(StringList, LoadsWithoutMarkInTheGivenEncoding) {
    const uint8_t cp1251[] = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x0D, 0x0A, 0x41}; // "Привет\r\nA"
    TMemoryStream stream;
    stream.WriteBuffer(cp1251, sizeof cp1251);
    stream.SetPosition(0);
    TOwned<TEncoding> encoding = TEncoding::GetEncoding(1251);
    TORBStringList list;
    // Without a mark the bytes are decoded with the given code page 1251, and the CR LF splits
    // them into two entries.
    list.LoadFromStream(&stream, encoding.get());
    EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"Привет", L"A"}));

    TMemoryStream saved;
    list.SaveToStream(&saved, TEncoding::UTF8());
    const uint8_t *bytes = static_cast<const uint8_t *>(saved.Memory());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF}));
    // Mark 3 bytes, six Cyrillic letters at 2 bytes each in UTF-8 (12), CR LF (2), A (1) and the
    // final CR LF (2): 20 bytes.
    EXPECT_EQ(saved.Size(), 3 + 12 + 2 + 1 + 2);
}
