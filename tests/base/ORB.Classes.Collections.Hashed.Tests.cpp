/*
 * Tests the hashed containers: the open-addressing table shared by sets and dictionaries, the
 * string comparer, dictionary notifications and ownership, the value cache's eviction, class maps,
 * thread lists and listener lists. The table tests use a comparer whose hash is key / 100, which
 * puts each key in a chosen home slot. SetOrder and DictionaryOrder run the same list of steps
 * through a set and through a dictionary and return the table order, so both kinds must lay out
 * entries identically. TTracked objects write their destruction into a shared log, so a test can
 * see when an owned object is freed relative to the notifications. Each test builds its own
 * containers, and any handler that captures locals is cleared or outlived by them.
 */
#include "ORB.Classes.Collections.Hashed.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {
using N = TCollectionNotification;
using O = TORBDictionaryOwnership;

// Hash code = key / 100, so that the hundreds choose the home slot and keys of one
// hundred collide: with stored hash h + 1, key h*100 + n has home (h + 1) and (length - 1).
class THundredsComparer final : public IEqualityComparer<int32_t> {
public:
    // Plain integer equality, so only the hash is unusual; keys such as 100 and 101 are different
    // entries that merely share a home slot.
    bool Equals(const int32_t &left, const int32_t &right) const override { return left == right; }
    // Integer division truncates toward zero: 250 gives 2, -100 gives -1, -200 gives -2, and -50
    // gives 0, the same as 50.
    int32_t GetHashCode(const int32_t &value) const override { return value / 100; }
};
// A new comparer on each call; each container keeps its own shared_ptr to it.
std::shared_ptr<IEqualityComparer<int32_t>> Hundreds() { return std::make_shared<THundredsComparer>(); }

// One step of a scenario: a positive number is added, a negative one (-(key + 1)) removed.
struct TStep {
    // Stays as given for both kinds of step: Minus(100) removes key 100, and a negative key such
    // as -100 can be added with Plus.
    int32_t Key;
    // The only thing that separates an insertion from a removal.
    bool Add;
};
// Plus and Minus only set the flag, so a case's step list reads as the sequence of operations.
TStep Plus(int32_t key) { return {key, true}; }
TStep Minus(int32_t key) { return {key, false}; }

// The same scenario through a set and through a dictionary (whose value is key * 10); both
// report their table order and check that every remaining key is still found.
std::vector<int32_t> SetOrder(const std::vector<TStep> &steps, int32_t capacity) {
    // The set's constructor takes the comparer first and the capacity second, the reverse of the
    // dictionary's at 119.
    TORBHashSet<int32_t> set(Hundreds(), capacity);
    std::vector<int32_t> present;
    for (const TStep &step : steps) {
        if (step.Add) {
            // Include must report a new element, so a scenario may never add a key that is already
            // present.
            EXPECT_TRUE(set.Include(step.Key));
            present.push_back(step.Key);
        } else {
            // Remove must report a hit, so a scenario removes only keys it has added.
            EXPECT_TRUE(set.Remove(step.Key));
            // C++20 std::erase removes every equal element from the shadow list, which keeps it in
            // step with the set, since the set holds each key at most once.
            std::erase(present, step.Key);
        }
    }
    // Checks that every key is still reachable after removals have shifted entries back, which is
    // what backward shifting has to keep true.
    for (int32_t key : present) EXPECT_TRUE(set.Contains(key)) << key;
    EXPECT_EQ(set.Count(), static_cast<int32_t>(present.size()));
    // ToArray gives the table order, and that order is what each case compares.
    return set.ToArray();
}

std::vector<int32_t> DictionaryOrder(const std::vector<TStep> &steps, int32_t capacity) {
    // A capacity of 0 leaves the table unallocated until the first Add.
    TORBDictionary<int32_t, int32_t> dictionary(capacity, Hundreds());
    std::vector<int32_t> present;
    for (const TStep &step : steps) {
        if (step.Add) {
            dictionary.Add(step.Key, step.Key * 10);
            present.push_back(step.Key);
        } else {
            // The dictionary's Remove returns nothing, so the count check at 135 stands in for a
            // hit check.
            dictionary.Remove(step.Key);
            std::erase(present, step.Key);
        }
    }
    for (int32_t key : present) {
        int32_t value = 0;
        // A miss here means a probe chain was broken by a removal or a regrowth.
        EXPECT_TRUE(dictionary.TryGetValue(key, value)) << key;
        EXPECT_EQ(value, key * 10) << key;
    }
    EXPECT_EQ(dictionary.Count(), static_cast<int32_t>(present.size()));
    std::vector<int32_t> keys;
    // Keys() walks the table in slot order, so this vector matches the set's ToArray for the same
    // steps.
    for (int32_t key : dictionary.Keys()) keys.push_back(key);
    return keys;
}

// The requires-expression is checked at compile time, so only the branch the container supports is
// instantiated: Include for sets, Add(key, key) for dictionaries.
template <typename TContainer> void AddKey(TContainer &container, int32_t key) {
    if constexpr (requires { container.Include(key); })
        container.Include(key);
    else
        container.Add(key, key);
}

// Grows both kinds of table and reports the slot count after each insertion count asked for.
template <typename TContainer> std::vector<int32_t> CapacitiesAfter(const std::vector<int32_t> &insertions) {
    std::vector<int32_t> result;
    for (int32_t count : insertions) {
        // A fresh container for each count, so every result depends only on that one count.
        TContainer container;
        for (int32_t key = 0; key < count; ++key) AddKey(container, key);
        // Capacity reports slots, not how many items fit before the next growth.
        result.push_back(container.Capacity());
    }
    return result;
}

// An object that writes its destruction into a log.
struct TTracked : public TObject {
    // The log is held by reference, so it must outlive every TTracked that writes to it.
    TTracked(std::string name, std::vector<std::string> &log) : Name(std::move(name)), Log(log) {}
    // The entry "free <name>" shows exactly when an owner, or the end of a scope, destroyed the
    // object.
    ~TTracked() override { Log.push_back("free " + Name); }
    std::string Name;
    std::vector<std::string> &Log;
};

// Only additions and removals get a sign; any other notification kind becomes "?", and no expected
// log contains one.
std::string Action(N action) { return action == N::cnAdded ? "+" : action == N::cnRemoved ? "-" : "?"; }

} // namespace

// ---------------------------------------------------------------------------------------
// Table layout shared by sets and dictionaries

TEST(HashTable, GrowsAtThreeQuartersByDoublingFromFourSlots) {
    // Insertion counts at and just past each growth point: 3 items fit in 4 slots, 6 in 8, 12 in
    // 16 and 24 in 32, so 4, 7, 13 and 25 each double the table.
    const std::vector<int32_t> insertions{0, 1, 3, 4, 6, 7, 12, 13, 24, 25};
    // Zero insertions keep capacity 0, so the table is first allocated, at 4 slots, by the first
    // insertion.
    const std::vector<int32_t> expected{0, 4, 4, 8, 8, 16, 16, 32, 32, 64};
    EXPECT_EQ(CapacitiesAfter<TORBHashSet<int32_t>>(insertions), expected);
    EXPECT_EQ((CapacitiesAfter<TORBDictionary<int32_t, int32_t>>(insertions)), expected);
}

// Each request is rounded up to a power of two of at least 4, for example 10 to 16 and 1000 to
// 1024, and 0 stays at no table. The constructors and SetCapacity are expected to agree.
TEST(HashTable, CapacityCountsSlotsRoundedUpToAPowerOfTwoOfAtLeastFour) {
    struct Case {
        int32_t Requested;
        int32_t Slots;
    };
    const Case cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {10, 16}, {17, 32}, {1000, 1024}};
    for (const Case &c : cases) {
        // A null comparer is accepted here; the int keys still hash and compare as in the other
        // tests.
        EXPECT_EQ(TORBHashSet<int32_t>(nullptr, c.Requested).Capacity(), c.Slots) << c.Requested;
        EXPECT_EQ((TORBDictionary<int32_t, int32_t>(c.Requested).Capacity()), c.Slots) << c.Requested;
        TORBHashSet<int32_t> set;
        set.SetCapacity(c.Requested);
        EXPECT_EQ(set.Capacity(), c.Slots) << c.Requested;
    }
}

