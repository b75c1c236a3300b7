#include "Setup.Product.QIRO.Actions.Prepare.h"

#include "SetupTestEngine.h"
#include "SetupTestProfiles.h"
#include "SetupTestStreams.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.AppRepo.h"
#include "Setup.Core.Errors.h"
#include "Setup.Core.Space.h"
#include "Setup.Product.QIRO.h"

#include "Finally.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using test_files::TTempFolder;

namespace {
// The product name is also the profile folder of versions from 4.00 on: a name of its own
// keeps the tests out of anything else in the prefix's application-data folder.
const wchar_t kProductName[] = L"QIROPrepareTest";

// The install script of the product these tests prepare.
std::string PrepareTestScript() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<install><product>\n"
           "<Settings>\n"
           "  <Item name=\"ProductName\" value=\"QIROPrepareTest\"/>\n"
           "  <Item name=\"ProductVersion\" value=\"5.20\"/>\n"
           "  <Item name=\"ProductVersionId\" value=\"5200\"/>\n"
           "</Settings>\n"
           "<Components>\n"
           "  <File name=\"$DEST\\QIRO.exe\">QIRO.exe</File>\n"
           "  <File name=\"$DEST\\Skins\\Modern.zks4\">Modern.zks4</File>\n"
           "</Components>\n"
           "</product></install>\n";
}

const std::wstring kLanguage = L"[File]\r\nName=English\r\nFamily=EN\r\n"
                               L"[Common]\r\nA1=Backing up\r\nA3=Deleting\r\nA5=Updating\r\nA8=Closing\r\n"
                               L"E1=Aborted at %s\r\nE3=Cannot create the folder %s\r\n"
                               L"[PageSetup]\r\nLB1=Destination folder\r\nTitle=Setup\r\nCB1=Update\r\nCB2=Normal\r\n"
                               L"CB3=Portable\r\nCB4=Backup\r\nW3=Another installation\r\n"
                               L"[PageAddons]\r\nTitle=Add-ons\r\nCB1=Viewer\r\nCB2=Extensions\r\nCB3=Shortcuts\r\n";

const std::string kConfig5400 = "[System]\r\nVersion=5400\r\nUserMode=1\r\n";

// Creates the file with its missing folders.
void MakeFile(const std::wstring &fileName, const std::string &text = "data") {
    for (size_t at = fileName.find(L'\\', 3); at != std::wstring::npos; at = fileName.find(L'\\', at + 1))
        CreateDirectoryW(fileName.substr(0, at).c_str(), nullptr);
    ASSERT_TRUE(test_files::WriteText(fileName, text)) << WideToUtf8(fileName);
}

void MakeFiles(const std::wstring &folder, std::initializer_list<const wchar_t *> names) {
    for (const wchar_t *name : names) MakeFile(folder + name, WideToUtf8(name));
}

// The uninstall data an installation in folder leaves, listing names (relative to folder) and
// recording the folder.
void MakeUninstallData(const std::wstring &folder, const std::vector<std::wstring> &names) {
    std::string ini = "[Installation]\r\nFolder=" + WideToUtf8(folder) +
                      "\r\n[Uninstall]\r\nCount=" + std::to_string(names.size()) + "\r\n";
    for (size_t i = 0; i < names.size(); ++i) ini += std::to_string(i) + "=" + WideToUtf8(names[i]) + "\r\n";
    ASSERT_TRUE(
        test_files::WriteBytes(folder + L"Uninstall.dat", BuildTestPackage({{L"Uninstall.ini", TextBytes(ini)}})));
}

// Files of an earlier installation: the files and the uninstall data that lists them.
void MakeInstallation(const std::wstring &folder, std::initializer_list<const wchar_t *> names) {
    MakeFiles(folder, names);
    MakeUninstallData(folder, std::vector<std::wstring>(names.begin(), names.end()));
}

std::vector<std::wstring> Missing(const std::wstring &folder, std::initializer_list<const wchar_t *> names) {
    std::vector<std::wstring> result;
    for (const wchar_t *name : names)
        if (!test_files::Exists(folder + name)) result.push_back(name);
    return result;
}

std::vector<std::wstring> Present(const std::wstring &folder, std::initializer_list<const wchar_t *> names) {
    std::vector<std::wstring> result;
    for (const wchar_t *name : names)
        if (test_files::Exists(folder + name)) result.push_back(name);
    return result;
}

std::string Names(const std::vector<std::wstring> &names) {
    std::string text;
    for (const auto &name : names) text += WideToUtf8(name) + " ";
    return text;
}

