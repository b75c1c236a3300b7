#include "Setup.Core.Destination.h"

#include "Setup.Core.Exceptions.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using test_files::TTempFolder;

namespace {
std::wstring Parent(const std::wstring &folder) {
    return obExtractFilePath(obExcludeTrailingPathDelimiter(folder));
}
} // namespace

// Every folder an install would wreck is refused before anything is touched; a folder of its
// own, wherever it lies, is accepted.
TEST(SetupCheckInstallDestination, RefusesTheFoldersOfWindowsTheUsersAndTheInstallerItself) {
    TTempFolder temp;
    const std::wstring ownFolder = obExtractFilePath(obGetModuleFileName());
    const std::wstring refused[] = {
        L"C:\\",
        L"C:",
        obShellGetSpecialFolder(CSIDL_WINDOWS),
        obShellGetSpecialFolder(CSIDL_PROGRAM_FILES),
        obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86),
        obShellGetSpecialFolder(CSIDL_PROFILE),
        Parent(obShellGetSpecialFolder(CSIDL_PROFILE)),
        obShellGetSpecialFolder(CSIDL_PERSONAL),
        obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
        obGetTempPath(),
        ownFolder,
        Parent(ownFolder),
        L"relative\\folder",
    };
    for (const std::wstring &folder : refused) {
        try {
            SetupCheckInstallDestination(folder);
            ADD_FAILURE() << "accepted: " << WideToUtf8(folder);
        } catch (const EInstallerInstallError &e) {
            EXPECT_EQ(e.Message(), L"Cannot install into \"" + obExcludeTrailingPathDelimiter(folder) +
                                       L"\": choose a folder of its own for the program");
        }
    }
    const std::wstring accepted[] = {
        temp.Path() + L"QIRO\\",
        obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86) + L"QIRO\\",
        obShellGetSpecialFolder(CSIDL_PERSONAL) + L"QIRO\\",
        ownFolder + L"QIRO\\",
    };
    for (const std::wstring &folder : accepted) EXPECT_NO_THROW(SetupCheckInstallDestination(folder)) << WideToUtf8(folder);
}
