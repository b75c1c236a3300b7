/*
 * Gives the installer access to its packaged files, its install script and its language texts. A
 * constructor passes the packages to Open, which parses "Install.xml" into TSetupScript's groups
 * and settings, lists the Setup package's ".lng" files and reads the special folders. Every later
 * file request goes through PackageOf, which picks the package that holds the name. Until
 * LoadLanguage runs, FLanguage is an empty in-memory INI: GetString returns empty texts and
 * GetLanguageFamily returns "EN". Variable expansion reads the owner's destination folder and
 * product information at the time of each call.
 */
#include "Setup.Core.Resources.h"

#include "Format.h"
#include "ORB.FileFormats.XML.h"
#include "ORB.Parsers.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Shell.h"
#include "ORB.Utils.Strings.h"
#include "Setup.Core.Processes.h"
#include "Setup.Gate.Errors.h"
#include "Setup.Core.ProductInfo.h"
#include "Setup.Core.h"

#include <shlobj.h>

namespace {
const wchar_t *const kUninstallDataExt = L".dat";
const wchar_t *const kScriptName = L"Install.xml";
const wchar_t *const kLanguageExt = L".lng";
const wchar_t *const kEnglishLanguage = L"English.lng";
const wchar_t *const kLanguageHeaderSection = L"File";
const wchar_t *const kLanguageFamilyKey = L"Family";
const wchar_t *const kDefaultLanguageFamily = L"EN";
// Cut from the 32-bit folder to get the native one: "C:\Program Files (x86)\" becomes "C:\Program
// Files\". A folder without the suffix stays unchanged.
const wchar_t *const kNativeProgramFilesSuffix = L" (x86)";
const wchar_t *const kCannotLocateFile = L"Cannot locate \"%s\" file in setup archive";

const wchar_t *const kScriptFileElement = L"File";
const wchar_t *const kScriptNameAttr = L"name";
const wchar_t *const kScriptValueAttr = L"value";
const wchar_t *const kScriptLangFamilyAttr = L"lang-family";
const wchar_t *const kScriptSetupElement = L"setup";
const wchar_t *const kScriptLicenseElement = L"license";
const wchar_t *const kScriptProductElement = L"product";
const wchar_t *const kScriptComponentsElement = L"Components";
const wchar_t *const kScriptActionsElement = L"Actions";
const wchar_t *const kScriptSettingsElement = L"Settings";
const wchar_t *const kScriptShortcutsElement = L"Shortcuts";

const wchar_t *const kVarDest = L"$DEST";
const wchar_t *const kVarTemp = L"$TEMP";
const wchar_t *const kVarLink = L"$LINK";
const wchar_t *const kVarName = L"$NAME";
const wchar_t *const kVarVersion = L"$VERSION";
const wchar_t *const kVarDesktop = L"$DESKTOP";
const wchar_t *const kVarStartMenu = L"$STARTMENU";
const wchar_t *const kVarPrograms = L"$PROGRAMS";

bool SameNameASCII(const std::wstring &a, const wchar_t *b) {
    // Both lengths are passed explicitly, so a name that is a prefix of the other, such as "File"
    // and "Files", does not match.
    return obSameTextASCII(a.c_str(), b, static_cast<int32_t>(a.size()), static_cast<int32_t>(wcslen(b)));
}

TOwned<TStream> OpenResource(const wchar_t *name) {
    // The module handle for nullptr is the running executable, so resources are read from its own
    // image.
    return New<TResourceStream>(GetModuleHandleW(nullptr), name, MAKEINTRESOURCEW(10)); // RT_RCDATA
}
} // namespace

// ---- TSetupScriptFile ------------------------------------------------------------------

std::wstring TSetupScriptFile::GetSource() const {
    // An entry with empty text is found in the package by its target's file name: Name
    // "$DEST\bin\app.exe" gives "app.exe".
    if (!Text.empty()) return Text;
    return obExtractFileName(Name);
}

// ---- TSetupScriptGroup -----------------------------------------------------------------

void TSetupScriptGroup::Load(TORBXMLNode *node) {
    // A group element with no children is a single bare-text entry, and one with empty text adds
    // nothing. When there are children, only "File" elements count and the text of the group
    // itself is ignored.
    if (node->GetCount() == 0) {
        if (node->NodeValue().empty()) return;
        auto entry = New<TSetupScriptFile>();
        entry->Name = node->NodeValue();
        FItems.Add(entry.release());
        return;
    }
    for (int32_t i = 0; i < node->GetCount(); ++i) {
        TORBXMLNode *child = node->GetSubNode(i);
        if (SameNameASCII(child->NodeName(), kScriptFileElement)) LoadEntry(child);
    }
}

// The element name is not checked here; Load does that before it calls this.
void TSetupScriptGroup::LoadEntry(TORBXMLNode *node) {
    auto entry = New<TSetupScriptFile>();
    entry->Name = node->Attributes()->GetValue(kScriptNameAttr);
    entry->Text = node->NodeValue();
    entry->LangFamily = node->Attributes()->GetValue(kScriptLangFamilyAttr);
    FItems.Add(entry.release());
}

