/*
 * Sorts an array by cutting it into neighbouring chunks, quicksorting each chunk as a thread-pool
 * work item, and then merging neighbouring runs pairwise, pass by pass, until one run is left.
 * Execute picks this path or a single quicksort on the calling thread. Each phase goes through
 * RunPhase: it sets FPending to the task count, queues the items and waits on FEvent, and the item
 * that brings FPending to zero signals it. FChunks carries the run bounds from one pass to the
 * next, and FError keeps the phase's first exception.
 */
#include "ORB.Threading.Sorting.h"
#include "Finally.h"

int32_t TORBCustomMultithreadedSorter::ChunkCountFor(int32_t processorCount) {
    if (processorCount == 1) return 1;
    if (processorCount == 2 || processorCount == 3) return 8;
    return 16;
}

TORBCustomMultithreadedSorter::TORBCustomMultithreadedSorter(int32_t count, int32_t processorCount)
    : FCount(count), FProcessorCount(processorCount) {}

void TORBCustomMultithreadedSorter::Execute(bool multithreaded) {
    if (FCount < 2) return;
    int32_t chunkCount = ChunkCountFor(FProcessorCount);
    if (multithreaded && chunkCount > 1 && chunkCount < FCount && FCount >= kMinParallelCount) {
        SortInParallel(chunkCount);
    } else {
        QuickSort(0, FCount - 1);
    }
}

// Chunks of Count div chunkCount items each, the first Count mod chunkCount one larger.
void TORBCustomMultithreadedSorter::SortInParallel(int32_t chunkCount) {
    FEvent = New<TORBEvent>(true, false);
    FChunks.resize(chunkCount);
    // For example, FCount 103 and 16 chunks give size 6 and larger 7, so chunks 0..6 hold 7 items
    // and chunks 7..15 hold 6 (49 + 54 = 103).
    int32_t size = FCount / chunkCount, larger = FCount % chunkCount, lo = 0;
    for (int32_t i = 0; i < chunkCount; ++i) {
        int32_t length = size + (i < larger ? 1 : 0);
        FChunks[i] = {this, lo, lo + length - 1};
        lo += length;
    }
    RunPhase(FChunks, chunkCount, &SortChunkItem);
    MergeChunks();
    FEvent.reset();
}

void TORBCustomMultithreadedSorter::MergeChunks() {
    for (int32_t half = static_cast<int32_t>(FChunks.size()) / 2; half > 0; half /= 2) {
        FMergeTasks.resize(half);
        for (int32_t i = 0; i < half; ++i)
            FMergeTasks[i] = {FChunks[2 * i + 1].Hi, FChunks[2 * i].Hi, this, FChunks[2 * i].Lo};
        RunPhase(FMergeTasks, half, &MergeItem);
        // The merged run i becomes chunk i for the next pass. With 16 chunks the passes run 8, 4,
        // 2 and then 1 merge.
        for (int32_t i = 0; i < half; ++i) FChunks[i] = {this, FMergeTasks[i].Lo, FMergeTasks[i].Hi};
        FChunks.resize(half);
    }
}

template <typename TTask>
void TORBCustomMultithreadedSorter::RunPhase(std::vector<TTask> &tasks, int32_t count, LPTHREAD_START_ROUTINE proc) {
    FEvent->ResetEvent();
    FPending = count;
    for (int32_t i = 0; i < count; ++i) {
        obWithRollback([&] { obQueueWorkItem(proc, &tasks[i]); },
                       [&] {
                           // Item i and those after it were never queued, so their count is taken
                           // off at once. The wait keeps tasks and this alive until the items
                           // already queued have finished.
                           FinishTasks(count - i); // the tasks that will never run
                           FEvent->WaitForNoSync(INFINITE);
                       });
    }
    // No pumping while the items are half sorted: a queued call could reach them.
    FEvent->WaitForNoSync(INFINITE);
    FError.Rethrow();
}

void TORBCustomMultithreadedSorter::FinishTasks(int32_t count) noexcept {
    // fetch_sub returns the old value; equal to count means the counter just reached zero.
    if (FPending.fetch_sub(count) == count) FEvent->SetEvent();
}

DWORD WINAPI TORBCustomMultithreadedSorter::SortChunkItem(void *task) noexcept {
    const TChunk &chunk = *static_cast<TChunk *>(task);
    TORBCustomMultithreadedSorter *sorter = chunk.Sorter;
    sorter->FError.Capture([&] { sorter->QuickSort(chunk.Lo, chunk.Hi); });
    // Runs after the exception is captured, so a failing item still counts down and the waiter
    // wakes.
    sorter->FinishTasks(1);
    return 0;
}

DWORD WINAPI TORBCustomMultithreadedSorter::MergeItem(void *task) noexcept {
    const TMergeTask &merge = *static_cast<TMergeTask *>(task);
    TORBCustomMultithreadedSorter *sorter = merge.Sorter;
    sorter->FError.Capture([&] { sorter->Merge(merge.Lo, merge.Mid, merge.Hi); });
    sorter->FinishTasks(1);
    return 0;
}

void TORBMultithreadedListSorter::Sort(void **items, int32_t count, bool multithreaded, TCompareProc compare) {
    TORBMultithreadedSorter::Sort(items, count, multithreaded, std::move(compare));
}

namespace {
struct TListSlot {
    void *Item;
    int32_t Index; // where the item stood before the sort
};
} // namespace

// The items are sorted together with their old places; the list then follows that
// permutation cycle by cycle through Exchange, which moves items without notifications.
void TORBMultithreadedListSorter::Sort(TList *list, TCompareProc compare, bool multithreaded) {
    int32_t count = list->Count();
    if (count <= 1) return;
    std::vector<TListSlot> slots(count);
    for (int32_t i = 0; i < count; ++i) slots[i] = {list->Get(i), i};
    auto compareSlots = [&compare](const TListSlot &a, const TListSlot &b) { return compare(a.Item, b.Item); };
    TORBMultithreadedSorter<TListSlot, decltype(compareSlots)>::Sort(slots.data(), count, multithreaded, compareSlots);
    std::vector<bool> placed(count);
    for (int32_t start = 0; start < count; ++start) {
        int32_t at = start;
        // Follows one cycle of the permutation. For Index [2,0,1] on A,B,C: Exchange(0,2) gives
        // C,B,A; Exchange(2,1) gives C,A,B; slot 1 then points back to start.
        while (!placed[at] && slots[at].Index != start) {
            list->Exchange(at, slots[at].Index);
            placed[at] = true;
            at = slots[at].Index;
        }
        placed[at] = true;
    }
}
