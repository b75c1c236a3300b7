// Exceptions.h — the platform's exception family. Every error the program raises derives
// from Exception and carries an English message; what() gives it in UTF-8.
#pragma once

#include "StackTrace.h"

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::wstring message);
    const std::wstring &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FNarrow.c_str(); }
    // The call stack where the exception was made (its constructor's callers).
    const TStackTrace &StackTrace() const noexcept { return FStackTrace; }

private:
    std::wstring FMessage;
    std::string FNarrow;
    TStackTrace FStackTrace;
};

// Descendants that take their message from the raiser.
inline constexpr wchar_t kListIndexError[] = L"List index out of bounds (%d)";
class EListError : public Exception {
public:
    using Exception::Exception;
};
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
class EInvalidArgument : public Exception {
public:
    using Exception::Exception;
};
class EArgumentException : public Exception {
public:
    using Exception::Exception;
};
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFileStreamError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
public:
    using EFileStreamError::EFileStreamError;
};
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};
class EEncodingError : public Exception {
public:
    using Exception::Exception;
};
class ENotSupportedException : public Exception {
public:
    using Exception::Exception;
};
class EThread : public Exception {
public:
    using Exception::Exception;
};
class ERangeError : public Exception {
public:
    using Exception::Exception;
};
class ENotImplemented : public Exception {
public:
    using Exception::Exception;
};

// Raised with fixed messages.
class EArgumentOutOfRangeException : public EArgumentException {
public:
    EArgumentOutOfRangeException();
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};
class EDivByZero : public Exception {
public:
    EDivByZero();
};
class EAbstractError : public Exception {
public:
    EAbstractError();
};
class EInvalidCast : public Exception {
public:
    EInvalidCast(); // "Invalid class typecast"
    explicit EInvalidCast(std::wstring message);
};
// Silent exception: ends an operation without an error message.
class EAbort : public Exception {
public:
    EAbort();
};

// An operating-system failure with its error code.
class EOSError : public Exception {
public:
    EOSError(uint32_t errorCode, std::wstring message);
    uint32_t ErrorCode() const noexcept { return FErrorCode; }

private:
    uint32_t FErrorCode;
};

// Raises EOSError for GetLastError(): "System Error.  Code: N.\r\n<system text>".
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(uint32_t errorCode);
// The system's text for an error code, without the trailing line break.
std::wstring SysErrorMessage(uint32_t errorCode);

// UTF-16 <-> UTF-8, used for what() and for narrow output.
std::string WideToUtf8(const std::wstring &text);
std::wstring Utf8ToWide(const std::string &text);
