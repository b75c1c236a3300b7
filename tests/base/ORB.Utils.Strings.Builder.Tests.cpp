/*
 * Tests the string builder: appends of strings, characters and slices, its growth rule, range
 * errors with their exact messages, substrings, and capacity and length changes. A second group
 * covers the pool behind Get and Release: the newest released builder is handed out first,
 * builders come back empty and sized to the request, very large ones are not kept, and the scoped
 * wrapper returns its builder when it leaves scope. A fixture empties the pool before and after
 * each pool test so results do not depend on test order. A threaded test checks that no builder
 * reaches two threads at once.
 */
#include "Exceptions.h"
#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
struct TBuilderDeleter {
    // Lets unique_ptr free a builder made with new, outside the pool.
    void operator()(TORBStringBuilder *b) const { delete b; }
};
using TBuilderPtr = std::unique_ptr<TORBStringBuilder, TBuilderDeleter>;

// Runs action and returns the message of the ERangeError it raises ("" when none).
std::wstring RangeError(const std::function<void()> &action) {
    try {
        action();
    } catch (const ERangeError &e) { return e.Message(); }
    return L"";
}

// Starts each test with an empty pool.
class StringBuilderPool : public ::testing::Test {
protected:
    void SetUp() override { FinalizeORBUtilsStrings(); }
    // Emptying again at the end keeps builders this test left in the pool from reaching later
    // tests.
    void TearDown() override { FinalizeORBUtilsStrings(); }
};
} // namespace

TEST(StringBuilder, AppendsEveryKindOfText) {
    TBuilderPtr b(new TORBStringBuilder(4));
    // Append(text, start, count) takes count units from start, and -1 means to the end:
    // "xdefx",1,3 gives "def" and "ghi",2,-1 gives "i". Capacity 4 forces growth along the way.
    b->Append(L"ab").Append(L'c').Append(L"xdefx", 1, 3).Append(L"ghi", 2, -1).Append(L"jk", 2);
    // With the two-argument form, 0 and -1 append nothing, and a start equal to the length with
    // count 0 is accepted.
    b->Append(L"zz", 0).Append(L"zz", -1).Append(L"zz", 2, 0);
    EXPECT_EQ(b->ToString(), L"abcdefijk");
    EXPECT_EQ(b->Length(), 9);
    EXPECT_EQ(std::wstring(b->Data(), 9), L"abcdefijk");
}

TEST(StringBuilder, GrowsByHalfOrToTwiceTheNeed) {
    struct Case {
        int32_t initial, append, capacity;
    };
    // For the unannotated cases: 0*3/2 = 0 misses 1, giving 2; 1*3/2 = 1 misses 2, giving 4;
    // 16*3/2 = 24 covers 17.
    const Case cases[] = {
        {10, 11, 15}, // 10 * 3 / 2 covers 11
        {10, 16, 32}, // 15 does not cover 16: twice the need
        {10, 10, 10}, // fits: no growth
        {0, 1, 2},    {1, 2, 4}, {16, 17, 24},
    };
    for (const auto &c : cases) {
        TORBStringBuilder b(c.initial);
        b.Append(std::wstring(static_cast<size_t>(c.append), L'x'));
        EXPECT_EQ(b.Capacity(), c.capacity) << c.initial << " + " << c.append;
        EXPECT_EQ(b.ToString(), std::wstring(static_cast<size_t>(c.append), L'x'));
    }
    TORBStringBuilder b(2);
    // A thousand single-character appends from capacity 2 pass through many growth steps without
    // losing earlier characters.
    for (int i = 0; i < 1000; ++i) b.Append(static_cast<wchar_t>(L'a' + i % 26));
    EXPECT_EQ(b.Length(), 1000);
    EXPECT_EQ(b.ToString().substr(0, 28), L"abcdefghijklmnopqrstuvwxyzab");
}

TEST(StringBuilder, RangeErrorsCarryThePlatformMessages) {
    TORBStringBuilder b(8);
    b.Append(L"hello");
    struct Case {
        std::function<void()> action;
        std::wstring message;
    };
    // Slice bounds are checked against the source text and report the start: -1, 4 past a length
    // of 3, and 2 with count 2. Capacity 4 is below the length 5. ToString(2, 4) reports 5 rather
    // than its start.
    const Case cases[] = {
        {[&] { b.Append(L"abc", -1, 1); }, L"List index out of bounds (-1)"},
        {[&] { b.Append(L"abc", 2, 2); }, L"List index out of bounds (2)"},
        {[&] { b.Append(L"abc", 4, -1); }, L"List index out of bounds (4)"},
        {[&] { b.SetCapacity(4); }, L"List capacity out of bounds (4)"},
        {[&] { b.SetLength(-1); }, L"Parameter Value cannot be a negative value"},
        {[&] { b.ToString(0, -1); }, L"Parameter ACount cannot be a negative value"},
        {[&] { b.ToString(5, 1); }, L"List index out of bounds (5)"},
        {[&] { b.ToString(-1, 1); }, L"List index out of bounds (-1)"},
        {[&] { b.ToString(2, 4); }, L"List index out of bounds (5)"},
    };
    for (const auto &c : cases) EXPECT_EQ(RangeError(c.action), c.message);
    EXPECT_EQ(b.ToString(), L"hello"); // every failed call left the text alone
    EXPECT_EQ(b.Capacity(), 8);
}

