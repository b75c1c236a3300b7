/*
 * Reads the header of each packaged language file and picks one to load. SetupListLanguages reads
 * every entry of the resources' language list through the SETUP package, keeps the list sorted by
 * name, and records each entry's list index as Tag. SetupSelectLanguage then looks for the user's
 * language, then 1033, then the first by name, and maps Tag back to the file name that
 * InitializeLanguages loads.
 */
#include "Setup.Languages.h"

#include "Setup.Core.Resources.h"

#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "ORB.Utils.Strings.h"

#include "Exceptions.h"

#include <iterator>

namespace {
const wchar_t kEnglishLanguage[] = L"English.lng";
const wchar_t kHeaderSection[] = L"File";
const wchar_t kNameKey[] = L"Name";
const wchar_t kLangIdKey[] = L"LangId";
constexpr int32_t kEnglishLangId = 1033;

// The header of one packaged language file; false when the package cannot give it.
bool ReadLanguageItem(TSetupPackageReader *package, const std::wstring &fileName, TSetupLanguageItem &item) {
    // Any Exception while reading or parsing makes the file count as unreadable, so one bad file
    // drops out of the list instead of ending the run.
    try {
        TOwned<TMemoryStream> text;
        if (!package->Read(fileName, text)) return false;
        auto ini = TORBIniFile::CreateInMemory();
        ini->LoadFromStream(text.get());
        item.FileName = fileName;
        item.Name = ini->ReadString(kHeaderSection, kNameKey, L"");
        item.LangId = ini->ReadInteger(kHeaderSection, kLangIdKey, 0);
        return true;
    } catch (const Exception &) { return false; }
}

// Inserted after the last item whose name is not greater, so equal names keep their order.
void InsertByName(std::vector<TSetupLanguageItem> &items, TSetupLanguageItem item) {
    auto at = items.end();
    while (at != items.begin() && obCompareStrings(std::prev(at)->Name, item.Name, true) > 0) --at;
    items.insert(at, std::move(item));
}

const TSetupLanguageItem *FindByLangId(const std::vector<TSetupLanguageItem> &items, int32_t langId) {
    for (const auto &item : items)
        if (item.LangId == langId) return &item;
    return nullptr;
}
} // namespace

std::vector<TSetupLanguageItem> SetupListLanguages(TSetupResources *resources) {
    std::vector<TSetupLanguageItem> items;
    TSetupPackageReader *package = resources->Setup();
    TORBStringList *languages = resources->Languages();
    if (!package) return items;
    for (int32_t i = 0; i < languages->Count(); ++i) {
        TSetupLanguageItem item;
        if (!ReadLanguageItem(package, languages->GetString(i), item)) continue;
        item.Tag = i;
        InsertByName(items, std::move(item));
    }
    return items;
}

std::wstring SetupSelectLanguage(TSetupResources *resources, LANGID uiLanguage) {
    const std::vector<TSetupLanguageItem> items = SetupListLanguages(resources);
    if (items.empty()) return kEnglishLanguage;
    const TSetupLanguageItem *chosen = FindByLangId(items, uiLanguage);
    // A LangId of 0 from a missing key never matches either lookup.
    if (!chosen) chosen = FindByLangId(items, kEnglishLangId);
    if (!chosen) chosen = &items.front();
    return resources->Languages()->GetString(chosen->Tag);
}

void InitializeLanguages(TSetupResources *resources) {
    resources->LoadLanguage(SetupSelectLanguage(resources, GetUserDefaultUILanguage()));
}
