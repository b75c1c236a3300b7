#include "Setup.Core.Destination.h"

#include "Setup.Gate.Errors.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"

#include "Finally.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <shlobj.h>

using test_files::TTempFolder;

namespace {
// The folder that holds folder; a drive's root is its own.
std::wstring Parent(const std::wstring &folder) {
    return obIncludeTrailingPathDelimiter(obExtractFilePath(obExcludeTrailingPathDelimiter(folder)));
}

// The message the check raises for folder; "accepted" when it raises none.
std::wstring Verdict(const std::wstring &folder, const std::wstring &installerFolder) {
    try {
        SetupCheckInstallDestination(folder, installerFolder);
        return L"accepted";
    } catch (const EInstallerInstallError &e) { return e.Message(); }
}

// A folder as a refusal names it: no trailing backslash, but a drive's root keeps its own ("C:"
// alone is the drive's current folder).
std::wstring Named(const std::wstring &folder) {
    return folder.size() == 3 && folder[1] == L':' ? folder : obExcludeTrailingPathDelimiter(folder);
}

std::wstring NotItsOwn(const std::wstring &folder) {
    return L"Cannot install into \"" + folder + L"\": choose a folder of its own for the program.";
}

std::wstring InsideWindows(const std::wstring &folder) {
    return L"Cannot install into \"" + folder +
           L"\": it lies inside the Windows folder, which is kept for the files of Windows itself.";
}

} // namespace

// Every folder an install would wreck is refused before anything is touched; a folder of its
// own, wherever it lies, is accepted.
TEST(SetupCheckInstallDestination, RefusesTheFoldersOfWindowsTheUsersAndTheInstallerItself) {
    TTempFolder temp;
    const std::wstring ownFolder = obExtractFilePath(obGetModuleFileName());
    const std::wstring refused[] = {
        L"C:\\",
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
    };
    for (const std::wstring &folder : refused) {
        try {
            SetupCheckInstallDestination(folder);
            ADD_FAILURE() << "accepted: " << WideToUtf8(folder);
        } catch (const EInstallerInstallError &e) {
            // A user's own profile holds shell folders too; its refusal says why it is no place.
            const bool profile = folder == obShellGetSpecialFolder(CSIDL_PROFILE);
            EXPECT_EQ(e.Message(), profile ? L"Cannot install into \"" + Named(folder) +
                                                 L"\": it lies in the users' folder, where every folder is the "
                                                 L"profile of a user."
                                           : NotItsOwn(Named(folder)));
        }
    }
    const std::wstring accepted[] = {
        temp.Path() + L"QIRO\\",
        obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86) + L"QIRO\\",
        obShellGetSpecialFolder(CSIDL_PERSONAL) + L"QIRO\\",
        ownFolder + L"QIRO\\",
    };
    for (const std::wstring &folder : accepted)
        EXPECT_NO_THROW(SetupCheckInstallDestination(folder)) << WideToUtf8(folder);
}

// Each rule refuses a folder that no other rule refuses: the installer's own folder when the
// installer lies in a subfolder (no drive root), and the temporary folder where the system's
// folder look-ups all work (no look-up falls back to it).
TEST(SetupCheckInstallDestination, EachRuleRefusesOnItsOwn) {
    TTempFolder temp;
    const std::wstring apps = temp.Path() + L"Apps\\";
    ASSERT_TRUE(test_files::MakeFolder(apps));
    ASSERT_TRUE(test_files::MakeFolder(apps + L"Setup\\"));
    ASSERT_TRUE(test_files::MakeFolder(temp.Path() + L"MyTemp\\"));
    test_files::WithTemporaryFolder(temp.Path() + L"MyTemp\\", [&] {
        ASSERT_TRUE(obSameText(obGetTempPath(), temp.Path() + L"MyTemp\\"));
        EXPECT_EQ(Verdict(temp.Path() + L"MyTemp", L"C:\\Nowhere\\"), NotItsOwn(temp.Path() + L"MyTemp"));
    });
    EXPECT_EQ(Verdict(temp.Path() + L"MyTemp", L"C:\\Nowhere\\"), L"accepted") << "refused by another rule";
    EXPECT_EQ(Verdict(apps + L"Setup", apps + L"Setup\\"), NotItsOwn(apps + L"Setup"));
    EXPECT_EQ(Verdict(apps, apps + L"Setup\\"), NotItsOwn(obExcludeTrailingPathDelimiter(apps)));
    EXPECT_EQ(Verdict(apps + L"QIRO", apps + L"Setup\\"), L"accepted");
}

