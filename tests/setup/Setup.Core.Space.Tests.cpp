#include "Setup.Core.Space.h"

#include "Setup.Core.Extract.h"
#include "Setup.Core.ExtractHelper.h"
#include "Setup.Core.Thread.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Gate.h"
#include "SetupTestAppRepo.h"
#include "SetupTestInstall.h"
#include "TestSupport.h"

#include "Finally.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using test_files::Listing;
using test_files::TTempFolder;

namespace {

// The bytes of every file below folder.
int64_t BytesBelow(const std::wstring &folder) {
    int64_t total = 0;
    TSetupGate::Walk(obIncludeTrailingPathDelimiter(folder), [&total](const std::wstring &path, bool isFolder, bool) {
        if (!isFolder) total += obFileSize(path);
    });
    return total;
}

// The message a check raises; "accepted" when it raises none.
template <typename TCheck> std::wstring Verdict(TCheck &&check) {
    try {
        check();
        return L"accepted";
    } catch (const Exception &e) { return e.Message(); }
}

// A folder of the host the test's script prepared (its Windows name in the variable), or
// empty when the test runs without it.
std::wstring PreparedFolder(const char *variable) {
    const char *value = std::getenv(variable);
    return value ? Utf8ToWide(value) : std::wstring();
}

// Drives and folders the test's script prepares: a drive of 1 MiB with half of it filled, and
// a folder nobody may write into (not even the administrator).
constexpr char kFullDriveVariable[] = "QIRO_HALF_FULL_FOLDER";
constexpr char kToFillVariable[] = "QIRO_TO_FILL_FOLDER"; // the root of an empty drive of 64 MiB
constexpr char kLockedFolderVariable[] = "QIRO_LOCKED_FOLDER";

// Fills the drive of the run's folder up to its last 256 KB, as another program might while
// the run goes on.
class TFillsTheDriveAction : public TSetupAction {
protected:
    void DoExecute() override {
        const std::wstring drive = obExtractFilePath(obExcludeTrailingPathDelimiter(Setup()->DestPath()));
        ULARGE_INTEGER free{};
        ASSERT_TRUE(GetDiskFreeSpaceExW(drive.c_str(), &free, nullptr, nullptr));
        ASSERT_GT(free.QuadPart, 256u << 10);
        TFileStream filler(drive + L"Filler.bin", fmCreate);
        const std::vector<uint8_t> bytes(static_cast<size_t>(free.QuadPart - (256u << 10)));
        filler.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
};

class TSpaceTest : public ::testing::Test {
protected:
    // A setup object installing into Dest with the components and product files.
    TOwned<TSetup> Create(const std::string &components, const std::vector<TPackageFile> &productFiles,
                          const std::wstring &dest) {
        return CreateInstallSetup(AutoInstallInto(dest), InstallScript(ScriptGroup("Components", components)),
                                  productFiles);
    }

