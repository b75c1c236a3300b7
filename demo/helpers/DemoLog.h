// DemoLog.h — what the demo product's stand-in programs share: each records how it was
// called as lines of UTF-8 text appended to a log file beside itself, but only when a test
// asks for it (the environment variable QIRO_DEMO_LOGS is set and not empty): a person trying
// the demo must not find files in the installation that no run of the product put there.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include "Handles.h"

#include <string>
#include <vector>

namespace demo {

// The full name of a module (nullptr: the running executable); empty when it cannot be had.
inline std::wstring ModuleFileName(HMODULE module) {
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) return {};
    name.resize(length);
    return name;
}

// The module's folder, with its trailing backslash; empty when it cannot be had.
inline std::wstring FolderOf(HMODULE module) {
    const std::wstring own = ModuleFileName(module);
    const size_t slash = own.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : own.substr(0, slash + 1);
}

// The module's full name with its extension replaced by ".log" ("...\qiro_menu32.log").
inline std::wstring LogNamedAfter(HMODULE module) {
    std::wstring own = ModuleFileName(module);
    const size_t dot = own.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > own.find_last_of(L'\\')) own.resize(dot);
    return own.empty() ? own : own + L".log";
}

// Whether a test asked for the logs.
inline bool LogsAsked() {
    wchar_t value[2] = {};
    return GetEnvironmentVariableW(L"QIRO_DEMO_LOGS", value, 2) > 0;
}

// Appends line and CR LF to the file, creating it; false when the file cannot be written.
// Each call appends with one write, so lines of concurrent runs do not interleave. Without a
// test that asks for logs nothing is written, and that is no failure.
inline bool AppendLine(const std::wstring &fileName, const std::wstring &line) {
    if (!LogsAsked()) return true;
    const std::wstring text = line + L"\r\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    const TFileHandle file(CreateFileW(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
           written == utf8.size();
}

// The arguments that start with '/'. Only switches are taken, so a caller that passed the
// program's path unquoted (split into several arguments at its spaces) is served alike.
inline std::vector<std::wstring> SwitchList() {
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return {};
    std::vector<std::wstring> switches;
    for (int i = 1; i < count; ++i)
        if (arguments[i][0] == L'/') switches.emplace_back(arguments[i]);
    LocalFree(arguments);
    return switches;
}

// The switches separated by single spaces, as the logs record them.
inline std::wstring Switches() {
    std::wstring joined;
    for (const std::wstring &item : SwitchList()) joined += (joined.empty() ? L"" : L" ") + item;
    return joined;
}

} // namespace demo
