// Opening an IPK5 package of real binaries: the reader's open (LZMA decode through the
// stream wrapper, unscrambling, CRC-32) beside the LZMA SDK's own one-call decode of the
// same raw stream into a ready buffer, the floor any wrapper stands on. Also prints the
// packing time and ratio. Best of a few runs; MB/s are 10^6 unpacked bytes per second.
// Not a test: it never fails on speed.
//   ipk5_bench [FOLDER]   default: Wine's 32-bit DLLs, about 64 MiB of them
#include "BenchSupport.h"
#include "Lzma.h"
#include "ORB.Hashes.h"
#include "ORB.Modules.h"
#include "Setup.Core.Package.h"

#include <LzmaDec.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
const wchar_t kDefaultFolder[] = L"Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows";
constexpr int64_t kTargetSize = int64_t(64) << 20;
constexpr int32_t kLevel = 5;
constexpr int kRuns = 7;

double SecondsOf(const std::function<void()> &work) {
    const double start = BenchSeconds();
    work();
    return BenchSeconds() - start;
}

// DLL names of the folder in name order, as many as make up kTargetSize bytes.
std::vector<std::wstring> PickFiles(const std::wstring &folder) {
    std::vector<std::wstring> picked;
    for (const auto &file : BenchPickDlls(folder, kTargetSize)) picked.push_back(file.first);
    return picked;
}

void *SdkAlloc(void *, size_t size) { return std::malloc(size); }
void SdkFree(void *, void *address) { std::free(address); }
} // namespace

int main(int argc, char **argv) {
    obInitializeModules();
    std::wstring folder = kDefaultFolder;
    if (argc > 1) folder = std::wstring(argv[1], argv[1] + std::strlen(argv[1]));

    const std::vector<std::wstring> files = PickFiles(folder);
    if (files.empty()) {
        std::fprintf(stderr, "no DLLs found in %ls\n", folder.c_str());
        return 1;
    }
    auto builder = New<TSetupPackageBuilder>(kSetupPackageKey);
    for (const auto &name : files) {
        auto file = New<TFileStream>(folder + L"\\" + name, fmOpenRead | fmShareDenyWrite);
        builder->Add(file.get(), name);
    }
    const int64_t contents = builder->Data()->Size();
    auto package = New<TMemoryStream>();
    const double start = BenchSeconds();
    builder->Commit(package.get(), kLevel);
    const double packSeconds = BenchSeconds() - start;
    const int64_t block = builder->Data()->Size();
    builder.reset();
    std::printf("package: %zu files, %.1f MiB of contents, %.1f MiB packed at level %d (%.1f%%) in %.1f s\n",
                files.size(), contents / 1048576.0, (package->Size() - 12) / 1048576.0, kLevel,
                100.0 * double(package->Size() - 12) / double(block), packSeconds);

    // The SDK's input: the raw stream, unscrambled.
    const auto *raw = static_cast<const uint8_t *>(package->Memory()) + 12;
    std::vector<uint8_t> lzma(raw, raw + (package->Size() - 12));
    TSetupKey key;
    key.Init(kSetupPackageKey);
    key.Apply(lzma.data(), static_cast<int32_t>(lzma.size()));
    std::unique_ptr<uint8_t[]> out;
    ISzAlloc alloc = {SdkAlloc, SdkFree};
    SRes result = SZ_OK;

    // The reader's open (decode through the streams, unscramble, CRC) and the SDK's one-call
    // decode into a fresh buffer (allocated anew each time, like the reader's block), taken
    // in turns so that a busy machine slows both alike.
    const auto openOnce = [&] {
        package->SetPosition(0);
        auto reader = New<TSetupPackageReader>(package.get());
    };
    const auto sdkOnce = [&] {
        out.reset();
        out.reset(new uint8_t[static_cast<size_t>(block)]);
        SizeT outSize = static_cast<SizeT>(block);
        SizeT inSize = lzma.size() - Lzma::kPropertiesSize;
        ELzmaStatus status;
        result = LzmaDecode(out.get(), &outSize, lzma.data() + Lzma::kPropertiesSize, &inSize, lzma.data(),
                            Lzma::kPropertiesSize, LZMA_FINISH_END, &status, &alloc);
    };
    // The CRC-32 on its own, for the split of the open time.
    const auto crcOnce = [&] {
        TORBHashState state;
        TORBHashCRC32::Class.Initialize(state);
        TORBHashCRC32::Class.Update(state, out.get(), static_cast<uint32_t>(block));
        TORBHashCRC32::Class.Finalize(state);
    };
    double openSeconds = 1e9, sdkSeconds = 1e9, crcSeconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        openSeconds = std::min(openSeconds, SecondsOf(openOnce));
        sdkSeconds = std::min(sdkSeconds, SecondsOf(sdkOnce));
        crcSeconds = std::min(crcSeconds, SecondsOf(crcOnce));
    }

    const double mb = double(block) / 1e6;
    std::printf("open (decode + CRC)   %7.3f s  %7.1f MB/s\n", openSeconds, mb / openSeconds);
    std::printf("LzmaDecode (SDK)      %7.3f s  %7.1f MB/s  (result %d)\n", sdkSeconds, mb / sdkSeconds, result);
    std::printf("CRC-32 alone          %7.3f s  %7.1f MB/s\n", crcSeconds, mb / crcSeconds);
    std::printf("open / SDK decode     %7.3f    (the wrapper and CRC cost %+.1f%%)\n", openSeconds / sdkSeconds,
                100.0 * (openSeconds / sdkSeconds - 1));
    obFinalizeModules();
    return result == SZ_OK ? 0 : 1;
}
