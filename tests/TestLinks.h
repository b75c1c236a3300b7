// Links for the tests: a link at a path to a file or a folder elsewhere. Wine (8) makes
// neither junctions nor symbolic links through the Windows API, so under Wine the link is a
// host symbolic link made with the host's system call from this very process (Wine shows one
// to a folder as a folder with the reparse-point attribute, one to a file as a plain file);
// on Windows a folder gets a junction. The link goes with the object.
#pragma once

#include "ApiLookup.h"
#include "Handles.h"
#include "ORB.Utils.Common.h"
#include "ORB.Utils.FileSystem.h"

#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include <winioctl.h>

class TTestLink {
public:
    TTestLink(const std::wstring &link, const std::wstring &target) : FLink(obExcludeTrailingPathDelimiter(link)) {
        FMade = MakeHostSymlink(obExcludeTrailingPathDelimiter(target)) || MakeJunction(target);
    }
    ~TTestLink() {
        if (!FHostLink.empty())
            HostCall(kUnlink, FHostLink.c_str(), nullptr);
        else
            RemoveDirectoryW(FLink.c_str());
    }
    TTestLink(const TTestLink &) = delete;
    TTestLink &operator=(const TTestLink &) = delete;
    bool Made() const { return FMade; }

private:
    bool MakeJunction(const std::wstring &target) {
        if (!CreateDirectoryW(FLink.c_str(), nullptr)) return false;
        TFileHandle handle(CreateFileW(FLink.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const std::wstring substitute = L"\\??\\" + obExcludeTrailingPathDelimiter(target);
        const std::wstring print = obExcludeTrailingPathDelimiter(target);
        std::vector<uint8_t> buffer(16 + (substitute.size() + print.size() + 2) * 2);
        auto put16 = [&buffer](size_t at, size_t v) { buffer[at] = uint8_t(v), buffer[at + 1] = uint8_t(v >> 8); };
        put16(0, IO_REPARSE_TAG_MOUNT_POINT & 0xFFFF);
        put16(2, IO_REPARSE_TAG_MOUNT_POINT >> 16);
        put16(4, buffer.size() - 8);
        put16(10, substitute.size() * 2);
        put16(12, (substitute.size() + 1) * 2);
        put16(14, print.size() * 2);
        std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
        std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, print.c_str(), (print.size() + 1) * 2);
        DWORD done = 0;
        const bool made = handle && DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &done, nullptr);
        handle.Reset();
        if (!made) RemoveDirectoryW(FLink.c_str());
        return made;
    }

    bool MakeHostSymlink(const std::wstring &target) {
        using TUnixName = char *(CDECL *)(const wchar_t *);
        const auto unixName = obGetApi<TUnixName>(L"kernel32.dll", "wine_get_unix_file_name");
        if (!unixName) return false;
        char *unixTarget = unixName(target.c_str());
        char *unixLink = unixName(FLink.c_str());
        if (unixTarget && unixLink && HostCall(kSymlink, unixTarget, unixLink) == 0) FHostLink = unixLink;
        HeapFree(GetProcessHeap(), 0, unixTarget);
        HeapFree(GetProcessHeap(), 0, unixLink);
        return !FHostLink.empty();
    }

    // The host's symlink and unlink system calls: the 64-bit call gate for a 64-bit process.
#if defined(__x86_64__)
    static constexpr long kSymlink = 88, kUnlink = 87;
    static long HostCall(long number, const char *first, const char *second) {
        long result;
        asm volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second) : "rcx", "r11", "memory");
        return result;
    }
#else
    static constexpr long kSymlink = 83, kUnlink = 10;
    static long HostCall(long number, const char *first, const char *second) {
        long result;
        asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
        return result;
    }
#endif

    std::wstring FLink;
    std::string FHostLink;
    bool FMade = false;
};
