/*
 * Throws an EOSError whose message combines the code, the system's text for it and the caller's
 * info.
 */
#include "Setup.Gate.Errors.h"

#include "Format.h"

namespace {
const wchar_t kOSErrorWithInfo[] = L"System Error.  Code: %d.\r\n%s.\r\n%s";
} // namespace

void SetupRaiseOSError(DWORD errorCode, const std::wstring &info) {
    // The code is passed as a signed int for the %d specifier.
    throw EOSError(errorCode,
                   Format(kOSErrorWithInfo, static_cast<int32_t>(errorCode), SysErrorMessage(errorCode), info));
}