// The "*.zip" files of a folder, by name.
std::vector<std::wstring> Archives(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*.zip").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The sizes of a zip archive's entries by name, from its central directory.
std::map<std::string, uint32_t> ZipEntrySizes(const std::wstring &fileName) {
    const std::vector<uint8_t> zip = test_files::ReadBytes(fileName);
    auto u16 = [&zip](size_t at) { return static_cast<uint32_t>(zip[at] | zip[at + 1] << 8); };
    auto u32 = [&zip, &u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::map<std::string, uint32_t> sizes;
    if (zip.size() < 22) return sizes;
    size_t end = zip.size() - 22;
    while (end > 0 && u32(end) != 0x06054B50) --end;
    if (u32(end) != 0x06054B50) return sizes;
    size_t at = u32(end + 16);
    for (uint32_t i = 0; i < u16(end + 10) && at + 46 <= zip.size() && u32(at) == 0x02014B50; ++i) {
        const size_t nameLength = u16(at + 28);
        sizes[std::string(reinterpret_cast<const char *>(&zip[at + 46]), nameLength)] = u32(at + 24);
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    return sizes;
}

// The entry names of a zip archive as its central directory holds them (UTF-8), sorted.
// Read here byte by byte, independent of the writer under test.
std::vector<std::string> ZipEntryNames(const std::wstring &fileName) {
    const std::vector<uint8_t> zip = test_files::ReadBytes(fileName);
    auto u16 = [&zip](size_t at) { return static_cast<uint32_t>(zip[at] | zip[at + 1] << 8); };
    auto u32 = [&zip, &u16](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<std::string> names;
    if (zip.size() < 22) return names;
    size_t end = zip.size() - 22;
    while (end > 0 && u32(end) != 0x06054B50) --end;
    if (u32(end) != 0x06054B50) return names;
    size_t at = u32(end + 16);
    for (uint32_t i = 0; i < u16(end + 10) && at + 46 <= zip.size() && u32(at) == 0x02014B50; ++i) {
        const size_t nameLength = u16(at + 28);
        names.emplace_back(reinterpret_cast<const char *>(&zip[at + 46]), nameLength);
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> ClassNames(TSetupUpdateTaskList &tasks) {
    std::vector<std::wstring> names;
    for (int32_t i = 0; i < tasks.Count(); ++i) names.push_back(tasks.Items(i)->ClassName());
    return names;
}

const std::vector<std::wstring> kRemovalTasks = {
    L"TSetupUpdateTaskRemoveShellMenu", L"TSetupUpdateTaskRemoveUninstallInfo", L"TSetupUpdateTaskRemoveShortcuts"};

void SetWriteTime(const std::wstring &fileName, int year) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = 6;
    time.wDay = 1;
    FILETIME stamp{};
    SystemTimeToFileTime(&time, &stamp);
    const TFileHandle file(CreateFileW(fileName.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    SetFileTime(file.Get(), nullptr, nullptr, &stamp);
}

void SetFileSize(const std::wstring &fileName, int64_t size) {
    const TFileHandle file(CreateFileW(fileName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER position;
    position.QuadPart = size;
    SetFilePointerEx(file.Get(), position, nullptr, FILE_BEGIN);
    EXPECT_TRUE(SetEndOfFile(file.Get()));
}

// The user whose profiles the machine's first entry gives: the current one.
std::wstring CurrentUserName() {
    return obExtractFileName(obExcludeTrailingPathDelimiter(obShellGetSpecialFolder(CSIDL_PROFILE)));
}

// A setup object of the product over test packages: its own script (two components) and
// language texts, the destination a fresh folder, and the uninstall entries pointed at an
// empty key so that no installation elsewhere on the machine is found.
class TPrepareTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring keyPath = L"Software\\QIRO.Tests\\Prepare.NoEntries\\";
        FPreviousRoot = SetupAppRepoSetKey(HKEY_CURRENT_USER, keyPath);
        FPreviousKeyPath = keyPath;
        RemoveProfiles();
    }
    void TearDown() override {
        if (FSetup) FSetup->RemoveListener(&FListener);
        FSetup.reset();
        SetupAppRepoSetKey(FPreviousRoot, FPreviousKeyPath);
        RemoveProfiles();
    }

    // commandLine's "$D" stands for the destination in quotes.
    TSetup *Open(const std::wstring &commandLine = L"/AUTO=$D", std::vector<TPackageFile> extraFiles = {}) {
        if (FSetup) FSetup->RemoveListener(&FListener);
        FSetup.reset();
        FEngine.ProductFiles = {{L"Install.xml", TextBytes(PrepareTestScript())},
                                {L"English.lng", Utf16Bytes(kLanguage)}};
        for (auto &file : extraFiles) FEngine.ProductFiles.push_back(std::move(file));
        SetupProductInfoClass = &TProductInfoQIRO::Create;
        std::wstring line = commandLine;
        if (auto at = line.find(L"$D"); at != std::wstring::npos) line.replace(at, 2, L"\"" + Dest.Path() + L"\"");
        FSetup = FEngine.Create(line);
        FSetup->AddListener(&FListener);
        return FSetup.get();
    }

    // Runs a new prepare action; its raised exception reaches the caller.
    TOwned<TSetupActionPrepare> RunPrepare() {
        TOwned<TSetupActionPrepare> action = New<TSetupActionPrepare>();
        action->Execute();
        return action;
    }

    std::wstring BackupFolder() const { return Dest.Path() + L"!Backup\\"; }

    std::vector<std::wstring> StatusTexts() const {
        std::vector<std::wstring> texts;
        for (const auto &entry : FLog)
            if (entry.Code == snStatusText) texts.push_back(entry.Text);
        return texts;
    }

    static std::wstring AppData() { return obShellGetAppData(); }
    static void RemoveProfiles() {
        test_files::RemoveTree(AppData() + L"QIRO3\\");
        test_files::RemoveTree(AppData() + kProductName + L"\\");
    }

    // The steps of TheBackupWrittenAhead... below.
    void CheckBackupAhead(bool changeMeanwhile);

    TTempFolder Dest;

private:
    TSetupTestEngine FEngine;
    TOwned<TSetup> FSetup;
    std::vector<TNotifyEntry> FLog;
    TRecordingListener FListener{L"wizard", FLog};
    HKEY FPreviousRoot = nullptr;
    std::wstring FPreviousKeyPath;
};
} // namespace

// ---- Backup and deletion over a real installation --------------------------------------

// The folder named by QIRO_PREPARE_ARCHIVE_OUT, when set, receives a copy of the archive
// for the checks with unzip and zipinfo outside.
TEST_F(TPrepareTest, AnUpdateArchivesTheInstallationThenDeletesWhatTheNewVersionDoesNotKeep) {
    MakeFile(Dest / L"QIRO.ini", kConfig5400);
    MakeInstallation(Dest.Path(),
                     {L"QIRO.exe", L"Plugins\\Alpha\\alpha.dll", L"Icons\\qiro.ico", L"System\\Data\\table.dat",
                      L"System\\Encoders\\lame.exe", L"Skins\\Modern.zks4", L"Skins\\Night.zks4", L"libwebp.dll",
                      L"Docs\\Readme.txt", L"Docs\\Guide\\Start.txt", L"AlbumArts.cache", L"Brevlin.exe"});
    // The user's own files in the folder: neither archived nor deleted.
    MakeFiles(Dest.Path(),
              {L"!Backup\\z Before install 5.10 [2023.01.01 10-00-00].zip", L"My Music.m3u", L"Docs\\My notes.txt"});
    TSetup *setup = Open();
    ASSERT_TRUE(setup->GetFlag(sfUpdate));

    auto prepare = RunPrepare();

    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 2u) << Names(archives);
    const std::wstring archive =
        archives[1] == L"z Before install 5.10 [2023.01.01 10-00-00].zip" ? archives[0] : archives[1];
    EXPECT_TRUE(obStartsWith(archive, L"z Before install 5.20 [", false)) << WideToUtf8(archive);
    EXPECT_EQ(archive.size(), std::wstring(L"z Before install 5.20 [yyyy.MM.dd hh-mm-ss].zip").size());
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archive),
              Sorted({"Program/QIRO.ini", "Program/QIRO.exe", "Program/Plugins/Alpha/alpha.dll",
                      "Program/Icons/qiro.ico", "Program/System/Data/table.dat", "Program/System/Encoders/lame.exe",
                      "Program/Skins/Modern.zks4", "Program/Skins/Night.zks4", "Program/libwebp.dll",
                      "Program/Docs/Readme.txt", "Program/Docs/Guide/Start.txt"}));

    // Deleted: the old program files and the targets about to be written (a kept folder's
    // too); kept: what an update keeps, and the backups.
    EXPECT_EQ(Present(Dest.Path(), {L"QIRO.ini", L"QIRO.exe", L"Skins\\Modern.zks4", L"Docs\\Readme.txt",
                                    L"Docs\\Guide\\Start.txt", L"Docs\\Guide", L"AlbumArts.cache", L"Brevlin.exe"}),
              std::vector<std::wstring>{});
    EXPECT_EQ(Missing(Dest.Path(), {L"Plugins\\Alpha\\alpha.dll", L"Icons\\qiro.ico", L"System\\Data\\table.dat",
                                    L"System\\Encoders\\lame.exe", L"Skins\\Night.zks4", L"libwebp.dll"}),
              std::vector<std::wstring>{});
    EXPECT_EQ(Missing(Dest.Path(), {L"My Music.m3u", L"Docs\\My notes.txt"}), std::vector<std::wstring>{});
    EXPECT_EQ(prepare->Total(), 13); // no tasks; thirteen files collected, two of them not archived
    EXPECT_EQ(prepare->Done(), 11);
    EXPECT_EQ(prepare->Tasks().Count(), 0);
    EXPECT_EQ(StatusTexts(), (std::vector<std::wstring>{L"Backing up", L"Updating", L"Deleting"}));

    wchar_t out[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableW(L"QIRO_PREPARE_ARCHIVE_OUT", out, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) {
        EXPECT_TRUE(CopyFileW((BackupFolder() + archive).c_str(),
                              (obIncludeTrailingPathDelimiter(out) + L"update-5400.zip").c_str(), FALSE));
    }
}

TEST_F(TPrepareTest, ObsoleteFilesGoByTheInstalledVersionAndAnUpdateKeepsPluginsFrom360) {
    struct Case {
        const char *Title;
        std::string Config; // empty: no installation
        const wchar_t *Switches;
        std::vector<std::wstring> Deleted;
    };
    const std::wstring other = L"Plugins\\Other\\o.dll", tovesk = L"Plugins\\qiro_Tovesk\\t.dll",
                       dashilo = L"Plugins\\Dashilo\\d.dll", kostrel = L"Plugins\\Kostrel\\k.dll",
                       surnak = L"Plugins\\qiro_Surnak\\s.dll", plovia = L"Plugins\\qiro_Plovia\\p.dll",
                       tennagh = L"Plugins\\qiro_Tennagh\\t.dll", icon = L"Icons\\i.ico";
    auto config = [](int version) { return "[System]\r\nVersion=" + std::to_string(version) + "\r\nUserMode=1\r\n"; };
    const Case cases[] = {
        {"update from 3.55: plugins are not kept",
         config(3550),
         L"",
         {other, tovesk, dashilo, kostrel, surnak, plovia, tennagh}},
        {"update from 4.01", config(4001), L"", {tovesk, dashilo, kostrel, surnak, plovia, tennagh}},
        {"update from 4.02", config(4002), L"", {kostrel, surnak, plovia, tennagh}},
        {"update from 4.699", config(4699), L"", {surnak, plovia, tennagh}},
        {"update from 5.03", config(5030), L"", {plovia, tennagh}},
        {"install over 5.60: nothing kept",
         config(5600),
         L"",
         {other, tovesk, dashilo, kostrel, surnak, plovia, tennagh, icon}},
        {"no backup, update from 4.01",
         config(4001),
         L" /NOBACKUP",
         {tovesk, dashilo, kostrel, surnak, plovia, tennagh}},
        {"no backup, no installation: a folder of the user's", "", L" /NOBACKUP", {}},
        {"no installation: a folder of the user's", "", L"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        for (const auto &name : {other, tovesk, dashilo, kostrel, surnak, plovia, tennagh, icon}) MakeFile(Dest / name);
        if (!c.Config.empty()) {
            MakeFile(Dest / L"QIRO.ini", c.Config);
            MakeUninstallData(Dest.Path(), {other, tovesk, dashilo, kostrel, surnak, plovia, tennagh, icon});
        }
        Open(std::wstring(L"/AUTO=$D") + c.Switches);
        RunPrepare();
        std::vector<std::wstring> deleted;
        for (const auto &name : {other, tovesk, dashilo, kostrel, surnak, plovia, tennagh, icon})
            if (!test_files::Exists(Dest / name)) deleted.push_back(name);
        EXPECT_EQ(deleted, c.Deleted);
    }
}

// A file of the user's that has a target's name is replaced, but never without a copy: it is
// archived even when no backup was asked for; the user's other files are left alone.
TEST_F(TPrepareTest, WithoutAnInstallationOnlyTheTargetsAreReplacedAndTheUsersOnesAreArchived) {
    MakeFiles(Dest.Path(), {L"QIRO.exe", L"Notes.txt"});
    Open(L"/AUTO=$D /NOBACKUP");
    auto prepare = RunPrepare();
    EXPECT_EQ(Present(Dest.Path(), {L"QIRO.exe"}), std::vector<std::wstring>{});
    EXPECT_TRUE(test_files::Exists(Dest / L"Notes.txt"));
    EXPECT_EQ(ClassNames(prepare->Tasks()), kRemovalTasks);
    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u) << Names(archives);
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]), std::vector<std::string>{"Program/QIRO.exe"});

    // An empty destination: nothing to archive, so no backup folder either.
    test_files::RemoveTree(Dest.Path());
    test_files::MakeFolder(Dest.Path());
    Open();
    RunPrepare();
    EXPECT_FALSE(test_files::Exists(BackupFolder()));
}

// Running Setup again repairs an installation whose list does not add up: the folder is taken
// for one without a list, so every target it replaces is archived first (with no backup asked
// for too), nothing else of the folder goes, and the run says that it set the list aside.
TEST_F(TPrepareTest, ADamagedListIsSetAsideAndEveryFileItWouldHaveNamedIsArchivedBeforeItIsReplaced) {
    for (const wchar_t *switches : {L"", L" /NOBACKUP"}) {
        SCOPED_TRACE(WideToUtf8(switches));
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        MakeFile(Dest / L"QIRO.ini", kConfig5400);
        MakeFiles(Dest.Path(), {L"QIRO.exe", L"Skins\\Modern.zks4", L"Docs\\Readme.txt", L"Letter.txt"});
        ASSERT_TRUE(test_files::WriteBytes(
            Dest / L"Uninstall.dat",
            BuildTestPackage(
                {{L"Uninstall.ini", TextBytes("[Uninstall]\r\nCount=7\r\n0=QIRO.exe\r\n1=Docs\\Readme.txt\r\n")}})));
        TSetup *setup = Open(std::wstring(L"/AUTO=$D") + switches);

        RunPrepare();

        const std::vector<std::wstring> archives = Archives(BackupFolder());
        ASSERT_EQ(archives.size(), 1u) << Names(archives);
        EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]),
                  Sorted({"Program/QIRO.exe", "Program/Skins/Modern.zks4"}));
        EXPECT_EQ(Present(Dest.Path(), {L"QIRO.exe", L"Skins\\Modern.zks4"}), std::vector<std::wstring>{});
        EXPECT_EQ(Missing(Dest.Path(), {L"Docs\\Readme.txt", L"Letter.txt"}), std::vector<std::wstring>{});
        // None of them is set aside for the uninstall to put back: which are the user's is not
        // known, and the old product's files would come back with them.
        EXPECT_FALSE(test_files::Exists(BackupFolder() + L"Replaced"));
        EXPECT_EQ(setup->Notices(),
                  std::vector<std::wstring>{L"The list of installed files in \"" +
                                            obExcludeTrailingPathDelimiter(Dest.Path()) +
                                            L"\" was damaged and has been set aside: Setup wrote a new one and kept a "
                                            L"copy of every file it replaced in the backup archive."});
        EXPECT_FALSE(setup->HasErrors());
    }
    // A sound list says nothing.
    test_files::RemoveTree(Dest.Path());
    test_files::MakeFolder(Dest.Path());
    MakeInstallation(Dest.Path(), {L"QIRO.exe"});
    TSetup *setup = Open();
    RunPrepare();
    EXPECT_EQ(setup->Notices(), std::vector<std::wstring>{});
}

