#include "Setup.Core.UninstallData.h"

#include "SetupTestPackages.h"
#include "TestSupport.h"

#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.FileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_files::TTempFolder;

namespace {
TOwned<TORBIniFile> Script(const std::wstring &text) {
    TOwned<TORBIniFile> ini = TORBIniFile::CreateInMemory();
    ini->LoadFromText(text.c_str(), static_cast<int32_t>(text.size()));
    return ini;
}
} // namespace

// Only what lies inside the installation is listed: not a sibling folder whose name begins
// with the installation's, not a path that climbs out, not another drive's.
TEST(SetupUninstallListFiles, TakesOnlyPathsInsideTheInstallationFolder) {
    TTempFolder apps;
    const std::wstring dest = apps.Path() + L"QIRO\\";
    ASSERT_TRUE(test_files::MakeFolder(dest));
    ASSERT_TRUE(test_files::WriteText(dest + L"QIRO.exe.bak", "kept aside"));
    auto script = Script(L"[Uninstall]\r\nCount=7\r\n0=QIRO.exe\r\n1=..\\QIRO2\\file.txt\r\n2=" + apps.Path() +
                         L"QIRO2\\other.txt\r\n3=D:\\elsewhere.txt\r\n4=Sub\\..\\Help.txt\r\n5=qiro.EXE\r\n6=\r\n");
    EXPECT_EQ(SetupUninstallListFiles(script.get(), dest),
              (std::vector<std::wstring>{dest + L"QIRO.exe", dest + L"QIRO.exe.bak", dest + L"Help.txt"}));
}

// A crafted count costs nothing: the list is as long as the entries it really holds.
TEST(SetupUninstallListFiles, ACountBeyondTheEntriesIsBoundedByThem) {
    TTempFolder folder;
    auto script = Script(L"[Uninstall]\r\nCount=2000000000\r\n0=a.txt\r\n1=b.txt\r\n");
    EXPECT_EQ(SetupUninstallListFiles(script.get(), folder.Path()),
              (std::vector<std::wstring>{folder.Path() + L"a.txt", folder.Path() + L"b.txt"}));
    EXPECT_TRUE(SetupUninstallListFiles(Script(L"[Uninstall]\r\nCount=-5\r\n0=a.txt\r\n").get(), folder.Path()).empty());
}

// Only a readable package holding "Uninstall.ini" counts as an installation's data.
TEST(SetupLoadUninstallData, ReadsTheDataFileAndRefusesAnythingElse) {
    TTempFolder folder;
    auto script = TORBIniFile::CreateInMemory();
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "no data file";

    const std::string ini = "[Uninstall]\r\nCount=1\r\n0=QIRO.exe\r\n";
    ASSERT_TRUE(test_files::WriteBytes(folder.Path() + L"Uninstall.dat", BuildTestPackage({{L"Other.ini", TextBytes(ini)}})));
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "no Uninstall.ini in it";

    ASSERT_TRUE(test_files::WriteText(folder.Path() + L"Uninstall.dat", "not a package at all"));
    EXPECT_FALSE(SetupLoadUninstallData(folder.Path(), script.get())) << "damaged";
    EXPECT_TRUE(script->IsEmpty());

    ASSERT_TRUE(test_files::WriteBytes(folder.Path() + L"Uninstall.dat", BuildTestPackage({{L"Uninstall.ini", TextBytes(ini)}})));
    ASSERT_TRUE(SetupLoadUninstallData(folder.Path(), script.get()));
    EXPECT_EQ(script->ReadString(L"Uninstall", L"0", L""), L"QIRO.exe");
}