// A folder is judged as the system reads it: "\\?\" dropped, a device path refused, and
// everything inside the Windows folder refused; names the system would not keep as written
// are refused with the reason.
TEST(SetupCheckInstallDestination, RefusesProtectedFoldersUnderOtherNamesAndBadSpellings) {
    const std::wstring windows = obExcludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_WINDOWS));
    const std::wstring drive = windows.substr(0, 2);
    const std::wstring tooLong = drive + L"\\" + std::wstring(250, L'a');
    struct Case {
        std::wstring folder;
        std::wstring verdict;
    };
    const Case cases[] = {
        {L"\\\\?\\" + windows, NotItsOwn(L"\\\\?\\" + windows)},
        {L"\\\\.\\" + windows, L"Cannot install into \"\\\\.\\" + windows + L"\": a device path is no folder."},
        {windows + L"\\Temp", InsideWindows(windows + L"\\Temp")},
        {windows + L"\\QIRO", InsideWindows(windows + L"\\QIRO")},
        {Parent(obShellGetSpecialFolder(CSIDL_PROFILE)) + L"QIRO",
         L"Cannot install into \"" + Parent(obShellGetSpecialFolder(CSIDL_PROFILE)) +
             L"QIRO\": it lies in the users' folder, where every folder is the profile of a user."},
        {drive + L"\\Apps\\" + windows,
         L"Cannot install into \"" + drive + L"\\Apps\\" + windows + L"\": the path names a drive twice."},
        {drive + L"\\Apps\\a<b",
         L"Cannot install into \"" + drive + L"\\Apps\\a<b\": a folder name cannot hold the character \"<\"."},
        {drive + L"\\Apps\\a,b", L"accepted"}, // Windows allows it, and so do the list, the script and the switches
        {drive + L"\\Apps\\a|b",
         L"Cannot install into \"" + drive + L"\\Apps\\a|b\": a folder name cannot hold the character \"|\"."},
        {drive + L"\\Apps\\a?",
         L"Cannot install into \"" + drive + L"\\Apps\\a?\": a folder name cannot hold the character \"?\"."},
        {drive + L"\\Apps\\NUL",
         L"Cannot install into \"" + drive + L"\\Apps\\NUL\": \"NUL\" is the name of a device."},
        {drive + L"\\com1.x\\QIRO",
         L"Cannot install into \"" + drive + L"\\com1.x\\QIRO\": \"com1.x\" is the name of a device."},
        {drive + L"\\Apps\\LPT9",
         L"Cannot install into \"" + drive + L"\\Apps\\LPT9\": \"LPT9\" is the name of a device."},
        {drive + L"\\Apps.\\QIRO",
         L"Cannot install into \"" + drive + L"\\Apps.\\QIRO\": a folder name cannot end in a dot or a blank."},
        {drive + L"\\Apps\\QIRO ",
         L"Cannot install into \"" + drive + L"\\Apps\\QIRO \": a folder name cannot end in a dot or a blank."},
        {tooLong, L"Cannot install into \"" + tooLong + L"\": the path is longer than 248 characters."},
        {L"\\\\?\\" + drive + L"\\Apps\\QIRO", L"accepted"},
        {drive + L"\\Apps\\COM10", L"accepted"},
        {drive + L"\\Apps\\Console", L"accepted"},
        {drive + L"\\" + std::wstring(240, L'a'), L"accepted"},
    };
    for (const Case &c : cases) EXPECT_EQ(Verdict(c.folder, L"C:\\Nowhere\\"), c.verdict) << WideToUtf8(c.folder);
    EXPECT_EQ(SetupNormalizeDestination(L"\\\\?\\UNC\\server\\share\\QIRO"), L"\\\\server\\share\\QIRO");
}