// Uninstall data that names another folder (copied from another installation) makes no
// installation of this one: the user's file under a name its list holds is kept to come back
// at the uninstall, as in a folder without an installation, and so are the two copied files.
// The folder's own data is its installation: what its list names goes.
TEST_F(TPrepareTest, UninstallDataOfAnotherFolderMakesNoInstallationHere) {
    TTempFolder other;
    struct Case {
        const char *Name;
        std::wstring Folder; // the data's record
        bool Kept;
    };
    for (const Case &c :
         {Case{"another folder's data", other.Path(), true}, Case{"the folder's own", Dest.Path(), false}}) {
        SCOPED_TRACE(c.Name);
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        MakeFile(Dest / L"QIRO.exe", "the user's");
        MakeFile(Dest / L"Uninstall.exe", "an uninstaller");
        ASSERT_TRUE(test_files::WriteBytes(
            Dest / L"Uninstall.dat",
            BuildTestPackage({{L"Uninstall.ini", TextBytes("[Uninstall]\r\nCount=3\r\n0=QIRO.exe\r\n1=Uninstall.dat\r\n"
                                                           "2=Uninstall.exe\r\n[Installation]\r\nFolder=" +
                                                           WideToUtf8(c.Folder) + "\r\n")}})));
        Open();
        RunPrepare();
        for (const wchar_t *name : {L"QIRO.exe", L"Uninstall.exe", L"Uninstall.dat"})
            EXPECT_EQ(test_files::Exists(BackupFolder() + L"Replaced\\" + name), c.Kept) << WideToUtf8(name);
        if (c.Kept) { EXPECT_EQ(test_files::ReadText(BackupFolder() + L"Replaced\\QIRO.exe"), "the user's"); }
    }
}

// An archive appears under its own name only once it is complete: while the preparation
// writes one, it lies under the temporary name.
TEST_F(TPrepareTest, ThePreparationWritesItsArchiveUnderTheTemporaryNameUntilItIsComplete) {
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Docs\\Readme.txt", L"Docs\\Guide.txt"});
    Open();
    TOwned<TSetupActionPrepare> prepare = New<TSetupActionPrepare>();
    int32_t checked = 0;
    prepare->SetOnProgress([&](TObject *) {
        if (prepare->Done() == 0 || prepare->Done() > 3) return; // only while the archive is written
        ++checked;
        EXPECT_EQ(Archives(BackupFolder()), std::vector<std::wstring>{}) << "at file " << prepare->Done();
        WIN32_FIND_DATAW data;
        TFindHandle partial(FindFirstFileW((BackupFolder() + L"*.zip.part").c_str(), &data));
        EXPECT_TRUE(partial) << "at file " << prepare->Done();
    });
    prepare->Execute();
    EXPECT_EQ(checked, 3);
    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u) << Names(archives);
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]),
              Sorted({"Program/QIRO.exe", "Program/Docs/Readme.txt", "Program/Docs/Guide.txt"}));
    WIN32_FIND_DATAW data;
    TFindHandle left(FindFirstFileW((BackupFolder() + L"*.part").c_str(), &data));
    EXPECT_FALSE(left) << WideToUtf8(data.cFileName);
}

// The close step's last pause writes the backup ahead. The preparation takes it while its
// files are as they were when it was written, and archives them as they are now otherwise.
void TPrepareTest::CheckBackupAhead(bool changeMeanwhile) {
    const std::wstring &dest = Dest.Path();
    MakeFile(dest + L"QIRO.ini", kConfig5400);
    MakeInstallation(dest, {L"QIRO.exe", L"Docs\\Readme.txt"});
    Open();
    auto close = New<TSetupActionCloseApplications>();
    close->Pause = 10;
    close->Execute();
    const std::wstring ahead = close->BackupAheadName();
    ASSERT_FALSE(ahead.empty());
    ASSERT_TRUE(test_files::Exists(ahead + L".part"));
    const std::string changed = "the player, rewritten after the backup was made";
    if (changeMeanwhile) MakeFile(dest + L"QIRO.exe", changed);

    RunPrepare();

    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u) << Names(archives);
    const std::wstring archive = BackupFolder() + archives[0];
    if (!changeMeanwhile) { EXPECT_EQ(archive, ahead); }
    EXPECT_EQ(ZipEntrySizes(archive),
              (std::map<std::string, uint32_t>{{"Program/QIRO.ini", static_cast<uint32_t>(kConfig5400.size())},
                                               {"Program/QIRO.exe", changeMeanwhile ? uint32_t(changed.size()) : 8u},
                                               {"Program/Docs/Readme.txt", 15u}}));
    EXPECT_FALSE(test_files::Exists(ahead + L".part"));
    EXPECT_FALSE(test_files::Exists(dest + L"QIRO.exe"));
}

TEST_F(TPrepareTest, TheBackupWrittenAheadIsTakenWhenItsFilesAreUnchanged) { CheckBackupAhead(false); }

TEST_F(TPrepareTest, AFileChangedAfterTheBackupWrittenAheadIsArchivedAsItIsThen) { CheckBackupAhead(true); }

// A run that ends before its preparation leaves neither the archive nor the folder made for
// it; a later preparation writes its own.
TEST_F(TPrepareTest, ABackupWrittenAheadThatIsNotTakenIsRemoved) {
    MakeInstallation(Dest.Path(), {L"QIRO.exe"});
    Open();
    {
        auto close = New<TSetupActionCloseApplications>();
        close->Pause = 10;
        close->Execute();
        ASSERT_FALSE(close->BackupAheadName().empty());
        ASSERT_TRUE(test_files::Exists(BackupFolder()));
    }
    EXPECT_FALSE(test_files::Exists(BackupFolder()));
    RunPrepare();
    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u) << Names(archives);
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]), std::vector<std::string>{"Program/QIRO.exe"});
}

