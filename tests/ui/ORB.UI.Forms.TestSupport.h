// ORB.UI.Forms.TestSupport.h — what the form tests share: the default skins, a light and a dark skin with the
// form colours, the application's dark mode switched through the prefix's registry, the
// system version and the window manager's attribute call as the forms see them, and pictures
// of whole windows (frame included) as the screen shows them (test_controls::CaptureScreen).
#pragma once

#include "ORB.UI.Forms.h"
#include "ORB.Utils.DPIAware.h"

#include "Handles.h"
#include "ComponentStream.h"
#include "TestSkinStream.h"
#include "Exceptions.h"
#include "MessageLoop.h"
#include "OSVersion.h"
#include "Streams.h"
#include "platform/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace test_forms {

constexpr uint32_t kLightBackground = 0xFFF3F1EC;
constexpr uint32_t kLightBorder = 0xFF9AA4B1;
constexpr uint32_t kLightText = 0xFF202124;
constexpr uint32_t kDarkBackground = 0xFF202327;
constexpr uint32_t kDarkBorder = 0xFF4F6D8F;
constexpr uint32_t kDarkText = 0xFFE8EAED;

using test_controls::Rgb;

inline std::vector<uint8_t> FormSkin(uint32_t background, uint32_t border, uint32_t text) {
    auto color = [](const std::wstring &id, uint32_t value) {
        TStreamCollectionItem item;
        item.Properties.push_back({L"ID", TStreamValue::Str(id)});
        item.Properties.push_back({L"ResourceClassName", TStreamValue::Str(L"TORBResourceColor")});
        item.Properties.push_back({L"Resource.Value", TStreamValue::Int(static_cast<int32_t>(value))});
        return item;
    };
    return SkinStreamBytes({color(L"Form.Colors.Background", background), color(L"Form.Colors.Border", border),
                            color(L"Form.Colors.Text", text)});
}

// For its lifetime the root collection reads the two form skins; afterwards the test
// program's own skin resources again.
class TFormSkins {
public:
    TFormSkins() {
        TORBRootResourceCollection::SetSkinOpener([](const std::wstring &name) -> TOwned<TStream> {
            const bool dark = name.find(L"_DARK") != std::wstring::npos;
            const std::vector<uint8_t> bytes = dark ? FormSkin(kDarkBackground, kDarkBorder, kDarkText)
                                                    : FormSkin(kLightBackground, kLightBorder, kLightText);
            auto stream = New<TMemoryStream>();
            stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            stream->SetPosition(0);
            return stream;
        });
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    ~TFormSkins() {
        TORBRootResourceCollection::SetSkinOpener(nullptr);
        TORBRootResourceCollection::GetInstance()->LoadDefaults();
    }
    TFormSkins(const TFormSkins &) = delete;
    TFormSkins &operator=(const TFormSkins &) = delete;
};

// Switches the application's dark mode through the registry value Windows keeps it in; the
// value is put back (and read again) afterwards.
class TDarkMode {
public:
    TDarkMode() {
        DWORD size = sizeof(FSaved);
        FHadValue = RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &FSaved,
                                 &size) == ERROR_SUCCESS;
    }
    ~TDarkMode() {
        if (FHadValue) {
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &FSaved, sizeof(FSaved));
        } else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
        TORBApplication::UpdateSettings();
    }
    TDarkMode(const TDarkMode &) = delete;
    TDarkMode &operator=(const TDarkMode &) = delete;

    // Only the registry value, as the system writes it before it tells the windows.
    void Write(bool dark) {
        const DWORD value = dark ? 0 : 1;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &value, sizeof(value)),
                  ERROR_SUCCESS);
    }
    void Set(bool dark) {
        Write(dark);
        TORBApplication::UpdateSettings();
        ASSERT_EQ(TORBApplication::IsDarkMode(), dark);
    }

private:
    static constexpr const wchar_t *kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD FSaved = 1;
    bool FHadValue = false;
};

