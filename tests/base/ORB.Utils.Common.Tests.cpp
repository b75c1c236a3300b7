/*
 * Tests for the common utilities: operating-system flags under a scoped TOSVersionOverride and,
 * under Wine, through a helper process; error modes and their guard; library loading that restores
 * the current folder and error mode; memory helpers; HRESULT tests; GUID strings; the three-state
 * Boolean; window class, owner process and top-level lookup; and TORBProcess::Execute. The process
 * tests run helper programs from the test executable's folder. HelperCommand builds their quoted
 * command lines, Text turns captured output into narrow text, and Expected builds the
 * repeated-alphabet output the console helper writes. Each exit code starts as kUntouched, so a
 * test can tell whether Execute wrote it.
 */
#include "ORB.Utils.Common.h"
#include "OSVersion.h"

#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <thread>

using namespace test_files;

namespace {
// Both helpers are looked up in the folder of the test executable, since HelperCommand prefixes
// obGetModulePath.
const wchar_t *const kConsoleHelper = L"orb_console_helper.exe";
const wchar_t *const kSlowStartHelper = L"orb_slow_start_gui.exe";
// Preset into exit codes so a test can tell whether Execute wrote one.
constexpr uint32_t kUntouched = 0xDEADBEEF;

std::wstring HelperCommand(const wchar_t *helper, const std::wstring &arguments) {
    // The path is quoted so a folder with blanks stays one program name; the helper name is
    // appended with no separator, so this relies on obGetModulePath ending in a delimiter.
    return L"\"" + obGetModulePath() + helper + L"\" " + arguments;
}

std::string Text(TMemoryStream &stream) {
    // Reads the whole stream from offset 0 as narrow text, ignoring the position.
    const auto *p = static_cast<const char *>(stream.Memory());
    return std::string(p, p + stream.Size());
}

// What the console helper writes: count bytes of its alphabet, repeated.
std::string Expected(size_t count, const std::string &alphabet) {
    std::string text(count, ' ');
    // Each character is alphabet[i % size]; with count 28 and the 26 letters, the result is a to z
    // followed by "ab".
    for (size_t i = 0; i < count; ++i) text[i] = alphabet[i % alphabet.size()];
    return text;
}

const std::string kOutputAlphabet = "abcdefghijklmnopqrstuvwxyz";
const std::string kErrorAlphabet = "0123456789";
} // namespace

// ---- Operating-system facts ----------------------------------------------------------------

TEST(OSVersion, FlagsFollowTheVersionNumbers) {
    struct Case {
        TOSVersion version;
        bool xp, vista, win7, win7Later, win8Later, win10Later, win11Later;
    };
    // XP is only 5.1, so 5.2 sets no flag; Win7 is exactly 6.1, while 6.2 is only 7 or later;
    // Windows 11 starts at build 22000, so 10.0.21999 is 10 or later but not 11.
    const Case cases[] = {
        {{5, 1, 2600, false}, true, false, false, false, false, false, false},
        {{5, 2, 3790, false}, false, false, false, false, false, false, false},
        {{6, 0, 6002, false}, false, true, false, false, false, false, false},
        {{6, 1, 7601, false}, false, true, true, true, false, false, false},
        {{6, 2, 9200, false}, false, true, false, true, true, false, false},
        {{6, 3, 9600, false}, false, true, false, true, true, false, false},
        {{10, 0, 19045, false}, false, true, false, true, true, true, false},
        {{10, 0, 21999, false}, false, true, false, true, true, true, false},
        {{10, 0, 22000, false}, false, true, false, true, true, true, true},
        {{10, 0, 26100, false}, false, true, false, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.version.Major) + "." + std::to_string(c.version.Minor) + "." +
                     std::to_string(c.version.Build));
        // The override lives for one loop pass, so each case starts from the previous flags
        // restored.
        TOSVersionOverride version(c.version);
        EXPECT_EQ(IsWinXP, c.xp);
        EXPECT_EQ(IsWinVistaOrLater, c.vista);
        EXPECT_EQ(IsWin7, c.win7);
        EXPECT_EQ(IsWin7OrLater, c.win7Later);
        EXPECT_EQ(IsWin8OrLater, c.win8Later);
        EXPECT_EQ(IsWin10OrLater, c.win10Later);
        EXPECT_EQ(IsWin11OrLater, c.win11Later);
        // The override's last field is false, so the Wine flag must stay clear.
        EXPECT_FALSE(IsWine);
    }
    TOSVersionOverride wine({10, 0, 19045, true});
    EXPECT_TRUE(IsWine);
}

