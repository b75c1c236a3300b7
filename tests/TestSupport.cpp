/*
 * Implements the temporary folder and memory-stream helpers declared in TestSupport.h, plus the
 * hang check that runs a procedure on its own thread.
 */
#include "TestSupport.h"

#include "Streams.h"
#include "Thread.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {
// Shared by all TTempFolder objects, so two folders made in the same process and tick still get
// distinct names.
std::atomic<int> gFolderCounter = 0;
}

TTempFolder::TTempFolder(const std::wstring &prefix) {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    // With prefix "qiro-test", process 1234, tick 5000 and the first folder, this gives the temp
    // folder plus "qiro-test-1234-5000-1\".
    FPath = std::wstring(base) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++gFolderCounter) + L"\\";
    test_files::MakeFolder(FPath);
}

TTempFolder::~TTempFolder() { test_files::RemoveTree(FPath); }

std::wstring TTempFolder::Write(const std::wstring &name, const std::vector<uint8_t> &bytes) const {
    const std::wstring path = File(name);
    std::error_code ignored;
    // Errors are ignored here: a missing parent makes WriteBytes fail, which throws below.
    std::filesystem::create_directories(std::filesystem::path(test_files::Extended(path)).parent_path(), ignored);
    // A fixture that could not be written would make the test check the wrong thing.
    if (!test_files::WriteBytes(path, bytes)) throw std::runtime_error("cannot write a test file");
    return path;
}

std::wstring TTempFolder::Write(const std::wstring &name, const std::string &bytes) const {
    return Write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TOwned<TMemoryStream> MemoryStreamOf(const std::vector<uint8_t> &bytes, int64_t position) {
    auto stream = New<TMemoryStream>();
    // Writing leaves the position at the end, so it is set afterwards.
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(position);
    return stream;
}

void SetStreamContent(TMemoryStream &stream, const std::string &bytes) {
    stream.Clear();
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
}

std::vector<uint8_t> MemoryContent(TCustomMemoryStream &stream) {
    auto *bytes = static_cast<const uint8_t *>(stream.Memory());
    return std::vector<uint8_t>(bytes, bytes + stream.Size());
}

bool FinishesWithin(std::function<void()> proc, std::chrono::milliseconds bound) {
    TKernelHandle thread = obStartThread(std::move(proc));
    // A timeout or a failed wait both give false.
    return WaitForSingleObject(thread.Get(), static_cast<DWORD>(bound.count())) == WAIT_OBJECT_0;
}
