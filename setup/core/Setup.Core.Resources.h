// Setup.Core.Resources.h — what the installer carries: its two IPK5 packages ("SETUP" with
// the install script, language files, licences and artwork; "PRODUCT" with the product's
// files), the install script "Install.xml" parsed into TSetupScript, the language list and
// the chosen language's texts, a few special folders, and the expansion of the variables
// that script paths and language texts contain.
#pragma once

#include "ORB.Classes.Collections.h"
#include "ORB.Classes.StringList.h"
#include "ORB.FileFormats.INI.h"
#include "Object.h"
#include "Setup.Core.Package.h"
#include "Streams.h"

#include <cstdint>
#include <string>
#include <windows.h> // LoadImage below is a Windows macro name: every caller sees the same expansion

class TORBImage;
class TORBXMLNode;
class TSetup;

// The language files' section of the texts that every part of Setup shares.
inline constexpr wchar_t kCommonSection[] = L"Common";

// ---- Install script --------------------------------------------------------------------

/* Install.xml (element and attribute names compare ignoring ASCII case):
     <any root>
       <setup><license> group </license></setup>
       <product>
         <Components> group </Components>   files to extract: Name = target path, source = packaged name
         <Actions> group </Actions>         finish actions: Name = command line
         <Settings><any name="..." value="..."/>...</Settings>
         <Shortcuts> group </Shortcuts>     Name = shortcut file, source = its target
       </product>
   A group holds <File name="..." lang-family="...">text</File> entries, or has no children
   and only a text, which then is one entry's Name. Several groups of one kind add up. */

class TSetupScriptFile : public TObject {
public:
    std::wstring Name;       // attribute "name"
    std::wstring Text;       // the element's text
    std::wstring LangFamily; // attribute "lang-family"; empty for every language

    // Text when it is not empty, else the part of Name after its last ':', '\' or '/'.
    std::wstring GetSource() const;
};

class TSetupScriptGroup : public TObject {
public:
    TSetupScriptGroup() = default;

    // Appends the entries of a group element (see the layout above).
    virtual void Load(TORBXMLNode *node);
    // Appends one entry read from a "File" element.
    virtual void LoadEntry(TORBXMLNode *node);

    int32_t GetCount() const { return FItems.Count(); }
    TSetupScriptFile *GetItem(int32_t index) const { return FItems.Items(index); }
    // The first entry whose LangFamily is empty or equals family ignoring case.
    bool Find(const std::wstring &family, TSetupScriptFile *&entry) const;

private:
    TORBObjectList<TSetupScriptFile> FItems{true};
};

class TSetupScript : public TObject {
public:
    TSetupScript();

    // Parses an install script (XML text or a binary XML form) from the stream's position
    // and adds what it finds to the groups and settings. Raises the XML reader's exceptions
    // for malformed input; a script without "product" leaves the groups empty.
    void LoadFromStream(TStream *stream);
    // The value of the first "name=value" setting with that name; empty when absent.
    std::wstring GetSetting(const std::wstring &name) const;

    TSetupScriptGroup *Actions() const { return FActions.get(); }
    TSetupScriptGroup *Components() const { return FComponents.get(); }
    TSetupScriptGroup *License() const { return FLicense.get(); }
    TORBStringList *Settings() const { return FSettings.get(); }
    TSetupScriptGroup *Shortcuts() const { return FShortcuts.get(); }

protected:
    virtual void Load(TORBXMLNode *root);

private:
    TOwned<TSetupScriptGroup> FActions;
    TOwned<TSetupScriptGroup> FComponents;
    TOwned<TSetupScriptGroup> FLicense;
    TOwned<TORBStringList> FSettings;
    TOwned<TSetupScriptGroup> FShortcuts;
};

// ---- Resources -------------------------------------------------------------------------

// The RCDATA resource of the running executable that holds the "SETUP" package.
inline constexpr wchar_t kSetupPackageResourceName[] = L"SETUP";
// The one that holds the "PRODUCT" package: the product's files, as every copy of the program carries them.
inline constexpr wchar_t kSetupProductResourceName[] = L"PRODUCT";

// The wizard's pictures hold this many pixels for each pixel they take at 96 DPI, so that at
// 200 % they are drawn from their own pixels, not stretched soft.
constexpr int32_t kSetupArtScale = 2;

