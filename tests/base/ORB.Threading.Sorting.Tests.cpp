/*
 * Tests a sorter template that sorts chunks of an array and merges them on the task pool, and a
 * pointer and list sorter that uses it. Seeded generators make number and text inputs of five
 * shapes, so each case repeats exactly. TRecordingSorter wraps the QuickSort and Merge hooks to
 * record which ranges ran and on which thread, which lets the tests check chunk sizes, merge
 * passes and the choice to sort on the calling thread. TPoisonSorter makes the compare throw,
 * either from the start or only once merging begins, to check that the error reaches Execute and
 * that the items stay a permutation.
 */
#include "Exceptions.h"
#include "Lock.h"
#include "ORB.Threading.Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {
enum class TShape { Random, Sorted, Reversed, AllEqual, FewDistinct };

std::vector<int32_t> MakeNumbers(TShape shape, int32_t count) {
    // The seed mixes count and shape, so each case gets its own sequence and gets the same one on
    // every run.
    std::mt19937 random(static_cast<unsigned>(count) * 7919u + static_cast<unsigned>(shape));
    std::vector<int32_t> values(count);
    for (int32_t i = 0; i < count; ++i) {
        switch (shape) {
        case TShape::Random:
            values[i] = static_cast<int32_t>(random() % 100000);
            break;
        case TShape::Sorted:
            values[i] = i;
            break;
        case TShape::Reversed:
            // Counts down from count to 1.
            values[i] = count - i;
            break;
        case TShape::AllEqual:
            values[i] = 5;
            break;
        case TShape::FewDistinct:
            values[i] = static_cast<int32_t>(random() % 3);
            break;
        }
    }
    return values;
}

std::vector<std::wstring> MakeTexts(TShape shape, int32_t count) {
    std::vector<std::wstring> texts;
    // The numbers are scrambled and printed as text, so text order differs from numeric order. For
    // AllEqual every text is the same.
    for (int32_t value : MakeNumbers(shape, count)) texts.push_back(L"item " + std::to_wstring(value * 31 % 1000003));
    return texts;
}

// Returns -1, 0 or 1, the three-way result the sorter expects.
int CompareNumbers(const int32_t &a, const int32_t &b) { return a < b ? -1 : a > b ? 1 : 0; }
int CompareTexts(const std::wstring &a, const std::wstring &b) { return a.compare(b); }

// Records, for each quicksort started by the schedule (not its recursion) and each merge,
// the range and the thread it ran on.
struct TCall {
    int32_t Lo, Mid, Hi;
    DWORD Thread;
    // Orders by range only, so the sorted records can be matched to ranges whatever thread they
    // ran on.
    bool operator<(const TCall &other) const { return std::tie(Lo, Mid, Hi) < std::tie(other.Lo, other.Mid, other.Hi); }
};
// Per thread, so nested QuickSort calls on one thread do not hide a top-level call made on
// another.
thread_local int tSortDepth = 0;

class TRecordingSorter : public TORBMultithreadedSorter<int32_t> {
public:
    using TORBMultithreadedSorter::TORBMultithreadedSorter;
    TLock Lock;
    std::vector<TCall> Sorts, Merges;

protected:
    // Only the outermost call on a thread is recorded. The depth count keeps recursive calls out
    // of the log.
    void QuickSort(int32_t l, int32_t r) override {
        if (tSortDepth == 0) Record(Sorts, {l, -1, r, GetCurrentThreadId()});
        ++tSortDepth;
        TORBMultithreadedSorter::QuickSort(l, r);
        --tSortDepth;
    }
    void Merge(int32_t lo, int32_t mid, int32_t hi) override {
        Record(Merges, {lo, mid, hi, GetCurrentThreadId()});
        TORBMultithreadedSorter::Merge(lo, mid, hi);
    }

private:
    // Locked because pool threads record sorts and merges at the same time.
    void Record(std::vector<TCall> &calls, TCall call) {
        auto guard = Lock.Lock();
        calls.push_back(call);
    }
};

// A string sorter whose compare raises when it meets the poison (an empty text, so that it
// heads its run), from the start or only once the merges begin.
struct TPoisonCompare {
    // Points at the sorter's flag and is read on every compare, on any thread.
    const std::atomic<bool> *Armed;
    int operator()(const std::wstring &a, const std::wstring &b) const {
        if (*Armed && (a.empty() || b.empty())) throw EInvalidOperation(L"poison");
        return a.compare(b);
    }
};

