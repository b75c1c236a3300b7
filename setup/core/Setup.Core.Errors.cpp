/*
 * Supplies the fixed English message that every no-admin-rights error carries.
 */
#include "Setup.Core.Errors.h"

namespace {
const wchar_t kNoAdminRights[] = L"Administrator rights are required to process this operation.";
} // namespace

EInstallerNoAdminRightsError::EInstallerNoAdminRightsError() : EInstallerGeneralError(kNoAdminRights) {}
