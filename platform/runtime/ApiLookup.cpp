#include "ApiLookup.h"

#include "Boundary.h"

#include <string>

HMODULE obLoadSystemLibrary(const wchar_t *moduleName) noexcept {
    wchar_t folder[MAX_PATH + 1];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return nullptr;
    HMODULE module = nullptr;
    // Without memory for the name it is as if the library were missing.
    obDropExceptions([&] { module = LoadLibraryW((std::wstring(folder, length) + L"\\" + moduleName).c_str()); });
    return module;
}

decltype(&GetDpiForMonitor) obGetDpiForMonitorApi() noexcept {
    static const auto getDpi = obGetApi<decltype(&GetDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor");
    return getDpi;
}
