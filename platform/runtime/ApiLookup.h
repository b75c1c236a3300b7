// ApiLookup.h — optional system functions, found at run time. The function type comes from
// the SDK's own declaration where there is one, so a lookup cannot disagree with it:
//     auto getDpi = obGetApi<decltype(&GetDpiForMonitor)>(L"shcore.dll", "GetDpiForMonitor");
//     if (getDpi) getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y);
// Only functions without an SDK declaration (Wine's own, the native layer's) spell their type.
#pragma once

#include <type_traits>
#include <windows.h>

#include <shellscalingapi.h>

// The entry point name of module typed as TFunc; nullptr when module is null or lacks it.
template <typename TFunc> TFunc obGetApi(HMODULE module, const char *name) noexcept {
    static_assert(std::is_function_v<std::remove_pointer_t<TFunc>>, "TFunc is a function pointer type");
    if (!module) return nullptr;
    return reinterpret_cast<TFunc>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// A system library by name, loaded from the system folder only: a library of that name
// beside the program (an installer runs from a downloads folder) must never be taken. Kept
// loaded for the life of the process; nullptr when it cannot be loaded.
HMODULE obLoadSystemLibrary(const wchar_t *moduleName) noexcept;

// The same from a system library by name: one the process has loaded already, else loaded
// now from the system folder and kept (the function found must stay valid).
template <typename TFunc> TFunc obGetApi(const wchar_t *moduleName, const char *name) noexcept {
    HMODULE module = GetModuleHandleW(moduleName);
    if (!module) module = obLoadSystemLibrary(moduleName);
    return obGetApi<TFunc>(module, name);
}

// Functions more than one unit looks up, looked up here once.
// shcore's per-monitor DPI (Windows 8.1 on); nullptr before.
decltype(&GetDpiForMonitor) obGetDpiForMonitorApi() noexcept;