// Capacity 10 becomes 16 slots, and three quarters of 16 is 12, so the 12 insertions fit and the
// 13th doubles the table to 32.
TEST(HashTable, CapacityTenHoldsTwelveItemsBeforeGrowing) {
    TORBHashSet<int32_t> set(nullptr, 10);
    for (int32_t key = 0; key < 12; ++key) set.Include(key);
    EXPECT_EQ(set.Capacity(), 16);
    set.Include(12);
    EXPECT_EQ(set.Capacity(), 32);
}

// Thirteen items outgrow 16 slots, which hold 12, so the table reaches 32 before SetCapacity is
// called.
TEST(HashTable, SetCapacityShrinksToTheCountButNotBelow) {
    TORBDictionary<int32_t, int32_t> dictionary;
    for (int32_t key = 0; key < 13; ++key) dictionary.Add(key, key + 1);
    ASSERT_EQ(dictionary.Capacity(), 32);
    // 13 rounds up to 16, so the table shrinks even though 13 is past three quarters of 16.
    dictionary.SetCapacity(13);
    EXPECT_EQ(dictionary.Capacity(), 16);
    // Every entry must survive the rehash into the smaller table with its value.
    for (int32_t key = 0; key < 13; ++key) {
        int32_t value = 0;
        EXPECT_TRUE(dictionary.TryGetValue(key, value));
        EXPECT_EQ(value, key + 1);
    }
    try {
        dictionary.SetCapacity(12);
        FAIL() << "no range error";
    } catch (const EArgumentOutOfRangeException &e) { EXPECT_EQ(e.Message(), L"Argument out of range"); }
    EXPECT_EQ(dictionary.Capacity(), 16);
    EXPECT_EQ(dictionary.Count(), 13);
}

// A capacity equal to the count would leave no empty slot, and a probe for an absent key
// ends only at one: the table keeps one free.
TEST(HashTable, ACapacityOfExactlyTheCountStillAnswersForAbsentKeys) {
    // For each count, the exact power of two is asked for, which would leave the table with no
    // free slot.
    for (int32_t count : {4, 8, 16}) {
        TORBHashSet<int32_t> set;
        TORBDictionary<int32_t, int32_t> dictionary;
        for (int32_t key = 0; key < count; ++key) {
            set.Include(key);
            dictionary.Add(key, key);
        }
        set.SetCapacity(count);
        dictionary.SetCapacity(count);
        // The request is expected to give twice the count, for example 8 slots for 4 items, so one
        // slot at least stays empty.
        EXPECT_EQ(set.Capacity(), 2 * count) << count;
        EXPECT_EQ(dictionary.Capacity(), 2 * count) << count;
        // -1 hashes to 0 with the hundreds-free default comparer only by chance; what matters is
        // that it is absent, so the probe must find an empty slot to stop at.
        EXPECT_FALSE(set.Contains(-1)) << count;
        EXPECT_FALSE(set.Remove(-1)) << count;
        // Preset to 7 only to have a non-default value in place; the result of the lookup is what
        // is checked.
        int32_t value = 7;
        EXPECT_FALSE(dictionary.TryGetValue(-1, value)) << count;
        // Removing an absent key must leave the count unchanged.
        dictionary.Remove(-1);
        EXPECT_EQ(dictionary.Count(), count);
        for (int32_t key = 0; key < count; ++key) EXPECT_TRUE(set.Contains(key)) << count << " " << key;
    }
}

// Each constructor rejects a negative capacity with the same exception type, the value cache
// included.
TEST(HashTable, NegativeCapacityIsARangeError) {
    EXPECT_THROW((TORBDictionary<int32_t, int32_t>(-1)), EArgumentOutOfRangeException);
    EXPECT_THROW(TORBHashSet<int32_t>(nullptr, -1), EArgumentOutOfRangeException);
    EXPECT_THROW((TORBValueCacheManager<int32_t, int32_t>(-1)), EArgumentOutOfRangeException);
}

// Keys are h*100 + n with hash code h; in a 4-slot table the home slot is (h + 1) and 3,
// in an 8-slot table (h + 1) and 7.
TEST(HashTable, EntriesSitAtTheirHomeSlotOrTheNextFreeOneInTableOrder) {
    // Capacity 0 in every case, so the table starts at 4 slots with the first step and grows at
    // the 4th insertion.
    struct Case {
        const char *Name;
        std::vector<TStep> Steps;
        int32_t Capacity;
        std::vector<int32_t> Order;
    };
    // For example, in "collision probes to the next slot" 100 takes its home slot 2, 101 finds
    // slot 2 taken and goes to 3, and 0 takes its home slot 1, so the table order is 0, 100, 101.
    // In the wrap case 200 sits at home 3, and 201, also homed at 3, wraps to slot 0.
    const Case cases[] = {
        {"table order, not insertion order", {Plus(200), Plus(100), Plus(0)}, 0, {0, 100, 200}},
        {"collision probes to the next slot", {Plus(100), Plus(101), Plus(0)}, 0, {0, 100, 101}},
        {"probing wraps from the last slot to slot 0", {Plus(200), Plus(201)}, 0, {201, 200}},
        {"hash code -1 lands in slot 0", {Plus(0), Plus(-100)}, 0, {-100, 0}},
        // -2 is stored as $7FFFFFFF (never as the empty mark -1): home slot 3.
        {"hash code -2 is masked, not taken for empty", {Plus(0), Plus(-200)}, 0, {0, -200}},
        // Before the 4th insertion the 4-slot table [201, 0, -, 200] is rebuilt into 8 slots
        // in old-table order: 201 takes slot 3 first, so 200 probes to slot 4.
        {"growth re-inserts in old-table order", {Plus(200), Plus(201), Plus(0), Plus(500)}, 0, {0, 201, 200, 500}},
    };
    for (const Case &c : cases) {
        // Running the same steps through both containers and expecting one order shows that sets
        // and dictionaries share the slot layout and the probing.
        EXPECT_EQ(SetOrder(c.Steps, c.Capacity), c.Order) << c.Name;
        EXPECT_EQ(DictionaryOrder(c.Steps, c.Capacity), c.Order) << c.Name;
    }
}

// 8-slot tables: key h*100 + n has home slot h + 1 (700 + n: home 0).
TEST(HashTable, RemovalShiftsTheProbeChainBackWithoutTombstones) {
    struct Case {
        const char *Name;
        std::vector<TStep> Steps;
        std::vector<int32_t> Order;
    };
    // "The first of three colliding keys": 300, 301 and 302 fill slots 4, 5 and 6; removing 300
    // moves 301 to 4 and 302 to 5. Without the shift, a lookup of 301 would stop at the empty slot
    // 4. "Removing the last of a chain" leaves 100 in slot 2 and frees slot 3, and 300 then takes
    // its home slot 4.
    const Case cases[] = {
        // 100, 101, 102 in slots 2..4, 400 at home 5: removing 100 moves 101 and 102 up, so
        // 300 (home 4) finds slot 4 free.
        {"chain moves up, then the slot is reused",
         {Plus(100), Plus(101), Plus(102), Plus(400), Minus(100), Plus(300)},
         {101, 102, 300, 400}},
        {"removing the last of a chain moves nothing", {Plus(100), Plus(101), Minus(101), Plus(300)}, {100, 300}},
        // 200 sits at its home slot 3 and stays; 101 (home 2, in slot 4) fills the gap.
        {"an entry at its home stays", {Plus(100), Plus(200), Plus(101), Minus(100)}, {101, 200}},
        // 500, 501, 502 in slots 6, 7, 0: the shift wraps around the end.
        {"the shift wraps around the end", {Plus(500), Plus(501), Plus(502), Minus(500)}, {501, 502}},
        // 601 (home 7) wrapped to slot 0: the gap at 6 lies before its home, so it stays.
        {"a wrapped entry whose home follows the gap stays",
         {Plus(200), Plus(500), Plus(600), Plus(601), Minus(500)},
         {601, 200, 600}},
        // 700 (home 0) in slot 0 stays while 501 and 502 move back across it.
        {"an entry at home between wrapped ones stays",
         {Plus(500), Plus(501), Plus(700), Plus(502), Minus(500)},
         {700, 501, 502}},
        {"the first of three colliding keys", {Plus(300), Plus(301), Plus(302), Minus(300)}, {301, 302}},
    };
    for (const Case &c : cases) {
        // A fixed 8 slots hold 6 items and no case adds more than 4, so no growth disturbs the
        // home slots.
        EXPECT_EQ(SetOrder(c.Steps, 8), c.Order) << c.Name;
        EXPECT_EQ(DictionaryOrder(c.Steps, 8), c.Order) << c.Name;
    }
}

