// ORB.ObjectLinks.h — who must hear that an object is destroyed: weak references
// (variables set to nil when the object dies) and remove listeners (told while it dies).
//
// An object can be registered when it answers IORBObjectLinksSupport (it then calls
// TORBObjectLinks::Release(this) itself before it is destroyed, as TORBComponent and
// TORBCollectionItem do) or when it is a platform component (the registry then asks for
// its free notification and releases it when that arrives).
//
// When an object's links are released, every weak reference is set to nil first; then
// the remove listeners are told, the last registered first. That runs outside the
// registry's lock on the thread that destroys the object, so a listener may register and
// unregister links from its call. Listener references never keep a listener alive.
#pragma once

#include "ORB.Classes.h"

#include <type_traits>

class IORBObjectRemoveNotify : public virtual IInterface {
public:
    // obj is being destroyed.
    virtual void Removing(TObject *obj) = 0;
};

class TORBObjectLinks {
public:
    TORBObjectLinks() = delete;

    // Adds listener to obj's links (a listener added twice is told twice). Raises
    // Exception "Object must implement the IORBObjectLinksSupport interface" for an
    // object that is neither supporting nor a component; nothing is registered then.
    static void RegisterRemoveListener(TObject *obj, IORBObjectRemoveNotify *listener);
    // Removes the first occurrence of listener from obj's links, or from every object's
    // links when obj is nil. Nothing when it was not registered.
    static void UnregisterRemoveListener(IORBObjectRemoveNotify *listener, TObject *obj = nullptr);

    // ref := obj, and ref becomes nil when obj is destroyed. Raises as RegisterRemoveListener.
    template <typename T> static void RegisterWeakReference(T *obj, T *&ref) {
        static_assert(std::is_base_of_v<TObject, T>, "weak references hold objects");
        RegisterWeakReferenceCore(obj, &ref, &ClearReference<T>);
        ref = obj;
    }
    // Forgets ref (its first registration with the object it holds), then ref := nil.
    // Nothing for a nil ref.
    template <typename T> static void UnregisterWeakReference(T *&ref) {
        static_assert(std::is_base_of_v<TObject, T>, "weak references hold objects");
        if (!ref) return;
        UnregisterWeakReferenceCore(ref, &ref);
        ref = nullptr;
    }

    // Takes obj's links out of the registry and releases them (weak references cleared,
    // listeners told). Nothing for an object without links or after the module's shut-down.
    static void Release(TObject *obj);

    // How many objects have links (empty ones included), for diagnostics.
    static int32_t LinkCount();

private:
    using TClearProc = void (*)(void *address);
    template <typename T> static void ClearReference(void *address) { *static_cast<T **>(address) = nullptr; }

    static void RegisterWeakReferenceCore(TObject *obj, void *address, TClearProc clear);
    static void UnregisterWeakReferenceCore(TObject *obj, void *address);
};

// Holds a weak reference to an object for one scope: Alive() turns false once the object is
// destroyed, and the reference is dropped again when the scope ends. For code that calls out
// (a handler, a modal loop) and must know afterwards whether the object is still there.
template <typename T> class TORBAliveGuard {
public:
    explicit TORBAliveGuard(T *obj) { TORBObjectLinks::RegisterWeakReference(obj, FRef); }
    ~TORBAliveGuard() { TORBObjectLinks::UnregisterWeakReference(FRef); }
    TORBAliveGuard(const TORBAliveGuard &) = delete;
    TORBAliveGuard &operator=(const TORBAliveGuard &) = delete;
    bool Alive() const { return FRef != nullptr; }

private:
    T *FRef = nullptr;
};

// Module start-up and shut-down, after threading. Shut-down releases the links still
// registered (their weak references are cleared and their listeners told).
void InitializeORBObjectLinks();
void FinalizeORBObjectLinks();
