// Throughput of the library's hashes over one 64 MiB buffer, beside a plain memcpy of the
// same buffer as the machine's yardstick. Prints MB/s (10^6 bytes per second), best of a
// few runs each. Not a test: it never fails on speed.
#include "BenchSupport.h"
#include "ORB.Hashes.h"
#include "ORB.Modules.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr size_t kBufferSize = 64u << 20;
constexpr int kRuns = 5;

// Best rate over kRuns runs of work, in MB/s.
double BestRate(const std::function<void()> &work) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const double start = BenchSeconds();
        work();
        const double elapsed = BenchSeconds() - start;
        if (elapsed > 0) best = std::max(best, kBufferSize / elapsed / 1e6);
    }
    return best;
}

std::wstring HashOnce(TORBHashClass hash, const std::vector<uint8_t> &buffer) {
    TORBHashState state = 0;
    hash->Initialize(state);
    hash->Update(state, buffer.data(), static_cast<uint32_t>(buffer.size()));
    const TORBHashValue value = hash->Finalize(state);
    if (auto *text = std::get_if<std::wstring>(&value)) return *text;
    if (auto *u = std::get_if<uint32_t>(&value)) return std::to_wstring(*u);
    return std::to_wstring(std::get<int32_t>(value));
}
} // namespace

int main() {
    obInitializeModules();
    std::vector<uint8_t> source(kBufferSize), target(kBufferSize);
    std::mt19937 random(42);
    for (auto &b : source) b = static_cast<uint8_t>(random());

    const double copyRate = BestRate([&] { std::memcpy(target.data(), source.data(), kBufferSize); });
    std::printf("%-8s %9.1f MB/s (check byte %u)\n", "memcpy", copyRate, target[kBufferSize / 2]);

    struct Entry {
        const char *name;
        TORBHashClass hash;
    };
    const Entry entries[] = {
        {"CRC-32", &TORBHashCRC32::Class},
        {"MD5", &TORBHashMD5::Class},
        {"lookup3", &TORBHashBobJenkins::Class},
    };
    for (const auto &e : entries) {
        std::wstring result;
        const double rate = BestRate([&] { result = HashOnce(e.hash, source); });
        std::printf("%-8s %9.1f MB/s  %5.1f%% of memcpy  (%ls)\n", e.name, rate, 100.0 * rate / copyRate,
                    result.c_str());
    }
    obFinalizeModules();
    return 0;
}