// ---------------------------------------------------------------------------------------
// Hash sets

TEST(HashSet, IncludeOfAPresentItemReturnsFalseButMayStillGrow) {
    // Three keys fill a 4-slot table up to its three-quarter limit.
    TORBHashSet<int32_t> set;
    for (int32_t key : {1, 2, 3}) EXPECT_TRUE(set.Include(key));
    EXPECT_EQ(set.Capacity(), 4);
    // The present key is reported as not added, yet the capacity doubles, so the growth check runs
    // before the lookup.
    EXPECT_FALSE(set.Include(2));
    EXPECT_EQ(set.Capacity(), 8);
    EXPECT_EQ(set.Count(), 3);
}

TEST(HashSet, RemoveAndContainsAnswerForPresenceOnly) {
    TORBHashSet<std::wstring> set;
    // A set that has never held an item has no table, and both queries must still answer false.
    EXPECT_FALSE(set.Remove(L"x")); // no table yet
    EXPECT_FALSE(set.Contains(L"x"));
    set.Include(L"x");
    set.Include(L"y");
    // A key that was never added gives false and leaves the other elements alone.
    EXPECT_FALSE(set.Remove(L"z"));
    EXPECT_TRUE(set.Remove(L"x"));
    // A second removal of the same key finds nothing.
    EXPECT_FALSE(set.Remove(L"x"));
    EXPECT_FALSE(set.Contains(L"x"));
    EXPECT_TRUE(set.Contains(L"y"));
    EXPECT_EQ(set.ToArray(), std::vector<std::wstring>{L"y"});
}

// Seven items have grown the table to 16 slots, and Clear is expected to drop them all, not keep
// the allocation.
TEST(HashSet, ClearReleasesTheTable) {
    TORBHashSet<int32_t> set;
    for (int32_t key = 0; key < 7; ++key) set.Include(key);
    set.Clear();
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Capacity(), 0);
    EXPECT_TRUE(set.ToArray().empty());
    // After the table is dropped, the next Include allocates the minimal 4 slots again.
    EXPECT_TRUE(set.Include(3)); // starts again with 4 slots
    EXPECT_EQ(set.Capacity(), 4);
}

TEST(HashSet, EnumeratorAndRangeForWalkTheTableOrder) {
    // The hundreds comparer gives 200, 0 and 100 the home slots 3, 1 and 2, so the walk order is
    // 0, 100, 200 whatever the insertion order.
    TORBHashSet<int32_t> set(Hundreds());
    for (int32_t key : {200, 0, 100}) set.Include(key);
    std::vector<int32_t> walked;
    for (int32_t key : set) walked.push_back(key);
    EXPECT_EQ(walked, (std::vector<int32_t>{0, 100, 200}));
    // GetEnumerator returns a separate enumerator, used through a pointer, that starts before the
    // first element.
    auto enumerator = set.GetEnumerator();
    int32_t steps = 0;
    while (enumerator->MoveNext()) ++steps;
    EXPECT_EQ(steps, 3);
    // MoveNext keeps returning false once the end has been passed, so repeated polling is
    // harmless.
    EXPECT_FALSE(enumerator->MoveNext()); // stays past the end
}

// Each case includes all its texts and expects the count of distinct elements under the given case
// rule; every text must then be found.
TEST(StringSet, IgnoreCaseDecidesWhetherTextsDifferingInCaseAreOneElement) {
    struct Case {
        bool IgnoreCase;
        std::vector<std::wstring> Texts;
        int32_t Count;
    };
    // The non-ASCII case pairs ä with Ä, so case folding is not limited to A to Z. "ab" is a
    // prefix of "abc" and still a separate element, and two empty strings are one element.
    const Case cases[] = {
        {true, {L"abc", L"ABC", L"Abc"}, 1},
        {false, {L"abc", L"ABC", L"Abc"}, 3},
        {true, {L"\u00e4rger", L"\u00c4RGER"}, 1},
        {true, {L"abc", L"abd", L"ab"}, 3},
        {false, {L"", L""}, 1},
    };
    for (const Case &c : cases) {
        TORBStringSet set(c.IgnoreCase);
        for (const auto &text : c.Texts) set.Include(text);
        // The first text labels the failing case, converted to UTF-8 for the output.
        EXPECT_EQ(set.Count(), c.Count) << WideToUtf8(c.Texts[0]);
        for (const auto &text : c.Texts) EXPECT_TRUE(set.Contains(text)) << WideToUtf8(text);
    }
    // The string set rounds its capacity like the other tables: 10 becomes 16 slots.
    TORBStringSet set(true, 10);
    EXPECT_EQ(set.Capacity(), 16);
}

TEST(StringComparer, EqualsAndHashCodeAgreeOnCaseRules) {
    struct Case {
        bool IgnoreCase;
        std::wstring Left, Right;
        bool Equal;
    };
    // The case with U+00AD, a soft hyphen, expects "a" plus that code unit to differ from "a" even
    // when case is ignored, so such characters are not skipped in comparison.
    const Case cases[] = {
        {true, L"abc", L"ABC", true},         {false, L"abc", L"ABC", false}, {false, L"abc", L"abc", true},
        {true, L"abc", L"abd", false},        {true, L"abc", L"abcd", false}, {true, L"a\u00ad", L"a", false},
        {true, L"\u00e4x", L"\u00c4X", true}, {false, L"", L"", true},
    };
    for (const Case &c : cases) {
        TORBStringComparer comparer(c.IgnoreCase);
        EXPECT_EQ(comparer.Equals(c.Left, c.Right), c.Equal) << WideToUtf8(c.Left) << " " << WideToUtf8(c.Right);
        // The hash is checked only for equal pairs: equal texts must hash alike, while unequal
        // ones may collide.
        if (c.Equal) { EXPECT_EQ(comparer.GetHashCode(c.Left), comparer.GetHashCode(c.Right)) << WideToUtf8(c.Left); }
    }
}

// The expected hashes are computed directly with BobJenkinsHash, seed 0, over the UTF-16
// little-endian bytes of the text.
TEST(StringComparer, HashesTheUtf16CodeUnitsOfTheTextOrOfItsUpperCase) {
    // The code units of "ABC" and "abc", each followed by its zero high byte.
    const uint8_t upperBytes[] = {'A', 0, 'B', 0, 'C', 0};
    const uint8_t lowerBytes[] = {'a', 0, 'b', 0, 'c', 0};
    const auto upper = static_cast<int32_t>(BobJenkinsHash(upperBytes, sizeof upperBytes, 0));
    const auto lower = static_cast<int32_t>(BobJenkinsHash(lowerBytes, sizeof lowerBytes, 0));
    // Ensures the two hashes differ, so the checks below really show which form was hashed.
    ASSERT_NE(upper, lower);
    EXPECT_EQ(TORBStringComparer(true).GetHashCode(L"abc"), upper);
    // With case ignored, any casing hashes as its upper-case form, so "aBc" gives the same value
    // as "ABC".
    EXPECT_EQ(TORBStringComparer(true).GetHashCode(L"aBc"), upper);
    EXPECT_EQ(TORBStringComparer(false).GetHashCode(L"abc"), lower);
    // With case heeded the text is hashed as it stands, and "ABC" is already upper case, so it
    // matches the ignore-case hash.
    EXPECT_EQ(TORBStringComparer(false).GetHashCode(L"ABC"), upper);
    // An empty text hashes to 0 under both rules.
    EXPECT_EQ(TORBStringComparer(false).GetHashCode(L""), 0);
    EXPECT_EQ(TORBStringComparer(true).GetHashCode(L""), 0);
}