// A run undone while the close step's backup is still being written ahead (a large file
// keeps it busy): that work ends first, and the undoing then leaves neither archive nor
// folder, without a word about a file it could not tell for its own.
TEST_F(TPrepareTest, ARunUndoneWhileTheBackupIsWrittenAheadLeavesNeitherArchiveNorFolder) {
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Data.bin"});
    const TBytes data = RandomBytes(32 << 20, 7);
    MakeFile(Dest.Path() + L"Data.bin", std::string(data.begin(), data.end()));
    TSetupGate *gate = Open()->Gate();
    gate->BeginRun();
    auto close = New<TSetupActionCloseApplications>();
    close->Pause = 10;
    close->Execute();
    const std::wstring partial = BackupFolder() + L"*.zip.part";
    WIN32_FIND_DATAW found;
    for (int tries = 0; tries < 3000 && !TFindHandle(FindFirstFileW(partial.c_str(), &found)); ++tries) Sleep(10);
    ASSERT_TRUE(TFindHandle(FindFirstFileW(partial.c_str(), &found))) << "the backup ahead began no archive";
    close->EndWork();
    gate->Rollback();
    EXPECT_EQ(gate->TakeNotes(), std::vector<std::wstring>{});
    EXPECT_FALSE(test_files::Exists(BackupFolder()));
}

// An archive is complete under its own name or not there at all: what a killed run left half
// written (under the temporary name) goes with the next run.
TEST_F(TPrepareTest, AnIncompleteArchiveIsRemovedAndNoneIsLeftIncomplete) {
    MakeInstallation(Dest.Path(), {L"QIRO.exe"});
    const std::wstring partial = BackupFolder() + L"z Before install 5.20 [2023.01.01 10-00-00].zip.part";
    MakeFile(partial, "half an archive");
    Open();
    RunPrepare();
    EXPECT_FALSE(test_files::Exists(partial));
    const std::vector<std::wstring> archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u) << Names(archives);
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]), std::vector<std::string>{"Program/QIRO.exe"});
    WIN32_FIND_DATAW data;
    TFindHandle left(FindFirstFileW((BackupFolder() + L"*.part").c_str(), &data));
    EXPECT_FALSE(left) << WideToUtf8(data.cFileName);
}

TEST_F(TPrepareTest, AnObsoleteLibraryInTheSystemFolderIsDeleted) {
    const std::wstring library = obShellGetSystemDir() + L"OptimFROG.dll";
    MakeFile(library);
    Open(L"/AUTO=$D /NOBACKUP");
    RunPrepare();
    EXPECT_FALSE(test_files::Exists(library));
    DeleteFileW(library.c_str());
}

// The names hold version numbers, which do not sort as text: the newest archives are told
// by their time.
TEST_F(TPrepareTest, KeepsTheThreeNewestArchivesByTheirTime) {
    struct Archive {
        const wchar_t *Name;
        int Year;
    };
    const Archive old[] = {
        {L"z Before install 9.99 [2020.06.01 00-00-00].zip", 2020},
        {L"z Before install 10.00 [2021.06.01 00-00-00].zip", 2021},
        {L"z Before install 9.00 [2018.06.01 00-00-00].zip", 2018},
        {L"z Before install 9.50 [2019.06.01 00-00-00].zip", 2019},
    };
    struct Case {
        const wchar_t *Switches;
        std::vector<std::wstring> Kept; // of the old archives
        size_t NewArchives;
    };
    const Case cases[] = {
        {L"",
         {L"z Before install 10.00 [2021.06.01 00-00-00].zip", L"z Before install 9.99 [2020.06.01 00-00-00].zip"},
         1},
        {L" /NOBACKUP",
         {L"z Before install 10.00 [2021.06.01 00-00-00].zip", L"z Before install 9.50 [2019.06.01 00-00-00].zip",
          L"z Before install 9.99 [2020.06.01 00-00-00].zip"},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.Switches));
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        MakeInstallation(Dest.Path(), {L"Readme.txt"});
        for (const auto &archive : old) {
            MakeFile(BackupFolder() + archive.Name, "PK");
            SetWriteTime(BackupFolder() + archive.Name, archive.Year);
        }
        Open(std::wstring(L"/AUTO=$D") + c.Switches);
        RunPrepare();
        std::vector<std::wstring> kept, added;
        for (const auto &name : Archives(BackupFolder()))
            (obStartsWith(name, L"z Before install 5.20 [", false) ? added : kept).push_back(name);
        EXPECT_EQ(kept, c.Kept);
        EXPECT_EQ(added.size(), c.NewArchives);
    }
}

// The room an install asks for before its first change covers the backup archive it then
// writes: the installation's listed files, its configuration (which the list does not name)
// and its users' settings, each as large as it is; a run without a backup counts the settings
// of none. What the check counts is what the archive then holds.
TEST_F(TPrepareTest, TheRoomAnInstallAsksForCoversTheBackupItThenWrites) {
    struct Case {
        const char *Name;
        std::wstring File;
        std::string Entry; // its name in the archive; empty when the run archives it not
        const wchar_t *CommandLine;
    };
    const std::string user = WideToUtf8(CurrentUserName());
    const std::wstring profile = AppData() + kProductName + L"\\";
    const Case cases[] = {
        {"a file the installation lists", Dest / L"Docs\\Guide.txt", "Program/Docs/Guide.txt", L"/AUTO=$D"},
        {"the configuration", Dest / L"QIRO.ini", "Program/QIRO.ini", L"/AUTO=$D"},
        {"a user's settings", profile + L"Lists.db", "Profiles/" + user + "/Lists.db", L"/AUTO=$D"},
        {"a user's settings, no backup", profile + L"Lists.db", "", L"/AUTO=$D /NOBACKUP"},
    };
    constexpr size_t kGrowth = 3 << 20;
    // Text an archive cannot shrink much, and an INI reader takes for a comment.
    std::string grown = "\r\n;";
    uint32_t seed = 12345;
    while (grown.size() < kGrowth) {
        seed = seed * 1103515245u + 12345u;
        grown += static_cast<char>('!' + (seed >> 16) % 90);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        test_files::RemoveTree(Dest.Path());
        CreateDirectoryW(Dest.Path().c_str(), nullptr);
        RemoveProfiles();
        MakeFile(Dest / L"QIRO.ini", kConfig5400);
        MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Docs\\Guide.txt"});
        MakeFile(profile + L"Lists.db", "lists");
        ASSERT_TRUE(Open(c.CommandLine)->GetFlag(sfUpdate));
        const int64_t before = SetupSpaceNeeded(Dest.Path());
        const int64_t sizeBefore = obFileSize(c.File);
        const std::string text = c.File == Dest / L"QIRO.ini" ? kConfig5400 : std::string("data");
        MakeFile(c.File, text + grown);
        const int64_t after = SetupSpaceNeeded(Dest.Path());
        if (c.Entry.empty())
            EXPECT_EQ(after, before);
        else
            EXPECT_GE(after - before, obFileSize(c.File) - sizeBefore);

        RunPrepare();
        const auto archives = Archives(BackupFolder());
        if (c.Entry.empty()) {
            EXPECT_EQ(Names(archives), "");
            continue;
        }
        ASSERT_EQ(archives.size(), 1u);
        const std::map<std::string, uint32_t> entries = ZipEntrySizes(BackupFolder() + archives[0]);
        ASSERT_EQ(entries.count(c.Entry), 1u);
        EXPECT_EQ(entries.at(c.Entry), text.size() + grown.size());
    }
}

// An update from before 4.00 copies each user's "QIRO3" settings into the new folder: a folder of
// them that the user made a link, or the settings folder itself swapped for a link while the copy
// runs, leads the copy nowhere: nothing of the folder the link points at is copied, and the
// update goes on.
TEST_F(TPrepareTest, TheCopyOfSettingsFromBefore400NeverGoesThroughALink) {
    const std::wstring oldProfile = AppData() + L"QIRO3\\";
    const std::wstring newProfile = AppData() + kProductName + L"\\";
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "the settings folder swapped for a link during the copy" : "a folder that is a link");
        RemoveProfiles();
        test_files::RemoveTree(AppData() + L"QIRO3.away\\");
        TTempFolder outside;
        outside.Write(L"Lists\\Secret.qpl", "another folder's");
        MakeFile(Dest / L"QIRO.ini", "[System]\r\nVersion=3600\r\nUserMode=1\r\n");
        MakeUninstallData(Dest.Path(), {L"Uninstall.exe"});
        MakeFiles(oldProfile, {L"QIRO3.ini", L"Lists\\a.qpl"});
        ASSERT_TRUE(Open()->GetFlag(sfUpdate));
        std::unique_ptr<TTestLink> link;
        if (!during) {
            test_files::RemoveTree(oldProfile + L"Lists\\");
            link = std::make_unique<TTestLink>(oldProfile + L"Lists", outside / L"Lists");
            ASSERT_TRUE(link->Made());
        }
        // Once the copy has written its first file, the settings folder becomes a link to a
        // folder that holds a "Lists" folder too.
        const auto previous = TSetupGate::SetAfterChange([&] {
            if (!during || link || !test_files::Exists(newProfile + L"QIRO3.ini")) return;
            if (!MoveFileW(obExcludeTrailingPathDelimiter(oldProfile).c_str(), (AppData() + L"QIRO3.away").c_str()))
                return;
            link = std::make_unique<TTestLink>(oldProfile, outside.Path());
        });
        const auto restore = obScopeExit([&previous] { TSetupGate::SetAfterChange(previous); });

        EXPECT_NO_THROW(RunPrepare());

        ASSERT_TRUE(link && link->Made()) << "the link was made";
        EXPECT_TRUE(test_files::Exists(newProfile + L"QIRO.ini")) << "the settings were taken over";
        EXPECT_FALSE(test_files::Exists(newProfile + L"Lists\\Secret.qpl")) << "copied through the link";
        EXPECT_EQ(test_files::ReadText(outside / L"Lists\\Secret.qpl"), "another folder's");
        link.reset();
        test_files::RemoveTree(AppData() + L"QIRO3.away\\");
        test_files::RemoveTree(Dest.Path());
        CreateDirectoryW(Dest.Path().c_str(), nullptr);
    }
}

