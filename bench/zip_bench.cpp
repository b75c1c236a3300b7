// The backup archive's compression level: the zip writer's parallel Deflate of real binaries
// at each zlib level, and storing them for comparison. Prints seconds and archive size per
// level; best of a few runs. Not a test: it never fails on speed.
//   zip_bench [FOLDER]   default: Wine's 32-bit DLLs, about 64 MiB of them
#include "BenchSupport.h"
#include "Zip.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {
const wchar_t kDefaultFolder[] = L"Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows";
constexpr int64_t kTargetSize = int64_t(64) << 20;
constexpr int kRuns = 3;

std::vector<TZipSource> PickFiles(const std::wstring &folder, int64_t &total) {
    std::vector<TZipSource> picked;
    total = 0;
    for (const auto &[name, size] : BenchPickDlls(folder, kTargetSize)) {
        picked.push_back({folder + L"\\" + name, L"Program\\System\\" + name});
        total += size;
    }
    return picked;
}

// Best time of kRuns writes of the archive, and its size.
void Measure(const char *what, const std::wstring &archive, const std::function<void(TZipFile &)> &add, int64_t total) {
    double best = 1e9;
    int64_t size = 0;
    for (int run = 0; run < kRuns; ++run) {
        TZipFile zip;
        const double start = BenchSeconds();
        zip.Open(archive);
        add(zip);
        zip.Close();
        best = std::min(best, BenchSeconds() - start);
        WIN32_FILE_ATTRIBUTE_DATA info{};
        GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &info);
        size = int64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    }
    std::printf("%-26s %6.3f s %7.1f MB/s  archive %6.2f MiB (%.1f %%)\n", what, best, total / best / 1e6,
                size / 1048576.0, 100.0 * size / total);
}
} // namespace

int main(int argc, char **argv) {
    std::wstring folder = kDefaultFolder;
    if (argc > 1) {
        wchar_t buffer[MAX_PATH];
        if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, buffer, MAX_PATH) > 0) folder = buffer;
    }
    int64_t total = 0;
    const std::vector<TZipSource> files = PickFiles(folder, total);
    if (files.empty()) {
        std::fprintf(stderr, "no DLLs in the folder\n");
        return 1;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring archive = std::wstring(temp) + L"zip_bench.zip";
    std::printf("%zu files, %.1f MiB\n", files.size(), total / 1048576.0);
    for (int level = 1; level <= 9; ++level) {
        const std::string what = "parallel, level " + std::to_string(level);
        Measure(
            what.c_str(), archive,
            [&](TZipFile &zip) {
                zip.SetCompressionLevel(level);
                zip.AddFiles(files, zcDeflate);
            },
            total);
    }
    Measure(
        "parallel, stored", archive, [&](TZipFile &zip) { zip.AddFiles(files, zcStored); }, total);
    DeleteFileW(archive.c_str());
    return 0;
}
