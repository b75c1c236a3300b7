// qiro_menu32.dll — the demo product's stand-in for its shell-menu library. Each call of its
// registration entry points is recorded as a line with the entry point's name in a log named
// after itself ("qiro_menu32.log") beside itself; then, as the real library does,
// DllRegisterServer registers the player's context menu (its class, naming this library, and
// its handler) and DllUnregisterServer removes it. Each reports success when both are done.
#include "DemoLog.h"
#include "DemoRegistrations.h"

#include "Boundary.h"

namespace {
HMODULE gModule = nullptr;

// Nothing may unwind into the caller, which is another module.
HRESULT Record(const wchar_t *entryPoint, bool (*change)()) noexcept {
    HRESULT result = E_FAIL;
    obDropExceptions([&] {
        const std::wstring log = demo::LogNamedAfter(gModule);
        if (!log.empty() && demo::AppendLine(log, entryPoint) && change()) result = S_OK;
    });
    return result;
}

bool RegisterShellMenu() {
    const std::wstring own = demo::ModuleFileName(gModule);
    return !own.empty() && demo::WriteValues(demo::ShellMenuValues(own));
}
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gModule = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
    return Record(L"DllRegisterServer", &RegisterShellMenu);
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
    return Record(L"DllUnregisterServer", &demo::DeleteShellMenu);
}
