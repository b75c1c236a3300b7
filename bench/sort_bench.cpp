// Sorts 1,000,000 random strings with the multithreaded sorter and with std::sort and
// prints both times and their ratio.
#include "ORB.Modules.h"
#include "ORB.Threading.Sorting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {
const int32_t kItemCount = 1000000;
const int kTextLength = 16;

std::vector<std::wstring> RandomTexts() {
    // A fixed seed gives the same input on every run, so timings can be compared across runs.
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> letter(L'a', L'z');
    std::vector<std::wstring> texts(kItemCount);
    for (auto &text : texts) {
        text.resize(kTextLength);
        for (auto &c : text) c = static_cast<wchar_t>(letter(random));
    }
    return texts;
}

// Times one call only, with no best-of-several runs, so a single run's noise shows in the figure.
template <typename TSort> double Milliseconds(TSort sort) {
    auto start = std::chrono::steady_clock::now();
    sort();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main() {
    obInitializeModules();
    const std::vector<std::wstring> input = RandomTexts();

    // Each sorter works on its own copy of the same unsorted input, so neither sees data the other
    // has already sorted.
    std::vector<std::wstring> byLibrary = input;
    double library = Milliseconds([&] {
        // The sorter's comparison returns a three-way result (negative, zero or positive), while
        // std::sort below needs a less-than test, hence its `< 0`.
        TORBMultithreadedSorter<std::wstring>::Sort(
            byLibrary.data(), kItemCount, true,
            [](const std::wstring &a, const std::wstring &b) { return a.compare(b); });
    });

    std::vector<std::wstring> byStd = input;
    double standard = Milliseconds([&] {
        std::sort(byStd.begin(), byStd.end(),
                  [](const std::wstring &a, const std::wstring &b) { return a.compare(b) < 0; });
    });

    std::printf("items:                 %d strings of %d characters\n", kItemCount, kTextLength);
    std::printf("processors:            %d (%d chunks)\n", static_cast<int>(TThread::ProcessorCount()),
                static_cast<int>(TORBCustomMultithreadedSorter::ChunkCountFor(TThread::ProcessorCount())));
    std::printf("multithreaded sorter:  %.1f ms\n", library);
    std::printf("std::sort:             %.1f ms\n", standard);
    // A value above 1 means the multithreaded sorter was faster.
    std::printf("std::sort / sorter:    %.2f\n", standard / library);
    // Equal strings are identical, so any correct sort gives the same vector whether or not it is
    // stable.
    std::printf("same order:            %s\n", byLibrary == byStd ? "yes" : "no");
    obFinalizeModules();
    return 0;
}