// Entries are tried in document order, so an entry valid for every family (empty LangFamily) that
// comes before a family-specific one also wins for that family.
bool TSetupScriptGroup::Find(const std::wstring &family, TSetupScriptFile *&entry) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        TSetupScriptFile *item = GetItem(i);
        if (item->LangFamily.empty() || obSameText(item->LangFamily, family)) {
            entry = item;
            return true;
        }
    }
    entry = nullptr;
    return false;
}

// ---- TSetupScript ----------------------------------------------------------------------

TSetupScript::TSetupScript()
    : FActions(New<TSetupScriptGroup>()), FComponents(New<TSetupScriptGroup>()), FLicense(New<TSetupScriptGroup>()),
      FSettings(New<TORBStringList>()), FShortcuts(New<TSetupScriptGroup>()) {}

void TSetupScript::LoadFromStream(TStream *stream) {
    auto document = New<TORBXMLDocument>();
    document->LoadFromStream(stream);
    // Only the first top-level node is read; an empty document leaves the script unchanged.
    if (document->GetCount() > 0) Load(document->GetSubNode(0));
}

void TSetupScript::Load(TORBXMLNode *root) {
    TORBXMLNode *license = nullptr;
    if (root->FindNodeByPath({kScriptSetupElement, kScriptLicenseElement}, license, false)) FLicense->Load(license);

    TORBXMLNode *product = root->FindNode(kScriptProductElement);
    // The licence found above is kept even when there is no "product" element.
    if (!product) return;
    for (int32_t i = 0; i < product->GetCount(); ++i) {
        TORBXMLNode *child = product->GetSubNode(i);
        const std::wstring &name = child->NodeName();
        if (SameNameASCII(name, kScriptComponentsElement))
            FComponents->Load(child);
        else if (SameNameASCII(name, kScriptActionsElement))
            FActions->Load(child);
        else if (SameNameASCII(name, kScriptShortcutsElement))
            FShortcuts->Load(child);
        else if (SameNameASCII(name, kScriptSettingsElement)) {
            // Each child becomes one "name=value" line whatever its element name, for example
            // name="Icon" value="app.ico" gives "Icon=app.ico".
            FSettings->EnsureCapacity(child->GetCount());
            for (int32_t j = 0; j < child->GetCount(); ++j) {
                const TORBXMLAttributes *attrs = child->GetSubNode(j)->Attributes();
                FSettings->Add(attrs->GetValue(kScriptNameAttr) + L"=" + attrs->GetValue(kScriptValueAttr));
            }
        }
    }
}

std::wstring TSetupScript::GetSetting(const std::wstring &name) const {
    // The first match wins, so a later setting with the same name ignoring case is never returned.
    for (int32_t i = 0; i < FSettings->Count(); ++i)
        if (obSameText(FSettings->GetName(i), name)) return FSettings->GetValueFromIndex(i);
    return {};
}

// ---- TSetupResources -------------------------------------------------------------------

TSetupResources::TSetupResources(TSetup *setup) : FOwner(setup) {
    auto setupPackage = OpenResource(kSetupPackageResourceName);
    const std::wstring exe = obGetModuleFileName();
    // The uninstaller carries no product resource and reads its product data from the file beside
    // it: "...\Uninstall.exe" becomes "...\Uninstall.dat".
    if (IsUninstaller()) {
        auto data = New<TORBFileStream>(obChangeFileExt(exe, kUninstallDataExt), fmOpenRead | fmShareDenyNone);
        Open(setupPackage.get(), New<TSetupPackageReader>(data.get()));
    } else {
        // The product's files are unpacked during the install (TSetupPackageReader::BeginOpen).
        Open(setupPackage.get(), New<TSetupPackageReader>(SetupOpenPackageResource(kSetupProductResourceName)));
    }
}

TSetupResources::TSetupResources(TSetup *setup, TStream *setupPackage, TStream *productPackage) : FOwner(setup) {
    // With no product stream FProduct stays null, and PackageOf searches only the Setup package.
    Open(setupPackage, productPackage ? New<TSetupPackageReader>(productPackage) : nullptr);
}

void TSetupResources::Open(TStream *setupPackage, TOwned<TSetupPackageReader> product) {
    FScript = New<TSetupScript>();
    FLanguages = New<TORBStringList>();
    FLanguage = TORBIniFile::CreateInMemory();

    // Both readers must be in place before GetFile below, because PackageOf consults them to
    // locate "Install.xml".
    FSetup = New<TSetupPackageReader>(setupPackage);
    FProduct = std::move(product);

    FScript->LoadFromStream(GetFile(kScriptName).get());

    TSetupPackageFileTable *table = FSetup->FileTable();
    // Languages are listed from the Setup package's file table only; ".lng" files in the product
    // package are not offered.
    for (int32_t i = 0; i < table->Count(); ++i) {
        const std::wstring &name = table->Items(i)->Name;
        if (obSameText(obExtractFileExt(name), kLanguageExt)) FLanguages->Add(name);
    }
    FLanguages->SortLogical();

    FDesktopFolder = obShellGetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    // The product is a 32-bit program: its home is the 32-bit "Program Files (x86)" on a 64-bit
    // system, also when a 64-bit build of the installer asks.
    FProgramFilesFolder = obShellGetSpecialFolder(CSIDL_PROGRAM_FILESX86);
    // On a 32-bit system the folder has no suffix, so the native folder equals ProgramFilesFolder.
    FProgramFilesFolderNative = obStringReplace(FProgramFilesFolder, kNativeProgramFilesSuffix, L"");
    FStartMenuFolder = obShellGetSpecialFolder(CSIDL_COMMON_PROGRAMS);
}

