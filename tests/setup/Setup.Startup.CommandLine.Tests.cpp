#include "Setup.Startup.h"

#include "SetupTestEngine.h"

#include "Setup.Gate.Errors.h"
#include "Setup.Core.h"

#include "ORB.Utils.Strings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
constexpr TSetupFlags kAuto = SetupFlagBit(sfAuto), kSilent = SetupFlagBit(sfSilent);
constexpr TSetupFlags kNoBackup = SetupFlagBit(sfNoBackup), kRun = SetupFlagBit(sfRun),
                      kPortable = SetupFlagBit(sfPortable);

// What a command line makes of the setup object: its folder and flags, or the text of the
// refusal.
struct TReading {
    std::wstring DestPath;
    TSetupFlags Flags = 0;
    std::wstring Refusal;
};

TReading Read(const std::wstring &commandLine, bool uninstaller) {
    TSetupTestEngine engine;
    engine.Uninstaller = uninstaller;
    TReading reading;
    try {
        auto setup = engine.Create(SetupParseCommandLine(commandLine).Text);
        reading.DestPath = setup->DestPath();
        reading.Flags = setup->Flags();
    } catch (const EInstallerGeneralError &e) { reading.Refusal = e.Message(); }
    EXPECT_EQ(::Setup(), nullptr);
    return reading;
}

std::string Narrow(const std::wstring &text) { return WideToUtf8(text); }
} // namespace

