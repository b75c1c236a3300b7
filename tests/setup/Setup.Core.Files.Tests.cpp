#include "Setup.Core.Files.h"
#include "Setup.Gate.h"

#include "ORB.Classes.StringList.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Exceptions.h"
#include "Handles.h"
#include "TestLinks.h"
#include "SetupTestProcesses.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using setup_test_processes::CopyHelperTo;
using setup_test_processes::IsPendingDeletion;
using setup_test_processes::PendingDeletions;
using test_files::TTempFolder;

TEST(CopyFileOrFail, NamesBothFilesInTheError) {
    TTempFolder folder;
    const std::wstring source = folder / L"missing.bin", target = folder / L"copy.bin";
    try {
        CopyFileOrFail(source, target);
        FAIL() << "no exception";
    } catch (const EOSError &e) {
        EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
        EXPECT_NE(e.Message().find(source + L" -> " + target), std::wstring::npos) << WideToUtf8(e.Message());
    }
    EXPECT_FALSE(test_files::Exists(target));
}

// Whatever stands under the copy's name in the temporary folder is anybody's: a file (read-only,
// so that a copy over it would show) or a link to a file of the user's. Each copy goes into a
// new folder of its own, never over or through what is planted, and is never scheduled for the
// restart by that name: the user can write to it.
TEST(CopyToNewTempFolder, CopiesIntoANewFolderOfItsOwnNeverOverOrThroughWhatIsPlanted) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a planted link" : "a planted read-only file");
        TTempFolder source, outside;
        const std::wstring name = L"Uninstall." + obCreateGUIDString() + L".exe";
        ASSERT_TRUE(test_files::WriteBytes(source / name, test_files::Pattern(5000)));
        const std::wstring planted = obGetTempPath() + name;
        const std::wstring victim = link ? outside / L"Victim.txt" : planted;
        ASSERT_TRUE(test_files::WriteText(victim, "the user's"));
        std::unique_ptr<TTestLink> plantedLink;
        if (link) {
            plantedLink = std::make_unique<TTestLink>(planted, victim);
            ASSERT_TRUE(plantedLink->Made());
        } else {
            SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_READONLY);
        }

        TSetupGate *gate = SetupGate();
        const std::wstring copy = gate->CopyToNewTempFolder(source / name, gate->NewTempFolder());
        const std::wstring second = gate->CopyToNewTempFolder(source / name, gate->NewTempFolder());
        for (const std::wstring &made : {copy, second}) {
            EXPECT_NE(made, planted);
            EXPECT_TRUE(obStartsWith(made, obGetTempPath(), true)) << WideToUtf8(made);
            EXPECT_EQ(obExtractFileName(made), name);
            EXPECT_EQ(test_files::ReadBytes(made), test_files::Pattern(5000));
            EXPECT_FALSE(IsPendingDeletion(made)) << WideToUtf8(made);
        }
        EXPECT_NE(obExtractFilePath(second), obExtractFilePath(copy));
        EXPECT_EQ(test_files::ReadText(victim), "the user's");
        for (const std::wstring &made : {copy, second}) EXPECT_TRUE(gate->RemoveTree(obExtractFilePath(made)));
        plantedLink.reset();
        SetFileAttributesW(planted.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(planted.c_str());
    }
}

