// Setup.Core.Errors.h — the errors the engine raises beside the gate's (Setup.Gate.Errors.h,
// which they build on): a backup or an update that cannot go on, arguments no run can take,
// and a run that needs administrator rights.
#pragma once

#include "Setup.Gate.Errors.h"

class EInstallerBackupError : public EInstallerGeneralError {
public:
    using EInstallerGeneralError::EInstallerGeneralError;
};
class EInstallerUpdateError : public EInstallerInstallError {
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