TEST(StringBuilder, SubstringsCapacityAndLength) {
    TORBStringBuilder b(8);
    b.Append(L"abcdef");
    EXPECT_EQ(b.ToString(1, 3), L"bcd");
    EXPECT_EQ(b.ToString(0, 6), L"abcdef");
    EXPECT_EQ(b.ToString(5, 1), L"f");
    EXPECT_EQ(b.ToString(99, 0), L""); // count 0 wins over any start
    EXPECT_EQ(b.ToString(-4, 0), L"");

    b.SetCapacity(6); // down to the length is allowed
    EXPECT_EQ(b.Capacity(), 6);
    EXPECT_EQ(b.ToString(), L"abcdef");
    // Shrinking the length keeps the capacity.
    b.SetLength(3);
    EXPECT_EQ(b.ToString(), L"abc");
    EXPECT_EQ(b.Capacity(), 6);
    b.SetLength(10); // beyond the capacity: grows
    EXPECT_EQ(b.Length(), 10);
    EXPECT_GE(b.Capacity(), 10);
    // Growing the length keeps the existing characters in front.
    EXPECT_EQ(b.ToString(0, 3), L"abc");
    b.SetLength(0);
    EXPECT_EQ(b.ToString(), L"");
}

TEST_F(StringBuilderPool, GetReusesTheNewestAndAFifthReleaseFreesTheOldest) {
    TORBStringBuilder *released[5];
    for (int i = 0; i < 5; ++i) {
        released[i] = TORBStringBuilder::Get(8);
        released[i]->Append(i == 0 ? L"oldest" : L"pooled");
    }
    for (auto *b : released) TORBStringBuilder::Release(b);

    TORBStringBuilder *got[4];
    for (auto &b : got) b = TORBStringBuilder::Get(4);
    // Builders released as 0..4 come back newest first, 4 down to 1, each emptied and with
    // capacity set to the request, 4, although they were created with 8.
    EXPECT_EQ(got[0], released[4]);
    EXPECT_EQ(got[1], released[3]);
    EXPECT_EQ(got[2], released[2]);
    EXPECT_EQ(got[3], released[1]);
    for (auto *b : got) {
        EXPECT_EQ(b->Length(), 0);
        EXPECT_EQ(b->Capacity(), 4);
        EXPECT_EQ(b->ToString(), L"");
    }
    // The pool is empty now: the next builder is new, not the oldest one (whose old text
    // would still sit in its buffer).
    TORBStringBuilder *fresh = TORBStringBuilder::Get(16);
    EXPECT_NE(std::wstring(fresh->Data(), 6), L"oldest");
    TORBStringBuilder::Release(fresh);
    for (auto *b : got) TORBStringBuilder::Release(b);
}

// A builder whose capacity is 1048576 is dropped on Release, so the next Get does not return the
// buffer still holding "large".
TEST_F(StringBuilderPool, VeryLargeBuildersAreNotKept) {
    TORBStringBuilder *large = TORBStringBuilder::Get(1048576);
    large->Append(L"large");
    TORBStringBuilder::Release(large);
    TORBStringBuilder *next = TORBStringBuilder::Get(8);
    EXPECT_NE(std::wstring(next->Data(), 5), L"large");
    TORBStringBuilder::Release(next);

    // Just below the limit the builder is pooled.
    TORBStringBuilder *big = TORBStringBuilder::Get(1048575);
    TORBStringBuilder::Release(big);
    // The pool was empty before this Get, so receiving big proves it was kept.
    EXPECT_EQ(TORBStringBuilder::Get(8), big);
    TORBStringBuilder::Release(big);

    // A builder that was large once still holds that memory after shrinking.
    TORBStringBuilder *shrunk = TORBStringBuilder::Get(8);
    shrunk->Append(L"shrunk");
    shrunk->SetCapacity(2 * 1048576);
    shrunk->SetCapacity(16);
    TORBStringBuilder::Release(shrunk);
    TORBStringBuilder *after = TORBStringBuilder::Get(8);
    // Had shrunk been pooled, this builder's buffer would still start with "shrunk".
    EXPECT_NE(std::wstring(after->Data(), 6), L"shrunk");
    TORBStringBuilder::Release(after);
}

TEST_F(StringBuilderPool, ScopedBuilderGoesBackToThePool) {
    TORBStringBuilder *used;
    {
        TORBPooledStringBuilder b(32);
        b->Append(L"scoped");
        EXPECT_EQ((*b).ToString(), L"scoped");
        // operator-> exposes the pooled builder so it can be compared with the next Get.
        used = b.operator->();
    }
    TORBStringBuilder *again = TORBStringBuilder::Get(8);
    EXPECT_EQ(again, used);
    TORBStringBuilder::Release(again);
    TORBStringBuilder::Release(nullptr); // harmless
}

// Each thread appends its own string three times and yields before checking; a builder shared by
// two threads would mix letters or lengths and count a failure.
TEST_F(StringBuilderPool, NeverHandsOneBuilderToTwoThreads) {
    constexpr int kThreads = 8, kRounds = 5000;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Thread t uses t + 1 copies of the letter 'A' + t, so length and letter both differ
            // between threads.
            const std::wstring mine(static_cast<size_t>(t + 1), static_cast<wchar_t>(L'A' + t));
            for (int i = 0; i < kRounds; ++i) {
                // Capacity 4 forces growth for every thread but thread 0, whose three appends need
                // only 3, so buffers are reallocated while other threads use the pool.
                TORBStringBuilder *b = TORBStringBuilder::Get(4);
                for (int k = 0; k < 3; ++k) b->Append(mine);
                std::this_thread::yield();
                if (b->ToString() != mine + mine + mine) ++failures;
                TORBStringBuilder::Release(b);
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}
