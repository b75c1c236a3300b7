// StackTrace.h — the return addresses of a call stack, captured cheaply where an exception
// is raised and rendered as text only when someone asks (the worker thread's error list).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class TStackTrace {
public:
    static constexpr uint16_t kMaxFrames = 32;

    // The callers of the function that calls Capture, innermost first, after skipping
    // framesToSkip of them; at most kMaxFrames. Empty where the stack cannot be walked.
    static TStackTrace Capture(uint32_t framesToSkip = 0) noexcept;

    uint16_t Count() const { return FCount; }
    const void *Frame(uint16_t index) const { return index < FCount ? FFrames[index] : nullptr; }

    // One line per frame, joined by CR LF: the module's file name, "+" and the frame's
    // offset in it as eight hexadecimal digits ("setup.exe+0001A2C4"); an address outside
    // every module is written as "?+" and the address. Empty for an empty trace.
    std::wstring ToString() const;

private:
    uint16_t FCount = 0;
    void *FFrames[kMaxFrames] = {};
};

// The trace text of an exception: the frames captured when one of ours was raised; empty
// for foreign exceptions and for nullptr.
std::wstring StackTraceText(const std::exception_ptr &error);
