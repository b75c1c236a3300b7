/*
 * Captures the calling thread's return addresses and renders them as text, one frame per line: the
 * module's file name and the offset into it, or "?" and the bare address when no module holds it.
 * StackTraceText gets the trace carried by an Exception inside an exception_ptr, and empty text
 * for anything else.
 */
#include "StackTrace.h"

#include "Exceptions.h"
#include "Format.h"

#include <windows.h>

namespace {
const wchar_t kModuleFrame[] = L"%s+%.8x";
const wchar_t kLooseFrame[] = L"?+%.8x";
const wchar_t kLineBreak[] = L"\r\n";

// The file-name part of the module that holds address, and the address's offset in it.
bool FindModule(const void *address, std::wstring &name, uintptr_t &offset) {
    HMODULE module = nullptr;
    // The module is looked up without its reference count rising, so no FreeLibrary is owed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return false;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so the frame falls back to the bare form.
    if (length == 0 || length >= MAX_PATH) return false;
    name.assign(path, length);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
    return true;
}

std::wstring FrameText(const void *address) {
    std::wstring name;
    uintptr_t offset = 0;
    // Offsets and bare addresses are cut to 32 bits, so a 64-bit address loses its high half.
    if (FindModule(address, name, offset)) return Format(kModuleFrame, name, static_cast<uint32_t>(offset));
    return Format(kLooseFrame, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}
} // namespace

TStackTrace TStackTrace::Capture(uint32_t framesToSkip) noexcept {
    TStackTrace trace;
    // One more frame: this function itself.
    trace.FCount = CaptureStackBackTrace(framesToSkip + 1, kMaxFrames, trace.FFrames, nullptr);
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
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.StackTrace().ToString();
    } catch (...) {
        return {};
    }
}