class TSetupResources : public TObject {
public:
    // Opens the packages the running executable carries: the RCDATA resource "SETUP", and
    // the RCDATA resource "PRODUCT" or, when the executable is "Uninstall.exe", the file
    // beside it with the extension ".dat". Then parses "Install.xml", lists the languages
    // and fills the special folders. Raises ESetupPackageReadError "Package was corrupted"
    // for a damaged package, EInstallerInstallError when "Install.xml" is in neither.
    // setup is the owner; variable expansion reads its destination folder and product
    // information (nullptr: those variables expand to empty texts).
    explicit TSetupResources(TSetup *setup);
    // The same from two package streams read from their positions. productPackage may be
    // nullptr for a run without product files.
    TSetupResources(TSetup *setup, TStream *setupPackage, TStream *productPackage);

    // The named file, from the Product package when it holds it, else from the Setup
    // package; raises EInstallerInstallError "Cannot locate "<name>" file in setup archive"
    // when neither does. The caller owns the stream, positioned at 0. A product package that
    // is not unpacked yet is looked in after the Setup package (and unpacked then).
    TOwned<TMemoryStream> GetFile(const std::wstring &name) const;
    // The same file as GetFile, as a read-only view onto the unpacked package
    // (TSetupPackageReader::OpenFile): nothing is copied.
    TOwned<TStream> OpenFile(const std::wstring &name) const;
    // A new string list loaded from GetFile(name).
    TOwned<TORBStringList> LoadStrings(const std::wstring &name) const;
    // A new library image loaded from GetFile(name) (the wizard's artwork, kSetupArtScale
    // times the size it takes at 96 DPI), drawn smoothly at any size. Raises as GetFile does,
    // and the image reader's exception for a file that holds no image it can read.
    TOwned<TORBImage> LoadImage(const std::wstring &name) const;

    // Language is "English.lng" with the file chosen merged over it (a key the chosen file
    // lacks keeps its English text); LanguageName becomes the chosen file name without its
    // extension. Raises as GetFile when either file is missing.
    void LoadLanguage(const std::wstring &fileName);
    // [File] Family of the loaded language; "EN" when there is none.
    std::wstring GetLanguageFamily() const;
    // The licence of the loaded language: the first License entry of its family (or of
    // every family), else the first of "EN" (or of every family); nullptr when none.
    // The caller owns the stream.
    TOwned<TMemoryStream> GetLicense() const;
    // Key of Section in the loaded language (empty when missing) through ExpandVariables.
    std::wstring GetString(const std::wstring &section, const std::wstring &key) const;

    // A text for the user: backslash + 'n' becomes CR LF, then the variables are replaced,
    // case-sensitively, each everywhere, in this order: "$DEST" (the destination folder),
    // "$TEMP", "$LINK" (home page), "$NAME" (product name), "$VERSION" (full version),
    // "$DESKTOP", "$STARTMENU", "$PROGRAMS". Folders keep their trailing backslash.
    std::wstring ExpandVariables(const std::wstring &text) const;
    // A path from the install script: the variables replaced as above (a backslash + 'n'
    // stays as it is: it starts a folder or file name), then every part between
    // backslashes cleaned of characters not allowed in file names; the drive or UNC root
    // stays.
    std::wstring ExpandPath(const std::wstring &path) const;

    TORBIniFile *Language() const { return FLanguage.get(); }
    const std::wstring &LanguageName() const { return FLanguageName; }
    TORBStringList *Languages() const { return FLanguages.get(); }  // ".lng" files of Setup, natural order
    TSetupPackageReader *Product() const { return FProduct.get(); } // nullptr when opened without one
    TSetupPackageReader *Setup() const { return FSetup.get(); }
    TSetupScript *Script() const { return FScript.get(); }

    // Special folders, each with a trailing backslash.
    const std::wstring &DesktopFolder() const { return FDesktopFolder; }           // common desktop
    const std::wstring &ProgramFilesFolder() const { return FProgramFilesFolder; } // program files
    // ProgramFilesFolder with every " (x86)" removed.
    const std::wstring &ProgramFilesFolderNative() const { return FProgramFilesFolderNative; }
    const std::wstring &StartMenuFolder() const { return FStartMenuFolder; } // common start menu programs

private:
    void Open(TStream *setupPackage, TOwned<TSetupPackageReader> product);
    TSetupPackageReader *PackageOf(const std::wstring &name) const;
    std::wstring ReplaceVariables(const std::wstring &text) const;

    TSetup *FOwner;
    TOwned<TORBIniFile> FLanguage;
    std::wstring FLanguageName;
    TOwned<TORBStringList> FLanguages;
    TOwned<TSetupPackageReader> FProduct;
    TOwned<TSetupPackageReader> FSetup;
    std::wstring FDesktopFolder;
    std::wstring FProgramFilesFolder;
    std::wstring FProgramFilesFolderNative;
    std::wstring FStartMenuFolder;
    TOwned<TSetupScript> FScript;
};
