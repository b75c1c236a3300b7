// TestSupport.h — fixtures shared by the test executables.
#pragma once

#include "Object.h"

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temp folder, removed with everything in it afterwards.
class TTempFolder {
public:
    explicit TTempFolder(const std::wstring &prefix = L"qiro");
    ~TTempFolder();
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    const std::wstring &Path() const { return FPath; }
    // The full path of `name` inside the folder (sub-folders allowed, not created).
    std::wstring File(const std::wstring &name) const { return FPath + L"\\" + name; }
    // Writes the bytes to `name` (creating sub-folders) and returns its full path.
    std::wstring Write(const std::wstring &name, const std::vector<uint8_t> &bytes) const;
    std::wstring Write(const std::wstring &name, const std::string &bytes) const;

private:
    std::wstring FPath;
};

class TMemoryStream;

// A memory stream holding `bytes`, positioned at `position`.
TOwned<TMemoryStream> MemoryStreamOf(const std::vector<uint8_t> &bytes, int64_t position = 0);

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::wstring &path);
