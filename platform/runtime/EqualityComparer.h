// EqualityComparer.h — equality and hash codes of values, as the hashed containers need
// them. Two values that a comparer calls equal must get the same hash code from it.
#pragma once

#include "ClassInfo.h"
#include "Hash.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

template <typename T> class IEqualityComparer {
public:
    virtual ~IEqualityComparer() = default;
    virtual bool Equals(const T &left, const T &right) const = 0;
    virtual int32_t GetHashCode(const T &value) const = 0;
};

// Hash code of a byte range: Bob Jenkins' lookup3 with seed 0.
inline int32_t obHashBytes(const void *data, size_t length) {
    return static_cast<int32_t>(BobJenkinsHash(data, static_cast<uint32_t>(length), 0));
}

// The default equality of a type: strings by their code units, class references
// (TClass) by the class they name, smart references by identity, other
// trivially copyable values (numbers, pointers, plain records) by their bytes.
template <typename T> bool DefaultEquals(const T &left, const T &right) {
    if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>) {
        return left == right;
    } else if constexpr (std::is_same_v<T, TClass>) {
        return SameClass(left, right);
    } else if constexpr (requires { left.get(); }) {
        return left.get() == right.get();
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "no default equality for this type: pass a comparer");
        return std::memcmp(&left, &right, sizeof(T)) == 0;
    }
}

template <typename T> int32_t DefaultHashCode(const T &value) {
    if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>) {
        return obHashBytes(value.data(), value.size() * sizeof(typename T::value_type));
    } else if constexpr (std::is_same_v<T, TClass>) {
        if (!value) return 0; // by name, as SameClass compares
        const char *name = value->name();
        return obHashBytes(name, std::strlen(name));
    } else if constexpr (requires { value.get(); }) {
        auto pointer = value.get();
        return obHashBytes(&pointer, sizeof(pointer));
    } else {
        static_assert(std::is_trivially_copyable_v<T>, "no default hash code for this type: pass a comparer");
        return obHashBytes(&value, sizeof(T));
    }
}

template <typename T> class TDefaultEqualityComparer final : public IEqualityComparer<T> {
public:
    bool Equals(const T &left, const T &right) const override { return DefaultEquals(left, right); }
    int32_t GetHashCode(const T &value) const override { return DefaultHashCode(value); }
    static std::shared_ptr<IEqualityComparer<T>> Instance() {
        static const std::shared_ptr<IEqualityComparer<T>> instance = std::make_shared<TDefaultEqualityComparer<T>>();
        return instance;
    }
};
