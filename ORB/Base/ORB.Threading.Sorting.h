// ORB.Threading.Sorting.h — sorting large arrays on several processors. The array is cut
// into chunks, each chunk is quicksorted as a work item of the system thread pool, and the
// sorted chunks are merged pairwise, also on the pool, until one run remains. Small arrays,
// single-processor machines and sorts asked for without threads are quicksorted on the
// calling thread. The sort is not stable in either mode.
#pragma once

#include "Boundary.h"
#include "ORB.Classes.Collections.h"
#include "ORB.FastCode.h"
#include "ORB.Threading.h"
#include "PointerList.h"
#include "Finally.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The sorting schedule; descendants know the items, how to compare, merge and quicksort them.
class TORBCustomMultithreadedSorter : public TObject {
public:
    // An inclusive index range, sorted by one work item.
    struct TChunk {
        TORBCustomMultithreadedSorter *Sorter;
        int32_t Lo;
        int32_t Hi;
    };
    // One merge of two neighbouring runs, Lo..Mid and Mid + 1..Hi.
    struct TMergeTask {
        int32_t Hi;
        int32_t Mid;
        TORBCustomMultithreadedSorter *Sorter;
        int32_t Lo;
    };

    // Arrays below this size are always sorted on the calling thread.
    static constexpr int32_t kMinParallelCount = 101;
    // The chunks of a parallel sort: 1 processor 1, 2 or 3 processors 8, otherwise 16 (a
    // power of two, so that the pairwise merges end with one run).
    static int32_t ChunkCountFor(int32_t processorCount);

    // Sorts in parallel when multithreaded is set, the chunk count is above 1 and below
    // Count, and Count reaches kMinParallelCount; otherwise QuickSort(0, Count - 1) here.
    // A compare that raises makes the sort raise; in parallel only once every work item of
    // the current phase has ended. The items are then still a permutation of the input.
    virtual void Execute(bool multithreaded);

    int32_t Count() const { return FCount; }
    int32_t ProcessorCount() const { return FProcessorCount; }

protected:
    TORBCustomMultithreadedSorter(int32_t count, int32_t processorCount);

    // The merge passes: halves the number of runs, in parallel, until one is left.
    virtual void MergeChunks();
    virtual void Merge(int32_t lo, int32_t mid, int32_t hi) = 0;
    virtual void QuickSort(int32_t l, int32_t r) = 0;

private:
    void SortInParallel(int32_t chunkCount);
    // Queues one work item per task and waits for all; raises the first task's exception.
    template <typename TTask> void RunPhase(std::vector<TTask> &tasks, int32_t count, LPTHREAD_START_ROUTINE proc);
    // Counts count tasks as finished; the last wakes the waiting thread. Touches nothing
    // after that, since the waiting thread may then free the sorter.
    void FinishTasks(int32_t count) noexcept;
    static DWORD WINAPI SortChunkItem(void *task) noexcept;
    static DWORD WINAPI MergeItem(void *task) noexcept;

    std::atomic<int32_t> FPending = 0;
    TOwned<TORBEvent> FEvent; // signalled when FPending drops to 0
    std::vector<TMergeTask> FMergeTasks;
    std::vector<TChunk> FChunks;
    int32_t FCount;
    int32_t FProcessorCount;
    TORBExceptionSlot FError; // the first exception of the current phase
};

// Sorts an array of T with a compare function (negative, 0 or positive), which several pool
// threads call at once: it must not change shared state. Items that can be copied as bytes
// move as raw memory; others (strings, records holding them) move with their move operations.
template <typename T, typename TCompare = std::function<int(const T &, const T &)>>
class TORBMultithreadedSorter : public TORBCustomMultithreadedSorter {
public:
    // processorCount decides the chunk count; the machine's by default.
    TORBMultithreadedSorter(T *items, int32_t count, TCompare comparer,
                            int32_t processorCount = TThread::ProcessorCount())
        : TORBCustomMultithreadedSorter(count, processorCount), FComparer(std::move(comparer)), FItems(items) {}

    // Nothing for count <= 1.
    static void Sort(T *items, int32_t count, bool multithreaded, TCompare comparer) {
        if (count <= 1) return;
        TORBMultithreadedSorter sorter(items, count, std::move(comparer));
        sorter.Execute(multithreaded);
    }

protected:
    // One scratch block of Count items serves every merge of the sort.
    void MergeChunks() override {
        FBuffer.reset(new T[Count()]);
        TORBCustomMultithreadedSorter::MergeChunks();
        FBuffer.reset();
    }

    // Merges the sorted runs lo..mid and mid + 1..hi through the scratch block; on equal
    // keys the right item goes first. When the compare raises, the items not yet placed
    // go back into the free places before the exception leaves.
    void Merge(int32_t lo, int32_t mid, int32_t hi) override {
        T *buffer = FBuffer.get();
        MoveItems(FItems + lo, buffer + lo, hi - lo + 1);
        int32_t left = lo, right = mid + 1, out = lo;
        // The rest goes back also when a comparison raises, so no item is lost.
        obWithFinally(
            [&] {
                while (left <= mid && right <= hi) {
                    if (FComparer(buffer[left], buffer[right]) >= 0) {
                        FItems[out++] = std::move(buffer[right++]);
                    } else {
                        FItems[out++] = std::move(buffer[left++]);
                    }
                }
            },
            [&] { MoveRest(buffer, left, mid, right, hi, out); });
    }

    // The library's bounded quicksort, which stays inside the chunk even when the comparer
    // is inconsistent.
    void QuickSort(int32_t l, int32_t r) override {
        obQuickSort(FItems + l, r - l + 1, [this](const T &a, const T &b) { return FComparer(a, b) < 0; });
    }

    const TCompare FComparer;

private:
    static void MoveItems(T *source, T *dest, int32_t count) {
        if (count <= 0) return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            FastMove(source, dest, count * static_cast<int32_t>(sizeof(T)));
        } else {
            std::move(source, source + count, dest);
        }
    }
    void MoveRest(T *buffer, int32_t left, int32_t mid, int32_t right, int32_t hi, int32_t out) {
        MoveItems(buffer + left, FItems + out, mid - left + 1);
        MoveItems(buffer + right, FItems + out + (mid - left + 1), hi - right + 1);
    }

    T *FItems;
    std::unique_ptr<T[]> FBuffer;
};

// Sorts arrays of pointers, and the platform's pointer list.
class TORBMultithreadedListSorter : public TORBMultithreadedSorter<void *, std::function<int(void *, void *)>> {
public:
    using TCompareProc = std::function<int(void *, void *)>;
    using TORBMultithreadedSorter::TORBMultithreadedSorter;

    // Nothing for count <= 1.
    static void Sort(void **items, int32_t count, bool multithreaded, TCompareProc compare);
    // Reorders the list's items in place (by exchanges, so the list is told of no change).
    static void Sort(TList *list, TCompareProc compare, bool multithreaded);
};