// A product package that is not unpacked yet is asked last, so that start-up, which needs
// only the setup package's files, never waits for the product's.
TSetupPackageReader *TSetupResources::PackageOf(const std::wstring &name) const {
    // Example: a name present in both packages comes from the product once it is open, but from
    // the Setup package while it is not, so the product package is not touched.
    const bool productFirst = FProduct && FProduct->IsOpen();
    if (productFirst && FProduct->Exists(name)) return FProduct.get();
    if (FSetup->Exists(name)) return FSetup.get();
    if (FProduct && !productFirst && FProduct->Exists(name)) return FProduct.get();
    // When neither package holds the name, the error message quotes it, e.g. Cannot locate
    // "Install.xml" file in setup archive.
    throw EInstallerInstallError(Format(kCannotLocateFile, name));
}

TOwned<TMemoryStream> TSetupResources::GetFile(const std::wstring &name) const {
    TOwned<TMemoryStream> stream;
    PackageOf(name)->Read(name, stream);
    return stream;
}

TOwned<TStream> TSetupResources::OpenFile(const std::wstring &name) const { return PackageOf(name)->OpenFile(name); }

TOwned<TORBStringList> TSetupResources::LoadStrings(const std::wstring &name) const {
    auto list = New<TORBStringList>();
    list->LoadFromStream(GetFile(name).get());
    return list;
}

void TSetupResources::LoadLanguage(const std::wstring &fileName) {
    // Both files are read and the chosen one is parsed before FLanguage is changed, so a missing
    // or unreadable file raises while the previous language stays loaded.
    auto english = GetFile(kEnglishLanguage);
    auto chosenText = GetFile(fileName);
    auto chosen = TORBIniFile::CreateInMemory();
    chosen->LoadFromStream(chosenText.get());

    FLanguage->LoadFromStream(english.get());
    // "German.lng" gives "German".
    FLanguageName = obChangeFileExt(fileName, L"");
    // The merge overwrites, so the chosen file's keys replace the English ones and English fills
    // the gaps.
    FLanguage->Merge(chosen.get(), true);
}

std::wstring TSetupResources::GetLanguageFamily() const {
    return FLanguage->ReadString(kLanguageHeaderSection, kLanguageFamilyKey, kDefaultLanguageFamily);
}

TOwned<TMemoryStream> TSetupResources::GetLicense() const {
    TSetupScriptFile *entry = nullptr;
    // Example: with family "DE" and entries [EN, no family], the first lookup skips EN and returns
    // the entry with no family; the "EN" lookup runs only when nothing matches "DE".
    if (!FScript->License()->Find(GetLanguageFamily(), entry) &&
        !FScript->License()->Find(kDefaultLanguageFamily, entry))
        return nullptr;
    // The packaged file is the entry's Name; its text, which GetSource would prefer, is not used
    // here.
    return GetFile(entry->Name);
}

std::wstring TSetupResources::GetString(const std::wstring &section, const std::wstring &key) const {
    return ExpandVariables(FLanguage->ReadString(section, key, L""));
}

std::wstring TSetupResources::ExpandVariables(const std::wstring &text) const {
    // Line breaks are decoded before the variables are replaced, so a substituted folder such as
    // "C:\new\" keeps its backslash and 'n'.
    return ReplaceVariables(obDecodeLineBreaks(text));
}

// Script paths are not decoded for line breaks: in "$DEST\Plugins\normalize.dll" the
// backslash + 'n' is a folder delimiter followed by a name.
std::wstring TSetupResources::ExpandPath(const std::wstring &path) const {
    return obValidateFilePath(ReplaceVariables(path));
}

std::wstring TSetupResources::ReplaceVariables(const std::wstring &text) const {
    // Without an owner, or without product information, the destination and product variables
    // become empty texts instead of failing.
    TSetupProductInfo *product = FOwner ? FOwner->ProductInfo() : nullptr;
    std::wstring s = obStringReplace(text, kVarDest, FOwner ? FOwner->DestPath() : std::wstring());
    s = obStringReplace(s, kVarTemp, obGetTempPath());
    s = obStringReplace(s, kVarLink, product ? product->GetHomePage() : std::wstring());
    s = obStringReplace(s, kVarName, product ? product->GetName() : std::wstring());
    s = obStringReplace(s, kVarVersion, product ? product->GetFullVersion() : std::wstring());
    s = obStringReplace(s, kVarDesktop, FDesktopFolder);
    s = obStringReplace(s, kVarStartMenu, FStartMenuFolder);
    return obStringReplace(s, kVarPrograms, FProgramFilesFolder);
}