// Wine reports the Windows version configured for a program; a program without a manifest
// that asks the compatibility-shimmed way sees 6.2 where the system is Windows 10.
TEST(OSVersion, TheRealVersionIsReadWhateverTheManifestDeclares) {
    if (!IsWine) GTEST_SKIP() << "the per-program version setting is Wine's";
    ASSERT_NE(WineGetVersion, nullptr);
    // Only a version string that starts with a digit is accepted.
    EXPECT_TRUE(iswdigit(static_cast<wchar_t>(WineGetVersion()[0])));
    // Wine's per-program settings key for the console helper's file name, so only that helper sees
    // the forced version.
    const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + kConsoleHelper;
    struct Case {
        std::wstring version;
        std::string flags;
    };
    const Case cases[] = {
        {L"win10", "XP=0 Vista=1 7=0 7+=1 8+=1 10+=1 11+=0 Wine=1"},
        {L"win81", "XP=0 Vista=1 7=0 7+=1 8+=1 10+=0 11+=0 Wine=1"},
        {L"win7", "XP=0 Vista=1 7=1 7+=1 8+=0 10+=0 11+=0 Wine=1"},
        {L"winxp", "XP=1 Vista=0 7=0 7+=0 8+=0 10+=0 11+=0 Wine=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.version));
        // The size is in bytes and includes the terminating null; "win10" is 6 wide characters, so
        // 12 bytes.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, c.version.c_str(),
                                  static_cast<DWORD>((c.version.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        auto output = New<TMemoryStream>();
        uint32_t exitCode = kUntouched;
        // A new process is needed, since the helper reads its version at start-up and prints the
        // flags as one line of text.
        ASSERT_TRUE(TORBProcess::Execute(HelperCommand(kConsoleHelper, L"osversion"), TORBProcess::Wait, output.get(),
                                         nullptr, exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_EQ(obTrim(obAnsiToString(Text(*output))), obAnsiToString(c.flags));
    }
    // Removes the key so that later runs of the helper see Wine's default version again.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_TRUE(IsWin7OrLater); // this process: the prefix reports 7 or 10
}

// ---- Libraries, error modes and memory -------------------------------------------------------

TEST(ErrorMode, SetReturnsThePreviousModeAndTheGuardRestoresIt) {
    // The first call gives the mode before the test, restored at the end.
    const UINT original = obSetErrorMode(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(obSetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), UINT(SEM_FAILCRITICALERRORS));
    {
        // The guard sets mode 0 for its scope; the inner call returning 0 shows that mode is in
        // force.
        TORBErrorModeGuard guard(0);
        EXPECT_EQ(obSetErrorMode(0), 0u);
        SetLastError(ERROR_SHARING_VIOLATION);
    }
    // The guard's destructor restores the mode without overwriting the last error set inside its
    // scope.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)); // the guarded call's error is kept
    // After the guard, the mode is again the one set before it, and restoring the original returns
    // it.
    EXPECT_EQ(obSetErrorMode(original), UINT(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

TEST(Libraries, LoadLibraryRestoresTheCurrentFolderAndErrorMode) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // A full path into the system folder, so the load does not depend on the search path.
    const std::wstring library = obIncludeTrailingPathDelimiter(system) + L"version.dll";
    const std::wstring folder = obGetCurrentDir();
    // Mode 0 is set first, so a load that changed the mode would show a non-zero value on the
    // check below.
    const UINT mode = obSetErrorMode(0);

    HMODULE module = obLoadLibrary(library);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(obGetCurrentDir(), folder);
    EXPECT_EQ(obSetErrorMode(0), 0u);
    bool allFound = true;
    // allFound is cleared on a miss and never set back by a later hit, so one check after a batch
    // of lookups tells whether any failed.
    EXPECT_NE(obGetProcAddress(module, "GetFileVersionInfoSizeW", allFound), nullptr);
    EXPECT_TRUE(allFound);
    EXPECT_EQ(obGetProcAddress(module, "NoSuchEntryPoint", allFound), nullptr);
    EXPECT_FALSE(allFound);
    EXPECT_NE(obGetProcAddress(module, "VerQueryValueW", allFound), nullptr);
    EXPECT_FALSE(allFound); // stays cleared
    obFreeLibraryAndNil(module);
    EXPECT_EQ(module, nullptr);
    // Calling again on the cleared handle does nothing.
    obFreeLibraryAndNil(module);

    HMODULE data = obLoadLibrary(library, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(data, nullptr);
    obFreeLibraryAndNil(data);

    TTempFolder temp;
    // A failed load also restores the current folder, and the last call returning 0 shows the
    // error mode was left alone.
    EXPECT_EQ(obLoadLibrary(temp / L"missing.dll"), nullptr);
    EXPECT_EQ(obGetCurrentDir(), folder);
    EXPECT_EQ(obSetErrorMode(mode), 0u);
}

TEST(Memory, FreeMemAndNilAndZeroMemory) {
    void *p = std::malloc(16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xFF, 16);
    // Exactly 15 bytes are zeroed; the sixteenth keeps 0xFF, which shows the count is honoured.
    obZeroMemory(p, 15);
    const auto *bytes = static_cast<const uint8_t *>(p);
    EXPECT_TRUE(std::all_of(bytes, bytes + 15, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes[15], 0xFF);
    obFreeMemAndNil(p);
    EXPECT_EQ(p, nullptr);
    // A second call on the null pointer does nothing.
    obFreeMemAndNil(p);
}

// ---- Results, identifiers, three-state Booleans ----------------------------------------------

TEST(Results, FailedAndSucceededFollowTheSignBit) {
    struct Case {
        HRESULT hr;
        bool failed;
    };
    const Case cases[] = {
        {S_OK, false}, {S_FALSE, false}, {0x7FFFFFFF, false}, {E_FAIL, true}, {static_cast<HRESULT>(0x80000000), true}};
    for (const auto &c : cases) {
        EXPECT_EQ(obFailed(c.hr), c.failed) << c.hr;
        EXPECT_EQ(obSucceeded(c.hr), !c.failed) << c.hr;
    }
}

TEST(Identifiers, GUIDStringsAreBracedAndNew) {
    const std::wstring a = obCreateGUIDString(), b = obCreateGUIDString();
    // 38 characters are 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a.front(), L'{');
    EXPECT_EQ(a.back(), L'}');
    GUID parsed;
    // IIDFromString takes only a well-formed braced form, so this checks the layout; two calls
    // must also differ.
    EXPECT_EQ(IIDFromString(a.c_str(), &parsed), S_OK);
    EXPECT_NE(a, b);
}

TEST(ThreeStateBoolean, ActualValueAndConversion) {
    struct Case {
        TORBBoolean value;
        bool defaultValue, expected;
    };
    const Case cases[] = {
        {TORBBoolean::Default, true, true},
        {TORBBoolean::Default, false, false},
        {TORBBoolean::False, true, false},
        {TORBBoolean::True, false, true},
    };
    // Default takes the supplied default, while True and False ignore it.
    for (const auto &c : cases) EXPECT_EQ(obBooleanActual(c.value, c.defaultValue), c.expected);
    // The stored byte values: false maps to 1 and true to 2, and the type is one byte wide.
    EXPECT_EQ(static_cast<uint8_t>(obBooleanFrom(false)), 1);
    EXPECT_EQ(static_cast<uint8_t>(obBooleanFrom(true)), 2);
    EXPECT_EQ(sizeof(TORBBoolean), 1u);
}

// ---- Windows ---------------------------------------------------------------------------------

namespace {
// A window class of this process, registered for the life of the object.
class TTestWindowClass {
public:
    // FAtom stays 0 when registration fails, which Registered reports.
    explicit TTestWindowClass(const std::wstring &name) : FName(name) {
        WNDCLASSW windowClass{};
        // DefWindowProcW gives windows that only do the default handling.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = FName.c_str();
        FAtom = RegisterClassW(&windowClass);
    }
    // Each test destroys its windows before this destructor runs, since a class with live windows
    // cannot be unregistered.
    ~TTestWindowClass() { UnregisterClassW(FName.c_str(), GetModuleHandleW(nullptr)); }
    bool Registered() const { return FAtom != 0; }
    HWND Create(DWORD style, HWND parent) const {
        return CreateWindowExW(0, FName.c_str(), L"", style, 0, 0, 10, 10, parent, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    }

private:
    std::wstring FName;
    ATOM FAtom = 0;
};
} // namespace

TEST(WindowFunctions, ClassNameAndOwnerProcess) {
    // A class name longer than the 64 characters that are read back.
    const TTestWindowClass windowClass(L"ORBCommonTestWindow" + std::to_wstring(GetCurrentProcessId()) +
                                       std::wstring(60, L'x'));
    ASSERT_TRUE(windowClass.Registered());
    const HWND wnd = windowClass.Create(0, HWND_MESSAGE); // works without a display
    ASSERT_NE(wnd, nullptr);
    wchar_t className[256];
    GetClassNameW(wnd, className, 256);
    // obGetWindowClassName returns only the first 64 characters of the class name.
    EXPECT_EQ(obGetWindowClassName(wnd), std::wstring(className).substr(0, 64));
    EXPECT_EQ(obGetWindowClassName(wnd).size(), 64u);
    std::wstring fileName;
    EXPECT_TRUE(obGetWindowProcessFileName(wnd, fileName));
    // The window belongs to this process, so its file name is the test executable.
    EXPECT_TRUE(obSameText(obExtractFileName(fileName), L"base_tests.exe")) << WideToUtf8(fileName);
    // A null window gives false, and later a null window gives an empty class name.
    EXPECT_FALSE(obGetWindowProcessFileName(nullptr, fileName));
    DestroyWindow(wnd);
    EXPECT_EQ(obGetWindowClassName(nullptr), L"");
    EXPECT_EQ(obFindWindow(L"ORBNoSuchWindowClass"), nullptr);
}

TEST(WindowFunctions, FindWindowFindsTopLevelWindowsOfAClass) {
    const std::wstring name = L"ORBFindTestWindow" + std::to_wstring(GetCurrentProcessId());
    const TTestWindowClass windowClass(name);
    ASSERT_TRUE(windowClass.Registered());
    // WS_POPUP without WS_VISIBLE and no parent gives a hidden top-level window that obFindWindow
    // can find.
    const HWND wnd = windowClass.Create(WS_POPUP, nullptr); // hidden
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(obFindWindow(name), wnd);
    DestroyWindow(wnd);
    // Once the window is destroyed, the same class finds nothing.
    EXPECT_EQ(obFindWindow(name), nullptr);
}

// ---- Process runner --------------------------------------------------------------------------

TEST(ProcessRunner, CapturesBothStreamsWholeAndApart) {
    // With 1048576 bytes on each stream, the child would block writing to a full pipe unless both
    // pipes are drained while it runs.
    constexpr size_t kSize = 1048576; // far more than a pipe holds
    auto output = New<TMemoryStream>();
    auto error = New<TMemoryStream>();
    uint32_t exitCode = kUntouched;
    ASSERT_TRUE(TORBProcess::Execute(HelperCommand(kConsoleHelper, L"streams " + std::to_wstring(kSize)),
                                     TORBProcess::Wait, output.get(), error.get(), exitCode));
    EXPECT_EQ(exitCode, 3u);
    ASSERT_EQ(output->Size(), int64_t(kSize));
    ASSERT_EQ(error->Size(), int64_t(kSize));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two megabyte-sized strings.
    EXPECT_TRUE(Text(*output) == Expected(kSize, kOutputAlphabet));
    EXPECT_TRUE(Text(*error) == Expected(kSize, kErrorAlphabet));
}

TEST(ProcessRunner, AStreamNotAskedForNeverBlocksTheProgram) {
    constexpr size_t kSize = 1048576;
    // One pass captures only output and one only error; the stream nobody asked for must still not
    // block the helper.
    for (const bool wantOutput : {true, false}) {
        SCOPED_TRACE(wantOutput ? "output only" : "error only");
        auto stream = New<TMemoryStream>();
        uint32_t exitCode = kUntouched;
        ASSERT_TRUE(TORBProcess::Execute(HelperCommand(kConsoleHelper, L"streams " + std::to_wstring(kSize)),
                                         TORBProcess::Wait, wantOutput ? stream.get() : nullptr,
                                         wantOutput ? nullptr : stream.get(), exitCode));
        EXPECT_EQ(exitCode, 3u);
        EXPECT_TRUE(Text(*stream) == Expected(kSize, wantOutput ? kOutputAlphabet : kErrorAlphabet));
    }
}

TEST(ProcessRunner, WaitingGivesTheExitCode) {
    uint32_t exitCode = kUntouched;
    ASSERT_TRUE(
        TORBProcess::Execute(HelperCommand(kConsoleHelper, L"exit 42"), TORBProcess::Wait, nullptr, nullptr, exitCode));
    EXPECT_EQ(exitCode, 42u);
}

TEST(ProcessRunner, WithoutWaitingReturnsWhileTheProgramRuns) {
    TTempFolder folder;
    const std::wstring marker = folder / L"done.txt";
    uint32_t exitCode = kUntouched;
    auto output = New<TMemoryStream>();
    // Flags 0 means no waiting: Execute returns once the program has started, without collecting
    // output or an exit code.
    ASSERT_TRUE(TORBProcess::Execute(HelperCommand(kConsoleHelper, L"sleep 3000 \"" + marker + L"\""), 0, output.get(),
                                     nullptr, exitCode));
    // The helper sleeps 3000 ms before writing the marker, so it cannot exist yet when Execute
    // returns.
    EXPECT_FALSE(Exists(marker));
    EXPECT_EQ(exitCode, kUntouched);
    EXPECT_EQ(output->Size(), 0); // nothing is collected without waiting
    // Polls up to 200 times 50 ms, ten seconds in all, for the marker to appear.
    for (int i = 0; i < 200 && !Exists(marker); ++i) Sleep(50);
    EXPECT_TRUE(Exists(marker));
}

// A program that does not become idle within the start-up time has started all the same: a
// caller that waits gets its end and exit code, a caller that does not wait gets true.
TEST(ProcessRunner, AProgramSlowToStartCountsAsStarted) {
    uint32_t notWaitedCode = kUntouched;
    bool notWaitedStarted = false;
    // The not-waiting call runs on its own thread, so both slow starts are under way at the same
    // time.
    std::thread notWaiting([&] {
        notWaitedStarted =
            TORBProcess::Execute(HelperCommand(kSlowStartHelper, L"5500"), 0, nullptr, nullptr, notWaitedCode);
    });
    uint32_t exitCode = kUntouched;
    EXPECT_TRUE(
        TORBProcess::Execute(HelperCommand(kSlowStartHelper, L"5500"), TORBProcess::Wait, nullptr, nullptr, exitCode));
    EXPECT_EQ(exitCode, 7u);
    notWaiting.join();
    EXPECT_TRUE(notWaitedStarted);
    // Without waiting, a slow start still counts as started and the exit code is left alone.
    EXPECT_EQ(notWaitedCode, kUntouched);
}

TEST(ProcessRunner, AMissingProgramIsNotStarted) {
    TTempFolder folder;
    uint32_t exitCode = kUntouched;
    auto output = New<TMemoryStream>();
    // A program that cannot be started gives false and leaves the exit code untouched.
    EXPECT_FALSE(TORBProcess::Execute(L"\"" + folder / L"missing.exe" + L"\"", TORBProcess::Wait, output.get(), nullptr,
                                      exitCode));
    EXPECT_EQ(exitCode, kUntouched);
}

// The flags follow the platform's one version source, a test's scoped override included.
TEST(OSFacts, FlagsFollowAScopedOverrideAndComeBackAfterIt) {
    // Flags of the real system, checked again once both overrides have ended.
    const bool win7 = IsWin7, win11 = IsWin11OrLater;
    {
        TOSVersionOverride windows7({6, 1, 7601, false});
        EXPECT_TRUE(IsWin7);
        EXPECT_FALSE(IsWin8OrLater);
        {
            // The inner override wins while it lives; when it ends, the outer 6.1 applies again.
            TOSVersionOverride windows11({10, 0, 22631, false});
            EXPECT_TRUE(IsWin11OrLater);
            EXPECT_FALSE(IsWin7);
            EXPECT_EQ(obOSVersion(), (TOSVersion{10, 0, 22631, false}));
            // obSystemOSVersion reads the system's own version and ignores any override.
            EXPECT_NE(obSystemOSVersion(), obOSVersion()); // the system's own stays readable
        }
        EXPECT_TRUE(IsWin7);
    }
    // With every override gone, the flags are the real system's again.
    EXPECT_EQ(IsWin7, win7);
    EXPECT_EQ(IsWin11OrLater, win11);
}
