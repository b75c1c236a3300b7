// The application object against the real HKEY_CURRENT_USER of the test prefix: the theme
// flags and the accent colour it reads, the change bits its listeners hear, the fallbacks
// without the keys, and the platform application's facts. Every test puts the keys back as
// it found them.
#include "ORB.UI.Application.h"

#include "Application.h"
#include "Forms.h"

#include "ORB.Utils.DPIAware.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The two keys the application reads its settings from: the theme flags live under the first and
// the accent colour under the second, and the fixture snapshots both and puts them back after
// every test.
const std::wstring kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const std::wstring kDwm = L"Software\\Microsoft\\Windows\\DWM";

// Every value of a key of HKEY_CURRENT_USER (or that it is missing), put back on Restore.
class TKeySnapshot {
public:
    // The key is opened read-only. A missing key only clears FExisted, so Restore later deletes
    // whatever a test created under that path and writes nothing back.
    explicit TKeySnapshot(std::wstring subKey) : FSubKey(std::move(subKey)) {
        HKEY key = nullptr;
        FExisted = RegOpenKeyExW(HKEY_CURRENT_USER, FSubKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (!FExisted) return;
        // Only the number of sub-keys is asked for. Sub-keys themselves are not saved, which is
        // why the fixture refuses to run on a key that has any.
        DWORD subKeys = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
        FHasSubKeys = subKeys > 0;
        // Each value is read in two calls: the first, with no data buffer, learns the name and the
        // data size, and the second fills a vector of that size. The loop ends at the first index
        // that does not succeed, normally when the values run out.
        for (DWORD index = 0;; ++index) {
            // 16384 characters is the registry's limit on a value name plus its terminator, so any
            // name fits.
            wchar_t name[16384];
            DWORD nameLength = 16384, type = 0, size = 0;
            if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
            TValue value{std::wstring(name, nameLength), type, std::vector<BYTE>(size)};
            // The first call overwrote nameLength with the length of the name it wrote, so it is
            // set back to the buffer size before the second call asks again.
            nameLength = 16384;
            RegEnumValueW(key, index, name, &nameLength, nullptr, &type, value.Data.data(), &size);
            FValues.push_back(std::move(value));
        }
        RegCloseKey(key);
    }
    bool HasSubKeys() const { return FHasSubKeys; }

    // Deleting the whole tree first removes every value a test added, including ones the snapshot
    // never saw; then the saved values are written back. The delete is done only for a key without
    // sub-keys, so nothing the snapshot did not save is lost.
    void Restore() const {
        if (!FHasSubKeys) RegDeleteTreeW(HKEY_CURRENT_USER, FSubKey.c_str());
        // A key that did not exist before the test stays deleted.
        if (!FExisted) return;
        for (const TValue &v : FValues)
            RegSetKeyValueW(HKEY_CURRENT_USER, FSubKey.c_str(), v.Name.c_str(), v.Type, v.Data.data(),
                            static_cast<DWORD>(v.Data.size()));
        HKEY key = nullptr; // an existing key without values
        if (RegCreateKeyExW(HKEY_CURRENT_USER, FSubKey.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(key);
    }

private:
    struct TValue {
        std::wstring Name;
        DWORD Type;
        std::vector<BYTE> Data;
    };
    std::wstring FSubKey;
    bool FExisted = false;
    bool FHasSubKeys = false;
    std::vector<TValue> FValues;
};

// nullopt removes the value, which the application then reads as missing. A failed write ends only
// this helper, since ASSERT in a void function returns from it, and the calling test carries on.
void WriteDword(const std::wstring &subKey, const wchar_t *name, std::optional<uint32_t> value) {
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name);
        return;
    }
    const DWORD data = *value;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name, REG_DWORD, &data, sizeof(data)), ERROR_SUCCESS);
}

// What the registry holds for one reading; nullopt: the value is missing.
struct TSettings {
    std::optional<uint32_t> Apps;
    std::optional<uint32_t> System;
    std::optional<uint32_t> Accent;
};

void WriteSettings(const TSettings &s) {
    WriteDword(kPersonalize, L"AppsUseLightTheme", s.Apps);
    WriteDword(kPersonalize, L"SystemUsesLightTheme", s.System);
    WriteDword(kDwm, L"AccentColor", s.Accent);
}

// Records every change set it hears, in order. OnHeard runs after the record, so a test can
// unregister the listener from inside the call.
class TRecordingListener : public IORBApplicationListener {
public:
    std::vector<uint8_t> Heard;
    std::function<void()> OnHeard;
    void ApplicationSettingsChanged(uint8_t changes) override {
        Heard.push_back(changes);
        if (OnHeard) OnHeard();
    }
};

