/*
 * Implements the exception family's constructors and the operating-system error helpers. Each
 * Exception stores its wide message, a UTF-8 copy for what() and a stack trace, and leaves the
 * thread's last error as it found it. RaiseLastOSError builds its message from the error code and
 * SysErrorMessage through Format.
 */
#include "Exceptions.h"

#include "Format.h"

#include <utility>
#include <windows.h>

namespace {
const wchar_t kArgumentOutOfRange[] = L"Argument out of range";
const wchar_t kOutOfMemory[] = L"Out of memory";
const wchar_t kDivByZero[] = L"Division by zero";
const wchar_t kAbstractError[] = L"Abstract Error";
const wchar_t kInvalidCast[] = L"Invalid class typecast";
const wchar_t kOperationAborted[] = L"Operation aborted";
const wchar_t kOSError[] = L"System Error.  Code: %d.\r\n%s.";
const wchar_t kUnknownOSError[] = L"A call to an OS function failed";
} // namespace

// Two passes: the first call, with a null buffer, returns the byte count needed, and the second
// fills a string of exactly that size. No terminator is written because the input length is passed
// explicitly. A failed conversion returns 0 and gives an empty string.
std::string WideToUtf8(const std::wstring &text) {
    if (text.empty()) return {};
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

// The same two-pass shape as WideToUtf8, counting UTF-16 units instead of bytes.
std::wstring Utf8ToWide(const std::string &text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

Exception::Exception(std::wstring message) {
    // Raising must not change what the failed call left in the thread's last error: handlers
    // report it.
    const DWORD lastError = GetLastError();
    FMessage = std::move(message);
    // The narrow copy is made once here so that what(), which is noexcept, can return a stable
    // pointer without converting.
    FNarrow = WideToUtf8(FMessage);
    FStackTrace = TStackTrace::Capture(1);
    SetLastError(lastError);
}

EArgumentOutOfRangeException::EArgumentOutOfRangeException() : EArgumentException(kArgumentOutOfRange) {}
EOutOfMemory::EOutOfMemory() : Exception(kOutOfMemory) {}
EDivByZero::EDivByZero() : Exception(kDivByZero) {}
EAbstractError::EAbstractError() : Exception(kAbstractError) {}
EInvalidCast::EInvalidCast() : Exception(kInvalidCast) {}
EInvalidCast::EInvalidCast(std::wstring message) : Exception(std::move(message)) {}
EAbort::EAbort() : Exception(kOperationAborted) {}

EOSError::EOSError(uint32_t errorCode, std::wstring message) : Exception(std::move(message)), FErrorCode(errorCode) {}

std::wstring SysErrorMessage(uint32_t errorCode) {
    wchar_t *buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so the address of buffer
    // is passed through the buffer parameter and freed with LocalFree. Language 0 lets the system
    // choose. On failure the length is 0 and buffer stays null, which gives empty text.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  nullptr, errorCode, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    // Strips trailing CR, LF, spaces and periods, so a system text ending in ".\r\n" loses them.
    // kOSError's own "%s." then adds back a single period.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(uint32_t errorCode) {
    // Code 0 means no failure was recorded, so a fixed text replaces the system's text for
    // success.
    if (errorCode == 0) throw EOSError(0, kUnknownOSError);
    // The code is passed as int32_t so that %d accepts it as an integer: code 5 gives "System
    // Error.  Code: 5.\r\n<text>.".
    throw EOSError(errorCode, Format(kOSError, {static_cast<int32_t>(errorCode), SysErrorMessage(errorCode)}));
}