// Compare is expected to follow the locale's order, not code-unit order: with case heeded, "abc"
// sorts before "ABC".
TEST(StringComparer, CompareIsTheLocaleOrder) {
    struct Case {
        bool IgnoreCase;
        std::wstring Left, Right;
        int Sign;
    };
    const Case cases[] = {
        {false, L"a", L"b", -1},     {true, L"b", L"A", 1},      {true, L"abc", L"ABC", 0},
        {false, L"abc", L"ABC", -1}, {false, L"abc", L"abc", 0},
    };
    for (const Case &c : cases) {
        const int result = TORBStringComparer(c.IgnoreCase).Compare(c.Left, c.Right);
        // Only the sign of the result counts: (result > 0) - (result < 0) maps, for example, -7 to
        // 0 - 1 = -1 and 12 to 1.
        EXPECT_EQ((result > 0) - (result < 0), c.Sign) << WideToUtf8(c.Left) << " " << WideToUtf8(c.Right);
    }
}

// ---------------------------------------------------------------------------------------
// Dictionaries

namespace {
// Records notifications as "K+0 #1" (kind, action, item, count seen by the handler).
void RecordNotifications(TORBDictionary<int32_t, int32_t> &dictionary, std::vector<std::string> &log) {
    // Each entry records the count as the handler sees it, so "K-0 #0" proves that the entry had
    // already left the table when the key was reported.
    dictionary.OnKeyNotify = [&log, &dictionary](TObject *sender, const int32_t &key, N action) {
        // The dictionary itself must be passed as the sender.
        EXPECT_EQ(sender, &dictionary);
        log.push_back("K" + Action(action) + std::to_string(key) + " #" + std::to_string(dictionary.Count()));
    };
    dictionary.OnValueNotify = [&log, &dictionary](TObject *, const int32_t &value, N action) {
        log.push_back("V" + Action(action) + std::to_string(value) + " #" + std::to_string(dictionary.Count()));
    };
}
} // namespace

TEST(Dictionary, NotifiesKeyThenValueAfterTheTableHasChanged) {
    using TDictionary = TORBDictionary<int32_t, int32_t>;
    struct Case {
        const char *Name;
        std::function<void(TDictionary &)> Run;
        std::vector<std::string> Log;
    };
    // With present keys, AddOrSetValue reports no key event, only the old value removed and then
    // the new one added. Clear reports the count as 0 throughout and then goes through the entries
    // in table order, 0 (home slot 1) before 100 (home slot 2).
    const Case cases[] = {
        {"add", [](TDictionary &d) { d.Add(0, 1); }, {"K+0 #1", "V+1 #1"}},
        {"add or set, new key", [](TDictionary &d) { d.AddOrSetValue(0, 1); }, {"K+0 #1", "V+1 #1"}},
        {"add or set, present key",
         [](TDictionary &d) {
             d.Add(0, 1);
             d.AddOrSetValue(0, 2);
         },
         {"K+0 #1", "V+1 #1", "V-1 #1", "V+2 #1"}},
        {"remove",
         [](TDictionary &d) {
             d.Add(0, 1);
             d.Remove(0);
         },
         {"K+0 #1", "V+1 #1", "K-0 #0", "V-1 #0"}},
        {"remove of an absent key", [](TDictionary &d) { d.Remove(0); }, {}},
        {"clear: count 0 first, then table order",
         [](TDictionary &d) {
             d.Add(100, 2);
             d.Add(0, 1);
             d.Clear();
         },
         {"K+100 #1", "V+2 #1", "K+0 #2", "V+1 #2", "K-0 #0", "V-1 #0", "K-100 #0", "V-2 #0"}},
        {"clear keeping capacity",
         [](TDictionary &d) {
             d.Add(0, 1);
             d.Clear(true);
         },
         {"K+0 #1", "V+1 #1", "K-0 #0", "V-1 #0"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> log;
        // The hundreds comparer fixes the table order that the clear cases expect.
        TDictionary dictionary(0, Hundreds());
        RecordNotifications(dictionary, log);
        c.Run(dictionary);
        EXPECT_EQ(log, c.Log) << c.Name;
        // The handlers are cleared before the dictionary leaves scope, so the removal reports its
        // destruction would make never reach them.
        dictionary.OnKeyNotify = nullptr;
        dictionary.OnValueNotify = nullptr;
    }
}

// New and Free manage the dictionary explicitly, so the destruction happens at a known point
// between the log checks.
TEST(Dictionary, DestructionReportsEveryEntryAsRemoved) {
    std::vector<std::string> log;
    auto dictionary = New<TORBDictionary<int32_t, int32_t>>(0, Hundreds());
    RecordNotifications(*dictionary, log);
    dictionary->Add(100, 2);
    dictionary->Add(0, 1);
    // Dropping the addition entries leaves only what destruction reports.
    log.clear();
    Free(dictionary);
    // Destruction reports like Clear: the count is already 0 and the entries come in table order,
    // 0 before 100.
    EXPECT_EQ(log, (std::vector<std::string>{"K-0 #0", "V-1 #0", "K-100 #0", "V-2 #0"}));
}

TEST(Dictionary, DuplicateKeyRaisesAndChangesNothingButTheGrowth) {
    std::vector<std::string> log;
    TORBDictionary<int32_t, int32_t> dictionary(0, Hundreds());
    // Three entries fill the 4-slot table, so the next Add is due to grow it.
    for (int32_t key : {0, 100, 200}) dictionary.Add(key, key + 1);
    // The handlers are installed after the successful adds, so only the failing Add could log.
    RecordNotifications(dictionary, log);
    try {
        // Key 100 is present, so this throws EListError.
        dictionary.Add(100, 7);
        FAIL() << "no error";
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), L"Duplicates not allowed"); }
    int32_t value = 0;
    EXPECT_TRUE(dictionary.TryGetValue(100, value));
    EXPECT_EQ(value, 101);
    EXPECT_EQ(dictionary.Count(), 3);
    // The table still doubled to 8 slots before the duplicate was found; nothing else changed and
    // nothing was reported.
    EXPECT_EQ(dictionary.Capacity(), 8);
    EXPECT_TRUE(log.empty());
    dictionary.OnKeyNotify = nullptr;
    dictionary.OnValueNotify = nullptr;
}

// Every failed TryGetValue must overwrite the out parameter with the value type's default.
TEST(Dictionary, TryGetValueOfAnAbsentKeyGivesTheDefault) {
    TORBDictionary<std::wstring, int32_t> numbers;
    int32_t number = 7;
    // Fails before any table exists and still resets 7 to 0.
    EXPECT_FALSE(numbers.TryGetValue(L"x", number)); // no table yet
    EXPECT_EQ(number, 0);
    numbers.AddOrSetValue(L"x", 1);
    // The second AddOrSetValue replaces the value of the same key, leaving one entry.
    numbers.AddOrSetValue(L"x", 2);
    number = 7;
    EXPECT_FALSE(numbers.TryGetValue(L"X", number)); // the default comparer heeds case
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(numbers.TryGetValue(L"x", number));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(numbers.Count(), 1);

    TORBDictionary<int32_t, TObject *> objects;
    // Preset to a non-null pointer, the dictionary itself, so the reset to nullptr is visible.
    TObject *obj = &objects;
    EXPECT_FALSE(objects.TryGetValue(1, obj));
    EXPECT_EQ(obj, nullptr);
}

TEST(Dictionary, StringKeysFollowTheirComparer) {
    // A case-ignoring comparer makes keys differing only in case one key.
    TORBDictionary<std::wstring, int32_t> names(0, std::make_shared<TORBStringComparer>(true));
    names.Add(L"Setup", 1);
    // "SETUP" equals the stored "Setup" under this comparer, so it is a duplicate.
    EXPECT_THROW(names.Add(L"SETUP", 2), EListError);
    int32_t value = 0;
    EXPECT_TRUE(names.TryGetValue(L"setup", value));
    EXPECT_EQ(value, 1);
    std::vector<std::wstring> removed;
    // Records the key passed with each removal.
    names.OnKeyNotify = [&](TObject *, const std::wstring &key, N action) {
        if (action == N::cnRemoved) removed.push_back(key);
    };
    // The probe's casing differs from the stored key's, yet it removes the entry.
    names.Remove(L"sEtUp");
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(removed, std::vector<std::wstring>{L"Setup"}); // the key that was stored
    // Cleared so the handler capturing the local vector is not kept on the dictionary.
    names.OnKeyNotify = nullptr;
}

