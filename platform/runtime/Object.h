// Object.h — the object root of the class hierarchy: construction and destruction hooks,
// owning pointers, run-time class names and interface queries.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TObject;

// Destroys objects the way their classes expect: BeforeDestruction() runs on the whole
// object first, then the virtual destructor. Classes whose destructor needs that order
// declare it protected, so that a plain `delete` or a stack instance does not compile.
// When BeforeDestruction refuses (raises) as an owner goes out of scope, the object is left
// alive and the refusal goes to the application's exception handler (Boundary.h).
struct TObjectDeleter {
    void operator()(TObject *obj) const noexcept;
    static void Destroy(TObject *obj); // BeforeDestruction may raise; the object is then left intact
    // Destroy for count objects, from the last to the first, but the destructors (and so the
    // memory going back) run after the last BeforeDestruction, from the first to the last: a
    // heap handed many blocks back in the reverse of the order it gave them out pays for it (a
    // heap that returns memory at its end returns it once per step). When a BeforeDestruction
    // raises, that object and the ones before it are left intact; the ones after it are freed.
    static void DestroyLastFirst(TObject *const *objects, std::size_t count);

private:
    static void DeleteOnly(TObject *obj) noexcept;
    template <typename T> friend void Free(std::unique_ptr<T, TObjectDeleter> &owned);
};

template <typename T> using TOwned = std::unique_ptr<T, TObjectDeleter>;

class TObject {
public:
    TObject() = default;
    TObject(const TObject &) = delete;
    TObject &operator=(const TObject &) = delete;
    virtual ~TObject() = default;

    // Called by New<T>() once the most-derived constructor has finished, so virtual calls reach overrides.
    virtual void AfterConstruction() {}
    // Called before the destructor, on the whole object; may raise to refuse destruction.
    virtual void BeforeDestruction() {}

    virtual bool Equals(const TObject *other) const { return other == this; }

    // The class name as declared ("TORBByteBuffer"), without namespaces or template arguments.
    std::wstring ClassName() const;

    template <typename T> bool InheritsFrom() const { return dynamic_cast<const T *>(this) != nullptr; }

    friend struct TObjectDeleter;
};

// Constructs a T, runs its AfterConstruction() and hands ownership to the caller.
template <typename T, typename... Args> TOwned<T> New(Args &&...args) {
    TOwned<T> obj(new T(std::forward<Args>(args)...));
    obj->AfterConstruction();
    return obj;
}

// Destroys an owned object explicitly. Unlike letting the owner go out of scope, this
// lets a refusal from BeforeDestruction() reach the caller; the object then stays owned.
template <typename T> void Free(std::unique_ptr<T, TObjectDeleter> &owned) {
    if (!owned) return;
    owned->BeforeDestruction();
    TObjectDeleter::DeleteOnly(owned.release());
}

// Destroys an object through its hooks; nothing for nullptr.
void FreeObject(TObject *obj);
// Frees the objects (none nil) from the last to the first, as TObjectDeleter::DestroyLastFirst.
template <typename T> void FreeObjectsLastFirst(const std::vector<T *> &objects) {
    const std::vector<TObject *> base(objects.begin(), objects.end());
    TObjectDeleter::DestroyLastFirst(base.data(), base.size());
}

// Interface query for interfaces that are plain abstract classes.
template <typename I, typename T> I *Supports(T *obj) { return dynamic_cast<I *>(obj); }
