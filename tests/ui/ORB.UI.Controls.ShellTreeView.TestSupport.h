// ORB.UI.Controls.ShellTreeView.TestSupport.h — what the shell tree and folder browser tests
// share: COM on the test's thread and a temporary folder made fresh for each test and removed
// after it.
#pragma once

#include "ORB.Utils.FileSystem.Search.h"

#include "Handles.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace test_shell {

class TTempFolder {
public:
    TTempFolder() {
        FCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        static int counter = 0;
        // A long path name: the shell answers with long names, GetTempPath may give a short one.
        wchar_t longTemp[MAX_PATH + 1];
        if (GetLongPathNameW(temp, longTemp, MAX_PATH + 1) == 0) wcscpy(longTemp, temp);
        Path = std::wstring(longTemp) + L"QIRO.Tests.ShellTree." + std::to_wstring(GetCurrentProcessId()) + L"." +
               std::to_wstring(++counter);
        obDeleteDirectory(Path + L"\\", true);
        EXPECT_TRUE(CreateDirectoryW(Path.c_str(), nullptr));
    }
    ~TTempFolder() {
        EXPECT_TRUE(obDeleteDirectory(Path + L"\\", true)) << "the test folder stays behind";
        if (SUCCEEDED(FCom)) CoUninitialize();
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    // A sub-folder (relative name), hidden on request; its full path.
    std::wstring Dir(const std::wstring &name, bool hidden = false) const {
        const std::wstring path = Path + L"\\" + name;
        EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << "cannot create the test folder";
        if (hidden) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        return path;
    }
    std::wstring File(const std::wstring &name) const {
        const std::wstring path = Path + L"\\" + name;
        const TFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        EXPECT_TRUE(file) << "cannot create the test file";
        return path;
    }

    std::wstring Path; // without trailing backslash

private:
    HRESULT FCom = E_FAIL;
};

} // namespace test_shell