// The two snapshots are members, built before SetUp runs, so they capture the registry as it was
// before any test writes to it.
class ApplicationSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Restore only deletes and rewrites keys without sub-keys. A prefix whose keys have any
        // stops the test here, so the values a test writes can always be cleared afterwards.
        ASSERT_FALSE(FPersonalize.HasSubKeys());
        ASSERT_FALSE(FDwm.HasSubKeys());
    }
    void TearDown() override {
        // The keys are put back first, so the re-read below sees the prefix's own values again.
        FPersonalize.Restore();
        FDwm.Restore();
        TORBApplication::UpdateSettings(); // back to what the prefix says, heard by nobody
    }

    // Writes the settings and reads them with nobody listening.
    static void Baseline(const TSettings &s) {
        WriteSettings(s);
        TORBApplication::UpdateSettings();
    }

private:
    TKeySnapshot FPersonalize{kPersonalize};
    TKeySnapshot FDwm{kDwm};
};

// Each case writes and reads on its own, so no reading depends on the case before it.
TEST_F(ApplicationSettings, ReadsTheThemeFlagsAndTheAccentColour) {
    struct Case {
        TSettings settings;
        bool appsDark, systemDark;
        uint32_t accent;
    };
    // First row traced: the stored 0xFF0078D7 has alpha FF, blue 00, green 78 and red D7; read
    // back as 0xAARRGGBB it becomes 0xFFD77800.
    const Case cases[] = {
        {{0, 1, 0xFF0078D7}, true, false, 0xFFD77800}, // registry 0xAABBGGRR becomes 0xAARRGGBB
        {{1, 0, 0x80FF0102}, false, true, 0x800201FF},
        {{0, 0, 0x00000000}, true, true, 0x00000000},
        {{std::nullopt, std::nullopt, std::nullopt}, false, false, 0x00000000}, // missing values read their defaults
        {{7, 0, 0x11223344}, false, true, 0x11443322},                          // only 0 means dark
    };
    for (const Case &c : cases) {
        Baseline(c.settings);
        EXPECT_EQ(TORBApplication::IsDarkMode(), c.appsDark);
        EXPECT_EQ(TORBApplication::IsDarkModeForSystem(), c.systemDark);
        EXPECT_EQ(obAlphaColorValue(TORBApplication::GetAccentColor()), c.accent);
        EXPECT_FALSE(TORBApplication::GetColorSchema().IsAssigned());
    }
}

// The baseline is read before the listener is registered, so the first step is compared against
// these known values and not against whatever the prefix held.
TEST_F(ApplicationSettings, ListenersHearExactlyTheBitsThatChanged) {
    Baseline({1, 1, 0xFF0078D7});
    TRecordingListener listener;
    TORBApplication::RegisterListener(&listener);
    struct Step {
        TSettings settings;
        std::vector<uint8_t> heard;
    };
    // Each row is the next registry state, and its expectation is what one UpdateSettings call
    // reports against the row before. For example, going from {0, 1, 0xFF0078D7} to {1, 1,
    // 0xFF112233} changes the apps flag and the accent, so one call carries both bits together.
    const Step steps[] = {
        {{0, 1, 0xFF0078D7}, {apcAppsDarkMode}},
        {{0, 1, 0xFF0078D7}, {}}, // nothing changed: nothing heard
        {{1, 1, 0xFF112233}, {apcAppsDarkMode | apcAccentColor}},
        {{1, 0, 0xFF112233}, {apcSystemDarkMode}},
        {{0, 1, 0xFF0078D7}, {apcAppsDarkMode | apcSystemDarkMode | apcAccentColor}},
        {{std::nullopt, 1, 0xFF0078D7}, {apcAppsDarkMode}}, // a value removed reads light again
        {{std::nullopt, std::nullopt, std::nullopt}, {apcAccentColor}},
    };
    // Heard is cleared per step, so each comparison sees only that step's calls. In the last step
    // the apps value was already missing and the system value light; only the accent, which now
    // reads 0, changes.
    for (const Step &step : steps) {
        listener.Heard.clear();
        WriteSettings(step.settings);
        TORBApplication::UpdateSettings();
        EXPECT_EQ(listener.Heard, step.heard);
    }
    // Although all three settings change after this, Heard must still hold only the one entry left
    // from the last step.
    TORBApplication::UnregisterListener(&listener);
    WriteSettings({0, 0, 0x01020304});
    TORBApplication::UpdateSettings();
    EXPECT_EQ(listener.Heard.size(), 1u) << "heard after unregistering";
}

