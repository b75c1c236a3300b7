// Setup.Core.UninstallData.h — what an installation says about itself: its "Uninstall.dat"
// (an IPK5 package holding "Uninstall.ini") and the list of the files it installed. The
// uninstaller removes those files; an update backs up and replaces only those.
#pragma once

#include <string>
#include <vector>

// The section of "Uninstall.ini" that lists the files the installation put in place.
inline constexpr wchar_t kUninstallSection[] = L"Uninstall";

class TORBIniFile;

inline constexpr wchar_t kSetupUninstallDataName[] = L"Uninstall.dat";

// Loads folder's "Uninstall.dat" into script. False, with script untouched, when there is no
// such file or it is no readable package holding "Uninstall.ini": then the folder holds no
// installation of ours.
bool SetupLoadUninstallData(const std::wstring &folder, TORBIniFile *script);

// Whether folder's "Uninstall.dat" is there but cannot be read as a package holding
// "Uninstall.ini": cut short by a run that was killed while it wrote it, or damaged since.
// False when the file is missing or sound. What opening the file raises (another program
// holds it without sharing) is raised: the data may be sound.
bool SetupUninstallDataIsDamaged(const std::wstring &folder);

// Whether script's list belongs to an installation in folder (full, with a trailing
// backslash), so that its entries may be taken as that folder's files. Data that records a
// folder (as SetupWriteUninstallList does) belongs to that folder, compared as the system
// resolves both, and, when it is a portable installation's (it records an Id), to any folder
// whose own configuration gives that same Id: a portable installation moved with its folder.
// Data that records no folder (written by an older build) belongs only to a folder whose own
// facts show the product installed there: the product's uninstall entry points at it, or its
// configuration names a version or an Id. A copy of the data in another folder is no installation there,
// and files of the same names in that folder are not the installation's.
bool SetupUninstallListIsFor(TORBIniFile *script, const std::wstring &folder);

// Whether script is folder's own data, not only taken for it: it records folder (compared as the
// system resolves both), or, recording none (an older build's), the product's uninstall entry
// points at folder. What else SetupUninstallListIsFor accepts (an Id or a version in the folder's
// configuration) travels with a copy of the data and the configuration into a folder of the
// user's: there the listed files count only where they show themselves the installation's, and
// the folder itself is no more the installation's than the files it held before.
bool SetupUninstallListIsFoldersOwn(TORBIniFile *script, const std::wstring &folder);

// Whether path is one of the uninstaller's own two files in folder (full, with a trailing
// backslash): "Uninstall.exe" and its "Uninstall.dat".
bool SetupIsUninstallerFile(const std::wstring &path, const std::wstring &folder);

// Whether folder (full, with a trailing backslash) holds an uninstaller that removes an
// installation there: its "Uninstall.exe" beside data of its own ("Uninstall.dat" that can be
// read and belongs to folder, SetupUninstallListIsFor). One without its data, or beside data
// of another folder, would refuse or remove nothing there: a refusal that names an uninstaller
// to run names only such a one.
bool SetupHoldsItsUninstaller(const std::wstring &folder);

// The Id of the installation a run makes: options' [Installation] "Id", a new GUID in braces
// recorded there the first time it is asked, so that the configuration the install writes
// into the folder and the uninstall data of a portable installation give the same one.
std::wstring SetupInstallationId(TORBIniFile *options);

// Writes the [Uninstall] list of script: keys "0" to N-1 in order, each path relative to
// destPath (full, with a trailing backslash) when it lies inside it, then "Count" = N; and
// records destPath beside the list ([Installation] "Folder"), the folder its relative paths
// start from, and the digest of each listed file as it is now ([Written] "0" to N-1; the data
// file itself, written after its list, has none). A portable installation's data also records its Id ([Installation]
// "Id"), with which it goes on belonging to its folder once that is moved; other data records none.
void SetupWriteUninstallList(TORBIniFile *script, const std::wstring &destPath, const std::vector<std::wstring> &paths,
                             const std::wstring &portableId = L"");

// Whether script is a portable installation's data (it records an Id). A portable installation
// makes no shortcuts: a link to one of its programs is the user's.
bool SetupUninstallListIsPortable(TORBIniFile *script);

// The folder script's list was written for, as SetupWriteUninstallList recorded it (with a
// trailing backslash); empty for a list written without the record. A copy of the uninstall
// data elsewhere still names the installation it belongs to.
std::wstring SetupUninstallListFolder(TORBIniFile *script);

// Whether the [Uninstall] list of script adds up: "Count" a positive number and exactly the
// keys "0" to Count-1 beside it. Costs no more than the keys the list really holds. A list
// that does not is no record of what was installed: an install over it takes the folder for
// one without a list, and the uninstaller refuses it.
bool SetupUninstallListAddsUp(TORBIniFile *script);

// The full paths of the files the [Uninstall] list of script names, for an installation in
// destPath (full, with a trailing backslash): relative entries are joined to destPath;
// only paths inside destPath are taken, so that a damaged or crafted list cannot reach other
// folders by an absolute path or by climbing out with "..", and inside it as the file system
// resolves them too (compared with destPath resolved the same way): no entry whose names end
// in a dot or a blank ("...\x"), none reached through a link or junction below destPath, and no
// file that is itself a link to elsewhere (it is left alone, and so is its target). A ".bak"
// copy counts only when the list names it (the install lists the ones it made). A file whose
// digest the list records counts only while it is that file: the data and the configuration
// travel with a copy, and a file of the user's of a listed name beside them is not the
// installation's (nor is one the user changed since). Where the data is not folder's own
// (SetupUninstallListIsFoldersOwn), a file whose digest it does not record (an older build's
// list records none) counts only when its size and digest are those of a file of the product
// package that folder's own "Uninstall.exe" carries (the program that wrote the data; read once
// a call, only when such a file is met): removing a file the product carries loses nothing of
// the user's. The uninstaller's own two files count as before; without a readable package
// there, no such file counts. Duplicates are removed (ignoring case). A list that does not
// add up ("Count" not a positive number, or not exactly the keys "0" to Count-1 beside it)
// raises EInstallerInstallError "The list of installed files in "<folder>" is damaged";
// checking it costs no more than the keys the list really holds, whatever it claims.
// With throughLinks, the entries reached through a link are given too (to be refused by whoever
// must not go on while the installation's files lie elsewhere).
std::vector<std::wstring> SetupUninstallListFiles(TORBIniFile *script, const std::wstring &destPath,
                                                  bool throughLinks = false);
