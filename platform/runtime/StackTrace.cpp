#include "StackTrace.h"

#include "Exceptions.h"
#include "Format.h"
#include "Boundary.h"

#include <unwind.h>
#include <windows.h>

namespace {
const wchar_t kModuleFrame[] = L"%s+%.8x";
const wchar_t kLooseFrame[] = L"?+%.8x";
const wchar_t kLineBreak[] = L"\r\n";

// The file-name part of the module that holds address, and the address's offset in it.
bool FindModule(const void *address, std::wstring &name, uintptr_t &offset) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return false;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    name.assign(path, length);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
    return true;
}

struct TUnwindWalk {
    void **Frames;
    uint16_t Count;
    uint16_t Capacity;
    uint32_t Skip;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context *context, void *data) {
    auto *walk = static_cast<TUnwindWalk *>(data);
    void *address = reinterpret_cast<void *>(_Unwind_GetIP(context));
    if (!address || walk->Count >= walk->Capacity) return _URC_END_OF_STACK;
    if (walk->Skip > 0)
        --walk->Skip;
    else
        walk->Frames[walk->Count++] = address;
    return _URC_NO_REASON;
}

std::wstring FrameText(const void *address) {
    std::wstring name;
    uintptr_t offset = 0;
    if (FindModule(address, name, offset)) return Format(kModuleFrame, name, static_cast<uint32_t>(offset));
    return Format(kLooseFrame, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}
} // namespace

// The walk reads the compiler's unwind tables: the frame-pointer chain that the system's
// CaptureStackBackTrace follows is not kept in optimised 32-bit code, which gives it no
// usable frames. The walk ends at the first frame without unwind data (the system's own).
TStackTrace TStackTrace::Capture(uint32_t framesToSkip) noexcept {
    TStackTrace trace;
    TUnwindWalk walk{trace.FFrames, 0, kMaxFrames, framesToSkip + 1}; // + 1: this function itself
    _Unwind_Backtrace(&CollectFrame, &walk);
    trace.FCount = walk.Count;
    return trace;
}

std::wstring TStackTrace::ToString() const {
    std::wstring text;
    for (uint16_t i = 0; i < FCount; ++i) {
        if (i > 0) text += kLineBreak;
        text += FrameText(FFrames[i]);
    }
    return text;
}

std::wstring StackTraceText(const std::exception_ptr &error) {
    if (!error) return {};
    std::wstring text; // empty for anything but our own exceptions
    obDropExceptions([&] {
        try {
            std::rethrow_exception(error);
        } catch (const Exception &e) { text = e.StackTrace().ToString(); }
    });
    return text;
}
