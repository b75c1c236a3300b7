// Generics.h — comparers and collection notifications shared by the generic containers.
#pragma once

#include "Object.h"

#include <compare>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

// What happened to an item of a generic container. The containers send only the
// completed kinds (added, extracted, removed); the others keep their ordinal values.
enum class TCollectionNotification {
    cnAdding = 0,
    cnAdded = 1,
    cnExtracting = 2,
    cnExtracted = 3,
    cnDeleting = 4,
    cnRemoved = 5
};

// Three-way comparison: negative, 0 or positive.
template <typename T> class IComparer {
public:
    virtual ~IComparer() = default;
    virtual int Compare(const T &left, const T &right) const = 0;
};

// The default order of a type: references by identity, numbers by value, strings by code
// unit, other comparable types by their operators, plain records by their bytes.
template <typename T> int DefaultCompare(const T &left, const T &right) {
    if constexpr (std::is_pointer_v<T>) {
        return std::less<T>()(left, right) ? -1 : std::less<T>()(right, left) ? 1 : 0;
    } else if constexpr (requires { left.Get(); }) {
        return DefaultCompare(left.Get(), right.Get()); // smart references compare by identity
    } else if constexpr (std::three_way_comparable<T>) {
        auto order = left <=> right;
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    } else if constexpr (requires { left < right; }) {
        return left < right ? -1 : right < left ? 1 : 0;
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "no default order for this type: pass a comparer");
        return std::memcmp(&left, &right, sizeof(T));
    }
}

template <typename T> class TDefaultComparer final : public IComparer<T> {
public:
    int Compare(const T &left, const T &right) const override { return DefaultCompare(left, right); }
    static std::shared_ptr<IComparer<T>> Instance() {
        static const std::shared_ptr<IComparer<T>> instance = std::make_shared<TDefaultComparer<T>>();
        return instance;
    }
};

// Wraps a comparison procedure as a comparer.
template <typename T> class TDelegatedComparer final : public IComparer<T> {
public:
    using TCompareProc = std::function<int(const T &, const T &)>;
    explicit TDelegatedComparer(TCompareProc proc) : FProc(std::move(proc)) {}
    int Compare(const T &left, const T &right) const override { return FProc(left, right); }

private:
    TCompareProc FProc;
};

// The root of interfaces implemented by library objects: not reference counted, queried
// with Supports<I>(), never deleted through the interface.
class IInterface {
protected:
    virtual ~IInterface() = default;
};
