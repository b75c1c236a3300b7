// Set.h — a set of enumeration values (ordinals 0..63), with the usual set algebra.
#pragma once

#include <cstdint>
#include <initializer_list>

template <typename E> class TSet {
public:
    constexpr TSet() = default;
    // Duplicates are harmless, since including a value twice sets the same bit again; an empty
    // list gives the empty set.
    constexpr TSet(std::initializer_list<E> values) {
        for (E value : values) Include(value);
    }

    constexpr bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
    constexpr TSet &Include(E value) {
        FBits |= Bit(value);
        return *this;
    }
    constexpr TSet &Exclude(E value) {
        FBits &= ~Bit(value);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr uint64_t Bits() const { return FBits; }

    constexpr TSet operator+(TSet other) const { return FromBits(FBits | other.FBits); }
    // Difference: the bits of this set that other lacks.
    constexpr TSet operator-(TSet other) const { return FromBits(FBits & ~other.FBits); }
    // Intersection: the bits both sets hold.
    constexpr TSet operator*(TSet other) const { return FromBits(FBits & other.FBits); }
    constexpr TSet &operator+=(TSet other) { return *this = *this + other; }
    constexpr TSet &operator-=(TSet other) { return *this = *this - other; }
    constexpr bool operator==(const TSet &) const = default;
    // True when every member of this set is in `other`.
    constexpr bool SubsetOf(TSet other) const { return (FBits & ~other.FBits) == 0; }

    // Builds a set straight from a raw mask, as the operators do, without checking which bits name
    // values of E.
    static constexpr TSet FromBits(uint64_t bits) {
        TSet set;
        set.FBits = bits;
        return set;
    }

private:
    // The ordinal picks the bit: ordinal 3 gives 0x8.
    static constexpr uint64_t Bit(E value) {
        static_assert(sizeof(E) <= 8);
        return uint64_t{1} << static_cast<unsigned>(value);
    }
    uint64_t FBits = 0;
};
