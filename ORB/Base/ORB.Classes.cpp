/*
 * Implements the root classes' shared machinery: an interlocked reference count that frees the
 * object when it drops to zero, a destruction check that refuses while references remain, the
 * destroying flag, and a lock counter that collects change bits and passes their union to
 * DoChanged whenever no lock is held.
 */
#include "ORB.Classes.h"

#include "Exceptions.h"

namespace {
const wchar_t kInvalidPointer[] = L"Invalid Pointer";
}

int32_t TORBInterfacedObject::_AddRef() { return InterlockedIncrement(&FRefCount); }

int32_t TORBInterfacedObject::_Release() {
    LONG count = InterlockedDecrement(&FRefCount);
    // FreeObject runs only for the call that brings the count to exactly 0.
    if (count == 0) FreeObject(this);
    return count;
}

void TORBInterfacedObject::AfterConstruction() { InterlockedDecrement(&FRefCount); }

void TORBInterfacedObject::BeforeDestruction() {
    if (FRefCount != 0) throw Exception(kInvalidPointer);
    TObject::BeforeDestruction();
}

void TORBUnknownPersistent::BeforeDestruction() {
    FIsDestroying = true;
    TPersistent::BeforeDestruction();
}

void TORBLockablePersistent::BeginUpdate() { ++FLockCount; }

void TORBLockablePersistent::EndUpdate() {
    --FLockCount;
    if (FLockCount == 0 && FChanges != 0) Changed(FChanges);
}

void TORBLockablePersistent::CancelUpdate() {
    FChanges = 0;
    EndUpdate();
}

void TORBLockablePersistent::Changed(uint8_t changes) {
    FChanges |= changes;
    // While locked, only the union grows; the EndUpdate that brings the count back to 0 delivers
    // it.
    if (FLockCount != 0) return;
    uint8_t taken = FChanges;
    FChanges = 0; // emptied first: a handler that changes the object again gets its own call
    DoChanged(taken);
}

void TORBLockablePersistent::Assign(const TPersistent *source) {
    // Assigning an object to itself returns before any lock is opened, so it reports no change.
    if (source == this) return;
    obWithUpdate(*this, [&] { DoAssign(source); });
}

void TORBLockablePersistent::DoAssign(const TPersistent *source) {
    if (source) TPersistent::Assign(source);
}
