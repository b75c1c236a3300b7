/*
 * Keeps the session's theme facts in one function-local state object and hands them out through
 * TORBApplication's static getters. UpdateSettings reads the registry again, stores each value
 * that differs and passes the set of changed bits to Changed, which calls every registered
 * listener. The listener list is created on the first RegisterListener and freed once it is empty,
 * but never while a Changed walk is running; the Walks counter tracks those walks. The default
 * font, main window and DPI are read from the platform objects on each call.
 */
#include "ORB.UI.Application.h"

#include "Application.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "Handles.h"

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Utils.DPIAware.h"
#include "ORB.Utils.Registry.h"

#include <string>

namespace {

const wchar_t *const kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t *const kAppsUseLightTheme = L"AppsUseLightTheme";
const wchar_t *const kSystemUsesLightTheme = L"SystemUsesLightTheme";
const wchar_t *const kDwmKey = L"Software\\Microsoft\\Windows\\DWM\\";
const wchar_t *const kAccentColor = L"AccentColor";

constexpr int32_t kListenersCapacity = 4096;

// Zero at start, filled by the unit's start-up.
struct TApplicationState {
    bool AppsDarkMode = false;
    bool SystemDarkMode = false;
    TAlphaColor AccentColor = TAlphaColor::None;
    TORBColorSchema ColorSchema{0, 0};
    TOwned<TORBListenerList> Listeners;
    int32_t Walks = 0; // Changed calls running now: the list stays while one walks it
};

// A function-local static is built on its first use, so the state exists whichever unit asks for
// it first.
TApplicationState &State() {
    static TApplicationState state;
    return state;
}

// Both UnregisterListener and the end of each walk call this, so whichever of the two comes last
// frees the list.
void FreeListenersWhenEmpty() {
    TApplicationState &state = State();
    if (state.Listeners && state.Walks == 0 && state.Listeners->Count() == 0) state.Listeners.reset();
}

struct TDarkModeFlags {
    bool Apps;
    bool System;
};

// A value missing from an opened key reads as 1, so only an explicit 0 means dark. When the key
// cannot be opened, both flags follow whether the window colour clWindow is dark.
TDarkModeFlags ReadDarkModeFlags() {
    HKEY opened = nullptr;
    if (obRegTryOpenRead(HKEY_CURRENT_USER, kPersonalizeKey, opened)) {
        const TRegistryKey key(opened);
        return {obRegReadInt(key.Get(), kAppsUseLightTheme, 1) == 0,
                obRegReadInt(key.Get(), kSystemUsesLightTheme, 1) == 0};
    }
    const bool dark = TORBColors::IsDark(ColorToRGB(clWindow));
    return {dark, dark};
}

// The registry keeps the colour as 0xAABBGGRR.
TAlphaColor ReadAccentColor() {
    HKEY opened = nullptr;
    // A missing key gives Default; a missing value inside an opened key reads as 0.
    if (!obRegTryOpenRead(HKEY_CURRENT_USER, kDwmKey, opened)) return TAlphaColor::Default;
    const TRegistryKey key(opened);
    const auto v = static_cast<uint32_t>(obRegReadInt(key.Get(), kAccentColor, 0));
    // The alpha comes from the top byte, then the low, middle and high bytes follow in that order:
    // 0xFF112233 passes 0xFF, 0x33, 0x22, 0x11.
    return obMakeAlphaColor(static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16));
}

} // namespace

bool TORBApplication::IsDarkMode() { return State().AppsDarkMode; }
bool TORBApplication::IsDarkModeForSystem() { return State().SystemDarkMode; }
TAlphaColor TORBApplication::GetAccentColor() { return State().AccentColor; }
TORBColorSchema TORBApplication::GetColorSchema() { return State().ColorSchema; }

// Null while the platform application object is absent.
TFont *TORBApplication::GetDefaultFont() { return Application() ? Application()->DefaultFont() : nullptr; }

int32_t TORBApplication::GetTargetDPI(TWinControl *control) {
    // A null control passes a null window handle.
    return obGetFormDpi(control ? control->Handle() : nullptr);
}

HWND TORBApplication::GetMainWindow() {
    TCustomForm *form = Application() ? Application()->MainForm() : nullptr;
    return form ? form->Handle() : nullptr;
}

bool TORBApplication::IsMinimized() {
    const HWND wnd = GetMainWindow();
    return wnd && IsIconic(wnd);
}

void TORBApplication::RegisterListener(IORBApplicationListener *listener) {
    TApplicationState &state = State();
    // Created lazily, so an application that registers no listener never holds a list.
    if (!state.Listeners) state.Listeners = New<TORBListenerList>(kListenersCapacity);
    state.Listeners->Add(listener);
}

void TORBApplication::UnregisterListener(IORBApplicationListener *listener) {
    TApplicationState &state = State();
    if (!state.Listeners) return;
    state.Listeners->Remove(listener);
    FreeListenersWhenEmpty();
}

void TORBApplication::Changed(uint8_t changes) {
    TApplicationState &state = State();
    // Nothing runs when no one listens or when no bit is set.
    if (!state.Listeners || changes == 0) return;
    // A listener that unregisters the last registration must not free the list under the walk.
    struct TWalk {
        explicit TWalk(int32_t &walks) : Walks(walks) { ++Walks; }
        ~TWalk() {
            --Walks;
            FreeListenersWhenEmpty();
        }
        int32_t &Walks;
    } walk(state.Walks);
    state.Listeners->Enum<IORBApplicationListener>(
        [changes](IORBApplicationListener *listener) { listener->ApplicationSettingsChanged(changes); });
}

void TORBApplication::UpdateSettings() {
    const TDarkModeFlags dark = ReadDarkModeFlags();
    const TAlphaColor accent = ReadAccentColor();
    TApplicationState &state = State();
    // A new accent colour together with apps turning dark gives changes = 4 | 1 = 5, reported in
    // one Changed call.
    uint8_t changes = 0;
    if (accent != state.AccentColor) {
        state.AccentColor = accent;
        changes |= apcAccentColor;
    }
    if (dark.System != state.SystemDarkMode) {
        state.SystemDarkMode = dark.System;
        changes |= apcSystemDarkMode;
    }
    if (dark.Apps != state.AppsDarkMode) {
        state.AppsDarkMode = dark.Apps;
        changes |= apcAppsDarkMode;
    }
    // Unchanged settings reach no listener.
    if (changes != 0) Changed(changes);
}

void InitializeORBUIApplication() { TORBApplication::UpdateSettings(); }

void FinalizeORBUIApplication() {}
