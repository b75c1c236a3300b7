// Boundary.h — where an exception may not go on. A Windows callback (window procedure,
// timer, thread or pool entry), a C library's callback, a COM method and a destructor
// cannot pass an exception to their caller: this toolchain's unwinder cannot cross Windows
// frames, and a destructor is noexcept. Each such place hands its body to one helper named
// by the policy it follows, so a reader sees at the call site where a failure goes:
//
//   TORBExceptionSlot    keeps the first failure and raises it again once the foreign
//                        code has returned (C libraries, fork-join work items)
//   obRouteExceptions    reports the failure to the application's handler (window and
//                        timer procedures, queued calls, destructors that refuse)
//   obDropExceptions     forgets the failure, where dropping it is the specified behaviour
//   obHResultFromException   turns the failure into the COM method's HRESULT
#pragma once

#include <atomic>
#include <exception>
#include <string>
#include <utility>
#include <windows.h>

// The application's handler for the failures routed from a boundary. Without one (and
// when the handler itself fails) the failure's text goes to the debugger output.
using TORBExceptionHandler = void (*)(std::exception_ptr error);
void obSetExceptionHandler(TORBExceptionHandler handler); // nullptr restores the default
void obHandleException(std::exception_ptr error) noexcept;

// The text an exception carries: Exception's message, what() (UTF-8) of another standard
// exception, "Unknown error" for anything else; empty for no exception.
std::wstring obExceptionMessage(const std::exception_ptr &error);

// The exception error carries inside it (std::throw_with_nested); nullptr when it carries
// none or is none.
std::exception_ptr obNestedException(const std::exception_ptr &error) noexcept;

// The one catch behind every helper here: runs body and hands a failure to sink (which must
// not raise). True when body finished.
template <typename TBody, typename TSink> bool obCatchInto(TBody &&body, TSink &&sink) noexcept {
    try {
        std::forward<TBody>(body)();
        return true;
    } catch (...) { sink(std::current_exception()); }
    return false;
}

// Runs body; a failure goes to obHandleException. True when body finished.
template <typename TBody> bool obRouteExceptions(TBody &&body) noexcept {
    return obCatchInto(std::forward<TBody>(body), &obHandleException);
}

// Runs body and forgets its failure. True when body finished.
template <typename TBody> bool obDropExceptions(TBody &&body) noexcept {
    return obCatchInto(std::forward<TBody>(body), [](const std::exception_ptr &) {});
}

// The HRESULT of a failure: E_OUTOFMEMORY for an exhausted heap, the system error of an
// EOSError, E_ABORT for EAbort, otherwise E_FAIL.
HRESULT obHResultOf(const std::exception_ptr &error) noexcept;

// The system error an EOSError carries; fallback for any other failure (and for none).
DWORD obOSErrorOf(const std::exception_ptr &error, DWORD fallback) noexcept;

// Runs a COM method's body: S_OK when it finished, otherwise the failure's HRESULT.
template <typename TBody> HRESULT obHResultFromException(TBody &&body) noexcept {
    HRESULT result = S_OK;
    obCatchInto(std::forward<TBody>(body), [&result](const std::exception_ptr &error) { result = obHResultOf(error); });
    return result;
}

// Keeps the first failure of callbacks that cannot raise, to raise it again once the
// foreign code has returned:
//     TORBExceptionSlot failure;
//     SRes res = LzmaDecode(...);   // each callback runs failure.Capture([&] { ... })
//     failure.Rethrow();            // the original exception, with its message
// Capture may run on several threads at once; Rethrow runs after they have all finished.
class TORBExceptionSlot {
public:
    TORBExceptionSlot() = default;
    TORBExceptionSlot(const TORBExceptionSlot &) = delete;
    TORBExceptionSlot &operator=(const TORBExceptionSlot &) = delete;

    // Runs body; keeps its failure unless an earlier one is kept. True when body finished.
    template <typename TBody> bool Capture(TBody &&body) noexcept {
        return obCatchInto(std::forward<TBody>(body), [this](std::exception_ptr error) { Keep(std::move(error)); });
    }
    // Keeps error unless an earlier failure is kept; nothing for no error.
    void Keep(std::exception_ptr error) noexcept;
    bool Failed() const noexcept { return FState.load(std::memory_order_acquire) == kKept; }
    std::exception_ptr Error() const noexcept { return Failed() ? FError : nullptr; }
    // Raises the kept failure, if any, and forgets it.
    void Rethrow();

private:
    static constexpr int kEmpty = 0, kStoring = 1, kKept = 2;
    std::atomic<int> FState = kEmpty; // the first failure claims the slot, later ones are dropped
    std::exception_ptr FError;
};
