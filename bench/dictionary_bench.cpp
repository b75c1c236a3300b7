// Insertion and lookup cost of the library's dictionary at growing sizes, beside
// std::unordered_map with the same keys as the yardstick. Prints nanoseconds per
// operation, best of a few runs; amortized constant time shows as flat columns. Not a
// test: it never fails on speed.
#include "BenchSupport.h"
#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Modules.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

namespace {
constexpr int kRuns = 3;

// Best time over kRuns runs of work, in nanoseconds per operation.
double BestNanoseconds(size_t operations, const std::function<void()> &work) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        const double start = BenchSeconds();
        work();
        best = std::min(best, BenchSeconds() - start);
    }
    return best * 1e9 / static_cast<double>(operations);
}

std::vector<int32_t> RandomKeys(size_t count) {
    std::mt19937 random(20240607);
    std::vector<int32_t> keys(count);
    for (auto &key : keys) key = static_cast<int32_t>(random());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}
} // namespace

int main() {
    obInitializeModules();
    std::printf("%10s %14s %14s %14s %14s\n", "entries", "add ns", "lookup ns", "std add ns", "std lookup ns");
    int64_t checksum = 0;
    for (size_t size : {1000u, 10000u, 100000u, 1000000u}) {
        const std::vector<int32_t> keys = RandomKeys(size);
        const size_t n = keys.size();
        const double add = BestNanoseconds(n, [&] {
            TORBDictionary<int32_t, int32_t> dictionary;
            for (int32_t key : keys) dictionary.Add(key, key);
            checksum += dictionary.Count();
        });
        TORBDictionary<int32_t, int32_t> filled;
        for (int32_t key : keys) filled.Add(key, key);
        const double lookup = BestNanoseconds(n, [&] {
            int32_t value = 0;
            for (int32_t key : keys) checksum += filled.TryGetValue(key, value) ? value : 0;
        });
        const double stdAdd = BestNanoseconds(n, [&] {
            std::unordered_map<int32_t, int32_t> map;
            for (int32_t key : keys) map.emplace(key, key);
            checksum += static_cast<int64_t>(map.size());
        });
        std::unordered_map<int32_t, int32_t> stdFilled(keys.size());
        for (int32_t key : keys) stdFilled.emplace(key, key);
        const double stdLookup = BestNanoseconds(n, [&] {
            for (int32_t key : keys) checksum += stdFilled.find(key)->second;
        });
        std::printf("%10zu %14.1f %14.1f %14.1f %14.1f\n", n, add, lookup, stdAdd, stdLookup);
    }
    std::printf("(checksum %lld)\n", static_cast<long long>(checksum));
    obFinalizeModules();
    return 0;
}