// Keys equal by their first letter: a probe key finds a stored key that is another object.
class TFirstLetterComparer final : public IEqualityComparer<TTracked *> {
public:
    // Compares only the first characters, so "k1" and "k2" count as the same key.
    bool Equals(TTracked *const &left, TTracked *const &right) const override {
        return left->Name[0] == right->Name[0];
    }
    // Hashes the first character's code, which is the same for both k objects, keeping them in one
    // slot chain.
    int32_t GetHashCode(TTracked *const &value) const override { return value->Name[0]; }
};

// The dictionary owns its keys, and the probe used for removal is a different object that merely
// compares equal.
TEST(Dictionary, RemovingAnOwnedKeyFreesTheStoredKeyNotTheProbe) {
    std::vector<std::string> log;
    {
        // Declared before the probe, so it is destroyed after it; being empty by then, it frees
        // nothing.
        TORBDictionary<TTracked *, int32_t> dictionary({O::doOwnsKeys}, 0, std::make_shared<TFirstLetterComparer>());
        dictionary.Add(new TTracked("k1", log), 1);
        TTracked probe("k2", log);
        // Frees the stored k1, which is logged before "removed"; the probe is left alone.
        dictionary.Remove(&probe);
        log.push_back("removed");
        EXPECT_EQ(dictionary.Count(), 0);
    }
    // "free k2" comes only from the probe's own destruction at the end of the scope.
    EXPECT_EQ(log, (std::vector<std::string>{"free k1", "removed", "free k2"}));
}

// Seven entries grow the table to 16 slots, and Clear(true) keeps them.
TEST(Dictionary, ClearKeepsTheTableOnlyWhenAsked) {
    TORBDictionary<int32_t, int32_t> dictionary;
    for (int32_t key = 0; key < 7; ++key) dictionary.Add(key, key);
    dictionary.Clear(true);
    EXPECT_EQ(dictionary.Count(), 0);
    EXPECT_EQ(dictionary.Capacity(), 16);
    // Twelve entries fit three quarters of 16, so the capacity stays 16, showing the growth limit
    // was kept along with the slots.
    for (int32_t key = 0; key < 12; ++key) dictionary.Add(key, key); // the threshold was kept too
    EXPECT_EQ(dictionary.Capacity(), 16);
    // Clear(false) drops the table entirely.
    dictionary.Clear(false);
    EXPECT_EQ(dictionary.Count(), 0);
    EXPECT_EQ(dictionary.Capacity(), 0);
    EXPECT_TRUE(dictionary.ToArray().empty());
}

TEST(Dictionary, PairsKeysValuesAndEnumWalkTheTableOrder) {
    // The hundreds comparer orders the entries 0, 100, 200 in the table whatever the order of
    // adding.
    TORBDictionary<int32_t, std::wstring> dictionary(0, Hundreds());
    dictionary.Add(200, L"c");
    dictionary.Add(0, L"a");
    dictionary.Add(100, L"b");
    using TPairs = std::vector<TPair<int32_t, std::wstring>>;
    const TPairs expected{{0, L"a"}, {100, L"b"}, {200, L"c"}};
    // ToArray gives key-value pairs in table order.
    EXPECT_EQ(dictionary.ToArray(), expected);
    TPairs walked;
    for (const auto &pair : dictionary) walked.push_back(pair);
    EXPECT_EQ(walked, expected);
    TPairs enumerated;
    // Enum hands each key and value to the callback in the same order.
    dictionary.Enum([&](const int32_t &key, const std::wstring &value) { enumerated.push_back({key, value}); });
    EXPECT_EQ(enumerated, expected);
    std::vector<std::wstring> values;
    // Values() gives the values in their keys' slot order.
    for (const auto &value : dictionary.Values()) values.push_back(value);
    EXPECT_EQ(values, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    std::vector<int32_t> keys;
    for (int32_t key : dictionary.Keys()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 100, 200}));
}

TEST(Dictionary, KeyEnumeratorIsItsOwnEnumerableAndGoesOnFromWhereItStands) {
    TORBDictionary<int32_t, int32_t> dictionary(0, Hundreds());
    for (int32_t key : {0, 100, 200}) dictionary.Add(key, key);
    // Keys() returns an enumerator that also serves as its own range.
    auto keys = dictionary.Keys();
    // Consumes key 0 by hand before the range-for.
    ASSERT_TRUE(keys.MoveNext());
    EXPECT_EQ(keys.GetCurrent(), 0);
    std::vector<int32_t> rest;
    // The range-for starts after 0, where keys stands.
    for (int32_t key : keys) rest.push_back(key);
    EXPECT_EQ(rest, (std::vector<int32_t>{100, 200}));
    IORBEnumerable<int32_t> &enumerable = keys;
    auto enumerator = enumerable.GetEnumerator();
    ASSERT_TRUE(enumerator->MoveNext());
    // The new enumerator also starts after 0, so the range-for did not advance keys itself; both
    // copied its position.
    EXPECT_EQ(enumerator->GetCurrent(), 100);
}