    TSetupTestEngine Engine;
    TAppRepoSandbox Repo;
    TTempFolder Dest;
};
} // namespace

// What the check counts is at least what the install then writes: the product's files (in
// sub-folders too), the uninstaller and its data.
TEST_F(TSpaceTest, TheSpaceNeededCoversEveryByteTheInstallWrites) {
    const std::string components = ScriptFile(L"$DEST\\QIRO.exe") +
                                   ScriptFile(L"$DEST\\Skins\\Dark.zks", L"Dark skin.zks") +
                                   ScriptFile(L"$DEST\\Help\\Manual.txt", L"Manual.txt");
    auto setup = Create(components,
                        {{L"QIRO.exe", test_files::Pattern(2 << 20)},
                         {L"Dark skin.zks", test_files::Pattern(3 << 20)},
                         {L"Manual.txt", test_files::Pattern(1 << 20)}},
                        Dest.Path());
    const int64_t needed = SetupSpaceNeeded(Dest.Path());
    TOwned<TSetupAction> action = SetupActionClass<TSetupActionExtract>();
    TSetupGate *gate = setup->Gate();
    gate->BeginRun();
    obWithRollback([&] { action->Execute(); }, [&] { gate->Rollback(); });
    gate->Commit();
    const int64_t written = BytesBelow(Dest.Path());
    ASSERT_GT(written, int64_t(6) << 20) << "the install wrote its files";
    EXPECT_GE(needed, written);
}

// A drive without the room refuses the folder before anything is written, naming the folder
// as given, the space needed (rounded up) and the space free; with room it is accepted. A
// folder that does not exist yet is judged by the drive it will lie on.
TEST_F(TSpaceTest, ADriveWithoutRoomIsRefusedNamingTheSpaceNeededAndFree) {
    auto setup = Create("", {}, Dest.Path());
    const std::wstring folder = Dest / L"Apps\\QIRO";
    const std::vector<std::wstring> before = Listing(Dest.Path());
    // A petabyte and a byte is more than any drive of the machine has.
    const int64_t petabyte = int64_t(1) << 50;
    const std::wstring refused = Verdict([&] { SetupCheckFreeSpace(folder, petabyte + 1); });
    const std::wstring start = L"Cannot install into \"" + folder + L"\": it needs 1073741824.1 MB, and the drive \"" +
                               folder.substr(0, 2) + L"\" has only ";
    EXPECT_EQ(refused.substr(0, start.size()), start) << WideToUtf8(refused);
    EXPECT_TRUE(obEndsWith(refused, L" MB free.", false)) << WideToUtf8(refused);
    EXPECT_EQ(Verdict([&] { SetupCheckFreeSpace(folder, 0); }), L"accepted");
    EXPECT_EQ(Verdict([&] { SetupCheckFreeSpace(folder, 1 << 20); }), L"accepted");
    EXPECT_EQ(Listing(Dest.Path()), before);
}

// Whether Setup may write into a folder is tried in the folder itself, or in the nearest one
// above it that exists: a folder that may be written into is accepted and nothing of the
// trial stays, neither in a folder of the user's nor in the one above a new folder.
TEST_F(TSpaceTest, AFolderThatMayBeWrittenIntoIsAcceptedAndNothingStays) {
    auto setup = Create("", {}, Dest.Path());
    Dest.Write(L"Mine\\Letter.txt", "my own letter");
    for (const std::wstring &folder : {Dest / L"Mine", Dest / L"New\\QIRO", Dest.Path()}) {
        SCOPED_TRACE(WideToUtf8(folder));
        const std::vector<std::wstring> top = Listing(Dest.Path());
        const std::vector<std::wstring> mine = Listing(Dest / L"Mine");
        EXPECT_EQ(Verdict([&] { SetupCheckWritable(folder); }), L"accepted");
        EXPECT_EQ(Listing(Dest.Path()), top);
        EXPECT_EQ(Listing(Dest / L"Mine"), mine);
    }
}

// ---- On the drive and in the folder the script prepares ----------------------------------

// A write that fills the drive says so: the stream's error carries the system's reason.
TEST_F(TSpaceTest, DISABLED_AWriteOntoAFullDriveSaysTheDriveIsFull) {
    const std::wstring drive = PreparedFolder(kFullDriveVariable);
    ASSERT_FALSE(drive.empty()) << kFullDriveVariable << " is not set";
    const std::wstring fileName = obIncludeTrailingPathDelimiter(drive) + L"Filler.bin";
    auto removeFile = obScopeExit([&] { DeleteFileW(fileName.c_str()); });
    std::wstring message;
    {
        TFileStream file(fileName, fmCreate);
        const std::vector<uint8_t> bytes = test_files::Pattern(2 << 20);
        message = Verdict([&] { file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); });
    }
    const std::wstring full = L"Stream write error. " + SysErrorMessage(ERROR_DISK_FULL) + L".";
    const std::wstring handleFull = L"Stream write error. " + SysErrorMessage(ERROR_HANDLE_DISK_FULL) + L".";
    EXPECT_TRUE(message == full || message == handleFull) << WideToUtf8(message);
}

// A run whose drive fills up meanwhile (here its first step fills it, as another program
// would, once the check before the run has passed) fails with the system's reason and then
// says what to do about it; its undoing leaves nothing of it on the drive.
TEST_F(TSpaceTest, DISABLED_ARunWhoseDriveFillsUpSaysToFreeSpaceOrChooseAnotherFolder) {
    const std::wstring drive = PreparedFolder(kToFillVariable);
    ASSERT_FALSE(drive.empty()) << kToFillVariable << " is not set";
    const std::wstring filler = obIncludeTrailingPathDelimiter(drive) + L"Filler.bin";
    auto removeFiller = obScopeExit([&] { DeleteFileW(filler.c_str()); });
    const std::wstring folder = obIncludeTrailingPathDelimiter(drive) + L"QIRO";
    const std::vector<std::wstring> before = Listing(drive);
    gTestProduct.Actions = {SetupActionClass<TFillsTheDriveAction>, SetupActionClass<TSetupActionExtract>};
    auto setup = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", test_files::Pattern(2 << 20)}}, folder);
    setup->Start(true);
    ASSERT_TRUE(test_files::Exists(filler)) << "the drive was not filled";
    const std::wstring errors = SetupErrorMessages(setup->Errors()->GetText());
    const std::wstring full = SysErrorMessage(ERROR_DISK_FULL), handleFull = SysErrorMessage(ERROR_HANDLE_DISK_FULL);
    EXPECT_TRUE(errors.find(full) != std::wstring::npos || errors.find(handleFull) != std::wstring::npos)
        << WideToUtf8(errors);
    EXPECT_TRUE(obEndsWith(
        errors, L"\r\nThe drive is full: free space on it, or choose another folder, then run Setup again.", false))
        << WideToUtf8(errors);
    std::vector<std::wstring> after = Listing(drive);
    std::erase(after, L"Filler.bin");
    EXPECT_EQ(after, before);
}

