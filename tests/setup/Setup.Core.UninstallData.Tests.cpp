#include "Setup.Core.UninstallData.h"

#include "SetupTestInstall.h"
#include "SetupTestPackages.h"
#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"
#include "Handles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
TOwned<TORBIniFile> Script(const std::wstring &text) {
    TOwned<TORBIniFile> ini = TORBIniFile::CreateInMemory();
    ini->LoadFromText(text.c_str(), static_cast<int32_t>(text.size()));
    return ini;
}

// A program at fileName (a copy of one the build makes beside the tests) carrying package as
// its "PRODUCT" resource, as every copy of Setup does; no package: the program alone.
bool WriteProgramCarrying(const std::wstring &fileName, const TBytes &package) {
    if (!CopyDemoHelper(L"Zentrix.exe", fileName)) return false;
    if (package.empty()) return true;
    HANDLE update = BeginUpdateResourceW(fileName.c_str(), FALSE);
    if (!update) return false;
    const bool added = UpdateResourceW(update, RT_RCDATA, L"PRODUCT", MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                       const_cast<uint8_t *>(package.data()), static_cast<DWORD>(package.size()));
    return EndUpdateResourceW(update, !added) && added;
}
} // namespace

// Only what lies inside the installation is listed: not a sibling folder whose name begins
// with the installation's, not a path that climbs out, not another drive's.
TEST(SetupUninstallListFiles, TakesOnlyPathsInsideTheInstallationFolder) {
    TTempFolder apps;
    const std::wstring dest = apps.Path() + L"QIRO\\";
    ASSERT_TRUE(test_files::MakeFolder(dest));
    // A ".bak" the list does not name is the user's own.
    ASSERT_TRUE(test_files::WriteText(dest + L"QIRO.exe.bak", "the user's copy"));
    auto script = Script(L"[Installation]\r\nFolder=" + dest +
                         L"\r\n[Uninstall]\r\nCount=7\r\n0=QIRO.exe\r\n1=..\\QIRO2\\file.txt\r\n2=" + apps.Path() +
                         L"QIRO2\\other.txt\r\n3=D:\\elsewhere.txt\r\n4=Sub\\..\\Help.txt\r\n5=qiro.EXE\r\n6=\r\n");
    EXPECT_EQ(SetupUninstallListFiles(script.get(), dest),
              (std::vector<std::wstring>{dest + L"QIRO.exe", dest + L"Help.txt"}));
}

// An entry is judged as the system resolves it, not as it reads: "..." and ".. " lead to the
// folder above on the disk, so they are not the installation's.
TEST(SetupUninstallListFiles, TakesNoEntryThatTheSystemResolvesOutside) {
    TTempFolder apps;
    const std::wstring dest = apps.Path() + L"QIRO\\";
    ASSERT_TRUE(test_files::MakeFolder(dest));
    ASSERT_TRUE(test_files::WriteText(apps.Path() + L"victim1.txt", "not ours"));
    auto script = Script(L"[Installation]\r\nFolder=" + dest +
                         L"\r\n[Uninstall]\r\nCount=5\r\n0=...\\victim1.txt\r\n1=.. \\victim1.txt\r\n"
                         L"2=Sub.\\..\\..\\victim1.txt\r\n3=....\\victim1.txt\r\n4=QIRO.exe\r\n");
    EXPECT_EQ(SetupUninstallListFiles(script.get(), dest), (std::vector<std::wstring>{dest + L"QIRO.exe"}));
}

