// Pair.h — the key and value record of the associative containers.
#pragma once

template <typename K, typename V> struct TPair {
    K Key{};
    V Value{};
    bool operator==(const TPair &) const = default;
};
