// ORB.Classes.h — root classes: objects that implement interfaces without reference
// counting, the reference-counted interface base, and persistent objects whose changes
// are folded into one notification by an update lock.
#pragma once

#include "Generics.h"
#include "Persistent.h"
#include "UpdateBracket.h"

#include <cstdint>
#include <windows.h>

// Folds any number of changes into one notification.
class IORBUpdateLock : public virtual IInterface {
public:
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

// Marker: only objects that answer it (or platform components) may be registered with
// the object-link registry.
class IORBObjectLinksSupport : public virtual IInterface {};

// Implements interfaces without reference counting: its owner frees it.
class TORBUnknownObject : public TObject, public virtual IInterface {};

// Reference-counted interface base. The count is 1 while the constructor runs and drops
// to 0 once New<T>() has finished, so references taken and released inside a constructor
// do not destroy the half-built object; until someone takes a reference, the creator
// owns the object as a plain object.
class TORBInterfacedObject : public TObject, public virtual IInterface {
public:
    int32_t _AddRef();  // returns the new count
    int32_t _Release(); // returns the new count; the object is destroyed when it reaches 0
    int32_t RefCount() const { return FRefCount; }

    void AfterConstruction() override;
    // Refuses with Exception "Invalid Pointer" while references are still held.
    void BeforeDestruction() override;

protected:
    TORBInterfacedObject() = default;
    ~TORBInterfacedObject() override = default;

private:
    volatile LONG FRefCount = 1;
};

// Persistent object that knows when it is being destroyed.
class TORBUnknownPersistent : public TPersistent, public virtual IInterface {
public:
    void BeforeDestruction() override;
    bool IsDestroying() const { return FIsDestroying; }

private:
    bool FIsDestroying = false;
};

// Persistent object with an update lock: changes are collected as a union of bits while
// any lock is held and delivered once, as one set, when the outermost lock is released;
// without a lock every change is delivered at once. The meaning of each bit belongs to
// the descendant.
class TORBLockablePersistent : public TORBUnknownPersistent, public IORBUpdateLock {
public:
    void BeginUpdate() override;
    void EndUpdate() override;   // delivers the pending changes once the outermost lock ends
    virtual void CancelUpdate(); // drops the pending changes, then ends the lock
    // Copies under one lock so that all changes made while copying give at most one
    // notification; the lock ends even when copying raises.
    void Assign(const TPersistent *source) override;

    int32_t LockCount() const { return FLockCount; }
    uint8_t PendingChanges() const { return FChanges; }

protected:
    void Changed(uint8_t changes);
    virtual void DoAssign(const TPersistent *source);
    virtual void DoChanged(uint8_t changes) = 0;

private:
    uint8_t FChanges = 0;
    int32_t FLockCount = 0;
};