// An unattended run reads its command line whole or refuses it before anything is touched: a
// folder it cannot tell for sure would put the product where nobody asked, and a "SILENT" it
// misses turns the run into a wizard that waits for a user who is not there.
TEST(SetupUnattendedCommandLine, IsReadWholeOrRefused) {
    const std::wstring defaultPath = L"C:\\Program Files (x86)\\QIRO\\";
    const std::wstring stray = L", which belongs to no switch";
    const std::wstring empty = L"gives the switch \"AUTO\" an empty folder";
    const std::wstring twice = L"gives the switch \"AUTO\" more than once";
    const std::wstring unclosed = L"holds a quote that is never closed";
    struct Case {
        std::wstring CommandLine;
        bool Uninstaller;
        std::wstring Refusal; // a part of the refusal's text; empty: accepted
        std::wstring DestPath;
        TSetupFlags Flags;
        std::wstring Named = {}; // the command line the refusal quotes; empty: the whole line
    };
    const Case cases[] = {
        // An empty folder is not the default folder.
        {L"/AUTO= /SILENT", false, empty, L"", 0},
        {L"/AUTO=", false, empty, L"", 0},
        {L"/AUTO=\"\" /SILENT", false, empty, L"", 0},
        {L"/AUTO=\" \" /SILENT", false, empty, L"", 0},
        {L"\"/AUTO=\" /SILENT", false, empty, L"", 0},
        // Two folders, or the same one twice: which one is meant cannot be told.
        {L"/AUTO=C:\\X /SILENT /AUTO=C:\\Y", false, twice, L"", 0},
        {L"/AUTO /AUTO=C:\\Y /SILENT", false, twice, L"", 0},
        {L"/AUTO=C:\\X /SILENT -auto", false, twice, L"", 0},
        {L"/AUTO /SILENT /AUTO", true, twice, L"", 0},
        // A quote never closed takes the rest of the line into the folder, "/SILENT" too.
        {L"/AUTO=\"C:\\X /SILENT", false, unclosed, L"", 0},
        {L"/AUTO=\"C:\\My Apps\\X /SILENT", false, unclosed, L"", 0},
        {L"/AUTO=C:\\X /SILENT \"", false, unclosed, L"", 0},
        {L"/AUTO /SILENT \"", true, unclosed, L"", 0},
        // The folder after a bare "AUTO" is one argument; two values are one too many.
        {L"/AUTO C:\\X later /SILENT", false, L"\"later\"" + stray, L"", 0},
        {L"/AUTO C:\\X D:\\Y /SILENT", false, L"\"D:\\Y\"" + stray, L"", 0},
        {L"/AUTO=C:\\X;D:\\Y /SILENT", false, L"\"D:\\Y\"" + stray, L"", 0},
        {L"/AUTO=C:\\X;later /SILENT", false, L"\"later\"" + stray, L"", 0},
        // The uninstaller's "AUTO" and "SILENT" take nothing, and no word stands beside them.
        {L"/AUTO /SILENT later", true, L"\"later\"" + stray, L"", 0},
        {L"/AUTO later /SILENT", true, L"\"later\"" + stray, L"", 0},
        {L"/AUTO=C:\\X /SILENT", true, L"\"C:\\X\"" + stray, L"", 0},
        {L"before /AUTO /SILENT", true, L"\"before\"" + stray, L"", 0},
        {L"\"/AUTO\" /SILENT", true, L"Cannot read the switch \"AUTO\"", L"", 0},
        // A switch Setup does not know would be passed over, and the run would go elsewhere.
        {L"/AUTO /SILENT /DIR=F:\\QIRO", false, L"the switch \"/DIR\", which Setup does not know", L"", 0},
        {L"/AUTO=C:\\X -Quiet", false, L"the switch \"/Quiet\", which Setup does not know", L"", 0},
        {L"/AUTO /SILENT /FORCE", true, L"the switch \"/FORCE\", which Setup does not know", L"", 0},
        // A refusal quotes the line as typed, not the switches the elevated run or the
        // uninstaller's copy put before it.
        {L"/SKIPUAC=131162 /AUTO /SILENT later", true, L"\"later\"" + stray, L"", 0, L"/AUTO /SILENT later"},
        {L"/PATH=\"C:\\My Apps\\\" /SKIPUAC=131162  /AUTO /SILENT /FORCE", true,
         L"\"/FORCE\", which Setup does not know", L"", 0, L"/AUTO /SILENT /FORCE"},
        {L"/SKIPUAC=131162 /AUTO=C:\\X /SILENT /AUTO=C:\\Y", false, twice, L"", 0, L"/AUTO=C:\\X /SILENT /AUTO=C:\\Y"},
        {L"/SKIPUAC=131162 \"/AUTO\" /SILENT", true, L"Cannot read the switch \"AUTO\"", L"", 0, L"\"/AUTO\" /SILENT"},
        // What is read whole.
        {L"/AUTO /SILENT", false, L"", defaultPath, kAuto | kSilent},
        {L"/AUTO C:\\X /SILENT", false, L"", L"C:\\X\\", kAuto | kSilent},
        {L"/AUTO \"C:\\My Apps\\X\" /SILENT", false, L"", L"C:\\My Apps\\X\\", kAuto | kSilent},
        {L"/SKIPUAC=131162 /AUTO=\"C:\\My Apps\\X\" /SILENT", false, L"", L"C:\\My Apps\\X\\", kAuto | kSilent},
        {L"/AUTO /SILENT", true, L"", L"", kAuto | kSilent},
        {L"/PATH=\"C:\\Apps\\QIRO\\\" /AUTO /SILENT", true, L"", L"", kAuto | kSilent},
        {L"/SKIPUAC=131162 /PATH=\"C:\\Apps\\QIRO\\\" /AUTO /SILENT", true, L"", L"", kAuto | kSilent},
        {L"/AUTO=C:\\X /nobackup /RUN /Portable", false, L"", L"C:\\X\\", kAuto | kNoBackup | kRun | kPortable},
        {L"/AUTO /SILENT /NOBACKUP /UPDATE", true, L"", L"", kAuto | kSilent},
        // Without "AUTO" the wizard asks; the words stand for nothing.
        {L"later", true, L"", L"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.CommandLine) + (c.Uninstaller ? " (uninstaller)" : " (setup)"));
        const TReading reading = Read(c.CommandLine, c.Uninstaller);
        if (c.Refusal.empty()) {
            EXPECT_EQ(reading.Refusal, L"") << Narrow(reading.Refusal);
            EXPECT_EQ(reading.DestPath, c.DestPath);
            EXPECT_EQ(reading.Flags, c.Flags);
            continue;
        }
        EXPECT_NE(reading.Refusal.find(c.Refusal), std::wstring::npos) << "refusal: " << Narrow(reading.Refusal);
        // Every refusal names the command line it could not read: in quotes, but for one whose
        // quote is never closed, where a closing quote around it would make it look closed.
        const std::wstring named = c.Named.empty() ? c.CommandLine : c.Named;
        const bool unclosedQuote = c.Refusal == unclosed;
        EXPECT_NE(reading.Refusal.find(unclosedQuote ? L"line " + named + L" holds" : L"\"" + named + L"\""),
                  std::wstring::npos)
            << "refusal: " << Narrow(reading.Refusal);
    }
}

// Windows hands a program its arguments separated by blanks or tabs: a tab between two
// switches separates them as a blank does, for the main block's reading of "SILENT" and
// "PATH" and for the setup object's. A tab inside quotes belongs to the quoted text.
TEST(SetupParseCommandLine, ATabSeparatesArgumentsAsABlankDoes) {
    struct Case {
        std::wstring Text;
        bool Uninstaller;
        std::wstring Read; // the text the engine and the relaunch take
        bool Silent;
        std::optional<std::wstring> Path;
        std::wstring DestPath;
        TSetupFlags Flags;
        std::wstring Named = {}; // the command line the refusal quotes; empty: the whole line
    };
    const Case cases[] = {
        {L"/AUTO=C:\\X\t/SILENT", false, L"/AUTO=C:\\X /SILENT", true, std::nullopt, L"C:\\X\\", kAuto | kSilent},
        {L"\t/AUTO\t\t/SILENT\t", false, L" /AUTO  /SILENT ", true, std::nullopt, L"C:\\Program Files (x86)\\QIRO\\",
         kAuto | kSilent},
        {L"/AUTO=\"C:\\My Apps\\X\"\t/SILENT", false, L"/AUTO=\"C:\\My Apps\\X\" /SILENT", true, std::nullopt,
         L"C:\\My Apps\\X\\", kAuto | kSilent},
        {L"/PATH=\"C:\\A\tB\\\"\t/AUTO\t/SILENT", true, L"/PATH=\"C:\\A\tB\\\" /AUTO /SILENT", true, L"C:\\A\tB\\", L"",
         kAuto | kSilent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Narrow(c.Text));
        const TSetupCommandLine parsed = SetupParseCommandLine(c.Text);
        EXPECT_EQ(parsed.Text, c.Read);
        EXPECT_EQ(parsed.Silent, c.Silent);
        EXPECT_EQ(parsed.Path, c.Path);
        const TReading reading = Read(c.Text, c.Uninstaller);
        EXPECT_EQ(reading.Refusal, L"") << Narrow(reading.Refusal);
        EXPECT_EQ(reading.DestPath, c.DestPath);
        EXPECT_EQ(reading.Flags, c.Flags);
    }
}