// A short (8.3) name is another spelling of a long folder: the destination is read long once,
// so that a folder under the program files or a protected folder typed short is known as what
// it is, and the part that does not exist yet stays as written.
TEST(SetupNormalizeDestination, MakesShortNamesLong) {
    TTempFolder temp;
    ASSERT_TRUE(test_files::MakeFolder(temp.Path() + L"Long Named Folder\\"));
    const std::wstring programFiles = obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86);
    const std::wstring shortProgramFiles = test_files::ShortPath(programFiles);
    const std::wstring shortLong = test_files::ShortPath(temp.Path() + L"Long Named Folder\\");
    ASSERT_NE(shortProgramFiles.find(L'~'), std::wstring::npos) << WideToUtf8(shortProgramFiles);
    ASSERT_NE(shortLong.find(L'~'), std::wstring::npos) << WideToUtf8(shortLong);
    struct Case {
        std::wstring Typed;
        std::wstring Read;
    };
    const Case cases[] = {
        {shortProgramFiles + L"QIRO", programFiles + L"QIRO"},
        {shortProgramFiles, programFiles},
        {L"\\\\?\\" + shortLong + L"New\\Sub\\", temp.Path() + L"Long Named Folder\\New\\Sub\\"},
        {shortLong + L"Old\\..\\New", temp.Path() + L"Long Named Folder\\New"},
        {temp.Path() + L"NEW~1\\QIRO", temp.Path() + L"NEW~1\\QIRO"}, // nothing of that name: as written
        {L"C:\\Apps\\QIRO", L"C:\\Apps\\QIRO"},
    };
    for (const Case &c : cases) EXPECT_EQ(SetupNormalizeDestination(c.Typed), c.Read) << WideToUtf8(c.Typed);
    // The rules see the long folder, the refusal names it as it was typed.
    EXPECT_EQ(Verdict(shortProgramFiles, L"C:\\Nowhere\\"), NotItsOwn(Named(shortProgramFiles)));
    EXPECT_EQ(Verdict(shortLong + L"QIRO.", L"C:\\Nowhere\\"),
              L"Cannot install into \"" + shortLong + L"QIRO.\": a folder name cannot end in a dot or a blank.");
}

// A name without a drive or a server is read against whatever folder is current: the refusal
// says that it is not a full path, not that the folder is taken.
TEST(SetupCheckInstallDestination, ANameWithoutADriveIsNotAFullPath) {
    const std::wstring refused[] = {L"QIRO", L"Apps\\QIRO", L"C:", L"C:QIRO", L"\\Apps\\QIRO", L".\\QIRO", L"..\\QIRO"};
    for (const std::wstring &folder : refused) {
        EXPECT_EQ(Verdict(folder, L"C:\\Nowhere\\"),
                  L"Cannot install into \"" + folder +
                      L"\": this is not a full path; start it with a drive (C:\\) or a server's share "
                      L"(\\\\server\\share).")
            << WideToUtf8(folder);
        EXPECT_TRUE(SetupIsProtectedFolder(folder)) << WideToUtf8(folder);
    }
}

