// Setup.Languages.h — choosing the installer's language and building its working texts.
//
// The SETUP package carries one ".lng" file per language. The language dialog lists them by
// their [File] Name, and preselects the one whose [File] LangId is the user's user-interface
// language, else English (1033), else the first by name. An unattended run takes the
// preselected language without showing the dialog. The working texts are "English.lng" with
// the chosen file merged over it, so a key a translation lacks keeps its English text. Main
// thread only.
#pragma once

#include "ORB.UI.Dialogs.h"

#include <string>

class TSetupResources;

// The library's language dialog fed with the package's language files.
class TSetupLanguageDialog : public TORBCustomLanguageDialog {
public:
    // Lists the languages of resources; each item's tag is its file's index in the resources'
    // Languages.
    TSetupLanguageDialog(TComponent *owner, TSetupResources *resources);

    // For each name of the resources' Languages in order that the SETUP package holds: loads
    // it into ini and calls proc with its index. Files the package cannot give are skipped.
    void EnumLangs(TORBIniFile *ini, const TORBLanguageEnumProc &proc);

    // The file of the chosen language: the dialog, with its preselection, is shown modally
    // unless automatic, which takes the same preselection without making the dialog;
    // "English.lng" when no item is selected.
    static std::wstring SelectLanguage(TSetupResources *resources, bool automatic);

protected:
    ~TSetupLanguageDialog() override = default;
    void EnumLanguages(TORBIniFile *langFile, const TORBLanguageEnumProc &proc) override { EnumLangs(langFile, proc); }

private:
    TSetupResources *FResources;
};

// The text of key in section in the language the dialog would preselect, English where that
// language lacks it, expanded as the working texts are: for what a run says before its
// language is chosen. Empty when neither file has it.
std::wstring PreselectedLanguageText(TSetupResources *resources, const std::wstring &section, const std::wstring &key);

// Loads the working texts: "English.lng" first (raises EInstallerInstallError "Cannot locate
// "English.lng" file in setup archive" when the package lacks it), then the language chosen
// (SelectLanguage, automatic in an unattended run) merged over it; the resources'
// LanguageName becomes the chosen file name without its extension.
void InitializeLanguages(TSetupResources *resources, bool automatic);

// The library dialogs' texts in the working language: the folder browser's caption and new
// folder (Common/lBrowse, lNewFolder) and why a new folder cannot be made (E3), the Cancel,
// OK, Abort, Retry and Ignore buttons (lCancel, lOk, lAbort, lRetry, lIgnore) and the
// captions a message box without one takes from its kind (lWarning, lError, lInformation,
// lConfirm). Called on every language load.
void LocalizeSetupDialogs(TSetupResources *resources);
