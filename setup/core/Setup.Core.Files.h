// Setup.Core.Files.h — the file operations the engine needs beyond the library's: copies
// that raise with both names, deletion through the gate with its result, and the recursive file
// listing with a left-out prefix (the full and final paths are the gate's, Setup.Gate.Paths.h).
#pragma once

#include "Setup.Gate.Paths.h"

#include <cstdint>
#include <string>
#include <vector>
#include <windows.h>

class TORBStringList;

// tempName := a copy of fileName in folder, which TSetupGate::NewTempFolder made (several files
// share one folder): never over a file that exists already, never through a link. Raises
// EOSError with both names. The copy is not scheduled for the restart: the user can write to its name.
void CopyToTempFolder(const std::wstring &fileName, const std::wstring &folder, std::wstring &tempName);
// Copies through the gate, replacing target; raises EOSError for the last error with both
// names in its message, or the gate's refusal.
void CopyFileOrFail(const std::wstring &source, const std::wstring &target);
// Deletes a file through the gate (TSetupGate::Delete, which owns the policy for a file in
// use: held by a journalled run, or renamed into a folder of the run's own on its volume and
// deleted from there at the next restart). Never raises; true when the file is gone from its
// place (or was not there), false when it stays there for good: it could be neither deleted
// nor moved (another program holds it so), or the gate refused it (a link is left as it is:
// deleting a file link may delete what it points to). The caller decides what a file that
// stays means.
[[nodiscard]] bool SetupDeleteFile(const std::wstring &fileName);
// SetupDeleteFile, raising EInstallerInstallError naming the file when it stays.
void SetupDeleteFileOrFail(const std::wstring &fileName);
// SetupDeleteFile for each file, every one tried; then raises EInstallerInstallError naming
// each that stays, a line each, so that one failure tells of every file another program holds.
void SetupDeleteEachOrFail(const std::vector<std::wstring> &fileNames);
// The refusal of a run that cannot write what it needs into the temporary folder (full, or
// missing) before its first change: the text of key (english in a language without it)
// filled with the temporary folder and reason, the system's words for what failed.
std::wstring SetupTempFolderRefusal(const wchar_t *key, const wchar_t *english, const std::wstring &reason);
// How many files this process has left for the next restart (TSetupGate::LeftForReboot).
int32_t SetupFilesLeftForReboot();
// The filter of SetupListFiles: names under ExcludePrefix (ignoring case) are left out; an
// empty prefix leaves out nothing.
class TFileSearchHelper {
public:
    explicit TFileSearchHelper(const std::wstring &excludePrefix) : ExcludePrefix(excludePrefix) {}
    bool Accepts(const std::wstring &fileName) const;

    std::wstring ExcludePrefix;
};

// The MD5 digest (lower-case hexadecimal) of the whole file, read shared with everyone; empty
// when it cannot be read. What tells a file the install wrote from another of the same name.
std::wstring SetupFileDigest(const std::wstring &fileName);
// The same of the bytes of stream from its position to its end; the position is kept.
std::wstring SetupStreamDigest(class TStream *stream);

// Drops every path that repeats an earlier one ignoring case, keeping the order, in linear
// time (the list's own RemoveDuplicates searches, which is quadratic for thousands of files).
void SetupRemoveDuplicatePaths(TORBStringList *list);

// Adds the full names of all files under path, recursively, whatever their attributes
// (hidden and system files too), to list, except those under excludePrefix. Links are neither
// listed nor entered, and nothing is listed when path itself is one.
void SetupListFiles(const std::wstring &path, const std::wstring &excludePrefix, TORBStringList *list);
