/*
 * Finds a sentence's text in the loaded language, or, before one is loaded, through the lookup set
 * by SetSetupTextBeforeLanguage, then fills in the arguments.
 */
#include "Setup.Core.Texts.h"

#include "Setup.Core.Resources.h"
#include "Setup.Core.h"

#include <utility>

namespace {
TSetupTextBeforeLanguage gTextBeforeLanguage;
} // namespace

void SetSetupTextBeforeLanguage(TSetupTextBeforeLanguage lookup) { gTextBeforeLanguage = std::move(lookup); }

std::wstring SetupRefusalText(const wchar_t *key, const wchar_t *english, std::initializer_list<TFormatArg> args) {
    std::wstring text;
    if (TSetupResources *resources = SetupResources()) {
        // An empty language name means none is loaded yet.
        if (!resources->LanguageName().empty())
            text = resources->GetString(kCommonSection, key);
        else if (gTextBeforeLanguage)
            text = gTextBeforeLanguage(resources, kCommonSection, key);
    }
    // Empty text, including no resources, falls back to English.
    return Format(text.empty() ? std::wstring(english) : text, args);
}
