// ORB.MUI.h — language files and localized strings.
//
// A language file (".lng") is an INI document that maps section and key to a text. Its
// [File] section is the header: Author, LangId (Windows language identifier), Name,
// VersionId, Icon (an icon file as hexadecimal binary value), ANSICP (the code page of the
// library's ANSI conversions, 0 for the system's) and Family. In every value read through
// a language file, backslash + "n" becomes CR LF. A list of texts is stored in one section
// under the keys "i[0]", "i[1]", ...; a missing key keeps the item's built-in text.
//
// TORBLocalization is a language file that tells listeners when it has been loaded;
// LangFile is the process-wide one, which the library's controls read through LangGet.
#pragma once

#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TMemoryStream;
class TStrings;

struct TORBLocalizationInfo {
    std::wstring Author;
    int32_t LangId = 0;
    std::wstring Name;
    int32_t VersionId = 0;
};

// Listeners of a TORBLocalization. After every load, those that implement
// IORBLocalizationListener2 get LangPrepare, then those that implement
// IORBLocalizationListener3 get LangUpdate, then every IORBLocalizationListener gets
// LangChanged.
class IORBLocalizationListener : public virtual IInterface {
public:
    virtual void LangChanged() = 0;
};

class IORBLocalizationListener2 : public virtual IORBLocalizationListener {
public:
    virtual void LangPrepare() = 0;
};

class IORBLocalizationListener3 : public virtual IORBLocalizationListener {
public:
    virtual void LangUpdate() = 0;
};

// Sent (wParam 0, lParam 0) to the forms after a language file has loaded.
constexpr UINT kLanguageChangedMessage = WM_USER + 101;

class TORBLocalization : public TORBIniFile {
public:
    // fileName is a name inside LangsFolder.
    explicit TORBLocalization(const std::wstring &fileName = L"", bool autoSave = false);

    // The stored value with every backslash + "n" turned into CR LF.
    bool TryReadString(const std::wstring &section, const std::wstring &key, std::wstring &value) override;
    // Loads LangsFolder + fileName.
    void LoadFromFile(const std::wstring &fileName) override;
    // Loads, then sets DefaultCodePage from [File] ANSICP (0 when absent, or when the
    // system lacks that code page), then fills the keys this language lacks from
    // LangsFolder + "English.lng" (unless this is English.lng or Russian.lng) and tells the
    // listeners.
    void LoadFromStream(TStream *stream) override;

    // Not owned; listeners remove themselves before they go.
    TORBListenerList *Listeners() const { return FListeners.get(); }

protected:
    ~TORBLocalization() override;

private:
    void LangChanged();
    void NotifyForms();

    TOwned<TORBListenerList> FListeners;
};

// The folder of the language files: the program's folder + "Langs\", set at start-up.
extern std::wstring LangsFolder;

// The process-wide language file, created empty on first use.
TORBLocalization *LangFile();
// LangFile's text of key in section, or defaultValue.
std::wstring LangGet(const std::wstring &section, const std::wstring &key, const std::wstring &defaultValue);
// Inside the list's update lock, item i becomes LangFile's text of "i[<i>]" in section,
// with the item's current text as the default.
void LangApplyToItems(const std::wstring &section, TORBStringList *items);
void LangApplyToItems(const std::wstring &section, TStrings *items);
// Reads the header of ini. When icon is given, it receives the bytes of the [File] Icon
// value (the icon file) positioned at 0, or is emptied when there is none.
void LangGetInfo(TORBIniFile *ini, TORBLocalizationInfo &info, TMemoryStream *icon = nullptr);

// Module start-up and shut-down: LangsFolder, and the global language file.
void InitializeORBMUI();
void FinalizeORBMUI();
