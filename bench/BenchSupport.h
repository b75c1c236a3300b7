// BenchSupport.h — what the benchmark programs share: a clock, and the real binaries some of
// them measure.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Seconds on the performance counter.
inline double BenchSeconds() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The folder's DLLs (names and sizes) in name order, as many as make up about target
// bytes; a file that would overshoot it by more than a sixteenth is passed over.
inline std::vector<std::pair<std::wstring, int64_t>> BenchPickDlls(const std::wstring &folder, int64_t target) {
    std::vector<std::pair<std::wstring, int64_t>> all;
    WIN32_FIND_DATAW data;
    const TFindHandle find(FindFirstFileW((folder + L"\\*.dll").c_str(), &data));
    if (!find) return {};
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            all.emplace_back(data.cFileName, int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    } while (FindNextFileW(find.Get(), &data));
    std::sort(all.begin(), all.end());
    std::vector<std::pair<std::wstring, int64_t>> picked;
    int64_t total = 0;
    for (const auto &[name, size] : all) {
        if (total >= target) break;
        if (total + size > target + (target >> 4)) continue;
        picked.emplace_back(name, size);
        total += size;
    }
    return picked;
}