// Records the window manager attributes the forms set, answering with Answer.
struct TDwmCall {
    HWND Wnd;
    DWORD Attribute;
    DWORD Value;
};
class TDwmRecorder {
public:
    TDwmRecorder() {
        Calls().clear();
        Answer() = S_OK;
        obSetDwmSetWindowAttributeFunc(&Record);
    }
    ~TDwmRecorder() { obSetDwmSetWindowAttributeFunc(nullptr); }
    TDwmRecorder(const TDwmRecorder &) = delete;
    TDwmRecorder &operator=(const TDwmRecorder &) = delete;

    static std::vector<TDwmCall> &Calls() {
        static std::vector<TDwmCall> calls;
        return calls;
    }
    static HRESULT &Answer() {
        static HRESULT answer = S_OK;
        return answer;
    }

private:
    static HRESULT WINAPI Record(HWND wnd, DWORD attribute, LPCVOID value, DWORD size) {
        DWORD v = 0;
        if (size >= sizeof(v)) CopyMemory(&v, value, sizeof(v));
        Calls().push_back({wnd, attribute, v});
        return Answer();
    }
};

using test_controls::CaptureScreen;

// For its lifetime the forms see one monitor: its bounds, its work area (the rest is the
// taskbar's) and its DPI, as Windows 10 reports it for each monitor. The real display stays as
// it is: the windows still show on it, where the forms place them.
class TOneMonitor {
public:
    TOneMonitor(const RECT &bounds, const RECT &workArea, int32_t dpi)
        : FPrevious(obSetGetDpiForMonitorFunc(&MonitorDpi)), FVersion(Windows10()) {
        Dpi() = static_cast<UINT>(dpi);
        Screen()->SetMonitorProvider([bounds, workArea, dpi] {
            return std::vector<TMonitorInfo>{{reinterpret_cast<HMONITOR>(1), bounds, workArea, dpi, true}};
        });
    }
    ~TOneMonitor() {
        Screen()->SetMonitorProvider(nullptr);
        obSetGetDpiForMonitorFunc(FPrevious);
    }
    TOneMonitor(const TOneMonitor &) = delete;
    TOneMonitor &operator=(const TOneMonitor &) = delete;

private:
    static UINT &Dpi() {
        static UINT dpi = 96;
        return dpi;
    }
    static HRESULT WINAPI MonitorDpi(HMONITOR, MONITOR_DPI_TYPE, UINT *dpiX, UINT *dpiY) {
        *dpiX = *dpiY = Dpi();
        return S_OK;
    }
    // Monitors have their own DPI from Windows 8.1 on, whatever the prefix reports.
    static TOSVersion Windows10() {
        TOSVersion version = obOSVersion();
        version.Major = 10;
        version.Minor = 0;
        version.Build = 19045;
        return version;
    }

    TORBGetDpiForMonitorFunc FPrevious;
    TOSVersionOverride FVersion;
};

// r (screen) lies wholly inside area.
inline bool Inside(const RECT &r, const RECT &area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// A picture of the whole monitor whose work area is given, the taskbar's part (outside the
// work area) tinted grey, so that whoever looks at it sees what a taskbar would cover.
inline test_controls::TPicture PictureOfMonitor(const RECT &bounds, const RECT &workArea) {
    test_controls::TPicture picture = CaptureScreen(bounds);
    for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x) {
            const POINT p{bounds.left + x, bounds.top + y};
            if (PtInRect(&workArea, p)) continue;
            uint32_t &pixel = picture.Pixels[static_cast<size_t>(y) * picture.Width + x];
            pixel = ((pixel >> 1) & 0x7F7F7F) + 0x404040;
        }
    return picture;
}

// "left,top,right,bottom", as the placement keys write rectangles.
inline std::wstring Text(const RECT &r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}

// Lets the windows paint.
inline void Settle() { ProcessMessagesFor(150); }

} // namespace test_forms
