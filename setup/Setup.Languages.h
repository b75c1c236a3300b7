// Setup.Languages.h — choosing the installer's language and building its working texts.
//
// The SETUP package carries one ".lng" file per language. The choice lists them by their
// [File] Name, and preselects the one whose [File] LangId is the user's user-interface
// language, else English (1033), else the first by name. This build has no language dialog:
// the preselected language is the choice in every run. The working texts are "English.lng"
// with the chosen file merged over it, so a key a translation lacks keeps its English text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

class TSetupResources;

// One packaged language as the choice lists it.
struct TSetupLanguageItem {
    std::wstring FileName; // the entry of the resources' language list, e.g. "German.lng"
    std::wstring Name;     // [File] Name
    int32_t LangId = 0;    // [File] LangId; 0 when missing
    int32_t Tag = 0;       // index of FileName in the resources' language list
};

// The languages of the resources' list that the SETUP package holds, in name order ignoring
// case (a name equal to an earlier one goes after it). Files that cannot be read from the
// package are left out.
std::vector<TSetupLanguageItem> SetupListLanguages(TSetupResources *resources);

// The file name of the preselected language for a user whose user-interface language is
// uiLanguage: the first listed item with that LangId, else the first with 1033, else the
// first item; "English.lng" when none is listed.
std::wstring SetupSelectLanguage(TSetupResources *resources, LANGID uiLanguage);

// Loads the working texts: "English.lng" first (raises EInstallerInstallError "Cannot locate
// "English.lng" file in setup archive" when the package lacks it), then the language chosen
// for the user's default user-interface language merged over it; the resources'
// LanguageName becomes the chosen file name without its extension.
void InitializeLanguages(TSetupResources *resources);
