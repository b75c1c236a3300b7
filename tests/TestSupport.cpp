#include "TestSupport.h"

#include "Streams.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {
std::atomic<int> gFolderCounter = 0;
}

TTempFolder::TTempFolder(const std::wstring &prefix) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    FPath = std::wstring(base) + prefix + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++gFolderCounter);
    std::filesystem::create_directories(FPath);
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::wstring TTempFolder::Write(const std::wstring &name, const std::vector<uint8_t> &bytes) const {
    return Write(name, std::string(bytes.begin(), bytes.end()));
}

std::wstring TTempFolder::Write(const std::wstring &name, const std::string &bytes) const {
    std::filesystem::path path(File(name));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.wstring();
}

std::vector<uint8_t> ReadFileBytes(const std::wstring &path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TOwned<TMemoryStream> MemoryStreamOf(const std::vector<uint8_t> &bytes, int64_t position) {
    auto stream = New<TMemoryStream>();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(position);
    return stream;
}
