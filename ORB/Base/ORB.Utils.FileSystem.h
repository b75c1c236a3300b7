// ORB.Utils.FileSystem.h — the library's layer over the platform's file functions: path
// text (parts, extensions, validation of typed names, URI awareness), file and folder
// operations that accept paths beyond the classic 260-character limit, and a file stream
// that opens files by the same rules. Enumeration, folder copy and delete, the recursive
// search and the search-path list are in ORB.Utils.FileSystem.Search.h, included at the end.
//
// Conventions: path delimiters are backslash and slash; the functions that split off the
// last part also stop at a colon. A folder path produced here ends with a backslash. A URI
// is a text whose first colon is followed by two equal delimiters ("//" or "\\"); in a URI
// the part from the last "?" on is a query, which the extension functions leave alone.
//
// Long-path rule, applied wherever a file name goes to the platform: a name shorter than
// 260 characters passes unchanged; a longer one gets the prefix "\\?\" (a UNC name
// "\\?\UNC\" in place of its two leading backslashes) unless it already has it.
//
// File and folder operations report failure by their result and raise nothing; only
// obGetTempPath, obGetTempFileName and TORBFileStream raise.
#pragma once

#include "ORB.Utils.Stream.h"
#include "Streams.h"
#include "Thread.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

// Names this long or longer get the extended-length prefix.
constexpr int32_t kMaxShortPathLength = MAX_PATH;

// ---- Path text -------------------------------------------------------------------------

// The long-path rule above.
std::wstring obLongPathName(std::wstring_view fileName);

// Adds a backslash unless the path ends with a delimiter; an empty path stays empty.
std::wstring obIncludeTrailingPathDelimiter(std::wstring_view path);
// Removes one trailing delimiter.
std::wstring obExcludeTrailingPathDelimiter(std::wstring_view path);
// The text up to and including the last colon, backslash or slash; empty without one.
std::wstring obExtractFilePath(std::wstring_view fileName);
// obExtractFilePath without its final delimiter, unless that follows a colon or another
// delimiter ("C:\a.txt" gives "C:\", "C:\x\a.txt" gives "C:\x").
std::wstring obExtractFileDir(std::wstring_view fileName);
// The text after the last colon, backslash or slash.
std::wstring obExtractFileName(std::wstring_view fileName);
// The name of the folder that holds the file (the last part of obExtractFileDir).
std::wstring obExtractFileDirName(std::wstring_view fileName);
// The last count parts of path without leading and trailing delimiters; a run of
// delimiters separates two parts. Empty for an empty path or count < 1.
std::wstring obExtractLastPathParts(std::wstring_view path, int32_t count);
// "C:" for a name whose second character is a colon; for a UNC name the server part
// ("\\server"); for a name with the long-path prefix the drive of the rest; else empty.
std::wstring obExtractFileDrive(std::wstring_view fileName);
// The extension with its dot; empty when there is none. The extension starts at the last
// dot that no blank, delimiter or colon follows; a URI's query is not part of it. With
// doubleExt a second extension before it joins in (".tar.gz").
std::wstring obExtractFileExt(std::wstring_view fileName, bool doubleExt = false);
// The file name (obExtractFileName) without its extension, and without a URI's query.
std::wstring obExtractFileNameWithoutExt(std::wstring_view fileName);
// Replaces the extension (a URI's query stays after it); without one, inserts newExt where
// the extension would end (at the end of a name, before a URI's query).
std::wstring obChangeFileExt(std::wstring_view fileName, std::wstring_view newExt, bool doubleExt = false);
// An extension mask list is a text of entries "*" + extension + ";" (for example
// "*.mp3;*.ogg;"). True when maskList holds "*" + ext + ";", ignoring case; false when
// maskList is shorter than 3 characters, ext is empty or ext is not shorter than maskList.
bool obIsFileExtInMaskList(std::wstring_view maskList, std::wstring_view ext);
bool obIsURI(std::wstring_view s);
bool obIsURIBuffer(const wchar_t *p, int32_t length);
// s starts with two backslashes.
bool obIsUNCPath(std::wstring_view s);
// 1-based position of the last character of s that occurs in delimiters; 0 when none.
int32_t obLastDelimiter(std::wstring_view delimiters, std::wstring_view s);
// A name containing ".\" goes through the platform's full-path conversion; then a name
// containing "~" is replaced by its long form (the platform's conversion, or the name as
// found on disk when that fails and the file exists).
std::wstring obExpandFileName(std::wstring_view fileName);
// Cleans a file or folder name typed by a user: '"' becomes "'"; \ < > * : ? | / become
// replaceChar (dropped when it is U+0000); other characters below U+0020 are dropped;
// leading blanks go, trailing blanks and dots go but never the first character; the result
// is cut to 260 characters.
std::wstring obValidateFileName(std::wstring_view name, wchar_t replaceChar);
// Keeps the drive or UNC root, validates every part between backslashes without a
// replacement character, drops empty parts and keeps a trailing backslash.
std::wstring obValidateFilePath(std::wstring_view path);

