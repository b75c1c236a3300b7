// ORB.Utils.FileSystem.Search.h — folder enumeration with extension masks, copying and
// deleting whole folders, the recursive file search and the persistent list of search
// folders. Part of the file-system unit: include ORB.Utils.FileSystem.h.
//
// Skipped: "." and "..", entries with the system attribute, links (what a link points to may lie anywhere:
// no walk, copy or search ever enters one, nor starts in one) and entries of unwanted kinds; a file is
// accepted when the mask list is empty or holds its extension (obIsFileExtInMaskList); a folder is accepted.
#pragma once

#include "Events.h"
#include "ORB.Classes.StringList.h"
#include "ORB.Classes.h"
#include "Set.h"

#include <atomic>
#include "Handles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <windows.h>

enum class TORBFileKind : uint8_t { fkFile, fkFolder };
using TORBFileKinds = TSet<TORBFileKind>;

// The state of one directory enumeration; the find handle closes with it.
class TORBFindFileInfo {
public:
    std::wstring FullFileName() const { return Path + Name; }
    int64_t Size() const;

    std::wstring Name;                        // the current entry
    TORBFileKind Kind = TORBFileKind::fkFile; // of the current entry
    std::wstring Path;                        // the folder searched, with trailing backslash
    WIN32_FIND_DATAW FindData{};
    TFindHandle Handle;
    std::wstring MaskList;
    TORBFileKinds Kinds;
};
using TORBFindFileInfoPtr = std::unique_ptr<TORBFindFileInfo>;

// Searches path + mask ("*" without mask) and gives the first accepted entry in info.
// False, with info empty, when there is none or kinds is empty.
bool obFindFirst(const std::wstring &path, const std::wstring &maskList, const std::wstring &mask,
                 TORBFindFileInfoPtr &info, TORBFileKinds kinds);
bool obFindFirst(const std::wstring &path, const std::wstring &maskList, TORBFindFileInfoPtr &info,
                 TORBFileKinds kinds);
// The next accepted entry; at the end info is freed and emptied and the result is false.
bool obFindNext(TORBFindFileInfoPtr &info);
void obFindClose(TORBFindFileInfoPtr &info);
// Looks in the file's folder for exactly its name (files only; wildcards never match);
// true with the name as stored on disk (folder + on-disk name) and the size.
bool obFindFile(const std::wstring &fileName, std::wstring &fullName, int64_t &size);

// Calls proc with every accepted entry of path. When recursive, the sub-folders come
// first, each enumerated depth first, and the entries of the folder itself after them.
using TORBEnumFilesProc = std::function<void(TORBFindFileInfo &info)>;
void obEnumFiles(const std::wstring &path, const std::wstring &maskList, TORBFileKinds kinds, bool recursive,
                 const TORBEnumFilesProc &proc);
void obEnumFiles(const std::wstring &path, TORBFileKinds kinds, bool recursive, const TORBEnumFilesProc &proc);
// The full names of the accepted files of path itself.
void obEnumFiles(const std::wstring &path, const std::wstring &maskList,
                 const std::function<void(const std::wstring &fileName)> &proc);

// Deletes the files of dir and, when recursive, its sub-folders with all they hold; stops
// at the first failure; then removes dir itself and returns whether that worked (so a
// folder that still holds entries gives false; false for an empty dir). A link is never followed:
// a folder link (dir itself too) is removed as a link; a file link is left, and so its folder stays
// (deleting one may delete its target). What a link points to stays intact.
bool obDeleteDirectory(const std::wstring &dir, bool recursive);
// Copies the accepted files of sourceDir (over existing ones) into targetDir, creating it
// when there is something to copy, and, when recursive, every sub-folder into targetDir +
// its name. Stops at the first failure (false). A source without accepted entries creates
// nothing and gives whether it exists.
bool obCopyDirectory(const std::wstring &sourceDir, const std::wstring &targetDir, const std::wstring &maskList,
                     bool recursive);

// A list of folders, each with a recursive flag. Text form: the entries joined by ";",
// each the digit 1 (recursive) or 0 followed by the folder ("1C:\Music\;0D:\Audio\").
class TORBSearchPaths : public TORBLockablePersistent {
public:
    TORBSearchPaths();

    void Add(const std::wstring &path, bool recursive); // stored with trailing backslash
    virtual void Clear();
    // Replaces the list by the entries of s (empty entries are skipped), with one change.
    virtual void FromString(const std::wstring &s);
    std::wstring ToString() const;
    // path starts with a stored folder, or a stored folder starts with path (ignoring case).
    bool Contains(const std::wstring &path) const;
    int32_t Count() const { return FPaths->Count(); }
    std::wstring GetPath(int32_t index) const; // empty when out of range
    bool GetRecursive(int32_t index) const;    // false when out of range
    // A new list of the stored folders, owned by the caller; descendants may replace entries.
    virtual TOwned<TORBStringList> CreatePathList() const;

    TORBStringList *Paths() const { return FPaths.get(); } // entry objects hold the flag as 0 or 1
    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }

protected:
    void DoAssign(const TPersistent *source) override; // copies another TORBSearchPaths
    void DoChanged(uint8_t changes) override;          // raises OnChange

private:
    TNotifyEvent FOnChange;
    TOwned<TORBStringList> FPaths;
};

// A recursive file search: every file of Path (and, when recursive, of its sub-folders)
// whose extension the mask list accepts goes to OnFile. The files of a folder come before
// its sub-folders; the sub-folders follow in natural order (file2 before file10).
class TORBSearch : public TObject {
public:
    using TFileProc = std::function<void(const std::wstring &fileName)>;
    using TDirectoryEvent = std::function<void(TObject *sender, const std::wstring &path, bool &allow)>;

    explicit TORBSearch(TFileProc onFile);

    // Sets Active and Recursive, then scans Path. OnDirectory may refuse a folder (allow
    // starts true). Clearing Active (from a callback or another thread) stops the search; an
    // EAbort raised by a callback clears Active and ends the search quietly; any other
    // exception passes on.
    void Start(bool recursive);

    void SetPath(const std::wstring &path); // stored with trailing backslash
    const std::wstring &Path() const { return FPath; }
    bool Active() const { return FActive; }
    void SetActive(bool value) { FActive = value; }
    bool Recursive() const { return FRecursive; }

    std::wstring MaskList;
    TDirectoryEvent OnDirectory;
    TFileProc OnFile;

private:
    void Scan(const std::wstring &path);

    std::atomic<bool> FActive = false;
    bool FRecursive = false;
    std::wstring FPath;
};
