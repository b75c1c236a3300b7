#include "Setup.Startup.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace {
// Sets the seam's variable for the life of the object, then restores the previous value.
class TSeamVariable {
public:
    explicit TSeamVariable(const wchar_t *value) {
        wchar_t previous[64] = {};
        if (GetEnvironmentVariableW(kSetupNotAdminVariable, previous, 64) > 0) FPrevious = previous;
        SetEnvironmentVariableW(kSetupNotAdminVariable, value);
    }
    ~TSeamVariable() { SetEnvironmentVariableW(kSetupNotAdminVariable, FPrevious ? FPrevious->c_str() : nullptr); }

private:
    std::optional<std::wstring> FPrevious;
};
} // namespace

// Wine runs every program as administrator; only the value "1" makes the check say no.
TEST(SetupIsAdministrator, AsksTheSystemUnlessTheSeamSaysNotAdministrator) {
    ASSERT_TRUE(IsUserAnAdmin()) << "these cases expect a process with administrator rights";
    struct Case {
        const wchar_t *Value; // nullptr: the variable is not set
        bool Admin;
    };
    const Case cases[] = {{nullptr, true}, {L"1", false}, {L"0", true}, {L"", true}, {L"11", true}, {L"yes", true}};
    for (const auto &c : cases) {
        TSeamVariable seam(c.Value);
        EXPECT_EQ(SetupIsAdministrator(), c.Admin)
            << (c.Value ? std::string(c.Value, c.Value + wcslen(c.Value)) : "unset");
    }
}

TEST(SetupParseParentWindow, ReadsADecimalHandleAndAnythingElseAsZero) {
    struct Case {
        std::wstring Value;
        uintptr_t Handle;
    };
    const Case cases[] = {
        {L"131162", 131162}, {L"0", 0},   {L"", 0},     {L"abc", 0},
        {L"12ab", 0},        {L" 42", 0}, {L"0x20", 0}, {L"4294967295", 0xFFFFFFFFu},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(SetupParseParentWindow(c.Value)), c.Handle)
            << std::string(c.Value.begin(), c.Value.end());
}

TEST(SetupRunsFromTempFolder, ComparesTheProgramsFolderWithTheTemporaryFolderIgnoringCase) {
    struct Case {
        std::wstring Program, Temp;
        bool Result;
    };
    const Case cases[] = {
        {L"C:\\Users\\jo\\Temp\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", true},
        {L"C:\\USERS\\JO\\TEMP\\Uninstall.exe", L"c:\\users\\jo\\temp\\", true},
        {L"C:\\Users\\jo\\Temp\\Uninstall.exe", L"C:\\Users\\jo\\Temp", true},
        {L"C:\\Users\\jo\\Temp\\sub\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
        {L"C:\\Program Files\\QIRO\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
        {L"C:\\Users\\jo\\Tem\\Uninstall.exe", L"C:\\Users\\jo\\Temp\\", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SetupRunsFromTempFolder(c.Program, c.Temp), c.Result)
            << std::string(c.Program.begin(), c.Program.end());
}
