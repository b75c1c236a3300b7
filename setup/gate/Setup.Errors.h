// Setup.Errors.h — the installer engine's errors. Every one carries an English
// message; the worker thread collects them into the setup object's error list, and those
// raised at start-up reach the main block's error box.
#pragma once

#include "Exceptions.h"

class EInstallerGeneralError : public Exception {
public:
    using Exception::Exception;
};
class EInstallerBackupError : public EInstallerGeneralError {
public:
    using EInstallerGeneralError::EInstallerGeneralError;
};
class EInstallerInstallError : public EInstallerGeneralError {
public:
    using EInstallerGeneralError::EInstallerGeneralError;
};
class EInstallerUpdateError : public EInstallerInstallError {
public:
    using EInstallerInstallError::EInstallerInstallError;
};
// A change the run may not make (a link on the way, a folder where a file must go, a place
// outside the run's own): raised before anything is changed there.
class EInstallerRefusedError : public EInstallerInstallError {
public:
    using EInstallerInstallError::EInstallerInstallError;
};
class EInstallerMysteryError : public EInstallerGeneralError {
public:
    using EInstallerGeneralError::EInstallerGeneralError;
};

// "Administrator rights are required to process this operation."
class EInstallerNoAdminRightsError : public EInstallerGeneralError {
public:
    EInstallerNoAdminRightsError();
};
