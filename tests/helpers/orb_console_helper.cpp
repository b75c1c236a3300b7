// A console program that the tests start to see how a caller deals with a real child:
//   streams N      writes N bytes to standard output ("abc...z" repeated) and N bytes to
//                  standard error ("0123456789" repeated) in alternating pieces; exit code 3
//   exit N         ends with exit code N
//   sleep MS FILE  sleeps MS milliseconds, then creates FILE
//   osversion      prints the library's version flags as "XP=0 Vista=1 ..." on one line
#include "Handles.h"
#include "ORB.Utils.Common.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {
constexpr int kStreamsExitCode = 3;
constexpr size_t kPieceSize = 1000; // not a divisor of any pipe buffer size

bool WriteAll(HANDLE handle, const std::vector<char> &bytes, size_t offset, size_t count) {
    while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(handle, bytes.data() + offset, static_cast<DWORD>(count), &done, nullptr) || done == 0)
            return false;
        offset += done;
        count -= done;
    }
    return true;
}

std::vector<char> Pattern(size_t count, const char *alphabet) {
    const size_t length = std::strlen(alphabet);
    std::vector<char> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = alphabet[i % length];
    return bytes;
}

int WriteStreams(size_t count) {
    const std::vector<char> output = Pattern(count, "abcdefghijklmnopqrstuvwxyz");
    const std::vector<char> error = Pattern(count, "0123456789");
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    for (size_t offset = 0; offset < count; offset += kPieceSize) {
        const size_t piece = std::min(kPieceSize, count - offset);
        if (!WriteAll(out, output, offset, piece) || !WriteAll(err, error, offset, piece)) return 1;
    }
    return kStreamsExitCode;
}

int SleepThenCreate(DWORD milliseconds, const wchar_t *fileName) {
    Sleep(milliseconds);
    const TFileHandle file(CreateFileW(fileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    return file ? 0 : 1;
}

int PrintVersionFlags() {
    InitializeORBUtilsCommon();
    std::printf("XP=%d Vista=%d 7=%d 7+=%d 8+=%d 10+=%d 11+=%d Wine=%d\n", IsWinXP, IsWinVistaOrLater, IsWin7,
                IsWin7OrLater, IsWin8OrLater, IsWin10OrLater, IsWin11OrLater, IsWine);
    return 0;
}
} // namespace

int wmain(int argc, wchar_t **argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"streams" && argc > 2) return WriteStreams(std::wcstoul(argv[2], nullptr, 10));
    if (mode == L"exit" && argc > 2) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
    if (mode == L"sleep" && argc > 3) return SleepThenCreate(std::wcstoul(argv[2], nullptr, 10), argv[3]);
    if (mode == L"osversion") return PrintVersionFlags();
    std::fprintf(stderr, "usage: streams N | exit N | sleep MS FILE | osversion\n");
    return 2;
}
