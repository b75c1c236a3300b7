#include "Setup.Gate.h"
#include "Setup.Gate.Paths.h"

#include "TestLinks.h"
#include "TestSupport.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Gate.Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_files::Exists;
using test_files::ReadText;
using test_files::TTempFolder;

namespace {
// The short (8.3) name of an existing file or folder's last name; empty when the system gives none.
std::wstring ShortName(const std::wstring &path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : obExtractFileName(std::wstring(buffer, length));
}
} // namespace

// A user's settings are a root anchored at the user's profile folder. A junction swapped in
// during the run for a folder above them ("AppData\Roaming", or "AppData") aims their path at
// any folder of that name: each change asks again from the profile down, so that nothing is
// removed, made or copied there, and the refusal names the link.
TEST(SetupGateAnchors, ALinkSwappedInAboveTheSettingsDuringTheRunIsRefusedAtEachChange) {
    for (const wchar_t *swapped : {L"AppData\\Roaming", L"AppData"}) {
        SCOPED_TRACE(WideToUtf8(swapped));
        TTempFolder users, dest, source;
        const std::wstring profile = users / L"Jo";
        const std::wstring settings = profile + L"\\AppData\\Roaming\\QIRO\\";
        users.Write(L"Jo\\AppData\\Roaming\\QIRO\\QIRO.ini", "Jo's settings");
        // The aim of the swap: another folder holding a folder of the same names.
        const bool appData = std::wstring(swapped) == L"AppData";
        const std::wstring aim = users / L"Other";
        const std::wstring below = appData ? L"Roaming\\QIRO\\" : L"QIRO\\";
        const std::wstring aimed = aim + L"\\" + below;
        users.Write(L"Other\\" + below + L"QIRO.ini", "another's file");
        source.Write(L"New.ini", "new settings");

        TSetupGate gate([&] { return dest.Path(); });
        gate.AddRoot(settings, profile);
        EXPECT_EQ(gate.Refusal(settings + L"QIRO.ini", TSetupTarget::File), L"");

        // Swapped during the run, after the roots were asked and the first check passed.
        const std::wstring link = profile + L"\\" + swapped;
        ASSERT_TRUE(MoveFileW(link.c_str(), (link + L".was").c_str()));
        TTestLink junction(link, aim);
        ASSERT_TRUE(junction.Made());
        ASSERT_EQ(ReadText(settings + L"QIRO.ini"), "another's file"); // the same text now aims there

        const std::wstring refusal = gate.Refusal(settings + L"QIRO.ini", TSetupTarget::File);
        EXPECT_TRUE(ContainsText(refusal, L"reached through the link \"" + link + L"\"")) << WideToUtf8(refusal);
        EXPECT_FALSE(gate.RemoveTree(settings));
        EXPECT_FALSE(gate.Delete(settings + L"QIRO.ini"));
        EXPECT_THROW(gate.Create(settings + L"Made.ini"), EInstallerRefusedError);
        EXPECT_THROW(gate.ForceFolders(settings + L"Skins\\"), EInstallerRefusedError);
        EXPECT_FALSE(gate.Copy(source / L"New.ini", settings + L"New.ini"));
        EXPECT_FALSE(gate.SetAttributes(settings + L"QIRO.ini", FILE_ATTRIBUTE_HIDDEN));
        EXPECT_EQ(ReadText(aimed + L"QIRO.ini"), "another's file");
        EXPECT_EQ(GetFileAttributesW((aimed + L"QIRO.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        for (const wchar_t *name : {L"Made.ini", L"New.ini", L"Skins"}) EXPECT_FALSE(Exists(aimed + name));
        // What lay there before the swap is untouched too.
        EXPECT_EQ(ReadText(link + L".was\\" + below + L"QIRO.ini"), "Jo's settings");
    }
}

// An anchor holds its root by its text, or the root is none: nothing below such a place may be
// changed. A root below its anchor is checked from there, names the system would read
// otherwise refused as anywhere.
TEST(SetupGateAnchors, ARootIsCheckedFromItsAnchorAndOnlyBelowIt) {
    TTempFolder users, dest;
    const std::wstring profile = users / L"Jo";
    users.Write(L"Jo\\AppData\\Roaming\\QIRO\\QIRO.ini", "Jo's");
    users.Write(L"Other\\QIRO\\QIRO.ini", "another's");
    TSetupGate gate([&] { return dest.Path(); });
    gate.AddRoot(profile + L"\\AppData\\Roaming\\QIRO\\", profile);
    gate.AddRoot(users / L"Other\\QIRO\\", profile);                               // not below its anchor
    gate.AddRoot(profile + L"\\..\\Other\\QIRO3\\", profile);                      // climbs out by its text
    gate.AddRoot(obExcludeTrailingPathDelimiter(profile) + L"2\\QIRO\\", profile); // a sibling
    struct TCase {
        std::wstring Path;
        std::wstring Says; // empty: allowed
    };
    const TCase cases[] = {
        {profile + L"\\AppData\\Roaming\\QIRO\\QIRO.ini", L""},
        {profile + L"\\AppData\\Roaming\\QIRO\\New\\Skin.ini", L""},
        {users / L"Other\\QIRO\\QIRO.ini", L"outside the folders"},
        {profile + L"\\..\\Other\\QIRO3\\QIRO.ini", L"would read that name otherwise"},
        {obExcludeTrailingPathDelimiter(profile) + L"2\\QIRO\\QIRO.ini", L"outside the folders"},
    };
    for (const TCase &c : cases) {
        const std::wstring refusal = gate.Refusal(c.Path, TSetupTarget::File);
        if (c.Says.empty())
            EXPECT_EQ(refusal, L"") << WideToUtf8(c.Path);
        else
            EXPECT_TRUE(ContainsText(refusal, c.Says)) << WideToUtf8(c.Path) << ": " << WideToUtf8(refusal);
    }
    EXPECT_FALSE(gate.Delete(users / L"Other\\QIRO\\QIRO.ini"));
    EXPECT_EQ(ReadText(users / L"Other\\QIRO\\QIRO.ini"), "another's");
}

// A short (8.3) name is the same folder spelled otherwise ("C:\Users\ADMINI~1\..." is many an
// administrator's temporary folder): no link, on the way to a destination, below an anchor or in
// a delete through a handle. A link spelled by its short name is still a link.
TEST(SetupGateAnchors, AShortNameIsNoLinkButALinkByItsShortNameIsOne) {
    TTempFolder top, outside;
    const std::wstring longFolder = top / L"A Folder Of Long Name";
    top.Write(L"A Folder Of Long Name\\QIRO\\Old.txt", "old");
    top.Write(L"A Folder Of Long Name\\Settings Of Jo\\QIRO\\QIRO.ini", "Jo's");
    outside.Write(L"QIRO\\Kept.txt", "the user's");
    TTestLink linked(top / L"A Link Of Long Name", outside.Path());
    ASSERT_TRUE(linked.Made());
    // Short names below the folder the checks start from (top), long ones above.
    const std::wstring folderName = ShortName(longFolder), settingsName = ShortName(longFolder + L"\\Settings Of Jo");
    const std::wstring linkName = ShortName(top / L"A Link Of Long Name");
    ASSERT_FALSE(folderName.empty() || settingsName.empty() || linkName.empty());
    ASSERT_NE(folderName, L"A Folder Of Long Name") << "no short name to ask about";
    ASSERT_NE(linkName, L"A Link Of Long Name");
    const std::wstring shortFolder = top / folderName, shortSettings = shortFolder + L"\\" + settingsName;
    const std::wstring shortLink = top / linkName;
    EXPECT_TRUE(obSameText(SetupLongPathName(shortSettings + L"\\QIRO\\Missing\\"),
                           longFolder + L"\\Settings Of Jo\\QIRO\\Missing\\"));

    const std::wstring dest = shortFolder + L"\\QIRO\\";
    TSetupGate gate([&] { return dest; });
    gate.AddRoot(shortSettings + L"\\QIRO\\", top.Path());
    gate.AddRoot(shortLink + L"\\QIRO\\", top.Path());
    EXPECT_EQ(gate.Refusal(dest + L"Old.txt", TSetupTarget::File), L"");
    EXPECT_EQ(gate.Refusal(shortSettings + L"\\QIRO\\QIRO.ini", TSetupTarget::File), L"");
    EXPECT_TRUE(
        ContainsText(gate.Refusal(shortLink + L"\\QIRO\\Kept.txt", TSetupTarget::File), L"reached through the link"));
    EXPECT_FALSE(gate.Delete(shortLink + L"\\QIRO\\Kept.txt"));
    EXPECT_EQ(ReadText(outside / L"QIRO\\Kept.txt"), "the user's");

    // Deleted through its handle where the check found it, not set aside for the restart.
    const int32_t leftBefore = TSetupGate::LeftForReboot();
    EXPECT_TRUE(gate.Delete(dest + L"Old.txt"));
    EXPECT_TRUE(gate.Delete(shortSettings + L"\\QIRO\\QIRO.ini"));
    EXPECT_FALSE(Exists(longFolder + L"\\QIRO\\Old.txt"));
    EXPECT_FALSE(Exists(longFolder + L"\\Settings Of Jo\\QIRO\\QIRO.ini"));
    EXPECT_EQ(TSetupGate::LeftForReboot(), leftBefore);
    gate.Write(shortSettings + L"\\QIRO\\New.ini", MemoryStreamOf({'n', 'e', 'w'}).get());
    EXPECT_EQ(ReadText(longFolder + L"\\Settings Of Jo\\QIRO\\New.ini"), "new");
}