class TPoisonSorter : public TORBMultithreadedSorter<std::wstring, TPoisonCompare> {
public:
    // With armedInMergesOnly, the chunk sorts compare safely and the first merge that meets the
    // empty text throws.
    TPoisonSorter(std::wstring *items, int32_t count, bool armedInMergesOnly, int32_t processors)
        : TORBMultithreadedSorter(items, count, TPoisonCompare{&FArmed}, processors) {
        FArmed = !armedInMergesOnly;
    }

protected:
    void MergeChunks() override {
        FArmed = true;
        TORBMultithreadedSorter::MergeChunks();
    }

private:
    std::atomic<bool> FArmed = false;
};

// Counts notifications, so the test can show that sorting moves items without adding or removing
// any.
class TRecordingList : public TList {
public:
    int Notifications = 0;

protected:
    void Notify(void *, TListNotification) override { ++Notifications; }
};
} // namespace

TEST(TORBMultithreadedSorter, ChunkCountFollowsTheProcessors) {
    // One processor gives one chunk, two or three give 8, and four or more give 16, up to 64
    // processors.
    const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 8}, {3, 8}, {4, 16}, {8, 16}, {64, 16}};
    for (auto [processors, chunks] : cases)
        EXPECT_EQ(TORBCustomMultithreadedSorter::ChunkCountFor(processors), chunks) << processors;
}

// Covers every shape, processor count and size. 101 items is the smallest count that goes to the
// pool when several processors are asked for.
TEST(TORBMultithreadedSorter, GivesAnOrderedPermutationOfEveryInput) {
    const TShape shapes[] = {TShape::Random, TShape::Sorted, TShape::Reversed, TShape::AllEqual, TShape::FewDistinct};
    for (TShape shape : shapes) {
        for (int32_t processors : {1, 2, 4}) {
            for (int32_t count : {101, 5000}) {
                SCOPED_TRACE(testing::Message() << "shape " << static_cast<int>(shape) << ", " << processors
                                                << " processors, " << count << " items");
                std::vector<int32_t> numbers = MakeNumbers(shape, count), expectedNumbers = numbers;
                std::sort(expectedNumbers.begin(), expectedNumbers.end());
                TORBMultithreadedSorter<int32_t> numberSorter(numbers.data(), count, &CompareNumbers, processors);
                numberSorter.Execute(true);
                EXPECT_EQ(numbers, expectedNumbers);

                std::vector<std::wstring> texts = MakeTexts(shape, count), expectedTexts = texts;
                std::sort(expectedTexts.begin(), expectedTexts.end());
                TORBMultithreadedSorter<std::wstring> textSorter(texts.data(), count, &CompareTexts, processors);
                textSorter.Execute(true);
                EXPECT_EQ(texts, expectedTexts);
            }
        }
    }
}

TEST(TORBMultithreadedSorter, SortsChunksAndMergesThemPairwiseOnThePool) {
    std::vector<int32_t> items = MakeNumbers(TShape::Random, 101);
    TRecordingSorter sorter(items.data(), 101, &CompareNumbers, 4);
    sorter.Execute(true);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));

    // 16 chunks: 5 of 7 items, then 11 of 6.
    std::vector<TCall> sorts = sorter.Sorts;
    std::sort(sorts.begin(), sorts.end());
    ASSERT_EQ(sorts.size(), 16u);
    int32_t lo = 0;
    for (size_t i = 0; i < sorts.size(); ++i) {
        int32_t size = i < 5 ? 7 : 6;
        EXPECT_EQ(sorts[i].Lo, lo);
        EXPECT_EQ(sorts[i].Hi, lo + size - 1);
        lo += size;
    }
    // Then passes of 8, 4, 2 and 1 merges, each pass after the one before.
    const std::vector<std::set<std::tuple<int32_t, int32_t, int32_t>>> passes = {
        {{0, 6, 13}, {14, 20, 27}, {28, 34, 40}, {41, 46, 52}, {53, 58, 64}, {65, 70, 76}, {77, 82, 88}, {89, 94, 100}},
        {{0, 13, 27}, {28, 40, 52}, {53, 64, 76}, {77, 88, 100}},
        {{0, 27, 52}, {53, 76, 100}},
        {{0, 52, 100}},
    };
    ASSERT_EQ(sorter.Merges.size(), 15u);
    size_t next = 0;
    for (const auto &pass : passes) {
        std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
        for (size_t i = 0; i < pass.size(); ++i, ++next) {
            const TCall &merge = sorter.Merges[next];
            seen.insert({merge.Lo, merge.Mid, merge.Hi});
        }
        EXPECT_EQ(seen, pass);
    }
    // Every chunk sort and every merge ran on a pool thread, none on the calling thread.
    for (const auto &call : sorter.Sorts) EXPECT_NE(call.Thread, GetCurrentThreadId());
    for (const auto &call : sorter.Merges) EXPECT_NE(call.Thread, GetCurrentThreadId());
}

