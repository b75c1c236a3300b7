/*
 * Keeps the process-wide language file. LangFile creates it on first use, with no file name and no
 * texts, and FinalizeORBMUI frees it. LangsFolder, set by InitializeORBMUI, is put before every
 * file name this code loads or merges. A stream load first takes the ANSI code page from the
 * file's own header. LangChanged then fills in missing keys from English.lng and notifies in a
 * fixed order: LangPrepare listeners, LangUpdate listeners, the forms, and last the LangChanged
 * listeners. LangGet and LangApplyToItems read only through LangFile.
 */
#include "ORB.MUI.h"

#include "Application.h"
#include "Format.h"
#include "Forms.h"
#include "Strings.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"

#include <windows.h>

namespace {
const wchar_t kLangsFolderName[] = L"Langs\\";
const wchar_t kEnglishFile[] = L"English.lng";
const wchar_t kRussianFile[] = L"Russian.lng";
const wchar_t kItemKeyFormat[] = L"i[%d]";

const wchar_t kHeaderSection[] = L"File";
const wchar_t kAuthorKey[] = L"Author";
const wchar_t kLangIdKey[] = L"LangId";
const wchar_t kNameKey[] = L"Name";
const wchar_t kVersionIdKey[] = L"VersionId";
const wchar_t kIconKey[] = L"Icon";
const wchar_t kAnsiCodePageKey[] = L"ANSICP";

// Null until the first LangFile call, and again after FinalizeORBMUI; a later LangFile call would
// then create a fresh, empty one.
TOwned<TORBLocalization> gLangFile;

// A code page the system cannot convert would make every later ANSI conversion fail, so a
// language file that names one falls back to the system's code page.
int32_t UsableCodePage(int32_t codePage) {
    // Zero and negative values skip the system check and give 0, the system's code page.
    return codePage > 0 && IsValidCodePage(static_cast<UINT>(codePage)) ? codePage : 0;
}
} // namespace

// Empty until InitializeORBMUI runs; until then, file names are used exactly as they are given.
std::wstring LangsFolder;

// ---------------------------------------------------------------------------------------
// TORBLocalization

TORBLocalization::TORBLocalization(const std::wstring &fileName, bool autoSave)
    : TORBIniFile(fileName, autoSave), FListeners(New<TORBListenerList>()) {}

TORBLocalization::~TORBLocalization() = default;

bool TORBLocalization::TryReadString(const std::wstring &section, const std::wstring &key, std::wstring &value) {
    if (!TORBIniFile::TryReadString(section, key, value)) return false;
    // Decoding runs only when the key was found.
    value = obDecodeLineBreaks(value);
    return true;
}

void TORBLocalization::LoadFromFile(const std::wstring &fileName) { TORBIniFile::LoadFromFile(LangsFolder + fileName); }

void TORBLocalization::LoadFromStream(TStream *stream) {
    TORBIniFile::LoadFromStream(stream);
    // The code page is read after the base load, so it comes from this file's header. It is set
    // before LangChanged, so the English merge and every listener already run under it.
    DefaultCodePage = UsableCodePage(ReadInteger(kHeaderSection, kAnsiCodePageKey, 0));
    LangChanged();
}

// The main form, then every form of the screen in the screen's order (the main form among
// them), hears of the new language at once; the library's controls take their texts again.
void TORBLocalization::NotifyForms() {
    // Without an application or a screen, no form is told, but the listeners still are.
    if (!Application() || !Screen()) return;
    if (TCustomForm *main = Application()->MainForm()) main->Perform(kLanguageChangedMessage);
    // The forms are collected first, so forms opened or closed while handling the message do not
    // change the list being walked.
    std::vector<TCustomForm *> forms;
    for (int32_t i = 0; i < Screen()->FormCount(); ++i) forms.push_back(Screen()->Forms(i));
    for (TCustomForm *form : forms) form->Perform(kLanguageChangedMessage);
}

void TORBLocalization::LangChanged() {
    // A translation gets its missing keys from English.lng. English.lng and Russian.lng themselves
    // skip the merge; only the file name is compared, not the folder.
    if (!obSameTextOneOf(obExtractFileName(FileName()), {kEnglishFile, kRussianFile}))
        Merge(LangsFolder + kEnglishFile, false);
    FListeners->Enum<IORBLocalizationListener2>([](IORBLocalizationListener2 *listener) { listener->LangPrepare(); });
    FListeners->Enum<IORBLocalizationListener3>([](IORBLocalizationListener3 *listener) { listener->LangUpdate(); });
    NotifyForms();
    FListeners->Enum<IORBLocalizationListener>([](IORBLocalizationListener *listener) { listener->LangChanged(); });
}

// ---------------------------------------------------------------------------------------
// The global language file

TORBLocalization *LangFile() {
    // The first caller creates it, so a LangGet before any load returns its defaultValue.
    if (!gLangFile) gLangFile = New<TORBLocalization>();
    return gLangFile.get();
}

std::wstring LangGet(const std::wstring &section, const std::wstring &key, const std::wstring &defaultValue) {
    return LangFile()->ReadString(section, key, defaultValue);
}

void LangApplyToItems(const std::wstring &section, TORBStringList *items) {
    if (!items) return;
    obWithUpdate(*items, [&] {
        // For i = 2 the key is "i[2]". Because the item's current text is the default, a missing
        // key leaves the item as it is.
        for (int32_t i = 0; i < items->Count(); ++i)
            items->SetString(i, LangGet(section, Format(kItemKeyFormat, i), items->GetString(i)));
    });
}

void LangApplyToItems(const std::wstring &section, TStrings *items) {
    if (!items) return;
    obWithUpdate(*items, [&] {
        for (int32_t i = 0; i < items->Count(); ++i)
            items->Put(i, LangGet(section, Format(kItemKeyFormat, i), items->Strings(i)));
    });
}

void LangGetInfo(TORBIniFile *ini, TORBLocalizationInfo &info, TMemoryStream *icon) {
    info.Author = ini->ReadString(kHeaderSection, kAuthorKey, L"");
    info.LangId = ini->ReadInteger(kHeaderSection, kLangIdKey, 0);
    info.Name = ini->ReadString(kHeaderSection, kNameKey, L"");
    info.VersionId = ini->ReadInteger(kHeaderSection, kVersionIdKey, 0);
    if (!icon) return;
    // Cleared first, so a file without an Icon value leaves the stream empty instead of still
    // holding an earlier icon.
    icon->Clear();
    ini->ReadStream(kHeaderSection, kIconKey, icon);
}

// ---------------------------------------------------------------------------------------
// Module start-up and shut-down

void InitializeORBMUI() { LangsFolder = obGetModulePath() + kLangsFolderName; }

// LangsFolder keeps its value.
void FinalizeORBMUI() { gLangFile.reset(); }