TEST_F(TPrepareTest, TwoGibibytesToArchiveStopTheRunBeforeAnythingIsDeleted) {
    MakeFile(Dest / L"QIRO.ini", kConfig5400);
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Media\\a.bin", L"Media\\b.bin"});
    // Sparse files: the size is there, the disk space is not used. All files together make
    // exactly 2 GiB.
    const int64_t rest = obFileSize(Dest / L"QIRO.ini") + obFileSize(Dest / L"QIRO.exe");
    ASSERT_GT(rest, 0);
    SetFileSize(Dest / L"Media\\a.bin", 0x40000000LL - rest);
    SetFileSize(Dest / L"Media\\b.bin", 0x40000000LL);
    Open();
    try {
        RunPrepare();
        FAIL() << "no error";
    } catch (const EInstallerBackupError &e) { EXPECT_EQ(e.Message(), L"Too many files for backup"); }
    EXPECT_EQ(Missing(Dest.Path(), {L"QIRO.ini", L"QIRO.exe", L"Media\\a.bin", L"Media\\b.bin"}),
              std::vector<std::wstring>{});
    EXPECT_FALSE(test_files::Exists(BackupFolder()));
}

TEST_F(TPrepareTest, AFileThatCannotBeArchivedStopsTheRunBeforeAnythingIsDeleted) {
    MakeFile(Dest / L"QIRO.ini", kConfig5400);
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Locked.dat", L"Docs\\Readme.txt"});
    TFileHandle locked(CreateFileW((Dest / L"Locked.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(locked);
    Open();
    std::wstring message;
    try {
        RunPrepare();
    } catch (const EInstallerBackupError &e) { message = e.Message(); }
    locked.Reset();

    const std::wstring head = L"An error occurs while backuping the \"" + Dest.Path() + L"Locked.dat\" file (10)\r\n";
    EXPECT_TRUE(obStartsWith(message, head, false)) << WideToUtf8(message);
    // Then the writer's message and the system's text for the last error, one line each.
    EXPECT_EQ(std::count(message.begin(), message.end(), L'\n'), 2) << WideToUtf8(message);
    EXPECT_EQ(Missing(Dest.Path(), {L"QIRO.ini", L"QIRO.exe", L"Locked.dat", L"Docs\\Readme.txt"}),
              std::vector<std::wstring>{});
    // Every file is still in place, so the part of an archive written before the failure is
    // no backup: it is removed, neither left under the final name (where it would pass for a
    // complete one) nor under the temporary one.
    EXPECT_EQ(Archives(BackupFolder()), std::vector<std::wstring>{});
    WIN32_FIND_DATAW data;
    TFindHandle left(FindFirstFileW((BackupFolder() + L"*.part").c_str(), &data));
    EXPECT_FALSE(left) << WideToUtf8(data.cFileName);
}

// An old file that cannot go (another program holds it and lets nobody move it) fails the
// update, naming it: passed over, it would stay in the new installation as if it belonged there.
TEST_F(TPrepareTest, AnOldFileThatCannotBeDeletedFailsTheUpdateNamingIt) {
    MakeFile(Dest / L"QIRO.ini", kConfig5400);
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Brevlin.exe"});
    TFileHandle held(CreateFileW((Dest / L"Brevlin.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 0, nullptr));
    ASSERT_TRUE(held);
    Open();
    std::wstring message;
    try {
        RunPrepare();
    } catch (const EInstallerInstallError &e) { message = e.Message(); }
    held.Reset();
    EXPECT_EQ(message, L"Cannot remove \"" + Dest.Path() + L"Brevlin.exe\"");
    EXPECT_TRUE(test_files::Exists(Dest / L"Brevlin.exe"));
}

// Every old file is tried before the update fails: the failure names each one another program
// holds, not only the first, and the others are gone (to come back when the run is undone).
TEST_F(TPrepareTest, EveryOldFileThatCannotBeDeletedIsNamed) {
    MakeFile(Dest / L"QIRO.ini", kConfig5400);
    MakeInstallation(Dest.Path(), {L"Brevlin.exe", L"QIRO.exe", L"Zentrix.exe"});
    auto hold = [](const std::wstring &path) {
        return TFileHandle(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    TFileHandle first = hold(Dest / L"Brevlin.exe");
    TFileHandle last = hold(Dest / L"Zentrix.exe");
    ASSERT_TRUE(first && last);
    Open();
    std::wstring message;
    try {
        RunPrepare();
    } catch (const EInstallerInstallError &e) { message = e.Message(); }
    first.Reset();
    last.Reset();
    EXPECT_NE(message.find(L"Cannot remove \"" + Dest.Path() + L"Brevlin.exe\""), std::wstring::npos) << message;
    EXPECT_NE(message.find(L"Cannot remove \"" + Dest.Path() + L"Zentrix.exe\""), std::wstring::npos) << message;
    EXPECT_FALSE(test_files::Exists(Dest / L"QIRO.exe"));
}

// A failure that left no system error code ends with its own reason, not with "success".
TEST(SetupBackupErrorText, EndsWithTheSystemsTextOnlyWhenThereIsAnErrorCode) {
    const std::wstring head = L"An error occurs while backuping the \"C:\\Q\\a.dll\" file (12)\r\nWrite failed";
    EXPECT_EQ(SetupBackupErrorText(L"C:\\Q\\a.dll", 12, L"Write failed", ERROR_SUCCESS), head);
    EXPECT_EQ(SetupBackupErrorText(L"C:\\Q\\a.dll", 12, L"Write failed", ERROR_SHARING_VIOLATION),
              head + L"\r\n" + SysErrorMessage(ERROR_SHARING_VIOLATION));
}

// ---- Portable installations and the configuration of older versions -------------------

TEST_F(TPrepareTest, APortableInstallationIsArchivedRelativeToItsFolderAndKeepsItsProfile) {
    MakeFile(Dest / L"QIRO.ini", "[System]\r\nVersion=5000\r\nUserMode=0\r\n");
    MakeInstallation(Dest.Path(), {L"QIRO.exe", L"Plugins\\x.dll", L"System\\libsoxr.dll", L"System\\Data\\t.dat"});
    MakeFiles(Dest.Path(), {L"Profile\\QIRO.ini", L"Profile\\AlbumArtCache.db", L"Profile\\AlbumArtsForURLs.db"});
    MakeFile(Dest / L"Profile\\Playlists\\\x00DC"
                    L"ber.qpl");
    TSetup *setup = Open();
    ASSERT_TRUE(setup->GetFlag(sfUpdate) && setup->GetFlag(sfPortable));

    auto prepare = RunPrepare();

    ASSERT_EQ(prepare->Profiles().Count(), 1);
    EXPECT_EQ(prepare->Profiles().Items(0)->Name, L"SingleUser");
    EXPECT_EQ(prepare->Profiles().Items(0)->Path, Dest.Path() + L"Profile\\");
    EXPECT_EQ(prepare->Profiles().Items(0)->OldPath, Dest.Path() + L"Profile\\");
    EXPECT_EQ(ClassNames(prepare->Tasks()), std::vector<std::wstring>{L"TSetupUpdateTaskUpdateConfigs"});
    const auto archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]),
              Sorted({"QIRO.ini", "QIRO.exe", "Plugins/x.dll", "System/libsoxr.dll", "System/Data/t.dat",
                      "Profile/QIRO.ini", "Profile/AlbumArtsForURLs.db",
                      "Profile/Playlists/\xC3\x9C"
                      "ber.qpl"}));
    // Below 5.02 the album-art cache goes and the URL covers are renamed; below 5.401 the
    // old resampler and encoder data go.
    EXPECT_EQ(Missing(Dest.Path(), {L"Plugins\\x.dll", L"Profile\\QIRO.ini", L"Profile\\AlbumArts.Custom.db",
                                    L"Profile\\Playlists\\\x00DC"
                                    L"ber.qpl"}),
              std::vector<std::wstring>{});
    EXPECT_EQ(Present(Dest.Path(), {L"QIRO.ini", L"QIRO.exe", L"System\\libsoxr.dll", L"System\\Data\\t.dat",
                                    L"Profile\\AlbumArtCache.db", L"Profile\\AlbumArtsForURLs.db"}),
              std::vector<std::wstring>{});
}

TEST_F(TPrepareTest, TheConfigurationOfVersionsBefore400IsRenamedAndItsLeftoversDropped) {
    MakeFile(Dest / L"QIRO3.ini", "[System]\r\nVersion=3600\r\nUserMode=0\r\n");
    MakeFiles(Dest.Path(), {L"Skins\\Vantle Dark.zks4", L"Skins\\Dark Vantle.zks4", L"Skins\\Other.zks4"});
    MakeFiles(Dest.Path() + L"Profile\\",
              {L"QIRO3.ini", L"QIRO3-cat.db", L"qiro3_menu.ini", L"QIRO3ac.ini", L"QIRO3ate.ini",
               L"QIRO3-SkinLayout.ini", L"QIRO3.bak", L"QIRO3ac.bak", L"QIRO3ate.bak", L"AlbumArts.db"});
    ASSERT_TRUE(Open()->GetFlag(sfUpdate));

    RunPrepare();

    EXPECT_EQ(Missing(Dest.Path(), {L"QIRO.ini", L"Skins\\Other.zks4"}), std::vector<std::wstring>{});
    EXPECT_EQ(Present(Dest.Path(), {L"QIRO3.ini", L"Skins\\Vantle Dark.zks4", L"Skins\\Dark Vantle.zks4"}),
              std::vector<std::wstring>{});
    const std::wstring profile = Dest.Path() + L"Profile\\";
    EXPECT_EQ(Missing(profile, {L"QIRO.ini", L"QIRO-cat.db", L"QIRO-ContextMenu.ini", L"QIROac.ini", L"QIROate.ini"}),
              std::vector<std::wstring>{});
    EXPECT_EQ(
        Present(profile, {L"QIRO3.ini", L"QIRO3-cat.db", L"qiro3_menu.ini", L"QIRO3ac.ini", L"QIRO3ate.ini",
                          L"QIRO3-SkinLayout.ini", L"QIRO3.bak", L"QIRO3ac.bak", L"QIRO3ate.bak", L"AlbumArts.db"}),
        std::vector<std::wstring>{});
    EXPECT_EQ(test_files::ReadText(profile + L"QIRO-ContextMenu.ini"), "qiro3_menu.ini");
}

TEST_F(TPrepareTest, ARenameOntoAnExistingFileStopsTheRunBeforeAnythingIsDeleted) {
    MakeFile(Dest / L"QIRO3.ini", "[System]\r\nVersion=3600\r\nUserMode=0\r\n");
    MakeFiles(Dest.Path(), {L"Readme.txt", L"Profile\\QIRO3.ini", L"Profile\\QIRO.ini"});
    Open();
    EXPECT_THROW(RunPrepare(), EOSError);
    EXPECT_EQ(Missing(Dest.Path(), {L"Readme.txt", L"Profile\\QIRO3.ini", L"Profile\\QIRO.ini"}),
              std::vector<std::wstring>{});
}

// The current user's profile of a 3.x version moves to the new profile folder; the old one
// is archived and removed.
TEST_F(TPrepareTest, APerUserProfileIsCopiedToTheNewVersionsFolder) {
    MakeFile(Dest / L"QIRO.ini", "[System]\r\nVersion=3600\r\nUserMode=1\r\n");
    MakeUninstallData(Dest.Path(), {L"Uninstall.exe"}); // a list always names the uninstaller
    const std::wstring oldProfile = AppData() + L"QIRO3\\";
    const std::wstring newProfile = AppData() + kProductName + L"\\";
    MakeFiles(oldProfile, {L"QIRO3.ini", L"Lists\\a.qpl"});
    ASSERT_TRUE(Open()->GetFlag(sfUpdate));

    auto prepare = RunPrepare();

    // The current user is listed twice among the machine's users; the profile once.
    ASSERT_EQ(prepare->Profiles().Count(), 1);
    const TSetupProfileInfo *info = prepare->Profiles().Items(0);
    EXPECT_EQ(info->Name, CurrentUserName());
    EXPECT_TRUE(obSameText(info->OldPath, oldProfile)) << WideToUtf8(info->OldPath);
    EXPECT_TRUE(obSameText(info->Path, newProfile)) << WideToUtf8(info->Path);
    std::vector<std::wstring> tasks = kRemovalTasks;
    tasks.push_back(L"TSetupUpdateTaskUpdateConfigs");
    EXPECT_EQ(ClassNames(prepare->Tasks()), tasks);

    EXPECT_EQ(Missing(newProfile, {L"QIRO.ini", L"Lists\\a.qpl"}), std::vector<std::wstring>{});
    EXPECT_FALSE(test_files::Exists(oldProfile));
    const auto archives = Archives(BackupFolder());
    ASSERT_EQ(archives.size(), 1u);
    const std::string user = WideToUtf8(CurrentUserName());
    EXPECT_EQ(ZipEntryNames(BackupFolder() + archives[0]),
              Sorted({"Program/QIRO.ini", "Profiles/" + user + "/QIRO3.ini", "Profiles/" + user + "/Lists/a.qpl"}));
}

// A user may set their own application-data folder to any text: one that climbs out of their
// profile ("..") or passes a link there would have an administrator's update copy, archive and
// delete another's settings. An update from before 4.00 leaves such a folder as it is, in no
// archive, says that it left it, and goes on.
TEST_F(TPrepareTest, AnUpdateFromBefore400LeavesAFolderOutsideItsUsersProfileAndSaysSo) {
    const TUsersAimingAtAnother aiming;
    ASSERT_TRUE(aiming.Made());
    const TTempFolder &users = aiming.Users();
    const std::wstring alices[] = {users / L"Alice\\Documents\\QIRO3\\QIRO3.ini",
                                   users / L"Alice\\Data\\QIRO3\\QIRO3.ini"};
    for (const std::wstring &file : alices) MakeFile(file, "Alice's settings");
    MakeFile(Dest / L"QIRO.ini", "[System]\r\nVersion=3600\r\nUserMode=1\r\n");
    MakeUninstallData(Dest.Path(), {L"Uninstall.exe"});
    TSetup *setup = Open();
    ASSERT_TRUE(setup->GetFlag(sfUpdate));

    auto prepare = RunPrepare();
    for (const std::wstring &file : alices) EXPECT_EQ(test_files::ReadText(file), "Alice's settings");
    EXPECT_FALSE(test_files::Exists(users / L"Alice\\Documents\\QIRO"));
    EXPECT_FALSE(test_files::Exists(users / L"Alice\\Data\\QIRO"));
    for (int32_t i = 0; i < prepare->Profiles().Count(); ++i)
        EXPECT_FALSE(obStartsWith(prepare->Profiles().Items(i)->OldPath, users.Path(), true));
    aiming.ExpectOneNoticeEach(setup->Notices());
}

// ---- Tasks, progress and summary -------------------------------------------------------

TEST_F(TPrepareTest, TheTasksFollowTheKindOfInstallAndTheProgressCountsThem) {
    struct Case {
        const char *Title;
        std::string Config; // empty: no installation
        const wchar_t *Switches;
        bool PortableProfile;
        std::vector<std::wstring> Tasks;
    };
    const Case cases[] = {
        {"new installation", "", L"", false, kRemovalTasks},
        {"update from 4.51", "[System]\r\nVersion=4510\r\nUserMode=1\r\n", L"", false, {}},
        {"update from 3.60", "[System]\r\nVersion=3600\r\nUserMode=1\r\n", L"", false, kRemovalTasks},
        {"install over 5.60", "[System]\r\nVersion=5600\r\nUserMode=1\r\n", L"", false, kRemovalTasks},
        {"portable update",
         "[System]\r\nVersion=5000\r\nUserMode=0\r\n",
         L"",
         true,
         {L"TSetupUpdateTaskUpdateConfigs"}},
        {"new portable installation", "", L" /PORTABLE", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        if (!c.Config.empty()) MakeFile(Dest / L"QIRO.ini", c.Config);
        if (c.PortableProfile && !c.Config.empty()) MakeFile(Dest / L"Profile\\QIRO.ini");
        Open(std::wstring(L"/AUTO=$D /NOBACKUP") + c.Switches);
        auto prepare = RunPrepare();
        EXPECT_EQ(ClassNames(prepare->Tasks()), c.Tasks);
        EXPECT_EQ(prepare->Total(), static_cast<int32_t>(c.Tasks.size()));
        EXPECT_EQ(prepare->Done(), static_cast<int32_t>(c.Tasks.size()));
        EXPECT_EQ(prepare->Progress(), 100);
    }
}

TEST_F(TPrepareTest, TheSummaryNamesTheDestinationTheKindOfInstallAndTheBackup) {
    struct Case {
        const char *Title;
        std::string Config;
        const wchar_t *Switches;
        std::wstring Kind;
    };
    const Case cases[] = {
        // A fresh install has no previous installation to back up.
        {"new", "", L"", L"Setup:\r\n * Normal\r\n"},
        {"update", kConfig5400, L"", L"Setup:\r\n * Update\r\n * Backup\r\n"},
        {"update without backup", kConfig5400, L" /NOBACKUP", L"Setup:\r\n * Update\r\n"},
        {"portable", "", L" /PORTABLE", L"Setup:\r\n * Portable\r\n"},
        {"over a newer version", "[System]\r\nVersion=5600\r\n", L"",
         L"Setup:\r\n * Normal\r\n * Backup\r\n\r\nSetup:\r\n * Another installation\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        test_files::RemoveTree(Dest.Path());
        test_files::MakeFolder(Dest.Path());
        if (!c.Config.empty()) MakeFile(Dest / L"QIRO.ini", c.Config);
        Open(std::wstring(L"/AUTO=$D") + c.Switches);
        TSetupSummaryBuilder builder;
        New<TSetupActionPrepare>()->BuildSummary(&builder);
        EXPECT_EQ(builder.ToString(), L"Destination folder:\r\n * " + Dest.Path() + L"\r\n\r\n" + c.Kind);
    }
}

// ---- Helpers ---------------------------------------------------------------------------

TEST_F(TPrepareTest, ProfilePathsFollowTheVersionAndThePortableFolder) {
    Open();
    struct Case {
        std::wstring AppData;
        int32_t Version;
        std::wstring Path;
    };
    const Case cases[] = {
        {L"", 3000, Dest.Path() + L"Profile\\"},
        {L"", 5200, Dest.Path() + L"Profile\\"},
        {L"C:\\Users\\ann\\AppData\\Roaming\\", 3999, L"C:\\Users\\ann\\AppData\\Roaming\\QIRO3\\"},
        {L"C:\\Users\\ann\\AppData\\Roaming\\", 4000, L"C:\\Users\\ann\\AppData\\Roaming\\QIROPrepareTest\\"},
        {L"C:\\Users\\bob\\AppData\\Roaming", 5200, L"C:\\Users\\bob\\AppData\\Roaming\\QIROPrepareTest\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSetupProfileHelper::GetProfilePath(c.AppData, c.Version), c.Path) << WideToUtf8(c.AppData);
    EXPECT_EQ(GetSetupBackupFolder(), Dest.Path() + L"!Backup\\");
}

TEST(SetupFileList, NamesFilesRelativeToTheirFolderAndExcludesByFileName) {
    TTempFolder folder;
    MakeFiles(folder.Path(),
              {L"a.txt", L"Sub\\AlbumArts.db", L"Sub\\Deep\\albumarts.DB", L"AlbumArts.db.bak", L"!Backup\\old.zip"});
    TSetupFileList files;
    files.AddFolder(folder.Path(), folder.Path() + L"!Backup\\", L"Program\\");
    files.Exclude(L"AlbumArts.db");
    std::vector<std::string> names;
    for (int32_t i = 0; i < files.Count(); ++i) {
        EXPECT_EQ(files.Items(i)->FileName, folder.Path() + files.Items(i)->ArchiveName.substr(8));
        names.push_back(WideToUtf8(files.Items(i)->ArchiveName));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Program\\AlbumArts.db.bak", "Program\\a.txt"}));
}

TEST(SetupHelper, RemovesEntriesUnderAPrefixIgnoringCase) {
    auto list = New<TORBStringList>();
    for (const wchar_t *s : {L"C:\\Q\\Plugins\\a.dll", L"c:\\q\\PLUGINS\\b\\c.dll", L"C:\\Q\\PluginsX\\d.dll",
                             L"C:\\Q\\Icons\\e.ico", L"C:\\Q\\Plugins"})
        list->Add(s);
    TSetupHelper::RemoveUnder(list.get(), L"C:\\Q\\Plugins\\");
    EXPECT_EQ(list->GetText(), L"C:\\Q\\PluginsX\\d.dll\r\nC:\\Q\\Icons\\e.ico\r\nC:\\Q\\Plugins\r\n");
}

TEST(SetupHelper, CopiesFoldersRecursivelyAndReportsWhatCannotBeCopied) {
    TTempFolder source, target;
    MakeFiles(source.Path(), {L"a.ini", L"Lists\\b.qpl"});
    MakeFile(target / L"a.ini", "older");
    TSetupHelper::CopyDirectory(source.Path(), target.Path(), false);
    EXPECT_EQ(test_files::ReadText(target / L"a.ini"), "a.ini");
    EXPECT_EQ(test_files::ReadText(target / L"Lists\\b.qpl"), "Lists\\b.qpl");
    EXPECT_TRUE(test_files::Exists(source / L"a.ini"));

    // The same folder in other letters is left alone.
    TSetupHelper::CopyDirectory(source.Path(), obUpperCase(source.Path()), true);
    EXPECT_TRUE(test_files::Exists(source / L"a.ini"));

    TTempFolder moved;
    TSetupHelper::CopyDirectory(source.Path(), moved.Path(), true);
    EXPECT_TRUE(test_files::Exists(moved / L"Lists\\b.qpl"));
    EXPECT_FALSE(test_files::Exists(source.Path()));

    const std::wstring missing = source.Path() + L"gone\\";
    try {
        TSetupHelper::CopyDirectory(missing, target.Path(), false);
        FAIL() << "no error";
    } catch (const EInstallerInstallError &e) {
        EXPECT_EQ(e.Message(), L"Cannot copy \"" + missing + L"\" to \"" + target.Path() + L"\"");
    }
}

// ---- Closing the player ----------------------------------------------------------------

namespace {
// A hidden top-level window of a class on a thread of its own. It counts the WM_CLOSE it
// gets and closes on the closeOn-th (0: never). A hung one does not look at its messages
// until Release.
class TWindowThread {
public:
    TWindowThread(const wchar_t *windowClass, int closeOn, bool hung = false) : FCloseOn(closeOn), FHung(hung) {
        FThread = std::thread([this, windowClass] { Run(windowClass); });
        WaitForSingleObject(FReady.Get(), 10000);
    }
    ~TWindowThread() {
        FCloseOn = 1;
        Release();
        if (FWindow) PostMessageW(FWindow, WM_CLOSE, 0, 0);
        FThread.join();
    }
    void Release() { SetEvent(FRelease.Get()); }

    HWND Window() const { return FWindow; }
    bool Alive() const { return FWindow && IsWindow(FWindow); }
    int Closes() const { return FCloses; }

private:
    static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
        auto *self = reinterpret_cast<TWindowThread *>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (self && msg == WM_CLOSE) {
            const int closes = ++self->FCloses;
            if (self->FCloseOn > 0 && closes >= self->FCloseOn) DestroyWindow(wnd);
            return 0;
        }
        if (msg == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(wnd, msg, wp, lp);
    }

    void Run(const wchar_t *windowClass) {
        HWND wnd = CreateWindowExW(0, windowClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (wnd) SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        FWindow = wnd;
        SetEvent(FReady.Get());
        if (!wnd) return;
        if (FHung) WaitForSingleObject(FRelease.Get(), INFINITE);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }

    std::atomic<int> FCloseOn;
    bool FHung;
    std::atomic<int> FCloses{0};
    std::atomic<HWND> FWindow{nullptr};
    const TKernelHandle FReady{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const TKernelHandle FRelease{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread FThread;

    friend class TWindowClasses;
};

// Registers window classes for one test and removes them afterwards.
class TWindowClasses {
public:
    explicit TWindowClasses(std::initializer_list<const wchar_t *> names) {
        for (const wchar_t *name : names) {
            WNDCLASSW cls{};
            cls.lpfnWndProc = &TWindowThread::WindowProc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.lpszClassName = name;
            if (RegisterClassW(&cls)) FNames.push_back(name);
        }
    }
    ~TWindowClasses() {
        for (const wchar_t *name : FNames) UnregisterClassW(name, GetModuleHandleW(nullptr));
    }
    size_t Count() const { return FNames.size(); }

private:
    std::vector<const wchar_t *> FNames;
};
} // namespace

TEST_F(TPrepareTest, ClosingAsksEveryPlayerWindowUntilNoneIsLeftAndLeavesOtherWindowsAlone) {
    Open();
    {
        TWindowClasses classes({L"TQIRO2MainW", L"TQIROMainForm", L"TQIROLibMainForm", L"TQIROPlayerTestOther"});
        ASSERT_EQ(classes.Count(), 4u);
        TWindowThread editor(L"TQIRO2MainW", 1), main(L"TQIROMainForm", 1), second(L"TQIROMainForm", 1),
            stubborn(L"TQIROLibMainForm", 2), other(L"TQIROPlayerTestOther", 1);
        ASSERT_NE(other.Window(), nullptr);

        auto close = New<TSetupActionCloseApplications>();
        close->Pause = 20;
        close->Execute();

        EXPECT_FALSE(editor.Alive());
        EXPECT_FALSE(main.Alive());
        EXPECT_FALSE(second.Alive());
        EXPECT_FALSE(stubborn.Alive());
        EXPECT_EQ(stubborn.Closes(), 2);
        EXPECT_TRUE(other.Alive());
        EXPECT_EQ(other.Closes(), 0);
    }
    EXPECT_EQ(StatusTexts(), std::vector<std::wstring>{L"Closing"});
}

// A window that never closes, or whose thread hangs, cannot keep the install waiting.
TEST_F(TPrepareTest, ClosingGivesUpAfterItsRoundsAndPassesOverAHungWindow) {
    Open();
    TWindowClasses classes({L"TQIROConverterMainForm", L"TQIROATEForm"});
    ASSERT_EQ(classes.Count(), 2u);
    TWindowThread refusing(L"TQIROConverterMainForm", 0), hung(L"TQIROATEForm", 1, true);
    ASSERT_NE(refusing.Window(), nullptr);

    auto close = New<TSetupActionCloseApplications>();
    close->Pause = 10;
    close->CloseTimeout = 100;
    close->MaxRounds = 4;
    close->Execute();

    EXPECT_TRUE(refusing.Alive());
    EXPECT_EQ(refusing.Closes(), 4);
    EXPECT_TRUE(hung.Alive());
    EXPECT_EQ(hung.Closes(), 0);
    EXPECT_EQ(close->Progress(), 100);
}

// ---- Add-ons ---------------------------------------------------------------------------

namespace {
struct TShellCall {
    std::wstring File, Params;
    bool FolderRenamed = false; // whether the user could rename the program's folder away as it started
};
std::vector<TShellCall> gShellCalls;
bool RecordShellCall(const std::wstring &file, const std::wstring &params) {
    const std::wstring folder = obExcludeTrailingPathDelimiter(obExtractFilePath(file));
    const std::wstring away = folder + L" away";
    const bool renamed = MoveFileW(folder.c_str(), away.c_str()) != FALSE;
    if (renamed) MoveFileW(away.c_str(), folder.c_str());
    gShellCalls.push_back({file, params, renamed});
    return true;
}

// A package whose add-on installer takes the viewer's switch alone.
std::vector<TPackageFile> AddonFiles() {
    return {{L"addons.ini", TextBytes("P1=/NOEXT\r\nP2=/VIEWER\r\nP3=/LINKS\r\nP4=QIROAddons.exe\r\nCL=%s\r\n")},
            {L"QIROAddons.exe", TextBytes("MZ add-on installer")}};
}

// The add-on step of a journalled run of setup (opened over AddonFiles), run as far as the
// installer's start (recorded in gShellCalls).
TOwned<TSetupActionAddonsInstall> StartAddonInstaller(TSetup *setup) {
    gShellCalls.clear();
    setup->Options()->WriteBool(L"Common", L"AddonsViewer", true);
    setup->Gate()->BeginRun();
    TOwned<TSetupActionAddonsInstall> action = New<TSetupActionAddonsInstall>();
    action->Execute();
    return action;
}
} // namespace

TEST_F(TPrepareTest, TheAddonInstallerStartsWithTheChosenAddons) {
    const TBytes installerBytes = TextBytes("MZ add-on installer");
    const std::vector<TPackageFile> files = {
        {L"addons.ini",
         TextBytes("P1=/NOEXT\r\nP2=/VIEWER\r\nP3=/LINKS\r\nP4=QIROAddons.exe\r\nCL=/SP- %s/LANG=ru\r\n")},
        {L"QIROAddons.exe", installerBytes}};
    struct Case {
        bool Viewer, Extensions, Shortcuts;
        const wchar_t *Params; // nullptr: not started
        const wchar_t *Summary;
    };
    const Case cases[] = {
        {false, false, false, nullptr, L""},
        {true, false, false, L"/SP- /NOEXT /VIEWER /LANG=ru", L"Add-ons:\r\n * Viewer\r\n"},
        {false, true, false, L"/SP- /LANG=ru", L"Add-ons:\r\n * Extensions\r\n"},
        {true, true, true, L"/SP- /VIEWER /LINKS /LANG=ru",
         L"Add-ons:\r\n * Viewer\r\n * Extensions\r\n * Shortcuts\r\n"},
        {false, false, true, L"/SP- /NOEXT /LINKS /LANG=ru", L"Add-ons:\r\n * Shortcuts\r\n"},
    };
    const TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordShellCall);
    const std::wstring installer = obGetTempPath() + L"QIROAddons.exe";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Params ? WideToUtf8(c.Params) : "none");
        DeleteFileW(installer.c_str());
        gShellCalls.clear();
        TSetup *setup = Open(L"/AUTO=$D", files);
        setup->Options()->WriteBool(L"Common", L"AddonsViewer", c.Viewer);
        setup->Options()->WriteBool(L"Common", L"AddonsExtensions", c.Extensions);
        setup->Options()->WriteBool(L"Common", L"AddonsShortcuts", c.Shortcuts);

        New<TSetupActionAddonsInstall>()->Execute();
        TSetupSummaryBuilder builder;
        New<TSetupActionAddonsInstall>()->BuildSummary(&builder);

        EXPECT_EQ(builder.ToString(), c.Summary);
        if (!c.Params) {
            EXPECT_TRUE(gShellCalls.empty());
            EXPECT_FALSE(test_files::Exists(installer));
            continue;
        }
        // Written into a new folder of its own, never onto a name in the temporary folder.
        ASSERT_EQ(gShellCalls.size(), 1u);
        const std::wstring written = gShellCalls[0].File;
        EXPECT_TRUE(obStartsWith(written, obGetTempPath(), true) && written != installer) << WideToUtf8(written);
        EXPECT_EQ(obExtractFileName(written), obExtractFileName(installer));
        EXPECT_EQ(gShellCalls[0].Params, c.Params);
        EXPECT_EQ(test_files::ReadBytes(written), installerBytes);
    }
    obSetShellExecuteFunc(previous);
    DeleteFileW(installer.c_str());
}

// The temporary folder the installer was written into goes when the run ends, kept or undone:
// neither the installer nor its folder is left in the temporary folder. Until then it is held:
// the user who owns the temporary folder cannot rename it away and put a program of theirs
// under its name for the elevated run to start.
TEST_F(TPrepareTest, TheAddonInstallersFolderGoesWhenTheRunEnds) {
    const TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordShellCall);
    auto restore = obScopeExit([previous] { obSetShellExecuteFunc(previous); });
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "undone");
        TSetup *setup = Open(L"/AUTO=$D", AddonFiles());
        TOwned<TSetupActionAddonsInstall> action = StartAddonInstaller(setup);
        ASSERT_EQ(gShellCalls.size(), 1u);
        const std::wstring installer = gShellCalls[0].File;
        const std::wstring folder = obExtractFilePath(installer);
        EXPECT_TRUE(test_files::Exists(installer)) << WideToUtf8(installer);
        // The elevated run starts what it wrote: nobody renamed its folder away meanwhile.
        EXPECT_FALSE(gShellCalls[0].FolderRenamed);

        action->EndWork();
        if (kept)
            setup->Gate()->Commit();
        else
            setup->Gate()->Rollback();
        EXPECT_FALSE(test_files::Exists(installer)) << WideToUtf8(installer);
        EXPECT_FALSE(obDirectoryExists(folder)) << WideToUtf8(folder);
    }
}

// The add-on installer still running from its folder when the run ends: its file and folder
// stayed in the temporary folder without a word. Each is said, as the run's own that it could
// not remove.
TEST_F(TPrepareTest, AnAddonInstallerThatCannotGoIsSaid) {
    const TORBShellExecuteFunc previous = obSetShellExecuteFunc(&RecordShellCall);
    auto restore = obScopeExit([previous] { obSetShellExecuteFunc(previous); });
    TSetup *setup = Open(L"/AUTO=$D", AddonFiles());
    TOwned<TSetupActionAddonsInstall> action = StartAddonInstaller(setup);
    ASSERT_EQ(gShellCalls.size(), 1u);
    const std::wstring installer = gShellCalls[0].File;
    const std::wstring folder = obExtractFilePath(installer);
    {
        // Running: held without delete sharing.
        TFileHandle running(
            CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(running);
        action->EndWork();
    }
    const std::vector<std::wstring> notices = setup->Notices();
    EXPECT_EQ(notices,
              (std::vector<std::wstring>{L"Setup could not remove \"" + installer +
                                             L"\", which this run wrote: another program holds it.",
                                         L"Setup could not remove the folder \"" +
                                             obExcludeTrailingPathDelimiter(folder) + L"\", which this run made."}));
    setup->Gate()->Rollback();
    EXPECT_FALSE(obDirectoryExists(folder)) << WideToUtf8(folder);
}
