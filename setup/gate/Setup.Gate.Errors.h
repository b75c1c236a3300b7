// Setup.Gate.Errors.h — the errors the gate and the journal raise, which the engine's own
// errors build on. Every one carries an English message; the worker thread collects them into
// the setup object's error list, and those raised at start-up reach the main block's error box.
#pragma once

#include "Exceptions.h"

#include <string>
#include <windows.h>

class EInstallerGeneralError : public Exception {
public:
    using Exception::Exception;
};
class EInstallerInstallError : public EInstallerGeneralError {
public:
    using EInstallerGeneralError::EInstallerGeneralError;
};
// A change the run may not make (a link on the way, a folder where a file must go, a place
// outside the run's own): raised before anything is changed there.
class EInstallerRefusedError : public EInstallerInstallError {
public:
    using EInstallerInstallError::EInstallerInstallError;
};

// Raises EOSError for errorCode with the system's text and info (the names involved) on a
// third line: "System Error.  Code: N.\r\n<system text>\r\n<info>".
[[noreturn]] void SetupRaiseOSError(DWORD errorCode, const std::wstring &info);