TEST(Dictionary, OwnedKeysAndValuesAreFreedAfterTheirRemovalIsReported) {
    using TObjects = TORBDictionary<TTracked *, TTracked *>;
    struct Case {
        const char *Name;
        TORBDictionaryOwnerships Ownerships;
        std::function<void(TObjects &, std::vector<std::string> &)> Run;
        std::vector<std::string> Log;
    };
    // In the first case the handler sees v2 already stored when v1 is reported removed, and "free
    // v1" follows that report. Setting the same object again neither reports nor frees it. With
    // owned keys, "free k" is logged before the value's removal is reported, since no key handler
    // is set.
    const Case cases[] = {
        {"owned values: replacing frees the old value after the new one is stored",
         {O::doOwnsValues},
         [](TObjects &d, std::vector<std::string> &log) {
             // Only the value is owned, so the key is deleted by the case itself after the
             // dictionary is emptied.
             auto key = new TTracked("k", log);
             d.Add(key, new TTracked("v1", log));
             d.AddOrSetValue(key, new TTracked("v2", log));
             log.push_back("end");
             // Clear reports and frees v2, the one value still stored.
             d.Clear();
             delete key;
         },
         {"removed v1 (stored v2)", "free v1", "end", "removed v2 (stored none)", "free v2", "free k"}},
        {"owned values: setting the stored object again keeps it",
         {O::doOwnsValues},
         [](TObjects &d, std::vector<std::string> &log) {
             auto key = new TTracked("k", log);
             auto value = new TTracked("v", log);
             // The same object is stored and then set again.
             d.Add(key, value);
             // Neither a removal report nor "free v" follows, so the object is kept.
             d.AddOrSetValue(key, value);
             log.push_back("set again");
             d.Clear();
             delete key;
         },
         {"set again", "removed v (stored none)", "free v", "free k"}},
        {"owned values: remove frees the value, not the key",
         {O::doOwnsValues},
         [](TObjects &d, std::vector<std::string> &log) {
             auto key = new TTracked("k", log);
             d.Add(key, new TTracked("v", log));
             // Frees only the owned value; the key stays alive until the delete below.
             d.Remove(key);
             log.push_back("end");
             delete key;
         },
         {"removed v (stored none)", "free v", "end", "free k"}},
        {"owned keys: remove frees the key",
         {O::doOwnsKeys},
         [](TObjects &d, std::vector<std::string> &log) {
             auto key = new TTracked("k", log);
             auto value = new TTracked("v", log);
             d.Add(key, value);
             // Frees the owned key; the unowned value is deleted by the case.
             d.Remove(key);
             log.push_back("end");
             delete value;
         },
         {"free k", "removed v (stored none)", "end", "free v"}},
        {"nothing owned: nothing freed",
         {},
         [](TObjects &d, std::vector<std::string> &log) {
             // Stack objects, so nothing is owned; they are destroyed in reverse order at the end
             // of the lambda, giving "free v" then "free k".
             TTracked key("k", log), value("v", log);
             d.Add(&key, &value);
             // Reports the value removed but frees nothing.
             d.Clear();
             log.push_back("end");
         },
         {"removed v (stored none)", "end", "free v", "free k"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> log;
        // The constructor taking only the ownership set.
        TObjects dictionary(c.Ownerships);
        // Logs each removed value together with the first value still stored, which shows whether
        // the table had changed before the handler ran.
        dictionary.OnValueNotify = [&](TObject *, TTracked *const &value, N action) {
            // Additions are ignored, so only removals appear in the log.
            if (action != N::cnRemoved) return;
            TTracked *stored = nullptr;
            auto enumerator = dictionary.GetEnumerator();
            // GetCurrent yields a pair; only its Value is logged.
            if (enumerator->MoveNext()) stored = enumerator->GetCurrent().Value;
            log.push_back("removed " + value->Name + " (stored " + (stored ? stored->Name : "none") + ")");
        };
        // Every case leaves the dictionary empty, so its destruction at the end of the iteration
        // frees nothing.
        c.Run(dictionary, log);
        EXPECT_EQ(log, c.Log) << c.Name;
    }
}

TEST(Dictionary, DestructionFreesEverythingItOwns) {
    std::vector<std::string> log;
    {
        // A dictionary of object references owning both sides.
        TORBObjectDictionary dictionary({O::doOwnsKeys, O::doOwnsValues}, 0);
        dictionary.Add(new TTracked("k1", log), new TTracked("v1", log));
        dictionary.Add(new TTracked("k2", log), new TTracked("v2", log));
        // ClassName reports this type's own name.
        EXPECT_EQ(dictionary.ClassName(), L"TORBObjectDictionary");
    }
    // Sorting makes the check independent of the order destruction frees things in.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"free k1", "free k2", "free v1", "free v2"}));
}

// Owning keys or values that are not object pointers is refused with EInvalidCast at construction.
TEST(Dictionary, OwningWhatIsNotAnObjectReferenceIsAnInvalidCast) {
    // The cases own int keys, int keys beside object values, string keys, and int values beside
    // object keys.
    const std::function<void()> constructions[] = {
        [] { TORBDictionary<int32_t, int32_t> d({O::doOwnsKeys}); },
        [] { TORBDictionary<int32_t, TObject *> d({O::doOwnsKeys}); },
        [] {
            TORBDictionary<std::wstring, TObject *> d({O::doOwnsKeys, O::doOwnsValues}, 4);
        },
        [] { TORBDictionary<TObject *, int32_t> d({O::doOwnsValues}); },
    };
    for (const auto &construct : constructions) {
        try {
            construct();
            ADD_FAILURE() << "no error";
        } catch (const EInvalidCast &e) { EXPECT_EQ(e.Message(), L"Invalid class typecast"); }
    }
    // Owning object-pointer values is accepted, and Ownerships reports exactly what was asked for.
    TORBDictionary<int32_t, TObject *> values({O::doOwnsValues});
    EXPECT_TRUE(values.Ownerships().Contains(O::doOwnsValues));
    EXPECT_FALSE(values.Ownerships().Contains(O::doOwnsKeys));
}

// ---------------------------------------------------------------------------------------
// Value caches

namespace {
using TCache = TORBValueCacheManager<std::wstring, int32_t>;

// Adds the keys A, B, ... with values 1, 2, ... and reports the evictions.
std::vector<int32_t> Fill(TCache &cache, int32_t count) {
    std::vector<int32_t> removed;
    // Collects every evicted value and checks that the cache is passed as sender.
    cache.OnRemove = [&removed, &cache](TObject *sender, const int32_t &value) {
        EXPECT_EQ(sender, &cache);
        removed.push_back(value);
    };
    for (int32_t i = 0; i < count; ++i) {
        // Reads A just before E is added; the eviction order in the cases shows that the read did
        // not keep A.
        if (i == 4) {
            int32_t value = 0;
            EXPECT_TRUE(cache.TryGetValue(L"A", value)); // use does not protect from eviction
        }
        // Key i is the one-letter string of 'A' + i, with value i + 1, so 'C' holds 3.
        cache.Add(std::wstring(1, static_cast<wchar_t>(L'A' + i)), i + 1);
    }
    // Cleared because the handler captures the local vector.
    cache.OnRemove = nullptr;
    return removed;
}
} // namespace

TEST(ValueCacheManager, EvictsTheOldestKeyFirstRegardlessOfUse) {
    struct Case {
        int32_t Capacity;
        int32_t Added;
        std::vector<int32_t> Evicted;
        std::wstring Absent, Present;
    };
    const Case cases[] = {
        {4, 4, {}, L"E", L"ABCD"},
        {4, 5, {1}, L"A", L"BCDE"},
        {4, 6, {1, 2}, L"AB", L"CDEF"},
        {2, 4, {}, L"", L"ABCD"},
        {2, 5, {1}, L"A", L"BCDE"},
        {5, 7, {1, 2}, L"AB", L"CDEFG"},
        {4, 9, {1, 2, 3, 4, 5}, L"ABCDE", L"FGHI"},
    };
    for (const Case &c : cases) {
        TCache cache(c.Capacity);
        // The reported capacity is the larger of the request and 4.
        EXPECT_EQ(cache.Capacity(), std::max(c.Capacity, 4));
        EXPECT_EQ(Fill(cache, c.Added), c.Evicted) << c.Capacity << " " << c.Added;
        int32_t value = 0;
        // Absent keys must not be found; the character labels a failure.
        for (wchar_t key : c.Absent) EXPECT_FALSE(cache.TryGetValue(std::wstring(1, key), value)) << char(key);
        for (wchar_t key : c.Present) {
            EXPECT_TRUE(cache.TryGetValue(std::wstring(1, key), value)) << char(key);
            // Values follow the letters: 'F' minus 'A' plus 1 is 6.
            EXPECT_EQ(value, key - L'A' + 1);
        }
        EXPECT_EQ(cache.Count(), static_cast<int32_t>(c.Present.size()));
    }
}

TEST(ValueCacheManager, CachedKeyIsADuplicateAfterTheEviction) {
    // Fill leaves A to D filling all four places.
    TCache cache(4);
    Fill(cache, 4);
    std::vector<int32_t> removed;
    cache.OnRemove = [&](TObject *, const int32_t &value) { removed.push_back(value); };
    try {
        // The cache is full, so A is evicted first, and only then is B found to be a duplicate and
        // the Add refused.
        cache.Add(L"B", 9);
        FAIL() << "no error";
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), L"Duplicates not allowed"); }
    EXPECT_EQ(removed, std::vector<int32_t>{1}); // A went first
    // The eviction stands although the Add failed.
    EXPECT_EQ(cache.Count(), 3);
    // A fits in the place freed by the eviction, so nothing is evicted.
    cache.Add(L"A", 10); // the freed ring slot is taken again
    // The cache is full again, and B is now the oldest.
    cache.Add(L"X", 11); // evicts B
    EXPECT_EQ(removed, (std::vector<int32_t>{1, 2}));
    cache.OnRemove = nullptr;
}