TEST(TORBMultithreadedSorter, SortsOnTheCallingThreadWhenParallelDoesNotPay) {
    struct Case {
        int32_t count, processors;
        bool multithreaded;
    };
    // Under 101 items, a single processor or a request not to use threads all give one sort of the
    // whole range on the calling thread.
    const Case cases[] = {
        {100, 4, true},   // below 101 items
        {5000, 1, true},  // one processor
        {5000, 4, false}, // not asked for
        {2, 4, true},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> items = MakeNumbers(TShape::Reversed, c.count);
        TRecordingSorter sorter(items.data(), c.count, &CompareNumbers, c.processors);
        sorter.Execute(c.multithreaded);
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
        ASSERT_EQ(sorter.Sorts.size(), 1u) << c.count;
        EXPECT_EQ(sorter.Sorts[0].Lo, 0);
        EXPECT_EQ(sorter.Sorts[0].Hi, c.count - 1);
        EXPECT_EQ(sorter.Sorts[0].Thread, GetCurrentThreadId());
        EXPECT_TRUE(sorter.Merges.empty());
    }
}

TEST(TORBMultithreadedSorter, ACompareThatRaisesMakesTheSortRaiseAndKeepsTheItems) {
    struct Case {
        int32_t processors;
        bool armedInMergesOnly;
    };
    const Case cases[] = {
        {1, false}, // on the calling thread
        {4, false}, // in a chunk on the pool
        {4, true},  // in a merge on the pool
    };
    for (const auto &c : cases) {
        // The empty text sorts first, so some compare is sure to reach it whatever the shape of
        // the chunks.
        std::vector<std::wstring> items = MakeTexts(TShape::Random, 3000), original;
        items[1234] = L"";
        original = items;
        TPoisonSorter sorter(items.data(), static_cast<int32_t>(items.size()), c.armedInMergesOnly, c.processors);
        EXPECT_THROW(sorter.Execute(true), EInvalidOperation) << c.processors << c.armedInMergesOnly;
        // Even when the sort raises, no item is lost or duplicated.
        EXPECT_TRUE(std::is_permutation(items.begin(), items.end(), original.begin(), original.end()));
    }
}

TEST(TORBMultithreadedListSorter, SortsPointerArraysAndLists) {
    for (bool multithreaded : {false, true}) {
        // Counts 0, 1 and 2 check the edge cases, and 500 exercises the full sort, in both modes.
        for (int32_t count : {0, 1, 2, 500}) {
            std::vector<int32_t> values = MakeNumbers(TShape::Random, count);
            auto byValue = [](void *a, void *b) {
                return CompareNumbers(*static_cast<int32_t *>(a), *static_cast<int32_t *>(b));
            };
            std::vector<void *> pointers;
            TRecordingList list;
            for (auto &value : values) {
                pointers.push_back(&value);
                list.Add(&value);
            }
            int notificationsBefore = list.Notifications;
            // Sorts a raw pointer array and the TList with the same value comparison. Neither may
            // reorder the values themselves, only the pointers.
            TORBMultithreadedListSorter::Sort(pointers.data(), count, multithreaded, byValue);
            TORBMultithreadedListSorter::Sort(&list, byValue, multithreaded);

            std::vector<void *> listed;
            for (int32_t i = 0; i < list.Count(); ++i) listed.push_back(list.Get(i));
            for (const auto *sorted : {&pointers, &listed}) {
                ASSERT_EQ(sorted->size(), values.size());
                EXPECT_TRUE(std::is_sorted(sorted->begin(), sorted->end(),
                                           [&](void *a, void *b) { return byValue(a, b) < 0; }));
                std::vector<void *> all;
                for (auto &value : values) all.push_back(&value);
                EXPECT_TRUE(std::is_permutation(sorted->begin(), sorted->end(), all.begin(), all.end()));
            }
            EXPECT_EQ(list.Notifications, notificationsBefore); // items moved, none added or removed
        }
    }
}
