/*
 * Holds the process-wide handler that obRouteExceptions reports to, the mappings from a captured
 * exception to text, to the exception nested in it, to an HRESULT or to a system error, and the
 * code of the first-failure slot. Each mapping rethrows the exception_ptr inside its own try, and
 * the first catch clause that matches picks the result.
 */
#include "Boundary.h"

#include "Exceptions.h"

#include <new>

namespace {
const wchar_t kUnknownError[] = L"Unknown error";

// Atomic, so a handler set on one thread and a boundary reporting on another never see a torn
// pointer.
std::atomic<TORBExceptionHandler> gExceptionHandler = nullptr;
} // namespace

void obSetExceptionHandler(TORBExceptionHandler handler) { gExceptionHandler = handler; }

void obHandleException(std::exception_ptr error) noexcept {
    if (!error) return;
    if (TORBExceptionHandler handler = gExceptionHandler) {
        // A handler that itself raises falls through to the debugger output below, so the failure
        // is still told.
        if (obDropExceptions([&] { handler(error); })) return;
    }
    try {
        OutputDebugStringW((obExceptionMessage(error) + L"\n").c_str());
    } catch (...) {} // no memory left even for the text: nothing more can be told
}

std::wstring obExceptionMessage(const std::exception_ptr &error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) { return e.Message(); } catch (const std::exception &e) {
        return Utf8ToWide(e.what());
    } catch (...) { return kUnknownError; }
}

std::exception_ptr obNestedException(const std::exception_ptr &error) noexcept {
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception &nested) { return nested.nested_ptr(); } catch (...) {
        return nullptr;
    }
}

HRESULT obHResultOf(const std::exception_ptr &error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) { return E_OUTOFMEMORY; } catch (const EOutOfMemory &) {
        return E_OUTOFMEMORY;
    } catch (const EAbort &) { return E_ABORT; } catch (const EOSError &e) {
        // An EOSError with code 0 carries no system error, and HRESULT_FROM_WIN32(0) is S_OK,
        // which would turn the failure into success.
        return e.ErrorCode() == 0 ? E_FAIL : HRESULT_FROM_WIN32(e.ErrorCode());
    } catch (...) { return E_FAIL; }
}

DWORD obOSErrorOf(const std::exception_ptr &error, DWORD fallback) noexcept {
    if (!error) return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const EOSError &e) { return e.ErrorCode(); } catch (...) {
        return fallback;
    }
}

void TORBExceptionSlot::Keep(std::exception_ptr error) noexcept {
    if (!error) return;
    int empty = kEmpty;
    // Only the first caller moves the state from empty to storing; later and concurrent callers
    // see another state and return, so only one thread ever writes FError.
    if (!FState.compare_exchange_strong(empty, kStoring, std::memory_order_acq_rel)) return; // an earlier one is kept
    FError = std::move(error);
    // The release store publishes FError; the acquire load in Failed then sees it whole.
    FState.store(kKept, std::memory_order_release);
}

void TORBExceptionSlot::Rethrow() {
    if (!Failed()) return;
    // The slot is emptied before the rethrow, so it is empty and reusable once the exception
    // leaves.
    std::exception_ptr error = std::exchange(FError, nullptr);
    FState = kEmpty;
    std::rethrow_exception(error);
}