TEST(ValueCacheManager, DestructionReportsEveryCachedValueToTheOverride) {
    struct TRecordingCache : public TCache {
        explicit TRecordingCache(std::vector<int32_t> &log) : TCache(4), Log(log) {}
        // The override receives every value the cache drops.
        void DoRemove(const int32_t &value) override { Log.push_back(value); }
        std::vector<int32_t> &Log;
    };
    std::vector<int32_t> log;
    auto cache = New<TRecordingCache>(log);
    // Five adds to a capacity of 4 evict the first value.
    for (int32_t i = 1; i <= 5; ++i) cache->Add(std::to_wstring(i), i);
    EXPECT_EQ(log, std::vector<int32_t>{1});
    Free(cache);
    // Destruction reports the four remaining values in an order that is not checked, hence the
    // sort.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------------------
// Class maps

namespace {
struct TShape : public TObject {};
struct TCircle : public TShape {};
struct TRing : public TCircle {};
// An interface that adds nothing; only whether a class implements it matters.
class IDrawable : public virtual IInterface {};
// Interfaces listed first: the class it extends is still its parent.
struct TDrawableSquare : public virtual IDrawable, public TShape {};
// A class outside the TShape hierarchy.
struct TOther : public TObject {};
} // namespace

// Lookups answer with the value of the nearest registered class up the inheritance chain.
TEST(ClassMap, AnswersForTheNearestRegisteredAncestor) {
    TORBClassMap<int32_t> map;
    map.Add(ClassOf<TShape>(), 1);
    map.Add(ClassOf<TCircle>(), 2);
    struct Case {
        TClass Class;
        bool Found;
        int32_t Value;
    };
    // TRing is not registered and gets TCircle's 2; TDrawableSquare gets TShape's 1. TObject and
    // TOther are not covered, since lookups climb only toward ancestors, and a null class finds
    // nothing here.
    const Case cases[] = {
        {ClassOf<TShape>(), true, 1},  {ClassOf<TCircle>(), true, 2},
        {ClassOf<TRing>(), true, 2},   {ClassOf<TDrawableSquare>(), true, 1},
        {ClassOf<TOther>(), false, 0}, {ClassOf<TObject>(), false, 0},
        {nullptr, false, 0},
    };
    for (const Case &c : cases) {
        int32_t value = -1;
        // Null classes are labelled "nil" in a failure message.
        EXPECT_EQ(map.TryGetValue(c.Class, value), c.Found) << (c.Class ? c.Class->name() : "nil");
        if (c.Found) { EXPECT_EQ(value, c.Value) << c.Class->name(); }
    }
    TRing ring;
    int32_t value = 0;
    // An object pointer is looked up through its class.
    EXPECT_TRUE(map.TryGetValue(&ring, value));
    EXPECT_EQ(value, 2);
    // A null object finds nothing while no nil class is registered.
    EXPECT_FALSE(map.TryGetValue(static_cast<const TObject *>(nullptr), value));
}

TEST(ClassMap, RootAndNilClassesCanBeRegistered) {
    TORBClassMap<int32_t> map;
    // Registering the root class covers every class.
    map.Add(ClassOf<TObject>(), 1);
    // The null class can be registered like any other.
    map.Add(nullptr, 2);
    int32_t value = 0;
    EXPECT_TRUE(map.TryGetValue(ClassOf<TRing>(), value));
    EXPECT_EQ(value, 1);
    // A null object matches the registered null class.
    EXPECT_TRUE(map.TryGetValue(static_cast<const TObject *>(nullptr), value));
    EXPECT_EQ(value, 2);
}

TEST(ClassMap, AClassRegisteredTwiceIsADuplicate) {
    TORBClassMap<int32_t> map;
    map.Add(ClassOf<TCircle>(), 1);
    try {
        // The same class a second time throws, and the first entry stays as it was.
        map.Add(ClassOf<TCircle>(), 2);
        FAIL() << "no error";
    } catch (const EListError &e) { EXPECT_EQ(e.Message(), L"Duplicates not allowed"); }
    EXPECT_EQ(map.Count(), 1);
}

// ---------------------------------------------------------------------------------------
// Thread lists

namespace {
// Records which side of the lock every access takes.
class TRecordingSync final : public IReadWriteSync {
public:
    // Each lock call only appends to the log, so the test can read which side every operation
    // took.
    void BeginRead() override { Log.push_back("R+"); }
    void EndRead() override { Log.push_back("R-"); }
    void BeginWrite() override { Log.push_back("W+"); }
    void EndWrite() override { Log.push_back("W-"); }
    std::vector<std::string> Log;
};
} // namespace

// Add, Add, Remove and the LockList/UnlockList pair each take and release the write side once,
// which makes four pairs; the read side is never used.
TEST(ThreadList, EveryAccessTakesTheWriteSide) {
    auto sync = std::make_shared<TRecordingSync>();
    TORBThreadList<int32_t> list(sync);
    list.Add(1);
    list.Add(2);
    list.Remove(1);
    // LockList returns the inner list with the lock held, and the caller must pair it with
    // UnlockList.
    TORBList<int32_t> *items = list.LockList();
    EXPECT_EQ(items->ToArray(), std::vector<int32_t>{2});
    list.UnlockList();
    EXPECT_EQ(sync->Log, (std::vector<std::string>{"W+", "W-", "W+", "W-", "W+", "W-", "W+", "W-"}));
}

TEST(ThreadList, LockHandsOutAGuardThatUnlocksOnEveryPath) {
    auto sync = std::make_shared<TRecordingSync>();
    TORBThreadList<int32_t> list(sync);
    {
        // Lock returns a guard that holds the write side until it is destroyed.
        auto locked = list.Lock();
        locked->Add(1);
        locked->Add(2);
        EXPECT_EQ(sync->Log, std::vector<std::string>{"W+"});
        // The moved-from guard must not unlock, so the log shows a single W-.
        auto moved = std::move(locked); // one unlock, by whoever holds the guard last
    }
    EXPECT_EQ(sync->Log, (std::vector<std::string>{"W+", "W-"}));
    try {
        auto locked = list.Lock();
        // The exception leaves the scope while the guard is alive, and its destruction still
        // releases the lock.
        if ((*locked).Count() == 2) throw EListError(L"raised under the lock");
    } catch (const EListError &) {}
    EXPECT_EQ(sync->Log, (std::vector<std::string>{"W+", "W-", "W+", "W-"}));
}

TEST(ThreadList, ReleasesTheLockWhenTheOperationRaises) {
    auto sync = std::make_shared<TRecordingSync>();
    TORBThreadList<int32_t> list(sync);
    // The notify handler is set on the inner list under the lock, and from then on every addition
    // throws.
    list.LockList()->SetOnNotify([](TObject *, const int32_t &, N action) {
        if (action == N::cnAdded) throw EListError(L"refused");
    });
    list.UnlockList();
    // Drops the pair logged by the LockList/UnlockList above, so only the failing Add is seen.
    sync->Log.clear();
    EXPECT_THROW(list.Add(1), EListError);
    // The Add raised, yet the write side was released.
    EXPECT_EQ(sync->Log, (std::vector<std::string>{"W+", "W-"}));
}

TEST(ThreadList, DefaultLockExcludesOtherThreadsAndLetsTheOwnerEnterAgain) {
    TORBThreadList<int32_t> list;
    TORBList<int32_t> *items = list.LockList();
    // Another thread's Add stays blocked for the 200 ms while this thread holds the lock.
    EXPECT_FALSE(FinishesWithin([&] { list.Add(1); }, std::chrono::milliseconds(200))); // blocked while locked
    EXPECT_EQ(items->Count(), 0);
    // The lock is reentrant: its owner can Add while already holding it.
    list.Add(2); // the owner enters again
    list.UnlockList();
    // The blocked Add goes through once the lock is free.
    int32_t count = 0;
    // Polls up to 500 times at 10 ms, about 5 s, for the blocked Add to finish.
    for (int i = 0; i < 500 && count < 2; ++i) {
        if (i > 0) Sleep(10);
        count = list.LockList()->Count();
        list.UnlockList();
    }
    EXPECT_EQ(count, 2);
}

TEST(ThreadList, ConcurrentAddsLoseNothing) {
    TORBThreadList<int32_t> list;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&list, t] {
            // Keys t * 10000 + i are distinct across the four threads.
            for (int32_t i = 0; i < 2000; ++i) list.Add(t * 10000 + i);
        });
    for (auto &thread : threads) thread.join();
    // 4 threads of 2000 adds each give 8000, so no addition was lost under contention.
    EXPECT_EQ(list.LockList()->Count(), 8000);
    list.UnlockList();
}

// ---------------------------------------------------------------------------------------
// Listener lists

namespace {
class IFoo : public virtual IInterface {
public:
    virtual std::string Name() const = 0;
};
class IBar : public virtual IInterface {};

struct TFooListener : public TObject, public IFoo {
    explicit TFooListener(std::string name) : FName(std::move(name)) {}
    std::string Name() const override { return FName; }
    std::string FName;
};
struct TFooBarListener : public TFooListener, public IBar {
    using TFooListener::TFooListener;
};
struct TBarListener : public TObject, public IBar {};

// Listeners that lack IFoo are named "bar".
std::string NameOf(IInterface *listener) {
    auto foo = dynamic_cast<IFoo *>(listener);
    return foo ? foo->Name() : "bar";
}
} // namespace

