// Setup.Core.Texts.h — the run's own sentences (refusals, notes) in the run's language: every
// part of the engine, the gate and the start-up speaks through here.
#pragma once

#include "Format.h"

#include <functional>
#include <initializer_list>
#include <string>

// A sentence of the run: its key in the language's Common section, and the English text for a
// run whose language lacks it (or that has no language loaded yet).
struct TSetupText {
    const wchar_t *Key;
    const wchar_t *English;
};

// A refusal in the run's language: the text of key in the language's Common section, else
// english (a language without the key), filled with args. The command line and the folder it
// names are refused before the language is chosen: then the text is the one of the language
// the run would choose (SetSetupTextBeforeLanguage), else english. The folder goes in as a
// value, never as part of the text.
std::wstring SetupRefusalText(const wchar_t *key, const wchar_t *english, std::initializer_list<TFormatArg> args);

// The same for a sentence given as one.
template <typename... TArgs> std::wstring SetupSay(const TSetupText &text, const TArgs &...args) {
    return SetupRefusalText(text.Key, text.English, {TFormatArg(args)...});
}

class TSetupResources;
// The text of key in section in the language a run of resources would choose; empty when
// that language and English lack it.
using TSetupTextBeforeLanguage =
    std::function<std::wstring(TSetupResources *resources, const std::wstring &section, const std::wstring &key)>;
// Set by whoever knows which language a run would choose (the language dialog's preselection,
// above the engine); nullptr: English until a language is loaded.
void SetSetupTextBeforeLanguage(TSetupTextBeforeLanguage lookup);