// The shares Windows makes by itself reach a whole drive or the Windows folder under a name
// no other rule knows, also in the verbatim "\\?\UNC\" form; a share of the user's own is a
// folder like any other.
TEST(SetupCheckInstallDestination, RefusesTheSharesWindowsMakesByItself) {
    struct Case {
        std::wstring folder;
        std::wstring share; // empty: accepted
    };
    const Case cases[] = {
        {L"\\\\localhost\\C$\\windows", L"C$"},
        {L"\\\\localhost\\c$\\Apps\\QIRO", L"c$"},
        {L"\\\\127.0.0.1\\D$\\QIRO", L"D$"},
        {L"\\\\server\\ADMIN$\\QIRO", L"ADMIN$"},
        {L"\\\\server\\admin$", L"admin$"},
        {L"\\\\?\\UNC\\localhost\\C$\\windows", L"C$"},
        {L"\\\\?\\unc\\localhost\\C$\\Apps\\QIRO", L"C$"},
        {L"\\\\server\\Apps\\QIRO", L""},
        {L"\\\\server\\Apps$\\QIRO", L""},
        {L"\\\\server\\CD$\\QIRO", L""},
    };
    // The shares of the user's own are there: an unreachable share is refused by its own rule.
    for (const wchar_t *share : {L"\\\\server\\Apps", L"\\\\server\\Apps$", L"\\\\server\\CD$"})
        ASSERT_TRUE(CreateDirectoryW(share, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << WideToUtf8(share);
    for (const Case &c : cases) {
        const std::wstring verdict = Verdict(c.folder, L"C:\\Nowhere\\");
        if (c.share.empty()) {
            EXPECT_EQ(verdict, L"accepted") << WideToUtf8(c.folder);
            continue;
        }
        EXPECT_EQ(verdict, L"Cannot install into \"" + c.folder + L"\": \"" + c.share +
                               L"\" is a share of a whole drive or of Windows; name the folder by its drive or by a "
                               L"share made for it.")
            << WideToUtf8(c.folder);
        EXPECT_TRUE(SetupIsProtectedFolder(c.folder)) << WideToUtf8(c.folder);
    }
}

// A drive that is not there passes every rule of spelling, and the run would fail only when it
// makes its first folder: it is refused at once, naming the drive, however the path goes on.
TEST(SetupCheckInstallDestination, RefusesAFolderOnADriveThatIsNotThere) {
    const DWORD drives = GetLogicalDrives();
    wchar_t letter = L'Z';
    // A letter the system lists, or one it can reach though it does not list it (a host folder
    // of the test prefix), is taken.
    auto taken = [drives](wchar_t l) {
        const wchar_t root[] = {l, L':', L'\\', 0};
        return (drives & (1u << (l - L'A'))) != 0 || GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
    };
    while (letter > L'D' && taken(letter)) --letter;
    ASSERT_GT(letter, L'D') << "every drive letter is taken";
    const std::wstring drive = std::wstring(1, letter) + L":";
    const std::wstring lower = std::wstring(1, static_cast<wchar_t>(towlower(letter))) + L":";
    for (const std::wstring &folder : {drive + L"\\x", drive + L"\\Apps\\QIRO", lower + L"\\QIRO", drive + L"\\"}) {
        EXPECT_EQ(Verdict(folder, L"C:\\Nowhere\\"),
                  L"Cannot install into \"" + Named(folder) + L"\": the drive \"" + folder.substr(0, 2) +
                      L"\" cannot be reached by Setup; if it is a network drive, connect it for all users or name "
                      L"its share (\\\\server\\share).")
            << WideToUtf8(folder);
    }
    const std::wstring windows = obShellGetSpecialFolder(CSIDL_WINDOWS);
    EXPECT_EQ(Verdict(windows.substr(0, 3) + L"Apps\\QIRO", L"C:\\Nowhere\\"), L"accepted");
}

// A share that cannot be reached (no such server, or no such share on it) would let the run
// start and fail on its first folder: it is refused at once, naming the share.
TEST(SetupCheckInstallDestination, RefusesAFolderOnAShareThatCannotBeReached) {
    ASSERT_TRUE(CreateDirectoryW(L"\\\\server\\Apps", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    struct Case {
        std::wstring folder, share; // share empty: accepted
    };
    const Case cases[] = {
        {L"\\\\nosuchserver\\Apps\\QIRO", L"\\\\nosuchserver\\Apps"},
        {L"\\\\server\\NoSuchShare\\QIRO", L"\\\\server\\NoSuchShare"},
        {L"\\\\?\\UNC\\nosuchserver\\Apps\\QIRO", L"\\\\nosuchserver\\Apps"},
        {L"\\\\server\\Apps\\QIRO", L""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Verdict(c.folder, L"C:\\Nowhere\\"),
                  c.share.empty() ? L"accepted"
                                  : L"Cannot install into \"" + c.folder + L"\": the share \"" + c.share +
                                        L"\" cannot be reached by Setup; check the server's and the share's names, and "
                                        L"that the server is on.")
            << WideToUtf8(c.folder);
    }
}
