/*
 * Asks GetFullPathNameW for the size it needs, then fills a buffer of that size. A shorter result
 * is the path; otherwise the new size it reports is tried again.
 */
#include "FullPath.h"

#include <windows.h>

std::wstring obFullPathName(const std::wstring &path) {
    if (path.empty()) return {};
    DWORD capacity = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    while (capacity > 0) {
        std::wstring buffer(capacity, L'\0');
        const DWORD length = GetFullPathNameW(path.c_str(), capacity, buffer.data(), nullptr);
        if (length == 0) return {};
        // A length below capacity is the written length without its terminator.
        if (length < capacity) {
            buffer.resize(length);
            return buffer;
        }
        capacity = length; // the current folder changed between the two calls
    }
    return {};
}