// The data (and the configuration) travel with a copy: beside a copy, a file of a listed name is
// the installation's only while it is what the install wrote there. The list records each
// file's digest as it was written; the data file itself, written after its list, has none.
TEST(SetupUninstallListFiles, TakesAFileOnlyWhileItIsWhatTheInstallWrote) {
    TTempFolder apps;
    const std::wstring dest = apps.Path() + L"QIRO\\", copy = apps.Path() + L"Downloads\\";
    for (const std::wstring &folder : {dest, dest + L"Help", copy, copy + L"Help"})
        ASSERT_TRUE(test_files::MakeFolder(folder));
    const std::vector<std::wstring> names = {L"QIRO.exe", L"Readme.txt", L"Help\\Manual.txt", L"Uninstall.dat"};
    for (const std::wstring &name : names) ASSERT_TRUE(test_files::WriteText(dest + name, "the product's"));
    std::vector<std::wstring> paths;
    for (const std::wstring &name : names) paths.push_back(dest + name);
    auto script = Script(L"");
    SetupWriteUninstallList(script.get(), dest, paths, L"{2E4B0C53-1F6A-4C57-9E52-5B0B2B8A1D11}");
    // Beside the copy: the user's own Readme.txt, a manual that is the product's, no program, and
    // data that is not the installation's.
    ASSERT_TRUE(test_files::WriteText(copy + L"Readme.txt", "my own readme"));
    ASSERT_TRUE(test_files::WriteText(copy + L"Help\\Manual.txt", "the product's"));
    ASSERT_TRUE(test_files::WriteText(copy + L"Uninstall.dat", "a copy of the data"));
    // In the installation, a file the user changed since.
    ASSERT_TRUE(test_files::WriteText(dest + L"Help\\Manual.txt", "my notes in the manual"));
    struct TCase {
        const char *Name;
        std::wstring Folder;
        std::vector<std::wstring> Files;
    };
    const TCase cases[] = {
        {"the installation", dest, {dest + L"QIRO.exe", dest + L"Readme.txt", dest + L"Uninstall.dat"}},
        {"a copy of its data", copy, {copy + L"QIRO.exe", copy + L"Help\\Manual.txt", copy + L"Uninstall.dat"}},
    };
    for (const TCase &c : cases) EXPECT_EQ(SetupUninstallListFiles(script.get(), c.Folder), c.Files) << c.Name;
    // One a program holds cannot be read: it is judged by the list alone, so that removing it
    // fails and is said rather than passed over without a word.
    const TFileHandle held(
        CreateFileW((copy + L"Readme.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::vector<std::wstring> files = SetupUninstallListFiles(script.get(), copy);
    EXPECT_NE(std::find(files.begin(), files.end(), copy + L"Readme.txt"), files.end());
}

// A list that does not add up is refused, never read as an empty or partial uninstall. A
// crafted count costs no more than the entries there are: the call is bounded here, so that a
// list walked up to its claimed count fails as an assertion instead of holding up the run.
TEST(SetupUninstallListFiles, RefusesAListThatDoesNotAddUp) {
    TTempFolder folder;
    const std::wstring damaged[] = {
        L"Count=2000000000\r\n0=a.txt\r\n1=b.txt\r\n",
        L"Count=3\r\n0=a.txt\r\n1=b.txt\r\n",
        L"Count=-1\r\n0=a.txt\r\n",
        L"Count=0\r\n0=a.txt\r\n",
        L"Count=0\r\n",
        L"Count=abc\r\n0=a.txt\r\n",
        L"0=a.txt\r\n",
        L"Count=1\r\n0=a.txt\r\n1=b.txt\r\n",
        L"Count=2\r\n0=a.txt\r\n5=b.txt\r\n",
        L"",
    };
    const std::wstring refusal =
        L"The list of installed files in \"" + obExcludeTrailingPathDelimiter(folder.Path()) + L"\" is damaged";
    for (const std::wstring &list : damaged) {
        std::shared_ptr<TORBIniFile> script = Script(L"[Uninstall]\r\n" + list);
        const std::wstring dest = folder.Path();
        auto outcome = std::make_shared<std::wstring>();
        ASSERT_TRUE(FinishesWithin([outcome, script, dest] {
            try {
                SetupUninstallListFiles(script.get(), dest);
                *outcome = L"listed";
            } catch (const Exception &e) { *outcome = e.Message(); }
        })) << WideToUtf8(list);
        EXPECT_EQ(*outcome, refusal) << WideToUtf8(list);
        EXPECT_FALSE(SetupUninstallListAddsUp(script.get())) << WideToUtf8(list);
    }
    auto sound =
        Script(L"[Installation]\r\nFolder=" + folder.Path() + L"\r\n[Uninstall]\r\nCount=2\r\n0=a.txt\r\n1=b.txt\r\n");
    EXPECT_TRUE(SetupUninstallListAddsUp(sound.get()));
    EXPECT_EQ(SetupUninstallListFiles(sound.get(), folder.Path()),
              (std::vector<std::wstring>{folder.Path() + L"a.txt", folder.Path() + L"b.txt"}));
}

// Only a readable package holding "Uninstall.ini" counts as an installation's data.
TEST(SetupLoadUninstallData, ReadsTheDataFileAndRefusesAnythingElse) {
    TTempFolder folder;
    auto script = TORBIniFile::CreateInMemory();
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "no data file";

    const std::string ini = "[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n";
    ASSERT_TRUE(
        test_files::WriteBytes(folder.Path() + L"Uninstall.dat", BuildTestPackage({{L"Other.ini", TextBytes(ini)}})));
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "no Uninstall.ini in it";

    ASSERT_TRUE(test_files::WriteText(folder.Path() + L"Uninstall.dat", "not a package at all"));
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "damaged";
    EXPECT_TRUE(script->IsEmpty());

    ASSERT_TRUE(test_files::WriteBytes(folder.Path() + L"Uninstall.dat",
                                       BuildTestPackage({{L"Uninstall.ini", TextBytes(ini)}})));
    ASSERT_TRUE(SetupLoadUninstallData(folder.Path(), script.get()));
    EXPECT_EQ(script->ReadString(L"Uninstall", L"0", L""), L"QIRO.exe");
}

// A data file that a killed run cut short, or that is no package holding "Uninstall.ini", is
// damaged; a missing one or a sound one is not. One held open by a viewer is read all the same.
TEST(SetupUninstallDataIsDamaged, TellsACutOrForeignDataFileFromASoundOne) {
    TTempFolder folder;
    const std::wstring data = folder.Path() + L"Uninstall.dat";
    const TBytes sound = BuildTestPackage({{L"Uninstall.ini", TextBytes("[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n")}});
    struct Case {
        const char *Name;
        TBytes Bytes;
        bool Damaged;
    };
    const Case cases[] = {
        {"sound", sound, false},
        {"cut after its header", TBytes(sound.begin(), sound.begin() + 14), true},
        {"cut half-way", TBytes(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() / 2)), true},
        {"shorter than a header", TBytes(sound.begin(), sound.begin() + 5), true},
        {"empty", TBytes(), true},
        {"no Uninstall.ini in it", BuildTestPackage({{L"Other.ini", TextBytes("[Uninstall]\r\n")}}), true},
        {"not a package", TextBytes("not a package at all"), true},
    };
    EXPECT_FALSE(SetupUninstallDataIsDamaged(folder.Path())) << "no data file";
    for (const Case &c : cases) {
        ASSERT_TRUE(test_files::WriteBytes(data, c.Bytes)) << c.Name;
        EXPECT_EQ(SetupUninstallDataIsDamaged(folder.Path()), c.Damaged) << c.Name;
    }
    ASSERT_TRUE(test_files::WriteBytes(data, sound));
    TFileHandle viewer(CreateFileW(data.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(SetupUninstallDataIsDamaged(folder.Path())) << "held open by a viewer";
}

// Data belongs to the folder it records, as the system resolves both: the same folder by
// another spelling or through a link is that folder; another folder (a copy of the data, an
// installation moved away), one whose name only starts the same too, is not. Data without the
// record belongs to no folder that shows no installation of the product.
TEST(SetupUninstallListIsFor, ComparesTheRecordedFolderAsTheSystemResolvesIt) {
    TTempFolder apps;
    const std::wstring notes = apps.Path() + L"Notes\\";
    const std::wstring other = apps.Path() + L"NotesOther\\";
    const std::wstring elsewhere = apps.Path() + L"Elsewhere\\";
    ASSERT_TRUE(test_files::MakeFolder(notes) && test_files::MakeFolder(other) && test_files::MakeFolder(elsewhere));
    const TTestLink link(apps.Path() + L"Linked", notes);
    ASSERT_TRUE(link.Made());
    struct Case {
        const char *Name;
        std::wstring Recorded; // empty: no record
        std::wstring Folder;
        bool For;
    };
    const Case cases[] = {
        {"the same folder", notes, notes, true},
        {"another spelling", obUpperCase(notes), notes, true},
        {"reached through a link", notes, apps.Path() + L"Linked\\", true},
        {"another folder", notes, elsewhere, false},
        {"a folder whose name starts the same", notes, other, false},
        {"a folder no longer there", apps.Path() + L"Gone\\", notes, false},
        {"no record, in a folder that shows no installation", L"", other, false},
    };
    for (const Case &c : cases) {
        auto script =
            Script(L"[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n" +
                   (c.Recorded.empty() ? std::wstring() : L"[Installation]\r\nFolder=" + c.Recorded + L"\r\n"));
        EXPECT_EQ(SetupUninstallListIsFor(script.get(), c.Folder), c.For) << c.Name;
    }
}

// An older build's data records neither its folder nor what it wrote, and what takes it for a
// folder's (a version or an Id in the configuration beside it) travels with a copy into a
// folder of the user's. Unless the data is the folder's own, a listed file counts only when it
// is one the product package carries, in the "Uninstall.exe" beside the data: the user's own
// files of listed names (one of a carried file's size too) stay theirs, and without a program
// carrying a readable package no such file counts. The uninstaller's two files count as ever.
TEST(SetupUninstallListFiles, TakesAFileOfAnOlderBuildsListOnlyWhenItsProgramCarriesIt) {
    const TBytes product = BuildTestPackage({{L"QIRO.exe", TextBytes("the program")},
                                             {L"Manual.txt", TextBytes("the manual")},
                                             {L"Readme.txt", TextBytes("the readme")}});
    auto script = Script(L"[Uninstall]\r\nCount=6\r\n0=QIRO.exe\r\n1=Readme.txt\r\n2=Help\\Manual.txt\r\n"
                         L"3=Help\\Notes.txt\r\n4=Uninstall.dat\r\n5=Uninstall.exe\r\n");
    struct TCase {
        const char *Name;
        TBytes Package; // carried by the Uninstall.exe beside the data; empty: none
        bool Program;   // an Uninstall.exe is there
        std::vector<std::wstring> Files;
    };
    const TCase cases[] = {
        {"beside a program carrying the product",
         product,
         true,
         {L"QIRO.exe", L"Help\\Manual.txt", L"Uninstall.dat", L"Uninstall.exe"}},
        {"beside a program carrying no product", {}, true, {L"Uninstall.dat", L"Uninstall.exe"}},
        {"beside a program carrying a damaged package",
         TextBytes("IPK5 and nothing more"),
         true,
         {L"Uninstall.dat", L"Uninstall.exe"}},
        {"without a program", {}, false, {L"Uninstall.dat", L"Uninstall.exe"}},
    };
    for (const TCase &c : cases) {
        TTempFolder downloads;
        ASSERT_TRUE(test_files::MakeFolder(downloads / L"Help"));
        ASSERT_TRUE(test_files::WriteText(downloads / L"QIRO.exe", "the program"));
        ASSERT_TRUE(test_files::WriteText(downloads / L"Readme.txt", "my own readme"));
        ASSERT_TRUE(test_files::WriteText(downloads / L"Help\\Manual.txt", "the manual"));
        ASSERT_TRUE(test_files::WriteText(downloads / L"Help\\Notes.txt", "my notes!!")); // a carried file's size
        ASSERT_TRUE(test_files::WriteText(downloads / L"Uninstall.dat", "the copied data"));
        ASSERT_TRUE(test_files::WriteText(downloads / L"QIRO.ini", "[System]\r\nVersion=3600\r\n"));
        if (c.Program) { ASSERT_TRUE(WriteProgramCarrying(downloads / L"Uninstall.exe", c.Package)) << c.Name; }
        std::vector<std::wstring> expected;
        for (const std::wstring &name : c.Files) expected.push_back(downloads / name);
        EXPECT_EQ(SetupUninstallListFiles(script.get(), downloads.Path()), expected) << c.Name;
    }
}
