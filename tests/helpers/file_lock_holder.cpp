// Holds a file open without sharing, as a running program holds its own files, so that the
// end-to-end tests can meet a file that can be neither deleted nor moved:
//   file_lock_holder FILE SECONDS [read]   opens FILE, prints "locked", waits SECONDS, ends with 0
// With "read" others may still read the file (a program that maps its own code), but neither
// write, delete nor move it. Ends with 1 when the file cannot be opened.
#include "Handles.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv) {
    if (argc != 3 && argc != 4) return 2;
    const DWORD share = argc == 4 && std::wcscmp(argv[3], L"read") == 0 ? FILE_SHARE_READ : 0;
    TFileHandle file(CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)) * 1000);
    return 0;
}
