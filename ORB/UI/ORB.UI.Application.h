// ORB.UI.Application.h — what the skinned user interface knows about the Windows session:
// whether applications and the system use the dark theme, the accent colour and the colour
// schema, with the listeners that hear when they change; and a few facts about the
// platform's application (default font, main window, a form's target DPI).
#pragma once

#include "ORB.Graphics.Colors.h"

#include "Generics.h"

#include <cstdint>
#include <windows.h>

class TFont;
class TWinControl;

// Change bits of IORBApplicationListener::ApplicationSettingsChanged.
constexpr uint8_t apcAppsDarkMode = 1;   // IsDarkMode changed
constexpr uint8_t apcSystemDarkMode = 2; // IsDarkModeForSystem changed
constexpr uint8_t apcAccentColor = 4;    // GetAccentColor changed
constexpr uint8_t apcColorSchema = 8;    // GetColorSchema changed (never raised by UpdateSettings)

class IORBApplicationListener : public virtual IInterface {
public:
    virtual void ApplicationSettingsChanged(uint8_t changes) = 0;

protected:
    ~IORBApplicationListener() = default;
};

// Class-level state only; never instantiated. Main thread only.
class TORBApplication {
public:
    TORBApplication() = delete;

    // Applications use the dark theme: chooses the dark default skin and dark title bars.
    static bool IsDarkMode();
    // The system (taskbar, start menu) uses the dark theme.
    static bool IsDarkModeForSystem();
    static TAlphaColor GetAccentColor();
    // Stays unassigned (hue 0): nothing derives or sets a schema.
    static TORBColorSchema GetColorSchema();

    // The platform application's default font (owned by the platform).
    static TFont *GetDefaultFont();
    // The DPI of the monitor the control's window belongs on.
    static int32_t GetTargetDPI(TWinControl *control);
    // The main form's window. The platform application has no window of its own and always
    // shows the main form on the taskbar, so without a main form there is none (0).
    static HWND GetMainWindow();
    static bool IsMinimized();

    // Adds the listener (twice when registered twice), creating the list when needed.
    static void RegisterListener(IORBApplicationListener *listener);
    // Removes one registration; the list goes once it is empty.
    static void UnregisterListener(IORBApplicationListener *listener);
    // Tells every listener, in registration order, when changes is not empty. A listener may
    // unregister itself (or others) during the call.
    static void Changed(uint8_t changes);

    // Reads the theme flags and the accent colour again and tells the listeners what changed.
    static void UpdateSettings();
};

// Unit start-up: the first UpdateSettings (no listeners exist yet, so nothing is reported).
void InitializeORBUIApplication();
// Unit shut-down: the listener list is left to its last UnregisterListener.
void FinalizeORBUIApplication();