// On the half-full drive of 1 MiB the numbers are known: 512 KB free (below a megabyte in
// kilobytes, never "0.5 MB" or "0.0 MB"), rounded down, and the need rounded up to the next
// tenth; the drive is named as the folder names it.
TEST_F(TSpaceTest, DISABLED_AHalfFullDriveNamesItsFreeSpace) {
    const std::wstring drive = PreparedFolder(kFullDriveVariable);
    ASSERT_FALSE(drive.empty()) << kFullDriveVariable << " is not set";
    auto setup = Create("", {}, Dest.Path());
    const std::wstring folder = obIncludeTrailingPathDelimiter(drive) + L"QIRO";
    EXPECT_EQ(Verdict([&] { SetupCheckFreeSpace(folder, (1 << 20) + 1); }),
              L"Cannot install into \"" + folder + L"\": it needs 1.1 MB, and the drive \"" + folder.substr(0, 2) +
                  L"\" has only 512 KB free.");
    EXPECT_EQ(Verdict([&] { SetupCheckFreeSpace(folder, 400 << 10); }), L"accepted");
    // An install of the test product needs the uninstaller, larger than the drive: refused
    // before the run makes anything there.
    auto install = Create(ScriptFile(L"$DEST\\QIRO.exe"), {{L"QIRO.exe", TextBytes("program")}}, folder);
    const std::vector<std::wstring> before = Listing(drive);
    const std::wstring refused = Verdict([&] { SetupCheckInstallPlace(folder); });
    EXPECT_TRUE(obStartsWith(refused, L"Cannot install into \"" + folder + L"\": it needs ", false))
        << WideToUtf8(refused);
    EXPECT_TRUE(obEndsWith(refused, L" has only 512 KB free.", false)) << WideToUtf8(refused);
    EXPECT_EQ(Listing(drive), before);
}

// A folder Setup may not write into is refused naming the chosen folder, the folder that
// refused and the system's reason; one that does not exist yet is tried in the nearest
// folder above it.
TEST_F(TSpaceTest, DISABLED_AFolderSetupMayNotWriteIntoIsRefusedWithTheReason) {
    const std::wstring locked = PreparedFolder(kLockedFolderVariable);
    ASSERT_FALSE(locked.empty()) << kLockedFolderVariable << " is not set";
    auto setup = Create("", {}, Dest.Path());
    const std::wstring reason = SysErrorMessage(ERROR_ACCESS_DENIED);
    for (const std::wstring &folder : {locked, locked + L"\\QIRO", locked + L"\\Apps\\QIRO"}) {
        SCOPED_TRACE(WideToUtf8(folder));
        EXPECT_EQ(Verdict([&] { SetupCheckWritable(folder); }), L"Cannot install into \"" + folder +
                                                                    L"\": Setup may not write into \"" + locked +
                                                                    L"\" (" + reason + L").");
        EXPECT_EQ(Verdict([&] { SetupCheckInstallPlace(folder); }), L"Cannot install into \"" + folder +
                                                                        L"\": Setup may not write into \"" + locked +
                                                                        L"\" (" + reason + L").");
    }
    // A folder the run cannot make says why.
    const std::wstring sub = obIncludeTrailingPathDelimiter(locked) + L"QIRO\\Help\\";
    setup->Gate()->AddRoot(obIncludeTrailingPathDelimiter(locked));
    EXPECT_EQ(Verdict([&] { setup->ExtractHelper()->ForceDirectoriesOrFail(sub); }),
              L"Cannot create the folder " + sub + L"\r\n" + reason);
}