// ---- Folders and names of the process --------------------------------------------------

std::wstring obGetCurrentDir(); // with trailing backslash
bool obSetCurrentDir(const std::wstring &dir);
// The temporary folder with trailing backslash; raises EOSError when the platform fails.
std::wstring obGetTempPath();
// A new, empty, uniquely named file in the temporary folder; raises EOSError on failure.
std::wstring obGetTempFileName(const std::wstring &prefix);
std::wstring obGetModuleFileName(); // the running executable
std::wstring obGetModulePath();     // its folder, with trailing backslash

// ---- Files and folders -----------------------------------------------------------------
// All apply the long-path rule and suppress the platform's critical-error boxes (for an
// empty removable drive) where they read attributes or open files.

constexpr DWORD kInvalidFileAttributes = INVALID_FILE_ATTRIBUTES;

// The attributes, or kInvalidFileAttributes for a missing file or an empty name.
DWORD obFileGetAttr(const std::wstring &fileName);
bool obFileGetAttr(const std::wstring &fileName, DWORD &attributes);
bool obFileExists(const std::wstring &fileName); // exists and is no folder
bool obDirectoryExists(const std::wstring &dir); // exists and is a folder
// Whether the file or folder (a trailing delimiter is ignored: with one the system would
// answer for the target) is a link, a symbolic link or a junction, whose target may lie
// anywhere. No walk or delete here enters one.
bool obIsLink(const std::wstring &path);
bool obFileSetAttr(const std::wstring &fileName, DWORD attributes);
// The size from the extended attributes, else from a directory search; 0 when not found.
int64_t obFileSize(const std::wstring &fileName);
// Opens or creates a file with the platform's mode word (fm* of Streams.h): fmCreate
// creates or truncates with read and write access and no sharing, whatever the share bits
// say; otherwise an existing file opens with the access of the low 2 bits and the sharing
// of bits 4 to 7. The attributes are flags | FILE_ATTRIBUTE_NORMAL. Returns
// INVALID_HANDLE_VALUE on failure (GetLastError tells why); the caller closes the handle.
HANDLE obFileCreate(const std::wstring &fileName, uint16_t mode, DWORD flags);
bool obCopyFile(const std::wstring &source, const std::wstring &target, bool failIfExists);
bool obMoveFile(const std::wstring &source, const std::wstring &target);
bool obDeleteFile(const std::wstring &fileName);
bool obRemoveDir(const std::wstring &dir); // the folder must be empty
// Creates the folder and its missing parents; true when it exists afterwards (also when it
// existed before); false for an empty path, and otherwise with GetLastError telling why the
// first level that could not be made was refused. Every level is created under the long-path
// rule of the whole path, so a long folder name means the same folder as a file name under it.
// created, when given, receives each folder this call made, outermost first, so that a caller
// that has to undo its work knows which folders were its own.
bool obForceDirectories(const std::wstring &dir, std::vector<std::wstring> *created = nullptr);
bool obForceFileDirectories(const std::wstring &fileName); // the folder of the file

// ---- File streams ----------------------------------------------------------------------

// A stream over a file opened by obFileCreate (mode as there, no extra flags). Raises
// EFOpenError "Cannot open file "<name>". <system text>" when the file cannot be opened
// or created. The handle is closed on destruction.
class TORBFileStream : public THandleStream {
public:
    TORBFileStream(const std::wstring &fileName, uint16_t mode);

    int64_t GetSize() override; // from the handle

    const std::wstring &FileName() const { return FFileName; }

private:
    TFileHandle FOwnedHandle;
    std::wstring FFileName;
};

// A buffered stream that owns a TORBFileStream of fileName opened with mode. Raises like
// TORBFileStream. Size changes write the pending bytes first, so the reported size and the
// file agree.
class TORBBufferedFileStream : public TORBBufferedStream {
public:
    TORBBufferedFileStream(const std::wstring &fileName, int32_t bufferSize, uint16_t mode);
};

#include "ORB.Utils.FileSystem.Search.h"
