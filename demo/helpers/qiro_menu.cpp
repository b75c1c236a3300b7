// qiro_menu32.dll — the demo product's stand-in for its shell-menu library. The real one
// registers the player's context menu with the shell; this one records every call of its
// registration entry points as a line with the entry point's name in a log named after
// itself ("qiro_menu32.log") beside itself, and reports success.
#include "DemoLog.h"

#include "Boundary.h"

namespace {
HMODULE gModule = nullptr;

// Nothing may unwind into the caller, which is another module.
HRESULT Record(const wchar_t *entryPoint) noexcept {
    HRESULT result = E_FAIL;
    obDropExceptions([&] {
        const std::wstring log = demo::LogNamedAfter(gModule);
        if (!log.empty() && demo::AppendLine(log, entryPoint)) result = S_OK;
    });
    return result;
}
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gModule = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() { return Record(L"DllRegisterServer"); }

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() { return Record(L"DllUnregisterServer"); }