TEST(SetupDeleteFile, DeletesOrMovesTheFileAway) {
    TTempFolder folder;
    // Missing: nothing happens, and it is not there.
    EXPECT_TRUE(SetupDeleteFile(folder / L"missing.txt"));

    const std::wstring readOnly = folder / L"read-only.txt";
    ASSERT_TRUE(test_files::WriteText(readOnly, "x"));
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetupDeleteFile(readOnly));
    EXPECT_FALSE(test_files::Exists(readOnly));

    // A program that is loaded cannot be deleted, but it can be moved.
    const std::wstring inUse = folder / L"in use.exe";
    ASSERT_TRUE(CopyHelperTo(inUse));
    HMODULE module = LoadLibraryExW(inUse.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(DeleteFileW(inUse.c_str())) << "the platform deletes loaded programs";
    const std::vector<std::wstring> before = PendingDeletions();
    EXPECT_TRUE(SetupDeleteFile(inUse));
    EXPECT_FALSE(test_files::Exists(inUse));
    const std::vector<std::wstring> after = PendingDeletions();
    // The file, then the folder that holds it: a folder of the run's own at the root of the
    // file's volume (renamed there, never copied), which only administrators can write.
    ASSERT_GE(after.size(), before.size() + 2);
    const std::wstring &entry = after[before.size()];
    const std::wstring moved = entry.substr(entry.find(L':') - 1);
    const std::wstring root = inUse.substr(0, 3);
    EXPECT_TRUE(obStartsWith(moved, root + L"QIRO Setup {", true)) << WideToUtf8(moved);
    EXPECT_FALSE(obStartsWith(moved, obGetTempPath(), true)) << WideToUtf8(moved);
    EXPECT_TRUE(test_files::Exists(moved));
    const std::wstring &folderEntry = after[before.size() + 1];
    EXPECT_TRUE(obSameText(obIncludeTrailingPathDelimiter(folderEntry.substr(folderEntry.find(L':') - 1)),
                           obExtractFilePath(moved)))
        << WideToUtf8(folderEntry);
    FreeLibrary(module);
    DeleteFileW(moved.c_str());
    RemoveDirectoryW(obExtractFilePath(moved).c_str());
}

// A file that another program holds open with delete sharing (a viewer, a virus scanner) is
// gone from its name at once: a new file made there right after (the install that follows an
// uninstall) is not refused, and what the other program reads stays its own.
TEST(SetupDeleteFile, FreesTheNameAtOnceWhileAnotherProgramHoldsTheFile) {
    TTempFolder folder;
    const std::wstring file = folder / L"QIRO.exe";
    ASSERT_TRUE(test_files::WriteText(file, "old"));
    const TFileHandle holder(CreateFileW(file.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    ASSERT_TRUE(holder);

    EXPECT_TRUE(SetupDeleteFile(file));
    const TFileHandle made(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_TRUE(made) << "the name is still taken: error " << GetLastError();
    char read[4] = {};
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(holder.Get(), read, 3, &count, nullptr));
    EXPECT_EQ(std::string(read, count), "old");
}

TEST(SetupListFiles, ListsFilesBeforeSubFoldersAndLeavesOutThePrefix) {
    TTempFolder folder;
    const std::wstring root = folder.Path();
    for (const wchar_t *name : {L"z.txt", L"a\\b.txt", L"a\\c\\d.bin", L"Skip\\e.txt", L"Skipped.txt"}) {
        test_files::MakeFolder(obExtractFilePath(root + name));
        ASSERT_TRUE(test_files::WriteText(root + name, "x"));
    }
    struct Case {
        std::wstring Exclude;
        std::vector<std::wstring> Files;
    };
    const Case cases[] = {
        {L"", {L"Skipped.txt", L"z.txt", L"a\\b.txt", L"a\\c\\d.bin", L"Skip\\e.txt"}},
        {root + L"SKIP\\", {L"Skipped.txt", L"z.txt", L"a\\b.txt", L"a\\c\\d.bin"}},
        {root + L"skip", {L"z.txt", L"a\\b.txt", L"a\\c\\d.bin"}},
    };
    for (const Case &c : cases) {
        auto list = New<TORBStringList>();
        SetupListFiles(root, c.Exclude, list.get());
        std::vector<std::wstring> found;
        for (int32_t i = 0; i < list->Count(); ++i) found.push_back(list->GetString(i).substr(root.size()));
        // Within one folder the order is the platform's; across folders it is fixed.
        auto position = [&found](const std::wstring &name) {
            return std::find(found.begin(), found.end(), name) - found.begin();
        };
        EXPECT_EQ(found.size(), c.Files.size()) << WideToUtf8(c.Exclude);
        for (const std::wstring &name : c.Files)
            EXPECT_LT(position(name), static_cast<ptrdiff_t>(found.size())) << WideToUtf8(name);
        EXPECT_LT(position(L"z.txt"), position(L"a\\b.txt"));
        EXPECT_LT(position(L"a\\b.txt"), position(L"a\\c\\d.bin"));
    }
}