// Both keys are deleted outright; TearDown's Restore recreates them from the snapshots.
TEST_F(ApplicationSettings, WithoutTheKeysTheWindowColourAndTheDefaultColourDecide) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kPersonalize.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, kDwm.c_str());
    const INT element = COLOR_WINDOW;
    // The system window colour is saved and written back by a destructor, so it is restored even
    // when an ASSERT ends the test early. It runs at the end of the body, before TearDown re-reads
    // the settings.
    struct TRestoreWindowColor {
        COLORREF Saved = GetSysColor(COLOR_WINDOW);
        ~TRestoreWindowColor() {
            const INT element = COLOR_WINDOW;
            SetSysColors(1, &element, &Saved);
        }
    } restore;
    struct Case {
        COLORREF window;
        bool dark;
    };
    // Two dark and two light window colours, one of each tinted, all read with both keys absent,
    // so the window colour alone sets both dark flags.
    for (const Case c : {Case{RGB(0x20, 0x20, 0x20), true}, Case{RGB(0xFF, 0xFF, 0xFF), false},
                         Case{RGB(0x10, 0x30, 0x60), true}, Case{RGB(0xF0, 0xE0, 0xA0), false}}) {
        // SetSysColors changes the colour for every window in the session, which is why the old
        // colour is restored.
        ASSERT_TRUE(SetSysColors(1, &element, &c.window));
        TORBApplication::UpdateSettings();
        EXPECT_EQ(TORBApplication::IsDarkMode(), c.dark) << std::hex << c.window;
        EXPECT_EQ(TORBApplication::IsDarkModeForSystem(), c.dark) << std::hex << c.window;
        EXPECT_TRUE(obAlphaColorIsDefault(TORBApplication::GetAccentColor()));
    }
}

// The listener list is walked safely: listeners may leave during the walk.
TEST(ApplicationListeners, WalkInOrderAndSurviveUnregisteringDuringTheCall) {
    // The listener list is reached through static calls, so this test unregisters every entry
    // before its local listeners go out of scope.
    std::vector<std::wstring> order;
    TRecordingListener first, second, third;
    first.OnHeard = [&] {
        order.push_back(L"first");
        TORBApplication::UnregisterListener(&first);
    };
    second.OnHeard = [&] { order.push_back(L"second"); };
    third.OnHeard = [&] { order.push_back(L"third"); };
    TORBApplication::RegisterListener(&first);
    TORBApplication::RegisterListener(&second);
    TORBApplication::RegisterListener(&third);
    TORBApplication::RegisterListener(&second); // a duplicate is called twice

    TORBApplication::Changed(0); // an empty set reaches nobody
    EXPECT_TRUE(order.empty());
    TORBApplication::Changed(apcColorSchema);
    // first unregisters itself while it is being called, yet the walk still reaches every later
    // entry, including second's second registration.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"first", L"second", L"third", L"second"}));
    EXPECT_EQ(second.Heard, (std::vector<uint8_t>{apcColorSchema, apcColorSchema}));

    // first is gone now, so the next walk starts at second.
    order.clear();
    TORBApplication::Changed(apcAccentColor);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"second", L"third", L"second"}));
    // Each call removes one entry: second was registered twice and needs two calls before it is
    // gone.
    TORBApplication::UnregisterListener(&second);
    TORBApplication::UnregisterListener(&third);
    TORBApplication::UnregisterListener(&second);
    TORBApplication::UnregisterListener(&second); // nothing left to remove
    order.clear();
    TORBApplication::Changed(apcAccentColor);
    EXPECT_TRUE(order.empty());
}

// Each round the sole listener removes itself during the first Changed, emptying the list while it
// is being walked. The second Changed in the round reaches nobody, so three rounds record three
// entries.
TEST(ApplicationListeners, TheLastListenerMayUnregisterItselfDuringTheCall) {
    TRecordingListener only;
    only.OnHeard = [&] { TORBApplication::UnregisterListener(&only); };
    for (int round = 0; round < 3; ++round) { // the list goes and comes back each round
        TORBApplication::RegisterListener(&only);
        TORBApplication::Changed(apcAppsDarkMode);
        TORBApplication::Changed(apcAppsDarkMode);
    }
    EXPECT_EQ(only.Heard, (std::vector<uint8_t>{1, 1, 1}));
}

TEST(ApplicationPlatformFacts, MainWindowMinimizedFontAndTargetDpi) {
    TApplication *app = Application();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(TORBApplication::GetDefaultFont(), app->DefaultFont());
    // The test runs without a main form, so the main window reads null and nothing counts as
    // minimized.
    ASSERT_EQ(app->MainForm(), nullptr);
    EXPECT_EQ(TORBApplication::GetMainWindow(), nullptr);
    EXPECT_FALSE(TORBApplication::IsMinimized());

    auto form = New<TForm>(nullptr);
    form->SetBounds(40, 40, 300, 200);
    app->SetMainForm(form.get());
    // TForget is declared after form, so it is destroyed first and clears the main form before the
    // form is freed; the application is not left pointing at the freed form.
    struct TForget {
        TApplication *App;
        ~TForget() { App->SetMainForm(nullptr); }
    } forget{app};
    form->Show();
    EXPECT_EQ(TORBApplication::GetMainWindow(), form->Handle());
    EXPECT_FALSE(TORBApplication::IsMinimized());
    // Minimizing and restoring the main form's window flips IsMinimized each way.
    ShowWindow(form->Handle(), SW_MINIMIZE);
    EXPECT_TRUE(TORBApplication::IsMinimized());
    ShowWindow(form->Handle(), SW_RESTORE);
    EXPECT_FALSE(TORBApplication::IsMinimized());
    // The test display has one monitor, at the system DPI.
    EXPECT_EQ(TORBApplication::GetTargetDPI(form.get()), obGetSystemDpi());
}

} // namespace
