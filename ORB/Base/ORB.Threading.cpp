#include "ORB.Threading.h"

#include "Exceptions.h"

#include <atomic>

namespace {
const wchar_t kSectionNotOwned[] = L"Section is not owned";
const wchar_t kNegativeRecursion[] = L"RecursionCount < 0";

// Static initialisation runs on the thread that loads the program.
const DWORD gMainThreadID = GetCurrentThreadId();
} // namespace

bool obIsMainThread() { return GetCurrentThreadId() == gMainThreadID; }

uint8_t obAtomicCmpExchangeByte(uint8_t comparand, uint8_t newValue, uint8_t &target) {
    std::atomic_ref<uint8_t> value(target);
    value.compare_exchange_strong(comparand, newValue);
    return comparand; // holds the previous value whether or not the exchange happened
}

void obQueueWorkItem(LPTHREAD_START_ROUTINE proc, void *context) {
    if (!QueueUserWorkItem(proc, context, WT_EXECUTELONGFUNCTION)) RaiseLastOSError();
}

TORBCriticalSection::TORBCriticalSection(TObject *, const wchar_t *) {}

void TORBCriticalSection::Enter() {
    DWORD self = GetCurrentThreadId();
    if (FOwnerThreadID == self) {
        ++FRecursionCount;
        return;
    }
    while (obAtomicCmpExchangeByte(0, 1, FLocked) != 0) {
        Sleep(0);
        if (obAtomicCmpExchangeByte(0, 1, FLocked) == 0) break;
        Sleep(1);
    }
    FOwnerThreadID = self;
    FRecursionCount = 1;
}

void TORBCriticalSection::Leave() {
    DWORD owner = FOwnerThreadID;
    if (owner != 0 && owner != GetCurrentThreadId()) throw EInvalidOperation(kSectionNotOwned);
    if (--FRecursionCount < 0) {
        FRecursionCount = 0; // the lock stays usable after the misuse is reported
        throw EInvalidOperation(kNegativeRecursion);
    }
    if (FRecursionCount == 0) {
        FOwnerThreadID = 0;
        std::atomic_ref<uint8_t>(FLocked).store(0, std::memory_order_release);
    }
}