TEST(ListenerList, WalkCopesWithListenersChangingTheListDuringTheirCall) {
    struct Case {
        const char *Name;
        // What a listener does when called: its name, the list, and the listeners by name.
        std::function<void(const std::string &, TORBListenerList &, std::map<std::string, IFoo *> &)> Act;
        std::vector<std::string> Calls;
        int32_t CountAfter;
    };
    // Removing the listener that is being called does not skip the next one; removing a later one,
    // B during A's call, means B is never called. A listener added during the walk, D, is reached
    // in the same walk.
    const Case cases[] = {
        {"nothing changes", [](auto &, auto &, auto &) {}, {"A", "B", "C"}, 3},
        {"B removes itself: C is not skipped",
         [](const std::string &name, TORBListenerList &list, auto &all) {
             // B removes itself during its own call.
             if (name == "B") list.Remove(all[name]);
         },
         {"A", "B", "C"},
         2},
        {"every listener removes itself",
         [](const std::string &name, TORBListenerList &list, auto &all) { list.Remove(all[name]); },
         {"A", "B", "C"},
         0},
        {"A removes B: the walk goes on with the listener after A's index",
         [](const std::string &name, TORBListenerList &list, auto &all) {
             if (name == "A") list.Remove(all["B"]);
         },
         {"A", "C"},
         2},
        {"A adds D: D is reached in the same walk",
         [](const std::string &name, TORBListenerList &list, auto &all) {
             if (name == "A") list.Add(all["D"]);
         },
         {"A", "B", "C", "D"},
         4},
    };
    for (const Case &c : cases) {
        // Named cc because c is taken by the case.
        TFooListener a("A"), b("B"), cc("C"), d("D");
        // map::operator[] would insert a null entry for an unknown name, but every name used here
        // is present.
        std::map<std::string, IFoo *> all{{"A", &a}, {"B", &b}, {"C", &cc}, {"D", &d}};
        TORBListenerList list;
        for (IFoo *listener : {&a, &b, &cc}) list.Add(listener);
        std::vector<std::string> calls;
        // Enum<IFoo> calls each listener that implements IFoo.
        list.Enum<IFoo>([&](IFoo *listener) {
            calls.push_back(listener->Name());
            // The case decides what the listener does to the list during its call.
            c.Act(listener->Name(), list, all);
        });
        EXPECT_EQ(calls, c.Calls) << c.Name;
        EXPECT_EQ(list.Count(), c.CountAfter) << c.Name;
    }
}

TEST(ListenerList, EnumSkipsListenersWithoutTheInterface) {
    TFooListener a("A");
    TBarListener b;
    TFooBarListener c("C");
    TORBListenerList list(4);
    // a is added twice; the list keeps duplicates, and a walk calls it each time.
    for (IInterface *listener : std::initializer_list<IInterface *>{&a, &b, &c, &a}) list.Add(listener);
    struct Case {
        std::function<void(std::vector<std::string> &)> Walk;
        std::vector<std::string> Calls;
    };
    // Enum<IFoo> skips b, Enum<IBar> takes b and c, Enum<IInterface> takes all four, and nothing
    // implements IORBUpdateLock.
    const Case cases[] = {
        {[&](auto &calls) { list.Enum<IFoo>([&](IFoo *l) { calls.push_back(l->Name()); }); }, {"A", "C", "A"}},
        {[&](auto &calls) { list.Enum<IBar>([&](IBar *l) { calls.push_back(NameOf(l)); }); }, {"bar", "C"}},
        {[&](auto &calls) { list.Enum<IInterface>([&](IInterface *l) { calls.push_back(NameOf(l)); }); },
         {"A", "bar", "C", "A"}},
        {[&](auto &calls) { list.Enum<IORBUpdateLock>([&](IORBUpdateLock *) { calls.push_back("?"); }); }, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> calls;
        c.Walk(calls);
        EXPECT_EQ(calls, c.Calls);
    }
}

// A walk nested inside another must leave the outer walk at a consistent position.
TEST(ListenerList, NestedWalkRestoresTheOuterListener) {
    TFooListener a("A"), b("B");
    TORBListenerList list;
    list.Add(&a);
    list.Add(&b);
    std::vector<std::string> calls;
    list.Enum<IFoo>([&](IFoo *outer) {
        calls.push_back("outer " + outer->Name());
        // Only A's outer call starts the nested walk.
        if (outer != &a) return;
        list.Enum<IFoo>([&](IFoo *inner) {
            calls.push_back("inner " + inner->Name());
            // The inner walk removes B during B's call.
            if (inner == &b) list.Remove(inner); // the last listener of the inner walk leaves
        });
    });
    // The outer walk never reaches B, which left during the inner walk, and it ends cleanly after
    // A.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer A", "inner A", "inner B"}));
}

TEST(ListenerList, ExceptionEndsTheWalkAndReleasesTheLock) {
    TFooListener a("A"), b("B"), c("C");
    TORBListenerList list;
    for (IFoo *listener : {&a, &b, &c}) list.Add(listener);
    std::vector<std::string> calls;
    EXPECT_THROW(list.Enum<IFoo>([&](IFoo *l) {
        calls.push_back(l->Name());
        // The exception ends the walk, so C is never called.
        if (l == &b) throw EAbort();
    }),
                 EAbort);
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));
    TFooListener d("D");
    // A later Add finishes in time, so the lock taken by the walk was released during unwinding.
    EXPECT_TRUE(FinishesWithin([&] { list.Add(&d); }));
    // A, B, C and D.
    EXPECT_EQ(list.Count(), 4);
}

TEST(ListenerList, OnChangeFiresOncePerChange) {
    TFooListener a("A"), b("B");
    struct Case {
        const char *Name;
        std::function<void(TORBListenerList &)> Run;
        int32_t Changes;
    };
    // Adding a listener that is already present still counts as a change. Removing an absent one
    // makes none. Clear fires once for all its entries, giving 3 + 1 = 4, and Clear of an empty
    // list fires nothing.
    const Case cases[] = {
        {"add", [&](TORBListenerList &l) { l.Add(&a); }, 1},
        {"add twice", [&](TORBListenerList &l) { l.Add(&a), l.Add(&a); }, 2},
        {"remove present", [&](TORBListenerList &l) { l.Add(&a), l.Remove(&a); }, 2},
        {"remove absent", [&](TORBListenerList &l) { l.Add(&a), l.Remove(&b); }, 1},
        {"clear of three", [&](TORBListenerList &l) { l.Add(&a), l.Add(&b), l.Add(&a), l.Clear(); }, 4},
        {"clear of none", [&](TORBListenerList &l) { l.Clear(); }, 0},
    };
    for (const Case &c : cases) {
        TORBListenerList list;
        int32_t changes = 0;
        // Counts the calls and checks that the list itself is the sender.
        list.SetOnChange([&](TObject *sender) {
            EXPECT_EQ(sender, &list);
            ++changes;
        });
        c.Run(list);
        EXPECT_EQ(changes, c.Changes) << c.Name;
    }
}

TEST(ListenerList, ConcurrentAddsAndRemovesKeepTheCount) {
    TORBListenerList list;
    std::vector<std::unique_ptr<TFooListener>> listeners;
    for (int i = 0; i < 4; ++i) listeners.push_back(std::make_unique<TFooListener>(std::to_string(i)));
    std::vector<std::thread> threads;
    for (auto &listener : listeners)
        threads.emplace_back([&list, l = listener.get()] {
            // Each thread adds its listener 1000 times and then removes it 500 times.
            for (int i = 0; i < 1000; ++i) list.Add(l);
            for (int i = 0; i < 500; ++i) list.Remove(l);
        });
    for (auto &thread : threads) thread.join();
    // Each Remove takes out one occurrence, so each listener keeps 500 and the four together keep
    // 2000.
    EXPECT_EQ(list.Count(), 2000);
}
